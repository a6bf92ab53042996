/*
 * Builds a PNG in memory from rows pulled through a callback. Each row gets its filter-type byte,
 * is optionally Sub-filtered, and is fed to one zlib deflate stream as it arrives. Once the stream
 * finishes, the file is assembled as the signature, IHDR, one IDAT holding all compressed data,
 * and IEND, each framed by append_chunk.
 */
#include "png_writer.h"

#include "errors.h"

#include <QtEndian>

#include <zlib.h>

namespace {

void append_chunk(QByteArray &png, const char *type, const char *data, qsizetype size)
{
    // The length counts only the data, while the CRC covers type and data, so start is taken after
    // the length.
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

} // namespace

QByteArray write_png(const PngLayout &layout, const std::function<const uchar *(int y)> &row)
{
    z_stream stream{};
    if (deflateInit(&stream, layout.level) != Z_OK)
        throw ValueError(QStringLiteral("The picture could not be compressed"));
    const int step = layout.channels;
    const qsizetype row_bytes = qsizetype(layout.width) * step;
    QByteArray line(row_bytes + 1, Qt::Uninitialized);
    // The filter-type byte is the same for every row, so it is set once.
    line[0] = layout.sub_filter ? 1 : 0;
    QByteArray packed;
    char chunk[1 << 16];
    int status = Z_OK;
    for (int y = 0; y < layout.height && status == Z_OK; ++y) {
        const uchar *in = row(y);
        uchar *out = reinterpret_cast<uchar *>(line.data()) + 1;
        if (layout.sub_filter) {
            for (qsizetype i = 0; i < row_bytes; ++i)
                out[i] = uchar(in[i] - (i >= step ? in[i - step] : 0));
        } else {
            std::copy(in, in + row_bytes, out);
        }
        stream.next_in = reinterpret_cast<Bytef *>(line.data());
        stream.avail_in = uInt(line.size());
        // Z_FINISH on the last row ends the stream with Z_STREAM_END; a height of 0 never reaches
        // it and fails below.
        const int flush = y + 1 == layout.height ? Z_FINISH : Z_NO_FLUSH;
        // Repeats while deflate fills the whole chunk, since more output may be pending.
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
        throw ValueError(QStringLiteral("The picture could not be compressed"));

    char header[13] = {};
    qToBigEndian<quint32>(quint32(layout.width), header);
    qToBigEndian<quint32>(quint32(layout.height), header + 4);
    header[8] = 8; // bits a channel
    // Bytes 10 to 12 stay zero: default compression and filtering, no interlace.
    header[9] = layout.channels == 4 ? 6 : 2; // RGBA or RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png.reserve(packed.size() + 64);
    append_chunk(png, "IHDR", header, sizeof header);
    append_chunk(png, "IDAT", packed.constData(), packed.size());
    append_chunk(png, "IEND", nullptr, 0);
    return png;
}
