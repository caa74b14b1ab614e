#pragma once
// The plug-in management page: the plug-in categories on the left, the selected
// category's groups and entries in a check tree on the right, switching, Apply and the entries'
// commands; all plug-in work goes through the headless plug-in manager.

#include "foundation/uPlugHandler_Model.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <memory>

class QAction;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QLabel;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn {

class TWStrList;

class TCheckTree;
class TEZXPBtn;
class TIconList;
class TPictureListBox;

/// Item data roles of the tree nodes: the group index and the entry index (-1 for a group node).
inline constexpr int kPlugGroupRole = Qt::UserRole + 0x310;
inline constexpr int kPlugEntryRole = Qt::UserRole + 0x311;

class TCVN_RegMan : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_RegMan(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegMan() override;

    void FrameCreate(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void OnSettingsChanged(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;
    void SetRegItemsHeight() override { RM_SetItemSizes(); }

    TPlugManager& Model() noexcept { return m_model; }
    QTreeWidget* Tree() const noexcept { return RM_Tree; }
    TPictureListBox* CategoryList() const noexcept { return RM_PictureListBox; }
    TCheckTree* CheckTree() const noexcept { return m_checkTree.get(); }
    QString StatusText() const;
    QString RefusedText() const;
    /// The line the tree shows when no plug-in was found; empty otherwise.
    QString NoPluginsText() const;
    QString BackupPath() const { return m_backupPath; }

    /// The tree node of a group (`Entry` -1) or an entry; null when none.
    QTreeWidgetItem* FindNode(std::int32_t Group, std::int32_t Entry) const;

    /// Rebuilds the tree for the selected category; `TopIndex` and `SelectedIndex` are absolute node
    /// indexes (-1: keep the top, select the top node).
    void RM_ShowPluginItems(std::int32_t TopIndex, std::int32_t SelectedIndex);
    void RM_RefreshPluginItems();
    void RM_ShowPluginList();
    /// F5: reads the plug-ins of the folder again (files added, replaced or removed since) and
    /// shows them; with ticks not applied yet it only sorts the entries again, keeping the ticks.
    void RM_ReloadPlugins();
    void RM_ApplyClick();
    /// The command menu of the selected node (or of the category), built afresh.
    QMenu* RM_CreateCommandList();
    void RM_ExecuteEntryCommand(std::int32_t Group, std::int32_t Entry, std::int32_t Command);
    void RM_SetItemSizes();
    void RM_SetStatusText(const QString& Text);
    /// The plug-ins' backup folder: kept as the page's and listed in the system report.
    void RM_SetBackupPath(const QString& Path);
    /// Empties the category list (its records, never the handlers).
    void RM_PictureListBoxItemsClear();
    /// A key released in the category list: F5 without modifiers reads the plug-ins again, any
    /// other key follows the selection.
    void RM_PictureListBoxKeyUp(int Key, Qt::KeyboardModifiers Shift);
    /// A key released in the tree: F5 without modifiers reads the plug-ins again.
    void RM_TreeKeyUp(int Key, Qt::KeyboardModifiers Shift);
    /// A character typed in the tree: the incremental search.
    void RM_TreeUTF8KeyPress(const QString& UTF8Key);
    /// The user changed a check of the tree (a click on a box or Space).
    void OnManualChangeCheckTreeView1(TCheckTree* Sender, QTreeWidgetItem* Node);
    /// Before the command menu opens: it lists the commands of the selected node, or of the category.
    void RM_PMenuPopup();
    /// Paints one node of the tree: a group's title with a line along its top, an entry's icon and
    /// description lines in the colours of its state. A node whose drawing fails is traced and left.
    void RM_TreeAdvancedCustomDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const;
    /// Measures the entry nodes again (their height follows their number of lines).
    void RM_SetTreeItemsHeight();
    /// Empties the command menu.
    void RM_DestroyCommandList();
    /// The sort order of two tree nodes: 0 when either is a group node or has no entry; otherwise
    /// the comparison, ignoring case, of the first description lines of their entries.
    int RM_TreeCompare(const QTreeWidgetItem* Node1, const QTreeWidgetItem* Node2) const;
    /// The description's bounds changed: the top bar grows to hold its wrapped text below the
    /// page's picture when the text needs more room than the bar's least height.
    void StaticTextTopChangeBounds();
    /// A command of the menu: runs it on the selected node (the item's data is the command); with
    /// no node selected nothing runs.
    void RM_CommandClickEvent(QAction* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The node's data: its group and entry (-1 for a group node), and an entry's description as
    /// its tip and its icon.
    void CreatePNodeData(QTreeWidgetItem* Node, int Group, int Entry) const;
    void BuildControls();
    void InstallTreeDelegate();
    void LoadIni();
    void SaveIni();
    void SetEnabledItems();
    void OnFrameClose();
    void ShowRefusedFiles();
    /// Loads the plug-ins of the folder and hands them the language and the backup folder.
    void LoadPlugins();
    static QString ShownFolder(const QString& folder);
    /// Fills the tree from what the model read last, without scanning.
    void RM_FillTree(std::int32_t TopIndex, std::int32_t SelectedIndex);
    void RM_TreeNTItemsClear();
    void OnManualChangeCheckNode(QTreeWidgetItem* Node);
    void SyncNodeStates();
    void RM_TreeSelectionChanged();
    void RM_TreeDblClick();
    void RM_TreeKeySearch(const QString& Typed);
    void RM_PictureListBoxClick();
    int AbsoluteIndex(QTreeWidgetItem* Node) const;
    QTreeWidgetItem* NodeAt(int Index) const;
    int Dpi() const;
    void DrawTreeNode(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    TPlugManager m_model;
    QString m_folder;
    QString m_backupPath;
    QString m_backupProblem;
    bool m_canClose = false;
    TBusyPass m_busy{Services()};
    int m_listIndex = -1;
    QString m_searchText;
    QElapsedTimer m_searchTimer;

    QWidget* FlatPanelTop = nullptr;
    QLabel* LabelTop = nullptr;
    QLabel* StaticTextTop = nullptr;
    QWidget* PaintBoxTop = nullptr;
    QSplitter* Splitter1 = nullptr;
    TPictureListBox* RM_PictureListBox = nullptr;
    QTreeWidget* RM_Tree = nullptr;
    QMenu* RM_PMenu = nullptr;
    TEZXPBtn* BitBtnBack = nullptr;
    TEZXPBtn* BitBtnNext = nullptr;
    QLabel* LblStatus1 = nullptr;
    QLabel* LblStatus2 = nullptr;
    QLabel* LblRefused = nullptr;
    QLabel* LblNoPlugins = nullptr;
    std::unique_ptr<TIconList> m_categoryIcons;
    std::unique_ptr<TIconList> m_buttonGlyphs;
    std::unique_ptr<TIconList> m_menuImages;
    std::unique_ptr<TCheckTree> m_checkTree;
};

/// The settings migration's section lister of the plug-in page: appends "RegMan".
void MigrationSectionsRegMan(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
