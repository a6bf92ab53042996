/*
 * Decodes RefPack streams into a buffer sized once from the header. Every command is checked
 * against both the input's end and the output's end before any copy. prefault asks the kernel to
 * map a large output buffer's pages up front. Decoding then walks one command at a time, copying
 * literals from the input and back-references from earlier output, until an end command comes or
 * the input runs out.
 */
#include "refpack.h"

#include "utils/errors.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace maps {

namespace {

// Maps its pages in one call: a fault for each page of a large map costs
// more than decoding into it. A hint only; older kernels refuse it.
void prefault(QByteArray &buffer)
{
#ifdef MADV_POPULATE_WRITE
    constexpr qsizetype LARGE = qsizetype(1) << 20;
    if (buffer.size() < LARGE)
        return;
    const long page = ::sysconf(_SC_PAGESIZE);
    // Rounds begin up and end down to page boundaries, so the advice covers only whole pages
    // inside the buffer; its result is ignored because decoding works either way.
    const auto begin = (reinterpret_cast<quintptr>(buffer.data()) + page - 1) & ~quintptr(page - 1);
    const auto end = (reinterpret_cast<quintptr>(buffer.data()) + quintptr(buffer.size())) & ~quintptr(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(buffer);
#endif
}

[[noreturn]] void fail(const QString &text)
{
    throw FormatError(QStringLiteral("RefPack stream ") + text);
}

} // namespace

QByteArray refpack_decode(const char *data, qsizetype size)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *const end = in + size;
    if (size < 2 || in[1] != 0xFB)
        fail(QStringLiteral("lacks its header (two bytes, the second 0xFB)"));
    // Bit 0x80 selects 4-byte sizes instead of 3; bit 0x01 means one more size field of that width
    // comes first and is skipped.
    const unsigned flags = in[0];
    const int width = (flags & 0x80) ? 4 : 3;
    const unsigned char *p = in + 2 + ((flags & 0x01) ? width : 0);
    if (end - p < width)
        fail(QStringLiteral("ends inside its header"));
    qint64 declared = 0;
    // Big-endian: bytes 01 00 00 declare 65536.
    for (int i = 0; i < width; ++i)
        declared = (declared << 8) | *p++;
    // Checked before the allocation: a few bytes cannot promise gigabytes.
    if (declared > (end - p) * REFPACK_MAX_RATIO)
        fail(QStringLiteral("declares %1 bytes, more than its %2 bytes of commands can give")
                 .arg(declared)
                 .arg(end - p));

    QByteArray output(qsizetype(declared), Qt::Uninitialized);
    prefault(output);
    auto *const out_begin = reinterpret_cast<unsigned char *>(output.data());
    unsigned char *const out_end = out_begin + declared;
    unsigned char *out = out_begin;

    while (true) {
        if (p == end) {
            // Streams written without the end command are whole when their size is.
            if (out == out_end)
                break;
            fail(QStringLiteral("ends after %1 of the %2 bytes it declares").arg(out - out_begin).arg(declared));
        }
        const unsigned b0 = p[0];
        qint64 literals = 0, count = 0, offset = 0;
        int command = 1;
        bool last = false;
        // The command's length comes from its first byte: below 0x80 two bytes, below 0xC0 three,
        // below 0xE0 four, otherwise one.
        if (b0 < 0x80) {
            command = 2;
        } else if (b0 < 0xC0) {
            command = 3;
        } else if (b0 < 0xE0) {
            command = 4;
        }
        if (end - p < command)
            fail(QStringLiteral("ends inside a command at byte %1").arg(p - in));
        if (b0 < 0x80) {
            literals = b0 & 3;
            count = ((b0 & 0x1C) >> 2) + 3;
            // For example, bytes 05 02 give 1 literal, then copy 4 bytes from 3 back.
            offset = ((b0 & 0x60) << 3) + p[1] + 1;
        } else if (b0 < 0xC0) {
            literals = p[1] >> 6;
            count = (b0 & 0x3F) + 4;
            offset = ((p[1] & 0x3F) << 8) + p[2] + 1;
        } else if (b0 < 0xE0) {
            literals = b0 & 3;
            count = ((b0 & 0x0C) << 6) + p[3] + 5;
            offset = ((b0 & 0x10) << 12) + (p[1] << 8) + p[2] + 1;
        } else if (b0 < 0xFC) {
            // 0xE0 to 0xFB give only literals, 4 to 112 in steps of 4; 0xFC to 0xFF end the stream
            // after 0 to 3 literals.
            literals = ((b0 & 0x1F) << 2) + 4;
        } else {
            literals = b0 & 3;
            last = true;
        }
        const qint64 at = p - in;
        p += command;

        if (end - p < literals)
            fail(QStringLiteral("ends inside the literal bytes of the command at byte %1").arg(at));
        // Literals and copy are checked together before either is written, so the output never
        // passes out_end.
        if (out_end - out < literals + count)
            fail(QStringLiteral("gives more than the %1 bytes it declares (command at byte %2)")
                     .arg(declared)
                     .arg(at));
        std::memcpy(out, p, size_t(literals));
        p += literals;
        out += literals;

        if (count) {
            if (offset > out - out_begin)
                fail(QStringLiteral("points %1 bytes back before its start, with %2 bytes written "
                                    "(command at byte %3)")
                         .arg(offset)
                         .arg(out - out_begin)
                         .arg(at));
            const unsigned char *from = out - offset;
            // Without overlap one memcpy suffices; with overlap, memcpy on overlapping ranges
            // would be undefined.
            if (offset >= count) {
                std::memcpy(out, from, size_t(count));
                out += count;
            } else {
                // An overlapping copy repeats the last `offset` bytes. What
                // lies between `from` and `out` repeats with that period, so
                // copying from `from` keeps it, in steps that double.
                for (qint64 left = count; left > 0;) {
                    // out - from starts at offset and grows with each step: offset 1 and count 5
                    // copy 1, 2, then 2 bytes.
                    const qint64 step = std::min<qint64>(left, out - from);
                    std::memcpy(out, from, size_t(step));
                    out += step;
                    left -= step;
                }
            }
        }
        // The end command must complete the output exactly; bytes after it in the input are
        // ignored.
        if (last) {
            if (out != out_end)
                fail(QStringLiteral("ends after %1 of the %2 bytes it declares")
                         .arg(out - out_begin)
                         .arg(declared));
            break;
        }
    }
    return output;
}

} // namespace maps
