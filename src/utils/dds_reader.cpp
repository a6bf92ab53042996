/*
 * Decodes the top level of a plain 2D DDS picture into 8-bit RGBA in memory the caller supplies.
 * read_dds checks the header, picks a block kind (DXT1-5) or an uncompressed 24/32-bit RGB layout,
 * and checks that the file holds enough pixel data before it asks the allocator for the picture.
 * Compressed data goes through read_blocks, which turns each 4x4 block into 16 pixels with the
 * palette and alpha helpers. Uncompressed data goes through read_uncompressed, with one Channel
 * per bit mask. Cubemaps, volumes and other formats leave the outcome at NotHandled.
 */
#include "dds_reader.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <bit>
#include <cstring>

namespace {

// The header offsets read below count from the start of the file, so these 128 bytes include the
// four signature bytes.
constexpr qsizetype HEADER_SIZE = 128;

// Header flags and pixel-format flags.
constexpr quint32 DEPTH_FLAG = 0x800000;
constexpr quint32 ALPHA_PIXELS = 0x1;
constexpr quint32 FOURCC = 0x4;
constexpr quint32 RGB = 0x40;
constexpr quint32 YUV = 0x200;
constexpr quint32 LUMINANCE = 0x20000;
constexpr quint32 CUBEMAP = 0x200;
constexpr quint32 VOLUME = 0x200000;

quint32 le32(const uchar *p)
{
    return qFromLittleEndian<quint32>(p);
}

quint16 le16(const uchar *p)
{
    return qFromLittleEndian<quint16>(p);
}

// Widens 5 and 6 bits to eight by copying the top bits into the low ones, so 0 stays 0 and the
// maximum becomes 255: red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
void rgb565(quint16 c, uchar *out)
{
    const int r = (c >> 11) & 0x1f, g = (c >> 5) & 0x3f, b = c & 0x1f;
    out[0] = uchar((r << 3) | (r >> 2));
    out[1] = uchar((g << 2) | (g >> 4));
    out[2] = uchar((b << 3) | (b >> 2));
    out[3] = 255;
}

// The four colours of a colour block. In three-colour mode (first colour not
// above the second) the fourth is transparent black, unless `always_four`
// (the colour half of a DXT2-5 block, which has its own alpha).
void colour_palette(const uchar *block, bool always_four, uchar palette[4][4])
{
    const quint16 c0 = le16(block), c1 = le16(block + 2);
    rgb565(c0, palette[0]);
    rgb565(c1, palette[1]);
    if (c0 > c1 || always_four) {
        for (int i = 0; i < 4; ++i) {
            // Every channel, alpha included, is rounded to a third or two thirds of the way
            // between the end points: with red 255 and 0, the third colour gets (510 + 0 + 1) / 3
            // = 170.
            palette[2][i] = uchar((2 * palette[0][i] + palette[1][i] + 1) / 3);
            palette[3][i] = uchar((palette[0][i] + 2 * palette[1][i] + 1) / 3);
        }
    } else {
        for (int i = 0; i < 4; ++i)
            palette[2][i] = uchar((palette[0][i] + palette[1][i] + 1) / 2);
        std::memset(palette[3], 0, 4);
    }
}

// 16 RGBA pixels of a colour block, row by row.
void colour_block(const uchar *block, bool always_four, uchar out[16][4])
{
    uchar palette[4][4];
    colour_palette(block, always_four, palette);
    // Two bits per pixel, with pixel 0 in the lowest bits, so pixel i (row i / 4, column i % 4)
    // takes palette entry (indices >> 2i) & 3.
    const quint32 indices = le32(block + 4);
    for (int i = 0; i < 16; ++i)
        std::memcpy(out[i], palette[(indices >> (2 * i)) & 3], 4);
}

// Four bits of alpha for each pixel.
void explicit_alpha(const uchar *block, uchar out[16][4])
{
    // Reads 8 bytes and writes only the alpha bytes, so the colour must already be in out.
    // Multiplying by 17 spreads 0-15 over 0-255: 15 gives 255 and 8 gives 136.
    const quint64 bits = qFromLittleEndian<quint64>(block);
    for (int i = 0; i < 16; ++i)
        out[i][3] = uchar(((bits >> (4 * i)) & 0xf) * 17);
}

// Two alpha end points and three-bit indices between them.
void interpolated_alpha(const uchar *block, uchar out[16][4])
{
    const int a0 = block[0], a1 = block[1];
    uchar values[8] = {uchar(a0), uchar(a1)};
    // If a0 is above a1, six values are interpolated between them. Otherwise four are, and 0 and
    // 255 take the last two slots. For a0 = 255 and a1 = 0, values[2] = (6 * 255 + 3) / 7 = 219.
    if (a0 > a1) {
        for (int i = 1; i < 7; ++i)
            values[i + 1] = uchar(((7 - i) * a0 + i * a1 + 3) / 7);
    } else {
        for (int i = 1; i < 5; ++i)
            values[i + 1] = uchar(((5 - i) * a0 + i * a1 + 2) / 5);
        values[6] = 0;
        values[7] = 255;
    }
    // The six index bytes form a 48-bit little-endian number, three bits per pixel, with pixel 0
    // lowest.
    quint64 bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= quint64(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i][3] = values[(bits >> (3 * i)) & 7];
}

// Colours stored multiplied by their alpha, back to plain colours.
void unpremultiply(uchar out[16][4])
{
    for (int i = 0; i < 16; ++i) {
        const int a = out[i][3];
        // Alpha 0 is skipped so there is no division by zero; 255 needs no change.
        if (a == 0 || a == 255)
            continue;
        // Rounded division, capped at 255: a channel of 64 at alpha 128 becomes (64 * 255 + 64) /
        // 128 = 128.
        for (int c = 0; c < 3; ++c)
            out[i][c] = uchar(std::min(255, (out[i][c] * 255 + a / 2) / a));
    }
}

enum class Kind { Dxt1, Dxt2, Dxt3, Dxt4, Dxt5 };

// A picture being written: `width` x `height` RGBA pixels.
struct Target {
    // height rows of 4 * width bytes each, top down.
    uchar *bits;
    int width;
    int height;
    // Widening to qsizetype before multiplying keeps the offset of late rows from overflowing int.
    uchar *scanLine(int y) const { return bits + qsizetype(y) * width * 4; }
};

// Fills every pixel of image from the blocks, one row of blocks at a time. pixels must hold
// ceil(width/4) * ceil(height/4) blocks, which read_dds checks. For DXT1 it returns true only when
// a written pixel has alpha 0; for the other kinds it always returns true.
bool read_blocks(const uchar *pixels, Kind kind, const Target &image)
{
    const int width = image.width, height = image.height;
    const int block_bytes = kind == Kind::Dxt1 ? 8 : 16;
    const int blocks_across = (width + 3) / 4;
    bool transparent = false;
    uchar out[16][4];
    for (int by = 0; by < (height + 3) / 4; ++by) {
        // The bottom block row can cover fewer than four picture rows: height 6 gives 4 rows, then
        // 2. The block rows past the picture are decoded but not copied.
        const int rows = std::min(4, height - 4 * by);
        uchar *lines[4];
        for (int y = 0; y < rows; ++y)
            lines[y] = image.scanLine(4 * by + y);
        const uchar *block = pixels + qsizetype(by) * blocks_across * block_bytes;
        for (int bx = 0; bx < blocks_across; ++bx, block += block_bytes) {
            switch (kind) {
            case Kind::Dxt1:
                colour_block(block, false, out);
                break;
            case Kind::Dxt2:
            case Kind::Dxt3:
                // In a DXT2-5 block the first 8 bytes hold alpha and the last 8 hold colour. The
                // colour is decoded first because the alpha helpers overwrite only the alpha
                // bytes.
                colour_block(block + 8, true, out);
                explicit_alpha(block, out);
                break;
            case Kind::Dxt4:
            case Kind::Dxt5:
                colour_block(block + 8, true, out);
                interpolated_alpha(block, out);
                break;
            }
            // DXT2 and DXT4 colours are stored multiplied by alpha, so this must run after the
            // alpha is filled in.
            if (kind == Kind::Dxt2 || kind == Kind::Dxt4)
                unpremultiply(out);
            // Clips at the right edge: width 10 gives three blocks across, and the last copies
            // min(4, 10 - 8) = 2 pixels. The offset 16 * bx is four pixels of four bytes.
            const int columns = std::min(4, width - 4 * bx);
            for (int y = 0; y < rows; ++y) {
                std::memcpy(lines[y] + 16 * bx, out[4 * y], 4 * size_t(columns));
                // Only pixels that land in the picture count toward transparency.
                if (kind == Kind::Dxt1)
                    for (int x = 0; x < columns; ++x)
                        transparent |= out[4 * y + x][3] == 0;
            }
        }
    }
    return kind == Kind::Dxt1 ? transparent : true;
}

// One channel of an uncompressed pixel: where its bits sit and how to widen
// them to eight.
struct Channel {
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;

    // A zero mask marks an absent channel. Otherwise shift is the position of the lowest set bit,
    // and max is the mask moved down: 0x7c00 gives shift 10 and max 31.
    explicit Channel(quint32 m) : mask(m)
    {
        if (mask) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    uchar operator()(quint32 pixel, uchar absent) const
    {
        if (!mask)
            return absent;
        const quint32 value = (pixel & mask) >> shift;
        // Scales 0..max to 0..255 with rounding, and eight-bit masks pass unchanged: with max 31,
        // value 16 gives (16 * 255 + 15) / 31 = 132.
        return max == 255 ? uchar(value) : uchar((quint64(value) * 255 + max / 2) / max);
    }
};

// Pixels are packed tightly with no row padding, little-endian, in 3 or 4 bytes. An absent colour
// channel reads 0 and an absent alpha reads 255.
void read_uncompressed(const uchar *pixels, int bytes_per_pixel, const Channel (&channels)[4],
                       const Target &image)
{
    const int width = image.width;
    const uchar *in = pixels;
    for (int y = 0; y < image.height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x, in += bytes_per_pixel, line += 4) {
            const quint32 pixel = bytes_per_pixel == 4 ? le32(in)
                                                       : quint32(in[0]) | quint32(in[1]) << 8
                                                             | quint32(in[2]) << 16;
            for (int c = 0; c < 3; ++c)
                line[c] = channels[c](pixel, 0);
            line[3] = channels[3](pixel, 255);
        }
    }
}

} // namespace

DdsReading read_dds(const QByteArray &data, const DdsAllocator &allocate)
{
    DdsReading result;
    // The whole header must be present before any field is read.
    if (data.size() < HEADER_SIZE) {
        result.outcome = DdsReading::HeaderCutShort;
        return result;
    }
    const uchar *header = reinterpret_cast<const uchar *>(data.constData());
    const quint32 flags = le32(header + 8);
    const quint32 height = le32(header + 12);
    const quint32 width = le32(header + 16);
    const quint32 depth = le32(header + 24);
    const quint32 format_flags = le32(header + 80);
    const QByteArrayView fourcc(data.constData() + 84, 4);
    const quint32 bit_count = le32(header + 88);
    const quint32 caps2 = le32(header + 112);
    // Cubemaps and volumes (the depth flag with a depth above 1) return with the outcome still
    // NotHandled.
    if ((caps2 & (CUBEMAP | VOLUME)) || ((flags & DEPTH_FLAG) && depth > 1))
        return result;

    Kind kind = Kind::Dxt1;
    qsizetype unit_bytes = 0; // per 4x4 block, or per pixel when uncompressed
    bool compressed = true;
    if (format_flags & FOURCC) {
        static const struct {
            const char *name;
            Kind kind;
        } KINDS[] = {{"DXT1", Kind::Dxt1}, {"DXT2", Kind::Dxt2}, {"DXT3", Kind::Dxt3},
                     {"DXT4", Kind::Dxt4}, {"DXT5", Kind::Dxt5}};
        const auto *found = std::find_if(std::begin(KINDS), std::end(KINDS),
                                         [&](const auto &k) { return fourcc == k.name; });
        if (found == std::end(KINDS))
            return result;
        kind = found->kind;
        unit_bytes = kind == Kind::Dxt1 ? 8 : 16;
    } else if ((format_flags & RGB) && !(format_flags & (YUV | LUMINANCE))
               && (bit_count == 24 || bit_count == 32)) {
        compressed = false;
        unit_bytes = bit_count / 8;
    } else {
        // Any other layout, such as YUV, luminance or other bit counts, is NotHandled.
        return result;
    }

    if (width == 0 || height == 0) {
        result.outcome = DdsReading::DamagedHeader;
        return result;
    }
    // Compare counts rather than multiply sizes: a lying header can give
    // dimensions whose byte count overflows.
    const quint64 across = compressed ? (quint64(width) + 3) / 4 : width;
    const quint64 down = compressed ? (quint64(height) + 3) / 4 : height;
    // The subtraction cannot go negative after the header check. Each product fits in 64 bits,
    // since even (2^32 - 1)^2 is below 2^64.
    const quint64 units = quint64(data.size() - HEADER_SIZE) / quint64(unit_bytes);
    if (across * down > units) {
        result.outcome = DdsReading::PixelsCutShort;
        return result;
    }
    // The width limit keeps 4 * width within int for rows. This test comes after the size test, so
    // a cut-short file with huge dimensions reports PixelsCutShort.
    if (width > quint32(INT_MAX / 4) || height > quint32(INT_MAX)) {
        result.outcome = DdsReading::TooLarge;
        return result;
    }
    // Memory is requested only after every header check has passed, so a rejected file allocates
    // nothing.
    uchar *bits = allocate(int(width), int(height));
    if (!bits) {
        result.outcome = DdsReading::TooLarge;
        return result;
    }
    result.width = int(width);
    result.height = int(height);
    const Target image{bits, result.width, result.height};
    const uchar *pixels = header + HEADER_SIZE;
    if (compressed) {
        result.alpha = read_blocks(pixels, kind, image);
    } else {
        // Alpha needs both the flag and a nonzero alpha mask. Otherwise channel 3 gets mask 0 and
        // every pixel gets alpha 255. The masks at offsets 92-104 are red, green, blue and alpha.
        const bool alpha = (format_flags & ALPHA_PIXELS) && le32(header + 104);
        const Channel channels[4] = {Channel(le32(header + 92)), Channel(le32(header + 96)),
                                     Channel(le32(header + 100)),
                                     Channel(alpha ? le32(header + 104) : 0)};
        read_uncompressed(pixels, int(unit_bytes), channels, image);
        result.alpha = alpha;
    }
    // width, height and alpha are set only on this path.
    result.outcome = DdsReading::Decoded;
    return result;
}
