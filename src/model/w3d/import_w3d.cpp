/*
 * Reads W3D data into a DataContext by walking the top-level chunks and handing each known record
 * to its reader. load_file appends every mesh, box and dazzle, but keeps only the first hierarchy,
 * HLod and animation. Other known top-level types are logged and skipped, and unknown ones go to
 * skip_unknown_chunk. starts_with_model_chunk lets callers test data before loading it, and
 * load_path reads a whole file into memory and passes it to load_file. Reader errors leave as
 * exceptions, which model_assets catches.
 */
#include "model/w3d/import_w3d.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

#include "utils/errors.h"

#include <QFile>
#include <QtEndian>

namespace model {

namespace {

// Known but unread records are logged at info level, while skipped duplicates are warnings. Both
// skip by the head's chunk_size, so they expect the stream to stand just after the head.
void skip_unsupported(Stream &s, const ChunkHead &head, const char *message)
{
    log_info(QString::fromLatin1(message));
    s.skip(head.chunk_size);
}

void skip_duplicate(Stream &s, const ChunkHead &head, const char *message)
{
    log_warning(QString::fromLatin1(message));
    s.skip(head.chunk_size);
}

}  // namespace

void load_file(DataContext &ctx, QByteArrayView data)
{
    Stream s(data);
    // The loop stops once the position reaches the buffer's end, so every pass must move the
    // stream forward.
    const qint64 length = s.length();
    while (s.tell() < length) {
        const ChunkHead head = read_chunk_head(s);
        // Readers leave the stream where their record ends; nothing here moves to
        // chunk_end, so a chunk that disagrees with its size shifts what follows.
        switch (head.chunk_type) {
        case W3D_CHUNK_MESH:
            // Every mesh chunk is kept in file order, and ModelScene refers to meshes by their
            // index in this list.
            ctx.meshes.push_back(Mesh::read(s, head.chunk_end));
            break;
        case W3D_CHUNK_HIERARCHY:
            if (!ctx.hierarchy)
                ctx.hierarchy = Hierarchy::read(s, head.chunk_end);
            else
                skip_duplicate(s, head, "-> already got one hierarchy chunk (skipping this one)!");
            break;
        case W3D_CHUNK_HLOD:
            if (!ctx.hlod)
                ctx.hlod = HLod::read(s, head.chunk_end);
            else
                skip_duplicate(s, head, "-> already got one hlod chunk (skipping this one)!");
            break;
        case W3D_CHUNK_ANIMATION:
            // Plain and compressed animations share one slot: whichever comes first is kept, and a
            // later one of either kind is skipped as a duplicate.
            if (!ctx.animation && !ctx.compressed_animation)
                ctx.animation = Animation::read(s, head.chunk_end);
            else
                skip_duplicate(s, head, "-> already got one animation chunk (skipping this one)!");
            break;
        case W3D_CHUNK_COMPRESSED_ANIMATION:
            if (!ctx.animation && !ctx.compressed_animation)
                ctx.compressed_animation = CompressedAnimation::read(s, head.chunk_end);
            else
                skip_duplicate(s, head, "-> already got one animation chunk (skipping this one)!");
            break;
        case W3D_CHUNK_BOX:
            // Unlike the other readers, the box reader is given no end position.
            ctx.collision_boxes.push_back(CollisionBox::read(s));
            break;
        case W3D_CHUNK_DAZZLE:
            ctx.dazzles.push_back(Dazzle::read(s, head.chunk_end));
            break;
        case W3D_CHUNK_MORPH_ANIMATION:
            skip_unsupported(s, head, "-> morph animation chunk is not supported");
            break;
        case W3D_CHUNK_HMODEL:
            skip_unsupported(s, head, "-> hmodel chnuk is not supported");
            break;
        case W3D_CHUNK_LODMODEL:
            skip_unsupported(s, head, "-> lodmodel chunk is not supported");
            break;
        case W3D_CHUNK_COLLECTION:
            skip_unsupported(s, head, "-> collection chunk not supported");
            break;
        case W3D_CHUNK_POINTS:
            skip_unsupported(s, head, "-> points chunk is not supported");
            break;
        case W3D_CHUNK_LIGHT:
            skip_unsupported(s, head, "-> light chunk is not supported");
            break;
        case W3D_CHUNK_EMITTER:
            skip_unsupported(s, head, "-> emitter chunk is not supported");
            break;
        case W3D_CHUNK_AGGREGATE:
            skip_unsupported(s, head, "-> aggregate chunk is not supported");
            break;
        case W3D_CHUNK_NULL_OBJECT:
            skip_unsupported(s, head, "-> null object chunkt is not supported");
            break;
        case W3D_CHUNK_LIGHTSCAPE:
            skip_unsupported(s, head, "-> lightscape chunk is not supported");
            break;
        case W3D_CHUNK_SOUNDROBJ:
            skip_unsupported(s, head, "-> soundobj chunk is not supported");
            break;
        default:
            // The helper gets the type and size of the unknown chunk.
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
}

bool starts_with_model_chunk(QByteArrayView data)
{
    // Only the first chunk's type is checked, and only when a full 8-byte head is present; the
    // size field is not examined.
    if (data.size() < 8)
        return false;
    const quint32 type = qFromLittleEndian<quint32>(data.data());
    // The list holds the top-level types load_file names, so data starting with an unknown chunk
    // is rejected here even though load_file would skip it.
    for (const quint32 known :
         {W3D_CHUNK_MESH, W3D_CHUNK_HIERARCHY, W3D_CHUNK_HLOD, W3D_CHUNK_ANIMATION,
          W3D_CHUNK_COMPRESSED_ANIMATION, W3D_CHUNK_BOX, W3D_CHUNK_DAZZLE, W3D_CHUNK_MORPH_ANIMATION,
          W3D_CHUNK_HMODEL, W3D_CHUNK_LODMODEL, W3D_CHUNK_COLLECTION, W3D_CHUNK_POINTS, W3D_CHUNK_LIGHT,
          W3D_CHUNK_EMITTER, W3D_CHUNK_AGGREGATE, W3D_CHUNK_NULL_OBJECT, W3D_CHUNK_LIGHTSCAPE,
          W3D_CHUNK_SOUNDROBJ}) {
        if (type == known)
            return true;
    }
    return false;
}

void load_path(DataContext &data_context, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    // error() is checked after readAll as well as after open, so a failed read is reported instead
    // of being parsed.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // load_file adds to data_context. Loading into a used context keeps its earlier hierarchy,
    // HLod and animation and appends meshes after the old ones.
    load_file(data_context, data);
}

}  // namespace model
