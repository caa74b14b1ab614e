// The plug-in management page: its controls, settings, captions, the category list and the
// page's lifecycle. The entry tree lives in uRegManage_Tree.cpp.

#include "plugins/uRegManage.h"

#include "controls/EZXPBtn.h"
#include "controls/PictureListBox.h"
#include "controls/uCheckTree.h"
#include "controls/uIconList.h"
#include "foundation/gui/uIconHelpers.h"
#include "foundation/lang.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uWinFiles.h"

#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace cvn {

namespace {

// The settings section that LoadIni reads and SaveIni writes; MigrationSectionsRegMan reports the
// same name.
const QString kSection = QStringLiteral("RegMan");
// Assigned to HelpContext each time FrameCreate runs.
constexpr int kHelpContext = 980;
/// The top bar's least height: the page's picture and a line of title.
constexpr int kTopBarLeastHeight = 72;
// Position in hImageListTask48 of the page's picture, used by the top bar and as the fallback
// category icon; each use checks it against the list's size first.
constexpr int kPageIcon = 6;

// Removes accelerator marks but keeps escaped ampersands: "Re&g &&Fix" becomes "Re&g \x01Fix",
// then "Reg \x01Fix", then "Reg &Fix". A \x01 already in the text also comes out as "&".
QString NoMarks(QString s)
{
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

/// The top bar: a gradient band along its top, the page icon and a line along its bottom.
class TTopBar : public QWidget
{
public:
    TTopBar(TCvnServices& services, QWidget* parent) : QWidget(parent), m_services(&services)
    {
        // paintEvent fills the whole rectangle itself, so Qt's own background fill is turned off.
        setAutoFillBackground(false);
    }

protected:
    // The picture is drawn at (8,12) and is 48 pixels square, so it ends at y 60, inside the
    // 72-pixel least height, and at x 56, left of the layout's 64-pixel left margin.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        QLinearGradient band(0, 0, width(), 0);
        band.setColorAt(0, QColor(0xE6, 0xEF, 0xFF));
        band.setColorAt(1, Qt::white);
        p.fillRect(QRect(0, 0, width(), 26), band);
        if (kPageIcon < hImageListTask48(*m_services).size())
            hImageListTask48(*m_services)[kPageIcon].paint(&p, QRect(8, 12, 48, 48));
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }

private:
    /// The services object the page icon is read from.
    TCvnServices* m_services;
};

// Gives every button on the page the same colors, borders and gradient. The 90 by 40 least size is
// a default that callers may lower, as the help button does with 35 by 25.
TEZXPBtn* MakeButton(QWidget* parent, const char* name)
{
    auto* b = new TEZXPBtn(parent);
    b->setObjectName(QLatin1String(name));
    b->SetColor(13097206);
    b->SetbBorderLine(true);
    b->SetColorLineBorder(1391807);
    b->SetbBorderOnMouse(true);
    b->SetColorFocusBorder(8421504);
    b->SetiBorderWidthOnFocus(2);
    b->SetiGradientAngle(180);
    b->SetbAllowXPTheme(false);
    b->setMinimumSize(90, 40);
    return b;
}

// The pressed state reuses the hover picture. Each button uses three entries of m_buttonGlyphs
// (help 24 to 26, Back 18 to 20, Apply 6 to 8).
void SetGlyphs(TEZXPBtn* button, const TIconList* list, int normal, int over, int disabled)
{
    button->SetImageList(list);
    button->SetImageIndexRest(normal);
    button->SetImageIndexOver(over);
    button->SetImageIndexDown(over);
    button->SetImageIndexDisabled(disabled);
}

QString VerdictText(const TPlugFileReport& report)
{
    // A report with a reason reads as "name (reason)"; one without a reason gives the file name
    // alone.
    return report.Reason.isEmpty() ? report.FileName : QStringLiteral("%1 (%2)").arg(report.FileName, report.Reason);
}

} // namespace

TCVN_RegMan::TCVN_RegMan(TCvnServices& services, QWidget* parent) : TPageFrame(services, parent)
{
    setObjectName(QStringLiteral("RegManage"));
    // Plug-ins are looked for in the executable's folder: LoadPlugins passes m_folder to the
    // model, and the no-plug-ins message names it.
    m_folder = services.Shell().wsExeDir;
    BuildControls();
}

TCVN_RegMan::~TCVN_RegMan()
{
    // Settings are saved and the model's handlers destroyed even when the page was never closed
    // through Back. The check tree is then released before the other members, while the RM_Tree it
    // was built on still exists.
    OnFrameClose();
    m_checkTree.reset();
}

void TCVN_RegMan::BuildControls()
{
    TTraceScope trace("TCVN_RegMan.BuildControls");
    TCvnServices& services = Services();
    setMinimumSize(600, 430);
    resize(692, 558);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    FlatPanelTop = new TTopBar(services, this);
    FlatPanelTop->setObjectName(QStringLiteral("FlatPanelTop"));
    FlatPanelTop->setMinimumHeight(kTopBarLeastHeight);
    auto* top = new QHBoxLayout(FlatPanelTop);
    top->setContentsMargins(64, 4, 8, 8);
    auto* texts = new QVBoxLayout;
    LabelTop = new QLabel(FlatPanelTop);
    LabelTop->setObjectName(QStringLiteral("LabelTop"));
    QFont bold = LabelTop->font();
    bold.setBold(true);
    LabelTop->setFont(bold);
    LabelTop->setMinimumHeight(22);
    StaticTextTop = new QLabel(FlatPanelTop);
    StaticTextTop->setObjectName(QStringLiteral("StaticTextTop"));
    StaticTextTop->setWordWrap(true);
    texts->addWidget(LabelTop);
    texts->addWidget(StaticTextTop);
    StaticTextTop->installEventFilter(this);
    top->addLayout(texts, 1);
    // Icons are added in the order hImageListBtn20 gives them, so the SetGlyphs numbers are
    // positions in that list.
    m_buttonGlyphs = std::make_unique<TIconList>(20, 20);
    for (const QIcon& icon : hImageListBtn20(services))
        m_buttonGlyphs->Add(icon);
    auto* help = MakeButton(FlatPanelTop, "BitBtnHelp");
    help->setMinimumSize(35, 25);
    SetGlyphs(help, m_buttonGlyphs.get(), 24, 25, 26);
    top->addWidget(help, 0, Qt::AlignTop);
    BitBtnHelp = help;
    root->addWidget(FlatPanelTop);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);
    RM_PictureListBox = new TPictureListBox(Splitter1);
    RM_PictureListBox->setObjectName(QStringLiteral("RM_PictureListBox"));
    RM_PictureListBox->setMinimumWidth(50);
    RM_PictureListBox->SetCheckBoxSupport(false);
    m_categoryIcons = std::make_unique<TIconList>(32, 32);
    RM_PictureListBox->SetImageList(m_categoryIcons.get());
    RM_PictureListBox->OnClick = [this](QObject*) { RM_PictureListBoxClick(); };
    RM_PictureListBox->OnKeyUp = [this](QObject*, int key, Qt::KeyboardModifiers mods) {
        RM_PictureListBoxKeyUp(key, mods);
    };
    RM_Tree = new QTreeWidget(Splitter1);
    RM_Tree->setObjectName(QStringLiteral("RM_Tree"));
    RM_Tree->setHeaderHidden(true);
    RM_Tree->setColumnCount(1);
    RM_Tree->setUniformRowHeights(false);
    RM_Tree->setSelectionMode(QAbstractItemView::SingleSelection);
    RM_Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RM_Tree->setContextMenuPolicy(Qt::CustomContextMenu);
    RM_Tree->installEventFilter(this);
    // Without any plug-in the tree says so instead of standing empty.
    LblNoPlugins = new QLabel(RM_Tree->viewport());
    LblNoPlugins->setObjectName(QStringLiteral("LblNoPlugins"));
    LblNoPlugins->setWordWrap(true);
    LblNoPlugins->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LblNoPlugins->hide();
    auto* empty = new QVBoxLayout(RM_Tree->viewport());
    empty->setContentsMargins(12, 12, 12, 12);
    empty->addWidget(LblNoPlugins);
    empty->addStretch(1);
    InstallTreeDelegate();
    Splitter1->addWidget(RM_PictureListBox);
    Splitter1->addWidget(RM_Tree);
    // Extra width goes to the tree; the category list keeps its width when the window grows.
    Splitter1->setStretchFactor(1, 1);
    // The lists stand clear of the window's edges, as on the other pages.
    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 4, 8, 0);
    body->addWidget(Splitter1, 1);
    root->addLayout(body, 1);

    // The bottom bar as on the other pages: the status lines, under them Back and Apply at the left.
    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    bottom->setMinimumHeight(70);
    auto* bl = new QVBoxLayout(bottom);
    bl->setContentsMargins(8, 4, 8, 6);
    auto* status = new QVBoxLayout;
    LblStatus1 = new QLabel(bottom);
    LblStatus1->setObjectName(QStringLiteral("LblStatus1"));
    LblStatus2 = new QLabel(bottom);
    LblStatus2->setObjectName(QStringLiteral("LblStatus2"));
    LblRefused = new QLabel(bottom);
    LblRefused->setObjectName(QStringLiteral("LblRefused"));
    LblRefused->setWordWrap(true);
    LblRefused->setStyleSheet(QStringLiteral("color: #a02000"));
    LblRefused->hide();
    for (QLabel* l : {LblStatus1, LblStatus2, LblRefused}) {
        // An ignored horizontal size policy keeps a long status line from widening the window;
        // only LblRefused wraps.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        status->addWidget(l);
    }
    bl->addLayout(status);
    BitBtnBack = MakeButton(bottom, "BitBtnBack");
    BitBtnNext = MakeButton(bottom, "BitBtnNext");
    SetGlyphs(BitBtnBack, m_buttonGlyphs.get(), 18, 19, 20);
    SetGlyphs(BitBtnNext, m_buttonGlyphs.get(), 6, 7, 8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addWidget(BitBtnBack);
    buttons->addWidget(BitBtnNext);
    buttons->addStretch(1);
    bl->addLayout(buttons);
    root->addWidget(bottom);
    connect(BitBtnBack, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { CloseFrame(); }); });
    connect(BitBtnNext, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { RM_ApplyClick(); }); });

    RM_PMenu = new QMenu(this);
    RM_PMenu->setObjectName(QStringLiteral("RM_PMenu"));
    m_menuImages = std::make_unique<TIconList>(24, 24);
    // Eight 24-pixel menu pictures, PMENU0 to PMENU7, loaded in that order.
    for (int i = 0; i < 8; ++i)
        m_menuImages->Add(procmain_LoadIcon(QStringLiteral("PMENU%1").arg(i), 24));
    connect(RM_Tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu is rebuilt on each request and shown only when that left items in it. The
        // request's point is in viewport coordinates, so it is mapped from the viewport to the
        // screen.
        RM_PMenuPopup();
        if (!RM_PMenu->isEmpty())
            RM_PMenu->popup(RM_Tree->viewport()->mapToGlobal(at));
    });
}

int TCVN_RegMan::Dpi() const
{
    // Falls back to 96 when Qt reports no positive logical DPI, so the width conversions never
    // divide by zero.
    return logicalDpiX() > 0 ? logicalDpiX() : 96;
}

void TCVN_RegMan::FrameCreate(QObject*)
{
    TTraceScope trace("TCVN_RegMan.FrameCreate");
    // GetCanClose reports false while the page is set up; ShowFrame and OnFrameClose follow the
    // same pattern.
    m_canClose = false;
    HelpContext = kHelpContext;
    m_busy = false;
    LoadIni();
    SetLangCaptions(this);
    RM_SetStatusText(QString());
    // The check tree is built after settings and captions are loaded; only manual check changes
    // get a callback, and node events are left empty.
    m_checkTree = std::make_unique<TCheckTree>(
        RM_Tree, TCheckTree::TNodeEvent{},
        [this](TCheckTree* sender, QTreeWidgetItem* node) { OnManualChangeCheckTreeView1(sender, node); });
    SetEnabledItems();
    m_canClose = true;
}

void TCVN_RegMan::LoadIni()
{
    TTraceScope trace("TCVN_RegMan.LoadIni");
    TCvnServices& services = Services();
    TNTSettingsStorageW* s = services.Settings().MainSettings.get();
    // The default of 178 and the stored width are in 96-DPI pixels, the unit SaveIni writes.
    int width = 178;
    if (s) {
        width = s->ReadInteger(kSection, QStringLiteral("LBoxRMWidth"), width);
        m_backupPath = s->ReadString(kSection, QStringLiteral("BackupPath"), QString());
        SetDefaultColors(RF_Colors(services));
        RF_LoadColors(services, *s);
    } else {
        SetDefaultColors(RF_Colors(services));
    }
    // The scaled width is clamped to 50 through 2000 pixels, so an odd stored value cannot hide or
    // swamp either pane.
    width = std::clamp(ScaleDpi(std::uint32_t(Dpi()), width), 50, 2000);
    // The tree gets the rest of the 692-pixel design width but at least 100: a width of 178 gives
    // {178, 514}, a width of 650 gives {650, 100}.
    Splitter1->setSizes({width, std::max(100, 692 - width)});
    QString path = m_backupPath;
    procmain_SetInitBackupPath(services, path);
    (void)procmain_CreateBackupDir(path); // a folder that cannot be made is reported when set
    RM_SetBackupPath(path);
}

void TCVN_RegMan::RM_SetBackupPath(const QString& Path)
{
    TTraceScope trace("TCVN_RegMan.RM_SetBackupPath");
    m_backupPath = Path;
    // The system report lists the folder with the program's other folders.
    if (TPelloryHandler* handler = TraceHandler(); handler && !Path.isEmpty())
        (void)handler->AddFolder(Path);
}

void TCVN_RegMan::RM_PictureListBoxItemsClear()
{
    TTraceScope trace("TCVN_RegMan.RM_PictureListBoxItemsClear");
    // The rows hold no records of their own: the categories and their handlers stay the manager's.
    if (RM_PictureListBox)
        RM_PictureListBox->ClearItems();
}

void TCVN_RegMan::RM_PictureListBoxKeyUp(int Key, Qt::KeyboardModifiers Shift)
{
    // A key that moves the highlight shows its category already, as the list box runs the click
    // handler on the move itself.
    if (Key == Qt::Key_F5 && Shift == Qt::NoModifier)
        RM_ReloadPlugins();
}

void TCVN_RegMan::SaveIni()
{
    TTraceScope trace("TCVN_RegMan.SaveIni");
    TNTSettingsStorageW* s = Services().Settings().MainSettings.get();
    if (!s || !Splitter1)
        return;
    // 178 is used when the splitter reports no first pane.
    const int width = Splitter1->sizes().value(0, 178);
    // Stored in 96-DPI units: at 120 DPI a width of 223 is written as 223 * 96 / 120 = 178, with
    // integer division rounding down.
    s->WriteInteger(kSection, QStringLiteral("LBoxRMWidth"), width * 96 / Dpi());
    s->WriteString(kSection, QStringLiteral("BackupPath"), m_backupPath);
    (void)s->UpdateFile();
}

void TCVN_RegMan::SetLangCaptions(QObject*)
{
    TTraceScope trace("TCVN_RegMan.SetLangCaptions");
    TCvnServices& services = Services();
    // Title and tooltip are shown without accelerator marks; the buttons get the raw captions.
    LabelTop->setText(NoMarks(LangI(services, 270)));
    StaticTextTop->setText(LangI(services, 274) + QStringLiteral("\n") + LangI(services, 272));
    // Each caption is set both through the button's own setter and as the QAbstractButton text.
    BitBtnBack->SetCaptionW(LangI(services, 269));
    BitBtnBack->setText(LangI(services, 269));
    BitBtnNext->SetCaptionW(LangI(services, 271));
    BitBtnNext->setText(LangI(services, 271));
    if (auto* help = qobject_cast<TEZXPBtn*>(BitBtnHelp.data())) {
        help->SetCaptionW(LangI(services, 268));
        help->setToolTip(NoMarks(LangI(services, 268)));
    }
    for (TEZXPBtn* b : {BitBtnBack, BitBtnNext}) {
        // After fitting its caption, each button is at least 90 pixels wide and 12 pixels wider
        // than that fit.
        b->AdjustWidth();
        b->setMinimumWidth(std::max(90, b->width() + 12));
    }
}

void TCVN_RegMan::OnSettingsChanged(QObject*) {}

void TCVN_RegMan::ShowFrame(QObject*)
{
    TTraceScope trace("TCVN_RegMan.OnSettingsChanged");
    TCvnServices& services = Services();
    m_canClose = false;
    const TEntryColorTable& colors = RF_Colors(services);
    QPalette tp = RM_Tree->palette();
    // The tree's colors come from the same entry color table as the list box. The list box's
    // hot-track border and selected border both use the selected background.
    tp.setColor(QPalette::Base, ColorToQColor(EntryColor(colors, TEntryColors::ciBkgrndColor)));
    tp.setColor(QPalette::Text, ColorToQColor(EntryColor(colors, TEntryColors::ciTextColor)));
    tp.setColor(QPalette::Highlight, ColorToQColor(EntryColor(colors, TEntryColors::ciBkgrndColorSelected)));
    tp.setColor(QPalette::HighlightedText, ColorToQColor(EntryColor(colors, TEntryColors::ciTextColorSelected)));
    RM_Tree->setPalette(tp);
    RM_PictureListBox->SetColor(EntryColor(colors, TEntryColors::ciBkgrndColor));
    RM_PictureListBox->SetColorBkgHotTrack(EntryColor(colors, TEntryColors::ciBkgrndColorHotTrack));
    RM_PictureListBox->SetColorHotTrackBorder(EntryColor(colors, TEntryColors::ciBkgrndColorSelected));
    RM_PictureListBox->SetColorSelectedBorder(EntryColor(colors, TEntryColors::ciBkgrndColorSelected));
    RM_SetItemSizes();

    // The main window handle reaches the model before the plug-ins are loaded.
    m_model.SetMainWindow(std::uintptr_t(services.Shell().hMainWnd));
    LoadPlugins();
    RM_ShowPluginList();
    ShowRefusedFiles();
    m_canClose = true;
}

void TCVN_RegMan::LoadPlugins()
{
    TTraceScope trace("TCVN_RegMan.LoadPlugins");
    TCvnServices& services = Services();
    m_model.RM_CreateHandlers(m_folder);
    // Plug-ins get the program's loaded language when there is one, otherwise english.lan from the
    // plug-in folder with the program's name.
    if (services.Language().Lang)
        m_model.RM_SetLangSettings(*services.Language().Lang);
    else
        m_model.RM_SetLangSettings(TPlugManager::PlugLangFile(m_folder, QStringLiteral("english.lan")),
                                   QString::fromUtf16(kProgName));
    QString why;
    // Cleared first, so a backup problem from an earlier load does not linger once the folder is
    // usable.
    m_backupProblem.clear();
    if (!m_model.RM_SetPluginsBackupDir(m_backupPath, &why))
        m_backupProblem = FormatWinW(LangM(services, 162), {why});
}

void TCVN_RegMan::RM_ReloadPlugins()
{
    TTraceScope trace("TCVN_RegMan.RM_ReloadPlugins");
    // m_busy is set while RM_ShowPluginList rebuilds the lists, so a reload during that is
    // dropped.
    if (m_busy)
        return;
    // With unapplied changes the plug-ins are not reloaded, which would lose those changes; only
    // the shown items are refreshed.
    if (m_model.ChangesPending()) {
        RM_RefreshPluginItems();
        return;
    }
    // The caption is remembered, not the index, because categories can change position after a
    // reload.
    const QString selected = m_listIndex >= 0 && m_listIndex < RM_PictureListBox->GetItemCount()
                                 ? RM_PictureListBox->GetItemCaptionW(m_listIndex)
                                 : QString();
    LoadPlugins();
    RM_ShowPluginList();
    ShowRefusedFiles();
    // The category the user was on stays selected when it is still there.
    for (int i = 0; !selected.isEmpty() && i < RM_PictureListBox->GetItemCount(); ++i)
        if (RM_PictureListBox->GetItemCaptionW(i) == selected && i != m_listIndex) {
            // RM_PictureListBoxClick is called directly after moving the selection. The skip of
            // the current index matches that handler, which ignores a click on m_listIndex.
            RM_PictureListBox->SetItemIndex(i);
            RM_PictureListBoxClick();
            break;
        }
}

void TCVN_RegMan::ShowRefusedFiles()
{
    TTraceScope trace("TCVN_RegMan.ShowRefusedFiles");
    TCvnServices& services = Services();
    QStringList refused;
    // Each file whose verdict is anything other than loaded is listed, joined with "; ".
    for (const TPlugFileReport& r : m_model.FileReports())
        if (r.Verdict != TPlugFileVerdict::pfLoaded)
            refused << VerdictText(r);
    QStringList lines;
    if (!refused.isEmpty())
        lines << FormatWinW(LangI(services, 564), {refused.join(QStringLiteral("; "))});
    if (!m_backupProblem.isEmpty())
        lines << m_backupProblem;
    LblRefused->setText(lines.join(QLatin1Char('\n')));
    LblRefused->setToolTip(LblRefused->text());
    // The label is hidden when there is neither a refused file nor a backup problem.
    LblRefused->setVisible(!lines.isEmpty());
}

QString TCVN_RegMan::RefusedText() const
{
    return LblRefused->text();
}

QString TCVN_RegMan::ShownFolder(const QString& folder)
{
    // The host's own name of the folder, where it has one: that is where the user puts the files.
    const QString host = WinPathToHostPath(folder);
    // When the folder has no host path, it is shown as the program knows it.
    return host.isEmpty() ? folder : QDir::toNativeSeparators(host);
}

QString TCVN_RegMan::NoPluginsText() const
{
    // Returns empty while the label is hidden, whatever text it still holds.
    return LblNoPlugins->isHidden() ? QString() : LblNoPlugins->text();
}

bool TCVN_RegMan::GetCanClose()
{
    return m_canClose;
}

void TCVN_RegMan::OnFrameClose()
{
    TTraceScope trace("TCVN_RegMan.OnFrameClose");
    m_canClose = false;
    SaveIni();
    // The tree and list are emptied before the model's handlers are destroyed, then GetCanClose
    // reports true again.
    RM_TreeNTItemsClear();
    RM_PictureListBoxItemsClear();
    m_model.RM_DestroyHandlers();
    m_canClose = true;
}

void TCVN_RegMan::SetEnabledItems()
{
    TTraceScope trace("TCVN_RegMan.SetEnabledItems");
    BitBtnBack->setEnabled(true);
    // Apply is enabled only while changes are pending and no rebuild is running; Back stays
    // enabled.
    BitBtnNext->setEnabled(m_model.ChangesPending() && !m_busy);
    if (BitBtnHelp)
        BitBtnHelp->setEnabled(!m_busy);
}

void TCVN_RegMan::RM_SetStatusText(const QString& Text)
{
    LblStatus1->setText(Text);
    // Each new status clears the second line, so it never pairs with an older first line.
    LblStatus2->clear();
}

QString TCVN_RegMan::StatusText() const
{
    return LblStatus1->text();
}

void TCVN_RegMan::RM_SetItemSizes()
{
    const int h = fontMetrics().height();
    // Each row is three lines of text, each with a scaled gap. At a 16-pixel font with a 5-pixel
    // gap that is 3 * 21 = 63. 64 is used when the font reports no height.
    RM_PictureListBox->SetItemHeight(h > 0 ? 3 * (h + ScaleDpi(std::uint32_t(Dpi()), 5)) : 64);
    RM_Tree->setIndentation(ScaleDpi(std::uint32_t(Dpi()), 15));
    RM_SetTreeItemsHeight();
}

void TCVN_RegMan::RM_ShowPluginList()
{
    TTraceScope trace("TCVN_RegMan.RM_ShowPluginList");
    TCvnServices& services = Services();
    // Marking the page busy disables Apply and Help and drops F5 reloads while the lists are
    // rebuilt.
    m_busy = true;
    SetEnabledItems();
    RM_TreeNTItemsClear();
    RM_PictureListBoxItemsClear();
    // The icons are cleared together with the rows, so image numbers start at 0 again and line up
    // with the new rows.
    m_categoryIcons->Clear();
    m_model.RM_ShowPluginList();
    for (const TPlugCategoryData& category : m_model.Categories()) {
        int image = -1;
        int index = category.IconPlugIndex;
        // The icon comes from the first handler's DLL at the category's icon number. Failing that
        // the page picture is used, and failing both the row gets image -1.
        const TPlugHandler* first = category.Handlers.empty() ? nullptr : category.Handlers.front();
        QIcon icon = first ? GetFileIconW(first->wsDLLFileName, index) : QIcon();
        if (icon.isNull() && kPageIcon < hImageListTask48(services).size())
            icon = hImageListTask48(services)[kPageIcon];
        if (!icon.isNull())
            image = m_categoryIcons->Add(icon);
        RM_PictureListBox->AddItemW(category.Title, image, nullptr);
    }
    // The model chooses the selected category; -1 leaves the list without a selection.
    m_listIndex = m_model.SelectedCategory();
    if (m_listIndex >= 0)
        RM_PictureListBox->SetItemIndex(m_listIndex);
    const bool none = m_model.Categories().empty();
    // With no category, the message names the plug-in folder in the host's form and is also shown
    // as the status.
    LblNoPlugins->setText(none ? FormatWinW(LangI(services, 1907), {ShownFolder(m_folder)}) : QString());
    LblNoPlugins->setVisible(none);
    if (none)
        RM_SetStatusText(LblNoPlugins->text());
    m_busy = false;
    SetEnabledItems();
    // The model has scanned the selected category already; show what it read.
    RM_FillTree(-1, -1);
}

void TCVN_RegMan::RM_PictureListBoxClick()
{
    TTraceScope trace("TCVN_RegMan.RM_PictureListBoxClick");
    const int index = RM_PictureListBox->ItemIndex();
    // Clicking the category already shown, or an empty spot, does not rescan it.
    if (index == m_listIndex || index < 0)
        return;
    m_listIndex = index;
    RM_ShowPluginItems(-1, -1);
}

void TCVN_RegMan::StaticTextTopChangeBounds()
{
    if (!StaticTextTop || !FlatPanelTop || StaticTextTop->width() <= 0)
        return;
    // The picture stands at the bar's top left; the text below the title may need more room. The
    // bar gives that room back when the text needs less again (a wider window).
    const int below = FlatPanelTop->layout() ? FlatPanelTop->layout()->contentsMargins().bottom() : 8;
    // Needed height is the label's top plus its wrapped height at the current width plus the
    // bottom margin. For example, 26 + 60 + 8 = 94, which is above 72, so the bar grows to 94.
    const int needed = StaticTextTop->y() + StaticTextTop->heightForWidth(StaticTextTop->width()) + below;
    const int least = std::max(kTopBarLeastHeight, needed);
    // Only a changed value is written.
    if (least != FlatPanelTop->minimumHeight())
        FlatPanelTop->setMinimumHeight(least);
}

void TCVN_RegMan::resizeEvent(QResizeEvent* event)
{
    TPageFrame::resizeEvent(event);
    const int minimum = ScaleDpi(std::uint32_t(Dpi()), 24);
    // Keeps the tree at least 24 scaled pixels wide when the splitter has room for more than three
    // times that. With a 600-pixel splitter, a 4-pixel handle and a minimum of 24, the sizes
    // become {572, 24}.
    if (RM_Tree && Splitter1 && RM_Tree->width() < minimum && Splitter1->width() > 3 * minimum) {
        const int left = Splitter1->width() - Splitter1->handleWidth() - minimum;
        Splitter1->setSizes({left, minimum});
    }
}

void MigrationSectionsRegMan(int, int, int, int, TWStrList& Sections)
{
    // Reports only the page's own section, the same name as kSection; the numeric arguments are
    // not used.
    Sections.Add(QStringLiteral("RegMan"));
}

} // namespace cvn
