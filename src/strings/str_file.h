#pragma once
// The text string table of the later games: a label line, a quoted text line
// with the games' escapes (\n, \t, \\, \"), an END line. Comments ("//") and
// blank lines may stand between entries and inside them. A text line may name
// its language ("US: \"...\"", one line per language), and a bare line after a
// text names its sound file ("Ng"). The file is kept as ranges of its own
// bytes: only an entry that changes is written anew, and only the line that
// changed in it.

#include "strings/csf.h" // ReadMode

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

namespace strings {

// One quoted text of an entry: byte ranges inside the entry's bytes, 32-bit
// to keep the many entries of a large file small (an entry is refused past
// 2 GB).
struct StrString {
    qint32 line = 0;        // where its line begins
    qint32 key_begin = 0;   // the language before the quote ("US"), maybe empty
    qint32 key_end = 0;
    qint32 text_begin = 0;  // between the quotes, escapes as written
    qint32 text_end = 0;
    qint32 extra_begin = -1; // the sound-name line after it; -1 without one
    qint32 extra_end = -1;
};

struct StrEntry {
    // The entry's bytes from its label line through its END line's ending.
    QByteArray bytes;
    qint32 label_begin = 0; // the label without surrounding white space
    qint32 label_end = 0;
    // Most entries hold one text: it is kept inline, not in a list of its own.
    QVarLengthArray<StrString, 1> strings;

    // The label decoded on demand: a large file keeps no second copy of it.
    QString label(const QString &encoding) const;

    QByteArray key(int i) const;
    QByteArray raw_text(int i) const;
    QByteArray raw_extra(int i) const;
};

// An entry with the comments and blank lines before it, or (not an entry)
// only such lines, as at the end of the file.
struct StrItem {
    bool is_entry = false;
    QByteArray raw;
    StrEntry entry;
};

struct StrFile {
    // The bytes read: unchanged items point into them instead of copying.
    QByteArray source;
    QList<StrItem> items;
    // "utf_8" when the whole file is valid UTF-8, else "cp1252", else "latin_1";
    // or the code page the reader was given.
    QString encoding = QStringLiteral("utf_8");
    // What a line written anew ends with: the file's first line ending.
    QByteArray eol = "\n";
};

// Throws FormatError for an entry that the file ends inside (naming its label
// and line). Lenient mode adds to `warnings` what it let pass. `encoding`, when
// given, is the file's code page in place of the one its bytes suggest: UTF-8
// or a single-byte code page that keeps ASCII as it is (ValueError otherwise;
// EncodingError for bytes it does not decode).
StrFile read_str(const QByteArray &bytes, ReadMode mode = ReadMode::Lenient,
                 QStringList *warnings = nullptr, const QString &encoding = {});
// Whether a text table can be read and written in `encoding`.
bool str_encoding_usable(const QString &encoding);
QByteArray write_str(const StrFile &file);

// Reads one entry's bytes (label line through END line).
StrEntry parse_str_entry(const QByteArray &bytes);

// The file's text decoding.
QString str_decode(const QByteArray &bytes, const QString &encoding);

// The games' escapes: a line break is "\n", a tab "\t", a quote "\"", and a
// backslash before one of these letters (or at the end) is doubled. Other
// backslashes stand for themselves, so unescape(escape(t)) == t.
QString str_escape(const QString &text);
QString str_unescape(const QString &text);

// Entry edits. Each rewrites only the line concerned, in the file's encoding
// (EncodingError for a character it cannot hold).
void set_str_label(StrEntry &entry, const QString &label, const StrFile &file);
void set_str_text(StrEntry &entry, const QString &text, const StrFile &file, int string = 0);
// Sets, replaces or (empty) removes the sound-name line after a text.
void set_str_extra(StrEntry &entry, const QString &extra, const StrFile &file, int string = 0);
// Removes a text's line (and its sound-name line).
void drop_str_text(StrEntry &entry, const StrFile &file, int string);
// A new entry: label line, text line, END line.
StrEntry make_str_entry(const QString &label, const QString &text, const StrFile &file);

} // namespace strings
