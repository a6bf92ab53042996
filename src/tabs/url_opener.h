#pragma once
// Hands a file to the system's default application and tells when no
// program opened it. Tests replace the opener so that no real application
// is started.

#include <QUrl>

#include <functional>
#include <type_traits>

class QObject;

// True when a program took the URL.
using UrlOpener = std::function<bool(const QUrl &)>;

// Installs `opener`; an empty one restores the desktop's.
void set_url_opener(UrlOpener opener);
// An opener that cannot fail.
template <class F>
    requires std::is_void_v<std::invoke_result_t<F &, const QUrl &>>
void set_url_opener(F opener)
{
    set_url_opener(UrlOpener([opener](const QUrl &url) mutable {
        opener(url);
        return true;
    }));
}

// Opens `url`. When no program opened it, `failed` runs on the GUI thread,
// at once or once the desktop's launcher has answered, unless `context` is
// gone by then.
void open_url(const QUrl &url, QObject *context = nullptr, std::function<void()> failed = {});
