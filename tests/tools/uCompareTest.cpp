// The snapshot page on a copy of the demo machine: two snapshots taken around a change, compared
// (the tree pictured for review), the changes written as an undo file that, imported, brings the
// registry back to the first state; damaged snapshot files refused with nothing compared; a stopped
// snapshot writes nothing; a failed delete is reported; the process's folder never changes.

#include "tools/uCompare.h"

#include "foundation/uUndoRestore.h"

#include "pagekit/uFileDialogs.h"
#include "pagekit/uLastRun.h"
#include "pages/uRegFixTestKit.h"
#include "support/uRegDump.h"
#include "support/uTestFiles.h"
#include "support/uTestGui.h"
#include "tools/uShowRegChanges.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "platform/uRegSnapshot.h"
#include "platform/uRegTreeLib.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "support/uTestPictures.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest/QTest>

namespace cvn::test {
namespace {

class ComparePageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine = std::make_unique<TPageMachine>(services);
        m_answers = std::make_unique<TScopedMsgBoxAnswers>();
        m_folder = m_machine->Path() + QStringLiteral("/drive_c/snaps");
        QDir().mkpath(m_folder);
        services.Settings().MainSettings->WriteString(QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"),
                                                      QStringLiteral("C:\\snaps"));
        (void)services.Settings().MainSettings->UpdateFile();
    }
    void TearDown() override
    {
        m_answers.reset();
        m_machine.reset();
    }
    std::unique_ptr<TCVN_RegCompare> MakeComparePage()
    {
        auto page = std::make_unique<TCVN_RegCompare>(services);
        page->resize(900, 640);
        page->FrameCreate(page.get());
        page->show();
        page->ShowFrame(page.get());
        QApplication::processEvents();
        return page;
    }
    /// Takes a snapshot through the Create button with the given comment.
    bool Take(TCVN_RegCompare& page, const QString& comment)
    {
        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), comment));
        page.BitBtnCreate->click();
        return page.Busy() && WaitUntil([&] { return !page.Busy(); }, 60000);
    }
    static QTreeWidgetItem* FindNode(QTreeWidget* tree, const std::function<bool(QTreeWidgetItem*)>& match)
    {
        std::function<QTreeWidgetItem*(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) -> QTreeWidgetItem* {
            if (match(n))
                return n;
            for (int i = 0; i < n->childCount(); ++i)
                if (QTreeWidgetItem* found = walk(n->child(i)))
                    return found;
            return nullptr;
        };
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (QTreeWidgetItem* found = walk(tree->topLevelItem(i)))
                return found;
        return nullptr;
    }
    static void SetValue(HKEY root, const QString& path, const QString& name, const QString& text)
    {
        HKEY key = 0;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
        const QByteArray data(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
        EXPECT_EQ(
            RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size())),
            ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static QString ShotPath(const QString& name) { return TestPicturePath(name); }

    /// The test's services object: made before the machine and freed after it.
    TCvnServices services;
    std::unique_ptr<TPageMachine> m_machine;
    std::unique_ptr<TScopedMsgBoxAnswers> m_answers;
    QString m_folder;
    const QString m_startFolder = QDir::currentPath();
};

TEST_F(ComparePageTest, AnEmptyFolderGivesEmptyListsAndNothingToCompare)
{
    auto page = MakeComparePage();
    EXPECT_EQ(page->SnapshotFolder(), QStringLiteral("C:\\snaps\\"));
    EXPECT_EQ(page->snp_LBLeft->count(), 0);
    EXPECT_EQ(page->snp_LBRight->count(), 0);
    EXPECT_FALSE(page->BitBtnDelete->isEnabled());
    EXPECT_FALSE(page->BitBtnCompare->isEnabled());
    EXPECT_TRUE(page->BitBtnCreate->isEnabled());
    EXPECT_EQ(page->LblStatus1->text(), LangM(services, 97));
    EXPECT_EQ(page->CurrentStep(), 1);
    // A folder that does not exist is not created and lists nothing.
    page->snp_EditFolder->setText(QStringLiteral("C:\\no such folder"));
    page->RefreshSnapshotPath(page->snp_EditFolder->text());
    EXPECT_EQ(page->SnapshotFolder(), QStringLiteral("C:\\no such folder\\"));
    EXPECT_EQ(page->snp_EditFolder->text(), QStringLiteral("C:\\no such folder"));
    EXPECT_FALSE(QDir(m_machine->Path() + QStringLiteral("/drive_c/no such folder")).exists());
    EXPECT_EQ(page->snp_LBLeft->count(), 0);
}

TEST_F(ComparePageTest, TwoSnapshotsAroundAChangeCompareAndTheUndoFileBringsTheFirstStateBack)
{
    auto page = MakeComparePage();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(Take(*page, QStringLiteral("before the change")));
    ASSERT_FALSE(page->LastSavedFile().isEmpty()) << page->LastError().toStdString();
    ASSERT_EQ(page->snp_LBLeft->count(), 1);
    EXPECT_TRUE(page->snp_LBLeft->item(0)->text().endsWith(QStringLiteral("(before the change)")));
    EXPECT_FALSE(page->BitBtnCompare->isEnabled()) << "one snapshot: nothing older to compare with";

    // The change: a new key with values, a changed value, a removed value.
    SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Snap Test\\Sub"), QStringLiteral("Name"),
             QStringLiteral("new value"));
    SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Snap Test\\Sub"), QString(), QStringLiteral("default"));
    SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tesselate\\Archiver"), QStringLiteral("Version"),
             QStringLiteral("4.0.0"));
    HKEY key = 0;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Tesselate\\Archiver"), 0, KEY_ALL_ACCESS, &key),
        ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, QStringLiteral("Language")), ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_TRUE(Take(*page, QStringLiteral("after the change")));
    ASSERT_EQ(page->snp_LBLeft->count(), 2);
    EXPECT_EQ(page->snp_LBLeft->currentRow(), 1) << "the newest snapshot is chosen on the left";
    ASSERT_EQ(page->snp_LBRight->count(), 1);
    ASSERT_NE(page->NewerSnapshot(), nullptr) << "the snapshot just taken is kept for the comparison";
    page->snp_LBRight->setCurrentRow(0);
    EXPECT_TRUE(page->BitBtnCompare->isEnabled());

    page->BitBtnCompare->click();
    EXPECT_TRUE(page->Busy());
    EXPECT_FALSE(page->BitBtnCompare->isEnabled());
    EXPECT_FALSE(page->snp_LBLeft->isEnabled());
    EXPECT_TRUE(page->BitBtnCreate->isEnabled()) << "the stop button";
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    ASSERT_NE(page->ShownDiff(), nullptr) << page->LastError().toStdString();
    EXPECT_EQ(page->NewerSnapshot(), nullptr) << "only the result stays in memory";
    const TSnapDiffCounts counts = page->ShownDiff()->Counts();
    EXPECT_EQ(counts.AddedKeys, 2);   // Snap Test, Sub
    EXPECT_EQ(counts.AddedValues, 3); // Name, the default value, the new Version
    EXPECT_EQ(counts.RemovedKeys, 0);
    EXPECT_EQ(counts.RemovedValues, 2); // the old Version, Language
    EXPECT_EQ(page->CurrentStep(), 2);
    EXPECT_TRUE(page->snp_TreeViewCompared->isVisible());
    ASSERT_EQ(page->snp_TreeViewCompared->topLevelItemCount(), 1);
    EXPECT_TRUE(page->snp_TreeViewCompared->topLevelItem(0)->text(0).contains(QStringLiteral("after the change")));

    // A changed value shows its old and its new data.
    page->snp_TreeViewCompared->expandAll();
    QTreeWidgetItem* archiver = FindNode(page->snp_TreeViewCompared, [](QTreeWidgetItem* n) {
        return n->text(0).contains(QStringLiteral("Tesselate\\Archiver"));
    });
    ASSERT_NE(archiver, nullptr);
    archiver->setExpanded(true);
    QStringList values;
    for (int i = 0; i < archiver->childCount(); ++i)
        values << archiver->child(i)->text(0);
    EXPECT_TRUE(values.contains(QStringLiteral("Version = 3.2.1"))) << values.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(values.contains(QStringLiteral("Version = 4.0.0"))) << values.join(QLatin1Char('|')).toStdString();
    page->snp_TreeViewCompared->expandAll();
    EXPECT_TRUE(page->grab().save(ShotPath(QStringLiteral("regcompare_tree.png"))));

    // The selection's details, and its path on the clipboard (two backslashes before a value).
    QTreeWidgetItem* name = FindNode(page->snp_TreeViewCompared, [](QTreeWidgetItem* n) {
        return n->text(0) == QStringLiteral("Name = new value");
    });
    ASSERT_NE(name, nullptr);
    page->snp_TreeViewCompared->setCurrentItem(name);
    page->snp_TreeViewComparedClick();
    EXPECT_EQ(page->LblStatus1->text(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Snap Test\\Sub"));
    EXPECT_EQ(page->LblStatus2->text(), QStringLiteral("Name"));
    QGuiApplication::clipboard()->clear();
    page->activateWindow();
    page->snp_TreeViewCompared->setFocus();
    QTest::keyClick(page->snp_TreeViewCompared, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Snap Test\\Sub\\\\Name"));
    page->PopupMenuPopup();
    EXPECT_FALSE(page->miSNP_ExpandthisBranch->isEnabled()) << "a value has no branch";
    EXPECT_TRUE(page->miSNP_CreateUndoFile->isEnabled());
    // The caption node names no key: nothing to copy, open or write.
    page->snp_TreeViewCompared->setCurrentItem(page->snp_TreeViewCompared->topLevelItem(0));
    page->PopupMenuPopup();
    EXPECT_TRUE(page->miSNP_ExpandthisBranch->isEnabled());
    EXPECT_FALSE(page->miSNP_CopyToClipboard->isEnabled());
    EXPECT_FALSE(page->miSNP_CreateUndoFile->isEnabled());

    // The full tree shows every key on its own; the changed branches fold key paths into one node.
    auto hasNode = [&](const QString& text) {
        return FindNode(page->snp_TreeViewCompared, [&](QTreeWidgetItem* n) { return n->text(0) == text; }) != nullptr;
    };
    EXPECT_FALSE(hasNode(QStringLiteral("Snap Test")));
    page->SwitchTreeView();
    EXPECT_TRUE(page->miSNP_Switchtreeview->isChecked());
    page->snp_TreeViewCompared->setCurrentItem(page->snp_TreeViewCompared->topLevelItem(0));
    page->ExpandBranch(true);
    EXPECT_TRUE(hasNode(QStringLiteral("Snap Test")));
    page->SwitchTreeView();
    EXPECT_FALSE(page->miSNP_Switchtreeview->isChecked());
    page->snp_TreeViewCompared->expandAll();
    EXPECT_TRUE(hasNode(QStringLiteral("Software\\Snap Test")));

    // The undo file of the whole root: the save dialog gives a host path, as Qt's does.
    QTreeWidgetItem* root = FindNode(page->snp_TreeViewCompared, [](QTreeWidgetItem* n) {
        return n->text(0) == QStringLiteral("HKEY_LOCAL_MACHINE");
    });
    ASSERT_NE(root, nullptr);
    page->snp_TreeViewCompared->setCurrentItem(root);
    const QString exports = m_machine->Path() + QStringLiteral("/drive_c/exports");
    QDir().mkpath(exports);
    QString proposed;
    int offeredFilter = 0;
    page->SaveDialogHook = [&](const QString&, const QString& hostPath, const QStringList& filters, int& index) {
        proposed = hostPath;
        offeredFilter = index;
        EXPECT_EQ(filters.size(), 2);
        return exports + QStringLiteral("/undo_all");
    };
    page->CreateRegFile(true);
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(QFileInfo(proposed).dir().canonicalPath(), QDir(m_folder).canonicalPath()) << proposed.toStdString();
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QStringLiteral("Undo "))) << proposed.toStdString();
    EXPECT_FALSE(proposed.contains(QLatin1Char(':'))) << "no character a file name cannot hold";
    EXPECT_EQ(offeredFilter, 2) << "version 5 preselected";
    const QString undoFile = exports + QStringLiteral("/undo_all.reg");
    ASSERT_TRUE(QFile::exists(undoFile)) << page->LblStatus2->text().toStdString();
    EXPECT_EQ(page->RegFilePath(), QStringLiteral("C:\\exports\\"));
    {
        // Marked as one of the program's own undo files, as the restore page tells them.
        double created = 0, restored = 0;
        QString createdText, restoredText;
        RB_ReadDatesFromRegFileW(QStringLiteral("C:\\exports\\undo_all.reg"), created, restored, createdText,
                                 restoredText);
        EXPECT_GT(created, 0) << "the undo file carries the made-on line";
        EXPECT_EQ(restored, 0);
    }
    EXPECT_EQ(page->LblStatus1->text(),
              FormatWinW(LangI(services, 329), {QStringLiteral("C:\\exports\\undo_all.reg")}));

    // The next dialog opens where the last export went.
    page->SaveDialogHook = [&](const QString&, const QString& hostPath, const QStringList&, int& index) {
        proposed = hostPath;
        index = 1;
        return exports + QStringLiteral("/redo4.REG");
    };
    page->CreateRegFile(false);
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(QFileInfo(proposed).dir().canonicalPath(), QDir(exports).canonicalPath()) << proposed.toStdString();
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QStringLiteral("Redo "))) << proposed.toStdString();
    QFile redo(exports + QStringLiteral("/redo4.REG"));
    ASSERT_TRUE(redo.open(QIODevice::ReadOnly)) << "a name ending in .REG keeps its ending";
    EXPECT_TRUE(redo.readAll().startsWith("REGEDIT4"));

    QString error;
    ASSERT_TRUE(ImportRegFile(undoFile, error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
    EXPECT_EQ(QDir::currentPath(), m_startFolder) << "the process's folder never changes";
}

// The counts of a comparison say one in the singular ("1 key", not "1 keys"); and the Compare
// button the user pressed has the focus again once the comparison ends: disabled for the work, it
// had passed the focus on to Create (then Stop), where a second Enter would start a snapshot.
TEST_F(ComparePageTest, TheCountsSayOneInTheSingularAndCompareKeepsTheFocus)
{
    auto page = MakeComparePage();
    page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    ASSERT_TRUE(Take(*page, QStringLiteral("before")));
    SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Snap One"), QStringLiteral("Name"), QStringLiteral("one"));
    ASSERT_TRUE(Take(*page, QStringLiteral("after")));
    page->snp_LBRight->setCurrentRow(0);
    ASSERT_TRUE(page->BitBtnCompare->isEnabled());
    page->BitBtnCompare->setFocus();
    QTest::keyClick(page->BitBtnCompare, Qt::Key_Space);
    ASSERT_TRUE(page->Busy());
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    ASSERT_NE(page->ShownDiff(), nullptr) << page->LastError().toStdString();
    EXPECT_EQ(page->LblStatus2->text(), QStringLiteral("Added: 1 key, 1 value; removed: 0 keys, 0 values."));
    EXPECT_EQ(QApplication::focusWidget(), page->BitBtnCompare);
}

// The snapshot folder the user chose is kept when the page is closed with its Back button, not
// only when the program ends while the page is shown.
TEST_F(ComparePageTest, ClosingThePageKeepsTheChosenFolderForTheNextOpening)
{
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/other snaps")));
    {
        auto page = MakeComparePage();
        page->snp_EditFolder->setText(QStringLiteral("C:\\other snaps"));
        page->RefreshSnapshotPath(page->snp_EditFolder->text());
        ASSERT_EQ(page->SnapshotFolder(), QStringLiteral("C:\\other snaps\\"));
        page->BitBtnBack->click();
    }
    auto again = MakeComparePage();
    EXPECT_EQ(again->SnapshotFolder(), QStringLiteral("C:\\other snaps\\"));
}

/// "SnapshotPath" as the settings file holds it now, read anew.
QString StoredSnapshotPath(const TCvnServices& services)
{
    const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
    return s ? s->ReadString(QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"), QStringLiteral("-"))
             : QStringLiteral("(unreadable)");
}

/// The home page's line of the snapshots as it reads it from the settings file: the folder and the count.
QString SnapshotHomeLine(TCvnServices& services)
{
    const auto s = OpenSettingsFileW(services.Settings().wsIniFile);
    if (!s)
        return QStringLiteral("(unreadable)");
    const TLastRun run = SNP_LoadPrevSessionResults(TLastRunSource(services, *s, QString()));
    return run.Folder + QStringLiteral(" | ") + QString::number(run.Counts[0]);
}

// A snapshot folder typed that Windows could not hold, one without drive and root, or a file (or a path
// through one) is never taken, by any road: Enter, Browse, Create, Back, the page's end (the program's, or
// the main window leaving the page). The settings file, the home page's line and the lists stay as they were, nothing
// is made (no comment is asked for), and the status line says that the typed folder was not taken, and why. One that is
// there is used whatever its name: the folder dialog's CON is taken and stored.
TEST_F(ComparePageTest, ASnapshotFolderWindowsCouldNotHoldIsNeverTakenByAnyRoad)
{
    {
        auto page = MakeComparePage();
        ASSERT_TRUE(Take(*page, QStringLiteral("first")));
        ASSERT_TRUE(Take(*page, QStringLiteral("second")));
        page->BitBtnBack->click();
    }
    // The machine's files and folders by name (the settings file's content changes as the page closes).
    const auto listing = [&] { return NamesBelow(m_machine->Path(), {QStringLiteral("corvenna-")}); };
    const QString kept = QStringLiteral("C:\\snaps");
    ASSERT_EQ(StoredSnapshotPath(services), kept);
    const QString home = SnapshotHomeLine(services);
    ASSERT_EQ(home, QStringLiteral("C:\\snaps\\ | 2"));
    // A file where a folder is typed: nothing is made in its place or beside it.
    WriteAll(m_machine->Path() + QStringLiteral("/drive_c/windows/win.ini"), "[fonts]\r\n");
    const QStringList before = listing();
    const struct
    {
        QString typed;
        QString reason;
    } cases[] = {
        {"C:\\CON", "the name \"CON\" is that of the device CON, which Windows keeps for itself"},
        {"C:\\LPT1", "the device LPT1"},
        {"C:\\PRN", "the device PRN"},
        {"C:\\q5\\NUL", "the device NUL"},
        {"C:\\q10\\AUX.txt", "the device AUX"},
        {"C:\\q11\\com\u00b3", "the device COM\u00b3"},
        {"C:\\a:b", "the name \"a:b\" holds \":\""},
        {"C:\\q6\\x*y", "the name \"x*y\" holds \"*\""},
        {"C:\\q8\\" + QString(300, QLatin1Char('s')), "is longer than 255 characters"},
        {"snaps\\new", "is no whole Windows path"},
        {"C:new", "is no whole Windows path"},
        {"C:\\windows\\win.ini", "as C:\\windows\\win.ini is not a folder."},
        {"c:/WINDOWS/win.ini/", "as c:\\WINDOWS\\win.ini is not a folder."},
        {"C:\\windows\\win.ini\\snaps", "as C:\\windows\\win.ini is not a folder."},
    };
    enum class TRoad
    {
        Enter,
        Browse,
        Create,
        Back,
        End,
    };
    for (const TRoad road : {TRoad::Enter, TRoad::Browse, TRoad::Create, TRoad::Back, TRoad::End}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(road)) + " " + ShownPath(c.typed).toStdString());
            auto page = MakeComparePage();
            ASSERT_EQ(page->snp_LBLeft->count(), 2);
            page->snp_EditFolder->setFocus();
            page->snp_EditFolder->selectAll();
            QTest::keyClicks(page->snp_EditFolder, c.typed);
            const std::size_t asked = m_answers->Requests().size();
            if (road == TRoad::Enter)
                QTest::keyClick(page->snp_EditFolder, Qt::Key_Return);
            if (road == TRoad::Browse) {
                // The folder dialog cancelled: the field's folder is taken as it stands.
                const TScopedFileDialogHook dialog([](const TFileDialogRequest&) { return QString(); });
                page->BitBtnBrowse->click();
            }
            if (road == TRoad::Create) {
                m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK)));
                page->BitBtnCreate->click();
                EXPECT_FALSE(page->Busy());
                ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "the refusal alone: no comment is asked for";
                EXPECT_EQ(m_answers->Requests().back().Text, page->LblStatus2->text()) << "the user is told";
            }
            if (road == TRoad::Back)
                page->BitBtnBack->click();
            if (road == TRoad::End) {
                EXPECT_TRUE(page->GetCanClose());
                page.reset();
            }
            QApplication::processEvents();
            if (page) {
                EXPECT_EQ(page->SnapshotFolder(), kept + QLatin1Char('\\'));
                EXPECT_EQ(page->snp_EditFolder->text(), c.typed) << "the field keeps what was typed";
            }
            if (page && road != TRoad::Back) {
                const QString said = page->LblStatus2->text();
                EXPECT_TRUE(said.startsWith(QStringLiteral("The folder \"") + ShownPath(c.typed) +
                                            QStringLiteral("\" was not taken, as ")))
                    << said.toStdString();
                EXPECT_TRUE(said.contains(c.reason)) << said.toStdString();
                EXPECT_TRUE(said.endsWith(QStringLiteral("The folder \"C:\\snaps\\\" stays in use.")))
                    << said.toStdString();
                EXPECT_EQ(page->snp_LBLeft->count(), 2) << "the lists stay";
                EXPECT_EQ(page->snp_LBRight->count(), 1) << "the lists stay";
                (void)page->GetCanClose(); // the page's end after the road
            }
            page.reset();
            EXPECT_EQ(StoredSnapshotPath(services), kept);
            EXPECT_EQ(SnapshotHomeLine(services), home);
            EXPECT_EQ(listing(), before) << "nothing is made";
        }
    }
    // A CON folder that is there is used: the folder dialog's choice is taken, stored, and read by the
    // home page; a folder is judged when it is taken, so "C:\CONFIG" passes through "C:\CON" as typed.
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/CON")));
    {
        auto page = MakeComparePage();
        const TScopedFileDialogHook dialog(
            [&](const TFileDialogRequest&) { return m_machine->Path() + QStringLiteral("/drive_c/CON"); });
        page->BitBtnBrowse->click();
        EXPECT_EQ(page->SnapshotFolder(), QStringLiteral("C:\\CON\\"));
        EXPECT_EQ(page->snp_LBLeft->count(), 0);
        EXPECT_EQ(page->LblStatus1->text(), LangM(services, 97));
        page->BitBtnBack->click();
    }
    EXPECT_EQ(StoredSnapshotPath(services), QStringLiteral("C:\\CON\\"));
    EXPECT_EQ(SnapshotHomeLine(services), QStringLiteral("C:\\CON\\ | 0"));
    {
        auto page = MakeComparePage();
        page->snp_EditFolder->setFocus();
        page->snp_EditFolder->selectAll();
        QTest::keyClicks(page->snp_EditFolder, QStringLiteral("C:\\CONFIG"));
        EXPECT_TRUE(page->GetCanClose());
    }
    EXPECT_EQ(StoredSnapshotPath(services), QStringLiteral("C:\\CONFIG\\"));
}

// A snapshot folder that the settings hold already and that Windows could not hold, or a file (an older
// build's, a hand edit's), is kept as it is, never rewritten: the page shows it with the reason, makes nothing for it
// when it opens and refuses a snapshot there with the reason. One of such a name that is there takes the
// snapshot.
TEST_F(ComparePageTest, AStoredSnapshotFolderWindowsCouldNotHoldIsKeptAndShownWithItsReason)
{
    const auto listing = [&] { return NamesBelow(m_machine->Path(), {QStringLiteral("corvenna-")}); };
    WriteAll(m_machine->Path() + QStringLiteral("/drive_c/windows/win.ini"), "[fonts]\r\n");
    for (const QString& stored :
         {QStringLiteral("C:\\LPT1"), QStringLiteral("C:\\q8\\") + QString(300, QLatin1Char('s')),
          QStringLiteral("snaps"), QStringLiteral("C:\\windows\\win.ini")}) {
        SCOPED_TRACE(ShownPath(stored).toStdString());
        services.Settings().MainSettings->WriteString(QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"),
                                                      stored);
        ASSERT_TRUE(services.Settings().MainSettings->UpdateFile());
        const QString home = SnapshotHomeLine(services);
        const QStringList before = listing();
        {
            auto page = MakeComparePage();
            EXPECT_EQ(page->SnapshotFolder(), stored + QLatin1Char('\\'));
            const QString said = page->LblStatus2->text();
            EXPECT_TRUE(said.startsWith(QStringLiteral("No snapshot can be saved in the folder \"") +
                                        ShownPath(page->SnapshotFolder()) + QStringLiteral("\" of the settings, as ")))
                << said.toStdString();
            if (stored.endsWith(QStringLiteral("win.ini"))) {
                EXPECT_TRUE(said.contains(QStringLiteral(", as C:\\windows\\win.ini is not a folder.")))
                    << said.toStdString();
                EXPECT_EQ(page->snp_LBLeft->count(), 0);
            }
            const std::size_t asked = m_answers->Requests().size();
            m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK)));
            page->BitBtnCreate->click();
            EXPECT_FALSE(page->Busy());
            ASSERT_EQ(m_answers->Requests().size(), asked + 1) << "the refusal alone: no comment is asked for";
            const QString text = m_answers->Requests().back().Text;
            EXPECT_TRUE(text.startsWith(FormatWinW(LangM(services, 16), {page->SnapshotFolder()}) +
                                        QStringLiteral(" Nothing was made, as ")))
                << text.toStdString();
            page->BitBtnBack->click();
        }
        EXPECT_EQ(StoredSnapshotPath(services), stored) << "kept as it is";
        EXPECT_EQ(SnapshotHomeLine(services), home);
        EXPECT_EQ(listing(), before) << "nothing is made";
    }
    // An LPT1 folder that is there takes the snapshot.
    ASSERT_TRUE(QDir().mkpath(m_machine->Path() + QStringLiteral("/drive_c/LPT1")));
    auto page = MakeComparePage();
    EXPECT_TRUE(page->RefreshSnapshotPath(QStringLiteral("C:\\LPT1")));
    ASSERT_TRUE(Take(*page, QStringLiteral("kept")));
    EXPECT_EQ(page->snp_LBLeft->count(), 1);
}

// The sentence that a typed folder was not taken reads whole in the second status line at 96 and 144 dpi,
// for a folder of 300 characters too: the page keeps its width, and the line is as high as its wrapped
// text. With CVN_TEST_PICTURES set, the page is pictured into that folder.
TEST_F(ComparePageTest, TheSentenceOfAFolderNotTakenFitsThePageAt96And144Dpi)
{
    const QString pictures = qEnvironmentVariable("CVN_TEST_PICTURES");
    for (const std::uint32_t dpi : {96u, 144u}) {
        const TScopedDpi scoped(dpi);
        for (const QString& typed :
             {QStringLiteral("C:\\CON"), QStringLiteral("C:\\") + QString(300, QLatin1Char('x'))}) {
            SCOPED_TRACE(std::to_string(dpi) + " " + std::to_string(typed.size()));
            auto page = MakeComparePage();
            page->resize(int(900 * dpi / 96), int(640 * dpi / 96));
            QApplication::processEvents();
            const QSize before = page->size();
            EXPECT_FALSE(page->RefreshSnapshotPath(typed));
            QApplication::processEvents();
            EXPECT_TRUE(page->LblStatus2->text().contains(QStringLiteral("was not taken")));
            EXPECT_EQ(page->size(), before) << "the page was widened";
            EXPECT_LE(page->minimumSizeHint().width(), before.width());
            EXPECT_LE(page->LblStatus2->mapTo(page.get(), QPoint(page->LblStatus2->width(), 0)).x(), page->width());
            EXPECT_GE(page->LblStatus2->height(), page->LblStatus2->heightForWidth(page->LblStatus2->width()));
            if (!pictures.isEmpty()) {
                EXPECT_TRUE(page->grab().save(
                    QStringLiteral("%1/snapshots_not_taken_%2_%3.png").arg(pictures).arg(typed.size()).arg(dpi)));
            }
        }
    }
}

TEST_F(ComparePageTest, ADamagedSnapshotIsRefusedAndNothingIsCompared)
{
    TRegSnapshot good;
    good.Root().SubKeys.emplace_back();
    good.Root().SubKeys.back().Name = QStringLiteral("HKEY_LOCAL_MACHINE");
    good.Comment = QStringLiteral("good");
    good.Created = QDateTime::currentDateTimeUtc();
    QByteArray bytes;
    ASSERT_TRUE(good.Encode(bytes));
    struct TCase
    {
        const char* what;
        std::function<void(QByteArray&)> damage;
    };
    const TCase cases[] = {
        {"cut short", [](QByteArray& b) { b.chop(3); }},
        {"another version", [](QByteArray& b) { b[8] = char(9); }},
        {"a wrong checksum", [](QByteArray& b) { b[b.size() - 1] = char(b[b.size() - 1] ^ 0x55); }},
        {"a length past the end", [](QByteArray& b) { b[b.size() - 8] = char(0x7F); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        QByteArray damaged = bytes;
        c.damage(damaged);
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        for (const auto& [name, data, when] : {std::tuple{QStringLiteral("a_old.snp"), damaged, old},
                                               std::tuple{QStringLiteral("b_new.snp"), bytes, old.addDays(1)}}) {
            QFile f(m_folder + QLatin1Char('/') + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(data);
            f.close();
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
        }
        auto page = MakeComparePage();
        ASSERT_EQ(page->snp_LBLeft->count(), 2);
        ASSERT_EQ(page->snp_LBRight->count(), 1);
        page->snp_LBRight->setCurrentRow(0);
        page->CompareSnapshots();
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
        EXPECT_EQ(page->ShownDiff(), nullptr);
        EXPECT_EQ(page->snp_TreeViewCompared->topLevelItemCount(), 0);
        EXPECT_EQ(page->LblStatus1->text(), LangI(services, 435));
        EXPECT_FALSE(page->LastError().isEmpty());
        EXPECT_EQ(page->LblStatus2->text(), page->LastError());
    }
}

TEST_F(ComparePageTest, AStoppedSnapshotWritesNothingAndLeavesNothingToCompare)
{
    auto page = MakeComparePage();
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("stopped")));
    page->BitBtnCreate->click();
    ASSERT_TRUE(page->Busy());
    EXPECT_EQ(page->BitBtnCreate->text(), LangI(services, 56));
    page->BitBtnCreate->click(); // Stop
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }));
    EXPECT_EQ(page->LblStatus1->text(), LangI(services, 307));
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral("*.snp")}, QDir::Files).isEmpty());
    EXPECT_EQ(page->NewerSnapshot(), nullptr);
    EXPECT_TRUE(page->LastSavedFile().isEmpty());
    EXPECT_EQ(page->BitBtnCreate->text(), LangI(services, 309));
    // The comment box cancelled: nothing at all happens.
    page->BitBtnCreate->click();
    EXPECT_FALSE(page->Busy());

    // A page that goes while it works stops its read and its key counters and raises nothing.
    m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("gone")));
    page->BitBtnCreate->click();
    ASSERT_TRUE(page->Busy());
    EXPECT_FALSE(page->GetCanClose());
    EXPECT_NO_THROW(page.reset());
    QApplication::processEvents();
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral("*.snp")}, QDir::Files).isEmpty());
}

TEST_F(ComparePageTest, AFailedDeleteIsReportedAndADeleteAsksFirst)
{
    auto page = MakeComparePage();
    ASSERT_TRUE(Take(*page, QStringLiteral("one")));
    ASSERT_TRUE(Take(*page, QStringLiteral("two")));
    ASSERT_EQ(page->snp_LBLeft->count(), 2) << "two snapshots in the same second both stay";
    const QString newest = page->LastSavedFile();

    page->DeleteSnapshot(); // answered No
    EXPECT_TRUE(QFile::exists(newest));
    ASSERT_FALSE(m_answers->Requests().empty());
    EXPECT_TRUE(m_answers->Requests().back().Text.contains(HostPathToWinPath(newest)));

    // The file went behind the page's back: the delete fails and says so.
    ASSERT_TRUE(QFile::remove(newest));
    const std::size_t asked = m_answers->Requests().size();
    m_answers->Push(IDYES);
    page->DeleteSnapshot();
    ASSERT_EQ(m_answers->Requests().size(), asked + 2);
    EXPECT_EQ(m_answers->Requests().back().Style & 0xF0, MB_ICONERROR);
    EXPECT_TRUE(m_answers->Requests().back().Text.startsWith(LangM(services, 1400)));
    EXPECT_EQ(page->snp_LBLeft->count(), 1);

    m_answers->Push(IDYES);
    page->DeleteSnapshot();
    EXPECT_EQ(page->snp_LBLeft->count(), 0);
    EXPECT_TRUE(QDir(m_folder).entryList({QStringLiteral("*.snp")}, QDir::Files).isEmpty());
    EXPECT_FALSE(page->BitBtnDelete->isEnabled());
}

// A snapshot file that is a symbolic link: the question names the link in the snapshot folder, which
// is what goes; the file it points to stays and is not named.
TEST_F(ComparePageTest, TheDeleteQuestionNamesALinkAndNotTheFileItPointsTo)
{
    auto page = MakeComparePage();
    ASSERT_TRUE(Take(*page, QStringLiteral("one")));
    const QString victim = m_machine->Path() + QStringLiteral("/victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a snapshot");
    }
    // Named so that it sorts after the snapshot just taken and is listed last, selected.
    const QString link = m_folder + QStringLiteral("/991231_235959.snp");
    ASSERT_TRUE(QFile::link(victim, link));
    page->RefreshSnapshotPath(page->snp_EditFolder->text());
    ASSERT_GE(page->snp_LBLeft->count(), 1);
    int row = -1;
    for (int i = 0; i < page->snp_LBLeft->count(); ++i)
        if (page->snp_LBLeft->item(i)->data(Qt::UserRole + 1).toString().endsWith(QStringLiteral("991231_235959.snp")))
            row = i;
    ASSERT_GE(row, 0) << "the link is listed";
    page->snp_LBLeft->setCurrentRow(row);

    page->DeleteSnapshot(); // answered No
    ASSERT_FALSE(m_answers->Requests().empty());
    const QString question = m_answers->Requests().back().Text;
    EXPECT_TRUE(question.contains(QStringLiteral("C:\\snaps\\991231_235959.snp"))) << question.toStdString();
    EXPECT_FALSE(question.contains(QStringLiteral("victim"))) << question.toStdString();

    m_answers->Push(IDYES);
    page->DeleteSnapshot();
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link went";
    EXPECT_TRUE(QFile::exists(victim)) << "the file it pointed to stays";
}

TEST_F(ComparePageTest, WaitingForTheKeyCountBeforeTheReadStillTakesTheSnapshot)
{
    services.Settings().MainSettings->WriteBool(QStringLiteral("RegSnapshots"), QStringLiteral("WaitForRegistryCount"),
                                                true);
    (void)services.Settings().MainSettings->UpdateFile();
    auto page = MakeComparePage();
    ASSERT_TRUE(Take(*page, QStringLiteral("counted first")));
    EXPECT_FALSE(page->LastSavedFile().isEmpty()) << page->LastError().toStdString();
    EXPECT_EQ(page->snp_LBLeft->count(), 1);
    EXPECT_FALSE(page->ProgressBar1->isVisible());
}

TEST_F(ComparePageTest, ASnapshotViewedAloneOffersTheRedoFileOnly)
{
    auto page = MakeComparePage();
    ASSERT_TRUE(Take(*page, QStringLiteral("alone")));
    ASSERT_EQ(page->Snapshots().size(), 1u);
    page->LoadShowSnapshot(page->Snapshots()[0]);
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    ASSERT_EQ(page->snp_TreeViewCompared->topLevelItemCount(), 1);
    EXPECT_TRUE(page->snp_TreeViewCompared->topLevelItem(0)->text(0).startsWith(QStringLiteral("alone (")));
    EXPECT_EQ(page->ShownDiff(), nullptr);
    page->snp_TreeViewCompared->setCurrentItem(page->snp_TreeViewCompared->topLevelItem(0)->child(0));
    page->PopupMenuPopup();
    EXPECT_TRUE(page->miSNP_CreateRedoFile->isEnabled());
    EXPECT_FALSE(page->miSNP_CreateUndoFile->isEnabled());
    EXPECT_FALSE(page->miSNP_Switchtreeview->isEnabled());
    EXPECT_TRUE(page->miSNP_Switchtreeview->isChecked());

    // Its redo file of a key creates the key with everything below it.
    QTreeWidgetItem* hklm = page->snp_TreeViewCompared->topLevelItem(0)->child(0);
    ASSERT_EQ(hklm->text(0), QStringLiteral("HKEY_LOCAL_MACHINE"));
    page->snp_TreeViewCompared->setCurrentItem(hklm);
    const QString file = m_folder + QStringLiteral("/all.reg");
    page->SaveDialogHook = [&](const QString&, const QString&, const QStringList&, int&) { return file; };
    page->CreateRegFile(true);
    EXPECT_FALSE(page->Busy()) << "no undo file of a snapshot alone";
    page->CreateRegFile(false);
    ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Windows Registry Editor Version 5.00")));
    EXPECT_TRUE(text.contains(QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Tesselate\\Archiver]")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"Version\"=\"3.2.1\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("[HKEY_USERS")));
}

TEST_F(ComparePageTest, TheMainWindowsCaptionTellsTheStatusAndPercentageWhileWorkRuns)
{
    QWidget window;
    services.Shell().hMainWnd = &window;
    const std::unique_ptr<QWidget*, void (*)(QWidget**)> unset(&services.Shell().hMainWnd,
                                                               [](QWidget** w) { *w = nullptr; });
    const QString title = services.Shell().wsProgTitle;
    window.setWindowTitle(title);
    QStringList captions;
    QObject::connect(&window, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    {
        auto page = MakeComparePage();
        ASSERT_TRUE(Take(*page, QStringLiteral("titled")));
        ASSERT_FALSE(page->LastSavedFile().isEmpty()) << page->LastError().toStdString();
        // The read reports its steps: the caption gives the percentage, what is being done and the title.
        const QRegularExpression reading(QStringLiteral("^\\d{1,3}% - ") +
                                         QRegularExpression::escape(LangI(services, 312)) + QStringLiteral(" - ") +
                                         QRegularExpression::escape(title) + QLatin1Char('$'));
        EXPECT_FALSE(captions.filter(reading).isEmpty()) << captions.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(captions.contains(LangI(services, 314) + QStringLiteral(" - ") + title))
            << "saving: " << captions.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(window.windowTitle(), title) << "the title alone once the work ended";

        // A comparison shows its steps the same way and gives the title back.
        ASSERT_TRUE(Take(*page, QStringLiteral("titled again")));
        page->snp_LBRight->setCurrentRow(0);
        captions.clear();
        page->CompareSnapshots();
        ASSERT_TRUE(WaitUntil([&] { return !page->Busy(); }, 60000));
        ASSERT_NE(page->ShownDiff(), nullptr) << page->LastError().toStdString();
        EXPECT_TRUE(captions.contains(FormatWinW(LangI(services, 315), {2}) + QStringLiteral(" - ") + title))
            << captions.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(window.windowTitle(), title);

        // A page that goes while it works gives the title back too.
        m_answers->Push(TMsgBoxAnswer(int(TUsrMsgDlgBtn::mbuOK), QStringLiteral("gone")));
        page->BitBtnCreate->click();
        ASSERT_TRUE(page->Busy());
        EXPECT_NE(window.windowTitle(), title);
        page.reset();
        EXPECT_EQ(window.windowTitle(), title);
    }
}

TEST_F(ComparePageTest, EveryRegistryFileThePageWritesCarriesTheMadeOnLine)
{
    // Older: nothing below the key; newer: one value in it.
    TRegSnapshot older, newer;
    for (TRegSnapshot* s : {&older, &newer}) {
        s->Root().SubKeys.emplace_back();
        TSnapKey& hklm = s->Root().SubKeys.back();
        hklm.Name = QStringLiteral("HKEY_LOCAL_MACHINE");
        hklm.SubKeys.emplace_back();
        hklm.SubKeys.back().Name = QStringLiteral("Software");
    }
    const QString text = QStringLiteral("on");
    newer.Root().SubKeys.back().SubKeys.back().Values.push_back(
        {QStringLiteral("Made"), REG_SZ,
         QByteArray(reinterpret_cast<const char*>(text.utf16()), int((text.size() + 1) * 2))});
    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(older, newer));
    struct TCase
    {
        TSnapExportKind Kind;
        bool Version5;
        const char* Name;
    };
    const TCase cases[] = {
        {TSnapExportKind::sekRedo, true, "redo5"},
        {TSnapExportKind::sekRedo, false, "redo4"},
        {TSnapExportKind::sekUndo, true, "undo5"},
        {TSnapExportKind::sekUndo, false, "undo4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name) + QStringLiteral(".reg");
        QString error;
        ASSERT_TRUE(SNP_SaveRegItemListToFileReg(diff, QStringLiteral("HKEY_LOCAL_MACHINE\\Software"), c.Version5,
                                                 c.Kind, m_folder + QLatin1Char('/') + name, &error))
            << error.toStdString();
        // The restore page warns about a file named unlike an undo file unless it carries this line.
        double created = 0, restored = 0;
        QString createdText, restoredText;
        RB_ReadDatesFromRegFileW(QStringLiteral("C:\\snaps\\") + name, created, restored, createdText, restoredText);
        EXPECT_GT(created, 0) << "the made-on line";
        EXPECT_EQ(restored, 0);
        EXPECT_FALSE(RB_IsUndoFileName(name));
        // The file still imports: the line is a comment.
        TRegKeyTree tree;
        EXPECT_TRUE(tree.LoadFromFile(m_folder + QLatin1Char('/') + name, &error)) << error.toStdString();
    }
}

TEST(SnapshotRoutinesTest, KeyListDatesAndFileNames)
{
    struct Case
    {
        HKEY Root;
        const char* Path;
        QStringList Expected;
    } cases[] = {
        {0, "", {QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS")}},
        {HKEY_CURRENT_USER, "\\\\Software\\X", {QStringLiteral("HKEY_CURRENT_USER\\Software\\X")}},
        {0, "Software", {}}, // a path without a root key adds nothing
    };
    for (const Case& c : cases) {
        QStringList keys;
        SNP_FillKeyListToScan(c.Root, QString::fromLatin1(c.Path), &keys);
        EXPECT_EQ(keys, c.Expected) << c.Path;
    }
    SNP_FillKeyListToScan(0, QString(), nullptr); // without a list: nothing, no crash

    TSnapshotFileRec older, newer;
    older.dtDate = QDateTime(QDate(2026, 1, 2), QTime(10, 0));
    newer.dtDate = older.dtDate.addSecs(1);
    newer.wsFileName = QStringLiteral("/tmp/snaps/260102_100001.snp");
    EXPECT_EQ(SNP_CompareByDate(older, newer), -1);
    EXPECT_EQ(SNP_CompareByDate(newer, older), 1);
    EXPECT_EQ(SNP_CompareByDate(older, older), 0);
    EXPECT_EQ(SNP_GetSnapshotFileNameW(&newer), QStringLiteral("260102_100001.snp"));
    EXPECT_TRUE(SNP_GetSnapshotFileNameW(nullptr).isEmpty());

    TRegSnapshotTaker taker;
    TRegSnapshot into;
    QString error;
    EXPECT_FALSE(SNP_ReadRegistry(taker, {}, QStringLiteral("c"), into, &error)) << "no key, no read";
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(ComparePageTest, TheSnapshotListHoldsEverySnapshotFileOldestFirstAndClearsToNothing)
{
    const auto write = [&](const QString& name, const QDateTime& when) {
        QFile f(m_folder + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a snapshot");
        f.close();
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QDateTime base(QDate(2026, 3, 4), QTime(12, 0));
    write(QStringLiteral("b.snp"), base);
    write(QStringLiteral("a.snp"), base.addSecs(60));
    write(QStringLiteral("c.txt"), base);
    std::vector<TSnapshotFileRec> list;
    SNP_FillSnapshotList(m_folder, list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(SNP_GetSnapshotFileNameW(&list[0]), QStringLiteral("b.snp"));
    EXPECT_EQ(SNP_GetSnapshotFileNameW(&list[1]), QStringLiteral("a.snp"));
    EXPECT_TRUE(list[0].wsComment.isEmpty()) << "a damaged file is listed without a comment";
    SNP_FillSnapshotList(m_folder + QStringLiteral("/missing"), list);
    EXPECT_TRUE(list.empty());

    auto page = MakeComparePage();
    EXPECT_EQ(page->Snapshots().size(), 2u);
    page->snp_SetStatus(1, QStringLiteral("two"));
    EXPECT_EQ(page->LblStatus2->text(), QStringLiteral("two"));
    page->snp_SetStatusText(QStringLiteral("one"));
    EXPECT_EQ(page->LblStatus1->text(), QStringLiteral("one"));
    EXPECT_TRUE(page->LblStatus2->text().isEmpty());
    page->SNP_ClearKeyloom(3);
    EXPECT_EQ(page->snp_TreeViewCompared->topLevelItemCount(), 0);
    EXPECT_EQ(page->ShownDiff(), nullptr);
    page->SNP_ClearKeyloom(7); // outside 1 to 3: nothing
}

} // namespace
} // namespace cvn::test
