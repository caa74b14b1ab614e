// The restore mode of the full backup and restore page: the backups of the full-backup folder
// with their hives, the checks and keys of the backup list, deleting backups and queueing the
// chosen hives of one for the next opening of the machine.
#include "tools/uRegBackupFull.h"
#include "tools/uRegBackupFull_Internal.h"

#include "foundation/Fileman.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uRestorePoint.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeName.h"
#include "platform/uWinFiles.h"
#include "tools/uToolHeader.h"
#include "tools/uToolHooks.h"
#include "tools/uToolSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace cvn {

using namespace fullbackuppage;

namespace {

/// The backups list's width at design size.
constexpr int kBackupsListWidth = 200;
/// The date of a backup row.
constexpr int kDateRole = Qt::UserRole + 4;

/// A date in days since 30 December 1899, as the user's short date and time.
QString DaysToText(double days)
{
    if (days <= 0)
        return QString();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime when = base.addMSecs(std::llround(days * 86400000.0));
    return QLocale().toString(when, QLocale::ShortFormat);
}

/// A row of the backups list: it sorts through the page's compare of two backup rows.
class TBackupRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        for (const QObject* o = treeWidget(); o; o = o->parent())
            if (const auto* page = qobject_cast<const TCVN_RegBackupFull*>(o))
                return page->RRF_ListViewBackupsCompare(this, &other) < 0;
        return false;
    }
};

} // namespace

QStringList TCVN_RegBackupFull::CheckedBackupFiles() const
{
    QStringList files;
    for (int i = 0; i < RRF_ListViewHives->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = RRF_ListViewHives->topLevelItem(i);
        if (row->data(0, kHiveRowRole).toBool() && row->checkState(0) == Qt::Checked)
            files << row->data(0, Qt::UserRole + 5).toString();
    }
    return files;
}

void TCVN_RegBackupFull::RRF_DestroyListViewBackupsData()
{
    RRF_ListViewBackups->clear();
    m_backups.clear();
}

void TCVN_RegBackupFull::RRF_ShowBackupsCallbackProcAdd(int index)
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ShowBackupsCallbackProcAdd");
    TCvnServices& services = Services();
    const TFullBackupInfo& b = m_backups[index];
    auto* row = new TBackupRow(RRF_ListViewBackups);
    row->setData(0, kDateRole, b.Date);
    QString label = DaysToText(b.Date);
    // Backups made within one second differ only by their folder's name.
    for (int j = 0; j < m_backups.size(); ++j)
        if (j != index && DaysToText(m_backups[j].Date) == label) {
            label += QStringLiteral(" (") + b.Name + QLatin1Char(')');
            break;
        }
    // A backup that lacks a hive it was to hold is no registry of one moment: the row says which.
    if (!b.Complete())
        label += QStringLiteral(" (") + FormatWinW(LangI(services, 2014), {b.Lacking.join(QStringLiteral(", "))}) +
                 QLatin1Char(')');
    // A backup whose index cannot be read has no date to show: its folder and why instead.
    if (b.Damaged())
        label = b.Name + QStringLiteral(" (") + b.Damage + QLatin1Char(')');
    row->setText(0, label);
    row->setToolTip(0, b.Folder);
    row->setData(0, Qt::UserRole, index);
    if (!b.IsBackup()) {
        // A folder that looks like a backup and is none: greyed by its name, why in its tip, never chosen.
        row->setText(0, b.Name);
        row->setToolTip(0, b.NotABackup);
        row->setFlags(Qt::NoItemFlags);
        return;
    }
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
}

void TCVN_RegBackupFull::RRF_ShowBackups()
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ShowBackups");
    TCvnServices& services = Services();
    const QScopedValueRollback guard(m_updating, true);
    // The status line speaks of the folder in the field: what it said of another folder goes, and so
    // does the reason an earlier listing of this one gave (it is given again below when it holds).
    if (m_viewFolder != m_listedFolder || (!m_listedReason.isEmpty() && LblStatus2->text() == m_listedReason))
        SetStatus(m_viewFolder != m_listedFolder ? QStringLiteral("") : QString(), QString());
    m_listedFolder = m_viewFolder;
    const QString statusBefore = LblStatus2->text();
    RRF_DestroyListViewBackupsData();
    RRF_ListViewHives->clear();
    if (!m_viewFolder.isEmpty())
        (void)RemoveAbandonedFullBackups(m_viewFolder); // what killed backups left is no backup
    // A folder the backups cannot take (no drive and root, a link on the way) lists nothing: it says why.
    if (const QString problem = m_viewFolder.isEmpty() ? QString() : FullBackupRootProblem(m_viewFolder);
        !problem.isEmpty())
        SetStatus(QString(),
                  QStringLiteral("The backups under %1 are not listed: %2").arg(ShownPath(m_viewFolder), problem));
    // Folders that look like backups and are none (renamed, without their index) are listed last.
    QList<TFullBackupInfo> others;
    m_backups = m_viewFolder.isEmpty() ? QList<TFullBackupInfo>() : ListFullBackups(m_viewFolder, &others);
    m_backups += others;
    for (int i = 0; i < m_backups.size(); ++i)
        RRF_ShowBackupsCallbackProcAdd(i);
    m_listedReason = LblStatus2->text() != statusBefore ? LblStatus2->text() : QString();
    // A listing shows the newest backup first.
    m_backupsOrder = Qt::DescendingOrder;
    RRF_ListViewBackups->header()->setSortIndicator(0, m_backupsOrder);
    RRF_ListViewBackups->sortItems(0, m_backupsOrder);
    // The size of everything below the backup folder, in whole megabytes, or kilobytes below one
    // megabyte, as the home page gives it: backups of a few hundred kilobytes do not read "0 MB".
    RRF_LabelTotalSize->setText(
        procmain_SizeTextW(services, 404, m_viewFolder.isEmpty() ? 0 : GetFolderSizeW(m_viewFolder)));
    if (QTreeWidgetItem* first = RRF_ListViewBackups->topLevelItem(0); first && (first->flags() & Qt::ItemIsEnabled))
        RRF_ListViewBackups->setCurrentItem(first);
    RRF_FitBackupsPanel();
    RRF_ListViewBackupsSelectItem();
}

void TCVN_RegBackupFull::RRF_FitBackupsPanel()
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_FitBackupsPanel");
    QTreeWidget* list = RRF_ListViewBackups;
    list->ensurePolished();
    // The widest row (check box and date) or the heading, the list's frame and room for its
    // scroll bar, which comes with more backups than rows in view.
    const int column =
        std::max(list->header()->sectionSizeHint(0), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(0));
    // While it lists no backup it keeps its width at design size; else the hives beside it get
    // what its dates leave.
    const int needed = std::max(
        {column + 2 * list->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list),
         RRF_LabelTotalSize->sizeHint().width(), RRF_BtnDeleteBackup->sizeHint().width(),
         list->topLevelItemCount() > 0 ? 0 : kBackupsListWidth});
    // The column takes what its texts need; the stretch gives it the rest of the list.
    list->setColumnWidth(0, column);
    // The hives beside it keep room for their key paths.
    const int room = RRF_Splitter1->width() - RRF_Splitter1->handleWidth() - ScaleDpi(WidgetDpi(this), 200);
    const int width = RRF_Splitter1->width() > 0 ? std::min(needed, std::max(room, 0)) : needed;
    RRF_PanelBackups->setMinimumWidth(width);
    QList<int> sizes = RRF_Splitter1->sizes();
    if (sizes.size() == 2 && sizes[0] < width) {
        sizes[1] = std::max(sizes[1] - (width - sizes[0]), 0);
        sizes[0] = width;
        RRF_Splitter1->setSizes(sizes);
    }
}

namespace {

/// The hive files of a backup (relative to its folder, lower case) with the root and key each holds.
QHash<QString, QString> BackupHiveKeys(const QString& folder)
{
    QHash<QString, QString> keys;
    std::unique_ptr<THiveListDll> list = RRF_CreateHiveList(folder);
    if (!list)
        return keys;
    for (THiveListDll::TItem i = list->GetFirst(); i; i = list->GetNext(i)) {
        const QString key = RootKeyToNameW(list->GetItemRootKey(i)) + QLatin1Char('\\') + list->GetItemKeyName(i);
        QString relative = list->GetItemFileName(i);
        if (!FileExistsW(PathJoinW(folder, relative)))
            relative = PathJoinW(list->GetItemKeyName(i), list->GetItemFileName(i));
        keys.insert(relative.toLower(), key);
    }
    RRF_DestroyHiveList(list);
    return keys;
}

} // namespace

void TCVN_RegBackupFull::RRF_ListViewBackupsSelectItem()
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ListViewBackupsSelectItem");
    TCvnServices& services = Services();
    RRF_ListViewHives->clear();
    const QTreeWidgetItem* current = RRF_ListViewBackups->currentItem();
    if (!current) {
        RRF_LabelSelectedDate->setText(FormatWinW(LangI(services, 481), {QString()}));
        UpdateSelAllCaption(); // no hive shown: no count of another backup's hives
        SetEnabledItems();
        return;
    }
    RRF_LoadBackupedHives(m_backups[current->data(0, Qt::UserRole).toInt()]);
}

void TCVN_RegBackupFull::RRF_LoadBackupedHives(const TFullBackupInfo& b)
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_LoadBackupedHives");
    TCvnServices& services = Services();
    RRF_ListViewHives->clear();
    const QString lacking =
        b.Complete() ? QString()
                     : QStringLiteral(" (") +
                           FormatWinW(LangI(services, 2014), {b.Lacking.join(QStringLiteral(", "))}) + QLatin1Char(')');
    RRF_LabelSelectedDate->setText(FormatWinW(LangI(services, 481), {DaysToText(b.Date)}) + lacking);
    const QHash<QString, QString> keys = BackupHiveKeys(b.Folder);
    {
        const QScopedValueRollback guard(m_updating, true);
        std::int64_t total = 0;
        for (const QString& file : b.HiveFiles) {
            auto* row = new THiveRow(RRF_ListViewHives);
            row->setData(0, kHiveRowRole, true);
            row->setData(0, Qt::UserRole + 5, file);
            // Each hive by the key it holds; a file the machine has no hive for keeps its name.
            row->setText(kColCaption, keys.value(file.toLower(), ExtractFileNameW(file)));
            // The file as the backup holds it; the whole path in its tip.
            row->setText(kColFile, file);
            row->setToolTip(kColFile, b.Folder + QLatin1Char('\\') + file);
            const std::int64_t size = std::max<std::int64_t>(GetFileSizeW(b.Folder + QLatin1Char('\\') + file), 0);
            total += size;
            row->setText(kColSize, Thousands(size));
            row->setData(kColSize, kSizeRole, qlonglong(size));
            row->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Qt::Checked);
            SetHivePicture(row, kHivePictureListed);
            if (b.Lacking.contains(file, Qt::CaseInsensitive))
                row->setText(kColStatus, LangI(services, 2015));
        }
        // The hives the backup was to hold and lacks: shown, never offered for a restore.
        for (const QString& file : b.Lacking) {
            if (b.HiveFiles.contains(file, Qt::CaseInsensitive))
                continue;
            auto* row = new THiveRow(RRF_ListViewHives);
            row->setText(kColCaption, ExtractFileNameW(file));
            row->setText(kColStatus, LangI(services, 2015));
            row->setText(kColFile, file);
            row->setToolTip(kColFile, b.Folder + QLatin1Char('\\') + file);
            row->setFlags(Qt::ItemIsEnabled);
            SetHivePicture(row, kHivePictureListed);
        }
        auto* totalRow = new THiveRow(RRF_ListViewHives);
        totalRow->setFlags(Qt::ItemIsEnabled);
        QFont bold = totalRow->font(0);
        bold.setBold(true);
        for (int c = 0; c < 4; ++c)
            totalRow->setFont(c, bold);
        totalRow->setText(kColCaption, LangI(services, 477));
        totalRow->setText(kColSize, Thousands(total));
        totalRow->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);
    }
    UpdateSelAllCaption();
    if (b.Restored > 0)
        RRF_ListViewHives->setToolTip(FormatWinW(LangI(services, 1301), {DaysToText(b.Restored)}));
    SetEnabledItems();
}

void TCVN_RegBackupFull::RRF_ListViewBackupsItemChecked(QTreeWidgetItem* row)
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ListViewBackupsItemChecked");
    if (m_updating || !row)
        return;
    if (row->checkState(0) == Qt::Checked && RRF_ListViewBackups->currentItem() != row)
        RRF_ListViewBackups->setCurrentItem(row);
    SetEnabledItems();
}

void TCVN_RegBackupFull::RRF_ListViewBackupsKeyUp(int key)
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ListViewBackupsKeyUp");
    if (key == Qt::Key_Delete && RRF_ListViewBackups->currentItem())
        RRF_BtnDeleteBackupClick();
}

int TCVN_RegBackupFull::RRF_ListViewBackupsCompare(const QTreeWidgetItem* row1, const QTreeWidgetItem* row2) const
{
    if (!row1 || !row2 || row1 == row2)
        return 0;
    const double a = row1->data(0, kDateRole).toDouble();
    const double b = row2->data(0, kDateRole).toDouble();
    return a < b ? -1 : (b < a ? 1 : 0);
}

void TCVN_RegBackupFull::RRF_ListViewBackupsColumnClick(int column)
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ListViewBackupsColumnClick");
    if (column != 0)
        return;
    // The direction is the page's own: the heading may have turned its mark before it reported the
    // click, or not at all.
    m_backupsOrder = m_backupsOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    RRF_ListViewBackups->header()->setSortIndicator(0, m_backupsOrder);
    RRF_ListViewBackups->sortItems(0, m_backupsOrder);
    if (QTreeWidgetItem* current = RRF_ListViewBackups->currentItem())
        RRF_ListViewBackups->scrollToItem(current);
}

void TCVN_RegBackupFull::RRF_ListViewHivesChange(QTreeWidgetItem* row, int column)
{
    if (m_updating || column != 0 || !row)
        return;
    const QScopedValueRollback guard(m_updating, true);
    if (!row->data(0, kHiveRowRole).toBool()) {
        row->setData(0, Qt::CheckStateRole, QVariant()); // the total row is never checked
        return;
    }
    UpdateSelAllCaption();
    SetEnabledItems();
}

void TCVN_RegBackupFull::RRF_ChBoxSelAllClick()
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_ChBoxSelAllClick");
    if (m_updating)
        return;
    const QScopedValueRollback guard(m_updating, true);
    const bool on = RRF_ChBoxSelAll->isChecked();
    for (int i = 0; i < RRF_ListViewHives->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = RRF_ListViewHives->topLevelItem(i);
        if (row->data(0, kHiveRowRole).toBool())
            row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
    UpdateSelAllCaption();
    SetEnabledItems();
}

void TCVN_RegBackupFull::RRF_RestoreFullBackup()
{
    TTraceScope trace("TCVN_RegBackupFull.RRF_RestoreFullBackup");
    TCvnServices& services = Services();
    const QTreeWidgetItem* current = RRF_ListViewBackups->currentItem();
    if (m_busy || !current)
        return;
    const TFullBackupInfo b = m_backups[current->data(0, Qt::UserRole).toInt()];
    const QStringList files = CheckedBackupFiles();
    if (files.isEmpty())
        return;
    // The question names every hive of the machine that will be replaced.
    QStringList hives;
    for (int i = 0; i < RRF_ListViewHives->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = RRF_ListViewHives->topLevelItem(i);
        if (row->data(0, kHiveRowRole).toBool() && row->checkState(0) == Qt::Checked)
            hives << row->text(kColCaption);
    }
    if (procagent_MsgDlg(services,
                         FormatWinW(LangM(services, 2003), {DaysToText(b.Date), hives.join(QLatin1Char('\n'))}),
                         MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, 0) != IDYES)
        return;
    m_busy = true;
    SetEnabledItems();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    SetStatus(LangI(services, 303), LangI(services, 166));
    TFullRestoreResult result;
    Header->SetCurrentStep(2);
    // The opening that carries the restore out tells it by this title (see `RRF_TakeAppliedRestoreNotice`).
    const bool ok =
        RestoreFullBackup(b.Folder, m_folder, result, files, FormatWinW(LangI(services, 2009), {DaysToText(b.Date)}));
    Header->SetCurrentStep(1);
    QApplication::restoreOverrideCursor();
    m_busy = false;
    // The safety backup of every current hive is a full backup of its own: the date of the last one
    // follows it (the home page falls back on that date where it cannot list the folder).
    if (TFullBackupInfo safety; !result.SafetyFolder.isEmpty() &&
                                ReadFullBackup(result.SafetyFolder, safety, nullptr) &&
                                safety.Date > dtLastFullRegBackup) {
        dtLastFullRegBackup = safety.Date;
        if (services.Settings().MainSettings)
            RBF_SavePrevSessionResults(*services.Settings().MainSettings);
    }
    RRF_ShowBackups();
    SetEnabledItems();
    if (ok) {
        SetStatusNotice(FormatWinW(LangI(services, 1302), {int(result.Queued.size())}) +
                            (result.Error.isEmpty() ? QString() : QStringLiteral("\n") + result.Error),
                        kNoticeInfo);
        OfferRestart(LangM(services, 2004));
    } else {
        SetStatusNotice(result.Error, kNoticeError);
        procagent_MsgDlg(services, result.Error, MB_ICONERROR | MB_OK, kHelpRestore);
    }
}

void TCVN_RegBackupFull::OfferRestart(const QString& text)
{
    TTraceScope trace("TCVN_RegBackupFull.OfferRestart");
    TCvnServices& services = Services();
    // Only the program restarts: the machine is closed and its next opening carries the queued
    // replacements out. The host is never restarted.
    if (procagent_MsgDlg(services, text, MB_ICONQUESTION | MB_YESNO, 0) == IDYES)
        services.Shell().bRestartAfterUpdate = true;
}

QString RRF_TakeAppliedRestoreNotice(TCvnServices& services)
{
    TTraceScope trace("RRF_TakeAppliedRestoreNotice");
    return RRF_AppliedRestoreText(services, TMachine::HasCurrent() ? TakeAppliedAtOpening(TMachine::Current().Folder())
                                                                   : TOpeningReport());
}

QString RRF_AppliedRestoreText(TCvnServices& services, const TOpeningReport& report)
{
    // What the machine's opening carried out of its hive queue says itself what was put back and
    // under which title it was queued: full restores and restore points alike.
    if (report.Restored.isEmpty())
        return report.Notice.join(QLatin1Char('\n'));
    const QStringList lines = report.Restored;
    // A restore queued without a title is named by what it put back.
    const QString what =
        report.Restores.isEmpty() ? lines.join(QStringLiteral(", ")) : report.Restores.join(QStringLiteral(", "));
    QString text = FormatWinW(LangM(services, 2005), {what});
    if (!lines.isEmpty())
        text += QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
    if (!report.Notice.isEmpty())
        text += QLatin1Char('\n') + report.Notice.join(QLatin1Char('\n'));
    return text;
}

void TCVN_RegBackupFull::DeleteBackupsClick()
{
    TTraceScope trace("TCVN_RegBackupFull.DeleteBackupsClick");
    TCvnServices& services = Services();
    QStringList folders;
    QStringList dates;
    for (int i = 0; i < RRF_ListViewBackups->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = RRF_ListViewBackups->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked) {
            folders << m_backups[row->data(0, Qt::UserRole).toInt()].Folder;
            dates << row->text(0);
        }
    }
    if (folders.isEmpty() || m_busy)
        return;
    if (procagent_MsgDlg(services,
                         FormatWinW(LangM(services, 2006), {int(folders.size()), dates.join(QLatin1Char('\n'))}),
                         MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2, 0) != IDYES)
        return;
    QStringList failed;
    for (const QString& folder : folders) {
        QString why;
        if (!RRF_DeleteBackupByPath(folder, &why))
            failed << why;
    }
    if (!failed.isEmpty())
        procagent_MsgDlg(services, LangM(services, 1303) + QStringLiteral("\n\n") + failed.join(QLatin1Char('\n')),
                         MB_ICONERROR | MB_OK, 0);
    RRF_ShowBackups();
}

std::unique_ptr<THiveListDll> RRF_CreateHiveList(const QString& folder)
{
    return CreateHiveListDllForRestore(nullptr, folder, QString(), QString());
}

void RRF_DestroyHiveList(std::unique_ptr<THiveListDll>& list)
{
    list.reset();
}

bool RRF_DeleteBackupByPath(const QString& folder, QString* why)
{
    TTraceScope trace("RRF_DeleteBackupByPath");
    QStringList failed;
    const bool ok = DeleteFullBackups({folder}, &failed);
    if (why)
        *why = failed.join(QLatin1Char('\n'));
    return ok;
}

} // namespace cvn
