/*
 * Tests the agent's user-facing procedures through the ShellTest fixture. These cover message
 * boxes and their help button, opening an address given as ANSI bytes, choosing a help topic,
 * reading exception-tracing limits from the main settings, and going on when a language file
 * cannot be loaded. No box is really shown: each call records a request, and the test reads it
 * back from Answers() afterwards. Every assertion about a box therefore follows the call that
 * produced it.
 */
#include "shell/uProcAgent.h"

#include "foundation/lang.h"
#include "foundation/uFolders.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "shell/uShellTestKit.h"

namespace cvn::test {
namespace {

TEST_F(ShellTest, MessageBoxHasAHelpButtonOnlyWithAHelpContext)
{
    // Help context 0: the MB_HELP bit asked for is dropped from the recorded style, so the box
    // gets no help button.
    procagent_MsgDlg(services, QStringLiteral("plain"), MB_OK | MB_HELP, 0);
    ASSERT_FALSE(Answers().Requests().empty());
    EXPECT_EQ(Answers().Requests().back().Style & MB_HELP, 0u);
    EXPECT_EQ(Answers().Requests().back().Caption, QStringLiteral("Corvenna 11.3"));

    procagent_MsgDlg(services, QStringLiteral("with help"), MB_OK | MB_HELP, 260);
    // The request is copied out, so pressing its help button later acts only through the services
    // object, which procagent_LastHelpTopic reads.
    const TMsgBoxRequest r = Answers().Requests().back();
    EXPECT_NE(r.Style & MB_HELP, 0u);
    EXPECT_EQ(r.HelpContext, 260u);
    ASSERT_TRUE(r.PressHelp);
    // Pressing help passes the box's context to the help procedure, so the last topic becomes 260.
    r.PressHelp();
    EXPECT_EQ(procagent_LastHelpTopic(services), 260u);
}

TEST_F(ShellTest, AnAnsiAddressIsOpenedAsTheTextItSpells)
{
    // An empty byte array returns false before any box is requested.
    EXPECT_FALSE(procagent_OpenURLA(services, QByteArray())) << "nothing to open";
    EXPECT_TRUE(Answers().Requests().empty());
    // A file the machine does not hold: the failure names the address as the user reads it.
    EXPECT_FALSE(procagent_OpenURLA(services, "C:\\nowhere\\caf\xe9.txt"));
    ASSERT_EQ(Answers().Requests().size(), 1u);
    // The byte 0xE9 in the ANSI path must reach the text as the character é, inserted into
    // language message 1 through FormatWinW.
    EXPECT_EQ(Answers().Requests()[0].Text,
              FormatWinW(LangM(services, 1), {QStringLiteral("C:\\nowhere\\caf\u00e9.txt")}));
}

TEST(ProcAgentHelpTest, TopicComesFromTheRequestOrTheDefault)
{
    TCvnServices services;
    // With a third argument of 0 the requested topic is used as it is, and a requested 0 stays 0.
    procagent_ShowHelp(services, 1300, 0, 0);
    EXPECT_EQ(procagent_LastHelpTopic(services), 1300u);
    procagent_ShowHelp(services, 0, 0, 0);
    EXPECT_EQ(procagent_LastHelpTopic(services), 0u) << "the contents";
    // With a nonzero third argument a nonzero fourth argument replaces the topic; a zero one keeps
    // the requested 1300.
    procagent_ShowHelp(services, 1300, 1, 77);
    EXPECT_EQ(procagent_LastHelpTopic(services), 77u);
    procagent_ShowHelp(services, 1300, 1, 0);
    EXPECT_EQ(procagent_LastHelpTopic(services), 1300u) << "HELP_CONTEXT with topic 0 falls back";
}

TEST_F(ShellTest, ExceptionSettingsAreReadWithTheirLimits)
{
    auto main = MakeMainWindow(services);
    struct TCase
    {
        const char* Value;
        std::int32_t Lines;
    };
    // Stored text and the trace limit read back: 100000, -1 and the empty string fall back to
    // 1000, while 0 and 99999 are kept.
    const TCase cases[] = {{"100000", 1000}, {"0", 0}, {"-1", 1000}, {"99999", 99999}, {"", 1000}};
    for (const TCase& c : cases) {
        services.Settings().MainSettings->WriteString(QStringLiteral("Main"), QStringLiteral("ExcptCatcherMaxCount"),
                                                      QString::fromLatin1(c.Value));
        // Each pass rewrites the value and then reloads, so the handler's limit reflects only the
        // current case.
        procagent_LoadIniExcptSettings(services, *services.Settings().MainSettings);
        ASSERT_NE(TraceHandler(), nullptr);
        EXPECT_EQ(TraceHandler()->iMaxTraceLines(), c.Lines) << c.Value;
    }
    // "TraceProcOnExcpt" false leaves a debug log that is on, on.
    services.Shell().bDebugLog = true;
    services.Settings().MainSettings->WriteBool(QStringLiteral("Main"), QStringLiteral("TraceProcOnExcpt"), false);
    procagent_LoadIniExcptSettings(services, *services.Settings().MainSettings);
    EXPECT_TRUE(services.Shell().bDebugLog);
    services.Shell().bDebugLog = false;
    EXPECT_GT(CheckVerSettings(services).DateInstall, 40000) << "a missing install date is today";
}

TEST_F(ShellTest, AMissingLanguageFileIsReportedAndTheProgramGoesOn)
{
    auto main = MakeMainWindow(services);
    services.Settings().MainSettings->WriteString(QStringLiteral("Setup"), QStringLiteral("DefLang"),
                                                  QStringLiteral("klingon.lan"));
    TLang other(QStringLiteral("Corvenna"));
    // DefLang is copied from the Setup section into LangFile, and the call succeeds without the
    // file being looked for.
    EXPECT_TRUE(procagent_SetLangSettings(services, &other));
    EXPECT_EQ(other.LangFile, QStringLiteral("klingon.lan"));
    // A folder without language files: the English error box, and the program goes on.
    other.SetPathToLangFiles(GetTempDirW());
    // The temp folder holds no language files, so LangInit returns false but still leaves an
    // English text at index 1.
    EXPECT_FALSE(procagent_LangInit(services, &other));
    EXPECT_TRUE(Answers().Requests().back().Text.startsWith(QStringLiteral("Error in language file. Please")));
    EXPECT_EQ(other.GetTextIW(1), QStringLiteral("Error in language file"));
}

} // namespace
} // namespace cvn::test
