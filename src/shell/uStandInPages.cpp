/*
 * Stands in for the page types whose pages are not built, and reads the last-run results that
 * other units keep in the settings. TStandInPage lays out its widgets in CreateFrame and fills
 * their texts in SetLangCaptions, which also sizes the buttons to their captions; live translation
 * makes that method run again later. The result readers take a settings storage and read fixed
 * sections and values, whose defaults are what a run that never happened leaves. The folder-based
 * readers run the stored folder through FixFolder and walk it with FindFirstW and FindNextW to
 * count files or backups.
 */
#include "shell/uStandInPages.h"

#include "controls/EZXPBtn.h"
#include "controls/GradFill.h"
#include "controls/uIconList.h"
#include "foundation/Fileman.h"
#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/uProcMain.h"
#include "platform/uWinFiles.h"
#include "shell/uProcAgent.h"
#include "shell/uTranslateMode.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace cvn {

namespace {

using enum TPageType;

// The settings section shared by the scan page's values (UndoPath, the backup dates and the last
// scan's counts).
const QString kRegFix = QStringLiteral("RegFix");

/// The caption of a page: the text of its task button on the home page.
int PageCaptionText(TPageType page)
{
    switch (page) {
    case ptRegFix:
        return 105;
    case ptRegDefrag:
        return 292;
    case ptRegSearch:
        return 106;
    case ptRegCompare:
        return 317;
    case ptRegManage:
        return 270;
    case ptRegFullBackup:
        return 302;
    case ptRegFullRestore:
        return 303;
    case ptRegSmallRestore:
        return 198;
    case ptHome:
        break;
    }
    return 1;
}

/// The page's icon in the 48-pixel task icon list.
int PageIconIndex(TPageType page)
{
    // The list's own order, which differs from the caption switch above; ptHome falls back to 0.
    switch (page) {
    case ptRegFix:
        return 0;
    case ptRegSearch:
        return 1;
    case ptRegFullRestore:
        return 2;
    case ptRegSmallRestore:
        return 3;
    case ptRegFullBackup:
        return 4;
    case ptRegDefrag:
        return 5;
    case ptRegManage:
        return 6;
    case ptRegCompare:
        return 7;
    case ptHome:
        break;
    }
    return 0;
}

class TStandInPage : public TPageFrame
{
public:
    // Set in the constructor, so the mark is there before CreateFrame builds anything.
    explicit TStandInPage(TPageType page) : m_page(page) { setProperty(kStandInPageProperty, true); }

    // Layout from top to bottom: a row with the caption band and the help button, a row with the
    // page icon and the text, a stretch, and a row with the close button pushed to the right.
    void CreateFrame(QObject*) override
    {
        HelpContext = 1300;
        // The page keeps its own copy of the 20-pixel button icons; MakeButton points the help
        // button at this list, so it must be filled first.
        for (const QIcon& icon : hImageListBtn20())
            m_buttonIcons.Add(icon);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        auto* top = new QHBoxLayout();
        // The page header: the gradient band with the page's caption on it.
        m_header = new TGradientFill(this);
        m_header->setObjectName(QStringLiteral("GradientFillHeader"));
        m_header->SetBeginColor(13097206);
        m_header->SetEndColor(clWhite);
        m_header->SetFillDirection(TFillDirection::fdLeftToRight);
        m_header->setFixedHeight(28);
        m_caption = new QLabel(m_header);
        m_caption->setObjectName(QStringLiteral("LabelCaption"));
        // Translucent, so the band's gradient shows behind the caption.
        m_caption->setAttribute(Qt::WA_TranslucentBackground);
        m_caption->setContentsMargins(8, 0, 8, 0);
        QFont bold = m_caption->font();
        bold.setBold(true);
        m_caption->setFont(bold);
        auto* headerLayout = new QHBoxLayout(m_header);
        headerLayout->setContentsMargins(0, 0, 0, 0);
        headerLayout->addWidget(m_caption);
        // Icon 24 of the button list: MakeButton adds 25 for hover and pressed and 26 for
        // disabled.
        m_help = MakeButton(QStringLiteral("BitBtnHelp"), 24);
        // The frame's own BitBtnHelp field is given the same button.
        BitBtnHelp = m_help;
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("LabelStandIn"));
        m_text->setWordWrap(true);
        // -1: a text-only button.
        m_close = MakeButton(QStringLiteral("BtnClose"), -1);
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("ImagePage"));
        // value() gives a null icon for an index outside the list, so the label then gets an empty
        // pixmap.
        m_icon->setPixmap(hImageListTask48().value(PageIconIndex(m_page)).pixmap(48, 48));
        top->addWidget(m_header, 1);
        top->addWidget(m_help);
        layout->addLayout(top);
        auto* body = new QHBoxLayout();
        body->setSpacing(12);
        body->addWidget(m_icon, 0, Qt::AlignTop);
        body->addWidget(m_text, 1);
        layout->addLayout(body);
        layout->addStretch(1);
        auto* bottom = new QHBoxLayout();
        bottom->addStretch(1);
        bottom->addWidget(m_close);
        layout->addLayout(bottom);
        m_close->OnClick = [this](QObject*) { RunGuarded([this] { CloseFrame(); }); };
        // Run only after every widget exists, since it writes to the caption, the text and both
        // buttons.
        SetLangCaptions(this);
        procmain_SetLiveTranslateEvents(this);
    }

    void SetLangCaptions(QObject*) override
    {
        // The home page's task-button text for this page type, without its hotkey marker.
        m_caption->setText(StripHotkeyW(LangI(PageCaptionText(m_page))));
        m_text->setText(LangI(560));
        m_help->SetCaptionW(LangI(268));
        m_close->SetCaptionW(LangI(561));
        // Each button's width is the pixel advance of its caption (hotkey marker removed) plus 16
        // pixels scaled to the window's DPI; setFixedWidth then keeps the layout from changing it.
        // This repeats on each language change, so the width follows the new caption.
        for (TEZXPBtn* b : {m_help, m_close}) {
            const std::int64_t text = QFontMetrics(b->font()).horizontalAdvance(StripHotkeyW(b->CaptionW()));
            b->SetWidthToContent(text + ScaleDpi(GetWindowDpi(WndHandle(this)), 16));
            b->setFixedWidth(b->width());
        }
    }

private:
    /// A header or footer button: the line look of the pages, an icon of the button list (-1 none).
    TEZXPBtn* MakeButton(const QString& name, int icon)
    {
        auto* b = new TEZXPBtn(this);
        b->setObjectName(name);
        b->SetbAllowXPTheme(false);
        b->SetbBorderLine(true);
        b->SetbBorderOnMouse(true);
        b->SetColorLineBorder(7051731);
        b->SetColorOnMouseBorder(6587374);
        b->SetiBorderRoundX(4);
        b->SetiBorderRoundY(4);
        b->SetMargin(4);
        b->SetSpacing(4);
        b->setCursor(Qt::PointingHandCursor);
        // The height is also scaled to the window's DPI: 28 pixels at the base DPI.
        b->setFixedHeight(ScaleDpi(GetWindowDpi(WndHandle(this)), 28));
        // Example: icon 24 gives 24 at rest, 25 on hover and when pressed, and 26 when disabled.
        if (icon >= 0) {
            b->SetHImageList(&m_buttonIcons);
            b->SetImageIndexRest(icon);
            b->SetImageIndexOver(icon + 1);
            b->SetImageIndexDown(icon + 1);
            b->SetImageIndexDisabled(icon + 2);
        } else {
            // Replaces the margin of 4 set above for buttons without an icon.
            b->SetMargin(-1);
        }
        return b;
    }

    TPageType m_page;
    // The buttons hold a pointer to this list, so it has to live as long as the page does.
    TIconList m_buttonIcons{20, 20};
    TGradientFill* m_header = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_icon = nullptr;
    TEZXPBtn* m_help = nullptr;
    TEZXPBtn* m_close = nullptr;
};

// The stored folder first goes through procmain_SetInitBackupPath; only a non-empty result that
// lacks a trailing backslash gets one, so "C:\Undo" becomes "C:\Undo\" and "" stays "".
QString FixFolder(QString folder)
{
    procmain_SetInitBackupPath(folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    return folder;
}

} // namespace

// Callers get null for ptHome and must check for it.
TPageFrame* MakeStandInPage(TPageType page)
{
    if (page == ptHome)
        return nullptr;
    return new TStandInPage(page);
}

QString UndoFolderOfScanPage()
{
    // Without main settings the answer is empty, just as for an unset value.
    if (!Svc().MainSettings)
        return {};
    return Svc().MainSettings->ReadString(kRegFix, QStringLiteral("UndoPath"), QString());
}

TScanResults RF_ReadPrevSessionResults(TNTSettingsStorageW& storage)
{
    TScanResults r;
    // Missing values leave dates at 0 and both counts at -1, so "never scanned" differs from a
    // scan that found nothing.
    r.DateLastRegistryScan = storage.ReadFloat(QStringLiteral("Main"), QStringLiteral("DateLastRegistryScan"), 0);
    r.DateLastFullBackup = storage.ReadInteger(kRegFix, QStringLiteral("DateLastFullBackup"), 0);
    r.DateLastSysBackup = storage.ReadInteger(kRegFix, QStringLiteral("DateLastSysBackup"), 0);
    r.LastScanEntriesFound = storage.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesFound"), -1);
    r.LastScanEntriesCorrected = storage.ReadInteger(kRegFix, QStringLiteral("LastScanEntriesCorrected"), -1);
    return r;
}

TDefragResults RC_LoadPrevSessionResults(TNTSettingsStorageW& storage)
{
    TDefragResults r;
    r.DateLastRegDefrag = storage.ReadFloat(QStringLiteral("RegDefrag"), QStringLiteral("DateLastRegDefrag"), 0);
    r.SavedBytes = storage.ReadInt64(QStringLiteral("RegDefrag"), QStringLiteral("LastRegDefragSavedBytes"), 0);
    r.TotalBytes = storage.ReadInt64(QStringLiteral("RegDefrag"), QStringLiteral("LastRegDefragTotalBytes"), 0);
    return r;
}

QStringList LoadPrevSessionKeywords(TNTSettingsStorageW& storage)
{
    const QString section = QStringLiteral("RegSearch\\SearchStrings");
    TWStrList names;
    // Example: the names "foo" (value "1"), "bar" (value "0") and "" give just ["foo"]; empty
    // names are skipped whatever their value.
    storage.ReadSection(section, &names);
    QStringList out;
    for (int i = 0; i < names.GetCount(); ++i) {
        const QString name = names.Strings(i);
        if (!name.isEmpty() && storage.ReadString(section, name, QString()) == QLatin1String("1"))
            out << name;
    }
    return out;
}

std::int32_t CountFilesW(const QString& folder, const QString& mask, std::int64_t* size)
{
    std::int32_t count = 0;
    std::int64_t total = 0;
    // An empty folder skips the search, giving count 0 and size 0.
    if (!folder.isEmpty()) {
        TFileSearchRecW rec;
        // The search mask leaves out bit 16, and the test below also skips any entry that still
        // has it, so only entries without bit 16 are counted (the subfolder walk in
        // RRF_LoadPrevSessionResults takes bit 16 to mean a folder).
        DWORD err = FindFirstW(PathJoinW(folder, mask), 63 & ~16u, rec);
        // A result of 0 means an entry was found; any other code ends the walk.
        while (err == 0) {
            if ((rec.Attr & 16u) == 0) {
                ++count;
                total += rec.Size;
            }
            err = FindNextW(rec);
        }
        FindCloseW(rec);
    }
    // The size is written whenever a pointer is given, 0 included.
    if (size)
        *size = total;
    return count;
}

void SNP_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, std::int32_t& count, std::int64_t& size)
{
    folder = FixFolder(storage.ReadString(QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"), QString()));
    // The count and size of the snapshot files come from the folder after FixFolder has run on it.
    count = CountFilesW(folder, QStringLiteral("*.snp"), &size);
}

void RBF_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, double& date)
{
    folder =
        FixFolder(storage.ReadString(QStringLiteral("RegFullBackup"), QStringLiteral("FullBackupPath"), QString()));
    date = storage.ReadFloat(QStringLiteral("RegFullBackup"), QStringLiteral("DateLastFullRegBackup"), 0);
}

std::int64_t RBF_GetFullBackupsSize(const QString& folder)
{
    // An empty folder answers 0 without calling GetFolderSizeW.
    return folder.isEmpty() ? 0 : GetFolderSizeW(folder);
}

void RRF_LoadPrevSessionResults(TNTSettingsStorageW& storage, std::int32_t& count, double& latest)
{
    QString folder;
    double date = 0;
    RBF_LoadPrevSessionResults(storage, folder, date);
    // Both outputs are reset after the folder is read, so an empty folder returns 0 and 0.
    count = 0;
    latest = 0;
    if (folder.isEmpty())
        return;
    // A backup is a subfolder whose "CVN_backups.ini" has a section named after it with a date.
    TFileSearchRecW rec;
    // Mask 63 includes folders here; "." and ".." are skipped below.
    DWORD err = FindFirstW(PathJoinW(folder, QStringLiteral("*")), 63, rec);
    while (err == 0) {
        if ((rec.Attr & 16u) != 0 && rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) {
            const QString ini = PathJoinW(PathJoinW(folder, rec.Name), QStringLiteral("CVN_backups.ini"));
            if (FileExistsW(ini)) {
                // Example: a subfolder "B1" whose CVN_backups.ini holds Date in section [B1] with
                // a value above 0 counts; a missing file, section or Date, or a Date of 0 or less,
                // does not.
                TNTSettingsStorageW backups(ini, TStorageKind::skIniFile);
                const double d = backups.ReadFloat(rec.Name, QStringLiteral("Date"), 0);
                if (d > 0) {
                    ++count;
                    // The latest date is the largest one among the backups that counted.
                    latest = std::max(latest, d);
                }
            }
        }
        err = FindNextW(rec);
    }
    FindCloseW(rec);
}

void RB_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, std::int32_t& count)
{
    folder = FixFolder(storage.ReadString(kRegFix, QStringLiteral("UndoPath"), QString()));
    // No size pointer is given, so only the number of files is counted.
    count = CountFilesW(folder, QStringLiteral("*.reg"));
}

} // namespace cvn
