// Folders, disks and text-file encodings of the unit Fileman.

#include "foundation/Fileman.h"

#include "foundation/uStrTools.h"

#include <QRandomGenerator>

#include <algorithm>

namespace cvn {

namespace {

// FindFirstFileW lists "." (the folder itself) and ".." (its parent) in every folder except a
// drive root; each walk below skips them, or it would enter the same folder forever or climb to
// the parent.
bool IsDotEntry(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

bool IsDirEntry(const WIN32_FIND_DATAW& d)
{
    // The bit is set for a real folder and also for a link to a folder, so callers test
    // IsLinkEntry as well before entering one.
    return d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
}

// A symbolic link (to a folder or a file) is a reparse point: walks report it but never follow it.
bool IsLinkEntry(const WIN32_FIND_DATAW& d)
{
    return d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
}

/// Deletes the contents of `folder` (a full path, no trailing "\") and then the folder itself.
/// `failed` is shared by the whole tree: after the first failure nothing more is deleted.
void DeleteTree(const QString& folder, bool deleteFiles, bool& failed)
{
    WIN32_FIND_DATAW d;
    // "*.*" matches every name, names without a dot too, so the folder is walked whole; `folder`
    // carries no trailing "\", hence the separator here.
    const HANDLE h = FindFirstFileW(folder + QStringLiteral("\\*.*"), &d);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(d.cFileName))
                continue;
            const QString full = folder + QLatin1Char('\\') + d.cFileName;
            // This test must come before the plain folder branch: a link to a folder carries both
            // bits, and the next branch would recurse through it into the target.
            if (IsDirEntry(d) && IsLinkEntry(d)) {
                // A link to a folder goes as a link; what it points to is outside this tree.
                if (!failed && !RemoveDirectoryW(full))
                    failed = true;
            } else if (IsDirEntry(d)) {
                // Once `failed` is set, no deeper level is entered, but this loop still runs to
                // the end of the listing.
                if (!failed)
                    DeleteTree(full, deleteFiles, failed);
            } else if (deleteFiles) {
                // The read-only bit is cleared first so that DeleteFileW can remove read-only
                // files as well; link entries keep their attributes.
                if (!IsLinkEntry(d))
                    SetFileAttributesW(full, FILE_ATTRIBUTE_NORMAL);
                if (!failed && !DeleteFileW(full))
                    failed = true;
            } else {
                // Without `deleteFiles`, any file in the tree is a failure, because the folder
                // holding it could never be removed.
                failed = true;
            }
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    // A folder is removed only after all of its contents went; the flag set at any depth stops
    // every level above it.
    if (failed)
        return;
    // Clears the read-only and other bits so that RemoveDirectoryW is not refused on their
    // account.
    SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL);
    if (!RemoveDirectoryW(folder))
        failed = true;
}

/// One level of EnumFilesExW; false when a callback stopped the walk.
bool WalkLevel(int depth, const QString& folder, const QString& mask, const TEnumFilesCallback& dirCallback,
               const TEnumFilesCallback& fileCallback, void* data)
{
    WIN32_FIND_DATAW d;
    // `folder` always ends in "\", so e.g. "C:\log\" + "*.txt" searches this level only; both
    // files and folders that match are reported, each to its own callback.
    HANDLE h = FindFirstFileW(folder + mask, &d);
    if (h != INVALID_HANDLE_VALUE) {
        bool go = true;
        do {
            if (IsDotEntry(d.cFileName))
                continue;
            // Links to folders take the folder branch, so they are reported to dirCallback even
            // though they are never entered.
            const TEnumFilesCallback& cb = IsDirEntry(d) ? dirCallback : fileCallback;
            // An empty callback leaves that kind out; a callback returning false ends this listing
            // and, through the return value, every level above.
            if (cb && !cb(folder + d.cFileName, data))
                go = false;
        } while (go && FindNextFileW(h, &d));
        FindClose(h);
        if (!go)
            return false;
    }
    // Depth counts down by one per level: 1 lists this folder and the children's matches; -1 goes
    // to -2, -3 and so on and never reaches 0, so every level is walked.
    if (depth == 0)
        return true;
    // The second pass searches "*.*" rather than the mask, so subfolders are entered even when
    // their names do not match it (for "*.txt", "C:\log\old\" is still searched).
    h = FindFirstFileW(folder + QStringLiteral("*.*"), &d);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    bool go = true;
    do {
        // Links are not entered, so the walk never leaves the tree and cannot loop on a link that
        // points back up.
        if (IsDotEntry(d.cFileName) || !IsDirEntry(d) || IsLinkEntry(d))
            continue;
        go = WalkLevel(depth - 1, folder + d.cFileName + QLatin1Char('\\'), mask, dirCallback, fileCallback, data);
    } while (go && FindNextFileW(h, &d));
    FindClose(h);
    return go;
}

// `folder` must end in "\"; only file sizes are added, and links to folders are skipped like in
// WalkLevel.
std::int64_t FolderSize(const QString& folder)
{
    std::int64_t total = 0;
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW(folder + QStringLiteral("*.*"), &d);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (IsDotEntry(d.cFileName))
            continue;
        if (IsDirEntry(d)) {
            if (!IsLinkEntry(d))
                total += FolderSize(folder + d.cFileName + QLatin1Char('\\'));
        } else {
            // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301 bytes.
            total += std::int64_t((std::uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
        }
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return total;
}

// 'C' gives "C:\", the root form that the drive and volume queries take.
QString DriveRootOf(QChar c)
{
    return QString(c) + QStringLiteral(":\\");
}

} // namespace

QString TextFileTypeName(TTextFileType type)
{
    switch (type) {
    case TTextFileType::ftUnknown:
        return QStringLiteral("ftUnknown");
    case TTextFileType::ftAnsi:
        return QStringLiteral("ftAnsi");
    case TTextFileType::ftUnicode_be:
        return QStringLiteral("ftUnicode_be");
    case TTextFileType::ftUnicode_le:
        return QStringLiteral("ftUnicode_le");
    case TTextFileType::ftUTF8:
        return QStringLiteral("ftUTF8");
    }
    // Reached only for a value outside the five enumerators, which the uint8_t base still allows
    // through a cast.
    return QStringLiteral("ftUnknown");
}

// ---- folders ----------------------------------------------------------------------------------

bool FolderExistsW(const QString& path)
{
    const QString p = ExcludeTrailingBackslashW(path);
    // Fewer than two characters ("" or "C") name no folder; "C:" and longer go on.
    if (p.size() < 2)
        return false;
    // A bare drive: only drives that are always there count, never a removable one's letter.
    if (p.size() == 2 && p[1] == QLatin1Char(':'))
        return IsFixedOrNetDriveW(p);
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW(p, &d);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        // With wildcards the search may match files first; any matching entry that is a folder
        // (other than "." and "..") suffices.
        if (IsDirEntry(d) && !IsDotEntry(d.cFileName)) {
            found = true;
            break;
        }
    } while (FindNextFileW(h, &d));
    FindClose(h);
    return found;
}

bool DirectoryExistsW(const QString& path)
{
    return FolderExistsW(path);
}

bool ForceDirectoriesW(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString p = ExcludeTrailingBackslashW(path);
    if (p.isEmpty())
        return false;
    if (DirectoryExistsW(p))
        return true;
    // Recursion climbs until an existing folder is found and then creates each level on the way
    // back: "C:\a\b" first makes sure of "C:\a", which in turn checks "C:\".
    const QString parent = ExtractParentPathW(p);
    // An empty parent ends the chain: a relative "abc" has no parent and fails.
    if (parent.isEmpty() || !ForceDirectoriesW(parent))
        return false;
    if (CreateDirectoryW(p))
        return true;
    // Another thread or program may have made it in the meantime.
    return GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExistsW(p);
}

bool DeleteFolderW(const QString& folder, bool deleteFiles)
{
    const QString p = ExcludeTrailingBackslashW(folder);
    if (p.isEmpty())
        return false;
    // Work on the full path in its on-disk case, so the walk never depends on the current folder
    // (which other threads share and which is never changed here).
    const QString full = GetLongPathNameW(p);
    // Three characters or fewer is a drive root such as "C:\".
    if (full.isEmpty() || full.size() <= 3)
        return false; // missing, or a whole drive: never deleted as "a folder"
    const DWORD attrs = GetFileAttributesW(full);
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT)
        return RemoveDirectoryW(full); // the folder is a link: only the link goes
    bool failed = false;
    // The tree walk starts only for a real folder, so `failed` starts false and reflects only this
    // deletion.
    DeleteTree(full, deleteFiles, failed);
    return !failed;
}

bool RemoveFolderW(const QString& folder)
{
    const DWORD attrs = GetFileAttributesW(folder);
    if (attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
        SetFileAttributesW(folder, FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(folder);
}

bool EnumFilesExW(int depth, const QString& folder, const QString& mask, const TEnumFilesCallback& dirCallback,
                  const TEnumFilesCallback& fileCallback, void* data)
{
    if (folder.isEmpty() || mask.isEmpty() || (!dirCallback && !fileCallback))
        return false;
    // The walk's own result is dropped: a callback that stopped the walk still gives true, since
    // true means only that the walk started.
    WalkLevel(depth, IncludeTrailingBackslashW(folder), mask, dirCallback, fileCallback, data);
    return true;
}

bool EnumFilesW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask,
                const TEnumFilesCallback& callback, void* data)
{
    // An empty function makes WalkLevel leave out that kind of entry.
    const TEnumFilesCallback none;
    return EnumFilesExW(depth, folder, mask, includeDirs ? callback : none, includeFiles ? callback : none, data);
}

bool EnumFilesRecursiveW(bool includeDirs, bool includeFiles, bool recursive, const QString& folder,
                         const QString& mask, const TEnumFilesCallback& callback, void* data)
{
    return EnumFilesW(includeDirs, includeFiles, recursive ? -1 : 0, folder, mask, callback, data);
}

std::int64_t CountFilesW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask)
{
    std::int64_t count = 0;
    const TEnumFilesCallback counter = [](const QString&, void* data) {
        // `data` points at the local counter; returning true keeps the walk going to the end.
        ++*static_cast<std::int64_t*>(data);
        return true;
    };
    if (!EnumFilesW(includeDirs, includeFiles, depth, folder, mask, counter, &count))
        return 0;
    return count;
}

std::int64_t GetFilesSizeW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask)
{
    std::int64_t total = 0;
    const TEnumFilesCallback adder = [](const QString& path, void* data) {
        *static_cast<std::int64_t*>(data) += GetFileSizeW(path);
        return true;
    };
    if (!EnumFilesW(includeDirs, includeFiles, depth, folder, mask, adder, &total))
        return 0;
    return total;
}

std::int64_t GetFolderSizeW(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    return FolderSize(IncludeTrailingBackslashW(folder));
}

bool IsFolderWritableW(const QString& folder)
{
    // 24 is the length of the full probe name: "~cvn", 16 hex digits and ".tmp".
    return IsFolderWritableW(folder, 24);
}

bool IsFolderWritableW(const QString& folder, qsizetype longestName)
{
    // A name of our own, created exclusively: a user's file of any name is never opened, let alone
    // replaced or deleted. It is no longer than the name the caller means to write, so that a folder
    // whose path leaves room for that name only is not refused for the probe's sake.
    const qsizetype length = std::clamp<qsizetype>(longestName, 1, 24);
    QString probe;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
        // Two 64-bit numbers, each padded to 16 hex digits, give 32 digits, more than any name
        // length here needs.
        const QString random = QStringLiteral("%1%2")
                                   .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                                   .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        // For example, length 8 gives "~" plus seven hex digits, and length 1 a single hex digit.
        const QString name = length == 24  ? QStringLiteral("~cvn") + random.left(16) + QStringLiteral(".tmp")
                             : length == 1 ? random.left(1)
                                           : QLatin1Char('~') + random.left(length - 1);
        probe = PathJoinW(folder, name);
        // CREATE_NEW refuses a name already taken, so no existing file is opened; only
        // ERROR_FILE_EXISTS leads to a new name, and after 16 such collisions the test gives up.
        h = CreateFileW(probe, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return false;
    }
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    // The result comes from the probe's existence after it was closed, before it is deleted again.
    const bool result = FileExistsW(probe);
    DeleteFileW(probe);
    return result;
}

bool IsFolderWritable(const QString& folder)
{
    return IsFolderWritableW(folder);
}

// ---- disks and drives -------------------------------------------------------------------------

std::int64_t GetDiskFreeBytesW(const QString& path)
{
    // "C" and "C:" become "C:\"; any longer text is handed over as it is.
    const QString p = (path.size() == 1 || path.size() == 2) ? DriveRootOf(path[0]) : path;
    ULONGLONG free = 0;
    if (!GetDiskFreeSpaceExW(p, &free, nullptr, nullptr))
        return -1;
    return std::int64_t(free);
}

std::int64_t GetDiskFreeBytesA(const QByteArray& path)
{
    return GetDiskFreeBytesW(AnsiToWide(path));
}

double GetDiskFreeMBA(const QByteArray& path)
{
    const std::int64_t bytes = GetDiskFreeBytesA(path);
    if (bytes < 0)
        return -1;
    // 1048576 bytes give 1.0.
    return double(bytes) / 1024.0 / 1024.0;
}

bool IsFixedDriveA(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    const char c = path[0];
    // Only ASCII letters count; a path such as "\\server\share" starts with "\" and gives false.
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return false;
    return GetDriveTypeW(DriveRootOf(QLatin1Char(c))) == DRIVE_FIXED;
}

bool IsFixedOrNetDriveW(const QString& path)
{
    if (path.isEmpty())
        return false;
    // Unlike IsFixedDriveA, the first character is not checked for being a letter; the drive type
    // query decides.
    const UINT type = GetDriveTypeW(DriveRootOf(path[0]));
    return type == DRIVE_FIXED || type == DRIVE_REMOTE || type == DRIVE_RAMDISK;
}

bool IsDriveReadyW(const QString& path)
{
    if (path.isEmpty())
        return false;
    // No error boxes exist to suppress here, so nothing process-wide is touched.
    return GetDiskFreeSpaceExW(DriveRootOf(path[0].toUpper()), nullptr, nullptr, nullptr);
}

QString GetDriveLettersW()
{
    // Bit 0 stands for A: a mask of 5 (bits 0 and 2) gives "AC".
    const DWORD mask = GetLogicalDrives();
    QString letters;
    for (int i = 0; i < 26; ++i) {
        if (mask & (DWORD(1) << i))
            letters += QChar(u'A' + i);
    }
    return letters;
}

QByteArray GetDriveLettersA()
{
    // The letters are A to Z only, so Latin-1 keeps them unchanged.
    return GetDriveLettersW().toLatin1();
}

// ---- text-file encodings ----------------------------------------------------------------------

TTextFileType DetectTextFileTypeW(const QString& path)
{
    const HANDLE h = OpenFileForReadW(path);
    if (h == INVALID_HANDLE_VALUE)
        return TTextFileType::ftUnknown;
    const TTextFileType type = DetectTextFileTypeOfHandle(h);
    CloseHandle(h);
    return type;
}

TTextFileType DetectTextFileTypeOfHandle(HANDLE handle)
{
    using enum TTextFileType;
    LONGLONG size = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &size))
        return ftUnknown;
    // At most three bytes are read; a file of 0 bytes reads nothing and ends as ftAnsi, a file of
    // 2 bytes can still match a UTF-16 mark.
    const DWORD want = DWORD(std::min<LONGLONG>(size, 3));
    unsigned char b[3] = {0, 0, 0};
    DWORD got = 0;
    if (want > 0 && (!ReadFile(handle, b, want, &got) || got != want))
        return ftUnknown;
    // The byte-order marks are tested before the zero-byte scan, so "FF FE 41" is UTF-16 and not
    // rejected for what follows the mark.
    if (got >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return ftUnicode_le;
    if (got >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return ftUnicode_be;
    // The UTF-8 mark needs all three bytes; "EF BB" alone falls through to the zero-byte scan and
    // counts as ftAnsi.
    if (got == 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return ftUTF8;
    // A zero byte without a mark, as in UTF-16 text without one ("41 00 42"), gives ftUnknown.
    for (DWORD i = 0; i < got; ++i) {
        if (b[i] == 0)
            return ftUnknown;
    }
    return ftAnsi;
}

} // namespace cvn
