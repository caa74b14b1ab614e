// The fix and its undo file from outside: cvn-dev fixes a copy of the demo machine with an undo
// file, cvn-dev restore writes the file back, and the registry is as it was before the fix.

#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace cvn {

namespace {

// The result of one driver run. code stays -1 when the process timed out or did not end normally,
// so a test expecting 0 fails in those cases too.
struct TRun
{
    int code = -1;
    QString out;
    QString err;
};

// Runs the driver found by test::DriverPath() with args and waits up to 120000 ms (two minutes).
// On a timeout it kills the process and waits again so nothing outlives the QProcess, and it
// returns code -1 with a note in err.
TRun RunDev(const QStringList& args)
{
    QProcess p;
    p.start(test::DriverPath(), args);
    TRun r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("cvn-dev did not end");
        return r;
    }
    // A crashed process has no meaningful exit code, so it is mapped to -1 rather than trusted.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Returns the text of "reg dump" for the machine. A failing dump records a non-fatal failure but
// still returns its output, so comparisons between dumps fail as well.
QString Dump(const QString& machine)
{
    const TRun r = RunDev({QStringLiteral("reg"), QStringLiteral("dump"), QStringLiteral("--machine"), machine});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return r.out;
}

} // namespace

TEST(UndoRestore_Scenario, FixThenRestoreGivesTheRegistryBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString machine = dir.filePath(QStringLiteral("machine"));
    ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(machine));
    // The undo file sits in the temporary folder, so it is removed with it. The restore is
    // expected to name this exact path after "stamped\t".
    const QString undo = dir.filePath(QStringLiteral("2026_01_02_030405.reg"));
    const QString before = Dump(machine);
    ASSERT_FALSE(before.isEmpty());

    const TRun fix =
        RunDev({QStringLiteral("fix"), QStringLiteral("--machine"), machine, QStringLiteral("--undo"), undo});
    ASSERT_EQ(fix.code, 0) << fix.err.toStdString();
    // Without this guard a fix that changed nothing would make the later equality with before pass
    // trivially.
    ASSERT_NE(Dump(machine), before) << "the fix changed nothing, so the restore proves nothing";

    const TRun restore = RunDev({QStringLiteral("restore"), QStringLiteral("--machine"), machine, undo});
    ASSERT_EQ(restore.code, 0) << restore.out.toStdString() << restore.err.toStdString();
    // The restore reports tab-separated lines. The test needs a line naming the stamped undo file
    // and a failure count of exactly 0.
    EXPECT_TRUE(restore.out.contains(QStringLiteral("stamped\t") + undo)) << restore.out.toStdString();
    EXPECT_TRUE(restore.out.contains(QStringLiteral("failed\t0"))) << restore.out.toStdString();
    EXPECT_EQ(Dump(machine), before);

    // The stamped file still reads as registry-editor text and restores the same once more.
    const TRun again = RunDev({QStringLiteral("restore"), QStringLiteral("--machine"), machine, undo});
    // A second restore of the same file must also exit 0 and leave the dump unchanged.
    EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(Dump(machine), before);
}

TEST(UndoRestore_Scenario, RestoreBelowOneKeyAndBadInput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString machine = dir.filePath(QStringLiteral("machine"));
    ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(machine));
    const QString file = dir.filePath(QStringLiteral("two.reg"));
    // REGEDIT4 text with CRLF line ends holding two keys, each with one string value.
    test::WriteAll(file, QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\CvnA]\r\n\"a\"=\"1\"\r\n\r\n"
                                    "[HKEY_CURRENT_USER\\Software\\CvnB]\r\n\"b\"=\"2\"\r\n"));
    // --key uses the short HKCU form, while the file spells out HKEY_CURRENT_USER, and it selects
    // only the second section.
    const TRun one = RunDev({QStringLiteral("restore"), QStringLiteral("--machine"), machine, file,
                             QStringLiteral("--key"), QStringLiteral("HKCU\\Software\\CvnB")});
    ASSERT_EQ(one.code, 0) << one.out.toStdString() << one.err.toStdString();
    EXPECT_TRUE(one.out.contains(QStringLiteral("written\t2"))) << one.out.toStdString(); // key and value
    const QString dump = Dump(machine);
    EXPECT_TRUE(dump.contains(QStringLiteral("CvnB"))) << "the chosen key is written";
    // CvnA is in the file but outside the chosen key, so finding it in the dump would show the
    // filter did not hold.
    EXPECT_FALSE(dump.contains(QStringLiteral("CvnA"))) << "nothing outside it is";

    // extra is appended after "restore --machine <machine>", and why is both the failure message
    // and text that stderr must contain.
    struct TCase
    {
        QStringList extra;
        const char* why;
    };
    const TCase cases[] = {
        {{dir.filePath(QStringLiteral("missing.reg"))}, "no such file"},
        {{file, QStringLiteral("--key"), QStringLiteral("HKCU\\Software\\Nowhere")}, "hold no key"},
    };
    for (const TCase& c : cases) {
        const TRun bad = RunDev(QStringList{QStringLiteral("restore"), QStringLiteral("--machine"), machine} + c.extra);
        // Exit code 2 marks bad input: first a file that does not exist, then a valid file with no
        // section under the given key.
        EXPECT_EQ(bad.code, 2) << c.why;
        EXPECT_TRUE(bad.err.contains(QString::fromUtf8(c.why))) << bad.err.toStdString();
    }
    const QByteArray malformed("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\CvnC]\r\n\"c\"=bogus\r\n");
    test::WriteAll(dir.filePath(QStringLiteral("bad.reg")), malformed);
    const TRun bad = RunDev(
        {QStringLiteral("restore"), QStringLiteral("--machine"), machine, dir.filePath(QStringLiteral("bad.reg"))});
    EXPECT_EQ(bad.code, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("line 3"))) << bad.err.toStdString();
    // The key line before the bad line is not in the registry afterwards, so nothing of a file
    // that fails to parse is written.
    EXPECT_FALSE(Dump(machine).contains(QStringLiteral("CvnC")));
}

} // namespace cvn
