#pragma once
// Hands a file to the system's default application. Tests replace the opener
// so that no real application is started.

#include <QUrl>

#include <functional>

using UrlOpener = std::function<void(const QUrl &)>;

// Installs `opener`; an empty one restores the desktop's.
void set_url_opener(UrlOpener opener);
void open_url(const QUrl &url);
