// The full backup and full restore page: its controls, its settings, the backup mode with its run in
// the hive list's worker, and the restore points of both modes.
#include "tools/uRegBackupFull.h"
#include "tools/uRegBackupFull_Internal.h"

#include "foundation/Fileman.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uRestorePoint.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "tools/uToolHeader.h"
#include "tools/uToolHooks.h"
#include "tools/uToolSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cvn {

using namespace fullbackuppage;

namespace {

// Builds and drives the full registry backup and restore page; kSection names the settings section
// it uses. The constructor lays out a two-page stack, with backup on page 0 and restore on page 1.
// FrameCreate then makes the hive list and its run, loads the settings and sets captions, and
// ShowFrame chooses the page by m_frameMode. A typed folder becomes m_folder only through
// TakeTypedFolder, which refuses what FullBackupFolderRefusal rejects, and SaveIni writes m_folder
// only when it changed and is accepted. A backup passes through RBF_StartBackup,
// proc_StartBackupMsg's checks and procStartBackup, after which the run reports back through
// OnHiveStart, OnHiveDone, OnProgress and RBF_OnFinishBackup. m_updating mutes the list handlers
// while the page edits rows itself.
const QString kSection = QStringLiteral("RegFullBackup");
/// Sorts a list by a clicked heading: the column of the last sort turns the direction, another one
/// starts ascending. The list keeps the last sort itself: the heading turns its own mark before it
/// reports a mouse click (and not when the click comes otherwise), so its mark cannot tell.
void SortByHeading(QTreeWidget* list, int column)
{
    QHeaderView* head = list->header();
    // The list's own dynamic properties hold the last sort. An invalid value means no sort yet, so
    // the first click on any column sorts ascending.
    const QVariant lastColumn = list->property("SortedColumn");
    Qt::SortOrder order = Qt::AscendingOrder;
    // Example: clicking column 1 twice gives ascending, then descending. A third click gives
    // ascending again, because the stored order is then descending. Clicking column 2 after that
    // starts ascending.
    if (lastColumn.isValid() && lastColumn.toInt() == column &&
        list->property("SortedOrder").toInt() == int(Qt::AscendingOrder))
        order = Qt::DescendingOrder;
    list->setProperty("SortedColumn", column);
    list->setProperty("SortedOrder", int(order));
    // The mark is switched on here because MakeHiveList creates the heading with it hidden, so it
    // appears only after the first click.
    head->setSortIndicatorShown(true);
    head->setSortIndicator(column, order);
    list->sortItems(column, order);
}

// Reads back the hive item pointer that RBF_ShowHivesBackup stored as void* in column 0's
// UserRole. The total row stores none, so it gives nullptr, as does a null row. Callers use that
// null to tell the total row from hive rows.
THiveListDll::TItem ItemOfRow(const QTreeWidgetItem* row)
{
    return row ? static_cast<THiveListDll::TItem>(row->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// Makes the four-column hive list used by both modes. A heading click goes to SortByHeading, which
// keeps the sort state on the list itself, so each list sorts on its own.
QTreeWidget* MakeHiveList(QWidget* parent, const QString& name)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setColumnCount(4);
    list->setUniformRowHeights(true);
    // Starting widths in pixels. LoadIni may replace them with stored, DPI-scaled widths when
    // settings exist.
    list->setColumnWidth(kColCaption, 400);
    list->setColumnWidth(kColSize, 150);
    list->setColumnWidth(kColStatus, 100);
    list->setColumnWidth(kColFile, 500);
    list->header()->setSectionsClickable(true);
    list->header()->setSortIndicatorShown(false);
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                     [list](int column) { SortByHeading(list, column); });
    KeepColumnsFitted(list, true);
    return list;
}

// Only an object name is set here. Captions come later from SetLangCaptions and icons from
// SetButtonImages, both reached through FrameCreate.
QPushButton* MakeButton(QWidget* parent, const QString& name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// Only widgets are built here. The hive list, settings and captions wait for FrameCreate, and the
// destructor saves settings only once FrameCreate has set m_created.
TCVN_RegBackupFull::TCVN_RegBackupFull(TCvnServices& services, int frameMode, QWidget* parent)
    : TPageFrame(services, parent), m_frameMode(frameMode)
{
    setObjectName(QStringLiteral("RegBackupFull"));
    BuildControls();
}

TCVN_RegBackupFull::~TCVN_RegBackupFull()
{
    // The program's end and the main window's leaving of the page: the typed folder is taken when it
    // may be, never stored when it is refused.
    if (m_created && !m_busy) {
        (void)TakeTypedFolder();
        // While a backup runs (m_busy), neither the folder nor the settings are saved. Otherwise
        // SaveIni writes the folder only when it changed and is accepted.
        SaveIni();
    }
    // Destroys the run and then the list, whichever state they are in.
    RBF_DestroyHiveList();
}

// Lays out the header, the two-page stack, the status labels, the progress row and the bottom
// buttons, then connects every button and list signal.
void TCVN_RegBackupFull::BuildControls()
{
    TTraceScope trace("TCVN_RegBackupFull.BuildControls");
    TCvnServices& services = Services();
    auto* root = ToolPageLayout(this);
    m_hivePictures = ToolHivePictures();
    Header =
        new TToolHeader(this, 0xE9FFE9, hImageListTask48(services).value(m_frameMode == kFrameModeRestore ? 2 : 4));
    // LabelTop and LabelInnerStep1 alias the header's own labels, so ShowFrame writes the title
    // and step text through them.
    LabelTop = Header->Title;
    LabelInnerStep1 = Header->StepText;
    root->addWidget(Header);
    auto* body = new QVBoxLayout();
    body->setContentsMargins(8, 4, 8, 8);
    root->addLayout(body, 1);

    // Page order matters: index 0 must hold the backup page and index 1 the restore page.
    // BitBtnNext, SetEnabledItems, FolderFieldTaken and Notebook1PageChanged all branch on
    // currentIndex.
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    body->addWidget(Notebook1, 1);

    // Backup mode.
    auto* pageBackup = new QWidget(Notebook1);
    auto* bl = new QVBoxLayout(pageBackup);
    auto* bFolder = new QHBoxLayout;
    RBF_LabelFolder = new QLabel(pageBackup);
    RBF_EditPath = new QLineEdit(pageBackup);
    RBF_EditPath->setObjectName(QStringLiteral("RBF_EditPath"));
    RBF_BtnBrowse = MakeButton(pageBackup, QStringLiteral("RBF_BtnBrowse"));
    bFolder->addWidget(RBF_LabelFolder);
    bFolder->addWidget(RBF_EditPath, 1);
    bFolder->addWidget(RBF_BtnBrowse);
    bl->addLayout(bFolder);
    // Each mode has its own hive list and select-all box. UpdateSelAllCaption picks the pair by
    // m_frameMode.
    RBF_ListViewHives = MakeHiveList(pageBackup, QStringLiteral("RBF_ListViewHives"));
    bl->addWidget(RBF_ListViewHives, 1);
    RBF_ChBoxSelAll = new QCheckBox(pageBackup);
    RBF_ChBoxSelAll->setObjectName(QStringLiteral("RBF_ChBoxSelAll"));
    bl->addWidget(RBF_ChBoxSelAll);
    Notebook1->addWidget(pageBackup);

    // Restore mode.
    auto* pageRestore = new QWidget(Notebook1);
    auto* rl = new QVBoxLayout(pageRestore);
    auto* rFolder = new QHBoxLayout;
    RRF_LabelFolder = new QLabel(pageRestore);
    RRF_EditPath = new QLineEdit(pageRestore);
    RRF_EditPath->setObjectName(QStringLiteral("RRF_EditPath"));
    RRF_BtnBrowse = MakeButton(pageRestore, QStringLiteral("RRF_BtnBrowse"));
    rFolder->addWidget(RRF_LabelFolder);
    rFolder->addWidget(RRF_EditPath, 1);
    rFolder->addWidget(RRF_BtnBrowse);
    rl->addLayout(rFolder);
    RRF_Splitter1 = new QSplitter(pageRestore);
    auto* split = RRF_Splitter1;
    auto* panel = new QWidget(split);
    panel->setObjectName(QStringLiteral("RRF_PanelBackups"));
    RRF_PanelBackups = panel;
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    RRF_ListViewBackups = new QTreeWidget(panel);
    RRF_ListViewBackups->setObjectName(QStringLiteral("RRF_ListViewBackups"));
    RRF_ListViewBackups->setRootIsDecorated(false);
    RRF_ListViewBackups->setColumnCount(1);
    RRF_ListViewBackups->setColumnWidth(0, 200);
    // The one column fills the list; the panel is made wide enough for it (RRF_FitBackupsPanel).
    RRF_ListViewBackups->header()->setStretchLastSection(true);
    // The page sorts the list itself (RRF_ListViewBackupsColumnClick); the heading shows the
    // direction and reports the clicks.
    RRF_ListViewBackups->header()->setSectionsClickable(true);
    RRF_ListViewBackups->header()->setSortIndicatorShown(true);
    // The mark starts at m_backupsOrder, the order the page keeps for its own sort of the backups
    // list.
    RRF_ListViewBackups->header()->setSortIndicator(0, m_backupsOrder);
    // Key releases on the backups list are caught in this page's eventFilter and passed to
    // RRF_ListViewBackupsKeyUp.
    RRF_ListViewBackups->installEventFilter(this);
    RRF_LabelTotalSize = new QLabel(panel);
    RRF_LabelTotalSize->setObjectName(QStringLiteral("RRF_LabelTotalSize"));
    RRF_BtnDeleteBackup = MakeButton(panel, QStringLiteral("RRF_BtnDeleteBackup"));
    pl->addWidget(RRF_ListViewBackups, 1);
    pl->addWidget(RRF_LabelTotalSize);
    pl->addWidget(RRF_BtnDeleteBackup);
    auto* right = new QWidget(split);
    auto* rrl = new QVBoxLayout(right);
    rrl->setContentsMargins(0, 0, 0, 0);
    RRF_LabelSelectedDate = new QLabel(right);
    RRF_LabelSelectedDate->setObjectName(QStringLiteral("RRF_LabelSelectedDate"));
    RRF_ListViewHives = MakeHiveList(right, QStringLiteral("RRF_ListViewHives"));
    RRF_ChBoxSelAll = new QCheckBox(right);
    RRF_ChBoxSelAll->setObjectName(QStringLiteral("RRF_ChBoxSelAll"));
    rrl->addWidget(RRF_LabelSelectedDate);
    rrl->addWidget(RRF_ListViewHives, 1);
    rrl->addWidget(RRF_ChBoxSelAll);
    split->addWidget(panel);
    split->addWidget(right);
    // Starting split in pixels. LoadIni replaces it with the stored panel width when settings
    // exist.
    split->setSizes({220, 600});
    rl->addWidget(split, 1);
    Notebook1->addWidget(pageRestore);

    // Status and bottom bar.
    LblStatus1 = new TToolStatusLabel(this);
    LblStatus1->setObjectName(QStringLiteral("LblStatus1"));
    LblStatus2 = new TWordWrapLabel(this);
    LblStatus2->setObjectName(QStringLiteral("LblStatus2"));
    body->addWidget(LblStatus1);
    body->addWidget(LblStatus2);
    auto* prog = new QHBoxLayout;
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // The bar carries no text; LabelProgress beside it shows the percent written by OnProgress.
    ProgressBar->setTextVisible(false);
    LabelProgress = new QLabel(this);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    prog->addWidget(ProgressBar, 1);
    prog->addWidget(LabelProgress);
    body->addLayout(prog);
    // The line above the bottom bar, and the restore-point button at its right end.
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("FlatPanelRestorePoint"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(2);
    // ShowFrame hides this line on releases for which OffersSystemBackup is false.
    FlatPanelRestorePoint = line;
    body->addWidget(line);
    auto* bottom = new QHBoxLayout;
    BitBtnHelpBtn = MakeButton(this, QStringLiteral("BitBtnHelp"));
    BitBtnBack = MakeButton(this, QStringLiteral("BitBtnBack"));
    BitBtnStop = MakeButton(this, QStringLiteral("BitBtnStop"));
    BitBtnNext = MakeButton(this, QStringLiteral("BitBtnNext"));
    RRF_BtnRestoreSystemPoint = MakeButton(this, QStringLiteral("RRF_BtnRestoreSystemPoint"));
    // The help button sits in the header's band, not in the bottom bar.
    Header->AddBandWidget(BitBtnHelpBtn);
    bottom->addWidget(BitBtnBack);
    bottom->addWidget(BitBtnStop);
    bottom->addWidget(BitBtnNext);
    bottom->addStretch(1);
    bottom->addWidget(RRF_BtnRestoreSystemPoint);
    body->addLayout(bottom);
    // BitBtnHelp and BitBtnHelpBtn name the same button.
    BitBtnHelp = BitBtnHelpBtn;

    // The buttons' work goes through the exception guard: an unexpected exception ends in the
    // bug report, never in the toolkit's event dispatch.
    connect(BitBtnBack, &QPushButton::clicked, this, [this] { RunGuarded([this] { CloseFrame(); }); });
    // Next acts on the visible page: a backup on page 0, a restore on page 1.
    connect(BitBtnNext, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            if (Notebook1->currentIndex() == 0)
                RBF_StartBackup();
            else
                RRF_RestoreFullBackup();
        });
    });
    connect(BitBtnStop, &QPushButton::clicked, this, [this] { RunGuarded([this] { BitBtnStopClick(); }); });
    connect(RRF_BtnDeleteBackup, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { RRF_BtnDeleteBackupClick(); }); });
    connect(RRF_BtnRestoreSystemPoint, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { RRF_BtnRestoreSystemPointClick(); }); });
    // A folder is judged when it is taken (Enter, Browse, Start, closing), never as it is typed: a
    // name on its way to a good one ("C:\CON" to "C:\CONFIG") is no refusal.
    for (QLineEdit* edit : {RBF_EditPath, RRF_EditPath}) {
        // Typing only refreshes the enabled state, since Next needs a non-empty field. m_folder is
        // not touched until the folder is taken.
        connect(edit, &QLineEdit::textEdited, this, [this] { SetEnabledItems(); });
        connect(edit, &QLineEdit::returnPressed, this, [this] { RunGuarded([this] { FolderFieldTaken(); }); });
    }
    for (QPushButton* browse : {RBF_BtnBrowse, RRF_BtnBrowse})
        connect(browse, &QPushButton::clicked, this, [this, &services, browse] {
            QString chosen;
            if (!ChooseFolderW(services, this, QString(), m_folder, chosen))
                return;
            (browse == RBF_BtnBrowse ? RBF_EditPath : RRF_EditPath)->setText(chosen);
            RunGuarded([this] { FolderFieldTaken(); });
        });
    // itemChanged also fires for the page's own row edits. The handlers return early while
    // m_updating is set.
    connect(RBF_ListViewHives, &QTreeWidget::itemChanged, this, &TCVN_RegBackupFull::RBF_ListViewHivesChange);
    connect(RBF_ChBoxSelAll, &QCheckBox::clicked, this, &TCVN_RegBackupFull::RBF_ChBoxSelAllClick);
    connect(RRF_ListViewHives, &QTreeWidget::itemChanged, this, &TCVN_RegBackupFull::RRF_ListViewHivesChange);
    connect(RRF_ChBoxSelAll, &QCheckBox::clicked, this, &TCVN_RegBackupFull::RRF_ChBoxSelAllClick);
    // The column is dropped: the backups list has only one.
    connect(RRF_ListViewBackups, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* row, int) { RRF_ListViewBackupsItemChecked(row); });
    connect(RRF_ListViewBackups->header(), &QHeaderView::sectionClicked, this,
            &TCVN_RegBackupFull::RRF_ListViewBackupsColumnClick);
    connect(RRF_ListViewBackups, &QTreeWidget::currentItemChanged, this, [this] { RRF_ListViewBackupsSelectItem(); });
}

// Second stage of construction. m_canClose stays false throughout, so the page cannot be closed
// half set up. m_created is set last, so SetLangCaptions does not call ShowFrame during this first
// pass but does on later language changes. LoadIni runs after the lists exist because it loads
// their column widths, and it sets the folder through RBF_SetFullBackupPath.
void TCVN_RegBackupFull::FrameCreate(QObject* sender)
{
    TTraceScope trace("TCVN_RegBackupFull.FrameCreate");
    m_canClose = false;
    HelpContext = m_frameMode == kFrameModeRestore ? kHelpRestore : kHelpBackup;
    SetButtonImages();
    SetLangCaptions(sender);
    RBF_CreateHiveList();
    LoadIni();
    ToolPage_SetLiveTranslateEvents(this);
    m_created = true;
    m_busy = false;
    LblStatus1->clear();
    LblStatus2->clear();
    ProgressBar->hide();
    LabelProgress->hide();
    m_canClose = true;
}

// Rebuilds the hive list and its run from scratch, destroying the old pair first. The run's four
// callbacks capture this and route its reports into the page; the destructor destroys both before
// the page goes.
void TCVN_RegBackupFull::RBF_CreateHiveList()
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_CreateHiveList");
    RBF_DestroyHiveList();
    m_list = std::make_unique<THiveListDll>(this, true, QStringLiteral("cleartmp.cmd"), QStringLiteral("DelTempStaff"));
    m_run = std::make_unique<TFullBackupRun>(*m_list);
    m_run->OnHiveStart = [this](THiveListDll::TItem item) { OnHiveStart(item); };
    m_run->OnHiveDone = [this](THiveListDll::TItem item) { OnHiveDone(item); };
    m_run->OnProgress = [this](int done, int total) { OnProgress(done, total); };
    m_run->OnEnd = [this] { RBF_OnFinishBackup(); };
}

// The run is constructed from a reference to *m_list in RBF_CreateHiveList, so it may refer to the
// list until it is gone. Resetting an empty unique_ptr does nothing, so this also serves as the
// first step of RBF_CreateHiveList and the destructor.
void TCVN_RegBackupFull::RBF_DestroyHiveList()
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_DestroyHiveList");
    // The run goes before the list it works on.
    m_run.reset();
    m_list.reset();
}

bool TCVN_RegBackupFull::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RRF_ListViewBackups && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeat releases are skipped, so a held key acts once, on its real release. The
        // event is never consumed; the base filter still sees it.
        if (!key->isAutoRepeat())
            RunGuarded([this, code = key->key()] { RRF_ListViewBackupsKeyUp(code); });
    }
    return TPageFrame::eventFilter(watched, event);
}

void TCVN_RegBackupFull::BitBtnStopClick()
{
    procStopBackup();
}

// Acts only while the run is running. bFullBackupStopped is set before Stop so that
// RBF_OnFinishBackup reports a stop, not a failure, when the run's end arrives.
void TCVN_RegBackupFull::procStopBackup()
{
    TTraceScope trace("TCVN_RegBackupFull.procStopBackup");
    TCvnServices& services = Services();
    if (m_run && m_run->IsRunning()) {
        bFullBackupStopped = true;
        m_run->Stop();
        SetStatus(LangI(services, 307), LangI(services, 166));
    }
}

void TCVN_RegBackupFull::SetButtonImages()
{
    TTraceScope trace("TCVN_RegBackupFull.SetButtonImages");
    TCvnServices& services = Services();
    const QList<QIcon>& glyphs = hImageListBtn20(services);
    const std::pair<QPushButton*, int> buttons[] = {
        {BitBtnBack, 18},    {BitBtnNext, 3},     {BitBtnStop, 9},           {RBF_BtnBrowse, 21},
        {RRF_BtnBrowse, 21}, {BitBtnHelpBtn, 24}, {RRF_BtnDeleteBackup, 27}, {RRF_BtnRestoreSystemPoint, 39},
    };
    // Each pair gives a button and its index in the list hImageListBtn20 returns. An index past
    // that list's end yields a null icon through QList::value.
    for (const auto& [button, glyph] : buttons)
        button->setIcon(glyphs.value(glyph));
}

// Returns true only for the releases listed; any other WinVersionId gives false. ShowFrame uses
// this to show the restore-point line and button and to extend the step text.
bool TCVN_RegBackupFull::OffersSystemBackup()
{
    TTraceScope trace("TCVN_RegBackupFull.OffersSystemBackup");
    switch (WinVersionId) {
    case TWinVersionId::wv2000:
    case TWinVersionId::wvXP:
    case TWinVersionId::wvXPPro64:
    case TWinVersionId::wv2003:
    case TWinVersionId::wv2003R2:
    case TWinVersionId::wvVista:
    case TWinVersionId::wv7:
    case TWinVersionId::wv8:
    case TWinVersionId::wv81:
    case TWinVersionId::wv10Beta:
    case TWinVersionId::wv10:
        return true;
    default:
        return false;
    }
}

namespace {

/// Windows 2000 and 2003 made a system-state backup where later releases make a restore point.
bool SystemStateRelease()
{
    return WinVersionId == TWinVersionId::wv2000 || WinVersionId == TWinVersionId::wv2003 ||
           WinVersionId == TWinVersionId::wv2003R2;
}

} // namespace

// Sets the fixed captions from the language table. The mode-dependent texts (title, step text,
// Next and the restore-point button) are set in ShowFrame, which is run again here once the page
// exists so a language change reaches them too.
void TCVN_RegBackupFull::SetLangCaptions(QObject*)
{
    TTraceScope trace("TCVN_RegBackupFull.SetLangCaptions");
    TCvnServices& services = Services();
    BitBtnHelpBtn->setText(LangI(services, 268));
    BitBtnBack->setText(LangI(services, 269));
    BitBtnStop->setText(LangI(services, 56));
    RBF_BtnBrowse->setText(LangI(services, 2));
    RRF_BtnBrowse->setText(LangI(services, 2));
    RRF_BtnDeleteBackup->setText(LangI(services, 439));
    RBF_LabelFolder->setText(LangI(services, 447));
    RRF_LabelFolder->setText(LangI(services, 447));
    // The placeholder is filled with an empty string, so no date shows until the label is set
    // again.
    RRF_LabelSelectedDate->setText(FormatWinW(LangI(services, 481), {QString()}));
    // The same four headings go to both hive lists, which MakeHiveList built alike.
    const QStringList heads{LangI(services, 277), LangI(services, 279), LangI(services, 283), LangI(services, 278)};
    RBF_ListViewHives->setHeaderLabels(heads);
    RRF_ListViewHives->setHeaderLabels(heads);
    RRF_ListViewBackups->setHeaderLabels({LangI(services, 136)});
    UpdateSelAllCaption();
    if (m_created)
        ShowFrame(nullptr);
}

// With no hives, it reports the reason and closes the page, except in an automatic run. Otherwise
// it switches Notebook1 to the mode's page, sets that mode's texts, refills the page's list and
// shows any refusal of the kept folder. m_canClose is false while it works and true again at each
// exit.
void TCVN_RegBackupFull::ShowFrame(QObject*)
{
    TTraceScope trace("TCVN_RegBackupFull.ShowFrame");
    TCvnServices& services = Services();
    if (!m_list || m_list->GetCount() < 1) {
        // Without the machine's hives there is nothing to back up and no safety backup before a
        // restore: say so and go back to the home page.
        QString why = m_list ? m_list->LastError() : QString();
        // With no error from the list, the reason shown is "-" when TMachine has a current
        // machine, and a language message otherwise.
        if (why.isEmpty())
            why = TMachine::HasCurrent() ? QStringLiteral("-") : LangM(services, 1901);
        m_canClose = true;
        // In an automatic run there is no box and no close: the status line carries the reason,
        // and CreateAutoBackup goes on to a start that will be refused.
        if (m_auto) {
            SetStatus(LangI(services, 302), FormatWinW(LangM(services, 1200), {why}));
            return;
        }
        (void)procagent_MsgDlg(services, FormatWinW(LangM(services, 1200), {why}), MB_OK | MB_ICONERROR, 0);
        CloseFrame();
        return;
    }
    m_canClose = false;
    // Only the releases that have restore points (or a system-state backup) show the line.
    FlatPanelRestorePoint->setVisible(OffersSystemBackup());
    RRF_BtnRestoreSystemPoint->setVisible(OffersSystemBackup() && m_frameMode != 0);
    if (m_frameMode == kFrameModeBackup) {
        Header->SetSteps({LangI(services, 508), LangI(services, 509)}, 1);
        Notebook1->setCurrentIndex(0);
        HelpContext = kHelpBackup;
        BitBtnNext->setText(LangI(services, 440));
        RRF_BtnRestoreSystemPoint->setText(LangI(services, SystemStateRelease() ? 2002 : 2001));
        LabelTop->setText(StripHotkeyW(LangI(services, 302)));
        LabelInnerStep1->setText(FormatWinW(LangI(services, 358), {StripHotkeyW(LangI(services, 440))}) +
                                 (OffersSystemBackup() ? QLatin1Char('\n') + LangI(services, 365) : QString()));
        // The field shows the kept folder, dropping anything typed earlier and not taken.
        RBF_EditPath->setText(m_folder);
        Notebook1PageChanged();
        ShowKeptFolderRefusal();
    } else if (m_frameMode == kFrameModeRestore) {
        Header->SetSteps({LangI(services, 510), LangI(services, 511)}, 1);
        Notebook1->setCurrentIndex(1);
        HelpContext = kHelpRestore;
        BitBtnNext->setText(LangI(services, 441));
        RRF_BtnRestoreSystemPoint->setText(LangI(services, SystemStateRelease() ? 370 : 369));
        LabelTop->setText(StripHotkeyW(LangI(services, 303)));
        LabelInnerStep1->setText(FormatWinW(LangI(services, 124), {StripHotkeyW(LangI(services, 441))}) +
                                 (OffersSystemBackup() ? QLatin1Char('\n') + LangI(services, 41) : QString()));
        RRF_EditPath->setText(m_folder);
        // The restore listing starts at the kept folder. FolderFieldTaken may later point
        // m_viewFolder at another existing folder for this visit only.
        m_viewFolder = m_folder;
        Notebook1PageChanged();
        ShowKeptFolderRefusal();
    } else {
        // Any other mode shows neither page.
        Notebook1->hide();
    }
    ProgressBar->hide();
    LabelProgress->hide();
    SetEnabledItems();
    m_canClose = true;
}

// Refills the visible page's list and gives it focus. ShowFrame calls it after setting the page
// index.
void TCVN_RegBackupFull::Notebook1PageChanged()
{
    TTraceScope trace("TCVN_RegBackupFull.Notebook1PageChanged");
    if (Notebook1->currentIndex() == 0) {
        RBF_ShowHivesBackup();
        RBF_ListViewHives->setFocus();
    } else {
        RRF_ShowBackups();
        RRF_ListViewBackups->setFocus();
    }
}

// The main window may close the page only when no step is under way: m_canClose covers FrameCreate
// and ShowFrame, and m_busy covers a backup run or restore point creation.
bool TCVN_RegBackupFull::GetCanClose()
{
    return m_canClose && !m_busy;
}

// Does nothing while busy. Otherwise it takes the typed folder if accepted; a refused one is
// dropped without a word and the kept folder is saved instead. The settings are saved before the
// base class closes.
void TCVN_RegBackupFull::CloseFrame()
{
    TTraceScope trace("TCVN_RegBackupFull.CloseFrame");
    if (m_busy)
        return;
    (void)TakeTypedFolder();
    SaveIni();
    TPageFrame::CloseFrame();
}

std::int64_t TCVN_RegBackupFull::RBF_GetFullBackupsSize() const
{
    // 0 when no folder is set, so an empty path is never measured.
    return m_folder.isEmpty() ? 0 : GetFolderSizeW(m_folder);
}

// Makes folder the kept one for both modes: m_folder and m_viewFolder change, and each edit field
// is written only when its text differs. The folder is not judged here. TakeTypedFolder checks
// before calling, and LoadIni passes a stored or default folder.
void TCVN_RegBackupFull::RBF_SetFullBackupPath(const QString& folder)
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_SetFullBackupPath");
    m_folder = folder;
    m_viewFolder = folder;
    // The system report lists the folder with the program's other folders.
    if (TPelloryHandler* trace = TraceHandler(); trace && !folder.isEmpty())
        (void)trace->AddFolder(folder);
    if (RBF_EditPath->text() != folder)
        RBF_EditPath->setText(folder);
    if (RRF_EditPath->text() != folder)
        RRF_EditPath->setText(folder);
}

QString TCVN_RegBackupFull::FullBackupFolderRefusal(const QString& folder)
{
    // Returns the refusal text for folder as a new backup root, empty when accepted. "/" becomes
    // "\" first, so "C:/x" and "C:\x" are judged alike.
    return FullBackupNewRootProblem(QString(folder).replace(QLatin1Char('/'), QLatin1Char('\\')));
}

namespace {

/// A reason as a part of a sentence: without its own full stop.
QString ReasonPart(QString reason)
{
    reason = reason.trimmed();
    // Example: " The name is reserved.. " becomes "The name is reserved", ready to sit inside
    // another message.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

} // namespace

// Reads the field of the current mode's page. If it differs from m_folder after "/" is turned into
// "\" on both sides, FullBackupFolderRefusal judges it, and an accepted folder is kept through
// RBF_SetFullBackupPath. On refusal the kept folder stays, and the message naming typed folder,
// reason and kept folder is traced, handed to notTaken when given, and false is returned. Outside
// both modes nothing is taken and true is returned.
bool TCVN_RegBackupFull::TakeTypedFolder(QString* notTaken)
{
    TTraceScope trace("TCVN_RegBackupFull.TakeTypedFolder");
    if (m_frameMode != kFrameModeBackup && m_frameMode != kFrameModeRestore)
        return true;
    const QLineEdit* edit = m_frameMode == kFrameModeRestore ? RRF_EditPath : RBF_EditPath;
    const QString typed = QString(edit->text()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // An unchanged folder is accepted without being judged again, so a kept folder the rule
    // refuses does not block closing or taking. proc_StartBackupMsg still judges it before a
    // backup.
    if (typed == QString(m_folder).replace(QLatin1Char('/'), QLatin1Char('\\')))
        return true;
    if (const QString problem = FullBackupFolderRefusal(typed); !problem.isEmpty()) {
        const QString text =
            ToolPage_MessageWith(Services(), 2008, {ShownPath(typed), ReasonPart(problem), ShownPath(m_folder)});
        TraceMsgW(text);
        if (notTaken)
            *notTaken = text;
        return false;
    }
    RBF_SetFullBackupPath(typed);
    return true;
}

// Runs on Enter or after Browse. A taken folder clears an earlier refusal, but only while the
// status line still shows that same text, so a newer message survives; in restore mode the listing
// then moves to the new folder. A folder not taken leaves its reason in the status line and in
// m_notTakenShown for that later clearing.
void TCVN_RegBackupFull::FolderFieldTaken()
{
    TTraceScope trace("TCVN_RegBackupFull.FolderFieldTaken");
    const bool restore = Notebook1->currentIndex() == 1;
    QString why;
    if (TakeTypedFolder(&why)) {
        // What the status line said of a folder not taken goes with it.
        if (!m_notTakenShown.isEmpty() && LblStatus2->text() == m_notTakenShown)
            SetStatus(QString(), QString());
        m_notTakenShown.clear();
        if (restore) {
            m_viewFolder = m_folder;
            RRF_ShowBackups();
        }
        SetEnabledItems();
        return;
    }
    if (restore) {
        // A folder that is there and that the backups refuse to take (a device's name an older build
        // made) is listed for this visit, and stays untaken.
        const QString typed = QString(RRF_EditPath->text()).replace(QLatin1Char('/'), QLatin1Char('\\'));
        // Reading backups uses the looser FullBackupRootProblem rule, writing new ones the
        // stricter refusal. An existing folder that passes the first is listed, and the message is
        // replaced by one that names the refusal reason and the kept folder.
        if (DirectoryExistsW(typed) && FullBackupRootProblem(typed).isEmpty()) {
            m_viewFolder = typed;
            RRF_ShowBackups();
            why = ToolPage_MessageWith(
                Services(), 2009, {ShownPath(typed), ReasonPart(FullBackupFolderRefusal(typed)), ShownPath(m_folder)});
        }
    }
    // The null title keeps the status title; only the message line changes.
    SetStatus(QString(), why);
    m_notTakenShown = why;
    SetEnabledItems();
}

void TCVN_RegBackupFull::ShowKeptFolderRefusal()
{
    // Called by ShowFrame after the list is refilled. It shows a note only when the kept folder
    // itself would be refused as a new root. In restore mode a non-empty m_listedReason suppresses
    // the note. Storing it in m_notTakenShown lets FolderFieldTaken clear it once another folder
    // is taken.
    TTraceScope trace("TCVN_RegBackupFull.ShowKeptFolderRefusal");
    const QString problem = FullBackupFolderRefusal(m_folder);
    if (problem.isEmpty())
        return;
    // The listing says already why it lists nothing; else the backups there are listed and only new ones
    // cannot be made. The word goes once another folder is taken.
    if (m_frameMode == kFrameModeBackup)
        m_notTakenShown = ToolPage_MessageWith(Services(), 2010, {ShownPath(m_folder), ReasonPart(problem)});
    else if (m_listedReason.isEmpty())
        m_notTakenShown = ToolPage_MessageWith(Services(), 2012, {ShownPath(m_folder), ReasonPart(problem)});
    else
        return;
    SetStatus(QString(), m_notTakenShown);
}

void TCVN_RegBackupFull::LoadIni()
{
    // Reads the folder, last backup date, column widths and panel width when main settings exist.
    // With no settings or no stored folder it falls back to DefaultFullBackupRoot. m_storedFolder
    // records exactly what was read, possibly empty; SaveIni compares against it so it writes only
    // a changed folder.
    TTraceScope trace("TCVN_RegBackupFull.LoadIni");
    QString folder;
    if (TNTSettingsStorageW* s = Services().Settings().MainSettings.get()) {
        s->EnsureLoaded();
        folder = s->ReadString(kSection, QStringLiteral("FullBackupPath"), QString());
        m_storedFolder = folder;
        // Read as a floating-point value, 0 when never stored.
        dtLastFullRegBackup = s->ReadFloat(kSection, QStringLiteral("DateLastFullRegBackup"), 0);
        const std::uint32_t dpi = WidgetDpi(this);
        LoadColumnWidths(*s, kSection, QStringLiteral("RBFLVC.Width."), RBF_ListViewHives, dpi);
        LoadColumnWidths(*s, kSection, QStringLiteral("RRFLVC.Width."), RRF_ListViewHives, dpi);
        LoadColumnWidths(*s, kSection, QStringLiteral("RRFLVBC.Width."), RRF_ListViewBackups, dpi);
        // The stored width is unscaled; it passes ClampStoredWidth with 220 as its default and is
        // then turned into pixels for this screen. SaveIni stores it back through UnscaleDpi.
        const int panel = ClampStoredWidth(s->ReadInteger(kSection, QStringLiteral("PanelBackupsWidth"), 220), 220);
        RRF_Splitter1->setSizes({ScaleDpi(dpi, panel), ScaleDpi(dpi, 600)});
    }
    if (folder.isEmpty())
        folder = DefaultFullBackupRoot();
    // The stored folder is kept even if the rule would refuse it; ShowKeptFolderRefusal reports
    // that later.
    RBF_SetFullBackupPath(folder);
}

void TCVN_RegBackupFull::SaveIni()
{
    TTraceScope trace("TCVN_RegBackupFull.SaveIni");
    TCvnServices& services = Services();
    TNTSettingsStorageW* s = services.Settings().MainSettings.get();
    if (!s)
        return;
    s->EnsureLoaded();
    // The folder is written when another one was taken, and only one the backups may use: a folder they
    // refuse is never stored by any road, and one stored so by hand or an older build stays as it is.
    if (m_folder != m_storedFolder && FullBackupFolderRefusal(m_folder).isEmpty()) {
        s->WriteString(kSection, QStringLiteral("FullBackupPath"), m_folder);
        m_storedFolder = m_folder;
    }
    // Only the backup page writes the date; the restore page leaves it as stored.
    if (m_frameMode == kFrameModeBackup)
        s->WriteFloat(kSection, QStringLiteral("DateLastFullRegBackup"), dtLastFullRegBackup);
    const std::uint32_t dpi = WidgetDpi(this);
    SaveColumnWidths(*s, kSection, QStringLiteral("RBFLVC.Width."), RBF_ListViewHives, dpi);
    SaveColumnWidths(*s, kSection, QStringLiteral("RRFLVC.Width."), RRF_ListViewHives, dpi);
    SaveColumnWidths(*s, kSection, QStringLiteral("RRFLVBC.Width."), RRF_ListViewBackups, dpi);
    // An empty splitter or a collapsed panel (width 0) keeps the stored width.
    if (!RRF_Splitter1->sizes().isEmpty() && RRF_Splitter1->sizes().first() > 0)
        s->WriteInteger(kSection, QStringLiteral("PanelBackupsWidth"), UnscaleDpi(dpi, RRF_Splitter1->sizes().first()));
    // A failed file write is reported in the status line, not in a box.
    if (!s->UpdateFile())
        SetStatus(QString(), LangM(services, 1304));
}

void TCVN_RegBackupFull::SetStatus(const QString& title, const QString& message)
{
    TTraceScope trace("TCVN_RegBackupFull.SetStatus");
    // A null title leaves the title label as it is. Callers that change only the message pass
    // QString() for the title.
    if (!title.isNull())
        LblStatus1->setText(title);
    LblStatus2->setText(message);
}

void TCVN_RegBackupFull::SetStatusNotice(const QString& message, int level)
{
    TTraceScope trace("TCVN_RegBackupFull.SetStatusNotice");
    // The same text goes to the status line, the trace and the agent with its level.
    SetStatus(QString(), message);
    TraceMsgW(message);
    procagent_NotifyAgent(message, level);
}

// ---- backup mode ----------------------------------------------------------------------------------

void TCVN_RegBackupFull::FillTotalRow(QTreeWidget* list)
{
    // Sums the sizes of all hive rows into the total row, the row with no hive item, making it
    // bold when the list has none. Every row lacking an item counts as the total row; the last one
    // is reused. Example: hives of 1000 and 2500 bytes give 3500, formatted by Thousands.
    TTraceScope trace("TCVN_RegBackupFull.FillTotalRow");
    TCvnServices& services = Services();
    std::int64_t total = 0;
    QTreeWidgetItem* last = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (THiveListDll::TItem item = ItemOfRow(row); item && m_list)
            total += m_list->GetItemSize(item);
        else
            last = row;
    }
    if (!last) {
        last = new THiveRow(list);
        // Enabled only: the total row can be neither selected nor checked, and
        // RBF_ListViewHivesChange clears any check state it gets.
        last->setFlags(Qt::ItemIsEnabled);
        QFont bold = last->font(0);
        bold.setBold(true);
        for (int c = 0; c < 4; ++c)
            last->setFont(c, bold);
    }
    last->setText(kColCaption, LangI(services, 477));
    // The sum uses m_list's current sizes, not the row texts.
    last->setText(kColSize, Thousands(total));
    last->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);
}

void TCVN_RegBackupFull::RBF_ShowHivesBackup()
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_ShowHivesBackup");
    // Rebuilds the backup list from m_list. Every hive gets a checked row and is also marked
    // selected in m_list, so list and selection agree. m_updating mutes the itemChanged signals
    // raised while building.
    const QScopedValueRollback guard(m_updating, true);
    RBF_ListViewHives->clear();
    if (!m_list)
        return;
    (void)m_list->EnumItems([this](THiveListDll::TItem item, const QString& keyPath, const QString& fileName,
                                   std::int64_t size, std::int64_t) {
        auto* row = new THiveRow(RBF_ListViewHives);
        // kHiveRowRole marks real hive rows. UpdateSelAllCaption counts only rows that carry it.
        row->setData(0, kHiveRowRole, true);
        row->setText(kColCaption, keyPath);
        row->setText(kColSize, Thousands(size));
        // kSizeRole keeps the raw byte count next to the formatted text.
        row->setData(kColSize, kSizeRole, qlonglong(size));
        row->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(kColStatus, Qt::AlignRight | Qt::AlignVCenter);
        row->setText(kColFile, fileName);
        // The stored pointer lets ItemOfRow and RowOfItem map between rows and items.
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(item)));
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
        SetHivePicture(row, kHivePictureListed);
        m_list->SetItemSelected(item, true);
    });
    // The total row is added after the hive rows, so it starts at the bottom.
    FillTotalRow(RBF_ListViewHives);
    UpdateSelAllCaption();
}

void TCVN_RegBackupFull::RBF_ListViewHivesChange(QTreeWidgetItem* row, int column)
{
    // Copies a user's check on a hive row into m_list's selection. Edits to other columns and any
    // change while m_updating is set are ignored, so rebuilds and run updates leave the selection
    // alone.
    if (m_updating || column != 0 || !m_list || !row)
        return;
    const QScopedValueRollback guard(m_updating, true);
    THiveListDll::TItem item = ItemOfRow(row);
    if (!item) {
        row->setData(0, Qt::CheckStateRole, QVariant()); // the total row is never checked
        return;
    }
    m_list->SetItemSelected(item, row->checkState(0) == Qt::Checked);
    UpdateSelAllCaption();
    SetEnabledItems();
}

void TCVN_RegBackupFull::RBF_ChBoxSelAllClick()
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_ChBoxSelAllClick");
    // Checks or clears every hive row together with its selection. The total row is skipped
    // because ItemOfRow gives it no item, and m_updating keeps each setCheckState from re-entering
    // RBF_ListViewHivesChange.
    if (m_updating || !m_list)
        return;
    const QScopedValueRollback guard(m_updating, true);
    const bool on = RBF_ChBoxSelAll->isChecked();
    for (int i = 0; i < RBF_ListViewHives->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = RBF_ListViewHives->topLevelItem(i);
        if (THiveListDll::TItem item = ItemOfRow(row)) {
            row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
            m_list->SetItemSelected(item, on);
        }
    }
    UpdateSelAllCaption();
    SetEnabledItems();
}

void TCVN_RegBackupFull::UpdateSelAllCaption()
{
    // Counts checked rows among those marked with kHiveRowRole and formats both counts into the
    // mode's select-all caption. Example: 5 hive rows with 3 checked gives the arguments 3 and 5
    // and leaves the box unchecked; 5 of 5 checks it. An empty list leaves it unchecked. The box's
    // signals are blocked while its state is set.
    TTraceScope trace("TCVN_RegBackupFull.UpdateSelAllCaption");
    TCvnServices& services = Services();
    QTreeWidget* list = m_frameMode == kFrameModeRestore ? RRF_ListViewHives : RBF_ListViewHives;
    int rows = 0;
    int checked = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        if (!row->data(0, kHiveRowRole).toBool())
            continue;
        ++rows;
        if (row->checkState(0) == Qt::Checked)
            ++checked;
    }
    QCheckBox* box = m_frameMode == kFrameModeRestore ? RRF_ChBoxSelAll : RBF_ChBoxSelAll;
    box->setText(FormatWinW(LangI(services, 127), {checked, rows}));
    const QSignalBlocker block(box);
    box->setChecked(rows > 0 && checked == rows);
}

void TCVN_RegBackupFull::SetEnabledItems()
{
    // Recomputes each control's state from m_busy and the visible page; it is called after every
    // change that can affect Next. On page 0, Next needs a hive selected in m_list and a non-empty
    // folder field. On page 1 it needs a current backup, at least one file from CheckedBackupFiles
    // and a non-empty field. Stop shows only while busy.
    TTraceScope trace("TCVN_RegBackupFull.SetEnabledItems");
    const bool idle = !m_busy;
    BitBtnBack->setEnabled(idle);
    BitBtnHelpBtn->setEnabled(idle);
    BitBtnStop->setVisible(m_busy);
    RRF_BtnRestoreSystemPoint->setEnabled(idle);
    if (Notebook1->currentIndex() == 0) {
        // The field's text is tested, not m_folder, so an untaken typed folder still enables Next;
        // RBF_StartBackup then takes or refuses it.
        BitBtnNext->setEnabled(idle && m_list && m_list->GetSelectedCount() > 0 && !RBF_EditPath->text().isEmpty());
        RBF_ChBoxSelAll->setEnabled(idle);
        RBF_EditPath->setEnabled(idle);
        RBF_BtnBrowse->setEnabled(idle);
        // While busy the hive rows lose their check boxes; they come back when idle.
        RBF_ShowHiveChecks(idle);
    } else {
        bool anyChecked = false;
        int current = -1;
        for (int i = 0; i < RRF_ListViewBackups->topLevelItemCount(); ++i)
            if (RRF_ListViewBackups->topLevelItem(i)->checkState(0) == Qt::Checked) {
                anyChecked = true;
                current = i;
            }
        (void)current;
        BitBtnNext->setEnabled(idle && RRF_ListViewBackups->currentItem() && !CheckedBackupFiles().isEmpty() &&
                               !RRF_EditPath->text().isEmpty());
        RRF_ChBoxSelAll->setEnabled(idle);
        // Delete needs only some checked backup, not a current one.
        RRF_BtnDeleteBackup->setEnabled(idle && anyChecked);
        RRF_EditPath->setEnabled(idle);
        RRF_BtnBrowse->setEnabled(idle);
    }
}

void TCVN_RegBackupFull::RBF_ShowHiveChecks(bool shown)
{
    // The list itself stays enabled: the rows show the run's progress and can be scrolled. Each row
    // changes at once (its flags and its box), unseen by the list's change handlers.
    const QScopedValueRollback guard(m_updating, true);
    const QSignalBlocker block(RBF_ListViewHives);
    for (int i = 0; i < RBF_ListViewHives->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = RBF_ListViewHives->topLevelItem(i);
        const THiveListDll::TItem item = ItemOfRow(row);
        const bool checkable = row->flags().testFlag(Qt::ItemIsUserCheckable);
        // Leaves alone the total row, rows already in the wanted state, and every row when there
        // is no list.
        if (!item || !m_list || checkable == shown)
            continue;
        if (shown) {
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // Returned boxes follow m_list's selection, not their state before hiding. After a
            // run, saved hives come back unchecked because OnHiveDone deselected them.
            row->setCheckState(0, m_list->IsItemSelected(item) ? Qt::Checked : Qt::Unchecked);
        } else {
            row->setFlags(row->flags() & ~Qt::ItemIsUserCheckable);
            row->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
}

void TCVN_RegBackupFull::RBF_StartBackup()
{
    // Starts a backup through three gates: take the typed folder, pass proc_StartBackupMsg's
    // checks, then start the run. Each refusal leaves its reason in m_refusal, and only an
    // automatic run skips the boxes. The busy cursor is set only after a successful start;
    // RBF_OnFinishBackup restores it.
    TTraceScope trace("TCVN_RegBackupFull.RBF_StartBackup");
    TCvnServices& services = Services();
    if (m_busy || !m_list)
        return;
    m_refusal.clear();
    // The folder typed is taken first: a refused one starts nothing, and the kept folder stays.
    if (QString notTaken; !TakeTypedFolder(&notTaken)) {
        m_refusal = notTaken;
        // Keeping the text lets FolderFieldTaken clear it from the status line once a folder is
        // taken.
        m_notTakenShown = notTaken;
        SetStatusNotice(m_refusal, kNoticeError);
        if (!m_auto)
            procagent_MsgDlg(services, m_refusal, MB_ICONERROR | MB_OK, 0);
        return;
    }
    if (!proc_StartBackupMsg())
        return;
    QString why;
    if (!procStartBackup(&why)) {
        m_refusal = why;
        // The run did not start: undo what RBF_OnBeforeStartSave set (busy state and the shown
        // progress) so the page is usable again.
        m_busy = false;
        ProgressBar->hide();
        LabelProgress->hide();
        SetStatus(LangI(services, 302), why);
        SetEnabledItems();
        if (!m_auto)
            procagent_MsgDlg(services, why, MB_ICONERROR | MB_OK, 0);
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetStatus(LangI(services, 302), LangI(services, 166));
}

bool TCVN_RegBackupFull::proc_StartBackupMsg()
{
    // Checks in order, each able to end the start with a reason in m_refusal: a folder is set, a
    // hive is selected, the folder is accepted as a new root, the folder exists or is created, and
    // the drive has room. Row sizes and status cells are refreshed from m_list before the folder
    // is made, so a later run starts with clean status cells.
    TTraceScope trace("TCVN_RegBackupFull.proc_StartBackupMsg");
    TCvnServices& services = Services();
    if (m_folder.isEmpty()) {
        m_refusal = LangM(services, 118);
        if (!m_auto)
            procagent_MsgDlg(services, m_refusal, MB_ICONWARNING | MB_OK, 0);
        return false;
    }
    // No box here: Next is disabled while nothing is selected, so only m_refusal carries this
    // reason.
    if (m_list->GetSelectedCount() < 1) {
        m_refusal = LangM(services, 1991);
        return false;
    }
    // The folder as typed is a Windows path of the machine, "/" taken as "\": one without drive and
    // root, or one the backups cannot take (a link on the way), is refused before anything is made.
    if (m_folder.contains(QLatin1Char('/')))
        RBF_SetFullBackupPath(QString(m_folder).replace(QLatin1Char('/'), QLatin1Char('\\')));
    if (const QString problem = FullBackupNewRootProblem(m_folder); !problem.isEmpty()) {
        // Nothing was tried: the refusal never says the folder "could not be created", only that the
        // backup cannot be written there, and the rule's reason.
        m_refusal = FormatWinW(LangM(services, 16), {m_folder}) + QLatin1Char(' ') + NothingMadeSentence(problem);
        SetStatusNotice(m_refusal, kNoticeError);
        if (!m_auto)
            procagent_MsgDlg(services, m_refusal, MB_ICONERROR | MB_OK, 0);
        return false;
    }
    {
        const QScopedValueRollback guard(m_updating, true);
        for (int i = 0; i < RBF_ListViewHives->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = RBF_ListViewHives->topLevelItem(i);
            if (THiveListDll::TItem item = ItemOfRow(row)) {
                row->setText(kColSize, Thousands(m_list->GetItemSize(item)));
                row->setData(kColSize, kSizeRole, qlonglong(m_list->GetItemSize(item)));
                row->setText(kColStatus, QString());
            }
        }
    }
    if (!DirectoryExistsW(m_folder)) {
        // The question is asked only when the page is not automatic and the program was started
        // without command-line arguments. Otherwise the folder is made without asking.
        const bool ask = !m_auto && QApplication::arguments().size() <= 1;
        if (ask && procagent_MsgDlg(services, FormatWinW(LangM(services, 84), {m_folder}), MB_ICONQUESTION | MB_YESNO,
                                    0) != IDYES)
            return false;
        // The creator's success alone is not enough; the folder must exist afterwards.
        if (!procmain_CreateBackupDir(m_folder) || !DirectoryExistsW(m_folder)) {
            // Said on the page, and in a box to a user who started the backup: a refused start is
            // never silent (the backup before a scan asks its own question with this reason).
            m_refusal = FormatWinW(LangM(services, 1990), {m_folder});
            SetStatusNotice(m_refusal, kNoticeError);
            if (!m_auto)
                procagent_MsgDlg(services, m_refusal, MB_ICONERROR | MB_OK, 0);
            return false;
        }
    }
    // The hives must fit on the folder's drive: refuse before anything is written.
    std::int64_t needed = 0;
    // Only selected hives count. Example: selected hives of 40000000 and 8000000 bytes need
    // 48000000; with 30000000 free, the start is refused.
    for (THiveListDll::TItem i = m_list->GetFirst(); i; i = m_list->GetNext(i))
        if (m_list->IsItemSelected(i))
            needed += m_list->GetItemSize(i);
    // FreeBytesOf, when set, replaces the disk query. A negative result means the free space is
    // unknown, and the check is skipped.
    const std::int64_t free = FreeBytesOf ? FreeBytesOf(m_folder) : GetDiskFreeBytesW(m_folder);
    if (free >= 0 && free < needed) {
        const QString text = FormatWinW(LangM(services, 1900), {m_folder, Thousands(needed), Thousands(free)});
        m_refusal = text;
        SetStatus(LangI(services, 302), QString());
        SetStatusNotice(text, kNoticeError);
        // A refused start is no run: the caller of the backup before a scan sees that nothing
        // started and goes on itself, so no end is announced (it would start the scan twice).
        if (!m_auto)
            procagent_MsgDlg(services, text, MB_ICONWARNING | MB_OK, 0);
        return false;
    }
    return true;
}

bool TCVN_RegBackupFull::procStartBackup(QString* why)
{
    // Puts the page into its busy state before the run can report, so the progress bar and
    // disabled controls are ready. On a failed start the caller undoes this. bFullBackupStopped is
    // cleared only when the run really started.
    RBF_OnBeforeStartSave();
    if (!m_run->Start(m_folder, why))
        return false;
    bFullBackupStopped = false;
    return true;
}

void TCVN_RegBackupFull::RBF_OnBeforeStartSave()
{
    TTraceScope trace("TCVN_RegBackupFull.RBF_OnBeforeStartSave");
    // Sets the progress range to the selected count, e.g. 0 to 6 for six hives; OnProgress later
    // sets the range from the run's own total.
    m_selected = m_list->GetSelectedCount();
    m_saved = 0;
    ProgressBar->setRange(0, m_selected);
    ProgressBar->setValue(0);
    ProgressBar->show();
    LabelProgress->clear();
    LabelProgress->show();
    m_busy = true;
    SetEnabledItems();
}

QTreeWidgetItem* TCVN_RegBackupFull::RowOfItem(THiveListDll::TItem item) const
{
    // Linear search of the backup list's rows by stored item. It returns nullptr when no row holds
    // the item, and callers then skip the update.
    for (int i = 0; i < RBF_ListViewHives->topLevelItemCount(); ++i)
        if (ItemOfRow(RBF_ListViewHives->topLevelItem(i)) == item)
            return RBF_ListViewHives->topLevelItem(i);
    return nullptr;
}

void TCVN_RegBackupFull::OnHiveStart(THiveListDll::TItem item)
{
    TTraceScope trace("TCVN_RegBackupFull.OnHiveStart");
    TCvnServices& services = Services();
    // Marks the row as being saved and names its caption in the status message. An item with no
    // row changes nothing.
    if (QTreeWidgetItem* row = RowOfItem(item)) {
        const QScopedValueRollback guard(m_updating, true);
        row->setText(kColStatus, LangI(services, 425));
        SetHivePicture(row, kHivePictureRunning);
        SetStatus(QString(), FormatWinW(LangI(services, 426), {row->text(kColCaption)}));
    }
}

void TCVN_RegBackupFull::OnHiveDone(THiveListDll::TItem item)
{
    TTraceScope trace("TCVN_RegBackupFull.OnHiveDone");
    TCvnServices& services = Services();
    QTreeWidgetItem* row = RowOfItem(item);
    if (!row || !m_list)
        return;
    const QScopedValueRollback guard(m_updating, true);
    // The size after saving (GetItemNewSize) replaces the listed size, and the status column shows
    // the outcome.
    row->setText(kColSize, Thousands(m_list->GetItemNewSize(item)));
    row->setData(kColSize, kSizeRole, qlonglong(m_list->GetItemNewSize(item)));
    if (m_list->IsItemSaved(item)) {
        row->setText(kColStatus, LangI(services, 361));
        SetHivePicture(row, kHivePictureDone);
        // Only the hives that failed stay selected, for the retry and the next run; the row shows
        // its check box again, unchecked, when the run has ended.
        m_list->SetItemSelected(item, false);
    } else {
        row->setText(kColStatus, LangI(services, 403));
        SetHivePicture(row, kHivePictureListed);
    }
}

void TCVN_RegBackupFull::SetHivePicture(QTreeWidgetItem* row, int picture) const
{
    // An out-of-range picture index gives an empty icon through QList::value.
    row->setIcon(kColCaption, m_hivePictures.value(picture));
}

void TCVN_RegBackupFull::OnProgress(int done, int total)
{
    // The range is at least 1, so an empty run never gets a 0..0 range, which would turn the bar
    // into a busy indicator. The percent uses integer division: 3 of 8 shows 37%, and a total of 0
    // shows 0%.
    ProgressBar->setRange(0, std::max(total, 1));
    ProgressBar->setValue(done);
    LabelProgress->setText(QString::number(total > 0 ? done * 100 / total : 0) + QLatin1Char('%'));
}

void TCVN_RegBackupFull::RBF_OnFinishBackup()
{
    // Runs when the run ends, whether stopped, complete or partial. It copies the run's counts,
    // leaves the busy state, moves the last-backup date if anything was saved, restores the
    // controls and reports. OnBackupEnd is called last, so its handler sees the page idle.
    TTraceScope trace("TCVN_RegBackupFull.RBF_OnFinishBackup");
    TCvnServices& services = Services();
    m_selected = m_run->SelectedCount();
    m_saved = m_run->SavedCount();
    m_busy = false;
    // The date of the last backup moves when hives were saved, even when some failed (they are named
    // below): otherwise the backup before a scan would run again at every scan.
    if (m_run->SavedDate() > 0) {
        dtLastFullRegBackup = m_run->SavedDate();
        // The scan-and-fix page counts the next full backup as due from this day on.
        RF_Settings(services).DateLastFullBackup = QDate::currentDate();
        if (services.Settings().MainSettings)
            RF_SaveBackupSettings(services, *services.Settings().MainSettings);
    }
    ProgressBar->hide();
    LabelProgress->hide();
    QApplication::restoreOverrideCursor();
    // The check boxes come back as the run left the selection: saved hives unchecked, the ones that
    // failed or were not reached checked. The select-all box and its count follow.
    RBF_ShowHiveChecks(true);
    UpdateSelAllCaption();
    if (bFullBackupStopped) {
        SetStatus(QString(), LangI(services, 307));
    } else if (m_run->Complete()) {
        SetStatusNotice(LangI(services, 443), kNoticeInfo);
    } else {
        // A partial result names the failed hives through FullBackupFailed.
        const QString text =
            LangI(services, 443) + QLatin1Char(' ') + FormatWinW(LangI(services, 423), {FullBackupFailed()});
        SetStatusNotice(text, kNoticeWarning);
        // Also before a scan: a backup that failed is never passed over in silence (an unattended scan logs it).
        const QString failed = m_saved == 0 ? LangM(services, 86) + QLatin1Char(' ') + LangM(services, 128)
                                            : LangM(services, 129) + QStringLiteral("\r\n\r\n") + m_run->Error();
        // The box is skipped only when the page is automatic and the shell is in an automatic
        // scan. The text then goes to Qt's warning log instead.
        if (!m_auto || !services.Shell().bAutoScan)
            procagent_MsgDlg(services, failed, MB_ICONWARNING | MB_OK, kHelpBackup);
        else
            qWarning("%s", qUtf8Printable(failed));
    }
    if (m_frameMode == kFrameModeBackup && services.Settings().MainSettings)
        RBF_SavePrevSessionResults(*services.Settings().MainSettings);
    SetEnabledItems();
    if (OnBackupEnd)
        OnBackupEnd(this);
}

void TCVN_RegBackupFull::RBF_SavePrevSessionResults(TNTSettingsStorageW& settings)
{
    // Writes only the date and flushes. A failed flush is not reported here, unlike in SaveIni.
    settings.WriteFloat(kSection, QStringLiteral("DateLastFullRegBackup"), dtLastFullRegBackup);
    (void)settings.UpdateFile();
}

bool TCVN_RegBackupFull::CreateAutoBackup(qintptr afterBackupParam)
{
    // Runs a backup without the user: it sets automatic and backup mode, creates and shows the
    // page, installs an OnBackupEnd that leaves automatic mode and posts WM_CVN_AFTERBACKUP, then
    // starts. It returns whether a run is under way. False means the start was refused,
    // OnBackupEnd will not be called, and the caller goes on itself.
    TTraceScope trace("TCVN_RegBackupFull.CreateAutoBackup");
    m_auto = true;
    m_autoParam = afterBackupParam;
    m_frameMode = kFrameModeBackup;
    FrameCreate(nullptr);
    ShowFrame(nullptr);
    OnBackupEnd = [this](TCVN_RegBackupFull*) {
        m_auto = false;
        // m_autoParam travels back to the caller as the posted message's last argument.
        PostPageMessage(Services(), WM_CVN_AFTERBACKUP, 0, m_autoParam);
    };
    RBF_StartBackup();
    return m_busy;
}

// ---- restore points -------------------------------------------------------------------------------

void TCVN_RegBackupFull::RestoreSystemPointClick()
{
    // Shows step 2 in the header while the backup page creates a restore point or the restore page
    // opens the points dialog, then goes back to step 1. The dialog runs modally unless a hook
    // replaces exec.
    TTraceScope trace("TCVN_RegBackupFull.RestoreSystemPointClick");
    if (m_busy)
        return;
    Header->SetCurrentStep(2);
    if (m_frameMode == kFrameModeBackup)
        (void)RBF_CreateSysBackup();
    else if (m_frameMode == kFrameModeRestore)
        RRF_RestoreSysBackup();
    Header->SetCurrentStep(1);
}

bool TCVN_RegBackupFull::RBF_CreateSysBackup()
{
    // Creates a restore point on the GUI thread while the page is marked busy. The bar gets a 0..0
    // range so it shows motion, and pending non-input events are processed once so the status
    // appears before the blocking call. Everything is then undone and the result reported; a
    // success also stores the system backup date.
    TTraceScope trace("TCVN_RegBackupFull.RBF_CreateSysBackup");
    TCvnServices& services = Services();
    if (m_busy)
        return false;
    m_busy = true;
    SetEnabledItems();
    // On a Wine prefix the restore point of the machine stands for the system-state backup too:
    // a copy of its hive files, kept in the machine.
    const int title = SystemStateRelease() ? 381 : 229;
    SetStatus(QString(), LangI(services, title) + QLatin1Char(' ') + LangI(services, 166));
    ToolPage_SetTitle(services, LangI(services, title));
    ProgressBar->setRange(0, 0);
    ProgressBar->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const std::int32_t code = procCreateSystemBackupNT(services, m_folder, QStringLiteral("Corvenna backup"));
    QApplication::restoreOverrideCursor();
    ProgressBar->hide();
    // Back to a 0..1 range, so the bar leaves its busy-indicator state before the next run.
    ProgressBar->setRange(0, 1);
    ToolPage_SetTitle(services, QString());
    m_busy = false;
    SetEnabledItems();
    if (code == 0) {
        SetStatus(QString(), LangI(services, SystemStateRelease() ? 406 : 445));
        RF_Settings(services).DateLastSysBackup = QDate::currentDate();
        if (services.Settings().MainSettings)
            RF_SaveBackupSettings(services, *services.Settings().MainSettings);
        return true;
    }
    QString detail;
    // The code is turned into text. An empty text leaves only the general advice in the box.
    GetRSTPErrorMessage(detail, std::uint32_t(code));
    detail = detail.trimmed();
    TraceMsg("Error on creation restore point");
    SetStatus(QString(), LangM(services, 80) + QLatin1Char(' ') + detail);
    (void)procagent_MsgDlg(
        services,
        LangM(services, 80) + QStringLiteral("\n\n") +
            (detail.isEmpty() ? LangM(services, 119) : detail + QStringLiteral("\n\n") + LangM(services, 119)),
        MB_ICONERROR | MB_OK, 0);
    return false;
}

void TCVN_RegBackupFull::RRF_RestoreSysBackup()
{
    // Builds a dialog that lists the machine's restore points, newest first; only complete points
    // can be chosen and put back. Putting back asks for confirmation, schedules the restore,
    // closes the dialog and offers a restart. A failed schedule keeps the dialog open and shows
    // the reason in a box and in the status line.
    TTraceScope trace("TCVN_RegBackupFull.RRF_RestoreSysBackup");
    TCvnServices& services = Services();
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("RestorePointsDialog"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(StripHotkeyW(LangI(services, 2003)));
    auto* layout = new QVBoxLayout(dlg);
    auto* hint = new QLabel(LangI(services, 2008), dlg);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* list = new QTreeWidget(dlg);
    list->setObjectName(QStringLiteral("RestorePointsList"));
    list->setRootIsDecorated(false);
    list->setColumnCount(3);
    list->setHeaderLabels({LangI(services, 2004), LangI(services, 2005), LangI(services, 283)});
    list->setTextElideMode(Qt::ElideRight);
    const QList<TRestorePoint> points = ListRestorePoints();
    // Newest first, as the backups are listed.
    for (qsizetype i = points.size() - 1; i >= 0; --i) {
        const TRestorePoint& p = points[i];
        auto* row = new QTreeWidgetItem(list);
        // Local time in the locale's short format. This text also names the point in the
        // confirmation and the status line.
        row->setText(0, QLocale().toString(p.Created.toLocalTime(), QLocale::ShortFormat));
        // Any program of the machine may have written the index: a control character in a description
        // is shown escaped, so that a point stays one row of one line.
        row->setText(1, ShownPath(p.Description));
        row->setText(2, p.Complete ? LangI(services, 2006) : LangI(services, 2007));
        // The sequence number identifies the point for ScheduleRestoreFromPoint. UserRole + 1
        // holds completeness, which both the button's enable test and the click handler read.
        row->setData(0, Qt::UserRole, qlonglong(p.Sequence));
        row->setData(0, Qt::UserRole + 1, p.Complete);
        // An incomplete point stays listed but cannot be selected.
        if (!p.Complete)
            row->setFlags(Qt::ItemIsEnabled);
    }
    list->resizeColumnToContents(0);
    list->setColumnWidth(1, 260);
    layout->addWidget(list, 1);
    auto* empty = new QLabel(LangI(services, 2010), dlg);
    empty->setObjectName(QStringLiteral("RestorePointsEmpty"));
    // The note shows only when there are no points at all.
    empty->setVisible(points.isEmpty());
    layout->addWidget(empty);
    auto* buttons = new QDialogButtonBox(dlg);
    QPushButton* put = buttons->addButton(LangI(services, 2011), QDialogButtonBox::AcceptRole);
    put->setObjectName(QStringLiteral("BtnPutBack"));
    put->setIcon(hImageListBtn20(services).value(6));
    QPushButton* close = buttons->addButton(StripHotkeyW(LangI(services, 269)), QDialogButtonBox::RejectRole);
    close->setIcon(hImageListBtn20(services).value(18));
    layout->addWidget(buttons);
    auto enable = [list, put] {
        const QTreeWidgetItem* row = list->currentItem();
        put->setEnabled(row && row->data(0, Qt::UserRole + 1).toBool());
    };
    connect(list, &QTreeWidget::currentItemChanged, dlg, enable);
    // The first complete point is preselected, so the button starts enabled. With none, it stays
    // disabled.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->data(0, Qt::UserRole + 1).toBool()) {
            list->setCurrentItem(list->topLevelItem(i));
            break;
        }
    enable();
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    connect(put, &QPushButton::clicked, dlg, [this, &services, dlg, list] {
        const QTreeWidgetItem* row = list->currentItem();
        // Checked again at click time, since the current row may have changed since the enable
        // test.
        if (!row || !row->data(0, Qt::UserRole + 1).toBool())
            return;
        const std::int64_t sequence = row->data(0, Qt::UserRole).toLongLong();
        const QString when = row->text(0);
        // The question's default button is the second, No.
        if (procagent_MsgDlg(services, FormatWinW(LangM(services, 2000), {when}),
                             MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, 0) != IDYES)
            return;
        QString why;
        if (!ScheduleRestoreFromPoint(sequence, &why, FormatWinW(LangI(services, 2012), {when}))) {
            SetStatus(QString(), FormatWinW(LangM(services, 2002), {why}));
            (void)procagent_MsgDlg(services, FormatWinW(LangM(services, 2002), {why}), MB_ICONERROR | MB_OK, 0);
            return;
        }
        dlg->accept();
        // The point's name is also the queue's title ("the restore point of ..."): in the status line
        // it is a sentence of its own before what happens next.
        SetStatus(QString(),
                  AsSentence(FormatWinW(LangI(services, 2012), {when})) + QLatin1Char(' ') + LangI(services, 2013));
        OfferRestart(LangM(services, 2001));
    });
    dlg->resize(ScaleDpi(WidgetDpi(this), 560), ScaleDpi(WidgetDpi(this), 320));
    // A hook, when set, gets the dialog instead of the modal exec. WA_DeleteOnClose makes the
    // dialog delete itself once closed.
    if (RestorePointsDialogHook)
        RestorePointsDialogHook(dlg);
    else
        (void)dlg->exec();
}

std::int32_t procCreateSystemBackupNT(TCvnServices& services, const QString& folder, const QString& baseName)
{
    TTraceScope trace("procCreateSystemBackupNT");
    // On a Wine prefix the system-state backup is the machine's restore point: a copy of its hive
    // files kept inside the machine, so the folder is not written.
    (void)folder;
    // Returns RF_CreateRestorePoint's code. RBF_CreateSysBackup treats 0 as success and passes any
    // other value to GetRSTPErrorMessage.
    return RF_CreateRestorePoint(services, baseName);
}

void MigrationSectionsRegBackupFull(int, int, int, int, TWStrList& Sections)
{
    // Adds this page's section name, the same text as kSection, to Sections; the four int
    // arguments are ignored.
    Sections.Add(QStringLiteral("RegFullBackup"));
}

namespace fullbackuppage {

QString Thousands(std::int64_t value)
{
    // Converts to double for procmain_FloatToStrThousandsW, which groups the digits.
    return procmain_FloatToStrThousandsW(double(value));
}

QString AsSentence(const QString& text)
{
    // Trims, upper-cases the first letter or digit found (toUpper leaves a digit as it is), and
    // adds a full stop unless the text ends in ".", "!", "?" or an ellipsis. Example: "(the point
    // of Monday" becomes "(The point of Monday.", and "3 points" becomes "3 points.". An empty
    // text stays empty.
    QString sentence = text.trimmed();
    // The first word's first letter, after any opening quote or bracket; a sentence that begins with
    // a number keeps it as it is.
    for (QChar& c : sentence)
        if (c.isLetterOrNumber()) {
            c = c.toUpper();
            break;
        }
    static const QString ends = QStringLiteral(".!?\u2026");
    if (!sentence.isEmpty() && !ends.contains(sentence.back()))
        sentence += QLatin1Char('.');
    return sentence;
}

} // namespace fullbackuppage

} // namespace cvn
