#include "url_opener.h"

#include <QDesktopServices>

namespace {
UrlOpener &current_opener()
{
    static UrlOpener opener;
    return opener;
}
} // namespace

void set_url_opener(UrlOpener opener)
{
    current_opener() = std::move(opener);
}

void open_url(const QUrl &url)
{
    if (current_opener())
        current_opener()(url);
    else
        QDesktopServices::openUrl(url); // no registered application is no error
}
