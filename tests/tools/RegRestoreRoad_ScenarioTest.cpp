// Fix through the scan-and-fix page with an undo file, then put everything back through the
// restore page: the registry is as it was before the fix, the undo file gets its restored-on
// line and every restored item is unchecked. A key that cannot be written keeps its items
// checked, the failures are counted and shown, and the file is not stamped.

#include "tools/uRegRestore.h"

#include "pages/uRegFixTestKit.h"
#include "support/uRegDump.h"
#include "support/uTestGui.h"
#include "tools/uShowRegChanges.h"

#include "controls/uCheckTree.h"
#include "foundation/uMsgBox.h"
#include "foundation/uStrTools.h"
#include "pages/uRegFix_Controls.h"
#include "platform/uWinFiles.h"
#include "support/uTestPictures.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeWidget>

namespace cvn::test {
namespace {

const QString kUndoName = QStringLiteral("2026_12_14_120000.reg");

class RegRestoreRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/undo"));
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    /// Scans everything and fixes it with the undo file C:\undo\<kUndoName>.
    void FixWithUndoFile()
    {
        auto page = MakePage(services);
        ASSERT_TRUE(ScanAll(*page));
        page->BitBtnNextClick(); // step 3
        page->EditUndoFile->setText(QStringLiteral("C:\\undo\\") + kUndoName);
        page->BitBtnNextClick(); // the fix
        ASSERT_TRUE(page->bFixDone);
        ASSERT_GT(page->iModifyCheckedOK, 0);
    }
    /// The restore page with the undo file opened and every top node checked.
    std::unique_ptr<TCVN_RegRestore> OpenAllChecked()
    {
        services.Settings().MainSettings->Reload();
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                      QStringLiteral("C:\\undo\\"));
        (void)services.Settings().MainSettings->UpdateFile();
        auto page = std::make_unique<TCVN_RegRestore>(services);
        page->resize(860, 600);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        EXPECT_TRUE(page->rb_SetSelectedBackupFile(kUndoName));
        EXPECT_TRUE(WaitUntil([&] { return !page->Busy(); }));
        for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
            page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
        return page;
    }
    static int CheckedNodes(QTreeWidget* tree)
    {
        int n = 0;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* node) {
            n += NodeStateIndex(node) == 1 ? 1 : 0;
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            walk(tree->topLevelItem(i));
        return n;
    }
    /// The undo file as text (UTF-16 with its mark, or 8-bit).
    QString UndoText() const
    {
        const QByteArray b = UndoBytes();
        if (b.startsWith("\xFF\xFE"))
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
        return QString::fromLatin1(b);
    }
    QByteArray UndoBytes() const
    {
        return ReadHostFile(m_machine->Path() + QStringLiteral("/drive_c/undo/") + kUndoName);
    }
    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
};

TEST_F(RegRestoreRoadTest, FixThenRestoreEverythingGivesTheRegistryBackAndStampsTheFile)
{
    const QStringList before = DumpWholeRegistry();
    ASSERT_NO_FATAL_FAILURE(FixWithUndoFile());
    ASSERT_NE(DumpWholeRegistry(), before);
    auto page = OpenAllChecked();
    ASSERT_GT(page->rb_TreeView->topLevelItemCount(), 0);

    m_answers->Push(IDYES);
    const std::size_t asked = m_answers->Requests().size();
    page->rb_ButRestoreClick();
    EXPECT_TRUE(page->Busy()) << "the write-back runs in a worker";
    QApplication::processEvents();
    EXPECT_TRUE(page->grab().save(TestPicturePath(QStringLiteral("regrestore_restoring.png"))));
    EXPECT_FALSE(page->rb_ListView->isEnabled());
    EXPECT_TRUE(page->BitBtnNext->isEnabled()) << "Stop stays";
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));

    const auto& requests = m_answers->Requests();
    ASSERT_EQ(requests.size(), asked + 1) << "one question, no failure shown";
    EXPECT_TRUE(requests.back().Text.contains(QStringLiteral("HKEY_CURRENT_USER: "))) << "the question counts per root";
    EXPECT_EQ(page->LastOutcome().Failed, 0) << page->LastOutcome().Errors.join(u'\n').toStdString();
    EXPECT_GT(page->LastOutcome().Written, 0);
    // "Written back" counts what the question named, the same way: the fix's undo file names some
    // keys in several blocks, each key counted once.
    int named = 0;
    static const QRegularExpression root(QStringLiteral("^HKEY_[A-Z_]+: (.*)$"), QRegularExpression::MultilineOption);
    for (auto m = root.globalMatch(requests.back().Text); m.hasNext();)
        for (const QString& part : m.next().captured(1).split(QStringLiteral(", ")))
            named += QString(part).replace(QChar(0x00A0), QLatin1Char(' ')).section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_EQ(page->LastOutcome().Written, named) << requests.back().Text.toStdString();
    EXPECT_TRUE(page->LblStatus1->text().contains(QString::number(named))) << page->LblStatus1->text().toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
    EXPECT_EQ(CheckedNodes(page->rb_TreeView), 0) << "every restored item is unchecked";
    const QStringList lines = UndoText().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(";date_CVN_Created: "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(";date_CVN_Restored: "))) << lines[2].toStdString();
    EXPECT_FALSE(page->rb_ListView->topLevelItem(0)->text(2).isEmpty()) << "the list shows the restore";
}

TEST_F(RegRestoreRoadTest, AKeyThatCannotBeWrittenStaysCheckedIsCountedAndTheFileIsNotStamped)
{
    ASSERT_NO_FATAL_FAILURE(FixWithUndoFile());
    const QByteArray undo = UndoBytes();
    auto page = OpenAllChecked();
    // Every key of the user's hive turns read-only.
    QFile rules(m_machine->Path() + QStringLiteral("/corvenna-keysecurity.txt"));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    rules.write("HKEY_CURRENT_USER\\Software\tro\nHKEY_LOCAL_MACHINE\\Software\tro\n");
    rules.close();
    TMachine::Close();
    TMachine::Open(m_machine->Path());

    m_answers->Push(IDYES);
    page->rb_ButRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    EXPECT_GT(page->LastOutcome().Failed, 0);
    EXPECT_GT(CheckedNodes(page->rb_TreeView), 0) << "what was not written stays checked";
    EXPECT_TRUE(page->LblStatus1->text().contains(QString::number(page->LastOutcome().Failed)));
    EXPECT_EQ(UndoBytes(), undo) << "a file with unwritten items is not stamped";
    const auto& requests = m_answers->Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests.back().Style & 0xF0, MB_ICONERROR) << "the failures are shown";
    // The box lists what it counts: a line per key or value not written (a key once, however many
    // blocks of the undo file name it), the rest counted in its "... and N more" line.
    const QString box = requests.back().Text;
    const QStringList lines = box.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.front(), FormatWinW(LangM(services, 1100), {page->LastOutcome().Failed}));
    static const QRegularExpression more(QStringLiteral("^\\D*(\\d+)\\D*$"));
    int listed = 0;
    bool moreSeen = false;
    for (const QString& line : lines.mid(1)) {
        if (line.startsWith(QStringLiteral("HKEY_"))) {
            listed += moreSeen ? 0 : 1;
        } else if (!moreSeen && more.match(line).hasMatch()) {
            listed += more.match(line).captured(1).toInt();
            moreSeen = true;
        }
    }
    EXPECT_EQ(listed, page->LastOutcome().Failed) << box.toStdString();
}

TEST_F(RegRestoreRoadTest, NothingCheckedAsksNothingAndWritesNothing)
{
    ASSERT_NO_FATAL_FAILURE(FixWithUndoFile());
    const QStringList fixed = DumpWholeRegistry();
    auto page = OpenAllChecked();
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 0);
    const std::size_t asked = m_answers->Requests().size();
    page->rb_ButRestoreClick();
    EXPECT_FALSE(page->Busy());
    ASSERT_EQ(m_answers->Requests().size(), asked + 1);
    EXPECT_EQ(m_answers->Requests().back().Style & 0xF0, MB_ICONWARNING);
    EXPECT_EQ(DumpWholeRegistry(), fixed);
}

} // namespace
} // namespace cvn::test
