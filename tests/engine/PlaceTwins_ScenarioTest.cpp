// Entries of one key are one target whatever name their rule found it by. With "Scan the registry
// of all users", a value of a user's classes is listed by the COM class rule under
// HKEY_USERS\<sid>_Classes and by the file path rule under HKEY_USERS\<sid>\Software\Classes: the two
// are twins, checked, excluded and fixed together, each keeping its own name. Another user's key of
// the same path is another place: listed apart and fixed apart.

#include "uRegFixClassTestSupport.h"

#include "engine/uRegistryScan.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinFiles.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString Bob = QStringLiteral("S-1-5-21-9-9-9-1001");
const QString BobHive = QStringLiteral("drive_c/users/bob/NTUSER.DAT");
const QString ProfileList = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\");
const QString ComClass = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000E2}");
const QString Server = QStringLiteral("CLSID\\") + ComClass + QStringLiteral("\\InprocServer32");

/// The class whose server file is gone, as a user's classes hold it.
QString BrokenClass(const QString& dll)
{
    return Wine(QStringLiteral("Software\\Classes\\CLSID\\") + ComClass) + Sz("", "A class") +
           Wine(QStringLiteral("Software\\Classes\\") + Server) + Sz("", dll);
}

/// The current user and Bob hold the same broken class, each in its own hive.
void PlantUsers(TEngineMachine& t)
{
    t.m.System(Wine(ProfileList + Bob) + Sz("ProfileImagePath", "C:\\users\\bob"));
    t.m.User(BrokenClass(QStringLiteral("C:\\Gone\\e2.dll")));
    t.m.File(BobHive.mid(8), UserHiveText(Bob, BrokenClass(QStringLiteral("C:\\Gone\\bob-e2.dll"))));
}

/// The page's road: the users' hives backed up and loaded, then the scan (which unloads them).
bool ScanAllUsers(TEngineMachine& t)
{
    TRegFixClass& e = *t.engine;
    e.LoadScanUserHives = true;
    const bool loaded =
        e.ReadListHivesToLoad() && e.BackupLoadedHives(QStringLiteral("C:\\hivebackups")) && e.LoadHives();
    const bool scanned = t.Scan(TEntryTypeSet{etInvalidPath, etInvalidActiveCOM});
    return loaded && scanned && !e.HivesLoaded();
}

/// The entry of `category` about the class's server value in the hive of `sid`, under either name.
TEntry* ServerEntry(const TRegFixClass& e, TEntryType category, const QString& sid)
{
    const QString mounted = sid + QStringLiteral("_Classes\\") + Server;
    const QString inHive = sid + QStringLiteral("\\Software\\Classes\\") + Server;
    for (void* p : *e.EntryList(category)) {
        auto* entry = static_cast<TEntry*>(p);
        const QString path = TrimCharW(entry->KeyPath, u'\\');
        if (entry->RootKey == HKEY_USERS && entry->ValueName.isEmpty() &&
            (path.compare(mounted, Qt::CaseInsensitive) == 0 || path.compare(inHive, Qt::CaseInsensitive) == 0))
            return entry;
    }
    return nullptr;
}

QString UndoText(const TEngineMachine& t, const QString& name)
{
    QFile f(t.m.HostPath(QStringLiteral("drive_c/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing)");
    const QByteArray b = f.readAll();
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

/// The lines of an undo file that name keys and values (its heading left out).
QStringList UndoLines(const TEngineMachine& t, const QString& name)
{
    QStringList lines;
    for (const QString& line : UndoText(t, name).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (line.startsWith(u'[') || line.startsWith(u'@') || line.startsWith(u'"'))
            lines << line;
    return lines;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

bool MyServerThere()
{
    return RegValueExistsW(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + Server, QString());
}

void UncheckAll(TRegFixClass& e)
{
    for (int c = 0; c < EntryTypeCount; ++c)
        for (void* p : *e.EntryList(TEntryType(c)))
            e.SetEntryChecked(static_cast<TEntry*>(p), false);
}

} // namespace

TEST(PlaceTwins, AUsersClassesUnderBothNamesAreOneTargetAndAnotherUsersAreApart)
{
    TEngineMachine t;
    PlantUsers(t);
    TRegFixClass& e = t.Open();
    e.OnGroupCategoryCaption = [](QString& text, TEntryType c) {
        text = c == etInvalidPath ? QStringLiteral("Invalid file paths") : QStringLiteral("Invalid COM classes");
    };
    e.FillGroupCaptions();
    const QString me = TMachine::Current().Registry().UserSid();
    ASSERT_TRUE(ScanAllUsers(t));

    // Each rule keeps the name it found the value by; the two names of one user's value are twins.
    struct TUser
    {
        const char* who;
        QString sid;
        TEntry* paths = nullptr;
        TEntry* com = nullptr;
    };
    std::vector<TUser> users{{"the current user", me}, {"Bob", Bob}};
    for (TUser& u : users) {
        SCOPED_TRACE(u.who);
        u.paths = ServerEntry(e, etInvalidPath, u.sid);
        u.com = ServerEntry(e, etInvalidActiveCOM, u.sid);
        ASSERT_TRUE(u.paths && u.com) << t.Lines().join(u'\n').toStdString();
        EXPECT_TRUE(TrimCharW(u.paths->KeyPath, u'\\')
                        .startsWith(u.sid + QStringLiteral("\\Software\\Classes\\"), Qt::CaseInsensitive))
            << u.paths->KeyPath.toStdString();
        EXPECT_TRUE(
            TrimCharW(u.com->KeyPath, u'\\').startsWith(u.sid + QStringLiteral("_Classes\\"), Qt::CaseInsensitive))
            << u.com->KeyPath.toStdString();
        EXPECT_EQ(GetEntryTwins(u.paths), std::vector<TEntry*>{u.com});
        EXPECT_EQ(GetEntryTwins(u.com), std::vector<TEntry*>{u.paths});
        EXPECT_EQ(e.EntryAlsoListedText(u.paths), QStringLiteral("Also listed under: Invalid COM classes"));
        EXPECT_EQ(e.EntryAlsoListedText(u.com), QStringLiteral("Also listed under: Invalid file paths"));
    }
    TUser& mine = users[0];
    TUser& bob = users[1];

    // Bob's value fixed alone: the current user's, of the same path, stays as it was and is not
    // counted with it.
    UncheckAll(e);
    e.SetEntryChecked(bob.paths, true);
    EXPECT_TRUE(bob.com->Checked);
    EXPECT_FALSE(mine.paths->Checked || mine.com->Checked);
    // Changed once, under the name of the entry that makes the change (the fix takes both off the list).
    const TEntry* lead = GetEntryTargetLead(bob.paths);
    ASSERT_TRUE(lead == bob.paths || lead == bob.com);
    const QString leadKey = QStringLiteral("[HKEY_USERS\\") + TrimCharW(lead->KeyPath, u'\\') + u']';
    const QByteArray myHive = FileBytes(t.m.HostPath(QStringLiteral("user.reg")));
    TFixRunResult one;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo1.reg"), true, one)) << one.Error.toStdString();
    EXPECT_EQ(one.Checked, 2);
    EXPECT_EQ(one.Corrected, 2);
    EXPECT_EQ(one.Failed, 0);
    EXPECT_FALSE(FileBytes(t.m.HostPath(BobHive)).contains("bob-e2.dll"));
    EXPECT_TRUE(MyServerThere());
    EXPECT_EQ(FileBytes(t.m.HostPath(QStringLiteral("user.reg"))), myHive);
    EXPECT_EQ(UndoLines(t, QStringLiteral("undo1.reg")).join(u'\n').toLower(),
              (leadKey + QStringLiteral("\n@=\"C:\\\\Gone\\\\bob-e2.dll\"")).toLower())
        << UndoText(t, QStringLiteral("undo1.reg")).toStdString();

    // The next visit: the current user's value excluded through its file path entry after the scan.
    // Its COM class entry goes with it, both categories keep the exclusion, and the fix of the same
    // engine leaves the value.
    ASSERT_TRUE(ScanAllUsers(t));
    mine.paths = ServerEntry(e, etInvalidPath, me);
    mine.com = ServerEntry(e, etInvalidActiveCOM, me);
    ASSERT_TRUE(mine.paths && mine.com) << t.Lines().join(u'\n').toStdString();
    EXPECT_EQ(ServerEntry(e, etInvalidPath, Bob), nullptr);
    UncheckAll(e);
    e.SetEntryChecked(mine.paths, true);
    TEntry* other = nullptr;
    for (void* p : *e.EntryList(etInvalidPath))
        if (static_cast<TEntry*>(p)->ValueName == QStringLiteral("Recent"))
            other = static_cast<TEntry*>(p);
    ASSERT_NE(other, nullptr) << "a finding of another key is fixed beside it";
    e.SetEntryChecked(other, true);
    TNTSettingsStorageW storage(QStringLiteral("C:\\exclusions.ini"), TStorageKind::skIniFile);
    QStringList texts;
    ASSERT_TRUE(e.ExcludeEntryTarget(mine.paths, QStringLiteral("mine"), &storage, texts));
    EXPECT_EQ(texts.size(), 2) << texts.join(u'\n').toStdString();
    EXPECT_FALSE(mine.paths->Checked);
    EXPECT_FALSE(mine.com->Checked);
    TFixRunResult two;
    ASSERT_TRUE(e.FixCheckedEntries(QStringLiteral("C:\\undo2.reg"), true, two)) << two.Error.toStdString();
    EXPECT_EQ(two.Failed, 0) << QStringList(two.FailReasons.values()).join(u'\n').toStdString();
    EXPECT_EQ(two.Corrected, 1);
    EXPECT_TRUE(MyServerThere());
    EXPECT_EQ(UndoLines(t, QStringLiteral("undo2.reg")).join(u'\n').toLower(),
              (QStringLiteral("[HKEY_USERS\\") + me +
               QStringLiteral("\\Software\\Tool]\n\"Recent\"=\"C:\\\\Docs\\\\gone.txt\""))
                  .toLower())
        << UndoText(t, QStringLiteral("undo2.reg")).toStdString();
    EXPECT_TRUE(FileBytes(t.m.HostPath(QStringLiteral("user.reg"))).contains("e2.dll"));
}

TEST(PlaceTwins, TwoNamesAreOnePlaceOnlyWhereTheyReachTheSameKey)
{
    TEngineMachine t;
    PlantUsers(t);
    // A hive loaded on its own under a "_Classes" name, beside a hive of the name without it.
    const QString zed = QStringLiteral("S-1-5-21-9-9-9-1003");
    t.m.File(QStringLiteral("zed/classes.dat"),
             UserHiveText(zed + QStringLiteral("_Classes"),
                          Wine(QStringLiteral("CLSID\\") + ComClass) + Sz("", "Zed's own")));
    t.m.File(QStringLiteral("zed/ntuser.dat"), UserHiveText(zed, BrokenClass(QStringLiteral("C:\\Gone\\z.dll"))));
    // A link key in the machine's hive to a key of it.
    t.m.System(Wine(QStringLiteral("Software\\Linked")) + QStringLiteral("#link\n\"SymbolicLinkValue\"=hex(6):") + [] {
        QStringList bytes;
        for (const QChar c : QStringLiteral("\\REGISTRY\\Machine\\Software\\Tool")) {
            bytes << QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
            bytes << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
        }
        return bytes.join(u',');
    }() + u'\n');
    (void)t.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    ASSERT_EQ(store.MountHive(Bob, t.m.HostPath(BobHive)), ERROR_SUCCESS);
    ASSERT_EQ(
        store.MountHive(zed + QStringLiteral("_Classes"), t.m.HostPath(QStringLiteral("drive_c/zed/classes.dat"))),
        ERROR_SUCCESS);
    ASSERT_EQ(store.MountHive(zed, t.m.HostPath(QStringLiteral("drive_c/zed/ntuser.dat"))), ERROR_SUCCESS);
    const QString me = store.UserSid();
    const QString clsid = QStringLiteral("CLSID\\") + ComClass;
    struct TCase
    {
        const char* what;
        HKEY rootA;
        QString pathA;
        HKEY rootB;
        QString pathB;
        bool same;
    };
    const TCase cases[] = {
        {"the current user by both roots", HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + clsid, HKEY_USERS,
         me + QStringLiteral("\\Software\\Classes\\") + clsid, true},
        {"the current user's classes and its hive", HKEY_USERS, me + QStringLiteral("_Classes\\") + clsid, HKEY_USERS,
         me + QStringLiteral("\\Software\\Classes\\") + clsid, true},
        {"the current user's classes and its hive, by another case", HKEY_USERS,
         me.toLower() + QStringLiteral("_CLASSES\\") + clsid.toLower(), HKEY_CURRENT_USER,
         QStringLiteral("SOFTWARE\\classes\\") + clsid, true},
        {"another user's classes and its hive", HKEY_USERS, Bob + QStringLiteral("_Classes\\") + clsid, HKEY_USERS,
         Bob + QStringLiteral("\\Software\\Classes\\") + clsid, true},
        {"a link and its target", HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Linked"), HKEY_LOCAL_MACHINE,
         QStringLiteral("Software\\Tool"), true},
        {"two users' keys of one path", HKEY_USERS, Bob + QStringLiteral("\\Software\\Classes\\") + clsid, HKEY_USERS,
         me + QStringLiteral("\\Software\\Classes\\") + clsid, false},
        {"another user's key and the current user's", HKEY_USERS, Bob + QStringLiteral("_Classes\\") + clsid,
         HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + clsid, false},
        {"the merged classes and the user's", HKEY_CLASSES_ROOT, clsid, HKEY_CURRENT_USER,
         QStringLiteral("Software\\Classes\\") + clsid, false},
        {"the machine's classes and the user's", HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Classes\\") + clsid,
         HKEY_USERS, me + QStringLiteral("_Classes\\") + clsid, false},
        {"a hive loaded on its own under a classes name", HKEY_USERS, zed + QStringLiteral("_Classes\\") + clsid,
         HKEY_USERS, zed + QStringLiteral("\\Software\\Classes\\") + clsid, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(KeyPlaceIdentity(c.rootA, c.pathA) == KeyPlaceIdentity(c.rootB, c.pathB), c.same)
            << KeyPlaceIdentity(c.rootA, c.pathA).toStdString() << " / "
            << KeyPlaceIdentity(c.rootB, c.pathB).toStdString();
    }
    EXPECT_EQ(RegClassesMountOwner(zed + QStringLiteral("_Classes")), QString());
    EXPECT_EQ(RegClassesMountOwner(Bob + QStringLiteral("_Classes")), Bob);
    EXPECT_EQ(store.UnmountHive(zed), ERROR_SUCCESS);
    EXPECT_EQ(store.UnmountHive(zed + QStringLiteral("_Classes")), ERROR_SUCCESS);
    EXPECT_EQ(store.UnmountHive(Bob), ERROR_SUCCESS);
}
