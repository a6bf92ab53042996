/*
 * Finds the skeleton and the animations a W3D model needs in other files reached through an
 * AssetResolver. animated_hierarchy reads only chunk heads and the animation header to learn which
 * hierarchy a file animates. find_animations uses it to pass over unrelated files, and only
 * matching files go through load_file and AnimationClip::from_context. find_model_hierarchy
 * prefers the file's own hierarchy and otherwise looks up the name that required_hierarchy_name
 * gives.
 */
#include "model/view/model_assets.h"

#include "model/w3d/import_w3d.h"
#include "model/w3d/io_binary.h"

#include <QtEndian>

namespace model {

namespace {

constexpr quint32 ANIMATION = 0x200;
constexpr quint32 COMPRESSED_ANIMATION = 0x280;
constexpr quint32 ANIMATION_HEADER = 0x201;
constexpr quint32 COMPRESSED_ANIMATION_HEADER = 0x281;

// The hierarchy an animation file names, read from its headers alone; empty when
// the file holds no animation.
QString animated_hierarchy(QByteArrayView data)
{
    qint64 pos = 0;
    while (pos + 8 <= data.size()) {
        const quint32 type = qFromLittleEndian<quint32>(data.data() + pos);
        // The top bit of the size is masked off so that only the length is used to step to the
        // next chunk.
        const qint64 size = qFromLittleEndian<quint32>(data.data() + pos + 4) & 0x7FFFFFFF;
        if (type == ANIMATION || type == COMPRESSED_ANIMATION) {
            qint64 sub = pos + 8;
            const qint64 end = std::min<qint64>(pos + 8 + size, data.size());
            while (sub + 8 <= end) {
                const quint32 sub_type = qFromLittleEndian<quint32>(data.data() + sub);
                const qint64 sub_size = qFromLittleEndian<quint32>(data.data() + sub + 4) & 0x7FFFFFFF;
                // Needs 36 bytes of header data inside the outer chunk before taking the name,
                // which starts 20 bytes into the header's data.
                if ((sub_type == ANIMATION_HEADER || sub_type == COMPRESSED_ANIMATION_HEADER) && sub + 8 + 36 <= end)
                    return fixed_name(data.sliced(sub + 8 + 20, STRING_LENGTH));
                sub += 8 + sub_size;
            }
            // Only the first animation chunk is looked at; if it has no header within its bounds,
            // the file names no hierarchy.
            return QString();
        }
        pos += 8 + size;
    }
    return QString();
}

}  // namespace

// The HLod's name wins over an animation's, and a plain animation is checked before a compressed
// one.
QString required_hierarchy_name(const DataContext &context)
{
    if (context.hlod && context.hlod->header)
        return context.hlod->header->hierarchy_name;
    if (context.animation && context.animation->header)
        return context.animation->header->hierarchy_name;
    if (context.compressed_animation && context.compressed_animation->header)
        return context.compressed_animation->header->hierarchy_name;
    return QString();
}

std::optional<Hierarchy> find_model_hierarchy(const DataContext &context, const AssetResolver *resolver,
                                              const QString &model_name, QString *unread)
{
    // A hierarchy in the file itself is returned without any lookup, and unread is left untouched.
    if (context.hierarchy)
        return context.hierarchy;
    if (!resolver)
        return std::nullopt;
    const QString name = required_hierarchy_name(context);
    if (name.isEmpty())
        return std::nullopt;
    const auto bytes = find_hierarchy(*resolver, name, model_name);
    if (!bytes)
        return std::nullopt;
    // unread is written only when a file was found but gave no hierarchy; the early returns above
    // leave it as the caller set it.
    QString problem;
    try {
        DataContext other;
        // Loads into a fresh context, so the caller's context is not changed by the lookup.
        load_file(other, QByteArrayView(*bytes));
        if (other.hierarchy)
            return other.hierarchy;
        problem = QStringLiteral("its file holds no skeleton");
    } catch (const std::exception &error) {
        problem = QStringLiteral("its file is damaged: ") + QString::fromUtf8(error.what());
    }
    if (unread)
        *unread = problem;
    return std::nullopt;
}

std::vector<NamedClip> find_animations(const AssetResolver &resolver, const QString &hierarchy_name)
{
    std::vector<NamedClip> clips;
    if (hierarchy_name.isEmpty())
        return clips;
    // Every resolver name is tried, but only names ending in .w3d (in any case) are read.
    for (const QString &name : resolver.names()) {
        if (!name.endsWith(QLatin1String(".w3d"), Qt::CaseInsensitive))
            continue;
        const auto bytes = resolver.find(name);
        // The cheap header scan comes first; a full load is spent only on files whose animation
        // names this hierarchy.
        if (!bytes || animated_hierarchy(QByteArrayView(*bytes)).compare(hierarchy_name, Qt::CaseInsensitive) != 0)
            continue;
        try {
            DataContext other;
            load_file(other, QByteArrayView(*bytes));
            if (auto clip = AnimationClip::from_context(other))
                clips.push_back({name, std::move(*clip)});
        } catch (const std::exception &) {
            // A damaged file is no animation for this model.
        }
    }
    return clips;
}

}  // namespace model
