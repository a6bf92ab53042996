// The image of an archive's current content, given piece by piece.

#include "base_archive.h"

namespace kistlib {

void BaseArchive::_visit_runs(const std::vector<PackItem> &items, qint64 run_max,
                              const std::function<void(const PackItem &)> &edit,
                              const std::function<void(qint64 position, qint64 size)> &stored,
                              const std::function<void(const PackItem &)> &done)
{
    qint64 run_start = -1;
    qint64 run_size = 0;
    auto flush_run = [&] {
        if (run_size > 0)
            stored(run_start, run_size);
        run_start = -1;
        run_size = 0;
    };
    for (const PackItem &item : items) {
        if (item.edit) {
            flush_run();
            edit(item);
        } else if (item.size > 0) {
            if (run_start >= 0 && run_start + run_size == item.stored->position && run_size < run_max) {
                run_size += item.size;
            } else {
                flush_run();
                run_start = item.stored->position;
                run_size = item.size;
            }
        }
        if (done)
            done(item);
    }
    flush_run();
}

// Changes nothing in the archive, not even the file kept open for a batch of
// reads, so that a search on another thread leaves the archive as it was.
void BaseArchive::stream_image(ImageSink &sink) const
{
    const auto items = _create_file_list(_stored_data_end());
    const PackedIndex index = _pack_file_list(header, items);
    sink.layout(index.entries, index.archive_size);
    sink.piece(index.bytes.constData(), index.bytes.size());
    _visit_runs(
        items, MAX_ARCHIVE_SIZE,
        [&](const PackItem &item) {
            const QByteArray content = _edit_bytes(*item.edit);
            sink.piece(content.constData(), content.size());
        },
        [&](qint64 position, qint64 size) { _stream_stored(position, size, sink); });
}

} // namespace kistlib
