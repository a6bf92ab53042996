#pragma once
// Create-a-hero files (".cah"): one custom hero of the game, read from bytes
// into a record and written back.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcCah)

// The checksum the games store in a hero file: the common CRC-32 (zlib's).
// Pass a previous result as `crc` to continue over more bytes.
quint32 cah_crc32(QByteArrayView bytes, quint32 crc = 0);

class CustomHero {
public:
    struct Power {
        QString name;
        qint64 level = 0;
        qint64 button_index = 0;
        bool operator==(const Power &) const = default;
    };
    struct Bling {
        QString name;
        qint64 index = 0;
        bool operator==(const Bling &) const = default;
    };

    // Keeps the bytes and reads them; an undecodable text throws EncodingError.
    explicit CustomHero(const QByteArray &data);

    // Fills every field from the kept bytes. Data that ends early reads as
    // zeros and empty texts; only undecodable text is an error.
    void read();
    // A complete file from the fields, with its checksum. A value that does not
    // fit its field throws ValueError, text that cannot be encoded EncodingError.
    QByteArray write() const;

    // The checksum `write` would store for the record as it is now; fails
    // where `write` fails.
    quint32 checksum() const;
    // The checksum stored after the record in the kept bytes, if they hold one.
    std::optional<quint32> stored_checksum() const;
    // Whether the stored checksum is the one `write` would store.
    bool checksum_ok() const;

    // Unsigned 32-bit fields are held wider so that a value out of range can
    // reach `write` and be refused there instead of silently wrapping.
    QString alae2str;
    QByteArray blank;
    qint64 header1 = 0;
    qint64 header2 = 0;
    qint64 version = 0;
    int name_size = 0;
    QString name;
    qint64 class_index = 0;
    qint64 sub_class_index = 0;
    qint64 reserved1 = 0;
    qint64 reserved2 = 0;
    qint64 color1 = 0;
    qint64 color2 = 0;
    qint64 color3 = 0;
    QList<Power> powers;
    // As read, but never more than the rest of the data could hold.
    qint64 bling_number = 0;
    QList<Bling> blings;
    int something_length = 0;
    QString the_something;
    bool is_system = false;

    // Power slots in a file; `write` stores the entries of `powers` and then
    // empty slots in a zeroed run of this many bytes.
    static constexpr int POWER_COUNT = 10;
    static constexpr int EMPTY_POWER_SLOTS = 5;
    static constexpr int EMPTY_POWER_RUN = 45;

private:
    CustomHero() = default;

    QByteArray m_data;
    // Where reading stopped: the stored checksum starts here.
    qint64 m_end = 0;

    QByteArray _build(quint32 *crc_out) const;
};
