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

class StringTable {
public:
    // An empty table of the format (a new file: CSF version 3, or UTF-8 text).
    explicit StringTable(TableFormat format = TableFormat::Str);

    // Reads either format; FormatError for a broken file. Duplicate labels are
    // allowed in lenient mode (the games take the first) and warned about.
    static StringTable read(const QByteArray &bytes, TableFormat format,
                            ReadMode mode = ReadMode::Lenient, QStringList *warnings = nullptr);
    // The format a file name calls for: ".csf" is binary; any other name is
    // text unless the bytes begin like a CSF file.
    static TableFormat format_for(const QString &file_name, const QByteArray &bytes = {});

    QByteArray to_bytes() const;
    TableFormat format() const { return m_format; }
    // The text encoding of a text file ("utf_8", "cp1252" or "latin_1").
    QString encoding() const { return m_format == TableFormat::Str ? m_str.encoding : QString(); }
    const CsfFile &csf() const { return m_csf; }

    int size() const;
    QString label(int row) const;
    // The part of the label before its first ":"; empty without one.
    QString category(int row) const;
    QString text(int row) const;
    QString extra(int row) const;
    // False for a binary label without a string, or a text entry without a text line.
    bool has_text(int row) const;
    // A binary string with an extra value ("WRTS").
    bool has_extra(int row) const;

    // The first row whose label equals `label` without regard to case; -1 if none.
    int find(const QString &label) const;

    // Why `label` cannot name a row (other than `except`), or empty when it can:
    // labels are ASCII without spaces or control characters, and unique
    // without regard to case.
    QString label_refusal(const QString &label, int except = -1) const;

    // Edits. A refused label throws LookupError (taken) or InvalidNameError; a
    // text the file's encoding cannot hold throws EncodingError; an extra value
    // on a text file or with non-ASCII characters throws ValueError. Setting
    // the value a row already has changes nothing.
    void set_text(int row, const QString &text);
    void set_extra(int row, const QString &extra);
    void rename(int row, const QString &label);
    // Inserts a row before `at` (at the end when -1) and returns its index.
    int add(const QString &label, const QString &text, int at = -1);
    // A copy of `row` under `label`, right after it; returns its index.
    int duplicate(int row, const QString &label);
    void remove(int row);
    // Leaves the row with no string (binary) or no text line (text).
    void drop_text(int row);
    // A binary table's header values (version, language).
    void set_csf_header(quint32 version, quint32 language);

private:
    void _check_label(const QString &label, int except) const;
    void _index();
    void _count(const QString &label, int delta);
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
    QHash<QString, int> m_label_counts;
};

QString fold_label(const QString &label);

} // namespace strings
