#include "tools/uToolHooks.h"

#include "foundation/uMsgBox.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"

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
            QWidget* target = m_window ? m_window.data() : (g_services ? g_services->hMainWnd : nullptr);
            if (target && watched == target) {
                qApp->removeEventFilter(this);
                deleteLater();
                // After the window has painted: the box is owned by a visible window.
                QTimer::singleShot(0, qApp, [] {
                    const QString text = TakePendingHiveNoticeText();
                    if (!text.isEmpty())
                        (void)procagent_MsgDlg(text, MB_OK | MB_ICONWARNING, 0);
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
    services.ToolTranslateHook = std::move(translateHook);
    qAddPreRoutine(&WatchMainWindow);
}

void ToolPage_SetLiveTranslateEvents(TPageFrame* page)
{
    if (page && page->Services().ToolTranslateHook)
        page->Services().ToolTranslateHook(page);
}

void ShowPendingHiveNoticeOnShow(QWidget* window)
{
    if (!qApp)
        return;
    qApp->installEventFilter(new TShowWatcher(window));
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
