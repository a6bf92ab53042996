#pragma once
// Guessing which archive file a local file is meant to replace.

#include <QString>
#include <QStringList>

// The archive name a local file (`proposed`, a path with "\" separators)
// replaces: the first name of `file_list` ending with the file's name,
// narrowed by its folders from the innermost outward while more than one name
// fits. A name without "\" is returned unchanged.
QString smart_replace_guess(const QString &proposed, const QStringList &file_list);
