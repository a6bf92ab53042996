#pragma once
// Hand-built TGA and DDS files for the image tests.

#include <QByteArray>
#include <QtEndian>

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

} // namespace image_fixtures
