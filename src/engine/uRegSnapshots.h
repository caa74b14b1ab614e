#pragma once
// The snapshot operations on the current machine: taking a snapshot of HKEY_LOCAL_MACHINE and
// HKEY_USERS with a comment (key-count threads of the engine's pool size the progress meanwhile),
// listing the snapshot files of a folder with their comments, deleting one, and writing the changes
// that a comparison found below a key as a redo or an undo registry-editor file.
//
// Everything runs in the calling (main) thread except the key counters. Paths are host paths made
// absolute against the current folder, which is never changed. The file format and the comparison are
// uRegSnapshot.h and uRegSnapshotCompare.h.

#include "engine/uMultiThreader.h"
#include "foundation/uNTReg.h"
#include "platform/uRegSnapshot.h"
#include "platform/uRegSnapshotCompare.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cvn {

/// One snapshot file of a folder.
struct TSnapshotFileRec
{
    QString wsComment;  ///< the comment stored in the file; empty when it cannot be read
    QString wsFileName; ///< absolute host path
    QDateTime dtDate;   ///< the file's last-write time, local time
};

/// The name of a snapshot taken at `localTime` without its extension: "yymmdd_hhnnss".
QString SnapshotFileTitle(const QDateTime& localTime);

/// The files matching "*.snp" directly in `folder` (no subfolders), oldest first; a file whose time
/// cannot be read is left out. Empty for a folder that does not exist.
std::vector<TSnapshotFileRec> ListSnapshots(const QString& folder);

/// Deletes one snapshot file. False with the reason when it cannot be deleted (it then stays listed);
/// a file that is already gone counts as a failure too, so that the caller refreshes its list.
[[nodiscard]] bool DeleteSnapshot(const QString& fileName, QString* error = nullptr);

/// What a registry-editor file of changes does.
enum class TSnapExportKind : std::uint8_t
{
    sekRedo = 2, ///< turns the older state into the newer one
    sekUndo = 3  ///< turns the newer state back into the older one
};

/// Writes the changes of `diff` below the key `keyPath` (a full path, "HKEY_LOCAL_MACHINE\Software\X";
/// empty for every root) as a registry-editor file that, imported, turns one state of the branch into
/// the other exactly: keys on one side only are created with all their values or deleted whole,
/// values set byte for byte or deleted. A key the result does not hold has no changes: the file then
/// holds the header alone. REGEDIT5 keeps every byte; REGEDIT4 fails for text Windows-1252 cannot hold.
/// The host file is replaced atomically; on failure the old file stays and `error` says why.
[[nodiscard]] bool ExportSnapshotChanges(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                                         TSnapExportKind kind, const QString& fileName, QString* error = nullptr);

/// The lines of that file (header first), for tests and for callers that write elsewhere. False when
/// the text cannot carry an item (a line break in a name, REGEDIT4 characters).
[[nodiscard]] bool SnapshotChangesLines(const TRegSnapshotDiff& diff, const QString& keyPath, TRegFileType fileType,
                                        TSnapExportKind kind, QStringList& lines, QString* error = nullptr);

/// Takes snapshots of the current machine's registry, one at a time.
class TRegSnapshotTaker
{
public:
    TRegSnapshotTaker();
    /// Stops the key counters and waits for them (processing events); never raises.
    ~TRegSnapshotTaker();
    TRegSnapshotTaker(const TRegSnapshotTaker&) = delete;
    TRegSnapshotTaker& operator=(const TRegSnapshotTaker&) = delete;

    /// The keys a snapshot holds, full names: "HKEY_LOCAL_MACHINE" and "HKEY_USERS".
    QStringList KeyList{QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS")};
    /// How deep the counters count, and so the keys a step stands for (0: the listed keys only).
    int iDepthLevel = 4;

    /// In the main thread: the number of steps the read will report, once the counters have ended.
    std::function<void(std::int64_t total)> OnTotal;
    /// In the main thread, every few hundred keys: the steps done so far (keys read down to
    /// `iDepthLevel`). A handler may pump events and call `Stop`.
    std::function<void(std::int64_t done)> OnStep;

    /// Starts one counter per listed key that exists, in a pool of at most four threads. Nothing
    /// while counters still run.
    void StartCount();
    /// Asks the counters to stop, waits (processing events, so a counter inside a synchronized call
    /// gets through) until none runs, then empties the pool. Never raises.
    void StopCount();
    /// Counters run.
    [[nodiscard]] bool IsCounting() const;
    /// Keys the ended counters found.
    [[nodiscard]] std::int64_t TotalKeyCount() const noexcept { return m_total; }

    /// Asks a running read to end; it then fails with "stopped". Cleared by the next read.
    void Stop() noexcept { m_stop = true; }

    /// Reads the listed keys with every subkey and value into `into` (its comment and date are set to
    /// now's). A key that cannot be opened for reading (its security refuses it) or that vanishes
    /// meanwhile is left out and counted in `SkippedKeys`. False when no listed key exists, when the
    /// registry fails otherwise, or when stopped: `into` is then empty with no file name, so nothing
    /// partial can be compared.
    [[nodiscard]] bool ReadRegistry(TRegSnapshot& into, const QString& comment, QString* error = nullptr);
    /// Keys left out by the last read.
    std::int64_t SkippedKeys = 0;

    /// The whole road: counters started, the registry read, the snapshot saved in `folder` (created
    /// when missing) as a new file named by the time (`SnapshotFileTitle`, with a suffix when the name
    /// is taken), counters stopped. `into` keeps the snapshot and its file name; `savedPath` receives
    /// the file. On failure nothing is saved, `into` is empty and `error` says why.
    [[nodiscard]] bool Take(const QString& folder, const QString& comment, TRegSnapshot& into,
                            QString* savedPath = nullptr, QString* error = nullptr);

private:
    struct TReadState;
    bool ReadKey(HKEY key, TSnapKey& out, int level, TReadState& st);
    /// Reads the key and its subtree in one piece (`RegReadTreeW`) in a thread of its own, reporting
    /// steps from this one meanwhile. `merged` is set, and nothing read, for a view that must be read
    /// key by key (ReadKey).
    bool ReadTree(HKEY key, TSnapKey& out, TReadState& st, bool& merged);

    std::unique_ptr<TMultiThreader> m_pool;
    std::int64_t m_total = 0;
    std::atomic<bool> m_stop{false};
};

} // namespace cvn
