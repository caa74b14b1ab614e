// Real kills of the driver while it changes a machine of about 30 MB of hives: every hive stays
// parseable and is either the old file or the new one, an import that changes system.reg and user.reg
// together is in both or in neither, a reported success is there, and what a killed save left behind
// goes with the next save.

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

#include <gtest/gtest.h>

#include <memory>
#include <random>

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

    // The next save takes away what the killed ones left.
    auto p = driver(99, false);
    ASSERT_TRUE(p->waitForFinished(60000));
    ASSERT_EQ(p->exitCode(), 0) << p->readAll().constData();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".system.reg.*")}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(KillValue(ReadAll(system), QStringLiteral("r99")), QStringLiteral("round 99"));
}
