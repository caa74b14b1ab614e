// The search page: step 1's strings and options on top of the scan-and-fix page's wizard, result
// view and fix.

#include "pages/uRegSearch.h"

#include "engine/uRegFixClass.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uListDialog.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "pages/uRegFix_Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace cvn {

namespace {

// The search page, built on the scan-and-fix page: it adds a panel of search strings and options
// to the base page's step-1 area and hides the category controls there. The search strings live in
// two places. The checklist widget holds them for the user, and the engine's SearchStringsList
// holds them for the scan, where a non-null object on a row means the row is checked.
// SyncEngineStrings copies the widget into the engine, and ShowSearchOptions copies the engine
// into the widget. AcceptStep1Options writes the options into the engine before a scan starts. A
// hook on the engine's end-of-scan callback then queues AfterSearch. Settings and the options
// panel's width are kept in kSection of the main settings, and templates store a flag byte plus
// the strings.
const QString kSection = QString::fromLatin1(kSearchSection);
/// The keys that make Enter and Delete in the search strings' controls something else; the keypad's
/// own flag does not.
const Qt::KeyboardModifiers kShiftKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

// The object stored beside each engine string is only a flag: the address 1 for a checked string
// and null for an unchecked one. Every reader in this file tests it against nullptr only.
void* MarkOf(bool Checked)
{
    return Checked ? reinterpret_cast<void*>(std::intptr_t(1)) : nullptr;
}

// The marks are plain flags, not owned objects: they are taken off before the list is emptied.
void ClearStrings(TWStrList& List)
{
    for (int i = 0; i < List.GetCount(); ++i)
        List.SetObjects(i, nullptr);
    List.Clear();
}

} // namespace

// The variant gives the base page this page's settings section and key names. BuildSearchControls
// runs after the base constructor because it hides, reparents and lays out widgets that the base
// has already created.
TCVN_RegSearch::TCVN_RegSearch(TCvnServices& services, QWidget* parent)
    : TCVN_RegFix(
          services,
          TVariant{kSection, QStringLiteral("ShowWarningOnSrchStr"), QStringLiteral("CVN_RegSearch"), 1, false, false},
          parent)
{
    BuildSearchControls();
}

TCVN_RegSearch::~TCVN_RegSearch()
{
    // Here, while the page is still a search page: its settings are saved by its own SaveIni.
    OnFrameDestroy();
}

// Builds the search panel: a splitter with the options on the left and the strings on the right.
// The panel goes at the top of the categories panel with stretch 1. The edit box and the list get
// this page as their event filter, so that Enter and Delete reach eventFilter.
void TCVN_RegSearch::BuildSearchControls()
{
    TTraceScope trace("TCVN_RegSearch.BuildSearchControls");
    // Step 1 lives in the step-1 area of the page it is built on; the category controls stay hidden.
    PListBoxSelCategories->hide();
    ChBoxSelAll->hide();
    SpkExpandPanelScanOpt->hide();
    // The static_cast requires the categories panel's layout to be a vertical box layout.
    // insertWidget(0, ...) at the end of this method places the search panel above whatever the
    // base put there.
    auto* area = static_cast<QVBoxLayout*>(SpkExpandPanelCategories->layout());

    SpkExpandPanelSearch = new QWidget(SpkExpandPanelCategories);
    SpkExpandPanelSearch->setObjectName(QStringLiteral("SpkExpandPanelSearch"));
    auto* row = new QHBoxLayout(SpkExpandPanelSearch);
    row->setContentsMargins(0, 0, 0, 0);
    // The options and the strings share the width; the splitter between them moves it.
    SplitterWords = new QSplitter(Qt::Horizontal, SpkExpandPanelSearch);
    SplitterWords->setObjectName(QStringLiteral("SplitterWords"));
    // Neither side can be dragged to zero width, so ApplyOptionsWidth and SaveIni always find a
    // visible options pane.
    SplitterWords->setChildrenCollapsible(false);
    SplitterWords->setHandleWidth(8);
    row->addWidget(SplitterWords);

    FltPanOptions = new QWidget(SplitterWords);
    FltPanOptions->setObjectName(QStringLiteral("FltPanOptions"));
    auto* opt = new QVBoxLayout(FltPanOptions);
    opt->setContentsMargins(0, 0, 0, 0);
    RBSrchAnyString = new QRadioButton(FltPanOptions);
    RBSrchAnyString->setObjectName(QStringLiteral("RBSrchAnyString"));
    RBSrchAllStrings = new QRadioButton(FltPanOptions);
    RBSrchAllStrings->setObjectName(QStringLiteral("RBSrchAllStrings"));
    ChBoxCaseSensitive = new QCheckBox(FltPanOptions);
    ChBoxCaseSensitive->setObjectName(QStringLiteral("ChBoxCaseSensitive"));
    GroupBoxSearchIn = new QGroupBox(FltPanOptions);
    auto* in = new QVBoxLayout(GroupBoxSearchIn);
    ChBoxSrchInPath = new QCheckBox(GroupBoxSearchIn);
    ChBoxSrchInPath->setObjectName(QStringLiteral("ChBoxSrchInPath"));
    ChBoxSrchInParam = new QCheckBox(GroupBoxSearchIn);
    ChBoxSrchInParam->setObjectName(QStringLiteral("ChBoxSrchInParam"));
    ChBoxSrchInValue = new QCheckBox(GroupBoxSearchIn);
    ChBoxSrchInValue->setObjectName(QStringLiteral("ChBoxSrchInValue"));
    in->addWidget(ChBoxSrchInPath);
    in->addWidget(ChBoxSrchInParam);
    in->addWidget(ChBoxSrchInValue);
    ChBoxHideReadOnlyKeySearch = new QCheckBox(FltPanOptions);
    ChBoxHideReadOnlyKeySearch->setObjectName(QStringLiteral("ChBoxHideReadOnlyKeySearch"));
    auto* tmpl = new QHBoxLayout();
    BtnTmplLoad = MakeButton(FltPanOptions);
    BtnTmplLoad->setObjectName(QStringLiteral("BtnTmplLoad"));
    BtnTmplSave = MakeButton(FltPanOptions);
    BtnTmplSave->setObjectName(QStringLiteral("BtnTmplSave"));
    // The buttons report clicks through their OnClick member, not through a Qt signal.
    BtnTmplLoad->OnClick = [this](QObject*) { BtnTmplLoadClick(); };
    BtnTmplSave->OnClick = [this](QObject*) { BtnTmplSaveClick(); };
    tmpl->addWidget(BtnTmplLoad);
    tmpl->addWidget(BtnTmplSave);
    tmpl->addStretch();
    // The hive choice of the page below is moved here.
    auto* hives = new QGroupBox(FltPanOptions);
    hives->setObjectName(QStringLiteral("FltPanHives"));
    auto* hl = new QVBoxLayout(hives);
    // The radio buttons still belong to the base page; only their parent and layout change.
    // AcceptStep1Options and ShowSearchOptions read and set them here.
    RBScanAllUsr->setParent(hives);
    RBScanCurUsr->setParent(hives);
    hl->addWidget(RBScanAllUsr);
    hl->addWidget(RBScanCurUsr);
    for (QWidget* w : std::initializer_list<QWidget*>{RBSrchAnyString, RBSrchAllStrings, ChBoxCaseSensitive,
                                                      GroupBoxSearchIn, ChBoxHideReadOnlyKeySearch})
        opt->addWidget(w);
    opt->addLayout(tmpl);
    opt->addWidget(hives);
    opt->addStretch();
    SplitterWords->addWidget(FltPanOptions);

    auto* words = new QWidget(SplitterWords);
    words->setObjectName(QStringLiteral("FltPanWords"));
    auto* wl = new QVBoxLayout(words);
    wl->setContentsMargins(0, 0, 0, 0);
    auto* add = new QHBoxLayout();
    EditSrch = new QLineEdit(words);
    EditSrch->setObjectName(QStringLiteral("EditSrch"));
    EditSrch->installEventFilter(this);
    BtnAdd = MakeButton(words);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnRemove = MakeButton(words);
    BtnRemove->setObjectName(QStringLiteral("BtnRemove"));
    BtnAdd->OnClick = [this](QObject*) { BtnAddClick(); };
    BtnRemove->OnClick = [this](QObject*) { BtnRemoveClick(); };
    add->addWidget(EditSrch, 1);
    add->addWidget(BtnAdd);
    add->addWidget(BtnRemove);
    wl->addLayout(add);
    CheckListBoxSrchStr = new QListWidget(words);
    CheckListBoxSrchStr->setObjectName(QStringLiteral("CheckListBoxSrchStr"));
    CheckListBoxSrchStr->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CheckListBoxSrchStr->installEventFilter(this);
    // itemChanged also fires while SetListedStrings and BtnRemoveClick rebuild the list.
    // CheckListBoxSrchStrClickCheck skips the sync during those rebuilds by testing m_showingList.
    connect(CheckListBoxSrchStr, &QListWidget::itemChanged, this, [this] { CheckListBoxSrchStrClickCheck(); });
    connect(CheckListBoxSrchStr, &QListWidget::itemSelectionChanged, this, [this] { CheckListBoxSrchStrClick(); });
    wl->addWidget(CheckListBoxSrchStr, 1);
    SplitterWords->addWidget(words);
    // Only the strings side takes extra width on resize; the options keep the width that
    // ApplyOptionsWidth gave them.
    SplitterWords->setStretchFactor(0, 0);
    SplitterWords->setStretchFactor(1, 1);
    area->insertWidget(0, SpkExpandPanelSearch, 1);
}

// Key presses on the edit box and the strings list are handled first. A handled key returns true,
// so the widget never sees it. Every other event, and every unhandled key, goes to the base page's
// filter.
bool TCVN_RegSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (watched == EditSrch && EditSrchKeyUp(k->key(), k->modifiers()))
            return true;
        if (watched == CheckListBoxSrchStr && CheckListBoxSrchStrKeyUp(k->key(), k->modifiers()))
            return true;
    }
    return TCVN_RegFix::eventFilter(watched, event);
}

// Accepts Return or the keypad's Enter. The keypad modifier is not in kShiftKeys, so keypad Enter
// still adds the string, while Shift, Ctrl or Alt pass the key on to the edit box.
bool TCVN_RegSearch::EditSrchKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
    if ((Key != Qt::Key_Return && Key != Qt::Key_Enter) || (Shift & kShiftKeys))
        return false;
    BtnAddClick();
    return true;
}

// Delete with no Shift, Ctrl or Alt removes every selected row; with any of them the key goes on
// to the list.
bool TCVN_RegSearch::CheckListBoxSrchStrKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
    if (Key != Qt::Key_Delete || (Shift & kShiftKeys))
        return false;
    BtnRemoveClick();
    return true;
}

// With extended selection, the text copied into the edit box is the current item's, which need not
// be the only selected row. Remove stays disabled while nothing is selected.
void TCVN_RegSearch::CheckListBoxSrchStrClick()
{
    const auto sel = CheckListBoxSrchStr->selectedItems();
    BtnRemove->setEnabled(!sel.isEmpty());
    if (!sel.isEmpty() && CheckListBoxSrchStr->currentItem())
        EditSrch->setText(CheckListBoxSrchStr->currentItem()->text());
}

// A check toggled by the user is pushed into the engine at once, so the engine list always matches
// the checkboxes outside a rebuild.
void TCVN_RegSearch::CheckListBoxSrchStrClickCheck()
{
    if (!m_showingList)
        SyncEngineStrings();
}

// ---- page protocol ------------------------------------------------------------------------------

void TCVN_RegSearch::CreateFrame(QObject* sender)
{
    TTraceScope trace("TCVN_RegSearch.CreateFrame");
    // The base frame is created first. The grouping and auto-scan flags set afterwards override
    // whatever the base left in the engine.
    TCVN_RegFix::CreateFrame(sender);
    HelpContext = 860;
    if (Engine()) {
        Engine()->iGroupView = 0;
        Engine()->bAutoScan = false;
    }
    m_glyphs = ButtonGlyphs(Services());
    SetGlyphs(BtnAdd, m_glyphs.get(), 48, 49, 50);
    SetGlyphs(BtnRemove, m_glyphs.get(), 51, 52, 53);
    SetGlyphs(BtnTmplSave, m_glyphs.get(), 78, 79, 80);
    SetGlyphs(BtnTmplLoad, m_glyphs.get(), 81, 82, 83);
    // The legend explains the scan's categories and risks: the search page keeps it hidden.
    EZXPBtnLegend->hide();
    // The end of a search: the page's own hint once the shared end-of-scan code has run.
    bShowWarningOnEndScan = false;
    if (TRegFixClass* engine = Engine()) {
        // The engine's existing end-of-scan handler is kept and still runs first. AfterSearch is
        // queued with a zero-delay timer, so it runs after the current event and the base's
        // end-of-scan code. The QPointer, passed both as the timer's context and into the lambda,
        // drops the call if the page has been destroyed by then.
        auto finished = engine->OnRegScanFinished;
        QPointer<TCVN_RegSearch> self(this);
        engine->OnRegScanFinished = [self, finished](TRegFixClass* e) {
            if (finished)
                finished(e);
            QTimer::singleShot(0, self, [self] {
                if (self)
                    self->AfterSearch();
            });
        };
    }
}

// Returns while a scan is still busy or without an engine. The hint needs four things: it is
// enabled, the search was not refused, it found at least one entry, and it did not run as an auto
// scan. For example, a stopped search with 3 matches keeps its old status lines but still shows
// the hint.
void TCVN_RegSearch::AfterSearch()
{
    TTraceScope trace("TCVN_RegSearch.AfterSearch");
    TRegFixClass* engine = Engine();
    if (!engine || bBusy)
        return;
    // The last word of a search is the status every later check change shows: the found and the
    // checked entries. A stopped search keeps saying that it was stopped, a refused one that it
    // did not run (the matches of the last search it shows are no news).
    if (!bScanStopped && !bScanRefused)
        RefreshStatusLines();
    if (!m_showSearchHint || bScanRefused)
        return;
    const int found = engine->GetTotalEntriesCount();
    if (found <= 0 || engine->bAutoScan)
        return;
    ShowSearchHint();
}

// The dialog repeats for as long as the user presses Help. The dialog's check box writes into
// show, and a changed choice is saved at once through SaveSearchSettings, so it lasts even if the
// page is not closed normally.
void TCVN_RegSearch::ShowSearchHint()
{
    TCvnServices& services = Services();
    const QString text = RF_TextM(services, 55) + QStringLiteral("\n\n") + RF_TextM(services, 56) + QLatin1Char('\n') +
                         RF_TextM(services, 57);
    bool show = m_showSearchHint;
    // Help shows its topic and the hint again.
    while (MessageDlgUsrCheckBoxW(text, RF_TextI(services, 150), mtUsrInformation,
                                  TUsrMsgDlgBtns{TUsrMsgDlgBtn::mbuOK, TUsrMsgDlgBtn::mbuHelp}, 860,
                                  show) == int(TUsrMsgDlgBtn::mbuHelp)) {
    }
    if (show != m_showSearchHint) {
        m_showSearchHint = show;
        SaveSearchSettings();
    }
}

void TCVN_RegSearch::SetLangCaptions(QObject* sender)
{
    TTraceScope trace("TCVN_RegSearch.SetLangCaptions");
    TCvnServices& services = Services();
    // The base captions are set first, and the lines below override the ones this page changes.
    TCVN_RegFix::SetLangCaptions(sender);
    StepCaptions = QStringList{RF_TextI(services, 499), RF_TextI(services, 501), RF_TextI(services, 502)};
    LabelTop->setText(StripHotkeyW(RF_TextI(services, 106)));
    BtnAdd->SetCaptionW(RF_TextI(services, 14));
    BtnRemove->SetCaptionW(RF_TextI(services, 15));
    BtnTmplLoad->SetCaptionW(RF_TextI(services, 450));
    BtnTmplSave->SetCaptionW(RF_TextI(services, 448));
    BtnTmplLoad->setToolTip(RF_TextI(services, 491));
    BtnTmplSave->setToolTip(RF_TextI(services, 492));
    // Each button takes its caption as text and is sized to it; its minimum width is then set 8
    // pixels wider than that fitted width.
    for (TEZXPBtn* b : {BtnAdd, BtnRemove, BtnTmplLoad, BtnTmplSave}) {
        b->setText(b->CaptionW());
        b->AdjustWidth();
        b->setMinimumWidth(b->width() + 8);
    }
    RBSrchAnyString->setText(RF_TextI(services, 118));
    RBSrchAllStrings->setText(RF_TextI(services, 119));
    ChBoxCaseSensitive->setText(RF_TextI(services, 117));
    GroupBoxSearchIn->setTitle(RF_TextI(services, 113));
    ChBoxSrchInPath->setText(RF_TextI(services, 114));
    ChBoxSrchInParam->setText(RF_TextI(services, 115));
    ChBoxSrchInValue->setText(RF_TextI(services, 116));
    ChBoxHideReadOnlyKeySearch->setText(RF_TextI(services, 240));
    RBScanAllUsr->setText(RF_TextI(services, 275));
    RBScanCurUsr->setText(RF_TextI(services, 276));
    {
        // One category only: the search views its matches as one list, by risk, by filter or by the
        // chosen correction.
        const QSignalBlocker block(ComboBoxViewBy);
        ComboBoxViewBy->clear();
        const std::pair<int, int> views[] = {
            {0, 377}, {2, RF_Settings(services).UseSafetyLevels ? 206 : 541}, {3, 335}, {4, 527}};
        for (const auto& [grouping, text] : views)
            ComboBoxViewBy->addItem(StripHotkeyW(RF_TextI(services, text)), grouping);
        // The engine's current grouping is selected again after the refill, because clear()
        // dropped the previous selection.
        if (TRegFixClass* engine = Engine())
            SetGroupViewComboBoxSelected(engine->iGroupView);
        ComboBoxViewBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    PaintBoxSteps->update();
    RefreshStepCaptions();
}

void TCVN_RegSearch::LoadIni()
{
    TTraceScope trace("TCVN_RegSearch.LoadIni");
    // Only the engine's string list is rebuilt here; the checklist widget is filled later from it
    // by ShowSearchOptions.
    TCVN_RegFix::LoadIni();
    TRegFixClass* engine = Engine();
    if (!Services().Settings().MainSettings || !engine)
        return;
    engine->LoadSearchSettings(kSection, Services().Settings().MainSettings.get());
    if (!engine->SearchStringsList)
        engine->SearchStringsList = std::make_unique<TWStrList>();
    ClearStrings(*engine->SearchStringsList);
    const TSearchStrings list = LoadSearchStrings(*Services().Settings().MainSettings, kSection);
    for (int i = 0; i < list.Count(); ++i)
        engine->SearchStringsList->AddObject(list.Strings[i], MarkOf(list.Checked[i]));
    m_showSearchHint =
        Services().Settings().MainSettings->ReadBool(kSection, QStringLiteral("ShowWarningOnSrchStr"), true);
    bShowWarningOnEndScan = false;
    // The width is stored in 96-dpi units. The default is the options panel's size hint scaled to
    // 96 dpi, and both max calls keep it and the divisor above zero. For example, at 144 dpi a
    // 300-pixel hint gives 200; a stored 200 becomes 300 pixels, while a stored value below 50 or
    // above 2000 falls back to 200.
    const int present =
        std::max(FltPanOptions->sizeHint().width(), 1) * 96 / int(std::max<std::uint32_t>(1, iDpi(Services())));
    int optWidth =
        Services().Settings().MainSettings->ReadInteger(kSection, QStringLiteral("PanOptionsWidth"), present);
    if (optWidth < 50 || optWidth > 2000)
        optWidth = present;
    m_optionsWidth = int(optWidth * iDpi(Services()) / 96);
    ApplyOptionsWidth();
    (void)Services().Settings().MainSettings->UpdateFile();
}

// Gives the options pane its kept width and the strings pane the rest. Before the splitter has
// been laid out its sizes can sum to no more than that width. The total then becomes the larger of
// the splitter's width and three times the options width. For example, options 250 with sizes
// {0,0} and a width of 100 gives {250, 500}.
void TCVN_RegSearch::ApplyOptionsWidth()
{
    if (!SplitterWords || m_optionsWidth <= 0)
        return;
    int total = 0;
    for (int size : SplitterWords->sizes())
        total += size;
    if (total <= m_optionsWidth)
        total = std::max(SplitterWords->width(), m_optionsWidth * 3);
    SplitterWords->setSizes({m_optionsWidth, total - m_optionsWidth});
}

void TCVN_RegSearch::SaveIni()
{
    TTraceScope trace("TCVN_RegSearch.SaveIni");
    TCVN_RegFix::SaveIni();
    SaveSearchSettings();
    if (Services().Settings().MainSettings && FltPanOptions) {
        // A laid-out first pane wider than 0 replaces the kept width. Otherwise the value from
        // LoadIni is written back unchanged. At 144 dpi, 300 pixels are stored as 200.
        if (!SplitterWords->sizes().isEmpty() && SplitterWords->sizes().first() > 0)
            m_optionsWidth = SplitterWords->sizes().first();
        Services().Settings().MainSettings->WriteInteger(
            kSection, QStringLiteral("PanOptionsWidth"),
            int(m_optionsWidth * 96 / std::max<std::uint32_t>(1, iDpi(Services()))));
        (void)Services().Settings().MainSettings->UpdateFile();
    }
}

// The strings are saved from the engine's list, not from the widget. Unsynced widget changes are
// therefore not saved; the check toggles and every list rebuild sync first.
void TCVN_RegSearch::SaveSearchSettings()
{
    TTraceScope trace("TCVN_RegSearch.SaveSearchSettings");
    TRegFixClass* engine = Engine();
    if (!Services().Settings().MainSettings || !engine)
        return;
    engine->SaveSearch(kSection, Services().Settings().MainSettings.get());
    Services().Settings().MainSettings->WriteBool(kSection, QStringLiteral("ShowWarningOnSrchStr"), m_showSearchHint);
    TSearchStrings list;
    for (int i = 0; engine->SearchStringsList && i < engine->SearchStringsList->GetCount(); ++i) {
        list.Strings << engine->SearchStringsList->Strings(i);
        list.Checked << (engine->SearchStringsList->Objects(i) != nullptr);
    }
    SaveSearchStrings(*Services().Settings().MainSettings, kSection, list);
    (void)Services().Settings().MainSettings->UpdateFile();
}

// ---- steps --------------------------------------------------------------------------------------

void TCVN_RegSearch::InitializeSelCategoriesPage()
{
    TTraceScope trace("TCVN_RegSearch.InitializeSelCategoriesPage");
    // The base step setup runs first. The category controls it manages are hidden again after it,
    // and the widgets are then refilled from the engine through ShowSearchOptions.
    TCVN_RegFix::InitializeSelCategoriesPage();
    PListBoxSelCategories->hide();
    ChBoxSelAll->hide();
    SpkExpandPanelScanOpt->hide();
    HelpContext = 860;
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfNext, RF_TextI(Services(), 456));
    ShowSearchOptions();
    Status->SetStatusText(0, QString());
    Status->SetStatusText(1, QString());
    BtnRemove->setEnabled(!CheckListBoxSrchStr->selectedItems().isEmpty());
    // The page has its width now: the options panel takes its kept width.
    ApplyOptionsWidth();
    // Every step-1 control gets strong focus, so each one can be reached with Tab as well as by
    // click.
    auto tab = [](QWidget* w) { w->setFocusPolicy(Qt::StrongFocus); };
    for (QWidget* w : std::initializer_list<QWidget*>{
             EditSrch, BtnAdd, BtnRemove, CheckListBoxSrchStr, BtnTmplLoad, BtnTmplSave, RBSrchAnyString,
             RBSrchAllStrings, ChBoxCaseSensitive, ChBoxSrchInPath, ChBoxSrchInParam, ChBoxSrchInValue,
             ChBoxHideReadOnlyKeySearch, RBScanAllUsr, RBScanCurUsr})
        tab(w);
}

void TCVN_RegSearch::InitializeRegViewPage()
{
    TTraceScope trace("TCVN_RegSearch.InitializeRegViewPage");
    // The grouping by category is the single group here: the search has one category.
    if (Services().Settings().MainSettings &&
        Services().Settings().MainSettings->ReadInteger(kSection, QStringLiteral("GroupView"), 0) == 1)
        Services().Settings().MainSettings->WriteInteger(kSection, QStringLiteral("GroupView"), 0);
    if (Engine() && Engine()->iGroupView == 1)
        Engine()->iGroupView = 0;
    TCVN_RegFix::InitializeRegViewPage();
    HelpContext = 870;
    EZXPBtnLegend->hide();
}

void TCVN_RegSearch::RefreshStepCaptions()
{
    TTraceScope trace("TCVN_RegSearch.RefreshStepCaptions");
    TCVN_RegFix::RefreshStepCaptions();
    // On step 1 the inner label is replaced by the search's own text, and its bounds are
    // recomputed for the new length.
    if (iCurrentStep == 1) {
        LabelInnerStep1->setText(RF_TextI(Services(), 110) + RF_TextM(Services(), 57));
        LabelInnerStepChangeBounds();
    }
}

// Copies the engine into the controls. Hide-read-only is the inverse of ShowReadOnlyEntries, and
// each radio pair is set on both buttons. SetListedStrings then syncs the same strings back into
// the engine.
void TCVN_RegSearch::ShowSearchOptions()
{
    TTraceScope trace("TCVN_RegSearch.ShowSearchOptions");
    TRegFixClass* engine = Engine();
    if (!engine)
        return;
    ChBoxSrchInPath->setChecked(engine->SearchRegIn.Has(TSearchIn::siRegPath));
    ChBoxSrchInParam->setChecked(engine->SearchRegIn.Has(TSearchIn::siRegValueName));
    ChBoxSrchInValue->setChecked(engine->SearchRegIn.Has(TSearchIn::siRegData));
    ChBoxCaseSensitive->setChecked(engine->bSearchCaseSensitive);
    RBSrchAllStrings->setChecked(engine->bSearchAll);
    RBSrchAnyString->setChecked(!engine->bSearchAll);
    ChBoxHideReadOnlyKeySearch->setChecked(!engine->ShowReadOnlyEntries);
    RBScanAllUsr->setChecked(engine->LoadScanUserHives);
    RBScanCurUsr->setChecked(!engine->LoadScanUserHives);
    TSearchStrings list;
    for (int i = 0; engine->SearchStringsList && i < engine->SearchStringsList->GetCount(); ++i) {
        list.Strings << engine->SearchStringsList->Strings(i);
        list.Checked << (engine->SearchStringsList->Objects(i) != nullptr);
    }
    SetListedStrings(list);
}

// The controls are written into the engine before any check, so the engine holds them even when
// the check fails. Strings are checked first: with no checked string, the user gets a warning and
// focus goes to the edit box. After that, at least one place to search in is required.
// SyncEngineStrings creates SearchStringsList if missing, so the loop can use it.
bool TCVN_RegSearch::CheckSearchOptions()
{
    TTraceScope trace("TCVN_RegSearch.CheckSearchOptions");
    TCvnServices& services = Services();
    TRegFixClass* engine = Engine();
    if (!engine)
        return false;
    TSearchInSet in;
    if (ChBoxSrchInPath->isChecked())
        in.Include(TSearchIn::siRegPath);
    if (ChBoxSrchInParam->isChecked())
        in.Include(TSearchIn::siRegValueName);
    if (ChBoxSrchInValue->isChecked())
        in.Include(TSearchIn::siRegData);
    engine->SearchRegIn = in;
    engine->ShowReadOnlyEntries = !ChBoxHideReadOnlyKeySearch->isChecked();
    engine->bSearchCaseSensitive = ChBoxCaseSensitive->isChecked();
    engine->bSearchAll = RBSrchAllStrings->isChecked();
    SyncEngineStrings();
    bool anyChecked = false;
    for (int i = 0; i < engine->SearchStringsList->GetCount(); ++i)
        anyChecked = anyChecked || engine->SearchStringsList->Objects(i) != nullptr;
    if (!anyChecked) {
        procagent_MsgDlg(services, RF_TextM(services, 9), MB_ICONWARNING, 0);
        EditSrch->setFocus();
        SetEnabledItems();
        return false;
    }
    if (in.Empty()) {
        procagent_MsgDlg(services, RF_TextM(services, 53), MB_ICONWARNING, 0);
        ChBoxSrchInPath->setFocus();
        return false;
    }
    return true;
}

// Short-circuits: FillScanRegistryFor runs only when the options pass. The hive choice reaches the
// engine only when both steps succeed.
bool TCVN_RegSearch::AcceptStep1Options()
{
    TTraceScope trace("TCVN_RegSearch.AcceptStep1Options");
    if (!CheckSearchOptions() || !FillScanRegistryFor())
        return false;
    Engine()->LoadScanUserHives = RBScanAllUsr->isChecked();
    return true;
}

// Every scan start on this page goes through StartSearch. It ignores the call while busy and saves
// the search settings before the base scan starts.
void TCVN_RegSearch::StartScan()
{
    StartSearch();
}

void TCVN_RegSearch::StartSearch()
{
    TTraceScope trace("TCVN_RegSearch.StartSearch");
    if (bBusy)
        return;
    SaveSearchSettings();
    TCVN_RegFix::StartScan();
}

void TCVN_RegSearch::StartBackupBeforeScan()
{
    TTraceScope trace("TCVN_RegSearch.StartBackupBeforeScan");
    // A search only reads the registry: no full or system backup is due before it. It has one pass,
    // so the progress names no phase.
    StartScanAfterBackup();
    // The phase label is cleared after the scan start, so any phase the start code writes there is
    // removed.
    Progress->LabelPhase->clear();
}

bool TCVN_RegSearch::FillScanRegistryFor()
{
    TTraceScope trace("TCVN_RegSearch.FillScanRegistryFor");
    if (!Engine())
        return false;
    // The scan looks only for search matches; without an engine, step 1 cannot be accepted.
    Engine()->ScanFor = TEntryTypeSet{TEntryType::etSrchMatch};
    return true;
}

// ---- the string list ----------------------------------------------------------------------------

TSearchStrings TCVN_RegSearch::ListedStrings() const
{
    // Reads the widget in row order. Only Qt::Checked counts as checked, so a partly checked row
    // would be saved as unchecked.
    TSearchStrings list;
    for (int i = 0; i < CheckListBoxSrchStr->count(); ++i) {
        list.Strings << CheckListBoxSrchStr->item(i)->text();
        list.Checked << (CheckListBoxSrchStr->item(i)->checkState() == Qt::Checked);
    }
    return list;
}

void TCVN_RegSearch::SetListedStrings(const TSearchStrings& List)
{
    TTraceScope trace("TCVN_RegSearch.SetListedStrings");
    // While the flag is set, the itemChanged signal from each new item does no sync. One sync at
    // the end replaces the engine's list with the final rows.
    m_showingList = true;
    CheckListBoxSrchStr->clear();
    for (int i = 0; i < List.Count(); ++i) {
        auto* item = new QListWidgetItem(List.Strings[i], CheckListBoxSrchStr);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(List.Checked[i] ? Qt::Checked : Qt::Unchecked);
    }
    m_showingList = false;
    SyncEngineStrings();
}

// The engine list is rebuilt from scratch on every call and is created if missing. An empty widget
// therefore leaves an empty, but present, list.
void TCVN_RegSearch::SyncEngineStrings()
{
    TTraceScope trace("TCVN_RegSearch.SyncEngineStrings");
    TRegFixClass* engine = Engine();
    if (!engine)
        return;
    if (!engine->SearchStringsList)
        engine->SearchStringsList = std::make_unique<TWStrList>();
    ClearStrings(*engine->SearchStringsList);
    const TSearchStrings list = ListedStrings();
    for (int i = 0; i < list.Count(); ++i)
        engine->SearchStringsList->AddObject(list.Strings[i], MarkOf(list.Checked[i]));
}

void TCVN_RegSearch::BtnAddClick()
{
    TTraceScope trace("TCVN_RegSearch.BtnAddClick");
    const QString text = EditSrch->text();
    TSearchStrings list = ListedStrings();
    int index = -1;
    // AddSearchString decides on the edited copy of the list and sets index to the row to select.
    // When the result is saIgnored, nothing changes and the edit box keeps its text.
    const TSearchAdd done = AddSearchString(list, text, index);
    if (done == TSearchAdd::saIgnored)
        return;
    SetListedStrings(list);
    if (index >= 0 && index < CheckListBoxSrchStr->count())
        CheckListBoxSrchStr->setCurrentRow(index);
    // The box is free for the next string; selecting the row above copied its text into it.
    EditSrch->clear();
    if (done == TSearchAdd::saCovered)
        procagent_MsgDlg(Services(), FormatWinW(RF_TextM(Services(), 35), {list.Strings[index]}), MB_ICONWARNING, 0);
    SetEnabledItems();
}

void TCVN_RegSearch::BtnRemoveClick()
{
    TTraceScope trace("TCVN_RegSearch.BtnRemoveClick");
    const auto selected = CheckListBoxSrchStr->selectedItems();
    if (selected.isEmpty())
        return;
    // Rows are removed from the highest down, so each removal leaves the lower row numbers valid.
    // For example, with rows 1 and 3 selected, taking 3 first leaves row 1 where it was.
    QList<int> rows;
    for (QListWidgetItem* item : selected)
        rows << CheckListBoxSrchStr->row(item);
    std::sort(rows.begin(), rows.end(), std::greater<>());
    m_showingList = true;
    for (int r : rows)
        delete CheckListBoxSrchStr->takeItem(r);
    m_showingList = false;
    SyncEngineStrings();
    BtnRemove->setEnabled(!CheckListBoxSrchStr->selectedItems().isEmpty());
}

// ---- templates ----------------------------------------------------------------------------------

std::uint8_t TCVN_RegSearch::OptionFlags() const
{
    // Each checked control sets its bit. All-strings has no bit of its own: it is saved as the
    // absence of sfAnyString. The hive choice is not part of the flags.
    std::uint8_t f = 0;
    const std::pair<QAbstractButton*, std::uint8_t> bits[] = {
        {RBSrchAnyString, sfAnyString}, {ChBoxCaseSensitive, sfCaseSensitive},
        {ChBoxSrchInPath, sfInPath},    {ChBoxSrchInParam, sfInParam},
        {ChBoxSrchInValue, sfInValue},  {ChBoxHideReadOnlyKeySearch, sfHideReadOnly}};
    for (const auto& [button, bit] : bits)
        if (button->isChecked())
            f = std::uint8_t(f | bit);
    return f;
}

void TCVN_RegSearch::SetOptionFlags(std::uint8_t Flags)
{
    // Both radio buttons are set from one bit, so exactly one of them ends up checked.
    RBSrchAnyString->setChecked((Flags & sfAnyString) != 0);
    RBSrchAllStrings->setChecked((Flags & sfAnyString) == 0);
    ChBoxCaseSensitive->setChecked((Flags & sfCaseSensitive) != 0);
    ChBoxSrchInPath->setChecked((Flags & sfInPath) != 0);
    ChBoxSrchInParam->setChecked((Flags & sfInParam) != 0);
    ChBoxSrchInValue->setChecked((Flags & sfInValue) != 0);
    ChBoxHideReadOnlyKeySearch->setChecked((Flags & sfHideReadOnly) != 0);
}

// A cancelled prompt does nothing, and an empty name only gets a warning. A failed save names the
// settings folder in an error message. A successful one shows the template name in the status bar.
void TCVN_RegSearch::BtnTmplSaveClick()
{
    TTraceScope trace("TCVN_RegSearch.BtnTmplSaveClick");
    TCvnServices& services = Services();
    QString name;
    if (!InputQueryUsrW(services.Shell().wsProgTitle, RF_TextM(services, 143), RF_TextI(services, 90),
                        RF_TextI(services, 56), name))
        return;
    if (name.isEmpty()) {
        procagent_MsgDlg(services, RF_TextM(services, 143), MB_ICONWARNING, 0);
        return;
    }
    if (SaveSearchTemplate(name, OptionFlags(), ListedStrings())) {
        Status->SetStatusText(0, FormatWinW(RF_TextM(services, 142), {name}));
        Status->SetStatusText(1, QString());
    } else {
        procagent_MsgDlg(services, FormatWinW(RF_TextM(services, 16), {GetSettingsFolderW()}), MB_ICONERROR, 0);
    }
}

// The dialog gets the owner's window icon, or an empty one without an owner, plus a copy of the
// 20-pixel button images.
bool ShowSearchDlgListToSelect(TCvnServices& services, QWidget* Owner, TWStrList& Names, std::int32_t& Index)
{
    return ShowListDialog(Owner, Names, Index,
                          TemplateListDialogConfig(
                              services, true, Owner ? Owner->windowIcon() : QIcon(),
                              std::vector<QIcon>(hImageListBtn20(services).begin(), hImageListBtn20(services).end())));
}

bool LoadSearchTemplateDlg(TCvnServices& services, QWidget* Owner, QString& Name, std::uint8_t& Flags,
                           TSearchStrings& List)
{
    // Opens the templates file and lists every template's section and display name, then lets the
    // user pick one. Deletions and the load both act on this one storage, which is written back
    // before the return, even when the dialog was cancelled. Name, Flags and List are filled only
    // when a template is loaded.
    TNTSettingsStorageW storage(SearchTemplatesFileName(), TStorageKind::skIniFile);
    storage.EnsureLoaded();
    QStringList sections, names;
    ListSearchTemplates(storage, sections, names);
    TWStrList list;
    for (const QString& n : names)
        list.Add(n);
    std::int32_t index = -1;
    QString picked;
    if (ShowSearchDlgListToSelect(services, Owner, list, index)) {
        for (int i = 0; i < list.GetCount() && i < sections.size(); ++i) {
            // Rows that the dialog left with object value 1 have their template section and its
            // two string subsections erased. If the picked row is among them, nothing is loaded.
            if (list.Objects(i) != reinterpret_cast<void*>(std::uintptr_t(1)))
                continue;
            (void)storage.EraseSection(sections[i]);
            (void)storage.EraseSection(sections[i] + QStringLiteral("\\SearchStringList"));
            (void)storage.EraseSection(sections[i] + QStringLiteral("\\SearchStrings"));
            if (i == index)
                index = -1;
        }
        if (index >= 0 && index < sections.size())
            picked = sections[index];
    }
    const bool loaded = !picked.isEmpty() && LoadSearchTemplate(storage, picked, Name, Flags, List);
    (void)storage.UpdateFile();
    return loaded;
}

void TCVN_RegSearch::BtnTmplLoadClick()
{
    TTraceScope trace("TCVN_RegSearch.BtnTmplLoadClick");
    QString name;
    std::uint8_t flags = 0;
    TSearchStrings strings;
    // The dialog is owned by the main window when there is one, otherwise by this page.
    QWidget* owner = Services().Shell().hMainWnd ? Services().Shell().hMainWnd : this;
    if (!LoadSearchTemplateDlg(Services(), owner, name, flags, strings)) {
        Status->SetStatusText(0, QString());
        Status->SetStatusText(1, QString());
        return;
    }
    // The flags only set the controls. The engine receives the options at the next
    // CheckSearchOptions, while SetListedStrings already syncs the strings into it.
    SetOptionFlags(flags);
    SetListedStrings(strings);
    Status->SetStatusText(0, FormatWinW(RF_TextM(Services(), 144), {name}));
}

// The four numbers are ignored. The same two section names are added on every call.
void MigrationSectionsRegSearch(int, int, int, int, TWStrList& Sections)
{
    Sections.Add(QStringLiteral("RegSearch"));
    Sections.Add(QStringLiteral("RegSearch\\SearchStrings"));
}

} // namespace cvn
