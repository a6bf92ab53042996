#include "strings/string_table.h"

#include "utils/errors.h"

#include <QFileInfo>
#include <QSet>

namespace strings {

QString fold_label(const QString &label)
{
    // The games compare labels ignoring the case of ASCII letters only.
    QString folded = label;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return folded;
}

StringTable::StringTable(TableFormat format) : m_format(format)
{
    if (format == TableFormat::Csf)
        m_csf.recount();
}

StringTable StringTable::read(const QByteArray &bytes, TableFormat format, ReadMode mode,
                              QStringList *warnings)
{
    StringTable table(format);
    if (format == TableFormat::Csf)
        table.m_csf = read_csf(bytes, mode, warnings);
    else
        table.m_str = read_str(bytes, mode, warnings);
    table._index();

    // Report each label taken more than once, once.
    QStringList repeated;
    QSet<QString> seen;
    for (int row = 0; row < table.size(); ++row) {
        const QString label = table.label(row);
        const QString key = fold_label(label);
        if (table.m_label_counts.value(key) > 1 && !seen.contains(key)) {
            seen.insert(key);
            repeated.append(label);
        }
    }
    if (!repeated.isEmpty()) {
        const QString message =
            QStringLiteral("%1 labels appear more than once (the games use the first): %2")
                .arg(repeated.size())
                .arg(repeated.mid(0, 10).join(QStringLiteral(", "))
                     + (repeated.size() > 10 ? QStringLiteral(", ...") : QString()));
        report_oddity(message, mode, warnings);
    }
    return table;
}

TableFormat StringTable::format_for(const QString &file_name, const QByteArray &bytes)
{
    if (QFileInfo(file_name).suffix().compare(QLatin1String("csf"), Qt::CaseInsensitive) == 0)
        return TableFormat::Csf;
    return looks_like_csf(bytes) ? TableFormat::Csf : TableFormat::Str;
}

QByteArray StringTable::to_bytes() const
{
    return m_format == TableFormat::Csf ? write_csf(m_csf) : write_str(m_str);
}

void StringTable::_index()
{
    m_rows.clear();
    m_label_counts.clear();
    if (m_format == TableFormat::Csf) {
        for (const CsfLabel &label : m_csf.labels)
            ++m_label_counts[fold_label(QString::fromLatin1(label.name))];
        return;
    }
    for (qsizetype i = 0; i < m_str.items.size(); ++i) {
        if (m_str.items[i].is_entry) {
            m_rows.append(i);
            ++m_label_counts[fold_label(m_str.items[i].entry.label)];
        }
    }
}

void StringTable::_count(const QString &label, int delta)
{
    const QString key = fold_label(label);
    const int now = m_label_counts.value(key) + delta;
    if (now > 0)
        m_label_counts[key] = now;
    else
        m_label_counts.remove(key);
}

int StringTable::size() const
{
    return m_format == TableFormat::Csf ? int(m_csf.labels.size()) : int(m_rows.size());
}

QString StringTable::label(int row) const
{
    return m_format == TableFormat::Csf ? QString::fromLatin1(m_csf.labels[row].name)
                                        : _entry(row).label;
}

QString StringTable::category(int row) const
{
    const QString name = label(row);
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : name.left(colon);
}

QString StringTable::text(int row) const
{
    if (m_format == TableFormat::Str)
        return _entry(row).text;
    const CsfLabel &label = m_csf.labels[row];
    return label.strings.isEmpty() ? QString() : label.strings.first().text;
}

QString StringTable::extra(int row) const
{
    if (m_format == TableFormat::Str)
        return {};
    const CsfLabel &label = m_csf.labels[row];
    return label.strings.isEmpty() ? QString() : QString::fromLatin1(label.strings.first().extra);
}

bool StringTable::has_text(int row) const
{
    return m_format == TableFormat::Csf ? !m_csf.labels[row].strings.isEmpty()
                                        : _entry(row).text_line >= 0;
}

bool StringTable::has_extra(int row) const
{
    return m_format == TableFormat::Csf && !m_csf.labels[row].strings.isEmpty()
           && m_csf.labels[row].strings.first().wide;
}

int StringTable::find(const QString &name) const
{
    if (!m_label_counts.contains(fold_label(name)))
        return -1;
    const QString folded = fold_label(name);
    for (int row = 0; row < size(); ++row) {
        if (fold_label(label(row)) == folded)
            return row;
    }
    return -1;
}

QString StringTable::label_refusal(const QString &name, int except) const
{
    if (name.isEmpty())
        return QStringLiteral("A label needs a name.");
    for (QChar c : name) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return QStringLiteral("The label \"%1\" is refused: labels hold only ASCII letters, "
                                  "digits and punctuation, without spaces.")
                .arg(name);
    }
    if (m_format == TableFormat::Str && name.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The label \"%1\" is refused: in a .str file that line ends an entry.")
            .arg(name);
    const QString folded = fold_label(name);
    const int taken = m_label_counts.value(folded);
    const bool self = except >= 0 && fold_label(label(except)) == folded;
    if (taken > (self ? 1 : 0)) {
        int other = 0;
        while (other < size() && (other == except || fold_label(label(other)) != folded))
            ++other;
        return QStringLiteral("The label \"%1\" is refused: \"%2\" is already in the table "
                              "(labels are compared without regard to case).")
            .arg(name, label(other));
    }
    return {};
}

void StringTable::_check_label(const QString &name, int except) const
{
    const QString refusal = label_refusal(name, except);
    if (refusal.isEmpty())
        return;
    if (refusal.contains(QLatin1String("already in the table")))
        throw LookupError(refusal);
    throw InvalidNameError(refusal);
}

void StringTable::set_text(int row, const QString &value)
{
    if (text(row) == value && (has_text(row) || value.isEmpty()))
        return;
    if (m_format == TableFormat::Str) {
        set_str_text(_entry(row), value, m_str);
        return;
    }
    CsfLabel &label = m_csf.labels[row];
    if (label.strings.isEmpty()) {
        label.strings.append(CsfString{});
        m_csf.recount();
    }
    label.strings.first().text = value;
}

void StringTable::set_extra(int row, const QString &value)
{
    if (extra(row) == value)
        return;
    if (m_format == TableFormat::Str)
        throw ValueError(QStringLiteral("A .str file holds no extra values."));
    for (QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
            throw ValueError(QStringLiteral("The extra value \"%1\" is refused: it holds only "
                                            "printable ASCII characters.")
                                 .arg(value));
    }
    CsfLabel &label = m_csf.labels[row];
    if (label.strings.isEmpty()) {
        label.strings.append(CsfString{});
        m_csf.recount();
    }
    CsfString &string = label.strings.first();
    string.extra = value.toLatin1();
    string.wide = !value.isEmpty();
}

void StringTable::rename(int row, const QString &name)
{
    if (label(row) == name)
        return;
    _check_label(name, row);
    _count(label(row), -1);
    if (m_format == TableFormat::Csf)
        m_csf.labels[row].name = name.toLatin1();
    else
        set_str_label(_entry(row), name, m_str);
    _count(name, +1);
}

void StringTable::_insert_str(qsizetype item, StrEntry entry)
{
    // The line before must end, and a blank line parts the entries as the
    // games' own files do.
    if (item > 0) {
        StrItem &before = m_str.items[item - 1];
        QByteArray &last = before.is_entry ? before.entry.lines.last() : before.raw;
        if (!last.endsWith('\n'))
            last += m_str.eol;
    }
    const QList<StrItem> added{StrItem{false, m_str.eol, {}}, StrItem{true, {}, std::move(entry)}};
    m_str.items.insert(item, added[0]);
    m_str.items.insert(item + 1, added[1]);
    _index();
}

int StringTable::add(const QString &name, const QString &value, int at)
{
    _check_label(name, -1);
    if (at < 0 || at > size())
        at = size();
    if (m_format == TableFormat::Csf) {
        CsfLabel label;
        label.name = name.toLatin1();
        label.strings.append(CsfString{value, false, {}});
        m_csf.labels.insert(at, label);
        m_csf.recount();
        _count(name, +1);
        return at;
    }
    StrEntry entry = make_str_entry(name, value, m_str);
    // Before the blank line that leads the row at `at`, or at the end.
    qsizetype item = at < size() ? m_rows[at] : m_str.items.size();
    if (at < size() && item > 0 && !m_str.items[item - 1].is_entry)
        --item;
    if (m_str.items.isEmpty()) {
        m_str.items.append(StrItem{true, {}, std::move(entry)});
        _index();
    } else {
        _insert_str(item, std::move(entry));
    }
    return at;
}

int StringTable::duplicate(int row, const QString &name)
{
    _check_label(name, -1);
    if (m_format == TableFormat::Csf) {
        CsfLabel copy = m_csf.labels[row];
        copy.name = name.toLatin1();
        m_csf.labels.insert(row + 1, copy);
        m_csf.recount();
        _count(name, +1);
        return row + 1;
    }
    StrEntry copy = _entry(row);
    set_str_label(copy, name, m_str);
    _insert_str(m_rows[row] + 1, std::move(copy));
    return row + 1;
}

void StringTable::remove(int row)
{
    if (m_format == TableFormat::Csf) {
        _count(label(row), -1);
        m_csf.labels.removeAt(row);
        m_csf.recount();
        return;
    }
    qsizetype item = m_rows[row];
    m_str.items.removeAt(item);
    // The blank line that parted it from the entry before goes with it.
    if (item > 0 && !m_str.items[item - 1].is_entry) {
        QByteArray &raw = m_str.items[item - 1].raw;
        const QByteArray blank = raw.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
        const qsizetype start = raw.size() - blank.size();
        if (raw.endsWith(blank) && (start == 0 || raw[start - 1] == '\n'))
            raw.chop(blank.size());
        if (raw.isEmpty())
            m_str.items.removeAt(item - 1);
    }
    _index();
}

void StringTable::drop_text(int row)
{
    if (!has_text(row))
        return;
    if (m_format == TableFormat::Csf) {
        m_csf.labels[row].strings.clear();
        m_csf.recount();
        return;
    }
    StrEntry &entry = _entry(row);
    entry.lines.removeAt(entry.text_line);
    entry.text_line = -1;
    entry.text.clear();
}

void StringTable::set_csf_header(quint32 version, quint32 language)
{
    m_csf.version = version;
    m_csf.language = language;
}

} // namespace strings
