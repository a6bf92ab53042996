#include "model/export/texture_png.h"

#include "utils/dds_reader.h"
#include "utils/errors.h"

#include <Magick++.h>

#include <QtEndian>

#include <initializer_list>
#include <mutex>
#include <new>
#include <zlib.h>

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

void append_chunk(QByteArray &png, const char *type, const char *data, qsizetype size)
{
    char length[4];
    qToBigEndian<quint32>(quint32(size), length);
    png.append(length, 4);
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data, size);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(png.constData() + start), uInt(png.size() - start));
    char sum[4];
    qToBigEndian<quint32>(quint32(crc), sum);
    png.append(sum, 4);
}

// RGBA pixels as an 8-bit RGBA PNG: each row filtered against the pixel to its
// left and deflated at the fastest level, row by row, so no second copy of a
// large texture is made. `height` is at least 1.
QByteArray rgba_to_png(const uchar *pixels, int width, int height)
{
    z_stream stream{};
    if (deflateInit(&stream, 1) != Z_OK)
        throw ValueError(QStringLiteral("the picture could not be compressed"));
    const qsizetype row_bytes = qsizetype(width) * 4;
    QByteArray row(row_bytes + 1, Qt::Uninitialized);
    row[0] = 1; // "Sub" filter
    QByteArray packed;
    char chunk[1 << 16];
    int status = Z_OK;
    for (int y = 0; y < height && status == Z_OK; ++y) {
        const uchar *in = pixels + row_bytes * y;
        uchar *out = reinterpret_cast<uchar *>(row.data()) + 1;
        for (qsizetype i = 0; i < row_bytes; ++i)
            out[i] = uchar(in[i] - (i >= 4 ? in[i - 4] : 0));
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk);
            stream.avail_out = sizeof chunk;
            status = deflate(&stream, flush);
            // No progress because the last round filled the room exactly: not an error.
            if (status == Z_BUF_ERROR)
                status = Z_OK;
            packed.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
        } while (stream.avail_out == 0 && status == Z_OK);
    }
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw ValueError(QStringLiteral("the picture could not be compressed"));

    char header[13] = {};
    qToBigEndian<quint32>(quint32(width), header);
    qToBigEndian<quint32>(quint32(height), header + 4);
    header[8] = 8; // bits a channel
    header[9] = 6; // RGBA
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(packed.size() + 64);
    append_chunk(png, "IHDR", header, sizeof header);
    append_chunk(png, "IDAT", packed.constData(), packed.size());
    append_chunk(png, "IEND", nullptr, 0);
    return png;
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
    if (format == QLatin1String("DDS") && bytes.startsWith("DDS "))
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
