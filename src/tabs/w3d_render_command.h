#pragma once
// Rendering a W3D model to a picture without a window, and the `--render` command
// of the quenbar program built on it.

#include "model/common/structs/data_context.h"
#include "model/view/asset_resolver.h"
#include "tabs/w3d_renderer.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

struct RenderOptions {
    QSize size{800, 600};
    QString view = QStringLiteral("front");  // a camera preset name
    Shading shading = Shading::Textured;
    QString lighting = QStringLiteral("Default");
    std::optional<double> frame;  // a frame of the animation; none: the rest pose
    QString animation;            // the animation to pose by, by name or file; empty: the model's own or the first found
    bool bones = false;           // draw the skeleton over the meshes
    QString model_name;           // the model's own name, for finding its skeleton beside it
};

struct RenderResult {
    QImage image;       // null when it could not be drawn
    QString error;      // why, when the image is null
    QStringList notes;  // what was missing: skeleton, textures
};

// Draws the model fitted to the picture. `resolver` (may be null) finds its
// skeleton, textures and, for a frame, an animation when the file has none. Needs a
// QGuiApplication whose platform has OpenGL, or an OpenGL context made current.
RenderResult render_w3d(const model::DataContext &context, const model::AssetResolver *resolver,
                        const RenderOptions &options);

// The `--render MODEL OUT.png [--size WxH] [--view NAME] [--shading NAME]
// [--textures ARCHIVE|FOLDER]... [--frame N] [--animation NAME|FILE] [--bones]` command of
// the quenbar program: `args` are the program's arguments, `--render` among them.
// Returns the exit status (2 for wrong usage).
int render_command(const QStringList &args, int argc, char **argv);
// Its part of `quenbar --help`.
const char *render_usage();
