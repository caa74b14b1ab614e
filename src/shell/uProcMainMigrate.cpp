// The settings migration from older versions and the uninstall run.

#include "shell/uProcMainMigrate.h"

#include "engine/analyz_reg_common.h"
#include "engine/uEntries.h"
#include "engine/uRegFixClass.h"
#include "foundation/Fileman.h"
#include "foundation/uIPCSend.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uServices.h"
#include "shell/uFormCVNSettings.h"
#include "shell/uProcAgent.h"
#include "shell/uShellState.h"

#include <exception>

namespace cvn {

namespace {

// The section whose "Version" value decides whether the migration runs at all.
const QString kMain = QStringLiteral("Main");

// Builds the per-version key name below the old settings base, e.g. major 4 and minor 2 give
// "4.2".
QString VersionSection(int major, int minor)
{
    return QString::number(major) + QLatin1Char('.') + QString::number(minor);
}

// The scan engine's sections of the exclusions file: the user's exclusions of every category,
// then the engine's own lister (the known run files and the three path lists).
void EngineOldSections(int, int, int, int, TWStrList& sections)
{
    // Each category value from 0 to 15 except etEmptyKey yields one section named "excl_" plus
    // that category's prefix. The version arguments are ignored, so every migration asks for the
    // same list.
    for (int c = 0; c < 16; ++c) {
        if (static_cast<TEntryType>(c) == TEntryType::etEmptyKey)
            continue;
        sections.Add(QStringLiteral("excl_") + CategoryPrefix(static_cast<TEntryType>(c)));
    }
    // The engine's own list sections follow the exclusion sections, so they are copied after them.
    AddScanListSectionNames(&sections);
}

} // namespace

bool procmain_NeedCopyOldIniSettings(TNTSettingsStorageW& Storage)
{
    // The "Version" value is read with an empty default, so a missing value and an empty one both
    // ask for the migration.
    return Storage.ReadString(kMain, QStringLiteral("Version"), QString()).isEmpty();
}

std::unique_ptr<TNTSettingsStorageW> CopyOldIniSettings(int CurMajor, int CurMinor, const QString& SubKey,
                                                        const QString& ValueName, int& OldMajor, int& OldMinor)
{
    // Both outputs start at zero so that every null return leaves them 0 and 0.
    OldMajor = 0;
    OldMinor = 0;
    try {
        // The search starts one minor below the current version. When the current minor is 0 or
        // less, it starts at the previous major with minor 10: current 5.3 starts at 5.2, and
        // current 5.0 starts at 4.10.
        int major = CurMajor;
        int minor = CurMinor - 1;
        if (CurMinor <= 0) {
            major = CurMajor - 1;
            minor = 10;
        }
        // Only a current version at 0.x with no minor left to step down to gets here; there is
        // nothing older to look at.
        if (major < 0)
            return nullptr;
        QString taken;
        {
            // The base storage lives only inside this block, so it is gone before the storage for
            // the found key is made.
            TNTSettingsStorageW base(QString::fromUtf16(kOldSettingsBase), TStorageKind::skRegistry);
            TWStrList names;
            for (;;) {
                QString section = VersionSection(major, minor);
                if (!SubKey.isEmpty())
                    section += QLatin1Char('\\') + SubKey;
                base.ReadSection(section, &names);
                // A version counts only when its key holds at least one value and, if ValueName is
                // given, holds that name too.
                if (names.GetCount() > 0 && (ValueName.isEmpty() || names.IndexOfText(ValueName) >= 0)) {
                    OldMajor = major;
                    OldMinor = minor;
                    taken = section;
                    break;
                }
                // 0.0 is the last candidate; once it fails, the search ends with nothing taken.
                if (major == 0 && minor == 0)
                    break;
                // This steps down one minor, wrapping to minor 10 of the previous major: 4.1, then
                // 4.0, then 3.10, then 3.9.
                if (minor > 0) {
                    --minor;
                } else {
                    --major;
                    minor = 10;
                }
            }
        }
        if (taken.isEmpty())
            return nullptr;
        // The returned storage opens the found key itself, e.g. the base key plus "\4.1", so reads
        // need no version prefix.
        return std::make_unique<TNTSettingsStorageW>(QString::fromUtf16(kOldSettingsBase) + QLatin1Char('\\') + taken,
                                                     TStorageKind::skRegistry);
    } catch (const std::exception&) {
        // Any std::exception during the search ends it with a null result and the version reset to
        // 0.0.
        TraceMsg("Version numbers conversion failed");
        OldMajor = OldMinor = 0;
        return nullptr;
    }
}

void procmain_CopyOldSettings(TNTSettingsStorageW& Old, TNTSettingsStorageW& New, const TOldSectionLister& Lister,
                              const TOldKeyFilter& Filter, int OldMajor, int OldMinor, int CurMajor, int CurMinor)
{
    TTraceScope trace("procmain_CopyOldSettings");
    try {
        TWStrList sections;
        // Without a lister there are no sections, and nothing is copied.
        if (Lister)
            Lister(OldMajor, OldMinor, CurMajor, CurMinor, sections);
        for (int i = 0; i < sections.GetCount(); ++i) {
            const QString s = sections.Strings(i);
            TWStrList keys;
            Old.ReadSection(s, &keys);
            QString readFrom = s;
            // An empty section copies nothing of its own: the names stay none, and only those a
            // key filter supplies are looked up in the default section (never every value of it).
            if (keys.GetCount() == 0)
                readFrom = QString();
            // The filter runs after readFrom is settled. Names it adds for an empty section are
            // therefore read from the default section but written under the section's own name.
            if (Filter)
                Filter(OldMajor, OldMinor, CurMajor, CurMinor, s, keys);
            for (int k = 0; k < keys.GetCount(); ++k) {
                const QString key = keys.Strings(k);
                // A name missing in Old is still written, as empty text, because ReadString's
                // default is an empty string.
                New.WriteString(s, key, Old.ReadString(readFrom, key, QString()));
            }
        }
    } catch (const std::exception&) {
        // An exception stops this participant's remaining sections. Values already written to New
        // stay there.
        TraceMsg("CopySettings error");
    }
}

void procmain_FilterOldMainKeys(int OldMajor, int, int CurMajor, int, const QString&, TWStrList& Keys)
{
    TTraceScope trace("procmain_FilterOldMainKeys");
    // With no known old major, or within the same major, the names are left as read, so every
    // value of the section travels.
    if (OldMajor == 0 || OldMajor == CurMajor)
        return;
    static const char* const kKeys[] = {"AgentShowTrayIcon",        "PeriodRegistryScanNotyfy",
                                        "PeriodCheckVersion",       "CheckVersionBackground",
                                        "DateLastRegistryScan",     "DateAskRegistryScanAgent",
                                        "DateLastCheckVersion",     "DateAskCheckUpdateAgent",
                                        "DateLastConnectionFailed", "DefLang"};
    // Between majors the names read from the old section are dropped and replaced by this fixed
    // list. A listed name absent from Old is written empty.
    Keys.Clear();
    for (const char* k : kKeys)
        Keys.Add(QString::fromLatin1(k));
}

bool procmain_MigrateOldSettings(TCvnServices& services)
{
    TTraceScope trace("procmain_MigrateOldSettings");
    // Without main settings, or when this version already wrote "Version", nothing is read or
    // written and the result is false.
    if (!services.Settings().MainSettings || !procmain_NeedCopyOldIniSettings(*services.Settings().MainSettings))
        return false;
    // The version strings pass through toInt, so text that is not a number counts as 0.
    const int curMajor = services.Shell().wsVerMajor.toInt();
    const int curMinor = services.Shell().wsVerMinor.toInt();
    int oldMajor = 0;
    int oldMinor = 0;
    // Requiring "Version" skips any version key that never had that value written.
    std::unique_ptr<TNTSettingsStorageW> old =
        CopyOldIniSettings(curMajor, curMinor, QString(), QStringLiteral("Version"), oldMajor, oldMinor);
    if (!old)
        return false;
    TraceMsgW(QStringLiteral("Copying the settings of version ") + VersionSection(oldMajor, oldMinor));
    old->Reload();
    TNTSettingsStorageW& cur = *services.Settings().MainSettings;
    // The main window: the default section only.
    procmain_CopyOldSettings(
        *old, cur, [](int, int, int, int, TWStrList& s) { s.Add(QString()); }, procmain_FilterOldMainKeys, oldMajor,
        oldMinor, curMajor, curMinor);
    // The scan-and-fix pages.
    procmain_CopyOldSettings(
        *old, cur, [](int om, int, int cm, int, TWStrList& s) { RF_GetOldSettingsSections(om, cm, s); },
        [](int om, int, int cm, int, const QString& section, TWStrList& k) {
            RF_FilterOldSettingsKeys(om, cm, section, k);
        },
        oldMajor, oldMinor, curMajor, curMinor);
    // The scan engine's exclusions.
    if (services.Settings().ExclSettings) {
        // The exclusions storage is loaded before values are written into it and flushed right
        // after, because it is saved separately from the main settings.
        services.Settings().ExclSettings->EnsureLoaded();
        procmain_CopyOldSettings(*old, *services.Settings().ExclSettings, EngineOldSections, nullptr, oldMajor,
                                 oldMinor, curMajor, curMinor);
        services.Settings().ExclSettings->UpdateFile();
    }
    // The pages' own sections, then the settings dialog.
    for (const TPageRow* row : services.Pages().Migrations())
        procmain_CopyOldSettings(*old, cur, row->Migration.Sections, nullptr, oldMajor, oldMinor, curMajor, curMinor);
    // The settings dialog's sections are copied last, after every page's own sections.
    procmain_CopyOldSettings(*old, cur, procset_GetOldSettingsSections, nullptr, oldMajor, oldMinor, curMajor,
                             curMinor);
    // The old registry storage is released before the current settings are written out.
    old.reset();
    // The values copied into the main settings are saved in one write here, at the end.
    cur.UpdateFile();
    return true;
}

bool procmain_WasUninstallRun(TCvnServices& services)
{
    TTraceScope trace("procmain_WasUninstallRun");
    try {
        // The mark is read from the current version's key. Any std::exception while reading counts
        // as no mark.
        TNTRegIniFileW reg(services.Shell().wsRegKeyVersion);
        return reg.ReadBool(QString(), QStringLiteral("Uninstalled"), false);
    } catch (const std::exception&) {
        return false;
    }
}

void procmain_WriteUninstallRunMark(TCvnServices& services, bool Mark)
{
    TTraceScope trace("procmain_WriteUninstallRunMark");
    // Every start clears the mark: a mark that is not there needs no write (nor the key), so a
    // start on a machine that may only be read goes on.
    if (!Mark && !procmain_WasUninstallRun(services))
        return;
    TNTRegIniFileW reg(services.Shell().wsRegKeyVersion);
    // True writes the mark; false removes the value instead of writing false.
    if (Mark)
        reg.WriteBool(QString(), QStringLiteral("Uninstalled"), true);
    else
        reg.DeleteKey(QString(), QStringLiteral("Uninstalled"));
}

void procmain_OpenBackupFolderUninstall(TCvnServices& services)
{
    TTraceScope trace("procmain_OpenBackupFolderUninstall");
    // Unlike the migration, a missing settings storage here throws instead of returning.
    if (!services.Settings().MainSettings)
        throw ESettingsException("NTSettingsStorageW not defined");
    // The first non-empty undo path wins, checked in the order RegFix, RegFullBackup, Setup. If
    // that folder does not exist, the later ones are not tried and the "Backups" folder is used
    // instead.
    QString folder =
        services.Settings().MainSettings->ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QString());
    if (folder.isEmpty())
        folder = services.Settings().MainSettings->ReadString(QStringLiteral("RegFullBackup"),
                                                              QStringLiteral("UndoPath"), QString());
    if (folder.isEmpty())
        folder = services.Settings().MainSettings->ReadString(QStringLiteral("Setup"), QStringLiteral("UndoPath"),
                                                              QString());
    QString open;
    if (!folder.isEmpty() && DirectoryExistsW(folder)) {
        open = folder;
    } else {
        // The executable's folder is joined without a separator, so wsExeDir must end with a
        // backslash.
        const QString backups = services.Shell().wsExeDir + QStringLiteral("Backups\\");
        TFileSearchRecW rec;
        // The loop stops at the first entry whose attribute bit 16 is clear. If the search finds
        // no such entry, nothing is opened.
        for (DWORD rc = FindFirstW(backups + QStringLiteral("*.*"), 63, rec); rc == 0; rc = FindNextW(rec)) {
            if ((rec.Attr & 16) == 0) {
                open = backups;
                break;
            }
        }
        // The search handle is closed even when the first find failed.
        FindCloseW(rec);
    }
    if (open.isEmpty())
        return;
    // A set hook replaces the shell's "open" call, and its result decides which message follows.
    const bool ok = services.Shell().Hooks.procmain_OpenFolderHook
                        ? services.Shell().Hooks.procmain_OpenFolderHook(open)
                        : ShellExecW(WndHandle(services.Shell().hMainWnd), QStringLiteral("open"), open);
    // Language message 147 reports the opened folder and message 16 the failure; both are
    // formatted with the folder.
    if (ok)
        procagent_MsgDlg(services, FormatWinW(LangM(services, 147), {open}), MB_ICONINFORMATION, 0);
    else
        procagent_MsgDlg(services, FormatWinW(LangM(services, 16), {open}), MB_ICONERROR, 0);
}

int procmain_UninstallExitCode(TCvnServices& services)
{
    // The value is read as it stands in the shell state; nothing here computes it.
    return ShellState(services).iUninstallExitCode;
}

bool procmain_UninstallRun(TCvnServices& services, const std::function<void(bool& Continue)>& BeforeProc)
{
    TTraceScope trace("procmain_UninstallRun");
    bool cont = true;
    // If the mark is already set, BeforeProc, the folder and the mark are all skipped, cont stays
    // true, and the exit code becomes 1.
    if (!procmain_WasUninstallRun(services)) {
        if (BeforeProc)
            BeforeProc(cont);
        // A veto from BeforeProc leaves the folder unopened and the mark unwritten, and sets exit
        // code 2.
        if (cont) {
            procmain_OpenBackupFolderUninstall(services);
            // The mark is written only after the folder step returns. An exception thrown there
            // leaves both the mark and the exit code untouched.
            procmain_WriteUninstallRunMark(services, true);
        }
    }
    ShellState(services).iUninstallExitCode = cont ? 1 : 2;
    return cont;
}

void ProcBeforeUninstall(TCvnServices& services, bool& Continue)
{
    // This step never vetoes, and failing to remove an autostart value is only traced. The agent
    // is closed before either autostart value is removed.
    Continue = true;
    CloseAgent();
    if (!procWriteAgentInStartupKey(services, HKEY_LOCAL_MACHINE, false))
        TraceMsg("The machine-wide autostart value could not be removed");
    if (!procWriteAgentInStartupKey(services, HKEY_CURRENT_USER, false))
        TraceMsg("The per-user autostart value could not be removed");
}

} // namespace cvn
