// The settings storage over both back ends, the settings files, the global storage and the
// settings other services keep in section "Main".

#include "foundation/uNTRegIniW_Storage.h"

#include "foundation/Fileman.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"
#include "platform/uHiveList.h"
#include "platform/uSafeFolder.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cvn;

namespace {

using test::ReadAll;

// Builds the exact bytes the tests expect on disk for a UTF-16 little-endian file: the byte-order
// mark FF FE, then each QChar code unit with its low byte first. For example, "A=1" gives FF FE 41
// 00 3D 00 31 00. Characters outside the BMP arrive as two surrogate units, so each unit still
// takes two bytes.
QByteArray Utf16Le(const QString& text)
{
    QByteArray out("\xFF\xFE", 2);
    for (const QChar ch : text) {
        out.append(char(ch.unicode() & 0xFF));
        out.append(char(ch.unicode() >> 8));
    }
    return out;
}

// Copies a TWStrList into a QStringList, keeping the iteration order, so that EXPECT_EQ can
// compare whole lists and print both of them when they differ.
QStringList Names(const TWStrList& list)
{
    QStringList out;
    for (const QString& s : list)
        out.append(s);
    return out;
}

// Gives each test a fresh temporary machine. Its user hive holds the settings key, with one
// top-level value and a "Main" subkey holding Flag=1. It also has a key that the key-security file
// makes read-only, and a C:\data folder where the ini-mode tests put their files.
class SettingsStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hive text and the key-security file are both prepared before Open, which is called
        // last. The "ro" line for Software\ReadOnly is what makes the writes in
        // RegistryModeRaisesOnAReadOnlyKey fail.
        m_machine.User(R"([Software\\Valcor Software\\CVN\\5.1] 1700000000
"Top"="t"

[Software\\Valcor Software\\CVN\\5.1\\Main] 1700000000
"Flag"="1"

[Software\\ReadOnly] 1700000000
"Value"="7"
)");
        m_machine.Folder("data");
        m_machine.WriteHives();
        QFile f(m_machine.HostPath("corvenna-keysecurity.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One line per key: the full key path, a tab, then the access word.
        f.write("HKEY_CURRENT_USER\\Software\\ReadOnly\tro\n");
        f.close();
        m_machine.Open();
    }
    // Maps a path below the machine's C: drive to the host file behind it. For example,
    // Host("data/s.ini") is the host file the storage writes for C:\data\s.ini.
    QString Host(const QString& rel) const { return m_machine.HostPath("drive_c/" + rel); }

    // This registry path is used by every registry-mode test. Its subkey "Main" is the only
    // section it has, and "Top" sits directly in the key.
    const QString m_regKey = QStringLiteral("Software\\Valcor Software\\CVN\\5.1");
    test::TTempMachine m_machine;
};

} // namespace

TEST_F(SettingsStorageTest, IniModeTakesAnEmptySectionAsMain)
{
    {
        TNTSettingsStorageW s("C:\\data\\s.ini", TStorageKind::skIniFile);
        // In ini mode, an empty section name and "main" in any letter case both address section
        // "Main". So the value written under "" is read back under "main", and it lands in the
        // file as [Main].
        s.WriteString("", "A", "1");
        EXPECT_EQ(s.ReadString("", "A", "d"), "1");
        EXPECT_EQ(s.ReadString("main", "A", "d"), "1");
        EXPECT_TRUE(s.ValueExists("", "A"));
        // Setting an empty section also resolves to "Main" in ini mode; registry mode instead
        // reports "".
        s.SetSectionA("");
        EXPECT_EQ(s.GetSectionA(), "Main");
        EXPECT_EQ(s.GetSectionUTF8(), "Main");
        // The A and UTF-8 section accessors convert between each other. The two-byte UTF-8
        // sequences C3 BC and C3 9F come back from GetSectionA as the single bytes FC and DF. The
        // single byte E9 set through SetSectionA comes back from GetSectionUTF8 as C3 A9.
        s.SetSectionUTF8("Gr\xc3\xbc\xc3\x9f");
        EXPECT_EQ(s.GetSectionA(), "Gr\xfc\xdf");
        EXPECT_EQ(s.GetSectionUTF8(), "Gr\xc3\xbc\xc3\x9f");
        s.SetSectionA("caf\xe9");
        EXPECT_EQ(s.GetSectionUTF8(), "caf\xc3\xa9");
    }
    // The inner braces end the storage first; its destructor writes the file, in UTF-16 LE with
    // CRLF line ends and only the one section.
    EXPECT_EQ(ReadAll(Host("data/s.ini")), Utf16Le("[Main]\r\nA=1\r\n"));
}

TEST_F(SettingsStorageTest, RegistryModeTakesAnEmptySectionAsTheKeyItself)
{
    TNTSettingsStorageW s(m_regKey, TStorageKind::skRegistry);
    // Registry mode has no ini file behind it, so IniFile() is null; code that calls
    // SetUpdateOnDestroy through it must check for that first.
    EXPECT_EQ(s.IniFile(), nullptr);
    // An empty section reads from the key itself, which is where "Top" lives; sections are the
    // subkeys, such as "Main".
    EXPECT_EQ(s.ReadString("", "Top", "d"), "t");
    EXPECT_EQ(s.GetSectionUTF8(), "");
    EXPECT_TRUE(s.ReadBool("Main", "Flag", false));
    // Registry mode counts as loaded without EnsureLoaded, and UpdateFile answers false because
    // every write already went to the key.
    EXPECT_TRUE(s.IsLoaded());
    EXPECT_FALSE(s.UpdateFile()) << "nothing to write in registry mode";
    TWStrList sections;
    // ReadSections lists the key's subkeys; values stored directly in the key, such as Top, form
    // no section.
    s.ReadSections(&sections);
    EXPECT_EQ(Names(sections), QStringList{"Main"});
}

TEST_F(SettingsStorageTest, RegistryModeRaisesOnAReadOnlyKey)
{
    TNTSettingsStorageW s("Software\\ReadOnly", TStorageKind::skRegistry);
    // Reading the read-only key works; writing to it raises ERegistryException instead of failing
    // quietly.
    EXPECT_EQ(s.ReadInteger("", "Value", 0), 7);
    EXPECT_THROW(s.WriteInteger("", "Value", 8), ERegistryException);
    // This write would first need a subkey "X" below the read-only key, and it raises too.
    EXPECT_THROW(s.WriteString("X", "Value", "8"), ERegistryException);
}

TEST_F(SettingsStorageTest, ReadSectionClearsTheListInBothModes)
{
    TNTSettingsStorageW ini("C:\\data\\r.ini", TStorageKind::skIniFile);
    ini.WriteString("S", "a", "1");
    ini.WriteString("S", "b", "2");
    TNTSettingsStorageW reg(m_regKey, TStorageKind::skRegistry);
    for (TNTSettingsStorageW* s : {&ini, &reg}) {
        TWStrList list;
        // The list starts with a stale entry to show that ReadSection replaces the list's content
        // rather than appending to it, in both modes.
        list.Add("stale");
        s->ReadSection(s == &ini ? "S" : "Main", &list);
        EXPECT_EQ(Names(list), s == &ini ? (QStringList{"a", "b"}) : QStringList{"Flag"});
        // For a missing section the list ends up empty, not left as it was.
        s->ReadSection("Missing", &list);
        EXPECT_EQ(list.GetCount(), 0);
        EXPECT_TRUE(s->SectionIsEmpty("Missing"));
        EXPECT_FALSE(s->SectionIsEmpty(s == &ini ? "S" : "Main"));
    }
    // Turning off update-on-destroy keeps r.ini from being written when ini goes out of scope.
    // Only ini has an IniFile(); reg's would be null.
    ini.IniFile()->SetUpdateOnDestroy(false);
}

TEST_F(SettingsStorageTest, TypedValuesRoundTripInBothModesUnderAnyLocale)
{
    const QLocale saved;
    // The French default locale writes decimals with a comma. Both back ends must still store and
    // parse floats with a dot, so 45123.75 reads back as the string "45123.75". The saved locale
    // is restored at the end so that later tests are not affected.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    TNTSettingsStorageW ini("C:\\data\\t.ini", TStorageKind::skIniFile);
    TNTSettingsStorageW reg(m_regKey, TStorageKind::skRegistry);
    for (TNTSettingsStorageW* s : {&ini, &reg}) {
        const char* mode = s == &ini ? "ini" : "registry";
        s->WriteBool("T", "b", true);
        s->WriteFloat("T", "f", 45123.75);
        s->WriteInteger("T", "i", -42);
        // 1<<40 is 1099511627776, which needs more than 32 bits, so a path that cut Int64 values
        // to 32 bits would read back something else.
        s->WriteInt64("T", "i64", 1LL << 40);
        s->WriteStringUTF8("T", "u", "\xE2\x9C\x93");
        EXPECT_TRUE(s->ReadBool("T", "b", false)) << mode;
        EXPECT_TRUE(s->ReadBoolA("T", "b", false)) << mode;
        EXPECT_DOUBLE_EQ(s->ReadFloat("T", "f", 0), 45123.75) << mode;
        EXPECT_EQ(s->ReadString("T", "f", ""), "45123.75") << mode;
        EXPECT_EQ(s->ReadInteger("T", "i", 0), -42) << mode;
        EXPECT_EQ(s->ReadInt64("T", "i64", 0), 1LL << 40) << mode;
        EXPECT_EQ(s->ReadStringUTF8("T", "u", ""), "\xE2\x9C\x93") << mode;
        // Section names match regardless of letter case: "t" finds the section "T" just written.
        // EraseSection then removes it and returns true.
        EXPECT_TRUE(s->SectionExists("t")) << mode;
        EXPECT_TRUE(s->EraseSection("T")) << mode;
        EXPECT_FALSE(s->SectionExists("T")) << mode;
    }
    QLocale::setDefault(saved);
}

TEST_F(SettingsStorageTest, DestroyingWritesAndReloadDropsChanges)
{
    {
        TNTSettingsStorageW s("C:\\data\\d.ini", TStorageKind::skIniFile);
        // An ini storage does not read its file until asked; EnsureLoaded does the loading.
        EXPECT_FALSE(s.IsLoaded());
        s.EnsureLoaded();
        EXPECT_TRUE(s.IsLoaded());
        s.WriteString("Main", "A", "1");
        // Reload rereads the file, which was never written, so the unsaved A=1 is lost. Only B,
        // written afterwards, reaches the disk when the destructor runs.
        s.Reload();
        EXPECT_EQ(s.ReadString("Main", "A", "gone"), "gone");
        s.WriteString("Main", "B", "2");
    }
    EXPECT_EQ(ReadAll(Host("data/d.ini")), Utf16Le("[Main]\r\nB=2\r\n"));
}

TEST_F(SettingsStorageTest, UnknownKindHasNoBackEnd)
{
    // Kind 7 is neither ini nor registry. Writes are dropped, every read gives its default, the
    // storage counts as loaded and empty, and no file is made.
    TNTSettingsStorageW s("C:\\data\\x.ini", TStorageKind(7));
    s.WriteString("S", "A", "1");
    EXPECT_EQ(s.ReadString("S", "A", "d"), "d");
    EXPECT_EQ(s.ReadInteger("S", "A", 5), 5);
    EXPECT_FALSE(s.ValueExists("S", "A"));
    EXPECT_TRUE(s.IsLoaded());
    EXPECT_TRUE(s.SectionIsEmpty("S"));
    EXPECT_FALSE(s.UpdateFile());
    EXPECT_FALSE(QFile::exists(Host("data/x.ini")));
}

TEST_F(SettingsStorageTest, SettingsFilesLiveInTheCommonApplicationDataFolder)
{
    // The folder path keeps its trailing backslash; each settings file path is that folder
    // followed by the file name.
    EXPECT_EQ(GetSettingsFolderW(), "C:\\ProgramData\\Corvenna\\");
    EXPECT_EQ(GetMainSettingsFileW(), "C:\\ProgramData\\Corvenna\\CVN.ini");
    EXPECT_EQ(GetExclusionsSettingsFileW(), "C:\\ProgramData\\Corvenna\\CVN_exclusions.ini");

    {
        // OpenSettingsFileW makes the settings folder as soon as it opens the file, before
        // anything is written. The write reaches the disk only when s is destroyed at the closing
        // brace.
        auto s = OpenSettingsFileW(GetMainSettingsFileW());
        EXPECT_TRUE(QFile::exists(Host("ProgramData/Corvenna"))) << "the folder is made";
        s->WriteString("Main", "Version", "5.1");
    }
    EXPECT_EQ(ReadAll(Host("ProgramData/Corvenna/CVN.ini")), Utf16Le("[Main]\r\nVersion=5.1\r\n"));

    // An ANSI file found there is rewritten in the program's own encoding, losing nothing.
    QFile f(Host("ProgramData/Corvenna/CVN_exclusions.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // E9 is a single byte here, one byte per character. After the rewrite it must come back as the
    // UTF-16 unit 00E9, with key 2 added after key 1 in the same section.
    f.write("[Paths]\r\n1=C:\\Caf\xE9\r\n");
    f.close();
    {
        auto s = OpenSettingsFileW(GetExclusionsSettingsFileW());
        s->WriteString("Paths", "2", "D:\\");
    }
    EXPECT_EQ(ReadAll(Host("ProgramData/Corvenna/CVN_exclusions.ini")),
              Utf16Le(QString::fromUtf8("[Paths]\r\n1=C:\\Caf\u00e9\r\n2=D:\\\r\n")));
}

// Writers of the settings and of undo files killed on the way leave their temporary files. The next
// opening of the machine removes them from the settings folder and from the undo folder (the one the
// settings name, else the default one); a live writer's file, one written a moment ago, and in the undo
// folder (which may be any folder of the user's) one of a file that is no undo file stay.
TEST_F(SettingsStorageTest, TheOpeningRemovesWhatKilledWritersLeftInTheProgramsFolders)
{
    // Forks a child that starts WriteWholeFileW and kills itself with SIGKILL from inside the put
    // callback, after five bytes. The writer never finishes, so its temporary file stays behind.
    // The parent checks that the child died from a signal. _exit keeps the child from running the
    // atexit handlers and static destructors it inherited from the parent.
    const auto killWriter = [](const QString& file) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)WriteWholeFileW(
                file,
                [](const TWholeFilePut& put) {
                    (void)put("[half", 5);
                    ::raise(SIGKILL);
                    return true;
                },
                false);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    };
    // Lists the entries in a machine folder that TSafeFolder::IsTemporaryName accepts. Hidden
    // entries are included, since the expected temporary names begin with a dot.
    const auto temporaries = [&](const QString& folder) {
        QStringList out;
        for (const QString& entry : QDir(Host(folder)).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (TSafeFolder::IsTemporaryName(entry))
                out << entry;
        return out;
    };
    // Sets both timestamps of every temporary file in the folder to 60 seconds ago, so the sweep
    // treats them as old. Files created after this call keep the current time.
    const auto age = [&](const QString& folder) {
        const struct timespec old[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
        for (const QString& entry : temporaries(folder))
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Host(folder + "/" + entry)).constData(), old, 0), 0);
    };
    const QString settings = QStringLiteral("ProgramData/Corvenna");
    // undoPath is what the settings store in RegFix/UndoPath; an empty value selects the default
    // undo folder. undoWin is that folder as a Windows path, which the writer uses, and undoHost
    // is the same folder below drive_c.
    const struct
    {
        const char* what;
        const char* undoPath; ///< "UndoPath" of section "RegFix"
        const char* undoWin;
        const char* undoHost;
    } cases[] = {
        {"the default undo folder", "", "C:\\ProgramData\\CVN_Backups", "ProgramData/CVN_Backups"},
        {"the undo folder the settings name", "C:\\undo\\", "C:\\undo", "undo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString undo = c.undoHost;
        ASSERT_TRUE(QDir().mkpath(Host(undo)));
        {
            // The settings are written, and closed, before any writer is killed, so the later Open
            // finds the undo folder to sweep.
            auto s = OpenSettingsFileW(GetMainSettingsFileW());
            s->WriteString("RegFix", "UndoPath", c.undoPath);
        }
        // Two killed settings writers and one killed undo writer, hence the counts 2 and 1 checked
        // below.
        killWriter("C:\\ProgramData\\Corvenna\\CVN.ini");
        killWriter("C:\\ProgramData\\Corvenna\\Searches.ini");
        killWriter(QString(c.undoWin) + "\\2024_01_02_030405.reg");
        ASSERT_EQ(temporaries(settings).size(), 2);
        ASSERT_EQ(temporaries(undo).size(), 1);
        age(settings);
        age(undo);
        // The planted file's descriptor stays open until the end of the case, like a writer that
        // is still running.
        const int liveSettings = test::PlantTemporary(Host(settings), "CVN.ini", "Ll02Vv", true);
        // This file is created after age() ran, so it is new and must survive the sweep.
        test::WriteAll(Host(settings + "/.Filters.ini.Ff01Rr"), "just written");
        const int liveUndo = test::PlantTemporary(Host(undo), "2024_01_02_030406.reg", "Ll02Vv", true);
        test::PlantTemporary(Host(undo), "notes.txt", "Oo03Tt", false);

        // This second Open runs the sweep. The expected lists below are exactly the files that
        // must stay.
        m_machine.Open();
        EXPECT_EQ(temporaries(settings), (QStringList{".CVN.ini.Ll02Vv", ".Filters.ini.Ff01Rr"}));
        EXPECT_EQ(temporaries(undo), (QStringList{".2024_01_02_030406.reg.Ll02Vv", ".notes.txt.Oo03Tt"}));
        TIniFileW ini(GetMainSettingsFileW());
        // Update-on-destroy is turned off so that this check cannot rewrite the settings it is
        // checking.
        ini.SetUpdateOnDestroy(false);
        EXPECT_EQ(ini.ReadString("RegFix", "UndoPath", "-"), c.undoPath) << "the settings stay as they were";
        ::close(liveSettings);
        ::close(liveUndo);
        // Every temporary file is removed so that the next case's counts of 2 and 1 start from an
        // empty folder.
        for (const QString& folder : {settings, undo})
            for (const QString& entry : temporaries(folder))
                ASSERT_TRUE(QFile::remove(Host(folder + "/" + entry)));
    }
}

// The settings folder's path comes from the machine: a link in its place (or on its way) that leads out
// of the machine, or a "Common AppData" naming a host folder, puts it among the user's own files. The
// opening removes nothing there; inside the machine it removes only the temporary files of the settings
// files the program writes, never another file whose name has their form.
TEST(SettingsSweepTest, TheOpeningRemovesOnlyTheSettingsFilesTemporariesAndNothingOutsideTheMachine)
{
    // These are user file names whose form resembles a temporary name: a base name followed by a
    // suffix.
    const QStringList users = {".bashrc.backup", ".gitconfig.orig01", ".Xauthority.AbCdEf"};
    const struct
    {
        const char* what;
        bool inside; ///< the folder lies inside the machine: a dead temporary file of CVN.ini goes
        std::function<QString(test::TTempMachine&, const QString& outside)> plant; ///< the host folder swept
    } cases[] = {
        {"the settings folder is a link out of the machine", false,
         [](test::TTempMachine& m, const QString& outside) {
             m.Folder("ProgramData");
             // The settings folder itself is a link to the host folder outside the machine.
             EXPECT_TRUE(QFile::link(outside, m.HostPath("drive_c/ProgramData/Corvenna")));
             return outside;
         }},
        {"a folder on its way is a link out of the machine", false,
         [](test::TTempMachine& m, const QString& outside) {
             EXPECT_TRUE(QDir().mkpath(outside + "/Corvenna"));
             // ProgramData is the link here, so the settings folder below it lies in the outside
             // folder.
             EXPECT_TRUE(QFile::link(outside, m.HostPath("drive_c/ProgramData")));
             return outside + "/Corvenna";
         }},
        {"Common AppData names a host folder", false,
         [](test::TTempMachine& m, const QString& outside) {
             m.Folder("ProgramData/Corvenna");
             // Drive Z maps the host root. So "Z:" followed by the outside path, with its slashes
             // turned into backslashes, names a host folder as Common AppData. The backslashes are
             // doubled because they are escaped in the hive text.
             m.Drive('z', "/");
             m.System(QStringLiteral("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Explorer\\\\Shell "
                                     "Folders] 1700000000\n\"Common AppData\"=\"Z:%1\"\n")
                          .arg(QString(outside).replace('/', "\\\\")));
             EXPECT_TRUE(QDir().mkpath(outside + "/Corvenna"));
             return outside + "/Corvenna";
         }},
        {"the settings folder inside the machine", true,
         [](test::TTempMachine& m, const QString&) {
             m.Folder("ProgramData/Corvenna");
             return m.HostPath("drive_c/ProgramData/Corvenna");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir outsideDir;
        ASSERT_TRUE(outsideDir.isValid());
        test::TTempMachine m;
        const QString swept = c.plant(m, outsideDir.path());
        // Every planted file is made an hour old, so no file survives for being recent; only its
        // location and name decide.
        const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        for (const QString& name : users + QStringList{".CVN.ini.Ab12Cd"}) {
            test::WriteAll(swept + "/" + name, "the user's");
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(swept + "/" + name).constData(), old, 0), 0);
        }
        m.Open();
        for (const QString& name : users)
            EXPECT_EQ(ReadAll(swept + "/" + name), "the user's") << name.toStdString();
        // The dead temporary file of the settings file is removed only inside the machine; in the
        // outside cases it stays like the user's files.
        EXPECT_EQ(QFileInfo::exists(swept + "/.CVN.ini.Ab12Cd"), !c.inside);
    }
}

// The main settings file as a link to a file of the user's outside the machine: the settings it leads to
// are not used (every reader gives its default, nothing is written through the link or over it, also when
// the opening's sweep reads the undo folder's setting), the link and its target stay as they were, and the
// user is told once, with the reason, however often the file is read and written.
TEST_F(SettingsStorageTest, ASettingsFileThatIsALinkIsNotUsedAndToldOnce)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString secret = outside.path() + "/secret.ini";
    // The target holds a RegFix undo path, so a sweep that read settings through the link would
    // have a folder to act on.
    test::WriteAll(secret, "[Main]\r\nsecret=42\r\n[RegFix]\r\nUndoPath=C:\\data\r\n");
    // Mode 0600 is checked at the end, so that replacing or re-creating the target would show.
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    m_machine.Folder("ProgramData/Corvenna");
    const QString link = Host("ProgramData/Corvenna/CVN.ini");
    ASSERT_TRUE(QFile::link(secret, link));
    (void)TakePendingHiveNotice(m_machine.Path());
    (void)RemoveDeadOwnTemporaries();
    {
        const std::unique_ptr<TNTSettingsStorageW> s = OpenSettingsFileW(GetMainSettingsFileW());
        EXPECT_EQ(s->ReadString("Main", "secret", "d"), "d");
        EXPECT_EQ(s->ReadInteger("Main", "secret", 7), 7);
        EXPECT_FALSE(s->SectionExists("RegFix"));
        s->WriteString("Main", "other", "1");
        // UpdateFile reports that nothing was written.
        EXPECT_FALSE(s->UpdateFile());
        s->Reload();
        EXPECT_EQ(s->ReadString("Main", "secret", "d"), "d");
        s->WriteString("Main", "other", "2");
    } // nor does the destructor write
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), secret);
    EXPECT_EQ(ReadAll(secret), "[Main]\r\nsecret=42\r\n[RegFix]\r\nUndoPath=C:\\data\r\n");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder holds only the link: no temporary or replacement file was left beside it.
    EXPECT_EQ(QDir(Host("ProgramData/Corvenna")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"CVN.ini"});
    const QStringList told = TakePendingHiveNotice(m_machine.Path());
    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told[0].contains("C:\\ProgramData\\Corvenna\\CVN.ini") && told[0].contains("symbolic link") &&
                told[0].contains("not used"))
        << told[0].toStdString();
    // The notice must not carry the target's content, such as the secret value.
    EXPECT_FALSE(told[0].contains("42"));
}

TEST_F(SettingsStorageTest, GlobalStorageMustBeSetBeforeUse)
{
    // The global is cleared first, so the check does not depend on what earlier tests left.
    SetNTSettingsStorageW(nullptr);
    try {
        (void)NTSettingsStorageW();
        FAIL() << "no exception";
    } catch (const ESettingsException& e) {
        EXPECT_EQ(e.Message(), "NTSettingsStorageW not defined");
    }
    TNTSettingsStorageW s("C:\\data\\g.ini", TStorageKind::skIniFile);
    SetNTSettingsStorageW(&s);
    EXPECT_EQ(&NTSettingsStorageW(), &s);
    // It is reset again because s is destroyed at the end of the test, and the global would
    // otherwise keep its address.
    SetNTSettingsStorageW(nullptr);
}

TEST_F(SettingsStorageTest, CipherKeysComeFromTheSettingsWithTheBuiltInDefaults)
{
    TNTSettingsStorageW s("C:\\data\\k.ini", TStorageKind::skIniFile);
    // With no setting at all, the built-in key is used.
    EXPECT_EQ(ReadDefFileKey(s), QByteArray(kDefFileKeyDefault));
    s.WriteString("Main", QString::fromUtf16(kDefFileKeySetting), "");
    EXPECT_EQ(ReadDefFileKey(s), QByteArray(kDefFileKeyDefault)) << "an empty key means the built-in one";

    // A definitions file enciphered with another key is read once the setting names that key.
    const QByteArray plain = "[main]\r\nVersion=9\r\n";
    QFile f(Host("data/excluded.def"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is enciphered with a key other than the built-in one, so reading it with the
    // default key must not yield "9".
    f.write(EncipherBytes("OtherKey42", plain));
    f.close();
    EXPECT_NE(TCryptedIniFileW("C:\\data\\excluded.def", ReadDefFileKey(s)).ReadString("main", "Version"), "9");
    s.WriteString("Main", QString::fromUtf16(kDefFileKeySetting), "OtherKey42");
    // The language-file key setting is written next to the definitions key; the read that follows
    // still uses the definitions key only.
    s.WriteString("Main", QString::fromUtf16(kLangFileKeySetting), "langkey99");
    EXPECT_EQ(TCryptedIniFileW("C:\\data\\excluded.def", ReadDefFileKey(s)).ReadString("main", "Version"), "9");
    s.IniFile()->SetUpdateOnDestroy(false);
}

TEST_F(SettingsStorageTest, MachineIdentifierIsKeptInTheSettings)
{
    QString first;
    {
        TNTSettingsStorageW s("C:\\data\\m.ini", TStorageKind::skIniFile);
        // GetMachineID, given a store over s, puts a new valid identifier in Main under
        // kMachineIdSetting. UpdateFile then returns true because there is a change to save.
        GetMachineID(first, "CVNTEST", MachineIdStore(s));
        EXPECT_TRUE(IsValidMachineID(first));
        EXPECT_EQ(s.ReadString("Main", QString::fromUtf16(kMachineIdSetting), ""), first);
        EXPECT_TRUE(s.UpdateFile());
    }
    TNTSettingsStorageW again("C:\\data\\m.ini", TStorageKind::skIniFile);
    QString second;
    // A new storage over the same file reads the saved identifier back. Modified() staying false
    // shows that nothing was written this time.
    GetMachineID(second, "CVNTEST", MachineIdStore(again));
    EXPECT_EQ(second, first) << "the same installation keeps its identifier";
    EXPECT_FALSE(again.IniFile()->Modified());
}
