/*
 * Builds and filters the animation clip list for a loaded scene. offered_animations puts the
 * scene's own clip first, with an empty source, then the clips the resolver finds for its
 * skeleton. choose_animations then picks from that list by name, by file path or all at once, and
 * adds a warning for each request it cannot satisfy.
 */
#include "model/export/animation_choice.h"

#include "model/w3d/import_w3d.h"

#include <QFileInfo>

#include <algorithm>

namespace model {

std::vector<NamedClip> offered_animations(const ModelScene &scene, const AssetResolver *resolver,
                                          const QString &model_name)
{
    std::vector<NamedClip> clips;
    if (auto own = AnimationClip::from_context(scene.context()))
        clips.push_back({QString(), std::move(*own)});
    if (resolver && scene.hierarchy()) {
        const auto &h = *scene.hierarchy();
        const QString skeleton = h.header ? h.header->name : scene.hierarchy_name();
        // Clips from the model's own file are left out, matched by asset_key. With an empty model
        // name, every found clip is kept.
        for (NamedClip &clip : find_animations(*resolver, skeleton))
            if (model_name.isEmpty() || asset_key(clip.source) != asset_key(model_name))
                clips.push_back(std::move(clip));
    }
    return clips;
}

std::vector<NamedClip> choose_animations(const std::vector<NamedClip> &offered, const QStringList &wanted, bool all,
                                         QStringList &warnings)
{
    if (all)
        return offered;
    std::vector<NamedClip> chosen;
    // With no names and all false, only the model's own clip is chosen, recognised by its empty
    // source; otherwise the result is empty.
    if (wanted.isEmpty()) {
        if (!offered.empty() && offered.front().source.isEmpty())
            chosen.push_back(offered.front());
        return chosen;
    }
    for (const QString &name : wanted) {
        // Names match clip names case-insensitively, and the first match in offered order wins.
        const auto it = std::find_if(offered.begin(), offered.end(), [&](const NamedClip &c) {
            return c.clip.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it != offered.end()) {
            chosen.push_back(*it);
            continue;
        }
        // A name that matches no clip but names an existing file is loaded on its own and its clip
        // is taken. Load failures become warnings instead of exceptions.
        if (QFileInfo(name).isFile()) {
            try {
                DataContext other;
                load_path(other, name);
                if (auto clip = AnimationClip::from_context(other)) {
                    chosen.push_back({name, std::move(*clip)});
                    continue;
                }
                warnings << QStringLiteral("'%1' holds no animation").arg(name);
            } catch (const std::exception &e) {
                warnings << QStringLiteral("'%1' is not a W3D file this program reads: %2")
                                .arg(name, QString::fromLocal8Bit(e.what()));
            }
            continue;
        }
        warnings << QStringLiteral("animation '%1' not found").arg(name);
    }
    return chosen;
}

}  // namespace model
