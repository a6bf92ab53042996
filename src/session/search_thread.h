#pragma once
// The content search's thread: packs the archive's current content, decodes
// it and looks for the text. The archive belongs to the thread until it has
// finished; the session makes sure nothing else touches it meanwhile.

#include "kistlib/content_search.h"

#include <QString>
#include <QThread>

#include <optional>

namespace kistlib {
class BaseArchive;
}

class ArchiveSearchThread : public QThread {
    Q_OBJECT
public:
    ArchiveSearchThread(QObject *parent, const QString &search, const QString &encoding,
                        const kistlib::BaseArchive *archive, bool regex);

    const QString search;
    const QString encoding;
    const kistlib::BaseArchive *const archive;
    const bool regex;

    // Read once the thread has finished: the result, or what went wrong.
    std::optional<kistlib::SearchResult> result;
    QString error;

signals:
    // Once, from the thread, when `result` or `error` is set.
    void done();

protected:
    void run() override;
};
