/*
 * Resolves command-line patterns to positions in a list of archive names. The names are reached
 * only through the m_name callback, so names from a stored index are decoded only as they are
 * compared. select runs each pattern through _match, which tries an exact name, then a folder,
 * then a wildcard scan. It merges the hits into ascending positions and sorted, deduplicated
 * names, and collects errors and letter-case hints; find resolves one name through _exact alone.
 * The lookup tables are mutable members built on first use and reused by every later call, so
 * these const methods do write to the object.
 */
#include "cli/name_patterns.h"

#include "cli/common.h"

#include "kistlib/base_archive.h"
#include "utils/errors.h"
#include "utils/utils.h"
#include "utils/wildcard.h"

#include <QHash>

#include <algorithm>

namespace {

// Both separators become a backslash, so "data/ini" and "data\ini" compare equal.
QString key_of(const QString &name)
{
    QString key = name;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return key;
}

// The key used for exact matches in any letter case.
QString folded_key_of(const QString &name)
{
    return key_of(name).toLower();
}

// Each character in lower case on its own, so lengths stay as they are.
QString simple_fold(QString text)
{
    for (QChar &c : text)
        c = c.toLower();
    return text;
}

// A name or pattern as a message shows it: its control characters escaped,
// so that a newline in it never splits the message.
QString shown(const QString &name)
{
    return QString::fromUtf8(printable_name(name));
}

} // namespace

// m_count is taken once here; names added to the list later are never seen.
NamePatterns::NamePatterns(const QStringList &names, bool ignore_case)
    : m_count(names.size()), m_name([&names](qsizetype i) { return names[i]; }), m_ignore_case(ignore_case)
{
}

// Each call to m_name decodes the record afresh into a new QString.
NamePatterns::NamePatterns(const kistlib::StoredIndex &index, bool ignore_case)
    : m_count(index.size()), m_name([&index](qsizetype i) { return QString(index.name(i)); }),
      m_ignore_case(ignore_case)
{
}

// The table holds (hash, position) pairs sorted by hash, so every name with one hash forms a run,
// found by lower_bound from (hash, 0). Each candidate's key is recomputed and compared, which
// filters out hash collisions. Several names with equal keys, such as "A\b" and "a/B" in any case,
// are all returned in ascending position.
QList<qsizetype> NamePatterns::_exact(const QString &pattern, bool ignore_case) const
{
    // Hashes only: the names themselves are not kept a second time.
    const auto key = [ignore_case](const QString &name) { return ignore_case ? folded_key_of(name) : key_of(name); };
    std::vector<std::pair<size_t, qsizetype>> &table = ignore_case ? m_by_folded_key : m_by_key;
    // An empty table with names present means it is not built yet. With no names it stays empty
    // and the search finds nothing.
    if (table.empty() && m_count > 0) {
        table.reserve(size_t(m_count));
        for (qsizetype i = 0; i < m_count; ++i)
            table.emplace_back(qHash(key(m_name(i))), i);
        std::sort(table.begin(), table.end());
    }
    const QString wanted = key(pattern);
    const size_t hash = qHash(wanted);
    QList<qsizetype> found;
    auto it = std::lower_bound(table.begin(), table.end(), std::pair<size_t, qsizetype>(hash, 0));
    for (; it != table.end() && it->first == hash; ++it) {
        if (key(m_name(it->second)) == wanted)
            found.append(it->second);
    }
    return found;
}

QList<qsizetype> NamePatterns::_folder(const QString &pattern, bool ignore_case) const
{
    // Trailing separators are stripped and one is added back, so "data", "data/" and "data\" all
    // look for the prefix "data\".
    QString prefix = key_of(pattern);
    while (prefix.endsWith(QLatin1Char('\\')))
        prefix.chop(1);
    // "/" alone is the folder of absolute names ("/test/a.txt"), not the whole archive.
    prefix += QLatin1Char('\\');
    // One table in any letter case serves both: a folder in the exact case
    // is among those in any case.
    const QString folded_prefix = simple_fold(prefix);
    if (m_sorted_folded_keys.empty() && m_count > 0) {
        m_sorted_folded_keys.reserve(size_t(m_count));
        for (qsizetype i = 0; i < m_count; ++i)
            m_sorted_folded_keys.emplace_back(simple_fold(key_of(m_name(i))), i);
        std::sort(m_sorted_folded_keys.begin(), m_sorted_folded_keys.end());
    }
    QList<qsizetype> found;
    // The first key not less than the prefix starts the run; every key beginning with the prefix
    // sorts right after it.
    auto it = std::lower_bound(m_sorted_folded_keys.begin(), m_sorted_folded_keys.end(), folded_prefix,
                               [](const std::pair<QString, qsizetype> &entry, const QString &key) {
                                   return entry.first < key;
                               });
    for (; it != m_sorted_folded_keys.end() && it->first.startsWith(folded_prefix); ++it) {
        // A key longer than the prefix excludes a name equal to the folder itself. In exact case,
        // the unfolded key must also start with the unfolded prefix. simple_fold keeps lengths, so
        // prefix.size() holds for both spellings.
        if (it->first.size() > prefix.size() && (ignore_case || key_of(m_name(it->second)).startsWith(prefix)))
            found.append(it->second);
    }
    // The run is ordered by folded key, not by position, so the positions are sorted here.
    std::sort(found.begin(), found.end());
    return found;
}

QList<qsizetype> NamePatterns::_match(const QString &pattern, bool ignore_case) const
{
    // An exact name wins over a folder: if "data" is both a file and a folder, only the file is
    // selected. A trailing separator skips the exact step and never reaches the wildcard scan.
    const bool folder_only = pattern.endsWith(QLatin1Char('/')) || pattern.endsWith(QLatin1Char('\\'));
    if (!folder_only) {
        if (QList<qsizetype> found = _exact(pattern, ignore_case); !found.isEmpty())
            return found;
    }
    if (QList<qsizetype> found = _folder(pattern, ignore_case); !found.isEmpty() || folder_only)
        return found;
    QList<qsizetype> found;
    // A pattern without wildcards that found nothing as a name or a folder returns empty without a
    // scan.
    if (!WildcardPattern::has_wildcards(pattern))
        return found;
    const WildcardPattern wildcard(pattern, ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive);
    for (qsizetype i = 0; i < m_count; ++i) {
        if (wildcard.matches(m_name(i)))
            found.append(i);
    }
    return found;
}

QString NamePatterns::_not_found(const QString &pattern) const
{
    // Where only letter case stands in the way, say what would match.
    const QList<qsizetype> any_case = m_ignore_case ? QList<qsizetype>() : _match(pattern, true);
    // This branch is for a pattern with wildcard characters that is not itself a name in any
    // letter case.
    if (WildcardPattern::has_wildcards(pattern) && _exact(pattern, true).isEmpty()) {
        QString text = QStringLiteral("No file matches '%1'").arg(shown(pattern));
        if (!any_case.isEmpty())
            text += QStringLiteral("; with -i (any letter case) it would match %1 files").arg(any_case.size());
        return text;
    }
    const bool folder = pattern.endsWith(QLatin1Char('/')) || pattern.endsWith(QLatin1Char('\\'));
    QString text = folder ? QStringLiteral("No file matches '%1'").arg(shown(pattern))
                          : QStringLiteral("File '%1' does not exist").arg(shown(pattern));
    if (!any_case.isEmpty()) {
        // The first in the listing's order.
        qsizetype first = any_case.first();
        // This picks the match smallest by code point: of "Data\A" and "data\b", "Data\A" is
        // picked, since 'D' sorts before 'd'.
        for (const qsizetype i : any_case) {
            if (code_point_less(m_name(i), m_name(first)))
                first = i;
        }
        QString suggestion = m_name(first);
        // A folder is suggested as the folder, not as its first file.
        if (!_exact(pattern, true).contains(first)) {
            QString prefix = key_of(pattern);
            while (prefix.endsWith(QLatin1Char('\\')))
                prefix.chop(1);
            suggestion = suggestion.left(prefix.size()) + (folder ? QStringLiteral("\\") : QString());
        }
        text += QStringLiteral("; did you mean '%1'?").arg(shown(suggestion));
    }
    return text;
}

NamePatterns::Selection NamePatterns::select(const QStringList &patterns) const
{
    Selection selection;
    // One flag for each position, so names selected by several patterns are taken once.
    std::vector<bool> chosen(size_t(m_count), false);
    for (const QString &pattern : patterns) {
        const QList<qsizetype> found = _match(pattern, m_ignore_case);
        if (found.isEmpty())
            selection.errors.append(_not_found(pattern));
        else if (!m_ignore_case) {
            // Only a positive difference gives a note: 3 names found in exact case and 5 in any
            // case note 2 more.
            if (const qsizetype more = _match(pattern, true).size() - found.size(); more > 0)
                selection.notes.append(QStringLiteral("'%1' matches %2; with -i (any letter case) it would "
                                                      "match %3 more")
                                           .arg(shown(pattern), counted(found.size(), QStringLiteral("file")))
                                           .arg(more));
        }
        for (const qsizetype i : found)
            chosen[size_t(i)] = true;
    }
    // Walking the positions in order keeps `positions` ascending.
    for (qsizetype i = 0; i < m_count; ++i) {
        if (chosen[size_t(i)]) {
            selection.positions.push_back(i);
            selection.names.append(m_name(i));
        }
    }
    // The sort is skipped when the names already arrive in order. unique then drops a name stored
    // twice, while `positions` keeps both records.
    if (!std::is_sorted(selection.names.begin(), selection.names.end(), code_point_less))
        std::sort(selection.names.begin(), selection.names.end(), code_point_less);
    selection.names.erase(std::unique(selection.names.begin(), selection.names.end()), selection.names.end());
    return selection;
}

// Only exact names count here, never folders or wildcards. A stored spelling equal to `name` wins
// among case variants, and a single candidate is returned in its stored spelling. Several
// candidates without the exact spelling throw an error listing every one.
QString NamePatterns::find(const QString &name) const
{
    const QList<qsizetype> found = _exact(name, m_ignore_case);
    for (const qsizetype i : found) {
        if (m_name(i) == name)
            return name;
    }
    if (found.size() == 1)
        return m_name(found.first());
    if (found.isEmpty())
        throw LookupError(_not_found(name));
    QStringList spellings;
    for (const qsizetype i : found)
        spellings.append(QLatin1Char('\'') + shown(m_name(i)) + QLatin1Char('\''));
    throw LookupError(QStringLiteral("'%1' could be any of %2").arg(shown(name), spellings.join(QStringLiteral(", "))));
}
