/*
 * Windows-style file services built on the host system: path texts split at backslash and colon,
 * the program, working and temporary folders, questions about single files, whole-file reads and
 * writes, folder searches and the command line. Most calls pass straight to the Win32-named
 * functions of the platform headers, while whole-file writes go through WriteWholeFileW, which
 * resolves the path on the current machine's drive map, fills a temporary in the target folder and
 * then puts it in place. ANSI twins map bytes through Latin-1 or AnsiToWide, and wide file
 * contents are UTF-16LE with no byte order mark. A search runs FindFirstW, then FindNextW until it
 * returns nonzero, then FindCloseW.
 */
#include "foundation/Fileman.h"

#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "platform/uDriveMap.h"
#include "platform/uFdFiles.h"
#include "platform/uMachine.h"
#include "platform/uSafeFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

namespace cvn {

namespace {

// FILETIME ticks per day, and the days from 1601-01-01 to the date-time epoch 1899-12-30.
constexpr double kTicksPerDay = 864000000000.0;
// FileTimeToDateTimeW subtracts this from the day count since 1601, so a FILETIME of exactly
// 109205 days of ticks gives day number 0.0.
constexpr double kFileTimeEpochDays = 109205.0;

// Largest piece handed to one ReadFile or WriteFile call (their counts are 32-bit).
constexpr std::int64_t kMaxChunk = 1 << 30;

// A colon counts as a separator as well, so "C:name" splits after the colon; a forward slash never
// does.
bool IsSep(QChar c)
{
    return c == QLatin1Char('\\') || c == QLatin1Char(':');
}

// Gives -1 when there is no separator, so callers can use mid(LastSep + 1) to get the whole text
// in that case.
qsizetype LastSep(const QString& s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        if (IsSep(s[i]))
            return i;
    }
    return -1;
}

// A null b strips only a; otherwise any mixed run of a and b is removed, e.g. "C:\\" with '\\' and
// ':' becomes "C".
QString StripTrailing(const QString& s, QChar a, QChar b = QChar())
{
    qsizetype end = s.size();
    while (end > 0 && (s[end - 1] == a || (!b.isNull() && s[end - 1] == b)))
        --end;
    return s.left(end);
}

// Removes the whole leading run of a, not only one character.
QString StripLeading(const QString& s, QChar a)
{
    qsizetype start = 0;
    while (start < s.size() && s[start] == a)
        ++start;
    return s.mid(start);
}

QString StripTrailingSeps(const QString& s)
{
    return StripTrailing(s, QLatin1Char('\\'), QLatin1Char(':'));
}

// The path-text functions only look at ASCII separators, so their ANSI twins work on the bytes
// one to one (Latin-1 maps every byte to one code unit and back without loss).
QString BytesAsText(const QByteArray& b)
{
    return QString::fromLatin1(b);
}

QByteArray TextAsBytes(const QString& s)
{
    return s.toLatin1();
}

// Low byte first on every host, two bytes per UTF-16 code unit, with no byte order mark.
QByteArray Utf16LeBytes(const QString& s)
{
    QByteArray out(s.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(s.utf16(), s.size(), out.data());
    return out;
}

// The size is halved rounding down, so an odd last byte is dropped: 5 bytes give 2 characters.
QString Utf16LeText(const QByteArray& bytes)
{
    QString out(bytes.size() / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData(), out.size(), out.data());
    return out;
}

/// The permissions a new file gets from the process's file-creation mask, as any created file does.
mode_t NewFileMode()
{
    // Worked out once per process from the octal "Umask:" line of /proc/self/status; umask 022
    // gives 0666 & ~022 = 0644, and 0644 is also the fallback when the file, line or number is
    // missing.
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    // mid(6) skips the six characters of "Umask:" before the octal digits.
                    const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(0666 & ~mask);
                }
        return mode_t(0644);
    }();
    return mode;
}

/// The last error of a failed write, from the system's error number.
DWORD WriteError(int err)
{
    // Maps errno to the Win32 error a caller expects; any errno not listed becomes
    // ERROR_WRITE_FAULT.
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Returns false so callers can return its result directly after the text and last error are set.
bool FailWrite(DWORD error, const QString& text, QString* why)
{
    if (why)
        *why = text;
    SetLastError(error);
    return false;
}

/// Writes `data` as the whole file at `path` in one step (see the contract of the path writers).
bool ReplaceWholeFile(const QString& path, const QByteArray& data, bool mustBeNew)
{
    // Hands the whole buffer to one put call; mustBeNew passes through unchanged.
    return WriteWholeFileW(
        path, [&](const TWholeFilePut& put) { return put(data.constData(), data.size()); }, mustBeNew);
}

// Reads in pieces of at most kMaxChunk. The end of the file (got == 0) ends the loop with true
// even when done < count, so callers that need every byte compare done with count; a failed
// ReadFile returns false and done keeps the bytes read before.
bool ReadAll(HANDLE handle, char* out, std::int64_t count, std::int64_t* done)
{
    *done = 0;
    while (*done < count) {
        const DWORD piece = DWORD(std::min(count - *done, kMaxChunk));
        DWORD got = 0;
        if (!ReadFile(handle, out + *done, piece, &got))
            return false;
        *done += got;
        if (got == 0)
            break;
    }
    return true;
}

// The write time is turned into local time; the size joins the two 32-bit halves.
void FillSearchRec(TFileSearchRecW& rec)
{
    const WIN32_FIND_DATAW& d = *rec.FindData;
    FILETIME local;
    FileTimeToLocalFileTime(d.ftLastWriteTime, &local);
    rec.Time = local;
    rec.Size = std::int64_t((std::uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
    rec.Attr = d.dwFileAttributes;
    rec.Name = d.cFileName;
    rec.ShortName = d.cAlternateFileName;
}

/// Steps the search forward until an accepted entry (or the end).
DWORD SkipExcluded(TFileSearchRecW& rec)
{
    // Entries with any ExcludeAttr bit are stepped over; when FindNextFileW fails its error (for
    // example the end of the list) is returned and the record is not filled.
    while (rec.FindData->dwFileAttributes & rec.ExcludeAttr) {
        if (!FindNextFileW(rec.Handle, rec.FindData.get()))
            return GetLastError();
    }
    FillSearchRec(rec);
    return 0;
}

// Double quotes are stripped first, then single ones, and each strip removes runs rather than
// matched pairs, so "\"a" gives "a".
QString StripWordQuotes(const QString& word)
{
    QString w = StripTrailing(StripLeading(word, QLatin1Char('"')), QLatin1Char('"'));
    return StripTrailing(StripLeading(w, QLatin1Char('\'')), QLatin1Char('\''));
}

} // namespace

// ---- path texts -------------------------------------------------------------------------------

QString IncludeTrailingBackslashW(const QString& path)
{
    // Empty stays empty so that joining never turns a missing folder into a root; "C:" becomes
    // "C:\\".
    if (path.isEmpty() || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('\\');
}

QByteArray IncludeTrailingBackslashA(const QByteArray& path)
{
    // Latin-1 keeps every byte, so the wide rules apply byte for byte.
    return TextAsBytes(IncludeTrailingBackslashW(BytesAsText(path)));
}

QString ExcludeTrailingBackslashW(const QString& path)
{
    // Removes every trailing backslash, so "C:\\" becomes "C:" and "\\\\" becomes empty.
    return StripTrailing(path, QLatin1Char('\\'));
}

QString PathJoinW(const QString& folder, const QString& name)
{
    // An empty folder gives the name alone, with no leading backslash.
    if (folder.isEmpty())
        return name;
    return IncludeTrailingBackslashW(folder) + name;
}

QByteArray PathJoinA(const QByteArray& folder, const QByteArray& name)
{
    return TextAsBytes(PathJoinW(BytesAsText(folder), BytesAsText(name)));
}

QString ExtractFilePathW(const QString& path)
{
    // Trailing quotes go before the separator search and leading ones after, so "\"C:\\a\\b.txt\""
    // gives "C:\\a\\"; the separator is kept, and text with no separator gives an empty path.
    const QString t = StripTrailing(path, QLatin1Char('"'));
    const qsizetype sep = LastSep(t);
    if (sep < 0)
        return {};
    return StripLeading(t.left(sep + 1), QLatin1Char('"'));
}

QByteArray ExtractFilePathA(const QByteArray& path)
{
    return TextAsBytes(ExtractFilePathW(BytesAsText(path)));
}

QString ExtractFileNameW(const QString& path)
{
    // The colon counts as a separator, so "C:b.txt" gives "b.txt"; a name with no separator only
    // loses its surrounding quotes.
    const QString t = StripTrailing(path, QLatin1Char('"'));
    const qsizetype sep = LastSep(t);
    if (sep < 0)
        return StripLeading(t, QLatin1Char('"'));
    return t.mid(sep + 1);
}

QByteArray ExtractFileNameA(const QByteArray& path)
{
    return TextAsBytes(ExtractFileNameW(BytesAsText(path)));
}

QString ExtractFileExtW(const QString& path)
{
    const QString t = StripTrailing(path, QLatin1Char('"'));
    // With no separator LastSep gives -1 and the whole text is searched; a dot in a folder name is
    // never found, so "a.b\\c" has no extension. The result keeps its dot, and "name." gives ".".
    const QString last = t.mid(LastSep(t) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot);
}

QByteArray ExtractFileExtA(const QByteArray& path)
{
    return TextAsBytes(ExtractFileExtW(BytesAsText(path)));
}

QString ExtractFileDirW(const QString& path)
{
    // Trimming the separators of "C:\\" leaves "C", and the colon is put back so the result is
    // "C:"; "C:\\a\\x" gives "C:\\a".
    const QString folder = ExtractFilePathW(path);
    if (folder.isEmpty())
        return {};
    QString dir = StripTrailingSeps(folder);
    if (dir.size() == 1 && folder.size() >= 2 && folder[1] == QLatin1Char(':'))
        dir += QLatin1Char(':');
    return dir;
}

QByteArray ExtractFileDirA(const QByteArray& path)
{
    return TextAsBytes(ExtractFileDirW(BytesAsText(path)));
}

QString ExtractFileDriveW(const QString& path)
{
    // The colon must have a character before it and be followed by a backslash or by nothing:
    // "C:\\x" and "C:" give "C:\\", while "C:x" gives empty.
    const QString t = StripTrailing(StripLeading(path, QLatin1Char('"')), QLatin1Char('"'));
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    if (colon < 1)
        return {};
    if (colon + 1 < t.size() && t[colon + 1] != QLatin1Char('\\'))
        return {};
    return t[colon - 1] + QStringLiteral(":\\");
}

QString ExtractLastPathPartW(const QString& path)
{
    // Trailing separators are ignored, so "C:\\a\\b\\" gives "b"; "C:\\" gives "C".
    const QString t = StripTrailingSeps(path);
    return t.mid(LastSep(t) + 1);
}

QString ExtractParentDirW(const QString& path)
{
    // "C:\\a\\b" gives "C:\\a"; "C:\\a" gives "C", because the trailing colon is stripped with the
    // separators.
    const QString t = StripTrailingSeps(path);
    const qsizetype sep = LastSep(t);
    if (sep < 0)
        return {};
    return StripTrailingSeps(t.left(sep));
}

QString ExtractParentPathW(const QString& path)
{
    const QString dir = ExtractParentDirW(path);
    if (dir.isEmpty())
        return {};
    // Only a drive letter lost its colon to ExtractParentDirW; a relative "dir" stays "dir\".
    if (dir.size() == 1 && dir[0].isLetter())
        return dir + QStringLiteral(":\\");
    return dir + QLatin1Char('\\');
}

QString ChangeFileExtW(const QString& path, const QString& ext)
{
    // An empty extension or a path ending in a separator leaves the path unchanged. The backwards
    // scan cuts at the last dot of the last part only: "a\\b.txt" with "doc" gives "a\\b.doc", and
    // "a.d\\b" gives "a.d\\b.doc".
    if (ext.isEmpty())
        return path;
    const QString ending = ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    if (!path.isEmpty() && IsSep(path.back()))
        return path;
    qsizetype cut = path.size();
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (path[i] == QLatin1Char('.')) {
            cut = i;
            break;
        }
        if (IsSep(path[i]))
            break;
    }
    return path.left(cut) + ending;
}

QByteArray ChangeFileExtA(const QByteArray& path, const QByteArray& ext)
{
    return TextAsBytes(ChangeFileExtW(BytesAsText(path), BytesAsText(ext)));
}

// Only the last part is examined. "x." gets its dot replaced ("x.txt"), an ending equal by
// EqualTextW keeps the path, and any other extension is kept with the new one added after it:
// "x.dat" gives "x.dat.txt".
QString EnsureFileExtW(const QString& path, const QString& ext)
{
    if (ext.isEmpty())
        return path;
    const QString ending = ext.startsWith(QLatin1Char('.')) ? ext : QLatin1Char('.') + ext;
    if (!path.isEmpty() && IsSep(path.back()))
        return path;
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (IsSep(path[i]))
            break;
        if (path[i] == QLatin1Char('.')) {
            if (i == path.size() - 1)
                return path.left(i) + ending;
            if (EqualTextW(path.mid(i), ending))
                return path;
            return path + ending;
        }
    }
    return path + ending;
}

QString StripInvalidFileNameCharsW(const QString& s)
{
    // Forbidden characters are dropped, not replaced, so "a:b" becomes "ab".
    static const QString invalid = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        if (!invalid.contains(c))
            out += c;
    }
    return out;
}

// A tilde counts when zero or more digits follow it and then the end, a backslash or a dot:
// "PROGRA~1\\x" and "a~" are true, "a~b" is false.
bool HasTildeShortNameW(const QString& path)
{
    for (qsizetype i = path.indexOf(QLatin1Char('~')); i >= 0; i = path.indexOf(QLatin1Char('~'), i + 1)) {
        qsizetype j = i + 1;
        while (j < path.size() && path[j] >= QLatin1Char('0') && path[j] <= QLatin1Char('9'))
            ++j;
        if (j == path.size() || path[j] == QLatin1Char('\\') || path[j] == QLatin1Char('.'))
            return true;
    }
    return false;
}

QString GetShortPathW(const QString& path)
{
    // Falls back to the given path when no short form exists or it is longer than MAX_PATH.
    const QString shortPath = GetShortPathNameW(path);
    if (shortPath.isEmpty() || shortPath.size() > MAX_PATH)
        return path;
    return shortPath;
}

// ---- program, working and temporary folders ---------------------------------------------------

QString GetModuleFileNameStrW(std::uintptr_t module)
{
    // Only module 0 (the program itself) gets an answer; any other value gives an empty text.
    if (module != 0)
        return {};
    // The program folder is the installed data folder (language files, plug-ins, help), so the
    // executable is reported there: what the program looks for beside itself is found.
    const QString folder = HostPathToWinPath(TMachine::ProgramDataFolder());
    if (folder.isEmpty())
        return {};
    QString exe;
    if (QCoreApplication::instance())
        exe = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (exe.isEmpty())
        exe = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    return PathJoinW(folder, exe);
}

QString GetExeFileNameW()
{
    return GetModuleFileNameStrW(0);
}

QString GetExeDirW()
{
    return ExtractFilePathW(GetExeFileNameW());
}

QString GetTempFolderW()
{
    return GetTempPathW();
}

QString GetCurrentDirW()
{
    return GetCurrentDirectoryW();
}

bool SetCurrentDirW(const QString& path)
{
    // An empty path is refused without touching the last error.
    if (path.isEmpty())
        return false;
    return SetCurrentDirectoryW(path);
}

bool SetCurrentDirA(const QByteArray& path)
{
    // While either scan mutex exists the ANSI form refuses with ERROR_BUSY; SetCurrentDirW has no
    // such check.
    if (NamedMutexExistsW(QString::fromUtf16(kScanMutexGlobalName)) ||
        NamedMutexExistsW(QString::fromUtf16(kScanMutexName))) {
        constexpr DWORD kErrorBusy = 170; // ERROR_BUSY: the folder is in use
        SetLastError(kErrorBusy);
        return false;
    }
    return SetCurrentDirW(AnsiToWide(path));
}

// ---- single files -----------------------------------------------------------------------------

bool FindFileMatchW(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (!path.contains(QLatin1Char('*')) && !path.contains(QLatin1Char('?'))) {
        // One name: its attributes answer without listing the folder (the scans ask this a lot).
        const DWORD attrs = GetFileAttributesW(path);
        return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    }
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(path, &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    // The first entry that is not a folder ends the search; FindClose runs in both outcomes.
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            found = true;
            break;
        }
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return found;
}

bool FindFileMatchA(const QByteArray& path)
{
    return FindFileMatchW(AnsiToWide(path));
}

// Wildcards are accepted, and a folder alone counts as not existing.
bool FileExistsW(const QString& path)
{
    return FindFileMatchW(path);
}

bool FileExistsA(const QByteArray& path)
{
    return FindFileMatchA(path);
}

std::int64_t GetFileSizeW(const QString& path)
{
    // Only the first match is used; a missing file and an empty file both give 0.
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(path, &data);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(h);
    return std::int64_t((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

std::int32_t GetFileSize32W(const QString& path)
{
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(path, &data);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(h);
    const std::uint64_t size = (std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A size beyond the int32 range gives -1, the same as a missing file.
    if (size > std::uint64_t(std::numeric_limits<std::int32_t>::max()))
        return -1;
    return std::int32_t(size);
}

bool GetFileTimesW(const QString& path, bool toLocal, TDateTime* created, TDateTime* written, TDateTime* accessed)
{
    // Trailing backslashes are removed so that a folder path finds the folder's own entry rather
    // than its contents.
    const QString p = ExcludeTrailingBackslashW(path);
    if (p.isEmpty())
        return false;
    WIN32_FIND_DATAW data;
    const HANDLE h = FindFirstFileW(p, &data);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    do {
        // The "." and ".." entries a mask can match never supply the times.
        if (data.cFileName != QLatin1String(".") && data.cFileName != QLatin1String("..")) {
            found = true;
            break;
        }
    } while (FindNextFileW(h, &data));
    FindClose(h);
    if (!found)
        return false;
    // Each output may be null, and then that time is not converted.
    if (created)
        *created = FileTimeToDateTimeW(toLocal, data.ftCreationTime);
    if (written)
        *written = FileTimeToDateTimeW(toLocal, data.ftLastWriteTime);
    if (accessed)
        *accessed = FileTimeToDateTimeW(toLocal, data.ftLastAccessTime);
    return true;
}

bool GetFileCreationTimeW(const QString& path, bool toLocal, TDateTime* time)
{
    return GetFileTimesW(path, toLocal, time, nullptr, nullptr);
}

bool GetFileLastWriteTimeW(const QString& path, bool toLocal, TDateTime* time)
{
    return GetFileTimesW(path, toLocal, nullptr, time, nullptr);
}

// Whole days since 1899-12-30 plus the fraction of the day, so 1900-01-01 12:00 gives 2.5;
// anything finer than a millisecond is lost.
TDateTime ToDayNumber(const QDateTime& time)
{
    static const QDate epoch(1899, 12, 30);
    const QDate date = time.date();
    const QTime t = time.time();
    return double(epoch.daysTo(date)) + double(t.msecsSinceStartOfDay()) / 86400000.0;
}

bool IsDayNumberInRange(TDateTime days)
{
    constexpr double FirstDay = -693593.0;    // 0001-01-01
    constexpr double PastLastDay = 2958466.0; // 10000-01-01
    return std::isfinite(days) && days >= FirstDay && days < PastLastDay;
}

QDateTime FromDayNumber(TDateTime days)
{
    static const QDate epoch(1899, 12, 30);
    // Converting a number beyond the 64-bit range to an integer is undefined: a date read from a
    // settings file ("Date=1e300") is refused before.
    if (!IsDayNumberInRange(days))
        return {};
    // floor keeps the fraction positive for dates before the epoch: -1.25 gives whole -2 and 0.75
    // of a day, so 1899-12-28 18:00.
    const qint64 whole = qint64(std::floor(days));
    // Rounding to whole milliseconds, e.g. 0.5 gives 43200000 ms, so noon.
    const qint64 msecs = qint64(std::llround((days - double(whole)) * 86400000.0));
    return QDateTime(epoch.addDays(whole), QTime(0, 0)).addMSecs(msecs);
}

TDateTime FileTimeToDateTimeW(bool toLocal, const FILETIME& time)
{
    // Ticks of 100 ns since 1601 divided by kTicksPerDay give days since 1601. For local time the
    // offset in force now is added to every time, whatever the offset was on that date.
    TDateTime result = double(time.Value()) / kTicksPerDay - kFileTimeEpochDays;
    if (toLocal)
        result += double(QDateTime::currentDateTime().offsetFromUtc()) / 86400.0;
    return result;
}

bool FileDeleteW(const QString& path)
{
    return DeleteFileW(path);
}

bool FileMoveW(const QString& source, const QString& target)
{
    return MoveFileW(source, target);
}

bool FileMoveA(const QByteArray& source, const QByteArray& target)
{
    return MoveFileW(AnsiToWide(source), AnsiToWide(target));
}

bool FileCopyW(const QString& source, const QString& target, bool failIfExists)
{
    return CopyFileW(source, target, failIfExists);
}

QString FindFileInPathListW(const QString& fileName, const QString& pathList)
{
    // The name as given is tried first (against the working folder when relative); then each
    // folder of the semicolon list in order, and the first hit wins.
    if (FileExistsW(fileName))
        return fileName;
    // Empty entries are skipped, so folder.back() below always has a character to read.
    const QStringList folders = pathList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        const QString candidate = IsSep(folder.back()) ? folder + fileName : folder + QLatin1Char('\\') + fileName;
        if (FileExistsW(candidate))
            return candidate;
    }
    return {};
}

// ---- whole files ------------------------------------------------------------------------------

HANDLE OpenFileForReadW(const QString& path)
{
    // Other readers may share the file; writers are shut out while it is open.
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

bool ReadHandleBuffer(void* buffer, std::int64_t count, HANDLE handle)
{
    // A file that ends before count bytes fails, because done must equal count.
    if (count < 0 || handle == INVALID_HANDLE_VALUE)
        return false;
    std::int64_t done = 0;
    return ReadAll(handle, static_cast<char*>(buffer), count, &done) && done == count;
}

bool ReadHandleBufferAt(void* buffer, std::int64_t count, HANDLE handle, std::int64_t offset)
{
    // offset counts from the start of the file, not from the current position.
    if (!SetFilePointerEx(handle, offset, nullptr, FILE_BEGIN))
        return false;
    return ReadHandleBuffer(buffer, count, handle);
}

bool ReadFileBufferW(const QString& path, void* buffer, std::int64_t& len)
{
    const HANDLE h = OpenFileForReadW(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok;
    // A positive len reads exactly len bytes into buffer; zero or less reads nothing and only
    // stores the file size in len.
    if (len > 0) {
        ok = ReadHandleBuffer(buffer, len, h);
    } else {
        LONGLONG size = 0;
        ok = GetFileSizeEx(h, &size);
        if (ok)
            len = size;
    }
    CloseHandle(h);
    return ok;
}

bool ReadHandleAnsi(HANDLE handle, QByteArray& s)
{
    LONGLONG size = 0;
    if (!GetFileSizeEx(handle, &size)) {
        s.clear();
        return false;
    }
    // Sized for the whole file but read from the current position to the end and truncated to what
    // arrived, which lets LoadAnsiFileFromW seek first and reuse this.
    s.resize(qsizetype(size));
    std::int64_t done = 0;
    const bool ok = ReadAll(handle, s.data(), size, &done);
    s.truncate(qsizetype(done));
    return ok;
}

bool ReadHandleWide(HANDLE handle, QString& s)
{
    QByteArray bytes;
    const bool ok = ReadHandleAnsi(handle, bytes);
    // Converts whatever was read even when the read failed.
    s = Utf16LeText(bytes);
    return ok;
}

bool ReadHandleAnsiAt(HANDLE handle, std::int64_t offset, std::int64_t count, QByteArray& s)
{
    s.clear();
    // A count of 0 is valid and yields an empty text with true.
    if (count < 0 || !SetFilePointerEx(handle, offset, nullptr, FILE_BEGIN))
        return false;
    s.resize(qsizetype(count));
    std::int64_t done = 0;
    const bool ok = ReadAll(handle, s.data(), count, &done);
    s.truncate(qsizetype(done));
    return ok && done == count;
}

bool ReadHandleWideAt(HANDLE handle, std::int64_t offset, std::int64_t count, QString& s)
{
    QByteArray bytes;
    // offset and count are in UTF-16 units and doubled to bytes: offset 3 and count 4 read bytes 6
    // to 13.
    const bool ok = ReadHandleAnsiAt(handle, offset * 2, count * 2, bytes);
    s = Utf16LeText(bytes);
    return ok;
}

bool ReadFileAnsiW(const QString& path, std::int64_t offset, std::int64_t count, QByteArray& s)
{
    const HANDLE h = OpenFileForReadW(path);
    if (h == INVALID_HANDLE_VALUE) {
        s.clear();
        return false;
    }
    bool ok;
    // A positive count needs exactly that many bytes; otherwise everything from offset to the end
    // is read.
    if (count > 0) {
        ok = ReadHandleAnsiAt(h, offset, count, s);
    } else {
        ok = SetFilePointerEx(h, offset, nullptr, FILE_BEGIN) && ReadHandleAnsi(h, s);
        if (!ok)
            s.clear();
    }
    CloseHandle(h);
    return ok;
}

bool ReadFileWideW(const QString& path, std::int64_t offset, std::int64_t count, QString& s)
{
    QByteArray bytes;
    // Doubling keeps 0 as 0, so a count of 0 still means "to the end".
    const bool ok = ReadFileAnsiW(path, offset * 2, count * 2, bytes);
    s = Utf16LeText(bytes);
    return ok;
}

bool LoadAnsiFileW(const QString& path, QByteArray& s)
{
    return ReadFileAnsiW(path, 0, 0, s);
}

// The size is checked before any byte is read; the message shows the limit in whole MiB, so
// 67108864 bytes appear as 64 and a limit below 1 MiB as 0.
bool LoadBoundedFileW(const QString& path, std::int64_t maxBytes, QByteArray& s, QString* why)
{
    s.clear();
    const HANDLE h = OpenFileForReadW(path);
    if (h == INVALID_HANDLE_VALUE) {
        if (why)
            *why = QStringLiteral("%1 cannot be read (error %2)").arg(path).arg(GetLastError());
        return false;
    }
    LONGLONG size = 0;
    bool ok = GetFileSizeEx(h, &size);
    if (ok && size > maxBytes) {
        if (why)
            *why = QStringLiteral("%1 is larger than %2 MiB, more than such a file may hold")
                       .arg(path)
                       .arg(maxBytes >> 20);
        ok = false;
    } else if (ok) {
        ok = ReadHandleAnsi(h, s); // reads at most the size just checked
        if (!ok && why)
            *why = QStringLiteral("%1 cannot be read (error %2)").arg(path).arg(GetLastError());
    } else if (why) {
        *why = QStringLiteral("%1 cannot be read (error %2)").arg(path).arg(GetLastError());
    }
    CloseHandle(h);
    if (!ok)
        s.clear();
    return ok;
}

bool LoadWideFileW(const QString& path, QString& s)
{
    return ReadFileWideW(path, 0, 0, s);
}

bool LoadAnsiFileFromW(const QString& path, QByteArray& s, std::int64_t offset)
{
    return ReadFileAnsiW(path, offset, 0, s);
}

bool LoadWideFileFromW(const QString& path, QString& s, std::int64_t offset)
{
    return ReadFileWideW(path, offset, 0, s);
}

// Writes a new file or replaces one whole in two steps: fill writes a temporary in the target
// folder through put, then Place moves it to the target name. fill may call put any number of
// times, and a put that returns false should end fill with false.
bool WriteWholeFileW(const QString& path, const TWholeFileFill& fill, bool mustBeNew, QString* why)
{
    const QString full = GetFullPathNameW(path);
    // A path ending in a backslash names a folder, not a file.
    if (full.isEmpty() || full.endsWith(QLatin1Char('\\')))
        return FailWrite(ERROR_INVALID_NAME, QStringLiteral("\"%1\" names no file").arg(path), why);
    // The drive map of the current machine is needed to turn the Windows path into a host folder.
    if (!TMachine::HasCurrent())
        return FailWrite(ERROR_PATH_NOT_FOUND, QStringLiteral("no machine is open to write \"%1\"").arg(full), why);
    const TDriveMap& drives = TMachine::Current().Drives();
    TResolvedPath target;
    // Found and NameMissing both go on, so the target may or may not exist yet; every other result
    // ends the write.
    switch (drives.Resolve(full, &target)) {
    case TResolveResult::Found:
    case TResolveResult::NameMissing:
        break;
    case TResolveResult::InvalidName:
        return FailWrite(ERROR_INVALID_NAME, QStringLiteral("\"%1\" is no valid file name").arg(full), why);
    case TResolveResult::NetworkPath:
        return FailWrite(ERROR_BAD_NETPATH, QStringLiteral("\"%1\" is on no drive of the machine").arg(full), why);
    default:
        return FailWrite(ERROR_PATH_NOT_FOUND, QStringLiteral("the folder of \"%1\" does not exist").arg(full), why);
    }
    if (target.isRoot || target.hostParent.isEmpty() || target.name.isEmpty())
        return FailWrite(ERROR_ACCESS_DENIED, QStringLiteral("\"%1\" is no file").arg(full), why);
    const DWORD attrs = GetFileAttributesW(full);
    // mustBeNew refuses any existing entry; a folder or read-only file is refused even when it may
    // be replaced.
    if (attrs != INVALID_FILE_ATTRIBUTES) {
        if (mustBeNew)
            return FailWrite(ERROR_FILE_EXISTS, QStringLiteral("\"%1\" exists").arg(full), why);
        if (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
            return FailWrite(ERROR_ACCESS_DENIED,
                             QStringLiteral("\"%1\" is a folder or read-only and is not replaced").arg(full), why);
    }
    QString problem;
    const TSafeFolder folder = TSafeFolder::Open(target.hostParent, &problem);
    if (!folder.IsOpen())
        return FailWrite(WriteError(errno), problem, why);
    // What a writer of this file left when it was stopped goes first; a live writer's file stays (it
    // is locked while it is written, and one just written waits a moment for its rename).
    (void)folder.RemoveTemporaries({target.name}, {}, kDeadTemporarySeconds);
    TSafeWriteOptions options;
    // The new file gets the mode any file created by this process would get.
    options.newMode = NewFileMode();
    QString temp;
    int fillError = 0;
    // Adapts the caller's fill to the temporary's descriptor; put refuses a negative count with
    // EINVAL and a count beyond qsizetype, and records errno and its text for the outcome.
    const TSafeFolder::TFill fillFd = [&](int fd, QString& fault) {
        const TWholeFilePut put = [&](const char* data, std::int64_t count) {
            if (count < 0 || count > std::numeric_limits<qsizetype>::max() ||
                !WriteAllToFd(fd, data, qsizetype(count))) {
                fillError = count < 0 ? EINVAL : errno;
                fault = ErrnoText(fillError);
                return false;
            }
            return true;
        };
        return fill(put);
    };
    bool exists = false;
    // Place overwrites only when mustBeNew is false; exists reports that the target was there,
    // which becomes ERROR_FILE_EXISTS.
    const bool ok = folder.WriteTemporaryWith(target.name, fillFd, &temp, &problem, options) &&
                    folder.Place(temp, target.name, !mustBeNew, &problem, &exists);
    // errno is read before drives.Invalidate so that call cannot change it; an error from put
    // takes precedence.
    const int err = fillError ? fillError : errno;
    // The parent's cached drive entries are dropped whether or not the write worked, since a
    // temporary may have been left or removed.
    drives.Invalidate(target.hostParent);
    if (!ok)
        return FailWrite(exists ? ERROR_FILE_EXISTS : WriteError(err), problem, why);
    // Success clears the last error so callers do not see an earlier one.
    SetLastError(ERROR_SUCCESS);
    return true;
}

HANDLE CreateFileForWriteW(const QString& path, DWORD disposition)
{
    // Share mode 0: no other handle may open the file while it is written.
    return CreateFileW(path, GENERIC_WRITE, 0, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
}

bool WriteBufferToHandle(const void* buffer, std::int64_t count, HANDLE handle)
{
    if (count < 0 || handle == INVALID_HANDLE_VALUE)
        return false;
    const char* data = static_cast<const char*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const DWORD piece = DWORD(std::min(count - done, kMaxChunk));
        DWORD written = 0;
        // A piece written only in part counts as a failure.
        if (!WriteFile(handle, data + done, piece, &written) || written != piece)
            return false;
        done += written;
    }
    return true;
}

bool WriteBufferToFileW(DWORD disposition, const void* buffer, std::int64_t count, const QString& path)
{
    // The disposition must lie between CREATE_NEW and TRUNCATE_EXISTING, and a positive count
    // needs a buffer; each disposition is then mimicked by a whole-file replace.
    if (count < 0 || (count > 0 && !buffer) || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return false;
    const DWORD attrs = GetFileAttributesW(path);
    const bool exists = attrs != INVALID_FILE_ATTRIBUTES;
    if (exists && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    if (disposition == CREATE_NEW && exists)
        return false;
    // TRUNCATE_EXISTING and OPEN_EXISTING need the file to be there, and CREATE_NEW needs it
    // absent.
    if ((disposition == TRUNCATE_EXISTING || disposition == OPEN_EXISTING) && !exists)
        return false;
    QByteArray data(static_cast<const char*>(buffer), qsizetype(count));
    // With 10 old bytes and 4 new ones the result is the 4 new bytes plus old bytes 4 to 9, still
    // 10 bytes; CREATE_ALWAYS and TRUNCATE_EXISTING keep nothing of the old file.
    if (exists && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS)) {
        // These keep what lies beyond the new bytes.
        QByteArray old;
        if (!LoadAnsiFileW(path, old))
            return false;
        if (old.size() > data.size())
            data += old.mid(data.size());
    }
    // Only CREATE_NEW forbids an existing target; every other disposition replaces it.
    return ReplaceWholeFile(path, data, disposition == CREATE_NEW);
}

bool SaveBufferToFileW(const void* buffer, std::int64_t count, const QString& path)
{
    return WriteBufferToFileW(CREATE_ALWAYS, buffer, count, path);
}

bool SaveAnsiStringToFileW(const QByteArray& s, const QString& path)
{
    return SaveBufferToFileW(s.constData(), s.size(), path);
}

bool SaveStringToFileW(const QString& s, const QString& path)
{
    // Stored as UTF-16LE without a byte order mark, the form LoadWideFileW reads.
    const QByteArray bytes = Utf16LeBytes(s);
    return SaveBufferToFileW(bytes.constData(), bytes.size(), path);
}

HANDLE OpenFileForAppendW(const QString& path)
{
    // OPEN_ALWAYS creates the file when missing, and the last error afterwards tells whether it
    // already existed.
    return CreateFileW(path, GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

bool AppendBufferToHandle(const void* buffer, std::int64_t count, HANDLE handle)
{
    // The old size is remembered so that a failed write can be cut back to it.
    LONGLONG oldSize = 0;
    if (count < 0 || handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(handle, &oldSize) ||
        !SetFilePointerEx(handle, 0, nullptr, FILE_END))
        return false;
    if (WriteBufferToHandle(buffer, count, handle))
        return true;
    // A short write must not leave half a record at the end of the file.
    const DWORD error = GetLastError();
    if (SetFilePointerEx(handle, oldSize, nullptr, FILE_BEGIN))
        SetEndOfFile(handle);
    SetLastError(error);
    return false;
}

bool AppendBufferToFileW(const void* buffer, std::int64_t count, const QString& path)
{
    const HANDLE h = OpenFileForAppendW(path);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Must be read right after the open, before any other call can overwrite the last error.
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    bool ok = AppendBufferToHandle(buffer, count, h);
    // Flush and close are called before the && so they run even when the append failed.
    ok = FlushFileBuffers(h) && ok;
    ok = CloseHandle(h) && ok;
    // Only a file this call created is deleted; a file that existed before keeps its content, cut
    // back to its old size.
    if (!ok && created)
        DeleteFileW(path); // nothing of ours is left behind
    return ok;
}

bool AppendAnsiStringToFileW(const QByteArray& s, const QString& path)
{
    return AppendBufferToFileW(s.constData(), s.size(), path);
}

bool AppendStringToFileW(const QString& s, const QString& path)
{
    const QByteArray bytes = Utf16LeBytes(s);
    return AppendBufferToFileW(bytes.constData(), bytes.size(), path);
}

// ---- file search ------------------------------------------------------------------------------

DWORD FindFirstW(const QString& mask, std::uint32_t attr, TFileSearchRecW& rec)
{
    FindCloseW(rec); // a record reused without FindCloseW would leak its search
    // Attribute bits among 0x1F that were not asked for exclude an entry: attr 0x10 gives 0x0F, so
    // read-only, hidden and system entries (and bit 0x08) are skipped while plain files and
    // folders pass.
    rec.ExcludeAttr = ~attr & 0x1Fu;
    rec.FindData = std::make_unique<WIN32_FIND_DATAW>();
    // FindData lives on the heap so the record keeps it between FindFirstW and FindNextW.
    rec.Handle = FindFirstFileW(mask, rec.FindData.get());
    if (rec.Handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    return SkipExcluded(rec);
}

DWORD FindNextW(TFileSearchRecW& rec)
{
    // A record that was closed or whose FindFirstW failed answers ERROR_INVALID_HANDLE.
    if (rec.Handle == INVALID_HANDLE_VALUE || !rec.FindData)
        return ERROR_INVALID_HANDLE;
    if (!FindNextFileW(rec.Handle, rec.FindData.get()))
        return GetLastError();
    return SkipExcluded(rec);
}

// May be called on a record already closed; it then only clears the fields again.
void FindCloseW(TFileSearchRecW& rec)
{
    if (rec.Handle != INVALID_HANDLE_VALUE)
        FindClose(rec.Handle);
    rec.Handle = INVALID_HANDLE_VALUE;
    rec.FindData.reset();
    rec.Name.clear();
    rec.ShortName.clear();
}

// ---- command line -----------------------------------------------------------------------------

QString GetCommandLineTextW()
{
    QStringList args;
    // Without an application object the arguments come from /proc/self/cmdline, split at NUL
    // bytes, and the empty piece after the last NUL is removed.
    if (QCoreApplication::instance()) {
        args = QCoreApplication::arguments();
    } else {
        QFile f(QStringLiteral("/proc/self/cmdline"));
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> raw = f.readAll().split('\0');
            for (const QByteArray& a : raw)
                args << QString::fromLocal8Bit(a);
            if (!args.isEmpty() && args.last().isEmpty())
                args.removeLast();
        }
    }
    if (args.isEmpty())
        return {};
    const QString exe = GetExeFileNameW();
    // The first word becomes the Windows-style program path when one is known.
    args[0] = exe.isEmpty() ? args[0] : exe;
    for (QString& a : args) {
        // Only words with a space are quoted; quotes already inside a word are left as they are.
        if (a.contains(QLatin1Char(' ')))
            a = QLatin1Char('"') + a + QLatin1Char('"');
    }
    return args.join(QLatin1Char(' '));
}

bool HasCmdLineSwitchW(const QString& sw)
{
    return HasCmdLineSwitchW(sw, GetCommandLineTextW());
}

// The program word is skipped by cutting at the first space, so a line with no space has no
// switches; "prog /x" with sw "/x" is true, since the whole word is compared, prefix included.
bool HasCmdLineSwitchW(const QString& sw, const QString& commandLine)
{
    if (sw.isEmpty())
        return false;
    const qsizetype first = commandLine.indexOf(QLatin1Char(' '));
    if (first < 0)
        return false;
    // Words are split at single spaces, so two spaces in a row give an empty word that never matches.
    const QStringList words = commandLine.mid(first + 1).split(QLatin1Char(' '));
    for (const QString& word : words) {
        const QString w = StripWordQuotes(word);
        if (!w.isEmpty() && SameTextW(w, sw))
            return true;
    }
    return false;
}

} // namespace cvn
