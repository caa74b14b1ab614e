/*
 * Sets up and wires the found-entry popup menu. SetEntryMenuCaptions fills the captions from the
 * language texts. BindEntryMenu connects each shown action to TEntryCommands::Execute and hooks
 * the menu's aboutToShow. On each opening, PMenuRegistryPopup asks the commands for their enable
 * rules and ApplyEntryMenuState copies the result onto the actions. The action table is indexed by
 * TEntryMenuItem, so Items[i] and slot i of the state arrays describe the same item, and null
 * actions are skipped throughout. One TEntryMenuState per binding lives in a shared pointer held
 * by the aboutToShow handler, so the rules work on the state left by the previous opening.
 */
#include "pages/uEntryMenu.h"

#include "pagekit/intface_regfix.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>

namespace cvn {

using enum TEntryMenuItem;

namespace {

// Null actions are skipped, so a page may leave items out of the table.
void SetCaption(const TEntryMenuActions& Actions, TEntryMenuItem Item, const QString& Text)
{
    if (QAction* a = Actions.Item(Item))
        a->setText(Text);
}

// Builds a numbered caption: for N = 1 it is "&1. " + text What + " -> " + text To, and the "&1"
// makes the digit the item's hotkey.
QString Numbered(TCvnServices& services, int N, int What, int To)
{
    return QStringLiteral("&%1. ").arg(N) + RF_TextI(services, What) + QStringLiteral(" -> ") + RF_TextI(services, To);
}

} // namespace

void SetEntryMenuCaptions(TCvnServices& services, const TEntryMenuActions& Actions)
{
    // The three submenus are QMenu objects, not table items, so their titles are set here one by
    // one.
    if (Actions.miPick)
        Actions.miPick->setTitle(RF_TextI(services, 83));
    SetCaption(Actions, miHighlighteditemsinthiscategorySelect, Numbered(services, 1, 84, 22));
    SetCaption(Actions, miHightlighteditemsinthiscategoryDeselect, Numbered(services, 2, 84, 23));
    SetCaption(Actions, miAllitemsinthiscategorySelect, Numbered(services, 3, 88, 22));
    SetCaption(Actions, miAllitemsinthiscategoryDeselect, Numbered(services, 4, 88, 23));
    SetCaption(Actions, miInvertpick, RF_TextI(services, 143));
    if (Actions.miHighlight)
        Actions.miHighlight->setTitle(RF_TextI(services, 144));
    SetCaption(Actions, miSelecteditemsinthiscategoryHighlight, Numbered(services, 1, 153, 145));
    SetCaption(Actions, miSelecteditemsinthiscategoryDehighlight, Numbered(services, 2, 153, 146));
    SetCaption(Actions, miAllitemsinthiscategoryHighlight, Numbered(services, 3, 88, 145));
    SetCaption(Actions, miAllitemsinthiscategoryDehighlight, Numbered(services, 4, 88, 146));
    SetCaption(Actions, miInverthighlighting, RF_TextI(services, 147));
    if (Actions.miSetcorrection)
        Actions.miSetcorrection->setTitle(RF_TextI(services, 148));
    SetCaption(Actions, miSetcorrectionToSuggested, RF_TextI(services, 149));
    SetCaption(Actions, miSetcorrectionToLeave, RF_TextI(services, 21));
    SetCaption(Actions, miSetcorrectionToDelete, RF_TextI(services, 26));
    SetCaption(Actions, miSetcorrectionToCut, RF_TextI(services, 167));
    SetCaption(Actions, miSetCorrectionToUser, RF_TextI(services, 482));
    SetCaption(Actions, miSavefoundentriesintextfile, RF_TextI(services, 96));
    SetCaption(Actions, miPrintallfoundentries, RF_TextI(services, 97));
    SetCaption(Actions, miKeyPathToClipboard, RF_TextI(services, 405));
    SetCaption(Actions, miHightLightedToClipboard, RF_TextI(services, 529));
    SetCaption(Actions, miOpenRegistryKey, RF_TextI(services, 80));
    SetCaption(Actions, miOpenFolder, RF_TextI(services, 81));
    SetCaption(Actions, miFindmoreaboutselectedkey, RF_TextI(services, 194));
    SetCaption(Actions, miAddtoexcludedentrieslist, RF_TextI(services, 82));
}

void ApplyEntryMenuState(TCvnServices& services, const TEntryMenuActions& Actions, const TEntryMenuState& State)
{
    // Slot i of the Visible and Enabled arrays belongs to Items[i]; all three are indexed by
    // TEntryMenuItem.
    for (int i = 0; i < EntryMenuItemCount; ++i)
        if (QAction* a = Actions.Items[i]) {
            a->setVisible(State.Visible[i]);
            a->setEnabled(State.Enabled[i]);
        }
    // The separator before the risk items is hidden each time a state is applied.
    if (Actions.N11)
        Actions.N11->setVisible(false);
    // The exclusion caption goes back to its language text only when the enable rules reported
    // that it was reset.
    if (State.ExcludeCaptionReset)
        SetCaption(Actions, miAddtoexcludedentrieslist, RF_TextI(services, 82));
}

void PMenuRegistryPopup(TCvnServices& services, const TEntryMenuActions& Actions, const TEntryCommands& Commands,
                        TEntryMenuState& State, bool ScanRunning)
{
    // UpdateMenuState returns false for an empty entry list; the actions then keep what the last
    // opening gave them.
    if (Commands.UpdateMenuState(State, ScanRunning))
        ApplyEntryMenuState(services, Actions, State);
}

void BindEntryMenu(TCvnServices& services, const TEntryMenuActions& Actions, TEntryCommands& Commands, QObject* Context,
                   std::function<bool()> ScanRunning)
{
    const TEntryMenuState initial = Commands.InitialMenuState();
    for (int i = 0; i < EntryMenuItemCount; ++i) {
        QAction* a = Actions.Items[i];
        if (!a)
            continue;
        // Every earlier triggered connection of the action is dropped first, so binding again
        // after a settings change does not run a command twice.
        QObject::disconnect(a, &QAction::triggered, nullptr, nullptr);
        a->setVisible(initial.Visible[i]);
        // Items the page never shows get no command.
        if (!initial.Visible[i])
            continue;
        const TEntryMenuItem item = TEntryMenuItem(i);
        // Commands is captured by reference and the connection ends with Context, so the commands
        // must live at least as long as Context.
        QObject::connect(a, &QAction::triggered, Context, [&Commands, item] { Commands.Execute(item); });
    }
    if (Actions.N11)
        Actions.N11->setVisible(false);
    if (Actions.Popup) {
        // Earlier aboutToShow handlers are dropped as well, for the same reason.
        QObject::disconnect(Actions.Popup, &QMenu::aboutToShow, nullptr, nullptr);
        // The state carries over between openings: with an empty list nothing changes.
        auto state = std::make_shared<TEntryMenuState>(initial);
        QObject::connect(
            Actions.Popup, &QMenu::aboutToShow, Context, [&services, Actions, &Commands, ScanRunning, state] {
                // An empty ScanRunning function counts as no scan running.
                PMenuRegistryPopup(services, Actions, Commands, *state, ScanRunning ? ScanRunning() : false);
            });
    }
}

void PopupEntryMenuBelow(const TEntryMenuActions& Actions, QWidget* Button)
{
    if (!Actions.Popup || !Button)
        return;
    // The global point under the button's lower-left corner becomes the menu's top-left.
    Actions.Popup->popup(Button->mapToGlobal(QPoint(0, Button->height())));
}

} // namespace cvn
