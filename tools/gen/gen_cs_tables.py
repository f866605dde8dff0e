#!/usr/bin/env python3
"""Writes the built-in character-set tables of the run-time kernel.

    tools/gen/gen_cs_tables.py            rewrite kernel/cs_tables.cpp and
                                          kernel/loc_cp850.cpp
    tools/gen/gen_cs_tables.py --check    fail when the checked-in files differ

The maps between the built-in sets come from the published code page
tables as Python's codecs carry them (cp850, latin-1, cp437, mac_roman),
with the byte-for-byte exceptions the library keeps on top of them.  "mac1"
is the older Mac OS Roman in which 0xDB is the currency sign, not the euro.
The code page 850 class, case and sort tables are derived from cp850 and
the collating order written out below.  The three guessing profiles are one
frequency profile of accented letters (and the few punctuation marks that
travel with them) written in each candidate encoding; "8859" documents are
read as the Windows superset, so the profile's curly quotes and dashes land
in 0x80-0x9F there.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))


def decode_table(codec, overrides=None):
    """byte -> unicode character (None when the byte has none)."""
    out = []
    for b in range(256):
        try:
            ch = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            ch = None
        out.append(ch)
    for b, ch in (overrides or {}).items():
        out[b] = ch
    return out


MAC1_OVERRIDES = {0xDB: "\u00a4"}

CODEPAGES = {
    "850": decode_table("cp850"),
    "8859": decode_table("latin-1"),
    "437": decode_table("cp437"),
    "mac1": decode_table("mac_roman", MAC1_OVERRIDES),
}


def rng(a, b):
    return range(a, b + 1)


def ch(c):
    return ord(c) if isinstance(c, str) else c


# (source set, target set) -> (fallback byte, {source byte: target byte})
EXCEPTIONS = {
    ("850", "437"): (ord("."), {
        **{b: ord("A") for b in (0xB5, 0xB6, 0xB7, 0xC7)},
        0xC6: ord("a"), 0xD0: ord("d"), 0xD1: ord("D"),
        **{b: ord("E") for b in rng(0xD2, 0xD4)},
        **{b: ord("I") for b in (0xD6, 0xD7, 0xD8, 0xDE)},
        **{b: ord("O") for b in (0xE0, 0xE2, 0xE3, 0xE5)},
        0xE4: ord("o"),
        **{b: ord("U") for b in rng(0xE9, 0xEB)},
        0xEC: ord("y"), 0xED: ord("Y"),
        **{b: b for b in (0x9B, 0x9D, 0x9E, 0xA9)},
        **{b: ord(".") for b in (0xBD, 0xBE, 0xBF)},
    }),
    ("850", "mac1"): (ord("."), {
        0xC4: 0xD1, 0xCF: 0xDB, 0xF0: 0xD0, 0xF2: 0xC5, 0xFB: 0xF5,
        0xFA: 0xA5,
        **{b: ord(".") for b in (0xD5, 0xEE, 0xFF)},
    }),
    ("850", "8859"): (ord("~"), {
        0xB3: ord("|"), 0xC4: ord("_"), 0xDB: 0x99, 0xFF: ord("~"),
    }),
    ("8859", "850"): (0xFE, {
        0x82: ord(","), 0x84: ord(","), 0x83: 0x9F, 0x86: 0xC5, 0x87: 0xF1,
        0x88: ord("^"), 0x89: ord("%"), 0x8A: ord("S"), 0x8B: 0xAE,
        0x8C: ord("E"), 0x91: 0x60, 0x92: 0xEF, 0x93: ord('"'),
        0x94: ord('"'), 0x95: 0xFA, 0x96: ord("-"), 0x97: ord("-"),
        0x99: 0xDB, 0x9A: ord("s"), 0x9B: 0xAF, 0x9C: ord("e"),
        0x9F: ord("Y"), 0xA0: ord(" "),
    }),
    ("8859", "mac1"): (ord("."), {
        0xAD: 0xD1, 0xB9: 0xF5, 0xD0: ord("D"), 0xDD: 0xD9, 0xF0: ord("d"),
        0xFD: ord("y"), 0xB7: 0xA5, 0xAF: ord("."), 0xB8: ord("."),
    }),
    ("8859", "437"): (ord("."), {
        **{b: ord("A") for b in rng(0xC0, 0xC3)},
        **{b: ord("E") for b in (0xC8, 0xCA, 0xCB)},
        **{b: ord("I") for b in rng(0xCC, 0xCF)},
        0xD0: ord("D"),
        **{b: ord("O") for b in (0xD2, 0xD3, 0xD4, 0xD5, 0xD8)},
        **{b: ord("U") for b in rng(0xD9, 0xDB)},
        0xDD: ord("Y"), 0xE3: ord("a"), 0xF0: ord("d"), 0xF5: ord("o"),
        0xF8: ord("o"), 0xFD: ord("y"), 0xA0: ord("."),
    }),
}

# Order of the maps as they are written out; names match cs_builtin.h.
MAPS = [
    ("850", "8859", "CS_map850To8859"),
    ("850", "mac1", "CS_map850ToMac1"),
    ("850", "437", "CS_map850To437"),
    ("8859", "437", "CS_map8859To437"),
    ("8859", "mac1", "CS_map8859ToMac1"),
    ("8859", "850", "CS_map8859To850"),
]


def build_map(src, dst):
    fallback, listed = EXCEPTIONS[(src, dst)]
    reverse = {}
    for b, c in enumerate(CODEPAGES[dst]):
        if c is not None and c not in reverse:
            reverse[c] = b
    table = []
    for b in range(256):
        if b < 128:
            table.append(b)
        elif b in listed:
            table.append(listed[b])
        else:
            c = CODEPAGES[src][b]
            table.append(reverse.get(c, fallback))
    return table


# --- guessing profiles --------------------------------------------------

# One profile of accented letters (weights per million of the peak); the
# first eight are the library's fixed anchors, the rest a profile of the
# same kind over the letters of the western European languages.
PROFILE = [
    ("é", 65414), ("ü", 15170), ("ä", 13910), ("à", 10330), ("è", 10150),
    ("ß", 8676), ("ö", 5700), ("ê", 3675),
    ("ç", 3120), ("ô", 2710), ("á", 2480), ("ó", 2260), ("í", 2050),
    ("â", 1880), ("ñ", 1720), ("î", 1510), ("ú", 1340), ("û", 1170),
    ("ù", 1040), ("ë", 930), ("ï", 840), ("å", 790), ("ø", 710),
    ("æ", 560), ("ã", 520), ("õ", 410), ("ò", 380), ("ì", 330),
    ("É", 310), ("Ä", 290), ("Ü", 270), ("Ö", 250), ("À", 180),
    ("Ç", 120), ("È", 95), ("Ê", 80), ("Å", 75), ("Ø", 68), ("Æ", 40),
    ("Ñ", 36), ("Á", 34), ("Ó", 31),
    ("«", 240), ("»", 235), ("°", 160), ("¿", 140),
    ("ý", 150), ("ð", 110), ("þ", 70), ("Ý", 12), ("Ð", 10), ("Þ", 9),
    ("½", 25), ("²", 20), ("³", 8), ("¹", 6), ("¼", 7), ("¾", 5),
    ("×", 14), ("¦", 3),
    ("’", 3300), ("“", 1450), ("”", 1440), ("–", 1220), ("—", 610),
    ("…", 540), ("‘", 430), ("•", 260), ("œ", 200), ("Œ", 11),
]

# Where a candidate's profile was measured apart, its anchor differs.
PROFILE_OVERRIDES = {"850": {"é": 65409}}

PROFILE_SETS = [("850", "cp850"), ("8859", "cp1252"), ("mac1", None)]
PROFILE_COUNTS = {"850": 60, "8859": 70, "mac1": 56}


def encode_one(c, name, codec):
    if name == "mac1":
        cp = CODEPAGES["mac1"]
        return cp.index(c) if c in cp else None
    try:
        data = c.encode(codec)
    except UnicodeEncodeError:
        return None
    return data[0] if len(data) == 1 else None


def build_profile(name, codec):
    weights = [0] * 256
    over = PROFILE_OVERRIDES.get(name, {})
    for c, w in PROFILE:
        b = encode_one(c, name, codec)
        if b is None or b < 128:
            continue
        assert weights[b] == 0, (name, c)
        weights[b] = over.get(c, w)
    n = sum(1 for w in weights if w)
    assert n == PROFILE_COUNTS[name], (name, n)
    return weights


# --- code page 850 class, case and sort tables ---------------------------

CP850 = CODEPAGES["850"]
NO_CLASS_LETTERS = {0x9F, 0xA6, 0xA7, 0xD5, 0xE6}   # ƒ ª º ı µ
PUNCT = set(map(ord, "!\"&'(),.:;?`"))


def cp850_class():
    t = [0] * 256
    for b in range(256):
        if b in (0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20):
            t[b] = 0x08
        elif 0x30 <= b <= 0x39:
            t[b] = 0x04
        elif 0x41 <= b <= 0x5A:
            t[b] = 0x21
        elif 0x61 <= b <= 0x7A:
            t[b] = 0x22
        elif b in PUNCT:
            t[b] = 0x10
        elif b >= 128 and b not in NO_CLASS_LETTERS and CP850[b].isalpha():
            c = CP850[b]
            t[b] = 0x21 if c.isupper() else 0x22
    return t


def cp850_case(upper):
    t = list(range(256))
    for b in range(256):
        if b < 128:
            c = chr(b)
            m = c.upper() if upper else c.lower()
            t[b] = ord(m)
            continue
        if b in NO_CLASS_LETTERS:
            continue
        c = CP850[b]
        m = c.upper() if upper else c.lower()
        if len(m) == 1 and m != c and m in CP850:
            t[b] = CP850.index(m)
    return t


SORT_LETTERS = (
    "A a Á á Â â À à Ã ã B b C c Ç ç D d E e É é Ë ë Ê ê È è F f G g H h "
    "I i Í í Ï ï Î î Ì ì J j K k L l M m N n Ñ ñ O o Ó ó Ô ô Ò ò Õ õ P p "
    "Q q R r S s ß T t U u Ú ú Ü ü Û û Ù ù V v W w X x Y y Ý ý ÿ Z z "
    "Å å Ä ä Æ æ Ö ö Ø ø Ð ð Þ þ"
).split()


def cp850_sort():
    order = [0]
    order += list(rng(0x20, 0x40))
    order += [CP850.index(c) for c in SORT_LETTERS]
    order += list(rng(0x01, 0x1F))
    order += list(rng(0x5B, 0x60)) + list(rng(0x7B, 0x7F))
    seen = set(order)
    assert len(seen) == len(order)
    order += [b for b in rng(0x80, 0xFF) if b not in seen]
    assert sorted(order) == list(range(256)), len(order)
    t = [0] * 256
    for weight, b in enumerate(order):
        t[b] = weight
    return t


# --- output ------------------------------------------------------------

def c_array(decl, values, per_line, fmt):
    lines = [decl + " = {"]
    for i in range(0, len(values), per_line):
        row = ", ".join(fmt.format(v) for v in values[i:i + per_line])
        lines.append("    " + row + ",")
    lines.append("};")
    return "\n".join(lines)


def cs_tables_text():
    parts = [
        "// Generated by tools/gen/gen_cs_tables.py from the published code "
        "page\n// mappings (cp850, ISO 8859-1, cp437, Mac OS Roman with 0xDB "
        "the currency\n// sign) and the library's listed exceptions; edit "
        "the generator, not this.\n#include \"kernel/cs_builtin.h\"\n",
    ]
    for src, dst, name in MAPS:
        parts.append("// \"%s\" to \"%s\"" % (src, dst))
        parts.append(c_array("const uint8_t %s[256]" % name,
                             build_map(src, dst), 16, "0x{:02X}") + "\n")
    for name, codec in PROFILE_SETS:
        var = {"850": "CS_profile850", "8859": "CS_profile8859",
               "mac1": "CS_profileMac1"}[name]
        parts.append("// guessing profile of \"%s\"" % name)
        parts.append(c_array("const uint32_t %s[256]" % var,
                             build_profile(name, codec), 8, "{:5d}") + "\n")
    return "\n".join(parts)


def loc_cp850_text():
    parts = [
        "// Generated by tools/gen/gen_cs_tables.py: the built-in code page "
        "850 class,\n// upper-case, lower-case and sort tables; edit the "
        "generator, not this.\n#include \"kernel/loc.h\"\n",
        "// class bits: 1 upper, 2 lower, 4 digit, 8 space, 0x10 "
        "punctuation, 0x20 letter",
        c_array("const uint8_t LOC_cp850Class[256]", cp850_class(), 16,
                "0x{:02X}") + "\n",
        c_array("const uint8_t LOC_cp850Upper[256]", cp850_case(True), 16,
                "0x{:02X}") + "\n",
        c_array("const uint8_t LOC_cp850Lower[256]", cp850_case(False), 16,
                "0x{:02X}") + "\n",
        "// weight of each code in the collating order",
        c_array("const uint8_t LOC_cp850Sort[256]", cp850_sort(), 16,
                "{:3d}") + "\n",
    ]
    return "\n".join(parts)


def main():
    check = "--check" in sys.argv[1:]
    outputs = {
        os.path.join(ROOT, "kernel", "cs_tables.cpp"): cs_tables_text(),
        os.path.join(ROOT, "kernel", "loc_cp850.cpp"): loc_cp850_text(),
    }
    stale = []
    for path, text in outputs.items():
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old == text:
            continue
        if check:
            stale.append(path)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("out of date: " + " ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
