// Parses an archive from arbitrary bytes and reads everything it claims to
// hold; only the library's own errors may come out.

#include "kistlib/kistlib.h"
#include "utils/errors.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        kistlib::InMemoryArchive archive(bytes);
        qint64 total = 0;
        for (const QString &name : archive.file_list())
            total += archive.read_file(name).size();
        // A rewrite of what was read must read back the same.
        const QByteArray image = archive.bytes();
        kistlib::InMemoryArchive again(image);
        if (again.file_list() != archive.file_list())
            __builtin_trap();
        for (const QString &name : again.file_list())
            if (again.read_file(name) != archive.read_file(name))
                __builtin_trap();
        // Rewritten where it lies, the image is the one built beside it.
        archive.repack();
        if (archive.archive() != image)
            __builtin_trap();
        // A rename moves the stored bytes at the next rewrite, which may no
        // longer keep the stored order.
        const QStringList names = again.file_list();
        if (!names.isEmpty() && !again.file_exists(QStringLiteral("~renamed"))) {
            const QByteArray content = again.read_file(names.first());
            again.rename_file(names.first(), QStringLiteral("~renamed"));
            const QByteArray renamed = again.bytes();
            again.repack();
            if (again.archive() != renamed || again.read_file(QStringLiteral("~renamed")) != content)
                __builtin_trap();
        }
        (void)total;
    } catch (const QuenbarError &) {
    }
    return 0;
}
