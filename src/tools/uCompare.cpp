/*
 * Runs a two-step registry snapshot wizard: the user picks a folder, its .snp files fill two
 * lists, and the page either takes a new snapshot, compares a newer one with an older one, or
 * shows one snapshot alone in a tree. Showing the page goes through ShowFrame,
 * RefreshSnapshotPath, TakeTypedFolder and FillListsWithSnapshots, and LeftClick then puts every
 * older entry into the right-hand list. Each long job goes through RunWorker: one QThread at a
 * time, SNP_Busy set for its whole length, and a done callback run on the main thread from
 * WorkerEnded. Progress reaches the page through the coalescing m_pendingDone counter and queued
 * calls. Registry key counters in a TMultiThreader supply the bar's maximum. The shared m_stop
 * flag, m_taker and the counter pool are what SNP_StopAll and the destructor use to end a run
 * early.
 */
#include "tools/uCompare.h"

#include "engine/uMultiThreader.h"
#include "engine/uRegistryScan.h"
#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uDriveMap.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "platform/uWinReg.h"
#include "tools/uShowRegChanges.h"
#include "tools/uToolHeader.h"
#include "tools/uToolHooks.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cvn {

namespace {

// Settings section for every value this page stores; MigrationSectionsRegCompare at the end of the
// file lists the same name, so the two must change together.
const QString kSection = QStringLiteral("RegSnapshots");
// List items carry two values: their index into SNP_ListSnapshots under Qt::UserRole, and the
// snapshot's file path under this role, used for tool tips.
constexpr int kRecordRole = Qt::UserRole + 1;
/// The progress maximum until the key counters or the library give one.
constexpr std::int64_t kPresetMax = 80000;

/// The comparison's counts: "Added: 1 key, 2 values; removed: 0 keys, 0 values.", each count in the
/// singular for one where the language file has the words.
QString CountsText(const TCvnServices& services, const TSnapDiffCounts& c)
{
    // When the language file has no text 1403, the plain format 1402 gets the four bare numbers in
    // the order added keys, added values, removed keys, removed values; the worded branch keeps
    // that same order.
    if (!ToolPage_HasInterfaceText(services, 1403))
        return RF_FormatCounts(LangI(services, 1402), {c.AddedKeys, c.AddedValues, c.RemovedKeys, c.RemovedValues});
    // Each count is turned into a number with its word by ToolPage_CountWords, using one pair of
    // text ids for keys and another pair for values.
    auto keys = [&](std::int64_t n) { return ToolPage_CountWords(services, n, 1109, 1110); };
    auto values = [&](std::int64_t n) { return ToolPage_CountWords(services, n, 1111, 1112); };
    // The four worded counts fill text 1403's placeholders in the same order as the plain branch,
    // so both language texts must name their places alike.
    return FormatWinW(LangI(services, 1403),
                      {keys(c.AddedKeys), values(c.AddedValues), keys(c.RemovedKeys), values(c.RemovedValues)});
}

/// The wizard's step bar, painted by the shell's step painter.
class TStepBar : public QWidget
{
public:
    // The bar holds pointers to the page's caption list and step number instead of copies, so each
    // paint shows the current step without being told; the page owns the bar as a child, so the
    // pointed-to members outlive it.
    TStepBar(QWidget* parent, const QStringList* captions, const int* step)
        : QWidget(parent), m_captions(captions), m_step(step)
    {
        // A fixed-height strip that takes the full width of the header column.
        setMinimumHeight(24);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Nothing here tracks changes: whoever alters the step or the captions must call update(), as
    // Step1, Step2 and SetLangCaptions do.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor line = palette().color(QPalette::Mid);
        // The number of steps passed is the caption count, so adding a caption in SetLangCaptions
        // adds a painted step with no other change.
        procmain_DrawWizardSteps(*m_captions, *m_step, int(m_captions->size()), p, height(), width(), line,
                                 QColor(0x80, 0x80, 0x80), QColor(0xE6, 0xEF, 0xFF), Qt::white,
                                 palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    }

private:
    // Not owned; points at the page's m_stepCaptions, as BuildLayout passes it.
    const QStringList* m_captions;
    // Not owned; points at the page's m_step, 1 or 2 as set by Step1 and Step2.
    const int* m_step;
};

/// The Windows path of a snapshot file (a host path) as the user finds it in its folder: links are
/// followed in the folder's path only, so a file that is a link keeps its own name rather than that
/// of the file it points to.
QString SnapshotFileShownName(const QString& hostFile)
{
    // Only the folder part goes through HostPathToWinPath; the file name is appended unchanged,
    // which is what keeps a link's own name.
    const QFileInfo file(hostFile);
    const QString folder = HostPathToWinPath(file.absolutePath());
    // If the folder has no Windows form, the whole file path is converted instead, so the result
    // is never a bare file name joined to an empty folder.
    return folder.isEmpty() ? HostPathToWinPath(hostFile) : PathJoinW(folder, file.fileName());
}

} // namespace

// The date uses the user's locale short format; the time is added only when it is not exactly
// midnight.
QString SnapshotDateText(const QDateTime& when)
{
    const QLocale locale;
    QString text = locale.toString(when.date(), QLocale::ShortFormat);
    // A time of 00:00:00 is dropped, so such a snapshot shows its date alone, while 14:05:09 is
    // appended as " 14:05:09".
    if (when.time() != QTime(0, 0))
        text += QLatin1Char(' ') + when.time().toString(QStringLiteral("HH:mm:ss"));
    return text;
}

QString SnapshotEntryText(const TSnapshotFileRec& rec)
{
    // Gives "date (comment)"; this text is both the list item's label and, through the item text,
    // part of the comparison's tree caption.
    return QStringLiteral("%1 (%2)").arg(SnapshotDateText(rec.dtDate), rec.wsComment);
}

// Only the widgets are built here; the snapshot objects, settings and captions come later in
// FrameCreate.
TCVN_RegCompare::TCVN_RegCompare(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    setObjectName(QStringLiteral("CVN_RegCompare"));
    setMinimumSize(600, 400);
    BuildLayout();
}

// Tearing down a running page stops the work first: the stop flag and the taker's Stop ask the
// worker to end, and wait() then blocks until its function returns.
TCVN_RegCompare::~TCVN_RegCompare()
{
    if (m_worker) {
        if (m_stop)
            m_stop->store(true);
        if (m_taker)
            m_taker->Stop();
        // After this wait no worker code runs any more; queued calls it posted with this page as
        // context are dropped by Qt once the page is gone.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
        // The caption told the work that went with the page.
        ToolPage_SetTitle(Services(), QString());
    }
    // The counters' end events need the main thread: the pool's own shutdown serves them, and they
    // no longer reach the page.
    SNP_Busy = false;
    // The pool's callbacks capture this page, so they are cleared before the pool is released in
    // SNP_Destroy, in case the pool still reports while it shuts down.
    if (SNP_CountThreadsReg) {
        SNP_CountThreadsReg->OnThreadTerminate = nullptr;
        SNP_CountThreadsReg->OnTerminateAll = nullptr;
    }
    // Releases the tree, the result handler, the kept snapshot, the counter pool and the file
    // list, in the order SNP_Destroy sets out.
    SNP_Destroy();
}

// Builds the header with its step bar, the folder row, the splitter with the two lists over the
// result tree, two status lines, the progress bar and the bottom buttons, then the tree's menu and
// every signal connection.
void TCVN_RegCompare::BuildLayout()
{
    TTraceScope trace("TCVN_RegCompare.BuildLayout");
    TCvnServices& services = Services();
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 8, 8, 8);

    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("PaintBoxTop"));
    icon->setPixmap(procmain_LoadIcon(QStringLiteral("A8SNPS"), 48).pixmap(48, 48));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* headText = new QVBoxLayout();
    LabelTop = new QLabel(this);
    LabelTop->setObjectName(QStringLiteral("LabelTop"));
    QFont bold = LabelTop->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    LabelTop->setFont(bold);
    headText->addWidget(LabelTop);
    // The step bar reads m_stepCaptions and m_step by pointer, so the members must exist before it
    // does, which holds as they belong to this page.
    PaintBoxSteps = new TStepBar(this, &m_stepCaptions, &m_step);
    PaintBoxSteps->setObjectName(QStringLiteral("PaintBoxSteps"));
    headText->addWidget(PaintBoxSteps);
    LabelInnerStep = new QLabel(this);
    LabelInnerStep->setObjectName(QStringLiteral("LabelInnerStep"));
    LabelInnerStep->setWordWrap(true);
    headText->addWidget(LabelInnerStep);
    head->addLayout(headText, 1);
    BitBtnHelpBtn = new QPushButton(this);
    BitBtnHelpBtn->setObjectName(QStringLiteral("BitBtnHelp"));
    BitBtnHelpBtn->setIcon(hImageListBtn20(services).value(24));
    head->addWidget(BitBtnHelpBtn, 0, Qt::AlignTop);
    // BitBtnHelp is the base page's help button; the main window rebinds its clicks to its own
    // help handler when the page is created.
    BitBtnHelp = BitBtnHelpBtn;
    root->addLayout(head);

    auto* path = new QHBoxLayout();
    snp_LabelPath = new QLabel(this);
    snp_EditFolder = new QLineEdit(this);
    snp_EditFolder->setObjectName(QStringLiteral("snp_EditFolder"));
    // The buddy lets the label's hotkey, once SetLangCaptions gives it a text, move the focus to
    // the folder field.
    snp_LabelPath->setBuddy(snp_EditFolder);
    BitBtnBrowse = new QPushButton(this);
    BitBtnBrowse->setObjectName(QStringLiteral("BitBtnBrowse"));
    BitBtnBrowse->setIcon(hImageListBtn20(services).value(21));
    path->addWidget(snp_LabelPath);
    path->addWidget(snp_EditFolder, 1);
    path->addWidget(BitBtnBrowse);
    root->addLayout(path);

    // A vertical splitter holds the horizontal snapshot panel on top and the result tree below;
    // neither part can be collapsed to nothing.
    snp_SplitterVer = new QSplitter(Qt::Vertical, this);
    snp_SplitterVer->setObjectName(QStringLiteral("snp_SplitterVer"));
    snp_SplitterVer->setChildrenCollapsible(false);
    snp_PanelSnapshots = new QSplitter(Qt::Horizontal, snp_SplitterVer);
    snp_PanelSnapshots->setObjectName(QStringLiteral("snp_PanelSnapshots"));
    snp_PanelSnapshots->setChildrenCollapsible(false);
    snp_PanelSnapshots->setMinimumHeight(50);
    snp_LBLeft = new QListWidget(snp_PanelSnapshots);
    snp_LBLeft->setObjectName(QStringLiteral("snp_LBLeft"));
    snp_LBLeft->setMinimumWidth(50);
    snp_LBRight = new QListWidget(snp_PanelSnapshots);
    snp_LBRight->setObjectName(QStringLiteral("snp_LBRight"));
    snp_LBRight->setMinimumWidth(50);
    snp_TreeViewCompared = new QTreeWidget(snp_SplitterVer);
    snp_TreeViewCompared->setObjectName(QStringLiteral("snp_TreeViewCompared"));
    snp_TreeViewCompared->setHeaderHidden(true);
    snp_TreeViewCompared->setMinimumHeight(50);
    snp_TreeViewCompared->setContextMenuPolicy(Qt::CustomContextMenu);
    snp_TreeViewCompared->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree stays hidden until SNP_RefreshKeyloomTree first shows a result, and ShowFrame hides
    // it again on each show.
    snp_TreeViewCompared->setVisible(false);
    // Extra height goes to the tree: the snapshot panel keeps its size when the window grows.
    snp_SplitterVer->setStretchFactor(0, 0);
    snp_SplitterVer->setStretchFactor(1, 1);
    root->addWidget(snp_SplitterVer, 1);

    // The file names in the first status line are cut with an ellipsis, whole in its tool tip.
    LblStatus1 = new TToolStatusLabel(this);
    LblStatus1->setObjectName(QStringLiteral("LblStatus1"));
    LblStatus2 = new TWordWrapLabel(this);
    LblStatus2->setObjectName(QStringLiteral("LblStatus2"));
    LblStatus2->setTextInteractionFlags(Qt::TextSelectableByMouse);
    root->addWidget(LblStatus1);
    root->addWidget(LblStatus2);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setMaximumHeight(12);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setVisible(false);
    root->addWidget(ProgressBar1);

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(20);
    // Each bottom button gets the same minimum size and is added in call order, which sets their
    // order on screen: Back, Create, Delete, Compare.
    auto button = [this, bottom](QPushButton*& b, const char* name, const QIcon& glyph) {
        b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(glyph);
        b->setMinimumSize(90, 40);
        bottom->addWidget(b);
    };
    button(BitBtnBack, "BitBtnBack", hImageListBtn20(services).value(18));
    button(BitBtnCreate, "BitBtnCreate", procmain_LoadIcon(QStringLiteral("SNPBTN1"), 20));
    button(BitBtnDelete, "BitBtnDelete", hImageListBtn20(services).value(27));
    button(BitBtnCompare, "BitBtnCompare", procmain_LoadIcon(QStringLiteral("SNPBTN2"), 20));
    bottom->addStretch(1);
    root->addLayout(bottom);

    BuildMenu();

    // Every click goes through RunGuarded, so an exception from a handler is handled there and
    // does not leave the event loop.
    connect(BitBtnBack, &QPushButton::clicked, this, [this] { RunGuarded([this] { CloseFrame(); }); });
    connect(BitBtnCreate, &QPushButton::clicked, this, [this] { RunGuarded([this] { CreateSnapshot(); }); });
    connect(BitBtnDelete, &QPushButton::clicked, this, [this] { RunGuarded([this] { DeleteSnapshot(); }); });
    connect(BitBtnCompare, &QPushButton::clicked, this, [this] { RunGuarded([this] { CompareSnapshots(); }); });
    // A folder is judged when it is taken (Enter, Browse, Create, closing), never as it is typed.
    connect(snp_EditFolder, &QLineEdit::returnPressed, this,
            [this] { RunGuarded([this] { (void)RefreshSnapshotPath(snp_EditFolder->text()); }); });
    // The browse dialog starts at the typed text unless it has no host form, in which case the
    // folder in use is offered.
    connect(BitBtnBrowse, &QPushButton::clicked, this, [this, &services] {
        const QString start = WinPathToHostPath(snp_EditFolder->text()).isEmpty() ? m_folder : snp_EditFolder->text();
        if (QString chosen; ChooseFolderW(services, this, LangI(services, 430), start, chosen) && !chosen.isEmpty())
            snp_EditFolder->setText(chosen);
        // The refresh runs even when the dialog is cancelled, so pressing Browse also takes
        // whatever was typed in the field.
        RunGuarded([this] { (void)RefreshSnapshotPath(snp_EditFolder->text()); });
    });
    // Every change of the left selection rebuilds the right list, since the right list offers only
    // snapshots older than the left choice.
    connect(snp_LBLeft, &QListWidget::itemSelectionChanged, this, [this] { LeftClick(); });
    // The right list's tool tip follows its current item's file name, and the buttons are
    // re-enabled because Compare needs a choice in both lists.
    connect(snp_LBRight, &QListWidget::itemSelectionChanged, this, [this] {
        if (QListWidgetItem* item = snp_LBRight->currentItem())
            snp_LBRight->setToolTip(ExtractFileNameW(item->data(kRecordRole).toString()));
        SetEnabledItems();
    });
    // A double click on either list shows that one snapshot alone; it is ignored while work runs
    // or when the item's index no longer fits SNP_ListSnapshots.
    auto doubleClick = [this](QListWidgetItem* item) {
        const int index = item ? item->data(Qt::UserRole).toInt() : -1;
        if (SNP_Busy || index < 0 || index >= int(SNP_ListSnapshots.size()))
            return;
        Step1();
        LoadShowSnapshot(SNP_ListSnapshots[std::size_t(index)]);
    };
    // The right list's items are clones of left items, so their stored index points into the same
    // SNP_ListSnapshots and one handler serves both lists.
    connect(snp_LBLeft, &QListWidget::itemDoubleClicked, this, doubleClick);
    connect(snp_LBRight, &QListWidget::itemDoubleClicked, this, doubleClick);
    // The node under the cursor becomes current before the menu is prepared, so the menu's actions
    // work on the node that was right-clicked.
    connect(snp_TreeViewCompared, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (QTreeWidgetItem* node = snp_TreeViewCompared->itemAt(at))
            snp_TreeViewCompared->setCurrentItem(node);
        snp_PopupMenuPopup();
        snp_PopupMenu->popup(snp_TreeViewCompared->viewport()->mapToGlobal(at));
    });
}

// Builds the tree's context menu; every action gets its text only later, in SetLangCaptions.
void TCVN_RegCompare::BuildMenu()
{
    TTraceScope trace("TCVN_RegCompare.BuildMenu");
    snp_PopupMenu = new QMenu(this);
    snp_PopupMenu->setObjectName(QStringLiteral("snp_PopupMenu"));
    // Each action is created with an empty text and bound to its handler; the name is set so the
    // action can be found by its object name.
    auto add = [this](QAction*& a, const char* name, const QIcon& glyph, std::function<void()> fn) {
        a = snp_PopupMenu->addAction(glyph, QString());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [fn = std::move(fn)] { fn(); });
    };
    add(miSNP_ExpandthisBranch, "miSNP_ExpandthisBranch", procmain_LoadIcon(QStringLiteral("SNPMENU1"), 16),
        [this] { miSNP_ExpandthisBranchClick(); });
    add(miSNP_CollapseThisBranch, "miSNP_CollapseThisBranch", procmain_LoadIcon(QStringLiteral("SNPMENU2"), 16),
        [this] { miSNP_CollapseThisBranchClick(); });
    snp_PopupMenu->addSeparator();
    add(miSNP_OpenKeyinRegEdit, "miSNP_OpenKeyinRegEdit", procmain_LoadIcon(QStringLiteral("PMENU5"), 16),
        [this] { miSNP_OpenKeyinRegEditClick(); });
    add(miSNP_CopyToClipboard, "miSNP_CopyToClipboard", procmain_LoadIcon(QStringLiteral("PMENU12"), 16),
        [this] { miSNP_CopyToClipboardClick(); });
    // Redo and undo share one handler, which receives the action that was chosen and so tells the
    // two apart.
    add(miSNP_CreateRedoFile, "miSNP_CreateRedoFile", procmain_LoadIcon(QStringLiteral("SNPMENU3"), 16),
        [this] { miSNP_CreateRedoFileClick(miSNP_CreateRedoFile); });
    add(miSNP_CreateUndoFile, "miSNP_CreateUndoFile", procmain_LoadIcon(QStringLiteral("SNPMENU4"), 16),
        [this] { miSNP_CreateRedoFileClick(miSNP_CreateUndoFile); });
    snp_PopupMenu->addSeparator();
    add(miSNP_Switchtreeview, "miSNP_Switchtreeview", procmain_LoadIcon(QStringLiteral("SNPMENU5"), 16),
        [this] { miSNP_SwitchtreeviewClick(); });
    // The view switch is checkable: when checked the whole tree is shown, when unchecked only the
    // changes, as CompareSnapshots reads it.
    miSNP_Switchtreeview->setCheckable(true);
    // Ctrl+C works on the tree without opening the menu.
    miSNP_CopyToClipboard->setShortcut(QKeySequence::Copy);
    miSNP_CopyToClipboard->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    snp_TreeViewCompared->addAction(miSNP_CopyToClipboard);
}

// m_canClose is false while the page is being built, so a close query in that time is refused by
// GetCanClose.
void TCVN_RegCompare::FrameCreate(QObject*)
{
    TTraceScope trace("TCVN_RegCompare.FrameCreate");
    m_canClose = false;
    HelpContext = 1020;
    // The snapshot objects come before the captions: SetLangCaptions passes its texts to
    // SNP_KeyloomTree, which SNP_Create makes.
    SNP_Create();
    // LoadIni sets m_folder, which the folder field then shows.
    LoadIni();
    SetLangCaptions(this);
    snp_EditFolder->setText(m_folder);
    snp_SetStatusText(QString());
    // The first step is set only after the captions, so their Step1 call is skipped unless m_step
    // already held 1.
    m_step = 1;
    m_canClose = true;
}

// Refills every visible text from the language file; it runs on creation and again whenever the
// language changes.
void TCVN_RegCompare::SetLangCaptions(QObject*)
{
    TTraceScope trace("TCVN_RegCompare.SetLangCaptions");
    TCvnServices& services = Services();
    LabelTop->setText(StripHotkeyW(LangI(services, 317)));
    m_stepCaptions = {LangI(services, 506), LangI(services, 507)};
    snp_LabelPath->setText(LangI(services, 308));
    BitBtnBrowse->setText(LangI(services, 2));
    BitBtnBack->setText(LangI(services, 269));
    BitBtnHelpBtn->setText(LangI(services, 268));
    BitBtnDelete->setText(LangI(services, 310));
    BitBtnCompare->setText(LangI(services, 311));
    // While work runs the Create button is the stop button, so its caption follows SNP_Busy, as
    // EnableProgress and DisableProgress also set it.
    BitBtnCreate->setText(SNP_Busy ? LangI(services, 56) : LangI(services, 309));
    miSNP_ExpandthisBranch->setText(LangI(services, 323));
    miSNP_CollapseThisBranch->setText(LangI(services, 324));
    miSNP_OpenKeyinRegEdit->setText(LangI(services, 80));
    miSNP_CopyToClipboard->setText(LangI(services, 405));
    miSNP_CreateRedoFile->setText(LangI(services, 321));
    miSNP_CreateUndoFile->setText(LangI(services, 322));
    miSNP_Switchtreeview->setText(LangI(services, 331));
    if (SNP_KeyloomTree)
        SNP_KeyloomTree->SetLangTexts(services);
    // In the first step the inner text is built again, because it includes the Compare button's
    // caption, which has just changed.
    if (m_step == 1)
        Step1();
    PaintBoxSteps->update();
}

// Each show starts over in the first step, with the tree hidden, the view switch unchecked and the
// lists read afresh from the typed folder.
void TCVN_RegCompare::ShowFrame(QObject*)
{
    TTraceScope trace("TCVN_RegCompare.ShowFrame");
    m_canClose = false;
    DisableProgress();
    snp_TreeViewCompared->setVisible(false);
    miSNP_Switchtreeview->setChecked(false);
    Step1();
    RefreshSnapshotPath(snp_EditFolder->text());
    m_canClose = true;
}

// Leaving the page saves the settings only when it may close and no work runs, the same rule
// GetCanClose keeps.
void TCVN_RegCompare::CloseFrame()
{
    TTraceScope trace("TCVN_RegCompare.CloseFrame");
    // Saved here too: the program's close query, which saves them otherwise, never sees a page the
    // user left for the home page.
    if (m_canClose && !SNP_Busy) {
        (void)TakeTypedFolder();
        SaveIni();
    }
    TPageFrame::CloseFrame();
}

// A page still being built or one with work running refuses to close; one that may close takes the
// typed folder and saves before saying yes.
bool TCVN_RegCompare::GetCanClose()
{
    const bool can = m_canClose && !SNP_Busy;
    if (can) {
        // Leaving the page and the program's end take the typed folder when it may be taken.
        (void)TakeTypedFolder();
        SaveIni();
    }
    return can;
}

// Loads the folder, the panel sizes and whether a snapshot waits for the key count; without a
// settings object the defaults stand.
void TCVN_RegCompare::LoadIni()
{
    TTraceScope trace("TCVN_RegCompare.LoadIni");
    TCvnServices& services = Services();
    TNTSettingsStorageW* s = services.Settings().MainSettings.get();
    QString folder;
    // Default width of the snapshot panel when nothing is stored.
    int left = 337;
    if (s) {
        s->EnsureLoaded();
        folder = s->ReadString(kSection, QStringLiteral("SnapshotPath"), QString());
        // m_storedFolder keeps exactly what the file held, before the empty case is handled, so
        // SaveIni compares against the stored value.
        m_storedFolder = folder;
        m_panelHeight = s->ReadInteger(kSection, QStringLiteral("PanelSnapshotsHeight"), m_panelHeight);
        left = s->ReadInteger(kSection, QStringLiteral("PanelSnapshotsLeft"), left);
        m_waitForCount = s->ReadBool(kSection, QStringLiteral("WaitForRegistryCount"), false);
        if (folder.isEmpty())
            procmain_SetInitBackupPath(services, folder);
    }
    // Stored sizes outside 50 to 4000 are dropped for the defaults: a stored height of 30 becomes
    // 104, a stored width of 9000 becomes 337.
    if (m_panelHeight < 50 || m_panelHeight > 4000)
        m_panelHeight = 104;
    if (left < 50 || left > 4000)
        left = 337;
    // Both lists get the same size; the splitter shares its width out in proportion, so they start
    // as equal halves, as resizeEvent keeps them.
    snp_PanelSnapshots->setSizes({left, left});
    // A stored folder snapshots may not be saved in (an older build's, a hand edit's) is kept as it is,
    // and nothing is made for it.
    if (!folder.isEmpty() && SnapshotFolderRefusal(folder).isEmpty())
        (void)procmain_CreateBackupDir(IncludeTrailingBackslashW(folder));
    // Whatever was read is taken as the folder in use, refused or not, so a refused stored folder
    // stays in use and is reported when the lists are filled.
    snp_SetSnapshotFolder(folder);
}

// Writes the folder, when it changed and is allowed, and the panel sizes, then writes the file.
void TCVN_RegCompare::SaveIni()
{
    TTraceScope trace("TCVN_RegCompare.SaveIni");
    TNTSettingsStorageW* s = Services().Settings().MainSettings.get();
    if (!s)
        return;
    // The file is read again first, and only this page's keys are written afterwards.
    s->Reload();
    // The folder is written when another one was taken, and only one snapshots may be saved in: a
    // refused folder is never stored by any road, and one stored by hand stays as it is.
    const QString stored =
        m_storedFolder.trimmed().isEmpty() ? QString() : IncludeTrailingBackslashW(m_storedFolder.trimmed());
    // A folder that changed but is refused is not written, and m_storedFolder then keeps its old
    // value.
    if (m_folder != stored && SnapshotFolderRefusal(m_folder).isEmpty()) {
        s->WriteString(kSection, QStringLiteral("SnapshotPath"), m_folder);
        m_storedFolder = m_folder;
    }
    // The left list's width is stored as the panel width, matching how LoadIni gives that value to
    // both lists.
    s->WriteInteger(kSection, QStringLiteral("PanelSnapshotsLeft"), snp_LBLeft->width());
    // With the tree hidden the snapshot panel fills the splitter, so its height then says nothing
    // and the loaded height is kept instead.
    s->WriteInteger(kSection, QStringLiteral("PanelSnapshotsHeight"),
                    snp_TreeViewCompared->isVisible() ? snp_PanelSnapshots->height() : m_panelHeight);
    (void)s->UpdateFile();
}

// A list counts as chosen only with both a current row and a selected item, since a current row
// can exist with nothing selected.
void TCVN_RegCompare::SetEnabledItems()
{
    TTraceScope trace("TCVN_RegCompare.SetEnabledItems");
    const bool left = snp_LBLeft->currentRow() >= 0 && !snp_LBLeft->selectedItems().isEmpty();
    const bool right = snp_LBRight->currentRow() >= 0 && !snp_LBRight->selectedItems().isEmpty();
    // While work runs every control but Create is disabled, which is what makes SNP_Busy keep the
    // user out of the lists and folder.
    for (QWidget* w : std::initializer_list<QWidget*>{BitBtnBack, BitBtnHelpBtn, snp_EditFolder, BitBtnBrowse,
                                                      snp_LBLeft, snp_LBRight, snp_TreeViewCompared})
        w->setEnabled(!SNP_Busy);
    BitBtnDelete->setEnabled(!SNP_Busy && left);
    // Compare needs a choice in both lists; Delete acts on the left one only.
    BitBtnCompare->setEnabled(!SNP_Busy && left && right);
    // Create stays enabled in every state because while work runs it is the stop button, which
    // CreateSnapshot handles first.
    BitBtnCreate->setEnabled(true);
}

// Index 0 writes the first line, any other index the second; the window caption follows either
// change.
void TCVN_RegCompare::snp_SetStatus(int label, const QString& text)
{
    (label == 0 ? LblStatus1 : LblStatus2)->setText(text);
    UpdateTitle();
}

// The first line is cleared so that only the folder sentence shows, wrapped, in the second line.
void TCVN_RegCompare::snp_SetFolderStatus(const QString& text)
{
    // The sentence names folders and a reason: the second line wraps it, the first says nothing else.
    LblStatus1->clear();
    LblStatus2->setText(text);
    UpdateTitle();
}

void TCVN_RegCompare::snp_SetStatusText(const QString& text)
{
    LblStatus1->setText(text);
    LblStatus2->clear();
    UpdateTitle();
}

// Nothing is written to the caption while idle; DisableProgress clears it when the work ends.
void TCVN_RegCompare::UpdateTitle()
{
    // While work runs the main window's caption tells it: the percentage once there is one, what is
    // being done, and the program title.
    if (!SNP_Busy)
        return;
    // During progress the second line holds the percentage that OnProgressStep writes, so the
    // caption reads, for example, "42% - " followed by the first line.
    const QString percent = LblStatus2->text();
    ToolPage_SetTitle(Services(),
                      percent.isEmpty() ? LblStatus1->text() : percent + QStringLiteral(" - ") + LblStatus1->text());
}

// The result goes to the first status line and to the trace, and to the agent only when none of
// the program's windows is active.
void TCVN_RegCompare::snp_ReportResult(const QString& text, int level)
{
    TTraceScope trace("TCVN_RegCompare.snp_ReportResult");
    snp_SetStatusText(text);
    TraceMsgW(text);
    // The agent's notice only while the user looks elsewhere.
    if (!QApplication::activeWindow())
        procagent_NotifyAgent(text, level == kNoticeError ? kNoticeError : kNoticeInfo);
}

// ---- creation and destruction of the snapshot objects ----------------------------------------

void TCVN_RegCompare::SNP_Create()
{
    // Prepares the tree and an empty result handler for a new page; FrameCreate calls it once
    // before the settings are loaded.
    TTraceScope trace("TCVN_RegCompare.SNP_Create");
    SNP_Busy = false;
    // The page always holds a result handler, so the tree and SNP_ClearKeyloom have one to work on
    // before the first comparison.
    m_result = SNP_CreateKeyloomHandler();
    SNP_KeyloomTree = std::make_unique<TKeyloomTree>(snp_TreeViewCompared);
    TKeyloomTree& t = *SNP_KeyloomTree;
    snp_ImageListTree.clear();
    // Nine tree icons, SNPT0 to SNPT8, loaded in order; UseMarkedImages receives them in that
    // order.
    for (int i = 0; i < 9; ++i)
        snp_ImageListTree << procmain_LoadIcon(QStringLiteral("SNPT%1").arg(i), 16);
    t.UseMarkedImages(snp_ImageListTree);
    t.RootCaption.clear();
    // Selecting a node in the tree runs the page's node-click handler.
    t.OnSelectNode = [this](TKeyloomTree*) { snp_TreeViewComparedClick(); };
}

void TCVN_RegCompare::SNP_Destroy()
{
    TTraceScope trace("TCVN_RegCompare.SNP_Destroy");
    // The tree is emptied before the handler goes, since its nodes point into the handler's items.
    if (SNP_KeyloomTree)
        SNP_KeyloomTree->Clear();
    SNP_KeyloomTree.reset();
    SNP_DestroyKeyloomHandler(m_result);
    // The kept snapshot and the counter pool go with the page; the destructor has cleared the
    // pool's callbacks before this runs.
    m_newer.reset();
    SNP_CountThreadsReg.reset();
    SNP_ClearListSnapshots(SNP_ListSnapshots);
}

// Frees one of three holders: 1 the newer snapshot, 2 nothing, 3 the shown result with its tree;
// any other index does nothing.
void TCVN_RegCompare::SNP_ClearKeyloom(int index)
{
    TTraceScope trace("TCVN_RegCompare.SNP_ClearKeyloom");
    switch (index) {
    case 1:
        // The newer snapshot kept from the last one taken.
        m_newer.reset();
        break;
    case 2:
        // The older snapshot lives only for the time of a comparison.
        break;
    case 3:
        // The tree's nodes point into the result: it goes first.
        if (SNP_KeyloomTree)
            SNP_KeyloomTree->Clear();
        // The handler is emptied and reset but kept, so m_result is still valid when no new result
        // replaces it.
        if (m_result) {
            (void)m_result->ClearKeyItem(m_result->GetRootItem());
            m_result->Reset();
        }
        // Both the comparison's diff and a single snapshot shown alone are released, since the
        // tree showed at most one of them.
        m_diff.reset();
        m_single.reset();
        break;
    default:
        break;
    }
}

// ---- wizard steps -------------------------------------------------------------------------------

void TCVN_RegCompare::Step1(const QString& text)
{
    // Without a text the first step's default is used, which includes the Compare button's caption
    // with its hotkey mark removed.
    TTraceScope trace("TCVN_RegCompare.Step1");
    TCvnServices& services = Services();
    m_step = 1;
    LabelInnerStep->setText(text.isEmpty() ? FormatWinW(LangI(services, 325), {StripHotkeyW(BitBtnCompare->text())})
                                           : text);
    PaintBoxSteps->update();
}

void TCVN_RegCompare::Step2(const QString& text)
{
    TTraceScope trace("TCVN_RegCompare.Step2");
    // The second step's text comes from the caller; SNP_RefreshKeyloomTree is the one that sets
    // it.
    m_step = 2;
    LabelInnerStep->setText(text);
    PaintBoxSteps->update();
}

// ---- snapshot folder and lists ------------------------------------------------------------------

void TCVN_RegCompare::snp_SetSnapshotFolder(const QString& folder)
{
    TTraceScope trace("TCVN_RegCompare.snp_SetSnapshotFolder");
    // The folder in use is trimmed and gets a trailing backslash, while an empty or blank one
    // stays empty: " D:\Snaps " becomes "D:\Snaps\".
    m_folder = folder.trimmed().isEmpty() ? QString() : IncludeTrailingBackslashW(folder.trimmed());
    // The system report lists the folder with the program's other folders.
    if (TPelloryHandler* trace = TraceHandler(); trace && !m_folder.isEmpty())
        (void)trace->AddFolder(m_folder);
}

// An empty string means the folder is accepted; any other result is the reason it is refused,
// worded to fit into a sentence.
QString TCVN_RegCompare::SnapshotFolderRefusal(const QString& folder)
{
    const QString f = folder.trimmed();
    // A blank folder is always refused, so an empty folder in use is reported as unset rather than
    // checked.
    if (f.isEmpty())
        return QStringLiteral("no snapshot folder is set");
    return NamedFolderProblem(f, QStringLiteral("a snapshot folder"), QStringLiteral("C:\\Snapshots"),
                              1 + kLongestWinName, QStringLiteral("snapshots"), QStringLiteral("a snapshot file"));
}

// Takes the typed folder as the folder in use when it passes; on refusal it fills notTaken, if
// given, and keeps the folder in use.
bool TCVN_RegCompare::TakeTypedFolder(QString* notTaken)
{
    TTraceScope trace("TCVN_RegCompare.TakeTypedFolder");
    const QString typed = snp_EditFolder->text().trimmed();
    // Text that normalises to the folder already in use is accepted without any check, so a
    // refused folder already in use is kept rather than refused again here.
    if ((typed.isEmpty() ? QString() : IncludeTrailingBackslashW(typed)) == m_folder)
        return true;
    if (const QString problem = SnapshotFolderRefusal(typed); !problem.isEmpty()) {
        QString reason = problem.trimmed();
        // Trailing full stops are dropped so the reason fits inside message 2008: "too long."
        // becomes "too long".
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        // The message names the typed folder, the reason and the folder that stays in use, in that
        // order.
        const QString text = ToolPage_MessageWith(Services(), 2008, {ShownPath(typed), reason, ShownPath(m_folder)});
        TraceMsgW(text);
        if (notTaken)
            *notTaken = text;
        return false;
    }
    snp_SetSnapshotFolder(typed);
    return true;
}

// Puts the folder in the field, takes it, and lists its snapshots; a refused folder leaves the
// lists untouched and returns false.
bool TCVN_RegCompare::RefreshSnapshotPath(const QString& folder)
{
    TTraceScope trace("TCVN_RegCompare.RefreshSnapshotPath");
    // The text is set only when it differs, so the field's cursor and selection stay when it
    // already holds this folder.
    if (snp_EditFolder->text() != folder)
        snp_EditFolder->setText(folder);
    // A refused folder leaves the folder in use and its lists as they are.
    if (QString why; !TakeTypedFolder(&why)) {
        snp_SetFolderStatus(why);
        return false;
    }
    FillListsWithSnapshots();
    return true;
}

// Each resize of the page splits the snapshot panel evenly between the two lists again, whatever
// the user dragged.
void TCVN_RegCompare::resizeEvent(QResizeEvent* event)
{
    TPageFrame::resizeEvent(event);
    // The two lists share the snapshot panel's width half and half.
    const int half = std::max(snp_PanelSnapshots->width() / 2, 50);
    snp_PanelSnapshots->setSizes({half, half});
}

void TCVN_RegCompare::FillListsWithSnapshots()
{
    TTraceScope trace("TCVN_RegCompare.FillListsWithSnapshots");
    TCvnServices& services = Services();
    // The loading text shows while the folder is read, and is replaced by the result text below.
    snp_SetStatusText(LangI(services, 429));
    {
        // With signals blocked, clearing and filling the lists does not run LeftClick for each
        // change; it runs once after the lists are filled.
        const QSignalBlocker blockLeft(snp_LBLeft);
        const QSignalBlocker blockRight(snp_LBRight);
        snp_LBLeft->clear();
        snp_LBRight->clear();
        // m_listedFolder records which folder the lists show, so CreateSnapshot can tell whether a
        // newly taken folder still needs listing.
        m_listedFolder = m_folder;
        const QString host = m_folder.isEmpty() ? QString() : WinPathToHostPath(m_folder);
        SNP_FillSnapshotList(host, SNP_ListSnapshots);
        for (std::size_t i = 0; i < SNP_ListSnapshots.size(); ++i) {
            // Each item stores its index into SNP_ListSnapshots and its file path, which later
            // handlers read back by role.
            auto* item = new QListWidgetItem(SnapshotEntryText(SNP_ListSnapshots[i]), snp_LBLeft);
            item->setData(Qt::UserRole, int(i));
            item->setData(kRecordRole, SNP_ListSnapshots[i].wsFileName);
        }
        if (snp_LBLeft->count() > 0) {
            // The list is sorted oldest first, so the last row, the newest snapshot, is chosen,
            // which leaves every other one on offer in the right list.
            snp_LBLeft->setCurrentRow(snp_LBLeft->count() - 1);
            snp_LBLeft->scrollToItem(snp_LBLeft->currentItem());
        }
    }
    // Run once by hand because the selection change above was blocked.
    LeftClick();
    // A folder in use that snapshots may not be saved in was stored so (an older build, a hand edit): it
    // stays, and the status line says why nothing is saved there.
    if (const QString problem = SnapshotFolderRefusal(m_folder); !problem.isEmpty() && !m_folder.isEmpty()) {
        QString reason = problem.trimmed();
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        snp_SetFolderStatus(ToolPage_MessageWith(services, 2011, {ShownPath(m_folder), reason}));
    } else {
        snp_SetStatusText(LangM(services, 97));
    }
    SetEnabledItems();
}

void TCVN_RegCompare::LeftClick()
{
    TTraceScope trace("TCVN_RegCompare.LeftClick");
    TCvnServices& services = Services();
    // A current row with nothing selected counts as no choice; the right list is then left as it
    // was.
    const int selected = snp_LBLeft->selectedItems().isEmpty() ? -1 : snp_LBLeft->currentRow();
    if (selected >= 0) {
        snp_LBLeft->setToolTip(ExtractFileNameW(snp_LBLeft->item(selected)->data(kRecordRole).toString()));
        const QSignalBlocker block(snp_LBRight);
        snp_LBRight->setUpdatesEnabled(false);
        snp_LBRight->clear();
        // The right list gets clones of every row above the chosen one, the older snapshots: with
        // four snapshots and row 2 chosen it holds rows 0 and 1, and with row 0 chosen it stays
        // empty.
        for (int i = 0; i < selected; ++i)
            snp_LBRight->addItem(snp_LBLeft->item(i)->clone());
        // Nothing is chosen on the right after a rebuild, so Compare stays disabled until the user
        // picks an older snapshot.
        snp_LBRight->setCurrentRow(-1);
        snp_LBRight->clearSelection();
        snp_LBRight->setUpdatesEnabled(true);
        snp_SetStatusText(LangM(services, 97));
    }
    SetEnabledItems();
}

// ---- progress -----------------------------------------------------------------------------------

void TCVN_RegCompare::EnableProgress()
{
    TTraceScope trace("TCVN_RegCompare.EnableProgress");
    TCvnServices& services = Services();
    // A range of 0 to 0 makes the bar a busy indicator until SetProgressMax gives it a real range.
    ProgressBar1->setRange(0, 0);
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    // A maximum of 0 makes OnProgressStep ignore steps until a total is known or a caller presets
    // one.
    m_progressMax = 0;
    (void)procmain_SetTaskBarProgressState(services, 1);
    BitBtnCreate->setText(LangI(services, 56));
    BitBtnCreate->setIcon(hImageListBtn20(services).value(9));
    // The caption is set and the controls are disabled at once, since SNP_Busy is already true
    // when RunWorker calls this.
    UpdateTitle();
    SetEnabledItems();
}

void TCVN_RegCompare::DisableProgress()
{
    TTraceScope trace("TCVN_RegCompare.DisableProgress");
    TCvnServices& services = Services();
    // Ends every sign of work: bar, taskbar state, window caption and status line, and Create
    // shows its normal caption and icon again.
    ProgressBar1->setVisible(false);
    (void)procmain_SetTaskBarProgressState(services, 0);
    ToolPage_SetTitle(services, QString());
    snp_SetStatusText(QString());
    BitBtnCreate->setText(LangI(services, 309));
    BitBtnCreate->setIcon(procmain_LoadIcon(QStringLiteral("SNPBTN1"), 20));
    SetEnabledItems();
}

void TCVN_RegCompare::SetProgressMax(std::int64_t max)
{
    // The total is at least 1, so a count of 0 keys does not leave the percentage with nothing to
    // divide by.
    m_progressMax = std::max<std::int64_t>(max, 1);
    // The bar counts in ints: large counts are shown scaled.
    ProgressBar1->setRange(0, int(std::min<std::int64_t>(m_progressMax, 1 << 30)));
    (void)procmain_SetTaskBarProgressState(Services(), 2);
}

// Builds the progress callbacks a load or compare reports through; they run on the worker thread
// and pass values to the main thread only by queued calls.
std::shared_ptr<TSnapProgress> TCVN_RegCompare::MakeWorkerProgress()
{
    auto progress = std::make_shared<TSnapProgress>();
    // A total reported by the worker becomes the bar's range on the main thread.
    progress->OnTotal = [this](std::int64_t total) {
        QMetaObject::invokeMethod(
            this, [this, total] { SetProgressMax(total); }, Qt::QueuedConnection);
    };
    // m_pendingDone holds -1 while no update is queued; the worker swaps in its latest count and
    // posts a call only if it found -1, so steps 10, 20 and 30 before the main thread wakes give
    // one call that shows 30.
    progress->OnStep = [this, stop = m_stop](std::int64_t done) {
        if (m_pendingDone.exchange(done) == -1)
            QMetaObject::invokeMethod(
                this, [this] { OnProgressStep(m_pendingDone.exchange(-1)); }, Qt::QueuedConnection);
        // The worker goes on while this run's own stop flag, captured by value, is not set.
        return !stop->load();
    };
    return progress;
}

// Shows a step sent from the worker; it runs on the main thread and takes the newest count that
// was swapped in.
void TCVN_RegCompare::OnProgressStep(std::int64_t done)
{
    // A call that arrives after the work has ended is ignored, so the cleared status line is not
    // filled again.
    if (!SNP_Busy)
        return;
    SNP_ProgressCount = done;
    // Without a maximum the count is only recorded; no percentage is shown.
    if (m_progressMax <= 0)
        return;
    // The bar is set only when it has a real range, so during a create it stays a busy indicator
    // while the text and taskbar count against the preset.
    if (ProgressBar1->maximum() > 0)
        ProgressBar1->setValue(int(std::min<std::int64_t>(done, ProgressBar1->maximum())));
    (void)procmain_SetTaskBarProgressValue(Services(), std::uint64_t(std::max<std::int64_t>(done, 0)),
                                           std::uint64_t(m_progressMax));
    // The percentage goes to the second status line, where UpdateTitle picks it up for the window
    // caption.
    LblStatus2->setText(ToolPage_PercentText(done, m_progressMax));
    UpdateTitle();
}

// ---- the worker and the key counters ------------------------------------------------------------

void TCVN_RegCompare::RunWorker(std::function<void()> work, std::function<void()> done)
{
    // Callers check SNP_Busy first, so at most one worker runs; the focused control is remembered
    // so it can get the focus back afterwards.
    TTraceScope trace("TCVN_RegCompare.RunWorker");
    m_focusBefore = ToolPage_FocusedControl(*this);
    SNP_Busy = true;
    m_pass = std::make_unique<TShellPass>(Services());
    // The done callback runs on the main thread in WorkerEnded once the thread has finished.
    m_done = std::move(done);
    EnableProgress();
    m_worker = QThread::create(std::move(work));
    // finished is delivered to this page in the main thread, so WorkerEnded never runs on the
    // worker.
    connect(m_worker, &QThread::finished, this, [this] { WorkerEnded(); });
    m_worker->start();
}

// Ends a run only after the worker thread and every key counter have stopped; until then it
// returns and is called again by a timer.
void TCVN_RegCompare::WorkerEnded()
{
    TTraceScope trace("TCVN_RegCompare.WorkerEnded");
    if (m_worker) {
        // The thread object is deleted later because this runs from its own finished signal.
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    // Counters that still run are asked to stop; the end waits for them without blocking the
    // main thread, whose events they need to end.
    if (SNP_CountThreadsReg && SNP_CountThreadsReg->IsRunning()) {
        SNP_CountThreadsReg->TerminateAll();
        if (!m_counterWait) {
            m_counterWait = new QTimer(this);
            m_counterWait->setInterval(20);
            connect(m_counterWait, &QTimer::timeout, this, [this] { WorkerEnded(); });
        }
        m_counterWait->start();
        return;
    }
    if (m_counterWait)
        m_counterWait->stop();
    // The pool has stopped running by now, so this releases it.
    SNP_StopCountReg();
    m_taker.reset();
    // The done callback is moved out before it runs, since it may start another run through
    // RunWorker, which sets m_done afresh.
    std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    // Busy is cleared before the done callback, so the lists it fills and the buttons it enables
    // see an idle page.
    SNP_Busy = false;
    m_pass.reset();
    DisableProgress();
    if (done)
        done();
    SetEnabledItems();
    // Unless the work went on into another one, or the user went elsewhere meanwhile.
    if (SNP_Busy)
        return;
    // The focus goes back to the control used before the work, with Create offered as the
    // alternative.
    ToolPage_GiveBackFocus(*this, m_focusBefore, BitBtnCreate);
    m_focusBefore = nullptr;
}

// Starts background counting of the registry's keys, up to four levels deep, under the two roots a
// snapshot reads, so the bar can get a real maximum.
void TCVN_RegCompare::SNP_StartCountReg()
{
    TTraceScope trace("TCVN_RegCompare.SNP_StartCountReg");
    // A pool that is still running is only told to stop and is kept, and then no new counters
    // start; a stopped pool is released so a new one can be made.
    SNP_StopCountReg();
    if (SNP_CountThreadsReg)
        return;
    try {
        SNP_CountThreadsReg = std::make_unique<TMultiThreader>(QStringLiteral("snp"));
        (void)SNP_CountThreadsReg->SetMaxThreadsRun(4);
        m_countedKeys = 0;
        // Each counter that ends adds its key count to the running total.
        SNP_CountThreadsReg->OnThreadTerminate = [this](TMultiThreaderElement* worker) {
            if (auto* counter = dynamic_cast<TThreadCountReg*>(worker))
                m_countedKeys += counter->iKeysCounted.load();
        };
        // Once all counters have ended, the total becomes the bar's maximum, unless they were told
        // to stop or the work is already over.
        SNP_CountThreadsReg->OnTerminateAll = [this](TMultiThreader* pool) {
            if (!pool->bTerminating.load() && SNP_Busy)
                SetProgressMax(m_countedKeys);
        };
        for (const QString& keyText : {QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS")}) {
            HKEY rootKey = 0;
            QString keyPath;
            QString rootName;
            // A root whose name cannot be split is skipped.
            if (!SplitRegPathW(keyText, rootKey, keyPath, rootName))
                continue;
            HKEY probe = 0;
            // A root that cannot be opened for reading gets no counter; the probe key is only used
            // for this test and is closed again.
            if (RegOpenKeyExW(rootKey, keyPath, 0, KEY_READ, &probe) != ERROR_SUCCESS)
                continue;
            RegCloseKey(probe);
            auto counter = std::make_unique<TThreadCountReg>();
            // The count goes only four levels deep.
            counter->iMaxLevel = 4;
            counter->ClassScanReg->ClearKeys();
            counter->ClassScanReg->AddKey(rootKey, keyPath, QString(), TSearchInSet{TSearchIn::siRegPath});
            counter->ClassScanReg->ClearExcludedKeys();
            counter->ConnectClassScanReg();
            SNP_CountThreadsReg->Add(std::move(counter));
        }
        // With no root left, nothing starts, and the bar keeps its preset maximum.
        if (SNP_CountThreadsReg->Count() > 0)
            SNP_CountThreadsReg->StartAll();
    } catch (const std::exception& e) {
        // Without a count the bar keeps its preset maximum; the snapshot itself goes on.
        TraceMsgW(QStringLiteral("Exception on SNP_CountThreadsReg.StartAll: %1").arg(QString::fromUtf8(e.what())));
    }
}

void TCVN_RegCompare::SNP_StopCountReg()
{
    TTraceScope trace("TCVN_RegCompare.SNP_StopCountReg");
    if (!SNP_CountThreadsReg)
        return;
    // A running pool is told to stop and kept; WorkerEnded waits for it to end and releases it
    // then.
    if (SNP_CountThreadsReg->IsRunning()) {
        SNP_CountThreadsReg->TerminateAll();
        return;
    }
    SNP_CountThreadsReg.reset();
}

// Asks every part of a run to stop; nothing waits here, and the run then ends through WorkerEnded
// as usual.
void TCVN_RegCompare::SNP_StopAll()
{
    TTraceScope trace("TCVN_RegCompare.SNP_StopAll");
    if (m_stop)
        m_stop->store(true);
    if (m_taker)
        m_taker->Stop();
    if (SNP_CountThreadsReg && SNP_CountThreadsReg->IsRunning())
        SNP_CountThreadsReg->TerminateAll();
}

// ---- create, delete, compare, view --------------------------------------------------------------

void TCVN_RegCompare::CreateSnapshot()
{
    TTraceScope trace("TCVN_RegCompare.CreateSnapshot");
    TCvnServices& services = Services();
    // While work runs this button is the stop button: pressing it stops the run, and the status
    // line tells of the stop.
    if (SNP_Busy) {
        SNP_StopAll();
        snp_SetStatusText(LangI(services, 307));
        return;
    }
    // The folder typed is taken first: a refused one makes nothing, and the folder in use stays.
    if (QString notTaken; !TakeTypedFolder(&notTaken)) {
        snp_SetFolderStatus(notTaken);
        (void)procagent_MsgDlg(services, notTaken, MB_ICONERROR, 0);
        return;
    }
    // A folder taken here shows its snapshots, also when the comment is not given.
    if (m_folder != m_listedFolder)
        FillListsWithSnapshots();
    const QString folder = m_folder;
    // A folder Windows could not hold is refused with the reason before anything is made, and before
    // the comment is asked for: neither here nor by the snapshot's save, which makes its folder too.
    if (const QString problem = SnapshotFolderRefusal(folder); !problem.isEmpty()) {
        const QString text =
            FormatWinW(LangM(services, 16), {folder}) + QLatin1Char(' ') + NothingMadeSentence(problem);
        TraceMsgW(text);
        (void)procagent_MsgDlg(services, text, MB_ICONERROR, 0);
        return;
    }
    QString comment;
    // A cancelled comment dialog ends the command with nothing made.
    if (!InputQueryUsrW(services.Shell().wsProgTitle, LangM(services, 96), LangI(services, 90), LangI(services, 56),
                        comment))
        return;
    // The folder is made if it does not exist; a folder with no host form or one that cannot be
    // written to then stops the command.
    ForceDirectoriesW(folder);
    const QString host = folder.isEmpty() ? QString() : WinPathToHostPath(folder);
    if (host.isEmpty() || !IsFolderWritableW(folder)) {
        const QString text = FormatWinW(LangM(services, 16), {folder});
        TraceMsgW(text);
        (void)procagent_MsgDlg(services, text, MB_ICONERROR, 0);
        return;
    }
    // What handler 1 held goes now: a read that fails or is stopped leaves nothing to compare.
    m_newer.reset();
    SNP_SnapshotFileName.clear();
    m_lastError.clear();
    // Each run gets its own stop flag, and every closure of the run holds it by value, so a stop
    // pressed in an earlier run does not reach this one.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_taker = std::make_unique<TRegSnapshotTaker>();
    // -1 means no progress update is queued, the state MakeWorkerProgress's coalescing expects at
    // the start.
    m_pendingDone = -1;
    SNP_ProgressCount = 0;
    TRegSnapshotTaker* taker = m_taker.get();
    // A stop pressed before the read began is passed on at its first report.
    m_taker->OnStep = [this, taker, stop = m_stop](std::int64_t done) {
        if (stop->load())
            taker->Stop();
        // Steps are coalesced the same way as in MakeWorkerProgress: only the first count after
        // the main thread has taken the last one posts a call.
        if (m_pendingDone.exchange(done) == -1)
            QMetaObject::invokeMethod(
                this, [this] { OnProgressStep(m_pendingDone.exchange(-1)); }, Qt::QueuedConnection);
    };
    auto snapshot = std::make_shared<TRegSnapshot>();
    // Starts at 0, the failed read; the worker raises it to 1 once the read is done and to 2 once
    // the file is saved.
    auto result = std::make_shared<int>(0); // 0 failed read, 1 failed save, 2 saved
    auto error = std::make_shared<QString>();
    auto saved = std::make_shared<QString>();
    // The setting and the saving text are copied so the worker reads neither the settings nor the
    // language object.
    const bool wait = m_waitForCount;
    const QString saving = LangI(services, 314);
    // The counters start first: a worker that waits for their count finds them running.
    SNP_StartCountReg();
    RunWorker(
        [this, taker, snapshot, result, error, saved, host, comment, wait, saving, stop = m_stop] {
            if (wait) {
                // When the setting asks for it, the worker waits in 20 ms steps until the counters
                // have ended or a stop is pressed.
                while (!stop->load() && SNP_CountThreadsReg && SNP_CountThreadsReg->IsRunning())
                    QThread::msleep(20);
            }
            QStringList keys;
            // A zero root with an empty path asks for the two whole roots, local machine and
            // users.
            SNP_FillKeyListToScan(0, QString(), &keys);
            // A failed or stopped read returns with result 0 and leaves error for the done
            // callback.
            if (!SNP_ReadRegistry(*taker, keys, comment, *snapshot, error.get()))
                return;
            *result = 1;
            QMetaObject::invokeMethod(
                this, [this, saving] { snp_SetStatusText(saving); }, Qt::QueuedConnection);
            // A stop pressed after the read skips the save; a skipped or failed save empties the
            // snapshot so it is not kept.
            if (!stop->load() && SNP_SaveSnapshot(*snapshot, host, *saved, error.get()))
                *result = 2;
            else
                snapshot->Clear();
        },
        [this, &services, snapshot, result, error, saved, stop = m_stop] {
            if (*result == 2) {
                // The saved snapshot is kept in memory, so comparing it next does not load its
                // file again.
                m_newer = snapshot;
                SNP_SnapshotFileName = *saved;
                FillListsWithSnapshots();
                snp_SetStatus(0, LangI(services, 432));
                snp_SetStatus(1, HostPathToWinPath(*saved));
                TraceMsgW(LangI(services, 432) + QStringLiteral(": ") + *saved);
                procagent_NotifyAgent(LangI(services, 432), kNoticeInfo);
                return;
            }
            // A stopped run reports the stop instead of the read's or the save's error.
            m_lastError = stop->load() ? LangI(services, 307) : *error;
            // The text tells a failed read, result 0, from a failed save, result 1.
            const QString text = *result == 0 ? LangM(services, 150) : LangI(services, 433);
            TraceMsgW(text + QStringLiteral(": ") + m_lastError);
            // No agent notice is sent for a stop the user asked for.
            if (!stop->load())
                procagent_NotifyAgent(text, kNoticeError);
            // A failed save lists the folder again, so the lists show the folder as it now is.
            if (*result == 1)
                FillListsWithSnapshots();
            snp_SetStatus(0, stop->load() ? LangI(services, 307) : text);
            snp_SetStatus(1, stop->load() ? QString() : m_lastError);
        });
    // These run after RunWorker has started the thread and EnableProgress has cleared the maximum.
    snp_SetStatusText(LangI(services, 312));
    ProgressBar1->setRange(0, 0);
    // Steps now count against the preset 80000 until the counters report their total, so 40000
    // keys read show half, while the bar itself stays a busy indicator.
    m_progressMax = kPresetMax;
}

void TCVN_RegCompare::DeleteSnapshot()
{
    TTraceScope trace("TCVN_RegCompare.DeleteSnapshot");
    TCvnServices& services = Services();
    // Only the left list's choice can be deleted, and not while work runs.
    if (SNP_Busy || snp_LBLeft->selectedItems().isEmpty())
        return;
    const int row = snp_LBLeft->currentRow();
    const int index = row >= 0 ? snp_LBLeft->item(row)->data(Qt::UserRole).toInt() : -1;
    // The right list is emptied at once, since it may hold clones of the entry about to go;
    // FillListsWithSnapshots fills it again.
    snp_LBRight->clear();
    if (index >= 0 && index < int(SNP_ListSnapshots.size())) {
        // The record is copied because FillListsWithSnapshots replaces SNP_ListSnapshots before
        // this command ends.
        const TSnapshotFileRec rec = SNP_ListSnapshots[std::size_t(index)];
        // The question names the file that goes: a link by its own name in the folder, not by the
        // file it points to (the link alone is deleted).
        const QString shown = SnapshotFileShownName(rec.wsFileName);
        // Message 105 names the entry's list text and its file as the user sees it in its folder.
        if (procagent_MsgDlg(services, FormatWinW(LangM(services, 105), {snp_LBLeft->item(row)->text(), shown}),
                             MB_YESNO | MB_ICONQUESTION, 0) == IDYES) {
            QString why;
            if (!cvn::DeleteSnapshot(rec.wsFileName, &why)) {
                // The user sees the machine's path, not the host's.
                why.replace(QDir::toNativeSeparators(QFileInfo(rec.wsFileName).absoluteFilePath()), shown);
                TraceMsgW(LangM(services, 1400) + QLatin1Char(' ') + why);
                FillListsWithSnapshots();
                (void)procagent_MsgDlg(services, LangM(services, 1400) + QLatin1Char('\n') + why, MB_ICONERROR, 0);
                return;
            }
            // A kept snapshot whose file is deleted is released, so a later compare cannot use it
            // in place of a file that no longer exists.
            if (m_newer && m_newer->FileName == rec.wsFileName)
                m_newer.reset();
        }
    }
    FillListsWithSnapshots();
}

// Loads both chosen snapshots, compares them and builds the result handler on a worker; the result
// replaces the shown one only when every stage succeeds.
void TCVN_RegCompare::CompareSnapshots()
{
    TTraceScope trace("TCVN_RegCompare.CompareSnapshots");
    TCvnServices& services = Services();
    if (SNP_Busy)
        return;
    // Needs a choice in both lists; otherwise the user is given the same hint the status line
    // shows.
    const bool left = !snp_LBLeft->selectedItems().isEmpty();
    const bool right = !snp_LBRight->selectedItems().isEmpty();
    if (!left || !right) {
        (void)procagent_MsgDlg(services, LangM(services, 97), MB_ICONWARNING, 0);
        return;
    }
    const int li = snp_LBLeft->currentItem()->data(Qt::UserRole).toInt();
    const int ri = snp_LBRight->currentItem()->data(Qt::UserRole).toInt();
    // An index that no longer fits the list ends the command without a word.
    if (li < 0 || ri < 0 || li >= int(SNP_ListSnapshots.size()) || ri >= int(SNP_ListSnapshots.size()))
        return;
    const QString leftText = snp_LBLeft->currentItem()->text();
    const QString rightText = snp_LBRight->currentItem()->text();
    // The left choice is the newer snapshot and the right the older, since LeftClick fills the
    // right list only with rows above the left one.
    const QString newerFile = SNP_ListSnapshots[std::size_t(li)].wsFileName;
    const QString olderFile = SNP_ListSnapshots[std::size_t(ri)].wsFileName;
    // The shown result and its tree are cleared before the run, so a failed compare leaves an
    // empty tree rather than an old result.
    SNP_ClearKeyloom(3);
    m_lastError.clear();
    // The snapshot just taken is used as it is; any other is loaded from its file.
    const bool reuse = m_newer && !m_newer->IsEmpty() && m_newer->FileName == newerFile;
    auto newer = reuse ? m_newer : std::make_shared<TRegSnapshot>();
    // m_newer lets go of it; the run's own pointer keeps it until the compare empties it.
    m_newer.reset();
    auto older = std::make_shared<TRegSnapshot>();
    auto diff = std::make_shared<TRegSnapshotDiff>();
    // The worker fills a new handler, which becomes m_result only in the success branch; on
    // failure it goes with the run.
    auto handler = SNP_CreateKeyloomHandler();
    // Starts at 0; the worker raises it as each stage succeeds, so the done callback knows where
    // the run stopped.
    auto stage = std::make_shared<int>(0); // 0 newer failed, 1 older failed, 2 compare failed, 3 done
    auto error = std::make_shared<QString>();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_pendingDone = -1;
    SNP_ProgressCount = 0;
    auto progress = MakeWorkerProgress();
    // Status texts from the worker reach the status line through queued calls on the main thread.
    auto status = [this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { snp_SetStatusText(text); }, Qt::QueuedConnection);
    };
    // The texts are taken here: the worker reads nothing of the language object.
    const QString loading1 = FormatWinW(LangI(services, 315), {1});
    const QString loading2 = FormatWinW(LangI(services, 315), {2});
    const QString comparing = LangI(services, 316);
    const QString building = LangI(services, 438) + QStringLiteral("  ") + LangI(services, 166);
    RunWorker(
        [=, stop = m_stop] {
            if (!reuse) {
                status(loading1);
                if (!SNP_LoadSnapshot(*newer, newerFile, progress.get(), error.get()))
                    return;
            }
            *stage = 1;
            status(loading2);
            if (!SNP_LoadSnapshot(*older, olderFile, progress.get(), error.get()))
                return;
            *stage = 2;
            status(comparing);
            // A stop pressed during the compare ends the worker at stage 2, and the done callback,
            // which checks the stop before the stage, reports a stop and not a failure.
            if (!SNP_CompareSnapshots(*older, *newer, *diff, progress.get()) || stop->load())
                return;
            // Both snapshots are emptied once the diff exists; only the diff is needed to build
            // the tree.
            older->Clear();
            newer->Clear();
            status(building);
            SnapDiffToKeyloom(*diff, *handler);
            *stage = 3;
        },
        [=, this, &services, stop = m_stop] {
            if (*stage == 3) {
                m_diff = diff;
                m_result = handler;
                miSNP_Switchtreeview->setEnabled(true);
                miSNP_CreateUndoFile->setEnabled(true);
                // Only the changes are shown when the view switch is unchecked.
                SNP_ShowChangesOnly = !miSNP_Switchtreeview->isChecked();
                // The root caption names the two list entries, newer then older, as text 327
                // places them.
                SNP_RefreshKeyloomTree(FormatWinW(LangI(services, 327), {leftText, rightText}), SNP_ShowChangesOnly);
                const TSnapDiffCounts c = diff->Counts();
                snp_SetStatus(0, LangI(services, 436));
                snp_SetStatus(1, CountsText(services, c));
                procagent_NotifyAgent(LangI(services, 436), kNoticeInfo);
                return;
            }
            if (stop->load()) {
                snp_SetStatusText(LangI(services, 307));
                return;
            }
            m_lastError = *error;
            // A failed load, stage 0 or 1, has one text; a failed compare, stage 2, has another.
            const QString text = *stage < 2 ? LangI(services, 435) : LangI(services, 437);
            TraceMsgW(text + QStringLiteral(": ") + m_lastError);
            procagent_NotifyAgent(text, kNoticeError);
            snp_SetStatus(0, text);
            snp_SetStatus(1, m_lastError);
        });
    // The first status text matches the worker's first stage; it shows even when the kept snapshot
    // is used and no load takes place.
    snp_SetStatusText(FormatWinW(LangI(services, 315), {1}));
}

void TCVN_RegCompare::LoadShowSnapshot(const TSnapshotFileRec& rec)
{
    TTraceScope trace("TCVN_RegCompare.LoadShowSnapshot");
    TCvnServices& services = Services();
    // A record with an empty file name is ignored, as is any request while work runs.
    if (SNP_Busy || rec.wsFileName.isEmpty())
        return;
    SNP_ClearKeyloom(3);
    m_lastError.clear();
    auto snapshot = std::make_shared<TRegSnapshot>();
    auto handler = SNP_CreateKeyloomHandler();
    auto ok = std::make_shared<bool>(false);
    auto error = std::make_shared<QString>();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_pendingDone = -1;
    SNP_ProgressCount = 0;
    auto progress = MakeWorkerProgress();
    const QString file = rec.wsFileName;
    const QString building = LangI(services, 438) + QStringLiteral("  ") + LangI(services, 166);
    // The tree's caption puts the comment first and the date after, the reverse of the list
    // entry's text.
    const QString caption = QStringLiteral("%1 (%2)").arg(rec.wsComment, SnapshotDateText(rec.dtDate));
    RunWorker(
        [=, this, stop = m_stop] {
            // A stop pressed during the load ends the worker before the tree is built, with ok
            // still false.
            if (!SNP_LoadSnapshot(*snapshot, file, progress.get(), error.get()) || stop->load())
                return;
            QMetaObject::invokeMethod(
                this, [this, building] { snp_SetStatusText(building); }, Qt::QueuedConnection);
            SnapshotToKeyloom(*snapshot, *handler);
            *ok = true;
        },
        [=, this, &services, stop = m_stop] {
            if (!*ok) {
                m_lastError = stop->load() ? LangI(services, 307) : *error;
                TraceMsgW(LangI(services, 435) + QStringLiteral(": ") + m_lastError);
                snp_SetStatus(0, stop->load() ? LangI(services, 307) : LangI(services, 435));
                snp_SetStatus(1, stop->load() ? QString() : m_lastError);
                if (!stop->load())
                    procagent_NotifyAgent(LangI(services, 435), kNoticeError);
                return;
            }
            // The loaded snapshot is kept, since the handler's items were built from it.
            m_single = snapshot;
            m_result = handler;
            // A single snapshot has no changes, so the whole tree is shown with the view switch
            // checked and locked, and the undo file, which needs a diff, is unavailable.
            miSNP_Switchtreeview->setChecked(true);
            miSNP_Switchtreeview->setEnabled(false);
            miSNP_CreateUndoFile->setEnabled(false);
            SNP_RefreshKeyloomTree(caption, false);
            snp_SetStatus(0, LangI(services, 434));
            snp_SetStatus(1, HostPathToWinPath(file));
            procagent_NotifyAgent(LangI(services, 434), kNoticeInfo);
        });
    // The load's status text gets 0 in its number place, where the compare's loads get 1 and 2.
    snp_SetStatusText(FormatWinW(LangI(services, 315), {0}));
}

// Shows m_result in the tree under the given caption and moves the wizard to its second step.
void TCVN_RegCompare::SNP_RefreshKeyloomTree(const QString& caption, bool changesOnly)
{
    TTraceScope trace("TCVN_RegCompare.SNP_RefreshKeyloomTree");
    TCvnServices& services = Services();
    // On the tree's first show the top panel is given at most the stored height but at least 50:
    // with a splitter 600 high and a height of 104, the panel gets 104 and the tree 500.
    if (!snp_TreeViewCompared->isVisible()) {
        snp_TreeViewCompared->setVisible(true);
        const int total = snp_SplitterVer->height();
        snp_SplitterVer->setSizes({std::min(m_panelHeight, std::max(total / 3, 50)), std::max(total - 100, 50)});
    }
    // The tree object exists from FrameCreate to SNP_Destroy, the only span in which results can
    // be shown.
    TKeyloomTree& t = *SNP_KeyloomTree;
    t.Clear();
    t.RootCaption = caption;
    t.bChangesOnly = changesOnly;
    // The old nodes are cleared first, then the tree is built from the handler that m_result now
    // holds.
    t.ShowHandler(m_result.get());
    // Only the root is expanded; deeper branches stay closed until the user opens them.
    if (snp_TreeViewCompared->topLevelItemCount() > 0)
        snp_TreeViewCompared->topLevelItem(0)->setExpanded(true);
    Step2(LangI(services, 326) + QLatin1Char('\n') + LangI(services, 1400));
}

QString TCVN_RegCompare::Caption() const
{
    // Empty when no tree object exists, before FrameCreate or after SNP_Destroy.
    return SNP_KeyloomTree ? SNP_KeyloomTree->RootCaption : QString();
}

// ---- the snapshot routines ---------------------------------------------------------------------

void SNP_FillKeyListToScan(HKEY rootKey, const QString& keyPath, QStringList* keyList)
{
    TTraceScope trace("SNP_FillKeyListToScan");
    // Without a list to fill nothing happens.
    if (!keyList)
        return;
    // A zero root with an empty path stands for the whole registry and gives the two roots a
    // snapshot reads.
    if (!rootKey && keyPath.isEmpty()) {
        *keyList << QStringLiteral("HKEY_LOCAL_MACHINE") << QStringLiteral("HKEY_USERS");
        return;
    }
    QString path = keyPath;
    // Leading backslashes are dropped so the root's name and the path are joined by one: the local
    // machine root with "\\Software" gives its root name, a backslash and "Software".
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    // A zero root with a non-empty path adds nothing.
    if (rootKey)
        *keyList << RootKeyToNameW(rootKey) + QLatin1Char('\\') + path;
}

bool SNP_ReadRegistry(TRegSnapshotTaker& taker, const QStringList& keyList, const QString& comment, TRegSnapshot& into,
                      QString* error)
{
    TTraceScope trace("SNP_ReadRegistry");
    // An empty key list fails at once with a reason, before the taker is touched.
    if (keyList.isEmpty()) {
        if (error)
            *error = QStringLiteral("no key to read");
        return false;
    }
    // The taker's key list is replaced by this one on each read.
    taker.KeyList = keyList;
    return taker.ReadRegistry(into, comment, error);
}

bool SNP_SaveSnapshot(TRegSnapshot& snapshot, const QString& hostFolder, QString& savedFile, QString* error)
{
    TTraceScope trace("SNP_SaveSnapshot");
    savedFile.clear();
    // The file name is built from the snapshot's creation time, in local time, with the .snp
    // extension, inside the host folder.
    const QString target =
        hostFolder + QLatin1Char('/') + SnapshotFileTitle(snapshot.Created.toLocalTime()) + QStringLiteral(".snp");
    // savedFile gets the name the save reports, which the caller lists, shows and keeps.
    if (snapshot.SaveAsNewFile(target, &savedFile, error))
        return true;
    // On failure the name is cleared again, so the caller never gets a name for a file that was
    // not saved.
    savedFile.clear();
    return false;
}

bool SNP_LoadSnapshot(TRegSnapshot& snapshot, const QString& fileName, const TSnapProgress* progress, QString* error)
{
    // The snapshot is emptied first, so a failed load leaves it empty rather than holding what it
    // held before.
    snapshot.Clear();
    return snapshot.LoadFromFile(fileName, error, progress);
}

bool SNP_CompareSnapshots(const TRegSnapshot& older, const TRegSnapshot& newer, TRegSnapshotDiff& result,
                          const TSnapProgress* progress)
{
    // The older snapshot is passed first and the newer second, the order Compare takes them.
    return result.Compare(older, newer, false, progress);
}

bool SNP_SaveRegItemListToFileReg(const TRegSnapshotDiff& diff, const QString& keyPath, bool version5,
                                  TSnapExportKind kind, const QString& fileName, QString* error)
{
    // The flag picks the version 5 registry file format; otherwise the version 4 format is
    // written.
    const TRegFileType type = version5 ? TRegFileType::rftRegEdit5 : TRegFileType::rftRegEdit4;
    return ExportSnapshotRegFile(diff, keyPath, type, kind, fileName, error);
}

void SNP_ReadComment(QString& comment, const QString& fileName)
{
    TTraceScope trace("SNP_ReadComment");
    // The comment is cleared first, so a header that cannot be read gives an empty comment.
    comment.clear();
    // The trace brackets each read, so a read that never returns leaves its file name as the last
    // "before" line.
    TraceMsgW(QStringLiteral("before ReadCommentFromBinFileW(") + fileName + QLatin1Char(')'));
    // A damaged header gives an empty comment; the file is still listed so that it can be deleted.
    (void)TRegSnapshot::ReadComment(fileName, comment);
    TraceMsgW(QStringLiteral("after ReadCommentFromBinFileW(") + fileName + QLatin1Char(')'));
}

bool SNP_EnumPathFunc(const QString& fileName, std::vector<TSnapshotFileRec>& list)
{
    const QFileInfo info(fileName);
    // The entry's date is the file's last modification time; a file with no valid time is left out
    // of the list.
    const QDateTime when = info.lastModified();
    if (when.isValid()) {
        TSnapshotFileRec rec;
        rec.wsFileName = info.absoluteFilePath();
        rec.dtDate = when.toLocalTime();
        SNP_ReadComment(rec.wsComment, rec.wsFileName);
        list.push_back(std::move(rec));
    }
    // Always true, so listing goes on to the last file.
    return true;
}

void SNP_FillSnapshotList(const QString& hostFolder, std::vector<TSnapshotFileRec>& list)
{
    TTraceScope trace("SNP_FillSnapshotList");
    // The list is emptied first; a blank or missing folder then leaves it empty.
    SNP_ClearListSnapshots(list);
    // An empty folder is tested for as well, since QDir would turn an empty path into the current
    // directory.
    const QDir dir(QDir(hostFolder).absolutePath());
    if (hostFolder.isEmpty() || !dir.exists())
        return;
    // Hidden and system .snp files are listed too, read in name order.
    for (const QFileInfo& f :
         dir.entryInfoList({QStringLiteral("*.snp")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (!SNP_EnumPathFunc(f.absoluteFilePath(), list))
            break;
    // A stable sort by date, oldest first, so two files with the same time keep their name order;
    // the lists rely on the newest being last.
    std::stable_sort(list.begin(), list.end(),
                     [](const TSnapshotFileRec& a, const TSnapshotFileRec& b) { return SNP_CompareByDate(a, b) < 0; });
}

void SNP_ClearListSnapshots(std::vector<TSnapshotFileRec>& list)
{
    while (!list.empty())
        list.pop_back();
}

QString SNP_GetSnapshotFileNameW(const TSnapshotFileRec* rec)
{
    if (!rec)
        return QString();
    // The records hold host paths; a Windows path is taken apart the same way.
    const QString& path = rec->wsFileName;
    // The name starts after the last slash or backslash, whichever comes later: "/home/a/x.snp"
    // gives "x.snp", and a path with neither gives itself, as -1 plus 1 is 0.
    return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

int SNP_CompareByDate(const TSnapshotFileRec& first, const TSnapshotFileRec& second)
{
    // Returns -1, 0 or 1 by date alone; the file name plays no part.
    if (first.dtDate == second.dtDate)
        return 0;
    return first.dtDate < second.dtDate ? -1 : 1;
}

std::shared_ptr<TKeyloomHandler> SNP_CreateKeyloomHandler()
{
    return std::make_shared<TKeyloomHandler>();
}

// Empties the handler's items from the root and lets go of this pointer; an empty pointer is left
// as it is.
void SNP_DestroyKeyloomHandler(std::shared_ptr<TKeyloomHandler>& handler)
{
    TTraceScope trace("SNP_DestroyKeyloomHandler");
    if (!handler)
        return;
    (void)handler->ClearKeyItem(handler->GetRootItem());
    handler.reset();
}

// Adds the page's one settings section, the same name as kSection; the four numbers are not read.
void MigrationSectionsRegCompare(int, int, int, int, TWStrList& Sections)
{
    Sections.Add(QStringLiteral("RegSnapshots"));
}

} // namespace cvn
