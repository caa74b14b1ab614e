#pragma once
// The commands of the found-entry popup menu of the result pages, without a
// widget. They work on the engine object, the entries of the page's entry list and the page's
// own routines, which they reach through `TEntryCommandsOwner`; the menu items themselves are
// bound by uEntryMenu.
//
// Words used here: an item is "checked" when its check box is ticked (the entry is picked for
// correction) and "highlighted" when it is selected in the entry list.
//
// Usage (the scan-and-fix or search page):
//     class TCVN_RegFix : public TPageFrame, private TEntryCommandsOwner { ... the overrides ... };
//     m_commands = std::make_unique<TEntryCommands>(Services(), *m_engine, *this, ExclSettings,
//                                                   TEntryCommandsKind::ckRegFix);
//     // menu: see uEntryMenu.h (BindEntryMenu(services, actions, *m_commands))
//     // the entry list's double click: m_commands->OpenHighlightedKeyInRegEdit();
// The search page passes `ckRegSearch`: the user-text correction item instead of the suggested one.
//
// Main thread only.

#include "engine/uEntries.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace cvn {

class TCvnServices;
class TNTSettingsStorageW;
class TRegFixClass;

/// The items of the found-entry popup menu that carry a command or an enable rule.
enum class TEntryMenuItem : std::uint8_t
{
    miHighlighteditemsinthiscategorySelect = 0,
    miHightlighteditemsinthiscategoryDeselect,
    miAllitemsinthiscategorySelect,
    miAllitemsinthiscategoryDeselect,
    miInvertpick,
    miSelecteditemsinthiscategoryHighlight,
    miSelecteditemsinthiscategoryDehighlight,
    miAllitemsinthiscategoryHighlight,
    miAllitemsinthiscategoryDehighlight,
    miInverthighlighting,
    miSetcorrectionToSuggested,
    miSetcorrectionToLeave,
    miSetcorrectionToDelete,
    miSetcorrectionToCut,
    miSetCorrectionToUser,
    miSavefoundentriesintextfile,
    miPrintallfoundentries,
    miKeyPathToClipboard,
    miHightLightedToClipboard,
    miOpenRegistryKey,
    miOpenFolder,
    miFindmoreaboutselectedkey,
    miAddtoexcludedentrieslist,
    miMarkentryriskasHigh1,
    miMarkentryriskasMedium1,
    miMarkentryriskasLow1,
    miCommentregistrykey
};
inline constexpr int EntryMenuItemCount = 27;

/// Which page the commands serve.
enum class TEntryCommandsKind : std::uint8_t
{
    ckRegFix = 0,   ///< scan-and-fix page: "suggested" correction item shown
    ckRegSearch = 1 ///< search page: the user-text correction item shown instead
};

/// Check box state of an entry item.
enum class TItemCheckState : std::uint8_t
{
    csUnchecked = 0,
    csChecked = 1,
    csGrayed = 2
};

/// What the commands need of the page that shows the entries. Indexes are items of the entry
/// list (the group shown), 0-based.
class TEntryCommandsOwner
{
public:
    virtual ~TEntryCommandsOwner() = default;

    // The entry list.
    virtual int EntryItemCount() const = 0;
    /// The item's entry; null for an item that holds none.
    virtual TEntry* EntryItemData(int Index) const = 0;
    virtual TItemCheckState EntryItemCheckState(int Index) const = 0;
    /// Ticks or unticks the item and its entry (the page's `SetEntryItemChecked`).
    virtual void SetEntryItemChecked(int Index, bool Value) = 0;
    virtual bool IsEntryItemHighlighted(int Index) const = 0;
    virtual void SetEntryItemHighlighted(int Index, bool Value) = 0;
    /// The list's current item; -1 when none.
    virtual int CurrentEntryItem() const = 0;
    virtual void RepaintEntryItem(int Index) = 0;
    virtual int EntryListTopIndex() const = 0;
    virtual void SetEntryListTopIndex(int Index) = 0;
    /// Suspends / resumes the item updates of both lists.
    virtual void BeginListsUpdate() = 0;
    virtual void EndListsUpdate() = 0;

    // The page.
    /// A scan, backup, search or fix runs (`bBusy`).
    virtual bool IsPageBusy() const = 0;
    /// The shown group's index (`iGroupSelectedIndex`).
    virtual int ShownGroupIndex() const = 0;
    /// After entries changed: the shown group's check state, the status lines, `SetEnabledItems`.
    virtual void RefreshAfterEntriesChanged() = 0;
    /// Sets status line 0..2.
    virtual void SetStatusLine(int Line, const QString& Text) = 0;
    /// Saves every found entry as text (the page's save dialog and export).
    virtual void SaveFoundEntriesAsText() = 0;
    /// The page's caption (title of the comment prompt).
    virtual QString PageCaption() const = 0;

    // Dialogs (the program's task dialog, input box and message box).
    /// The exclusion question; true for Yes.
    virtual bool AskYesNo(const QString& Instruction, const QString& Content) = 0;
    /// The input box; false when it was cancelled (Text then stays as it was).
    virtual bool AskText(const QString& Caption, const QString& Prompt, QString& Text) = 0;
    /// The program's message box with an MB_ icon style.
    virtual void ShowMessage(const QString& Text, std::uint32_t Style) = 0;
};

/// The enabled and visible state of every menu item.
struct TEntryMenuState
{
    bool Enabled[EntryMenuItemCount];
    bool Visible[EntryMenuItemCount];
    /// The exclusion item's caption was set again (interface text 82).
    bool ExcludeCaptionReset = false;
    bool IsEnabled(TEntryMenuItem Item) const { return Enabled[int(Item)]; }
    bool IsVisible(TEntryMenuItem Item) const { return Visible[int(Item)]; }
};

/// One highlighted item with an entry.
struct THighlightedRecord
{
    TEntry* Entry = nullptr;
    int Index = -1;
};

class TEntryCommands
{
public:
    /// The references must outlive the object.
    TEntryCommands(TCvnServices& services, TRegFixClass& Engine, TEntryCommandsOwner& Owner,
                   TNTSettingsStorageW& ExclusionsStorage, TEntryCommandsKind Kind = TEntryCommandsKind::ckRegFix);

    TEntryCommandsKind Kind() const noexcept { return m_kind; }

    /// Which items are shown on this page at all (they never change while it lives).
    static bool IsItemShown(TEntryMenuItem Item, TEntryCommandsKind Kind);
    /// The enable rules applied to `State` as the menu opens: with an empty entry list nothing
    /// changes (false). `ScanRunning`: a registry or folder pass of the engine runs.
    bool UpdateMenuState(TEntryMenuState& State, bool ScanRunning) const;
    /// A state with every item enabled and the page's visibility.
    TEntryMenuState InitialMenuState() const;

    /// Runs the command of a menu item; items without a command do nothing.
    void Execute(TEntryMenuItem Item);

    void PickClick(TEntryMenuItem Item);
    void HighlightClick(TEntryMenuItem Item);
    void SetCorrectionToClick(TEntryMenuItem Item);
    void KeyPathToClipboard();
    void HighlightedToClipboard();
    /// The registry editor at the first highlighted entry's key; false when none is highlighted
    /// or the editor could not be started.
    [[nodiscard]] bool OpenHighlightedKeyInRegEdit();
    /// False when nothing is highlighted or the folder could not be opened (message shown).
    [[nodiscard]] bool OpenFolder();
    /// The web search for the first highlighted entry's key; false when no address was opened.
    [[nodiscard]] bool FindMoreAboutKey();
    /// Returns the number of entries added to the exclusions; -1 when nothing was done (no
    /// highlight, No, or Cancel at the comment).
    int AddToExcluded();

    int GetFirstHighlightedIndex() const;
    /// The highlighted items with an entry, in list order; Categories receives their set.
    std::vector<THighlightedRecord> BuildHighlightedList(std::uint16_t& Categories) const;
    /// For each category bit set: CR LF and the category's title.
    static QString CategorySetToText(TCvnServices& services, std::uint16_t Categories);
    /// The correction choice of one entry by a set-correction item (`SetCorrectionByMenuItem`).
    static void SetCorrectionByMenuItem(TEntryMenuItem Item, TEntry* Entry);
    /// The display path, and "\\" + the value name when there is one (two backslashes between
    /// the key and the value name); empty without an entry.
    static QString procCopyEntryPathToStrW(const TEntry* Entry);
    /// The registry editor opened at the entry's key (its root's full name, "\\" and the key
    /// path) and value; false without an entry or when the editor could not be started.
    [[nodiscard]] static bool OpenEntryInRegEdit(const TEntry* Entry);
    /// Puts the text of `procCopyEntryPathToStrW` on the clipboard; false when it is empty.
    static bool procCopyEntryPathToClipboard(const TEntry* Entry);
    /// Appends the engine's multi-line description of the entry to Text (the engine's result);
    /// false without an entry.
    static bool procCopyEntryToStrW(TRegFixClass& Engine, TEntry* Entry, QString& Text);
    /// The web search address for an entry's key: the template must be an http or https address
    /// (a template without "%s" is used as it stands); the key path is percent-encoded before it
    /// goes in. Empty when the template is no such address.
    static QString BuildWebSearchUrl(const QString& Template, const TEntry* Entry);
    /// Opens an http/https address with the desktop's opener through the process layer; false
    /// for anything else or when the opener failed.
    [[nodiscard]] static bool OpenWebAddress(const QString& Url);

private:
    TCvnServices& Services() const noexcept { return *m_services; }

    TCvnServices* m_services;
    TRegFixClass& m_engine;
    TEntryCommandsOwner& m_owner;
    TNTSettingsStorageW& m_exclusions;
    TEntryCommandsKind m_kind;
};

} // namespace cvn
