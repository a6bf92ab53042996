#include "model/export/texture_png.h"

#include "utils/errors.h"

#include <Magick++.h>

#include <initializer_list>
#include <mutex>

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

}  // namespace

QByteArray texture_to_png(const QByteArray &bytes, const QString &name)
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
    // A DDS is often stored under a ".tga" name; its signature wins over the name.
    QString format = bytes.startsWith("DDS ") ? QStringLiteral("DDS") : name.section(QLatin1Char('.'), -1).toUpper();
    if (format.isEmpty() || format.contains(QLatin1Char('/')) || format.contains(QLatin1Char('\\')))
        format = QStringLiteral("TGA");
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
