"""Checks the demo machine against its manifest.

It repeats, on the hive tables and the files below drive_c, what three scan categories decide:

- paths: every value name (variables not expanded) and every string value's data (variables
  expanded) of HKEY_CURRENT_USER, HKEY_USERS\\.DEFAULT and HKEY_LOCAL_MACHINE is cut into path
  candidates and each candidate is tested for existence, with the same cutting rules, retries and
  per-user-variable exemption as the scan's file-path check;
- empt: keys under the three Software branches without values whose subkeys are all empty
  (a key whose own name holds a GUID in braces counts as having values);
- softempt: such keys directly below Software and Software\\Wow6432Node.

Everything found must be a "broken" row of the manifest for that category and every such row must
be found; every "valid" row of these categories must not be found.
"""

import os
import re

from winereg import REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ

SEPARATORS = set(" ,;:'`!@#$%^&()=[]{}")
ENDERS = ["*", "?", '"', "<", ">", "|", "/"] + [chr(c) for c in range(1, 26)]
KNOWN_EXTS = [".exe", ".dll", ".com", ".bat", ".cmd", ".cpl", ".ocx", ".vbs", ".vbe", ".js", ".jse",
              ".wsf", ".wsh", ".dsp", ".dsw"]
PER_USER = ["%appdata%", "%homedrive%", "%homepath%", "%temp%", "%tmp%", "%username%", "%localappdata%",
            "%userprofile%"]
GUID_RE = re.compile(r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}")


class FileSystem:
    def __init__(self, machine):
        self.drive_c = os.path.join(machine, "drive_c")

    def _host(self, path):
        if len(path) < 2 or path[1] != ":" or path[0].upper() != "C":
            return None
        rest = path[2:].replace("/", "\\")
        cur = self.drive_c
        for part in [p for p in rest.split("\\") if p]:
            if part == ".":
                continue
            if not os.path.isdir(cur):
                return None
            match = [e for e in os.listdir(cur) if e.lower() == part.lower()]
            if not match:
                return None
            cur = os.path.join(cur, match[0])
        return cur

    def kind(self, path):
        """'dir', 'file' or None."""
        if is_drive_root(path):
            return "dir"
        host = self._host(path)
        if host is None:
            return None
        if os.path.isdir(host):
            return "dir"
        if os.path.isfile(host):
            return "file"
        return None

    def file_or_folder(self, path):
        k = self.kind(path)
        if k:
            return k
        for ext in KNOWN_EXTS:
            if self.kind(path + ext) == "file":
                return "file"
        return None


def is_drive_root(text):
    if len(text) == 1 or (len(text) == 2 and text[1] == ":") or (len(text) == 3 and text[1:] == ":\\"):
        return text[0].upper() == "C"
    return False


def extract_file_path(path):
    i = max(path.rfind("\\"), path.rfind(":"))
    return path[:i + 1]


class PathCheck:
    def __init__(self, fs, env):
        self.fs = fs
        self.env = env  # lower-case name -> value (expanded)
        self.table = ["%" + n + "%" for n in env if n != "path"]
        self.drive_vars = [v for v in self.table if len(self.expand(v)) > 1 and self.expand(v)[1] == ":"
                           and self.expand(v)[0].isascii() and self.expand(v)[0].isalpha()]
        windows = env["systemroot"].lower() + "\\"
        self.sys32 = windows + "system32\\"
        self.syswow = windows + "syswow64\\"

    def expand(self, text):
        def rep(m):
            name = m.group(1).lower()
            return self.env.get(name, m.group(0))
        return re.sub(r"%([^%]+)%", rep, text)

    def candidates(self, text, var_anchor):
        out = []
        if len(text) < 2:
            return out

        def anchor(t):
            k = t.rfind(":\\")
            pos = k if k >= 0 else 0
            if var_anchor and "%" in t:
                low = t.lower()
                for v in self.drive_vars:
                    p = low.rfind(v)
                    if p >= 0:
                        pos = max(pos, p + 1)
            return pos

        k = anchor(text)
        while k >= 1:
            cand = text[k - 1:].strip(" ")
            prev = text[k - 2] if k >= 2 else None
            text = text[:k - 1]
            first = cand[:1]
            accepted = first == "%" or (first.isascii() and first.isalpha() and len(cand) > 3 and cand[3] != "\\")
            if accepted:
                if prev == "'":
                    cand = cand.split("'", 1)[0]
                for ch in ENDERS:
                    i = cand.find(ch)
                    if i >= 0:
                        cand = cand[:i]
                if len(cand) > 1:
                    out.append(cand)
            if not text:
                break
            k = anchor(text)
        return out

    def check_path_candidate(self, c):
        """True, length when invalid; False, length when valid."""
        c = c.rstrip(" ")
        length = len(c)
        if not c:
            return True, 0
        if is_drive_root(c.strip('"')):
            return False, length
        c = c.rstrip("\\")
        length = len(c)
        if self.fs.file_or_folder(c):
            return False, length
        b = c.rfind("\\") + 1
        if b > 2:
            r = length
            while True:
                while r > b and c[r - 1] not in SEPARATORS:
                    r -= 1
                if r <= b:
                    break
                r -= 1
                while r > 0 and c[r - 1] == " ":
                    r -= 1
                if self.fs.file_or_folder(c[:r]):
                    return False, r
                e = r
                while e > b:
                    if c[e - 1] in SEPARATORS:
                        break
                    e -= 1
                    if c[e - 1] == ".":
                        break
                if c[e - 1] == ".":
                    c = c[:r]
                    length = r
                    if self.fs.file_or_folder(c):
                        return False, length
                    continue
                if e <= b:
                    break
                r = e
        p = c.find(":\\")
        start = p + 3 if p >= 0 else 2
        n = len(c)
        i = n
        while i >= start:
            while i >= start and c[i - 1] not in SEPARATORS and c[i - 1] != "\\":
                i -= 1
            if i < start:
                break
            if i < n:
                prefix = c[:i - 1]
                kind = self.fs.file_or_folder(prefix)
                if kind == "dir":
                    return True, length
                if kind == "file":
                    return False, length
                parent = extract_file_path(prefix).rstrip("\\")
                if parent and self.fs.kind(parent) == "file":
                    return False, length
            i -= 1
        return True, length

    def check_candidate(self, cand, expand):
        low = cand.lower()
        found = [v for v in self.table if v in low] if "%" in cand else []
        if found:
            deciding = found[-1]
            if expand and deciding not in PER_USER:
                alt = ""
                if deciding in ("%programfiles%", "%commonprogramfiles%"):
                    alt_text = re.sub(re.escape(deciding), deciding[:-1] + "(x86)%", cand, flags=re.I)
                    alt = self.expand(alt_text)
                expanded = self.expand(cand)
                invalid, length = self.check_path_candidate(expanded)
                delta = len(expanded) - len(cand)
                if invalid and alt:
                    invalid, length = self.check_path_candidate(alt)
                    delta = len(alt) - len(cand)
            else:
                invalid, length, delta = False, len(cand), 0
        else:
            invalid, length = self.check_path_candidate(cand)
            delta = 0
            if invalid and self.sys32 in low:
                invalid, _ = self.check_path_candidate(low.replace(self.sys32, self.syswow))
        return invalid, cand[:length - delta]

    def invalid_path(self, text, expand):
        for cand in self.candidates(text, expand):
            invalid, part = self.check_candidate(cand, expand)
            if invalid:
                return part
        return ""


def environment(hives):
    system = hives["system.reg"]
    env = {
        "systemroot": "C:\\windows", "systemdrive": "C:", "programfiles": "C:\\Program Files",
        "programfiles(x86)": "C:\\Program Files (x86)", "programw6432": "C:\\Program Files",
        "commonprogramfiles": "C:\\Program Files\\Common Files", "programdata": "C:\\ProgramData",
        "allusersprofile": "C:\\ProgramData", "userprofile": "C:\\users\\demo", "username": "demo",
        "appdata": "C:\\users\\demo\\AppData\\Roaming", "localappdata": "C:\\users\\demo\\AppData\\Local",
    }
    chk = PathCheck.__new__(PathCheck)
    chk.env = env
    for v in system.find("System\\ControlSet001\\Control\\Session Manager\\Environment").values:
        env[v.name.lower()] = PathCheck.expand(chk, v.text())
    for v in hives["user.reg"].find("Environment").values:
        env[v.name.lower()] = PathCheck.expand(chk, v.text())
    return env


def resolve_links(hive):
    """Maps a link key to the key it points to (within the same hive)."""
    links = {}
    for k in hive.walk():
        if k.is_link:
            target = k.value("SymbolicLinkValue").data.decode("utf-16-le")
            rel = target.split("\\", 3)[3]  # drop \Registry\Machine
            links[id(k)] = hive.find(rel)
    return links


def walk_all(hive, root_name, links, start=None):
    """(key path as the scan names it, key) for every key, link keys followed."""
    def rec(k, path):
        real = links.get(id(k), k)
        yield path, real
        for s in real.sorted_subkeys():
            yield from rec(s, path + "\\" + s.name)
    base = hive.find(start) if start else hive.root
    if base is None:
        return
    prefix = root_name + ("\\" + start if start else "")
    real = links.get(id(base), base)
    yield prefix, real
    for s in real.sorted_subkeys():
        yield from rec(s, prefix + "\\" + s.name)


def value_text(v):
    if v.type == REG_MULTI_SZ:
        items = v.data.decode("utf-16-le").split("\0")
        out = []
        for s in items:
            if s == "":
                break
            out.append(s)
        return "".join(s + " | " for s in out)
    return v.text()


def find_paths(hives, check):
    found = set()
    roots = [("user.reg", "HKEY_CURRENT_USER"), ("userdef.reg", "HKEY_USERS\\.DEFAULT"),
             ("system.reg", "HKEY_LOCAL_MACHINE")]
    for file, root in roots:
        hive = hives[file]
        links = resolve_links(hive)
        for path, key in walk_all(hive, root, links):
            for v in key.values:
                if v.name and check.invalid_path(v.name, False):
                    found.add((path, v.name, "name"))
                is_string = v.type in (REG_EXPAND_SZ, REG_MULTI_SZ) or (v.type == REG_SZ and len(v.data) > 0)
                if is_string:
                    bad = check.invalid_path(value_text(v), True)
                    if bad:
                        found.add((path, v.name or "@", "data"))
    return found


def find_empty(hives, level_one_only):
    found = set()
    roots = [("user.reg", "HKEY_CURRENT_USER", ["Software"] + (["Software\\Wow6432Node"] if level_one_only else [])),
             ("userdef.reg", "HKEY_USERS\\.DEFAULT", ["Software"] + (["Software\\Wow6432Node"] if level_one_only else [])),
             ("system.reg", "HKEY_LOCAL_MACHINE", ["Software"] + (["Software\\Wow6432Node"] if level_one_only else []))]
    for file, root, starts in roots:
        hive = hives[file]
        links = resolve_links(hive)
        for start in starts:
            base = hive.find(start)
            if base is None:
                continue

            def rec(k, path, level):
                real = links.get(id(k), k)
                no_values = not real.values
                if not level_one_only and GUID_RE.search(k.name):
                    no_values = False
                all_empty = True
                for s in real.sorted_subkeys():
                    if not rec(s, path + "\\" + s.name, level + 1):
                        all_empty = False
                empty = no_values and all_empty
                if empty and (not level_one_only or level == 1):
                    found.add(path)
                return empty
            rec(base, root + "\\" + start, 0)
    return found


def run(hives, machine, manifest):
    fs = FileSystem(machine)
    check = PathCheck(fs, environment(hives))
    ok = True

    paths = find_paths(hives, check)
    expected = {}
    for kind, cat, key, value, why in manifest:
        if cat == "paths":
            expected.setdefault((key, value), []).append(kind)
    found_pairs = {}
    for path, value, where in paths:
        found_pairs.setdefault((path, value if where == "data" else value), []).append(where)
    for pair, wheres in sorted(found_pairs.items()):
        kinds = expected.get(pair, [])
        if kinds.count("broken") < len(wheres):
            print("paths: UNEXPECTED finding %s [%s] (%s)" % (pair[0], pair[1], ", ".join(wheres)))
            ok = False
    for pair, kinds in sorted(expected.items()):
        wheres = found_pairs.get(pair, [])
        if "valid" in kinds and wheres:
            print("paths: valid entry found %s [%s]" % pair)
            ok = False
        if kinds.count("broken") > len(wheres):
            print("paths: planted entry NOT found %s [%s]" % pair)
            ok = False

    for cat, level_one in (("empt", False), ("softempt", True)):
        got = find_empty(hives, level_one)
        want = {key for kind, c, key, value, why in manifest if c == cat and kind == "broken"}
        keep = {key for kind, c, key, value, why in manifest if c == cat and kind == "valid"}
        for key in sorted(got - want):
            print("%s: UNEXPECTED finding %s" % (cat, key))
            ok = False
        for key in sorted(want - got):
            print("%s: planted entry NOT found %s" % (cat, key))
            ok = False
        for key in sorted(got & keep):
            print("%s: valid entry found %s" % (cat, key))
            ok = False

    # Every valid row names a key that exists, and every broken row too
    names = {"HKEY_CURRENT_USER": "user.reg", "HKEY_USERS\\.DEFAULT": "userdef.reg", "HKEY_LOCAL_MACHINE": "system.reg"}
    for kind, cat, key, value, why in manifest:
        root = next(r for r in names if key.startswith(r + "\\"))
        rel = key[len(root) + 1:].replace("System\\CurrentControlSet", "System\\ControlSet001")
        k = hives[names[root]].find(rel)
        if k is None:
            print("manifest: key does not exist: " + key)
            ok = False
        elif value not in ("", "@") and k.value(value) is None:
            print("manifest: value does not exist: %s [%s]" % (key, value))
            ok = False
    print("check %s: %d manifest rows, %d path findings" % ("passed" if ok else "FAILED", len(manifest), len(paths)))
    return ok
