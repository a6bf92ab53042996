// quenbar-cli info, list and diff: what an archive holds.

#include "cli/common.h"
#include "cli/name_patterns.h"
#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "utils/utils.h"

#include <QtEndian>

#include <numeric>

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

namespace {

// A listing's lines, written a megabyte at a time.
class Listing {
public:
    Listing(bool long_form, bool null) : m_long(long_form), m_null(null) {}
    void add(const QString &name, const Entry &entry)
    {
        if (m_long)
            m_out += QByteArray::number(entry.size) + '\t' + QByteArray::number(entry.position) + '\t';
        // Raw names ended by NUL bytes, for scripts (xargs -0): the stored bytes.
        if (m_null)
            m_out += name.toLatin1() + '\0';
        else
            m_out += printable_name(name) + '\n';
        if (m_out.size() > (1 << 20)) {
            write_out(m_out);
            m_out.clear();
        }
    }
    void finish() { write_out(m_out); }

private:
    bool m_long;
    bool m_null;
    QByteArray m_out;
};

// The records in the index's order, a name stored twice listed twice.
int list_stored(const Parsed &parsed, Listing &listing)
{
    const QStringList &args = parsed.operands;
    check_archive_path(args[0]);
    const StoredIndex index = StoredIndex::read(args[0]);
    std::vector<qsizetype> positions;
    QStringList errors;
    if (args.size() > 1) {
        check_patterns(args.mid(1));
        NamePatterns::Selection selection = NamePatterns(index, parsed.has("-i")).select(args.mid(1));
        for (const QString &note : selection.notes)
            message(note);
        positions = std::move(selection.positions);
        errors = std::move(selection.errors);
    } else {
        positions.resize(size_t(index.size()));
        std::iota(positions.begin(), positions.end(), qsizetype(0));
    }
    for (const qsizetype i : positions) {
        const QString name = index.name(i);
        const EntryMap one = parsed.has("--long") ? index.entries({i}) : EntryMap();
        listing.add(name, parsed.has("--long") ? *one.find(name) : Entry());
    }
    listing.finish();
    for (const QString &error : errors)
        message(error);
    return errors.isEmpty() ? 0 : 1;
}

} // namespace

int cmd_list(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 1, -1);
    Listing listing(parsed.has("--long"), parsed.has("-0"));
    if (parsed.has("--stored"))
        return list_stored(parsed, listing);
    const ReadSelection selection = open_selected(args[0], args.mid(1), parsed.has("-i"));
    for (const QString &note : selection.notes)
        message(note);
    for (const QString &name : selection.names)
        listing.add(name, parsed.has("--long") ? selection.archive->get_file_entry(name) : Entry());
    listing.finish();
    for (const QString &error : selection.errors)
        message(error);
    return selection.errors.isEmpty() ? 0 : 1;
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
