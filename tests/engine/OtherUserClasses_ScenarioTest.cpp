// Another user's classes with "Scan the registry of all users": a second profile's hive is loaded
// with its classes set up as the current user's (HKEY_USERS\<sid>_Classes on its Software\Classes),
// so the file type, COM class and type library rules walk them as they walk the current user's, and
// list each finding once. Two fixes leave nothing of them behind: the first empties the program ids
// the user's extensions name, the second takes those along with the extensions, in the user's hive
// and in the machine's. Each undo file gives the registry back, in the same run and in a later one.
// The exclusions and high-risk items written with the user's hive name
// (HKEY_USERS\<sid>\Software\Classes\...) still hold. A hive without Software\Classes gets nothing
// made in it, and a hive that no fix changed is never written. A machine's file type or class that
// names what only a loaded user's classes hold works for that user: no finding, and no fix takes it.

#include "uRegFixClassTestSupport.h"

#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uRegistryStore.h"
#include "support/uRegDump.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString Bob = QStringLiteral("S-1-5-21-9-9-9-1001");
const QString Carol = QStringLiteral("S-1-5-21-9-9-9-1002");
const QString BobClasses = Bob + QStringLiteral("_Classes");
const QString BobHive = QStringLiteral("drive_c/users/bob/NTUSER.DAT");
const QString CarolHive = QStringLiteral("drive_c/users/carol/NTUSER.DAT");
const QString Classes = QStringLiteral("Software\\Classes\\");
const QString ComClass = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000B1}");
const QString TypeLib = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000B2}");

QString Command(const QString& program)
{
    return QStringLiteral("\"C:\\Gone\\%1\" \"%2\"").arg(program, QStringLiteral("%1"));
}

/// Bob's broken classes (one finding for each rule that walks a user's classes, and two extensions
/// naming program ids whose only content is broken: Bob's own and the machine's), Carol's hive
/// without any classes, and the machine's program id.
void PlantProfiles(TEngineMachine& t)
{
    t.m.System(Wine(QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + Bob) +
               Sz("ProfileImagePath", "C:\\users\\bob") +
               Wine(QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + Carol) +
               Sz("ProfileImagePath", "C:\\users\\carol") + Wine(Classes + "XoMachineProg\\shell\\open\\command") +
               Sz("", Command("xom.exe")));
    t.m.File(BobHive.mid(8),
             UserHiveText(Bob, Wine(Classes + ".xo3") + Sz("", "NeverRegistered3") +
                                   Wine(Classes + ".xo3\\DefaultIcon") + Sz("", "C:\\Gone\\xo3.ico") +
                                   Wine(Classes + "CLSID\\" + ComClass) + Sz("", "Bob's class") +
                                   Wine(Classes + "CLSID\\" + ComClass + "\\InprocServer32") +
                                   Sz("", "C:\\Gone\\xo.dll") + Wine(Classes + "TypeLib\\" + TypeLib + "\\1.0") +
                                   Sz("", "Bob's library") + Wine(Classes + "TypeLib\\" + TypeLib + "\\1.0\\0\\win32") +
                                   Sz("", "C:\\Gone\\xo.tlb") + Wine(Classes + ".xo1") + Sz("", "XoMachineProg") +
                                   Wine(Classes + ".xo2") + Sz("", "XoBobProg") +
                                   Wine(Classes + "XoBobProg\\shell\\open\\command") + Sz("", Command("xob.exe"))));
    t.m.User(Wine(QStringLiteral("Software\\Keep")) + Sz("Mine", "kept"));
    t.m.File(CarolHive.mid(8), UserHiveText(Carol, Wine(QStringLiteral("Software\\Tool")) + Sz("Mine", "kept")));
}

TEntryTypeSet AllCategories()
{
    TEntryTypeSet all;
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntryType(c) != etSrchMatch)
            all.Include(TEntryType(c));
    return all;
}

/// The page's road over every rule's categories.
bool ScanAllUsers(TEngineMachine& t)
{
    return cvn::test::ScanAllUsers(t, AllCategories());
}

/// An entry's place below Bob's hive as the rules name it: the path below the classes key, or empty
/// when the entry lies elsewhere.
QString BobClassesPlace(const TEntry* entry)
{
    if (entry->RootKey != HKEY_USERS)
        return {};
    QString path = entry->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
    const QString mounted = BobClasses + u'\\';
    const QString inHive = Bob + QStringLiteral("\\") + Classes;
    if (path.startsWith(mounted, Qt::CaseInsensitive))
        return path.mid(mounted.size());
    if (path.startsWith(inHive, Qt::CaseInsensitive))
        return path.mid(inHive.size());
    return {};
}

/// "category key value" of every entry in Bob's classes, under either of their names.
QStringList BobClassesEntries(const TRegFixClass& e)
{
    QStringList out;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString place = BobClassesPlace(entry);
            if (!place.isEmpty())
                out << CategoryPrefix(TEntryType(c)) + u' ' + place + u' ' + entry->ValueName;
        }
    out = out.join(u'\n').toLower().split(u'\n', Qt::SkipEmptyParts);
    out.sort();
    return out;
}

/// The places listed twice in one category, Bob's classes under either of their names counted as one.
QStringList ListedTwice(const TRegFixClass& e)
{
    QStringList twice;
    for (int c = 0; c < EntryTypeCount; ++c) {
        QSet<QString> seen;
        for (void* p : *e.EntryList(TEntryType(c))) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString bob = BobClassesPlace(entry);
            const QString place =
                (bob.isEmpty() ? TEngineMachine::Line(entry).section(u'\t', 0, 1) : QStringLiteral("bob\\") + bob)
                    .toLower() +
                u'\t' + entry->ValueName.toLower();
            if (seen.contains(place))
                twice << place;
            seen.insert(place);
        }
    }
    return twice;
}

/// The whole registry with the users' hives loaded, as the undo files restore it.
QStringList DumpAllUsers()
{
    THiveListDll hives(nullptr, true, QString(), QString());
    const bool loaded = hives.ReadHivesToLoad() && hives.LoadUserHives(false);
    QStringList dump = DumpWholeRegistry();
    const bool unloaded = hives.UnloadUserHives(true, false);
    if (!loaded || !unloaded)
        dump.prepend(QStringLiteral("(the users' hives could not be loaded: %1)").arg(hives.LastError()));
    return dump;
}

/// Restores an undo file with the users' hives loaded (as the undo restore does), and writes it.
QString Restore(TTempMachine& m, const QString& undo)
{
    THiveListDll hives(nullptr, true, QString(), QString());
    if (!hives.ReadHivesToLoad() || !hives.LoadUserHives(false))
        return QStringLiteral("the users' hives could not be loaded: ") + hives.LastError();
    QString error;
    const bool imported = ImportRegFile(m.HostPath(QStringLiteral("drive_c/") + undo), error);
    QString flushError;
    const bool flushed = TMachine::Current().Registry().Flush(&flushError);
    const bool unloaded = hives.UnloadUserHives(true, false);
    if (!imported || !flushed || !unloaded)
        return QStringLiteral("%1 %2 %3").arg(error, flushError, hives.LastError());
    return {};
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

/// The files below the users' profile folders.
QStringList ProfileFiles(const TTempMachine& m)
{
    QStringList files;
    QDirIterator it(m.HostPath(QStringLiteral("drive_c/users")), QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(m.Path().size());
    files.sort();
    return files;
}

} // namespace

TEST(OtherUserClasses, EachRuleWalksThemOnceTwoFixesLeaveNothingAndEachUndoFileGivesThemBack)
{
    for (const bool laterRun : {false, true}) {
        SCOPED_TRACE(laterRun ? "the undo files restored in a later run" : "the undo files restored in the same run");
        TEngineMachine t;
        PlantProfiles(t);
        TRegFixClass& e = t.Open();
        const QStringList profileFiles = ProfileFiles(t.m);
        const QByteArray carol = FileBytes(t.m.HostPath(CarolHive));
        const QDateTime carolTime = QFileInfo(t.m.HostPath(CarolHive)).lastModified();
        const QByteArray bob = FileBytes(t.m.HostPath(BobHive));
        const QStringList before = DumpAllUsers();
        ASSERT_TRUE(before.filter(BobClasses + QStringLiteral("\\.xo3"), Qt::CaseInsensitive).size() > 0)
            << "Bob's classes are set up as the current user's";
        EXPECT_TRUE(before.filter(Carol + QStringLiteral("_Classes"), Qt::CaseInsensitive).isEmpty())
            << "a hive without Software\\Classes shows no classes key";

        // Each rule that walks the current user's classes walks Bob's and lists its finding once;
        // the icon is one value to the file path and the file type rules.
        ASSERT_TRUE(ScanAllUsers(t));
        const QStringList first = BobClassesEntries(e);
        // Each rule's finding once; a value that names a missing file is also the file path rule's.
        const QStringList expected = {
            QStringLiteral("actvxcom CLSID\\%1\\InprocServer32 ").arg(ComClass),
            QStringLiteral("ext .xo3 "),
            QStringLiteral("ext .xo3\\DefaultIcon "),
            QStringLiteral("paths .xo3\\DefaultIcon "),
            QStringLiteral("paths CLSID\\%1\\InprocServer32 ").arg(ComClass),
            QStringLiteral("paths TypeLib\\%1\\1.0\\0\\win32 ").arg(TypeLib),
            QStringLiteral("paths XoBobProg\\shell\\open\\command "),
            QStringLiteral("typelib TypeLib\\%1\\1.0\\0\\win32 ").arg(TypeLib),
        };
        QStringList want = expected.join(u'\n').toLower().split(u'\n');
        want.sort();
        EXPECT_EQ(first.join(u'\n').toLower().split(u'\n'), want) << t.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(ListedTwice(e).isEmpty()) << ListedTwice(e).join(u'\n').toStdString();
        EXPECT_EQ(FileBytes(t.m.HostPath(BobHive)), bob) << "a scan writes no hive";

        const TFixOutcome one = FixAll(e, QStringLiteral("C:\\undo1.reg"));
        EXPECT_TRUE(one.failures.isEmpty()) << one.failures.join(u'\n').toStdString();
        EXPECT_EQ(one.result.Failed, 0);
        const QStringList afterOne = DumpAllUsers();
        // The program ids the extensions name lost what was broken in them and stay while named.
        EXPECT_TRUE(afterOne.filter(QStringLiteral("XoMachineProg"), Qt::CaseInsensitive).size() > 0);
        EXPECT_TRUE(afterOne.filter(QStringLiteral("XoBobProg"), Qt::CaseInsensitive).size() > 0);

        ASSERT_TRUE(ScanAllUsers(t));
        // The extensions naming them are listed now, each once; the emptied keys are no findings.
        // (Bob's TypeLib key, emptied by the first fix, is an empty key as the current user's would be.)
        EXPECT_EQ(BobClassesEntries(e).join(u'\n').toLower(), QStringLiteral("empt typelib \next .xo1 \next .xo2 "))
            << t.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(ListedTwice(e).isEmpty()) << ListedTwice(e).join(u'\n').toStdString();
        EXPECT_TRUE(t.Lines().filter(QStringLiteral("XoMachineProg"), Qt::CaseInsensitive).isEmpty())
            << t.Lines().join(u'\n').toStdString();

        const TFixOutcome two = FixAll(e, QStringLiteral("C:\\undo2.reg"));
        EXPECT_TRUE(two.failures.isEmpty()) << two.failures.join(u'\n').toStdString();
        // Each once, Bob's under the name of the reference that went.
        QStringList taken = two.takenAlong.join(u'\n').toLower().split(u'\n');
        taken.sort();
        const QString bobTaken = QStringLiteral("hkey_users\\") + BobClasses.toLower() + u'\\';
        EXPECT_EQ(taken, (QStringList{QStringLiteral("hkey_local_machine\\software\\classes\\xomachineprog"),
                                      bobTaken + ".xo1", bobTaken + ".xo2", bobTaken + "xobobprog"}))
            << two.takenAlong.join(u'\n').toStdString();
        const QStringList afterTwo = DumpAllUsers();
        EXPECT_TRUE(afterTwo.filter(QStringLiteral("XoMachineProg"), Qt::CaseInsensitive).isEmpty());
        EXPECT_TRUE(afterTwo.filter(QStringLiteral("XoBobProg"), Qt::CaseInsensitive).isEmpty());
        ASSERT_TRUE(ScanAllUsers(t));
        EXPECT_TRUE(BobClassesEntries(e).isEmpty()) << t.Lines().join(u'\n').toStdString();

        // Saved where it was loaded from, nothing made beside it; Carol's hive never written.
        EXPECT_EQ(ProfileFiles(t.m), profileFiles);
        EXPECT_NE(FileBytes(t.m.HostPath(BobHive)), bob);
        EXPECT_EQ(FileBytes(t.m.HostPath(CarolHive)), carol);
        EXPECT_EQ(QFileInfo(t.m.HostPath(CarolHive)).lastModified(), carolTime);

        if (laterRun) {
            t.engine.reset();
            ClearUserHives();
            (void)t.m.Open();
        }
        EXPECT_EQ(Restore(t.m, QStringLiteral("undo2.reg")), QString());
        EXPECT_EQ(DumpAllUsers(), afterOne);
        EXPECT_EQ(Restore(t.m, QStringLiteral("undo1.reg")), QString());
        EXPECT_EQ(DumpAllUsers(), before);
        EXPECT_EQ(FileBytes(t.m.HostPath(CarolHive)), carol);
    }
}

namespace {

// Who holds the program id, the application and the COM class that the machine's keys of one holder
// name: nobody, a second profile, a user's classes hive loaded on its own (without the user's own
// hive), the current user and the default user.
enum THolder : int
{
    hoNobody,
    hoBob,
    hoDanClasses,
    hoMine,
    hoDefault,
    hoCount
};
const char* const HolderNames[hoCount] = {"nobody", "bob", "dan", "mine", "default"};
const QString DanClasses = QStringLiteral("S-1-5-21-9-9-9-1003_Classes");
const QString DanClassesHive = QStringLiteral("drive_c/users/dan/UsrClass.dat");
const QString Good = QStringLiteral("C:\\windows\\system32\\kernel32.dll");

QString Who(int holder)
{
    return QLatin1String(HolderNames[holder]);
}

QString HeldClass(int holder)
{
    return QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000C%1}").arg(holder);
}

QString MachineClass(int holder)
{
    return QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000D%1}").arg(holder);
}

/// The program id, the application and the COM class a holder registers below `classes` (a classes
/// key's path and its backslash; empty for a classes hive of its own).
QString HeldKeys(const QString& classes, int holder)
{
    const QString who = Who(holder);
    return Wine(classes + "XmProg_" + who) + Sz("", "Xm document") +
           Wine(classes + "Applications\\xm_" + who + ".exe\\SupportedTypes") + Sz(".xm_" + who, "") +
           Wine(classes + "CLSID\\" + HeldClass(holder)) + Sz("", "Xm class") +
           Wine(classes + "CLSID\\" + HeldClass(holder) + "\\InprocServer32") + Sz("", Good);
}

/// The machine's references to what a holder registers: a file type naming the program id (default
/// value and OpenWithProgids) and the application (OpenWithList), a program id and a COM class
/// naming the class.
QString MachineReferences(int holder)
{
    const QString who = Who(holder);
    const QString ext = Classes + ".xm_" + who;
    const QString treating = Classes + "CLSID\\" + MachineClass(holder);
    return Wine(ext) + Sz("", "XmProg_" + who) + Wine(ext + "\\OpenWithProgids") + Sz("XmProg_" + who, "") +
           Wine(ext + "\\OpenWithList\\xm_" + who + ".exe") + Wine(Classes + "XmCls_" + who) + Sz("", "Xm") +
           Wine(Classes + "XmCls_" + who + "\\CLSID") + Sz("", HeldClass(holder)) + Wine(treating) +
           Sz("", "Xm treating") + Wine(treating + "\\InprocServer32") + Sz("", Good) + Wine(treating + "\\TreatAs") +
           Sz("", HeldClass(holder));
}

/// The reference places of a holder, below the machine's classes key: key and value name.
QList<std::pair<QString, QString>> ReferencePlaces(int holder)
{
    const QString who = Who(holder);
    return {{".xm_" + who, QString()},
            {".xm_" + who + "\\OpenWithProgids", "XmProg_" + who},
            {".xm_" + who + "\\OpenWithList\\xm_" + who + ".exe", QString()},
            {"XmCls_" + who + "\\CLSID", QString()},
            {"CLSID\\" + MachineClass(holder) + "\\TreatAs", QString()}};
}

/// "category key|value" (in lower case) of the machine's references to a holder's keys that are listed.
QStringList ListedMachineReferences(const TRegFixClass& e, int holder)
{
    const auto places = ReferencePlaces(holder);
    QStringList out;
    for (const TEntryType c : {etInvalidExt, etInvalidActiveCOM})
        for (void* p : *e.EntryList(c)) {
            const auto* entry = static_cast<const TEntry*>(p);
            const QString path = entry->KeyPath.section(u'\\', 0, -1, QString::SectionSkipEmpty);
            if (entry->RootKey != HKEY_LOCAL_MACHINE || !path.startsWith(Classes, Qt::CaseInsensitive))
                continue;
            const std::pair<QString, QString> place{path.mid(Classes.size()), entry->ValueName};
            if (std::any_of(places.begin(), places.end(), [&place](const auto& p) {
                    return p.first.compare(place.first, Qt::CaseInsensitive) == 0 && p.second == place.second;
                }))
                out << (CategoryPrefix(c) + u' ' + place.first + u'|' + place.second).toLower();
        }
    out.sort();
    return out;
}

QStringList AllReferencesListed(int holder)
{
    QStringList out;
    for (const auto& [key, value] : ReferencePlaces(holder))
        out << (key.startsWith(QLatin1String("CLSID")) ? QStringLiteral("actvxcom ") : QStringLiteral("ext ")) + key +
                   u'|' + value;
    out = out.join(u'\n').toLower().split(u'\n');
    out.sort();
    return out;
}

} // namespace

TEST(OtherUserClasses, AMachineKeyNamingWhatALoadedUsersClassesHoldIsNoFindingWithAllUsers)
{
    // A machine's file type or class naming a program id, application or class that a user registered
    // works for that user: with every user's hive loaded it is no finding, whichever user holds the
    // key (a second profile, a classes hive loaded on its own, the current or the default user); what
    // nobody registered is listed all the same. Without the users' hives the current user's classes
    // count, as the classes view of the running user shows them, and no other user's.
    TEngineMachine t;
    QString machine = Wine(QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + Bob) +
                      Sz("ProfileImagePath", "C:\\users\\bob");
    for (int h = 0; h < hoCount; ++h)
        machine += MachineReferences(h);
    t.m.System(machine);
    t.m.User(HeldKeys(Classes, hoMine));
    t.m.UserDefault(HeldKeys(Classes, hoDefault));
    t.m.File(BobHive.mid(8), UserHiveText(Bob, HeldKeys(Classes, hoBob)));
    t.m.File(DanClassesHive.mid(8), UserHiveText(DanClasses, HeldKeys(QString(), hoDanClasses)));
    TRegFixClass& e = t.Open();
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, DanClasses, t.m.HostPath(DanClassesHive)), ERROR_SUCCESS);
    const TEntryTypeSet categories{etInvalidExt, etInvalidActiveCOM};

    e.LoadScanUserHives = false;
    ASSERT_TRUE(t.Scan(categories));
    for (int h = 0; h < hoCount; ++h) {
        SCOPED_TRACE(std::string("without the users' hives, held by ") + HolderNames[h]);
        EXPECT_EQ(ListedMachineReferences(e, h), h == hoMine ? QStringList() : AllReferencesListed(h))
            << t.Lines().join(u'\n').toStdString();
    }

    ASSERT_TRUE(ScanAllUsers(t, categories));
    for (int h = 0; h < hoCount; ++h) {
        SCOPED_TRACE(std::string("with all users, held by ") + HolderNames[h]);
        EXPECT_EQ(ListedMachineReferences(e, h), h == hoNobody ? AllReferencesListed(h) : QStringList())
            << t.Lines().join(u'\n').toStdString();
    }

    // The fix of everything listed takes the references to nothing and leaves those to a user's keys.
    const TFixOutcome fixed = FixAll(e, QStringLiteral("C:\\undo.reg"));
    EXPECT_TRUE(fixed.failures.isEmpty()) << fixed.failures.join(u'\n').toStdString();
    for (int h = 0; h < hoCount; ++h)
        for (const auto& [key, value] : ReferencePlaces(h)) {
            const QString path = Classes + key;
            const bool there = key.contains(QLatin1String("OpenWithList"), Qt::CaseInsensitive)
                                   ? KeyThere(HKEY_LOCAL_MACHINE, path)
                                   : ValueThere(HKEY_LOCAL_MACHINE, path, value);
            EXPECT_EQ(there, h != hoNobody) << path.toStdString() << " " << value.toStdString();
        }
    EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, DanClasses), ERROR_SUCCESS);
}

TEST(OtherUserClasses, ExclusionsAndHighRiskItemsNamingTheUsersHiveStillHold)
{
    struct TCase
    {
        const char* what;
        const char* section;
        QString item;
        bool extListed;           ///< .xo3's findings are listed
        bool progIdStays;         ///< XoBobProg stays after the two fixes
        bool extHighRisk = false; ///< .xo3 is listed at high risk
    };
    const QString hiveName = QStringLiteral("HKEY_USERS\\") + Bob + QStringLiteral("\\Software\\Classes\\");
    const QString mountName = QStringLiteral("HKEY_USERS\\") + BobClasses + u'\\';
    const TCase cases[] = {
        {"nothing excluded", "", {}, true, false},
        {"the program id excluded by the hive's name", "excl_ext", hiveName + "XoBobProg\\", true, true},
        {"the program id a high-risk item by the hive's name", "ext_risk_high", hiveName + "XoBobProg\\", true, true},
        // The extension's findings are hidden by either of its names, and a fix leaves it alone.
        {"the extension excluded by the hive's name", "excl_ext", hiveName + ".xo3\\", false, false},
        {"the extension excluded by the classes key's name", "excl_ext", mountName + ".xo3\\", false, false},
        // A high-risk item of the extension holds under either of its names.
        {"the extension a high-risk item by the hive's name", "ext_risk_high", hiveName + ".xo3\\", true, false, true},
        {"the extension a high-risk item by the classes key's name", "ext_risk_high", mountName + ".xo3\\", true, false,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineMachine t;
        PlantProfiles(t);
        // The machine keeps a class of its own: its classes key never empties.
        t.m.System(Wine(Classes + "txtfile") + Sz("", "Text Document"));
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        TNTSettingsStorageW storage(HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                    TStorageKind::skIniFile);
        if (!c.item.isEmpty())
            storage.WriteString(QString::fromLatin1(c.section), c.item, QStringLiteral("mine"));
        t.exclusions = &storage;
        TRegFixClass& e = t.Open();
        ASSERT_TRUE(ScanAllUsers(t));
        EXPECT_EQ(!BobClassesEntries(e).filter(QStringLiteral("ext .xo3")).isEmpty(), c.extListed)
            << BobClassesEntries(e).join(u'\n').toStdString();
        for (void* p : *e.EntryList(etInvalidExt)) {
            const auto* entry = static_cast<const TEntry*>(p);
            if (BobClassesPlace(entry).compare(QStringLiteral(".xo3"), Qt::CaseInsensitive) == 0) {
                EXPECT_EQ(entry->RiskLevel == TRiskLevel::rlHigh, c.extHighRisk)
                    << TEngineMachine::Line(entry).toStdString();
            }
        }
        for (const QString& undo : {QStringLiteral("C:\\undo1.reg"), QStringLiteral("C:\\undo2.reg")}) {
            const TFixOutcome o = FixAll(e, undo);
            EXPECT_TRUE(o.failures.isEmpty()) << o.failures.join(u'\n').toStdString();
            EXPECT_TRUE(o.takenAlong.filter(QStringLiteral("XoBobProg"), Qt::CaseInsensitive).isEmpty() ||
                        !c.progIdStays)
                << o.takenAlong.join(u'\n').toStdString();
            ASSERT_TRUE(ScanAllUsers(t));
        }
        const QByteArray hive = FileBytes(t.m.HostPath(BobHive));
        EXPECT_EQ(hive.contains("Software\\\\Classes\\\\XoBobProg"), c.progIdStays) << hive.toStdString();
        // An excluded key keeps what it holds, in every category.
        if (c.progIdStays && QLatin1String(c.section) == QLatin1String("excl_ext")) {
            EXPECT_TRUE(hive.contains("xob.exe")) << hive.toStdString();
        }
        // An extension hidden from the scan is never fixed; one listed goes with the fixes.
        EXPECT_EQ(hive.contains(".xo3]"), !c.extListed) << hive.toStdString();
    }
}

TEST(OtherUserClasses, TheSearchOfAllUsersListsEachKeyOnce)
{
    // The search page's road with "Scan the registry of all users": HKEY_USERS is walked whole, where
    // each user's classes show under the user's hive and under its "_Classes" key alike.
    TEngineMachine t;
    PlantProfiles(t);
    t.m.User(Wine(Classes + ".xo3mine") + Sz("Tag", "xo3 of mine"));
    TRegFixClass& e = t.Open();
    const QString me = TMachine::Current().Registry().UserSid();
    e.SearchStringsList = std::make_unique<TWStrList>();
    e.SearchStringsList->AddObject(QStringLiteral("XO3"), reinterpret_cast<void*>(std::intptr_t(1)));
    e.SearchRegIn = TSearchInSet::All();
    const bool scanned = ScanAllUsers(t, TEntryTypeSet{etSrchMatch});
    e.SearchStringsList->SetObjects(0, nullptr);
    ASSERT_TRUE(scanned);
    QStringList found;
    for (void* p : *e.EntryList(etSrchMatch)) {
        const auto* entry = static_cast<const TEntry*>(p);
        found << RootKeyToNameW(entry->RootKey) + u'\\' + entry->KeyPath + u'|' + entry->ValueName;
    }
    found.sort();
    const QString bob = QStringLiteral("HKEY_USERS\\") + Bob + QStringLiteral("\\Software\\Classes\\");
    const QString mine = QStringLiteral("HKEY_USERS\\") + me + QStringLiteral("\\Software\\Classes\\");
    // Each key once, under the name of the user's hive.
    QStringList want{bob + ".xo3|", bob + ".xo3\\DefaultIcon|", mine + ".xo3mine|", mine + ".xo3mine|Tag"};
    want.sort();
    EXPECT_EQ(found, want) << found.join(u'\n').toStdString();
}
