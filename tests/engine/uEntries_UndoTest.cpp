// The undo-list writer, the fix pass, and the round trip: dump, fix with an undo file, import the
// undo file, dump again.

#include "engine/uEntries.h"

#include "foundation/Fileman.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uMachine.h"
#include "platform/uRegTreeLib.h"
#include "platform/uRegistryStore.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace cvn;
using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;
using enum TEntryCheckStatus;

namespace {

// The header line of a version 5.00 registry-editor file. It is used both to build input lists and
// to check the files that are written.
const QString V5 = QStringLiteral("Windows Registry Editor Version 5.00");

std::unique_ptr<TWStrList> Lines(const QStringList& lines)
{
    auto l = std::make_unique<TWStrList>();
    for (const QString& s : lines)
        l->Add(s);
    return l;
}

QStringList ToStringList(const TWStrList& list)
{
    QStringList out;
    for (const QString& s : list)
        out << s;
    return out;
}

// Returns an empty array when the file cannot be opened, so a later comparison fails rather than
// the test stopping.
QByteArray ReadHost(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteHost(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The result is the bytes FF FE followed by the UTF-16 code units of every line, each line ending
// in CRLF, the last one included. The length is size()*2 because QString::size counts 16-bit
// units.
QByteArray Utf16LeFile(const QStringList& lines)
{
    QString text;
    for (const QString& l : lines)
        text += l + QStringLiteral("\r\n");
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

/// The lines of a version 5.00 undo file.
QStringList ReadUndoFile(const QString& hostPath)
{
    const QByteArray bytes = ReadHost(hostPath);
    // A file without the FF FE mark gives a one-line sentinel that no expected list contains, so
    // the comparison fails and names the cause.
    if (!bytes.startsWith("\xFF\xFE"))
        return {QStringLiteral("<no UTF-16LE mark>")};
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    // Because every line ends in CRLF, the split leaves one empty element at the end: "A\r\nB\r\n"
    // gives ["A","B",""], trimmed to ["A","B"].
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

// The destination always starts as [V5, "", "[D]"], and each case lists what should follow it.
// Only the first header of the source is dropped: in the third case the V5 at index 2 goes, while
// the one at the end stays. A source with no header, or an empty source, is appended whole.
TEST(UndoLines, MergeDropsTheFirstHeaderOfTheSource)
{
    struct TCase
    {
        QStringList source;
        QStringList appended;
    };
    const TCase cases[] = {
        {{"REGEDIT4", "", "[A]", ""}, {"", "[A]", ""}},
        {{V5, "", "[A]"}, {"", "[A]"}},
        {{"[A]", "", V5, "[B]", V5}, {"[A]", "", "[B]", V5}},
        {{"[A]", ""}, {"[A]", ""}},
        {{}, {}},
    };
    for (const TCase& c : cases) {
        auto dest = Lines({V5, "", "[D]"});
        auto source = Lines(c.source);
        MergeRegLines(dest.get(), source.get());
        EXPECT_EQ(ToStringList(*dest), QStringList({V5, "", "[D]"}) + c.appended) << c.source.join('|').toStdString();
    }
}

class UndoFile : public ::testing::Test
{
protected:
    void SetUp() override { m.Folder("undo").Open(); }
    QString Host(const QString& name) { return m.HostPath("drive_c/undo/" + name); }
    static QString Win(const QString& name) { return "C:\\undo\\" + name; }

    test::TTempMachine m;
};

TEST_F(UndoFile, NewBlocksGoFirstAndTheFileIsAlwaysVersion5)
{
    // A version 5.00 undo file gains the new blocks first, under one header.
    WriteHost(Host("u.reg"), Utf16LeFile({V5, "", "[HKEY_CURRENT_USER\\Old]", "\"e\"=\"x\""}));
    const auto fresh = Lines({V5, "", "[HKEY_CURRENT_USER\\New]", "\"s\"=\"Ω\""});
    QString error;
    // An existing version 5.00 undo file is its own merge target.
    ASSERT_EQ(UndoMergeTarget(Win("u.reg")), Win("u.reg"));
    // The third argument false merges into the existing file, and the fourth argument true puts
    // the new blocks first. The result keeps a single header: the new list's header is on top, the
    // new block comes next, and the old block follows after a blank line.
    ASSERT_TRUE(WriteBackupList(fresh.get(), Win("u.reg"), false, true, 0, &error)) << error.toStdString();
    EXPECT_EQ(ReadUndoFile(Host("u.reg")), QStringList({V5, "", "[HKEY_CURRENT_USER\\New]", "\"s\"=\"Ω\"", "",
                                                        "[HKEY_CURRENT_USER\\Old]", "\"e\"=\"x\""}));

    // Old blocks first: the old header stays on top, the new one goes.
    const auto more = Lines({V5, "", "[HKEY_CURRENT_USER\\More]", ""});
    // With the fourth argument false the old content stays first and the new block is appended.
    // The new list's header is dropped, so V5 appears exactly once.
    ASSERT_TRUE(WriteBackupList(more.get(), Win("u.reg"), false, false, 1, &error)) << error.toStdString();
    const QStringList lines = ReadUndoFile(Host("u.reg"));
    EXPECT_EQ(lines.front(), V5);
    EXPECT_EQ(lines.count(V5), 1);
    EXPECT_EQ(lines.mid(lines.size() - 2), QStringList({"[HKEY_CURRENT_USER\\More]", ""}));

    // Overwrite: the list alone, even when the format asks for ANSI.
    ASSERT_TRUE(WriteBackupList(more.get(), Win("u.reg"), true, true, 0, &error));
    EXPECT_EQ(ReadUndoFile(Host("u.reg")), QStringList({V5, "", "[HKEY_CURRENT_USER\\More]", ""}));
}

TEST_F(UndoFile, EmptyListWithoutFileStillWritesOne)
{
    const TWStrList empty;
    QString error;
    // An empty list and no existing file still give a file: just the two-byte FF FE mark.
    ASSERT_TRUE(WriteBackupList(&empty, Win("empty.reg"), false, true, 1, &error)) << error.toStdString();
    EXPECT_EQ(ReadHost(Host("empty.reg")), QByteArray("\xFF\xFE", 2));
    // A null list is refused.
    EXPECT_FALSE(WriteBackupList(nullptr, Win("x.reg"), false, true, 1, &error));
}

TEST_F(UndoFile, FailuresAreReportedAndLoseNothing)
{
    const auto fresh = Lines({V5, "", "[HKEY_CURRENT_USER\\New]", ""});
    QString error;
    // A folder where the file should be, and a folder that does not exist.
    EXPECT_FALSE(WriteBackupList(fresh.get(), "C:\\undo", true, true, 1, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(WriteBackupList(fresh.get(), "C:\\nowhere\\u.reg", true, true, 1, &error));

    // A file that is no undo file is not merged into, nor replaced.
    WriteHost(Host("notes.txt"), QByteArray("my notes\r\n"));
    // The existing file has no registry-editor header, so it is neither merged into nor
    // overwritten. The error says why, and the bytes stay the same.
    EXPECT_FALSE(WriteBackupList(fresh.get(), Win("notes.txt"), false, true, 1, &error));
    EXPECT_TRUE(error.contains("no registry-editor text")) << error.toStdString();
    EXPECT_EQ(ReadHost(Host("notes.txt")), QByteArray("my notes\r\n"));

    // A malformed undo file neither: the new lines would be lost inside it.
    const QByteArray broken = Utf16LeFile({V5, "", "[HKEY_CURRENT_USER\\X]", "\"a\"=hex:zz"});
    WriteHost(Host("broken.reg"), broken);
    EXPECT_FALSE(WriteBackupList(fresh.get(), Win("broken.reg"), false, true, 1, &error));
    EXPECT_TRUE(error.contains("line 4")) << error.toStdString();
    EXPECT_EQ(ReadHost(Host("broken.reg")), broken);

    // Lines that are no registry-editor text are refused too.
    const auto junk = Lines({"hello"});
    // The list itself fails the registry-editor check even in overwrite mode, and no file is
    // created.
    EXPECT_FALSE(WriteBackupList(junk.get(), Win("junk.reg"), true, true, 1, &error));
    EXPECT_FALSE(QFileInfo::exists(Host("junk.reg")));

    // A read-only undo file stays as it was.
    const QByteArray old = Utf16LeFile({V5, "", "[HKEY_CURRENT_USER\\Old]", ""});
    WriteHost(Host("ro.reg"), old);
    // Only the owner may read the file, so the merge cannot write, and the old bytes stay as they
    // were.
    QFile::setPermissions(Host("ro.reg"), QFile::ReadOwner);
    EXPECT_FALSE(WriteBackupList(fresh.get(), Win("ro.reg"), false, true, 1, &error));
    EXPECT_EQ(ReadHost(Host("ro.reg")), old);
}

TEST_F(UndoFile, AFileOfTheOtherFlavourIsNeverRewritten)
{
    // An older undo file in REGEDIT4, with a string in the ANSI code page in hex(2) form, and a
    // file that is no undo file at all: neither is added to nor converted; the new lines go to the
    // first free name beside them.
    const QByteArray v4("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Old]\r\n\"e\"=hex(2):25,c4,25,00\r\n");
    WriteHost(Host("old.reg"), v4);
    WriteHost(Host("old (2).reg"), QByteArray("taken\r\n"));
    WriteHost(Host("notes"), QByteArray("my notes\r\n"));
    const auto fresh = Lines({V5, "", "[HKEY_CURRENT_USER\\New]", "\"s\"=\"Ω\""});
    QString error;
    EXPECT_FALSE(WriteBackupList(fresh.get(), Win("old.reg"), false, true, 0, &error));
    EXPECT_TRUE(error.contains("REGEDIT4")) << error.toStdString();
    EXPECT_EQ(ReadHost(Host("old.reg")), v4);

    const struct
    {
        const char* Asked;
        const char* Target;
    } cases[] = {
        {"old.reg", "old (3).reg"}, // "old (2).reg" exists (and is no undo file either)
        {"notes", "notes (2)"},
        {"missing.reg", "missing.reg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Asked);
        const QString target = UndoMergeTarget(Win(c.Asked));
        ASSERT_EQ(target, Win(c.Target));
        ASSERT_TRUE(WriteBackupList(fresh.get(), target, false, true, 0, &error)) << error.toStdString();
        // Each target starts out absent, so it ends up holding exactly the new list.
        EXPECT_EQ(ReadUndoFile(Host(c.Target)), ToStringList(*fresh));
    }
    // After all three writes none of the existing files has changed.
    EXPECT_EQ(ReadHost(Host("old.reg")), v4);
    EXPECT_EQ(ReadHost(Host("old (2).reg")), QByteArray("taken\r\n"));
    EXPECT_EQ(ReadHost(Host("notes")), QByteArray("my notes\r\n"));
}

namespace {

// The hives hold a whole key with values of every kind, among them odd-sized and NUL-padded data,
// plus App Paths and installer component keys. Four entry lists receive the findings.
class FixRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m.System(R"([Software\\Fixture\\Tree] 1700000000
"bin"=hex:00,01,02,ff
"multi"=hex(7):61,00,3b,00,62,00,00,00,63,00,00,00,00,00
"exp"=str(2):"%SystemRoot%\\x.dll"
"q"=hex(b):01,02,03,04,05,06,07,08
"odd"=hex(4):01,02,03
"oddsz"=hex(1):41,00,42
"nul"=hex(1):61,00,00,00,62,00,00,00
"empty"=hex(0):
"dw"=dword:0000002a
"str"="C:\\Program Files\\App\\app.exe \"quoted\""
"uni"="Ünïcödé ✓ \\\\ \"q\""

[Software\\Fixture\\Tree\\Sub] 1700000000
@="default"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe] 1700000000
@="C:\\gone\\gone.exe"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\ABC] 1700000000
"PRODUCT1"="C:\\missing\\file.dll"
"PRODUCT2"="C:\\missing\\other.dll"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\ABC\\PRODUCT1] 1700000000
"x"=hex:05
)")
            .User(R"([Software\\App] 1700000000
"q"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff
"exp"=str(2):"%SystemRoot%\\system32\\x.dll;%ProgramFiles%\\y"
"multi"=hex(7):61,00,3b,00,62,00,00,00,63,00,00,00,00,00
"badName"=hex(4):09,08,07
"str"="C:\\Program Files\\App\\run.exe /x"
"nulsz"=hex(1):61,00,00,00,62,00,00,00

[Software\\MoveMeBad] 1700000000
"bin"=hex:de,ad,be,ef,01
"oddsz"=hex(1):41,00,42

[Software\\MoveMeBad\\Child] 1700000000
"m"=hex(7):00,00
)")
            .Folder("undo")
            .Open();
        // The tests index these lists by position (0 paths, 1 search, 2 app paths, 3 uninstall),
        // so this order must not change.
        lists.push_back(CreateEntriesForType(etInvalidPath, nullptr, nullptr));
        lists.push_back(CreateEntriesForType(etSrchMatch, nullptr, nullptr));
        lists.push_back(CreateEntriesForType(etInvalidAppPath, nullptr, nullptr));
        lists.push_back(CreateEntriesForType(etInvalidUninstall, nullptr, nullptr));
    }

    // The type, errors and found count are set, and InitEntry fills the paths, before
    // FillCorrections builds the candidate corrections. SetChecked then marks the entry for the
    // fix pass. A found count of 1 marks the entry as found once.
    TEntry* Entry(TEntries& list, TEntryType type, TErrorSet errors, HKEY root, const QString& key,
                  const QString& name = QString(), const QString& data = QString(), const QString& invalid = QString())
    {
        TEntry* e = list.AddNewEntry();
        e->EntryType = type;
        e->ErrorSet = errors;
        e->FoundCount = 1;
        InitEntry(e, root, {}, key, name, data, invalid, {}, {}, 255);
        list.FillCorrections(e);
        list.SetChecked(e, true);
        return e;
    }

    // Non-owning pointers: the lists stay owned by the fixture for the whole test.
    std::vector<TEntries*> Raw()
    {
        std::vector<TEntries*> out;
        for (auto& l : lists)
            out.push_back(l.get());
        return out;
    }

    test::TTempMachine m;
    std::vector<std::unique_ptr<TEntries>> lists;
};

} // namespace

TEST_F(FixRoundTrip, ImportingTheUndoFileRestoresEveryKeyAndValue)
{
    TEntries& paths = *lists[0];
    TEntries& search = *lists[1];
    TEntries& appPaths = *lists[2];
    TEntries& uninstall = *lists[3];

    // A whole key with every kind of value.
    TEntry* tree = Entry(paths, etInvalidPath, {itInvalidKeyName}, HKEY_LOCAL_MACHINE, "Software\\Fixture\\Tree");
    // Deleting the whole key puts every value kind in the fixture through the undo writer.
    SelectEntryCorrectionByAction(tree, caDelete);
    // A QWORD value.
    Entry(paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "q", "", "x");
    // Cuts from expandable and multi-string data.
    TEntry* exp = Entry(paths, etInvalidPath, {itInvalidValueData, itInvalidFilePath}, HKEY_CURRENT_USER,
                        "Software\\App", "exp", "%SystemRoot%\\system32\\x.dll;%ProgramFiles%\\y", "%ProgramFiles%\\y");
    SelectEntryCorrectionByAction(exp, caCut);
    TEntry* multi = Entry(paths, etInvalidPath, {itInvalidValueData, itInvalidFilePath}, HKEY_CURRENT_USER,
                          "Software\\App", "multi", "a;b | c | ", "c");
    SelectEntryCorrectionByAction(multi, caCut);
    // A data size problem: the text before its NUL.
    TEntry* size = Entry(paths, etInvalidPath, {itInvalidDataSize, itInvalidValueData}, HKEY_CURRENT_USER,
                         "Software\\App", "nulsz", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"));
    // The data holds an embedded NUL: "a", NUL, "b".
    SelectEntryCorrectionByAction(size, caReplace);
    // A value renamed (odd-sized), a key moved, a text replaced by the user's.
    TEntry* rename =
        Entry(search, etSrchMatch, {itInvalidValueName}, HKEY_CURRENT_USER, "Software\\App", "badName", "", "bad");
    SelectEntryCorrectionByAction(rename, caCut);
    TEntry* move =
        Entry(search, etSrchMatch, {itInvalidKeyName}, HKEY_CURRENT_USER, "Software\\MoveMeBad", "", "", "Bad");
    SelectEntryCorrectionByAction(move, caCut);
    TEntry* replace = Entry(search, etSrchMatch, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "str",
                            "C:\\Program Files\\App\\run.exe /x", "C:\\Program Files\\App");
    // The user's text becomes the selected correction for the part of the data that names the
    // missing folder.
    SetEntrySelectedCorrection(replace, AddEntryUserStrCorrection(replace, "D:\\Apps\\New"));
    // A value whose key goes with it, and an installer component with its product subkey.
    Entry(appPaths, etInvalidAppPath, {itAppPathInvalidDefaultFile, itInvalidValueData}, HKEY_LOCAL_MACHINE,
          "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe", "", "C:\\gone\\gone.exe",
          "C:\\gone\\gone.exe");
    const QString components =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\ABC";
    Entry(uninstall, etInvalidUninstall, {itInvalidValueData, itInvalidFilePath, itInvalidInstallerComponent},
          HKEY_LOCAL_MACHINE, components, "PRODUCT1", "C:\\missing\\file.dll", "C:\\missing\\file.dll");
    Entry(uninstall, etInvalidUninstall, {itInvalidValueData, itInvalidFilePath, itInvalidInstallerComponent},
          HKEY_LOCAL_MACHINE, components, "PRODUCT2", "C:\\missing\\other.dll", "C:\\missing\\other.dll");
    // Left as it is: not part of the fix.
    TEntry* leave = Entry(paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "str");
    SelectEntryCorrectionByAction(leave, caLeave);

    const QStringList before = test::DumpWholeRegistry();
    TFixPassResult result;
    ASSERT_TRUE(BackupAndCorrectEntries(Raw(), "C:\\undo\\fix.reg", false, result)) << result.Error.toStdString();
    // There are 11 checked entries besides "leave", whose selected action is caLeave: the tree, q,
    // exp, multi, nulsz, badName, MoveMeBad, str, gone.exe, PRODUCT1 and PRODUCT2.
    EXPECT_EQ(result.Prepared, 11);
    EXPECT_EQ(result.Corrected, 11);
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(CheckCorrectedEntries(Raw()), 11);
    for (auto& l : lists) {
        for (void* p : *l) {
            auto* e = static_cast<TEntry*>(p);
            if (e != leave) {
                EXPECT_EQ(e->CheckStatus, csCheckOK) << e->KeyPath.toStdString() << " | " << e->ValueName.toStdString();
            }
        }
    }
    // A left entry is not corrected, so it keeps its found status.
    EXPECT_EQ(leave->CheckStatus, csFound);

    const QStringList after = test::DumpWholeRegistry();
    EXPECT_NE(after, before);
    // A cut from expandable data keeps the value's REG_EXPAND_SZ type.
    DWORD type = 0;
    HKEY k = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &k), ERROR_SUCCESS);
    DWORD sizeBytes = 0;
    ASSERT_EQ(RegQueryValueExW(k, "exp", &type, nullptr, &sizeBytes), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_EXPAND_SZ);
    RegCloseKey(k);

    // The undo file is version 5.00 text in UTF-16LE that parses whole.
    const QByteArray undo = ReadHost(m.HostPath("drive_c/undo/fix.reg"));
    ASSERT_TRUE(undo.startsWith("\xFF\xFE"));
    TRegKeyTree restore;
    QString error;
    // The whole undo file must parse as version 5.00, with no line skipped.
    ASSERT_TRUE(restore.Parse(undo, &error)) << error.toStdString();
    EXPECT_EQ(restore.Format(), TRegTreeFormat::rtfRegEdit5);
    TRegTreeApplyResult applied;
    ASSERT_TRUE(restore.WriteToRegistry(applied)) << applied.Errors.join('\n').toStdString();
    // Importing the undo file brings back a dump equal to the one taken before the fix, across all
    // 11 corrections.
    EXPECT_EQ(test::DumpWholeRegistry(), before);

    // And it survives the hives being written and read again.
    QString flushError;
    // Flushing, closing and reopening the machine from the same folder shows that the restored
    // state is in the hive files themselves.
    ASSERT_TRUE(TMachine::Current().Registry().Flush(&flushError)) << flushError.toStdString();
    TMachine::Close();
    TMachine::Open(m.Path());
    EXPECT_EQ(test::DumpWholeRegistry(), before);
}

TEST_F(FixRoundTrip, NoCorrectionRunsWhenTheUndoFileCannotBeWritten)
{
    TEntries& paths = *lists[0];
    Entry(paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "q", "", "x");
    TEntry* key = Entry(paths, etInvalidPath, {itInvalidKeyName}, HKEY_LOCAL_MACHINE, "Software\\Fixture\\Tree");
    SelectEntryCorrectionByAction(key, caDelete);
    const QStringList before = test::DumpWholeRegistry();
    TFixPassResult result;
    // The undo file's folder does not exist, so the backup fails before any change. Both checked
    // entries count as failed and none as corrected, the registry dump is unchanged, and every
    // entry keeps csFound.
    EXPECT_FALSE(BackupAndCorrectEntries(Raw(), "C:\\missing-folder\\fix.reg", false, result));
    EXPECT_EQ(result.Corrected, 0);
    EXPECT_EQ(result.Failed, 2);
    EXPECT_FALSE(result.Error.isEmpty());
    EXPECT_EQ(test::DumpWholeRegistry(), before);
    for (void* p : paths)
        EXPECT_EQ(static_cast<TEntry*>(p)->CheckStatus, csFound);
}

TEST_F(FixRoundTrip, EntriesWithoutUndoLinesAreNotCorrected)
{
    TEntries& paths = *lists[0];
    // The second value does not exist: there is nothing to delete, so it gets no undo line and
    // counts neither as corrected nor as failed.
    TEntry* ok = Entry(paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "q", "", "x");
    TEntry* missing =
        Entry(paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "nope", "", "x");
    // A key replaced by a cut that would land on an existing key: refused before any line is made.
    TEntries& search = *lists[1];
    TEntry* clash = Entry(search, etSrchMatch, {itInvalidKeyName}, HKEY_CURRENT_USER, "Software\\App", "", "", "App");
    // The replacement key Software\MoveMeBad exists in the user hive, so this move would land on
    // an existing key.
    SetEntrySelectedCorrection(clash,
                               AddEntryCorrection(clash, caReplace, tcsReplaceToUserStrDefined, "Software\\MoveMeBad"));
    TFixPassResult result;
    // The third argument is true here. Only "ok" gets an undo line, so Prepared is 1. "missing"
    // counts as AlreadyDone and "clash" as Failed.
    ASSERT_TRUE(BackupAndCorrectEntries(Raw(), "C:\\undo\\u.reg", true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Prepared, 1);
    EXPECT_EQ(result.Corrected, 1);
    EXPECT_EQ(result.Failed, 1);
    EXPECT_EQ(result.AlreadyDone, 1);
    // After the pass a corrected entry waits for CheckCorrectedEntries, which later returns 1,
    // while the already-done entry is marked checked at once.
    EXPECT_EQ(ok->CheckStatus, csNeedCheck);
    EXPECT_EQ(missing->CheckStatus, csCheckOK);
    EXPECT_EQ(clash->CheckStatus, csFound);
    EXPECT_EQ(CheckCorrectedEntries(Raw()), 1);
}

namespace {

/// Fixes the entries with an undo file, checks them, imports the undo file again.
class TypeRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // DllDirectory32 is a DWORD where a folder text is expected, and DllDirectory is absent.
        // The user's App key has a path value and a text with a lone word "percent".
        m.System(R"([System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs] 1700000000
"kernel32"="kernel32.dll"
"DllDirectory32"=dword:00000001

[Software\\Tools] 1700000000
"Home"="C:\\gone\\tools"
)")
            .User(R"([Software\\App] 1700000000
"Dir"="C:\\gone\\app"
"Note"="50 percent"
)")
            .Folder("undo")
            .Open();
    }

    // Works like FixRoundTrip::Entry, except that the value name and data are required here.
    TEntry* Entry(TEntries& list, TEntryType type, TErrorSet errors, HKEY root, const QString& key, const QString& name,
                  const QString& data, const QString& invalid = QString())
    {
        TEntry* e = list.AddNewEntry();
        e->EntryType = type;
        e->ErrorSet = errors;
        e->FoundCount = 1;
        InitEntry(e, root, {}, key, name, data, invalid, {}, {}, 255);
        list.FillCorrections(e);
        list.SetChecked(e, true);
        return e;
    }

    /// Fixes, checks every entry as corrected, and returns the undo file's path.
    void FixAll(const std::vector<TEntries*>& lists, int count)
    {
        TFixPassResult result;
        ASSERT_TRUE(BackupAndCorrectEntries(lists, "C:\\undo\\fix.reg", false, result)) << result.Error.toStdString();
        EXPECT_EQ(result.Prepared, count);
        EXPECT_EQ(result.Corrected, count);
        EXPECT_EQ(result.Failed, 0);
        EXPECT_EQ(CheckCorrectedEntries(lists), count);
    }

    // Parses the undo file that FixAll wrote and writes it back into the registry.
    void ImportUndo()
    {
        TRegKeyTree restore;
        QString error;
        ASSERT_TRUE(restore.Parse(ReadHost(m.HostPath("drive_c/undo/fix.reg")), &error)) << error.toStdString();
        TRegTreeApplyResult applied;
        ASSERT_TRUE(restore.WriteToRegistry(applied)) << applied.Errors.join('\n').toStdString();
    }

    test::TTempMachine m;
};

const QString KnownDlls = QStringLiteral("System\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs");

} // namespace

// A plain string corrected with a text that names variables is expandable afterwards; the undo
// file gives the value its old type and data back.
TEST_F(TypeRoundTrip, StringCorrectedWithVariablesBecomesExpandableAndUndoRestoresIt)
{
    auto paths = CreateEntriesForType(etInvalidPath, nullptr, nullptr);
    TEntry* dir = Entry(*paths, etInvalidPath, {itInvalidValueData, itInvalidFilePath}, HKEY_CURRENT_USER,
                        "Software\\App", "Dir", "C:\\gone\\app", "C:\\gone\\app");
    // Because the user's text names a variable, the corrected value is stored as REG_EXPAND_SZ.
    SetEntrySelectedCorrection(dir, AddEntryUserStrCorrection(dir, "%SystemRoot%\\system32"));
    TEntry* note = Entry(*paths, etInvalidPath, {itInvalidValueData}, HKEY_CURRENT_USER, "Software\\App", "Note",
                         "50 percent", "percent");
    SetEntrySelectedCorrection(note, AddEntryUserStrCorrection(note, "50%"));
    const QStringList before = test::DumpWholeRegistry();
    FixAll({paths.get()}, 2);
    DWORD type = 0;
    // The expected bytes come from a 22-unit literal: the 21 characters of "%SystemRoot%\system32"
    // plus its NUL, 44 bytes in all. So the stored data includes the terminator.
    EXPECT_EQ(test::ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Dir", &type),
              QByteArray(reinterpret_cast<const char*>(u"%SystemRoot%\\system32"), 44));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    test::ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Note", &type);
    // "50%" has a single percent sign, which encloses no variable name, so the value stays REG_SZ.
    EXPECT_EQ(type, REG_SZ) << "one \"%\" names no variable";
    EXPECT_EQ(dir->CheckStatus, csCheckOK);

    ImportUndo();
    EXPECT_EQ(test::DumpWholeRegistry(), before);
    test::ReadValueData(HKEY_CURRENT_USER, "Software\\App", "Dir", &type);
    // The undo file gives "Dir" back its old REG_SZ type as well as its data.
    EXPECT_EQ(type, REG_SZ);
}

// The DLL folder values of the known-DLL list: a missing one is created, one of a wrong type gets
// the text, one with a wrong folder is rewritten; each is checked as corrected and undone exactly.
TEST_F(TypeRoundTrip, KnownDllFolderCorrectionsAreCarriedOutAndUndone)
{
    auto dlls = CreateEntriesForType(etInvalidKnownDLL, nullptr, nullptr);
    TEntry* missing =
        Entry(*dlls, etInvalidKnownDLL, {itNoKnownDLLPath}, HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory", QString());
    TEntry* wrongType = Entry(*dlls, etInvalidKnownDLL, {itInvalidDataType, itNoKnownDLLPath32}, HKEY_LOCAL_MACHINE,
                              KnownDlls, "DllDirectory32", QString());
    // Both the missing value and the DWORD one get a replace correction by default, and neither
    // counts as corrected before the pass.
    for (TEntry* e : {missing, wrongType}) {
        ASSERT_EQ(GetEntrySelectedCorrectionAction(e), caReplace) << e->ValueName.toStdString();
        EXPECT_FALSE(dlls->IsCorrected(e)) << "not done before the fix";
    }
    EXPECT_EQ(GetEntryCorrectionText(missing, missing->SelectedCorrection), "%SystemRoot%\\system32");

    const QStringList before = test::DumpWholeRegistry();
    FixAll({dlls.get()}, 2);
    DWORD type = 0;
    EXPECT_EQ(test::ReadValueData(HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory", &type),
              QByteArray(reinterpret_cast<const char*>(u"%SystemRoot%\\system32"), 44));
    EXPECT_EQ(type, REG_EXPAND_SZ);
    // The 32-bit folder value becomes "%SystemRoot%\syswow64", which is also 21 characters plus
    // NUL, 44 bytes, and its type changes from REG_DWORD to REG_EXPAND_SZ.
    EXPECT_EQ(test::ReadValueData(HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory32", &type),
              QByteArray(reinterpret_cast<const char*>(u"%SystemRoot%\\syswow64"), 44));
    EXPECT_EQ(type, REG_EXPAND_SZ);

    ImportUndo();
    EXPECT_EQ(test::DumpWholeRegistry(), before);
    // The undo removes the value that the fix created, rather than leaving it empty.
    EXPECT_FALSE(test::ValueThere(HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory"));
    EXPECT_FALSE(dlls->IsCorrected(missing)) << "the check reads the registry, not a flag";
}

TEST_F(TypeRoundTrip, KnownDllFolderWithAWrongFolderIsRewritten)
{
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KnownDlls, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const QString gone = QStringLiteral("C:\\gone");
    // Writes "C:\gone" as REG_SZ with (7 + 1) * 2 = 16 bytes, its NUL included, to give the fix a
    // wrong folder to rewrite.
    ASSERT_EQ(RegSetValueExW(key, "DllDirectory", REG_SZ, reinterpret_cast<const BYTE*>(gone.utf16()),
                             DWORD(gone.size() + 1) * 2),
              ERROR_SUCCESS);
    RegCloseKey(key);
    auto dlls = CreateEntriesForType(etInvalidKnownDLL, nullptr, nullptr);
    TEntry* e = Entry(*dlls, etInvalidKnownDLL, {itInvalidValueData, itInvalidFilePath, itNoKnownDLLPath},
                      HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory", "C:\\gone", "C:\\gone");
    ASSERT_EQ(GetEntrySelectedCorrectionAction(e), caReplace);
    const QStringList before = test::DumpWholeRegistry();
    FixAll({dlls.get()}, 1);
    DWORD type = 0;
    test::ReadValueData(HKEY_LOCAL_MACHINE, KnownDlls, "DllDirectory", &type);
    // The rewrite also changes the type from REG_SZ to REG_EXPAND_SZ, and the undo restores both
    // the type and the old text.
    EXPECT_EQ(type, REG_EXPAND_SZ);
    ImportUndo();
    EXPECT_EQ(test::DumpWholeRegistry(), before);
}
