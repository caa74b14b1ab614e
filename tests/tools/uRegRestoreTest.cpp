// The undo-file restore page on a copy of the demo machine: the list of the undo folder with its
// dates and sizes, one file opened as a tree (pictured for review), the restore with its question
// and its failures, deleting and viewing undo files.

#include "tools/uRegRestore.h"

#include "controls/GradFill.h"
#include "pages/uRegFixTestKit.h"
#include "support/uTestFiles.h"
#include "support/uTestGui.h"
#include "tools/uShowRegChanges.h"
#include "tools/uToolHeader.h"
#include "tools/uToolSettings.h"
#include "tools/uTreeFindDialog.h"

#include "controls/uCheckTree.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uDpi.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uLastRun.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "support/uTestPictures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include <unistd.h>

namespace cvn::test {
namespace {

const QByteArray kUndoA = "Windows Registry Editor Version 5.00\r\n\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Restore Test\\Recent]\r\n"
                          "\"File1\"=\"C:\\\\Users\\\\user\\\\Documents\\\\missing.txt\"\r\n"
                          "\"Count\"=dword:00000003\r\n\r\n"
                          "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Classes\\.zzq]\r\n"
                          "@=\"zzqfile\"\r\n"
                          "\"Content Type\"=\"text/zzq\"\r\n";
const QByteArray kUndoB = "Windows Registry Editor Version 5.00\r\n"
                          ";date_CVN_Created: 2026-12-10 08:01:02\r\n"
                          ";date_CVN_Restored: 2026-12-11 09:15:00\r\n\r\n"
                          "[HKEY_CURRENT_USER\\Software\\Restore Test\\Other]\r\n"
                          "\"Name\"=\"value\"\r\n";

class RegRestorePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        m_folder = m_machine->Path() + QStringLiteral("/drive_c/undo");
        QDir().mkpath(m_folder);
        Write(QStringLiteral("2026_12_13_101500.reg"), kUndoA);
        Write(QStringLiteral("2026_12_10_080102.reg"), kUndoB);
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                      QStringLiteral("C:\\undo\\"));
        (void)services.Settings().MainSettings->UpdateFile();
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(m_folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    std::unique_ptr<TCVN_RegRestore> MakeRestorePage()
    {
        auto page = std::make_unique<TCVN_RegRestore>(services);
        page->resize(860, 600);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        return page;
    }
    static int RowOf(TCVN_RegRestore& page, const QString& name)
    {
        for (int i = 0; i < page.rb_ListView->topLevelItemCount(); ++i)
            if (page.rb_ListView->topLevelItem(i)->text(0) == name)
                return i;
        return -1;
    }
    static bool Open(TCVN_RegRestore& page, const QString& name)
    {
        if (!page.rb_SetSelectedBackupFile(name))
            return false;
        return WaitUntil([&] { return !page.Busy(); }) && page.rb_TreeView->topLevelItemCount() > 0;
    }
    static QString ShotPath(const QString& name) { return TestPicturePath(name); }

    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
    QString m_folder;
    const QString m_startFolder = QDir::currentPath();
};

TEST_F(RegRestorePageTest, ListsTheUndoFilesWithDatesAndSizesAndShowsOneAsATree)
{
    auto page = MakeRestorePage();
    EXPECT_EQ(page->UndoFolder(), QStringLiteral("C:\\undo\\"));
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    const int b = RowOf(*page, QStringLiteral("2026_12_10_080102.reg"));
    ASSERT_GE(b, 0);
    QTreeWidgetItem* rowB = page->rb_ListView->topLevelItem(b);
    EXPECT_FALSE(rowB->text(1).isEmpty());
    EXPECT_FALSE(rowB->text(2).isEmpty()) << "the restored-on line is shown";
    EXPECT_EQ(rowB->text(3), QLocale().toString(qlonglong(kUndoB.size())));
    EXPECT_EQ(b, 1) << "newest made-on date first";
    EXPECT_FALSE(page->BitBtnNext->isEnabled()) << "nothing to restore yet";

    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    EXPECT_EQ(page->LblStatus1->text(), QStringLiteral("2026_12_13_101500.reg"));
    EXPECT_TRUE(page->BitBtnNext->isEnabled());
    EXPECT_TRUE(page->BitBtnSearch->isEnabled());
    EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 2);
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regrestore_tree.png"))));

    // Two files show as one tree; the status names both.
    page->rb_ListView->topLevelItem(b)->setSelected(true);
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_TRUE(page->LblStatus1->text().contains(QStringLiteral(", ")));
    // No file selected: an empty tree and Restore off.
    page->rb_ListView->clearSelection();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 0);
    EXPECT_FALSE(page->BitBtnNext->isEnabled());
}

TEST_F(RegRestorePageTest, TheQuestionWarnsOfAFileOfOtherOriginButNotOfTheSnapshotPagesUndoFile)
{
    // The snapshot page's undo file carries the made-on line from the start; a file from elsewhere
    // is neither named like an undo file nor marked.
    Write(QStringLiteral("Undo Snapshot A.reg"), "Windows Registry Editor Version 5.00\r\n"
                                                 ";date_CVN_Created: 2026-12-12 10:00:00\r\n\r\n"
                                                 "[HKEY_CURRENT_USER\\Software\\Restore Test\\Snap]\r\n"
                                                 "\"V\"=\"1\"\r\n");
    Write(QStringLiteral("downloaded.reg"), "Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Restore Test\\Other]\r\n"
                                            "\"V\"=\"1\"\r\n");
    auto page = MakeRestorePage();
    const struct
    {
        const char* Name;
        bool Warned;
    } cases[] = {{"Undo Snapshot A.reg", false}, {"downloaded.reg", true}, {"2026_12_13_101500.reg", false}};
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.Name);
        ASSERT_TRUE(Open(*page, name)) << c.Name;
        for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
            page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
        const std::size_t asked = m_answers->Requests().size();
        m_answers->Push(IDNO);
        page->rb_ButRestoreClick();
        ASSERT_EQ(m_answers->Requests().size(), asked + 1) << c.Name;
        const QString question = m_answers->Requests().back().Text;
        EXPECT_EQ(question.contains(FormatWinW(LangM(services, 1104), {PathJoinW(page->UndoFolder(), name)})), c.Warned)
            << question.toStdString();
        EXPECT_FALSE(question.contains(FormatWinW(LangM(services, 1103), {PathJoinW(page->UndoFolder(), name)})))
            << "every file is the user's own";
    }
}

TEST_F(RegRestorePageTest, TheListKeepsItsHeightAndColumnWidthsAt96DpiInTheSettings)
{
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    s.WriteInteger(QStringLiteral("RegRestore"), QStringLiteral("ListViewHeight"), 120);
    s.WriteInteger(QStringLiteral("RegRestore"), QStringLiteral("RBLVC.Width.0"), 240);
    (void)s.UpdateFile();
    auto page = MakeRestorePage();
    const std::uint32_t dpi = WidgetDpi(page.get());
    EXPECT_EQ(page->Splitter1->sizes().value(0), ScaleDpi(dpi, 120)) << "the stored height, scaled";
    EXPECT_EQ(page->rb_ListView->columnWidth(0), ScaleDpi(dpi, 240));
    const int total = page->Splitter1->sizes().value(0) + page->Splitter1->sizes().value(1);
    page->Splitter1->setSizes({200, total - 200});
    ASSERT_TRUE(page->GetCanClose()); // the page keeps its settings when asked to close
    s.Reload();
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegRestore"), QStringLiteral("ListViewHeight"), 0),
              UnscaleDpi(dpi, page->Splitter1->sizes().value(0)));
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegRestore"), QStringLiteral("RBLVC.Width.0"), 0),
              UnscaleDpi(dpi, page->rb_ListView->columnWidth(0)));
}

TEST_F(RegRestorePageTest, LongFileNamesInTheStatusAreCutWithAnEllipsisAndDoNotWidenThePage)
{
    const QString longName = QStringLiteral("2026_12_14_101500.reg");
    Write(longName, kUndoA);
    auto page = MakeRestorePage();
    page->resize(420, 600);
    QApplication::processEvents();
    {
        const QSignalBlocker block(page->rb_ListView);
        for (const QString& name :
             {QStringLiteral("2026_12_13_101500.reg"), QStringLiteral("2026_12_10_080102.reg"), longName})
            page->rb_ListView->topLevelItem(RowOf(*page, name))->setSelected(true);
    }
    page->rb_ListViewSelectItem();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy() && page->LblStatus1->text().count(QStringLiteral(", ")) == 2; }));
    QApplication::processEvents();
    auto* status = qobject_cast<TToolStatusLabel*>(page->LblStatus1);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->ShownText().endsWith(QChar(0x2026))) << status->ShownText().toStdString();
    EXPECT_LE(status->width(), page->width());
    EXPECT_LT(status->sizeHint().width(), status->fontMetrics().horizontalAdvance(status->text()))
        << "the text does not ask for its whole width";
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regrestore_narrow.png"))));
}

// At 96 dpi in the program's window width the undo files' names, dates and sizes fit their
// columns; pictured for a look.
TEST_F(RegRestorePageTest, EveryColumnOfTheUndoFileListFitsItsTexts)
{
    Write(QStringLiteral("2026_12_15_164500.reg"), kUndoB);
    auto page = MakeRestorePage();
    page->resize(850, 580);
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 3);
    EXPECT_TRUE(WaitUntil([&] { return CutColumns(page->rb_ListView).isEmpty(); }, 2000))
        << CutColumns(page->rb_ListView).toStdString();
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regrestore_columns_fit.png"))));
}

TEST_F(RegRestorePageTest, ViewShowsTheFileInAReadOnlyViewerOfItsOwn)
{
    auto page = MakeRestorePage();
    ASSERT_TRUE(page->rb_SetSelectedBackupFile(QStringLiteral("2026_12_10_080102.reg")));
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    page->rb_ButViewClick();
    ASSERT_NE(page->Viewer(), nullptr);
    auto* text = page->Viewer()->findChild<QPlainTextEdit*>(QStringLiteral("ViewerText"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->toPlainText().contains(QStringLiteral("Restore Test\\Other")));
    page->Viewer()->close();
}

TEST_F(RegRestorePageTest, DeleteAsksThenDeletesTheSelectedFileAndReadsTheFolderAgain)
{
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    page->rb_ButDeleteClick(); // answered No
    EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    ASSERT_EQ(m_answers->Requests().size(), 1u);
    EXPECT_TRUE(m_answers->Requests()[0].Text.contains(QStringLiteral("2026_12_13_101500.reg")));
    m_answers->Push(IDYES);
    page->rb_ButDeleteClick();
    EXPECT_FALSE(QFile::exists(m_folder + QStringLiteral("/2026_12_13_101500.reg")));
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 1);
    EXPECT_EQ(page->rb_ListView->topLevelItem(0)->text(0), QStringLiteral("2026_12_10_080102.reg"));
    EXPECT_TRUE(page->LblStatus1->text().contains(QStringLiteral("2026_12_13_101500.reg")));
    EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 0);
}

/// Calls back with every key press that reaches the object it watches.
class TKeyWatch : public QObject
{
public:
    explicit TKeyWatch(std::function<void(QKeyEvent*)> onKey) : m_onKey(std::move(onKey)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_onKey(static_cast<QKeyEvent*>(event));
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QKeyEvent*)> m_onKey;
};

// Reading the folder again, by Enter in the folder box or by Browse (to the same folder or none),
// keeps the selected row and shows its file's tree again: the row is not left highlighted over an
// empty tree with Search and Restore off.
TEST_F(RegRestorePageTest, ReadingTheFolderAgainShowsTheSelectedRowsTreeAgain)
{
    auto page = MakeRestorePage();
    const QString name = QStringLiteral("2026_12_13_101500.reg");
    const QString host = m_folder;
    const struct
    {
        const char* Way;
        std::function<void()> Act;
    } cases[] = {
        {"Enter", [&] { QTest::keyClick(page->rb_EditFolder, Qt::Key_Return); }},
        {"Browse to the same folder",
         [&] {
             const TScopedFileDialogHook dialog([&](const TFileDialogRequest&) { return host; });
             page->RB_BtnBrowse->click();
         }},
        {"Browse cancelled",
         [&] {
             const TScopedFileDialogHook dialog([](const TFileDialogRequest&) { return QString(); });
             page->RB_BtnBrowse->click();
         }},
    };
    // The Enter goes no further than the folder box: the main window presses the focused button on
    // an Enter that comes up to it, and once the box is disabled for the read that is Stop.
    int entersBeyond = 0;
    TKeyWatch watch([&](QKeyEvent* key) {
        if (key->key() == Qt::Key_Return)
            ++entersBeyond;
    });
    page->installEventFilter(&watch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Way);
        ASSERT_TRUE(Open(*page, name));
        c.Act();
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
        ASSERT_EQ(page->rb_ListView->selectedItems().size(), 1);
        EXPECT_EQ(page->rb_ListView->selectedItems().first()->text(0), name);
        EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 2) << "the selected row's file is read again";
        EXPECT_TRUE(page->BitBtnNext->isEnabled());
        EXPECT_TRUE(page->BitBtnSearch->isEnabled());
        EXPECT_EQ(page->LblStatus1->text(), name);
    }
    EXPECT_EQ(entersBeyond, 0) << "the Enter in the folder box reached the page";
    page->removeEventFilter(&watch);
    // Without a selection the folder reads into an empty tree, and the status names no file.
    page->rb_ListView->clearSelection();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    QTest::keyClick(page->rb_EditFolder, Qt::Key_Return);
    EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 0);
    EXPECT_FALSE(page->BitBtnNext->isEnabled());
    EXPECT_TRUE(page->LblStatus1->text().isEmpty());
}

// The list and the folder box are disabled while a file is read, which moves the focus on to Stop:
// the control the user was in gets it back once the read ends, so the arrow keys walk on through the
// files and a second Enter in the folder box reads the folder again instead of pressing Restore.
TEST_F(RegRestorePageTest, TheControlTheUserWasInKeepsTheFocusAcrossARead)
{
    auto page = MakeRestorePage();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    const struct
    {
        const char* Way;
        QWidget* Control;
        Qt::Key Key;
    } cases[] = {
        {"the first file by the arrow key", page->rb_ListView, Qt::Key_Down},
        {"the second file by the arrow key", page->rb_ListView, Qt::Key_Down},
        {"Enter in the folder box", page->rb_EditFolder, Qt::Key_Return},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Way);
        c.Control->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), c.Control);
        QTest::keyClick(c.Control, c.Key);
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
        EXPECT_GT(page->rb_TreeView->topLevelItemCount(), 0) << "a file was read";
        EXPECT_EQ(QApplication::focusWidget(), c.Control);
    }
    ASSERT_EQ(page->rb_ListView->selectedItems().size(), 1);
    EXPECT_EQ(page->rb_ListView->selectedItems().first()->text(0), QStringLiteral("2026_12_10_080102.reg"))
        << "two steps down the list";
}

// A restore that fails on many items lists the first few and says how many more failed: the box
// fits a screen 768 pixels high (it showed one line per item, taller than the screen) also at 144
// dpi, where the toolkit draws it half as large again: 512 pixels at 96 dpi.
TEST_F(RegRestorePageTest, TheBoxOfAHundredFailuresFitsTheScreen)
{
    QByteArray file =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Restore Test\\Locked]\r\n";
    for (int i = 0; i < 100; ++i)
        file += "\"Value number " + QByteArray::number(i) + "\"=\"C:\\\\Program Files\\\\Gone\\\\file" +
                QByteArray::number(i) + ".dll\"\r\n";
    Write(QStringLiteral("2026_12_14_130000.reg"), file);
    // The key is there, and read-only: none of its values can be written.
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Restore Test\\Locked"), 0, KEY_ALL_ACCESS,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    {
        QFile rules(m_machine->Path() + QStringLiteral("/corvenna-keysecurity.txt"));
        ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
        rules.write("HKEY_CURRENT_USER\\Software\\Restore Test\\Locked\tro\n");
    }
    TMachine::Close();
    TMachine::Open(m_machine->Path());
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_14_130000.reg")));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    m_answers->Push(IDYES);
    page->rb_ButRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    ASSERT_EQ(page->LastOutcome().Failed, 100) << page->LastOutcome().Errors.join(u'\n').toStdString();
    const TMsgBoxRequest box = m_answers->Requests().back();
    ASSERT_EQ(box.Style & 0xF0, MB_ICONERROR);
    const QStringList lines = box.Text.split(QLatin1Char('\n'));
    EXPECT_LT(lines.size(), 12) << box.Text.toStdString();
    EXPECT_TRUE(lines.contains(FormatWinW(LangM(services, 1108), {95}))) << box.Text.toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("100"))) << "the summary comes first";

    // The box as the user sees it.
    m_answers.reset();
    InstallMsgBoxPresenter();
    QSize shown;
    const TDialogScript before = SetDialogScript([&](QDialog& d) {
        shown = d.frameGeometry().size();
        EXPECT_TRUE(d.grab().save(ShotPath(QStringLiteral("regrestore_failures.png"))));
        d.reject();
    });
    (void)procagent_MsgDlg(services, box.Text, MB_ICONERROR, 0);
    SetDialogScript(before);
    SetMsgBoxPresenter({});
    m_answers = std::make_unique<TScopedMsgBoxAnswers>();
    EXPECT_GT(shown.height(), 0);
    EXPECT_LE(shown.height(), 768 * 2 / 3) << "taller than a screen of 768 pixels at 144 dpi";
}

TEST_F(RegRestorePageTest, AFolderThatDoesNotExistIsReportedAndTheListStays)
{
    auto page = MakeRestorePage();
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    EXPECT_FALSE(page->rb_ReadBackupFiles(QStringLiteral("C:\\no such folder\\")));
    ASSERT_EQ(m_answers->Requests().size(), 1u);
    EXPECT_EQ(m_answers->Requests()[0].Style & 0xF0, MB_ICONERROR);
    EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    EXPECT_EQ(page->UndoFolder(), QStringLiteral("C:\\undo\\"));
    EXPECT_EQ(QDir::currentPath(), m_startFolder) << "the process's folder never changes";
}

/// "UndoPath" as the settings file holds it now, read anew.
QString StoredUndoPath(const TCvnServices& services)
{
    const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
    return s ? s->ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QStringLiteral("-"))
             : QStringLiteral("(unreadable)");
}

// A folder the page only reads is refused with its true reason, told once in a box: one that does not exist,
// one Windows could not hold (the name rule's reason), a file or a path through one, a path that is no whole
// Windows path. Typed and taken by Enter or Browse, the folder in use stays with its list and the tree of
// the file selected; nothing is made, and the folder stored stays.
TEST_F(RegRestorePageTest, AFolderItOnlyReadsIsRefusedOnceWithItsTrueReasonAndTheFolderInUseStays)
{
    WriteAll(m_machine->Path() + QStringLiteral("/drive_c/windows/win.ini"), "[fonts]\r\n");
    const auto listing = [&] { return NamesBelow(m_machine->Path(), {QStringLiteral("corvenna-")}); };
    const QStringList before = listing();
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {"C:\\NewUndoDir", "C:\\NewUndoDir does not exist"},
        {"C:\\CON", "the folder C:\\CON is no folder Windows can hold: the name \"CON\" is that of the device CON, "
                    "which Windows keeps for itself"},
        {"C:\\windows\\win.ini", "C:\\windows\\win.ini is not a folder"},
        {"C:\\windows\\win.ini\\undo", "C:\\windows\\win.ini is not a folder"},
        {"\\\\server\\undo", "the folder \\\\server\\undo is no whole Windows path: an undo folder is named with its "
                             "drive and that drive's root, such as C:\\Undo"},
    };
    const QString name = QStringLiteral("2026_12_13_101500.reg");
    for (const bool browse : {false, true}) {
        auto page = MakeRestorePage();
        ASSERT_TRUE(Open(*page, name));
        for (const auto& c : cases) {
            SCOPED_TRACE((browse ? "Browse " : "Enter ") + c.typed.toStdString());
            page->rb_EditFolder->setFocus();
            page->rb_EditFolder->selectAll();
            QTest::keyClicks(page->rb_EditFolder, c.typed);
            const std::size_t asked = m_answers->Requests().size();
            if (browse) {
                // The folder dialog cancelled: the field's folder is read as it stands.
                const TScopedFileDialogHook dialog([](const TFileDialogRequest&) { return QString(); });
                page->RB_BtnBrowse->click();
            } else {
                QTest::keyClick(page->rb_EditFolder, Qt::Key_Return);
            }
            ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
            ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "told once";
            const TMsgBoxRequest box = m_answers->Requests().back();
            EXPECT_EQ(box.Style & 0xF0, MB_ICONERROR);
            EXPECT_EQ(box.Text, QStringLiteral("The folder \"") + c.typed + QStringLiteral("\" was not taken, as ") +
                                    c.reason + QStringLiteral(". The folder \"C:\\undo\\\" stays in use."));
            EXPECT_EQ(page->UndoFolder(), QStringLiteral("C:\\undo\\"));
            EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2) << "the list stays";
            ASSERT_EQ(page->rb_ListView->selectedItems().size(), 1);
            EXPECT_EQ(page->rb_ListView->selectedItems().first()->text(0), name);
            EXPECT_EQ(page->rb_TreeView->topLevelItemCount(), 2) << "the tree stays";
        }
        EXPECT_TRUE(page->GetCanClose());
        EXPECT_EQ(StoredUndoPath(services), QStringLiteral("C:\\undo\\"));
        EXPECT_EQ(listing(), before) << "nothing is made";
    }
}

// A stored undo folder the page cannot list is told once, in a box, as the page opens, with its true reason;
// it stays the undo folder (the fix makes a missing one) until another one is taken, and nothing is made.
TEST_F(RegRestorePageTest, AStoredFolderItCannotListIsToldOnceAsThePageOpensAndKept)
{
    WriteAll(m_machine->Path() + QStringLiteral("/drive_c/windows/win.ini"), "[fonts]\r\n");
    const auto listing = [&] { return NamesBelow(m_machine->Path(), {QStringLiteral("corvenna-")}); };
    const QStringList before = listing();
    const struct
    {
        QString stored;
        QString reason;
    } cases[] = {
        {"C:\\NewUndoDir\\", "C:\\NewUndoDir does not exist"},
        {"C:\\CON\\", "is no folder Windows can hold: the name \"CON\" is that of the device CON"},
        {"C:\\windows\\win.ini\\", "C:\\windows\\win.ini is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        services.Settings().MainSettings->Reload();
        services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), c.stored);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        const std::size_t asked = m_answers->Requests().size();
        {
            auto page = MakeRestorePage();
            ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "told once as the page opens";
            const QString text = m_answers->Requests().back().Text;
            EXPECT_EQ(m_answers->Requests().back().Style & 0xF0, MB_ICONERROR);
            EXPECT_TRUE(text.startsWith(QStringLiteral("The undo files of the folder \"") + c.stored +
                                        QStringLiteral("\" cannot be listed, as ")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(c.reason)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral("It stays the undo folder until you take another one.")));
            EXPECT_EQ(page->UndoFolder(), c.stored);
            EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 0);
            page->BitBtnBack->click();
            EXPECT_EQ(m_answers->Requests().size(), asked + 1) << "told once";
        }
        EXPECT_EQ(StoredUndoPath(services), c.stored) << "kept";
        EXPECT_EQ(listing(), before) << "nothing is made";
        // Another folder taken: listed without a word, and stored.
        auto page = MakeRestorePage();
        const std::size_t opened = m_answers->Requests().size();
        page->rb_EditFolder->setFocus();
        page->rb_EditFolder->selectAll();
        QTest::keyClicks(page->rb_EditFolder, QStringLiteral("C:\\undo\\"));
        QTest::keyClick(page->rb_EditFolder, Qt::Key_Return);
        EXPECT_EQ(m_answers->Requests().size(), opened);
        EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
        page->BitBtnBack->click();
        EXPECT_EQ(StoredUndoPath(services), QStringLiteral("C:\\undo\\"));
    }
}

// A folder named from a current folder ("C:undo") is the whole folder it names ("C:\undo"): typed, it is
// read and kept as that folder, never as typed; stored so by an older build, it is read as that folder
// (listed by the page and counted by the home page) and kept whole.
TEST_F(RegRestorePageTest, AFolderNamedFromTheCurrentFolderIsTheWholeFolderItNames)
{
    {
        auto page = MakeRestorePage();
        const std::size_t asked = m_answers->Requests().size();
        page->rb_EditFolder->setFocus();
        page->rb_EditFolder->selectAll();
        QTest::keyClicks(page->rb_EditFolder, QStringLiteral("C:undo"));
        QTest::keyClick(page->rb_EditFolder, Qt::Key_Return);
        EXPECT_EQ(m_answers->Requests().size(), asked);
        EXPECT_EQ(page->UndoFolder(), QStringLiteral("C:\\undo"));
        EXPECT_EQ(page->rb_EditFolder->text(), QStringLiteral("C:\\undo"));
        EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
        page->BitBtnBack->click();
    }
    EXPECT_EQ(StoredUndoPath(services), QStringLiteral("C:\\undo"));

    services.Settings().MainSettings->Reload();
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                  QStringLiteral("C:undo\\"));
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    {
        const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
        ASSERT_TRUE(s);
        const TLastRun run = RB_LoadPrevSessionResults(TLastRunSource(services, *s, QString()));
        EXPECT_EQ(run.Folder, QStringLiteral("C:\\undo\\"));
        EXPECT_EQ(run.Counts[0], 2);
    }
    const std::size_t asked = m_answers->Requests().size();
    auto page = MakeRestorePage();
    EXPECT_EQ(m_answers->Requests().size(), asked);
    EXPECT_EQ(page->UndoFolder(), QStringLiteral("C:\\undo\\"));
    EXPECT_EQ(page->rb_EditFolder->text(), QStringLiteral("C:\\undo\\"));
    EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    page->BitBtnBack->click();
    EXPECT_EQ(StoredUndoPath(services), QStringLiteral("C:\\undo\\"));
}

/// The last node of the tree in expansion order (among the nodes that exist).
QTreeWidgetItem* LastNode(QTreeWidget* tree)
{
    QTreeWidgetItem* node = tree->topLevelItem(tree->topLevelItemCount() - 1);
    while (node && node->childCount() > 0)
        node = node->child(node->childCount() - 1);
    return node;
}

TEST_F(RegRestorePageTest, SearchGoesEitherWayWithWholeWordAndMatchCaseAndSaysWhereItStarted)
{
    struct TCase
    {
        const char* Text;
        bool MatchCase, WholeWord, Down, FromLast;
        const char* Found; ///< a text of the node found; null: not found
    };
    const TCase cases[] = {
        {"count", false, false, true, false, "Count"},     {"count", true, false, true, false, nullptr},
        {"Conten", false, true, true, false, nullptr},     {"content", false, true, true, false, "Content Type"},
        {"zzqfile", false, false, true, false, "zzqfile"}, {"File1", false, false, false, true, "File1"},
        {"File1", false, false, false, false, nullptr},    {"Content", false, false, true, true, nullptr},
    };
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + (c.Down ? " down" : " up") + (c.MatchCase ? " case" : "") +
                     (c.WholeWord ? " word" : ""));
        QTreeWidgetItem* start = c.FromLast ? LastNode(page->rb_TreeView) : page->rb_TreeView->topLevelItem(0);
        ASSERT_NE(start, nullptr);
        page->rb_TreeView->setCurrentItem(start);
        page->rb_ButSearchClick();
        TTreeFindDialog* dialog = page->rb_FindDialog;
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        dialog->EditText->setText(QString::fromLatin1(c.Text));
        dialog->ChBoxMatchCase->setChecked(c.MatchCase);
        dialog->ChBoxWholeWord->setChecked(c.WholeWord);
        (c.Down ? dialog->RadioDown : dialog->RadioUp)->setChecked(true);
        const std::size_t boxes = m_answers->Requests().size();
        const QString startText = start->text(0);
        QTest::mouseClick(dialog->BtnFindNext, Qt::LeftButton);
        if (c.Found) {
            EXPECT_EQ(m_answers->Requests().size(), boxes);
            ASSERT_NE(page->rb_TreeView->currentItem(), start);
            EXPECT_TRUE(page->rb_TreeView->currentItem()->text(0).contains(QString::fromLatin1(c.Found)))
                << page->rb_TreeView->currentItem()->text(0).toStdString();
            EXPECT_TRUE(dialog->isVisible()) << "the dialog stays for the next search";
            dialog->close();
        } else {
            ASSERT_EQ(m_answers->Requests().size(), boxes + 1);
            const QString& text = m_answers->Requests().back().Text;
            EXPECT_TRUE(text.contains(FormatWinW(LangM(services, 75), {QString::fromLatin1(c.Text)})));
            EXPECT_TRUE(text.contains(FormatWinW(LangM(services, c.Down ? 148 : 149), {startText})))
                << text.toStdString();
            EXPECT_FALSE(dialog->isVisible()) << "the dialog closes after a search without a match";
        }
    }
    EXPECT_EQ(page->CurrentStep(), 1);
}

TEST_F(RegRestorePageTest, HeaderShowsTheTwoStepsAndTheHelpButtonInItsBand)
{
    auto page = MakeRestorePage();
    ASSERT_NE(page->Header, nullptr);
    EXPECT_EQ(page->Header->StepCaptions(), (QStringList{LangI(services, 512), LangI(services, 513)}));
    EXPECT_EQ(page->CurrentStep(), 1);
    EXPECT_TRUE(page->Header->StepBar->isVisible());
    EXPECT_EQ(page->BitBtnHelpBtn->parentWidget(), static_cast<QWidget*>(page->Header->Band));
    EXPECT_EQ(page->BitBtnHelpBtn->text(), LangI(services, 268));
    // Asked and answered No: the step goes back to the choice.
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(0), 1);
    page->rb_ButRestoreClick();
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_EQ(page->CurrentStep(), 1);
}

// The page's settings are kept when the user closes it with its Close button (back to the home
// page), not only when the program ends while it is shown: the page opened again sorts as it was
// left.
TEST_F(RegRestorePageTest, ClosingThePageKeepsItsSortForTheNextOpening)
{
    {
        auto page = MakeRestorePage();
        page->rb_ListViewColumnClick(0);
        ASSERT_EQ(page->RB_SortColumn, 0);
        ASSERT_TRUE(page->RB_SortAscending);
        page->BitBtnBack->click();
    }
    auto again = MakeRestorePage();
    EXPECT_EQ(again->RB_SortColumn, 0);
    EXPECT_TRUE(again->RB_SortAscending);
    EXPECT_EQ(again->rb_ListView->headerItem()->text(0), LangI(services, 135) + QStringLiteral(" <"));
}

TEST_F(RegRestorePageTest, AHeaderClickInvertsTheDirectionAndTheSortColumnShowsItsMark)
{
    Write(QStringLiteral("a_small.reg"), "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\X]\r\n");
    auto page = MakeRestorePage();
    ASSERT_EQ(page->rb_ListView->topLevelItemCount(), 3);
    // The initial settings: column 1 (made on), descending.
    EXPECT_EQ(page->RB_SortColumn, 1);
    EXPECT_FALSE(page->RB_SortAscending);
    EXPECT_EQ(page->rb_ListView->headerItem()->text(1), LangI(services, 136) + QStringLiteral(" >"));
    EXPECT_EQ(page->rb_ListView->headerItem()->text(3), LangI(services, 279));
    struct Case
    {
        int Column;
        bool Ascending;
        const char* First;
    } cases[] = {
        {3, true, "a_small.reg"},            // the direction flips, then the column is sorted
        {3, false, "2026_12_13_101500.reg"}, // the same column again: the other way
        {0, true, "2026_12_10_080102.reg"},  // names without regard to case
        {0, false, "a_small.reg"},
    };
    for (const Case& c : cases) {
        page->rb_ListViewColumnClick(c.Column);
        EXPECT_EQ(page->RB_SortColumn, c.Column);
        EXPECT_EQ(page->RB_SortAscending, c.Ascending);
        EXPECT_EQ(page->rb_ListView->topLevelItem(0)->text(0), QString::fromLatin1(c.First)) << c.Column;
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(page->rb_ListView->headerItem()->text(col).endsWith(c.Ascending ? QStringLiteral(" <")
                                                                                      : QStringLiteral(" >")),
                      col == c.Column);
        // The same row with itself compares equal; equal sizes compare equal either way.
        EXPECT_EQ(page->rb_ListViewCompare(page->rb_ListView->topLevelItem(0), page->rb_ListView->topLevelItem(0)), 0);
    }
    // The order and the column are kept in the settings.
    ASSERT_TRUE(page->GetCanClose());
    TNTSettingsStorageW& s = *services.Settings().MainSettings;
    s.Reload();
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegRestore"), QStringLiteral("SortColumnIndex"), -1), 0);
    EXPECT_EQ(s.ReadInteger(QStringLiteral("RegRestore"), QStringLiteral("SortDirection"), -1), 0);
}

TEST_F(RegRestorePageTest, StatusTextsAndTheNodeDrawingFollowTheirRoutines)
{
    auto page = MakeRestorePage();
    page->rb_SetStatus(0, QStringLiteral("one"));
    page->rb_SetStatus(1, QStringLiteral("two"));
    EXPECT_EQ(page->LblStatus1->text(), QStringLiteral("one"));
    EXPECT_EQ(page->LblStatus2->text(), QStringLiteral("two"));
    page->rb_SetStatusText(QStringLiteral("three"));
    EXPECT_EQ(page->LblStatus1->text(), QStringLiteral("three"));
    EXPECT_TRUE(page->LblStatus2->text().isEmpty());

    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    QTreeWidgetItem* node = page->rb_TreeView->topLevelItem(0);
    const QRect rect = page->rb_TreeView->visualItemRect(node);
    ASSERT_FALSE(rect.isEmpty());
    // The node's caption is drawn right of its check box: the picture changes there only.
    QImage blank(page->rb_TreeView->viewport()->size(), QImage::Format_ARGB32);
    blank.fill(Qt::white);
    QImage drawn = blank;
    {
        QPainter painter(&drawn);
        page->rb_TreeViewAdvancedCustomDrawItem(&painter, node, false);
    }
    EXPECT_NE(drawn, blank);
    int changedLeft = drawn.width();
    for (int y = rect.top(); y <= rect.bottom() && y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixel(x, y) != blank.pixel(x, y))
                changedLeft = std::min(changedLeft, x);
    EXPECT_GT(changedLeft, page->CheckTree()->GetNodeBoxRect(node).Left);
}

TEST_F(RegRestorePageTest, TheListRoutinesFillAndEmptyAListOfItsOwn)
{
    QTreeWidget list;
    list.setColumnCount(4);
    RB_ReadBackupFilesToListView(QStringLiteral("C:\\undo\\"), &list);
    ASSERT_EQ(list.topLevelItemCount(), 2);
    QStringList names{list.topLevelItem(0)->text(0), list.topLevelItem(1)->text(0)};
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("2026_12_10_080102.reg"), QStringLiteral("2026_12_13_101500.reg")}));
    RB_ClearListView(&list);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    RB_ReadBackupFilesToListView(QStringLiteral("C:\\nothing here\\"), &list);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    TWStrList sections;
    RB_GetSectionNames(0, 0, 0, 0, sections);
    EXPECT_EQ(sections.Strings(0), QStringLiteral("RegRestore"));
    EXPECT_TRUE(sections.Strings(1).isEmpty());
}

} // namespace
} // namespace cvn::test

namespace cvn::test {
namespace {

/// The nodes of the tree below `node` (and `node` itself), depth first.
void AllNodes(QTreeWidgetItem* node, QList<QTreeWidgetItem*>& out)
{
    out << node;
    for (int i = 0; i < node->childCount(); ++i)
        AllNodes(node->child(i), out);
}

} // namespace

// A value named twice in an undo file is written once by an import, the last line winning: the
// page lists it once and counts it once in its question.
TEST_F(RegRestorePageTest, AValueNamedTwiceInTheFileIsListedAndCountedOnce)
{
    Write(QStringLiteral("2026_12_14_090000.reg"), "Windows Registry Editor Version 5.00\r\n\r\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Restore Test\\Recent]\r\n"
                                                   "\"File1\"=\"C:\\\\first.txt\"\r\n"
                                                   "\"Count\"=dword:00000003\r\n"
                                                   "\"File1\"=\"C:\\\\last.txt\"\r\n\r\n"
                                                   "[HKEY_CURRENT_USER\\Software\\Restore Test\\Other]\r\n"
                                                   "\"Name\"=\"value\"\r\n");
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_14_090000.reg")));
    page->KeyloomTree()->ExpandToLevel(10);
    QList<QTreeWidgetItem*> nodes;
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        AllNodes(page->rb_TreeView->topLevelItem(i), nodes);
    QStringList files;
    for (QTreeWidgetItem* n : nodes)
        if (n->text(0).contains(QStringLiteral("File1")))
            files << n->text(0);
    ASSERT_EQ(files.size(), 1) << files.join(u'\n').toStdString();
    EXPECT_TRUE(files[0].contains(QStringLiteral("last.txt"))) << files[0].toStdString();

    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    m_answers->Push(IDNO);
    page->rb_ButRestoreClick();
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString question = QString(m_answers->Requests().back().Text).replace(QChar(0x00A0), QLatin1Char(' '));
    EXPECT_TRUE(question.contains(FormatWinW(LangM(services, 1102), {QStringLiteral("HKEY_CURRENT_USER"), 2, 3, 0})))
        << question.toStdString();
}

// The question counts in the singular for one: "1 key", not "1 keys"; each count is bound to its word
// (a no-break space), so that the box never ends a line between "0" and "deletions".
TEST_F(RegRestorePageTest, TheQuestionSaysOneKeyOneValueOneDeletion)
{
    const struct
    {
        const char* Bytes;
        const char16_t* Line;
    } cases[] = {
        {"[HKEY_CURRENT_USER\\Software\\Restore Test\\One]\r\n\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n",
         u"HKEY_CURRENT_USER: 1\u00a0key, 2\u00a0values, 0\u00a0deletions"},
        {"[HKEY_CURRENT_USER\\Software\\Restore Test\\One]\r\n\"a\"=\"1\"\r\n\"b\"=-\r\n",
         u"HKEY_CURRENT_USER: 1\u00a0key, 1\u00a0value, 1\u00a0deletion"},
        {"[HKEY_CURRENT_USER\\Software\\Restore Test\\One]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Restore Test\\Two]\r\n"
         "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\"c\"=-\r\n\"d\"=-\r\n",
         u"HKEY_CURRENT_USER: 2\u00a0keys, 2\u00a0values, 2\u00a0deletions"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.Line).toStdString());
        const QString name = QStringLiteral("2026_12_14_14000%1.reg").arg(n++);
        Write(name, QByteArray("Windows Registry Editor Version 5.00\r\n\r\n") + c.Bytes);
        auto page = MakeRestorePage();
        ASSERT_TRUE(Open(*page, name));
        for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
            page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
        m_answers->Push(IDNO);
        page->rb_ButRestoreClick();
        ASSERT_FALSE(m_answers->Requests().empty());
        const QString question = m_answers->Requests().back().Text;
        EXPECT_TRUE(question.split(QLatin1Char('\n')).contains(QString::fromUtf16(c.Line))) << question.toStdString();
    }
}

// The restore question as its box shows it at 96 and 144 dpi: no line ends between a count and its
// word ("0 / deletions"), wherever the box breaks the line of a root key. Pictured for a look.
TEST_F(RegRestorePageTest, TheQuestionsBoxKeepsEachCountWithItsWord)
{
    Write(QStringLiteral("2026_12_14_150000.reg"),
          "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Restore Test\\One]\r\n"
          "\"a\"=\"1\"\r\n\"b\"=\"2\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Restore Test\\Two]\r\n\"c\"=\"3\"\r\n");
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_14_150000.reg")));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    m_answers->Push(IDNO);
    page->rb_ButRestoreClick();
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString question = m_answers->Requests().back().Text;
    const QRegularExpression countWord(QStringLiteral("\\d[ \\x{00a0}](key|value|deletion)"));
    ASSERT_TRUE(question.contains(countWord)) << question.toStdString();
    for (const std::uint32_t dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        TScopedDpi scoped(dpi);
        // The widths at which the box may break a root key's line: from the box's own down to a third.
        TMessageFormUsr box(question, 3, {TUsrMsgDlgBtn::mbuYes, TUsrMsgDlgBtn::mbuNo});
        box.show();
        QApplication::processEvents();
        auto* label = box.findChild<QLabel*>(QStringLiteral("Message"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(box.grab().save(TestPicturePath(QStringLiteral("regrestore_question_%1dpi.png").arg(dpi))));
        const int full = label->contentsRect().width();
        for (int width = full; width >= full / 3; width -= 7) {
            const QStringList lines = WrappedLines(label->text(), label->font(), width);
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QString end = lines[i].trimmed();
                const QString next = lines[i + 1].trimmed();
                EXPECT_FALSE(!end.isEmpty() && end.back().isDigit() &&
                             QRegularExpression(QStringLiteral("^(key|value|deletion)")).match(next).hasMatch())
                    << width << " px: \"" << lines[i].toStdString() << "\" / \"" << lines[i + 1].toStdString() << "\"";
            }
        }
    }
}

// After a write-back the written nodes are unchecked together: each parent is recounted once, after
// all of its children changed, not once for every child written (which made a large file's
// write-back take minutes), and ends in the state its children give it.
TEST_F(RegRestorePageTest, AfterTheWriteBackEachParentChangesOnce)
{
    QByteArray file = "Windows Registry Editor Version 5.00\r\n";
    for (int k = 0; k < 300; ++k)
        file += "\r\n[HKEY_CURRENT_USER\\Software\\Restore Test\\Many\\K" + QByteArray::number(k) + "]\r\n\"V\"=\"" +
                QByteArray::number(k) + "\"\r\n";
    Write(QStringLiteral("2026_12_14_100000.reg"), file);
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_14_100000.reg")));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    QHash<QTreeWidgetItem*, int> changes;
    page->CheckTree()->OnChangeCheck = [&](TCheckTree*, QTreeWidgetItem* node) { ++changes[node]; };
    m_answers->Push(IDYES);
    page->rb_ButRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(page->LastOutcome().Written, 600) << "a key and a value of each block";
    EXPECT_EQ(page->LastOutcome().Failed, 0);
    QList<QTreeWidgetItem*> nodes;
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        AllNodes(page->rb_TreeView->topLevelItem(i), nodes);
    int parents = 0;
    for (QTreeWidgetItem* n : nodes) {
        if (TKeyloomTree::IsPlaceholder(n))
            continue;
        EXPECT_EQ(NodeStateIndex(n), 0) << n->text(0).toStdString();
        if (n->childCount() > 1) {
            ++parents;
            EXPECT_EQ(changes.value(n), 1) << n->text(0).toStdString();
        }
    }
    EXPECT_GE(parents, 1);
}

} // namespace cvn::test

namespace cvn::test {

// An undo file has a name of its own, so no later write of it sweeps what a fix stopped while it
// wrote one left behind: reading the undo folder does, but only dead writers' files of undo files.
TEST_F(RegRestorePageTest, ReadingTheUndoFolderSweepsWhatStoppedUndoWritersLeft)
{
    const int live = PlantTemporary(m_folder, QStringLiteral("2026_12_14_110000.reg"), QStringLiteral("Ll02Vv"), true);
    PlantTemporary(m_folder, QStringLiteral("2026_12_14_120000.reg"), QStringLiteral("Dd01Ee"), false);
    PlantTemporary(m_folder, QStringLiteral("notes.reg"), QStringLiteral("Oo03Tt"), false);
    auto page = MakeRestorePage();
    EXPECT_EQ(page->rb_ListView->topLevelItemCount(), 2);
    EXPECT_EQ(QDir(m_folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden),
              (QStringList{".2026_12_14_110000.reg.Ll02Vv", ".notes.reg.Oo03Tt"}));
    ::close(live);
}

} // namespace cvn::test

namespace cvn::test {

// A selected undo file's row keeps its icon: the glyph is drawn in the selected text's colour, where
// the style's own selected variant tinted it into the selection colour until it all but vanished.
TEST_F(RegRestorePageTest, ASelectedUndoFilesRowKeepsItsIcon)
{
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_13_101500.reg")));
    QTreeWidgetItem* selected = page->rb_ListView->topLevelItem(RowOf(*page, QStringLiteral("2026_12_13_101500.reg")));
    ASSERT_TRUE(selected->isSelected());
    QApplication::processEvents();
    const QImage shot = page->rb_ListView->viewport()->grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    const QColor text = page->rb_ListView->palette().color(QPalette::Active, QPalette::HighlightedText);
    // The pixels of the icon's place (the row's first 24 pixels, before its text) in that colour.
    const auto inTextColour = [&](QTreeWidgetItem* row) {
        const QRect r = page->rb_ListView->visualItemRect(row);
        int count = 0;
        for (int y = int(r.top() * ratio); y < int(r.bottom() * ratio); ++y)
            for (int x = int(r.left() * ratio); x < int((r.left() + 24) * ratio); ++x) {
                const QColor c = shot.pixelColor(x, y);
                count += std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                             std::abs(c.blue() - text.blue()) <
                         60;
            }
        return count;
    };
    const QRect row = page->rb_ListView->visualItemRect(selected);
    const int area = int(24 * row.height() * ratio * ratio);
    EXPECT_GE(inTextColour(selected), 10) << "the glyph is drawn on the selection";
    EXPECT_LT(inTextColour(selected), area / 2) << "the row is drawn as selected";
    EXPECT_TRUE(shot.save(ShotPath(QStringLiteral("regrestore_selected_row.png"))));
}

} // namespace cvn::test

namespace cvn::test {
namespace {

/// A text value of the machine's registry, or "<no key>" / "<no value>".
QString RegText(HKEY root, const QString& path, const QString& name)
{
    HKEY key = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    QByteArray data;
    DWORD type = 0;
    const LONG rc = RegQueryValueBytes(key, name, &type, &data);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return QStringLiteral("<no value>");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2)
        .section(QChar(0), 0, 0);
}

} // namespace

TEST_F(RegRestorePageTest, TheUndoFolderIsListedInTheSystemReport)
{
    FreeTraceHandler();
    InitTraceHandler(0);
    ASSERT_NE(TraceHandler(), nullptr);
    auto page = MakeRestorePage();
    TPelloryHandler& report = *TraceHandler();
    const auto listed = [&report](const QString& folder) {
        QString entry = report.ExpandReportPath(folder);
        if (!entry.endsWith(QLatin1Char('\\')))
            entry += QLatin1Char('\\');
        return report.Folders.IndexOfText(entry) >= 0;
    };
    EXPECT_TRUE(listed(QStringLiteral("C:\\undo\\")));
    // A folder the user goes to is listed too.
    QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/other undo"));
    ASSERT_TRUE(page->rb_ReadBackupFiles(QStringLiteral("C:\\other undo")));
    EXPECT_TRUE(listed(QStringLiteral("C:\\other undo")));
    page.reset();
    FreeTraceHandler();
}

// The keys of a user who is not logged on are written into that user's own hive, which is loaded
// for the time of the restore only.
TEST_F(RegRestorePageTest, AnotherUsersKeysGoIntoTheirHiveWhichIsUnloadedAfterwards)
{
    const QString sid = QStringLiteral("S-1-5-21-9-9-9-1001");
    const QString hive = m_machine->Path() + QStringLiteral("/drive_c/users/bob/NTUSER.DAT");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(hive).path()));
    {
        QFile f(hive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-9-9-9-1001\n\n"
                "#arch=win64\n\n[Software\\\\Bob] 1700000000\n\"Name\"=\"bob value\"\n");
    }
    HKEY profile = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                              QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + sid, 0,
                              KEY_ALL_ACCESS, &profile, nullptr),
              ERROR_SUCCESS);
    const QString path = QStringLiteral("C:\\users\\bob");
    ASSERT_EQ(RegSetValueBytes(profile, QStringLiteral("ProfileImagePath"), REG_SZ,
                               QByteArray(reinterpret_cast<const char*>(path.utf16()), (path.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(profile);
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    ASSERT_EQ(RegText(HKEY_USERS, sid + QStringLiteral("\\Software\\Bob"), QStringLiteral("Name")),
              QStringLiteral("<no key>"));
    const QString name = QStringLiteral("2026_12_15_101500.reg");
    Write(name, "Windows Registry Editor Version 5.00\r\n\r\n"
                "[HKEY_USERS\\S-1-5-21-9-9-9-1001\\Software\\Bob\\Restored]\r\n"
                "\"Name\"=\"restored value\"\r\n");

    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, name));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    m_answers->Push(IDYES);
    page->rb_ButRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));

    EXPECT_EQ(page->LastOutcome().Failed, 0) << page->LastOutcome().Errors.join(u'\n').toStdString();
    EXPECT_GT(page->LastOutcome().Written, 0);
    EXPECT_TRUE(page->LastOutcome().Errors.isEmpty()) << page->LastOutcome().Errors.join(u'\n').toStdString();
    EXPECT_FALSE(page->HivesLoaded());
    EXPECT_EQ(RegText(HKEY_USERS, sid + QStringLiteral("\\Software\\Bob"), QStringLiteral("Name")),
              QStringLiteral("<no key>"))
        << "the hive is unloaded again";
    QFile f(hive);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("\"Name\"=\"restored value\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Name\"=\"bob value\"")) << "the rest of the hive stays";
}

} // namespace cvn::test

namespace cvn::test {

// A restore of many values says how many it wrote back with the locale's separators, as the
// question and the file list count; the numbers stay where the text puts them.
TEST_F(RegRestorePageTest, TheWrittenBackCountGroupsItsThousands)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const std::shared_ptr<void> restore(nullptr, [&](void*) { QLocale::setDefault(previous); });
    QByteArray bytes = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Restore Test\\Many]\r\n";
    for (int i = 0; i < 1500; ++i)
        bytes += "\"v" + QByteArray::number(i) + "\"=\"x\"\r\n";
    Write(QStringLiteral("2026_12_14_100000.reg"), bytes);
    auto page = MakeRestorePage();
    ASSERT_TRUE(Open(*page, QStringLiteral("2026_12_14_100000.reg")));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    m_answers->Push(IDYES);
    page->rb_ButRestoreClick();
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    const int written = page->LastOutcome().Written;
    ASSERT_GE(written, 1000);
    EXPECT_TRUE(page->LblStatus1->text().contains(QLocale().toString(written)))
        << page->LblStatus1->text().toStdString();
    EXPECT_FALSE(page->LblStatus1->text().contains(QString::number(written)));
}

} // namespace cvn::test

namespace cvn::test {

// Undo files restored together: each one all of whose lines are written back gets its restored-on
// line, also one whose only key is made by another file's key below it (that key's line is written
// with it); a file with a line left out (its root unticked) gets none, nor does one with nothing
// written.
TEST_F(RegRestorePageTest, FilesRestoredTogetherAreStampedWhenEveryLineOfThemIsWrittenBack)
{
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n";
    const QString below = QStringLiteral("2026_12_16_100000.reg");
    const QString gone = QStringLiteral("2026_12_16_100100.reg");
    const QString user = QStringLiteral("2026_12_16_100200.reg");
    const QString both = QStringLiteral("2026_12_16_100300.reg");
    const QList<std::pair<QString, QByteArray>> files = {
        {below, head + "[HKEY_LOCAL_MACHINE\\Software\\Classes\\GoneFile\\shell\\open\\command]\r\n@=\"gone.exe\"\r\n"},
        {gone, head + "[HKEY_LOCAL_MACHINE\\Software\\Classes\\GoneFile]\r\n"},
        {user, head + "[HKEY_CURRENT_USER\\Software\\Restore Test\\Third]\r\n\"X\"=\"3\"\r\n"},
        {both, head + "[HKEY_CURRENT_USER\\Software\\Restore Test\\Both]\r\n\"Y\"=\"4\"\r\n\r\n"
                      "[HKEY_LOCAL_MACHINE\\Software\\Restore Test Both]\r\n\"Z\"=\"5\"\r\n"}};
    const struct
    {
        const char* unticked; ///< the root node left unticked; null for none
        QStringList stamped;
    } cases[] = {
        {nullptr, {below, gone, user, both}}, {"HKEY_CURRENT_USER", {below, gone}}, {"HKEY_LOCAL_MACHINE", {user}}};
    const auto goneThere = [] {
        HKEY key = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Classes\\GoneFile"), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    };
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/2026_12_13_101500.reg")));
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/2026_12_10_080102.reg")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unticked ? c.unticked : "all ticked");
        for (const auto& [name, bytes] : files)
            Write(name, bytes);
        for (const char* key : {"\\shell\\open\\command", "\\shell\\open", "\\shell", ""})
            (void)RegDeleteKeyW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Classes\\GoneFile") + QLatin1String(key));
        ASSERT_TRUE(TMachine::Current().Registry().Flush());
        ASSERT_FALSE(goneThere());
        auto page = MakeRestorePage();
        ASSERT_EQ(page->rb_ListView->topLevelItemCount(), int(files.size()));
        page->rb_ListView->selectAll();
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
        ASSERT_EQ(page->rb_TreeView->topLevelItemCount(), 2);
        for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i) {
            QTreeWidgetItem* root = page->rb_TreeView->topLevelItem(i);
            const bool ticked = !c.unticked || root->text(0) != QString::fromLatin1(c.unticked);
            page->CheckTree()->SetNodeState(root, ticked ? 1 : 0);
        }
        m_answers->Push(IDYES);
        page->rb_ButRestoreClick();
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
        EXPECT_EQ(page->LastOutcome().Failed, 0) << page->LastOutcome().Errors.join(u'\n').toStdString();
        QStringList stamped;
        for (const auto& [name, bytes] : files) {
            const QByteArray now = ReadHostFile(m_folder + QLatin1Char('/') + name);
            if (now.split('\n').value(2).startsWith(";date_CVN_Restored: "))
                stamped << name;
        }
        EXPECT_EQ(stamped, c.stamped);
        EXPECT_EQ(goneThere(), c.stamped.contains(gone));
    }
}

} // namespace cvn::test

namespace cvn::test {
namespace {

// An undo file in a folder of more than 1,000 characters: the question's warning keeps its whole
// sentence, the folder named with its middle left out, and the question stays within the
// formatter's limit of 1,024 characters for that warning.
TEST_F(RegRestorePageTest, TheQuestionsWarningKeepsItsWholeSentenceForAVeryLongFolder)
{
    QString folder = QStringLiteral("C:\\undo");
    for (int i = 0; i < 5; ++i)
        folder += QLatin1Char('\\') + QString(200, QChar(u'a' + i));
    ASSERT_GT(folder.size(), 1000);
    m_folder = m_machine->Path() + QStringLiteral("/drive_c/") + QString(folder.mid(3)).replace(u'\\', u'/');
    ASSERT_TRUE(QDir().mkpath(m_folder));
    Write(QStringLiteral("downloaded.reg"), "Windows Registry Editor Version 5.00\r\n\r\n"
                                            "[HKEY_CURRENT_USER\\Software\\Restore Test\\Other]\r\n"
                                            "\"V\"=\"1\"\r\n");
    services.Settings().MainSettings->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"),
                                                  folder + QLatin1Char('\\'));
    ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
    auto page = MakeRestorePage();
    ASSERT_EQ(page->UndoFolder(), folder + QLatin1Char('\\'));
    ASSERT_TRUE(Open(*page, QStringLiteral("downloaded.reg")));
    for (int i = 0; i < page->rb_TreeView->topLevelItemCount(); ++i)
        page->CheckTree()->SetNodeState(page->rb_TreeView->topLevelItem(i), 1);
    const std::size_t asked = m_answers->Requests().size();
    m_answers->Push(IDNO);
    page->rb_ButRestoreClick();
    ASSERT_EQ(m_answers->Requests().size(), asked + 1);
    const QString question = m_answers->Requests().back().Text;
    const QString file = PathJoinW(page->UndoFolder(), QStringLiteral("downloaded.reg"));
    const QString templ = LangM(services, 1104);
    const QString head = templ.section(QStringLiteral("%s"), 0, 0);
    const QString tail = templ.section(QStringLiteral("%s"), 1);
    ASSERT_FALSE(tail.isEmpty());
    // The warning is the last paragraph of the question: its sentence whole, the path shortened inside it.
    const QString warning = question.section(QStringLiteral("\n\n"), -1);
    EXPECT_TRUE(warning.startsWith(head)) << warning.toStdString();
    EXPECT_TRUE(warning.endsWith(tail)) << warning.toStdString();
    EXPECT_LT(warning.size(), 1023) << warning.toStdString();
    const QString named = warning.mid(head.size(), warning.size() - head.size() - tail.size());
    EXPECT_TRUE(named.contains(QChar(0x2026))) << named.toStdString();
    EXPECT_TRUE(named.startsWith(file.left(40))) << named.toStdString();
    EXPECT_TRUE(named.endsWith(QStringLiteral("\\downloaded.reg"))) << named.toStdString();
    // A file in a short folder is named whole, as before.
    EXPECT_EQ(FormatWithPathW(templ, QStringLiteral("C:\\undo\\downloaded.reg")),
              FormatWinW(templ, {QStringLiteral("C:\\undo\\downloaded.reg")}));
}

} // namespace
} // namespace cvn::test
