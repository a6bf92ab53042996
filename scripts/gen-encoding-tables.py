#!/usr/bin/env python3
"""Generates src/utils/encoding_tables.inc, the codec tables of src/utils/encodings.cpp.

Python's standard codecs are the reference of Quenbar's text encodings. This script
asks them, by black box, what every byte sequence decodes to and what every code
point encodes to, stores the answers as C++ data, and checks on the way that the
model the C++ code applies to the data (described in encodings.cpp) reproduces
Python exactly for every single unit. Run it by hand with Python 3.11 after changing
the codec list; the build itself never needs Python:

    python3 scripts/gen-encoding-tables.py > src/utils/encoding_tables.inc
"""

import codecs
import sys

SBCS = [
    "ascii", "cp037", "cp273", "cp424", "cp437", "cp500", "cp720", "cp737", "cp775",
    "cp850", "cp852", "cp855", "cp856", "cp857", "cp858", "cp860", "cp861", "cp862",
    "cp863", "cp864", "cp865", "cp866", "cp869", "cp874", "cp875", "cp1006", "cp1026",
    "cp1125", "cp1140", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254", "cp1255",
    "cp1256", "cp1257", "cp1258", "latin_1", "iso8859_2", "iso8859_3", "iso8859_4",
    "iso8859_5", "iso8859_6", "iso8859_7", "iso8859_8", "iso8859_9", "iso8859_10",
    "iso8859_11", "iso8859_13", "iso8859_14", "iso8859_15", "iso8859_16", "koi8_r",
    "koi8_t", "koi8_u", "kz1048", "mac_cyrillic", "mac_greek", "mac_iceland",
    "mac_latin2", "mac_roman", "mac_turkish", "ptcp154",
]
MBCS = [
    "big5", "big5hkscs", "cp932", "cp949", "cp950", "euc_jp", "euc_jis_2004",
    "euc_jisx0213", "euc_kr", "gb2312", "gbk", "gb18030", "johab", "shift_jis",
    "shift_jis_2004", "shift_jisx0213",
]
# ISO-2022 codecs: the charsets each may designate, in the order its encoder tries
# them (mark, escape sequence written by the encoder, width). The mark is the final
# byte of the designation, plus 0x80 for a two-byte charset, as in CPython.
ISO2022 = ["iso2022_jp", "iso2022_jp_1", "iso2022_jp_2", "iso2022_jp_2004",
           "iso2022_jp_3", "iso2022_jp_ext", "iso2022_kr"]

INVALID = 0xFFFFFFFF
NODE = 0xFFFFFFFE     # needs one more byte
FOUR = 0xFFFFFFFD     # gb18030 four-byte sequence
MAKEUP = 0xFFFFFFFC   # euc_kr KS X 1001:1998 Annex 3 make-up sequence
PAIR = 0x80000000     # | index into the pair table: the unit decodes to two code points

fails = []


def _collect(exc):
    fails.append((exc.start, exc.end))
    return ("", exc.end)


codecs.register_error("gen_collect", _collect)
ALL = "".join(chr(i) for i in range(0x110000))


def encodable(codec, text=ALL, base=0):
    """Code points of text that the codec encodes alone."""
    fails.clear()
    text.encode(codec, "gen_collect")
    bad = bytearray(len(text))
    for a, b in fails:
        for i in range(a, b):
            bad[i] = 1
    return [base + i for i in range(len(text)) if not bad[i]]


def try_decode(codec, b):
    try:
        return "ok", b.decode(codec)
    except UnicodeDecodeError as e:
        if e.reason == "incomplete multibyte sequence" and e.end == len(b):
            return "more", None
        return "bad", None
    except RuntimeError:  # iso2022_jp_2's "internal codec error"
        return "bad", None


def try_encode(codec, s):
    try:
        return s.encode(codec)
    except UnicodeEncodeError:
        return None


out = []


def emit(line=""):
    out.append(line)


def c_array(ctype, name, values, per_line=12, fmt="0x%X"):
    emit("static const %s %s[] = {" % (ctype, name))
    for i in range(0, len(values), per_line):
        emit("    " + ", ".join(fmt % v for v in values[i:i + per_line]) + ",")
    if not values:
        emit("    0,")
    emit("};")


def pack(bs):
    v = 0
    for x in bs:
        v = (v << 8) | x
    return v


# ---------------------------------------------------------------- single byte
def gen_sbcs():
    emit("// Single-byte codecs: 256 code points per codec, 0xFFFE where the byte is undefined.")
    names = []
    for codec in SBCS:
        table = []
        for b in range(256):
            st, s = try_decode(codec, bytes([b]))
            if st == "ok":
                assert len(s) == 1 and ord(s) != 0xFFFE
                table.append(ord(s))
            else:
                table.append(0xFFFE)
        # The model: the encoder is the inverse of the decoder, the first byte
        # winning where two bytes decode to one code point; exceptions listed.
        inverse = {}
        for b, cp in enumerate(table):
            if cp != 0xFFFE and cp not in inverse:
                inverse[cp] = b
        actual = {}
        for cp in encodable(codec):
            e = try_encode(codec, chr(cp))
            assert e is not None and len(e) == 1, (codec, cp)
            actual[cp] = e[0]
        extra = []
        for cp in sorted(set(inverse) | set(actual)):
            if inverse.get(cp) != actual.get(cp):
                extra.append((cp, actual.get(cp, -1)))
        ident = codec.replace("-", "_")
        emit("static const char16_t SB_%s[256] = {" % ident)
        for i in range(0, 256, 16):
            emit("    " + ", ".join("0x%04X" % v for v in table[i:i + 16]) + ",")
        emit("};")
        if extra:
            c_array("std::int32_t", "SBX_%s" % ident,
                    [x for cp, b in extra for x in (cp, b)], fmt="%d")
        names.append((codec, ident, len(extra)))
    emit("static const SbcsData SBCS_DATA[] = {")
    for codec, ident, n in names:
        emit('    {"%s", SB_%s, %s, %d},' % (codec, ident, ("SBX_" + ident) if n else "nullptr", n))
    emit("};")
    emit()


# ---------------------------------------------------------------- multibyte
pairs = []
pair_index = {}


def pair_id(s):
    key = (ord(s[0]), ord(s[1]))
    if key not in pair_index:
        pair_index[key] = len(pairs)
        pairs.append(key)
    return PAIR | pair_index[key]


run_values = []
run_cache = {}


def store_run(values):
    key = tuple(values)
    if key not in run_cache:
        # reuse a run already stored that contains these values
        run_cache[key] = len(run_values)
        run_values.extend(values)
    return run_cache[key]


def runs_of(prefix, depth, row):
    """row: list of 256 values for the bytes following prefix; runs without holes."""
    result = []
    b = 0
    while b < 256:
        if row[b] == INVALID:
            b += 1
            continue
        e = b
        while e < 256 and row[e] != INVALID:
            e += 1
        result.append((prefix, depth, b, e - b, store_run(row[b:e])))
        b = e
    return result


def enumerate_units(codec):
    """Returns {bytes: value} of every unit and the special values met."""
    units = {}
    special = set()
    todo = [b""]
    while todo:
        prefix = todo.pop(0)
        for b in range(256):
            seq = prefix + bytes([b])
            if codec == "gb18030" and len(seq) == 2 and 0x30 <= b <= 0x39:
                units[seq] = FOUR
                special.add(FOUR)
                continue
            if codec == "euc_kr" and seq == b"\xa4\xd4":
                units[seq] = MAKEUP
                special.add(MAKEUP)
                continue
            st, s = try_decode(codec, seq)
            if st == "ok":
                if len(s) == 1:
                    units[seq] = ord(s)
                else:
                    assert len(s) == 2, (codec, seq, s)
                    units[seq] = pair_id(s)
            elif st == "more":
                assert len(seq) < 3, (codec, seq)
                units[seq] = NODE
                todo.append(seq)
    return units, special


def gen_gb18030_ranges():
    """The four-byte sequences of gb18030 below 0x90308130 as linear ranges."""
    ranges = []  # (linear index, code point, count)
    seqs = []
    for b1 in range(0x81, 0xFF):
        for b2 in range(0x30, 0x3A):
            for b3 in range(0x81, 0xFF):
                for b4 in range(0x30, 0x3A):
                    seqs.append(bytes([b1, b2, b3, b4]))
    # Decode all at once where possible: collect errors by position.
    results = []
    for seq in seqs:
        st, s = try_decode("gb18030", seq)
        assert st in ("ok", "bad"), seq
        results.append(ord(s) if st == "ok" and len(s) == 1 else None)
    supp_start = ((0x90 - 0x81) * 10) * 1260
    for idx, cp in enumerate(results):
        if idx >= supp_start:
            expect = 0x10000 + idx - supp_start
            assert cp == (expect if expect <= 0x10FFFF else None), (idx, cp)
            continue
        if cp is None:
            continue
        if ranges and ranges[-1][0] + ranges[-1][2] == idx and ranges[-1][1] + ranges[-1][2] == cp:
            ranges[-1][2] += 1
        else:
            ranges.append([idx, cp, 1])
    return ranges, supp_start


def four_bytes(idx):
    b4 = idx % 10
    idx //= 10
    b3 = idx % 126
    idx //= 126
    b2 = idx % 10
    b1 = idx // 10
    return bytes([0x81 + b1, 0x30 + b2, 0x81 + b3, 0x30 + b4])


def gen_euckr_makeup():
    cho = []
    for c in range(0xA1, 0xBF):
        st, s = try_decode("euc_kr", bytes([0xA4, 0xD4, 0xA4, c, 0xA4, 0xBF, 0xA4, 0xD4]))
        cho.append((ord(s) - 0xAC00) // 588 if st == "ok" else 0xFF)
    jong = []
    for c in range(0xA1, 0xBF):
        st, s = try_decode("euc_kr", bytes([0xA4, 0xD4, 0xA4, 0xA1, 0xA4, 0xBF, 0xA4, c]))
        jong.append((ord(s) - 0xAC00) % 28 if st == "ok" else 0xFF)
    # Check the whole space of make-up sequences against the model.
    for c1 in range(0xA1, 0xBF):
        for c2 in range(0xA1, 0xFF):
            for c3 in range(0xA1, 0xFF):
                seq = bytes([0xA4, 0xD4, 0xA4, c1, 0xA4, c2, 0xA4, c3])
                st, s = try_decode("euc_kr", seq)
                model = None
                j = c2 - 0xBF if 0xBF <= c2 <= 0xD3 else None
                k = 0 if c3 == 0xD4 else (jong[c3 - 0xA1] if 0xA1 <= c3 <= 0xBE else 0xFF)
                if cho[c1 - 0xA1] != 0xFF and j is not None and k != 0xFF:
                    model = chr(0xAC00 + cho[c1 - 0xA1] * 588 + j * 28 + k)
                assert (s if st == "ok" else None) == model, seq
    return cho, jong


def euckr_makeup_encode(cho, jong, cp):
    if not 0xAC00 <= cp <= 0xD7A3:
        return None
    v = cp - 0xAC00
    c, j, k = v // 588, (v // 28) % 21, v % 28
    out = [0xA4, 0xD4, 0xA4, 0xA1 + cho.index(c), 0xA4, 0xBF + j, 0xA4]
    out.append(0xD4 if k == 0 else 0xA1 + jong.index(k))
    return bytes(out)


def gen_mbcs():
    emit("// Multibyte codecs. A run maps the bytes first..first+count-1 that follow the")
    emit("// prefix (depth bytes, packed big-endian) to values of MB_VALUES: a code point,")
    emit("// PAIR|i (two code points, MB_PAIRS[i]), NODE (one more byte), FOUR (a gb18030")
    emit("// four-byte sequence) or MAKEUP (an euc_kr make-up sequence). Encoding is the")
    emit("// inverse of the runs, the first unit winning, corrected by the extra entries")
    emit("// (code point, packed bytes, length; length 0: not encodable) and the pair extras.")
    entries = []
    gb_ranges = gb_supp = None
    cho = jong = None
    for codec in MBCS:
        units, special = enumerate_units(codec)
        runs = []
        for depth in range(0, 3):
            prefixes = sorted({k[:depth] for k in units if len(k) == depth + 1})
            for p in prefixes:
                row = [units.get(p + bytes([b]), INVALID) for b in range(256)]
                runs.extend(runs_of(pack(p), depth, row))
        if FOUR in special:
            gb_ranges, gb_supp = gen_gb18030_ranges()
        if MAKEUP in special:
            cho, jong = gen_euckr_makeup()
        # Model of the encoder: inverse of the units in run order, first wins.
        inverse = {}
        pair_inverse = {}
        for prefix, depth, first, count, off in runs:
            for i in range(count):
                v = run_values[off + i]
                if v in (NODE, FOUR, MAKEUP):
                    continue
                seq = (prefix.to_bytes(depth, "big") if depth else b"") + bytes([first + i])
                if v & PAIR and v != INVALID:
                    pair_inverse.setdefault(pairs[v & ~PAIR], seq)
                else:
                    inverse.setdefault(v, seq)

        actual = {}
        for cp in encodable(codec):
            e = try_encode(codec, chr(cp))
            assert e is not None
            actual[cp] = e
        extra = []
        for cp in sorted(set(inverse) | set(actual)):
            m = inverse.get(cp)
            a = actual.get(cp)
            if m == a:
                continue
            if codec == "gb18030" and a is not None and m is None and len(a) == 4:
                # the algorithmic part: check it
                if cp >= 0x10000:
                    idx = gb_supp + cp - 0x10000
                else:
                    idx = None
                    for start, c0, n in gb_ranges:
                        if c0 <= cp < c0 + n:
                            idx = start + cp - c0
                            break
                if idx is not None and four_bytes(idx) == a:
                    continue
            if codec == "euc_kr" and m is None and a is not None and a == euckr_makeup_encode(cho, jong, cp):
                continue
            assert a is None or len(a) <= 4, (codec, cp, a)
            extra.append((cp, pack(a) if a else 0, len(a) if a else 0))
        # Pairs: the encoder takes a pair before the single code point.
        pair_extra = []
        starts = {}
        for (c1, c2), seq in pair_inverse.items():
            starts.setdefault(c1, set()).add(c2)
        for (c1, c2), seq in sorted(pair_inverse.items()):
            a = try_encode(codec, chr(c1) + chr(c2))
            single = actual.get(c1, None), actual.get(c2, None)
            if a == seq:
                continue
            # Python did not take the pair: record it as not a pair.
            assert a is None or a == (single[0] or b"") + (single[1] or b""), (codec, c1, c2, a)
            pair_extra.append((c1, c2, 0, 0))
        # CPython's JIS X 0213 encoders look a pair-start character up with the next
        # one, and their pair table holds (character, 0) for the character alone: a
        # U+0000 after such a character is swallowed. Stored as a pair with U+0000.
        for cp in sorted(actual):
            if cp < 0x80:
                continue
            a = try_encode(codec, chr(cp) + "\0")
            if a != actual[cp] + b"\0":
                assert a == actual[cp], (codec, cp, a)
                pair_extra.append((cp, 0, pack(a), len(a)))
        ident = codec
        if extra:
            c_array("std::uint32_t", "MBX_%s" % ident, [x for t in extra for x in t])
        if pair_extra:
            c_array("std::uint32_t", "MBP_%s" % ident, [x for t in pair_extra for x in t])
        emit("static const MbRun MBR_%s[] = {" % ident)
        for prefix, depth, first, count, off in runs:
            emit("    {0x%X, %d, %d, %d, %d}," % (prefix, depth, first, count, off))
        emit("};")
        entries.append((codec, ident, len(runs), len(extra), len(pair_extra)))
        print("%s: %d runs, %d extras, %d pair extras" % (codec, len(runs), len(extra), len(pair_extra)), file=sys.stderr)
    emit("static const MbcsData MBCS_DATA[] = {")
    for codec, ident, nr, ne, npx in entries:
        emit('    {"%s", MBR_%s, %d, %s, %d, %s, %d},' % (
            codec, ident, nr, ("MBX_" + ident) if ne else "nullptr", ne,
            ("MBP_" + ident) if npx else "nullptr", npx))
    emit("};")
    emit("// gb18030 four-byte sequences below 0x90308130: linear index, code point, count.")
    c_array("std::uint32_t", "GB18030_RANGES", [x for r in gb_ranges for x in r])
    emit("static const std::uint32_t GB18030_SUPPLEMENTARY_INDEX = %d;" % gb_supp)
    emit("// euc_kr make-up sequences: jamo byte 0xA1..0xBE to initial and final index.")
    c_array("std::uint8_t", "EUCKR_CHOSEONG", cho)
    c_array("std::uint8_t", "EUCKR_JONGSEONG", jong)
    emit()


# ---------------------------------------------------------------- ISO-2022 and HZ
# The designations each ISO-2022 codec's encoder tries, in order, as CPython lists
# them (those that never encode anything left out): mark, escape sequence, plane.
# A mark is the final byte of the designation, 0x80 added for a two-byte charset.
DESIGNATIONS = {
    "iso2022_jp": [("B", 2, "$B", 0), ("J", 1, "(J", 0), ("@", 2, "$@", 0)],
    "iso2022_jp_1": [("B", 2, "$B", 0), ("D", 2, "$(D", 0), ("J", 1, "(J", 0), ("@", 2, "$@", 0)],
    "iso2022_jp_2": [("B", 2, "$B", 0), ("D", 2, "$(D", 0), ("C", 2, "$(C", 0), ("A", 2, "$(A", 0),
                     ("J", 1, "(J", 0), ("@", 2, "$@", 0)],
    "iso2022_jp_2004": [("B", 2, "$B", 0), ("Q", 2, "$(Q", 0), ("P", 2, "$(P", 0)],
    "iso2022_jp_3": [("B", 2, "$B", 0), ("O", 2, "$(O", 0), ("P", 2, "$(P", 0)],
    "iso2022_jp_ext": [("B", 2, "$B", 0), ("D", 2, "$(D", 0), ("J", 1, "(J", 0), ("I", 1, "(I", 0),
                       ("@", 2, "$@", 0)],
    "iso2022_kr": [("C", 2, "$)C", 1)],
}

iso_tables = []        # (ident, runs)
iso_table_index = {}


def iso_table(rows):
    """rows: {prefix byte or None: row of 256 values}; returns the table's index."""
    runs = []
    for prefix in sorted(rows, key=lambda p: -1 if p is None else p):
        depth = 0 if prefix is None else 1
        runs.extend(runs_of(prefix or 0, depth, rows[prefix]))
    key = tuple(runs)
    if key not in iso_table_index:
        iso_table_index[key] = len(iso_tables)
        iso_tables.append(runs)
    return iso_table_index[key]


def decode_row(codec, prefix):
    row = []
    for b in range(256):
        st, s = try_decode(codec, prefix + bytes([b]))
        if st != "ok" or len(s) == 0:
            row.append(INVALID)
        elif len(s) == 1:
            row.append(ord(s))
        else:
            assert len(s) == 2
            row.append(pair_id(s))
    return row


def accepted_marks(codec):
    acc = {}
    for f in range(0x40, 0x5B):
        for form, key in ((b"\x1b$(", 0x80), (b"\x1b(", 0)):
            if try_decode(codec, form + bytes([f])) == ("ok", ""):
                acc[f | key] = True
    return sorted(acc)


def charset_table(codec, mark, g2=False):
    if g2:
        esc = b"\x1b." + bytes([mark]) + b"\x1bN"
        return iso_table({None: decode_row(codec, esc)})
    if mark & 0x80:
        esc = b"\x1b$(" + bytes([mark & 0x7F])
        rows = {}
        for b1 in range(0x20, 0x80):
            rows[b1] = decode_row(codec, esc + bytes([b1]))
        for b1 in list(rows):
            if all(v == INVALID for v in rows[b1]):
                del rows[b1]
        return iso_table(rows)
    esc = b"\x1b(" + bytes([mark])
    row = decode_row(codec, esc)
    for b in range(0x20):
        row[b] = INVALID  # control bytes bypass the charset
    row[0x0A] = row[0x1B] = INVALID
    return iso_table({None: row})


def table_inverse(index):
    inverse = {}
    for prefix, depth, first, count, off in iso_tables[index]:
        for i in range(count):
            v = run_values[off + i]
            if v & PAIR:
                continue
            code = (prefix << 8 | (first + i)) if depth else first + i
            inverse.setdefault(v, code)
    return inverse


def gen_iso2022():
    emit("// ISO-2022 codecs and hz. A charset table maps a code (one byte, or two bytes")
    emit("// packed) to a code point or PAIR|i in the run format of the multibyte codecs.")
    emit("// Each codec lists the marks its decoder accepts with their tables; its encoder")
    emit("// takes the first designation whose table holds the code point (the inverse of")
    emit("// the table, first code winning), corrected by extras: code point, designation")
    emit("// index (-1: not encodable), code.")
    codec_rows = []
    for codec in ISO2022:
        marks = accepted_marks(codec)
        mark_tables = []
        for m in marks:
            if m == ord("B"):
                continue
            mark_tables.append((m, charset_table(codec, m)))
        g2 = []
        if codec == "iso2022_jp_2":
            for m in marks:
                if not m & 0x80 and m != ord("B"):
                    g2.append((m, charset_table(codec, m, g2=True)))
        desig = DESIGNATIONS[codec]
        tables_by_mark = dict(mark_tables)
        model = {}
        for i, (mk, width, esc, plane) in enumerate(desig):
            m = ord(mk) | (0x80 if width == 2 else 0)
            for cp, code in table_inverse(tables_by_mark[m]).items():
                if cp >= 0x80:
                    model.setdefault(cp, (i, code))
        actual = {}
        for cp in encodable(codec):
            if cp < 0x80:
                continue
            e = try_encode(codec, chr(cp))
            found = None
            for i, (mk, width, esc, plane) in enumerate(desig):
                pre = b"\x1b" + esc.encode() + (b"\x0e" if plane else b"")
                post = b"\x0f" if plane else b"\x1b(B"
                if e.startswith(pre) and e.endswith(post) and len(e) == len(pre) + len(post) + width:
                    found = (i, pack(e[len(pre):len(e) - len(post)]))
                    break
            assert found, (codec, cp, e)
            actual[cp] = found
        extra = []
        for cp in sorted(set(model) | set(actual)):
            if model.get(cp) != actual.get(cp):
                i, code = actual.get(cp, (-1, 0))
                extra.append((cp, i, code))
        print("%s: marks %s, %d extras" % (codec, [hex(m) for m in marks], len(extra)), file=sys.stderr)
        ident = codec
        if extra:
            c_array("std::int32_t", "ISX_%s" % ident, [x for t in extra for x in t], fmt="%d")
        emit("static const IsoMark ISM_%s[] = {" % ident)
        for m, t in mark_tables:
            emit("    {0x%X, %d, false}," % (m, t))
        for m, t in g2:
            emit("    {0x%X, %d, true}," % (m, t))
        emit("};")
        emit("static const IsoDesignation ISD_%s[] = {" % ident)
        for mk, width, esc, plane in desig:
            m = ord(mk) | (0x80 if width == 2 else 0)
            emit('    {0x%X, %d, "\\x1b%s", %d},' % (m, width, esc, plane))
        emit("};")
        codec_rows.append((codec, ident, len(mark_tables) + len(g2), len(desig), len(extra)))
    # hz: GB2312 in the "~{" mode.
    rows = {}
    for b1 in range(0x20, 0x80):
        rows[b1] = decode_row("hz", b"~{" + bytes([b1]))
        if all(v == INVALID for v in rows[b1]):
            del rows[b1]
    hz = iso_table(rows)
    model = {cp: (0, code) for cp, code in table_inverse(hz).items() if cp >= 0x80}
    extra = []
    actual = {}
    for cp in encodable("hz"):
        if cp < 0x80:
            continue
        e = try_encode("hz", chr(cp))
        assert e.startswith(b"~{") and e.endswith(b"~}") and len(e) == 6, (cp, e)
        actual[cp] = (0, pack(e[2:4]))
    for cp in sorted(set(model) | set(actual)):
        if model.get(cp) != actual.get(cp):
            i, code = actual.get(cp, (-1, 0))
            extra.append((cp, i, code))
    print("hz: %d extras" % len(extra), file=sys.stderr)
    if extra:
        c_array("std::int32_t", "ISX_hz", [x for t in extra for x in t], fmt="%d")
    emit("static const int HZ_TABLE = %d;" % hz)
    emit("static const std::int32_t *const HZ_EXTRA = %s;" % ("ISX_hz" if extra else "nullptr"))
    emit("static const int HZ_EXTRA_COUNT = %d;" % len(extra))
    for i, runs in enumerate(iso_tables):
        emit("static const MbRun IST_%d[] = {" % i)
        for prefix, depth, first, count, off in runs:
            emit("    {0x%X, %d, %d, %d, %d}," % (prefix, depth, first, count, off))
        emit("};")
    emit("static const IsoTable ISO_TABLES[] = {")
    for i, runs in enumerate(iso_tables):
        emit("    {IST_%d, %d}," % (i, len(runs)))
    emit("};")
    emit("static const IsoData ISO_DATA[] = {")
    for codec, ident, nm, nd, ne in codec_rows:
        emit('    {"%s", ISM_%s, %d, ISD_%s, %d, %s, %d},' % (
            codec, ident, nm, ident, nd, ("ISX_" + ident) if ne else "nullptr", ne))
    emit("};")
    emit()


def main():
    emit("// Generated by scripts/gen-encoding-tables.py from Python %s's standard codecs;"
         % sys.version.split()[0])
    emit("// do not edit. It holds the decoding tables of the single-byte, multibyte, ISO-2022")
    emit("// and hz codecs and the corrections that turn their inverse into Python's encoders;")
    emit("// encodings.cpp includes it and describes the model the tables follow.")
    emit()
    gen_sbcs()
    gen_mbcs()
    gen_iso2022()
    c_array("std::uint32_t", "MB_VALUES", run_values)
    c_array("std::uint32_t", "MB_PAIRS", [x for p in pairs for x in p])
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
