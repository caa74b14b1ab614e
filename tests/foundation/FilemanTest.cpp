/*
 * Exercises a file layer that answers Windows-style paths over a host file system. It starts with
 * path-text helpers that need no files, then moves to file, folder, drive and encoding calls
 * against a throwaway machine built by the FilemanFiles fixture. The host helpers read, write and
 * stat the host copies directly, so each check sees what the layer really left on disk: content,
 * permissions, temporary files and partial writes. Write failures are forced by a per-process
 * file-size limit and by a child process that kills itself half-way through a write.
 */
#include "foundation/Fileman.h"

#include "foundation/uNTReg.h"
#include "foundation/uScanMutex.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uDriveMap.h"
#include "platform/uMachine.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

using namespace cvn;

namespace {

using test::HostRead;

// Writes straight to the host file, creating its folders first, so a test can prepare content that
// no layer call has touched. A failed open or a short write fails the test.
void HostWrite(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Gives the permission bits of a host file, with the setuid, setgid and sticky bits kept and the
// file type masked off. A failed stat gives 0, which no expected mode equals.
mode_t HostMode(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

/// Limits the size of files this process may write, for as long as it lives, so that a write
/// falls short as on a full disk.
class TFileSizeLimit
{
public:
    // SIGXFSZ is ignored before the soft limit is lowered. A write past the limit then fails with
    // an error, instead of the signal ending the test process. The hard limit stays as it was.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the saved limits and then the earlier signal handler.
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    // The limits in force before the constructor ran; the destructor restores them.
    struct rlimit m_old
    {
    };
    void (*m_oldHandler)(int) = nullptr;
};

class FilemanFiles : public ::testing::Test
{
protected:
    // Two files go under windows and one under data. The folder onlyfolders/sub.txt is named like
    // a text file, so a "*.txt" search there finds only folders. Program Files gets an empty
    // program folder. Later tests add what they need through m or HostWrite.
    void SetUp() override
    {
        m.File("windows/system32/kernel32.dll", "MZ kernel")
            .File("windows/win.ini", "[windows]\r\n")
            .File("data/one.txt", "1")
            .Folder("data/onlyfolders/sub.txt")
            .Folder("Program Files/Corvenna")
            .Open();
        // Relative paths in the tests resolve from the drive root.
        SetCurrentDirW("C:\\");
    }
    // The current folder belongs to the whole process, so a test that moves it would otherwise
    // leave it moved for the next test.
    void TearDown() override { SetCurrentDirW("C:\\"); }
    // Maps a path relative to C: onto the host. For example, "data/one.txt" becomes
    // drive_c/data/one.txt under the machine's host folder.
    QString Host(const QString& rel) const { return m.HostPath("drive_c/" + rel); }
    QStringList Leftovers(const QString& rel) const
    {
        // Lists files, hidden ones included, whose names start with "." or "~cvn", so any
        // temporary file left by a writer or a folder probe shows up. The setup puts no such file
        // in data.
        return QDir(Host(rel)).entryList({".*", "~cvn*"}, QDir::Files | QDir::Hidden);
    }

    test::TTempMachine m;
};

} // namespace

// ---- path texts -------------------------------------------------------------------------------

TEST(FilemanPaths, TrailingBackslashesAndJoins)
{
    // An empty path stays empty instead of becoming a bare "\", and a backslash already present is
    // not doubled.
    EXPECT_EQ(IncludeTrailingBackslashW(""), "");
    EXPECT_EQ(IncludeTrailingBackslashW("C:\\Temp"), "C:\\Temp\\");
    EXPECT_EQ(IncludeTrailingBackslashW("C:\\Temp\\"), "C:\\Temp\\");
    EXPECT_EQ(IncludeTrailingBackslashA("C:"), "C:\\");
    // Every trailing backslash goes, so a path made only of a backslash becomes empty.
    EXPECT_EQ(ExcludeTrailingBackslashW("C:\\Temp\\\\\\"), "C:\\Temp");
    EXPECT_EQ(ExcludeTrailingBackslashW("\\"), "");
    EXPECT_EQ(PathJoinW("", "name.txt"), "name.txt");
    EXPECT_EQ(PathJoinW("C:\\Temp", "name.txt"), "C:\\Temp\\name.txt");
    EXPECT_EQ(PathJoinW("C:\\Temp\\", "name.txt"), "C:\\Temp\\name.txt");
    // The ANSI join passes the non-ASCII byte through unchanged.
    EXPECT_EQ(PathJoinA("C:\\Temp", "n\xe9.txt"), "C:\\Temp\\n\xe9.txt");
}

TEST(FilemanPaths, ExtractParts)
{
    struct TCase
    {
        const char* path;
        const char* filePath;
        const char* fileName;
        const char* fileExt;
        const char* fileDir;
        const char* drive;
    };
    // Surrounding quotes are dropped before the parts are taken. "C:file.txt" has no root, so its
    // drive is empty while its folder is "C:". A UNC path gets no drive. The extension is what
    // follows the last dot of the name, never a dot in a folder name.
    const TCase cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir\\", "file.txt", ".txt", "C:\\dir", "C:\\"},
        {"\"C:\\Program Files\\app.exe\"", "C:\\Program Files\\", "app.exe", ".exe", "C:\\Program Files", "C:\\"},
        {"\"app.exe\"", "", "app.exe", ".exe", "", ""},
        {"file", "", "file", "", "", ""},
        {"C:\\file", "C:\\", "file", "", "C:", "C:\\"},
        {"C:file.txt", "C:", "file.txt", ".txt", "C:", ""},
        {"C:", "C:", "", "", "C:", "C:\\"},
        {"C:\\dir.d\\file", "C:\\dir.d\\", "file", "", "C:\\dir.d", "C:\\"},
        {"archive.tar.gz", "", "archive.tar.gz", ".gz", "", ""},
        {"\\\\server\\share\\f.txt", "\\\\server\\share\\", "f.txt", ".txt", "\\\\server\\share", ""},
        {"C:\\dir\\", "C:\\dir\\", "", "", "C:\\dir", "C:\\"},
        {"", "", "", "", "", ""},
    };
    // The drive is checked only in the wide form; the ANSI forms must give the same other four
    // parts as the wide ones.
    for (const TCase& c : cases) {
        EXPECT_EQ(ExtractFilePathW(c.path), c.filePath) << c.path;
        EXPECT_EQ(ExtractFileNameW(c.path), c.fileName) << c.path;
        EXPECT_EQ(ExtractFileExtW(c.path), c.fileExt) << c.path;
        EXPECT_EQ(ExtractFileDirW(c.path), c.fileDir) << c.path;
        EXPECT_EQ(ExtractFileDriveW(c.path), c.drive) << c.path;
        EXPECT_EQ(ExtractFilePathA(c.path), QByteArray(c.filePath)) << c.path;
        EXPECT_EQ(ExtractFileNameA(c.path), QByteArray(c.fileName)) << c.path;
        EXPECT_EQ(ExtractFileExtA(c.path), QByteArray(c.fileExt)) << c.path;
        EXPECT_EQ(ExtractFileDirA(c.path), QByteArray(c.fileDir)) << c.path;
    }
}

TEST(FilemanPaths, ParentsAndLastParts)
{
    struct TCase
    {
        const char* path;
        const char* last;
        const char* parentDir;
        const char* parentPath;
    };
    // A root's last part is its bare letter without the colon, and a root has no parent. For C:\A
    // the parent folder is "C", while the parent path is "C:\".
    const TCase cases[] = {
        {"C:\\A\\B\\", "B", "C:\\A", "C:\\A\\"},
        {"C:\\A\\B", "B", "C:\\A", "C:\\A\\"},
        {"C:\\A", "A", "C", "C:\\"},
        {"C:\\", "C", "", ""},
        {"C:", "C", "", ""},
        {"name", "name", "", ""},
        {"dir\\sub", "sub", "dir", "dir\\"}, // a relative parent gets no colon
        {"\\\\server\\share\\x", "x", "\\\\server\\share", "\\\\server\\share\\"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ExtractLastPathPartW(c.path), c.last) << c.path;
        EXPECT_EQ(ExtractParentDirW(c.path), c.parentDir) << c.path;
        EXPECT_EQ(ExtractParentPathW(c.path), c.parentPath) << c.path;
    }
}

TEST(FilemanPaths, ChangeAndEnsureExtensions)
{
    // The extension may come with or without its dot, and only the last one is replaced. A dot in
    // a folder name is ignored. A path ending in a backslash, or a bare drive, is left alone, and
    // an empty extension changes nothing.
    const std::tuple<const char*, const char*, const char*> change[] = {
        {"report.log", "txt", "report.txt"}, {"report.log", ".txt", "report.txt"},
        {"report", ".txt", "report.txt"},    {"C:\\dir.d\\report", ".txt", "C:\\dir.d\\report.txt"},
        {"C:\\dir\\", ".txt", "C:\\dir\\"},  {"C:", ".txt", "C:"},
        {"report.log", "", "report.log"},    {"a.b.c", ".d", "a.b.d"},
    };
    for (const auto& [path, ext, out] : change) {
        EXPECT_EQ(ChangeFileExtW(path, ext), out) << path << " " << ext;
        EXPECT_EQ(ChangeFileExtA(path, ext), QByteArray(out)) << path << " " << ext;
    }
    // The wanted extension is matched without regard to case, so "backup.REG" stays. A trailing
    // dot is reused rather than doubled. Any other extension is kept, and the new one is added
    // after it.
    const std::tuple<const char*, const char*, const char*> ensure[] = {
        {"backup.REG", ".reg", "backup.REG"},
        {"backup.", ".reg", "backup.reg"},
        {"backup.txt", ".reg", "backup.txt.reg"},
        {"backup", "reg", "backup.reg"},
        {"C:\\dir.x\\backup", ".reg", "C:\\dir.x\\backup.reg"},
        {"C:\\dir\\", ".reg", "C:\\dir\\"},
        {"backup.txt", "", "backup.txt"},
    };
    for (const auto& [path, ext, out] : ensure)
        EXPECT_EQ(EnsureFileExtW(path, ext), out) << path << " " << ext;
}

TEST(FilemanPaths, InvalidCharactersAndTildeNames)
{
    // All nine characters forbidden in Windows names are removed, and the remaining characters
    // keep their order.
    EXPECT_EQ(StripInvalidFileNameCharsW("a\\b/c:d*e?f\"g<h>i|j.txt"), "abcdefghij.txt");
    // A path part counts when a tilde is followed by digits up to its end or up to a dot, or when
    // the part ends in a tilde. A tilde followed by a letter, as in "a~b" or "x~12y", does not
    // count, and an empty path never counts.
    const std::pair<const char*, bool> tilde[] = {
        {"C:\\PROGRA~1\\app.exe", true},
        {"C:\\PROGRA~1", true},
        {"C:\\MICROS~2.NET", true},
        {"C:\\dir~\\x", true},
        {"C:\\a~b\\x", false},
        {"C:\\Program Files", false},
        {"C:\\x~12y", false},
        {"", false},
    };
    for (const auto& [path, expected] : tilde)
        EXPECT_EQ(HasTildeShortNameW(path), expected) << path;
}

TEST(FilemanPaths, CommandLineSwitches)
{
    const QString program = "\"C:\\Program Files\\Corvenna\\cvn.exe\"";
    // The line is split into words at single spaces, and the first word is the program, which is
    // skipped. A word may be wrapped in double or single quotes, and case is ignored. Only a whole
    // word matches, so "/debug=1" does not. An empty switch matches nothing, even where two spaces
    // leave an empty word.
    const std::tuple<QString, const char*, bool> cases[] = {
        {program + " /debug", "/debug", true},
        {program + " /autoscan /DEBUG", "/debug", true},
        {program + " \"/debug\"", "/debug", true},
        {program + " '/debug'", "/debug", true},
        {program + " /debug=1", "/debug", false},
        {program + "  /x", "", false},
        {program, "/debug", false},
        {"cvn.exe /regscan", "/regscan", true},
        {"cvn.exe  /regscan", "/regscan", true}, // two spaces: an empty word, then the switch
        {"cvn.exe", "cvn.exe", false},           // the program itself never counts
        {"cvn.exe /a\"b", "/a\"b", true},        // a quote inside a word stays
        {"", "/debug", false},
    };
    for (const auto& [line, sw, expected] : cases)
        EXPECT_EQ(HasCmdLineSwitchW(sw, line), expected) << line.toStdString() << " | " << sw;
}

TEST(FilemanPaths, FileTimesAsDateTimes)
{
    // 2000-01-01 00:00 UTC is day 36526 of the date-time numbers.
    const std::uint64_t ticks = (946684800ULL + 11644473600ULL) * 10000000ULL;
    // FILETIME counts 100-nanosecond ticks from 1601. Adding the 11644473600 seconds between the
    // two epochs to the Unix seconds, then multiplying by 10000000, gives the ticks. With false no
    // time-zone shift is applied, so the result is exactly day 36526.
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeW(false, FILETIME::FromValue(ticks)), 36526.0);
    // A day is 864000000000 ticks, so half a day adds exactly 0.5.
    EXPECT_DOUBLE_EQ(FileTimeToDateTimeW(false, FILETIME::FromValue(ticks + 864000000000ULL / 2)), 36526.5);
    // With true the result moves by the current UTC offset in days. For example, an offset of 3600
    // seconds adds 1/24.
    const double offsetDays = QDateTime::currentDateTime().offsetFromUtc() / 86400.0;
    EXPECT_NEAR(FileTimeToDateTimeW(true, FILETIME::FromValue(ticks)), 36526.0 + offsetDays, 1e-9);
}

// ---- single files and searches ----------------------------------------------------------------

TEST_F(FilemanFiles, FileExistsFindsFilesNotFolders)
{
    // Names match without regard to case, and a mask counts when any of its matches is a file.
    EXPECT_TRUE(FileExistsW("C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL"));
    EXPECT_TRUE(FileExistsW("c:\\windows\\system32\\*.dll"));
    EXPECT_TRUE(FileExistsW("windows\\win.ini")); // relative to the current folder
    // A folder never counts, with or without a trailing backslash, and neither does a mask whose
    // only matches are folders. A UNC path and an unmapped drive letter give false.
    EXPECT_FALSE(FileExistsW("C:\\windows\\system32"));
    EXPECT_FALSE(FileExistsW("C:\\windows\\system32\\"));
    EXPECT_FALSE(FileExistsW("C:\\data\\onlyfolders\\*.txt"));
    EXPECT_FALSE(FileExistsW("C:\\windows\\none.dll"));
    EXPECT_FALSE(FileExistsW(""));
    EXPECT_FALSE(FileExistsW("\\\\server\\share\\file.txt"));
    EXPECT_FALSE(FileExistsW("Q:\\file.txt"));
    EXPECT_TRUE(FileExistsA("C:\\windows\\win.ini"));
    EXPECT_TRUE(FindFileMatchW("C:\\data\\*"));
    EXPECT_TRUE(DirectoryExistsW("C:\\windows\\system32"));
}

TEST_F(FilemanFiles, SizesOfFilesBeyondFourGigabytes)
{
    // The empty files exist first so that QFile::resize can stretch them.
    HostWrite(Host("big/three.bin"), "");
    HostWrite(Host("big/two.bin"), "");
    // Sparse files: the sizes are real, the disk is not used.
    ASSERT_TRUE(QFile::resize(Host("big/three.bin"), 3LL << 30));
    ASSERT_TRUE(QFile::resize(Host("big/two.bin"), (2LL << 30) + 5));
    // 3 << 30 bytes is 3 GiB, past the largest signed 32-bit value. The 32-bit form therefore
    // answers -1, as it does for a missing file, while the 64-bit form answers 0 for a missing
    // file.
    EXPECT_EQ(GetFileSizeW("C:\\big\\three.bin"), 3LL << 30);
    EXPECT_EQ(GetFileSize32W("C:\\big\\three.bin"), -1);
    // "[windows]\r\n" is nine characters plus two, 11 bytes.
    EXPECT_EQ(GetFileSize32W("C:\\windows\\win.ini"), 11);
    EXPECT_EQ(GetFileSize32W("C:\\windows\\none.ini"), -1);
    EXPECT_EQ(GetFileSizeW("C:\\windows\\none.ini"), 0);
    // 3 GiB plus 2 GiB plus 5 bytes is (5 << 30) + 5. The folder size must equal the mask total,
    // because these two files are all the folder holds.
    EXPECT_EQ(GetFilesSizeW(false, true, 0, "C:\\big", "*.bin"), (5LL << 30) + 5);
    EXPECT_EQ(GetFolderSizeW("C:\\big"), (5LL << 30) + 5);
}

TEST_F(FilemanFiles, FileTimesOfFilesAndFolders)
{
    struct utimbuf times
    {
    };
    times.actime = 946684800;  // 2000-01-01
    times.modtime = 978307200; // 2001-01-01
    // utime sets the access and write times, the same on a file and on a folder.
    ASSERT_EQ(::utime(QFile::encodeName(Host("windows/win.ini")).constData(), &times), 0);
    ASSERT_EQ(::utime(QFile::encodeName(Host("data")).constData(), &times), 0);
    TDateTime created = -1, written = -1, accessed = -1;
    ASSERT_TRUE(GetFileTimesW("C:\\windows\\win.ini", false, &created, &written, &accessed));
    // The access time is day 36526. The write time, one year later, is 36526 + 366 = 36892, since
    // the year 2000 has 366 days.
    EXPECT_DOUBLE_EQ(written, 36892.0);
    EXPECT_DOUBLE_EQ(accessed, 36526.0);
    // utime does not set the creation time, so only a positive value is required.
    EXPECT_GT(created, 0);
    written = -1;
    // A folder path with a trailing backslash still gives its time.
    ASSERT_TRUE(GetFileLastWriteTimeW("C:\\data\\", false, &written));
    EXPECT_DOUBLE_EQ(written, 36892.0);
    TDateTime untouched = 7;
    // On failure the output keeps whatever value it had, here 7.
    EXPECT_FALSE(GetFileCreationTimeW("C:\\missing.txt", false, &untouched));
    EXPECT_EQ(untouched, 7);
    // Null outputs are allowed, and "\" alone is refused.
    EXPECT_FALSE(GetFileTimesW("\\", false, nullptr, nullptr, nullptr));
}

TEST_F(FilemanFiles, MovingCopyingAndDeleting)
{
    // The third argument true makes the copy refuse an existing target, so the second copy fails.
    EXPECT_TRUE(FileCopyW("C:\\windows\\win.ini", "C:\\data\\win.bak", true));
    EXPECT_FALSE(FileCopyW("C:\\windows\\win.ini", "C:\\data\\win.bak", true));
    EXPECT_FALSE(FileMoveW("C:\\data\\win.bak", "C:\\data\\one.txt")); // never over an existing file
    EXPECT_TRUE(FileMoveW("C:\\data\\win.bak", "C:\\data\\win.old"));
    // The ANSI byte becomes é in the host name. The delete then finds the file by an upper-case
    // spelling, É included.
    EXPECT_TRUE(FileMoveA("C:\\data\\win.old", "C:\\data\\w\xe9.old"));
    EXPECT_EQ(HostRead(Host("data/wé.old")), "[windows]\r\n");
    EXPECT_TRUE(FileDeleteW("C:\\data\\WÉ.OLD"));
    // A folder is not deleted as if it were a file.
    EXPECT_FALSE(FileDeleteW("C:\\data"));
}

TEST_F(FilemanFiles, FindFileInPathList)
{
    // A path that already names an existing file needs no list.
    EXPECT_EQ(FindFileInPathListW("C:\\windows\\win.ini", ""), "C:\\windows\\win.ini");
    // Entries are tried in order, and empty entries are skipped. A trailing backslash is not
    // doubled, and the result keeps the entry's own spelling, as "System32" in the next check
    // shows.
    EXPECT_EQ(FindFileInPathListW("kernel32.dll", "C:\\nowhere;;C:\\windows;C:\\windows\\system32\\"),
              "C:\\windows\\system32\\kernel32.dll");
    EXPECT_EQ(FindFileInPathListW("kernel32.dll", ";;C:\\windows\\System32"), "C:\\windows\\System32\\kernel32.dll");
    EXPECT_EQ(FindFileInPathListW("none.dll", "C:\\windows;C:\\windows\\system32"), "");
}

TEST_F(FilemanFiles, SearchRecordsHonourTheAttributeFilter)
{
    // Adds a plain file, a dot-named file and a folder, all matching "*.txt".
    m.File("s/a.txt").File("s/.hidden.txt").Folder("s/dir.txt");
    TFileSearchRecW rec;
    QStringList names;
    // Filter 63 lets all three through, and the names come back in the order shown.
    for (DWORD rc = FindFirstW("C:\\s\\*.txt", 63, rec); rc == 0; rc = FindNextW(rec))
        names << rec.Name;
    EXPECT_EQ(names, QStringList({".hidden.txt", "a.txt", "dir.txt"}));
    // Closing clears the handle and the find data, so the same record can start a new search.
    FindCloseW(rec);
    EXPECT_EQ(rec.Handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(rec.FindData);

    names.clear();
    // With filter 0 only the plain file comes back, with its two-byte size and only the archive
    // attribute.
    for (DWORD rc = FindFirstW("C:\\s\\*.txt", 0, rec); rc == 0; rc = FindNextW(rec)) {
        names << rec.Name;
        EXPECT_EQ(rec.Size, 2);
        EXPECT_EQ(rec.Attr, FILE_ATTRIBUTE_ARCHIVE);
    }
    EXPECT_EQ(names, QStringList({"a.txt"}));
    FindCloseW(rec);
    EXPECT_TRUE(rec.Name.isEmpty());

    // A pattern whose only match is filtered out ends with ERROR_NO_MORE_FILES, and one with no
    // match at all ends with ERROR_FILE_NOT_FOUND. A next call on a closed record gives
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(FindFirstW("C:\\s\\dir.*", 0, rec), DWORD(ERROR_NO_MORE_FILES));
    FindCloseW(rec);
    EXPECT_EQ(FindFirstW("C:\\s\\*.none", 63, rec), DWORD(ERROR_FILE_NOT_FOUND));
    FindCloseW(rec);
    EXPECT_EQ(FindNextW(rec), DWORD(ERROR_INVALID_HANDLE));
    ASSERT_EQ(FindFirstW("C:\\Program Files", FILE_ATTRIBUTE_DIRECTORY, rec), 0u);
    // The record carries the short name of a long folder name.
    EXPECT_EQ(rec.ShortName, "PROGRA~1");
    FindCloseW(rec);
}

TEST_F(FilemanFiles, ProgramAndWorkingFolders)
{
    EXPECT_TRUE(SetCurrentDirW("C:\\Program Files\\Corvenna"));
    EXPECT_EQ(GetCurrentDirW(), "C:\\Program Files\\Corvenna");
    EXPECT_FALSE(SetCurrentDirW(""));
    EXPECT_FALSE(SetCurrentDirA("C:\\nowhere"));
    EXPECT_TRUE(SetCurrentDirA("C:\\WINDOWS"));
    // The folder is stored in the spelling found on disk, not in the spelling given.
    EXPECT_EQ(GetCurrentDirW(), "C:\\windows");
    EXPECT_FALSE(SetCurrentDirA(""));
    {
        // While a pass holds the scan mutexes its threads resolve relative paths: the folder stays.
        TScanMutexLock pass;
        ASSERT_EQ(pass.Result(), TScanMutexResult::smAcquired);
        EXPECT_FALSE(SetCurrentDirA("C:\\data"));
        EXPECT_EQ(GetLastError(), 170u);
        EXPECT_EQ(GetCurrentDirW(), "C:\\windows");
    }
    EXPECT_TRUE(SetCurrentDirA("C:\\data"));
    EXPECT_EQ(GetCurrentDirW(), "C:\\data");
    EXPECT_TRUE(GetTempFolderW().endsWith('\\'));
    // A module handle that names no module gives an empty name.
    EXPECT_EQ(GetModuleFileNameStrW(42), "");
    // The program folder is reached through Z: or the drive that holds it; its path ends in "\".
    m.Drive('z', "/");
    // Reload makes the drive map see the Z: mapping added just before.
    TMachine::Current().Drives().Reload();
    const QString dir = GetExeDirW();
    EXPECT_TRUE(dir.endsWith('\\'));
    // The expected folder is the program data folder, turned into a Windows path through the same
    // drive map, plus the trailing backslash.
    EXPECT_EQ(dir, TMachine::Current().Drives().ToWindowsPath(TMachine::ProgramDataFolder()) + "\\");
    EXPECT_EQ(GetExeFileNameW(), dir + ExtractFileNameW(GetExeFileNameW()));
    // The command-line text starts with the full program file name.
    EXPECT_TRUE(GetCommandLineTextW().startsWith(GetExeFileNameW()));
}

// ---- whole files ------------------------------------------------------------------------------

TEST_F(FilemanFiles, ReadingWholeFilesAndParts)
{
    HostWrite(Host("r/bytes.bin"), "0123456789");
    std::int64_t len = 0;
    char buf[16] = {};
    // A len of 0 asks for the whole file and gets its size back, here 10. A positive len reads
    // that many bytes, and asking for one byte past the file size fails.
    ASSERT_TRUE(ReadFileBufferW("C:\\r\\bytes.bin", buf, len));
    EXPECT_EQ(len, 10);
    len = 4;
    ASSERT_TRUE(ReadFileBufferW("C:\\r\\bytes.bin", buf, len));
    EXPECT_EQ(QByteArray(buf, 4), "0123");
    len = 11;
    EXPECT_FALSE(ReadFileBufferW("C:\\r\\bytes.bin", buf, len));
    len = 0;
    EXPECT_FALSE(ReadFileBufferW("C:\\r\\none.bin", buf, len));

    QByteArray a;
    ASSERT_TRUE(ReadFileAnsiW("C:\\r\\bytes.bin", 3, 4, a));
    EXPECT_EQ(a, "3456");
    // Asking past the end fails but still delivers the bytes that were there, "89" from offset 8.
    // A count of 0 then reads to the end.
    EXPECT_FALSE(ReadFileAnsiW("C:\\r\\bytes.bin", 8, 4, a));
    EXPECT_EQ(a, "89");
    ASSERT_TRUE(ReadFileAnsiW("C:\\r\\bytes.bin", 7, 0, a));
    EXPECT_EQ(a, "789");
    ASSERT_TRUE(LoadAnsiFileW("C:\\r\\bytes.bin", a));
    EXPECT_EQ(a, "0123456789");
    ASSERT_TRUE(LoadAnsiFileFromW("C:\\r\\bytes.bin", a, 9));
    EXPECT_EQ(a, "9");
    // A missing file also clears the output.
    EXPECT_FALSE(LoadAnsiFileW("C:\\r\\none.bin", a));
    EXPECT_TRUE(a.isEmpty());

    // A UTF-16LE byte-order mark followed by three code units, 8 bytes in all.
    HostWrite(Host("r/wide.txt"), QByteArray("\xFF\xFE"
                                             "A\0B\0C\0",
                                             8));
    QString w;
    // Wide offsets count 16-bit code units, with the mark as unit 0. Offset 1 skips the mark, and
    // offset 2 with count 2 gives units 2 and 3, "BC".
    ASSERT_TRUE(LoadWideFileFromW("C:\\r\\wide.txt", w, 1));
    EXPECT_EQ(w, "ABC");
    ASSERT_TRUE(ReadFileWideW("C:\\r\\wide.txt", 2, 2, w));
    EXPECT_EQ(w, "BC");
    ASSERT_TRUE(LoadWideFileW("C:\\r\\wide.txt", w));
    // Loading from the start keeps the mark as U+FEFF.
    EXPECT_EQ(w, QString(QChar(0xFEFF)) + "ABC");
    const HANDLE hw = OpenFileForReadW("C:\\r\\wide.txt");
    ASSERT_NE(hw, INVALID_HANDLE_VALUE);
    // The positioned read leaves the handle after unit 2, so the next read gets only "C".
    ASSERT_TRUE(ReadHandleWideAt(hw, 1, 2, w));
    EXPECT_EQ(w, "AB");
    ASSERT_TRUE(ReadHandleWide(hw, w)); // the rest from the current position
    EXPECT_EQ(w, "C");
    EXPECT_FALSE(ReadHandleWideAt(hw, 3, 2, w)) << "one code unit is left, two were asked";
    EXPECT_EQ(w, "C");
    CloseHandle(hw);
    // Three bytes: one whole code unit plus half of another.
    HostWrite(Host("r/odd.txt"), QByteArray("A\0B", 3));
    const HANDLE ho = OpenFileForReadW("C:\\r\\odd.txt");
    ASSERT_NE(ho, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ReadHandleWide(ho, w));
    EXPECT_EQ(w, "A") << "an odd last byte is left out";
    CloseHandle(ho);
    EXPECT_FALSE(ReadHandleWide(INVALID_HANDLE_VALUE, w));

    const HANDLE h = OpenFileForReadW("C:\\r\\bytes.bin");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Reading the last two bytes from offset 8 leaves the handle at the end, so the one-byte read
    // that follows fails.
    EXPECT_TRUE(ReadHandleBufferAt(buf, 2, h, 8));
    EXPECT_EQ(QByteArray(buf, 2), "89");
    EXPECT_FALSE(ReadHandleBuffer(buf, 1, h));
    // The positioned read leaves the handle at offset 3, where the next read continues.
    ASSERT_TRUE(ReadHandleAnsiAt(h, 1, 2, a));
    EXPECT_EQ(a, "12");
    ASSERT_TRUE(ReadHandleAnsi(h, a)); // the rest from the current position
    EXPECT_EQ(a, "3456789");
    CloseHandle(h);
    EXPECT_FALSE(ReadHandleAnsi(INVALID_HANDLE_VALUE, a));
}

TEST_F(FilemanFiles, WritersReplaceTheWholeFile)
{
    // The ".." part is resolved as text, so the folder "w" need not exist.
    ASSERT_TRUE(SaveAnsiStringToFileW("hello", "C:\\w\\..\\data\\new.txt"));
    EXPECT_EQ(HostRead(Host("data/new.txt")), "hello");
    ASSERT_TRUE(SaveAnsiStringToFileW("hi", "C:\\DATA\\NEW.TXT")); // same file, any case
    EXPECT_EQ(HostRead(Host("data/new.txt")), "hi");
    EXPECT_FALSE(QFileInfo::exists(Host("data/NEW.TXT")));
    // The wide writer writes UTF-16LE. With the mark, "Aé" becomes FF FE, 41 00, E9 00: 6 bytes.
    ASSERT_TRUE(SaveStringToFileW(QString(QChar(0xFEFF)) + "Aé", "C:\\data\\wide.txt"));
    EXPECT_EQ(HostRead(Host("data/wide.txt")), QByteArray("\xFF\xFE"
                                                          "A\0\xE9\0",
                                                          6));
    // A null buffer of size 0 still creates an empty file.
    ASSERT_TRUE(SaveBufferToFileW(nullptr, 0, "C:\\data\\empty.txt"));
    EXPECT_EQ(HostRead(Host("data/empty.txt")), "");
    // The permissions of the file it replaces stay.
    ::chmod(QFile::encodeName(Host("data/new.txt")).constData(), 0600);
    ASSERT_TRUE(SaveAnsiStringToFileW("again", "C:\\data\\new.txt"));
    EXPECT_EQ(HostMode(Host("data/new.txt")), 0600u);
    // Replacing the file leaves no temporary file behind.
    EXPECT_TRUE(Leftovers("data").isEmpty());

    // Refused: a missing folder, a folder named with or without a trailing backslash, and a
    // read-only file. The read-only file keeps its old content.
    EXPECT_FALSE(SaveAnsiStringToFileW("x", "C:\\nowhere\\new.txt"));
    EXPECT_FALSE(SaveAnsiStringToFileW("x", "C:\\data"));
    EXPECT_FALSE(SaveAnsiStringToFileW("x", "C:\\data\\"));
    ::chmod(QFile::encodeName(Host("data/one.txt")).constData(), 0444);
    EXPECT_FALSE(SaveAnsiStringToFileW("x", "C:\\data\\one.txt"));
    EXPECT_EQ(HostRead(Host("data/one.txt")), "1");
}

// The path writers write through the layer's one road: their temporary file has the name the sweeps
// know. A writer killed half-way leaves one; the next write of that file sweeps it (and any dead
// writer's temporary file of it), but never a live writer's, nor one of another file.
TEST_F(FilemanFiles, AKilledWritersTemporaryFileIsSweptALiveWritersIsNot)
{
    // The settings file starts with known content, so the test can show that a killed write never
    // reached it.
    HostWrite(Host("data/CVN.ini"), "[old]\r\n");
    // Lists names in data that start with "." plus the given name, other than that file itself.
    const auto temporaries = [&](const QString& name) {
        QStringList out;
        for (const QString& entry : QDir(Host("data")).entryList(QDir::Files | QDir::Hidden))
            if (entry != name && entry.startsWith('.' + name))
                out << entry;
        return out;
    };
    // Makes a file's access and write times one minute old.
    const auto backdate = [&](const QString& entry) {
        const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Host("data/" + entry)).constData(), old, 0), 0);
    };

    // A writer killed half-way through its file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes half its content, then kills itself inside the put callback, before the
    // writer can finish or clean up. _exit runs only if the kill does not happen.
    if (child == 0) {
        (void)WriteWholeFileW(
            "C:\\data\\CVN.ini",
            [](const TWholeFilePut& put) {
                (void)put("[half", 5);
                ::raise(SIGKILL);
                return true;
            },
            false);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have died from the signal, not returned normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList killed = temporaries("CVN.ini");
    ASSERT_EQ(killed.size(), 1) << "the killed writer left its file";
    EXPECT_TRUE(TSafeFolder::IsTemporaryName(killed[0], "CVN.ini")) << killed[0].toStdString();
    EXPECT_EQ(HostRead(Host("data/CVN.ini")), "[old]\r\n");
    // The killed writer's leftover is aged before any writer runs.
    backdate(killed[0]);

    // Planted: a dead writer's temporary file, a live writer's (it holds its lock), one of another file.
    const QString live = ".CVN.ini.Ll02Vv", other = ".other.ini.Oo03Tt";
    // With true, PlantTemporary returns an open descriptor that holds the file's lock until it is
    // closed at the end; the other two files are planted without one.
    const int liveFd = test::PlantTemporary(Host("data"), "CVN.ini", "Ll02Vv", true);
    test::PlantTemporary(Host("data"), "CVN.ini", "Dd01Ee", false);
    test::PlantTemporary(Host("data"), "other.ini", "Oo03Tt", false);

    // Every path writer of a file named by a Windows path takes this road.
    const struct
    {
        const char* Name;
        std::function<bool()> Write;
    } writers[] = {
        {"a settings file", [] { return SaveAnsiStringToFileW("[new]\r\n", "C:\\data\\CVN.ini"); }},
        {"a registry-editor file",
         [] {
             TWStrList lines;
             lines.Add("REGEDIT4");
             return RegExportWriteFile(lines, "C:\\data\\CVN.ini", TRegFileType::rftRegEdit4);
         }},
        {"an exported key",
         [] {
             HKEY key = 0;
             // The key is created first so that the export has something to write; a failed create
             // makes that writer fail.
             if (RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\Exported", 0, KEY_ALL_ACCESS, &key, nullptr) != 0)
                 return false;
             RegCloseKey(key);
             return RegExportKeyToFile("HKEY_CURRENT_USER", "Software\\Exported", "C:\\data\\CVN.ini",
                                       TRegFileType::rftRegEdit5);
         }},
    };
    // After each writer, only the locked temporary remains beside CVN.ini, and the other file's
    // temporary is untouched. The dead temporary is planted again, so every writer meets one to
    // sweep.
    for (const auto& w : writers) {
        ASSERT_TRUE(w.Write()) << w.Name;
        EXPECT_EQ(temporaries("CVN.ini"), QStringList{live}) << w.Name;
        EXPECT_TRUE(QFileInfo::exists(Host("data/" + other))) << w.Name;
        test::PlantTemporary(Host("data"), "CVN.ini", "Dd01Ee", false);
    }
    ::close(liveFd);
}

TEST_F(FilemanFiles, WriteDispositions)
{
    // Known six-byte content shows which dispositions replace the file, overwrite it in place or
    // leave it alone.
    HostWrite(Host("d/file.txt"), "abcdef");
    struct TCase
    {
        DWORD disposition;
        const char* target;
        bool ok;
        const char* content;
    };
    // CREATE_NEW refuses an existing file, and CREATE_ALWAYS replaces it. OPEN_EXISTING and
    // TRUNCATE_EXISTING refuse a missing file, and OPEN_ALWAYS creates it.
    const TCase cases[] = {
        {CREATE_NEW, "d/file.txt", false, "abcdef"},
        {CREATE_NEW, "d/new1.txt", true, "XY"},
        {CREATE_ALWAYS, "d/file.txt", true, "XY"},
        {OPEN_EXISTING, "d/new2.txt", false, "<missing>"},
        {TRUNCATE_EXISTING, "d/new3.txt", false, "<missing>"},
        {OPEN_ALWAYS, "d/new4.txt", true, "XY"},
    };
    for (const TCase& c : cases) {
        const QString win = "C:\\" + QString(c.target).replace('/', '\\');
        EXPECT_EQ(WriteBufferToFileW(c.disposition, "XY", 2, win), c.ok) << c.target << " " << c.disposition;
        EXPECT_EQ(HostRead(Host(c.target)), c.content) << c.target << " " << c.disposition;
    }
    HostWrite(Host("d/file.txt"), "abcdef");
    // OPEN_EXISTING writes over the start without cutting the file, so "XY" over "abcdef" leaves
    // "XYcdef". TRUNCATE_EXISTING cuts the file first.
    ASSERT_TRUE(WriteBufferToFileW(OPEN_EXISTING, "XY", 2, "C:\\d\\file.txt"));
    EXPECT_EQ(HostRead(Host("d/file.txt")), "XYcdef");
    ASSERT_TRUE(WriteBufferToFileW(TRUNCATE_EXISTING, "Z", 1, "C:\\d\\file.txt"));
    EXPECT_EQ(HostRead(Host("d/file.txt")), "Z");
    EXPECT_TRUE(Leftovers("d").isEmpty());

    const HANDLE h = CreateFileForWriteW("C:\\d\\handle.txt", CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The append goes after the first write, giving "1234".
    EXPECT_TRUE(WriteBufferToHandle("12", 2, h));
    EXPECT_TRUE(AppendBufferToHandle("34", 2, h));
    CloseHandle(h);
    EXPECT_EQ(HostRead(Host("d/handle.txt")), "1234");
    EXPECT_FALSE(WriteBufferToHandle("1", 1, INVALID_HANDLE_VALUE));
}

TEST_F(FilemanFiles, AFailedWriteLeavesTheOldFileWhole)
{
    const QByteArray old(100, 'o');
    HostWrite(Host("data/keep.txt"), old);
    // 64 KiB is far past the 4096-byte limit, so every write falls short.
    const QByteArray big(64 * 1024, 'n');
    {
        TFileSizeLimit limit(4096);
        // Neither a replacing write nor an append may change the old file or create a new one, and
        // no temporary may remain.
        EXPECT_FALSE(SaveAnsiStringToFileW(big, "C:\\data\\keep.txt"));
        EXPECT_FALSE(SaveAnsiStringToFileW(big, "C:\\data\\fresh.txt"));
        EXPECT_FALSE(AppendAnsiStringToFileW(big, "C:\\data\\keep.txt"));
        EXPECT_FALSE(AppendAnsiStringToFileW(big, "C:\\data\\fresh2.txt"));
    }
    EXPECT_EQ(HostRead(Host("data/keep.txt")), old);
    EXPECT_FALSE(QFileInfo::exists(Host("data/fresh.txt")));
    EXPECT_FALSE(QFileInfo::exists(Host("data/fresh2.txt")));
    EXPECT_TRUE(Leftovers("data").isEmpty());
}

TEST_F(FilemanFiles, Appending)
{
    ASSERT_TRUE(AppendAnsiStringToFileW("one", "C:\\data\\log.txt"));
    // Names that differ only in case reach the same file.
    ASSERT_TRUE(AppendAnsiStringToFileW("two", "C:\\DATA\\LOG.TXT"));
    // The wide appender writes two bytes per code unit and no mark. "3" therefore adds "3" and a
    // zero byte, 8 bytes in all.
    ASSERT_TRUE(AppendStringToFileW("3", "C:\\data\\log.txt"));
    EXPECT_EQ(HostRead(Host("data/log.txt")), QByteArray("onetwo3\0", 8));
    EXPECT_FALSE(AppendAnsiStringToFileW("x", "C:\\nowhere\\log.txt"));
}

// ---- folders ----------------------------------------------------------------------------------

TEST_F(FilemanFiles, FolderTests)
{
    // Three host folders become D:, E: and F: through paths relative to the C: root. Reload picks
    // them up, and each drive then gets a type.
    QDir(m.Path()).mkpath("drive_d");
    QDir(m.Path()).mkpath("drive_e");
    QDir(m.Path()).mkpath("drive_f");
    m.Drive('d', "../drive_d").Drive('e', "../drive_e").Drive('f', "../drive_f");
    TDriveMap& drives = TMachine::Current().Drives();
    drives.Reload();
    drives.SetDriveType('D', TDriveType::Removable);
    drives.SetDriveType('E', TDriveType::Remote);
    drives.SetDriveType('F', TDriveType::CdRom);
    // A bare drive letter counts only for a fixed or remote drive. A removable or CD-ROM drive, an
    // unmapped letter, a letter without its colon and an empty path do not count. A mask counts
    // when it matches a folder.
    const std::pair<const char*, bool> cases[] = {
        {"C:", true},
        {"C:\\", true},
        {"c:\\WINDOWS\\", true},
        {"C:\\windows\\win.ini", false},
        {"C:\\win*", true},
        {"C:\\data\\onlyfolders\\*.txt", true},
        {"D:", false}, // a removable drive's bare letter, even with a disk in it
        {"D:\\", false},
        {"E:", true},
        {"F:", false},
        {"Q:", false},
        {"C:\\nowhere", false},
        {"C", false},
        {"", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FolderExistsW(path), expected) << path;
    ASSERT_TRUE(SetCurrentDirW("C:\\data"));
    EXPECT_TRUE(FolderExistsW("onlyfolders")); // a relative name is a folder, never a drive
}

TEST_F(FilemanFiles, ForceDirectories)
{
    // The trailing backslash is ignored, and an existing folder named in another case is accepted.
    EXPECT_TRUE(ForceDirectoriesW("C:\\data\\a\\b\\"));
    EXPECT_TRUE(QFileInfo(Host("data/a/b")).isDir());
    EXPECT_TRUE(ForceDirectoriesW("c:\\DATA\\A"));
    // Empty, unmapped-drive, relative and UNC paths fail, and so does a path that runs through a
    // file.
    EXPECT_FALSE(ForceDirectoriesW(""));
    EXPECT_FALSE(ForceDirectoriesW("Q:\\x\\y"));
    EXPECT_FALSE(ForceDirectoriesW("C:\\windows\\win.ini\\sub"));
    EXPECT_FALSE(ForceDirectoriesW("relative"));
    EXPECT_FALSE(ForceDirectoriesW("\\\\server\\share\\x"));
    QDir(m.Path()).mkpath("drive_d");
    m.Drive('d', "../drive_d");
    TMachine::Current().Drives().Reload();
    TMachine::Current().Drives().SetDriveType('D', TDriveType::Removable);
    EXPECT_FALSE(ForceDirectoriesW("D:\\x")); // a removable root is never taken as existing
}

TEST_F(FilemanFiles, DeleteFolderWithoutFilesRemovesEmptyFolders)
{
    m.Folder("t/a/b").Folder("t/c");
    // The name is given in upper case with a trailing backslash and still finds the lower-case
    // host folder.
    EXPECT_TRUE(DeleteFolderW("C:\\T\\", false));
    EXPECT_FALSE(QFileInfo::exists(Host("t")));

    m.Folder("u/a/b").File("u/m/file.txt").Folder("u/z");
    // When files are kept, a folder holding a file cannot be removed, so the call fails. The empty
    // folders around it show the walk order and that the walk stops at the failure.
    EXPECT_FALSE(DeleteFolderW("C:\\u", false));
    EXPECT_TRUE(QFileInfo::exists(Host("u/m/file.txt")));
    EXPECT_FALSE(QFileInfo::exists(Host("u/a"))); // visited before the file
    EXPECT_TRUE(QFileInfo::exists(Host("u/z")));  // after the failure nothing more goes
}

TEST_F(FilemanFiles, DeleteFolderWithFiles)
{
    // A read-only file, a hidden file and a write-protected folder are all to be removed.
    m.File("t/a/read-only.txt").File("t/.hidden").File("t/b/c/deep.txt");
    ::chmod(QFile::encodeName(Host("t/a/read-only.txt")).constData(), 0444);
    ::chmod(QFile::encodeName(Host("t/b")).constData(), 0555);
    // The current folder lies inside the tree that is about to be deleted.
    ASSERT_TRUE(SetCurrentDirW("C:\\t\\b\\c"));
    EXPECT_TRUE(DeleteFolderW("C:\\t", true));
    EXPECT_FALSE(QFileInfo::exists(Host("t")));
    // The current folder is process-wide: the deletion never moves it.
    EXPECT_EQ(GetCurrentDirW(), "C:\\t\\b\\c");
    // A second delete finds nothing left. A file, a drive root, a bare drive and an empty path are
    // all refused, and other files stay.
    EXPECT_FALSE(DeleteFolderW("C:\\t", true));
    EXPECT_FALSE(DeleteFolderW("C:\\windows\\win.ini", true));
    EXPECT_FALSE(DeleteFolderW("C:\\", true));
    EXPECT_FALSE(DeleteFolderW("C:", true));
    EXPECT_FALSE(DeleteFolderW("", true));
    EXPECT_TRUE(FileExistsW("C:\\windows\\win.ini"));
}

TEST_F(FilemanFiles, DeleteFolderNeverFollowsLinks)
{
    // A host folder outside the machine, holding a read-only file.
    QTemporaryDir outside;
    HostWrite(outside.path() + "/precious/data.txt", "keep");
    ::chmod(QFile::encodeName(outside.path() + "/precious/data.txt").constData(), 0444);
    m.File("t/own.txt");
    // Links are made to an outside folder, to an outside file and back to the tree itself, plus
    // one top-level link to a folder.
    ASSERT_TRUE(QFile::link(outside.path() + "/precious", Host("t/folderlink")));
    ASSERT_TRUE(QFile::link(outside.path() + "/precious/data.txt", Host("t/filelink.txt")));
    ASSERT_TRUE(QFile::link(Host("t"), Host("t/loop")));
    ASSERT_TRUE(QFile::link(outside.path() + "/precious", Host("linkedtree")));

    EXPECT_TRUE(DeleteFolderW("C:\\linkedtree", true)); // a folder that is a link loses the link only
    EXPECT_FALSE(QFileInfo(Host("linkedtree")).isSymLink());
    EXPECT_TRUE(DeleteFolderW("C:\\t", true));
    EXPECT_FALSE(QFileInfo::exists(Host("t")));
    // The outside file keeps its content and its mode, so no link was followed, either to delete
    // or to change permissions.
    EXPECT_EQ(HostRead(outside.path() + "/precious/data.txt"), "keep");
    EXPECT_EQ(HostMode(outside.path() + "/precious/data.txt"), 0444u);
}

TEST_F(FilemanFiles, DeleteFolderLeavesNamesWindowsCannotSpell)
{
    // "dir." would be read as "dir" by any Windows path: the walk must not mistake one for the other.
    m.File("t/dir./inner.txt").File("t/dir/other.txt").File("t/a:b.txt");
    // The call fails because two names cannot be removed, but the plain "dir" beside "dir." is
    // still removed.
    EXPECT_FALSE(DeleteFolderW("C:\\t", true));
    EXPECT_TRUE(QFileInfo::exists(Host("t/dir./inner.txt")));
    EXPECT_TRUE(QFileInfo::exists(Host("t/a:b.txt")));
    EXPECT_FALSE(QFileInfo::exists(Host("t/dir")));
}

TEST_F(FilemanFiles, RemoveFolder)
{
    m.Folder("rf/empty").File("rf/full/x");
    ::chmod(QFile::encodeName(Host("rf/empty")).constData(), 0555);
    // The empty folder's own read-only mode does not stop its removal. A folder with content and a
    // missing folder both fail.
    EXPECT_TRUE(RemoveFolderW("C:\\rf\\empty"));
    EXPECT_FALSE(RemoveFolderW("C:\\rf\\full"));
    EXPECT_FALSE(RemoveFolderW("C:\\rf\\none"));
}

TEST_F(FilemanFiles, EnumeratingFolders)
{
    // The tree holds two files at the top, a folder sub.log with a file and a deeper folder
    // holding another file, a folder named x.txt and a link back to e.
    m.File("e/a.txt").File("e/b.log").File("e/sub.log/c.txt").File("e/sub.log/deeper/d.txt").Folder("e/x.txt");
    ASSERT_TRUE(QFile::link(Host("e"), Host("e/loop")));
    // Collects the Windows paths the callback receives while walking C:\E, which is named in upper
    // case.
    auto collect = [](bool dirs, bool files, int depth, const QString& mask) {
        QStringList out;
        const TEnumFilesCallback cb = [](const QString& p, void* data) {
            static_cast<QStringList*>(data)->append(p);
            return true;
        };
        EnumFilesW(dirs, files, depth, "C:\\E", mask, cb, &out);
        return out;
    };
    // Depth 0 stays at the top, 1 goes one folder down and -1 has no limit. The mask filters only
    // what is reported, so sub.log is entered even though it does not match "*.txt".
    EXPECT_EQ(collect(false, true, 0, "*.txt"), QStringList({"C:\\E\\a.txt"}));
    EXPECT_EQ(collect(false, true, 1, "*.txt"), QStringList({"C:\\E\\a.txt", "C:\\E\\sub.log\\c.txt"}));
    EXPECT_EQ(collect(false, true, -1, "*.txt"),
              QStringList({"C:\\E\\a.txt", "C:\\E\\sub.log\\c.txt", "C:\\E\\sub.log\\deeper\\d.txt"}));
    // When only folders are wanted, the folder named x.txt is the one reported.
    EXPECT_EQ(collect(true, false, 0, "*.txt"), QStringList({"C:\\E\\x.txt"}));
    EXPECT_EQ(collect(true, true, 0, "*"),
              QStringList({"C:\\E\\a.txt", "C:\\E\\b.log", "C:\\E\\loop", "C:\\E\\sub.log", "C:\\E\\x.txt"}));
    // Eight entries: a.txt, b.log, loop, sub.log and x.txt at the top, c.txt and deeper inside
    // sub.log, then d.txt. loop is counted but never entered.
    EXPECT_EQ(CountFilesW(true, true, -1, "C:\\e", "*.*"), 8);
    EXPECT_EQ(CountFilesW(true, true, -1, "", "*.*"), 0);

    QStringList seen;
    const TEnumFilesCallback stopAtSecond = [](const QString& p, void* data) {
        auto* list = static_cast<QStringList*>(data);
        list->append(p);
        // Returning false stops the walk. Here it stops once two paths have been seen, and the
        // walk still reports success.
        return list->size() < 2;
    };
    EXPECT_TRUE(EnumFilesRecursiveW(true, true, true, "C:\\e\\", "*", stopAtSecond, &seen));
    EXPECT_EQ(seen.size(), 2);
    // A null callback or an empty mask fails, while a missing folder is an empty walk that
    // succeeds.
    EXPECT_FALSE(EnumFilesExW(-1, "C:\\e", "*", {}, {}, nullptr));
    EXPECT_FALSE(EnumFilesExW(-1, "C:\\e", "", stopAtSecond, {}, &seen));
    EXPECT_TRUE(EnumFilesExW(-1, "C:\\none", "*", stopAtSecond, {}, &seen));
    EXPECT_EQ(GetFolderSizeW("C:\\e"), 8); // four files of two bytes; the loop is not entered
    EXPECT_EQ(GetFolderSizeW(""), 0);
}

TEST_F(FilemanFiles, WritableFolderTestNeverTouchesAUsersFile)
{
    // A user's file whose name a write probe might also use.
    HostWrite(Host("data/123.tmp"), "user data");
    EXPECT_TRUE(IsFolderWritableW("C:\\data"));
    EXPECT_TRUE(IsFolderWritable("C:\\data\\"));
    EXPECT_EQ(HostRead(Host("data/123.tmp")), "user data");
    EXPECT_TRUE(Leftovers("data").isEmpty());
    // Exactly the two files remain: the probe left nothing behind and changed nothing.
    EXPECT_EQ(QDir(Host("data")).entryList(QDir::Files | QDir::Hidden), QStringList({"123.tmp", "one.txt"}));
    EXPECT_FALSE(IsFolderWritableW("C:\\nowhere"));
    EXPECT_FALSE(IsFolderWritableW("C:\\windows\\win.ini"));
    ASSERT_TRUE(SetCurrentDirW("C:\\data"));
    // An empty path tests the current folder.
    EXPECT_TRUE(IsFolderWritableW(""));
}

// ---- disks and drives -------------------------------------------------------------------------

TEST_F(FilemanFiles, DisksAndDrives)
{
    QDir(m.Path()).mkpath("drive_d");
    // Z: maps to the host root.
    m.Drive('d', "../drive_d").Drive('z', "/");
    TDriveMap& drives = TMachine::Current().Drives();
    drives.Reload();
    // The letters come in order, each mapped drive once.
    EXPECT_EQ(GetDriveLettersW(), "CDZ");
    EXPECT_EQ(GetDriveLettersA(), "CDZ");

    const std::int64_t c1 = GetDiskFreeBytesW("C");
    const std::int64_t c2 = GetDiskFreeBytesW("c:");
    const std::int64_t c3 = GetDiskFreeBytesW("C:\\windows");
    EXPECT_GE(c1, 0);
    // Three spellings of C: reach the same volume. The 64 MiB slack allows for other writers
    // between the calls.
    EXPECT_NEAR(double(c1), double(c2), 64.0 * 1024 * 1024); // the same volume, give or take other writers
    EXPECT_NEAR(double(c1), double(c3), 64.0 * 1024 * 1024);
    // An unmapped drive and a missing folder both give -1.
    EXPECT_EQ(GetDiskFreeBytesW("Q"), -1);
    EXPECT_EQ(GetDiskFreeBytesW("C:\\nowhere"), -1);
    EXPECT_GE(GetDiskFreeBytesA("C:"), 0);
    // The MB figure is the byte count divided by 1048576.
    EXPECT_NEAR(GetDiskFreeMBA("C"), double(GetDiskFreeBytesA("C")) / 1048576.0, 64.0);
    EXPECT_EQ(GetDiskFreeMBA("Q"), -1);

    // As D:'s type changes, only C: counts as fixed. Remote and RAM-disk drives also count for
    // IsFixedOrNetDriveW, while "1:" and an empty path are refused.
    drives.SetDriveType('D', TDriveType::CdRom);
    EXPECT_TRUE(IsFixedDriveA("c:\\windows"));
    EXPECT_FALSE(IsFixedDriveA("D:\\"));
    EXPECT_FALSE(IsFixedDriveA("1:\\"));
    EXPECT_FALSE(IsFixedDriveA(""));
    EXPECT_TRUE(IsFixedOrNetDriveW("C"));
    EXPECT_FALSE(IsFixedOrNetDriveW("D"));
    drives.SetDriveType('D', TDriveType::Remote);
    EXPECT_TRUE(IsFixedOrNetDriveW("d:\\x"));
    drives.SetDriveType('D', TDriveType::RamDisk);
    EXPECT_TRUE(IsFixedOrNetDriveW("D"));
    EXPECT_FALSE(IsFixedOrNetDriveW("Q"));
    EXPECT_FALSE(IsFixedOrNetDriveW(""));
    EXPECT_TRUE(IsDriveReadyW("c"));
    // Z: is ready because the host root exists.
    EXPECT_TRUE(IsDriveReadyW("Z:\\"));
    EXPECT_FALSE(IsDriveReadyW("Q"));
    EXPECT_FALSE(IsDriveReadyW(""));
}

TEST_F(FilemanFiles, ShortPaths)
{
    m.File("Program Files/Corvenna/Language Files/english.lan");
    // Only the parts that do not fit 8.3 are shortened. "Corvenna" has eight letters and
    // english.lan fits, so both stay as they are.
    EXPECT_EQ(GetShortPathW("C:\\Program Files\\Corvenna\\Language Files\\english.lan"),
              "C:\\PROGRA~1\\Corvenna\\LANGUA~1\\english.lan");
    // A missing path is returned unchanged.
    EXPECT_EQ(GetShortPathW("C:\\missing\\file.txt"), "C:\\missing\\file.txt");
    // Short names resolve in any case.
    EXPECT_TRUE(FileExistsW("C:\\PROGRA~1\\CORVENNA\\LANGUA~1\\ENGLISH.LAN"));
}

// ---- text-file encodings ----------------------------------------------------------------------

TEST_F(FilemanFiles, EncodingDetectionTable)
{
    using enum TTextFileType;
    struct TCase
    {
        QByteArray bytes;
        TTextFileType type;
    };
    // Only a byte-order mark gives a Unicode type; a lone \xFF, or the first two UTF-8 mark bytes
    // alone, is not a mark. Without a mark, a zero byte among the first three bytes gives
    // ftUnknown and anything else gives ftAnsi. "ABC\0" is therefore ANSI, since its zero is the
    // fourth byte, and UTF-8 without a mark also counts as ANSI.
    const TCase cases[] = {
        {QByteArray(), ftAnsi},
        {QByteArray("A"), ftAnsi},
        {QByteArray("AB"), ftAnsi},
        {QByteArray("ABC\0", 4), ftAnsi},
        {QByteArray("\xFF"), ftAnsi},
        {QByteArray("\xFF\xFE"), ftUnicode_le},
        {QByteArray("\xFF\xFE"
                    "A\0",
                    4),
         ftUnicode_le},
        {QByteArray("\xFE\xFF"), ftUnicode_be},
        {QByteArray("\xFE\xFF\0A", 4), ftUnicode_be},
        {QByteArray("\xEF\xBB\xBF"), ftUTF8},
        {QByteArray("\xEF\xBB\xBFhello"), ftUTF8},
        {QByteArray("\xEF\xBB"), ftAnsi},
        {QByteArray("A\0B", 3), ftUnknown},
        {QByteArray("\0", 1), ftUnknown},
        {QByteArray("AB\0", 3), ftUnknown},
        {QByteArray("Gr\xC3\xBC\xC3\x9F"
                    "e"),
         ftAnsi}, // UTF-8 without a byte-order mark
    };
    int i = 0;
    for (const TCase& c : cases) {
        const QString name = QStringLiteral("enc/%1.txt").arg(i++);
        HostWrite(Host(name), c.bytes);
        const QString win = "C:\\" + QString(name).replace('/', '\\');
        EXPECT_EQ(DetectTextFileTypeW(win), c.type) << c.bytes.toHex().toStdString();
        const HANDLE h = OpenFileForReadW(win);
        EXPECT_EQ(DetectTextFileTypeOfHandle(h), c.type) << c.bytes.toHex().toStdString();
        LONGLONG pos = -1;
        SetFilePointerEx(h, 0, &pos, FILE_CURRENT);
        // Detection from a handle reads at most three bytes and leaves the handle there.
        EXPECT_EQ(pos, std::min<LONGLONG>(c.bytes.size(), 3));
        CloseHandle(h);
    }
    // A missing file, a folder and an invalid handle all give ftUnknown.
    EXPECT_EQ(DetectTextFileTypeW("C:\\enc\\missing.txt"), ftUnknown);
    EXPECT_EQ(DetectTextFileTypeW("C:\\enc"), ftUnknown);
    EXPECT_EQ(DetectTextFileTypeOfHandle(INVALID_HANDLE_VALUE), ftUnknown);
    EXPECT_EQ(TextFileTypeName(ftUnicode_le), "ftUnicode_le");
    EXPECT_EQ(TextFileTypeName(ftUTF8), "ftUTF8");
}

TEST_F(FilemanFiles, TextFilesLoadAndSaveByteIdenticalInTheirOwnEncoding)
{
    using enum TTextFileType;
    const QString text = QStringLiteral("[Section]\r\nName=Grüße € Ωmega\r\n");
    QByteArray be;
    // The big-endian bytes are built by hand, mark included, as the high byte and then the low
    // byte of each code unit.
    for (QChar c : QString(QChar(0xFEFF)) + text) {
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    struct TCase
    {
        QByteArray bytes;
        TTextFileType type;
    };
    // The cases are UTF-16LE with a mark, UTF-16BE, UTF-8 with a mark, UTF-8 without a mark
    // (detected as ANSI) and the text converted to ANSI.
    const TCase cases[] = {
        {QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
         ftUnicode_le},
        {be, ftUnicode_be},
        {QByteArray("\xEF\xBB\xBF") + text.toUtf8(), ftUTF8},
        {text.toUtf8(), ftAnsi},
        {WideToAnsi(text), ftAnsi},
    };
    int i = 0;
    for (const TCase& c : cases) {
        const QString win = QStringLiteral("C:\\data\\text%1.txt").arg(i++);
        // i has already been advanced, so i - 1 names the file chosen just above.
        HostWrite(WinPathToHostPath("C:\\data") + QStringLiteral("/text%1.txt").arg(i - 1), c.bytes);
        const TTextFileType type = DetectTextFileTypeW(win);
        ASSERT_EQ(type, c.type);
        // Read in the detected encoding, past the byte-order mark...
        QString loaded;
        QByteArray raw;
        switch (type) {
        case ftUnicode_le:
            // The offset skips the mark: one code unit here, two or three bytes for the big-endian
            // and UTF-8 files.
            ASSERT_TRUE(LoadWideFileFromW(win, loaded, 1));
            break;
        case ftUnicode_be:
            ASSERT_TRUE(LoadAnsiFileFromW(win, raw, 2));
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                loaded += QChar(char16_t((uchar(raw[k]) << 8) | uchar(raw[k + 1])));
            break;
        case ftUTF8:
            ASSERT_TRUE(LoadAnsiFileFromW(win, raw, 3));
            loaded = UTF8ToWide(raw);
            break;
        default:
            ASSERT_TRUE(LoadAnsiFileW(win, raw));
            loaded = AnsiToWide(raw);
            break;
        }
        // ...and written back in the same one.
        bool saved = false;
        switch (type) {
        case ftUnicode_le:
            saved = SaveStringToFileW(QString(QChar(0xFEFF)) + loaded, win);
            break;
        case ftUnicode_be: {
            QByteArray out("\xFE\xFF");
            for (QChar ch : loaded) {
                out += char(ch.unicode() >> 8);
                out += char(ch.unicode() & 0xFF);
            }
            saved = SaveAnsiStringToFileW(out, win);
            break;
        }
        case ftUTF8:
            saved = SaveAnsiStringToFileW(QByteArray("\xEF\xBB\xBF") + WideToUTF8(loaded), win);
            break;
        default:
            saved = SaveAnsiStringToFileW(WideToAnsi(loaded), win);
            break;
        }
        ASSERT_TRUE(saved);
        QByteArray back;
        ASSERT_TRUE(LoadAnsiFileW(win, back));
        // The bytes on disk must match the original exactly, and detection must give the same type
        // again.
        EXPECT_EQ(back, c.bytes) << int(type);
        EXPECT_EQ(DetectTextFileTypeW(win), c.type);
    }
}

TEST(FilemanDates, AnOutOfRangeDayNumberIsRefused)
{
    const struct
    {
        double days;
        bool valid;
    } cases[] = {
        {0, true},
        {45000.5, true},
        {-693593, true},     // 0001-01-01
        {2958465.999, true}, // 9999-12-31, just before midnight
        {2958466, false},    // 10000-01-01
        {-693594, false},
        {1e300, false},
        {-1e300, false},
        {std::numeric_limits<double>::infinity(), false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    // Values outside the range, the infinities and NaN are refused both by the range check and by
    // the conversion, which then yields an invalid date-time.
    for (const auto& c : cases) {
        EXPECT_EQ(IsDayNumberInRange(c.days), c.valid) << c.days;
        EXPECT_EQ(FromDayNumber(c.days).isValid(), c.valid) << c.days;
    }
    // The fraction is the time of day, so .5 is noon.
    EXPECT_EQ(FromDayNumber(45000.5), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
}
