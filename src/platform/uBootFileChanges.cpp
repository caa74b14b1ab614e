#include "platform/uBootFileChanges.h"

#include "platform/uDriveMap.h"
#include "platform/uHiveList.h"
#include "platform/uHiveList_Internal.h"
#include "platform/uRegistryStore.h"
#include "platform/uRestorePoints.h"
#include "platform/uSafeFolder.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>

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

/// A relative path inside the machine, "/"-separated ("\\" taken as "/"), as `TSafeName` takes it; refused
/// with the reason in `why` (may be null).
TSafeName InsideMachine(const QString& relative, QString* why = nullptr)
{
    return TSafeName::Make(QString(relative).replace(QLatin1Char('\\'), QLatin1Char('/')), why);
}

/// One line of the list, checked and read: the source's bytes and the target's folder.
struct TListCopy
{
    QString source;
    QString target;
    QByteArray bytes;
    TSafeFolder sourceFolder;
    TSafeName sourceName;
    TSafeFolder targetFolder;
    TSafeName targetName;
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
const QByteArray kNoteHeader("CORVENNA WRITING 2");
constexpr qint64 kMaxNoteBytes = 64 << 10;
/// What a backup writes besides its hive copies: its index, and the marker it holds while it writes. A note
/// names nothing else.
const QString kBackupIndex = QStringLiteral("CVN_backups.ini");
const QString kBackupMarker = QStringLiteral(".CVN_backup_writing");
/// Folders of the machine that belong to the layer itself or are its drives: no note may name a folder in
/// them.
const QStringList kNotNoted = {QStringLiteral("restorepoints"), QStringLiteral("corvenna-pending"), kWritingNotes,
                               QStringLiteral("dosdevices")};

/// The name of the note of a folder, from its path relative to the machine.
QString NoteName(const QString& relative)
{
    return QString::fromLatin1(Digest(relative.toUtf8()).left(32)) + QStringLiteral(".txt");
}

bool IsNoteName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.txt$"));
    return pattern.match(name).hasMatch();
}

} // namespace

bool IsDatedBackupFolderName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^([1-9][0-9]{3})_([1-9][0-9]?)_([1-9][0-9]?)-(0|[1-9][0-9]?)_(0|[1-9][0-9]?)_(0|[1-9][0-9]?)$"));
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    return date.isValid() && time.isValid();
}

namespace {

/// The path of the host folder `hostFolder` relative to the machine, found through the real folder that
/// holds it (the folder itself need not exist yet); empty when it does not lie at least two folders deep
/// inside the machine, or below one of the layer's own folders.
QString NotedRelative(const QString& machineFolder, const QString& hostFolder)
{
    const QFileInfo info(QFileInfo(hostFolder).absoluteFilePath());
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString machine = QFileInfo(machineFolder).canonicalFilePath();
    if (parent.isEmpty() || machine.isEmpty() || !parent.startsWith(machine + QLatin1Char('/')))
        return {};
    const QString relative = parent.mid(machine.size() + 1) + QLatin1Char('/') + info.fileName();
    if (!TSafeName::Make(relative).IsValid() ||
        kNotNoted.contains(relative.section(QLatin1Char('/'), 0, 0), Qt::CaseInsensitive))
        return {};
    return relative;
}

/// A plain name of a file in a folder, as `TSafeName` takes one name.
bool IsPlainName(const QString& name)
{
    return TSafeName::MakeSingle(name).IsValid();
}

/// What a note records: the folder (relative to the machine), the writer's marker, the index a whole
/// folder holds, and the files the writer writes there.
struct TWritingNote
{
    QString folder;
    QString marker;
    QString index;
    QStringList files;

    QByteArray Text() const
    {
        QByteArray t = kNoteHeader + '\n';
        t += "folder\t" + folder.toUtf8() + '\n';
        t += "marker\t" + marker.toUtf8() + '\n';
        t += "index\t" + index.toUtf8() + '\n';
        for (const QString& f : files)
            t += "file\t" + f.toUtf8() + '\n';
        return t;
    }

    /// Why the note is not one the writer makes; empty when it is. Only what a backup writer records
    /// passes: a dated backup folder at least two deep in the machine outside the layer's own folders, the
    /// backup's marker and index, and hive copies (".reg") by plain names.
    QString Check() const
    {
        // Every name is checked as the bytes the opening reaches it by: a folder of "a/..<NUL>x" is ".."
        // to the system, whatever its text says.
        QString why;
        if (!TSafeName::Make(folder, &why).IsValid())
            return QStringLiteral("it names no folder this program writes in (%1)").arg(why);
        if (folder.count(QLatin1Char('/')) < 1 ||
            kNotNoted.contains(folder.section(QLatin1Char('/'), 0, 0), Qt::CaseInsensitive))
            return QStringLiteral("it names no folder this program writes in");
        for (const QString& f : files)
            if (!IsPlainName(f) || f.startsWith(QLatin1Char('.')) ||
                !f.endsWith(QLatin1String(".reg"), Qt::CaseInsensitive))
                return QStringLiteral("it records a file no backup writes (%1)").arg(ShownPath(f));
        if (!IsDatedBackupFolderName(folder.section(QLatin1Char('/'), -1)))
            return QStringLiteral("it names %1, which is no backup folder (a backup is written into a folder named "
                                  "after its date)")
                .arg(ShownPath(folder));
        if (marker != kBackupMarker)
            return QStringLiteral("its marker %1 is no marker of this program").arg(ShownPath(marker));
        if (index != kBackupIndex)
            return QStringLiteral("its index %1 is no index of this program").arg(ShownPath(index));
        return {};
    }

    bool Parse(const QByteArray& text)
    {
        const QList<QByteArray> lines = text.split('\n');
        if (lines.isEmpty() || lines.front() != kNoteHeader)
            return false;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            const qsizetype tab = lines[i].indexOf('\t');
            if (tab <= 0)
                return false;
            const QByteArray key = lines[i].left(tab);
            const QString value = QString::fromUtf8(lines[i].mid(tab + 1));
            QString* single = key == "folder" ? &folder : key == "marker" ? &marker : key == "index" ? &index : nullptr;
            if (single) {
                if (!single->isEmpty())
                    return false;
                *single = value;
            } else if (key == "file" && !files.contains(value)) {
                files << value;
            } else {
                return false;
            }
        }
        return true;
    }

    /// Whether a writer of the note's folder makes a file of that name: a recorded file, a temporary
    /// file of one, or a temporary file of the index (either way it is replaced).
    bool Wrote(const QString& name) const
    {
        if (files.contains(name))
            return true;
        for (const QString& f : files)
            if (TSafeFolder::IsTemporaryName(name, f))
                return true;
        if (TSafeFolder::IsTemporaryName(name, index))
            return true;
        // The temporary file of a whole-file replacement of the index: ".~<index>.<hex>.tmp".
        static const QRegularExpression tmp(QStringLiteral("^\\.~(.+)\\.[0-9a-fA-F]+\\.tmp$"));
        const QRegularExpressionMatch m = tmp.match(name);
        return m.hasMatch() && m.captured(1) == index;
    }
};

/// Whether `folder` holds the regular file `marker` of this user, and whether a live writer holds it
/// locked.
enum class TMarker
{
    None,    ///< no entry of that name
    Live,    ///< a live writer holds it
    Left,    ///< left by a writer that is gone
    Foreign, ///< a link, no regular file, or another user's
};

TMarker MarkerState(const TSafeFolder& folder, const QString& marker)
{
    if (!folder.Has(marker))
        return TMarker::None;
    const int fd = folder.OpenFile(marker, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return TMarker::Foreign;
    struct stat st
    {
    };
    TMarker state = TMarker::Foreign;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid())
        state = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? TMarker::Left : TMarker::Live;
    ::close(fd); // a lock taken here goes with it
    return state;
}

/// Opens the noted folder from the machine, one real folder after the other. Not open: `missing` when a
/// name of the way does not exist (the writer never made it, or it is gone), else `why` says what is
/// in the way (a link, no folder).
TSafeFolder OpenNoted(const TSafeFolder& machine, const TSafeName& relative, bool* missing, QString* why)
{
    *missing = false;
    TSafeFolder at = TSafeFolder::Reopen(machine.Fd(), machine.Path());
    for (const QString& name : relative.Names()) {
        if (!at.Has(name)) {
            *missing = true;
            return {};
        }
        TSafeFolder next = at.Sub(name, false, why);
        if (!next.IsOpen())
            return {};
        at = std::move(next);
    }
    if (at.Identity() == machine.Identity()) {
        *why = QStringLiteral("it is the machine folder itself");
        return {};
    }
    return at;
}

/// Puts a refused note aside under a name of its own, so that it is neither lost nor read again; the
/// name.
QString SetNoteAside(const TSafeFolder& notes, const QString& noteName)
{
    for (int n = 1; n < 1000; ++n) {
        const QString name = QStringLiteral("%1.refused-%2").arg(noteName).arg(n);
        if (!notes.Has(name)) {
            if (!notes.Rename(noteName, name))
                break;
            return name;
        }
    }
    notes.Remove(noteName); // no name is free: it must never be read again
    return {};
}

/// Removes what a writer that is gone left in the folder of `note`: the recorded files and their
/// temporary files, then its marker, then the folder when that empties it. Nothing else there is touched.
void RemoveWhatWasWritten(const TSafeFolder& parent, const TSafeFolder& folder, const TSafeName& leaf,
                          const TWritingNote& note)
{
    for (const QString& name : folder.Names())
        if (note.Wrote(name) && folder.IsRegular(name))
            folder.Remove(name);
    folder.Remove(note.marker);
    folder.Sync();
    // Only an empty folder goes: whatever else it holds is not the writer's.
    if (parent.RemoveFolder(leaf))
        parent.Sync();
}

/// Removes what writers that died left in the folders noted as being written, and the notes of folders
/// whose writing ended. A note that is not one this program writes, or that names anything but a folder
/// of the machine reached without a link, leads to no removal: it is put aside and told.
void RemoveAbandonedWrites(const TSafeFolder& machine, TBootChangeReport& report)
{
    const TSafeFolder notes = machine.Sub(kWritingNotes, false);
    if (!notes.IsOpen())
        return;
    QStringList refused;
    for (const QString& noteName : notes.Names()) {
        if (TSafeFolder::IsTemporaryName(noteName)) {
            if (notes.IsRegular(noteName))
                notes.Remove(noteName); // a note writer killed before its rename
            continue;
        }
        if (!IsNoteName(noteName))
            continue; // a note put aside, or nothing of ours
        const auto refuse = [&](const QString& why) {
            const QString aside = SetNoteAside(notes, noteName);
            refused << QStringLiteral("%1 (%2)").arg(aside.isEmpty() ? notes.PathOf(noteName) : notes.PathOf(aside),
                                                     why);
        };
        QByteArray text;
        QString why;
        if (!notes.Read(noteName, kMaxNoteBytes, &text, &why)) {
            refuse(why);
            continue;
        }
        TWritingNote note;
        if (!note.Parse(text)) {
            refuse(
                QStringLiteral("it is not a note of the form this program writes (an older form named a host path)"));
            continue;
        }
        if (const QString problem = note.Check(); !problem.isEmpty()) {
            refuse(problem);
            continue;
        }
        if (NoteName(note.folder) != noteName) {
            refuse(QStringLiteral("its name is not that of the folder it names"));
            continue;
        }
        const TSafeName noted(note.folder);
        const TSafeName leaf = noted.Leaf();
        bool missing = false;
        const TSafeFolder parent = OpenNoted(machine, noted.Folder(), &missing, &why);
        const TSafeFolder folder = parent.IsOpen() && parent.Has(leaf) ? parent.Sub(leaf, false, &why) : TSafeFolder();
        if (!folder.IsOpen() && (missing || (parent.IsOpen() && !parent.Has(leaf)))) {
            notes.Remove(noteName); // the folder was never made, or is gone
            continue;
        }
        if (!folder.IsOpen()) {
            refuse(QStringLiteral("%1: %2").arg(ShownPath(note.folder), why));
            continue;
        }
        if (folder.Identity() == machine.Identity()) {
            refuse(QStringLiteral("%1 is the machine folder itself").arg(ShownPath(note.folder)));
            continue;
        }
        const TMarker marker = MarkerState(folder, note.marker);
        if (marker == TMarker::Live)
            continue; // its writer lives (another process of the machine writes it)
        if (marker == TMarker::Foreign) {
            refuse(QStringLiteral("%1 is no marker of this program").arg(folder.PathOf(note.marker)));
            continue;
        }
        if (folder.IsRegular(note.index)) {
            // Written to its end: only the marker is left to go.
            if (marker == TMarker::Left) {
                folder.Remove(note.marker);
                folder.Sync();
            }
        } else if (marker == TMarker::Left) {
            RemoveWhatWasWritten(parent, folder, leaf, note);
        } else if (parent.RemoveFolder(leaf)) {
            // Never marked: its writer wrote nothing there yet, and only an empty folder goes.
            parent.Sync();
        }
        notes.Remove(noteName);
    }
    notes.Sync();
    if (refused.isEmpty())
        return;
    const QString line =
        QStringLiteral("A note of a folder being written was refused, nothing it names was removed: %1")
            .arg(refused.join(QStringLiteral("; ")));
    report.Failed << line;
    if (const TSafeFolder pending = machine.Sub(kPendingName, true); pending.IsOpen())
        AddNoticeOutsideQueue(pending, {line});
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
        if (fields.value(0) != QLatin1String("copy") || fields.size() != 3) {
            refused << QStringLiteral("not understood: %1").arg(ShownPath(line));
            continue;
        }
        // Both paths are names inside the machine, checked as the bytes they are opened by.
        const TSafeName source = InsideMachine(fields[1], &why);
        const TSafeName target = source.IsValid() ? InsideMachine(fields[2], &why) : TSafeName();
        if (!source.IsValid() || !target.IsValid()) {
            refused << why;
            continue;
        }
        TListCopy c;
        c.source = source.Text();
        c.target = target.Text();
        // Each name of the way is a real folder of the machine, never a link (a drive link would lead
        // out of it), and the files themselves are regular files within the cap.
        c.sourceName = source.Leaf();
        c.sourceFolder = machine.Sub(source.Folder(), false, &why);
        if (!c.sourceFolder.IsOpen() || !c.sourceFolder.Read(c.sourceName, reg::kMaxHiveBytes, &c.bytes, &why)) {
            refused << QStringLiteral("%1: %2").arg(ShownPath(c.source), why);
            continue;
        }
        c.targetName = target.Leaf();
        c.targetFolder = machine.Sub(target.Folder(), false, &why);
        if (!c.targetFolder.IsOpen()) {
            refused << QStringLiteral("%1: %2").arg(ShownPath(c.target), why);
            continue;
        }
        if (c.targetFolder.Has(c.targetName) && !c.targetFolder.IsRegular(c.targetName)) {
            refused << QStringLiteral("%1 is a link or no regular file").arg(ShownPath(c.target));
            continue;
        }
        // A hive is put back only by a copy that loads as that hive (checked when it is queued).
        QByteArray now;
        c.hive = IsMachineHiveName(c.target) || (c.targetFolder.Read(c.targetName, reg::kMaxHiveBytes, &now, nullptr) &&
                                                 now.startsWith("WINE REGISTRY"));
        copies.push_back(std::move(c));
    }
    if (refused.isEmpty()) {
        // The hives through the queue, each read there through the folder checked here.
        TRestoreRequest request;
        for (const TListCopy& c : copies)
            if (c.hive)
                request.Hives.push_back({c.target, QString(),
                                         c.sourceFolder.StablePath() + QLatin1Char('/') + c.sourceName.Text(),
                                         c.target});
        if (!request.Hives.empty()) {
            const TQueueResult queued = QueueRestore(folder, request);
            if (!queued.Ok) {
                // The copies are read through their open folders; the list names them by their paths.
                QStringList errors = queued.Errors;
                for (const TListCopy& c : copies)
                    if (c.hive)
                        errors.replaceInStrings(c.sourceFolder.StablePath() + QLatin1Char('/'),
                                                c.sourceFolder.Path() + QLatin1Char('/'));
                refused << errors;
            }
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
            AddNoticeOutsideQueue(pending, {line});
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
            report.Applied
                << QStringLiteral("queued %1 to be put back over %2").arg(ShownPath(c.source), ShownPath(c.target));
        } else if (!written) {
            c.targetFolder.Remove(temps[i]);
        } else if (c.targetFolder.Rename(temps[i], c.targetName)) {
            c.targetFolder.Sync();
            report.Applied << QStringLiteral("copied %1 over %2").arg(ShownPath(c.source), ShownPath(c.target));
        } else {
            report.Failed << QStringLiteral("cannot write %1: %2").arg(ShownPath(c.target), ErrnoText(errno));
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
                const QString& winPath, TSafeFolder* folder, TSafeName* name, QString* why)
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
    // The way is opened by the names found on the disk, each checked as the bytes it is opened by.
    *name = TSafeName::MakeSingle(resolved.name, why);
    if (!name->IsValid())
        return false;
    *folder = relative.isEmpty() ? TSafeFolder::Reopen(machine.Fd(), machine.Path())
                                 : machine.Sub(TSafeName::Make(relative, why), false, why);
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
    TSafeName iniName;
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
            report.Failed << QStringLiteral("not understood: %1").arg(ShownPath(QString::fromLatin1(line)));
            continue;
        }
        // The file is 8-bit text in the machine's ANSI code page (Windows-1252); its paths are told as they
        // are written, every unprintable character escaped.
        const QString target = QString::fromLatin1(line.left(eq)).trimmed();
        const QString source = QString::fromLatin1(line.mid(eq + 1)).trimmed();
        const QString shownTarget = ShownPath(target);
        const QString shownSource = ShownPath(source);
        TSafeFolder sourceFolder;
        TSafeName sourceName;
        if (!OpenInside(machine, machineCanonical, drives, source, &sourceFolder, &sourceName, &why)) {
            report.Failed << QStringLiteral("%1: %2").arg(shownSource, why);
            continue;
        }
        if (!sourceFolder.Has(sourceName)) {
            report.Failed << QStringLiteral("%1 does not exist").arg(shownSource);
            continue;
        }
        if (!sourceFolder.IsRegular(sourceName)) {
            report.Failed << QStringLiteral("%1 is a link or no regular file: it is left as it is").arg(shownSource);
            continue;
        }
        if (target.compare(QLatin1String("NUL"), Qt::CaseInsensitive) == 0) {
            sourceFolder.Remove(sourceName);
            sourceFolder.Sync();
            if (sourceFolder.Has(sourceName))
                report.Failed << QStringLiteral("cannot delete %1").arg(shownSource);
            else
                report.Applied << QStringLiteral("deleted %1").arg(shownSource);
            continue;
        }
        TSafeFolder targetFolder;
        TSafeName targetName;
        if (!OpenInside(machine, machineCanonical, drives, target, &targetFolder, &targetName, &why)) {
            report.Failed << QStringLiteral("cannot move %1 to %2: %3").arg(shownSource, shownTarget, why);
            continue;
        }
        if (targetFolder.Has(targetName) && !targetFolder.IsRegular(targetName)) {
            report.Failed << QStringLiteral("cannot move %1 over %2: a folder, a link or no regular file")
                                 .arg(shownSource, shownTarget);
            continue;
        }
        // rename() replaces an existing file in one step.
        if (!sourceFolder.MoveTo(sourceName, targetFolder, targetName, true)) {
            report.Failed << QStringLiteral("cannot move %1 to %2: %3").arg(shownSource, shownTarget, ErrnoText(errno));
            continue;
        }
        targetFolder.Sync();
        sourceFolder.Sync();
        report.Applied << QStringLiteral("moved %1 to %2").arg(shownSource, shownTarget);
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
    const TSafeName source = InsideMachine(relativeSource);
    const TSafeName target = InsideMachine(relativeTarget);
    if (!source.IsValid() || !target.IsValid())
        return false;
    const TSafeFolder machine = TSafeFolder::Open(machineFolder);
    QByteArray text;
    bool missing = false;
    if (!machine.Read(kPendingList, kMaxListBytes, &text, nullptr, &missing) && !missing)
        return false;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += QStringLiteral("copy\t%1\t%2\n").arg(source.Text(), target.Text()).toUtf8();
    return text.size() <= kMaxListBytes && machine.Write(kPendingList, text, nullptr);
}

bool NoteFolderBeingWritten(const QString& machineFolder, const QString& hostFolder, const QString& marker,
                            const QString& index, const QStringList& files, QString* why)
{
    if (why)
        why->clear();
    TWritingNote note;
    note.folder = NotedRelative(machineFolder, hostFolder);
    note.marker = marker;
    note.index = index;
    note.files = files;
    note.files.removeDuplicates();
    if (note.folder.isEmpty())
        return false;
    QString problem = note.Check();
    if (problem.isEmpty()) {
        const TSafeFolder notes = TSafeFolder::Open(machineFolder, &problem).Sub(kWritingNotes, true, &problem);
        if (notes.IsOpen() && notes.Write(NoteName(note.folder), note.Text(), &problem))
            return true;
    }
    if (why)
        *why = problem.isEmpty() ? QStringLiteral("the note of %1 cannot be written").arg(hostFolder) : problem;
    return false;
}

void ForgetFolderBeingWritten(const QString& machineFolder, const QString& hostFolder)
{
    const QString relative = NotedRelative(machineFolder, hostFolder);
    const TSafeFolder notes = TSafeFolder::Open(machineFolder).Sub(kWritingNotes, false);
    if (relative.isEmpty() || !notes.IsOpen())
        return;
    notes.Remove(NoteName(relative));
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
        RemoveAbandonedWrites(machine, r);
    ApplyPendingList(machineFolder, r);
    ApplyWinInit(machineFolder, r);
    return r.Failed.isEmpty();
}

} // namespace cvn
