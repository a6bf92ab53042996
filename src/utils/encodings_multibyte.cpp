// The stateless multibyte codecs (big5, cp932, euc_*, gb*, johab, shift_jis*...), with gb18030's
// four-byte sequences and euc_kr's make-up sequences.

#include "encoding_codecs.h"

namespace codecs {

// Each decodable value is mapped back to its byte sequence, with the sequence in the low 32 bits
// and its length, depth + 1, in the high 32 bits. For example, prefix 0x81 and byte 0x40 at depth
// 1 give 0x8140 with length 2. Markers such as NODE and FOUR stand for no character, so they are
// skipped, and emplace keeps the first sequence for a repeated value.
void build_mbcs(Mbcs &t, const MbcsData *data)
{
    t.data = data;
    t.decode.build(data->runs, data->run_count);
    for (int r = 0; r < data->run_count; ++r) {
        const MbRun &run = data->runs[r];
        for (int k = 0; k < run.count; ++k) {
            std::uint32_t v = MB_VALUES[run.offset + k];
            if (v == NODE || v == FOUR || v == MAKEUP || v == INVALID)
                continue;
            std::uint32_t bytes = (run.prefix << 8) | std::uint32_t(run.first + k);
            std::uint64_t code = pack_code(bytes, run.depth + 1);
            // Two-code-point values are keyed by both code points, and the first one sits in the
            // key's high 32 bits.
            if (v & PAIR) {
                std::uint32_t p = v & ~PAIR;
                t.pairs.emplace(pair_key(MB_PAIRS[2 * p], MB_PAIRS[2 * p + 1]), code);
            } else {
                t.encode.emplace(v, code);
            }
        }
    }
    // Extras are (code point, bytes, length) triples, and pair extras are (first, second, bytes,
    // length). A length of 0 deletes the entry, and any other length overrides the tables.
    for (int k = 0; k < data->extra_count; ++k) {
        const std::uint32_t *e = data->extra + 3 * k;
        if (e[2] == 0)
            t.encode.erase(e[0]);
        else
            t.encode[e[0]] = pack_code(e[1], int(e[2]));
    }
    for (int k = 0; k < data->pair_extra_count; ++k) {
        const std::uint32_t *e = data->pair_extra + 4 * k;
        if (e[3] == 0)
            t.pairs.erase(pair_key(e[0], e[1]));
        else
            t.pairs[pair_key(e[0], e[1])] = pack_code(e[2], int(e[3]));
    }
    // The encoder looks ahead only for code points in this set.
    for (const auto &p : t.pairs)
        t.pair_starts.insert(char32_t(p.first >> 32));
    if (std::strcmp(data->name, "euc_kr") == 0) {
        // Each initial-consonant or final-consonant index gets the byte 0xA1 + k of the first
        // table slot naming it. Indexes out of range and 0xFF slots are skipped.
        for (int k = 0; k < 30; ++k)
            if (EUCKR_CHOSEONG[k] != 0xFF && EUCKR_CHOSEONG[k] < 30 && !t.choseong_byte[EUCKR_CHOSEONG[k]])
                t.choseong_byte[EUCKR_CHOSEONG[k]] = std::uint8_t(0xA1 + k);
        for (int k = 0; k < 30; ++k)
            if (EUCKR_JONGSEONG[k] != 0xFF && EUCKR_JONGSEONG[k] < 28 && !t.jongseong_byte[EUCKR_JONGSEONG[k]])
                t.jongseong_byte[EUCKR_JONGSEONG[k]] = std::uint8_t(0xA1 + k);
        t.jongseong_byte[0] = 0xD4;  // the filler: no final consonant
    }
}

// gb18030's four-byte sequences: linear index to code point and back.
char32_t gb18030_four_decode(std::uint32_t index)
{
    // Indexes from GB18030_SUPPLEMENTARY_INDEX up run linearly from U+10000, and anything past
    // U+10FFFF is invalid.
    if (index >= GB18030_SUPPLEMENTARY_INDEX) {
        std::uint32_t cp = 0x10000 + (index - GB18030_SUPPLEMENTARY_INDEX);
        return cp <= 0x10FFFF ? cp : INVALID;
    }
    const std::uint32_t n = std::uint32_t(GB18030_RANGES.size() / 3);
    std::uint32_t lo = 0, hi = n;
    // Ranges are (start index, start code point, length) triples sorted by index. The loop ends at
    // the first range starting after index, and lo - 1 is the candidate. For example, with ranges
    // starting at 0 and 100, index 150 leaves lo at 2 and picks the second range, valid only if
    // 150 is within its length.
    while (lo < hi) {  // the last range starting at or before index
        std::uint32_t mid = (lo + hi) / 2;
        if (GB18030_RANGES[3 * mid] <= index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return INVALID;
    const std::uint32_t *r = GB18030_RANGES.data() + 3 * (lo - 1);
    return index < r[0] + r[2] ? r[1] + (index - r[0]) : INVALID;
}

bool gb18030_four_encode(char32_t cp, std::uint32_t &index)
{
    if (cp >= 0x10000) {
        if (cp > 0x10FFFF)
            return false;
        index = GB18030_SUPPLEMENTARY_INDEX + (cp - 0x10000);
        return true;
    }
    const std::uint32_t n = std::uint32_t(GB18030_RANGES.size() / 3);
    // Below U+10000, a linear scan finds the range whose code points contain cp and converts back
    // by the same offset.
    for (std::uint32_t k = 0; k < n; ++k) {  // ranges are in code point order too
        const std::uint32_t *r = GB18030_RANGES.data() + 3 * k;
        if (cp >= r[1] && cp < r[1] + r[2]) {
            index = r[0] + (cp - r[1]);
            return true;
        }
    }
    return false;
}

template <class P>
QString decode_mbcs(const Mbcs &t, const QByteArray &bytes, P &probe)
{
    const char *name = t.data->name;
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    const ByteTable &tb = t.decode;
    OutFor<P> out;
    out.reserve(n);
    auto put_value = [&](std::uint32_t v) {
        if (v & PAIR) {
            std::uint32_t p = v & ~PAIR;
            out.put(MB_PAIRS[2 * p]);
            out.put(MB_PAIRS[2 * p + 1]);
        } else {
            out.put(v);
        }
    };
    qsizetype i = 0;
    while (i < n) {
        probe.mark(out.size(), i);  // each round makes one character
        // The one-byte level gives a character, or NODE for a lead byte. The two-byte level can
        // give a character, NODE for a third byte, FOUR or MAKEUP. An illegal sequence is reported
        // from its lead byte with length 1.
        std::uint32_t v = tb.l1[s[i]];
        if (v == INVALID)
            decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
        if (v != NODE) {
            put_value(v);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            decode_error(name, bytes, i, n, "incomplete multibyte sequence");
        v = tb.two(s[i], s[i + 1]);
        if (v == INVALID)
            decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
        if (v == NODE) {
            if (i + 2 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            v = tb.three(s[i], s[i + 1], s[i + 2]);
            if (v == INVALID)
                decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
            put_value(v);
            i += 3;
        } else if (v == FOUR) {
            if (i + 3 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            std::uint8_t b3 = s[i + 2], b4 = s[i + 3];
            if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39)
                decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
            // The index counts b4 fastest, then b3, b2 and b1, with 10 × 126 × 10 = 12600
            // sequences per first byte. For example, 81 30 81 30 is 0 and 81 31 81 30 is 1260.
            std::uint32_t index = (((std::uint32_t(s[i] - 0x81) * 10 + (s[i + 1] - 0x30)) * 126 + (b3 - 0x81)) * 10) + (b4 - 0x30);
            char32_t cp = gb18030_four_decode(index);
            if (cp == INVALID)
                decode_error(name, bytes, i, i + 4, "illegal multibyte sequence");
            out.put(cp);
            i += 4;
        } else if (v == MAKEUP) {
            // KS X 1001:1998 Annex 3: A4 D4 A4 <initial> A4 <medial> A4 <final>
            if (i + 7 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            if (s[i + 2] != 0xA4 || s[i + 4] != 0xA4 || s[i + 6] != 0xA4)
                decode_error(name, bytes, i, i + 8, "illegal multibyte sequence");
            std::uint8_t c1 = s[i + 3], c2 = s[i + 5], c3 = s[i + 7];
            int cho = (c1 >= 0xA1 && c1 <= 0xBE) ? EUCKR_CHOSEONG[c1 - 0xA1] : 0xFF;
            int jung = (c2 >= 0xBF && c2 <= 0xD3) ? c2 - 0xBF : 0xFF;
            int jong = c3 == 0xD4 ? 0 : (c3 >= 0xA1 && c3 <= 0xBE) ? EUCKR_JONGSEONG[c3 - 0xA1] : 0xFF;
            if (cho == 0xFF || jung == 0xFF || jong == 0xFF)
                decode_error(name, bytes, i, i + 8, "illegal multibyte sequence");
            // Hangul syllables are laid out as 588 = 21 × 28 per initial and 28 per medial. For
            // example, initial 0, medial 0 and final 1 give U+AC01.
            out.put(0xAC00 + cho * 588 + jung * 28 + jong);
            i += 8;
        } else {
            put_value(v);
            i += 2;
        }
    }
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_mbcs(const Mbcs &t, const QString &text)
{
    const char *name = t.data->name;
    const bool gb18030 = std::strcmp(name, "gb18030") == 0;
    const bool euc_kr = std::strcmp(name, "euc_kr") == 0;
    QByteArray out;
    out.reserve(text.size() * 2);
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        char32_t cp = next_code_point(d, n, i);
        // ASCII is written as one byte only when its mapping has length 1 and it starts no pair.
        // Otherwise it goes through the general lookups.
        if (cp < 0x80 && !t.pair_starts.count(cp)) {
            auto it = t.encode.find(cp);
            if (it != t.encode.end() && (it->second >> 32) == 1) {
                out.append(char(it->second & 0xFF));
                continue;
            }
        }
        // A code point that starts a pair peeks at the next one. Both are consumed on a match, or
        // only the first on a miss.
        if (i < n && t.pair_starts.count(cp)) {
            qsizetype j = i;
            char32_t next = next_code_point(d, n, j);
            auto it = t.pairs.find(pair_key(cp, next));
            if (it != t.pairs.end()) {
                put_packed(out, std::uint32_t(it->second), int(it->second >> 32));
                i = j;
                continue;
            }
        }
        auto it = t.encode.find(cp);
        if (it != t.encode.end()) {
            put_packed(out, std::uint32_t(it->second), int(it->second >> 32));
            continue;
        }
        std::uint32_t index;
        // Surrogate code points are excluded. The digits are the inverse of the decoder's index,
        // so 1260 gives 81 31 81 30.
        if (gb18030 && !(cp >= 0xD800 && cp < 0xE000) && gb18030_four_encode(cp, index)) {
            char b[4];
            b[3] = char(0x30 + index % 10);
            index /= 10;
            b[2] = char(0x81 + index % 126);
            index /= 126;
            b[1] = char(0x30 + index % 10);
            b[0] = char(0x81 + index / 10);
            out.append(b, 4);
            continue;
        }
        if (euc_kr && cp >= 0xAC00 && cp <= 0xD7A3) {
            std::uint32_t v = cp - 0xAC00;
            // An initial or final consonant without a byte leaves the syllable unencodable. In
            // euc_kr the final-consonant index 0 always has D4, so syllables without a final
            // consonant only need their initial.
            std::uint8_t c1 = t.choseong_byte[v / 588], c3 = t.jongseong_byte[v % 28];
            if (c1 && c3) {
                const char seq[8] = {char(0xA4), char(0xD4), char(0xA4), char(c1),
                                     char(0xA4), char(0xBF + (v / 28) % 21), char(0xA4), char(c3)};
                out.append(seq, 8);
                continue;
            }
        }
        encode_error(name, text, at, "illegal multibyte sequence");
    }
    return out;
}

// The decoders for a text and for a probe of its offsets.
template QString decode_mbcs<NoProbe>(const Mbcs &, const QByteArray &, NoProbe &);
template QString decode_mbcs<OffsetProbe>(const Mbcs &, const QByteArray &, OffsetProbe &);

} // namespace codecs
