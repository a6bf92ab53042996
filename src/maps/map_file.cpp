/*
 * Turns a map file's bytes into a MapFile. unwrap_map removes a RefPack or zlib wrapper, then
 * MapFile::read parses the name table, lists the chunks and decodes the height map, the WorldInfo
 * properties and the objects from their byte ranges. All reads go through Reader, which bounds
 * each range, so a short or inconsistent file throws FormatError. Start positions come from
 * objects whose waypointName matches Player_N_Start.
 */
#include "map_file.h"

#include "refpack.h"
#include "utils/errors.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace maps {

namespace {

const char CHUNK_MAGIC[] = "CkMp";
const char REFPACK_MAGIC[] = "EAR\0";
const char ZLIB_MAGIC[] = "ZL5\0";
// zlib cannot expand a stream by more than this.
constexpr qint64 ZLIB_MAX_RATIO = 1032;

// Little-endian values from a range of bytes; running past its end is a
// FormatError naming what was being read.
class Reader {
public:
    // Keeps a pointer into data, so the QByteArray must outlive the reader; begin and end are byte
    // offsets, and end is exclusive.
    Reader(const QByteArray &data, qint64 begin, qint64 end, QString what)
        : m_data(data.constData()), m_pos(begin), m_end(end), m_what(std::move(what))
    {
    }
    qint64 pos() const { return m_pos; }
    qint64 left() const { return m_end - m_pos; }
    void need(qint64 bytes, const char *value) const
    {
        // A negative count fails too, so a badly computed length can never move the position
        // backwards.
        if (bytes < 0 || bytes > left())
            throw FormatError(QStringLiteral("%1 ends inside %2 at byte %3").arg(m_what, QLatin1String(value)).arg(m_pos));
    }
    template <class T>
    T get(const char *value)
    {
        need(sizeof(T), value);
        const T v = qFromLittleEndian<T>(m_data + m_pos);
        m_pos += sizeof(T);
        return v;
    }
    float f32(const char *value)
    {
        const quint32 bits = get<quint32>(value);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    QByteArray bytes(qint64 count, const char *value)
    {
        need(count, value);
        const QByteArray out(m_data + m_pos, qsizetype(count));
        m_pos += count;
        return out;
    }
    const char *raw(qint64 count, const char *value)
    {
        need(count, value);
        const char *at = m_data + m_pos;
        m_pos += count;
        return at;
    }
    // Prefixes the range's name, giving for example "Map's name table announces 9 names, more than
    // it holds".
    [[noreturn]] void fail(const QString &text) const
    {
        throw FormatError(m_what + QLatin1Char(' ') + text);
    }

private:
    const char *m_data;
    qint64 m_pos;
    qint64 m_end;
    QString m_what;
};

// Inflates into a buffer of exactly the declared size and accepts only a stream that fills it and
// ends there; too little, too much or damaged data each throw their own message.
QByteArray inflate_zlib(const char *data, qint64 size, qint64 declared)
{
    // Refused before allocating: 100 compressed bytes can give at most 100 * 1032 + 64 = 103264,
    // so a declared megabyte fails here.
    if (declared > size * ZLIB_MAX_RATIO + 64)
        throw FormatError(QStringLiteral("zlib stream of %1 bytes cannot hold the %2 bytes the map declares")
                              .arg(size)
                              .arg(declared));
    QByteArray out(qsizetype(declared), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw FormatError(QStringLiteral("zlib could not start"));
    // zlib counts in uInt; map files are far below its 4 GiB.
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(std::min<qint64>(size, UINT32_MAX));
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(declared);
    int status = inflate(&z, Z_FINISH);
    // Counted before the probe below, so it holds only what fit the declared size.
    const qint64 given = qint64(z.total_out);
    // With the buffer full and the stream not ended, see whether more would come.
    if (status != Z_STREAM_END && z.avail_out == 0 && status != Z_DATA_ERROR) {
        // One spare byte of room: if zlib writes into it, the stream holds more than declared,
        // which is reported below as Z_BUF_ERROR with given equal to declared.
        unsigned char spare;
        z.next_out = &spare;
        z.avail_out = 1;
        status = inflate(&z, Z_FINISH);
        if (z.avail_out == 0)
            status = Z_BUF_ERROR;
    }
    const QString reason = z.msg ? QString::fromLatin1(z.msg) : QString();
    inflateEnd(&z);
    // Both the end marker and the exact count are needed; a stream that ends early leaves given
    // below declared and reaches the last throw.
    if (status == Z_STREAM_END && given == declared)
        return out;
    if (status == Z_DATA_ERROR)
        throw FormatError(QStringLiteral("zlib stream is damaged: ") + reason);
    if (status == Z_BUF_ERROR && given == declared)
        throw FormatError(QStringLiteral("zlib stream gives more than the %1 bytes the map declares").arg(declared));
    throw FormatError(QStringLiteral("zlib stream ends after %1 of the %2 bytes the map declares").arg(given).arg(declared));
}

// Reads a 16-bit count and that many entries from the caller's reader, advancing it; value sizes
// depend on the type, so an unknown type ends the list.
PropertyList read_properties(Reader &in, const QHash<quint32, QString> &names)
{
    PropertyList list;
    const quint16 count = in.get<quint16>("the number of properties");
    for (int i = 0; i < count; ++i) {
        const quint32 key = in.get<quint32>("a property's key");
        Property property;
        // The key holds the type in its low byte and a name id above it: key 0x00000A03 is id 10,
        // type 3, and an id not in the name table reads as "#10".
        property.type = int(key & 0xFF);
        property.name = names.value(key >> 8, QStringLiteral("#%1").arg(key >> 8));
        switch (property.type) {
        case 0:
            property.value = in.get<quint8>("a true/false property") != 0;
            break;
        case 1:
            property.value = in.get<qint32>("a whole-number property");
            break;
        case 2:
            property.value = in.f32("a real-number property");
            break;
        case 3: {
            const quint16 length = in.get<quint16>("a text property");
            property.value = QString::fromLatin1(in.bytes(length, "a text property"));
            break;
        }
        case 4: {
            const quint16 length = in.get<quint16>("a text property");
            // Length counts UTF-16 code units, two little-endian bytes each, so 5 units take 10
            // bytes.
            const char *text = in.raw(qint64(length) * 2, "a text property");
            QString value(length, Qt::Uninitialized);
            for (int c = 0; c < length; ++c)
                value[c] = QChar(qFromLittleEndian<quint16>(text + 2 * c));
            property.value = value;
            break;
        }
        default:
            // Returns what was read so far, leaving the reader just after this key.
            list.unknown_type = property.type;
            return list;
        }
        list.items.push_back(std::move(property));
    }
    return list;
}

// Takes the reader by value; its range is the chunk's data, so reading past it fails instead of
// touching the next chunk.
HeightMap read_height_map(Reader in, int version)
{
    HeightMap map;
    map.version = version;
    map.width = in.get<qint32>("the width");
    map.height = in.get<qint32>("the height");
    map.border = in.get<qint32>("the border width");
    const qint32 borders = in.get<qint32>("the number of borders");
    if (map.width <= 0 || map.height <= 0)
        in.fail(QStringLiteral("has a size of %1 x %2 cells").arg(map.width).arg(map.height));
    // Version 6 borders hold both corners (four qint32, 16 bytes); earlier ones hold only the far
    // corner (8 bytes), with x0 and y0 left at 0.
    const int border_size = version >= 6 ? 16 : 8;
    // Bounding the count by the bytes left stops a huge count from looping before the data runs
    // out.
    if (borders < 0 || qint64(borders) * border_size > in.left())
        in.fail(QStringLiteral("announces %1 borders, more than it holds").arg(borders));
    for (qint32 i = 0; i < borders; ++i) {
        Playable area;
        if (version >= 6) {
            area.x0 = in.get<qint32>("a border");
            area.y0 = in.get<qint32>("a border");
        }
        area.x1 = in.get<qint32>("a border");
        area.y1 = in.get<qint32>("a border");
        map.playable.push_back(area);
    }
    const qint32 area = in.get<qint32>("the number of cells");
    const qint64 cells = qint64(map.width) * map.height;
    // The comparison is in 64 bits, so a size whose product overflows qint32, such as 70000 x
    // 70000, can never match and fails.
    if (area != cells)
        in.fail(QStringLiteral("holds %1 cells for a size of %2 x %3").arg(area).arg(map.width).arg(map.height));
    // Version 5 and later store 16-bit little-endian elevations; version 4 stores one byte a cell,
    // widened to quint16.
    const int cell_size = version >= 5 ? 2 : 1;
    const auto *data = reinterpret_cast<const unsigned char *>(in.raw(cells * cell_size, "the elevations"));
    if (cell_size == 1) {
        map.elevations.assign(data, data + cells);
    } else {
        map.elevations.reserve(size_t(cells));
        for (qint64 i = 0; i < cells; ++i)
            map.elevations.push_back(quint16(data[2 * i] | (data[2 * i + 1] << 8)));
    }
    // The checks above leave at least one cell, so both iterators point at an element.
    const auto [low, high] = std::minmax_element(map.elevations.begin(), map.elevations.end());
    map.elevation_min = *low;
    map.elevation_max = *high;
    return map;
}

MapObject read_object(Reader in, const QHash<quint32, QString> &names)
{
    MapObject object;
    object.x = in.f32("the position");
    object.y = in.f32("the position");
    object.z = in.f32("the position");
    object.angle = in.f32("the angle");
    object.flags = in.get<quint32>("the flags");
    const quint16 length = in.get<quint16>("the template name");
    object.template_name = QString::fromLatin1(in.bytes(length, "the template name"));
    object.properties = read_properties(in, names);
    return object;
}

} // namespace

QString compression_name(Compression compression)
{
    switch (compression) {
    case Compression::RefPack:
        return QStringLiteral("refpack");
    case Compression::Zlib:
        return QStringLiteral("zlib");
    case Compression::None:
        break;
    }
    return QStringLiteral("none");
}

// A plain chunk file comes back unchanged; a wrapped one has four magic bytes, a 32-bit
// little-endian size of the unwrapped data, then the stream from byte 8.
QByteArray unwrap_map(const QByteArray &bytes, Compression *compression)
{
    const auto set = [&](Compression c) {
        if (compression)
            *compression = c;
    };
    if (bytes.startsWith(QByteArrayView(CHUNK_MAGIC, 4))) {
        set(Compression::None);
        return bytes;
    }
    const bool refpack = bytes.startsWith(QByteArrayView(REFPACK_MAGIC, 4));
    if (!refpack && !bytes.startsWith(QByteArrayView(ZLIB_MAGIC, 4)))
        throw FormatError(QStringLiteral("Not a map file: it begins with neither CkMp, EAR nor ZL5"));
    if (bytes.size() < 8)
        throw FormatError(QStringLiteral("Map file ends inside its header"));
    const qint64 declared = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const char *stream = bytes.constData() + 8;
    const qint64 size = bytes.size() - 8;
    if (!refpack) {
        set(Compression::Zlib);
        return inflate_zlib(stream, size, declared);
    }
    set(Compression::RefPack);
    QByteArray out = refpack_decode(stream, size);
    // The stream's own header sets the size it decodes to; this requires the wrapper's size to
    // agree with it.
    if (out.size() != declared)
        throw FormatError(QStringLiteral("Map file declares %1 bytes, its RefPack stream gives %2")
                              .arg(declared)
                              .arg(out.size()));
    return out;
}

// The first entry with that name wins; with none, the result is an invalid QVariant, which
// converts to an empty string or zero.
QVariant PropertyList::value(const QString &name) const
{
    for (const Property &property : items)
        if (property.name == name)
            return property.value;
    return {};
}

QString MapFile::map_name() const
{
    return world.value(QStringLiteral("mapName")).toString();
}

// Structural problems throw FormatError; an unsupported height-map version or an unknown property
// type only adds a warning.
MapFile MapFile::read(const QByteArray &bytes)
{
    MapFile map;
    map.data = unwrap_map(bytes, &map.compression);
    if (!map.data.startsWith(QByteArrayView(CHUNK_MAGIC, 4)))
        throw FormatError(QStringLiteral("Map's content is not a chunk file: it does not begin with CkMp"));
    Reader in(map.data, 4, map.data.size(), QStringLiteral("Map's name table"));
    const quint32 count = in.get<quint32>("the number of names");
    // Each name takes at least five bytes (a length byte and a 4-byte id): 1000 names need 5000
    // bytes, so the count is bounded before the loop.
    if (qint64(count) * 5 > in.left())
        in.fail(QStringLiteral("announces %1 names, more than it holds").arg(count));
    for (quint32 i = 0; i < count; ++i) {
        const quint8 length = in.get<quint8>("a name");
        const QString name = QString::fromLatin1(in.bytes(length, "a name"));
        map.names.insert(in.get<quint32>("a name's id"), name);
    }

    // Chunks to the end of the range; `nested` says which hold chunks.
    const auto read_chunks = [&map](qint64 begin, qint64 end, const QString &where, auto &&self) -> std::vector<Chunk> {
        std::vector<Chunk> chunks;
        // Each level reads through its own reader bounded by its range, so a child chunk cannot
        // run past its parent.
        Reader at(map.data, begin, end, where);
        while (at.left() > 0) {
            Chunk chunk;
            chunk.id = at.get<quint32>("a chunk header");
            chunk.version = at.get<quint16>("a chunk header");
            chunk.size = at.get<quint32>("a chunk header");
            // The data starts just after the 10-byte header (4 id, 2 version, 4 size), hence
            // offset - 10 in the message below.
            chunk.offset = at.pos();
            chunk.name = map.names.value(chunk.id, QStringLiteral("#%1").arg(chunk.id));
            if (chunk.size > at.left())
                at.fail(QStringLiteral("chunk %1 at byte %2 claims %3 bytes, only %4 remain")
                            .arg(chunk.name)
                            .arg(chunk.offset - 10)
                            .arg(chunk.size)
                            .arg(at.left()));
            // Only steps over the data; its contents are read later through offset and size.
            at.raw(chunk.size, "a chunk");
            // The lambda reaches itself through self; only ObjectsList is treated as holding
            // chunks.
            if (chunk.name == QLatin1String("ObjectsList"))
                chunk.children = self(chunk.offset, chunk.offset + chunk.size, QStringLiteral("Map's ObjectsList"), self);
            chunks.push_back(std::move(chunk));
        }
        return chunks;
    };
    map.chunks = read_chunks(in.pos(), map.data.size(), QStringLiteral("Map"), read_chunks);

    static const QRegularExpression START(QStringLiteral("^Player_(\\d+)_Start$"));
    for (const Chunk &chunk : map.chunks) {
        const auto reader = [&](const Chunk &c) {
            return Reader(map.data, c.offset, c.offset + c.size, QStringLiteral("Map's ") + c.name);
        };
        // Only the first HeightMapData chunk is read; later ones are passed over.
        if (chunk.name == QLatin1String("HeightMapData") && !map.height_map) {
            // An unknown layout skips the chunk with a warning instead of failing the whole map.
            if (chunk.version < 4 || chunk.version > 6) {
                map.warnings << QStringLiteral("height map version %1 is not one this program reads").arg(chunk.version);
                continue;
            }
            map.height_map = read_height_map(reader(chunk), chunk.version);
        } else if (chunk.name == QLatin1String("WorldInfo")) {
            Reader in = reader(chunk);
            map.world = read_properties(in, map.names);
            if (map.world.unknown_type)
                map.warnings << QStringLiteral("unknown property type %1 in WorldInfo").arg(*map.world.unknown_type);
        } else if (chunk.name == QLatin1String("ObjectsList")) {
            for (const Chunk &child : chunk.children) {
                if (child.name != QLatin1String("Object"))
                    continue;
                // Each object gets a reader bounded by its own chunk, so one short object cannot
                // shift the next.
                MapObject object = read_object(reader(child), map.names);
                if (object.properties.unknown_type) {
                    // Said once for each kind, not once for each of a thousand trees.
                    const QString warning = QStringLiteral("unknown property type %1 in the object %2")
                                                .arg(*object.properties.unknown_type)
                                                .arg(object.template_name);
                    if (!map.warnings.contains(warning))
                        map.warnings << warning;
                }
                const QString waypoint = object.properties.value(QStringLiteral("waypointName")).toString();
                const auto match = START.match(waypoint);
                if (match.hasMatch())
                    map.starts.push_back({match.captured(1).toInt(), waypoint, object.x, object.y});
                map.objects.push_back(std::move(object));
            }
        }
    }
    // A stable sort keeps file order among starts with the same player number.
    std::stable_sort(map.starts.begin(), map.starts.end(),
                     [](const StartPosition &a, const StartPosition &b) { return a.player < b.player; });
    return map;
}

} // namespace maps
