// cvn-dev: drives every layer of the program without a window. Exit 0 on success, 2 on bad input
// (one line on stderr), never a stack trace.

#include "driver/uDevCommand.h"

#include "platform/uCvnException.h"
#include "platform/uRenameJournal.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unistd.h>

namespace {

/// CVN_DEV_STOP_AT=STEP[:N]: the Nth time (1 when not given) the driver reaches STEP, it says so on
/// stderr and ends at once, as a kill would end it there.
char g_stopStep[64];
long g_stopCount = 1;

void StopAt(const char* step)
{
    if (std::strcmp(step, g_stopStep) != 0 || --g_stopCount > 0)
        return;
    std::fprintf(stderr, "stopped at %s\n", step);
    std::fflush(stderr);
    ::_exit(99);
}

/// Installs the stop CVN_DEV_STOP_AT asks for; false (with a line on stderr) when it names no step.
bool InstallStop()
{
    const QByteArray value = qgetenv("CVN_DEV_STOP_AT");
    if (value.isEmpty())
        return true;
    const qsizetype colon = value.indexOf(':');
    const QByteArray step = colon < 0 ? value : value.left(colon);
    bool ok = true;
    if (colon >= 0)
        g_stopCount = value.mid(colon + 1).toLong(&ok);
    const bool known = std::any_of(std::begin(cvn::kJournalSteps), std::end(cvn::kJournalSteps),
                                   [&](const char* s) { return step == s; });
    if (!known || !ok || g_stopCount < 1 || step.size() >= qsizetype(sizeof g_stopStep)) {
        std::fprintf(stderr, "cvn-dev: CVN_DEV_STOP_AT takes STEP[:N] with one of the steps cvn-dev lists\n");
        return false;
    }
    std::memcpy(g_stopStep, step.constData(), size_t(step.size()));
    cvn::SetJournalStepHook(StopAt);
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
