#!/usr/bin/env python3
"""Builds the demo machine in samples/machine and its manifest samples/MANIFEST.tsv.

This script is the one source of the demo machine: the three hive files, the files below drive_c
that the valid registry entries point to, the dosdevices link and the manifest of the deliberately
broken entries are all written from the tables below. Run it from anywhere:

    python3 samples/tools/make_demo_machine.py          # rewrite everything
    python3 samples/tools/make_demo_machine.py --check  # also verify what the scan must find

--check walks the written machine the way the scan's file-path check and its two empty-key checks do
and compares what they would find with the manifest, so a valid entry that points nowhere is caught
here and not in a scan.
"""

import os
import shutil
import struct
import sys
import zlib

sys.dont_write_bytecode = True  # keep the samples folder free of caches
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winereg import Hive, TICKS_1601_TO_1970  # noqa: E402

SAMPLES = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MACHINE = os.path.join(SAMPLES, "machine")
USER = "demo"
SID = "S-1-5-21-0-0-0-1000"
PROFILE = "C:\\users\\" + USER

HKLM = "HKEY_LOCAL_MACHINE"
HKCU = "HKEY_CURRENT_USER"
HKUD = "HKEY_USERS\\.DEFAULT"

# ------------------------------------------------------------------------------------------------
# Time stamps: every key gets a fixed, different last-write time between the day Windows was
# installed and the day the demo was "last used", with a sub-second part as real hives have.

INSTALLED = 1684152000  # 2023-05-15 12:00 UTC
SPAN = 200 * 86400


def clock_for(label):
    def clock(path):
        h = zlib.crc32((label + "|" + path.lower()).encode("utf-8"))
        seconds = INSTALLED + h % SPAN
        ticks = zlib.crc32(("t|" + label + "|" + path.lower()).encode("utf-8")) % 10_000_000
        return (seconds * 10_000_000) + TICKS_1601_TO_1970 + ticks
    return clock


def pseudo_bytes(seed, n):
    out = bytearray()
    i = 0
    while len(out) < n:
        out += struct.pack("<I", zlib.crc32(("%s#%d" % (seed, i)).encode("utf-8")))
        i += 1
    return bytes(out[:n])


# ------------------------------------------------------------------------------------------------
# The manifest: every deliberately broken entry with the scan category that must find it, and a
# few valid entries per category that must not be found.

MANIFEST = []


def broken(cat, key, value, why):
    MANIFEST.append(("broken", cat, key, value, why))


def valid(cat, key, value, why):
    MANIFEST.append(("valid", cat, key, value, why))


# Well-known identifiers of Windows' own classes and libraries
CLSID_THIS_PC = "{20D04FE0-3AEA-1069-A2D8-08002B30309D}"
CLSID_ZIPFLDR = "{E88DCCE0-B7B3-11d1-A9F0-00AA0060FA31}"
CLSID_PSOA = "{00020424-0000-0000-C000-000000000046}"
IID_IDISPATCH = "{00020400-0000-0000-C000-000000000046}"
LIBID_STDOLE = "{00020430-0000-0000-C000-000000000046}"
CATID_SAFE_SCRIPT = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}"

# The demo's own programs
CLSID_TS_SHELL = "{6A1F0C2E-8B3D-4E5F-9A10-2B3C4D5E6F70}"
CLSID_TS_ARCHIVE = "{3B8E5D21-7C4A-4F19-A2D6-81E0F5C3B947}"
APPID_TS = "{D41F6A83-2E5B-4C70-9B18-6A3F0E2D7C51}"
LIBID_TS = "{9C2A7E14-5B3F-4D86-A1E0-7F4B2C9D3E65}"
IID_TS_ARCHIVE = "{9C2A7E15-5B3F-4D86-A1E0-7F4B2C9D3E65}"
CLSID_QN_PREVIEW = "{E7B3C915-4A2D-4F68-8C01-5D9E3A7B2F46}"
CLSID_BL_THUMB = "{2F6D8A4C-9E1B-4375-B0C2-4E8F1A6D3B97}"
LIBID_BL = "{5A9E3C71-8D2F-4B64-9E07-3C1A6F5D8B22}"
CLSID_HS_OVERLAY = "{B16E4F2A-3D7C-4985-A6E1-0F2C9B5D7A38}"
PRODUCT_QN = "{1E5C7A93-4B2D-4F68-9A0E-3C7B5D1F2E84}"
# Left behind by programs that are gone
CLSID_LM_VIZ = "{4C7B2E91-5A3D-4F8E-B6C1-9D0E2F3A4B5C}"
CLSID_OW_CONVERTER = "{8E2D4F60-1B3C-4A5D-9E7F-0A1B2C3D4E5F}"
CLSID_OW_GONE = "{9F3E5A71-2C4D-4B6E-8F90-1A2B3C4D5E6F}"
CLSID_OW_SERVER = "{A7C1E5B3-6F2D-4E98-B4A0-2D8C6E1F9A73}"
CLSID_LM_PLAYLIST = "{C3E9A1F7-2B6D-4A85-9F31-7E0B5D2C8A64}"
LIBID_LM = "{F2B8D4A6-1C7E-4953-8A2F-6D0E3B9C5A17}"
LIBID_OW = "{E4A6C8B0-3D5F-4172-9B8E-1A0C2F4D6E83}"

PF = "C:\\Program Files"
PF86 = "C:\\Program Files (x86)"
TS_DIR = PF + "\\Tesselate"
QN_DIR = PF + "\\Quillnote"
LM_DIR = PF + "\\Lumen Media"          # only a log file is left of it
BL_DIR = PF86 + "\\Brightleaf"
OW_DIR = PF86 + "\\Oldware"            # does not exist at all
HS_DIR = PROFILE + "\\AppData\\Local\\Programs\\Harbor Sync"
WIN = "C:\\windows"
SYS32 = WIN + "\\system32"

CV = "Software\\Microsoft\\Windows\\CurrentVersion"
CV32 = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"
NTCV = "Software\\Microsoft\\Windows NT\\CurrentVersion"
CCS = "System\\CurrentControlSet"        # as the analyzers name it
CS1 = "System\\ControlSet001"            # where the keys live


def startup_approved(enabled, seed):
    """The 12-byte record Explorer keeps per autostart entry (2 = enabled, 3 = disabled + time)."""
    if enabled:
        return bytes([2, 0, 0, 0]) + bytes(8)
    return bytes([3, 0, 0, 0]) + pseudo_bytes(seed, 8)


def menu_order(seed):
    return bytes([8, 0, 0, 0, 2, 0, 0, 0]) + pseudo_bytes(seed, 48)


# ================================================================================================
# HKEY_LOCAL_MACHINE (system.reg)


def build_system():
    h = Hive("\\Machine", clock_for("machine"))
    C = "Software\\Classes\\"

    # --- Software\Classes: file types -----------------------------------------------------------
    k = h.key(C + ".txt")
    k.sz("", "txtfile").sz("Content Type", "text/plain").sz("PerceivedType", "text")
    h.key(C + ".txt\\OpenWithProgids").none("txtfile")
    h.key(C + ".txt\\ShellNew").ex("ItemName", "@%SystemRoot%\\system32\\notepad.exe,-470").sz("NullFile", "")
    h.key(C + ".log").sz("", "txtfile").sz("Content Type", "text/plain")
    h.key(C + "txtfile").sz("", "Text Document").dword("EditFlags", 0x00210000) \
        .ex("FriendlyTypeName", "@%SystemRoot%\\system32\\notepad.exe,-469")
    h.key(C + "txtfile\\DefaultIcon").ex("", "%SystemRoot%\\system32\\imageres.dll,-102")
    h.key(C + "txtfile\\shell\\open\\command").ex("", "%SystemRoot%\\system32\\NOTEPAD.EXE %1")
    h.key(C + "txtfile\\shell\\print\\command").ex("", "%SystemRoot%\\system32\\NOTEPAD.EXE /p %1")
    h.key(C + "txtfile\\shell\\printto\\command") \
        .ex("", '%SystemRoot%\\system32\\notepad.exe /pt "%1" "%2" "%3" "%4"')
    valid("ext", HKLM + "\\" + C + ".txt", "@", "ProgID txtfile is registered")
    valid("ext", HKLM + "\\" + C + ".txt", "PerceivedType",
          "text has a SystemFileAssociations key")

    h.key(C + ".ini").sz("", "inifile")
    h.key(C + "inifile").sz("", "Configuration Settings").dword("EditFlags", 0x00200000) \
        .ex("FriendlyTypeName", "@%SystemRoot%\\system32\\shell32.dll,-10151")
    h.key(C + "inifile\\DefaultIcon").ex("", "%SystemRoot%\\system32\\imageres.dll,-69")
    h.key(C + "inifile\\shell\\open\\command").ex("", "%SystemRoot%\\system32\\NOTEPAD.EXE %1")

    h.key(C + ".bat").sz("", "batfile")
    h.key(C + "batfile").sz("", "Windows Batch File").binary("EditFlags", bytes([0x30, 0x04, 0, 0])) \
        .ex("FriendlyTypeName", "@%SystemRoot%\\system32\\shell32.dll,-10159")
    h.key(C + "batfile\\DefaultIcon").ex("", "%SystemRoot%\\system32\\imageres.dll,-68")
    h.key(C + "batfile\\shell\\edit\\command").ex("", "%SystemRoot%\\system32\\NOTEPAD.EXE %1")
    h.key(C + "batfile\\shell\\open\\command").sz("", '"%1" %*')
    h.key(C + "batfile\\shell\\runas").sz("HasLUAShield", "")
    h.key(C + "batfile\\shell\\runas\\command").ex("", '%SystemRoot%\\system32\\cmd.exe /C "%1" %*')

    h.key(C + ".exe").sz("", "exefile").sz("Content Type", "application/x-msdownload")
    h.key(C + "exefile").sz("", "Application").binary("EditFlags", bytes([0x38, 0x07, 0, 0])) \
        .ex("FriendlyTypeName", "@%SystemRoot%\\system32\\shell32.dll,-10156")
    h.key(C + "exefile\\DefaultIcon").sz("", "%1")
    h.key(C + "exefile\\shell\\open").binary("EditFlags", bytes([0, 0, 0, 0]))
    h.key(C + "exefile\\shell\\open\\command").sz("", '"%1" %*').sz("IsolatedCommand", '"%1" %*')
    h.key(C + "exefile\\shell\\runas").sz("HasLUAShield", "")
    h.key(C + "exefile\\shell\\runas\\command").sz("", '"%1" %*').sz("IsolatedCommand", '"%1" %*')
    valid("ext", HKLM + "\\" + C + "exefile\\DefaultIcon", "@",
          "%1 (the file's own icon) holds no path to check")

    h.key(C + ".zip").sz("", "CompressedFolder").sz("Content Type", "application/x-zip-compressed") \
        .sz("PerceivedType", "compressed")
    h.key(C + ".zip\\CompressedFolder\\ShellNew") \
        .binary("Data", bytes([0x50, 0x4B, 0x05, 0x06]) + bytes(18)) \
        .ex("ItemName", "@%SystemRoot%\\system32\\zipfldr.dll,-10194")
    h.key(C + ".zip\\OpenWithProgids").none("CompressedFolder").none("Tesselate.Archive")
    h.key(C + "CompressedFolder").sz("", "Compressed (zipped) Folder") \
        .ex("FriendlyTypeName", "@%SystemRoot%\\system32\\zipfldr.dll,-10195") \
        .dword("EditFlags", 0x00200000)
    h.key(C + "CompressedFolder\\CLSID").sz("", CLSID_ZIPFLDR)
    h.key(C + "CompressedFolder\\DefaultIcon").ex("", "%SystemRoot%\\system32\\zipfldr.dll")
    valid("ext", HKLM + "\\" + C + ".zip", "PerceivedType", "compressed is a built-in perceived type")
    valid("ext", HKLM + "\\" + C + ".zip\\CompressedFolder\\ShellNew", "",
          "ProgID-named subkey with ShellNew of a registered class")

    h.key(C + ".jpg").sz("", "Brightleaf.Image").sz("Content Type", "image/jpeg") \
        .sz("PerceivedType", "image")
    h.key(C + ".jpg\\OpenWithProgids").none("Brightleaf.Image")
    h.key(C + ".png").sz("", "Brightleaf.Image").sz("Content Type", "image/png") \
        .sz("PerceivedType", "image")
    h.key(C + "Brightleaf.Image").sz("", "Brightleaf Image") \
        .sz("FriendlyTypeName", "Brightleaf Image").dword("EditFlags", 0x00010000)
    h.key(C + "Brightleaf.Image\\DefaultIcon").sz("", BL_DIR + "\\brightleaf.exe,2")
    h.key(C + "Brightleaf.Image\\shell").sz("", "open")
    h.key(C + "Brightleaf.Image\\shell\\open\\command").sz("", '"' + BL_DIR + '\\brightleaf.exe" "%1"')
    h.key(C + "Brightleaf.Image\\shell\\edit").sz("MUIVerb", "Edit with Brightleaf")
    h.key(C + "Brightleaf.Image\\shell\\edit\\command") \
        .sz("", '"' + BL_DIR + '\\brightleaf.exe" /edit "%1"')
    valid("ext", HKLM + "\\" + C + "Brightleaf.Image\\DefaultIcon", "@",
          "32-bit program's icon in Program Files (x86), resource index after a comma")

    h.key(C + "SystemFileAssociations\\text\\shell\\edit\\command") \
        .ex("", "%SystemRoot%\\system32\\NOTEPAD.EXE %1")
    h.key(C + "SystemFileAssociations\\image\\shell\\edit\\command") \
        .ex("", '"%ProgramFiles%\\Windows NT\\Accessories\\wordpad.exe" "%1"')
    h.key(C + "SystemFileAssociations\\image\\shell\\edit").sz("MUIVerb", "Edit")

    h.key(C + ".tsa").sz("", "Tesselate.Archive").sz("Content Type", "application/x-tesselate")
    h.key(C + ".tsa\\ShellNew").sz("NullFile", "")
    h.key(C + "Tesselate.Archive").sz("", "Tesselate Archive").dword("EditFlags", 0)
    h.key(C + "Tesselate.Archive\\CLSID").sz("", CLSID_TS_ARCHIVE)
    h.key(C + "Tesselate.Archive\\CurVer").sz("", "Tesselate.Archive.3")
    h.key(C + "Tesselate.Archive\\DefaultIcon").sz("", TS_DIR + "\\tesselate.exe,1")
    h.key(C + "Tesselate.Archive\\shell\\open\\command").sz("", '"' + TS_DIR + '\\tesselate.exe" "%1"')
    h.key(C + "Tesselate.Archive\\shell\\extract").sz("MUIVerb", "Extract here")
    h.key(C + "Tesselate.Archive\\shell\\extract\\command") \
        .sz("", '"' + TS_DIR + '\\tesselate.exe" /extract "%1"')
    h.key(C + "Tesselate.Archive.3").sz("", "Tesselate Archive")
    h.key(C + "Tesselate.Archive.3\\CLSID").sz("", CLSID_TS_ARCHIVE)
    valid("ext", HKLM + "\\" + C + "Tesselate.Archive\\CurVer", "@", "Tesselate.Archive.3 exists")

    h.key(C + ".qnote").sz("", "Quillnote.Note").sz("PerceivedType", "document")
    h.key(C + ".qnote\\ShellNew").sz("FileName", "quillnote-template.qnote")
    h.key(C + "Quillnote.Note").sz("", "Quillnote Note").sz("FriendlyTypeName", "Quillnote Note")
    h.key(C + "Quillnote.Note\\DefaultIcon").sz("", QN_DIR + "\\quillnote.exe,1")
    h.key(C + "Quillnote.Note\\shell\\open\\command").sz("", '"' + QN_DIR + '\\quillnote.exe" "%1"')
    h.key(C + "Quillnote.Note\\shellex\\{8895b1c6-b41f-4c1c-a562-0d564250836f}").sz("", CLSID_QN_PREVIEW)
    valid("ext", HKLM + "\\" + C + ".qnote\\ShellNew", "FileName",
          "bare template name found in C:\\windows\\ShellNew")

    # Broken file types
    h.key(C + ".lmv").sz("", "LumenMedia.Video.1").sz("Content Type", "video/x-lumen")
    broken("ext", HKLM + "\\" + C + ".lmv", "@",
           "names the ProgID LumenMedia.Video.1, which no classes key registers")
    h.key(C + "Oldware.Project").sz("", "Oldware Project")
    h.key(C + "Oldware.Project\\DefaultIcon").sz("", OW_DIR + "\\oldware.exe,0")
    h.key(C + "Oldware.Project\\shell\\open\\command").sz("", '"' + OW_DIR + '\\oldware.exe" "%1"')
    broken("ext", HKLM + "\\" + C + "Oldware.Project\\DefaultIcon", "@",
           "icon file in C:\\Program Files (x86)\\Oldware, a folder that no longer exists")
    broken("paths", HKLM + "\\" + C + "Oldware.Project\\DefaultIcon", "@",
           "missing folder C:\\Program Files (x86)\\Oldware (same entry as ext)")
    broken("paths", HKLM + "\\" + C + "Oldware.Project\\shell\\open\\command", "@",
           "command of a program in a missing folder")

    # --- Applications ---------------------------------------------------------------------------
    h.key(C + "Applications\\brightleaf.exe").sz("FriendlyAppName", "Brightleaf Photo Viewer")
    h.key(C + "Applications\\brightleaf.exe\\SupportedTypes").sz(".jpg", "").sz(".png", "")
    h.key(C + "Applications\\brightleaf.exe\\shell\\open\\command") \
        .sz("", '"' + BL_DIR + '\\brightleaf.exe" "%1"')
    h.key(C + "Applications\\tesselate.exe").sz("NoOpenWith", "")
    h.key(C + "Applications\\tesselate.exe\\shell\\open\\command") \
        .sz("", '"' + TS_DIR + '\\tesselate.exe" "%1"')
    h.key(C + "Applications\\notepad.exe\\SupportedTypes").sz(".txt", "").sz(".ini", "").sz(".log", "")
    valid("ext", HKLM + "\\" + C + "Applications\\brightleaf.exe", "FriendlyAppName",
          "plain text, no path")

    # --- AppID, CLSID, Interface, TypeLib -------------------------------------------------------
    h.key(C + "AppID\\" + APPID_TS).sz("", "Tesselate Archiver")
    h.key(C + "AppID\\tesselate.exe").sz("AppID", APPID_TS)

    k = h.key(C + "CLSID\\" + CLSID_THIS_PC)
    k.sz("", "This PC").ex("InfoTip", "@%SystemRoot%\\system32\\shell32.dll,-22913") \
        .ex("LocalizedString", "@%SystemRoot%\\system32\\shell32.dll,-9216").dword("DescriptionID", 0x14)
    h.key(C + "CLSID\\" + CLSID_THIS_PC + "\\DefaultIcon").ex("", "%SystemRoot%\\system32\\imageres.dll,-109")
    h.key(C + "CLSID\\" + CLSID_THIS_PC + "\\InProcServer32").ex("", "%SystemRoot%\\system32\\shell32.dll") \
        .sz("ThreadingModel", "Both")
    h.key(C + "CLSID\\" + CLSID_THIS_PC + "\\ShellFolder").dword("Attributes", 0xb0000164)
    valid("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_THIS_PC + "\\InProcServer32", "@",
          "%SystemRoot%\\system32\\shell32.dll exists")

    h.key(C + "CLSID\\" + CLSID_ZIPFLDR).sz("", "CompressedFolder")
    h.key(C + "CLSID\\" + CLSID_ZIPFLDR + "\\InProcServer32").ex("", "%SystemRoot%\\system32\\zipfldr.dll") \
        .sz("ThreadingModel", "Apartment")
    h.key(C + "CLSID\\" + CLSID_ZIPFLDR + "\\ProgID").sz("", "CompressedFolder")
    h.key(C + "CLSID\\" + CLSID_ZIPFLDR + "\\DefaultIcon").ex("", "%SystemRoot%\\system32\\zipfldr.dll")

    h.key(C + "CLSID\\" + CLSID_PSOA).sz("", "PSOAInterface")
    h.key(C + "CLSID\\" + CLSID_PSOA + "\\InprocServer32").sz("", "oleaut32.dll") \
        .sz("ThreadingModel", "Both")
    valid("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_PSOA + "\\InprocServer32", "@",
          "bare DLL name (found on the system path) holds no path to check")

    h.key(C + "CLSID\\" + CLSID_TS_SHELL).sz("", "Tesselate Shell Extension")
    h.key(C + "CLSID\\" + CLSID_TS_SHELL + "\\InprocServer32").sz("", TS_DIR + "\\tsshell.dll") \
        .sz("ThreadingModel", "Apartment")
    valid("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_TS_SHELL + "\\InprocServer32", "@",
          "C:\\Program Files\\Tesselate\\tsshell.dll exists")

    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE).sz("", "Tesselate Archive").sz("AppID", APPID_TS)
    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\LocalServer32") \
        .sz("", '"' + TS_DIR + '\\tesselate.exe" /automation')
    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\ProgID").sz("", "Tesselate.Archive.3")
    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\VersionIndependentProgID").sz("", "Tesselate.Archive")
    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\TypeLib").sz("", LIBID_TS)
    h.key(C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\Implemented Categories\\" + CATID_SAFE_SCRIPT)
    valid("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_TS_ARCHIVE, "AppID",
          "AppID key exists")
    valid("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_TS_ARCHIVE + "\\TypeLib", "@",
          "type library is registered")

    h.key(C + "CLSID\\" + CLSID_QN_PREVIEW).sz("", "Quillnote Preview Handler") \
        .sz("DisplayName", "Quillnote Preview")
    h.key(C + "CLSID\\" + CLSID_QN_PREVIEW + "\\InprocServer32").sz("", QN_DIR + "\\qnpreview.dll") \
        .sz("ThreadingModel", "Apartment")

    # Broken classes
    h.key(C + "CLSID\\" + CLSID_LM_VIZ).sz("", "Lumen Media Visualizer")
    h.key(C + "CLSID\\" + CLSID_LM_VIZ + "\\InprocServer32").sz("", LM_DIR + "\\lmviz.dll") \
        .sz("ThreadingModel", "Both")
    broken("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_LM_VIZ + "\\InprocServer32", "@",
           "server DLL lmviz.dll is missing from C:\\Program Files\\Lumen Media")
    broken("paths", HKLM + "\\" + C + "CLSID\\" + CLSID_LM_VIZ + "\\InprocServer32", "@",
           "missing file (same entry as actvxcom)")
    h.key(C + "CLSID\\" + CLSID_OW_CONVERTER).sz("", "Oldware Document Converter")
    h.key(C + "CLSID\\" + CLSID_OW_CONVERTER + "\\TreatAs").sz("", CLSID_OW_GONE)
    broken("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_OW_CONVERTER + "\\TreatAs", "@",
           "TreatAs names " + CLSID_OW_GONE + ", a class that is not registered")
    h.key(C + "CLSID\\" + CLSID_OW_SERVER).sz("", "Oldware Automation Server")
    h.key(C + "CLSID\\" + CLSID_OW_SERVER + "\\LocalServer32").sz("", OW_DIR + "\\owserver.exe")
    broken("actvxcom", HKLM + "\\" + C + "CLSID\\" + CLSID_OW_SERVER + "\\LocalServer32", "@",
           "local server in C:\\Program Files (x86)\\Oldware, a folder that no longer exists")
    broken("paths", HKLM + "\\" + C + "CLSID\\" + CLSID_OW_SERVER + "\\LocalServer32", "@",
           "missing folder (same entry as actvxcom)")

    h.key(C + "Interface\\" + IID_IDISPATCH).sz("", "IDispatch")
    h.key(C + "Interface\\" + IID_IDISPATCH + "\\ProxyStubClsid32").sz("", CLSID_PSOA)
    h.key(C + "Interface\\" + IID_TS_ARCHIVE).sz("", "ITesselateArchive")
    h.key(C + "Interface\\" + IID_TS_ARCHIVE + "\\ProxyStubClsid32").sz("", CLSID_PSOA)
    h.key(C + "Interface\\" + IID_TS_ARCHIVE + "\\TypeLib").sz("", LIBID_TS).sz("Version", "1.0")

    T = C + "TypeLib\\"
    h.key(T + LIBID_STDOLE + "\\2.0").sz("", "OLE Automation")
    h.key(T + LIBID_STDOLE + "\\2.0\\0\\win32").sz("", WIN + "\\SysWOW64\\stdole2.tlb")
    h.key(T + LIBID_STDOLE + "\\2.0\\0\\win64").sz("", SYS32 + "\\stdole2.tlb")
    h.key(T + LIBID_STDOLE + "\\2.0\\FLAGS").sz("", "0")
    h.key(T + LIBID_STDOLE + "\\2.0\\HELPDIR").sz("", SYS32)
    valid("typelib", HKLM + "\\" + T + LIBID_STDOLE + "\\2.0\\0\\win64", "@", "stdole2.tlb exists")
    h.key(T + LIBID_TS + "\\1.0").sz("", "Tesselate Archiver 1.0 Type Library")
    h.key(T + LIBID_TS + "\\1.0\\0\\win64").sz("", TS_DIR + "\\tslib.tlb")
    h.key(T + LIBID_TS + "\\1.0\\FLAGS").sz("", "0")
    h.key(T + LIBID_TS + "\\1.0\\HELPDIR").sz("", TS_DIR)
    valid("typelib", HKLM + "\\" + T + LIBID_TS + "\\1.0\\HELPDIR", "@", "help folder exists")
    h.key(T + LIBID_BL + "\\2.1").sz("", "Brightleaf Codec Library")
    h.key(T + LIBID_BL + "\\2.1\\0\\win32").sz("", BL_DIR + "\\blcodec.dll")
    h.key(T + LIBID_BL + "\\2.1\\FLAGS").sz("", "0")
    h.key(T + LIBID_BL + "\\2.1\\HELPDIR").sz("", BL_DIR)
    valid("typelib", HKLM + "\\" + T + LIBID_BL + "\\2.1\\0\\win32", "@",
          "32-bit library file in Program Files (x86) exists")
    # Broken libraries
    h.key(T + LIBID_LM + "\\3.0").sz("", "Lumen Media Core 3.0")
    h.key(T + LIBID_LM + "\\3.0\\0\\win64").sz("", LM_DIR + "\\lmcore.tlb")
    h.key(T + LIBID_LM + "\\3.0\\FLAGS").sz("", "0")
    h.key(T + LIBID_LM + "\\3.0\\HELPDIR").sz("", LM_DIR)
    broken("typelib", HKLM + "\\" + T + LIBID_LM + "\\3.0\\0\\win64", "@",
           "win64 library file lmcore.tlb is missing from C:\\Program Files\\Lumen Media")
    broken("paths", HKLM + "\\" + T + LIBID_LM + "\\3.0\\0\\win64", "@", "missing file (same entry as typelib)")
    h.key(T + LIBID_OW + "\\1.2").sz("", "Oldware Automation 1.2")
    h.key(T + LIBID_OW + "\\1.2\\0\\win32").sz("", OW_DIR + "\\owauto.tlb")
    h.key(T + LIBID_OW + "\\1.2\\FLAGS").sz("", "0")
    h.key(T + LIBID_OW + "\\1.2\\HELPDIR").sz("", OW_DIR + "\\help")
    broken("typelib", HKLM + "\\" + T + LIBID_OW + "\\1.2\\0\\win32", "@",
           "win32 library file in the missing folder C:\\Program Files (x86)\\Oldware")
    broken("typelib", HKLM + "\\" + T + LIBID_OW + "\\1.2\\HELPDIR", "@",
           "help folder C:\\Program Files (x86)\\Oldware\\help does not exist")
    broken("paths", HKLM + "\\" + T + LIBID_OW + "\\1.2\\0\\win32", "@", "missing folder (same entry as typelib)")
    broken("paths", HKLM + "\\" + T + LIBID_OW + "\\1.2\\HELPDIR", "@", "missing folder (same entry as typelib)")

    # The 32-bit view of the classes: Software\Wow6432Node\Classes is a link to it, as on Windows
    h.key(C + "Wow6432Node\\CLSID\\" + CLSID_BL_THUMB).sz("", "Brightleaf Thumbnail Provider")
    h.key(C + "Wow6432Node\\CLSID\\" + CLSID_BL_THUMB + "\\InprocServer32").sz("", BL_DIR + "\\blthumb.dll") \
        .sz("ThreadingModel", "Apartment")
    valid("actvxcom", HKLM + "\\" + C + "Wow6432Node\\CLSID\\" + CLSID_BL_THUMB + "\\InprocServer32", "@",
          "32-bit DLL exists (also walked through HKLM\\Software\\Wow6432Node\\Classes)")
    h.key("Software\\Wow6432Node\\Classes").link("\\Registry\\Machine\\Software\\Classes\\Wow6432Node")

    # --- Software\Microsoft\Windows\CurrentVersion ----------------------------------------------
    k = h.key(CV)
    k.sz("CommonFilesDir", PF + "\\Common Files").sz("CommonFilesDir (x86)", PF86 + "\\Common Files") \
        .sz("CommonW6432Dir", PF + "\\Common Files").ex("DevicePath", "%SystemRoot%\\inf") \
        .ex("MediaPathUnexpanded", "%SystemRoot%\\Media").sz("ProgramFilesDir", PF) \
        .sz("ProgramFilesDir (x86)", PF86).ex("ProgramFilesPath", "%ProgramFiles%") \
        .sz("ProgramW6432Dir", PF)
    h.key(CV32).sz("CommonFilesDir", PF86 + "\\Common Files").ex("DevicePath", "%SystemRoot%\\inf") \
        .ex("MediaPathUnexpanded", "%SystemRoot%\\Media").sz("ProgramFilesDir", PF86) \
        .ex("ProgramFilesPath", "%ProgramFiles%")

    # App Paths
    AP = CV + "\\App Paths\\"
    AP32 = CV32 + "\\App Paths\\"
    h.key(AP + "tesselate.exe").sz("", TS_DIR + "\\tesselate.exe").sz("Path", TS_DIR + ";")
    h.key(AP + "quillnote.exe").sz("", QN_DIR + "\\quillnote.exe")
    h.key(AP + "wordpad.exe").ex("", "\"%ProgramFiles%\\Windows NT\\Accessories\\WORDPAD.EXE\"")
    h.key(AP + "PowerShell.exe").ex("", "%SystemRoot%\\system32\\WindowsPowerShell\\v1.0\\PowerShell.exe")
    h.key(AP32 + "brightleaf.exe").sz("Path", BL_DIR)
    valid("apps", HKLM + "\\" + AP + "tesselate.exe", "@", "program and its Path folder exist")
    valid("apps", HKLM + "\\" + AP + "wordpad.exe", "@",
          "quoted %ProgramFiles% path, expanded before the test")
    valid("apps", HKLM + "\\" + AP32 + "brightleaf.exe", "Path",
          "only a Path value; the folder holds brightleaf.exe")
    h.key(AP + "lumen.exe").sz("", LM_DIR + "\\lumen.exe").sz("Path", LM_DIR)
    broken("apps", HKLM + "\\" + AP + "lumen.exe", "@",
           "default file lumen.exe is missing from C:\\Program Files\\Lumen Media")
    broken("paths", HKLM + "\\" + AP + "lumen.exe", "@", "missing file (same entry as apps)")
    h.key(AP32 + "oldware.exe").sz("Path", OW_DIR)
    broken("apps", HKLM + "\\" + AP32 + "oldware.exe", "Path",
           "Path folder C:\\Program Files (x86)\\Oldware does not exist (no default file)")
    broken("paths", HKLM + "\\" + AP32 + "oldware.exe", "Path", "missing folder (same entry as apps)")
    h.key(AP + "lmconvert.exe")
    broken("apps", HKLM + "\\" + AP + "lmconvert.exe", "",
           "application path key without any value (no default file, no Path)")
    broken("empt", HKLM + "\\" + AP + "lmconvert.exe", "", "empty key (same entry as apps)")

    # Explorer: shell folders and start-up approval
    sf = h.key(CV + "\\Explorer\\Shell Folders")
    sf.sz("Common AppData", "C:\\ProgramData") \
        .sz("Common Desktop", "C:\\users\\Public\\Desktop") \
        .sz("Common Documents", "C:\\users\\Public\\Documents") \
        .sz("Common Programs", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs") \
        .sz("Common Start Menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu") \
        .sz("Common Startup", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup") \
        .sz("Common Templates", "C:\\ProgramData\\Microsoft\\Windows\\Templates")
    usf = h.key(CV + "\\Explorer\\User Shell Folders")
    usf.ex("Common AppData", "%ProgramData%") \
        .ex("Common Programs", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs") \
        .ex("Common Start Menu", "%ProgramData%\\Microsoft\\Windows\\Start Menu") \
        .ex("Common Startup", "%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup") \
        .ex("Common Templates", "%ProgramData%\\Microsoft\\Windows\\Templates")
    h.key(CV + "\\Explorer\\StartupApproved\\Run") \
        .binary("SecurityHealth", bytes([4, 0, 0, 0]) + bytes(8)) \
        .binary("TesselateTray", startup_approved(True, "ts"))
    h.key(CV + "\\Explorer\\StartupApproved\\Run32") \
        .binary("BrightleafUpdater", startup_approved(False, "bl"))
    valid("runs", HKLM + "\\" + CV + "\\Explorer\\StartupApproved\\Run32", "BrightleafUpdater",
          "a disabled entry whose value still exists under Wow6432Node\\...\\Run")

    # Fonts (the Windows 9x key; the NT key is below)
    h.key(CV + "\\Fonts").sz("Marlett (TrueType)", "marlett.ttf").sz("Tahoma (TrueType)", "tahoma.ttf") \
        .sz("Lumen Sans (TrueType)", "lumensans.ttf")
    broken("font", HKLM + "\\" + CV + "\\Fonts", "Lumen Sans (TrueType)",
           "lumensans.ttf is not in the fonts folder C:\\windows\\Fonts")

    # Help files: the value name is the file, the data its folder
    h.key("Software\\Microsoft\\Windows\\Help").sz("tesselate.chm", TS_DIR)
    h.key("Software\\Microsoft\\Windows\\Html Help").sz("quillnote.chm", QN_DIR + "\\help") \
        .sz("lumen.chm", LM_DIR + "\\")
    h.key("Software\\Wow6432Node\\Microsoft\\Windows\\Help").sz("brightleaf.chm", BL_DIR + "\\") \
        .sz("oldware.hlp", OW_DIR + "\\help")
    valid("hlps", HKLM + "\\Software\\Microsoft\\Windows\\Help", "tesselate.chm",
          "C:\\Program Files\\Tesselate\\tesselate.chm exists")
    valid("hlps", HKLM + "\\Software\\Wow6432Node\\Microsoft\\Windows\\Help", "brightleaf.chm",
          "folder given with a trailing backslash; the file exists")
    broken("hlps", HKLM + "\\Software\\Microsoft\\Windows\\Html Help", "lumen.chm",
           "lumen.chm is missing from the existing folder C:\\Program Files\\Lumen Media")
    broken("hlps", HKLM + "\\Software\\Wow6432Node\\Microsoft\\Windows\\Help", "oldware.hlp",
           "help folder C:\\Program Files (x86)\\Oldware\\help does not exist")
    broken("paths", HKLM + "\\Software\\Wow6432Node\\Microsoft\\Windows\\Help", "oldware.hlp",
           "missing folder (same entry as hlps)")

    # Run keys
    h.key(CV + "\\Run").ex("SecurityHealth", "%windir%\\system32\\SecurityHealthSystray.exe") \
        .sz("TesselateTray", '"' + TS_DIR + '\\tesselate.exe" /tray')
    h.key(CV32 + "\\Run").sz("BrightleafUpdater", '"' + BL_DIR + '\\blupdate.exe" /silent') \
        .sz("OldwareUpdate", OW_DIR + "\\owupdate.exe /check")
    valid("runs", HKLM + "\\" + CV + "\\Run", "SecurityHealth", "%windir% path expanded, program exists")
    valid("runs", HKLM + "\\" + CV + "\\Run", "TesselateTray", "quoted program with an argument")
    broken("runs", HKLM + "\\" + CV32 + "\\Run", "OldwareUpdate",
           "program in the missing folder C:\\Program Files (x86)\\Oldware")
    broken("paths", HKLM + "\\" + CV32 + "\\Run", "OldwareUpdate", "missing folder (same entry as runs)")

    # Shared DLLs: the value name is the DLL, the data its usage count
    h.key(CV + "\\SharedDLLs").dword(SYS32 + "\\msvcp140.dll", 3).dword(SYS32 + "\\vcruntime140.dll", 3) \
        .dword(TS_DIR + "\\tsshell.dll", 1).dword(LM_DIR + "\\lmcore.dll", 1) \
        .dword(QN_DIR + "\\qnhelper.dll", 0)
    h.key(CV32 + "\\SharedDLLs").dword(BL_DIR + "\\blcodec.dll", 2).sz(WIN + "\\SysWOW64\\msvcp140.dll", " 2 ") \
        .dword(OW_DIR + "\\owshared.dll", 1)
    valid("shrdlls", HKLM + "\\" + CV + "\\SharedDLLs", TS_DIR + "\\tsshell.dll", "DLL exists, count 1")
    valid("shrdlls", HKLM + "\\" + CV32 + "\\SharedDLLs", WIN + "\\SysWOW64\\msvcp140.dll",
          "count stored as the text ' 2 ' still reads as 2")
    broken("shrdlls", HKLM + "\\" + CV + "\\SharedDLLs", LM_DIR + "\\lmcore.dll",
           "DLL missing from the existing folder C:\\Program Files\\Lumen Media")
    broken("paths", HKLM + "\\" + CV + "\\SharedDLLs", LM_DIR + "\\lmcore.dll",
           "value name is a missing file (same entry as shrdlls)")
    broken("shrdlls", HKLM + "\\" + CV + "\\SharedDLLs", QN_DIR + "\\qnhelper.dll",
           "usage count 0 (the DLL itself exists)")
    broken("shrdlls", HKLM + "\\" + CV32 + "\\SharedDLLs", OW_DIR + "\\owshared.dll",
           "DLL in the missing folder C:\\Program Files (x86)\\Oldware")
    broken("paths", HKLM + "\\" + CV32 + "\\SharedDLLs", OW_DIR + "\\owshared.dll",
           "value name is in a missing folder (same entry as shrdlls)")

    # Uninstall
    U = CV + "\\Uninstall\\"
    U32 = CV32 + "\\Uninstall\\"
    h.key(U + "Tesselate Archiver").sz("DisplayName", "Tesselate Archiver 3.2") \
        .sz("DisplayVersion", "3.2.1").sz("Publisher", "Tesselate Labs") \
        .sz("InstallLocation", TS_DIR + "\\").sz("DisplayIcon", TS_DIR + "\\tesselate.exe,0") \
        .sz("UninstallString", '"' + TS_DIR + '\\uninst.exe"') \
        .sz("QuietUninstallString", '"' + TS_DIR + '\\uninst.exe" /S') \
        .sz("URLInfoAbout", "https://tesselate.example/").dword("NoModify", 1).dword("NoRepair", 1) \
        .dword("EstimatedSize", 5412).sz("InstallDate", "20230602")
    h.key(U + PRODUCT_QN).sz("AuthorizedCDFPrefix", "").sz("Comments", "") \
        .sz("DisplayName", "Quillnote Editor").sz("DisplayVersion", "2.4.0") \
        .sz("InstallDate", "20230716").sz("InstallLocation", QN_DIR + "\\") \
        .sz("InstallSource", PROFILE + "\\Downloads\\") \
        .ex("ModifyPath", "MsiExec.exe /I" + PRODUCT_QN).sz("Publisher", "Quillnote Software") \
        .ex("UninstallString", "MsiExec.exe /X" + PRODUCT_QN).dword("EstimatedSize", 12180) \
        .dword("Language", 1033).dword("Version", 0x02040000).dword("VersionMajor", 2) \
        .dword("VersionMinor", 4).dword("WindowsInstaller", 1)
    h.key(U + "TesselateShellRuntime").sz("DisplayName", "Tesselate Shell Runtime") \
        .sz("DisplayVersion", "1.0.4").dword("SystemComponent", 1)
    h.key(U32 + "Brightleaf Photo Viewer_is1").sz("DisplayName", "Brightleaf Photo Viewer 5.1") \
        .sz("DisplayIcon", BL_DIR + "\\brightleaf.exe").sz("DisplayVersion", "5.1.3") \
        .sz("Publisher", "Brightleaf Logiciels Soci\u00e9t\u00e9") \
        .sz("InstallLocation", BL_DIR + "\\").sz("UninstallString", '"' + BL_DIR + '\\unins000.exe"') \
        .sz("QuietUninstallString", '"' + BL_DIR + '\\unins000.exe" /SILENT') \
        .sz("Inno Setup: App Path", BL_DIR).sz("Inno Setup: Language", "french") \
        .dword("EstimatedSize", 20733).dword("NoModify", 1).dword("NoRepair", 1) \
        .sz("InstallDate", "20230528")
    valid("uninst", HKLM + "\\" + U + "Tesselate Archiver", "", "all paths exist, has UninstallString")
    valid("uninst", HKLM + "\\" + U + PRODUCT_QN, "",
          "Windows Installer entry: MsiExec command line without a path")
    valid("uninst", HKLM + "\\" + U + "TesselateShellRuntime", "",
          "no uninstall command, but SystemComponent = 1")
    h.key(U + "Lumen Media Player").sz("DisplayName", "Lumen Media Player") \
        .sz("DisplayVersion", "7.0.2").sz("Publisher", "Lumen Media") \
        .sz("InstallLocation", LM_DIR).sz("UninstallString", '"' + LM_DIR + '\\uninstall.exe"') \
        .dword("EstimatedSize", 88120)
    broken("uninst", HKLM + "\\" + U + "Lumen Media Player", "UninstallString",
           "uninstaller is missing from C:\\Program Files\\Lumen Media (only a log file is left)")
    broken("paths", HKLM + "\\" + U + "Lumen Media Player", "UninstallString",
           "missing file (same entry as uninst)")
    h.key(U32 + "Oldware Suite_is1").sz("DisplayName", "Oldware Suite 2.0") \
        .sz("DisplayVersion", "2.0.11").sz("Publisher", "Oldware Inc.") \
        .sz("InstallLocation", OW_DIR + "\\").sz("UninstallString", '"' + OW_DIR + '\\unins000.exe"')
    broken("uninst", HKLM + "\\" + U32 + "Oldware Suite_is1", "InstallLocation",
           "program folder C:\\Program Files (x86)\\Oldware is gone")
    broken("uninst", HKLM + "\\" + U32 + "Oldware Suite_is1", "UninstallString",
           "uninstaller in the missing program folder")
    broken("paths", HKLM + "\\" + U32 + "Oldware Suite_is1", "InstallLocation", "missing folder (same entry as uninst)")
    broken("paths", HKLM + "\\" + U32 + "Oldware Suite_is1", "UninstallString", "missing folder (same entry as uninst)")

    # --- Windows NT ------------------------------------------------------------------------------
    nt = h.key(NTCV)
    nt.sz("BuildBranch", "vb_release").sz("BuildGUID", "ffffffff-ffff-ffff-ffff-ffffffffffff") \
        .sz("BuildLab", "19041.vb_release.191206-1406") \
        .sz("BuildLabEx", "19041.1.amd64fre.vb_release.191206-1406") \
        .sz("CompositionEditionID", "Enterprise").sz("CurrentBuild", "19045") \
        .sz("CurrentBuildNumber", "19045").dword("CurrentMajorVersionNumber", 10) \
        .dword("CurrentMinorVersionNumber", 0).sz("CurrentType", "Multiprocessor Free") \
        .sz("CurrentVersion", "6.3").binary("DigitalProductId", pseudo_bytes("dpid", 164)) \
        .sz("DisplayVersion", "22H2").sz("EditionID", "Professional").sz("InstallationType", "Client") \
        .dword("InstallDate", INSTALLED).qword("InstallTime", (INSTALLED * 10_000_000) + TICKS_1601_TO_1970) \
        .sz("PathName", WIN).sz("ProductId", "00330-80000-00000-AA412").sz("ProductName", "Windows 10 Pro") \
        .sz("RegisteredOrganization", "").sz("RegisteredOwner", USER).sz("ReleaseId", "2009") \
        .sz("SoftwareType", "System").sz("SystemRoot", WIN).dword("UBR", 3693)
    h.key(NTCV + "\\Winlogon").sz("Shell", "explorer.exe").sz("Userinit", SYS32 + "\\userinit.exe,") \
        .sz("DefaultUserName", USER).sz("AutoRestartShell", "1")
    fonts = h.key(NTCV + "\\Fonts")
    fonts.sz("Arial (TrueType)", "arial.ttf").sz("Arial Bold (TrueType)", "arialbd.ttf") \
        .sz("Consolas (TrueType)", "consola.ttf").sz("Courier New (TrueType)", "cour.ttf") \
        .sz("Segoe UI (TrueType)", "segoeui.ttf").sz("Tahoma (TrueType)", "tahoma.ttf") \
        .sz("Times New Roman (TrueType)", "times.ttf").sz("Marlett (TrueType)", "marlett.ttf") \
        .sz("Small Fonts (VGA res)", "SMALLE.FON").sz("Art D\u00e9co (TrueType)", "artdeco.ttf") \
        .sz("Quillnote Mono (TrueType)", QN_DIR + "\\fonts\\qnmono.ttf") \
        .sz("Lumen Sans Bold (TrueType)", WIN + "\\Fonts\\lumensansbd.ttf") \
        .sz("Oldware Symbols (TrueType)", OW_DIR + "\\fonts\\owsymbol.ttf")
    valid("font", HKLM + "\\" + NTCV + "\\Fonts", "Arial (TrueType)", "arial.ttf is in C:\\windows\\Fonts")
    valid("font", HKLM + "\\" + NTCV + "\\Fonts", "Small Fonts (VGA res)",
          "SMALLE.FON found whatever the letter case")
    valid("font", HKLM + "\\" + NTCV + "\\Fonts", "Quillnote Mono (TrueType)",
          "font with a full path in a program folder")
    broken("font", HKLM + "\\" + NTCV + "\\Fonts", "Lumen Sans Bold (TrueType)",
           "full path to a file missing from C:\\windows\\Fonts")
    broken("paths", HKLM + "\\" + NTCV + "\\Fonts", "Lumen Sans Bold (TrueType)", "missing file (same entry as font)")
    broken("font", HKLM + "\\" + NTCV + "\\Fonts", "Oldware Symbols (TrueType)",
           "font in the missing folder C:\\Program Files (x86)\\Oldware\\fonts")
    broken("paths", HKLM + "\\" + NTCV + "\\Fonts", "Oldware Symbols (TrueType)", "missing folder (same entry as font)")

    pl = h.key(NTCV + "\\ProfileList")
    pl.ex("ProfilesDirectory", "%SystemDrive%\\users").ex("ProgramData", "%SystemDrive%\\ProgramData") \
        .ex("Public", "%SystemDrive%\\users\\Public")
    sid_bytes = bytes([1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0]) + struct.pack("<IIII", 0, 0, 0, 1000)
    h.key(NTCV + "\\ProfileList\\" + SID).sz("ProfileImagePath", PROFILE).dword("Flags", 0) \
        .dword("State", 0).binary("Sid", sid_bytes).dword("FullProfile", 1)

    h.key("Software\\Microsoft\\Cryptography").sz("MachineGuid", "6c3b1f5e-2a4d-4e8b-9f70-1d2c3b4a5e6f")

    # --- Third-party software keys ---------------------------------------------------------------
    h.key("Software\\Tesselate\\Archiver").sz("InstallDir", TS_DIR).sz("Version", "3.2.1") \
        .dword("Language", 1033)
    h.key("Software\\Quillnote\\Editor").sz("Path", QN_DIR).sz("Version", "2.4.0")
    h.key("Software\\Wow6432Node\\Brightleaf\\Photo Viewer").sz("InstallPath", BL_DIR) \
        .ex("CacheDir", "%LOCALAPPDATA%\\Brightleaf\\cache").sz("Version", "5.1.3")
    valid("softempt", HKLM + "\\Software\\Tesselate", "", "vendor key without values, but its subkey has values")
    h.key("Software\\Lumen Media")
    broken("softempt", HKLM + "\\Software\\Lumen Media", "", "vendor key left empty by an uninstaller")
    broken("empt", HKLM + "\\Software\\Lumen Media", "", "empty key (same entry as softempt)")
    h.key("Software\\Wow6432Node\\Oldware")
    broken("softempt", HKLM + "\\Software\\Wow6432Node\\Oldware", "",
           "empty 32-bit vendor key of a removed program")
    broken("empt", HKLM + "\\Software\\Wow6432Node\\Oldware", "", "empty key (same entry as softempt)")

    # --- System ----------------------------------------------------------------------------------
    h.key("System\\Select").dword("Current", 1).dword("Default", 1).dword("Failed", 0).dword("LastKnownGood", 1)
    h.key(CCS).link("\\Registry\\Machine\\System\\ControlSet001")
    h.key(CS1 + "\\Control").sz("SystemBootDevice", "multi(0)disk(0)rdisk(0)partition(2)") \
        .dword("WaitToKillServiceTimeout", 5000)
    h.key(CS1 + "\\Control\\ComputerName\\ComputerName").sz("ComputerName", "DEMO-PC")
    h.key(CS1 + "\\Control\\Lsa\\JD").cls = "5a0c63b1"
    h.key(CS1 + "\\Control\\ProductOptions").sz("ProductType", "WinNT").multi("ProductSuite", ["Terminal Server"])
    h.key(CS1 + "\\Control\\Session Manager").multi("BootExecute", ["autocheck autochk *"]) \
        .dword("CriticalSectionTimeout", 2592000)
    env = h.key(CS1 + "\\Control\\Session Manager\\Environment")
    env.ex("ComSpec", "%SystemRoot%\\system32\\cmd.exe").ex("DriverData", WIN + "\\System32\\Drivers\\DriverData") \
        .sz("NUMBER_OF_PROCESSORS", "4").sz("OS", "Windows_NT") \
        .ex("Path", "%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem;"
                    "%SYSTEMROOT%\\System32\\WindowsPowerShell\\v1.0\\") \
        .sz("PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC") \
        .sz("PROCESSOR_ARCHITECTURE", "AMD64") \
        .sz("PROCESSOR_IDENTIFIER", "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel") \
        .sz("PROCESSOR_LEVEL", "6").sz("PROCESSOR_REVISION", "9e0a") \
        .ex("PSModulePath", "%ProgramFiles%\\WindowsPowerShell\\Modules;"
                            "%SystemRoot%\\system32\\WindowsPowerShell\\v1.0\\Modules") \
        .ex("TEMP", "%SystemRoot%\\TEMP").ex("TMP", "%SystemRoot%\\TEMP") \
        .ex("windir", "%SystemRoot%")
    kd = h.key(CS1 + "\\Control\\Session Manager\\KnownDLLs")
    kd.sz("advapi32", "advapi32.dll").sz("clbcatq", "clbcatq.dll").sz("combase", "combase.dll") \
        .ex("DllDirectory", "%SystemRoot%\\system32").ex("DllDirectory32", "%SystemRoot%\\syswow64") \
        .sz("gdi32", "gdi32.dll").sz("kernel32", "kernel32.dll").sz("lmhook", "lmhook.dll") \
        .sz("MSVCRT", "MSVCRT.dll").sz("ole32", "ole32.dll").sz("OLEAUT32", "OLEAUT32.dll") \
        .sz("OWCOMPAT", "owcompat.dll").sz("SHELL32", "SHELL32.dll").sz("user32", "user32.dll") \
        .sz("NORMALIZ", "NORMALIZ.dll").sz("wow64", "wow64.dll").sz("wow64cpu", "wow64cpu.dll") \
        .sz("wow64win", "wow64win.dll")
    KD = HKLM + "\\" + CCS + "\\Control\\Session Manager\\KnownDLLs"
    valid("knwndlls", KD, "kernel32", "kernel32.dll is in C:\\windows\\system32")
    valid("knwndlls", KD, "NORMALIZ", "present only in the DllDirectory32 folder C:\\windows\\syswow64")
    broken("knwndlls", KD, "lmhook", "lmhook.dll is in neither C:\\windows\\system32 nor C:\\windows\\syswow64")
    broken("knwndlls", KD, "OWCOMPAT", "owcompat.dll is in neither DLL folder")

    svc = CS1 + "\\Services\\"
    h.key(svc + "SharedAccess").sz("DisplayName", "Internet Connection Sharing (ICS)") \
        .ex("ImagePath", "%SystemRoot%\\system32\\svchost.exe -k netsvcs -p").dword("Start", 3) \
        .dword("Type", 0x20).dword("ErrorControl", 1).sz("ObjectName", "LocalSystem") \
        .multi("DependOnService", ["Netman", "WinMgmt"])
    h.key(svc + "SharedAccess\\Parameters").ex("ServiceDll", "%SystemRoot%\\System32\\ipnathlp.dll") \
        .dword("ServiceDllUnloadOnStop", 1)
    fw = "SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules"
    hs_rule = PROFILE.lower() + "\\appdata\\local\\programs\\harbor sync\\harborsync.exe"
    h.key(svc + fw) \
        .sz("CoreNet-DHCP-In", "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=17|LPort=68|RPort=67|"
                               "App=%SystemRoot%\\system32\\svchost.exe|Svc=dhcp|Name=@FirewallAPI.dll,-25301|"
                               "Desc=@FirewallAPI.dll,-25303|EmbedCtxt=@FirewallAPI.dll,-25000|") \
        .sz("FPS-ICMP4-ERQ-In", "v2.30|Action=Allow|Active=FALSE|Dir=In|Protocol=1|Profile=Private|"
                                "ICMP4=8:*|App=System|Name=@FirewallAPI.dll,-28543|"
                                "Desc=@FirewallAPI.dll,-28547|EmbedCtxt=@FirewallAPI.dll,-28502|") \
        .sz("CoreNet-IPv6-NDA-Out", "v2.30|Action=Allow|Active=TRUE|Dir=Out|Protocol=58|ICMP6=136:*|"
                                    "Name=@FirewallAPI.dll,-25020|EmbedCtxt=@FirewallAPI.dll,-25000|") \
        .sz("{7F4C1A2B-3D5E-4F60-8A9B-0C1D2E3F4A5B}",
            "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Private|App=" + TS_DIR + "\\tesselate.exe|"
            "Name=Tesselate Archiver|") \
        .sz("TCP Query User{0E1A2B3C-4D5E-4F60-9A7B-8C9D0E1F2A3B}" + hs_rule,
            "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Private|App=" + hs_rule +
            "|Name=Harbor Sync|Desc=Harbor Sync|Defer=User|") \
        .sz("{A3B4C5D6-E7F8-4901-A2B3-C4D5E6F7A8B9}",
            "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Public|App=" + LM_DIR + "\\lumen.exe|"
            "Name=Lumen Media Player|") \
        .sz("{C5D6E7F8-A9B0-4C1D-8E2F-3A4B5C6D7E8F}",
            "v2.30|Action=Allow|Active=TRUE|Dir=Out|Protocol=17|App=%ProgramFiles%\\Lumen Media\\lmstream.exe|"
            "Name=Lumen Media Streaming|") \
        .sz("TCP Query User{5D6E7F80-91A2-4B3C-8D4E-5F60718293A4}c:\\program files (x86)\\oldware\\owserver.exe",
            "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=6|Profile=Private|"
            "App=c:\\program files (x86)\\oldware\\owserver.exe|Name=Oldware Server|Desc=Oldware Server|Defer=User|")
    h.key(svc + "SharedAccess\\Defaults\\FirewallPolicy\\FirewallRules") \
        .sz("CoreNet-DHCP-In", "v2.30|Action=Allow|Active=TRUE|Dir=In|Protocol=17|LPort=68|RPort=67|"
                               "App=%SystemRoot%\\system32\\svchost.exe|Svc=dhcp|Name=@FirewallAPI.dll,-25301|"
                               "Desc=@FirewallAPI.dll,-25303|EmbedCtxt=@FirewallAPI.dll,-25000|")
    FW = HKLM + "\\" + CCS + "\\Services\\" + fw
    FW1 = HKLM + "\\" + svc + fw
    valid("firwll", FW, "CoreNet-DHCP-In", "App=%SystemRoot%\\system32\\svchost.exe, expanded, exists")
    valid("firwll", FW, "FPS-ICMP4-ERQ-In", "App=System is not checked")
    valid("firwll", FW, "CoreNet-IPv6-NDA-Out", "a rule without an app field is not checked")
    valid("firwll", FW, "TCP Query User{0E1A2B3C-4D5E-4F60-9A7B-8C9D0E1F2A3B}" + hs_rule,
          "per-user program, full path, exists")
    lm_rule = "{A3B4C5D6-E7F8-4901-A2B3-C4D5E6F7A8B9}"
    lm_stream = "{C5D6E7F8-A9B0-4C1D-8E2F-3A4B5C6D7E8F}"
    ow_rule = "TCP Query User{5D6E7F80-91A2-4B3C-8D4E-5F60718293A4}c:\\program files (x86)\\oldware\\owserver.exe"
    broken("firwll", FW, lm_rule, "App=C:\\Program Files\\Lumen Media\\lumen.exe is missing")
    broken("firwll", FW, lm_stream, "App=%ProgramFiles%\\Lumen Media\\lmstream.exe is missing once expanded")
    broken("firwll", FW, ow_rule, "App in the missing folder C:\\program files (x86)\\oldware")
    # The file-path scan walks the control set itself; the link to it names the same keys, so
    # they are listed once, under the control set.
    broken("paths", FW1, lm_rule, "missing file (same entry as firwll)")
    broken("paths", FW1, lm_stream, "missing file after expansion (same entry as firwll)")
    broken("paths", FW1, ow_rule, "data: missing folder (same entry as firwll)")
    broken("paths", FW1, ow_rule, "value name: missing folder (same value, reported for its name)")
    h.key(svc + "Tcpip\\Parameters").sz("Hostname", "DEMO-PC").sz("NV Hostname", "DEMO-PC") \
        .sz("Domain", "").ex("DataBasePath", "%SystemRoot%\\System32\\drivers\\etc")
    return h


# ================================================================================================
# The user's hive (user.reg): HKEY_USERS\S-1-5-21-0-0-0-1000, also HKEY_CURRENT_USER


def build_user():
    h = Hive("\\User\\" + SID, clock_for("user"))
    h.key("Control Panel\\Desktop").sz("Wallpaper", WIN + "\\Web\\Wallpaper\\Windows\\img0.jpg") \
        .sz("WallpaperStyle", "10").sz("TileWallpaper", "0").sz("ScreenSaveActive", "1") \
        .binary("UserPreferencesMask", bytes([0x9e, 0x1e, 0x07, 0x80, 0x12, 0x00, 0x00, 0x00]))
    h.key("Control Panel\\International").sz("Locale", "00000409").sz("LocaleName", "en-US") \
        .sz("sShortDate", "M/d/yyyy").sz("sTimeFormat", "h:mm:ss tt")
    h.key("Environment").ex("TEMP", "%USERPROFILE%\\AppData\\Local\\Temp") \
        .ex("TMP", "%USERPROFILE%\\AppData\\Local\\Temp")
    h.key("Keyboard Layout\\Preload").sz("1", "00000409")

    C = "Software\\Classes\\"
    h.key(C + ".hsync").sz("", "HarborSync.Link")
    h.key(C + "HarborSync.Link").sz("", "Harbor Sync Link")
    h.key(C + "HarborSync.Link\\DefaultIcon").sz("", HS_DIR + "\\harborsync.exe,0")
    h.key(C + "HarborSync.Link\\shell\\open\\command").sz("", '"' + HS_DIR + '\\harborsync.exe" --open "%1"')
    valid("ext", HKCU + "\\" + C + ".hsync", "@", "per-user ProgID HarborSync.Link exists")
    h.key(C + "Applications\\lumen.exe").sz("FriendlyAppName", "@" + LM_DIR + "\\lumen.exe,-101")
    broken("ext", HKCU + "\\" + C + "Applications\\lumen.exe", "FriendlyAppName",
           "friendly name read from C:\\Program Files\\Lumen Media\\lumen.exe, which is missing")
    broken("paths", HKCU + "\\" + C + "Applications\\lumen.exe", "FriendlyAppName", "missing file (same entry as ext)")
    h.key(C + "CLSID\\" + CLSID_HS_OVERLAY).sz("", "Harbor Sync Overlay")
    h.key(C + "CLSID\\" + CLSID_HS_OVERLAY + "\\InprocServer32").sz("", HS_DIR + "\\hsoverlay.dll") \
        .sz("ThreadingModel", "Apartment")
    valid("actvxcom", HKCU + "\\" + C + "CLSID\\" + CLSID_HS_OVERLAY + "\\InprocServer32", "@",
          "per-user DLL under AppData exists")
    h.key(C + "CLSID\\" + CLSID_LM_PLAYLIST).sz("", "Lumen Media Playlist")
    h.key(C + "CLSID\\" + CLSID_LM_PLAYLIST + "\\ProgID").sz("", "LumenMedia.Playlist.1")
    broken("actvxcom", HKCU + "\\" + C + "CLSID\\" + CLSID_LM_PLAYLIST + "\\ProgID", "@",
           "ProgID LumenMedia.Playlist.1 is not registered")

    EX = CV + "\\Explorer\\"
    sf = h.key(EX + "Shell Folders")
    R = PROFILE + "\\AppData\\Roaming"
    sf.sz("AppData", R).sz("Desktop", PROFILE + "\\Desktop").sz("Favorites", PROFILE + "\\Favorites") \
        .sz("Fonts", WIN + "\\Fonts").sz("Local AppData", PROFILE + "\\AppData\\Local") \
        .sz("My Music", PROFILE + "\\Music").sz("My Pictures", PROFILE + "\\Pictures") \
        .sz("My Video", PROFILE + "\\Videos").sz("Personal", PROFILE + "\\Documents") \
        .sz("Programs", R + "\\Microsoft\\Windows\\Start Menu\\Programs") \
        .sz("Recent", R + "\\Microsoft\\Windows\\Recent") \
        .sz("SendTo", R + "\\Microsoft\\Windows\\SendTo") \
        .sz("Start Menu", R + "\\Microsoft\\Windows\\Start Menu") \
        .sz("Startup", R + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup") \
        .sz("Templates", R + "\\Microsoft\\Windows\\Templates") \
        .sz("{374DE290-123F-4565-9164-39C4925E467B}", PROFILE + "\\Downloads")
    usf = h.key(EX + "User Shell Folders")
    UR = "%USERPROFILE%\\AppData\\Roaming"
    usf.ex("AppData", UR).ex("Desktop", "%USERPROFILE%\\Desktop").ex("Favorites", "%USERPROFILE%\\Favorites") \
        .ex("Local AppData", "%USERPROFILE%\\AppData\\Local").ex("My Music", "%USERPROFILE%\\Music") \
        .ex("My Pictures", "%USERPROFILE%\\Pictures").ex("My Video", "%USERPROFILE%\\Videos") \
        .ex("Personal", "%USERPROFILE%\\Documents") \
        .ex("Programs", UR + "\\Microsoft\\Windows\\Start Menu\\Programs") \
        .ex("Recent", UR + "\\Microsoft\\Windows\\Recent").ex("SendTo", UR + "\\Microsoft\\Windows\\SendTo") \
        .ex("Start Menu", UR + "\\Microsoft\\Windows\\Start Menu") \
        .ex("Startup", UR + "\\Microsoft\\Windows\\Start Menu\\Programs\\Startup") \
        .ex("Templates", UR + "\\Microsoft\\Windows\\Templates") \
        .ex("{374DE290-123F-4565-9164-39C4925E467B}", "%USERPROFILE%\\Downloads")
    h.key(EX + "Advanced").dword("Hidden", 2).dword("HideFileExt", 1).dword("ShowSuperHidden", 0) \
        .dword("TaskbarSmallIcons", 0)

    # Explorer's own records of file types
    FE = EX + "FileExts\\"
    h.key(FE + ".txt\\OpenWithList").sz("a", "notepad.exe").sz("b", "wordpad.exe").sz("MRUList", "ba")
    h.key(FE + ".txt\\OpenWithProgids").none("txtfile")
    h.key(FE + ".txt\\UserChoice").sz("Hash", "kzV1q+3MdPA=").sz("ProgId", "txtfile")
    h.key(FE + ".jpg\\OpenWithProgids").none("Brightleaf.Image")
    h.key(FE + ".jpg\\UserChoice").sz("Hash", "Wq0f7cT2yZE=").sz("ProgId", "Brightleaf.Image")
    h.key(FE + ".lmv\\OpenWithList").sz("a", "lumen.exe").sz("MRUList", "a")
    h.key(FE + ".lmv\\UserChoice").sz("Hash", "3nJ8x1pQm0s=").sz("ProgId", "LumenMedia.Video.1")
    valid("ext", HKCU + "\\" + FE + ".txt\\UserChoice", "ProgId", "txtfile is registered")
    valid("ext", HKCU + "\\" + FE + ".txt\\OpenWithList", "MRUList", "every letter of the list has its value")
    broken("ext", HKCU + "\\" + FE + ".lmv\\UserChoice", "ProgId",
           "user's choice LumenMedia.Video.1 is not a registered ProgID")

    # Start-menu order records: Programs\<folder> is obsolete when neither programs folder has it
    MO = EX + "MenuOrder\\"
    for sub in ("Start Menu", "Start Menu\\Programs", "Start Menu\\Programs\\Accessories",
                "Start Menu\\Programs\\Tesselate Archiver", "Start Menu\\Programs\\Oldware Suite",
                "Start Menu2\\Programs", "Start Menu2\\Programs\\Harbor Sync",
                "Start Menu2\\Programs\\Lumen Media Player", "Favorites"):
        h.key(MO + sub).binary("Order", menu_order(sub))
    valid("smnu", HKCU + "\\" + MO + "Start Menu\\Programs\\Accessories", "",
          "folder exists in the common programs folder")
    valid("smnu", HKCU + "\\" + MO + "Start Menu2\\Programs\\Harbor Sync", "",
          "folder exists in the user's programs folder")
    broken("smnu", HKCU + "\\" + MO + "Start Menu\\Programs\\Oldware Suite", "",
           "no Oldware Suite folder in either programs folder")
    broken("smnu", HKCU + "\\" + MO + "Start Menu2\\Programs\\Lumen Media Player", "",
           "no Lumen Media Player folder in either programs folder")

    h.key(EX + "StartupApproved\\Run").binary("HarborSync", startup_approved(True, "hs")) \
        .binary("QuillnoteHelper", startup_approved(False, "qn"))
    valid("runs", HKCU + "\\" + EX + "StartupApproved\\Run", "HarborSync", "the Run value exists")
    broken("runs", HKCU + "\\" + EX + "StartupApproved\\Run", "QuillnoteHelper",
           "approval record of a start-up entry that is no longer under ...\\Run")

    h.key(CV + "\\Run").sz("HarborSync", '"' + HS_DIR + '\\harborsync.exe" --minimized') \
        .sz("LumenAgent", '"' + LM_DIR + '\\lumenagent.exe" -startup')
    h.key(CV + "\\RunOnce").sz("LumenCleanup", "rundll32.exe lmsetup.dll,CleanupUser")
    valid("runs", HKCU + "\\" + CV + "\\Run", "HarborSync", "per-user program with an argument")
    broken("runs", HKCU + "\\" + CV + "\\Run", "LumenAgent",
           "lumenagent.exe is missing from C:\\Program Files\\Lumen Media")
    broken("paths", HKCU + "\\" + CV + "\\Run", "LumenAgent", "missing file (same entry as runs)")
    broken("runs", HKCU + "\\" + CV + "\\RunOnce", "LumenCleanup",
           "rundll32 call of lmsetup.dll, which is on no folder of the search path")

    U = CV + "\\Uninstall\\"
    h.key(U + "HarborSync").sz("DisplayName", "Harbor Sync").sz("DisplayVersion", "1.8.2") \
        .sz("DisplayIcon", HS_DIR + "\\harborsync.exe").sz("InstallLocation", HS_DIR) \
        .sz("Publisher", "Harbor Sync Ltd.").sz("UninstallString", '"' + HS_DIR + '\\uninstall.exe" /currentuser') \
        .dword("NoModify", 1).dword("EstimatedSize", 9340)
    valid("uninst", HKCU + "\\" + U + "HarborSync", "", "per-user program, uninstaller exists")
    h.key(U + "LumenWebHelper").sz("DisplayName", "Lumen Media Web Helper").sz("DisplayVersion", "7.0.2")
    broken("uninst", HKCU + "\\" + U + "LumenWebHelper", "",
           "entry without any uninstall command (no UninstallString, SystemComponent or NoRemove)")

    h.key(CV + "\\Applets\\Regedit").sz("LastKey", "Computer\\HKEY_LOCAL_MACHINE\\SOFTWARE") \
        .dword("View", 0)

    # Third-party settings
    h.key("Software\\Quillnote\\Editor").dword("WordWrap", 1).sz("Theme", "Paper")
    h.key("Software\\Quillnote\\Editor\\Recent").sz("File1", PROFILE + "\\Documents\\notes\\meeting.qnote") \
        .sz("File2", PROFILE + "\\Documents\\old\\draft-2019.qnote")
    valid("paths", HKCU + "\\Software\\Quillnote\\Editor\\Recent", "File1", "recent file exists")
    broken("paths", HKCU + "\\Software\\Quillnote\\Editor\\Recent", "File2",
           "recent file in the missing folder Documents\\old")
    h.key("Software\\Tesselate\\Archiver\\History").sz("LastArchive", PROFILE + "\\Desktop\\backup-2021.tsa") \
        .sz("LastFolder", PROFILE + "\\Documents")
    broken("paths", HKCU + "\\Software\\Tesselate\\Archiver\\History", "LastArchive",
           "archive missing from the existing Desktop folder")
    h.key("Software\\Brightleaf\\Photo Viewer").sz("LastFolder", "D:\\Photos\\Holiday 2022") \
        .dword("ThumbSize", 160)
    valid("paths", HKCU + "\\Software\\Brightleaf\\Photo Viewer", "LastFolder",
          "drive D: is not mapped: cannot be judged")
    h.key("Software\\Harbor Sync").sz("SyncFolder", PROFILE + "\\Documents") \
        .ex("LogFile", "%LOCALAPPDATA%\\Harbor Sync\\sync.log")
    valid("paths", HKCU + "\\Software\\Harbor Sync", "LogFile",
          "path under a per-user variable is taken as valid without a test")
    h.key("Software\\Oldware\\Suite\\Settings")
    broken("softempt", HKCU + "\\Software\\Oldware", "",
           "vendor key whose only subkeys are empty too (reported once, for Oldware)")
    for p in ("Software\\Oldware\\Suite\\Settings", "Software\\Oldware\\Suite", "Software\\Oldware"):
        broken("empt", HKCU + "\\" + p, "", "empty key (chain of empty keys, innermost first)")
    valid("softempt", HKCU + "\\Software\\Quillnote", "", "vendor key with values below it")
    return h


# ================================================================================================
# HKEY_USERS\.DEFAULT (userdef.reg)


def build_userdef():
    h = Hive("\\User\\.Default", clock_for("default"))
    h.key("Control Panel\\Desktop").sz("ScreenSaveActive", "1").sz("WallpaperStyle", "10")
    h.key("Control Panel\\International").sz("Locale", "00000409").sz("LocaleName", "en-US") \
        .sz("sShortDate", "M/d/yyyy")
    h.key("Environment").ex("TEMP", "%USERPROFILE%\\AppData\\Local\\Temp") \
        .ex("TMP", "%USERPROFILE%\\AppData\\Local\\Temp")
    h.key("Keyboard Layout\\Preload").sz("1", "00000409")
    h.key(CV + "\\Explorer\\User Shell Folders").ex("AppData", "%USERPROFILE%\\AppData\\Roaming") \
        .ex("Local AppData", "%USERPROFILE%\\AppData\\Local")
    h.key(CV + "\\Themes\\Personalize").dword("AppsUseLightTheme", 1).dword("SystemUsesLightTheme", 1)
    return h


# ================================================================================================
# drive_c: the files that the valid entries point to (tiny stand-ins of the right kind)

MZ = b"MZ"


def lnk():
    """A shell link header without a target (76 bytes)."""
    header = struct.pack("<I", 0x4C) + bytes.fromhex("0114020000000000c000000000000046")
    return header + bytes(76 - len(header))


TTF = b"\x00\x01\x00\x00\x00\x00\x00\x00"
CHM = b"ITSF\x03\x00\x00\x00"
TLB = b"MSFT\x02\x00\x01\x00"
INI = b"[.ShellClassInfo]\r\n"

FILES = {}


def add(path, content=MZ):
    FILES[path] = content


def build_files():
    w = "windows/"
    for name in ("explorer.exe", "notepad.exe", "regedit.exe", "winhlp32.exe"):
        add(w + name)
    for name in ("arial.ttf", "arialbd.ttf", "consola.ttf", "cour.ttf", "segoeui.ttf", "tahoma.ttf",
                 "times.ttf", "marlett.ttf", "artdeco.ttf"):
        add(w + "Fonts/" + name, TTF)
    add(w + "Fonts/smalle.fon")
    s = w + "system32/"
    for name in ("advapi32.dll", "clbcatq.dll", "combase.dll", "comctl32.dll", "gdi32.dll", "imageres.dll",
                 "ipnathlp.dll", "kernel32.dll", "msvcp140.dll", "msvcrt.dll", "ntdll.dll", "ole32.dll",
                 "oleaut32.dll", "shell32.dll", "user32.dll", "vcruntime140.dll", "wow64.dll", "wow64cpu.dll",
                 "wow64win.dll", "zipfldr.dll", "cmd.exe", "notepad.exe", "regsvr32.exe", "rundll32.exe",
                 "SecurityHealthSystray.exe", "svchost.exe", "userinit.exe"):
        add(s + name)
    add(s + "stdole2.tlb", TLB)
    add(s + "drivers/etc/hosts", b"127.0.0.1       localhost\r\n::1             localhost\r\n")
    add(s + "drivers/DriverData/desktop.ini", INI)
    add(s + "wbem/wmic.exe")
    add(s + "WindowsPowerShell/v1.0/powershell.exe")
    add(s + "WindowsPowerShell/v1.0/Modules/desktop.ini", INI)
    sw = w + "syswow64/"
    for name in ("advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcp140.dll", "msvcrt.dll", "ntdll.dll",
                 "ole32.dll", "oleaut32.dll", "shell32.dll", "user32.dll", "normaliz.dll", "cmd.exe",
                 "rundll32.exe", "regsvr32.exe"):
        add(sw + name)
    add(sw + "stdole2.tlb", TLB)
    add(w + "help/windows.hlp", b"?_\x03\x00")
    add(w + "inf/machine.inf", b"; machine.inf\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\n")
    add(w + "Media/chimes.wav", b"RIFF\x24\x00\x00\x00WAVEfmt ")
    add(w + "ShellNew/quillnote-template.qnote", b"Quillnote 2\r\n")
    add(w + "temp/setup.log", b"Windows setup finished.\r\n")
    add(w + "Web/Wallpaper/Windows/img0.jpg", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\xff\xd9")

    pf = "Program Files/"
    for name in ("tesselate.exe", "tsshell.dll", "uninst.exe"):
        add(pf + "Tesselate/" + name)
    add(pf + "Tesselate/tesselate.chm", CHM)
    add(pf + "Tesselate/tslib.tlb", TLB)
    for name in ("quillnote.exe", "qnpreview.dll", "qnhelper.dll"):
        add(pf + "Quillnote/" + name)
    add(pf + "Quillnote/help/quillnote.chm", CHM)
    add(pf + "Quillnote/fonts/qnmono.ttf", TTF)
    add(pf + "Lumen Media/lumen.log", b"2023-09-14 18:02:11 uninstall: removed 212 files, 3 left in use\r\n")
    add(pf + "Windows NT/Accessories/wordpad.exe")
    add(pf + "WindowsPowerShell/Modules/desktop.ini", INI)
    add(pf + "Common Files/System/ole db/oledb32.dll")
    pf86 = "Program Files (x86)/"
    for name in ("brightleaf.exe", "blcodec.dll", "blthumb.dll", "blupdate.exe", "unins000.exe"):
        add(pf86 + "Brightleaf/" + name)
    add(pf86 + "Brightleaf/brightleaf.chm", CHM)
    add(pf86 + "Brightleaf/unins000.dat", b"Inno Setup Uninstall Log (b)")
    add(pf86 + "Common Files/System/ole db/oledb32.dll")

    sm = "ProgramData/Microsoft/Windows/Start Menu/"
    add(sm + "Programs/Accessories/Notepad.lnk", lnk())
    add(sm + "Programs/Accessories/WordPad.lnk", lnk())
    add(sm + "Programs/Tesselate Archiver/Tesselate Archiver.lnk", lnk())
    add(sm + "Programs/Tesselate Archiver/Uninstall Tesselate Archiver.lnk", lnk())
    add(sm + "Programs/Brightleaf Photo Viewer.lnk", lnk())
    add(sm + "Programs/Quillnote Editor.lnk", lnk())
    add(sm + "Programs/Startup/desktop.ini", INI)
    add("ProgramData/Microsoft/Windows/Templates/desktop.ini", INI)
    add("users/Public/Desktop/desktop.ini", INI)
    add("users/Public/Documents/desktop.ini", INI)

    u = "users/" + USER + "/"
    r = u + "AppData/Roaming/Microsoft/Windows/"
    add(r + "Start Menu/Programs/Harbor Sync/Harbor Sync.lnk", lnk())
    add(r + "Start Menu/Programs/Startup/desktop.ini", INI)
    add(r + "Recent/desktop.ini", INI)
    add(r + "SendTo/Desktop (create shortcut).DeskLink", b"")
    add(r + "Templates/desktop.ini", INI)
    hs = u + "AppData/Local/Programs/Harbor Sync/"
    for name in ("harborsync.exe", "hsoverlay.dll", "uninstall.exe"):
        add(hs + name)
    add(u + "AppData/Local/Temp/harborsync-update.log", b"up to date\r\n")
    add(u + "AppData/Local/Harbor Sync/sync.log", b"synced 14 files\r\n")
    for folder in ("Desktop", "Documents", "Downloads", "Favorites", "Music", "Pictures", "Videos"):
        add(u + folder + "/desktop.ini", INI)
    add(u + "Documents/notes/meeting.qnote", b"Quillnote 2\r\nAgenda\r\n")
    add(u + "Downloads/quillnote-2.4.0.msi", b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")


# ================================================================================================


def write_machine(hives):
    if os.path.isdir(MACHINE):
        shutil.rmtree(MACHINE)
    os.makedirs(os.path.join(MACHINE, "dosdevices"))
    os.symlink("../drive_c", os.path.join(MACHINE, "dosdevices", "c:"))
    for name, hive in hives.items():
        with open(os.path.join(MACHINE, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(hive.dump())
    for rel, content in sorted(FILES.items()):
        path = os.path.join(MACHINE, "drive_c", *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def write_manifest():
    order = ["paths", "empt", "ext", "actvxcom", "font", "smnu", "apps", "hlps", "shrdlls", "runs",
             "softempt", "knwndlls", "uninst", "typelib", "firwll"]
    rows = sorted(MANIFEST, key=lambda r: (r[0] != "broken", order.index(r[1]), r[2].lower(), r[3].lower()))
    with open(os.path.join(SAMPLES, "MANIFEST.tsv"), "w", encoding="utf-8", newline="\n") as f:
        f.write("kind\tcategory\tkey\tvalue\twhy\n")
        for row in rows:
            for cell in row:
                assert "\t" not in cell and "\n" not in cell, row
            f.write("\t".join(row) + "\n")


def main():
    build_files()
    hives = {"system.reg": build_system(), "user.reg": build_user(), "userdef.reg": build_userdef()}
    write_machine(hives)
    write_manifest()
    if "--check" in sys.argv:
        import check_demo_machine
        ok = check_demo_machine.run(hives, MACHINE, MANIFEST)
        sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
