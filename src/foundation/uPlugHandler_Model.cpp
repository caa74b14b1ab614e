/*
 * Loads every plug-in library of a folder, binds their handlers sorted by category identifier, and
 * builds the tree of groups and entries that the plug-in page shows for one selected category.
 * RM_CreateHandlers comes first. RM_ShowPluginList then groups the handlers into m_categories and
 * scans the first category into m_groups. Each node records its handler and its group and entry
 * numbers, and the check, command and apply operations use them. Checks change only the tree until
 * RM_ApplyClick runs the on or off commands and scans again. A per-folder count of categories is
 * cached in a settings file, under a digest of the folder, and trusted only while the folder's
 * stamp is unchanged.
 */
#include "foundation/uPlugHandler_Model.h"

#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "foundation/uWinNames.h"
#include "platform/uWinFiles.h"

#include <QCryptographicHash>

#include <algorithm>
#include <set>

namespace cvn {

namespace {

const QString kCountFile = QStringLiteral("RegManPlugins.ini");
const QString kStampKey = QStringLiteral("Stamp");
const QString kCountKey = QStringLiteral("Count");

/// The host path of a folder given in the Windows form; empty when it does not exist.
QString HostFolder(const QString& folder)
{
    // An empty Windows path gives an empty host path, and callers then do nothing.
    if (folder.isEmpty())
        return {};
    // The trailing backslash is removed before conversion, so "C:\p\" and "C:\p" map to the same
    // folder and the same count section.
    return WinPathToHostPath(ExcludeTrailingBackslashW(folder));
}

/// The section of the count file for one folder: a digest, since a path may hold what a section
/// name cannot.
QString CountSection(const QString& hostFolder)
{
    // A SHA-1 digest in hex: always 40 characters, whatever the path holds.
    return QString::fromLatin1(QCryptographicHash::hash(hostFolder.toUtf8(), QCryptographicHash::Sha1).toHex());
}

bool IsAbsoluteWinPath(const QString& path)
{
    return !ExtractFileDriveW(path).isEmpty() || path.startsWith(QLatin1String("\\\\?\\unix\\"));
}

/// The distinct category identifiers of the handlers of the libraries that export both names.
std::int32_t CountCategories(const std::vector<std::unique_ptr<TPlugModule>>& modules)
{
    // A set, so an identifier shared by several handlers or libraries counts once.
    std::set<std::uint16_t> ids;
    for (const auto& module : modules) {
        auto count = reinterpret_cast<CvnPlugGetHandlersCount>(module->Symbol("GetHandlersCount"));
        auto category = reinterpret_cast<CvnPlugGetCategoryID>(module->Symbol("GetCategoryID"));
        if (!count || !category)
            continue;
        // Handlers are numbered from 1. The count is capped, and a count below 1 adds nothing.
        const std::int32_t n = std::min(count(), std::int32_t(CVN_PLUG_MAX_HANDLERS));
        for (std::int32_t i = 1; i <= n; ++i)
            ids.insert(category(i));
    }
    return std::int32_t(ids.size());
}

} // namespace

TPlugCheckState GroupCheckState(const TPlugGroupNode& group)
{
    using enum TPlugCheckState;
    // Entry example: Checked plus UncheckedDisabled gives Mixed. CheckedDisabled plus
    // UncheckedDisabled gives MixedDisabled.
    bool anyOn = false;
    bool anyOff = false;
    bool allDisabled = true;
    for (const TPlugEntryNode& e : group.Entries) {
        const bool on = e.State == csChecked || e.State == csCheckedDisabled;
        (on ? anyOn : anyOff) = true;
        if (e.State != csUncheckedDisabled && e.State != csCheckedDisabled)
            allDisabled = false;
    }
    const TPlugCheckState base = anyOn && anyOff ? csMixed : anyOn ? csChecked : csUnchecked;
    // An empty group has neither on nor off entries and returns Unchecked, although allDisabled
    // stayed true.
    if (!allDisabled || group.Entries.empty())
        return base;
    return base == csMixed ? csMixedDisabled : base == csChecked ? csCheckedDisabled : csUncheckedDisabled;
}

TPlugManager::TPlugManager() = default;

TPlugManager::~TPlugManager()
{
    RM_DestroyHandlers();
}

void TPlugManager::RM_CreateHandlers(const QString& Folder)
{
    // Clearing first means the previous handlers' "Finalize" calls and the release of their
    // modules happen before the folder is loaded again.
    RM_DestroyHandlers();
    m_reports.clear();
    const QString host = HostFolder(Folder);
    if (host.isEmpty())
        return;
    // The stamp is taken before loading, so a change to the files during loading can be detected
    // below.
    const QString stampBefore = PlugFolderStamp(host);
    m_modules = LoadPlugModules(host, &m_reports);
    std::vector<std::uint16_t> ids; // beside m_handlers: each plug-in is asked once
    for (const auto& module : m_modules) {
        auto count = reinterpret_cast<CvnPlugGetHandlersCount>(module->Symbol("GetHandlersCount"));
        // The plug-in's handler count is capped; handler numbers run from 1 to n.
        const std::int32_t n = std::min(count(), std::int32_t(CVN_PLUG_MAX_HANDLERS));
        for (std::int32_t i = 1; i <= n; ++i) {
            auto handler = std::make_unique<TPlugHandler>();
            // A handler that fails to bind is never kept.
            if (!handler->Load(module.get(), i))
                continue; // destroyed here: its "Finalize" runs when the library exports it
            // After every handler with an identifier not above its own: ascending, load order kept.
            const std::uint16_t id = handler->GetCategoryID();
            // Example: ids {1, 3, 3, 5} and id 3: upper_bound points at index 3, so the new
            // handler goes after both existing 3s.
            const auto at = std::upper_bound(ids.begin(), ids.end(), id);
            // ids and m_handlers are kept at the same indices, so the position found in ids is the
            // position in m_handlers.
            m_handlers.insert(m_handlers.begin() + (at - ids.begin()), std::move(handler));
            ids.insert(at, id);
        }
    }
    // The count is stored only for files that stayed the same while they were loaded.
    if (PlugFolderStamp(host) == stampBefore)
        (void)RM_StoreNumberOfPlugins(Folder, stampBefore, CountCategories(m_modules));
}

void TPlugManager::RM_DestroyHandlers()
{
    // The tree and the categories hold raw handler pointers, so they are cleared before any
    // handler is destroyed.
    m_groups.clear();
    m_categories.clear();
    m_selected = -1;
    m_changesPending = false;
    // The last handler is destroyed first. The modules are released only after every handler, so
    // each handler's "Finalize" runs while its library is still held.
    while (!m_handlers.empty())
        m_handlers.pop_back();
    while (!m_modules.empty())
        m_modules.pop_back();
}

QString TPlugManager::PlugLangFile(const QString& LangFolder, const QString& LangFileName)
{
    // With no language folder given, the executable's folder is used.
    const QString folder = LangFolder.isEmpty() ? GetExeDirW() : LangFolder;
    const QString name = ExtractFileNameW(LangFileName);
    if (!name.isEmpty()) {
        // Example: a language file "deutsch.lng" is looked for as "deutsch.rmlan" in that folder.
        // If there is no such file, english.rmlan is used.
        const QString own = PathJoinW(folder, ChangeFileExtW(name, QStringLiteral(".rmlan")));
        if (FileExistsW(own))
            return own;
    }
    return PathJoinW(folder, QStringLiteral("english.rmlan"));
}

void TPlugManager::RM_SetLangSettings(const QString& LangFile, const QString& ProgName)
{
    // Every handler gets the same texts, and a plug-in's refusal is ignored.
    for (const auto& handler : m_handlers)
        handler->SetLangStrings(LangFile, ProgName);
}

void TPlugManager::RM_SetLangSettings(const TLang& Lang)
{
    RM_SetLangSettings(PlugLangFile(Lang.wsPathToLangFiles(), Lang.LangFile), Lang.wsProgName());
}

bool TPlugManager::RM_SetPluginsBackupDir(const QString& BackupDir, QString* Why)
{
    // The checks run in order and the first reason found wins. An empty reason means the folder
    // exists or was created.
    const QString folder = ExcludeTrailingBackslashW(BackupDir);
    QString why;
    if (folder.isEmpty())
        why = QStringLiteral("no backup folder is set");
    else if (!IsAbsoluteWinPath(folder))
        why = QStringLiteral("the backup folder \"%1\" is not a full path").arg(folder);
    else if (!(why = TypedFolderRefusal(folder)).isEmpty()) {
        // a folder Windows could not hold is not made
    } else if (!ForceDirectoriesW(folder))
        why = QStringLiteral("the backup folder \"%1\" cannot be created").arg(folder);
    // Written even on success, where it becomes empty.
    if (Why)
        *Why = why;
    if (!why.isEmpty())
        return false;
    // Plug-ins get the folder only after it exists, without its trailing backslash.
    for (const auto& handler : m_handlers)
        handler->SetBackupDir(folder);
    return true;
}

void TPlugManager::RM_ShowPluginList()
{
    // m_handlers is sorted by identifier, so categories appear in ascending identifier order.
    m_categories.clear();
    for (const auto& handler : m_handlers) {
        const std::uint16_t id = handler->GetCategoryID();
        const std::int32_t item = RM_FindCategoryItem(id);
        // A later handler of a known category only joins its list; the title and icon index come
        // from the first handler of that category.
        if (item >= 0) {
            m_categories[std::size_t(item)].Handlers.push_back(handler.get());
            continue;
        }
        TPlugCategoryData data;
        data.CategoryID = id;
        data.Handlers.push_back(handler.get());
        data.IconPlugIndex = handler->GetCategoryIconPlugIndex();
        data.Title = handler->GetCategoryTitle();
        m_categories.push_back(std::move(data));
    }
    // The first category is scanned when there is one; otherwise the tree is emptied.
    RM_ShowPluginItems(m_categories.empty() ? -1 : 0);
}

std::int32_t TPlugManager::RM_FindCategoryItem(std::uint16_t CategoryID) const
{
    for (std::size_t i = 0; i < m_categories.size(); ++i)
        if (m_categories[i].CategoryID == CategoryID)
            return std::int32_t(i);
    return -1;
}

void TPlugManager::ScanHandler(TPlugHandler& handler, std::int64_t& entries, std::int64_t& text)
{
    // Both budgets are shared by all handlers of a category. Once either is reached, m_cut is set
    // and every loop below stops.
    auto budgetLeft = [&] {
        if (entries < CVN_PLUG_MAX_ENTRIES_PER_SCAN && text < kPlugScanTextBudget)
            return true;
        m_cut = true;
        return false;
    };
    auto take = [&](QString s) {
        // Counts UTF-16 units of every group title and description line taken.
        text += s.size();
        return s;
    };
    handler.GetCategoryTitle();
    handler.Initialize(m_mainWindow);
    handler.StartScan();
    const std::int32_t groups = handler.GetGroupsCount();
    // A group count of -1 (unbound handler or no entry point) runs no loop.
    for (std::int32_t g = 0; g < groups && budgetLeft(); ++g) {
        const std::int32_t count = handler.GetEntriesCount(g);
        // A group with no entries gets no node and is not asked for its title.
        if (count < 1)
            continue;
        TPlugGroupNode group;
        group.Title = take(handler.GetGroupTitle(g));
        // Entry -1 marks the group's own node; Node returns it for entry index -1.
        group.Data = {&handler, g, -1, false, -1};
        // Entry -1 asks the plug-in for the group's icon.
        group.Icon = handler.GetEntryIcon(g, -1);
        for (std::int32_t e = 0; e < count && budgetLeft(); ++e) {
            TPlugEntryNode entry;
            entry.Data = {&handler, g, e, false, -1};
            const std::int32_t lines = handler.GetEntryDescLinesCount(g, e);
            for (std::int32_t l = 0; l < lines && budgetLeft(); ++l)
                entry.Lines << take(handler.GetEntryDescLine(g, e, l));
            QString longest;
            for (const QString& line : std::as_const(entry.Lines))
                if (line.size() > longest.size())
                    longest = line;
            // The caption is the longest line plus 9 spaces. For example, lines "ab" and "abcd"
            // give "abcd" followed by 9 spaces. With no lines the caption is 9 spaces.
            entry.Caption = longest + QString(9, QLatin1Char(' '));
            entry.Icon = handler.GetEntryIcon(g, e);
            std::int32_t on = -1;
            std::int32_t off = -1;
            // An entry is switchable only when the plug-in answers and both commands are at least
            // 1.
            const bool hasSwitch = handler.GetEntryCommandID_ONOFF(g, e, on, off) && on >= 1 && off >= 1;
            entry.ReadOnly = handler.IsEntryReadOnly(g, e);
            entry.Switchable = hasSwitch && !entry.ReadOnly;
            const bool isOn = handler.IsEntryON(g, e);
            using enum TPlugCheckState;
            // An entry that cannot be switched shows the plug-in's state in its disabled form,
            // which OnManualChangeCheckNode leaves unchanged.
            entry.State =
                entry.Switchable ? (isOn ? csChecked : csUnchecked) : (isOn ? csCheckedDisabled : csUncheckedDisabled);
            entry.Valid = handler.IsEntryValid(g, e);
            group.Entries.push_back(std::move(entry));
            ++entries;
        }
        // A group whose title used up the budget before its first entry has no entries and is
        // dropped.
        if (group.Entries.empty())
            continue;
        // Entries sort by their first line within their group; groups keep the plug-in's order.
        std::stable_sort(group.Entries.begin(), group.Entries.end(),
                         [](const TPlugEntryNode& a, const TPlugEntryNode& b) {
                             // Compared with the user's locale; stable_sort keeps entries with
                             // equal first lines in the plug-in's order.
                             return CompareTextW(a.FirstLine(), b.FirstLine(), LOCALE_USER_DEFAULT) < 0;
                         });
        m_groups.push_back(std::move(group));
    }
}

void TPlugManager::RM_ShowPluginItems(std::int32_t CategoryIndex)
{
    m_groups.clear();
    m_cut = false;
    // A rescan drops every check not yet applied.
    m_changesPending = false;
    // An index out of range selects nothing and leaves the tree empty.
    m_selected = CategoryIndex >= 0 && std::size_t(CategoryIndex) < m_categories.size() ? CategoryIndex : -1;
    if (m_selected < 0)
        return;
    std::int64_t entries = 0;
    std::int64_t text = 0;
    // The counters start at 0 once per category and carry across its handlers.
    for (TPlugHandler* handler : m_categories[std::size_t(m_selected)].Handlers)
        ScanHandler(*handler, entries, text);
}

void TPlugManager::RM_RefreshPluginItems()
{
    RM_ShowPluginItems(m_selected);
}

const TPlugNodeData* TPlugManager::Node(std::int32_t Group, std::int32_t Entry) const
{
    // Entry -1 or below gives the group's own node; an index out of range gives null.
    if (Group < 0 || std::size_t(Group) >= m_groups.size())
        return nullptr;
    const TPlugGroupNode& group = m_groups[std::size_t(Group)];
    if (Entry < 0)
        return &group.Data;
    if (std::size_t(Entry) >= group.Entries.size())
        return nullptr;
    return &group.Entries[std::size_t(Entry)].Data;
}

bool TPlugManager::OnManualChangeCheckNode(std::int32_t Group, std::int32_t Entry, bool Checked)
{
    // Checks both indices before the direct indexing below. A switch that changes nothing still
    // returns true.
    if (!Node(Group, Entry))
        return false;
    TPlugGroupNode& group = m_groups[std::size_t(Group)];
    auto change = [&](TPlugEntryNode& entry) {
        // An entry that cannot be switched keeps showing the plug-in's state.
        if (!entry.Switchable)
            return;
        entry.State = Checked ? TPlugCheckState::csChecked : TPlugCheckState::csUnchecked;
        entry.Data.Changed = true;
        m_changesPending = true;
    };
    if (Entry < 0)
        for (TPlugEntryNode& entry : group.Entries)
            change(entry);
    else
        change(group.Entries[std::size_t(Entry)]);
    return true;
}

TPlugApplyResult TPlugManager::RM_ApplyClick()
{
    struct TWork
    {
        TPlugHandler* Handler;
        std::int32_t Group;
        std::int32_t Entry;
        std::int32_t Command;
    };
    // First the whole work, read from the tree as it stands; no command has run yet, so no refresh
    // can have replaced the nodes being walked.
    std::vector<TWork> work;
    // The first pass only collects work from entries the user changed.
    for (TPlugGroupNode& group : m_groups)
        for (TPlugEntryNode& entry : group.Entries) {
            if (!entry.Data.Changed)
                continue;
            TPlugHandler* handler = entry.Data.Handler;
            const std::int32_t g = entry.Data.Group;
            const std::int32_t e = entry.Data.Entry;
            std::int32_t on = -1;
            std::int32_t off = -1;
            // An entry whose plug-in gives no on and off commands is skipped.
            if (!handler->GetEntryCommandID_ONOFF(g, e, on, off))
                continue;
            // A command is queued only when the check differs from the plug-in's current state.
            // For example, Checked while the plug-in reports off queues the on command, and
            // Checked while already on queues nothing.
            if (entry.State == TPlugCheckState::csChecked && !handler->IsEntryON(g, e))
                work.push_back({handler, g, e, on});
            else if (entry.State == TPlugCheckState::csUnchecked && handler->IsEntryON(g, e))
                work.push_back({handler, g, e, off});
            entry.Data.Changed = false;
        }
    TPlugApplyResult result;
    for (const TWork& w : work) {
        // The plug-in's request for a refresh is ignored here, because one rescan follows all
        // commands.
        bool refresh = false; // the tree is read again once below
        const bool ok = w.Handler->DoEntryCommandID(w.Group, w.Entry, w.Command, refresh);
        ++result.CommandsRun;
        if (!ok)
            ++result.CommandsFailed;
    }
    // The single rescan rebuilds the tree from the plug-ins' new states.
    RM_RefreshPluginItems();
    m_changesPending = false;
    return result;
}

std::vector<TPlugCommand> TPlugManager::RM_AddHandlerCommands(TPlugHandler* Handler, std::int32_t Group,
                                                              std::int32_t Entry)
{
    std::vector<TPlugCommand> commands;
    if (!Handler)
        return commands;
    // Commands are numbered from 1; a count of -1 or 0 gives no commands.
    const std::int32_t count = Handler->GetEntryCommandsCount(Group, Entry);
    for (std::int32_t c = 1; c <= count; ++c) {
        if (!Handler->IsEntryCommandIDVisible(Group, Entry, c))
            continue;
        TPlugCommand command;
        command.Id = c;
        // The caption call also writes the command's Enabled value.
        command.Caption = Handler->GetEntryCommandID_Caption(Group, Entry, c, command.Enabled);
        command.ImageIndex = Handler->GetEntryCommandImageIdx(Group, Entry, c);
        commands.push_back(std::move(command));
    }
    return commands;
}

std::vector<TPlugCommand> TPlugManager::RM_CreateCommandList(std::int32_t Group, std::int32_t Entry) const
{
    // A known node lists its own commands. Otherwise, for example for group -1, the handlers of
    // the selected category list their category-level commands with group and entry -1.
    if (const TPlugNodeData* node = Node(Group, Entry))
        return RM_AddHandlerCommands(node->Handler, node->Group, node->Entry);
    std::vector<TPlugCommand> commands;
    if (m_selected < 0)
        return commands;
    for (TPlugHandler* handler : m_categories[std::size_t(m_selected)].Handlers) {
        auto more = RM_AddHandlerCommands(handler, -1, -1);
        commands.insert(commands.end(), more.begin(), more.end());
    }
    return commands;
}

TPlugCommandResult TPlugManager::RM_ExecuteEntryCommand(std::int32_t Group, std::int32_t Entry, std::int32_t Command)
{
    TPlugCommandResult result;
    const TPlugNodeData* node = Node(Group, Entry);
    if (!node || !node->Handler)
        return result;
    // Copied: a refresh replaces the node.
    TPlugHandler* handler = node->Handler;
    const std::int32_t g = node->Group;
    const std::int32_t e = node->Entry;
    result.Ran = true;
    result.Success = handler->DoEntryCommandID(g, e, Command, result.Refresh);
    bool enabled = false;
    // The caption is read again after the command, which may have changed it; its enabled value is
    // discarded.
    result.Caption = handler->GetEntryCommandID_Caption(g, e, Command, enabled);
    // Only a plug-in's request triggers the rescan, which replaces the tree nodes.
    if (result.Refresh)
        RM_RefreshPluginItems();
    return result;
}

TPlugCommandResult TPlugManager::RM_TreeDblClick(std::int32_t Group, std::int32_t Entry)
{
    const TPlugNodeData* node = Node(Group, Entry);
    if (!node || !node->Handler)
        return {};
    // The plug-in's command for a double click; 0 or less means none, and nothing runs.
    const std::int32_t command = node->Handler->GetEntryCommandID_RegEdit(node->Group, node->Entry);
    if (command <= 0)
        return {};
    // Passes the tree indices, which RM_ExecuteEntryCommand resolves to the same node again.
    return RM_ExecuteEntryCommand(Group, Entry, command);
}

// ---- the home page's count ----------------------------------------------------------------------

bool RM_StoreNumberOfPlugins(const QString& Folder, const QString& Stamp, std::int32_t Count)
{
    const QString host = HostFolder(Folder);
    const QString settings = GetSettingsFolderW();
    // The settings folder is created when missing; failure stores nothing.
    if (host.isEmpty() || settings.isEmpty() || !ForceDirectoriesW(settings))
        return false;
    TIniFileW ini(settings + kCountFile);
    if (!ini.EnsureLoaded())
        return false;
    const QString section = CountSection(host);
    // One section per folder holds the stamp next to the count, so a later read can tell whether
    // the files changed since.
    ini.WriteString(section, kStampKey, Stamp);
    ini.WriteInteger(section, kCountKey, Count);
    // The result is whether the file was written.
    return ini.UpdateFile();
}

std::int32_t RM_GetNumberOfPlugins(const QString& Folder)
{
    const QString host = HostFolder(Folder);
    if (host.isEmpty())
        return 0;
    const QString stamp = PlugFolderStamp(host);
    // An empty stamp means no file would be loaded, so the count is 0 without loading anything.
    if (stamp.isEmpty())
        return 0; // no file that would be loaded
    const QString settings = GetSettingsFolderW();
    if (!settings.isEmpty() && FileExistsW(settings + kCountFile)) {
        TIniFileW ini(settings + kCountFile);
        const QString section = CountSection(host);
        // The stored count is used only when its stamp matches the folder now; a negative stored
        // value gives 0.
        if (ini.ReadString(section, kStampKey, QString()) == stamp)
            return std::max(0, ini.ReadInteger(section, kCountKey, 0));
    }
    // Not counted since the files changed: the libraries that pass the loader's checks are loaded
    // and asked for their handlers' categories (the page loads the same files), then unloaded. An
    // estimate from the file names would change once the page was opened.
    std::int32_t count = 0;
    {
        // The modules live only within this block and are released once the count is taken.
        const std::vector<std::unique_ptr<TPlugModule>> modules = LoadPlugModules(host, nullptr);
        count = CountCategories(modules);
    }
    // Stored only when the files stayed the same during loading, as in RM_CreateHandlers.
    if (PlugFolderStamp(host) == stamp)
        (void)RM_StoreNumberOfPlugins(Folder, stamp, count);
    return count;
}

} // namespace cvn
