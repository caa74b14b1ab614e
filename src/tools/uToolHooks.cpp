#include "tools/uToolHooks.h"

#include "foundation/uMsgBox.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "tools/uRegBackupFull.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace cvn {

namespace {

/// The services object the composition root handed over (its main window and translation hook).
TCvnServices* g_services = nullptr;

/// Waits for the first show event of one window (or, without one, of the services' main window).
class TShowWatcher : public QObject
{
public:
    explicit TShowWatcher(QWidget* window) : QObject(qApp), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QWidget* target = m_window ? m_window.data() : (g_services ? g_services->Shell().hMainWnd : nullptr);
            if (target && watched == target) {
                qApp->removeEventFilter(this);
                deleteLater();
                // After the window has painted: the box is owned by a visible window.
                QTimer::singleShot(0, qApp, [] {
                    const QString text = TakePendingHiveNoticeText();
                    if (!text.isEmpty())
                        (void)procagent_MsgDlg(text, MB_OK | MB_ICONWARNING, 0);
                    // A full restore or restore point queued by an earlier run is told once done.
                    const QString applied =
                        RRF_TakeAppliedRestoreNotice(g_services ? g_services->Settings().MainSettings.get() : nullptr);
                    if (!applied.isEmpty())
                        (void)procagent_MsgDlg(applied, MB_OK | MB_ICONINFORMATION, 0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_window;
};

void WatchMainWindow()
{
    ShowPendingHiveNoticeOnShow(nullptr);
}

} // namespace

void InstallToolPageHooks(TCvnServices& services, std::function<void(QWidget*)> translateHook)
{
    g_services = &services;
    services.Shell().ToolTranslateHook = std::move(translateHook);
    qAddPreRoutine(&WatchMainWindow);
}

void ToolPage_SetLiveTranslateEvents(TPageFrame* page)
{
    if (page && page->Services().Shell().ToolTranslateHook)
        page->Services().Shell().ToolTranslateHook(page);
}

void ShowPendingHiveNoticeOnShow(QWidget* window)
{
    if (!qApp)
        return;
    qApp->installEventFilter(new TShowWatcher(window));
}

void ToolPage_SetTitle(const TCvnServices& services, const QString& text)
{
    const TShellServices& shell = services.Shell();
    const QString title = text.isEmpty() ? shell.wsProgTitle : text + QStringLiteral(" - ") + shell.wsProgTitle;
    if (shell.hMainWnd && !title.isEmpty())
        shell.hMainWnd->setWindowTitle(title);
}

QString ToolPage_PercentText(std::int64_t position, std::int64_t maximum)
{
    std::int64_t percent = maximum > 0 ? std::int64_t(double(position) / double(maximum) * 100.0) : 0;
    if (percent > 100 || percent < 0)
        percent = 0;
    return QString::number(percent) + QLatin1Char('%');
}

QString TakePendingHiveNoticeText()
{
    if (!TMachine::HasCurrent())
        return QString();
    const QStringList notice = TakePendingHiveNotice(TMachine::Current().Folder());
    if (notice.isEmpty())
        return QString();
    return LangI(1200) + QLatin1Char('\n') + notice.join(QLatin1Char('\n'));
}

} // namespace cvn
