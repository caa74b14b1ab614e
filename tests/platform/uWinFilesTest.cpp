#include "platform/uWinFiles.h"

#include "platform/uDriveMap.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace cvn;

namespace {

using test::HostRead;

// ASSERT inside a void helper returns only from the helper, so the calling test goes on after a
// failed chmod, with the failure recorded.
void HostChmod(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

/// Every name a search on `mask` reports, in order.
QStringList Find(const QString& mask, DWORD* error = nullptr)
{
    QStringList names;
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW(mask, &d);
    if (error)
        *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h == INVALID_HANDLE_VALUE)
        return names;
    do
        names << d.cFileName;
    while (FindNextFileW(h, &d));
    // A search that ends normally leaves ERROR_NO_MORE_FILES; any other value means FindNextFileW
    // stopped on a real failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
}

/// Host names in a folder that our atomic writers would leave behind.
QStringList TempLeftovers(const QString& hostFolder)
{
    // The patterns match the temporary names of the atomic writers: names starting with '.~', and
    // dot-names ending in a dot and six more characters.
    return QDir(hostFolder).entryList({".~*", ".*.??????"}, QDir::Files | QDir::Hidden | QDir::System);
}

class WinFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tree mixes case (KernelBase.dll, Fonts, Program Files) so case-insensitive lookups
        // can be told from exact host matches, and it includes a dot-name to show the hidden
        // attribute.
        m.File("windows/system32/kernel32.dll", "MZ kernel")
            .File("windows/system32/KernelBase.dll", "MZ base")
            .File("windows/system32/drivers/etc/hosts", "127.0.0.1")
            .File("windows/win.ini", "[windows]\r\n")
            .File("windows/README", "r")
            .File("windows/.hidden", "h")
            .File("users/me/notes.txt", "notes")
            .Folder("windows/Fonts")
            .Folder("Program Files/Corvenna")
            .Open();
        SetCurrentDirectoryW("C:\\");
    }
    void TearDown() override { SetCurrentDirectoryW("C:\\"); }
    // drive_c is the machine folder behind C:, so this gives the host path for a path relative to
    // C:\.
    QString Host(const QString& rel) const { return m.HostPath("drive_c/" + rel); }

    test::TTempMachine m;
};

} // namespace

TEST_F(WinFiles, FullPathNames)
{
    // Setting the folder in the wrong case stores the on-disk spelling, as the next line shows.
    ASSERT_TRUE(SetCurrentDirectoryW("c:\\WINDOWS"));
    EXPECT_EQ(GetCurrentDirectoryW(), "C:\\windows");
    const std::pair<const char*, const char*> cases[] = {
        {"win.ini", "C:\\windows\\win.ini"},
        {"..\\users", "C:\\users"},
        {"\\users\\me", "C:\\users\\me"},
        {"C:system32", "C:\\windows\\system32"},
        {"D:data", "D:\\data"},
        {"c:/a/b/../c/", "C:\\a\\c\\"},
        {"C:\\a\\file.txt.. ", "C:\\a\\file.txt"},
        {"\\\\?\\C:\\x\\y", "C:\\x\\y"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
        {"C:\\..\\..", "C:\\"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(GetFullPathNameW(in), out) << in;
    // An empty path is an error, not the current folder.
    EXPECT_EQ(GetFullPathNameW(""), "");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(WinFiles, CurrentFolderOnlyTakesExistingFolders)
{
    // Neither refusal changes the current folder.
    EXPECT_FALSE(SetCurrentDirectoryW("C:\\nowhere"));
    EXPECT_FALSE(SetCurrentDirectoryW("C:\\windows\\win.ini"));
    EXPECT_EQ(GetCurrentDirectoryW(), "C:\\");
    // The trailing backslash is dropped and the stored spelling follows the disk.
    ASSERT_TRUE(SetCurrentDirectoryW("c:\\program files\\CORVENNA\\"));
    EXPECT_EQ(GetCurrentDirectoryW(), "C:\\Program Files\\Corvenna");
    // Relative paths now resolve against the new current folder.
    EXPECT_EQ(GetFileAttributesW("..\\..\\windows\\win.ini"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(WinFiles, AttributesComeFromTheHostEntry)
{
    // A plain file reports only ARCHIVE, a name starting with a dot also gets HIDDEN, and host
    // mode 0444 reads as READONLY.
    EXPECT_EQ(GetFileAttributesW("C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW("C:\\windows"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW("C:\\windows\\.hidden"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    HostChmod(Host("windows/win.ini"), 0444);
    EXPECT_EQ(GetFileAttributesW("C:\\windows\\win.ini"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    // FILE_ATTRIBUTE_NORMAL clears READONLY by giving the owner write access again, and setting
    // READONLY removes owner write on the host file.
    ASSERT_TRUE(SetFileAttributesW("C:\\windows\\win.ini", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW("C:\\windows\\win.ini"), FILE_ATTRIBUTE_ARCHIVE);
    ASSERT_TRUE(SetFileAttributesW("C:\\windows\\win.ini", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(QFileInfo(Host("windows/win.ini")).permissions() & QFile::WriteOwner, 0);

    // Host symbolic links report REPARSE_POINT, plus DIRECTORY when the target is a folder; a
    // dangling link counts as a file, not as missing.
    ASSERT_TRUE(QFile::link(Host("windows"), Host("winlink")));
    ASSERT_TRUE(QFile::link(Host("windows/README"), Host("readme.lnk")));
    ASSERT_TRUE(QFile::link(Host("gone"), Host("dangling")));
    EXPECT_EQ(GetFileAttributesW("C:\\winlink"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW("C:\\readme.lnk"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(GetFileAttributesW("C:\\dangling"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);

    // A missing last component gives FILE_NOT_FOUND and a missing parent gives PATH_NOT_FOUND. UNC
    // paths are unreachable and give BAD_NETPATH, and an unmapped drive letter fails too.
    EXPECT_EQ(GetFileAttributesW("C:\\windows\\missing.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW("C:\\missing\\x.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW("\\\\server\\share\\x.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
    EXPECT_EQ(GetFileAttributesW("R:\\x.ini"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WinFiles, NamePrefixesOfAFolder)
{
    // Each pair must give 1, which means some direct entry starts with the prefix, compared
    // without case; an empty prefix holds in any folder that has entries.
    const std::pair<const char*, const char*> holds[] = {
        {"C:\\windows\\system32", "kernel32"},
        {"C:\\windows\\system32", "KERNEL"},
        {"C:\\windows\\system32", "kernelbase.dll"},
        {"C:\\WINDOWS\\SYSTEM32\\", "drivers"},
        {"C:\\", "Program Files"},
        {"C:\\windows", ".hid"},
        {"C:\\windows", ""},
    };
    for (const auto& [folder, prefix] : holds)
        EXPECT_EQ(FolderHoldsNamePrefixW(folder, prefix), 1) << folder << " " << prefix;
    // A prefix longer than every name fails, names inside subfolders do not count, and an empty
    // prefix gives 0 in an empty folder.
    const std::pair<const char*, const char*> lacks[] = {
        {"C:\\windows\\system32", "kernel33"}, {"C:\\windows\\system32", "kernel32.dll.mui"},
        {"C:\\windows\\system32", "etc"}, // one folder deeper
        {"C:\\", "Program Files (x86)"},       {"C:\\Program Files\\Corvenna", "x"},
        {"C:\\Program Files\\Corvenna", ""}, // empty
    };
    for (const auto& [folder, prefix] : lacks)
        EXPECT_EQ(FolderHoldsNamePrefixW(folder, prefix), 0) << folder << " " << prefix;
    // -1 means the folder could not be looked at: it is missing, it is a file, its drive is
    // unmapped or the path is empty.
    for (const char* folder : {"C:\\nowhere", "C:\\windows\\win.ini", "R:\\", ""})
        EXPECT_EQ(FolderHoldsNamePrefixW(folder, "w"), -1) << folder;

    // A name made after a look is seen by the next one.
    m.File("Program Files/Corvenna/x.exe");
    EXPECT_EQ(FolderHoldsNamePrefixW("C:\\Program Files\\Corvenna", "X"), 1);
    // A folder that cannot be read cannot answer.
    HostChmod(Host("Program Files/Corvenna"), 0311);
    if (::geteuid() != 0) {
        EXPECT_EQ(FolderHoldsNamePrefixW("C:\\Program Files\\Corvenna", "x"), -1);
    }
    // Restored so the folder is readable again for the rest of the test and its cleanup.
    HostChmod(Host("Program Files/Corvenna"), 0755);
}

TEST_F(WinFiles, MasksMatchAsOnWindowsAndListTheOnDiskCase)
{
    // sub.txt is a folder, so the masks below can show that folders match like files.
    m.File("dir/a.txt")
        .File("dir/b.TXT")
        .File("dir/c.txt.bak")
        .File("dir/noext")
        .File("dir/file.txt")
        .File("dir/file1.txt")
        .File("dir/file12.txt")
        .Folder("dir/sub.txt");
    const QStringList dots = {".", ".."};
    struct TCase
    {
        const char* mask;
        QStringList names;
    };
    // '*.txt' also matches b.TXT and the folder sub.txt; '*.*' and '*' match every name including
    // '.' and '..'; '*.' matches only names without a dot. 'noext.*' matches noext because '.*'
    // may match nothing. A trailing '?' before the dot may match no character, so file?.txt takes
    // file.txt but not file12.txt. Results keep the disk's order and case.
    const TCase cases[] = {
        {"C:\\dir\\*.txt", {"a.txt", "b.TXT", "file.txt", "file1.txt", "file12.txt", "sub.txt"}},
        {"C:\\DIR\\*.*",
         dots + QStringList{"a.txt", "b.TXT", "c.txt.bak", "file.txt", "file1.txt", "file12.txt", "noext", "sub.txt"}},
        {"C:\\dir\\*",
         dots + QStringList{"a.txt", "b.TXT", "c.txt.bak", "file.txt", "file1.txt", "file12.txt", "noext", "sub.txt"}},
        {"C:\\dir\\*.", dots + QStringList{"noext"}},
        {"C:\\dir\\noext.*", {"noext"}},
        {"C:\\dir\\file?.txt", {"file.txt", "file1.txt"}},
        {"C:\\dir\\file??.txt", {"file.txt", "file1.txt", "file12.txt"}},
        {"C:\\dir\\?.txt", {"a.txt", "b.TXT"}},
        {"C:\\dir\\*.tx?", {"a.txt", "b.TXT", "file.txt", "file1.txt", "file12.txt", "sub.txt"}},
        {"C:\\dir\\c.*", {"c.txt.bak"}},
        {"C:\\dir\\*.bak", {"c.txt.bak"}},
        {"C:\\dir\\FILE.TXT", {"file.txt"}},
        {"C:\\dir\\SUB.TXT", {"sub.txt"}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Find(c.mask), c.names) << c.mask;
    // A drive root has no "." and "..".
    EXPECT_EQ(Find("C:\\*").first(), "dir");
}

TEST_F(WinFiles, SearchErrorsAndEntryData)
{
    DWORD error = 0;
    // A mask matching nothing gives FILE_NOT_FOUND and a missing folder gives PATH_NOT_FOUND. A
    // wildcard in a folder part gives INVALID_NAME, a mask ending in a separator or the bare root
    // gives FILE_NOT_FOUND, and a file used as a folder gives PATH_NOT_FOUND.
    EXPECT_TRUE(Find("C:\\windows\\*.xyz", &error).isEmpty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Find("C:\\nowhere\\*.*", &error).isEmpty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(Find("C:\\win*\\*.ini", &error).isEmpty());
    EXPECT_EQ(error, ERROR_INVALID_NAME);
    EXPECT_TRUE(Find("C:\\windows\\", &error).isEmpty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Find("C:\\", &error).isEmpty());
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Find("C:\\windows\\win.ini\\*", &error).isEmpty());
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
    // 12345 was never returned by FindFirstFileW, so FindNextFileW and FindClose both reject it.
    EXPECT_FALSE(FindNextFileW(12345, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(12345));

    const QString host = Host("windows/system32/kernel32.dll");
    struct utimbuf times
    {
    };
    // Access and modification times differ so each can be seen to land in its own field.
    times.actime = 1000000000;
    times.modtime = 1600000000;
    ASSERT_EQ(::utime(QFile::encodeName(host).constData(), &times), 0);
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW("c:\\windows\\system32\\KERNEL32.DLL", &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    EXPECT_EQ(d.cFileName, "kernel32.dll");
    EXPECT_EQ(d.cAlternateFileName, "");
    EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    // 9 is the byte length of the content "MZ kernel".
    EXPECT_EQ(d.nFileSizeLow, 9u);
    EXPECT_EQ(d.nFileSizeHigh, 0u);
    // FILETIME counts 100-nanosecond ticks from an epoch 11644473600 seconds before the Unix one,
    // so a Unix time of 1600000000 seconds becomes (1600000000 + 11644473600) × 10^7.
    EXPECT_EQ(d.ftLastWriteTime.Value(), (1600000000ULL + 11644473600ULL) * 10000000ULL);
    EXPECT_EQ(d.ftLastAccessTime.Value(), (1000000000ULL + 11644473600ULL) * 10000000ULL);

    const HANDLE h2 = FindFirstFileW("C:\\Program*", &d);
    ASSERT_NE(h2, INVALID_HANDLE_VALUE);
    FindClose(h2);
    EXPECT_EQ(d.cFileName, "Program Files");
    // A long name with a space gets a generated 8.3 alternate name, while kernel32.dll already
    // fits 8.3 and has none.
    EXPECT_EQ(d.cAlternateFileName, "PROGRA~1");
}

TEST_F(WinFiles, AnEntryRemovedDuringASearchIsPassedOver)
{
    m.File("d/1.txt").File("d/2.txt").File("d/3.txt");
    WIN32_FIND_DATAW d;
    const HANDLE h = FindFirstFileW("C:\\d\\*.txt", &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.cFileName, "1.txt");
    // The entry is removed after the search has started but before it is returned, so
    // FindNextFileW skips it instead of failing.
    ASSERT_TRUE(QFile::remove(Host("d/2.txt")));
    ASSERT_TRUE(FindNextFileW(h, &d));
    EXPECT_EQ(d.cFileName, "3.txt");
    EXPECT_FALSE(FindNextFileW(h, &d));
    FindClose(h);
}

TEST_F(WinFiles, CreateFileDispositions)
{
    // The fourth and fifth arguments are the disposition and the attributes; each failing
    // disposition maps to its own error.
    HANDLE h = CreateFileW("C:\\windows\\win.ini", GENERIC_WRITE, 0, CREATE_NEW, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    h = CreateFileW("C:\\windows\\none.ini", GENERIC_READ, 0, OPEN_EXISTING, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    h = CreateFileW("C:\\nowhere\\none.ini", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A folder cannot be opened as a file, and a disposition of 0 is invalid.
    h = CreateFileW("C:\\windows", GENERIC_READ, 0, OPEN_EXISTING, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    h = CreateFileW("C:\\windows\\win.ini", GENERIC_READ, 0, 0, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The read-only attribute refuses writing even to the host's superuser, as on Windows.
    HostChmod(Host("windows/win.ini"), 0444);
    h = CreateFileW("C:\\windows\\WIN.INI", GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    h = CreateFileW("C:\\windows\\WIN.INI", GENERIC_READ, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // Once closed, the handle is invalid, so a second close fails.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // CREATE_ALWAYS on an existing file empties it and succeeds, but reports ERROR_ALREADY_EXISTS.
    h = CreateFileW("C:\\windows\\README", GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(h);
    EXPECT_EQ(HostRead(Host("windows/README")), "");

    // OPEN_ALWAYS that creates a file leaves ERROR_SUCCESS; the file keeps the case it was given
    // and gets the READONLY attribute passed at creation.
    h = CreateFileW("C:\\WINDOWS\\New File.TXT", GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(h);
    EXPECT_TRUE(QFileInfo::exists(Host("windows/New File.TXT")));
    EXPECT_EQ(GetFileAttributesW("c:\\windows\\new file.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
}

TEST_F(WinFiles, ReadWriteSeekAndSize)
{
    HANDLE h = CreateFileW("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    LONGLONG pos = -1;
    // After 10 bytes are written, a seek to 4 leaves 6 to read and a second read returns 0. A seek
    // of -3 from the end lands at 7, and SetEndOfFile cuts the file there.
    ASSERT_TRUE(SetFilePointerEx(h, 4, &pos, FILE_BEGIN));
    EXPECT_EQ(pos, 4);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 16, &n));
    EXPECT_EQ(n, 6u);
    EXPECT_EQ(QByteArray(buf, 6), "456789");
    ASSERT_TRUE(ReadFile(h, buf, 16, &n));
    EXPECT_EQ(n, 0u); // the end of the file is no error
    // A seek before the start fails with NEGATIVE_SEEK.
    EXPECT_FALSE(SetFilePointerEx(h, -1, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    ASSERT_TRUE(SetFilePointerEx(h, -3, &pos, FILE_END));
    EXPECT_EQ(pos, 7);
    ASSERT_TRUE(SetEndOfFile(h));
    LONGLONG size = 0;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size, 7);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(HostRead(Host("data.bin")), "0123456");
    EXPECT_FALSE(ReadFile(h, buf, 1, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // With only FILE_APPEND_DATA, writes go to the end even after the pointer is moved to the
    // start.
    h = CreateFileW("C:\\data.bin", FILE_APPEND_DATA, 0, OPEN_EXISTING, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFilePointerEx(h, 0, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(h, "+", 1, &n));
    CloseHandle(h);
    EXPECT_EQ(HostRead(Host("data.bin")), "0123456+");
}

TEST_F(WinFiles, DeletingFilesAndFolders)
{
    // DeleteFileW refuses folders and read-only files with ACCESS_DENIED, and names match without
    // case.
    EXPECT_FALSE(DeleteFileW("C:\\windows"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HostChmod(Host("windows/win.ini"), 0444);
    EXPECT_FALSE(DeleteFileW("C:\\windows\\win.ini"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(QFileInfo::exists(Host("windows/win.ini")));
    EXPECT_TRUE(DeleteFileW("C:\\WINDOWS\\readme"));
    EXPECT_FALSE(QFileInfo::exists(Host("windows/README")));
    EXPECT_FALSE(DeleteFileW("C:\\WINDOWS\\readme"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A folder that is not empty, a file and the drive root each fail with their own error. A
    // read-only folder (0555) is refused until FILE_ATTRIBUTE_NORMAL gives write access back.
    EXPECT_FALSE(RemoveDirectoryW("C:\\windows"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW("C:\\windows\\win.ini"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(RemoveDirectoryW("C:\\"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HostChmod(Host("windows/Fonts"), 0555);
    EXPECT_FALSE(RemoveDirectoryW("C:\\windows\\fonts"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(SetFileAttributesW("C:\\windows\\fonts", FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(RemoveDirectoryW("C:\\windows\\fonts\\"));
    EXPECT_FALSE(QFileInfo::exists(Host("windows/Fonts")));
}

TEST_F(WinFiles, LinksAreRemovedNeverFollowed)
{
    QTemporaryDir outside;
    QFile f(outside.path() + "/precious.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    ASSERT_TRUE(QFile::link(outside.path(), Host("folderlink")));
    ASSERT_TRUE(QFile::link(outside.path() + "/precious.txt", Host("filelink.txt")));
    EXPECT_FALSE(DeleteFileW("C:\\folderlink")); // a link to a folder is removed as a folder
    EXPECT_TRUE(RemoveDirectoryW("C:\\FOLDERLINK"));
    // Deleting filelink.txt removes only the link; precious.txt outside keeps its content.
    EXPECT_TRUE(DeleteFileW("C:\\filelink.txt"));
    EXPECT_FALSE(QFileInfo::exists(Host("folderlink")));
    EXPECT_FALSE(QFileInfo(Host("filelink.txt")).isSymLink());
    EXPECT_EQ(HostRead(outside.path() + "/precious.txt"), "keep");
    // Making a link "normal" leaves its target's permissions alone.
    HostChmod(outside.path() + "/precious.txt", 0444);
    ASSERT_TRUE(QFile::link(outside.path() + "/precious.txt", Host("filelink.txt")));
    EXPECT_TRUE(SetFileAttributesW("C:\\filelink.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(QFileInfo(outside.path() + "/precious.txt").permissions() & QFile::WriteOwner, 0);
}

TEST_F(WinFiles, CreatingFolders)
{
    // The new folder takes the spelling it was given, and a second create in another case runs
    // into it.
    EXPECT_TRUE(CreateDirectoryW("C:\\WINDOWS\\Temp"));
    EXPECT_TRUE(QFileInfo(Host("windows/Temp")).isDir());
    EXPECT_FALSE(CreateDirectoryW("C:\\windows\\temp"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // A missing intermediate folder is not created.
    EXPECT_FALSE(CreateDirectoryW("C:\\a\\b"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // Our own change is seen at once, whatever case asks for it.
    EXPECT_EQ(GetFileAttributesW("c:\\windows\\TEMP"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(WinFiles, MovingFiles)
{
    // Without REPLACE_EXISTING, an existing target is refused and left untouched.
    EXPECT_FALSE(MoveFileW("C:\\windows\\win.ini", "C:\\windows\\readme"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(HostRead(Host("windows/README")), "r");
    EXPECT_TRUE(MoveFileExW("C:\\windows\\win.ini", "C:\\windows\\readme", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(HostRead(Host("windows/README")), "[windows]\r\n");
    EXPECT_FALSE(QFileInfo::exists(Host("windows/win.ini")));
    // A change of case only.
    EXPECT_TRUE(MoveFileW("C:\\windows\\readme", "C:\\windows\\ReadMe"));
    EXPECT_EQ(QDir(Host("windows")).entryList({"readme"}, QDir::Files), QStringList({"ReadMe"}));
    // Folders move too; a folder is never replaced.
    EXPECT_TRUE(MoveFileW("C:\\users\\me", "C:\\users\\you"));
    EXPECT_EQ(HostRead(Host("users/you/notes.txt")), "notes");
    // With REPLACE_EXISTING, an existing folder as target is still refused, and so is a read-only
    // file.
    EXPECT_FALSE(MoveFileExW("C:\\windows\\ReadMe", "C:\\users\\you", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HostChmod(Host("users/you/notes.txt"), 0444);
    EXPECT_FALSE(MoveFileExW("C:\\windows\\ReadMe", "C:\\users\\you\\notes.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A missing source gives FILE_NOT_FOUND, while a missing target folder gives PATH_NOT_FOUND.
    EXPECT_FALSE(MoveFileW("C:\\windows\\missing", "C:\\x"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW("C:\\windows\\ReadMe", "C:\\nowhere\\x"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(WinFiles, CopiesAreWholeOrAbsent)
{
    const QString src = Host("windows/system32/kernel32.dll");
    struct utimbuf times
    {
    };
    times.actime = 1500000000;
    times.modtime = 1500000000;
    ASSERT_EQ(::utime(QFile::encodeName(src).constData(), &times), 0);
    HostChmod(src, 0444);
    // A true third argument refuses an existing target. The copy keeps the source's content, its
    // modification time and its read-only state.
    ASSERT_TRUE(CopyFileW("C:\\windows\\system32\\kernel32.dll", "C:\\users\\me\\k.dll", true));
    EXPECT_EQ(HostRead(Host("users/me/k.dll")), "MZ kernel");
    EXPECT_EQ(QFileInfo(Host("users/me/k.dll")).lastModified().toSecsSinceEpoch(), 1500000000);
    EXPECT_EQ(GetFileAttributesW("C:\\users\\me\\k.dll"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFileW("C:\\windows\\win.ini", "C:\\users\\me\\notes.txt", true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(HostRead(Host("users/me/notes.txt")), "notes");
    EXPECT_TRUE(CopyFileW("C:\\windows\\win.ini", "C:\\users\\me\\NOTES.TXT", false));
    EXPECT_EQ(HostRead(Host("users/me/notes.txt")), "[windows]\r\n");
    EXPECT_FALSE(CopyFileW("C:\\windows\\win.ini", "C:\\users\\me\\k.dll", false)); // read-only target
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Copying a file onto itself under another case is refused.
    EXPECT_FALSE(CopyFileW("C:\\windows\\win.ini", "C:\\Windows\\Win.ini", false));
    EXPECT_FALSE(CopyFileW("C:\\windows", "C:\\w2", false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The atomic copy's temporary names must be gone after successes and failures alike.
    EXPECT_TRUE(TempLeftovers(Host("users/me")).isEmpty());
    EXPECT_TRUE(TempLeftovers(Host("windows")).isEmpty());
}

// A copy whose source is a pipe or a device is refused at once, never waiting on it, and leaves nothing.
TEST_F(WinFiles, ACopyOfAPipeIsRefusedWithoutWaiting)
{
    // Opening this FIFO for reading would block while it has no writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(Host("windows/pipe")).constData(), 0600), 0);
    EXPECT_FALSE(CopyFileW("C:\\windows\\pipe", "C:\\users\\me\\pipe.txt", false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFileInfo::exists(Host("users/me/pipe.txt")));
    EXPECT_TRUE(TempLeftovers(Host("users/me")).isEmpty());
}

TEST_F(WinFiles, ReplaceKeepsThePermissionsOfTheReplacedFile)
{
    HostChmod(Host("users/me/notes.txt"), 0600);
    m.File("users/me/new.tmp", "fresh");
    HostChmod(Host("users/me/new.tmp"), 0644);
    // The first argument is the file replaced and the second the replacement. The result has the
    // replacement's content and the replaced file's 0600 mode, and the replacement's name
    // disappears.
    ASSERT_TRUE(ReplaceFileW("C:\\users\\me\\notes.txt", "C:\\users\\me\\new.tmp"));
    EXPECT_EQ(HostRead(Host("users/me/notes.txt")), "fresh");
    EXPECT_FALSE(QFileInfo::exists(Host("users/me/new.tmp")));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Host("users/me/notes.txt")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A missing file to replace gives FILE_NOT_FOUND.
    EXPECT_FALSE(ReplaceFileW("C:\\users\\me\\missing.txt", "C:\\users\\me\\notes.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(WinFiles, DrivesAndFreeSpace)
{
    // D is mapped to a new drive_d folder and Z to the host root, and Reload makes the current
    // machine pick up drives added after Open.
    QDir(m.Path()).mkpath("drive_d");
    m.Drive('d', "../drive_d").Drive('z', "/");
    TMachine::Current().Drives().Reload();
    // Bit n stands for the letter 'A' + n, so C, D and Z are bits 2, 3 and 25.
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 25));
    EXPECT_EQ(GetDriveTypeW("C:\\"), DRIVE_FIXED);
    // A letter with or without colon and backslash names its drive, and an empty root falls back
    // to the current drive C:. A path below a root gives DRIVE_NO_ROOT_DIR.
    EXPECT_EQ(GetDriveTypeW("c:"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW("c"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(""), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW("Q:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW("C:\\windows\\"), DRIVE_NO_ROOT_DIR);
    // The drive type is a stored setting of the drive map, which the next call reports.
    TMachine::Current().Drives().SetDriveType('D', TDriveType::CdRom);
    EXPECT_EQ(GetDriveTypeW("d:\\"), DRIVE_CDROM);

    ULONGLONG freeToCaller = 0, total = 0, totalFree = 0;
    // The figures come from the host file system, so only their order is checked; null output
    // pointers are accepted.
    ASSERT_TRUE(GetDiskFreeSpaceExW("C:\\windows", &freeToCaller, &total, &totalFree));
    EXPECT_GT(total, 0u);
    EXPECT_LE(freeToCaller, totalFree);
    EXPECT_LE(totalFree, total);
    EXPECT_TRUE(GetDiskFreeSpaceExW("C:", nullptr, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW("Q:\\", nullptr, nullptr, nullptr));
}

TEST_F(WinFiles, LongAndShortPathNames)
{
    m.File("Program Files/Corvenna/Language Files/english.lan");
    // Short names resolve one component at a time. GetShortPathNameW shortens only components that
    // do not fit 8.3 and keeps the others in their disk spelling.
    EXPECT_EQ(GetLongPathNameW("c:\\progra~1\\CORVENNA\\langua~1\\ENGLISH.LAN"),
              "C:\\Program Files\\Corvenna\\Language Files\\english.lan");
    EXPECT_EQ(GetShortPathNameW("C:\\Program Files\\Corvenna\\Language Files\\english.lan"),
              "C:\\PROGRA~1\\Corvenna\\LANGUA~1\\english.lan");
    // Both return an empty string for a path that does not exist.
    EXPECT_EQ(GetLongPathNameW("C:\\missing"), "");
    EXPECT_EQ(GetShortPathNameW("C:\\missing"), "");
}

TEST_F(WinFiles, HostAndWindowsPathsMeetAtTheDrives)
{
    // The two paths are compared in canonical form because the host path may reach the file
    // through links, and a missing file has no host path.
    EXPECT_EQ(QFileInfo(WinPathToHostPath("C:\\WINDOWS\\WIN.INI")).canonicalFilePath(),
              QFileInfo(Host("windows/win.ini")).canonicalFilePath());
    EXPECT_EQ(WinPathToHostPath("C:\\windows\\nothing.ini"), "");
    EXPECT_EQ(HostPathToWinPath(Host("windows/win.ini")), "C:\\windows\\win.ini");
}

// A pipe, a device or a folder in place of a file is refused at once, never waited on; a regular file
// is read whole only up to the bound it is given. The pipe has a reader and writer of our own, so an
// open that did not refuse it would succeed instead of hanging.
TEST_F(WinFiles, OnlyRegularFilesAreOpenedAndReadWithinTheirBound)
{
    const QString fifo = Host("windows/CVN.ini");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const int keepOpen = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(keepOpen, 0);
    // /dev/zero behind a link stands for a device, which would give endless bytes if read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), Host("windows/zero.ini")));
    for (const char* path : {"C:\\windows\\CVN.ini", "C:\\windows\\zero.ini"}) {
        for (const DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_WRITE)}) {
            const HANDLE h = CreateFileW(QString::fromLatin1(path), access, 0, OPEN_EXISTING, 0);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << path << " " << access;
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            else
                EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << path;
        }
    }
    ::close(keepOpen);

    const struct
    {
        QString path;
        qint64 bound;
        bool ok;
        const char* why;
    } cases[] = {
        {Host("windows/win.ini"), 64, true, ""},
        {Host("windows/win.ini"), 11, true, ""},
        {Host("windows/win.ini"), 10, false, "is larger than"},
        {fifo, 64, false, "is not a regular file"},
        {Host("windows/zero.ini"), 64, false, "is not a regular file"},
        {Host("windows/Fonts"), 64, false, "is not a regular file"},
        {Host("windows/missing.ini"), 64, false, "cannot be read"},
    };
    // bound is the largest size accepted: win.ini has 11 bytes, so 11 passes and 10 fails. On
    // failure the output replaced the "old" content with an empty array, and why carries the
    // reason.
    for (const auto& c : cases) {
        QByteArray bytes = "old";
        QString why;
        EXPECT_EQ(ReadHostFile(c.path, c.bound, &bytes, &why), c.ok) << c.path.toStdString() << " " << c.bound;
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
        EXPECT_EQ(bytes, c.ok ? QByteArray("[windows]\r\n") : QByteArray()) << c.path.toStdString();
    }
}

TEST_F(WinFiles, NothingWorksWithoutAMachine)
{
    // With no machine every call fails or returns empty, and FindFirstFileW fails before it uses
    // its null output pointer.
    TMachine::Close();
    EXPECT_EQ(GetFileAttributesW("C:\\windows"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(FindFirstFileW("C:\\*", nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(HostPathToWinPath("/tmp"), "");
}

TEST_F(WinFiles, ManyThreadsResolveWhileOneWrites)
{
    // Fifty files give the readers a fixed set to resolve while the writer keeps changing the same
    // folder.
    for (int i = 0; i < 50; ++i)
        m.File(QStringLiteral("many/File%1.dat").arg(i));
    std::atomic<int> misses{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
        readers.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // (round + t) % 50 spreads the threads over different files, and the upper-case
                // spelling forces case-insensitive resolution under contention.
                const QString p = QStringLiteral("C:\\MANY\\file%1.DAT").arg((round + t) % 50);
                if (GetFileAttributesW(p) != FILE_ATTRIBUTE_ARCHIVE)
                    ++misses;
            }
        });
    }
    std::thread writer([&] {
        // The writer stops after 200 rounds or once every reader has finished, whichever comes
        // first.
        for (int i = 0; !stop && i < 200; ++i) {
            const QString p = QStringLiteral("C:\\many\\extra%1.tmp").arg(i);
            HANDLE h = CreateFileW(p, GENERIC_WRITE, 0, CREATE_NEW, 0);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
            DeleteFileW(p);
        }
    });
    for (auto& r : readers)
        r.join();
    stop = true;
    writer.join();
    // Any miss means that a lookup of an existing file failed while the folder was changing.
    EXPECT_EQ(misses, 0);
}

TEST(WinFilesHostSpelling, AHostFolderOnNoDriveIsReachedThroughIt)
{
    QTemporaryDir host;
    ASSERT_TRUE(host.isValid());
    test::TTempMachine m;
    m.File("windows/win.ini", "[x]\r\n").Open();
    // The canonical path is used so the expected Windows form matches what HostPathToWinPath
    // builds, with no link in between.
    const QString folder = QFileInfo(host.path()).canonicalFilePath();
    const QString win = HostPathToWinPath(folder);
    ASSERT_EQ(win, "\\\\?\\unix" + QString(folder).replace('/', '\\'));

    // Written, read, listed, copied and moved as any file; the text is normalised as Windows does.
    EXPECT_EQ(GetFullPathNameW(QString(win).replace('\\', '/') + "/a/./b/../out.reg"), win + "\\a\\out.reg");
    HANDLE h = CreateFileW(win + "\\out.reg", GENERIC_WRITE, 0, CREATE_NEW, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "REGEDIT4", 8, &written));
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(HostRead(folder + "/out.reg"), "REGEDIT4");
    EXPECT_EQ(WinPathToHostPath(win + "\\out.reg"), folder + "/out.reg");
    EXPECT_EQ(Find(win + "\\*.reg"), QStringList{"out.reg"});
    EXPECT_TRUE(CopyFileW("C:\\windows\\win.ini", win + "\\win.ini", true));
    EXPECT_EQ(HostRead(folder + "/win.ini"), "[x]\r\n");
    // MOVEFILE_COPY_ALLOWED lets the move cross from the host folder onto C:, and the source is
    // gone afterwards.
    EXPECT_TRUE(MoveFileExW(win + "\\win.ini", "C:\\windows\\moved.ini", MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(QFileInfo::exists(folder + "/win.ini"));
    EXPECT_TRUE(CreateDirectoryW(win + "\\undo"));
    EXPECT_TRUE(QFileInfo(folder + "/undo").isDir());
    // No short name is made for such a path, so it comes back as given.
    EXPECT_EQ(GetShortPathNameW(win + "\\out.reg"), win + "\\out.reg");
    // Such a path can become the current folder, and relative names then resolve against it.
    ASSERT_TRUE(SetCurrentDirectoryW(win + "\\undo"));
    EXPECT_EQ(GetFullPathNameW("..\\out.reg"), win + "\\out.reg");
    EXPECT_EQ(GetFileAttributesW("..\\out.reg") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    ASSERT_TRUE(SetCurrentDirectoryW("C:\\"));

    // It is no drive.
    EXPECT_EQ(GetLogicalDrives(), DWORD(1u << 2));
    // A missing file there gives INVALID_FILE_ATTRIBUTES, as it would on a drive.
    EXPECT_EQ(GetFileAttributesW(win + "\\gone.reg"), INVALID_FILE_ATTRIBUTES);
}
