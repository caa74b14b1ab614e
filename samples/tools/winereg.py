"""An in-memory registry hive and a writer of Wine's registry text format.

The writer produces exactly what wineserver writes when it saves a branch (save_all_subkeys,
save_subkeys, dump_path, dump_value and dump_strW of Wine's server), so that loading one of our
files and saving it again without changes leaves it byte-identical:

- header "WINE REGISTRY Version 2", ";; All keys relative to <root path>", a blank line, "#arch=win64";
- keys depth first, subkeys in case-insensitive order (lower-cased code units, a prefix first);
- a key is written only when it has values, no subkeys, a class or a link; the others are implied
  by their subkeys;
- each written key: a blank line, "[escaped\\\\path] <unix seconds>", "#time=<hex FILETIME>",
  an optional "#class=" and "#link" line, then its values in insertion order;
- strings in "..." with \\-escapes (str(2): / str(7): for REG_EXPAND_SZ / REG_MULTI_SZ), dword:%08x,
  everything else hex: / hex(N): with Wine's line wrapping after column 76.
"""

import struct

REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD = 0, 1, 2, 3, 4
REG_LINK, REG_MULTI_SZ, REG_QWORD = 6, 7, 11

# 100-ns ticks between 1601-01-01 and 1970-01-01
TICKS_1601_TO_1970 = 11644473600 * 10_000_000

_C_ESCAPES = ".......abtnvfr.............e...."


def dump_str(units, escape):
    """dump_strW: `units` is a list of UTF-16 code units (the terminating NUL included, if any)."""
    out = []
    n = len(units)
    for i, c in enumerate(units):
        remaining = n - i
        nxt = units[i + 1] if remaining > 1 else None
        if c > 127:
            if nxt is not None and nxt < 128 and chr(nxt) in "0123456789abcdefABCDEF":
                out.append("\\x%04x" % c)
            else:
                out.append("\\x%x" % c)
            continue
        if c < 32:
            if c == 0 and remaining == 1:
                continue  # the terminating NUL is not written
            if _C_ESCAPES[c] != ".":
                out.append("\\" + _C_ESCAPES[c])
            elif nxt is not None and ord("0") <= nxt <= ord("7"):
                out.append("\\%03o" % c)
            else:
                out.append("\\%o" % c)
            continue
        ch = chr(c)
        if ch == "\\" or ch == escape[0] or ch == escape[1]:
            out.append("\\")
        out.append(ch)
    return "".join(out)


def utf16_units(text):
    data = text.encode("utf-16-le")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


class Value:
    def __init__(self, name, vtype, data):
        self.name = name
        self.type = vtype
        self.data = bytes(data)

    def text(self):
        """The data as text (for string types), without the terminating NUL."""
        raw = self.data.decode("utf-16-le", errors="replace")
        if raw.endswith("\0"):
            raw = raw[:-1]
        return raw

    def dump(self):
        if self.name:
            esc = dump_str(utf16_units(self.name), '""')
            line = '"' + esc + '"='
            count = 1 + len(esc) + 2
        else:
            line = "@="
            count = 2
        data = self.data
        if self.type in (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ):
            if len(data) >= 2 and len(data) % 2 == 0 and data[-2:] == b"\0\0":
                if self.type != REG_SZ:
                    line += "str(%x):" % self.type
                units = list(struct.unpack("<%dH" % (len(data) // 2), data))
                return line + '"' + dump_str(units, '""') + '"\n'
        elif self.type == REG_DWORD and len(data) == 4:
            return line + "dword:%08x\n" % struct.unpack("<I", data)[0]
        prefix = "hex:" if self.type == REG_BINARY else "hex(%x):" % self.type
        line += prefix
        count += len(prefix)
        parts = [line]
        for i, b in enumerate(data):
            parts.append("%02x" % b)
            count += 2
            if i < len(data) - 1:
                parts.append(",")
                count += 1
                if count > 76:
                    parts.append("\\\n  ")
                    count = 2
        parts.append("\n")
        return "".join(parts)


class Key:
    def __init__(self, name, parent, filetime):
        self.name = name
        self.parent = parent
        self.filetime = filetime
        self.subkeys = {}  # lower-cased name -> Key
        self.values = []
        self.cls = None
        self.is_link = False

    # --- building -------------------------------------------------------------------------
    def _set(self, name, vtype, data):
        for i, v in enumerate(self.values):
            if v.name.lower() == name.lower():
                self.values[i] = Value(name, vtype, data)
                return self
        self.values.append(Value(name, vtype, data))
        return self

    def sz(self, name, text):
        return self._set(name, REG_SZ, (text + "\0").encode("utf-16-le"))

    def ex(self, name, text):
        return self._set(name, REG_EXPAND_SZ, (text + "\0").encode("utf-16-le"))

    def multi(self, name, items):
        return self._set(name, REG_MULTI_SZ, ("".join(s + "\0" for s in items) + "\0").encode("utf-16-le"))

    def dword(self, name, number):
        return self._set(name, REG_DWORD, struct.pack("<I", number))

    def qword(self, name, number):
        return self._set(name, REG_QWORD, struct.pack("<Q", number))

    def binary(self, name, data):
        return self._set(name, REG_BINARY, data)

    def none(self, name):
        return self._set(name, REG_NONE, b"")

    def link(self, target):
        self.is_link = True
        return self._set("SymbolicLinkValue", REG_LINK, target.encode("utf-16-le"))

    # --- queries --------------------------------------------------------------------------
    def sorted_subkeys(self):
        return [self.subkeys[k] for k in sorted(self.subkeys)]

    def value(self, name):
        for v in self.values:
            if v.name.lower() == name.lower():
                return v
        return None

    def path(self):
        parts = []
        k = self
        while k.parent is not None:
            parts.append(k.name)
            k = k.parent
        return "\\".join(reversed(parts))


class Hive:
    """One hive file: `root_path` is what Wine writes after ';; All keys relative to ', with single
    backslashes (for example '\\Machine')."""

    def __init__(self, root_path, clock):
        self.root_path = root_path
        self.clock = clock  # callable(path) -> FILETIME ticks
        self.root = Key("", None, clock(""))

    def key(self, path):
        k = self.root
        built = []
        for part in path.split("\\"):
            built.append(part)
            low = part.lower()
            if low not in k.subkeys:
                if k.is_link:
                    raise ValueError("cannot add subkeys below the link key " + k.path())
                k.subkeys[low] = Key(part, k, self.clock("\\".join(built)))
            k = k.subkeys[low]
        return k

    def find(self, path):
        k = self.root
        for part in path.split("\\"):
            k = k.subkeys.get(part.lower())
            if k is None:
                return None
        return k

    def walk(self):
        def rec(k):
            yield k
            for s in k.sorted_subkeys():
                yield from rec(s)
        yield from rec(self.root)

    def dump(self):
        out = ["WINE REGISTRY Version 2\n", ";; All keys relative to ",
               "\\\\".join(dump_str(utf16_units(p), "[]") for p in self.root_path.split("\\")), "\n",
               "\n#arch=win64\n"]

        def save(k):
            if k.values or not k.subkeys or k.cls is not None or k.is_link:
                out.append("\n[")
                if k is not self.root:
                    out.append(dump_path(k))
                seconds = (k.filetime - TICKS_1601_TO_1970) // 10_000_000
                out.append("] %u\n" % seconds)
                out.append("#time=%x%08x\n" % (k.filetime >> 32, k.filetime & 0xFFFFFFFF))
                if k.cls is not None:
                    out.append('#class="' + dump_str(utf16_units(k.cls), '""') + '"\n')
                if k.is_link:
                    out.append("#link\n")
                for v in k.values:
                    out.append(v.dump())
            for s in k.sorted_subkeys():
                save(s)

        save(self.root)
        return "".join(out)


def dump_path(key):
    parts = []
    k = key
    while k.parent is not None:
        parts.append(dump_str(utf16_units(k.name), "[]"))
        k = k.parent
    return "\\\\".join(reversed(parts))
