#pragma once
// The recursive folder search: `TFileSearchW` walks its root folders depth first, lists each
// folder once per file-name mask and reports every matching file or folder through its events.
// `TThreadScanDirs` runs one search in a worker thread of a pool and relays the events to the main
// thread; `TThreadCountDirs` counts the folders below its roots for a progress bar;
// `TThreadScanDirList` is the pool of search threads.
//
// Symbolic links (the machine's junctions) are never entered, so no folder is searched twice
// through a link and a link to an ancestor cannot make a search endless.

#include "engine/uMultiThreader.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uWinFiles.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

/// What a search reports of the entries that match a mask. The ordinal is stored (bit n).
enum class TSearchReportKind : std::uint8_t
{
    rkFolders = 0,
    rkFiles = 1
};

/// A set of `TSearchReportKind` in one byte.
class TSearchReportSet
{
public:
    constexpr TSearchReportSet() noexcept = default;
    constexpr TSearchReportSet(std::initializer_list<TSearchReportKind> items) noexcept
    {
        for (TSearchReportKind i : items)
            m_bits = std::uint8_t(m_bits | Bit(i));
    }
    constexpr bool Has(TSearchReportKind i) const noexcept { return (m_bits & Bit(i)) != 0; }
    constexpr bool Empty() const noexcept { return m_bits == 0; }
    constexpr std::uint8_t Byte() const noexcept { return m_bits; }
    constexpr bool operator==(const TSearchReportSet&) const noexcept = default;

private:
    static constexpr std::uint8_t Bit(TSearchReportKind i) noexcept { return std::uint8_t(1u << std::uint8_t(i)); }
    std::uint8_t m_bits = 0;
};

/// Processes the events waiting for the calling thread (a quit request is never acted on here).
void PumpMessages();

class TFileSearchW
{
public:
    using TNotifyEvent = std::function<void(TFileSearchW* sender)>;
    using TFreeObjectEvent = std::function<void(TFileSearchW* sender, void* object)>;

    /// Lists empty, levels -1, files reported, no recursion, no depth limit.
    TFileSearchW();
    /// Releases the mask objects through `OnFreeMaskObject`.
    ~TFileSearchW();
    TFileSearchW(const TFileSearchW&) = delete;
    TFileSearchW& operator=(const TFileSearchW&) = delete;

    /// Hands every mask's object to `OnFreeMaskObject` (when set), then empties the masks.
    void ClearMasks();
    /// Appends a mask (wildcards allowed) with an object of the caller's; returns its index.
    int AddMask(const QString& mask, void* object);
    [[nodiscard]] int GetMaskCount() const { return Masks.GetCount(); }
    /// The object of the mask at `index`; null outside the list.
    [[nodiscard]] void* GetMaskObject(int index) const { return Masks.Objects(index); }

    void ClearRoots();
    /// Appends a root folder as given.
    void AddRoot(const QString& folder);
    /// Adds a root unless a listed root covers it (listed subfolders give way to it).
    bool AddRootPath(const QString& folder);
    bool AddRootPaths(const TWStrList* list);

    void ClearExcludedFolders();
    /// Adds the folders (covering rule), each lower-cased with a trailing backslash.
    void SetExcludedFolders(const TWStrList* list);
    /// Index of the first excluded folder that occurs in `folderLower`; -1 when none.
    [[nodiscard]] int IndexOfExcludedFolder(const QString& folderLower) const;

    /// Walks every root (or `wsRoot` without roots) with every mask (or `wsMask` without masks),
    /// then fires `OnEnd`, also after a stop or a failure. Nothing at all happens, `OnEnd` neither,
    /// while `bStop` is set: a stopped search stays stopped.
    void Search();

    std::atomic<bool> bRunning{false};
    TWStrList Roots;
    TWStrList Masks;
    /// Lower case, with a trailing backslash.
    TWStrList ExcludedFolders;
    /// The current folder (trailing backslash) and the current found item's name.
    QString wsFolder;
    QString wsName;
    QString wsFolderLower;
    QString wsNameLower;
    /// Depth of the current folder below its root (0 at the root).
    int iLevel = -1;
    int iMaskIndex = -1;
    /// The find data of the item last reported, or of the subfolder about to be entered.
    WIN32_FIND_DATAW FoundItem;
    std::atomic<std::uint64_t> iDirsEntered{0};
    /// Runs in a worker thread; without it the search processes waiting events while it works.
    bool bThreaded = false;
    QString wsRoot;
    QString wsMask;
    bool bRecursive = false;
    TSearchReportSet ReportKind{TSearchReportKind::rkFiles};
    /// Deepest level entered; -1 = no limit.
    int iMaxDepth = -1;
    /// The pause point of the thread that runs the search: blocks while paused, false when the
    /// thread is asked to stop. Set by the search thread.
    std::function<bool()> PausePoint;

    TNotifyEvent OnFoundFile;
    TNotifyEvent OnFoundDir;
    TNotifyEvent OnStartDir;
    TNotifyEvent OnEnd;
    TFreeObjectEvent OnFreeMaskObject;

    std::atomic<bool> bStop{false};

private:
    void SearchRoot(const QString& root);
    void SearchFolder(const QString& folder, const TWStrList& masks, int level);
    /// Between items: keeps the main thread responsive, or waits at the thread's pause point.
    /// False when the search is to end.
    bool BetweenItems();

    QElapsedTimer m_sincePump;
};

/// Runs one folder search in a worker thread and relays its events: first to the `OnThread...`
/// handler in the worker, then to the `OnSync...` handler in the main thread (the worker waits).
/// After a stop request start and found events are dropped; the end event is always delivered,
/// exactly once.
class TThreadScanDirs : public TMultiThreaderElement
{
public:
    using TThreadEvent = std::function<void(TThreadScanDirs* sender)>;

    TThreadScanDirs();
    ~TThreadScanDirs() override;

    /// Stops the search at its next item and asks the thread to end.
    void Terminate() override;

    /// Owned.
    std::unique_ptr<TFileSearchW> FileSearch;

    TThreadEvent OnThreadStartDir;
    TThreadEvent OnThreadFoundDir;
    TThreadEvent OnThreadFoundFile;
    TThreadEvent OnThreadEnd;
    TThreadEvent OnSyncStartDir;
    TThreadEvent OnSyncFoundDir;
    TThreadEvent OnSyncFoundFile;
    TThreadEvent OnSyncEnd;

protected:
    void Execute() override;
    void EndRelay();

private:
    void Relay(const TThreadEvent& inThread, const TThreadEvent& inMain);
    std::atomic<bool> m_endDelivered{false};
};

/// Counts the folders entered below its roots down to `iMaxLevel` (root included, excluded
/// folders not).
class TThreadCountDirs : public TThreadScanDirs
{
public:
    TThreadCountDirs();
    ~TThreadCountDirs() override;

    std::atomic<std::int32_t> iDirsCounted{0};
    int iMaxLevel = -1;

protected:
    void Execute() override;
};

/// The pool of folder-search threads.
class TThreadScanDirList : public TMultiThreader
{
public:
    using TMultiThreader::TMultiThreader;
    /// Clears the masks of every worker's search; nothing while a worker runs.
    void ClearMasks();
};

} // namespace cvn
