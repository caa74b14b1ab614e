#include "platform/uBootFileChanges.h"

#include "platform/uDriveMap.h"
#include "platform/uHiveList.h"
#include "platform/uHiveList_Internal.h"
#include "platform/uRegistryStore.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn {

using namespace hivelist;

namespace {

const QString kPendingList = QStringLiteral("pending-file-changes.txt");
const QString kWinInit = QStringLiteral("C:\\windows\\wininit.ini");
/// The most the list may hold: a few lines per restore point.
constexpr qint64 kMaxListBytes = qint64(1) << 20;

/// The hive files of the machine folder itself.
bool IsMachineHiveName(const QString& relative)
{
    return relative == QLatin1String("system.reg") || relative == QLatin1String("user.reg") ||
           relative == QLatin1String("userdef.reg");
}

/// A relative path inside the machine, "/"-separated ("\\" taken as "/"); empty when it is absolute or
/// has an empty, "." or ".." name, or a tab or a line break.
QString InsideMachine(const QString& relative)
{
    const QString clean = QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!IsInsidePath(clean) || clean.contains(QLatin1Char('\t')) || clean.contains(QLatin1Char('\n')))
        return {};
    return clean;
}

/// One line of the list, checked and read: the source's bytes and the target's folder.
struct TListCopy
{
    QString source;
    QString target;
    QByteArray bytes;
    TSafeFolder sourceFolder;
    QString sourceName;
    TSafeFolder targetFolder;
    QString targetName;
    bool hive = false;
};

/// Puts the list aside under a name of its own, so that it is neither lost nor retried; the name.
QString SetAside(const TSafeFolder& machine)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = QStringLiteral("%1.refused-%2").arg(kPendingList).arg(n);
        if (!machine.Has(name)) {
            if (!machine.Rename(kPendingList, name))
                break;
            machine.Sync();
            return name;
        }
    }
    // No name is free: the list goes, for it must never be retried.
    machine.Remove(kPendingList);
    machine.Sync();
    return {};
}

/// The notes of folders being written, one file each, named after the folder.
const QString kWritingNotes = QStringLiteral("corvenna-writing");
constexpr qint64 kMaxNoteBytes = 64 << 10;

QString NoteName(const QString& hostFolder)
{
    return QString::fromLatin1(Digest(QFile::encodeName(QFileInfo(hostFolder).absoluteFilePath())).left(32)) +
           QStringLiteral(".txt");
}

/// Whether `folder` holds the regular file `marker` of this user that no live writer holds locked.
bool WriterIsGone(const TSafeFolder& folder, const QString& marker)
{
    const int fd = ::openat(folder.Fd(), QFile::encodeName(marker).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    const bool gone =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd); // a lock taken here goes with it
    return gone;
}

/// Whether a backup writes a file of that name: a hive file, or a temporary file of a save (of a hive
/// file or of the index `index`).
bool IsBackupFile(const QString& name, const QString& index)
{
    if (TSafeFolder::IsTemporaryName(name))
        return true;
    if (name.startsWith(QLatin1Char('.')))
        return !index.isEmpty() && name.contains(index, Qt::CaseInsensitive);
    return name.endsWith(QLatin1String(".reg"), Qt::CaseInsensitive);
}

/// Removes the files a backup writes from `folder` and, when `top`, from its subfolders (which go when
/// that empties them); never through a link. True when nothing but `keep` is left.
bool RemoveBackupFiles(const TSafeFolder& folder, bool top, const QString& keep, const QString& index)
{
    bool empty = true;
    for (const QString& name : folder.Names()) {
        if (name == keep)
            continue;
        if (folder.IsRegular(name) && IsBackupFile(name, index)) {
            folder.Remove(name);
            if (!folder.Has(name))
                continue;
        } else if (top && folder.IsFolder(name)) {
            const TSafeFolder sub = folder.Sub(name, false);
            if (sub.IsOpen() && RemoveBackupFiles(sub, false, QString(), index) &&
                ::unlinkat(folder.Fd(), QFile::encodeName(name).constData(), AT_REMOVEDIR) == 0)
                continue;
        }
        empty = false;
    }
    folder.Sync();
    return empty;
}

/// Removes what writers that died left in the folders noted as being written, and the notes of folders
/// whose writing ended.
void RemoveAbandonedWrites(const TSafeFolder& machine)
{
    const TSafeFolder notes = machine.Sub(kWritingNotes, false);
    if (!notes.IsOpen())
        return;
    for (const QString& noteName : notes.Names()) {
        QByteArray text;
        if (!notes.Read(noteName, kMaxNoteBytes, &text, nullptr)) {
            if (TSafeFolder::IsTemporaryName(noteName) || notes.IsRegular(noteName))
                notes.Remove(noteName);
            continue;
        }
        const QStringList fields = QString::fromUtf8(text).split(QLatin1Char('\n'));
        if (fields.size() < 3 || NoteName(fields[0]) != noteName) {
            notes.Remove(noteName);
            continue;
        }
        const QString& path = fields[0];
        const QString& marker = fields[1];
        const QString& index = fields[2];
        const TSafeFolder parent = TSafeFolder::Open(QFileInfo(path).absolutePath());
        const TSafeFolder folder = parent.Sub(QFileInfo(path).fileName(), false);
        if (folder.IsOpen() && !marker.isEmpty() && !marker.contains(QLatin1Char('/'))) {
            if (folder.Has(marker) && !WriterIsGone(folder, marker))
                continue; // its writer lives (another process of the machine writes it)
            // Without its index it was never written to its end, marked yet or not.
            if (!folder.Has(index)) {
                if (RemoveBackupFiles(folder, true, marker, index)) {
                    folder.Remove(marker);
                    (void)::unlinkat(parent.Fd(), QFile::encodeName(QFileInfo(path).fileName()).constData(),
                                     AT_REMOVEDIR);
                    parent.Sync();
                }
            } else {
                folder.Remove(marker); // written to its end: only the marker is left to go
                folder.Sync();
            }
        }
        notes.Remove(noteName);
    }
    notes.Sync();
}

void ApplyPendingList(const QString& folder, TBootChangeReport& report)
{
    QString why;
    const TSafeFolder machine = TSafeFolder::Open(folder, &why);
    if (!machine.IsOpen() || !machine.Has(kPendingList))
        return;
    QStringList refused;
    std::vector<TListCopy> copies;
    QByteArray text;
    if (!machine.Read(kPendingList, kMaxListBytes, &text, &why))
        refused << why;
    for (const QByteArray& raw : refused.isEmpty() ? text.split('\n') : QList<QByteArray>()) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        TListCopy c;
        c.source = fields.size() == 3 ? InsideMachine(fields[1]) : QString();
        c.target = fields.size() == 3 ? InsideMachine(fields[2]) : QString();
        if (fields.value(0) != QLatin1String("copy") || c.source.isEmpty() || c.target.isEmpty()) {
            refused << QStringLiteral("not understood: %1").arg(line);
            continue;
        }
        // Each name of the way is a real folder of the machine, never a link (a drive link would lead
        // out of it), and the files themselves are regular files within the cap.
        const auto [sourceDir, sourceName] = SplitRelative(c.source);
        c.sourceName = sourceName;
        c.sourceFolder = machine.Sub(sourceDir, false, &why);
        if (!c.sourceFolder.IsOpen() || !c.sourceFolder.Read(sourceName, reg::kMaxHiveBytes, &c.bytes, &why)) {
            refused << QStringLiteral("%1: %2").arg(c.source, why);
            continue;
        }
        const auto [targetDir, targetName] = SplitRelative(c.target);
        c.targetName = targetName;
        c.targetFolder = machine.Sub(targetDir, false, &why);
        if (!c.targetFolder.IsOpen()) {
            refused << QStringLiteral("%1: %2").arg(c.target, why);
            continue;
        }
        if (c.targetFolder.Has(targetName) && !c.targetFolder.IsRegular(targetName)) {
            refused << QStringLiteral("%1 is a link or no regular file").arg(c.target);
            continue;
        }
        // A hive is put back only by a copy that loads as that hive (checked when it is queued).
        QByteArray now;
        c.hive = IsMachineHiveName(c.target) || (c.targetFolder.Read(targetName, reg::kMaxHiveBytes, &now, nullptr) &&
                                                 now.startsWith("WINE REGISTRY"));
        copies.push_back(std::move(c));
    }
    if (refused.isEmpty()) {
        // The hives through the queue, each read there through the folder checked here.
        TRestoreRequest request;
        for (const TListCopy& c : copies)
            if (c.hive)
                request.Hives.push_back(
                    {c.target, QString(), c.sourceFolder.StablePath() + QLatin1Char('/') + c.sourceName, c.target});
        if (!request.Hives.empty()) {
            const TQueueResult queued = QueueRestore(folder, request);
            if (!queued.Ok)
                refused << queued.Errors;
        }
    }
    if (!refused.isEmpty()) {
        const QString aside = SetAside(machine);
        const QString line =
            QStringLiteral("The list of file changes for the opening of the machine was refused, nothing of it was "
                           "done%1: %2")
                .arg(aside.isEmpty() ? QString() : QStringLiteral(" (it is kept as %1)").arg(machine.PathOf(aside)),
                     refused.join(QStringLiteral("; ")));
        report.Failed << line;
        if (const TSafeFolder pending = machine.Sub(kPendingName, true); pending.IsOpen())
            AddNotice(pending, {line});
        return;
    }
    // The other files: each written beside its name first, then all renamed.
    std::vector<QString> temps(copies.size());
    bool written = true;
    for (std::size_t i = 0; i < copies.size() && written; ++i)
        if (!copies[i].hive)
            written = copies[i].targetFolder.WriteTemporary(copies[i].targetName, copies[i].bytes, &temps[i], &why);
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const TListCopy& c = copies[i];
        if (c.hive) {
            report.Applied << QStringLiteral("queued %1 to be put back over %2").arg(c.source, c.target);
        } else if (!written) {
            c.targetFolder.Remove(temps[i]);
        } else if (c.targetFolder.Rename(temps[i], c.targetName)) {
            c.targetFolder.Sync();
            report.Applied << QStringLiteral("copied %1 over %2").arg(c.source, c.target);
        } else {
            report.Failed << QStringLiteral("cannot write %1: %2").arg(c.target, ErrnoText(errno));
            c.targetFolder.Remove(temps[i]);
        }
    }
    if (!written)
        report.Failed << QStringLiteral("cannot write the copies of the list of file changes: %1").arg(why);
    machine.Remove(kPendingList);
    machine.Sync();
}

bool IsSectionHeader(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

/// The most wininit.ini may hold: its lines are a few renames.
constexpr qint64 kMaxWinInitBytes = qint64(1) << 20;

/// The folder of a Windows path of the machine and the name in it: the drive links are resolved once,
/// to where they lead, which must lie inside the machine; from there every folder of the way is opened
/// below the machine folder without following a link. False with the reason for a path leading out of
/// the machine, through a link or to a missing folder.
bool OpenInside(const TSafeFolder& machine, const QString& machineCanonical, const TDriveMap& drives,
                const QString& winPath, TSafeFolder* folder, QString* name, QString* why)
{
    TResolvedPath resolved;
    const TResolveResult r = drives.Resolve(winPath, &resolved);
    if ((r != TResolveResult::Found && r != TResolveResult::NameMissing) || resolved.isRoot ||
        resolved.name.isEmpty()) {
        *why = QStringLiteral("no such folder");
        return false;
    }
    const QString parent = QFileInfo(resolved.hostParent).canonicalFilePath();
    QString relative;
    if (parent == machineCanonical)
        relative.clear();
    else if (!machineCanonical.isEmpty() && parent.startsWith(machineCanonical + QLatin1Char('/')))
        relative = parent.mid(machineCanonical.size() + 1);
    else {
        *why = QStringLiteral("it lies outside the machine");
        return false;
    }
    *folder =
        relative.isEmpty() ? TSafeFolder::Reopen(machine.Fd(), machine.Path()) : machine.Sub(relative, false, why);
    *name = resolved.name;
    return folder->IsOpen();
}

void ApplyWinInit(const QString& folder, TBootChangeReport& report)
{
    // Lines any program of the machine may write: each name is held inside the machine, and no link
    // on the way (a drive link to the host's root above all) takes a rename or a deletion out of it.
    const TDriveMap drives(folder);
    const TSafeFolder machine = TSafeFolder::Open(folder);
    const QString machineCanonical = QFileInfo(folder).canonicalFilePath();
    if (!machine.IsOpen())
        return;
    TSafeFolder windows;
    QString iniName;
    QString why;
    if (!OpenInside(machine, machineCanonical, drives, kWinInit, &windows, &iniName, &why) || !windows.Has(iniName))
        return;
    QByteArray text;
    if (!windows.Read(iniName, kMaxWinInitBytes, &text, &why)) {
        report.Failed << QStringLiteral("cannot read %1: %2").arg(kWinInit, why);
        return;
    }
    const QList<QByteArray> lines = text.split('\n');
    bool inRename = false;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (IsSectionHeader(line)) {
            inRename = line.toLower() == "[rename]";
            continue;
        }
        if (!inRename)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) {
            report.Failed << QStringLiteral("not understood: %1").arg(QString::fromLatin1(line));
            continue;
        }
        // The file is 8-bit text in the machine's ANSI code page (Windows-1252).
        const QString target = QString::fromLatin1(line.left(eq)).trimmed();
        const QString source = QString::fromLatin1(line.mid(eq + 1)).trimmed();
        TSafeFolder sourceFolder;
        QString sourceName;
        if (!OpenInside(machine, machineCanonical, drives, source, &sourceFolder, &sourceName, &why)) {
            report.Failed << QStringLiteral("%1: %2").arg(source, why);
            continue;
        }
        if (!sourceFolder.Has(sourceName)) {
            report.Failed << QStringLiteral("%1 does not exist").arg(source);
            continue;
        }
        if (!sourceFolder.IsRegular(sourceName)) {
            report.Failed << QStringLiteral("%1 is a link or no regular file: it is left as it is").arg(source);
            continue;
        }
        if (target.compare(QLatin1String("NUL"), Qt::CaseInsensitive) == 0) {
            sourceFolder.Remove(sourceName);
            sourceFolder.Sync();
            if (sourceFolder.Has(sourceName))
                report.Failed << QStringLiteral("cannot delete %1").arg(source);
            else
                report.Applied << QStringLiteral("deleted %1").arg(source);
            continue;
        }
        TSafeFolder targetFolder;
        QString targetName;
        if (!OpenInside(machine, machineCanonical, drives, target, &targetFolder, &targetName, &why)) {
            report.Failed << QStringLiteral("cannot move %1 to %2: %3").arg(source, target, why);
            continue;
        }
        if (targetFolder.Has(targetName) && !targetFolder.IsRegular(targetName)) {
            report.Failed
                << QStringLiteral("cannot move %1 over %2: a folder, a link or no regular file").arg(source, target);
            continue;
        }
        // rename() replaces an existing file in one step.
        if (::renameat(sourceFolder.Fd(), QFile::encodeName(sourceName).constData(), targetFolder.Fd(),
                       QFile::encodeName(targetName).constData()) != 0) {
            report.Failed << QStringLiteral("cannot move %1 to %2: %3").arg(source, target, ErrnoText(errno));
            continue;
        }
        targetFolder.Sync();
        sourceFolder.Sync();
        report.Applied << QStringLiteral("moved %1 to %2").arg(source, target);
    }
    // Worked through: kept as wininit.bak, as Windows did, so the changes are never made twice.
    if (!windows.Rename(iniName, QStringLiteral("wininit.bak")))
        report.Failed << QStringLiteral("cannot rename %1").arg(kWinInit);
    windows.Sync();
}

} // namespace

bool WineServerRunsFor(const QString& machineFolder)
{
    // The one check every writer of the hive files makes: a server found wherever its folder lies.
    return !TRegistryStore::WineServerCheck(machineFolder).isEmpty();
}

bool SchedulePendingCopy(const QString& machineFolder, const QString& relativeSource, const QString& relativeTarget)
{
    const QString source = InsideMachine(relativeSource);
    const QString target = InsideMachine(relativeTarget);
    if (source.isEmpty() || target.isEmpty())
        return false;
    const TSafeFolder machine = TSafeFolder::Open(machineFolder);
    QByteArray text;
    bool missing = false;
    if (!machine.Read(kPendingList, kMaxListBytes, &text, nullptr, &missing) && !missing)
        return false;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += QStringLiteral("copy\t%1\t%2\n").arg(source, target).toUtf8();
    return text.size() <= kMaxListBytes && machine.Write(kPendingList, text, nullptr);
}

bool NoteFolderBeingWritten(const QString& machineFolder, const QString& hostFolder, const QString& marker,
                            const QString& index)
{
    const TSafeFolder notes = TSafeFolder::Open(machineFolder).Sub(kWritingNotes, true);
    const QString path = QFileInfo(hostFolder).absoluteFilePath();
    return notes.Write(NoteName(path), (path + QLatin1Char('\n') + marker + QLatin1Char('\n') + index).toUtf8(),
                       nullptr);
}

void ForgetFolderBeingWritten(const QString& machineFolder, const QString& hostFolder)
{
    const TSafeFolder notes = TSafeFolder::Open(machineFolder).Sub(kWritingNotes, false);
    if (!notes.IsOpen())
        return;
    notes.Remove(NoteName(QFileInfo(hostFolder).absoluteFilePath()));
    notes.Sync();
}

bool ApplyBootTimeFileChanges(const QString& machineFolder, TBootChangeReport* report)
{
    TBootChangeReport local;
    TBootChangeReport& r = report ? *report : local;
    r = TBootChangeReport{};
    if (WineServerRunsFor(machineFolder)) {
        r.Refused = QStringLiteral("a Wine server runs for %1").arg(machineFolder);
        return false;
    }
    RemoveAbandonedRestorePoints(machineFolder);
    if (const TSafeFolder machine = TSafeFolder::Open(machineFolder); machine.IsOpen())
        RemoveAbandonedWrites(machine);
    ApplyPendingList(machineFolder, r);
    ApplyWinInit(machineFolder, r);
    return r.Failed.isEmpty();
}

} // namespace cvn
