// The journals of changes that replace several hive files: each line settled by what is on disk, and
// the driver stopped between the renames of a save or a put-back (as a kill would stop it) with the next
// opening keeping what another program wrote since, completing a save before a queued restore, setting
// aside a journal of no replacement of ours, and completing the journals earlier builds wrote.

#include "platform/uRenameJournal.h"

#include "platform/uMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace cvn;
using cvn::test::DriverPath;
using cvn::test::ReadAll;
using cvn::test::WriteAll;

namespace {

using enum renames::TSettled;

QByteArray D(char c)
{
    return QByteArray(64, c);
}

struct TTableCase
{
    const char* what;
    bool tempThere;
    QByteArray tempDigest;
    QByteArray targetDigest;
    QByteArray old;
    renames::TSettled settled;
};

} // namespace

TEST(RenameJournalTest, EachLineIsSettledByWhatIsOnDisk)
{
    // Noted: new file "t" (its text is the new one, "t"), target before "o".
    const TTableCase cases[] = {
        {"new file there, target as before", true, D('t'), D('o'), D('o'), stRename},
        {"new file there, target absent as noted", true, D('t'), renames::kAbsent, renames::kAbsent, stRename},
        {"target new, new file there", true, D('t'), D('t'), D('o'), stMade},
        {"target new, new file gone", false, {}, D('t'), D('o'), stMade},
        {"new file gone, target changed since", false, {}, D('x'), D('o'), stMadeChangedSince},
        {"new file gone, target removed since", false, {}, renames::kAbsent, D('o'), stMadeChangedSince},
        {"new file there, target changed first", true, D('t'), D('x'), D('o'), stChangedFirst},
        {"new file there, target made where none was", true, D('t'), D('x'), renames::kAbsent, stChangedFirst},
        {"new file gone, target as before", false, {}, D('o'), D('o'), stLost},
        {"new file not what was noted", true, D('y'), D('o'), D('o'), stRefused},
        {"new file not what was noted, target changed", true, D('y'), D('x'), D('o'), stRefused},
    };
    for (const TTableCase& c : cases) {
        SCOPED_TRACE(c.what);
        renames::TLineState now;
        now.tempThere = c.tempThere;
        now.tempDigest = c.tempDigest;
        now.targetDigest = c.targetDigest;
        EXPECT_EQ(renames::Settle(now, D('t'), c.old, D('t')), c.settled);
    }
}

namespace {

struct TRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class JournalScenarioTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(DriverPath())) << "build cvn-dev first";
        ASSERT_TRUE(m_dir.isValid());
        m = m_dir.path() + QStringLiteral("/m");
        Fresh();
        m_save = m_dir.path() + QStringLiteral("/save.reg");
        WriteAll(m_save,
                 "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\SaveJ]\r\n"
                 "\"SaveJm\"=\"saved\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\SaveJ]\r\n\"SaveJu\"=\"saved\"\r\n");
    }

    /// The machine anew, a copy of the demo machine.
    void Fresh() const
    {
        ASSERT_TRUE(QDir(m).removeRecursively());
        QProcess copy;
        copy.start(QStringLiteral("cp"), {QStringLiteral("-r"), TMachine::DemoMachineFolder(), m});
        ASSERT_TRUE(copy.waitForFinished(60000));
        ASSERT_EQ(copy.exitCode(), 0);
    }
    /// Runs the driver, stopped at `stop` ("STEP[:N]") when one is given.
    TRun Drive(const QStringList& args, const QString& stop = {}) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!stop.isEmpty())
            env.insert(QStringLiteral("CVN_DEV_STOP_AT"), stop);
        else
            env.remove(QStringLiteral("CVN_DEV_STOP_AT"));
        p.setProcessEnvironment(env);
        p.start(DriverPath(), args);
        TRun r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }
    /// Runs the driver stopped at `stop`: it must end there.
    void Stopped(const QStringList& args, const QString& stop) const
    {
        const TRun r = Drive(args, stop);
        EXPECT_EQ(r.exitCode, 99) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("stopped at ") + stop.section(QLatin1Char(':'), 0, 0)))
            << r.err.toStdString();
    }
    /// An opening of the machine: what it told on stderr.
    QString Opening() const
    {
        const TRun r = Drive({QStringLiteral("hive"), QStringLiteral("list"), QStringLiteral("--machine"), m});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.err;
    }
    QStringList Import() const
    {
        return {QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), m, m_save};
    }
    QStringList Hive(const QStringList& rest) const
    {
        return QStringList{QStringLiteral("hive")} + rest.mid(0, 1) + QStringList{QStringLiteral("--machine"), m} +
               rest.mid(1);
    }
    QByteArray File(const QString& name) const { return ReadAll(m + QLatin1Char('/') + name); }
    /// The hive whose new file a stopped change left waiting beside it.
    QString WaitingHive() const
    {
        for (const QString& name : QDir(m).entryList({QStringLiteral(".*.reg.??????")}, QDir::Files | QDir::Hidden))
            return name.mid(1).section(QLatin1Char('.'), 0, 1);
        return {};
    }
    QString TempOf(const QString& hive) const
    {
        const QStringList temps =
            QDir(m).entryList({QLatin1Char('.') + hive + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
        return temps.size() == 1 ? temps.front() : QString();
    }
    /// A key added to a hive as Wine writes it.
    void WineAdds(const QString& hive, const QByteArray& key) const
    {
        QFile f(m + QLatin1Char('/') + hive);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("\n[Software\\\\" + key + "] 1700000000\n#time=1d9e8689636227c\n\"by\"=\"wine\"\n");
    }
    /// A restore point, then a change of system.reg and user.reg, then the point's put-back queued.
    void QueuePutBack() const
    {
        ASSERT_EQ(Drive(Hive({QStringLiteral("restorepoint")})).exitCode, 0);
        for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"})
            ASSERT_EQ(Drive({QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("--machine"), m,
                             QString::fromLatin1(root) + QStringLiteral("\\Software\\PutBack"), QStringLiteral("v"),
                             QStringLiteral("1"), QStringLiteral("after")})
                          .exitCode,
                      0);
        ASSERT_EQ(Drive(Hive({QStringLiteral("restorepoint"), QStringLiteral("1")})).exitCode, 0);
    }
    void ExpectPutBackDoneOnce(const QString& told) const
    {
        EXPECT_FALSE(File("system.reg").contains("PutBack"));
        EXPECT_FALSE(File("user.reg").contains("PutBack"));
        EXPECT_EQ(told.count(QStringLiteral("cvn-dev: carried out:")), 1) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("not replaced"))) << told.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/corvenna-pending/index.txt")));
        EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/corvenna-pending/apply.txt")));
    }

    /// The notice names the copy of `hive` as the other program left it ("<hive>.changed-N"), and that copy
    /// holds the key `key` that program added.
    void ExpectChangedCopyKept(const QString& told, const QString& hive, const QByteArray& key) const
    {
        const QRegularExpressionMatch kept =
            QRegularExpression(QStringLiteral("kept as (\\S*/") + QRegularExpression::escape(hive) +
                               QStringLiteral("\\.changed-\\d+)"))
                .match(told);
        ASSERT_TRUE(kept.hasMatch()) << told.toStdString();
        EXPECT_TRUE(ReadAll(kept.captured(1)).contains("[Software\\\\" + key + "]"));
    }

    QTemporaryDir m_dir;
    QString m;
    QString m_save;
};

} // namespace

// A save of two hives stopped between its renames while the queue holds a restore of .DEFAULT alone: the
// next opening completes the save before the restore, so both hives keep it and .DEFAULT is restored.
TEST_F(JournalScenarioTest, ASaveStoppedBetweenItsRenamesIsCompletedBeforeAQueuedRestore)
{
    ASSERT_EQ(Drive({QStringLiteral("reg"), QStringLiteral("set"), QStringLiteral("--machine"), m,
                     QStringLiteral("HKEY_USERS\\.DEFAULT\\Software\\SaveJ"), QStringLiteral("Marker"),
                     QStringLiteral("1"), QStringLiteral("restored")})
                  .exitCode,
              0);
    const QByteArray copy = File("userdef.reg");
    ASSERT_EQ(Drive({QStringLiteral("reg"), QStringLiteral("delete"), QStringLiteral("--machine"), m,
                     QStringLiteral("HKEY_USERS\\.DEFAULT\\Software\\SaveJ"), QStringLiteral("Marker")})
                  .exitCode,
              0);
    // Another process holds the machine: the import's opening leaves the queue waiting.
    QProcess holder;
    holder.start(DriverPath(), {QStringLiteral("mutex"), QStringLiteral("hold"), QStringLiteral("--machine"), m,
                                QStringLiteral("CorvennaJournalHolder")});
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("held"));
    ASSERT_TRUE(QDir(m).mkpath(QStringLiteral("corvenna-pending")));
    WriteAll(m + QStringLiteral("/corvenna-pending/restore-0-userdef.reg"), copy);
    WriteAll(m + QStringLiteral("/corvenna-pending/index.txt"),
             "userdef.reg\t\trestore-0-userdef.reg\t-\tthe backup of the default user\n");
    Stopped(Import(), QStringLiteral("save-renamed:1"));
    EXPECT_TRUE(QFileInfo::exists(m + QStringLiteral("/.corvenna-renames")));
    // The holder ends killed: one that ended by itself would have completed the save through its own registry.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(60000));
    const QString told = Opening();
    EXPECT_TRUE(File("system.reg").contains("\"SaveJm\"=\"saved\""));
    EXPECT_TRUE(File("user.reg").contains("\"SaveJu\"=\"saved\""));
    EXPECT_TRUE(File("userdef.reg").contains("\"Marker\"=\"restored\""));
    EXPECT_TRUE(told.contains(QStringLiteral("carried out: the backup of the default user"))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/.corvenna-renames")));
}

// A save stopped between its renames, then another program changes the hive it had not renamed yet: the
// change stays, the save's text is kept under a name the sweep leaves and the notice gives, and a second
// opening changes nothing.
TEST_F(JournalScenarioTest, ASaveIsNeverCompletedOverALaterChange)
{
    Stopped(Import(), QStringLiteral("save-renamed:1"));
    const QString hive = WaitingHive();
    ASSERT_FALSE(hive.isEmpty());
    WineAdds(hive, "WineC");
    const QString told = Opening();
    EXPECT_TRUE(File(hive).contains("[Software\\\\WineC]"));
    const QString kept = hive + QStringLiteral(".unsaved-1");
    EXPECT_TRUE(told.contains(m + QLatin1Char('/') + kept)) << told.toStdString();
    EXPECT_TRUE(File(kept).contains("SaveJ"));
    EXPECT_FALSE(File(kept).contains("WineC"));
    const QByteArray system = File("system.reg");
    const QByteArray user = File("user.reg");
    const QString again = Opening();
    EXPECT_FALSE(again.contains(QStringLiteral("notice:"))) << again.toStdString();
    EXPECT_EQ(File("system.reg"), system);
    EXPECT_EQ(File("user.reg"), user);
    EXPECT_TRUE(QFileInfo::exists(m + QLatin1Char('/') + kept));
}

// A journal marked told whose digests match nothing, naming the new file a stopped save left waiting: it
// is set aside and told, the save is completed, and nothing else goes.
TEST_F(JournalScenarioTest, AToldJournalThatFitsNothingIsSetAsideAndTheSaveCompleted)
{
    Stopped(Import(), QStringLiteral("save-renamed:1"));
    const QString hive = WaitingHive();
    ASSERT_FALSE(hive.isEmpty());
    const QString temp = TempOf(hive);
    ASSERT_FALSE(temp.isEmpty());
    ASSERT_TRUE(QDir(m).mkpath(QStringLiteral("corvenna-pending")));
    WriteAll(m + QStringLiteral("/corvenna-pending/apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\t\t" +
                                                                    temp.toUtf8() + '\t' + hive.toUtf8() + '\t' +
                                                                    D('1') + '\t' + D('2') + "\ntold\n");
    WriteAll(m + QStringLiteral("/corvenna-pending/keep-me.txt"), "a file of its own\n");
    const QString told = Opening();
    EXPECT_TRUE(File("system.reg").contains("\"SaveJm\"=\"saved\""));
    EXPECT_TRUE(File("user.reg").contains("\"SaveJu\"=\"saved\""));
    EXPECT_TRUE(QFileInfo::exists(m + QStringLiteral("/corvenna-pending/apply.txt.damaged-1")));
    EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/corvenna-pending/apply.txt")));
    EXPECT_TRUE(QFileInfo::exists(m + QStringLiteral("/corvenna-pending/keep-me.txt")));
    EXPECT_TRUE(told.contains(QStringLiteral("is not one of this program"))) << told.toStdString();
}

// A put-back stopped once it was told, or once its journal was marked so, then another program adds a
// key: the key stays, the put-back is told once as done, and nothing of it stays queued.
TEST_F(JournalScenarioTest, APutBackStoppedAfterItWasToldKeepsALaterChange)
{
    for (const char* step : {"apply-told", "apply-marked"}) {
        SCOPED_TRACE(step);
        QueuePutBack();
        Stopped(Hive({QStringLiteral("list")}), QString::fromLatin1(step));
        WineAdds(QStringLiteral("system.reg"), "WineB");
        const QString told = Opening();
        EXPECT_TRUE(File("system.reg").contains("[Software\\\\WineB]"));
        ExpectPutBackDoneOnce(told);
        Fresh();
    }
}

// A put-back stopped after its first rename, then another program changes a file it had not renamed: the
// put-back ends whole, what that program wrote is kept under the name the notice gives, and nothing says
// "not replaced" of a file the opening replaced.
TEST_F(JournalScenarioTest, APutBackStoppedBetweenItsRenamesEndsWholeAndKeepsALaterChange)
{
    QueuePutBack();
    Stopped(Hive({QStringLiteral("list")}), QStringLiteral("apply-renamed:1"));
    const QString hive = WaitingHive();
    ASSERT_FALSE(hive.isEmpty());
    WineAdds(hive, "WineR");
    const QString told = Opening();
    ExpectPutBackDoneOnce(told);
    ExpectChangedCopyKept(told, hive, "WineR");
}

// The same, with the opening that keeps what the other program wrote stopped once it told the put-back:
// the next one still keeps that text under the name its notice gives and tells the put-back once.
TEST_F(JournalScenarioTest, APutBackSettledTwiceStillKeepsALaterChange)
{
    QueuePutBack();
    Stopped(Hive({QStringLiteral("list")}), QStringLiteral("apply-renamed:1"));
    const QString hive = WaitingHive();
    ASSERT_FALSE(hive.isEmpty());
    WineAdds(hive, "WineT");
    Stopped(Hive({QStringLiteral("list")}), QStringLiteral("apply-told"));
    const QString told = Opening();
    ExpectPutBackDoneOnce(told);
    ExpectChangedCopyKept(told, hive, "WineT");
}

// Journals in the forms an earlier build wrote: the store's lines of three fields, and the queue's
// journal with the store's lines of its renames beside it, are completed as they always were.
TEST_F(JournalScenarioTest, JournalsOfAnEarlierBuildAreCompleted)
{
    Stopped(Import(), QStringLiteral("save-renamed:1"));
    QByteArray old;
    for (const QByteArray& line : File(".corvenna-renames").split('\n'))
        if (!line.isEmpty())
            old += line.split('\t').mid(0, 3).join('\t') + '\n';
    WriteAll(m + QStringLiteral("/.corvenna-renames"), old);
    (void)Opening();
    EXPECT_TRUE(File("system.reg").contains("\"SaveJm\"=\"saved\""));
    EXPECT_TRUE(File("user.reg").contains("\"SaveJu\"=\"saved\""));
    EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/.corvenna-renames")));

    Fresh();
    QueuePutBack();
    Stopped(Hive({QStringLiteral("list")}), QStringLiteral("apply-renamed:1"));
    const QString real = QFileInfo(m).canonicalFilePath();
    QByteArray store;
    for (const QString& name : QDir(m).entryList({QStringLiteral(".*.reg.??????")}, QDir::Files | QDir::Hidden))
        store += QFile::encodeName(real) + '\t' + name.toUtf8() + '\t' + name.mid(1).section('.', 0, 1).toUtf8() + '\n';
    ASSERT_FALSE(store.isEmpty());
    WriteAll(m + QStringLiteral("/.corvenna-renames"), store);
    ExpectPutBackDoneOnce(Opening());
    EXPECT_FALSE(QFileInfo::exists(m + QStringLiteral("/.corvenna-renames")));
}

namespace {

struct TStoreCase
{
    const char* what;
    QByteArray now;    ///< what the hive holds when the journal is settled ("" none)
    QByteArray temp;   ///< what its new file holds ("" none)
    QByteArray target; ///< what the hive holds afterwards
    QStringList names; ///< the files beside it afterwards, besides the hive
    const char* told;  ///< how the notice's line begins ("" none)
};

} // namespace

// The store's journal, line by line, by what is on disk when it is settled: the new text noted is "new",
// the hive's before it "old".
TEST(RenameJournalTest, TheStoresJournalIsSettledByTheTable)
{
    const QByteArray old = "old\n";
    const QByteArray made = "WINE REGISTRY Version 2\n\n[Software\\\\New] 1700000000\n";
    const TStoreCase cases[] = {
        {"new file waiting, hive as before", old, made, made, {}, ""},
        {"hive new, new file left", made, made, made, {}, ""},
        {"new file gone, hive changed since", "later\n", "", "later\n", {}, ""},
        {"new file waiting, hive changed first", "first\n", made, "first\n", {"system.reg.unsaved-1"}, "A save of "},
        {"new file gone, hive as before", old, "", old, {}, "A save of "},
        {"new file not what was noted", old, "planted\n", old, {"system.reg.refused-1"}, "A save of "},
    };
    for (const TStoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        WriteAll(folder + QStringLiteral("/system.reg"), c.now);
        const QString temp = QStringLiteral(".system.reg.AbC123");
        if (!c.temp.isEmpty())
            WriteAll(folder + QLatin1Char('/') + temp, c.temp);
        const renames::TStoreLine line{
            QFile::encodeName(folder), temp.toUtf8(),           "system.reg", renames::DigestOf(made),
            renames::DigestOf(old),    renames::DigestOf(made), true};
        WriteAll(folder + QStringLiteral("/.corvenna-renames"), line.Text());
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const QStringList told =
            renames::SettleStoreJournal(fd, folder, [&](const QString& f, const QString& name, const QString&) {
                return f == folder && name == QStringLiteral("system.reg") ? fd : renames::kDropLine;
            });
        ::close(fd);
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/system.reg")), c.target);
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("system.reg"));
        EXPECT_EQ(names, c.names);
        if (*c.told) {
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].startsWith(QString::fromLatin1(c.told))) << told[0].toStdString();
            for (const QString& kept : c.names)
                EXPECT_TRUE(told[0].contains(kept)) << told[0].toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        }
    }
}

// A new file is put in place only when it loads as a hive, whatever its journal line notes of it (also a
// line of the first form, which notes no digest): one that does not load is kept aside and told, the hive
// left as it is.
TEST(RenameJournalTest, TheStoresNewFileIsPutInPlaceOnlyWhenItLoads)
{
    const QByteArray old = "WINE REGISTRY Version 2\n\n[Software\\\\Old] 1700000000\n";
    const struct
    {
        const char* what;
        QByteArray temp;
        bool digests;
    } cases[] = {
        {"a line with digests", "not a hive at all\n", true},
        {"a line with digests, a cut hive", "WINE REGISTRY Version 2\n\n[Software\\\\New] 17000", true},
        {"a line of the first form", "not a hive at all\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        WriteAll(folder + QStringLiteral("/system.reg"), old);
        const QString temp = QStringLiteral(".system.reg.AbC123");
        WriteAll(folder + QLatin1Char('/') + temp, c.temp);
        const renames::TStoreLine line{
            QFile::encodeName(folder), temp.toUtf8(), "system.reg", renames::DigestOf(c.temp), renames::DigestOf(old),
            renames::DigestOf(c.temp), c.digests};
        WriteAll(folder + QStringLiteral("/.corvenna-renames"), line.Text());
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const QStringList told =
            renames::SettleStoreJournal(fd, folder, [&](const QString& f, const QString& name, const QString&) {
                return f == folder && name == QStringLiteral("system.reg") ? fd : renames::kDropLine;
            });
        ::close(fd);
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/system.reg")), old);
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("system.reg"));
        EXPECT_EQ(names, QStringList{QStringLiteral("system.reg.refused-1")}) << "settled, its new file kept aside";
        EXPECT_EQ(ReadAll(folder + QStringLiteral("/system.reg.refused-1")), c.temp);
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains(QStringLiteral("does not load as a hive"))) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(folder + QStringLiteral("/system.reg.refused-1"))) << told[0].toStdString();
    }
}

namespace {

const QByteArray kBob = "S-1-5-21-9-9-9-1001";

/// A hive text relative to `place` holding the key Software\`key`, with `more` after it.
QByteArray HiveText(const QByteArray& place, const QByteArray& key, const QByteArray& more = {})
{
    return "WINE REGISTRY Version 2\n;; All keys relative to " + place + "\n\n#arch=win64\n\n[Software\\\\" + key +
           "] 1700000000\n\"v\"=\"1\"\n" + more;
}

/// The profile list of a machine whose second profile's folder is `folder` (as system.reg writes it).
QByteArray ProfileList(const QByteArray& folder)
{
    return "\n[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\ProfileList\\\\" + kBob +
           "] 1700000000\n\"ProfileImagePath\"=\"" + folder + "\"\n";
}

/// A machine in `folder` with a second profile, bob, at C:\users\bob, and a save of its four hives left
/// between its renames: a new file beside each hive and a journal line of each, by `lines`.
struct TStoppedSave
{
    explicit TStoppedSave(QString at) : folder(std::move(at)) {}

    QString folder;
    QStringList files{QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg"),
                      QStringLiteral("drive_c/users/bob/NTUSER.DAT")};
    QList<QByteArray> made;

    /// `forms` gives each hive's line: "." (beside the journal), "6" (its folder's path, with digests) or "3"
    /// (its folder's path, without digests). `named` is the machine folder's path the lines name.
    void Make(const QString& named, const QStringList& forms)
    {
        QDir().mkpath(folder + QStringLiteral("/drive_c/users/bob"));
        QDir().mkpath(folder + QStringLiteral("/dosdevices"));
        (void)QFile::link(QStringLiteral("../drive_c"), folder + QStringLiteral("/dosdevices/c:"));
        (void)QFile::link(QStringLiteral("/"), folder + QStringLiteral("/dosdevices/z:"));
        const QByteArray profiles = ProfileList("C:\\\\users\\\\bob");
        const QList<QByteArray> before{HiveText("\\\\Machine", "Old", profiles),
                                       HiveText("\\\\User\\\\S-1-5-21-0-0-0-1000", "Old"),
                                       HiveText("\\\\User\\\\.Default", "Old"), HiveText("\\\\User\\\\" + kBob, "Old")};
        made = {HiveText("\\\\Machine", "New", profiles), HiveText("\\\\User\\\\S-1-5-21-0-0-0-1000", "New"),
                HiveText("\\\\User\\\\.Default", "New"), HiveText("\\\\User\\\\" + kBob, "New")};
        QByteArray journal;
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QFileInfo file(folder + QLatin1Char('/') + files[i]);
            WriteAll(file.filePath(), before[i]);
            const QByteArray temp = '.' + file.fileName().toUtf8() + ".Ab12C" + QByteArray::number(i);
            WriteAll(file.absolutePath() + QLatin1Char('/') + QString::fromUtf8(temp), made[i]);
            const QString sub = QFileInfo(files[i]).path();
            const QByteArray at = forms[i] == QLatin1String(".")
                                      ? renames::kOwnFolder
                                      : QFile::encodeName(sub == QLatin1String(".") ? named : named + '/' + sub);
            journal += renames::TStoreLine{at,
                                           temp,
                                           file.fileName().toUtf8(),
                                           renames::DigestOf(made[i]),
                                           renames::DigestOf(before[i]),
                                           renames::DigestOf(made[i]),
                                           forms[i] != QLatin1String("3")}
                           .Text();
        }
        WriteAll(folder + QStringLiteral("/.corvenna-renames"), journal);
    }
};

} // namespace

// The journal lines of a save of several hives in every form this program wrote (beside the journal, the
// folder's path with digests, the folder's path alone), the hives beside the journal and another user's
// hive among them, in the machine folder or one moved since: the opening completes every line, and
// nothing is left or told.
TEST(RenameJournalTest, EveryFormOfASavesLineIsCompletedAtTheOpeningWithAnotherUsersHive)
{
    const struct
    {
        const char* what;
        QStringList forms;
        bool moved;
    } cases[] = {
        {"today's lines", {".", ".", ".", "6"}, false},
        {"today's lines, moved", {".", ".", ".", "6"}, true},
        {"lines with digests naming folders", {"6", "6", "6", "6"}, false},
        {"lines with digests naming folders, moved", {"6", "6", "6", "6"}, true},
        {"lines without digests", {"3", "3", "3", "3"}, false},
        {"lines without digests, moved", {"3", "3", "3", "3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        TStoppedSave save{real + QStringLiteral("/old")};
        save.Make(save.folder, c.forms);
        QString machine = save.folder;
        if (c.moved) {
            machine = real + QStringLiteral("/new");
            ASSERT_TRUE(QDir().rename(save.folder, machine));
        }
        QStringList report;
        EXPECT_TRUE(renames::SettleStoreJournalAtOpening(machine, &report));
        EXPECT_TRUE(report.isEmpty()) << report.join('\n').toStdString();
        for (qsizetype i = 0; i < save.files.size(); ++i)
            EXPECT_EQ(ReadAll(machine + QLatin1Char('/') + save.files[i]), save.made[i]) << save.files[i].toStdString();
        EXPECT_FALSE(QFileInfo::exists(machine + QStringLiteral("/.corvenna-renames")));
        EXPECT_TRUE(QDir(machine + QStringLiteral("/drive_c/users/bob"))
                        .entryList({QStringLiteral(".NTUSER.DAT.*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}

namespace {

/// Every file and link below `folder` with what it holds or where it leads.
QStringList Contents(const QString& folder)
{
    QStringList out;
    QProcess find;
    find.start(QStringLiteral("find"), {folder, QStringLiteral("-printf"), QStringLiteral("%P %y %l\\n")});
    find.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(find.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QString path = folder + QLatin1Char('/') + line.section(QLatin1Char(' '), 0, 0);
        const QFileInfo info(path);
        out << line + QLatin1Char(' ') +
                   (info.isFile() && !info.isSymLink() ? QString::fromLatin1(renames::DigestOf(ReadAll(path)))
                                                       : QString());
    }
    out.sort();
    return out;
}

} // namespace

// A line of another user's hive whose profile leads through a link, out of the machine, to a file that is
// no hive or by a path that steps back: it stays in the journal and is told, and nothing there changes;
// the lines beside the journal are completed all the same.
TEST(RenameJournalTest, ALineOfAProfileThatLeadsElsewhereStaysAndIsTold)
{
    const struct
    {
        const char* what;
        std::function<void(const QString& machine, const QString& outside)> change;
    } cases[] = {
        {"the profile's folder a link",
         [](const QString& m, const QString&) {
             ASSERT_TRUE(QDir().rename(m + QStringLiteral("/drive_c/users/bob"), m + QStringLiteral("/drive_c/bob")));
             ASSERT_TRUE(QFile::link(QStringLiteral("../bob"), m + QStringLiteral("/drive_c/users/bob")));
         }},
        {"the profile outside the machine",
         [](const QString& m, const QString& outside) {
             ASSERT_EQ(QProcess::execute(QStringLiteral("cp"),
                                         {QStringLiteral("-a"), m + QStringLiteral("/drive_c/users/bob"), outside}),
                       0);
             QByteArray system = ReadAll(m + QStringLiteral("/system.reg"));
             system.replace(ProfileList("C:\\\\users\\\\bob"),
                            ProfileList("Z:" + QFile::encodeName(outside).replace('/', "\\\\") + "\\\\bob"));
             WriteAll(m + QStringLiteral("/system.reg"), system);
         }},
        {"the hive file a link",
         [](const QString& m, const QString& outside) {
             ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/bob")));
             ASSERT_TRUE(QFile::rename(m + QStringLiteral("/drive_c/users/bob/NTUSER.DAT"),
                                       outside + QStringLiteral("/bob/NTUSER.DAT")));
             ASSERT_TRUE(QFile::link(outside + QStringLiteral("/bob/NTUSER.DAT"),
                                     m + QStringLiteral("/drive_c/users/bob/NTUSER.DAT")));
         }},
        {"the hive file no hive",
         [](const QString& m, const QString&) {
             WriteAll(m + QStringLiteral("/drive_c/users/bob/NTUSER.DAT"), "not a hive\n");
         }},
        {"the profile's path stepping back",
         [](const QString& m, const QString&) {
             QByteArray system = ReadAll(m + QStringLiteral("/system.reg"));
             system.replace(ProfileList("C:\\\\users\\\\bob"), ProfileList("C:\\\\users\\\\..\\\\users\\\\bob"));
             WriteAll(m + QStringLiteral("/system.reg"), system);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        TStoppedSave save{real + QStringLiteral("/m")};
        save.Make(save.folder, {".", ".", ".", "6"});
        const QString outside = real + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(outside));
        // The save of system.reg is made before the profile list is changed, as another program would.
        ASSERT_EQ(::rename(QFile::encodeName(save.folder + QStringLiteral("/.system.reg.Ab12C0")).constData(),
                           QFile::encodeName(save.folder + QStringLiteral("/system.reg")).constData()),
                  0);
        c.change(save.folder, outside);
        const QStringList users = Contents(save.folder + QStringLiteral("/drive_c"));
        const QStringList elsewhere = Contents(outside);
        for (int round = 0; round < 2; ++round) {
            QStringList report;
            EXPECT_TRUE(renames::SettleStoreJournalAtOpening(save.folder, &report));
            ASSERT_EQ(report.size(), 1) << report.join('\n').toStdString();
            EXPECT_TRUE(report[0].contains(QStringLiteral("drive_c/users/bob/NTUSER.DAT, which is no hive file")))
                << report[0].toStdString();
            EXPECT_EQ(ReadAll(save.folder + QStringLiteral("/.corvenna-renames")).count('\n'), 1);
            EXPECT_EQ(Contents(save.folder + QStringLiteral("/drive_c")), users);
            EXPECT_EQ(Contents(outside), elsewhere);
        }
        EXPECT_EQ(ReadAll(save.folder + QStringLiteral("/user.reg")), save.made[1]);
        EXPECT_EQ(ReadAll(save.folder + QStringLiteral("/userdef.reg")), save.made[2]);
    }
}

// Another user's hive changed by another program before the stopped save renamed it: the change stays,
// the save's text is kept beside it, and the notice names both where they are, in the machine folder as
// it is named now (moved since too).
TEST(RenameJournalTest, AnotherUsersHiveChangedFirstIsKeptAndToldWhereItIs)
{
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved" : "in place");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString real = QFileInfo(dir.path()).canonicalFilePath();
        TStoppedSave save(real + QStringLiteral("/old"));
        save.Make(save.folder, {".", ".", ".", "6"});
        const QByteArray later = HiveText("\\\\User\\\\" + kBob, "Later");
        WriteAll(save.folder + QStringLiteral("/drive_c/users/bob/NTUSER.DAT"), later);
        QString machine = save.folder;
        if (moved) {
            machine = real + QStringLiteral("/new");
            ASSERT_TRUE(QDir().rename(save.folder, machine));
        }
        QStringList report;
        EXPECT_TRUE(renames::SettleStoreJournalAtOpening(machine, &report));
        const QString hive = machine + QStringLiteral("/drive_c/users/bob/NTUSER.DAT");
        EXPECT_EQ(ReadAll(hive), later);
        EXPECT_EQ(ReadAll(hive + QStringLiteral(".unsaved-1")), save.made[3]);
        ASSERT_EQ(report.size(), 1) << report.join('\n').toStdString();
        EXPECT_TRUE(report[0].startsWith(QStringLiteral("settled: A save of ") + hive + QLatin1Char(' ')))
            << report[0].toStdString();
        EXPECT_TRUE(report[0].contains(QStringLiteral("kept as ") + hive + QStringLiteral(".unsaved-1")))
            << report[0].toStdString();
        EXPECT_FALSE(QFileInfo::exists(machine + QStringLiteral("/.corvenna-renames")));
    }
}
