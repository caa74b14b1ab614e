#pragma once
// Running a one-branch analyzer over a test machine and reading what it found.

#include "engine/analyz_reg3.h"
#include "engine/uFilePathCheckW.h"
#include "engine/uMultiThreader.h"
#include "foundation/uOSInfo.h"
#include "foundation/uSynchronize.h"
#include "platform/uEnvironment.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace cvn::test {

inline const char* const ErrorKindNames[ErrorTypeCount] = {"AppPathDefaultEmpty",
                                                           "AppPathInvalidPath",
                                                           "AppPathInvalidFile",
                                                           "AppPathInvalidDefaultFile",
                                                           "InvalidDLLCount",
                                                           "KnownRunParameter",
                                                           "RunEntryIsOK",
                                                           "InvalidDisabledRunKey",
                                                           "NoKnownDLLPath",
                                                           "NoKnownDLLPath32",
                                                           "ExtEmptyReferenceProgID",
                                                           "ExtEmptyReferenceContentType",
                                                           "ExtInvalidReferenceContentType",
                                                           "ExtEmptyReferencePerceivedType",
                                                           "ExtInvalidReferencePerceivedType",
                                                           "ExtInvalidReferenceApplication",
                                                           "InvalidReferenceProgID",
                                                           "InvalidReferenceCLSID",
                                                           "InvalidReferenceAppID",
                                                           "InvalidInstallerComponent",
                                                           "InvalidExplorerExtsMRUList",
                                                           "InvalidExplorerExtsNoUserChoice",
                                                           "InvalidDataType",
                                                           "InvalidDataSize",
                                                           "ObsoleteKey",
                                                           "ObsoleteValue",
                                                           "UnusedKey",
                                                           "UnusedValue",
                                                           "UnknownKey",
                                                           "UnknownValue",
                                                           "EmptyKey",
                                                           "EmptyValue",
                                                           "InvalidValueData",
                                                           "InvalidValueName",
                                                           "InvalidKeyName",
                                                           "InvalidFilePath",
                                                           "ExtDeepScan"};

/// The error kinds as "A,B,C" (without the "it" prefix).
inline QString KindsText(const TErrorSet& set)
{
    QStringList names;
    for (int i = 0; i < ErrorTypeCount; ++i)
        if (set.Has(TErrorType(i)))
            names << QLatin1String(ErrorKindNames[i]);
    return names.join(QLatin1Char(','));
}

/// One finding as the analyzer announced it.
struct TFinding
{
    QString key;  ///< root name + "\" + path
    QString name; ///< value name
    QString data;
    QString shown; ///< the display text
    TErrorSet errors;
    QString extra;      ///< the analyzer's extra text
    bool write = false; ///< the finding's key could be opened for writing

    /// "key|name|kinds", the form the tests compare.
    [[nodiscard]] QString Line() const { return key + QLatin1Char('|') + name + QLatin1Char('|') + KindsText(errors); }
};

/// The variables of the path checker as a scan run reads them before its first pass (the
/// start-up made the rest).
inline void PrepareScanTables()
{
    FillEnvVarTable();
}

inline TFinding CurrentFinding(TClassScanReg* w)
{
    TFinding f;
    f.key = w->wsRegPath.isEmpty() ? w->wsRegRootKey : w->wsRegRootKey + QLatin1Char('\\') + w->wsRegPath;
    f.name = w->wsRegValueName;
    f.data = w->wsRegValueData;
    f.shown = w->wsInvalidSubString;
    f.write = w->bHasWriteAccess;
    if (const TAnalyzerReport* r = AnalyzerReport(w)) {
        f.errors = r->ErrorSet;
        f.extra = r->wsExtraText;
    }
    return f;
}

/// Runs an analyzer as a scan does (scan mode, its start keys) in the calling thread.
inline std::vector<TFinding> RunAnalyzer(TClassScanRegA& analyzer, bool userHives = false,
                                         TClassScanReg::TNotifyEvent onKey = nullptr)
{
    std::vector<TFinding> found;
    analyzer.SetMode(
        false, 1, [&found](TClassScanReg* w) { found.push_back(CurrentFinding(w)); }, std::move(onKey), nullptr);
    analyzer.AddRoots(userHives);
    analyzer.Scan();
    return found;
}

/// The findings' lines, sorted.
inline QStringList Lines(const std::vector<TFinding>& found)
{
    QStringList lines;
    for (const TFinding& f : found)
        lines << f.Line();
    lines.sort();
    return lines;
}

/// The list, sorted.
inline QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

/// The sorted lines of a category's analyzer run in a worker thread of a pool, as a threaded scan
/// runs it.
inline QStringList RunThreaded(TEntryType category)
{
    QStringList lines;
    TMultiThreader pool(QStringLiteral("ScReg"));
    pool.bFreeThreadsOnTerminate = false;
    (void)pool.SetMaxThreadsRun(2);
    auto thread = std::make_unique<TThreadScanRegA>(std::uint8_t(category));
    thread->bCountMode = false;
    thread->iMaxLevel = 1;
    thread->OnSyncFound = [&lines](TThreadScanReg* t) { lines << CurrentFinding(t->ClassScanReg.get()).Line(); };
    thread->ConnectClassScanReg();
    dynamic_cast<TClassScanRegA&>(*thread->ClassScanReg).AddRoots(false);
    pool.Add(std::move(thread));
    bool ended = false;
    pool.OnTerminateAll = [&ended](TMultiThreader*) { ended = true; };
    pool.StartAll();
    (void)WaitPumping([&ended] { return ended; });
    lines.sort();
    return lines;
}

} // namespace cvn::test

namespace cvn {
inline void PrintTo(const TErrorSet& set, std::ostream* os)
{
    *os << '{' << test::KindsText(set).toStdString() << '}';
}
} // namespace cvn
