#pragma once
// Registry snapshots: the keys and values (names, types, data byte for byte) of registry roots at one
// moment, with a comment, as a tree in memory and as a file of our own.
//
// The snapshot file (".snp"); every number is little-endian, every name UTF-16LE:
//
//   header, 64 bytes
//     0   8  magic "CVNSNAP" and 0x1A
//     8   4  format version: 1 (another version is refused)
//     12  4  header size: 64
//     16  8  size of the whole file in bytes
//     24  8  creation time, milliseconds since 1970-01-01 UTC
//     32  4  comment size in bytes (UTF-8)
//     36  4  number of keys in the body (the container below not counted)
//     40  4  number of values in the body
//     44  4  body checksum: CRC-32 (as zip computes it) of every byte after the comment
//     48  12 zero
//     60  4  header checksum: CRC-32 of bytes 0 to 59 followed by the comment
//   comment, right after the header
//   body: one key record, the container (empty name, no values), whose subkeys are the roots
//   ("HKEY_LOCAL_MACHINE", "HKEY_USERS"). A key record is
//     4  name length in UTF-16 code units, then the name
//     4  number of values, 4 number of subkeys
//     each value: 4 name length in code units, the name, 4 type, 4 data size, the data
//     then the subkeys' records, in the order of their names without regard to case
//
// The comment and the date are read from the header and the comment alone, without the body.
// Loading checks the magic, the version, the file size against the header, both checksums, every
// count and length against the bytes that are left, the order of the subkeys, the nesting depth and
// the totals; anything wrong refuses the whole file with a message that says what, and the snapshot
// it was loaded into is left empty. Files are written to a temporary file beside the target, flushed
// to the disk and then renamed (or linked, when an existing file must not be replaced).
//
// Paths are host paths; nothing here changes the process's current folder. Qt Core only; a snapshot
// is used by one thread at a time.

#include "platform/uWinReg.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace cvn {

/// One value of a snapshot: name (empty = the default value), registry type and raw data.
struct TSnapValue
{
    QString Name;
    std::uint32_t Type = 0;
    QByteArray Data;
};

/// One key of a snapshot. Subkeys stand in the order of their names without regard to case (as
/// `reg::CompareNames` orders them), no two of one name; values keep the registry's order.
struct TSnapKey
{
    QString Name;
    std::vector<TSnapValue> Values;
    std::vector<TSnapKey> SubKeys;

    /// The subkey of that name without regard to case (a binary search); null when none.
    const TSnapKey* FindSubKey(const QString& name) const;
    /// Puts the subkeys (and theirs, all the way down) into name order.
    void SortSubKeys();
    /// Keys and values below this key, itself not counted.
    void CountBelow(std::int64_t& keys, std::int64_t& values) const;
};

/// Progress of a long operation: a total once it is known, then steps done so far. `OnStep` returns
/// false to stop the operation, which then fails with "stopped" and keeps no partial result.
struct TSnapProgress
{
    std::function<void(std::int64_t total)> OnTotal;
    std::function<bool(std::int64_t done)> OnStep;
};

/// How `RegReadTreeW` reads and what it reports while it reads. The counters may be read by
/// another thread meanwhile; `stop` may be set by one.
struct TRegTreeRead
{
    /// Levels below the start key that are read (0: the start key alone).
    int maxDepth = 512;
    /// Keys down to this level (the start key is level 0) are counted in `steps` too.
    int stepDepth = -1;
    /// Set by another thread to end the read; the read then fails with `kTreeReadStopped`.
    const std::atomic<bool>* stop = nullptr;
    std::atomic<std::int64_t> keys{0};
    std::atomic<std::int64_t> steps{0};
    /// Keys whose security refuses to open them: left out of the tree.
    std::int64_t skipped = 0;
    /// After a failure: the path below the start key of the key that could not be read.
    QString failedAt;
};

/// Reads the key `key` (an open handle or a root key) of the current machine and every key below it
/// into `out` (values in the registry's order, subkeys in name order, each name in `out.Name` of its
/// own key; `out.Name` itself is left alone) under one read lock of the registry, so that the tree is
/// one consistent picture. A link key is kept as it is stored (its value), never followed; a mounted
/// hive below HKEY_USERS is read where it is mounted. 0, or the error of the first key that could not
/// be read; `kTreeReadMerged` for a merged view (HKEY_CLASSES_ROOT), which the caller reads call by
/// call instead.
LONG RegReadTreeW(HKEY key, TSnapKey& out, TRegTreeRead& how);
/// Results of RegReadTreeW besides the registry's errors: stopped (ERROR_OPERATION_ABORTED), and a
/// merged view it does not read (ERROR_NOT_SUPPORTED).
inline constexpr LONG kTreeReadStopped = 995;
inline constexpr LONG kTreeReadMerged = 50;

/// Recently seen names and small data, so that the many keys and values that share a name ("shell",
/// "command", "DisplayName") or a small datum share one copy (Qt's implicit sharing): fewer
/// allocations make reading and loading faster and a snapshot smaller in memory. One thread.
class TSnapInterner
{
public:
    TSnapInterner();
    /// A string of those UTF-16 code units (`p` need not be aligned).
    QString Name(const void* p, qsizetype n);
    /// Bytes equal to those; data of more than 16 bytes is copied anew.
    QByteArray Data(const char* p, qsizetype n);

private:
    std::vector<QString> m_names;
    std::vector<QByteArray> m_data;
};

/// The checksum of the snapshot file: CRC-32 with the polynomial of zip, continued from `crc`
/// (0 to start).
std::uint32_t SnapshotCrc32(const void* data, std::size_t size, std::uint32_t crc = 0) noexcept;

/// Writes `bytes` to the host file `path` through a temporary file beside it that is flushed to the
/// disk and renamed. With `replace` false an existing file is never replaced: the call fails with
/// `*exists` set (may be null), also when another process takes the name at the same moment. On any
/// failure the old file is left as it was and no temporary file remains.
[[nodiscard]] bool WriteHostFileAtomically(const QString& path, const QByteArray& bytes, bool replace, QString* error,
                                           bool* exists = nullptr);

/// A snapshot: the container key whose subkeys are the roots, the comment, when it was taken and
/// the file it was saved to or loaded from.
class TRegSnapshot
{
public:
    /// The file format's version.
    static constexpr std::uint32_t kVersion = 1;
    /// Size of the header in bytes.
    static constexpr int kHeaderSize = 64;
    /// Deepest nesting a file may hold; the registry refuses paths deeper than 512 keys.
    static constexpr int kMaxDepth = 600;

    TSnapKey& Root() noexcept { return m_root; }
    const TSnapKey& Root() const noexcept { return m_root; }
    QString Comment;
    QDateTime Created;
    /// The host file this snapshot was last saved to or loaded from; empty after `Clear`, a failed
    /// load and a failed save.
    QString FileName;

    /// Empties everything, the file name too.
    void Clear();
    /// No root key and no value.
    [[nodiscard]] bool IsEmpty() const noexcept { return m_root.SubKeys.empty() && m_root.Values.empty(); }
    /// Keys below the container.
    [[nodiscard]] std::int64_t KeyCount() const;
    /// The key of a full path ("HKEY_LOCAL_MACHINE\Software\X") without regard to case; null when none.
    /// An empty path gives the container.
    [[nodiscard]] const TSnapKey* FindKey(const QString& fullPath) const;

    /// The file's bytes. False when a count does not fit the format (more than 4 billion of anything).
    [[nodiscard]] bool Encode(QByteArray& bytes, QString* error = nullptr) const;
    /// Reads the file's bytes; on any fault the snapshot is left empty and `error` says what.
    [[nodiscard]] bool Decode(const QByteArray& bytes, QString* error = nullptr,
                              const TSnapProgress* progress = nullptr);

    /// Saves to `path`, replacing it atomically. Sets `FileName` on success and empties it on failure.
    [[nodiscard]] bool SaveToFile(const QString& path, QString* error = nullptr);
    /// Saves as a new file: `path` itself, or with "_2", "_3"... before its extension when that name is
    /// taken ("x.snp", "x_2.snp"): an existing snapshot is never replaced, even by another process saving
    /// at the same moment. `savedPath` receives the absolute path of the file written.
    [[nodiscard]] bool SaveAsNewFile(const QString& path, QString* savedPath, QString* error = nullptr);
    /// Loads `path`. On any failure (a missing or short file, a wrong version or checksum, a length past
    /// the end, a stop) the snapshot is left empty with no file name, and `error` says what.
    [[nodiscard]] bool LoadFromFile(const QString& path, QString* error = nullptr,
                                    const TSnapProgress* progress = nullptr);

    /// Reads the comment and the creation time of a snapshot file from its header, without the body.
    /// False with the reason for a file that is not a snapshot of this version or whose header is
    /// damaged; `comment` is then empty.
    [[nodiscard]] static bool ReadComment(const QString& path, QString& comment, QDateTime* created = nullptr,
                                          QString* error = nullptr);

private:
    /// Sizes and counts for the header (an encoding plan of the .cpp); false when they do not fit.
    bool Plan(void* plan, QString* error) const;
    /// Encodes straight into a new file, atomically (see WriteHostFileAtomically).
    bool WriteFile(const QString& path, bool replace, QString* error, bool* exists) const;

    TSnapKey m_root;
};

} // namespace cvn
