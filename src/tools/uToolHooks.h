#pragma once
// What the tool pages take from the program around them without naming the shell: the
// translation-mode hook for their controls, the notice of hive replacements the opening of the
// machine dropped, could not do or (for a full restore or restore point) carried out, shown once
// the main window is up, and the progress in the main window's caption.

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace cvn {

class TCvnServices;
class TPageFrame;

/// Called once by the composition root before the application object exists: puts the
/// translation-mode hook into the services object and arranges that the replacement notice is
/// shown when the services' main window is first shown (the services object must outlive it).
void InstallToolPageHooks(TCvnServices& services, std::function<void(QWidget*)> translateHook);
/// Hooks translation mode onto a page's controls through its services object; nothing without a
/// hook (the hook itself does nothing outside the mode).
void ToolPage_SetLiveTranslateEvents(TPageFrame* page);
/// Shows the replacement notice of the current machine (a warning message box) the first time
/// `window` is shown, after its show event has been handled; nothing when there is nothing to say.
void ShowPendingHiveNoticeOnShow(QWidget* window);
/// The text of the replacement notice of the current machine, taking it (empty when nothing).
QString TakePendingHiveNoticeText();
/// During long work the main window's caption reads `text`, " - " and the program title; an empty
/// text puts the program title back.
void ToolPage_SetTitle(const TCvnServices& services, const QString& text);
/// The percentage of `position` of `maximum` as the pages show it: the whole-number part followed
/// by "%", "0%" above 100 or without a maximum.
QString ToolPage_PercentText(std::int64_t position, std::int64_t maximum);

} // namespace cvn
