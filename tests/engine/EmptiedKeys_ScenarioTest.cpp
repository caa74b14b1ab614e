// One fix of everything leaves nothing it made: a correction that empties a key of the branch of
// the rule that owns it (a file type, an application's settings, a COM class, a type library, an
// application path) takes that key along up to the rule's own key, and one that leaves an uninstall
// entry without anything that tells how to remove it takes the entry along; keys no rule owns stay.
// A rescan lists nothing in the rules' branches, and importing the undo file gives the registry
// back exactly.

#include "uRegFixClassTestSupport.h"

#include "support/uRegDump.h"
#include "support/uTempMachine.h"

using namespace cvn;
using namespace cvn::test;

namespace {

const QString Classes = QStringLiteral("Software\\Classes\\");
const QString CurrentVersion = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\");

/// One shape of rule branch: what is planted, and which keys a fix of everything removes and keeps.
struct TShape
{
    const char* what;
    HKEY root;
    QString own;      ///< the rule's own key (or the key in question): a rescan lists nothing below it
    bool listedAfter; ///< a rescan still lists the own key: no rule owns it
    QStringList gone;
    QStringList kept;
};

QString Wine(const QString& path)
{
    QString escaped = path;
    escaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'[' + escaped + QStringLiteral("] 1700000000\n");
}

const QString Doc = Classes + QStringLiteral("Ghost.Document");
const QString Ext = Classes + QStringLiteral(".ghz");
const QString App = Classes + QStringLiteral("Applications\\ghostapp.exe");
const QString ServerClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-000000000001}");
const QString LoneClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-000000000002}");
const QString Lib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A1}");
const QString FlaggedLib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000A2}");
const QString GoodApp = CurrentVersion + QStringLiteral("App Paths\\good.exe");
const QString GoneTool = CurrentVersion + QStringLiteral("Uninstall\\GhostTool");
const QString TwoCommands = CurrentVersion + QStringLiteral("Uninstall\\GhostTwice");
const QString Component = CurrentVersion + QStringLiteral("Uninstall\\GhostComponent");
const QString Folders = CurrentVersion + QStringLiteral("Installer\\Folders");
const QString Vendor = QStringLiteral("Software\\GhostVendor");

void Plant(TEngineMachine& t)
{
    const QString gone = QStringLiteral("\"C:\\\\Gone\\\\ghost.exe\"");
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

const TShape Shapes[] = {
    {"a program id's icon and command: their keys go, the program id keeps its name",
     HKEY_LOCAL_MACHINE,
     Doc,
     false,
     {Doc + "\\DefaultIcon", Doc + "\\shell"},
     {Doc}},
    {"an extension's icon: its key goes, the extension keeps its program id",
     HKEY_LOCAL_MACHINE,
     Ext,
     false,
     {Ext + "\\DefaultIcon"},
     {Ext}},
    {"an application's only setting: the application's key goes", HKEY_CURRENT_USER, App, false, {App}, {}},
    {"a COM class's server: its key goes, the class keeps its name",
     HKEY_LOCAL_MACHINE,
     ServerClass,
     false,
     {ServerClass + "\\InprocServer32"},
     {ServerClass}},
    {"a COM class with nothing but its server goes whole", HKEY_LOCAL_MACHINE, LoneClass, false, {LoneClass}, {}},
    {"a type library's only file: the library goes whole, its version without subkeys too",
     HKEY_LOCAL_MACHINE,
     Lib,
     false,
     {Lib},
     {}},
    {"a type library's file beside its flags: the platform and language keys go, the version stays",
     HKEY_LOCAL_MACHINE,
     FlaggedLib,
     false,
     {FlaggedLib + "\\1.0\\0"},
     {FlaggedLib + "\\1.0\\FLAGS"}},
    {"an application path's subkey goes, the application path stays",
     HKEY_LOCAL_MACHINE,
     GoodApp,
     false,
     {GoodApp + "\\SupportedProtocols"},
     {GoodApp}},
    {"an uninstall entry without its uninstall command goes whole",
     HKEY_LOCAL_MACHINE,
     GoneTool,
     false,
     {GoneTool},
     {}},
    {"an uninstall entry whose two commands both go goes whole",
     HKEY_LOCAL_MACHINE,
     TwoCommands,
     false,
     {TwoCommands},
     {}},
    {"an uninstall entry of a system component stays", HKEY_LOCAL_MACHINE, Component, false, {}, {Component}},
    {"the installer's folders key stays, emptied", HKEY_LOCAL_MACHINE, Folders, true, {}, {Folders}},
    {"a key no rule owns stays, emptied", HKEY_LOCAL_MACHINE, Vendor, true, {}, {Vendor + "\\Sub"}},
};

/// The entries whose key is the key or lies below it.
QStringList EntriesBelow(const TRegFixClass& e, HKEY root, const QString& key)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString path = entry->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
            if (entry->RootKey == root &&
                (path.compare(key, Qt::CaseInsensitive) == 0 || path.startsWith(key + u'\\', Qt::CaseInsensitive)))
                out << TEngineMachine::Line(entry);
        }
    return out;
}

} // namespace

TEST(EmptiedKeys, OneFixOfEverythingTakesAlongWhatItEmptiesInARulesBranchAndTheUndoFileGivesItBack)
{
    TEngineMachine t;
    Plant(t);
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(ListedCategories()));
    for (const TShape& s : Shapes) {
        SCOPED_TRACE(s.what);
        EXPECT_FALSE(EntriesBelow(e, s.root, s.own).isEmpty()) << "nothing planted was found";
    }

    CheckEveryEntryAsFixAll(e);
    TFixRunResult result;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result)) << result.Error.toStdString();
    EXPECT_EQ(result.Failed, 0);
    EXPECT_EQ(result.Corrected + result.OtherChange, result.Checked) << "every entry counted corrected or together";

    ASSERT_TRUE(t.Scan(ListedCategories()));
    for (const TShape& s : Shapes) {
        SCOPED_TRACE(s.what);
        for (const QString& k : s.gone)
            EXPECT_FALSE(KeyThere(s.root, k)) << "still there: " << k.toStdString();
        for (const QString& k : s.kept)
            EXPECT_TRUE(KeyThere(s.root, k)) << "taken along: " << k.toStdString();
        const QStringList again = EntriesBelow(e, s.root, s.own);
        if (s.listedAfter)
            EXPECT_EQ(again.size(), 1) << again.join(u'\n').toStdString();
        else
            EXPECT_TRUE(again.isEmpty()) << "listed again:\n" << again.join(u'\n').toStdString();
    }

    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST(EmptiedKeys, TheOwnKeyIsTheKeyTheRuleStandsFor)
{
    struct TCase
    {
        HKEY root;
        QString key;
        QString own; // empty: no rule owns the key
    };
    const QString guid = QStringLiteral("{5A1E0C1D-0000-4000-8000-000000000001}");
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
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", ""},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\ghost.exe", ""},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders", ""},
        {HKEY_LOCAL_MACHINE, "Software\\GhostVendor\\Classes\\CLSID\\" + guid, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(GetRuleOwnKey(c.root, c.key), c.own);
        EXPECT_EQ(GetRuleOwnKey(c.root, u'\\' + c.key + u'\\'), c.own) << "backslashes around the path";
    }
}

TEST(EmptiedKeys, WhatTheHighRiskListNamesAndWhatASearchEmptiesStay)
{
    // Each row: the list that deletes the command's value, a high-risk item of that list, and the
    // keys left afterwards of the command's branch (below the program id, which keeps its name).
    const QString doc = Classes + QStringLiteral("Ghost.Document");
    const QString command = doc + QStringLiteral("\\shell\\open\\command");
    struct TCase
    {
        const char* what;
        TEntryType type;
        QString highRisk;
        QStringList kept;
    };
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
        const std::unique_ptr<TEntries> list = CreateEntriesForType(c.type, nullptr, nullptr);
        if (!c.highRisk.isEmpty())
            list->RiskList(TRiskLevel::rlHigh)->Add(c.highRisk);
        TEntry* e = list->AddNewEntry();
        e->EntryType = c.type;
        e->ErrorSet = {TErrorType::itInvalidValueData, TErrorType::itInvalidFilePath};
        InitEntry(e, HKEY_LOCAL_MACHINE, {}, command, {}, QStringLiteral("C:\\Gone\\ghost.exe"),
                  QStringLiteral("C:\\Gone\\ghost.exe"), {}, {}, 255);
        list->FillCorrections(e);
        ASSERT_GE(SelectEntryCorrectionByAction(e, TCorrectionAction::caDelete), 0);
        const QStringList before = DumpWholeRegistry();
        EXPECT_TRUE(list->Correct(e, cmUndoLines)) << list->LastError.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before) << "the undo lines alone change nothing";
        EXPECT_TRUE(list->Correct(e, cmChangeRegistry)) << list->LastError.toStdString();
        EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, command, QString()));
        for (const QString& k : {doc, doc + "\\shell", doc + "\\shell\\open", command})
            EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, k), c.kept.contains(k)) << k.toStdString();
    }
}
