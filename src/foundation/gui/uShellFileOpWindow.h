#pragma once
// The progress window of the shell file operations: the operation's title (or the item being worked
// on), a bar and a Cancel button. The composition root installs it as the operations' progress hook
// at start-up; the operations themselves know only the hook.

#include "foundation/uShellFileOp.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvn {

/// The window of one operation. It stays up while the operation runs; Cancel (or closing it)
/// asks the operation to stop at its next item.
class TShellFileOpWindow : public QDialog
{
public:
    explicit TShellFileOpWindow(QWidget* parent = nullptr);

    /// Shows where the operation is: the title when the progress has one (else the program's
    /// name), the item being worked on, the count on the bar.
    void ShowProgress(const TShellFileOpProgress& progress);
    /// Whether the user asked to stop.
    bool Cancelled() const noexcept { return m_cancelled; }

    void reject() override;

private:
    QLabel* m_current = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelled = false;
};

/// The progress hook that shows a TShellFileOpWindow over the active window for each operation and
/// closes it when the operation ends. Outside the GUI thread, or without a QApplication, it shows
/// nothing and lets the operation go on.
TShellFileOpProgressHook ShellFileOpProgressWindow();

/// Installs ShellFileOpProgressWindow as the shell file operations' progress hook.
void InstallShellFileOpProgressWindow();

} // namespace cvn
