// The hive-replacement queue as values: a restore queued whole or refused whole, what the opening carried
// out taken once, a damaged queue refused whole and told, a journal's new file checked before it replaces
// a hive, and what dead writers left removed at the opening.

#include "platform/uHiveList.h"

#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::ReadAll;
using cvn::test::TTempMachine;
using cvn::test::WriteAll;

namespace {

/// The hive text `live` with the value the fixture writes as "live" set to `value`.
QByteArray With(QByteArray live, const QByteArray& value)
{
    return live.replace("\"Name\"=\"live\"", "\"Name\"=\"" + value + "\"");
}

class HiveQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.System("[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n")
            .User("[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n")
            .UserDefault("")
            .Folder("backups")
            .Folder("users/bob");
        m.WriteHives();
        WriteAll(Backup("system.reg"), With(ReadAll(m.HostPath("system.reg")), "backup"));
        WriteAll(Backup("user.reg"), With(ReadAll(m.HostPath("user.reg")), "backup"));
        ASSERT_TRUE(m_outside.isValid());
    }
    void TearDown() override { TMachine::Close(); }

    QString Backup(const QString& name) const { return m.HostPath("drive_c/backups/" + name); }
    QString Pending(const QString& name = {}) const
    {
        return PendingHivesFolder(m.Path()) + (name.isEmpty() ? QString() : QLatin1Char('/') + name);
    }
    TRestoreRequest Both(const QString& title = {}) const
    {
        return {title,
                {{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}},
                 {QStringLiteral("user.reg"), QString(), Backup("user.reg"), QStringLiteral("the user's hive")}}};
    }
    bool Restored(const QString& file) const { return ReadAll(m.HostPath(file)).contains("\"Name\"=\"backup\""); }

    TTempMachine m;
    QTemporaryDir m_outside;
};

} // namespace

// A restore is queued as values and carried out by the next opening, which reports it once under its
// title; a request with one bad hive queues nothing at all.
TEST_F(HiveQueueTest, ARestoreIsQueuedAsValuesAndItsResultTakenOnce)
{
    TQueueResult bad = QueueRestore(m.Path(), {QStringLiteral("bad"),
                                               {{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}},
                                                {QStringLiteral("user.reg"), QString(), Backup("none.reg"), {}}}});
    EXPECT_FALSE(bad.Ok);
    EXPECT_TRUE(bad.Errors.join('\n').contains("nothing to replace it by")) << bad.Errors.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
    EXPECT_TRUE(QDir(Pending()).entryList({"restore-*"}, QDir::Files).isEmpty());
    // The backup of one hive in the place of another is refused too.
    bad = QueueRestore(m.Path(), {{}, {{QStringLiteral("system.reg"), QString(), Backup("user.reg"), {}}}});
    EXPECT_FALSE(bad.Ok);
    EXPECT_TRUE(bad.Errors.join('\n').contains("is no backup of this hive")) << bad.Errors.join('\n').toStdString();

    const TQueueResult queued = QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday")));
    ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
    EXPECT_EQ(queued.Queued, (QStringList{"system.reg", "user.reg"}));
    // The sources may change now: the queue holds its own copies.
    WriteAll(Backup("system.reg"), "changed after the restore was queued");
    EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty()) << "nothing is told before it is carried out";
    m.Open();
    TMachine::Close();
    EXPECT_TRUE(Restored("system.reg"));
    EXPECT_TRUE(Restored("user.reg"));
    const TOpeningReport report = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(report.Restores, QStringList{"the backup of Monday"});
    EXPECT_EQ(report.Restored, (QStringList{"system.reg", "the user's hive"}));
    EXPECT_TRUE(report.Notice.isEmpty()) << report.Notice.join('\n').toStdString();
    EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty()) << "told once";
}

// A damaged queue index is refused whole: no part of the restore it holds is carried out, the opening
// says so, the index is kept aside for inspection, nothing outside changes, and the queue takes a new
// restore afterwards. A compaction record without its stamp is damage too, never a restore.
TEST_F(HiveQueueTest, ADamagedQueueIsRefusedWholeAndTold)
{
    const QString victim = m_outside.path() + "/victim.txt";
    const struct
    {
        const char* name;
        std::function<void(const QString& index, const QByteArray& text)> damage;
    } cases[] = {
        {"a link",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(victim, text);
             QFile::remove(index);
             ASSERT_TRUE(QFile::link(victim, index));
         }},
        {"a pipe",
         [&](const QString& index, const QByteArray&) {
             QFile::remove(index);
             ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
         }},
        {"an oversize file",
         [&](const QString& index, const QByteArray& text) { WriteAll(index, text + QByteArray(5 << 20, '\n')); }},
        {"an absolute path",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, text + QFile::encodeName(m_outside.path()) + "/user.reg\t\trestore-0-user.reg\t-\n");
         }},
        {"a path through ..",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, "../x/system.reg\t\trestore-0-system.reg\t-\n" + text);
         }},
        {"a cut line",
         [&](const QString& index, const QByteArray& text) { WriteAll(index, text.left(text.size() - 6)); }},
        {"a compaction without its stamp",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(Pending("compact-0-system.reg"), With(ReadAll(m.HostPath("system.reg")), "planted"));
             WriteAll(index, text + "system.reg\t\tcompact-0-system.reg\t\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray system = ReadAll(m.HostPath("system.reg"));
        const QByteArray user = ReadAll(m.HostPath("user.reg"));
        const TQueueResult queued = QueueRestore(m.Path(), Both());
        ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
        const QByteArray text = ReadAll(Pending("index.txt"));
        ASSERT_TRUE(text.endsWith("\n"));
        c.damage(Pending("index.txt"), text);
        const QByteArray outside = ReadAll(victim);
        QStringList report;
        EXPECT_FALSE(ApplyPendingHiveReplacements(m.Path(), &report));
        EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system) << report.join('\n').toStdString();
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user);
        EXPECT_EQ(ReadAll(victim), outside);
        EXPECT_FALSE(QFileInfo(Pending("index.txt")).exists() || QFileInfo(Pending("index.txt")).isSymLink());
        const QFileInfo aside(Pending("index.txt.damaged-1"));
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << "kept for inspection";
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(told.Notice[0].contains("damaged")) << told.Notice[0].toStdString();
        EXPECT_TRUE(told.Restored.isEmpty());
        // Not retried: the next opening has nothing to say.
        report.clear();
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
    }
    // A queue damaged while a restore is asked for takes nothing either.
    ASSERT_TRUE(QueueRestore(m.Path(), {{}, {{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}}}}).Ok);
    WriteAll(Pending("index.txt"), ReadAll(Pending("index.txt")) + "/etc/passwd\t\trestore-9-x.reg\t-\n");
    const TQueueResult refused =
        QueueRestore(m.Path(), {{}, {{QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}}}});
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Errors.join('\n').contains("damaged")) << refused.Errors.join('\n').toStdString();
    EXPECT_TRUE(ReadAll(Pending("index.txt")).contains("/etc/passwd")) << "left as it was for the opening";
}

// The new file a journal names is renamed over its hive only while it is what the journal recorded.
TEST_F(HiveQueueTest, AJournalsNewFileIsCheckedAgainstItsDigest)
{
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const QByteArray meant = With(user, "meant");
    const auto digest = [](const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    };
    ASSERT_TRUE(QDir().mkpath(Pending()));
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "the new file is a link" : "the new file was changed");
        QFile::remove(m.HostPath(".user.reg.Ab12Cd"));
        if (link) {
            WriteAll(m_outside.path() + "/meant.reg", meant);
            ASSERT_TRUE(QFile::link(m_outside.path() + "/meant.reg", m.HostPath(".user.reg.Ab12Cd")));
        } else {
            WriteAll(m.HostPath(".user.reg.Ab12Cd"), With(user, "planted"));
        }
        WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\t\t.user.reg.Ab12Cd\tuser.reg\t" +
                                           digest(meant) + "\t" + digest(user) + "\n");
        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user) << report.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Pending("apply.txt")));
        EXPECT_TRUE(report.join('\n').contains("not replaced")) << report.join('\n').toStdString();
    }
}

// The temporary files of hive files that killed writers (a save, an import, an undo, a replacement) left
// go at the next opening, in the machine folder and beside the users' hives; nothing else does.
TEST_F(HiveQueueTest, DeadWritersTemporariesGoAtTheOpening)
{
    const QByteArray full = ReadAll(m.HostPath("system.reg"));
    const QStringList dead{".system.reg.Ab12Cd", ".user.reg.Zz99Yy", ".userdef.reg.x0X0x0",
                           "drive_c/users/bob/.NTUSER.DAT.Qw12Er"};
    for (const QString& name : dead)
        WriteAll(m.HostPath(name), full);
    const QStringList kept{".user.reg.notes", "notes.txt", ".profile.Ab12Cd", "drive_c/users/bob/.other.Ab12Cd"};
    for (const QString& name : kept)
        WriteAll(m.HostPath(name), "mine");
    WriteAll(m_outside.path() + "/victim", "outside");
    ASSERT_TRUE(QFile::link(m_outside.path() + "/victim", m.HostPath(".system.reg.Link01")));
    m.Open();
    TMachine::Close();
    for (const QString& name : dead)
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(m.HostPath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(m.HostPath(".system.reg.Link01")).isSymLink());
    EXPECT_EQ(ReadAll(m_outside.path() + "/victim"), QByteArray("outside"));
}

// A compaction takes the same road as a restore: queued as values with the digest of the hive it was
// made from, each copy that passes queued even when another is refused, carried out by the next
// opening and reported once; a copy whose hive changed since is dropped and told. A restore takes no
// stamp.
TEST_F(HiveQueueTest, ACompactionIsQueuedAsValuesOnTheRestoresRoad)
{
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const auto stamp = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    };
    WriteAll(Backup("system-compact.reg"), With(system, "compacted"));
    WriteAll(Backup("user-compact.reg"), With(user, "compacted"));
    TRestoreRequest request{{},
                            {{QStringLiteral("system.reg"), QString(), Backup("system-compact.reg"), {}, stamp(system)},
                             {QStringLiteral("user.reg"), QString(), Backup("user-compact.reg"), {}, QByteArray()}}};
    const TQueueResult queued = QueueCompaction(m.Path(), request);
    EXPECT_FALSE(queued.Ok) << "the copy without its stamp is refused";
    EXPECT_TRUE(queued.Errors.join('\n').contains("user.reg: its compacted copy has no record"))
        << queued.Errors.join('\n').toStdString();
    EXPECT_EQ(queued.Queued, QStringList{"system.reg"});
    EXPECT_EQ(queued.QueuedHives, std::vector<std::size_t>{0});
    const QByteArray index = ReadAll(Pending("index.txt"));
    EXPECT_TRUE(index.startsWith("system.reg\t\tcompact-")) << index.toStdString();
    EXPECT_TRUE(index.contains(stamp(system))) << index.toStdString();
    // A restore never carries a stamp: it would be read as a compaction.
    const TQueueResult stamped =
        QueueRestore(m.Path(), {{}, {{QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}, stamp(user)}}});
    EXPECT_FALSE(stamped.Ok);
    EXPECT_EQ(ReadAll(Pending("index.txt")), index);

    m.Open();
    TMachine::Close();
    EXPECT_TRUE(ReadAll(m.HostPath("system.reg")).contains("\"Name\"=\"compacted\""));
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user);
    const TOpeningReport report = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(report.Compacted, QStringList{"system.reg"});
    EXPECT_TRUE(report.Restored.isEmpty());
    EXPECT_TRUE(report.Notice.isEmpty()) << report.Notice.join('\n').toStdString();

    // The hive changes after its copy was made: the copy is dropped at the opening and the notice says so.
    const QByteArray before = ReadAll(m.HostPath("user.reg"));
    request.Hives = {{QStringLiteral("user.reg"), QString(), Backup("user-compact.reg"), {}, stamp(before)}};
    ASSERT_TRUE(QueueCompaction(m.Path(), request).Ok);
    WriteAll(m.HostPath("user.reg"), With(before, "changed later"));
    m.Open();
    TMachine::Close();
    EXPECT_TRUE(ReadAll(m.HostPath("user.reg")).contains("\"Name\"=\"changed later\""));
    const TOpeningReport dropped = TakeAppliedAtOpening(m.Path());
    EXPECT_TRUE(dropped.Compacted.isEmpty());
    EXPECT_EQ(dropped.Notice.size(), 1) << dropped.Notice.join('\n').toStdString();
}

// An opening killed after it put a restore's files in place, before it told it: the next opening completes
// the journal and tells the replacement as that one would have, in its report and in what it carried out.
TEST_F(HiveQueueTest, AReplacementCompletedAfterAKillIsTold)
{
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const QByteArray meant = With(user, "meant");
    const auto digest = [](const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    };
    ASSERT_TRUE(QDir().mkpath(Pending()));
    WriteAll(m.HostPath("user.reg"), meant); // the rename was made
    WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\t\t.user.reg.Ab12Cd\tuser.reg\t" +
                                       digest(meant) + "\t" + digest(user) +
                                       "\napplied\trestore\tthe backup of Monday\n"
                                       "applied\treplaced\tuser.reg\t\tthe user's hive\n");
    QStringList report;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), meant);
    EXPECT_TRUE(report.contains(QStringLiteral("replaced: %1/user.reg").arg(m.Path())))
        << report.join('\n').toStdString();
    const TOpeningReport told = TakeAppliedAtOpening(m.Path());
    EXPECT_EQ(told.Restores, QStringList{QStringLiteral("the backup of Monday")});
    EXPECT_EQ(told.Restored, QStringList{QStringLiteral("the user's hive")});
}
