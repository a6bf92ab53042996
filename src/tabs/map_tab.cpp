#include "map_tab.h"

#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QHBoxLayout>
#include <QTextEdit>

QString map_preview_text(const QString &file_type)
{
    return QStringLiteral("Preview mode for ") + file_type
           + QStringLiteral(" not supported, double click to edit.\n\n"
                            " This will use the worldbuilder from your current game installation.");
}

QStringList MapTab::gather_files() const
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
    const QString folder = slash < 0 ? QString() : name.left(slash);
    const QString stem = name.left(name.size() - file_type.size());
    return {name,
            stem + QStringLiteral(".tga"),
            stem + QStringLiteral("_art.tga"),
            stem + QStringLiteral("_pic.tga"),
            folder + QStringLiteral("\\map.ini"),
            folder + QStringLiteral("\\map.str")};
}

void MapTab::generate_layout()
{
    open_externally();
}

void MapTab::generate_preview()
{
    auto *layout = new QHBoxLayout(this);
    auto *box = new QTextEdit(this);
    box->setReadOnly(true);
    box->setPlainText(map_preview_text(file_type));
    layout->addWidget(box, 1);
    layout->addWidget(generate_controller());
}

void MapTab::save()
{
    if (!path || disposed())
        return;
    store(read_external_copy());
}
