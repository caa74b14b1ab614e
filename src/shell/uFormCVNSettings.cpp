// The settings dialog: frame, page list, loading, OK, Cancel and the layout it keeps.

#include "shell/uFormCVNSettings.h"

#include "shell/uFormCVNSettings_Internal.h"
#include "shell/uShellState.h"

#include "controls/PictureListBox.h"
#include "controls/uIconList.h"
#include "engine/uRegFixClass.h"
#include "foundation/lang.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uDpi.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "shell/uFormCVNSettings_Rf.h"
#include "shell/uProcAgent.h"
#include "shell/uSchedTaskControl.h"
#include "shell/uTranslateMode.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace cvn {

namespace {

const QString kSection = QStringLiteral("CVNSettings");
const int kPageTexts[spCount] = {539, 179, 159, 162, 160, 161, 352, 244};
const int kPageHelp[spCount] = {0, 680, 30, 210, 40, 650, 690, 960};

// Puts hMainWnd back whatever way the dialog's modal run ends.
class TOwnerWndGuard
{
public:
    explicit TOwnerWndGuard(TCvnServices& services) : m_services(services), m_saved(services.Shell().hMainWnd) {}
    ~TOwnerWndGuard() { m_services.Shell().hMainWnd = m_saved; }
    TOwnerWndGuard(const TOwnerWndGuard&) = delete;
    TOwnerWndGuard& operator=(const TOwnerWndGuard&) = delete;

private:
    TCvnServices& m_services;
    QWidget* m_saved;
};

// The framed panel the page list fills. Its grey line is filled as whole device pixels on all
// four sides, so that none of them falls between pixels at a fractional scale (at 144 dpi a
// style's one-pixel frame lost its left, top and bottom lines there).
class TPageListPanel : public QFrame
{
public:
    explicit TPageListPanel(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("FlatPanelLeft"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor line(160, 160, 160);
        const int w = width();
        const int h = height();
        painter.fillRect(QRect(0, 0, w, 1), line);
        painter.fillRect(QRect(0, h - 1, w, 1), line);
        painter.fillRect(QRect(0, 0, 1, h), line);
        painter.fillRect(QRect(w - 1, 0, 1, h), line);
    }
};

} // namespace

int TwoLineTextWidth(const QFontMetrics& fm, const QString& text)
{
    // The narrowest width at which the text, broken at one blank, takes at most two lines.
    int best = fm.horizontalAdvance(text);
    for (int at = int(text.indexOf(QLatin1Char(' '))); at >= 0; at = int(text.indexOf(QLatin1Char(' '), at + 1)))
        best = std::min(best, std::max(fm.horizontalAdvance(text.left(at)), fm.horizontalAdvance(text.mid(at + 1))));
    return best;
}

QPushButton* SettingsButton(TCvnServices& services, const QString& text, int icon, QWidget* parent)
{
    // A placeholder keeps the index of every later icon but is not shown on a button.
    const QIcon glyph = hImageListBtn20(services).value(icon);
    auto* b = new QPushButton(procmain_IconIsPlaceholder(glyph) ? QIcon() : glyph, text, parent);
    b->setIconSize(QSize(20, 20));
    b->setMinimumHeight(30);
    return b;
}

void LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    ShellState(services).bShowStatistics = storage.ReadBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"),
                                                            ShellState(services).bShowStatistics);
    ShellState(services).bShowSplashScreen = storage.ReadBool(
        QStringLiteral("Main"), QStringLiteral("ShowSplashScreen"), ShellState(services).bShowSplashScreen);
}

void SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage)
{
    storage.WriteBool(QStringLiteral("Main"), QStringLiteral("ShowStatistics"), ShellState(services).bShowStatistics);
    // Written with the other choices of OK: a choice the user confirmed does not wait for the main
    // window's own close to reach the file.
    storage.WriteBool(QStringLiteral("Main"), QStringLiteral("ShowSplashScreen"),
                      ShellState(services).bShowSplashScreen);
}

void procset_GetOldSettingsSections(int, int, int, int, TWStrList& Sections)
{
    Sections.Add(kSection);
}

TFormCVNSettings::TFormCVNSettings(TCvnServices& services, QWidget* parent) : QDialog(parent), m_services(&services)
{
    setObjectName(QStringLiteral("FormCVNSettings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowIcon(services.Shell().hProgIcon);
    const QString title = services.Shell().wsProgTitle + QStringLiteral(" - ") + StripHotkeyW(LangI(services, 78));
    QApplication::setApplicationDisplayName(QString());
    setWindowTitle(title);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    resize(680, 471);
    setMinimumSize(680, 460);

    m_engine = std::make_unique<TRegFixClass>(services.Shell().wsExeDir, QString::fromUtf16(kExclDefFile),
                                              kDefFileKeyDefault, QString::fromUtf16(kProgName));
    m_langSet = setrf::SetLang(services, services.Language().Lang.get());
    setrf::BindHooks(services, *m_engine);
    if (services.Language().Lang)
        m_engine->LoadExcludedRegEntriesDefaultLang(services.Language().Lang->LangName);
    for (int c = 0; c < 16; ++c) {
        m_excl.wslExclDefault[c] = std::make_unique<TEntriesInfoList>();
        m_excl.wslExclUser[c] = std::make_unique<TEntriesInfoList>();
    }
    LoadIcons();
    BuildPages();
    procmain_InitHelpContextIDs(this);
    LoadIni();
    const bool placed = services.Settings().MainSettings &&
                        services.Settings().MainSettings->ValueExists(kSection, QStringLiteral("FormLeft"));
    // Without a placement of its own, 10 px below and right of the main window.
    if (QWidget* main = services.Shell().hMainWnd; main && main != this && !placed) {
        const QPoint at = main->pos();
        move(at.x() > 0 ? at.x() + 10 : x(), at.y() > 0 ? at.y() + 10 : y());
    }
    SetLangCommon();
    procmain_SetLiveTranslateEvents(services, this);
}

TFormCVNSettings::~TFormCVNSettings()
{
    // The sample entries go after the list that draws them.
    delete ListColorSamples;
    ListColorSamples = nullptr;
    setrf::FreeSampleList(*m_colors);
    if (m_langSet)
        setrf::ClearLang(Services());
}

void TFormCVNSettings::LoadIcons()
{
    TTraceScope trace("TFormCVNSettings.LoadIcons");
    // A missing icon is a placeholder, so the index of every later icon stays.
    m_imgSettings32 = std::make_unique<TIconList>(32, 32);
    for (int i = 1; i <= spCount; ++i)
        m_imgSettings32->Add(procmain_LoadIcon(QStringLiteral("SET%1").arg(i), 32));
    m_imgCategory16 = std::make_unique<TIconList>(16, 16);
    for (int i = 1; i <= 16; ++i)
        m_imgCategory16->Add(procmain_LoadIcon(QStringLiteral("CAT%1").arg(i), 16));
    m_imgRisk16 = std::make_unique<TIconList>(16, 16);
    LoadRiskLevelImages();
}

void TFormCVNSettings::LoadRiskLevelImages()
{
    TTraceScope trace("TFormCVNSettings.LoadRiskLevelImages");
    TCvnServices& services = Services();
    // The safety-level icons, or the risk-level ones ("A") while the safety levels are off.
    m_imgRisk16->Clear();
    for (int i = 1; i <= 3; ++i)
        m_imgRisk16->Add(procmain_LoadIcon(
            QStringLiteral("RSK%1").arg(i) + (setrf::UseSafetyLevels(services) ? QString() : QStringLiteral("A")), 16));
}

void TFormCVNSettings::BuildPages()
{
    TTraceScope trace("TFormCVNSettings.BuildPages");
    TCvnServices& services = Services();
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(5, 5, 5, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("Splitter1"));
    auto* panelLeft = new TPageListPanel(split);
    auto* panelLayout = new QVBoxLayout(panelLeft);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    PListBoxSettings = new TPictureListBox(panelLeft);
    PListBoxSettings->setObjectName(QStringLiteral("PListBoxSettings"));
    PListBoxSettings->setFrameShape(QFrame::NoFrame);
    panelLayout->addWidget(PListBoxSettings);
    PListBoxSettings->SetImageList(m_imgSettings32.get());
    // All eight rows fit the design height without a scroll bar.
    PListBoxSettings->SetItemHeight(std::max(40, 2 * fontMetrics().height() + 14));
    PListBoxSettings->SetCheckBoxSupport(false);
    PListBoxSettings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PListBoxSettings->setMinimumWidth(120);
    NotebookSettings = new QStackedWidget(split);
    NotebookSettings->addWidget(BuildScanOptions());
    NotebookSettings->addWidget(BuildAppearance());
    NotebookSettings->addWidget(BuildExclStr());
    NotebookSettings->addWidget(BuildExclReg());
    NotebookSettings->addWidget(BuildScanPaths());
    NotebookSettings->addWidget(BuildExclScanPaths());
    NotebookSettings->addWidget(BuildAgent());
    NotebookSettings->addWidget(BuildColors());
    for (QListWidget* box : {ChLBExcludedStr, ChLBScanPaths, ChLBExclScanPaths})
        box->installEventFilter(this);
    split->addWidget(panelLeft);
    split->addWidget(NotebookSettings);
    split->setStretchFactor(1, 1);
    // The stored and design widths are the list's; its panel adds its frame lines.
    split->setSizes({178 + 2 * panelLeft->frameWidth(), 490});
    main->addWidget(split, 1);
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    bottom->setFixedHeight(47);
    auto* bl = new QHBoxLayout(bottom);
    BitBtnCancel = SettingsButton(services, LangI(services, 56), 12, bottom);
    BitBtnOK = SettingsButton(services, LangI(services, 90), 6, bottom);
    BitBtnHelp = SettingsButton(services, StripHotkeyW(LangI(services, 47)), 15, bottom);
    bl->addStretch(1);
    bl->addWidget(BitBtnCancel);
    bl->addSpacing(20);
    bl->addWidget(BitBtnOK);
    bl->addSpacing(20);
    bl->addWidget(BitBtnHelp);
    main->addWidget(bottom);
    BitBtnOK->setDefault(true);
    BitBtnHelp->setEnabled(!services.Shell().wsHelpFile.isEmpty());
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnHelp, &QPushButton::clicked, this, &TFormCVNSettings::BitBtnHelpClick);
    connect(PListBoxSettings, &QListWidget::currentRowChanged, this, [this](int) { PListBoxSettingsClick(); });
}

void TFormCVNSettings::SetLangCommon()
{
    TTraceScope trace("TFormCVNSettings.SetLangCommon");
    TCvnServices& services = Services();
    PListBoxSettings->Clear();
    for (int i = 0; i < spCount; ++i)
        PListBoxSettings->AddItemW(LangI(services, kPageTexts[i]), i, nullptr);
    // The page list never gets narrower than its texts need on the two lines of a row, whatever a
    // page asks for: the dialog grows instead.
    const QFontMetrics fm(PListBoxSettings->font());
    int text = 0;
    for (int i = 0; i < spCount; ++i)
        text = std::max(text, TwoLineTextWidth(fm, LangI(services, kPageTexts[i])));
    const int frame = 2 * PListBoxSettings->frameWidth();
    PListBoxSettings->setMinimumWidth(
        std::max(120, frame + 2 * PListBoxSettings->ScaledOffset() + 32 + 6 + text + fm.averageCharWidth()));
    FitMinimumSize();
}

void TFormCVNSettings::FitMinimumSize()
{
    // Never smaller than the design minimum, nor than every page's rows need.
    if (layout())
        setMinimumSize(QSize(680, 460).expandedTo(layout()->minimumSize()));
}

void TFormCVNSettings::LoadIni()
{
    TTraceScope trace("TFormCVNSettings.LoadIni");
    TCvnServices& services = Services();
    if (!services.Settings().MainSettings)
        return;
    struct TFinal
    {
        TCvnServices& services;
        ~TFinal() { services.Settings().MainSettings->UpdateFile(); }
    } final{services};
    ReloadProgramSettings();
    procini_LoadIniForm(*services.Settings().MainSettings, *this, kSection);
    iSettingsPage = services.Settings().MainSettings->ReadInteger(kSection, QStringLiteral("SettingsPage"), 1);
    ShellState(services).bShowDefaultExcludedKeys = services.Settings().MainSettings->ReadBool(
        kSection, QStringLiteral("ShowDefaultExcludedKeys"), ShellState(services).bShowDefaultExcludedKeys);
    // Stored sizes are 96-dpi units; one outside its range leaves the design size.
    const auto dpi = std::uint32_t(logicalDpiX());
    const int w =
        ScaleDpi(dpi, services.Settings().MainSettings->ReadInteger(kSection, QStringLiteral("PanelLeftWidth"), 178));
    if (auto* split = findChild<QSplitter*>(QStringLiteral("Splitter1")); split && w > 20 && w < width() - 50)
        split->setSizes({w + 2 * qobject_cast<QFrame*>(split->widget(0))->frameWidth(), width() - w});
    // The category list takes its stored height once its page is laid out (a splitter that never
    // was has no sizes to give); it is written back only when the user moved it.
    m_exclCatHeight96 =
        services.Settings().MainSettings->ReadInteger(kSection, QStringLiteral("PLBoxExclCatHeight"), 0);
    m_exclCatMoved = false;
    // The colour item column takes its width when its page is first laid out.
    m_listColorsWidth = ScaleDpi(
        dpi, services.Settings().MainSettings->ReadInteger(kSection, QStringLiteral("PanelListColorsWidth"), 240));
}

void TFormCVNSettings::SaveIni()
{
    TTraceScope trace("TFormCVNSettings.SaveIni");
    TCvnServices& services = Services();
    if (!services.Settings().MainSettings)
        return;
    services.Settings().MainSettings->EnsureLoaded();
    procini_SaveIniForm(*services.Settings().MainSettings, *this, kSection);
    const auto dpi = std::uint32_t(logicalDpiX());
    services.Settings().MainSettings->WriteInteger(kSection, QStringLiteral("PanelLeftWidth"),
                                                   UnscaleDpi(dpi, PListBoxSettings->width()));
    services.Settings().MainSettings->WriteInteger(kSection, QStringLiteral("PanelListColorsWidth"),
                                                   UnscaleDpi(dpi, m_listColorsWidth));
    if (m_exclCatMoved)
        services.Settings().MainSettings->WriteInteger(kSection, QStringLiteral("PLBoxExclCatHeight"),
                                                       m_exclCatHeight96);
    if (iRequestedPage == -1)
        iSettingsPage = PListBoxSettings->ItemIndex();
    services.Settings().MainSettings->WriteInteger(kSection, QStringLiteral("SettingsPage"), iSettingsPage);
    services.Settings().MainSettings->UpdateFile();
}

bool TFormCVNSettings::ShowDialog(int PageIndex)
{
    TTraceScope trace("TFormCVNSettings.ShowDialog");
    iRequestedPage = (PageIndex >= 0 && PageIndex < spCount) ? PageIndex : -1;
    {
        // The dialog owns every box while it is up; the owner comes back on every way out.
        TOwnerWndGuard guard(Services());
        exec();
    }
    QApplication::setApplicationDisplayName(QString());
    return true;
}

void TFormCVNSettings::showEvent(QShowEvent* e)
{
    TCvnServices& services = Services();
    QDialog::showEvent(e);
    if (bShown)
        return;
    services.Shell().hMainWnd = this;
    bShown = true;
    bSettingsAccepted = false;
    InitPages();
    FitMinimumSize();
    int row = -1;
    if (iRequestedPage >= 0 && iRequestedPage < PListBoxSettings->GetItemCount())
        row = iRequestedPage;
    else if (iSettingsPage >= 0 && iSettingsPage < PListBoxSettings->GetItemCount())
        row = iSettingsPage;
    if (row >= 0)
        PListBoxSettings->SetItemIndex(row);
    PListBoxSettingsClick();
}

void TFormCVNSettings::PListBoxSettingsClick()
{
    TTraceScope trace("TFormCVNSettings.PListBoxSettingsClick");
    const int r = PListBoxSettings->ItemIndex();
    if (r < 0 || r >= NotebookSettings->count())
        return;
    NotebookSettings->setCurrentIndex(r);
    NotebookSettingsPageChanged();
}

void TFormCVNSettings::NotebookSettingsPageChanged()
{
    TTraceScope trace("TFormCVNSettings.NotebookSettingsPageChanged");
    if (!bShown)
        return;
    const int r = NotebookSettings->currentIndex();
    if (r < 0 || r >= NotebookSettings->count())
        return;
    // The scan options page has no topic of its own: help stays on the one shown before.
    if (kPageHelp[r] != 0)
        m_helpContext = std::uint32_t(kPageHelp[r]);
    if (r != spColors)
        GiveBackColorsWidth();
    switch (r) {
    case spScanOptions:
        SetLangScanOptions();
        break;
    case spAppearance:
        SetLangAppearance();
        break;
    case spExclStr:
        SetLangExclStrings();
        break;
    case spExclReg:
        SetLangExclRegKeys();
        break;
    case spScanPaths:
        SetLangScanPaths();
        break;
    case spExclScanPaths:
        SetLangExclScanPaths();
        break;
    case spAgent:
        SetLangAgent();
        break;
    case spColors:
        SetLangColors();
        break;
    default:
        break;
    }
    if (r == spExclReg)
        PListBoxExclCategoriesClick();
    SetEnabledItems();
    FitMinimumSize();
}

void TFormCVNSettings::done(int r)
{
    TTraceScope trace("TFormCVNSettings.done");
    if (bShown) {
        bShown = false;
        // The stored width is the dialog's own, not the one the colour page took for a while.
        GiveBackColorsWidth();
        SaveIni();
    }
    QDialog::done(r);
}

void TFormCVNSettings::keyPressEvent(QKeyEvent* e)
{
    TCvnServices& services = Services();
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        // The focused control's own topic first (its group's), else the page's.
        const std::uint32_t own = procmain_HelpContextIdOf(focusWidget());
        if (own != 0) {
            procagent_ShowHelp(services, own, 0, 0);
        } else {
            bool callHelp = false;
            FormHelp(0, 0, callHelp);
        }
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_F10 && (e->modifiers() & Qt::ControlModifier) && (e->modifiers() & Qt::ShiftModifier) &&
        NotebookSettings->currentIndex() == spExclReg) {
        ShellState(services).bShowDefaultExcludedKeys = !ShellState(services).bShowDefaultExcludedKeys;
        procagent_MsgDlg(services,
                         QStringLiteral("ShowDefaultExcludedKeys=") + (ShellState(services).bShowDefaultExcludedKeys
                                                                           ? QStringLiteral("True")
                                                                           : QStringLiteral("False")),
                         MB_ICONINFORMATION, 0);
        PListBoxExclCategoriesClick();
        RefreshAllCategoryCaptions();
        const QString title = services.Shell().wsProgTitle + QStringLiteral(" - ") + StripHotkeyW(LangI(services, 78));
        setWindowTitle(ShellState(services).bShowDefaultExcludedKeys
                           ? title + QStringLiteral(" [def: ") + m_engine->wsDefFileVersion + QStringLiteral("]")
                           : title);
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TFormCVNSettings::FormHelp(std::uint32_t command, std::uintptr_t data, bool& callHelp)
{
    TTraceScope trace("TFormCVNSettings.FormHelp");
    TCvnServices& services = Services();
    // The help is shown here; the caller has nothing left to do.
    callHelp = false;
    procagent_ShowHelp(services, m_helpContext, command, data);
    return true;
}

void TFormCVNSettings::BitBtnHelpClick()
{
    procagent_ShowHelp(Services(), m_helpContext, 0, 0);
}

void TFormCVNSettings::BitBtnOKClick()
{
    TTraceScope trace("TFormCVNSettings.BitBtnOKClick");
    bSettingsAccepted = true;
    AcceptScanOptions();
    AcceptAppearance();
    // The list pages write the exclusions file themselves.
    AcceptExclStrings();
    AcceptScanPaths();
    AcceptExclScanPaths();
    AcceptExclRegKeys();
    AcceptAgent();
    AcceptColors();
    if (!WriteSettingsFiles()) {
        // Nothing is lost: the choices stay in the dialog for another OK, the program keeps what
        // the files hold.
        bSettingsAccepted = false;
        ReloadProgramSettings();
        return;
    }
    accept();
}

namespace {

/// Writes a storage's changes; false when a change could not reach its file.
bool Written(TNTSettingsStorageW& storage)
{
    (void)storage.UpdateFile(); // false also when nothing changed
    return !storage.IniFile() || !storage.IniFile()->Modified();
}

} // namespace

bool TFormCVNSettings::WriteSettingsFiles()
{
    TTraceScope trace("TFormCVNSettings.WriteSettingsFiles");
    TCvnServices& services = Services();
    QStringList refused;
    if (services.Settings().ExclSettings && !Written(*services.Settings().ExclSettings))
        refused << services.Settings().wsExclIniFile;
    if (services.Settings().MainSettings) {
        services.Settings().MainSettings->EnsureLoaded();
        procagent_SaveSettings(services, *services.Settings().MainSettings);
        procagent_SaveCheckVerSettings(services, *services.Settings().MainSettings);
        setrf::SaveScanSettings(services, *m_engine, *services.Settings().MainSettings);
        SaveSettings(services, *services.Settings().MainSettings);
        if (!Written(*services.Settings().MainSettings))
            refused << services.Settings().wsIniFile;
    }
    if (refused.isEmpty())
        return true;
    TraceMsgW(QStringLiteral("The settings could not be written: ") + refused.join(QStringLiteral(", ")));
    procagent_MsgDlg(services, FormatWinW(LangM(services, 1501), {refused.join(QStringLiteral(", "))}), MB_ICONERROR,
                     0);
    return false;
}

void TFormCVNSettings::ReloadProgramSettings()
{
    TTraceScope trace("TFormCVNSettings.ReloadProgramSettings");
    TCvnServices& services = Services();
    if (!services.Settings().MainSettings)
        return;
    services.Settings().MainSettings->Reload();
    procagent_LoadSettings(services, *services.Settings().MainSettings);
    procagent_LoadCheckVerSettings(services, *services.Settings().MainSettings);
    if (services.Settings().ExclSettings)
        services.Settings().ExclSettings->Reload();
    setrf::LoadScanSettings(services, *m_engine, *services.Settings().MainSettings,
                            services.Settings().ExclSettings.get());
    LoadSettings(services, *services.Settings().MainSettings);
}

bool RunCVNSettingsDialog(TCvnServices& services, int page, bool& languageChanged, bool& agentStart)
{
    TFormCVNSettings dlg(services);
    dlg.ShowDialog(page);
    languageChanged = dlg.bLanguageChanged;
    agentStart = dlg.bAgentStartCfg;
    return dlg.bSettingsAccepted;
}

} // namespace cvn
