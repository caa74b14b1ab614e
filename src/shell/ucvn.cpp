#include "shell/ucvn.h"

#include "foundation/Fileman.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "shell/uPlainControls.h"
#include "shell/uProcAgent.h"
#include "shell/uProcMain.h"
#include "shell/uStandInPages.h"
#include "shell/uTranslateMode.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScopeGuard>

#include <cmath>

namespace cvn {

namespace {

using enum TPageType;

struct TTaskDef
{
    const char* Name;
    TPageType Page;
    int IconIndex;
    int CaptionText;
};

const TTaskDef kTasks[8] = {
    {"EZXPBtnCheckForErrors", ptRegFix, 0, 105},       {"EZXPBtnRegDefrag", ptRegDefrag, 5, 292},
    {"EZXPBtnSearchForStrings", ptRegSearch, 1, 106},  {"EZXPBtnSnapshot", ptRegCompare, 7, 317},
    {"EZXPBtnManageRegistry", ptRegManage, 6, 270},    {"EZXPBtnRegBackupFull", ptRegFullBackup, 4, 302},
    {"EZXPBtnRegRestoreFull", ptRegFullRestore, 2, 303}, {"EZXPBtnRegRestoreSmall", ptRegSmallRestore, 3, 198},
};

// Group colours (band begin, bevel, button border, button mouse-over border).
constexpr std::uint32_t kMaintenance[4] = {13097206, 7051731, 1391807, 6587374};
constexpr std::uint32_t kManage[4] = {16767686, 13867371, 13978112, 16563282};
constexpr std::uint32_t kBackup[4] = {13238214, 7511922, 43042, 4907874};
constexpr std::uint32_t kMouseOn = 16774359;

const QString kCrLf = QStringLiteral("\r\n");

int Scaled(int n)
{
    return ScaleDpi(iDpi, n);
}

QString InThousands(double value)
{
    return procmain_FloatToStrThousandsW(value);
}

double MiB(std::int64_t bytes)
{
    return std::nearbyint(double(bytes) / double(1 << 20)); // halves to even
}

QString Fmt(int text, const QString& value)
{
    return FormatWinW(LangI(text), {value});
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
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const qint64 ms = qint64(std::llround(dayNumber * 86400000.0));
    const QDateTime at = base.addMSecs(ms);
    QLocale locale;
    QString text = locale.toString(at.date(), QLocale::ShortFormat);
    if (at.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(at.time(), QLocale::LongFormat);
    return text;
}

TCVN_home::TCVN_home(QWidget* parent) : TPageFrame(parent)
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

QString TCVN_home::Statistics(TPageType page) const
{
    const THomeTask* t = Task(page);
    return t && t->Summary ? t->Summary->text() : QString();
}

QAbstractButton* TCVN_home::TaskButton(TPageType page) const
{
    const THomeTask* t = Task(page);
    return t ? t->Button : nullptr;
}

void TCVN_home::CreateControls()
{
    // Every control of the page is made here: the owner-drawn buttons, bands and bevels of the
    // design are plain stand-ins (uPlainControls) until they can take their place.
    m_panel1 = new QWidget(this);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_panelMaintenance = new QWidget(m_panel1);
    m_panelMaintenance->setObjectName(QStringLiteral("PanelMaintenance"));
    m_panelBackup = new QWidget(m_panel1);
    m_panelBackup->setObjectName(QStringLiteral("PanelBackup"));
    m_panelManage = new QWidget(m_panel1);
    m_panelManage->setObjectName(QStringLiteral("PanelManage"));

    m_bevelMaintenance = MakeFlatBevel(m_panelMaintenance, QStringLiteral("FlatBevelMaintenance"),
                                       ColorFromBgr(kMaintenance[1]));
    m_labelMaintenance =
        MakeGradientBand(m_panelMaintenance, QStringLiteral("LabelMaintenance"), ColorFromBgr(kMaintenance[0]), 20);
    m_bevelBackup = MakeFlatBevel(m_panelBackup, QStringLiteral("FlatBevelBackup"), ColorFromBgr(kBackup[1]));
    m_labelBackup = MakeGradientBand(m_panelBackup, QStringLiteral("LabelBackup"), ColorFromBgr(kBackup[0]), 20);
    m_bevelManage = MakeFlatBevel(m_panelManage, QStringLiteral("FlatBevelManage"), ColorFromBgr(kManage[1]));
    m_labelManage = MakeGradientBand(m_panelManage, QStringLiteral("LabelManage"), ColorFromBgr(kManage[0]), 20);

    m_btnSettings = MakeImageButton(m_panelMaintenance, QStringLiteral("BtnSettings"), QIcon(), 20);
    BitBtnHelp = MakeImageButton(m_panelMaintenance, QStringLiteral("BitBtnHelp"), QIcon(), 20);
    SettingsButtons = {m_btnSettings};

    for (int i = 0; i < 8; ++i) {
        const TTaskDef& d = kTasks[i];
        QWidget* parent = m_panelMaintenance;
        const std::uint32_t* colours = kMaintenance;
        if (d.Page == ptRegSearch || d.Page == ptRegCompare || d.Page == ptRegManage) {
            parent = m_panelManage;
            colours = kManage;
        } else if (d.Page == ptRegFullBackup || d.Page == ptRegFullRestore || d.Page == ptRegSmallRestore) {
            parent = m_panelBackup;
            colours = kBackup;
        }
        THomeTask& t = Tasks[std::size_t(i)];
        t.Page = d.Page;
        t.IconIndex = d.IconIndex;
        t.CaptionText = d.CaptionText;
        t.Button = MakeImageButton(parent, QString::fromLatin1(d.Name), QIcon(), 48);
        t.Button->setStyleSheet(
            QStringLiteral("QPushButton#%1 { text-align: left; background: white; border: 1px solid %2; "
                           "border-radius: 4px; } QPushButton#%1:hover { background: %3; border-color: %4; }")
                .arg(QString::fromLatin1(d.Name), ColorFromBgr(colours[2]).name(), ColorFromBgr(kMouseOn).name(),
                     ColorFromBgr(colours[3]).name()));
        t.Icon = new QLabel(t.Button);
        t.Caption = new QLabel(t.Button);
        t.Caption->setObjectName(QString::fromLatin1(d.Name) + QStringLiteral("Caption"));
        t.Summary = new QLabel(t.Button);
        t.Summary->setObjectName(QString::fromLatin1(d.Name) + QStringLiteral("Summary"));
        for (QLabel* l : {t.Icon, t.Caption, t.Summary}) {
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
            l->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        }
        QFont capFont = t.Caption->font();
        capFont.setPointSize(12);
        t.Caption->setFont(capFont);
        t.Caption->setStyleSheet(QStringLiteral("background: transparent; border: none; color: #0000ff;"));
        t.Summary->setTextFormat(Qt::PlainText);
        t.Summary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        const TPageType page = d.Page;
        connect(t.Button, &QAbstractButton::clicked, this, [this, page] { RunGuarded([&] { TaskClick(page); }); });
    }
}

void TCVN_home::CreateFrame(QObject*)
{
    bCanClose = false;
    auto done = qScopeGuard([this] { bCanClose = true; });
    HelpContext = 1300;
    CreateControls();
    SetButtonImages();
    SetLangCaptions(this);
    procmain_SetLiveTranslateEvents(this);
    LoadIni();
    SetMainButtons();
}

void TCVN_home::ShowFrame(QObject*)
{
    bCanClose = false;
    auto done = qScopeGuard([this] { bCanClose = true; });
    if (QWidget* w = window())
        w->setWindowTitle(wsProgTitle);
}

void TCVN_home::SetButtonImages()
{
    for (THomeTask& t : Tasks) {
        const QIcon icon = hImageListTask48.value(t.IconIndex);
        t.Icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(48, 48));
        t.Icon->setFixedSize(48, 48);
    }
    m_btnSettings->setIcon(hImageListBtn20.value(84));
    BitBtnHelp->setIcon(hImageListBtn20.value(24));
}

void TCVN_home::SetLangCaptions(QObject*)
{
    m_labelMaintenance->setText(LangI(304));
    m_labelBackup->setText(LangI(305));
    m_labelManage->setText(LangI(306));
    for (THomeTask& t : Tasks)
        t.Caption->setText(StripHotkeyW(LangI(t.CaptionText)));
    m_btnSettings->setText(LangI(78));
    BitBtnHelp->setText(LangI(268));
    FitButtonWidth(m_btnSettings);
    FitButtonWidth(BitBtnHelp);
    FrameResize();
}

void TCVN_home::LoadIni()
{
    if (!MainSettings)
        return;
    MainSettings->EnsureLoaded();
    bShowStatistics = MainSettings->ReadBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), true);
}

void TCVN_home::BuildSummaries()
{
    for (THomeTask& t : Tasks) {
        for (QString& l : t.Lines)
            l.clear();
        t.Summary->clear();
        t.Button->setToolTip(QString());
    }
    if (!bShowStatistics || !MainSettings)
        return;
    TNTSettingsStorageW& s = *MainSettings;
    const QString never = LangI(371);

    // Scan and fix.
    const TScanResults scan = RF_ReadPrevSessionResults(s);
    {
        THomeTask& t = *Task(ptRegFix);
        if (scan.DateLastRegistryScan > 30000) {
            t.Lines[0] = Fmt(382, HomeDateText(scan.DateLastRegistryScan));
            if (scan.LastScanEntriesFound >= 0)
                t.Lines[1] = FormatWinW(LangI(383), {scan.LastScanEntriesFound});
            if (scan.LastScanEntriesCorrected >= 0)
                t.Lines[2] = FormatWinW(LangI(384), {scan.LastScanEntriesCorrected});
        } else {
            t.Lines[0] = Fmt(382, never);
        }
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1] + kCrLf + t.Lines[2]);
    }
    // Compaction.
    {
        THomeTask& t = *Task(ptRegDefrag);
        const TDefragResults r = RC_LoadPrevSessionResults(s);
        if (r.DateLastRegDefrag > 0) {
            t.Lines[1] = FormatWinW(LangI(385), {InThousands(double(r.SavedBytes)), InThousands(double(r.TotalBytes))});
            t.Lines[0] = Fmt(386, HomeDateText(r.DateLastRegDefrag));
        } else {
            t.Lines[0] = Fmt(386, never);
        }
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1]);
    }
    // Search.
    {
        THomeTask& t = *Task(ptRegSearch);
        const QStringList words = LoadPrevSessionKeywords(s);
        QString l2;
        for (int i = 0; i < words.size() && i < 2; ++i) {
            const QString one = QStringLiteral("   \"") + EllipsisW(words[i], 70) + QLatin1Char('"');
            t.Lines[2] = one;
            l2 = l2.isEmpty() ? one : l2 + kCrLf + one;
        }
        t.Lines[1] = l2;
        t.Lines[0] = LangI(387);
        t.Summary->setText(l2.isEmpty() ? LangI(400) : Fmt(387, kCrLf + l2));
    }
    // Snapshots.
    {
        THomeTask& t = *Task(ptRegCompare);
        QString folder;
        std::int32_t count = 0;
        std::int64_t size = 0;
        SNP_LoadPrevSessionResults(s, folder, count, size);
        t.Lines[0] = Fmt(388, Shortened(folder, 40));
        t.Button->setToolTip(Fmt(388, folder));
        t.Lines[1] = FormatWinW(LangI(389), {count});
        t.Lines[2] = Fmt(472, InThousands(MiB(size)));
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1] + kCrLf + t.Lines[2]);
    }
    // Plug-ins: counted without loading them.
    {
        THomeTask& t = *Task(ptRegManage);
        t.Lines[0] = FormatWinW(LangI(390), {RM_GetNumberOfPlugins(wsExeDir)});
        t.Summary->setText(t.Lines[0]);
    }
    // Full backup.
    QString fullFolder;
    {
        THomeTask& t = *Task(ptRegFullBackup);
        double date = 0;
        RBF_LoadPrevSessionResults(s, fullFolder, date);
        t.Lines[0] = Fmt(393, Shortened(fullFolder, 40));
        t.Button->setToolTip(Fmt(393, fullFolder));
        const double later = std::max(double(scan.DateLastFullBackup), date);
        t.Lines[1] = Fmt(394, later > 30000 ? HomeDateText(later) : never);
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1]);
    }
    // Full restore.
    {
        THomeTask& t = *Task(ptRegFullRestore);
        std::int32_t count = 0;
        double latest = 0;
        RRF_LoadPrevSessionResults(s, count, latest);
        t.Lines[0] = FormatWinW(LangI(391), {count});
        if (count >= 1) {
            t.Lines[1] = Fmt(392, HomeDateText(latest));
            t.Lines[2] = Fmt(404, InThousands(MiB(RBF_GetFullBackupsSize(fullFolder))));
        }
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1] + kCrLf + t.Lines[2]);
    }
    // Restore from undo files.
    {
        THomeTask& t = *Task(ptRegSmallRestore);
        QString folder;
        std::int32_t count = 0;
        RB_LoadPrevSessionResults(s, folder, count);
        t.Lines[0] = Fmt(395, Shortened(folder, 30));
        t.Button->setToolTip(Fmt(395, folder));
        t.Lines[1] = FormatWinW(LangI(396), {count});
        t.Lines[2] = Fmt(404, InThousands(MiB(GetFolderSizeW(folder))));
        t.Summary->setText(t.Lines[0] + kCrLf + t.Lines[1] + kCrLf + t.Lines[2]);
    }
    for (THomeTask& t : Tasks)
        t.Summary->setText(t.Summary->text().replace(kCrLf, QStringLiteral("\n")).trimmed());
}

void TCVN_home::SetMainButtons()
{
    if (MainSettings)
        MainSettings->EnsureLoaded();
    BuildSummaries();

    const int buttonHeight = Scaled(85);
    const int top = Scaled(8);
    const int bandTop = top + std::max(m_btnSettings->sizeHint().height(), 28) + Scaled(8);
    m_bevelMaintenance->move(m_buttonLeft, bandTop);
    m_labelMaintenance->move(m_buttonLeft, bandTop + 1);
    const int firstRow = bandTop + 1 + 20 + Scaled(8);
    int widest = 0;
    const QFontMetrics fm(font());
    for (THomeTask& t : Tasks) {
        t.Button->setFixedHeight(buttonHeight);
        int lines = 0;
        for (const QString& l : t.Lines) {
            for (const QString& part : l.split(kCrLf))
                lines = std::max(lines, fm.horizontalAdvance(part));
        }
        const int captionWidth = QFontMetrics(t.Caption->font()).horizontalAdvance(t.Caption->text());
        const int text = std::max(lines, captionWidth);
        const int needed = text == 0 ? 0 : Scaled(10) * 2 + 48 + Scaled(10) + iDpiSize8 + text;
        widest = std::max(widest, needed);
    }
    Task(ptRegFix)->Button->move(m_buttonLeft, firstRow);
    Task(ptRegDefrag)->Button->move(m_buttonLeft, firstRow);
    m_panelMaintenance->setGeometry(0, 0, width(), Task(ptRegDefrag)->Button->geometry().bottom() + 1 + iDpiSize16);

    auto stack = [&](QWidget* panel, QFrame* bevel, QLabel* band, TPageType a, TPageType b, TPageType c) {
        bevel->move(m_buttonLeft, 0);
        band->move(m_buttonLeft, 1);
        QAbstractButton* ba = Task(a)->Button;
        QAbstractButton* bb = Task(b)->Button;
        QAbstractButton* bc = Task(c)->Button;
        ba->move(m_buttonLeft, 1 + 20 + Scaled(8));
        bb->move(m_buttonLeft, ba->geometry().bottom() + 1 + iDpiSize8);
        bc->move(m_buttonLeft, bb->geometry().bottom() + 1 + iDpiSize8);
        panel->resize(panel->width(), bc->geometry().bottom() + 1 + iDpiSize16);
    };
    m_panelManage->move(m_panelManage->x(), m_panelMaintenance->geometry().bottom() + 1);
    stack(m_panelManage, m_bevelManage, m_labelManage, ptRegSearch, ptRegCompare, ptRegManage);
    m_panelBackup->move(0, m_panelManage->y());
    stack(m_panelBackup, m_bevelBackup, m_labelBackup, ptRegSmallRestore, ptRegFullBackup, ptRegFullRestore);
    m_panel1->setGeometry(0, 0, width(), m_panelBackup->geometry().bottom() + 1 + iDpiSize8);

    const int neededWidth = 2 * m_buttonLeft * 2 + 2 * widest + iDpiSize8;
    const int neededHeight = m_panel1->geometry().bottom() + 1;
    if (GetCleanBootMode() == 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect work = screen ? screen->availableGeometry() : QRect();
        QWidget* main = window();
        const int extraH = main && main != this ? main->height() - height() : 0;
        const int extraW = main && main != this ? main->width() - width() : 0;
        if (work.width() > neededWidth) {
            setMinimumWidth(neededWidth);
            if (main && main != this)
                main->setMinimumWidth(neededWidth + std::max(extraW, 0));
        }
        if (work.height() > neededHeight) {
            setMinimumHeight(neededHeight);
            if (main && main != this)
                main->setMinimumHeight(neededHeight + std::max(extraH, 0));
        }
    }
    FrameResize();
}

void TCVN_home::FrameResize()
{
    if (!m_panel1)
        return;
    const int w = (width() - 4 * m_buttonLeft) / 2;
    const int textLeft = Scaled(10) + 48 + Scaled(10);
    for (THomeTask& t : Tasks) {
        t.Button->setFixedWidth(std::max(w, 1));
        const int h = t.Button->height();
        t.Icon->move(Scaled(10), (h - 48) / 2);
        t.Caption->setGeometry(textLeft, Scaled(5), std::max(w - textLeft - Scaled(6), 1),
                               t.Caption->sizeHint().height());
        t.Summary->setGeometry(textLeft, Scaled(5) + Scaled(25), std::max(w - textLeft - Scaled(6), 1),
                               std::max(h - Scaled(30) - Scaled(4), 1));
    }
    const int panelWidth = 2 * m_buttonLeft + w;
    m_panelBackup->resize(panelWidth, m_panelBackup->height());
    m_panelManage->setGeometry(panelWidth, m_panelManage->y(), panelWidth, m_panelManage->height());
    Task(ptRegDefrag)->Button->move(panelWidth + m_buttonLeft, Task(ptRegDefrag)->Button->y());
    m_panel1->resize(width(), m_panel1->height());
    m_panelMaintenance->resize(width(), m_panelMaintenance->height());
    const int bandWidth = width() - 2 * m_buttonLeft;
    m_bevelMaintenance->setFixedWidth(std::max(bandWidth, 1));
    m_labelMaintenance->setFixedWidth(std::max(bandWidth, 1));
    for (auto* p : {m_bevelBackup, m_bevelManage})
        p->setFixedWidth(std::max(w, 1));
    for (auto* l : {m_labelBackup, m_labelManage})
        l->setFixedWidth(std::max(w, 1));
    const int top = Scaled(8);
    BitBtnHelp->move(width() - m_buttonLeft - BitBtnHelp->width(), top);
    m_btnSettings->move(BitBtnHelp->x() - Scaled(8) - m_btnSettings->width(), top);
}

void TCVN_home::resizeEvent(QResizeEvent* e)
{
    TPageFrame::resizeEvent(e);
    FrameResize();
}

void TCVN_home::TaskClick(TPageType page)
{
    SelectedPage = page;
    setProperty("SelectedPage", int(page));
    PostPageMessage(WM_CVN_SHOWPAGE);
}

} // namespace cvn
