#include "pages/uFormLegend.h"

#include "controls/PictureListBox.h"
#include "controls/uCanvas.h"
#include "controls/uIconList.h"
#include "engine/uEntriesGroups.h"
#include "engine/uRegFixClass.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/uProcIni.h"
#include "pages/uFloatingForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace cvn {

// The language texts of the pages (intface_regfix); its colour type clashes with the controls'.
QString RF_TextI(TCvnServices& services, int N);

namespace {

const QString kSection = QStringLiteral("RegFix");

// Where the caption starts below the row's top, and the gap between caption and description.
constexpr int kCaptionTop = 3;
constexpr int kDescriptionGap = 5;
// Room left under the last line of a description, so that it never touches the separator.
constexpr int kBottomGap = 3;
// The list's own margin on either side of the text (beside the glyph and at the right edge).
constexpr int kTextMargin = 3;

} // namespace

QRect TLegendWindowOwner::LegendScreenArea()
{
    const QWidget* page = LegendPage();
    const QScreen* screen = page && page->screen() ? page->screen() : QGuiApplication::primaryScreen();
    return screen ? procini_UsableWorkArea(screen) : QRect();
}

TFormLegend::TFormLegend(TCvnServices& services, TLegendWindowOwner& Owner)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint), m_services(&services), m_owner(Owner)
{
    InitFloatingForm(*this, QStringLiteral("FormLegend"), [this] { (void)OnShortCutFormLegend(Qt::Key_Escape); });
}

TFormLegend::~TFormLegend()
{
    // The list draws from the image list: it goes first.
    delete PListBoxLegend;
    PListBoxLegend = nullptr;
}

void TFormLegend::Build()
{
    TTraceScope trace("TFormLegend.Build");
    QWidget* page = m_owner.LegendPage();
    m_dpi = TakePageLook(*this, page, RF_TextI(*m_services, 210));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PListBoxLegend = new TPictureListBox(this);
    PListBoxLegend->setObjectName(QStringLiteral("PListBoxLegend"));
    layout->addWidget(PListBoxLegend);
    PListBoxLegend->Offset = 10;
    PListBoxLegend->SetColumns(2);
    PListBoxLegend->SetbDrawSeparator(true);
    PListBoxLegend->SetCheckBoxSupport(false);
    PListBoxLegend->bWordBreak = true;
    PListBoxLegend->SetAlignment(TAlignment::taLeftJustify);
    PListBoxLegend->setEnabled(true);
    PListBoxLegend->setFrameShape(QFrame::NoFrame);
    PListBoxLegend->SetMultiSelect(false);
    // The descriptions wrap at the column's width; rows beyond the window's height flow on into
    // further columns, which the list scrolls sideways to.
    PListBoxLegend->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (TPictureListBox* groups = m_owner.LegendGroupsList()) {
        PListBoxLegend->SetbDrawFocusRect(groups->bDrawFocusRect());
        PListBoxLegend->SetbGradientFill(groups->bGradientFill());
        PListBoxLegend->SetEdgeSelectedStyleSet(groups->EdgeSelectedStyleSet());
        PListBoxLegend->SetHotTrackStyleSet(groups->HotTrackStyleSet());
        PListBoxLegend->SetColor(groups->Color());
        PListBoxLegend->ColorBkgSelected = groups->ColorBkgSelected;
        PListBoxLegend->SetColorText(groups->ColorText());
        PListBoxLegend->ColorTextSelected = groups->ColorTextSelected;
        PListBoxLegend->SetColorBkgSelectedGrd(groups->ColorBkgSelectedGrd());
        PListBoxLegend->SetColorBkgHotTrackGrd(groups->ColorBkgHotTrackGrd());
        PListBoxLegend->SetColorBkgHotTrack(groups->ColorBkgHotTrack());
        PListBoxLegend->SetColorHotTrackBorder(groups->ColorHotTrackBorder());
        PListBoxLegend->SetColorSelectedBorder(groups->ColorSelectedBorder());
        PListBoxLegend->SetGradientAngle(groups->GradientAngle());
        PListBoxLegend->SetGradientAngleHotTrack(groups->GradientAngle());
    }
    PListBoxLegend->SetItemHeight(4 * std::max(1, m_owner.LegendTextHeight()));
    // The rows grow with the descriptions as the window narrows or widens.
    PListBoxLegend->installEventFilter(this);
    PListBoxLegend->OnDrawItemText = [this](TPictureListBox* sender, int index, const TRect& r, TOwnerDrawState) {
        DrawLegendItem(sender, index, r.Left, r.Top, r.Right, r.Bottom);
    };

    hImgLegend32 = std::make_unique<TIconList>(32, 32);
    const TIconList* categories = m_owner.CategoryImages32();
    const TIconList* risks = m_owner.RiskImages32();
    const int categoryCount = categories ? categories->Count() : 0;
    for (int i = 0; i < categoryCount; ++i)
        hImgLegend32->Add(categories->Icon(i));
    for (int i = 0; risks && i < risks->Count(); ++i)
        hImgLegend32->Add(risks->Icon(i));
    PListBoxLegend->SetImageList(hImgLegend32.get());

    const TGroupsAll& groups = m_owner.LegendEngine().GroupsAll();
    for (int c = 0; c < EntryTypeCount; ++c) {
        const TEntryType type = TEntryType(c);
        // The legend explains the groups the page offers: never the empty keys or search matches.
        if (!IsCategoryListed(type))
            continue;
        if (TEntriesGroup* g = groups.GetCategoryGroup(type))
            PListBoxLegend->AddItemW(QString(), g->ImageIndex, g);
    }
    for (TRiskLevel r : {TRiskLevel::rlLow, TRiskLevel::rlMedium, TRiskLevel::rlHigh})
        if (TEntriesGroup* g = groups.GetRiskGroup(r))
            PListBoxLegend->AddItemW(QString(), g->ImageIndex < 0 ? -1 : g->ImageIndex + categoryCount, g);

    // Default placement beside the entry list, then the stored one.
    const int top = ScaleDpi(m_dpi, 20);
    const int width = ScaleDpi(m_dpi, 515);
    const QPoint anchor = m_owner.RegItemsTopRight();
    // The bottom of the screen's work area (no window is placed under a task bar).
    const QRect work = m_owner.LegendScreenArea();
    const int screenBottom = work.isEmpty() ? 768 : work.y() + work.height();
    TNTSettingsStorageW& s = m_owner.LegendSettings();
    s.EnsureLoaded();
    const int left = s.ReadInteger(kSection, QStringLiteral("FormLegendLeft"), anchor.x() - width);
    const int storedTop = s.ReadInteger(kSection, QStringLiteral("FormLegendTop"), top);
    int w = width;
    if (s.ValueExists(kSection, QStringLiteral("FormLegendWidth")))
        w = ScaleDpi(m_dpi, s.ReadInteger(kSection, QStringLiteral("FormLegendWidth"), width));
    // The list fills the window: its columns share the window's width, and the rows are made as
    // tall as the longest description needs there before the window's height is worked out.
    PListBoxLegend->SetItemHeight(std::max(4 * std::max(1, m_owner.LegendTextHeight()),
                                           NeededItemHeight(std::max(1, w) / std::max(1, PListBoxLegend->Columns()))));
    // From its top down to the bottom of the screen: the rows fill the first column, then the
    // second, and every item shows without a scroll.
    int h = std::max(1, screenBottom - top);
    if (s.ValueExists(kSection, QStringLiteral("FormLegendHeight")))
        h = ScaleDpi(m_dpi, s.ReadInteger(kSection, QStringLiteral("FormLegendHeight"), h));
    resize(std::max(1, w), std::max(1, h));
    move(left, storedTop);
    m_owner.FitFormToMonitor(*this);
}

int TFormLegend::NeededItemHeight(int ColumnWidth) const
{
    if (!PListBoxLegend)
        return 0;
    // The text rectangle of a row as the list lays it out: the offset, the glyph and the offset
    // again on the left, then the list's text margin on both sides.
    const int offset = ScaleDpi(FormDpi(PListBoxLegend), PListBoxLegend->Offset);
    const int glyph = hImgLegend32 && hImgLegend32->Count() > 0 ? hImgLegend32->Width() : 0;
    const int textWidth = std::max(1, ColumnWidth - (glyph > 0 ? offset + glyph + offset : offset) - 2 * kTextMargin);
    const QFont plain = PListBoxLegend->font();
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics plainMetrics(plain);
    const QFontMetrics boldMetrics(bold);
    int needed = 0;
    for (int i = 0; i < PListBoxLegend->GetItemCount(); ++i) {
        const auto* group = static_cast<const TEntriesGroup*>(PListBoxLegend->GetItemData(i));
        if (!group)
            continue;
        int height = kCaptionTop;
        if (!group->Caption.isEmpty())
            height += boldMetrics.height() + kDescriptionGap;
        if (!group->Description.isEmpty())
            height += plainMetrics
                          .boundingRect(QRect(0, 0, textWidth, 1000000),
                                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, group->Description)
                          .height();
        needed = std::max(needed, height + kBottomGap);
    }
    // The glyph is centred in its row: it never sticks out either.
    return std::max(needed, glyph + 2 * kCaptionTop);
}

void TFormLegend::FitItemHeight()
{
    if (!PListBoxLegend)
        return;
    const int columnWidth = PListBoxLegend->contentsRect().width() / std::max(1, PListBoxLegend->Columns());
    PListBoxLegend->SetItemHeight(
        std::max(4 * std::max(1, m_owner.LegendTextHeight()), NeededItemHeight(std::max(1, columnWidth))));
}

bool TFormLegend::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == PListBoxLegend && Event->type() == QEvent::Resize)
        FitItemHeight();
    return QWidget::eventFilter(Watched, Event);
}

void TFormLegend::DrawLegendItem(TPictureListBox* Sender, int Index, int Left, int Top, int Right, int Bottom)
{
    auto* group = static_cast<TEntriesGroup*>(Sender->GetItemData(Index));
    TCanvas* canvas = Sender->Canvas();
    if (!group || !canvas)
        return;
    const QFont plain = canvas->Font;
    QFont bold = plain;
    bold.setBold(true);
    canvas->Font = bold;
    TRect r{Left, Top + 3, Right, Bottom};
    TRect line = r;
    const int height = canvas->DrawText(group->Caption, line, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    if (height > 0)
        r.Top += height + 5;
    canvas->Font = plain;
    if (!group->Description.isEmpty())
        (void)canvas->DrawText(group->Description, r, DT_WORDBREAK | DT_NOPREFIX);
}

void TFormLegend::SaveIniLegendSettings()
{
    TTraceScope trace("TFormLegend.SaveIniLegendSettings");
    TNTSettingsStorageW& s = m_owner.LegendSettings();
    s.EnsureLoaded();
    s.WriteInteger(kSection, QStringLiteral("FormLegendLeft"), x());
    s.WriteInteger(kSection, QStringLiteral("FormLegendTop"), y());
    s.WriteInteger(kSection, QStringLiteral("FormLegendWidth"), UnscaleDpi(m_dpi, width()));
    s.WriteInteger(kSection, QStringLiteral("FormLegendHeight"), UnscaleDpi(m_dpi, height()));
    (void)s.UpdateFile();
}

void TFormLegend::OnCloseFormLegend()
{
    TTraceScope trace("TFormLegend.OnCloseFormLegend");
    SaveIniLegendSettings();
}

bool TFormLegend::OnShortCutFormLegend(int Key)
{
    TTraceScope trace("TFormLegend.OnShortCutFormLegend");
    if (Key != Qt::Key_Escape)
        return false;
    CloseFloatingForm(*this);
    return true;
}

void TFormLegend::closeEvent(QCloseEvent* Event)
{
    OnCloseFormLegend();
    QWidget::closeEvent(Event);
}

void TFormLegend::keyPressEvent(QKeyEvent* Event)
{
    if (OnShortCutFormLegend(Event->key())) {
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

TFormLegend* CreateFormLegend(TCvnServices& services, TLegendWindowOwner& Owner)
{
    auto* form = new TFormLegend(services, Owner);
    return BuildFloatingForm(form, [form] { form->Build(); }) ? form : nullptr;
}

void DestroyFormLegend(QPointer<TFormLegend>& Form)
{
    DestroyFloatingForm(Form);
}

} // namespace cvn
