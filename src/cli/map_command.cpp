// quenbar-cli map info|preview|unpack: a game map's facts, a picture of its
// terrain, and the plain chunk file inside its wrapper. MAP is a file or
// ARCHIVE:NAME, read into memory without a temporary file.

#include "cli/commands.h"
#include "kistlib/atomic_file.h"

#include "kistlib/kistlib.h"
#include "maps/map_file.h"
#include "maps/map_picture.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace maps;

namespace {

// The longest side, in pixels, a scaled preview may have; a map drawn at --scale 1 is never held
// to it.
constexpr qint64 MAX_PICTURE_SIDE = 8192;

// The map's bytes are held in memory together with the argument that named them, so that every
// later message names the map the way it was written.
struct MapSource {
    QString label; // how messages name it: the argument as given
    QByteArray bytes;
};

// A file, or ARCHIVE:NAME where ARCHIVE is an existing file (the first colon
// that leaves one, so that names may hold colons too).
MapSource read_map_source(const QString &argument)
{
    // An existing file at this exact path wins, so a plain file whose name holds a colon is read
    // whole and never split as ARCHIVE:NAME.
    if (!QFileInfo(argument).isFile()) {
        // Each colon is tried from left to right: for "a:b:c", "a" is tried first and then "a:b".
        // A colon at the very start ends the loop at once, since it would leave an empty archive
        // path.
        for (qsizetype colon = argument.indexOf(QLatin1Char(':')); colon > 0;
             colon = argument.indexOf(QLatin1Char(':'), colon + 1)) {
            const QString archive_path = argument.left(colon);
            if (!QFileInfo(archive_path).isFile())
                continue;
            const auto archive = open_for_reading(archive_path);
            const QString given = argument.mid(colon + 1);
            // The name as given is tried first and is normalized only when the archive lacks it;
            // the error below quotes the spelling as given, not the normalized one.
            const QString name = archive->file_exists(given) ? given : normalize_name(given);
            if (!archive->file_exists(name))
                throw LookupError(QStringLiteral("'%1' holds no file '%2'").arg(archive_path, given));
            return {argument, archive->read_file(name)};
        }
        // Reached when no prefix is an existing file. A path that exists but is no regular file,
        // such as a folder, falls through to read_input_file.
        if (!QFileInfo::exists(argument))
            throw FileSystemError(QStringLiteral("Cannot read '%1': no such file").arg(argument));
    }
    return {argument, read_input_file(argument)};
}

// Reading errors name the map they came from.
template <class F>
auto about(const MapSource &source, F read)
{
    // Only FormatError is caught and thrown again with the label in front; any other exception
    // passes unchanged. The return type is whatever `read` returns, so one wrapper serves both
    // MapFile::read and unwrap_map.
    try {
        return read();
    } catch (const FormatError &error) {
        throw FormatError(QStringLiteral("'%1': %2").arg(source.label, error.message()));
    }
}

void write_result(const QString &path, const QByteArray &bytes)
{
    // "-" sends the bytes to standard output and bypasses AtomicFile.
    if (path == QLatin1String("-")) {
        write_out(bytes);
        return;
    }
    // Written whole or not at all.
    // As an archive is saved: whole or not at all, links followed, the mode
    // and owner kept, a read-only file refused.
    kistlib::AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

// Each warning becomes one message; none of them stops the command.
void warn(const MapSource &source, const MapFile &map)
{
    for (const QString &warning : map.warnings)
        message(QStringLiteral("'%1': %2; what follows it was skipped").arg(source.label, warning));
}

QJsonValue json_value(const Property &property)
{
    // Type codes 0, 1 and 2 give bool, int and double JSON values; any other code is written as a
    // string.
    switch (property.type) {
    case 0:
        return property.value.toBool();
    case 1:
        return property.value.toInt();
    case 2:
        return property.value.toDouble();
    default:
        return property.value.toString();
    }
}

// Without a height map, height_map stays a default QJsonValue, which is written as null. Each
// playable area becomes a [width, height] pair.
QByteArray info_json(const MapFile &map)
{
    QJsonArray chunks;
    for (const Chunk &chunk : map.chunks)
        chunks.append(chunk.name);
    QJsonValue height_map;
    if (const auto &h = map.height_map) {
        QJsonArray playable;
        for (const Playable &area : h->playable)
            playable.append(QJsonArray{area.width(), area.height()});
        height_map = QJsonObject{{"version", h->version},
                                 {"width", h->width},
                                 {"height", h->height},
                                 {"border", h->border},
                                 {"playable", playable},
                                 {"elevation_min", h->elevation_min},
                                 {"elevation_max", h->elevation_max}};
    }
    QJsonObject starts;
    // Starts are keyed by waypoint, so two starts with the same waypoint leave only the last one
    // inserted.
    for (const StartPosition &start : map.starts)
        starts.insert(start.waypoint, QJsonArray{start.x, start.y});
    QJsonObject world;
    for (const Property &property : map.world.items)
        world.insert(property.name, json_value(property));
    const QJsonObject info{{"compression", compression_name(map.compression)},
                           {"chunks", chunks},
                           {"height_map", height_map},
                           {"starts", starts},
                           {"world", world}};
    return QJsonDocument(info).toJson(QJsonDocument::Indented);
}

// The name line appears only when the map has a name, and the text always ends with a newline.
QByteArray info_text(const MapFile &map)
{
    QStringList lines;
    const QString name = map.map_name();
    if (!name.isEmpty())
        lines << QStringLiteral("name: ") + name;
    lines << QStringLiteral("compression: ") + compression_name(map.compression);
    if (const auto &h = map.height_map) {
        lines << QStringLiteral("size: %1 x %2 cells, border %3").arg(h->width).arg(h->height).arg(h->border);
        for (const Playable &area : h->playable)
            lines << QStringLiteral("playable: %1 x %2").arg(area.width()).arg(area.height());
        lines << QStringLiteral("elevation: %1 to %2").arg(h->elevation_min).arg(h->elevation_max);
    } else {
        lines << QStringLiteral("size: no height map");
    }
    lines << QStringLiteral("starts: %1").arg(map.starts.size());
    for (const StartPosition &start : map.starts)
        lines << QStringLiteral("  %1: %2, %3").arg(start.waypoint).arg(start.x, 0, 'f', 1).arg(start.y, 0, 'f', 1);
    lines << QStringLiteral("chunks: %1").arg(map.chunks.size());
    for (const Chunk &chunk : map.chunks)
        lines << QStringLiteral("  %1\tversion %2\t%3 bytes").arg(chunk.name).arg(chunk.version).arg(chunk.size);
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

} // namespace

// The first argument picks the subcommand and the rest go to that subcommand's option parser.
int map_command(const QStringList &args)
{
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    if (sub == QLatin1String("info")) {
        const Parsed parsed = parse_args(rest, {{{"--json"}}, {}});
        expect_args(parsed.operands, 1, 1);
        const MapSource source = read_map_source(parsed.operands[0]);
        const MapFile map = about(source, [&] { return MapFile::read(source.bytes); });
        warn(source, map);
        write_out(parsed.has("--json") ? info_json(map) : info_text(map));
        return 0;
    }
    if (sub == QLatin1String("preview")) {
        const Parsed parsed = parse_args(rest, {{{"--shade"}}, {"--scale"}});
        expect_args(parsed.operands, 2, 2);
        bool ok = false;
        // --scale defaults to 1; a value that is not a number fails toInt and is refused like an
        // out-of-range one.
        const int scale = parsed.value("--scale", QStringLiteral("1")).toInt(&ok);
        if (!ok || scale < 1 || scale > 16)
            usage_error(QStringLiteral("--scale takes a whole number from 1 to 16"));
        const MapSource source = read_map_source(parsed.operands[0]);
        const MapFile map = about(source, [&] { return MapFile::read(source.bytes); });
        warn(source, map);
        if (!map.height_map)
            throw FormatError(QStringLiteral("'%1': the map has no height map to draw").arg(source.label));
        // Enlarged no further than a viewer can open and a desktop can hold;
        // one pixel a cell is never more than the file itself holds.
        const qint64 longest = std::max(map.height_map->width, map.height_map->height);
        // Worked example: for a map 600 cells across, --scale 16 gives 9600 pixels, over 8192, so
        // the message suggests 8192 / 600 = 13. A map wider than 8192 cells is still drawn at
        // scale 1, and the suggestion for it is clamped to 1. `longest` is qint64 so the product
        // cannot overflow an int.
        if (scale > 1 && longest * scale > MAX_PICTURE_SIDE)
            usage_error(QStringLiteral("--scale %1 would make a picture %2 pixels across; at most %3 is drawn, "
                                       "so this map takes --scale %4 at most")
                            .arg(scale)
                            .arg(longest * scale)
                            .arg(MAX_PICTURE_SIDE)
                            .arg(std::max<qint64>(MAX_PICTURE_SIDE / longest, 1)));
        // Starts are marked after the terrain, on the same scale, so they lie over it.
        Picture picture = terrain_picture(*map.height_map, parsed.has("--shade"), scale);
        mark_starts(picture, *map.height_map, map.starts, scale);
        write_result(parsed.operands[1], encode_png(picture));
        return 0;
    }
    if (sub == QLatin1String("unpack")) {
        const Parsed parsed = parse_args(rest, {});
        expect_args(parsed.operands, 2, 2);
        const MapSource source = read_map_source(parsed.operands[0]);
        // The map is only unwrapped, not parsed, so unpack reports no warnings.
        write_result(parsed.operands[1], about(source, [&] { return unwrap_map(source.bytes); }));
        return 0;
    }
    // Reached for an empty or unknown subcommand.
    usage_error(sub.isEmpty() ? QStringLiteral("map needs info, preview or unpack")
                              : QStringLiteral("Unknown map command '%1'").arg(sub));
}
