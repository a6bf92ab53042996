#pragma once
// Small helpers and constants shared by every part of the program.

#include <QString>

// The most entries a search history keeps.
inline constexpr int SEARCH_HISTORY_MAX = 20;

// Archive names use "\" as the folder separator.
QString normalize_name(const QString &name);

// Tab titles.
QString preview_name(const QString &name);
QString unsaved_name(const QString &name);

// "1 file", "2 files": a count with its noun, singular for exactly one; the
// plural is the singular with an "s" unless given. The one plural rule of
// every message.
QString counted(qint64 count, const QString &singular, const QString &plural = QString());
// The noun alone, as `counted` chooses it.
QString noun(qint64 count, const QString &singular, const QString &plural = QString());

// "1.50 KB" for 1536. A negative size is a ValueError.
QString human_readable_size(qint64 size, int decimal_places = 2);

// Compares two texts by Unicode code point (UTF-16 order differs for
// characters above U+FFFF). Negative, zero or positive like strcmp.
int compare_code_points(const QString &a, const QString &b);
// Whether the text holds a UTF-16 surrogate without its partner (no encoding of
// Unicode can write it).
bool has_lone_surrogate(const QString &text);

inline bool code_point_less(const QString &a, const QString &b)
{
    return compare_code_points(a, b) < 0;
}
