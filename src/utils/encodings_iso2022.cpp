// The stateful codecs: ISO-2022 with CPython's escape-sequence logic over its charsets' tables, and hz.

#include "encoding_codecs.h"

#include <unordered_map>

namespace codecs {

// ESC opens a designation or single shift, SO and SI switch between G0 and G1, and the final byte
// 'B' designates ASCII. MARK_ASCII doubles as the value of a G set that holds ASCII, as opposed to
// 'B' | 0x80, the two-byte set designated by ESC $ B.
constexpr std::uint8_t CH_ESC = 0x1B, CH_SO = 0x0E, CH_SI = 0x0F;
constexpr std::uint8_t MARK_ASCII = 'B';



// Adds the inverse of a charset table to an encoding map (code points >= 0x80,
// first code winning; entries already there stay).
void add_inverse(std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, int table, int designation)
{
    // Values carrying PAIR, which stand for two code points, cannot be written from one code
    // point, so they are skipped. Values below 0x80 are skipped because the encoder writes ASCII
    // directly. Because emplace never replaces, a code point found in several charsets keeps the
    // designation of the first call.
    const IsoTable &t = ISO_TABLES[table];
    for (int r = 0; r < t.run_count; ++r) {
        const MbRun &run = t.runs[r];
        for (int k = 0; k < run.count; ++k) {
            std::uint32_t v = MB_VALUES[run.offset + k];
            if ((v & PAIR) || v < 0x80)
                continue;
            // A run with depth packs its prefix as the high byte. For example, prefix 0x30, first
            // 0x21 and k 1 give 0x3022, while a flat run gives just first + k.
            std::uint32_t code = run.depth ? ((run.prefix << 8) | std::uint32_t(run.first + k)) : std::uint32_t(run.first + k);
            map.emplace(v, std::make_pair(designation, code));
        }
    }
}

// Extra entries are triples of code point, designation and code. A negative designation removes
// the code point, and any other value overwrites whatever the tables put there.
void apply_iso_extra(std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, const std::int32_t *extra, int count)
{
    for (int k = 0; k < count; ++k) {
        const std::int32_t *e = extra + 3 * k;
        if (e[1] < 0)
            map.erase(char32_t(e[0]));
        else
            map[char32_t(e[0])] = {e[1], std::uint32_t(e[2])};
    }
}

// Designations are added in index order, each from the first non-G2 mark with the same mark byte,
// so the earliest designation wins shared code points. The extras are applied last so that they
// override the tables.
void build_iso(Iso &t, const IsoData *data)
{
    t.data = data;
    for (int d = 0; d < data->designation_count; ++d) {
        for (int m = 0; m < data->mark_count; ++m) {
            if (!data->marks[m].g2 && data->marks[m].mark == data->designations[d].mark) {
                add_inverse(t.encode, data->marks[m].table, d);
                break;
            }
        }
    }
    apply_iso_extra(t.encode, data->extra, data->extra_count);
}

// Returns null when the codec has no mark with this byte in this role. The decoder relies on this
// to reject unknown designations.
const IsoMark *find_mark(const IsoData *data, std::uint8_t mark, bool g2)
{
    for (int m = 0; m < data->mark_count; ++m)
        if (data->marks[m].mark == mark && data->marks[m].g2 == g2)
            return &data->marks[m];
    return nullptr;
}

template <class P>
QString decode_iso2022(const IsoData *data, const QByteArray &bytes, P &probe)
{
    const char *name = data->name;
    const bool korean = std::strcmp(name, "iso2022_kr") == 0;
    const bool no_shift = !korean;   // the Japanese codecs ignore SO and SI
    const bool jisx0208_ext = !korean;  // ESC & @ ESC $ B
    const bool use_g2 = std::strcmp(name, "iso2022_jp_2") == 0;
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    OutFor<P> out;
    out.reserve(n);
    // The G0, G1 and G2 sets all start as ASCII. An entry holds the final byte of its designation,
    // with 0x80 added for the two-byte ($) forms.
    std::uint8_t g[3] = {MARK_ASCII, MARK_ASCII, MARK_ASCII};
    bool shifted = false;
    bool esc_throughout = false;
    auto is_escend = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '@'; };
    auto illegal = [&](qsizetype at, qsizetype len) { decode_error(name, bytes, at, at + len, "illegal multibyte sequence"); };
    auto incomplete = [&](qsizetype at) { decode_error(name, bytes, at, n, "incomplete multibyte sequence"); };
    qsizetype i = 0;
    while (i < n) {
        // A round makes at most one character, from byte i unless said otherwise;
        // escapes and shifts make none, and the next round marks again.
        probe.mark(out.size(), i);
        std::uint8_t c = s[i];
        // An ESC that began no designation or shift puts the decoder in this mode. Each byte is
        // copied as one unit until a byte from A to Z or @ ends it.
        if (esc_throughout) {
            // After an escape that is not ISO-2022: bytes pass as Latin-1 up to a final byte.
            out.put(c);
            ++i;
            if (is_escend(c))
                esc_throughout = false;
            continue;
        }
        if (c == CH_ESC) {
            // A lone ESC at the end of the input cannot be classified, so it is reported as
            // incomplete up to the end.
            if (i + 1 >= n)
                incomplete(i);
            std::uint8_t c2 = s[i + 1];
            if (c2 == '(' || c2 == ')' || c2 == '$' || c2 == '.' || c2 == '&') {
                // CPython's iso2022processesc
                const std::uint8_t *e = s + i;
                const qsizetype left = n - i;
                qsizetype esclen = 0;
                qsizetype k;
                // Finds the final byte within 15 bytes after ESC, and esclen counts ESC through
                // that byte. For ESC $ ( D, k reaches 3 and esclen becomes 4. For ESC & @ ESC $ B,
                // the '&' '@' pair is jumped, so 'B' is found at k 5 and esclen becomes 6. If no
                // final byte turns up, esclen stays 0.
                for (k = 1; k < 16; ++k) {
                    if (k >= left)
                        incomplete(i);
                    if (is_escend(e[k])) {
                        esclen = k + 1;
                        break;
                    }
                    if (jisx0208_ext && k + 1 < left && e[k] == '&' && e[k + 1] == '@')
                        k += 2;
                }
                std::uint8_t charset = 0;
                int designation = 0;
                // ESC $ X puts a two-byte set in G0, and ESC ( X, ESC ) X and ESC . X put a
                // one-byte set in G0, G1 or G2. The G2 form is only allowed for iso2022_jp_2.
                switch (esclen) {
                case 3:
                    if (e[1] == '$') {
                        charset = e[2] | 0x80;
                        designation = 0;
                    } else {
                        charset = e[2];
                        if (e[1] == '(')
                            designation = 0;
                        else if (e[1] == ')')
                            designation = 1;
                        else if (use_g2 && e[1] == '.')
                            designation = 2;
                        else
                            illegal(i, 3);
                    }
                    break;
                // ESC $ ( X and ESC $ ) X designate a two-byte set into G0 or G1.
                case 4:
                    if (e[1] != '$')
                        illegal(i, 4);
                    charset = e[3] | 0x80;
                    if (e[2] == '(')
                        designation = 0;
                    else if (e[2] == ')')
                        designation = 1;
                    else
                        illegal(i, 4);
                    break;
                case 6:
                    // Accepts only ESC & @ ESC $ B, which acts as ESC $ B.
                    if (jisx0208_ext && e[3] == CH_ESC && e[4] == '$' && e[5] == 'B') {
                        charset = 'B' | 0x80;
                        designation = 0;
                    } else {
                        illegal(i, 6);
                    }
                    break;
                default:
                    illegal(i, esclen ? esclen : 1);
                }
                // Any charset other than ASCII must be one of the codec's non-G2 marks, so the
                // lookup at the end of the loop always finds a mark.
                if (charset != MARK_ASCII && !find_mark(data, charset, false))
                    illegal(i, esclen);
                g[designation] = charset;
                i += esclen;
            } else if (use_g2 && c2 == 'N') {
                // single shift 2: one character of G2
                if (i + 2 >= n)
                    incomplete(i);
                std::uint8_t c3 = s[i + 2];
                // Offsets report the byte after ESC N, because the character comes from that byte.
                probe.mark(out.size(), i + 2);  // the character's own byte, after the shift
                // If G2 holds ASCII, the byte must be 7-bit. Otherwise it is looked up in the
                // one-byte level of G2's table, and three bytes are consumed either way.
                if (g[2] == MARK_ASCII) {
                    if (c3 & 0x80)
                        illegal(i, 3);
                    out.put(c3);
                } else {
                    const IsoMark *m = find_mark(data, g[2], true);
                    std::uint32_t v = m ? iso_table(m->table).l1[c3] : INVALID;
                    if (v == INVALID)
                        illegal(i, 3);
                    out.put(v);
                }
                i += 3;
            } else {
                // An unrecognized escape is kept literally rather than rejected.
                out.put(CH_ESC);
                esc_throughout = true;
                ++i;
            }
            continue;
        }
        // SO and SI only change state for iso2022_kr. The Japanese codecs fall through and copy
        // them as control characters.
        if (c == CH_SI && !no_shift) {
            shifted = false;
            ++i;
            continue;
        }
        if (c == CH_SO && !no_shift) {
            shifted = true;
            ++i;
            continue;
        }
        if (c == '\n') {
            // A newline drops back to G0, so a missing SI does not carry over to the next line.
            shifted = false;
            out.put(c);
            ++i;
            continue;
        }
        // Control bytes are copied before the charset is consulted, so they stay single units even
        // while a two-byte set is active.
        if (c < 0x20 || c == CH_SI || c == CH_SO) {
            out.put(c);
            ++i;
            continue;
        }
        if (c >= 0x80)
            illegal(i, 1);
        std::uint8_t charset = shifted ? g[1] : g[0];
        if (charset == MARK_ASCII) {
            out.put(c);
            ++i;
            continue;
        }
        // The width follows the designation's high bit. For example, after ESC $ B, G0 is 'B' |
        // 0x80, so two bytes are read.
        const IsoMark *m = find_mark(data, charset, false);
        const ByteTable &tb = iso_table(m->table);
        const int width = (charset & 0x80) ? 2 : 1;
        if (i + width > n)
            incomplete(i);
        std::uint32_t v = width == 1 ? tb.l1[c] : tb.two(c, s[i + 1]);
        if (v == INVALID)
            illegal(i, width);
        // A PAIR value indexes two consecutive code points in MB_PAIRS.
        if (v & PAIR) {
            std::uint32_t p = v & ~PAIR;
            out.put(MB_PAIRS[2 * p]);
            out.put(MB_PAIRS[2 * p + 1]);
        } else {
            out.put(v);
        }
        i += width;
    }
    probe.finish(out.size());
    return out.str();
}

// Only G0 and G1 are used when encoding. A designation with plane 0 goes to G0 in the unshifted
// state, and any other plane goes to G1 behind SO, so single shifts are never written. An escape
// is written only when the designated set changes, so a run of characters from one set shares a
// single escape.
QByteArray encode_iso2022(const Iso &t, const QString &text)
{
    const IsoData *data = t.data;
    QByteArray out;
    out.reserve(text.size() * 2);
    std::uint8_t g0 = MARK_ASCII, g1 = MARK_ASCII;
    bool shifted = false;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        // The index at is kept so that an error names the UTF-16 position where the character
        // started.
        char32_t cp = next_code_point(d, n, i);
        if (cp < 0x80) {
            if (g0 != MARK_ASCII) {
                // ASCII needs G0 back on ASCII and the unshifted state before its byte.
                out.append("\x1b(B");
                g0 = MARK_ASCII;
            }
            if (shifted) {
                out.append(char(CH_SI));
                shifted = false;
            }
            out.append(char(cp));
            continue;
        }
        auto it = t.encode.find(cp);
        if (it == t.encode.end())
            encode_error(data->name, text, at, "illegal multibyte sequence");
        const IsoDesignation &dsg = data->designations[it->second.first];
        if (dsg.plane == 0) {
            if (shifted) {
                out.append(char(CH_SI));
                shifted = false;
            }
            if (g0 != dsg.mark) {
                out.append(dsg.escape);
                g0 = dsg.mark;
            }
        } else {
            if (g1 != dsg.mark) {
                out.append(dsg.escape);
                g1 = dsg.mark;
            }
            if (!shifted) {
                out.append(char(CH_SO));
                shifted = true;
            }
        }
        // Writes the stored code in the number of bytes the designation gives.
        put_packed(out, it->second.second, dsg.width);
    }
    // Leaving the output unshifted with G0 on ASCII matches the decoder's starting state.
    if (shifted)
        out.append(char(CH_SI));
    if (g0 != MARK_ASCII)
        out.append("\x1b(B");
    return out;
}

template <class P>
QString decode_hz(const QByteArray &bytes, P &probe)
{
    const ByteTable &tb = iso_table(HZ_TABLE);
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    OutFor<P> out;
    out.reserve(n);
    bool gb = false;
    qsizetype i = 0;
    while (i < n) {
        probe.mark(out.size(), i);  // as in decode_iso2022
        std::uint8_t c = s[i];
        if (c == '~') {
            if (i + 1 >= n)
                decode_error("hz", bytes, i, n, "incomplete multibyte sequence");
            std::uint8_t c2 = s[i + 1];
            // Outside GB mode, "~~" gives a tilde, "~{" enters GB mode and "~" followed by a
            // newline is dropped. Inside GB mode, only "~}" is accepted. Every other pair is
            // illegal.
            if (c2 == '~' && !gb)
                out.put(u'~');
            else if (c2 == '{' && !gb)
                gb = true;
            else if (c2 == '\n' && !gb)
                ;  // line continuation
            else if (c2 == '}' && gb)
                gb = false;
            else
                decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
            i += 2;
            continue;
        }
        if (c & 0x80)
            decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
        // Outside GB mode, every 7-bit byte is one character. Inside GB mode, each character takes
        // two bytes from the HZ table, and PAIR values are rejected.
        if (!gb) {
            out.put(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            decode_error("hz", bytes, i, n, "incomplete multibyte sequence");
        std::uint32_t v = tb.two(c, s[i + 1]);
        if (v == INVALID || (v & PAIR))
            decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
        out.put(v);
        i += 2;
    }
    probe.finish(out.size());
    return out.str();
}

// A tilde is written twice so that the decoder reads it back as one. Entering or leaving GB mode
// costs "~{" or "~}", and GB mode is closed at the end.
QByteArray encode_hz(const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    bool gb = false;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        char32_t cp = next_code_point(d, n, i);
        if (cp < 0x80) {
            if (gb) {
                out.append("~}");
                gb = false;
            }
            out.append(char(cp));
            if (cp == '~')
                out.append('~');
            continue;
        }
        auto it = map.find(cp);
        if (it == map.end())
            encode_error("hz", text, at, "illegal multibyte sequence");
        if (!gb) {
            out.append("~{");
            gb = true;
        }
        put_packed(out, it->second.second, 2);
    }
    if (gb)
        out.append("~}");
    return out;
}

const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &hz_map()
{
    // Built on the first call only. The designation stored with each entry is never read by
    // encode_hz.
    static const auto map = [] {
        std::unordered_map<char32_t, std::pair<int, std::uint32_t>> m;
        add_inverse(m, HZ_TABLE, 0);
        apply_iso_extra(m, HZ_EXTRA, HZ_EXTRA_COUNT);
        return m;
    }();
    return map;
}


// The decoders for a text and for a probe of its offsets.
template QString decode_iso2022<NoProbe>(const IsoData *, const QByteArray &, NoProbe &);
template QString decode_hz<NoProbe>(const QByteArray &, NoProbe &);
template QString decode_iso2022<OffsetProbe>(const IsoData *, const QByteArray &, OffsetProbe &);
template QString decode_hz<OffsetProbe>(const QByteArray &, OffsetProbe &);

} // namespace codecs
