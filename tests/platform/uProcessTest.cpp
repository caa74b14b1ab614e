/*
 * Checks how Windows program names and shell requests become host process requests. Each check
 * opens a temporary machine whose C: holds a few files and whose Z: is the host root.
 * TScopedProcessHost swaps in a fake host: its SetExecutables list decides whether wine or
 * xdg-open is found, and Requests records what would have started. ResolveWindowsProgram and
 * ShellExecuteOnHost return Win32 or shell error codes instead of starting anything they cannot
 * map. Checks that use THostProcessHost or ProcessHost() directly start real programs to test
 * arguments, waits, exit codes and the refusal of NUL bytes.
 */
#include "platform/uProcess.h"

#include "platform/uWinFiles.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// A machine whose Z: is the host's root, so host programs have Windows paths.
void OpenWithHostDrive(TTempMachine& m)
{
    // Files given by path land on C:, as the drive_c host paths below show; the .exe files start
    // with MZ so they pass as programs, and the text file does not.
    m.Drive('z', QStringLiteral("/"))
        .File(QStringLiteral("windows/notepad.exe"), "MZ\x90")
        .File(QStringLiteral("windows/regedit.exe"), "MZ\x90")
        .File(QStringLiteral("docs/readme.txt"), "text")
        .File(QStringLiteral("tools/app.exe"), "MZ\x90")
        .Folder(QStringLiteral("empty"))
        .Open();
}

using test::ReadAll;

} // namespace

// Each Windows program maps to one host request, or to the reason it cannot start.
TEST(ProcessTest, ResolvesWindowsPrograms)
{
    TTempMachine m;
    OpenWithHostDrive(m);
    // Replaces the process host with a fake for this scope, so nothing here starts a real process.
    TScopedProcessHost scoped;
    struct TCase
    {
        const char* program;
        bool wine;
        DWORD error;
    };
    // A missing file and a missing folder give distinct codes and a folder is access denied. A
    // file without MZ is a bad format, and a Windows program needs wine. Bare names such as
    // notepad and regedit are found under C:\windows, and a host program under Z: runs without
    // wine.
    const TCase cases[] = {
        {"C:\\windows\\missing.exe", false, DWORD(ERROR_FILE_NOT_FOUND)},
        {"C:\\nofolder\\missing.exe", false, DWORD(ERROR_PATH_NOT_FOUND)},
        {"C:\\empty", false, DWORD(ERROR_ACCESS_DENIED)},
        {"C:\\docs\\readme.txt", false, ERROR_BAD_EXE_FORMAT},
        {"C:\\tools\\app.exe", false, ERROR_NOT_SUPPORTED_HERE},
        {"C:\\tools\\app.exe", true, 0},
        {"\"C:\\tools\\app.exe\"", true, 0},
        {"notepad", false, ERROR_NOT_SUPPORTED_HERE},
        {"notepad", true, 0},
        {"nosuchtool", true, DWORD(ERROR_FILE_NOT_FOUND)},
        {"regedit.exe", false, ERROR_NOT_SUPPORTED_HERE},
        {"", true, DWORD(ERROR_FILE_NOT_FOUND)},
        {"Z:\\bin\\sh", false, 0},
    };
    for (const TCase& c : cases) {
        // The wine column decides whether the fake reports a wine executable.
        scoped.Fake().SetExecutables(c.wine ? QStringList{QStringLiteral("wine")} : QStringList{});
        TResolvedProgram resolved;
        EXPECT_EQ(ResolveWindowsProgram(QString::fromLatin1(c.program), {}, {}, resolved), c.error) << c.program;
    }

    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TResolvedProgram r;
    ASSERT_EQ(ResolveWindowsProgram(QStringLiteral("C:\\tools\\app.exe"), {QStringLiteral("a b"), QStringLiteral("c")},
                                    QStringLiteral("C:\\docs"), r),
              0u);
    // The fake reports found executables under /usr/bin. The Windows program becomes wine's first
    // argument, as its host path, and the given arguments follow unchanged, including the one with
    // a space.
    EXPECT_EQ(r.Request.Program, QStringLiteral("/usr/bin/wine"));
    EXPECT_EQ(r.Request.Arguments, QStringList({m.HostPath(QStringLiteral("drive_c/tools/app.exe")),
                                                QStringLiteral("a b"), QStringLiteral("c")}));
    // A wine run gets the machine folder as its prefix and no other environment entries.
    EXPECT_EQ(r.Request.Environment, QStringList{QStringLiteral("WINEPREFIX=") + QDir::cleanPath(m.Path())});
    EXPECT_EQ(QDir::cleanPath(r.Request.WorkingDirectory), QDir::cleanPath(m.HostPath(QStringLiteral("drive_c/docs"))));
    // A working folder that does not exist gives ERROR_DIRECTORY, even for a program that
    // resolves.
    EXPECT_EQ(ResolveWindowsProgram(QStringLiteral("C:\\tools\\app.exe"), {}, QStringLiteral("C:\\nowhere"), r),
              DWORD(ERROR_DIRECTORY));

    // Wine's editor would import or delete what it is given: it gets no arguments.
    ASSERT_EQ(ResolveWindowsProgram(QStringLiteral("C:\\windows\\REGEDIT.EXE"),
                                    {QStringLiteral("/d"), QStringLiteral("HKEY_CURRENT_USER\\Software")}, {}, r),
              0u);
    // The editor is run by its name alone; none of the given arguments reach it, whatever case its
    // path was written in.
    EXPECT_EQ(r.Request.Arguments, QStringList{QStringLiteral("regedit")});

    ASSERT_EQ(ResolveWindowsProgram(QStringLiteral("Z:\\bin\\sh"), {QStringLiteral("-c")}, {}, r), 0u);
    // Z:\bin\sh maps to the host's /bin/sh, runs directly and gets no added environment entries.
    EXPECT_EQ(r.Request.Program, QStringLiteral("/bin/sh"));
    EXPECT_TRUE(r.Request.Environment.isEmpty());
}

// Arguments reach the program one by one, whatever characters they hold; the exit code comes back.
TEST(ProcessTest, HostProgramsGetTheirArgumentsVerbatim)
{
    TTempMachine m;
    OpenWithHostDrive(m);
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    // Spaces, quotes, a command substitution and a glob: any shell between the call and sh -c
    // would change them or run them.
    const QString tricky = QStringLiteral("a b; rm -rf x $(echo no) \"q\" 'r' *");
    TProcessId id = 0;
    // The script gets $0 "sh", $1 the tricky text and $2 the output path. It writes $1 verbatim,
    // appends the working folder and exits with 7. No fake host is in scope, so this runs for
    // real.
    ASSERT_EQ(
        StartWindowsProgram(QStringLiteral("Z:\\bin\\sh"),
                            {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\"; pwd >> \"$2\"; exit 7"),
                             QStringLiteral("sh"), tricky, out},
                            QStringLiteral("C:\\docs"), false, id),
        0u);
    // Waits at most 10000 ms for the script to finish.
    ASSERT_EQ(ProcessHost().Wait(id, 10000), TWaitResult::wrFinished);
    DWORD code = 0;
    ASSERT_TRUE(ProcessHost().ExitCode(id, code));
    EXPECT_EQ(code, 7u);
    // The id is released once its exit code has been read.
    ProcessHost().Release(id);
    const QByteArray text = ReadAll(out);
    EXPECT_TRUE(text.startsWith(tricky.toUtf8())) << text.constData();
    // C:\docs reached the process as the host folder drive_c/docs.
    EXPECT_TRUE(text.trimmed().endsWith("drive_c/docs")) << text.constData();
}

TEST(ProcessTest, HostWaitsAreBoundedAndStartFailuresAreErrors)
{
    THostProcessHost host;
    TProcessRequest request;
    request.Program = QStringLiteral("/bin/sleep");
    request.Arguments << QStringLiteral("10");
    DWORD error = 0;
    const TProcessId id = host.Start(request, error);
    // An id of 0 would mean the start failed.
    ASSERT_NE(id, 0);
    const auto start = std::chrono::steady_clock::now();
    // A 50 ms wait on a ten-second sleep must time out, and the check below shows the wait did not
    // block until the sleep ended.
    EXPECT_EQ(host.Wait(id, 50), TWaitResult::wrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    DWORD code = 0;
    EXPECT_FALSE(host.ExitCode(id, code)) << "no exit code while it runs";
    host.Release(id);
    // After Release the id is no longer known, so even a zero-length wait fails.
    EXPECT_EQ(host.Wait(id, 0), TWaitResult::wrFailed);

    request.Program = QStringLiteral("/no/such/program");
    // A failed start returns id 0 and sets the mapped error: a missing program gives
    // ERROR_FILE_NOT_FOUND and a missing working folder gives ERROR_DIRECTORY.
    EXPECT_EQ(host.Start(request, error), 0);
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    request.Program = QStringLiteral("/bin/true");
    request.WorkingDirectory = QStringLiteral("/no/such/folder");
    EXPECT_EQ(host.Start(request, error), 0);
    EXPECT_EQ(error, DWORD(ERROR_DIRECTORY));
}

// The system takes each argument and entry up to its first NUL: a request whose program, working folder,
// argument or environment entry holds one is refused whole, never started cut.
TEST(ProcessTest, AnArgumentHoldingANulIsRefusedNotCut)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString nul(QChar(u'\0'));
    // Builds a fresh, valid request on each call, so each cut changes one field of an otherwise
    // good request.
    const auto request = [&] {
        TProcessRequest r;
        r.Program = QStringLiteral("/bin/sh");
        r.Arguments << QStringLiteral("-c") << QStringLiteral("printf x > \"$1\"") << QStringLiteral("sh") << out;
        return r;
    };
    // One cut for each field: program, script, an argument, an environment entry and the working
    // folder.
    const std::function<void(TProcessRequest&)> cuts[] = {
        [&](TProcessRequest& r) { r.Program += nul + QStringLiteral("x"); },
        [&](TProcessRequest& r) { r.Arguments[1] = QStringLiteral("exit 0") + nul + QStringLiteral("; rm -rf x"); },
        [&](TProcessRequest& r) { r.Arguments[3] = out + nul + QStringLiteral(".safe"); },
        [&](TProcessRequest& r) { r.Environment << QStringLiteral("PATH=") + nul + QStringLiteral("/x"); },
        [&](TProcessRequest& r) { r.WorkingDirectory = dir.path() + nul + QStringLiteral("/x"); },
    };
    THostProcessHost host;
    for (const auto& cut : cuts) {
        TProcessRequest r = request();
        cut(r);
        DWORD error = 0;
        EXPECT_EQ(host.Start(r, error), 0);
        EXPECT_EQ(error, DWORD(ERROR_INVALID_PARAMETER));
    }
    // Four of the cuts, read up to their NUL, would still run the script and write out, so its
    // absence shows that none of them was started.
    EXPECT_FALSE(QFileInfo::exists(out)) << "nothing was started";
    // The request as it is runs.
    TProcessRequest r = request();
    DWORD error = 0;
    const TProcessId id = host.Start(r, error);
    ASSERT_NE(id, 0) << error;
    EXPECT_EQ(host.Wait(id, 10000), TWaitResult::wrFinished);
    host.Release(id);
    EXPECT_TRUE(QFileInfo::exists(out));
}

TEST(ProcessTest, ShellSendsDocumentsFoldersAndAddressesToTheOpener)
{
    TTempMachine m;
    OpenWithHostDrive(m);
    TScopedProcessHost scoped;
    TFakeProcessHost& fake = scoped.Fake();
    // Only xdg-open is found, not wine.
    fake.SetExecutables({QStringLiteral("xdg-open")});

    // Success is any code above 32, as with ShellExecute.
    EXPECT_GT(
        ShellExecuteOnHost(QStringLiteral("open"), QStringLiteral("C:\\docs\\readme.txt"), {}, {}, false, nullptr), 32);
    // An empty verb acts as open, and a folder path ending in a backslash opens the folder.
    EXPECT_GT(ShellExecuteOnHost(QString(), QStringLiteral("C:\\docs\\"), {}, {}, false, nullptr), 32);
    // An address is passed on unchanged, query and space included.
    EXPECT_GT(ShellExecuteOnHost(QStringLiteral("open"), QStringLiteral("https://example.org/a?b=c d"), {}, {}, false,
                                 nullptr),
              32);
    ASSERT_EQ(fake.Requests().size(), 3u);
    for (const TProcessRequest& r : fake.Requests())
        EXPECT_EQ(r.Program, QStringLiteral("/usr/bin/xdg-open"));
    EXPECT_EQ(fake.Requests()[0].Arguments, QStringList{m.HostPath(QStringLiteral("drive_c/docs/readme.txt"))});
    // The folder argument is compared after cleanPath, since it may keep a trailing separator.
    EXPECT_EQ(QDir::cleanPath(fake.Requests()[1].Arguments.value(0)),
              QDir::cleanPath(m.HostPath(QStringLiteral("drive_c/docs"))));
    EXPECT_EQ(fake.Requests()[2].Arguments, QStringList{QStringLiteral("https://example.org/a?b=c d")});

    // Failures carry the shell's codes and start nothing.
    struct TCase
    {
        const char* verb;
        const char* file;
        int code;
    };
    // 2, 3 and 31 are the shell's codes for file not found, path not found and no association.
    const TCase failures[] = {
        {"open", "C:\\docs\\missing.txt", 2},
        {"open", "C:\\nofolder\\missing.txt", 3},
        {"print", "C:\\docs\\readme.txt", 31},
        {"open", "", 2},
        {"open", "C:\\tools\\app.exe", 31}, // a Windows program without Wine
        {"ftp", "C:\\docs\\", 31},
    };
    for (const TCase& c : failures)
        EXPECT_EQ(ShellExecuteOnHost(QString::fromLatin1(c.verb), QString::fromLatin1(c.file), {}, {}, false, nullptr),
                  c.code)
            << c.verb << " " << c.file;
    // No failure added a request.
    EXPECT_EQ(fake.Requests().size(), 3u);

    // With no executables found at all, even a document fails with 31.
    fake.SetExecutables({});
    EXPECT_EQ(
        ShellExecuteOnHost(QStringLiteral("open"), QStringLiteral("C:\\docs\\readme.txt"), {}, {}, false, nullptr), 31)
        << "no desktop opener: no application";
    // A drive letter followed by a colon does not count as a URL scheme, while mailto: does.
    EXPECT_FALSE(IsUrlText(QStringLiteral("C:\\x")));
    EXPECT_TRUE(IsUrlText(QStringLiteral("mailto:a@b")));
}

TEST(ProcessTest, ShellStartsProgramsWithArgumentsAndRunas)
{
    TTempMachine m;
    OpenWithHostDrive(m);
    TScopedProcessHost scoped;
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TProcessId id = 0;
    // The true argument asks for a hidden start, and the id pointer receives the started process.
    EXPECT_GT(ShellExecuteOnHost(QStringLiteral("runas"), QStringLiteral("C:\\tools\\app.exe"), {QStringLiteral("/x")},
                                 QStringLiteral("C:\\tools\\"), true, &id),
              32);
    EXPECT_NE(id, 0);
    ASSERT_EQ(scoped.Fake().Requests().size(), 1u);
    const TProcessRequest& r = scoped.Fake().Requests()[0];
    EXPECT_TRUE(r.Hidden);
    // runas travels as CVN_USER_ADMIN=1 in the request's environment, the variable that makes the
    // token an administrator's in the privileges check.
    EXPECT_TRUE(r.Environment.contains(QStringLiteral("CVN_USER_ADMIN=1")));
    // Argument 0 is the program's host path given to wine, so the given /x comes next.
    EXPECT_EQ(r.Arguments.value(1), QStringLiteral("/x"));
}
