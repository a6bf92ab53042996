// quenbar-cli w3d FILE: what the W3D reader makes of a model, as one JSON object;
// quenbar-cli w3d export MODEL OUT.glb|OUT.gltf: the model as a glTF file.

#include "cli/commands.h"

#include "model/export/gltf_export.h"
#include "model/export/model_files.h"
#include "model/view/model_assets.h"
#include "model/view/model_scene.h"
#include "model/w3d/chunk_types.h"
#include "model/w3d/import_w3d.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QFileInfo>
#include <QtEndian>

#include <cstdio>

namespace {

// Keys stay in the order a reader expects; Qt's object type would sort them, so
// objects are put together by hand and only strings go through Qt for escaping.
class JsonObject {
public:
    // Appends one `"key": json` pair. The first pair opens the object with "{" and later ones are
    // preceded by ", ", so add("a", "1").add("b", "2") builds {"a": 1, "b": 2 and done() adds the
    // closing brace. The key is copied without escaping, so it must be a literal without quotes or
    // backslashes. The value must already be JSON text, as str(), num(), boolean() and list()
    // produce. The method returns *this so that calls chain.
    JsonObject &add(const char *key, const QByteArray &json)
    {
        // An empty buffer is the only sign that no pair has been added yet, which is why the
        // object's opening brace is written here rather than in a constructor.
        m_out += m_out.isEmpty() ? "{" : ", ";
        m_out += '"';
        m_out += key;
        m_out += "\": ";
        m_out += json;
        return *this;
    }
    // An object with no pairs is given as {}. The method is const and does not reset the buffer,
    // so calling it again gives the same text.
    QByteArray done() const { return m_out.isEmpty() ? QByteArray("{}") : m_out + '}'; }

private:
    // The object's text so far, without its closing brace.
    QByteArray m_out;
};

// Lets Qt escape the string: the text is put in a one-element array, written compactly, and the
// brackets are cut off. For example, a"b becomes ["a\"b"] and then "a\"b". This relies on compact
// output putting nothing between the brackets and the element.
QByteArray str(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray num(qint64 n) { return QByteArray::number(n); }

QByteArray boolean(bool b) { return b ? "true" : "false"; }

// Joins JSON values that are already encoded; no items gives [].
QByteArray list(const QList<QByteArray> &items) { return '[' + items.join(", ") + ']'; }

// Encodes each element with f, keeping the vector's order.
template <class T, class F>
QByteArray list_of(const std::vector<T> &items, F f)
{
    QList<QByteArray> out;
    for (const T &item : items)
        out.append(f(item));
    return list(out);
}

// Stands for a header chunk the file lacked, so absent fields appear as null rather than as 0 or
// "".
const QByteArray NUL = "null";

// Fields read from the header are null when the mesh has no header. Every element count is always
// a number, 0 included, so a reader can tell a missing header apart from empty arrays.
QByteArray mesh_json(const model::Mesh &m)
{
    JsonObject o;
    const auto &h = m.header;
    o.add("mesh_name", h ? str(h->mesh_name) : NUL)
        .add("container_name", h ? str(h->container_name) : NUL)
        .add("version", h ? str(h->version.to_string()) : NUL)
        .add("attrs", h ? num(h->attrs) : NUL)
        .add("face_count", h ? num(h->face_count) : NUL)
        .add("vert_count", h ? num(h->vert_count) : NUL)
        .add("user_text", str(m.user_text))
        .add("verts", num(qint64(m.verts.size())))
        .add("normals", num(qint64(m.normals.size())))
        .add("vert_infs", num(qint64(m.vert_infs.size())))
        .add("triangles", num(qint64(m.triangles.size())))
        .add("shade_ids", num(qint64(m.shade_ids.size())))
        .add("shaders", num(qint64(m.shaders.size())))
        .add("vert_materials", num(qint64(m.vert_materials.size())))
        .add("textures", list_of(m.textures, [](const model::Texture &t) { return str(t.file); }))
        .add("shader_materials", num(qint64(m.shader_materials.size())))
        .add("material_passes", num(qint64(m.material_passes.size())))
        .add("aabbtree", boolean(m.aabbtree.has_value()));
    // The prelit kinds the mesh carries, always in this order; [] when it has none.
    QList<QByteArray> prelit;
    if (m.prelit_unlit)
        prelit.append(str(QStringLiteral("prelit_unlit")));
    if (m.prelit_vertex)
        prelit.append(str(QStringLiteral("prelit_vertex")));
    if (m.prelit_lightmap_multi_pass)
        prelit.append(str(QStringLiteral("prelit_lightmap_multi_pass")));
    if (m.prelit_lightmap_multi_texture)
        prelit.append(str(QStringLiteral("prelit_lightmap_multi_texture")));
    o.add("prelit", list(prelit));
    return o.done();
}

QByteArray hierarchy_json(const model::Hierarchy &h)
{
    return JsonObject()
        .add("name", h.header ? str(h.header->name) : NUL)
        .add("num_pivots", h.header ? num(h.header->num_pivots) : NUL)
        .add("pivots", list_of(h.pivots, [](const model::HierarchyPivot &p) { return str(p.name); }))
        .done();
}

QByteArray hlod_json(const model::HLod &h)
{
    return JsonObject()
        .add("model_name", h.header ? str(h.header->model_name) : NUL)
        .add("hierarchy_name", h.header ? str(h.header->hierarchy_name) : NUL)
        .add("lod_arrays", num(qint64(h.lod_arrays.size())))
        .done();
}

QByteArray animation_json(const model::Animation &a)
{
    const auto &h = a.header;
    return JsonObject()
        .add("name", h ? str(h->name) : NUL)
        .add("hierarchy_name", h ? str(h->hierarchy_name) : NUL)
        .add("num_frames", h ? num(h->num_frames) : NUL)
        .add("frame_rate", h ? num(h->frame_rate) : NUL)
        .add("channels", num(qint64(a.channels.size())))
        .done();
}

QByteArray compressed_json(const model::CompressedAnimation &a)
{
    const auto &h = a.header;
    return JsonObject()
        .add("name", h ? str(h->name) : NUL)
        .add("hierarchy_name", h ? str(h->hierarchy_name) : NUL)
        .add("num_frames", h ? num(h->num_frames) : NUL)
        .add("flavor", h ? num(h->flavor) : NUL)
        .add("time_coded_channels", num(qint64(a.time_coded_channels.size())))
        .add("adaptive_delta_channels", num(qint64(a.adaptive_delta_channels.size())))
        .add("time_coded_bit_channels", num(qint64(a.time_coded_bit_channels.size())))
        .add("motion_channels", num(qint64(a.motion_channels.size())))
        .done();
}

// Another kind of file would otherwise read as an empty model.
void refuse_other_files(const QByteArray &data, const QString &label)
{
    // Throws FormatError with the label when the bytes do not start with a model chunk, before any
    // parsing is done.
    if (!model::starts_with_model_chunk(data))
        throw FormatError(QStringLiteral("'%1' is not a W3D file (it does not start with a model chunk)").arg(label));
}

// Loads the model; an error in its data names the file, as a script's log needs.
void load_model(model::DataContext &context, const QByteArray &data, const QString &label)
{
    // Rethrows encoding and format errors as the same type with "'label': " in front, so callers
    // still tell the kinds apart while the message names the file. Any other exception passes
    // through unchanged.
    try {
        model::load_file(context, data);
    } catch (const EncodingError &error) {
        throw EncodingError(QStringLiteral("'%1': %2").arg(label, error.message()));
    } catch (const FormatError &error) {
        throw FormatError(QStringLiteral("'%1': %2").arg(label, error.message()));
    }
}

// The whole file, refused when its first chunk is not a model part: another
// kind of file would otherwise read as an empty model.
QByteArray read_model_file(const QString &path)
{
    const QByteArray data = read_input_file(path);
    refuse_other_files(data, path);
    return data;
}

// null when the value is absent, otherwise f's JSON for the value.
template <class T, class F>
QByteArray optional_json(const std::optional<T> &value, F f)
{
    return value ? f(*value) : NUL;
}

// A warning of the export: the file is still written.
void warn(const QString &text)
{
    // Written in the same "quenbar-cli: " form as the program's other messages and flushed at
    // once, so each warning appears as soon as it is given.
    std::fprintf(stderr, "quenbar-cli: Warning: %s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Arguments are parsed by hand, and options may come before, between or after the two operands.
// Every usage check (options, operand count, suffix, --lod) is done before any file is opened, so
// a wrong command line reads nothing and writes nothing.
int export_command(const QStringList &args)
{
    QStringList operands, sources, animations;
    QString lod;
    bool all_animations = false;
    bool options_end = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // A lone "-" and everything after "--" count as operands even though they start with "-".
        if (options_end || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            operands << arg;
        } else if (arg == QLatin1String("--")) {
            options_end = true;
        } else if (arg == QLatin1String("--all-animations")) {
            all_animations = true;
        } else if (arg == QLatin1String("--textures") || arg == QLatin1String("--animation") ||
                   arg == QLatin1String("--lod")) {
            // A value option given last on the line has no value and is a usage error. The next
            // argument is taken as the value even when it starts with "-".
            if (i + 1 >= args.size())
                throw UsageError{QStringLiteral("Option '%1' needs a value").arg(arg)};
            const QString value = args[++i];
            // --textures and --animation add to their lists on each use; --lod keeps only the last
            // value given.
            if (arg == QLatin1String("--textures"))
                sources << value;
            else if (arg == QLatin1String("--animation"))
                animations << value;
            else
                lod = value;
        } else {
            throw UsageError{QStringLiteral("Unknown option '%1'").arg(arg)};
        }
    }
    // Exactly MODEL and OUT; a third operand is also a usage error.
    if (operands.size() != 2)
        throw UsageError{QStringLiteral("usage: quenbar-cli w3d export MODEL OUT.glb|OUT.gltf [--textures ARCHIVE|FOLDER]... "
                                        "[--animation NAME|FILE]... [--lod N] [--all-animations]")};
    const QString out = operands[1];
    // The suffix is compared in lower case, so OUT.GLB is accepted. Only the text after the last
    // dot counts, so "a.tar.glb" is a .glb.
    const QString suffix = QFileInfo(out).suffix().toLower();
    if (suffix != QLatin1String("glb") && suffix != QLatin1String("gltf"))
        throw UsageError{QStringLiteral("'%1' names no glTF file: end it in .glb (binary) or .gltf (text)").arg(out)};
    // Stays -1 when --lod is absent. The user's 1-based level becomes 0-based: "--lod 2" gives 1,
    // while "--lod 0" gives -1 and "--lod x" fails to convert, and both are refused. isNull()
    // tells an absent option from an empty value, so "--lod ''" is refused rather than ignored.
    int level = -1;
    if (!lod.isNull()) {
        bool ok = false;
        level = lod.toInt(&ok) - 1;
        if (!ok || level < 0)
            throw UsageError{QStringLiteral("--lod takes a level number from 1 up, not '%1'").arg(lod)};
    }

    const model::ModelFile file = model::open_model_file(operands[0]);
    refuse_other_files(file.bytes, file.label);
    model::DataContext context;
    load_model(context, file.bytes, file.label);
    // A file that loads but holds none of the four kinds has nothing to export, so it is refused
    // here instead of producing an empty glTF.
    if (context.meshes.empty() && !context.hierarchy && !context.animation && !context.compressed_animation)
        throw FormatError(QStringLiteral("'%1' holds no mesh, skeleton or animation to export").arg(file.label));

    // The model's own place first, then the places given, in order.
    model::ResolverChain chain;
    chain.add(file.place);
    for (const QString &source : sources) {
        // Sources are checked in the order given, and the first missing one stops the export
        // before the skeleton is looked up.
        if (!QFileInfo::exists(source))
            throw FileSystemError(QStringLiteral("Cannot read '%1': no such file or folder").arg(source));
        chain.add(model::path_resolver(source));
    }
    // Warnings are gathered here and printed only after write_gltf returns, so they come after the
    // file is written and the command still returns 0.
    QStringList warnings;
    QString unread;
    // When the skeleton was found but could not be read, `unread` holds the reason, and the
    // warning then quotes it; when `unread` is empty the warning says the skeleton was not found.
    const model::ModelScene scene(context, model::find_model_hierarchy(context, &chain, file.name, &unread));
    if (scene.hierarchy_missing())
        warnings << (unread.isEmpty()
                         ? QStringLiteral("skeleton '%1' not found: the meshes are exported unplaced").arg(scene.hierarchy_name())
                         : QStringLiteral("skeleton '%1' could not be read (%2): the meshes are exported unplaced")
                               .arg(scene.hierarchy_name(), unread));
    // Checked against the scene's levels once they are known. With 3 levels, "--lod 4" gives level
    // 3, and 3 >= 3 is refused as "has 3 level(s) of detail, not 4". The default -1 always passes.
    if (level >= int(scene.levels().size()))
        throw ValueError(QStringLiteral("'%1' has %2 level(s) of detail, not %3")
                             .arg(file.label)
                             .arg(scene.levels().size())
                             .arg(level + 1));
    model::GltfOptions options;
    options.level = level;
    // The last "\"-separated part of the model's name, without its final suffix:
    // "art\w3d\tank.w3d" gives "tank".
    options.name = QFileInfo(file.name.section(QLatin1Char('\\'), -1)).completeBaseName();
    // The chain of places is searched for animations only when --animation or --all-animations
    // asks for them; otherwise offered_animations is called without the chain.
    const bool want_offered = all_animations || !animations.isEmpty();
    const std::vector<model::NamedClip> offered =
        want_offered ? model::offered_animations(scene, &chain, file.name)
                     : model::offered_animations(scene, nullptr);
    // The chosen clips are moved into the options; choose_animations may add to the same warnings
    // list.
    for (model::NamedClip &clip : model::choose_animations(offered, animations, all_animations, warnings))
        options.animations.push_back(std::move(clip.clip));
    model::write_gltf(scene, &chain, options, out, warnings);
    for (const QString &warning : warnings)
        warn(warning);
    return 0;
}

}  // namespace

int w3d_command(const QStringList &args)
{
    // value(0) gives an empty string when no argument is given, so an empty command line falls
    // through to the count check instead of indexing out of range.
    if (args.value(0) == QLatin1String("export"))
        return export_command(args.mid(1));
    // Anything other than exactly one FILE after "w3d" is refused.
    if (args.size() != 1)
        throw ValueError(QStringLiteral("usage: quenbar-cli w3d FILE"));
    model::DataContext ctx;
    load_model(ctx, read_model_file(args.first()), args.first());
    // One JSON object with its keys in this fixed order, followed by a newline, so the output is
    // one line.
    const QByteArray out =
        JsonObject()
            .add("meshes", list_of(ctx.meshes, mesh_json))
            .add("hierarchy", optional_json(ctx.hierarchy, hierarchy_json))
            .add("hlod", optional_json(ctx.hlod, hlod_json))
            .add("animation", optional_json(ctx.animation, animation_json))
            .add("compressed_animation", optional_json(ctx.compressed_animation, compressed_json))
            .add("collision_boxes",
                 list_of(ctx.collision_boxes, [](const model::CollisionBox &b) { return str(b.name_); }))
            .add("dazzles", list_of(ctx.dazzles, [](const model::Dazzle &d) { return str(d.name_); }))
            .done()
        + '\n';
    // Written as raw bytes and flushed, so the output is complete before the command returns.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    return 0;
}
