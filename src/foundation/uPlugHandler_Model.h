#pragma once
// The plug-in manager without its window: loads the plug-ins of a folder, binds
// their handlers, merges them into categories and holds the groups, entries and commands that the
// management page shows, with switching, Apply and commands.
//
// The page maps its list items to Categories() and its tree nodes to Groups() (a group node and its
// entry nodes, addressed by their indexes) and asks this object for everything else; nothing here
// needs a widget, so the driver lists the same content. A scan reads at most
// CVN_PLUG_MAX_ENTRIES_PER_SCAN entries and about kPlugScanTextBudget characters of text per
// category: what a plug-in offers beyond that is left out and the tree is marked cut.

#include "foundation/uPlugHandler.h"
#include "platform/uPlugLoader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

namespace cvn {

class TLang;

/// Text read from the plug-ins during one scan of a category, in UTF-16 code units.
inline constexpr std::int64_t kPlugScanTextBudget = 8 * 1024 * 1024;

/// One item of the category list: the handlers that present one category identifier.
struct TPlugCategoryData
{
    std::uint16_t CategoryID = 0;
    /// In handler-list order; not owned.
    std::vector<TPlugHandler*> Handlers;
    /// The icon in the page's category image list; -1 for none (set by the page).
    std::int32_t ImageIndex = -1;
    /// The first handler's title and icon index.
    QString Title;
    std::int32_t IconPlugIndex = -1;
};

/// The data of one tree node.
struct TPlugNodeData
{
    TPlugHandler* Handler = nullptr; ///< not owned
    std::int32_t Group = -1;
    std::int32_t Entry = -1; ///< -1 for a group node
    bool Changed = false;
    std::int32_t ImageIndex = -1; ///< the icon in the page's tree image list; -1 for none (set by the page)
};

/// The check states the tree shows (the check tree's numbering).
enum class TPlugCheckState : std::uint8_t
{
    csUnchecked = 0,
    csChecked = 1,
    csMixed = 2,
    csUncheckedDisabled = 5,
    csCheckedDisabled = 6,
    csMixedDisabled = 7,
};

struct TPlugEntryNode
{
    TPlugNodeData Data;
    /// The description lines (none when the plug-in reports a count below 1).
    QStringList Lines;
    /// The longest line (the first of the greatest length) and nine spaces.
    QString Caption;
    TPlugCheckState State = TPlugCheckState::csUncheckedDisabled;
    /// The ON/OFF commands exist (both at least 1) and the entry is not read-only.
    bool Switchable = false;
    bool ReadOnly = false;
    bool Valid = false;
    CvnPlugIconHandle Icon = 0;

    /// Line 0, or empty: the text sorting and the key search use.
    QString FirstLine() const { return Lines.isEmpty() ? QString() : Lines.first(); }
};

struct TPlugGroupNode
{
    TPlugNodeData Data;
    QString Title;
    CvnPlugIconHandle Icon = 0;
    std::vector<TPlugEntryNode> Entries;
};

/// The state a group node shows, derived from its entries: checked or unchecked when all agree,
/// mixed otherwise; disabled when every entry is.
TPlugCheckState GroupCheckState(const TPlugGroupNode& group);

/// One item of a command menu.
struct TPlugCommand
{
    std::int32_t Id = 0;
    QString Caption;
    bool Enabled = false;
    std::int32_t ImageIndex = -1;
};

/// What running one command gave.
struct TPlugCommandResult
{
    bool Ran = false;     ///< a handler was there to run it
    bool Success = false; ///< the plug-in's answer
    bool Refresh = false; ///< the plug-in asked for the tree to be read again (it was)
    QString Caption;      ///< the command's caption after running it
};

/// What Apply did.
struct TPlugApplyResult
{
    std::int32_t CommandsRun = 0;
    std::int32_t CommandsFailed = 0;
};

class TPlugManager
{
public:
    TPlugManager();
    /// RM_DestroyHandlers.
    ~TPlugManager();
    TPlugManager(const TPlugManager&) = delete;
    TPlugManager& operator=(const TPlugManager&) = delete;

    // ---- set-up ----------------------------------------------------------------------------

    /// Unloads what was loaded, then loads the plug-ins of `Folder` (the program folder, in the
    /// Windows form) and binds their handlers (at most CVN_PLUG_MAX_HANDLERS per library) in
    /// ascending order of category identifier, equal identifiers in load order. A handler that does
    /// not bind is destroyed at once. Stores the home page's category count for the folder (see
    /// RM_GetNumberOfPlugins). FileReports() tells what became of each file.
    void RM_CreateHandlers(const QString& Folder);
    /// Destroys every handler (each calls "Finalize"), last first, then unloads every library.
    void RM_DestroyHandlers();

    const std::vector<TPlugFileReport>& FileReports() const noexcept { return m_reports; }

    /// The plug-ins' language file: the current language file's name with the extension ".rmlan" in
    /// the language folder when that file exists, else "english.rmlan" in the same folder. Always
    /// absolute when the language folder is; an empty folder stands for the program folder.
    static QString PlugLangFile(const QString& LangFolder, const QString& LangFileName);
    /// Hands PlugLangFile and the program name to every handler, in list order.
    void RM_SetLangSettings(const QString& LangFile, const QString& ProgName);
    void RM_SetLangSettings(const TLang& Lang);
    /// Creates the backup folder (trailing backslashes removed) and hands it to every handler, in
    /// list order. False, with the reason, when the folder is empty, not absolute or cannot be
    /// created: then no handler receives it.
    [[nodiscard]] bool RM_SetPluginsBackupDir(const QString& BackupDir, QString* Why);

    // ---- category list --------------------------------------------------------------------

    /// Builds the category list from the handler list: one item per identifier, its caption and
    /// icon index from its first handler. Selects the first item (none when empty) and shows it.
    void RM_ShowPluginList();
    const std::vector<TPlugCategoryData>& Categories() const noexcept { return m_categories; }
    /// The first item with the identifier; -1 when none.
    std::int32_t RM_FindCategoryItem(std::uint16_t CategoryID) const;
    /// The item the tree shows; -1 for none.
    std::int32_t SelectedCategory() const noexcept { return m_selected; }

    // ---- entry tree -----------------------------------------------------------------------

    /// The main window handle "Initialize" receives before each scan; 0 (the default) without one.
    void SetMainWindow(std::uintptr_t MainWindow) noexcept { m_mainWindow = MainWindow; }

    /// Selects the category item (-1 or out of range: none) and fills the tree from a new scan of
    /// each of its handlers. Changes not applied are lost.
    void RM_ShowPluginItems(std::int32_t CategoryIndex);
    /// RM_ShowPluginItems for the selected category.
    void RM_RefreshPluginItems();
    const std::vector<TPlugGroupNode>& Groups() const noexcept { return m_groups; }
    /// True when the last scan left entries or text out (the limits above).
    bool TreeCut() const noexcept { return m_cut; }
    bool ChangesPending() const noexcept { return m_changesPending; }

    /// The user set the check of an entry (`Entry` >= 0) or of a whole group (`Entry` -1, every
    /// entry of it): a switchable entry takes the state and is marked changed; any other keeps
    /// showing the plug-in's state. False for a node that does not exist.
    bool OnManualChangeCheckNode(std::int32_t Group, std::int32_t Entry, bool Checked);

    /// Runs the ON or OFF command of every changed entry whose check differs from the plug-in's
    /// state, each once: the work is collected first, then run, then the tree is read again once
    /// (a command asking for a refresh meanwhile changes nothing of that).
    TPlugApplyResult RM_ApplyClick();

    /// The visible commands of the handler for a group and entry (-1, -1: the whole category).
    static std::vector<TPlugCommand> RM_AddHandlerCommands(TPlugHandler* Handler, std::int32_t Group,
                                                           std::int32_t Entry);
    /// The command menu: the commands of the node (`Group` >= 0, `Entry` -1 for a group node), or
    /// without a node, those of every handler of the selected category for the whole category.
    std::vector<TPlugCommand> RM_CreateCommandList(std::int32_t Group, std::int32_t Entry) const;
    /// Runs a command of the node; when the plug-in asks for it the tree is read again, so node
    /// indexes taken before are stale afterwards. Nothing runs for a node that does not exist.
    TPlugCommandResult RM_ExecuteEntryCommand(std::int32_t Group, std::int32_t Entry, std::int32_t Command);
    /// The double-click: the node's RegEdit command when it is above 0.
    TPlugCommandResult RM_TreeDblClick(std::int32_t Group, std::int32_t Entry);

private:
    const TPlugNodeData* Node(std::int32_t Group, std::int32_t Entry) const;
    void ScanHandler(TPlugHandler& handler, std::int64_t& entries, std::int64_t& text);

    std::vector<std::unique_ptr<TPlugModule>> m_modules;
    std::vector<std::unique_ptr<TPlugHandler>> m_handlers;
    std::vector<TPlugFileReport> m_reports;
    std::vector<TPlugCategoryData> m_categories;
    std::vector<TPlugGroupNode> m_groups;
    std::int32_t m_selected = -1;
    std::uintptr_t m_mainWindow = 0;
    bool m_changesPending = false;
    bool m_cut = false;
};

/// The number of plug-in categories the home page shows for `Folder` (the program folder, Windows
/// form): the distinct category identifiers of the handlers of the libraries that export
/// "GetHandlersCount" and "GetCategoryID". The count stored by the last count or load over the
/// same files is taken as it is; when the files changed since, or were never counted, the
/// acceptable libraries are loaded, asked and unloaded, and the count is stored.
std::int32_t RM_GetNumberOfPlugins(const QString& Folder);

/// Stores `Count` as the category count of the files of `Folder` (Windows form) as they are now,
/// in "RegManPlugins.ini" of the settings folder. False when it cannot be written.
[[nodiscard]] bool RM_StoreNumberOfPlugins(const QString& Folder, const QString& Stamp, std::int32_t Count);

} // namespace cvn
