/*
 * Turns bytes in memory into an RGBA QImage and tells what the file held. decode takes the format
 * from the data's leading bytes, falling back to the extension; DDS data is first offered to
 * read_dds, whose outcomes map straight to messages, and anything it does not handle, like every
 * other format, goes to Magick++. Magick exceptions are logged and replaced by a ValueError worded
 * by plain_failure, which uses the same signature table to spot misnamed files. image_extensions
 * and the dds_ helpers read the coder list and raw DDS header words without decoding any pixels.
 */
#include "image_decoder.h"

#include "utils/dds_reader.h"
#include "utils/errors.h"

#include <Magick++.h>

#include <QLoggingCategory>
#include <QSet>
#include <QtEndian>

#include <initializer_list>
#include <mutex>

Q_LOGGING_CATEGORY(lcImages, "quenbar.images")

namespace {

void initialize_magick()
{
    // Runs the library's initialization at most once per process, whichever of decode or
    // image_extensions is called first.
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
}

// Raster picture formats; the decoder's own list is intersected with it.
const char *const RASTER_FORMATS[] = {
    "bmp", "dds", "tga", "png", "jpg", "jpeg", "gif", "tif", "tiff", "webp", "ico", "cur", "psd",
    "pcx", "ppm", "pgm", "pbm", "pnm", "pam", "xpm", "xbm", "jp2", "j2k", "exr", "hdr", "sgi",
    "ras", "sun", "jng", "mng", "dib", "icb", "vda", "vst", "rle", "wbmp", "heic", "avif",
    "jfif", "jpe", "qoi",
};

// Signatures that no TGA file can begin with (a TGA's second byte, its colour
// map type, is 0 or 1), so they can overrule the name. Short or ambiguous
// ones (ICO, CUR, PCX, netpbm) are left to the name.
struct Signature {
    // Where in the file the bytes must appear.
    qsizetype offset;
    QByteArrayView bytes;
    const char *format;
};
// Checked in order by signature_format and has_signature; the first entry that matches wins.
const Signature SIGNATURES[] = {
    {0, "DDS ", "DDS"},
    {0, "\x89PNG\r\n\x1a\n", "PNG"},
    {0, "\xff\xd8\xff", "JPEG"},
    {0, "GIF87a", "GIF"},
    {0, "GIF89a", "GIF"},
    {0, "BM", "BMP"},
    {0, QByteArrayView("II*\0", 4), "TIFF"},
    {0, QByteArrayView("MM\0*", 4), "TIFF"},
    {8, "WEBP", "WEBP"},
    {0, "8BPS", "PSD"},
    {0, QByteArrayView("\0\0\0\x0cjP  ", 8), "JP2"},
    {0, "\xffO\xffQ", "J2K"},
    {0, "v/1\x01", "EXR"},
    {0, "qoif", "QOI"},
    {0, "#?RADIANCE", "HDR"},
    {0, "#?RGBE", "HDR"},
    {0, "\x8aMNG", "MNG"},
    {0, "\x8bJNG", "JNG"},
    {0, "\x59\xa6\x6a\x95", "SUN"},
};

// The caller must ensure offset + 4 lies within data; both DDS helpers check the size first.
quint32 le32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

// The bytes a file of `format` needs before its first pixel.
qsizetype header_size(const QString &format)
{
    if (format == QLatin1String("TGA"))
        return 18;
    if (format == QLatin1String("DDS"))
        return 128;
    if (format == QLatin1String("BMP"))
        return 54;
    return 0;
}

bool contains_any(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts) {
        // Case-insensitive; true as soon as any one part occurs.
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The decoder's reason without its own bookkeeping: "improper image header
// `' @ error/tga.c/ReadTGAImage/224" is "improper image header".
QString decoder_reason(const Magick::Exception &error)
{
    QString reason = QString::fromStdString(error.what());
    // Drops a prefix up to ": " only when that colon comes within the first 24 characters.
    if (const qsizetype colon = reason.indexOf(QLatin1String(": ")); colon >= 0 && colon < 24)
        reason = reason.mid(colon + 2);
    // Then truncates at each marker in turn, wherever one is found after the first character.
    for (const char *end : {" `", " @ ", " ("}) {
        if (const qsizetype at = reason.indexOf(QLatin1String(end)); at > 0)
            reason.truncate(at);
    }
    return reason.trimmed();
}

// Whether `format` is one whose files always begin with a signature.
bool has_signature(const QString &format)
{
    for (const Signature &signature : SIGNATURES) {
        // Only format names in SIGNATURES count, so "JPG" taken from an extension does not match
        // "JPEG".
        if (format == QLatin1String(signature.format))
            return true;
    }
    return false;
}

// The plain words for the ways a picture can fail, shared by both readers.
// `image` is "This image" or "This DDS image".
QString too_large(const QString &image)
{
    return image + QStringLiteral(" is too large to show.");
}

QString header_cut_short(const QString &image, qsizetype size)
{
    return image + QStringLiteral(" is cut short: the file ends (at %1 bytes) inside its header.").arg(size);
}

QString pixels_cut_short(const QString &image, qsizetype size)
{
    return image + QStringLiteral(" is cut short: the file ends (at %1 bytes) before the last "
                                  "of its pixels.")
                       .arg(size);
}

QString damaged_header(const QString &image, const QString &format)
{
    return format.isEmpty()
               ? image + QStringLiteral(" has a damaged header, or the file is no picture at all.")
               : image + QStringLiteral(" has a damaged header, or the file is not a %1 image at all.")
                             .arg(format);
}

// What is wrong with `data`, read as `format` (empty when unknown), in the
// words of someone who made the picture rather than of the decoder.
QString plain_failure(const Magick::Exception &error, const QByteArray &data, const QString &format)
{
    const QString image = format.isEmpty() ? QStringLiteral("This image")
                                           : QStringLiteral("This %1 image").arg(format);
    const QString reason = QString::fromStdString(error.what());
    // The checks run from most to least specific and the first that applies picks the message;
    // reordering them changes which message a file gets.
    if (data.isEmpty())
        return QStringLiteral("The file is empty: it holds no picture.");
    // Another kind of file under the name of this one (a TGA named .dds):
    // the file is not damaged, it is misnamed.
    if (has_signature(format) && signature_format(data) != format)
        return QStringLiteral("The file is named as a %1 image but is not one: it does not "
                              "begin as a %1 image does. It may be another kind of file under "
                              "a wrong name.")
            .arg(format);
    // A missing decoder is recognised by exception type or by the reason's wording.
    if (dynamic_cast<const Magick::ErrorMissingDelegate *>(&error)
        || dynamic_cast<const Magick::WarningMissingDelegate *>(&error)
        || contains_any(reason, {"no decode delegate"}))
        return format.isEmpty()
                   ? QStringLiteral("The file is no kind of picture this program can show.")
                   : QStringLiteral("%1 pictures cannot be shown here.").arg(format);
    if (dynamic_cast<const Magick::ErrorResourceLimit *>(&error)
        || contains_any(reason, {"exceeds limit", "memory allocation failed"}))
        return too_large(image);
    // Only TGA, DDS and BMP have a header size; for any other format it is 0 and this never fires.
    if (data.size() < header_size(format))
        return header_cut_short(image, data.size());
    // The cut-short and damaged-header cases are recognised by the decoder's wording alone.
    if (contains_any(reason, {"insufficient image data", "unable to read image data",
                              "end-of-file", "endoffile", "end of file", "truncated"}))
        return pixels_cut_short(image, data.size());
    if (contains_any(reason, {"improper image header", "negative or zero image size"}))
        return damaged_header(image, format);
    // The fallback keeps the decoder's shortened reason in parentheses.
    return image + QStringLiteral(" is damaged and cannot be shown (%1).").arg(decoder_reason(error));
}

} // namespace

QString signature_format(const QByteArray &data)
{
    for (const Signature &signature : SIGNATURES) {
        // An entry is skipped when the data is too short to hold it at its offset.
        if (data.size() < signature.offset + signature.bytes.size())
            continue;
        if (QByteArrayView(data).sliced(signature.offset, signature.bytes.size()) != signature.bytes)
            continue;
        // WEBP also needs its RIFF container.
        if (signature.offset == 8 && !data.startsWith("RIFF"))
            continue;
        return QLatin1String(signature.format);
    }
    // Empty when nothing matches, which includes empty data.
    return QString();
}

DecodedImage DecodedImage::decode(const QByteArray &data, const QString &extension)
{
    initialize_magick();
    // The signature outranks the extension; an extension such as ".tga" becomes "TGA".
    QString format = signature_format(data);
    if (format.isEmpty()) {
        format = extension.toUpper();
        if (format.startsWith(QLatin1Char('.')))
            format.remove(0, 1);
    }
    // The DDS kinds the games use are read here directly: the general decoder
    // takes about a minute over a large texture.
    if (format == QLatin1String("DDS") && data.startsWith("DDS ")) {
        QImage pixels;
        // read_dds calls this with the picture's size to get a buffer; null is returned when the
        // QImage could not be allocated, and the pixels land in that QImage.
        const DdsReading dds = read_dds(data, [&pixels](int width, int height) -> uchar * {
            pixels = QImage(width, height, QImage::Format_RGBA8888);
            return pixels.isNull() ? nullptr : pixels.bits();
        });
        const QString image = QStringLiteral("This DDS image");
        switch (dds.outcome) {
        case DdsReading::Decoded: {
            DecodedImage result;
            result.m_format = format;
            result.m_color = true;
            result.m_alpha = dds.alpha;
            result.m_image = std::move(pixels);
            return result;
        }
        case DdsReading::HeaderCutShort:
            throw ValueError(header_cut_short(image, data.size()));
        case DdsReading::PixelsCutShort:
            throw ValueError(pixels_cut_short(image, data.size()));
        case DdsReading::DamagedHeader:
            throw ValueError(damaged_header(image, format));
        case DdsReading::TooLarge:
            throw ValueError(too_large(image));
        // NotHandled falls through to the general decoder below.
        case DdsReading::NotHandled:
            break;
        }
    }
    try {
        Magick::Blob blob(data.constData(), size_t(data.size()));
        Magick::Image image;
        // The hint lets data without a signature, such as TGA, be read as the named format; with
        // no format the decoder chooses.
        if (!format.isEmpty())
            image.magick(format.toStdString());
        image.read(blob);
        DecodedImage result;
        // Records the format the decoder actually used, which can differ from the hint.
        result.m_format = QString::fromStdString(image.magick()).toUpper();
        const Magick::ImageType type = image.type();
        // Only grey and bilevel types count as not colour.
        result.m_color = !(type == Magick::GrayscaleType || type == Magick::GrayscaleMatteType
                           || type == Magick::BilevelType);
        result.m_alpha = image.matte();
        const int w = int(image.columns());
        const int h = int(image.rows());
        QImage pixels(w, h, QImage::Format_RGBA8888);
        // A null image for non-zero sizes means allocation failed; zero sizes give an empty image
        // without an error.
        if (pixels.isNull() && w > 0 && h > 0)
            throw ValueError(QStringLiteral("The picture is too large to show (%1x%2).").arg(w).arg(h));
        for (int y = 0; y < h; ++y)
            image.write(0, ssize_t(y), size_t(w), 1, "RGBA", Magick::CharPixel, pixels.scanLine(y));
        result.m_image = std::move(pixels);
        return result;
    } catch (const Magick::Exception &error) {
        // The raw decoder message goes to the log while the user gets the plain wording.
        qCInfo(lcImages).noquote() << "decoding" << data.size() << "bytes as" << format << "failed:"
                                   << error.what();
        throw ValueError(plain_failure(error, data, format));
    }
}

DecodedImage DecodedImage::alpha_channel() const
{
    DecodedImage grey;
    grey.m_color = false;
    grey.m_alpha = false;
    // Byte 3 of each RGBA pixel becomes a grey level; without alpha every pixel is 255.
    QImage out(m_image.width(), m_image.height(), QImage::Format_Grayscale8);
    for (int y = 0; y < m_image.height(); ++y) {
        const uchar *in = m_image.constScanLine(y);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < m_image.width(); ++x)
            line[x] = m_alpha ? in[4 * x + 3] : 255;
    }
    // Converted back to RGBA8888 so every DecodedImage holds the same pixel format.
    grey.m_image = out.convertToFormat(QImage::Format_RGBA8888);
    return grey;
}

const QStringList &image_extensions()
{
    // Built on the first call only and kept for the rest of the process.
    static const QStringList extensions = [] {
        initialize_magick();
        QSet<QString> readable;
        std::vector<Magick::CoderInfo> coders;
        try {
            // If listing fails, the coder list stays empty and so does the result.
            Magick::coderInfoList(&coders, Magick::CoderInfo::TrueMatch);
        } catch (const Magick::Exception &) {
        }
        for (const Magick::CoderInfo &coder : coders)
            readable.insert(QString::fromStdString(coder.name()).toLower());
        QStringList result;
        // The result keeps RASTER_FORMATS' order and holds only formats the decoder also lists.
        for (const char *format : RASTER_FORMATS)
            if (readable.contains(QLatin1String(format)))
                result.append(QLatin1String(format));
        return result;
    }();
    return extensions;
}

qint64 dds_mipmap_count(const QByteArray &data)
{
    // Data too short for the words read below gives 1.
    if (data.size() < 32)
        return 1;
    // When bit 0x20000 of the little-endian word at offset 8 is set, the count is the word at
    // offset 28, so a 10 there gives 10; otherwise 1.
    return (le32(data, 8) & 0x20000) ? qint64(le32(data, 28)) : 1;
}

QString dds_format(const QByteArray &data)
{
    if (data.size() < 88)
        return QStringLiteral("N/A");
    // A clear bit 0x4 in the word at offset 80 gives "Uncompressed".
    if (!(le32(data, 80) & 0x4))
        return QStringLiteral("Uncompressed");
    QString text;
    // Bytes 84 to 87 become text, skipping any byte at or above 0x80, then spaces are trimmed.
    for (int i = 84; i < 88; ++i)
        if (uchar(data[i]) < 0x80)
            text.append(QLatin1Char(data[i]));
    return text.trimmed();
}
