#include "foundation/uUndoRestore.h"

#include "foundation/Fileman.h"
#include "foundation/uHiveListDllHandler.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cvn;

namespace {

// Encodes each UTF-16 unit as a little-endian byte pair, low byte first, after an optional FF FE
// mark; "A" becomes FF FE 41 00.
QByteArray Utf16(const QString& text, bool bom = true)
{
    QByteArray b = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (QChar c : text) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

// Turns a local date and time into the day number RB_ functions take and return, so written and
// read-back dates can be compared exactly.
double Day(int y, int mo, int d, int h, int mi, int s)
{
    return ToDayNumber(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

} // namespace

TEST(UndoRestoreDates, DateLinesAreInsertedAsBytesOrTheFileIsLeftAlone)
{
    // The bytes C4 and E9 are outside ASCII; the expected output contains `body` unchanged, so
    // such bytes must pass through as bytes and not be re-encoded.
    const QByteArray body("[HKEY_CURRENT_USER\\Software\\\xC4]\r\n\"a\"=\"\xE9\"\r\n");
    const QString restored = QStringLiteral(";date_CVN_Restored: 2026-03-04 05:06:07");
    struct TCase
    {
        const char* label;
        QByteArray bytes;
        bool written;
        QByteArray expected; ///< the file afterwards; only the made-on line's date is not known, so it is
                             ///< matched as "<created>"
    };
    const QByteArray ansi = QByteArray("REGEDIT4\r\n") + body;
    const QByteArray lf("REGEDIT4\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n");
    const QByteArray legacy = QByteArray("REGEDIT4\r\n;CVN_Created: 45000.5\r\n") + body;
    const QString u16 =
        QStringLiteral("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Ω]\r\n\"a\"=\"ω\"\r\n");
    // Written cases get a created line and the restored line right after the header, using the
    // file's own line ending. A file that already has a legacy created line gets no second created
    // line. UTF-16 little-endian with a mark gets both lines as UTF-16. The last four forms are
    // refused.
    const TCase cases[] = {
        {"ansi", ansi, true,
         QByteArray("REGEDIT4\r\n;date_CVN_Created: <created>\r\n") + restored.toLatin1() + "\r\n" + body},
        {"line feeds only", lf, true,
         QByteArray("REGEDIT4\n;date_CVN_Created: <created>\n") + restored.toLatin1() +
             "\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n"},
        {"legacy made-on line", legacy, true,
         QByteArray("REGEDIT4\r\n;CVN_Created: 45000.5\r\n") + restored.toLatin1() + "\r\n" + body},
        {"utf-16", Utf16(u16), true, QByteArray()},
        {"two lines", QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n"), false, QByteArray()},
        {"utf-8 with mark", QByteArray("\xEF\xBB\xBF") + ansi, false, QByteArray()},
        {"utf-16 big-endian", QByteArray("\xFE\xFF\0R\0E", 6) + QByteArray(40, 'x'), false, QByteArray()},
        {"utf-16 without mark", Utf16(u16, false), false, QByteArray()},
    };
    test::TTempMachine m;
    m.Folder("undo").Open();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        const QString host = m.HostPath("drive_c/undo/f.reg");
        test::WriteAll(host, c.bytes);
        QString error;
        // Day(2026, 3, 4, 5, 6, 7) must come out as the "2026-03-04 05:06:07" text held in
        // `restored`.
        const bool written = RB_WriteRestoreDateToRegFile("C:\\undo", "f.reg", Day(2026, 3, 4, 5, 6, 7), &error);
        EXPECT_EQ(written, c.written) << error.toStdString();
        QByteArray after = test::ReadAll(host);
        // A refused file must stay byte for byte and come with an error text.
        if (!c.written) {
            EXPECT_EQ(after, c.bytes) << "left byte for byte";
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        // An empty `expected` marks the UTF-16 case, which is checked piece by piece below.
        if (c.expected.isEmpty()) {
            // UTF-16: the header, then the two lines as UTF-16 units, then the rest unchanged.
            const QByteArray head =
                Utf16(QStringLiteral("Windows Registry Editor Version 5.00\r\n;date_CVN_Created: "));
            ASSERT_TRUE(after.startsWith(head));
            const qsizetype tail =
                after.indexOf(Utf16(QStringLiteral("\r\n") + restored + QStringLiteral("\r\n"), false));
            ASSERT_GT(tail, head.size());
            // The restored line plus its leading and trailing CR LF is restored.size() + 4 units,
            // doubled for bytes. The 38 units skipped in the original are its header line: the 36
            // characters of "Windows Registry Editor Version 5.00" plus CR LF.
            EXPECT_EQ(after.mid(tail + (restored.size() + 4) * 2), Utf16(u16, false).mid(38 * 2));
            continue;
        }
        const qsizetype at = after.indexOf(";date_CVN_Created: ");
        if (at >= 0) {
            const qsizetype end = after.indexOf('\n', at);
            // The created date is not known beforehand, so the text between the 19-character
            // prefix ";date_CVN_Created: " and the line end (before any CR) is replaced by
            // "<created>" before comparing.
            const qsizetype cr = after.at(end - 1) == '\r' ? end - 1 : end;
            after.replace(at + 19, cr - at - 19, "<created>");
        }
        EXPECT_EQ(after, c.expected);
    }
}

// A link planted at an undo file's name: the date lines never reach the file it points to, which
// stays as it was; the date is refused with the reason.
TEST(UndoRestoreDates, ALinkOrPipeAtTheUndoFileIsNeitherFollowedNorWaitedOn)
{
    // First half: a symbolic link at the undo file's name points to a file outside the machine,
    // which must keep its bytes.
    test::TTempMachine m;
    m.Folder("undo").Open();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QByteArray victim("REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n\"a\"=\"b\"\r\n");
    test::WriteAll(outside.filePath("victim.reg"), victim);
    ASSERT_TRUE(QFile::link(outside.filePath("victim.reg"), m.HostPath("drive_c/undo/f.reg")));
    QString error;
    EXPECT_FALSE(RB_WriteRestoreDateToRegFile("C:\\undo", "f.reg", Day(2026, 3, 4, 5, 6, 7), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(test::ReadAll(outside.filePath("victim.reg")), victim);

    // A pipe in an undo file's place is neither waited on when its dates are read nor written.
    ASSERT_TRUE(QFile::remove(m.HostPath("drive_c/undo/f.reg")));
    // A FIFO in the file's place would block a plain open-for-read that waits for a writer; the
    // read must return without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m.HostPath("drive_c/undo/f.reg")).constData(), 0600), 0);
    // Preset to 1 so that resetting them to 0 for an unreadable file is visible.
    double created = 1;
    double restored = 1;
    QString createdText;
    QString restoredText;
    RB_ReadDatesFromRegFileW("C:\\undo\\f.reg", created, restored, createdText, restoredText);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(restored, 0);
    EXPECT_FALSE(RB_WriteRestoreDateToRegFile("C:\\undo", "f.reg", Day(2026, 3, 4, 5, 6, 7), &error));
}

TEST(UndoRestoreDates, RestoredTwiceKeepsOneMadeOnLineAndShowsTheNewerRestore)
{
    test::TTempMachine m;
    // One undo file is named by the date pattern and has no date lines, one has legacy numeric
    // created and restored lines, one has neither, and a .txt file must not be listed.
    m.File("undo/2024_03_07_090500.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\X]\r\n\"a\"=\"b\"\r\n")
        .File("undo/old.reg",
              "REGEDIT4\r\n;CVN_Created: 45000.5\r\n;CVN_Restored: 45001.25\r\n[HKEY_CURRENT_USER\\X]\r\n")
        .File("undo/plain.reg", "REGEDIT4\r\n[HKEY_CURRENT_USER\\X]\r\n")
        .File("undo/notes.txt", "x")
        .Open();
    ASSERT_TRUE(RB_WriteRestoreDateToRegFile("C:\\undo", "2024_03_07_090500.reg", Day(2026, 1, 1, 10, 0, 0)));
    // A second stamp adds another restored line above the first and no second created line.
    ASSERT_TRUE(RB_WriteRestoreDateToRegFile("C:\\undo", "2024_03_07_090500.reg", Day(2026, 2, 2, 11, 0, 0)));
    const QByteArray bytes = test::ReadAll(m.HostPath("drive_c/undo/2024_03_07_090500.reg"));
    EXPECT_EQ(bytes.count(";date_CVN_Created: "), 1);
    EXPECT_EQ(bytes.count(";date_CVN_Restored: "), 2);
    EXPECT_LT(bytes.indexOf("2026-02-02 11:00:00"), bytes.indexOf("2026-01-01 10:00:00")) << "the newer first";
    // An empty folder argument is refused.
    EXPECT_FALSE(RB_WriteRestoreDateToRegFile("", "2024_03_07_090500.reg", Day(2026, 2, 2, 11, 0, 0)));

    double created = 0;
    double restored = 0;
    QString createdText;
    QString restoredText;
    RB_ReadDatesFromRegFileW("C:\\undo\\2024_03_07_090500.reg", created, restored, createdText, restoredText);
    // The newest restored line is the one read back.
    EXPECT_DOUBLE_EQ(restored, Day(2026, 2, 2, 11, 0, 0));
    EXPECT_GT(created, 0);
    EXPECT_FALSE(restoredText.isEmpty());

    // Three rows: the three .reg files; notes.txt is left out.
    const std::vector<TRegFileData> rows = RB_ReadUndoFiles("C:\\undo");
    ASSERT_EQ(rows.size(), 3u);
    for (const TRegFileData& row : rows) {
        SCOPED_TRACE(row.FileName.toStdString());
        EXPECT_GT(row.FileSize, 0);
        // Created is taken from a date line, a legacy line, or the file itself when the file has
        // neither.
        EXPECT_GT(row.Created, 0) << "from the date line, the legacy text or the file";
        if (row.FileName.endsWith("old.reg")) {
            EXPECT_DOUBLE_EQ(row.Created, 45000.5);
            EXPECT_DOUBLE_EQ(row.Restored, 45001.25);
            // A legacy value is read as the number 45001.25 and its text is shown as written.
            EXPECT_EQ(row.RestoredText, QStringLiteral("45001.25")) << "a legacy text is shown unchanged";
        }
        if (row.FileName.endsWith("plain.reg")) {
            EXPECT_EQ(row.Restored, 0);
            EXPECT_TRUE(row.RestoredText.isEmpty());
        }
    }
}

TEST(UndoRestoreChecks, NamePatternOwnerAndCountsPerRoot)
{
    struct TName
    {
        const char* name;
        bool ok;
    };
    // The accepted form is four, two and two digits joined by underscores, an underscore, six time
    // digits, and .reg in either case. Shorter times, dashes, a prefix, or a further extension are
    // all refused.
    const TName names[] = {
        {"2024_03_07_090500.reg", true},  {"2024_03_07_090500.REG", true},   {"2024_03_07_0905.reg", false},
        {"2024-03-07_090500.reg", false}, {"x2024_03_07_090500.reg", false}, {"2024_03_07_090500.reg.txt", false},
    };
    for (const TName& n : names)
        EXPECT_EQ(RB_IsUndoFileName(QString::fromLatin1(n.name)), n.ok) << n.name;

    test::TTempMachine m;
    // The HKLM part has keys A and A\Sub, values a and c, and the value deletion "b"=-. The HKCU
    // part has key B and the key deletion [-...\Old].
    m.File("undo/2024_03_07_090500.reg",
           "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"a\"=\"1\"\r\n\"b\"=-\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\A\\Sub]\r\n\"c\"=\"2\"\r\n[HKEY_CURRENT_USER\\Software\\B]\r\n"
           "[-HKEY_CURRENT_USER\\Software\\B\\Old]\r\n")
        .Open();
    // The file is seen as the program's own undo file and its name fits the pattern; a missing
    // file is not its own.
    const TUndoFileCheck check = RB_CheckUndoFile("C:\\undo\\2024_03_07_090500.reg");
    EXPECT_TRUE(check.OwnFile);
    EXPECT_TRUE(check.UndoFileName);
    EXPECT_FALSE(RB_CheckUndoFile("C:\\undo\\missing.reg").OwnFile);

    TKeyloomHandler h;
    ASSERT_EQ(h.ReadRegFileW(h.GetRootItem(), "C:\\undo\\2024_03_07_090500.reg"), 0);
    TRegTreeKey* a = h.Tree().FindKey("HKLM\\Software\\A");
    ASSERT_NE(a, nullptr);
    // A null value in a target means the whole key with everything below it; every root key of the
    // read tree is taken.
    std::vector<TRestoreTarget> all;
    for (int i = 0; i < KeyloomGetSubKeyCount(h.GetRootItem()); ++i)
        all.push_back({KeyloomGetSubKey(h.GetRootItem(), i), nullptr});
    const std::vector<TRestoreRootCount> counts = RB_CountRestoreItems(all);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0].RootName, QStringLiteral("HKEY_LOCAL_MACHINE"));
    // Roots come in file order. HKLM counts 2 keys (A, Sub), 2 values (a, c) and 1 deletion (b);
    // HKCU counts 1 key (B) and 1 deletion (Old).
    EXPECT_EQ(counts[0].Keys, 2);
    EXPECT_EQ(counts[0].Values, 2);
    EXPECT_EQ(counts[0].Deletions, 1);
    EXPECT_EQ(counts[1].RootName, QStringLiteral("HKEY_CURRENT_USER"));
    EXPECT_EQ(counts[1].Keys, 1);
    EXPECT_EQ(counts[1].Deletions, 1);
    // A target naming one value counts only that value and not its key.
    const std::vector<TRestoreRootCount> one = RB_CountRestoreItems({{a, a->Value(0)}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].Keys, 0);
    EXPECT_EQ(one[0].Values, 1);
}

TEST(UndoRestoreWalk, TheQuestionCountsEveryKeyOnceAndTheWriteBackCountsTheSame)
{
    // The undo file of a value rename names its key in two blocks; two keys in five blocks. What is
    // written back is counted as the question counted it: "Written back" names as many items.
    test::TTempMachine m;
    // rename.reg names key R in two blocks but counts it once: 1 key, 1 value ("old") and 1
    // deletion ("new"). two.reg names A three times and B twice, counting 2 keys and the values 1,
    // 2 and 3.
    m.File("undo/rename.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\R]\r\n\"new\"=-\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\R]\r\n\"old\"=\"x\"\r\n")
        .File("undo/two.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"1\"=\"1\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\B]\r\n\"2\"=\"2\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\A]\r\n\"3\"=\"3\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\B]\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n")
        .Open();
    const struct
    {
        const char* file;
        int keys;
        int values;
        int deletions;
    } cases[] = {
        {"C:\\undo\\rename.reg", 1, 1, 1},
        {"C:\\undo\\two.reg", 2, 3, 0},
    };
    for (const auto& c : cases) {
        TKeyloomHandler h;
        ASSERT_EQ(h.ReadRegFileW(h.GetRootItem(), c.file), 0) << h.LastError().toStdString();
        std::vector<TRestoreTarget> all;
        for (int i = 0; i < KeyloomGetSubKeyCount(h.GetRootItem()); ++i)
            all.push_back({KeyloomGetSubKey(h.GetRootItem(), i), nullptr});
        const std::vector<TRestoreRootCount> counts = RB_CountRestoreItems(all);
        ASSERT_EQ(counts.size(), 1u) << c.file;
        EXPECT_EQ(counts[0].Keys, c.keys) << c.file;
        EXPECT_EQ(counts[0].Values, c.values) << c.file;
        EXPECT_EQ(counts[0].Deletions, c.deletions) << c.file;
        TRestoreOutcome outcome;
        // The restore returns true only when nothing failed. Written must equal keys + values +
        // deletions from the count, so the report names as many items as were counted.
        EXPECT_TRUE(RB_RestoreItems(h, all, {QString::fromLatin1(c.file)}, NowAsDateTime(), outcome)) << c.file;
        EXPECT_EQ(outcome.Written, c.keys + c.values + c.deletions) << c.file;
        EXPECT_EQ(outcome.Failed, 0) << c.file;
    }
}

TEST(UndoRestoreWalk, FailuresAreCountedStayCheckedAndTheirFileIsNotStamped)
{
    test::TTempMachine m;
    // The user hive is given Software\Locked with a value v before any files are read.
    m.User(R"([Software\\Locked] 1700000000
"v"="locked"
)");
    m.File("undo/good.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Good]\r\n\"g\"=\"1\"\r\n")
        .File("undo/bad.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Mixed]\r\n\"m\"=\"1\"\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Locked]\r\n\"v\"=\"restored\"\r\n")
        .File("undo/unused.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Unused]\r\n\"u\"=\"1\"\r\n");
    // The hives and the key security file, which marks Locked read-only ("ro"), must exist before
    // Open so the machine starts with them.
    m.WriteHives();
    test::WriteAll(m.HostPath("corvenna-keysecurity.txt"), "HKEY_CURRENT_USER\\Software\\Locked\tro\n");
    m.Open();
    const QStringList files = {"C:\\undo\\good.reg", "C:\\undo\\bad.reg", "C:\\undo\\unused.reg"};
    TKeyloomHandler h;
    for (const QString& f : files)
        ASSERT_EQ(h.ReadRegFileW(h.GetRootItem(), f), 0) << h.LastError().toStdString();
    TRegTreeKey* good = h.Tree().FindKey("HKCU\\Software\\Good");
    TRegTreeKey* mixed = h.Tree().FindKey("HKCU\\Software\\Mixed");
    TRegTreeKey* locked = h.Tree().FindKey("HKCU\\Software\\Locked");
    ASSERT_TRUE(good && mixed && locked);
    // The targets are Good as a whole key, only Mixed's value m, and Locked as a whole key.
    const std::vector<TRestoreTarget> targets = {{good, nullptr}, {mixed, mixed->Value(0)}, {locked, nullptr}};
    // Kept to show that a file with nothing to restore is not stamped.
    const QByteArray unusedBefore = test::ReadAll(m.HostPath("drive_c/undo/unused.reg"));

    TRestoreOutcome outcome;
    // One failure makes the call return false, while the other targets still complete.
    EXPECT_FALSE(RB_RestoreItems(h, targets, files, NowAsDateTime(), outcome));
    EXPECT_EQ(outcome.Written, 4); // Good's key and value, Mixed's value, Locked's key (it exists)
    EXPECT_EQ(outcome.Failed, 1);
    // One flag per target, in target order; only Locked's fails, on value v.
    EXPECT_EQ(outcome.TargetDone, (std::vector<bool>{true, true, false}));
    ASSERT_EQ(outcome.Errors.size(), 1);
    // The error names the key and value joined by " | " and ends with the system text for the
    // code.
    EXPECT_TRUE(outcome.Errors[0].contains("Software\\Locked | v")) << outcome.Errors[0].toStdString();
    EXPECT_TRUE(outcome.Errors[0].endsWith("(Access is denied.)")) << "the code told in words too";
    // Only good.reg is stamped: bad.reg held the failed item, and unused.reg supplied no target.
    EXPECT_EQ(outcome.Stamped, QStringList{"C:\\undo\\good.reg"});
    ASSERT_EQ(outcome.NotStamped.size(), 1);
    EXPECT_TRUE(outcome.NotStamped[0].contains("bad.reg"));
    EXPECT_TRUE(test::ReadAll(m.HostPath("drive_c/undo/good.reg")).contains(";date_CVN_Restored: "));
    EXPECT_FALSE(test::ReadAll(m.HostPath("drive_c/undo/bad.reg")).contains(";date_CVN_Restored: "));
    EXPECT_EQ(test::ReadAll(m.HostPath("drive_c/undo/unused.reg")), unusedBefore) << "nothing was restored from it";
    EXPECT_TRUE(test::ValueThere(HKEY_CURRENT_USER, "Software\\Good", "g"));
    EXPECT_TRUE(test::ValueThere(HKEY_CURRENT_USER, "Software\\Mixed", "m"));

    // The writes are on disk: a fresh start of the machine sees them.
    const QByteArray hive = test::ReadAll(m.HostPath("user.reg"));
    // The hive file escapes backslashes, which is why the key appears with doubled separators.
    EXPECT_TRUE(hive.contains("Software\\\\Good")) << "flushed to the hive file";

    // A stop before the walk writes nothing and stamps nothing, for whole keys and single values.
    h.Stop();
    // The handler was stopped before this call, so no target is done, Stopped is set, nothing is
    // written, and no file changes.
    TRestoreOutcome stopped;
    TRegTreeKey* unused = h.Tree().FindKey("HKCU\\Software\\Unused");
    ASSERT_NE(unused, nullptr);
    EXPECT_FALSE(RB_RestoreItems(h, {{unused, unused->Value(0)}, {unused, nullptr}}, files, NowAsDateTime(), stopped));
    EXPECT_EQ(stopped.TargetDone, (std::vector<bool>{false, false}));
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Written, 0);
    EXPECT_FALSE(test::KeyThere(HKEY_CURRENT_USER, "Software\\Unused"));
    EXPECT_EQ(test::ReadAll(m.HostPath("drive_c/undo/unused.reg")), unusedBefore);
}

// A key named in two blocks whose values cannot be written: the written and the failed items add up
// to what the question named, the key once.
TEST(UndoRestoreWalk, WrittenAndFailedAddUpToWhatTheQuestionNamed)
{
    // Locked appears in two blocks with values a and b; Free has f. The counts are 2 keys and 3
    // values.
    test::TTempMachine m;
    m.User(R"([Software\\Locked] 1700000000
"v"="locked"
)");
    m.File("undo/twice.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Locked]\r\n\"a\"=\"1\"\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Free]\r\n\"f\"=\"1\"\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Locked]\r\n\"b\"=\"2\"\r\n");
    m.WriteHives();
    test::WriteAll(m.HostPath("corvenna-keysecurity.txt"), "HKEY_CURRENT_USER\\Software\\Locked\tro\n");
    m.Open();
    TKeyloomHandler h;
    ASSERT_EQ(h.ReadRegFileW(h.GetRootItem(), "C:\\undo\\twice.reg"), 0) << h.LastError().toStdString();
    std::vector<TRestoreTarget> all;
    for (int i = 0; i < KeyloomGetSubKeyCount(h.GetRootItem()); ++i)
        all.push_back({KeyloomGetSubKey(h.GetRootItem(), i), nullptr});
    const std::vector<TRestoreRootCount> counts = RB_CountRestoreItems(all);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(counts[0].Keys, 2);
    EXPECT_EQ(counts[0].Values, 3);
    TRestoreOutcome outcome;
    EXPECT_FALSE(RB_RestoreItems(h, all, {"C:\\undo\\twice.reg"}, NowAsDateTime(), outcome));
    EXPECT_EQ(outcome.Written + outcome.Failed, counts[0].Keys + counts[0].Values)
        << outcome.Errors.join('\n').toStdString();
    // Written is 3 (Locked's key, which exists, plus Free's key and f) and Failed is 2 (a, b),
    // adding up to the 5 items counted.
    EXPECT_EQ(outcome.Failed, 2) << "Locked's two values; its key exists" << outcome.Errors.join('\n').toStdString();
}

TEST(UndoRestoreFiles, EachFileThatCannotBeDeletedIsNamed)
{
    test::TTempMachine m;
    m.File("undo/a.reg", "REGEDIT4\r\n").File("undo/ro.reg", "REGEDIT4\r\n").Open();
    // ro.reg is made owner-read-only so that deleting it fails.
    ASSERT_TRUE(QFile::setPermissions(m.HostPath("drive_c/undo/ro.reg"), QFileDevice::ReadOwner));
    QStringList failed;
    // Each file is tried in the order given: a.reg is deleted even though the others fail. Each
    // failure is listed as "path: reason", and a missing file counts as a failure.
    EXPECT_FALSE(RB_DeleteUndoFiles("C:\\undo", {"a.reg", "ro.reg", "missing.reg"}, failed));
    ASSERT_EQ(failed.size(), 2);
    EXPECT_TRUE(failed[0].startsWith("C:\\undo\\ro.reg: ")) << failed[0].toStdString();
    EXPECT_TRUE(failed[1].startsWith("C:\\undo\\missing.reg: ")) << failed[1].toStdString();
    EXPECT_FALSE(QFile::exists(m.HostPath("drive_c/undo/a.reg")));
    EXPECT_TRUE(QFile::exists(m.HostPath("drive_c/undo/ro.reg")));
    // An empty name list deletes nothing and reports success.
    EXPECT_TRUE(RB_DeleteUndoFiles("C:\\undo", {}, failed));
}
