// Registry store speed: parsing hive text, loading a machine, enumerating every key and value through
// the registry calls, and writing a hive back. The machine is generated: about one million keys.
// Also what the guards cost: a change saved while another process holds the machine, and hive shapes
// that a careless loader would take quadratic time for, each beside an ordinary text of the same size.
//
// Current figures (2026-12-15, release build, shared 8-core machine at load average 13-15), a machine of
// three equal hives of 300,000 keys, which loads them side by side: load 447 ms against 850 ms for the
// three texts parsed in turn on one thread (0.53, reading the files included in the load only).
// Run (release build): cmake --preset release && cmake --build build/release --target bench_registry &&
//   build/release/bin/bench_registry

#include "platform/uHiveFile.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uBigMachine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace cvn;

namespace {

constexpr int kKeys = 1000000;

const QByteArray& HiveText(int keys)
{
    static std::map<int, QByteArray> texts;
    auto& t = texts[keys];
    if (t.isEmpty())
        t = test::MakeBigHiveText(keys);
    return t;
}

/// A machine folder with the generated hive, made once per size and kept for the whole run.
QString MachineFolder(int keys)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& d = dirs[keys];
    if (!d) {
        d = std::make_unique<QTemporaryDir>();
        test::WriteBigMachine(d->path(), keys);
    }
    return d->path();
}

std::unique_ptr<reg::THive> NewHive()
{
    auto hive = std::make_unique<reg::THive>();
    hive->root = std::make_unique<reg::TRegKey>();
    hive->root->hive = hive.get();
    return hive;
}

void BM_ParseHiveText(benchmark::State& state)
{
    const QByteArray& text = HiveText(int(state.range(0)));
    {
        // One parse first: the very first touch of this much fresh memory costs the process page faults
        // that any later load does not pay again; the loop measures the parser.
        auto warm = NewHive();
        reg::THiveError err;
        (void)reg::ParseHive(text.constData(), text.size(), *warm, &err);
    }
    for (auto _ : state) {
        auto hive = NewHive();
        reg::THiveError err;
        if (!reg::ParseHive(text.constData(), text.size(), *hive, &err))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(hive->root->children.size());
        state.PauseTiming();
        hive.reset(); // freeing the tree is not parsing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.size());
    state.counters["keys/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseHiveText)->Arg(100000)->Arg(kKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadMachine(benchmark::State& state)
{
    const QString folder = MachineFolder(int(state.range(0)));
    for (auto _ : state) {
        auto store = std::make_unique<TRegistryStore>(folder);
        store->Load();
        benchmark::DoNotOptimize(store.get());
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * HiveText(int(state.range(0))).size());
    state.counters["keys/s"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadMachine)->Arg(kKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A machine whose three hive files each hold `keys` generated keys, made once per size.
QString ThreeHiveFolder(int keys)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    auto& d = dirs[keys];
    if (!d) {
        d = std::make_unique<QTemporaryDir>();
        const QByteArray machine = HiveText(keys);
        const QByteArray header = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n";
        QByteArray user = machine;
        user.replace(0, header.size(),
                     "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n");
        QByteArray userdef = machine;
        userdef.replace(0, header.size(),
                        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\.Default\n");
        for (const auto& [name, text] :
             {std::pair{"system.reg", machine}, std::pair{"user.reg", user}, std::pair{"userdef.reg", userdef}}) {
            QFile f(d->path() + QLatin1Char('/') + QLatin1String(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
                return QString();
        }
    }
    return d->path();
}

// A machine's three hive files load side by side. Each iteration loads a machine of three equal hives
// and, in the same iteration, parses the same three texts one after the other on one thread: the load
// takes about a third of that on a free machine (the biggest file sets the pace), and never more than
// it. Counters: both times in ms and their ratio.
void BM_LoadThreeEqualHives(benchmark::State& state)
{
    const int keys = int(state.range(0));
    const QString folder = ThreeHiveFolder(keys);
    if (folder.isEmpty()) {
        state.SkipWithError("the machine could not be made");
        return;
    }
    const QByteArray& text = HiveText(keys);
    double load = 0;
    double inTurn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto store = std::make_unique<TRegistryStore>(folder);
        store->Load();
        if (!store->LoadError().isEmpty())
            state.SkipWithError(store->LoadError().toUtf8().constData());
        load += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
        timer.restart();
        std::vector<std::unique_ptr<reg::THive>> hives;
        for (int i = 0; i < 3; ++i) {
            hives.push_back(NewHive());
            reg::THiveError err;
            if (!reg::ParseHive(text.constData(), text.size(), *hives.back(), &err))
                state.SkipWithError("parse failed");
        }
        inTurn += double(timer.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        hives.clear();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = load / n;
    state.counters["parsed_in_turn_ms"] = inTurn / n;
    state.counters["load/in_turn"] = load / std::max(inTurn, 1e-9);
}
BENCHMARK(BM_LoadThreeEqualHives)->Arg(300000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

/// Walks a key and everything below it as a scan does: open, every value with its data, every subkey.
void Walk(HKEY key, std::int64_t& keys, std::int64_t& values, std::vector<char16_t>& name, std::vector<BYTE>& data)
{
    ++keys;
    for (DWORD i = 0;; ++i) {
        DWORD len = DWORD(name.size());
        DWORD size = DWORD(data.size());
        DWORD type = 0;
        if (RegEnumValueW(key, i, name.data(), &len, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        ++values;
    }
    char16_t sub[260];
    for (DWORD i = 0;; ++i) {
        DWORD len = 260;
        if (RegEnumKeyExW(key, i, sub, &len, nullptr) != ERROR_SUCCESS)
            break;
        HKEY child = 0;
        if (RegOpenKeyExW(key, QString::fromUtf16(sub, len), 0, KEY_READ, &child) != ERROR_SUCCESS)
            continue;
        Walk(child, keys, values, name, data);
        RegCloseKey(child);
    }
}

void BM_EnumerateEveryKeyAndValue(benchmark::State& state)
{
    TMachine::Open(MachineFolder(int(state.range(0))));
    TMachine::Current().Registry().Load();
    std::vector<char16_t> name(16384);
    std::vector<BYTE> data(1 << 16);
    std::int64_t keys = 0;
    std::int64_t values = 0;
    for (auto _ : state) {
        keys = 0;
        values = 0;
        Walk(HKEY_LOCAL_MACHINE, keys, values, name, data);
    }
    state.counters["keys"] = double(keys);
    state.counters["values"] = double(values);
    state.counters["keys/s"] =
        benchmark::Counter(double(keys) * double(state.iterations()), benchmark::Counter::kIsRate);
    TMachine::Close();
}
BENCHMARK(BM_EnumerateEveryKeyAndValue)->Arg(kKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteHiveText(benchmark::State& state)
{
    const QByteArray& text = HiveText(int(state.range(0)));
    auto hive = NewHive();
    reg::THiveError err;
    if (!reg::ParseHive(text.constData(), text.size(), *hive, &err)) {
        state.SkipWithError("parse failed");
        return;
    }
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray out = reg::WriteHive(*hive);
        size = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    if (size != text.size())
        state.SkipWithError("the written text differs in size from the text read");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
}
BENCHMARK(BM_WriteHiveText)->Arg(kKeys)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The driver beside this program (bin/ of the build folder).
QString DriverPath()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath() +
           QStringLiteral("/cvn-dev");
}

/// One `reg set` as the driver makes it: open the machine, set one value, save. With range(1) = 1
/// another process holds the machine open meanwhile (cvn-dev mutex hold), as the program or a second
/// driver would: writers exclude only writers, so the cost should not change.
void BM_RegSetOneValue(benchmark::State& state)
{
    const QString folder = MachineFolder(int(state.range(0)));
    QProcess holder;
    if (state.range(1)) {
        holder.start(DriverPath(), {QStringLiteral("mutex"), QStringLiteral("hold"), QStringLiteral("--machine"),
                                    folder, QStringLiteral("Reader")});
        while (!holder.canReadLine() && holder.waitForReadyRead(30000)) {
        }
        if (holder.readLine().trimmed() != "held") {
            state.SkipWithError("the other process did not take the machine");
            return;
        }
    }
    int round = 0;
    auto setOne = [&]() {
        TRegistryStore store(folder);
        HKEY key = 0;
        if (store.CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Bench"), 0, KEY_ALL_ACCESS, &key, nullptr) !=
            ERROR_SUCCESS) {
            state.SkipWithError("the key cannot be made");
            return false;
        }
        const std::uint32_t value = std::uint32_t(++round);
        store.SetValue(key, QStringLiteral("Round"), REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
        store.CloseKey(key);
        QString why;
        if (!store.Flush(&why)) {
            state.SkipWithError(why.toStdString().c_str());
            return false;
        }
        return true;
    };
    // One change first, so that every measured one finds the file in the page cache alike.
    if (!setOne())
        return;
    for (auto _ : state)
        if (!setOne())
            break;
    if (state.range(1)) {
        holder.closeWriteChannel();
        holder.waitForFinished(10000);
    }
}
BENCHMARK(BM_RegSetOneValue)
    ->Args({200000, 0})
    ->Args({200000, 1})
    ->ArgNames({"keys", "held"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

/// The fixed cost of one save: a value set and flushed on a tiny machine loaded once, so that what
/// remains is the writers' lock, the look for a Wine server, the temporary file, fsync and rename.
void BM_SaveTinyHive(benchmark::State& state)
{
    static QTemporaryDir dir;
    test::WriteBigMachine(dir.path(), 10);
    TRegistryStore store(dir.path());
    HKEY key = 0;
    if (store.CreateKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Bench"), 0, KEY_ALL_ACCESS, &key, nullptr) !=
        ERROR_SUCCESS) {
        state.SkipWithError("the key cannot be made");
        return;
    }
    std::uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        store.SetValue(key, QStringLiteral("Round"), REG_DWORD, reinterpret_cast<const BYTE*>(&round), 4);
        QString why;
        if (!store.Flush(&why)) {
            state.SkipWithError(why.toStdString().c_str());
            break;
        }
    }
    store.CloseKey(key);
}
BENCHMARK(BM_SaveTinyHive)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Hive texts of about the same size in shapes a loader may be slow on: 0 ordinary (keys in order,
/// a few values each), 1 the same keys in reverse order, 2 one key with all the values, 3 the same
/// values spread over keys of ten.
QByteArray ShapedText(int shape, int count)
{
    static std::map<std::pair<int, int>, QByteArray> texts;
    QByteArray& t = texts[{shape, count}];
    if (!t.isEmpty())
        return t;
    if (shape <= 1) {
        t = HiveText(count);
        if (shape == 1) {
            // Whole key sections in reverse order, after the same preamble.
            const qsizetype first = t.indexOf("\n[");
            QList<QByteArray> sections;
            for (qsizetype at = first; at >= 0;) {
                const qsizetype next = t.indexOf("\n[", at + 1);
                sections << t.mid(at, next < 0 ? -1 : next - at);
                at = next;
            }
            std::reverse(sections.begin(), sections.end());
            QByteArray out = t.left(first);
            for (const QByteArray& part : sections)
                out += part;
            t = out;
        }
        return t;
    }
    t = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
    for (int i = 0; i < count; ++i) {
        if (i == 0 || (shape == 3 && i % 10 == 0))
            t += "\n[Software\\\\Values\\\\Key" + QByteArray::number(i).rightJustified(7, '0') +
                 "] 1700000000\n#time=1d9a0b0c0d0e0f0\n";
        t += "\"Value" + QByteArray::number(i).rightJustified(7, '0') +
             "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\n";
    }
    return t;
}

void BM_ParseHiveShape(benchmark::State& state)
{
    const QByteArray text = ShapedText(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        auto hive = NewHive();
        reg::THiveError err;
        if (!reg::ParseHive(text.constData(), text.size(), *hive, &err))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(hive->root->children.size());
        state.PauseTiming();
        hive.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_ParseHiveShape)
    ->Args({0, 200000})
    ->Args({1, 200000})
    ->Args({3, 25000})
    ->Args({2, 25000})
    ->Args({3, 200000})
    ->Args({2, 200000})
    ->ArgNames({"shape", "n"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
