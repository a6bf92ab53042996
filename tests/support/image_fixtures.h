#pragma once
// Hand-built TGA and DDS files for the image tests.

#include <QByteArray>
#include <QtEndian>

#include <initializer_list>

namespace image_fixtures {

// An uncompressed TGA of 2x1 pixels, top-left origin: red then half-transparent blue.
inline QByteArray tga(bool with_alpha)
{
    QByteArray out(18, '\0');
    out[2] = 2; // true colour
    qToLittleEndian<quint16>(2, out.data() + 12);
    qToLittleEndian<quint16>(1, out.data() + 14);
    out[16] = char(with_alpha ? 32 : 24);
    out[17] = char(0x20 | (with_alpha ? 8 : 0));
    const char red[] = {0, 0, char(255), char(255)};
    const char blue[] = {char(255), 0, 0, char(128)};
    out.append(red, with_alpha ? 4 : 3);
    out.append(blue, with_alpha ? 4 : 3);
    return out;
}

// An uncompressed 32-bit DDS of 2x2 pixels; `mipmap_flag` sets the mipmap-count flag.
inline QByteArray dds(bool mipmap_flag, quint32 mipmaps, bool fourcc = false)
{
    QByteArray out("DDS ");
    out.append(QByteArray(124, '\0'));
    auto put = [&out](int offset, quint32 value) { qToLittleEndian<quint32>(value, out.data() + offset); };
    put(4, 124);
    put(8, 0x1007 | (mipmap_flag ? 0x20000 : 0));
    put(12, 2);
    put(16, 2);
    put(20, 8);
    put(28, mipmaps);
    put(76, 32);
    put(80, fourcc ? 0x4 : 0x41);
    if (fourcc)
        out.replace(84, 4, "DXT5");
    put(88, 32);
    put(92, 0x00ff0000);
    put(96, 0x0000ff00);
    put(100, 0x000000ff);
    put(104, 0xff000000);
    put(108, 0x1000);
    for (int i = 0; i < 4; ++i)
        out.append(QByteArray::fromHex("00ff0040")); // green, alpha 0x40
    return out;
}

// DDS pixel-format flags.
constexpr quint32 FOURCC = 0x4, RGB = 0x40, ALPHA_PIXELS = 0x1;

// Where red, green, blue and alpha sit in an uncompressed pixel.
struct Masks {
    quint32 r, g, b, a;
};

// A DDS header for one picture of `width` x `height`: a FourCC, or uncompressed
// `bits` a pixel with `masks`.
inline QByteArray dds_header(quint32 width, quint32 height, quint32 format_flags, const char *fourcc = nullptr,
                              quint32 bits = 0, Masks masks = {0, 0, 0, 0})
{
    QByteArray out("DDS ");
    out.append(QByteArray(124, '\0'));
    auto put = [&out](int offset, quint32 value) { qToLittleEndian<quint32>(value, out.data() + offset); };
    put(4, 124);
    put(8, 0x1007);
    put(12, height);
    put(16, width);
    put(76, 32);
    put(80, format_flags);
    if (fourcc)
        out.replace(84, 4, fourcc);
    put(88, bits);
    put(92, masks.r);
    put(96, masks.g);
    put(100, masks.b);
    put(104, masks.a);
    put(108, 0x1000);
    return out;
}

// `values` as little-endian numbers of `bytes` bytes each.
inline QByteArray le(std::initializer_list<quint64> values, int bytes)
{
    QByteArray out;
    for (quint64 v : values)
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

// A colour block: two RGB565 end points and 2-bit indices, pixel 0 lowest.
inline QByteArray colour_block(quint16 c0, quint16 c1, quint32 indices)
{
    return le({c0, c1}, 2) + le({indices}, 4);
}

constexpr quint16 RED = 0xF800, BLUE = 0x001F;
// Every row reads indices 0, 1, 2, 3 from left to right.
constexpr quint32 EACH_INDEX = 0xE4E4E4E4;

} // namespace image_fixtures
