// RefPack decoder on arbitrary bytes. It may only fail with FormatError, and
// what it gives must equal what a plain byte-at-a-time decoder gives, so that
// its block copies can never differ from the format's own rule.

#include "maps/refpack.h"
#include "utils/errors.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// The format's rule written as plainly as possible, every access checked.
std::optional<std::vector<uint8_t>> plain_decode(const uint8_t *data, size_t size)
{
    // at is the read cursor; next copies one byte into value and advances it, and returns false at
    // the end, so any truncated input becomes nullopt instead of a read past size.
    size_t at = 0;
    const auto next = [&](uint32_t &value) {
        if (at >= size)
            return false;
        value = data[at++];
        return true;
    };
    uint32_t flags, magic, b;
    // The header must be a flags byte followed by 0xFB; an empty or one-byte input fails here.
    if (!next(flags) || !next(magic) || magic != 0xFB)
        return std::nullopt;
    // Flag 0x80 makes size fields 4 bytes wide instead of 3; flag 0x01 means a first size field of
    // that width is skipped before the declared one.
    const int width = (flags & 0x80) ? 4 : 3;
    if (flags & 0x01)
        for (int i = 0; i < width; ++i)
            if (!next(b))
                return std::nullopt;
    uint64_t declared = 0;
    for (int i = 0; i < width; ++i) {
        if (!next(b))
            return std::nullopt;
        // The size is big-endian: bytes 01 02 03 give 0x010203, which is 66051.
        declared = declared << 8 | b;
    }
    // A declared size beyond the remaining input times REFPACK_MAX_RATIO is refused before any
    // output is built.
    if (declared > (size - at) * uint64_t(maps::REFPACK_MAX_RATIO))
        return std::nullopt;
    std::vector<uint8_t> out;
    for (;;) {
        uint32_t b0, b1 = 0, b2 = 0, b3 = 0;
        // Input that ends between commands is accepted only when exactly the declared number of
        // bytes was produced.
        if (!next(b0))
            return out.size() == declared ? std::optional(out) : std::nullopt;
        uint64_t literals = 0, count = 0, offset = 0;
        bool last = false;
        // The first byte picks the form: 2 bytes below 0x80, 3 below 0xC0, 4 below 0xE0, literals
        // only below 0xFC, and 0xFC-0xFF ends with up to 3 literals. For example, 05 09 gives 1
        // literal, count 1+3=4 and offset 0+9+1=10.
        if (b0 < 0x80) {
            if (!next(b1))
                return std::nullopt;
            literals = b0 & 3, count = ((b0 & 0x1C) >> 2) + 3, offset = ((b0 & 0x60) << 3) + b1 + 1;
        } else if (b0 < 0xC0) {
            if (!next(b1) || !next(b2))
                return std::nullopt;
            literals = b1 >> 6, count = (b0 & 0x3F) + 4, offset = ((b1 & 0x3F) << 8) + b2 + 1;
        } else if (b0 < 0xE0) {
            if (!next(b1) || !next(b2) || !next(b3))
                return std::nullopt;
            literals = b0 & 3, count = ((b0 & 0x0C) << 6) + b3 + 5, offset = ((b0 & 0x10) << 12) + (b1 << 8) + b2 + 1;
        } else if (b0 < 0xFC) {
            // 0xE0 gives 4 literals and 0xFB gives 27*4+4=112; count stays 0, so no copy follows.
            literals = ((b0 & 0x1F) << 2) + 4;
        } else {
            literals = b0 & 3, last = true;
        }
        for (uint64_t i = 0; i < literals; ++i) {
            // A byte past the declared size rejects the input, so out never grows beyond declared.
            if (!next(b) || out.size() >= declared)
                return std::nullopt;
            out.push_back(uint8_t(b));
        }
        // Offsets start at 1 and may reach back at most to the first output byte.
        if (count && offset > out.size())
            return std::nullopt;
        for (uint64_t i = 0; i < count; ++i) {
            if (out.size() >= declared)
                return std::nullopt;
            // One byte at a time, so an offset shorter than the count repeats bytes just written:
            // offset 1 and count 4 after "a" give "aaaaa", the overlap a block copy must
            // reproduce.
            out.push_back(out[out.size() - offset]);
        }
        if (last)
            return out.size() == declared ? std::optional(out) : std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The decoder must either give exactly these bytes or throw FormatError exactly when the plain
    // rule rejects the input.
    const auto expected = plain_decode(data, size);
    try {
        const QByteArray out = maps::refpack_decode(reinterpret_cast<const char *>(data), qsizetype(size));
        if (!expected || size_t(out.size()) != expected->size()
            || !std::equal(expected->begin(), expected->end(), reinterpret_cast<const uint8_t *>(out.constData())))
            __builtin_trap();
    } catch (const FormatError &) {
        // A failure on input that the plain rule accepts is a finding as well.
        if (expected)
            __builtin_trap();
    }
    return 0;
}
