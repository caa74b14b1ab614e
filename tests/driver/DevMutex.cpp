// cvn-dev mutex ...: the named mutexes of a machine, held by this process for another to see.
//
//   mutex hold   --machine DIR NAME...  creates the mutexes, prints "held", keeps them until its
//                                       standard input ends
//   mutex scan   --machine DIR          takes the scan mutexes as a pass does: prints "acquired" and
//                                       keeps them until its standard input ends, or prints "busy"
//                                       (exit 1) or "unavailable" (exit 1)
//   mutex exists --machine DIR NAME     "yes" or "no"
//
// Exit 0 on success, 2 on bad input, 1 when a mutex cannot be made or the scan mutexes are taken.

#include "driver/uDevCommand.h"

#include "foundation/twocopies.h"
#include "foundation/uScanMutex.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace cvn::dev {

namespace {

/// Blocks until standard input reaches its end (the parent closed it or ended).
void WaitForEndOfInput()
{
    char buffer[256];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

void Say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int Hold(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("mutex hold takes one or more NAMEs"));
    OpenDevMachine(args);
    std::vector<TMutexHandle> handles;
    for (const QString& name : args.positional) {
        const TMutexHandle h = CreateMutexSecurityW(name);
        if (h == 0) {
            std::fprintf(stderr, "cvn-dev: cannot create mutex %s\n", name.toUtf8().constData());
            return 1;
        }
        handles.push_back(h);
    }
    Say("held");
    WaitForEndOfInput();
    for (TMutexHandle& h : handles)
        ReleaseMutexHandle(h);
    return 0;
}

int Scan(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (!args.positional.isEmpty())
        throw EDevUsage(QStringLiteral("mutex scan takes no NAME"));
    OpenDevMachine(args);
    TMutexHandle local = 0;
    TMutexHandle global = 0;
    switch (AcquireScanMutexes(local, global)) {
    case TScanMutexResult::smAcquired:
        Say("acquired");
        WaitForEndOfInput();
        ReleaseScanMutexes(local, global);
        return 0;
    case TScanMutexResult::smBusy:
        Say("busy");
        return 1;
    case TScanMutexResult::smUnavailable:
        Say("unavailable");
        return 1;
    }
    return 1;
}

int Exists(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("mutex exists takes one NAME"));
    OpenDevMachine(args);
    Say(DoesMutexExistW(args.positional[0]) ? "yes" : "no");
    return 0;
}

const TDevRegistrar kHold(QStringLiteral("mutex hold"), QStringLiteral("mutex hold --machine DIR NAME..."), Hold);
const TDevRegistrar kScan(QStringLiteral("mutex scan"), QStringLiteral("mutex scan --machine DIR"), Scan);
const TDevRegistrar kExists(QStringLiteral("mutex exists"), QStringLiteral("mutex exists --machine DIR NAME"), Exists);

} // namespace

} // namespace cvn::dev
