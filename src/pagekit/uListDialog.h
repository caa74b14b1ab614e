#pragma once
// The list dialog: the user picks one string of a list and, in the same step, marks strings of the
// list for deletion (the filter and search template lists). A check mark marks an item for
// deletion; it does not select it. The caller removes the marked strings itself.

#include "controls/uCanvas.h"

#include <QByteArray>
#include <QDialog>
#include <QIcon>
#include <QString>

#include <array>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace cvn {

class TCvnServices;

class TWStrList;

/// The four icons of a button: normal, mouse over, disabled, pressed (indexes of the image list).
using TListDlgButtonImages = std::array<int, 4>;

/// What one showing of the dialog looks like: caption, icons, button captions and colours. The
/// caller fills it (`TemplateListDialogConfig` for the template lists) and hands it over.
struct TListDialogConfig
{
    QIcon ListDlgIcon;
    QByteArray sListDlgCaption; ///< UTF-8
    QString wsBtnOkCaption = QStringLiteral("OK");
    QString wsBtnCancelCaption = QStringLiteral("Cancel");
    QString wsBtnDeleteCaption = QStringLiteral("Delete");
    /// The buttons' icons; an index outside the list shows none.
    std::vector<QIcon> ListDlgImageList;
    TListDlgButtonImages ListDlgBtnOkImages{6, 7, 8, 7};
    TListDlgButtonImages ListDlgBtnCancelImages{12, 13, 14, 13};
    TListDlgButtonImages ListDlgBtnDeleteImages{57, 58, 59, 58};
    TColor ListDlgBtnColor = 13097206;
    TColor ListDlgBtnColorMouseOn = 16774359;
    TColor ListDlgBtnColorLineBorder = 1391807;
};

/// The form of the list dialog; it exists only during one `ShowListDialog`.
class TFormListDialog : public QDialog
{
public:
    explicit TFormListDialog(QWidget* Owner, const TListDialogConfig& Config = {});

    QListWidget* CheckListBox1 = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnDelete = nullptr;

    /// List indices of the items the user deleted, in the order of deletion.
    std::vector<std::int32_t> DeletedIndices;

    int GetCheckedCount() const;
    /// Delete is enabled exactly while an item is checked.
    void SetEnabledItems();
    /// Removes the checked items, last to first, and records their list indices.
    void BtnDeleteClick();
    /// A click in the box (the current item changed): Delete follows the check marks.
    void CheckListBox1Click();
    /// An item's check mark changed: Delete follows the check marks.
    void CheckListBox1ItemClick(QListWidgetItem* Item);
    /// Fills the box with one unchecked item per string, carrying the string's index.
    void Fill(const TWStrList& List);
    /// The list index of the selected item; -1 when none is selected.
    std::int32_t SelectedListIndex() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void FormCreate();
    TListDialogConfig m_config;
    void CheckListBox1DblClick(QListWidgetItem* Item);
};

/// Shows the list dialog modally, centred over the owner. True on OK (or a double-click on an
/// item): Index is the list index of the selected item (-1 none) and every deleted string gets the
/// object 1 in List. On Cancel or Escape: false, Index untouched, nothing marked.
[[nodiscard]] bool ShowListDialog(QWidget* Owner, TWStrList& List, std::int32_t& Index,
                                  const TListDialogConfig& Config);

/// The configuration the two template lists use: program icon, 20-pixel button icons, the captions
/// OK, Cancel and Delete, and the colours; `Search` chooses the search templates' caption and
/// colours over the filter templates'.
[[nodiscard]] TListDialogConfig TemplateListDialogConfig(TCvnServices& services, bool Search, const QIcon& ProgramIcon,
                                                         const std::vector<QIcon>& ButtonIcons);

} // namespace cvn
