// cvn-dev: drives every layer of the program without a window. Exit 0 on success, 2 on bad input
// (one line on stderr), never a stack trace.

#include "driver/uDevCommand.h"

#include "platform/uCvnException.h"
#include "platform/uRenameJournal.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

/// CVN_DEV_STOP_AT=STEP[:N]: the Nth time (1 when not given) the driver reaches STEP, it says so on
/// stderr and ends at once, as a kill would end it there.
char g_stopStep[64];
long g_stopCount = 1;

/// CVN_DEV_PAUSE_AT=STEP[:N]: the Nth time the driver reaches STEP, it says so on stderr and stops itself
/// (SIGSTOP) until it is continued (SIGCONT), so that a test can make something happen right there.
char g_pauseStep[64];
long g_pauseCount = 1;

void AtStep(const char* step)
{
    if (std::strcmp(step, g_pauseStep) == 0 && --g_pauseCount == 0) {
        std::fprintf(stderr, "paused at %s\n", step);
        std::fflush(stderr);
        (void)std::raise(SIGSTOP);
    }
    if (std::strcmp(step, g_stopStep) != 0 || --g_stopCount > 0)
        return;
    std::fprintf(stderr, "stopped at %s\n", step);
    std::fflush(stderr);
    ::_exit(99);
}

/// Reads STEP[:N] from the variable `name` into `step` and `count`; false (with a line on stderr) when it
/// names no step.
bool ReadStep(const char* name, char (&step)[64], long& count)
{
    const QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return true;
    const qsizetype colon = value.indexOf(':');
    const QByteArray wanted = colon < 0 ? value : value.left(colon);
    bool ok = true;
    if (colon >= 0)
        count = value.mid(colon + 1).toLong(&ok);
    const bool known = std::any_of(std::begin(cvn::kJournalSteps), std::end(cvn::kJournalSteps),
                                   [&](const char* s) { return wanted == s; });
    if (!known || !ok || count < 1 || wanted.size() >= qsizetype(sizeof step)) {
        std::fprintf(stderr, "cvn-dev: %s takes STEP[:N] with one of the steps cvn-dev lists\n", name);
        return false;
    }
    std::memcpy(step, wanted.constData(), size_t(wanted.size()));
    return true;
}

/// Installs the stop CVN_DEV_STOP_AT and the pause CVN_DEV_PAUSE_AT ask for; false when one names no step.
bool InstallStop()
{
    if (!ReadStep("CVN_DEV_STOP_AT", g_stopStep, g_stopCount) ||
        !ReadStep("CVN_DEV_PAUSE_AT", g_pauseStep, g_pauseCount))
        return false;
    if (g_stopStep[0] != 0 || g_pauseStep[0] != 0)
        cvn::SetJournalStepHook(AtStep);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    int rc = 2;
    if (!InstallStop())
        return 2;
    try {
        rc = cvn::dev::RunDevCommand(args);
    } catch (const cvn::ECvnException& e) {
        std::fprintf(stderr, "cvn-dev: %s\n", e.Message().toUtf8().constData());
        rc = 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cvn-dev: %s\n", e.what());
        rc = 2;
    }
    std::fflush(stdout);
    return rc;
}
