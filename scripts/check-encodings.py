#!/usr/bin/env python3
"""Compares Quenbar's decode_string/encode_string with Python's codecs, by hand.

Builds a tiny driver against the utils library of a build folder (default build-enc/,
made by `cmake -S . -B build-enc && cmake --build build-enc --target utils`) and
checks, for every name of ENCODING_LIST, exhaustively: every code point encoded
alone, every one- and two-byte sequence decoded (and every three- and four-byte one
where the codec has such units), every pair-start character followed by every BMP
character, then random byte strings and texts. Only success and the
result are compared, not the wording of the errors. Prints the differences and
exits non-zero if there are any. Takes about half a minute a codec, so run a few
codecs at a time or the whole list in the background.

    python3 scripts/check-encodings.py [build-dir] [codec ...]
"""

import os
import random
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

DRIVER = r"""
#include "utils/encodings.h"
#include "utils/errors.h"
#include <cstdio>
#include <iostream>
#include <string>

static QByteArray unhex(const std::string &s) { return QByteArray::fromHex(QByteArray::fromStdString(s)); }
static std::string hex(const QByteArray &b) { return b.toHex().toStdString(); }
static std::string hex(const QString &s)
{
    return hex(QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2));
}
static QString text_of(const QByteArray &utf16le)
{
    return QString(reinterpret_cast<const QChar *>(utf16le.constData()), utf16le.size() / 2);
}
static std::string dec(const QByteArray &b, const QString &codec)
{
    try { return hex(decode_string(b, codec)); } catch (const EncodingError &) { return "!"; }
}
static std::string enc(const QString &t, const QString &codec)
{
    try { return hex(encode_string(t, codec)); } catch (const EncodingError &) { return "!"; }
}

int main()
{
    std::ios::sync_with_stdio(false);
    std::string mode, codec, payload;
    while (std::cin >> mode >> codec >> payload) {
        const QString name = QString::fromStdString(codec);
        if (payload == "-")
            payload.clear();
        std::string out;
        if (mode == "D") {
            out = dec(unhex(payload), name);
        } else if (mode == "E") {
            out = enc(text_of(unhex(payload)), name);
        } else if (mode == "DEACH") {
            size_t start = 0;
            while (start <= payload.size()) {
                size_t end = payload.find(',', start);
                if (end == std::string::npos) end = payload.size();
                if (start) out += ',';
                out += dec(unhex(payload.substr(start, end - start)), name);
                start = end + 1;
            }
        } else if (mode == "EACH2") {
            // the first code point before each of the others
            const QString t = text_of(unhex(payload));
            const QString first = t.left(t[0].isHighSurrogate() ? 2 : 1);
            for (qsizetype i = first.size(); i < t.size();) {
                qsizetype n = (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) ? 2 : 1;
                if (i > first.size()) out += ',';
                out += enc(first + t.mid(i, n), name);
                i += n;
            }
        } else if (mode == "EACH") {
            const QString t = text_of(unhex(payload));
            for (qsizetype i = 0; i < t.size();) {
                qsizetype n = (t[i].isHighSurrogate() && i + 1 < t.size() && t[i + 1].isLowSurrogate()) ? 2 : 1;
                if (i) out += ',';
                out += enc(t.mid(i, n), name);
                i += n;
            }
        }
        std::cout << (out.empty() ? "-" : out) << '\n' << std::flush;
    }
}
"""


def build_driver(build):
    tmp = tempfile.mkdtemp(prefix="check-encodings-")
    src = os.path.join(tmp, "driver.cpp")
    exe = os.path.join(tmp, "driver")
    with open(src, "w") as f:
        f.write(DRIVER)
    flags = subprocess.check_output(["pkg-config", "--cflags", "--libs", "Qt6Core"], text=True).split()
    lib = os.path.join(build, "src", "utils", "libutils.a")
    subprocess.check_call(["g++", "-std=c++20", "-O2", "-fPIC", "-I" + os.path.join(ROOT, "src"), src, lib]
                          + flags + ["-o", exe])
    return exe


class Driver:
    def __init__(self, exe):
        self.p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, mode, codec, payload):
        self.p.stdin.write("%s %s %s\n" % (mode, codec, payload or "-"))
        self.p.stdin.flush()
        line = self.p.stdout.readline().rstrip("\n")
        return "" if line == "-" else line


def u16(s):
    return s.encode("utf-16-le", "surrogatepass").hex()


def py_dec(codec, b):
    try:
        return u16(b.decode(codec))
    except (UnicodeDecodeError, RuntimeError):
        return "!"


def py_enc(codec, s):
    try:
        return s.encode(codec).hex()
    except UnicodeEncodeError:
        return "!"


def encoding_list():
    src = open(os.path.join(ROOT, "src", "utils", "encodings.cpp")).read()
    body = src[src.index("const QStringList ENCODING_LIST"):]
    body = body[:body.index("};")]
    return re.findall(r'"([a-z0-9_]+)"', body)


class Checker:
    def __init__(self, driver):
        self.d = driver
        self.failures = 0

    def report(self, codec, what, detail, got, want):
        self.failures += 1
        if self.failures <= 200:
            print("MISMATCH %s %s %s: got %s want %s" % (codec, what, detail, got[:80], want[:80]))

    def each_char(self, codec, cps):
        # one request per chunk; the driver splits the text by code point
        for k in range(0, len(cps), 65536):
            chunk = cps[k:k + 65536]
            text = "".join(map(chr, chunk))
            got = self.d.ask("EACH", codec, u16(text)).split(",")
            want = [py_enc(codec, chr(c)) for c in chunk]
            if got != want:
                for c, g, w in zip(chunk, got, want):
                    if g != w:
                        self.report(codec, "encode", "U+%04X" % c, g, w)

    def each_after(self, codec, first, cps):
        """Encodes first followed by each code point of cps."""
        for k in range(0, len(cps), 65536):
            chunk = cps[k:k + 65536]
            got = self.d.ask("EACH2", codec, u16(first + "".join(map(chr, chunk)))).split(",")
            want = [py_enc(codec, first + chr(c)) for c in chunk]
            if got != want:
                for c, g, w in zip(chunk, got, want):
                    if g != w:
                        self.report(codec, "encode", "%s U+%04X" % (ascii(first), c), g, w)

    def each_bytes(self, codec, seqs):
        for k in range(0, len(seqs), 20000):
            chunk = seqs[k:k + 20000]
            got = self.d.ask("DEACH", codec, ",".join(b.hex() for b in chunk)).split(",")
            want = [py_dec(codec, b) for b in chunk]
            if got != want:
                for b, g, w in zip(chunk, got, want):
                    if g != w:
                        self.report(codec, "decode", b.hex(), g, w)

    def one_dec(self, codec, b):
        got = self.d.ask("D", codec, b.hex())
        want = py_dec(codec, b)
        if got != want:
            self.report(codec, "decode", b.hex(), got, want)

    def one_enc(self, codec, s):
        got = self.d.ask("E", codec, u16(s))
        want = py_enc(codec, s)
        if got != want:
            self.report(codec, "encode", ascii(s), got, want)


ALL_CPS = [c for c in range(0x110000) if not 0xD800 <= c < 0xE000]
# lone surrogates, never a high one right before a low one
SURROGATES = list(range(0xDC00, 0xE000)) + list(range(0xD800, 0xDC00))


def units_of(codec):
    """Every unit Python decodes (bytes, text), found by walking lead bytes."""
    units = []
    todo = [b""]
    while todo:
        prefix = todo.pop()
        for b in range(256):
            seq = prefix + bytes([b])
            try:
                units.append((seq, seq.decode(codec)))
            except UnicodeDecodeError as e:
                if e.reason == "incomplete multibyte sequence" and len(seq) < 3 and e.end == len(seq):
                    if codec == "gb18030" and len(seq) == 2:
                        continue
                    if codec == "euc_kr" and seq == b"\xa4\xd4":
                        continue
                    todo.append(seq)
    return units


def check_codec(ch, codec, rnd, rounds):
    ch.each_char(codec, ALL_CPS)
    ch.each_char(codec, SURROGATES)
    ch.one_enc(codec, "")
    ch.one_dec(codec, b"")
    one = [bytes([b]) for b in range(256)]
    two = [bytes([a, b]) for a in range(256) for b in range(256)]
    ch.each_bytes(codec, one + two)
    stateful = codec.startswith("iso2022") or codec in ("hz", "utf_7")
    units = []
    if not stateful and not codec.startswith("utf"):
        units = units_of(codec)
        three = [u + bytes([b]) for u, _ in units if len(u) == 2 for b in range(256)]
        ch.each_bytes(codec, [u for u, _ in units if len(u) == 3] + three[:200000])
    if codec == "gb18030":
        four = [bytes([a, b, c, d]) for a in range(0x81, 0xFF) for b in range(0x30, 0x3A)
                for c in range(0x80, 0x100) for d in range(0x2F, 0x3B)]
        ch.each_bytes(codec, four)
    if codec == "euc_kr":
        mk = [bytes([0xA4, 0xD4, 0xA4, a, 0xA4, b, 0xA4, c]) for a in range(0xA0, 0xC0)
              for b in range(0xBE, 0xD5) for c in range(0xA0, 0xD6)]
        ch.each_bytes(codec, mk + [bytes([0xA4, 0xD4, 0xA4, 0xA1, 0xA4, 0xBF, x, 0xD4]) for x in range(256)])
    if codec.startswith("iso2022"):
        escapes = []
        for f in range(0x40, 0x5B):
            for form in (b"\x1b$", b"\x1b$(", b"\x1b$)", b"\x1b(", b"\x1b)", b"\x1b."):
                escapes.append(form + bytes([f]))
        escapes += [b"\x1b&@\x1b$B", b"\x1b((\x1b$B", b"\x1bN", b"\x1b$)C\x0e", b"\x0e", b"\x1bx"]
        seqs = []
        for e in escapes:
            seqs += [e + bytes([a, b]) for a in range(0x20, 0x80) for b in range(0x20, 0x80)]
            seqs += [e + bytes([a]) for a in range(256)]
        ch.each_bytes(codec, seqs)
    if codec == "hz":
        ch.each_bytes(codec, [b"~{" + bytes([a, b]) for a in range(256) for b in range(256)])
        ch.each_bytes(codec, [b"~" + bytes([a]) for a in range(256)] + [b"~{" + bytes([a]) for a in range(256)])

    # Characters that start a pair (a unit decoding to two code points), followed
    # by every character of the BMP.
    starts = sorted({t[0] for _, t in units if len(t) == 2})
    if codec.startswith("iso2022_jp_") and codec[-1] in "34":
        starts = sorted({t[0] for _, t in units_of("euc_jis_2004") if len(t) == 2})
    for first in starts:
        ch.each_after(codec, first, list(range(0xD800)) + list(range(0xE000, 0x10000)))

    # Random texts: characters the codec holds, pair partners, ASCII, others.
    repertoire = []
    for c in rnd.sample(ALL_CPS, 20000):
        if py_enc(codec, chr(c)) != "!":
            repertoire.append(chr(c))
    if units:
        repertoire += [t for _, t in units]
    special = ["\u309a", "\u0300", "\u0301", "\u02e5", "\u02e9", "\u0304", "\u030c", "\u00ca", "\u00ea",
               "\u00e6", "\u0254", "\u028c", "\u0259", "\u025a", "\u304b", "\u31f7", "~", "+", "-", "\n",
               "\x1b", "\x0e", "\x0f", "\ud800", "\udc00", "\U0001f600", "\u20ac", "\xa5", "\u203e"]
    ascii_chars = [chr(c) for c in range(128)]
    for _ in range(rounds):
        n = rnd.randint(1, 12)
        pool = rnd.choice([repertoire or ascii_chars, ascii_chars, special])
        s = "".join(rnd.choice(rnd.choice([pool, repertoire or ascii_chars, special, ascii_chars]))
                    for _ in range(n))
        s = s.replace("\ud800\udc00", "\ud800")
        ch.one_enc(codec, s)
        try:
            b = s.encode(codec)
        except UnicodeEncodeError:
            continue
        ch.one_dec(codec, b)
        # damage the bytes
        for _ in range(3):
            bb = bytearray(b)
            op = rnd.randint(0, 3)
            if op == 0 and bb:
                del bb[rnd.randrange(len(bb))]
            elif op == 1:
                bb.insert(rnd.randint(0, len(bb)), rnd.randrange(256))
            elif op == 2 and bb:
                bb[rnd.randrange(len(bb))] = rnd.randrange(256)
            else:
                bb = bb[:rnd.randint(0, len(bb))]
            ch.one_dec(codec, bytes(bb))
    # Random byte strings from the bytes that matter to stateful codecs.
    alphabet = list(b"+-/AZaz09~{}\n\x1b$()&@.NBJDCIQOPF!#\x0e\x0f\x80\xff") + list(range(0x21, 0x7F))
    for _ in range(rounds):
        n = rnd.randint(1, 14)
        ch.one_dec(codec, bytes(rnd.choice(alphabet) for _ in range(n)))


def main():
    args = sys.argv[1:]
    build = os.path.join(ROOT, "build-enc")
    if args and os.path.isdir(args[0]):
        build = os.path.abspath(args.pop(0))
    codecs_to_check = args or encoding_list()
    assert len(encoding_list()) == 97
    exe = build_driver(build)
    ch = Checker(Driver(exe))
    rnd = random.Random(20240601)
    for codec in codecs_to_check:
        before = ch.failures
        check_codec(ch, codec, rnd, 3000 if codec.startswith(("iso", "utf_7", "hz")) else 600)
        print("%-16s %s" % (codec, "ok" if ch.failures == before else "%d mismatches" % (ch.failures - before)),
              flush=True)
    print("%d mismatches" % ch.failures)
    return 1 if ch.failures else 0


if __name__ == "__main__":
    sys.exit(main())
