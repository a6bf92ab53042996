#pragma once
// The binary string table of the Generals games. Little-endian throughout: a
// 24-byte header, then labels, each holding its strings. Texts are UTF-16LE
// with every byte inverted; a "WRTS" string also carries an ASCII extra value
// (a sound file name). Everything read is kept, so an unchanged table writes
// back to the same bytes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace strings {

// Lenient reading accepts what the games accept and reports it as warnings;
// strict reading refuses it.
enum class ReadMode { Lenient, Strict };

// Something odd the reader can pass over: refused when strict; otherwise
// logged and added to `warnings` when given.
void report_oddity(const QString &message, ReadMode mode, QStringList *warnings);

inline constexpr int CSF_HEADER_SIZE = 24;

struct CsfString {
    QString text;          // UTF-16 code units as stored, lone surrogates included
    bool wide = false;     // "WRTS": the string has an extra value
    QByteArray extra;      // the extra value's bytes (ASCII in the games)

    bool operator==(const CsfString &) const = default;
};

struct CsfLabel {
    QByteArray name;       // ASCII in the games; kept as read
    QList<CsfString> strings; // the games show the first; none happens

    bool operator==(const CsfLabel &) const = default;
};

struct CsfFile {
    quint32 version = 3;
    // The header's counts as read; they may disagree with the labels present.
    quint32 label_count = 0;
    quint32 string_count = 0;
    quint32 reserved = 0;  // left 0 by the games
    quint32 language = 0;
    QList<CsfLabel> labels;
    // Bytes after the last label that begin no label (kept, written back).
    QByteArray trailing;

    // Sets the header's counts from the labels present.
    void recount();
    bool operator==(const CsfFile &) const = default;
};

// Throws FormatError for a file that is no CSF or ends inside a record (the
// message names the offset). Lenient mode adds to `warnings` what it let pass.
CsfFile read_csf(const QByteArray &bytes, ReadMode mode = ReadMode::Lenient,
                 QStringList *warnings = nullptr);
QByteArray write_csf(const CsfFile &file);

// True when `bytes` begin like a CSF file.
bool looks_like_csf(const QByteArray &bytes);

} // namespace strings
