// cvn-dev commands of the registry walker: counting keys and searching the registry, both run the
// way a scan runs them, in worker threads of a pool that report to the main thread.
// A machine with a hive that failed to load is neither counted nor searched: the file:line reason
// goes to stderr and the exit code is 1.

#include "driver/uDevCommand.h"
#include "driver/uDevMachineCheck.h"

#include "engine/uMultiThreader.h"
#include "engine/uRegistryScan.h"
#include "foundation/uNTReg.h"
#include "foundation/uSynchronize.h"

#include <cstdio>
#include <vector>

namespace cvn::dev {

/// The correction of a search's matches (DevScan.cpp).
int SearchFix(const QStringList& argv, const TSearchInSet& places);

namespace {

/// Runs the pool to its end, serving the workers' calls meanwhile.
void RunPool(TMultiThreader& pool)
{
    bool ended = false;
    pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
    pool.StartAll();
    (void)WaitPumping([&ended] { return ended; });
}

/// Tells of a pass that did not walk everything; false when it did.
bool ReportIncomplete(const QStringList& errors)
{
    for (const QString& e : errors)
        std::fprintf(stderr, "cvn-dev: %s\n", e.toUtf8().constData());
    return !errors.isEmpty();
}

int WalkCount(const QStringList& argv)
{
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--level")}, {});
    if (args.positional.size() != 1)
        throw EDevUsage(QStringLiteral("walk count needs one KEYPATH"));
    HKEY root = 0;
    QString path;
    QString rootName;
    if (!SplitRegPathW(args.positional.first(), root, path, rootName))
        throw EDevUsage(QStringLiteral("KEYPATH must start with a root name: %1").arg(args.positional.first()));
    const int level = args.IntOption(QStringLiteral("--level"), -1);
    if (level < -1)
        throw EDevUsage(QStringLiteral("--level takes -1 (all levels) or more"));
    OpenDevMachine(args);

    if (!DevMachineUsable(TDevMachineUse::muRead))
        return 1;
    TMultiThreader pool(QStringLiteral("CntReg"));
    pool.bFreeThreadsOnTerminate = false;
    auto thread = std::make_unique<TThreadCountReg>();
    thread->iMaxLevel = level;
    thread->ClassScanReg->AddKey(root, path, QString(), TSearchInSet::All());
    thread->ConnectClassScanReg();
    TThreadCountReg* counter = thread.get();
    pool.Add(std::move(thread));
    RunPool(pool);
    if (!counter->wsFatalError.isEmpty())
        throw EDevUsage(counter->wsFatalError);
    const bool incomplete = ReportIncomplete(counter->ClassScanReg->ScanErrors);
    OutLine(QString::number(counter->iKeysCounted.load()));
    return incomplete ? 1 : 0;
}

TSearchInSet ParsePlaces(const QString& text)
{
    TSearchInSet places;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (p == QLatin1String("keys"))
            places.Include(TSearchIn::siRegPath);
        else if (p == QLatin1String("names"))
            places.Include(TSearchIn::siRegValueName);
        else if (p == QLatin1String("data"))
            places.Include(TSearchIn::siRegData);
        else
            throw EDevUsage(QStringLiteral("--in takes keys, names and data: %1").arg(p));
    }
    if (places.Empty())
        throw EDevUsage(QStringLiteral("--in names no place"));
    return places;
}

int Search(const QStringList& argv)
{
    if (argv.contains(QStringLiteral("--fix"))) {
        // The correction of the matches, through the engine's fix as the search page runs it.
        const TDevArgs peek = ParseDevArgs(
            argv,
            {QStringLiteral("--machine"), QStringLiteral("--in"), QStringLiteral("--fix"), QStringLiteral("--undo")},
            {QStringLiteral("--all"), QStringLiteral("--case")});
        const TSearchInSet places = peek.options.contains(QStringLiteral("--in"))
                                        ? ParsePlaces(peek.Option(QStringLiteral("--in")))
                                        : TSearchInSet::All();
        bool anyString = false;
        for (const QString& s : peek.positional)
            anyString = anyString || !s.isEmpty();
        if (!anyString)
            throw EDevUsage(QStringLiteral("search needs at least one non-empty STRING"));
        return SearchFix(argv, places);
    }
    const TDevArgs args = ParseDevArgs(argv, {QStringLiteral("--machine"), QStringLiteral("--in")},
                                       {QStringLiteral("--all"), QStringLiteral("--case")});
    const TSearchInSet places = args.options.contains(QStringLiteral("--in"))
                                    ? ParsePlaces(args.Option(QStringLiteral("--in")))
                                    : TSearchInSet::All();
    bool anyString = false;
    for (const QString& s : args.positional)
        anyString = anyString || !s.isEmpty();
    if (!anyString)
        throw EDevUsage(QStringLiteral("search needs at least one non-empty STRING"));
    OpenDevMachine(args);

    if (!DevMachineUsable(TDevMachineUse::muRead))
        return 1;
    // One thread per search root, as a scan runs the search; the findings are printed root by
    // root afterwards so that the output does not depend on the threads' timing.
    TClassScanRegForStrMatches roots;
    roots.SearchIn = places;
    roots.AddSearchRoots(false);
    TMultiThreader pool(QStringLiteral("ScReg"));
    pool.bFreeThreadsOnTerminate = false;
    std::vector<QStringList> found(std::size_t(roots.KeysToScan.GetCount()));
    std::vector<TThreadScanReg*> threads;
    for (int i = 0; i < roots.KeysToScan.GetCount(); ++i) {
        auto walker = std::make_unique<TClassScanRegForStrMatches>();
        for (const QString& s : args.positional)
            walker->SearchStrings.Add(s);
        walker->bSearchAll = args.Has(QStringLiteral("--all"));
        walker->bSearchCaseSensitive = args.Has(QStringLiteral("--case"));
        walker->SearchIn = places;
        const TRegEntry* e = roots.KeysToScan.Entry(i);
        walker->KeysToScan.NewEntry(e->hRootKey, e->wsKeyPath, e->wsValueName, QString(), 0, e->ReportSet);
        auto thread = std::make_unique<TThreadScanReg>();
        thread->SetClassScanReg(std::move(walker));
        QStringList* out = &found[std::size_t(i)];
        thread->OnSyncFound = [out](TThreadScanReg* t) {
            const TClassScanReg* w = t->ClassScanReg.get();
            const QString full =
                w->wsRegPath.isEmpty() ? w->wsRegRootKey : w->wsRegRootKey + QLatin1Char('\\') + w->wsRegPath;
            *out << SearchInName(w->tsiWhere) + QLatin1Char('\t') + full + QLatin1Char('\t') + w->wsRegValueName;
        };
        thread->ConnectClassScanReg();
        threads.push_back(thread.get());
        pool.Add(std::move(thread));
    }
    RunPool(pool);
    QStringList errors;
    for (TThreadScanReg* t : threads) {
        if (!t->wsFatalError.isEmpty())
            errors << t->wsFatalError;
        errors << t->ClassScanReg->ScanErrors;
    }
    for (const QStringList& lines : found)
        for (const QString& line : lines)
            OutLine(line);
    return ReportIncomplete(errors) ? 1 : 0;
}

const TDevRegistrar
    walkCount(QStringLiteral("walk count"),
              QStringLiteral("walk count --machine DIR KEYPATH [--level N]   (keys counted; N -1 = all)"), WalkCount);
const TDevRegistrar search(QStringLiteral("search"),
                           QStringLiteral("search --machine DIR [--all] [--case] [--in keys,names,data] STRING... "
                                          "[--fix delete|cut|replace:TEXT --undo FILE]"),
                           Search);

} // namespace

} // namespace cvn::dev
