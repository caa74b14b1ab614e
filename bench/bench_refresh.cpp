// The cost of the check that brings the registry up to its hive files before each operation (a scan, a
// search, a snapshot, a backup, a fix, a save) when nothing changed, against a full scan of the generated
// machine of 200,000 keys (the one of bench_scan): each hive file is looked at (device, inode, size,
// time in nanoseconds) and the read-only state asked again (is a Wine server running for the machine).
// The hive files are dated a minute back, as those of a machine in use are: a file written within the
// last two seconds is also read for its digest. Reported: the time of one check, of one scan (eight
// threads) and the check's share of the scan in percent; it must stay under 1.
//
// Figures of 2026-12-15, ci build, shared 8-core machine at load average 30: see the closing note.

#include "engine/analyz_reg_common.h"
#include "engine/uRegFixClass.h"
#include "engine/uStartup.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

using namespace cvn;

namespace {

const int MachineKeys = [] {
    const int keys = qEnvironmentVariableIntValue("CVN_BENCH_KEYS");
    return keys > 0 ? keys : 200000;
}();

QTemporaryDir* g_folder = nullptr;
QString g_programFolder;

bool PrepareMachine()
{
    if (g_folder)
        return g_folder->isValid();
    g_folder = new QTemporaryDir();
    if (!g_folder->isValid() || !test::WriteBigMachine(g_folder->path(), MachineKeys))
        return false;
    const QString dev = g_folder->path() + QStringLiteral("/dosdevices");
    if (!QDir().mkpath(dev) || !QDir().mkpath(g_folder->path() + QStringLiteral("/drive_c/windows/system32")) ||
        !QFile::link(QStringLiteral("../drive_c"), dev + QStringLiteral("/c:")))
        return false;
    // Written a minute ago, as the files of a machine in use.
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        (void)::utimensat(AT_FDCWD,
                          QFile::encodeName(g_folder->path() + QLatin1Char('/') + QLatin1String(name)).constData(),
                          times, 0);
    static std::unique_ptr<TStartup> startup = test::OpenMachineFolder(g_folder->path());
    g_programFolder = HostPathToWinPath(TMachine::ProgramDataFolder());
    if (g_programFolder.isEmpty())
        return false;
    if (!g_programFolder.endsWith(QLatin1Char('\\')))
        g_programFolder += QLatin1Char('\\');
    return true;
}

/// Seconds of one full scan with `threads` threads.
double ScanSeconds(int threads, QString* error)
{
    TRegFixClass engine(g_programFolder, QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                        QStringLiteral("Corvenna"));
    bool ended = false;
    engine.OnRegScanFinished = [&ended](TRegFixClass*) { ended = true; };
    engine.ScanFor = ListedCategories();
    engine.UseRegThreads = true;
    engine.MaxThreadsScanReg = threads;
    engine.UseCountRegThreads = false;
    engine.UseCountDirThreads = false;
    engine.iWarningTotalFoundEntries = 0;
    if (!engine.LoadScanSettings(nullptr)) {
        *error = QStringLiteral("the definitions file cannot be read");
        return 0;
    }
    engine.FillAnalyseKeys();
    QElapsedTimer timer;
    timer.start();
    engine.DoScanReg();
    (void)WaitPumping([&ended] { return ended; });
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!engine.ScanErrors().isEmpty() || engine.LastPassRefused())
        *error = engine.ScanErrors().join(u'\n') + engine.wsLastError;
    return seconds;
}

void BM_CheckBeforeAnOperation(benchmark::State& state)
{
    if (!PrepareMachine()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    TRegistryStore& store = TMachine::Current().Registry();
    QString error;
    const double scan = ScanSeconds(8, &error);
    if (!error.isEmpty()) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    std::vector<double> checks;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const bool ok = store.Refresh(&error);
        checks.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (!ok) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
    }
    std::sort(checks.begin(), checks.end());
    const double median = checks[checks.size() / 2];
    state.counters["check_us"] = median * 1e6;
    state.counters["scan_ms"] = scan * 1e3;
    state.counters["check_percent_of_scan"] = median / scan * 100.0;
}
BENCHMARK(BM_CheckBeforeAnOperation)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TMachine::Close();
    delete g_folder;
    return 0;
}
