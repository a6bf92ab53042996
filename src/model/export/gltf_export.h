#pragma once
// A model as a glTF 2.0 file, as the view shows it: the skeleton as a tree of
// nodes, rigid meshes on their bones, skinned meshes with a skin, materials with
// their first texture as PNG, and animations as samplers on the bones.

#include "model/view/animation_clip.h"
#include "model/view/asset_resolver.h"
#include "model/export/animation_choice.h"
#include "model/view/model_scene.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace model {

struct GltfOptions {
    int level = -1;  // a level of the scene; -1: the most detailed
    std::vector<AnimationClip> animations;
    QString name;  // the root node's name
};

// The file's bytes: binary glTF (.glb) when `binary`, else JSON with its buffer
// inline. `resolver` (may be null) finds the textures; what is not found or not
// decoded is added to `warnings` and the rest is written.
QByteArray gltf_bytes(const ModelScene &scene, const AssetResolver *resolver, const GltfOptions &options, bool binary,
                      QStringList &warnings);

// Writes the file at `path` whole or not at all; ".glb" (any case) is binary.
void write_gltf(const ModelScene &scene, const AssetResolver *resolver, const GltfOptions &options,
                const QString &path, QStringList &warnings);

}  // namespace model
