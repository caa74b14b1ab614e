/*
 * Decides before a command reads or judges the machine's registry whether it may go on, printing
 * the reasons on stderr when it may not.
 */
#include "driver/uDevMachineCheck.h"

#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace cvn::dev {

namespace {

void ErrLine(const QString& line)
{
    std::fprintf(stderr, "cvn-dev: %s\n", line.toUtf8().constData());
}

} // namespace

bool DevMachineUsable(TDevMachineUse use)
{
    // Without a current machine there is nothing to check, so the command goes on.
    if (!TMachine::HasCurrent())
        return true;
    TRegistryStore& store = TMachine::Current().Registry();
    const QString loadError = store.LoadError();
    if (!loadError.isEmpty()) {
        ErrLine(QStringLiteral("the machine's registry could not be read whole, so nothing is done:"));
        for (const QString& line : loadError.split(u'\n', Qt::SkipEmptyParts))
            ErrLine(line);
        return false;
    }
    // A read-only store stops only judging; reading still goes on.
    if (use == TDevMachineUse::muJudge) {
        const QString readOnly = store.ReadOnlyReason();
        if (!readOnly.isEmpty()) {
            ErrLine(QStringLiteral("the machine is read-only, so it is neither scanned nor fixed: %1").arg(readOnly));
            return false;
        }
    }
    return true;
}

} // namespace cvn::dev
