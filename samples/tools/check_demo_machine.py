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
import struct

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
                # The expanded form gets the same syswow64 retry as a literal system32 path.
                if invalid and self.sys32 in expanded.lower():
                    invalid, _ = self.check_path_candidate(expanded.lower().replace(self.sys32, self.syswow))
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
    env = check.env
    cat_ok, count = run_categories(hives, check, env, manifest)
    ok = ok and cat_ok
    print("check %s: %d manifest rows, %d path findings, %d other findings"
          % ("passed" if ok else "FAILED", len(manifest), len(paths), count))
    return ok


# ================================================================================================
# The other categories, restated compactly from the scan's rules for what the demo data uses.


class Registry:
    """Read access to the three hives by root name, with link keys followed."""

    def __init__(self, hives):
        self.hives = hives
        self.links = {f: resolve_links(h) for f, h in hives.items()}
        self.files = {"HKEY_LOCAL_MACHINE": "system.reg", "HKEY_CURRENT_USER": "user.reg",
                      "HKEY_USERS\\.DEFAULT": "userdef.reg"}

    def key(self, full):
        for root, file in self.files.items():
            if full == root or full.startswith(root + "\\"):
                k = self.hives[file].root
                for part in [p for p in full[len(root):].split("\\") if p]:
                    k = self.links[file].get(id(k), k)
                    k = k.subkeys.get(part.lower())
                    if k is None:
                        return None
                return self.links[file].get(id(k), k)
        return None

    def class_key_exists(self, rel):
        if not rel:
            return False
        for base in ("HKEY_CURRENT_USER\\Software\\Classes\\", "HKEY_LOCAL_MACHINE\\Software\\Classes\\"):
            if self.key(base + rel) or self.key(base + "Wow6432Node\\" + rel):
                return True
        return False


def is_string(v):
    return v.type in (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ)


class Analyzers:
    def __init__(self, hives, check, env):
        self.reg = Registry(hives)
        self.check = check
        self.env = env
        self.found = set()

    def report(self, cat, key, value):
        self.found.add((cat, key, value))

    # --- shared checks --------------------------------------------------------------------------
    def data_invalid(self, text):
        return bool(text) and bool(self.check.invalid_path(text, True))

    def value_as_path(self, cat, path, v):
        if is_string(v) and self.data_invalid(value_text(v)):
            self.report(cat, path, v.name or "@")
            return True
        if v.name and self.check.invalid_path(v.name, False):
            self.report(cat, path, v.name)
            return True
        return False

    def find_in_system_path(self, name):
        folders = self.env["path"].split(";") + [self.env["systemroot"] + "\\system32", self.env["systemroot"]]
        for n in [name] + [name + e for e in KNOWN_EXTS]:
            if self.check.fs.kind(n) == "file":
                return True
            for f in folders:
                if f and self.check.fs.kind(f.rstrip("\\") + "\\" + n) == "file":
                    return True
        return False

    def all_data_paths(self, cat, path, name, text):
        cands = self.check.candidates(text, True)
        bad = [c for c in cands if self.check.check_candidate(c, True)[0]]
        if bad or (not cands and not self.find_in_system_path(text)):
            self.report(cat, path, name or "@")

    def subkeys(self, k):
        return k.sorted_subkeys()

    def empty_report(self, cat, path, k, rule):
        has_v, has_s = bool(k.values), bool(k.subkeys)
        hit = {1: not has_v and not has_s, 2: not has_s, 4: not has_v}.get(rule, False)
        if hit:
            self.report(cat, path, "")

    def class_ref(self, cat, path, v, prefix):
        if v is None or not is_string(v):
            return
        if not self.reg.class_key_exists(prefix + v.text()):
            self.report(cat, path, v.name or "@")

    def default_icon(self, cat, path, k):
        for v in k.values:
            if v.name and v.name.lower() not in ("empty", "full"):
                if not self.value_as_path(cat, path, v):
                    self.report(cat, path, v.name)
            elif is_string(v) and (not v.text() or self.data_invalid(v.text())):
                self.report(cat, path, v.name or "@")
        for s in self.subkeys(k):
            self.report(cat, path + "\\" + s.name, "")
        self.empty_report(cat, path, k, 1)

    def shell(self, cat, path, k):
        for v in k.values:
            if v.name:
                self.report(cat, path, v.name)
        for verb in self.subkeys(k):
            vp = path + "\\" + verb.name
            for v in verb.values:
                if not v.name:
                    continue
                n = v.name.upper()
                if n in ("EXTENDED", "CLSID", "MULTISELECTMODEL", "PROGRAMMATICACCESSONLY"):
                    if not is_string(v):
                        self.report(cat, vp, v.name)
                elif n == "MUIVERB":
                    if not is_string(v):
                        self.report(cat, vp, v.name)
                    elif self.data_invalid(v.text()):
                        self.report(cat, vp, v.name)
                else:
                    self.value_as_path(cat, vp, v)
            for s in self.subkeys(verb):
                sp = vp + "\\" + s.name
                if s.name.upper() == "COMMAND":
                    for v in s.values:
                        if not v.name:
                            continue
                        n = v.name.upper()
                        if n in ("COMMAND", "ISOLATEDCOMMAND"):
                            if not is_string(v) or self.data_invalid(v.text()):
                                self.report(cat, sp, v.name)
                        elif n in ("DELEGATEEXECUTE", "MULTISELECTMODEL"):
                            if not is_string(v):
                                self.report(cat, sp, v.name)
                        elif not self.value_as_path(cat, sp, v):
                            self.report(cat, sp, v.name)
                    for x in self.subkeys(s):
                        self.report(cat, sp + "\\" + x.name, "")
                    self.empty_report(cat, sp, s, 4)
                else:
                    self.empty_report(cat, sp, s, 1)
            self.empty_report(cat, vp, verb, 2)
        self.empty_report(cat, path, k, 2)

    # --- ext ------------------------------------------------------------------------------------
    SKIPPED = {"APPID", "APPLICATIONS", "CLSID", "INTERFACE", "TYPELIB", "WOW6432NODE", "MIME", "INSTALLER"}
    SYSTEM = {"DRIVE", "FOLDER", "UNKNOWN", "DIRECTORY", "LIBRARYFOLDER", "COMPRESSEDFOLDER",
              "ALLFILESYSTEMOBJECTS", "SEARCHCONNECTORFOLDER"}

    def ext(self):
        cat = "ext"
        classes = ["HKEY_CURRENT_USER\\Software\\Classes", "HKEY_USERS\\.DEFAULT\\Software\\Classes",
                   "HKEY_LOCAL_MACHINE\\Software\\Classes", "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes"]
        for base in classes:
            root = self.reg.key(base)
            if root is None:
                continue
            for v in root.values:
                self.report(cat, base, v.name or "@")
            for k in self.subkeys(root):
                p = base + "\\" + k.name
                if k.name.startswith("."):
                    self.ext_key(cat, p, k)
                elif k.name.upper() not in self.SKIPPED:
                    self.progid(cat, p, k, k.name.upper() in self.SYSTEM)
            apps = self.reg.key(base + "\\Applications")
            if apps is not None:
                for a in self.subkeys(apps):
                    ap = base + "\\Applications\\" + a.name
                    for v in a.values:
                        if not v.name:
                            continue
                        n = v.name.upper()
                        if n == "TASKBARGROUPICON":
                            self.all_data_paths(cat, ap, v.name, v.text())
                        elif n == "FRIENDLYAPPNAME":
                            if self.data_invalid(v.text()):
                                self.report(cat, ap, v.name)
                        elif n not in ("NOOPENWITH", "OPENWITHEXCLUDE", "USEEXECUTABLEFORTASKBARGROUPICON",
                                       "NOSTARTPAGE"):
                            self.value_as_path(cat, ap, v)
                    for s in self.subkeys(a):
                        if s.name.upper() == "SUPPORTEDTYPES":
                            self.empty_report(cat, ap + "\\" + s.name, s, 4)
                        else:
                            self.progid_sub(cat, ap + "\\" + s.name, s)
                    self.empty_report(cat, ap, a, 1)
        for base in ("HKEY_CURRENT_USER", "HKEY_USERS\\.DEFAULT"):
            fe = base + "\\" + "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts"
            root = self.reg.key(fe)
            if root is None:
                continue
            for e in self.subkeys(root):
                ep = fe + "\\" + e.name
                for v in e.values:
                    self.report(cat, ep, v.name or "@")
                for s in self.subkeys(e):
                    sp = ep + "\\" + s.name
                    n = s.name.upper()
                    if n == "OPENWITHLIST":
                        names = {v.name for v in s.values}
                        for v in s.values:
                            if len(v.name) == 1 and v.name.islower():
                                continue
                            if v.name.upper() == "MRULIST":
                                if any(not (c.islower() and c in names) for c in v.text()):
                                    self.report(cat, sp, v.name)
                            else:
                                self.report(cat, sp, v.name or "@")
                        self.empty_report(cat, sp, s, 4)
                    elif n == "OPENWITHPROGIDS":
                        self.open_with_progids(cat, sp, s)
                    elif n == "USERCHOICE":
                        if e.name.upper() in (".BAT", ".CMD", ".EXE", ".LNK", "DIRECTORY"):
                            self.report(cat, sp, "")
                        else:
                            v = s.value("ProgId")
                            if v is not None and not self.reg.class_key_exists(v.text()):
                                self.report(cat, sp, v.name)
                            self.empty_report(cat, sp, s, 4)
                    else:
                        self.report(cat, sp, "")
                self.empty_report(cat, ep, e, 1)

    def open_with_progids(self, cat, path, k):
        for v in k.values:
            if not v.name or not self.reg.class_key_exists(v.name):
                self.report(cat, path, v.name or "@")
        self.empty_report(cat, path, k, 1)

    def shellnew(self, cat, path, k):
        for v in k.values:
            n = v.name.upper()
            if n == "COMMAND":
                if not v.text():
                    self.report(cat, path, v.name)
            elif n in ("NULLFILE", "DATA"):
                pass
            elif n == "FILENAME":
                t = self.check.expand(v.text())
                if not t:
                    self.report(cat, path, v.name)
                elif ":\\" not in t:
                    places = [self.env["appdata"] + "\\Microsoft\\Windows\\Templates\\" + t,
                              "C:\\ProgramData\\Microsoft\\Windows\\Templates\\" + t,
                              self.env["systemroot"] + "\\ShellNew\\" + t]
                    if not any(self.check.fs.kind(p) == "file" for p in places):
                        self.report(cat, path, v.name)
            elif n in ("MENUTEXT", "ICONPATH", "ITEMNAME", "HANDLER", "NONLFNFILESPEC", "DIRECTORY"):
                if not is_string(v):
                    self.report(cat, path, v.name)
            else:
                self.value_as_path(cat, path, v)
        for s in self.subkeys(k):
            self.empty_report(cat, path + "\\" + s.name, s, 1)
        self.empty_report(cat, path, k, 1)

    def ext_key(self, cat, path, k):
        for v in k.values:
            n = v.name.upper()
            if not v.name:
                if not v.text():
                    self.report(cat, path, "@")
                elif not self.reg.class_key_exists(v.text()):
                    self.report(cat, path, "@")
            elif n == "CONTENT TYPE":
                if not v.text():
                    self.report(cat, path, v.name)
            elif n == "PERCEIVEDTYPE":
                t = v.text()
                if not t or (not self.reg.class_key_exists("SystemFileAssociations\\" + t)
                             and t.lower() not in ("compressed", "document")):
                    self.report(cat, path, v.name)
            elif n in ("NOOPEN", "INFOTIP"):
                if not is_string(v):
                    self.report(cat, path, v.name)
            else:
                self.value_as_path(cat, path, v)
        for s in self.subkeys(k):
            sp = path + "\\" + s.name
            n = s.name.upper()
            if n == "SHELLNEW":
                self.shellnew(cat, sp, s)
            elif n == "OPENWITHPROGIDS":
                self.open_with_progids(cat, sp, s)
            elif n == "DEFAULTICON":
                self.default_icon(cat, sp, s)
            elif n == "SHELL":
                self.shell(cat, sp, s)
            elif n == "SHELLEX":
                for v in s.values:
                    self.report(cat, sp, v.name or "@")
                self.empty_report(cat, sp, s, 1)
            elif n in ("PERSISTENTHANDLER", "OPENWITHLIST"):
                raise NotImplementedError(sp)
            else:
                if "shellnew" in s.subkeys and not self.reg.class_key_exists(s.name):
                    self.report(cat, sp, "")
                    continue
                for v in s.values:
                    self.report(cat, sp, v.name or "@")
                for x in self.subkeys(s):
                    if x.name.upper() == "SHELLNEW":
                        self.shellnew(cat, sp + "\\" + x.name, x)
                    else:
                        self.empty_report(cat, sp + "\\" + x.name, x, 1)
                self.empty_report(cat, sp, s, 1)
        self.empty_report(cat, path, k, 1)

    def progid(self, cat, path, k, system):
        for v in k.values:
            n = v.name.upper()
            if not v.name:
                continue
            if n in ("INFOTIP", "QUICKTIP", "TILEINFO", "NOOPEN"):
                if not is_string(v):
                    self.report(cat, path, v.name)
            elif n == "FRIENDLYTYPENAME":
                if self.data_invalid(v.text()):
                    self.report(cat, path, v.name)
            elif n == "EDITFLAGS":
                if v.type not in (3, 4):
                    self.report(cat, path, v.name)
            else:
                self.value_as_path(cat, path, v)
        for s in self.subkeys(k):
            self.progid_sub(cat, path + "\\" + s.name, s)
        if not system:
            self.empty_report(cat, path, k, 1)

    def progid_sub(self, cat, path, s):
        n = s.name.upper()
        if n == "SHELL":
            self.shell(cat, path, s)
        elif n == "SHELLEX":
            for v in s.values:
                self.report(cat, path, v.name or "@")
            self.empty_report(cat, path, s, 1)
        elif n == "DEFAULTICON":
            self.default_icon(cat, path, s)
        elif n in ("CURVER", "SCRIPTENGINE", "CLSID", "SCRIPTHOSTENCODE"):
            prefix = "" if n in ("CURVER", "SCRIPTENGINE") else "CLSID\\"
            for v in s.values:
                if not v.name:
                    self.class_ref(cat, path, v, prefix)
                elif not self.value_as_path(cat, path, v):
                    self.report(cat, path, v.name)
            for x in self.subkeys(s):
                self.report(cat, path + "\\" + x.name, "")
            self.empty_report(cat, path, s, 4)
        elif n in ("QUICKVIEW", "INSERTABLE", "NOTINSERTABLE", "BROWSEINPLACE", "OLESCRIPT"):
            pass
        elif n in ("OPENWITHLIST", "PERSISTENTHANDLER", "SHELLNEW", "SHELLFOLDER"):
            raise NotImplementedError(path)
        else:
            self.empty_report(cat, path, s, 1)

    # --- actvxcom -------------------------------------------------------------------------------
    def com(self):
        cat = "actvxcom"
        starts = []
        for root in ("HKEY_CURRENT_USER", "HKEY_USERS\\.DEFAULT", "HKEY_LOCAL_MACHINE"):
            starts += [root + "\\Software\\Classes\\CLSID", root + "\\Software\\Wow6432Node\\Classes\\CLSID",
                       root + "\\Software\\Classes\\Wow6432Node\\CLSID"]
        for base in starts:
            root = self.reg.key(base)
            if root is None:
                continue
            for v in root.values:
                self.report(cat, base, v.name or "@")
            for c in self.subkeys(root):
                cp = base + "\\" + c.name
                for v in c.values:
                    n = v.name.upper()
                    if not v.name or n.startswith("SYSTEM."):
                        continue
                    if n == "APPID":
                        self.class_ref(cat, cp, v, "AppID\\")
                    elif n in ("LOCALIZEDSTRING", "INFOTIP"):
                        if is_string(v) and self.data_invalid(v.text()):
                            self.report(cat, cp, v.name)
                    else:
                        self.value_as_path(cat, cp, v)
                for s in self.subkeys(c):
                    self.com_sub(cat, cp + "\\" + s.name, s)
                self.empty_report(cat, cp, c, 1)

    def file_ref(self, cat, path, v):
        if is_string(v) and (not v.text() or self.data_invalid(v.text())):
            self.report(cat, path, v.name or "@")

    def threading(self, cat, path, v):
        if v.text().upper() not in ("APARTMENT", "BOTH", "FREE", "NEUTRAL"):
            self.report(cat, path, v.name)

    def com_sub(self, cat, path, s):
        n = s.name.upper()
        if n in ("INPROCSERVER32", "INPROCSERVER"):
            for v in s.values:
                m = v.name.upper()
                if not v.name:
                    self.file_ref(cat, path, v)
                elif m == "THREADINGMODEL":
                    self.threading(cat, path, v)
                elif m in ("ASSEMBLY", "CLASS", "RUNTIMEVERSION"):
                    pass
                elif m == "CODEBASE":
                    if self.data_invalid(v.text()):
                        self.report(cat, path, v.name)
                else:
                    self.value_as_path(cat, path, v)
            if s.subkeys:
                raise NotImplementedError(path)
            self.empty_report(cat, path, s, 1)
        elif n in ("LOCALSERVER32", "LOCALSERVER"):
            for v in s.values:
                m = v.name.upper()
                if not v.name or m == "SERVEREXECUTABLE":
                    self.file_ref(cat, path, v)
                elif m == "THREADINGMODEL":
                    self.threading(cat, path, v)
                elif m != "PARAMS":
                    self.value_as_path(cat, path, v)
            for x in self.subkeys(s):
                self.report(cat, path + "\\" + x.name, "")
            self.empty_report(cat, path, s, 4)
        elif n == "DEFAULTICON":
            self.default_icon(cat, path, s)
        elif n in ("PROGID", "VERSIONINDEPENDENTPROGID", "TYPELIB", "TREATAS", "AUTOTREATAS"):
            prefix = {"PROGID": "", "VERSIONINDEPENDENTPROGID": "", "TYPELIB": "TypeLib\\"}.get(n, "CLSID\\")
            for v in s.values:
                if not v.name:
                    self.class_ref(cat, path, v, prefix)
                elif not self.value_as_path(cat, path, v) and n != "TYPELIB":
                    self.report(cat, path, v.name)
            if n in ("PROGID", "VERSIONINDEPENDENTPROGID") and s.value("") is None:
                self.report(cat, path, "@")
            for x in self.subkeys(s):
                self.report(cat, path + "\\" + x.name, "")
            self.empty_report(cat, path, s, 4)
        elif n in ("IMPLEMENTED CATEGORIES", "COMPONENT CATEGORIES", "REQUIRED CATEGORIES"):
            for v in s.values:
                self.report(cat, path, v.name or "@")
            for x in self.subkeys(s):
                for xx in self.subkeys(x):
                    self.report(cat, path + "\\" + x.name + "\\" + xx.name, "")
            self.empty_report(cat, path, s, 2)
        elif n in ("SHELLFOLDER", "OLE1CLASS", "VERSION", "INSTALLEDVERSION", "MERGEDFOLDER", "SERVER",
                   "ELEVATION", "CHANNELMASKS", "SUPPORTEDTYPES"):
            for x in self.subkeys(s):
                self.report(cat, path + "\\" + x.name, "")
            self.empty_report(cat, path, s, 4)
        else:
            raise NotImplementedError(path)

    # --- uninst and typelib ---------------------------------------------------------------------
    def uninst(self):
        cat = "uninst"
        for root in ("HKEY_CURRENT_USER", "HKEY_USERS\\.DEFAULT", "HKEY_LOCAL_MACHINE"):
            for sw in ("Software", "Software\\Wow6432Node"):
                base = root + "\\" + sw + "\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
                u = self.reg.key(base)
                if u is None:
                    continue
                for v in u.values:
                    self.report(cat, base, v.name or "@")
                for e in self.subkeys(u):
                    ep = base + "\\" + e.name
                    orphan = True
                    for v in e.values:
                        if self.value_as_path(cat, ep, v):
                            orphan = False
                            continue
                        n = v.name.upper()
                        if not v.name and is_string(v) and "KB" in v.text():
                            orphan = False
                        elif n in ("SYSTEMCOMPONENT", "NOREMOVE") and v.type == 4 and v.data[:1] == b"\x01":
                            orphan = False
                        elif n in ("UNINSTALLSTRING", "QUIETUNINSTALLSTRING") and is_string(v) and v.data:
                            orphan = False
                    for x in self.subkeys(e):
                        self.report(cat, ep + "\\" + x.name, "")
                    self.empty_report(cat, ep, e, 1)
                    if orphan:
                        self.report(cat, ep, "")
        for sw in ("Software", "Software\\Wow6432Node"):
            if self.reg.key("HKEY_LOCAL_MACHINE\\" + sw + "\\Microsoft\\Windows\\CurrentVersion\\Installer"):
                raise NotImplementedError("Installer")

    def typelib(self):
        cat = "typelib"
        for base in ("HKEY_CURRENT_USER\\Software\\Classes\\TypeLib", "HKEY_USERS\\.DEFAULT\\Software\\Classes\\TypeLib",
                     "HKEY_LOCAL_MACHINE\\Software\\Classes\\TypeLib",
                     "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Classes\\TypeLib"):
            t = self.reg.key(base)
            if t is None:
                continue
            for v in t.values:
                self.report(cat, base, v.name or "@")
            for lib in self.subkeys(t):
                lp = base + "\\" + lib.name
                for v in lib.values:
                    self.report(cat, lp, v.name or "@")
                for ver in self.subkeys(lib):
                    vp = lp + "\\" + ver.name
                    for v in ver.values:
                        if v.name and v.name.upper() != "PRIMARYINTEROPASSEMBLYNAME":
                            self.report(cat, vp, v.name)
                    for s in self.subkeys(ver):
                        sp = vp + "\\" + s.name
                        n = s.name.upper()
                        if s.name.isdigit():
                            for v in s.values:
                                self.report(cat, sp, v.name or "@")
                            for p in self.subkeys(s):
                                pp = sp + "\\" + p.name
                                if p.name.upper() in ("WIN32", "WIN64"):
                                    for v in p.values:
                                        if v.name:
                                            self.report(cat, pp, v.name)
                                        elif is_string(v):
                                            self.all_data_paths(cat, pp, "", v.text())
                                    for x in self.subkeys(p):
                                        self.report(cat, pp + "\\" + x.name, "")
                                    self.empty_report(cat, pp, p, 1)
                                else:
                                    self.report(cat, pp, "")
                            self.empty_report(cat, sp, s, 1)
                        elif n in ("FLAGS", "HELPDIR"):
                            for v in s.values:
                                if v.name:
                                    self.report(cat, sp, v.name)
                                elif not is_string(v) or not v.text():
                                    self.report(cat, sp, "@")
                                elif n == "HELPDIR":
                                    self.all_data_paths(cat, sp, "", v.text())
                            for x in self.subkeys(s):
                                self.report(cat, sp + "\\" + x.name, "")
                            self.empty_report(cat, sp, s, 1)
                        else:
                            self.report(cat, sp, "")
                    self.empty_report(cat, vp, ver, 2)
                self.empty_report(cat, lp, lib, 2)

    # --- the small analyzers --------------------------------------------------------------------
    def fonts(self):
        for base in ("Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts"):
            path = "HKEY_LOCAL_MACHINE\\" + base
            for v in self.reg.key(path).values:
                if not is_string(v) or (v.type == REG_SZ and not v.data):
                    self.report("font", path, v.name)
                    continue
                t = v.text()
                f = t if extract_file_path(t) else self.env["systemroot"] + "\\Fonts\\" + t
                if self.check.fs.kind(f) != "file":
                    self.report("font", path, v.name)

    def menu_order(self):
        progs = [self.env["appdata"] + "\\Microsoft\\Windows\\Start Menu\\Programs",
                 "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"]
        for root in ("HKEY_CURRENT_USER", "HKEY_USERS\\.DEFAULT"):
            for menu in ("Start Menu", "Start Menu2"):
                base = root + "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\" + menu
                k = self.reg.key(base)
                if k is None:
                    continue

                def rec(key, rest):
                    ku = (rest + "\\").upper() if rest else ""
                    if ku and not ku.endswith("MENU\\") and ku.startswith("PROGRAMS"):
                        tail = rest[8:]
                        if not any(self.check.fs.kind(p + tail) == "dir" for p in progs):
                            self.report("smnu", base + "\\" + rest, "")
                    for s in key.sorted_subkeys():
                        rec(s, (rest + "\\" if rest else "") + s.name)
                rec(k, "")

    def app_paths(self):
        for base in (CV_LM + "\\App Paths", CV32_LM + "\\App Paths"):
            top = self.reg.key(base)
            for a in top.sorted_subkeys():
                path = base + "\\" + a.name
                default = plist = None
                for v in a.values:
                    if v.type not in (REG_SZ, REG_EXPAND_SZ):
                        if not v.name or v.name.lower() == "path":
                            self.report("apps", path, v.name or "@")
                        continue
                    if not v.name:
                        default = v.text()
                    elif v.name.lower() == "path":
                        plist = v.text()
                    elif self.data_invalid(v.text()):
                        self.report("apps", path, v.name)
                for text, name in ((default, "@"), (plist, "Path")):
                    if text is None:
                        continue
                    cands = self.check.candidates(text, True)
                    results = [self.check.check_candidate(c, True) for c in cands]
                    if any(r[0] for r in results) or not any(not r[0] for r in results):
                        self.report("apps", path, name)
                    elif name == "Path" and default is None:
                        for _, folder in results:
                            if self.check.fs.kind(folder.rstrip("\\") + "\\" + a.name) != "file":
                                self.report("apps", path, "Path")
                                break
                if not a.values:
                    self.report("apps", path, "")
                if a.subkeys:
                    raise NotImplementedError(path)

    def help_files(self):
        for base in ("Software\\Microsoft\\Windows\\Help", "Software\\Microsoft\\Windows\\Html Help",
                     "Software\\Wow6432Node\\Microsoft\\Windows\\Help", "Software\\Wow6432Node\\Microsoft\\Windows\\Html Help"):
            path = "HKEY_LOCAL_MACHINE\\" + base
            k = self.reg.key(path)
            if k is None:
                continue
            for v in k.values:
                if not is_string(v):
                    self.report("hlps", path, v.name or "@")
                    continue
                if v.text().lstrip(' "').startswith("\\\\"):
                    continue  # a network path cannot be judged on the machine
                cands = self.check.candidates(v.text(), True)
                if not cands:
                    self.report("hlps", path, v.name or "@")
                    continue
                f = cands[-1] if not v.name else cands[-1].strip("\\") + "\\" + v.name
                if self.check.fs.kind(self.check.expand(f)) != "file":
                    self.report("hlps", path, v.name or "@")

    def shared_dlls(self):
        for base in (CV_LM + "\\SharedDLLs", CV32_LM + "\\SharedDLLs"):
            for v in self.reg.key(base).values:
                if v.type == 4:
                    count = struct.unpack("<I", v.data)[0]
                elif is_string(v):
                    try:
                        count = int(v.text().strip(" "))
                    except ValueError:
                        self.report("shrdlls", base, v.name)
                        continue
                else:
                    count = 0
                if count == 0:
                    self.report("shrdlls", base, v.name)
                elif v.name.startswith("\\\\"):
                    continue  # a network path cannot be judged on the machine
                elif self.check.expand(v.name)[1:3] != ":\\" or self.check.invalid_path(v.name, True):
                    self.report("shrdlls", base, v.name)

    def known_dlls(self):
        path = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs"
        k = self.reg.key(path)
        folders = [self.check.expand(k.value(n).text()) for n in ("DllDirectory", "DllDirectory32")]
        for f in folders:
            if self.check.fs.kind(f) != "dir":
                self.report("knwndlls", path, "DllDirectory")
        for v in k.values:
            if v.name.lower() in ("dlldirectory", "dlldirectory32"):
                continue
            if not is_string(v) or not any(self.check.fs.kind(f + "\\" + v.text()) == "file" for f in folders):
                self.report("knwndlls", path, v.name)

    def firewall(self):
        for base in ("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules",
                     "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\SharedAccess\\Defaults\\FirewallPolicy\\FirewallRules"):
            for v in self.reg.key(base).values:
                if not is_string(v):
                    self.report("firwll", base, v.name)
                    continue
                t = v.text().lower()
                if "|" not in t:
                    self.report("firwll", base, v.name)
                    continue
                app = next((p.strip()[4:] for p in t.split("|") if p.strip().startswith("app=")), None)
                if app is None or app == "system":
                    continue
                invalid, part = self.check.check_candidate(app, True)
                if invalid and not (not extract_file_path(part) and self.find_in_system_path(part)):
                    self.report("firwll", base, v.name)

    def runs(self):
        for sw in ("Software", "Software\\Wow6432Node"):
            for name in ("Run", "RunOnce", "RunOnceEx", "RunServices", "RunServicesOnce"):
                for root in ("HKEY_CURRENT_USER", "HKEY_USERS\\.DEFAULT", "HKEY_LOCAL_MACHINE"):
                    path = root + "\\" + sw + "\\Microsoft\\Windows\\CurrentVersion\\" + name
                    k = self.reg.key(path)
                    if k is None:
                        continue
                    if k.subkeys:
                        raise NotImplementedError(path)
                    for v in k.values:
                        if not is_string(v) or (v.type == REG_SZ and not v.data):
                            self.report("runs", path, v.name or "@")
                        elif not v.text() or self.check.invalid_path(v.text(), True) or not self.resolves(v.text()):
                            self.report("runs", path, v.name or "@")
        pairs = [("HKEY_CURRENT_USER", "Run", "HKEY_CURRENT_USER\\" + CV + "\\Run"),
                 ("HKEY_USERS\\.DEFAULT", "Run", "HKEY_USERS\\.DEFAULT\\" + CV + "\\Run"),
                 ("HKEY_LOCAL_MACHINE", "Run", CV_LM + "\\Run"),
                 ("HKEY_LOCAL_MACHINE", "Run32", CV32_LM + "\\Run")]
        for root, sub, run in pairs:
            path = root + "\\" + CV + "\\Explorer\\StartupApproved\\" + sub
            k = self.reg.key(path)
            if k is None:
                continue
            target = self.reg.key(run)
            for v in k.values:
                if target is None or target.value(v.name) is None:
                    self.report("runs", path, v.name)

    def resolves(self, command):
        low = command.lower()
        folders = self.env["path"].split(";") + [self.env["systemroot"] + "\\system32", self.env["systemroot"]]

        def find(name):
            if self.check.fs.kind(name) == "file":
                return True
            return any(f and self.check.fs.kind(f.rstrip("\\") + "\\" + name) == "file" for f in folders)
        if low.startswith("rundll") or low.startswith("regsvr"):
            # The DLL: all of the text after the program word and its switches, without quotes
            # (a quoted path with blanks is the whole quoted text, not its last word).
            t = command.strip(" ").split(",", 1)[0]
            t = t.split(" ", 1)[1].strip(" ") if " " in t else ""
            while t.startswith(("/", "-")):
                t = t.split(" ", 1)[1].strip(" ") if " " in t else ""
            t = t.strip('"')
            if not t:
                return False
            return find(t if "." in t.rsplit("\\", 1)[-1] else t + ".dll")
        if extract_file_path(command):
            return True
        n = command
        p = n.lower().find(".exe")
        if p >= 0:
            after = n[p + 4:p + 5]
            if after and (after.isalnum() or after in "-_"):
                return False
            token = n[:p + 4]
            if '"' in token:
                token = token.split('"', 1)[1]
        else:
            stripped = command.lstrip("".join(SEPARATORS))
            token = re.split("[" + re.escape("".join(SEPARATORS)) + "]", stripped)[0]
            if len(token) < 2:
                return False
            if "." not in token:
                token += ".exe"
        return find(token)


CV = "Software\\Microsoft\\Windows\\CurrentVersion"
CV_LM = "HKEY_LOCAL_MACHINE\\" + CV
CV32_LM = "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"


def run_categories(hives, check, env, manifest):
    a = Analyzers(hives, check, env)
    a.ext()
    a.com()
    a.uninst()
    a.typelib()
    a.fonts()
    a.menu_order()
    a.app_paths()
    a.help_files()
    a.shared_dlls()
    a.known_dlls()
    a.firewall()
    a.runs()
    ok = True
    cats = {"ext", "actvxcom", "uninst", "typelib", "font", "smnu", "apps", "hlps", "shrdlls", "knwndlls",
            "firwll", "runs"}
    want = {(c, k, v) for kind, c, k, v, why in manifest if kind == "broken" and c in cats}
    keep = {(c, k, v) for kind, c, k, v, why in manifest if kind == "valid" and c in cats}
    for f in sorted(a.found - want):
        print("%s: UNEXPECTED finding %s [%s]" % f)
        ok = False
    for f in sorted(want - a.found):
        print("%s: planted entry NOT found %s [%s]" % f)
        ok = False
    for f in sorted(a.found & keep):
        print("%s: valid entry found %s [%s]" % f)
        ok = False
    return ok, len(a.found)
