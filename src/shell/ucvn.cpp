#include "shell/ucvn.h"

#include "controls/EZXPBtn.h"
#include "controls/FlatBevel.h"
#include "controls/GradFill.h"
#include "foundation/Fileman.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "shell/uProcAgent.h"
#include "shell/uTranslateMode.h"
#include "shell/ucvn_main.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cmath>

namespace cvn {

namespace {

using enum TPageType;

// Group colours (band begin, bevel, button border, button mouse-over border).
constexpr std::uint32_t kMaintenance[4] = {13097206, 7051731, 1391807, 6587374};
constexpr std::uint32_t kManage[4] = {16767686, 13867371, 13978112, 16563282};
constexpr std::uint32_t kBackup[4] = {13238214, 7511922, 43042, 4907874};
constexpr std::uint32_t kMouseOn = 16774359;
// The focus border: the selection blue (blue-green-red).
constexpr std::uint32_t kFocusBorder = 0xD77800;

const QString kCrLf = QStringLiteral("\r\n");
/// The most a line of a tile's summary asks for, in average characters: a longer line (a folder of
/// hundreds of characters) is shortened in the tile instead of widening the page.
constexpr int kTileLineChars = 48;

int Scaled(TCvnServices& services, int n)
{
    return ScaleDpi(iDpi(services), n);
}

QString InThousands(double value)
{
    return procmain_FloatToStrThousandsW(value);
}

} // namespace

QString HomeSizeText(TCvnServices& services, int megabyteText, std::int64_t bytes)
{
    return procmain_SizeTextW(services, megabyteText, bytes);
}

namespace {

QString Fmt(TCvnServices& services, int text, const QString& value)
{
    return FormatWinW(LangI(services, text), {value});
}

/// The font of a task button's caption: the page's font without style, size 12.
QFont CaptionFont(const QFont& base)
{
    QFont f = base;
    f.setBold(false);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    f.setPointSize(12);
    return f;
}

QString Shortened(const QString& path, int max)
{
    QString out;
    ShortenPathW(out, path, std::uint16_t(max), true);
    return out;
}

} // namespace

QString HomeDateText(double dayNumber)
{
    const QDateTime at = FromDayNumber(dayNumber);
    QLocale locale;
    QString text = locale.toString(at.date(), QLocale::ShortFormat);
    if (at.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(at.time(), QLocale::LongFormat);
    return text;
}

namespace {

/// The lines of a summary, joined as its statistics.
QString Joined(const std::array<QString, 3>& lines, std::size_t count)
{
    QString out = lines[0];
    for (std::size_t i = 1; i < count; ++i)
        out += kCrLf + lines[i];
    return out;
}

} // namespace

TTileSummary HomeSummaryRegFix(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    if (run.Date > 30000) {
        s.Lines[0] = Fmt(services, 382, HomeDateText(run.Date));
        if (run.Counts[0] >= 0)
            s.Lines[1] = RF_FormatCounts(LangI(services, 383), {run.Counts[0]});
        if (run.Counts[1] >= 0)
            s.Lines[2] = RF_FormatCounts(LangI(services, 384), {run.Counts[1]});
    } else {
        s.Lines[0] = Fmt(services, 382, LangI(services, 371));
    }
    s.Statistics = Joined(s.Lines, 3);
    return s;
}

TTileSummary HomeSummaryRegDefrag(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    if (run.Date > 0) {
        s.Lines[1] =
            FormatWinW(LangI(services, 385), {InThousands(double(run.Counts[0])), InThousands(double(run.Counts[1]))});
        s.Lines[0] = Fmt(services, 386, HomeDateText(run.Date));
    } else {
        s.Lines[0] = Fmt(services, 386, LangI(services, 371));
    }
    s.Statistics = Joined(s.Lines, 2);
    return s;
}

TTileSummary HomeSummaryRegSearch(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    const QStringList& words = run.Texts;
    QString l2;
    for (int i = 0; i < words.size() && i < 2; ++i) {
        const QString one = QStringLiteral("   \"") + EllipsisW(words[i], 70) + QLatin1Char('"');
        s.Lines[2] = one;
        l2 = l2.isEmpty() ? one : l2 + kCrLf + one;
    }
    // More strings than the tile lists: it says so.
    if (words.size() > 2)
        l2 += kCrLf + QStringLiteral("   ") + QChar(0x2026);
    s.Lines[1] = l2;
    s.Lines[0] = LangI(services, 387);
    s.Statistics = (l2.isEmpty() ? LangI(services, 400) : Fmt(services, 387, kCrLf + l2));
    return s;
}

TTileSummary HomeSummaryRegCompare(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    s.Lines[0] = Fmt(services, 388, Shortened(run.Folder, 40));
    s.ToolTip = Fmt(services, 388, run.Folder);
    s.Lines[1] = RF_FormatCounts(LangI(services, 389), {std::max<std::int64_t>(run.Counts[0], 0)});
    s.Lines[2] = HomeSizeText(services, 472, std::max<std::int64_t>(run.Counts[1], 0));
    s.Statistics = Joined(s.Lines, 3);
    return s;
}

TTileSummary HomeSummaryRegManage(TCvnServices& services, const TLastRun& run)
{
    // Plug-ins: counted without loading them.
    TTileSummary s;
    s.Lines[0] = RF_FormatCounts(LangI(services, 390), {std::max<std::int64_t>(run.Counts[0], 0)});
    s.Statistics = s.Lines[0];
    return s;
}

TTileSummary HomeSummaryRegFullBackup(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    s.Lines[0] = Fmt(services, 393, Shortened(run.Folder, 40));
    s.ToolTip = Fmt(services, 393, run.Folder);
    s.Lines[1] = Fmt(services, 394, run.Date > 30000 ? HomeDateText(run.Date) : LangI(services, 371));
    s.Statistics = Joined(s.Lines, 2);
    return s;
}

TTileSummary HomeSummaryRegFullRestore(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    const std::int64_t count = std::max<std::int64_t>(run.Counts[0], 0);
    s.Lines[0] = RF_FormatCounts(LangI(services, 391), {count});
    if (count >= 1) {
        s.Lines[1] = Fmt(services, 392, HomeDateText(run.Date));
        s.Lines[2] = HomeSizeText(services, 404, std::max<std::int64_t>(run.Counts[1], 0));
    }
    s.Statistics = Joined(s.Lines, 3);
    return s;
}

TTileSummary HomeSummaryRegSmallRestore(TCvnServices& services, const TLastRun& run)
{
    TTileSummary s;
    s.Lines[0] = Fmt(services, 395, Shortened(run.Folder, 30));
    s.ToolTip = Fmt(services, 395, run.Folder);
    s.Lines[1] = RF_FormatCounts(LangI(services, 396), {std::max<std::int64_t>(run.Counts[0], 0)});
    s.Lines[2] = HomeSizeText(services, 404, std::max<std::int64_t>(run.Counts[1], 0));
    s.Statistics = Joined(s.Lines, 3);
    return s;
}

TCVN_home::TCVN_home(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

TCVN_home::~TCVN_home()
{
    TraceMsg("TCVN_home.OnFrameDestroy");
}

THomeTask* TCVN_home::Task(TPageType page)
{
    for (THomeTask& t : Tasks) {
        if (t.Page == page)
            return &t;
    }
    return nullptr;
}

const THomeTask* TCVN_home::Task(TPageType page) const
{
    return const_cast<TCVN_home*>(this)->Task(page);
}

std::vector<THomeTask*> TCVN_home::GroupTiles(THomeGroup group)
{
    std::vector<THomeTask*> out;
    for (THomeTask& t : Tasks) {
        // A tile without a group goes with maintenance rather than nowhere.
        const THomeGroup own = t.Tile.Group == THomeGroup::hgNone ? THomeGroup::hgMaintenance : t.Tile.Group;
        if (own == group)
            out.push_back(&t);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const THomeTask* a, const THomeTask* b) { return a->Tile.Order < b->Tile.Order; });
    return out;
}

std::vector<const THomeTask*> TCVN_home::TabOrder() const
{
    auto* self = const_cast<TCVN_home*>(this);
    std::vector<const THomeTask*> out;
    for (const THomeTask* t : self->GroupTiles(THomeGroup::hgMaintenance))
        out.push_back(t);
    // Then the two columns, row by row.
    const std::vector<THomeTask*> left = self->GroupTiles(THomeGroup::hgBackup);
    const std::vector<THomeTask*> right = self->GroupTiles(THomeGroup::hgManage);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        if (i < left.size())
            out.push_back(left[i]);
        if (i < right.size())
            out.push_back(right[i]);
    }
    return out;
}

bool TCVN_home::TopTile(const THomeTask& task) const
{
    const THomeGroup group = task.Tile.Group == THomeGroup::hgNone ? THomeGroup::hgMaintenance : task.Tile.Group;
    const std::vector<THomeTask*> tiles = const_cast<TCVN_home*>(this)->GroupTiles(group);
    const std::size_t top = group == THomeGroup::hgMaintenance ? 2 : 1;
    for (std::size_t i = 0; i < tiles.size() && i < top; ++i)
        if (tiles[i] == &task)
            return true;
    return false;
}

QString TCVN_home::Statistics(TPageType page) const
{
    const THomeTask* t = Task(page);
    return t ? QString(t->wsStatistics).replace(kCrLf, QStringLiteral("\n")).trimmed() : QString();
}

QAbstractButton* TCVN_home::TaskButton(TPageType page) const
{
    const THomeTask* t = Task(page);
    return t ? t->Button : nullptr;
}

void TCVN_home::CreateControls()
{
    TTraceScope trace("TCVN_home.CreateControls");
    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panelMaintenance = new QWidget(m_panel1);
    m_panelMaintenance->setObjectName(QStringLiteral("PanelMaintenance"));
    m_panelBackup = new QWidget(m_panel1);
    m_panelBackup->setObjectName(QStringLiteral("PanelBackup"));
    m_panelManage = new QWidget(m_panel1);
    m_panelManage->setObjectName(QStringLiteral("PanelManage"));

    // A group header: the top line, the gradient band from the group colour to white, and the
    // caption on the band.
    auto header = [](QWidget* panel, const char* bevelName, const char* bandName, const char* labelName,
                     const std::uint32_t* colours, TFlatBevel*& bevel, TGradientFill*& band, QLabel*& label) {
        bevel = new TFlatBevel(panel);
        bevel->setObjectName(QString::fromLatin1(bevelName));
        bevel->SetFlatShape(TFlatBevelShape::fbsTopLine);
        bevel->SetCtl3D(false);
        bevel->SetColorBevel(colours[1]);
        bevel->setFixedHeight(1);
        band = new TGradientFill(panel);
        band->setObjectName(QString::fromLatin1(bandName));
        band->SetBeginColor(colours[0]);
        band->SetEndColor(clWhite);
        band->SetNumberOfColors(100);
        band->SetFillDirection(TFillDirection::fdLeftToRight);
        band->setFixedHeight(20);
        label = new QLabel(band);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAttribute(Qt::WA_TranslucentBackground);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setContentsMargins(6, 0, 6, 0);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    };
    header(m_panelMaintenance, "FlatBevelMaintenance", "GradientFillMaintenance", "LabelMaintenance", kMaintenance,
           m_bevelMaintenance, m_gradientMaintenance, m_labelMaintenance);
    header(m_panelBackup, "FlatBevelBackup", "GradientFillBackup", "LabelBackup", kBackup, m_bevelBackup,
           m_gradientBackup, m_labelBackup);
    header(m_panelManage, "FlatBevelManage", "GradientFillManage", "LabelManage", kManage, m_bevelManage,
           m_gradientManage, m_labelManage);

    // The settings and help buttons: icon and caption, sized to their content.
    auto small = [this](const char* name) {
        auto* b = new TEZXPBtn(m_panelMaintenance);
        b->setObjectName(QString::fromLatin1(name));
        b->SetbAllowXPTheme(false);
        b->SetbBorderLine(true);
        b->SetbBorderOnMouse(true);
        b->SetColorLineBorder(kMaintenance[1]);
        b->SetColorOnMouseBorder(kMaintenance[3]);
        b->SetiBorderRoundX(4);
        b->SetiBorderRoundY(4);
        b->SetMargin(4);
        b->SetSpacing(4);
        b->setCursor(Qt::PointingHandCursor);
        b->setFixedHeight(Scaled(Services(), 26));
        return b;
    };
    m_btnSettings = small("BtnSettings");
    m_btnHelp = small("BitBtnHelp");
    BitBtnHelp = m_btnHelp;
    SettingsButtons = {m_btnSettings};

    // One tile per task of the page table, in its order, on the panel of its group.
    const std::vector<const TPageRow*> rows = Services().Pages().Tasks();
    Tasks.assign(rows.size(), THomeTask());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TPageRow& d = *rows[i];
        QWidget* parent = m_panelMaintenance;
        const std::uint32_t* colours = kMaintenance;
        if (d.Tile.Group == THomeGroup::hgManage) {
            parent = m_panelManage;
            colours = kManage;
        } else if (d.Tile.Group == THomeGroup::hgBackup) {
            parent = m_panelBackup;
            colours = kBackup;
        }
        THomeTask& t = Tasks[i];
        t.Page = d.Page;
        t.Tile = d.Tile;
        t.IconIndex = d.TaskIcon;
        t.CaptionText = d.TaskCaption;
        auto* b = new TEZXPBtn(parent);
        b->setObjectName(d.TaskName);
        b->setCursor(Qt::PointingHandCursor);
        // Margin and spacing are 96-dpi sizes: the button scales them itself.
        b->SetMargin(10);
        b->SetSpacing(10);
        b->SetbAllowXPTheme(false);
        b->SetbBorderLine(true);
        b->SetbBorderOnMouse(true);
        b->SetColorLineBorder(colours[2]);
        b->SetColorOnMouseBorder(colours[3]);
        b->SetColorMouseOn(kMouseOn);
        b->OnDrawBtnTextEvent = [this](TEZXPBtn* sender, TCanvas& canvas, const TRect& paintRect, const TRect& textRect,
                                       int, int,
                                       TButtonState) { EZXPBtnDrawBtnTextEvent(sender, canvas, paintRect, textRect); };
        b->OnClick = [this](QObject* sender) { RunGuarded([&] { EZXPBtnTaskClick(sender); }); };
        // The focused tile stands out: a wide border in the selection blue.
        b->SetColorFocusBorder(kFocusBorder);
        b->SetiBorderWidthOnFocus(2);
        t.Button = b;
    }
    for (TEZXPBtn* b : {m_btnSettings, m_btnHelp}) {
        b->SetColorFocusBorder(kFocusBorder);
        b->SetiBorderWidthOnFocus(2);
    }
    // The arrow keys go to the tile that lies that way on the screen (Down to the one below, Right
    // to the one beside), as a group of buttons moves its focus; no tile is checked by it.
    auto* arrows = new QButtonGroup(this);
    arrows->setExclusive(false);
    for (const THomeTask& t : Tasks)
        arrows->addButton(t.Button);
    // Tab goes through the tiles as they are read, row by row, then the settings and help buttons.
    QWidget* previous = nullptr;
    for (const THomeTask* t : TabOrder()) {
        if (previous)
            setTabOrder(previous, t->Button);
        previous = t->Button;
    }
    setTabOrder(previous, m_btnSettings);
    setTabOrder(m_btnSettings, m_btnHelp);
}

void TCVN_home::CreateFrame(QObject*)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.CreateFrame");
    bCanClose = false;
    auto done = qScopeGuard([this] { bCanClose = true; });
    HelpContext = 1300;
    CreateControls();
    SetButtonImages();
    SetLangCaptions(this);
    procmain_SetLiveTranslateEvents(services, this);
    LoadIni();
    SetMainButtons();
}

void TCVN_home::ShowFrame(QObject*)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.ShowFrame");
    bCanClose = false;
    auto done = qScopeGuard([this] { bCanClose = true; });
    if (QWidget* w = window())
        w->setWindowTitle(services.Shell().wsProgTitle);
    // The keyboard starts on the first tile that leads somewhere, among the top tiles of the
    // groups.
    for (const THomeTask* t : TabOrder()) {
        if (!TopTile(*t))
            continue;
        if (t->Button->isEnabled()) {
            t->Button->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void TCVN_home::SetButtonImages()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.SetButtonImages");
    // The shell's lists, as the owner-drawn buttons take them; a missing icon keeps its index.
    m_taskIcons.Clear();
    for (const QIcon& icon : hImageListTask48(services))
        m_taskIcons.Add(icon);
    m_buttonIcons.Clear();
    for (const QIcon& icon : hImageListBtn20(services))
        m_buttonIcons.Add(icon);
    for (THomeTask& t : Tasks) {
        t.Button->SetHImageList(&m_taskIcons);
        t.Button->SetImageIndexRest(t.IconIndex);
    }
    m_btnSettings->SetHImageList(&m_buttonIcons);
    m_btnSettings->SetImageIndexRest(84);
    m_btnSettings->SetImageIndexOver(85);
    m_btnSettings->SetImageIndexDown(85);
    m_btnSettings->SetImageIndexDisabled(86);
    m_btnHelp->SetHImageList(&m_buttonIcons);
    m_btnHelp->SetImageIndexRest(24);
    m_btnHelp->SetImageIndexOver(25);
    m_btnHelp->SetImageIndexDown(25);
    m_btnHelp->SetImageIndexDisabled(26);
}

void TCVN_home::SetLangCaptions(QObject*)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.SetLangCaptions");
    m_labelMaintenance->setText(LangI(services, 304));
    m_labelBackup->setText(LangI(services, 305));
    m_labelManage->setText(LangI(services, 306));
    for (THomeTask& t : Tasks)
        t.Button->SetCaptionW(StripHotkeyW(LangI(services, t.CaptionText)));
    m_btnSettings->SetCaptionW(LangI(services, 78));
    m_btnHelp->SetCaptionW(LangI(services, 268));
    // Fitted to the caption plus a little room for the line border.
    for (TEZXPBtn* b : {m_btnSettings, m_btnHelp}) {
        const std::int64_t text = QFontMetrics(b->font()).horizontalAdvance(StripHotkeyW(b->CaptionW()));
        b->SetWidthToContent(text + Scaled(services, 8));
        b->setFixedWidth(b->width());
    }
    FrameResize();
}

void TCVN_home::LoadIni()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.LoadIni");
    if (!services.Settings().MainSettings)
        return;
    services.Settings().MainSettings->EnsureLoaded();
    bShowStatistics =
        services.Settings().MainSettings->ReadBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), true);
}

void TCVN_home::BuildSummaries()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.BuildSummaries");
    for (THomeTask& t : Tasks) {
        for (QString& l : t.Lines)
            l.clear();
        t.wsStatistics.clear();
        t.ToolTip.clear();
        t.Button->setToolTip(QString());
    }
    for (THomeTask& t : Tasks)
        t.Button->setEnabled(PageIsBuilt(services, t.Page));
    if (!bShowStatistics || !services.Settings().MainSettings) {
        for (THomeTask& t : Tasks) {
            if (!PageIsBuilt(services, t.Page)) {
                t.ToolTip = LangI(services, kPageNotBuiltText);
                t.Button->setToolTip(t.ToolTip);
            }
            t.Button->update(); // statistics drawn before go
        }
        return;
    }
    const TLastRunSource source{services, *services.Settings().MainSettings, services.Shell().wsExeDir};
    const TPageTable& pages = services.Pages();
    for (THomeTask& t : Tasks) {
        const TPageRow& row = pages.Row(t.Page);
        if (!row.Summary)
            continue;
        TTileSummary summary = row.Summary(services, row.LastRun ? row.LastRun(source) : TLastRun());
        for (std::size_t i = 0; i < summary.Lines.size(); ++i)
            t.Lines[i] = std::move(summary.Lines[i]);
        t.wsStatistics = std::move(summary.Statistics);
        t.ToolTip = summary.ToolTip;
    }
    // A page that is not part of this build: its tile says so, looks unavailable and cannot be
    // chosen.
    for (THomeTask& t : Tasks) {
        if (PageIsBuilt(services, t.Page))
            continue;
        for (QString& l : t.Lines)
            l.clear();
        t.Lines[0] = LangI(services, kPageNotBuiltText);
        t.wsStatistics = t.Lines[0];
        t.ToolTip = t.Lines[0];
    }
    UpdateTileToolTips();
    for (THomeTask& t : Tasks)
        t.Button->update();
}

int TCVN_home::TileTextWidth(const THomeTask& t)
{
    if (t.DrawnWidth > 0)
        return t.DrawnWidth;
    TCvnServices& services = Services();
    // What a tile's text leaves free: the margins on both sides, the icon and its gap.
    return t.Button->width() - (Scaled(services, 10) * 2 + 48 + Scaled(services, 10) + iDpiSize8(services));
}

QString TCVN_home::ShownStatistics(const THomeTask& t, const QFontMetrics& fm, int textWidth)
{
    // A word too wide for the tile (a long folder) is shortened in its middle: the tile never asks
    // for the whole of it; the tool tip has it.
    const int width = std::max(textWidth, 1);
    QStringList lines = t.wsStatistics.split(kCrLf);
    for (QString& line : lines) {
        if (fm.horizontalAdvance(line) <= width)
            continue;
        // The line's longest word gives way, so that the words before it stay on the line.
        const QStringList words = line.split(QLatin1Char(' '));
        qsizetype longest = 0;
        for (qsizetype i = 1; i < words.size(); ++i)
            if (words.at(i).size() > words.at(longest).size())
                longest = i;
        const int room = width - (fm.horizontalAdvance(line) - fm.horizontalAdvance(words.at(longest)));
        if (room >= fm.averageCharWidth() * 8) {
            QStringList kept = words;
            kept[longest] = fm.elidedText(words.at(longest), Qt::ElideMiddle, room);
            line = kept.join(QLatin1Char(' '));
        } else {
            line = ElideLongWordsW(fm, line, width);
        }
        // Short words that still do not fit (a narrow window at a large scale): the line ends in an
        // ellipsis rather than at the tile's edge.
        if (fm.horizontalAdvance(line) > width)
            line = fm.elidedText(line, Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}

void TCVN_home::UpdateTileToolTips()
{
    const QFontMetrics fm(font());
    for (THomeTask& t : Tasks) {
        const QString whole = QString(t.wsStatistics).replace(kCrLf, QStringLiteral("\n"));
        bool shortened = bShowStatistics && ShownStatistics(t, fm, TileTextWidth(t)) != whole;
        for (const QString& line : whole.split(QLatin1Char('\n')))
            shortened = shortened || (bShowStatistics && fm.horizontalAdvance(line) > TileTextWidth(t));
        // A summary's own tool tip names in whole what its lines shorten; without one, the whole
        // summary is the tip while it is shortened.
        const QString tip = shortened && t.ToolTip.isEmpty() ? whole : t.ToolTip;
        if (t.Button->toolTip() != tip)
            t.Button->setToolTip(tip);
    }
}

void TCVN_home::SetMainButtons()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_home.SetMainButtons");
    if (services.Settings().MainSettings)
        services.Settings().MainSettings->EnsureLoaded();
    BuildSummaries();

    // A tile is as high as its longest statistics need below the caption (the text starts 30
    // scaled pixels down and keeps clear of the bottom frame line), at least 85 scaled pixels.
    int statisticsLines = 0;
    if (bShowStatistics)
        for (const THomeTask& t : Tasks)
            statisticsLines = std::max(statisticsLines, int(t.wsStatistics.count(kCrLf)) + 1);
    const int buttonHeight = std::max(Scaled(services, 85), Scaled(services, 5 + 25 + 8) +
                                                                statisticsLines * QFontMetrics(font()).lineSpacing());
    const int top = Scaled(services, 8);
    const int bandTop = top + m_btnSettings->height() + Scaled(services, 8);
    m_bevelMaintenance->move(m_buttonLeft, bandTop);
    m_gradientMaintenance->move(m_buttonLeft, bandTop + 1);
    const int firstRow = bandTop + 1 + 20 + Scaled(services, 8);
    int widest = 0;
    const QFontMetrics fm(font());
    for (THomeTask& t : Tasks) {
        t.Button->setFixedHeight(buttonHeight);
        int lines = 0;
        for (const QString& l : t.Lines) {
            // A long line (a folder) is shortened in the tile, never widens the page.
            for (const QString& part : l.split(kCrLf))
                lines = std::max(lines, std::min(fm.horizontalAdvance(part), kTileLineChars * fm.averageCharWidth()));
        }
        const int captionWidth = QFontMetrics(CaptionFont(font())).horizontalAdvance(t.Button->CaptionW());
        const int text = std::max(lines, captionWidth);
        const int needed =
            text == 0 ? 0 : Scaled(services, 10) * 2 + 48 + Scaled(services, 10) + iDpiSize8(services) + text;
        widest = std::max(widest, needed);
    }
    // Maintenance fills its rows two tiles at a time, across the page.
    const std::vector<THomeTask*> maintenance = GroupTiles(THomeGroup::hgMaintenance);
    int maintenanceBottom = firstRow;
    for (std::size_t i = 0; i < maintenance.size(); ++i) {
        QAbstractButton* b = maintenance[i]->Button;
        const int y = i < 2 ? firstRow : maintenance[i - 2]->Button->geometry().bottom() + 1 + iDpiSize8(services);
        b->move(m_buttonLeft, y); // the right half moves over when the page is sized
        maintenanceBottom = std::max(maintenanceBottom, b->geometry().bottom() + 1);
    }
    m_panelMaintenance->setGeometry(0, 0, width(), maintenanceBottom + iDpiSize16(services));

    // Backup and manage stack their tiles in their columns.
    auto stack = [&](QWidget* panel, TFlatBevel* bevel, TGradientFill* band, THomeGroup group) {
        bevel->move(m_buttonLeft, 0);
        band->move(m_buttonLeft, 1);
        int y = 1 + 20 + Scaled(services, 8);
        int bottom = y;
        for (THomeTask* t : GroupTiles(group)) {
            t->Button->move(m_buttonLeft, y);
            bottom = t->Button->geometry().bottom() + 1;
            y = bottom + iDpiSize8(services);
        }
        panel->resize(panel->width(), bottom + iDpiSize16(services));
    };
    m_panelManage->move(m_panelManage->x(), m_panelMaintenance->geometry().bottom() + 1);
    stack(m_panelManage, m_bevelManage, m_gradientManage, THomeGroup::hgManage);
    m_panelBackup->move(0, m_panelManage->y());
    stack(m_panelBackup, m_bevelBackup, m_gradientBackup, THomeGroup::hgBackup);
    const int columnsBottom = std::max(m_panelBackup->geometry().bottom(), m_panelManage->geometry().bottom());
    m_panel1->setGeometry(0, 0, width(), columnsBottom + 1 + iDpiSize8(services));

    // The page's own minimum: two columns of buttons wide enough for their texts, all groups
    // high. The main window keeps its client area at least this large (within the screen); the
    // page never sizes the window itself, so no start and no return to it grows the window.
    const int neededWidth = 2 * m_buttonLeft * 2 + 2 * widest + iDpiSize8(services);
    const int neededHeight = m_panel1->geometry().bottom() + 1;
    if (GetCleanBootMode() == 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect work = procini_UsableWorkArea(screen);
        setMinimumSize(work.isEmpty() ? neededWidth : std::min(neededWidth, work.width()),
                       work.isEmpty() ? neededHeight : std::min(neededHeight, work.height()));
    }
    FrameResize();
}

void TCVN_home::FrameResize()
{
    TCvnServices& services = Services();
    if (!m_panel1)
        return;
    const int w = (width() - 4 * m_buttonLeft) / 2;
    for (THomeTask& t : Tasks)
        t.Button->setFixedWidth(std::max(w, 1));
    const int panelWidth = 2 * m_buttonLeft + w;
    m_panelBackup->resize(panelWidth, m_panelBackup->height());
    m_panelManage->setGeometry(panelWidth, m_panelManage->y(), panelWidth, m_panelManage->height());
    // The right half of maintenance's rows.
    const std::vector<THomeTask*> maintenance = GroupTiles(THomeGroup::hgMaintenance);
    for (std::size_t i = 1; i < maintenance.size(); i += 2)
        maintenance[i]->Button->move(panelWidth + m_buttonLeft, maintenance[i]->Button->y());
    m_panel1->resize(width(), m_panel1->height());
    m_panelMaintenance->resize(width(), m_panelMaintenance->height());
    const int bandWidth = width() - 2 * m_buttonLeft;
    m_bevelMaintenance->setFixedWidth(std::max(bandWidth, 1));
    m_gradientMaintenance->setFixedWidth(std::max(bandWidth, 1));
    for (auto* p : {m_bevelBackup, m_bevelManage})
        p->setFixedWidth(std::max(w, 1));
    for (auto* g : {m_gradientBackup, m_gradientManage})
        g->setFixedWidth(std::max(w, 1));
    for (QLabel* l : {m_labelMaintenance, m_labelBackup, m_labelManage})
        l->setGeometry(0, 0, l->parentWidget()->width(), l->parentWidget()->height());
    const int top = Scaled(services, 8);
    BitBtnHelp->move(width() - m_buttonLeft - BitBtnHelp->width(), top);
    m_btnSettings->move(BitBtnHelp->x() - Scaled(services, 8) - m_btnSettings->width(), top);
    UpdateTileToolTips();
}

void TCVN_home::EZXPBtnDrawBtnTextEvent(TEZXPBtn* sender, TCanvas& canvas, const TRect& paintRect,
                                        const TRect& textRect)
{
    TCvnServices& services = Services();
    TRect r = paintRect;
    r.Left = textRect.Left;
    r.Top += Scaled(services, 5);
    canvas.Brush.Style = TBrushStyle::bsClear;
    canvas.Font = CaptionFont(font());
    canvas.FontColor = sender->isEnabled() ? clBlue : clGrayText;
    constexpr std::uint32_t flags = DT_END_ELLIPSIS | DT_VCENTER;
    canvas.DrawText(sender->CaptionW(), r, flags);
    if (!bShowStatistics)
        return;
    THomeTask* t = nullptr;
    for (THomeTask& one : Tasks) {
        if (one.Button == sender)
            t = &one;
    }
    if (!t)
        return;
    r.Top += Scaled(services, 25);
    canvas.Font = font();
    canvas.FontColor = sender->isEnabled() ? clWindowText : clGrayText;
    // The summary is shortened for the room it is drawn in, which its tool tip then follows.
    const int width = r.Right - r.Left - Scaled(services, 10);
    if (width != t->DrawnWidth) {
        t->DrawnWidth = width;
        UpdateTileToolTips();
    }
    canvas.DrawText(ShownStatistics(*t, QFontMetrics(font()), width), r, flags);
}

void TCVN_home::resizeEvent(QResizeEvent* e)
{
    TPageFrame::resizeEvent(e);
    FrameResize();
}

void TCVN_home::EZXPBtnTaskClick(QObject* Sender)
{
    for (const THomeTask& t : Tasks) {
        if (t.Button == Sender) {
            TaskClick(t.Page);
            return;
        }
    }
}

void TCVN_home::TaskClick(TPageType page)
{
    TTraceScope trace("TCVN_home.TaskClick");
    SelectedPage = page;
    setProperty("SelectedPage", int(page));
    PostPageMessage(Services(), WM_CVN_SHOWPAGE);
}

} // namespace cvn
