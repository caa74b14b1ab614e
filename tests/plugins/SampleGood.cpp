// A well-behaved sample plug-in ("sample64.dll"): three handlers in two categories, groups with
// switchable, read-only and invalid entries, commands, one of which asks for a refresh, and an entry
// that shows what the program handed over (language file, program name, backup folder).
//
// Built with CVN_SAMPLE_NO_SETURL it lacks the required "SetURL" ("partial64.dll"), so that none of
// its handlers binds. "SampleStat" and "SampleReset" are for the tests only.

#include "platform/uPlugApi.h"

#include <cstring>
#include <string>

namespace {

// One row of a handler's list. Lines holds up to three description lines and ends early at the
// first null. The exported queries report On, ReadOnly and Valid as they stand.
struct TEntry
{
    const char16_t* Lines[3];
    bool On;
    bool ReadOnly;
    bool Valid;
    bool Switch; // has ON/OFF commands
};

// Count must equal the length of the Entries array. A null Entries needs Count 0, so that Entry
// never indexes it.
struct TGroup
{
    const char16_t* Title;
    TEntry* Entries;
    int Count;
    // When set, a successful switch of one of the group's entries asks the program for a refresh.
    // Of all the groups, only "Services" sets it.
    bool RefreshOnSwitch;
};

// Handler 1, category 7.
TEntry gRun[] = {
    {{u"Zeta updater", u"C:\\Program Files\\Zeta\\update.exe /quiet", u"HKCU\\Software\\Microsoft\\Windows\\Run"},
     true,
     false,
     true,
     true},
    {{u"alpha helper", u"C:\\Program Files\\Alpha\\helper.exe", nullptr}, false, false, true, true},
    {{u"Mail notifier", u"C:\\Program Files\\Mail\\notify.exe", nullptr}, true, true, true, true},
};
// The second entry has Valid false, so IsEntryValid reports it as invalid. Its group is the one
// that refreshes on a switch.
TEntry gServices[] = {
    {{u"Print spooler", u"Starts with the machine", nullptr}, true, false, true, true},
    {{u"Missing tool", u"C:\\gone\\tool.exe", nullptr}, false, false, false, true},
};
// The middle group is empty: GetEntriesCount reports 0 for it, and Entry rejects any index into
// it.
TGroup gGroups1[] = {
    {u"Run at logon", gRun, 3, false},
    {u"Empty group", nullptr, 0, false},
    {u"Services", gServices, 2, true},
};

// Handler 2, category 3.
TEntry gToolbars[] = {
    {{u"Search bar", u"Adds a search box", nullptr}, false, false, true, true},
};
// Switch is false here, so GetEntryCommandID_ONOFF returns 0 and neither switch caption is
// enabled. GetEntryDescLine adds three computed lines after the stored one.
TEntry gSettings[] = {
    {{u"Settings received", nullptr, nullptr}, false, false, true, false},
};
TGroup gGroups2[] = {
    {u"Toolbars", gToolbars, 1, false},
    {u"Plug-in settings", gSettings, 1, false},
};

// Handler 3, category 7 again.
TEntry gScheduled[] = {
    {{u"Nightly cleanup", u"Runs at 02:00", nullptr}, true, false, true, true},
};
// GetCategoryID gives handler 3 category 7, the same as handler 1, so two handlers present one
// category.
TGroup gGroups3[] = {
    {u"Scheduled", gScheduled, 1, false},
};

// Counts the calls of each entry point, the commands and the reloads. SampleStat reads the
// counters and SampleReset zeroes them.
struct TStats
{
    int Initialize, Finalize, StartScan, SetLangStrings, SetBackupDir, Commands, Reloads, TextCalls;
};
TStats gStats{};

std::u16string gLangFile;
std::u16string gProgName;
std::u16string gBackupDir;
std::u16string gScratch; // the text of the last transfer of a computed line

// A static 2×2 picture. Its address serves as the icon handle of GetEntryIcon, so the handle stays
// valid as long as the library is loaded.
const CvnPlugIcon* Icon()
{
    static const uint32_t pixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    static const CvnPlugIcon icon{2, 2, pixels};
    return &icon;
}

// Handlers are numbered 1 to 3. Any other number yields null and a count of 0, which every lookup
// below turns into "not found".
TGroup* Groups(int32_t handler, int* count)
{
    switch (handler) {
    case 1:
        *count = 3;
        return gGroups1;
    case 2:
        *count = 2;
        return gGroups2;
    case 3:
        *count = 1;
        return gGroups3;
    default:
        *count = 0;
        return nullptr;
    }
}

TGroup* Group(int32_t handler, int32_t group)
{
    int count = 0;
    TGroup* groups = Groups(handler, &count);
    // Checks both bounds. For example, group 3 of handler 1 is past the count of 3 and gives null.
    return groups && group >= 0 && group < count ? &groups[group] : nullptr;
}

TEntry* Entry(int32_t handler, int32_t group, int32_t entry)
{
    TGroup* g = Group(handler, group);
    // The entry index is checked against the group's Count, so an index into the empty group never
    // touches its null array.
    return g && entry >= 0 && entry < g->Count ? &g->Entries[entry] : nullptr;
}

int LineCount(const TEntry& e)
{
    int n = 0;
    // Stops at the first null line. For example, {"Print spooler", "Starts with the machine",
    // null} counts 2.
    while (n < 3 && e.Lines[n])
        ++n;
    return n;
}

std::size_t Length(const char16_t* text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

std::u16string FromProgram(const CvnPlugChar* text)
{
    // Reads the program's text as UTF-16 code units up to the first NUL and keeps its own copy.
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

/// The plug-in side of the two-call transfer.
void Put(const char16_t* text, CvnPlugChar** buffer, uint16_t* length)
{
    // Put runs once for each of the two calls, so one full transfer adds 2.
    ++gStats.TextCalls;
    // A null text goes out as the empty text.
    const std::size_t n = text ? Length(text) : 0;
    // First call, with no buffer yet: only the length is reported, for example 12 for "Run at
    // logon".
    if (!*buffer) {
        *length = uint16_t(n);
        return;
    }
    // Second call: copies at most the length the program states and writes a NUL after it, so the
    // buffer must hold *length + 1 units. The length sent back is the count actually copied.
    const std::size_t copied = n < *length ? n : *length;
    std::memcpy(*buffer, text, copied * sizeof(CvnPlugChar));
    (*buffer)[copied] = 0;
    *length = uint16_t(copied);
}

} // namespace

extern "C" {

CVN_PLUG_EXPORT int32_t GetHandlersCount(void)
{
    // Matches the handler numbers 1 to 3 that Groups accepts.
    return 3;
}

CVN_PLUG_EXPORT CvnPlugBool Initialize(int32_t, uintptr_t)
{
    ++gStats.Initialize;
    return 1;
}

CVN_PLUG_EXPORT void Finalize(int32_t)
{
    ++gStats.Finalize;
}

CVN_PLUG_EXPORT CvnPlugBool SetLangStrings(int32_t, const CvnPlugChar* langFile, const CvnPlugChar* progName)
{
    ++gStats.SetLangStrings;
    gLangFile = FromProgram(langFile);
    gProgName = FromProgram(progName);
    return 1;
}

CVN_PLUG_EXPORT uint16_t GetCategoryID(int32_t handler)
{
    // Handler 2 reports category 3. Handlers 1 and 3, and any other number, report 7.
    return handler == 2 ? 3 : 7;
}

CVN_PLUG_EXPORT void GetCategoryTitle(int32_t handler, CvnPlugChar** buffer, uint16_t* length)
{
    // Any handler other than 1 or 2 gets the third title.
    Put(handler == 1 ? u"Startup programs" : handler == 2 ? u"Browser helpers" : u"More startup", buffer, length);
}

CVN_PLUG_EXPORT void GetGroupTitle(int32_t handler, int32_t group, CvnPlugChar** buffer, uint16_t* length)
{
    TGroup* g = Group(handler, group);
    // An unknown group sends the empty text rather than failing.
    Put(g ? g->Title : u"", buffer, length);
}

CVN_PLUG_EXPORT int32_t GetGroupsCount(int32_t handler)
{
    int count = 0;
    Groups(handler, &count);
    return count;
}

CVN_PLUG_EXPORT int32_t GetEntriesCount(int32_t handler, int32_t group)
{
    TGroup* g = Group(handler, group);
    // Returns -1 for an unknown handler or group, which the program can tell apart from the empty
    // group's 0.
    return g ? g->Count : -1;
}

CVN_PLUG_EXPORT void ClearEntries(int32_t) {}

CVN_PLUG_EXPORT int32_t GetEntryDescLinesCount(int32_t handler, int32_t group, int32_t entry)
{
    TEntry* e = Entry(handler, group, entry);
    // The two special entries report more lines than they store. GetEntryDescLine builds the extra
    // lines.
    if (e == &gSettings[0])
        return 4;
    if (e == &gRun[0])
        return 4; // the fourth line counts the reloads
    return e ? LineCount(*e) : 0;
}

CVN_PLUG_EXPORT void GetEntryDescLine(int32_t handler, int32_t group, int32_t entry, int32_t line, CvnPlugChar** buffer,
                                      uint16_t* length)
{
    TEntry* e = Entry(handler, group, entry);
    if (e == &gSettings[0] && line >= 1 && line <= 3) {
        // Computed at the first call of the transfer; the second call sends the same text.
        if (!*buffer)
            gScratch = (line == 1   ? u"Language file: " + gLangFile
                        : line == 2 ? u"Program: " + gProgName
                                    : u"Backup folder: " + gBackupDir);
        Put(gScratch.c_str(), buffer, length);
        return;
    }
    if (e == &gRun[0] && line == 3) {
        if (!*buffer) {
            const std::string n = std::to_string(gStats.Reloads);
            gScratch = u"Reloaded ";
            for (char c : n)
                gScratch += char16_t(c);
            gScratch += u" times";
        }
        Put(gScratch.c_str(), buffer, length);
        return;
    }
    // Lines out of range and unknown entries send the empty text.
    Put(e && line >= 0 && line < LineCount(*e) ? e->Lines[line] : u"", buffer, length);
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryReadOnly(int32_t handler, int32_t group, int32_t entry)
{
    TEntry* e = Entry(handler, group, entry);
    return e && e->ReadOnly;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryON(int32_t handler, int32_t group, int32_t entry)
{
    TEntry* e = Entry(handler, group, entry);
    return e && e->On;
}

// Commands of an entry: 1 switch on, 2 switch off, 3 reload the list (asks for a refresh),
// 4 show in the editor (the double-click), 5 hidden. Of a group: 1 collapse. Of the category:
// 1 reload the list.
CVN_PLUG_EXPORT int32_t GetEntryCommandsCount(int32_t handler, int32_t group, int32_t entry)
{
    // When both indices are -1 the request is for the category node. When only entry is -1 it is
    // for a group node, and an unknown group gets no command.
    if (group == -1 && entry == -1)
        return 1;
    if (entry == -1)
        return Group(handler, group) ? 1 : 0;
    return Entry(handler, group, entry) ? 5 : 0;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryCommandIDVisible(int32_t, int32_t, int32_t entry, int32_t command)
{
    // Nodes with entry -1 show only command 1. Entries show commands 1 to 4, so command 5 is
    // counted but hidden. Handler and group are not checked.
    return entry == -1 ? command == 1 : command >= 1 && command <= 4;
}

CVN_PLUG_EXPORT void GetEntryCommandID_Caption(int32_t handler, int32_t group, int32_t entry, int32_t command,
                                               CvnPlugChar** buffer, uint16_t* length, CvnPlugBool* enabled)
{
    if (group == -1 && entry == -1) {
        *enabled = 1;
        Put(u"Reload all", buffer, length);
        return;
    }
    if (entry == -1) {
        *enabled = 1;
        Put(u"Collapse group", buffer, length);
        return;
    }
    TEntry* e = Entry(handler, group, entry);
    static const char16_t* const captions[] = {
        u"", u"Switch on", u"Switch off", u"Reload list", u"Show in editor", u"Internal"};
    *enabled = e && (command == 1 ? !e->On && e->Switch : command == 2 ? e->On && e->Switch : true);
    Put(command >= 1 && command <= 5 ? captions[command] : u"", buffer, length);
}

CVN_PLUG_EXPORT CvnPlugBool GetEntryCommandID_ONOFF(int32_t handler, int32_t group, int32_t entry, int32_t* on,
                                                    int32_t* off)
{
    TEntry* e = Entry(handler, group, entry);
    // Entries without Switch, such as the settings entry, get 0, and on and off are left
    // untouched.
    if (!e || !e->Switch)
        return 0;
    *on = 1;
    *off = 2;
    return 1;
}

CVN_PLUG_EXPORT int32_t GetEntryCommandID_RegEdit(int32_t handler, int32_t group, int32_t entry)
{
    // Command 4 is the editor command of every existing entry. Unknown entries get -1.
    return Entry(handler, group, entry) ? 4 : -1;
}

CVN_PLUG_EXPORT void GetEntryCommandID_OpenFolder(int32_t) {}
CVN_PLUG_EXPORT void GetEntryCommandID_Remove(int32_t) {}
CVN_PLUG_EXPORT void GetEntryCommandID_Properties(int32_t) {}
CVN_PLUG_EXPORT void GetEntryCommandID_Edit(int32_t) {}

CVN_PLUG_EXPORT int32_t GetEntryCommandImageIdx(int32_t, int32_t, int32_t, int32_t command)
{
    // Gives command minus 1 for commands up to 4 (1 → 0, 4 → 3). Command 5 gets -1.
    return command <= 4 ? command - 1 : -1;
}

CVN_PLUG_EXPORT CvnPlugBool DoEntryCommandID(int32_t handler, int32_t group, int32_t entry, int32_t command,
                                             CvnPlugBool* refresh)
{
    // Every call is counted, including refused ones. Refresh is reset first, so each return leaves
    // it defined.
    ++gStats.Commands;
    *refresh = 0;
    // A group command succeeds with no effect. Only the category command counts a reload and asks
    // for a refresh.
    if (entry == -1) {
        if (group == -1) {
            ++gStats.Reloads;
            *refresh = 1;
        }
        return 1;
    }
    TEntry* e = Entry(handler, group, entry);
    // Whenever e is found, its group exists too, so g below is not null.
    TGroup* g = Group(handler, group);
    if (!e)
        return 0;
    switch (command) {
    case 1:
    case 2:
        // Entries that are read-only, such as "Mail notifier", keep their state, and the call
        // returns 0.
        if (!e->Switch || e->ReadOnly)
            return 0;
        e->On = command == 1;
        *refresh = g->RefreshOnSwitch;
        return 1;
    case 3:
        ++gStats.Reloads;
        *refresh = 1;
        return 1;
    // Command 4 succeeds with no effect. Command 5 and unknown commands return 0.
    case 4:
        return 1;
    default:
        return 0;
    }
}

CVN_PLUG_EXPORT void SetScanFinishedCallBackProc(int32_t) {}

CVN_PLUG_EXPORT CvnPlugBool StartScan(int32_t)
{
    ++gStats.StartScan;
    return 1;
}

CVN_PLUG_EXPORT void StopScan(int32_t) {}

CVN_PLUG_EXPORT CvnPlugIconHandle GetEntryIcon(int32_t handler, int32_t group, int32_t entry)
{
    // Group and category nodes (entry -1) always get the icon, without any check of handler or
    // group.
    return entry == -1 || Entry(handler, group, entry) ? reinterpret_cast<CvnPlugIconHandle>(Icon()) : 0;
}

CVN_PLUG_EXPORT CvnPlugBool IsEntryValid(int32_t handler, int32_t group, int32_t entry)
{
    TEntry* e = Entry(handler, group, entry);
    return e && e->Valid;
}

#ifndef CVN_SAMPLE_NO_SETURL
// Exported only in the default build. Without it, the program binds none of this library's
// handlers.
CVN_PLUG_EXPORT void SetURL(int32_t) {}
#endif

CVN_PLUG_EXPORT void SetBackupDir(int32_t, const CvnPlugChar* folder)
{
    ++gStats.SetBackupDir;
    gBackupDir = FromProgram(folder);
}

CVN_PLUG_EXPORT int32_t GetCategoryIconPlugIndex(int32_t handler)
{
    // Only handler 2 gives an icon index, 1. The others give -1.
    return handler == 2 ? 1 : -1;
}

CVN_PLUG_EXPORT void sProcIsCommandID_s(int32_t) {}

// ---- for the tests ------------------------------------------------------------------------------

CVN_PLUG_EXPORT int32_t SampleStat(const char* name)
{
    const struct
    {
        const char* Name;
        int Value;
    } stats[] = {{"Initialize", gStats.Initialize},     {"Finalize", gStats.Finalize},
                 {"StartScan", gStats.StartScan},       {"SetLangStrings", gStats.SetLangStrings},
                 {"SetBackupDir", gStats.SetBackupDir}, {"Commands", gStats.Commands},
                 {"Reloads", gStats.Reloads},           {"TextCalls", gStats.TextCalls}};
    // The values were copied into the table at the call. An unknown name gives -1.
    for (const auto& s : stats)
        if (std::strcmp(s.Name, name) == 0)
            return s.Value;
    return -1;
}

CVN_PLUG_EXPORT void SampleReset(void)
{
    // Restores the counters and each ON flag to its initial value, so tests can follow one another
    // in one process. gScratch is kept, and the next length query overwrites it.
    gStats = {};
    gRun[0].On = true;
    gRun[1].On = false;
    gServices[0].On = true;
    gServices[1].On = false;
    gToolbars[0].On = false;
    gScheduled[0].On = true;
    gLangFile.clear();
    gProgName.clear();
    gBackupDir.clear();
}

} // extern "C"
