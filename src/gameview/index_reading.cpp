// Reading the archives' indexes for the game view: every header first, then
// every index into one block of memory, each archive checked as it arrives.

#include "name_index.h"

#include "kistlib/big_format.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <atomic>
#include <cstring>

namespace gameview::detail {

namespace {

using kistlib::ArchiveHeader;
using kistlib::HEADER_SIZE;

// An index announcing more than this is read into its own buffer and cut to
// its records, so that a false size does not swell the shared block.
constexpr qint64 SHARED_INDEX_MAX = qint64(64) << 20;

ArchiveHeader read_header(const QString &path)
{
    const kistlib::ReadFile file(path);
    const QByteArray bytes = file.read_at(0, HEADER_SIZE);
    // The game reads no other kind of file, and the rest of the header of
    // another kind says nothing that helps.
    if (bytes.size() >= 4 && !bytes.startsWith("BIG4") && !bytes.startsWith("BIGF"))
        throw FormatError(QStringLiteral("Not a BIG archive (no BIG4/BIGF magic)."));
    return kistlib::parse_archive_header(bytes, file.size());
}

void read_records(const QString &path, const ArchiveHeader &header, Records &records, bool offsets_only)
{
    auto parse = [offsets_only](Records &r, quint64 count) {
        return offsets_only ? walk_records(r, count) : parse_records(r, count);
    };
    const kistlib::ReadFile file(path);
    if (!records.data)
        records.own_buffer(header.index_bytes);
    records.size = file.read_into(HEADER_SIZE, records.data, header.index_bytes);
    std::memset(records.data + records.size, 0, size_t(RECORD_SLACK));
    if (parse(records, header.count)) {
        if (records.own && header.index_bytes - records.size > 65536) {
            // Keep the records only, not the rest the first read took in.
            std::unique_ptr<char[]> all = std::move(records.own);
            records.own_buffer(records.size);
            std::memcpy(records.data, all.get(), size_t(records.size));
        }
        return;
    }
    // The first read held not every record (long names, or an index-size
    // field that says less): read them as far as they go.
    std::vector<quint32> offsets;
    const QByteArray all = kistlib::read_index_records(file, header, offsets);
    records.own_buffer(all.size());
    std::memcpy(records.data, all.constData(), size_t(all.size()));
    records.size = all.size();
    records.offsets = records.shared = nullptr;
    if (!parse(records, header.count))
        throw FormatError(QStringLiteral("Corrupt archive index: the records changed while they were read."));
}

} // namespace

void read_indexes(const std::vector<QString> &paths, std::vector<Records> &records, std::vector<QString> &errors,
                  Block &block, Block &table, bool offsets_only)
{
    const size_t count = paths.size();
    records.clear();
    records.resize(count);
    errors.assign(count, QString());
    std::vector<ArchiveHeader> headers(count);
    auto each_archive = [&](const std::function<void(size_t)> &work) {
        // Each worker takes the next archive nobody has taken.
        std::atomic<size_t> next{0};
        run_on_two([&](int) {
            for (size_t i = next++; i < count; i = next++) {
                if (!errors[i].isEmpty())
                    continue;
                try {
                    work(i);
                } catch (const QuenbarError &error) {
                    // Reported by the callers, who list the archive with its error.
                    errors[i] = error.message();
                    records[i] = Records{};
                } catch (const std::bad_alloc &) {
                    errors[i] = QStringLiteral("Not enough memory to hold the index of this archive "
                                               "(%1 entries).")
                                    .arg(headers[i].count);
                    records[i] = Records{};
                }
            }
        });
    };
    // The headers are small: one thread reads them.
    for (size_t i = 0; i < count; ++i) {
        try {
            headers[i] = read_header(paths[i]);
        } catch (const QuenbarError &error) {
            errors[i] = error.message();
        }
    }

    qint64 shared = 0;
    for (size_t i = 0; i < count; ++i) {
        if (errors[i].isEmpty() && headers[i].index_bytes <= SHARED_INDEX_MAX)
            shared += headers[i].index_bytes + RECORD_SLACK;
    }
    // Without room for one block, each archive gets a buffer of its own
    // (read_records), and one that cannot is listed with its error.
    try {
        block = Block(size_t(shared));
    } catch (const std::bad_alloc &) {
        block = Block();
    }
    char *free = block.data();
    for (size_t i = 0; i < count; ++i) {
        if (free && errors[i].isEmpty() && headers[i].index_bytes <= SHARED_INDEX_MAX) {
            records[i].data = free;
            free += headers[i].index_bytes + RECORD_SLACK;
        }
    }
    // Room for each record's offset and shared length; a count the index
    // cannot hold is refused before any is written.
    size_t table_entries = 0;
    for (size_t i = 0; i < count; ++i) {
        if (errors[i].isEmpty())
            table_entries += size_t(std::min<qint64>(headers[i].count, headers[i].index_bytes / kistlib::MIN_RECORD_SIZE));
    }
    table = Block(table_entries * 2 * sizeof(quint32));
    auto *entry = reinterpret_cast<quint32 *>(table.data());
    for (size_t i = 0; i < count; ++i) {
        if (!errors[i].isEmpty())
            continue;
        const size_t room = size_t(std::min<qint64>(headers[i].count, headers[i].index_bytes / kistlib::MIN_RECORD_SIZE));
        records[i].offsets = entry;
        records[i].shared = entry + room;
        entry += 2 * room;
    }
    each_archive([&](size_t i) { read_records(paths[i], headers[i], records[i], offsets_only); });
    for (size_t i = 0; i < count; ++i) {
        if (!records[i].data)
            records[i].own_buffer(0);
    }
}

} // namespace gameview::detail
