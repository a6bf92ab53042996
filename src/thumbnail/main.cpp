// quenbar-thumbnail -s SIZE INPUT OUTPUT: a PNG picture of a W3D model or a texture
// for file managers, fitting SIZE pixels on its longer side. Runs without a display
// server; on any failure it exits with 1 and writes nothing.

#include "headless_gl.h"
#include "tabs/image_decoder.h"
#include "model/export/model_files.h"
#include "tabs/w3d_render_command.h"
#include "model/w3d/import_w3d.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

const char USAGE[] =
    "Usage: quenbar-thumbnail -s SIZE INPUT OUTPUT\n"
    "Writes a PNG picture of INPUT (a W3D model, or a DDS, TGA or other texture) to\n"
    "OUTPUT, SIZE pixels on its longer side. Models are drawn with OpenGL, without a\n"
    "display server; their textures are looked up in the model's folder.\n"
    "Exit status: 0 on success, 1 when INPUT cannot be drawn, 2 on wrong usage.\n";

int fail(const QString &message)
{
    std::fprintf(stderr, "quenbar-thumbnail: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage_error(const char *message)
{
    std::fprintf(stderr, "quenbar-thumbnail: %s\n%s", message, USAGE);
    return 2;
}

bool is_map(const QByteArray &bytes)
{
    return bytes.startsWith("CkMp") || bytes.startsWith(QByteArrayView("EAR\0", 4)) ||
           bytes.startsWith(QByteArrayView("ZL5\0", 4));
}

// The model drawn as `quenbar --render` draws it, from the front.
std::optional<QImage> draw_model(const QByteArray &bytes, const QString &path, int size, int argc, char **argv)
{
    // A texture or another file under a .w3d name is not taken for an empty model.
    if (!model::starts_with_model_chunk(bytes)) {
        fail(QStringLiteral("\"%1\" is not a W3D model this program reads: it does not start with a model chunk").arg(path));
        return std::nullopt;
    }
    model::DataContext context;
    try {
        model::load_file(context, QByteArrayView(bytes));
    } catch (const std::exception &e) {
        fail(QStringLiteral("\"%1\" is not a W3D model this program reads: %2").arg(path, QString::fromLocal8Bit(e.what())));
        return std::nullopt;
    }
    if (context.meshes.empty()) {
        fail(QStringLiteral("\"%1\" holds no mesh to draw").arg(path));
        return std::nullopt;
    }
    // Drawn without a display, so a file manager's thumbnails need none.
    QString error;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !prepare_headless_platform(&error)) {
        fail(error);
        return std::nullopt;
    }
    QGuiApplication app(argc, argv);
    std::optional<HeadlessContext> headless;
    if (QGuiApplication::platformName() == QLatin1String("eglfs")) {
        headless.emplace();
        if (!headless->error().isEmpty()) {
            fail(QStringLiteral("no OpenGL without a display: ") + headless->error());
            return std::nullopt;
        }
    }
    std::unique_ptr<model::AssetResolver> beside;
    try {
        beside = model::beside_resolver(path);
    } catch (const std::exception &) {
        // An unreadable folder: the model is drawn without its textures.
    }
    RenderOptions options;
    options.size = QSize(size, size);
    options.model_name = QFileInfo(path).completeBaseName();
    const RenderResult result = render_w3d(context, beside.get(), options);
    if (result.image.isNull()) {
        fail(result.error);
        return std::nullopt;
    }
    return result.image;
}

std::optional<QImage> draw_texture(const QByteArray &bytes, const QString &path, int size)
{
    QImage image;
    try {
        image = DecodedImage::decode(bytes, QFileInfo(path).suffix()).to_qimage();
    } catch (const std::exception &e) {
        fail(QStringLiteral("\"%1\" is no picture this program reads: %2").arg(path, QString::fromLocal8Bit(e.what())));
        return std::nullopt;
    }
    if (image.isNull()) {
        fail(QStringLiteral("\"%1\" is no picture this program reads").arg(path));
        return std::nullopt;
    }
    // Smooth scaling works on premultiplied pixels; converting in place spares
    // a second copy of a large texture.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// File managers keep a thumbnailer's messages: only its own reasons for failing are
// worth their space, not the model reader's notes or Qt's remarks on the platform.
void quiet_messages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "quenbar-thumbnail: %s\n", message.toLocal8Bit().constData());
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quiet_messages);
    QStringList operands;
    int size = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "-s" || arg == "--size") {
            if (++i >= argc)
                return usage_error("option -s needs a size");
            bool ok = false;
            size = QByteArray(argv[i]).toInt(&ok);
            if (!ok || size < 1 || size > 4096)
                return usage_error("the size is a number of pixels from 1 to 4096");
        } else if (arg.startsWith('-') && arg.size() > 1) {
            return usage_error("unknown option");
        } else {
            operands << QString::fromLocal8Bit(arg);
        }
    }
    if (operands.size() != 2 || size == 0)
        return usage_error("a size, a file to draw and a picture to write are needed");
    const QString input = operands[0];
    const QString output = operands[1];

    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read \"%1\": %2").arg(input, file.errorString()));
    const QByteArray bytes = file.readAll();
    // Maps get their picture once the map reader draws them; until then they are
    // refused here rather than guessed at by the picture decoder.
    if (is_map(bytes) || QFileInfo(input).suffix().compare(QLatin1String("map"), Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("\"%1\": maps are not drawn yet").arg(input));
    const bool model = QFileInfo(input).suffix().compare(QLatin1String("w3d"), Qt::CaseInsensitive) == 0;
    const std::optional<QImage> image =
        model ? draw_model(bytes, input, size, argc, argv) : draw_texture(bytes, input, size);
    if (!image)
        return 1;

    // Written whole or not at all: a file manager must not keep a cut picture.
    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly) || !image->save(&out, "PNG") || !out.commit())
        return fail(QStringLiteral("cannot write \"%1\": %2").arg(output, out.errorString()));
    return 0;
}
