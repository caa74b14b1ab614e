#pragma once
// The program's file-system helpers: path texts, tests and small operations on single files,
// whole-file reading and writing, file searches, the command-line switch test (Fileman.cpp), and
// folders, disks and the encoding of text files (Fileman_Folders.cpp).
//
// Every path is a Windows path of the current machine ("C:\windows\win.ini"); relative paths are
// taken from the program's current folder. "W" functions take UTF-16 texts; their "A" twins take
// ANSI (Windows-1252) bytes. Nothing here throws or shows anything: failures come back as false,
// an empty text, 0 or -1 as each contract says. No state is kept; any thread may call.

#include "platform/uWinFiles.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace cvn {

/// A date-time number: days since 1899-12-30 as the integer part, the time of day as the fraction.
using TDateTime = double;

/// The day number of a local date and time (its wall-clock fields), and back.
TDateTime ToDayNumber(const QDateTime& time);
/// The date and time of a day number; an invalid QDateTime for one out of `IsDayNumberInRange`.
QDateTime FromDayNumber(TDateTime days);
/// Whether a day number (days since 1899-12-30) is a date of the years 1 to 9999; false for NaN and
/// the infinities.
[[nodiscard]] bool IsDayNumberInRange(TDateTime days);

// ---------------------------------------------------------------------------------------------
// Path texts. "\" and ":" both end a path element.

/// `path` with a "\" appended unless it ends with one; an empty path stays empty.
QString IncludeTrailingBackslashW(const QString& path);
QByteArray IncludeTrailingBackslashA(const QByteArray& path);
/// `path` without all of its trailing backslashes.
QString ExcludeTrailingBackslashW(const QString& path);
/// Folder, a "\" when it lacks one, and Name; an empty Folder gives Name alone.
QString PathJoinW(const QString& folder, const QString& name);
QByteArray PathJoinA(const QByteArray& folder, const QByteArray& name);
/// The folder part up to and including the last "\" or ":"; trailing double quotes are ignored and
/// leading ones dropped; empty when there is no separator.
QString ExtractFilePathW(const QString& path);
QByteArray ExtractFilePathA(const QByteArray& path);
/// The part after the last "\" or ":" without trailing double quotes (and without leading ones
/// when there is no separator).
QString ExtractFileNameW(const QString& path);
QByteArray ExtractFileNameA(const QByteArray& path);
/// The extension with its dot, from the last "." of the last element (trailing quotes ignored);
/// empty when the last element has no dot ("C:\dir.d\file" has none).
QString ExtractFileExtW(const QString& path);
QByteArray ExtractFileExtA(const QByteArray& path);
/// ExtractFilePathW without its trailing "\" and ":", except that a drive keeps its colon
/// ("C:\file" gives "C:", "C:\dir\file" gives "C:\dir"); empty without a folder part.
QString ExtractFileDirW(const QString& path);
QByteArray ExtractFileDirA(const QByteArray& path);
/// The drive root ("C:\") when the first colon follows one character and ends the text or is
/// followed by "\"; empty otherwise (UNC paths too). Surrounding double quotes are ignored.
QString ExtractFileDriveW(const QString& path);
/// The last element, trailing "\" and ":" ignored ("C:\A\B\" gives "B", "C:\" gives "C").
QString ExtractLastPathPartW(const QString& path);
/// Everything before the last element without trailing separators ("C:\A\B\" gives "C:\A",
/// "C:\A" gives "C"); empty when there is no parent.
QString ExtractParentDirW(const QString& path);
/// ExtractParentDirW with a "\" appended; a drive letter gets its ":" back ("C:\A" gives "C:\");
/// empty when there is no parent.
QString ExtractParentPathW(const QString& path);
/// `path` with its extension replaced by `ext` (a dot is put before it when missing). An empty ext,
/// or a path ending in "\" or ":", gives `path` unchanged.
QString ChangeFileExtW(const QString& path, const QString& ext);
QByteArray ChangeFileExtA(const QByteArray& path, const QByteArray& ext);
/// `path` ending in `ext`: unchanged when it already ends so (without regard to case); a lone
/// trailing dot is replaced; any other extension gets `ext` appended ("backup.txt" + ".reg" gives
/// "backup.txt.reg"). An empty ext, or a path ending in "\" or ":", gives `path` unchanged.
QString EnsureFileExtW(const QString& path, const QString& ext);
/// `s` without the nine characters \ / : * ? " < > |.
QString StripInvalidFileNameCharsW(const QString& s);
/// True when the path holds "~", any digits and then "\", "." or the end (an 8.3 alias such as PROGRA~1).
bool HasTildeShortNameW(const QString& path);
/// The 8.3 form of an existing path; `path` unchanged when it does not exist or the short form
/// would pass 260 characters.
QString GetShortPathW(const QString& path);

// ---------------------------------------------------------------------------------------------
// Program, working and temporary folders.

/// Full path of the program's executable (`module` 0) as the machine sees it: the program folder
/// (the installed data folder seen through its drive) and the executable's name. Empty for any
/// other module.
QString GetModuleFileNameStrW(std::uintptr_t module = 0);
/// GetModuleFileNameStrW of the program itself.
QString GetExeFileNameW();
/// The folder of the executable with a trailing "\".
QString GetExeDirW();
/// The machine's folder for temporary files, with a trailing "\".
QString GetTempFolderW();
/// The program's current folder (process-wide); empty on failure.
QString GetCurrentDirW();
/// Sets the program's current folder; false for an empty path or a folder that does not exist.
bool SetCurrentDirW(const QString& path);
/// The same for an ANSI path, except that it refuses (false, ERROR_BUSY) while a registry or folder
/// pass holds the scan mutexes: the pass's worker threads resolve relative paths against the
/// current folder, and a folder changed under them would judge existing files missing.
bool SetCurrentDirA(const QByteArray& path);

// ---------------------------------------------------------------------------------------------
// Single files.

/// True when a search on the path or mask finds an entry that is not a folder; false for "".
bool FileExistsW(const QString& path);
bool FileExistsA(const QByteArray& path);
/// What FileExistsW and FileExistsA forward to.
bool FindFileMatchW(const QString& path);
bool FindFileMatchA(const QByteArray& path);
/// Size in bytes of the first entry a search on the path finds; 0 when none.
std::int64_t GetFileSizeW(const QString& path);
/// The same as a signed 32-bit number; -1 when nothing is found or the size does not fit.
std::int32_t GetFileSize32W(const QString& path);
/// Creation, last-write and last-access times of the first entry (other than "." and "..") a
/// search on the path finds (trailing backslashes removed; a folder gives its own times), local
/// when `toLocal`. False, outputs untouched, when nothing is found. Null outputs are allowed.
bool GetFileTimesW(const QString& path, bool toLocal, TDateTime* created, TDateTime* written, TDateTime* accessed);
bool GetFileCreationTimeW(const QString& path, bool toLocal, TDateTime* time);
bool GetFileLastWriteTimeW(const QString& path, bool toLocal, TDateTime* time);
/// A FILETIME as a date-time number; with `toLocal` shifted by the time zone's bias in force now.
TDateTime FileTimeToDateTimeW(bool toLocal, const FILETIME& time);
/// Deletes a file; false for a folder, a read-only or a missing file.
bool FileDeleteW(const QString& path);
/// Renames or moves a file or folder; false when the target exists.
bool FileMoveW(const QString& source, const QString& target);
bool FileMoveA(const QByteArray& source, const QByteArray& target);
/// Copies a file (see CopyFileW: the target is whole or untouched).
bool FileCopyW(const QString& source, const QString& target, bool failIfExists);
/// `fileName` when it exists itself, else the first "folder\fileName" of the ";"-separated
/// `pathList` (empty pieces skipped) that exists; empty when none does.
QString FindFileInPathListW(const QString& fileName, const QString& pathList);

// ---------------------------------------------------------------------------------------------
// Whole files. No byte-order mark is read, skipped or written here: texts are raw bytes or raw
// UTF-16LE code units.
//
// The writers that take a path replace the file in one step: the new content goes into a
// temporary file beside it, is flushed to the disk and then renamed over the old one, so a failed
// write reports false and leaves the old file as it was (and no new file when there was none).
// Appending cuts the file back to its old length when the write falls short.

/// Handle for reading an existing file; INVALID_HANDLE_VALUE on failure. Close with CloseHandle.
HANDLE OpenFileForReadW(const QString& path);
/// Reads `count` bytes; true only when all came.
bool ReadHandleBuffer(void* buffer, std::int64_t count, HANDLE handle);
/// Moves to byte `offset` from the start, then ReadHandleBuffer.
bool ReadHandleBufferAt(void* buffer, std::int64_t count, HANDLE handle, std::int64_t offset);
/// With `len` above 0 reads the first `len` bytes (true only when all came); with `len` 0 only
/// sets `len` to the file's size. False when the file cannot be opened.
bool ReadFileBufferW(const QString& path, void* buffer, std::int64_t& len);
/// The rest of the file from the current position (as many bytes as the file's size at most).
bool ReadHandleAnsi(HANDLE handle, QByteArray& s);
/// The same as UTF-16 code units (an odd last byte is left out).
bool ReadHandleWide(HANDLE handle, QString& s);
/// `count` bytes (code units) at `offset` bytes (code units) from the start; true only when all came.
bool ReadHandleAnsiAt(HANDLE handle, std::int64_t offset, std::int64_t count, QByteArray& s);
bool ReadHandleWideAt(HANDLE handle, std::int64_t offset, std::int64_t count, QString& s);
/// With `count` above 0 ReadHandleAnsiAt; otherwise the rest of the file from `offset`.
bool ReadFileAnsiW(const QString& path, std::int64_t offset, std::int64_t count, QByteArray& s);
/// The same in UTF-16 code units (offset and count count code units).
bool ReadFileWideW(const QString& path, std::int64_t offset, std::int64_t count, QString& s);
/// The whole file.
bool LoadAnsiFileW(const QString& path, QByteArray& s);
bool LoadWideFileW(const QString& path, QString& s);
/// The whole file when it holds at most `maxBytes` (kMaxTextFileBytes for a language or INI file);
/// false with the reason in `why` (when given) when it is bigger or cannot be read.
[[nodiscard]] bool LoadBoundedFileW(const QString& path, std::int64_t maxBytes, QByteArray& s, QString* why = nullptr);
/// The file from `offset` (bytes, respectively code units) to the end: used to read past a
/// byte-order mark.
bool LoadAnsiFileFromW(const QString& path, QByteArray& s, std::int64_t offset);
bool LoadWideFileFromW(const QString& path, QString& s, std::int64_t offset);
/// Handle for writing with the given creation disposition (CREATE_ALWAYS, ...). Writes through the
/// handle go straight into the file; use the path writers for a file that must stay whole.
HANDLE CreateFileForWriteW(const QString& path, DWORD disposition);
/// Writes `count` bytes; false on an invalid handle or a short write.
bool WriteBufferToHandle(const void* buffer, std::int64_t count, HANDLE handle);
/// Writes the buffer as the file's start with the given disposition, in one step: CREATE_ALWAYS
/// and TRUNCATE_EXISTING give a file of exactly these bytes, CREATE_NEW refuses an existing file,
/// OPEN_EXISTING and OPEN_ALWAYS overwrite the first `count` bytes and keep the rest. TRUNCATE_EXISTING
/// and OPEN_EXISTING fail on a missing file. A read-only file is refused.
bool WriteBufferToFileW(DWORD disposition, const void* buffer, std::int64_t count, const QString& path);
/// WriteBufferToFileW with CREATE_ALWAYS: the file holds exactly these bytes afterwards.
bool SaveBufferToFileW(const void* buffer, std::int64_t count, const QString& path);
/// What `WriteWholeFileW` hands its filler: appends `count` bytes to the new file; false when they
/// could not all be written.
using TWholeFilePut = std::function<bool(const char* data, std::int64_t count)>;
/// Fills the new file through `put`; false fails the write.
using TWholeFileFill = std::function<bool(const TWholeFilePut& put)>;
/// The one road of the path writers: writes the file at `path` (a Windows path) whole, as made by
/// `fill`, into a new temporary file beside it (the layer's own temporary name, locked while it is
/// written), flushed, then renamed over the old file, which stays whole until then, and the folder
/// flushed. `mustBeNew` fails (ERROR_FILE_EXISTS) when the name is taken, in the same step. A file
/// replaced keeps its permissions; a folder or a read-only file is refused (ERROR_ACCESS_DENIED).
/// What killed writers of the same file left beside it is swept first. On failure nothing is left
/// and the last error tells why; `why` (may be null) receives it as a sentence.
bool WriteWholeFileW(const QString& path, const TWholeFileFill& fill, bool mustBeNew, QString* why = nullptr);
/// The bytes, respectively the UTF-16LE code units, of `s` as the whole new file.
bool SaveAnsiStringToFileW(const QByteArray& s, const QString& path);
bool SaveStringToFileW(const QString& s, const QString& path);
/// Handle for writing that opens the file or creates it when missing.
HANDLE OpenFileForAppendW(const QString& path);
/// Moves to the end and writes; false on an invalid handle, a failed move or a short write (the
/// file is then cut back to its old length).
bool AppendBufferToHandle(const void* buffer, std::int64_t count, HANDLE handle);
/// Opens with OpenFileForAppendW, appends, flushes and closes.
bool AppendBufferToFileW(const void* buffer, std::int64_t count, const QString& path);
bool AppendAnsiStringToFileW(const QByteArray& s, const QString& path);
bool AppendStringToFileW(const QString& s, const QString& path);

// ---------------------------------------------------------------------------------------------
// File search.

/// The state of one search (FindFirstW .. FindCloseW).
struct TFileSearchRecW
{
    HANDLE Handle = INVALID_HANDLE_VALUE;       ///< the system's search handle
    QString Name;                               ///< name of the current entry, without folder
    QString ShortName;                          ///< its 8.3 alias; empty when it has none
    std::uint32_t ExcludeAttr = 0;              ///< attribute bits an accepted entry must not have
    FILETIME Time;                              ///< last-write time of the current entry, local time
    std::int64_t Size = 0;                      ///< size of the current entry in bytes
    std::uint32_t Attr = 0;                     ///< attribute bits of the current entry
    std::unique_ptr<WIN32_FIND_DATAW> FindData; ///< the system's record, owned from FindFirstW to FindCloseW
};

/// Starts a search on `mask` accepting entries whose attributes lie within `attr` (of the bits
/// read-only 1, hidden 2, system 4, volume label 8, directory 16; 63 accepts all). 0 with the first
/// accepted entry in `rec`; otherwise the Windows error (ERROR_FILE_NOT_FOUND when nothing matches,
/// ERROR_NO_MORE_FILES when only excluded entries match). FindCloseW must follow, also on failure.
DWORD FindFirstW(const QString& mask, std::uint32_t attr, TFileSearchRecW& rec);
/// The next accepted entry: 0, or the Windows error (ERROR_NO_MORE_FILES at the end).
DWORD FindNextW(TFileSearchRecW& rec);
/// Closes the search, frees FindData, clears Name and ShortName.
void FindCloseW(TFileSearchRecW& rec);

// ---------------------------------------------------------------------------------------------
// Command line.

/// True when the program's command line holds `sw` as a whole word (quotes around a word ignored,
/// compared without regard to case); the first word (the program's path) never counts.
bool HasCmdLineSwitchW(const QString& sw);
/// The same test on a given command line.
bool HasCmdLineSwitchW(const QString& sw, const QString& commandLine);
/// The program's command line as Windows would give it: the executable's path and the arguments,
/// each quoted when it holds a space.
QString GetCommandLineTextW();

// =============================================================================================
// Folders, disks and text encodings (Fileman_Folders.cpp).

/// The encoding of a text file by its first bytes.
enum class TTextFileType : std::uint8_t
{
    ftUnknown = 0,    ///< a zero byte among the first three without a byte-order mark, or unreadable
    ftAnsi = 1,       ///< no byte-order mark and no zero byte among the first three (an empty file too)
    ftUnicode_be = 2, ///< FE FF: UTF-16 big-endian
    ftUnicode_le = 3, ///< FF FE: UTF-16 little-endian
    ftUTF8 = 4,       ///< EF BB BF: UTF-8
};

/// The enumerator's name ("ftUnicode_le").
QString TextFileTypeName(TTextFileType type);

/// Gets the full path of one entry and the caller's data; returns false to stop the whole walk.
using TEnumFilesCallback = std::function<bool(const QString& path, void* data)>;

/// True when the path (trailing backslashes removed) names a folder. A bare drive ("C:") counts
/// only when it is fixed, network or RAM disk. Wildcards are allowed.
bool FolderExistsW(const QString& path);
/// FolderExistsW.
bool DirectoryExistsW(const QString& path);
/// Creates the folder and every missing parent; true when it exists afterwards. Fails when the
/// chain of parents never reaches an existing folder (a relative name, a removable drive's root).
bool ForceDirectoriesW(const QString& path);
/// Deletes a folder tree. Files go only with `deleteFiles` (read-only ones too); without it any file
/// makes the deletion fail. After the first failure nothing more is deleted. A symbolic link inside
/// the tree is removed as a link and never followed, and a `folder` that is itself a link loses only
/// the link, so nothing outside the tree is ever touched. The current folder is never changed.
/// True only when the whole tree is gone.
bool DeleteFolderW(const QString& folder, bool deleteFiles);
/// Gives the folder normal attributes and removes it (it must be empty).
bool RemoveFolderW(const QString& folder);
/// Reports the entries of `folder` matching `mask` (files when includeFiles, folders when
/// includeDirs) to `callback`, `depth` levels down (0 the folder only, -1 all levels); subfolders
/// are entered whether or not they match, after the folder's own matches. Links to folders are
/// reported but not entered. False only when the walk cannot start (empty folder, mask or callback).
bool EnumFilesW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask,
                const TEnumFilesCallback& callback, void* data);
/// EnumFilesW with depth -1 when `recursive`, else 0.
bool EnumFilesRecursiveW(bool includeDirs, bool includeFiles, bool recursive, const QString& folder,
                         const QString& mask, const TEnumFilesCallback& callback, void* data);
/// The walk itself with separate callbacks for folders and files (an empty one leaves that kind out).
bool EnumFilesExW(int depth, const QString& folder, const QString& mask, const TEnumFilesCallback& dirCallback,
                  const TEnumFilesCallback& fileCallback, void* data);
/// The number of entries EnumFilesW reports; 0 when the walk cannot start.
std::int64_t CountFilesW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask);
/// The sum of GetFileSizeW over the entries EnumFilesW reports; 0 when the walk cannot start.
std::int64_t GetFilesSizeW(bool includeDirs, bool includeFiles, int depth, const QString& folder, const QString& mask);
/// Total size of all files below `folder` at every level (links to folders are not entered); 0 for "".
std::int64_t GetFolderSizeW(const QString& folder);
/// True when a new file can be written in the folder ("" tests the current folder). The test file
/// has a unique name, is created exclusively and deleted again: no existing file is touched.
bool IsFolderWritableW(const QString& folder);
/// The same test with a test file whose name takes no more than `longestName` characters (1 to 24):
/// for a folder that is to hold a file of a short name where a longer one would pass the path limit.
/// False leaves the failure's code for GetLastError.
bool IsFolderWritableW(const QString& folder, qsizetype longestName);
/// IsFolderWritableW.
bool IsFolderWritable(const QString& folder);

/// Bytes free for the caller on the volume of `path` ("C" and "C:" mean "C:\"); -1 on failure.
std::int64_t GetDiskFreeBytesW(const QString& path);
std::int64_t GetDiskFreeBytesA(const QByteArray& path);
/// GetDiskFreeBytesA in megabytes; -1 on failure.
double GetDiskFreeMBA(const QByteArray& path);
/// True when the first character is a letter whose drive is fixed.
bool IsFixedDriveA(const QByteArray& path);
/// True when the drive of the first character is fixed, network or RAM disk; false for "".
bool IsFixedOrNetDriveW(const QString& path);
/// True when the volume of the first character answers a free-space query; false for "".
bool IsDriveReadyW(const QString& path);
/// The letters of all drives in alphabetical order ("CDZ"); empty when there are none.
QString GetDriveLettersW();
QByteArray GetDriveLettersA();

/// The encoding of the file at `path` (see TTextFileType); ftUnknown when it cannot be opened.
TTextFileType DetectTextFileTypeW(const QString& path);
/// The encoding by the first (up to three) bytes read from the handle's position; the position
/// moves by the bytes read. ftUnknown for an invalid handle or a failed or short read.
TTextFileType DetectTextFileTypeOfHandle(HANDLE handle);

} // namespace cvn
