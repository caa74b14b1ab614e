#pragma once
// The excluded-entry dialog: edits one exclusion of the scan (result category, root key, key
// path, optional value name, comment). `GetExcludedEntryDialog` fills it, shows it modally until
// the input is valid or cancelled, and builds the entry text. Main thread only.

#include "engine/uEntries.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;

namespace cvn {

class TFormExcludedRegKeyDialog : public QDialog
{
public:
    explicit TFormExcludedRegKeyDialog(QWidget* owner);

    QComboBox* CBoxCategory = nullptr;
    QComboBox* CBoxRootKey = nullptr;
    QLineEdit* EditKeyPath = nullptr;
    QLineEdit* EditValueName = nullptr;
    QLineEdit* EditComment = nullptr;
    /// 0 none, 1 the key path, 2 the value name: focused when the dialog is shown.
    int FocusOnShow = 0;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void EditKeyPathChange(const QString& text);
};

/// The root list index of a root key: HKEY_CLASSES_ROOT 1 .. HKEY_CURRENT_CONFIG 5, else 0.
int procsetGetRootKeyIndex(HKEY root);
/// True when the user confirmed a valid entry; then category, entry text and comment hold it.
[[nodiscard]] bool GetExcludedEntryDialog(QWidget* owner, TEntryType& category, bool categoryChangeable,
                                          QString& entryText, QString& comment);
/// Tests answer the dialog here instead of a user: called once per showing with the filled dialog;
/// return QDialog::Accepted or Rejected.

} // namespace cvn
