#pragma once
// What the tool pages take from the program around them without naming the shell: the
// translation-mode hook for their controls, the notices of the machine's opening (hive replacements
// it dropped, could not do or, for a full restore or restore point, carried out), shown once the
// main window is up, and the progress in the main window's caption.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

class QWidget;

namespace cvn {

class TCvnServices;
class TPageFrame;

/// Called once by the composition root: puts the translation-mode hook into the services object,
/// and its main-window-shown hook, which shows the opening's notices (`ShowOpeningNotices`) once the
/// window has handled its first show. The services object must outlive its main window.
void InstallToolPageHooks(TCvnServices& services, std::function<void(QWidget*)> translateHook);
/// Hooks translation mode onto a page's controls through its services object; nothing without a
/// hook (the hook itself does nothing outside the mode).
void ToolPage_SetLiveTranslateEvents(TPageFrame* page);
/// Shows what the opening of the current machine has to tell: the replacement notice (a warning box),
/// then the restores carried out (an information box), and acknowledges it once both were shown, so
/// that it is shown once, or again after a kill, never not at all. Nothing when nothing is to say.
void ShowOpeningNotices(TCvnServices& services);
/// Shows the replacement notice of the current machine in a warning box and acknowledges it once shown
/// (nothing when there is none).
void ShowPendingHiveNotice(TCvnServices& services);
/// During long work the main window's caption reads `text`, " - " and the program title; an empty
/// text puts the program title back.
void ToolPage_SetTitle(const TCvnServices& services, const QString& text);
/// The percentage of `position` of `maximum` as the pages show it: the whole-number part followed
/// by "%", "0%" above 100 or without a maximum.
QString ToolPage_PercentText(std::int64_t position, std::int64_t maximum);
/// The control of `page` the user is in (none when the focus is elsewhere), kept when a worker
/// starts: disabling the page's controls for the work moves the focus on to its Stop button.
QWidget* ToolPage_FocusedControl(QWidget& page);
/// When the work has ended: `before` takes the focus back if it can, unless the user went elsewhere
/// meanwhile (the focus is on another enabled control than the Stop button `stop`).
void ToolPage_GiveBackFocus(QWidget& page, QWidget* before, const QWidget* stop);
/// Whether message text `n` of the language file holds words (an older language file may lack a
/// newer text).
bool ToolPage_HasMessage(const TCvnServices& services, int n);
/// Whether interface text `n` of the language file holds words.
bool ToolPage_HasInterfaceText(const TCvnServices& services, int n);
/// "1 key", "3 keys": `count` in message text `singular` for one, when the language file has it,
/// else in message text `plural`; its first "%d" shows the count with the locale's thousands
/// separators ("100,000 values").
QString ToolPage_CountWords(const TCvnServices& services, std::int64_t count, int plural, int singular);
/// Message text `n` with its "%s" placeholders filled by `parts` in order, each whole: a long folder or
/// reason is never cut where the formatter's buffer ends. One to three parts; a text whose placeholders do
/// not fit them comes back as the formatter gives it, and more parts give the text unfilled.
QString ToolPage_MessageWith(const TCvnServices& services, int n, const QStringList& parts);

} // namespace cvn
