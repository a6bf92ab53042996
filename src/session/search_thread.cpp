/*
 * Runs the content search off the window's thread: run() calls the library search on the archive
 * given to the constructor, leaves either `result` or a message in `error`, and then emits done(),
 * after which readers may read either one.
 */
#include "search_thread.h"

#include "utils/errors.h"

#include <new>

ArchiveSearchThread::ArchiveSearchThread(QObject *parent, const QString &search_,
                                         const QString &encoding_,
                                         const kistlib::BaseArchive *archive_, bool regex_)
    : QThread(parent), search(search_), encoding(encoding_), archive(archive_), regex(regex_)
{
}

void ArchiveSearchThread::run()
{
    try {
        result = kistlib::search_archive(*archive, search, encoding, regex);
    } catch (const QuenbarError &e) {
        error = e.message();
    } catch (const std::bad_alloc &) {
        error = QStringLiteral("Not enough memory to search this archive.");
    } catch (const std::exception &e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // Emitted after every outcome, also when a catch set `error`, so a waiting reader is never
    // left without done().
    emit done();
}
