// Inputs that used to cost their square: each hostile shape next to an ordinary input of the same
// size, so that a figure far above its neighbour shows a reader or checker that is no longer linear.
//
//   path value   "C:" + N times "\a" (one registry value)  vs  a path of the same length in a few names
//   .reg import  N sibling keys under one key               vs  N keys under 64 parents
//   .reg hex     one value continued over N lines           vs  N values of one line each
//   INI          N keys in one section / N sections         vs  64 sections of N/64 keys
//
// The argument is N; every pair is run at two sizes, so a quadratic case shows as four times the
// time for twice the size.

#include "engine/uFilePathCheckW.h"
#include "foundation/uIniFileW.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace cvn;

namespace {

std::unique_ptr<test::TTempMachine> g_machine;

void OpenMachine()
{
    if (g_machine)
        return;
    g_machine = std::make_unique<test::TTempMachine>();
    g_machine->File(QStringLiteral("windows/system32/kernel32.dll")).Folder(QStringLiteral("Program Files/App")).Open();
    InitFilePathCheck();
}

// ---- path checker ---------------------------------------------------------------------------

QString ManyComponents(int n)
{
    QString s = QStringLiteral("C:");
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("\\a");
    return s;
}

/// A missing program in an existing folder, as long as `ManyComponents(n)`.
QString FewComponents(int n)
{
    QString s = QStringLiteral("C:\\Program Files\\App\\");
    const qsizetype want = 2 + 2 * qsizetype(n) - 4;
    while (s.size() < want)
        s += u'x';
    return s + QStringLiteral(".exe");
}

void RunPathCheck(benchmark::State& state, const QString& value, bool pass)
{
    OpenMachine();
    TFilePathCheckW checker;
    for (auto _ : state) {
        if (pass)
            BeginPathCheckPass();
        QString path;
        checker.GetInvalidPath(path, value, true);
        benchmark::DoNotOptimize(path.constData());
        if (pass)
            EndPathCheckPass();
    }
    state.counters["chars"] = double(value.size());
}

void BM_PathManyComponents(benchmark::State& state)
{
    RunPathCheck(state, ManyComponents(int(state.range(0))), state.range(1) != 0);
}
void BM_PathFewComponents(benchmark::State& state)
{
    RunPathCheck(state, FewComponents(int(state.range(0))), state.range(1) != 0);
}
BENCHMARK(BM_PathManyComponents)->ArgsProduct({{3000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathFewComponents)->ArgsProduct({{3000, 6000}, {0, 1}})->Unit(benchmark::kMillisecond);

// ---- .reg import ----------------------------------------------------------------------------

const QString RegHeader = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");

QString SiblingKeys(int n, int parents)
{
    QString text = RegHeader;
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench\\P%1\\K%2]\r\n\"v\"=\"x\"\r\n\r\n")
                    .arg(i % parents)
                    .arg(i);
    return text;
}

void RunImport(benchmark::State& state, const QString& text)
{
    OpenMachine();
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.ParseText(text, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        TRegTreeApplyResult result;
        if (!tree.WriteToRegistry(result)) {
            state.SkipWithError("the import failed");
            return;
        }
        state.PauseTiming();
        // The next round creates every key again.
        TRegKeyTree drop;
        (void)drop.ParseText(RegHeader + QStringLiteral("[-HKEY_CURRENT_USER\\Software\\Bench]\r\n"), &error);
        (void)drop.WriteToRegistry(result);
        state.ResumeTiming();
    }
    state.counters["chars"] = double(text.size());
}

void BM_ImportSiblingKeys(benchmark::State& state)
{
    RunImport(state, SiblingKeys(int(state.range(0)), 1));
}
void BM_ImportSpreadKeys(benchmark::State& state)
{
    RunImport(state, SiblingKeys(int(state.range(0)), 64));
}
BENCHMARK(BM_ImportSiblingKeys)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSpreadKeys)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond);

QString HexLines(int n, bool continued)
{
    const QString bytes = QStringLiteral("00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17");
    QString text = RegHeader + QStringLiteral("[HKEY_CURRENT_USER\\Software\\Bench]\r\n");
    if (continued) {
        text += QStringLiteral("\"v\"=hex:");
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("  ") + bytes + (i + 1 < n ? QStringLiteral(",\\\r\n") : QStringLiteral("\r\n"));
    } else {
        for (int i = 0; i < n; ++i)
            text += QStringLiteral("\"v%1\"=hex:").arg(i, 5, 10, QLatin1Char('0')) + bytes + QStringLiteral("\r\n");
    }
    return text;
}

void RunParse(benchmark::State& state, const QString& text)
{
    for (auto _ : state) {
        TRegKeyTree tree;
        QString error;
        if (!tree.ParseText(text, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        benchmark::DoNotOptimize(tree.Root(0));
    }
    state.counters["chars"] = double(text.size());
}

void BM_RegHexContinued(benchmark::State& state)
{
    RunParse(state, HexLines(int(state.range(0)), true));
}
void BM_RegHexOneLineValues(benchmark::State& state)
{
    RunParse(state, HexLines(int(state.range(0)), false));
}
BENCHMARK(BM_RegHexContinued)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegHexOneLineValues)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

// ---- INI ------------------------------------------------------------------------------------

/// The machine's path of a generated INI file (written on first use).
QString IniFile(int n, int sections)
{
    const QString name = QStringLiteral("bench-%1-%2.ini").arg(n).arg(sections);
    const QString path = g_machine->HostPath(QStringLiteral("drive_c/") + name);
    if (!QFile::exists(path)) {
        QByteArray text;
        const int perSection = std::max(1, n / sections);
        for (int s = 0; s < sections; ++s) {
            text += "[Section" + QByteArray::number(s) + "]\r\n";
            for (int k = 0; k < perSection; ++k)
                text += "Key" + QByteArray::number(k) + "=value " + QByteArray::number(k) + "\r\n";
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return QString();
    }
    return QStringLiteral("C:\\") + name;
}

void RunIni(benchmark::State& state, int sections)
{
    OpenMachine();
    const int n = int(state.range(0));
    const QString file = IniFile(n, sections);
    for (auto _ : state) {
        TIniFileW ini(file);
        ini.SetUpdateOnDestroy(false);
        (void)ini.Reload();
        benchmark::DoNotOptimize(ini.SectionExists(QStringLiteral("Section0")));
    }
}

void BM_IniManyLinesOneSection(benchmark::State& state)
{
    RunIni(state, 1);
}
void BM_IniManySections(benchmark::State& state)
{
    RunIni(state, int(state.range(0)));
}
void BM_IniOrdinary(benchmark::State& state)
{
    RunIni(state, 64);
}
BENCHMARK(BM_IniManyLinesOneSection)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniManySections)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniOrdinary)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    g_machine.reset();
    return 0;
}
