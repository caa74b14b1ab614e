#pragma once
// The machine the page benchmarks run on: the generated big machine with drive C: and the folders
// a scan needs, opened, with the start-up services and the shell's settings objects the pages read.
// Made once per process; the folder lives until the program ends.

#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uOSInfo.h"
#include "pagekit/uServices.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "shell/uProcAgent.h"
#include "support/uBigMachine.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace cvn::bench {

/// Makes and opens the machine of `Keys` generated keys once; `ProgramFolder` gets the program's
/// Windows folder (with its trailing backslash). False when it cannot be made.
inline bool PreparePageBenchMachine(int Keys, QTemporaryDir*& Folder, QString& ProgramFolder)
{
    if (Folder)
        return Folder->isValid();
    Folder = new QTemporaryDir();
    if (!Folder->isValid() || !test::WriteBigMachine(Folder->path(), Keys))
        return false;
    const QString dev = Folder->path() + QStringLiteral("/dosdevices");
    if (!QDir().mkpath(dev) || !QDir().mkpath(Folder->path() + QStringLiteral("/drive_c/windows/system32")) ||
        !QDir().mkpath(Folder->path() + QStringLiteral("/drive_c/users/user/AppData/Local/Temp")) ||
        !QFile::link(QStringLiteral("../drive_c"), dev + QStringLiteral("/c:")))
        return false;
    TMachine::Open(Folder->path());
    ProgramFolder = HostPathToWinPath(TMachine::ProgramDataFolder());
    if (ProgramFolder.isEmpty())
        return false;
    if (!ProgramFolder.endsWith(QLatin1Char('\\')))
        ProgramFolder += QLatin1Char('\\');
    InitOSInfo();
    ResetMachineEnvironment();
    InitFilePathCheck();
    ClearUserHives();
    InitShellGlobals();
    Svc().wsExeDir = ProgramFolder;
    Svc().MainSettings = OpenSettingsFileW(Svc().wsIniFile);
    Svc().ExclSettings = OpenSettingsFileW(Svc().wsExclIniFile);
    return true;
}

/// The ratios of page to engine, one per pair of runs made side by side in the same iteration (the
/// order alternating from pair to pair, so neither side always runs on a warmer machine), and
/// their median and range as the benchmark's counters and one printed line.
class TPairedRatios
{
public:
    void Add(double PageSeconds, double EngineSeconds)
    {
        if (EngineSeconds > 0)
            m_ratios.push_back(PageSeconds / EngineSeconds);
    }
    [[nodiscard]] bool Empty() const noexcept { return m_ratios.empty(); }
    [[nodiscard]] double Median() const
    {
        std::vector<double> r = m_ratios;
        std::sort(r.begin(), r.end());
        const std::size_t n = r.size();
        return n == 0 ? 0.0 : n % 2 ? r[n / 2] : (r[n / 2 - 1] + r[n / 2]) / 2.0;
    }
    [[nodiscard]] double Min() const { return Empty() ? 0.0 : *std::min_element(m_ratios.begin(), m_ratios.end()); }
    [[nodiscard]] double Max() const { return Empty() ? 0.0 : *std::max_element(m_ratios.begin(), m_ratios.end()); }
    /// Sets "ratio_median", "ratio_min", "ratio_max" and "pairs", and prints them under `Name`.
    void Report(benchmark::State& State, const char* Name) const
    {
        State.counters["pairs"] = double(m_ratios.size());
        State.counters["ratio_median"] = Median();
        State.counters["ratio_min"] = Min();
        State.counters["ratio_max"] = Max();
        std::fprintf(stderr, "%s: page/engine median %.3f over %zu pairs, range %.3f .. %.3f\n", Name, Median(),
                     m_ratios.size(), Min(), Max());
    }

private:
    std::vector<double> m_ratios;
};

/// Pairs of page and engine runs per benchmark: each iteration is one pair.
inline constexpr int PairedIterations = 5;

/// The main program of a page benchmark: offscreen unless a platform is set, the benchmarks run,
/// then the settings, the machine and `Folder` (made by PreparePageBenchMachine) closed.
inline int RunPageBenchmarks(int argc, char** argv, QTemporaryDir*& Folder)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Svc().ExclSettings.reset();
    Svc().MainSettings.reset();
    TMachine::Close();
    delete Folder;
    Folder = nullptr;
    return 0;
}

} // namespace cvn::bench
