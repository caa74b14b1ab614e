// What an opening puts in place while a Wine server starts for the machine: read back and not told as put
// back, checked by the next opening without a server (held, written back by Wine, replaced by Wine's own
// copy); a put-back told once whichever step a kill stops it at, also when an opening that cannot complete
// it shows it meanwhile; and the store's journal keeping its lines for the next opening the same way.

#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"
#include "platform/uMachine.h"
#include "platform/uRenameJournal.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::ReadAll;
using cvn::test::TTempMachine;
using cvn::test::WriteAll;

namespace {

QByteArray With(QByteArray live, const QByteArray& value)
{
    return live.replace("\"Name\"=\"live\"", "\"Name\"=\"" + value + "\"");
}

/// A Wine server's socket for a machine folder, as a running server leaves it, until it is ended.
class TFakeServer
{
public:
    explicit TFakeServer(const QString& machine)
    {
        struct stat st
        {
        };
        EXPECT_EQ(::stat(QFile::encodeName(machine).constData(), &st), 0);
        m_dir = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                    .arg(::getuid())
                    .arg(qulonglong(st.st_dev), 0, 16)
                    .arg(qulonglong(st.st_ino), 0, 16);
    }
    ~TFakeServer() { End(); }
    void Start()
    {
        ASSERT_TRUE(QDir().mkpath(m_dir));
        const QByteArray sock = QFile::encodeName(m_dir + "/socket");
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(m_fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
        ASSERT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(::listen(m_fd, 4), 0);
    }
    void End()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
        QDir(m_dir).removeRecursively();
    }

private:
    QString m_dir;
    int m_fd = -1;
};

class HiveRecheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.System("[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n")
            .User("[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n")
            .UserDefault("")
            .Folder("backups");
        m.WriteHives();
        for (const char* f : {"system.reg", "user.reg"}) {
            m_live[f] = ReadAll(m.HostPath(f));
            WriteAll(Backup(f), With(m_live[f], "backup"));
        }
    }
    void TearDown() override
    {
        hivelist::ApplyStepHook() = nullptr;
        TMachine::Close();
    }

    QString Backup(const QString& name) const { return m.HostPath("drive_c/backups/" + name); }
    QString Pending() const { return PendingHivesFolder(m.Path()); }
    void QueueBoth()
    {
        const TQueueResult queued =
            QueueRestore(m.Path(), {QStringLiteral("restore point 1"),
                                    {{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}},
                                     {QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}}}});
        ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
    }
    /// The hives as they were, and the restore of both queued.
    void QueueBothAfresh()
    {
        for (const char* f : {"system.reg", "user.reg"})
            WriteAll(m.HostPath(f), m_live[f]);
        QueueBoth();
    }
    bool Holds(const QString& file, const QByteArray& value) const
    {
        return ReadAll(m.HostPath(file)).contains("\"Name\"=\"" + value + "\"");
    }
    QStringList Unchecked() const { return QDir(Pending()).entryList({"unchecked-*.txt"}, QDir::Files); }
    /// An opening; its report joined.
    std::string Open(bool* done = nullptr)
    {
        QStringList report;
        const bool ok = ApplyPendingHiveReplacements(m.Path(), &report);
        if (done)
            *done = ok;
        return report.join('\n').toStdString();
    }

    /// An opening after whose last rename a Wine server starts (and ends once it is over): what it put in
    /// waits for the next start's check. What it told is taken.
    void OpenWhileAServerStarts()
    {
        TFakeServer server(m.Path());
        int renamed = 0;
        hivelist::ApplyStepHook() = [&](const char* step) {
            if (std::strcmp(step, "renamed") == 0 && ++renamed == 2)
                server.Start();
        };
        (void)Open();
        hivelist::ApplyStepHook() = nullptr;
        (void)TakeAppliedAtOpening(m.Path());
    }

    TTempMachine m;
    std::map<QString, QByteArray> m_live;
};

struct TStop
{
};

} // namespace

// A Wine server that starts after the last rename, or one that started and ended between the renames and
// the read-back (its copy written already): the opening tells nothing as put back and says that the next
// start checks. That start, without a server, tells what it finds once: the restore held, written back
// by Wine and put in again, or replaced by Wine's own copy, which stays.
TEST_F(HiveRecheckTest, WhatIsPutInWhileAServerStartsIsCheckedByTheNextStart)
{
    const struct
    {
        const char* what;
        bool serverStays;       ///< the server still runs when the opening asks again
        const char* wineWrites; ///< what Wine writes into system.reg before the check ("" nothing, "live" the old text)
        const char* systemAfter; ///< what system.reg holds after the check
        bool toldPutBack;        ///< the check tells the restore as carried out
        const char* notice;      ///< what the check's notice says ("" nothing)
    } cases[] = {
        {"the restore held", true, "", "backup", true, ""},
        {"Wine wrote back the old text", true, "live", "backup", true, "was put in place again"},
        {"Wine wrote a copy of its own", true, "wine", "wine", false, "may or may not hold it"},
        {"a server that started and ended in between", false, "live", "backup", true, "was put in place again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueueBothAfresh();
        TFakeServer server(m.Path());
        int renamed = 0;
        hivelist::ApplyStepHook() = [&](const char* step) {
            if (std::strcmp(step, "renamed") != 0 || ++renamed != 2)
                return;
            if (c.serverStays)
                server.Start();
            else
                WriteAll(m.HostPath("system.reg"), m_live["system.reg"]); // the server's copy, written as it ended
        };
        const std::string report = Open();
        hivelist::ApplyStepHook() = nullptr;
        EXPECT_NE(report.find("not confirmed"), std::string::npos) << report;
        EXPECT_EQ(report.find("replaced: "), std::string::npos) << report;
        TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_TRUE(told.Restores.isEmpty() && told.Restored.isEmpty()) << "nothing is told as put back";
        ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(told.Notice[0].contains("while a Wine server started for")) << told.Notice[0].toStdString();
        EXPECT_TRUE(told.Notice[0].contains("restore point 1")) << told.Notice[0].toStdString();
        EXPECT_TRUE(told.Notice[0].contains("The next start checks")) << told.Notice[0].toStdString();
        EXPECT_EQ(Unchecked().size(), 1);
        EXPECT_FALSE(QFileInfo::exists(Pending() + "/index.txt")) << "the queue itself is complete";
        if (c.serverStays) {
            // No check while the server runs.
            bool done = true;
            (void)Open(&done);
            EXPECT_FALSE(done);
            EXPECT_EQ(Unchecked().size(), 1);
            EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).Restores.isEmpty());
            server.End();
        }
        if (*c.wineWrites && c.serverStays)
            WriteAll(m.HostPath("system.reg"), With(m_live["system.reg"], c.wineWrites));
        const std::string checked = Open();
        EXPECT_TRUE(Holds("system.reg", c.systemAfter)) << checked;
        EXPECT_TRUE(Holds("user.reg", "backup")) << checked;
        told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, c.toldPutBack ? QStringList{"restore point 1"} : QStringList()) << checked;
        EXPECT_EQ(told.Restored.contains("user.reg"), true) << "user.reg held: told as put back";
        EXPECT_EQ(told.Restored.contains("system.reg"), c.toldPutBack);
        if (*c.notice) {
            ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
            EXPECT_TRUE(told.Notice[0].contains(c.notice)) << told.Notice[0].toStdString();
            if (!c.toldPutBack) {
                EXPECT_TRUE(told.Notice[0].contains("restore point 1")) << "names what to put back again";
                EXPECT_FALSE(told.Notice[0].contains("not in the registry")) << told.Notice[0].toStdString();
            }
        } else {
            EXPECT_TRUE(told.Notice.isEmpty()) << told.Notice.join('\n').toStdString();
        }
        // Checked once: nothing is left to check or tell.
        EXPECT_TRUE(Unchecked().isEmpty());
        EXPECT_TRUE(QDir(Pending()).entryList({"put-in-*"}, QDir::Files).isEmpty());
        (void)Open();
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
        EXPECT_TRUE(Holds("system.reg", c.systemAfter));
    }
}

// A hive that Wine (or another program) wrote after a restore was put in it while a Wine server started: the
// check writes nothing and tells what it can know. A part alike in the file and in the copy put in, or a
// restore whose every changed key and value is in the file as put in (judged by the text it replaced, which
// the queue's folder keeps), is told put back, and that the file was written since; any other may or may not
// be there and is told so, never as absent.
TEST_F(HiveRecheckTest, AHiveWrittenAfterItWasPutInIsToldAsFarAsCanBeKnown)
{
    // system.reg also holds a key the whole restore takes out.
    const QByteArray gone = "\n[Software\\\\Gone] 1700000000\n\"x\"=\"1\"\n";
    const QByteArray live = m_live["system.reg"] + gone;
    const qsizetype at = live.indexOf(";; All keys relative to ");
    ASSERT_GE(at, 0);
    const QByteArray heading = live.mid(at, live.indexOf('\n', at) - at);
    // A copy of Software\Acme alone, as a backup of that key holds it.
    WriteAll(Backup("acme.reg"),
             "WINE REGISTRY Version 2\n" + heading + "\\\\Software\\\\Acme\n\n[] 1700000000\n\"Name\"=\"part\"\n");
    enum TWrites : std::uint8_t
    {
        wAddsKeyOutside, ///< a key of its own outside what was put back
        wAddsKeyInside,  ///< a key of its own below the part put back
        wChangesValue,   ///< its own data in the value the restore put back
        wBringsBackGone, ///< the key the restore took out
    };
    const struct
    {
        const char* what;
        bool part;         ///< Software\Acme of system.reg put back, else the whole file
        TWrites writes;    ///< what Wine writes into system.reg after the restore was put in
        bool previousKept; ///< the queue's folder still keeps the text system.reg held before
        bool held;         ///< told put back
    } cases[] = {
        {"whole: a key added", false, wAddsKeyOutside, true, true},
        {"whole: a key added, the text before not kept", false, wAddsKeyOutside, false, false},
        {"whole: the restored value changed", false, wChangesValue, true, false},
        {"whole: the key taken out is back", false, wBringsBackGone, true, false},
        {"part: a key added outside it, the text before not kept", true, wAddsKeyOutside, false, true},
        {"part: a key added inside it", true, wAddsKeyInside, true, true},
        {"part: the restored value changed", true, wChangesValue, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), live);
        WriteAll(m.HostPath("user.reg"), m_live["user.reg"]);
        const QString partName = QStringLiteral("the Acme key");
        const TQueueResult queued = QueueRestore(
            m.Path(), {QStringLiteral("restore point 1"),
                       {c.part ? THiveReplacement{QStringLiteral("system.reg"), QStringLiteral("Software\\Acme"),
                                                  Backup("acme.reg"), partName}
                               : THiveReplacement{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}},
                        {QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}}}});
        ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
        OpenWhileAServerStarts();
        ASSERT_EQ(Unchecked().size(), 1);
        const QByteArray putIn = ReadAll(m.HostPath("system.reg"));
        const QByteArray restored = c.part ? "\"Name\"=\"part\"" : "\"Name\"=\"backup\"";
        ASSERT_TRUE(putIn.contains(restored));
        ASSERT_EQ(putIn.contains("Software\\\\Gone"), c.part);
        QByteArray wine = putIn;
        switch (c.writes) {
        case wAddsKeyOutside:
            wine += "\n[Software\\\\Wine\\\\Added] 1700000100\n\"by\"=\"wine\"\n";
            break;
        case wAddsKeyInside:
            wine += "\n[Software\\\\Acme\\\\Added] 1700000100\n\"by\"=\"wine\"\n";
            break;
        case wChangesValue:
            wine.replace(restored, "\"Name\"=\"wine\"");
            break;
        case wBringsBackGone:
            wine += gone;
            break;
        }
        WriteAll(m.HostPath("system.reg"), wine);
        if (!c.previousKept) {
            ASSERT_TRUE(QFile::remove(Pending() + "/previous-system.reg"));
        }
        const std::string checked = Open();
        EXPECT_EQ(ReadAll(m.HostPath("system.reg")), wine) << "nothing is written over what Wine wrote\n" << checked;
        EXPECT_TRUE(Holds("user.reg", "backup")) << checked;
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, c.held ? QStringList{"restore point 1"} : QStringList()) << checked;
        EXPECT_TRUE(told.Restored.contains("user.reg"));
        EXPECT_EQ(told.Restored.contains(c.part ? partName : QStringLiteral("system.reg")), c.held)
            << told.Restored.join('|').toStdString();
        ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
        const QString notice = told.Notice[0];
        EXPECT_TRUE(notice.contains("/system.reg ")) << notice.toStdString();
        EXPECT_TRUE(
            notice.contains(c.held ? "Wine or another program wrote to the file after that" : "may or may not hold it"))
            << notice.toStdString();
        EXPECT_TRUE(notice.contains(c.part ? "the restore of restore point 1 (" + partName + ")"
                                           : QStringLiteral("the restore of restore point 1")))
            << notice.toStdString();
        EXPECT_FALSE(notice.contains("not in the registry")) << notice.toStdString();
        EXPECT_TRUE(Unchecked().isEmpty());
        EXPECT_TRUE(QDir(Pending()).entryList({"put-in-*"}).isEmpty());
    }
}

// A compacted copy put in while a Wine server started, and the file written since: what was written stays, the
// hive is not told compacted, and the notice says to compact it again, never that something is lost.
TEST_F(HiveRecheckTest, ACompactedHiveWrittenSinceIsToldToBeCompactedAgain)
{
    std::map<QString, QString> copies;
    for (const char* f : {"system.reg", "user.reg"}) {
        copies[f] = Backup(QStringLiteral("compact-") + f);
        WriteAll(copies[f], m_live[f]);
    }
    const TQueueResult queued = QueueCompaction(
        m.Path(),
        {{},
         {{QStringLiteral("system.reg"), QString(), copies["system.reg"], {}, hivelist::Digest(m_live["system.reg"])},
          {QStringLiteral("user.reg"), QString(), copies["user.reg"], {}, hivelist::Digest(m_live["user.reg"])}}});
    ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
    OpenWhileAServerStarts();
    ASSERT_EQ(Unchecked().size(), 1);
    const QByteArray wine =
        ReadAll(m.HostPath("system.reg")) + "\n[Software\\\\Wine\\\\Added] 1700000100\n\"by\"=\"wine\"\n";
    WriteAll(m.HostPath("system.reg"), wine);
    const std::string checked = Open();
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), wine) << checked;
    const TOpeningReport told = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(told.Compacted, QStringList{"user.reg"}) << checked;
    ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
    EXPECT_TRUE(told.Notice[0].contains("/system.reg was changed by Wine or another program after the compacted "
                                        "copy of system.reg was put in place"))
        << told.Notice[0].toStdString();
    EXPECT_TRUE(told.Notice[0].contains("compact the hive again")) << told.Notice[0].toStdString();
    EXPECT_FALSE(told.Notice[0].contains("not in the registry")) << told.Notice[0].toStdString();
    EXPECT_TRUE(Unchecked().isEmpty());
}

// Files as today's build writes them (a check's file with its copy of the text put in and the text before
// it, a store journal with a line of three fields and one of six) are read and settled without loss: the hive
// Wine wrote since is left, the save's text kept, the old line's new file put in; only the words change.
TEST_F(HiveRecheckTest, FilesOfTodaysFormAreSettledWithoutLoss)
{
    const QByteArray before = m_live["system.reg"];
    const QByteArray putIn = With(before, "backup");
    const QByteArray wine = putIn + "\n[Software\\\\Wine\\\\Added] 1700000100\n\"by\"=\"wine\"\n";
    const QByteArray id = hivelist::Digest("a replacement of today's build");
    const QByteArray copy = "put-in-" + id.left(16) + "-system.reg";
    ASSERT_TRUE(QDir().mkpath(Pending()));
    WriteAll(m.HostPath("system.reg"), wine);
    WriteAll(Pending() + "/previous-system.reg", before);
    WriteAll(Pending() + QLatin1Char('/') + copy, putIn);
    WriteAll(Pending() + "/unchecked-" + id.left(16) + ".txt",
             "CORVENNA PUT IN UNCHECKED 1\nid\t" + id + "\nhive\tsystem.reg\t" + hivelist::Digest(putIn) + '\t' +
                 hivelist::Digest(before) + '\t' + copy + "\napplied\tsystem.reg\trestore\trestore point 1\n" +
                 "applied\tsystem.reg\treplaced\tsystem.reg\t\tHKEY_LOCAL_MACHINE\n");
    // The store's journal: user.reg written by another program after the line was noted, userdef.reg named by
    // a line of the first form (no digests, its folder written out).
    const QByteArray user = m_live["user.reg"];
    const QByteArray save = With(user, "saved");
    const QByteArray other = user + "\n[Software\\\\Other] 1700000100\n\"by\"=\"other\"\n";
    const QByteArray userDefault = ReadAll(m.HostPath("userdef.reg")) + "\n[Software\\\\Old] 1700000000\n";
    WriteAll(m.HostPath("user.reg"), other);
    WriteAll(m.HostPath(".user.reg.AbC123"), save);
    WriteAll(m.HostPath(".userdef.reg.XyZ789"), userDefault);
    const QString folder = QFileInfo(m.Path()).canonicalFilePath();
    WriteAll(m.HostPath(".corvenna-renames"),
             renames::TStoreLine{renames::kOwnFolder, ".user.reg.AbC123", "user.reg", hivelist::Digest(save),
                                 hivelist::Digest(user), hivelist::Digest(save), true}
                     .Text() +
                 QFile::encodeName(folder) + "\t.userdef.reg.XyZ789\tuserdef.reg\n");
    const std::string report = Open();
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), wine) << report;
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), other) << report;
    EXPECT_EQ(ReadAll(m.HostPath("user.reg.unsaved-1")), save) << report;
    EXPECT_EQ(ReadAll(m.HostPath("userdef.reg")), userDefault) << report;
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(".corvenna-renames")));
    EXPECT_TRUE(Unchecked().isEmpty());
    EXPECT_TRUE(QDir(Pending()).entryList({"put-in-*"}).isEmpty()) << "dropped with its check, as always";
    const TOpeningReport told = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(told.Restores, QStringList{"restore point 1"}) << report;
    EXPECT_EQ(told.Restored, QStringList{"HKEY_LOCAL_MACHINE"}) << report;
    const QString notice = told.Notice.join('\n');
    EXPECT_TRUE(notice.contains("system.reg holds the restore of restore point 1 as it was put in place"))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains("user.reg found the file written by another program")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("may or may not hold the save")) << notice.toStdString();
}

// A check's file set aside (damaged, too large, a link) leaves none of the copies of the texts put in unnamed
// in the queue's folder: each is set aside beside it, named in the same notice, and kept at every later
// opening; no hive is written.
TEST_F(HiveRecheckTest, ACheckFileSetAsideHasItsCopiesSetAsideAndNamed)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    for (const char* damage : {"damaged", "too large", "a link"}) {
        SCOPED_TRACE(damage);
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        for (const char* f : {"system.reg", "user.reg"})
            WriteAll(m.HostPath(f), m_live[f]);
        QueueBoth();
        OpenWhileAServerStarts();
        ASSERT_EQ(Unchecked().size(), 1);
        const QString check = Pending() + QLatin1Char('/') + Unchecked()[0];
        const QStringList copies = QDir(Pending()).entryList({"put-in-*"}, QDir::Files, QDir::Name);
        ASSERT_EQ(copies.size(), 2);
        std::map<QString, QByteArray> texts;
        for (const QString& copy : copies)
            texts[copy] = ReadAll(Pending() + QLatin1Char('/') + copy);
        const QByteArray system = ReadAll(m.HostPath("system.reg"));
        const QByteArray user = ReadAll(m.HostPath("user.reg"));
        if (std::strcmp(damage, "damaged") == 0) {
            WriteAll(check, ReadAll(check) + "not a line of it\n");
        } else if (std::strcmp(damage, "too large") == 0) {
            QByteArray text = ReadAll(check);
            WriteAll(check, text + QByteArray(int(hivelist::kMaxQueueFileBytes), '\n'));
        } else {
            WriteAll(elsewhere.filePath("check.txt"), ReadAll(check));
            ASSERT_TRUE(QFile::remove(check));
            ASSERT_TRUE(QFile::link(elsewhere.filePath("check.txt"), check));
        }
        (void)Open();
        EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user);
        EXPECT_TRUE(Unchecked().isEmpty());
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_TRUE(told.Restores.isEmpty() && told.Restored.isEmpty());
        ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(told.Notice[0].contains("cannot be checked")) << told.Notice[0].toStdString();
        for (int opening = 0; opening < 2; ++opening) {
            for (const QString& copy : copies) {
                const QString aside = copy + ".aside-1";
                EXPECT_FALSE(QFileInfo::exists(Pending() + QLatin1Char('/') + copy)) << copy.toStdString();
                EXPECT_EQ(ReadAll(Pending() + QLatin1Char('/') + aside), texts[copy]) << aside.toStdString();
                EXPECT_TRUE(told.Notice[0].contains("corvenna-pending/" + aside)) << told.Notice[0].toStdString();
            }
            (void)Open();
        }
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
    }
}

// A restore is told carried out only once every hive of it holds it, also where a check of what was put in
// while a server started tells of one hive and the other stays queued or waits for a further check; a hive
// written between the check's reading and its write is never written over.
TEST_F(HiveRecheckTest, TheCheckTellsARestoreCarriedOutOnlyWhenEveryHiveHoldsIt)
{
    const struct
    {
        const char* what;
        bool userLeft;          ///< user.reg is written after the opening decided, a server runs: it stays queued
        const char* wineWrites; ///< what Wine writes into system.reg before the check ("" nothing, "live" the old text)
        const char* atWrite;    ///< what happens between the check's reading of system.reg and its write
        const char* systemAfter;
        bool whole; ///< the restore is told carried out in the end
    } cases[] = {
        {"the user's hive stays queued, the system hive held", true, "", "", "backup", true},
        {"the user's hive stays queued, Wine's copy in the system hive", true, "wine", "", "wine", false},
        {"the system hive written again before the check puts it in again", false, "live", "write", "other", false},
        {"a server starts while the check puts the system hive in again", false, "live", "serve", "backup", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueueBothAfresh();
        TFakeServer server(m.Path());
        int renamed = 0;
        hivelist::ApplyStepHook() = [&](const char* step) {
            if (c.userLeft && std::strcmp(step, "journaled") == 0 && renamed == 0) {
                ++renamed;
                WriteAll(m.HostPath("user.reg"), With(m_live["user.reg"], "other"));
                server.Start();
            } else if (!c.userLeft && std::strcmp(step, "renamed") == 0 && ++renamed == 2) {
                server.Start();
            }
        };
        std::string report = Open();
        hivelist::ApplyStepHook() = nullptr;
        TOpeningReport told = TakeAppliedAtOpening(m.Path());
        QStringList restores = told.Restores;
        EXPECT_TRUE(told.Restores.isEmpty()) << report;
        if (c.userLeft) {
            EXPECT_TRUE(Holds("user.reg", "other")) << report;
            EXPECT_TRUE(ReadAll(Pending() + "/index.txt").startsWith("user.reg\t")) << report;
            EXPECT_TRUE(told.Notice.join('\n').contains("carried out only in part"))
                << told.Notice.join('\n').toStdString();
        }
        server.End();
        if (*c.wineWrites)
            WriteAll(m.HostPath("system.reg"), With(m_live["system.reg"], c.wineWrites));
        hivelist::ApplyStepHook() = [&](const char* step) {
            if (std::strcmp(step, "check-written") != 0)
                return;
            if (std::strcmp(c.atWrite, "write") == 0)
                WriteAll(m.HostPath("system.reg"), With(m_live["system.reg"], "other"));
            else if (std::strcmp(c.atWrite, "serve") == 0)
                server.Start();
        };
        report = Open();
        hivelist::ApplyStepHook() = nullptr;
        told = TakeAppliedAtOpening(m.Path());
        restores << told.Restores;
        if (std::strcmp(c.atWrite, "serve") == 0) {
            // The system hive waits for a further check: the restore is not whole yet.
            EXPECT_TRUE(told.Restores.isEmpty()) << report;
            server.End();
            report = Open();
            told = TakeAppliedAtOpening(m.Path());
            restores << told.Restores;
        }
        EXPECT_TRUE(Holds("system.reg", c.systemAfter)) << report;
        EXPECT_EQ(restores, c.whole ? QStringList{"restore point 1"} : QStringList()) << report;
        if (c.whole) {
            EXPECT_TRUE(Holds("user.reg", "backup")) << report;
        }
        EXPECT_FALSE(QFileInfo::exists(Pending() + "/index.txt")) << report;
        EXPECT_TRUE(Unchecked().isEmpty()) << report;
        (void)Open();
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).Restores.isEmpty());
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
    }
}

// The queue's files in the forms they have always had (an index record with its title and name, its line of
// queued-parts.txt, a check file naming its restore with the copy put in, what earlier openings carried out
// and told, a line told from outside the queue) are read and settled without loss: every earlier line is
// shown, every hive ends with the restore or with what Wine wrote, and the restore is told carried out once,
// and only where every hive of it holds it.
TEST_F(HiveRecheckTest, TheQueuesFilesAsWrittenBeforeAreSettledWithoutLoss)
{
    const auto digest = [](const QByteArray& b) { return hivelist::Digest(b); };
    for (const bool wineWrote : {false, true}) {
        SCOPED_TRACE(wineWrote ? "Wine wrote its own copy of the system hive" : "the system hive held");
        for (const char* f : {"system.reg", "user.reg"})
            WriteAll(m.HostPath(f), m_live[f]);
        // The user's hive of "restore point 1" still queued, as a queue that tells nothing new writes it.
        ASSERT_TRUE(QueueRestore(m.Path(), {QStringLiteral("restore point 1"),
                                            {{QStringLiteral("user.reg"), QString(), Backup("user.reg"),
                                              QStringLiteral("the user's hive")}}})
                        .Ok);
        ASSERT_TRUE(ReadAll(Pending() + "/index.txt").endsWith("\t-\trestore point 1\tthe user's hive\n"));
        ASSERT_TRUE(QFileInfo::exists(Pending() + "/queued-parts.txt"));
        // Its system hive put in while a server started: the check file and its copy.
        const QByteArray putIn = ReadAll(Backup("system.reg"));
        WriteAll(m.HostPath("system.reg"), wineWrote ? With(m_live["system.reg"], "wine") : putIn);
        const QByteArray id = digest("an earlier opening");
        WriteAll(Pending() + "/put-in-" + id.left(16) + "-system.reg", putIn);
        WriteAll(Pending() + "/unchecked-" + id.left(16) + ".txt",
                 "CORVENNA PUT IN UNCHECKED 1\nid\t" + id + "\nhive\tsystem.reg\t" + digest(putIn) + '\t' +
                     digest(m_live["system.reg"]) + "\tput-in-" + id.left(16) +
                     "-system.reg\napplied\tsystem.reg\trestore\trestore point 1\napplied\tsystem.reg\treplaced\t"
                     "system.reg\t\t\n");
        // What earlier openings carried out and told, not shown yet.
        WriteAll(Pending() + "/applied.txt", "restore\tMonday\nreplaced\tuserdef.reg\t\t\n");
        WriteAll(Pending() + "/notice.txt", "An earlier line.\n\tA line told from outside the queue.\n");

        const std::string report = Open();
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_TRUE(told.Notice.contains("An earlier line.")) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(told.Notice.contains("A line told from outside the queue."));
        EXPECT_TRUE(told.Restored.contains("userdef.reg"));
        EXPECT_TRUE(told.Restored.contains("the user's hive")) << report;
        EXPECT_EQ(told.Restored.contains("system.reg"), !wineWrote) << report;
        EXPECT_EQ(told.Restores, wineWrote ? QStringList{"Monday"} : (QStringList{"Monday", "restore point 1"}))
            << report;
        EXPECT_TRUE(Holds("system.reg", wineWrote ? "wine" : "backup")) << report;
        EXPECT_TRUE(Holds("user.reg", "backup")) << report;
        for (const QString& left : QDir(Pending()).entryList(QDir::Files))
            EXPECT_TRUE(left.startsWith("previous-")) << left.toStdString() << " is left\n" << report;
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
    }
}

// A put-back stopped at any step, then an opening that cannot complete it (a Wine server runs) whose report
// is shown and acknowledged, then an opening that completes it: told once in all, never twice, never not
// at all; the files of each step read as they are.
TEST_F(HiveRecheckTest, APutBackIsToldOnceWhereverItIsStopped)
{
    for (const char* step : {"noticed", "journaled", "renamed", "told", "marked", "queue rewritten"}) {
        SCOPED_TRACE(step);
        for (const char* f : {"system.reg", "user.reg"})
            WriteAll(m.HostPath(f), m_live[f]);
        QueueBoth();
        hivelist::ApplyStepHook() = [&](const char* name) {
            if (std::strcmp(name, step) == 0)
                throw TStop{};
        };
        bool stopped = false;
        try {
            (void)Open();
        } catch (const TStop&) {
            stopped = true;
        }
        hivelist::ApplyStepHook() = nullptr;
        ASSERT_TRUE(stopped);
        int tellings = 0;
        {
            TFakeServer server(m.Path());
            server.Start();
            bool done = true;
            (void)Open(&done);
            EXPECT_FALSE(done);
            tellings += int(TakeAppliedAtOpening(m.Path()).Restores.count("restore point 1"));
        }
        const std::string report = Open();
        tellings += int(TakeAppliedAtOpening(m.Path()).Restores.count("restore point 1"));
        EXPECT_EQ(tellings, 1) << report;
        EXPECT_TRUE(Holds("system.reg", "backup")) << report;
        EXPECT_TRUE(Holds("user.reg", "backup")) << report;
        EXPECT_FALSE(QFileInfo::exists(Pending() + "/apply.txt"));
        // No mark of a telling is left behind once it is complete.
        for (const char* f : {"/notice.txt", "/applied.txt"})
            EXPECT_FALSE(ReadAll(Pending() + f).contains('\x01')) << f;
    }
}

// The files a put-back stopped after its report left before its telling was marked in them (as earlier
// builds wrote them: the journal with and without its "told" line, what was carried out, the notice):
// completed and told as before.
TEST_F(HiveRecheckTest, FilesWithoutMarksAreSettledAsBefore)
{
    for (const char* step : {"told", "marked"}) {
        SCOPED_TRACE(step);
        for (const char* f : {"system.reg", "user.reg"})
            WriteAll(m.HostPath(f), m_live[f]);
        QueueBoth();
        hivelist::ApplyStepHook() = [&](const char* name) {
            if (std::strcmp(name, step) == 0)
                throw TStop{};
        };
        EXPECT_THROW((void)Open(), TStop);
        hivelist::ApplyStepHook() = nullptr;
        for (const char* f : {"/notice.txt", "/applied.txt"}) {
            const QString path = Pending() + f;
            if (!QFileInfo::exists(path))
                continue;
            QByteArray kept;
            for (const QByteArray& line : ReadAll(path).split('\n'))
                if (!line.isEmpty() && !line.startsWith('\x01'))
                    kept += line + '\n';
            WriteAll(path, kept);
        }
        EXPECT_EQ(ReadAll(Pending() + "/apply.txt").contains("\ntold\n"), std::strcmp(step, "marked") == 0);
        const std::string report = Open();
        EXPECT_TRUE(Holds("system.reg", "backup")) << report;
        EXPECT_TRUE(Holds("user.reg", "backup")) << report;
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, QStringList{"restore point 1"}) << report;
        EXPECT_EQ(told.Restored, (QStringList{"system.reg", "user.reg"}));
        EXPECT_FALSE(QFileInfo::exists(Pending() + "/apply.txt"));
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
    }
}

// A check's file is outside input: one that does not parse is put aside and told, one naming a file that is
// no hive of the machine or a copy that is not what it notes writes nothing.
TEST_F(HiveRecheckTest, ACheckFileThatIsNotOursWritesNothing)
{
    const QByteArray digest = hivelist::Digest("planted");
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray old = hivelist::Digest(system);
    ASSERT_TRUE(QDir().mkpath(Pending()));
    WriteAll(Pending() + "/put-in-aaaa-system.reg", "planted");
    const QByteArray id(64, 'a');
    const struct
    {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"damaged", "CORVENNA PUT IN UNCHECKED 1\nid\tnot a digest\n"},
        {"no hive of the machine", "CORVENNA PUT IN UNCHECKED 1\nid\t" + id + "\nhive\tdrive_c/backups/x.reg\t" +
                                       digest + "\t" + old + "\tput-in-aaaa-system.reg\n"},
        {"a copy that is not what it notes",
         "CORVENNA PUT IN UNCHECKED 1\nid\t" + id + "\nhive\tsystem.reg\t" + hivelist::Digest("other") + "\t" + old +
             "\tput-in-aaaa-system.reg\napplied\tsystem.reg\treplaced\tsystem.reg\t\t\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Pending() + "/unchecked-aaaaaaaaaaaaaaaa.txt", c.text);
        const std::string report = Open();
        EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system) << report;
        EXPECT_TRUE(Unchecked().isEmpty()) << report;
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_TRUE(told.Restored.isEmpty());
        EXPECT_FALSE(told.Notice.isEmpty()) << report;
    }
}

// The store's journal settled at an opening while a Wine server starts, or with a hive no longer holding
// what was put in: the line stays with its new file written again, told, and the next settling settles it
// by the table (put in again over the text as before, kept and told over another).
TEST_F(HiveRecheckTest, AStoreLinePutInWhileAServerStartsIsSettledAgain)
{
    const QByteArray old = "WINE REGISTRY Version 2\n\n[Software\\\\Old] 1700000000\n";
    const QByteArray made = "WINE REGISTRY Version 2\n\n[Software\\\\New] 1700000000\n";
    const QByteArray other = "WINE REGISTRY Version 2\n\n[Software\\\\Wine] 1700000000\n";
    const struct
    {
        const char* what;
        bool serverRuns;
        QByteArray wineWrites; ///< what is in the hive before the first settling reads it back ("" as put in)
        QByteArray before;     ///< what is in the hive at the next settling
        QByteArray after;
        const char* nextTold;
    } cases[] = {
        {"a server runs, the save held", true, "", made, made, ""},
        {"a server runs, Wine wrote the old text back", true, "", old, made, ""},
        {"a server runs, Wine wrote its own", true, "", other, other, "may or may not hold the save"},
        {"the old text read back, no server", false, old, old, made, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        WriteAll(folder + "/system.reg", old);
        const QString temp = QStringLiteral(".system.reg.AbC123");
        WriteAll(folder + QLatin1Char('/') + temp, made);
        const renames::TStoreLine line{
            renames::kOwnFolder,    temp.toUtf8(),           "system.reg", renames::DigestOf(made),
            renames::DigestOf(old), renames::DigestOf(made), true};
        WriteAll(folder + "/.corvenna-renames", line.Text());
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const auto folderOf = [&](const QString& f, const QString& name, const QString&) {
            return f == folder && name == QStringLiteral("system.reg") ? fd : renames::kDropLine;
        };
        QStringList told = renames::SettleStoreJournal(fd, folder, folderOf, nullptr, [&] {
            if (!c.wineWrites.isEmpty())
                WriteAll(folder + "/system.reg", c.wineWrites);
            return c.serverRuns;
        });
        ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
        EXPECT_TRUE(told[0].contains("while a Wine server started for")) << told[0].toStdString();
        // It promises what the next start does, and no more: it says nothing where the save held.
        EXPECT_TRUE(told[0].contains("The next start puts the save in again where Wine wrote back the text"))
            << told[0].toStdString();
        EXPECT_FALSE(told[0].contains("tells what they hold")) << told[0].toStdString();
        EXPECT_EQ(ReadAll(folder + "/.corvenna-renames"), line.Text()) << "the line stays";
        EXPECT_EQ(ReadAll(folder + QLatin1Char('/') + temp), made) << "with its new file";
        WriteAll(folder + "/system.reg", c.before);
        told = renames::SettleStoreJournal(fd, folder, folderOf, nullptr, [] { return false; });
        ::close(fd);
        EXPECT_EQ(ReadAll(folder + "/system.reg"), c.after);
        EXPECT_FALSE(QFileInfo::exists(folder + "/.corvenna-renames"));
        EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + temp));
        if (*c.nextTold) {
            // Wine may have loaded the save before it wrote: the file is not said to lack it.
            ASSERT_EQ(told.size(), 1);
            EXPECT_TRUE(told[0].startsWith("A save of ")) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains(c.nextTold)) << told[0].toStdString();
            EXPECT_FALSE(told[0].contains("was not completed")) << told[0].toStdString();
            const QString kept = folder + "/system.reg.unsaved-1";
            EXPECT_TRUE(told[0].contains(kept)) << told[0].toStdString();
            EXPECT_EQ(ReadAll(kept), made) << "the save's text is kept";
        } else {
            EXPECT_TRUE(told.isEmpty()) << told.join('\n').toStdString();
        }
    }
}
