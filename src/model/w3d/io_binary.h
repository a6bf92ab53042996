#pragma once
// The byte stream the W3D reader walks and the readers of its primitive values.
// Every multi-byte value is little-endian; floats are IEEE single precision.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <variant>

namespace model {

inline constexpr int STRING_LENGTH = 16;
inline constexpr int LARGE_STRING_LENGTH = 2 * STRING_LENGTH;

// A read-only view of a whole file held in memory with a read position.
// The bytes are not copied: the caller keeps them alive while the stream lives.
class Stream {
public:
    explicit Stream(QByteArrayView data) : m_data(data.data()), m_size(data.size()) {}

    // Up to n bytes from the position; fewer near the end, none past it.
    QByteArrayView read(qint64 n)
    {
        const qint64 count = std::clamp<qint64>(n, 0, remaining());
        QByteArrayView view(m_data + std::min(m_pos, m_size), count);
        m_pos += count;
        return view;
    }
    qint64 tell() const { return m_pos; }
    // A relative move forward; it may pass the end of the data.
    void skip(qint64 n) { m_pos += n; }
    qint64 length() const { return m_size; }
    qint64 remaining() const { return m_pos < m_size ? m_size - m_pos : 0; }

    // Exactly n bytes, or a FormatError when the data ends first.
    const char *take(qint64 n)
    {
        if (n > remaining())
            throw_end(n);
        const char *p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    // The bytes from the position to the end, for scanning without moving.
    QByteArrayView rest() const { return {m_data + std::min(m_pos, m_size), remaining()}; }

    [[noreturn]] void throw_end(qint64 wanted) const;

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

struct Vector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;  // set only by read_vector4

    Vector() = default;
    Vector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    // Takes the first three values; a fourth is not a w.
    Vector(std::initializer_list<float> values)
    {
        float *fields[] = {&x, &y, &z};
        int i = 0;
        for (float v : values)
            if (i < 3)
                *fields[i++] = v;
    }
};

struct Quaternion {
    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// What a channel holds per key: a quaternion for CHANNEL_Q, a float otherwise.
using ChannelValue = std::variant<float, Quaternion>;
inline constexpr int CHANNEL_Q = 6;

inline qint32 read_long(Stream &s) { return qFromLittleEndian<qint32>(s.take(4)); }
inline quint32 read_ulong(Stream &s) { return qFromLittleEndian<quint32>(s.take(4)); }
inline qint16 read_short(Stream &s) { return qFromLittleEndian<qint16>(s.take(2)); }
inline quint16 read_ushort(Stream &s) { return qFromLittleEndian<quint16>(s.take(2)); }
inline qint8 read_byte(Stream &s) { return qint8(*s.take(1)); }
inline quint8 read_ubyte(Stream &s) { return quint8(*s.take(1)); }
inline float read_float(Stream &s) { return std::bit_cast<float>(read_ulong(s)); }

inline float float_at(const char *p) { return std::bit_cast<float>(qFromLittleEndian<quint32>(p)); }

inline Vector read_vector(Stream &s)
{
    const char *p = s.take(12);
    return Vector(float_at(p), float_at(p + 4), float_at(p + 8));
}
inline Vector read_vector2(Stream &s)
{
    const char *p = s.take(8);
    return Vector(float_at(p), float_at(p + 4), 0.0f);
}
inline Vector read_vector4(Stream &s)
{
    const char *p = s.take(16);
    Vector v(float_at(p), float_at(p + 4), float_at(p + 8));
    v.w = float_at(p + 12);
    return v;
}
// The file stores x, y, z, w; the record keeps w first.
inline Quaternion read_quaternion(Stream &s)
{
    const char *p = s.take(16);
    Quaternion q;
    q.x = float_at(p);
    q.y = float_at(p + 4);
    q.z = float_at(p + 8);
    q.w = float_at(p + 12);
    return q;
}
inline ChannelValue read_channel_value(Stream &s, int channel_type)
{
    if (channel_type == CHANNEL_Q)
        return read_quaternion(s);
    return read_float(s);
}

// Text up to the next zero byte, wherever that lies; strict UTF-8.
QString read_string(Stream &s);
// A name in a 16-byte field; the position always moves by the whole field.
QString read_fixed_string(Stream &s);
// The same in a 32-byte field.
QString read_long_fixed_string(Stream &s);
// The printable leading run of a fixed name field.
QString fixed_name(QByteArrayView field);

}  // namespace model
