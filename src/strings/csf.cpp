/*
 * Reads and writes the binary string table. read_csf checks the header, then walks label records
 * and their string records through Reader, whose every read is bounds-checked and named by record
 * and offset in its FormatError. Oddities it can pass over, such as trailing bytes or header
 * counts that disagree with the records, go through report_oddity, which throws when strict and
 * otherwise logs and collects them. write_csf lays out the same fields in the same order,
 * inverting the text units back, so it mirrors the reader field for field.
 */
#include "strings/csf.h"

#include "strings/log.h"
#include "utils/errors.h"

#include <QtEndian>

#include <algorithm>

namespace strings {

namespace {

// Four-byte markers, compared as raw bytes at the start of the file and of each label and string
// record.
const QByteArray FILE_MAGIC = QByteArrayLiteral(" FSC");
const QByteArray LABEL_MAGIC = QByteArrayLiteral(" LBL");
const QByteArray STRING_MAGIC = QByteArrayLiteral(" RTS");
const QByteArray WIDE_MAGIC = QByteArrayLiteral("WRTS");

// Reads values from the bytes, refusing anything past their end with the
// offset of the record being read.
class Reader {
public:
    // Holds a reference, so the bytes must outlive the reader; read_csf keeps both in its own
    // frame.
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    qint64 pos() const { return m_pos; }
    // Every skip() follows a need() or a matching peek(), so the position never passes the end and
    // this stays non-negative.
    qint64 remaining() const { return m_bytes.size() - m_pos; }
    bool at_end() const { return m_pos >= m_bytes.size(); }

    // `what` and `start` name the record for the error.
    void need(qint64 size, const char *what, qint64 start) const
    {
        // With 10 bytes left and 16 needed, the message says 6 more bytes are needed at the
        // current offset.
        if (size > remaining())
            throw FormatError(
                QStringLiteral("The string table ends inside %1 at offset %2: %3 more bytes "
                               "needed at offset %4, the file has %5 bytes")
                    .arg(QLatin1String(what))
                    .arg(start)
                    .arg(size - remaining())
                    .arg(m_pos)
                    .arg(m_bytes.size()));
    }
    // Near the end this returns fewer bytes without failing; a short result never equals a
    // four-byte marker.
    QByteArray peek(qint64 size) const { return m_bytes.mid(m_pos, size); }
    quint32 u32(const char *what, qint64 start)
    {
        need(4, what, start);
        const quint32 value = qFromLittleEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return value;
    }
    QByteArray bytes(qint64 size, const char *what, qint64 start)
    {
        need(size, what, start);
        QByteArray out = m_bytes.mid(m_pos, size);
        m_pos += size;
        return out;
    }
    // Used by read_string for decoding in place; only the span a prior need() checked may be read
    // through it.
    const char *data() const { return m_bytes.constData() + m_pos; }
    void skip(qint64 size) { m_pos += size; }

private:
    const QByteArray &m_bytes;
    qint64 m_pos = 0;
};

// Little-endian like Reader::u32, so a written value reads back the same.
void put_u32(QByteArray &out, quint32 value)
{
    char raw[4];
    qToLittleEndian<quint32>(value, raw);
    out.append(raw, 4);
}

CsfString read_string(Reader &in)
{
    // Every error in this record reports where the record began, not where inside it the read
    // failed.
    const qint64 start = in.pos();
    const char *what = "the string record";
    const QByteArray magic = in.bytes(4, what, start);
    CsfString string;
    string.wide = magic == WIDE_MAGIC;
    // Anything but the two string markers is a broken record in both modes.
    if (!string.wide && magic != STRING_MAGIC)
        throw FormatError(QStringLiteral("Expected a string (\" RTS\" or \"WRTS\") at offset %1, "
                                         "found \"%2\"")
                              .arg(start)
                              .arg(QString::fromLatin1(magic.toHex(' '))));
    const quint32 units = in.u32(what, start);
    // Checks the whole text before resizing, so a corrupt unit count cannot allocate past what the
    // file holds; the qint64 product cannot overflow.
    in.need(qint64(units) * 2, what, start);
    string.text.resize(units);
    char16_t *text = reinterpret_cast<char16_t *>(string.text.data());
    const uchar *raw = reinterpret_cast<const uchar *>(in.data());
    for (quint32 i = 0; i < units; ++i)
        text[i] = char16_t(~(raw[2 * i] | (raw[2 * i + 1] << 8)) & 0xFFFF);
    in.skip(qint64(units) * 2);
    if (string.wide) {
        const quint32 size = in.u32(what, start);
        string.extra = in.bytes(size, what, start);
    }
    return string;
}

} // namespace

// Counts only what the lists hold, overwriting the header values kept from reading.
void CsfFile::recount()
{
    label_count = quint32(labels.size());
    quint32 strings = 0;
    for (const CsfLabel &label : labels)
        strings += quint32(label.strings.size());
    string_count = strings;
}

void report_oddity(const QString &message, ReadMode mode, QStringList *warnings)
{
    // Strict mode turns every oddity into a FormatError, so nothing is logged or collected then.
    if (mode == ReadMode::Strict)
        throw FormatError(message);
    qCWarning(lcStrings).noquote() << message;
    if (warnings)
        warnings->append(message);
}

bool looks_like_csf(const QByteArray &bytes)
{
    return bytes.startsWith(FILE_MAGIC);
}

CsfFile read_csf(const QByteArray &bytes, ReadMode mode, QStringList *warnings)
{
    auto warn = [&](const QString &message) { report_oddity(message, mode, warnings); };

    if (!looks_like_csf(bytes))
        throw FormatError(QStringLiteral("Not a CSF string table: it does not begin with \" FSC\""));
    // Checked before any read, so the header reads below cannot fail.
    if (bytes.size() < CSF_HEADER_SIZE)
        throw FormatError(QStringLiteral("The string table ends inside its header: the header is "
                                         "%1 bytes, the file has %2")
                              .arg(CSF_HEADER_SIZE)
                              .arg(bytes.size()));
    Reader in(bytes);
    const char *header = "the header";
    in.skip(4);
    CsfFile file;
    file.version = in.u32(header, 0);
    file.label_count = in.u32(header, 0);
    file.string_count = in.u32(header, 0);
    file.reserved = in.u32(header, 0);
    file.language = in.u32(header, 0);

    quint32 strings_read = 0;
    while (!in.at_end()) {
        const qint64 start = in.pos();
        // A wrong marker is kept only once the header's label count is reached; with 2 labels
        // announced and 2 read, 5 further bytes become `trailing` with a warning, while before
        // that they throw in either mode.
        if (in.peek(4) != LABEL_MAGIC) {
            // Once the header's labels are all there, what follows is no label:
            // keep it as it is. Before that it is a broken record.
            if (qint64(file.labels.size()) >= qint64(file.label_count)) {
                warn(QStringLiteral("%1 bytes after the last label at offset %2 are kept as they are")
                         .arg(in.remaining())
                         .arg(start));
                file.trailing = in.bytes(in.remaining(), "", start);
                break;
            }
            // Fewer than 4 bytes left make need() throw the "ends inside" message instead of the
            // marker mismatch.
            if (in.remaining() < 4)
                in.need(4, "the label record", start);
            throw FormatError(QStringLiteral("Expected a label (\" LBL\") at offset %1, found \"%2\"")
                                  .arg(start)
                                  .arg(QString::fromLatin1(in.peek(4).toHex(' '))));
        }
        const char *what = "the label record";
        in.skip(4);
        const quint32 count = in.u32(what, start);
        const quint32 name_size = in.u32(what, start);
        CsfLabel label;
        label.name = in.bytes(name_size, what, start);
        // Each string takes at least 8 bytes: a corrupt count reserves no
        // more than the file could hold, and the loop stops at its end.
        label.strings.reserve(qsizetype(std::min<qint64>(count, in.remaining() / 8)));
        // A bad string throws out of read_csf, so a partly read label is never appended.
        for (quint32 i = 0; i < count; ++i)
            label.strings.append(read_string(in));
        strings_read += count;
        file.labels.append(std::move(label));
    }

    // Count mismatches are warnings, not errors: the counts as read stay in the file and are
    // written back unchanged.
    if (qint64(file.labels.size()) != qint64(file.label_count))
        warn(QStringLiteral("The header announces %1 labels, the file holds %2")
                 .arg(file.label_count)
                 .arg(file.labels.size()));
    if (strings_read != file.string_count)
        warn(QStringLiteral("The header announces %1 strings, the file holds %2")
                 .arg(file.string_count)
                 .arg(strings_read));
    return file;
}

QByteArray write_csf(const CsfFile &file)
{
    // The exact output size: 12 bytes per label plus its name, 8 per string plus 2 per unit, and
    // for wide strings 4 plus the extra; a label "A" with one plain two-unit string takes 12+1+8+4
    // = 25 bytes.
    qint64 size = CSF_HEADER_SIZE + file.trailing.size();
    for (const CsfLabel &label : file.labels) {
        size += 12 + label.name.size();
        for (const CsfString &string : label.strings)
            size += 8 + string.text.size() * 2 + (string.wide ? 4 + string.extra.size() : 0);
    }
    QByteArray out;
    out.reserve(size);
    out += FILE_MAGIC;
    put_u32(out, file.version);
    // The header counts are written as stored, not recomputed; after edits, recount() makes them
    // agree with the labels.
    put_u32(out, file.label_count);
    put_u32(out, file.string_count);
    put_u32(out, file.reserved);
    put_u32(out, file.language);
    for (const CsfLabel &label : file.labels) {
        out += LABEL_MAGIC;
        // Each label's own string count comes from its list, not from a stored value.
        put_u32(out, quint32(label.strings.size()));
        put_u32(out, quint32(label.name.size()));
        out += label.name;
        for (const CsfString &string : label.strings) {
            out += string.wide ? WIDE_MAGIC : STRING_MAGIC;
            put_u32(out, quint32(string.text.size()));
            const qsizetype at = out.size();
            out.resize(at + string.text.size() * 2);
            uchar *raw = reinterpret_cast<uchar *>(out.data() + at);
            const char16_t *text = reinterpret_cast<const char16_t *>(string.text.constData());
            for (qsizetype i = 0; i < string.text.size(); ++i) {
                // Inverts each unit again and stores it low byte first, undoing read_string's
                // decoding exactly.
                const quint16 unit = quint16(~text[i]);
                raw[2 * i] = uchar(unit & 0xFF);
                raw[2 * i + 1] = uchar(unit >> 8);
            }
            if (string.wide) {
                put_u32(out, quint32(string.extra.size()));
                out += string.extra;
            }
        }
    }
    // Bytes that followed the last label on reading go back after the labels.
    out += file.trailing;
    return out;
}

} // namespace strings
