#pragma once
// The archive names a command line's patterns select.
//
// A pattern is a name, a folder ("data\ini", "data/ini/": everything under
// it) or a wildcard ("*", "?", "[...]", matching across folders). "/" and
// "\" are alike on both sides; letter case counts unless ignore_case is set.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace kistlib {
class StoredIndex;
}

class NamePatterns {
public:
    // `names` as the archive lists them; they must outlive this object.
    NamePatterns(const QStringList &names, bool ignore_case);
    // The records of an index as read, each name decoded only while it is
    // matched: a few files out of a large archive cost no list of every name.
    // `index` must outlive this object.
    NamePatterns(const kistlib::StoredIndex &index, bool ignore_case);

    struct Selection {
        // Sorted by code point, each once.
        QStringList names;
        // The positions of the chosen names, ascending (a name stored twice
        // has both records).
        std::vector<qsizetype> positions;
        // One message for each pattern that matched nothing.
        QStringList errors;
        // One note for each pattern that would take more names with -i (the
        // games ignore letter case): a hint, not a failure.
        QStringList notes;
    };
    Selection select(const QStringList &patterns) const;

    // The one file `name` stands for (the name as given wins over other
    // spellings); LookupError naming it otherwise, with a suggestion where
    // only letter case differs.
    QString find(const QString &name) const;

private:
    // The positions of the names `pattern` selects.
    QList<qsizetype> _match(const QString &pattern, bool ignore_case) const;
    QList<qsizetype> _exact(const QString &pattern, bool ignore_case) const;
    QList<qsizetype> _folder(const QString &pattern, bool ignore_case) const;
    QString _not_found(const QString &pattern) const;

    qsizetype m_count = 0;
    std::function<QString(qsizetype)> m_name;
    bool m_ignore_case;
    // The hashes of the names' spellings with "\" separators, and of that
    // spelling in lower case, with their positions, sorted; built when first
    // needed.
    mutable std::vector<std::pair<size_t, qsizetype>> m_by_key;
    mutable std::vector<std::pair<size_t, qsizetype>> m_by_folded_key;
    // The spellings in lower case themselves, sorted, for folders in any
    // case or the exact one: what lies under one is a run of them. Built at
    // the first folder looked up, so that patterns that match nothing cost a
    // search each, not a pass over the names.
    mutable std::vector<std::pair<QString, qsizetype>> m_sorted_folded_keys;
};
