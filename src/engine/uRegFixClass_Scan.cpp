// The registry pass of the engine: other users' hives, key and folder counting, the analyzers on
// a pool (or one after another in the main thread), each finding turned into an entry, the view
// filter, the found-entry limit, pause and stop, the scan mutexes, the progress tick and the end
// of the pass.

#include "engine/uRegFixClass.h"

#include "engine/analyz_reg3.h"
#include "engine/uEntriesGroups.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uFileSearchW.h"
#include "engine/uMultiThreader.h"
#include "engine/uRegFixExclusions.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <array>

namespace cvn {

using enum TEntryType;

namespace {

/// How often the main thread takes the findings the scan threads queued.
constexpr int FoundDeliveryPeriodMs = 10;
/// The longest the main thread takes findings in at one go before it looks at its events again.
constexpr std::int64_t FoundDeliveryBudgetMs = 40;

QThread::Priority PriorityOf(std::int32_t level)
{
    switch (level) {
    case 1:
        return QThread::LowestPriority;
    case 2:
        return QThread::LowPriority;
    case 4:
        return QThread::HighPriority;
    case 5:
        return QThread::HighestPriority;
    default:
        return QThread::NormalPriority;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scan mutexes

bool TRegFixClass::TakeScanMutexes()
{
    // A pass of this engine holds the mutexes itself: a second pass is refused like one of another
    // process, never started over the running one.
    if (m_regPassActive || m_dirPassActive || hScanMutex != 0 || hScanMutexGlobal != 0)
        return false;
    // Where no process can hold a scan mutex (the runtime folder is refused), the pass goes on
    // without one, as on a system without named mutexes.
    return AcquireScanMutexes(hScanMutex, hScanMutexGlobal) != TScanMutexResult::smBusy;
}

void TRegFixClass::ReleaseScanMutexes()
{
    // A pass whose end is never reported (the engine goes during it) stops remembering what it
    // found on disk all the same.
    if (m_regPassActive)
        EndPathCheckPass();
    cvn::ReleaseScanMutexes(hScanMutex, hScanMutexGlobal);
}

std::vector<TEntryType> TRegFixClass::ScanOrder() const
{
    std::vector<TEntryType> order;
    for (int i = 0; i < EntryTypeCount; ++i) {
        const int c = ScanRegCategoryFromLowToHigh ? i : EntryTypeCount - 1 - i;
        if (ScanFor.Has(TEntryType(c)))
            order.push_back(TEntryType(c));
    }
    return order;
}

// ---------------------------------------------------------------------------------------------
// Other users' hives

bool TRegFixClass::ReadListHivesToLoad()
{
    TTraceScope trace("TRegFixClass.ReadListHivesToLoad");
    m_hivesBackedUp = false;
    if (!m_hiveList)
        m_hiveList = std::make_unique<THiveListDll>();
    if (!m_hiveList->ReadHivesToLoad()) {
        ReportError(QStringLiteral("The hives of the other users cannot be listed: %1").arg(m_hiveList->LastError()));
        return false;
    }
    return true;
}

bool TRegFixClass::HasHivesToLoad() const
{
    return m_hiveList && !m_hiveList->HivesToLoad().isEmpty();
}

bool TRegFixClass::BackupLoadedHives(const QString& Folder)
{
    TTraceScope trace("TRegFixClass.BackupLoadedHives");
    m_hivesBackedUp = false;
    if (!m_hiveList) {
        ReportError(QStringLiteral("The hives of the other users were not listed."));
        return false;
    }
    // No other user's hive waits to be loaded: nothing needs a copy, whatever the folder.
    if (m_hiveList->HivesToLoad().isEmpty()) {
        m_hivesBackedUp = true;
        return true;
    }
    // A hive that would be loaded without its copy is not backed up at all: no folder, no load.
    if (Folder.isEmpty()) {
        ReportError(QStringLiteral("The hives of the other users are not loaded: no folder for their backup."));
        return false;
    }
    m_hivesBackedUp = m_hiveList->BackupHivesToLoad(Folder);
    if (!m_hivesBackedUp)
        ReportError(QStringLiteral("The hives of the other users cannot be backed up, so they are not loaded: %1")
                        .arg(m_hiveList->LastError()));
    return m_hivesBackedUp;
}

bool TRegFixClass::LoadHives()
{
    TTraceScope trace("TRegFixClass.LoadHives");
    // A hive is never opened for changes without its copy.
    if (!m_hiveList || !m_hivesBackedUp) {
        ReportError(QStringLiteral("The hives of the other users are not loaded: they were not backed up."));
        return false;
    }
    const bool ok = m_hiveList->LoadUserHives();
    // The analyzers read the subkeys of HKEY_USERS afresh.
    ClearUserHives();
    if (!ok)
        ReportError(QStringLiteral("The hives of the other users cannot be loaded: %1").arg(m_hiveList->LastError()));
    return ok;
}

bool TRegFixClass::UnloadHives()
{
    TTraceScope trace("TRegFixClass.UnloadHives");
    if (!HivesLoaded())
        return true;
    const bool ok = m_hiveList->UnloadUserHives();
    ClearUserHives();
    if (!ok)
        ReportError(QStringLiteral("The hives of the other users cannot be unloaded: %1").arg(m_hiveList->LastError()));
    return ok;
}

bool TRegFixClass::HivesLoaded() const
{
    return m_hiveList && !m_hiveList->LoadedUserHives().isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Preparing the analyzers

void TRegFixClass::FillAnalyseKeys()
{
    TTraceScope trace("TRegFixClass.FillAnalyseKeys");
    for (int c = 0; c < EntryTypeCount; ++c) {
        if (!ScanFor.Has(TEntryType(c)))
            continue;
        FillRegKeysToExcludeListsType(TEntryType(c));
        FillRegKeysToRiskListsType(TEntryType(c));
    }
}

void TRegFixClass::InitClassScanReg(TClassScanReg* Analyzer)
{
    TTraceScope trace("TRegFixClass.procClassScanRegInit");
    if (!Analyzer)
        return;
    Analyzer->SetExcludedNames(ExcludedDrives.get());
    if (auto* search = dynamic_cast<TClassScanRegForStrMatchesA*>(Analyzer)) {
        search->SearchStrings.Clear();
        if (SearchStringsList)
            for (int i = 0; i < SearchStringsList->GetCount(); ++i)
                if (SearchStringsList->Objects(i) == reinterpret_cast<void*>(std::intptr_t(1)))
                    search->SearchStrings.Add(SearchStringsList->Strings(i));
        search->bSearchCaseSensitive = bSearchCaseSensitive;
        search->bSearchAll = bSearchAll;
        search->SetSearchPlaces(LoadScanUserHives, SearchRegIn.Byte());
    }
    if (auto* run = dynamic_cast<TClassScanRegForRunEntries*>(Analyzer)) {
        run->KnownRunFiles.Clear();
        run->KnownRunFiles.AddStrings(m_exclusions->KnownRunFilesList.get());
    }
    Analyzer->bOnlyWritableKeys = false;
    if (auto* a = dynamic_cast<TClassScanRegA*>(Analyzer)) {
        a->AddRoots(LoadScanUserHives);
        a->ClearExcludedKeys();
        if (TEntries* list = EntryList(a->EntryType))
            (void)a->AddExcludedKeys(list->ExcludedKeys());
    }
}

void TRegFixClass::CreateScanRegThreads(TMultiThreader& Pool, bool CountMode)
{
    TTraceScope trace("TRegFixClass.CreateScanRegThreads");
    Pool.Clear();
    if (CountMode) {
        (void)Pool.SetMaxThreadsRun(MaxThreadsCountReg);
        Pool.OnTerminateAll = [this](TMultiThreader*) { OnThreadCountRegTerminateAll(); };
        Pool.OnThreadTerminate = [this](TMultiThreaderElement* w) { OnThreadCountRegTerminate(w); };
        Pool.bFreeThreadsOnTerminate = true;
    } else {
        (void)Pool.SetMaxThreadsRun(MaxThreadsScanReg);
        m_keysOfFreedWalkers = 0;
        m_countedKeysOfFreedWalkers = 0;
        Pool.OnTerminateAll = [this](TMultiThreader*) { OnScanRegTerminateAll(); };
        Pool.OnThreadTerminate = [this](TMultiThreaderElement* w) {
            // The failures of the walk are kept before a thread that frees itself is gone.
            if (auto* t = dynamic_cast<TThreadScanReg*>(w)) {
                // Findings still queued (a thread that ended without its end relay) come first.
                (void)t->DeliverFound();
                m_scanErrors << t->DeliveryErrors;
                if (!t->wsFatalError.isEmpty())
                    m_scanErrors << t->wsFatalError;
                if (t->ClassScanReg)
                    m_scanErrors << t->ClassScanReg->ScanErrors;
                // The progress keeps counting the keys of a thread that is about to be freed.
                if (ThreadsScanReg && ThreadsScanReg->bFreeThreadsOnTerminate && t->ClassScanReg) {
                    m_keysOfFreedWalkers += std::uint64_t(t->ClassScanReg->iKeysScanned.load());
                    m_countedKeysOfFreedWalkers += std::uint64_t(t->ClassScanReg->iCountedKeysScanned.load());
                }
            }
            OnScanRegTerminate();
        };
        Pool.bFreeThreadsOnTerminate = FreeRegThreadsOnTerminate;
    }
    // A scan thread of a category, and each thread that helps it walk.
    const auto bindScan = [this](TThreadScanReg& thread, TEntryType category) {
        thread.bCountMode = false;
        thread.SetPriority(category == etInvalidPath || category == etSrchMatch ? PriorityOf(RegScanPriority)
                                                                                : QThread::NormalPriority);
        if (OnScanKey) {
            const auto hook = OnScanKey;
            thread.OnSyncKey = [hook](TThreadScanReg* t) { hook(t->ClassScanReg.get()); };
        }
        // Findings are made in the thread and taken in batches: the walk never waits for the
        // main thread.
        thread.OnThreadMakeFound = [this](TThreadScanReg* t) { return MakeQueuedEntryFound(t->ClassScanReg.get()); };
    };
    // The threads that help a category walk start after every category's own thread: they take
    // the places that categories' threads leave as they end.
    std::vector<std::unique_ptr<TThreadScanRegA>> helpers;
    for (TEntryType category : ScanOrder()) {
        auto thread = std::make_unique<TThreadScanRegA>(std::uint8_t(category));
        if (!thread->ClassScanReg) {
            // A category whose analyzer is not part of the program is reported, not passed over
            // as if it were clean.
            if (!CountMode)
                m_scanErrors << QStringLiteral("%1: no analyzer for this category").arg(RegEntriesPrefix(category));
            continue;
        }
        const TEntries* list = EntryList(category);
        thread->iMaxLevel = list->CountLevel;
        if (CountMode) {
            thread->SetPriority(QThread::HighPriority);
            thread->bCountMode = true;
            thread->ClassScanReg->ProgressRecord = &m_progress[std::size_t(category)];
        } else {
            bindScan(*thread, category);
        }
        thread->ConnectClassScanReg();
        InitClassScanReg(thread->ClassScanReg.get());
        const int helping = CountMode ? 0 : SharedWalkHelpers(category);
        if (helping > 0)
            thread->ClassScanReg->WalkShare = std::make_shared<TWalkShare>(SharedWalkSplitLevel);
        std::shared_ptr<TWalkShare> share = thread->ClassScanReg->WalkShare;
        Pool.Add(std::move(thread));
        for (int i = 0; i < helping; ++i) {
            auto helper = std::make_unique<TThreadScanRegA>(std::uint8_t(category));
            if (!helper->ClassScanReg)
                break;
            helper->iMaxLevel = list->CountLevel;
            bindScan(*helper, category);
            helper->ConnectClassScanReg();
            InitClassScanReg(helper->ClassScanReg.get());
            helper->ClassScanReg->WalkShare = share;
            helper->ClassScanReg->bWalkLeader = false;
            helpers.push_back(std::move(helper));
        }
    }
    for (auto& helper : helpers)
        Pool.Add(std::move(helper));
}

int TRegFixClass::SharedWalkHelpers(TEntryType Category) const
{
    // The invalid paths are looked for in every key of the machine: by far the longest walk of a
    // pass, and one that judges each key on its own. Every other thread of the pass may help it
    // (seven at most); the other categories keep one thread each.
    if (Category != etInvalidPath || MaxThreadsScanReg < 2)
        return 0;
    return std::min(MaxThreadsScanReg - 1, 7);
}

void TRegFixClass::CreateClassScanRegArray(bool CountMode)
{
    TTraceScope trace("TRegFixClass.CreateClassScanRegArray");
    for (int c = 0; c < EntryTypeCount; ++c) {
        auto& slot = ClassScanRegArray[std::size_t(c)];
        slot.reset();
        const auto category = TEntryType(c);
        if (!ScanFor.Has(category))
            continue;
        auto analyzer = NewCategoryAnalyzer(std::uint8_t(c));
        if (!analyzer) {
            if (!CountMode)
                m_scanErrors << QStringLiteral("%1: no analyzer for this category").arg(RegEntriesPrefix(category));
            continue;
        }
        analyzer->bThreaded = false;
        const auto hook = OnScanKey;
        analyzer->SetMode(
            CountMode, EntryList(category)->CountLevel, [this](TClassScanReg* w) { OnScanRegEntryFound(w); },
            hook ? TClassScanReg::TNotifyEvent([hook](TClassScanReg* w) { hook(w); }) : TClassScanReg::TNotifyEvent(),
            [this](TClassScanReg*) { OnScanRegTerminate(); });
        InitClassScanReg(analyzer.get());
        analyzer->ProgressRecord = &m_progress[std::size_t(c)];
        slot = std::move(analyzer);
    }
}

void TRegFixClass::DestroyClassScanRegArray()
{
    TTraceScope trace("TRegFixClass.DestroyClassScanRegArray");
    for (auto& slot : ClassScanRegArray)
        slot.reset();
}

// ---------------------------------------------------------------------------------------------
// Counting

void TRegFixClass::StartCountReg()
{
    TTraceScope trace("TRegFixClass.StartCountReg");
    if (IsCountRegRunning()) {
        StopCountReg();
        (void)WaitPumping([this] { return !IsCountRegRunning(); });
    }
    iKeysCountedTotal = 0;
    if (!UseCountRegThreads || ThreadsCountReg->IsRunning())
        return;
    CreateScanRegThreads(*ThreadsCountReg, true);
    (void)PumpOneMessage();
    ThreadsCountReg->StartAll();
    if (WaitForFinishCountReg)
        (void)WaitPumping([this] { return !ThreadsCountReg->IsRunning(); });
}

void TRegFixClass::StopCountReg()
{
    TTraceScope trace("TRegFixClass.StopCountReg");
    if (ThreadsCountReg)
        ThreadsCountReg->TerminateAll();
}

bool TRegFixClass::IsCountRegRunning() const
{
    return ThreadsCountReg && UseCountRegThreads && ThreadsCountReg->IsRunning();
}

void TRegFixClass::OnThreadCountRegTerminate(TMultiThreaderElement* Worker)
{
    auto* t = dynamic_cast<TThreadScanReg*>(Worker);
    if (!t)
        return;
    const std::int64_t count = t->iRegistryCount();
    TraceMsgInt("OnThreadCountRegTerminate; counter", std::int32_t(count));
    iKeysCountedTotal += std::uint64_t(count);
    if (t->ClassScanReg && t->ClassScanReg->ProgressRecord)
        static_cast<TScanProgressRec*>(t->ClassScanReg->ProgressRecord)->iKeysTotal = std::int32_t(count);
}

void TRegFixClass::OnThreadCountRegTerminateAll()
{
    TraceMsgInt("OnThreadCountRegTerminateAll", std::int32_t(iKeysCountedTotal));
    if (!IsDirScanRunning() && iKeysCountedTotal > 0 && OnCountFinished)
        OnCountFinished(std::int64_t(iKeysCountedTotal));
}

void TRegFixClass::procStartCountDirs()
{
    TTraceScope trace("TRegFixClass.procStartCountDirs");
    if (IsCountDirsRunning()) {
        StopCountDirs();
        (void)WaitPumping([this] { return !IsCountDirsRunning(); });
    }
    iDirsCountedTotal = 0;
    if (!UseCountDirThreads || ThreadsCountDir->IsRunning())
        return;
    TThreadScanDirList& pool = *ThreadsCountDir;
    pool.Clear();
    (void)pool.SetMaxThreadsRun(MaxThreadsCountDir);
    pool.OnTerminateAll = [this](TMultiThreader*) { OnThreadCountDirTerminateAll(); };
    pool.OnThreadTerminate = [this](TMultiThreaderElement* w) { OnThreadCountDirTerminate(w); };
    for (const QString& folder : *SearchingPaths) {
        auto thread = std::make_unique<TThreadCountDirs>();
        thread->iMaxLevel = MaxLevelCountDir;
        thread->FileSearch->ClearRoots();
        thread->FileSearch->AddRoot(folder);
        thread->FileSearch->SetExcludedFolders(ExcludedPaths.get());
        pool.Add(std::move(thread));
    }
    pool.StartAll();
    if (WaitForFinishCountDir)
        (void)WaitPumping([&pool] { return !pool.IsRunning(); });
}

void TRegFixClass::StopCountDirs()
{
    TTraceScope trace("TRegFixClass.StopCountDirs");
    if (ThreadsCountDir)
        ThreadsCountDir->TerminateAll();
}

bool TRegFixClass::IsCountDirsRunning() const
{
    return ThreadsCountDir && UseCountDirThreads && ThreadsCountDir->IsRunning();
}

void TRegFixClass::OnThreadCountDirTerminate(TMultiThreaderElement* Worker)
{
    if (auto* t = dynamic_cast<TThreadCountDirs*>(Worker))
        iDirsCountedTotal += t->iDirsCounted.load();
}

void TRegFixClass::OnThreadCountDirTerminateAll()
{
    if (!IsRegScanRunning() && !IsCountRegRunning() && iDirsCountedTotal > 0 && OnCountFinished)
        OnCountFinished(iDirsCountedTotal);
}

// ---------------------------------------------------------------------------------------------
// The pass

void TRegFixClass::RefuseRegPass(bool MutexFound)
{
    m_passRefused = true;
    if (MutexFound && OnScanMutexFound)
        OnScanMutexFound(this);
    if (OnRegScanFinished)
        OnRegScanFinished(this);
}

void TRegFixClass::DoScanReg()
{
    TTraceScope trace("TRegFixClass.DoScanReg");
    TraceMsg("Start scan");
    m_passRefused = false;
    TEntryTypeSet categories = ScanFor;
    categories.Exclude(TEntryType::etSrchMatch);
    if (m_definitionsState != TDefinitionsState::dsLoaded && !categories.Empty()) {
        // Without its exclusions a scan would report what must never be touched; only a search of
        // the registry needs none.
        ReportError(m_definitionsState == TDefinitionsState::dsFailed && !wsLastError.isEmpty()
                        ? wsLastError
                        : QStringLiteral("Error in program config: the exclusion definitions are not loaded"));
        RefuseRegPass(false);
        return;
    }
    if (const QString unreadable = RegistryLoadError(); !unreadable.isEmpty()) {
        ReportError(QStringLiteral("The registry cannot be read whole, so it is not scanned: %1").arg(unreadable));
        RefuseRegPass(false);
        return;
    }
    if (!TakeScanMutexes()) {
        RefuseRegPass(true);
        return;
    }
    (void)PumpOneMessage();
    if (IsRegScanRunning()) {
        StopRegScan();
        (void)WaitPumping([this] { return !IsRegScanRunning(); });
    }
    if (OnRegPassStarted)
        OnRegPassStarted(this);
    ClearAll();
    m_scanErrors.clear();
    m_scanLoadedHives = false;
    FillEnvVarTable();
    // What the pass finds on disk is remembered until it ends; the next pass looks again.
    BeginPathCheckPass();
    m_regPassActive = true;
    try {
        if (UseRegThreads)
            CreateScanRegThreads(*ThreadsScanReg, false);
        else
            CreateClassScanRegArray(false);
    } catch (const ECvnException& e) {
        m_scanErrors << e.Message();
        m_regPassActive = false;
        EndPathCheckPass();
        ReleaseScanMutexes();
        ReportError(e.Message());
        RefuseRegPass(false);
        return;
    }
    iFoundFiles = 0;
    iFoundEntries = 0;
    iHiddenReadOnlyEntries = 0;
    bWarningArmed = iWarningTotalFoundEntries > 0;
    bStoppedAtLimit = false;
    iKeysScannedTotal = 0;
    iCountedKeysScannedTotal = 0;
    // Each category counts the keys of this pass; the keys its count found stay.
    for (TScanProgressRec& record : m_progress)
        record.iKeysDone = 0;
    StartProgressTimer();
    TraceMsg("scan started");
    if (UseRegThreads) {
        if (!m_foundTimer) {
            m_foundTimer = std::make_unique<QTimer>();
            QObject::connect(m_foundTimer.get(), &QTimer::timeout, [this] { DeliverQueuedFound(); });
        }
        m_foundTimer->setInterval(FoundDeliveryPeriodMs);
        m_foundTimer->start();
        // With no thread to start the pool reports the end at once.
        ThreadsScanReg->StartAll();
        return;
    }
    m_inlineRegPass = true;
    m_inlineStopRequested = false;
    for (TEntryType category : ScanOrder()) {
        if (m_inlineStopRequested)
            break;
        TClassScanReg* analyzer = ClassScanRegArray[std::size_t(category)].get();
        if (!analyzer)
            continue;
        analyzer->Scan();
        m_scanErrors << analyzer->ScanErrors;
        (void)PumpOneMessage();
    }
    m_inlineRegPass = false;
    // The end is reported here, once every walk has returned: also when no category was chosen,
    // and never from inside a walk that is still on the stack.
    OnScanRegTerminateAll();
}

void TRegFixClass::StopRegScan()
{
    TTraceScope trace("TRegFixClass.StopRegScan");
    bScanPaused = false;
    if (UseRegThreads) {
        if (ThreadsScanReg)
            ThreadsScanReg->TerminateAll();
        return;
    }
    m_inlineStopRequested = m_inlineRegPass;
    for (auto& a : ClassScanRegArray)
        if (a && !a->bStop)
            a->Stop();
}

void TRegFixClass::PauseRegScan(bool Value)
{
    TTraceScope trace("TRegFixClass.PauseRegScan");
    bScanPaused = Value;
    if (UseRegThreads) {
        if (ThreadsScanReg) {
            if (Value)
                ThreadsScanReg->SuspendAll();
            else
                ThreadsScanReg->ResumeAll();
        }
        return;
    }
    // Set rather than toggled, so that two calls with the same value cannot undo each other.
    for (auto& a : ClassScanRegArray)
        if (a && !a->bStop)
            a->bPaused = Value;
}

bool TRegFixClass::IsRegScanRunning() const
{
    if (UseRegThreads)
        return ThreadsScanReg && ThreadsScanReg->IsRunning();
    return m_inlineRegPass;
}

void TRegFixClass::OnScanRegEntryFound(TClassScanReg* Analyzer)
{
    if (!Analyzer || !m_regPassActive)
        return;
    if (!ShowReadOnlyEntries && !Analyzer->bHasWriteAccess) {
        ++iHiddenReadOnlyEntries;
        return;
    }
    const TAnalyzerReport* report = AnalyzerReport(Analyzer);
    if (!report)
        return;
    ++iFoundEntries;
    TEntries* list = EntryList(report->EntryType);
    TEntry* made = list ? AddFoundEntry(*list, Analyzer) : nullptr;
    // The value as the scan judged it, kept as the scan threads keep it: a value missing from its
    // key then counts as the finding itself, not as a change since the scan.
    if (made)
        made->Scanned = ReadScannedValue(made);
    EntryFound(made);
}

std::function<void()> TRegFixClass::MakeQueuedEntryFound(TClassScanReg* Analyzer)
{
    if (!Analyzer)
        return {};
    const TAnalyzerReport* report = AnalyzerReport(Analyzer);
    // Held in a shared box: the work is copyable, the entry has one owner.
    auto found = std::make_shared<TQueuedFinding>();
    found->Category = report ? report->EntryType : TEntryType::etInvalidPath;
    found->HasReport = report != nullptr;
    found->WriteAccess = Analyzer->bHasWriteAccess;
    // The lists are made with the engine and stay while it lives; a list only reads the entry
    // made for it here (its risk lists and corrections do not change during a pass).
    if (TEntries* list = report ? EntryList(found->Category) : nullptr)
        found->Made = MakeFoundEntry(*list, Analyzer);
    if (found->Made) {
        // The value as the scan judged it, for the fix to compare with: read here beside the walk,
        // not by the main thread for every entry when the scan has ended.
        found->Made->Scanned = ReadScannedValue(found->Made.get());
        // What the main thread would otherwise make (and touch for the first time) for each entry.
        found->TargetKey = TEntryTargetKey(found->Made.get());
        found->NewTarget = std::make_shared<TEntryTarget>();
        found->NewTarget->Entries.reserve(1);
    }
    return [this, found] { OnQueuedEntryFound(*found); };
}

void TRegFixClass::OnQueuedEntryFound(TQueuedFinding& Found)
{
    if (!m_regPassActive)
        return;
    if (!ShowReadOnlyEntries && !Found.WriteAccess) {
        ++iHiddenReadOnlyEntries;
        return;
    }
    if (!Found.HasReport)
        return;
    ++iFoundEntries;
    TEntries* list = EntryList(Found.Category);
    TEntry* entry = nullptr;
    if (list && Found.Made) {
        (void)list->Add(Found.Made.get());
        entry = Found.Made.release();
    }
    EntryFound(entry, entry ? &Found : nullptr);
}

void TRegFixClass::DeliverQueuedFound()
{
    if (!UseRegThreads || !ThreadsScanReg)
        return;
    // The main thread takes the section the scan threads' synchronized calls take, without
    // waiting for it: while a finding's work asks the user (the found-entry limit), no other
    // finding and no thread's end comes in between, as when each finding was a call of its own.
    TScanRegSection& section = ScanRegSection();
    if (!section.Enter([] { return true; }))
        return;
    struct TLeave
    {
        TScanRegSection& section;
        ~TLeave() { section.Leave(); }
    } leave{section};
    // A scan whose threads find faster than the main thread takes the findings in must not keep
    // the window from the user's input (Stop above all): each tick has a budget, and a tick that
    // spends it comes back as soon as the events waiting meanwhile are served.
    QElapsedTimer spent;
    spent.start();
    bool more = false;
    for (TMultiThreaderElement* w = ThreadsScanReg->First(); w; w = ThreadsScanReg->Next(w)) {
        auto* t = dynamic_cast<TThreadScanReg*>(w);
        if (!t)
            continue;
        bool spentAll = false;
        // Every thread gets one batch at least, however much the threads before it took.
        (void)t->DeliverFound(std::max<std::int64_t>(0, FoundDeliveryBudgetMs - spent.elapsed()), &spentAll);
        more = more || spentAll;
    }
    if (m_foundTimer)
        m_foundTimer->setInterval(more ? 0 : FoundDeliveryPeriodMs);
}

void TRegFixClass::EntryFound(TEntry* entry, TQueuedFinding* Found)
{
    if (!entry) {
        TraceMsg("Entry is nil");
        return;
    }
    FilterEntry(entry, Filter);
    m_groupsAll->AddEntry(entry);
    LinkEntryTarget(entry, IsScanEntryAutoChecked(entry), Found);
    if (OnEntryAdded)
        OnEntryAdded(entry);

    if (!bWarningArmed || iFoundEntries < iWarningTotalFoundEntries)
        return;
    if (!bWarningTotalFoundEntries || bAutoScan) {
        bWarningArmed = false;
        bStoppedAtLimit = true;
        StopRegScan();
        return;
    }
    PauseRegScan(true);
    bWarningArmed = false;
    const bool go = OnShowWarningTotalFoundEntries && OnShowWarningTotalFoundEntries(entry, iWarningTotalFoundEntries);
    if (go) {
        PauseRegScan(false);
    } else {
        bStoppedAtLimit = true;
        StopRegScan();
    }
}

void TRegFixClass::OnScanRegTerminate()
{
    // Without threads the pass loop reports the end after the last walk has returned; with
    // threads the pool does.
}

void TRegFixClass::OnScanRegTerminateAll()
{
    TTraceScope trace("TRegFixClass.OnScanRegTerminateAll");
    if (!m_regPassActive)
        return;
    m_regPassActive = false;
    EndPathCheckPass();
    // The totals of the whole pass, not those of the last tick: the walkers are gone after this.
    UpdateRegScanTotals();
    StopProgressTimer();
    if (m_foundTimer)
        m_foundTimer->stop();
    if (!UseRegThreads)
        DestroyClassScanRegArray();
    ReleaseScanMutexes();
    // Other users' hives stay loaded no longer than the pass needs them; the fix loads them again.
    if (HivesLoaded()) {
        m_scanLoadedHives = true;
        // Counting threads may still hold keys of those hives.
        if (IsCountRegRunning()) {
            StopCountReg();
            (void)WaitPumping([this] { return !IsCountRegRunning(); });
        }
        (void)UnloadHives();
    }
    TraceMsg("scan finished");
    if (OnRegScanFinished)
        OnRegScanFinished(this);
}

// ---------------------------------------------------------------------------------------------
// Progress tick

void TRegFixClass::StartProgressTimer()
{
    TTraceScope trace("TRegFixClass.StartProgressTimer");
    if (!bTimerTickEnabled)
        return;
    if (!m_progressTimer) {
        m_progressTimer = std::make_unique<QTimer>();
        QObject::connect(m_progressTimer.get(), &QTimer::timeout, [this] { ProgressTimerTick(); });
    }
    // A negative period read from the settings would be a huge unsigned interval: the shortest
    // sensible one is taken instead.
    m_progressTimer->setInterval(iTimerTickPeriod > 0 ? iTimerTickPeriod : 1);
    m_progressTimer->start();
}

void TRegFixClass::StopProgressTimer()
{
    TTraceScope trace("TRegFixClass.StopProgressTimer");
    if (!m_progressTimer)
        return;
    m_progressTimer->stop();
    m_progressTimer.reset();
}

void TRegFixClass::UpdateRegScanTotals()
{
    std::uint64_t total = 0;
    std::uint64_t counted = 0;
    const auto add = [&](const TClassScanReg* walker) {
        if (!walker)
            return;
        total += std::uint64_t(walker->iKeysScanned.load());
        counted += std::uint64_t(walker->iCountedKeysScanned.load());
    };
    if (UseRegThreads) {
        total = m_keysOfFreedWalkers;
        counted = m_countedKeysOfFreedWalkers;
        if (ThreadsScanReg)
            for (TMultiThreaderElement* w = ThreadsScanReg->First(); w; w = ThreadsScanReg->Next(w))
                if (auto* t = dynamic_cast<TThreadScanReg*>(w))
                    add(t->ClassScanReg.get());
    } else {
        for (const auto& a : ClassScanRegArray)
            add(a.get());
    }
    iKeysScannedTotal = total;
    iCountedKeysScannedTotal = counted;
}

void TRegFixClass::ProgressTimerTick()
{
    if (IsRegScanRunning())
        UpdateRegScanTotals();
    if (IsDirScanRunning()) {
        std::uint64_t total = 0;
        for (TFileSearchW* s : ActiveSearches())
            total += s->iDirsEntered.load();
        iDirsScannedTotal = total;
    }
    if (OnTimerTick)
        OnTimerTick(this);
}

// ---------------------------------------------------------------------------------------------
// View filter and find

void TRegFixClass::FilterEntry(TEntry* Entry, const TFilterRecord& F) const
{
    if (!Entry)
        return;
    auto occurs = [](const QString& sub, const QString& s) { return !sub.isEmpty() && PosW(sub, s) > 0; };
    bool pass;
    if (F.AnyTextON) {
        pass = occurs(F.AnyTextLower, Entry->KeyPathLower) || occurs(F.AnyTextLower, Entry->ValueNameLower) ||
               occurs(F.AnyTextLower, Entry->ValueDataLower);
    } else {
        pass = (!F.ErrorCategoryON || Entry->EntryType == F.ErrorCategory) &&
               (!F.RiskLevelON || Entry->RiskLevel == F.RiskLevel);
        if (F.KeyReadOnlyON)
            pass = pass && Entry->HasWriteAccess;
        if (pass && F.RootKeyON)
            pass = Entry->RootKey == F.RootKey;
        if (pass && F.KeyPathON)
            pass = occurs(F.KeyPathLower, Entry->KeyPathLower);
        if (pass && F.ValueNameON)
            pass = occurs(F.ValueNameLower, Entry->ValueNameLower);
        if (pass && F.ValueDataON)
            pass = occurs(F.ValueDataLower, Entry->ValueDataLower);
    }
    Entry->FilteredOut = !pass;
}

void TRegFixClass::FilterAndRegroupEntry(TEntry* Entry, const TFilterRecord& F)
{
    FilterEntry(Entry, F);
    if (TEntriesGroupSet* set = m_groupsAll->GetGroupSet(gkFilter))
        (void)set->AddEntry(Entry);
}

void TRegFixClass::FilterAllEntries(const TFilterRecord& F)
{
    TTraceScope trace("TRegFixClass.FilterAllEntries");
    const TFilterRecord copy = F;
    for (auto& list : m_lists) {
        if (!list)
            continue;
        for (void* p : *list)
            FilterAndRegroupEntry(static_cast<TEntry*>(p), copy);
    }
}

bool TRegFixClass::EntryContainsText(const TEntry* Entry, const QString& Text, int Position)
{
    if (!Entry)
        return false;
    QString path = Entry->KeyPath;
    while (path.startsWith(u'\\'))
        path.remove(0, 1);
    while (path.endsWith(u'\\'))
        path.chop(1);
    const std::array<const QString*, 4> fields = {&path, &Entry->ValueName, &Entry->ValueData,
                                                  &Entry->InvalidSubString};
    for (const QString* field : fields) {
        if (Position > 0 ? IsSubTextAtW(Text, *field, Position) : PosTextW(Text, *field) > 0)
            return true;
    }
    return false;
}

} // namespace cvn
