// cvn-dev analyze: runs category analyzers over a machine the way a scan runs them and prints the
// entries they find.
//
//   analyze --machine DIR --category PREFIX[,PREFIX...] [--threads N] [--user-hives]
//
// One line per found entry, sorted so that the order does not depend on the threads:
//   PREFIX <TAB> risk <TAB> full key path <TAB> value name <TAB> error kinds <TAB> default correction
// risk is low, medium or high; error kinds are the TErrorType names joined by ","; the default
// correction is the TCorrectionTypeDescr name of the entry's default ("-" when it has none).
// Without --threads the analyzers run one after another in the main thread; with it, each in a
// worker thread of a pool of at most N threads, reporting to the main thread.
// A machine with a hive that failed to load is not analyzed: the file:line reason goes to stderr
// and the exit code is 1.

#include "driver/uDevCommand.h"
#include "driver/uDevEntryLine.h"
#include "driver/uDevMachineCheck.h"

#include "engine/analyz_reg3.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uMultiThreader.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "platform/uEnvironment.h"

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace cvn::dev {

namespace {

/// One category of the run: its analyzer (or thread), its entry list and the lines found.
struct TCategoryRun
{
    TEntryType category = TEntryType::etInvalidPath;
    std::unique_ptr<TEntries> list;
    QStringList lines;
    TClassScanReg* walker = nullptr;
};

void RecordFinding(TCategoryRun& run, TClassScanReg* walker)
{
    TEntry* entry = AddFoundEntry(*run.list, walker);
    if (!entry)
        return;
    run.list->SetChecked(entry, IsFoundEntryAutoChecked(entry));
    run.lines << FoundEntryLine(entry, EntryKeyText(walker->wsRegRootKey, walker->wsRegPath));
}

std::vector<TEntryType> ParseCategories(const QString& text)
{
    std::vector<TEntryType> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        TEntryType category;
        if (!CategoryFromPrefix(part.trimmed(), category) || category == TEntryType::etSrchMatch)
            throw EDevUsage(QStringLiteral("unknown category: %1").arg(part.trimmed()));
        out.push_back(category);
    }
    if (out.empty())
        throw EDevUsage(QStringLiteral("--category names no category"));
    return out;
}

/// Prepares an analyzer as the scan run does: mode, start keys.
void Prepare(TClassScanReg& walker, bool userHives)
{
    if (auto* a = dynamic_cast<TClassScanRegA*>(&walker))
        a->AddRoots(userHives);
}

int Analyze(const QStringList& argv)
{
    const TDevArgs args =
        ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--category"), QStringLiteral("--threads")},
                     {QStringLiteral("--user-hives")});
    const std::vector<TEntryType> categories = ParseCategories(args.Required(QStringLiteral("--category")));
    const bool threaded = args.options.contains(QStringLiteral("--threads"));
    const int threads = args.IntOption(QStringLiteral("--threads"), 1);
    if (threaded && threads < 1)
        throw EDevUsage(QStringLiteral("--threads takes 1 or more"));
    const bool userHives = args.Has(QStringLiteral("--user-hives"));
    OpenDevMachine(args);
    // The variables as a scan run reads them before its first pass.
    FillEnvVarTable();
    if (!DevMachineUsable(TDevMachineUse::muRead))
        return 1;

    std::vector<TCategoryRun> runs(categories.size());
    QStringList errors;
    if (!threaded) {
        std::vector<std::unique_ptr<TClassScanReg>> walkers;
        for (std::size_t i = 0; i < categories.size(); ++i) {
            TCategoryRun& run = runs[i];
            run.category = categories[i];
            run.list = CreateEntriesForType(run.category, nullptr, nullptr);
            auto walker = NewCategoryAnalyzer(std::uint8_t(run.category));
            if (!walker)
                throw EDevUsage(QStringLiteral("no analyzer for category %1").arg(CategoryPrefix(run.category)));
            walker->SetMode(
                false, run.list->CountLevel, [&run](TClassScanReg* w) { RecordFinding(run, w); }, nullptr, nullptr);
            Prepare(*walker, userHives);
            walkers.push_back(std::move(walker));
        }
        for (auto& walker : walkers) {
            walker->Scan();
            errors << walker->ScanErrors;
        }
    } else {
        TMultiThreader pool(QStringLiteral("ScReg"));
        pool.bFreeThreadsOnTerminate = false;
        (void)pool.SetMaxThreadsRun(threads);
        std::vector<TThreadScanRegA*> workers;
        for (std::size_t i = 0; i < categories.size(); ++i) {
            TCategoryRun& run = runs[i];
            run.category = categories[i];
            run.list = CreateEntriesForType(run.category, nullptr, nullptr);
            auto thread = std::make_unique<TThreadScanRegA>(std::uint8_t(run.category));
            if (!thread->ClassScanReg)
                throw EDevUsage(QStringLiteral("no analyzer for category %1").arg(CategoryPrefix(run.category)));
            thread->bCountMode = false;
            thread->iMaxLevel = run.list->CountLevel;
            thread->OnSyncFound = [&run](TThreadScanReg* t) { RecordFinding(run, t->ClassScanReg.get()); };
            thread->ConnectClassScanReg();
            Prepare(*thread->ClassScanReg, userHives);
            workers.push_back(thread.get());
            pool.Add(std::move(thread));
        }
        bool ended = false;
        pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
        pool.StartAll();
        (void)WaitPumping([&ended] { return ended; });
        for (TThreadScanRegA* t : workers) {
            if (!t->wsFatalError.isEmpty())
                errors << t->wsFatalError;
            errors << t->ClassScanReg->ScanErrors;
        }
    }

    QStringList lines;
    for (const TCategoryRun& run : runs)
        lines << run.lines;
    lines.sort();
    for (const QString& line : lines)
        OutLine(line);
    for (const QString& e : errors)
        std::fprintf(stderr, "cvn-dev: %s\n", e.toUtf8().constData());
    return errors.isEmpty() ? 0 : 1;
}

const TDevRegistrar analyze(QStringLiteral("analyze"),
                            QStringLiteral("analyze --machine DIR --category PREFIX[,PREFIX...] [--threads N] "
                                           "[--user-hives]"),
                            Analyze);

} // namespace

} // namespace cvn::dev
