// The entry painters run for every visible item on every repaint: one entry's three lines, with a
// short value and with value data far beyond 500 characters (drawn as its invalid part only).
//
// Run (release build): cmake --preset release && cmake --build build/release --target bench_entry_draw &&
//   build/release/bin/bench_entry_draw

#include "engine/uEntries.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uServices.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace cvn;

namespace {

struct TBenchEntry
{
    TCorrectionTypeDescrArrayW corrections;
    TErrorTypeDescrArrayW errors;
    std::unique_ptr<TEntries> list;
    TEntry* entry = nullptr;

    explicit TBenchEntry(int dataLength)
    {
        errors[std::size_t(TErrorType::itInvalidValueData)] = QStringLiteral("File not found: %s = %s");
        corrections[std::size_t(TCorrectionTypeDescr::tcsDeleteSimpl)] = QStringLiteral("Delete");
        list = CreateEntriesForType(TEntryType::etInvalidPath, &corrections, &errors);
        entry = list->AddNewEntry();
        const QString bad = QStringLiteral("C:\\Program Files\\Gone\\gone.exe");
        InitEntry(entry, HKEY_CURRENT_USER, QString(), QStringLiteral("Software\\Vendor\\Product\\Settings"),
                  QStringLiteral("Launcher"), QString(dataLength, u'x') + bad, bad, QString(), QString(),
                  ieRootKey | ieKeyPath | ieValueName | ieValueData | ieInvalidSubString);
        entry->ErrorSet = TErrorSet{TErrorType::itInvalidValueData};
        AddEntryCorrection(entry, TCorrectionAction::caDelete, TCorrectionTypeDescr::tcsDeleteSimpl);
        SetEntrySelectedCorrection(entry, 0);
    }
};

void DrawEntry(benchmark::State& state)
{
    TCvnServices services; // the benchmark's own, without a language object
    TBenchEntry e(int(state.range(0)));
    TEntryColorTable table;
    SetDefaultColors(table);
    QImage image(1200, 70, QImage::Format_RGB32);
    QPainter p(&image);
    for (auto _ : state) {
        RF_DrawEntryValueLine(services, p, QRect(0, 2, 1200, 22), false, e.entry, &table);
        RF_DrawEntryKeyLine(services, p, QRect(0, 24, 1200, 22), false, e.entry, &table);
        RF_DrawEntryCorrectionLine(services, p, QRect(0, 46, 1200, 22), false, e.entry, &table);
    }
}
BENCHMARK(DrawEntry)->Arg(20)->Arg(100000);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
