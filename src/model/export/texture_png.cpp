#include "model/export/texture_png.h"

#include "utils/errors.h"

#include <Magick++.h>

#include <mutex>

namespace model {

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
        throw ValueError(QStringLiteral("cannot decode texture '%1': %2").arg(name, QString::fromLocal8Bit(e.what())));
    }
}

}  // namespace model
