#pragma once
// The generated big machine the scan and page benchmarks run on, made one way for all of them: its hive
// files (support/uBigMachine.h), drive C: with the folders a scan looks in, and what a benchmark asks
// for besides (files dated a minute back, the items' paths turned into a file that exists). Opened with
// the start-up services; one full registry pass of the engine over every listed category.

#include "engine/analyz_reg_common.h"
#include "engine/uMultiThreader.h"
#include "engine/uRegFixClass.h"
#include "engine/uRegistryScan.h"
#include "engine/uStartup.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uWinFiles.h"
#include "support/uBigMachine.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

namespace cvn::bench {

/// What a benchmark's machine holds besides the generated hives and drive C:.
struct TBenchMachine
{
    int Keys = 200000;
    /// Every item's path names C:\windows\system32\kernel32.dll, which exists: a scan finds little.
    bool ItemsExist = false;
    /// The user's temporary folder below drive C: (the pages clean it up).
    bool TempFolder = false;
    /// The hive files dated a minute back, as those of a machine in use (a file written within the
    /// last two seconds is also read for its digest on each check).
    bool MinuteOld = false;
};

/// The number of keys for a benchmark: CVN_BENCH_KEYS when set (a quick look, profiling), else `Default`.
inline int BenchKeys(int Default)
{
    const int keys = qEnvironmentVariableIntValue("CVN_BENCH_KEYS");
    return keys > 0 ? keys : Default;
}

/// Writes the machine `how` into `folder`; false when a part of it cannot be made.
inline bool WriteBenchMachine(const QString& folder, const TBenchMachine& how)
{
    if (!test::WriteBigMachine(folder, how.Keys))
        return false;
    if (how.ItemsExist) {
        QString text = QString::fromUtf8(test::MakeBigHiveText(how.Keys));
        text.replace(QRegularExpression(QStringLiteral(R"(Program Files\\\\Vendor\d+\\\\item\d+\.dll)")),
                     QStringLiteral(R"(windows\\system32\\kernel32.dll)"));
        QFile hive(folder + QStringLiteral("/system.reg"));
        if (!hive.open(QIODevice::WriteOnly | QIODevice::Truncate) || hive.write(text.toUtf8()) < 0)
            return false;
    }
    const QString dev = folder + QStringLiteral("/dosdevices");
    const QString system32 = folder + QStringLiteral("/drive_c/windows/system32");
    if (!QDir().mkpath(dev) || !QDir().mkpath(system32) ||
        !QFile::link(QStringLiteral("../drive_c"), dev + QStringLiteral("/c:")))
        return false;
    if (how.TempFolder && !QDir().mkpath(folder + QStringLiteral("/drive_c/users/user/AppData/Local/Temp")))
        return false;
    if (how.ItemsExist) {
        QFile dll(system32 + QStringLiteral("/kernel32.dll"));
        if (!dll.open(QIODevice::WriteOnly) || dll.write("MZ") != 2)
            return false;
    }
    if (how.MinuteOld) {
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 60;
        times[1] = times[0];
        for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
            if (::utimensat(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(name)).constData(),
                            times, 0) != 0)
                return false;
    }
    return true;
}

/// The program folder as a Windows path of the open machine, with its trailing backslash; empty when
/// the machine cannot reach it.
inline QString ProgramFolderOfMachine()
{
    QString folder = HostPathToWinPath(TMachine::ProgramDataFolder());
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('\\');
    return folder;
}

/// Makes the machine `how` in a new temporary `Folder` once and opens it with the start-up services the
/// engine needs; `ProgramFolder` gets the program folder. False when it cannot be made.
inline bool PrepareBenchMachine(const TBenchMachine& how, QTemporaryDir*& Folder, QString& ProgramFolder)
{
    if (Folder)
        return !ProgramFolder.isEmpty();
    Folder = new QTemporaryDir();
    if (!Folder->isValid() || !WriteBenchMachine(Folder->path(), how))
        return false;
    static std::unique_ptr<TStartup> startup = test::OpenMachineFolder(Folder->path());
    ProgramFolder = ProgramFolderOfMachine();
    return !ProgramFolder.isEmpty();
}

/// What one registry pass of the engine did.
struct TScanRun
{
    double Seconds = 0;       ///< wall time of the pass
    std::int64_t Entries = 0; ///< entries found
    QString Error;            ///< why the pass could not run or failed; empty when it ran
};

/// One registry pass of the engine over every listed category with the shipped definitions file from
/// `ProgramFolder`, on `Threads` scan threads. `around(true)` runs on the calling thread right before the
/// pass starts, `around(false)` right after it ended (a benchmark's own clocks).
template <class TAround> TScanRun RunFullScan(const QString& ProgramFolder, int Threads, TAround&& around)
{
    TScanRun run;
    TRegFixClass engine(ProgramFolder, QStringLiteral("excluded.def"), QByteArray(kDefFileKeyDefault),
                        QStringLiteral("Corvenna"));
    bool ended = false;
    engine.OnRegScanFinished = [&ended](TRegFixClass*) { ended = true; };
    engine.ScanFor = ListedCategories();
    engine.UseRegThreads = true;
    engine.MaxThreadsScanReg = Threads;
    engine.UseCountRegThreads = false;
    engine.UseCountDirThreads = false;
    engine.iWarningTotalFoundEntries = 0;
    if (!engine.LoadScanSettings(nullptr)) {
        run.Error = QStringLiteral("the definitions file cannot be read");
        return run;
    }
    engine.FillAnalyseKeys();
    QElapsedTimer timer;
    around(true);
    timer.start();
    engine.DoScanReg();
    (void)WaitPumping([&ended] { return ended; });
    run.Seconds = double(timer.nsecsElapsed()) / 1e9;
    around(false);
    run.Entries = engine.GetTotalEntriesCount();
    if (!engine.ScanErrors().isEmpty() || engine.LastPassRefused())
        run.Error = engine.ScanErrors().join(u'\n') + engine.wsLastError;
    if (run.Error.isEmpty() && engine.LastPassRefused())
        run.Error = QStringLiteral("the pass was refused");
    return run;
}

inline TScanRun RunFullScan(const QString& ProgramFolder, int Threads)
{
    return RunFullScan(ProgramFolder, Threads, [](bool) {});
}

/// What `cvn-dev walk count` does for each root: one counter thread of the pool, every level; the
/// keys counted below all the roots, one root after the other.
inline std::int64_t CountKeys(std::initializer_list<HKEY> Roots)
{
    std::int64_t keys = 0;
    for (HKEY root : Roots) {
        TMultiThreader pool(QStringLiteral("CntReg"));
        pool.bFreeThreadsOnTerminate = false;
        auto thread = std::make_unique<TThreadCountReg>();
        thread->iMaxLevel = -1;
        thread->ClassScanReg->AddKey(root, QString(), QString(), TSearchInSet::All());
        thread->ConnectClassScanReg();
        TThreadCountReg* counter = thread.get();
        pool.Add(std::move(thread));
        bool ended = false;
        pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
        pool.StartAll();
        (void)WaitPumping([&ended] { return ended; });
        keys += counter->iKeysCounted.load();
    }
    return keys;
}

} // namespace cvn::bench
