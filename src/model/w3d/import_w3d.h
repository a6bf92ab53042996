#pragma once

#include "model/common/structs/data_context.h"

#include <QByteArrayView>
#include <QString>

namespace model {

// Walks the top-level chunks of one whole W3D file held in memory and adds what it
// reads to the container. A read failure (FormatError, EncodingError) ends the load
// and leaves the container with what was read before; callers drop it.
void load_file(DataContext &data_context, QByteArrayView data);

// Whether the data starts with a model chunk this reader knows: false for a
// texture or another kind of file given a .w3d name, which would otherwise
// load as an empty model.
bool starts_with_model_chunk(QByteArrayView data);

// The same for a file on disk; a file that cannot be read is a FileSystemError.
void load_path(DataContext &data_context, const QString &path);

}  // namespace model
