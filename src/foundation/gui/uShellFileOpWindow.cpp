/*
 * Shows the progress of shell file operations in a dialog, and builds the hook that drives it. The
 * hook keeps one window at a time in a shared guarded pointer: the first progress report makes and
 * shows it, every report updates it, and the Finished report deletes it. Each report also runs
 * pending events, so a Cancel click is seen and the hook then returns false. Without a
 * QApplication, or off the GUI thread, the hook shows nothing and returns true.
 */
#include "foundation/gui/uShellFileOpWindow.h"

#include "foundation/gui/UserMsgDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace cvn {

TShellFileOpWindow::TShellFileOpWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ShellFileOpWindow"));
    // Modal only to its owner when it has one, else to the whole program.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("ShellFileOpCurrent"));
    m_current->setTextFormat(Qt::PlainText);
    m_current->setMinimumWidth(360);
    layout->addWidget(m_current);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ShellFileOpBar"));
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(MsgDlgUsrBtnCaptions[std::size_t(TUsrMsgDlgBtn::mbuCancel)], this);
    m_cancel->setObjectName(QStringLiteral("ShellFileOpCancel"));
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &TShellFileOpWindow::reject);
}

void TShellFileOpWindow::ShowProgress(const TShellFileOpProgress& progress)
{
    setWindowTitle(progress.Title.isEmpty() ? QApplication::applicationName() : progress.Title);
    m_current->setText(progress.Current);
    m_current->setVisible(!progress.Current.isEmpty());
    // A Total below 1 still gives a range of 0 to 1, since a range of 0 to 0 would show a busy
    // bar; a Total of 0 with Done 5 shows 1 of 1.
    m_bar->setRange(0, std::max(1, progress.Total));
    m_bar->setValue(std::clamp(progress.Done, 0, std::max(1, progress.Total)));
}

void TShellFileOpWindow::reject()
{
    // The window stays until the operation has stopped: it closes when the operation ends.
    m_cancelled = true;
    // The Escape key and the window's close button also come here, so the dialog never hides
    // itself; disabling the button marks that the stop was asked.
    m_cancel->setEnabled(false);
}

TShellFileOpProgressHook ShellFileOpProgressWindow()
{
    // One window at a time: an operation's window is made at its first item and closed at its end.
    auto window = std::make_shared<QPointer<TShellFileOpWindow>>();
    return [window](const TShellFileOpProgress& progress) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
            QThread::currentThread() != QCoreApplication::instance()->thread())
            return true;
        if (progress.Finished) {
            // The guarded pointer is null if the window was already destroyed, and deleting null
            // does nothing.
            delete window->data();
            *window = nullptr;
            return true;
        }
        if (!*window) {
            *window = new TShellFileOpWindow(QApplication::activeWindow());
            (*window)->show();
        }
        (*window)->ShowProgress(progress);
        // Without this the bar would not repaint and the Cancel click would never arrive.
        QCoreApplication::processEvents();
        return !(*window)->Cancelled();
    };
}

void InstallShellFileOpProgressWindow()
{
    (void)SetShellFileOpProgressHook(ShellFileOpProgressWindow());
}

} // namespace cvn
