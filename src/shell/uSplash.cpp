#include "shell/uSplash.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

namespace cvn {

TSplashParams SplashParams;

namespace {

class TSplashForm : public QLabel
{
public:
    TSplashForm()
    {
        setAttribute(Qt::WA_DeleteOnClose);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { EventClose(); });
    }
    void StartIdleCount(int delayMs)
    {
        // The delay counts from the first moment the application is idle: a zero timer fires then.
        QTimer::singleShot(0, this, [this, delayMs] {
            if (delayMs <= 0) {
                EventClose();
                return;
            }
            m_timer.start(delayMs);
        });
    }
    void EventClose()
    {
        if (m_closed)
            return;
        m_closed = true;
        hide();
        CloseSplash();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            EventClose();
            return;
        }
        QLabel::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent*) override { EventClose(); }

private:
    QTimer m_timer;
    bool m_closed = false;
};

QPointer<TSplashForm> g_splash;

} // namespace

void ShowSplash()
{
    CloseSplash();
    QPixmap picture(SplashParams.Picture);
    if (SplashParams.Picture.isEmpty() || picture.isNull())
        return;
    auto* s = new TSplashForm();
    Qt::WindowFlags flags = Qt::Window;
    switch (SplashParams.Style) {
    case 1:
        break;
    case 2:
    case 3:
        flags |= Qt::WindowStaysOnTopHint;
        break;
    default:
        flags = Qt::SplashScreen;
        break;
    }
    if (!SplashParams.Border)
        flags |= Qt::FramelessWindowHint;
    flags |= Qt::Tool; // never a taskbar button
    s->setWindowFlags(flags);
    s->setWindowTitle(SplashParams.Caption);
    s->setPixmap(picture);
    s->resize(picture.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        s->move(screen->geometry().center() - QPoint(picture.width() / 2, picture.height() / 2));
    g_splash = s;
    s->StartIdleCount(SplashParams.DelayMs);
    s->show();
}

void CloseSplash()
{
    if (TSplashForm* s = g_splash) {
        g_splash = nullptr;
        s->close();
    }
}

bool SplashShown()
{
    return !g_splash.isNull();
}

} // namespace cvn
