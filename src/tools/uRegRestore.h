#pragma once
// TCVN_RegRestore: the undo-file restore page. It lists the undo files of the undo folder with the
// dates they were made and last restored from, reads the selected files into one registry tree shown
// with check boxes, and writes the checked keys and values back with the other users' hives loaded,
// stamping the restored-on line only into files all of whose checked items were written. It also
// deletes undo files (each failure named), shows one in a read-only viewer of its own, and searches
// the tree.
//
// Reading and writing back run in a worker thread that reports progress through queued calls; the
// page never pumps events. While one runs, every control but Stop is disabled and the page cannot
// be closed; the tree and its handler are changed only in the main thread after the worker ended.

#include "foundation/uHiveListDllHandler.h"
#include "foundation/uUndoRestore.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uProcMain.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPainter;
class QProgressBar;
class QPushButton;
class QSplitter;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace cvn {

class TWStrList;

class TCheckTree;
class TCvnServices;
class TKeyloomTree;
class TToolHeader;
class TTreeFindDialog;

class TCVN_RegRestore : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_RegRestore(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegRestore() override;

    void FrameCreate(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;
    /// The Back button: keeps the page's settings (it is closed without the program's close query),
    /// then asks the main window for the home page.
    void CloseFrame() override;

    /// Reads the folder's undo files into the list, keeping the selected row index and the sort
    /// order. A folder named from a current folder ("C:new") is taken as the whole path it names
    /// (`WholeFolderPath`). False for a folder `UndoFolderReadRefusal` refuses: a box says why, once, and
    /// the folder in use stays with its list and tree as they were.
    [[nodiscard]] bool rb_ReadBackupFiles(const QString& folder);
    /// Why the page cannot list the undo files of `folder` (a whole path, `WholeFolderPath`): a path still
    /// without its drive and root, a file in its place or on its way to it ("C:\windows\win.ini is not a
    /// folder"), a name Windows cannot hold (the name rule's reason), or that it does not exist. Empty for a
    /// folder that is there, whatever its name. Only looks.
    static QString UndoFolderReadRefusal(const QString& folder);
    /// The list's selection changed: reads the selected files into the tree in a worker.
    void rb_ListViewSelectItem();
    /// A key in the folder box: Enter reads the box's folder. The key goes no further (true): the box
    /// is disabled for the read, and the button that takes the focus then (Stop) must not get it.
    bool rb_EditFolderKeyDown(int key);
    /// Restore (asks first), or Stop while a worker runs.
    void rb_ButRestoreClick();
    /// Deletes the selected files after a question; each failure is named.
    void rb_ButDeleteClick();
    /// Shows the selected file in the read-only viewer.
    void rb_ButViewClick();
    /// Selects the row of the given file name (without folder, exact comparison) and scrolls it
    /// into view; false when there is none.
    bool rb_SetSelectedBackupFile(const QString& name);
    /// The status line of the selected tree node: "Root\Path\Value" (a key ends with "\").
    void rb_TreeViewClick();
    /// Root name, key path and value name of the selected tree node; false without a record or
    /// without a key item.
    [[nodiscard]] bool rb_GetSelectedKeyPath(QString& root, QString& path, QString& value) const;
    /// Rebuilds the tree from the handler with the given root caption, in the changes-only or the
    /// full view, and expands the first two levels.
    void RB_RefreshKeyloomTree(const QString& caption, bool changesOnly);
    /// Popup menu: enables the items that need a record of the selected node.
    void rb_PopupMenuPopup();
    /// Popup menu items: expand or collapse the selected node with everything below it, open its
    /// key in the registry editor, copy its path ("Root\Path", then "\\Value" for a value), and
    /// switch between the full tree and the changes-only view (every check mark is lost).
    void rb_miExpandthisBranchClick();
    void rb_miCollapseThisBranchClick();
    void rb_miOpenKeyinRegEditClick();
    void rb_miCopyToClipboardClick();
    void rb_miSwitchtreeviewClick();
    /// A header click: inverts the sort direction and sorts by the column.
    void rb_ListViewColumnClick(int column);
    /// The order of two undo-file rows by `RB_SortColumn` and `RB_SortAscending`: below 0 when
    /// `row1` goes first, 0 for the same row or a row without its record.
    [[nodiscard]] int rb_ListViewCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const;
    /// Resets every column caption, then marks `column` with " <" (ascending) or " >".
    void rb_ShowColumnSortDirection(int column);
    /// Sets the list's style and its four columns (captions kept for the sort marks).
    void rb_CreateListViewCoulumns();
    /// Status texts: `which` 0 sets `LblStatus1`, 1 `LblStatus2`; `rb_SetStatusText` sets the
    /// first and empties the second.
    void rb_SetStatus(int which, const QString& text);
    void rb_SetStatusText(const QString& text);
    /// The text of `LblStatus1`.
    QString rb_GetStatus() const;
    /// Reads which other users' hives the next restore loads into `RB_HiveList`.
    bool procReadListHivesToLoad();
    /// Loads the hives `procReadListHivesToLoad` collected; `RB_HivesLoaded` is set whatever the
    /// result, so that `procUnLoadHives` takes back those that did load. False when one failed.
    bool procLoadHives();
    /// When `RB_HivesLoaded`: unloads the hives `RB_HiveList` loaded (written back first when
    /// changed) and clears the flag. False when one stays loaded (the next unload tries it again).
    bool procUnLoadHives();
    /// Whether the other users' hives are loaded for a restore (between `procLoadHives` and
    /// `procUnLoadHives`).
    bool HivesLoaded() const noexcept { return RB_HivesLoaded; }
    /// The find dialog closed: the next search starts anew.
    void rb_FindDialogClose();
    /// Paints a node's icon and caption after the tree painted its text area (selected nodes in
    /// the highlight text colour).
    void rb_TreeViewAdvancedCustomDrawItem(QPainter* painter, QTreeWidgetItem* node, bool selected);

    bool Busy() const noexcept { return RB_Busy; }
    const QString& UndoFolder() const noexcept { return RB_UndoFolder; }
    /// Keeps the undo folder (a Windows path) and adds it to the system report's folders.
    void RB_SetUndoFolder(const QString& folder);
    /// What the last restore did.
    const TRestoreOutcome& LastOutcome() const noexcept { return m_lastOutcome; }
    /// The viewer's window of the last View click (tests).
    QWidget* Viewer() const { return m_viewer; }

    /// Opens the find dialog (the Search button).
    void rb_ButSearchClick();
    /// Searches from the selected node with the find dialog's text and options; false (the
    /// not-found message shown, the dialog closed) when nothing more matches.
    bool rb_FindDialogFind();
    /// The sort column (0 to 3) and direction of the undo-file list.
    int RB_SortColumn = 1;
    bool RB_SortAscending = false;
    /// The wizard step shown in the header: 2 while a restore is asked for and runs, else 1.
    int CurrentStep() const;

    // Controls, named as the page's layout names them.
    TToolHeader* Header = nullptr;
    TTreeFindDialog* rb_FindDialog = nullptr;
    QLabel* LabelTop = nullptr;
    QLabel* LabelInnerStep1 = nullptr;
    QLabel* rb_LabelPath = nullptr;
    QLineEdit* rb_EditFolder = nullptr;
    QPushButton* RB_BtnBrowse = nullptr;
    QTreeWidget* rb_ListView = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTreeWidget* rb_TreeView = nullptr;
    QPushButton* BitBtnBack = nullptr;
    QPushButton* BitBtnNext = nullptr;
    QPushButton* BitBtnDelete = nullptr;
    QPushButton* BitBtnView = nullptr;
    QPushButton* BitBtnSearch = nullptr;
    QPushButton* BitBtnHelpBtn = nullptr;
    QLabel* LblStatus1 = nullptr;
    QLabel* LblStatus2 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QMenu* rb_PopupMenu = nullptr;
    QAction* rb_miSwitchtreeview = nullptr;

    TKeyloomTree* KeyloomTree() const { return RB_KeyloomTree.get(); }
    TCheckTree* CheckTree() const { return m_checkTree.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLayout();
    void LoadIni();
    void SaveIni();
    void SetEnabledItems();
    /// Reads the undo folder into the list and sorts it.
    void FillList();
    /// Expands or collapses the selected node with everything below it.
    void ExpandBranch(bool expand);
    QStringList SelectedNames() const;
    void RunWorker(std::function<void()> work, std::function<void()> done);
    void OnProgressTotal(int total);
    void OnProgressStep(int count);
    static void rb_OnProgressTotalEvent(void* context, std::int32_t total);
    static void rb_OnProgressStepEvent(void* context, std::int32_t count);
    void ShowViewer(const QString& path);
    bool ReadBackupFilesKeepTree();

    /// The handler of the selected files' keys and values.
    std::shared_ptr<TKeyloomHandler> RB_KeyloomHandler;
    /// Loads and unloads the other users' hives around a restore.
    std::unique_ptr<THiveListDll> RB_HiveList;
    /// The plain column captions of the undo-file list (the sort marks are added to them).
    QStringList m_columnCaptions;
    /// The tree of the handler's keys and values over `rb_TreeView`.
    std::unique_ptr<TKeyloomTree> RB_KeyloomTree;
    std::unique_ptr<TCheckTree> m_checkTree;
    /// The handler the running worker works on (for Stop).
    TKeyloomHandler* m_workHandler = nullptr;
    QThread* m_worker = nullptr;
    /// Set while a worker reads the selected files or writes the checked items back: the Restore
    /// button is then Stop, and the page cannot be closed.
    TBusyPass RB_Busy{Services()};
    bool m_canClose = false;
    /// The undo-file list's height as read from the settings (screen pixels).
    int m_listHeight = 0;
    /// The undo folder the list shows (set through `RB_SetUndoFolder`).
    QString RB_UndoFolder;
    /// Set by `procLoadHives`, cleared by `procUnLoadHives`; both run in the restore's worker.
    std::atomic<bool> RB_HivesLoaded{false};
    /// The files read into the tree, in read order (the items' source index).
    QStringList m_treeFiles;
    TRestoreOutcome m_lastOutcome;
    QPointer<QWidget> m_viewer;
    /// The node the running search started from; null while the find dialog is closed.
    QTreeWidgetItem* m_findNode = nullptr;
    /// Progress steps posted by the worker and not yet shown.
    std::atomic<int> m_pendingSteps{0};
};

/// Empties an undo-file list (each row's record goes with it).
void RB_ClearListView(QTreeWidget* listView);
/// Empties the list and adds one row per "*.reg" file directly in `folder` (a Windows path), in
/// the order the folder walk reports them: name, made-on and restored-on dates, size.
void RB_ReadBackupFilesToListView(const QString& folder, QTreeWidget* listView);

/// The settings migration's section lister of the restore page: appends "RegRestore".
void RB_GetSectionNames(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
