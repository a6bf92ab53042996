#pragma once
// Builds W3D bytes for the tests: little-endian values, names and nested chunks.

#include "model/w3d/io_binary.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <bit>
#include <initializer_list>
#include <utility>

namespace w3dtest {

template <class T>
QByteArray le(T value)
{
    QByteArray out(sizeof(T), '\0');
    qToLittleEndian<T>(value, out.data());
    return out;
}

inline QByteArray u32(quint32 v) { return le(v); }
inline QByteArray i32(qint32 v) { return le(v); }
inline QByteArray u16(quint16 v) { return le(v); }
inline QByteArray i16(qint16 v) { return le(v); }
inline QByteArray u8(quint8 v) { return QByteArray(1, char(v)); }
inline QByteArray f32(float v) { return le(std::bit_cast<quint32>(v)); }
inline QByteArray floats(std::initializer_list<float> values)
{
    QByteArray out;
    for (float v : values)
        out += f32(v);
    return out;
}
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}
// Zero-terminated text.
inline QByteArray cstr(const QByteArray &text) { return text + '\0'; }
// A name padded with zeros to a fixed field.
inline QByteArray fixed(const QByteArray &name, int width = 16)
{
    return name.left(width) + QByteArray(qMax(0, width - int(name.size())), '\0');
}
// A chunk: type, size word (bit 31 when `container`), payload.
inline QByteArray chunk(quint32 type, const QByteArray &payload, bool container = false)
{
    return u32(type) + u32(quint32(payload.size()) | (container ? 0x80000000u : 0u)) + payload;
}
// A chunk whose size word states `size` whatever the payload holds.
inline QByteArray chunk_sized(quint32 type, quint32 size, const QByteArray &payload)
{
    return u32(type) + u32(size) + payload;
}

inline QByteArray operator""_b(const char *s, size_t n) { return QByteArray(s, qsizetype(n)); }

// Collects the messages of the W3D reader while it lives.
class LogCapture {
public:
    struct Entry {
        QtMsgType type;
        QString text;
    };
    LogCapture();
    ~LogCapture();
    const QList<Entry> &entries() const;
    QStringList warnings() const;
    QStringList infos() const;

private:
    QtMessageHandler m_previous;
};

}  // namespace w3dtest
