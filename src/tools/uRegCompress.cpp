/*
 * Runs the registry-compaction tool page: it lists the machine's hives, compacts the checked ones
 * into copies, and then queues smaller copies to replace the hive files the next time the machine
 * opens. The page owns one THiveListDll, which does the work and calls back per item and at the
 * end; those callbacks update the hive's row, the progress bar and the status labels. Each hive
 * row keeps its list item in kItemRole, and a bold totals row with no item stays last in the view.
 * bRowUpdate and bInListChange let the item-changed handler tell a check change made by the code
 * from one made by the user. Column widths and the last session's totals go to the settings
 * section kSection.
 */
#include "tools/uRegCompress.h"

#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uPageTypes.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "tools/uToolHeader.h"
#include "tools/uToolHooks.h"
#include "tools/uToolSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace cvn {

namespace {

// Default widths for the six columns; LoadIni sets these first and then lets any stored widths
// replace them.
constexpr int kColumnCount = 6;
constexpr int kColumnWidths[kColumnCount] = {400, 50, 100, 150, 150, 500};
constexpr int kItemRole = Qt::UserRole;     ///< the hive item (as an integer); absent on the totals row
constexpr int kSortRole = Qt::UserRole + 1; ///< the number a byte column sorts by
constexpr int kImageListed = kHivePictureListed;
constexpr int kImageRunning = kHivePictureRunning;
constexpr int kImageCompacted = kHivePictureDone;

// One settings section holds both the column widths and the last session's results, and it is the
// one name reported for migration.
const QString kSection = QStringLiteral("RegDefrag");

/// Fills "%s" and "%d" of a language text in order.
QString Fill(QString text, const QStringList& args)
{
    // Search position: it moves past each inserted argument, so a "%s" or "%d" inside an argument
    // is never filled in turn.
    int from = 0;
    for (const QString& arg : args) {
        int s = text.indexOf(QLatin1String("%s"), from);
        int d = text.indexOf(QLatin1String("%d"), from);
        // Picks whichever placeholder comes first, so both kinds are filled in text order; e.g.
        // Fill("%d of %s", {"3", "7"}) gives "3 of 7". Arguments left over once no placeholder
        // remains are dropped.
        int at = s < 0 ? d : (d < 0 ? s : std::min(s, d));
        if (at < 0)
            break;
        text.replace(at, 2, arg);
        from = at + int(arg.size());
    }
    return text;
}

// Under the default rounding mode, std::nearbyint rounds halves to the even neighbour: 2.5 gives 2
// and 3.5 gives 4.
std::int64_t RoundHalfEven(double value)
{
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// Gives back the hive item stored on a row, or null for a null row or the totals row, which never
// gets kItemRole; many callers use a null result to skip the totals row.
THiveListDll::TItem RowItem(const QTreeWidgetItem* row)
{
    const QVariant v = row ? row->data(0, kItemRole) : QVariant();
    return v.isValid() ? reinterpret_cast<THiveListDll::TItem>(v.value<quintptr>()) : nullptr;
}

/// A row of the hive list: sorts as the page's compare routine orders it.
class THiveRow : public QTreeWidgetItem
{
public:
    THiveRow(QTreeWidget* view, const TCVN_RegCompress* page) : QTreeWidgetItem(view), m_page(page) {}
    // QTreeWidget::sortItems orders rows through this operator, so the page's compare routine
    // (column, direction, totals row last) decides every sort.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        return m_page->RC_ListViewHivesCompare(this, &other) < 0;
    }

private:
    const TCVN_RegCompress* m_page;
};

} // namespace

// Saved bytes may be negative if the copy grew. The percentage is 0 when Before is below 2;
// otherwise it is rounded. E.g. 1000 before and 750 after gives 250 saved, 25%; 1000 and 996 gives
// 4 saved, with 0.4 rounding to 0%.
TSavedBytes RC_CalcSaved(std::int64_t Before, std::int64_t After)
{
    TSavedBytes r;
    r.Saved = Before - After;
    r.Percent = Before < 2 ? 0 : RoundHalfEven(double(r.Saved) * 100.0 / double(Before));
    return r;
}

// Always uses English digit grouping, whatever the user's locale: 1234567 becomes "1,234,567".
QString RC_BytesText(std::int64_t Bytes)
{
    return QLocale(QLocale::English).toString(qlonglong(Bytes));
}

// In the non-exact form a real saving that rounds to 0% reads as "<1%"; e.g. 1000 before and 996
// after gives "4 / <1%", while the exact form gives "4 / 0%".
QString RC_SavedText(std::int64_t Before, std::int64_t After, bool Exact)
{
    const TSavedBytes s = RC_CalcSaved(Before, After);
    if (!Exact && s.Percent == 0 && s.Saved >= 1)
        return RC_BytesText(s.Saved) + QStringLiteral(" / <1%");
    return RC_BytesText(s.Saved) + QStringLiteral(" / ") + QString::number(s.Percent) + QLatin1Char('%');
}

int RC_ClampColumnWidth(int Stored, int Default)
{
    return ClampStoredWidth(Stored, Default);
}

// Throws when there is no storage. The date falls back to 0 when absent, but the byte counts fall
// back to whatever Results already holds.
void RC_LoadPrevSessionResults(TNTSettingsStorageW* Settings, TRegDefragResults& Results)
{
    if (!Settings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    Results.DateLastRegDefrag = Settings->ReadFloat(kSection, QStringLiteral("DateLastRegDefrag"), 0);
    Results.LastRegDefragSavedBytes =
        Settings->ReadInt64(kSection, QStringLiteral("LastRegDefragSavedBytes"), Results.LastRegDefragSavedBytes);
    Results.LastRegDefragTotalBytes =
        Settings->ReadInt64(kSection, QStringLiteral("LastRegDefragTotalBytes"), Results.LastRegDefragTotalBytes);
}

// Writes the three values and then flushes the file; a failed flush is ignored.
void RC_SavePrevSessionResults(TNTSettingsStorageW* Settings, const TRegDefragResults& Results)
{
    if (!Settings)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    Settings->WriteFloat(kSection, QStringLiteral("DateLastRegDefrag"), Results.DateLastRegDefrag);
    Settings->WriteInt64(kSection, QStringLiteral("LastRegDefragSavedBytes"), Results.LastRegDefragSavedBytes);
    Settings->WriteInt64(kSection, QStringLiteral("LastRegDefragTotalBytes"), Results.LastRegDefragTotalBytes);
    (void)Settings->UpdateFile();
}

void RC_GetSectionNames(TWStrList& Sections)
{
    Sections.Add(kSection);
}

// Acts as a toggle: on a busy list it stops the run and reports false without calling
// OnBeforeStart. Otherwise OnBeforeStart runs before save mode is set and the save starts, so the
// page has marked itself busy before any item event arrives.
bool procStartCompress(THiveListDll& List, const THiveListDll::TNotifyEvent& OnBeforeStart)
{
    if (List.IsBusy()) {
        procStopCompress(List);
        return false;
    }
    if (OnBeforeStart)
        OnBeforeStart(&List);
    (void)List.SetSaveMode(true);
    return List.StartSave(1, true, true);
}

void procStopCompress(THiveListDll& List)
{
    List.StopSave();
}

TCVN_RegCompress::TCVN_RegCompress(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    setObjectName(QStringLiteral("TCVN_RegCompress"));
}

TCVN_RegCompress::~TCVN_RegCompress()
{
    // Detaching the list here clears its callbacks before the run stops, so no item or finish
    // event reaches a page that is being destroyed.
    RC_DestroyHiveList();
}

void TCVN_RegCompress::BuildControls()
{
    TTraceScope trace("TCVN_RegCompress.BuildControls");
    TCvnServices& services = Services();
    setMinimumSize(600, 400);
    auto* outer = ToolPageLayout(this);
    m_hivePictures = ToolHivePictures();
    // The header of the tool pages: band with title and help, page icon, step bar and step text.
    m_header = new TToolHeader(this, 0xE3ECFF, hImageListTask48(services).value(5));
    m_labelTop = m_header->Title;
    m_labelStep = m_header->StepText;
    m_labelStep->setObjectName(QStringLiteral("LabelInnerStep"));
    outer->addWidget(m_header);
    m_help = new QPushButton(this);
    m_help->setObjectName(QStringLiteral("BitBtnHelp"));
    m_help->setIcon(hImageListBtn20(services).value(24));
    m_header->AddBandWidget(m_help);
    BitBtnHelp = m_help;
    auto* root = new QVBoxLayout;
    root->setContentsMargins(8, 4, 8, 8);
    outer->addLayout(root, 1);

    m_view = new QTreeWidget(this);
    m_view->setObjectName(QStringLiteral("RC_ListViewHives"));
    RC_CreateListViewHivesColumns();
    root->addWidget(m_view, 1);
    m_selAll = new QCheckBox(this);
    m_selAll->setObjectName(QStringLiteral("RC_ChBoxSelAll"));
    root->addWidget(m_selAll);

    auto* bottom = new QHBoxLayout;
    // Makes a fixed-size bottom button; the icon is set only when the glyph index exists in the
    // image list.
    auto button = [this, &services](const char* name, int glyph) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumSize(90, 40);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        if (glyph < hImageListBtn20(services).size())
            b->setIcon(hImageListBtn20(services)[glyph]);
        return b;
    };
    m_back = button("BitBtnBack", 18);
    m_next = button("BitBtnNext", 3);
    m_stop = button("BitBtnStop", 9);
    bottom->addWidget(m_back);
    bottom->addSpacing(20);
    bottom->addWidget(m_next);
    bottom->addSpacing(20);
    bottom->addWidget(m_stop);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar"));
    m_progress->setTextVisible(false);
    bottom->addWidget(m_progress, 1);
    m_labelProgress = new QLabel(this);
    m_labelProgress->setObjectName(QStringLiteral("LabelProgress"));
    m_labelProgress->setMinimumWidth(40);
    bottom->addWidget(m_labelProgress);
    bottom->addStretch(0);
    auto* statusRow = new QHBoxLayout;
    m_status1 = new TToolStatusLabel(this);
    m_status1->setObjectName(QStringLiteral("LblStatus1"));
    // Its texts may name a hive's file: a long one wraps or is shortened, never widens the page.
    auto* status2 = new TWordWrapLabel(this);
    status2->setTextFormat(Qt::PlainText);
    status2->SetOneLine(true);
    m_status2 = status2;
    m_status2->setObjectName(QStringLiteral("LblStatus2"));
    statusRow->addWidget(m_status1, 1);
    statusRow->addWidget(m_status2);
    root->addLayout(statusRow);
    root->addLayout(bottom);

    // Each click handler runs inside RunGuarded rather than being connected straight to the slot.
    connect(m_next, &QPushButton::clicked, this, [this] { RunGuarded([this] { BitBtnNextClick(); }); });
    connect(m_stop, &QPushButton::clicked, this, [this] { RunGuarded([this] { BitBtnStopClick(); }); });
    connect(m_back, &QPushButton::clicked, this, [this] { RunGuarded([this] { BitBtnBackClick(); }); });
    connect(m_selAll, &QCheckBox::clicked, this, [this] { RunGuarded([this] { RC_ChBoxSelAllClick(); }); });
    // Every check change, whether it comes from the user or from code, reaches
    // RC_ListViewHivesChange; that handler uses bRowUpdate and bInListChange to tell the two
    // apart.
    connect(m_view, &QTreeWidget::itemChanged, this, &TCVN_RegCompress::RC_ListViewHivesChange);
    connect(m_help, &QPushButton::clicked, this, &TCVN_RegCompress::BitBtnHelpClick);
    connect(m_view->header(), &QHeaderView::sectionClicked, this, &TCVN_RegCompress::RC_ListViewHivesColumnClick);
}

void TCVN_RegCompress::RC_CreateListViewHivesColumns()
{
    TTraceScope trace("TCVN_RegCompress.RC_CreateListViewHivesColumns");
    m_view->setColumnCount(kColumnCount);
    m_view->setRootIsDecorated(false);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setAllColumnsShowFocus(true);
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setStretchLastSection(true);
    KeepColumnsFitted(m_view, true);
}

void TCVN_RegCompress::BitBtnHelpClick()
{
    // The main window binds the help button to its own help handler.
}

// Counts checked hive rows only; the totals row has no item and is never counted.
int TCVN_RegCompress::RC_GetCheckedCount() const
{
    int count = 0;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = m_view->topLevelItem(i);
        if (RowItem(row) && row->checkState(0) == Qt::Checked)
            ++count;
    }
    return count;
}

void TCVN_RegCompress::FrameCreate(QObject* sender)
{
    TTraceScope trace("TCVN_RegCompress.FrameCreate");
    TCvnServices& services = Services();
    Q_UNUSED(sender);
    // Holds the page open against closing until the controls, captions and stored widths are in
    // place.
    m_canClose = false;
    HelpContext = 1010;
    BuildControls();
    const QStringList titles = {LangI(services, 277),
                                LangI(services, 283),
                                LangI(services, 279),
                                LangI(services, 280),
                                LangI(services, 281) + QStringLiteral(" / ") + LangI(services, 282),
                                LangI(services, 278)};
    m_view->setHeaderLabels(titles);
    // The key path and file name columns are left-aligned; the four number and status columns are
    // right-aligned.
    for (int i = 0; i < kColumnCount; ++i)
        m_view->headerItem()->setTextAlignment(i,
                                               (i == 0 || i == 5 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    SetLangCaptions(this);
    LoadIni();
    ToolPage_SetLiveTranslateEvents(this);
    m_canClose = true;
}

void TCVN_RegCompress::SetLangCaptions(QObject* sender)
{
    TTraceScope trace("TCVN_RegCompress.SetLangCaptions");
    TCvnServices& services = Services();
    Q_UNUSED(sender);
    // Caption changes can arrive before BuildControls has made the controls; in that case there is
    // nothing to relabel.
    if (!m_view)
        return;
    // A count of -1 makes RC_ShowSelectedCount count the checked rows itself.
    RC_ShowSelectedCount(-1);
    m_help->setText(LangI(services, 268));
    m_back->setText(LangI(services, 269));
    m_labelTop->setText(StripHotkeyW(LangI(services, 292)));
}

void TCVN_RegCompress::ShowFrame(QObject* sender)
{
    TTraceScope trace("TCVN_RegCompress.ShowFrame");
    TCvnServices& services = Services();
    Q_UNUSED(sender);
    m_canClose = false;
    ShowPendingNotice();
    // The list is made fresh on each showing, with the three callbacks that drive the run. Without
    // a current machine, or with no hive in the list, the page reports the list's last error (or
    // "-" when it has none) and closes.
    if (!RC_CreateHiveList([this](THiveListDll* Sender) { RC_OnItemStart(Sender); },
                           [this](THiveListDll* Sender) { RC_OnItemDone(Sender); },
                           [this](THiveListDll* Sender) { RC_OnFinishCompress(Sender); })) {
        // Nothing to show without the list: tell the user and go back to the home page.
        const QString why = RC_HiveListDll ? RC_HiveListDll->LastError() : QString();
        (void)procagent_MsgDlg(services, Fill(LangM(services, 1200), {why.isEmpty() ? QStringLiteral("-") : why}),
                               MB_OK | MB_ICONERROR, 0);
        m_canClose = true;
        CloseFrame();
        return;
    }
    InitializeHiveView();
    m_canClose = true;
}

// The page may close only once no build or showing is under way and no compaction runs.
bool TCVN_RegCompress::GetCanClose()
{
    return m_canClose && !RC_Busy;
}

void TCVN_RegCompress::CloseFrame()
{
    TTraceScope trace("TCVN_RegCompress.CloseFrame");
    // During a run nothing is saved or cleaned up, but the close request is still posted.
    if (RC_HiveListDll && !RC_Busy) {
        SaveIni();
        (void)RC_HiveListDll->CleanTempFiles();
        (void)RC_HiveListDll->SetSaveMode(false);
    }
    PostPageMessage(Services(), WM_CVN_CLOSEPAGE, 0, 0);
}

// Leaves out a last row that has no hive item, which is the totals row.
int TCVN_RegCompress::RC_GetHiveRowCount() const
{
    int n = m_view ? m_view->topLevelItemCount() : 0;
    if (n > 0 && !RowItem(m_view->topLevelItem(n - 1)))
        --n;
    return n;
}

bool TCVN_RegCompress::RC_CreateHiveList(THiveListDll::TNotifyEvent OnItemStart, THiveListDll::TNotifyEvent OnItemDone,
                                         THiveListDll::TNotifyEvent OnFinish)
{
    TTraceScope trace("TCVN_RegCompress.RC_CreateHiveList");
    // Any earlier list is detached and freed first, so only one list exists at a time.
    RC_DestroyHiveList();
    if (!TMachine::HasCurrent())
        return false;
    RC_HiveListDll =
        std::make_unique<THiveListDll>(this, true, QStringLiteral("cleartmp.cmd"), QStringLiteral("DelTempStaff"));
    // An empty list counts as a failure. The callbacks are attached only after this check passes.
    if (RC_HiveListDll->GetCount() < 1)
        return false;
    RC_HiveListDll->OnItemStart = std::move(OnItemStart);
    RC_HiveListDll->OnItemDone = std::move(OnItemDone);
    RC_HiveListDll->OnFinish = std::move(OnFinish);
    return true;
}

void TCVN_RegCompress::RC_DestroyHiveList()
{
    if (!RC_HiveListDll)
        return;
    // Callbacks are cleared first so that stopping the run cannot call back into the page.
    RC_HiveListDll->OnItemStart = nullptr;
    RC_HiveListDll->OnItemDone = nullptr;
    RC_HiveListDll->OnFinish = nullptr;
    procStopCompress(*RC_HiveListDll);
    // The member is emptied before the list is freed, so any page code reached while the list is
    // torn down finds no list.
    std::unique_ptr<THiveListDll> list = std::move(RC_HiveListDll);
    RC_HiveListDll = nullptr;
    list.reset();
}

void TCVN_RegCompress::ShowPendingNotice()
{
    TTraceScope trace("TCVN_RegCompress.ShowPendingNotice");
    TCvnServices& services = Services();
    ShowPendingHiveNotice(services);
}

void TCVN_RegCompress::InitializeHiveView()
{
    TTraceScope trace("TCVN_RegCompress.InitializeHiveView");
    TCvnServices& services = Services();
    // Puts the page back to its first step: it clears the replace and done flags, resets every
    // item, hides Stop and the progress bar, and relists the hives.
    RC_ReadyToReplace = false;
    RC_CompressDone = false;
    m_replaceDone = false;
    for (int i = 0; i < RC_HiveListDll->GetCount(); ++i)
        RC_HiveListDll->ResetItem(RC_HiveListDll->GetItem(i));
    m_stop->hide();
    m_next->setText(LangI(services, 420));
    if (hImageListBtn20(services).size() > 3)
        m_next->setIcon(hImageListBtn20(services)[3]);
    m_progress->hide();
    m_progress->setValue(0);
    m_labelProgress->clear();
    // The step text names the Next button by its caption without the hotkey marker.
    Step1Click(Fill(LangI(services, 428), {StripHotkeyW(m_next->text())}));
    RC_ShowHives();
    SetEnabledItems();
}

void TCVN_RegCompress::SetStep(int Step, const QString& Text)
{
    TTraceScope trace("TCVN_RegCompress.SetStep");
    TCvnServices& services = Services();
    m_step = Step;
    m_header->SetSteps({LangI(services, 503), LangI(services, 504), LangI(services, 505)}, Step);
    m_labelStep->setText(Text);
    LabelInnerStepChangeBounds();
}

int TCVN_RegCompress::GetStepPanelWidth() const
{
    return std::max(0, m_header->width() - m_labelStep->x() - 8);
}

// Measures the wrapped height of the step text at the given width (0x7FFF only caps the height).
// The header's minimum height only grows, and only when the text reaches below both the icon box
// and the current minimum.
int TCVN_RegCompress::FitHeaderToStepText(const QString& Text, const QRect& Rect)
{
    const QRect measured = m_labelStep->fontMetrics().boundingRect(
        QRect(0, 0, std::max(1, Rect.width()), 0x7FFF), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), Text);
    const int needed = m_labelStep->y() + measured.height() + 8;
    const QWidget* icon = m_header->IconBox;
    if (needed > icon->y() + icon->height() && needed > m_header->minimumHeight())
        m_header->setMinimumHeight(needed);
    return needed;
}

void TCVN_RegCompress::LabelInnerStepChangeBounds()
{
    // Only a laid-out step text measures true: before the page is shown its width is not yet known.
    if (!m_labelStep || !m_labelStep->isVisible())
        return;
    // The width available is the header's width past the label's left edge, less an 8-pixel
    // margin, and never below 0.
    FitHeaderToStepText(m_labelStep->text(), QRect(0, 0, GetStepPanelWidth(), m_labelStep->height()));
}

void TCVN_RegCompress::Step1Click(const QString& Text)
{
    SetStep(1, Text);
}

void TCVN_RegCompress::Step2Click(const QString& Text)
{
    SetStep(2, Text);
}

void TCVN_RegCompress::Step3Click(const QString& Text)
{
    SetStep(3, Text);
}

void TCVN_RegCompress::FrameResize()
{
    LabelInnerStepChangeBounds();
}

void TCVN_RegCompress::resizeEvent(QResizeEvent* event)
{
    TPageFrame::resizeEvent(event);
    FrameResize();
}

QString TCVN_RegCompress::RC_GetStatusText() const
{
    return m_status1->text();
}

void TCVN_RegCompress::RC_SetStatus(int Index, const QString& Text)
{
    (Index == 0 ? m_status1 : m_status2)->setText(Text);
}

void TCVN_RegCompress::RC_SetStatusText(const QString& Text)
{
    m_status1->setText(Text);
    m_status2->clear();
}

void TCVN_RegCompress::SetRowImage(QTreeWidgetItem* Row, int Image)
{
    Row->setIcon(0, m_hivePictures.value(Image));
}

void TCVN_RegCompress::SetRowCheck(QTreeWidgetItem* Row, bool Checked)
{
    Row->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

void TCVN_RegCompress::FillRow(QTreeWidgetItem* Row, const QString& Status, std::int64_t Size, std::int64_t After,
                               bool ShowAfter, bool Exact)
{
    Row->setText(1, Status);
    Row->setText(2, RC_BytesText(Size));
    Row->setData(2, kSortRole, qlonglong(Size));
    // Byte columns carry their number in kSortRole so that sorting compares values, not formatted
    // text. When the sizes after are hidden, both columns sort as 0.
    if (ShowAfter) {
        Row->setText(3, RC_BytesText(After));
        Row->setData(3, kSortRole, qlonglong(After));
        Row->setText(4, RC_SavedText(Size, After, Exact));
        Row->setData(4, kSortRole, qlonglong(Size - After));
    } else {
        Row->setText(3, QString());
        Row->setData(3, kSortRole, qlonglong(0));
        Row->setText(4, QString());
        Row->setData(4, kSortRole, qlonglong(0));
    }
    for (int c = 1; c <= 4; ++c)
        Row->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

void TCVN_RegCompress::RC_ShowHives()
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowHives");
    // bRowUpdate marks the check changes made while rows are added as the code's own, so the
    // change handler accepts them without recounting for each row.
    bRowUpdate = true;
    m_view->clear();
    LastRegDefragTotalBytes = 0;
    // Each hive adds its row through RC_ShowHiveOnAdd. The totals row is appended afterwards, in
    // RC_ShowTotals, so it ends up last.
    RC_HiveListDll->EnumItems(std::bind_front(&TCVN_RegCompress::RC_ShowHiveOnAdd, this));
    bRowUpdate = false;
    RC_ShowSelectedCount(-1);
    RC_ReadyToReplace = false;
    // Recomputes the totals from the list; this replaces the running sum that RC_ShowHiveOnAdd
    // built up.
    RC_SetSummaryValues();
    RC_ShowTotals();
}

void TCVN_RegCompress::RC_ShowHiveOnAdd(THiveListDll::TItem Item, const QString& KeyPath, const QString& FileName,
                                        std::int64_t Size, std::int64_t SizeAfter)
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowHiveOnAdd");
    TCvnServices& services = Services();
    auto* row = new THiveRow(m_view, this);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(Item)));
    row->setText(0, KeyPath);
    const bool replaced = RC_HiveListDll->IsItemReplaced(Item);
    // A hive already replaced shows its status, and shows its size after only when that size is
    // known, that is above 0.
    FillRow(row, replaced ? LangI(services, 294) : QString(), Size, SizeAfter, replaced && SizeAfter > 0, false);
    row->setText(5, FileName);
    SetRowImage(row, kImageListed);
    // Replaced hives start unchecked and deselected; all others start checked and selected.
    SetRowCheck(row, !replaced);
    RC_HiveListDll->SetItemSelected(Item, !replaced);
    LastRegDefragTotalBytes += Size;
}

void TCVN_RegCompress::RC_ShowHiveOnStartCompress(THiveListDll::TItem Item, const QString& KeyPath,
                                                  const QString& FileName, std::int64_t Size, std::int64_t SizeAfter)
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowHiveOnStartCompress");
    TCvnServices& services = Services();
    Q_UNUSED(FileName);
    Q_UNUSED(Size);
    Q_UNUSED(SizeAfter);
    // Only a hive row is marked running; the status line always names the key path.
    if (QTreeWidgetItem* row = HiveRowOf(Item)) {
        bRowUpdate = true;
        row->setText(1, LangI(services, 425));
        SetRowImage(row, kImageRunning);
        bRowUpdate = false;
    }
    RC_SetStatusText(Fill(LangI(services, 426), {KeyPath}));
}

void TCVN_RegCompress::RC_ShowHiveAfterCompress(THiveListDll::TItem Item, const QString& KeyPath,
                                                const QString& FileName, std::int64_t Size, std::int64_t SizeAfter)
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowHiveAfterCompress");
    TCvnServices& services = Services();
    Q_UNUSED(KeyPath);
    Q_UNUSED(FileName);
    QTreeWidgetItem* row = HiveRowOf(Item);
    if (!row)
        return;
    bRowUpdate = true;
    bool check = false;
    // A saved hive may have nothing to gain (an empty hive of a fresh prefix has no copy at all).
    if (RC_HiveListDll->IsItemSaved(Item)) {
        QString status;
        if (RC_HiveListDll->IsItemReplaced(Item)) {
            status = LangI(services, 294);
        } else if (Size - SizeAfter >= 1) {
            status = LangI(services, 295);
            check = true;
        }
        // A hive already minimal saved nothing: it stays as it is and is not offered for replacement.
        FillRow(row, status, Size, SizeAfter, true, true);
        SetRowImage(row, kImageCompacted);
    } else {
        // A hive that was not saved shows its failure status with the after columns empty, and
        // adds to the failed count that the finish handler reports.
        FillRow(row, LangI(services, 403), Size, 0, false, true);
        ++RC_FailedCount;
        SetRowImage(row, kImageListed);
    }
    SetRowCheck(row, check);
    RC_HiveListDll->SetItemSelected(Item, check);
    bRowUpdate = false;
}

void TCVN_RegCompress::RC_ShowHiveOnReplace(THiveListDll::TItem Item)
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowHiveOnReplace");
    TCvnServices& services = Services();
    if (QTreeWidgetItem* row = HiveRowOf(Item)) {
        // Keeps the caller's update flag; RC_ReplaceHives calls this for each replaced hive.
        const bool wasUpdating = bRowUpdate;
        bRowUpdate = true;
        row->setText(1, LangI(services, 294));
        SetRowImage(row, kImageListed);
        SetRowCheck(row, false);
        bRowUpdate = wasUpdating;
    }
}

int TCVN_RegCompress::RC_FindHiveRow(THiveListDll::TItem Item) const
{
    for (int i = 0; i < m_view->topLevelItemCount(); ++i)
        if (RowItem(m_view->topLevelItem(i)) == Item)
            return i;
    return -1;
}

QTreeWidgetItem* TCVN_RegCompress::HiveRowOf(THiveListDll::TItem Item) const
{
    // The index test keeps the totals row (no hive) out, also for an item that is null.
    const int i = RC_FindHiveRow(Item);
    return i >= 0 && i < RC_GetHiveRowCount() ? m_view->topLevelItem(i) : nullptr;
}

QTreeWidgetItem* TCVN_RegCompress::RC_GetTotalsRow(bool Create)
{
    TCvnServices& services = Services();
    const int n = m_view->topLevelItemCount();
    // With fewer than two rows there is no totals row and none is made, so a list of one hive
    // shows no totals.
    if (n < 2)
        return nullptr;
    QTreeWidgetItem* last = m_view->topLevelItem(n - 1);
    // A last row with no item is taken to be the existing totals row.
    if (!RowItem(last))
        return last;
    if (!Create)
        return nullptr;
    auto* row = new THiveRow(m_view, this);
    row->setFlags(Qt::ItemIsEnabled);
    row->setText(0, LangI(services, 477));
    RC_ListViewHivesAdvancedCustomDrawItem(row);
    return row;
}

// Only the totals row, the one row without an item, is drawn bold; hive rows are left as they are.
void TCVN_RegCompress::RC_ListViewHivesAdvancedCustomDrawItem(QTreeWidgetItem* Row)
{
    if (!Row || RowItem(Row))
        return;
    QFont f = Row->font(0);
    f.setBold(true);
    for (int c = 0; c < kColumnCount; ++c)
        Row->setFont(c, f);
}

// The compacted set is either the explicit list (the hives just queued) or, when none is given,
// the current selection.
void TCVN_RegCompress::RC_SetSummaryValues(const std::vector<THiveListDll::TItem>* Compacted)
{
    TTraceScope trace("TCVN_RegCompress.RC_SetSummaryValues");
    // The sizes before are those the last save measured: a hive that changed between the listing
    // and its compaction counts with its size at the compaction, as its row shows it.
    LastRegDefragTotalBytes = 0;
    RC_TotalBytesAfter = 0;
    LastRegDefragSavedBytes = 0;
    for (THiveListDll::TItem item = RC_HiveListDll->GetFirst(); item; item = RC_HiveListDll->GetNext(item)) {
        LastRegDefragTotalBytes += RC_HiveListDll->GetItemSize(item);
        const bool compacted = Compacted ? std::find(Compacted->begin(), Compacted->end(), item) != Compacted->end()
                                         : RC_HiveListDll->IsItemSelected(item);
        if (compacted) {
            const std::int64_t after = RC_HiveListDll->GetItemNewSize(item);
            RC_TotalBytesAfter += after;
            // A compacted hive with a new size of 0 saves nothing and adds 0 to the after total.
            // E.g. hives of 1000 and 500 bytes, with the first compacted to 800, give 1500 total,
            // 1300 after and 200 saved.
            LastRegDefragSavedBytes += after == 0 ? 0 : RC_HiveListDll->GetItemSize(item) - after;
        } else {
            RC_TotalBytesAfter += RC_HiveListDll->GetItemSize(item);
        }
    }
}

void TCVN_RegCompress::RC_ShowTotals()
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowTotals");
    const bool wasUpdating = bRowUpdate;
    bRowUpdate = true;
    if (QTreeWidgetItem* row = RC_GetTotalsRow(true)) {
        // After a replacement the totals keep what the replaced hives saved.
        FillRow(row, QString(), LastRegDefragTotalBytes, RC_TotalBytesAfter, RC_ReadyToReplace || m_replaceDone, false);
        // The totals row's byte columns lose their sort values; the compare routine keeps that row
        // last on its own.
        row->setData(2, kSortRole, QVariant());
        row->setData(3, kSortRole, QVariant());
        row->setData(4, kSortRole, QVariant());
    }
    bRowUpdate = wasUpdating;
    // The second status shows the saved share as a rounded percentage: 200 saved of 1500 is 13.33,
    // shown as "13%". Without either number the label is cleared.
    if (LastRegDefragTotalBytes != 0 && LastRegDefragSavedBytes != 0)
        RC_SetStatus(
            1, RC_BytesText(RoundHalfEven(double(LastRegDefragSavedBytes) * 100.0 / double(LastRegDefragTotalBytes))) +
                   QLatin1Char('%'));
    else
        RC_SetStatus(1, QString());
}

void TCVN_RegCompress::RC_ShowSelectedCount(int Count)
{
    TTraceScope trace("TCVN_RegCompress.RC_ShowSelectedCount");
    TCvnServices& services = Services();
    if (Count < 0)
        Count = RC_GetCheckedCount();
    m_selAll->setText(
        Fill(LangI(services, 127), {QLocale().toString(qlonglong(Count)), QLocale().toString(RC_GetHiveRowCount())}));
    // The blocker keeps the programmatic setChecked from sending any signal from the box.
    const QSignalBlocker block(m_selAll);
    // The box shows checked only when at least one hive row exists and every hive row is checked.
    m_selAll->setChecked(Count > 0 && Count == RC_GetHiveRowCount());
}

void TCVN_RegCompress::SetEnabledItems()
{
    TTraceScope trace("TCVN_RegCompress.SetEnabledItems");
    m_back->setEnabled(!RC_Busy);
    m_help->setEnabled(!RC_Busy);
    m_stop->setVisible(RC_Busy || RC_ReadyToReplace || m_replaceDone);
    bool selectable = false;
    if (RC_HiveListDll)
        for (int i = 0; i < RC_HiveListDll->GetCount(); ++i) {
            THiveListDll::TItem item = RC_HiveListDll->GetItem(i);
            // After a compaction, only a selected hive whose copy was saved lets Next go on to the
            // replacement.
            if (RC_HiveListDll->IsItemSelected(item) && (!RC_CompressDone || RC_HiveListDll->IsItemSaved(item)))
                selectable = true;
        }
    // After a replacement only a new compaction (Stop: back to step 1) can lead to another one.
    m_next->setEnabled(!RC_Busy && selectable && !m_replaceDone);
    // Stop stays enabled at all times: during a run it stops the run, and otherwise it starts the
    // page over.
    m_stop->setEnabled(true);
    m_selAll->setEnabled(!RC_Busy && !m_replaceDone);
    m_view->setEnabled(true);
}

void TCVN_RegCompress::RC_ListViewHivesChange(QTreeWidgetItem* Row, int Column)
{
    TTraceScope trace("TCVN_RegCompress.RC_ListViewHivesChange");
    // Only the check column matters. The flag keeps the SetRowCheck calls below from re-entering
    // this handler.
    if (Column != 0 || bInListChange || !RC_HiveListDll)
        return;
    bInListChange = true;
    THiveListDll::TItem item = RowItem(Row);
    const bool checked = Row->checkState(0) == Qt::Checked;
    // The totals row must never show a checkbox, so any check state put on it is removed.
    if (!item) {
        if (Row->data(0, Qt::CheckStateRole).isValid())
            Row->setData(0, Qt::CheckStateRole, QVariant());
    } else if (bRowUpdate || (!RC_Busy && !m_replaceDone)) {
        bool want = checked;
        if (RC_HiveListDll->IsItemReplaced(item) || (RC_CompressDone && !RC_HiveListDll->IsItemSaved(item)))
            want = false;
        if (want != checked)
            SetRowCheck(Row, want);
        RC_HiveListDll->SetItemSelected(item, want);
    } else {
        SetRowCheck(Row, RC_HiveListDll->IsItemSelected(item));
    }
    bInListChange = false;
    // Changes made by the code skip the recount; the code that made them recounts once it is
    // finished.
    if (!bRowUpdate)
        RC_ShowSelectedCount(-1);
    SetEnabledItems();
}

void TCVN_RegCompress::RC_ChBoxSelAllClick()
{
    TTraceScope trace("TCVN_RegCompress.RC_ChBoxSelAllClick");
    if (!RC_HiveListDll)
        return;
    const bool on = m_selAll->isChecked();
    bInListChange = true;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_view->topLevelItem(i);
        THiveListDll::TItem item = RowItem(row);
        // The totals row and replaced hives are left as they are.
        if (!item || RC_HiveListDll->IsItemReplaced(item))
            continue;
        // After a compaction, "all" means every hive whose copy was saved.
        const bool want = on && (!RC_CompressDone || RC_HiveListDll->IsItemSaved(item));
        SetRowCheck(row, want);
        RC_HiveListDll->SetItemSelected(item, want);
    }
    bInListChange = false;
    RC_ShowSelectedCount(-1);
    SetEnabledItems();
}

void TCVN_RegCompress::RC_ListViewHivesColumnClick(int Column)
{
    TTraceScope trace("TCVN_RegCompress.RC_ListViewHivesColumnClick");
    if (Column < 0 || Column >= kColumnCount)
        return;
    // The totals row is taken out during the sort and put back afterwards, so it stays the last
    // row.
    QTreeWidgetItem* totals = RC_GetTotalsRow(false);
    if (totals)
        m_view->takeTopLevelItem(m_view->indexOfTopLevelItem(totals));
    // The column must be set before sorting, because the compare routine reads it.
    m_sortColumn = Column;
    // The compare routine carries the direction: the view sorts by it as it stands.
    m_view->sortItems(Column, Qt::AscendingOrder);
    m_view->setSortingEnabled(false);
    if (totals)
        m_view->addTopLevelItem(totals);
    // The direction flips after each sort, on any column: the first click sorts in the current
    // direction and the next click reverses it.
    RC_SortDescending = !RC_SortDescending;
}

int TCVN_RegCompress::RC_ListViewHivesCompare(const QTreeWidgetItem* Item1, const QTreeWidgetItem* Item2) const
{
    if (!Item1 || !Item2 || Item1 == Item2)
        return 0;
    // A row without an item (the totals row) sorts after every hive row, in either direction.
    const bool hive1 = RowItem(Item1) != nullptr;
    const bool hive2 = RowItem(Item2) != nullptr;
    if (!hive1 || !hive2)
        return hive1 == hive2 ? 0 : (hive1 ? -1 : 1);
    // Byte columns by their numbers, text columns without regard to case.
    const int column = m_sortColumn < 0 ? 0 : m_sortColumn;
    int compare = 0;
    const QVariant a = Item1->data(column, kSortRole);
    const QVariant b = Item2->data(column, kSortRole);
    // The byte columns have sort values and compare as numbers (500 comes before 1000); the other
    // columns compare their text without regard to case.
    if (a.isValid() || b.isValid()) {
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        compare = x < y ? -1 : (x > y ? 1 : 0);
    } else {
        compare = Item1->text(column).compare(Item2->text(column), Qt::CaseInsensitive);
    }
    // Descending order is made by negating the result.
    return RC_SortDescending ? -compare : compare;
}

void TCVN_RegCompress::BitBtnNextClick()
{
    TTraceScope trace("TCVN_RegCompress.BitBtnNextClick");
    TCvnServices& services = Services();
    if (RC_Busy || !RC_HiveListDll)
        return;
    // Next has two roles: after a successful compaction it replaces the hives, and otherwise it
    // starts a compaction.
    if (RC_ReadyToReplace) {
        bool abNeedReboot = false;
        RC_ReplaceHives(abNeedReboot);
        // Only the program restarts: the machine is closed first and the next opening applies the
        // recorded replacements. The host is never restarted.
        if (abNeedReboot && procagent_MsgDlg(services, LangM(services, 1201), MB_YESNO | MB_ICONQUESTION, 0) == IDYES)
            services.Shell().bRestartAfterUpdate = true;
    } else {
        m_stop->setText(LangI(services, 56));
        if (hImageListBtn20(services).size() > 9)
            m_stop->setIcon(hImageListBtn20(services)[9]);
        RC_SetStatusText(LangI(services, 296));
        Step2Click(Fill(LangI(services, 332), {StripHotkeyW(m_stop->text())}));
        SaveIni();
        ToolPage_SetTitle(services, LangI(services, 296));
        // The page title is cleared again when the run did not start, which leaves RC_Busy false.
        RC_StartCompress();
        if (!RC_Busy)
            ToolPage_SetTitle(services, QString());
    }
    SetEnabledItems();
}

void TCVN_RegCompress::RC_StartCompress()
{
    TTraceScope trace("TCVN_RegCompress.RC_StartCompress");
    TCvnServices& services = Services();
    // Nothing happens when no hive is selected or a run is already going.
    if (RC_Busy || RC_HiveListDll->GetSelectedCount() <= 0)
        return;
    QString drive;
    THiveListDll::GetSystemDrive(drive);
    std::int64_t needed = 0;
    if (!RC_HiveListDll->HasEnoughFreeSpace(drive, needed)) {
        // The shortfall is shown in megabytes, rounded: 3145728 bytes needed shows as 3.
        const std::int64_t mb = RoundHalfEven(double(needed) / 1048576.0);
        const QString text = Fill(LangM(services, 95), {drive, QLocale().toString(qlonglong(mb))}) + QLatin1Char(' ') +
                             LangI(services, 427);
        procagent_NotifyAgent(text, kNoticeError);
        (void)procagent_MsgDlg(services, text, MB_OK | MB_ICONWARNING, 0);
        return;
    }
    // RC_Busy is true here only when RC_OnBeforeStartSave ran and the start then failed; in that
    // case the busy state it set is rolled back and the list's error is shown.
    if (!procStartCompress(*RC_HiveListDll, [this](THiveListDll* Sender) { RC_OnBeforeStartSave(Sender); }) &&
        RC_Busy) {
        RC_Busy = false;
        m_progress->hide();
        RC_SetStatusText(RC_HiveListDll->LastError());
        SetEnabledItems();
    }
}

void TCVN_RegCompress::RC_OnBeforeStartSave(THiveListDll* Sender)
{
    TTraceScope trace("TCVN_RegCompress.RC_OnBeforeStartSave");
    RC_SelectedCount = Sender->GetSelectedCount();
    RC_FailedCount = 0;
    // The progress maximum is at least 1, so a selection of zero still leaves the bar with a
    // range.
    m_progress->setMaximum(int(std::max<std::int64_t>(1, RC_SelectedCount)));
    m_progress->setValue(0);
    m_progress->show();
    // From here until the finish callback, the page counts as busy: Back, Help, Next and
    // select-all are disabled and closing is refused.
    RC_Busy = true;
    RC_ReadyToReplace = false;
    SetEnabledItems();
}

void TCVN_RegCompress::RC_OnItemStart(THiveListDll* Sender)
{
    TTraceScope trace("TCVN_RegCompress.RC_OnItemStart");
    Sender->ShowItem(Sender->GetCurrentItem(), std::bind_front(&TCVN_RegCompress::RC_ShowHiveOnStartCompress, this));
}

void TCVN_RegCompress::RC_OnItemDone(THiveListDll* Sender)
{
    TTraceScope trace("TCVN_RegCompress.RC_OnItemDone");
    TCvnServices& services = Services();
    // Each finished item advances the bar by one step, never past its maximum.
    m_progress->setValue(std::min(m_progress->value() + 1, m_progress->maximum()));
    const QString percent = ToolPage_PercentText(m_progress->value(), m_progress->maximum());
    m_labelProgress->setText(percent);
    // The title names what runs beside the percentage, as the status line says it.
    const QString status = m_status1->text().simplified();
    ToolPage_SetTitle(services, status.isEmpty() ? percent : percent + QStringLiteral(" - ") + status);
    Sender->ShowItem(Sender->GetCurrentItem(), std::bind_front(&TCVN_RegCompress::RC_ShowHiveAfterCompress, this));
}

void TCVN_RegCompress::RC_OnFinishCompress(THiveListDll* Sender)
{
    TTraceScope trace("TCVN_RegCompress.RC_OnFinishCompress");
    Q_UNUSED(Sender);
    TCvnServices& services = Services();
    RC_Busy = false;
    m_progress->hide();
    m_labelProgress->clear();
    ToolPage_SetTitle(services, QString());
    RC_CompressDone = true;
    // Only a hive whose copy is smaller stays checked (the item events uncheck the others): with none
    // there is nothing to replace, and the page must not ask for a Replace it keeps disabled.
    RC_ReadyToReplace = false;
    // Replacement is offered only when at least one hive's copy was saved and is still selected.
    for (THiveListDll::TItem item = RC_HiveListDll->GetFirst(); item; item = RC_HiveListDll->GetNext(item))
        if (RC_HiveListDll->IsItemSaved(item) && RC_HiveListDll->IsItemSelected(item))
            RC_ReadyToReplace = true;
    QString text;
    bool compactedToNoGain = false;
    if (RC_ReadyToReplace) {
        m_next->setText(LangI(services, 421));
        if (hImageListBtn20(services).size() > 6)
            m_next->setIcon(hImageListBtn20(services)[6]);
        m_stop->setText(LangI(services, 422));
        if (!hImageListBtn20(services).isEmpty())
            m_stop->setIcon(hImageListBtn20(services)[0]);
        if (RC_FailedCount == 0) {
            procagent_NotifyAgent(LangI(services, 297), kNoticeInfo);
            Step3Click(LangI(services, 297) + QLatin1Char(' ') +
                       Fill(LangI(services, 298), {StripHotkeyW(m_next->text()), StripHotkeyW(m_stop->text())}));
        } else {
            text =
                LangI(services, 297) + QLatin1Char(' ') + Fill(LangI(services, 423), {QString::number(RC_FailedCount)});
            procagent_NotifyAgent(text, kNoticeWarning);
        }
    } else if (RC_HiveListDll->GetSavedCount() >= 1) {
        // Every copy is as large as its hive: the compaction ended, nothing is to be replaced.
        text =
            LangI(services, 297) + QLatin1Char(' ') + LangI(services, 2000) + QLatin1Char(' ') + LangI(services, 427);
        Step3Click(text);
        compactedToNoGain = true;
    } else {
        text = LangI(services, 299) + QLatin1Char(' ') + LangI(services, 427);
        procagent_NotifyAgent(LangI(services, 427), kNoticeError);
        Step2Click(text);
    }
    // A hive that failed shows why: the reasons follow the summary.
    if (const QString why = RC_HiveListDll->LastError(); RC_FailedCount > 0 && !why.isEmpty())
        text = text.isEmpty() ? why : text + QLatin1Char('\n') + why;
    RC_SetStatusText(text);
    // Every hive row whose copy was not saved ends up unchecked and deselected, marked as the
    // code's own change.
    bRowUpdate = true;
    for (int i = 0; i < m_view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_view->topLevelItem(i);
        THiveListDll::TItem item = RowItem(row);
        if (item && !RC_HiveListDll->IsItemSaved(item)) {
            SetRowCheck(row, false);
            RC_HiveListDll->SetItemSelected(item, false);
        }
    }
    bRowUpdate = false;
    RC_SetSummaryValues();
    // Only the no-gain outcome records the session here; a gain is recorded when the replacement
    // is queued.
    if (compactedToNoGain) {
        // The registry was compacted, to no gain: the home page's tile says when, with nothing saved,
        // rather than "never" (no hive file was replaced, so nothing is queued either).
        LastRegDefragSavedBytes = 0;
        if (TNTSettingsStorageW* s = services.Settings().MainSettings.get())
            RC_SavePrevSessionResults(s, {NowAsDateTime(), LastRegDefragSavedBytes, LastRegDefragTotalBytes});
    }
    RC_ShowTotals();
    RC_ShowSelectedCount(-1);
    SetEnabledItems();
}

void TCVN_RegCompress::RC_ReplaceHives(bool& abNeedReboot)
{
    TTraceScope trace("TCVN_RegCompress.RC_ReplaceHives");
    TCvnServices& services = Services();
    abNeedReboot = false;
    if (RC_HiveListDll->GetSelectedCount() <= 0)
        return;
    // The queue records each compacted copy that loads and still fits its hive; the others are told.
    TRestoreRequest request;
    // asked holds the items in request order. Each index in QueuedHives picks the item at that
    // position of asked.
    std::vector<THiveListDll::TItem> asked;
    bool ok = RC_HiveListDll->CompactionRequest(request, asked);
    QStringList errors;
    // A failed request still lets any hives it did collect be queued; its error is kept for the
    // report.
    if (!ok)
        errors << RC_HiveListDll->LastError();
    std::vector<THiveListDll::TItem> replaced;
    if (!request.Hives.empty()) {
        const TQueueResult queued = QueueCompaction(RC_HiveListDll->GetMachineFolder(), request);
        ok = ok && queued.Ok;
        errors << queued.Errors;
        for (const std::size_t i : queued.QueuedHives)
            replaced.push_back(asked[i]);
        RC_HiveListDll->SetItemsReplaced(replaced);
    }
    (void)RC_HiveListDll->FinishReplace();
    // Only the hives the queue took are marked replaced and counted in the totals and the saved
    // record.
    for (THiveListDll::TItem item : replaced)
        RC_ShowHiveOnReplace(item);
    if (!replaced.empty()) {
        // The totals and the record count the hives the queue took.
        RC_SetSummaryValues(&replaced);
        RC_ReadyToReplace = false;
        m_replaceDone = true;
        if (TNTSettingsStorageW* s = services.Settings().MainSettings.get())
            RC_SavePrevSessionResults(s, {NowAsDateTime(), LastRegDefragSavedBytes, LastRegDefragTotalBytes});
    }
    RC_ShowTotals();
    RC_ShowSelectedCount(-1);
    if (!ok) {
        // Empty error texts are dropped before the lines are joined into the message.
        errors.removeAll(QString());
        const QString text = Fill(LangM(services, 1202), {errors.join(QLatin1Char('\n'))});
        RC_SetStatusText(text);
        (void)procagent_MsgDlg(services, text, MB_OK | MB_ICONERROR, 0);
    }
    SetEnabledItems();
    // A restart is needed only when at least one hive was queued.
    abNeedReboot = !replaced.empty();
}

void TCVN_RegCompress::BitBtnStopClick()
{
    TTraceScope trace("TCVN_RegCompress.BitBtnStopClick");
    TCvnServices& services = Services();
    // During a run, Stop stops the list only when it is still busy, and shows the stopping texts.
    if (RC_Busy) {
        if (RC_HiveListDll && RC_HiveListDll->IsBusy()) {
            procStopCompress(*RC_HiveListDll);
            RC_SetStatus(0, LangI(services, 307));
            RC_SetStatus(1, LangI(services, 424));
        }
    } else {
        // When no run is going, Stop starts the page over from step 1; after a replacement this is
        // the only way to compact again.
        InitializeHiveView();
    }
    SetEnabledItems();
}

void TCVN_RegCompress::BitBtnBackClick()
{
    if (!RC_Busy)
        CloseFrame();
}

void TCVN_RegCompress::LoadIni()
{
    TTraceScope trace("TCVN_RegCompress.LoadIni");
    TNTSettingsStorageW* s = Services().Settings().MainSettings.get();
    // The defaults are applied first, so any column without a stored width keeps its default.
    for (int i = 0; i < kColumnCount; ++i)
        m_view->setColumnWidth(i, kColumnWidths[i]);
    if (s) {
        s->EnsureLoaded();
        LoadColumnWidths(*s, kSection, QStringLiteral("RCLVC.Width."), m_view, WidgetDpi(this));
    }
}

void TCVN_RegCompress::SaveIni()
{
    TTraceScope trace("TCVN_RegCompress.SaveIni");
    TNTSettingsStorageW* s = Services().Settings().MainSettings.get();
    if (!s || !m_view)
        return;
    s->EnsureLoaded();
    // The widths are saved together with the widget's DPI, and the file is flushed at once; a
    // failed flush is ignored.
    SaveColumnWidths(*s, kSection, QStringLiteral("RCLVC.Width."), m_view, WidgetDpi(this));
    (void)s->UpdateFile();
}

// The version numbers are ignored: the same one section is reported for every migration.
void MigrationSectionsRegCompress(int, int, int, int, TWStrList& Sections)
{
    RC_GetSectionNames(Sections);
}

} // namespace cvn
