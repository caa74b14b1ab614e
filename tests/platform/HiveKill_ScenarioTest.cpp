// Real kills of the driver while it changes a machine of about 30 MB of hives: every hive stays
// parseable and is either the old file or the new one, an import that changes system.reg and user.reg
// together is in both or in neither, a reported success is there, and what a killed save left behind
// goes with the next opening. A full restore and an undo-file restore that change both files are in
// both or in neither after the next opening, however they and that opening are killed (a few rounds
// here; CVN_KILL_ROUNDS asks for more). Every opening after a kill leaves no temporary file of a hive, no
// journal and no damaged queue behind.

#include "platform/uHiveFile.h"
#include "support/uBigMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>

using namespace cvn;

namespace {

using test::DriverPath;
using test::ReadAll;

/// The string value `name` of HKLM\Software\Kill in hive text; "(unparseable: why)" or "(missing)".
QString KillValue(const QByteArray& text, const QString& name)
{
    reg::THive hive;
    hive.root = std::make_unique<reg::TRegKey>();
    hive.root->hive = &hive;
    reg::THiveError err;
    if (!reg::ParseHive(text.constData(), text.size(), hive, &err))
        return QStringLiteral("(unparseable: %1: %2)").arg(err.line).arg(err.message);
    const reg::TRegKey* sw = hive.root->Child(QStringLiteral("Software"));
    const reg::TRegKey* key = sw ? sw->Child(QStringLiteral("Kill")) : nullptr;
    const reg::TRegValue* v = key ? key->Value(name) : nullptr;
    if (!v)
        return QStringLiteral("(missing)");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(v->data.constData()), v->data.size() / 2)
        .section(QChar(0), 0, 0);
}

} // namespace

TEST(HiveKillTest, KilledWritersLeaveEveryHiveOldOrNew)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
    QTemporaryDir dir;
    ASSERT_TRUE(test::WriteBigMachine(dir.path(), 150000));
    const QString system = dir.path() + QStringLiteral("/system.reg");
    ASSERT_GT(QFileInfo(system).size(), 25 << 20);
    const QString importFile = dir.path() + QStringLiteral("/change.reg");

    // One run to the end tells how long a change takes; the kills fall anywhere inside that time.
    auto driver = [&](int round, bool import) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::MergedChannels);
        const QString value = QStringLiteral("round %1").arg(round);
        if (import) {
            QFile f(importFile);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(
                QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kill]"
                               "\r\n\"r%1\"=\"%2\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kill]\r\n\"r%1\"=\"%2\"\r\n")
                    .arg(round)
                    .arg(value)
                    .toUtf8());
            f.close();
            p->start(DriverPath(), {QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"),
                                    dir.path(), importFile});
        } else {
            p->start(DriverPath(), {QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("--machine"),
                                    dir.path(), QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Kill"),
                                    QStringLiteral("r%1").arg(round), QStringLiteral("1"), value});
        }
        return p;
    };
    QElapsedTimer clock;
    clock.start();
    {
        auto p = driver(0, false);
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0) << p->readAll().constData();
    }
    const int runMs = std::max<int>(int(clock.elapsed()), 20);
    ASSERT_EQ(KillValue(ReadAll(system), QStringLiteral("r0")), QStringLiteral("round 0"));

    std::mt19937 random(16);
    int killed = 0;
    for (int round = 1; round <= 4; ++round) {
        const QByteArray before = ReadAll(system);
        const bool import = round % 2 == 0;
        const QStringList temporary{QStringLiteral(".system.reg.*")};
        const QStringList leftBefore = QDir(dir.path()).entryList(temporary, QDir::Files | QDir::Hidden);
        auto p = driver(round, import);
        ASSERT_TRUE(p->waitForStarted());
        // Early (loading), midway, and while the new file is being written (as soon as its temporary
        // file shows), each but the last moved a little at random.
        bool done = false;
        if (round < 3) {
            static constexpr double kPoint[] = {0.15, 0.5};
            const double jitter = 0.85 + 0.3 * double(random() % 1000) / 1000.0;
            done = p->waitForFinished(int(runMs * kPoint[round - 1] * jitter));
        } else if (round == 3) {
            while (!(done = p->waitForFinished(1)) &&
                   QDir(dir.path()).entryList(temporary, QDir::Files | QDir::Hidden) == leftBefore) {
            }
        } else {
            // Between the renames of the two hives: as soon as their journal shows.
            const QString journal = dir.path() + QStringLiteral("/.corvenna-renames");
            while (!(done = p->waitForFinished(1)) && !QFileInfo::exists(journal)) {
            }
        }
        if (!done) {
            p->kill();
            p->waitForFinished(10000);
            ++killed;
        }
        // A save killed between its renames is completed by the next opening of the machine.
        if (QFileInfo::exists(dir.path() + QStringLiteral("/.corvenna-renames"))) {
            QProcess open;
            open.start(DriverPath(), {QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"),
                                      dir.path(), QStringLiteral("HKEY_CURRENT_USER\\Software\\Kill")});
            EXPECT_TRUE(open.waitForFinished(60000));
            EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/.corvenna-renames")));
        }
        const QByteArray after = ReadAll(system);
        const QString name = QStringLiteral("r%1").arg(round);
        const QString value = after == before ? QStringLiteral("(old)") : KillValue(after, name);
        if (done && p->exitCode() == 0 && p->exitStatus() == QProcess::NormalExit) {
            EXPECT_EQ(value, QStringLiteral("round %1").arg(round)) << "a reported success was lost";
        } else if (after != before) {
            EXPECT_EQ(value, QStringLiteral("round %1").arg(round)) << "the hive is neither old nor new";
        }
        EXPECT_FALSE(value.startsWith(QStringLiteral("(unparseable"))) << value.toStdString();
        const QString user = KillValue(ReadAll(dir.path() + QStringLiteral("/user.reg")), name);
        if (import)
            EXPECT_TRUE(user == value || (value == QStringLiteral("(old)") && user == QStringLiteral("(missing)")))
                << "system.reg " << value.toStdString() << ", user.reg " << user.toStdString();
        else
            EXPECT_EQ(user, QStringLiteral("(missing)"));
        EXPECT_EQ(KillValue(ReadAll(dir.path() + QStringLiteral("/userdef.reg")), name), QStringLiteral("(missing)"));
    }
    EXPECT_GT(killed, 0);

    // The next opening takes away what the killed ones left, before any save.
    {
        QProcess opening;
        opening.start(DriverPath(),
                      {QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), dir.path()});
        ASSERT_TRUE(opening.waitForFinished(60000));
        EXPECT_TRUE(QDir(dir.path())
                        .entryList({QStringLiteral(".*.reg.*")}, QDir::Files | QDir::Hidden | QDir::System)
                        .isEmpty())
            << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    }
    // The next save takes away what the killed ones left.
    auto p = driver(99, false);
    ASSERT_TRUE(p->waitForFinished(60000));
    ASSERT_EQ(p->exitCode(), 0) << p->readAll().constData();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".system.reg.*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(KillValue(ReadAll(system), QStringLiteral("r99")), QStringLiteral("round 99"));
}

namespace {

int KillRounds(int byDefault)
{
    const int asked = qEnvironmentVariableIntValue("CVN_KILL_ROUNDS");
    return asked > 0 ? asked : byDefault;
}

struct TDriverRun
{
    bool finished = false; ///< ended by itself (not killed)
    int exitCode = -1;
    QString out;
    QString err;
    int ms = 0;
};

/// Runs the driver; with `killAfterMs` >= 0 it is killed that long after its start when still running.
TDriverRun Drive(const QStringList& args, int killAfterMs = -1)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(DriverPath(), args);
    TDriverRun r;
    if (!p.waitForStarted())
        return r;
    r.finished = p.waitForFinished(killAfterMs < 0 ? 120000 : std::max(killAfterMs, 1));
    if (!r.finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    r.ms = int(clock.elapsed());
    r.exitCode = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

/// A big machine with a drive C: inside it, for backups and undo files.
bool WriteKillMachine(const QString& folder, int keys)
{
    return test::WriteBigMachine(folder, keys) && QDir().mkpath(folder + QStringLiteral("/drive_c/work")) &&
           QDir().mkpath(folder + QStringLiteral("/dosdevices")) &&
           QFile::link(QStringLiteral("../drive_c"), folder + QStringLiteral("/dosdevices/c:"));
}

/// The value `name` of Software\Kill in system.reg and in user.reg, "system|user".
QString BothValues(const QString& machine, const QString& name)
{
    return KillValue(ReadAll(machine + QStringLiteral("/system.reg")), name) + QLatin1Char('|') +
           KillValue(ReadAll(machine + QStringLiteral("/user.reg")), name);
}

QByteArray ImportText(const QString& name, const QString& value)
{
    return QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Kill]\r\n"
                          "\"%1\"=\"%2\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kill]\r\n\"%1\"=\"%2\"\r\n")
        .arg(name, value)
        .toUtf8();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

TEST(HiveKillTest, KilledFullRestoresLeaveBothHivesAllOldOrAllNew)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
    QTemporaryDir dir;
    const QString machine = dir.path() + QStringLiteral("/m");
    ASSERT_TRUE(WriteKillMachine(machine, 5000));
    const QString work = machine + QStringLiteral("/drive_c/work");
    // Every hive of the list has a key, so that each can be backed up.
    const QString keys = work + QStringLiteral("/keys.reg");
    ASSERT_TRUE(WriteFile(keys, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\System\\Kill]\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Classes\\Kill]\r\n\r\n"
                                "[HKEY_USERS\\.DEFAULT\\Software\\Kill]\r\n"));
    const TDriverRun made =
        Drive({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), machine, keys});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Two full backups: one with "zero" in both files, one with "one".
    QStringList backups;
    for (const char* value : {"zero", "one"}) {
        const QString file = work + QStringLiteral("/set.reg");
        ASSERT_TRUE(WriteFile(file, ImportText(QStringLiteral("Round"), QString::fromLatin1(value))));
        TDriverRun r =
            Drive({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), machine, file});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = Drive({QStringLiteral("hive"), QStringLiteral("backup"), QStringLiteral("--machine"), machine,
                   QStringLiteral("--folder"), work + QStringLiteral("/") + QString::fromLatin1(value)});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString folder = r.out.section(QStringLiteral("folder\t"), 1).section(QLatin1Char('\n'), 0, 0);
        ASSERT_FALSE(folder.isEmpty()) << r.out.toStdString();
        backups << folder;
    }
    ASSERT_EQ(BothValues(machine, QStringLiteral("Round")), QStringLiteral("one|one"));
    const QStringList open{QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), machine};
    // One restore and one opening to the end tell how long each takes.
    TDriverRun full =
        Drive({QStringLiteral("hive"), QStringLiteral("restore"), QStringLiteral("--machine"), machine, backups[0]});
    ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
    TDriverRun opening = Drive(open);
    ASSERT_EQ(opening.exitCode, 0) << opening.err.toStdString();
    ASSERT_EQ(BothValues(machine, QStringLiteral("Round")), QStringLiteral("zero|zero"));
    const int restoreMs = std::max(full.ms, 20);
    const int openMs = std::max(opening.ms, 20);

    std::mt19937 random(46);
    const int rounds = KillRounds(12);
    int killedRestores = 0;
    int killedOpenings = 0;
    QString current = QStringLiteral("zero");
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const QString wanted = round % 2 ? QStringLiteral("one") : QStringLiteral("zero");
        const int restoreKill = int(random() % unsigned(restoreMs * 12 / 10 + 1));
        const TDriverRun r = Drive({QStringLiteral("hive"), QStringLiteral("restore"), QStringLiteral("--machine"),
                                    machine, backups[round % 2]},
                                   restoreKill);
        killedRestores += r.finished ? 0 : 1;
        if (r.finished) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        // The opening that carries the restore out is killed too, every other round.
        if (round % 2 == 0) {
            const TDriverRun o = Drive(open, int(random() % unsigned(openMs * 12 / 10 + 1)));
            killedOpenings += o.finished ? 0 : 1;
        }
        const TDriverRun o = Drive(open);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(QStringLiteral("notice:"))) << o.err.toStdString();
        const QString both = BothValues(machine, QStringLiteral("Round"));
        // Both hives old or both new; a restore that reported success is there.
        EXPECT_TRUE(both == current + QLatin1Char('|') + current || both == wanted + QLatin1Char('|') + wanted)
            << both.toStdString();
        if (r.finished && r.exitCode == 0) {
            EXPECT_EQ(both, wanted + QLatin1Char('|') + wanted) << "a reported restore was lost";
        }
        if (both.startsWith(wanted + QLatin1Char('|')))
            current = wanted;
        const QString pending = machine + QStringLiteral("/corvenna-pending");
        EXPECT_FALSE(QFileInfo::exists(pending + QStringLiteral("/index.txt")));
        EXPECT_TRUE(QDir(pending)
                        .entryList({QStringLiteral("restore-*"), QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden)
                        .isEmpty())
            << "what a killed run left goes with the next opening";
        // A safety backup killed half written goes with the next opening too.
        for (const char* value : {"zero", "one"}) {
            const QString root = work + QStringLiteral("/") + QString::fromLatin1(value);
            for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                EXPECT_TRUE(QFileInfo::exists(root + "/" + name + "/CVN_backups.ini")) << name.toStdString();
                EXPECT_FALSE(QFileInfo::exists(root + "/" + name + "/.CVN_backup_writing")) << name.toStdString();
            }
        }
        // A kill never damages the queue or its journal, and the hives' temporary files of a killed apply go
        // with the opening too.
        EXPECT_TRUE(QDir(pending).entryList({QStringLiteral("index.txt.damaged-*")}, QDir::AllEntries).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(pending + QStringLiteral("/apply.txt")));
        EXPECT_FALSE(o.err.contains(QStringLiteral("damaged"))) << o.err.toStdString();
        EXPECT_TRUE(
            QDir(machine).entryList({QStringLiteral(".*.reg.*")}, QDir::Files | QDir::Hidden | QDir::System).isEmpty())
            << QDir(machine).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    }
    std::printf("[ kills    ] %d rounds: %d restores and %d openings killed\n", rounds, killedRestores, killedOpenings);
    EXPECT_GT(killedRestores + killedOpenings, 0);
}

TEST(HiveKillTest, KilledUndoFileRestoresLeaveBothHivesAllOldOrAllNew)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
    QTemporaryDir dir;
    const QString machine = dir.path() + QStringLiteral("/m");
    ASSERT_TRUE(WriteKillMachine(machine, 5000));
    const QString undo = machine + QStringLiteral("/drive_c/work/undo.reg");
    const auto restore = [&](int round, int killAfterMs) {
        EXPECT_TRUE(WriteFile(undo, ImportText(QStringLiteral("Undo"), QStringLiteral("round %1").arg(round))));
        return Drive({QStringLiteral("restore"), QStringLiteral("--machine"), machine, undo}, killAfterMs);
    };
    const TDriverRun full = restore(0, -1);
    ASSERT_EQ(full.exitCode, 0) << full.out.toStdString() << full.err.toStdString();
    ASSERT_EQ(BothValues(machine, QStringLiteral("Undo")), QStringLiteral("round 0|round 0"));
    const int runMs = std::max(full.ms, 20);
    std::mt19937 random(388);
    const int rounds = KillRounds(12);
    int killed = 0;
    QString current = QStringLiteral("round 0");
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const TDriverRun r = restore(round, int(random() % unsigned(runMs * 12 / 10 + 1)));
        killed += r.finished ? 0 : 1;
        // The next opening completes a save that was killed between its renames.
        const TDriverRun o = Drive({QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"), machine,
                                    QStringLiteral("HKEY_CURRENT_USER\\Software\\Kill")});
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        const QString wanted = QStringLiteral("round %1").arg(round);
        const QString both = BothValues(machine, QStringLiteral("Undo"));
        EXPECT_TRUE(both == current + QLatin1Char('|') + current || both == wanted + QLatin1Char('|') + wanted)
            << both.toStdString();
        if (r.finished && r.exitCode == 0) {
            EXPECT_EQ(both, wanted + QLatin1Char('|') + wanted) << "a reported restore was lost";
        }
        if (both.startsWith(wanted + QLatin1Char('|')))
            current = wanted;
    }
    std::printf("[ kills    ] %d rounds: %d undo-file restores killed\n", rounds, killed);
    EXPECT_GT(killed, 0);
}

namespace {

/// The point folders of a machine ("RP1", "RP2.part", ...), sorted.
QStringList PointFolders(const QString& machine)
{
    QStringList names = QDir(machine + QStringLiteral("/restorepoints"))
                            .entryList({QStringLiteral("RP*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

/// The numbers `hive restorepoints` lists, as point folder names, sorted.
QStringList ListedPoints(const QString& machine)
{
    const TDriverRun r =
        Drive({QStringLiteral("hive"), QStringLiteral("restorepoints"), QStringLiteral("--machine"), machine});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList names;
    for (const QString& line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << QStringLiteral("RP") + line.section(QLatin1Char('\t'), 0, 0);
    names.sort();
    return names;
}

} // namespace

// Restore points made and put back while the driver is killed at any moment: after the next opening no
// half point or stray file is left, every point folder is a listed point, both hives are all old or all
// new, a reported put-back is there, and a later point is made.
TEST(HiveKillTest, KilledRestorePointsAndPutBacksLeaveBothHivesAllOldOrAllNew)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
    QTemporaryDir dir;
    const QString machine = dir.path() + QStringLiteral("/m");
    ASSERT_TRUE(WriteKillMachine(machine, 5000));
    const QString work = machine + QStringLiteral("/drive_c/work");
    const QStringList point{QStringLiteral("hive"), QStringLiteral("restorepoint"), QStringLiteral("--machine"),
                            machine};
    const QStringList open{QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), machine};
    // Point 1 holds "zero" in both files, point 2 "one".
    int pointMs = 20;
    for (const char* value : {"zero", "one"}) {
        const QString file = work + QStringLiteral("/set.reg");
        ASSERT_TRUE(WriteFile(file, ImportText(QStringLiteral("Round"), QString::fromLatin1(value))));
        TDriverRun r =
            Drive({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), machine, file});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        r = Drive(point);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        pointMs = std::max(pointMs, r.ms);
    }
    ASSERT_EQ(ListedPoints(machine), (QStringList{QStringLiteral("RP1"), QStringLiteral("RP2")}));
    TDriverRun putBack = Drive(point + QStringList{QStringLiteral("1")});
    ASSERT_EQ(putBack.exitCode, 0) << putBack.err.toStdString();
    TDriverRun opening = Drive(open);
    ASSERT_EQ(opening.exitCode, 0) << opening.err.toStdString();
    ASSERT_EQ(BothValues(machine, QStringLiteral("Round")), QStringLiteral("zero|zero"));
    const int putBackMs = std::max(putBack.ms, 20);
    const int openMs = std::max(opening.ms, 20);

    std::mt19937 random(138);
    const int rounds = KillRounds(8);
    int killedPoints = 0;
    int killedPutBacks = 0;
    int killedOpenings = 0;
    int putBacks = 0;
    QString current = QStringLiteral("zero");
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        // A point whose making is killed.
        const TDriverRun made = Drive(point, int(random() % unsigned(pointMs * 12 / 10 + 1)));
        killedPoints += made.finished ? 0 : 1;
        // The put-back of point 2 ("one") or 1 ("zero"), killed, and every other round its opening too.
        const QString wanted = round % 2 ? QStringLiteral("one") : QStringLiteral("zero");
        // (Every third round it runs to its end, so that the openings have something to carry out.)
        const int putBackKill = round % 3 == 0 ? -1 : int(random() % unsigned(putBackMs * 15 / 10 + 1));
        const TDriverRun r = Drive(point + QStringList{QString::number(round % 2 ? 2 : 1)}, putBackKill);
        killedPutBacks += r.finished ? 0 : 1;
        if (r.finished) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        }
        if (round % 2 == 0) {
            const TDriverRun o = Drive(open, int(random() % unsigned(openMs * 12 / 10 + 1)));
            killedOpenings += o.finished ? 0 : 1;
        }
        const TDriverRun o = Drive(open);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains(QStringLiteral("notice:"))) << o.err.toStdString();
        const QString both = BothValues(machine, QStringLiteral("Round"));
        EXPECT_TRUE(both == current + QLatin1Char('|') + current || both == wanted + QLatin1Char('|') + wanted)
            << both.toStdString();
        if (r.finished && r.exitCode == 0) {
            EXPECT_EQ(both, wanted + QLatin1Char('|') + wanted) << "a reported put-back was lost";
        }
        if (both.startsWith(wanted + QLatin1Char('|')) && current != wanted) {
            current = wanted;
            ++putBacks;
        }
        // Nothing stray: no half point, no point the index does not list, nothing left in the queue.
        EXPECT_EQ(PointFolders(machine), ListedPoints(machine));
        const QString pending = machine + QStringLiteral("/corvenna-pending");
        EXPECT_FALSE(QFileInfo::exists(pending + QStringLiteral("/index.txt")));
        EXPECT_TRUE(QDir(pending)
                        .entryList({QStringLiteral("restore-*"), QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
        EXPECT_TRUE(QDir(machine + QStringLiteral("/restorepoints"))
                        .entryList({QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
    // A later point is made, past every point there.
    const TDriverRun last = Drive(point);
    ASSERT_EQ(last.exitCode, 0) << last.err.toStdString();
    EXPECT_EQ(PointFolders(machine), ListedPoints(machine));
    std::printf("[ kills    ] %d rounds: %d points, %d put-backs and %d openings killed, %d points put back\n", rounds,
                killedPoints, killedPutBacks, killedOpenings, putBacks);
    EXPECT_GT(killedPoints + killedPutBacks + killedOpenings, 0);
    EXPECT_GT(putBacks, 0);
}

// Full backups killed at any moment: the next opening of the machine (no new backup) removes every
// folder a killed backup left half written; whole backups stay, each with its index and no marker.
TEST(HiveKillTest, WhatKilledBackupsLeftGoesAtTheNextOpening)
{
    ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
    QTemporaryDir dir;
    const QString machine = dir.path() + QStringLiteral("/m");
    ASSERT_TRUE(WriteKillMachine(machine, 5000));
    const QString root = machine + QStringLiteral("/drive_c/backups");
    const QStringList backup{QStringLiteral("hive"),      QStringLiteral("backup"),
                             QStringLiteral("--machine"), machine,
                             QStringLiteral("--folder"),  root};
    const QStringList open{QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), machine};
    const TDriverRun whole = Drive(backup);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    const int backupMs = std::max(whole.ms, 20);
    std::mt19937 random(531);
    const int rounds = KillRounds(8);
    int killed = 0;
    int halfWritten = 0;
    for (int round = 1; round <= rounds; ++round) {
        SCOPED_TRACE(round);
        const TDriverRun r = Drive(backup, int(random() % unsigned(backupMs * 12 / 10 + 1)));
        killed += r.finished ? 0 : 1;
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            halfWritten += QFileInfo::exists(root + "/" + name + "/.CVN_backup_writing") ? 1 : 0;
        const TDriverRun o = Drive(open);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString folder = root + "/" + name;
            EXPECT_TRUE(QFileInfo::exists(folder + "/CVN_backups.ini"))
                << name.toStdString()
                << " is no backup: " << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder + "/.CVN_backup_writing")) << name.toStdString();
            EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".*.*")}, QDir::Files | QDir::Hidden).isEmpty())
                << name.toStdString();
        }
    }
    EXPECT_TRUE(QDir(machine + QStringLiteral("/corvenna-writing")).isEmpty()) << "no note outlives its folder";
    std::printf("[ kills    ] %d rounds: %d backups killed, %d of them half written\n", rounds, killed, halfWritten);
    EXPECT_GT(killed, 0);
}
