// The settings dialog's pages: building them, and the filling, commands and what OK takes of the
// scan options, appearance, agent and colour pages (the list pages are in _Lists).

#include "controls/PictureListBox.h"
#include "controls/uIconList.h"
#include "engine/uRegFixClass.h"
#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uLastRun.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "platform/uWinFiles.h"
#include "shell/uExcludedDialog_cvn.h"
#include "shell/uFormCVNSettings.h"

#include "shell/uFormCVNSettings_Internal.h"
#include "shell/uFormCVNSettings_Rf.h"
#include "shell/uProcAgent.h"
#include "shell/uSchedTaskControl.h"
#include "shell/uShellState.h"
#include "shell/ucvn.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace cvn {

namespace {

// Makes a word-wrapped label owned by the given parent. The page headings built here pass an empty
// text, and their SetLang method fills it in, so retranslating the dialog only ever changes a
// caption.
QLabel* TopLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

// A list whose rows can be selected several at a time with Shift and Ctrl, so RemoveSelected and
// the Delete key in eventFilter can act on a whole selection. Rows get their check boxes only when
// SetItems adds them.
QListWidget* CheckList(QWidget* parent)
{
    auto* l = new QListWidget(parent);
    l->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return l;
}

// Each page's vertical layout, with the same margins (10 on the left, 6 on the other sides), so
// the pages line up when the stacked pages are switched.
QVBoxLayout* PageLayout(QWidget* page)
{
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(10, 6, 6, 6);
    return v;
}

} // namespace

// Replaces the list's contents with the box's texts in row order; check states are not read. An
// empty box leaves the list empty.
void ItemsOf(QListWidget* box, TWStrList& list)
{
    list.Clear();
    for (int i = 0; i < box->count(); ++i)
        list.Add(box->item(i)->text());
}

// Rebuilds the box with one checkable row per string. A row's check comes from the flag at the
// same index, and checks.value defaults to checked when the index is past the end. Example: three
// strings with checks {false} give the first row unchecked and the other two checked. Every caller
// in this file passes {}, so all rows come in checked.
void SetItems(QListWidget* box, const TWStrList& list, const QList<bool>& checks)
{
    box->clear();
    for (int i = 0; i < list.GetCount(); ++i) {
        auto* item = new QListWidgetItem(list.Strings(i), box);
        // The flag is OR-ed onto the defaults, so the row stays selectable and enabled and only
        // gains its check box.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checks.value(i, true) ? Qt::Checked : Qt::Unchecked);
    }
}

// ---- building ---------------------------------------------------------------------------------

QWidget* TFormCVNSettings::BuildScanOptions()
{
    TTraceScope trace("TFormCVNSettings.BuildScanOptions");
    TCvnServices& services = Services();
    // The page is created without a parent and handed back to the caller, which places it among
    // the dialog's pages.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageScanOptions"));
    auto* v = PageLayout(page);
    ChBoxHideReadOnlyEntries = new QCheckBox(page);
    v->addWidget(ChBoxHideReadOnlyEntries);
    auto* row = new QHBoxLayout;
    LabelRegScanLimit = new QLabel(page);
    row->addWidget(LabelRegScanLimit);
    ERegScanLimit = new QLineEdit(page);
    // Four characters at most: a limit up to 9999, or a sign and three digits. The text can
    // therefore never overflow the int that AcceptScanOptions reads.
    ERegScanLimit->setMaxLength(4);
    ERegScanLimit->setFixedWidth(60);
    row->addWidget(ERegScanLimit);
    row->addStretch(1);
    v->addLayout(row);
    ChBoxWarningTotalFoundEntries = new QCheckBox(page);
    v->addWidget(ChBoxWarningTotalFoundEntries);
    auto* users = new QGroupBox(page);
    users->setObjectName(QStringLiteral("FlatPanelScanHives"));
    auto* uv = new QVBoxLayout(users);
    auto* cur = new QRadioButton(users);
    auto* all = new QRadioButton(users);
    RBScanCurUsrRadio = cur;
    RBScanAllUsrRadio = all;
    for (QWidget* w : {static_cast<QWidget*>(cur), static_cast<QWidget*>(all)})
        w->setProperty(kHelpContextProperty, 1000);
    uv->addWidget(cur);
    uv->addWidget(all);
    // A starting state only; ApplySystemRules sets the real choice and whether the all-users radio
    // may be used.
    cur->setChecked(true);
    RBScanAllUsr = new QCheckBox(page); // mirrors the radio pair for OK
    RBScanAllUsr->hide();
    // Keeps the hidden box and the radio pair in step in both directions. The loop stops because
    // setChecked emits toggled only when the state actually changes, so the echo back finds
    // nothing to change.
    connect(all, &QRadioButton::toggled, RBScanAllUsr, &QCheckBox::setChecked);
    connect(RBScanAllUsr, &QCheckBox::toggled, all, [all, cur](bool on) { (on ? all : cur)->setChecked(true); });
    v->addWidget(users);
    auto* backup = new QHBoxLayout;
    LCreateFullRegBackups = new QLabel(page);
    backup->addWidget(LCreateFullRegBackups);
    CBoxPeriodFullRegBackup = new QComboBox(page);
    CBoxPeriodFullRegBackup->setObjectName(QStringLiteral("CBoxPeriodFullRegBackup"));
    // As wide as its widest item, whenever the items change.
    CBoxPeriodFullRegBackup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    backup->addWidget(CBoxPeriodFullRegBackup);
    backup->addStretch(1);
    v->addLayout(backup);
    // The date with its time under the period: beside it the row would not fit the dialog's
    // smallest width.
    LabelDateLastBackup = new QLabel(page);
    LabelDateLastBackup->setObjectName(QStringLiteral("LabelDateLastBackup"));
    v->addWidget(LabelDateLastBackup);
    ChBoxFullRegBackupAuto = new QCheckBox(page);
    v->addWidget(ChBoxFullRegBackupAuto);
    // The text is empty here; SetLangScanOptions fills it in at the end of this method.
    LabelScanPathsSettings = TopLabel(QString(), page);
    v->addWidget(LabelScanPathsSettings);
    // The settings glyph of the scan-and-fix page's button of the same name.
    EZXPBtnPathSettings = SettingsButton(services, QString(), 84, page);
    EZXPBtnPathSettings->setObjectName(QStringLiteral("EZXPBtnPathSettings"));
    connect(EZXPBtnPathSettings, &QPushButton::clicked, this, &TFormCVNSettings::EZXPBtnPathSettingsClick);
    // Aligned left, so the button keeps its own width instead of stretching across the page.
    v->addWidget(EZXPBtnPathSettings, 0, Qt::AlignLeft);
    v->addStretch(1);
    // Must come last: it writes to every widget made above, the radio pair and the path settings
    // button included. The period combo is still empty at this point, so its retranslation loop
    // does nothing until ApplySystemRules fills it.
    SetLangScanOptions();
    return page;
}

QWidget* TFormCVNSettings::BuildAppearance()
{
    TTraceScope trace("TFormCVNSettings.BuildAppearance");
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageAppearance"));
    auto* v = PageLayout(page);
    auto* reg = new QGroupBox(page);
    GBoxScanRegistry = reg;
    auto* rv = new QVBoxLayout(reg);
    ChBoxFreezeKeyloom = new QCheckBox(reg);
    ChBoxShowScanRegKeys = new QCheckBox(reg);
    ChBoxUseCountRegThreads = new QCheckBox(reg);
    ChBoxUseRegThreads = new QCheckBox(reg);
    ChkBoxUseSafetyLevels = new QCheckBox(reg);
    // The order of this list is the order of the boxes in the group, from top to bottom.
    for (QCheckBox* b :
         {ChBoxFreezeKeyloom, ChBoxShowScanRegKeys, ChBoxUseCountRegThreads, ChBoxUseRegThreads, ChkBoxUseSafetyLevels})
        rv->addWidget(b);
    reg->setProperty(kHelpContextProperty, 910);
    v->addWidget(reg);
    auto* dirs = new QGroupBox(page);
    GBoxScanDirs = dirs;
    auto* dv = new QVBoxLayout(dirs);
    ChBoxShowScanDirs = new QCheckBox(dirs);
    ChBoxUseCountDirThreads = new QCheckBox(dirs);
    ChBoxUseDirThreads = new QCheckBox(dirs);
    for (QCheckBox* b : {ChBoxShowScanDirs, ChBoxUseCountDirThreads, ChBoxUseDirThreads})
        dv->addWidget(b);
    dirs->setProperty(kHelpContextProperty, 920);
    v->addWidget(dirs);
    auto* misc = new QHBoxLayout;
    ChBoxShowStatistics = new QCheckBox(page);
    ChBoxShowSplashScreen = new QCheckBox(page);
    ChBoxShowSplashScreen->setObjectName(QStringLiteral("ChBoxShowSplashScreen"));
    misc->addWidget(ChBoxShowStatistics);
    misc->addSpacing(16);
    misc->addWidget(ChBoxShowSplashScreen);
    misc->addStretch(1);
    v->addLayout(misc);
    // Each box goes through its handler to a Set*Cfg setter. The setter's equal-value check ends
    // the round trip when it ticks the box itself.
    connect(ChBoxShowStatistics, &QCheckBox::toggled, this, [this] { ChBoxShowStatisticsChange(); });
    connect(ChBoxShowSplashScreen, &QCheckBox::toggled, this, [this] { ChBoxShowSplashScreenChange(); });
    connect(ChkBoxUseSafetyLevels, &QCheckBox::toggled, this, [this] { ChkBoxUseSafetyLevelsChange(); });
    auto* row = new QHBoxLayout;
    LabelLanguage = new QLabel(page);
    row->addWidget(LabelLanguage);
    CBoxLanguage = new QComboBox(page);
    // At least 180 pixels wide, and wider when a language name needs it.
    CBoxLanguage->setMinimumWidth(180);
    CBoxLanguage->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(CBoxLanguage);
    row->addStretch(1);
    v->addLayout(row);
    v->addStretch(1);
    // Captions are set once all the widgets exist; InitPageAppearance fills in the values and the
    // language list later.
    SetLangAppearance();
    return page;
}

QWidget* TFormCVNSettings::BuildExclStr()
{
    TTraceScope trace("TFormCVNSettings.BuildExclStr");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageExclStr"));
    auto* v = PageLayout(page);
    StaticTextExclRegStr = TopLabel(QString(), page);
    v->addWidget(StaticTextExclRegStr);
    auto* h = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    EditExclStr = new QLineEdit(page);
    // Checkable rows come from SetItems, so each string carries its own tick.
    ChLBExcludedStr = CheckList(page);
    left->addWidget(EditExclStr);
    left->addWidget(ChLBExcludedStr, 1);
    h->addLayout(left, 1);
    auto* col = new QVBoxLayout;
    auto* add = SettingsButton(services, QString(), 54, page);
    auto* rem = SettingsButton(services, QString(), 57, page);
    BtnExclStrAdd = add;
    BtnExclStrRemove = rem;
    SetLangExclStrings();
    col->addWidget(add);
    col->addWidget(rem);
    col->addStretch(1);
    h->addLayout(col);
    v->addLayout(h, 1);
    connect(add, &QPushButton::clicked, this, [this] { BtnExclStrAddClick(); });
    // Removes every selected row, not just the current one.
    connect(rem, &QPushButton::clicked, this, [this] { RemoveSelected(ChLBExcludedStr); });
    // Choosing a row copies its text into the edit line so it can be changed and added again. Row
    // -1, for example after the list is emptied, leaves the edit line as it was.
    connect(ChLBExcludedStr, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            EditExclStr->setText(ChLBExcludedStr->item(r)->text());
        // Refreshes the Remove button, which SetEnabledItems enables only while a row is current.
        SetEnabledItems();
    });
    return page;
}

QWidget* TFormCVNSettings::BuildExclReg()
{
    TTraceScope trace("TFormCVNSettings.BuildExclReg");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageExclReg"));
    auto* v = PageLayout(page);
    StaticTextExclRegKeys = TopLabel(QString(), page);
    v->addWidget(StaticTextExclRegKeys);
    auto* h = new QHBoxLayout;
    auto* split = new QSplitter(Qt::Vertical, page);
    split->setObjectName(QStringLiteral("Splitter3"));
    // The categories sit above the entries in one vertical splitter, so dragging the handle trades
    // height between them.
    PListBoxExclCategories = new TPictureListBox(split);
    PListBoxExclCategories->SetImageList(m_imgCategory16.get());
    // Each row is six pixels taller than a line of the dialog's font, which leaves room for the
    // 16-pixel category icons.
    PListBoxExclCategories->SetItemHeight(fontMetrics().height() + 6);
    PListBoxExclCategories->SetCheckBoxSupport(false);
    PListBoxExclCategories->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LBoxExcludedEntries = new QListWidget(split);
    split->addWidget(PListBoxExclCategories);
    split->addWidget(LBoxExcludedEntries);
    // Starting heights only; eventFilter applies the stored height once the splitter is shown with
    // a real size.
    split->setSizes({160, 140});
    // Lets eventFilter see this splitter's Show and Resize events, which it needs to place the
    // stored height exactly once.
    split->installEventFilter(this);
    // A drag by the user stores the top pane's height in 96-DPI units, so eventFilter can scale it
    // back with ScaleDpi on a screen with a different DPI.
    connect(split, &QSplitter::splitterMoved, this, [this, split] {
        m_exclCatMoved = true;
        m_exclCatHeight96 = UnscaleDpi(std::uint32_t(logicalDpiX()), split->sizes().value(0));
    });
    h->addWidget(split, 1);
    auto* col = new QVBoxLayout;
    auto* add = SettingsButton(services, QString(), 54, page);
    BtnExcludedEntryAdd = add;
    BtnExcludedEntryEdit = SettingsButton(services, QString(), 60, page);
    BtnExcludedEntryRemove = SettingsButton(services, QString(), 57, page);
    auto* def = SettingsButton(services, QString(), 63, page);
    // The chosen exclusion's comment: a framed box under the buttons, as wide as they are, shown
    // only while there is a comment.
    StaticTextExclKeyInfo = TopLabel(QString(), page);
    StaticTextExclKeyInfo->setObjectName(QStringLiteral("StaticTextExclKeyInfo"));
    StaticTextExclKeyInfo->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    StaticTextExclKeyInfo->setMargin(4);
    StaticTextExclKeyInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticTextExclKeyInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StaticTextExclKeyInfo->hide();
    BtnExcludedEntriesRestoreDefault = def;
    // Captions have to be set before the widths are measured below, because sizeHint depends on
    // the text.
    SetLangExclRegKeys();
    // One width for the buttons and the comment box: the widest caption's.
    int buttons = 0;
    for (QPushButton* b : {add, BtnExcludedEntryEdit, BtnExcludedEntryRemove, def})
        buttons = std::max(buttons, b->sizeHint().width());
    for (QWidget* w : {static_cast<QWidget*>(add), static_cast<QWidget*>(BtnExcludedEntryEdit),
                       static_cast<QWidget*>(BtnExcludedEntryRemove), static_cast<QWidget*>(def),
                       static_cast<QWidget*>(StaticTextExclKeyInfo)}) {
        // Every button and the comment box get the widest caption's width, but never less than
        // 110. Example: widest hint 96 gives all five 110; a widest hint of 130 gives 130.
        w->setFixedWidth(std::max(buttons, 110));
        col->addWidget(w);
    }
    col->addStretch(1);
    h->addLayout(col);
    v->addLayout(h, 1);
    connect(add, &QPushButton::clicked, this, [this] { BtnExcludedEntryAddClick(); });
    connect(BtnExcludedEntryEdit, &QPushButton::clicked, this, [this] { BtnExcludedEntryEditClick(); });
    connect(BtnExcludedEntryRemove, &QPushButton::clicked, this, [this] { BtnExcludedEntryRemoveClick(); });
    connect(def, &QPushButton::clicked, this, &TFormCVNSettings::BtnExcludedEntryDefaultClick);
    // A new category reloads the entry list for that category.
    connect(PListBoxExclCategories, &QListWidget::currentRowChanged, this,
            [this](int) { PListBoxExclCategoriesClick(); });
    // A new entry shows its comment box (or hides it) and re-runs the Edit and Remove rules.
    connect(LBoxExcludedEntries, &QListWidget::currentRowChanged, this, [this](int) {
        ShowSelectedEntryInfo();
        SetEnabledItems();
    });
    // Double-clicking edits only when the Edit button is enabled, so a default entry cannot be
    // opened that way.
    connect(LBoxExcludedEntries, &QListWidget::itemDoubleClicked, this, [this] {
        if (BtnExcludedEntryEdit->isEnabled())
            BtnExcludedEntryEditClick();
    });
    return page;
}

QWidget* TFormCVNSettings::BuildScanPaths()
{
    TTraceScope trace("TFormCVNSettings.BuildScanPaths");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageScanPaths"));
    auto* v = PageLayout(page);
    StaticTextScanPaths = TopLabel(QString(), page);
    v->addWidget(StaticTextScanPaths);
    auto* row = new QHBoxLayout;
    auto* add = SettingsButton(services, QString(), 66, page);
    auto* rem = SettingsButton(services, QString(), 69, page);
    auto* def = SettingsButton(services, QString(), 72, page);
    BtnScanPathsAdd = add;
    BtnScanPathsRemove = rem;
    BtnScanPathsDefault = def;
    // Captions before the buttons are placed, as on the other pages.
    SetLangScanPaths();
    row->addWidget(add);
    row->addSpacing(16);
    row->addWidget(rem);
    row->addSpacing(16);
    row->addWidget(def);
    row->addStretch(1);
    v->addLayout(row);
    ChLBScanPaths = CheckList(page);
    v->addWidget(ChLBScanPaths, 1);
    connect(add, &QPushButton::clicked, this, [this] { BtnScanPathsAddClick(); });
    // The Remove button follows whether a row is current.
    connect(ChLBScanPaths, &QListWidget::currentRowChanged, this, [this] { SetEnabledItems(); });
    // After removing rows, the scan paths line is refreshed so it matches the list.
    connect(rem, &QPushButton::clicked, this, [this] {
        RemoveSelected(ChLBScanPaths);
        UpdateScanPathsLabel();
    });
    // Restoring the defaults asks first. Any answer but Yes leaves the list untouched.
    connect(def, &QPushButton::clicked, this, [this, &services] {
        if (procagent_MsgDlg(
                services,
                FormatWinW(LangM(services, 29) + QStringLiteral("\r\n") + LangM(services, 4), {LangI(services, 160)}),
                MB_ICONQUESTION | MB_YESNO, 0) != IDYES)
            return;
        TWStrList list;
        // The engine's default folder list replaces the shown list, with every row checked because
        // SetItems gets no flags.
        TRegFixClass::ResetScanFoldersList(&list);
        SetItems(ChLBScanPaths, list, {});
        UpdateScanPathsLabel();
    });
    // itemChanged fires for tick changes as well as text changes, so ticking a path also refreshes
    // the line.
    connect(ChLBScanPaths, &QListWidget::itemChanged, this, [this] { UpdateScanPathsLabel(); });
    return page;
}

QWidget* TFormCVNSettings::BuildExclScanPaths()
{
    TTraceScope trace("TFormCVNSettings.BuildExclScanPaths");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageExclScanPaths"));
    auto* v = PageLayout(page);
    StaticTextExclPaths = TopLabel(QString(), page);
    v->addWidget(StaticTextExclPaths);
    auto* h = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    EditExclScanPaths = new QLineEdit(page);
    ChLBExclScanPaths = CheckList(page);
    left->addWidget(EditExclScanPaths);
    left->addWidget(ChLBExclScanPaths, 1);
    h->addLayout(left, 1);
    auto* col = new QVBoxLayout;
    BtnExclScanPathsAdd = SettingsButton(services, QString(), 66, page);
    auto* rem = SettingsButton(services, QString(), 69, page);
    auto* browse = SettingsButton(services, QString(), 21, page);
    auto* def = SettingsButton(services, QString(), 72, page);
    BtnExclScanPathsRemove = rem;
    BtnExclScanPathsBrowse = browse;
    BtnExclScanPathsDefault = def;
    SetLangExclScanPaths();
    col->addWidget(BtnExclScanPathsAdd);
    col->addWidget(rem);
    col->addWidget(browse);
    col->addWidget(def);
    connect(browse, &QPushButton::clicked, this, [this] { BtnExclScanPathsBrowseClick(); });
    col->addStretch(1);
    h->addLayout(col);
    v->addLayout(h, 1);
    // Add is enabled by SetEnabledItems only while the edit line holds text.
    connect(BtnExclScanPathsAdd, &QPushButton::clicked, this, [this] { BtnExclScanPathsAddClick(); });
    connect(rem, &QPushButton::clicked, this, [this] { RemoveSelected(ChLBExclScanPaths); });
    // The same confirm-then-replace pattern as the scan paths page, using the engine's default
    // excluded folders.
    connect(def, &QPushButton::clicked, this, [this, &services] {
        if (procagent_MsgDlg(
                services,
                FormatWinW(LangM(services, 29) + QStringLiteral("\r\n") + LangM(services, 4), {LangI(services, 161)}),
                MB_ICONQUESTION | MB_YESNO, 0) != IDYES)
            return;
        TWStrList list;
        m_engine->LoadExcludedScanFoldersDefault(&list);
        SetItems(ChLBExclScanPaths, list, {});
        SetEnabledItems();
    });
    // textEdited comes only from typing, not from setText. Writing back the cleaned text therefore
    // fires only textChanged, not this handler again.
    connect(EditExclScanPaths, &QLineEdit::textEdited, this, [this](const QString& t) {
        // The characters a folder name cannot hold are dropped as they are typed.
        QString clean = t;
        // The backslash and the colon stay, so a full path such as "C:\a*b" becomes "C:\ab" and is
        // still a path.
        clean.remove(QRegularExpression(QStringLiteral("[*?\"<>|/]")));
        if (clean != t)
            EditExclScanPaths->setText(clean);
        SetEnabledItems();
    });
    // Also catches text set by program code, such as a row copied in below, which textEdited would
    // miss.
    connect(EditExclScanPaths, &QLineEdit::textChanged, this, [this] { SetEnabledItems(); });
    connect(ChLBExclScanPaths, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            EditExclScanPaths->setText(ChLBExclScanPaths->item(r)->text());
        SetEnabledItems();
    });
    return page;
}

QWidget* TFormCVNSettings::BuildAgent()
{
    TTraceScope trace("TFormCVNSettings.BuildAgent");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageAgent"));
    auto* v = PageLayout(page);
    ChBoxAgentStart = new QCheckBox(page);
    ChBoxAgentShowTrayIcon = new QCheckBox(page);
    v->addWidget(ChBoxAgentStart);
    v->addWidget(ChBoxAgentShowTrayIcon);
    auto* r1 = new QHBoxLayout;
    LabelPeriodCheckVersion = new QLabel(page);
    r1->addWidget(LabelPeriodCheckVersion);
    CBoxPeriodCheckVersion = new QComboBox(page);
    CBoxPeriodCheckVersion->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    r1->addWidget(CBoxPeriodCheckVersion);
    r1->addStretch(1);
    v->addLayout(r1);
    ChBoxCheckVerMutual = new QCheckBox(page);
    v->addWidget(ChBoxCheckVerMutual);
    auto* r2 = new QHBoxLayout;
    LabelPeriodRegistryCheckReminder = new QLabel(page);
    r2->addWidget(LabelPeriodRegistryCheckReminder);
    CBoxPeriodRegistryCheckNotify = new QComboBox(page);
    CBoxPeriodRegistryCheckNotify->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    r2->addWidget(CBoxPeriodRegistryCheckNotify);
    r2->addStretch(1);
    v->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    ChBoxSchedule = new QCheckBox(page);
    EZXPBtnSchedEdit = SettingsButton(services, QString(), 60, page);
    // Captions are set while the period combos are still empty, so their loop runs zero times;
    // InitPageAgent fills both combos.
    SetLangAgent();
    EZXPBtnSchedEdit->setCursor(Qt::PointingHandCursor);
    r3->addWidget(ChBoxSchedule);
    r3->addWidget(EZXPBtnSchedEdit);
    r3->addStretch(1);
    v->addLayout(r3);
    connect(EZXPBtnSchedEdit, &QPushButton::clicked, this, [this] { EZXPBtnSchedEditClick(); });
    LabelScheduleNextRun = TopLabel(QString(), page);
    LabelScheduleNextRun->setObjectName(QStringLiteral("LabelScheduleNextRun"));
    // Keeps room for three lines of the schedule status text.
    LabelScheduleNextRun->setMinimumHeight(3 * fontMetrics().height());
    v->addWidget(LabelScheduleNextRun);
    v->addStretch(1);
    // Every control goes through a handler to a Set_* setter, which keeps the *Cfg fields and the
    // controls in step.
    connect(ChBoxAgentStart, &QCheckBox::toggled, this, [this] { ChBoxAgentStartChange(); });
    connect(ChBoxAgentShowTrayIcon, &QCheckBox::toggled, this, [this] { ChBoxAgentShowTrayIconChange(); });
    connect(CBoxPeriodCheckVersion, &QComboBox::currentIndexChanged, this, [this] { CBoxPeriodCheckVersionChange(); });
    connect(CBoxPeriodRegistryCheckNotify, &QComboBox::currentIndexChanged, this,
            [this] { CBoxPeriodRegistryCheckNotifyChange(); });
    connect(ChBoxCheckVerMutual, &QCheckBox::toggled, this, [this] { ChBoxCheckVerMutualChange(); });
    connect(ChBoxSchedule, &QCheckBox::toggled, this, [this] { ChBoxScheduleChange(); });
    return page;
}

QWidget* TFormCVNSettings::BuildColors()
{
    TTraceScope trace("TFormCVNSettings.BuildColors");
    TCvnServices& services = Services();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("PageColors"));
    auto* v = PageLayout(page);
    // A heading that never changes, so it gets its text now rather than in SetLangColors.
    v->addWidget(TopLabel(LangI(services, 452), page));
    // The colour items and their buttons on the left, the samples beside them.
    auto* split = new QSplitter(Qt::Horizontal, page);
    split->setObjectName(QStringLiteral("Splitter2"));
    // Neither pane can be dragged down to nothing, so the colour list and the samples both stay
    // reachable.
    split->setChildrenCollapsible(false);
    PanelListColors = new QWidget(split);
    PanelListColors->setObjectName(QStringLiteral("PanelListColors"));
    auto* left = new QVBoxLayout(PanelListColors);
    left->setContentsMargins(0, 0, 0, 0);
    ListColors = new QListWidget(PanelListColors);
    ListColors->setObjectName(QStringLiteral("ListBoxColorItems"));
    left->addWidget(ListColors, 1);
    auto* panel8 = new QWidget(PanelListColors);
    panel8->setObjectName(QStringLiteral("Panel8"));
    auto* col = new QVBoxLayout(panel8);
    col->setContentsMargins(0, 4, 0, 0);
    auto* def = SettingsButton(services, QString(), 75, panel8);
    BtnRestColors = def;
    BtnLoadColors = SettingsButton(services, QString(), 81, panel8);
    BtnSaveColors = SettingsButton(services, QString(), 78, panel8);
    for (QPushButton* b : {BtnRestColors, BtnSaveColors, BtnLoadColors})
        col->addWidget(b, 0, Qt::AlignHCenter);
    left->addWidget(panel8);
    connect(BtnLoadColors, &QPushButton::clicked, this, [this] { BtnLoadColorsClick(); });
    connect(BtnSaveColors, &QPushButton::clicked, this, [this] { BtnSaveColorsClick(); });
    // The sample list is built from the working colours in m_colors, the same object the list of
    // colours edits.
    ListColorSamples = setrf::CreateSampleList(services, *m_colors, split);
    ListColorSamples->setObjectName(QStringLiteral("PListBoxColors"));
    // Room for nine sample rows of one line each plus 20 pixels. Example: a font 16 pixels high
    // gives 9 × 20 + 20 = 200.
    ListColorSamples->setMinimumHeight(3 * 3 * (fontMetrics().height() + 4) + 20);
    // Fills the samples now that ListColorSamples exists; before this it would return at once.
    CreateColorExample();
    setrf::BindSampleLink(ListColorSamples, [this](const QPoint& at) { PListBoxColorsClick(at); });
    // The sample text is drawn by setrf through this hook, in the working colours.
    if (TEntryItemDelegate* d = EntryDelegate(ListColorSamples))
        d->OnDrawItemText = [this](int index, QPainter& canvas, const QRect& rect, bool selected) {
            PListBoxColorsDrawItemText(index, canvas, rect, selected);
        };
    // The viewport, not the list, receives mouse moves and resizes; eventFilter uses them for the
    // link cursor and for breaking lines.
    ListColorSamples->viewport()->installEventFilter(this);
    split->addWidget(PanelListColors);
    split->addWidget(ListColorSamples);
    // Extra width from the dialog goes only to the samples; the colour column keeps its width.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    v->addWidget(split, 1);
    // The stored column width is applied once the page has its size; from then on it follows the user.
    split->installEventFilter(this);
    PanelListColors->installEventFilter(this);
    connect(ListColors, &QListWidget::itemClicked, this, [this] { ListBoxColorItemsClick(); });
    connect(ListColors, &QListWidget::currentRowChanged, this, [this] { ListBoxColorItemsClick(); });
    // The colour dialog starts at the row's working colour. value(r) gives an empty pair for a row
    // out of range. A cancelled dialog returns an invalid colour, and
    // ListBoxColorItemsAfterColorDlg ignores it.
    connect(ListColors, &QListWidget::itemDoubleClicked, this, [this, &services](QListWidgetItem* item) {
        const int r = ListColors->row(item);
        ListBoxColorItemsAfterColorDlg(
            r, QColorDialog::getColor(setrf::ColorItems(services, *m_colors).value(r).second, this));
    });
    connect(def, &QPushButton::clicked, this, [this] { BtnRestColorsClick(); });
    // Captions and widths come last, since SetLangColors measures the buttons and sizes the column
    // panel.
    SetLangColors();
    return page;
}

// ---- filling --------------------------------------------------------------------------------

void TFormCVNSettings::InitPages()
{
    TTraceScope trace("TFormCVNSettings.InitPages");
    // The agent, colour and scan-options pages are filled from the program's current settings. The
    // list pages are filled by their own Init methods, called here in this order.
    InitPageScanOptions();
    InitPageAppearance();
    InitPageScanPaths();
    InitPageExcludedScanPaths();
    InitPageExcludedRegKeys();
    InitPageExcludedStrings();
    InitPageAgent();
    InitPageColors();
}

void TFormCVNSettings::InitPageAgent()
{
    TTraceScope trace("TFormCVNSettings.InitPageAgent");
    TCvnServices& services = Services();
    {
        // Blocked so that ticking the box does not reach ChBoxAgentStartChange, which would go
        // through the key-writing check in Set_bAgentStartCfg.
        const QSignalBlocker b1(ChBoxAgentStart);
        bAgentStartCfg = procagent_IsAgentInStartup(services);
        // The value at show time. AcceptAgent writes autostart only when the final choice differs
        // from it.
        m_agentStartAtShow = bAgentStartCfg;
        ChBoxAgentStart->setChecked(bAgentStartCfg);
    }
    bAgentShowTrayIconCfg = AgentSettings(services).AgentShowTrayIcon;
    const int check = CheckVerSettings(services).PeriodCheckVersion;
    const int notify = AgentSettings(services).PeriodRegistryScanNotyfy;
    // A stored period outside 0..30 falls back to 7 for updates and 5 for the reminder. Example: a
    // stored 45 shows as index 7.
    iAgentCheckVerPeriodCfg = check >= 0 && check <= 30 ? check : 7;
    iAgentPeriodRegistryCheckNotifyCfg = notify >= 0 && notify <= 30 ? notify : 5;
    bCheckVerMutualCfg = CheckVerSettings(services).CheckVersionBackground;
    {
        const QSignalBlocker b2(CBoxPeriodCheckVersion);
        const QSignalBlocker b3(CBoxPeriodRegistryCheckNotify);
        const QSignalBlocker b4(ChBoxCheckVerMutual);
        CBoxPeriodCheckVersion->clear();
        CBoxPeriodRegistryCheckNotify->clear();
        // 31 entries whose index equals the period value, so currentIndex and the stored number
        // are the same thing. Entry 0 has its own text.
        for (int i = 0; i <= 30; ++i) {
            const QString text = i == 0 ? LangI(services, 181) : FormatWinW(LangI(services, 182), {i});
            CBoxPeriodCheckVersion->addItem(text);
            CBoxPeriodRegistryCheckNotify->addItem(text);
        }
        // Always a valid index, because of the range check above.
        CBoxPeriodCheckVersion->setCurrentIndex(iAgentCheckVerPeriodCfg);
        CBoxPeriodRegistryCheckNotify->setCurrentIndex(iAgentPeriodRegistryCheckNotifyCfg);
        ChBoxCheckVerMutual->setChecked(bCheckVerMutualCfg);
    }
    // Enables the tray icon and period controls by the autostart choice, and shows the icon box's
    // tick.
    ShowAgentChoices();
    // Filling the page never creates or removes the task: the box only shows it.
    ScheduleStatus();
}

void TFormCVNSettings::SetLangAgent()
{
    TTraceScope trace("TFormCVNSettings.SetLangAgent");
    TCvnServices& services = Services();
    ChBoxAgentStart->setText(LangI(services, 183));
    ChBoxAgentShowTrayIcon->setText(LangI(services, 186));
    LabelPeriodCheckVersion->setText(LangI(services, 184));
    ChBoxCheckVerMutual->setText(LangI(services, 457));
    LabelPeriodRegistryCheckReminder->setText(LangI(services, 185));
    // The period texts, each list keeping its selection.
    for (QComboBox* box : {CBoxPeriodCheckVersion, CBoxPeriodRegistryCheckNotify}) {
        const QSignalBlocker block(box);
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, i == 0 ? LangI(services, 181) : FormatWinW(LangI(services, 182), {i}));
    }
    ChBoxSchedule->setText(LangI(services, 231));
    EZXPBtnSchedEdit->setText(LangI(services, 232));
}

void TFormCVNSettings::AcceptAgent()
{
    TTraceScope trace("TFormCVNSettings.AcceptAgent");
    TCvnServices& services = Services();
    // The autostart value is written only now; the task itself changed when the box did.
    if (bAgentStartCfg != m_agentStartAtShow)
        if (!procWriteAgentInStartup(services, bAgentStartCfg))
            TraceMsg("The agent's autostart value could not be changed");
    // The values held in the *Cfg fields are written, not read back from the boxes, because a box
    // can show off while the stored choice stays.
    AgentSettings(services).AgentShowTrayIcon = bAgentShowTrayIconCfg;
    AgentSettings(services).PeriodRegistryScanNotyfy = iAgentPeriodRegistryCheckNotifyCfg;
    CheckVerSettings(services).PeriodCheckVersion = iAgentCheckVerPeriodCfg;
    CheckVerSettings(services).CheckVersionBackground = bCheckVerMutualCfg;
    // A box left off removes a task made meanwhile.
    if (!ChBoxSchedule->isChecked())
        (void)procsetManageScheduledTask(services, TSchedAction::saDelete);
}

void TFormCVNSettings::ChBoxShowStatisticsChange()
{
    // The setter returns early when the value is already held, which ends the toggled round trip.
    SetShowStatisticsCfg(ChBoxShowStatistics->isChecked());
}

void TFormCVNSettings::ChBoxShowSplashScreenChange()
{
    SetShowSplashScreenCfg(ChBoxShowSplashScreen->isChecked());
}

void TFormCVNSettings::ChkBoxUseSafetyLevelsChange()
{
    SetUseSafetyLevelsCfg(ChkBoxUseSafetyLevels->isChecked());
}

void TFormCVNSettings::ChBoxAgentStartChange()
{
    // The setter may refuse the change and tick the box back.
    Set_bAgentStartCfg(ChBoxAgentStart->isChecked());
}

void TFormCVNSettings::ChBoxAgentShowTrayIconChange()
{
    // Without the agent the tray icon box looks off; the stored choice stays for when it is on again.
    if (bAgentStartCfg)
        Set_bAgentShowTrayIconCfg(ChBoxAgentShowTrayIcon->isChecked());
}

void TFormCVNSettings::CBoxPeriodCheckVersionChange()
{
    // The index is the period itself; the setter ignores values outside 0..30.
    Set_iAgentCheckVerPeriodCfg(CBoxPeriodCheckVersion->currentIndex());
}

void TFormCVNSettings::CBoxPeriodRegistryCheckNotifyChange()
{
    Set_iAgentPeriodRegistryCheckNotifyCfg(CBoxPeriodRegistryCheckNotify->currentIndex());
}

void TFormCVNSettings::ChBoxCheckVerMutualChange()
{
    Set_bCheckVerMutualCfg(ChBoxCheckVerMutual->isChecked());
}

void TFormCVNSettings::ChBoxScheduleChange()
{
    // Goes to the setter, which creates or removes the task at once.
    Set_bScheduleScanCfg(ChBoxSchedule->isChecked());
}

void TFormCVNSettings::BtnRestColorsClick()
{
    TTraceScope trace("TFormCVNSettings.BtnRestColorsClick");
    TCvnServices& services = Services();
    // Only a Yes resets. The change stays in the working colours until AcceptColors passes them to
    // setrf::ColorsAccept.
    if (procagent_MsgDlg(services, LangM(services, 87), MB_ICONQUESTION | MB_YESNO, 0) != IDYES)
        return;
    setrf::ColorsDefaults(*m_colors);
    // Both the colour list and the samples are redrawn from the reset colours.
    SetListBoxColors();
    ApplySampleColors();
}

void TFormCVNSettings::ListBoxColorItemsAfterColorDlg(int row, const QColor& chosen)
{
    // Ignores row -1 and the invalid colour of a cancelled dialog.
    if (row >= 0 && chosen.isValid())
        SetColorRow(row, chosen);
}

void TFormCVNSettings::PListBoxColorsClick(const QPoint& at)
{
    // setrf decides from the point whether a link in the sample was hit.
    setrf::SampleLinkClick(Services(), *m_colors, ListColorSamples, at);
}

void TFormCVNSettings::PListBoxColorsDrawItemText(int index, QPainter& canvas, const QRect& rect, bool selected)
{
    setrf::DrawSampleText(Services(), *m_colors, ListColorSamples, index, canvas, rect, selected);
}

void TFormCVNSettings::InitPageScanOptions()
{
    TTraceScope trace("TFormCVNSettings.InitPageScanOptions");
    // The box asks for the opposite of the engine's flag, so the value is inverted both here and
    // in AcceptScanOptions.
    ChBoxHideReadOnlyEntries->setChecked(!m_engine->ShowReadOnlyEntries);
    // The limit is shown even while its warning is off, so it can be edited before the warning is
    // turned on.
    ERegScanLimit->setText(QString::number(m_engine->iWarningTotalFoundEntries));
    ChBoxWarningTotalFoundEntries->setChecked(m_engine->bWarningTotalFoundEntries);
    // Sets the user-hive radios, the backup period and the automatic backup box from the rights
    // and the system.
    ApplySystemRules();
}

void TFormCVNSettings::InitPageAppearance()
{
    TTraceScope trace("TFormCVNSettings.InitPageAppearance");
    TCvnServices& services = Services();
    ChBoxShowScanRegKeys->setChecked(setrf::ShowScanRegKeys(services));
    // One thread is no threading: the box shows off, and ticking it again restores the defaults.
    ChBoxUseRegThreads->setChecked(m_engine->UseRegThreads && m_engine->MaxThreadsScanReg > 1);
    ChBoxUseCountRegThreads->setChecked(m_engine->UseCountRegThreads);
    ChBoxUseDirThreads->setChecked(m_engine->UseDirThreads && m_engine->MaxThreadsScanDir > 1);
    ChBoxUseCountDirThreads->setChecked(m_engine->UseCountDirThreads);
    ChBoxShowScanDirs->setChecked(setrf::ShowScanDirs(services));
    // The box is the inverse of ShowRegKeysAdding, matching the inversion in AcceptAppearance.
    ChBoxFreezeKeyloom->setChecked(!setrf::ShowRegKeysAdding(services));
    // The stored choice starts as the opposite, so the setter always shows the program's value.
    bShowStatisticsCfg = !ShellState(services).bShowStatistics;
    SetShowStatisticsCfg(ShellState(services).bShowStatistics);
    bShowSplashScreenCfg = !ShellState(services).bShowSplashScreen;
    SetShowSplashScreenCfg(ShellState(services).bShowSplashScreen);
    bUseSafetyLevelsCfg = !setrf::UseSafetyLevels(services);
    SetUseSafetyLevelsCfg(setrf::UseSafetyLevels(services));
    CBoxLanguage->clear();
    // -1 means the language in use was not found in the list: the combo shows no selection, and
    // AcceptAppearance sees a change only if the user picks one.
    iLanguageIndexAtShow = -1;
    if (services.Language().Lang) {
        // The language in use may be held with its folder (the start stores it so): the list
        // holds bare file names.
        const QString current = ExtractFileNameW(services.Language().Lang->LangFile);
        for (int i = 0; i < services.Language().Lang->LanguageFiles.GetCount(); ++i) {
            // The name is shown, and the file name is kept as item data for SaveDefLang.
            CBoxLanguage->addItem(services.Language().Lang->LanguageNames.Strings(i),
                                  services.Language().Lang->LanguageFiles.Strings(i));
            if (services.Language().Lang->LanguageFiles.Strings(i).compare(current, Qt::CaseInsensitive) == 0)
                iLanguageIndexAtShow = i;
        }
    }
    // With no languages listed, or no language object at all, the combo is disabled.
    CBoxLanguage->setEnabled(CBoxLanguage->count() > 0);
    CBoxLanguage->setCurrentIndex(iLanguageIndexAtShow);
}

void TFormCVNSettings::SetLangScanOptions()
{
    TTraceScope trace("TFormCVNSettings.SetLangScanOptions");
    TCvnServices& services = Services();
    ChBoxHideReadOnlyEntries->setText(LangI(services, 240));
    LabelRegScanLimit->setText(LangI(services, 225));
    ChBoxWarningTotalFoundEntries->setText(LangI(services, 226));
    EZXPBtnPathSettings->setText(LangI(services, 480));
    // The line follows what the scan paths pages show now, excluded scan paths included.
    UpdateScanPathsLabel();
    RBScanAllUsrRadio->setText(LangI(services, 275));
    RBScanCurUsrRadio->setText(LangI(services, 276));
    LCreateFullRegBackups->setText(LangI(services, 180));
    // Retranslates the period texts in place, so the selected index (the stored period) does not
    // change.
    for (int i = 0; i < CBoxPeriodFullRegBackup->count(); ++i)
        CBoxPeriodFullRegBackup->setItemText(i, i == 0 ? LangI(services, 181) : FormatWinW(LangI(services, 182), {i}));
    // The caption depends on the kind of backup the system has, and is the same text
    // ApplySystemRules sets.
    ChBoxFullRegBackupAuto->setText(LangI(services, setrf::IsStateBackupSystem() ? 366 : 364));
}

void TFormCVNSettings::SetLangAppearance()
{
    TTraceScope trace("TFormCVNSettings.SetLangAppearance");
    TCvnServices& services = Services();
    // The titles are padded with a space on each side.
    GBoxScanRegistry->setTitle(QStringLiteral(" ") + LangI(services, 170) + QStringLiteral(" "));
    GBoxScanDirs->setTitle(QStringLiteral(" ") + LangI(services, 171) + QStringLiteral(" "));
    ChBoxShowScanRegKeys->setText(LangI(services, 172));
    ChBoxShowScanDirs->setText(LangI(services, 173));
    ChBoxFreezeKeyloom->setText(LangI(services, 174));
    ChBoxUseRegThreads->setText(LangI(services, 175));
    ChkBoxUseSafetyLevels->setText(LangI(services, 545));
    ChBoxUseDirThreads->setText(LangI(services, 176));
    ChBoxUseCountRegThreads->setText(LangI(services, 177));
    ChBoxUseCountDirThreads->setText(LangI(services, 178));
    ChBoxShowStatistics->setText(LangI(services, 478));
    LabelLanguage->setText(LangI(services, 64));
    ChBoxShowSplashScreen->setText(LangI(services, 514));
}

void TFormCVNSettings::AcceptScanOptions()
{
    TTraceScope trace("TFormCVNSettings.AcceptScanOptions");
    TCvnServices& services = Services();
    m_engine->ShowReadOnlyEntries = !ChBoxHideReadOnlyEntries->isChecked();
    // Taken as typed: a blank before or after the number makes it no number, and the limit stays.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    const int limit = ERegScanLimit->text().toInt(&ok);
    if (ok && wholeNumber.match(ERegScanLimit->text()).hasMatch())
        m_engine->iWarningTotalFoundEntries = limit;
    m_engine->bWarningTotalFoundEntries = ChBoxWarningTotalFoundEntries->isChecked();
    // All users only when the radio can be used, which ApplySystemRules allows for administrators
    // only.
    m_engine->LoadScanUserHives = RBScanAllUsrRadio->isEnabled() && RBScanAllUsr->isChecked();
    // Outside the full-backup systems the list is empty and the period stays as it was.
    const int period = CBoxPeriodFullRegBackup->currentIndex();
    if (period >= 0) {
        // Period 0 means no full backup, and any other index turns it on with that period.
        // Example: index 7 gives CreateFullBackup true and a period of 7.
        setrf::CreateFullBackup(services) = period > 0;
        setrf::PeriodFullRegBackup(services) = period;
    }
    // Written while the box could be used, or on systems without automatic backup, where it is
    // stored as off. While the box is disabled because a scan is running, the stored setting
    // stays.
    if (ChBoxFullRegBackupAuto->isEnabled() || !setrf::IsAutoBackupSystem())
        setrf::AutoCreateSysBackup(services) = setrf::IsAutoBackupSystem() && ChBoxFullRegBackupAuto->isChecked();
}

void TFormCVNSettings::AcceptAppearance()
{
    TTraceScope trace("TFormCVNSettings.AcceptAppearance");
    TCvnServices& services = Services();
    setrf::ShowScanRegKeys(services) = ChBoxShowScanRegKeys->isChecked();
    m_engine->UseRegThreads = ChBoxUseRegThreads->isChecked();
    // Threading with fewer than two threads is reset to the engine's defaults, matching
    // InitPageAppearance, which shows such a setting as off.
    if (m_engine->UseRegThreads && m_engine->MaxThreadsScanReg < 2)
        m_engine->SetDefaultMaxThreadsScanReg();
    m_engine->UseCountRegThreads = ChBoxUseCountRegThreads->isChecked();
    m_engine->UseDirThreads = ChBoxUseDirThreads->isChecked();
    if (m_engine->UseDirThreads && m_engine->MaxThreadsScanDir < 2)
        m_engine->SetDefaultMaxThreadsScanDir();
    m_engine->UseCountDirThreads = ChBoxUseCountDirThreads->isChecked();
    setrf::ShowScanDirs(services) = ChBoxShowScanDirs->isChecked();
    setrf::ShowRegKeysAdding(services) = !ChBoxFreezeKeyloom->isChecked();
    // The safety level is taken from its stored choice, which the setter keeps in step with the
    // box.
    setrf::UseSafetyLevels(services) = bUseSafetyLevelsCfg;
    ShellState(services).bShowStatistics = bShowStatisticsCfg;
    ShellState(services).bShowSplashScreen = bShowSplashScreenCfg;
    // bLanguageChanged is left for code outside this method to read; the new language file is
    // saved only when an item is actually chosen.
    bLanguageChanged = CBoxLanguage->currentIndex() != iLanguageIndexAtShow;
    if (bLanguageChanged && services.Language().Lang && CBoxLanguage->currentIndex() >= 0)
        services.Language().Lang->SaveDefLang(CBoxLanguage->currentData().toString());
}

void TFormCVNSettings::SetShowStatisticsCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.SetShowStatisticsCfg");
    // The equal-value return is what stops the loop when setChecked fires toggled and the handler
    // calls back here.
    if (value == bShowStatisticsCfg)
        return;
    bShowStatisticsCfg = value;
    ChBoxShowStatistics->setChecked(value);
}

void TFormCVNSettings::SetShowSplashScreenCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.SetShowSplashScreenCfg");
    if (value == bShowSplashScreenCfg)
        return;
    bShowSplashScreenCfg = value;
    ChBoxShowSplashScreen->setChecked(value);
}

void TFormCVNSettings::SetUseSafetyLevelsCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.SetUseSafetyLevelsCfg");
    // Same guard as SetShowStatisticsCfg; InitPageAppearance starts the field at the opposite
    // value so the first call always gets through.
    if (value == bUseSafetyLevelsCfg)
        return;
    bUseSafetyLevelsCfg = value;
    ChkBoxUseSafetyLevels->setChecked(value);
}

void TFormCVNSettings::EZXPBtnPathSettingsClick()
{
    TTraceScope trace("TFormCVNSettings.EZXPBtnPathSettingsClick");
    // A row change runs the page switch itself; the row already selected still shows its page.
    if (PListBoxSettings->ItemIndex() != spScanPaths)
        PListBoxSettings->SetItemIndex(spScanPaths);
    else
        PListBoxSettingsClick();
}

// ---- the colour page --------------------------------------------------------------------------

void TFormCVNSettings::InitPageColors()
{
    TTraceScope trace("TFormCVNSettings.InitPageColors");
    TCvnServices& services = Services();
    // Prepares m_colors for editing before the samples and the colour list are built from it.
    setrf::ColorsBeginEdit(services, *m_colors);
    CreateColorExample();
    SetListBoxColors();
}

void TFormCVNSettings::CreateColorExample()
{
    TTraceScope trace("TFormCVNSettings.CreateColorExample");
    TCvnServices& services = Services();
    // Null until BuildColors has made the sample list.
    if (!ListColorSamples)
        return;
    setrf::FillSampleList(services, *m_colors, ListColorSamples, *m_engine, m_imgRisk16.get());
    (void)setrf::FitSampleRows(services, *m_colors, ListColorSamples);
    ApplySampleColors();
}

void TFormCVNSettings::ApplySampleColors()
{
    if (ListColorSamples)
        setrf::RefreshSampleList(*m_colors, ListColorSamples);
}

void TFormCVNSettings::SetLangColors()
{
    TTraceScope trace("TFormCVNSettings.SetLangColors");
    TCvnServices& services = Services();
    BtnRestColors->setText(LangI(services, 77));
    BtnSaveColors->setText(StripHotkeyW(LangI(services, 448)));
    BtnLoadColors->setText(StripHotkeyW(LangI(services, 450)));
    BtnRestColors->setToolTip(LangI(services, 452));
    BtnSaveColors->setToolTip(LangI(services, 449));
    BtnLoadColors->setToolTip(LangI(services, 451));
    // The buttons, one under the other, all as wide as the widest caption; the column is never
    // narrower than they are with a margin either side.
    int w = 0;
    for (QPushButton* b : {BtnRestColors, BtnSaveColors, BtnLoadColors})
        w = std::max(w, b->sizeHint().width());
    for (QPushButton* b : {BtnRestColors, BtnSaveColors, BtnLoadColors})
        b->setMinimumWidth(w);
    // The panel is at least the buttons' width plus 24 on each side, and never below 100. Example:
    // w = 90 gives max(100, 138) = 138.
    PanelListColors->setMinimumWidth(std::max(100, w + 2 * 24));
    // The samples show their lines whole where the screen leaves room: when their list is narrower
    // than the widest line, the dialog grows by the difference, never past the screen's free area,
    // and stays on the screen. It gives that width back when another page is shown. What the screen
    // cannot give, the samples make up for by breaking their lines (`setrf::FitSampleRows`).
    if (ListColorSamples && isVisible()) {
        const TEntryItemDelegate* delegate = EntryDelegate(ListColorSamples);
        int need = 0;
        for (int i = 0; i < ListColorSamples->count(); ++i)
            if (TEntry* entry = EntryOfItem(ListColorSamples, i))
                need = std::max(need, (delegate ? delegate->TextOffset : 0) +
                                          RF_GetEntryLinesWidth(services, ListColorSamples->font(), entry) + 8);
        // The page is laid out at the dialog's present size before it is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // How many pixels the widest sample line lacks; zero or less means it already fits.
        const int shortBy = need - ListColorSamples->viewport()->width();
        if (const QScreen* shown = screen(); shown && shortBy > 0) {
            const QRect room = shown->availableGeometry();
            // A width whose screen pixels are not whole ends half a pixel past them.
            const qreal ratio = shown->devicePixelRatio();
            const qreal native = room.width() * ratio;
            // Example: 1707 pixels at ratio 1.5 is 2560.5 screen pixels, so the usable width
            // becomes 1706.
            const int roomWidth = room.width() - (std::abs(native - std::round(native)) > 0.01 ? 1 : 0);
            // The width the window frame adds outside the client area, taken out of the room the
            // dialog may grow into.
            const int frame = frameGeometry().width() - width();
            // The dialog grows by exactly the shortfall, capped so that its frame stays within the
            // screen's free width.
            const int grown = std::min(width() + shortBy, roomWidth - frame);
            if (grown > width()) {
                // Only the first growth records the old width and position, so several growths
                // still give back to the width from before the colours page.
                if (m_widthBeforeColors < 0) {
                    m_widthBeforeColors = width();
                    m_leftBeforeColors = x();
                }
                resize(grown, height());
                // If the right edge passes the free area, the dialog moves left, but never past
                // the free area's left edge.
                if (x() + frameGeometry().width() > room.left() + roomWidth)
                    move(std::max(room.left(), room.left() + roomWidth - frameGeometry().width()), y());
                // Recorded so GiveBackColorsWidth can tell whether the user has since resized or
                // moved the dialog.
                m_widthForColors = width();
                m_leftForColors = x();
            }
        }
        (void)setrf::FitSampleRows(services, *m_colors, ListColorSamples);
    }
    // Rebuilt so the colour names appear in the new language.
    SetListBoxColors();
}

void TFormCVNSettings::GiveBackColorsWidth()
{
    TTraceScope trace("TFormCVNSettings.GiveBackColorsWidth");
    // -1 means the colours page never grew the dialog.
    if (m_widthBeforeColors < 0)
        return;
    // A width the user set (wider or narrower) stays.
    if (width() == m_widthForColors) {
        resize(m_widthBeforeColors, height());
        // The position goes back only if the dialog still stands where the colours page put it.
        if (x() == m_leftForColors)
            move(m_leftBeforeColors, y());
    }
    // Cleared so the next visit to the colours page records a fresh width.
    m_widthBeforeColors = -1;
    m_widthForColors = -1;
}

void TFormCVNSettings::AcceptColors()
{
    // The working colours become the program's colours only here, on OK.
    setrf::ColorsAccept(Services(), *m_colors);
}

void TFormCVNSettings::PListBoxColorsMouseMove(int x, int y)
{
    // Changes the cursor over sample links; null before the page exists.
    if (ListColorSamples)
        setrf::SampleLinkCursor(Services(), *m_colors, ListColorSamples, QPoint(x, y));
}

void TFormCVNSettings::ShowAgentChoices()
{
    TTraceScope trace("TFormCVNSettings.ShowAgentChoices");
    // "Check for updates without asking" stays open: the program's own update check reads it too.
    for (QWidget* w : {static_cast<QWidget*>(ChBoxAgentShowTrayIcon), static_cast<QWidget*>(CBoxPeriodCheckVersion),
                       static_cast<QWidget*>(CBoxPeriodRegistryCheckNotify)})
        w->setEnabled(bAgentStartCfg);
    // Blocked so the forced tick does not reach ChBoxAgentShowTrayIconChange and overwrite the
    // stored choice.
    const QSignalBlocker block(ChBoxAgentShowTrayIcon);
    // With the agent off, the box shows unticked while bAgentShowTrayIconCfg keeps its value.
    ChBoxAgentShowTrayIcon->setChecked(bAgentStartCfg && bAgentShowTrayIconCfg);
}

// ---- the agent page's values --------------------------------------------------------------------

void TFormCVNSettings::Set_bAgentStartCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.Set_bAgentStartCfg");
    TCvnServices& services = Services();
    // No change, no check and no message.
    if (value == bAgentStartCfg)
        return;
    TraceMsgBool("Set_bAgentStartCfg", value);
    // The key the change goes to: the machine's when the value is there, else the user's. When it
    // cannot be written, say which one and keep the value as it was.
    const bool machine = procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE);
    if (procagent_CanWriteAgentInStartupKey(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER)) {
        // The choice changes only when the key can be written.
        bAgentStartCfg = value;
    } else {
        const QString root = machine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
        procagent_MsgDlg(services, FormatWinW(LangM(services, 126), {root + QString::fromUtf16(kRunKeyPath)}),
                         MB_ICONINFORMATION, 0);
    }
    {
        // Always set back to the held value, so a refused change leaves the box showing the old
        // one, without signals.
        const QSignalBlocker block(ChBoxAgentStart);
        ChBoxAgentStart->setChecked(bAgentStartCfg);
    }
    ShowAgentChoices();
    SetEnabledItems();
}

void TFormCVNSettings::Set_bAgentShowTrayIconCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.Set_bAgentShowTrayIconCfg");
    if (value == bAgentShowTrayIconCfg)
        return;
    // The value is stored even though the box is the only way to reach this setter.
    TraceMsgBool("Set_bAgentShowTrayIconCfg", value);
    bAgentShowTrayIconCfg = value;
    ShowAgentChoices();
    SetEnabledItems();
}

void TFormCVNSettings::Set_iAgentCheckVerPeriodCfg(std::int32_t value)
{
    TTraceScope trace("TFormCVNSettings.Set_iAgentCheckVerPeriodCfg");
    // Ignores -1, which a combo reports when emptied, and any other index outside 0..30.
    if (value == iAgentCheckVerPeriodCfg || value < 0 || value > 30)
        return;
    TraceMsgInt("Set_iAgentCheckVerPeriodCfg", value);
    iAgentCheckVerPeriodCfg = value;
    {
        const QSignalBlocker block(CBoxPeriodCheckVersion);
        // Blocked so that setting the index does not call the change handler and this setter
        // again.
        CBoxPeriodCheckVersion->setCurrentIndex(value);
    }
    SetEnabledItems();
}

void TFormCVNSettings::Set_iAgentPeriodRegistryCheckNotifyCfg(std::int32_t value)
{
    TTraceScope trace("TFormCVNSettings.Set_iAgentPeriodRegistryCheckNotifyCfg");
    if (value == iAgentPeriodRegistryCheckNotifyCfg || value < 0 || value > 30)
        return;
    TraceMsgInt("Set_iAgentPeriodRegistryCheckNotifyCfg", value);
    iAgentPeriodRegistryCheckNotifyCfg = value;
    {
        const QSignalBlocker block(CBoxPeriodRegistryCheckNotify);
        // Same blocking as for the update period.
        CBoxPeriodRegistryCheckNotify->setCurrentIndex(value);
    }
    SetEnabledItems();
}

void TFormCVNSettings::Set_bCheckVerMutualCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.Set_bCheckVerMutualCfg");
    if (value == bCheckVerMutualCfg)
        return;
    TraceMsgBool("Set_bCheckVerMutualCfg", value);
    bCheckVerMutualCfg = value;
    {
        const QSignalBlocker block(ChBoxCheckVerMutual);
        // Blocked so that a setter call from code does not echo through the box's handler.
        ChBoxCheckVerMutual->setChecked(value);
    }
    SetEnabledItems();
}

void TFormCVNSettings::ApplySystemRules()
{
    TTraceScope trace("TFormCVNSettings.ApplySystemRules");
    TCvnServices& services = Services();
    // Scanning every user's hive needs an administrator.
    RBScanAllUsrRadio->setEnabled(UserIsAdmin);
    // Even with the setting on, a non-administrator gets the current-user choice.
    RBScanAllUsr->setChecked(UserIsAdmin && m_engine->LoadScanUserHives);
    // Setting the hidden box already moved the all-users radio through the link in
    // BuildScanOptions; this covers the case where it did not change.
    RBScanCurUsrRadio->setChecked(!RBScanAllUsr->isChecked());
    // The backup choices exist only on the systems that have them.
    CBoxPeriodFullRegBackup->clear();
    const bool fullBackup = setrf::IsFullBackupSystem();
    if (fullBackup) {
        for (int i = 0; i <= 30; ++i)
            CBoxPeriodFullRegBackup->addItem(i == 0 ? LangI(services, 181) : FormatWinW(LangI(services, 182), {i}));
        const int period = setrf::CreateFullBackup(services) ? setrf::PeriodFullRegBackup(services) : 0;
        // A backup that is off shows index 0; a stored period outside 0..30 shows as 1.
        CBoxPeriodFullRegBackup->setCurrentIndex(period >= 0 && period <= 30 ? period : 1);
    }
    CBoxPeriodFullRegBackup->setEnabled(fullBackup);
    // The day the program keeps, or a later full backup with its time (the one the home page's
    // tile shows), so the user sees when it was made.
    const QDate day = setrf::DateLastFullBackup(services);
    // A day number, or 0 when no date is stored.
    double last = day.isValid() ? double(DateToDayNumber(day)) : 0;
    // The later of the stored date and the previous session's result date.
    if (services.Settings().MainSettings)
        last = std::max(last, RBF_LoadPrevSessionResults(TLastRunSource(services, *services.Settings().MainSettings,
                                                                        services.Shell().wsExeDir))
                                  .Date);
    // 30000 or less, including the 0 of no date, gives no text, and the label is then hidden.
    LabelDateLastBackup->setText(fullBackup && last > 30000 ? FormatWinW(LangI(services, 241), {HomeDateText(last)})
                                                            : QString());
    LabelDateLastBackup->setVisible(!LabelDateLastBackup->text().isEmpty());
    const bool autoBackup = setrf::IsAutoBackupSystem();
    // While a scan or a fix runs the automatic backup cannot take part in it: the box shows off
    // and waits (OK keeps the setting as it was).
    const bool busy = procmain_PassesRunning(services) > 0;
    ChBoxFullRegBackupAuto->setVisible(autoBackup);
    // Shown wherever automatic backup exists, but usable only while no scan or repair is running.
    ChBoxFullRegBackupAuto->setEnabled(autoBackup && !busy);
    ChBoxFullRegBackupAuto->setText(LangI(services, setrf::IsStateBackupSystem() ? 366 : 364));
    // While busy the box shows off; AcceptScanOptions does not write a disabled box.
    ChBoxFullRegBackupAuto->setChecked(autoBackup && setrf::AutoCreateSysBackup(services) && !busy);
}

void TFormCVNSettings::BtnLoadColorsClick()
{
    TTraceScope trace("TFormCVNSettings.BtnLoadColorsClick");
    TCvnServices& services = Services();
    QString file;
    // Cancelling the file dialog changes nothing.
    if (!ChooseOpenFileW(services, this, services.Shell().wsProgTitle, services.Shell().wsExeDir,
                         QStringLiteral("Color Files (*.cls);;Any Files (*)"), file, QStringLiteral("cls")))
        return;
    // A file that cannot be loaded is reported and leaves the working colours unchanged for the
    // redraw.
    if (!setrf::LoadWorkingColors(*m_colors, file)) {
        procagent_MsgDlg(services, FormatWinW(LangM(services, 139), {file}), MB_ICONERROR, 0);
        return;
    }
    SetListBoxColors();
    ApplySampleColors();
}

void TFormCVNSettings::BtnSaveColorsClick()
{
    TTraceScope trace("TFormCVNSettings.BtnSaveColorsClick");
    TCvnServices& services = Services();
    QString file;
    if (!ChooseSaveFileW(services, this, services.Shell().wsProgTitle, services.Shell().wsExeDir,
                         QStringLiteral("Color Files (*.cls);;Any Files (*)"), file, true, QStringLiteral("cls")))
        return;
    // Saves the working colours, including edits not yet accepted with OK.
    if (!setrf::SaveWorkingColors(*m_colors, file))
        procagent_MsgDlg(services, FormatWinW(LangM(services, 138), {file}), MB_ICONERROR, 0);
}

void TFormCVNSettings::Set_bScheduleScanCfg(bool value)
{
    TTraceScope trace("TFormCVNSettings.Set_bScheduleScanCfg");
    TCvnServices& services = Services();
    // During an edit, or with no change, only the controls' enabled state is refreshed.
    if (bScheduleEditing || value == bScheduleScanCfg) {
        SetEnabledItems();
        return;
    }
    TraceMsgBool("Set_bScheduleScanCfg", value);
    // The task changes at once; OK and Cancel do not undo it.
    if (!value) {
        (void)procsetManageScheduledTask(services, TSchedAction::saDelete);
    } else if (procsetManageScheduledTask(services, TSchedAction::saCreate)) {
        // A new task has no schedule yet: the user gives it one now. A schedule the host refuses
        // (no scheduler to install it in) leaves no task behind that would look set but never run.
        ScheduleStatus();
        // Runs the editor first, then checks whether the host refused the schedule.
        if (EZXPBtnSchedEditClick(); m_scheduleEditRefused) {
            (void)procsetManageScheduledTask(services, TSchedAction::saDelete);
            ScheduleStatus();
            SetEnabledItems();
        }
        // The create path has already refreshed the status, so it returns here.
        return;
    }
    // The box shows the task as it is: one that could not be made (or removed) leaves it as it was.
    ScheduleStatus();
    SetEnabledItems();
}

void TFormCVNSettings::EZXPBtnSchedEditClick()
{
    TTraceScope trace("TFormCVNSettings.EZXPBtnSchedEditClick");
    TCvnServices& services = Services();
    // Cleared before each edit, so an earlier refusal does not carry over.
    m_scheduleEditRefused = false;
    // A guard against re-entry: a second click while editing does nothing.
    if (!bScheduleEditing) {
        bScheduleEditing = true;
        // On the agent page this disables Edit, the schedule box, OK and Cancel for the length of
        // the edit.
        SetEnabledItems();
        struct TReset
        {
            TFormCVNSettings* Dlg;
            // The destructor runs when the edit returns or throws, clearing the flag and going
            // back to the agent page.
            ~TReset()
            {
                Dlg->bScheduleEditing = false;
                if (Dlg->NotebookSettings->currentIndex() != spAgent)
                    Dlg->PListBoxSettings->SetItemIndex(spAgent);
            }
        } reset{this};
        (void)procsetManageScheduledTask(services, TSchedAction::saEdit, &m_scheduleEditRefused);
    }
    SetEnabledItems();
}

void TFormCVNSettings::SetColorRow(int row, const QColor& color)
{
    // The row is mapped to its colour slot; the order of the rows is set by setrf::ColorItems.
    setrf::SetWorkingColor(*m_colors, setrf::ColorSlotOfRow(row), color);
    SetListBoxColors();
    ApplySampleColors();
    // SetListBoxColors cleared the list, so the row is selected again without firing
    // ListBoxColorItemsClick.
    const QSignalBlocker block(ListColors);
    ListColors->setCurrentRow(row);
}

void TFormCVNSettings::ListBoxColorItemsClick()
{
    // -1 while no colour row is current.
    if (ListColors->currentRow() >= 0) {
        setrf::ColorRowClick(ListColorSamples, ListColors->currentRow());
        // A correction shown in the samples may break into other rows.
        (void)setrf::FitSampleRows(Services(), *m_colors, ListColorSamples);
    }
}

void TFormCVNSettings::SetListBoxColors()
{
    TTraceScope trace("TFormCVNSettings.SetListBoxColors");
    TCvnServices& services = Services();
    // Every editable slot with its description and a sample of its working colour.
    const QSignalBlocker block(ListColors);
    ListColors->clear();
    const auto colors = setrf::ColorItems(services, *m_colors);
    for (int i = 0; i < colors.size(); ++i) {
        QPixmap pm(16, 16);
        pm.fill(colors[i].second);
        {
            // A frame, so a colour equal to the list's background still shows.
            QPainter p(&pm);
            p.setPen(QColor(128, 128, 128));
            // With a one-pixel pen, (0,0)–(15,15) covers the outermost pixels of the 16 × 16
            // square.
            p.drawRect(0, 0, 15, 15);
        }
        ListColors->addItem(new QListWidgetItem(QIcon(pm), colors[i].first));
    }
}

void TFormCVNSettings::ScheduleStatus()
{
    TTraceScope trace("TFormCVNSettings.ScheduleStatus");
    TCvnServices& services = Services();
    QByteArray text;
    bool problem = false;
    // Starts as false in case the status query leaves the flag untouched.
    m_scheduleExists = false;
    procsetGetScheduleStatus(services, m_scheduleExists, text, problem);
    // The held value follows the real task, so Set_bScheduleScanCfg compares against what exists.
    bScheduleScanCfg = m_scheduleExists;
    {
        // Blocked so that showing the status does not start Set_bScheduleScanCfg.
        const QSignalBlocker block(ChBoxSchedule);
        ChBoxSchedule->setChecked(m_scheduleExists);
    }
    LabelScheduleNextRun->setText(QString::fromUtf8(text));
    QPalette pal = LabelScheduleNextRun->palette();
    // Red only when a task exists and the status reports a problem; otherwise the dialog's usual
    // text colour.
    pal.setColor(QPalette::WindowText,
                 m_scheduleExists && problem ? QColor(255, 0, 0) : palette().color(QPalette::WindowText));
    LabelScheduleNextRun->setPalette(pal);
}

// ---- commands -------------------------------------------------------------------------------

bool TFormCVNSettings::eventFilter(QObject* watched, QEvent* e)
{
    // The colour item column: its stored width once its splitter is laid out, then the user's.
    if (auto* split = PanelListColors ? qobject_cast<QSplitter*>(PanelListColors->parentWidget()) : nullptr) {
        // Runs once, at the first Show or Resize with a real width; later events leave the user's
        // width alone.
        if (watched == split && (e->type() == QEvent::Show || e->type() == QEvent::Resize) && !m_listColorsPlaced &&
            split->isVisible() && split->width() > 0) {
            m_listColorsPlaced = true;
            // Example: stored 50, minimum 138 and a splitter 600 wide give 138; stored 700 gives
            // 500, which leaves the samples at least 100.
            const int w = std::clamp(m_listColorsWidth, PanelListColors->minimumWidth(),
                                     std::max(PanelListColors->minimumWidth(), split->width() - 100));
            split->setSizes({w, split->width() - w});
        } else if (watched == PanelListColors && e->type() == QEvent::Resize && m_listColorsPlaced &&
                   PanelListColors->isVisible()) {
            // Width changes are recorded only after the placement, so the starting sizes are never
            // stored.
            m_listColorsWidth = PanelListColors->width();
        }
    }
    // The category list of the excluded registry entries page: its stored height once laid out.
    if (auto* split =
            PListBoxExclCategories ? qobject_cast<QSplitter*>(PListBoxExclCategories->parentWidget()) : nullptr;
        split && watched == split && (e->type() == QEvent::Show || e->type() == QEvent::Resize) && !m_exclCatPlaced &&
        split->isVisible() && split->height() > 0) {
        m_exclCatPlaced = true;
        // The stored 96-DPI height is scaled to the dialog's DPI.
        const int h = ScaleDpi(std::uint32_t(logicalDpiX()), m_exclCatHeight96);
        // A stored height of 0, or one that leaves less than 50 pixels of the dialog, keeps the
        // default split.
        if (m_exclCatHeight96 > 0 && h > 20 && h < height() - 50) {
            // The list keeps the user's height when the dialog grows or shrinks: the entries take
            // the rest.
            split->setStretchFactor(0, 0);
            split->setStretchFactor(1, 1);
            split->setSizes({h, std::max(1, split->height() - h)});
        }
    }
    // The event's type first: while the dialog is taken down its children's events still come here,
    // and the sample list may already be half destroyed.
    if (e->type() == QEvent::MouseMove && ListColorSamples && watched == ListColorSamples->viewport()) {
        // The position is in viewport coordinates, which is what the link test expects.
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        PListBoxColorsMouseMove(at.x(), at.y());
    }
    // The samples break their lines at the list's new width (or show them whole again).
    if (e->type() == QEvent::Resize && ListColorSamples && watched == ListColorSamples->viewport())
        (void)setrf::FitSampleRows(Services(), *m_colors, ListColorSamples);
    // Delete released without Shift, Ctrl or Alt removes the selected items of a check list.
    if (e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Delete &&
            (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
            // Only these three check lists take the Delete key.
            for (QListWidget* box : {ChLBExcludedStr, ChLBScanPaths, ChLBExclScanPaths})
                if (watched == box) {
                    RemoveSelected(box);
                    if (box == ChLBScanPaths)
                        UpdateScanPathsLabel();
                    // The event is consumed, so the list itself does not handle it.
                    return true;
                }
        }
    }
    // Every other event goes on to the dialog's base filter.
    return QDialog::eventFilter(watched, e);
}

void TFormCVNSettings::SetEnabledItems()
{
    TTraceScope trace("TFormCVNSettings.SetEnabledItems");
    TCvnServices& services = Services();
    // Only the page on show has its controls updated; the other pages are updated when they are
    // switched to.
    switch (NotebookSettings->currentIndex()) {
    case spExclReg: {
        const int r = LBoxExcludedEntries->currentRow();
        // The category row is turned into an entry type that indexes m_excl.wslExclDefault.
        const int c = int(procsetGetExcludedEntryTypeByIndex(PListBoxExclCategories->ItemIndex()));
        // While defaults are shown they fill the first rows and cannot be edited. Example: four
        // defaults make row 3 off and row 4 on.
        const int defaults = ShellState(services).bShowDefaultExcludedKeys ? m_excl.wslExclDefault[c]->GetCount() : 0;
        const bool on = r >= defaults && r >= 0;
        BtnExcludedEntryEdit->setEnabled(on);
        BtnExcludedEntryRemove->setEnabled(on);
        break;
    }
    case spExclStr:
        BtnExclStrRemove->setEnabled(ChLBExcludedStr->currentRow() >= 0);
        break;
    case spScanPaths:
        BtnScanPathsRemove->setEnabled(ChLBScanPaths->currentRow() >= 0);
        break;
    case spExclScanPaths:
        BtnExclScanPathsAdd->setEnabled(!EditExclScanPaths->text().isEmpty());
        BtnExclScanPathsRemove->setEnabled(ChLBExclScanPaths->currentRow() >= 0);
        break;
    case spAgent:
        // The task's status is read again each time, so the controls follow changes made outside
        // the dialog.
        ScheduleStatus();
        // Editing needs an existing task and no edit already running.
        EZXPBtnSchedEdit->setEnabled(m_scheduleExists && !bScheduleEditing);
        for (QWidget* w : {static_cast<QWidget*>(ChBoxSchedule), static_cast<QWidget*>(BitBtnOK),
                           static_cast<QWidget*>(BitBtnCancel)})
            w->setEnabled(!bScheduleEditing);
        break;
    default:
        break;
    }
}

} // namespace cvn
