#include "pagekit/uProcIni.h"

#include "controls/uCanvas.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uCmdSwitches.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace cvn {

namespace {

QRect VirtualDesktop()
{
    QRect r;
    for (QScreen* s : QGuiApplication::screens())
        r = r.united(s->geometry());
    return r;
}

} // namespace

void procini_SaveIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section)
{
    TTraceScope trace("procini_SaveIniForm");
    const QRect normal = form.normalGeometry().isValid() ? form.normalGeometry() : form.geometry();
    const int state = form.isMaximized() ? 2 : (form.isMinimized() ? 1 : 0);
    const QRect r = state == 0 ? form.geometry() : normal;
    storage.WriteInteger(section, QStringLiteral("FormWindowState"), state);
    storage.WriteInteger(section, QStringLiteral("FormLeft"), r.left());
    storage.WriteInteger(section, QStringLiteral("FormTop"), r.top());
    const std::uint32_t dpi = FormDpi(&form);
    storage.WriteInteger(section, QStringLiteral("FormWidth"), UnscaleDpi(dpi, r.width()));
    storage.WriteInteger(section, QStringLiteral("FormHeight"), UnscaleDpi(dpi, r.height()));
}

void procini_LoadIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section)
{
    procini_LoadIniForm(storage, form, section, ReadCmdSwitches().bFullScreen);
}

void procini_LoadIniForm(TNTSettingsStorageW& storage, QWidget& form, const QString& section, bool fullScreen)
{
    TTraceScope trace("procini_LoadIniForm");
    const QRect desk = VirtualDesktop();
    QRect r = form.geometry();
    const int left = storage.ReadInteger(section, QStringLiteral("FormLeft"), r.left());
    const int top = storage.ReadInteger(section, QStringLiteral("FormTop"), r.top());
    if (desk.isEmpty() || left >= desk.left())
        r.moveLeft(left);
    if (desk.isEmpty() || top >= desk.top())
        r.moveTop(top);
    const std::uint32_t dpi = FormDpi(&form);
    // Only a sizeable form takes a stored size; a dialog of fixed size keeps its own.
    const bool sizeable = form.minimumSize() != form.maximumSize();
    const int width =
        ScaleDpi(dpi, storage.ReadInteger(section, QStringLiteral("FormWidth"), UnscaleDpi(dpi, r.width())));
    const int height =
        ScaleDpi(dpi, storage.ReadInteger(section, QStringLiteral("FormHeight"), UnscaleDpi(dpi, r.height())));
    if (sizeable && (desk.isEmpty() || desk.width() >= width))
        r.setWidth(std::max(width, 1));
    if (sizeable && (desk.isEmpty() || desk.height() >= height))
        r.setHeight(std::max(height, 1));
    form.setGeometry(r);
    const int state = storage.ReadInteger(section, QStringLiteral("FormWindowState"), 0);
    if (fullScreen || state == 2) {
        // The placement it has now stays its normal one (restored, and stored by
        // procini_SaveIniForm).
        form.setWindowState((form.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    procini_FitFormToMonitor(form);
}

void procini_FitFormToMonitor(QWidget& form)
{
    QScreen* screen = QGuiApplication::screenAt(form.pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect client = form.geometry();
    const QRect frame = form.frameGeometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // A form that has no size yet is placed as one of 20 pixels.
    QRect sized = client;
    if (sized.width() < 1)
        sized.setWidth(20);
    if (sized.height() < 1)
        sized.setHeight(20);
    // Only the height of a sizeable form gives way: a form taller than its monitor would hide its
    // bottom (its buttons, the status line); one wider keeps its width and shows its left part.
    const QRect work = procini_UsableMonitorArea(screen);
    QRect fitted = procini_FitFrameToWork(sized.marginsAdded(margins), work, false, QSize());
    const bool sizeable = form.minimumSize() != form.maximumSize();
    if (sizeable && fitted.height() > work.height()) {
        fitted.setHeight(std::max(work.height(), form.minimumHeight() + margins.top() + margins.bottom()));
        fitted.moveTop(work.top());
    }
    const QRect r = fitted.marginsRemoved(margins);
    if (r != client)
        form.setGeometry(r);
}

int procini_UsableLength(int length, double ratio)
{
    if (ratio <= 0 || std::abs(ratio - std::round(ratio)) < 1e-9)
        return length;
    // The smallest device length the screen's rounded length can stand for, then the
    // device-independent pixels that fit in it whole.
    const double device = std::ceil((length - 0.5) * ratio - 1e-9);
    return std::max(0, int(std::floor(device / ratio + 1e-9)));
}

namespace {

/// The part of a rectangle of the screen that fits in its device pixels.
QRect UsableArea(const QRect& area, double ratio)
{
    // The far edges in device pixels: the area's start plus its length, both as the screen rounds.
    const int right = procini_UsableLength(area.left() + area.width(), ratio);
    const int bottom = procini_UsableLength(area.top() + area.height(), ratio);
    return QRect(area.topLeft(), QPoint(right - 1, bottom - 1));
}

} // namespace

QRect procini_UsableWorkArea(const QScreen* screen)
{
    return screen ? UsableArea(screen->availableGeometry(), screen->devicePixelRatio()) : QRect();
}

QRect procini_UsableMonitorArea(const QScreen* screen)
{
    return screen ? UsableArea(screen->geometry(), screen->devicePixelRatio()) : QRect();
}

QRect procini_FitFrameToWork(const QRect& frame, const QRect& work, bool sizeable, const QSize& minimum)
{
    if (work.isEmpty())
        return frame;
    QRect r = frame;
    if (sizeable) {
        r.setWidth(std::max(std::min(r.width(), work.width()), minimum.width()));
        r.setHeight(std::max(std::min(r.height(), work.height()), minimum.height()));
    }
    if (r.right() > work.right())
        r.moveRight(work.right());
    if (r.bottom() > work.bottom())
        r.moveBottom(work.bottom());
    if (r.left() < work.left())
        r.moveLeft(work.left());
    if (r.top() < work.top())
        r.moveTop(work.top());
    return r;
}

} // namespace cvn
