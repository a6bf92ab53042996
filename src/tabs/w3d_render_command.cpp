/*
 * Implements the --render command. run_render parses the arguments into RenderOptions, reads the
 * model, chains asset resolvers, makes sure a QApplication exists and writes the picture
 * render_w3d returns. render_w3d builds a ModelScene, poses it from an animation when asked, fits
 * the camera and draws once into an offscreen multisampled framebuffer. It draws in a context it
 * creates, or in one the caller already made current. Problems that still allow a picture go into
 * notes; ones that do not leave the image null and set error. The exit status is 0 on success, 1
 * on failure and 2 on wrong usage.
 */
#include "tabs/w3d_render_command.h"

#include "model/view/gl_view_state.h"
#include "model/view/model_assets.h"
#include "model/view/model_scene.h"
#include "model/export/gltf_export.h"
#include "utils/errors.h"
#include "model/w3d/import_w3d.h"
#include "model/export/model_files.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QRegularExpression>

#include <GL/gl.h>

#include <cstdio>
#include <memory>

namespace {

const char USAGE[] =
    "quenbar --render MODEL OUT.png [--size WxH] [--view NAME] [--shading NAME]\n"
    "                [--textures ARCHIVE|FOLDER]... [--frame N] [--animation NAME|FILE]\n"
    "                [--bones]\n"
    "\n"
    "--render draws a W3D model into a PNG picture without showing a window. Like the\n"
    "window, it needs a display server with OpenGL (for example run it under xvfb-run).\n"
    "MODEL is a W3D file or a file inside a BIG archive as ARCHIVE:NAME; its skeleton,\n"
    "textures and animations are looked up beside it first.\n"
    "  --size WxH          picture size in pixels (default 800x600)\n"
    "  --view NAME         front, back, left, right, top or bottom (default front);\n"
    "                      named by the unit's facing: units face +x, and the front\n"
    "                      view looks at their face\n"
    "  --shading NAME      textured, plain or wireframe (default textured)\n"
    "  --textures ARCHIVE  a BIG archive or a folder to find textures, the skeleton and\n"
    "                      animations in; may be given several times, searched in order\n"
    "  --frame N           pose the model at frame N of its animation\n"
    "  --animation NAME    the animation to pose by (a name found for the model's\n"
    "                      skeleton, or a W3D file); default its own, else the first\n"
    "                      found; without --frame, its frame 0\n"
    "  --bones             draw the skeleton over the meshes (a file with a skeleton\n"
    "                      and no meshes always shows it)\n";

// Flushes at once, so the text is out even when the process ends right after.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// A runtime failure exits with status 1.
int fail(const QString &message)
{
    print(stderr, QStringLiteral("quenbar: %1\n").arg(message));
    return 1;
}

// Wrong usage: exit 2, as every command of the project.
int usage(const QString &message)
{
    print(stderr, QStringLiteral("quenbar: %1 (see quenbar --help)\n").arg(message));
    return 2;
}

int run_render(const QStringList &args, int argc, char **argv)
{
    QStringList positional;
    RenderOptions options;
    QStringList sources;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // Takes the argument after the option and moves i past it; at the end of the list nothing
        // is taken. A value that starts with -- is taken as it is, so "--view --bones" asks for a
        // view named "--bones".
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // --render itself may appear anywhere among the arguments and is skipped.
        if (arg == QLatin1String("--render")) {
            continue;
        } else if (arg == QLatin1String("--bones")) {
            options.bones = true;
        } else if (arg == QLatin1String("--animation")) {
            const std::optional<QString> v = value();
            // Only --animation rejects an empty value, because an empty options.animation means no
            // animation was asked for.
            if (!v || v->isEmpty())
                return usage(QStringLiteral("option %1 needs a value").arg(arg));
            options.animation = *v;
        } else if (arg == QLatin1String("--size") || arg == QLatin1String("--view") ||
                   arg == QLatin1String("--shading") || arg == QLatin1String("--textures") ||
                   arg == QLatin1String("--frame")) {
            const std::optional<QString> v = value();
            if (!v)
                return usage(QStringLiteral("option %1 needs a value").arg(arg));
            if (arg == QLatin1String("--size")) {
                // Each side takes up to five digits, with x or X between them. 1920x1080 passes;
                // 20000x10 matches the pattern but fails the 16384 limit below.
                const auto match = QRegularExpression(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$")).match(*v);
                const int w = match.hasMatch() ? match.captured(1).toInt() : 0;
                const int h = match.hasMatch() ? match.captured(2).toInt() : 0;
                if (w < 1 || h < 1 || w > 16384 || h > 16384)
                    return usage(QStringLiteral("size \"%1\" is not WIDTHxHEIGHT between 1x1 and 16384x16384").arg(*v));
                options.size = QSize(w, h);
            } else if (arg == QLatin1String("--view")) {
                options.view = v->toLower();
                // The valid views are the keys of a fresh GLViewState's camera presets, compared
                // in lower case.
                if (!GLViewState().camera_presets.contains(options.view))
                    return usage(QStringLiteral("view \"%1\" is none of front, back, left, right, top, bottom").arg(*v));
            } else if (arg == QLatin1String("--shading")) {
                qsizetype found = -1;
                // The lookup ignores case, and the position found becomes the Shading value, so
                // shading_names must list the names in the enum's order.
                for (qsizetype k = 0; k < shading_names().size(); ++k)
                    if (shading_names()[k].compare(*v, Qt::CaseInsensitive) == 0)
                        found = k;
                if (found < 0)
                    return usage(QStringLiteral("shading \"%1\" is none of textured, plain, wireframe").arg(*v));
                options.shading = Shading(found);
            } else if (arg == QLatin1String("--textures")) {
                sources << *v;
            } else {
                bool ok = false;
                // Any non-negative number is accepted, fractions too: 2.5 is passed on as the
                // frame.
                const double frame = v->toDouble(&ok);
                if (!ok || frame < 0)
                    return usage(QStringLiteral("frame \"%1\" is not a frame number").arg(*v));
                options.frame = frame;
            }
        } else if (arg.startsWith(QLatin1String("--")) && arg != QLatin1String("--")) {
            return usage(QStringLiteral("unknown option %1").arg(arg));
        } else if (arg != QLatin1String("--")) {
            positional << arg;
        }
    }
    // Exactly two positional arguments are accepted: the model and the output picture.
    if (positional.size() != 2)
        return usage(QStringLiteral("--render needs a model and a picture to write"));

    const QString model_path = positional[0];
    const QString out_path = positional[1];
    model::ModelFile file;
    try {
        file = model::open_model_file(model_path);
    } catch (const QuenbarError &e) {
        return fail(e.message());
    }
    options.model_name = file.name;
    model::DataContext context;
    try {
        // The file's bytes are parsed into a fresh context; any std::exception from the reader
        // ends the command with status 1.
        model::load_file(context, QByteArrayView(file.bytes));
    } catch (const std::exception &e) {
        return fail(QStringLiteral("\"%1\" is not a W3D model this program reads: %2")
                        .arg(model_path, QString::fromLocal8Bit(e.what())));
    }

    // The reader passes over what it does not know; a file in which it knew nothing
    // (a text file, a picture, zero bytes) is no model, and an empty picture of it
    // would pass for success.
    if (context.meshes.empty() && !context.hierarchy && !context.hlod && !context.animation &&
        !context.compressed_animation && context.collision_boxes.empty() && context.dazzles.empty())
        return fail(QStringLiteral("\"%1\" is not a W3D model: it holds no W3D record").arg(model_path));

    // The model's own folder or archive first, then the places given.
    model::ResolverChain chain;
    chain.add(file.place);
    for (const QString &source : sources) {
        // Each --textures path must exist; a missing one fails the whole command instead of being
        // skipped.
        if (!QFileInfo::exists(source))
            return fail(QStringLiteral("\"%1\" does not exist").arg(source));
        try {
            chain.add(model::path_resolver(source));
        } catch (const std::exception &e) {
            return fail(QStringLiteral("cannot open \"%1\": %2").arg(source, QString::fromLocal8Bit(e.what())));
        }
    }

    // Drawing needs the window system's OpenGL; without a display Qt would abort.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return fail(QStringLiteral("--render draws with OpenGL and needs a display server, but none is set "
                                   "(DISPLAY); run it under one, for example with xvfb-run"));
    // In-process callers (the tests) already have their application.
    std::optional<QApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);
    // The chain is passed by pointer and stays alive on this frame while render_w3d draws.
    RenderResult result = render_w3d(context, &chain, options);
    // A null image means render_w3d failed and its error says why; notes are printed only for a
    // picture that was made.
    if (result.image.isNull())
        return fail(result.error);
    for (const QString &note : result.notes)
        print(stderr, QStringLiteral("quenbar: %1\n").arg(note));
    // A name without a suffix is written as PNG. Otherwise Qt picks the format from the suffix, so
    // out.jpg writes a JPEG.
    const QByteArray format = QFileInfo(out_path).suffix().isEmpty() ? QByteArray("PNG") : QByteArray();
    if (!result.image.save(out_path, format.isEmpty() ? nullptr : format.constData()))
        return fail(QStringLiteral("cannot write the picture \"%1\"").arg(out_path));
    return 0;
}

}  // namespace

RenderResult render_w3d(const model::DataContext &context, const model::AssetResolver *resolver,
                        const RenderOptions &options)
{
    RenderResult result;
    // The skeleton is looked up through the resolver, by the model's name.
    const model::ModelScene scene(context, model::find_model_hierarchy(context, resolver, options.model_name));
    if (context.meshes.empty() && !scene.hierarchy())
        result.notes << QStringLiteral("the file holds no mesh and no skeleton was found: the picture is empty");
    if (scene.hierarchy_missing())
        result.notes << QStringLiteral("skeleton \"%1\" not found: %2")
                            .arg(scene.hierarchy_name(), context.meshes.empty()
                                                             ? QStringLiteral("nothing to draw")
                                                             : QStringLiteral("meshes are drawn unplaced"));
    W3DRenderer renderer(scene, resolver);
    // Bones show when they are asked for, or when the file has a skeleton and no meshes.
    renderer.set_show_bones(options.bones || (context.meshes.empty() && scene.hierarchy()));
    // Only the textured picture shows textures; the others lack nothing without them.
    if (options.shading == Shading::Textured)
        for (const QString &name : renderer.missing_textures())
            result.notes << QStringLiteral("texture \"%1\" not found").arg(name);

    // The model is posed only when a frame or an animation is given; with neither it keeps its
    // rest pose.
    if (options.frame || !options.animation.isEmpty()) {
        std::optional<model::AnimationClip> clip;
        if (!options.animation.isEmpty()) {
            QStringList warnings;
            // Exactly one animation is asked for; when none is chosen, the first warning becomes
            // the error, or a "not found" message when there is none.
            auto chosen = model::choose_animations(model::offered_animations(scene, resolver, options.model_name),
                                                   {options.animation}, false, warnings);
            if (chosen.empty()) {
                result.error = warnings.value(0, QStringLiteral("animation \"%1\" not found").arg(options.animation));
                return result;
            }
            clip = std::move(chosen.front().clip);
        } else {
            // Without a named animation, the file's own clip is used; failing that, the first clip
            // found for the skeleton's name.
            clip = model::AnimationClip::from_context(context);
            if (!clip && resolver && scene.hierarchy() && scene.hierarchy()->header) {
                auto clips = model::find_animations(*resolver, scene.hierarchy()->header->name);
                if (!clips.empty())
                    clip = std::move(clips.front().clip);
            }
        }
        const double frame = options.frame.value_or(0.0);
        if (!clip) {
            result.error = QStringLiteral("the model has no animation to take frame %1 from").arg(frame);
            return result;
        }
        // The last frame is num_frames-1, and at least 0. A 10-frame clip allows 0 to 9, so 9.5 is
        // refused; a clip of 0 or 1 frames allows only 0.
        if (frame > std::max(clip->num_frames, 1) - 1) {
            result.error = QStringLiteral("frame %1 is past the animation's last frame, %2")
                               .arg(frame)
                               .arg(std::max(clip->num_frames, 1) - 1);
            return result;
        }
        const size_t pivots = scene.hierarchy() ? scene.hierarchy()->pivots.size() : 0;
        renderer.set_pose(clip->pose(frame, pivots));
    }

    GLViewState state;
    // The camera is fitted only when something will be drawn, and the view preset is set after
    // fitting.
    if (!context.meshes.empty() || scene.hierarchy())
        state.fit_points(renderer.placed_points());
    state.set_camera_preset(options.view);
    state.lighting_preset = options.lighting;

    QOffscreenSurface surface;
    QOpenGLContext gl;
    // A caller that made its own context current (one without a display) draws in it.
    const bool own_context = !QOpenGLContext::currentContext();
    if (own_context) {
        surface.create();
        if (!gl.create() || !gl.makeCurrent(&surface)) {
            result.error = QStringLiteral("cannot get an OpenGL context (is a display server running?)");
            return result;
        }
    }
    {
        // The framebuffer has a depth buffer and 4 samples; toImage resolves the samples into a
        // plain image.
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::Depth);
        format.setSamples(4);
        QOpenGLFramebufferObject fbo(options.size, format);
        if (!fbo.isValid() || !fbo.bind()) {
            result.error = QStringLiteral("cannot draw a picture of %1x%2 pixels")
                               .arg(options.size.width())
                               .arg(options.size.height());
        } else {
            renderer.initialize_gl();
            renderer.resize_gl(options.size.width(), options.size.height(), state);
            renderer.paint_gl(state, options.shading);
            // glFinish waits for the drawing to finish before the pixels are read back.
            glFinish();
            // Converted to RGB32, which drops the alpha channel.
            result.image = fbo.toImage().convertToFormat(QImage::Format_RGB32);
            fbo.release();
        }
        // GL resources are released whether or not drawing succeeded, while the context is still
        // current and before the framebuffer goes out of scope.
        renderer.release_gl();
    }
    // Only a context this function made current is released; a caller's context stays current.
    if (own_context)
        gl.doneCurrent();
    return result;
}

const char *render_usage()
{
    return USAGE;
}

int render_command(const QStringList &args, int argc, char **argv)
{
    return run_render(args, argc, argv);
}
