// Keys a Wine prefix keeps as links to other keys (the 32-bit App Paths is a link to the 64-bit
// one): a scan lists such a key once, under its own path; an exclusion holds whichever path names
// the key; a fix never changes an excluded key through the other name; the undo file names every
// value once.

#include "uRegFixClassTestSupport.h"

#include "foundation/Fileman.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uWinReg.h"
#include "support/uTestFiles.h"

#include <QFile>
#include <QProcess>

using namespace cvn;
using namespace cvn::test;
using enum TEntryType;

namespace {

const QString kAppPaths =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
const QString kAliasAppPaths =
    QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\");
const QString kKeptKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kept.exe");
const QString kAliasKeptKey =
    QStringLiteral("Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kept.exe");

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

/// The App Paths of a fresh Wine 8 prefix: two broken programs, and the 32-bit key a link to the
/// 64-bit one.
void AddAppPaths(TTempMachine& m)
{
    m.System(QStringLiteral(R"([Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\gone.exe] 1700000000
@="C:\\Gone\\gone.exe"
[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\kept.exe] 1700000000
@="C:\\Gone\\kept.exe"
[Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\App Paths] 1700000000
)") + LinkValue(QStringLiteral("\\REGISTRY\\Machine\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths")));
}

bool KeptValueThere()
{
    return RegValueExistsW(HKEY_LOCAL_MACHINE, kKeptKey, QString());
}

QString ReadText(const QString& hostPath)
{
    QFile f(hostPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    // Undo files are UTF-16 with a byte-order mark, or plain 8-bit text.
    if (bytes.startsWith("\xFF\xFE"))
        return QString(reinterpret_cast<const QChar*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    return QString::fromUtf8(bytes);
}

} // namespace

TEST(WineLinks, AKeyNamedThroughALinkIsListedOnceAndItsExclusionHolds)
{
    const struct
    {
        const char* name;
        QString exclusion; ///< the user's exclusion text, none when empty
    } cases[] = {
        {"no exclusion", QString()},
        {"excluded under its own path", kAppPaths + QStringLiteral("kept.exe\\")},
        {"excluded through the link", kAliasAppPaths + QStringLiteral("kept.exe\\")},
        {"the whole branch excluded through the link", kAliasAppPaths},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TEngineMachine t;
        AddAppPaths(t.m);
        QTemporaryDir settings;
        ASSERT_TRUE(settings.isValid());
        TNTSettingsStorageW storage(HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                    TStorageKind::skIniFile);
        if (!c.exclusion.isEmpty())
            storage.WriteString(QStringLiteral("excl_apps"), c.exclusion, QStringLiteral("mine"));
        t.exclusions = &storage;
        TRegFixClass& e = t.Open();
        e.UseRegThreads = false;
        ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidAppPath}));

        const QStringList lines = t.Lines();
        // Registry paths are case-insensitive: two spellings of one key are one key listed twice.
        QStringList unique = lines;
        for (QString& u : unique)
            u = u.toLower();
        unique.removeDuplicates();
        EXPECT_EQ(lines.size(), unique.size()) << lines.join(u'\n').toStdString();
        for (const QString& l : lines)
            EXPECT_FALSE(l.contains(QStringLiteral("Wow6432Node"), Qt::CaseInsensitive)) << l.toStdString();
        const bool excluded = !c.exclusion.isEmpty();
        const QString keptLine = QStringLiteral("HKEY_LOCAL_MACHINE\\") + kKeptKey;
        EXPECT_EQ(lines.filter(keptLine, Qt::CaseInsensitive).size(), excluded ? 0 : 1)
            << lines.join(u'\n').toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral("gone.exe")).size(), c.exclusion == kAliasAppPaths ? 0 : 1)
            << lines.join(u'\n').toStdString();

        // Everything listed checked and fixed: the excluded value stays, and the undo file names
        // every value once.
        for (int k = 0; k < EntryTypeCount; ++k)
            if (TEntries* list = e.EntryList(TEntryType(k)))
                for (void* p : *list)
                    list->SetChecked(static_cast<TEntry*>(p), true);
        if (lines.isEmpty())
            continue;
        const QString undo = QStringLiteral("C:\\undo.reg");
        TFixRunResult result;
        ASSERT_TRUE(e.FixCheckedEntries(undo, true, result)) << result.Error.toStdString();
        EXPECT_EQ(KeptValueThere(), excluded);
        const QString text = ReadText(WinPathToHostPath(undo));
        ASSERT_FALSE(text.isEmpty());
        EXPECT_EQ(text.count(QStringLiteral("@=\"C:\\\\Gone\\\\gone.exe\"")), 1) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Wow6432Node"), Qt::CaseInsensitive)) << text.toStdString();
    }
}

TEST(WineLinks, AFixNeverChangesAnExcludedKeyThroughTheLink)
{
    // An entry that names the excluded value through the link (as a scan of an older version
    // listed it) is checked and fixed: it is skipped and the value stays.
    TEngineMachine t;
    AddAppPaths(t.m);
    TRegFixClass& e = t.Open();
    e.UseRegThreads = false;
    ASSERT_TRUE(t.Scan(TEntryTypeSet{etInvalidAppPath}));
    TEntries* list = e.EntryList(etInvalidAppPath);
    ASSERT_NE(list, nullptr);
    TEntry* kept = nullptr;
    for (void* p : *list) {
        auto* entry = static_cast<TEntry*>(p);
        list->SetChecked(entry, false);
        if (entry->KeyPath.endsWith(QStringLiteral("kept.exe"), Qt::CaseInsensitive))
            kept = entry;
    }
    ASSERT_NE(kept, nullptr);
    kept->KeyPath = kAliasKeptKey;
    kept->KeyPathLower = kAliasKeptKey.toLower();
    list->SetChecked(kept, true);

    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    TNTSettingsStorageW storage(HostPathToWinPath(settings.path() + QStringLiteral("/CVN_exclusions.ini")),
                                TStorageKind::skIniFile);
    storage.WriteString(QStringLiteral("excl_apps"), kAppPaths + QStringLiteral("kept.exe\\"), QStringLiteral("mine"));
    e.LoadExcludedRegEntriesFromSettings(&storage);
    e.FillAnalyseKeys();

    QStringList skipped;
    TFixRunResult result;
    (void)e.FixCheckedEntries(QStringLiteral("C:\\undo.reg"), true, result);
    EXPECT_TRUE(KeptValueThere());
    EXPECT_EQ(result.Corrected, 0);
    EXPECT_EQ(result.Skipped, 1);
}

TEST(WineLinks, AScanOfAFreshWine8PrefixListsNoEntryTwice)
{
    // The App Paths link beside the control-set link every prefix has, scanned in every category.
    TEngineMachine t;
    AddAppPaths(t.m);
    t.m.System(QStringLiteral(R"([System\\ControlSet001\\Control\\Session Manager\\KnownDLLs] 1700000000
"gone"="gone.dll"
[System\\ControlSet001\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules] 1700000000
"{0}"="v2.10|Action=Allow|App=C:\\Gone\\gone.exe|"
[System\\CurrentControlSet] 1700000000
)") + LinkValue(QStringLiteral("\\REGISTRY\\Machine\\System\\ControlSet001")));
    TRegFixClass& e = t.Open();
    for (const bool threads : {false, true}) {
        SCOPED_TRACE(threads ? "threads" : "one thread");
        e.UseRegThreads = threads;
        TEntryTypeSet all;
        for (int c = 0; c < EntryTypeCount; ++c)
            if (TEntryType(c) != etSrchMatch)
                all.Include(TEntryType(c));
        ASSERT_TRUE(t.Scan(all));
        QStringList places;
        for (const QString& l : t.Lines())
            places << l.section(u'\t', 0, 2);
        ASSERT_FALSE(places.isEmpty());
        // Registry paths are case-insensitive: two spellings of one key are one key listed twice.
        QStringList unique = places;
        for (QString& u : unique)
            u = u.toLower();
        unique.removeDuplicates();
        EXPECT_EQ(places.size(), unique.size()) << places.join(u'\n').toStdString();
        EXPECT_EQ(places.filter(QStringLiteral("App Paths\\gone.exe"), Qt::CaseInsensitive).size(), 2)
            << "paths and apps, once each";
        for (const QString& p : places)
            EXPECT_FALSE(p.contains(QStringLiteral("Wow6432Node"), Qt::CaseInsensitive)) << p.toStdString();
    }
}

TEST(WineLinks, TheDriversScanAnalyzeAndSearchListNoEntryTwice)
{
    TTempMachine m;
    AddAppPaths(m);
    m.WriteHives();
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(test::DriverPath(), QStringList(args) << QStringLiteral("--machine") << m.Path());
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << args.join(u' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    const QList<QStringList> commands = {
        {QStringLiteral("analyze"), QStringLiteral("--category"), QStringLiteral("apps,paths")},
        {QStringLiteral("scan"), QStringLiteral("--categories"), QStringLiteral("apps,paths")},
        {QStringLiteral("search"), QStringLiteral("gone.exe")},
    };
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        const QStringList lines = run(command);
        EXPECT_FALSE(lines.filter(QStringLiteral("gone.exe")).isEmpty()) << lines.join(u'\n').toStdString();
        // Registry paths are case-insensitive: two spellings of one key are one key listed twice.
        QStringList unique = lines;
        for (QString& u : unique)
            u = u.toLower();
        unique.removeDuplicates();
        EXPECT_EQ(lines.size(), unique.size()) << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.filter(QStringLiteral("Wow6432Node"), Qt::CaseInsensitive).isEmpty())
            << lines.join(u'\n').toStdString();
    }
}
