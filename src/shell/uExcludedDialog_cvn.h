#pragma once
// The excluded-entry dialog: edits one exclusion of the scan (result category, root key, key
// path, optional value name, comment). `GetExcludedEntryDialog` fills it, shows it modally until
// the input is valid or cancelled, and builds the entry text. Main thread only.

#include "engine/uEntries.h"

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QList>

#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace cvn {

class TCvnServices;

/// One button of the dialog: its four images of the 20-pixel button images (normal, under the
/// mouse, disabled, pressed), its caption and whether it is the form's default button.
struct TExcRecButtons
{
    std::int32_t iImageRest = -1;
    std::int32_t iImageOver = -1;
    std::int32_t iImageDisabled = -1;
    std::int32_t iImageDown = -1;
    QString sCaption;
    bool bDefault = false;
};

/// The OK button: images 6, 7, 8, 7, interface text 90, the default button.
TExcRecButtons ExcludedDialogOkRec(TCvnServices& services);
/// The Cancel button: images 12, 13, 14, 13, interface text 56.
TExcRecButtons ExcludedDialogCancelRec(TCvnServices& services);

/// What the dialog takes when it is made: the images its buttons draw from, its colour, icon and
/// caption, and the owner's hook called with the new dialog (translation mode registers it there).
struct TExcDlgSetup
{
    QList<QIcon> ExcDlgImageList;
    QColor DlgColor;
    QIcon DlgIcon;
    QString sDlgCaption;
    std::function<void(QDialog*)> OnDialogCreate;
};

/// The program's 20-pixel button images, the owner's colour (the dialog's own without an owner),
/// the program icon, interface text 66, and translation mode's registration of the new dialog.
TExcDlgSetup ExcludedDialogSetup(TCvnServices& services, QWidget* owner);

class TFormExcludedRegKeyDialog : public QDialog
{
public:
    /// The buttons take their records; the one whose record says `bDefault` (OK when both or
    /// neither do) is the default button.
    TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner, const TExcRecButtons& okRec,
                              const TExcRecButtons& cancelRec);
    TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner, const TExcDlgSetup& setup,
                              const TExcRecButtons& okRec, const TExcRecButtons& cancelRec);
    /// The buttons of ExcludedDialogOkRec and ExcludedDialogCancelRec.
    TFormExcludedRegKeyDialog(TCvnServices& services, QWidget* owner);

    QComboBox* CBoxCategory = nullptr;
    QComboBox* CBoxRootKey = nullptr;
    QLineEdit* EditKeyPath = nullptr;
    QLineEdit* EditValueName = nullptr;
    QLineEdit* EditComment = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    /// 0 none, 1 the key path, 2 the value name: focused when the dialog is shown.
    int FocusOnShow = 0;
    /// Called with the key path's edit and its text whenever that text changes.
    std::function<void(QObject* Sender, const QString& text)> OnKeyPathChange;

    /// Select item i of the category or root list; an index outside the list changes nothing.
    void SetCategoryIndex(int i);
    void SetRootKeyIndex(int i);
    /// The selected item of the list; -1 for none.
    int GetCategoryIndex() const;
    int GetRootKeyIndex() const;
    /// The category number item i carries; -1 outside the list.
    int GetCategoryData(int i) const;
    /// Whether the user may choose another category (adding) or not (editing).
    void SetCategoryEnabled(bool flag);

protected:
    void showEvent(QShowEvent* e) override;

private:
    /// Applies the setup and the button records, then hands the new dialog to `OnDialogCreate`.
    void FormCreate(const TExcDlgSetup& setup, const TExcRecButtons& okRec, const TExcRecButtons& cancelRec);
    void EditKeyPathChange(const QString& text);
};

/// The root list index of a root key: HKEY_CLASSES_ROOT 1 .. HKEY_CURRENT_CONFIG 5, else 0.
int procsetGetRootKeyIndex(HKEY root);
/// True when the user confirmed a valid entry; then category, entry text and comment hold it.
/// Tests answer the dialog instead of a user with the services' `Shell().Hooks.ExcludedDialogHook`:
/// called once per showing with the filled dialog, it returns QDialog::Accepted or Rejected.
[[nodiscard]] bool GetExcludedEntryDialog(TCvnServices& services, QWidget* owner, TEntryType& category,
                                          bool categoryChangeable, QString& entryText, QString& comment);

} // namespace cvn
