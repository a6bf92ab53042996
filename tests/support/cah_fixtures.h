#pragma once
// Hero files built byte by byte, independent of the writer under test.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>
#include <QtMessageHandler>

#include <utility>

struct Bytes {
    QByteArray b;

    Bytes &u8(int v)
    {
        b.append(char(quint8(v)));
        return *this;
    }
    Bytes &u32(quint32 v)
    {
        char raw[4];
        qToLittleEndian(v, raw);
        b.append(raw, 4);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        b.append(bytes);
        return *this;
    }
    // A length byte and the bytes.
    Bytes &text(const QByteArray &bytes)
    {
        return u8(int(bytes.size())).raw(bytes);
    }
    Bytes &utf16(const QString &text)
    {
        u8(int(text.size()));
        for (QChar c : text) {
            char unit[2];
            qToLittleEndian<quint16>(c.unicode(), unit);
            b.append(unit, 2);
        }
        return *this;
    }
};

// Offsets in the small hero file below.
inline constexpr int SMALL_NAME_END = 22 + 2 * 3;                  // "Ann"
inline constexpr int SMALL_COLORS_END = SMALL_NAME_END + 28;
inline constexpr int SMALL_POWERS_END = SMALL_COLORS_END + 10 * 12; // "PwN": 1 + 3 + 8 each
inline constexpr int SMALL_RUN_END = SMALL_POWERS_END + 45;
// The CRC-32 of the small hero, worked out separately from the bytes that
// small_hero_checked_bytes() lists.
inline constexpr quint32 SMALL_CHECKSUM = 0xD78022E7;

// Everything of the small hero up to and including the flag byte.
inline Bytes small_hero_body(const QByteArray &run = QByteArray(45, '\0'), int flag = 1)
{
    Bytes f;
    f.raw("ALAE2STR").u8(1).u32(0).u32(0x08000000).u32(0x39);
    f.utf16(QStringLiteral("Ann"));
    f.u32(4).u32(2).u32(0).u32(0).u32(0xFF5F5D5D).u32(0xFF555353).u32(0xFF7A7979);
    for (int i = 0; i < 10; ++i)
        f.text(QByteArray("Pw") + QByteArray::number(i)).u32(i).u32(i % 4 + 1);
    f.raw(run);
    f.u32(2).text("Hat").u32(3).text("Boots").u32(1);
    f.text("AB12").u8(flag);
    return f;
}

inline QByteArray small_hero()
{
    return small_hero_body().u32(SMALL_CHECKSUM).b;
}

// What the games feed into the CRC for the small hero.
inline QByteArray small_hero_checked_bytes()
{
    Bytes c;
    c.u32(0x39).raw("Ann");
    c.u32(4).u32(2).u32(0).u32(0).u32(0xFF5F5D5D).u32(0xFF555353).u32(0xFF7A7979);
    for (int i = 0; i < 10; ++i)
        c.raw(QByteArray("Pw") + QByteArray::number(i)).u32(i).u32(i % 4 + 1);
    for (int i = 0; i < 5; ++i)
        c.u32(0).u32(0);
    c.u32(2).raw("Hat").u32(3).raw("Boots").u32(1);
    c.u8(1);
    return c.b;
}

// Collects the messages of the "quenbar.cah" category while it lives.
class LogCapture {
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList warnings() const
    {
        QStringList out;
        for (const auto &[type, text] : m_messages)
            if (type == QtWarningMsg)
                out << text;
        return out;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (s_current && context.category && QByteArray(context.category) == "quenbar.cah")
            s_current->m_messages.append({type, text});
    }
    static inline LogCapture *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    QList<std::pair<QtMsgType, QString>> m_messages;
};
