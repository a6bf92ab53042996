#pragma once
// The content search's background thread: packs the archive's current
// content, decodes it and looks for the text, then reports the matching names.

#include <QString>
#include <QStringList>
#include <QThread>

namespace kistlib {
class BaseArchive;
}

class ArchiveSearchThread : public QThread {
    Q_OBJECT
public:
    // The archive belongs to the thread until `matched` or `failed` arrives.
    ArchiveSearchThread(QObject *parent, const QString &search, const QString &encoding,
                        const kistlib::BaseArchive *archive, bool regex);

    const QString search;
    const QString encoding;
    const kistlib::BaseArchive *const archive;
    const bool regex;

signals:
    // Once, at the end of a successful search: the matching names in index
    // order and the number of matches over the whole image.
    void matched(const QStringList &names, qint64 count);
    // Once, instead of `matched`, with what went wrong.
    void failed(const QString &message);

protected:
    void run() override;
};
