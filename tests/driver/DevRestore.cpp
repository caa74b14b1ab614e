// cvn-dev restore --machine DIR FILE... [--key KEYPATH]: reads undo files into one registry tree and
// writes them back into the machine's registry through the restore walk (every item, or the key
// KEYPATH with everything below it), with the other users' hives loaded, and stamps the
// restored-on date line into each file all of whose items were written.
// Output: one "root" line per root key with what it writes, "error" lines for each item that was
// not written, "stamped" or "not stamped" per file, then "written" and "failed" totals.
// Exit 0 when everything was written and stamped, 1 when anything failed, 2 for bad input (a
// missing or malformed file, a KEYPATH the files do not hold: nothing is written then).

#include "driver/uDevCommand.h"

#include "foundation/uHiveListDllHandler.h"
#include "foundation/uKeyloomDLLHandler.h"
#include "foundation/uUndoRestore.h"
#include "platform/uWinFiles.h"

#include <QFileInfo>
#include <QHash>

namespace cvn::dev {

namespace {

int RestoreCommand(const QStringList& argList)
{
    const TDevArgs args = ParseDevArgs(argList, {QStringLiteral("--machine"), QStringLiteral("--key")}, {});
    if (args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("usage: restore --machine DIR FILE... [--key KEYPATH]"));
    QStringList hostFiles;
    for (const QString& f : args.positional) {
        const QFileInfo info(f);
        if (!info.isFile())
            throw EDevUsage(QStringLiteral("no such file: %1").arg(f));
        hostFiles << info.absoluteFilePath();
    }
    OpenDevMachine(args);
    TKeyloomHandler handler;
    QStringList files;
    QHash<QString, QString> hostOf;
    for (const QString& host : hostFiles) {
        const QString win = HostPathToWinPath(host);
        if (handler.ReadRegFileW(handler.GetRootItem(), win) != 0)
            throw EDevUsage(handler.LastError());
        files << win;
        hostOf.insert(win, host);
    }
    std::vector<TRestoreTarget> targets;
    if (args.options.contains(QStringLiteral("--key"))) {
        TRegTreeKey* key = handler.Tree().FindKey(args.Option(QStringLiteral("--key")));
        if (!key)
            throw EDevUsage(QStringLiteral("the files hold no key %1").arg(args.Option(QStringLiteral("--key"))));
        targets.push_back({key, nullptr});
    } else {
        for (int i = 0; i < KeyloomGetSubKeyCount(handler.GetRootItem()); ++i)
            targets.push_back({KeyloomGetSubKey(handler.GetRootItem(), i), nullptr});
    }
    for (const TRestoreRootCount& c : RB_CountRestoreItems(targets))
        OutLine(QStringLiteral("root\t%1\tkeys %2\tvalues %3\tdeletions %4")
                    .arg(c.RootName)
                    .arg(c.Keys)
                    .arg(c.Values)
                    .arg(c.Deletions));
    TRestoreOutcome outcome;
    const bool ok = RB_RestoreItems(handler, targets, files, NowAsDateTime(), outcome);
    for (const QString& e : outcome.Errors)
        OutLine(QStringLiteral("error\t%1").arg(e));
    for (const QString& f : outcome.Stamped)
        OutLine(QStringLiteral("stamped\t%1").arg(hostOf.value(f, f)));
    for (const QString& f : outcome.NotStamped)
        OutLine(QStringLiteral("not stamped\t%1").arg(f));
    OutLine(QStringLiteral("written\t%1").arg(outcome.Written));
    OutLine(QStringLiteral("failed\t%1").arg(outcome.Failed));
    return ok ? 0 : 1;
}

const TDevRegistrar restore(QStringLiteral("restore"), QStringLiteral("restore --machine DIR FILE... [--key KEYPATH]"),
                            RestoreCommand);

} // namespace

} // namespace cvn::dev
