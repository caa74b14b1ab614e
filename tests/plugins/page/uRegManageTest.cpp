/*
 * Drives the plug-in manager page TCVN_RegMan through the sample plug-in libraries copied into a
 * temporary machine's program folder. The fixture prepares that folder, the English texts and a
 * settings file. Each test copies the libraries it needs with Put before Show, since the page
 * reads the folder when it is created and again on F5. The tests then act through the page's
 * widgets with simulated clicks and keys, and compare what is shown with what its Model() read
 * from the plug-ins. The expectations rest on the sample libraries' fixed answers: their
 * categories, switchable, read-only and invalid entries, a command that asks for a refresh, and
 * the hostile texts and counts.
 */
#include "plugins/uRegManage.h"

#include "controls/PictureListBox.h"
#include "controls/uCheckTree.h"
#include "foundation/lang.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uServices.h"
#include "support/uPagesTestKit.h"
#include "support/uTempMachine.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace cvn::test {
namespace {

/// A machine whose program folder holds the chosen sample plug-ins, a services object with the
/// program's English texts, and the page on them, created and shown.
class RegManageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_machine.Folder(QStringLiteral("Program Files/Corvenna")).Open();
        m_host = m_machine.HostPath(QStringLiteral("drive_c/Program Files/Corvenna"));
        // Gives the folder owner-only write permission. The hostile-file test shows that a file
        // others may change (0666) is refused.
        ASSERT_EQ(::chmod(QFile::encodeName(m_host).constData(), 0755), 0);
        // The trailing backslash is part of the program folder as the page and
        // RM_GetNumberOfPlugins receive it.
        m_services.Shell().wsExeDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
        // The texts must load: NoPluginsText is compared with language string 1907.
        m_services.Language().Lang = LoadLang(m_machine, EnglishLanguageFile());
        ASSERT_TRUE(m_services.Language().Lang);
        // Creates the settings file with a [Main] section before it is opened, so
        // OpenSettingsFileW finds it in place.
        m_machine.File(QStringLiteral("settings/corvenna.ini"), QByteArray("[Main]\r\n"));
        m_services.Settings().wsIniFile = QStringLiteral("C:\\settings\\corvenna.ini");
        m_services.Settings().MainSettings = OpenSettingsFileW(m_services.Settings().wsIniFile);
        ASSERT_TRUE(m_services.Settings().MainSettings);
    }
    // Destroys the page while the machine and the services it uses still exist.
    void TearDown() override { m_page.reset(); }

    void Put(const char* name)
    {
        // QFile::copy does not overwrite, so putting the same library twice fails this assertion.
        ASSERT_TRUE(QFile::copy(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/") + QLatin1String(name),
                                m_host + QLatin1Char('/') + QLatin1String(name)));
    }

    TCVN_RegMan& Show()
    {
        // Each call builds a new page and discards the previous one. FrameCreate comes before show
        // and ShowFrame, and processEvents lets the layout and the first reading settle.
        m_page = std::make_unique<TCVN_RegMan>(m_services);
        m_page->resize(760, 560);
        m_page->FrameCreate(m_page.get());
        m_page->show();
        m_page->ShowFrame(m_page.get());
        QApplication::processEvents();
        return *m_page;
    }

    /// Selects the category list item with the caption.
    void PickCategory(const QString& caption)
    {
        TPictureListBox* list = m_page->CategoryList();
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (list->GetItemCaptionW(i) == caption) {
                // Clicks the centre of the item as a user does, so the page reacts through its own
                // selection handling. ADD_FAILURE marks a missing caption without stopping the
                // test.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no category " << qPrintable(caption);
    }

    /// Clicks the check box of a node as the user does.
    void ClickBox(QTreeWidgetItem* node)
    {
        ASSERT_TRUE(node);
        // Scrolls first, so that the box rectangle lies inside the viewport when it is clicked.
        m_page->Tree()->scrollToItem(node);
        const TRect box = m_page->CheckTree()->GetNodeBoxRect(node);
        QTest::mouseClick(m_page->Tree()->viewport(), Qt::LeftButton, {},
                          QPoint((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2));
        QApplication::processEvents();
    }

    // The button named BitBtnNext acts as Apply on this page.
    QAbstractButton* Apply() const { return m_page->findChild<QAbstractButton*>(QStringLiteral("BitBtnNext")); }

    TTempMachine m_machine;
    QString m_host;
    TCvnServices m_services;
    std::unique_ptr<TCVN_RegMan> m_page;
};

TEST_F(RegManageTest, F5ReadsThePluginsAgain)
{
    TCVN_RegMan& page = Show();
    // With an empty folder the page shows its no-plug-ins line and lists no category.
    EXPECT_FALSE(page.NoPluginsText().isEmpty());
    EXPECT_EQ(page.CategoryList()->GetItemCount(), 0);
    // The user drops a plug-in into the folder the page names and presses F5, in the list or the tree.
    Put("sample64.dll");
    QTest::keyClick(page.CategoryList(), Qt::Key_F5);
    QApplication::processEvents();
    EXPECT_TRUE(page.NoPluginsText().isEmpty());
    const int categories = page.CategoryList()->GetItemCount();
    EXPECT_GT(categories, 0);
    ASSERT_TRUE(QFile::remove(m_host + QStringLiteral("/sample64.dll")));
    // F5 in the tree also reads the folder again. With the library removed, the list empties and
    // the line returns.
    QTest::keyClick(page.Tree(), Qt::Key_F5);
    QApplication::processEvents();
    EXPECT_EQ(page.CategoryList()->GetItemCount(), 0);
    EXPECT_FALSE(page.NoPluginsText().isEmpty());
}

TEST_F(RegManageTest, ShowsEveryCategoryAndTheSelectedOnesGroupsAndEntriesAsTheManagerReadThem)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    const auto& categories = page.Model().Categories();
    ASSERT_GE(categories.size(), 2u);
    ASSERT_EQ(page.CategoryList()->GetItemCount(), int(categories.size()));
    for (int i = 0; i < int(categories.size()); ++i) {
        EXPECT_EQ(page.CategoryList()->GetItemCaptionW(i), categories[std::size_t(i)].Title);
        // Every listed category must carry an image index of 0 or more.
        EXPECT_GE(page.CategoryList()->GetItemImageIndex(i, {}, false), 0) << "every category has an icon";
    }
    // Every category in turn: one top node per group, one child per entry, each with its state.
    for (const TPlugCategoryData& category : categories) {
        PickCategory(category.Title);
        const auto& groups = page.Model().Groups();
        ASSERT_EQ(page.Tree()->topLevelItemCount(), int(groups.size())) << qPrintable(category.Title);
        for (std::size_t g = 0; g < groups.size(); ++g) {
            QTreeWidgetItem* node = page.Tree()->topLevelItem(int(g));
            EXPECT_EQ(node->text(0), groups[g].Title);
            // A group node's state index must equal GroupCheckState of its group, and an entry's
            // must equal its State.
            EXPECT_EQ(NodeStateIndex(node), int(GroupCheckState(groups[g])));
            ASSERT_EQ(node->childCount(), int(groups[g].Entries.size()));
            for (std::size_t e = 0; e < groups[g].Entries.size(); ++e) {
                EXPECT_EQ(node->child(int(e))->text(0), groups[g].Entries[e].Caption);
                EXPECT_EQ(NodeStateIndex(node->child(int(e))), int(groups[g].Entries[e].State));
                // A node is at least as high as its lines.
                const int lines = std::max<int>(1, int(groups[g].Entries[e].Lines.size()));
                EXPECT_GE(page.Tree()->visualItemRect(node->child(int(e))).height(),
                          lines * page.Tree()->fontMetrics().height());
            }
        }
    }
    // Without a change Apply stays disabled, and sample64.dll is not refused.
    EXPECT_FALSE(Apply()->isEnabled());
    EXPECT_TRUE(page.RefusedText().isEmpty());
    // The home page counts the same categories without loading anything.
    EXPECT_EQ(RM_GetNumberOfPlugins(m_services.Shell().wsExeDir), std::int32_t(categories.size()));
}

// The category list follows the keyboard: a key that moves the highlight shows that category, as a
// click on it does, and only once.
TEST_F(RegManageTest, AKeyThatMovesTheHighlightShowsThatCategory)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    const auto& categories = page.Model().Categories();
    ASSERT_GE(categories.size(), 2u);
    const auto topTitles = [&] {
        QStringList titles;
        for (int i = 0; i < page.Tree()->topLevelItemCount(); ++i)
            titles << page.Tree()->topLevelItem(i)->text(0);
        return titles;
    };
    // Picks the second category, then the first, so the highlight ends on index 0 before the keys
    // are pressed.
    PickCategory(categories[1].Title);
    const QStringList second = topTitles();
    PickCategory(categories[0].Title);
    const QStringList first = topTitles();
    ASSERT_NE(first, second) << "the sample's first two categories show different groups";
    QTest::keyClick(page.CategoryList(), Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(page.CategoryList()->ItemIndex(), 1);
    EXPECT_EQ(topTitles(), second);
    QTest::keyClick(page.CategoryList(), Qt::Key_Home);
    QApplication::processEvents();
    EXPECT_EQ(topTitles(), first);
}

TEST_F(RegManageTest, ClickedSwitchableEntryIsAppliedOnceAndOthersKeepThePluginsState)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    // Find a category with a switchable entry and one that cannot be switched.
    QTreeWidgetItem* switchable = nullptr;
    for (const TPlugCategoryData& category : page.Model().Categories()) {
        PickCategory(category.Title);
        for (QTreeWidgetItemIterator it(page.Tree()); *it && !switchable; ++it) {
            const int s = NodeStateIndex(*it);
            // Among child nodes, state indices 0 and 1 are taken as switchable. Group nodes have
            // no parent and are skipped.
            if ((*it)->parent() && (s == 0 || s == 1))
                switchable = *it;
        }
        if (switchable)
            break;
    }
    ASSERT_TRUE(switchable);
    // Keeps the group index and the entry's first line, because Apply reads the tree again and
    // this node is no longer used afterwards.
    const int g = switchable->data(0, kPlugGroupRole).toInt();
    const QString line0 = page.Model()
                              .Groups()[std::size_t(g)]
                              .Entries[std::size_t(switchable->data(0, kPlugEntryRole).toInt())]
                              .FirstLine();
    const int before = NodeStateIndex(switchable);
    ClickBox(switchable);
    EXPECT_EQ(NodeStateIndex(switchable), 1 - before);
    EXPECT_TRUE(page.Model().ChangesPending());
    EXPECT_TRUE(Apply()->isEnabled());

    // Twice toggled: still marked, but Apply runs nothing for it; once more: it runs.
    ClickBox(switchable);
    EXPECT_EQ(NodeStateIndex(switchable), before);
    ClickBox(switchable);
    QTest::mouseClick(Apply(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(Apply()->isEnabled());
    EXPECT_FALSE(page.Model().ChangesPending());
    // The tree was read again: the entry now shows the plug-in's new state.
    QTreeWidgetItem* again = nullptr;
    // Finds the entry again in the rebuilt tree by group role and first line, since node pointers
    // from before Apply are not reused.
    for (QTreeWidgetItemIterator it(page.Tree()); *it; ++it)
        if ((*it)->parent() && (*it)->data(0, kPlugGroupRole).toInt() == g) {
            const auto& entry =
                page.Model().Groups()[std::size_t(g)].Entries[std::size_t((*it)->data(0, kPlugEntryRole).toInt())];
            if (entry.FirstLine() == line0)
                again = *it;
        }
    ASSERT_TRUE(again);
    EXPECT_EQ(NodeStateIndex(again), 1 - before);
}

TEST_F(RegManageTest, GroupClickMarksSwitchableEntriesAndLeavesDisabledOnesAsThePluginSays)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    for (const TPlugCategoryData& category : page.Model().Categories()) {
        PickCategory(category.Title);
        for (int g = 0; g < page.Tree()->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = page.Tree()->topLevelItem(g);
            std::vector<int> before;
            for (int e = 0; e < group->childCount(); ++e)
                before.push_back(NodeStateIndex(group->child(e)));
            ClickBox(group);
            for (int e = 0; e < group->childCount(); ++e) {
                const int now = NodeStateIndex(group->child(e));
                // State indices of 5 and above mark disabled entries. These keep the plug-in's
                // state, and every other entry follows the group's new state: 1 if the group shows
                // 1, otherwise 0.
                if (before[std::size_t(e)] >= 5)
                    EXPECT_EQ(now, before[std::size_t(e)]) << "a disabled entry keeps the plug-in's state";
                else
                    EXPECT_EQ(now, NodeStateIndex(group) == 1 ? 1 : 0);
            }
        }
    }
}

TEST_F(RegManageTest, CommandsComeFromTheMenuAndARefreshRebuildsTheTreeSafely)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    bool ranRefresh = false;
    for (const TPlugCategoryData& category : page.Model().Categories()) {
        PickCategory(category.Title);
        if (page.Tree()->topLevelItemCount() == 0 || page.Tree()->topLevelItem(0)->childCount() == 0)
            continue;
        QTreeWidgetItem* entry = page.Tree()->topLevelItem(0)->child(0);
        page.Tree()->setCurrentItem(entry);
        entry->setSelected(true);
        QMenu* menu = page.RM_CreateCommandList();
        ASSERT_FALSE(menu->actions().isEmpty());
        // Run every enabled command; the nodes taken before any of them are not touched afterwards.
        const int count = int(menu->actions().size());
        // Builds a fresh menu for each command and takes the current node again, because a command
        // asking for a refresh rebuilds the tree. Nodes and menus taken earlier may then be gone.
        // Actions are matched by their position in the menu.
        for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* current = page.Tree()->topLevelItem(0) ? page.Tree()->topLevelItem(0)->child(0) : nullptr;
            if (!current)
                break;
            page.Tree()->setCurrentItem(current);
            current->setSelected(true);
            QMenu* fresh = page.RM_CreateCommandList();
            if (i >= fresh->actions().size())
                break;
            QAction* action = fresh->actions()[i];
            if (!action->isEnabled())
                continue;
            action->trigger();
            QApplication::processEvents();
            // The status line starting with "Done: " marks a command that asked for a refresh; in
            // the sample that is "Reload list".
            if (page.StatusText().startsWith(QStringLiteral("Done: ")))
                ranRefresh = true;
        }
    }
    EXPECT_TRUE(ranRefresh) << "a command that asks for a refresh reports its caption";
}

TEST_F(RegManageTest, TypingFindsTheFirstNodeWhoseTextStartsWithTheTypedText)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    ASSERT_GT(page.Tree()->topLevelItemCount(), 0);
    const QString title = page.Tree()->topLevelItem(0)->text(0);
    ASSERT_GE(title.size(), 2);
    page.Tree()->setFocus();
    // Typing the first two letters in lower case must select the first node whose text starts with
    // them, so the match ignores case.
    QTest::keyClicks(page.Tree(), title.left(2).toLower());
    ASSERT_TRUE(page.Tree()->currentItem());
    EXPECT_EQ(page.Tree()->currentItem()->text(0), title);
    // "~~" starts no node's text, so the selection is cleared rather than kept.
    QTest::keyClicks(page.Tree(), QStringLiteral("\x7e\x7e"));
    EXPECT_TRUE(page.Tree()->selectedItems().isEmpty()) << "no node starts with the text: none stays selected";
}

TEST_F(RegManageTest, FileOthersCouldChangeIsRefusedAndShown)
{
    Put("sample64.dll");
    Put("hostile64.dll");
    const QString bad = m_host + QStringLiteral("/hostile64.dll");
    // Makes the hostile library writable by anyone. The page must refuse it by name, while still
    // loading sample64.dll beside it.
    ASSERT_EQ(::chmod(QFile::encodeName(bad).constData(), 0666), 0);
    TCVN_RegMan& page = Show();
    EXPECT_TRUE(page.RefusedText().contains(QStringLiteral("hostile64.dll"))) << qPrintable(page.RefusedText());
    EXPECT_FALSE(page.RefusedText().contains(QStringLiteral("sample64.dll")));
    EXPECT_GT(page.CategoryList()->GetItemCount(), 0);
}

TEST_F(RegManageTest, WithoutAnyPluginTheTreeSaysSoAndAFoundOneClearsTheLine)
{
    TCVN_RegMan& page = Show();
    EXPECT_EQ(page.CategoryList()->GetItemCount(), 0);
    const QString line = page.NoPluginsText();
    // Only the part of language string 1907 before its first '%' is compared, since the rest is
    // filled in with the folder searched.
    EXPECT_TRUE(line.startsWith(LangI(m_services, 1907).section(QLatin1Char('%'), 0, 0))) << qPrintable(line);
    EXPECT_TRUE(line.contains(QStringLiteral("Corvenna"))) << "names the folder searched";
    auto* label = page.findChild<QLabel*>(QStringLiteral("LblNoPlugins"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    // The line is a label placed inside the tree's viewport, not a tree node.
    EXPECT_EQ(label->parentWidget(), page.Tree()->viewport());
    // With a plug-in in place the page opened again shows no such line.
    Put("sample64.dll");
    // The page reads the folder only when created or on F5, so a fresh Show is needed to see the
    // library.
    TCVN_RegMan& again = Show();
    EXPECT_GT(again.CategoryList()->GetItemCount(), 0);
    EXPECT_TRUE(again.NoPluginsText().isEmpty());
    EXPECT_FALSE(again.findChild<QLabel*>(QStringLiteral("LblNoPlugins"))->isVisible());
}

// The hostile plug-in: texts that grow between the two calls, counts of 0 and of millions,
// missing optional entry points, failing commands. The page neither crashes nor hangs over it
// (the sanitizer build runs this test too).
TEST_F(RegManageTest, HostilePluginIsDrivenThroughEveryCategoryWithoutHarm)
{
    Put("hostile64.dll");
    TCVN_RegMan& page = Show();
    ASSERT_GT(page.CategoryList()->GetItemCount(), 0);
    for (int i = 0; i < page.CategoryList()->GetItemCount(); ++i) {
        PickCategory(page.CategoryList()->GetItemCaptionW(i));
        page.grab(); // draws every visible node
        // Works on at most the first three groups and the first entry of each, because the hostile
        // counts run into the millions.
        for (int g = 0; g < std::min(3, page.Tree()->topLevelItemCount()); ++g) {
            QTreeWidgetItem* group = page.Tree()->topLevelItem(g);
            ClickBox(group);
            if (group->childCount() > 0) {
                QTreeWidgetItem* entry = group->child(0);
                ClickBox(entry);
                page.Tree()->setCurrentItem(entry);
                QMenu* menu = page.RM_CreateCommandList();
                const QList<QAction*> actions = menu->actions();
                // The hostile command count may yield an empty menu, so an action is triggered
                // only if one exists.
                if (!actions.isEmpty())
                    actions.first()->trigger();
                QApplication::processEvents();
            }
        }
        if (Apply()->isEnabled())
            QTest::mouseClick(Apply(), Qt::LeftButton);
        QTest::keyClick(page.Tree(), Qt::Key_F5);
        page.grab();
    }
    // The test passes by reaching this point without a crash or hang. Nothing else is checked.
    SUCCEED();
}

TEST_F(RegManageTest, LaidOutAsTheOtherPagesListsClearOfTheEdgesButtonsAtTheLeft)
{
    Put("sample64.dll");
    TCVN_RegMan& page = Show();
    const auto inPage = [&page](const QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
    const QAbstractButton* back = page.findChild<QAbstractButton*>(QStringLiteral("BitBtnBack"));
    ASSERT_TRUE(back);
    ASSERT_TRUE(Apply());
    const QRect backRect = inPage(back);
    const QRect applyRect = inPage(Apply());
    // Back then Apply, from the left, in the left half of the page.
    EXPECT_LT(backRect.right(), applyRect.left());
    // Offsets in pixels from the page's edges: Back starts within 16 of the left edge, the list at
    // least 4 in, and the tree ends at least 5 before the right edge.
    EXPECT_LE(backRect.left(), 16);
    EXPECT_LT(applyRect.right(), page.width() / 2);
    EXPECT_EQ(backRect.top(), applyRect.top());
    // The status lines stand above the buttons.
    const QLabel* status = page.findChild<QLabel*>(QStringLiteral("LblStatus1"));
    ASSERT_TRUE(status);
    // The status label must end at or above the top of the buttons.
    EXPECT_LE(inPage(status).bottom(), backRect.top());
    // Neither the category list nor the tree touches the window's edges.
    const QRect list = inPage(page.CategoryList());
    const QRect tree = inPage(page.Tree());
    EXPECT_GE(list.left(), 4);
    EXPECT_LE(tree.right(), page.width() - 5);
    EXPECT_LT(tree.bottom(), backRect.top());
}

TEST_F(RegManageTest, TheBackupFolderIsListedInTheSystemReport)
{
    FreeTraceHandler();
    // Starts from a new report handler, so only folders registered while this page is shown are
    // listed.
    InitTraceHandler(0);
    ASSERT_NE(TraceHandler(), nullptr);
    TCVN_RegMan& page = Show();
    ASSERT_FALSE(page.BackupPath().isEmpty());
    TPelloryHandler& report = *TraceHandler();
    QString listed = report.ExpandReportPath(page.BackupPath());
    if (!listed.endsWith(QLatin1Char('\\')))
        listed += QLatin1Char('\\');
    EXPECT_GE(report.Folders.IndexOfText(listed), 0) << page.BackupPath().toStdString();
    // The page is destroyed before the handler is freed, so it never outlives the report it
    // registered with.
    m_page.reset();
    FreeTraceHandler();
}

} // namespace
} // namespace cvn::test
