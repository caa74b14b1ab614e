#include "shell/uStandInPages.h"

#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uWinFiles.h"
#include "shell/uPlainControls.h"
#include "shell/uProcAgent.h"
#include "shell/uProcMain.h"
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

const QString kRegFix = QStringLiteral("RegFix");

/// The caption of a page: the text of its task button on the home page.
int PageCaptionText(TPageType page)
{
    switch (page) {
    case ptRegFix: return 105;
    case ptRegDefrag: return 292;
    case ptRegSearch: return 106;
    case ptRegCompare: return 317;
    case ptRegManage: return 270;
    case ptRegFullBackup: return 302;
    case ptRegFullRestore: return 303;
    case ptRegSmallRestore: return 198;
    case ptHome: break;
    }
    return 1;
}

/// The page's icon in the 48-pixel task icon list.
int PageIconIndex(TPageType page)
{
    switch (page) {
    case ptRegFix: return 0;
    case ptRegSearch: return 1;
    case ptRegFullRestore: return 2;
    case ptRegSmallRestore: return 3;
    case ptRegFullBackup: return 4;
    case ptRegDefrag: return 5;
    case ptRegManage: return 6;
    case ptRegCompare: return 7;
    case ptHome: break;
    }
    return 0;
}

class TStandInPage : public TPageFrame
{
public:
    explicit TStandInPage(TPageType page) : m_page(page) {}

    void CreateFrame(QObject*) override
    {
        HelpContext = 1300;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        auto* top = new QHBoxLayout();
        // The controls of this page: plain stand-ins made in this one spot.
        m_header = MakeGradientBand(this, QStringLiteral("GradientFillHeader"), ColorFromBgr(13097206), 28);
        BitBtnHelp = MakeImageButton(this, QStringLiteral("BitBtnHelp"), hImageListBtn20.value(24), 20);
        m_text = new QLabel(this);
        m_text->setObjectName(QStringLiteral("LabelStandIn"));
        m_text->setWordWrap(true);
        m_close = MakeImageButton(this, QStringLiteral("BtnClose"), QIcon(), 20);
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("ImagePage"));
        m_icon->setPixmap(hImageListTask48.value(PageIconIndex(m_page)).pixmap(48, 48));
        top->addWidget(m_header, 1);
        top->addWidget(BitBtnHelp);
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
        connect(m_close, &QAbstractButton::clicked, this, [this] { RunGuarded([this] { CloseFrame(); }); });
        SetLangCaptions(this);
        procmain_SetLiveTranslateEvents(this);
    }

    void SetLangCaptions(QObject*) override
    {
        m_header->setText(StripHotkeyText(LangI(PageCaptionText(m_page))));
        m_text->setText(LangI(560));
        BitBtnHelp->setText(LangI(268));
        m_close->setText(LangI(561));
        FitButtonWidth(BitBtnHelp);
        FitButtonWidth(m_close);
    }

private:
    static QString StripHotkeyText(const QString& s)
    {
        QString out = s;
        out.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        out.remove(QLatin1Char('&'));
        out.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        return out;
    }

    TPageType m_page;
    QLabel* m_header = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_icon = nullptr;
    QAbstractButton* m_close = nullptr;
};

QString FixFolder(QString folder)
{
    procmain_SetInitBackupPath(folder);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    return folder;
}

} // namespace

TPageFrame* MakeStandInPage(TPageType page)
{
    if (page == ptHome)
        return nullptr;
    return new TStandInPage(page);
}

QString UndoFolderOfScanPage()
{
    if (!MainSettings)
        return {};
    return MainSettings->ReadString(kRegFix, QStringLiteral("UndoPath"), QString());
}

TScanResults RF_ReadPrevSessionResults(TNTSettingsStorageW& storage)
{
    TScanResults r;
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
    if (!folder.isEmpty()) {
        TFileSearchRecW rec;
        DWORD err = FindFirstW(PathJoinW(folder, mask), 63 & ~16u, rec);
        while (err == 0) {
            if ((rec.Attr & 16u) == 0) {
                ++count;
                total += rec.Size;
            }
            err = FindNextW(rec);
        }
        FindCloseW(rec);
    }
    if (size)
        *size = total;
    return count;
}

void SNP_LoadPrevSessionResults(TNTSettingsStorageW& storage, QString& folder, std::int32_t& count,
                                std::int64_t& size)
{
    folder = FixFolder(storage.ReadString(QStringLiteral("RegSnapshots"), QStringLiteral("SnapshotPath"), QString()));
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
    return folder.isEmpty() ? 0 : GetFolderSizeW(folder);
}

void RRF_LoadPrevSessionResults(TNTSettingsStorageW& storage, std::int32_t& count, double& latest)
{
    QString folder;
    double date = 0;
    RBF_LoadPrevSessionResults(storage, folder, date);
    count = 0;
    latest = 0;
    if (folder.isEmpty())
        return;
    // A backup is a subfolder whose "CVN_backups.ini" has a section named after it with a date.
    TFileSearchRecW rec;
    DWORD err = FindFirstW(PathJoinW(folder, QStringLiteral("*")), 63, rec);
    while (err == 0) {
        if ((rec.Attr & 16u) != 0 && rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) {
            const QString ini = PathJoinW(PathJoinW(folder, rec.Name), QStringLiteral("CVN_backups.ini"));
            if (FileExistsW(ini)) {
                TNTSettingsStorageW backups(ini, TStorageKind::skIniFile);
                const double d = backups.ReadFloat(rec.Name, QStringLiteral("Date"), 0);
                if (d > 0) {
                    ++count;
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
    count = CountFilesW(folder, QStringLiteral("*.reg"));
}

std::int32_t RM_GetNumberOfPlugins(const QString& folder)
{
    if (folder.isEmpty())
        return 0;
    std::int32_t count = 0;
    TFileSearchRecW rec;
    DWORD err = FindFirstW(PathJoinW(folder, QStringLiteral("*64.DLL")), 63 & ~16u, rec);
    while (err == 0) {
        // Reading the file is enough to see the exported name; loading it would run its code.
        QFile f(WinPathToHostPath(PathJoinW(folder, rec.Name)));
        if (f.open(QIODevice::ReadOnly) && f.size() < (64 << 20) && f.readAll().contains("GetHandlersCount"))
            ++count;
        err = FindNextW(rec);
    }
    FindCloseW(rec);
    return count;
}

} // namespace cvn
