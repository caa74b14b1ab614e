/*
 * Checks the crash check at start-up and the clean-exit cleanup. When both an unsent dump and a
 * crash log from the last run exist, the check is expected to turn on debug logging, move the
 * log's text into the dump name and keep the older dump under a numbered name. The two helpers
 * read and write test files through host paths.
 */
#include "shell/uProcMainShell.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uProcMain.h"
#include "platform/uWinFiles.h"
#include "shell/uShellTestKit.h"

#include <QFile>

namespace cvn::test {
namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// content.
QByteArray ReadHost(const QString& winPath)
{
    QFile f(WinPathToHostPath(winPath));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteHost(const QString& winPath, const QByteArray& bytes)
{
    // Only an existing path has a host path: the folder's, then the name.
    QFile f(WinPathToHostPath(ExtractFilePathW(winPath)) + QLatin1Char('/') + ExtractFileNameW(winPath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST_F(ShellTest, CrashCheckKeepsThePreviousDumpWhenALogReplacesIt)
{
    // These three settings make the dump name "cvndump.txt" in the temp folder and the crash log
    // name "cvndump.log" beside it.
    InitTraceHandler(0);
    TraceHandler()->SetwsDumpFilePath(GetTempDirW());
    TraceHandler()->SetwsDumpFileName(QStringLiteral("cvndump"));
    TraceHandler()->SetwsDumpFileExt(QStringLiteral(".txt"));
    const QString dump = procmain_DumpFile();
    const QString log = procmain_CrashLogFile();
    ASSERT_TRUE(log.endsWith(QStringLiteral("cvndump.log")));
    WriteHost(dump, "report the user has not sent yet");
    WriteHost(log, "crash log of the last run");

    procmain_CheckCrash(services, QString());
    EXPECT_TRUE(services.Shell().bDebugLog);
    EXPECT_EQ(ReadHost(dump), QByteArray("crash log of the last run"));
    EXPECT_FALSE(FileExistsW(log));
    // The earlier dump is expected to be kept under the dump name with "_1" appended before the
    // extension.
    const QString kept = GetTempDirW() + QStringLiteral("cvndump_1.txt");
    EXPECT_EQ(ReadHost(kept), QByteArray("report the user has not sent yet"));

    // A clean exit deletes only the crash log.
    WriteHost(log, "x");
    procmain_CloseCheckCrash();
    EXPECT_FALSE(FileExistsW(log));
    EXPECT_TRUE(FileExistsW(dump));
    // Debug logging and the trace handler are reset so later tests do not start with them on.
    services.Shell().bDebugLog = false;
    SetTraceEnabled(false);
    FreeTraceHandler();
}

} // namespace cvn::test
