#pragma once
// The floating windows of the result pages (filter window, legend) share their making and their
// end: a tool window without owner that stays on top, takes the page's font, colours, icon and
// DPI, closes and frees itself on Esc from whichever control has the focus, is kept on the monitor
// that holds its top-left corner, and, when it goes, is closed when shown (so it stores its
// placement), freed, and the page's pointer cleared.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace cvn {

/// A language text as a window title: the hotkey marks go, "&&" stays as one "&".
QString FloatingFormTitle(QString Text);
/// Names the window and makes Esc call OnEscape whichever of its controls has the focus.
void InitFloatingForm(QWidget& Form, const QString& ObjectName, std::function<void()> OnEscape);
/// The page's font, colours and program icon, and the title; returns the page's DPI (96 without
/// a page).
std::uint32_t TakePageLook(QWidget& Form, const QWidget* Page, const QString& Title);
/// Closes the window (its close event stores its placement) and frees it from the event loop.
void CloseFloatingForm(QWidget& Form);
/// Runs Build on a new window; when it throws, the window is freed, the exception goes to the
/// bug report and the result is false.
[[nodiscard]] bool BuildFloatingForm(QWidget* Form, const std::function<void()>& Build);
/// Keeps a window on the monitor nearest its top-left corner: a window past the right or bottom
/// edge moves back by the overlap, then one past the left or top edge moves to it; a width or
/// height below 1 becomes 20; a left or top still at or past the far edge becomes that edge less
/// the window's size.
void FitFormOnMonitor(QWidget& Form);

template <class TForm> void DestroyFloatingForm(QPointer<TForm>& Form)
{
    if (!Form)
        return;
    if (Form->isVisible())
        Form->close();
    delete Form.data();
    Form = nullptr;
}

} // namespace cvn
