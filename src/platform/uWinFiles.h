#pragma once
// The file calls of the program, mirroring the Win32 ones (names, flags, attribute bits, error
// numbers), served by the current machine's drives. Every path is a Windows path of the current
// machine; a relative one is taken from the process's current folder, which is ours (never the
// host's). Functions never throw: they fail with a result and set the thread's last error.
//
// How the host shows through:
// - attributes: directory; read-only = the owner has no write bit; hidden = the name starts with a
//   dot; reparse point = a symbolic link (a link is never read-only; its directory bit and size come
//   from its target); every other entry is archive. System and volume-label bits are never set.
// - a link is never followed by the calls that remove or change entries: DeleteFileW and
//   RemoveDirectoryW remove the link itself, SetFileAttributesW leaves it alone.
// - share modes are accepted and not enforced (the host has no mandatory locks).
// - names the host holds that Windows cannot show (holding \ / : * ? " < > | or control
//   characters, ending in a dot or a space, or bytes that are no UTF-8) are left out of searches.

#include "platform/uSafeFolder.h"
#include "platform/uWinReg.h"

#include <QString>

#include <cstdint>

namespace cvn {

using UINT = std::uint32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
/// A file or search handle. INVALID_HANDLE_VALUE when a call failed.
using HANDLE = std::intptr_t;
inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

// Win32 error numbers of the file calls (the registry ones are in uWinReg.h).
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DRIVE = 15;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_BAD_NETPATH = 53;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// File attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_VOLUME_LABEL = 0x8; // faVolumeID of old searches; never set
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Access, share modes, creation dispositions and flags of CreateFileW.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_APPEND_DATA = 0x0004;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;

// SetFilePointerEx origins.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

// MoveFileExW flags.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Drive types (GetDriveTypeW); the same numbers as TDriveType.
inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

inline constexpr int MAX_PATH = 260;

/// One entry of a search, as FindFirstFileW and FindNextFileW report it. Times are UTC.
struct WIN32_FIND_DATAW
{
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    QString cFileName;          ///< the name in its on-disk case
    QString cAlternateFileName; ///< the 8.3 alias; empty when the name is a valid 8.3 name itself
};

/// The calling thread's last error, as the file calls set it.
DWORD GetLastError() noexcept;
void SetLastError(DWORD error) noexcept;

/// The full Windows path of `path`: relative paths (also "\x" and "C:x") completed from the current
/// folder, "/" turned into "\", "." and ".." applied, trailing dots and spaces of components dropped;
/// a trailing "\" is kept. A UNC path comes back with "\" separators. Empty (with
/// ERROR_INVALID_NAME) for an empty or unusable text.
QString GetFullPathNameW(const QString& path);
/// The existing path in its on-disk case with short names expanded ("c:\progra~1" -> "C:\Program
/// Files"); empty when it does not exist (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
QString GetLongPathNameW(const QString& path);
/// The existing path with every component that is not a valid 8.3 name replaced by its alias; empty
/// when the path does not exist.
QString GetShortPathNameW(const QString& path);

/// The process's current folder ("C:\" at start; never a host folder). No trailing "\" except at a root.
QString GetCurrentDirectoryW();
/// Makes an existing folder the current one (stored in its on-disk case). False when it is missing
/// or no folder. The current folder is process-wide: every thread's relative paths follow it.
bool SetCurrentDirectoryW(const QString& path);
/// The machine's folder for temporary files, with a trailing "\".
QString GetTempPathW();

/// Attributes of a file or folder (see the header note); INVALID_FILE_ATTRIBUTES when missing.
DWORD GetFileAttributesW(const QString& path);
/// Sets the read-only bit (removes every write bit, or gives the owner write access back); the other
/// bits cannot be changed here and are ignored, as are links. False when the entry is missing.
bool SetFileAttributesW(const QString& path, DWORD attributes);

/// Whether the folder holds an entry whose name begins with `prefix`, compared as names are matched
/// (without regard to case; short-name aliases are not looked at): 1 when it does, 0 when it does
/// not, -1 (with the last error set) when the folder is missing, no folder or cannot be read. One
/// look at the folder's cached listing answers for "name", "name.exe", "name.dll" and so on at once.
int FolderHoldsNamePrefixW(const QString& folder, const QString& prefix);

/// Starts a search on a path whose last component may hold the wildcards "*" and "?" with their
/// Windows meaning ("*.*" and "*" match every name, "name.*" also matches "name", "*." matches
/// names without a dot, "?" also matches nothing at the end of a name or before a dot). Matching
/// ignores case. A folder other than a root also lists "." and ".." when they match. Entries come in
/// ascending case-folded order. A name without wildcards finds that one entry (a short alias too).
/// INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when
/// the folder is missing, ERROR_ACCESS_DENIED when it cannot be read, ERROR_INVALID_NAME for
/// wildcards outside the last component.
HANDLE FindFirstFileW(const QString& fileName, WIN32_FIND_DATAW* findData);
/// The next entry; false with ERROR_NO_MORE_FILES at the end. An entry removed since the search
/// started is passed over.
bool FindNextFileW(HANDLE find, WIN32_FIND_DATAW* findData);
/// Ends a search. False for a handle that is no open search.
bool FindClose(HANDLE find);

/// Creates a folder; its parent must exist. ERROR_ALREADY_EXISTS when the name is taken.
bool CreateDirectoryW(const QString& path);
/// Removes an empty folder, or a symbolic link to a folder (the link only). ERROR_DIR_NOT_EMPTY,
/// ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a read-only folder or a drive root.
bool RemoveDirectoryW(const QString& path);
/// Deletes a file or a link to a file (the link only). ERROR_ACCESS_DENIED for a folder or a
/// read-only file.
bool DeleteFileW(const QString& path);
/// MoveFileExW with MOVEFILE_COPY_ALLOWED: fails with ERROR_ALREADY_EXISTS when the target exists.
bool MoveFileW(const QString& existing, const QString& target);
/// Renames a file or folder. Without MOVEFILE_REPLACE_EXISTING an existing target is never replaced,
/// checked and renamed in one step; with it, a file target is replaced in one step (a folder or
/// read-only target refuses with ERROR_ACCESS_DENIED). MOVEFILE_COPY_ALLOWED lets a file move to
/// another volume by a copy; MOVEFILE_WRITE_THROUGH makes the rename durable before returning.
bool MoveFileExW(const QString& existing, const QString& target, DWORD flags);
/// Copies a file with its read-only bit and last-write time. The copy is written beside the target
/// and renamed onto it, so a failed copy never leaves a partial target and an existing one is kept
/// whole until the new one is complete. `failIfExists`: ERROR_FILE_EXISTS when the target exists.
bool CopyFileW(const QString& existing, const QString& target, bool failIfExists);
/// Puts `replacement` in place of the existing file `replaced` in one step, giving it the
/// permissions of the file it replaces and making the change durable. ERROR_FILE_NOT_FOUND when
/// `replaced` is missing, ERROR_ACCESS_DENIED when it is read-only or a folder. The backup file and
/// flags of the Win32 call are not offered.
bool ReplaceFileW(const QString& replaced, const QString& replacement);

/// Opens or creates a file. Opening a folder fails with ERROR_ACCESS_DENIED, and so does write
/// access to a read-only file. After CREATE_ALWAYS or OPEN_ALWAYS on an existing file the last error
/// is ERROR_ALREADY_EXISTS although the call succeeded. FILE_ATTRIBUTE_READONLY among the flags
/// creates a read-only file. FILE_APPEND_DATA without GENERIC_WRITE writes always at the end.
HANDLE CreateFileW(const QString& path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flagsAndAttributes);
/// Reads up to `toRead` bytes; `read` receives the count (0 at the end of the file, still true).
bool ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read);
/// Writes `toWrite` bytes; false with ERROR_DISK_FULL or ERROR_WRITE_FAULT when fewer went out
/// (`written` then says how many did).
bool WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written);
/// Moves the file position; ERROR_NEGATIVE_SEEK before the start.
bool SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD moveMethod);
/// The file's size in bytes.
bool GetFileSizeEx(HANDLE file, LONGLONG* size);
/// Cuts or extends the file at the current position.
bool SetEndOfFile(HANDLE file);
/// Writes the file's data through to the disk (fsync).
bool FlushFileBuffers(HANDLE file);
/// Closes a file handle or a search handle. False for an unknown handle.
bool CloseHandle(HANDLE handle);

/// Free and total space of the volume holding `directory` (any existing path; a bare "C:" is its
/// root). Null pointers are allowed. False when the path does not exist.
bool GetDiskFreeSpaceExW(const QString& directory, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree);
/// The type of a drive given as "C", "C:" or "C:\" (either case); an empty text means the drive of
/// the current folder. DRIVE_NO_ROOT_DIR for anything else or a letter that is no drive.
UINT GetDriveTypeW(const QString& rootPath);
/// Bit n set for each drive letter 'A' + n of the machine.
DWORD GetLogicalDrives();

/// Converts a UTC file time to local time by the time zone's bias in force now (as Windows does,
/// whatever the file's date).
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);

/// The most a .reg file may hold (512 MiB), and a language or INI file (16 MiB): a bigger one is refused
/// before it is read.
inline constexpr qint64 kMaxRegFileBytes = qint64(512) << 20;
inline constexpr qint64 kMaxTextFileBytes = qint64(16) << 20;

/// Reads the whole of the host file `hostPath` when it is a regular file (through symbolic links) of at
/// most `maxBytes`; a pipe, a device or a folder is refused without waiting on it. False with the reason
/// ("is not a regular file", "is larger than N MiB", "cannot be read: ...") in `why`.
[[nodiscard]] bool ReadHostFile(const QString& hostPath, qint64 maxBytes, QByteArray* bytes, QString* why);

/// The host side of the boundary, for the few places that must reach the host: the host path of
/// an existing Windows path (empty when it does not exist or no machine is open)...
QString WinPathToHostPath(const QString& winPath);
/// ...and the Windows path of a host path, through the drive that holds it (Z: for anything else);
/// empty when no machine is open.
QString HostPathToWinPath(const QString& hostPath);

/// The existing folder a Windows path names when it lies inside the current machine's folder: the way to
/// its parent is taken as the host resolves it (so a link that stays inside the machine is taken, the
/// drive's own "dosdevices/c:" among them), and that real way is then walked again from the machine's
/// folder name by name without following a link, the last name included. Not open, with the reason,
/// when it lies outside the machine (a drive such as Z:, or a link on the way that leads out), is itself
/// a link, is missing or no folder, or no machine is open. For what may only be done to the
/// machine's own files: removing what the program's writers left, above all.
TSafeFolder OpenMachineFolderW(const QString& winFolder, QString* why = nullptr);

} // namespace cvn
