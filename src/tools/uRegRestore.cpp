#include "tools/uRegRestore.h"

#include "controls/uCanvas.h"
#include "controls/uCheckTree.h"
#include "foundation/Fileman.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uNTReg_RegEdit.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uWinFiles.h"
#include "tools/uShowRegChanges.h"
#include "tools/uToolHeader.h"
#include "tools/uToolHooks.h"
#include "tools/uToolSettings.h"
#include "tools/uTreeFindDialog.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStringDecoder>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_set>

namespace cvn {

namespace {

/// The message that the undo files of the folder in use cannot be listed, and why.
constexpr int kMsgUndoFolderNotListed = 2013;
/// The message that a typed folder was not taken, and why (the backup page's own).
constexpr int kMsgFolderNotTaken = 2008;

const QString kSection = QStringLiteral("RegRestore");

/// A row of the undo-file list: it holds its file's record and sorts through the page's compare
/// event (the list is always sorted ascending; the event carries the direction).
class TUndoFileRow : public QTreeWidgetItem
{
public:
    explicit TUndoFileRow(const TRegFileData& data) : Data(data) {}
    bool operator<(const QTreeWidgetItem& other) const override
    {
        for (const QObject* o = treeWidget(); o; o = o->parent())
            if (const auto* page = qobject_cast<const TCVN_RegRestore*>(o))
                return page->rb_ListViewCompare(this, &other) < 0;
        return false;
    }
    TRegFileData Data;
};

const TRegFileData* RowData(const QTreeWidgetItem* row)
{
    const auto* r = dynamic_cast<const TUndoFileRow*>(row);
    return r ? &r->Data : nullptr;
}

/// The text of an undo file for the viewer: UTF-16 with its mark, else UTF-8 with its mark, else
/// the 8-bit code page.
QString DecodeUndoFile(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return d(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromLocal8Bit(bytes);
}

/// Whether a file holds the made-on line the program writes into its own undo files (the snapshot
/// page's undo files carry it from the start, those of a fix after their first restore).
bool CarriesMadeOnLine(const QString& path)
{
    double created = 0;
    double restored = 0;
    QString createdText;
    QString restoredText;
    RB_ReadDatesFromRegFileW(path, created, restored, createdText, restoredText);
    return created > 0 || !createdText.isEmpty();
}

/// Whether writing `target` makes its key (and so every key above it): a value set, or a key with
/// a key line or a value set anywhere in it. Deletions make nothing.
bool TargetMakesItsKey(const TRestoreTarget& target)
{
    if (target.Value)
        return target.Value->Kind == TRegTreeItemKind::rtiValue;
    if (!target.Key)
        return false;
    for (const TRegKeyTree::TOrderedItem& o : TRegKeyTree::ItemsInOrder(*target.Key))
        if (o.Item->Kind == TRegTreeItemKind::rtiKey || o.Item->Kind == TRegTreeItemKind::rtiValue)
            return true;
    return false;
}

/// The key lines of the keys above a checked item that the tree folds into the path of the node it
/// shows (a key of the undo files with no values of its own), or that stay partly checked: writing
/// the item below makes those keys, so their lines are written with it, each once. Without them a
/// file whose only line is such a key would count as not restored, though its key is back.
std::vector<TRestoreTarget> KeyLinesAbove(const TRestoreTarget& target, std::unordered_set<const TRegTreeItem*>& taken)
{
    std::vector<TRestoreTarget> lines;
    if (!TargetMakesItsKey(target))
        return lines;
    const TRegTreeKey* key = target.Value ? target.Value->Key : (target.Key ? target.Key->Parent() : nullptr);
    std::vector<const TRegTreeKey*> above;
    for (; key && !key->IsContainer(); key = key->Parent())
        above.push_back(key);
    // From the root down, so that a key's line comes before the lines of the keys below it.
    for (auto k = above.rbegin(); k != above.rend(); ++k)
        for (const TRegTreeItem& item : (*k)->Items())
            if (item.Kind == TRegTreeItemKind::rtiKey && taken.insert(&item).second)
                lines.push_back({const_cast<TRegTreeKey*>(*k), const_cast<TRegTreeItem*>(&item)});
    return lines;
}

/// A count and its word as one: its blanks are no-break spaces, so that a line of the box never ends
/// between "0" and "deletions".
QString BoundCount(QString countWords)
{
    return countWords.replace(QLatin1Char(' '), QChar(0x00A0));
}

/// The question's line of one root key: "HKEY_CURRENT_USER: 1 key, 2 values, 0 deletions", each count
/// bound to its word.
QString RootCountLine(const TCvnServices& services, const TRestoreRootCount& c)
{
    if (!ToolPage_HasMessage(services, 1115)) {
        // The older text puts each word after its number: the blank between them binds.
        QString templ = LangM(services, 1102);
        templ.replace(QStringLiteral("%d "), QStringLiteral("%d") + QChar(0x00A0));
        return RF_FormatCounts(templ, {c.RootName, c.Keys, c.Values, c.Deletions});
    }
    return FormatWinW(LangM(services, 1115), {c.RootName, BoundCount(ToolPage_CountWords(services, c.Keys, 1109, 1110)),
                                              BoundCount(ToolPage_CountWords(services, c.Values, 1111, 1112)),
                                              BoundCount(ToolPage_CountWords(services, c.Deletions, 1113, 1114))});
}

/// The first `max` lines and, for the rest, "... and N more": a box with a line for every failed
/// item of a large restore would be taller than the screen.
QStringList BoundedLines(const TCvnServices& services, const QStringList& lines, int max)
{
    if (lines.size() <= max)
        return lines;
    QStringList shown = lines.mid(0, max);
    shown << RF_FormatCounts(LangM(services, 1108), {int(lines.size() - max)});
    return shown;
}

/// The lines of each kind the failure box shows at most: the box then fits a screen of 768 pixels
/// also at 144 dpi, however many items failed.
constexpr int kMaxErrorLines = 5;
constexpr int kMaxFileLines = 3;

} // namespace

TCVN_RegRestore::TCVN_RegRestore(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    setObjectName(QStringLiteral("CVN_RegRestore"));
    BuildLayout();
}

TCVN_RegRestore::~TCVN_RegRestore()
{
    if (m_worker) {
        if (m_workHandler)
            m_workHandler->Stop();
        m_worker->wait();
    }
    if (RB_KeyloomTree)
        RB_KeyloomTree->Clear();
    delete rb_FindDialog;
    m_checkTree.reset();
    RB_KeyloomTree.reset();
    RB_KeyloomHandler.reset();
}

void TCVN_RegRestore::BuildLayout()
{
    TTraceScope trace("TCVN_RegRestore.BuildLayout");
    TCvnServices& services = Services();
    auto* outer = ToolPageLayout(this);
    Header = new TToolHeader(this, 0xE9FFE9, procmain_LoadIcon(QStringLiteral("A4RSTR"), 48));
    LabelTop = Header->Title;
    LabelInnerStep1 = Header->StepText;
    outer->addWidget(Header);
    auto* root = new QVBoxLayout();
    root->setContentsMargins(8, 4, 8, 8);
    outer->addLayout(root, 1);

    auto* path = new QHBoxLayout();
    rb_LabelPath = new QLabel(this);
    rb_EditFolder = new QLineEdit(this);
    rb_EditFolder->setObjectName(QStringLiteral("rb_EditFolder"));
    RB_BtnBrowse = new QPushButton(this);
    RB_BtnBrowse->setObjectName(QStringLiteral("RB_BtnBrowse"));
    path->addWidget(rb_LabelPath);
    path->addWidget(rb_EditFolder, 1);
    path->addWidget(RB_BtnBrowse);
    root->addLayout(path);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    rb_ListView = new QTreeWidget(Splitter1);
    rb_ListView->setObjectName(QStringLiteral("rb_ListView"));
    rb_CreateListViewCoulumns();
    rb_TreeView = new QTreeWidget(Splitter1);
    rb_TreeView->setObjectName(QStringLiteral("rb_TreeView"));
    rb_TreeView->setHeaderHidden(true);
    rb_TreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    rb_TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    root->addWidget(Splitter1, 1);

    // The status lines hold file names and key paths of any length: cut with an ellipsis, whole
    // in their tool tips.
    LblStatus1 = new TToolStatusLabel(this);
    LblStatus1->setObjectName(QStringLiteral("LblStatus1"));
    LblStatus2 = new TToolStatusLabel(this);
    LblStatus2->setObjectName(QStringLiteral("LblStatus2"));
    root->addWidget(LblStatus1);
    root->addWidget(LblStatus2);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setVisible(false);
    root->addWidget(ProgressBar);

    auto* bottom = new QHBoxLayout();
    auto button = [this, &services, bottom](QPushButton*& b, const char* name, int glyph) {
        b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(hImageListBtn20(services).value(glyph));
        bottom->addWidget(b);
    };
    button(BitBtnBack, "BitBtnBack", 18);
    bottom->addStretch(1);
    button(BitBtnDelete, "BitBtnDelete", 27);
    button(BitBtnView, "BitBtnView", 45);
    button(BitBtnSearch, "BitBtnSearch", 42);
    button(BitBtnNext, "BitBtnNext", 6);
    RB_BtnBrowse->setIcon(hImageListBtn20(services).value(21));
    root->addLayout(bottom);
    BitBtnHelpBtn = new QPushButton(this);
    BitBtnHelpBtn->setObjectName(QStringLiteral("BitBtnHelp"));
    BitBtnHelpBtn->setIcon(hImageListBtn20(services).value(24));
    Header->AddBandWidget(BitBtnHelpBtn);
    BitBtnHelp = BitBtnHelpBtn;
    Header->SetSteps({}, 1);

    rb_PopupMenu = new QMenu(this);
    rb_PopupMenu->setObjectName(QStringLiteral("rb_PopupMenu"));

    connect(rb_ListView, &QTreeWidget::itemSelectionChanged, this, &TCVN_RegRestore::rb_ListViewSelectItem);
    connect(rb_ListView->header(), &QHeaderView::sectionClicked, this, &TCVN_RegRestore::rb_ListViewColumnClick);
    connect(rb_PopupMenu, &QMenu::aboutToShow, this, &TCVN_RegRestore::rb_PopupMenuPopup);
    connect(rb_TreeView, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A right click selects the node it hits.
        if (QTreeWidgetItem* node = rb_TreeView->itemAt(at))
            rb_TreeView->setCurrentItem(node);
        rb_PopupMenu->popup(rb_TreeView->viewport()->mapToGlobal(at));
    });
    connect(BitBtnBack, &QPushButton::clicked, this, &TCVN_RegRestore::CloseFrame);
    connect(BitBtnNext, &QPushButton::clicked, this, &TCVN_RegRestore::rb_ButRestoreClick);
    connect(BitBtnDelete, &QPushButton::clicked, this, &TCVN_RegRestore::rb_ButDeleteClick);
    connect(BitBtnView, &QPushButton::clicked, this, &TCVN_RegRestore::rb_ButViewClick);
    connect(BitBtnSearch, &QPushButton::clicked, this, &TCVN_RegRestore::rb_ButSearchClick);
    rb_EditFolder->installEventFilter(this);
    connect(RB_BtnBrowse, &QPushButton::clicked, this, [this, &services] {
        QString chosen;
        if (ChooseFolderW(services, this, LangI(services, 134), rb_EditFolder->text(), chosen))
            rb_EditFolder->setText(chosen);
        (void)rb_ReadBackupFiles(rb_EditFolder->text());
        SetEnabledItems();
    });
}

void TCVN_RegRestore::FrameCreate(QObject*)
{
    TTraceScope trace("TCVN_RegRestore.FrameCreate");
    m_canClose = false;
    HelpContext = 200;
    RB_KeyloomHandler = std::make_shared<TKeyloomHandler>();
    RB_KeyloomTree = std::make_unique<TKeyloomTree>(rb_TreeView);
    TKeyloomTree& t = *RB_KeyloomTree;
    QList<QIcon> images;
    for (int i = 0; i < 9; ++i)
        images << procmain_LoadIcon(QStringLiteral("RTREE%1").arg(i), 16);
    t.UseMarkedImages(images);
    t.OnSelectNode = [this](TKeyloomTree*) { rb_TreeViewClick(); };
    m_checkTree = std::make_unique<TCheckTree>(rb_TreeView, nullptr, nullptr);
    RB_HiveList = std::make_unique<THiveListDll>(nullptr, true);
    LoadIni();
    SetLangCaptions(this);
    rb_EditFolder->setText(RB_UndoFolder);
    RB_Busy = false;
    SetEnabledItems();
    rb_SetStatusText(QString());
    m_canClose = true;
}

void TCVN_RegRestore::SetLangCaptions(QObject*)
{
    TTraceScope trace("TCVN_RegRestore.SetLangCaptions");
    TCvnServices& services = Services();
    LabelTop->setText(StripHotkeyW(LangI(services, 198)));
    Header->SetSteps({LangI(services, 512), LangI(services, 513)}, Header->CurrentStep());
    LabelInnerStep1->setText(FormatWinW(LangI(services, 132), {StripHotkeyW(LangI(services, 441))}) + QLatin1Char(' ') +
                             LangI(services, 133));
    rb_LabelPath->setText(LangI(services, 447));
    RB_BtnBrowse->setText(LangI(services, 2));
    m_columnCaptions =
        QStringList{LangI(services, 135), LangI(services, 136), LangI(services, 137), LangI(services, 279)};
    rb_ShowColumnSortDirection(RB_SortColumn);
    BitBtnBack->setText(LangI(services, 269));
    BitBtnHelpBtn->setText(LangI(services, 268));
    BitBtnDelete->setText(LangI(services, 228));
    BitBtnView->setText(LangI(services, 138));
    BitBtnSearch->setText(LangI(services, 199));
    if (RB_KeyloomTree)
        RB_KeyloomTree->SetLangTexts(services);
    rb_PopupMenu->clear();
    rb_PopupMenu->addAction(LangI(services, 323), this, &TCVN_RegRestore::rb_miExpandthisBranchClick);
    rb_PopupMenu->addAction(LangI(services, 324), this, &TCVN_RegRestore::rb_miCollapseThisBranchClick);
    rb_PopupMenu->addSeparator();
    rb_PopupMenu->addAction(LangI(services, 80), this, &TCVN_RegRestore::rb_miOpenKeyinRegEditClick);
    QAction* copy = rb_PopupMenu->addAction(LangI(services, 405), this, &TCVN_RegRestore::rb_miCopyToClipboardClick);
    copy->setShortcut(QKeySequence::Copy);
    rb_PopupMenu->addSeparator();
    const bool full = rb_miSwitchtreeview && rb_miSwitchtreeview->isChecked();
    rb_miSwitchtreeview = rb_PopupMenu->addAction(LangI(services, 331));
    rb_miSwitchtreeview->setCheckable(true);
    rb_miSwitchtreeview->setChecked(full);
    connect(rb_miSwitchtreeview, &QAction::triggered, this, &TCVN_RegRestore::rb_miSwitchtreeviewClick);
    SetEnabledItems();
}

void TCVN_RegRestore::ShowFrame(QObject*)
{
    TTraceScope trace("TCVN_RegRestore.ShowFrame");
    // The list keeps its stored height; the tree takes the rest of the page.
    if (m_listHeight > 0) {
        int total = 0;
        for (int size : Splitter1->sizes())
            total += size;
        if (total > m_listHeight)
            Splitter1->setSizes({m_listHeight, total - m_listHeight});
    }
    (void)rb_ReadBackupFiles(RB_UndoFolder);
    SetEnabledItems();
}

void TCVN_RegRestore::CloseFrame()
{
    TTraceScope trace("TCVN_RegRestore.CloseFrame");
    // Saved here too: the program's close query, which saves them otherwise, never sees a page the
    // user left for the home page.
    if (m_canClose && !RB_Busy)
        SaveIni();
    TPageFrame::CloseFrame();
}

bool TCVN_RegRestore::GetCanClose()
{
    if (m_canClose && !RB_Busy)
        SaveIni();
    return m_canClose && !RB_Busy;
}

void TCVN_RegRestore::LoadIni()
{
    TTraceScope trace("TCVN_RegRestore.LoadIni");
    TCvnServices& services = Services();
    TNTSettingsStorageW* s = services.Settings().MainSettings.get();
    QString folder;
    if (s) {
        s->EnsureLoaded();
        folder = s->ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QString());
        // A stored column out of range falls back to the default.
        const int sortColumn = s->ReadInteger(kSection, QStringLiteral("SortColumnIndex"), 1);
        RB_SortColumn = sortColumn >= 0 && sortColumn <= 3 ? sortColumn : 1;
        const int direction = s->ReadInteger(kSection, QStringLiteral("SortDirection"), RB_SortAscending ? 1 : 0);
        if (direction >= 0)
            RB_SortAscending = direction != 0;
        // Widths and the list's height are kept at 96 dpi and scaled to the window's dpi.
        const std::uint32_t dpi = WidgetDpi(this);
        for (int c = 0; c < 4; ++c)
            rb_ListView->setColumnWidth(c, 150);
        LoadColumnWidths(*s, kSection, QStringLiteral("RBLVC.Width."), rb_ListView, dpi);
        const int present = UnscaleDpi(dpi, std::max(rb_ListView->sizeHint().height(), 150));
        const int height =
            ClampStoredWidth(s->ReadInteger(kSection, QStringLiteral("ListViewHeight"), present), present);
        m_listHeight = ScaleDpi(dpi, std::max(height, 50));
    }
    if (folder.isEmpty() && s) {
        procmain_SetInitBackupPath(services, folder);
        (void)procmain_CreateBackupDir(folder);
    }
    // A folder an older build stored as typed ("C:new\") is the folder its undo files went to.
    RB_SetUndoFolder(WholeFolderPath(folder));
}

void TCVN_RegRestore::RB_SetUndoFolder(const QString& folder)
{
    RB_UndoFolder = folder;
    // The system report lists the folder with the program's other folders.
    if (TPelloryHandler* trace = TraceHandler(); trace && !folder.isEmpty())
        (void)trace->AddFolder(folder);
}

void TCVN_RegRestore::SaveIni()
{
    TTraceScope trace("TCVN_RegRestore.SaveIni");
    TNTSettingsStorageW* s = Services().Settings().MainSettings.get();
    if (!s)
        return;
    s->Reload();
    s->WriteString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), RB_UndoFolder);
    const std::uint32_t dpi = WidgetDpi(this);
    SaveColumnWidths(*s, kSection, QStringLiteral("RBLVC.Width."), rb_ListView, dpi);
    // The list's height as the splitter gives it once shown, else as it was read.
    const int height = isVisible() && !Splitter1->sizes().isEmpty() ? Splitter1->sizes().first() : m_listHeight;
    if (height > 0)
        s->WriteInteger(kSection, QStringLiteral("ListViewHeight"), UnscaleDpi(dpi, height));
    s->WriteInteger(kSection, QStringLiteral("SortColumnIndex"), RB_SortColumn);
    s->WriteInteger(kSection, QStringLiteral("SortDirection"), RB_SortAscending ? 1 : 0);
    (void)s->UpdateFile();
}

void TCVN_RegRestore::SetEnabledItems()
{
    TTraceScope trace("TCVN_RegRestore.SetEnabledItems");
    TCvnServices& services = Services();
    const bool hasTree = rb_TreeView->topLevelItemCount() > 0;
    const bool selected = !rb_ListView->selectedItems().isEmpty();
    ProgressBar->setVisible(RB_Busy);
    BitBtnNext->setText(RB_Busy ? LangI(services, 56) : LangI(services, 441));
    BitBtnNext->setIcon(hImageListBtn20(services).value(RB_Busy ? 9 : 6));
    BitBtnNext->setEnabled(RB_Busy || hasTree);
    BitBtnDelete->setEnabled(!RB_Busy && selected);
    BitBtnView->setEnabled(!RB_Busy && selected);
    BitBtnSearch->setEnabled(!RB_Busy && hasTree);
    RB_BtnBrowse->setEnabled(!RB_Busy);
    rb_EditFolder->setEnabled(!RB_Busy);
    BitBtnHelpBtn->setEnabled(!RB_Busy);
    BitBtnBack->setEnabled(!RB_Busy);
    rb_ListView->setEnabled(!RB_Busy);
    rb_TreeView->setEnabled(!RB_Busy);
    if (rb_FindDialog)
        rb_FindDialog->setEnabled(!RB_Busy);
}

QString TCVN_RegRestore::UndoFolderReadRefusal(const QString& folder)
{
    const QString f = folder.trimmed();
    if (f.isEmpty())
        return QStringLiteral("no undo folder is set");
    // A folder that is not there and that Windows could not hold is told by the name rule, as no fix could
    // make it either.
    if (QString problem = NamedFolderProblem(f, QStringLiteral("an undo folder"), QStringLiteral("C:\\Undo"));
        !problem.isEmpty() || DirectoryExistsW(f))
        return problem;
    QString shown = f;
    while (shown.size() > 3 && (shown.endsWith(QLatin1Char('\\')) || shown.endsWith(QLatin1Char('/'))))
        shown.chop(1);
    return QStringLiteral("%1 does not exist").arg(ShownPath(shown));
}

bool TCVN_RegRestore::rb_ReadBackupFiles(const QString& typed)
{
    TTraceScope trace("TCVN_RegRestore.rb_ReadBackupFiles");
    TCvnServices& services = Services();
    if (typed.trimmed().isEmpty())
        return false;
    const QString folder = WholeFolderPath(typed.trimmed());
    // The folder is only read: the box says why it cannot be, and the folder in use stays with its list.
    if (QString problem = UndoFolderReadRefusal(folder); !problem.isEmpty()) {
        problem = problem.trimmed();
        while (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        const bool inUse = RB_UndoFolder.isEmpty() ||
                           IncludeTrailingBackslashW(folder).compare(IncludeTrailingBackslashW(RB_UndoFolder),
                                                                     Qt::CaseInsensitive) == 0;
        const QString text = inUse
                                 ? ToolPage_MessageWith(services, kMsgUndoFolderNotListed, {ShownPath(folder), problem})
                                 : ToolPage_MessageWith(services, kMsgFolderNotTaken,
                                                        {ShownPath(typed), problem, ShownPath(RB_UndoFolder)});
        TraceMsgW(text);
        (void)procagent_MsgDlg(services, text, MB_ICONERROR, 0);
        rb_EditFolder->setFocus();
        return false;
    }
    RB_SetUndoFolder(folder);
    rb_EditFolder->setText(folder);
    const QStringList selected = SelectedNames();
    RB_KeyloomTree->Clear();
    RB_KeyloomHandler = std::make_shared<TKeyloomHandler>();
    m_treeFiles.clear();
    bool reselected = false;
    {
        const QSignalBlocker block(rb_ListView);
        FillList();
        for (int i = 0; i < rb_ListView->topLevelItemCount(); ++i)
            if (selected.contains(rb_ListView->topLevelItem(i)->text(0))) {
                rb_ListView->topLevelItem(i)->setSelected(true);
                reselected = true;
            }
    }
    // The rows selected again show their files anew: the tree was emptied above, and a click on a
    // row that stays selected changes no selection.
    if (reselected)
        rb_ListViewSelectItem();
    else
        rb_SetStatusText(QString());
    return true;
}

bool TCVN_RegRestore::rb_EditFolderKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    TTraceScope trace("TCVN_RegRestore.rb_EditFolderKeyDown");
    (void)rb_ReadBackupFiles(rb_EditFolder->text());
    SetEnabledItems();
    return true;
}

bool TCVN_RegRestore::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rb_EditFolder && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) &&
            rb_EditFolderKeyDown(key->key()))
            return true;
    }
    return TPageFrame::eventFilter(watched, event);
}

void RB_ClearListView(QTreeWidget* listView)
{
    TTraceScope trace("RB_ClearListView");
    if (!listView)
        return;
    listView->setUpdatesEnabled(false);
    listView->clear(); // each row owns its record
    listView->setUpdatesEnabled(true);
}

namespace {

/// The icon of an undo file's row: the glyph as it is, and on a selected row drawn in the colour of
/// the selected row's text (the style's own variant of a selected icon tints the dark glyph into the
/// selection colour, where it all but vanishes).
QIcon UndoFileIcon(const QWidget& list)
{
    const QIcon glyph = procmain_LoadIcon(QStringLiteral("RTREE3"), 16);
    const QColor text = list.palette().color(QPalette::Active, QPalette::HighlightedText);
    QIcon icon;
    for (const QSize& size : glyph.availableSizes()) {
        const QPixmap pixmap = glyph.pixmap(size, 1.0);
        icon.addPixmap(pixmap, QIcon::Normal);
        QImage selected = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&selected);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(selected.rect(), text);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(selected), QIcon::Selected);
    }
    return icon;
}

} // namespace

void RB_ReadBackupFilesToListView(const QString& folder, QTreeWidget* listView)
{
    TTraceScope trace("RB_ReadBackupFilesToListView");
    if (!listView)
        return;
    RB_ClearListView(listView);
    listView->setUpdatesEnabled(false);
    const QIcon icon = UndoFileIcon(*listView);
    for (const TRegFileData& d : RB_ReadUndoFiles(folder)) {
        auto* row = new TUndoFileRow(d);
        row->setText(0, ExtractFileNameW(d.FileName));
        row->setText(1, d.CreatedText);
        row->setText(2, d.RestoredText);
        row->setText(3, QLocale().toString(qlonglong(d.FileSize)));
        for (int c = 1; c < 4; ++c)
            row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        row->setIcon(0, icon);
        listView->addTopLevelItem(row);
    }
    listView->setUpdatesEnabled(true);
}

void TCVN_RegRestore::FillList()
{
    TTraceScope trace("TCVN_RegRestore.FillList");
    RB_ReadBackupFilesToListView(RB_UndoFolder, rb_ListView);
    rb_ListView->sortItems(RB_SortColumn, Qt::AscendingOrder);
    rb_ShowColumnSortDirection(RB_SortColumn);
}

void TCVN_RegRestore::rb_CreateListViewCoulumns()
{
    TTraceScope trace("TCVN_RegRestore.rb_CreateListViewCoulumns");
    TCvnServices& services = Services();
    rb_ListView->setRootIsDecorated(false);
    rb_ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    rb_ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    rb_ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rb_ListView->setColumnCount(4);
    rb_ListView->setMinimumHeight(50);
    // The page sorts through its compare event; the header only reports the clicks.
    rb_ListView->setSortingEnabled(false);
    rb_ListView->header()->setSectionsClickable(true);
    rb_ListView->header()->setSortIndicatorShown(false);
    rb_ListView->header()->setStretchLastSection(false);
    const std::uint32_t dpi = WidgetDpi(this);
    for (int c = 0; c < 4; ++c)
        rb_ListView->setColumnWidth(c, ScaleDpi(dpi, 150));
    m_columnCaptions =
        QStringList{LangI(services, 135), LangI(services, 136), LangI(services, 137), LangI(services, 279)};
    rb_ShowColumnSortDirection(RB_SortColumn);
    KeepColumnsFitted(rb_ListView);
}

void TCVN_RegRestore::rb_ShowColumnSortDirection(int column)
{
    QTreeWidgetItem* header = rb_ListView->headerItem();
    for (int c = 0; c < m_columnCaptions.size(); ++c) {
        QString caption = m_columnCaptions[c];
        if (c == column)
            caption += RB_SortAscending ? QStringLiteral(" <") : QStringLiteral(" >");
        header->setText(c, caption);
        header->setTextAlignment(c, (c == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
}

int TCVN_RegRestore::rb_ListViewCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const
{
    const TRegFileData* a = RowData(row1);
    const TRegFileData* b = RowData(row2);
    if (row1 == row2 || !a || !b)
        return 0;
    // Equal values compare as equal, so that the order stays a strict order in both directions.
    const auto order = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    int result = 0;
    switch (RB_SortColumn) {
    case 1:
        result = order(a->Created, b->Created);
        break;
    case 2:
        result = order(a->Restored, b->Restored);
        break;
    case 3:
        result = order(a->FileSize, b->FileSize);
        break;
    default:
        result = ExtractFileNameW(a->FileName).compare(ExtractFileNameW(b->FileName), Qt::CaseInsensitive);
        result = result < 0 ? -1 : (result > 0 ? 1 : 0);
        break;
    }
    return RB_SortAscending ? result : -result;
}

void TCVN_RegRestore::rb_ListViewColumnClick(int column)
{
    TTraceScope trace("TCVN_RegRestore.rb_ListViewColumnClick");
    if (column < 0 || column > 3 || RB_Busy)
        return;
    RB_SortAscending = !RB_SortAscending;
    RB_SortColumn = column;
    rb_ListView->sortItems(RB_SortColumn, Qt::AscendingOrder);
    rb_ShowColumnSortDirection(RB_SortColumn);
    if (QTreeWidgetItem* current = rb_ListView->currentItem(); current && current->isSelected())
        rb_ListView->scrollToItem(current);
}

QStringList TCVN_RegRestore::SelectedNames() const
{
    QStringList names;
    for (int i = 0; i < rb_ListView->topLevelItemCount(); ++i)
        if (rb_ListView->topLevelItem(i)->isSelected())
            names << rb_ListView->topLevelItem(i)->text(0);
    return names;
}

bool TCVN_RegRestore::rb_SetSelectedBackupFile(const QString& name)
{
    TTraceScope trace("TCVN_RegRestore.rb_SetSelectedBackupFile");
    for (int i = 0; i < rb_ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = rb_ListView->topLevelItem(i);
        if (row->text(0) == name) {
            rb_ListView->clearSelection();
            row->setSelected(true);
            rb_ListView->scrollToItem(row);
            return true;
        }
    }
    return false;
}

void TCVN_RegRestore::rb_OnProgressTotalEvent(void* context, std::int32_t total)
{
    auto* page = static_cast<TCVN_RegRestore*>(context);
    QMetaObject::invokeMethod(
        page, [page, total] { page->OnProgressTotal(total); }, Qt::QueuedConnection);
}

void TCVN_RegRestore::rb_OnProgressStepEvent(void* context, std::int32_t count)
{
    auto* page = static_cast<TCVN_RegRestore*>(context);
    // One queued call at a time: steps posted meanwhile add up.
    if (page->m_pendingSteps.fetch_add(count) == 0)
        QMetaObject::invokeMethod(
            page, [page] { page->OnProgressStep(page->m_pendingSteps.exchange(0)); }, Qt::QueuedConnection);
}

void TCVN_RegRestore::OnProgressTotal(int total)
{
    ProgressBar->setRange(0, std::max(total, 0));
    ProgressBar->setValue(0);
}

void TCVN_RegRestore::OnProgressStep(int count)
{
    ProgressBar->setValue(std::min(ProgressBar->maximum(), ProgressBar->value() + count));
    // The title tells the progress while the page works: the percentage and what is being done.
    if (RB_Busy && ProgressBar->maximum() > 0)
        ToolPage_SetTitle(Services(), ToolPage_PercentText(ProgressBar->value(), ProgressBar->maximum()) +
                                          QStringLiteral(" - ") + rb_GetStatus());
}

void TCVN_RegRestore::RunWorker(std::function<void()> work, std::function<void()> done)
{
    TTraceScope trace("TCVN_RegRestore.RunWorker");
    // The controls are disabled while the worker runs, which moves the focus on to Stop; the control
    // the user was in (the file list walked with the arrow keys, the folder box) gets it back after.
    const QPointer<QWidget> focused = ToolPage_FocusedControl(*this);
    RB_Busy = true;
    ProgressBar->setValue(0);
    SetEnabledItems();
    m_worker = QThread::create(std::move(work));
    connect(m_worker, &QThread::finished, this, [this, focused, done = std::move(done)] {
        m_worker->deleteLater();
        m_worker = nullptr;
        m_workHandler = nullptr;
        RB_Busy = false;
        ToolPage_SetTitle(Services(), QString());
        done();
        SetEnabledItems();
        // Unless the work went on into another one (a restore reads its file again) or the user
        // went elsewhere meanwhile.
        if (!RB_Busy)
            ToolPage_GiveBackFocus(*this, focused, BitBtnNext);
    });
    m_worker->start();
}

void TCVN_RegRestore::rb_ListViewSelectItem()
{
    TTraceScope trace("TCVN_RegRestore.rb_ListViewSelectItem");
    TCvnServices& services = Services();
    // A change of the selection during a read would empty the handler under it.
    if (RB_Busy)
        return;
    RB_KeyloomTree->Clear();
    RB_KeyloomHandler = std::make_shared<TKeyloomHandler>();
    m_treeFiles.clear();
    rb_SetStatusText(QString());
    const QStringList names = SelectedNames();
    if (names.isEmpty()) {
        SetEnabledItems();
        return;
    }
    rb_SetStatus(0, LangI(services, 438));
    // The worker reads into a handler of its own; the page takes it over when the read ended.
    auto handler = std::make_shared<TKeyloomHandler>();
    handler->SetCallbackContext(this);
    handler->SetTotalCallback1(&TCVN_RegRestore::rb_OnProgressTotalEvent);
    handler->SetStepCallback1(&TCVN_RegRestore::rb_OnProgressStepEvent, 2);
    m_workHandler = handler.get();
    auto paths = std::make_shared<QStringList>();
    for (const QString& n : names)
        *paths << PathJoinW(RB_UndoFolder, n);
    auto failed = std::make_shared<QStringList>();
    RunWorker(
        [handler, paths, failed] {
            for (const QString& p : *paths)
                if (handler->ReadRegFileW(handler->GetRootItem(), p) != 0)
                    *failed << p + QStringLiteral(": ") + handler->LastError();
        },
        [this, &services, handler, paths, failed, names] {
            if (handler->StopRequested() || !failed->isEmpty()) {
                LblStatus1->setText(failed->isEmpty()
                                        ? LangM(services, 1107)
                                        : FormatWinW(LangI(services, 446), {failed->join(QStringLiteral("; "))}));
                return;
            }
            RB_KeyloomHandler = handler;
            m_treeFiles = *paths;
            rb_SetStatusText(names.join(QStringLiteral(", ")));
            RB_RefreshKeyloomTree(QString(), !(rb_miSwitchtreeview && rb_miSwitchtreeview->isChecked()));
        });
}

void TCVN_RegRestore::RB_RefreshKeyloomTree(const QString& caption, bool changesOnly)
{
    TTraceScope trace("TCVN_RegRestore.RB_RefreshKeyloomTree");
    TKeyloomTree& t = *RB_KeyloomTree;
    t.Clear();
    t.RootCaption = caption;
    t.bChangesOnly = changesOnly;
    t.iDefaultStateIndex = 0;
    t.bUndoView = true;
    t.ShowHandler(RB_KeyloomHandler.get());
    t.ExpandToLevel(1);
}

bool TCVN_RegRestore::rb_GetSelectedKeyPath(QString& root, QString& path, QString& value) const
{
    const TKeyloomNodeData* d = RB_KeyloomTree ? RB_KeyloomTree->GetSelectedData() : nullptr;
    if (!d || !d->KeyItem)
        return false;
    value.clear();
    GetValueItemNameW(value, d->ValueItem);
    GetKeyItemNameW(path, d->KeyItem);
    root = RootKeyToNameW(KeyloomGetRootKey(d->KeyItem));
    return true;
}

void TCVN_RegRestore::rb_TreeViewClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_TreeViewClick");
    QString r, p, v;
    if (!rb_GetSelectedKeyPath(r, p, v))
        return;
    QString text = r;
    if (!p.isEmpty())
        text += QLatin1Char('\\') + p;
    rb_SetStatus(1, text + QLatin1Char('\\') + v);
}

void TCVN_RegRestore::ExpandBranch(bool expand)
{
    TTraceScope trace("TCVN_RegRestore.ExpandBranch");
    QTreeWidgetItem* node = rb_TreeView->currentItem();
    if (!node)
        return;
    rb_TreeView->setUpdatesEnabled(false);
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        n->setExpanded(expand);
        if (expand)
            RB_KeyloomTree->FillNode(n);
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i));
    };
    walk(node);
    rb_TreeView->setUpdatesEnabled(true);
}

void TCVN_RegRestore::rb_miExpandthisBranchClick()
{
    ExpandBranch(true);
}

void TCVN_RegRestore::rb_miCollapseThisBranchClick()
{
    ExpandBranch(false);
}

void TCVN_RegRestore::rb_miOpenKeyinRegEditClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_miOpenKeyinRegEditClick");
    QString r, p, v;
    if (rb_GetSelectedKeyPath(r, p, v))
        (void)OpenRegEditAtKey(r + QLatin1Char('\\') + p, v);
}

void TCVN_RegRestore::rb_miSwitchtreeviewClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_miSwitchtreeviewClick");
    // The item's check mark was inverted by the click.
    RB_RefreshKeyloomTree(QString(), !rb_miSwitchtreeview->isChecked());
    if (rb_TreeView->topLevelItemCount() > 0)
        rb_TreeView->topLevelItem(0)->setExpanded(true);
    SetEnabledItems();
}

void TCVN_RegRestore::rb_PopupMenuPopup()
{
    TTraceScope trace("TCVN_RegRestore.rb_PopupMenuPopup");
    const bool hasRecord = RB_KeyloomTree && RB_KeyloomTree->GetSelectedData();
    const auto actions = rb_PopupMenu->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setEnabled(i == 3 || i == 4 ? hasRecord : true);
}

void TCVN_RegRestore::rb_FindDialogClose()
{
    m_findNode = nullptr;
}

void TCVN_RegRestore::rb_SetStatus(int which, const QString& text)
{
    (which == 0 ? LblStatus1 : LblStatus2)->setText(text);
}

void TCVN_RegRestore::rb_SetStatusText(const QString& text)
{
    LblStatus1->setText(text);
    LblStatus2->clear();
}

QString TCVN_RegRestore::rb_GetStatus() const
{
    return LblStatus1->text();
}

bool TCVN_RegRestore::procReadListHivesToLoad()
{
    return RB_HiveList && RB_HiveList->ReadHivesToLoad();
}

bool TCVN_RegRestore::procLoadHives()
{
    TTraceScope trace("TCVN_RegRestore.procLoadHives");
    const bool loaded = RB_HiveList && RB_HiveList->LoadUserHives(false);
    RB_HivesLoaded = true;
    return loaded;
}

bool TCVN_RegRestore::procUnLoadHives()
{
    TTraceScope trace("TCVN_RegRestore.procUnLoadHives");
    if (!RB_HivesLoaded)
        return true;
    const bool unloaded = !RB_HiveList || RB_HiveList->UnloadUserHives(true, false);
    RB_HivesLoaded = false;
    return unloaded;
}

void TCVN_RegRestore::rb_TreeViewAdvancedCustomDrawItem(QPainter* painter, QTreeWidgetItem* node, bool selected)
{
    if (!painter || !node || !m_checkTree)
        return;
    TRect area = m_checkTree->GetNodeTextRect(node);
    area.Left += 1;
    area.Right += 2;
    try {
        const QIcon icon = node->icon(0);
        const QSize image = rb_TreeView->iconSize().isValid() ? rb_TreeView->iconSize() : QSize(16, 16);
        if (!icon.isNull()) {
            const int margin = (area.Bottom - area.Top - image.height()) / 2;
            icon.paint(painter, QRect(area.Left + margin, area.Top + margin, image.width(), image.height()));
            area.Left += margin + image.width() + margin + 3;
        }
        TCanvas canvas(painter);
        DrawTreeNodeText(rb_TreeView, canvas, selected,
                         selected ? TCustomDrawState{TCustomDrawStateFlag::cdsSelected} : TCustomDrawState{}, area,
                         node->text(0));
    } catch (const std::exception&) {
        TraceMsgW(QStringLiteral("Error in drawing: Rect(%1, %2, %3, %4)")
                      .arg(area.Left)
                      .arg(area.Top)
                      .arg(area.Right)
                      .arg(area.Bottom));
    }
}

void TCVN_RegRestore::rb_miCopyToClipboardClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_miCopyToClipboardClick");
    QString r, p, v;
    if (!rb_GetSelectedKeyPath(r, p, v))
        return;
    QString text = r + QLatin1Char('\\') + p;
    if (!v.isEmpty())
        text += QStringLiteral("\\\\") + v;
    CopyTextToClipboardW(text);
}

void TCVN_RegRestore::rb_ButRestoreClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_ButRestoreClick");
    TCvnServices& services = Services();
    if (RB_Busy) {
        if (m_workHandler)
            m_workHandler->Stop();
        return;
    }
    // The checked nodes, each written whole: a checked node's subtree is not visited.
    std::vector<TRestoreTarget> targets;
    std::vector<QTreeWidgetItem*> nodes;
    std::vector<int> leftOut;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* n) {
        const TKeyloomNodeData* d = TKeyloomTree::NodeData(n);
        if (NodeStateIndex(n) == 1 && d && !TKeyloomTree::IsGroupNode(n)) {
            targets.push_back({d->KeyItem, d->ValueItem});
            nodes.push_back(n);
            return;
        }
        if (NodeStateIndex(n) == 1 || NodeStateIndex(n) == 2)
            RB_KeyloomTree->FillNode(n);
        for (int i = 0; i < n->childCount(); ++i)
            walk(n->child(i));
    };
    for (int i = 0; i < rb_TreeView->topLevelItemCount(); ++i)
        walk(rb_TreeView->topLevelItem(i));
    if (!targets.empty()) {
        // The key lines above each checked node go with it (a key line that is itself checked is in
        // its node's target already); they have no node of their own to uncheck.
        std::unordered_set<const TRegTreeItem*> taken;
        for (const TRestoreTarget& t : targets) {
            if (t.Value) {
                taken.insert(t.Value);
            } else if (t.Key) {
                for (const TRegKeyTree::TOrderedItem& o : TRegKeyTree::ItemsInOrder(*t.Key))
                    taken.insert(o.Item);
            }
        }
        std::vector<TRestoreTarget> all;
        std::vector<QTreeWidgetItem*> allNodes;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            for (const TRestoreTarget& line : KeyLinesAbove(targets[i], taken)) {
                all.push_back(line);
                allNodes.push_back(nullptr);
            }
            all.push_back(targets[i]);
            allNodes.push_back(nodes[i]);
        }
        targets = std::move(all);
        nodes = std::move(allNodes);
        // A file with a line that is not written (left unchecked) is not restored whole: it gets no
        // restored-on line, whatever the rest of it does.
        for (const TRegKeyTree::TOrderedItem& o : TRegKeyTree::ItemsInOrder(*RB_KeyloomHandler->GetRootItem()))
            if (!taken.contains(o.Item) && std::ranges::find(leftOut, o.Item->Source) == leftOut.end())
                leftOut.push_back(o.Item->Source);
    }
    if (targets.empty()) {
        (void)procagent_MsgDlg(services, LangM(services, 18), MB_ICONWARNING, 200);
        return;
    }
    // The question names what will be written below each root and warns about foreign files.
    QString question = LangM(services, 74) + QStringLiteral("\n\n") + LangM(services, 1101);
    for (const TRestoreRootCount& c : RB_CountRestoreItems(targets))
        question += QLatin1Char('\n') + RootCountLine(services, c);
    for (const QString& f : m_treeFiles) {
        const TUndoFileCheck check = RB_CheckUndoFile(f);
        if (!check.OwnFile)
            question += QStringLiteral("\n\n") + FormatWithPathW(LangM(services, 1103), f);
        if (!check.UndoFileName && !CarriesMadeOnLine(f))
            question += QStringLiteral("\n\n") + FormatWithPathW(LangM(services, 1104), f);
    }
    Header->SetCurrentStep(2);
    if (procagent_MsgDlg(services, question, MB_YESNO | MB_ICONQUESTION, 200) != IDYES) {
        Header->SetCurrentStep(1);
        return;
    }
    auto handler = RB_KeyloomHandler;
    handler->Reset();
    handler->SetCallbackContext(this);
    handler->SetTotalCallback1(&TCVN_RegRestore::rb_OnProgressTotalEvent);
    handler->SetStepCallback1(&TCVN_RegRestore::rb_OnProgressStepEvent, 2);
    m_workHandler = handler.get();
    auto outcome = std::make_shared<TRestoreOutcome>();
    const QStringList files = m_treeFiles;
    const double now = NowAsDateTime();
    // The other users' hives are loaded for the time of the writing, once the walk has read the
    // registry again (which of them are not loaded is read then too).
    THiveListDll* hives = RB_HiveList.get();
    auto steps = std::make_shared<TRestoreHiveSteps>();
    steps->Load = [this] { return !procReadListHivesToLoad() || procLoadHives(); };
    steps->Unload = [this] { return procUnLoadHives(); };
    RunWorker(
        [handler, targets, files, now, outcome, hives, steps, leftOut] {
            (void)RB_RestoreItems(*handler, targets, files, now, *outcome, hives, steps.get(), leftOut);
        },
        [this, &services, outcome, nodes] {
            Header->SetCurrentStep(1);
            m_lastOutcome = *outcome;
            // Unchecked together: each parent is recounted once, not once per child written.
            std::vector<QTreeWidgetItem*> written;
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i] && i < outcome->TargetDone.size() && outcome->TargetDone[i])
                    written.push_back(nodes[i]);
            m_checkTree->SetNodesState(written, 0);
            rb_TreeView->viewport()->update();
            // The dates of the list change; the tree and its checks stay as they are.
            (void)ReadBackupFilesKeepTree();
            rb_SetStatus(0, RF_FormatCounts(LangM(services, 1106), {outcome->Written, outcome->Failed}));
            if (outcome->Failed == 0 && !outcome->Stopped && outcome->NotStamped.isEmpty()) {
                rb_SetStatus(1, LangM(services, 76));
                return;
            }
            rb_SetStatus(1, outcome->Stopped ? LangM(services, 1107)
                                             : RF_FormatCounts(LangM(services, 1100), {outcome->Failed}));
            QString text = RF_FormatCounts(LangM(services, 1100), {outcome->Failed});
            for (const QString& e : BoundedLines(services, outcome->Errors, kMaxErrorLines))
                text += QLatin1Char('\n') + e;
            for (const QString& f : BoundedLines(services, outcome->NotStamped, kMaxFileLines))
                text += QLatin1Char('\n') + f;
            (void)procagent_MsgDlg(services, text, MB_ICONERROR, 0);
        });
}

bool TCVN_RegRestore::ReadBackupFilesKeepTree()
{
    TTraceScope trace("TCVN_RegRestore.ReadBackupFilesKeepTree");
    const QStringList selected = SelectedNames();
    const QSignalBlocker block(rb_ListView);
    FillList();
    for (int i = 0; i < rb_ListView->topLevelItemCount(); ++i)
        if (selected.contains(rb_ListView->topLevelItem(i)->text(0)))
            rb_ListView->topLevelItem(i)->setSelected(true);
    return true;
}

void TCVN_RegRestore::rb_ButDeleteClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_ButDeleteClick");
    TCvnServices& services = Services();
    const QStringList names = SelectedNames();
    if (names.isEmpty() || RB_Busy)
        return;
    if (procagent_MsgDlg(services, LangM(services, 77) + QStringLiteral("\n\n") + names.join(QLatin1Char('\n')),
                         MB_YESNO | MB_ICONQUESTION, 0) != IDYES)
        return;
    RB_KeyloomTree->Clear();
    RB_KeyloomHandler = std::make_shared<TKeyloomHandler>();
    m_treeFiles.clear();
    QStringList failed;
    (void)RB_DeleteUndoFiles(RB_UndoFolder, names, failed);
    {
        const QSignalBlocker block(rb_ListView);
        rb_ListView->clearSelection();
    }
    (void)rb_ReadBackupFiles(RB_UndoFolder);
    // The status names the last file that went.
    rb_SetStatusText(QString());
    for (const QString& n : names)
        if (!QFile::exists(WinPathToHostPath(PathJoinW(RB_UndoFolder, n))))
            rb_SetStatusText(FormatWinW(LangM(services, 124), {PathJoinW(RB_UndoFolder, n)}));
    if (!failed.isEmpty())
        (void)procagent_MsgDlg(services, LangM(services, 1105) + QLatin1Char('\n') + failed.join(QLatin1Char('\n')),
                               MB_ICONERROR, 0);
    SetEnabledItems();
}

void TCVN_RegRestore::rb_ButViewClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_ButViewClick");
    const QStringList names = SelectedNames();
    if (!names.isEmpty())
        ShowViewer(PathJoinW(RB_UndoFolder, names.first()));
}

void TCVN_RegRestore::ShowViewer(const QString& path)
{
    TTraceScope trace("TCVN_RegRestore.ShowViewer");
    TCvnServices& services = Services();
    QFile f(WinPathToHostPath(path));
    if (!f.open(QIODevice::ReadOnly)) {
        (void)procagent_MsgDlg(services, FormatWinW(LangI(services, 446), {path}), MB_ICONERROR, 0);
        return;
    }
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("UndoFileViewer"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(FormatWinW(LangI(services, 1100), {path}));
    auto* layout = new QVBoxLayout(dlg);
    auto* text = new QPlainTextEdit(dlg);
    text->setObjectName(QStringLiteral("ViewerText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setPlainText(DecodeUndoFile(f.readAll()));
    layout->addWidget(text);
    auto* close = new QPushButton(LangI(services, 269), dlg);
    connect(close, &QPushButton::clicked, dlg, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    dlg->resize(760, 520);
    m_viewer = dlg;
    dlg->show();
}

int TCVN_RegRestore::CurrentStep() const
{
    return Header->CurrentStep();
}

void TCVN_RegRestore::rb_ButSearchClick()
{
    TTraceScope trace("TCVN_RegRestore.rb_ButSearchClick");
    if (rb_ListView->topLevelItemCount() == 0 || rb_TreeView->topLevelItemCount() == 0 || RB_Busy)
        return;
    if (!rb_FindDialog) {
        rb_FindDialog = new TTreeFindDialog(Services(), this);
        rb_FindDialog->OnFindNext = [this] { (void)rb_FindDialogFind(); };
        rb_FindDialog->OnClose = [this] { rb_FindDialogClose(); };
    }
    rb_FindDialog->SetLangCaptions();
    rb_FindDialog->setWindowTitle(StripHotkeyW(BitBtnSearch->text()));
    const QWidget* main = window();
    rb_FindDialog->move(main->geometry().topLeft() + QPoint(100, 70));
    rb_FindDialog->show();
    rb_FindDialog->raise();
    rb_FindDialog->activateWindow();
    rb_FindDialog->EditText->setFocus();
    rb_FindDialog->EditText->selectAll();
}

bool TCVN_RegRestore::rb_FindDialogFind()
{
    TTraceScope trace("TCVN_RegRestore.rb_FindDialogFind");
    TCvnServices& services = Services();
    if (!rb_FindDialog || rb_ListView->topLevelItemCount() == 0 || rb_TreeView->topLevelItemCount() == 0 || RB_Busy)
        return false;
    const QString text = rb_FindDialog->FindText();
    if (text.isEmpty())
        return false;
    const bool down = rb_FindDialog->Down();
    m_findNode = rb_TreeView->currentItem() ? rb_TreeView->currentItem() : rb_TreeView->topLevelItem(0);
    const QString startText = m_findNode->text(0);
    QTreeWidgetItem* node = m_findNode;
    if (RB_KeyloomTree->Find(text, rb_FindDialog->MatchCase(), rb_FindDialog->WholeWord(), down, node)) {
        rb_TreeView->setCurrentItem(node);
        rb_TreeView->scrollToItem(node);
        rb_TreeView->setFocus();
        rb_TreeViewClick();
        return true;
    }
    (void)procagent_MsgDlg(services,
                           FormatWinW(LangM(services, 75), {text}) + QStringLiteral("\n\n") +
                               FormatWinW(LangM(services, down ? 148 : 149), {startText}),
                           MB_ICONINFORMATION, 0);
    rb_FindDialog->close();
    return false;
}

void RB_GetSectionNames(int, int, int, int, TWStrList& Sections)
{
    Sections.Add(QStringLiteral("RegRestore"));
}

} // namespace cvn
