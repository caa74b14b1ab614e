#include "pagekit/uProcIni.h"

#include "controls/uCanvas.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uCmdSwitches.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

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
    if (ReadCmdSwitches().bFullScreen || state == 2) {
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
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
    const QRect m = screen->geometry();
    QRect r = form.geometry();
    if (r.left() + r.width() > m.left() + m.width())
        r.moveLeft(r.left() - (r.left() + r.width() - (m.left() + m.width())));
    if (r.top() + r.height() > m.top() + m.height())
        r.moveTop(r.top() - (r.top() + r.height() - (m.top() + m.height())));
    if (r.left() < m.left())
        r.moveLeft(m.left());
    if (r.top() < m.top())
        r.moveTop(m.top());
    if (r.width() < 1)
        r.setWidth(20);
    if (r.height() < 1)
        r.setHeight(20);
    // A form that had no size may still start on the far edge: it goes back inside by its new size.
    if (r.left() >= m.left() + m.width())
        r.moveLeft(m.left() + m.width() - r.width());
    if (r.top() >= m.top() + m.height())
        r.moveTop(m.top() + m.height() - r.height());
    form.setGeometry(r);
}

} // namespace cvn
