// quenbar-cli info, list and diff: what an archive holds.

#include "cli/common.h"
#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "utils/utils.h"

#include <QtEndian>

using namespace kistlib;

int cmd_info(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 1, 1);
    const auto archive = open_for_reading(args[0]);
    ReadFile file(args[0]);
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    const quint32 index_size = qFromBigEndian<quint32>(head.constData() + 12);
    print_line(QStringLiteral("magic: %1").arg(archive->header));
    print_line(QStringLiteral("entries: %1").arg(archive->entries().size()));
    print_line(QStringLiteral("archive size: %1").arg(file.size()));
    print_line(QStringLiteral("index size: %1").arg(index_size));
    return 0;
}

int cmd_list(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool long_form = parsed.has("--long");
    // Raw names ended by NUL bytes, for scripts (xargs -0).
    const bool null = parsed.has("-0");
    expect_args(args, 1, -1);
    const ReadSelection selection = open_selected(args[0], args.mid(1), parsed.has("-i"));
    const auto &archive = selection.archive;
    const QStringList &names = selection.names;
    const QStringList &unmatched = selection.errors;
    QByteArray out;
    for (const QString &name : names) {
        if (long_form) {
            const Entry entry = archive->get_file_entry(name);
            out += QByteArray::number(entry.size) + '\t' + QByteArray::number(entry.position) + '\t';
        }
        if (null)
            out += name.toUtf8() + '\0';
        else
            out += printable_name(name) + '\n';
        if (out.size() > (1 << 20)) {
            write_out(out);
            out.clear();
        }
    }
    write_out(out);
    for (const QString &error : unmatched)
        message(error);
    return unmatched.isEmpty() ? 0 : 1;
}

// Compares two archives by name and content: "- NAME" only in the first,
// "+ NAME" only in the second, "~ NAME" in both with other bytes.
int cmd_diff(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, 2);
    const auto first = open_for_reading(args[0]);
    const auto second = open_for_reading(args[1]);
    const QStringList a = first->file_list();
    const QStringList b = second->file_list();
    QByteArray out;
    QStringList read; // the names whose bytes were compared
    qsizetype i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && code_point_less(a[i], b[j]))) {
            out += "- " + printable_name(a[i++]) + '\n';
        } else if (i >= a.size() || code_point_less(b[j], a[i])) {
            out += "+ " + printable_name(b[j++]) + '\n';
        } else {
            const QString &name = a[i];
            // Sizes first: files of other sizes differ without a read.
            const bool same_size = first->get_file_entry(name).size == second->get_file_entry(name).size;
            if (same_size)
                read.append(name);
            if (!same_size || first->read_file(name) != second->read_file(name))
                out += "~ " + printable_name(name) + '\n';
            ++i;
            ++j;
        }
    }
    write_out(out);
    // A file cut short by the end of its archive was compared as far as it goes.
    const bool cut_first = warn_cut_files(*first, args[0], read);
    const bool cut_second = warn_cut_files(*second, args[1], read);
    return out.isEmpty() && !cut_first && !cut_second ? 0 : 1;
}
