/*
 * Shares the making and ending of the result pages' floating windows. It builds a window under an
 * exception guard, names it and binds Esc, copies the page's look, fits it onto a monitor, and
 * closes it with deferred deletion. BuildFloatingForm takes ownership of the window only when
 * building fails.
 */
#include "pages/uFloatingForm.h"

#include "controls/uCanvas.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uProcIni.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <exception>

namespace cvn {

QString FloatingFormTitle(QString Text)
{
    // Worked case: "&&Save &As" becomes "\x01Save &As", then "\x01Save As", then "&Save As"; the
    // placeholder stops doubled marks from being removed as hotkeys.
    Text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    Text.remove(QLatin1Char('&'));
    Text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return Text;
}

void InitFloatingForm(QWidget& Form, const QString& ObjectName, std::function<void()> OnEscape)
{
    Form.setObjectName(ObjectName);
    // The WindowShortcut context fires for whichever child of the window has the focus; the window
    // is the shortcut's parent.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &Form);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, &Form, std::move(OnEscape));
}

std::uint32_t TakePageLook(QWidget& Form, const QWidget* Page, const QString& Title)
{
    // Without a page, only the title is set.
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
    // close runs the close event, which stores the placement, first; deleteLater frees the window
    // once control is back in the event loop.
    Form.deleteLater();
}

bool BuildFloatingForm(QWidget* Form, const std::function<void()>& Build)
{
    try {
        Build();
    } catch (...) {
        // A window that could not be built is not shown; what went wrong goes to the bug report.
        HandleApplicationException(std::current_exception());
        // The window is deleted here, so the caller must not use Form after a false result.
        delete Form;
        return false;
    }
    return true;
}

void FitFormOnMonitor(QWidget& Form)
{
    procini_FitFormToMonitor(Form);
}

} // namespace cvn
