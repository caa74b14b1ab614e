// The classes views of a Wine prefix: the 32-bit classes key is a link to the machine's
// Software\Classes\Wow6432Node, which the file type rule passes over when it walks the 64-bit
// classes key; the rule walks it through its own start key, with its tag, and lists each key once.
// A reference and the key it names may lie in different classes keys (a user's extension naming the
// machine's program id, a program id naming a class registered in the 32-bit view only): the fix of
// the reference takes along every copy of the named key that holds nothing and that no reference of
// any loaded hive names any more, under every guard of the take-along. Two fixes leave nothing of
// these shapes listed, and each undo file gives the registry back.

#include "uRegFixClassTestSupport.h"

#include "engine/analyz_reg3.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "support/uRegDump.h"
#include "support/uTempMachine.h"

#include <QTemporaryDir>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString Classes = QStringLiteral("Software\\Classes\\");
const QString Classes32 = QStringLiteral("Software\\Classes\\Wow6432Node\\");
const QString MachineText = QStringLiteral("HKEY_LOCAL_MACHINE\\");

/// Wine hive text of a link key's value pointing at `target` ("\\REGISTRY\\Machine\\...").
QString LinkValue(const QString& target)
{
    QStringList bytes;
    for (const QChar c : target) {
        bytes << QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
        bytes << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("#link\n\"SymbolicLinkValue\"=hex(6):") + bytes.join(QLatin1Char(',')) + QLatin1Char('\n');
}

/// The 32-bit classes key as Wine makes it: a link to the machine's Software\Classes\Wow6432Node.
QString ClassesLink()
{
    return Wine(QStringLiteral("Software\\Wow6432Node\\Classes")) +
           LinkValue(QStringLiteral("\\REGISTRY\\Machine\\Software\\Classes\\Wow6432Node"));
}

/// The entries of a category whose key lies at `key` or below it (any root, any spelling of the
/// 32-bit classes key), as lines.
QStringList EntriesOf(const TRegFixClass& e, TEntryType category, const QString& key)
{
    QStringList out;
    for (void* p : *e.EntryList(category)) {
        const auto* entry = static_cast<const TEntry*>(p);
        // A user's hive below HKEY_USERS: the path below the hive.
        QString path =
            entry->KeyPath.section(u'\\', entry->RootKey == HKEY_USERS ? 1 : 0, -1, QString::SectionSkipEmpty);
        path.replace(QStringLiteral("Software\\Wow6432Node\\Classes\\"), Classes32, Qt::CaseInsensitive);
        if (path.compare(key, Qt::CaseInsensitive) == 0 || path.startsWith(key + u'\\', Qt::CaseInsensitive))
            out << TEngineMachine::Line(entry);
    }
    return out;
}

/// The lines of every category that list one place twice (registry paths compared without case,
/// the 32-bit classes key under either of its names).
QStringList ListedTwice(const TRegFixClass& e)
{
    QStringList twice;
    for (int c = 0; c < EntryTypeCount; ++c) {
        QSet<QString> seen;
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            QString place = TEngineMachine::Line(entry).section(u'\t', 0, 2).toLower();
            place.replace(QStringLiteral("software\\wow6432node\\classes\\"),
                          QStringLiteral("software\\classes\\wow6432node\\"));
            if (seen.contains(place))
                twice << place;
            seen.insert(place);
        }
    }
    return twice;
}

TEntryTypeSet AllCategories()
{
    TEntryTypeSet all;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntryType(c) != etSrchMatch)
            all.Include(TEntryType(c));
    return all;
}

// The shapes of a reference in another classes key than the key it names.
const QString UserExt = Classes + QStringLiteral(".xa1");       // the user's, names XaFile
const QString MachineProg = Classes + QStringLiteral("XaFile"); // the machine's
const QString ProgWithClass = Classes + QStringLiteral("XbProg");
const QString ClassGuid = QStringLiteral("{5A1E0C1D-0000-4000-8000-0000000000C1}");
const QString Class32 = Classes32 + QStringLiteral("CLSID\\") + ClassGuid; // registered in the 32-bit view only
const QString TreatingGuid = QStringLiteral("{5A1E0C1D-0000-4000-8000-0000000000C2}");
const QString TreatedGuid = QStringLiteral("{5A1E0C1D-0000-4000-8000-0000000000C3}");
const QString UserTreating = Classes + QStringLiteral("CLSID\\") + TreatingGuid;
const QString MachineTreated = Classes + QStringLiteral("CLSID\\") + TreatedGuid;
const QString UserListExt = Classes + QStringLiteral(".xd1");
const QString MachineApp = Classes + QStringLiteral("Applications\\xdapp.exe");
const QString TwiceExt = Classes + QStringLiteral(".xe1"); // the current and the default user's
const QString TwiceProg = Classes + QStringLiteral("XeFile");

const QString Good = QStringLiteral("C:\\windows\\system32\\kernel32.dll");

QString Command(const QString& program)
{
    return QStringLiteral("\"C:\\Gone\\%1\" \"%2\"").arg(program, QStringLiteral("%1"));
}

void PlantReferences(TEngineMachine& t)
{
    t.m.System(ClassesLink() + Wine(MachineProg + "\\shell\\open\\command") + Sz("", Command("xa.exe")) +
               Wine(ProgWithClass) + Sz("", "Xb document") + Wine(ProgWithClass + "\\CLSID") + Sz("", ClassGuid) +
               Wine(Class32 + "\\InprocServer32") + Sz("", "C:\\Gone\\xb.dll") +
               Wine(MachineTreated + "\\InprocServer32") + Sz("", "C:\\Gone\\xc.dll") +
               Wine(MachineApp + "\\shell\\open\\command") + Sz("", Command("xdapp.exe")) +
               Wine(TwiceProg + "\\shell\\open\\command") + Sz("", Command("xe.exe")));
    t.m.User(Wine(UserExt) + Sz("", "XaFile") + Wine(UserTreating) + Sz("", "Treating") +
             Wine(UserTreating + "\\InprocServer32") + Sz("", Good) + Wine(UserTreating + "\\TreatAs") +
             Sz("", TreatedGuid) + Wine(UserListExt) + Sz("Content Type", "text/x-xd1") +
             Wine(UserListExt + "\\OpenWithList\\xdapp.exe") + Wine(TwiceExt) + Sz("", "XeFile"));
    t.m.UserDefault(Wine(TwiceExt) + Sz("", "XeFile"));
}

} // namespace

TEST(ClassViews, TheThirtyTwoBitClassesViewOfAWinePrefixIsWalkedWithItsTagsAndListedOnce)
{
    // The same broken extension and application in both views: an extension naming no program id,
    // whose icon names a missing file, and an application whose icon names a missing file. With and
    // without the link (a prefix whose 32-bit classes key is a key of its own).
    const QString ext64 = Classes + QStringLiteral(".xz6");
    const QString ext32 = Classes32 + QStringLiteral(".xz7");
    const QString app64 = Classes + QStringLiteral("Applications\\xzapp6.exe");
    const QString app32 = Classes32 + QStringLiteral("Applications\\xzapp7.exe");
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "the 32-bit classes key is a link" : "the 32-bit classes key is a key");
        const QString base32 = link ? Classes32 : QStringLiteral("Software\\Wow6432Node\\Classes\\");
        const QString e32 = base32 + QStringLiteral(".xz7");
        const QString a32 = base32 + QStringLiteral("Applications\\xzapp7.exe");
        TEngineMachine t;
        t.m.System((link ? ClassesLink() : QString()) + Wine(ext64) + Sz("", "NoSuchProgId6") +
                   Wine(ext64 + "\\DefaultIcon") + Sz("", "C:\\Gone\\xz6.ico") + Wine(e32) + Sz("", "NoSuchProgId7") +
                   Wine(e32 + "\\DefaultIcon") + Sz("", "C:\\Gone\\xz7.ico") + Wine(app64 + "\\DefaultIcon") +
                   Sz("", "C:\\Gone\\xzapp6.ico") + Wine(a32 + "\\DefaultIcon") + Sz("", "C:\\Gone\\xzapp7.ico"));
        TRegFixClass& e = t.Open();
        for (const bool threads : {false, true}) {
            SCOPED_TRACE(threads ? "threads" : "one thread");
            e.UseRegThreads = threads;
            ASSERT_TRUE(t.Scan(AllCategories()));
            // Each view's extension: its program id and its icon, each once; its application's
            // command once.
            EXPECT_EQ(EntriesOf(e, etInvalidExt, ext64).size(), 2) << t.Lines().join(u'\n').toStdString();
            EXPECT_EQ(EntriesOf(e, etInvalidExt, ext32).size(), 2) << t.Lines().join(u'\n').toStdString();
            EXPECT_EQ(EntriesOf(e, etInvalidExt, app64).size(), 1) << t.Lines().join(u'\n').toStdString();
            EXPECT_EQ(EntriesOf(e, etInvalidExt, app32).size(), 1) << t.Lines().join(u'\n').toStdString();
            EXPECT_TRUE(ListedTwice(e).isEmpty()) << ListedTwice(e).join(u'\n').toStdString();
            // An icon of either view is one value to the file path and the file type categories
            // alike: the two entries are corrected together.
            for (const QString& icon : {ext64 + "\\DefaultIcon", ext32 + "\\DefaultIcon"}) {
                SCOPED_TRACE(icon.toStdString());
                int twins = 0;
                for (void* p : *e.EntryList(etInvalidExt)) {
                    const auto* entry = static_cast<const TEntry*>(p);
                    QString path = entry->KeyPath;
                    path.replace(QStringLiteral("Software\\Wow6432Node\\Classes\\"), Classes32, Qt::CaseInsensitive);
                    if (path.compare(icon, Qt::CaseInsensitive) == 0 &&
                        GetEntryOtherCategories(entry) == std::vector<TEntryType>{etInvalidPath})
                        ++twins;
                }
                EXPECT_EQ(twins, 1) << t.Lines().join(u'\n').toStdString();
            }
        }
    }
}

TEST(ClassViews, TwoFixesTakeAlongAKeyNamedFromAnotherClassesKeyAndEachUndoFileGivesTheRegistryBack)
{
    TEngineMachine t;
    PlantReferences(t);
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    ASSERT_TRUE(t.Scan(ListedCategories()));

    const TFixOutcome one = FixAll(e, QStringLiteral("C:\\undo1.reg"));
    EXPECT_TRUE(one.failures.isEmpty()) << one.failures.join(u'\n').toStdString();
    const QStringList afterOne = DumpWholeRegistry();
    // Each named key lost what was broken in it and stays while it is named, whichever classes key
    // names it (the default user's reference too).
    for (const QString& k : {MachineProg, Class32, MachineTreated, MachineApp, TwiceProg})
        EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "taken along while named: " << k.toStdString();

    ASSERT_TRUE(t.Scan(ListedCategories()));
    // The references are listed, each once; the emptied keys are no empty keys of their own.
    EXPECT_EQ(EntriesOf(e, etInvalidExt, UserExt).size(), 1) << t.Lines().join(u'\n').toStdString();
    EXPECT_EQ(EntriesOf(e, etInvalidExt, ProgWithClass).size(), 1) << t.Lines().join(u'\n').toStdString();
    EXPECT_EQ(EntriesOf(e, etInvalidActiveCOM, UserTreating).size(), 1) << t.Lines().join(u'\n').toStdString();
    EXPECT_EQ(EntriesOf(e, etInvalidExt, UserListExt).size(), 1) << t.Lines().join(u'\n').toStdString();
    EXPECT_EQ(EntriesOf(e, etInvalidExt, TwiceExt).size(), 2) << t.Lines().join(u'\n').toStdString();
    for (const QString& k : {MachineProg, Class32, MachineTreated, MachineApp, TwiceProg})
        for (int c = 0; c < EntryTypeCount; ++c)
            EXPECT_TRUE(EntriesOf(e, TEntryType(c), k).isEmpty()) << t.Lines().join(u'\n').toStdString();

    const TFixOutcome two = FixAll(e, QStringLiteral("C:\\undo2.reg"));
    EXPECT_TRUE(two.failures.isEmpty()) << two.failures.join(u'\n').toStdString();
    for (const QString& k : {MachineProg, Class32, MachineTreated, MachineApp, TwiceProg})
        EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, k)) << "still there: " << k.toStdString();
    EXPECT_TRUE(two.takenAlong.contains(MachineText + MachineProg, Qt::CaseInsensitive))
        << two.takenAlong.join(u'\n').toStdString();
    // What the references stood beside stays.
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, UserTreating + "\\InprocServer32"));
    EXPECT_TRUE(KeyThere(HKEY_CURRENT_USER, UserListExt));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, ProgWithClass));
    ASSERT_TRUE(t.Scan(ListedCategories()));
    QStringList third;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (const QString& k : {UserExt, MachineProg, ProgWithClass, Class32, UserTreating, MachineTreated,
                                 UserListExt, MachineApp, TwiceExt, TwiceProg})
            third << EntriesOf(e, TEntryType(c), k);
    EXPECT_TRUE(third.isEmpty()) << third.join(u'\n').toStdString();

    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo2.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), afterOne);
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo1.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST(ClassViews, AKeyNamedFromAnotherClassesKeyStaysUnderEveryGuard)
{
    // The machine's empty program id, in both views, named only by the user's extension, whose
    // reference is fixed; each row: what else keeps the program id, and which copies stay.
    struct TCase
    {
        const char* what;
        QString machine;     ///< planted in the machine beside (registry text)
        QString userDefault; ///< planted in the default user's hive
        QString exclude;     ///< an exclusion of the file types (entry text); empty: none
        QString highRisk;    ///< a high-risk item of the file types; empty: none
        bool stays64;
        bool stays32;
    };
    const QString ext = Classes + QStringLiteral(".empu");
    const QString progId = Classes + QStringLiteral("EmptyUserProg");
    const QString prog32 = Classes32 + QStringLiteral("EmptyUserProg");
    const TCase cases[] = {
        {"the last name goes: both copies go with it", {}, {}, {}, {}, false, false},
        {"a machine extension names it", Wine(Classes + ".empm") + Sz("", "EmptyUserProg"), {}, {}, {}, true, true},
        {"a 32-bit extension names it", Wine(Classes32 + ".empw") + Sz("", "EmptyUserProg"), {}, {}, {}, true, true},
        {"the default user's extension names it",
         {},
         Wine(Classes + ".empd") + Sz("", "EmptyUserProg"),
         {},
         {},
         true,
         true},
        {"the default user's OpenWithProgids names it",
         {},
         Wine(Classes + ".empo\\OpenWithProgids") + Sz("EmptyUserProg", ""),
         {},
         {},
         true,
         true},
        {"the user excluded the 64-bit copy", {}, {}, MachineText + progId + "\\", {}, true, false},
        {"the user excluded the 32-bit copy", {}, {}, MachineText + prog32 + "\\", {}, false, true},
        {"a high-risk item covers the 64-bit copy", {}, {}, {}, MachineText + progId + "\\", true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineMachine t;
        t.m.System(ClassesLink() + Wine(progId) + Wine(prog32) + c.machine);
        t.m.User(Wine(ext) + Sz("", "EmptyUserProg"));
        if (!c.userDefault.isEmpty())
            t.m.UserDefault(c.userDefault);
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
        // Only the user's reference is fixed; every other entry is left as it is.
        TEntry* entry = nullptr;
        for (int k = 0; k < EntryTypeCount; ++k)
            for (void* p : *e.EntryList(TEntryType(k))) {
                auto* en = static_cast<TEntry*>(p);
                e.SetEntryChecked(en, false);
                if (en->EntryType == etInvalidExt && en->RootKey == HKEY_CURRENT_USER &&
                    en->KeyPath.contains(QStringLiteral(".empu")))
                    entry = en;
            }
        ASSERT_NE(entry, nullptr) << t.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(EntriesOf(e, etEmptyKey, progId).isEmpty()) << t.Lines().join(u'\n').toStdString();
        e.SetEntryChecked(entry, true);
        ASSERT_GE(SelectEntryCorrectionByAction(entry, TCorrectionAction::caDelete), 0);
        TFixRunResult result;
        (void)e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result, TFixCallbacks());
        EXPECT_EQ(result.Failed, 0);
        EXPECT_FALSE(KeyThere(HKEY_CURRENT_USER, ext));
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, progId), c.stays64);
        EXPECT_EQ(KeyThere(HKEY_LOCAL_MACHINE, prog32), c.stays32);
        QString error;
        ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo.reg")), error)) << error.toStdString();
        EXPECT_EQ(DumpWholeRegistry(), before);
    }
}

TEST(ClassViews, TheDefaultUsersReferenceKeepsTheMachineKeyItNamesUntilItGoesToo)
{
    // The machine's empty program id, named by the machine's extension and by the default user's.
    const QString machineExt = Classes + QStringLiteral(".empm");
    const QString defaultExt = QStringLiteral(".DEFAULT\\") + Classes + QStringLiteral(".empd");
    const QString progId = Classes + QStringLiteral("SharedEmptyProg");
    TEngineMachine t;
    t.m.System(Wine(machineExt) + Sz("", "SharedEmptyProg") + Wine(progId));
    t.m.UserDefault(Wine(Classes + ".empd") + Sz("", "SharedEmptyProg"));
    TRegFixClass& e = t.Open();
    const QStringList before = DumpWholeRegistry();
    // Each round fixes one reference and leaves every other entry as it is.
    const auto fixOnly = [&](HKEY root, const QString& key, const QString& undo) {
        TEntry* entry = nullptr;
        for (int k = 0; k < EntryTypeCount; ++k)
            for (void* p : *e.EntryList(TEntryType(k))) {
                auto* en = static_cast<TEntry*>(p);
                e.SetEntryChecked(en, false);
                if (en->EntryType == etInvalidExt && en->RootKey == root &&
                    en->KeyPath.compare(key, Qt::CaseInsensitive) == 0)
                    entry = en;
            }
        if (!entry)
            return false;
        e.SetEntryChecked(entry, true);
        if (SelectEntryCorrectionByAction(entry, TCorrectionAction::caDelete) < 0)
            return false;
        TFixRunResult result;
        (void)e.FixCheckedEntries(undo, true, result, TFixCallbacks());
        return result.Failed == 0 && result.Corrected == 1;
    };
    ASSERT_TRUE(t.Scan(ListedCategories()));
    ASSERT_TRUE(fixOnly(HKEY_LOCAL_MACHINE, machineExt, QStringLiteral("C:\\undo1.reg")))
        << t.Lines().join(u'\n').toStdString();
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, machineExt));
    EXPECT_TRUE(KeyThere(HKEY_LOCAL_MACHINE, progId)) << "taken along while the default user names it";
    const QStringList afterOne = DumpWholeRegistry();

    ASSERT_TRUE(t.Scan(ListedCategories()));
    ASSERT_TRUE(fixOnly(HKEY_USERS, defaultExt, QStringLiteral("C:\\undo2.reg")))
        << t.Lines().join(u'\n').toStdString();
    EXPECT_FALSE(KeyThere(HKEY_USERS, defaultExt));
    EXPECT_FALSE(KeyThere(HKEY_LOCAL_MACHINE, progId)) << "left behind by the last reference";

    QString error;
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo2.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), afterOne);
    ASSERT_TRUE(ImportRegFile(t.m.HostPath(QStringLiteral("drive_c/undo1.reg")), error)) << error.toStdString();
    EXPECT_EQ(DumpWholeRegistry(), before);
}

TEST(ClassViews, EveryStartKeyOfTheFileTypeRuleIsWalkedWithItsTagOnAWinePrefix)
{
    // A Wine prefix's links: the 32-bit classes key and the current control set; every start key of
    // the file type rule there. Each category's pass and its count walk the same start keys.
    TEngineMachine t;
    const QString fileExts = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.x");
    t.m.System(ClassesLink() + Wine(Classes + "Applications\\a.exe") + Wine(Classes32 + "Applications\\b.exe") +
               Wine(QStringLiteral("System\\ControlSet001\\Control")) +
               Wine(QStringLiteral("System\\CurrentControlSet")) +
               LinkValue(QStringLiteral("\\REGISTRY\\Machine\\System\\ControlSet001")));
    t.m.User(Wine(Classes + "Applications\\c.exe") + Wine(fileExts));
    t.m.UserDefault(Wine(Classes + "Applications\\d.exe") + Wine(fileExts));
    (void)t.Open();
    const auto walkedStarts = [](TClassScanReg& a, bool count) {
        QStringList starts;
        a.SetMode(
            count, count ? 1 : 0, nullptr,
            [&starts](TClassScanReg* w) {
                const TRegEntry* start = w->CurrentKeyEntry();
                if (w->iCurrentLevel == 0 && start)
                    starts << QString::number(start->iRootTag) + u' ' + start->wsRootName + start->wsKeyPath;
            },
            nullptr);
        if (auto* reg = dynamic_cast<TClassScanRegA*>(&a))
            reg->AddRoots(false);
        a.Scan();
        return starts;
    };
    for (int c = 0; c < EntryTypeCount; ++c) {
        if (TEntryType(c) == etSrchMatch)
            continue;
        SCOPED_TRACE(c);
        const std::unique_ptr<TClassScanReg> pass = NewCategoryAnalyzer(std::uint8_t(c));
        const std::unique_ptr<TClassScanReg> count = NewCategoryAnalyzer(std::uint8_t(c));
        ASSERT_TRUE(pass && count);
        const QStringList walked = walkedStarts(*pass, false);
        EXPECT_EQ(walkedStarts(*count, true), walked);
        if (TEntryType(c) != etInvalidExt)
            continue;
        const QString exts = QStringLiteral("\\software\\microsoft\\windows\\currentversion\\explorer\\fileexts\\");
        const QStringList expected = {
            "1 HKEY_CURRENT_USER\\software\\classes\\",
            "1 HKEY_USERS\\.default\\software\\classes\\",
            "1 HKEY_LOCAL_MACHINE\\software\\classes\\",
            "1 HKEY_LOCAL_MACHINE\\software\\wow6432node\\classes\\",
            "2 HKEY_CURRENT_USER\\software\\classes\\applications\\",
            "2 HKEY_USERS\\.default\\software\\classes\\applications\\",
            "2 HKEY_LOCAL_MACHINE\\software\\classes\\applications\\",
            "2 HKEY_LOCAL_MACHINE\\software\\wow6432node\\classes\\applications\\",
            "3 HKEY_CURRENT_USER" + exts,
            "3 HKEY_USERS\\.default" + exts,
        };
        EXPECT_EQ(walked, expected);
    }
}
