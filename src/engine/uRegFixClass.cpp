// The engine object: construction, settings, storage list routines, counts, positions, groups
// and the texts the page supplies.

#include "engine/uRegFixClass.h"

#include "engine/analyz_reg_common.h"
#include "engine/uEntriesGroups.h"
#include "engine/uFileSearchW.h"
#include "engine/uMultiThreader.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/Fileman.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

#include <QThread>
#include <QTimer>

#include <algorithm>

namespace cvn {

using enum TEntryType;

// ---------------------------------------------------------------------------------------------
// Categories

bool IsCategoryListed(TEntryType Category) noexcept
{
    // Empty-key and search-match entries are the only categories kept out of the listed set, and
    // every list-index routine below counts positions over this test.
    return Category != etEmptyKey && Category != etSrchMatch;
}

// Tests each category number from 0 to EntryTypeCount - 1, so the set holds every category except
// the two rejected by IsCategoryListed.
TEntryTypeSet ListedCategories() noexcept
{
    TEntryTypeSet s;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (IsCategoryListed(TEntryType(c)))
            s.Include(TEntryType(c));
    return s;
}

// Known DLL, shared DLL, firewall rule and search-match corrections are never treated as safe to
// undo. Every other category takes its answer from CategoryAutoCheckAllowed.
bool IsCategoryCorrectionSafeToUndo(TEntryType Category) noexcept
{
    switch (Category) {
    case etInvalidKnownDLL:
    case etInvalidSharedDLL:
    case etInvalidFirewallRule:
    case etSrchMatch:
        return false;
    default:
        return CategoryAutoCheckAllowed(Category);
    }
}

// An entry is pre-checked only if it passes every test: it is non-null, low risk, writable, in a
// category whose correction is safe to undo, and has a correction that actually changes something.
bool IsScanEntryAutoChecked(const TEntry* Entry) noexcept
{
    if (!Entry || Entry->RiskLevel != TRiskLevel::rlLow || !Entry->HasWriteAccess ||
        !IsCategoryCorrectionSafeToUndo(Entry->EntryType))
        return false;
    // Leave and none both mean no change would be made, so an entry whose selected action is
    // either of them stays unchecked even when all other tests pass.
    const TCorrectionAction action = GetEntrySelectedCorrectionAction(Entry);
    return action != TCorrectionAction::caLeave && action != TCorrectionAction::caNone;
}

// ---------------------------------------------------------------------------------------------
// Settings-storage list routines

bool LoadStringsFromRegIniSectionChecked(TNTSettingsStorageW* Storage, const QString& Section, TWStrList* List,
                                         bool CheckedOnly)
{
    // The caller's list is cleared only after the section is found to have names. A missing or
    // empty section returns false and leaves the previous contents in place.
    if (!Storage || !List)
        return false;
    TWStrList names;
    Storage->ReadSection(Section, &names);
    if (names.GetCount() == 0)
        return false;
    List->Clear();
    // With CheckedOnly, a name is kept only when its value reads as true, and an unreadable value
    // falls back to false and is dropped. The result can be true with an empty list when every
    // name is unchecked.
    for (const QString& name : names)
        if (!CheckedOnly || Storage->ReadBool(Section, name, false))
            List->Add(name);
    return true;
}

// Names receives the section's value names, and Values, when given, receives each name's string at
// the same index, so the two lists stay parallel.
bool LoadStringsFromRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, TWStrList* Names,
                                  TWStrList* Values)
{
    if (!Storage || !Names)
        return false;
    Storage->ReadSection(Section, Names);
    if (Values) {
        Values->Clear();
        for (const QString& name : *Names)
            Values->Add(Storage->ReadString(Section, name, QString()));
    }
    // Values is still cleared when the section is empty, so it is never left holding an older
    // section's strings.
    return Names->GetCount() > 0;
}

// Erasing first means the section afterwards holds exactly the given names and no stale ones.
// Values, when given, is read at the same index as Names.
bool SaveStringsToRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, const TWStrList* Names,
                                const TWStrList* Values)
{
    if (!Storage || !Names)
        return false;
    (void)Storage->EraseSection(Section);
    for (int i = 0; i < Names->GetCount(); ++i)
        Storage->WriteString(Section, Names->Strings(i), Values ? Values->Strings(i) : QString());
    return true;
}

// An empty name is refused, but an empty value is written as given.
bool SaveStringToRegIniSection(TNTSettingsStorageW* Storage, const QString& Section, const QString& Name,
                               const QString& Value)
{
    if (!Storage || Name.isEmpty())
        return false;
    Storage->WriteString(Section, Name, Value);
    return true;
}

// Appends the four section names that hold scan lists. The list is not cleared, so calling it
// twice duplicates them.
void AddScanListSectionNames(TWStrList* List)
{
    if (!List)
        return;
    List->Add(QStringLiteral("KnownRunFiles"));
    List->Add(QStringLiteral("Searching_paths"));
    List->Add(QStringLiteral("Excluded_paths"));
    List->Add(QStringLiteral("Excluded_drvs"));
}

// ---------------------------------------------------------------------------------------------
// Construction

namespace {

// Uses ProcessorCount when it is positive, otherwise Qt's count with a floor of 1. For example, a
// Qt count of -1 still gives 1 thread unit.
int Processors()
{
    if (ProcessorCount > 0)
        return int(ProcessorCount);
    return std::max(1, QThread::idealThreadCount());
}

} // namespace

TRegFixClass::TRegFixClass(const QString& AppDir, const QString& DefFileName, const QByteArray& DefFileKey,
                           const QString& ProductName)
    : wsAppDir(AppDir), wsProductName(ProductName), wsDefFileKey(DefFileKey), wsDefFileName(DefFileName),
      SearchingPaths(std::make_unique<TWStrList>()), ExcludedPaths(std::make_unique<TWStrList>()),
      ExcludedDrives(std::make_unique<TWStrList>())
{
    SetDefaultMaxThreadsScanReg();
    SetDefaultMaxThreadsScanDir();
    // With 8 processors, the registry pools get 16 threads and the folder pools 32, for both scan
    // and count passes.
    MaxThreadsCountReg = 2 * Processors();
    MaxThreadsCountDir = 4 * Processors();
    // The exclusion lists are built from the definitions file in the application folder, its key
    // and the product name.
    m_exclusions =
        std::make_unique<TRegFixExclusionLists>(PathJoinW(wsAppDir, wsDefFileName), wsDefFileKey, wsProductName);
    // The forwarders test the engine's handler at the time of each call, so the page may attach
    // OnExclusionExists and OnRiskEntryExists after construction.
    m_exclusions->OnExclusionExists = [this](const QString& t) {
        if (OnExclusionExists)
            OnExclusionExists(t);
    };
    m_exclusions->OnRiskEntryExists = [this](const QString& t) {
        if (OnRiskEntryExists)
            OnRiskEntryExists(t);
    };

    // Category set-up: the count depths are taken now, before any setting is read.
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        m_prefixes[std::size_t(c)] = CategoryPrefix(category);
        // Each list receives the addresses of the shared correction captions and of its own row of
        // error descriptions, the same arrays that FillCorrectionStrings and
        // procFillInvalidEntriesErrorDescriptions rewrite in place.
        auto list = CreateEntriesForType(category, &CorrectionCaptionArray, &ErrorDescriptionArrays[std::size_t(c)]);
        switch (category) {
        case etInvalidPath:
        case etEmptyKey:
        case etSrchMatch:
            // These three categories count as deep as the registry count setting allows. Uninstall
            // entries are fixed at depth 4, and all others at depth 1.
            list->CountLevel = MaxLevelCountReg;
            break;
        case etInvalidUninstall:
            list->CountLevel = 4;
            break;
        default:
            list->CountLevel = 1;
            break;
        }
        // Every list starts at the same score threshold whatever its category.
        list->ScoreThreshold = DefaultScoreThreshold;
        m_lists[std::size_t(c)] = std::move(list);
        m_progress[std::size_t(c)] = TScanProgressRec{};
    }
    m_groupsAll = std::make_unique<TGroupsAll>();

    // Default English texts for the page, in a fixed order. Two of them carry %s and %d
    // placeholders.
    UIWords = {QStringLiteral("Correction:"),     QStringLiteral("Key: %s"),  QStringLiteral("Total found entries: %d"),
               QStringLiteral("Risk Level is"),   QStringLiteral("Safe"),     QStringLiteral("Caution"),
               QStringLiteral("Extreme Caution"), QStringLiteral("Status: "), QStringLiteral("found"),
               QStringLiteral("need check"),      QStringLiteral("check OK"), QStringLiteral("check failed")};

    // Folder passes use scan-directory lists and registry passes use multi-threaders, one pool
    // each for scanning and counting. The short names distinguish the four pools.
    ThreadsScanDir = std::make_unique<TThreadScanDirList>(QStringLiteral("ScDir"));
    ThreadsScanReg = std::make_unique<TMultiThreader>(QStringLiteral("ScReg"));
    ThreadsCountDir = std::make_unique<TThreadScanDirList>(QStringLiteral("CntDir"));
    ThreadsCountReg = std::make_unique<TMultiThreader>(QStringLiteral("CntReg"));
}

// Same formula as the constructor, so resetting to defaults gives the constructed value.
void TRegFixClass::SetDefaultMaxThreadsScanReg()
{
    MaxThreadsScanReg = 2 * Processors();
}

void TRegFixClass::SetDefaultMaxThreadsScanDir()
{
    MaxThreadsScanDir = 4 * Processors();
}

// Shutdown runs in dependency order: timer, then pools, then scanners and file search, then
// mutexes and hives, and the owned objects last.
TRegFixClass::~TRegFixClass()
{
    TTraceScope trace("TRegFixClass.Destroy");
    StopProgressTimer();
    // No worker may report into a half-destroyed engine: stop and wait for every pass first.
    for (TMultiThreader* pool :
         {static_cast<TMultiThreader*>(ThreadsScanReg.get()), static_cast<TMultiThreader*>(ThreadsCountReg.get()),
          static_cast<TMultiThreader*>(ThreadsScanDir.get()), static_cast<TMultiThreader*>(ThreadsCountDir.get())}) {
        // The termination handlers are cleared before TerminateAll, so stopping a pool cannot call
        // back into the engine being destroyed.
        pool->OnTerminateAll = nullptr;
        pool->OnThreadTerminate = nullptr;
        pool->TerminateAll();
        (void)pool->WaitForAll();
    }
    // Registry scanners that are still allocated are stopped individually after their pools have
    // been waited for.
    for (auto& a : ClassScanRegArray)
        if (a)
            a->Stop();
    // The file search is only flagged to stop here. Its object is not released by this destructor.
    if (m_fileSearch)
        m_fileSearch->bStop = true;
    ReleaseScanMutexes();
    // Hives loaded for a scan are not left mounted behind the engine's back.
    (void)UnloadHives();
    m_hiveList.reset();
    ThreadsScanDir.reset();
    ThreadsScanReg.reset();
    ThreadsCountDir.reset();
    ThreadsCountReg.reset();
    m_groupsAll.reset();
    for (auto& l : m_lists)
        l.reset();
    if (SearchStringsList) {
        // The attached values are markers, not objects.
        for (int i = 0; i < SearchStringsList->GetCount(); ++i)
            SearchStringsList->SetObjects(i, nullptr);
        SearchStringsList.reset();
    }
}

// ---------------------------------------------------------------------------------------------
// Settings

void TRegFixClass::ReportError(const QString& Text)
{
    // The text is stored before the handler runs, so a handler that reads the engine's last error
    // sees this message.
    wsLastError = Text;
    TraceMsgW(Text);
    if (OnErrorMessage)
        OnErrorMessage(Text);
}

// Without a current machine there is nothing to refresh and the result is empty. A failed refresh
// is only traced, and the store's own load error is what gets returned.
QString TRegFixClass::RegistryLoadError()
{
    if (!TMachine::HasCurrent())
        return QString();
    TRegistryStore& store = TMachine::Current().Registry();
    QString why;
    if (!store.Refresh(&why))
        TraceMsgW(QStringLiteral("The registry could not be read again whole: %1").arg(why));
    return store.LoadError().trimmed();
}

bool TRegFixClass::LoadScanSettings(TNTSettingsStorageW* ExclusionsStorage)
{
    TTraceScope trace("TRegFixClass.LoadScanSettings");
    (void)LoadStringsFromRegIniSectionChecked(ExclusionsStorage, QStringLiteral("Excluded_drvs"), ExcludedDrives.get(),
                                              true);
    (void)LoadStringsFromRegIniSectionChecked(ExclusionsStorage, QStringLiteral("Excluded_paths"), ExcludedPaths.get(),
                                              true);
    // Default excluded folders are loaded only when no path is checked and the section does not
    // exist at all. A present section with every path unchecked therefore stays empty by choice.
    if (ExcludedPaths->GetCount() == 0 &&
        !(ExclusionsStorage && ExclusionsStorage->SectionExists(QStringLiteral("Excluded_paths")))) {
        QString reportedBelow; // the definitions' own load names the same trouble
        (void)m_exclusions->LoadExcludedScanFoldersDefault(ExcludedPaths.get(), reportedBelow);
    }
    // Searching paths are loaded before the definitions, so they are set even when the definitions
    // fail.
    LoadSearchingPaths(ExclusionsStorage);

    QString version;
    QString error;
    // The definitions state is recorded for both outcomes. Only a successful load updates the
    // definitions version and clears the last error.
    const bool loaded = m_exclusions->LoadScanSettings(ExclusionsStorage, version, error);
    m_definitionsState = loaded ? TDefinitionsState::dsLoaded : TDefinitionsState::dsFailed;
    if (!loaded) {
        ReportError(error);
        return false;
    }
    wsDefFileVersion = version;
    wsLastError.clear();
    return true;
}

void TRegFixClass::LoadScanSettings(const QString& Section, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.RF_LoadScanSettings");
    if (!Storage)
        return;
    // Each value is read with the current field as its default, and a value outside low..high is
    // ignored. For example, a stored MaxThreadsScanReg of 0 leaves the processor-based default in
    // place.
    auto ranged = [&](const char* key, std::int32_t& field, int low, int high) {
        const int v = Storage->ReadInteger(Section, QLatin1String(key), field);
        if (v >= low && v <= high)
            field = v;
    };
    ranged("RegScanPriority", RegScanPriority, 1, 5);
    ranged("MaxThreadsScanReg", MaxThreadsScanReg, 1, 99);
    ranged("MaxThreadsScanDir", MaxThreadsScanDir, 1, 99);
    ranged("MaxThreadsCountReg", MaxThreadsCountReg, 1, 99);
    ranged("MaxThreadsCountDir", MaxThreadsCountDir, 1, 99);
    ranged("MaxLevelCountReg", MaxLevelCountReg, 1, 99);
    ranged("MaxLevelCountDir", MaxLevelCountDir, 1, 99);
    // Flags also default to their current value, so an absent key changes nothing.
    auto flag = [&](const char* key, bool& field) { field = Storage->ReadBool(Section, QLatin1String(key), field); };
    flag("UseRegThreads", UseRegThreads);
    flag("UseDirThreads", UseDirThreads);
    flag("FreeRegThreadsOnTerminate", FreeRegThreadsOnTerminate);
    flag("UseCountRegThreads", UseCountRegThreads);
    flag("UseCountDirThreads", UseCountDirThreads);
    flag("WaitForFinishCountReg", WaitForFinishCountReg);
    flag("WaitForFinishCountDir", WaitForFinishCountDir);
    flag("ShowReadOnlyEntries", ShowReadOnlyEntries);
    flag("bWarningTotalFoundEntries", bWarningTotalFoundEntries);
    // A threshold below 1 turns the total-found warning off, whatever the stored flag says.
    iWarningTotalFoundEntries =
        Storage->ReadInteger(Section, QStringLiteral("iWarningTotalFoundEntries"), iWarningTotalFoundEntries);
    if (iWarningTotalFoundEntries < 1)
        bWarningTotalFoundEntries = false;
    flag("LoadScanUserHives", LoadScanUserHives);
    flag("bTimerTickEnabled", bTimerTickEnabled);
    // The timer period and MaxCheckModifyCycles are taken as stored, with no range check.
    iTimerTickPeriod = Storage->ReadInteger(Section, QStringLiteral("iTimerTickPeriod"), iTimerTickPeriod);
    flag("ScanRegCategoryFromLowToHigh", ScanRegCategoryFromLowToHigh);
    MaxCheckModifyCycles = Storage->ReadInteger(Section, QStringLiteral("MaxCheckModifyCycles"), MaxCheckModifyCycles);
    flag("NeedBackup", NeedBackup);

    // Categories 0 to 14 each have a character (one beyond the end of the text is on); the search
    // category is never switched on by the settings. The scan page offers only the listed
    // categories and builds the set of a scan from its own list.
    const QString s = Storage->ReadString(Section, QStringLiteral("ScanFor"), QStringLiteral("111111111111111111"));
    // For example, a stored "101" enables categories 0 and 2, disables 1, and enables every later
    // category because those indexes fall beyond the text. "255" enables all of them.
    ScanFor.Clear();
    for (int n = 0; n < EntryTypeCount - 1; ++n)
        if (s == QStringLiteral("255") || n >= s.size() || s.at(n) == u'1')
            ScanFor.Include(TEntryType(n));
}

// Only this subset is written. Priority, count thread limits, count depths, wait flags, timer
// settings and modify cycles are read by the loader but left unchanged in storage here.
void TRegFixClass::SaveScanSettings(const QString& Section, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.RF_SaveScanSettings");
    if (!Storage)
        return;
    Storage->WriteInteger(Section, QStringLiteral("MaxThreadsScanReg"), MaxThreadsScanReg);
    Storage->WriteInteger(Section, QStringLiteral("MaxThreadsScanDir"), MaxThreadsScanDir);
    Storage->WriteBool(Section, QStringLiteral("UseRegThreads"), UseRegThreads);
    Storage->WriteBool(Section, QStringLiteral("UseDirThreads"), UseDirThreads);
    Storage->WriteBool(Section, QStringLiteral("UseCountRegThreads"), UseCountRegThreads);
    Storage->WriteBool(Section, QStringLiteral("UseCountDirThreads"), UseCountDirThreads);
    Storage->WriteBool(Section, QStringLiteral("ShowReadOnlyEntries"), ShowReadOnlyEntries);
    Storage->WriteBool(Section, QStringLiteral("bWarningTotalFoundEntries"), bWarningTotalFoundEntries);
    Storage->WriteInteger(Section, QStringLiteral("iWarningTotalFoundEntries"), iWarningTotalFoundEntries);
    Storage->WriteBool(Section, QStringLiteral("LoadScanUserHives"), LoadScanUserHives);
    Storage->WriteBool(Section, QStringLiteral("NeedBackup"), NeedBackup);
    QString s;
    // One character per category below the last, the same length and order the loader reads back.
    for (int n = 0; n < EntryTypeCount - 1; ++n)
        s += ScanFor.Has(TEntryType(n)) ? u'1' : u'0';
    Storage->WriteString(Section, QStringLiteral("ScanFor"), s);
}

void TRegFixClass::LoadSearchSettings(const QString& Section, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.RF_LoadSearchSettings");
    if (!Storage)
        return;
    ShowReadOnlyEntries = Storage->ReadBool(Section, QStringLiteral("ShowReadOnlyEntries"), ShowReadOnlyEntries);
    LoadScanUserHives = Storage->ReadBool(Section, QStringLiteral("LoadScanUserHives"), LoadScanUserHives);
    // Unlike the other values, case sensitivity and search-all reset to false when their keys are
    // absent instead of keeping their current value.
    bSearchCaseSensitive = Storage->ReadBool(Section, QStringLiteral("SearchCaseSensitive"), false);
    bSearchAll = Storage->ReadBool(Section, QStringLiteral("SearchAll"), false);
    // A stored 0 becomes 7, and only the low three bits are kept. For example, 12 gives 12 & 7 =
    // 4.
    int places = Storage->ReadInteger(Section, QStringLiteral("SearchRegIn"), 7);
    if (places == 0)
        places = 7;
    SearchRegIn = TSearchInSet::FromByte(std::uint8_t(places & 7));
}

void TRegFixClass::SaveSearch(const QString& Section, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.RF_SaveSearch");
    if (!Storage)
        return;
    Storage->WriteBool(Section, QStringLiteral("ShowReadOnlyEntries"), ShowReadOnlyEntries);
    Storage->WriteBool(Section, QStringLiteral("LoadScanUserHives"), LoadScanUserHives);
    Storage->WriteBool(Section, QStringLiteral("SearchCaseSensitive"), bSearchCaseSensitive);
    Storage->WriteBool(Section, QStringLiteral("SearchAll"), bSearchAll);
    // An empty set is written as 7, which the loader would read back as all places anyway.
    Storage->WriteInteger(Section, QStringLiteral("SearchRegIn"), SearchRegIn.Empty() ? 7 : SearchRegIn.Byte());
}

void TRegFixClass::LoadSearchingPaths(TNTSettingsStorageW* ExclusionsStorage)
{
    TTraceScope trace("TRegFixClass.LoadSearchingPaths");
    // The checked helper returns true whenever the section has names, even when none of them is
    // checked.
    const bool hasNames = LoadStringsFromRegIniSectionChecked(ExclusionsStorage, QStringLiteral("Searching_paths"),
                                                              SearchingPaths.get(), true);
    // Default drive roots are added only when the section is missing or empty and the list is
    // still empty. A section whose paths are all unchecked leaves the list empty.
    if (!hasNames && SearchingPaths->GetCount() == 0)
        ResetScanFoldersList(SearchingPaths.get());
}

void TRegFixClass::ResetScanFoldersList(TWStrList* List)
{
    if (!List)
        return;
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        const QString root = QString(QChar(letter)) + QStringLiteral(":\\");
        if (IsDriveReadyW(root))
            List->Add(root);
    }
}

bool TRegFixClass::LoadExcludedScanFoldersDefault(TWStrList* List)
{
    TTraceScope trace("TRegFixClass.LoadExcludedScanFoldersDefault");
    QString error;
    const bool ok = m_exclusions->LoadExcludedScanFoldersDefault(List, error);
    // A failure with no message text is returned as false but not reported.
    if (!ok && !error.isEmpty())
        ReportError(error);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Exclusion and risk lists

void TRegFixClass::LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* ExclusionsStorage)
{
    TTraceScope trace("TRegFixClass.LoadExcludedRegEntriesFromSettings");
    m_exclusions->LoadExcludedRegEntriesFromSettings(ExclusionsStorage);
}

bool TRegFixClass::ReloadExcludedRegEntriesForFix(TNTSettingsStorageW* ExclusionsStorage)
{
    return m_exclusions->ReloadExcludedRegEntriesForFix(ExclusionsStorage);
}

void TRegFixClass::FillRegKeysToExcludeListsType(TEntryType Category)
{
    TTraceScope trace("TRegFixClass.FillRegKeysToExcludeListsType");
    // A category with no list, or one outside the list array, does nothing.
    if (TEntries* list = EntryList(Category))
        m_exclusions->FillRegKeysToExcludeListsType(Category, *list);
}

void TRegFixClass::FillRegKeysToRiskListsType(TEntryType Category)
{
    TTraceScope trace("TRegFixClass.FillRegKeysToRiskListsType");
    if (TEntries* list = EntryList(Category))
        m_exclusions->FillRegKeysToRiskListsType(Category, *list);
}

bool TRegFixClass::AddEntryToExcludedRegEntries(TEntry* Entry, const QString& Comment, QString& Text)
{
    // Text is cleared first, so a null entry or an entry with no list returns false with an empty
    // text.
    Text.clear();
    TEntries* list = Entry ? EntryList(Entry->EntryType) : nullptr;
    return list && m_exclusions->AddEntryToExcludedRegEntries(*list, Entry, Comment, Text);
}

bool TRegFixClass::AddEntryToRiskRegEntries(TEntry* Entry, const QString& Comment, QString& Text)
{
    Text.clear();
    TEntries* list = Entry ? EntryList(Entry->EntryType) : nullptr;
    return list && m_exclusions->AddEntryToRiskRegEntries(*list, Entry, Comment, Text);
}

bool TRegFixClass::RemoveEntryFromRiskRegEntries(TEntry* Entry, const QString& Comment, QString& Text)
{
    Text.clear();
    TEntries* list = Entry ? EntryList(Entry->EntryType) : nullptr;
    return list && m_exclusions->RemoveEntryFromRiskRegEntries(*list, Entry, Comment, Text);
}

void TRegFixClass::SaveExcludedRegEntriesToSettings(TNTSettingsStorageW* ExclusionsStorage)
{
    m_exclusions->SaveExcludedRegEntriesToSettings(ExclusionsStorage);
}

void TRegFixClass::SaveRiskRegEntriesToSettings(TNTSettingsStorageW* ExclusionsStorage)
{
    m_exclusions->SaveRiskRegEntriesToSettings(ExclusionsStorage);
}

bool TRegFixClass::LoadExcludedRegEntriesDefaultLang(const QString& Language)
{
    return m_exclusions->LoadExcludedRegEntriesDefaultLang(Language);
}

// ---------------------------------------------------------------------------------------------
// Counts and positions

TEntries* TRegFixClass::EntryList(TEntryType Category) const
{
    // Out-of-range categories give null instead of indexing past the array. The callers above test
    // for this.
    const auto index = std::size_t(Category);
    return index < m_lists.size() ? m_lists[index].get() : nullptr;
}

QString TRegFixClass::RegEntriesPrefix(TEntryType Category) const
{
    const auto index = std::size_t(Category);
    return index < m_prefixes.size() ? m_prefixes[index] : QString();
}

// Sums every list, including the unlisted empty-key and search-match categories.
std::int32_t TRegFixClass::GetTotalEntriesCount() const
{
    std::int32_t n = 0;
    for (const auto& l : m_lists)
        if (l)
            n += l->GetCount();
    return n;
}

// An unknown category counts as 0 checked.
std::int32_t TRegFixClass::GetCheckedEntriesCount(TEntryType Category) const
{
    const TEntries* list = EntryList(Category);
    return list ? list->CheckedCount() : 0;
}

std::int32_t TRegFixClass::GetTotalCheckedEntriesCount() const
{
    std::int32_t n = 0;
    for (int c = 0; c < EntryTypeCount; ++c)
        n += GetCheckedEntriesCount(TEntryType(c));
    return n;
}

// Position among listed categories only. For example, a category with one unlisted category before
// it gets its own number minus one, and an unlisted category gets -1.
std::int32_t TRegFixClass::CategoryToListIndex(TEntryType Category)
{
    if (!IsCategoryListed(Category))
        return -1;
    std::int32_t n = 0;
    for (int c = 0; c < int(Category); ++c)
        if (IsCategoryListed(TEntryType(c)))
            ++n;
    return n;
}

// Reverse lookup by trying each category in turn. An index that matches none, such as -1 or one
// past the end, yields etSrchMatch.
TEntryType TRegFixClass::ListIndexToCategory(std::int32_t Index)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        if (CategoryToListIndex(TEntryType(c)) == Index)
            return TEntryType(c);
    return etSrchMatch;
}

// Same counting as the list index, but over the categories enabled in ScanFor, so the result
// changes whenever ScanFor changes.
std::int32_t TRegFixClass::CategoryToEnabledIndex(TEntryType Category) const
{
    if (!ScanFor.Has(Category))
        return -1;
    std::int32_t n = 0;
    for (int c = 0; c < int(Category); ++c)
        if (ScanFor.Has(TEntryType(c)))
            ++n;
    return n;
}

// Returns etSrchMatch when no enabled category has that position.
TEntryType TRegFixClass::EnabledIndexToCategory(std::int32_t Index) const
{
    for (int c = 0; c < EntryTypeCount; ++c)
        if (CategoryToEnabledIndex(TEntryType(c)) == Index)
            return TEntryType(c);
    return etSrchMatch;
}

TRiskLevel TRegFixClass::ListIndexToRiskLevel(std::int32_t Index)
{
    // Any index outside the risk range falls back to low risk instead of failing.
    return Index >= 0 && Index < RiskLevelCount ? TRiskLevel(Index) : TRiskLevel::rlLow;
}

// ---------------------------------------------------------------------------------------------
// Groups

TEntriesGroupSet* TRegFixClass::GetGroupSet(int Index) const
{
    return m_groupsAll->GetGroupSet(Index);
}

TEntriesGroupSet* TRegFixClass::GetCurrentGroupSet() const
{
    // The current set is the one chosen by iGroupView, which every visible-group routine below
    // works through.
    return GetGroupSet(iGroupView);
}

TEntriesGroup* TRegFixClass::GetGroupOfEntry(const TEntry* Entry) const
{
    return m_groupsAll->GetGroupOfEntry(iGroupView, Entry);
}

TEntriesGroup* TRegFixClass::GetVisibleGroupOfEntry(const TEntry* Entry) const
{
    TEntriesGroup* g = GetGroupOfEntry(Entry);
    // An entry whose group is hidden is reported as having no group.
    return g && g->Visible ? g : nullptr;
}

TEntriesGroup* TRegFixClass::GetVisibleGroup(int N) const
{
    const TEntriesGroupSet* set = GetCurrentGroupSet();
    // N counts only visible groups of the current set, not all of its groups.
    return set ? set->GetVisibleGroup(N) : nullptr;
}

bool TRegFixClass::IsEntryInVisibleGroup(const TEntry* Entry, int N) const
{
    return m_groupsAll->IsEntryInGroup(Entry, GetVisibleGroup(N));
}

void TRegFixClass::ResetGroupsVisibleFlag()
{
    // Groups in sets other than the current view are hidden. In the category view, group g is
    // shown only when category g is enabled in ScanFor, and in any other view every group is
    // shown.
    for (int s = 0; s < GroupSetCount; ++s) {
        TEntriesGroupSet* set = GetGroupSet(s);
        if (!set)
            continue;
        for (int g = 0; g < set->GetGroupCount(); ++g) {
            TEntriesGroup* group = set->GetGroup(g);
            if (s != iGroupView)
                group->Visible = false;
            else if (s == gkCategory)
                group->Visible = g < EntryTypeCount && ScanFor.Has(TEntryType(g));
            else
                group->Visible = true;
        }
    }
}

void TRegFixClass::RegroupSet(int Index)
{
    m_groupsAll->Regroup(Index);
}

void TRegFixClass::SetGroupChangedFlag(TEntriesGroup* Group, bool Value)
{
    if (Group)
        Group->Changed = Value;
}

void TRegFixClass::SetGroupChanged(int N, bool Value)
{
    // N is a visible-group position. A position with no group changes nothing.
    SetGroupChangedFlag(GetVisibleGroup(N), Value);
}

bool TRegFixClass::HasChangedGroups() const
{
    // Only the current view's groups are checked for changes.
    const TEntriesGroupSet* set = GetCurrentGroupSet();
    if (!set)
        return false;
    for (int g = 0; g < set->GetGroupCount(); ++g)
        if (set->GetGroup(g)->Changed)
            return true;
    return false;
}

void TRegFixClass::ClearAll()
{
    TTraceScope trace("TRegFixClass.ClearAll");
    // A folder search still holding references to the entries must not see them freed.
    ForgetMaskEntry(nullptr);
    // Groups are cleared before the lists free their entries, and the targets are dropped last.
    m_groupsAll->ClearAll();
    for (auto& l : m_lists)
        if (l)
            l->ClearEntries();
    m_targets.clear();
}

// Removes the entry from mask tracking and from the groups, then from its owning list. The
// caller's pointer is nulled so it cannot be used after deletion.
void TRegFixClass::RemoveEntry(TEntry*& Entry)
{
    if (!Entry)
        return;
    ForgetMaskEntry(Entry);
    m_groupsAll->RemoveEntry(Entry);
    // An entry with no owner is only taken out of the groups and is not deleted here.
    if (Entry->Owner) {
        TEntries* owner = Entry->Owner;
        (void)owner->DeleteEntry(Entry);
    }
    Entry = nullptr;
}

void TRegFixClass::SetUndoFileType(TRegFileType /*Type*/)
{
    // The entry lists write every undo file as version 5.00 text: REGEDIT4 text in the ANSI code
    // page cannot carry every name and text, and an undo file must restore exactly.
}

// ---------------------------------------------------------------------------------------------
// Texts from the page

void TRegFixClass::FillGroupCaptions()
{
    TTraceScope trace("TRegFixClass.FillGroupCaptions");
    // Caption and description handlers edit the group's text in place, and the image handler
    // replaces the index. Any handler that is absent leaves that part of the group unchanged.
    auto fill = [](TEntriesGroup* g, auto&& caption, auto&& description, auto&& image) {
        if (!g)
            return;
        if (caption)
            caption(g->Caption);
        if (description)
            description(g->Description);
        if (image)
            g->ImageIndex = image();
    };
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        // Each category handler is wrapped together with its category, or passed as null when the
        // page has not set it.
        fill(m_groupsAll->GetCategoryGroup(category),
             OnGroupCategoryCaption
                 ? std::function<void(QString&)>([&](QString& t) { OnGroupCategoryCaption(t, category); })
                 : nullptr,
             OnGroupCategoryDescription
                 ? std::function<void(QString&)>([&](QString& t) { OnGroupCategoryDescription(t, category); })
                 : nullptr,
             OnGroupCategoryImage ? std::function<int()>([&] { return OnGroupCategoryImage(category); }) : nullptr);
    }
    for (int r = 0; r < RiskLevelCount; ++r) {
        const auto risk = TRiskLevel(r);
        fill(m_groupsAll->GetRiskGroup(risk),
             OnGroupRiskCaption ? std::function<void(QString&)>([&](QString& t) { OnGroupRiskCaption(t, risk); })
                                : nullptr,
             OnGroupRiskDescription
                 ? std::function<void(QString&)>([&](QString& t) { OnGroupRiskDescription(t, risk); })
                 : nullptr,
             OnGroupRiskImage ? std::function<int()>([&] { return OnGroupRiskImage(risk); }) : nullptr);
    }
    // Handles group families addressed by number: 2 filter groups, 5 correction groups and 4
    // availability groups.
    auto indexed = [&](auto getGroup, int count, auto& caption, auto& description, auto& image) {
        for (int i = 0; i < count; ++i)
            fill(getGroup(i), caption ? std::function<void(QString&)>([&](QString& t) { caption(t, i); }) : nullptr,
                 description ? std::function<void(QString&)>([&](QString& t) { description(t, i); }) : nullptr,
                 image ? std::function<int()>([&] { return image(i); }) : nullptr);
    };
    indexed([this](int i) { return m_groupsAll->GetFilterGroup(i); }, 2, OnGroupFilterCaption, OnGroupFilterDescription,
            OnGroupFilterImage);
    // The single group takes the handlers directly, since they need no index.
    fill(m_groupsAll->GetOneGroup(), OnGroupOneCaption, OnGroupOneDescription, OnGroupOneImage);
    indexed([this](int i) { return m_groupsAll->GetCorrectionGroup(i); }, 5, OnGroupCorrectionCaption,
            OnGroupCorrectionDescription, OnGroupCorrectionImage);
    indexed([this](int i) { return m_groupsAll->GetCorrAvailableGroup(i); }, 4, OnGroupAvailabilityCaption,
            OnGroupAvailabilityDescription, OnGroupAvailabilityImage);
}

void TRegFixClass::FillCorrectionStrings()
{
    TTraceScope trace("TRegFixClass.FillCorrectionStrings");
    // Without a handler the built-in captions stay. Otherwise each caption is passed in with its
    // current text, so the handler may keep it or replace it.
    if (!OnGetCorrectionText)
        return;
    for (int k = 0; k < CorrectionTypeDescrCount; ++k) {
        QString text = CorrectionCaptionArray[std::size_t(k)];
        OnGetCorrectionText(text, TCorrectionTypeDescr(k));
        CorrectionCaptionArray[std::size_t(k)] = text;
    }
}

void TRegFixClass::procFillInvalidEntriesErrorDescriptions()
{
    TTraceScope trace("TRegFixClass.procFillInvalidEntriesErrorDescriptions");
    // Each category and error type pair gets the same treatment: the current text goes in, and
    // whatever the handler leaves is stored back into that category's row.
    if (!OnGetErrorDescription)
        return;
    for (int c = 0; c < EntryTypeCount; ++c) {
        for (int k = 0; k < ErrorTypeCount; ++k) {
            QString text = ErrorDescriptionArrays[std::size_t(c)][std::size_t(k)];
            OnGetErrorDescription(text, TEntryType(c), TErrorType(k));
            ErrorDescriptionArrays[std::size_t(c)][std::size_t(k)] = text;
        }
    }
}

} // namespace cvn
