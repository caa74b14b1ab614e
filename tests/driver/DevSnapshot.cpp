// cvn-dev commands of registry snapshots.
//
// snapshot take --machine DIR FILE [--comment TEXT]
//   Reads HKEY_LOCAL_MACHINE and HKEY_USERS of the machine into a snapshot file. An existing file is
//   never replaced: the snapshot then goes to FILE with "_2", "_3"... before its extension. FILE may
//   be a folder: the file is then named by the time ("yymmdd_hhnnss.snp"). Prints the file written.
// snapshot compare A B [--redo FILE] [--undo FILE] [--key KEYPATH] [--format 4|5]
//   Compares the older snapshot A with the newer B and prints what changed (below KEYPATH when
//   given) as two lines, "added: K keys, V values" and "removed: K keys, V values". --redo writes the
//   registry-editor file that turns A's state into B's, --undo the one that turns B's back into A's
//   (format 5, "Windows Registry Editor Version 5.00", unless --format 4).
// Exit 0 on success, 2 for bad input (a snapshot file that is damaged, cut short or of another
// version is refused with the reason and nothing is compared), 1 when reading the registry or
// writing a file failed.

#include "driver/uDevCommand.h"
#include "driver/uDevMachineCheck.h"

#include "engine/uRegSnapshots.h"

#include <QFileInfo>

#include <cstdio>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

int SnapshotTake(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--comment")}, {});
    if (args.positional.size() != 1 || args.positional[0].isEmpty())
        throw EDevUsage(QStringLiteral("snapshot take needs one FILE"));
    QString target = QFileInfo(args.positional[0]).absoluteFilePath();
    if (QFileInfo(target).isDir())
        target += QLatin1Char('/') + SnapshotFileTitle(QDateTime::currentDateTime()) + QStringLiteral(".snp");
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        throw EDevUsage(QStringLiteral("no such folder: %1").arg(QFileInfo(target).absolutePath()));
    OpenDevMachine(args);
    if (!DevMachineUsable(TDevMachineUse::muRead))
        return 1;

    TRegSnapshotTaker taker;
    TRegSnapshot snapshot;
    QString error;
    taker.StartCount();
    const bool read = taker.ReadRegistry(snapshot, args.Option(QStringLiteral("--comment")), &error);
    taker.StopCount();
    if (!read) {
        Err(QStringLiteral("reading the registry failed: %1").arg(error));
        return 1;
    }
    QString saved;
    if (!snapshot.SaveAsNewFile(target, &saved, &error)) {
        Err(QStringLiteral("the snapshot was not saved: %1").arg(error));
        return 1;
    }
    if (taker.SkippedKeys > 0)
        Err(QStringLiteral("%1 keys could not be read and are not in the snapshot").arg(taker.SkippedKeys));
    OutLine(saved);
    return 0;
}

int SnapshotCompare(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(
        argv, {QStringLiteral("--redo"), QStringLiteral("--undo"), QStringLiteral("--key"), QStringLiteral("--format")},
        {});
    if (args.positional.size() != 2)
        throw EDevUsage(QStringLiteral("snapshot compare takes the older snapshot A and the newer B"));
    const QString format = args.Option(QStringLiteral("--format"), QStringLiteral("5"));
    if (format != QLatin1String("4") && format != QLatin1String("5"))
        throw EDevUsage(QStringLiteral("--format takes 4 or 5"));
    const TRegFileType fileType = format == QLatin1String("4") ? TRegFileType::rftRegEdit4 : TRegFileType::rftRegEdit5;

    TRegSnapshot older;
    TRegSnapshot newer;
    QString error;
    if (!older.LoadFromFile(args.positional[0], &error) || !newer.LoadFromFile(args.positional[1], &error))
        throw EDevUsage(QStringLiteral("snapshot refused: %1").arg(error));

    const QString key = args.Option(QStringLiteral("--key"));
    if (!key.isEmpty() && !older.FindKey(key) && !newer.FindKey(key))
        throw EDevUsage(QStringLiteral("%1 is in neither snapshot").arg(key));

    TRegSnapshotDiff diff;
    if (!diff.Compare(older, newer)) {
        Err(QStringLiteral("the comparison was stopped"));
        return 1;
    }
    const TSnapDiffKey* branch = diff.FindKey(key);
    const TSnapDiffCounts counts = branch ? TRegSnapshotDiff::CountBranch(*branch) : TSnapDiffCounts();
    OutLine(QStringLiteral("added: %1 keys, %2 values").arg(counts.AddedKeys).arg(counts.AddedValues));
    OutLine(QStringLiteral("removed: %1 keys, %2 values").arg(counts.RemovedKeys).arg(counts.RemovedValues));

    int rc = 0;
    const std::pair<QString, TSnapExportKind> exports[] = {{QStringLiteral("--redo"), TSnapExportKind::sekRedo},
                                                           {QStringLiteral("--undo"), TSnapExportKind::sekUndo}};
    for (const auto& [option, kind] : exports) {
        const QString file = args.Option(option);
        if (file.isEmpty())
            continue;
        if (!ExportSnapshotChanges(diff, key, fileType, kind, QFileInfo(file).absoluteFilePath(), &error)) {
            Err(QStringLiteral("%1 file not written: %2").arg(option.mid(2), error));
            rc = 1;
        }
    }
    return rc;
}

const TDevRegistrar take(QStringLiteral("snapshot take"),
                         QStringLiteral("snapshot take --machine DIR FILE [--comment TEXT]"), SnapshotTake);
const TDevRegistrar compare(QStringLiteral("snapshot compare"),
                            QStringLiteral("snapshot compare A B [--redo FILE] [--undo FILE] [--key KEYPATH] "
                                           "[--format 4|5]   (prints the added/removed counts)"),
                            SnapshotCompare);

} // namespace

} // namespace cvn::dev
