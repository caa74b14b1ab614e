// cvn-dev reg import --machine DIR FILE.reg: applies a registry-editor file to the machine's
// registry through the registry-tree library and writes the hives back.
// Exit 0 when everything was written, 2 for bad input (a missing or malformed file: the message
// names the line; nothing is written then), 1 when writing into the registry or the hives failed.
// An import is all or nothing: when the registry refuses any entry of the file (each refusal is
// named with its key and cause), no hive is written.

#include "driver/uDevCommand.h"

#include "foundation/uStrTools.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"

#include <QFileInfo>

#include <cstdint>
#include <cstdio>

namespace cvn::dev {

namespace {

void Err(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

int RegImport(const QStringList& argList)
{
    const TDevArgs args = ParseDevArgs(argList, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("usage: reg import --machine DIR FILE.reg"));
    const QString file = args.positional[0];
    if (!QFileInfo(file).isFile())
        throw EDevUsage(QStringLiteral("no such file: %1").arg(file));
    // Parse first: a malformed file is refused before the machine is even opened.
    TRegKeyTree tree;
    QString error;
    if (!tree.LoadFromFile(file, &error))
        throw EDevUsage(error);
    OpenDevMachine(args);
    TRegTreeApplyResult result;
    const bool written = tree.WriteToRegistry(result);
    for (const QString& e : result.Errors)
        Err(QStringLiteral("%1: %2").arg(file, WithSysErrorTextW(e))); // "key: error N" with what N means
    // All or nothing: the lines applied before a refused one stay in memory and are never saved.
    if (!written) {
        TMachine::Current().Registry().AbandonChanges(QStringLiteral("the import of %1 failed").arg(file));
        Err(QStringLiteral("%1: nothing was imported: %2 of its entries were refused").arg(file).arg(result.Failed));
        return 1;
    }
    QString flushError;
    const bool flushed = TMachine::Current().Registry().Flush(&flushError);
    if (!flushed)
        Err(QStringLiteral("writing the hives failed: %1").arg(flushError));
    return written && flushed ? 0 : 1;
}

const TDevRegistrar regImport(QStringLiteral("reg import"), QStringLiteral("reg import --machine DIR FILE.reg"),
                              RegImport);

} // namespace

} // namespace cvn::dev
