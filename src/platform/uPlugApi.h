#pragma once
// The C interface between the program and its plug-in libraries, the one documented
// contract a plug-in is written against.
//
// A plug-in is a shared library named "<name>64.dll" in the program folder. It is loaded only when
// it is a regular file owned by the user or by root, not writable by group or others, in a folder
// that is owned by the user or by root and not writable by group or others. It exports plain C
// functions (the platform's C calling convention) under exactly the names listed below.
//
// Handlers. One library serves one or more handlers, numbered from 1 to what "GetHandlersCount"
// returns (the program uses at most CVN_PLUG_MAX_HANDLERS of them). Every other function takes the
// handler number first. Each handler presents one category: an identifier, a title and, after a
// scan, groups (from 0) of entries (from 0). An entry has description lines (from 0), an icon, an
// on/off state, a read-only and a validity flag and commands numbered from 1. Entry -1 addresses a
// whole group, group -1 with entry -1 the whole category.
//
// Values. Booleans are one byte (0 false, anything else true). Texts into the plug-in are
// NUL-terminated UTF-16 and never null (an empty text is a pointer to a NUL). Paths given to the
// plug-in (language file, backup folder) are absolute and in the program's Windows form
// ("C:\...", or "\\?\unix\..." for a host folder no drive holds).
//
// Texts out of the plug-in use a two-call transfer: the program first passes a null buffer and a
// length of 0; the plug-in stores the length of its text in UTF-16 code units without the NUL and
// writes nothing else. When that length is not 0, the program allocates (length + 1) code units,
// zero-filled, and calls again with the buffer and the same length; the plug-in copies at most
// that many code units and may lower the length. The program never reads more than the smaller of
// the two lengths, stops at the first NUL and ignores any change of the buffer pointer, so texts
// are at most 65,535 code units long.
//
// Icons are the address of a CvnPlugIcon that the plug-in owns and keeps valid until "Finalize";
// 0 means none. The program copies the pixels of icons up to 256 x 256.
//
// Calling order: "SetLangStrings", then "SetBackupDir" once after loading; "Initialize" and
// "StartScan" before every scan (the scan must be complete when "StartScan" returns); the reading
// functions; "DoEntryCommandID" for commands; "Finalize" once per handler before unloading. All
// calls come from one thread. Counts are capped by the program: see the CVN_PLUG_MAX_ constants.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// A UTF-16 code unit.
typedef uint16_t CvnPlugChar;
/// A Boolean: 0 false, anything else true.
typedef uint8_t CvnPlugBool;
/// An icon: the address of a CvnPlugIcon, 0 for none.
typedef uintptr_t CvnPlugIconHandle;

/// The pixels of one icon: width x height 32-bit ARGB values (0xAARRGGBB), rows top to bottom.
typedef struct CvnPlugIcon
{
    int32_t width;
    int32_t height;
    const uint32_t* pixels;
} CvnPlugIcon;

/// What the program uses at most: more handlers, groups, entries, lines or commands than these are
/// not read, and a text longer than CVN_PLUG_MAX_TEXT is cut.
#define CVN_PLUG_MAX_HANDLERS 64
#define CVN_PLUG_MAX_GROUPS 1000
#define CVN_PLUG_MAX_ENTRIES 10000
#define CVN_PLUG_MAX_ENTRIES_PER_SCAN 20000
#define CVN_PLUG_MAX_LINES 16
#define CVN_PLUG_MAX_COMMANDS 100
#define CVN_PLUG_MAX_TEXT 65535

// ---- read directly by the program -----------------------------------------------------------

/// "GetHandlersCount": the number of handlers; below 1 means none.
typedef int32_t (*CvnPlugGetHandlersCount)(void);

// ---- required ---------------------------------------------------------------------------------

/// "Initialize": before every scan; the main window handle is 0 without a window. Result unused.
typedef CvnPlugBool (*CvnPlugInitialize)(int32_t handler, uintptr_t mainWindow);
/// "Finalize": once when the program lets the handler go.
typedef void (*CvnPlugFinalize)(int32_t handler);
/// "SetLangStrings": the absolute path of the plug-in language file (".rmlan", which may not exist)
/// and the program name. Result unused.
typedef CvnPlugBool (*CvnPlugSetLangStrings)(int32_t handler, const CvnPlugChar* langFile, const CvnPlugChar* progName);
/// "GetCategoryID": handlers with one identifier are shown as one category.
typedef uint16_t (*CvnPlugGetCategoryID)(int32_t handler);
/// "GetCategoryTitle": text out.
typedef void (*CvnPlugGetCategoryTitle)(int32_t handler, CvnPlugChar** buffer, uint16_t* length);
/// "GetGroupTitle": text out.
typedef void (*CvnPlugGetGroupTitle)(int32_t handler, int32_t group, CvnPlugChar** buffer, uint16_t* length);
/// "GetGroupsCount": after a scan.
typedef int32_t (*CvnPlugGetGroupsCount)(int32_t handler);
/// "GetEntriesCount": a group with fewer than 1 entry is not shown.
typedef int32_t (*CvnPlugGetEntriesCount)(int32_t handler, int32_t group);
/// "ClearEntries": bound, never called.
typedef void (*CvnPlugClearEntries)(int32_t handler);
/// "GetEntryDescLinesCount": 0 or less means no lines.
typedef int32_t (*CvnPlugGetEntryDescLinesCount)(int32_t handler, int32_t group, int32_t entry);
/// "GetEntryDescLine": text out; line 0 also sorts and names the entry.
typedef void (*CvnPlugGetEntryDescLine)(int32_t handler, int32_t group, int32_t entry, int32_t line,
                                        CvnPlugChar** buffer, uint16_t* length);
/// "IsEntryReadOnly": a read-only entry cannot be switched.
typedef CvnPlugBool (*CvnPlugIsEntryReadOnly)(int32_t handler, int32_t group, int32_t entry);
/// "IsEntryON": the entry's state.
typedef CvnPlugBool (*CvnPlugIsEntryON)(int32_t handler, int32_t group, int32_t entry);
/// "GetEntryCommandsCount": commands 1 to the count.
typedef int32_t (*CvnPlugGetEntryCommandsCount)(int32_t handler, int32_t group, int32_t entry);
/// "IsEntryCommandIDVisible": only visible commands are offered.
typedef CvnPlugBool (*CvnPlugIsEntryCommandIDVisible)(int32_t handler, int32_t group, int32_t entry, int32_t command);
/// "GetEntryCommandID_Caption": text out, then whether the command is enabled (both calls write it;
/// the value of the last call counts).
typedef void (*CvnPlugGetEntryCommandIDCaption)(int32_t handler, int32_t group, int32_t entry, int32_t command,
                                                CvnPlugChar** buffer, uint16_t* length, CvnPlugBool* enabled);
/// "GetEntryCommandImageIdx": the picture of the command in the program's menu pictures, -1 none.
typedef int32_t (*CvnPlugGetEntryCommandImageIdx)(int32_t handler, int32_t group, int32_t entry, int32_t command);
/// "DoEntryCommandID": runs a command; sets *refresh when the program must read the entries again.
/// Returns whether the command succeeded.
typedef CvnPlugBool (*CvnPlugDoEntryCommandID)(int32_t handler, int32_t group, int32_t entry, int32_t command,
                                               CvnPlugBool* refresh);
/// "SetScanFinishedCallBackProc": bound, never called.
typedef void (*CvnPlugSetScanFinishedCallBackProc)(int32_t handler);
/// "StartScan": collects the groups and entries; complete when it returns. Result unused.
typedef CvnPlugBool (*CvnPlugStartScan)(int32_t handler);
/// "StopScan": bound, never called.
typedef void (*CvnPlugStopScan)(int32_t handler);
/// "GetEntryIcon": entry -1 gives the group's icon.
typedef CvnPlugIconHandle (*CvnPlugGetEntryIcon)(int32_t handler, int32_t group, int32_t entry);
/// "IsEntryValid": invalid entries are drawn in the warning colour.
typedef CvnPlugBool (*CvnPlugIsEntryValid)(int32_t handler, int32_t group, int32_t entry);
/// "SetURL": bound, never called.
typedef void (*CvnPlugSetURL)(int32_t handler);
/// "GetCategoryIconPlugIndex": which icon of the library shows the category, -1 the first.
typedef int32_t (*CvnPlugGetCategoryIconPlugIndex)(int32_t handler);

// ---- optional ---------------------------------------------------------------------------------

/// "GetEntryCommandID_ONOFF": the commands that switch the entry on and off. The entry can be
/// switched when this returns true with both commands at least 1 and the entry is not read-only.
typedef CvnPlugBool (*CvnPlugGetEntryCommandIDONOFF)(int32_t handler, int32_t group, int32_t entry, int32_t* onCommand,
                                                     int32_t* offCommand);
/// "GetEntryCommandID_RegEdit": the command a double-click runs when above 0.
typedef int32_t (*CvnPlugGetEntryCommandIDRegEdit)(int32_t handler, int32_t group, int32_t entry);
/// "GetEntryCommandID_OpenFolder", "GetEntryCommandID_Remove", "GetEntryCommandID_Properties",
/// "GetEntryCommandID_Edit" and "sProcIsCommandID_s": bound, never called.
typedef void (*CvnPlugUnusedEntry)(int32_t handler);
/// "SetBackupDir": the absolute backup folder of the plug-ins, which exists; not called when the
/// program could not create it.
typedef void (*CvnPlugSetBackupDir)(int32_t handler, const CvnPlugChar* folder);

#ifdef __cplusplus
}
#endif

/// Marks a plug-in's exported function (the samples build with hidden visibility).
#if defined(__GNUC__)
#define CVN_PLUG_EXPORT __attribute__((visibility("default")))
#else
#define CVN_PLUG_EXPORT
#endif
