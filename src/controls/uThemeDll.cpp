/*
 * Maps handle-style visual-styles calls onto the application's QStyle. The themes-active flag is
 * cached in g_themesActive and computed from LibraryLoaded (a QApplication with a style),
 * g_systemThemeActive and IsAppThemed. SetSystemThemeActive changes only that input; the cache
 * changes when UpdateThemesActive runs or on the first ThemesActive call. OpenThemeData packs the
 * style, widget and class name, and the drawing functions turn part and state numbers into
 * QStyleOption state bits before calling the style.
 */
#include "controls/uThemeDll.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

namespace cvn {

namespace {

// Stays empty until first computed, so ThemesActive can tell "never computed" from a cached false.
std::optional<bool> g_themesActive;
bool g_systemThemeActive = true;

bool LibraryLoaded()
{
    // The cast fails under a QCoreApplication or a QGuiApplication, so no style is used without a
    // widget application.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && QApplication::style() != nullptr;
}

bool IsThemeActive()
{
    return g_systemThemeActive;
}

bool IsAppThemed()
{
    // Every window of the program is drawn with the application's style.
    return true;
}

void FillStyleOption(QStyleOption& option, const QWidget* widget, const TRect& r)
{
    // initFrom takes the widget's palette, font, direction and enabled/active state; without a
    // widget these keep their defaults.
    if (widget)
        option.initFrom(widget);
    option.rect = ToQRect(r);
}

} // namespace

bool IsThemeCapableOS()
{
    return true;
}

bool CheckThemesActive()
{
    if (!LibraryLoaded())
        return false;
    return IsThemeActive() && IsAppThemed();
}

bool UpdateThemesActive()
{
    g_themesActive = CheckThemesActive();
    return *g_themesActive;
}

bool ThemesActive()
{
    if (!g_themesActive)
        return UpdateThemesActive();
    return *g_themesActive;
}

void InitThemeDll()
{
    if (IsThemeCapableOS())
        UpdateThemesActive();
}

void SetSystemThemeActive(bool active)
{
    g_systemThemeActive = active;
}

HTHEME OpenThemeData(const QWidget* widget, const QString& className)
{
    if (!LibraryLoaded())
        return std::nullopt;
    // Only "Button" and "TreeView", in any letter case, open a theme.
    if (className.compare(QLatin1String("Button"), Qt::CaseInsensitive) != 0 &&
        className.compare(QLatin1String("TreeView"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    TThemeData data;
    // The widget's own style is preferred, so a style set on one widget is followed.
    data.Style = widget ? widget->style() : QApplication::style();
    data.Widget = widget;
    data.ClassName = className;
    return data;
}

void CloseThemeData(HTHEME& theme)
{
    theme.reset();
}

void DrawThemeBackground(const HTHEME& theme, TCanvas& canvas, int part, int state, const TRect& r)
{
    QPainter* p = canvas.Painter();
    if (!theme || !p || !theme->Style)
        return;
    const bool tree = theme->ClassName.compare(QLatin1String("TreeView"), Qt::CaseInsensitive) == 0;
    if (tree) {
        // For tree items only states 3 and 5 draw anything; the other states leave the background
        // untouched.
        if (state == 3 || state == 5) {
            QStyleOptionViewItem option;
            FillStyleOption(option, theme->Widget, r);
            option.state |= QStyle::State_Selected;
            // State 5 clears State_Active so the style paints its inactive selection.
            if (state == 5)
                option.state &= ~QStyle::State_Active;
            theme->Style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, p, theme->Widget);
        }
        return;
    }
    if (part == BP_PUSHBUTTON) {
        QStyleOptionButton option;
        FillStyleOption(option, theme->Widget, r);
        // Hover, press and focus bits copied from the widget are cleared, so only the requested
        // state shows.
        option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_HasFocus);
        option.state |= QStyle::State_Raised;
        if (state == PBS_DISABLED)
            option.state &= ~QStyle::State_Enabled;
        else
            option.state |= QStyle::State_Enabled;
        if (state == PBS_HOT)
            option.state |= QStyle::State_MouseOver;
        if (state == PBS_PRESSED)
            option.state = (option.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
        if (state == PBS_DEFAULTED)
            option.features |= QStyleOptionButton::DefaultButton;
        theme->Style->drawControl(QStyle::CE_PushButtonBevel, &option, p, theme->Widget);
        return;
    }
    if (part == BP_CHECKBOX || part == BP_RADIOBUTTON) {
        QStyleOptionButton option;
        FillStyleOption(option, theme->Widget, r);
        // States 1..12 split into a group (0 unchecked, 1 checked, 2 mixed) and a sub-state (0
        // normal, 1 hot, 2 pressed, 3 disabled); state 7 gives group 1, sub 2: checked and
        // pressed.
        const int group = (state - 1) / 4;
        const int sub = (state - 1) % 4;
        option.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange | QStyle::State_MouseOver |
                          QStyle::State_Sunken | QStyle::State_HasFocus);
        option.state |= group == 1 ? QStyle::State_On : group == 2 ? QStyle::State_NoChange : QStyle::State_Off;
        if (sub == 3)
            option.state &= ~QStyle::State_Enabled;
        else
            option.state |= QStyle::State_Enabled;
        if (sub == 1)
            option.state |= QStyle::State_MouseOver;
        if (sub == 2)
            option.state |= QStyle::State_Sunken;
        theme->Style->drawPrimitive(part == BP_CHECKBOX ? QStyle::PE_IndicatorCheckBox
                                                        : QStyle::PE_IndicatorRadioButton,
                                    &option, p, theme->Widget);
    }
}

void DrawThemeText(const HTHEME& theme, TCanvas& canvas, int part, int state, const QString& text, std::uint32_t flags,
                   const TRect& r)
{
    if (!theme)
        return;
    const bool tree = theme->ClassName.compare(QLatin1String("TreeView"), Qt::CaseInsensitive) == 0;
    const TColor saved = canvas.FontColor;
    if (tree) {
        // Tree state 4 is grey, state 3 uses highlight text, and every other state, 5 included,
        // uses window text.
        canvas.FontColor = state == 4 ? clGrayText : state == 3 ? clHighlightText : clWindowText;
    } else if (part == BP_PUSHBUTTON) {
        canvas.FontColor = state == PBS_DISABLED ? clGrayText : clBtnText;
    }
    // A copy is passed because DrawText takes a modifiable rectangle.
    TRect box = r;
    canvas.DrawText(text, box, flags);
    canvas.FontColor = saved;
}

bool IsThemeBackgroundPartiallyTransparent(const HTHEME& theme, int part, int /*state*/)
{
    // The state is ignored: only push buttons on an open theme report transparency.
    return theme.has_value() && part == BP_PUSHBUTTON;
}

void DrawThemeParentBackground(const QWidget* widget, TCanvas& canvas, const TRect& r)
{
    QPainter* p = canvas.Painter();
    if (!p)
        return;
    const QWidget* parent = widget ? widget->parentWidget() : nullptr;
    // Without a parent, the application palette's Window colour is used.
    const QPalette pal = parent ? parent->palette() : QApplication::palette();
    p->fillRect(ToQRect(r), pal.color(parent ? parent->backgroundRole() : QPalette::Window));
}

} // namespace cvn
