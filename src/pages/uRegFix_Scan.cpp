// The scan and the fix of the scan-and-fix page: the engine's hooks, the start and the end of a
// scan, stopping, closing during a scan, the undo file and the fix, and the text export.

#include "pages/uRegFix_Controls.h"

#include "pages/uRegFix.h"

#include "engine/analyz_reg_common.h"
#include "engine/uEntriesGroups.h"
#include "engine/uFileSearchW.h"
#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "foundation/uWinNames.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uFileDialogs.h"
#include "pagekit/uPageTypes.h"
#include "pagekit/uProcMain.h"
#include "pagekit/uResultEntryDraw.h"
#include "pagekit/uServices.h"
#include "pages/uEntryCommands.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uRestorePoints.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

namespace cvn {

namespace {

/// How long a close waits for the stopped passes before it closes anyway (the engine's own
/// destructor waits for its workers).
/// "Without a complete backup, ... undone through the restore point made before the scan, or
/// through its undo file."
constexpr int kMsgUndoByRestorePoint = 2014;
/// The same for the system backup of the releases that make a system-state backup.
constexpr int kMsgUndoBySystemBackup = 2015;
constexpr int kCloseWaitLimitMs = 10000;
constexpr int kCloseWaitStepMs = 50;

bool PassesRunning(const TRegFixClass* e)
{
    return e && (e->IsCountRegRunning() || e->IsCountDirsRunning() || e->IsRegScanRunning() || e->IsDirScanRunning());
}

/// The bytes the undo file's name takes in its folder, with the separator before it: the name as the fix
/// writes it (".reg" added to a name without a dot).
qsizetype UndoFileRoom(const QString& name)
{
    const QString written = name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".reg");
    return 1 + QFile::encodeName(written).size();
}

/// "Cannot write into the folder ..." and why. The formatted text keeps its limit of 1,024 characters:
/// a folder too long for it is named with its middle left out, as the reason names it.
QString UndoFolderMessage(TCvnServices& services, const QString& folder, const QString& reason)
{
    const QString whole = FormatWithPathW(RF_TextM(services, 16), folder);
    return reason.isEmpty() ? whole : whole + QLatin1Char(' ') + reason;
}

} // namespace

// ---- engine hooks -------------------------------------------------------------------------------

void TCVN_RegFix::BindEngineHooks()
{
    TTraceScope trace("TCVN_RegFix.BindEngineHooks");
    TRegFixClass& e = *m_engine;
    // The key count sets the bar of the registry pass, the folder count that of the folder pass. The
    // engine also hands over the folder count when it ends while the registry pass is still being
    // started (neither pass runs yet): the registry pass's bar keeps the keys counted.
    e.OnCountFinished = [this](std::int64_t count) {
        // A refused pass shows no bar (its box may still be open when the count ends).
        if (bScanRefused)
            return;
        if (bScanDirsRunning)
            Progress->SetProgressMax(count, true);
        else if (bScanRegRunning && m_engine)
            Progress->SetProgressMax(std::int64_t(m_engine->iKeysCountedTotal), true);
    };
    e.OnRegScanFinished = [this](TRegFixClass*) { ScanRegFinished(); };
    e.OnDirScanFinished = [this](TRegFixClass*) { ScanDirsFinished(); };
    // Whether the pass that met the mutex ran at all, the engine tells at its end (LastPassRefused).
    // Behind its box the page already says that the scan did not run, beside the last results.
    // A folder pass refused after the registry pass leaves that pass's entries listed and recorded:
    // only the search for missing files did not run.
    e.OnScanMutexFound = [this](TRegFixClass* engine) {
        if (engine && engine->LastFolderPassRefused() && bScanDirsRunning && !bScanRegRunning)
            ShowFolderPassRefused();
        else
            ShowScanRefused();
        procagent_MsgDlg(Services(), RF_TextM(Services(), 71), MB_ICONERROR, 0);
    };
    e.OnRegPassStarted = [this](TRegFixClass*) { ForgetShownEntries(); };
    e.OnErrorMessage = [this](const QString& text) {
        if (!m_engine || !m_engine->bAutoScan)
            procagent_MsgDlg(Services(), text, MB_ICONERROR, 0);
    };
    e.OnEntryAdded = [this](TEntry* entry) { ShowEntryAdded(entry); };
    e.OnEntryRemoved = [this](TEntry* entry) { OnEntryRemoved(entry); };
    // The file search found what an entry refers to: its new correction shows.
    e.OnFileFoundForEntry = [this](TEntry* entry) {
        if (entry && RF_Settings(Services()).ShowRegKeysAdding)
            PListBoxRegItems->viewport()->update();
    };
    e.OnTimerTick = [this](TRegFixClass*) { ShowScanCounts(); };
    e.OnFixStep = [this] { Progress->StepProgress(); };
    e.OnShowWarningTotalFoundEntries = [this](TEntry* entry, std::int32_t& limit) {
        if (entry && entry->EntryType == TEntryType::etSrchMatch)
            return true;
        if (m_engine->bAutoScan)
            return false;
        const bool marquee = Progress->ProgressBar1->maximum() == 0;
        Progress->procSetProgressState(8);
        // The dialog's Ignore button says "go on" in the program's language (and keeps saying it).
        MsgDlgUsrBtnCaptions[std::size_t(TUsrMsgDlgBtn::mbuIgnore)] = RF_TextI(Services(), 165);
        const QString first = RF_FormatCounts(RF_CountTextM(Services(), limit, 59, 1995), {limit, limit});
        // The buttons are named as the dialog shows them, without their hotkey marks.
        auto caption = [](TUsrMsgDlgBtn b) {
            QString c = MsgDlgUsrBtnCaptions[std::size_t(b)];
            c.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            c.remove(QLatin1Char('&'));
            c.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            return c;
        };
        const QString second =
            FormatWinW(RF_TextM(Services(), 60), {caption(TUsrMsgDlgBtn::mbuOK), caption(TUsrMsgDlgBtn::mbuIgnore)});
        bool keepWarning = limit > 0;
        procagent_NotifyAgent(first, kNoticeInfo);
        // Help shows the topic and leaves the question open.
        const bool helpCloses = MsgDlgUsrHelpCloses;
        MsgDlgUsrHelpCloses = false;
        const int answer = MessageDlgUsrCheckBoxW(
            first + QStringLiteral("\r\n\r\n") + second, RF_TextM(Services(), 61), 0,
            {TUsrMsgDlgBtn::mbuOK, TUsrMsgDlgBtn::mbuIgnore, TUsrMsgDlgBtn::mbuHelp}, 910, keepWarning);
        MsgDlgUsrHelpCloses = helpCloses;
        Progress->procUnPauseProgressState(marquee ? 1 : 2);
        if (!keepWarning)
            limit = 0;
        return answer != int(TUsrMsgDlgBtn::mbuOK);
    };
}

void TCVN_RegFix::ShowEntryAdded(TEntry* Entry)
{
    if (RF_Settings(Services()).ShowRegKeysAdding)
        AddEntryToView(Entry);
    else
        PListBoxGroups->viewport()->update();
}

void TCVN_RegFix::ShowScanKey(TClassScanReg* Walker)
{
    if (!Walker || !m_engine)
        return;
    if (RF_Settings(Services()).ShowScanRegKeys)
        Status->SetStatusText(2, RF_TextI(Services(), 10) + QStringLiteral(" [") + Walker->wsRegRootKey +
                                     QStringLiteral("] ") + Walker->wsRegPath);
    // The bar itself follows the engine's totals on its ticks (ShowScanCounts); the category's own
    // key counter grows here, by the keys within the counted depth.
    if (m_engine->UseCountRegThreads && Walker->IsCountedLevel()) {
        const TAnalyzerReport* analyzer = AnalyzerReport(Walker);
        ++m_engine->ProgressRecord(analyzer ? analyzer->EntryType : TEntryType(0)).iKeysDone;
    }
    // A pass in this thread answers the window (and its Stop button) between keys.
    if (!m_engine->UseRegThreads)
        QApplication::processEvents();
}

void TCVN_RegFix::ShowScanCounts()
{
    TCvnServices& services = Services();
    if (!m_engine)
        return;
    if (m_engine->IsRegScanRunning()) {
        Status->SetStatusText(RF_Settings(services).ShowScanRegKeys ? 1 : 2,
                              RF_FormatCounts(RF_TextI(services, 486), {std::int64_t(m_engine->iKeysScannedTotal)}));
        // The count reached only as deep as MaxLevelCountReg: the bar follows the keys scanned
        // within that depth, which grow to the count as the pass goes on (all keys scanned would
        // fill it long before the pass ends). Without the count nothing moves it.
        if (m_engine->UseCountRegThreads)
            (void)Progress->SetProgressPosition(std::int64_t(m_engine->iCountedKeysScannedTotal));
    } else if (m_engine->IsDirScanRunning()) {
        Status->SetStatusText(RF_Settings(services).ShowScanDirs ? 1 : 2,
                              RF_FormatCounts(RF_TextI(services, 487), {std::int64_t(m_engine->iDirsScannedTotal)}));
    }
    Status->SetStatusText(0, RF_FormatCounts(RF_TextI(services, 45), {m_engine->GetTotalEntriesCount()}));
}

void TCVN_RegFix::RestoreReadOnlyChoice()
{
    if (m_showReadOnlyOfUser && m_engine)
        m_engine->ShowReadOnlyEntries = *m_showReadOnlyOfUser;
    m_showReadOnlyOfUser.reset();
}

void TCVN_RegFix::ShowScanDir(TFileSearchW* Search)
{
    if (!Search || !m_engine)
        return;
    if (RF_Settings(Services()).ShowScanDirs)
        Status->SetStatusText(2, RF_TextI(Services(), 33) + QLatin1Char(' ') + Search->wsFolder);
    // The count reached as deep as MaxLevelCountDir: deeper folders would run the bar past its end.
    if (bScanDirsRunning && m_engine->UseCountDirThreads && Search->iLevel <= m_engine->MaxLevelCountDir)
        (void)Progress->StepProgress();
}

// ---- scan ---------------------------------------------------------------------------------------

void TCVN_RegFix::StartScan()
{
    TTraceScope trace("TCVN_RegFix.StartScan");
    TCvnServices& services = Services();
    if (bBusy || bScanRegRunning || bScanDirsRunning || !m_engine || m_engine->ScanFor.Empty())
        return;
    bBusy = true;
    bScanRegRunning = true;
    bScanRefused = false;
    bFolderPassRefused = false;
    RefreshStepCaptions();
    OnScanOptionChange();
    if (services.Settings().MainSettings) {
        if (m_variant.SavesScanSettings)
            RF_SaveRegFixScanSettings(*m_engine, *services.Settings().MainSettings);
        RF_SaveBackupSettings(services, *services.Settings().MainSettings);
        RF_SaveShowSettings(services, *services.Settings().MainSettings);
        services.Settings().MainSettings->UpdateFile();
    }
    StartBackupBeforeScan();
}

void TCVN_RegFix::StartBackupBeforeScan()
{
    TTraceScope trace("TCVN_RegFix.StartBackupBeforeScan");
    TCvnServices& services = Services();
    bSysBackupFailed = false;
    bAutoBackupShown = false;
    // A release the system backups do not serve gets neither backup: the scan starts at once.
    if (!RF_IsBackupSystem()) {
        StartScanAfterBackup();
        return;
    }
    SetEnabledItems();
    // The waiting messages run before each backup; the page may be gone afterwards.
    const QPointer<TCVN_RegFix> self(this);
    QApplication::processEvents();
    if (!self)
        return;
    const std::uint32_t helpBefore = HelpContext;
    HelpContext = 1320;
    if (RF_IsSysBackupDue(services)) {
        wsStatusText = RF_TextI(services, 229);
        Status->SetStatusText(0, wsStatusText);
        if (services.Shell().hMainWnd)
            services.Shell().hMainWnd->setWindowTitle(wsStatusText + QStringLiteral(" - ") +
                                                      services.Shell().wsProgTitle);
        // The entry list says what runs while the backup keeps the page waiting.
        SetEntryListNote(JoinSentences(RF_TextI(services, 229), RF_TextI(services, 166)));
        QApplication::processEvents();
        if (!self)
            return;
        if (RF_CreateSysRegBackup(services, true) != 0)
            bSysBackupFailed = true;
        SetEntryListNote(QString());
    }
    if (RF_IsFullBackupDue(services)) {
        wsStatusText = RF_TextI(services, 381);
        Status->SetStatusText(0, wsStatusText);
        if (services.Shell().hMainWnd)
            services.Shell().hMainWnd->setWindowTitle(wsStatusText + QStringLiteral(" - ") +
                                                      services.Shell().wsProgTitle);
        // The full-backup page takes this page's place; its end posts WM_USER+303 and the main
        // window then calls OnAfterBackupBeforeScan.
        if (CreateAutoBackup()) {
            bAutoBackupShown = true;
            return;
        }
        // A start its checks refused (a folder that cannot be made, too little space) saved
        // nothing: the page comes back, the user hears why and decides whether to scan without it.
        const QString refusal = AutoBackupRefusal();
        DestroyAutoBackup();
        HelpContext = helpBefore;
        const bool scan = ScanWithoutFullBackup(refusal);
        if (!self)
            return;
        if (!scan) {
            if (services.Shell().hMainWnd)
                services.Shell().hMainWnd->setWindowTitle(services.Shell().wsProgTitle);
            Status->SetStatusText(0, QString());
            bBusy = false;
            bScanRegRunning = false;
            BitBtnBackClick();
            return;
        }
    }
    HelpContext = helpBefore;
    StartScanAfterBackup();
}

QString TCVN_RegFix::AutoBackupRefusal() const
{
    QString why;
    if (m_autoBackup)
        (void)QMetaObject::invokeMethod(m_autoBackup, "StartRefusal", Q_RETURN_ARG(QString, why));
    return why;
}

bool TCVN_RegFix::ScanWithoutFullBackup(const QString& Refusal)
{
    TCvnServices& services = Services();
    const QString crlf = QStringLiteral("\r\n");
    QString content = RF_TextM(services, 1992);
    if (!Refusal.isEmpty())
        content += crlf + Refusal;
    content += crlf + crlf + UndoRoadsWithoutFullBackup();
    // An unattended scan has nobody to ask: it scans, and the log says what was missed.
    if (m_engine && m_engine->bAutoScan) {
        qWarning("%s", qUtf8Printable(content));
        return true;
    }
    return procmain_TaskDlg(services, RF_TextM(services, 121), content, TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, 99) ==
           IDYES;
}

void TCVN_RegFix::SetEntryListNote(const QString& Text)
{
    m_entryListNote = Text;
    if (PListBoxRegItems)
        PListBoxRegItems->viewport()->update();
}

void TCVN_RegFix::PaintEntryListNote(QWidget& Viewport)
{
    // The list's area cleared, the note in one line in its middle.
    QPainter painter(&Viewport);
    painter.fillRect(Viewport.rect(), PListBoxRegItems->palette().brush(QPalette::Base));
    painter.setFont(PListBoxRegItems->font());
    painter.setPen(QGuiApplication::palette().color(QPalette::Text));
    painter.drawText(Viewport.rect(), int(Qt::AlignCenter | Qt::TextSingleLine), m_entryListNote);
}

void TCVN_RegFix::OnEndAutoBackup()
{
    PostPageMessage(Services(), WM_CVN_AFTERBACKUP, 0, 1);
}

bool TCVN_RegFix::CreateAutoBackup()
{
    TTraceScope trace("TCVN_RegFix.CreateAutoBackup");
    DestroyAutoBackup();
    // The date of the last complete backup, for a run that leaves hives unsaved.
    m_fullBackupDateBefore = RF_Settings(Services()).DateLastFullBackup;
    TPageFrame* page = Services().Pages().Make(TPageType::ptRegFullBackup, Services());
    if (!page)
        return false;
    m_autoBackup = page;
    hide();
    page->setParent(parentWidget());
    page->setGeometry(parentWidget() ? parentWidget()->rect() : geometry());
    page->show();
    bool started = false;
    if (!QMetaObject::invokeMethod(page, "CreateAutoBackup", Q_RETURN_ARG(bool, started), Q_ARG(qintptr, 1)))
        return false;
    return started;
}

void TCVN_RegFix::DestroyAutoBackup()
{
    TTraceScope trace("TCVN_RegFix.DestroyAutoBackup");
    if (!m_autoBackup)
        return;
    m_autoBackup->hide();
    show();
    // Its end event may still be on the stack: the page goes once the event loop is back.
    m_autoBackup->deleteLater();
    m_autoBackup = nullptr;
}

QString TCVN_RegFix::AfterBackupQuestion() const
{
    TCvnServices& services = Services();
    // The outcome of the full backup, asked of the backup page while it is still there.
    bool stopped = false;
    bool hasFailedItems = false;
    int failed = 0;
    if (m_autoBackup) {
        (void)QMetaObject::invokeMethod(m_autoBackup, "LastBackupStopped", Q_RETURN_ARG(bool, stopped));
        (void)QMetaObject::invokeMethod(m_autoBackup, "LastBackupHasFailedItems", Q_RETURN_ARG(bool, hasFailedItems));
        (void)QMetaObject::invokeMethod(m_autoBackup, "FullBackupFailed", Q_RETURN_ARG(int, failed));
    }
    const QString crlf = QStringLiteral("\r\n");
    if (stopped)
        return UndoRoadsWithoutFullBackup();
    if (failed <= 0) {
        if (bSysBackupFailed && !RF_Settings(services).StartManualSysBackupOnFailedAutomatic)
            return RF_TextM(services, 122) + crlf + RF_TextM(services, 119);
        return QString();
    }
    // Only the service accounts' hives failed: nothing the user needs to decide.
    if (!hasFailedItems)
        return QString();
    return RF_TextM(services, 127) + crlf + crlf +
           (!RF_Settings(services).AutoCreateSysBackup || bSysBackupFailed ? UndoRoadsWithoutFullBackup()
                                                                           : RF_TextM(services, 130));
}

QString TCVN_RegFix::UndoRoadsWithoutFullBackup() const
{
    TCvnServices& services = Services();
    const QDate today = QDate::currentDate();
    // Told from what the machine holds: a restore point of today, complete, whichever road made it
    // (the system backup before this scan, the backup page); on the releases whose system backup is
    // the system-state backup, the date of today's one.
    if (RF_IsRestorePointSystem()) {
        const QList<TRestorePoint> points = ListRestorePoints();
        for (const TRestorePoint& p : points)
            if (p.Complete && p.Created.toLocalTime().date() == today)
                return RF_TextM(services, kMsgUndoByRestorePoint);
    } else if (RF_IsSystemStateSystem() && !bSysBackupFailed && RF_Settings(services).DateLastSysBackup == today) {
        return RF_TextM(services, kMsgUndoBySystemBackup);
    }
    return RF_TextM(services, 131);
}

void TCVN_RegFix::OnAfterBackupBeforeScan()
{
    TTraceScope trace("TCVN_RegFix.OnAfterBackupBeforeScan");
    if (Services().Shell().hMainWnd)
        Services().Shell().hMainWnd->setWindowTitle(Services().Shell().wsProgTitle);
    Status->SetStatusText(0, QString());
    bool cancel = false;
    if (!m_engine || !m_engine->bAutoScan) {
        const QString content = AfterBackupQuestion();
        if (!content.isEmpty())
            cancel = procmain_TaskDlg(Services(), RF_TextM(Services(), 121), content,
                                      TDCBF_YES_BUTTON | TDCBF_NO_BUTTON, 99) != IDYES;
    }
    if (bAutoBackupShown) {
        // Only a backup that saved every chosen hive is the last full backup; after a partly failed
        // one the date of the complete one before stays, so that the next scan tries again.
        bool complete = false;
        if (m_autoBackup)
            (void)QMetaObject::invokeMethod(m_autoBackup, "LastBackupComplete", Q_RETURN_ARG(bool, complete));
        RF_Settings(Services()).DateLastFullBackup = complete ? QDate::currentDate() : m_fullBackupDateBefore;
    }
    DestroyAutoBackup();
    if (bAutoBackupShown)
        SaveBackupDates();
    bAutoBackupShown = false;
    if (cancel) {
        // Back to step 1: nothing was scanned.
        bBusy = false;
        bScanRegRunning = false;
        BitBtnBackClick();
        return;
    }
    StartScanAfterBackup();
}

void TCVN_RegFix::SaveBackupDates()
{
    // Written at once, not with the scan's results: a program ended during the scan or at its
    // end-of-scan hint must not make a second full backup the same day.
    TNTSettingsStorageW* settings = Services().Settings().MainSettings.get();
    if (!settings)
        return;
    settings->Reload();
    settings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastFullBackup"),
                           DateToDayNumber(RF_Settings(Services()).DateLastFullBackup));
    settings->WriteInteger(QStringLiteral("RegFix"), QStringLiteral("DateLastSysBackup"),
                           DateToDayNumber(RF_Settings(Services()).DateLastSysBackup));
    if (!settings->UpdateFile())
        TraceMsg("The backup dates could not be written to the settings file");
}

void TCVN_RegFix::StartScanAfterBackup()
{
    TTraceScope trace("TCVN_RegFix.StartScanAfterBackup");
    TCvnServices& services = Services();
    bBusy = true;
    bScanRegRunning = true;
    bScanStopped = false;
    bScanRefused = false;
    bFolderPassRefused = false;
    if (!m_pass)
        m_pass = std::make_unique<TShellPass>(services);
    Progress->LabelProgress->clear();
    Progress->LabelPhase->setText(FormatWinW(RF_TextI(services, 187), {1, 2}));
    Progress->ResetProgressBar();
    // Without the key count the bar has no range (the marquee): the count of an earlier scan would
    // make it advance against keys that are not counted now.
    Progress->SetProgressMax(m_engine->UseCountRegThreads ? std::int64_t(m_engine->iKeysCountedTotal) : 0, true);
    wsStatusText = RF_TextI(services, 197);
    Status->SetStatusText(0, wsStatusText);
    Status->SetStatusText(1, RF_TextI(services, 166));
    Status->SetStatusText(2, QString());
    if (services.Shell().hMainWnd)
        services.Shell().hMainWnd->setWindowTitle(wsStatusText + QStringLiteral(" - ") + services.Shell().wsProgTitle);
    Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfStop, RF_TextI(services, 20));
    m_engine->LoadExcludedRegEntriesFromSettings(services.Settings().ExclSettings.get());
    if (m_engine->LoadScanUserHives) {
        if (!m_engine->ReadListHivesToLoad() || !BackupUserHives() || !m_engine->LoadHives())
            m_engine->LoadScanUserHives = false;
    }
    // Every key reaches the main thread only while the keys are shown, or when the pass runs in
    // the main thread anyway (the window then answers between keys).
    if (RF_Settings(services).ShowScanRegKeys || !m_engine->UseRegThreads)
        m_engine->OnScanKey = [this](TClassScanReg* walker) { ShowScanKey(walker); };
    else
        m_engine->OnScanKey = nullptr;
    // Each folder of the file search reaches the main thread anyway: shown, and counted for the bar.
    m_engine->OnScanDirStart = [this](TFileSearchW* search) { ShowScanDir(search); };
    m_engine->FillAnalyseKeys();
    // A registry that cannot be written at all (a Wine server holds the machine, the hive files may
    // not be written) would leave every entry hidden: the pass lists them, in their read-only
    // colours, and the fix says why it refuses. The user's choice is back when the pass ends.
    RestoreReadOnlyChoice();
    m_failReasons.clear();
    m_scannedReadOnly = TMachine::HasCurrent() && !TMachine::Current().Registry().ReadOnlyReason().isEmpty();
    if (!m_engine->ShowReadOnlyEntries && m_scannedReadOnly) {
        m_showReadOnlyOfUser = false;
        m_engine->ShowReadOnlyEntries = true;
    }
    m_engine->StartCountReg();
    m_engine->procStartCountDirs();
    // A registry pass in this thread would keep the count's end from arriving: the bar's range is
    // known before the pass begins.
    if (!m_engine->UseRegThreads)
        (void)WaitPumping([this] { return !m_engine || !m_engine->IsCountRegRunning(); });
    Status->SetStatusText(0, QString());
    wsStatusText = RF_TextI(services, 168);
    Status->SetStatusText(RF_Settings(services).ShowScanRegKeys ? 2 : 1,
                          JoinSentences(wsStatusText, RF_TextI(services, 166)));
    if (services.Shell().hMainWnd)
        services.Shell().hMainWnd->setWindowTitle(wsStatusText + QStringLiteral(" - ") + services.Shell().wsProgTitle);
    SetEnabledItems();
    m_engine->DoScanReg();
}

QString TCVN_RegFix::UndoFolderOrDefault()
{
    TCvnServices& services = Services();
    QString folder = RF_Settings(services).UndoPath;
    if (folder.isEmpty()) {
        procmain_SetInitBackupPath(services, folder);
        if (!folder.isEmpty() && !DirectoryExistsW(folder))
            (void)procmain_CreateBackupDir(folder);
    }
    return folder;
}

bool TCVN_RegFix::BackupUserHives()
{
    // Nothing to load, nothing to copy: no folder is needed and nothing is said.
    if (!m_engine->HasHivesToLoad())
        return m_engine->BackupLoadedHives(QString());
    // Before the first fix the copies go to the program's default backup folder, as the fix's undo
    // file would; without a folder the user reads why in the program's language.
    const QString folder = UndoFolderOrDefault();
    if (folder.isEmpty() || !DirectoryExistsW(folder)) {
        if (!m_engine->bAutoScan)
            procagent_MsgDlg(Services(), RF_TextM(Services(), 1998), MB_ICONERROR, 0);
        return false;
    }
    return m_engine->BackupLoadedHives(folder);
}

void TCVN_RegFix::FinishScanReg()
{
    TTraceScope trace("TCVN_RegFix.FinishScanReg");
    TCvnServices& services = Services();
    if (!m_engine || !bScanRegRunning)
        return;
    bCanClose = false;
    FlushPendingEntries();
    RestoreReadOnlyChoice();
    bBusy = false;
    bScanRegRunning = false;
    if (!RF_Settings(services).ShowRegKeysAdding)
        FillEntriesView();
    Progress->ResetProgressBar();
    if (services.Shell().hMainWnd)
        services.Shell().hMainWnd->setWindowTitle(services.Shell().wsProgTitle);
    if (m_engine->IsCountRegRunning())
        m_engine->StopCountReg();
    if (m_engine->LastPassRefused() && !bScanRefused)
        ShowScanRefused();
    if (!bScanStopped && !bScanRefused && m_variant.RecordsLastScan) {
        RF_Settings(services).DateLastRegistryScan = ToDayNumber(QDateTime::currentDateTime()); // local, as it is read
        if (bResetLastScanCounts) {
            // The page's first scan that ran to its end starts the counts of the home page afresh,
            // with its date; a refused or stopped one leaves the last recorded scan as it stands.
            bResetLastScanCounts = false;
            RF_Settings(services).LastScanEntriesFound = 0;
            RF_Settings(services).LastScanEntriesCorrected = 0;
        }
        // What the scan found, the entries hidden because they cannot be corrected included.
        const int found = m_engine->GetTotalEntriesCount() + std::max(0, m_engine->iHiddenReadOnlyEntries);
        const int corrected = RF_Settings(services).LastScanEntriesCorrected;
        RF_Settings(services).LastScanEntriesFound = corrected > 0 ? found + corrected : found;
    }
    if (!bScanStopped && !bScanRefused && m_engine->GetTotalEntriesCount() > 0 && m_engine->HasFolderPassEntries()) {
        bBusy = true;
        bScanDirsRunning = true;
        // Every line says what runs now: the registry pass's text is not left beside it.
        wsStatusText = RF_TextI(services, 169);
        Status->SetStatusText(0, wsStatusText);
        Status->SetStatusText(RF_Settings(services).ShowScanRegKeys ? 2 : 1,
                              JoinSentences(wsStatusText, RF_TextI(services, 166)));
        if (services.Shell().hMainWnd)
            services.Shell().hMainWnd->setWindowTitle(wsStatusText + QStringLiteral(" - ") +
                                                      services.Shell().wsProgTitle);
        Wizard->SetFace(Wizard->BitBtnNext, TWizardFace::wfStop, RF_TextI(services, 418));
        Progress->LabelPhase->setText(FormatWinW(RF_TextI(services, 187), {2, 2}));
        // The folder pass has a bar of its own: the folders counted meanwhile, or the marquee until
        // the count ends.
        Progress->ResetProgressBar();
        Progress->LabelProgress->clear();
        Progress->SetProgressMax(m_engine->IsCountDirsRunning() ? 0 : std::int64_t(m_engine->iDirsCountedTotal), true);
        bCanClose = true;
        m_engine->DoScanDirs();
        return;
    }
    bCanClose = true;
    FinishScanFiles();
}

void TCVN_RegFix::FinishScanFiles()
{
    TTraceScope trace("TCVN_RegFix.FinishScanFiles");
    TCvnServices& services = Services();
    if (!m_engine)
        return;
    bCanClose = false;
    bBusy = false;
    bScanDirsRunning = false;
    m_pass.reset();
    Progress->EnableProgressBar(false);
    const int found = m_engine->GetTotalEntriesCount();
    // A stopped scan is no complete one, whether the user or the found-entry limit stopped it.
    const bool atLimit = m_engine->bStoppedAtLimit;
    // The group shown since the scan began may have stayed empty while others filled (before the
    // status lines: showing a group writes them).
    if (const TEntriesGroup* shown = GetGroupEntries(iGroupSelectedIndex); !shown || shown->GetCount() == 0)
        Set_iGroupSelectedIndex(FirstGroupWithEntries());
    // A refused pass did not run (its box said why); a stopped one ran only in part, as did a scan
    // whose folder pass was refused after the registry pass.
    const bool folderRefused = bFolderPassRefused && !bScanRefused && !bScanStopped && !atLimit;
    const bool partial = bScanStopped || atLimit;
    Status->SetStatusText(0, bScanRefused    ? RF_TextI(services, 1898)
                             : folderRefused ? RF_TextI(services, 2017)
                                             : RF_TextI(services, partial ? 1800 : 188));
    Status->SetStatusText(1, RF_FormatCounts(RF_TextI(services, atLimit ? 227 : 45), {found}));
    // Entries left out because they cannot be corrected are counted, with the reason.
    Status->SetStatusText(2,
                          m_engine->iHiddenReadOnlyEntries > 0
                              ? RF_FormatCounts(RF_CountTextI(services, m_engine->iHiddenReadOnlyEntries, 1803, 1830),
                                                {m_engine->iHiddenReadOnlyEntries})
                              : QString());
    wsStatusText.clear();
    if (services.Shell().hMainWnd)
        services.Shell().hMainWnd->setWindowTitle(services.Shell().wsProgTitle);
    if (found == 0) {
        bFixDone = true;
        SetNextButtonFinish(true);
    } else {
        SetNextButtonNext(true);
    }
    SetEnabledItems();
    RefreshStepCaptions();
    FitGroupListWidth();
    // A refused pass read nothing: the values kept at the scan of the entries shown stay theirs.
    if (!bScanRefused)
        RF_RememberScannedValues(*m_engine);
    if (!bScanStopped && !bScanRefused) {
        if (m_engine->HasChangedGroups())
            RefreshView();
        else
            RefreshAllGroupCheckStates();
        PListBoxGroups->viewport()->update();
        procagent_NotifyAgent(RF_TextI(services, folderRefused ? 2017 : 188), kNoticeInfo);
        if (bShowWarningOnEndScan && found > 0 && !m_engine->bAutoScan)
            ShowEndOfScanHint();
        if (services.Settings().MainSettings && m_variant.RecordsLastScan) {
            RF_SavePrevSessionResults(services, *services.Settings().MainSettings);
            services.Settings().MainSettings->UpdateFile();
        }
    }
    Wizard->BitBtnNext->setFocus();
    bCanClose = true;
    if (m_closeWindowAfterScan) {
        // The window was closed during the scan: it closes now that the scan has ended.
        m_closeWindowAfterScan = false;
        QPointer<QWidget> window = services.Shell().hMainWnd;
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->close();
        });
    }
}

void TCVN_RegFix::ShowEndOfScanHint()
{
    TCvnServices& services = Services();
    // Help shows the topic and leaves the hint open.
    const bool helpCloses = MsgDlgUsrHelpCloses;
    MsgDlgUsrHelpCloses = false;
    (void)MessageDlgUsrCheckBoxW(FormatWinW(RF_TextM(services, 99), {StripHotkeyW(RF_TextI(services, 19))}),
                                 RF_TextI(services, 150), 2, {TUsrMsgDlgBtn::mbuOK, TUsrMsgDlgBtn::mbuHelp}, 50,
                                 bShowWarningOnEndScan);
    MsgDlgUsrHelpCloses = helpCloses;
    // Kept at once: the end of the scan writes the settings file next.
    if (services.Settings().MainSettings)
        services.Settings().MainSettings->WriteBool(m_variant.Section, m_variant.WarningKey, bShowWarningOnEndScan);
}

bool TCVN_RegFix::GetCanClose()
{
    if (bBusy && m_engine && (bScanRegRunning || bScanDirsRunning) && !m_autoBackup) {
        // Closing the window during a scan stops the scan; the window closes when it has ended.
        m_closeWindowAfterScan = true;
        ClearAutoScan();
        StopScanAll();
        return false;
    }
    return bCanClose && !bBusy;
}

void TCVN_RegFix::StopScanAll()
{
    TTraceScope trace("TCVN_RegFix.StopScanAll");
    if (!m_engine)
        return;
    bScanStopped = true;
    StopScanReg();
    StopScanDirs();
}

void TCVN_RegFix::StopScanReg()
{
    TTraceScope trace("TCVN_RegFix.StopScanReg");
    if (!m_engine)
        return;
    if (m_engine->IsCountRegRunning())
        m_engine->StopCountReg();
    if (m_engine->IsRegScanRunning())
        m_engine->StopRegScan();
}

void TCVN_RegFix::StopScanDirs()
{
    TTraceScope trace("TCVN_RegFix.StopScanDirs");
    if (!m_engine)
        return;
    if (m_engine->IsCountDirsRunning())
        m_engine->StopCountDirs();
    if (m_engine->IsDirScanRunning())
        m_engine->StopDirScan();
}

void TCVN_RegFix::ForgetShownEntries()
{
    TTraceScope trace("TCVN_RegFix.ForgetShownEntries");
    m_pendingEntries.clear();
    PListBoxRegItems->clear();
    ResetEntryListExtent(PListBoxRegItems);
    PListBoxGroups->viewport()->update();
    if (m_engine)
        m_resultsScanFor = m_engine->ScanFor;
}

void TCVN_RegFix::ShowFolderPassRefused()
{
    TTraceScope trace("TCVN_RegFix.ShowFolderPassRefused");
    bFolderPassRefused = true;
    // The registry pass's entries stay listed as they are; behind the box the page already says
    // what ran and what did not.
    Progress->EnableProgressBar(false);
    wsStatusText.clear();
    Status->SetStatusText(0, RF_TextI(Services(), 2017));
    if (Services().Shell().hMainWnd)
        Services().Shell().hMainWnd->setWindowTitle(Services().Shell().wsProgTitle);
}

void TCVN_RegFix::ShowScanRefused()
{
    TTraceScope trace("TCVN_RegFix.ShowScanRefused");
    TCvnServices& services = Services();
    bScanRefused = true;
    if (!m_engine)
        return;
    // The engine still holds the entries of its last pass: they are listed again in the groups of
    // their own categories (the step-1 list shows those categories when the user goes back).
    if (m_resultsScanFor && !(*m_resultsScanFor == m_engine->ScanFor)) {
        m_engine->ScanFor = *m_resultsScanFor;
        FillCategoryList();
    }
    InitializeTree();
    Progress->EnableProgressBar(false);
    // Nothing runs that Stop could end; the end of the pass sets the button for the results.
    SetNextButtonNext(false);
    wsStatusText.clear();
    Status->SetStatusText(0, RF_TextI(services, 1898));
    Status->SetStatusText(1, RF_FormatCounts(RF_TextI(services, 45), {m_engine->GetTotalEntriesCount()}));
    Status->SetStatusText(2, QString());
    if (services.Shell().hMainWnd)
        services.Shell().hMainWnd->setWindowTitle(services.Shell().wsProgTitle);
    RefreshStepCaptions();
}

// The end of a pass is handled once the engine's own report has returned.
void TCVN_RegFix::ScanRegFinished()
{
    TTraceScope trace("TCVN_RegFix.ScanRegFinished");
    QTimer::singleShot(0, this, [self = QPointer<TCVN_RegFix>(this)] {
        if (self)
            self->FinishScanReg();
    });
}

void TCVN_RegFix::ScanDirsFinished()
{
    TTraceScope trace("TCVN_RegFix.ScanDirsFinished");
    QTimer::singleShot(0, this, [self = QPointer<TCVN_RegFix>(this)] {
        if (self)
            self->FinishScanFiles();
    });
}

void TCVN_RegFix::CloseFrame()
{
    TTraceScope trace("TCVN_RegFix.CloseFrame");
    // Stop what runs, then wait on a timer (never by pumping here) until the passes have ended
    // or the limit is reached; only then ask the main window to destroy the page.
    StopScanAll();
    m_closeWaitMs = 0;
    if (!PassesRunning(m_engine.get())) {
        AfterCloseWait();
        return;
    }
    if (!m_closeTimer) {
        m_closeTimer = new QTimer(this);
        m_closeTimer->setInterval(kCloseWaitStepMs);
        connect(m_closeTimer, &QTimer::timeout, this, [this] {
            m_closeWaitMs += kCloseWaitStepMs;
            if (!PassesRunning(m_engine.get()) || m_closeWaitMs >= kCloseWaitLimitMs) {
                m_closeTimer->stop();
                AfterCloseWait();
            }
        });
    }
    m_closeTimer->start();
}

void TCVN_RegFix::AfterCloseWait()
{
    PostPageMessage(Services(), WM_CVN_CLOSEPAGE, 0, 0);
}

// ---- fix ----------------------------------------------------------------------------------------

void TCVN_RegFix::ChBoxSaveUndoChange()
{
    TTraceScope trace("TCVN_RegFix.ChBoxSaveUndoChange");
    const bool save = ChBoxSaveUndo->isChecked();
    if (m_engine)
        m_engine->NeedBackup = save;
    EditUndoFile->setEnabled(save);
    BitBtnUndoFile->setEnabled(save);
    RefreshFixWarning();
    // Without the undo file nothing takes the fix back: the user is told so at once.
    if (!save)
        procagent_MsgDlg(Services(), RF_TextM(Services(), 1800), MB_ICONWARNING, 150);
}

void TCVN_RegFix::RefreshFixWarning()
{
    StaticTextFixWarning->setText(RF_TextI(Services(), ChBoxSaveUndo->isChecked() ? 27 : 1802));
}

void TCVN_RegFix::BitBtnUndoFileClick()
{
    TTraceScope trace("TCVN_RegFix.BitBtnUndoFileClick");
    const QString path = EditUndoFile->text();
    const QString folder = ExtractFileDirW(path);
    const QString name = ExtractFileNameW(path);
    QString chosen;
    if (SaveDialogHook)
        chosen = SaveDialogHook(folder, name);
    else
        (void)ChooseSaveFileW(Services(), this, RF_TextI(Services(), 9), PathJoinW(folder, name),
                              QStringLiteral("Registry Editor 5 (*.reg)"), chosen);
    if (chosen.isEmpty())
        return;
    if (!ExtractFileNameW(chosen).contains(QLatin1Char('.')))
        chosen += QStringLiteral(".reg");
    EditUndoFile->setText(chosen);
}

bool TCVN_RegFix::Heal()
{
    TTraceScope trace("TCVN_RegFix.Heal");
    TCvnServices& services = Services();
    if (bBusy || bScanRegRunning || bScanDirsRunning || !m_engine)
        return false;
    bBusy = true;
    bool cancel = false;
    bCorrectionRan = false;
    Wizard->BitBtnNext->setEnabled(false);
    iModifyCheckedOK = 0;
    iModifyCheckedFailed = 0;
    TFixRequest request;
    if (m_engine->GetTotalCheckedEntriesCount() < 1) {
        procagent_MsgDlg(services, RF_TextM(services, 20), MB_ICONWARNING, 0);
        cancel = true;
    }
    // Entries listed while the registry was read-only carry no correction but leaving them: the fix
    // tries nothing on them, so they are told as not corrected, and a fix of nothing else does not run.
    const std::vector<TEntry*> foundReadOnly = cancel ? std::vector<TEntry*>() : CheckedEntriesFoundReadOnly();
    const bool onlyFoundReadOnly =
        !foundReadOnly.empty() && std::int64_t(foundReadOnly.size()) >= m_engine->GetTotalCheckedEntriesCount();
    if (onlyFoundReadOnly)
        cancel = true;
    if (!cancel && m_engine->NeedBackup) {
        const QString path = EditUndoFile->text().trimmed();
        QString name = ExtractFileNameW(path);
        // A folder named from a current folder ("C:new") is the whole folder the file calls take it for: the
        // undo file is written there, and that is the folder kept.
        const QString folder = WholeFolderPath(ExtractFileDirW(path));
        if (name.isEmpty()) {
            procagent_MsgDlg(services, RF_TextM(services, 17), MB_ICONWARNING, 0);
            EditUndoFile->setFocus();
            cancel = true;
        } else if (const QString bad =
                       WinNameProblem(name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".reg"));
                   !bad.isEmpty()) {
            // A name Windows cannot hold is refused with the reason before anything is made.
            procagent_MsgDlg(services, RF_TextM(services, 17) + QLatin1Char(' ') + NothingMadeSentence(bad),
                             MB_ICONWARNING, 0);
            EditUndoFile->setFocus();
            cancel = true;
        } else if (QString reason;
                   !procmain_CreateFolderFor(folder, UndoFileRoom(name), reason, QStringLiteral("the undo file"),
                                             QStringLiteral("its name"))) {
            // One check with the room the undo file's own name needs decides: a folder that can hold the
            // file is made and taken, and every refusal says why. Nothing is made for a folder Windows
            // could not hold, nor for any folder on its way.
            procagent_MsgDlg(services, UndoFolderMessage(services, folder, reason), MB_ICONERROR, 0);
            EditUndoFile->setFocus();
            cancel = true;
        } else {
            RF_SetUndoPath(services, folder);
            if (!name.contains(QLatin1Char('.')))
                name += QStringLiteral(".reg");
            request.UndoFile = PathJoinW(folder, name);
            if (folder != ExtractFileDirW(path))
                EditUndoFile->setText(request.UndoFile);
            request.OverwriteUndoFile = true;
            if (FileExistsW(request.UndoFile)) {
                // All adds to the file; No To All replaces it; Cancel, Esc and the close box stop.
                const int answer =
                    MessageDlgUsrW(RF_TextM(services, 22) + QStringLiteral("\r\n") + request.UndoFile +
                                       QStringLiteral("\r\n") + RF_TextM(services, 23),
                                   0, {TUsrMsgDlgBtn::mbuAll, TUsrMsgDlgBtn::mbuNoToAll, TUsrMsgDlgBtn::mbuCancel}, 0);
                if (answer == int(TUsrMsgDlgBtn::mbuAll)) {
                    request.OverwriteUndoFile = false;
                    // A file of the other flavour is left as it is: the lines go beside it.
                    const QString asked = request.UndoFile;
                    request.UndoFile = UndoMergeTarget(request.UndoFile);
                    EditUndoFile->setText(request.UndoFile);
                    // The name beside is longer: the folder must have room for it too.
                    if (request.UndoFile != asked) {
                        if (QString problem =
                                FolderRoomProblem(folder, UndoFileRoom(ExtractFileNameW(request.UndoFile)),
                                                  QStringLiteral("the undo file"), QStringLiteral("its name"));
                            !problem.isEmpty()) {
                            problem[0] = problem[0].toUpper();
                            procagent_MsgDlg(services, UndoFolderMessage(services, folder, problem + QLatin1Char('.')),
                                             MB_ICONERROR, 0);
                            EditUndoFile->setFocus();
                            cancel = true;
                        }
                    }
                } else if (answer != int(TUsrMsgDlgBtn::mbuNoToAll))
                    cancel = true;
            }
        }
    } else if (!cancel) {
        // No undo file: the fix runs only when the user says so, once, here.
        if (procagent_MsgDlg(services, RF_TextM(services, 1801), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, 150) !=
            IDYES) {
            cancel = true;
        } else {
            EditUndoFile->clear();
        }
    }
    if (!cancel && !ConfirmCorrection())
        cancel = true;
    if (!cancel) {
        wsStatusText = RF_TextI(services, 476);
        Status->SetStatusText(0, wsStatusText);
        Progress->LabelProgress->setText(QStringLiteral("    "));
        Status->SetStatusText(2, QString());
        Progress->LabelPhase->clear();
        Progress->SetProgressMax(m_engine->GetTotalCheckedEntriesCount(), true);
        SetEnabledItems();
        try {
            bCorrectionRan = RunCorrection(std::move(request));
        } catch (...) {
            // What the driver did not expect goes to the bug report; the page carries on as after
            // a fix that did not run.
            HandleApplicationException(std::current_exception());
            bCorrectionRan = false;
        }
        if (services.Shell().bTerminate) {
            bBusy = true;
            return false;
        }
        if (bCorrectionRan)
            TellFoundReadOnly(foundReadOnly);
        Progress->EnableProgressBar(false);
        wsStatusText.clear();
        if (services.Shell().hMainWnd)
            services.Shell().hMainWnd->setWindowTitle(services.Shell().wsProgTitle);
        RefreshAllGroupCheckStates();
        // A match left on a value the fix changed shows it as it is now, and may have been unchecked.
        RefreshEntryItems();
        // The fix emptied the group shown (its entries were corrected) while others keep entries:
        // the list opens on the first of those, as after a scan. Showing a group writes the status
        // lines, so this comes before the fix's summary, which must stay readable whichever group
        // the list opens on.
        if (const TEntriesGroup* shown = GetGroupEntries(iGroupSelectedIndex); !shown || shown->GetCount() == 0)
            Set_iGroupSelectedIndex(FirstGroupWithEntries());
        Status->SetStatusText(0, RF_FormatCounts(RF_TextI(services, 45), {m_engine->GetTotalEntriesCount()}));
        const QString line1 =
            RF_CorrectionResultText(services, iModifyCheckedOK, iModifyCheckedFailed, m_lastCorrection.Together);
        Status->SetStatusText(1, line1);
        // Why an entry was left as it was: the view's refresh above cleared the line it was told on.
        if (!m_fixNote.isEmpty())
            Status->SetStatusText(2, m_fixNote);
        LabelEntriesSelected->setText(line1);
        if (bCorrectionRan)
            OfferEntriesNotChanged();
        if (bCorrectionRan && !foundReadOnly.empty())
            // Nothing was tried on those entries: the fix is not "finished" over them.
            StaticTextFixWarning->setText(RF_TextI(services, 2020));
        else if (bCorrectionRan)
            StaticTextFixWarning->setText(
                RF_TextI(services, 399) + QStringLiteral("\r\n") +
                FormatWinW(RF_TextI(services, 380), {Wizard->BitBtnBack->CaptionW().remove(QLatin1Char('&')),
                                                     RF_TextI(services, 368).remove(QLatin1Char('&'))}));
        PListBoxGroups->viewport()->update();
    }
    if (onlyFoundReadOnly) {
        // No fix ran: the entries are told as not corrected, where the page says what a fix did.
        TellFoundReadOnly(foundReadOnly);
        iModifyCheckedOK = 0;
        Status->SetStatusText(0, RF_FormatCounts(RF_TextI(services, 45), {m_engine->GetTotalEntriesCount()}));
        const QString line1 = RF_CorrectionResultText(services, 0, iModifyCheckedFailed, 0);
        Status->SetStatusText(1, line1);
        // Said once, where the page says what the fix did: the status line keeps room for the counts.
        Status->SetStatusText(2, QString());
        LabelEntriesSelected->setText(line1);
        StaticTextFixWarning->setText(RF_TextI(services, 2020));
        RefreshEntryItems();
        OfferEntriesNotChanged();
    }
    bBusy = false;
    SetEnabledItems();
    Wizard->BitBtnNext->setEnabled(true);
    // A new scan is offered, never run together with a fix: its entries wait for the user's review.
    // The page is then on the new scan's step, not on a fix's end.
    if (!foundReadOnly.empty() && (onlyFoundReadOnly || bCorrectionRan) &&
        procagent_MsgDlg(services, RF_TextM(services, 2007), MB_YESNO | MB_ICONQUESTION, 0) == IDYES) {
        RescanForWriteAccess();
        return false;
    }
    return !cancel && bCorrectionRan;
}

std::vector<TEntry*> TCVN_RegFix::CheckedEntriesFoundReadOnly() const
{
    std::vector<TEntry*> found;
    // Asked now, not as last seen: the Wine server may have ended a moment ago.
    if (!m_engine || !m_scannedReadOnly || !TMachine::HasCurrent() ||
        !TMachine::Current().Registry().CheckReadOnly().isEmpty())
        return found;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = m_engine->EntryList(TEntryType(c)))
            for (void* p : *list) {
                auto* e = static_cast<TEntry*>(p);
                if (e->Checked && !e->HasWriteAccess)
                    found.push_back(e);
            }
    return found;
}

void TCVN_RegFix::TellFoundReadOnly(const std::vector<TEntry*>& Entries)
{
    if (Entries.empty())
        return;
    const QString why = RF_TextI(Services(), 2019);
    for (TEntry* e : Entries) {
        e->CheckStatus = TEntryCheckStatus::csCheckFailed;
        m_failReasons.insert(e, why);
    }
    iModifyCheckedFailed += std::int32_t(Entries.size());
    if (m_engine)
        m_engine->iModifyCheckedFailed = iModifyCheckedFailed;
}

void TCVN_RegFix::OfferEntriesNotChanged()
{
    TCvnServices& services = Services();
    if (iModifyCheckedFailed <= 0)
        return;
    if (procagent_MsgDlg(
            services, RF_FormatCounts(RF_CountTextM(services, iModifyCheckedFailed, 141, 1993), {iModifyCheckedFailed}),
            MB_YESNO | MB_ICONWARNING, 1360) == IDYES)
        (void)SaveFoundEntriesToFile(*this, 8);
}

void TCVN_RegFix::RescanForWriteAccess()
{
    TTraceScope trace("TCVN_RegFix.RescanForWriteAccess");
    if (bBusy || bScanRegRunning || bScanDirsRunning)
        return;
    ClearAutoScan();
    bFixDone = false;
    // Back to the categories of step 1 and on: the scan runs as Next on step 1 runs it.
    if (SpkExpandPanelBackup->ExpandState() == TExpandState::esExpanded)
        SpkExpandPanelBackup->SetExpandState(TExpandState::esCollapsed);
    Step1Click();
    Step2Click();
}

void TCVN_RegFix::BindCorrectionHooks(TCorrectionHooks& hooks)
{
    TTraceScope trace("TCVN_RegFix.BindCorrectionHooks");
    QPointer<TCVN_RegFix> self(this);
    hooks.ProgressVisible = [this](bool visible) { Progress->EnableProgressBar(visible); };
    hooks.SetProgressMax = [this](std::int32_t max) { Progress->SetProgressMax(max, true); };
    hooks.StepProgress = [this](std::int32_t) { Progress->StepProgress(); };
    hooks.ResetProgress = [this] { Progress->ResetProgressBar(); };
    hooks.EntryRemoved = [this](TEntry* entry) { RemoveEntryFromView(entry); };
    hooks.GroupsChanged = [this] {
        if (m_engine && m_engine->HasChangedGroups())
            RefreshView();
        else
            RefreshAllGroupCheckStates();
    };
    hooks.CloseFrame = [self] {
        if (self)
            self->CloseFrame();
    };
    hooks.SetBusy = [this](bool busy) { bBusy = busy || bScanRegRunning || bScanDirsRunning; };
    // An entry left alone and one the fix failed to correct are told alike: its path and why. The
    // last one told stays on the line once the fix has ended.
    const auto tell = [this](const TEntry* entry, const QString& why) {
        if (!entry)
            return;
        m_fixNote = FixFailureSentence(entry, why);
        m_failReasons.insert(entry, m_fixNote);
        Status->SetStatusText(2, m_fixNote);
    };
    hooks.EntrySkipped = tell;
    hooks.EntryFailed = tell;
    hooks.Error = [&services = Services()](const QString& text) { procagent_MsgDlg(services, text, MB_ICONERROR, 0); };
}

/// The correction driver's run on the checked entries: the undo file first (nothing changes
/// when it cannot be written and read back), then the correct-and-check cycles.
bool TCVN_RegFix::RunCorrection(TFixRequest Request)
{
    TTraceScope trace("TCVN_RegFix.RunCorrection");
    TCvnServices& services = Services();
    TRegFixClass& e = *m_engine;
    BindCorrectionHooks(Request.Hooks);
    if (!Request.UndoFile.isEmpty())
        RF_Settings(services).UndoPath = IncludeTrailingBackslashW(WholeFolderPath(ExtractFileDirW(Request.UndoFile)));
    m_lastCorrection = TCorrectionReport();
    m_fixNote.clear();
    // The exclusions as they stand now: one added in the settings or on another page since the scan
    // keeps its entries out of this fix too.
    (void)e.ReloadExcludedRegEntriesForFix(services.Settings().ExclSettings.get());
    m_lastCorrection = ChangeKeys1(e, Request);
    const TCorrectionReport& report = m_lastCorrection;
    // The driver's busy hook has cleared the flag; the page is busy until Heal ends.
    bBusy = true;
    iModifyCheckedOK = report.CheckedOK;
    // Every entry the fix failed to correct counts, whatever step failed it.
    iModifyCheckedFailed = report.Failed;
    // A failed save was taken back: the status line says why, and that the machine is read-only now.
    if (report.FlushFailed) {
        m_fixNote = QString(report.Error).replace(QLatin1Char('\n'), QLatin1Char(' '));
        Status->SetStatusText(2, m_fixNote);
    }
    if (!report.Ran)
        return false;
    if (m_variant.RecordsLastScan) {
        TRegFixSettings& settings = RF_Settings(services);
        // Every entry the fix took off the list counts, as the summary counts them: the corrected
        // ones and those handled together with another category's entry of their key or value
        // (their fault is gone with that entry's change). The found count holds both.
        settings.LastScanEntriesCorrected =
            std::max<std::int32_t>(0, settings.LastScanEntriesCorrected) + report.CheckedOK + report.Together;
        if (services.Settings().MainSettings) {
            services.Settings().MainSettings->Reload();
            RF_SavePrevSessionResults(services, *services.Settings().MainSettings);
            services.Settings().MainSettings->UpdateFile();
        }
    }
    return report.Cycles > 0;
}

// ---- export -------------------------------------------------------------------------------------

bool TCVN_RegFix::procSaveEntriesToTextFile(std::uint8_t Selection, const QString& FileName)
{
    TTraceScope trace("TCVN_RegFix.procSaveEntriesToTextFile");
    if (!m_engine)
        return false;
    const QString header = QStringLiteral("Corvenna.") + Services().Shell().wsVerMajorMinor + QLatin1Char('.') +
                           Services().Shell().wsVerRelease + QStringLiteral(" build ") + Services().Shell().wsVerBuild +
                           QStringLiteral("   *** https://corvenna.example *** ");
    // Each entry worded as the list draws it, with the reason a fix left it as it was; the file is
    // replaced as a whole, and a file that cannot be replaced is reported.
    TEntryExportWords words = RF_EntryExportWords(Services());
    words.ReasonOf = [this](const TEntry* e) { return m_failReasons.value(e); };
    if (!m_engine->SaveEntriesToTextFile(Selection, FileName, header, words)) {
        procagent_MsgDlg(Services(), FormatWinW(RF_TextM(Services(), 78), {FileName}), MB_ICONERROR, 0);
        return false;
    }
    return true;
}

bool TCVN_RegFix::procSaveFoundEntriesAsText(std::uint8_t Selection, QString& FileName)
{
    TCvnServices& services = Services();
    FileName.clear();
    if (RF_Settings(services).LastTextDir.isEmpty()) {
        // Before the first fix no undo folder is stored: the one the fix step would offer, made
        // when missing so that the dialog opens there and not in the process's working folder.
        RF_Settings(services).LastTextDir = UndoFolderOrDefault();
    }
    QString chosen;
    if (SaveDialogHook)
        chosen = SaveDialogHook(RF_Settings(services).LastTextDir, QString());
    else
        // An existing file is replaced only when the user says so; a name typed without an
        // extension is given ".txt".
        (void)ChooseSaveFileW(services, this, services.Shell().wsProgTitle, RF_Settings(services).LastTextDir,
                              QStringLiteral("Text Files (*.txt);;Any Files (*.*)"), chosen, /*confirmOverwrite=*/true,
                              QStringLiteral("txt"));
    if (chosen.isEmpty())
        return false;
    FileName = chosen;
    const bool ok = procSaveEntriesToTextFile(Selection, chosen);
    RF_Settings(services).LastTextDir = ExtractFileDirW(chosen);
    if (ok)
        Status->SetStatusText(1, FormatWinW(RF_TextI(services, 329), {chosen}));
    return ok;
}

bool SaveFoundEntriesToFile(TCVN_RegFix& Page, std::uint8_t Selection)
{
    QString file;
    return Page.procSaveFoundEntriesAsText(Selection, file);
}

} // namespace cvn
