// Where a model file on disk has its textures and skeleton looked up.

#include "model/export/model_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ModelFiles, TheModelsFolderIsSearchedButNotTheFoldersBelowIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("deeper"));
    // Each file holds its own name as bytes, so a find that returns "skin.tga" shows both that the
    // file was located and that its contents were read.
    for (const char *name : {"unit.w3d", "skin.tga", "deeper/other.tga"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    const QString model = dir.filePath("unit.w3d");
    // Both ways of placing a model, beside_resolver and the place from open_model_file, must give
    // the same answers.
    const std::shared_ptr<const model::AssetResolver> places[] = {model::beside_resolver(model),
                                                                  model::open_model_file(model).place};
    for (const auto &place : places) {
        EXPECT_EQ(place->find("skin.tga"), QByteArray("skin.tga"));
        EXPECT_FALSE(place->find_base_name("other.tga")) << "a folder below the model's";
    }
}
