// A fix leaves nothing it made and deletes nothing the user kept: a correction that empties a key
// of the branch of the rule that owns it (a file type, an application's settings, a COM class, a
// type library, an application path of the machine or a user) takes that key along up to the
// rule's own key, and one that leaves an uninstall entry without anything that tells how to remove
// it takes the entry along; keys no rule owns stay. What an exclusion or a high-risk item covers,
// what a fix of other entries or categories leaves unchecked, what only another rule lists, and a
// program id or COM class still named by a file type stay too. A rescan lists nothing in the
// rules' branches but what stays for the user to decide, and importing the undo file gives the
// registry back exactly.

#include "uRegFixClassTestSupport.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QTemporaryDir>

using namespace cvn;
using namespace cvn::test;

namespace {

// Both prefixes are relative to a hive's root, so the same path names a machine key or a user key
// depending on the HKEY a shape pairs with it.
const QString Classes = QStringLiteral("Software\\Classes\\");
const QString CurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\");
// Roots as entry text. The exclusion and high-risk items below begin with them, and the
// KeyTakenAlong callback reports keys in the same form. A key item ends in a single backslash; a
// value item puts a doubled backslash between key and name, e.g.
// HKEY_LOCAL_MACHINE\...\BarA\\DisplayIcon\.
const QString MachineText = QStringLiteral("HKEY_LOCAL_MACHINE\\");
const QString UserText = QStringLiteral("HKEY_CURRENT_USER\\");

/// Which entries a shape's fix corrects.
enum class TFixKind
{
    // Only the fkAll machine also gets Plant's keys, so every shape that leaves system and user
    // empty belongs to this kind.
    fkAll,     ///< every entry of every category, each with its default correction
    fkChecked, ///< the entries a scan checks (low risk), as a fix without "--all"
    // Only etInvalidPath is scanned and fixed, so entries that only another rule lists stay
    // unlisted, and their keys and values stay.
    fkPaths    ///< every entry of a scan of the file paths alone
};

/// One shape of rule branch: what is planted, which keys and values a fix removes and keeps, and
/// what a rescan lists below the rule's own key afterwards.
struct TShape
{
    // Trace label. Rows of the table are positional aggregates, so they must give the fields in
    // this declaration order: what, root, own, listedAfter, gone, kept, then the defaulted ones.
    const char* what;
    // Every key path of the shape (own, gone, kept, the value keys, lineBreakKey) is resolved
    // against this hive, and EntriesBelow matches only entries of exactly this root.
    HKEY root;
    QString own; ///< the rule's own key (or the key in question)
    /// How many entries a rescan lists at or below the own key (a key no rule owns is listed
    /// again, emptied; an application path whose deletion was refused is listed again).
    int listedAfter;
    // Keys that must be missing after the fix. The first one is also where the check before the
    // fix looks for a listed entry when nothing is listed below own.
    QStringList gone;
    // Keys that must still exist after the fix, whether emptied or not.
    QStringList kept;
    // Shapes are grouped by this; only shapes of the same kind share a machine, a settings file
    // and an undo file.
    TFixKind fix = TFixKind::fkAll;
    /// Planted in the machine's and the user's hive, as registry text (empty: planted by `Plant`).
    QString system = {};
    // Registry text for the current user's hive, added in the same run as the machine text.
    QString user = {};
    /// Exclusions and risk items the user gave: section, then registry entry text.
    std::vector<std::pair<QString, QString>> settings = {};
    /// Values (key, name) the fix deletes and keeps.
    std::vector<std::pair<QString, QString>> goneValues = {};
    // An empty name stands for the default value, as in the BarApp and ExcludedLib rows.
    std::vector<std::pair<QString, QString>> keptValues = {};
    int failed = 0; ///< entries the fix counts failed
    /// A value is planted whose name holds a line break (key, name) after the machine is open.
    QString lineBreakKey = {};
};

/// A string value as registry text ("name"=... or @=... for the default).
const QString Doc = Classes + QStringLiteral("Ghost.Document");
const QString Ext = Classes + QStringLiteral(".ghz");
const QString App = Classes + QStringLiteral("Applications\\ghostapp.exe");
// ServerClass has a name beside its InprocServer32 key, so the class keeps its key. LoneClass has
// nothing but a LocalServer32 key, so the table expects it to go whole.
const QString ServerClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-000000000001}");
const QString LoneClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-000000000002}");
// Lib holds only a version name and one missing file. FlaggedLib also has a FLAGS key under the
// version, which keeps the version key after the language and platform keys go.
const QString Lib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A1}");
const QString FlaggedLib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A2}");
// The broken value is only in the SupportedProtocols subkey, so only that subkey is expected to
// go.
const QString GoodApp = CurrentVersion + QStringLiteral("App Paths\\good.exe");
// Three uninstall entries. The first has one command and an install location. The second has a
// quiet and a plain command that both name the missing file. The third is marked SystemComponent
// and must stay.
const QString GoneTool = CurrentVersion + QStringLiteral("Uninstall\\GhostTool");
const QString TwoCommands = CurrentVersion + QStringLiteral("Uninstall\\GhostTwice");
const QString Component = CurrentVersion + QStringLiteral("Uninstall\\GhostComponent");
// The only value of the installer's folders key is named by a missing folder; the table expects
// the key to stay, emptied, and to be listed once on the rescan.
const QString Folders = CurrentVersion + QStringLiteral("Installer\\Folders");
const QString Vendor = QStringLiteral("Software\\GhostVendor");

// The shapes of what a fix must keep.
const QString BarA = CurrentVersion + QStringLiteral("Uninstall\\BarA");
const QString BarB = CurrentVersion + QStringLiteral("Uninstall\\BarB");
const QString BarC = CurrentVersion + QStringLiteral("Uninstall\\BarC");
const QString BarD = CurrentVersion + QStringLiteral("Uninstall\\BarD");
const QString BarE = CurrentVersion + QStringLiteral("Uninstall\\BarE");
const QString ExcludedLib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A3}");
const QString OddLib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A4}");
const QString BarApp = CurrentVersion + QStringLiteral("App Paths\\barapp.exe");
const QString BarExt = Classes + QStringLiteral(".barx");
const QString BarFile = Classes + QStringLiteral("BarGone.File");
const QString BarServer = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-000000000003}");
const QString BarServerFile = Classes + QStringLiteral("BarServer.File");
// Local Settings sits where a program id would sit in the user's classes; the table expects what a
// fix empties there to stay.
const QString LocalSettings = Classes + QStringLiteral("Local Settings");
const QString UserApp = CurrentVersion + QStringLiteral("App Paths\\baruser.exe");

// Plants the shapes whose rows leave system and user empty, in regedit-style text where quoted
// data doubles each backslash. The text of gone is the quoted "C:\\Gone\\ghost.exe", which reads
// back as C:\Gone\ghost.exe.
void Plant(TEngineMachine& t)
{
    const QString gone = QStringLiteral("\"C:\\\\Gone\\\\ghost.exe\"");
    // Everything but ghostapp.exe goes to the machine's hive; the chained User call puts that
    // application's key in the user's classes.
    t.m.System(Wine(Doc) + QStringLiteral("@=\"Ghost Document\"\n") + Wine(Doc + QStringLiteral("\\DefaultIcon")) +
               QStringLiteral("@=\"C:\\\\Gone\\\\ghost.exe,1\"\n") +
               Wine(Doc + QStringLiteral("\\shell\\open\\command")) +
               QStringLiteral("@=\"\\\"C:\\\\Gone\\\\ghost.exe\\\" \\\"%1\\\"\"\n") + Wine(Ext) +
               QStringLiteral("@=\"Ghost.Document\"\n") + Wine(Ext + QStringLiteral("\\DefaultIcon")) +
               QStringLiteral("@=\"C:\\\\Gone\\\\ghz.ico\"\n") + Wine(ServerClass) +
               QStringLiteral("@=\"Ghost Server\"\n") + Wine(ServerClass + QStringLiteral("\\InprocServer32")) +
               QStringLiteral("@=\"C:\\\\Gone\\\\ghost.dll\"\n") + Wine(LoneClass + QStringLiteral("\\LocalServer32")) +
               QStringLiteral("@=") + gone + u'\n' + Wine(Lib + QStringLiteral("\\1.0")) +
               QStringLiteral("@=\"Ghost Library\"\n") + Wine(Lib + QStringLiteral("\\1.0\\0\\win32")) +
               QStringLiteral("@=\"C:\\\\Gone\\\\ghost.tlb\"\n") + Wine(FlaggedLib + QStringLiteral("\\1.0")) +
               QStringLiteral("@=\"Flagged Library\"\n") + Wine(FlaggedLib + QStringLiteral("\\1.0\\0\\win32")) +
               QStringLiteral("@=\"C:\\\\Gone\\\\flag.tlb\"\n") + Wine(FlaggedLib + QStringLiteral("\\1.0\\FLAGS")) +
               QStringLiteral("@=\"0\"\n") + Wine(GoodApp) +
               QStringLiteral("@=\"C:\\\\Program Files\\\\Good\\\\good.exe\"\n") +
               Wine(GoodApp + QStringLiteral("\\SupportedProtocols")) + QStringLiteral("\"ghost\"=") + gone + u'\n' +
               Wine(GoneTool) + QStringLiteral("\"DisplayName\"=\"Ghost Tool\"\n\"UninstallString\"=") + gone +
               QStringLiteral("\n\"InstallLocation\"=\"C:\\\\Gone\"\n") + Wine(TwoCommands) +
               QStringLiteral("\"DisplayName\"=\"Ghost Twice\"\n\"QuietUninstallString\"=") + gone +
               QStringLiteral("\n\"UninstallString\"=") + gone + u'\n' + Wine(Component) +
               QStringLiteral("\"DisplayName\"=\"Ghost Component\"\n\"SystemComponent\"=dword:00000001\n"
                              "\"UninstallString\"=") +
               gone + u'\n' + Wine(Folders) + QStringLiteral("\"C:\\\\Gone\\\\GhostFolder\\\\\"=\"\"\n") +
               Wine(Vendor + QStringLiteral("\\Sub")) + QStringLiteral("\"Exe\"=") + gone + u'\n')
        .User(Wine(App) + QStringLiteral("\"FriendlyAppName\"=") + gone + u'\n');
}

// A row gives its later fields only as far as it needs them. listedAfter is 0 where nothing broken
// stays below own. It is larger where something still listed stays: an excluded or high-risk
// value, a refused deletion, or a key no rule owns.
const TShape Shapes[] = {
    {"a program id's icon and command: their keys go, the program id keeps its name",
     HKEY_LOCAL_MACHINE,
     Doc,
     0,
     {Doc + "\\DefaultIcon", Doc + "\\shell"},
     {Doc}},
    {"an extension's icon: its key goes, the extension keeps its program id",
     HKEY_LOCAL_MACHINE,
     Ext,
     0,
     {Ext + "\\DefaultIcon"},
     {Ext}},
    {"an application's only setting: the application's key goes", HKEY_CURRENT_USER, App, 0, {App}, {}},
    {"a COM class's server: its key goes, the class keeps its name",
     HKEY_LOCAL_MACHINE,
     ServerClass,
     0,
     {ServerClass + "\\InprocServer32"},
     {ServerClass}},
    {"a COM class with nothing but its server goes whole", HKEY_LOCAL_MACHINE, LoneClass, 0, {LoneClass}, {}},
    {"a type library's only file: the library goes whole, its version without subkeys too",
     HKEY_LOCAL_MACHINE,
     Lib,
     0,
     {Lib},
     {}},
    {"a type library's file beside its flags: the platform and language keys go, the version stays",
     HKEY_LOCAL_MACHINE,
     FlaggedLib,
     0,
     {FlaggedLib + "\\1.0\\0"},
     {FlaggedLib + "\\1.0\\FLAGS"}},
    {"an application path's subkey goes, the application path stays",
     HKEY_LOCAL_MACHINE,
     GoodApp,
     0,
     {GoodApp + "\\SupportedProtocols"},
     {GoodApp}},
    {"an uninstall entry without its uninstall command goes whole", HKEY_LOCAL_MACHINE, GoneTool, 0, {GoneTool}, {}},
    {"an uninstall entry whose two commands both go goes whole", HKEY_LOCAL_MACHINE, TwoCommands, 0, {TwoCommands}, {}},
    {"an uninstall entry of a system component stays", HKEY_LOCAL_MACHINE, Component, 0, {}, {Component}},
    {"the installer's folders key stays, emptied", HKEY_LOCAL_MACHINE, Folders, 1, {}, {Folders}},
    {"a key no rule owns stays, emptied", HKEY_LOCAL_MACHINE, Vendor, 1, {}, {Vendor + "\\Sub"}},
    // What the user said to keep stays.
    {"an uninstall entry keeps the value and the subkey the user excluded; its missing command goes",
     HKEY_LOCAL_MACHINE,
     BarA,
     0,
     {},
     {BarA + "\\Keep"},
     TFixKind::fkAll,
     Wine(BarA) + Sz("DisplayName", "Bar A") + Sz("UninstallString", "C:\\Gone\\bara-uninst.exe") +
         Sz("DisplayIcon", "C:\\Gone\\bara-icon.exe") + Wine(BarA + "\\Keep") + Sz("Data", "kept"),
     {},
     {{"excl_uninst", MachineText + BarA + "\\\\DisplayIcon\\"}, {"excl_uninst", MachineText + BarA + "\\Keep\\"}},
     {{BarA, "UninstallString"}},
     {{BarA, "DisplayIcon"}, {BarA, "DisplayName"}}},
    {"a fix of the low-risk entries keeps the high-risk value of the same uninstall entry",
     HKEY_CURRENT_USER,
     BarB,
     2,
     {},
     {BarB},
     TFixKind::fkChecked,
     {},
     Wine(BarB) + Sz("DisplayName", "Bar B") + Sz("UninstallString", "C:\\Gone\\barb-uninst.exe") +
         Sz("DisplayIcon", "C:\\Gone\\barb-icon.exe"),
     {{"paths_risk_high", UserText + BarB + "\\\\DisplayIcon\\"},
      {"uninst_risk_high", UserText + BarB + "\\\\DisplayIcon\\"}},
     {{BarB, "UninstallString"}},
     {{BarB, "DisplayIcon"}, {BarB, "DisplayName"}}},
    {"a fix of the file paths alone keeps an uninstall entry with a subkey and its valid values",
     HKEY_LOCAL_MACHINE,
     BarD,
     1,
     {},
     {BarD + "\\Sub"},
     TFixKind::fkPaths,
     Wine(BarD) + Sz("DisplayName", "Bar D") + Sz("Publisher", "Bar Inc") + Sz("InstallLocation", "C:\\windows") +
         Sz("DisplayIcon", "C:\\Program Files\\Good\\good.exe") + Sz("Readme", "C:\\Gone\\readme.txt") +
         Wine(BarD + "\\Sub") + Sz("UninstallString", "C:\\Program Files\\Good\\good.exe"),
     {},
     {},
     {{BarD, "Readme"}},
     {{BarD, "DisplayName"}, {BarD, "Publisher"}, {BarD, "InstallLocation"}, {BarD, "DisplayIcon"}}},
    {"a fix of the file paths alone keeps a type library's version key with a value only its rule lists",
     HKEY_LOCAL_MACHINE,
     OddLib,
     2,
     {OddLib + "\\1.0\\0"},
     {OddLib + "\\1.0"},
     TFixKind::fkPaths,
     Wine(OddLib + "\\1.0") + Sz("", "Odd Library") + Sz("Odd", "odd") + Wine(OddLib + "\\1.0\\0\\win32") +
         Sz("", "C:\\Gone\\odd.tlb"),
     {},
     {},
     {},
     {{OddLib + "\\1.0", "Odd"}}},
    {"a type library's version key keeps its excluded value (listed as a version without a language)",
     HKEY_LOCAL_MACHINE,
     ExcludedLib,
     1,
     {ExcludedLib + "\\1.0\\0"},
     {ExcludedLib + "\\1.0"},
     TFixKind::fkAll,
     Wine(ExcludedLib + "\\1.0") + Sz("", "Excluded Library") + Sz("Extra", "extra") +
         Wine(ExcludedLib + "\\1.0\\0\\win32") + Sz("", "C:\\Gone\\excluded.tlb"),
     {},
     {{"excl_typelib", MachineText + ExcludedLib + "\\1.0\\\\Extra\\"}},
     {},
     {{ExcludedLib + "\\1.0", "Extra"}, {ExcludedLib + "\\1.0", ""}}},
    {"an application path is not deleted over its excluded value: refused, failed and listed again",
     HKEY_LOCAL_MACHINE,
     BarApp,
     2,
     {},
     {BarApp},
     TFixKind::fkAll,
     Wine(BarApp) + Sz("", "C:\\Program Files\\Good\\good.exe") + Sz("Path", "C:\\GoneFolder") + Sz("KeepMe", "keep"),
     {},
     {{"excl_apps", MachineText + BarApp + "\\\\KeepMe\\"}},
     {},
     {{BarApp, ""}, {BarApp, "Path"}, {BarApp, "KeepMe"}},
     2},
    {"a program id an extension names stays when its command goes, emptied; the extension is listed once, "
     "as naming nothing registered, and the program id not as an empty key",
     HKEY_LOCAL_MACHINE,
     BarExt,
     1,
     {BarFile + "\\shell"},
     {BarFile, BarExt},
     TFixKind::fkAll,
     Wine(BarExt) + Sz("", "BarGone.File") + Wine(BarFile + "\\shell\\open\\command") +
         Sz("", "C:\\Gone\\bargone.exe")},
    {"a COM class a program id names stays when its server goes, emptied; the program id's class is listed "
     "once, as naming nothing registered",
     HKEY_LOCAL_MACHINE,
     BarServerFile,
     1,
     {BarServer + "\\InprocServer32"},
     {BarServer, BarServerFile},
     TFixKind::fkAll,
     Wine(BarServer + "\\InprocServer32") + Sz("", "C:\\Gone\\barserver.dll") + Wine(BarServerFile) +
         Sz("", "Bar Server File") + Wine(BarServerFile + "\\CLSID") +
         Sz("", "{5A1E0C1D-0000-4000-8000-000000000003}")},
    {"a user's Local Settings is no program id: what a fix empties there stays",
     HKEY_CURRENT_USER,
     LocalSettings,
     0,
     {},
     {LocalSettings + "\\BarLS"},
     TFixKind::fkAll,
     {},
     Wine(LocalSettings + "\\BarLS\\Sub") + Sz("Exe", "C:\\Gone\\barls.exe")},
    {"a user's application path emptied by the fix goes as the machine's does",
     HKEY_CURRENT_USER,
     UserApp,
     0,
     {UserApp},
     {},
     TFixKind::fkAll,
     {},
     Wine(UserApp) + Sz("", "C:\\Gone\\baruser.exe")},
    {"an uninstall entry with a value whose name holds a line break loses its missing command only",
     HKEY_LOCAL_MACHINE,
     BarC,
     1,
     {},
     {BarC},
     TFixKind::fkAll,
     Wine(BarC) + Sz("DisplayName", "Bar C") + Sz("UninstallString", "C:\\Gone\\barc-uninst.exe"),
     {},
     {},
     {{BarC, "UninstallString"}},
     {{BarC, "DisplayName"}, {BarC, "line\r\nbreak"}},
     0,
     BarC},
};

/// The entries whose key is the key or lies below it.
QStringList EntriesBelow(const TRegFixClass& e, HKEY root, const QString& key)
{
    // Collects entries from every category, so an entry of any rule at or below the key counts.
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString path = entry->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
            // The prefix test appends a backslash so a sibling such as .ghzx is not counted as
            // below .ghz. Case is ignored, as the registry ignores it.
            if (entry->RootKey == root &&
                (path.compare(key, Qt::CaseInsensitive) == 0 || path.startsWith(key + u'\\', Qt::CaseInsensitive)))
                out << TEngineMachine::Line(entry);
        }
    return out;
}

} // namespace

// Each kind starts from a fresh machine, settings file and undo file, so a registry one kind has
// already fixed never reaches the next.
TEST(EmptiedKeys, AFixTakesAlongWhatItEmptiesInARulesBranchKeepsWhatTheUserKeepsAndTheUndoFileGivesItBack)
{
    for (const TFixKind kind : {TFixKind::fkAll, TFixKind::fkChecked, TFixKind::fkPaths}) {
        SCOPED_TRACE(int(kind));
        TEngineMachine t;
        // The fkChecked and fkPaths machines carry only their own rows' text, so their counts and
        // rescans don't see the ghost keys Plant makes.
        if (kind == TFixKind::fkAll)
            Plant(t);
        std::vector<const TShape*> shapes;
        for (const TShape& s : Shapes)
            if (s.fix == kind) {
                shapes.push_back(&s);
                if (!s.system.isEmpty())
                    t.m.System(s.system);
                if (!s.user.isEmpty())
                    t.m.User(s.user);
            }
        // The settings live in an ini file in a temporary directory. The engine is handed a
        // pointer to the storage before Open, and the storage lives through the whole iteration.
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        TNTSettingsStorageW storage(HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                    TStorageKind::skIniFile);
        for (const TShape* s : shapes)
            for (const auto& [section, text] : s->settings)
                storage.WriteString(section, text, QStringLiteral("mine"));
        t.exclusions = &storage;
        TRegFixClass& e = t.Open();
        for (const TShape* s : shapes)
            if (!s->lineBreakKey.isEmpty()) {
                // The value name holds CR LF. It goes in after Open and before the dump, so the
                // undo file must carry that name and give it back.
                TNTRegistry reg;
                reg.SetRootKey(s->root);
                ASSERT_TRUE(reg.OpenKeyAccess(u'\\' + s->lineBreakKey, KEY_ALL_ACCESS));
                reg.WriteString(QStringLiteral("line\r\nbreak"), QStringLiteral("x"));
                reg.CloseKey();
            }
        // Taken after every plant and before the first scan, this is the state the undo import
        // must reproduce exactly.
        const QStringList before = DumpWholeRegistry();
        // fkPaths scans the file paths alone, as its fix does; the other kinds scan every listed
        // category.
        const TEntryTypeSet categories =
            kind == TFixKind::fkPaths ? TEntryTypeSet{TEntryType::etInvalidPath} : ListedCategories();
        ASSERT_TRUE(t.Scan(categories));
        for (const TShape* s : shapes) {
            SCOPED_TRACE(s->what);
            // A shape where nothing is found would pass every later check without testing
            // anything. The check fails when neither own nor the first gone key (own again when
            // gone is empty) has an entry listed at or below it.
            EXPECT_FALSE(EntriesBelow(e, s->root, s->own).isEmpty() &&
                         EntriesBelow(e, s->root, s->gone.value(0, s->own)).isEmpty())
                << "nothing planted was found";
        }

        // fkChecked keeps the check marks the scan set (the low-risk entries) and only gives each
        // entry its default correction. The other kinds check every entry as a fix with --all
        // does.
        if (kind == TFixKind::fkChecked) {
            for (int c = 0; c < EntryTypeCount; ++c)
                for (void* p : *e.EntryList(TEntryType(c)))
                    SelectEntryDefaultCorrection(static_cast<TEntry*>(p));
        } else {
            CheckEveryEntryAsFixAll(e);
        }
        QStringList failures;
        QStringList takenAlong;
        TFixCallbacks callbacks;
        // Both callbacks only collect lines. The failures are compared with the expected count,
        // and the keys taken along are searched after the fix.
        callbacks.EntryFailed = [&](const TEntry* entry, const QString& why) {
            failures << TEngineMachine::Line(entry) + QStringLiteral(": ") + why;
        };
        callbacks.KeyTakenAlong = [&](HKEY root, const QString& path) {
            takenAlong << RootKeyToNameW(root) + u'\\' + path;
        };
        TFixRunResult result;
        (void)e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result, callbacks);
        // The expected failures are the sum of the rows' failed fields. For fkAll that is 2, from
        // the application path refused over its excluded value; the other kinds expect 0.
        int failed = 0;
        for (const TShape* s : shapes)
            failed += s->failed;
        EXPECT_EQ(result.Failed, failed) << failures.join(u'\n').toStdString();
        EXPECT_EQ(failures.size(), failed) << "every failure is told with its reason";
        // Each checked entry must land in exactly one count: corrected, changed together with
        // another entry, or failed.
        EXPECT_EQ(result.Corrected + result.OtherChange + result.Failed, result.Checked)
            << "every entry counted corrected, together or failed";

        // Even after a file-paths fix, the rescan covers every listed category, so listedAfter
        // counts what any rule still finds below own; BarD expects one entry.
        ASSERT_TRUE(t.Scan(ListedCategories()));
        for (const TShape* s : shapes) {
            SCOPED_TRACE(s->what);
            for (const QString& k : s->gone)
                EXPECT_FALSE(KeyThere(s->root, k)) << "still there: " << k.toStdString();
            for (const QString& k : s->kept)
                EXPECT_TRUE(KeyThere(s->root, k)) << "taken along: " << k.toStdString();
            for (const auto& [k, v] : s->goneValues)
                EXPECT_FALSE(ValueThere(s->root, k, v)) << "still there: " << k.toStdString() << " " << v.toStdString();
            for (const auto& [k, v] : s->keptValues)
                EXPECT_TRUE(ValueThere(s->root, k, v)) << "deleted: " << k.toStdString() << " " << v.toStdString();
            const QStringList again = EntriesBelow(e, s->root, s->own);
            EXPECT_EQ(again.size(), s->listedAfter) << again.join(u'\n').toStdString();
        }
        // Only the fkAll machine holds BarExt's shape. Its emptied BarGone.File\shell must have
        // been reported through KeyTakenAlong under its root name.
        if (kind == TFixKind::fkAll) {
            EXPECT_TRUE(takenAlong.contains(MachineText + BarFile + QStringLiteral("\\shell"), Qt::CaseInsensitive))
                << "every key taken along is told:\n"
                << takenAlong.join(u'\n').toStdString();
        }

        QString error;
        // The import must restore every deleted key and value, including keys taken along and the
        // line-break value, until the dump equals the one taken before the scan.
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

// GetRuleOwnKey gives the key of the rule that owns a key, or an empty string when no rule does; a
// take-along climbs no higher than that key.
TEST(EmptiedKeys, TheOwnKeyIsTheKeyTheRuleStandsFor)
{
    struct TCase
    {
        HKEY root;
        QString key;
        QString own; // empty: no rule owns the key
    };
    const QString guid = QStringLiteral("{5A1E0C1D-0000-4000-8000-000000000001}");
    // The 32-bit view appears under both spellings. The user's classes appear both as a
    // SID_Classes hive under HKEY_USERS and under Software\Classes. HKEY_CLASSES_ROOT paths carry
    // no Software\Classes prefix. An uninstall key or an application path is its own key.
    const TCase cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Ghost.Document\\shell\\open\\command",
         "Software\\Classes\\Ghost.Document"},
        {HKEY_CURRENT_USER, "Software\\Classes\\.ghz\\DefaultIcon", "Software\\Classes\\.ghz"},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\" + guid + "\\InprocServer32",
         "Software\\Classes\\CLSID\\" + guid},
        {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\Classes\\CLSID\\" + guid + "\\LocalServer32",
         "Software\\Wow6432Node\\Classes\\CLSID\\" + guid},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Wow6432Node\\TypeLib\\" + guid + "\\1.0\\0\\win32",
         "Software\\Classes\\Wow6432Node\\TypeLib\\" + guid},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000_Classes\\Applications\\ghost.exe\\shell",
         "S-1-5-21-0-0-0-1000_Classes\\Applications\\ghost.exe"},
        {HKEY_USERS, ".DEFAULT\\Software\\Classes\\.ghz", ".DEFAULT\\Software\\Classes\\.ghz"},
        {HKEY_CLASSES_ROOT, "Ghost.Document\\DefaultIcon", "Ghost.Document"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe\\Sub",
         "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe"},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ghost",
         "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ghost"},
        {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ghost_is1",
         "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ghost_is1"},
        // The keys that hold the rules' keys, the system's own classes and the installer's records
        // belong to no rule.
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\TypeLib", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Interface\\" + guid + "\\ProxyStubClsid32", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\*\\shellex", ""},
        {HKEY_CURRENT_USER, "Software\\Classes\\Local Settings\\Software\\Microsoft", ""},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000_Classes\\Local Settings\\MuiCache", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Folder\\shell\\open", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Interface\\" + guid, ""},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", ""},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe",
         "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe"},
        {HKEY_USERS, "S-1-5-21-0-0-0-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe\\Sub",
         "S-1-5-21-0-0-0-1000\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe"},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders", ""},
        {HKEY_LOCAL_MACHINE, "Software\\GhostVendor\\Classes\\CLSID\\" + guid, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(GetRuleOwnKey(c.root, c.key), c.own);
        // The same answer is required when the path has a leading and a trailing backslash.
        EXPECT_EQ(GetRuleOwnKey(c.root, u'\\' + c.key + u'\\'), c.own) << "backslashes around the path";
    }
}

// Runs on a bare TTempMachine with one entries list and no engine or scan. Only the list's
// category and its high-risk list then decide what goes beside the deleted value.
TEST(EmptiedKeys, WhatTheHighRiskListNamesAndWhatASearchEmptiesStay)
{
    // Each row: the list that deletes the command's value, a high-risk item of that list, and the
    // keys left afterwards of the command's branch (below the program id, which keeps its name).
    const QString doc = Classes + QStringLiteral("Ghost.Document");
    // The command key holds only a default value naming a missing program, so deleting that value
    // leaves the key empty.
    const QString command = doc + QStringLiteral("\\shell\\open\\command");
    struct TCase
    {
        const char* what;
        TEntryType type;
        QString highRisk;
        QStringList kept;
    };
    // In the first row, the deletion empties command, then open, then shell, and the climb stops
    // at the program id, which keeps its name value. In the second, the high-risk item covers the
    // open key, so only the value goes. In the third, a search match removes only the value.
    const TCase cases[] = {
        {"a file path's deletion takes the emptied keys along", TEntryType::etInvalidPath, {}, {doc}},
        {"the high-risk list names the open key: the emptied command below it stays, and so does all above",
         TEntryType::etInvalidPath,
         "HKEY_LOCAL_MACHINE\\" + doc + "\\shell\\open\\",
         {doc, doc + "\\shell", doc + "\\shell\\open", command}},
        {"a search match takes nothing along",
         TEntryType::etSrchMatch,
         {},
         {doc, doc + "\\shell", doc + "\\shell\\open", command}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.System(Wine(doc) + QStringLiteral("@=\"Ghost Document\"\n") + Wine(command) +
                 QStringLiteral("@=\"C:\\\\Gone\\\\ghost.exe\"\n"))
            .Open();
        // A fresh list for each case, so one row's high-risk item cannot reach the next row.
        const std::unique_ptr<TEntries> list = CreateEntriesForType(c.type, nullptr, nullptr);
        if (!c.highRisk.isEmpty())
            list->RiskList(TRiskLevel::rlHigh)->Add(c.highRisk);
        TEntry* e = list->AddNewEntry();
        e->EntryType = c.type;
        e->ErrorSet = {TErrorType::itInvalidValueData, TErrorType::itInvalidFilePath};
        // The entry points at the command key's default value, with the missing program as its
        // data.
        InitEntry(e, HKEY_LOCAL_MACHINE, {}, command, {}, QStringLiteral("C:\\Gone\\ghost.exe"),
                  QStringLiteral("C:\\Gone\\ghost.exe"), {}, {}, 255);
        // The corrections must be filled before one can be chosen, and the case requires a delete
        // among them.
        list->FillCorrections(e);
        ASSERT_GE(SelectEntryCorrectionByAction(e, TCorrectionAction::caDelete), 0);
        const QStringList before = DumpWholeRegistry();
        // cmUndoLines only builds the undo text. The dump comparison after it shows that the
        // registry is untouched, and cmChangeRegistry then does the deletion.
        EXPECT_TRUE(list->Correct(e, cmUndoLines)) << list->LastError.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before) << "the undo lines alone change nothing";
        EXPECT_TRUE(list->Correct(e, cmChangeRegistry)) << list->LastError.toStdString();
        // QString() names the default value, which the entry pointed at.
        EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, command, QString()));
        // Each of the four keys on the branch must exist exactly when its row lists it as kept.
        for (const QString& k : {doc, doc + "\\shell", doc + "\\shell\\open", command})
            EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, k), c.kept.contains(k)) << k.toStdString();
    }
}
