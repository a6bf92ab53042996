#pragma once
// The text string table of the later games: a label line, a quoted text line
// with the games' escapes (\n, \t, \\, \"), an END line. Comments ("//") and
// blank lines may stand between entries and inside them. The file is kept as
// its lines with their own endings: only an entry that changes is written
// anew, and only the line that changed in it.

#include "strings/csf.h" // ReadMode

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace strings {

struct StrEntry {
    // The entry's lines from its label to its END, each with its line ending.
    QList<QByteArray> lines;
    int text_line = -1;   // index into `lines`; -1 when the entry has no text
    QString label;        // the label line without surrounding white space
    QString text;         // the text with its escapes resolved
};

struct StrItem {
    bool is_entry = false;
    QByteArray raw;       // comments and blank lines between entries
    StrEntry entry;
};

struct StrFile {
    QList<StrItem> items;
    // "utf_8" when the whole file is valid UTF-8, else "cp1252", else "latin_1".
    QString encoding = QStringLiteral("utf_8");
    // What a line written anew ends with: the file's first line ending.
    QByteArray eol = "\n";
};

// Throws FormatError for an entry that the file ends inside (naming its label
// and line). Lenient mode adds to `warnings` what it let pass.
StrFile read_str(const QByteArray &bytes, ReadMode mode = ReadMode::Lenient,
                 QStringList *warnings = nullptr);
QByteArray write_str(const StrFile &file);

// The games' escapes: a line break is "\n", a tab "\t", a quote "\"", and a
// backslash before one of these letters (or at the end) is doubled. Other
// backslashes stand for themselves, so unescape(escape(t)) == t.
QString str_escape(const QString &text);
QString str_unescape(const QString &text);

// Entry edits. Each rewrites only the line concerned, in the file's encoding
// (EncodingError for a character it cannot hold).
void set_str_label(StrEntry &entry, const QString &label, const StrFile &file);
void set_str_text(StrEntry &entry, const QString &text, const StrFile &file);
// A new entry: label line, text line, END line.
StrEntry make_str_entry(const QString &label, const QString &text, const StrFile &file);

} // namespace strings
