/*
 * Provides a subset of the Win32 file API over the host file system of the current machine.
 * Windows paths are made absolute by GetFullPathNameW and mapped to host paths by the machine's
 * drive map. Each call reports its outcome through a per-thread last error set by Fail. File and
 * search handles are numbers in one mutex-guarded table: CreateFileW and FindFirstFileW add
 * entries, and CloseHandle and FindClose remove them. Every change to a folder's entries calls
 * Invalidate on the drive map so its cached listings and name lookups see the change. The current
 * folder is one process-wide string kept under its own lock.
 */
#include "platform/uWinFiles.h"

#include "platform/uEnvironment.h"
#include "platform/uFdFiles.h"
#include "platform/uSafeFolder.h"

#include "platform/uDriveMap.h"
#include "platform/uMachine.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace cvn {

namespace {

// The catch-all for errno values with no closer Win32 code. WriteFile replaces it with
// ERROR_WRITE_FAULT.
inline constexpr DWORD ERROR_GEN_FAILURE = 31;

// Per thread, as in Win32: a thread only ever sees the error of its own last failing call.
thread_local DWORD t_lastError = 0;

// Seconds between 1601-01-01 (FILETIME) and 1970-01-01 (Unix time).
constexpr std::int64_t kEpochDelta = 11644473600LL;

// Returns false so that bool functions can write `return Fail(code);`. Functions returning a
// handle or a string call it and then return their own failure value.
bool Fail(DWORD error)
{
    t_lastError = error;
    return false;
}

// EISDIR maps to ERROR_ACCESS_DENIED, the same code the functions below give when a folder is used
// as a file. Unlisted values give ERROR_GEN_FAILURE.
DWORD ErrnoToWin(int e)
{
    switch (e) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
        return ERROR_CANT_RESOLVE_FILENAME;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EIO:
        return ERROR_WRITE_FAULT;
    default:
        return ERROR_GEN_FAILURE;
    }
}

bool FailErrno()
{
    // Reads errno when called, so it must come before any other call that could change errno.
    return Fail(ErrnoToWin(errno));
}

DWORD ResolveError(TResolveResult r)
{
    switch (r) {
    case TResolveResult::Found:
        return ERROR_SUCCESS;
    case TResolveResult::NameMissing:
        return ERROR_FILE_NOT_FOUND;
    case TResolveResult::PathMissing:
    case TResolveResult::NoDrive:
        return ERROR_PATH_NOT_FOUND;
    case TResolveResult::InvalidName:
        return ERROR_INVALID_NAME;
    case TResolveResult::NetworkPath:
        return ERROR_BAD_NETPATH;
    }
    // Reached only for a value outside the listed enumerators.
    return ERROR_PATH_NOT_FOUND;
}

QByteArray Enc(const QString& hostPath)
{
    // The host's 8-bit file name encoding, as needed by the POSIX calls below.
    return QFile::encodeName(hostPath);
}

QString JoinHost(const QString& folder, const QString& name)
{
    // Avoids a doubled slash: "/" and "a" give "/a", and "/m" and "a" give "/m/a".
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

TDriveMap* CurrentDrives()
{
    // Null when no machine is open. Callers turn that into NoDrive, an empty result or a zero
    // mask.
    if (!TMachine::HasCurrent())
        return nullptr;
    return &TMachine::Current().Drives();
}

// ---- the process's current folder -------------------------------------------------------------

std::mutex& CurrentDirLock()
{
    // Function-local statics are created on first use, and their initialisation is thread-safe in
    // C++.
    static std::mutex lock;
    return lock;
}

QString& CurrentDirText()
{
    // Holds a resolved Windows path and is changed only by SetCurrentDirectoryW.
    static QString dir = QStringLiteral("C:\\");
    return dir;
}

// ---- resolution -------------------------------------------------------------------------------

/// Resolves `path` (relative ones from the current folder) on the current machine.
TResolveResult ResolveWin(const QString& path, TResolvedPath* out, TDriveMap** map = nullptr)
{
    // Relative paths become absolute here, against the current folder. An empty result counts as
    // an invalid name.
    const QString full = GetFullPathNameW(path);
    if (full.isEmpty())
        return TResolveResult::InvalidName;
    TDriveMap* drives = CurrentDrives();
    if (!drives)
        return TResolveResult::NoDrive;
    // The map is handed out before Resolve, so callers that go on to create a missing name
    // (CreateDirectoryW, CreateFileW) have it even when the result is NameMissing.
    if (map)
        *map = drives;
    return drives->Resolve(full, out);
}

/// Resolves `path` and insists that it exists; sets the last error otherwise.
bool ResolveExisting(const QString& path, TResolvedPath* out, TDriveMap** map = nullptr)
{
    // The last error is set from the resolution result, for example ERROR_PATH_NOT_FOUND when the
    // drive or a folder on the way is missing.
    const TResolveResult r = ResolveWin(path, out, map);
    if (r != TResolveResult::Found)
        return Fail(ResolveError(r));
    return true;
}

// ---- host entries -----------------------------------------------------------------------------

struct TStatInfo
{
    // Filled by StatEntry; the kind, size and times follow a link's target, but mode stays the
    // link's own.
    bool isLink = false;
    bool linkBroken = false;
    bool isDir = false;
    mode_t mode = 0; ///< mode of the entry (of the link itself for a link)
    std::int64_t size = 0;
    // FILETIME values: 100-nanosecond ticks since 1601.
    FILETIME created;
    FILETIME accessed;
    FILETIME written;
    // Device and inode together identify the host file; CopyFileW compares them to refuse copying
    // a file onto itself.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

FILETIME ToFileTime(std::int64_t sec, std::int64_t nsec)
{
    // For example Unix second 0 gives 11644473600 × 10,000,000 = 116444736000000000 ticks.
    // Anything before 1601 is clamped to 0.
    const std::int64_t v = (sec + kEpochDelta) * 10000000LL + nsec / 100;
    return FILETIME::FromValue(v < 0 ? 0 : std::uint64_t(v));
}

bool StatX(const QByteArray& path, bool follow, struct statx* out)
{
    // AT_SYMLINK_NOFOLLOW describes a link itself. Birth time is requested too, but a file system
    // may not provide it.
    return ::statx(AT_FDCWD, path.constData(), follow ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                   out) == 0;
}

/// The entry at a host path; a link reports its target's kind, size and times.
bool StatEntry(const QString& hostPath, TStatInfo* info)
{
    const QByteArray p = Enc(hostPath);
    struct statx sx
    {
    };
    // The first look does not follow links, so mode records the link itself and IsReadOnly and
    // AttributesOf can recognise it.
    if (!StatX(p, false, &sx))
        return false;
    info->mode = sx.stx_mode;
    if (S_ISLNK(sx.stx_mode)) {
        info->isLink = true;
        struct statx target
        {
        };
        // When the target cannot be reached, sx keeps the link's own data: the entry counts as a
        // file whose size is the link's length.
        if (StatX(p, true, &target))
            sx = target;
        else
            info->linkBroken = true;
    }
    info->isDir = S_ISDIR(sx.stx_mode);
    // Folders report size 0, as Win32 find data does.
    info->size = info->isDir ? 0 : std::int64_t(sx.stx_size);
    info->written = ToFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    info->accessed = ToFileTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Birth time is used only when the file system returned it in stx_mask; otherwise the write
    // time stands in for creation.
    info->created = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec) : info->written;
    // Major and minor are packed into one 64-bit number, so the device can be compared as a single
    // value.
    info->device = (std::uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
    info->inode = sx.stx_ino;
    return true;
}

bool IsReadOnly(const TStatInfo& s)
{
    // Read-only means the owner's write bit is clear. A link is never read-only, because its mode
    // is the link's own.
    return !s.isLink && !(s.mode & S_IWUSR);
}

DWORD AttributesOf(const QString& name, const TStatInfo& s)
{
    // Files always carry ARCHIVE. For example ".profile" with mode 0444 gives ARCHIVE, HIDDEN and
    // READONLY, while "." and ".." never count as hidden.
    DWORD a = s.isDir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (name.startsWith(QLatin1Char('.')) && name != QLatin1String(".") && name != QLatin1String(".."))
        a |= FILE_ATTRIBUTE_HIDDEN;
    if (s.isLink)
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
    else if (IsReadOnly(s))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

/// Makes a rename or removal in a host folder durable.
void SyncFolder(const QString& hostFolder)
{
    // O_DIRECTORY makes anything that is not a folder fail to open. Open and fsync failures are
    // ignored.
    const int fd = ::open(Enc(hostFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

void Invalidate(TDriveMap* drives, const QString& hostFolder)
{
    // A null map or an empty folder is skipped, so callers need not check either.
    if (drives && !hostFolder.isEmpty())
        drives->Invalidate(hostFolder);
}

/// rename() that never replaces an existing target: one step where the file system allows it.
int RenameNoReplace(const QByteArray& from, const QByteArray& to)
{
    // RENAME_NOREPLACE makes the kernel fail with EEXIST instead of replacing the target, in one
    // step.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only EINVAL and ENOSYS, meaning the flag is unsupported, lead to the fallbacks. Any other
    // error is returned as it stands.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing name in one step.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    // EEXIST from link() proves that the target exists.
    if (errno == EEXIST)
        return -1;
    struct stat st
    {
    };
    // When links cannot be made at all, an lstat of the target stands in for the no-replace rule
    // before a plain rename.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.constData(), to.constData());
}

/// Copies a host file beside the target and puts it in place on the layer's file road: a pipe or a
/// device is never read (nor waited on), the copy is whole or absent, and the target's folder is synced.
bool CopyHostFile(const QString& srcHost, const QString& dstHost, const QString& dstFolder, bool failIfExists)
{
    const QFileInfo src(srcHost);
    QString why;
    // Both folders are opened as TSafeFolder and the copy goes by name inside them. Their `why`
    // texts are not passed on; the Win32 error comes from errno.
    const TSafeFolder from = TSafeFolder::Open(src.absolutePath(), &why);
    if (!from.IsOpen())
        return FailErrno();
    const TSafeFolder to = TSafeFolder::Open(dstFolder, &why);
    if (!to.IsOpen())
        return FailErrno();
    bool exists = false;
    TSafeCopyOptions options;
    // Replacing an existing target is allowed only when the caller did not ask to fail on one.
    options.replace = !failIfExists;
    options.followLink = true; // a link in a drive names the file it leads to, as on Windows
    // Copy sets this flag when the target already exists; that becomes ERROR_FILE_EXISTS whatever
    // errno holds.
    options.exists = &exists;
    // No size bound is applied to the copy.
    if (!to.Copy(from, src.fileName(), QFileInfo(dstHost).fileName(), std::numeric_limits<qint64>::max(), &why,
                 options)) {
        // errno is saved before ErrnoToWin and Fail run.
        const int e = errno;
        return Fail(exists || e == EEXIST ? ERROR_FILE_EXISTS : ErrnoToWin(e));
    }
    return true;
}

// ---- wildcard matching ------------------------------------------------------------------------

// Tokens of a translated mask: a literal folded character, or one of the Windows wildcards.
constexpr int kStar = -1;    // "*": any run of characters
constexpr int kDosStar = -2; // "*" before ".": any run that does not take the name's final dot
constexpr int kDosQm = -3;   // "?": one character, or none at the end or before a dot
constexpr int kDosDot = -4;  // "." before a wildcard or at the end: a dot, or nothing at the end

// Turns a mask into tokens. "*.*" becomes a single star so it also matches names without a dot.
// The mask is folded so tokens compare against folded names. For example "*.txt" gives kDosStar,
// then literal ".", "t", "x", "t"; "a?." gives "a", kDosQm, kDosDot.
std::vector<int> TranslateMask(const QString& mask)
{
    std::vector<int> tokens;
    if (mask == QLatin1String("*.*")) {
        tokens.push_back(kStar);
        return tokens;
    }
    const QString folded = TDriveMap::FoldName(mask);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        const char16_t c = folded[i].unicode();
        const char16_t next = i + 1 < folded.size() ? folded[i + 1].unicode() : 0;
        if (c == u'?')
            tokens.push_back(kDosQm);
        else if (c == u'*')
            tokens.push_back(next == u'.' ? kDosStar : kStar);
        else if (c == u'.' && (next == u'?' || next == u'*' || next == 0))
            tokens.push_back(kDosDot);
        else
            tokens.push_back(int(c));
    }
    return tokens;
}

bool HasWildcards(const QString& s)
{
    // Only "*" and "?" count; a name containing neither is looked up directly.
    return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?'));
}

// Matches folded names against a translated mask by recursion over (token index, name index), with
// each cell remembered. Matches writes the mutable members, so one matcher must not be used by two
// threads at once.
class TMaskMatcher
{
public:
    explicit TMaskMatcher(const QString& mask) : m_tokens(TranslateMask(mask)) {}

    // Expects a folded name, such as an entry of a listing's `folded`, because the literal tokens
    // are folded.
    bool Matches(const QString& foldedName) const
    {
        m_name = foldedName;
        m_lastDot = foldedName.lastIndexOf(QLatin1Char('.'));
        // One cell per pair of positions: 5 tokens and a 7-character name give 6 × 8 = 48 cells. A
        // cell holds 0 for unknown, 1 for a match and 2 for none.
        const size_t cells = (m_tokens.size() + 1) * size_t(foldedName.size() + 1);
        m_memo.assign(cells, 0);
        return Match(0, 0);
    }

private:
    bool Match(size_t pi, qsizetype ni) const
    {
        const size_t cell = pi * size_t(m_name.size() + 1) + size_t(ni);
        if (m_memo[cell])
            return m_memo[cell] == 1;
        const bool r = MatchUncached(pi, ni);
        m_memo[cell] = r ? 1 : 2;
        return r;
    }

    bool MatchUncached(size_t pi, qsizetype ni) const
    {
        const qsizetype n = m_name.size();
        // Once every token is used, the match holds only if the whole name has been consumed.
        if (pi == m_tokens.size())
            return ni == n;
        const int t = m_tokens[pi];
        switch (t) {
        case kStar:
            for (qsizetype k = ni; k <= n; ++k) {
                if (Match(pi + 1, k))
                    return true;
            }
            return false;
        case kDosStar: {
            // A DOS star may not run past the name's last dot while that dot still lies ahead. For
            // "*.txt" against "a.b.txt" the last dot is at 3, so the star takes "a.b" and the
            // literal "." meets that dot. If the last dot lies behind, the star may take
            // everything.
            const qsizetype limit = m_lastDot >= ni ? m_lastDot : n;
            for (qsizetype k = ni; k <= limit; ++k) {
                if (Match(pi + 1, k))
                    return true;
            }
            return false;
        }
        case kDosQm:
            // At the end of the name or at a dot, "?" takes nothing, so "ab?" matches "ab" and
            // "a?.c" matches "a.c".
            if (ni == n || m_name[ni] == QLatin1Char('.'))
                return Match(pi + 1, ni);
            return Match(pi + 1, ni + 1);
        case kDosDot:
            // At the end of the name the dot matches nothing, so "abc." matches "abc". Elsewhere
            // it needs a real dot.
            if (ni == n)
                return Match(pi + 1, ni);
            return m_name[ni] == QLatin1Char('.') && Match(pi + 1, ni + 1);
        default:
            // A literal token must equal the folded character at this position.
            return ni < n && m_name[ni].unicode() == t && Match(pi + 1, ni + 1);
        }
    }

    std::vector<int> m_tokens;
    // Per-call scratch state, set anew by each Matches.
    mutable QString m_name;
    mutable qsizetype m_lastDot = -1;
    mutable std::vector<char> m_memo;
};

/// Names the host may hold that no Windows path can name: forbidden characters, or a trailing dot
/// or space (a path drops those, so such an entry would be mistaken for its trimmed namesake).
bool IsShowableName(const QString& name)
{
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    // Control characters and the characters Windows reserves in names are refused. A host name
    // cannot hold "/", so it needs no check.
    for (QChar ch : name) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
            c == u'|')
            return false;
    }
    return true;
}

// ---- handles ----------------------------------------------------------------------------------

struct TFileObject
{
    // The open host descriptor, closed by CloseHandle.
    int fd = -1;
};

struct TFindItem
{
    QString name;
    qsizetype listingIndex = -1; ///< index in the listing (for the alias); -1 for "." and ".."
};

// State of one search. Items are collected when the search is created and handed out in order by
// NextFound, which advances `next`. The shared listing is the one whose aliases the items'
// listingIndex points into.
struct TFindObject
{
    TDriveMap* drives = nullptr;
    QString hostFolder;
    std::shared_ptr<const TFolderListing> listing;
    std::vector<TFindItem> items;
    size_t next = 0;
};

// One mutex guards both maps and the counter. Handle values start at 0x100 and rise by 4, and the
// counter only grows.
struct THandleTable
{
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<TFileObject>> files;
    std::map<HANDLE, std::shared_ptr<TFindObject>> finds;
    HANDLE nextHandle = 0x100;

    // Both callers shown hold the table's lock when they call this.
    HANDLE NewHandle()
    {
        const HANDLE h = nextHandle;
        nextHandle += 4;
        return h;
    }
};

THandleTable& Handles()
{
    static THandleTable table;
    return table;
}

std::shared_ptr<TFileObject> FileOf(HANDLE h)
{
    // The lock is held only for the lookup; the shared pointer returned lets the caller use the
    // object without it.
    auto& t = Handles();
    std::lock_guard guard(t.lock);
    const auto it = t.files.find(h);
    return it == t.files.end() ? nullptr : it->second;
}

bool FillFindData(const TFindObject& f, const TFindItem& item, WIN32_FIND_DATAW* data)
{
    TStatInfo s;
    // ".." is looked at through the search folder plus "/..", and "." is the search folder itself.
    const QString host = item.name == QLatin1String("..")  ? JoinHost(f.hostFolder, QStringLiteral(".."))
                         : item.name == QLatin1String(".") ? f.hostFolder
                                                           : JoinHost(f.hostFolder, item.name);
    // Each entry is looked at when it is handed out, so one removed after the listing was taken
    // fails here and NextFound skips it.
    if (!StatEntry(host, &s))
        return false;
    WIN32_FIND_DATAW d;
    d.dwFileAttributes = AttributesOf(item.name, s);
    d.ftCreationTime = s.created;
    d.ftLastAccessTime = s.accessed;
    d.ftLastWriteTime = s.written;
    // The 64-bit size is split into the high and low 32-bit halves of the Win32 structure.
    d.nFileSizeHigh = DWORD(std::uint64_t(s.size) >> 32);
    d.nFileSizeLow = DWORD(std::uint64_t(s.size) & 0xFFFFFFFFu);
    d.cFileName = item.name;
    // Entries from a listing take their alias from it. A looked-up name asks the drive map, and
    // "." and ".." get no alias.
    if (item.listingIndex >= 0 && f.listing)
        d.cAlternateFileName = f.listing->Aliases()[size_t(item.listingIndex)];
    else if (item.name != QLatin1String(".") && item.name != QLatin1String(".."))
        d.cAlternateFileName = f.drives->ShortNameOf(f.hostFolder, item.name);
    *data = std::move(d);
    return true;
}

/// Fills `data` with the next entry that can still be read; false at the end.
bool NextFound(TFindObject& f, WIN32_FIND_DATAW* data)
{
    // Skips entries that can no longer be read; false once all the items are used.
    while (f.next < f.items.size()) {
        const TFindItem& item = f.items[f.next++];
        if (FillFindData(f, item, data))
            return true;
    }
    return false;
}

/// Resolves an existing entry that is no drive root and reads its facts; false, with the error
/// set, otherwise (a drive root is refused with ERROR_ACCESS_DENIED).
bool ResolveExistingEntry(const QString& path, TResolvedPath* r, TDriveMap** drives, TStatInfo* s)
{
    if (!ResolveExisting(path, r, drives))
        return false;
    // A drive root cannot be removed or deleted as an entry.
    if (r->isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    if (!StatEntry(r->hostPath, s))
        return Fail(ERROR_FILE_NOT_FOUND);
    return true;
}

} // namespace

DWORD GetLastError() noexcept
{
    return t_lastError;
}

void SetLastError(DWORD error) noexcept
{
    t_lastError = error;
}

// Makes a Windows path absolute and normalised. "/" becomes "\"; the `\\?\` prefix is dropped, and
// `\\?\UNC\srv\share` becomes `\\srv\share`. Results are checked by SplitPath for form only. An
// empty or unsplittable path gives an empty string with ERROR_INVALID_NAME.
QString GetFullPathNameW(const QString& path)
{
    if (path.isEmpty()) {
        Fail(ERROR_INVALID_NAME);
        return {};
    }
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (TDriveMap::IsHostSpelling(p)) {
        // A host path that no drive holds: normalised, never relative to our current folder.
        TWinPathParts parts;
        if (TDriveMap::SplitPath(p, &parts, TNameCheck::TextOnly) != TResolveResult::Found) {
            Fail(ERROR_INVALID_NAME);
            return {};
        }
        QString out = TDriveMap::HostPrefix() + parts.parts.join(QLatin1Char('\\'));
        if (parts.trailingSeparator)
            out += QLatin1Char('\\');
        return out;
    }
    if (p.startsWith(QLatin1String("\\\\?\\"))) {
        p = p.mid(4);
        if (p.startsWith(QLatin1String("UNC\\"), Qt::CaseInsensitive))
            return QStringLiteral("\\\\") + p.mid(4);
    }
    if (p.startsWith(QLatin1String("\\\\")))
        return p; // UNC and device paths stay as they are; no drive serves them
    const QString cur = GetCurrentDirectoryW();
    // Only an ASCII letter followed by ":" counts as a drive.
    const bool hasDrive = p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter() && p[0].unicode() < 0x80;
    if (hasDrive) {
        // With the current folder "C:\work", "C:a.txt" becomes "C:\work\a.txt", "C:" becomes
        // "C:\work", and "D:a.txt" becomes "D:\a.txt".
        if (p.size() == 2 || p[2] != QLatin1Char('\\')) {
            // "C:name" is relative to the current folder when that is on C:, else to C:'s root.
            const QString rest = p.mid(2);
            const bool sameDrive = cur.at(0).toUpper() == p[0].toUpper();
            const QString base = sameDrive ? cur : QString(p[0]) + QStringLiteral(":\\");
            p = base.endsWith(QLatin1Char('\\')) ? base + rest : base + QLatin1Char('\\') + rest;
            if (rest.isEmpty())
                p = base;
        }
    } else if (p.startsWith(QLatin1Char('\\'))) {
        // A rooted path without a drive takes the current folder's first two characters: "\x" with
        // "C:\work" becomes "C:\x".
        p = cur.left(2) + p;
    } else {
        // A plain relative name is appended to the current folder.
        p = cur.endsWith(QLatin1Char('\\')) ? cur + p : cur + QLatin1Char('\\') + p;
    }
    TWinPathParts parts;
    // SplitPath yields the drive (or host form) and the name parts that are joined again below;
    // anything it rejects fails the whole call.
    if (TDriveMap::SplitPath(p, &parts, TNameCheck::TextOnly) != TResolveResult::Found) {
        Fail(ERROR_INVALID_NAME);
        return {};
    }
    // A relative path below a current folder on the host keeps the host spelling.
    QString out = (parts.host ? TDriveMap::HostPrefix() : QString(parts.drive) + QStringLiteral(":\\")) +
                  parts.parts.join(QLatin1Char('\\'));
    if (parts.trailingSeparator)
        out += QLatin1Char('\\');
    return out;
}

// Requires an existing entry and returns the Windows path the resolution produced.
QString GetLongPathNameW(const QString& path)
{
    TResolvedPath r;
    if (!ResolveExisting(path, &r))
        return {};
    return r.winPath;
}

// Requires an existing entry. Each component below the drive root, skipped as the first three
// characters, is replaced by its alias when it has one. The host folder is followed one step at a
// time, so each alias is asked for in its own folder.
QString GetShortPathNameW(const QString& path)
{
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    if (!ResolveExisting(path, &r, &drives))
        return {};
    if (TDriveMap::IsHostSpelling(r.winPath))
        return r.winPath; // the host has no short names
    const QStringList parts = r.winPath.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    QString host = drives->DriveRoot(r.winPath[0]);
    QStringList out;
    for (const QString& part : parts) {
        const QString alias = drives->ShortNameOf(host, part);
        out << (alias.isEmpty() ? part : alias);
        host = JoinHost(host, part);
    }
    return r.winPath.left(3) + out.join(QLatin1Char('\\'));
}

QString GetCurrentDirectoryW()
{
    // Returns a copy taken under the lock, so a concurrent SetCurrentDirectoryW never tears it.
    std::lock_guard guard(CurrentDirLock());
    return CurrentDirText();
}

// Only an existing folder, or a link to one, is accepted. The stored text is the resolved Windows
// path, not the caller's spelling.
bool SetCurrentDirectoryW(const QString& path)
{
    TResolvedPath r;
    if (path.isEmpty())
        return Fail(ERROR_INVALID_NAME);
    if (!ResolveExisting(path, &r))
        return false;
    TStatInfo s;
    if (!StatEntry(r.hostPath, &s) || !s.isDir)
        return Fail(ERROR_DIRECTORY);
    std::lock_guard guard(CurrentDirLock());
    CurrentDirText() = r.winPath;
    return true;
}

QString GetTempPathW()
{
    // The machine's TMP/TEMP decide, never the host's.
    return MachineTempPath();
}

DWORD GetFileAttributesW(const QString& path)
{
    TResolvedPath r;
    if (!ResolveExisting(path, &r))
        return INVALID_FILE_ATTRIBUTES;
    TStatInfo s;
    // The fast path fills only mode and kind. A link needs the full look, because its kind is its
    // target's.
    if (r.hostMode != 0 && !S_ISLNK(r.hostMode)) {
        // The resolution has just looked at the entry: no second look (existence checks of a scan
        // come here by the hundred thousand).
        s.mode = r.hostMode;
        s.isDir = S_ISDIR(r.hostMode);
    } else if (!StatEntry(r.hostPath, &s)) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(r.name, s);
}

// Handles FILE_ATTRIBUTE_READONLY only; other bits are ignored. Setting it clears all three write
// bits, while clearing it restores only the owner's. For example 0644 becomes 0444, and 0444
// becomes 0644. A link is left alone.
bool SetFileAttributesW(const QString& path, DWORD attributes)
{
    TResolvedPath r;
    if (!ResolveExisting(path, &r))
        return false;
    TStatInfo s;
    if (!StatEntry(r.hostPath, &s))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (s.isLink)
        return true; // a link has no read-only bit of its own, and its target is not ours to change
    mode_t mode = s.mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    // The mode is unchanged, so no chmod is needed.
    if (mode == (s.mode & 07777))
        return true;
    if (::chmod(Enc(r.hostPath).constData(), mode) != 0)
        return FailErrno();
    return true;
}

// Returns 1 when some entry of the folder starts with `prefix` (compared folded), 0 when none
// does, and -1 with the last error set when the folder cannot be read.
int FolderHoldsNamePrefixW(const QString& folder, const QString& prefix)
{
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    if (!ResolveExisting(folder, &r, &drives))
        return -1;
    const auto listing = drives->Listing(r.hostPath);
    if (!listing) {
        Fail(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    // The listing is sorted by folded name: the first name not below the prefix tells.
    const QString folded = TDriveMap::FoldName(prefix);
    // With folded names "aa", "abc" and "b", the prefix "ab" lands on "abc", which starts with it,
    // so the result is 1.
    const auto it = std::lower_bound(listing->folded.cbegin(), listing->folded.cend(), folded);
    SetLastError(ERROR_SUCCESS);
    return it != listing->folded.cend() && it->startsWith(folded) ? 1 : 0;
}

// Splits off the mask before any path normalisation, validates both parts, collects every matching
// entry up front, and returns the first. Only a search that has something to hand out gets a
// handle.
HANDLE FindFirstFileW(const QString& fileName, WIN32_FIND_DATAW* findData)
{
    TDriveMap* drives = CurrentDrives();
    if (fileName.isEmpty()) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A mask keeps its last component as written: "*." must not lose its dot to the path rules.
    QString text = fileName;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    qsizetype cut = text.lastIndexOf(QLatin1Char('\\'));
    // "C:*.txt" has no backslash: the folder becomes "C:" and the mask "*.txt".
    if (cut < 0 && text.size() >= 2 && text[1] == QLatin1Char(':'))
        cut = 1;
    QString folderText = cut >= 0 ? text.left(cut + 1) : QString();
    QString pattern = text.mid(cut + 1);
    if (!HasWildcards(pattern)) {
        const QString full = GetFullPathNameW(text);
        if (full.isEmpty())
            return INVALID_HANDLE_VALUE;
        // A full path ending in "\" or a bare root such as "C:\" has no name to find.
        if (full.endsWith(QLatin1Char('\\')) || full.size() <= 3) {
            Fail(full.startsWith(QLatin1String("\\\\")) ? ERROR_BAD_NETPATH : ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        const qsizetype slash = full.lastIndexOf(QLatin1Char('\\'));
        folderText = full.left(slash + 1);
        pattern = full.mid(slash + 1);
    } else if (pattern.isEmpty()) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    for (QChar ch : pattern) {
        const char16_t c = ch.unicode();
        // "*" and "?" are allowed in the mask; other reserved characters make the name invalid.
        if (c < 0x20 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u':') {
            Fail(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    TResolvedPath folder;
    // An empty folder part means the current folder. A missing folder is reported as
    // ERROR_PATH_NOT_FOUND rather than the file error the resolution gives.
    if (!ResolveExisting(folderText.isEmpty() ? QStringLiteral(".") : folderText, &folder)) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    TStatInfo folderStat;
    if (!StatEntry(folder.hostPath, &folderStat) || !folderStat.isDir) {
        Fail(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<TFindObject>();
    find->drives = drives;
    find->hostFolder = folder.hostPath;
    if (!HasWildcards(pattern)) {
        QString onDisk;
        // An exact name is looked up in the drive map, and the spelling stored on the host is what
        // the caller receives.
        if (!drives->LookupName(folder.hostPath, pattern, &onDisk)) {
            Fail(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        find->items.push_back({onDisk, -1});
    } else {
        find->listing = drives->Listing(folder.hostPath);
        if (!find->listing) {
            // A folder that cannot be listed is ERROR_ACCESS_DENIED when it cannot be read, and
            // ERROR_PATH_NOT_FOUND otherwise.
            Fail(::access(Enc(folder.hostPath).constData(), R_OK) == 0 ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        const TMaskMatcher matcher(pattern);
        // "." and ".." are offered only below a drive root, and only when the mask matches them.
        if (!folder.isRoot) {
            for (const char* dots : {".", ".."}) {
                if (matcher.Matches(QLatin1String(dots)))
                    find->items.push_back({QLatin1String(dots), -1});
            }
        }
        const auto& names = find->listing->names;
        for (size_t i = 0; i < names.size(); ++i) {
            // Host names that no Windows path can name are never shown, even when they match.
            if (IsShowableName(names[i]) && matcher.Matches(find->listing->folded[i]))
                find->items.push_back({names[i], qsizetype(i)});
        }
    }
    // The first match is handed out here; with none, no handle is made and the error is
    // ERROR_FILE_NOT_FOUND.
    if (!NextFound(*find, findData)) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto& table = Handles();
    std::lock_guard guard(table.lock);
    const HANDLE h = table.NewHandle();
    table.finds.emplace(h, std::move(find));
    SetLastError(ERROR_SUCCESS);
    return h;
}

bool FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData)
{
    std::shared_ptr<TFindObject> f;
    {
        auto& table = Handles();
        std::lock_guard guard(table.lock);
        const auto it = table.finds.find(find);
        if (it != table.finds.end())
            f = it->second;
    }
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    if (!NextFound(*f, findData))
        return Fail(ERROR_NO_MORE_FILES);
    return true;
}

bool FindClose(HANDLE find)
{
    auto& table = Handles();
    std::lock_guard guard(table.lock);
    // Only search handles are accepted here; CloseHandle accepts both kinds.
    if (table.finds.erase(find) == 0)
        return Fail(ERROR_INVALID_HANDLE);
    return true;
}

bool CreateDirectoryW(const QString& path)
{
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    // Only NameMissing, meaning the folders on the way exist but the last name does not, lets the
    // folder be made. An existing name gives ERROR_ALREADY_EXISTS.
    const TResolveResult res = ResolveWin(path, &r, &drives);
    if (res == TResolveResult::Found)
        return Fail(ERROR_ALREADY_EXISTS);
    if (res != TResolveResult::NameMissing)
        return Fail(ResolveError(res));
    // Mode 0777 is reduced by the process umask.
    if (::mkdir(Enc(r.hostPath).constData(), 0777) != 0)
        return FailErrno();
    Invalidate(drives, r.hostParent);
    return true;
}

bool RemoveDirectoryW(const QString& path)
{
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    TStatInfo s;
    if (!ResolveExistingEntry(path, &r, &drives, &s))
        return false;
    if (!s.isDir)
        return Fail(ERROR_DIRECTORY);
    const QByteArray host = Enc(r.hostPath);
    if (s.isLink) {
        // A link to a folder goes as a link; the folder it points to is never touched.
        if (::unlink(host.constData()) != 0)
            return FailErrno();
    } else {
        // A read-only folder is refused, as on Windows.
        if (IsReadOnly(s))
            return Fail(ERROR_ACCESS_DENIED);
        // POSIX lets rmdir report a non-empty folder as EEXIST as well as ENOTEMPTY; both give
        // ERROR_DIR_NOT_EMPTY.
        if (::rmdir(host.constData()) != 0)
            return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWin(errno));
    }
    Invalidate(drives, r.hostParent);
    // The removed folder's own cached listing is dropped as well as its parent's.
    Invalidate(drives, r.hostPath);
    return true;
}

bool DeleteFileW(const QString& path)
{
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    TStatInfo s;
    if (!ResolveExistingEntry(path, &r, &drives, &s))
        return false;
    // The kind follows links, so a link to a folder is refused here and goes through
    // RemoveDirectoryW. A link to a file is unlinked without touching its target.
    if (s.isDir || IsReadOnly(s))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(Enc(r.hostPath).constData()) != 0)
        return FailErrno();
    Invalidate(drives, r.hostParent);
    return true;
}

bool MoveFileW(const QString& existing, const QString& target)
{
    // Plain MoveFileW may copy across devices but never replaces an existing target.
    return MoveFileExW(existing, target, MOVEFILE_COPY_ALLOWED);
}

bool MoveFileExW(const QString& existing, const QString& target, DWORD flags)
{
    TResolvedPath src;
    TDriveMap* drives = nullptr;
    if (!ResolveExisting(existing, &src, &drives))
        return false;
    if (src.isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    TResolvedPath dst;
    const TResolveResult dr = ResolveWin(target, &dst);
    if (dr != TResolveResult::Found && dr != TResolveResult::NameMissing)
        return Fail(ResolveError(dr));
    if (dst.isRoot)
        return Fail(ERROR_ACCESS_DENIED);
    TStatInfo srcStat;
    if (!StatEntry(src.hostPath, &srcStat))
        return Fail(ERROR_FILE_NOT_FOUND);
    QString dstHost = dst.hostPath;
    bool replace = false;
    if (dr == TResolveResult::Found) {
        TStatInfo dstStat;
        // Both names led to the same host entry, so the target differs from the source only in
        // case.
        const bool sameEntry = StatEntry(dst.hostPath, &dstStat) && dst.hostPath == src.hostPath;
        if (sameEntry) {
            // The same entry under another case: a rename to the case the caller wrote.
            TWinPathParts parts;
            // For example moving "readme.txt" to "README.TXT" renames the entry to "README.TXT" in
            // the same folder; the last part of the caller's own spelling is used.
            if (TDriveMap::SplitPath(GetFullPathNameW(target), &parts) != TResolveResult::Found ||
                parts.parts.isEmpty())
                return Fail(ERROR_INVALID_NAME);
            const QString wanted = parts.parts.last();
            // Exactly the same spelling: nothing to do, and the call succeeds.
            if (wanted == src.name)
                return true;
            dstHost = JoinHost(dst.hostParent, wanted);
            // The target exists under the old case, so the no-replace rename would refuse it; a
            // plain rename is used instead.
            replace = true;
        } else {
            if (!(flags & MOVEFILE_REPLACE_EXISTING))
                return Fail(ERROR_ALREADY_EXISTS);
            // Replacing is refused when either side is a folder or the target is read-only.
            if (srcStat.isDir || dstStat.isDir || IsReadOnly(dstStat))
                return Fail(ERROR_ACCESS_DENIED);
            replace = true;
        }
    }
    const QByteArray from = Enc(src.hostPath);
    const QByteArray to = Enc(dstHost);
    // A move that must not replace goes through RenameNoReplace, so a target that appeared after
    // resolution is not overwritten.
    const int rc = replace ? ::rename(from.constData(), to.constData()) : RenameNoReplace(from, to);
    if (rc != 0) {
        // Across file systems only a plain file (no folder, no link) is copied and then its source
        // unlinked. The copy refuses an existing target unless replacing.
        if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !srcStat.isDir && !srcStat.isLink) {
            if (!CopyHostFile(src.hostPath, dstHost, dst.hostParent, !replace))
                return false;
            if (::unlink(from.constData()) != 0)
                return FailErrno();
            Invalidate(drives, src.hostParent);
            Invalidate(drives, dst.hostParent);
            return true;
        }
        // EEXIST here comes from RenameNoReplace finding a target.
        if (errno == EEXIST && !replace)
            return Fail(ERROR_ALREADY_EXISTS);
        return FailErrno();
    }
    Invalidate(drives, src.hostParent);
    Invalidate(drives, dst.hostParent);
    // A moved folder's cached listing under its old host path is dropped too.
    if (srcStat.isDir)
        Invalidate(drives, src.hostPath);
    // MOVEFILE_WRITE_THROUGH makes the rename durable in both folders, syncing each only once when
    // they are the same.
    if (flags & MOVEFILE_WRITE_THROUGH) {
        SyncFolder(dst.hostParent);
        if (src.hostParent != dst.hostParent)
            SyncFolder(src.hostParent);
    }
    return true;
}

bool CopyFileW(const QString& existing, const QString& target, bool failIfExists)
{
    TResolvedPath src;
    TDriveMap* drives = nullptr;
    if (!ResolveExisting(existing, &src, &drives))
        return false;
    TStatInfo srcStat;
    // The source's kind follows links; a link whose target is gone counts as a missing file.
    if (!StatEntry(src.hostPath, &srcStat) || srcStat.linkBroken)
        return Fail(ERROR_FILE_NOT_FOUND);
    if (srcStat.isDir)
        return Fail(ERROR_ACCESS_DENIED);
    TResolvedPath dst;
    const TResolveResult dr = ResolveWin(target, &dst);
    if (dr != TResolveResult::Found && dr != TResolveResult::NameMissing)
        return Fail(ResolveError(dr));
    if (dr == TResolveResult::Found) {
        if (failIfExists)
            return Fail(ERROR_FILE_EXISTS);
        TStatInfo dstStat;
        if (StatEntry(dst.hostPath, &dstStat)) {
            if (dstStat.isDir || IsReadOnly(dstStat))
                return Fail(ERROR_ACCESS_DENIED);
            // The same device and inode mean the target is the source itself (for example a hard
            // link or a link to it), so the copy is refused.
            if (dstStat.device == srcStat.device && dstStat.inode == srcStat.inode)
                return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    if (!CopyHostFile(src.hostPath, dst.hostPath, dst.hostParent, failIfExists))
        return false;
    Invalidate(drives, dst.hostParent);
    return true;
}

bool ReplaceFileW(const QString& replaced, const QString& replacement)
{
    TResolvedPath old;
    TDriveMap* drives = nullptr;
    if (!ResolveExisting(replaced, &old, &drives))
        return false;
    TResolvedPath repl;
    if (!ResolveExisting(replacement, &repl))
        return false;
    TStatInfo oldStat, replStat;
    if (!StatEntry(old.hostPath, &oldStat) || !StatEntry(repl.hostPath, &replStat))
        return Fail(ERROR_FILE_NOT_FOUND);
    if (oldStat.isDir || replStat.isDir || IsReadOnly(oldStat))
        return Fail(ERROR_ACCESS_DENIED);
    // The replaced file's permission bits pass to the replacement first; a link's mode is its own,
    // so nothing is passed then. A chmod failure is ignored.
    if (!oldStat.isLink)
        (void)::chmod(Enc(repl.hostPath).constData(), oldStat.mode & 07777);
    // Rename puts the replacement under the replaced name in one step; the replacement's own name
    // then no longer exists.
    if (::rename(Enc(repl.hostPath).constData(), Enc(old.hostPath).constData()) != 0)
        return FailErrno();
    SyncFolder(old.hostParent);
    Invalidate(drives, old.hostParent);
    Invalidate(drives, repl.hostParent);
    return true;
}

namespace {

/// Opens an existing host file with `flags` without ever waiting on it (a FIFO or a device in place of
/// a file would block the open or every read): -1 with errno set, EACCES for anything but a regular file.
int OpenRegular(const QByteArray& native, int flags, struct stat* st)
{
    // O_NONBLOCK keeps the open of a FIFO or device from blocking; an interrupted open is retried.
    int fd;
    do {
        fd = ::open(native.constData(), flags | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // A descriptor of any other kind is closed again and reported as EACCES.
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        const int err = S_ISREG(st->st_mode) ? errno : EACCES;
        ::close(fd);
        errno = err;
        return -1;
    }
    // Once the file is known to be regular, blocking mode is restored so reads behave as usual.
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0)
        (void)::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return fd;
}

} // namespace

// Reads a whole regular file of at most maxBytes into `bytes`. On failure `bytes` is empty and
// `why` holds a sentence fragment about the file.
bool ReadHostFile(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why)
{
    bytes->clear();
    struct stat st
    {
    };
    const int fd = OpenRegular(QFile::encodeName(hostPath), O_RDONLY | O_CLOEXEC, &st);
    if (fd < 0) {
        *why = errno == EACCES && ::stat(QFile::encodeName(hostPath).constData(), &st) == 0 && !S_ISREG(st.st_mode)
                   ? QStringLiteral("is not a regular file")
                   : QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
        return false;
    }
    auto tooBig = [&] {
        *why = QStringLiteral("is larger than %1 MiB, more than such a file may hold").arg(maxBytes >> 20);
        bytes->clear();
        ::close(fd);
        return false;
    };
    // A file already over the bound by its size is refused before anything is read.
    if (qint64(st.st_size) > maxBytes)
        return tooBig();
    // The file may change while it is read: read to its end, never past the bound. One byte more than
    // its size takes the read that finds the end without growing (and copying) the whole buffer.
    bytes->resize(qsizetype(st.st_size) + 1);
    AdviseHugePages(bytes->data(), bytes->size());
    qint64 done = 0;
    for (;;) {
        // A full buffer means the file grew: past the bound fails; otherwise the buffer grows to
        // twice its size, at least 4096, at most maxBytes + 1. For example a 10-byte file gets 11
        // bytes; if 11 arrive, it grows to 4096. Reading maxBytes + 1 bytes proves the file is too
        // big.
        if (done == bytes->size()) {
            if (done > maxBytes)
                return tooBig();
            bytes->resize(qsizetype(std::min<qint64>(std::max<qint64>(done * 2, 4096), maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *why = QStringLiteral("cannot be read: %1").arg(ErrnoText(errno));
            bytes->clear();
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    // Also catches a file that grew to exactly one byte past the bound.
    if (done > maxBytes)
        return tooBig();
    bytes->truncate(qsizetype(done));
    return true;
}

// The share mode is not used. The disposition maps to an existing or a newly created regular file,
// and the open descriptor gets a new handle.
HANDLE CreateFileW(const QString& path, DWORD access, DWORD /*shareMode*/, DWORD disposition, DWORD flagsAndAttributes)
{
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        Fail(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    TResolvedPath r;
    TDriveMap* drives = nullptr;
    const TResolveResult res = ResolveWin(path, &r, &drives);
    const bool wantsRead = access & GENERIC_READ;
    const bool wantsWrite = access & GENERIC_WRITE;
    // FILE_APPEND_DATA without GENERIC_WRITE opens for appending only.
    const bool appendOnly = (access & FILE_APPEND_DATA) && !wantsWrite;
    // The truncating dispositions need write access even when the caller asked only for reading.
    const bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    int flags = O_CLOEXEC;
    if ((wantsWrite || appendOnly || truncate) && wantsRead)
        flags |= O_RDWR;
    else if (wantsWrite || appendOnly || truncate)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (appendOnly)
        flags |= O_APPEND;
    // FILE_FLAG_WRITE_THROUGH becomes O_DSYNC, so each write reaches the storage before it
    // returns.
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    int fd = -1;
    // As in Win32, a successful CREATE_ALWAYS or OPEN_ALWAYS that met an existing file leaves
    // ERROR_ALREADY_EXISTS as the last error.
    DWORD successError = ERROR_SUCCESS;
    if (res == TResolveResult::Found) {
        TStatInfo s;
        // A drive root or a folder is refused with ERROR_ACCESS_DENIED; a name that cannot be
        // looked at counts as not found.
        if (r.isRoot || !StatEntry(r.hostPath, &s) || s.isDir) {
            Fail(r.isRoot || s.isDir ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_NEW) {
            Fail(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        // Writing to a read-only file is refused before opening; a link's own mode says nothing,
        // so the open itself decides then.
        if ((flags & O_ACCMODE) != O_RDONLY && !s.isLink && IsReadOnly(s)) {
            Fail(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (truncate)
            flags |= O_TRUNC;
        // Only a regular file: a pipe or a device put in a file's place would hang the caller.
        struct stat st
        {
        };
        fd = OpenRegular(Enc(r.hostPath), flags, &st);
        // EACCES for something that is not a regular file becomes ERROR_ACCESS_DENIED here. A
        // regular file's EACCES reaches FailErrno below, which maps it the same way.
        if (fd < 0 && errno == EACCES && !(::stat(Enc(r.hostPath).constData(), &st) == 0 && S_ISREG(st.st_mode))) {
            Fail(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
            successError = ERROR_ALREADY_EXISTS;
    } else if (res == TResolveResult::NameMissing) {
        if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
            Fail(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // A name ending in a separator cannot become a file.
        if (GetFullPathNameW(path).endsWith(QLatin1Char('\\'))) {
            Fail(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
        // FILE_ATTRIBUTE_READONLY creates the file 0444. Under POSIX the new mode does not
        // restrict the descriptor that creates it, so this handle may still write.
        const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
        // O_EXCL never opens a file that appeared after resolution. For CREATE_NEW that is
        // ERROR_FILE_EXISTS; the other dispositions reach FailErrno.
        fd = ::open(Enc(r.hostPath).constData(), flags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST && disposition == CREATE_NEW) {
            Fail(ERROR_FILE_EXISTS);
            return INVALID_HANDLE_VALUE;
        }
        Invalidate(drives, r.hostParent);
    } else {
        Fail(ResolveError(res));
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        FailErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<TFileObject>();
    file->fd = fd;
    auto& table = Handles();
    std::lock_guard guard(table.lock);
    const HANDLE h = table.NewHandle();
    table.files.emplace(h, std::move(file));
    SetLastError(successError);
    return h;
}

bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read)
{
    const auto f = FileOf(file);
    if (read)
        *read = 0;
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    size_t done = 0;
    char* out = static_cast<char*>(buffer);
    // Keeps reading until toRead bytes or the end of the file; zero bytes requested returns true
    // at once.
    while (done < toRead) {
        const ssize_t n = ::read(f->fd, out + done, toRead - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (read)
                *read = DWORD(done);
            // On error the count read so far is still reported. EISDIR gives ERROR_ACCESS_DENIED;
            // anything else gives ERROR_READ_FAULT.
            return Fail(errno == EISDIR ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    if (read)
        *read = DWORD(done);
    return true;
}

bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written)
{
    const auto f = FileOf(file);
    if (written)
        *written = 0;
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    qsizetype done = 0;
    // WriteAllToFd reports in `done` how much was written, even when it fails partway.
    const bool ok = WriteAllToFd(f->fd, static_cast<const char*>(buffer), qsizetype(toWrite), &done);
    if (written)
        *written = DWORD(done);
    if (!ok) {
        const DWORD e = ErrnoToWin(errno);
        return Fail(e == ERROR_GEN_FAILURE ? ERROR_WRITE_FAULT : e);
    }
    return true;
}

bool SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD moveMethod)
{
    const auto f = FileOf(file);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    int whence = SEEK_SET;
    if (moveMethod == FILE_CURRENT)
        whence = SEEK_CUR;
    else if (moveMethod == FILE_END)
        whence = SEEK_END;
    else if (moveMethod != FILE_BEGIN)
        return Fail(ERROR_INVALID_PARAMETER);
    // A negative distance from the beginning is refused before lseek.
    if (whence == SEEK_SET && distance < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    const off_t pos = ::lseek(f->fd, off_t(distance), whence);
    if (pos < 0)
        return Fail(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWin(errno));
    if (newPosition)
        *newPosition = LONGLONG(pos);
    return true;
}

bool GetFileSizeEx(HANDLE file, LONGLONG* size)
{
    const auto f = FileOf(file);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st
    {
    };
    if (::fstat(f->fd, &st) != 0)
        return FailErrno();
    if (size)
        *size = LONGLONG(st.st_size);
    return true;
}

bool SetEndOfFile(HANDLE file)
{
    const auto f = FileOf(file);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    // The file is cut or extended to the current position.
    const off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0)
        return FailErrno();
    return true;
}

bool FlushFileBuffers(HANDLE file)
{
    const auto f = FileOf(file);
    if (!f)
        return Fail(ERROR_INVALID_HANDLE);
    if (::fsync(f->fd) != 0)
        return FailErrno();
    return true;
}

bool CloseHandle(HANDLE handle)
{
    std::shared_ptr<TFileObject> file;
    {
        auto& table = Handles();
        std::lock_guard guard(table.lock);
        const auto it = table.files.find(handle);
        if (it == table.files.end()) {
            if (table.finds.erase(handle) != 0)
                return true;
            return Fail(ERROR_INVALID_HANDLE);
        }
        // The entry leaves the table under the lock, and the descriptor is closed after it is
        // released. A search handle is accepted too.
        file = std::move(it->second);
        table.files.erase(it);
    }
    if (::close(file->fd) != 0)
        return FailErrno();
    return true;
}

bool GetDiskFreeSpaceExW(const QString& directory, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree)
{
    TResolvedPath r;
    if (!ResolveExisting(directory, &r))
        return false;
    struct statvfs vfs
    {
    };
    if (::statvfs(Enc(r.hostPath).constData(), &vfs) != 0)
        return FailErrno();
    // f_frsize is the unit for the block counts, with f_bsize used when it is 0. For example 1000
    // available blocks of 4096 bytes give 4,096,000 free to the caller. f_bavail excludes blocks
    // reserved for the superuser, while f_bfree counts them.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeToCaller)
        *freeToCaller = ULONGLONG(vfs.f_bavail) * unit;
    if (total)
        *total = ULONGLONG(vfs.f_blocks) * unit;
    if (totalFree)
        *totalFree = ULONGLONG(vfs.f_bfree) * unit;
    return true;
}

UINT GetDriveTypeW(const QString& rootPath)
{
    TDriveMap* drives = CurrentDrives();
    if (!drives)
        return DRIVE_NO_ROOT_DIR;
    QString root = rootPath;
    // An empty root means the current folder's drive, its first three characters such as "C:\".
    if (root.isEmpty())
        root = GetCurrentDirectoryW().left(3);
    root.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Accepts "C", "C:" and "C:\"; any other shape has no root.
    const bool shapeOk = (root.size() == 1) || (root.size() == 2 && root[1] == QLatin1Char(':')) ||
                         (root.size() == 3 && root[1] == QLatin1Char(':') && root[2] == QLatin1Char('\\'));
    if (!shapeOk)
        return DRIVE_NO_ROOT_DIR;
    return UINT(drives->DriveType(root[0]));
}

DWORD GetLogicalDrives()
{
    TDriveMap* drives = CurrentDrives();
    if (!drives)
        return 0;
    DWORD mask = 0;
    // Bit 0 is A. Drives C and Z give 1<<2 | 1<<25 = 0x02000004. Each letter must be an upper-case
    // A to Z for its shift to land in the mask.
    for (QChar c : drives->DriveLetters())
        mask |= DWORD(1) << (c.unicode() - u'A');
    return mask;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local)
{
    if (!local)
        return Fail(ERROR_INVALID_PARAMETER);
    // The local offset of the present moment is applied to every time given.
    const std::int64_t offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    const std::int64_t v = std::int64_t(utc.Value()) + offsetSeconds * 10000000LL;
    *local = FILETIME::FromValue(v < 0 ? 0 : std::uint64_t(v));
    return true;
}

// Empty when the path does not resolve to an existing entry; the last error says why.
QString WinPathToHostPath(const QString& winPath)
{
    TResolvedPath r;
    if (!ResolveExisting(winPath, &r))
        return {};
    return r.hostPath;
}

QString HostPathToWinPath(const QString& hostPath)
{
    TDriveMap* drives = CurrentDrives();
    // Empty when no machine is open.
    return drives ? drives->ToWindowsPath(hostPath) : QString();
}

// Opens a folder of the current machine in a way that can only stay inside it. The folder is
// resolved, the canonical host path of its parent is made relative to the machine's canonical
// folder, and that relative name is then opened step by step from the machine folder through
// TSafeFolder.
TSafeFolder OpenMachineFolderW(const QString& winFolder, QString* why)
{
    const auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        return TSafeFolder();
    };
    if (!TMachine::HasCurrent())
        return refuse(QStringLiteral("no machine is open"));
    TMachine& machine = TMachine::Current();
    TResolvedPath resolved;
    if (machine.Drives().Resolve(winFolder, &resolved) != TResolveResult::Found)
        return refuse(QStringLiteral("%1 does not exist").arg(winFolder));
    // The way to the folder is taken as the host has it (no link in it), then opened again from the
    // machine's own folder name by name: a link there that leads out is no way in.
    const QString machineReal = QFileInfo(machine.Folder()).canonicalFilePath();
    const QString parentReal = QFileInfo(resolved.isRoot ? resolved.hostPath : resolved.hostParent).canonicalFilePath();
    if (machineReal.isEmpty() || parentReal.isEmpty())
        return refuse(QStringLiteral("%1 cannot be found on the host").arg(winFolder));
    QString relative;
    // With the machine at "/home/u/m" and the parent at "/home/u/m/drive_c/users", the relative
    // name is "drive_c/users" followed by "/" and the folder's name.
    if (parentReal.startsWith(machineReal + QLatin1Char('/')))
        relative = parentReal.mid(machineReal.size() + 1);
    else if (parentReal != machineReal)
        return refuse(QStringLiteral("%1 lies outside the machine %2").arg(winFolder, machine.Folder()));
    if (!resolved.isRoot)
        relative += (relative.isEmpty() ? QString() : QStringLiteral("/")) + resolved.name;
    // Resolving to the machine's own folder is refused, as there would be no name to open below
    // it.
    if (relative.isEmpty())
        return refuse(QStringLiteral("%1 is the machine's own folder").arg(winFolder));
    const TSafeName name = TSafeName::Make(relative, why);
    // Make has already written the reason into `why`.
    if (!name.IsValid())
        return {};
    QString problem;
    TSafeFolder folder = TSafeFolder::Open(machine.Folder(), &problem).Sub(name, false, &problem);
    if (!folder.IsOpen())
        return refuse(
            QStringLiteral("%1 cannot be reached inside the machine without a link (%2)").arg(winFolder, problem));
    return folder;
}

} // namespace cvn
