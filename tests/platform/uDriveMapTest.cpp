#include "platform/uDriveMap.h"

#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace cvn;

namespace {

// The shown tests call this only after opening a TTempMachine, so it returns that machine's map.
TDriveMap& Drives()
{
    return TMachine::Current().Drives();
}

} // namespace

TEST(TDriveMap, ResolvesEachComponentWithoutCaseAndReportsTheOnDiskCase)
{
    test::TTempMachine m;
    // The file exists only in lower case on disk, so the all-upper-case request must still
    // resolve.
    m.File("windows/system32/kernel32.dll").Open();
    TResolvedPath r;
    ASSERT_EQ(Drives().Resolve("C:\\WINDOWS\\SYSTEM32\\KERNEL32.DLL", &r), TResolveResult::Found);
    // winPath keeps the drive letter upper case but takes every component's case from the disk.
    EXPECT_EQ(r.winPath, "C:\\windows\\system32\\kernel32.dll");
    // Host paths are compared after canonicalisation so that symlinks in the temporary folder do
    // not affect the match.
    EXPECT_EQ(QFileInfo(r.hostPath).canonicalFilePath(),
              QFileInfo(m.HostPath("drive_c/windows/system32/kernel32.dll")).canonicalFilePath());
    EXPECT_EQ(r.name, "kernel32.dll");
    EXPECT_EQ(QFileInfo(r.hostParent).canonicalFilePath(),
              QFileInfo(m.HostPath("drive_c/windows/system32")).canonicalFilePath());
    EXPECT_FALSE(r.isRoot);
}

TEST(TDriveMap, ResolveOutcomes)
{
    test::TTempMachine m;
    m.File("windows/win.ini").Open();
    struct TCase
    {
        const char* path;
        TResolveResult result;
        const char* winPath; // checked when the path resolves
    };
    // NameMissing means the parent exists but the last name does not: existing parents take the
    // disk's case while the new name keeps its written case (New.Txt). PathMissing covers a
    // missing parent and a file used as a folder, including a trailing separator after a file.
    // '..' stops at the drive root, trailing dots and spaces are dropped, drive-relative
    // "C:windows" is refused, and UNC paths report NetworkPath.
    const TCase cases[] = {
        {"C:\\", TResolveResult::Found, "C:\\"},
        {"c:", TResolveResult::Found, "C:\\"},
        {"c:/Windows/WIN.INI", TResolveResult::Found, "C:\\windows\\win.ini"},
        {"\\\\?\\C:\\windows\\win.ini", TResolveResult::Found, "C:\\windows\\win.ini"},
        {"C:\\windows\\.\\system32\\..\\win.ini", TResolveResult::Found, "C:\\windows\\win.ini"},
        {"C:\\..\\..\\windows", TResolveResult::Found, "C:\\windows"},
        {"C:\\windows\\win.ini. ", TResolveResult::Found, "C:\\windows\\win.ini"},
        {"C:\\windows\\", TResolveResult::Found, "C:\\windows"},
        {"C:\\windows\\new.txt", TResolveResult::NameMissing, "C:\\windows\\new.txt"},
        {"C:\\WINDOWS\\New.Txt", TResolveResult::NameMissing, "C:\\windows\\New.Txt"},
        {"C:\\nowhere\\new.txt", TResolveResult::PathMissing, nullptr},
        {"C:\\windows\\win.ini\\x", TResolveResult::PathMissing, nullptr},
        {"C:\\windows\\win.ini\\", TResolveResult::PathMissing, nullptr},
        {"Q:\\windows", TResolveResult::NoDrive, nullptr},
        {"windows\\win.ini", TResolveResult::NoDrive, nullptr},
        {"C:windows", TResolveResult::NoDrive, nullptr},
        {"\\\\server\\share\\file", TResolveResult::NetworkPath, nullptr},
        {"\\\\?\\UNC\\server\\share\\file", TResolveResult::NetworkPath, nullptr},
        {"C:\\windows\\*.ini", TResolveResult::InvalidName, nullptr},
        {"C:\\win|dows", TResolveResult::InvalidName, nullptr},
    };
    for (const TCase& c : cases) {
        TResolvedPath r;
        EXPECT_EQ(Drives().Resolve(c.path, &r), c.result) << c.path;
        // Cases with a null winPath, or with any other result, skip the winPath check.
        if (c.winPath && (c.result == TResolveResult::Found || c.result == TResolveResult::NameMissing)) {
            EXPECT_EQ(r.winPath, c.winPath) << c.path;
        }
    }
}

TEST(TDriveMap, DrivesComeFromDosdevices)
{
    test::TTempMachine m;
    QDir(m.Path()).mkpath("drive_d/data");
    // D: points at a folder relative to dosdevices, Z: at the host root and Q: at a missing
    // target; Q: must not appear among the letters.
    m.Drive('d', "../drive_d").Drive('z', "/").Drive('q', "../missing").Open();
    // Wine keeps device entries such as "c::" beside the drives: they are no drives.
    QFile::link("/dev/null", m.HostPath("dosdevices/c::"));
    // The device link is added after Open, so Reload makes the map reread dosdevices and show that
    // it is skipped.
    Drives().Reload();
    EXPECT_EQ(Drives().DriveLetters(), "CDZ");
    EXPECT_EQ(Drives().DriveRoot('Z'), "/");
    // The lower-case folder on disk is found from the upper-case DATA in the request.
    EXPECT_EQ(Drives().ToHostPath("d:\\DATA"), QFileInfo(m.HostPath("drive_d/data")).canonicalFilePath());
}

TEST(TDriveMap, AHostPathOnNoDriveIsSpelledAsWineSpellsIt)
{
    QTemporaryDir host;
    ASSERT_TRUE(host.isValid());
    QDir(host.path()).mkpath("program/plugins");
    QFile(host.path() + "/program/excluded.def").open(QIODevice::WriteOnly);
    const QString program = QFileInfo(host.path() + "/program").canonicalFilePath();
    const QString programWin = "\\\\?\\unix" + QString(program).replace('/', '\\');

    test::TTempMachine m;
    m.Open();
    // This map is built directly from the machine folder and is reloaded by hand further down.
    TDriveMap map(m.Path());
    EXPECT_EQ(map.DriveLetters(), "C") << "the host spelling is no drive";
    EXPECT_EQ(map.ToWindowsPath(program), programWin);
    // A part of the host path that does not exist yet is appended as written, spaces included.
    EXPECT_EQ(map.ToWindowsPath(program + "/new dir/x.reg"), programWin + "\\new dir\\x.reg");
    TResolvedPath r;
    EXPECT_EQ(map.Resolve(programWin + "\\excluded.def", &r), TResolveResult::Found);
    EXPECT_EQ(r.hostPath, program + "/excluded.def");
    EXPECT_EQ(r.winPath, programWin + "\\excluded.def");
    // Forward slashes and a trailing separator are accepted after the prefix, and hostPath comes
    // back without the separator.
    EXPECT_EQ(map.Resolve(QString(programWin).replace('\\', '/') + "/plugins/", &r), TResolveResult::Found);
    EXPECT_EQ(r.hostPath, program + "/plugins");
    // NameMissing still reports hostParent, the existing folder a new file would be created in.
    EXPECT_EQ(map.Resolve(programWin + "\\new.txt", &r), TResolveResult::NameMissing);
    EXPECT_EQ(r.hostParent, program);
    EXPECT_EQ(map.Resolve(programWin + "\\gone\\new.txt", &r), TResolveResult::PathMissing);
    EXPECT_EQ(map.Resolve(programWin + "\\plugins\\..\\excluded.def", &r), TResolveResult::Found);
    // The bare prefix names the host root itself.
    EXPECT_EQ(map.Resolve("\\\\?\\unix", &r), TResolveResult::Found);
    EXPECT_TRUE(r.isRoot);
    EXPECT_EQ(r.hostPath, "/");
    // Without a Z: drive Z: is no drive at all; "unix" is no share.
    EXPECT_EQ(map.Resolve("Z:" + programWin.mid(7) + "\\excluded.def", &r), TResolveResult::NoDrive);
    EXPECT_EQ(map.Resolve("\\\\?\\unixx\\etc", &r), TResolveResult::NoDrive);
    EXPECT_EQ(map.Resolve("\\\\unix\\etc", &r), TResolveResult::NetworkPath);

    // A drive that holds the folder wins over the host spelling.
    m.Drive('z', host.path());
    map.Reload();
    EXPECT_EQ(map.DriveLetters(), "CZ");
    // Once Z: links to the temporary folder, the drive spelling replaces the host spelling.
    EXPECT_EQ(map.ToWindowsPath(program + "/excluded.def"), "Z:\\program\\excluded.def");
}

TEST(TDriveMap, WithoutDosdevicesDriveCIsTheOnlyDrive)
{
    test::TTempMachine m;
    // With no dosdevices folder, C: still resolves and is the only letter reported.
    m.NoDosDevices().File("windows/notepad.exe").Open();
    EXPECT_EQ(Drives().DriveLetters(), "C");
    TResolvedPath r;
    EXPECT_EQ(Drives().Resolve("c:\\Windows\\Notepad.exe", &r), TResolveResult::Found);
    EXPECT_EQ(r.winPath, "C:\\windows\\notepad.exe");
}

TEST(TDriveMap, DriveTypesDefaultToFixedAndFollowWineWords)
{
    test::TTempMachine m;
    QDir(m.Path()).mkpath("drive_d");
    QDir(m.Path()).mkpath("drive_e");
    m.Drive('d', "../drive_d").Drive('e', "../drive_e").Open();
    // Lookups ignore the letter's case; a letter with no drive, and a character that is no letter,
    // both report NoRootDir.
    EXPECT_EQ(Drives().DriveType('C'), TDriveType::Fixed);
    EXPECT_EQ(Drives().DriveType('X'), TDriveType::NoRootDir);
    EXPECT_EQ(Drives().DriveType('1'), TDriveType::NoRootDir);
    // Keys name a drive as letter plus colon, and the type words match without case, so "Network"
    // gives Remote.
    Drives().ApplyWineDriveTypes({{"d:", "cdrom"}, {"e:", "Network"}, {"bogus", "floppy"}});
    EXPECT_EQ(Drives().DriveType('d'), TDriveType::CdRom);
    EXPECT_EQ(Drives().DriveType('E'), TDriveType::Remote);
    EXPECT_EQ(TDriveMap::DriveTypeFromWineName("floppy"), TDriveType::Removable);
    EXPECT_EQ(TDriveMap::DriveTypeFromWineName("ramdisk"), TDriveType::RamDisk);
    EXPECT_EQ(TDriveMap::DriveTypeFromWineName("hd"), TDriveType::Fixed);
    // Unknown words fall back to Fixed.
    EXPECT_EQ(TDriveMap::DriveTypeFromWineName("something new"), TDriveType::Fixed);
}

TEST(TDriveMap, DriveTypesAreReadFromTheMachinesWineDrivesKey)
{
    test::TTempMachine m;
    QDir(m.Path()).mkpath("drive_d");
    // The types are read from the Software\Wine\Drives key in the machine's system registry file
    // when the machine opens.
    m.Drive('d', "../drive_d")
        .System("[Software\\\\Wine\\\\Drives] 1700000000\n\"d:\"=\"cdrom\"\n\"c:\"=\"hd\"\n")
        .Open();
    EXPECT_EQ(Drives().DriveType('D'), TDriveType::CdRom);
    EXPECT_EQ(Drives().DriveType('C'), TDriveType::Fixed);
}

TEST(TDriveMap, HostPathsBecomeWindowsPathsThroughTheirDrive)
{
    test::TTempMachine m;
    QTemporaryDir elsewhere;
    m.File("users/me/a.txt").Drive('z', "/").Open();
    const QString driveC = QFileInfo(m.HostPath("drive_c")).canonicalFilePath();
    EXPECT_EQ(Drives().ToWindowsPath(driveC + "/users/me/a.txt"), "C:\\users\\me\\a.txt");
    // A path through a drive's dosdevices link maps to the same drive as the link's target.
    EXPECT_EQ(Drives().ToWindowsPath(m.HostPath("dosdevices/c:/users")), "C:\\users");
    EXPECT_EQ(Drives().ToWindowsPath(driveC), "C:\\");
    // A path that does not exist yet keeps its missing part as written.
    EXPECT_EQ(Drives().ToWindowsPath(driveC + "/users/New Folder/x.txt"), "C:\\users\\New Folder\\x.txt");
    const QString other = QFileInfo(elsewhere.path()).canonicalFilePath();
    // With Z: linked to the host root, a path outside drive_c gets Z: followed by its full host
    // path.
    EXPECT_EQ(Drives().ToWindowsPath(other + "/f.txt"), "Z:" + QString(other + "/f.txt").replace('/', '\\'));
    // With Z: elsewhere, a host path outside every drive gets the host spelling.
    m.Drive('z', m.HostPath("drive_c/users"));
    Drives().Reload();
    EXPECT_EQ(Drives().ToWindowsPath(other + "/f.txt"), "\\\\?\\unix" + QString(other + "/f.txt").replace('/', '\\'));
}

TEST(TDriveMap, ComponentsPreferTheExactNameThenTheFirstFoldedOne)
{
    test::TTempMachine m;
    // Two files differ only in case: an exact match wins, and otherwise the first name that folds
    // equal is taken, here Foo.txt.
    m.File("dir/Foo.txt", "upper").File("dir/foo.txt", "lower").Open();
    QString onDisk;
    const QString dir = Drives().ToHostPath("C:\\dir");
    ASSERT_TRUE(Drives().LookupName(dir, "foo.txt", &onDisk));
    EXPECT_EQ(onDisk, "foo.txt");
    ASSERT_TRUE(Drives().LookupName(dir, "FOO.TXT", &onDisk));
    EXPECT_EQ(onDisk, "Foo.txt");
    EXPECT_FALSE(Drives().LookupName(dir, "bar.txt", &onDisk));
}

TEST(TDriveMap, FoldNameUsesSimpleUpperCaseOfEachUnit)
{
    EXPECT_EQ(TDriveMap::FoldName("Straße.txt"), "STRAßE.TXT"); // one unit stays one unit
    EXPECT_EQ(TDriveMap::FoldName("ÀéÎ"), "ÀÉÎ");
    // The title-case and lower-case forms of one letter fold to the same upper-case unit.
    EXPECT_EQ(TDriveMap::FoldName("ǅ"), TDriveMap::FoldName("ǆ"));
}

TEST(TDriveMap, Is83Name)
{
    // A name is 8.3 when its base has one to eight characters and an optional extension one to
    // three, with at most one dot, no characters such as '+' or space, and no regard to case.
    const std::pair<const char*, bool> cases[] = {
        {"KERNEL32.DLL", true},
        {"kernel32.dll", true},
        {"README", true},
        {"A.B", true},
        {"PROGRA~1", true},
        {"Program Files", false},
        {"longername.txt", false},
        {"a.html", false},
        {"a.b.c", false},
        {".profile", false},
        {"file.", false},
        {"a+b.txt", false},
        {"", false},
        {"ABCDEFGH.IJK", true},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(TDriveMap::Is83Name(name), expected) << name;
}

TEST(TDriveMap, ShortNamesNumberTheLongNamesOfAPrefixInFoldedOrder)
{
    test::TTempMachine m;
    // Three folders share the folded prefix PROGRA and are numbered 1 to 3 in folded order, where
    // the space in "PROGRAM FILES" sorts before "D"; progra~9.txt is a real file whose name only
    // looks like an alias.
    m.Folder("Program Files/Common Files")
        .Folder("Program Files (x86)")
        .Folder("ProgramData")
        .File("Program Files/Common Files/Shared Thing.dll")
        .File("progra~9.txt")
        .Open();
    struct TCase
    {
        const char* alias;
        const char* winPath; // nullptr: does not exist
    };
    const TCase cases[] = {
        {"C:\\PROGRA~1", "C:\\Program Files"},
        {"C:\\progra~2", "C:\\Program Files (x86)"},
        {"C:\\PROGRA~3", "C:\\ProgramData"},
        {"C:\\PROGRA~4", nullptr},
        {"C:\\PROGRA~9.TXT", "C:\\progra~9.txt"}, // a real name wins over the alias rule
        {"C:\\PROGRA~1\\COMMON~1\\SHARED~1.DLL", "C:\\Program Files\\Common Files\\Shared Thing.dll"},
        {"C:\\PROGRA~1\\COMMON~1\\SHARED~1", nullptr}, // the extension belongs to the alias
        {"C:\\PROGRAM~1", nullptr},                    // seven characters before "~" is no alias
    };
    for (const TCase& c : cases) {
        TResolvedPath r;
        const TResolveResult res = Drives().Resolve(c.alias, &r);
        // For a null winPath any result other than Found passes.
        if (c.winPath) {
            EXPECT_EQ(res, TResolveResult::Found) << c.alias;
            EXPECT_EQ(r.winPath, c.winPath) << c.alias;
        } else {
            EXPECT_NE(res, TResolveResult::Found) << c.alias;
        }
    }
    // ShortNameOf returns the alias a name has among the entries of the given folder.
    const QString c = Drives().DriveRoot('C');
    EXPECT_EQ(Drives().ShortNameOf(c, "Program Files (x86)"), "PROGRA~2");
    EXPECT_EQ(Drives().ShortNameOf(c, "ProgramData"), "PROGRA~3");
    EXPECT_EQ(Drives().ShortNameOf(c, "windows"), ""); // a valid 8.3 name has no alias
}

TEST(TDriveMap, EveryGeneratedAliasResolvesBackToItsName)
{
    // Many names of one prefix push the numbers past 9, where the prefix gets shorter.
    std::vector<QString> names;
    for (int i = 0; i < 120; ++i)
        names.push_back(QStringLiteral("Document number %1.text").arg(i, 3, 10, QLatin1Char('0')));
    names.push_back("Documentation.txt");
    names.push_back("doc.txt");
    names.push_back("a b");
    names.push_back("Docs and settings");
    names.push_back(".hidden config");
    // The names are put into folded order before numbering, with the original spelling breaking
    // ties between equal folded names.
    std::vector<std::pair<QString, QString>> sorted;
    for (const QString& n : names)
        sorted.emplace_back(TDriveMap::FoldName(n), n);
    std::sort(sorted.begin(), sorted.end());
    names.clear();
    for (auto& p : sorted)
        names.push_back(p.second);

    const std::vector<QString> aliases = TDriveMap::ShortAliasesOf(names);
    std::set<QString> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        // The batch result must equal ShortAliasAmong for every index; an empty alias marks a name
        // that is already 8.3.
        EXPECT_EQ(aliases[i], TDriveMap::ShortAliasAmong(names, qsizetype(i))) << names[i].toStdString();
        if (aliases[i].isEmpty()) {
            EXPECT_TRUE(TDriveMap::Is83Name(names[i])) << names[i].toStdString();
            continue;
        }
        // The base before any dot stays within eight characters, no two aliases fold alike, and
        // ResolveAliasAmong maps each alias back to its own index.
        EXPECT_LE(aliases[i].indexOf('.') < 0 ? aliases[i].size() : aliases[i].indexOf('.'), 8);
        EXPECT_TRUE(seen.insert(TDriveMap::FoldName(aliases[i])).second) << aliases[i].toStdString();
        EXPECT_EQ(TDriveMap::ResolveAliasAmong(names, aliases[i]), qsizetype(i)) << aliases[i].toStdString();
    }
    const auto ab = std::find(names.begin(), names.end(), QStringLiteral("a b")) - names.begin();
    EXPECT_EQ(aliases[size_t(ab)], "AB~1"); // a basis shorter than six characters
    const auto hundred = std::find(names.begin(), names.end(), QStringLiteral("Document number 100.text"));
    // Document number 100.text is the 101st long name with the basis DOCUME in folded order; a
    // three-digit number leaves room for only four prefix characters, giving DOCU~101, with the
    // extension cut to TEX.
    EXPECT_EQ(aliases[size_t(hundred - names.begin())], "DOCU~101.TEX");
}

TEST(TDriveMap, ListingCacheSeesChangesMadeBehindItsBack)
{
    test::TTempMachine m;
    m.File("dir/old.txt").Open();
    TResolvedPath r;
    ASSERT_EQ(Drives().Resolve("C:\\DIR\\OLD.TXT", &r), TResolveResult::Found);
    // Another program adds a file right after our listing: the folder's new time stamp, or the
    // distrust of listings read just after a change, makes it visible.
    QFile f(m.HostPath("drive_c/dir/New.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_EQ(Drives().Resolve("C:\\DIR\\NEW.TXT", &r), TResolveResult::Found);
    EXPECT_EQ(r.winPath, "C:\\dir\\New.txt");
    ASSERT_TRUE(QFile::remove(m.HostPath("drive_c/dir/New.txt")));
    // Removing the file must be noticed too, so the name reports NameMissing instead of a stale
    // Found.
    EXPECT_EQ(Drives().Resolve("C:\\DIR\\NEW.TXT", &r), TResolveResult::NameMissing);
}

TEST(TDriveMap, SplitPathNormalisesWithoutTouchingTheDisk)
{
    TWinPathParts p;
    // Doubled separators and "." are dropped, ".." removes the previous part, the drive letter is
    // upper-cased and a trailing separator is recorded as a flag instead of a part.
    ASSERT_EQ(TDriveMap::SplitPath("c:/a//b/./c/../d\\", &p), TResolveResult::Found);
    EXPECT_EQ(p.drive, QChar('C'));
    EXPECT_EQ(p.parts, QStringList({"a", "b", "d"}));
    EXPECT_TRUE(p.trailingSeparator);
    // Wildcards are refused by default; WildcardsInLast allows them only in the final part, and
    // TextOnly accepts '<'.
    EXPECT_EQ(TDriveMap::SplitPath("C:\\a\\*.txt", &p), TResolveResult::InvalidName);
    EXPECT_EQ(TDriveMap::SplitPath("C:\\a\\*.txt", &p, TNameCheck::WildcardsInLast), TResolveResult::Found);
    EXPECT_EQ(TDriveMap::SplitPath("C:\\a*\\b", &p, TNameCheck::WildcardsInLast), TResolveResult::InvalidName);
    EXPECT_EQ(TDriveMap::SplitPath("C:\\a<b", &p, TNameCheck::TextOnly), TResolveResult::Found);
    // A device namespace path carries no drive letter, so it reports NoDrive.
    EXPECT_EQ(TDriveMap::SplitPath("\\\\.\\PhysicalDrive0", &p), TResolveResult::NoDrive);
}

// A drive linked to the kernel's /proc or /sys (or below them) is no drive: nothing searches it.
TEST(TDriveMap, DrivesLinkedToTheKernelsTreesAreNoDrives)
{
    test::TTempMachine m;
    // Both a kernel tree itself and a folder below one are refused, while the host root is still
    // accepted as Z:.
    m.Drive('p', "/proc").Drive('s', "/sys/kernel").Drive('z', "/").Open();
    EXPECT_EQ(Drives().DriveLetters(), "CZ");
}

TEST(TDriveMap, ADialogsHostPathBecomesTheMachinesWindowsPathOrIsRefused)
{
    QTemporaryDir elsewhere;
    const QString other = QFileInfo(elsewhere.path()).canonicalFilePath();
    QString win;
    QString why;
    // Before any machine is open the conversion fails and leaves win empty.
    EXPECT_FALSE(DialogPathToWinPath(other + "/x.reg", win, &why)) << "no machine is open";
    EXPECT_TRUE(win.isEmpty());

    test::TTempMachine m;
    QDir(m.Path()).mkpath("drive_d");
    m.File("users/me/a.txt").Drive('d', "../drive_d").Open();
    const QString driveC = QFileInfo(m.HostPath("drive_c")).canonicalFilePath();
    struct TCase
    {
        QString host;
        QString expected; // empty: refused
    };
    const TCase cases[] = {
        {driveC + "/users/me/a.txt", "C:\\users\\me\\a.txt"},
        {driveC + "/users/me/new undo.reg", "C:\\users\\me\\new undo.reg"}, // a file to create
        {m.HostPath("dosdevices/c:/users"), "C:\\users"},                   // through the drive's link
        {m.HostPath("drive_d"), "D:\\"},
        {other + "/undo.reg", ""},      // on no drive: refused, not spelled as a host path
        {m.HostPath("system.reg"), ""}, // the machine folder itself is on no drive
        {"", ""},
    };
    for (const TCase& c : cases) {
        why.clear();
        const bool ok = DialogPathToWinPath(c.host, win, &why);
        EXPECT_EQ(ok, !c.expected.isEmpty()) << c.host.toStdString();
        EXPECT_EQ(win, c.expected) << c.host.toStdString();
        // A refusal explains itself by naming the path and listing the drives; the empty path is
        // refused without that check.
        if (!ok && !c.host.isEmpty()) {
            EXPECT_TRUE(why.contains(c.host)) << why.toStdString();
            EXPECT_TRUE(why.contains("C: = ")) << "names the drives: " << why.toStdString();
        }
    }
    // With Z: the host root, every host path has a drive.
    m.Drive('z', "/");
    Drives().Reload();
    // After Z: is linked to the host root and reloaded, the same path that was refused converts
    // through Z:.
    ASSERT_TRUE(DialogPathToWinPath(other + "/undo.reg", win, &why)) << why.toStdString();
    EXPECT_EQ(win, "Z:" + QString(other + "/undo.reg").replace('/', '\\'));
}
