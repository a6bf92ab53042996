#pragma once
// Which animations go with a model: those the view offers for it, and the ones a
// user names among them (or as files).

#include "model/view/asset_resolver.h"
#include "model/view/model_assets.h"
#include "model/view/model_scene.h"

#include <QStringList>

#include <vector>

namespace model {

// The animations to export from what the view offers (`offered`: the model's own
// first, then those found for its skeleton). `wanted` names them without case, or
// gives paths of W3D files holding one; a name matching nothing is a warning.
// With `all`, every offered one; with neither, the model's own if it has one.
std::vector<NamedClip> choose_animations(const std::vector<NamedClip> &offered, const QStringList &wanted, bool all,
                                         QStringList &warnings);

// What the view offers: the file's own animation, then the resolver's for the
// scene's skeleton (`model_name`, the model's name there, is passed over).
std::vector<NamedClip> offered_animations(const ModelScene &scene, const AssetResolver *resolver,
                                          const QString &model_name = QString());

}  // namespace model
