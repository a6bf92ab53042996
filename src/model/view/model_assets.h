#pragma once
// The files that complete a model: the skeleton its HLod names and the animations
// made for that skeleton, found through a resolver.

#include "model/common/structs/data_context.h"
#include "model/view/animation_clip.h"
#include "model/view/asset_resolver.h"

#include <optional>
#include <vector>

namespace model {

// The skeleton the file needs and does not hold: the one its HLod names, or, in
// an animation file, the one the animation moves; empty when none.
QString required_hierarchy_name(const DataContext &context);

// The file's own hierarchy; else the one its HLod (or its animation) names, looked up as
// `<name>.w3d` (without case) through the resolver, which may be null. When that
// file is there but gives no skeleton (cut short, or another kind of file),
// `unread` says why; it stays empty when the file is not there at all.
std::optional<Hierarchy> find_model_hierarchy(const DataContext &context, const AssetResolver *resolver,
                                              const QString &model_name = QString(), QString *unread = nullptr);

struct NamedClip {
    QString source;  // the file it came from; empty for the model's own
    AnimationClip clip;
};

// Every animation among the resolver's W3D files whose animation names the
// hierarchy (without case). Files that do not load are passed over.
std::vector<NamedClip> find_animations(const AssetResolver &resolver, const QString &hierarchy_name);

}  // namespace model
