/*
 * Checks the message box layer without a user. Each box falls back to a cancel-like answer.
 * TScopedMsgBoxAnswers scripts answers for its scope and records each request. The indirect
 * variants shape the recorded request's style, icon name and help hook.
 */
#include "foundation/uMsgBox.h"

#include <gtest/gtest.h>

using namespace cvn;

// Without a user a box never blocks: it gets its cancel-like answer.
TEST(MsgBoxTest, HeadlessAnswersAreCancelLike)
{
    // With no scripted answers, each style yields its least committing button: OK alone gives
    // IDOK, YES/NO gives IDNO, and abort-retry-ignore gives IDABORT.
    const std::pair<std::uint32_t, int> cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO},
        {MB_RETRYCANCEL, IDCANCEL},
        {MB_CANCELTRYCONTINUE, IDCANCEL},
    };
    for (auto [style, answer] : cases)
        EXPECT_EQ(MsgBoxW(0, QStringLiteral("text"), QStringLiteral("caption"), style), answer) << style;

    TMsgBoxRequest dialog;
    dialog.Kind = TMsgBoxKind::mkMessageDialog;
    // For message dialogs the style is a set of button bits and the answer is a bit number. It is
    // No (2) when there is no Cancel, OK (3) when OK stands alone, and 11 both with Cancel and for
    // the last row, which has neither Cancel nor No.
    const std::pair<std::uint32_t, int> sets[] = {
        {(1u << 1) | (1u << 2) | (1u << 11), 11}, // Yes, No, Cancel
        {(1u << 1) | (1u << 2), 2},               // Yes, No
        {1u << 3, 3},                             // OK
        {(1u << 4) | (1u << 6) | (1u << 7), 11},  // Abort, Retry, Ignore: no cancel button
    };
    for (auto [set, answer] : sets) {
        dialog.Style = set;
        EXPECT_EQ(HeadlessMsgBoxAnswer(dialog).Result, answer) << set;
    }
}

TEST(MsgBoxTest, ScriptedAnswersAreGivenInOrderAndRequestsRecorded)
{
    // Answers are taken from the front, and every box in the scope is recorded, whether scripted
    // or not.
    TScopedMsgBoxAnswers answers{IDYES, IDNO};
    EXPECT_EQ(MsgBoxW(0, QStringLiteral("one"), QStringLiteral("c"), MB_YESNO), IDYES);
    EXPECT_EQ(MsgBoxW(0, QStringLiteral("two"), QStringLiteral("c"), MB_YESNO), IDNO);
    EXPECT_EQ(MsgBoxW(0, QStringLiteral("three"), QStringLiteral("c"), MB_YESNO), IDNO) << "queue empty: headless";
    ASSERT_EQ(answers.Requests().size(), 3u);
    EXPECT_EQ(answers.Requests()[1].Text, QStringLiteral("two"));
    {
        // An inner scope takes over the hook. Its box gets IDCANCEL and is not recorded by the
        // outer scope, which counts 4 afterwards, not 5.
        TScopedMsgBoxAnswers inner{IDCANCEL};
        EXPECT_EQ(MsgBoxW(0, QString(), QString(), MB_OKCANCEL), IDCANCEL);
    }
    EXPECT_EQ(MsgBoxW(0, QStringLiteral("four"), QString(), MB_OK), IDOK);
    EXPECT_EQ(answers.Requests().size(), 4u) << "the outer hook is back after the inner one ended";
}

TEST(MsgBoxTest, IndirectBoxesSetTheUserIconOnlyWithAnIconName)
{
    TScopedMsgBoxAnswers answers{IDOK, IDOK, IDOK};
    std::uint32_t helpContext = 0;
    // MB_USERICON passed without an icon name is dropped from the request. The help callback gets
    // the context id 1300 when the recorded PressHelp is called.
    MsgBoxIndirectW(0, QStringLiteral("t"), QStringLiteral("c"), MB_OK | MB_USERICON | MB_HELP, 1300,
                    [&](const THelpInfo& info) { helpContext = info.HelpContextId; });
    MsgBoxIndirectExW(0, 0, QStringLiteral("t"), QStringLiteral("c"), QStringLiteral("MAINICON"), MB_OK, 0, {});
    // With an empty icon name MB_USERICON stays unset, and with no help callback there is no
    // PressHelp.
    MsgBoxIndirectExW(0, 0, QStringLiteral("t"), QStringLiteral("c"), QString(), MB_OK, 0, {});
    ASSERT_EQ(answers.Requests().size(), 3u);
    EXPECT_EQ(answers.Requests()[0].Style & MB_USERICON, 0u);
    EXPECT_EQ(answers.Requests()[1].Style & MB_USERICON, MB_USERICON);
    EXPECT_EQ(answers.Requests()[2].Style & MB_USERICON, 0u);
    EXPECT_EQ(answers.Requests()[1].IconName, QStringLiteral("MAINICON"));
    ASSERT_TRUE(answers.Requests()[0].PressHelp);
    answers.Requests()[0].PressHelp();
    EXPECT_EQ(helpContext, 1300u);
    EXPECT_FALSE(answers.Requests()[2].PressHelp) << "no callback, no help";
}
