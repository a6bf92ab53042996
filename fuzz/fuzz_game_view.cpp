// Reads a folder of archives made from arbitrary bytes as the game view does
// (the input split at "\n--\n" into one archive each) and checks the view
// against each archive read on its own: the same names, each held where it
// is stored; and a name looked up alone against the whole view. Only the
// library's own errors may come out.

#include "gameview/game_view.h"
#include "kistlib/kistlib.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace {

QString folded(QString name)
{
    QByteArray latin = name.toLatin1();
    for (char &c : latin)
        c = char(gameview::fold_byte(static_cast<unsigned char>(c)));
    return QString::fromLatin1(latin);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        return true;
    }();
    (void)quiet;
    static QTemporaryDir folder;
    const QDir dir(folder.path());
    for (const QString &old : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(old));

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts;
    for (qsizetype from = 0;;) {
        const qsizetype at = bytes.indexOf("\n--\n", from);
        parts.append(bytes.mid(from, at < 0 ? -1 : at - from));
        if (at < 0 || parts.size() == 8)
            break;
        from = at + 4;
    }
    // Each archive on its own: its names folded, or why it cannot be read.
    QSet<QString> expected;
    QStringList readable;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString name = QStringLiteral("%1.big").arg(i);
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(parts[i]) != parts[i].size())
            __builtin_trap();
        file.close();
        try {
            // The view reads only BIG4 and BIGF archives, as the game does.
            const QByteArray &image = parts[i];
            if (image.size() >= 4 && !image.startsWith("BIG4") && !image.startsWith("BIGF"))
                continue;
            const kistlib::InMemoryArchive archive(image);
            for (const kistlib::Entry &entry : archive.entries())
                expected.insert(folded(entry.name));
            readable.append(name);
        } catch (const QuenbarError &) {
        }
    }
    try {
        const gameview::GameView view(dir.path());
        QStringList read;
        for (const gameview::Source &source : view.sources())
            if (source.error.isEmpty())
                read.append(source.name);
        if (read != readable || view.name_count() != expected.size())
            __builtin_trap();
        for (qsizetype id = 0; id < view.name_count(); ++id) {
            const QString name = view.name(id);
            if (!expected.contains(folded(name)) || view.find(name) != id)
                __builtin_trap();
            for (const gameview::Holder &holder : view.holders(id))
                if (folded(holder.name) != folded(name))
                    __builtin_trap();
            try {
                (void)view.read(id);
            } catch (const QuenbarError &) {
            }
        }
        // A few names looked up alone, each archive walked for that name
        // only: the holders and errors the whole view has.
        for (qsizetype id = 0; id < std::min<qsizetype>(view.name_count(), 3); ++id) {
            gameview::Options lookup;
            lookup.keep_names = false;
            lookup.lookup_only = true;
            lookup.lookup_name = view.name(id);
            const gameview::GameView alone(dir.path(), lookup);
            const std::vector<gameview::Holder> holders = view.holders(id);
            const std::vector<gameview::Holder> found = alone.holders_of(lookup.lookup_name);
            if (found.size() != holders.size() || alone.sources().size() != view.sources().size())
                __builtin_trap();
            for (size_t i = 0; i < found.size(); ++i)
                if (found[i].source != holders[i].source || found[i].name != holders[i].name
                    || found[i].size != holders[i].size)
                    __builtin_trap();
            for (size_t i = 0; i < view.sources().size(); ++i)
                if (alone.sources()[i].error != view.sources()[i].error)
                    __builtin_trap();
        }
    } catch (const QuenbarError &) {
        __builtin_trap();
    }
    return 0;
}
