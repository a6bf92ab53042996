#include "model/export/texture_png.h"

#include "utils/dds_reader.h"
#include "utils/errors.h"
#include "utils/png_writer.h"

#include <Magick++.h>

#include <initializer_list>
#include <mutex>
#include <new>

namespace model {

namespace {

// What is wrong with a texture, in the words of whoever made it rather than the
// decoder's: "quenbar-cli: unable to read image data `' @ error/tga.c/ReadTGAImage/516"
// means the file is cut short.
QString failure(const Magick::Exception &error, const QByteArray &bytes, const QString &format)
{
    QString reason = QString::fromLocal8Bit(error.what());
    const auto says = [&reason](std::initializer_list<const char *> parts) {
        for (const char *part : parts)
            if (reason.contains(QLatin1String(part), Qt::CaseInsensitive))
                return true;
        return false;
    };
    if (bytes.isEmpty())
        return QStringLiteral("the file is empty");
    if (says({"insufficient image data", "unable to read image data", "end-of-file", "end of file", "endoffile",
              "truncated"}))
        return QStringLiteral("the %1 file is cut short (%2 bytes)").arg(format).arg(bytes.size());
    if (says({"improper image header", "negative or zero image size"}))
        return QStringLiteral("its header is damaged, or it is no %1 file").arg(format);
    // The decoder's reason without the program's name before it and the
    // decoder's source position after it.
    if (const qsizetype colon = reason.indexOf(QLatin1String(": ")); colon >= 0 && colon < 24)
        reason = reason.mid(colon + 2);
    for (const char *end : {" `", " @ ", " ("})
        if (const qsizetype at = reason.indexOf(QLatin1String(end)); at > 0)
            reason.truncate(at);
    return reason.trimmed();
}

// RGBA pixels as an 8-bit RGBA PNG, at the fastest level and filtered
// against the pixel to the left, which packs textures well.
QByteArray rgba_to_png(const uchar *pixels, int width, int height)
{
    const qsizetype row_bytes = qsizetype(width) * 4;
    return write_png(PngLayout{width, height, 4, 1, true},
                     [&](int y) { return pixels + row_bytes * y; });
}

// The DDS kinds the games use, read without the general decoder, which takes
// about a minute over a large texture. Empty for kinds left to that decoder.
QByteArray dds_to_png(const QByteArray &bytes)
{
    QByteArray pixels;
    const DdsReading dds = read_dds(bytes, [&pixels](int width, int height) -> uchar * {
        try {
            pixels = QByteArray(qsizetype(width) * height * 4, Qt::Uninitialized);
        } catch (const std::bad_alloc &) {
            return nullptr;
        }
        return reinterpret_cast<uchar *>(pixels.data());
    });
    switch (dds.outcome) {
    case DdsReading::Decoded:
        return rgba_to_png(reinterpret_cast<const uchar *>(pixels.constData()), dds.width, dds.height);
    case DdsReading::HeaderCutShort:
    case DdsReading::PixelsCutShort:
        throw ValueError(QStringLiteral("the DDS file is cut short (%1 bytes)").arg(bytes.size()));
    case DdsReading::DamagedHeader:
        throw ValueError(QStringLiteral("its header is damaged, or it is no DDS file"));
    case DdsReading::TooLarge:
    case DdsReading::NotHandled:
        break;
    }
    return QByteArray();
}

}  // namespace

QByteArray texture_to_png(const QByteArray &bytes, const QString &name)
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
    // A DDS is often stored under a ".tga" name; its signature wins over the name.
    QString format = bytes.startsWith("DDS ") ? QStringLiteral("DDS") : name.section(QLatin1Char('.'), -1).toUpper();
    if (format.isEmpty() || format.contains(QLatin1Char('/')) || format.contains(QLatin1Char('\\')))
        format = QStringLiteral("TGA");
    if (bytes.startsWith("DDS "))
        if (QByteArray png = dds_to_png(bytes); !png.isEmpty())
            return png;
    try {
        Magick::Image image;
        image.magick(format.toStdString());
        image.read(Magick::Blob(bytes.constData(), size_t(bytes.size())));
        image.magick("PNG");
        // Fast zlib level with adaptive filters: textures are many and the
        // export should not wait on the last per cent of size.
        image.quality(15);
        Magick::Blob out;
        image.write(&out);
        return QByteArray(static_cast<const char *>(out.data()), qsizetype(out.length()));
    } catch (const Magick::Exception &e) {
        throw ValueError(failure(e, bytes, format));
    }
}

}  // namespace model
