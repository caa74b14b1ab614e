// A key that something still names stays while it is named, and goes with the last name: a program
// id an extension names, a COM class another class treats as itself or an extension's persistent
// handler names, an application an extension's "Open with" list names. Emptied, such a key is no
// plain empty key: the reference that names it is listed as naming nothing registered, once, and
// its fix takes the emptied key along under every guard of the take-along. The verbs of the
// system's own classes ("Folder", "Directory", "*") go up to "shell" in one fix, the class key
// never. A type library's version key whose names no undo line can hold stays, and the corrections
// below it go ahead. Two fixes of everything leave nothing of these shapes listed, and the undo
// files give the registry back exactly.

#include "uRegFixClassTestSupport.h"

#include "engine/uClassReferences.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QTemporaryDir>

using namespace cvn;
using namespace cvn::test;

namespace {

const QString Classes = QStringLiteral("Software\\Classes\\");
const QString MachineText = QStringLiteral("HKEY_LOCAL_MACHINE\\");

const QString Good = QStringLiteral("C:\\windows\\system32\\kernel32.dll");

// The program id an extension names, left empty by the first fix.
const QString GoneExt = Classes + QStringLiteral(".gonex");
const QString GoneFile = Classes + QStringLiteral("GoneFile");
// A COM class only another class's TreatAs names; the first fix empties it.
const QString TreatedClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-0000000000B1}");
const QString TreatingClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-0000000000B2}");
// A COM class only an extension's persistent handler names; it keeps its name.
const QString HandlerExt = Classes + QStringLiteral(".ghh");
const QString HandlerClass = Classes + QStringLiteral("CLSID\\{5A1E0C1D-0000-4000-8000-0000000000B3}");
// An application only an extension's "Open with" list names; the first fix empties it.
const QString ListExt = Classes + QStringLiteral(".ghl");
const QString ListApp = Classes + QStringLiteral("Applications\\ghostlist.exe");
// Verbs of the system's own classes.
const QString FolderVerb = Classes + QStringLiteral("Folder\\shell\\ghostverb");
const QString StarVerb = Classes + QStringLiteral("*\\shell\\ghoststar");
const QString DirectoryVerb = Classes + QStringLiteral("Directory\\shell\\ghostdir");
// A type library whose version key holds a value no undo line can name.
const QString BreakLib = Classes + QStringLiteral("TypeLib\\{5A1E0C1D-0000-4000-8000-0000000000B4}");
// Valid registrations beside them.
const QString GoodExt = Classes + QStringLiteral(".goodx");
const QString GoodFile = Classes + QStringLiteral("GoodFile");

void Plant(TEngineMachine& t)
{
    t.m.System(Wine(GoneExt) + Sz("", "GoneFile") + Wine(GoneFile + "\\shell\\open\\command") +
               Sz("", "\"C:\\Gone\\gone.exe\" \"%1\"") + Wine(TreatedClass + "\\InprocServer32") +
               Sz("", "C:\\Gone\\treated.dll") + Wine(TreatingClass) + Sz("", "Treating") +
               Wine(TreatingClass + "\\InprocServer32") + Sz("", Good) + Wine(TreatingClass + "\\TreatAs") +
               Sz("", "{5A1E0C1D-0000-4000-8000-0000000000B1}") + Wine(HandlerExt) + Sz("Content Type", "text/x-ghh") +
               Wine(HandlerExt + "\\PersistentHandler") + Sz("", "{5A1E0C1D-0000-4000-8000-0000000000B3}") +
               Wine(HandlerClass) + Sz("", "Handler") + Wine(HandlerClass + "\\InprocServer32") +
               Sz("", "C:\\Gone\\handler.dll") + Wine(ListExt) + Sz("Content Type", "text/x-ghl") +
               Wine(ListExt + "\\OpenWithList\\ghostlist.exe") + Wine(ListApp + "\\shell\\open\\command") +
               Sz("", "\"C:\\Gone\\ghostlist.exe\" \"%1\"") + Wine(FolderVerb + "\\command") +
               Sz("", "\"C:\\Gone\\verb.exe\" \"%1\"") + Wine(Classes + "Folder\\shell\\keepverb\\command") +
               Sz("", Good) + Wine(StarVerb + "\\command") + Sz("", "\"C:\\Gone\\star.exe\" \"%1\"") +
               Wine(Classes + "*") + Sz("", "All files") + Wine(Classes + "Directory") + Sz("", "File Folder") +
               Wine(DirectoryVerb) + Sz("MUIVerb", "Ghost directory") + Wine(DirectoryVerb + "\\command") +
               Sz("", "\"C:\\Gone\\dir.exe\" \"%1\"") + Wine(BreakLib + "\\1.0") + Sz("", "Break Library") +
               Wine(BreakLib + "\\1.0\\FLAGS") + Sz("", "0") + Wine(BreakLib + "\\1.0\\0\\win32") +
               Sz("", "C:\\Gone\\break.tlb") + Wine(GoodExt) + Sz("", "GoodFile") +
               Wine(GoodFile + "\\shell\\open\\command") + Sz("", Good));
}

QStringList EntriesBelow(const TRegFixClass& e, const QString& key)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString path = entry->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
            if (entry->RootKey == HKEY_LOCAL_MACHINE &&
                (path.compare(key, Qt::CaseInsensitive) == 0 || path.startsWith(key + u'\\', Qt::CaseInsensitive)))
                out << TEngineMachine::Line(entry);
        }
    return out;
}

/// The entries of the shapes' keys; every other entry of the machine is left out.
QStringList ShapeEntries(const TRegFixClass& e)
{
    QStringList out;
    for (const QString& k : {GoneExt, GoneFile, TreatedClass, TreatingClass, HandlerExt, HandlerClass, ListExt, ListApp,
                             Classes + "Folder", Classes + "*", Classes + "Directory", BreakLib, GoodExt, GoodFile})
        out << EntriesBelow(e, k);
    out.removeDuplicates();
    out.sort();
    return out;
}

} // namespace

TEST(NamedKeys, TwoFixesLeaveNothingOfTheShapesAndEachUndoFileGivesTheRegistryBack)
{
    TEngineMachine t;
    Plant(t);
    TRegFixClass& e = t.Open();
    {
        TNTRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKeyAccess(u'\\' + BreakLib + QStringLiteral("\\1.0"), KEY_ALL_ACCESS));
        reg.WriteString(QStringLiteral("line\r\nbreak"), QStringLiteral("x"));
        reg.CloseKey();
    }
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(ListedCategories()));
    const QStringList first = ShapeEntries(e);
    EXPECT_TRUE(EntriesBelow(e, GoodExt).isEmpty() && EntriesBelow(e, GoodFile).isEmpty())
        << first.join(u'\n').toStdString();

    const TFixOutcome one = FixAll(e, QStringLiteral("C:\\undo1.reg"));
    // Only the value no undo line can name fails; the library file's value below it goes.
    for (const QString& f : one.failures)
        EXPECT_TRUE(f.contains(QStringLiteral("line"))) << f.toStdString();
    EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, BreakLib + "\\1.0\\0\\win32", QString()));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, BreakLib + "\\1.0\\0"));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, BreakLib + "\\1.0\\FLAGS"));
    const QStringList afterOne = DumpWholeRegistry();

    // The named keys stay while they are named; the verbs of the system classes went whole.
    for (const QString& k : {GoneFile, TreatedClass, HandlerClass, ListApp})
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "taken along while named: " << k.toStdString();
    for (const QString& k : {FolderVerb, StarVerb, Classes + "*\\shell"})
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "still there: " << k.toStdString();
    for (const QString& k :
         {Classes + "Folder\\shell\\keepverb\\command", Classes + "*", Classes + "Folder", DirectoryVerb})
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "taken along: " << k.toStdString();
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, DirectoryVerb + "\\command"));
    EXPECT_TRUE(one.takenAlong.contains(MachineText + Classes + "Folder\\shell\\ghostverb", Qt::CaseInsensitive))
        << one.takenAlong.join(u'\n').toStdString();

    ASSERT_TRUE(t.Scan(ListedCategories()));
    const QStringList second = ShapeEntries(e);
    // No emptied key is offered as a plain empty key, and no verb key of a system class is left.
    for (const QString& line : second) {
        EXPECT_FALSE(line.contains(QStringLiteral("GoneFile\t"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Applications\\ghostlist.exe\t"), Qt::CaseInsensitive))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("0000000000B1}\t"), Qt::CaseInsensitive)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("\\shell")) && !line.contains(QStringLiteral("GoneFile")) &&
                     !line.contains(QStringLiteral("ghostlist")) && !line.contains(QStringLiteral("ghostdir")))
            << line.toStdString();
    }
    // The verb that keeps its name lost its command: it is listed as a verb without one.
    EXPECT_EQ(EntriesBelow(e, DirectoryVerb).size(), 1) << second.join(u'\n').toStdString();
    // The references to the emptied keys are listed, each once, as naming nothing registered;
    // the class that keeps its name is named rightly.
    EXPECT_EQ(EntriesBelow(e, GoneExt).size(), 1) << second.join(u'\n').toStdString();
    EXPECT_EQ(EntriesBelow(e, TreatingClass).size(), 1) << second.join(u'\n').toStdString();
    EXPECT_EQ(EntriesBelow(e, ListExt).size(), 1) << second.join(u'\n').toStdString();
    EXPECT_TRUE(EntriesBelow(e, HandlerExt).isEmpty()) << second.join(u'\n').toStdString();

    const TFixOutcome two = FixAll(e, QStringLiteral("C:\\undo2.reg"));
    for (const QString& f : two.failures)
        EXPECT_TRUE(f.contains(QStringLiteral("line"))) << f.toStdString();
    for (const QString& k : {GoneExt, GoneFile, TreatedClass, TreatingClass + "\\TreatAs", ListExt + "\\OpenWithList",
                             ListApp, DirectoryVerb})
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "still there: " << k.toStdString();
    for (const QString& k : {TreatingClass + "\\InprocServer32", ListExt, Classes + "Directory", Classes + "*"})
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "taken along: " << k.toStdString();
    ASSERT_TRUE(t.Scan(ListedCategories()));
    QStringList third = ShapeEntries(e);
    third.removeIf([](const QString& l) { return l.contains(QStringLiteral("line")); });
    EXPECT_TRUE(third.isEmpty()) << third.join(u'\n').toStdString();

    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo2.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), afterOne);
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo1.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST(NamedKeys, AnEmptiedKeyANameKeepsIsTakenAlongWithTheLastNameUnderEveryGuard)
{
    // Each row: the program id left empty and named by an extension; what else keeps it.
    struct TCase
    {
        const char* what;
        QString more;     ///< planted beside (registry text)
        QString exclude;  ///< an exclusion of the file types (entry text); empty: none
        QString highRisk; ///< a high-risk item of the file types; empty: none
        bool goes;
    };
    const QString ext = Classes + QStringLiteral(".empx");
    const QString progId = Classes + QStringLiteral("EmptyProg");
    const TCase cases[] = {
        {"the last name goes: the program id goes with it", {}, {}, {}, true},
        {"another extension names it too", Wine(Classes + ".empy") + Sz("", "EmptyProg"), {}, {}, false},
        {"an extension's OpenWithProgids names it",
         Wine(Classes + ".empz\\OpenWithProgids") + Sz("EmptyProg", ""),
         {},
         {},
         false},
        {"the user excluded it", {}, MachineText + progId + "\\", {}, false},
        {"a high-risk item covers it", {}, {}, MachineText + progId + "\\", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineMachine t;
        t.m.System(Wine(ext) + Sz("", "EmptyProg") + Wine(progId) + c.more);
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        TNTSettingsStorageW storage(HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                    TStorageKind::skIniFile);
        if (!c.exclude.isEmpty())
            storage.WriteString(QStringLiteral("excl_ext"), c.exclude, QStringLiteral("mine"));
        if (!c.highRisk.isEmpty())
            storage.WriteString(QStringLiteral("ext_risk_high"), c.highRisk, QStringLiteral("mine"));
        t.exclusions = &storage;
        TRegFixClass& e = t.Open();
        const QStringList before = DumpWholeRegistry();
        ASSERT_TRUE(t.Scan(ListedCategories()));
        // Listed as the extension's broken reference, once; never as an empty key.
        const QStringList listed = EntriesBelow(e, ext);
        ASSERT_EQ(listed.size(), 1) << listed.join(u'\n').toStdString();
        EXPECT_TRUE(EntriesBelow(e, progId).isEmpty()) << EntriesBelow(e, progId).join(u'\n').toStdString();
        TEntry* entry = nullptr;
        for (void* p : *e.EntryList(TEntryType::etInvalidExt)) {
            auto* en = static_cast<TEntry*>(p);
            if (en->KeyPath.contains(QStringLiteral(".empx")))
                entry = en;
        }
        ASSERT_NE(entry, nullptr);
        e.SetEntryChecked(entry, true);
        ASSERT_GE(SelectEntryCorrectionByAction(entry, TCorrectionAction::caDelete), 0);
        TFixRunResult result;
        (void)e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result, TFixCallbacks());
        EXPECT_EQ(result.Failed, 0);
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, ext));
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, progId), !c.goes);
        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

TEST(NamedKeys, AReferencePlaceNamesItsKeyBelowTheSameClassesKey)
{
    struct TCase
    {
        QString key;
        QString value;
        QString data;
        bool keyEntry;
        QString name;
        QString target;
    };
    const QString lm = QStringLiteral("Software\\Classes\\");
    const QString guid = QStringLiteral("{5A1E0C1D-0000-4000-8000-0000000000B1}");
    const TCase cases[] = {
        {lm + ".x", "", "Some.File", false, "some.file", lm + "Some.File"},
        {lm + ".x\\OpenWithProgids", "Other.File", "", false, "other.file", lm + "Other.File"},
        {lm + ".x\\OpenWithList", "tool.exe", "", false, "applications\\tool.exe", lm + "Applications\\tool.exe"},
        {lm + ".x\\OpenWithList\\tool.exe", "", "", true, "applications\\tool.exe", lm + "Applications\\tool.exe"},
        {lm + ".x\\PersistentHandler", "", guid, false, "clsid\\" + guid.toLower(), lm + "CLSID\\" + guid},
        {lm + "Some.File\\CurVer", "", "Some.File.2", false, "some.file.2", lm + "Some.File.2"},
        {lm + "Some.File\\CLSID", "", guid, false, "clsid\\" + guid.toLower(), lm + "CLSID\\" + guid},
        {lm + "CLSID\\{1}\\TreatAs", "", guid, false, "clsid\\" + guid.toLower(), lm + "CLSID\\" + guid},
        {lm + "CLSID\\{1}\\AutoTreatAs", "", guid, false, "clsid\\" + guid.toLower(), lm + "CLSID\\" + guid},
        {"Software\\Wow6432Node\\Classes\\.x", "", "Some.File", false, "some.file",
         "Software\\Wow6432Node\\Classes\\Some.File"},
        // No reference: another value, another key, the class's own subkeys.
        {lm + ".x", "Content Type", "text/plain", false, "", ""},
        {lm + ".x", "", "Some.File ", false, "", ""},
        {lm + ".x\\ShellNew", "", "Some.File", false, "", ""},
        {lm + "CLSID\\{1}\\InprocServer32", "", "C:\\x.dll", false, "", ""},
        {"Software\\Vendor\\.x", "", "Some.File", false, "", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.key + u'|' + c.value).toStdString());
        const TClassReferenceTarget t = ClassReferenceTargetOf(HKEY_LOCAL_MACHINE, c.key, c.value, c.data, c.keyEntry);
        EXPECT_EQ(t.Name, c.name);
        EXPECT_EQ(t.KeyPath, c.target);
    }
}

TEST(NamedKeys, AVerbOfASystemClassGoesUpToShellAndNoFurther)
{
    // Each row: the key whose default value (a missing program) a file path's deletion removes,
    // what is planted beside it, and the keys left afterwards.
    struct TCase
    {
        const char* what;
        QString key;
        QString more;
        QStringList gone;
        QStringList kept;
    };
    const QString folder = Classes + QStringLiteral("Folder");
    const QString star = Classes + QStringLiteral("*");
    const TCase cases[] = {
        {"a verb's command of Folder: the verb and shell go, the class stays",
         folder + "\\shell\\v\\command",
         Wine(folder) + Sz("", "Folder"),
         {folder + "\\shell"},
         {folder}},
        {"the class of all files keeps its key, even left empty",
         star + "\\shell\\v\\command",
         {},
         {star + "\\shell"},
         {star}},
        {"a verb with another value keeps its key",
         folder + "\\shell\\v\\command",
         Wine(folder + "\\shell\\v") + Sz("MUIVerb", "V"),
         {folder + "\\shell\\v\\command"},
         {folder + "\\shell\\v"}},
        {"shell with another verb stays",
         folder + "\\shell\\v\\command",
         Wine(folder + "\\shell\\w\\command") + Sz("", Good),
         {folder + "\\shell\\v"},
         {folder + "\\shell\\w"}},
        {"a key of the verb other than its command stays",
         folder + "\\shell\\v\\DropTarget",
         {},
         {},
         {folder + "\\shell\\v\\DropTarget"}},
        {"a handler's key of a system class stays",
         folder + "\\shellex\\ContextMenuHandlers\\x",
         {},
         {},
         {folder + "\\shellex\\ContextMenuHandlers\\x"}},
        {"a key below the command stays",
         folder + "\\shell\\v\\command\\deeper",
         {},
         {},
         {folder + "\\shell\\v\\command\\deeper"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.System(Wine(c.key) + QStringLiteral("@=\"C:\\\\Gone\\\\verb.exe\"\n") + c.more).Open();
        const std::unique_ptr<TEntries> list = CreateEntriesForType(TEntryType::etInvalidPath, nullptr, nullptr);
        TEntry* e = list->AddNewEntry();
        e->EntryType = TEntryType::etInvalidPath;
        e->ErrorSet = {TErrorType::itInvalidValueData, TErrorType::itInvalidFilePath};
        InitEntry(e, HKEY_LOCAL_MACHINE, {}, c.key, {}, QStringLiteral("C:\\Gone\\verb.exe"),
                  QStringLiteral("C:\\Gone\\verb.exe"), {}, {}, 255);
        list->FillCorrections(e);
        ASSERT_GE(SelectEntryCorrectionByAction(e, TCorrectionAction::caDelete), 0);
        EXPECT_TRUE(list->Correct(e, cmUndoLines)) << list->LastError.toStdString();
        EXPECT_TRUE(list->Correct(e, cmChangeRegistry)) << list->LastError.toStdString();
        EXPECT_FALSE(ValueThere(HKEY_LOCAL_MACHINE, c.key, QString()));
        for (const QString& k : c.gone)
            EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "still there: " << k.toStdString();
        for (const QString& k : c.kept)
            EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "taken along: " << k.toStdString();
    }
}
