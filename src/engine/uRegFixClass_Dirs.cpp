// The folder-search pass: after the registry pass, the search folders are searched for the files
// that found entries miss; each file or folder of such a name becomes an extra correction of the
// entries that need it.
//
// The names are collected first (one mask per distinct name, without case), so each folder is
// listed once per name and not once per entry. Every search holds its own copy of the entry
// references of each mask; those references are dropped again when an entry is removed while a
// search runs.

#include "engine/uRegFixClass.h"

#include "engine/uEntriesGroups.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uFileSearchW.h"
#include "engine/uMultiThreader.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"

#include <algorithm>

namespace cvn {

using enum TEntryType;

namespace {

/// The entries that need a file of one name; the object of a mask.
using TMaskEntries = std::vector<TEntry*>;

TMaskEntries* MaskEntries(void* object)
{
    return static_cast<TMaskEntries*>(object);
}

/// Frees the mask objects of a list and detaches them, so that the list can be emptied.

/// The categories of the pass, in the order their masks are collected.
constexpr TEntryType FolderPassOrder[] = {etInvalidPath,      etInvalidExt,      etInvalidActiveCOM,   etInvalidFont,
                                          etInvalidAppPath,   etInvalidHelpFile, etInvalidSharedDLL,   etRunEntries,
                                          etInvalidUninstall, etInvalidTypeLib,  etInvalidFirewallRule};

/// The text two names without case share (as `EqualTextW` compares them): each code unit folded.
QString MaskKey(const QString& name)
{
    QString key = name;
    for (QChar& c : key) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u >= u'A' && u <= u'Z')
                c = QChar(char16_t(u + 32));
        } else if (!QChar::isSurrogate(u)) {
            const char32_t f = QChar::toCaseFolded(char32_t(u));
            if (f <= 0xFFFF)
                c = QChar(char16_t(f));
        }
    }
    return key;
}

QString TrimSpaces(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s.at(b) == u' ')
        ++b;
    while (e > b && s.at(e - 1) == u' ')
        --e;
    return s.mid(b, e - b);
}

} // namespace

bool TRegFixClass::HasFolderPassEntries() const
{
    for (TEntryType c : FolderPassOrder)
        if (GetCheckedEntriesCount(c) > 0)
            return true;
    return false;
}

void TRegFixClass::AddMaskEntry(TWStrList& Masks, TMaskIndex& Index, TEntry* Entry, const QString& Name)
{
    // By a hash of the folded name: a scan with tens of thousands of missing files would
    // otherwise compare each name with every mask before it.
    const auto [at, added] = Index.try_emplace(MaskKey(Name), Masks.GetCount());
    if (added) {
        Masks.AddObject(Name, new TMaskEntries{Entry});
        return;
    }
    const int i = at->second;
    TMaskEntries* entries = MaskEntries(Masks.Objects(i));
    if (!entries) {
        entries = new TMaskEntries;
        Masks.SetObjects(i, entries);
    }
    entries->push_back(Entry);
}

bool TRegFixClass::CreateMasksFromEntries(TWStrList& Masks, TMaskIndex& Index, TEntries* List)
{
    if (!List)
        return false;
    bool any = false;
    for (void* p : *List) {
        auto* entry = static_cast<TEntry*>(p);
        if (!entry->ErrorSet.Has(TErrorType::itInvalidFilePath) || !entry->HasWriteAccess)
            continue;
        const QString name = TrimSpaces(List->GetEntryFileName(entry));
        if (!name.isEmpty()) {
            AddMaskEntry(Masks, Index, entry, name);
            any = true;
            // A name cut from a command line may end in a separator: it is looked for both ways.
            if (IsPathSeparatorChar(name.back())) {
                const QString bare = name.chopped(1);
                if (!bare.isEmpty())
                    AddMaskEntry(Masks, Index, entry, bare);
            }
        }
        const int del = FindEntryCorrectionByAction(entry, TCorrectionAction::caDelete);
        if (del >= 0)
            (void)SetEntryCorrection(entry, del, TCorrectionAction::caDelete,
                                     entry->ErrorSet.Has(TErrorType::itInvalidDLLCount)
                                         ? TCorrectionTypeDescr::tcsDeleteObsolete
                                         : TCorrectionTypeDescr::tcsDeleteSimpl);
    }
    return any;
}

bool TRegFixClass::CreateMasks(TWStrList& Masks)
{
    bool any = false;
    TMaskIndex index;
    for (int i = 0; i < Masks.GetCount(); ++i)
        index.try_emplace(MaskKey(Masks.Strings(i)), i);
    for (TEntryType c : FolderPassOrder)
        any = CreateMasksFromEntries(Masks, index, EntryList(c)) || any;
    return any;
}

void TRegFixClass::InitFileSearch(TFileSearchW& Search)
{
    Search.wsMask.clear();
    Search.OnFreeMaskObject = &TRegFixClass::FreeMaskObject;
    Search.ClearExcludedFolders();
    Search.ClearRoots();
    Search.SetExcludedFolders(ExcludedPaths.get());
    Search.bRecursive = true;
    Search.ReportKind = TSearchReportSet{TSearchReportKind::rkFolders, TSearchReportKind::rkFiles};
    Search.iMaxDepth = -1;
}

bool TRegFixClass::AddMasks(TFileSearchW& Search, const TWStrList& Masks)
{
    for (int i = 0; i < Masks.GetCount(); ++i) {
        const TMaskEntries* entries = MaskEntries(Masks.Objects(i));
        Search.AddMask(Masks.Strings(i), new TMaskEntries(entries ? *entries : TMaskEntries{}));
    }
    return Masks.GetCount() > 0;
}

std::vector<TFileSearchW*> TRegFixClass::ActiveSearches() const
{
    std::vector<TFileSearchW*> out;
    if (ThreadsScanDir)
        for (TMultiThreaderElement* w = ThreadsScanDir->First(); w; w = ThreadsScanDir->Next(w))
            if (auto* t = dynamic_cast<TThreadScanDirs*>(w); t && t->FileSearch)
                out.push_back(t->FileSearch.get());
    if (m_fileSearch)
        out.push_back(m_fileSearch.get());
    return out;
}

void TRegFixClass::ForgetMaskEntry(const TEntry* Entry)
{
    for (TFileSearchW* s : ActiveSearches()) {
        for (int i = 0; i < s->GetMaskCount(); ++i) {
            TMaskEntries* entries = MaskEntries(s->GetMaskObject(i));
            if (!entries)
                continue;
            if (Entry)
                entries->erase(std::remove(entries->begin(), entries->end(), Entry), entries->end());
            else
                entries->clear();
        }
    }
}

void TRegFixClass::DoScanDirs()
{
    TTraceScope trace("TRegFixClass.DoScanDirs");
    m_folderPassRefused = false;
    if (!TakeScanMutexes()) {
        m_folderPassRefused = true;
        if (OnScanMutexFound)
            OnScanMutexFound(this);
        if (OnDirScanFinished)
            OnDirScanFinished(this);
        return;
    }
    (void)PumpOneMessage();
    if (IsDirScanRunning()) {
        StopDirScan();
        (void)WaitPumping([this] { return !IsDirScanRunning(); });
    }
    ClearScanDirMaskList();
    m_dirPassActive = true;

    // The pass's own masks; every search gets copies of their entry lists.
    TWStrList masks;
    const auto freeMaskList = [](TWStrList& list) {
        for (int i = 0; i < list.GetCount(); ++i) {
            FreeMaskObject(nullptr, list.Objects(i));
            list.SetObjects(i, nullptr);
        }
        list.Clear();
    };
    if (!CreateMasks(masks)) {
        freeMaskList(masks);
        OnScanFileTerminateAll();
        return;
    }
    StartProgressTimer();
    if (!UseDirThreads) {
        m_fileSearch = std::make_unique<TFileSearchW>();
        TFileSearchW& search = *m_fileSearch;
        InitFileSearch(search);
        const bool added = AddMasks(search, masks);
        freeMaskList(masks);
        if (added) {
            (void)search.AddRootPaths(SearchingPaths.get());
            search.OnStartDir = [this](TFileSearchW* s) { OnScanDirStartRelay(s); };
            search.OnFoundDir = [this](TFileSearchW* s) { OnScanFileFoundFile(s); };
            search.OnFoundFile = [this](TFileSearchW* s) { OnScanFileFoundFile(s); };
            search.OnEnd = [this](TFileSearchW* s) { OnScanFileEndAScan(s); };
            search.bStop = false;
            search.Search();
        } else {
            OnScanFileEndAScan(&search);
        }
        // The end is reported once the search has returned, never from inside its end event.
        OnScanFileTerminateAll();
        return;
    }

    TThreadScanDirList& pool = *ThreadsScanDir;
    try {
        pool.Clear();
    } catch (const ECvnException& e) {
        freeMaskList(masks);
        ReportError(e.Message());
        OnScanFileTerminateAll();
        return;
    }
    (void)pool.SetMaxThreadsRun(MaxThreadsScanDir);
    pool.bFreeThreadsOnTerminate = FreeDirThreadsOnTerminate;
    pool.OnTerminateAll = [this](TMultiThreader*) { OnScanFileTerminateAll(); };
    pool.OnThreadTerminate = [this](TMultiThreaderElement* w) {
        auto* t = dynamic_cast<TThreadScanDirs*>(w);
        OnScanFileEndAScan(t ? t->FileSearch.get() : nullptr);
    };
    for (const QString& folder : *SearchingPaths) {
        auto thread = std::make_unique<TThreadScanDirs>();
        thread->SetPriority(QThread::NormalPriority);
        InitFileSearch(*thread->FileSearch);
        if (!AddMasks(*thread->FileSearch, masks))
            continue;
        (void)thread->FileSearch->AddRootPath(folder);
        thread->OnSyncStartDir = [this](TThreadScanDirs* t) { OnScanDirStartRelay(t->FileSearch.get()); };
        thread->OnSyncFoundDir = [this](TThreadScanDirs* t) { OnScanFileFoundFile(t->FileSearch.get()); };
        thread->OnSyncFoundFile = [this](TThreadScanDirs* t) { OnScanFileFoundFile(t->FileSearch.get()); };
        TraceMsgInt("_ThreadScanDirs created, #", std::int32_t(thread->ThreadID()));
        pool.Add(std::move(thread));
    }
    freeMaskList(masks);
    // With no thread to start the pool reports the end at once.
    pool.StartAll();
}

void TRegFixClass::StopDirScan()
{
    TTraceScope trace("TRegFixClass.StopDirScan");
    bScanPaused = false;
    if (UseDirThreads) {
        if (ThreadsScanDir)
            ThreadsScanDir->TerminateAll();
    } else if (m_fileSearch) {
        m_fileSearch->bStop = true;
    }
}

bool TRegFixClass::IsDirScanRunning() const
{
    if (UseDirThreads)
        return ThreadsScanDir && ThreadsScanDir->IsRunning();
    return m_fileSearch && m_fileSearch->bRunning.load();
}

void TRegFixClass::ClearScanDirMaskList()
{
    if (UseDirThreads) {
        if (ThreadsScanDir)
            ThreadsScanDir->ClearMasks();
    } else if (m_fileSearch) {
        m_fileSearch->ClearMasks();
    }
}

void TRegFixClass::OnScanDirStartRelay(TFileSearchW* Search)
{
    if (OnScanDirStart)
        OnScanDirStart(Search);
}

void TRegFixClass::FreeMaskObject(TFileSearchW* /*Search*/, void* Object)
{
    delete MaskEntries(Object);
}

void TRegFixClass::OnScanFileFoundFile(TFileSearchW* Search)
{
    if (!Search || Search->iMaskIndex < 0 || Search->iMaskIndex >= Search->GetMaskCount())
        return;
    TMaskEntries* live = MaskEntries(Search->GetMaskObject(Search->iMaskIndex));
    if (!live)
        return;
    // A hook may remove entries: each one is looked up in the live list before it is used.
    const TMaskEntries snapshot = *live;
    for (TEntry* entry : snapshot) {
        if (std::find(live->begin(), live->end(), entry) == live->end())
            continue;
        if (!entry->Owner)
            continue;
        TEntriesGroup* group = GetVisibleGroupOfEntry(entry);
        const int index = entry->Owner->AddFoundFileCorrection(entry, Search->wsFolder, Search->wsName,
                                                               Search->wsFolderLower, Search->wsNameLower);
        if (index < 0)
            continue;
        ++iFoundFiles;
        if ((iGroupView == gkCorrection && entry->Changed) ||
            (iGroupView == gkCorrAvailable && (index == 2 || index == 3)))
            SetGroupChangedFlag(group, true);
        if (OnFileFoundForEntry)
            OnFileFoundForEntry(entry);
    }
}

void TRegFixClass::OnScanFileEndAScan(TFileSearchW* Search)
{
    if (OnDirSearchEnded)
        OnDirSearchEnded(Search);
}

void TRegFixClass::OnScanFileTerminateAll()
{
    TTraceScope trace("TRegFixClass.OnScanFileTerminateAll");
    if (!m_dirPassActive)
        return;
    m_dirPassActive = false;
    StopProgressTimer();
    ClearScanDirMaskList();
    m_fileSearch.reset();
    ReleaseScanMutexes();
    if (OnDirScanFinished)
        OnDirScanFinished(this);
}

} // namespace cvn
