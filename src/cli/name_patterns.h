#pragma once
// The archive names a command line's patterns select.
//
// A pattern is a name, a folder ("data\ini", "data/ini/": everything under
// it) or a wildcard ("*", "?", "[...]", matching across folders). "/" and
// "\" are alike on both sides; letter case counts unless ignore_case is set.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class NamePatterns {
public:
    // `names` as the archive lists them; they must outlive this object.
    NamePatterns(const QStringList &names, bool ignore_case);

    struct Selection {
        // In the archive's order, each once.
        QStringList names;
        // One message for each pattern that matched nothing.
        QStringList errors;
    };
    Selection select(const QStringList &patterns) const;

    // The one file `name` stands for (the name as given wins over other
    // spellings); LookupError naming it otherwise, with a suggestion where
    // only letter case differs.
    QString find(const QString &name) const;

private:
    // The indices of the names `pattern` selects.
    QList<qsizetype> _match(const QString &pattern, bool ignore_case) const;
    QList<qsizetype> _exact(const QString &pattern, bool ignore_case) const;
    QList<qsizetype> _folder(const QString &pattern, bool ignore_case) const;
    QString _not_found(const QString &pattern) const;

    const QStringList &m_names;
    bool m_ignore_case;
    // Names by their spelling with "\" separators, and by that spelling in
    // lower case; built when first needed.
    mutable QHash<QString, QList<qsizetype>> m_by_key;
    mutable QHash<QString, QList<qsizetype>> m_by_folded_key;
};
