#pragma once
// The found-entry popup menu of the result pages bound to `TEntryCommands`: captions
// from the language texts, one command per item, the page's hidden items, and the enable rules
// applied each time the menu opens.
//
// The menu's actions belong to the shared data module; the page hands them over by name:
// the struct's fields carry the data module's names:
//     TEntryMenuActions a;
//     a.Popup = DM_cvn(services)->PMenuFixRegistry; a.miPick = DM_cvn(services)->miPick; ...
//     a.Items[int(TEntryMenuItem::miInvertpick)] = DM_cvn(services)->miInvertpick; ...
//     SetEntryMenuCaptions(services, a);                                    // in SetLangCaptions
//     BindEntryMenu(services, a, *m_commands, this, [this] { return bScanRegRunning || bScanDirsRunning; });
//                                                                 // in CreateFrame / OnSettingsChanged
// The item button above the lists: `PopupEntryMenuBelow(a, EZXPBtnItemMenu)`.

#include "pages/uEntryCommands.h"

#include <functional>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace cvn {

class TCvnServices;

/// The menu's actions, by item; null entries are skipped.
struct TEntryMenuActions
{
    QMenu* Popup = nullptr; ///< PMenuFixRegistry
    QMenu* miPick = nullptr;
    QMenu* miHighlight = nullptr;
    QMenu* miSetcorrection = nullptr;
    QAction* Items[EntryMenuItemCount] = {};
    /// The separator before the risk items (hidden with them).
    QAction* N11 = nullptr;

    QAction* Item(TEntryMenuItem I) const { return Items[int(I)]; }
};

/// Captions of every shown item (the fixed "&1. ".."&4. " and " -> " around the texts).
void SetEntryMenuCaptions(TCvnServices& services, const TEntryMenuActions& Actions);
/// The enabled states and visibility of a state onto the actions (and the exclusion caption).
void ApplyEntryMenuState(TCvnServices& services, const TEntryMenuActions& Actions, const TEntryMenuState& State);
/// The menu opens: the enable rules of `Commands` update State (kept from one opening to the
/// next) and reach the actions; with an empty entry list nothing changes. `ScanRunning`: a
/// registry or folder pass runs.
void PMenuRegistryPopup(TCvnServices& services, const TEntryMenuActions& Actions, const TEntryCommands& Commands,
                        TEntryMenuState& State, bool ScanRunning);
/// Connects every item to `Commands.Execute`, hides the items the page does not offer and makes
/// the menu's opening run `PMenuRegistryPopup`. Binding again drops the earlier connections.
/// The connections live as long as `Context` (the page, which owns the commands).
/// `ScanRunning` tells whether a registry or folder pass runs.
void BindEntryMenu(TCvnServices& services, const TEntryMenuActions& Actions, TEntryCommands& Commands, QObject* Context,
                   std::function<bool()> ScanRunning);
/// Pops the menu up at the lower left corner of a button.
void PopupEntryMenuBelow(const TEntryMenuActions& Actions, QWidget* Button);

} // namespace cvn
