// The scan-and-fix page's passes on a copy of the demo machine: the folder pass's progress, the
// found-entry limit's stop, a machine whose registry cannot be written, and the backup dates.

#include "pages/uRegFix_Controls.h"

#include "uRegFixTestKit.h"

#include "engine/uEntriesGroups.h"
#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"

#include <QLabel>
#include <QProgressBar>

namespace cvn::test {
namespace {

class RegFixPassesTest : public ::testing::Test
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
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(RegFixPassesTest, TheFolderPassShowsItsOwnProgress)
{
    auto page = MakePage();
    TRegFixClass& engine = *page->Engine();
    engine.WaitForFinishCountDir = true; // the folders are counted before the folder pass begins
    engine.bWarningTotalFoundEntries = false;
    page->bShowWarningOnEndScan = false;
    RF_Settings().ShowScanRegKeys = false; // the scan text stands on line 1, the counts on line 2
    RF_Settings().ShowScanDirs = false;
    bool passRan = false;
    int max = -1;
    int value = -1;
    QString label;
    QString phase;
    QStringList lines;
    const auto finished = engine.OnDirScanFinished;
    engine.OnDirScanFinished = [&](TRegFixClass* e) {
        passRan = true;
        max = page->Progress->ProgressBar1->maximum();
        value = page->Progress->ProgressBar1->value();
        label = page->Progress->LabelProgress->text();
        phase = page->Progress->LabelPhase->text();
        for (int line = 0; line < 3; ++line)
            lines << page->Status->Text(line);
        finished(e);
    };
    ASSERT_TRUE(ScanAll(*page));
    ASSERT_TRUE(passRan) << "the demo machine has entries for the folder pass";
    EXPECT_EQ(phase, FormatWinW(RF_TextI(187), {2, 2}));
    ASSERT_GT(engine.iDirsCountedTotal, 0);
    EXPECT_EQ(max, engine.iDirsCountedTotal) << "the bar counts the folders, not the keys";
    EXPECT_GT(value, 0) << "the folders searched advance the bar";
    EXPECT_TRUE(label.endsWith(u'%')) << label.toStdString();
    // No line still speaks of the registry pass.
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(RF_TextI(168))) << line.toStdString();
}

} // namespace
} // namespace cvn::test
