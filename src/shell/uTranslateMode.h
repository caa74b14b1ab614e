#pragma once
// Translation mode ("/translate"): holding Ctrl and clicking a caption, list item or tree node lets
// the user edit its text; the language object records the change and writes it into the language
// file. Outside the mode nothing here is active.

class QObject;
class QWidget;
class QPoint;

namespace cvn {

class TCvnServices;

/// Hooks the Ctrl+click editing onto the children of a form (labels, buttons, check and radio
/// boxes, group boxes, list boxes, tree views, panels), walking into containers and tab pages. A
/// control's own mouse handling stays: the hook only takes the Ctrl+click. Nothing outside the mode.
void procmain_SetLiveTranslateEvents(TCvnServices& services, QWidget* control);
/// What the hook does for a Ctrl+click at a point of the control: edits its text. True when a
/// text was offered.
bool procmain_OnMouseDownLang(TCvnServices& services, QWidget* sender, const QPoint& pos, bool ctrlHeld);

} // namespace cvn
