/*
 * Tests the update checker by running real checks and downloads against a local test HTTP server
 * and reading the fields the checker fills once its worker is done. TCheckRun pairs one checker
 * with one server and counts the two events, so each case can wait for the running flag to fall
 * and then compare the connected flag, the kept reply, the four found version numbers, the newer
 * flag and the download address. Failure cases look for a check that ends not connected, still
 * raises its end event once and does not raise the received event. Download cases look for a file
 * written whole or not at all, and destruction cases for threads stopped without late events.
 */
#include "shell/chkupd.h"

#include "shell/uHttpTestServer.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cvn;
using cvn::test::THttpAnswer;
using cvn::test::TTestHttpServer;
using cvn::test::WaitUntil;

namespace {

/// Runs one version check of `body` against own version 11.3.0.4 with the shell's markers.
struct TCheckRun
{
    TCheckUpdate checker;
    TTestHttpServer server;
    // Counters for OnReceived and OnEndCheck; every test here expects each event at most once per
    // check.
    int received = 0;
    int ended = 0;

    explicit TCheckRun(const THttpAnswer& answer)
    {
        EXPECT_TRUE(server.Listen());
        server.Route("/check", answer);
        // The address carries a query string after the routed path "/check".
        checker.sChkURL = (server.Base() + QStringLiteral("/check?x=1")).toUtf8();
        // The version is the text between these two markers; the "cvn_VERSION" case below shows
        // the prefix is found whatever its letter case.
        checker.sVersionPrefix = "<!--CVN_version";
        checker.sVersionSuffix = "-->";
        checker.iVerMajor = 11;
        checker.iVerMinor = 3;
        checker.iVerRelease = 0;
        checker.iVerBuild = 4;
        checker.OnReceived = [this](TCheckUpdate*, bool&) { ++received; };
        checker.OnEndCheck = [this](TCheckUpdate* c) {
            ++ended;
            // Reading the flag inside the handler shows the order: the end event fires first, then
            // the flag falls, so a waiter on the flag also sees the event's effects.
            EXPECT_TRUE(c->bThreadRunningCheckVer) << "the running flag falls only after the end event";
        };
    }
    bool Run()
    {
        // StartCheck refuses while a check already runs (see OneCheckAtATime), so false here means
        // no worker was started.
        if (!checker.StartCheck())
            return false;
        // Up to 20 seconds for the worker to clear the flag; false means the check did not end in
        // that time.
        return WaitUntil([this] { return !checker.bThreadRunningCheckVer; }, 20000);
    }
};

} // namespace

TEST(CheckUpdateTest, VersionMarkersFromTheReply)
{
    struct TCase
    {
        const char* reply;
        int major, minor, release, build;
        bool newer;
        const char* download;
    };
    const TCase cases[] = {
        {"<html><!--CVN_version11.3.0.5--><Download>http://x/dl</Download></html>", 11, 3, 0, 5, true, "http://x/dl"},
        {"<!--CVN_version11.3.0.4-->", 11, 3, 0, 4, false, ""},
        {"<!--cvn_VERSION11.3.0.5b-->", 11, 3, 0, 5, true, ""},
        {"<!--CVN_version11. 3-->", 11, 3, 0, 0, false, ""},
        {"<!--CVN_version 12-->", 12, 0, 0, 0, true, ""},
        {"<!--CVN_version11.2.9.9-->", 11, 2, 9, 9, false, ""},
        {"<!--CVN_version11.3.1.0.7.8", 11, 3, 1, 0, true, ""}, // no closing marker: the rest
        {"<!--CVN_versionx-->", -1, -1, -1, -1, false, ""},
        {"no markers at all", -1, -1, -1, -1, false, ""},
        {"<!--CVN_version11.4--><DOWNLOAD>http://y/</download>", 11, 4, 0, 0, true, "http://y/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.reply);
        // Each case gets its own server and checker, so no state carries over between rows.
        TCheckRun run(THttpAnswer{200, c.reply});
        ASSERT_TRUE(run.Run());
        EXPECT_TRUE(run.checker.bConnected);
        EXPECT_EQ(run.received, 1);
        EXPECT_EQ(run.ended, 1);
        // The reply is kept byte for byte, markers and surrounding text included.
        EXPECT_EQ(run.checker.sStrReceived, QByteArray(c.reply));
        EXPECT_EQ(run.checker.iFoundVerMajor, c.major);
        EXPECT_EQ(run.checker.iFoundVerMinor, c.minor);
        EXPECT_EQ(run.checker.iFoundVerRelease, c.release);
        EXPECT_EQ(run.checker.iFoundVerBuild, c.build);
        EXPECT_EQ(run.checker.bFoundVersionNewer, c.newer);
        EXPECT_EQ(run.checker.sDownloadURL, QByteArray(c.download));
    }
}

TEST(CheckUpdateTest, NewerIsComparedNumberByNumber)
{
    TCheckUpdate c;
    c.iFoundVerMajor = 11;
    c.iFoundVerMinor = 3;
    c.iFoundVerRelease = 0;
    c.iFoundVerBuild = 5;
    EXPECT_TRUE(c.IsVersionNewer(11, 3, 0, 4));
    EXPECT_FALSE(c.IsVersionNewer(11, 3, 0, 5));
    EXPECT_FALSE(c.IsVersionNewer(11, 4, 0, 0));
    EXPECT_TRUE(c.IsVersionNewer(10, 9, 9, 9));
    c.iFoundVerMajor = 11, c.iFoundVerMinor = 2, c.iFoundVerRelease = 9, c.iFoundVerBuild = 9;
    EXPECT_FALSE(c.IsVersionNewer(11, 3, 0, 0));
}

TEST(CheckUpdateTest, FailedReadsCountAsNotConnected)
{
    // Empty reply, an error status, and a reply over the size limit.
    for (const THttpAnswer& answer : {THttpAnswer{200, ""}, THttpAnswer{500, "<!--CVN_version99-->"},
                                      THttpAnswer{200, QByteArray(3000, 'x') + "<!--CVN_version99-->"}}) {
        TCheckRun run(answer);
        // With a 2048-byte limit the third answer, over 3000 bytes, is too long even though its
        // version marker is valid.
        run.checker.iMaxReplyBytes = 2048;
        ASSERT_TRUE(run.Run());
        EXPECT_FALSE(run.checker.bConnected) << answer.Status << " " << answer.Body.size();
        EXPECT_EQ(run.received, 0) << "nothing to parse";
        EXPECT_EQ(run.ended, 1);
        // Nothing was parsed, so the found major keeps its -1.
        EXPECT_EQ(run.checker.iFoundVerMajor, -1);
    }
    // Over the limit without a length announced.
    THttpAnswer big{200, QByteArray(5000, 'y')};
    // Without a Content-Length header the 5000-byte body can only be refused while it is read, not
    // from the header.
    big.NoContentLength = true;
    TCheckRun run(big);
    run.checker.iMaxReplyBytes = 2048;
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.checker.bConnected);
    // Nobody listens.
    TCheckUpdate closed;
    // Nothing listens on port 1 of the loopback address; StartCheck still returns true because the
    // refused connection only shows in the worker.
    closed.sChkURL = "http://127.0.0.1:1/x";
    ASSERT_TRUE(closed.StartCheck());
    ASSERT_TRUE(WaitUntil([&] { return !closed.bThreadRunningCheckVer; }));
    EXPECT_FALSE(closed.bConnected);
    // Not a web address.
    TCheckUpdate file;
    // An address that is not http is started like any other, and the check then ends not
    // connected.
    file.sChkURL = "file:///etc/passwd";
    ASSERT_TRUE(file.StartCheck());
    ASSERT_TRUE(WaitUntil([&] { return !file.bThreadRunningCheckVer; }));
    EXPECT_FALSE(file.bConnected);
}

TEST(CheckUpdateTest, AStalledReplyEndsAtItsTimeout)
{
    THttpAnswer stall{200, "<!--CVN_version12-->"};
    stall.Stall = true;
    TCheckRun run(stall);
    // The stall timeout of 300 ms ends the read long before the 1500 ms check timeout and the 20
    // second wait in Run.
    run.checker.iStallTimeoutMs = 300;
    run.checker.iCheckTimeoutMs = 1500;
    ASSERT_TRUE(run.Run());
    EXPECT_FALSE(run.checker.bConnected);
    EXPECT_EQ(run.ended, 1);
}

TEST(CheckUpdateTest, OneCheckAtATime)
{
    THttpAnswer stall{200, "x"};
    stall.Stall = true;
    TCheckRun run(stall);
    run.checker.iStallTimeoutMs = 500;
    // The first check hangs on the stalled answer, so it is still running when the second
    // StartCheck is made.
    ASSERT_TRUE(run.checker.StartCheck());
    EXPECT_FALSE(run.checker.StartCheck()) << "a second check while one runs";
    // The 500 ms stall timeout lets the first check end, and it raises exactly one end event.
    ASSERT_TRUE(WaitUntil([&] { return !run.checker.bThreadRunningCheckVer; }));
    EXPECT_EQ(run.ended, 1);
}

// Shutting down while a read hangs stops the thread at once and raises no event afterwards.
TEST(CheckUpdateTest, DestroyingTheCheckerStopsAndJoinsItsThreads)
{
    TTestHttpServer server;
    ASSERT_TRUE(server.Listen());
    THttpAnswer stall{200, "abcdef"};
    stall.Stall = true;
    server.Route("/slow", stall);
    int events = 0;
    QElapsedTimer timer;
    {
        TCheckUpdate checker;
        // All three timeouts are a minute long, so within the 5-second bound below only the
        // destructor can end the hanging reads.
        checker.iStallTimeoutMs = 60000;
        checker.iCheckTimeoutMs = 60000;
        checker.iDownloadTimeoutMs = 60000;
        checker.sChkURL = (server.Base() + "/slow").toUtf8();
        checker.OnEndCheck = [&](TCheckUpdate*) { ++events; };
        checker.OnEndDownload = [&](TCheckUpdate*) { ++events; };
        QTemporaryDir dir;
        ASSERT_TRUE(checker.StartCheck());
        ASSERT_TRUE(checker.StartDownload((server.Base() + "/slow").toUtf8(), dir.path().toUtf8(), "f.bin"));
        // Waits until the server has seen both requests, so both the check thread and the download
        // thread are inside a read when the checker goes.
        ASSERT_TRUE(WaitUntil([&] { return server.Targets().size() == 2; }));
        timer.start();
    }
    // The destructor returned well before any timeout, so it stopped the threads instead of
    // waiting for them to time out.
    EXPECT_LT(timer.elapsed(), 5000);
    // Delivers anything queued from the threads; a count of 0 afterwards shows that no event was
    // posted after destruction.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, 0);
}

TEST(CheckUpdateTest, DownloadWritesTheFileOrNothing)
{
    TTestHttpServer server;
    ASSERT_TRUE(server.Listen());
    const QByteArray body = QByteArray(10000, 'd') + "end";
    server.Route("/f", THttpAnswer{200, body});
    server.Route("/big", THttpAnswer{200, QByteArray(9000, 'b')});
    QTemporaryDir dir;
    TCheckUpdate checker;
    // A limit of 16384 bytes lets the 10003-byte body through.
    checker.iMaxDownloadBytes = 8192 * 2;
    int ended = 0;
    checker.OnEndDownload = [&](TCheckUpdate*) { ++ended; };

    // A file already at the target name must be replaced by the download, not kept or appended to.
    QFile old(dir.filePath("f.bin"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is replaced");
    old.close();
    ASSERT_TRUE(checker.StartDownload((server.Base() + "/f").toUtf8(), dir.path().toUtf8(), "f.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !checker.bThreadRunningDownload; }));
    EXPECT_TRUE(checker.bConnected);
    // The checker keeps the folder and file name it was given.
    EXPECT_EQ(checker.sSaveFilePath, dir.path().toUtf8());
    EXPECT_EQ(checker.sSaveFileName, QByteArray("f.bin"));
    QFile got(dir.filePath("f.bin"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), body);
    got.close();

    // Over the limit, a missing page, a missing folder: failure and no file left behind.
    checker.iMaxDownloadBytes = 4096;
    for (const QByteArray& path : {QByteArray("/big"), QByteArray("/missing")}) {
        ASSERT_TRUE(checker.StartDownload((server.Base().toUtf8() + path), dir.path().toUtf8(), "g.bin"));
        ASSERT_TRUE(WaitUntil([&] { return !checker.bThreadRunningDownload; }));
        EXPECT_FALSE(checker.bConnected) << path.constData();
        // A failed download leaves no file under the target name.
        EXPECT_FALSE(QFile::exists(dir.filePath("g.bin"))) << path.constData();
    }
    // The target folder does not exist, so the file cannot be written.
    ASSERT_TRUE(checker.StartDownload((server.Base() + "/f").toUtf8(), (dir.path() + "/nope").toUtf8(), "h.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !checker.bThreadRunningDownload; }));
    EXPECT_FALSE(checker.bConnected);
    // One OnEndDownload per download: the one success and the three failures make four.
    EXPECT_EQ(ended, 4);
}

// A download is written whole beside its name: what a downloader stopped half-way left beside it
// goes with the next download of that name, while a live downloader's file stays.
TEST(CheckUpdateTest, ADeadDownloadersTemporaryFileIsSweptALiveOnesIsNot)
{
    TTestHttpServer server;
    ASSERT_TRUE(server.Listen());
    server.Route("/f", THttpAnswer{200, "new"});
    QTemporaryDir dir;
    // Two temporary files are planted beside the target name; the live one returns a descriptor
    // that stays open until the end of the test.
    const int live = test::PlantTemporary(dir.path(), "f.bin", "Ll02Vv", true);
    test::PlantTemporary(dir.path(), "f.bin", "Dd01Ee", false);
    TCheckUpdate checker;
    ASSERT_TRUE(checker.StartDownload((server.Base() + "/f").toUtf8(), dir.path().toUtf8(), "f.bin"));
    ASSERT_TRUE(WaitUntil([&] { return !checker.bThreadRunningDownload; }));
    EXPECT_TRUE(checker.bConnected);
    EXPECT_EQ(test::HostRead(dir.filePath("f.bin")), "new");
    // Hidden files are listed too, since the temporaries start with a dot: after the download only
    // the live one and the finished file are left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{".f.bin.Ll02Vv", "f.bin"}));
    ::close(live);
}

TEST(CheckUpdateTest, TextBetweenAndStateText)
{
    TCheckUpdate c;
    QByteArray v;
    // With no reply received there is nothing to search, so the result is empty.
    c.GetTextBetween(v, "<a>", "</a>");
    EXPECT_TRUE(v.isEmpty());
    QByteArray text;
    InternetConnectedStateText(INET_STATE_NO_CONNECTION | INET_STATE_LAN | INET_STATE_RAS_INSTALLED, text);
    // Each set flag adds its name after a single space, in the order shown, so the text starts
    // with a space.
    EXPECT_EQ(text, QByteArray(" No Connection LAN RAS_INSTALLED"));
}
