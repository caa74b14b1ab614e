// The settings of the scan-and-fix pages (section "RegFix" and a few keys of "Main"), the results
// of the last scan, the settings migration's part of this unit, check list boxes kept in a
// section and the folder list of the settings dialog.
#include "pagekit/intface_regfix.h"

#include "pagekit/uProcMain.h"

#include "engine/uEntriesGroups.h"
#include "engine/uRegFixClass.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uUnicodeStringList.h"
#include "foundation/uWinNames.h"
#include "pagekit/uServices.h"

#include <QListWidget>

#include <algorithm>
#include <cmath>

namespace cvn {

namespace {

// Most keys live in the "RegFix" section; the few shared with the rest of the program are read
// from and written to "Main" through kMain.
const QString kRegFix = QStringLiteral("RegFix");
const QString kMain = QStringLiteral("Main");
// Day 0 of the stored backup day numbers, so day 1 is 1899-12-31 and 2000-01-01 is day 36526 (2
// days to 1900-01-01, then 36524 to 2000-01-01).
const QDate kDayZero(1899, 12, 30);

// Used both when the state is first made and by RF_ResetSettings, so a reset gives exactly the
// first-run values, including the web search template.
TRegFixSettings MakeDefaults()
{
    TRegFixSettings s;
    s.WebSearchQueryStr = RF_DefaultWebSearchQuery();
    return s;
}

/// Creates a folder when missing and checks that a file can be written in it. A folder that is not there
/// and that Windows could not hold is not made (nor any folder on its way).
bool CreateBackupDir(const QString& Path)
{
    return procmain_CreateBackupDir(Path);
}

} // namespace

QString RF_DefaultWebSearchQuery()
{
    // The %s inside the quotes is where the searched text goes, so a user template read back by
    // RF_LoadShowSettings needs the same placeholder.
    return QStringLiteral("https://www.bing.com/search?q=\"%s\"");
}

// Creates the state on first use with default settings and colors, then hands back the same object
// on every later call, so references taken from it stay valid as long as the services keep it.
TRegFixState& RF_State(TCvnServices& services)
{
    std::unique_ptr<TRegFixState>& state = services.Correction().RegFix;
    if (!state) {
        state = std::make_unique<TRegFixState>();
        state->Settings = MakeDefaults();
        SetDefaultColors(state->Colors);
    }
    return *state;
}

// Goes through RF_State, so it never meets a missing state even when called before any load.
TRegFixSettings& RF_Settings(TCvnServices& services)
{
    return RF_State(services).Settings;
}

// Only the settings are replaced; colors and the language pointer in the state stay as they are,
// and the trace handler is not told of the reset undo folder.
void RF_ResetSettings(TCvnServices& services)
{
    RF_Settings(services) = MakeDefaults();
}

// An invalid date is stored as 0; for example 2000-01-01 gives 36526, and dates before day 0 give
// negative numbers.
std::int32_t DateToDayNumber(const QDate& Date)
{
    return Date.isValid() ? std::int32_t(kDayZero.daysTo(Date)) : 0;
}

QDate DayNumberToDate(std::int32_t Days)
{
    // 0 stands for no date, the inverse of DateToDayNumber's rule for an invalid date.
    return Days == 0 ? QDate() : kDayZero.addDays(Days);
}

// Every read passes the value in memory as its default, so a key missing from storage keeps what
// the defaults or an earlier load put there.
void RF_LoadShowSettings(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    TRegFixSettings& s = RF_Settings(services);
    s.LastTextDir = Storage.ReadString(kRegFix, QStringLiteral("LastTextDir"), s.LastTextDir);
    s.ShowScanRegKeys = Storage.ReadBool(kRegFix, QStringLiteral("ShowScanRegKeys"), s.ShowScanRegKeys);
    s.ShowScanDirs = Storage.ReadBool(kRegFix, QStringLiteral("ShowScanDirs"), s.ShowScanDirs);
    s.ShowRegKeysAdding = Storage.ReadBool(kRegFix, QStringLiteral("ShowRegKeysAdding"), s.ShowRegKeysAdding);
    s.WebSearchQueryStr = Storage.ReadString(kRegFix, QStringLiteral("WebSearchQueryStr"), s.WebSearchQueryStr);
    s.UseSafetyLevels = Storage.ReadBool(kRegFix, QStringLiteral("UseSafetyLevels"), s.UseSafetyLevels);
}

void RF_SaveShowSettings(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    const TRegFixSettings& s = RF_Settings(services);
    Storage.WriteString(kRegFix, QStringLiteral("LastTextDir"), s.LastTextDir);
    Storage.WriteBool(kRegFix, QStringLiteral("ShowScanRegKeys"), s.ShowScanRegKeys);
    Storage.WriteBool(kRegFix, QStringLiteral("ShowScanDirs"), s.ShowScanDirs);
    Storage.WriteBool(kRegFix, QStringLiteral("ShowRegKeysAdding"), s.ShowRegKeysAdding);
    Storage.WriteString(kRegFix, QStringLiteral("WebSearchQueryStr"), s.WebSearchQueryStr);
    Storage.WriteBool(kRegFix, QStringLiteral("UseSafetyLevels"), s.UseSafetyLevels);
}

// One key comes from "RegFix" and two from "Main"; RF_LoadBackupSettings runs this first, so
// loading backup settings also loads these.
void RF_LoadRestorePointSettings(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    TRegFixSettings& s = RF_Settings(services);
    s.UseRestorePointExe = Storage.ReadBool(kRegFix, QStringLiteral("UseRestorePointExe"), s.UseRestorePointExe);
    s.SaveLogOnFailedRestorePoint =
        Storage.ReadBool(kMain, QStringLiteral("SaveLogOnFailedRestorePoint"), s.SaveLogOnFailedRestorePoint);
    s.StartManualSysBackupOnFailedAutomatic = Storage.ReadBool(
        kMain, QStringLiteral("StartManualSysBackupOnFailedAutomatic"), s.StartManualSysBackupOnFailedAutomatic);
}

void RF_LoadBackupSettings(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    RF_LoadRestorePointSettings(services, Storage);
    TRegFixSettings& s = RF_Settings(services);
    // A folder an older build stored as typed ("C:new\") is the whole folder its undo files went to.
    const QString undo = WholeFolderPath(Storage.ReadString(kRegFix, QStringLiteral("UndoPath"), QString()));
    // An empty stored folder leaves the current undo folder and the trace handler as they are.
    if (!undo.isEmpty()) {
        // The folder becomes the undo folder even when it cannot be made now: the fix checks it
        // again before it writes anything, and refuses one Windows could not hold with the reason.
        (void)CreateBackupDir(undo);
        RF_SetUndoPath(services, undo);
    }
    // The key is stored inverted, so the default is inverted too; with CreateFullBackup true and
    // no key, the read returns false and the flag stays true.
    s.CreateFullBackup = !Storage.ReadBool(kRegFix, QStringLiteral("NeverCreateFullBackup"), !s.CreateFullBackup);
    s.CreateFullBackupCustom =
        Storage.ReadBool(kRegFix, QStringLiteral("CreateFullBackupCustom"), s.CreateFullBackupCustom);
    s.CreateFullBackupSystem =
        Storage.ReadBool(kRegFix, QStringLiteral("CreateFullBackupSystem"), s.CreateFullBackupSystem);
    s.AutoCreateSysBackup = Storage.ReadBool(kRegFix, QStringLiteral("AutoCreateSysBackup"), s.AutoCreateSysBackup);
    s.RegBackupCustomCommand =
        Storage.ReadString(kRegFix, QStringLiteral("RegBackupCustomCommand"), s.RegBackupCustomCommand);
    // With full backups off the stored period is not read at all and becomes 0, which
    // RF_SaveBackupSettings then writes back.
    if (!s.CreateFullBackup) {
        s.PeriodFullRegBackup = 0;
        return;
    }
    const int period = Storage.ReadInteger(kRegFix, QStringLiteral("PeriodFullRegBackup"), s.PeriodFullRegBackup);
    // Only 0 to 30 is taken as read; anything else, such as 45 or -1, becomes 1 rather than the
    // value in memory.
    s.PeriodFullRegBackup = (period >= 0 && period <= 30) ? period : 1;
}

void RF_SaveBackupSettings(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    const TRegFixSettings& s = RF_Settings(services);
    // An empty undo folder is not written, so it never replaces a stored one; the load side
    // ignores an empty value as well.
    if (!s.UndoPath.isEmpty())
        Storage.WriteString(kRegFix, QStringLiteral("UndoPath"), s.UndoPath);
    Storage.WriteBool(kRegFix, QStringLiteral("NeverCreateFullBackup"), !s.CreateFullBackup);
    Storage.WriteBool(kRegFix, QStringLiteral("CreateFullBackupCustom"), s.CreateFullBackupCustom);
    Storage.WriteBool(kRegFix, QStringLiteral("CreateFullBackupSystem"), s.CreateFullBackupSystem);
    Storage.WriteBool(kRegFix, QStringLiteral("AutoCreateSysBackup"), s.AutoCreateSysBackup);
    Storage.WriteString(kRegFix, QStringLiteral("RegBackupCustomCommand"), s.RegBackupCustomCommand);
    Storage.WriteInteger(kRegFix, QStringLiteral("PeriodFullRegBackup"), s.PeriodFullRegBackup);
}

// The last scan date is a float kept as is in "Main"; the two backup dates are whole days in
// "RegFix", read through readDay.
void RF_LoadPrevSessionResults(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    TRegFixSettings& s = RF_Settings(services);
    s.DateLastRegistryScan = Storage.ReadFloat(kMain, QStringLiteral("DateLastRegistryScan"), s.DateLastRegistryScan);
    // Whole days; a value written with its time of day still counts as that day.
    auto readDay = [&](const QString& key) {
        const double days = Storage.ReadFloat(kRegFix, key, 0);
        // For example 36526.75 floors to 36526 and gives 2000-01-01; 0.5, a missing key (default
        // 0) or anything from 2958466 up gives no date.
        return (days >= 1 && days < 2958466) ? DayNumberToDate(std::int32_t(std::floor(days))) : QDate();
    };
    s.DateLastFullBackup = readDay(QStringLiteral("DateLastFullBackup"));
    s.DateLastSysBackup = readDay(QStringLiteral("DateLastSysBackup"));
    s.LastScanEntriesFound =
        Storage.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesFound"), s.LastScanEntriesFound);
    s.LastScanEntriesCorrected =
        Storage.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesCorrected"), s.LastScanEntriesCorrected);
}

void RF_SavePrevSessionResults(TCvnServices& services, TNTSettingsStorageW& Storage)
{
    const TRegFixSettings& s = RF_Settings(services);
    Storage.WriteFloat(kMain, QStringLiteral("DateLastRegistryScan"), s.DateLastRegistryScan);
    // Dates go out as integers while the load reads floats, so both forms read back; no date is
    // written as 0, which readDay turns back into no date.
    Storage.WriteInteger(kRegFix, QStringLiteral("DateLastFullBackup"), DateToDayNumber(s.DateLastFullBackup));
    Storage.WriteInteger(kRegFix, QStringLiteral("DateLastSysBackup"), DateToDayNumber(s.DateLastSysBackup));
    Storage.WriteInteger(kRegFix, QStringLiteral("LastScanEntriesFound"), s.LastScanEntriesFound);
    Storage.WriteInteger(kRegFix, QStringLiteral("LastScanEntriesCorrected"), s.LastScanEntriesCorrected);
}

// The folder is set in the settings first and then handed to the trace handler when one exists;
// what AddFolder returns is not used.
void RF_SetUndoPath(TCvnServices& services, const QString& Folder)
{
    RF_Settings(services).UndoPath = Folder;
    if (TPelloryHandler* trace = TraceHandler())
        (void)trace->AddFolder(Folder);
}

// Names the sections this unit has in the settings migration; "Colors" is added only for an old
// major of 8 or more, and CurrentMajor plays no part.
void RF_GetOldSettingsSections(int OldMajor, int CurrentMajor, TWStrList& List)
{
    (void)CurrentMajor;
    List.Add(kRegFix);
    if (OldMajor >= 8)
        List.Add(QStringLiteral("Colors"));
    List.Add(QStringLiteral("KnownPathBreakList"));
    List.Add(QStringLiteral("KnownExtensions"));
}

void RF_FilterOldSettingsKeys(int OldMajor, int CurrentMajor, const QString& Section, TWStrList& Keys)
{
    // Keys stays as given for an unknown old major (0), for the same major, and for any section
    // other than "RegFix" in any letter case.
    if (OldMajor == 0 || OldMajor == CurrentMajor || Section.compare(kRegFix, Qt::CaseInsensitive) != 0)
        return;
    static const char* const kKeys[] = {"WarningTotalFoundEntries",
                                        "iWarningTotalFoundEntries",
                                        "ShowReadOnlyEntries",
                                        "LoadScanUserHives",
                                        "ScanFor",
                                        "GroupView",
                                        "UndoPath",
                                        "NeedBackup",
                                        "LastTextDir",
                                        "NeverCreateFullBackup",
                                        "AutoCreateSysBackup",
                                        "CreateFullBackupCustom",
                                        "RegBackupCustomCommand",
                                        "ShowScanRegKeys",
                                        "ShowScanDirs",
                                        "ShowRegKeysAdding",
                                        "PeriodFullRegBackup",
                                        "WebSearchQueryStr",
                                        "DateLastFullBackup",
                                        "LastScanEntriesFound",
                                        "LastScanEntriesCorrected",
                                        "ShowWarningOnEndScan"};
    // Cleared first, so in the "RegFix" case the list is exactly the names of kKeys, whatever it
    // held before.
    Keys.Clear();
    for (const char* key : kKeys)
        Keys.Add(QString::fromLatin1(key));
}

bool RF_SaveCheckListBoxToRegIniSection(TNTSettingsStorageW& Storage, const QString& Section, QListWidget* Box)
{
    if (Box) {
        // Erasing first keeps items that are no longer in the box from staying behind as stale
        // keys.
        Storage.EraseSection(Section);
        for (int i = 0; i < Box->count(); ++i) {
            const QListWidgetItem* item = Box->item(i);
            Storage.WriteBool(Section, item->text(), item->checkState() == Qt::Checked);
        }
    }
    // Reports whether the section exists afterwards; with no box the storage is not touched and
    // this is just the existence check.
    return Storage.SectionExists(Section);
}

// Returns whether the section exists; with no box or no section the box is left untouched.
bool RF_LoadCheckListBoxFromRegIniSection(TNTSettingsStorageW& Storage, const QString& Section, QListWidget* Box)
{
    const bool exists = Storage.SectionExists(Section);
    if (!Box || !exists)
        return exists;
    TWStrList keys;
    Storage.ReadSection(Section, &keys);
    // The box is rebuilt from the section's keys in their stored order; a value that cannot be
    // read counts as checked.
    Box->clear();
    for (int i = 0; i < keys.GetCount(); ++i) {
        auto* item = new QListWidgetItem(keys.Strings(i), Box);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Storage.ReadBool(Section, keys.Strings(i), true) ? Qt::Checked : Qt::Unchecked);
    }
    return true;
}

// A result of 0 or more is where Folder now stands in the list; a negative result -(k+1) points at
// entry k, which already is or covers Folder. For example, with ["C:\A\B", "C:\A\C"], adding
// "C:\A" turns entry 0 into "C:\A", deletes entry 1 and returns 0.
std::int32_t AddPathToDirList(TWStrList& List, const QString& Folder)
{
    const int listed = List.IndexOfText(Folder);
    if (listed >= 0)
        return -(listed + 1);
    int result = -1;
    int i = 0;
    while (i < List.GetCount()) {
        const QString item = List.Strings(i);
        // Covering is a plain substring test, not a path-prefix test, so an entry "C:\A" also
        // covers "C:\AB".
        if (!item.isEmpty() && Folder.contains(item))
            return -(i + 1); // a listed folder covers the new one
        if (!Folder.isEmpty() && item.contains(Folder)) {
            // The first entry inside Folder is replaced in place; later ones are deleted without
            // moving i, because the next entry shifts down into slot i.
            if (result < 0) {
                List.SetStrings(i, Folder);
                result = i;
                ++i;
            } else {
                List.Delete(i);
            }
            continue;
        }
        ++i;
    }
    if (result >= 0)
        return result;
    return List.Add(Folder);
}

// ----- The engine's lists ---------------------------------------------------------------------

bool RF_LoadRegFixScanSettings(TRegFixClass& Engine, TNTSettingsStorageW& Storage,
                               TNTSettingsStorageW& ExclusionsStorage)
{
    // Scan settings come first from the main storage's "RegFix" section and then from the
    // exclusions storage; only the second load decides the result.
    Engine.LoadScanSettings(kRegFix, &Storage);
    ExclusionsStorage.EnsureLoaded();
    const bool loaded = Engine.LoadScanSettings(&ExclusionsStorage);
    // Loading also writes: the engine's definition file version goes into "Main" of the main
    // storage after each load.
    Storage.WriteString(kMain, QStringLiteral("DefFileVer"), Engine.wsDefFileVersion);
    return loaded;
}

void RF_SaveRegFixScanSettings(TRegFixClass& Engine, TNTSettingsStorageW& Storage)
{
    Engine.SaveScanSettings(kRegFix, &Storage);
}

bool RF_AddEntriesListToExcludedW(const std::vector<TEntry*>& Entries, TRegFixClass& Engine, const QString& Comment,
                                  TNTSettingsStorageW& ExclusionsStorage, int& NotAdded)
{
    // Null entries are skipped and not counted; each entry the engine refuses adds one to
    // NotAdded.
    NotAdded = 0;
    bool result = false;
    std::array<bool, EntryTypeCount> touched{};
    for (TEntry* entry : Entries) {
        if (!entry)
            continue;
        QString text;
        if (Engine.AddEntryToExcludedRegEntries(entry, Comment, text)) {
            result = true;
            // An excluded entry is unchecked, and its text is stored with Comment under the user
            // exclusion section for its type.
            SetEntryChecked(entry, false);
            (void)SaveStringToRegIniSection(&ExclusionsStorage, Engine.Exclusions().UserExclSections(entry->EntryType),
                                            text, Comment);
            touched[std::size_t(entry->EntryType)] = true;
        } else {
            ++NotAdded;
        }
    }
    // A user's exclusion reaches every category, not only the one it is kept under.
    if (std::find(touched.begin(), touched.end(), true) != touched.end())
        for (int c = 0; c < EntryTypeCount; ++c)
            Engine.FillRegKeysToExcludeListsType(TEntryType(c));
    return result;
}

bool RF_AddEntryToRiskEntriesListW(TRegFixClass& Engine, TEntry* Entry, TRiskLevel NewLevel, const QString& Comment,
                                   TNTSettingsStorageW& ExclusionsStorage)
{
    // Returns false for a null entry; with a valid one the entry's level and risk group change
    // even when the result is false.
    if (!Entry)
        return false;
    QString text;
    // The old text is removed while the entry still has its old level, and the new one is added
    // only after RiskLevel is set.
    const bool removed = Engine.RemoveEntryFromRiskRegEntries(Entry, Comment, text);
    TEntriesGroupSet* risk = Engine.GroupsAll().GetGroupSet(gkRisk);
    // The group set may be missing; then only the engine's lists and the entry's level change.
    if (risk)
        risk->RemoveEntryFromAllGroups(Entry);
    Entry->RiskLevel = NewLevel;
    const bool added = Engine.AddEntryToRiskRegEntries(Entry, Comment, text);
    // The entry always joins the group of the level it now has, so it never drops out of the
    // risk view when the list refused the text.
    if (risk)
        (void)risk->AddEntry(Entry);
    // When neither the removal nor the addition changed the list, nothing is refilled or saved.
    if (!removed && !added)
        return false;
    Engine.FillRegKeysToRiskListsType(Entry->EntryType);
    Engine.SaveRiskRegEntriesToSettings(&ExclusionsStorage);
    return true;
}

} // namespace cvn
