/*
 * Guesses which archive file a local path replaces by matching longer and longer trailing parts of
 * the path against the archive's names, keeping the first match once one name is left or nothing
 * matches.
 */
#include "smart_replace.h"

QString smart_replace_guess(const QString &proposed, const QStringList &file_list)
{
    QStringList parts = proposed.split(QLatin1Char('\\'));
    if (parts.size() < 2)
        return proposed;
    QString suffix = parts.takeLast();
    QString name = proposed;
    QStringList current = file_list;
    // For a\b\c.ini with x\b\c.ini and y\d\c.ini: both end in c.ini, so the suffix grows to
    // b\c.ini, which only x\b\c.ini matches, and that is returned.
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        QStringList candidates;
        for (const QString &candidate : std::as_const(current)) {
            if (candidate.endsWith(suffix))
                candidates.append(candidate);
        }
        if (candidates.isEmpty())
            break;
        name = candidates.first();
        if (candidates.size() == 1)
            break;
        current = std::move(candidates);
        suffix = *part + QLatin1Char('\\') + suffix;
    }
    return name;
}
