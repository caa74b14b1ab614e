/*
 * Drives the list dialog through ShowListDialog with a script that acts on the live form before it
 * closes. Each test then checks the outcome on the caller's list: the index of the chosen string,
 * and a mark of 1 in the Objects slot of each string deleted in the dialog. The dialog itself
 * never removes strings. One test instead builds the form directly and calls its click handlers to
 * see how Delete follows the check marks. TearDown clears the script and the marks after each
 * test.
 */
#include "pagekit/uListDialog.h"

#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uUnicodeStringList.h"
#include "support/uPagesDrawKit.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace cvn;
using namespace cvn::test;

namespace {

/// Runs one scripted session of the dialog.
class ListDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* s : {"a", "b", "c", "d"})
            m_list.Add(QString::fromLatin1(s));
        m_config.sListDlgCaption = "Filter templates";
    }
    void TearDown() override
    {
        // The script is emptied so that a later ShowListDialog does not run this test's script.
        SetDialogScript({});
        // Each Objects slot is set back to null, undoing the marks the dialog wrote.
        for (int i = 0; i < m_list.GetCount(); ++i)
            m_list.SetObjects(i, nullptr);
    }
    bool Run(std::function<void(TFormListDialog&)> script, std::int32_t& index)
    {
        // The hook receives a QDialog. The cast relies on ShowListDialog showing a
        // TFormListDialog.
        SetDialogScript([script](QDialog& d) { script(static_cast<TFormListDialog&>(d)); });
        return ShowListDialog(&m_owner, m_list, index, m_config);
    }
    static void Check(TFormListDialog& d, int row) { d.CheckListBox1->item(row)->setCheckState(Qt::Checked); }
    // A deleted string is marked by the pointer value 1 in its Objects slot, compared as a number
    // and never dereferenced.
    bool Marked(int i) const { return m_list.Objects(i) == reinterpret_cast<void*>(std::intptr_t(1)); }

    QWidget m_owner;
    TWStrList m_list;
    TListDialogConfig m_config;
};

} // namespace

TEST_F(ListDialogTest, DeleteTwoThenPickOne)
{
    std::int32_t index = 99;
    bool deleteWasDisabled = false;
    const bool ok = Run(
        [&](TFormListDialog& d) {
            // With nothing checked yet, Delete must start disabled.
            deleteWasDisabled = !d.BtnDelete->isEnabled();
            Check(d, 1);
            Check(d, 3);
            EXPECT_TRUE(d.BtnDelete->isEnabled());
            d.BtnDelete->click();
            // Deleting rows 1 and 3 (b and d) leaves a and c, so row 1 of the box now shows c.
            ASSERT_EQ(d.CheckListBox1->count(), 2);
            EXPECT_EQ(d.CheckListBox1->item(1)->text(), "c");
            d.CheckListBox1->item(1)->setSelected(true);
            d.grab().save(PictureFolder() + "/list_dialog.png");
            d.BtnOk->click();
        },
        index);
    EXPECT_TRUE(deleteWasDisabled);
    EXPECT_TRUE(ok);
    // The index refers to the original four strings: c is 2, even though it sat in row 1 of the
    // box.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(Marked(0));
    EXPECT_TRUE(Marked(1));
    EXPECT_FALSE(Marked(2));
    EXPECT_TRUE(Marked(3));
    EXPECT_EQ(m_list.GetCount(), 4); // the strings stay; the caller removes them
}

TEST_F(ListDialogTest, CancelMarksNothing)
{
    std::int32_t index = 99;
    const bool ok = Run(
        [&](TFormListDialog& d) {
            Check(d, 1);
            d.BtnDelete->click();
            d.CheckListBox1->item(0)->setSelected(true);
            // Escape rejects the dialog, so the deletion of b made in the box is dropped and index
            // stays at 99.
            QTest::keyClick(&d, Qt::Key_Escape);
        },
        index);
    EXPECT_FALSE(ok);
    EXPECT_EQ(index, 99);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(Marked(i));
}

TEST_F(ListDialogTest, OkWithoutSelectionAndDoubleClick)
{
    std::int32_t index = 99;
    EXPECT_TRUE(Run(
        [&](TFormListDialog& d) {
            d.BtnDelete->click(); // nothing checked: nothing happens
            EXPECT_EQ(d.CheckListBox1->count(), 4);
            d.BtnOk->click();
        },
        index));
    // OK with no row selected gives -1.
    EXPECT_EQ(index, -1);

    index = 99;
    EXPECT_TRUE(Run(
        [&](TFormListDialog& d) {
            QListWidgetItem* item = d.CheckListBox1->item(3);
            item->setSelected(true);
            // A double-click on a selected row accepts the dialog without OK and gives that row,
            // 3.
            Q_EMIT d.CheckListBox1->itemDoubleClicked(item);
        },
        index));
    EXPECT_EQ(index, 3);

    // An empty box: a double-click on nothing does nothing; OK gives -1.
    m_list.Clear();
    index = 99;
    EXPECT_TRUE(Run(
        [&](TFormListDialog& d) {
            EXPECT_EQ(d.CheckListBox1->count(), 0);
            // On an empty box the double-click hits no item, so the dialog must stay open until
            // OK.
            QTest::mouseDClick(d.CheckListBox1->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
            EXPECT_TRUE(d.isVisible());
            d.BtnOk->click();
        },
        index));
    EXPECT_EQ(index, -1);
}

TEST_F(ListDialogTest, FormIsWideEnoughForItsButtons)
{
    std::int32_t index = 0;
    Run(
        [&](TFormListDialog& d) {
            EXPECT_GE(d.height(), 245);
            // The needed width is the Delete button's right edge plus a right margin as wide as
            // OK's left offset.
            const int needed = d.BtnDelete->geometry().right() + 1 + d.BtnOk->geometry().left();
            EXPECT_GE(d.width(), needed);
            EXPECT_EQ(d.windowTitle(), "Filter templates");
            // The dialog is rejected so that ShowListDialog returns.
            d.reject();
        },
        index);
}

TEST_F(ListDialogTest, ClickHandlersMakeDeleteFollowTheCheckMarks)
{
    TFormListDialog d(&m_owner, m_config);
    d.Fill(m_list);
    d.SetEnabledItems();
    ASSERT_FALSE(d.BtnDelete->isEnabled());
    {
        // Signals are blocked while checking, so only the explicit handler call can update Delete;
        // this shows that each handler reads the check marks itself.
        const QSignalBlocker block(d.CheckListBox1);
        Check(d, 2);
    }
    d.CheckListBox1Click();
    EXPECT_TRUE(d.BtnDelete->isEnabled());
    {
        const QSignalBlocker block(d.CheckListBox1);
        d.CheckListBox1->item(2)->setCheckState(Qt::Unchecked);
    }
    d.CheckListBox1ItemClick(d.CheckListBox1->item(2));
    EXPECT_FALSE(d.BtnDelete->isEnabled());
    {
        const QSignalBlocker block(d.CheckListBox1);
        Check(d, 0);
    }
    // Signals are no longer blocked here, so the box's own reaction to the current-row change
    // enables Delete for the check on row 0.
    d.CheckListBox1->setCurrentRow(1); // a click in the box
    EXPECT_TRUE(d.BtnDelete->isEnabled());
}
