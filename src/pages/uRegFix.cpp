// The scan-and-fix page: its controls, settings, captions, the wizard's steps and the building blocks the
// search page shares (wizard buttons, status lines, progress display).

#include "pages/uRegFix_Controls.h"

#include "pages/uRegFix.h"

#include "engine/uFileSearchW.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "foundation/lang.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "pagekit/uServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace cvn {

namespace {

// Colours in the TColor layout that BgrToColor reads, red in the lowest byte; the buttons, panels
// and step bar of the page share them.
constexpr TColor kLineColor = 1391807;
constexpr TColor kFaceColor = 13097206;
constexpr TColor kHeaderColor = 14937343;

// Unpacks a TColor with its lowest byte as red: 0x0000FF gives QColor(255, 0, 0) and 0xFF0000
// gives QColor(0, 0, 255).
QColor BgrToColor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

// ---- shared building blocks ----------------------------------------------------------------------------

QString JoinSentences(const QString& First, const QString& Second)
{
    // Only the first sentence is trimmed; when it is blank after trimming, the second comes back
    // unchanged, and an empty second returns the trimmed first alone.
    const QString first = First.trimmed();
    if (first.isEmpty())
        return Second;
    if (Second.isEmpty())
        return first;
    // A first sentence ending in one of these marks gets only a space, any other a full stop and a
    // space: "Done" and "Next" give "Done. Next", "Done!" and "Next" give "Done! Next".
    static const QString marks = QStringLiteral(".!?:;\u2026");
    return first + (marks.contains(first.back()) ? QStringLiteral(" ") : QStringLiteral(". ")) + Second;
}

// Every wizard, header and option button of the page gets this flat face, with a line border, a
// focus border two pixels wide and the theme turned off; callers add the glyphs and captions.
TEZXPBtn* MakeButton(QWidget* parent)
{
    auto* b = new TEZXPBtn(parent);
    b->SetColor(kFaceColor);
    b->SetbBorderLine(true);
    b->SetColorLineBorder(kLineColor);
    b->SetbBorderOnMouse(true);
    b->SetColorFocusBorder(8421504);
    b->SetiBorderWidthOnFocus(2);
    b->SetiGradientAngle(180);
    b->SetbAllowXPTheme(false);
    return b;
}

/// A widget that paints through a routine.
class TPaintBox : public QWidget
{
public:
    // The routine may be empty; paintEvent then draws nothing and the widget shows only its
    // background.
    explicit TPaintBox(QWidget* parent, std::function<void(QPainter&, QWidget*)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
    }

protected:
    // Each paint opens a painter on the widget and passes it to the routine along with the widget,
    // so the routine can read the widget's present size.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_paint)
            m_paint(p, this);
    }

private:
    std::function<void(QPainter&, QWidget*)> m_paint;
};

/// The icons of the button faces (indexes of the shared 20-pixel button icons).
int FaceIcon(TWizardFace face)
{
    // Each face names the first of three neighbouring indexes in the 20-pixel button icons:
    // SetFace uses it for the normal image and the next two for over and disabled, so wfNext takes
    // 3, 4 and 5.
    switch (face) {
    case TWizardFace::wfNext:
        return 3;
    case TWizardFace::wfBack:
        return 0;
    case TWizardFace::wfFinish:
        return 18;
    case TWizardFace::wfStop:
        return 9;
    case TWizardFace::wfFix:
        return 6;
    }
    // A face outside the listed cases falls back to base index 1.
    return 1;
}

/// Gives a button its glyphs: normal, mouse over and pressed, disabled.
void SetGlyphs(TEZXPBtn* Button, const TIconList* List, int Normal, int Over, int Disabled)
{
    // The over image also serves as the pressed one, so a button has three different images.
    Button->SetImageList(List);
    Button->SetImageIndexRest(Normal);
    Button->SetImageIndexOver(Over);
    Button->SetImageIndexDown(Over);
    Button->SetImageIndexDisabled(Disabled);
}

/// The shared 20-pixel button icons as an icon list.
std::unique_ptr<TIconList> ButtonGlyphs(TCvnServices& services)
{
    // Every call builds a new 20 x 20 list from the shared icons, so the wizard buttons and the
    // page each own a list of their own.
    auto list = std::make_unique<TIconList>(20, 20);
    for (const QIcon& icon : hImageListBtn20(services))
        list->Add(icon);
    return list;
}

// Defaulted here, where TIconList is a complete type, which destroying the std::unique_ptr glyph
// list requires.
TWizardButtons::~TWizardButtons() = default;

TWizardButtons::TWizardButtons(TCvnServices& services, QWidget* Parent)
{
    m_glyphs = ButtonGlyphs(services);
    // Both buttons start without a face; SetFace gives them glyphs and captions later, as
    // SetLangCaptions does.
    BitBtnBack = MakeButton(Parent);
    BitBtnNext = MakeButton(Parent);
    BitBtnBack->setObjectName(QStringLiteral("BitBtnBack"));
    BitBtnNext->setObjectName(QStringLiteral("BitBtnNext"));
    // The 89 x 40 minimum is the same floor that SetFace restores before it fits a caption.
    for (TEZXPBtn* b : {BitBtnBack, BitBtnNext})
        b->setMinimumSize(89, 40);
}

void TWizardButtons::SetFace(TEZXPBtn* Button, TWizardFace Face, const QString& Caption)
{
    if (!Button)
        return;
    (Button == BitBtnBack ? m_backFace : m_nextFace) = Face;
    // The face is stored for each button, so SetLangCaptions can renew a caption without changing
    // the face; any button other than BitBtnBack counts as Next.
    const int icon = FaceIcon(Face);
    SetGlyphs(Button, m_glyphs.get(), icon, icon + 1, icon + 2);
    Button->SetCaptionW(Caption);
    Button->setText(Caption);
    // Fitted to this caption, not to the width the last caption left: Back and Next never widen.
    Button->setMinimumWidth(89);
    Button->AdjustWidth();
    // After fitting, 12 pixels of room are added and 89 stays the floor: a caption fitted to 100
    // pixels gives a minimum of 112, and one fitted to 60 gives 89.
    Button->setMinimumWidth(std::max(89, Button->width() + 12));
}

TWizardFace TWizardButtons::FaceOf(const TEZXPBtn* Button) const
{
    // This follows the rule in SetFace: any button other than BitBtnBack reads the Next face.
    return Button == BitBtnBack ? m_backFace : m_nextFace;
}

TStatusLines::TStatusLines(QWidget* Parent)
{
    // A status line keeps to one line by shortening only the names its sentence quotes (a key, a
    // file), never a word of the sentence itself; where that is not enough, it wraps. A path alone
    // is shortened in its middle. Its tool tip holds the whole text.
    for (QLabel** line : {&LblStatus1, &LblStatus2, &LblStatus3}) {
        auto* label = new TWordWrapLabel(Parent);
        // Plain text keeps characters such as '<' in key and file names from being read as
        // rich-text markup.
        label->setTextFormat(Qt::PlainText);
        label->SetOneLine(true);
        // The summary of a fix wraps between its counts, each count with its label.
        label->SetKeepCountsWithLabels(true);
        *line = label;
    }
    LblStatus1->setObjectName(QStringLiteral("LblStatus1"));
    LblStatus2->setObjectName(QStringLiteral("LblStatus2"));
    LblStatus3->setObjectName(QStringLiteral("LblStatus3"));
}

void TStatusLines::SetStatusText(int Line, const QString& Text)
{
    QLabel* l = Line == 0 ? LblStatus1 : Line == 1 ? LblStatus2 : LblStatus3;
    l->setText(Text);
    // The tool tip repeats the text, so the whole line can still be read when the label shortens
    // it.
    l->setToolTip(Text);
}

void TStatusLines::SetStatusText1Only(const QString& Text)
{
    LblStatus1->setText(Text);
    LblStatus1->setToolTip(Text);
    // Only the first two lines are touched; the third keeps its text, which OnShowFrame clears
    // separately.
    LblStatus2->clear();
    LblStatus2->setToolTip(QString());
}

QString TStatusLines::Text(int Line) const
{
    // This uses the index rule of SetStatusText: any Line other than 0 or 1 reads the third label.
    const QLabel* l = Line == 0 ? LblStatus1 : Line == 1 ? LblStatus2 : LblStatus3;
    return l->text();
}

TProgressDisplay::TProgressDisplay(QWidget* Parent, TCvnServices& Services) : m_services(&Services)
{
    ProgressBar1 = new QProgressBar(Parent);
    // The percentage is shown by LabelProgress and the window title, not inside the bar.
    ProgressBar1->setTextVisible(false);
    LabelProgress = new QLabel(Parent);
    LabelPhase = new QLabel(Parent);
    // All three widgets stay hidden until SetProgressMax runs with Running set, or
    // EnableProgressBar(true) is called.
    ProgressBar1->hide();
    LabelProgress->hide();
    LabelPhase->hide();
}

void TProgressDisplay::procSetProgressState(std::uint8_t State)
{
    // While the stored state is 8 or 4, neither the bar nor the taskbar changes, but the new value
    // is still stored. One call that arrives in that state is only recorded, and the call after it
    // is applied.
    if (m_state != 8 && m_state != 4) {
        // State 1 switches the bar to Qt's busy indicator (range 0 to 0). State 2 brings back a 0
        // to 100 range only when the bar is in busy mode, so an existing count range is kept.
        if (State == 1)
            ProgressBar1->setRange(0, 0);
        else if (State == 2 && ProgressBar1->maximum() == 0)
            ProgressBar1->setRange(0, 100);
        procmain_SetTaskBarProgressState(*m_services, State);
        ProgressBar1->update();
    }
    m_state = State;
}

void TProgressDisplay::procUnPauseProgressState(std::uint8_t State)
{
    // Coming out of state 8 or 4, the stored state is set to 0 first so that procSetProgressState
    // passes its guard. For example, a stored 8 with State 2 ends with 2 applied and stored.
    if (m_state == 8 || m_state == 4) {
        m_state = State;
        const std::uint8_t s = State;
        m_state = 0;
        procSetProgressState(s);
    } else {
        // When not in state 8 or 4, the stored state is applied again and State is not used.
        procSetProgressState(m_state);
    }
}

void TProgressDisplay::ResetProgressBar()
{
    // Does nothing when there is no bar; procResetProgress itself assumes that the bar exists.
    if (ProgressBar1)
        procResetProgress();
}

void TProgressDisplay::procResetProgress()
{
    // A bar in busy mode gets back a 0 to 100 range, so that the value 0 can show.
    if (ProgressBar1->maximum() == 0)
        ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // Counting starts again from zero for AdvanceProgress and StepProgress, and the taskbar state
    // goes back to 0.
    m_counter = 0;
    procmain_SetTaskBarProgressState(*m_services, 0);
    ProgressBar1->update();
}

void TProgressDisplay::SetProgressMax(std::int64_t Count, bool Running)
{
    // The bar's range is an int: very large counts are scaled down into it.
    if (Count > 0) {
        procSetProgressState(2);
        // Count is capped at 1 << 30 (1,073,741,824) to fit the bar's int range. m_percentStep is
        // one hundredth of the range, so a count of 500 gives a step of 5.
        ProgressBar1->setRange(0, int(std::min<std::int64_t>(Count, 1 << 30)));
        m_percentStep = double(ProgressBar1->maximum()) / 100.0;
    } else {
        // Without a count, state 1 puts the bar in busy mode and m_percentStep becomes 1000.
        procSetProgressState(1);
        m_percentStep = 1000;
    }
    // The range is set in either case; the bar and both labels show only while Running is true.
    const bool visible = Running;
    ProgressBar1->setVisible(visible);
    LabelProgress->setVisible(visible);
    LabelPhase->setVisible(visible);
}

bool TProgressDisplay::AdvanceProgress()
{
    // The marquee style has no range: nothing to count against.
    if (ProgressBar1->maximum() <= 0)
        return false;
    // The counter keeps growing past the maximum. The bar stops at the maximum, while the taskbar
    // receives the raw counter together with the maximum.
    ++m_counter;
    ProgressBar1->setValue(int(std::min<std::int64_t>(m_counter, ProgressBar1->maximum())));
    procmain_SetTaskBarProgressValue(*m_services, std::uint64_t(m_counter), std::uint64_t(ProgressBar1->maximum()));
    return true;
}

bool TProgressDisplay::SetProgressPosition(std::int64_t Done)
{
    const int max = ProgressBar1->maximum();
    if (max <= 0)
        return false;
    // A negative Done counts as 0 and the bar value is capped at the maximum. The percent uses
    // integer division: 30 done of 120 shows "25%", and 119 of 120 shows "99%".
    m_counter = std::max<std::int64_t>(0, Done);
    const std::int64_t shown = std::min<std::int64_t>(m_counter, max);
    ProgressBar1->setValue(int(shown));
    procmain_SetTaskBarProgressValue(*m_services, std::uint64_t(shown), std::uint64_t(max));
    ShowPercent(QString::number(shown * 100 / max) + QLatin1Char('%'));
    return true;
}

void TProgressDisplay::ShowPercent(const QString& Text)
{
    LabelProgress->setText(Text);
    // The window's title carries the percent and the phase, also on the taskbar and when the
    // window is minimised.
    // A pass without phases (the search) has no phase text and no blank for it.
    const QString phase = LabelPhase->text();
    // With the percent "45%", the phase "P" and the program title "T", the title reads "45% P -
    // T"; without a phase it reads "45% - T".
    const QString title = (phase.isEmpty() ? Text : Text + QLatin1Char(' ') + phase) + QStringLiteral(" - ") +
                          m_services->Shell().wsProgTitle;
    // Without a main window only the label changes.
    if (m_services->Shell().hMainWnd)
        m_services->Shell().hMainWnd->setWindowTitle(title);
}

bool TProgressDisplay::StepProgress()
{
    if (!AdvanceProgress())
        return false;
    // The percent is the counter divided by the hundredth step: with a maximum of 500 (step 5), a
    // counter of 250 gives 50%. Any result above 100 is shown as 0%.
    std::int64_t percent = m_percentStep > 0 ? std::int64_t(double(m_counter) / m_percentStep) : 0;
    if (percent > 100)
        percent = 0;
    ShowPercent(QString::number(percent) + QLatin1Char('%'));
    return true;
}

void TProgressDisplay::EnableProgressBar(bool Enable)
{
    // Shows or hides the bar with both its labels, then resets the count to 0 in either case.
    ProgressBar1->setVisible(Enable);
    LabelProgress->setVisible(Enable);
    LabelPhase->setVisible(Enable);
    ResetProgressBar();
}

// ---- the page: construction -----------------------------------------------------------------------

TCVN_RegFix::TCVN_RegFix(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    // Both constructors build the whole control tree at once; the engine, settings, icons and
    // captions come later, in CreateFrame.
    setObjectName(QStringLiteral("CVN_RegFix"));
    setMinimumSize(650, 440);
    CreateControls();
}

// The variant gives the object name here. Later it also gives the settings section, the warning
// key, the task icon, and the flags that decide what SaveIni stores.
TCVN_RegFix::TCVN_RegFix(TCvnServices& services, TVariant variant, QWidget* parent)
    : TPageFrame(services, parent), m_variant(std::move(variant))
{
    setObjectName(m_variant.ObjectName);
    setMinimumSize(650, 440);
    CreateControls();
}

TCVN_RegFix::~TCVN_RegFix()
{
    // OnFrameDestroy does nothing once the engine is gone, so a page that was already torn down,
    // or never set up by CreateFrame, skips the teardown here.
    OnFrameDestroy();
}

void TCVN_RegFix::CreateControls()
{
    TTraceScope trace("TCVN_RegFix.CreateControls");
    // The page fills a white window background behind its panels.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header: gradient band with title and icon, step bar and step descriptions, help button.
    FlatPanelTop = new TFlatPanel(this);
    FlatPanelTop->SetFlatShape(TFlatPanelShape::fpsNone);
    // kHeaderMinHeight is the floor; FitHeaderToStepText raises the minimum when a step
    // description wraps onto more lines.
    FlatPanelTop->setMinimumHeight(kHeaderMinHeight);
    auto* top = new QVBoxLayout(FlatPanelTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    GradientFillTop = new TGradientFill(FlatPanelTop);
    GradientFillTop->SetBeginColor(kHeaderColor);
    GradientFillTop->SetEndColor(0xFFFFFF);
    GradientFillTop->SetNumberOfColors(100);
    // FitHeaderToStepText counts this fixed band height when it sizes the header.
    GradientFillTop->setFixedHeight(26);
    auto* gl = new QHBoxLayout(GradientFillTop);
    gl->setContentsMargins(64, 0, 4, 0);
    LabelTop = new QLabel(GradientFillTop);
    QFont bold = LabelTop->font();
    bold.setBold(true);
    LabelTop->setFont(bold);
    gl->addWidget(LabelTop);
    gl->addStretch();
    BitBtnHelpBtn = MakeButton(GradientFillTop);
    BitBtnHelpBtn->setMinimumSize(35, 24);
    BitBtnHelpBtn->setMaximumHeight(24);
    BitBtnHelpBtn->SetCaptionW(QStringLiteral("H"));
    gl->addWidget(BitBtnHelpBtn);
    // BitBtnHelp and BitBtnHelpBtn point to the same button.
    BitBtnHelp = BitBtnHelpBtn;
    top->addWidget(GradientFillTop);
    auto* stepsRow = new QHBoxLayout();
    stepsRow->setContentsMargins(8, 0, 8, 4);
    // Both paint boxes hand their painting to page methods: the task icon, and the step bar drawn
    // from StepCaptions and iCurrentStep.
    PaintBoxTop = new TPaintBox(FlatPanelTop, [this](QPainter& p, QWidget*) { PaintBoxTopPaint(p); });
    PaintBoxTop->setFixedSize(48, 48);
    stepsRow->addWidget(PaintBoxTop, 0, Qt::AlignTop);
    auto* stepsCol = new QVBoxLayout();
    stepsCol->setSpacing(2);
    PaintBoxSteps = new TPaintBox(FlatPanelTop, [this](QPainter& p, QWidget*) { PaintBoxStepsPaint(p); });
    PaintBoxSteps->setFixedHeight(23);
    stepsCol->addWidget(PaintBoxSteps);
    LabelInnerStep1 = new QLabel(FlatPanelTop);
    LabelInnerStep2 = new QLabel(FlatPanelTop);
    LabelInnerStep3 = new QLabel(FlatPanelTop);
    // Only one of these labels is measured at a time; LabelInnerStepChangeBounds picks it by
    // iCurrentStep.
    for (QLabel* l : {LabelInnerStep1, LabelInnerStep2, LabelInnerStep3}) {
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stepsCol->addWidget(l);
    }
    stepsRow->addLayout(stepsCol, 1);
    top->addLayout(stepsRow);
    root->addWidget(FlatPanelTop);

    // Centre: step 1's categories, or the results of steps 2 and 3.
    FlatPanelCenter = new TFlatPanel(this);
    FlatPanelCenter->SetFlatShape(TFlatPanelShape::fpsBottomLine);
    FlatPanelCenter->SetColorBevel(kLineColor);
    auto* center = new QVBoxLayout(FlatPanelCenter);
    center->setContentsMargins(8, 6, 8, 6);
    auto* mainRow = new QHBoxLayout();
    center->addLayout(mainRow, 1);

    // This panel holds the category checkboxes, the select-all box and the scan options.
    // PanelResults shares the same row but starts hidden, so step 1 shows this panel alone.
    SpkExpandPanelCategories = new TSpkExpandPanel(FlatPanelCenter);
    SpkExpandPanelCategories->SetBevelOuter(TBevelCut::bvNone);
    SpkExpandPanelCategories->SetColor(0xFFFFFF);
    auto* cat = new QVBoxLayout(SpkExpandPanelCategories);
    cat->setContentsMargins(0, 0, 0, 0);
    PListBoxSelCategories = new TPictureListBox(SpkExpandPanelCategories);
    PListBoxSelCategories->setObjectName(QStringLiteral("PListBoxSelCategories"));
    PListBoxSelCategories->SetCheckBoxSupport(true);
    PListBoxSelCategories->SetCheckBoxFlat(true);
    PListBoxSelCategories->SetItemHeight(26);
    // Two columns: the categories flow down the first and on into the second.
    PListBoxSelCategories->SetColumns(2);
    // A category's check change goes to PListBoxSelCategoriesStateChanged with its index and new
    // state.
    PListBoxSelCategories->OnStateChanged = [this](TPictureListBox*, int i, plb_TCheckBoxState s) {
        PListBoxSelCategoriesStateChanged(i, s);
    };
    cat->addWidget(PListBoxSelCategories, 1);
    ChBoxSelAll = new QCheckBox(SpkExpandPanelCategories);
    // clicked fires only when the user clicks, not on setChecked from code, so setting the box
    // from code does not call ChBoxSelAllChange.
    connect(ChBoxSelAll, &QCheckBox::clicked, this, [this] { ChBoxSelAllChange(); });
    cat->addWidget(ChBoxSelAll);
    // What the list, at its height, leaves free (the list grows first).
    cat->addStretch(0);

    // The scan options panel is a child of the category panel, so it is hidden and shown along
    // with it.
    SpkExpandPanelScanOpt = new TSpkExpandPanel(SpkExpandPanelCategories);
    SpkExpandPanelScanOpt->SetBevelOuter(TBevelCut::bvNone);
    SpkExpandPanelScanOpt->SetColor(0xFFFFFF);
    SpkExpandPanelScanOpt->HideChildren = false;
    SpkExpandPanelScanOpt->OnExpanded = [this](QObject*) { SpkExpandPanelScanOptExpanded(); };
    SpkExpandPanelScanOpt->OnCollapsed = [this](QObject*) { SpkExpandPanelScanOptCollapsed(); };
    auto* opt = new QVBoxLayout(SpkExpandPanelScanOpt);
    opt->setContentsMargins(0, 4, 0, 0);
    auto* optInfo = new QHBoxLayout();
    LabelScanOpt = new QLabel(SpkExpandPanelScanOpt);
    LabelScanOpt->setFont(bold);
    LabelScanOpt->setCursor(Qt::PointingHandCursor);
    // Through the event filter, releasing the mouse on this label calls LabelScanOptClick, and the
    // pointing-hand cursor marks the label as clickable.
    LabelScanOpt->installEventFilter(this);
    optInfo->addWidget(LabelScanOpt);
    StaticTextScanOpt = new QLabel(SpkExpandPanelScanOpt);
    optInfo->addWidget(StaticTextScanOpt, 1);
    EZXPBtnScanSettings = MakeButton(SpkExpandPanelScanOpt);
    optInfo->addWidget(EZXPBtnScanSettings);
    opt->addLayout(optInfo);
    auto* optDetails = new QWidget(SpkExpandPanelScanOpt);
    optDetails->setObjectName(QStringLiteral("ScanOptDetails"));
    auto* od = new QGridLayout(optDetails);
    od->setContentsMargins(0, 0, 0, 0);
    LabelScanPathsSettings = new QLabel(optDetails);
    EZXPBtnPathSettings = MakeButton(optDetails);
    od->addWidget(LabelScanPathsSettings, 0, 0);
    od->addWidget(EZXPBtnPathSettings, 0, 1, Qt::AlignLeft);
    RBScanCurUsr = new QRadioButton(optDetails);
    RBScanAllUsr = new QRadioButton(optDetails);
    RBScanCurUsr->setChecked(true);
    od->addWidget(RBScanCurUsr, 1, 0);
    od->addWidget(RBScanAllUsr, 1, 1);
    LCreateFullRegBackups = new QLabel(optDetails);
    CBoxPeriodFullRegBackup = new QComboBox(optDetails);
    LabelDateLastBackup = new QLabel(optDetails);
    ChBoxFullRegBackupAuto = new QCheckBox(optDetails);
    od->addWidget(LCreateFullRegBackups, 2, 0);
    od->addWidget(CBoxPeriodFullRegBackup, 2, 1, Qt::AlignLeft);
    od->addWidget(LabelDateLastBackup, 3, 0);
    od->addWidget(ChBoxFullRegBackupAuto, 3, 1);
    opt->addWidget(optDetails);
    // The details start hidden; at first only the summary row with its settings button shows.
    optDetails->hide();
    // The two radio buttons share a parent and are auto-exclusive, so toggled on RBScanAllUsr
    // alone fires once for each switch between them.
    connect(RBScanAllUsr, &QRadioButton::toggled, this, [this] { OnScanOptionChange(); });
    // activated fires only when the user makes a choice, so refilling the combo in SetLangCaptions
    // does not call OnScanOptionChange.
    connect(CBoxPeriodFullRegBackup, &QComboBox::activated, this, [this] { OnScanOptionChange(); });
    connect(ChBoxFullRegBackupAuto, &QCheckBox::clicked, this, [this] { OnScanOptionChange(); });
    cat->addWidget(SpkExpandPanelScanOpt);
    mainRow->addWidget(SpkExpandPanelCategories, 1);

    PanelResults = new QWidget(FlatPanelCenter);
    auto* res = new QVBoxLayout(PanelResults);
    res->setContentsMargins(0, 0, 0, 0);
    PanelRegistryTop = new QWidget(PanelResults);
    PanelRegistryTop->setObjectName(QStringLiteral("PanelRegistryTop"));
    auto* bar = new QHBoxLayout(PanelRegistryTop);
    bar->setContentsMargins(0, 0, 0, 0);
    LabelViewBy = new QLabel(PanelRegistryTop);
    ComboBoxViewBy = new QComboBox(PanelRegistryTop);
    ComboBoxViewBy->setObjectName(QStringLiteral("ComboBoxViewBy"));
    // Only a user's choice of view calls ComboBoxViewByChange; SetLangCaptions also blocks this
    // combo's signals while it refills it.
    connect(ComboBoxViewBy, &QComboBox::activated, this, [this] { ComboBoxViewByChange(); });
    EZXPBtnFilter = MakeButton(PanelRegistryTop);
    EZXPBtnItemMenu = MakeButton(PanelRegistryTop);
    EZXPBtnLegend = MakeButton(PanelRegistryTop);
    // The filter, item menu and legend buttons pass themselves as the sender.
    EZXPBtnFilter->OnClick = [this](QObject* sender) { EZXPBtnFilterClick(sender); };
    EZXPBtnItemMenu->OnClick = [this](QObject* sender) { EZXPBtnItemMenuClick(sender); };
    EZXPBtnLegend->OnClick = [this](QObject* sender) { EZXPBtnLegendClick(sender); };
    bar->addWidget(LabelViewBy);
    bar->addWidget(ComboBoxViewBy);
    bar->addWidget(EZXPBtnFilter);
    bar->addWidget(EZXPBtnItemMenu);
    // The stretch pushes the legend button to the right end of the row.
    bar->addStretch();
    bar->addWidget(EZXPBtnLegend);
    res->addWidget(PanelRegistryTop);
    // The group list and the entry list side by side; the splitter between them is the user's.
    SplitterRegistry = new QSplitter(Qt::Horizontal, PanelResults);
    SplitterRegistry->setObjectName(QStringLiteral("SplitterRegistry"));
    // Dragging the splitter can never shrink either list to nothing.
    SplitterRegistry->setChildrenCollapsible(false);
    SplitterRegistry->setHandleWidth(6);
    FltPanGroups = new TFlatPanel(PanelResults);
    FltPanGroups->SetFlatShape(TFlatPanelShape::fpsFrame);
    FltPanGroups->SetColorBevel(kLineColor);
    auto* gpl = new QVBoxLayout(FltPanGroups);
    gpl->setContentsMargins(1, 1, 1, 1);
    PListBoxGroups = new TPictureListBox(FltPanGroups);
    PListBoxGroups->setObjectName(QStringLiteral("PListBoxGroups"));
    PListBoxGroups->SetCheckBoxSupport(true);
    PListBoxGroups->SetCheckBoxFlat(true);
    // Groups can take the grayed third check state as well as checked and unchecked.
    PListBoxGroups->CheckAllowGrayed = true;
    PListBoxGroups->SetbDrawSeparator(true);
    PListBoxGroups->SetColorSelectedBorder(16767173);
    // The group list asks the page for each caption and for the drawing of each item's text.
    PListBoxGroups->OnGetItemCaptionW = [this](TPictureListBox*, int i) { return PListBoxGroupsGetItemCaptionW(i); };
    PListBoxGroups->OnDrawItemText = [this](TPictureListBox*, int i, const TRect& r, TOwnerDrawState) {
        PListBoxGroupsDrawItemText(i, r);
    };
    PListBoxGroups->OnStateChanged = [this](TPictureListBox*, int i, plb_TCheckBoxState s) {
        PListBoxGroupsStateChanged(i, s);
    };
    PListBoxGroups->OnClick = [this](QObject*) { PListBoxGroupsClick(); };
    // Double-clicks arrive at the viewport, not the list, so the filter sits there; eventFilter
    // consumes them and calls PListBoxGroupsDblClick.
    PListBoxGroups->viewport()->installEventFilter(this);
    // Plain F5 in the group list refreshes the view; the entry list sends its key presses through
    // the same method in eventFilter.
    PListBoxGroups->OnKeyUp = [this](QObject*, int key, Qt::KeyboardModifiers m) { (void)PListBoxGroupsKeyUp(key, m); };
    // Captions wrap within the list's width: the list never scrolls sideways.
    PListBoxGroups->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gpl->addWidget(PListBoxGroups);
    FltPanGroups->setMinimumWidth(kGroupListMinWidth);
    SplitterRegistry->addWidget(FltPanGroups);
    FltPanRegEntries = new TFlatPanel(PanelResults);
    FltPanRegEntries->SetFlatShape(TFlatPanelShape::fpsFrame);
    FltPanRegEntries->SetColorBevel(kLineColor);
    auto* epl = new QVBoxLayout(FltPanRegEntries);
    epl->setContentsMargins(1, 1, 1, 1);
    PListBoxRegItems = new QListWidget(FltPanRegEntries);
    PListBoxRegItems->setObjectName(QStringLiteral("PListBoxRegItems"));
    PListBoxRegItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    PListBoxRegItems->setMinimumWidth(50);
    // The list itself is filtered for key presses (F5 and type-ahead); its viewport is filtered
    // for painting the note and for mouse moves.
    PListBoxRegItems->installEventFilter(this);
    PListBoxRegItems->viewport()->installEventFilter(this);
    // When InstallEntryList returns null, the entry list runs without these two hooks.
    if (TEntryItemDelegate* d = InstallEntryList(Services(), PListBoxRegItems, &RF_Colors(Services()))) {
        // The delegate asks the engine for an entry's also-listed text; without an engine it gets
        // an empty string.
        d->AlsoListedText = [this](const TEntry* e) { return m_engine ? m_engine->EntryAlsoListedText(e) : QString(); };
        d->OnDrawItemText = [this](int index, QPainter& canvas, const QRect& rect, bool selected) {
            PListBoxRegItemsDrawItemText(index, canvas, rect, selected);
        };
    }
    // Every item of the list has the one height of its entries: the list lays out a scan's many
    // thousands of items without asking each one.
    PListBoxRegItems->setUniformItemSizes(true);
    PMenuFixCorrections = new QMenu(this);
    connect(PListBoxRegItems, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Changes made while bFillingView is set are not passed on as the user's check changes.
        if (!bFillingView && item)
            PListBoxRegItemsStateChanged(PListBoxRegItems->row(item), item->checkState());
    });
    // The item menu button can be used only while at least one entry is selected.
    connect(PListBoxRegItems, &QListWidget::itemSelectionChanged, this,
            [this] { EZXPBtnItemMenu->setEnabled(!PListBoxRegItems->selectedItems().isEmpty()); });
    connect(PListBoxRegItems, &QListWidget::itemClicked, this, [this] { PListBoxRegItemsClick(); });
    epl->addWidget(PListBoxRegItems);
    FltPanRegEntries->setMinimumWidth(50);
    SplitterRegistry->addWidget(FltPanRegEntries);
    // On a resize the group panel keeps its width and the entry panel takes the rest.
    SplitterRegistry->setStretchFactor(0, 0);
    SplitterRegistry->setStretchFactor(1, 1);
    // After a drag, SplitterRegistryMoved runs; SaveIni stores iGroupListWidth.
    connect(SplitterRegistry, &QSplitter::splitterMoved, this, [this] { SplitterRegistryMoved(); });
    res->addWidget(SplitterRegistry, 1);
    // Every resize of the results panel refits the group list through PanelResultsResize.
    PanelResults->installEventFilter(this);
    mainRow->addWidget(PanelResults, 1);

    // Step 3's fix panel.
    SpkExpandPanelBackup = new TSpkExpandPanel(FlatPanelCenter);
    SpkExpandPanelBackup->SetAlign(TAlign::alBottom);
    SpkExpandPanelBackup->SetBevelOuter(TBevelCut::bvNone);
    SpkExpandPanelBackup->SetColor(0xFFFFFF);
    // The panel starts at the minimum size; LoadIni replaces it with the stored size, but never
    // below iPanelBackupSizeMin.
    SpkExpandPanelBackup->ExpandSize = iPanelBackupSizeMin;
    auto* fix = new QGridLayout(SpkExpandPanelBackup);
    fix->setContentsMargins(0, 6, 0, 0);
    LabelEntriesSelected = new QLabel(SpkExpandPanelBackup);
    ChBoxSaveUndo = new QCheckBox(SpkExpandPanelBackup);
    // An undo file is chosen by default.
    ChBoxSaveUndo->setChecked(true);
    connect(ChBoxSaveUndo, &QCheckBox::clicked, this, [this] { ChBoxSaveUndoChange(); });
    EditUndoFile = new QLineEdit(SpkExpandPanelBackup);
    BitBtnUndoFile = MakeButton(SpkExpandPanelBackup);
    BitBtnUndoFile->OnClick = [this](QObject*) { BitBtnUndoFileClick(); };
    StaticTextFixWarning = new QLabel(SpkExpandPanelBackup);
    StaticTextFixWarning->setWordWrap(true);
    fix->addWidget(LabelEntriesSelected, 0, 0, 1, 3);
    fix->addWidget(ChBoxSaveUndo, 1, 0);
    fix->addWidget(EditUndoFile, 1, 1);
    fix->addWidget(BitBtnUndoFile, 1, 2);
    fix->addWidget(StaticTextFixWarning, 2, 0, 1, 3);
    SpkExpandPanelBackup->OnExpanded = [this](QObject*) { SpkExpandPanelBackupExpanded(); };
    SpkExpandPanelBackup->OnCollapsed = [this](QObject*) { SpkExpandPanelBackupCollapsed(); };
    center->addWidget(SpkExpandPanelBackup);
    root->addWidget(FlatPanelCenter, 1);

    // Bottom: status lines, wizard buttons, progress.
    PanelBottom = new TPanelOndraw(this);
    PanelBottom->OnPaint = [this](QObject* sender) { PanelBottomPaint(sender); };
    PanelBottom->setMinimumHeight(70);
    auto* bottom = new QVBoxLayout(PanelBottom);
    bottom->setContentsMargins(8, 4, 8, 6);
    Status = std::make_unique<TStatusLines>(PanelBottom);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(20);
    statusRow->addWidget(Status->LblStatus1);
    // The second line holds a fix's summary: it shares the room with the third, so that its counts
    // wrap between them and not inside their labels where the row has the room.
    statusRow->addWidget(Status->LblStatus2, 1);
    statusRow->addWidget(Status->LblStatus3, 1);
    bottom->addLayout(statusRow);
    // The page owns the wizard, status and progress objects through unique_ptr; their widgets are
    // children of PanelBottom.
    Wizard = std::make_unique<TWizardButtons>(Services(), PanelBottom);
    Progress = std::make_unique<TProgressDisplay>(PanelBottom, Services());
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(20);
    buttons->addWidget(Wizard->BitBtnBack);
    buttons->addWidget(Wizard->BitBtnNext);
    // The bar takes the row's spare width next to Back and Next.
    buttons->addWidget(Progress->ProgressBar1, 1);
    buttons->addWidget(Progress->LabelProgress);
    buttons->addWidget(Progress->LabelPhase);
    buttons->addStretch();
    bottom->addLayout(buttons);
    // Back and Next are wired here, once Wizard exists.
    Wizard->BitBtnNext->OnClick = [this](QObject*) { BitBtnNextClick(); };
    Wizard->BitBtnBack->OnClick = [this](QObject*) { BitBtnBackClick(); };
    root->addWidget(PanelBottom);

    SettingsButtons = {EZXPBtnScanSettings, EZXPBtnPathSettings};
    // The results panel belongs to steps 2 and 3; at construction only step 1's category panel is
    // visible.
    PanelResults->hide();
}

bool TCVN_RegFix::eventFilter(QObject* watched, QEvent* event)
{
    // The resize still goes on to the base filter; the refit is only added to it.
    if (watched == PanelResults && event->type() == QEvent::Resize)
        PanelResultsResize();
    if (PListBoxRegItems && watched == PListBoxRegItems->viewport()) {
        // While a note is set, the viewport paints the note instead of the entries; returning true
        // stops the list's own painting.
        if (event->type() == QEvent::Paint && !m_entryListNote.isEmpty()) {
            PaintEntryListNote(*PListBoxRegItems->viewport());
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Positions are in viewport coordinates. Mouse moves and leave events are only watched
            // and still reach the list.
            PListBoxRegItemsMouseMove(at.x(), at.y());
        } else if (event->type() == QEvent::Leave) {
            PListBoxRegItemsMouseLeave();
        }
    }
    if (PListBoxGroups && watched == PListBoxGroups->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        PListBoxGroupsDblClick();
        // The event is consumed, so the list's own double-click handling does not run.
        return true;
    }
    if (watched == LabelScanOpt && event->type() == QEvent::MouseButtonRelease) {
        LabelScanOptClick();
        return true;
    }
    // On the entry list, plain F5 refreshes the view through PListBoxGroupsKeyUp and printable
    // text goes to the type-ahead. Every other key, such as the arrows, reaches the list.
    if (watched == PListBoxRegItems && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (PListBoxGroupsKeyUp(k->key(), k->modifiers()))
            return true;
        const QString text = k->text();
        // Shift and the keypad are the only modifiers allowed: Shift+A types "A", while Ctrl+A
        // goes on to the list.
        const bool plain = (k->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        // Space toggles the highlighted entry unless a type-ahead text is being typed: then it is
        // part of the text ("windows nt").
        const bool typing = k->key() != Qt::Key_Space || TypeAheadPending();
        // Each character goes to the type-ahead in turn and the event is consumed, so the list's
        // own keyboard search does not run.
        if (plain && !text.isEmpty() && text.at(0).isPrint() && typing) {
            for (const QChar c : text)
                (void)PListBoxRegItemsKeyPress(c);
            return true;
        }
    }
    return TPageFrame::eventFilter(watched, event);
}

void TCVN_RegFix::PanelResultsResize()
{
    // With the group list at the top, its row height is refitted; beside the entries, its width is
    // refitted instead.
    if (bPListBoxGroupsAtTop)
        FitGroupRowHeight();
    else
        FitGroupListWidth();
}

bool TCVN_RegFix::PListBoxGroupsKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
    TTraceScope trace("TCVN_RegFix.PListBoxGroupsKeyUp");
    // Only plain F5 is handled; Shift+F5 or Ctrl+F5 return false, so the caller passes the key on.
    if (Key != Qt::Key_F5 || Shift != Qt::NoModifier)
        return false;
    RefreshView();
    return true;
}

void TCVN_RegFix::PaintBoxTopPaint(QPainter& Canvas)
{
    // A negative or too large TaskIcon draws no picture; the icon is drawn at the paint box's size
    // of 48 x 48.
    if (m_variant.TaskIcon >= 0 && m_variant.TaskIcon < hImageListTask48(Services()).size())
        Canvas.drawPixmap(0, 0, hImageListTask48(Services()).at(m_variant.TaskIcon).pixmap(PaintBoxTop->size()));
}

void TCVN_RegFix::PaintBoxStepsPaint(QPainter& Canvas)
{
    // The step bar is drawn from the three captions, the current step and the step count. It uses
    // the page's line and header colours, grey, white and the palette's text colour.
    procmain_DrawWizardSteps(StepCaptions, iCurrentStep, iStepCount, Canvas, PaintBoxSteps->height(),
                             PaintBoxSteps->width(), BgrToColor(kLineColor), QColor(128, 128, 128),
                             BgrToColor(kHeaderColor), Qt::white, palette().color(QPalette::WindowText),
                             QColor(128, 128, 128));
}

void TCVN_RegFix::PanelBottomPaint(QObject*)
{
    // The bottom panel is filled with its palette's window brush only when its canvas has an
    // active painter.
    if (TCanvas* canvas = PanelBottom->Canvas(); canvas && canvas->Painter())
        canvas->Painter()->fillRect(PanelBottom->rect(), PanelBottom->palette().brush(QPalette::Window));
}

void TCVN_RegFix::resizeEvent(QResizeEvent* event)
{
    // The base frame handles the resize first; then the backup panel size and the header height
    // are checked again.
    TPageFrame::resizeEvent(event);
    FrameResize();
}

void TCVN_RegFix::FrameResize()
{
    // ExpandSize never stays below iPanelBackupSizeMin, even when a stored or dragged size was
    // smaller.
    if (SpkExpandPanelBackup && SpkExpandPanelBackup->ExpandSize < iPanelBackupSizeMin)
        SpkExpandPanelBackup->ExpandSize = iPanelBackupSizeMin;
    LabelInnerStepChangeBounds();
}

QLabel* TCVN_RegFix::LabelInnerStepChangeBounds()
{
    if (!FlatPanelTop)
        return nullptr;
    // Step 1 uses the first label and step 3 the third; any other step, 2 included, uses the
    // second.
    QLabel* label = iCurrentStep == 1 ? LabelInnerStep1 : iCurrentStep == 3 ? LabelInnerStep3 : LabelInnerStep2;
    // Until the layout has given the label its width the text cannot be measured.
    if (label->width() <= 0 || !label->wordWrap())
        return label;
    // The header is fitted to the chosen label's present text and content rectangle, so it grows
    // or shrinks when a resize changes the wrapping.
    FitHeaderToStepText(label->text(), label->contentsRect());
    return label;
}

void TCVN_RegFix::FitHeaderToStepText(const QString& Text, const QRect& Rect)
{
    // Without a header, or before the label has any width, nothing changes.
    if (!FlatPanelTop || Rect.width() <= 0)
        return;
    // Measured as the description labels lay out their text: left and top aligned, word-wrapped.
    const int text =
        FlatPanelTop->fontMetrics()
            .boundingRect(QRect(0, 0, Rect.width(), 2000), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text)
            .height();
    // The band, the step bar beside the page picture and the wrapped text, with the gaps of the layout.
    const int needed =
        GradientFillTop->height() + std::max(PaintBoxTop->height(), PaintBoxSteps->height() + 2 + text) + 4;
    // Example: with a 26-pixel band, a 48-pixel picture, a 23-pixel step bar and three wrapped
    // lines of 15 pixels, needed = 26 + max(48, 23 + 2 + 45) + 4 = 100. The minimum height is then
    // 100 or kHeaderMinHeight, whichever is larger.
    FlatPanelTop->setMinimumHeight(std::max(kHeaderMinHeight, needed));
}

// ---- the page protocol ----------------------------------------------------------------------------

void TCVN_RegFix::CreateFrame(QObject*)
{
    TTraceScope trace("TCVN_RegFix.CreateFrame");
    // The page may not close while it is being set up; bCanClose is set again at the end.
    bCanClose = false;
    // The language is applied before any caption text is read.
    if (Services().Language().Lang)
        RF_SetLang(Services(), Services().Language().Lang.get());
    HelpContext = 100;
    // The engine is made before LoadIni, which reads nothing while the engine is null, and before
    // SetLangCaptions, which skips its engine texts without it.
    m_engine = std::make_unique<TRegFixClass>(Services().Shell().wsExeDir, QStringLiteral("excluded.def"),
                                              QByteArray(kDefFileKeyDefault), QStringLiteral("Corvenna"));
    m_engine->SetUndoFileType(TRegFileType::rftRegEdit5);
    // The engine hooks are bound before any settings are loaded into the engine.
    BindEngineHooks();
    // An unattended scan happens only when the shell asks for one and the user has not gone back
    // to step 1; OnShowFrame acts on this flag.
    m_engine->bAutoScan = Services().Shell().bAutoScan && !Services().Correction().bWentBackToStep1;
    // View 1 is the starting view; LoadIniGroupView can replace it with a stored value from 0 to
    // 5.
    m_engine->iGroupView = 1;
    bResetLastScanCounts = true;
    LoadIni();
    // LoadIni runs before the icon lists exist; LoadIcons then makes and fills them, and
    // SetButtonImages gives the buttons their glyphs.
    LoadIcons();
    SetButtonImages();
    AttachRegFixPeers(*this);
    EditUndoFile->clear();
    StaticTextFixWarning->clear();
    LabelEntriesSelected->clear();
    Status->SetStatusText1Only(QString());
    // Three steps, starting at the first; the empty captions are filled by SetLangCaptions just
    // below.
    iCurrentStep = 1;
    iStepCount = 3;
    StepCaptions = QStringList{QString(), QString(), QString()};
    SetLangCaptions(this);
    bAutoBackupShown = false;
    SpkExpandPanelBackup->SetExpandState(TExpandState::esCollapsed);
    bCanClose = true;
}

void TCVN_RegFix::LoadIcons()
{
    TTraceScope trace("TCVN_RegFix.LoadIcons");
    // The page's own lists, from the program's icons; a missing icon is left out.
    hImgCategory32 = std::make_unique<TIconList>(32, 32);
    hImgCategory16 = std::make_unique<TIconList>(16, 16);
    hImgRisk32 = std::make_unique<TIconList>(32, 32);
    hImgRisk16 = std::make_unique<TIconList>(16, 16);
    hImgFilter32 = std::make_unique<TIconList>(32, 32);
    hImgCorrection32 = std::make_unique<TIconList>(32, 32);
    auto add = [](TIconList& list, const QString& name) {
        // A placeholder stands for a missing icon and is skipped, so later icons move up: without
        // CAT3, CAT4 takes index 2.
        const QIcon icon = procmain_LoadIcon(name, list.Width());
        if (!procmain_IconIsPlaceholder(icon))
            list.Add(icon);
    };
    // Sixteen category icons are loaded at 32 and 16 pixels, in the same order in both lists.
    for (int n = 1; n <= 16; ++n) {
        add(*hImgCategory32, QStringLiteral("CAT%1").arg(n));
        add(*hImgCategory16, QStringLiteral("CAT%1").arg(n));
    }
    // The risk icons come from LoadRiskLevelImages, which OnSettingsChanged can call again on its
    // own.
    LoadRiskLevelImages();
    for (int n = 1; n <= 2; ++n)
        add(*hImgFilter32, QStringLiteral("FLT%1").arg(n));
    for (int n = 1; n <= 5; ++n)
        add(*hImgCorrection32, QStringLiteral("COR%1").arg(n));
    // Only the 16-pixel category list is attached here; the other lists serve other lists and
    // windows.
    PListBoxSelCategories->SetImageList(hImgCategory16.get());
}

void TCVN_RegFix::LoadRiskLevelImages()
{
    TTraceScope trace("TCVN_RegFix.LoadRiskLevelImages");
    // Before LoadIcons has made the lists there is nothing to fill.
    if (!hImgRisk32 || !hImgRisk16)
        return;
    // The lists are emptied first, so a reload does not append a second set.
    hImgRisk32->Clear();
    hImgRisk16->Clear();
    for (int n = 1; n <= 3; ++n) {
        // Three risk icons; without safety levels each name gets the suffix "A", so "RSK1" becomes
        // "RSK1A".
        const QString name = QStringLiteral("RSK%1").arg(n) +
                             (RF_Settings(Services()).UseSafetyLevels ? QString() : QStringLiteral("A"));
        for (TIconList* list : {hImgRisk32.get(), hImgRisk16.get()}) {
            const QIcon icon = procmain_LoadIcon(name, list->Width());
            if (!procmain_IconIsPlaceholder(icon))
                list->Add(icon);
        }
    }
}

void TCVN_RegFix::SetButtonImages()
{
    TTraceScope trace("TCVN_RegFix.SetButtonImages");
    // Every call builds a new glyph list and points all seven buttons at it.
    m_btnGlyphs = ButtonGlyphs(Services());
    TIconList* glyphs = m_btnGlyphs.get();
    SetGlyphs(BitBtnUndoFile, glyphs, 21, 22, 23);
    SetGlyphs(BitBtnHelpBtn, glyphs, 24, 25, 26);
    // The item menu button shares the help button's indexes, and the two settings buttons share
    // theirs; the legend uses index 91 for over, pressed and disabled.
    SetGlyphs(EZXPBtnItemMenu, glyphs, 24, 25, 26);
    SetGlyphs(EZXPBtnFilter, glyphs, 87, 88, 89);
    SetGlyphs(EZXPBtnLegend, glyphs, 90, 91, 91);
    SetGlyphs(EZXPBtnPathSettings, glyphs, 84, 85, 86);
    SetGlyphs(EZXPBtnScanSettings, glyphs, 84, 85, 86);
}

void TCVN_RegFix::LoadIni()
{
    TTraceScope trace("TCVN_RegFix.LoadIni");
    TCvnServices& services = Services();
    // Without the main settings or the engine, nothing is read.
    if (!services.Settings().MainSettings || !m_engine)
        return;
    services.Settings().MainSettings->EnsureLoaded();
    RF_LoadPrevSessionResults(services, *services.Settings().MainSettings);
    // With exclusion settings, the scan settings are read together with them, and a failure is
    // only traced. Without them, the engine reads the variant's section alone.
    if (services.Settings().ExclSettings) {
        if (!RF_LoadRegFixScanSettings(*m_engine, *services.Settings().MainSettings, *services.Settings().ExclSettings))
            TraceMsg("The exclusion definitions are unusable: the scan runs without them");
    } else {
        m_engine->LoadScanSettings(m_variant.Section, services.Settings().MainSettings.get());
    }
    RF_LoadBackupSettings(services, *services.Settings().MainSettings);
    RF_LoadShowSettings(services, *services.Settings().MainSettings);
    // Defaults come first, so colour keys missing from the file keep their default values.
    SetDefaultColors(RF_Colors(services));
    RF_LoadColors(services, *services.Settings().MainSettings);
    // The default is 200 pixels at 96 dpi, scaled by the present dpi: at 144 dpi it is 300.
    iGroupListWidth = services.Settings().MainSettings->ReadInteger(m_variant.Section, QStringLiteral("GroupListWidth"),
                                                                    int(200 * iDpi(services) / 96));
    bPListBoxGroupsAtTop =
        services.Settings().MainSettings->ReadBool(m_variant.Section, QStringLiteral("PListBoxGroupsAtTop"), false);
    // The stored size is raised to iPanelBackupSizeMin when it is smaller; 105 is used when no
    // size is stored.
    SpkExpandPanelBackup->ExpandSize = std::max(
        iPanelBackupSizeMin,
        services.Settings().MainSettings->ReadInteger(m_variant.Section, QStringLiteral("PanelBackupSize"), 105));
    bShowWarningOnEndScan = services.Settings().MainSettings->ReadBool(m_variant.Section, m_variant.WarningKey, true);
    services.Settings().MainSettings->UpdateFile();
    // The refit makes the loaded ExpandSize and the header height apply at once.
    FrameResize();
}

void TCVN_RegFix::SaveIni()
{
    TTraceScope trace("TCVN_RegFix.SaveIni");
    TCvnServices& services = Services();
    if (!services.Settings().MainSettings || !m_engine)
        return;
    // The file is reloaded before anything is written.
    services.Settings().MainSettings->Reload();
    // The variant decides whether the last scan's results and the scan settings are stored.
    if (m_variant.RecordsLastScan)
        RF_SavePrevSessionResults(services, *services.Settings().MainSettings);
    if (m_variant.SavesScanSettings) {
        // The user's choice is stored, not the one a pass on a read-only registry runs with.
        const bool shown = m_engine->ShowReadOnlyEntries;
        // Example: the user chose to hide read-only entries but this pass showed them, so false is
        // stored and true is set back afterwards. With no recorded choice, the present value is
        // stored.
        m_engine->ShowReadOnlyEntries = m_showReadOnlyOfUser.value_or(shown);
        RF_SaveRegFixScanSettings(*m_engine, *services.Settings().MainSettings);
        m_engine->ShowReadOnlyEntries = shown;
    }
    RF_SaveBackupSettings(services, *services.Settings().MainSettings);
    RF_SaveShowSettings(services, *services.Settings().MainSettings);
    services.Settings().MainSettings->WriteBool(m_variant.Section, m_variant.WarningKey, bShowWarningOnEndScan);
    services.Settings().MainSettings->WriteBool(m_variant.Section, QStringLiteral("PListBoxGroupsAtTop"),
                                                bPListBoxGroupsAtTop);
    // The width the user gave the group list (the splitter records it); a width fitted to the
    // captions of this run is not a choice to keep.
    services.Settings().MainSettings->WriteInteger(m_variant.Section, QStringLiteral("PanelBackupSize"),
                                                   SpkExpandPanelBackup->ExpandSize);
    // The group list width is written as the page holds it in iGroupListWidth.
    services.Settings().MainSettings->WriteInteger(m_variant.Section, QStringLiteral("GroupListWidth"),
                                                   iGroupListWidth);
    services.Settings().MainSettings->UpdateFile();
}

void TCVN_RegFix::LoadIniGroupView()
{
    TTraceScope trace("TCVN_RegFix.LoadIniGroupView");
    if (!Services().Settings().MainSettings || !m_engine)
        return;
    const int v = Services().Settings().MainSettings->ReadInteger(m_variant.Section, QStringLiteral("GroupView"),
                                                                  m_engine->iGroupView);
    // A stored value outside 0 to 5, such as 7, is ignored and the present view stays; the six
    // values match the six entries of the view combo.
    if (v >= 0 && v <= 5)
        m_engine->iGroupView = std::uint8_t(v);
}

void TCVN_RegFix::SaveIniGroupView()
{
    TTraceScope trace("TCVN_RegFix.SaveIniGroupView");
    if (!Services().Settings().MainSettings || !m_engine)
        return;
    Services().Settings().MainSettings->WriteInteger(m_variant.Section, QStringLiteral("GroupView"),
                                                     m_engine->iGroupView);
    // The file is written at once, without waiting for SaveIni.
    Services().Settings().MainSettings->UpdateFile();
}

void TCVN_RegFix::SetLangCaptions(QObject*)
{
    TTraceScope trace("TCVN_RegFix.SetLangCaptions");
    TCvnServices& services = Services();
    // The step captions are set first, so PaintBoxSteps repaints with them below.
    StepCaptions = QStringList{RF_TextI(services, 500), RF_TextI(services, 501), RF_TextI(services, 502)};
    SetRegFixPeersCaptions(*this);
    LabelTop->setText(StripHotkeyW(RF_TextI(services, 105)));
    PaintBoxSteps->update();
    // Full-backup period: "never", then every 1 to 30 days.
    {
        // The selection is kept across the refill; on the first fill the combo is empty (index
        // -1), and the settings choose the selection instead.
        const int sel = CBoxPeriodFullRegBackup->currentIndex();
        CBoxPeriodFullRegBackup->clear();
        LCreateFullRegBackups->setText(RF_TextI(services, 180));
        // Item 0 comes first; item d holds the day text formatted with d, for d from 1 to 30.
        CBoxPeriodFullRegBackup->addItem(RF_TextI(services, 181));
        for (int d = 1; d <= 30; ++d)
            CBoxPeriodFullRegBackup->addItem(FormatWinW(RF_TextI(services, 182), {d}));
        // Example: with CreateFullBackup set and a period of 7, index 7 is selected; a period of
        // 45 is clamped to 30; with CreateFullBackup off, index 0 is used.
        CBoxPeriodFullRegBackup->setCurrentIndex(
            sel >= 0
                ? sel
                : std::clamp(RF_Settings(services).CreateFullBackup ? RF_Settings(services).PeriodFullRegBackup : 0, 0,
                             30));
    }
    ChBoxFullRegBackupAuto->setText(RF_TextI(services, RF_IsSystemStateSystem() ? 366 : 364));
    LabelDateLastBackup->setText(LastBackupDateText());
    UpdateSelAllCheckBox();
    EZXPBtnPathSettings->SetCaptionW(RF_TextI(services, 480));
    EZXPBtnScanSettings->SetCaptionW(RF_TextI(services, 480));
    LabelScanOpt->setText(RF_TextI(services, 539));
    StaticTextScanOpt->clear();
    LabelScanPathsSettings->clear();
    RBScanAllUsr->setText(RF_TextI(services, 275));
    RBScanCurUsr->setText(RF_TextI(services, 276));
    LabelViewBy->setText(RF_TextI(services, 415));
    {
        // The blocker stops clear and addItem from emitting signals while the view combo is
        // refilled.
        const QSignalBlocker block(ComboBoxViewBy);
        ComboBoxViewBy->clear();
        // The third text depends on UseSafetyLevels; each item carries its view number, 0 to 5, as
        // data.
        const int texts[6] = {377, 205, RF_Settings(services).UseSafetyLevels ? 206 : 541, 335, 527, 530};
        for (int g = 0; g < 6; ++g)
            ComboBoxViewBy->addItem(StripHotkeyW(RF_TextI(services, texts[g])), g);
        if (m_engine)
            SetGroupViewComboBoxSelected(m_engine->iGroupView);
    }
    EZXPBtnFilter->SetCaptionW(RF_TextI(services, 335));
    EZXPBtnItemMenu->SetCaptionW(RF_TextI(services, 475));
    EZXPBtnLegend->SetCaptionW(RF_TextI(services, 210));
    // The captions of the program's own message dialogs (Abort, Retry, Ignore and Yes To All keep
    // their built-in ones).
    const std::pair<TUsrMsgDlgBtn, int> dialogCaptions[] = {
        {TUsrMsgDlgBtn::mbuYes, 54},    {TUsrMsgDlgBtn::mbuNo, 55},  {TUsrMsgDlgBtn::mbuOK, 90},
        {TUsrMsgDlgBtn::mbuSkip, 131},  {TUsrMsgDlgBtn::mbuAll, 59}, {TUsrMsgDlgBtn::mbuNoToAll, 60},
        {TUsrMsgDlgBtn::mbuCancel, 56}, {TUsrMsgDlgBtn::mbuHelp, 47}};
    // A button whose index lies beyond MsgDlgUsrBtnCaptions is skipped.
    for (const auto& [button, text] : dialogCaptions)
        if (std::size_t(button) < MsgDlgUsrBtnCaptions.size())
            MsgDlgUsrBtnCaptions[std::size_t(button)] = RF_TextI(services, text);
    ChBoxSaveUndo->setText(RF_TextI(services, 3));
    BitBtnUndoFile->SetCaptionW(RF_TextI(services, 2));
    BitBtnHelpBtn->SetCaptionW(RF_TextI(services, 268));
    for (TEZXPBtn* b : {EZXPBtnPathSettings, EZXPBtnScanSettings, EZXPBtnFilter, EZXPBtnItemMenu, EZXPBtnLegend,
                        BitBtnUndoFile, BitBtnHelpBtn}) {
        // Each minimum width is reset to 0 before AdjustWidth, so the width fits the new caption
        // and not the old minimum. Then 8 pixels are added: a caption fitted to 70 pixels gives a
        // minimum of 78.
        b->setText(b->CaptionW());
        b->setMinimumWidth(0);
        b->AdjustWidth();
        b->setMinimumWidth(b->width() + 8);
    }
    // Each button keeps its present face; only the caption changes with the language.
    Wizard->SetFace(Wizard->BitBtnBack, Wizard->FaceOf(Wizard->BitBtnBack), RF_TextI(services, 269));
    Wizard->SetFace(Wizard->BitBtnNext, Wizard->FaceOf(Wizard->BitBtnNext), RF_TextI(services, 7));
    // Without an engine, its texts are not set here.
    if (m_engine) {
        RF_BindEngineTextHooks(services, *m_engine);
        m_engine->FillGroupCaptions();
        m_engine->FillCorrectionStrings();
        m_engine->procFillInvalidEntriesErrorDescriptions();
        const int words[7] = {61, 17, 45, 343, 207, 208, 209};
        // Words 0 to 6 come from the language texts, with word 3's hotkey marker removed; words 7
        // to 11 are fixed English.
        for (int i = 0; i < 7; ++i)
            m_engine->UIWords[std::size_t(i)] =
                i == 3 ? StripHotkeyW(RF_TextI(services, words[i])) : RF_TextI(services, words[i]);
        m_engine->UIWords[7] = QStringLiteral("Status: ");
        m_engine->UIWords[8] = QStringLiteral("found");
        m_engine->UIWords[9] = QStringLiteral("need check");
        m_engine->UIWords[10] = QStringLiteral("check OK");
        m_engine->UIWords[11] = QStringLiteral("check failed");
    }
}

void TCVN_RegFix::OnSettingsChanged(QObject*)
{
    TTraceScope trace("TCVN_RegFix.OnSettingsChanged");
    // The risk icons are reloaded first, because their names depend on UseSafetyLevels.
    LoadRiskLevelImages();
    // Only while the category panel is not hidden are the settings read again and step 1's list
    // rebuilt.
    if (!SpkExpandPanelCategories->isHidden()) {
        LoadIni();
        InitializeSelCategoriesPage();
        // The exclusions may have changed: the last results no longer stand for a scan that
        // cannot run (the view let go of them above).
        if (m_engine && !bBusy && !bScanRegRunning && !bScanDirsRunning) {
            // The results are dropped only when no pass and no other work is running, and
            // m_resultsScanFor is reset with them.
            m_engine->ClearAll();
            m_resultsScanFor.reset();
        }
        RefreshStepCaptions();
    }
    // The popup menu handlers are bound again in every case.
    BindPopupMenuHandlers();
}

void TCVN_RegFix::OnShowFrame(QObject*)
{
    TTraceScope trace("TCVN_RegFix.OnShowFrame");
    bCanClose = false;
    // The third status line is cleared on every show.
    Status->SetStatusText(2, QString());
    // Unless bAutoBackupShown is set, each show starts again at step 1 with bFixDone cleared and
    // focus on Next.
    if (!bAutoBackupShown) {
        bFixDone = false;
        Step1Click();
        Wizard->BitBtnNext->setFocus();
        SetEnabledItems();
    }
    bCanClose = true;
    if (m_engine && m_engine->bAutoScan) {
        // One click on Next once the page is shown: the unattended scan starts.
        QPointer<TCVN_RegFix> self(this);
        // The zero-delay timer runs the click after the show has finished; the QPointer skips it
        // if the page is deleted before then.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->BitBtnNextClick();
        });
    }
}

void TCVN_RegFix::OnFrameClose()
{
    TTraceScope trace("TCVN_RegFix.OnFrameClose");
    bCanClose = false;
    // The settings are saved before the page hides, while bCanClose is false.
    SaveIni();
    hide();
    bCanClose = true;
}

void TCVN_RegFix::OnFrameDestroy()
{
    TTraceScope trace("TCVN_RegFix.OnFrameDestroy");
    // Without an engine the page was never set up or is already torn down, so a second call does
    // nothing.
    if (!m_engine)
        return;
    // Closing first saves the settings while the engine still exists.
    OnFrameClose();
    DetachRegFixPeers(*this);
    bCanClose = false;
    // The lists hold entries of the engine: empty them before the engine goes.
    m_pendingEntries.clear();
    PListBoxRegItems->clear();
    PListBoxGroups->Clear();
    // The icons are freed before the engine, and the pass object is released after it.
    FreeIcons();
    m_engine.reset();
    m_pass.reset();
    bCanClose = true;
}

void TCVN_RegFix::FreeIcons()
{
    TTraceScope trace("TCVN_RegFix.FreeIcons");
    // The lists that show them let go first.
    PListBoxSelCategories->SetImageList(nullptr);
    PListBoxGroups->SetImageList(nullptr);
    // Each list is destroyed only after the list boxes have let go of it; the button glyph lists
    // are not touched here.
    hImgCategory32.reset();
    hImgCategory16.reset();
    hImgRisk32.reset();
    hImgRisk16.reset();
    hImgFilter32.reset();
    hImgCorrection32.reset();
}

} // namespace cvn
