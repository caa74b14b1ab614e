#pragma once
// The machine the page benchmarks run on: the generated big machine with drive C: and the folders
// a scan needs, opened, with the start-up services and the shell's settings objects the pages read,
// in the services object of the run. Made once per process; the folder lives until the program ends.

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
#include "uBenchMachine.h"
#include "uPairedRatios.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace cvn::bench {

/// Makes and opens the machine of `Keys` generated keys once, with the start-up values and settings
/// objects in `services`; `ProgramFolder` gets the program's Windows folder (with its trailing
/// backslash). False when it cannot be made.
inline bool PreparePageBenchMachine(TCvnServices& services, int Keys, QTemporaryDir*& Folder, QString& ProgramFolder)
{
    if (Folder)
        return Folder->isValid();
    Folder = new QTemporaryDir();
    TBenchMachine how;
    how.Keys = Keys;
    how.TempFolder = true;
    if (!Folder->isValid() || !WriteBenchMachine(Folder->path(), how))
        return false;
    TMachine::Open(Folder->path());
    ProgramFolder = ProgramFolderOfMachine();
    if (ProgramFolder.isEmpty())
        return false;
    InitOSInfo();
    ResetMachineEnvironment();
    InitFilePathCheck();
    ClearUserHives();
    InitShellGlobals(services);
    services.Shell().wsExeDir = ProgramFolder;
    services.Settings().MainSettings = OpenSettingsFileW(services.Settings().wsIniFile);
    services.Settings().ExclSettings = OpenSettingsFileW(services.Settings().wsExclIniFile);
    return true;
}

/// The main program of a page benchmark: offscreen unless a platform is set, the run's services
/// object made and handed to `Register` (which registers the benchmarks on it), the benchmarks run,
/// then the settings, the machine and `Folder` (made by PreparePageBenchMachine) closed and the
/// services object freed while the application still lives.
inline int RunPageBenchmarks(int argc, char** argv, QTemporaryDir*& Folder,
                             const std::function<void(TCvnServices& services)>& Register)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TCvnServices services;
    Register(services);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    services.Settings().ExclSettings.reset();
    services.Settings().MainSettings.reset();
    TMachine::Close();
    delete Folder;
    Folder = nullptr;
    return 0;
}

} // namespace cvn::bench
