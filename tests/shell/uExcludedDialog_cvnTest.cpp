/*
 * Tests the excluded-entry dialog's own index and data methods and the button records it is built
 * with. FilledDialog builds the dialog and fills its category and root lists with known data, so
 * the tests can move the selection through the setters and read it back through the getters. The
 * button test builds the dialog twice, once with the program's records and once with edited ones,
 * and reads captions and the default button.
 */
#include "shell/uExcludedDialog_cvn.h"

#include "shell/uShellTestKit.h"

#include <QComboBox>
#include <QPushButton>

namespace cvn::test {
namespace {

/// A dialog with three categories (numbers 4, 7, 9) and the six root items.
std::unique_ptr<TFormExcludedRegKeyDialog> FilledDialog(TCvnServices& services, const TExcRecButtons& ok,
                                                        const TExcRecButtons& cancel)
{
    // Built without a parent; the unique_ptr owns it.
    auto dlg = std::make_unique<TFormExcludedRegKeyDialog>(services, nullptr, ok, cancel);
    // The item data 4, 7, 9 differ from the positions 0, 1, 2, so GetCategoryData can be seen to
    // return the data and not the position.
    for (int c : {4, 7, 9})
        dlg->CBoxCategory->addItem(QString::number(c), c);
    // Six root items with data equal to their positions 0 to 5.
    for (int id = 0; id <= 5; ++id)
        dlg->CBoxRootKey->addItem(QString::number(id), id);
    return dlg;
}

/// The same with the buttons the program gives the dialog.
std::unique_ptr<TFormExcludedRegKeyDialog> FilledDialog(TCvnServices& services)
{
    return FilledDialog(services, ExcludedDialogOkRec(services), ExcludedDialogCancelRec(services));
}

TEST_F(ShellTest, ExcludedDialogSelectsOnlyItemsInsideItsLists)
{
    auto dlg = FilledDialog(services);
    struct TCase
    {
        int index;
        int categoryAfter; ///< the selection starts at 1
        int rootAfter;     ///< the selection starts at 2
    };
    // An index inside a list is selected, one outside leaves the selection as it was: the category
    // list has 3 items, so 3, 5, 6 and -1 keep 1, while the root list has 6, so 3 and 5 are taken
    // and only 6 and -1 keep 2.
    for (const TCase c :
         {TCase{0, 0, 0}, TCase{2, 2, 2}, TCase{3, 1, 3}, TCase{5, 1, 5}, TCase{6, 1, 2}, TCase{-1, 1, 2}}) {
        dlg->CBoxCategory->setCurrentIndex(1);
        dlg->CBoxRootKey->setCurrentIndex(2);
        dlg->SetCategoryIndex(c.index);
        dlg->SetRootKeyIndex(c.index);
        EXPECT_EQ(dlg->GetCategoryIndex(), c.categoryAfter) << c.index;
        EXPECT_EQ(dlg->GetRootKeyIndex(), c.rootAfter) << c.index;
    }
    EXPECT_EQ(dlg->GetCategoryData(0), 4);
    EXPECT_EQ(dlg->GetCategoryData(2), 9);
    // Any position outside the list returns -1 instead of data.
    EXPECT_EQ(dlg->GetCategoryData(3), -1) << "outside the list";
    EXPECT_EQ(dlg->GetCategoryData(-1), -1);
    dlg->SetCategoryEnabled(false);
    EXPECT_FALSE(dlg->CBoxCategory->isEnabled());
    dlg->SetCategoryEnabled(true);
    EXPECT_TRUE(dlg->CBoxCategory->isEnabled());
}

TEST_F(ShellTest, ExcludedDialogButtonsTakeTheirRecords)
{
    auto plain = FilledDialog(services);
    // With the program's records the captions are language texts 90 and 56, and OK is the default.
    EXPECT_EQ(plain->BtnOk->text(), LangI(services, 90));
    EXPECT_EQ(plain->BtnCancel->text(), LangI(services, 56));
    EXPECT_TRUE(plain->BtnOk->isDefault());
    EXPECT_FALSE(plain->BtnCancel->isDefault());

    TExcRecButtons ok = ExcludedDialogOkRec(services);
    TExcRecButtons cancel = ExcludedDialogCancelRec(services);
    // The records are turned round so that only Cancel asks to be the default button.
    ok.bDefault = false;
    cancel.bDefault = true;
    cancel.sCaption = QStringLiteral("Leave");
    auto cancelFirst = FilledDialog(services, ok, cancel);
    EXPECT_FALSE(cancelFirst->BtnOk->isDefault());
    EXPECT_TRUE(cancelFirst->BtnCancel->isDefault()) << "the record that says default wins";
    EXPECT_EQ(cancelFirst->BtnCancel->text(), QStringLiteral("Leave"));
}

} // namespace
} // namespace cvn::test
