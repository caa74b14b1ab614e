#pragma once
// The registry-tree handler the restore and snapshot pages call, TKeyloomHandler. It wraps one
// registry-tree instance (platform/uRegTreeLib.h): a root key item that files, registry keys or
// snapshots are read into, the write-back of single keys and values, registry-editor export,
// comparison into a third instance, progress routines and a stop that another thread may call
// while an operation runs.
//
// Items are the tree's own keys and items, typed but opaque to the callers: they stay valid until
// the key that holds them is emptied (`ClearKeyItem`) or the handler goes. File names are Windows
// paths of the machine. Operations run in the calling thread (a worker, for the long ones); the
// progress routines are called there too, never from another thread, and never pump events.

#include "platform/uRegTreeLib.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

using TKeyloomKeyItem = TRegTreeKey*;
using TKeyloomValueItem = TRegTreeItem*;

/// A total routine: the number of steps the coming work will report.
using TKeyloomTotalProc = void (*)(void* Context, std::int32_t Total);
/// A step routine: the steps done since its last call.
using TKeyloomStepProc = void (*)(void* Context, std::int32_t Count);

/// Where the handler's snapshot operations read and write snapshot files. The program sets the
/// format of the snapshot page's files when it starts; without one the handler's snapshot
/// operations fail.
struct TKeyloomSnapshotFormat
{
    std::function<bool(const TRegTreeKey& Key, const QString& Comment, const QString& HostPath, QString& Error)> Save;
    std::function<bool(TRegKeyTree& Tree, TRegTreeKey& Into, const QString& HostPath, QString& Error)> Load;
    std::function<bool(const QString& HostPath, QString& Comment, QString& Error)> ReadComment;
};
void SetKeyloomSnapshotFormat(TKeyloomSnapshotFormat Format);

/// `TKeyloomHandler::ReadRegistryKeyBuildUpTreeW` flag: read the subkeys, recursively.
inline constexpr std::uint8_t _cb_READ_SUBKEYS = 1;

class TKeyloomHandler
{
public:
    /// Makes the instance (`Create`).
    TKeyloomHandler();
    /// Frees the instance and all its items (`Destroy`).
    ~TKeyloomHandler();
    TKeyloomHandler(const TKeyloomHandler&) = delete;
    TKeyloomHandler& operator=(const TKeyloomHandler&) = delete;

    /// The container every read adds to: root key 0, no name.
    TKeyloomKeyItem GetRootItem() const;
    /// The comment the next saved snapshot carries.
    void SetComment(const QString& Comment) { m_comment = Comment; }
    /// How deep the snapshot pages count keys for their progress bar; kept, not used inside.
    void SetDepthLevel(std::int32_t Level) { m_depth = Level; }
    std::int32_t GetDepthLevel() const noexcept { return m_depth; }

    /// Progress routines: pair 1 reports reading files and writing back, pair 2 reading the
    /// registry, pair 3 snapshot files, pair 4 comparison, pair 5 export; the lone step routine
    /// reports every operation. `Pair` outside 1 to 5 is ignored. The context every routine gets is
    /// the one set by `SetCallbackContext` (null by default).
    void SetTotalCallback(int Pair, TKeyloomTotalProc Proc);
    void SetStepCallback(int Pair, TKeyloomStepProc Proc, std::int32_t Interval);
    void SetStepCallback(TKeyloomStepProc Proc, std::int32_t Interval);
    void SetTotalCallback1(TKeyloomTotalProc Proc) { SetTotalCallback(1, Proc); }
    void SetTotalCallback5(TKeyloomTotalProc Proc) { SetTotalCallback(5, Proc); }
    void SetStepCallback1(TKeyloomStepProc Proc, std::int32_t Interval) { SetStepCallback(1, Proc, Interval); }
    void SetStepCallback5(TKeyloomStepProc Proc, std::int32_t Interval) { SetStepCallback(5, Proc, Interval); }
    void SetCallbackContext(void* Context) { m_context = Context; }

    /// A new empty child key item of `Parent`; null for null.
    TKeyloomKeyItem AddKeyItem(TKeyloomKeyItem Parent);
    /// Removes every item below `Key`; false for null.
    bool ClearKeyItem(TKeyloomKeyItem Key);
    /// Asks the running operation to end early; safe from any thread. It then fails.
    void Stop() noexcept { m_stop.store(true); }
    /// Whether a stop was asked for since the last `Reset`.
    bool StopRequested() const noexcept { return m_stop.load(); }
    /// Prepares the next operation (clears a stop asked for earlier).
    void Reset() noexcept { m_stop.store(false); }

    /// Writes `Key` with all its values and subkeys into the registry, deletions included, in the
    /// order they were read; true when every item was written.
    bool WriteKeyToRegistry(TKeyloomKeyItem Key);
    /// The same, adding what was written and what failed to `Result`.
    bool WriteKeyToRegistry(TKeyloomKeyItem Key, TRegTreeApplyResult& Result);
    /// Writes (or deletes) one value in the key that holds it.
    bool WriteValueToRegistry(TKeyloomValueItem Value);
    bool WriteValueToRegistry(TKeyloomValueItem Value, TRegTreeApplyResult& Result);

    /// Reads the registry key `Root`\`KeyPath` into `Item` (an empty key item); `Flags` 1 reads the
    /// subkeys too; `Filter` must be empty. 0 on success.
    std::int32_t ReadRegistryKeyBuildUpTreeW(TKeyloomKeyItem Item, HKEY Root, const QString& KeyPath,
                                             const QString& Filter, std::uint8_t Flags);
    /// Adds a registry-editor file below `Item`; several files add up. 0 on success. `Out1` and
    /// `Out2` (may be null) receive the number of key and value items the file gave.
    std::int32_t ReadRegFileW(TKeyloomKeyItem Item, const QString& FileName, std::int64_t* Out1 = nullptr,
                              std::int64_t* Out2 = nullptr);
    /// Saves `Key` as a registry-editor file: `Format` 1 "REGEDIT4", 2 version 5.00; `Kind` 1 every
    /// item, 2 a redo file and 3 an undo file of a comparison (`TRegTreeExportKind`). 0 on success.
    std::int32_t SaveRegFileW(TKeyloomKeyItem Key, const QString& FileName, std::uint8_t Format, std::uint8_t Kind);
    /// Snapshot files, through the format set by `SetKeyloomSnapshotFormat`.
    bool SaveSnapshot(TKeyloomKeyItem Key, const QString& FileName);
    bool LoadSnapshot(TKeyloomKeyItem Key, const QString& FileName);
    bool ReadCommentFromBinFileW(const QString& FileName, QString& Comment);
    /// Fills `Into` (a key item of this handler) with the differences of `A` and `B` (items of
    /// other handlers). 0 on success.
    std::int32_t CompareKeys(TKeyloomKeyItem A, TKeyloomKeyItem B, TKeyloomKeyItem Into);

    /// Why the last operation failed; empty after a success.
    const QString& LastError() const noexcept { return m_lastError; }
    /// The tree itself.
    TRegKeyTree& Tree() noexcept { return *m_tree; }

private:
    /// The progress of pair `Pair` with the lone step routine and the stop flag.
    TRegTreeProgress Progress(int Pair);
    std::int32_t Result(bool Ok, const QString& Why);

    std::unique_ptr<TRegKeyTree> m_tree;
    std::atomic<bool> m_stop{false};
    QString m_comment;
    std::int32_t m_depth = 0;
    void* m_context = nullptr;
    std::array<TKeyloomTotalProc, 5> m_total{};
    std::array<TKeyloomStepProc, 5> m_step{};
    std::array<std::int32_t, 5> m_interval{};
    TKeyloomStepProc m_loneStep = nullptr;
    std::int32_t m_loneInterval = 0;
    QString m_lastError;
};

// ----- Item routines (no handler; null-safe) -----------------------------------------------------

std::int32_t KeyloomGetSubKeyCount(TKeyloomKeyItem Key);
std::int32_t KeyloomGetValueCount(TKeyloomKeyItem Key);
TKeyloomKeyItem KeyloomGetSubKey(TKeyloomKeyItem Key, std::int32_t Index);
TKeyloomValueItem KeyloomGetValue(TKeyloomKeyItem Key, std::int32_t Index);
/// The root key handle; 0 for the container.
HKEY KeyloomGetRootKey(TKeyloomKeyItem Key);
std::int32_t KeyloomGetKeyState(TKeyloomKeyItem Key);
std::int32_t KeyloomGetValueType(TKeyloomValueItem Value);
std::int32_t KeyloomGetValueState(TKeyloomValueItem Value);
/// The key path below the root key.
void GetKeyItemNameW(QString& Text, TKeyloomKeyItem Key);
/// The key's own name.
void GetKeyItemCaptionW(QString& Text, TKeyloomKeyItem Key);
/// The value name, empty for the default value.
void GetValueItemNameW(QString& Text, TKeyloomValueItem Value);
/// The value's data as text, at most `MaxChars` characters.
void GetValueItemDataW(QString& Text, TKeyloomValueItem Value, std::int32_t MaxChars);

} // namespace cvn
