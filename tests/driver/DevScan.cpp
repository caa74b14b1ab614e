// cvn-dev scan and fix: the scan-and-fix engine run without a window, in the order the scan-and-fix
// page drives it (exclusions, counting, registry pass, folder pass; then the fix).
//
//   scan --machine DIR [--categories PREFIX,...] [--export FILE]
//   fix  --machine DIR --undo FILE [--categories PREFIX,...] [--all]
//
// Without --categories the fourteen categories the pages offer are scanned. The settings are the
// machine's ("RegFix" of CVN.ini and CVN_exclusions.ini in C:\ProgramData\Corvenna), their
// defaults where the files say nothing. scan prints one line per found entry in the form of
// `cvn-dev analyze`, sorted; --export writes the engine's text export. fix writes the undo file
// (which must not exist yet), applies the default correction of every checked entry (with --all
// every entry is checked first, as the page's select-all does), re-checks, writes the hives and
// prints the counts (found, checked, corrected, failed, then together: entries that left with
// another category's entry of the same value, which made its own change, or whose item went with a
// key another correction took along), one "name<TAB>number" line each. Messages the page would show
// go to stderr, and so does every entry left alone or failed, with its reason ("left alone: KEY<TAB>
// VALUE: REASON", "failed: KEY<TAB>VALUE: REASON"), and every key a correction took along ("taken
// along: KEY"; in no count).
// Exit 0 on success, 1 when the scan was refused, the fix could not be made or an entry was not
// corrected ("failed" above 0), 2 for bad input.
// A machine with a hive that failed to load, or one that is read-only, is neither scanned nor
// fixed (exit 1, the reason on stderr). fix puts the undo file at its path and reads it back
// before the first change; when that fails nothing is changed. "corrected" counts only changes
// that reached the hive files.

#include "driver/uDevCommand.h"
#include "driver/uDevEntryLine.h"
#include "driver/uDevMachineCheck.h"

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uRegFixClass.h"
#include "engine/uSearchFixGuard.h"
#include "foundation/Fileman.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uFolders.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uSafeFolder.h"
#include "platform/uWinFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

/// The text the page shows when another scan holds the scan mutexes.
const char* const ScanMutexText =
    "Another registry scan or folder search is running. Wait until it has ended, then scan again.";

const char* const CategoryTitles[EntryTypeCount] = {
    "Invalid file paths",
    "Empty keys",
    "Invalid file extensions",
    "Invalid COM classes",
    "Fonts",
    "Start menu",
    "Application paths",
    "Help files",
    "Shared DLLs",
    "Run entries",
    "Empty software keys",
    "Known DLLs",
    "Uninstall entries",
    "Type libraries",
    "Firewall rules",
    "Search matches",
};

const char* const CorrectionCaptions[CorrectionTypeDescrCount] = {
    "",
    "Leave as it is (no permission to change it)",
    "Leave as it is",
    "Delete",
    "Delete (no file was searched for)",
    "Delete the empty entry",
    "Delete the obsolete entry",
    "Delete the unused entry",
    "Delete the value %s",
    "Delete the default value",
    "Delete the key with all its subkeys",
    "Cut %s out",
    "Point to the font %s",
    "Cut the data to its length: %s",
    "Replace by %s",
    "Replace by %s",
};

/// Error descriptions by kind; the kinds that only say where the problem lies have none, so the
/// kind that says what is wrong describes the entry. The application path's kinds are the page's
/// texts: their places hold what the page shows there (a value's name, then its data).
const char* const ErrorDescriptions[ErrorTypeCount] = {
    "Empty default value",
    "Invalid path: %s = %s",
    "Program not found: %s = %s",
    "Program not found: %s = %s",
    "The usage count of the shared DLL %s is wrong: %s",
    "A known program with a parameter: %s = %s",
    "The run entry is valid: %s = %s",
    "The disabled run entry %s is invalid: %s",
    "The known DLL folder %s is missing: %s",
    "The 32-bit known DLL folder %s is missing: %s",
    "The extension has an empty program id: %s = %s",
    "The extension has an empty content type: %s = %s",
    "The content type is not registered: %s = %s",
    "The extension has an empty perceived type: %s = %s",
    "The perceived type is invalid: %s = %s",
    "The application of the extension is invalid: %s = %s",
    "The program id is not registered: %s = %s",
    "The class id is not registered: %s = %s",
    "The application id is not registered: %s = %s",
    "The installer component is invalid: %s = %s",
    "The most-recently-used list is invalid: %s = %s",
    "The user's choice has no program: %s = %s",
    "The value has the wrong type: %s = %s",
    "The data has the wrong size: %s = %s",
    "Obsolete key %s",
    "Obsolete value: %s = %s",
    "Unused key %s",
    "Unused value: %s = %s",
    "Unknown key %s",
    "Unknown value: %s = %s",
    "Empty key %s",
    "Empty value: %s = %s",
    "",
    "",
    "",
    "Missing file or folder: %s = %s",
    "",
};

/// What the engine is asked to do and what came back.
struct TRun
{
    std::unique_ptr<TNTSettingsStorageW> mainSettings;
    std::unique_ptr<TNTSettingsStorageW> exclSettings;
    std::unique_ptr<TRegFixClass> engine;
    bool regFinished = false;
    bool dirFinished = false;
    bool refused = false;
};

TEntryTypeSet ParseCategories(const TDevArgs& args)
{
    if (!args.options.contains(QStringLiteral("--categories")))
        return ListedCategories();
    TEntryTypeSet set;
    for (const QString& part : args.Option(QStringLiteral("--categories")).split(u',', Qt::SkipEmptyParts)) {
        TEntryType category;
        if (!CategoryFromPrefix(part.trimmed(), category) || category == TEntryType::etSrchMatch)
            throw EDevUsage(QStringLiteral("unknown category: %1").arg(part.trimmed()));
        set.Include(category);
    }
    if (set.Empty())
        throw EDevUsage(QStringLiteral("--categories names no category"));
    return set;
}

/// A settings file of the machine, read as it stands (nothing is created by reading).
std::unique_ptr<TNTSettingsStorageW> OpenSettings(const QString& file)
{
    auto storage = std::make_unique<TNTSettingsStorageW>(file, TStorageKind::skIniFile);
    storage->EnsureLoaded();
    return storage;
}

void BindHooks(TRun& run)
{
    TRegFixClass& e = *run.engine;
    e.OnErrorMessage = [](const QString& text) { Err(text); };
    e.OnScanMutexFound = [&run](TRegFixClass*) {
        run.refused = true;
        Err(QString::fromLatin1(ScanMutexText));
    };
    e.OnRegScanFinished = [&run](TRegFixClass*) { run.regFinished = true; };
    e.OnDirScanFinished = [&run](TRegFixClass*) { run.dirFinished = true; };
    // Nobody to ask: the scan goes on past the found-entry limit, and says so.
    e.OnShowWarningTotalFoundEntries = [](TEntry*, std::int32_t& limit) {
        Err(QStringLiteral("%1 entries found; the scan goes on").arg(limit));
        return true;
    };
    e.OnGetCorrectionText = [](QString& text, TCorrectionTypeDescr kind) {
        text = QString::fromLatin1(CorrectionCaptions[std::size_t(kind)]);
    };
    e.OnGetErrorDescription = [](QString& text, TEntryType, TErrorType kind) {
        text = QString::fromLatin1(ErrorDescriptions[std::size_t(kind)]);
    };
    e.OnGroupCategoryCaption = [](QString& text, TEntryType category) {
        text = QString::fromLatin1(CategoryTitles[std::size_t(category)]);
    };
    e.FillGroupCaptions();
    e.FillCorrectionStrings();
    e.procFillInvalidEntriesErrorDescriptions();
}

/// The scan as the page runs it. False when it was refused or could not start. Prepare, when
/// given, sets the engine up after the settings were read (a search sets its strings there).
bool Scan(TRun& run, const TDevArgs& args, const std::function<void(TRegFixClass&)>& Prepare = {})
{
    const TEntryTypeSet categories = Prepare ? TEntryTypeSet{TEntryType::etSrchMatch} : ParseCategories(args);
    OpenDevMachine(args);
    if (!DevMachineUsable(TDevMachineUse::muJudge))
        return false;

    run.mainSettings = OpenSettings(GetMainSettingsFileW());
    run.exclSettings = OpenSettings(GetExclusionsSettingsFileW());
    run.engine = std::make_unique<TRegFixClass>(GetExeDirW(), QStringLiteral("excluded.def"),
                                                ReadDefFileKey(*run.mainSettings), QStringLiteral("Corvenna"));
    TRegFixClass& e = *run.engine;
    BindHooks(run);
    e.iGroupView = 1;
    e.LoadScanSettings(QStringLiteral("RegFix"), run.mainSettings.get());
    e.ScanFor = categories;
    if (!e.LoadScanSettings(run.exclSettings.get()))
        return false;
    if (Prepare)
        Prepare(e);

    e.LoadExcludedRegEntriesFromSettings(run.exclSettings.get());
    if (e.LoadScanUserHives) {
        QString folder = run.mainSettings->ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QString());
        if (folder.isEmpty())
            folder = PathJoinW(GetSpecialFolderW(CSIDL_COMMON_APPDATA), QStringLiteral("CVN_Backups"));
        // A hive that cannot be backed up is not loaded; the scan goes on without it.
        if (e.ReadListHivesToLoad() && e.BackupLoadedHives(folder))
            (void)e.LoadHives();
    }
    e.FillAnalyseKeys();
    e.StartCountReg();
    e.procStartCountDirs();
    if (!e.UseRegThreads)
        (void)WaitPumping([&e] { return !e.IsCountRegRunning(); });
    e.DoScanReg();
    (void)WaitPumping([&run] { return run.regFinished; });
    if (run.refused || e.LastPassRefused())
        return false;
    if (e.HasFolderPassEntries()) {
        e.DoScanDirs();
        (void)WaitPumping([&run] { return run.dirFinished; });
    }
    // The counters may still run over the folders; the result does not wait for them.
    e.StopCountReg();
    e.StopCountDirs();
    (void)WaitPumping([&e] { return !e.IsCountRegRunning() && !e.IsCountDirsRunning(); });
    for (const QString& error : e.ScanErrors())
        Err(error);
    return true;
}

/// Where the engine writes a file the user names by a host path: the Windows path of that file
/// when a drive of the machine reaches its folder, else a file in the machine's temporary folder
/// that `DeliverFile` then copies to the host path.
struct TOutputFile
{
    QString host;
    QString windows;
    bool viaTemp = false;
};

TOutputFile PlanOutputFile(const QString& hostFile, const QString& tempName)
{
    TOutputFile f;
    f.host = QFileInfo(hostFile).absoluteFilePath();
    const QString folder = QFileInfo(f.host).absolutePath();
    const QString winFolder = HostPathToWinPath(folder);
    if (!winFolder.isEmpty() && !WinPathToHostPath(winFolder).isEmpty()) {
        f.windows = HostPathToWinPath(f.host);
        return f;
    }
    f.viaTemp = true;
    f.windows = GetTempFolderW() + tempName;
    return f;
}

/// A name for a file in the machine's temporary folder that no other run uses: two runs at once
/// (one perhaps through another spelling of the machine folder) never share one. The name tells the
/// run that writes it (see `DevTempFileRun`).
QString UniqueTempName(const QString& stem, const QString& extension)
{
    return QStringLiteral("%1-%2-%3%4")
        .arg(stem)
        .arg(QCoreApplication::applicationPid())
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(extension);
}

/// The process number in a name `UniqueTempName` gives the driver's undo and export files
/// ("cvn-dev-undo-<pid>-<16 hex digits>.reg", "cvn-dev-export-<pid>-<16 hex digits>.txt"); 0 for any
/// other name.
qint64 DevTempFileRun(const QString& name)
{
    static const QRegularExpression own(QStringLiteral(
        "^cvn-dev-(?:undo-([1-9][0-9]{0,9})-[0-9a-f]{16}\\.reg|export-([1-9][0-9]{0,9})-[0-9a-f]{16}\\.txt)$"));
    const QRegularExpressionMatch m = own.match(name);
    if (!m.hasMatch())
        return 0;
    return (m.capturedLength(1) > 0 ? m.captured(1) : m.captured(2)).toLongLong();
}

/// Whether the process numbered `pid` runs (one that this process may not signal runs too).
bool RunIsAlive(qint64 pid)
{
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

/// Removes from the machine's temporary folder what runs of the driver that were stopped left
/// there: the temporary files of their undo and export files (not locked by a live writer and not
/// written in the last seconds), and those files themselves when the run that named them is gone
/// and they were not written in the last seconds. Only in a folder inside the machine, reached
/// without a link; nothing of another name is touched. The names removed.
QStringList RemoveDeadDevTemporaries()
{
    QStringList removed;
    const QString temp = ExcludeTrailingBackslashW(GetTempFolderW());
    const TSafeFolder folder = temp.isEmpty() ? TSafeFolder() : OpenMachineFolderW(temp);
    if (!folder.IsOpen())
        return removed;
    const QStringList owners = folder.TemporaryOwners([](const QString& name) { return DevTempFileRun(name) != 0; });
    if (!owners.isEmpty())
        removed << folder.RemoveTemporaries(owners, {}, kDeadTemporarySeconds);
    const std::int64_t quietSince = std::int64_t(::time(nullptr)) - kDeadTemporarySeconds;
    for (const QString& name : folder.Names()) {
        const qint64 run = DevTempFileRun(name);
        struct stat st = {};
        if (run == 0 || run == QCoreApplication::applicationPid() || RunIsAlive(run) || !folder.Stat(name, &st) ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || std::int64_t(st.st_mtim.tv_sec) >= quietSince)
            continue;
        folder.Remove(name);
        if (!folder.Has(name))
            removed << name;
    }
    return removed;
}

/// Puts the undo file written through the machine's temporary folder at its host path before the
/// fix changes anything: written whole beside it, linked to its name only when no file has that
/// name (an undo file is never replaced), read back, and the temporary copy removed. False with
/// the reason when any step fails; then no file is left at the host path.
bool DeliverUndoFile(const TOutputFile& f, QString& why)
{
    const QString temp = WinPathToHostPath(f.windows);
    QFile in(temp);
    if (temp.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("the undo file written at %1 cannot be read").arg(f.windows);
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    // Through the file road: a temporary file of the undo file's own name, locked while it is
    // written, that a later write of that name sweeps when this run is stopped on the way; it takes
    // the name only when no file has it.
    QString problem;
    const TSafeFolder folder = TSafeFolder::Open(QFileInfo(f.host).absolutePath(), &problem);
    const TSafeName name = TSafeName::MakeSingle(QFileInfo(f.host).fileName(), &problem);
    QString written;
    bool exists = false;
    if (folder.IsOpen() && name.IsValid())
        (void)folder.RemoveTemporaries({name.Text()}, {}, kDeadTemporarySeconds);
    if (!folder.IsOpen() || !name.IsValid() || !folder.WriteTemporary(name, bytes, &written, &problem) ||
        !folder.Place(TSafeName::MakeSingle(written), name, false, &problem, &exists)) {
        why = QStringLiteral("cannot write the undo file %1: %2").arg(f.host, exists ? ErrnoText(EEXIST) : problem);
        return false;
    }
    QByteArray back;
    if (!folder.Read(name, bytes.size() + 1, &back, &problem) || back != bytes) {
        folder.Remove(name);
        why = QStringLiteral("the undo file %1 does not read back as it was written").arg(f.host);
        return false;
    }
    (void)QFile::remove(temp);
    return true;
}

/// Copies a file written through the machine's temporary folder to its host path (replacing it
/// whole); the temporary copy goes only once the host file is written.
bool DeliverFile(const TOutputFile& f)
{
    if (!f.viaTemp)
        return true;
    const QString temp = WinPathToHostPath(f.windows);
    QFile in(temp);
    QSaveFile out(f.host);
    if (temp.isEmpty() || !in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly) ||
        out.write(in.readAll()) < 0 || !out.commit()) {
        Err(QStringLiteral("cannot write %1; the file is kept at %2").arg(f.host, temp));
        return false;
    }
    in.close();
    (void)QFile::remove(temp);
    return true;
}

QStringList EntryLines(const TRegFixClass& e)
{
    QStringList lines;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (const TEntries* list = e.EntryList(TEntryType(c)))
            for (void* p : *list)
                lines << FoundEntryLine(static_cast<const TEntry*>(p));
    lines.sort();
    return lines;
}

int ScanCommand(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(
        argv, {QStringLiteral("--machine"), QStringLiteral("--categories"), QStringLiteral("--export")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: scan --machine DIR [--categories PREFIX,...] [--export FILE]"));
    TRun run;
    if (!Scan(run, args))
        return 1;
    for (const QString& line : EntryLines(*run.engine))
        OutLine(line);
    if (args.options.contains(QStringLiteral("--export"))) {
        (void)RemoveDeadDevTemporaries();
        const TOutputFile file =
            PlanOutputFile(args.Option(QStringLiteral("--export")),
                           UniqueTempName(QStringLiteral("cvn-dev-export"), QStringLiteral(".txt")));
        // Worded as the page's export words it: each value's name and data in their places.
        if (!run.engine->SaveEntriesToTextFile(0, file.windows, QStringLiteral("Corvenna: found registry entries"))) {
            Err(QStringLiteral("cannot write %1").arg(file.host));
            return 1;
        }
        if (!DeliverFile(file))
            return 1;
    }
    return 0;
}

/// Puts the fix's undo file where the user named it (directly, or through the machine's temporary
/// folder) and runs the engine's fix of the checked entries; the hives are written afterwards.
bool RunFix(TRegFixClass& e, const QString& undo, TFixRunResult& result, bool tellFailures = false)
{
    e.NeedBackup = true;
    // What stopped runs left where this one writes goes first.
    (void)RemoveDeadDevTemporaries();
    // Always written beside the machine and linked into place: another fix that takes the same name
    // after the command checked it is never replaced.
    TOutputFile undoFile;
    undoFile.host = QFileInfo(undo).absoluteFilePath();
    undoFile.windows = GetTempFolderW() + UniqueTempName(QStringLiteral("cvn-dev-undo"), QStringLiteral(".reg"));
    undoFile.viaTemp = true;
    e.OnUndoFileWritten = [&undoFile](const QString&, QString& why) { return DeliverUndoFile(undoFile, why); };
    // A test may hold the fix here, after the name was found free: it is told by "<file>.waiting" and
    // lets the fix go on by making the file named.
    if (const QString hold = qEnvironmentVariable("CVN_DEV_FIX_HOLD"); !hold.isEmpty()) {
        QFile waiting(hold + QStringLiteral(".waiting"));
        (void)waiting.open(QIODevice::WriteOnly);
        waiting.close();
        for (int waited = 0; waited < 10000 && !QFileInfo::exists(hold); waited += 10)
            ::usleep(10000);
    }
    // The engine's hooks, and every entry the fix leaves alone told with its reason.
    TFixCallbacks callbacks;
    callbacks.Step = e.OnFixStep;
    callbacks.EntryRemoved = e.OnEntryRemoved;
    callbacks.Error = e.OnErrorMessage;
    callbacks.UndoWritten = e.OnUndoFileWritten;
    callbacks.EntrySkipped = [](const TEntry* entry, const QString& why) {
        const QString root = RootKeyToNameW(entry->RootKey);
        Err(QStringLiteral("left alone: %1\t%2: %3")
                .arg(entry->KeyPath.isEmpty() ? root : root + u'\\' + entry->KeyPath, entry->ValueName, why));
    };
    if (tellFailures) {
        // Every entry that was to be corrected and was not, with its reason, and every key a
        // correction took along.
        callbacks.EntryFailed = [](const TEntry* entry, const QString& why) {
            const QString root = RootKeyToNameW(entry->RootKey);
            Err(QStringLiteral("failed: %1\t%2: %3")
                    .arg(entry->KeyPath.isEmpty() ? root : root + u'\\' + entry->KeyPath, entry->ValueName, why));
        };
        callbacks.KeyTakenAlong = [](HKEY root, const QString& path) {
            Err(QStringLiteral("taken along: %1\\%2").arg(RootKeyToNameW(root), path));
        };
    }
    const bool fixed = e.FixCheckedEntries(undoFile.windows, true, result, callbacks);
    if (undoFile.viaTemp && FileExistsW(undoFile.windows))
        (void)DeleteFileW(undoFile.windows);
    QString flushError;
    const bool flushed = TMachine::Current().Registry().Flush(&flushError);
    if (!flushed) {
        // Nothing of this fix is on disk: the memory is given back the files' content, and nothing counts
        // as corrected.
        Err(QStringLiteral("writing the hives failed: %1").arg(flushError));
        QString why;
        if (!TMachine::Current().Registry().RevertChanges(
                QStringLiteral("the registry could not be written to its files (%1)").arg(flushError), &why))
            Err(QStringLiteral("the hives could not be read again: %1").arg(why));
        Err(QStringLiteral("the machine is read-only now: %1").arg(TMachine::Current().Registry().ReadOnlyReason()));
        result.Failed += result.Corrected;
        result.Corrected = 0;
    }
    return fixed && flushed;
}

int FixCommand(const QStringList& argv)
{
    const TDevArgs args =
        ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--undo"), QStringLiteral("--categories")},
                     {QStringLiteral("--all")});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: fix --machine DIR --undo FILE [--categories PREFIX,...] [--all]"));
    const QString undo = QFileInfo(args.Required(QStringLiteral("--undo"))).absoluteFilePath();
    // An undo file is never overwritten or mixed with another fix's lines.
    if (QFileInfo::exists(undo))
        throw EDevUsage(QStringLiteral("the undo file exists already: %1").arg(undo));
    if (!QFileInfo(QFileInfo(undo).absolutePath()).isDir())
        throw EDevUsage(QStringLiteral("no folder for the undo file: %1").arg(undo));
    TRun run;
    if (!Scan(run, args))
        return 1;
    TRegFixClass& e = *run.engine;
    const int found = e.GetTotalEntriesCount();
    // Every entry, as the page's select-all checks them: through its target, so that the entries
    // of one key or value in several categories are checked together.
    if (args.Has(QStringLiteral("--all")))
        for (int c = 0; c < EntryTypeCount; ++c)
            if (TEntries* list = e.EntryList(TEntryType(c)))
                for (void* p : *list)
                    if (!static_cast<TEntry*>(p)->Checked)
                        e.SetEntryChecked(static_cast<TEntry*>(p), true);
    // The default correction of every checked entry is the one applied.
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntries* list = e.EntryList(TEntryType(c))) {
            TMyListNode* node = nullptr;
            for (TEntry* entry = list->GetFirstChecked(node); entry; entry = list->GetNextChecked(node))
                SelectEntryDefaultCorrection(entry);
        }
    TFixRunResult result;
    const bool done = RunFix(e, undo, result, true);
    OutLine(QStringLiteral("found\t%1").arg(found));
    OutLine(QStringLiteral("checked\t%1").arg(result.Checked));
    OutLine(QStringLiteral("corrected\t%1").arg(result.Corrected));
    OutLine(QStringLiteral("failed\t%1").arg(result.Failed));
    OutLine(QStringLiteral("together\t%1").arg(result.OtherChange));
    // An entry that was to be corrected and was not is a failure of the command.
    return done && result.Failed == 0 ? 0 : 1;
}

QString MatchLine(const TEntry* entry)
{
    const QString root = RootKeyToNameW(entry->RootKey);
    return (entry->KeyPath.isEmpty() ? root : root + u'\\' + entry->KeyPath) + u'\t' + entry->ValueName;
}

} // namespace

int SearchFix(const QStringList& argv, const TSearchInSet& places)
{
    const TDevArgs args = ParseDevArgs(
        argv, {QStringLiteral("--machine"), QStringLiteral("--in"), QStringLiteral("--fix"), QStringLiteral("--undo")},
        {QStringLiteral("--all"), QStringLiteral("--case")});
    const QString fix = args.Required(QStringLiteral("--fix"));
    TCorrectionAction action = TCorrectionAction::caNone;
    QString replacement;
    if (fix == QLatin1String("delete"))
        action = TCorrectionAction::caDelete;
    else if (fix == QLatin1String("cut"))
        action = TCorrectionAction::caCut;
    else if (fix.startsWith(QLatin1String("replace:"))) {
        action = TCorrectionAction::caReplace;
        replacement = fix.mid(8);
    } else
        throw EDevUsage(QStringLiteral("--fix takes delete, cut or replace:TEXT: %1").arg(fix));
    const QString undo = QFileInfo(args.Required(QStringLiteral("--undo"))).absoluteFilePath();
    if (QFileInfo::exists(undo))
        throw EDevUsage(QStringLiteral("the undo file exists already: %1").arg(undo));
    if (!QFileInfo(QFileInfo(undo).absolutePath()).isDir())
        throw EDevUsage(QStringLiteral("no folder for the undo file: %1").arg(undo));
    TRun run;
    const bool scanned = Scan(run, args, [&](TRegFixClass& e) {
        e.SearchStringsList = std::make_unique<TWStrList>();
        for (const QString& s : args.positional)
            if (!s.isEmpty())
                e.SearchStringsList->AddObject(s, reinterpret_cast<void*>(std::intptr_t(1)));
        e.bSearchAll = args.Has(QStringLiteral("--all"));
        e.bSearchCaseSensitive = args.Has(QStringLiteral("--case"));
        e.SearchRegIn = places;
        e.ShowReadOnlyEntries = true;
        e.LoadScanUserHives = false;
    });
    if (run.engine && run.engine->SearchStringsList) {
        // The marks are flags, not objects the list would free.
        for (int i = 0; i < run.engine->SearchStringsList->GetCount(); ++i)
            run.engine->SearchStringsList->SetObjects(i, nullptr);
    }
    if (!scanned)
        return 1;
    TRegFixClass& e = *run.engine;
    // Every match that offers the asked correction is checked with it; the others are left alone.
    // A replacement replaces the matched text by TEXT, as the page's user text does.
    std::vector<std::pair<const TEntry*, QString>> planned;
    TEntries* list = e.EntryList(TEntryType::etSrchMatch);
    for (void* p : *list) {
        auto* entry = static_cast<TEntry*>(p);
        SetEntryChecked(entry, false);
        int i = FindEntryCorrectionByAction(entry, action);
        if (i < 0 || !entry->HasWriteAccess)
            continue;
        if (action == TCorrectionAction::caReplace) {
            i = AddEntryUserStrCorrection(entry, replacement);
            if (i < 0)
                continue;
        }
        const TCorrection& c = entry->Corrections[std::size_t(i)];
        SetEntrySelectedCorrection(entry, i);
        if (c.Action == TCorrectionAction::caDelete && c.Kind == TCorrectionTypeDescr::tcsDeleteAllSubkeys &&
            IsProtectedKeyTree(entry->RootKey, entry->KeyPath)) {
            Err(QStringLiteral("refused: a root key or a key right below one is not deleted: %1")
                    .arg(MatchLine(entry)));
            return 1;
        }
        SetEntryChecked(entry, true);
        planned.emplace_back(entry, MatchLine(entry));
    }
    if (planned.empty()) {
        OutLine(QStringLiteral("corrected\t0"));
        return 0;
    }
    TFixRunResult result;
    const bool ok = RunFix(e, undo, result);
    if (!result.Error.isEmpty())
        Err(result.Error);
    // Each match by itself: the name and the data of one value print the same line, and one of
    // them may be left while the other was corrected. A corrected match has left the list (no
    // entry is made during a fix, so no address is taken again).
    QSet<const TEntry*> left;
    for (void* p : *list) {
        const auto* entry = static_cast<const TEntry*>(p);
        if (entry->Checked)
            left << entry;
    }
    int failed = 0;
    for (const auto& [entry, line] : planned) {
        if (left.contains(entry)) {
            ++failed;
            OutLine(QStringLiteral("failed\t") + line);
        } else if (result.UndoWritten) {
            OutLine(QStringLiteral("corrected\t") + line);
        }
    }
    return ok && failed == 0 && result.UndoWritten ? 0 : 1;
}

namespace {

const TDevRegistrar scan(QStringLiteral("scan"),
                         QStringLiteral("scan --machine DIR [--categories PREFIX,...] [--export FILE]"), ScanCommand);
const TDevRegistrar fix(QStringLiteral("fix"),
                        QStringLiteral("fix --machine DIR --undo FILE [--categories PREFIX,...] [--all]"), FixCommand);

} // namespace

} // namespace cvn::dev
