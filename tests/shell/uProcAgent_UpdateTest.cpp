/*
 * Drives the update check end to end against a local HTTP server. It covers the check request,
 * reading the reply, the result dialogs, the download of new exclusion definitions with its digest
 * check and installation, and the rules that decide when a check is due. UpdateFlowTest builds a
 * temporary machine with a program folder, a temp folder and settings that point the update server
 * at the test server. Its language file makes each message read as its own key, so a dialog's text
 * names the messages it shows. The fixture also fixes "now", records opened URLs instead of
 * opening them and binds the checker's reply handler as the main window does. Box answers are
 * scripted with TScopedMsgBoxAnswers, and the recorded requests are checked afterwards.
 */
#include "shell/uProcAgent.h"

#include "foundation/lang.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uSysTools.h"
#include "pagekit/uServices.h"
#include "shell/chkupd.h"
#include "shell/uHttpTestServer.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cvn;
using cvn::test::THttpAnswer;
using cvn::test::TTempMachine;
using cvn::test::TTestHttpServer;
using cvn::test::WaitUntil;

namespace {

using test::HostRead;

// Dates in the cases are written relative to this value, and the flow stores it wherever it
// records the date of a check.
constexpr TDateTime kNow = 46000.5; // a fixed "now" as a day number

// An ASSERT failure here returns only from this helper; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// A machine with a program folder C:\prog (holding "excluded.def"), a Temp folder C:\temp, the
/// settings file, a language file whose message N reads "M<N>" (36 and 83 take an argument), and
/// an update server on 127.0.0.1 that the settings name.
class UpdateFlowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Folders are declared before Open builds the machine; files are written afterwards
        // through host paths.
        m.Folder("prog").Folder("temp").Folder("ProgramData/Corvenna");
        m.Open();
        WriteAll(m.HostPath("drive_c/prog/excluded.def"), kOldDefs);
        // Interface entries I1 to I240 and messages M1 to M160 each read as their own key.
        QByteArray lan = "program=Corvenna\r\nlanguage=English\r\n;" + QByteArray(700, '-') + "\r\n[Interface]\r\n";
        for (int i = 1; i <= 240; ++i)
            lan += "I" + QByteArray::number(i) + "=I" + QByteArray::number(i) + "\r\n";
        lan += "\r\n[Messages]\r\n";
        for (int i = 1; i <= 160; ++i) {
            QByteArray text = "M" + QByteArray::number(i);
            if (i == 36)
                text += " %s";
            lan += "M" + QByteArray::number(i) + "=" + text + "\r\n";
        }
        WriteAll(m.HostPath("drive_c/prog/english.lan"), lan);
        // Loads into the TLang that the services object owns, which the member initialiser created
        // before SetUp runs.
        ASSERT_TRUE(lang.LoadFromFile(QStringLiteral("C:\\prog\\english.lan")));
        services.Settings().MainSettings = OpenSettingsFileW(GetMainSettingsFileW());
        settings = services.Settings().MainSettings.get();
        ASSERT_TRUE(server.Listen());
        // The check goes to the local server; installed definitions version 5 is what the offers
        // are compared against.
        settings->WriteString("Main", "UpdateServer", server.Base());
        settings->WriteString("Main", "DefFileVer", "5");
        procagent_LoadCheckVerSettings(services, *settings);

        TProcAgentContext& c = ProcAgentContext(services);
        // Reset first so that only the fields set next carry into the test.
        c = TProcAgentContext{};
        c.ProgramDir = QStringLiteral("C:\\prog\\");
        c.TempDir = QStringLiteral("C:\\temp\\");
        // Now is fixed so stored dates can be compared exactly with kNow.
        c.Now = [] { return kNow; };
        // Opening a URL only records it and reports success, so no browser starts.
        c.OpenURL = [this](const QString& url) {
            opened << url;
            return true;
        };
        TUpdateFlowState& f = UpdateFlow(services);
        // The flow state lives in services and may still hold flags from a previous test, so each
        // one is cleared.
        f.ChckVerStarted = f.bAskingConnection = f.bAutoCheckUpdate = f.bCheckCancelled = false;
        f.FormCancel.reset();
        f.MachineId.clear();
        services.Shell().bRestartAfterUpdate = false;
        CheckVerSettings(services) = TCheckVerSettings{};
        // The settings were just reset to defaults, so they are loaded again from the file.
        procagent_LoadCheckVerSettings(services, *settings);

        // As the main window binds the checker.
        checker.OnReceived = [this](TCheckUpdate* c, bool& skip) {
            ChckUpdProcessReceivedStr(services, *c, skip,
                                      [this](TCheckUpdate* s) { OnEndDownloadExclFile(services, s); });
        };
    }
    void TearDown() override
    {
        // Waits for the checker's threads so none of them still runs once the test has ended.
        checker.StopAndWait();
        UpdateFlow(services).FormCancel.reset();
        ProcAgentContext(services) = TProcAgentContext{};
    }

    /// A reply announcing definitions version 6 at `url` with `digest`.
    static QByteArray DefReply(const QByteArray& url, const QByteArray& digest)
    {
        // The program version in the comment matches the version sent in the request, so only the
        // definitions (6 against the installed 5) are newer.
        return "<html><!--CVN_version11.3.0.0--><exc_def_ver>6</exc_def_ver><exc_def_url>" + url +
               "</exc_def_url><exc_def_checksum>" + digest + "</exc_def_checksum></html>";
    }
    /// Runs a check from the menu until the check and any download have ended.
    void RunMenuCheck()
    {
        ended = 0;
        // The end callback counts its calls, so a check that ends twice or never fails the EXPECT
        // below.
        procagent_StartCheckUpdate(services, checker, [this](TCheckUpdate* c) {
            ++ended;
            procagent_EndCheckUpdate(services, *c);
        });
        // Waits up to 20 seconds for both the version thread and the download thread to stop.
        ASSERT_TRUE(
            WaitUntil([this] { return !checker.bThreadRunningCheckVer && !checker.bThreadRunningDownload; }, 20000));
        EXPECT_EQ(ended, 1);
        // A cleared ChckVerStarted shows that the end procedure ran.
        EXPECT_FALSE(UpdateFlow(services).ChckVerStarted);
    }
    QString DefPath() { return m.HostPath("drive_c/prog/excluded.def"); }

    const QByteArray kOldDefs = QByteArray("old definitions\r\n") + QByteArray(100, 'o');
    const QByteArray kNewDefs = QByteArray("new definitions\r\n") + QByteArray(5000, 'n');
    TTempMachine m;
    /// The procedures read the settings and the language from the services object they are handed.
    TCvnServices services;
    TLang& lang = *(services.Language().Lang = std::make_unique<TLang>(QStringLiteral("Corvenna")));
    TNTSettingsStorageW* settings = nullptr;
    TTestHttpServer server;
    TCheckUpdate checker;
    QStringList opened;
    int ended = 0;
};

/// What a task dialog shows: instruction and content, or, where the system has no task dialog,
/// the message box standing in for it (content, two line breaks, instruction).
QString Shown(const TMsgBoxRequest& r)
{
    // A task dialog records instruction and text separately, and they are joined with " / ".
    if (r.Kind == TMsgBoxKind::mkTaskDialog)
        return r.Instruction + QStringLiteral(" / ") + r.Text;
    const qsizetype split = r.Text.lastIndexOf(QStringLiteral("\r\n\r\n"));
    // In the message box the instruction follows the last blank line, so it is moved to the front:
    // "M154\r\nM155\r\n\r\nM156" becomes "M156 / M154\r\nM155".
    return split < 0 ? r.Text : r.Text.mid(split + 4) + QStringLiteral(" / ") + r.Text.left(split);
}

QByteArray Md5Hex(const QByteArray& bytes)
{
    // Lower-case hex; some tests upper-case it to show that the digest comparison ignores case.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

TEST_F(UpdateFlowTest, NewDefinitionsAreDownloadedVerifiedAndInstalled)
{
    // The digest is upper-case hex and the download URL is on the test server, so the download is
    // allowed and then verified.
    server.Route(
        "/cgi-bin/usrdata/chckupd.pl",
        THttpAnswer{200, DefReply((server.Base() + "/defs/excluded.def").toUtf8(), Md5Hex(kNewDefs).toUpper())});
    server.Route("/defs/excluded.def", THttpAnswer{200, kNewDefs});
    // Yes to the offer of new definitions, No to the restart question.
    TScopedMsgBoxAnswers answers{IDYES, IDNO};
    RunMenuCheck();

    ASSERT_EQ(answers.Requests().size(), 2u);
    // First the offer (messages 154 and 155 under instruction 156), then the restart question.
    EXPECT_EQ(Shown(answers.Requests()[0]), "M156 / M154\r\nM155");
    EXPECT_EQ(Shown(answers.Requests()[1]), "M151\r\nM153 / M152");
    EXPECT_EQ(HostRead(DefPath()), kNewDefs);
    // The copy downloaded into the temp folder is deleted once it is installed.
    EXPECT_FALSE(QFile::exists(m.HostPath("drive_c/temp/excluded.def.new"))) << "the download is removed";
    EXPECT_EQ(QDir(m.HostPath("drive_c/prog")).entryList(QDir::Files), (QStringList{"english.lan", "excluded.def"}))
        << "no copy is left beside it";
    EXPECT_FALSE(services.Shell().bRestartAfterUpdate);

    // "DefFileVer" reached the file, and so did the date of the check.
    TNTSettingsStorageW reread(GetMainSettingsFileW(), TStorageKind::skIniFile);
    // The new version and the check date reach the settings file itself, so a fresh reader sees
    // them.
    EXPECT_EQ(reread.ReadString("Main", "DefFileVer", ""), "6");
    EXPECT_DOUBLE_EQ(reread.ReadFloat("Main", "DateLastCheckVersion", 0), kNow);

    // The request: the check path with prog, ver and mid in this order; mid is the installation's
    // random id kept in the settings.
    ASSERT_EQ(server.Targets().size(), 2);
    const QByteArray target = server.Targets()[0];
    const QString mid = reread.ReadString("Main", "MachineID", "");
    EXPECT_TRUE(IsValidMachineID(mid)) << mid.toStdString();
    // The query holds prog, ver and mid in this order, and the mid sent is the one saved in the
    // settings.
    EXPECT_EQ(target, "/cgi-bin/usrdata/chckupd.pl?prog=CVN&ver=11.3.0.0&mid=" + mid.toLatin1());
    EXPECT_TRUE(server.Headers()[0].contains("User-Agent: Mozilla/2.0 (Update)"));
    EXPECT_EQ(server.Targets()[1], "/defs/excluded.def");

    // The restart question answered Yes.
    settings->WriteString("Main", "DefFileVer", "6");
    server.Route("/cgi-bin/usrdata/chckupd.pl",
                 THttpAnswer{200, DefReply((server.Base() + "/defs/excluded.def").toUtf8(), Md5Hex(kNewDefs))
                                      .replace("<exc_def_ver>6", "<exc_def_ver>7")});
    TScopedMsgBoxAnswers again{IDYES, IDYES};
    RunMenuCheck();
    EXPECT_TRUE(services.Shell().bRestartAfterUpdate);
    EXPECT_EQ(settings->ReadString("Main", "DefFileVer", ""), "7");
}

// The definitions are installed as the layer writes its own files: what an installer stopped
// half-way left beside "excluded.def" goes, a live installer's file stays.
TEST_F(UpdateFlowTest, ADeadInstallersTemporaryFileIsSweptALiveOnesIsNot)
{
    server.Route(
        "/cgi-bin/usrdata/chckupd.pl",
        THttpAnswer{200, DefReply((server.Base() + "/defs/excluded.def").toUtf8(), Md5Hex(kNewDefs).toUpper())});
    server.Route("/defs/excluded.def", THttpAnswer{200, kNewDefs});
    const QString prog = m.HostPath("drive_c/prog");
    // One temporary is held open by a live process, and the descriptor returned is kept; the other
    // looks left behind by a dead installer.
    const int live = test::PlantTemporary(prog, "excluded.def", "Ll02Vv", true);
    test::PlantTemporary(prog, "excluded.def", "Dd01Ee", false);
    TScopedMsgBoxAnswers answers{IDYES, IDNO};
    RunMenuCheck();
    EXPECT_EQ(HostRead(DefPath()), kNewDefs);
    // Only the live installer's hidden temporary remains beside the installed file.
    EXPECT_EQ(QDir(prog).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".excluded.def.Ll02Vv", "english.lan", "excluded.def"}));
    ::close(live);
}

TEST_F(UpdateFlowTest, AnyFailureLeavesTheInstalledDefinitionsAsTheyWere)
{
    // The download URL on the test server, used by the cases that reach a download.
    const QByteArray url = (server.Base() + "/defs/excluded.def").toUtf8();
    server.Route("/defs/excluded.def", THttpAnswer{200, kNewDefs});
    // Same body with status 500, so a failed download is kept apart from a bad digest.
    server.Route("/defs/broken", THttpAnswer{500, kNewDefs});
    struct TCase
    {
        const char* what;
        QByteArray reply;
        int downloads; // requests of the definitions that reach the server
    };
    // Same port, but named localhost rather than the server's own host, so the host check refuses
    // it before any download.
    const QByteArray otherHost = "http://localhost:" + QByteArray::number(server.Port()) + "/defs/excluded.def";
    // Digest faults and the server error make one download request each; a foreign host or scheme
    // is refused with no request at all.
    const TCase cases[] = {
        {"wrong digest", DefReply(url, Md5Hex("something else")), 1},
        {"digest not 32 digits", DefReply(url, Md5Hex(kNewDefs).left(31)), 1},
        {"digest not hexadecimal", DefReply(url, Md5Hex(kNewDefs).left(30) + "zz"), 1},
        {"server error", DefReply((server.Base() + "/defs/broken").toUtf8(), Md5Hex(kNewDefs)), 1},
        {"another host", DefReply(otherHost, Md5Hex(kNewDefs)), 0},
        {"another scheme", DefReply("ftp://127.0.0.1/defs/excluded.def", Md5Hex(kNewDefs)), 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        server.Route("/cgi-bin/usrdata/chckupd.pl", THttpAnswer{200, c.reply});
        // Targets pile up across cases, so the count is a difference: one check plus the downloads
        // made.
        const qsizetype before = server.Targets().size();
        TScopedMsgBoxAnswers answers{IDYES};
        RunMenuCheck();
        EXPECT_EQ(server.Targets().size() - before, 1 + c.downloads);
        EXPECT_EQ(HostRead(DefPath()), kOldDefs) << "byte-identical";
        ASSERT_EQ(answers.Requests().size(), 2u);
        // After Yes to the offer every failure ends with warning M157.
        EXPECT_EQ(answers.Requests()[1].Text, "M157");
        EXPECT_EQ(answers.Requests()[1].Style & MB_ICONMASK, MB_ICONWARNING);
        EXPECT_FALSE(QFile::exists(m.HostPath("drive_c/temp/excluded.def.new")));
        EXPECT_EQ(QDir(m.HostPath("drive_c/prog")).entryList(QDir::Files),
                  (QStringList{"english.lan", "excluded.def"}));
        // The installed version stays at 5, and no restart is requested.
        EXPECT_EQ(settings->ReadString("Main", "DefFileVer", ""), "5");
        EXPECT_FALSE(services.Shell().bRestartAfterUpdate);
    }
}

TEST_F(UpdateFlowTest, ResultDialogsByReply)
{
    // A newer program: its download page is offered; a reply naming something other than a web
    // page gets the maker's site instead.
    server.Route("/cgi-bin/usrdata/chckupd.pl",
                 THttpAnswer{200, "<!--CVN_version11.4.0.2--><Download>http://dl.example/11.4</Download>"
                                  "<exc_def_ver>9</exc_def_ver>"});
    {
        TScopedMsgBoxAnswers answers{IDYES};
        RunMenuCheck();
        ASSERT_EQ(answers.Requests().size(), 1u) << "a newer program hides the definitions";
        // M36 shows the new version, and Yes opens the Download URL through the fixture's OpenURL.
        EXPECT_EQ(Shown(answers.Requests()[0]), "M156 / M36 11.4.0.2");
        EXPECT_EQ(opened, QStringList{"http://dl.example/11.4"});
    }
    server.Route("/cgi-bin/usrdata/chckupd.pl",
                 THttpAnswer{200, "<!--CVN_version12--><Download>file:///bin/sh</Download>"});
    {
        TScopedMsgBoxAnswers answers{IDYES};
        RunMenuCheck();
        EXPECT_EQ(Shown(answers.Requests().at(0)), "M156 / M36 12.0.0.0");
        EXPECT_EQ(opened.last(), QString::fromLatin1(kMakerWebSite));
    }
    // Definitions not newer, or none installed: no offer, "no new version".
    for (const char* installed : {"6", ""}) {
        settings->WriteString("Main", "DefFileVer", installed);
        server.Route("/cgi-bin/usrdata/chckupd.pl",
                     THttpAnswer{200, "<!--CVN_version11.3.0.0--><exc_def_ver>6</exc_def_ver>"});
        TScopedMsgBoxAnswers answers;
        RunMenuCheck();
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Text, "M37");
    }
    // No connection: the warning, and the failure date.
    server.Route("/cgi-bin/usrdata/chckupd.pl", THttpAnswer{500, "oops"});
    {
        TScopedMsgBoxAnswers answers;
        RunMenuCheck();
        ASSERT_EQ(answers.Requests().size(), 1u);
        // Two sentences: the first ends with its full stop before the line break.
        EXPECT_EQ(answers.Requests()[0].Text, "M62: M38.\r\nM14");
        // The failure date is set to the fixed now.
        EXPECT_DOUBLE_EQ(CheckVerSettings(services).DateLastConnectionFailed, kNow);
    }
    // An automatic background check shows nothing for these.
    UpdateFlow(services).bAutoCheckUpdate = true;
    {
        TScopedMsgBoxAnswers answers;
        // Starts the connection check directly rather than from the menu, and waits only for the
        // version thread.
        StartConnectionVerCheck(services, checker, [this](TCheckUpdate* c) { procagent_EndCheckUpdate(services, *c); });
        ASSERT_TRUE(WaitUntil([this] { return !checker.bThreadRunningCheckVer; }));
        EXPECT_TRUE(answers.Requests().empty());
    }
}

TEST_F(UpdateFlowTest, CheckIsDueByTheSettings)
{
    struct TCase
    {
        const char* what;
        std::int32_t period;
        TDateTime lastCheck, lastAsk, lastFail;
        std::int32_t install;
        bool due;
    };
    // With period 7 a check is due once 7 full days have passed, and 6.9 is not enough. Period 0
    // turns checks off. A question asked under a day ago, or a connection failure 0.2 days ago,
    // holds it back. An install day of 46001, which is after 46000.5, blocks it, while 46000 does
    // not.
    const TCase cases[] = {
        {"never checked", 7, 0, 0, 0, 0, true},
        {"checked 7 days ago", 7, kNow - 7, 0, 0, 0, true},
        {"checked 6.9 days ago", 7, kNow - 6.9, 0, 0, 0, false},
        {"period 0 is off", 0, 0, 0, 0, 0, false},
        {"asked less than a day ago", 7, 0, kNow - 0.5, 0, 0, false},
        {"asked a day ago", 7, 0, kNow - 1, 0, 0, true},
        {"connection failed hours ago", 7, 0, 0, kNow - 0.2, 0, false},
        {"installed in the future", 7, 0, 0, 0, 46001, false},
        {"installed today", 7, 0, 0, 0, 46000, true},
    };
    for (const TCase& c : cases) {
        // Every date field is overwritten on each pass, so no case inherits another's values.
        TCheckVerSettings& s = CheckVerSettings(services);
        s.PeriodCheckVersion = c.period;
        s.DateLastCheckVersion = c.lastCheck;
        s.DateAskCheckUpdateAgent = c.lastAsk;
        s.DateLastConnectionFailed = c.lastFail;
        s.DateInstall = c.install;
        EXPECT_EQ(IsDateOfVersionCheck(services), c.due) << c.what;
    }
}

TEST_F(UpdateFlowTest, SettingsAreReadWithTheirRules)
{
    // 31, -1 and text that is not a number fall back to 7, while 0 and 30 are kept.
    for (const auto& [stored, read] : {std::pair{"31", 7}, {"-1", 7}, {"0", 0}, {"30", 30}, {"x", 7}}) {
        settings->WriteString("Main", "PeriodCheckVersion", stored);
        procagent_LoadCheckVerSettings(services, *settings);
        EXPECT_EQ(CheckVerSettings(services).PeriodCheckVersion, read) << stored;
    }
    settings->WriteString("Main", "UpdateServer", "");
    procagent_LoadCheckVerSettings(services, *settings);
    // An empty server setting is replaced by kDefaultUpdateServer.
    EXPECT_EQ(CheckVerSettings(services).UpdateServer, QString::fromLatin1(kDefaultUpdateServer));

    // Dates of 0 or less keep the value held; the day counts are taken as they are.
    TCheckVerSettings& s = CheckVerSettings(services);
    s.DateLastCheckVersion = 100;
    settings->WriteFloat("Main", "DateLastCheckVersion", -5);
    settings->WriteFloat("Main", "DateLastConnectionFailed", 200.25);
    settings->WriteInteger("Main", "AgentMaxDaysAskCheckUpdate", 3);
    // -5 is ignored so 100 remains, while 200.25 and 3 are taken.
    procagent_LoadIniVersionCheckDate(services, *settings);
    EXPECT_EQ(s.DateLastCheckVersion, 100);
    EXPECT_EQ(s.DateLastConnectionFailed, 200.25);
    EXPECT_EQ(s.AgentMaxDaysAskCheckUpdate, 3);
}

TEST_F(UpdateFlowTest, RequestValuesArePercentEncoded)
{
    // Space, ampersand, equals sign, slash and é (UTF-8 C3 A9) are percent-encoded, so the id
    // cannot break up the query.
    UpdateFlow(services).MachineId = QStringLiteral("A B&c=d/é");
    const QByteArray url = BuildCheckUrl(services);
    EXPECT_EQ(url,
              server.Base().toUtf8() + "/cgi-bin/usrdata/chckupd.pl?prog=CVN&ver=11.3.0.0&mid=A%20B%26c%3Dd%2F%C3%A9");
    // The server named with a path or without a scheme.
    CheckVerSettings(services).UpdateServer = QStringLiteral("update.example.org:8080/ignored?q=1");
    EXPECT_EQ(
        BuildCheckUrl(services),
        "http://update.example.org:8080/cgi-bin/usrdata/chckupd.pl?prog=CVN&ver=11.3.0.0&mid=A%20B%26c%3Dd%2F%C3%A9");
    // Downloads only from the configured host and port.
    CheckVerSettings(services).UpdateServer = QStringLiteral("http://Update.Example.org");
    // The host is compared without case, and an explicit port 80 equals the one implied by http.
    EXPECT_TRUE(IsUpdateHostUrl(services, "http://update.example.org/x/excluded.def"));
    EXPECT_TRUE(IsUpdateHostUrl(services, "http://UPDATE.example.org:80/x"));
    EXPECT_FALSE(IsUpdateHostUrl(services, "http://update.example.org:81/x"));
    // A longer host ending, user info, a file: scheme and https, whose default port is 443, are
    // each refused.
    EXPECT_FALSE(IsUpdateHostUrl(services, "http://update.example.org.evil.net/x"));
    EXPECT_FALSE(IsUpdateHostUrl(services, "http://user@update.example.org/x"));
    EXPECT_FALSE(IsUpdateHostUrl(services, "file:///update.example.org/x"));
    EXPECT_FALSE(IsUpdateHostUrl(services, "https://update.example.org/x")) << "another port by its scheme";
}

TEST_F(UpdateFlowTest, DigestTextIs32HexDigits)
{
    // Digits of either case are accepted, and byte 5 is read from "55" as 0x55.
    const auto d = DigestFromHex("00112233445566778899aabbccddeeFF");
    EXPECT_EQ(d[0], 0x00);
    EXPECT_EQ(d[5], 0x55);
    EXPECT_EQ(d[15], 0xFF);
    const std::array<std::uint8_t, 16> zero{};
    // A text that is too short, has a 0x prefix or starts with a sign gives the zero-filled array.
    EXPECT_EQ(DigestFromHex("0011"), zero);
    EXPECT_EQ(DigestFromHex("0x112233445566778899aabbccddeeff"), zero);
    EXPECT_EQ(DigestFromHex("+1112233445566778899aabbccddeeff"), zero);
}

// The automatic check with a question: refusing with the box ticked holds the next question back
// one full period.
TEST_F(UpdateFlowTest, RefusingTheQuestionWithTheBoxTicked)
{
    server.Route("/cgi-bin/usrdata/chckupd.pl", THttpAnswer{200, "<!--CVN_version11.3.0.0-->"});
    // With background checking off, the automatic check asks the user first.
    CheckVerSettings(services).CheckVersionBackground = false;
    UpdateFlow(services).bAutoCheckUpdate = true;
    // Answer 1 means Yes on the confirmation box, with its check box ticked.
    TMsgBoxAnswer confirm(1); // mbuYes
    confirm.CheckBoxState = true;
    // Cancel on question M67, then the ticked Yes on the confirmation.
    TScopedMsgBoxAnswers answers{IDCANCEL, confirm};
    procagent_StartCheckUpdatesMessage(services, checker,
                                       [this](TCheckUpdate* c) { procagent_EndCheckUpdate(services, *c); });
    ASSERT_GE(answers.Requests().size(), 2u);
    EXPECT_EQ(answers.Requests()[0].Text, "M67");
    EXPECT_EQ(answers.Requests()[1].Text, "M70\r\n\r\nM69");
    EXPECT_EQ(answers.Requests()[1].CheckBoxCaption, "M72");
    // The ask date becomes kNow + 6; since a question waits a day after that date, the next one
    // comes at kNow + 7, a full period on.
    EXPECT_DOUBLE_EQ(CheckVerSettings(services).DateAskCheckUpdateAgent, kNow + 7 - 1);
    ASSERT_TRUE(WaitUntil([this] { return !checker.bThreadRunningCheckVer; }));
    EXPECT_FALSE(UpdateFlow(services).ChckVerStarted);
}

// Cancel on the connecting form before the reply: no result is shown, the date is still stored.
TEST_F(UpdateFlowTest, CancellingTheConnectingFormHidesTheResult)
{
    THttpAnswer stall{200, "<!--CVN_version12-->"};
    stall.Stall = true;
    server.Route("/cgi-bin/usrdata/chckupd.pl", stall);
    // Shortens the wait on the stalled reply to 400 ms.
    checker.iStallTimeoutMs = 400;
    TScopedMsgBoxAnswers answers;
    procagent_StartCheckUpdate(services, checker, [this](TCheckUpdate* c) { procagent_EndCheckUpdate(services, *c); });
    // A start from the menu shows the connecting form at once.
    ASSERT_TRUE(UpdateFlow(services).FormCancel);
    EXPECT_TRUE(UpdateFlow(services).FormCancel->isVisible());
    // A second start meanwhile does nothing.
    procagent_StartCheckUpdate(services, checker, [this](TCheckUpdate* c) { procagent_EndCheckUpdate(services, *c); });
    // Rejecting the form stands for its Cancel button; afterwards the form is released and
    // bCheckCancelled is set.
    UpdateFlow(services).FormCancel->reject(); // its Cancel button hides it
    ASSERT_TRUE(WaitUntil([this] { return !checker.bThreadRunningCheckVer; }, 20000));
    EXPECT_TRUE(answers.Requests().empty());
    EXPECT_TRUE(UpdateFlow(services).bCheckCancelled);
    EXPECT_FALSE(UpdateFlow(services).FormCancel);
    EXPECT_FALSE(UpdateFlow(services).ChckVerStarted);
    // Only one request reached the server, so the second start sent none.
    EXPECT_EQ(server.Targets().size(), 1);
    TNTSettingsStorageW reread(GetMainSettingsFileW(), TStorageKind::skIniFile);
    // The cancelled, stalled check is stored as a failed connection at the fixed now.
    EXPECT_DOUBLE_EQ(reread.ReadFloat("Main", "DateLastConnectionFailed", 0), kNow);
}

// The reply comes while the question is still open: nothing is shown then; OK shows the result at once.
TEST_F(UpdateFlowTest, AReplyDuringTheQuestionIsShownAfterOK)
{
    server.Route("/cgi-bin/usrdata/chckupd.pl", THttpAnswer{200, "<!--CVN_version11.3.0.0-->"});
    CheckVerSettings(services).CheckVersionBackground = false;
    UpdateFlow(services).bAutoCheckUpdate = true;
    std::vector<TMsgBoxRequest> seen;
    bool endedDuringQuestion = false;
    // The hook takes the place of scripted answers, and the previous hook is put back after the
    // call.
    const TMsgBoxAnswerHook previous =
        SetMsgBoxAnswerHook([&](const TMsgBoxRequest& r) -> std::optional<TMsgBoxAnswer> {
            seen.push_back(r);
            if (r.Text == "M67") {
                // The user reads slowly: the check ends meanwhile.
                EXPECT_TRUE(WaitUntil([this] { return !checker.bThreadRunningCheckVer; }));
                endedDuringQuestion = !UpdateFlow(services).ChckVerStarted;
                return IDOK;
            }
            // Every other box gets the default headless answer.
            return HeadlessMsgBoxAnswer(r);
        });
    procagent_StartCheckUpdatesMessage(services, checker,
                                       [this](TCheckUpdate* c) { procagent_EndCheckUpdate(services, *c); });
    SetMsgBoxAnswerHook(previous);
    EXPECT_TRUE(endedDuringQuestion);
    ASSERT_EQ(seen.size(), 2u) << "the question, then the result";
    EXPECT_EQ(seen[1].Text, "M37");
    EXPECT_FALSE(UpdateFlow(services).FormCancel) << "the connecting form closed with the result";
    // OK on the question stores now itself as the ask date, unlike the refusal with the box
    // ticked.
    EXPECT_DOUBLE_EQ(CheckVerSettings(services).DateAskCheckUpdateAgent, kNow);
}
