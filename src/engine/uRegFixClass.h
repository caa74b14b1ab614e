#pragma once
// The scan-and-fix engine object: what a scan-and-fix or search page runs. It owns the sixteen
// entry lists, the six groupings of the result view, the view filter, the exclusion and risk
// lists, the four thread pools (registry scan, key count, folder search, folder count), the scan
// settings and the texts the page supplies. It never shows a window: it reaches its page only
// through hooks, which run in the main thread.
//
// A page drives a scan in this order: `LoadExcludedRegEntriesFromSettings`; with other users'
// hives `ReadListHivesToLoad`, `BackupLoadedHives`, `LoadHives`; `FillAnalyseKeys`;
// `StartCountReg`; `procStartCountDirs`; `DoScanReg`. When the registry pass has ended
// (`OnRegScanFinished`) and a category of the folder pass holds checked entries, `DoScanDirs`
// follows (`OnDirScanFinished`). The fix (`FixCheckedEntries`) writes the undo file first, then
// corrects, flushes and re-checks, and removes the confirmed entries.
//
// While a registry or folder pass runs, the scan mutexes "Registry_fix_is_running" and
// "Global\Registry_fix_is_running" are held; a pass is refused while either exists, in this
// process or another.
//
// Main thread only. Workers reach the engine through synchronized calls.

#include "engine/uEntries.h"
#include "engine/uRegistryScan.h"
#include "platform/uNamedMutex.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QTimer;

namespace cvn {

class TEntriesGroup;
class TEntriesGroupSet;
class TFileSearchW;
class TGroupsAll;
class TMultiThreader;
class TMultiThreaderElement;
class TNTSettingsStorageW;
class THiveListDll;
class TRegFixExclusionLists;
class TRegFixClass;
class TThreadScanDirList;
class TWStrList;

// ---------------------------------------------------------------------------------------------
// Categories

/// A set of categories in 16 bits; bit n is `TEntryType` n.
class TEntryTypeSet
{
public:
    constexpr TEntryTypeSet() noexcept = default;
    constexpr TEntryTypeSet(std::initializer_list<TEntryType> items) noexcept
    {
        for (TEntryType t : items)
            Include(t);
    }
    static constexpr TEntryTypeSet FromBits(std::uint16_t bits) noexcept
    {
        TEntryTypeSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr std::uint16_t Bits() const noexcept { return m_bits; }
    constexpr bool Has(TEntryType t) const noexcept { return (m_bits & Bit(t)) != 0; }
    constexpr bool Empty() const noexcept { return m_bits == 0; }
    constexpr void Include(TEntryType t) noexcept { m_bits = std::uint16_t(m_bits | Bit(t)); }
    constexpr void Exclude(TEntryType t) noexcept { m_bits = std::uint16_t(m_bits & ~Bit(t)); }
    constexpr void Clear() noexcept { m_bits = 0; }
    constexpr bool operator==(const TEntryTypeSet&) const noexcept = default;

private:
    static constexpr std::uint16_t Bit(TEntryType t) noexcept { return std::uint16_t(1u << std::uint8_t(t)); }
    std::uint16_t m_bits = 0;
};

/// The fourteen categories the category pick lists offer (all but `etEmptyKey` and `etSrchMatch`).
[[nodiscard]] bool IsCategoryListed(TEntryType Category) noexcept;
/// The set of the fourteen listed categories.
[[nodiscard]] TEntryTypeSet ListedCategories() noexcept;
/// Whether a category's corrections are ones an undo file takes back in full, with nothing done
/// in the meantime that the undo cannot reach: not the known DLLs (a wrong change can keep Windows
/// from starting, so the undo file could never be imported), not the shared-DLL counters (an
/// uninstaller may delete a DLL still in use on the strength of a wrong one), not firewall rules
/// (a security setting), and not search matches (whatever the user searched for, whole key trees
/// included). Only entries of such categories may start checked.
[[nodiscard]] bool IsCategoryCorrectionSafeToUndo(TEntryType Category) noexcept;
/// Whether a new entry starts checked: low risk, a category whose correction is safe to undo
/// (and that may start checked at all), a key that can be written, and a selected correction that
/// changes something (an entry without a selection does not start checked).
[[nodiscard]] bool IsScanEntryAutoChecked(const TEntry* Entry) noexcept;

/// Keys done and keys expected of one category.
struct TScanProgressRec
{
    std::int32_t iKeysDone = 0;
    std::int32_t iKeysTotal = 5000;
};

/// The twelve words of the text export, by their index in `TRegFixClass::UIWords`.
enum class TUIWord : std::uint8_t
{
    uwCorrection = 0,        ///< "Correction:"
    uwKeyLine = 1,           ///< "Key: %s"
    uwCategoryTotal = 2,     ///< "Total found entries: %d"
    uwRiskLabel = 3,         ///< "Risk Level is"
    uwRiskLow = 4,           ///< "Safe"
    uwRiskMedium = 5,        ///< "Caution"
    uwRiskHigh = 6,          ///< "Extreme Caution"
    uwStatusLabel = 7,       ///< "Status: "
    uwStatusFound = 8,       ///< "found"
    uwStatusNeedCheck = 9,   ///< "need check"
    uwStatusCheckOK = 10,    ///< "check OK"
    uwStatusCheckFailed = 11 ///< "check failed"
};
inline constexpr int UIWordCount = 12;

/// What one fix did (`TRegFixClass::FixCheckedEntries`).
struct TFixRunResult
{
    int Checked = 0;   ///< checked entries when the fix began
    int Corrected = 0; ///< entries whose change was confirmed (and which were removed)
    int Failed = 0;    ///< checked entries with a change to make that is not confirmed
    /// Checked entries whose target was in the corrected state already: not changed, no undo
    /// lines, not counted corrected (and removed).
    int AlreadyDone = 0;
    /// Checked entries that left with the lead of their target, which made another change than
    /// their own choice (a value renamed while its data match chose something else): not counted
    /// corrected (and removed).
    int OtherChange = 0;
    int Cycles = 0; ///< correct-and-check cycles run
    bool UndoWritten = false;
    /// Entries left alone: their value changed since the scan, or they were unchecked or given
    /// another correction after the work set was fixed.
    int Skipped = 0;
    /// Entries whose change the last check pass did not confirm (or that a failed save undid).
    int CheckFailed = 0;
    bool Ran = false;         ///< the undo file was safe (or not needed) and the corrections started
    bool Aborted = false;     ///< nothing was changed: the machine or the undo file was not safe
    bool FlushFailed = false; ///< a save failed: this cycle's changes were taken back from memory
    QString Error;            ///< why the fix stopped or its save failed; empty otherwise
    /// Why each entry counted in `Failed` was not corrected, for those not told as left alone
    /// (`TFixCallbacks::EntrySkipped`): its undo lines or its change could not be made, or its
    /// change was not found done.
    QHash<const TEntry*, QString> FailReasons;
};

/// The caller's side of a fix; every member may be unset. They run on the calling thread, in the
/// order of the fix; `Step` may raise, which leaves the rest of the entry's category alone in that
/// pass.
struct TFixCallbacks
{
    /// Once the work set is fixed, with the planned number of steps.
    std::function<void(int Steps)> Started;
    /// After every entry of every pass.
    std::function<void()> Step;
    /// A confirmed entry (or one found done already) is about to be deleted.
    std::function<void(TEntry* Entry)> EntryRemoved;
    /// An entry left alone, with the reason.
    std::function<void(const TEntry* Entry, const QString& Why)> EntrySkipped;
    /// After the fix: an entry that was to be corrected and was not, with the reason (the entries
    /// told through `EntrySkipped` are not told again).
    std::function<void(const TEntry* Entry, const QString& Why)> EntryFailed;
    /// A key a correction took along (left empty, or an uninstall entry left with nothing that
    /// tells how to remove its program), once it is deleted. It is added to no count.
    std::function<void(HKEY Root, const QString& Path)> KeyTakenAlong;
    /// A failure the user must hear of (the machine, the undo file, the registry files).
    std::function<void(const QString& Text)> Error;
    /// The undo file was written and read back, and no change is made yet; false (with the reason)
    /// stops the fix with nothing changed.
    std::function<bool(const QString& UndoFile, QString& Why)> UndoWritten;
};

/// True while a fix runs in this process: the pages must not check, uncheck, re-target, exclude or
/// delete entries meanwhile.
[[nodiscard]] bool IsFixRunning() noexcept;
/// The one guard against a second fix in this process (a page event while one runs): false, with
/// "A fix is running already." in Why, while a fix runs; then nothing may start.
[[nodiscard]] bool MayStartFix(QString* Why = nullptr);

/// Records the type and data of every found entry's value as they are now (a page calls it when a
/// scan has ended): a fix skips every value whose type or data differ from these, on top of
/// comparing text data with what the scan read. An entry that its scan thread read as it reported
/// it (`TEntry::Scanned`) keeps that record instead. `ForgetScannedValues` drops this record.
void RememberScannedValues(const TRegFixClass& Engine);
void ForgetScannedValues();

/// Writes undo lines to FileName (a path of the machine) through `WriteBackupList` and reads the
/// file back: true only when the file is there, parses as registry-editor text and starts (after
/// its header) with exactly the given lines. Error says why it failed.
[[nodiscard]] bool WriteUndoFileReadBack(const TWStrList& Lines, const QString& FileName, bool Overwrite,
                                         QString* Error = nullptr);

// ---------------------------------------------------------------------------------------------
// Settings-storage list routines (also used by the pages and the exclusion lists)

/// Reads the value names of the section; true when there is at least one. Then the list is
/// cleared and receives all names, or (CheckedOnly) in section order those whose value reads as
/// true. With no names the list is left as it was. False for a null list or storage.
bool LoadStringsFromRegIniSectionChecked(TNTSettingsStorageW* Storage, const QString& Section, TWStrList* List,
                                         bool CheckedOnly);
/// Names := the value names of the section, Values (when given) := their values in the same
/// order; true when there is at least one name. False for a null Names or storage.
bool LoadStringsFromRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, TWStrList* Names,
                                  TWStrList* Values);
/// Erases the section and writes Names[i] = Values[i] (empty when Values has no item i). False,
/// with nothing erased, for a null Names or storage.
bool SaveStringsToRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, const TWStrList* Names,
                                const TWStrList* Values);
/// Writes one value; false for an empty name or a null storage.
bool SaveStringToRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, const QString& Name,
                               const QString& Value);
/// Appends the sections this unit keeps in the exclusions storage: "KnownRunFiles",
/// "Searching_paths", "Excluded_paths" and "Excluded_drvs". Nothing for null.
void AddScanListSectionNames(TWStrList* List);

// ---------------------------------------------------------------------------------------------
// Text export of the found entries

/// What the text export words beside the engine's own words: the default value's name as the value
/// line shows it, the label of a fix's failure reason, and the reason of each entry (empty for none).
struct TEntryExportWords
{
    QString DefaultName = QStringLiteral("(Default)");
    QString ReasonLabel = QStringLiteral("Reason: ");
    std::function<QString(const TEntry*)> ReasonOf;
};

/// Why a fix left an entry as it was, told as a sentence a user reads: which key or value was not
/// changed, and why, with the key's full path; no routine's name.
[[nodiscard]] QString FixFailureSentence(const TEntry* Entry, const QString& Why);
/// The parts of an entry's value line as the result list draws them, from the entry's description
/// `d`: the value's name put in front of data that had none (`DefaultName` standing for the default
/// value's empty name), no " = " after a name without data, and a colon after a title that has no
/// place for the name.
[[nodiscard]] TErrorDescriptionRec ShapeValueLineParts(TErrorDescriptionRec d, const TEntry* Entry,
                                                       const QString& DefaultName);

// ---------------------------------------------------------------------------------------------
// The engine object

class TRegFixClass
{
public:
    using TEngineEvent = std::function<void(TRegFixClass* Engine)>;
    using TEntryEvent = std::function<void(TEntry* Entry)>;
    using TTextEvent = std::function<void(const QString& Text)>;
    using TSearchEvent = std::function<void(TFileSearchW* Search)>;

    /// Everything built, nothing read: settings at their defaults, lists empty, hooks unset.
    /// `DefFileName` is the definitions file ("excluded.def") in `AppDir`, opened with `DefFileKey`.
    TRegFixClass(const QString& AppDir, const QString& DefFileName, const QByteArray& DefFileKey,
                 const QString& ProductName);
    /// Stops every pass and waits for its workers; unloads the other users' hives it loaded.
    ~TRegFixClass();
    TRegFixClass(const TRegFixClass&) = delete;
    TRegFixClass& operator=(const TRegFixClass&) = delete;

    // ----- Settings ------------------------------------------------------------------------

    /// Reads "Excluded_drvs", "Excluded_paths" (default folders when the section is missing) and
    /// the search folders from the exclusions storage, then the definitions file: default
    /// exclusions, risk lists and known run files, and the user's lists. False, with the reason in
    /// `wsLastError` and `OnErrorMessage` told, when the definitions file is missing or unusable;
    /// a scan is then refused until a later call succeeds.
    bool LoadScanSettings(TNTSettingsStorageW* ExclusionsStorage);
    /// The "RegFix" keys of `Section` (the page's own settings, unlike the exclusions storage of
    /// the overload above); nothing for a null storage. Values outside their ranges are ignored.
    void LoadScanSettings(const QString& Section, TNTSettingsStorageW* Storage);
    /// The default thread limits of the registry pass (twice the processors) and of the folder
    /// pass (four times the processors).
    void SetDefaultMaxThreadsScanReg();
    /// How many threads help the walk of `Category` besides its own (0: it walks alone).
    [[nodiscard]] int SharedWalkHelpers(TEntryType Category) const;
    /// The level below a start key whose keys the threads of a shared walk take one by one.
    static constexpr int SharedWalkSplitLevel = 3;
    void SetDefaultMaxThreadsScanDir();
    /// Writes the "RegFix" keys the settings dialog changes; nothing for a null storage.
    void SaveScanSettings(const QString& Section, TNTSettingsStorageW* Storage);
    /// The search page's keys: "ShowReadOnlyEntries", "LoadScanUserHives", "SearchCaseSensitive",
    /// "SearchAll" and "SearchRegIn" (0 reads as all three places; only bits 0 to 2 are kept).
    /// Nothing for a null storage.
    void LoadSearchSettings(const QString& Section, TNTSettingsStorageW* Storage);
    /// Writes the same five keys ("SearchRegIn" as the set's number, 7 for an empty set); nothing
    /// for a null storage.
    void SaveSearch(const QString& Section, TNTSettingsStorageW* Storage);
    /// The ticked items of "Searching_paths"; the drive roots when the section has no names and
    /// the list is empty.
    void LoadSearchingPaths(TNTSettingsStorageW* ExclusionsStorage);
    /// Appends "X:\" for every drive letter A to Z whose drive answers; not cleared first.
    static void ResetScanFoldersList(TWStrList* List);
    /// Clears the list and fills it with the folders the definitions file leaves out of the folder
    /// search; false (list cleared) when the file cannot be used.
    bool LoadExcludedScanFoldersDefault(TWStrList* List);
    /// Whether the definitions file was loaded by the last `LoadScanSettings`.
    [[nodiscard]] bool DefinitionsLoaded() const noexcept { return m_definitionsState == TDefinitionsState::dsLoaded; }

    // ----- Exclusion and risk lists ----------------------------------------------------------

    /// Reloads the user's exclusions from the exclusions storage.
    void LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* ExclusionsStorage);
    /// The category list's excluded keys from the default and user exclusions.
    void FillRegKeysToExcludeListsType(TEntryType Category);
    /// The category list's risk lists from the default and user risk lists.
    void FillRegKeysToRiskListsType(TEntryType Category);
    /// The exclusion and risk lists; never null.
    TRegFixExclusionLists& Exclusions() noexcept { return *m_exclusions; }
    /// Adds the entry to the user's exclusions of its category (see `TRegFixExclusionLists`); Text
    /// receives its registry entry text. False when it is too short or covered already
    /// (`OnExclusionExists`). The caller saves the storage and refills the category's keys.
    bool AddEntryToExcludedRegEntries(TEntry* Entry, const QString& Comment, QString& Text);
    /// The same for the user risk list of the entry's current risk (`OnRiskEntryExists`).
    bool AddEntryToRiskRegEntries(TEntry* Entry, const QString& Comment, QString& Text);
    /// Removes the entry's text from the user risk list of its current risk.
    bool RemoveEntryFromRiskRegEntries(TEntry* Entry, const QString& Comment, QString& Text);
    void SaveExcludedRegEntriesToSettings(TNTSettingsStorageW* ExclusionsStorage);
    /// Reads the user's exclusions again from the storage the scan read them from, just before a
    /// fix (see `TRegFixExclusionLists::ReloadExcludedRegEntriesForFix`); the fix refills the keys.
    bool ReloadExcludedRegEntriesForFix(TNTSettingsStorageW* ExclusionsStorage);
    void SaveRiskRegEntriesToSettings(TNTSettingsStorageW* ExclusionsStorage);
    /// The comment texts of the language exclusion file of `Language` ("english" as fallback).
    bool LoadExcludedRegEntriesDefaultLang(const QString& Language);

    // ----- What the user chooses for a target ------------------------------------------------
    //
    // Entries naming the same key, or the same value of a key, are one target to the user (see
    // `TEntryTarget`): the page's check box, correction menu and exclusion go through these calls,
    // which apply to every entry of the target.

    /// Checks or unchecks every entry of the entry's target.
    void SetEntryChecked(TEntry* Entry, bool Value);
    /// Selects the correction at Index for the entry and the matching one of every other entry of
    /// its target; the fix applies the entry's correction to the target.
    void SelectEntryCorrection(TEntry* Entry, int Index);
    /// The same with the entry's first correction of Action; its index, or -1 (nothing changed)
    /// when the entry has none.
    int SelectEntryCorrectionByAction(TEntry* Entry, TCorrectionAction Action);
    /// The same with the entry's default correction.
    void SelectEntryDefaultCorrection(TEntry* Entry);
    /// Excludes every entry of the entry's target from its category's scans: each entry's text is
    /// added to its category's user exclusions and stored in ExclusionsStorage (when given), the
    /// target is unchecked and the touched categories' keys are refilled. Texts receives the texts
    /// added. False when no entry of the target could be added.
    bool ExcludeEntryTarget(TEntry* Entry, const QString& Comment, TNTSettingsStorageW* ExclusionsStorage,
                            QStringList& Texts);
    /// "Also listed under: " and the other categories that list the entry's target, by the
    /// captions of their groups; empty when no other category lists it.
    [[nodiscard]] QString EntryAlsoListedText(const TEntry* Entry) const;

    // ----- Counts, positions, groups -----------------------------------------------------------

    [[nodiscard]] std::int32_t GetTotalEntriesCount() const;
    [[nodiscard]] std::int32_t GetCheckedEntriesCount(TEntryType Category) const;
    [[nodiscard]] std::int32_t GetTotalCheckedEntriesCount() const;

    /// -1 for a category not listed; else the number of listed categories below it.
    [[nodiscard]] static std::int32_t CategoryToListIndex(TEntryType Category);
    /// The first category whose list index is Index; `etSrchMatch` when none.
    [[nodiscard]] static TEntryType ListIndexToCategory(std::int32_t Index);
    /// -1 for a category not in `ScanFor`; else the number of `ScanFor` categories below it.
    [[nodiscard]] std::int32_t CategoryToEnabledIndex(TEntryType Category) const;
    [[nodiscard]] TEntryType EnabledIndexToCategory(std::int32_t Index) const;
    [[nodiscard]] static std::int32_t RiskLevelToListIndex(TRiskLevel Risk) { return std::int32_t(Risk); }
    /// `rlLow` for an index outside 0 to 2.
    [[nodiscard]] static TRiskLevel ListIndexToRiskLevel(std::int32_t Index);

    [[nodiscard]] TEntriesGroupSet* GetGroupSet(int Index) const;
    [[nodiscard]] TEntriesGroupSet* GetCurrentGroupSet() const;
    [[nodiscard]] TEntriesGroup* GetGroupOfEntry(const TEntry* Entry) const;
    /// The entry's group in the shown grouping; null when that group is not visible.
    [[nodiscard]] TEntriesGroup* GetVisibleGroupOfEntry(const TEntry* Entry) const;
    [[nodiscard]] TEntriesGroup* GetVisibleGroup(int N) const;
    [[nodiscard]] bool IsEntryInVisibleGroup(const TEntry* Entry, int N) const;
    /// Only the shown grouping's groups are visible; in the category grouping only those of
    /// `ScanFor` categories.
    void ResetGroupsVisibleFlag();
    void RegroupSet(int Index);
    static void SetGroupChangedFlag(TEntriesGroup* Group, bool Value);
    void SetGroupChanged(int N, bool Value);
    [[nodiscard]] bool HasChangedGroups() const;
    /// Empties all groups, then every entry list.
    void ClearAll();
    /// Removes the entry from every grouping and deletes it from its list; Entry becomes null.
    void RemoveEntry(TEntry*& Entry);
    /// Undo files are always "Windows Registry Editor Version 5.00" text; kept for the pages.
    void SetUndoFileType(TRegFileType Type);

    // ----- Texts from the page ---------------------------------------------------------------

    /// Asks the group hooks for every group's caption, description and image (unset hooks leave
    /// the group as it is).
    void FillGroupCaptions();
    /// The sixteen correction captions from `OnGetCorrectionText`; nothing without the hook.
    void FillCorrectionStrings();
    /// The 16 x 37 error descriptions from `OnGetErrorDescription`; nothing without the hook.
    void procFillInvalidEntriesErrorDescriptions();

    // ----- Registry pass ---------------------------------------------------------------------

    /// Other users' hives: collect those not loaded, back them up into Folder, load them. Each
    /// returns false (and tells `OnErrorMessage`) on failure; `LoadHives` refuses when the backup
    /// did not succeed, so no hive is loaded without its copy.
    bool ReadListHivesToLoad();
    bool BackupLoadedHives(const QString& Folder);
    /// Whether another user's hive waits to be loaded (and so to be backed up first).
    [[nodiscard]] bool HasHivesToLoad() const;
    bool LoadHives();
    /// Unloads the hives `LoadHives` loaded (written back first); true when none is left loaded.
    bool UnloadHives();
    /// Whether hives loaded by `LoadHives` are still loaded.
    [[nodiscard]] bool HivesLoaded() const;

    /// The excluded keys and risk lists of every `ScanFor` category's list, from the current lists.
    void FillAnalyseKeys();
    void StartCountReg();
    void StopCountReg();
    [[nodiscard]] bool IsCountRegRunning() const;
    void procStartCountDirs();
    void StopCountDirs();
    [[nodiscard]] bool IsCountDirsRunning() const;
    /// Starts the registry pass (with "UseRegThreads" off it runs to its end inside this call).
    /// Refused while a scan mutex exists, the definitions file is not loaded or a hive of the
    /// machine failed to load (`RegistryLoadError`): `OnScanMutexFound`
    /// (for the mutex) or `OnErrorMessage`, then `OnRegScanFinished`; the entries found before stay.
    void DoScanReg();
    void StopRegScan();
    void PauseRegScan(bool Value);
    [[nodiscard]] bool IsRegScanRunning() const;
    /// Whether the last registry pass was refused.
    [[nodiscard]] bool LastPassRefused() const noexcept { return m_passRefused; }
    /// Whether the last folder pass did not run because another scan held the scan mutexes (the
    /// registry pass before it ran in full).
    [[nodiscard]] bool LastFolderPassRefused() const noexcept { return m_folderPassRefused; }
    /// Failures the analyzers recorded in the last registry pass (one line each).
    [[nodiscard]] const QStringList& ScanErrors() const noexcept { return m_scanErrors; }

    void FilterEntry(TEntry* Entry, const TFilterRecord& Filter_) const;
    void FilterAndRegroupEntry(TEntry* Entry, const TFilterRecord& Filter_);
    void FilterAllEntries(const TFilterRecord& Filter_);
    /// The find of the result view: key path (backslashes stripped at both ends), value name,
    /// data, invalid substring; at 1-based Position when it is above 0, else anywhere; no case.
    [[nodiscard]] static bool EntryContainsText(const TEntry* Entry, const QString& Text, int Position);

    void StartProgressTimer();
    void StopProgressTimer();

    // ----- Folder-search pass ----------------------------------------------------------------

    /// Whether a category of the folder pass holds a checked entry (the page then starts it).
    [[nodiscard]] bool HasFolderPassEntries() const;
    /// Starts the folder-search pass (without "UseDirThreads" it runs to its end inside this call).
    /// Refused while a scan mutex exists: `OnScanMutexFound`, then `OnDirScanFinished`.
    void DoScanDirs();
    void StopDirScan();
    [[nodiscard]] bool IsDirScanRunning() const;
    void ClearScanDirMaskList();

    // ----- Text export -----------------------------------------------------------------------

    /// Writes the found entries as UTF-16 text (CR LF): mark, the header line, the date line, the
    /// body, the file replaced whole. StatusFlags bit n stands for `TEntryCheckStatus` n; 0 means
    /// every entry. False when the file cannot be written.
    bool SaveEntriesToTextFile(std::uint8_t StatusFlags, const QString& FileName, const QString& Header,
                               const TEntryExportWords& Words = TEntryExportWords());
    /// The body: the check states included, then per scanned category its section with the entries
    /// included. Without status flags every category of `ScanFor` has its section and counts its
    /// entries; with them only a category with entries included has one, and its header counts
    /// those. True when a section was written.
    bool SaveEntriesToStringW(std::uint8_t StatusFlags, QString& Text,
                              const TEntryExportWords& Words = TEntryExportWords());
    /// Appends the block of one entry: its key, its value line worded as the result list draws it
    /// (the value's name and data in their places), the invalid value, the chosen correction, its
    /// check state, the reason its fix failed when there is one, its risk and every correction
    /// offered. Always true.
    bool EntryToStringW(TEntry* Entry, QString& Text, const TEntryExportWords& Words = TEntryExportWords());

    // ----- Fix -------------------------------------------------------------------------------

    /// The fix of the checked entries: with "NeedBackup" their undo lines are written to UndoFile
    /// first (nothing is changed when that fails), then the selected corrections are applied, the
    /// registry flushed and every changed entry re-checked; confirmed entries are removed
    /// (`OnEntryRemoved` first). Entries whose check failed are corrected and checked again, up to
    /// "MaxCheckModifyCycles" cycles in all (at least one). False (`Result.Error`, nothing
    /// confirmed) when the undo file could not be written or `OnUndoFileWritten` refused it, when
    /// a hive of the machine failed to load or the machine is read-only (then nothing is changed),
    /// or when the changes could not be written to the hive files (then no entry counts as
    /// corrected).
    bool FixCheckedEntries(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result);
    /// The same with the caller's callbacks in place of the engine's hooks (`OnFixStep`,
    /// `OnEntryRemoved`, `OnErrorMessage`, `OnUndoFileWritten`). The work set (entry, chosen
    /// correction) is fixed when it starts: an entry checked or re-targeted later is not changed.
    /// Each target is changed once, through its lead entry; the other entries of it follow the
    /// lead. A target already in the corrected state gets no undo line and leaves the lists
    /// uncounted; a value whose type or data changed since the scan is skipped. An empty UndoFile
    /// with "NeedBackup" refuses every change. A failed save gives the registry in memory the
    /// files' content back and makes the machine read-only with the reason.
    bool FixCheckedEntries(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result,
                           const TFixCallbacks& Callbacks);

    // ----- Lists and fields ------------------------------------------------------------------

    [[nodiscard]] TEntries* EntryList(TEntryType Category) const;
    [[nodiscard]] TGroupsAll& GroupsAll() const noexcept { return *m_groupsAll; }
    [[nodiscard]] TScanProgressRec& ProgressRecord(TEntryType Category) noexcept
    {
        return m_progress[std::size_t(Category)];
    }
    [[nodiscard]] QString RegEntriesPrefix(TEntryType Category) const;
    /// The text of an export word.
    [[nodiscard]] const QString& UIWord(TUIWord Word) const { return UIWords[std::size_t(Word)]; }

    QString wsAppDir;
    QString wsProductName;
    QByteArray wsDefFileKey;
    QString wsDefFileName;
    /// "Version" of the definitions file, stored each time it is opened.
    QString wsDefFileVersion;
    /// Why the last operation failed (definitions file, hives, undo file); empty after success.
    QString wsLastError;

    std::int32_t iFoundEntries = 0;
    /// Entries of the last registry pass left out because their keys cannot be written (while
    /// `ShowReadOnlyEntries` is off).
    std::int32_t iHiddenReadOnlyEntries = 0;
    std::int32_t iFoundFiles = 0;
    bool bTimerTickEnabled = true;
    std::int32_t iTimerTickPeriod = 500;
    /// Keys the registry pass has scanned, at every depth (refreshed on each tick of the timer).
    std::uint64_t iKeysScannedTotal = 0;
    /// Of those, the keys within the depth the key count reached (`TClassScanReg::IsCountedLevel`):
    /// the progress of the pass against `iKeysCountedTotal`.
    std::uint64_t iCountedKeysScannedTotal = 0;
    std::uint64_t iDirsScannedTotal = 0;

    // Settings block.
    bool bWarningArmed = false;
    /// The last registry pass was ended by the found-entry limit (not by the user, not complete).
    bool bStoppedAtLimit = false;
    bool bWarningTotalFoundEntries = true;
    std::int32_t iWarningTotalFoundEntries = 1000;
    std::int32_t RegScanPriority = 4;
    bool ScanRegCategoryFromLowToHigh = true;
    std::int32_t MaxThreadsScanReg = 2;
    std::int32_t MaxThreadsScanDir = 4;
    std::int32_t MaxThreadsCountReg = 2;
    std::int32_t MaxThreadsCountDir = 4;
    bool UseRegThreads = true;
    bool UseDirThreads = true;
    bool FreeRegThreadsOnTerminate = true;
    bool FreeDirThreadsOnTerminate = true;
    bool WaitForFinishCountReg = false;
    bool WaitForFinishCountDir = false;
    bool UseCountRegThreads = true;
    bool UseCountDirThreads = true;
    std::int32_t MaxLevelCountReg = 3;
    std::int32_t MaxLevelCountDir = 3;
    bool LoadScanUserHives = false;
    bool ShowReadOnlyEntries = false;
    bool bAutoScan = false;
    std::uint64_t iKeysCountedTotal = 0;
    std::int32_t iDirsCountedTotal = 0;
    bool bScanPaused = false;
    TMutexHandle hScanMutex = 0;
    TMutexHandle hScanMutexGlobal = 0;
    bool NeedBackup = true;
    std::int32_t iCorrectedCount = 0;
    std::int32_t iModifiedCount = 0;
    std::int32_t MaxCheckModifyCycles = 3;
    /// Counts of the page's correction driver: entries whose change was confirmed in this fix, and
    /// entries whose change was not confirmed by the last check pass.
    std::int32_t iModifyCheckedOK = 0;
    std::int32_t iModifyCheckedFailed = 0;

    /// The categories of the current scan. The settings switch on categories 0 to 14 (`etEmptyKey`
    /// among them), never `etSrchMatch`; a search includes it here itself.
    TEntryTypeSet ScanFor;
    TFilterRecord Filter;
    TCorrectionTypeDescrArrayW CorrectionCaptionArray;
    std::array<TErrorTypeDescrArrayW, EntryTypeCount> ErrorDescriptionArrays;
    /// The grouping the view shows (0 to 5).
    std::uint8_t iGroupView = 0;

    /// Folders the folder search walks, folders it leaves out, name fragments the walk leaves out.
    std::unique_ptr<TWStrList> SearchingPaths;
    std::unique_ptr<TWStrList> ExcludedPaths;
    std::unique_ptr<TWStrList> ExcludedDrives;
    /// The search page's strings; an attached value of 1 marks a ticked string (not an object).
    std::unique_ptr<TWStrList> SearchStringsList;
    bool bSearchCaseSensitive = false;
    bool bSearchAll = false;
    TSearchInSet SearchRegIn = TSearchInSet::All();

    std::array<QString, UIWordCount> UIWords;

    // ----- Hooks (all unset at creation; unset hooks are skipped) ------------------------------

    /// A counting pass ended with this total (keys or folders).
    std::function<void(std::int64_t Count)> OnCountFinished;
    std::function<void(QString& Caption)> OnGroupOneCaption;
    std::function<void(QString& Description)> OnGroupOneDescription;
    std::function<int()> OnGroupOneImage;
    std::function<void(QString& Text, TEntryType Category)> OnGroupCategoryCaption;
    std::function<void(QString& Text, TEntryType Category)> OnGroupCategoryDescription;
    std::function<int(TEntryType Category)> OnGroupCategoryImage;
    std::function<void(QString& Text, TRiskLevel Risk)> OnGroupRiskCaption;
    std::function<void(QString& Text, TRiskLevel Risk)> OnGroupRiskDescription;
    std::function<int(TRiskLevel Risk)> OnGroupRiskImage;
    std::function<void(QString& Text, int Index)> OnGroupFilterCaption;
    std::function<void(QString& Text, int Index)> OnGroupFilterDescription;
    std::function<int(int Index)> OnGroupFilterImage;
    std::function<void(QString& Text, int Index)> OnGroupCorrectionCaption;
    std::function<void(QString& Text, int Index)> OnGroupCorrectionDescription;
    std::function<int(int Index)> OnGroupCorrectionImage;
    std::function<void(QString& Text, int Index)> OnGroupAvailabilityCaption;
    std::function<void(QString& Text, int Index)> OnGroupAvailabilityDescription;
    std::function<int(int Index)> OnGroupAvailabilityImage;
    std::function<void(QString& Text, TCorrectionTypeDescr Kind)> OnGetCorrectionText;
    std::function<void(QString& Text, TEntryType Category, TErrorType Kind)> OnGetErrorDescription;
    /// A walker opened a key (its `IsCountedLevel` says whether the key counts for the progress).
    /// Every key reaches the main thread while the hook is set: leave it unset when the timer's
    /// totals are enough.
    std::function<void(TClassScanReg* Walker)> OnScanKey;
    TEngineEvent OnRegScanFinished;
    /// A pass was refused because a scan mutex exists (the page tells the user).
    TEngineEvent OnScanMutexFound;
    /// A registry pass holds the scan mutexes and is about to free the entries of the last pass: a
    /// view lets go of every entry it shows. A refused pass never gets here: the last findings stay.
    TEngineEvent OnRegPassStarted;
    TSearchEvent OnScanDirStart;
    TSearchEvent OnDirSearchEnded;
    TEngineEvent OnDirScanFinished;
    TEntryEvent OnEntryAdded;
    TEntryEvent OnFileFoundForEntry;
    /// The found-entry limit was reached: true goes on, false (or no hook) stops. Limit is
    /// "iWarningTotalFoundEntries" itself.
    std::function<bool(TEntry* Entry, std::int32_t& Limit)> OnShowWarningTotalFoundEntries;
    TTextEvent OnExclusionExists;
    TTextEvent OnRiskEntryExists;
    TEngineEvent OnTimerTick;
    /// A text for the user about a failure the engine could not hide (the definitions file, the
    /// other users' hives, the undo file).
    TTextEvent OnErrorMessage;
    /// A confirmed entry of the fix is about to be deleted.
    TEntryEvent OnEntryRemoved;
    /// One entry of a fix pass was handled (for a progress bar).
    std::function<void()> OnFixStep;
    /// The undo file was written and read back, and no change is made yet: the caller may put it
    /// in its final place. False (with the reason in the text) stops the fix with nothing changed.
    std::function<bool(const QString& UndoFile, QString& Why)> OnUndoFileWritten;

private:
    // Scan run.
    void CreateScanRegThreads(TMultiThreader& Pool, bool CountMode);
    void CreateClassScanRegArray(bool CountMode);
    void DestroyClassScanRegArray();
    void InitClassScanReg(TClassScanReg* Analyzer);
    void OnScanRegEntryFound(TClassScanReg* Analyzer);
    /// Worker thread: the entry of the analyzer's finding made there, and what the main thread does
    /// with it (`OnQueuedEntryFound`).
    std::function<void()> MakeQueuedEntryFound(TClassScanReg* Analyzer);
    /// A finding made in a scan thread: the entry with its target's key and a target for it, all
    /// made there; the main thread takes it as `OnScanRegEntryFound` takes a finding.
    struct TQueuedFinding
    {
        std::unique_ptr<TEntry> Made;
        TEntryTargetKey TargetKey;
        /// Taken as the entry's target when no entry found before names the same target.
        std::shared_ptr<TEntryTarget> NewTarget;
        TEntryType Category = TEntryType::etInvalidPath;
        bool HasReport = false;
        bool WriteAccess = false;
    };
    /// Main thread: a finding made in a scan thread.
    void OnQueuedEntryFound(TQueuedFinding& Found);
    /// Main thread: a new entry of the list of its category is checked, grouped and shown, and the
    /// found-entry limit applied. Null: the list made no entry. `Found`: the entry's target key and
    /// new target when they were made with the entry.
    void EntryFound(TEntry* Entry, TQueuedFinding* Found = nullptr);
    /// Main thread, on the found timer: the findings the scan threads queued.
    void DeliverQueuedFound();
    void OnScanRegTerminate();
    void OnScanRegTerminateAll();
    void OnThreadCountRegTerminate(TMultiThreaderElement* Worker);
    void OnThreadCountRegTerminateAll();
    void OnThreadCountDirTerminate(TMultiThreaderElement* Worker);
    void OnThreadCountDirTerminateAll();
    void ProgressTimerTick();
    /// `iKeysScannedTotal` and `iCountedKeysScannedTotal` from the pass's walkers.
    void UpdateRegScanTotals();
    void RefuseRegPass(bool MutexFound);
    /// Takes both scan mutexes; false (nothing held) when another pass holds one.
    bool TakeScanMutexes();
    void ReleaseScanMutexes();
    void ReportError(const QString& Text);
    /// Why the machine's registry cannot be scanned or fixed: a hive that failed to load or the
    /// machine's own hive missing (every key of it would look missing, so valid entries elsewhere
    /// would look invalid). Empty when all hives loaded or no machine is open. Brings the registry
    /// up to its files first: a pass always works on what is on disk.
    [[nodiscard]] static QString RegistryLoadError();
    /// The categories of `ScanFor` in the order the pass runs them.
    [[nodiscard]] std::vector<TEntryType> ScanOrder() const;

    // Folder pass.
    /// Mask index by folded name.
    using TMaskIndex = std::unordered_map<QString, int>;
    bool CreateMasks(TWStrList& Masks);
    bool CreateMasksFromEntries(TWStrList& Masks, TMaskIndex& Index, TEntries* List);
    static void AddMaskEntry(TWStrList& Masks, TMaskIndex& Index, TEntry* Entry, const QString& Name);
    void InitFileSearch(TFileSearchW& Search);
    static bool AddMasks(TFileSearchW& Search, const TWStrList& Masks);
    /// A search entered a folder: `OnScanDirStart` (Search) when the page set it.
    void OnScanDirStartRelay(TFileSearchW* Search);
    void OnScanFileFoundFile(TFileSearchW* Search);
    void OnScanFileEndAScan(TFileSearchW* Search);
    /// Frees a mask's object (the search's copy of the entry references that need the mask's
    /// name). Static: a search that outlives the engine still frees its masks through it.
    static void FreeMaskObject(TFileSearchW* Search, void* Object);
    void OnScanFileTerminateAll();
    /// Drops the entry (or every entry, for null) from the mask copies of the running searches.
    void ForgetMaskEntry(const TEntry* Entry);
    [[nodiscard]] std::vector<TFileSearchW*> ActiveSearches() const;

    /// Links a new entry to the other entries of its target and gives it its check state: its
    /// default one, or for a target found before the target's state; when the default states of
    /// the target's entries differ, the whole target starts unchecked.
    /// `Found`: the key and a new target made with the entry (the key is taken from it).
    void LinkEntryTarget(TEntry* Entry, bool AutoChecked, TQueuedFinding* Found = nullptr);

    // Fix.
    bool RunFix(const QString& UndoFile, bool OverwriteUndoFile, TFixRunResult& Result, const TFixCallbacks& Callbacks);
    /// Gives the status `csCheckOK` to the checked entries whose deletion the hive files show done
    /// already while the registry in memory does not (another instance removed the target).
    void MarkGoneOnDisk();

    std::array<std::unique_ptr<TEntries>, EntryTypeCount> m_lists;
    std::unique_ptr<TGroupsAll> m_groupsAll;
    std::array<TScanProgressRec, EntryTypeCount> m_progress{};
    std::array<QString, EntryTypeCount> m_prefixes;
    std::unique_ptr<TRegFixExclusionLists> m_exclusions;
    /// Made on first use, for the machine open then.
    std::unique_ptr<THiveListDll> m_hiveList;

    /// The four pools: the folder-search threads ("ScDir"), the analyzer threads of the registry
    /// pass ("ScReg"), and the threads that count folders ("CntDir") and keys ("CntReg").
    std::unique_ptr<TThreadScanDirList> ThreadsScanDir;
    std::unique_ptr<TMultiThreader> ThreadsScanReg;
    std::unique_ptr<TThreadScanDirList> ThreadsCountDir;
    std::unique_ptr<TMultiThreader> ThreadsCountReg;
    /// The analyzers of a scan without threads, one slot per category; empty outside such a scan.
    std::array<std::unique_ptr<TClassScanReg>, EntryTypeCount> ClassScanRegArray;
    std::unique_ptr<TFileSearchW> m_fileSearch;
    std::unique_ptr<QTimer> m_progressTimer;
    /// Runs the scan threads' queued findings while a threaded pass runs.
    std::unique_ptr<QTimer> m_foundTimer;

    /// Whether the definitions file was read: a scan is refused only after a failed attempt (the
    /// search page never reads it).
    enum class TDefinitionsState : std::uint8_t
    {
        dsNotRead = 0,
        dsLoaded = 1,
        dsFailed = 2
    };
    TDefinitionsState m_definitionsState = TDefinitionsState::dsNotRead;
    bool m_passRefused = false;
    bool m_folderPassRefused = false;
    /// The registry pass without threads: set while its analyzers run, and by a stop request.
    bool m_inlineRegPass = false;
    bool m_inlineStopRequested = false;
    /// A pass has started and its end has not been reported yet.
    bool m_regPassActive = false;
    bool m_dirPassActive = false;
    bool m_hivesBackedUp = false;
    /// The last registry pass ran with other users' hives loaded (unloaded at its end); the fix
    /// loads them again for its corrections.
    bool m_scanLoadedHives = false;
    QStringList m_scanErrors;
    /// Keys walked by the pass's scan threads that are gone already (freed as they end).
    std::uint64_t m_keysOfFreedWalkers = 0;
    /// Of those, the keys within the counted depth.
    std::uint64_t m_countedKeysOfFreedWalkers = 0;
    /// The targets of the entries found, by `EntryTargetKey`.
    std::unordered_map<TEntryTargetKey, std::shared_ptr<TEntryTarget>, TEntryTargetKeyHash> m_targets;
};

} // namespace cvn
