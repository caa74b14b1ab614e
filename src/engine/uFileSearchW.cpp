/*
 * Walks folder trees on disk and reports matching files, folders and each folder entered through
 * callbacks, either in the calling thread or on a worker thread. `Search` takes each root (or
 * `wsRoot`) to `SearchFolder`, which first lists the folder's matches mask by mask and then
 * recurses into its subfolders. The search publishes its current position in shared fields
 * (`wsFolder`, `wsName`, `iLevel`, `FoundItem`) for the handlers to read during each callback.
 * `TThreadScanDirs` runs one search on a worker thread and relays each callback to an in-thread
 * and a synchronized main-thread handler. `TThreadCountDirs` reuses that walk only to count the
 * folders entered.
 */
#include "engine/uFileSearchW.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"

namespace cvn {

namespace {

constexpr std::uint32_t FileAttributes = 39; // read-only, hidden, system, archive
constexpr std::uint32_t FolderAttribute = 16;
// The longest path Windows can name; deeper folders are not entered.
constexpr qsizetype MaxPathChars = 32767;
// How often a search in the main thread lets waiting events through.
constexpr qint64 PumpIntervalMs = 10;

bool IsDotEntry(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

} // namespace

// Handles at most one waiting event per call; `BetweenItems` calls it only every `PumpIntervalMs`,
// so a long search in the main thread still lets the interface respond.
void PumpMessages()
{
    (void)PumpOneMessage();
}

// ---------------------------------------------------------------------------------------------
// TFileSearchW

TFileSearchW::TFileSearchW() = default;

TFileSearchW::~TFileSearchW()
{
    ClearMasks();
}

void TFileSearchW::ClearMasks()
{
    // The attached objects are handed to `OnFreeMaskObject` before the list is cleared, so the
    // owner of the objects frees them; without a handler they are only detached.
    for (int i = 0; i < Masks.GetCount(); ++i) {
        void* obj = Masks.Objects(i);
        if (!obj)
            continue;
        if (OnFreeMaskObject)
            OnFreeMaskObject(this, obj);
        Masks.SetObjects(i, nullptr);
    }
    Masks.Clear();
}

int TFileSearchW::AddMask(const QString& mask, void* object)
{
    return Masks.AddObject(mask, object);
}

void TFileSearchW::ClearRoots()
{
    Roots.Clear();
}

void TFileSearchW::AddRoot(const QString& folder)
{
    Roots.Add(folder);
}

bool TFileSearchW::AddRootPath(const QString& folder)
{
    return AddPathToList(folder, &Roots);
}

bool TFileSearchW::AddRootPaths(const TWStrList* list)
{
    return AddPathsToList(list, &Roots);
}

void TFileSearchW::ClearExcludedFolders()
{
    ExcludedFolders.Clear();
}

void TFileSearchW::SetExcludedFolders(const TWStrList* list)
{
    (void)AddPathsToList(list, &ExcludedFolders);
    // The entries are stored lower-cased with a trailing backslash so they can be compared with
    // `wsFolderLower`, which is built the same way.
    for (int i = 0; i < ExcludedFolders.GetCount(); ++i)
        ExcludedFolders.SetStrings(i, IncludeTrailingBackslashW(LowerCaseW(ExcludedFolders.Strings(i))));
}

int TFileSearchW::IndexOfExcludedFolder(const QString& folderLower) const
{
    int index = 0;
    for (const QString& excluded : ExcludedFolders) {
        // An entry counts as a match when `PosW` returns a position above zero, so a match is not
        // limited to an equal string.
        if (PosW(excluded, folderLower) > 0)
            return index;
        ++index;
    }
    return -1;
}

void TFileSearchW::Search()
{
    // A search already stopped returns here without calling `OnEnd`; `TThreadScanDirs::Execute`
    // reports the end for that case.
    if (bStop.load())
        return;
    bRunning = true;
    iDirsEntered = 0;
    m_sincePump.start();
    try {
        // Nothing is searched unless at least one mask is set.
        if (Masks.GetCount() > 0 || !wsMask.isEmpty()) {
            if (Roots.GetCount() > 0) {
                for (const QString& root : Roots) {
                    if (bStop.load())
                        break;
                    SearchRoot(root.trimmed());
                }
            } else if (!wsRoot.isEmpty()) {
                SearchRoot(wsRoot);
            }
        }
    } catch (...) {
        // `OnEnd` still runs when a handler throws, and the exception is then passed on to the
        // caller.
        bRunning = false;
        if (OnEnd)
            OnEnd(this);
        throw;
    }
    bRunning = false;
    if (OnEnd)
        OnEnd(this);
}

void TFileSearchW::SearchRoot(const QString& root)
{
    if (root.isEmpty())
        return;
    if (Masks.GetCount() > 0) {
        SearchFolder(root, Masks, 0);
        return;
    }
    // Without a mask list, `wsMask` is wrapped in a one-item list so `SearchFolder` handles both
    // cases the same way.
    TWStrList single;
    single.Add(wsMask);
    SearchFolder(root, single, 0);
}

bool TFileSearchW::BetweenItems()
{
    if (bThreaded) {
        // On a worker thread, a pause point that returns false stops the whole search.
        if (PausePoint && !PausePoint())
            bStop = true;
    } else if (m_sincePump.elapsed() >= PumpIntervalMs) {
        PumpMessages();
        m_sincePump.restart();
    }
    return !bStop.load();
}

void TFileSearchW::SearchFolder(const QString& folder, const TWStrList& masks, int level)
{
    if (bStop.load())
        return;
    // The folder as a local: the walk below changes the fields.
    const QString here = IncludeTrailingBackslashW(folder);
    const QString hereLower = LowerCaseW(here);
    wsFolder = here;
    wsFolderLower = hereLower;
    // An excluded folder is not counted in `iDirsEntered`, gets no `OnStartDir` and is not
    // entered.
    if (IndexOfExcludedFolder(wsFolderLower) >= 0) {
        wsFolder.clear();
        wsFolderLower.clear();
        return;
    }
    wsName.clear();
    wsNameLower.clear();
    iLevel = level;
    ++iDirsEntered;
    if (OnStartDir)
        OnStartDir(this);

    const bool folders = ReportKind.Has(TSearchReportKind::rkFolders);
    const bool files = ReportKind.Has(TSearchReportKind::rkFiles);
    // With an empty `ReportKind` the mask pass is skipped, but the recursion below still runs.
    if (folders || files) {
        const std::uint32_t attr = FileAttributes | (folders ? FolderAttribute : 0);
        int maskIndex = 0;
        for (const QString& mask : masks) {
            iMaskIndex = maskIndex++;
            TFileSearchRecW rec;
            // `FindFirstW` and `FindNextW` return 0 for each entry found; every other code ends
            // the loop.
            for (DWORD rc = FindFirstW(here + mask, attr, rec); rc == 0; rc = FindNextW(rec)) {
                wsName = rec.Name;
                if (IsDotEntry(wsName))
                    continue;
                const bool isFolder = (rec.Attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
                if (isFolder ? folders : files) {
                    wsNameLower = LowerCaseW(wsName);
                    FoundItem = *rec.FindData;
                    const TNotifyEvent& event = isFolder ? OnFoundDir : OnFoundFile;
                    if (event)
                        event(this);
                }
                // The find handle is closed before returning early, so a stop does not leave it
                // open.
                if (!BetweenItems()) {
                    FindCloseW(rec);
                    return;
                }
            }
            FindCloseW(rec);
            if (bStop.load())
                return;
        }
    }

    // Level 0 is the root, so an `iMaxDepth` of 1 searches the root and its direct subfolders; a
    // negative depth has no limit.
    if (!bRecursive || (iMaxDepth >= 0 && level >= iMaxDepth))
        return;
    TFileSearchRecW rec;
    for (DWORD rc = FindFirstW(here + QStringLiteral("*.*"), FileAttributes | FolderAttribute, rec); rc == 0;
         rc = FindNextW(rec)) {
        // Reparse points are not entered, so linked folders are not walked through.
        const bool enter = (rec.Attr & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (rec.Attr & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && !IsDotEntry(rec.Name) &&
                           here.size() + rec.Name.size() < MaxPathChars;
        if (enter) {
            FoundItem = *rec.FindData;
            SearchFolder(here + rec.Name, masks, level + 1);
            // The recursive call has overwritten the shared position fields; they are restored so
            // that later handlers see this folder again.
            wsFolder = here;
            wsFolderLower = hereLower;
            iLevel = level;
        }
        if (!BetweenItems())
            break;
    }
    FindCloseW(rec);
}

// ---------------------------------------------------------------------------------------------
// TThreadScanDirs

TThreadScanDirs::TThreadScanDirs() : FileSearch(std::make_unique<TFileSearchW>()) {}

TThreadScanDirs::~TThreadScanDirs()
{
    EndThread();
}

void TThreadScanDirs::Terminate()
{
    // Setting `bStop` makes the running search end at its next check.
    if (FileSearch)
        FileSearch->bStop = true;
    TMultiThreaderElement::Terminate();
}

void TThreadScanDirs::Relay(const TThreadEvent& inThread, const TThreadEvent& inMain)
{
    if (Terminated())
        return;
    if (inThread)
        inThread(this);
    // The main-thread handler is skipped when the thread has been terminated after the in-thread
    // handler ran.
    if (inMain && !Terminated())
        Synchronize([this, &inMain] { inMain(this); });
}

void TThreadScanDirs::EndRelay()
{
    // Both `OnEnd` and the end of `Execute` call this, and `exchange` lets only the first call
    // deliver the end.
    if (m_endDelivered.exchange(true))
        return;
    if (OnThreadEnd)
        OnThreadEnd(this);
    if (OnSyncEnd)
        Synchronize([this] { OnSyncEnd(this); });
}

void TThreadScanDirs::Execute()
{
    TMultiThreaderElement::Execute();
    if (!bRunAllowed || !FileSearch) {
        EndRelay();
        return;
    }
    TFileSearchW& s = *FileSearch;
    s.bThreaded = true;
    s.PausePoint = [this] { return CheckPause(); };
    s.OnStartDir = [this](TFileSearchW*) { Relay(OnThreadStartDir, OnSyncStartDir); };
    s.OnFoundDir = [this](TFileSearchW*) { Relay(OnThreadFoundDir, OnSyncFoundDir); };
    s.OnFoundFile = [this](TFileSearchW*) { Relay(OnThreadFoundFile, OnSyncFoundFile); };
    s.OnEnd = [this](TFileSearchW*) { EndRelay(); };
    s.Search();
    // A search stopped before it began reports nothing of its own; the owner still hears of the end.
    EndRelay();
}

// ---------------------------------------------------------------------------------------------
// TThreadCountDirs

TThreadCountDirs::TThreadCountDirs()
{
    // The count includes the root. For example, a root with two subfolders and an `iMaxLevel` of 1
    // gives 3.
    OnThreadStartDir = [this](TThreadScanDirs*) { ++iDirsCounted; };
}

TThreadCountDirs::~TThreadCountDirs()
{
    EndThread();
}

void TThreadCountDirs::Execute()
{
    iDirsCounted = 0;
    if (FileSearch) {
        FileSearch->iMaxDepth = iMaxLevel;
        FileSearch->ClearMasks();
        // The mask is needed only to pass the check in `Search`; with an empty `ReportKind` no
        // file or folder is reported, so only `OnStartDir` fires.
        FileSearch->wsMask = QStringLiteral("*.*");
        FileSearch->bRecursive = true;
        FileSearch->ReportKind = TSearchReportSet();
    }
    OnThreadStartDir = [this](TThreadScanDirs*) { ++iDirsCounted; };
    TThreadScanDirs::Execute();
}

// ---------------------------------------------------------------------------------------------
// TThreadScanDirList

void TThreadScanDirList::ClearMasks()
{
    // Masks are not changed while the list is running.
    if (IsRunning())
        return;
    for (TMultiThreaderElement* w = First(); w; w = Next(w))
        if (auto* t = dynamic_cast<TThreadScanDirs*>(w); t && t->FileSearch)
            t->FileSearch->ClearMasks();
}

} // namespace cvn
