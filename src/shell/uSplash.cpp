/*
 * Shows the start-up splash and closes it, keeping the window in the shell state of the services
 * object (ShellState(services).Splash). ShowSplash uses the configured picture file or draws the
 * program's own picture, builds a TSplashForm whose window flags follow the style, centres it on
 * the owner's screen, records it and starts its idle countdown. The form ends itself on Escape, a
 * mouse press or its timer, each through EventClose, which hides it once and calls CloseSplash.
 * CloseSplash clears the stored pointer before closing, so a second call finds nothing; the form
 * deletes itself on close.
 */
#include "shell/uSplash.h"

#include "shell/uShellState.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace cvn {

// A reference into the shell state: ShowSplash reads it afresh at each use, so whatever is set
// before ShowSplash takes effect.
TSplashParams& SplashParams(TCvnServices& services)
{
    return ShellState(services).SplashParams;
}

namespace {

class TSplashForm : public QLabel
{
public:
    TSplashForm(TCvnServices& services, QWidget* owner) : QLabel(owner), m_services(&services)
    {
        // The form is made with new and, except for style 3, has no parent: closing is what frees
        // it.
        setAttribute(Qt::WA_DeleteOnClose);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { EventClose(); });
    }
    // Example: delayMs 2500. The zero timer fires once the event loop is idle after show, and only
    // then do the 2.5 seconds start.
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
        // The timer, Escape and a click can each get here; only the first one closes, so
        // CloseSplash runs once per form.
        if (m_closed)
            return;
        m_closed = true;
        hide();
        // CloseSplash clears the state's pointer and closes this form, which deletes it; hide()
        // first makes it vanish at once, and nothing after this call uses the form.
        CloseSplash(*m_services);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Accepted, so Escape is not passed on to the owner as well.
        if (e->key() == Qt::Key_Escape) {
            e->accept();
            EventClose();
            return;
        }
        QLabel::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent*) override { EventClose(); }

private:
    TCvnServices* m_services;
    QTimer m_timer;
    bool m_closed = false;
};

} // namespace

// The picture is 440 by 220 logical pixels; the pixmap holds size * scale device pixels (660 by
// 330 at scale 1.5), and the set device pixel ratio lets every drawing call below use logical
// coordinates.
QPixmap DrawSplashPicture(const QIcon& icon, const QString& version, qreal scale)
{
    const QSize size(440, 220);
    QPixmap picture(size * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The band of the home page's maintenance group, from its colour to white, and its line.
    QLinearGradient band(0, 0, size.width(), 0);
    band.setColorAt(0, QColor(0xF6, 0xD8, 0xC7));
    band.setColorAt(1, Qt::white);
    p.fillRect(QRect(0, 0, size.width(), 120), band);
    p.setPen(QColor(0xD3, 0x98, 0x6B));
    p.drawLine(0, 120, size.width(), 120);
    p.setPen(QColor(0xC8, 0xCC, 0xD2));
    // Width - 1 and height - 1 keep the right and bottom edges of the frame inside the picture.
    p.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
    if (!icon.isNull())
        icon.paint(&p, QRect(28, 28, 64, 64));
    QFont title = QApplication::font();
    title.setPixelSize(34);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0x1F, 0x3B, 0x73));
    p.drawText(QRect(110, 24, size.width() - 130, 50), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Corvenna"));
    QFont small = QApplication::font();
    small.setPixelSize(15);
    p.setFont(small);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRect(112, 72, size.width() - 130, 24), Qt::AlignLeft | Qt::AlignVCenter, version);
    p.setPen(QColor(0x60, 0x60, 0x60));
    p.drawText(QRect(28, 140, size.width() - 56, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Registry maintenance for one machine.\nStarting..."));
    return picture;
}

QWidget* SplashWindow(TCvnServices& services)
{
    return ShellState(services).Splash.data();
}

void ShowSplash(TCvnServices& services)
{
    // At most one splash is recorded: an earlier one is closed before the new one is built.
    CloseSplash(services);
    QPixmap picture;
    // An empty path skips loading; a file that fails to load leaves the pixmap null, and the drawn
    // picture is used instead.
    if (!SplashParams(services).Picture.isEmpty())
        picture.load(SplashParams(services).Picture);
    if (picture.isNull()) {
        const qreal scale =
            SplashParams(services).Owner ? SplashParams(services).Owner->devicePixelRatioF() : qApp->devicePixelRatio();
        picture = DrawSplashPicture(QApplication::windowIcon(), SplashParams(services).Version, scale);
    }
    if (picture.isNull())
        return;
    // Style 3 keeps the splash over the program's windows: it belongs to the main window.
    auto* s = new TSplashForm(services, SplashParams(services).Style == 3 ? SplashParams(services).Owner : nullptr);
    Qt::WindowFlags flags = Qt::Window;
    // Example: style 3 with an owner stays a plain window owned by the main window; without an
    // owner it falls back to staying on top of all windows. Any style other than 1, 2 or 3
    // replaces the flags with a splash-screen window.
    switch (SplashParams(services).Style) {
    case 1:
        break;
    case 2:
        flags |= Qt::WindowStaysOnTopHint;
        break;
    case 3:
        if (!SplashParams(services).Owner)
            flags |= Qt::WindowStaysOnTopHint;
        break;
    default:
        flags = Qt::SplashScreen;
        break;
    }
    if (!SplashParams(services).Border)
        flags |= Qt::FramelessWindowHint;
    // Added for every style, the splash-screen one too.
    flags |= Qt::Tool; // never a taskbar button
    s->setWindowFlags(flags);
    s->setWindowTitle(SplashParams(services).Caption);
    s->setObjectName(QStringLiteral("SplashForm"));
    s->setPixmap(picture);
    // The logical size: a 660 by 330 pixmap at ratio 1.5 gives a 440 by 220 window.
    const QSize size = picture.deviceIndependentSize().toSize();
    s->resize(size);
    // The centre of the screen the main window is on.
    const QScreen* screen =
        SplashParams(services).Owner ? SplashParams(services).Owner->screen() : QGuiApplication::primaryScreen();
    if (screen)
        s->move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    // Recorded before show, so SplashShown and SplashWindow report it from then on.
    ShellState(services).Splash = s;
    s->StartIdleCount(SplashParams(services).DelayMs);
    s->show();
}

void CloseSplash(TCvnServices& services)
{
    // The pointer is cleared before close, so SplashShown is already false while the form goes
    // away; a pointer that Qt has already nulled (the form deleted some other way) makes this do
    // nothing.
    if (QWidget* s = ShellState(services).Splash) {
        ShellState(services).Splash = nullptr;
        s->close();
    }
}

bool SplashShown(TCvnServices& services)
{
    return !ShellState(services).Splash.isNull();
}

} // namespace cvn
