// A page's button handler that throws: the exception guard hands it to the bug-report handler, and
// the dump's trace block ends with the enter lines of the handler and of the routine it called,
// without their exit lines. With the trace off the block holds none of the page's routines.
#include "foundation/uPelloryHandler.h"
#include "pages/uRegFixTestKit.h"
#include "support/uTestGui.h"
#include "tools/uRegBackupFull.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace cvn::test {
namespace {

class TraceDumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/dumps")));
        FreeTraceHandler();
        SetTraceEnabled(true);
        InitTraceHandler(0);
        TPelloryHandler& h = *TraceHandler();
        h.SetwsDumpFilePath(QStringLiteral("C:\\dumps"));
        h.SetwsDumpFileName(QStringLiteral("dump"));
        h.SetwsDumpFileExt(QStringLiteral("txt"));
        h.bDumpFileUnicode = false;
        h.bCreateReport = false;
        h.MsgIconType = 0;
    }
    void TearDown() override
    {
        FreeTraceHandler();
        SetTraceEnabled(m_traceWasOn);
        m_answers.reset();
        m_machine.reset();
    }
    /// The lines between the trace block's markers of the dump, oldest first.
    QList<QByteArray> TraceBlockLines() const
    {
        QFile f(m_machine->Path() + QStringLiteral("/drive_c/dumps/dump.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray dump = f.readAll();
        const QByteArray begin = "---------------TRACE----------------\r\n";
        const qsizetype from = dump.lastIndexOf(begin);
        const qsizetype to = dump.lastIndexOf("-------------END TRACE--------------");
        if (from < 0 || to < from)
            return {};
        QList<QByteArray> lines = dump.mid(from + begin.size(), to - from - begin.size()).split('\n');
        for (QByteArray& line : lines)
            line = line.chopped(line.endsWith('\r') ? 1 : 0);
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
    /// The restore page with its restore-point button clicked; the restore-point list throws.
    void ClickRestorePointButtonThatThrows()
    {
        auto page = std::make_unique<TCVN_RegBackupFull>(services, kFrameModeRestore);
        page->resize(850, 560);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        page->RestorePointsDialogHook = [](QDialog*) { throw std::runtime_error("the restore points are unreadable"); };
        auto* button = page->findChild<QPushButton*>(QStringLiteral("RRF_BtnRestoreSystemPoint"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    const bool m_traceWasOn = TraceEnabled();
    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(TraceDumpTest, TheDumpEndsWithTheThrowingHandlerAndItsCallers)
{
    ClickRestorePointButtonThatThrows();
    const QList<QByteArray> lines = TraceBlockLines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.contains(" TCVN_RegBackupFull.FrameCreate ->")) << "the page's earlier routines are there too";
    EXPECT_TRUE(lines.contains(" TCVN_RegBackupFull.FrameCreate <-"));
    // The routine the exception left, under the click handler that called it; neither left normally.
    EXPECT_EQ(lines.mid(lines.size() - 2), (QList<QByteArray>{" TCVN_RegBackupFull.RestoreSystemPointClick ->",
                                                              "   TCVN_RegBackupFull.RRF_RestoreSysBackup ->"}));
}

TEST_F(TraceDumpTest, WithTheTraceOffTheDumpHoldsNoRoutine)
{
    SetTraceEnabled(false);
    ClickRestorePointButtonThatThrows();
    const QList<QByteArray> lines = TraceBlockLines();
    ASSERT_FALSE(lines.isEmpty()) << "the exception still writes the dump";
    EXPECT_EQ(lines.last(), "*** Log trace is disabled");
    for (const QByteArray& line : lines)
        EXPECT_FALSE(line.contains("TCVN_RegBackupFull")) << line.constData();
}

} // namespace
} // namespace cvn::test
