#include "cli/common.h"

#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "utils/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

using namespace kistlib;

void usage_error(const QString &message)
{
    throw UsageError{message};
}

void expect_args(const QStringList &args, int min, int max)
{
    if (args.size() < min)
        usage_error(QStringLiteral("too few arguments"));
    if (max >= 0 && args.size() > max)
        usage_error(QStringLiteral("too many arguments"));
}

void write_out(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        throw_file_error(QStringLiteral("Could not write to standard output"), errno ? errno : EIO);
}

QByteArray printable_name(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) {
            if (u < 0x80)
                out += char(u);
            else
                out += QString(c).toUtf8();
            continue;
        }
        switch (u) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        }
    }
    return out;
}

void check_archive_path(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(path));
    if (!info.exists())
        throw ValueError(QStringLiteral("File %1 not found").arg(path));
    const QByteArray magic = ReadFile(path).read_at(0, 4);
    if (magic != "BIG4" && magic != "BIGF")
        throw ValueError(QStringLiteral("'%1' is not a BIG archive (no BIG4/BIGF magic)").arg(path));
}

std::unique_ptr<BaseArchive> open_for_reading(const QString &path)
{
    check_archive_path(path);
    return std::make_unique<InDiskArchive>(path);
}
