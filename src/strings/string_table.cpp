/*
 * Presents a binary .csf table and a text .str table through one row-based interface, holding
 * whichever the format names in m_csf or m_str. For text tables m_rows maps each row to the index
 * of its entry item, in ascending order. m_label_counts counts rows per case-folded label key and
 * is kept current on every edit, either step by step through _count or by a full rebuild in
 * _index; find, taken_row, label_refusal and report_repeats read it to spot repeated labels. For
 * binary tables m_csf_strings holds the total string count, and _recount writes both totals into
 * m_csf after each change that alters them.
 */
#include "strings/string_table.h"

#include "utils/errors.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace strings {

// Only A to Z are lowered, by adding 32 to the code unit; other letters, such as accented ones,
// stay as they are. Example: "Gui:OK" becomes "gui:ok".
QString fold_label(const QString &label)
{
    // The games compare labels ignoring the case of ASCII letters only.
    // A label without capitals shares its text instead of copying it.
    const qsizetype first = std::find_if(label.cbegin(), label.cend(), [](QChar c) {
                                return c >= u'A' && c <= u'Z';
                            }) - label.cbegin();
    if (first == label.size())
        return label;
    QString folded = label;
    for (qsizetype i = first; i < folded.size(); ++i) {
        if (folded[i] >= u'A' && folded[i] <= u'Z')
            folded[i] = QChar(folded[i].unicode() + 32);
    }
    return folded;
}

// Labels that differ only in ASCII case give the same key, since the hash is taken over the folded
// UTF-16 code units; the 16-byte MD5 digest is split into two 64-bit halves.
LabelKey LabelKey::of(const QString &label)
{
    const QString folded = fold_label(label);
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char *>(folded.utf16()), folded.size() * 2),
        QCryptographicHash::Md5);
    LabelKey key;
    std::memcpy(&key.high, digest.constData(), 8);
    std::memcpy(&key.low, digest.constData() + 8, 8);
    return key;
}

size_t qHash(const LabelKey &key, size_t seed) noexcept
{
    // Only the low half feeds the hash; both halves are kept in the key.
    return ::qHash(key.low, seed);
}

StringTable::StringTable(TableFormat format) : m_format(format)
{
    if (format == TableFormat::Csf)
        m_csf.recount();
}


StringTable StringTable::read(const QByteArray &bytes, TableFormat format, ReadMode mode,
                              QStringList *warnings, const QString &encoding)
{
    StringTable table(format);
    if (format == TableFormat::Csf)
        table.m_csf = read_csf(bytes, mode, warnings);
    else
        table.m_str = read_str(bytes, mode, warnings, encoding);
    // _index must run before report_repeats, which reads the label counts it builds.
    table._index();
    table.report_repeats(mode, warnings);
    return table;
}

void StringTable::report_repeats(ReadMode mode, QStringList *warnings) const
{
    const StringTable &table = *this;

    // Report each label taken more than once, once.
    QStringList repeated;
    // seen holds folded labels, so "Foo" and "FOO" give one report, under the spelling of the
    // first row that has it.
    QSet<QString> seen;
    for (int row = 0; row < table.size(); ++row) {
        const QString label = table.label(row);
        const QString key = fold_label(label);
        // key is already folded; folding it again inside LabelKey::of leaves it unchanged, so it
        // finds the counts built from the unfolded labels.
        if (table.m_label_counts.value(LabelKey::of(key)) > 1 && !seen.contains(key)) {
            seen.insert(key);
            repeated.append(label);
        }
    }
    if (!repeated.isEmpty()) {
        // At most ten labels are named, followed by ", ..." when there are more; the number at the
        // start counts them all.
        const QString message =
            QStringLiteral("%1 labels appear more than once (the games take the first of each; the rest are kept as they are): %2")
                .arg(repeated.size())
                .arg(repeated.mid(0, 10).join(QStringLiteral(", "))
                     + (repeated.size() > 10 ? QStringLiteral(", ...") : QString()));
        report_oddity(message, mode, warnings);
    }
}

TableFormat StringTable::format_for(const QString &file_name, const QByteArray &bytes)
{
    // A .csf suffix in any case wins; otherwise looks_like_csf decides from the content.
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
    // A full rebuild costs a pass over the whole table; single inserts and renames adjust the
    // counts with _count instead.
    m_rows.clear();
    m_label_counts.clear();
    m_first_rows_valid = false;
    if (m_format == TableFormat::Csf) {
        m_csf_strings = 0;
        for (const CsfLabel &label : m_csf.labels) {
            // Binary label names are read as Latin-1, as label() reads them.
            ++m_label_counts[LabelKey::of(QString::fromLatin1(label.name))];
            m_csf_strings += label.strings.size();
        }
        return;
    }
    for (qsizetype i = 0; i < m_str.items.size(); ++i) {
        if (m_str.items[i].is_entry) {
            // Items are walked in order, so m_rows stays ascending, which the binary search in
            // _insert_str relies on.
            m_rows.append(i);
            ++m_label_counts[LabelKey::of(m_str.items[i].entry.label(m_str.encoding))];
        }
    }
}

void StringTable::_count(const QString &label, int delta)
{
    m_first_rows_valid = false;
    const LabelKey key = LabelKey::of(label);
    // A count that reaches zero removes its key, so contains() in find means that at least one row
    // has the label.
    const int now = m_label_counts.value(key) + delta;
    if (now > 0)
        m_label_counts[key] = now;
    else
        m_label_counts.remove(key);
}

void StringTable::_recount()
{
    // An edited binary table states its own counts.
    m_csf.label_count = quint32(m_csf.labels.size());
    m_csf.string_count = quint32(m_csf_strings);
}

StringTable StringTable::from_csf(CsfFile file)
{
    StringTable table(TableFormat::Csf);
    table.m_csf = std::move(file);
    table._index();
    return table;
}

int StringTable::size() const
{
    return m_format == TableFormat::Csf ? int(m_csf.labels.size()) : int(m_rows.size());
}

QString StringTable::label(int row) const
{
    return m_format == TableFormat::Csf ? QString::fromLatin1(m_csf.labels[row].name)
                                        : _entry(row).label(m_str.encoding);
}

QString StringTable::category(int row) const
{
    const QString name = label(row);
    // Example: "GUI:OK" gives "GUI"; a label without a colon has no category.
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : name.left(colon);
}

int StringTable::string_count(int row) const
{
    return int(m_format == TableFormat::Csf ? m_csf.labels[row].strings.size()
                                            : _entry(row).strings.size());
}

QString StringTable::text(int row, int string) const
{
    if (string >= string_count(row))
        return {};
    if (m_format == TableFormat::Str)
        return str_unescape(str_decode(_entry(row).raw_text(string), m_str.encoding));
    return m_csf.labels[row].strings[string].text;
}

QString StringTable::extra(int row, int string) const
{
    if (string >= string_count(row))
        return {};
    if (m_format == TableFormat::Str)
        return str_decode(_entry(row).raw_extra(string), m_str.encoding);
    return QString::fromLatin1(m_csf.labels[row].strings[string].extra);
}

QString StringTable::string_key(int row, int string) const
{
    // Binary tables have no language keys, so they always give an empty string here.
    if (m_format == TableFormat::Csf || string >= string_count(row))
        return {};
    return str_decode(_entry(row).key(string), m_str.encoding);
}

bool StringTable::has_text(int row) const
{
    return string_count(row) > 0;
}

bool StringTable::has_extra(int row, int string) const
{
    if (string >= string_count(row))
        return false;
    // A binary string has an extra when its wide flag is set, which set_extra keeps equal to
    // having a non-empty value; a text entry has one when its sound-name range exists.
    return m_format == TableFormat::Csf ? m_csf.labels[row].strings[string].wide
                                        : _entry(row).strings[string].extra_begin >= 0;
}

int StringTable::find(const QString &name) const
{
    // The hash check gives a quick no; a hit is confirmed by comparing folded labels row by row,
    // which returns the first row holding the label.
    if (!m_label_counts.contains(LabelKey::of(name)))
        return -1;
    const QString folded = fold_label(name);
    for (int row = 0; row < size(); ++row) {
        if (fold_label(label(row)) == folded)
            return row;
    }
    return -1;
}

int StringTable::taken_row(int row) const
{
    const LabelKey key = LabelKey::of(label(row));
    // A label held by one row gives -1. Otherwise the first row with that label is returned, the
    // one the games take: for rows 2 and 7 both labelled foo, each gives 2.
    if (m_label_counts.value(key) < 2)
        return -1;
    // The cache is built on demand and dropped by _count and _index. Walking from the last row up,
    // each insert overwrites the one before, so the lowest row of each label remains.
    if (!m_first_rows_valid) {
        m_first_rows.clear();
        for (int r = size() - 1; r >= 0; --r) {
            const LabelKey k = LabelKey::of(label(r));
            if (m_label_counts.value(k) > 1)
                m_first_rows.insert(k, r);
        }
        m_first_rows_valid = true;
    }
    return m_first_rows.value(key, -1);
}

QString StringTable::label_refusal(const QString &name, int except) const
{
    if (name.isEmpty())
        return QStringLiteral("A label needs a name.");
    for (QChar c : name) {
        // Control characters, space, DEL and every non-ASCII character are refused.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return QStringLiteral("The label \"%1\" is refused: labels hold only ASCII letters, "
                                  "digits and punctuation, without spaces.")
                .arg(name);
    }
    if (m_format == TableFormat::Str && name.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("The label \"%1\" is refused: in a .str file that line ends an entry.")
            .arg(name);
    const QString folded = fold_label(name);
    const int taken = m_label_counts.value(LabelKey::of(folded));
    // In a rename the row's own label counts once against the limit, so changing only its case
    // passes: renaming row 3 from foo to FOO finds taken 1 and self true, and 1 is not above 1.
    const bool self = except >= 0 && fold_label(label(except)) == folded;
    if (taken > (self ? 1 : 0)) {
        int other = 0;
        // The message names the first other row holding the label, skipping the row being renamed.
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
    // The exception type is chosen by the message's wording, so rewording the duplicate message in
    // label_refusal would change which exception is thrown.
    if (refusal.contains(QLatin1String("already in the table")))
        throw LookupError(refusal);
    throw InvalidNameError(refusal);
}

void StringTable::set_text(int row, const QString &value, int string)
{
    if (string < string_count(row) && text(row, string) == value)
        return;
    // string may equal the count, which adds a string at the end; anything beyond is refused.
    if (string > string_count(row))
        throw ValueError(QStringLiteral("The label \"%1\" holds %2 strings").arg(label(row)).arg(string_count(row)));
    if (m_format == TableFormat::Str) {
        set_str_text(_entry(row), value, m_str, string);
        return;
    }
    CsfLabel &label = m_csf.labels[row];
    // An added binary string raises the total, and the counts written into m_csf follow at once.
    if (string == label.strings.size()) {
        label.strings.append(CsfString{});
        ++m_csf_strings;
        _recount();
    }
    label.strings[string].text = value;
}

void StringTable::set_extra(int row, const QString &value, int string)
{
    // Nothing happens when the extra is unchanged on an existing string, or when an empty extra is
    // asked for on a string that does not exist, so no empty string is created for it.
    if (extra(row, string) == value && (string < string_count(row) || value.isEmpty()))
        return;
    if (string > string_count(row))
        throw ValueError(QStringLiteral("The label \"%1\" holds %2 strings").arg(label(row)).arg(string_count(row)));
    if (m_format == TableFormat::Str) {
        set_str_extra(_entry(row), value, m_str, string);
        return;
    }
    // Binary extras are stored one byte a character, so anything past U+00FF is refused before any
    // change is made.
    for (QChar c : value) {
        if (c.unicode() > 0xFF)
            throw ValueError(QStringLiteral("The extra value \"%1\" is refused: it holds one byte "
                                            "a character (Latin-1).")
                                 .arg(value));
    }
    CsfLabel &label = m_csf.labels[row];
    if (string == label.strings.size()) {
        label.strings.append(CsfString{});
        ++m_csf_strings;
        _recount();
    }
    CsfString &s = label.strings[string];
    s.extra = value.toLatin1();
    s.wide = !value.isEmpty();
}

void StringTable::rename(int row, const QString &name)
{
    if (label(row) == name)
        return;
    // The check comes before any change, so a refused name leaves the table as it was; except is
    // row, so the row's own label does not block it.
    _check_label(name, row);
    // The old label's count drops before the new one's rises; both calls also drop the first-row
    // cache.
    _count(label(row), -1);
    if (m_format == TableFormat::Csf)
        m_csf.labels[row].name = name.toLatin1();
    else
        set_str_label(_entry(row), name, m_str);
    _count(name, +1);
}

void StringTable::_insert_str(qsizetype item, StrEntry entry)
{
    const QString name = entry.label(m_str.encoding);
    if (m_str.items.isEmpty()) {
        // An entry added to an empty table gets no lead, so the file does not start with a blank
        // line.
        m_str.items.append(StrItem{true, {}, std::move(entry)});
    } else {
        // The line before must end, and a blank line parts the entries as the
        // games' own files do.
        if (item > 0) {
            StrItem &before = m_str.items[item - 1];
            QByteArray &last = before.is_entry ? before.entry.bytes : before.raw;
            if (!last.endsWith('\n')) {
                last += m_str.eol;
                // The added line ending belongs to the entry's bytes, so the entry is parsed again
                // to take it into its ranges.
                if (before.is_entry)
                    before.entry = parse_str_entry(last);
            }
        }
        m_str.items.insert(item, StrItem{true, m_str.eol, std::move(entry)});
    }
    // The rows after it move by one item; no new reading of the table, so
    // many rows added one by one cost each little.
    qsizetype at = std::lower_bound(m_rows.begin(), m_rows.end(), item) - m_rows.begin();
    for (qsizetype i = at; i < m_rows.size(); ++i)
        ++m_rows[i];
    m_rows.insert(at, item);
    _count(name, +1);
}

int StringTable::add(const QString &name, const QString &value, int at, bool repeat)
{
    // With repeat set, only the duplicate refusal is waived; an empty, non-ASCII or END name is
    // still refused. Without it, every refusal throws.
    if (!repeat || label_refusal(name).contains(QLatin1String("already in the table")) == false)
        _check_label(name, -1);
    // A position below zero or past the end appends the row.
    if (at < 0 || at > size())
        at = size();
    if (m_format == TableFormat::Csf) {
        CsfLabel label;
        label.name = name.toLatin1();
        label.strings.append(CsfString{value, false, {}});
        m_csf.labels.insert(at, label);
        ++m_csf_strings;
        _recount();
        _count(name, +1);
        return at;
    }
    StrEntry entry = make_str_entry(name, value, m_str);
    // Before the blank line that leads the row at `at`, or at the end.
    qsizetype item = at < size() ? m_rows[at] : m_str.items.size();
    if (at < size() && item > 0 && !m_str.items[item - 1].is_entry)
        --item;
    _insert_str(item, std::move(entry));
    return at;
}

int StringTable::duplicate(int row, const QString &name)
{
    _check_label(name, -1);
    if (m_format == TableFormat::Csf) {
        CsfLabel copy = m_csf.labels[row];
        copy.name = name.toLatin1();
        m_csf_strings += copy.strings.size();
        m_csf.labels.insert(row + 1, copy);
        _recount();
        _count(name, +1);
        return row + 1;
    }
    // The copy keeps all texts, keys and sound names; only its label line is rewritten before it
    // goes in right after the source row's item.
    StrEntry copy = _entry(row);
    set_str_label(copy, name, m_str);
    _insert_str(m_rows[row] + 1, std::move(copy));
    return row + 1;
}

void StringTable::remove_rows(QList<int> rows)
{
    // Sorting and dropping repeats lets the walks below match rows to labels or items in one
    // forward pass.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.size() <= 1) {
        if (!rows.isEmpty())
            remove(rows.first());
        return;
    }
    if (m_format == TableFormat::Csf) {
        QList<CsfLabel> kept;
        kept.reserve(m_csf.labels.size() - rows.size());
        qsizetype next = 0;
        for (qsizetype i = 0; i < m_csf.labels.size(); ++i) {
            if (next < rows.size() && rows[next] == i)
                ++next;
            else
                kept.append(std::move(m_csf.labels[i]));
        }
        m_csf.labels = std::move(kept);
        // _index recounts m_csf_strings, which _recount then writes, so this order matters.
        _index();
        _recount();
        return;
    }
    // As remove() does for each: an entry's blank line before it goes with
    // it, the comments before it stay before what followed it.
    QList<StrItem> kept;
    kept.reserve(m_str.items.size() - rows.size());
    QByteArray carried;
    qsizetype next = 0;
    for (qsizetype i = 0; i < m_str.items.size(); ++i) {
        StrItem &item = m_str.items[i];
        // m_rows still maps the old rows here; _index rebuilds it only after the walk.
        if (next < rows.size() && m_rows[rows[next]] == i) {
            ++next;
            QByteArray raw = std::move(item.raw);
            // A final line ending counts as a blank line only when it stands alone: "// c\n\n"
            // loses its last "\n", while "// c\r\n" keeps its ending, which belongs to the
            // comment.
            const QByteArray blank = raw.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
            const qsizetype start = raw.size() - blank.size();
            if (raw.endsWith(blank) && (start == 0 || raw[start - 1] == '\n'))
                raw.chop(blank.size());
            // Leftovers of consecutive removed entries pile up and all go before the next kept
            // item, so the comments stay in their order.
            carried += raw;
            continue;
        }
        if (!carried.isEmpty()) {
            item.raw.prepend(carried);
            carried.clear();
        }
        kept.append(std::move(item));
    }
    // When the last entries are removed, their leftover comments become a trailing non-entry item.
    if (!carried.isEmpty())
        kept.append(StrItem{false, carried, {}});
    m_str.items = std::move(kept);
    _index();
}

void StringTable::remove(int row)
{
    if (m_format == TableFormat::Csf) {
        _count(label(row), -1);
        m_csf_strings -= m_csf.labels[row].strings.size();
        m_csf.labels.removeAt(row);
        _recount();
        return;
    }
    const qsizetype item = m_rows[row];
    QByteArray raw = m_str.items.takeAt(item).raw;
    // The blank line that parted it from the entry before goes with it; the
    // comments before it stay, before what followed it.
    const QByteArray blank = raw.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const qsizetype start = raw.size() - blank.size();
    if (raw.endsWith(blank) && (start == 0 || raw[start - 1] == '\n'))
        raw.chop(blank.size());
    if (!raw.isEmpty()) {
        // Leftover lines go in front of the next item, or form a new trailing item when the
        // removed entry was the last.
        if (item < m_str.items.size())
            m_str.items[item].raw.prepend(raw);
        else
            m_str.items.append(StrItem{false, raw, {}});
    }
    // Every later row's item index has shifted, so the rows and counts are rebuilt in full.
    _index();
}

void StringTable::drop_text(int row)
{
    if (!has_text(row))
        return;
    if (m_format == TableFormat::Csf) {
        m_csf_strings -= m_csf.labels[row].strings.size();
        m_csf.labels[row].strings.clear();
        _recount();
        return;
    }
    StrEntry &entry = _entry(row);
    // Texts are dropped from the last, so the index passed is always valid after each new parse;
    // the label line and END stay, and so do the label counts.
    while (!entry.strings.isEmpty())
        drop_str_text(entry, m_str, int(entry.strings.size()) - 1);
}

void StringTable::drop_string(int row, int string)
{
    if (string >= string_count(row))
        return;
    if (m_format == TableFormat::Csf) {
        m_csf.labels[row].strings.removeAt(string);
        --m_csf_strings;
        _recount();
        return;
    }
    drop_str_text(_entry(row), m_str, string);
}

void StringTable::set_csf_strings(int row, const QList<CsfString> &strings)
{
    CsfLabel &label = m_csf.labels[row];
    if (label.strings == strings)
        return;
    // The total moves by the difference in lengths, which may be negative.
    m_csf_strings += strings.size() - label.strings.size();
    label.strings = strings;
    _recount();
}

void StringTable::set_csf_header(quint32 version, quint32 language)
{
    // Only these two fields change; labels and counts are left as they are.
    m_csf.version = version;
    m_csf.language = language;
}

} // namespace strings
