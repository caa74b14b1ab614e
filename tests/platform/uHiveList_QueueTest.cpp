// The hive-replacement queue as values: a restore queued whole or refused whole, what the opening carried
// out taken once, a damaged queue refused whole and told, a journal's new file checked before it replaces
// a hive, and what dead writers left removed at the opening.

#include "platform/uHiveList.h"

#include "platform/uHiveList_Internal.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::ReadAll;
using cvn::test::TTempMachine;
using cvn::test::WriteAll;

namespace {

/// `text` with each "|" a NUL, as a file of the machine may hold it.
QByteArray Nul(QByteArray text)
{
    return text.replace('|', '\0');
}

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
            .Folder("users/bob")
            .Folder("users/Public/Documents");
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

    /// What the step hook throws: the opening ends there as a kill would end it.
    struct TStop
    {
    };
    /// Runs an opening stopped at the `n`-th step named `step` (1 the first) as a kill would stop it;
    /// true when it got there.
    bool StoppedAt(const char* step, int n = 1)
    {
        int seen = 0;
        hivelist::ApplyStepHook() = [&](const char* name) {
            if (std::strcmp(name, step) == 0 && ++seen == n)
                throw TStop{};
        };
        bool stopped = false;
        QStringList report;
        try {
            (void)ApplyPendingHiveReplacements(m.Path(), &report);
        } catch (const TStop&) {
            stopped = true;
        }
        hivelist::ApplyStepHook() = nullptr;
        return stopped;
    }
    /// The new file a replacement stopped after its journal wrote for `name` in the machine folder.
    QString TempOf(const QString& name) const
    {
        const QStringList temps = QDir(m.Path()).entryList({"." + name + ".*"}, QDir::Files | QDir::Hidden);
        return temps.size() == 1 ? m.HostPath(temps[0]) : QString();
    }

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
        // A NUL ends the bytes the system reads: "..<NUL>x" is "..", whatever the text says.
        {"a path that climbs out through names holding a NUL",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(victim, "outside");
             WriteAll(index, text + Nul("drive_c/..|x/..|x/") + QFileInfo(m_outside.path()).fileName().toUtf8() +
                                 "/victim.txt\t\trestore-0-system.reg\t-\n");
         }},
        {"a name with a NUL at its start",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, text + Nul("|system.reg\t\trestore-0-system.reg\t-\n"));
         }},
        {"a name with a NUL inside",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, text + Nul("sys|tem.reg\t\trestore-0-system.reg\t-\n"));
         }},
        {"a name with a NUL at its end",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, Nul("system.reg|\t\trestore-0-system.reg\t-\n") + text);
         }},
        {"a copy's name holding a NUL",
         [&](const QString& index, const QByteArray& text) {
             WriteAll(index, text + Nul("system.reg\t\trestore-0-system.reg|x\t-\n"));
         }},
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

// The new file a journal names is renamed over its hive only while it is what the journal recorded and
// loads as the hive it replaces: a journal of a real restore whose new file was swapped for a link, changed
// or made no hive, or whose hive changed meanwhile, renames nothing in; the report says in one sentence
// which hive changed and which new file was refused, and the restore, still queued, is carried out anew.
TEST_F(HiveQueueTest, AJournalsNewFileIsCheckedAgainstItsDigestAndLoadedBeforeItsRename)
{
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    // A new file that may not be put in place is told; a hive changed first is replaced anew at the same
    // opening, from the file as it is, and nothing says it was not.
    const QByteArray refusedLine = "the new file of ./user.reg is not what its journal recorded or does not load, so "
                                   "it was not put in place; what was queued for it stays queued";
    const struct
    {
        const char* name;
        const char* step; ///< where the opening is stopped
        int n;
        std::function<void()> tamper;
        QByteArray says; ///< how a line of the report starts
    } cases[] = {
        {"the new file is a link", "journaled", 1,
         [&] {
             WriteAll(m_outside.path() + "/meant.reg", ReadAll(TempOf("user.reg")));
             const QString temp = TempOf("user.reg");
             QFile::remove(temp);
             EXPECT_TRUE(QFile::link(m_outside.path() + "/meant.reg", temp));
         },
         refusedLine},
        {"the new file was changed", "journaled", 1, [&] { WriteAll(TempOf("user.reg"), With(user, "planted")); },
         refusedLine},
        {"the new file is no hive", "journaled", 1, [&] { WriteAll(TempOf("user.reg"), "not a hive at all\n"); },
         refusedLine},
        {"the hive changed after the journal was written", "journaled", 1,
         [&] { WriteAll(m.HostPath("user.reg"), With(user, "before")); },
         "replaced: " + m.HostPath("user.reg").toUtf8()},
        {"one hive changed and the other's new file is refused", "journaled", 1,
         [&] {
             WriteAll(TempOf("user.reg"), "not a hive at all\n");
             WriteAll(m.HostPath("system.reg"), With(system, "before"));
         },
         refusedLine},
        {"one hive was replaced already and the other's new file is refused", "renamed", 1,
         [&] { WriteAll(TempOf("user.reg"), "not a hive at all\n"); }, refusedLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
        ASSERT_TRUE(StoppedAt(c.step, c.n));
        ASSERT_TRUE(QFileInfo::exists(Pending("apply.txt")));
        c.tamper();
        QStringList report;
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(std::any_of(report.begin(), report.end(), [&](const QString& line) {
            return line.startsWith(QString::fromUtf8(c.says));
        })) << report.join('\n').toStdString();
        // Nothing that was refused went in: the restore, still queued, was carried out whole.
        EXPECT_TRUE(Restored("system.reg")) << report.join('\n').toStdString();
        EXPECT_TRUE(Restored("user.reg")) << report.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Pending("apply.txt")));
        EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, QStringList{"the backup of Monday"});
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        // A refused new file stays where it was (a link is no temporary file the sweep takes).
        for (const QString& left :
             QDir(m.Path()).entryList({".user.reg.*"}, QDir::AllEntries | QDir::Hidden | QDir::System))
            QFile::remove(m.HostPath(left));
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
}

// Another program writes a hive of a restore after the opening decided (before its renames, or between two
// of them): the file is never renamed over. It is carried out once more at the same opening, its text kept
// and named; written to once more meanwhile, it stays queued with its copy and the restore is told as done
// in part, until the next opening completes it. Every key the other program wrote is in its hive or in a
// file the notice names; "carried out" is told once, when every hive holds the restore.
TEST_F(HiveQueueTest, AHiveWrittenWhileTheOpeningReplacesItIsNeverRenamedOverNorToldPutBack)
{
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const struct
    {
        const char* name;
        const char* step; ///< where the other program writes
        int times;        ///< how many times it writes there
        bool whole;       ///< the restore is whole at this opening
    } cases[] = {
        {"after the opening decided", "journaled", 1, true},
        {"between two renames", "renamed", 1, true},
        {"after the opening decided, and once more while it was put back", "journaled", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("restore point 1"))).Ok);
        QStringList written;
        hivelist::ApplyStepHook() = [&](const char* step) {
            if (std::strcmp(step, c.step) != 0 || written.size() >= c.times)
                return;
            written << QStringLiteral("Wine%1").arg(written.size());
            WriteAll(m.HostPath("user.reg"), ReadAll(m.HostPath("user.reg")) + "\n[Software\\\\" +
                                                 written.back().toUtf8() + "] 1700000000\n\"by\"=\"wine\"\n");
        };
        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        hivelist::ApplyStepHook() = nullptr;
        const std::string shown = report.join('\n').toStdString();
        ASSERT_EQ(written.size(), c.times) << shown;
        EXPECT_TRUE(Restored("system.reg")) << shown;
        EXPECT_FALSE(QFileInfo::exists(Pending("apply.txt"))) << shown;
        TOpeningReport told = TakeAppliedAtOpening(m.Path());
        QStringList notice = told.Notice;
        const std::string said = (told.Restores + told.Restored + told.Notice).join('\n').toStdString();
        for (const QString& line : told.Notice)
            EXPECT_FALSE(line.contains("no hive was changed")) << said;
        if (c.whole) {
            EXPECT_TRUE(Restored("user.reg")) << shown;
            EXPECT_EQ(told.Restores, QStringList{"restore point 1"}) << said;
            EXPECT_EQ(told.Restored, (QStringList{"system.reg", "the user's hive"})) << said;
            EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        } else {
            // Not told carried out: the user's hive stays queued with its copy, as it was written.
            EXPECT_FALSE(Restored("user.reg")) << shown;
            EXPECT_TRUE(told.Restores.isEmpty()) << said;
            EXPECT_EQ(told.Restored, QStringList{"system.reg"}) << said;
            const QByteArray index = ReadAll(Pending("index.txt"));
            ASSERT_TRUE(index.startsWith("user.reg\t\trestore-")) << index.toStdString();
            const QString copy = QString::fromUtf8(index.split('\t')[2]);
            EXPECT_TRUE(QFileInfo::exists(Pending(copy))) << copy.toStdString();
            EXPECT_TRUE(std::any_of(told.Notice.begin(), told.Notice.end(), [](const QString& line) {
                return line.contains("carried out only in part: system.reg was put back; the user's hive is still "
                                     "queued");
            })) << said;
            // The next opening carries the rest out over what was written, and only then tells it carried out.
            report.clear();
            EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
            EXPECT_TRUE(Restored("user.reg"));
            told = TakeAppliedAtOpening(m.Path());
            EXPECT_EQ(told.Restores, QStringList{"restore point 1"});
            EXPECT_EQ(told.Restored, QStringList{"the user's hive"});
            notice << told.Notice;
            EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        }
        // Every key the other program wrote is in the hive or in a file the notice names.
        for (const QString& key : written) {
            const QByteArray block = "[Software\\\\" + key.toUtf8() + "]";
            bool kept = ReadAll(m.HostPath("user.reg")).contains(block);
            for (const QString& name : QDir(Pending()).entryList(QDir::Files))
                kept = kept || (ReadAll(Pending(name)).contains(block) &&
                                std::any_of(notice.begin(), notice.end(),
                                            [&](const QString& line) { return line.contains(Pending(name) + "."); }));
            EXPECT_TRUE(kept) << key.toStdString() << " is lost\n" << notice.join('\n').toStdString();
        }
        EXPECT_TRUE(QDir(Pending()).entryList({"restore-*"}, QDir::Files).isEmpty());
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
}

// A journal any program of the machine may write renames nothing but a hive file the queue can target, from
// a new file that is what the queue's own records make of it; it drops nothing from the queue and tells
// nothing of its own. Each forged journal is set aside and told, the user's files stay, and a queued restore
// is carried out as it was queued.
TEST_F(HiveQueueTest, AForgedJournalRenamesNoFileTellsNothingAndDropsNoRestore)
{
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const auto digest = [](const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    };
    const QString thesis = m.HostPath("drive_c/users/Public/Documents/thesis.txt");
    const QByteArray planted = "WINE REGISTRY Version 2\n;; planted\n";
    const QByteArray sameSystem =
        "rename\t\t.system.reg.Ab12Cd\tsystem.reg\t" + digest(system) + "\t" + digest(system) + "\n";
    const QByteArray sameUser = "rename\t\t.user.reg.Ab12Cd\tuser.reg\t" + digest(user) + "\t" + digest(user) + "\n";
    const struct
    {
        const char* name;
        bool queued;                       ///< a real restore waits in the queue
        std::function<QByteArray()> plant; ///< the journal's lines
    } cases[] = {
        {"it tells a restore and a notice of its own", false,
         [&] {
             return sameSystem + "applied\trestore\t2020_01_01-01_01_01\napplied\treplaced\tsystem.reg\t\n"
                                 "notice\tYour hives were restored from backup 2020_01_01-01_01_01\n";
         }},
        {"it replaces a user's document", false,
         [&] {
             WriteAll(m.HostPath("drive_c/users/Public/Documents/.thesis.txt.Ab12Cd"), planted);
             return "rename\tdrive_c/users/Public/Documents\t.thesis.txt.Ab12Cd\tthesis.txt\t" + digest(planted) +
                    "\t" + digest("my thesis") + "\n";
         }},
        {"it makes a new file", false,
         [&] {
             WriteAll(m.HostPath("drive_c/.autoexec.bat.Ab12Cd"), planted);
             return "rename\tdrive_c\t.autoexec.bat.Ab12Cd\tautoexec.bat\t" + digest(planted) + "\t-\n";
         }},
        {"it drops a queued restore", true, [&] { return sameSystem; }},
        {"it drops a queued restore with every hive's rename told as made", true,
         [&] { return sameSystem + sameUser; }},
        {"it keeps what the hives held before as it likes", true,
         [&] {
             WriteAll(Pending("previous-system.reg"), system);
             WriteAll(Pending("previous-user.reg"), user);
             return sameSystem + sameUser;
         }},
        {"it was told already and still renames", false,
         [&] {
             WriteAll(m.HostPath(".system.reg.Ab12Cd"), With(system, "planted"));
             return "rename\t\t.system.reg.Ab12Cd\tsystem.reg\t" + digest(With(system, "planted")) + "\t" +
                    digest(system) + "\ntold\n";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(thesis, "my thesis");
        if (c.queued) {
            ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
        }
        ASSERT_TRUE(QDir().mkpath(Pending()));
        WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\n" + c.plant());
        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        EXPECT_EQ(ReadAll(thesis), "my thesis") << report.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath("drive_c/autoexec.bat")));
        EXPECT_FALSE(ReadAll(m.HostPath("system.reg")).contains("planted"));
        EXPECT_FALSE(QFileInfo::exists(Pending("apply.txt")));
        EXPECT_TRUE(QFileInfo::exists(Pending("apply.txt.damaged-1"))) << "kept for inspection";
        // The queued restore is carried out as it was queued, never dropped unseen.
        EXPECT_EQ(Restored("system.reg"), c.queued) << report.join('\n').toStdString();
        EXPECT_EQ(Restored("user.reg"), c.queued);
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, c.queued ? QStringList{"the backup of Monday"} : QStringList{});
        EXPECT_EQ(told.Restored, c.queued ? QStringList({"system.reg", "the user's hive"}) : QStringList{});
        const QString notice = told.Notice.join('\n');
        EXPECT_TRUE(notice.contains("is not one of this program's")) << notice.toStdString();
        EXPECT_FALSE(notice.contains("restored from backup")) << notice.toStdString();
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
    // A record planted in the queue replaces no file but a hive either: its restore is dropped and told.
    ASSERT_TRUE(QDir().mkpath(Pending()));
    WriteAll(Pending("restore-7-planted.reg"), planted);
    WriteAll(Pending("index.txt"), "drive_c/users/Public/Documents/thesis.txt\t\trestore-7-planted.reg\t-\n");
    QStringList report;
    (void)ApplyPendingHiveReplacements(m.Path(), &report);
    EXPECT_EQ(ReadAll(thesis), "my thesis") << report.join('\n').toStdString();
    const TOpeningReport told = TakeAppliedAtOpening(m.Path());
    EXPECT_TRUE(told.Restored.isEmpty());
    EXPECT_TRUE(told.Notice.join('\n').contains("is no hive file of the machine"))
        << told.Notice.join('\n').toStdString();
    // Nor is such a restore queued.
    const TQueueResult refused = QueueRestore(
        m.Path(),
        {{}, {{QStringLiteral("drive_c/users/Public/Documents/thesis.txt"), QString(), Backup("user.reg"), {}}}});
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Errors.join('\n').contains("is no hive file of the machine"))
        << refused.Errors.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
}

// Whatever holds the queue up (a journal that cannot be read or is not ours, a record whose hive file lies
// beyond a link or in a folder that is gone) refuses a new restore on one line while it waits; the next
// opening puts it aside and tells it once, and the queue takes restores again.
TEST_F(HiveQueueTest, WhatHoldsTheQueueUpIsSetAsideAndToldOnceAndRefusesNewRestoresMeanwhile)
{
    m.Drive('z', "/");
    const QString other = m_outside.path() + "/prefix"; // the hives of another machine
    ASSERT_TRUE(QDir().mkpath(other));
    WriteAll(other + "/user.reg", "outside");
    const QString victim = m_outside.path() + "/victim.txt";
    WriteAll(victim, "CORVENNA HIVE REPLACEMENT 1\n");
    // A restore record planted beside the one queued: its copy is a good hive.
    const auto record = [&](const QByteArray& file) {
        WriteAll(Pending("restore-7-planted.reg"), ReadAll(Backup("user.reg")));
        WriteAll(Pending("index.txt"), ReadAll(Pending("index.txt")) + file + "\t\trestore-7-planted.reg\t-\n");
    };
    const struct
    {
        const char* name;
        bool journal; ///< a journal renamed nothing: the queue is carried out anew once it is put aside
        std::function<void()> plant;
    } cases[] = {
        {"the journal is a folder", true, [&] { ASSERT_TRUE(QDir().mkpath(Pending("apply.txt/inner"))); }},
        {"the journal is over the cap", true,
         [&] { WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\n" + QByteArray(5 << 20, '\n')); }},
        {"the journal is a link", true, [&] { ASSERT_TRUE(QFile::link(victim, Pending("apply.txt"))); }},
        {"the journal is a pipe", true,
         [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(Pending("apply.txt")).constData(), 0600), 0); }},
        {"the journal is not ours", true, [&] { WriteAll(Pending("apply.txt"), "something else\n"); }},
        {"the journal renames in a folder reached through names holding a NUL", true,
         [&] {
             WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\t" + Nul("drive_c/..|x/..|x/") +
                                                QFileInfo(m_outside.path()).fileName().toUtf8() +
                                                "\t.victim.txt.Ab12Cd\tvictim.txt\t-\t-\n");
         }},
        {"the journal renames nothing and tells a restore", true,
         [&] {
             WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nnotice\tYour hives were restored from "
                                            "backup\napplied\trestore\tthe backup of Monday\napplied\treplaced\t"
                                            "user.reg\t\t\x1b[31mred\nused\trestore-1-system.reg\n");
         }},
        {"the journal tells the restore of a file it does not rename", true,
         [&] {
             const QByteArray digest =
                 QCryptographicHash::hash(ReadAll(m.HostPath("user.reg")), QCryptographicHash::Sha256).toHex();
             WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\t\t.user.reg.Ab12Cd\tuser.reg\t" +
                                                digest +
                                                "\t-\nnotice\tYour hives were restored from backup\n"
                                                "applied\treplaced\tsystem.reg\t\n");
         }},
        {"the journal renames a name holding a NUL", true,
         [&] {
             WriteAll(Pending("apply.txt"),
                      Nul("CORVENNA HIVE REPLACEMENT 1\nrename\t\t.user.reg|.Ab12Cd\tuser.reg|\t-\t-\n"));
         }},
        {"a record runs through the drive of the host's root", false,
         [&] { record("dosdevices/z:" + QFile::encodeName(other) + "/user.reg"); }},
        {"a record's folder is a link", false,
         [&] {
             ASSERT_TRUE(QFile::link(other, m.HostPath("drive_c/users/carol")));
             record("drive_c/users/carol/NTUSER.DAT");
         }},
        {"a record's profile folder is gone", false, [&] { record("drive_c/users/gone/NTUSER.DAT"); }},
    };
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const TRestoreRequest restoreUser{{}, {{QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            QueueRestore(m.Path(), {{}, {{QStringLiteral("system.reg"), QString(), Backup("system.reg"), {}}}}).Ok);
        c.plant();
        const QByteArray index = ReadAll(Pending("index.txt"));
        const TQueueResult refused = QueueRestore(m.Path(), restoreUser);
        EXPECT_FALSE(refused.Ok);
        ASSERT_EQ(refused.Errors.size(), 1) << refused.Errors.join('\n').toStdString();
        EXPECT_TRUE(refused.Errors[0].startsWith("nothing was restored: ")) << refused.Errors[0].toStdString();
        EXPECT_EQ(ReadAll(Pending("index.txt")), index) << "nothing was queued";

        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        EXPECT_EQ(Restored("system.reg"), c.journal) << report.join('\n').toStdString();
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user);
        EXPECT_EQ(ReadAll(other + "/user.reg"), "outside");
        EXPECT_EQ(ReadAll(victim), "CORVENNA HIVE REPLACEMENT 1\n");
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_FALSE(told.Notice.isEmpty()) << report.join('\n').toStdString();
        // Only what the program did is told: nothing a planted journal says.
        EXPECT_TRUE(told.Restores.isEmpty()) << told.Restores.join('\n').toStdString();
        EXPECT_FALSE(told.Restored.contains(QStringLiteral("user.reg")));
        EXPECT_FALSE(told.Notice.join('\n').contains(QStringLiteral("restored from backup")))
            << told.Notice.join('\n').toStdString();
        EXPECT_FALSE(report.contains(QStringLiteral("replaced: %1/user.reg").arg(m.Path())))
            << report.join('\n').toStdString();
        EXPECT_FALSE(QFileInfo(Pending("apply.txt")).exists() || QFileInfo(Pending("apply.txt")).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        // Told once; nothing waits any more, and a new restore is taken.
        report.clear();
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
        const TQueueResult again = QueueRestore(m.Path(), restoreUser);
        EXPECT_TRUE(again.Ok) << again.Errors.join('\n').toStdString();

        QFile::remove(m.HostPath("drive_c/users/carol"));
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
    }
}

// A damaged hive is what a restore is for: a queued restore replaces a hive file that no longer loads or
// is missing, keeps what a damaged file held and says where; a compaction of such a file is dropped and
// told. Neither waits for another opening, and the queue takes a new restore afterwards.
TEST_F(HiveQueueTest, ARestoreReplacesAHiveThatNoLongerLoadsOrIsMissing)
{
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    // The line naming where a hive file's keys belong.
    const auto place = [](const QByteArray& text) {
        const qsizetype at = text.indexOf(";; All keys relative to ");
        return at < 0 ? QByteArray() : text.mid(at, text.indexOf('\n', at) - at);
    };
    const struct
    {
        const char* name;
        QString file;
        std::function<void(const QString& path)> damage;
        bool kept; ///< what the file held is kept for inspection
    } cases[] = {
        {"system.reg has a broken key line", "system.reg",
         [](const QString& path) { WriteAll(path, "WINE REGISTRY Version 2\n[broken\n"); }, true},
        {"user.reg is no registry file", "user.reg", [](const QString& path) { WriteAll(path, "garbage\n"); }, true},
        {"system.reg is missing", "system.reg", [](const QString& path) { QFile::remove(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
        c.damage(m.HostPath(c.file));
        const QByteArray damaged = ReadAll(m.HostPath(c.file));
        QStringList report;
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        for (const QString& file : {QStringLiteral("system.reg"), QStringLiteral("user.reg")}) {
            QString why;
            EXPECT_TRUE(HiveFileLoads(m.HostPath(file), &why)) << why.toStdString();
            EXPECT_TRUE(Restored(file)) << file.toStdString();
            EXPECT_EQ(place(ReadAll(m.HostPath(file))), place(ReadAll(Backup(file)))) << file.toStdString();
            EXPECT_FALSE(place(ReadAll(m.HostPath(file))).isEmpty());
        }
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, QStringList{"the backup of Monday"});
        EXPECT_EQ(told.Restored, (QStringList{"system.reg", "the user's hive"}));
        const QStringList aside = QDir(Pending()).entryList({c.file + ".damaged-*"}, QDir::Files);
        if (c.kept) {
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(ReadAll(Pending(aside[0])), damaged);
            EXPECT_TRUE(told.Notice.join('\n').contains(Pending(aside[0]))) << told.Notice.join('\n').toStdString();
        } else {
            EXPECT_TRUE(aside.isEmpty());
        }
        EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
    // A compaction of a hive that no longer loads is dropped and told once.
    WriteAll(Backup("user-compact.reg"), With(user, "compacted"));
    const QByteArray stamp = QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(QueueCompaction(m.Path(),
                                {{}, {{QStringLiteral("user.reg"), QString(), Backup("user-compact.reg"), {}, stamp}}})
                    .Ok);
    WriteAll(m.HostPath("user.reg"), "WINE REGISTRY Version 2\n[broken\n");
    QStringList report;
    EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), "WINE REGISTRY Version 2\n[broken\n");
    const TOpeningReport dropped = TakeAppliedAtOpening(m.Path());
    EXPECT_TRUE(dropped.Compacted.isEmpty());
    EXPECT_EQ(dropped.Notice.size(), 1) << dropped.Notice.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
    const TQueueResult again =
        QueueRestore(m.Path(), {{}, {{QStringLiteral("user.reg"), QString(), Backup("user.reg"), {}}}});
    EXPECT_TRUE(again.Ok) << again.Errors.join('\n').toStdString();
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

// A replacement the opening decided and was killed in, at any step (before its journal, between its renames,
// before or after it told them, after it rewrote the queue), is completed by the next opening, which tells
// what was carried out once and what was dropped once, and leaves no journal, record or copy behind.
TEST_F(HiveQueueTest, AReplacementKilledAtAnyStepIsCompletedAndToldOnce)
{
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const QByteArray userdef = ReadAll(m.HostPath("userdef.reg"));
    WriteAll(Backup("userdef-compact.reg"), userdef);
    const std::pair<const char*, int> steps[] = {{"noticed", 1}, {"dropped", 1},         {"journaled", 1},
                                                 {"renamed", 1}, {"renamed", 2},         {"told", 1},
                                                 {"marked", 1},  {"queue rewritten", 1}, {"copies removed", 1}};
    for (const auto& [step, n] : steps) {
        SCOPED_TRACE(std::string(step) + " " + std::to_string(n));
        ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
        // A compaction made before userdef.reg changed: dropped and told.
        ASSERT_TRUE(
            QueueCompaction(
                m.Path(),
                {{},
                 {{QStringLiteral("userdef.reg"), QString(), Backup("userdef-compact.reg"), {}, QByteArray(64, 'a')}}})
                .Ok);
        ASSERT_TRUE(StoppedAt(step, n));
        QStringList report;
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(Restored("system.reg")) << report.join('\n').toStdString();
        EXPECT_TRUE(Restored("user.reg"));
        EXPECT_EQ(ReadAll(m.HostPath("userdef.reg")), userdef);
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Restores, QStringList{QStringLiteral("the backup of Monday")});
        EXPECT_EQ(told.Restored, (QStringList{"system.reg", "the user's hive"}));
        ASSERT_EQ(told.Notice.size(), 1) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(told.Notice[0].contains("userdef.reg was not replaced by its compacted copy"))
            << told.Notice[0].toStdString();
        EXPECT_TRUE(QDir(Pending()).entryList({"apply.txt*", "index.txt*", "restore-*", "compact-*"}).isEmpty())
            << QDir(Pending()).entryList().join(' ').toStdString();
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
}

// A hive put back to a copy that holds no key (an empty userdef.reg, as a restore point keeps it) gets the
// same new text at every opening that works it out, so the opening after a kill completes the journal
// its killed predecessor wrote instead of taking it for a planted one.
TEST_F(HiveQueueTest, AnEmptyHivePutBackIsCompletedAfterAKillAtAnyStep)
{
    const QByteArray empty = ReadAll(m.HostPath("userdef.reg"));
    ASSERT_FALSE(empty.contains("\n[")) << empty.constData();
    WriteAll(Backup("userdef.reg"), empty);
    const QByteArray withKey = empty + "\n[Software\\\\Kill] 1700000000\n\"Round\"=\"one\"\n";
    const TRestoreRequest request{QStringLiteral("restore point 1"),
                                  {{QStringLiteral("userdef.reg"), QString(), Backup("userdef.reg"), {}}}};
    const std::pair<const char*, int> steps[] = {{"journaled", 1}, {"renamed", 1}, {"told", 1}, {"marked", 1}};
    for (const auto& [step, n] : steps) {
        SCOPED_TRACE(std::string(step) + " " + std::to_string(n));
        // Once as the machine wrote it (no key line at all), once as a restore left it (its root written).
        for (const bool rewritten : {false, true}) {
            WriteAll(m.HostPath("userdef.reg"), withKey);
            if (rewritten) {
                ASSERT_TRUE(QueueRestore(m.Path(), request).Ok);
                QStringList report;
                ASSERT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
                (void)TakeAppliedAtOpening(m.Path());
                ASSERT_TRUE(ReadAll(m.HostPath("userdef.reg")).contains("\n[] ")) << "the root is written";
                WriteAll(m.HostPath("userdef.reg"), ReadAll(m.HostPath("userdef.reg")) + withKey.mid(empty.size()));
            }
            ASSERT_TRUE(QueueRestore(m.Path(), request).Ok);
            ASSERT_TRUE(StoppedAt(step, n));
            QStringList report;
            EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
            EXPECT_FALSE(report.join('\n').contains("dropped")) << report.join('\n').toStdString();
            EXPECT_FALSE(ReadAll(m.HostPath("userdef.reg")).contains("Kill"));
            const TOpeningReport told = TakeAppliedAtOpening(m.Path());
            EXPECT_EQ(told.Restores, QStringList{QStringLiteral("restore point 1")});
            EXPECT_TRUE(told.Notice.isEmpty()) << told.Notice.join('\n').toStdString();
            EXPECT_TRUE(QDir(Pending()).entryList({"apply.txt*", "index.txt*", "restore-*"}).isEmpty())
                << QDir(Pending()).entryList().join(' ').toStdString();
        }
    }
}

// A compaction killed at any step of its replacement is completed and told once as well.
TEST_F(HiveQueueTest, ACompactionKilledAtAnyStepIsCompletedAndToldOnce)
{
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    WriteAll(Backup("user-compact.reg"), With(user, "compacted"));
    const QByteArray stamp = QCryptographicHash::hash(user, QCryptographicHash::Sha256).toHex();
    for (const char* step : {"journaled", "renamed", "told", "marked", "queue rewritten", "copies removed"}) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(
            QueueCompaction(m.Path(),
                            {{}, {{QStringLiteral("user.reg"), QString(), Backup("user-compact.reg"), {}, stamp}}})
                .Ok);
        ASSERT_TRUE(StoppedAt(step));
        QStringList report;
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(ReadAll(m.HostPath("user.reg")).contains("\"Name\"=\"compacted\""))
            << report.join('\n').toStdString();
        const TOpeningReport told = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(told.Compacted, QStringList{"user.reg"});
        EXPECT_TRUE(told.Notice.isEmpty()) << told.Notice.join('\n').toStdString();
        EXPECT_TRUE(QDir(Pending()).entryList({"apply.txt*", "index.txt*", "compact-*"}).isEmpty())
            << QDir(Pending()).entryList().join(' ').toStdString();
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("user.reg"), user);
    }
}

// The notice and what the openings carried out stay until their shower acknowledges them: given twice
// when a run is killed before it acknowledges, and a line added after they were given stays for the next.
TEST_F(HiveQueueTest, WhatTheOpeningTellsStaysUntilItIsAcknowledged)
{
    ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
    WriteAll(Pending("notice.txt"), "system.reg was not replaced by its compacted copy.\n");
    QStringList report;
    ASSERT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
    const TOpeningReport given = AppliedAtOpening(m.Path());
    EXPECT_EQ(given.Restores, QStringList{"the backup of Monday"});
    EXPECT_EQ(given.Notice, QStringList{"system.reg was not replaced by its compacted copy."});
    const TOpeningReport again = AppliedAtOpening(m.Path());
    EXPECT_EQ(again.Restores, given.Restores) << "given again until it is acknowledged";
    EXPECT_EQ(again.Notice, given.Notice);
    QList<QByteArray> read;
    EXPECT_EQ(PendingHiveNotice(m.Path(), &read), given.Notice);
    WriteAll(Pending("notice.txt"), ReadAll(Pending("notice.txt")) + "A later line.\n");
    AcknowledgeOpeningReport(m.Path(), given);
    const TOpeningReport left = TakeAppliedAtOpening(m.Path());
    EXPECT_TRUE(left.Restores.isEmpty());
    EXPECT_TRUE(left.Restored.isEmpty());
    EXPECT_EQ(left.Notice, QStringList{"A later line."});
    EXPECT_TRUE(TakeAppliedAtOpening(m.Path()).IsEmpty());
    EXPECT_FALSE(QFileInfo::exists(Pending("notice.txt")));
    EXPECT_FALSE(QFileInfo::exists(Pending("applied.txt")));
}

// A journal set aside tells what its lines did as the files show it: a replacement stopped after its first
// rename, whose queue was then damaged, put its new system.reg in place and had not replaced user.reg.
TEST_F(HiveQueueTest, AJournalSetAsideTellsWhatItsLinesDid)
{
    ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
    ASSERT_TRUE(StoppedAt("renamed", 1));
    ASSERT_TRUE(QFileInfo::exists(Pending("apply.txt")));
    ASSERT_TRUE(Restored("system.reg"));
    ASSERT_FALSE(Restored("user.reg"));
    WriteAll(Pending("index.txt"), "no record\n");
    QStringList report;
    (void)ApplyPendingHiveReplacements(m.Path(), &report);
    EXPECT_TRUE(QFileInfo::exists(Pending("apply.txt.damaged-1")));
    const QString notice = TakeAppliedAtOpening(m.Path()).Notice.join('\n');
    EXPECT_FALSE(notice.contains("renamed no hive")) << notice.toStdString();
    EXPECT_TRUE(notice.contains("It had put its new system.reg in place; it had not replaced user.reg."))
        << notice.toStdString();

    // One that cannot be read says that what its lines did is not known.
    ASSERT_TRUE(QDir(Pending()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Pending()));
    WriteAll(Pending("apply.txt"), "CORVENNA HIVE REPLACEMENT 1\nrename\tbroken\n");
    (void)ApplyPendingHiveReplacements(m.Path(), &report);
    const QString damaged = TakeAppliedAtOpening(m.Path()).Notice.join('\n');
    EXPECT_TRUE(damaged.contains("What its lines did cannot be told")) << damaged.toStdString();
    EXPECT_FALSE(damaged.contains("renamed no hive")) << damaged.toStdString();
}

// A queued restore notes beside the index (which keeps its form) what each part it puts back held. Carried
// out over a part changed since, it keeps the file as it was for good in place of its previous text and
// tells it once, also when the opening was stopped after its first rename; a record without a note, or
// with a note of another copy, is carried out as always, nothing said.
TEST_F(HiveQueueTest, ARestoreOverAPartChangedSinceItWasQueuedKeepsTheFileAndTellsIt)
{
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QString told = "the user's hive changed after the restore was queued (by this program or another); "
                         "those changes are not in the restored registry. The file " +
                         m.HostPath("user.reg") + " as it was before the restore is kept as " +
                         Pending("user.reg.changed-1") + ".";
    const struct
    {
        const char* name;
        std::function<void()> meanwhile; ///< after the restore is queued and the user's hive changed
        const char* stop;                ///< where an opening is stopped first ("" none)
        bool tells;
    } cases[] = {
        {"noted", [] {}, "", true},
        {"noted, the opening stopped after its journal", [] {}, "journaled", true},
        {"noted, the opening stopped after its first rename", [] {}, "renamed", true},
        {"noted, the opening stopped after it told", [] {}, "told", true},
        {"queued without a note", [&] { ASSERT_TRUE(QFile::remove(Pending("queued-parts.txt"))); }, "", false},
        {"noted of another copy",
         [&] {
             QByteArray parts = ReadAll(Pending("queued-parts.txt"));
             const qsizetype at = parts.indexOf("restore-0-user.reg\t") + qsizetype(strlen("restore-0-user.reg\t"));
             parts.replace(at, 64, QByteArray(64, '0'));
             WriteAll(Pending("queued-parts.txt"), parts);
         },
         "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(Pending()));
        WriteAll(Pending("previous-user.reg"), "from an earlier replacement");
        ASSERT_TRUE(QueueRestore(m.Path(), Both(QStringLiteral("the backup of Monday"))).Ok);
        EXPECT_TRUE(ReadAll(Pending("index.txt")).contains("\trestore-0-user.reg\t-\t")) << "the index keeps its form";
        EXPECT_TRUE(ReadAll(Pending("queued-parts.txt")).contains("restore-0-user.reg\t"));
        WriteAll(m.HostPath("user.reg"), With(user, "later"));
        c.meanwhile();
        if (*c.stop) {
            ASSERT_TRUE(StoppedAt(c.stop));
        }
        QStringList report;
        EXPECT_TRUE(ApplyPendingHiveReplacements(m.Path(), &report)) << report.join('\n').toStdString();
        EXPECT_TRUE(Restored("system.reg"));
        EXPECT_TRUE(Restored("user.reg")) << "restored all the same";
        const TOpeningReport opening = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(opening.Restores, QStringList{"the backup of Monday"});
        const QString notice = opening.Notice.join('\n');
        EXPECT_EQ(notice.count("changed after the restore was queued"), c.tells ? 1 : 0) << notice.toStdString();
        EXPECT_FALSE(notice.contains("not one of this program's")) << notice.toStdString();
        if (c.tells) {
            EXPECT_TRUE(notice.contains(told)) << notice.toStdString();
            EXPECT_EQ(ReadAll(Pending("user.reg.changed-1")), With(user, "later"));
            EXPECT_FALSE(QFileInfo::exists(Pending("previous-user.reg"))) << "the kept copy takes its place";
            EXPECT_FALSE(QFileInfo::exists(Pending("user.reg.changed-2"))) << "one copy, also over a stop";
        } else {
            EXPECT_EQ(ReadAll(Pending("previous-user.reg")), With(user, "later"));
            EXPECT_FALSE(QFileInfo::exists(Pending("user.reg.changed-1")));
        }
        EXPECT_EQ(ReadAll(Pending("previous-system.reg")), system) << "an unchanged hive's previous text as always";
        EXPECT_FALSE(QFileInfo::exists(Pending("queued-parts.txt")));
        EXPECT_FALSE(QFileInfo::exists(Pending("index.txt")));
        ASSERT_TRUE(QDir(Pending()).removeRecursively());
        WriteAll(m.HostPath("system.reg"), system);
        WriteAll(m.HostPath("user.reg"), user);
    }
}

// What a part holds is told apart from the rest of its file: a change elsewhere in the file is none, a key
// added below it or a value changed in it is one, and a part or file that is not there is told as such.
TEST(HivePartDigestTest, OnlyAChangeInsideThePartChangesItsDigest)
{
    const QByteArray base = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                            "[Software\\\\Acme] 1700000000\n\"Name\"=\"live\"\n\n"
                            "[Software\\\\Classes\\\\.acme] 1700000000\n@=\"Acme.Doc\"\n\n"
                            "[Other] 1700000000\n\"v\"=\"1\"\n";
    const QString part = QStringLiteral("Software\\Classes");
    const QByteArray noted = hivelist::PartDigest(&base, part);
    QByteArray outside = base;
    outside.replace("\"v\"=\"1\"", "\"v\"=\"2\"");
    outside += "\n[Wine\\\\Added] 1700000001\n\"by\"=\"wine\"\n";
    EXPECT_EQ(hivelist::PartDigest(&outside, part), noted);
    EXPECT_NE(hivelist::PartDigest(&outside, QString()), hivelist::PartDigest(&base, QString()));
    QByteArray inside = base + "\n[Software\\\\Classes\\\\.wine] 1700000001\n@=\"Wine.Doc\"\n";
    EXPECT_NE(hivelist::PartDigest(&inside, part), noted);
    inside = base;
    inside.replace("@=\"Acme.Doc\"", "@=\"Other.Doc\"");
    EXPECT_NE(hivelist::PartDigest(&inside, part), noted);
    EXPECT_EQ(hivelist::PartDigest(&base, QStringLiteral("Software\\Gone")), "-");
    EXPECT_EQ(hivelist::PartDigest(nullptr, part), "-");
}

// Wine names a hive's place "\\Machine" in older versions and "REGISTRY\\Machine" since: a backup taken in
// one spelling is restored over a hive Wine has since written in the other, both ways.
TEST_F(HiveQueueTest, ABackupIsRestoredWhicheverSpellingOfItsPlaceWineWrote)
{
    const auto respell = [](const QString& file, const QByteArray& from, const QByteArray& to) {
        QByteArray text = ReadAll(file);
        ASSERT_TRUE(text.contains(";; All keys relative to " + from)) << text.left(120).toStdString();
        WriteAll(file, text.replace(";; All keys relative to " + from, ";; All keys relative to " + to));
    };
    for (const bool liveNewer : {true, false}) {
        SCOPED_TRACE(liveNewer ? "hives in the newer spelling" : "backups in the newer spelling");
        SetUp();
        const QString sid = TTempMachine::UserSid();
        const QByteArray older = "\\\\User\\\\" + sid.toUtf8();
        const QByteArray newer = "REGISTRY\\\\User\\\\" + sid.toUtf8();
        respell(liveNewer ? m.HostPath("system.reg") : Backup("system.reg"), "\\\\Machine", "REGISTRY\\\\Machine");
        respell(liveNewer ? m.HostPath("user.reg") : Backup("user.reg"), older, newer);
        const TQueueResult queued = QueueRestore(m.Path(), Both(QStringLiteral("respelled")));
        ASSERT_TRUE(queued.Ok) << queued.Errors.join('\n').toStdString();
        m.Open();
        TMachine::Close();
        EXPECT_TRUE(Restored("system.reg"));
        EXPECT_TRUE(Restored("user.reg"));
        const TOpeningReport report = TakeAppliedAtOpening(m.Path());
        EXPECT_EQ(report.Restores, QStringList{"respelled"});
        EXPECT_TRUE(report.Notice.isEmpty()) << report.Notice.join('\n').toStdString();
    }
}
