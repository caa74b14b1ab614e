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

    void CreateFrame(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override;

    /// Reads the folder's undo files into the list; false (a message shown) for a folder that
    /// does not exist.
    [[nodiscard]] bool ReadBackupFiles(const QString& folder);
    /// Reads the selected files into the tree in a worker.
    void ReadSelectedFiles();
    /// Restore (asks first), or Stop while a worker runs.
    void ButRestoreClick();
    /// Deletes the selected files after a question; each failure is named.
    void ButDeleteClick();
    /// Shows the selected file in the read-only viewer.
    void ButViewClick();
    /// Selects the row of the given file name (without folder); false when there is none.
    bool SelectFile(const QString& name);
    /// The status line of the selected tree node.
    void TreeViewClick();
    /// "Root\Path" and the value name of the selected tree node; false without a record.
    [[nodiscard]] bool GetSelectedKeyPath(QString& root, QString& path, QString& value) const;
    /// Rebuilds the tree from the handler, in the full or the changes-only view.
    void RefreshTree(bool changesOnly);
    /// Expands or collapses the selected node with everything below it.
    void ExpandSelected(bool expand);
    /// Copies the selected node's path to the clipboard.
    void CopySelectedPath();

    bool Busy() const noexcept { return m_busy; }
    const QString& UndoFolder() const noexcept { return m_undoFolder; }
    /// What the last restore did.
    const TRestoreOutcome& LastOutcome() const noexcept { return m_lastOutcome; }
    /// The viewer's window of the last View click (tests).
    QWidget* Viewer() const { return m_viewer; }

    /// Opens the find dialog (the Search button).
    void ButSearchClick();
    /// Searches from the selected node with the find dialog's text and options; false (the
    /// not-found message shown, the dialog closed) when nothing more matches.
    bool FindDialogFind();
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

    TKeyloomTree* KeyloomTree() const { return m_keyloomTree.get(); }
    TKeyloomHandler* Handler() const { return m_handler.get(); }
    TCheckTree* CheckTree() const { return m_checkTree.get(); }

private:
    void BuildLayout();
    void LoadIni();
    void SaveIni();
    void SetEnabledItems();
    void FillList(const std::vector<TRegFileData>& rows);
    QStringList SelectedNames() const;
    void RunWorker(std::function<void()> work, std::function<void()> done);
    void OnProgressTotal(int total);
    void OnProgressStep(int count);
    static void ProgressTotal(void* context, std::int32_t total);
    static void ProgressStep(void* context, std::int32_t count);
    void ShowViewer(const QString& path);
    bool ReadBackupFilesKeepTree();

    std::shared_ptr<TKeyloomHandler> m_handler;
    std::unique_ptr<TKeyloomTree> m_keyloomTree;
    std::unique_ptr<TCheckTree> m_checkTree;
    /// The handler the running worker works on (for Stop).
    TKeyloomHandler* m_workHandler = nullptr;
    QThread* m_worker = nullptr;
    TBusyPass m_busy;
    bool m_canClose = false;
    /// The undo-file list's height as read from the settings (screen pixels).
    int m_listHeight = 0;
    QString m_undoFolder;
    /// The files read into the tree, in read order (the items' source index).
    QStringList m_treeFiles;
    TRestoreOutcome m_lastOutcome;
    QPointer<QWidget> m_viewer;
    /// The node the running search started from; null while the find dialog is closed.
    QTreeWidgetItem* m_findNode = nullptr;
    /// Progress steps posted by the worker and not yet shown.
    std::atomic<int> m_pendingSteps{0};
};

/// The settings migration's section lister of the restore page: appends "RegRestore".
void MigrationSectionsRegRestore(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
