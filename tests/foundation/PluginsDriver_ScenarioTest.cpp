// The driver lists what the plug-in page would show, from a program folder with the samples.

#include "support/uTempMachine.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>

using cvn::test::TTempMachine;

namespace {

// Runs the dev driver's plugins command against a temporary machine whose program folder holds
// copies of the sample plug-in libraries, and checks its tab-separated listing. RunPlugins points
// the driver at that folder through the CVN_PROGRAM_DIR environment variable and collects the exit
// code and standard output, while Put places each library with a chosen permission mode. The test
// runs the command three times: once with the group-writable copy refused, once without --brief,
// and once after that copy is set to 0755 so it loads.
struct TRun
{
    int exitCode = -1;
    QString out;
};

TRun RunPlugins(const TTempMachine& machine, const QString& programFolder, const QStringList& extra)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CVN_PROGRAM_DIR"), programFolder);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(CVN_DEV_PROGRAM),
            QStringList{QStringLiteral("plugins"), QStringLiteral("--machine"), machine.Path()} + extra);
    TRun run;
    // On timeout the run keeps exitCode -1 and empty output, so every caller's check for exit code
    // 0 fails.
    if (!p.waitForFinished(120000))
        return run;
    run.exitCode = p.exitCode();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    return run;
}

// Inside this void helper, a failing ASSERT returns only from Put and not from the test.
void Put(const QString& source, const QString& target, mode_t mode)
{
    // QFile::copy does not overwrite an existing file, so any earlier target is removed first.
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(source, target));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), mode), 0);
}

} // namespace

TEST(PluginsDriverTest, ListsFilesCategoriesGroupsEntriesAndTheCount)
{
    TTempMachine m;
    m.Folder(QStringLiteral("Corvenna"));
    m.WriteHives();
    const QString program = m.HostPath(QStringLiteral("drive_c/Corvenna"));
    // The libraries are accepted or refused by their mode bits. The folder gets a fixed 0755 so
    // that every run starts from the same state.
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    Put(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/sample64.dll"), program + QStringLiteral("/sample64.dll"), 0755);
    // Mode 0775 makes this copy writable by its group, which the expected listing reports as
    // refused with that reason.
    Put(QStringLiteral(CVN_SAMPLE_PLUGIN_DIR "/hostile64.dll"), program + QStringLiteral("/copy64.dll"), 0775);

    // The backup folder is given with a trailing backslash, and the expected backup line shows it
    // without one.
    const TRun run = RunPlugins(
        m, program, {QStringLiteral("--backup"), QStringLiteral("C:\\Backups\\"), QStringLiteral("--brief")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.out);
    const QString expected = QStringLiteral(
        "file\tcopy64.dll\trefused\tthe file is writable by its group\n"
        "file\tsample64.dll\tloaded\n"
        "language\tC:\\Corvenna\\english.rmlan\n"
        "backup\tC:\\Backups\tok\n"
        "category\t3\tBrowser helpers\t1\n"
        "  command\t1\tReload all\tenabled\n"
        "  group\tToolbars\t0\n"
        "    entry\t0\tswitchable\tSearch bar | Adds a search box\n"
        "  group\tPlug-in settings\t5\n"
        "    entry\t5\t-\tSettings received | Language file: C:\\Corvenna\\english.rmlan | Program: corvenna | "
        "Backup folder: C:\\Backups\n"
        "category\t7\tStartup programs\t2\n"
        "  command\t1\tReload all\tenabled\n"
        "  command\t1\tReload all\tenabled\n"
        "  group\tRun at logon\t2\n"
        "    entry\t0\tswitchable\talpha helper | C:\\Program Files\\Alpha\\helper.exe\n"
        "    entry\t6\tread-only\tMail notifier | C:\\Program Files\\Mail\\notify.exe\n"
        "    entry\t1\tswitchable\tZeta updater | C:\\Program Files\\Zeta\\update.exe /quiet | "
        "HKCU\\Software\\Microsoft\\Windows\\Run | Reloaded 0 times\n"
        "  group\tServices\t2\n"
        "    entry\t0\tswitchable,invalid\tMissing tool | C:\\gone\\tool.exe\n"
        "    entry\t1\tswitchable\tPrint spooler | Starts with the machine\n"
        "  group\tScheduled\t1\n"
        "    entry\t1\tswitchable\tNightly cleanup | Runs at 02:00\n"
        "count\t2\n");
    // The whole output is compared, so any change in order, tabs or indentation fails the test.
    EXPECT_EQ(run.out, expected);

    // Without --brief every group and entry lists its visible commands.
    const TRun full = RunPlugins(m, program, {QStringLiteral("--backup"), QStringLiteral("C:\\Backups")});
    ASSERT_EQ(full.exitCode, 0);
    EXPECT_TRUE(full.out.contains(QStringLiteral("    entry\t0\tswitchable\tSearch bar | Adds a search box\n"
                                                 "      command\t1\tSwitch on\tenabled\n"
                                                 "      command\t2\tSwitch off\tdisabled\n"
                                                 "      command\t3\tReload list\tenabled\n"
                                                 "      command\t4\tShow in editor\tenabled\n")));

    // The hostile library, once acceptable, is listed without harm and cut at the page's limits.
    ASSERT_EQ(::chmod(QFile::encodeName(program + QStringLiteral("/copy64.dll")).constData(), 0755), 0);
    // This run has no --backup, and only chosen lines are checked, not the full text.
    const TRun hostile = RunPlugins(m, program, {QStringLiteral("--brief")});
    ASSERT_EQ(hostile.exitCode, 0);
    EXPECT_TRUE(hostile.out.contains(QStringLiteral("file\tcopy64.dll\tloaded\n")));
    EXPECT_TRUE(hostile.out.contains(QStringLiteral("category\t101\tHostile\t22\n")));
    EXPECT_TRUE(hostile.out.contains(QStringLiteral("\n  cut\n")));
    // The final count reads 5 here, where it read 2 before the copy loaded.
    EXPECT_TRUE(hostile.out.endsWith(QStringLiteral("count\t5\n")));
}
