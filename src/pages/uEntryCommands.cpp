/*
 * The entry list's context-menu commands for the scan-and-fix and search pages: which items are
 * shown and enabled, and what each one does. TEntryCommands reads and changes the list on screen
 * only through its owner (item count, check and highlight state, item data, prompts, messages,
 * refresh). It changes entries through the engine and the entry-correction helpers. Execute sends
 * a menu item to one handler. The bulk pick and highlight handlers wrap their loops in the owner's
 * BeginListsUpdate/EndListsUpdate pair and refresh afterwards. Exclusions are written to the
 * storage given at construction, and that storage is flushed to its file once per command.
 */
#include "pages/uEntryCommands.h"

#include "engine/uRegFixClass.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uNTReg_RegEdit.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "pagekit/intface_regfix.h"
#include "platform/uProcess.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace cvn {

using enum TEntryMenuItem;

namespace {

// Linear scan of a short literal list; an empty list gives false.
bool IsOneOf(TEntryMenuItem Item, std::initializer_list<TEntryMenuItem> Items)
{
    for (TEntryMenuItem i : Items)
        if (i == Item)
            return true;
    return false;
}

} // namespace

// services is held by address, so the services object must outlive this object; the kind decides
// which extra correction item IsItemShown offers.
TEntryCommands::TEntryCommands(TCvnServices& services, TRegFixClass& Engine, TEntryCommandsOwner& Owner,
                               TNTSettingsStorageW& ExclusionsStorage, TEntryCommandsKind Kind)
    : m_services(&services), m_engine(Engine), m_owner(Owner), m_exclusions(ExclusionsStorage), m_kind(Kind)
{
}

// ---------------------------------------------------------------------------------------------
// Menu state

bool TEntryCommands::IsItemShown(TEntryMenuItem Item, TEntryCommandsKind Kind)
{
    // Risk marking, key comments and printing are never offered; the two pages differ only in
    // which extra correction item they show.
    if (IsOneOf(Item, {miPrintallfoundentries, miMarkentryriskasHigh1, miMarkentryriskasMedium1, miMarkentryriskasLow1,
                       miCommentregistrykey}))
        return false;
    // Every item not named above is shown on both kinds of page.
    if (Item == miSetcorrectionToSuggested)
        return Kind == TEntryCommandsKind::ckRegFix;
    if (Item == miSetCorrectionToUser)
        return Kind == TEntryCommandsKind::ckRegSearch;
    return true;
}

// The starting state: every item is enabled, and only visibility depends on the page kind.
// UpdateMenuState later narrows enablement, never visibility.
TEntryMenuState TEntryCommands::InitialMenuState() const
{
    TEntryMenuState state;
    for (int i = 0; i < EntryMenuItemCount; ++i) {
        state.Enabled[i] = true;
        state.Visible[i] = IsItemShown(TEntryMenuItem(i), m_kind);
    }
    return state;
}

// Returns false and leaves State as it was when the list is empty. Otherwise it counts checked and
// highlighted rows over the whole list. For example, 3 checked and 1 highlighted row enable the
// highlight-selected items, the per-highlight items and the single-entry items alike.
bool TEntryCommands::UpdateMenuState(TEntryMenuState& State, bool ScanRunning) const
{
    const int count = m_owner.EntryItemCount();
    if (count <= 0)
        return false;
    int checked = 0;
    int highlighted = 0;
    for (int i = 0; i < count; ++i) {
        if (m_owner.EntryItemCheckState(i) == TItemCheckState::csChecked)
            ++checked;
        if (m_owner.IsEntryItemHighlighted(i))
            ++highlighted;
    }
    // Writes Enabled only; the Visible flags from InitialMenuState stay as they are.
    auto set = [&State](TEntryMenuItem Item, bool Value) { State.Enabled[int(Item)] = Value; };
    for (TEntryMenuItem i : {miSelecteditemsinthiscategoryHighlight, miSelecteditemsinthiscategoryDehighlight})
        set(i, checked > 0);
    for (TEntryMenuItem i :
         {miHighlighteditemsinthiscategorySelect, miHightlighteditemsinthiscategoryDeselect, miAddtoexcludedentrieslist,
          miHightLightedToClipboard, miSetcorrectionToSuggested, miSetcorrectionToLeave, miSetcorrectionToDelete,
          miSetcorrectionToCut, miSetCorrectionToUser})
        set(i, highlighted > 0);
    // These act on the first highlighted row, so they are offered only when exactly one row is
    // highlighted; with two highlighted rows they are disabled.
    for (TEntryMenuItem i : {miOpenRegistryKey, miFindmoreaboutselectedkey, miKeyPathToClipboard})
        set(i, highlighted == 1);

    set(miOpenFolder, false);
    // Open folder stays disabled unless the current row is highlighted, its entry has an owning
    // list that can split a file path out of it, and it is the only highlighted row. In that case
    // the current row is also the first highlighted row that OpenFolder acts on.
    // ExcludeCaptionReset is set for any highlighted current row with an owner.
    State.ExcludeCaptionReset = false;
    const int current = m_owner.CurrentEntryItem();
    if (current >= 0 && current < count && m_owner.IsEntryItemHighlighted(current)) {
        TEntry* entry = m_owner.EntryItemData(current);
        if (entry && entry->Owner) {
            QString folder, file;
            set(miOpenFolder, highlighted == 1 && entry->Owner->SplitEntryFilePath(entry, folder, file));
            State.ExcludeCaptionReset = true;
        }
    }

    // While the page is busy, saving is disabled. While a scan runs on a page that is not busy,
    // the item keeps its previous state. Otherwise it is enabled only when the engine holds
    // entries.
    if (m_owner.IsPageBusy())
        set(miSavefoundentriesintextfile, false);
    else if (!ScanRunning)
        set(miSavefoundentriesintextfile, m_engine.GetTotalEntriesCount() > 0);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Commands

void TEntryCommands::Execute(TEntryMenuItem Item)
{
    TTraceScope trace("TEntryCommands.Execute");
    // Items not listed here do nothing. The handlers' results are dropped because the menu has
    // nothing to do with them.
    switch (Item) {
    case miHighlighteditemsinthiscategorySelect:
    case miHightlighteditemsinthiscategoryDeselect:
    case miAllitemsinthiscategorySelect:
    case miAllitemsinthiscategoryDeselect:
    case miInvertpick:
        PickClick(Item);
        break;
    case miSelecteditemsinthiscategoryHighlight:
    case miSelecteditemsinthiscategoryDehighlight:
    case miAllitemsinthiscategoryHighlight:
    case miAllitemsinthiscategoryDehighlight:
    case miInverthighlighting:
        HighlightClick(Item);
        break;
    case miSetcorrectionToSuggested:
    case miSetcorrectionToLeave:
    case miSetcorrectionToDelete:
    case miSetcorrectionToCut:
    case miSetCorrectionToUser:
        SetCorrectionToClick(Item);
        break;
    case miSavefoundentriesintextfile:
        m_owner.SaveFoundEntriesAsText();
        break;
    case miKeyPathToClipboard:
        KeyPathToClipboard();
        break;
    case miHightLightedToClipboard:
        HighlightedToClipboard();
        break;
    case miOpenRegistryKey:
        (void)OpenHighlightedKeyInRegEdit();
        break;
    case miOpenFolder:
        (void)OpenFolder();
        break;
    case miFindmoreaboutselectedkey:
        (void)FindMoreAboutKey();
        break;
    case miAddtoexcludedentrieslist:
        (void)AddToExcluded();
        break;
    default:
        break;
    }
}

// Rows without entry data are skipped. Invert pick checks an unchecked row and unchecks a row in
// any other state.
void TEntryCommands::PickClick(TEntryMenuItem Item)
{
    TTraceScope trace("TEntryCommands.PickClick");
    const int count = m_owner.EntryItemCount();
    m_owner.BeginListsUpdate();
    try {
        for (int i = 0; i < count; ++i) {
            if (!m_owner.EntryItemData(i))
                continue;
            if (Item == miAllitemsinthiscategorySelect || Item == miAllitemsinthiscategoryDeselect)
                m_owner.SetEntryItemChecked(i, Item == miAllitemsinthiscategorySelect);
            else if (Item == miHighlighteditemsinthiscategorySelect ||
                     Item == miHightlighteditemsinthiscategoryDeselect) {
                if (m_owner.IsEntryItemHighlighted(i))
                    m_owner.SetEntryItemChecked(i, Item == miHighlighteditemsinthiscategorySelect);
            } else if (Item == miInvertpick)
                m_owner.SetEntryItemChecked(i, m_owner.EntryItemCheckState(i) == TItemCheckState::csUnchecked);
        }
    } catch (...) {
        // The update bracket is closed before the exception goes on, so the owner is never left
        // mid-update; the refresh runs only after a loop that finished.
        m_owner.EndListsUpdate();
        throw;
    }
    m_owner.EndListsUpdate();
    m_owner.RefreshAfterEntriesChanged();
}

void TEntryCommands::HighlightClick(TEntryMenuItem Item)
{
    TTraceScope trace("TEntryCommands.HighlightClick");
    const int count = m_owner.EntryItemCount();
    m_owner.BeginListsUpdate();
    // The scroll position is saved before the loop and restored after EndListsUpdate, so changing
    // highlights does not move the view.
    const int top = m_owner.EntryListTopIndex();
    try {
        for (int i = 0; i < count; ++i) {
            const bool highlighted = m_owner.IsEntryItemHighlighted(i);
            if (Item == miAllitemsinthiscategoryHighlight || Item == miAllitemsinthiscategoryDehighlight)
                m_owner.SetEntryItemHighlighted(i, Item == miAllitemsinthiscategoryHighlight);
            else if (Item == miSelecteditemsinthiscategoryHighlight ||
                     Item == miSelecteditemsinthiscategoryDehighlight) {
                // For the highlight-selected item, checked rows become highlighted and unchecked
                // highlighted rows lose their highlight, so highlight ends equal to check. For the
                // dehighlight item, checked rows lose their highlight and unchecked highlighted
                // rows keep theirs. Unlike PickClick, rows without entry data are not skipped.
                if (m_owner.EntryItemCheckState(i) == TItemCheckState::csChecked)
                    m_owner.SetEntryItemHighlighted(i, Item == miSelecteditemsinthiscategoryHighlight);
                else if (highlighted)
                    m_owner.SetEntryItemHighlighted(i, Item == miSelecteditemsinthiscategoryDehighlight);
            } else if (Item == miInverthighlighting)
                m_owner.SetEntryItemHighlighted(i, !highlighted);
        }
    } catch (...) {
        m_owner.EndListsUpdate();
        throw;
    }
    m_owner.EndListsUpdate();
    m_owner.SetEntryListTopIndex(top);
    m_owner.RefreshAfterEntriesChanged();
}

// A choice is made only when the entry offers a correction with that action (index 0 or more) or,
// for the suggested item, has a default correction. Otherwise the entry keeps its selection. The
// user-text item does nothing here; SetCorrectionToClick handles it.
void TEntryCommands::SetCorrectionByMenuItem(TEntryMenuItem Item, TEntry* Entry)
{
    TTraceScope trace("TEntryCommands.SetCorrectionByMenuItem");
    if (!Entry)
        return;
    // The choice holds for every entry of the entry's target.
    const auto select = [Entry](TCorrectionAction Action) {
        SetTargetSelectedCorrection(Entry, FindEntryCorrectionByAction(Entry, Action));
    };
    if (Item == miSetcorrectionToLeave && FindEntryCorrectionByAction(Entry, TCorrectionAction::caLeave) >= 0)
        select(TCorrectionAction::caLeave);
    else if (Item == miSetcorrectionToDelete && FindEntryCorrectionByAction(Entry, TCorrectionAction::caDelete) >= 0)
        select(TCorrectionAction::caDelete);
    else if (Item == miSetcorrectionToCut && FindEntryCorrectionByAction(Entry, TCorrectionAction::caCut) >= 0)
        select(TCorrectionAction::caCut);
    else if (Item == miSetcorrectionToSuggested && Entry->DefaultCorrection >= 0)
        SetTargetSelectedCorrection(Entry, Entry->DefaultCorrection);
}

void TEntryCommands::SetCorrectionToClick(TEntryMenuItem Item)
{
    TTraceScope trace("TEntryCommands.SetCorrectionToClick");
    // The search page's user-text item: one text for every highlighted entry that can take it.
    QString userText;
    bool userMode = false;
    // The prompt starts with the first highlighted entry's InvalidSubString. Cancel, or an empty
    // answer, returns before any row is touched.
    if (Item == miSetCorrectionToUser) {
        const int first = GetFirstHighlightedIndex();
        TEntry* entry = first >= 0 ? m_owner.EntryItemData(first) : nullptr;
        if (!entry)
            return;
        userText = entry->InvalidSubString;
        if (!m_owner.AskText(m_owner.PageCaption(), RF_TextI(Services(), 484), userText) || userText.isEmpty())
            return;
        userMode = true;
    }
    bool changed = false;
    const int count = m_owner.EntryItemCount();
    for (int i = 0; i < count; ++i) {
        if (!m_owner.IsEntryItemHighlighted(i))
            continue;
        TEntry* entry = m_owner.EntryItemData(i);
        if (!entry)
            continue;
        if (userMode) {
            // Only entries that offer a replace correction take the text. The new correction is
            // selected only when the returned index is above zero.
            if (FindEntryCorrectionByAction(entry, TCorrectionAction::caReplace) >= 0) {
                const int index = AddEntryUserStrCorrection(entry, userText);
                if (index > 0)
                    m_engine.SelectEntryCorrection(entry, index);
            }
        } else {
            SetCorrectionByMenuItem(Item, entry);
        }
        // Changed is read after the new selection, whatever item set it.
        if (entry->Changed)
            changed = true;
        // The pick follows the correction: leaving an entry as it is means not picking it.
        m_owner.SetEntryItemChecked(i, GetEntrySelectedCorrectionAction(entry) != TCorrectionAction::caLeave);
        m_owner.RepaintEntryItem(i);
    }
    // Only when iGroupView is 4 is the shown group marked as changed.
    if (changed && m_engine.iGroupView == 4)
        m_engine.SetGroupChanged(m_owner.ShownGroupIndex(), true);
    m_owner.RefreshAfterEntriesChanged();
}

// Returns -1 when no row is highlighted; callers then pass a null entry on.
int TEntryCommands::GetFirstHighlightedIndex() const
{
    const int count = m_owner.EntryItemCount();
    for (int i = 0; i < count; ++i)
        if (m_owner.IsEntryItemHighlighted(i))
            return i;
    return -1;
}

// Records each highlighted row that has entry data, with its row index, so the owner's rows can be
// updated later. Categories is reset first and gets one bit per entry type. For example, entries
// of types 2 and 5 give 0x24.
std::vector<THighlightedRecord> TEntryCommands::BuildHighlightedList(std::uint16_t& Categories) const
{
    std::vector<THighlightedRecord> list;
    Categories = 0;
    const int count = m_owner.EntryItemCount();
    for (int i = 0; i < count; ++i) {
        if (!m_owner.IsEntryItemHighlighted(i))
            continue;
        TEntry* entry = m_owner.EntryItemData(i);
        if (!entry)
            continue;
        list.push_back({entry, i});
        Categories = std::uint16_t(Categories | (1u << unsigned(entry->EntryType)));
    }
    return list;
}

// Each set bit n in 0..15 adds a line break and then that category's title, so the text starts
// with a line break. For example, 0x24 gives the titles of categories 2 and 5 on their own lines;
// an empty set gives an empty string.
QString TEntryCommands::CategorySetToText(TCvnServices& services, std::uint16_t Categories)
{
    QString text;
    for (int n = 0; n < 16; ++n) {
        if (!(Categories & (1u << n)))
            continue;
        QString title;
        RF_GetCategoryTitleW(services, title, TEntryType(n));
        text += QStringLiteral("\r\n") + title;
    }
    return text;
}

// A value name is joined to the key path by two backslash characters; a null entry gives an empty
// string, which the clipboard copier treats as failure.
QString TEntryCommands::procCopyEntryPathToStrW(const TEntry* Entry)
{
    if (!Entry)
        return {};
    QString text = Entry->DisplayPath;
    if (!Entry->ValueName.isEmpty())
        text += QStringLiteral("\\\\") + Entry->ValueName;
    return text;
}

bool TEntryCommands::procCopyEntryPathToClipboard(const TEntry* Entry)
{
    TTraceScope trace("TEntryCommands.procCopyEntryPathToClipboard");
    const QString text = procCopyEntryPathToStrW(Entry);
    if (text.isEmpty())
        return false;
    CopyTextToClipboardW(text);
    return true;
}

// A null entry gives false without calling the engine.
bool TEntryCommands::procCopyEntryToStrW(TRegFixClass& Engine, TEntry* Entry, QString& Text)
{
    return Entry && Engine.EntryToStringW(Entry, Text);
}

void TEntryCommands::KeyPathToClipboard()
{
    const int first = GetFirstHighlightedIndex();
    (void)procCopyEntryPathToClipboard(first >= 0 ? m_owner.EntryItemData(first) : nullptr);
}

// The clipboard is left alone when no highlighted entry produced any text.
void TEntryCommands::HighlightedToClipboard()
{
    TTraceScope trace("TEntryCommands.HighlightedToClipboard");
    QString text;
    const int count = m_owner.EntryItemCount();
    for (int i = 0; i < count; ++i)
        if (m_owner.IsEntryItemHighlighted(i))
            (void)procCopyEntryToStrW(m_engine, m_owner.EntryItemData(i), text);
    if (!text.isEmpty())
        CopyTextToClipboardW(text);
}

bool TEntryCommands::OpenHighlightedKeyInRegEdit()
{
    const int first = GetFirstHighlightedIndex();
    return OpenEntryInRegEdit(first >= 0 ? m_owner.EntryItemData(first) : nullptr);
}

// A null entry gives false. The path is the root key's name, a backslash and the key path; the
// value name is passed on separately.
bool TEntryCommands::OpenEntryInRegEdit(const TEntry* Entry)
{
    TTraceScope trace("TEntryCommands.OpenEntryInRegEdit");
    if (!Entry)
        return false;
    // The editor is told its key through its own setting; nothing is typed into any window.
    const QString path = RootKeyToNameW(Entry->RootKey) + QLatin1Char('\\') + Entry->KeyPath;
    return OpenRegEditAtKey(path, Entry->ValueName);
}

// Gives false without a message when no row is highlighted, the entry has no owning list, or no
// folder can be split out. Message 16, naming the folder, is shown only when opening the folder
// fails.
bool TEntryCommands::OpenFolder()
{
    TTraceScope trace("TEntryCommands.OpenFolder");
    const int first = GetFirstHighlightedIndex();
    TEntry* entry = first >= 0 ? m_owner.EntryItemData(first) : nullptr;
    if (!entry || !entry->Owner)
        return false;
    QString folder, file;
    if (!entry->Owner->SplitEntryFilePath(entry, folder, file))
        return false;
    if (RF_OpenFolder(folder))
        return true;
    m_owner.ShowMessage(FormatWinW(RF_TextM(Services(), 16), {folder}), MB_ICONWARNING);
    return false;
}

QString TEntryCommands::BuildWebSearchUrl(const QString& Template, const TEntry* Entry)
{
    if (!Entry)
        return {};
    // The template is a setting anybody can edit: only a web address may come out of it, never a
    // program, a file or another scheme the desktop would hand to some handler.
    const QString probe = QString(Template).replace(QStringLiteral("%s"), QStringLiteral("x"));
    const QUrl check(probe, QUrl::TolerantMode);
    const QString scheme = check.scheme().toLower();
    if (!check.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        check.host().isEmpty())
        return {};
    // The key path alone is searched for; the value name is not part of it.
    QString path;
    (void)GetFullRegPathW(Entry->RootKey, Entry->KeyPath, QString(), path);
    // Registry paths hold "&", "#", "%", blanks and the like: encoded, they stay one query value.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(path));
    return FormatWinW(Template, {encoded});
}

// The scheme is checked again here because any caller may pass a text; this check does not require
// a host.
bool TEntryCommands::OpenWebAddress(const QString& Url)
{
    TTraceScope trace("TEntryCommands.OpenWebAddress");
    const QUrl url(Url, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // The desktop's own opener takes a web address, never the machine's file layer.
    return QDesktopServices::openUrl(url);
}

// Gives false after showing an error for each failure: message 1 for a template that yields no web
// address, and message 1701 for an address that could not be opened.
bool TEntryCommands::FindMoreAboutKey()
{
    TTraceScope trace("TEntryCommands.FindMoreAboutKey");
    const int first = GetFirstHighlightedIndex();
    TEntry* entry = first >= 0 ? m_owner.EntryItemData(first) : nullptr;
    if (!entry)
        return false;
    // An empty setting falls back to the built-in query template.
    QString templ = RF_Settings(Services()).WebSearchQueryStr;
    if (templ.isEmpty())
        templ = RF_DefaultWebSearchQuery();
    const QString url = BuildWebSearchUrl(templ, entry);
    // A template that gives no web address is refused as the thing it names; a web address that
    // no browser opened is said to be one.
    if (url.isEmpty()) {
        m_owner.ShowMessage(FormatWinW(RF_TextM(Services(), 1), {templ}), MB_ICONERROR);
        return false;
    }
    if (!OpenWebAddress(url)) {
        m_owner.ShowMessage(FormatWinW(RF_TextM(Services(), 1701), {url}), MB_ICONERROR);
        return false;
    }
    return true;
}

// Returns -1 when no highlighted row has entry data or the user says no. Otherwise it returns how
// many highlighted entries had their target excluded.
int TEntryCommands::AddToExcluded()
{
    TTraceScope trace("TEntryCommands.AddToExcluded");
    TCvnServices& services = Services();
    std::uint16_t categories = 0;
    const std::vector<THighlightedRecord> list = BuildHighlightedList(categories);
    if (GetFirstHighlightedIndex() < 0 || list.empty())
        return -1;
    // The exclusion is written under every category that lists an entry's target (see below): the
    // question names them all, not only the categories of the entries on screen.
    for (const THighlightedRecord& r : list)
        for (const TEntryType c : GetEntryOtherCategories(r.Entry))
            categories = std::uint16_t(categories | (1u << unsigned(c)));
    // One entry is asked about in the singular; the language's own text counts several.
    const QString instruction =
        list.size() == 1 ? RF_TextM(services, 1703) : RF_FormatCounts(RF_TextM(services, 28), {int(list.size())});
    const QString content = FormatWinW(RF_TextM(services, 132), {CategorySetToText(services, categories)});
    if (!m_owner.AskYesNo(instruction, content))
        return -1;
    QString comment;
    // The comment is optional: Cancel leaves it empty and the entries are excluded all the same (the
    // question before was the place to change one's mind).
    if (!m_owner.AskText(m_owner.PageCaption(), RF_TextM(services, 73), comment))
        comment.clear();

    // Every highlighted entry is unchecked and set to leave before any exclusion is tried. This
    // holds even for entries whose exclusion later fails.
    std::vector<TEntry*> entries;
    entries.reserve(list.size());
    for (const THighlightedRecord& r : list) {
        entries.push_back(r.Entry);
        m_owner.SetEntryItemChecked(r.Index, false);
        (void)m_engine.SelectEntryCorrectionByAction(r.Entry, TCorrectionAction::caLeave);
    }
    // An entry's target is excluded under every category that lists it, and left as it is there too:
    // no other entry of it may change it. A target highlighted twice is excluded once.
    int added = 0;
    // A target is keyed by its shared Target object, or by the entry itself when it has none. A
    // repeat reuses the first result but still counts. For example, two highlighted entries with
    // one target that was excluded give added = 2.
    std::vector<std::pair<const void*, bool>> targets;
    for (TEntry* e : entries) {
        const void* target = e->Target ? static_cast<const void*>(e->Target.get()) : e;
        const auto it = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.first == target; });
        bool done = false;
        if (it != targets.end()) {
            done = it->second;
        } else {
            QStringList texts;
            done = m_engine.ExcludeEntryTarget(e, comment, &m_exclusions, texts);
            targets.emplace_back(target, done);
        }
        added += done ? 1 : 0;
    }
    // The exclusions hold for this session either way; a file that could not be written is said,
    // so the user does not rely on them for the next start.
    if (!m_exclusions.UpdateFile() && added > 0)
        m_owner.ShowMessage(FormatWinW(RF_TextM(services, 16), {GetSettingsFolderW()}), MB_ICONERROR);
    m_owner.RefreshAfterEntriesChanged();
    // The status line gives the excluded count against the number of highlighted entries, with the
    // wording chosen by that number.
    m_owner.SetStatusLine(1, RF_FormatCounts(RF_CountTextM(services, std::int64_t(entries.size()), 146, 1994),
                                             {added, int(entries.size())}));
    return added;
}

} // namespace cvn
