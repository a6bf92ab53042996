// The image of an archive's current content, given piece by piece.

#include "base_archive.h"

namespace kistlib {

// Changes nothing in the archive, not even the file kept open for a batch of
// reads, so that a search on another thread leaves the archive as it was.
void BaseArchive::stream_image(ImageSink &sink) const
{
    const auto items = _create_file_list(_stored_data_end());
    const PackedIndex index = _pack_file_list(header, items);
    sink.layout(index.entries, index.archive_size);
    sink.piece(index.bytes.constData(), index.bytes.size());
    // Stored files that lie back to back are given as one run.
    qint64 run_start = -1;
    qint64 run_size = 0;
    auto flush_run = [&] {
        if (run_size > 0)
            _stream_stored(run_start, run_size, sink);
        run_start = -1;
        run_size = 0;
    };
    for (const PackItem &item : items) {
        if (item.edit) {
            flush_run();
            const QByteArray content = _edit_bytes(*item.edit);
            sink.piece(content.constData(), content.size());
        } else if (item.size > 0) {
            if (run_start >= 0 && run_start + run_size == item.stored->position) {
                run_size += item.size;
            } else {
                flush_run();
                run_start = item.stored->position;
                run_size = item.size;
            }
        }
    }
    flush_run();
}

} // namespace kistlib
