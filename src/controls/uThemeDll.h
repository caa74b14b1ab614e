#pragma once
// Visual styles for the owner-drawn controls. The "visual-styles library" here is the
// application's widget style: while it is in use (ThemesActive) the image button, the picture list
// box and the check-box tree draw their faces, check boxes and tree items through it; otherwise
// they draw their classic look by hand. The flag is cached: ThemesActive never asks the system,
// UpdateThemesActive recomputes it (the main window calls it when the desktop theme changes).

#include "controls/uCanvas.h"

#include <QString>

#include <optional>

class QStyle;
class QWidget;

namespace cvn {

/// The cached flag. Computed on first use when start-up has not done it yet.
bool ThemesActive();
/// Recomputes the flag with CheckThemesActive, caches and returns it.
bool UpdateThemesActive();
/// True when the library is loaded and IsThemeActive and IsAppThemed both say yes.
bool CheckThemesActive();
/// Every system this program runs on can draw visual styles.
bool IsThemeCapableOS();
/// The start-up of the unit: binds the library (the application's style) and computes the flag.
/// Call after the QApplication exists.
void InitThemeDll();

/// Switches the desktop's visual styles on or off as IsThemeActive reports them (on by default).
/// The flag itself changes only with UpdateThemesActive. Tests and the gallery use it to show both
/// looks.
void SetSystemThemeActive(bool active);

/// An open theme: the style that draws and the widget whose palette and state it follows.
struct TThemeData
{
    const QStyle* Style = nullptr;
    const QWidget* Widget = nullptr;
    QString ClassName;
};
using HTHEME = std::optional<TThemeData>;

inline constexpr int BP_PUSHBUTTON = 1;
inline constexpr int BP_RADIOBUTTON = 2;
inline constexpr int BP_CHECKBOX = 3;
inline constexpr int TVP_TREEITEM = 1;
/// Push-button states; check and radio states run 1..4 unchecked, 5..8 checked, 9..12 mixed (each
/// normal, hot, pressed, disabled); tree items 1 normal, 2 hot, 3 selected, 4 disabled,
/// 5 selected without focus.
inline constexpr int PBS_NORMAL = 1;
inline constexpr int PBS_HOT = 2;
inline constexpr int PBS_PRESSED = 3;
inline constexpr int PBS_DISABLED = 4;
inline constexpr int PBS_DEFAULTED = 5;

/// A theme for `widget` and the class "Button" or "TreeView"; empty when the library is not loaded
/// or the class is unknown.
HTHEME OpenThemeData(const QWidget* widget, const QString& className);
void CloseThemeData(HTHEME& theme);
/// Draws the part in `r`. Nothing for an empty theme.
void DrawThemeBackground(const HTHEME& theme, TCanvas& canvas, int part, int state, const TRect& r);
/// Draws a text of the part in `r` with DT_* flags, in the colour the state asks for.
void DrawThemeText(const HTHEME& theme, TCanvas& canvas, int part, int state, const QString& text, std::uint32_t flags,
                   const TRect& r);
/// Push buttons of every style have round corners that show the parent through them.
bool IsThemeBackgroundPartiallyTransparent(const HTHEME& theme, int part, int state);
/// Fills `r` with the background of `widget`'s parent.
void DrawThemeParentBackground(const QWidget* widget, TCanvas& canvas, const TRect& r);

} // namespace cvn
