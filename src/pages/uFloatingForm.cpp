#include "pages/uFloatingForm.h"

#include "controls/uCanvas.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uProcIni.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <exception>

namespace cvn {

QString FloatingFormTitle(QString Text)
{
    Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return Text;
}

void InitFloatingForm(QWidget& Form, const QString& ObjectName, std::function<void()> OnEscape)
{
    Form.setObjectName(ObjectName);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &Form);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &Form, std::move(OnEscape));
}

std::uint32_t TakePageLook(QWidget& Form, const QWidget* Page, const QString& Title)
{
    if (Page) {
        Form.setFont(Page->font());
        Form.setPalette(Page->palette());
        Form.setWindowIcon(Page->window()->windowIcon());
    }
    Form.setWindowTitle(FloatingFormTitle(Title));
    return FormDpi(Page);
}

void CloseFloatingForm(QWidget& Form)
{
    Form.close();
    Form.deleteLater();
}

bool BuildFloatingForm(QWidget* Form, const std::function<void()>& Build)
{
    try {
        Build();
    } catch (...) {
        // A window that could not be built is not shown; what went wrong goes to the bug report.
        HandleApplicationException(std::current_exception());
        delete Form;
        return false;
    }
    return true;
}

void FitFormOnMonitor(QWidget& Form)
{
    procini_FitFormToMonitor(Form);
    const QScreen* screen = QGuiApplication::screenAt(Form.pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window squeezed to nothing may still sit on the far edge: it goes back inside by its size.
    const QRect m = screen->geometry();
    QRect r = Form.geometry();
    if (r.left() >= m.left() + m.width())
        r.moveLeft(m.left() + m.width() - r.width());
    if (r.top() >= m.top() + m.height())
        r.moveTop(m.top() + m.height() - r.height());
    if (r != Form.geometry())
        Form.setGeometry(r);
}

} // namespace cvn
