/*
 * Checks the single-instance guard. TerminateThisInstanceW looks for a named mutex that another
 * instance holds. When the name is free it takes the mutex; otherwise it asks the user, or only
 * warns, through the message box, and returns true when this instance should end.
 * TScopedMsgBoxAnswers supplies the answers in order and records each request, so the prompts can
 * be checked without a window.
 */
#include "foundation/twocopies.h"

#include "foundation/uMsgBox.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;

TEST(TwoCopiesTest, FirstInstanceTakesTheMutex)
{
    TTempMachine m;
    m.Open();
    TScopedMsgBoxAnswers answers;
    // Nobody else holds the name, so the call returns false (keep running) and takes the mutex for
    // this instance.
    EXPECT_FALSE(TerminateThisInstanceW(0, QStringLiteral("Corvenna 1.0"), QStringLiteral("Corvenna"), true));
    EXPECT_TRUE(DoesMutexExistW(QStringLiteral("Corvenna")));
    EXPECT_TRUE(answers.Requests().empty()) << "nobody is asked at the first start";
    // The unit keeps one instance mutex at a time, so a second name is refused while the first is
    // held.
    EXPECT_FALSE(CreateInstanceMutexW(QStringLiteral("Other"))) << "the unit holds one already";
    // Releasing the held mutex is what frees the name for the check below.
    ReleaseInstanceMutex();
    EXPECT_FALSE(DoesMutexExistW(QStringLiteral("Corvenna")));
}

// Another instance holds the mutex: the user decides; No ends this one.
TEST(TwoCopiesTest, SecondInstanceAsks)
{
    TTempMachine m;
    m.Open();
    TMutexHandle other = CreateMutexSecurityW(QStringLiteral("Corvenna"));
    ASSERT_NE(other, 0);
    {
        TScopedMsgBoxAnswers answers{IDNO, IDYES};
        // The first queued answer is IDNO, so this call returns true (end this instance); the
        // second answer, IDYES, makes the next call return false.
        EXPECT_TRUE(TerminateThisInstanceW(7, QStringLiteral("Corvenna 1.0"), QStringLiteral("Corvenna"), true));
        EXPECT_FALSE(TerminateThisInstanceW(7, QStringLiteral("Corvenna 1.0"), QStringLiteral("Corvenna"), true));
        ASSERT_EQ(answers.Requests().size(), 2u);
        const TMsgBoxRequest& q = answers.Requests()[0];
        EXPECT_EQ(q.Text, QStringLiteral("Another program instance is already running! \r\nRun anyway?"));
        EXPECT_EQ(q.Caption, QStringLiteral("Corvenna 1.0"));
        EXPECT_EQ(q.Style, MB_ICONQUESTION | MB_YESNO);
        EXPECT_EQ(q.Owner, 7u);
    }
    {
        TScopedMsgBoxAnswers answers{IDOK};
        // With the last argument false the user is not asked: a warning with a lone OK button is
        // shown, and the call returns true.
        EXPECT_TRUE(TerminateThisInstanceW(0, QStringLiteral("c"), QStringLiteral("Corvenna"), false));
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Text, QStringLiteral("Another program instance is already running!"));
        EXPECT_EQ(answers.Requests()[0].Style, MB_ICONWARNING | MB_OK);
    }
    ReleaseMutexHandle(other);
    // ReleaseMutexHandle zeroes the handle it releases; a handle that is already zero is left as
    // it is.
    EXPECT_EQ(other, 0);
    EXPECT_FALSE(DoesMutexExistW(QStringLiteral("Corvenna")));
    TMutexHandle none = 0;
    ReleaseMutexHandle(none);
    EXPECT_EQ(none, 0);
}
