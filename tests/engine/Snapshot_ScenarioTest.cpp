// Snapshots on the road a user takes: snapshot A, change the machine, snapshot B, write the undo
// file, import it, snapshot C: C equals A (and the redo file brings B back). Then the same through
// cvn-dev.

#include "engine/uRegSnapshots.h"

#include "platform/uRegTreeLib.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// The machine hive text loaded as the starting state: Software\Corvenna with three values, its
// Branch and Branch\Leaf subkeys, and a Software\Other key that no scenario touches, so it can
// serve as a key without changes.
constexpr const char* kSystem = R"([Software\\Corvenna] 1700000000
"Name"="value"
"Gone"=dword:00000001
"Typed"="5"
[Software\\Corvenna\\Branch] 1700000000
@="default"
[Software\\Corvenna\\Branch\\Leaf] 1700000000
"Deep"=hex(7):41,00,00,00,42,00,00,00,00,00
[Software\\Other] 1700000000
"Keep"="same"
)";

constexpr const char* kUser = R"([Software\\Tool] 1700000000
"Opt"="on"
)";

void Set(HKEY root, const QString& path, const QString& name, DWORD type, const QByteArray& data)
{
    HKEY key = 0;
    // An ASSERT in a void function returns only from this helper, so the caller goes on after a
    // failure here.
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, type, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void DeleteTree(HKEY root, const QString& path)
{
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // RegEnumKeyExW reads len as the buffer size and writes back the name length, so len must be
    // reset before each call.
    char16_t name[300];
    DWORD len = 300;
    // Index 0 is always asked for, because each deleted subkey moves the rest down; children are
    // removed before their parent so that RegDeleteKeyW at the end finds the key empty.
    while (RegEnumKeyExW(key, 0, name, &len, nullptr) == ERROR_SUCCESS) {
        DeleteTree(key, QString::fromUtf16(name, len));
        len = 300;
    }
    RegCloseKey(key);
    ASSERT_EQ(RegDeleteKeyW(root, path), ERROR_SUCCESS);
}

/// Every change a registry may see: values added, changed (data, type, size), deleted; keys
/// added with branches and deleted with branches; in the machine's and in the user's hive.
void ChangeTheMachine()
{
    const QString sw = QStringLiteral("Software\\Corvenna");
    // Replaces the data of an existing value with 8 bytes, which the diff counts as one removed
    // and one added value.
    Set(HKEY_LOCAL_MACHINE, sw, QStringLiteral("Name"), REG_SZ, QByteArray("n\0e\0w\0\0\0", 8));
    // Keeps the name but changes the type from string to dword.
    Set(HKEY_LOCAL_MACHINE, sw, QStringLiteral("Typed"), REG_DWORD, QByteArray("\x05\0\0\0", 4));
    // A string of 3 bytes, an odd size, which later makes the REGEDIT4 redo export refuse.
    Set(HKEY_LOCAL_MACHINE, sw, QStringLiteral("Odd"), REG_SZ, QByteArray("\x00\x41\x00", 3));
    // The empty name sets the key's default value, with the type number given here and 2 bytes of
    // data.
    Set(HKEY_LOCAL_MACHINE, sw, QString(), 0x4000, QByteArray("\x01\x02", 2));
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, sw, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, QStringLiteral("Gone")), ERROR_SUCCESS);
    RegCloseKey(key);
    // Removes Branch together with Leaf: these are the 2 removed keys the scenario counts.
    DeleteTree(HKEY_LOCAL_MACHINE, sw + QStringLiteral("\\Branch"));
    // Creates New and New\Deeper in one call, which are the 2 added keys.
    Set(HKEY_LOCAL_MACHINE, sw + QStringLiteral("\\New\\Deeper"), QStringLiteral("Line"), REG_SZ,
        QByteArray("a\0\n\0b\0\0\0", 8));
    Set(HKEY_LOCAL_MACHINE, sw + QStringLiteral("\\New"), QStringLiteral("Empty"), REG_BINARY, QByteArray());
    // The user's value lives under HKEY_USERS\<sid>, and its type changes from REG_SZ to
    // REG_EXPAND_SZ.
    Set(HKEY_USERS, test::TTempMachine::UserSid() + QStringLiteral("\\Software\\Tool"), QStringLiteral("Opt"),
        REG_EXPAND_SZ, QByteArray("%\0X\0%\0\0\0", 8));
}

TRegSnapshot Take()
{
    TRegSnapshotTaker taker;
    TRegSnapshot s;
    QString error;
    // The empty second argument reads without a key filter; a failure is reported but an empty
    // snapshot is still returned.
    EXPECT_TRUE(taker.ReadRegistry(s, QString(), &error)) << error.toStdString();
    return s;
}

/// Imports a registry-editor file the way the import command does.
void Import(const QString& file)
{
    TRegKeyTree tree;
    QString error;
    ASSERT_TRUE(tree.LoadFromFile(file, &error)) << error.toStdString();
    TRegTreeApplyResult result;
    EXPECT_TRUE(tree.WriteToRegistry(result)) << result.Errors.join(QLatin1Char('\n')).toStdString();
}

QStringList Changes(const TRegSnapshot& a, const TRegSnapshot& b)
{
    TRegSnapshotDiff diff;
    EXPECT_TRUE(diff.Compare(a, b));
    QStringList lines;
    EXPECT_TRUE(SnapshotChangesLines(diff, QString(), TRegFileType::rftRegEdit5, TSnapExportKind::sekRedo, lines));
    // The first two lines are the file header and an empty line (see the last check of
    // ChangesBelowOneKeyOnly), so an empty result means the two snapshots do not differ.
    return lines.mid(2);
}

} // namespace

TEST(Snapshot_ScenarioTest, UndoFileBringsTheOldStateBackAndRedoTheNew)
{
    test::TTempMachine m;
    // The hives must be opened before the first snapshot, or Take would read an empty machine.
    m.System(QString::fromUtf8(kSystem)).User(QString::fromUtf8(kUser)).Open();
    QTemporaryDir dir;
    const TRegSnapshot a = Take();
    ChangeTheMachine();
    const TRegSnapshot b = Take();

    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(a, b));
    const TSnapDiffCounts counts = diff.Counts();
    EXPECT_EQ(counts.AddedKeys, 2);
    EXPECT_EQ(counts.RemovedKeys, 2);
    EXPECT_EQ(counts.AddedValues, 7);   // Name, Typed, Odd, default, Line, Empty, Opt
    // RemovedKeys is 2 because Branch and Branch\Leaf were deleted; AddedKeys is 2 for New and
    // New\Deeper.
    EXPECT_EQ(counts.RemovedValues, 6); // Name, Typed, Gone, Branch's default, Deep, Opt

    const QString undo = dir.filePath(QStringLiteral("undo.reg"));
    const QString redo = dir.filePath(QStringLiteral("redo.reg"));
    QString error;
    ASSERT_TRUE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit5, TSnapExportKind::sekUndo, undo, &error))
        << error.toStdString();
    ASSERT_TRUE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit5, TSnapExportKind::sekRedo, redo, &error))
        << error.toStdString();
    Import(undo);
    // After the undo import a fresh snapshot must match A exactly; importing the redo file
    // afterwards must give back B.
    EXPECT_EQ(Changes(a, Take()), QStringList());
    Import(redo);
    EXPECT_EQ(Changes(b, Take()), QStringList());

    // REGEDIT4 carries the older state; the newer one holds a string of an odd size, which text in
    // Windows-1252 cannot give back byte for byte: that file is refused rather than written wrong.
    const QString undo4 = dir.filePath(QStringLiteral("undo4.reg"));
    const QString redo4 = dir.filePath(QStringLiteral("redo4.reg"));
    // The undo file carries only the older values, which all fit REGEDIT4 text, so it is written.
    ASSERT_TRUE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit4, TSnapExportKind::sekUndo, undo4, &error))
        << error.toStdString();
    EXPECT_FALSE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit4, TSnapExportKind::sekRedo, redo4, &error));
    // A refused export must leave no file behind.
    EXPECT_FALSE(QFile::exists(redo4));
    Import(undo4);
    EXPECT_EQ(Changes(a, Take()), QStringList());
}

// A REGEDIT4 redo file gives string data back byte for byte (text with NULs inside as the bytes
// of Windows-1252) or is refused with the value named (data without its terminating NUL, or none):
// it never writes a string changed.
TEST(Snapshot_ScenarioTest, Regedit4RedoFilesGiveStringDataBackOrAreRefused)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).User(QString::fromUtf8(kUser)).Open();
    QTemporaryDir dir;
    const TRegSnapshot a = Take();
    const QString sw = QStringLiteral("Software\\Corvenna\\");
    struct TCase
    {
        const char* key;
        QByteArray data;
        bool regedit4;
    };
    // Each case writes value "s" under its own key; the flag says whether a REGEDIT4 redo file may
    // be written for it: data with NULs inside is written, while empty data or data without its
    // terminating NUL is refused.
    const TCase cases[] = {
        {"Hidden", QByteArray("v\0i\0s\0\0\0h\0i\0d\0\0\0", 16), true},
        {"DoubleNul", QByteArray("a\0\0\0\0\0", 6), true},
        {"NoBytes", QByteArray(), false},
        {"NoTerminator", QByteArray("a\0b\0", 4), false},
    };
    for (const TCase& c : cases)
        Set(HKEY_LOCAL_MACHINE, sw + QString::fromLatin1(c.key), QStringLiteral("s"), REG_SZ, c.data);
    const TRegSnapshot b = Take();
    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(a, b));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QStringLiteral("HKEY_LOCAL_MACHINE\\") + sw + QString::fromLatin1(c.key);
        const QString redo = dir.filePath(QString::fromLatin1(c.key) + QStringLiteral(".reg"));
        QString error;
        const bool written =
            ExportSnapshotChanges(diff, key, TRegFileType::rftRegEdit4, TSnapExportKind::sekRedo, redo, &error);
        ASSERT_EQ(written, c.regedit4) << error.toStdString();
        if (!written) {
            // The error must name the value in quotes.
            EXPECT_TRUE(error.contains(QStringLiteral("\"s\""))) << error.toStdString();
            EXPECT_FALSE(QFile::exists(redo));
            continue;
        }
        HKEY h = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, sw + QString::fromLatin1(c.key), 0, KEY_ALL_ACCESS, &h),
                  ERROR_SUCCESS);
        // The value is deleted first, so only the import can bring it back and a passing check is
        // not left over from before.
        ASSERT_EQ(RegDeleteValueW(h, QStringLiteral("s")), ERROR_SUCCESS);
        Import(redo);
        DWORD type = REG_NONE;
        QByteArray back;
        EXPECT_EQ(RegQueryValueBytes(h, QStringLiteral("s"), &type, &back), ERROR_SUCCESS);
        RegCloseKey(h);
        EXPECT_EQ(type, DWORD(REG_SZ));
        // Comparing hex text shows the differing bytes when the check fails.
        EXPECT_EQ(back.toHex(), c.data.toHex());
    }
}

TEST(Snapshot_ScenarioTest, ChangesBelowOneKeyOnly)
{
    test::TTempMachine m;
    m.System(QString::fromUtf8(kSystem)).User(QString::fromUtf8(kUser)).Open();
    QTemporaryDir dir;
    const TRegSnapshot a = Take();
    ChangeTheMachine();
    const TRegSnapshot b = Take();
    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(a, b));

    // Only the new branch is taken back; every other change stays.
    const QString undo = dir.filePath(QStringLiteral("undo.reg"));
    // The filter is spelled in other letter cases than the key, so a match shows that the key
    // filter ignores case.
    ASSERT_TRUE(ExportSnapshotChanges(diff, QStringLiteral("hkey_local_machine\\software\\corvenna\\NEW"),
                                      TRegFileType::rftRegEdit5, TSnapExportKind::sekUndo, undo));
    Import(undo);
    const TRegSnapshot c = Take();
    EXPECT_EQ(c.FindKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna\\New")), nullptr);
    TRegSnapshotDiff rest;
    ASSERT_TRUE(rest.Compare(a, c));
    EXPECT_EQ(rest.Counts().AddedKeys, 0);
    // Branch and Leaf are still missing, and 5 of the 7 added values stay, because Line and Empty
    // went away with New.
    EXPECT_EQ(rest.Counts().RemovedKeys, 2);
    EXPECT_EQ(rest.Counts().AddedValues, 5);

    // A key without changes gives the header alone.
    QStringList lines;
    ASSERT_TRUE(SnapshotChangesLines(diff, QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Other"),
                                     TRegFileType::rftRegEdit5, TSnapExportKind::sekRedo, lines));
    // Software\Other has no changes, so the output is the REGEDIT5 header and an empty line only.
    EXPECT_EQ(lines, QStringList({QStringLiteral("Windows Registry Editor Version 5.00"), QString()}));
}

TEST(Snapshot_ScenarioTest, ExportThatCannotBeWrittenLeavesTheOldFile)
{
    TRegSnapshot a;
    TRegSnapshot b;
    a.Root().SubKeys.emplace_back();
    a.Root().SubKeys.back().Name = QStringLiteral("HKEY_LOCAL_MACHINE");
    b.Root() = a.Root();
    // The value name is a character that Windows-1252 cannot encode, so the REGEDIT4 export fails.
    b.Root().SubKeys.back().Values.push_back(TSnapValue{QStringLiteral("\u4e2d"), REG_SZ, QByteArray("x\0\0\0", 4)});
    TRegSnapshotDiff diff;
    ASSERT_TRUE(diff.Compare(a, b));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("redo.reg"));
    test::WriteAll(file, "old");
    QString error;
    EXPECT_FALSE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit4, TSnapExportKind::sekRedo, file, &error));
    EXPECT_FALSE(error.isEmpty());
    // The file that could not be written keeps its earlier content.
    EXPECT_EQ(test::ReadAll(file), QByteArray("old"));
    EXPECT_TRUE(
        ExportSnapshotChanges(diff, QString(), TRegFileType::rftRegEdit5, TSnapExportKind::sekRedo, file, &error));
    // After a successful write the directory holds only the target file; hidden files are listed
    // too, so a leftover temporary file would also be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

namespace {

struct TRun
{
    int code = -1;
    QString out;
    QString err;
};

TRun Driver(const QStringList& args)
{
    QProcess p;
    p.start(test::DriverPath(), args);
    // The driver is given 120000 ms to finish.
    EXPECT_TRUE(p.waitForFinished(120000));
    return TRun{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(Snapshot_ScenarioTest, DriverTakesComparesAndRefusesDamagedFiles)
{
    QTemporaryDir dir;
    const QString machine = dir.filePath(QStringLiteral("machine"));
    ASSERT_NO_FATAL_FAILURE(test::CopyDemoMachine(machine));
    const QString a = dir.filePath(QStringLiteral("a.snp"));
    TRun r = Driver({QStringLiteral("snapshot"), QStringLiteral("take"), QStringLiteral("--machine"), machine, a,
                     QStringLiteral("--comment"), QStringLiteral("before")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, a + QLatin1Char('\n'));
    // The same name again: a new file beside it.
    r = Driver({QStringLiteral("snapshot"), QStringLiteral("take"), QStringLiteral("--machine"), machine, a});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Taking a snapshot under an existing name writes a_2.snp beside it rather than overwriting
    // a.snp.
    const QString a2 = dir.filePath(QStringLiteral("a_2.snp"));
    EXPECT_EQ(r.out, a2 + QLatin1Char('\n'));
    QString comment;
    ASSERT_TRUE(TRegSnapshot::ReadComment(a, comment));
    EXPECT_EQ(comment, QStringLiteral("before"));

    const QString reg = dir.filePath(QStringLiteral("change.reg"));
    test::WriteAll(reg, "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\SnapTest\\Sub]\r\n\"v\"=\"1\"\r\n");
    r = Driver({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), machine, reg});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString b = dir.filePath(QStringLiteral("b.snp"));
    ASSERT_EQ(
        Driver({QStringLiteral("snapshot"), QStringLiteral("take"), QStringLiteral("--machine"), machine, b}).code, 0);

    const QString undo = dir.filePath(QStringLiteral("undo.reg"));
    // a2 was taken after a with no change in between, so this compare sees only the import: 2 keys
    // (SnapTest and Sub) and 1 value (v).
    r = Driver({QStringLiteral("snapshot"), QStringLiteral("compare"), a2, b, QStringLiteral("--undo"), undo});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("added: 2 keys, 1 values\nremoved: 0 keys, 0 values\n"));
    // With a key filter on an untouched branch the counts are all zero.
    r = Driver({QStringLiteral("snapshot"), QStringLiteral("compare"), a2, b, QStringLiteral("--key"),
                QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes")});
    EXPECT_EQ(r.out, QStringLiteral("added: 0 keys, 0 values\nremoved: 0 keys, 0 values\n"));
    r = Driver({QStringLiteral("reg"), QStringLiteral("import"), QStringLiteral("--machine"), machine, undo});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString c = dir.filePath(QStringLiteral("c.snp"));
    ASSERT_EQ(
        Driver({QStringLiteral("snapshot"), QStringLiteral("take"), QStringLiteral("--machine"), machine, c}).code, 0);
    // a is compared with c after the undo import, so the machine must be back to its first state.
    r = Driver({QStringLiteral("snapshot"), QStringLiteral("compare"), a, c});
    EXPECT_EQ(r.out, QStringLiteral("added: 0 keys, 0 values\nremoved: 0 keys, 0 values\n"));

    // A damaged snapshot: refused with the reason, nothing compared, no file written.
    QByteArray bytes = test::ReadAll(b);
    // Flips one bit of the middle byte, which the checksum must detect.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
    const QString bad = dir.filePath(QStringLiteral("bad.snp"));
    test::WriteAll(bad, bytes);
    const QString redo = dir.filePath(QStringLiteral("redo.reg"));
    r = Driver({QStringLiteral("snapshot"), QStringLiteral("compare"), a, bad, QStringLiteral("--redo"), redo});
    // Exit code 2 with "checksum" on stderr, nothing on stdout, and no redo file.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("checksum"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_FALSE(QFile::exists(redo));
}
