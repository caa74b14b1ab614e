// The scan-and-fix page's file dialogs through the real dialog road: the scripted dialog answers
// with a host path, as the toolkit's does, and the page works with the machine's Windows path (the
// undo file of the fix, "Save found entries"); a host path on no drive is refused and nothing is
// written there.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"
#include "pagekit/uFileDialogs.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <ctime>

namespace cvn::test {
namespace {

class RegFixFileDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>();
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    QString DriveC(const QString& rel) const { return m_machine->Path() + QStringLiteral("/drive_c/") + rel; }
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(RegFixFileDialogsTest, TheUndoFileChosenWithTheButtonIsTheWindowsPathTheFixWrites)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    const int checked = page->Engine()->GetTotalCheckedEntriesCount();
    ASSERT_GT(checked, 0);
    page->BitBtnNextClick(); // step 3
    ASSERT_TRUE(QDir().mkpath(DriveC(QStringLiteral("undo chosen"))));
    std::vector<TFileDialogRequest> asked;
    TScopedFileDialogHook hook([&](const TFileDialogRequest& r) {
        asked.push_back(r);
        return DriveC(QStringLiteral("undo chosen/mine.reg"));
    });
    page->BitBtnUndoFileClick();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Kind, TFileDialogKind::fdSaveFile);
    EXPECT_TRUE(asked[0].StartHostFolder.isEmpty() || asked[0].StartHostFolder.startsWith(u'/'))
        << "the dialog opens on a host folder: " << asked[0].StartHostFolder.toStdString();
    EXPECT_EQ(page->EditUndoFile->text(), QStringLiteral("C:\\undo chosen\\mine.reg"));
    page->BitBtnNextClick(); // the fix
    EXPECT_TRUE(page->bFixDone);
    EXPECT_GT(page->iModifyCheckedOK, 0);
    EXPECT_TRUE(QFile::exists(DriveC(QStringLiteral("undo chosen/mine.reg"))));
}

TEST_F(RegFixFileDialogsTest, FoundEntriesAreSavedWhereTheDialogSays)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(QDir().mkpath(DriveC(QStringLiteral("out"))));
    TScopedFileDialogHook hook([&](const TFileDialogRequest&) { return DriveC(QStringLiteral("out/found.txt")); });
    QString chosen;
    ASSERT_TRUE(page->procSaveFoundEntriesAsText(0, chosen));
    EXPECT_EQ(chosen, QStringLiteral("C:\\out\\found.txt"));
    EXPECT_TRUE(QFile::exists(DriveC(QStringLiteral("out/found.txt"))));
    EXPECT_EQ(RF_Settings().LastTextDir, QStringLiteral("C:\\out"));
}

TEST_F(RegFixFileDialogsTest, APathOnNoDriveIsRefusedAndNothingIsWrittenThere)
{
    auto page = MakePage();
    ASSERT_TRUE(ScanAll(*page));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.path() + QStringLiteral("/found.txt");
    TScopedFileDialogHook hook([&](const TFileDialogRequest&) { return outside; });
    QString chosen;
    m_answers->Push(IDOK);
    EXPECT_FALSE(page->procSaveFoundEntriesAsText(0, chosen));
    EXPECT_FALSE(QFile::exists(outside));
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(m_answers->Requests().back().Text, FormatWinW(LangM(1500), {outside}));

    page->BitBtnNextClick(); // step 3
    const QString before = page->EditUndoFile->text();
    m_answers->Push(IDOK);
    page->BitBtnUndoFileClick();
    EXPECT_EQ(page->EditUndoFile->text(), before) << "the refused path is not taken";
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

TEST_F(RegFixFileDialogsTest, TheLastScanTimeIsStoredInTheClockItIsReadIn)
{
    // A zone far from UTC, so that a day number written in one clock and read in the other shows.
    const QByteArray keep = qgetenv("TZ");
    qputenv("TZ", "TST-09:30");
    ::tzset();
    auto page = MakePage();
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(ScanAll(*page));
    const QDateTime after = QDateTime::currentDateTime();
    // The home page, the agent and the settings read it with FromDayNumber: local time.
    const QDateTime stored = FromDayNumber(RF_Settings().DateLastRegistryScan);
    EXPECT_GE(stored, before.addSecs(-1)) << stored.toString(Qt::ISODate).toStdString();
    EXPECT_LE(stored, after.addSecs(1)) << stored.toString(Qt::ISODate).toStdString();
    page.reset();
    if (keep.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", keep);
    ::tzset();
}

} // namespace
} // namespace cvn::test
