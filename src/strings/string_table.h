#pragma once
// A string table as rows of label, text and extra value, over either file
// format. Edits change only what they touch, so saving an unchanged table
// gives back the bytes it was read from, and one edited text leaves every
// other byte of the file as it was.

#include "strings/csf.h"
#include "strings/str_file.h"

#include <QHash>
#include <QString>

namespace strings {

enum class TableFormat { Csf, Str };

// A label folded to lower case, held as a 128-bit digest: counting a large
// table's labels keeps no copy of them, and two labels sharing a digest is
// out of reach.
struct LabelKey {
    quint64 high = 0, low = 0;
    static LabelKey of(const QString &label);
    friend bool operator==(const LabelKey &, const LabelKey &) = default;
};
size_t qHash(const LabelKey &key, size_t seed = 0) noexcept;

class StringTable {
public:
    // An empty table of the format (a new file: CSF version 3, or UTF-8 text).
    explicit StringTable(TableFormat format = TableFormat::Str);

    // Reads either format; FormatError for a broken file. Duplicate labels are
    // allowed in lenient mode (the games take the first) and warned about.
    // `encoding` names a text file's code page (see read_str); empty: the one
    // its bytes suggest.
    static StringTable read(const QByteArray &bytes, TableFormat format,
                            ReadMode mode = ReadMode::Lenient, QStringList *warnings = nullptr,
                            const QString &encoding = {});
    // The format a file name calls for: ".csf" is binary; any other name is
    // text unless the bytes begin like a CSF file.
    static TableFormat format_for(const QString &file_name, const QByteArray &bytes = {});

    QByteArray to_bytes() const;
    TableFormat format() const { return m_format; }
    // The text encoding of a text file ("utf_8", "cp1252" or "latin_1", or the
    // one it was read in).
    QString encoding() const { return m_format == TableFormat::Str ? m_str.encoding : QString(); }
    const CsfFile &csf() const { return m_csf; }

    int size() const;
    QString label(int row) const;
    // The part of the label before its first ":"; empty without one.
    QString category(int row) const;
    // How many strings the label holds: usually one; none happens, and a
    // binary label may hold several, a text entry one for each language.
    int string_count(int row) const;
    QString text(int row, int string = 0) const;
    // The sound file that goes with a string; binary extra values are bytes,
    // shown one character each.
    QString extra(int row, int string = 0) const;
    // The language a text line names ("US"); empty when it names none.
    QString string_key(int row, int string) const;
    // False for a binary label without a string, or a text entry without a text line.
    bool has_text(int row) const;
    // A binary string with an extra value ("WRTS", perhaps empty), or a text
    // with a sound-name line.
    bool has_extra(int row, int string = 0) const;

    // The first row whose label equals `label` without regard to case; -1 if none.
    int find(const QString &label) const;
    // For a label the table holds more than once: the row the games take
    // (the first); -1 for a label held once.
    int taken_row(int row) const;

    // Why `label` cannot name a row (other than `except`), or empty when it can:
    // labels are ASCII without spaces or control characters, and unique
    // without regard to case.
    QString label_refusal(const QString &label, int except = -1) const;

    // Edits. A refused label throws LookupError (taken) or InvalidNameError; a
    // text the file's encoding cannot hold throws EncodingError; an extra value
    // that cannot be stored throws ValueError. Setting the value a row already
    // has changes nothing. `string` may be string_count(row) to add one.
    void set_text(int row, const QString &text, int string = 0);
    void set_extra(int row, const QString &extra, int string = 0);
    void rename(int row, const QString &label);
    // Inserts a row before `at` (at the end when -1) and returns its index.
    // `repeat` lets the label be one the table holds already, as the games'
    // files sometimes do.
    int add(const QString &label, const QString &text, int at = -1, bool repeat = false);
    // A copy of `row` under `label`, right after it; returns its index.
    int duplicate(int row, const QString &label);
    void remove(int row);
    // Removes many rows in one pass, as removing each would (any order,
    // repeats ignored).
    void remove_rows(QList<int> rows);
    // Leaves the row with no string (binary) or no text line (text).
    void drop_text(int row);
    // Removes one string of the row (a text line with its sound name).
    void drop_string(int row, int string);
    // A binary label's strings, replaced whole.
    void set_csf_strings(int row, const QList<CsfString> &strings);
    // A binary table's header values (version, language).
    void set_csf_header(quint32 version, quint32 language);

    // A table over a file read or built whole (the import of many rows).
    static StringTable from_csf(CsfFile file);
    // Warns once naming the labels the table holds more than once.
    void report_repeats(ReadMode mode, QStringList *warnings) const;
    const StrFile &str() const { return m_str; }

private:
    void _check_label(const QString &label, int except) const;
    void _index();
    void _count(const QString &label, int delta);
    void _recount();
    StrEntry &_entry(int row) { return m_str.items[m_rows[row]].entry; }
    const StrEntry &_entry(int row) const { return m_str.items[m_rows[row]].entry; }
    // Inserts an entry and the blank line before it at item `item`.
    void _insert_str(qsizetype item, StrEntry entry);

    TableFormat m_format;
    CsfFile m_csf;
    StrFile m_str;
    // Text files: the item index of each row's entry.
    QList<qsizetype> m_rows;
    // How many rows carry each label, folded to lower case.
    QHash<LabelKey, int> m_label_counts;
    // Binary tables: how many strings the labels hold.
    qint64 m_csf_strings = 0;
    // The first row of each repeated label, built when asked for.
    mutable QHash<LabelKey, int> m_first_rows;
    mutable bool m_first_rows_valid = false;
};

QString fold_label(const QString &label);

} // namespace strings
