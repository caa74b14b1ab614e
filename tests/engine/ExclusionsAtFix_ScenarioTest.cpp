// The exclusions as they stand when a fix starts: an entry excluded on the page after the scan holds
// through the fix of the same engine object for every entry that names the same value or key, under
// any of its names (a user's classes under the hive's name and under its "_Classes" key, the current
// user's hive and another profile's), and for a key deletion that would take an excluded value along.
// Such an entry is not changed, is told with the reason and counted not corrected; the undo file
// names only what was changed. The search page's fix with all users honours them too.

#include "uRegFixClassTestSupport.h"

#include "engine/uRegFixExclusions.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uStrTools.h"
#include "platform/uWinReg.h"
#include "support/uRegDump.h"

#include <QFile>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString Bob = QStringLiteral("S-1-5-21-9-9-9-1001");
const QString BobHive = QStringLiteral("users/bob/NTUSER.DAT");
const QString Classes = QStringLiteral("Software\\Classes\\");
/// The current user's class of the issue, one the user keeps, and Bob's two classes.
const QString MineKept = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000E2}");
const QString MineGone = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000E3}");
const QString BobsA = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000B1}");
const QString BobsB = QStringLiteral("{0B0B0B0B-0000-4000-8000-0000000000B2}");

QString ServerKey(const QString& clsid)
{
    return QStringLiteral("CLSID\\") + clsid + QStringLiteral("\\InprocServer32");
}

QString IconKey(const QString& ext)
{
    return ext + QStringLiteral("\\DefaultIcon");
}

/// A class whose server is missing, and a file type naming an empty program id (whose correction
/// deletes its key), with a missing icon.
QString BrokenClasses(const QString& clsid, const QString& ext)
{
    return Wine(Classes + QStringLiteral("CLSID\\") + clsid) + Sz("", "a class") + Wine(Classes + ServerKey(clsid)) +
           Sz("", QStringLiteral("C:\\Gone\\%1.dll").arg(clsid.mid(35, 2))) + Wine(Classes + ext) + Sz("", "") +
           Wine(Classes + IconKey(ext)) + Sz("", QStringLiteral("C:\\Gone\\x.ico"));
}

/// The broken values of the two users, by the key below the classes key (each holds a default value).
struct TPlace
{
    bool Bob;
    QString Key;
};
const TPlace Places[] = {{false, ServerKey(MineKept)}, {false, ServerKey(MineGone)}, {false, IconKey(".xe")},
                         {true, ServerKey(BobsA)},     {true, ServerKey(BobsB)},     {true, IconKey(".xb")}};

/// The current user and Bob, each with two classes whose server is missing and a broken file type.
void PlantUsers(TEngineMachine& t)
{
    t.m.System(Wine(QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + Bob) +
               Sz("ProfileImagePath", "C:\\users\\bob"));
    t.m.User(BrokenClasses(MineKept, ".xe") + Wine(Classes + ServerKey(MineGone)) + Sz("", "C:\\Gone\\e3.dll"));
    t.m.File(BobHive, UserHiveText(Bob, BrokenClasses(BobsA, ".xb") + Wine(Classes + ServerKey(BobsB)) +
                                            Sz("", "C:\\Gone\\b2.dll")));
}

/// The two users' machine, with the user's exclusions storage in a temporary folder.
struct TUsersMachine
{
    TUsersMachine()
    {
        PlantUsers(t);
        EXPECT_TRUE(settings.isValid());
        t.exclusions = &storage;
    }

    TEngineMachine t;
    QTemporaryDir settings;
    TNTSettingsStorageW storage{HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                TStorageKind::skIniFile};
};

/// The listed entry of the category whose key path ends in `key`; null when there is none.
TEntry* Find(const TRegFixClass& e, TEntryType category, const QString& key, bool bob)
{
    for (void* p : *e.EntryList(category)) {
        auto* entry = static_cast<TEntry*>(p);
        const QString path = TrimCharW(entry->KeyPath, u'\\');
        if (path.endsWith(u'\\' + key, Qt::CaseInsensitive) && path.startsWith(Bob, Qt::CaseInsensitive) == bob)
            return entry;
    }
    return nullptr;
}

/// What the fix told of its entries.
struct TTold
{
    TFixRunResult result;
    QStringList notCorrected; ///< "category key: reason" of each entry left alone or failed
};

TTold FixChecked(TRegFixClass& e, const QString& undo)
{
    TTold o;
    TFixCallbacks callbacks;
    const auto tell = [&o](const TEntry* entry, const QString& why) {
        o.notCorrected << TEngineMachine::Line(entry).section(u'\t', 0, 1) + QStringLiteral(": ") + why;
    };
    callbacks.EntrySkipped = tell;
    callbacks.EntryFailed = tell;
    (void)e.FixCheckedEntries(undo, true, o.result, callbacks);
    return o;
}

/// The undo file's text (registry-editor text of version 5.00 in UTF-16).
QString UndoText(TTempMachine& m, const QString& name)
{
    QFile f(m.HostPath(QStringLiteral("drive_c/") + name));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(missing)");
    const QByteArray b = f.readAll();
    return QString(reinterpret_cast<const QChar*>(b.constData()), b.size() / 2);
}

/// Whether the value `name` of the key (below the user's hive) is still there.
bool ValueStays(bool bob, const QString& key, const QString& name = QString())
{
    if (!bob)
        return ValueThere(HKEY_CURRENT_USER, key, name);
    THiveListDll hives(nullptr, true, QString(), QString());
    const bool loaded = hives.ReadHivesToLoad() && hives.LoadUserHives(false);
    const bool there = loaded && ValueThere(HKEY_USERS, Bob + u'\\' + key, name);
    (void)hives.UnloadUserHives(true, false);
    return there;
}

} // namespace

TEST(ExclusionsAtFix, AnEntryExcludedAfterTheScanHoldsForEveryNameOfItsValue)
{
    struct TCase
    {
        const char* what;
        TPlace kept;           ///< the value the user excludes
        TEntryType excludedBy; ///< the category of the entry the user excludes it through
        /// The entries the fix leaves alone (category and key below the classes key): the value's entries
        /// under both its names, each told with the reason.
        QStringList told;
    };
    const TCase cases[] = {
        {"the current user's value excluded by its file-path entry",
         Places[0],
         etInvalidPath,
         {"actvxcom " + ServerKey(MineKept), "paths " + ServerKey(MineKept)}},
        {"the current user's value excluded by its COM entry",
         Places[0],
         etInvalidActiveCOM,
         {"actvxcom " + ServerKey(MineKept), "paths " + ServerKey(MineKept)}},
        {"Bob's value excluded by its file-path entry (the hive's name)",
         Places[3],
         etInvalidPath,
         {"actvxcom " + ServerKey(BobsA), "paths " + ServerKey(BobsA)}},
        {"Bob's value excluded by its COM entry (the _Classes name)",
         Places[3],
         etInvalidActiveCOM,
         {"actvxcom " + ServerKey(BobsA), "paths " + ServerKey(BobsA)}},
        // The file type's deletion would take the excluded icon along.
        {"the current user's file type deleted with the excluded icon inside",
         Places[2],
         etInvalidPath,
         {"ext .xe", "ext " + IconKey(".xe"), "paths " + IconKey(".xe")}},
        {"Bob's file type deleted with the excluded icon inside",
         Places[5],
         etInvalidPath,
         {"ext .xb", "ext " + IconKey(".xb"), "paths " + IconKey(".xb")}},
    };
    const TEntryTypeSet categories{etInvalidPath, etInvalidActiveCOM, etInvalidExt};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TUsersMachine users;
        TEngineMachine& t = users.t;
        TRegFixClass& e = t.Open();
        ASSERT_TRUE(ScanAllUsers(t, categories));
        TEntry* excluded = Find(e, c.excludedBy, c.kept.Key, c.kept.Bob);
        ASSERT_TRUE(excluded) << t.Lines().join(u'\n').toStdString();
        CheckEveryEntryAsFixAll(e);
        // After the scan, an exclusion of this entry's name alone, added to the lists and stored as the
        // settings' list of exclusions adds one: every entry stays checked (the page's command would
        // uncheck the value's entries), so it is the fix itself that keeps them from the value.
        QString text;
        ASSERT_TRUE(e.AddEntryToExcludedRegEntries(excluded, QStringLiteral("mine"), text));
        ASSERT_TRUE(SaveStringToRegIniSection(&users.storage, e.Exclusions().UserExclSections(excluded->EntryType),
                                              text, QStringLiteral("mine")));
        EXPECT_TRUE(excluded->Checked);

        const TTold o = FixChecked(e, QStringLiteral("C:\\undo.reg"));
        EXPECT_TRUE(o.result.Error.isEmpty()) << o.result.Error.toStdString();
        // The value stays; every other broken value goes.
        for (const TPlace& p : Places) {
            const bool kept = p.Bob == c.kept.Bob && p.Key == c.kept.Key;
            EXPECT_EQ(ValueStays(p.Bob, Classes + p.Key), kept) << p.Key.toStdString();
        }
        // The entries that would change it under another name are counted not corrected, with the
        // reason; nothing else is.
        QStringList told;
        for (const QString& line : o.notCorrected) {
            EXPECT_TRUE(line.contains(QStringLiteral("exclusion"))) << line.toStdString();
            const QString key = line.section(u':', 0, 0).section(u'\t', 1);
            const QString below = key.section(QStringLiteral("Classes\\"), 1, -1, QString::SectionCaseInsensitiveSeps);
            told << line.section(u'\t', 0, 0) + u' ' + (below.isEmpty() ? key.section(u'\\', -1) : below);
        }
        told = told.join(u'\n').toLower().split(u'\n', Qt::SkipEmptyParts);
        told.sort();
        QStringList want = c.told.join(u'\n').toLower().split(u'\n');
        want.sort();
        EXPECT_EQ(told, want) << o.notCorrected.join(u'\n').toStdString();
        EXPECT_EQ(o.result.Failed, c.told.size());
        // The undo file names what was changed and nothing else.
        const QString undo = UndoText(t.m, QStringLiteral("undo.reg"));
        for (const TPlace& p : Places) {
            const bool kept = p.Bob == c.kept.Bob && p.Key == c.kept.Key;
            EXPECT_EQ(undo.contains(p.Key, Qt::CaseInsensitive), !kept) << p.Key.toStdString() << undo.toStdString();
        }
        // A new scan with the same lists leaves the value out under both names.
        ASSERT_TRUE(ScanAllUsers(t, categories));
        EXPECT_TRUE(t.Lines().filter(c.kept.Key, Qt::CaseInsensitive).isEmpty()) << t.Lines().join(u'\n').toStdString();
    }
}

TEST(ExclusionsAtFix, TheSearchOfAllUsersNeverDeletesAKeyHoldingAnExcludedMatch)
{
    // The search page's road with "Scan the registry of all users": a match in a key's name deletes the
    // key with everything below it; a value in it the user excluded after the search keeps it.
    for (const bool bob : {false, true}) {
        SCOPED_TRACE(bob ? "Bob's key" : "the current user's key");
        TUsersMachine users;
        TEngineMachine& t = users.t;
        const QString tool = Wine(QStringLiteral("Software\\XoTool")) + Sz("Note", "see XoTool") + Sz("Other", "x") +
                             Wine(QStringLiteral("Software\\XoTool\\Sub")) + Sz("Deep", "y");
        if (bob)
            t.m.File(BobHive, UserHiveText(Bob, tool));
        else
            t.m.User(tool);
        TRegFixClass& e = t.Open();
        e.SearchStringsList = std::make_unique<TWStrList>();
        e.SearchStringsList->AddObject(QStringLiteral("XoTool"), reinterpret_cast<void*>(std::intptr_t(1)));
        e.SearchRegIn = TSearchInSet::All();
        const bool scanned = ScanAllUsers(t, TEntryTypeSet{etSrchMatch});
        e.SearchStringsList->SetObjects(0, nullptr);
        ASSERT_TRUE(scanned);
        TEntry* key = nullptr;
        TEntry* note = nullptr;
        for (void* p : *e.EntryList(etSrchMatch)) {
            auto* entry = static_cast<TEntry*>(p);
            if (TrimCharW(entry->KeyPath, u'\\').startsWith(Bob, Qt::CaseInsensitive) != bob)
                continue;
            if (entry->ValueName == QStringLiteral("Note"))
                note = entry;
            else if (entry->ValueName.isEmpty() &&
                     entry->KeyPath.endsWith(QStringLiteral("XoTool"), Qt::CaseInsensitive))
                key = entry;
        }
        ASSERT_TRUE(key && note) << t.Lines().join(u'\n').toStdString();
        e.SetEntryChecked(key, true);
        ASSERT_GE(e.SelectEntryCorrectionByAction(key, TCorrectionAction::caDelete), 0);
        ASSERT_EQ(GetEntryCorrectionReach(key), TCorrectionReach::crKey);
        e.SetEntryChecked(note, true);
        QStringList texts;
        ASSERT_TRUE(e.ExcludeEntryTarget(note, QStringLiteral("mine"), &users.storage, texts));

        const TTold o = FixChecked(e, QStringLiteral("C:\\undo.reg"));
        EXPECT_TRUE(ValueStays(bob, QStringLiteral("Software\\XoTool"), QStringLiteral("Note")));
        EXPECT_TRUE(ValueStays(bob, QStringLiteral("Software\\XoTool\\Sub"), QStringLiteral("Deep")));
        ASSERT_EQ(o.notCorrected.size(), 1);
        EXPECT_TRUE(o.notCorrected.front().contains(QStringLiteral("the exclusion")))
            << o.notCorrected.front().toStdString();
        EXPECT_EQ(o.result.Failed, 1);
        EXPECT_EQ(o.result.Corrected, 0);
        EXPECT_FALSE(UndoText(t.m, QStringLiteral("undo.reg")).contains(QStringLiteral("XoTool"))) << "nothing changed";
    }
}
