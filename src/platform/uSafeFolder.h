#pragma once
// TSafeFolder: the one road by which the layer reads and writes its own files. A folder is opened once
// and used through its descriptor; no link below it is followed; only regular files are read, without
// waiting on a pipe or a device and never beyond a cap; a file is written whole beside its name, flushed,
// renamed over it and its folder flushed (an entry of that name is replaced itself, never a link's
// target); and what a killed writer left beside a file can be swept away. Every name it is given is a
// `TSafeName` (text is checked on the way): one that is refused, or a path where one name is asked for,
// fails the call with EINVAL and reaches no system call.

#include "platform/uSafeName.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace cvn {

/// The text of a system error number.
QString ErrnoText(int err);

/// The quiet time after which a temporary file that is no longer locked counts as left by a writer
/// that is gone, for the sweeps of folders whose writers do not hold them alone (see
/// `TSafeFolder::RemoveTemporaries`): a live writer renames its file at once after its last write.
inline constexpr int kDeadTemporarySeconds = 5;

/// The steps of a write a test may fail on purpose: false from the hook fails the write there, as the disk
/// would (nothing is left of it).
enum class TSafeWriteStep
{
    wsCreated,
    wsHalfWritten,
    wsWritten,
    wsSynced
};

/// How `TSafeFolder` makes a new file.
struct TSafeWriteOptions
{
    mode_t newMode = 0600; ///< the permissions of a new file
    bool keepMode = true;  ///< a file that replaces a regular one takes its permissions instead
    std::function<bool(TSafeWriteStep)> hook;
};

/// How `TSafeFolder::Copy` copies.
struct TSafeCopyOptions
{
    bool replace = true;          ///< false: fails (`exists` set) when the target's name is taken
    bool followLink = false;      ///< the source itself may be a link (to a regular file)
    QByteArray* digest = nullptr; ///< receives the digest (SHA-256, hex) of what was copied
    bool* exists = nullptr;
};

class TSafeFolder
{
public:
    TSafeFolder() = default;
    ~TSafeFolder() { Reset(); }
    TSafeFolder(TSafeFolder&& o) noexcept;
    TSafeFolder& operator=(TSafeFolder&& o) noexcept;
    TSafeFolder(const TSafeFolder&) = delete;
    TSafeFolder& operator=(const TSafeFolder&) = delete;

    /// The folder `hostPath` names, as named (it is the machine's or the user's own folder: a link there
    /// is the user's choice). Not open, with the reason, when it cannot be opened (a path holding a NUL
    /// is never opened: the system would open what lies before it).
    static TSafeFolder Open(const QString& hostPath, QString* why = nullptr);

    /// The folder open as `folderFd` (which stays the caller's), under a descriptor of its own; `hostPath`
    /// names it in messages.
    static TSafeFolder Reopen(int folderFd, const QString& hostPath);

    /// The folder `relative` ("a/b") below this one: each name a real folder, never a link; made when
    /// missing and `create`. Not open, with the reason, otherwise (also for a refused name). An empty path
    /// is this folder itself, under a descriptor of its own.
    TSafeFolder Sub(const TSafeName& relative, bool create, QString* why = nullptr) const;

    /// Reads the file `hostPath` names: its folder as named, the file itself never through a link (see
    /// `Read`).
    static bool ReadPath(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why,
                         bool* missing = nullptr);

    bool IsOpen() const noexcept { return m_fd >= 0; }
    int Fd() const noexcept { return m_fd; }
    const QString& Path() const noexcept { return m_path; }
    QString PathOf(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    /// A host path that reaches exactly this folder, whatever is put in place of its path later.
    QString StablePath() const;

    /// Reads the regular file `name` of at most `maxBytes`. False with the reason for anything else (a
    /// link, a pipe, a device, a folder, a bigger file); `missing` (may be null) when no entry has that
    /// name.
    bool Read(const TSafeName& name, qint64 maxBytes, QByteArray* bytes, QString* why, bool* missing = nullptr) const;

    using TWriteStep = TSafeWriteStep;
    using TWriteHook = std::function<bool(TWriteStep)>;
    using TWriteOptions = TSafeWriteOptions;
    /// Fills a new temporary file through its descriptor; false with the reason when it cannot.
    using TFill = std::function<bool(int fd, QString& why)>;

    /// Writes `bytes` into a new temporary file ".<name>.XXXXXX" here (see `IsTemporaryName`), flushed to
    /// the disk; its name in `temp`. Nothing is left on failure.
    bool WriteTemporary(const TSafeName& name, const QByteArray& bytes, QString* temp, QString* why,
                        const TWriteOptions& options = {}) const;
    /// The same, the content written by `fill` (what it throws is a failure too). The new file is locked
    /// while it is written, so that no sweep takes it from a live writer.
    bool WriteTemporaryWith(const TSafeName& name, const TFill& fill, QString* temp, QString* why,
                            const TWriteOptions& options = {}) const;

    /// Puts the temporary file `temp` in place as `name` and flushes the folder; `replace` false fails
    /// (`exists` set) when an entry of that name is there, in one step no other writer can slip into. The
    /// temporary file is gone afterwards, whatever happened.
    bool Place(const TSafeName& temp, const TSafeName& name, bool replace, QString* why, bool* exists = nullptr) const;

    /// Writes `bytes` as the file `name` atomically: the old file stays until the new one is whole, and
    /// the rename is flushed to the disk before this returns.
    bool Write(const TSafeName& name, const QByteArray& bytes, QString* why, const TWriteOptions& options = {}) const;

    /// Copies the regular file `fromName` of `from` (at most `maxBytes`, read as `Read` reads: never
    /// waiting on a pipe or a device) as the file `name` here, atomically as `Write` writes (see `Place`);
    /// the copy keeps the source's permissions and times. On failure errno tells the cause.
    bool Copy(const TSafeFolder& from, const TSafeName& fromName, const TSafeName& name, qint64 maxBytes, QString* why,
              const TSafeCopyOptions& options = {}) const;

    /// Renames the entry `from` here to `to` here (an entry of that name is replaced); false with errno.
    bool Rename(const TSafeName& from, const TSafeName& to) const;
    /// Renames the entry `from` here to `toName` in the folder `to`; `replace` false fails with EEXIST when
    /// that name is taken, in one step no other writer can slip into. False with errno.
    bool MoveTo(const TSafeName& from, const TSafeFolder& to, const TSafeName& toName, bool replace) const;
    void Remove(const TSafeName& name) const;
    /// Removes the empty folder `name` here (never a link); false with errno when it is not one.
    bool RemoveFolder(const TSafeName& name) const;
    /// Removes the folder `name` here and everything below it, following no link (a link inside is
    /// removed itself, and so is an entry whatever bytes its name holds). False when something is left.
    bool RemoveTree(const TSafeName& name) const;
    /// Whether an entry of any kind, a link too, has that name.
    bool Has(const TSafeName& name) const;
    bool IsRegular(const TSafeName& name) const;
    bool IsFolder(const TSafeName& name) const;
    /// What stands at `name`, a link itself and not where it leads; false with errno.
    bool Stat(const TSafeName& name, struct stat* st) const;
    /// Opens the entry `name` here with `flags`, never through a link (O_NOFOLLOW and O_CLOEXEC are
    /// added), made with `mode` under O_CREAT: its descriptor, the caller's, or -1 with errno.
    int OpenFile(const TSafeName& name, int flags, mode_t mode = 0600) const;
    /// The names of the entries here that a `TSafeName` takes (one that is none could be reached by no
    /// call of this folder).
    QStringList Names() const;
    void Sync() const;
    /// The folder's device and inode, to tell two descriptors of one folder apart from two folders.
    std::pair<dev_t, ino_t> Identity() const;

    /// Whether `name` is a temporary file `WriteTemporary` makes for `fileName` (any file when empty):
    /// "." + the file's name + "." + six letters or digits.
    static bool IsTemporaryName(const QString& name, const QString& fileName = {});
    /// The names of the files here that have temporary files (`IsTemporaryName`) and that `owned` accepts,
    /// each once: what a sweep of one writer's temporaries hands to `RemoveTemporaries`.
    QStringList TemporaryOwners(const std::function<bool(const QString& fileName)>& owned) const;

    /// Removes the temporary files of writers that are gone: every regular file of ours here whose name is
    /// a temporary name of one of `fileNames` (of any file when empty), except those in `keep`, those a live
    /// writer holds locked, and, when `quietSeconds` > 0, those written less than that long ago. Without a
    /// quiet time only for a caller that knows no writer of them lives (it holds the machine alone, or the
    /// folder's write lock): a written temporary file waiting for its rename is locked no more. The names
    /// removed.
    QStringList RemoveTemporaries(const QStringList& fileNames = {}, const QStringList& keep = {},
                                  int quietSeconds = 0) const;

private:
    void Reset() noexcept;

    int m_fd = -1;
    QString m_path;
};

} // namespace cvn
