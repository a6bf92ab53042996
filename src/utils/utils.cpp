/*
 * Small text helpers: names with '/' turned into '\', window-title decorations, counted nouns,
 * byte sizes in binary units, ordering UTF-16 strings by code point, and finding unpaired
 * surrogates.
 */
#include "utils.h"

#include "errors.h"


QString normalize_name(const QString &name)
{
    QString result = name;
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return result;
}

QString preview_name(const QString &name)
{
    return QStringLiteral("PREVIEW - ") + name;
}

QString unsaved_name(const QString &name)
{
    return name + QStringLiteral(" *");
}

QString noun(qint64 count, const QString &singular, const QString &plural)
{
    // A count of 1 takes the singular and every other count, 0 included, the plural; an empty
    // plural means the singular plus 's'.
    if (count == 1)
        return singular;
    return plural.isEmpty() ? singular + QLatin1Char('s') : plural;
}

QString counted(qint64 count, const QString &singular, const QString &plural)
{
    return QStringLiteral("%1 ").arg(count) + noun(count, singular, plural);
}

QString human_readable_size(qint64 size, int decimal_places)
{
    if (size < 0)
        throw ValueError(QStringLiteral("Size must be non-negative"));
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int unit_count = sizeof(units) / sizeof(units[0]);
    double value = double(size);
    int unit = 0;
    // Divides by 1024 until the value is below it or the unit is PB, so 1536 with one decimal
    // place gives "1.5 KB".
    while (value >= 1024.0 && unit < unit_count - 1) {
        value /= 1024.0;
        ++unit;
    }
    return QString::number(value, 'f', decimal_places) + QLatin1Char(' ')
           + QLatin1String(units[unit]);
}

int compare_code_points(const QString &a, const QString &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const ushort *pa = a.utf16();
    const ushort *pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = pa[i];
        const char16_t cb = pb[i];
        if (ca == cb)
            continue;
        // Surrogates (U+D800..U+DFFF) stand for code points above U+FFFF and
        // so must sort after U+E000..U+FFFF: shift the two ranges past each other.
        auto fix = [](char16_t c) -> int {
            // Example: U+FFFD becomes 0xF7FD and the high surrogate 0xD83D becomes 0xF83D, so the
            // pair sorts after U+FFFD.
            if (c >= 0xD800)
                return c >= 0xE000 ? c - 0x800 : c + 0x2000;
            return c;
        };
        return fix(ca) - fix(cb);
    }
    // With an equal common prefix, the shorter string sorts first.
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool has_lone_surrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A valid pair is skipped whole; any other surrogate is lone.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return true;
    }
    return false;
}
