#pragma once
// Whether a file's content is text a text editor can show as it is, or data that
// is better shown byte by byte.

#include <QByteArrayView>
#include <QStringView>

// True when `text` holds a NUL, or when control characters other than tab, line
// feed, vertical tab, form feed and carriage return make up more than a tenth of it.
bool looks_binary(QStringView text);
// The same rule on bytes, each byte read as one character.
bool looks_binary(QByteArrayView bytes);
