/*
 * Tests the registry walker TClassScanReg and the key-path helpers it relies on. The helpers
 * tested are depth and parent of key paths, normalisation of user-hive, classes and control-set
 * paths, exclusion matching by a list and by its index, entry lists, and display text. Each walk
 * test builds a fixture machine, adds start keys with AddKey, and may add exclusions, name
 * fragments or a count mode. It then calls Scan, which opens each key in turn and calls OnKey, the
 * check hooks, the value hooks and OnKeyDone. OnEnd runs after the walk. TWalkRecord binds every
 * hook and records these calls as text so the order and coverage of a walk can be compared as
 * lists.
 */
#include "engine/uRegistryScan.h"

#include "foundation/uSynchronize.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "support/uTempMachine.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

using namespace cvn;

namespace {

// Every search place, so Scan calls all the key, name and data hooks.
const TSearchInSet AllPlaces = TSearchInSet::All();

/// Wine hive text of a link key's value pointing at `target` ("\REGISTRY\Machine\...").
QString LinkValue(const QString& target)
{
    // Each UTF-16 code unit is written as two hex bytes, low byte first. For example, 'A' (0x0041)
    // becomes "41,00". The trailing newline lets the next key header start on its own line.
    QString out = QStringLiteral("#link\n\"SymbolicLinkValue\"=hex(6):");
    QStringList bytes;
    for (const QChar c : target) {
        // The low byte is taken with & 0xFF and the high byte with >> 8, each zero-padded to two
        // hex digits.
        bytes << QStringLiteral("%1").arg(c.unicode() & 0xFF, 2, 16, QLatin1Char('0'));
        bytes << QStringLiteral("%1").arg(c.unicode() >> 8, 2, 16, QLatin1Char('0'));
    }
    return out + bytes.join(QLatin1Char(',')) + QLatin1Char('\n');
}

/// The fixture machine of the walker tests.
void BuildMachine(test::TTempMachine& m)
{
    // Machine hive text. It holds string, default and dword values; a Beta key with a
    // multi-string, an empty multi-string, an empty string and a string without a terminator; a
    // Wow6432Node subkey; an Empty key with an empty Leaf; classes keys; and a service under
    // ControlSet001. CurrentControlSet links to ControlSet001, and Loop\Back links back to Loop.
    m.System(R"([Software\\Corvenna] 1700000000
"Name"="value"
@="default text"
[Software\\Corvenna\\Alpha] 1700000000
"Path"="C:\\windows\\notepad.exe"
"Count"=dword:00000007
[Software\\Corvenna\\Alpha\\Deep] 1700000000
[Software\\Corvenna\\AlphaBeta] 1700000000
[Software\\Corvenna\\Beta] 1700000000
"Multi"=str(7):"one\0two\0"
"EmptyMulti"=hex(7):
"EmptySz"=hex(1):
"Unterminated"=hex(1):61,00,00,00,62,00
[Software\\Corvenna\\Beta\\Wow6432Node] 1700000000
[Software\\Corvenna\\Empty] 1700000000
[Software\\Corvenna\\Empty\\Leaf] 1700000000
[Software\\Classes\\.txt] 1700000000
@="txtfile"
[Software\\Classes\\Shared] 1700000000
[System\\ControlSet001\\Services\\Foo] 1700000000
"ImagePath"="foo.sys"
[System\\CurrentControlSet] 1700000000
)" + LinkValue(QStringLiteral("\\REGISTRY\\Machine\\System\\ControlSet001")) +
             QStringLiteral("[Software\\\\Loop] 1700000000\n[Software\\\\Loop\\\\Back] 1700000000\n") +
             LinkValue(QStringLiteral("\\REGISTRY\\Machine\\Software\\Loop")));
    // The user hive adds a value to Alpha and a value under the classes key Shared. The
    // default-user hive holds only the Alpha key.
    m.User(R"([Software\\Corvenna\\Alpha] 1700000000
"UserValue"="user data"
[Software\\Classes\\Shared] 1700000000
"FromUser"="x"
)");
    m.UserDefault(R"([Software\\Corvenna\\Alpha] 1700000000
)");
}

/// Walks the given start keys and records what the walk did.
struct TWalkRecord
{
    QStringList keys;    // every key opened (OnKey), full path
    QStringList checked; // OnKeyCheck
    QStringList done;    // OnKeyDone, with "(empty)" when the key counts as empty
    QStringList names;   // OnValueNameCheck: path|name
    QStringList strings; // OnStringValueCheck: path|name=data
    QStringList others;  // OnOtherValueCheck: path|name
    // Number of OnEnd calls; a finished walk gives one.
    int ends = 0;

    // Replaces every hook of the walker. Each hook records the key as root name plus relative
    // path, or as the root name alone when the path is empty.
    void Bind(TClassScanReg& w)
    {
        auto full = [](TClassScanReg* s) {
            return s->wsRegPath.isEmpty() ? s->wsRegRootKey : s->wsRegRootKey + QLatin1Char('\\') + s->wsRegPath;
        };
        w.OnKey = [this, full](TClassScanReg* s) { keys << full(s); };
        w.OnKeyCheck = [this, full](TClassScanReg* s, HKEY, int, bool&, std::intptr_t&, bool&) { checked << full(s); };
        w.OnKeyDone = [this, full](TClassScanReg* s, HKEY, bool& noValues, bool subKeysEmpty, bool&) {
            // A key is tagged "(empty)" only when it has no values and all its subkeys were empty.
            done << full(s) + (noValues && subKeysEmpty ? QStringLiteral(" (empty)") : QString());
        };
        w.OnValueNameCheck = [this, full](TClassScanReg* s, HKEY, std::intptr_t, bool&) {
            names << full(s) + QLatin1Char('|') + s->wsRegValueName;
        };
        w.OnStringValueCheck = [this, full](TClassScanReg* s, HKEY, std::intptr_t, bool&) {
            strings << full(s) + QLatin1Char('|') + s->wsRegValueName + QLatin1Char('=') + s->wsRegValueData;
        };
        w.OnOtherValueCheck = [this, full](TClassScanReg* s, HKEY, std::intptr_t, bool&) {
            // Values that are not strings are expected to reach this hook with no data text.
            EXPECT_TRUE(s->wsRegValueData.isEmpty());
            others << full(s) + QLatin1Char('|') + s->wsRegValueName;
        };
        w.OnEnd = [this](TClassScanReg* s) {
            ++ends;
            // By the time OnEnd runs, the walker has left every key.
            EXPECT_EQ(s->iCurrentLevel, -1);
            EXPECT_EQ(s->CurrentKeyEntry(), nullptr);
        };
    }
};

// Builds and opens the fixture machine for each walk test.
class TRegistryWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildMachine(m_machine);
        m_machine.Open();
    }
    test::TTempMachine m_machine;
};

// ---------------------------------------------------------------------------------------------
// Key paths, normalisation and matching

TEST(TRegistryScanPaths, DepthAndParent)
{
    // Depth counts the non-empty components, so leading, trailing and doubled backslashes add
    // nothing.
    EXPECT_EQ(KeyPathDepth(QString()), 0);
    EXPECT_EQ(KeyPathDepth(QStringLiteral("\\")), 0);
    EXPECT_EQ(KeyPathDepth(QStringLiteral("\\software\\classes\\")), 2);
    EXPECT_EQ(KeyPathDepth(QStringLiteral("software\\\\classes")), 2);
    QString p = QStringLiteral("a\\b");
    // A leading and a trailing backslash are added, while an empty path stays empty.
    EnsureKeyPathBackslashes(p);
    EXPECT_EQ(p, QStringLiteral("\\a\\b\\"));
    QString e;
    EnsureKeyPathBackslashes(e);
    EXPECT_TRUE(e.isEmpty());

    // The parent drops the last component and keeps a leading backslash but not a trailing one.
    // For example, "\\software\\classes\\" gives "\\software". A path with one component or none
    // gives an empty parent.
    const std::pair<const char*, const char*> parents[] = {
        {"\\software\\classes\\", "\\software"},
        {"software\\classes", "software"},
        {"a\\\\b\\\\", "a"},
        {"\\software", ""},
        {"software", ""},
        {"\\", ""},
        {"", ""},
    };
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(ExtractParentKeyPath(QString::fromLatin1(path)), QString::fromLatin1(parent)) << path;
}

TEST(TRegistryScanPaths, Normalisations)
{
    struct TCase
    {
        HKEY root;
        const char* path;
        HKEY wantRoot;
        const char* wantPath;
        bool changed;
    };
    // Paths are given in lowercase. The three normalisers run in turn, each reporting whether it
    // changed the path. Depth starts at 5 and is expected to become -1 when any of them did.
    const TCase cases[] = {
        {HKEY_USERS, "\\s-1-5-21-x_classes\\clsid\\", HKEY_CLASSES_ROOT, "\\clsid\\", true},
        {HKEY_USERS, "\\.default\\software\\", HKEY_CURRENT_USER, "\\software\\", true},
        {HKEY_USERS, "\\s-1-5-21-x\\", HKEY_CURRENT_USER, "\\", true},
        {HKEY_USERS, "", HKEY_USERS, "", false},
        {HKEY_LOCAL_MACHINE, "\\software\\classes\\clsid\\", HKEY_CLASSES_ROOT, "\\clsid\\", true},
        {HKEY_CURRENT_USER, "\\software\\classes\\", HKEY_CLASSES_ROOT, "\\", true},
        {HKEY_LOCAL_MACHINE, "\\software\\classesx\\", HKEY_LOCAL_MACHINE, "\\software\\classesx\\", false},
        {HKEY_USERS, "\\software\\classes\\", HKEY_CURRENT_USER, "\\classes\\", true}, // a hive named "software"
        {HKEY_LOCAL_MACHINE, "\\system\\controlset001\\services\\", HKEY_LOCAL_MACHINE,
         "\\system\\currentcontrolset\\services\\", true},
        {HKEY_LOCAL_MACHINE, "\\system\\controlset002\\", HKEY_LOCAL_MACHINE, "\\system\\currentcontrolset\\", true},
        {HKEY_LOCAL_MACHINE, "\\system\\controlset010\\", HKEY_LOCAL_MACHINE, "\\system\\controlset010\\", false},
        {HKEY_CURRENT_USER, "\\system\\controlset001\\", HKEY_CURRENT_USER, "\\system\\controlset001\\", false},
    };
    for (const TCase& c : cases) {
        HKEY root = c.root;
        QString path = QString::fromLatin1(c.path);
        int depth = 5;
        bool changed = NormalizeUserHivePath(root, path, depth);
        // The call comes before || changed, so every normaliser runs even after an earlier one
        // changed the path.
        changed = NormalizeClassesPath(root, path, depth) || changed;
        changed = NormalizeControlSetPath(root, path, depth) || changed;
        EXPECT_EQ(changed, c.changed) << c.path;
        EXPECT_EQ(root, c.wantRoot) << c.path;
        EXPECT_EQ(path, QString::fromLatin1(c.wantPath)) << c.path;
        EXPECT_EQ(depth, c.changed ? -1 : 5) << c.path;
    }
}

TEST(TRegistryScanPaths, ExclusionMatchingRule)
{
    struct TCase
    {
        HKEY pRoot;
        const char* pPath;
        const char* pName;
        HKEY root;
        const char* path;
        const char* name;
        bool match;
    };
    constexpr HKEY LM = HKEY_LOCAL_MACHINE;
    // Root 0 makes a pattern root-less, matching its path as a run of whole components anywhere in
    // the candidate path. A pattern with a value name matches only that value of exactly its key.
    // An empty rooted path matches anything under the root.
    const TCase cases[] = {
        {0, "", "", LM, "\\software\\", "", false},                            // an empty pattern
        {LM, "\\software\\foo\\", "", LM, "\\software\\foo\\", "", true},      // the key
        {LM, "\\software\\foo\\", "", LM, "\\software\\foo\\bar\\", "", true}, // below it
        {LM, "\\software\\foo\\", "", LM, "\\software\\foo\\", "v", true},     // its values
        {LM, "\\software\\foo\\", "", LM, "\\software\\foobar\\", "", false},
        {LM, "\\software\\foo", "", LM, "\\software\\foobar\\", "", false}, // whole components only
        {LM, "\\software\\foo\\", "", HKEY_CURRENT_USER, "\\software\\foo\\", "", false},
        {LM, "", "", LM, "\\anything\\", "", true},
        {LM, "", "v", LM, "\\anything\\", "v", true},
        {LM, "", "v", LM, "\\anything\\", "", false}, // a value pattern never hides a key
        {LM, "\\software\\foo\\", "v", LM, "\\software\\foo\\", "v", true},
        {LM, "\\software\\foo\\", "v", LM, "\\software\\foo\\bar\\", "v", false},
        {LM, "\\software\\foo\\", "v", LM, "\\software\\foo\\", "w", false},
        {0, "\\software\\foo\\", "", HKEY_CURRENT_USER, "\\x\\software\\foo\\bar\\", "", true},
        {0, "software\\foo", "", HKEY_CURRENT_USER, "\\x\\mysoftware\\foo\\", "", false},
        {0, "\\foo\\", "v", LM, "\\software\\foo\\", "v", true},
        {0, "\\foo\\", "v", LM, "\\software\\foo\\bar\\", "v", false},
        {0, "foo\\", "v", LM, "\\software\\myfoo\\", "v", false},
        {0, "", "v", LM, "\\a\\", "v", true},
        {0, "", "v", LM, "\\a\\", "w", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(RegEntryMatches(c.pRoot, QString::fromLatin1(c.pPath), QString::fromLatin1(c.pName), c.root,
                                  QString::fromLatin1(c.path), QString::fromLatin1(c.name)),
                  c.match)
            << c.pPath << "|" << c.pName << " vs " << c.path << "|" << c.name;
}

TEST(TRegistryScanPaths, TheIndexOfAListAnswersAsTheListDoes)
{
    // Every kind of pattern, alone and all together, against candidates on and beside them: the
    // index must give the list's own answer (the list tries every entry in turn).
    struct TPattern
    {
        HKEY root;
        const char* path;
        const char* name;
    };
    constexpr HKEY LM = HKEY_LOCAL_MACHINE;
    constexpr HKEY CU = HKEY_CURRENT_USER;
    const TPattern patterns[] = {
        {LM, "\\software\\foo\\", ""},
        {LM, "\\software\\bar", ""},
        {CU, "", ""},
        {LM, "", "v"},
        {LM, "\\software\\foo\\", "w"},
        {0, "\\run\\", ""},
        {0, "\\tool\\", "x"},
        {0, "", "only"},
        {LM, "\\", ""},
        {0, "", ""},
    };
    struct TCandidate
    {
        HKEY root;
        const char* path;
        const char* name;
    };
    const TCandidate candidates[] = {
        {LM, "\\software\\foo\\", ""},
        {LM, "\\software\\foo\\deep\\er\\", ""},
        {LM, "\\software\\foobar\\", ""},
        {LM, "\\software\\bar\\", "z"},
        {LM, "\\software\\barn\\", ""},
        {LM, "\\other\\", "v"},
        {LM, "\\other\\", "w"},
        {LM, "\\software\\foo\\", "w"},
        {CU, "\\anything\\", ""},
        {HKEY_CLASSES_ROOT, "\\a\\run\\b\\", ""},
        {HKEY_CLASSES_ROOT, "\\a\\runs\\", ""},
        {HKEY_CLASSES_ROOT, "\\my\\tool\\", "x"},
        {HKEY_CLASSES_ROOT, "\\tool\\my\\", "x"},
        {HKEY_CLASSES_ROOT, "\\z\\", "only"},
        {HKEY_CLASSES_ROOT, "\\z\\", "onl"},
        {LM, "", ""},
        {HKEY_CLASSES_ROOT, "z", "only"},
    };
    // Builds an index from the list and compares its answer with HasMatch at depth -1, which tries
    // every entry, for every candidate.
    const auto check = [&](const TListRegEntries& list, const QString& what) {
        TRegEntryIndex index;
        index.Build(list);
        for (const TCandidate& c : candidates) {
            const QString path = QString::fromLatin1(c.path);
            const QString name = QString::fromLatin1(c.name);
            EXPECT_EQ(index.Matches(c.root, path, name), list.HasMatch(-1, c.root, path, name, true))
                << what.toStdString() << " vs " << c.path << "|" << c.name;
        }
    };
    TListRegEntries all;
    // Each pattern is checked alone, then all of them together in one list.
    for (const TPattern& p : patterns) {
        TListRegEntries one;
        one.NewEntry(p.root, QString::fromLatin1(p.path), QString::fromLatin1(p.name), QString(), 0, {});
        all.NewEntry(p.root, QString::fromLatin1(p.path), QString::fromLatin1(p.name), QString(), 0, {});
        check(one, QString::fromLatin1(p.path) + u'|' + QString::fromLatin1(p.name));
    }
    check(all, QStringLiteral("all patterns"));

    TRegEntryIndex index;
    index.Build(TListRegEntries());
    // An empty list gives an empty index with no value patterns.
    EXPECT_TRUE(index.Empty());
    EXPECT_FALSE(index.HasValuePatterns());
    TListRegEntries keysOnly;
    keysOnly.NewEntry(LM, QStringLiteral("\\software\\"), QString(), QString(), 0, {});
    index.Build(keysOnly);
    EXPECT_FALSE(index.HasValuePatterns()) << "a value is then covered exactly when its key is";
    EXPECT_FALSE(index.MatchesValuePattern(LM, QStringLiteral("\\software\\"), QStringLiteral("v")));
    index.Build(all);
    EXPECT_TRUE(index.MatchesValuePattern(HKEY_CLASSES_ROOT, QStringLiteral("\\z\\"), QStringLiteral("only")));
    // A value pattern does not match a key itself, only a named value.
    EXPECT_FALSE(index.MatchesValuePattern(HKEY_CLASSES_ROOT, QStringLiteral("\\z\\"), QString()));
}

// AddEntry normalises what it stores. A wholly empty entry is refused with -1. Paths gain
// backslashes and lower case; value names are lowercased; the root name and path depth are filled
// in.
TEST(TRegistryScanPaths, EntryListAddsAndCovers)
{
    TListRegEntries list;
    EXPECT_EQ(list.AddEntry(0, QString(), QString(), {}, false), -1);
    EXPECT_EQ(list.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Foo"), QStringLiteral("Val"), {}, false), 0);
    const TRegEntry* e = list.Entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->wsKeyPath, QStringLiteral("\\software\\foo\\"));
    EXPECT_EQ(e->wsValueName, QStringLiteral("val"));
    EXPECT_EQ(e->wsRootName, QStringLiteral("HKEY_LOCAL_MACHINE"));
    EXPECT_EQ(e->iPathDepth, 2);
    EXPECT_EQ(e->iRootTag, -1);
    EXPECT_EQ(list.AddEntry(0, QStringLiteral("a\\b"), QString(), {}, false), 1);
    EXPECT_EQ(list.Entry(1)->wsKeyPath, QStringLiteral("a\\b")) << "no root, no value: as given";

    TListRegEntries cover;
    // AddCovering returns -1 when an existing entry already covers the new one. When the new entry
    // covers an existing one, it replaces it in place and returns that index. A different root
    // gives a new entry.
    EXPECT_EQ(cover.AddCovering(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\foo\\bar\\"), QString(), {}, true), 0);
    EXPECT_EQ(cover.AddCovering(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\foo\\bar\\baz\\"), QString(), {}, true),
              -1)
        << "already covered";
    EXPECT_EQ(cover.AddCovering(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\foo\\"), QString(), {}, true), 0)
        << "replaces the entry it covers";
    EXPECT_EQ(cover.GetCount(), 1);
    EXPECT_EQ(cover.Entry(0)->wsKeyPath, QStringLiteral("\\software\\foo\\"));
    EXPECT_EQ(cover.Entry(0)->iPathDepth, 2);
    EXPECT_EQ(cover.AddCovering(HKEY_CURRENT_USER, QStringLiteral("\\software\\foo\\"), QString(), {}, true), 1);

    TListRegEntries copy;
    // AddCopies returns false for a null list and true after copying every entry of a list.
    EXPECT_FALSE(copy.AddCopies(nullptr));
    EXPECT_TRUE(copy.AddCopies(&cover));
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.Entry(1)->hRootKey, HKEY_CURRENT_USER);
}

TEST(TRegistryScanPaths, HasMatchDepthHint)
{
    // The first argument of HasMatch is a depth hint. With -1 every entry is tried. With a depth,
    // rooted entries of other depths are skipped, so the depth-2 foo entry does not answer for a
    // depth-3 path, while shallower root-less entries are still tried.
    TListRegEntries list;
    list.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\foo\\"), QString(), {}, true);
    list.AddEntry(0, QStringLiteral("\\bar\\"), QString(), {}, true);
    const QString below = QStringLiteral("\\software\\foo\\x\\");
    EXPECT_TRUE(list.HasMatch(-1, HKEY_LOCAL_MACHINE, below, QString(), true));
    EXPECT_FALSE(list.HasMatch(3, HKEY_LOCAL_MACHINE, below, QString(), true))
        << "rooted entries of other depths skipped";
    EXPECT_TRUE(list.HasMatch(2, HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\foo\\"), QString(), true));
    EXPECT_TRUE(list.HasMatch(3, HKEY_CURRENT_USER, QStringLiteral("\\a\\bar\\b\\"), QString(), true))
        << "shallower root-less entries are tested";
}

TEST(TRegistryScanPaths, DisplayTextAndKeyLists)
{
    TWStrList list;
    list.Add(QStringLiteral("one"));
    list.Add(QString());
    list.Add(QStringLiteral("two"));
    QString text;
    StringsToDisplayText(&list, text);
    // Every string, the empty one included, is followed by " | ".
    EXPECT_EQ(text, QStringLiteral("one |  | two | "));
    StringsToDisplayText(nullptr, text);
    EXPECT_TRUE(text.isEmpty());
    TWStrList back;
    // The reverse split accepts the text with or without the final separator and gives back the
    // same three strings.
    DisplayTextToStrings(QStringLiteral("one |  | two | "), &back);
    EXPECT_EQ(back.Text(), list.Text());
    DisplayTextToStrings(QStringLiteral("one |  | two"), &back);
    EXPECT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.Strings(2), QStringLiteral("two"));

    TWStrList keys;
    keys.Add(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Foo"));
    keys.Add(QStringLiteral("Bar"));
    // With the last argument false, matching ignores case and a key matches anything below it.
    // With true, case counts, a full root-named entry must stand at the start, and a short entry
    // may appear after a backslash.
    EXPECT_TRUE(IsKeyInList(QStringLiteral("hkey_local_machine\\software\\foo\\x"), &keys, false));
    EXPECT_FALSE(IsKeyInList(QStringLiteral("hkey_local_machine\\software\\foo\\x"), &keys, true));
    EXPECT_FALSE(IsKeyInList(QStringLiteral("x\\HKEY_LOCAL_MACHINE\\Software\\Foo"), &keys, true))
        << "a full key name must stand at the start";
    EXPECT_TRUE(IsKeyInList(QStringLiteral("somewhere\\Bar\\x"), &keys, true));
    EXPECT_FALSE(IsKeyInList(QStringLiteral("somewhere\\bar\\x"), &keys, true));
    // A null list matches nothing.
    EXPECT_FALSE(IsKeyInList(QStringLiteral("x"), nullptr, false));
}

TEST(TRegistryScanPaths, SetModeRules)
{
    TClassScanReg w;
    int found = 0;
    w.iMaxLevel = 7;
    // With the first argument true (count mode), a negative level keeps the old maximum and sets
    // the count level to it. The found hook is cleared.
    w.SetMode(
        true, -1, [&](TClassScanReg*) { ++found; }, nullptr, nullptr);
    EXPECT_EQ(w.iMaxLevel, 7) << "a negative level keeps it";
    EXPECT_EQ(w.iCountLevel, 7);
    EXPECT_FALSE(bool(w.OnFound));
    // Level 0 in count mode turns the depth limit off (-1).
    w.SetMode(true, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(w.iMaxLevel, -1);
    w.SetMode(true, 3, nullptr, nullptr, nullptr);
    EXPECT_EQ(w.iMaxLevel, 3);
    EXPECT_EQ(w.iCountLevel, 3);
    w.SetMode(
        false, 2, [&](TClassScanReg*) { ++found; }, nullptr, nullptr);
    // Outside count mode, the depth limit is off while the count level takes the given level and
    // the found hook is kept. IsCountedLevel is then true at level 2 and false at level 3.
    EXPECT_EQ(w.iMaxLevel, -1);
    EXPECT_EQ(w.iCountLevel, 2);
    EXPECT_TRUE(bool(w.OnFound));
    w.iCurrentLevel = 2;
    EXPECT_TRUE(w.IsCountedLevel());
    w.iCurrentLevel = 3;
    EXPECT_FALSE(w.IsCountedLevel());
}

// ---------------------------------------------------------------------------------------------
// Walks

TEST_F(TRegistryWalk, VisitsEveryKeyBelowTheStartKeysUnderTheStartPathAsAdded)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    // AddKey returns the entry index and stores the start path in lowercase with backslashes.
    EXPECT_EQ(w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\corvenna\\"), QString(), AllPlaces), 0);
    EXPECT_EQ(w.KeysToScan.Entry(0)->wsKeyPath, QStringLiteral("\\software\\corvenna\\"));
    w.AddKey(HKEY_CURRENT_USER, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    // The walk is depth first in the stored subkey order, one start key after another in the order
    // added. The start key keeps the case it was given, while keys below it keep their stored
    // case.
    w.Scan();
    EXPECT_EQ(r.keys, QStringList({
                          "HKEY_LOCAL_MACHINE\\software\\corvenna",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Alpha",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Alpha\\Deep",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\AlphaBeta",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Beta",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Beta\\Wow6432Node",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Empty",
                          "HKEY_LOCAL_MACHINE\\software\\corvenna\\Empty\\Leaf",
                          "HKEY_CURRENT_USER\\software\\corvenna",
                          "HKEY_CURRENT_USER\\software\\corvenna\\Alpha",
                      }));
    EXPECT_EQ(r.checked, r.keys);
    EXPECT_EQ(r.ends, 1);
    // Eight keys under the machine start plus two under the user start. After a finished walk,
    // bStop is set and iAbsoluteLevel is back at -1.
    EXPECT_EQ(w.iKeysScanned.load(), 10);
    EXPECT_TRUE(w.bScanComplete);
    EXPECT_TRUE(w.bStop.load());
    EXPECT_EQ(w.iAbsoluteLevel, -1);
}

TEST_F(TRegistryWalk, ValuesAndTheirData)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.Scan();
    const QString base = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\corvenna");
    // Values come in stored order, and the default value has an empty name.
    EXPECT_EQ(r.names, QStringList({base + "|Name", base + "|", base + "\\Alpha|Path", base + "\\Alpha|Count",
                                    base + "\\Beta|Multi", base + "\\Beta|EmptyMulti", base + "\\Beta|EmptySz",
                                    base + "\\Beta|Unterminated"}));
    // The multi-string is joined like StringsToDisplayText, with a trailing separator. The empty
    // multi-string gives empty text. The unterminated string keeps its inner NUL, three code units
    // in all.
    EXPECT_EQ(r.strings, QStringList({base + "|Name=value", base + "|=default text",
                                      base + "\\Alpha|Path=C:\\windows\\notepad.exe",
                                      base + "\\Beta|Multi=one | two | ", base + "\\Beta|EmptyMulti=",
                                      base + "\\Beta|Unterminated=" + QString::fromUtf16(u"a\0b", 3)}));
    // The dword and the empty hex(1) string go to the other-value hook, not the string hook.
    EXPECT_EQ(r.others, QStringList({base + "\\Alpha|Count", base + "\\Beta|EmptySz"}));
}

TEST_F(TRegistryWalk, ReportSetChoosesTheHooks)
{
    struct TCase
    {
        TSearchInSet set;
        bool keyHooks;
        bool nameHook;
        bool dataHooks;
    };
    // siRegPath enables the key check and key-done hooks, siRegValueName the name hook, and
    // siRegData the string and other hooks. The empty set enables none of them.
    const TCase cases[] = {
        {{TSearchIn::siRegPath}, true, false, false},
        {{TSearchIn::siRegValueName}, false, true, false},
        {{TSearchIn::siRegData}, false, false, true},
        {{}, false, false, false},
    };
    for (const TCase& c : cases) {
        TClassScanReg w;
        TWalkRecord r;
        r.Bind(w);
        w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna\\alpha"), QString(), c.set);
        w.Scan();
        // OnKey runs whatever the set: Alpha and Deep are always opened.
        EXPECT_EQ(r.keys.size(), 2) << int(c.set.Byte());
        EXPECT_EQ(!r.checked.isEmpty(), c.keyHooks) << int(c.set.Byte());
        EXPECT_EQ(!r.done.isEmpty(), c.keyHooks) << int(c.set.Byte());
        EXPECT_EQ(!r.names.isEmpty(), c.nameHook) << int(c.set.Byte());
        EXPECT_EQ(!r.strings.isEmpty() || !r.others.isEmpty(), c.dataHooks) << int(c.set.Byte());
    }
}

TEST_F(TRegistryWalk, DepthLimitAndEmptyKeys)
{
    {
        TClassScanReg w;
        TWalkRecord r;
        r.Bind(w);
        w.iMaxLevel = 0;
        w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
        w.Scan();
        EXPECT_EQ(r.keys, QStringList({"HKEY_LOCAL_MACHINE\\software\\corvenna"}));
        EXPECT_EQ(r.checked.size(), 1);
        EXPECT_EQ(r.names.size(), 2) << "the start key's values are enumerated";
        EXPECT_TRUE(r.done.isEmpty()) << "no descent, no OnKeyDone";
    }
    {
        TClassScanReg w;
        TWalkRecord r;
        r.Bind(w);
        // Depth 1 opens the start key and its four direct subkeys, five keys.
        w.iMaxLevel = 1;
        w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
        w.Scan();
        EXPECT_EQ(r.keys.size(), 5);
        EXPECT_FALSE(r.keys.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\software\\corvenna\\Alpha\\Deep")));
    }
    {
        TClassScanReg w;
        TWalkRecord r;
        r.Bind(w);
        w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna\\empty"), QString(), AllPlaces);
        w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna\\alpha"), QString(), AllPlaces);
        w.Scan();
        const QString base = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\corvenna");
        // OnKeyDone runs after a key's subkeys, child before parent. Empty is tagged "(empty)"
        // even though it has Leaf, because Leaf was empty too. Alpha is not tagged because it
        // holds values.
        EXPECT_EQ(r.done, QStringList({base + "\\empty\\Leaf (empty)", base + "\\empty (empty)",
                                       base + "\\alpha\\Deep (empty)", base + "\\alpha"}));
    }
}

TEST_F(TRegistryWalk, WholeRootAndMissingStartKey)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    QStringList levelOne;
    // Overrides the bound OnKey to record the relative paths of the keys at level 1.
    w.OnKey = [&](TClassScanReg* s) {
        if (s->iCurrentLevel == 1)
            levelOne << s->wsRegPath;
    };
    // The missing start key is passed over without an error, and an empty path walks the whole
    // root.
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\does not exist"), QString(), AllPlaces);
    w.AddKey(HKEY_LOCAL_MACHINE, QString(), QString(), AllPlaces);
    EXPECT_EQ(w.KeysToScan.Entry(1)->wsKeyPath, QString());
    w.Scan();
    // The fixture's machine hive has only these two top-level keys.
    EXPECT_EQ(levelOne, QStringList({"Software", "System"}));
    EXPECT_TRUE(w.bScanComplete);
}

TEST_F(TRegistryWalk, TheWalkOfAllUsersNamesEachKeyOfAUsersClassesOnce)
{
    // Bob's classes show as HKEY_USERS\<bob>_Classes beside his hive: walked once, through the hive. A
    // hive loaded on its own under a classes name (Dan's, before his own hive) holds keys of its own.
    const QString bob = QStringLiteral("S-1-5-21-9-9-9-1001");
    const QString dan = QStringLiteral("S-1-5-21-9-9-9-1004");
    // Writes a minimal hive file whose header names the hive it belongs to, followed by one key.
    const auto hive = [this](const QString& file, const QString& sid, const QString& key) {
        QFile f(m_machine.HostPath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\%1\n\n[%2] 1700000000\n")
                    .arg(sid, key)
                    .toUtf8());
    };
    hive(QStringLiteral("bob.reg"), bob, QStringLiteral("Software\\\\Classes\\\\.bob"));
    hive(QStringLiteral("dan-classes.reg"), dan + QStringLiteral("_Classes"), QStringLiteral(".danown"));
    hive(QStringLiteral("dan.reg"), dan, QStringLiteral("Software\\\\Classes\\\\.dan"));
    // These hives are mounted under HKEY_USERS for this test only and unmounted at the end.
    TRegistryStore& store = TMachine::Current().Registry();
    QString why;
    ASSERT_EQ(store.MountHive(bob, m_machine.HostPath(QStringLiteral("bob.reg")), &why), ERROR_SUCCESS)
        << why.toStdString();
    ASSERT_EQ(
        store.MountHive(dan + QStringLiteral("_Classes"), m_machine.HostPath(QStringLiteral("dan-classes.reg")), &why),
        ERROR_SUCCESS)
        << why.toStdString();
    ASSERT_EQ(store.MountHive(dan, m_machine.HostPath(QStringLiteral("dan.reg")), &why), ERROR_SUCCESS)
        << why.toStdString();
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    w.AddKey(HKEY_USERS, QString(), QString(), AllPlaces);
    w.Scan();
    // Counts the checked keys whose path ends with the tail, ignoring case.
    const auto ending = [&r](const QString& tail) {
        return std::count_if(r.checked.begin(), r.checked.end(),
                             [&tail](const QString& k) { return k.endsWith(tail, Qt::CaseInsensitive); });
    };
    const QString me = test::TTempMachine::UserSid();
    EXPECT_EQ(ending(QStringLiteral("\\.bob")), 1) << r.checked.join(u'\n').toStdString();
    EXPECT_EQ(ending(bob + QStringLiteral("\\Software\\Classes\\.bob")), 1);
    EXPECT_EQ(ending(QStringLiteral("\\.dan")), 1);
    EXPECT_EQ(ending(dan + QStringLiteral("_Classes\\.danown")), 1) << "a hive of its own is walked";
    EXPECT_EQ(ending(me + QStringLiteral("\\Software\\Classes\\Shared")), 1);
    // The current user's own classes key is never walked apart from the user's hive.
    EXPECT_TRUE(r.checked.filter(me + QStringLiteral("_Classes"), Qt::CaseInsensitive).isEmpty());
    for (const QString& name : {bob, dan, dan + QStringLiteral("_Classes")})
        EXPECT_EQ(store.UnmountHive(name, &why), ERROR_SUCCESS) << why.toStdString();
}

TEST_F(TRegistryWalk, ExcludedKeysValuesAndNames)
{
    struct TCase
    {
        const char* what;
        HKEY root;
        const char* path;
        const char* value;
        HKEY startRoot;
        const char* start;
        QStringList hiddenKeys; // keys whose hooks must not run
        QStringList shownKeys;  // keys whose hooks must run
    };
    const QString lm = QStringLiteral("HKEY_LOCAL_MACHINE\\");
    // Each case gives an exclusion (root, path, value), a start key, keys the exclusion must hide
    // and keys that must still be checked.
    const TCase cases[] = {
        {"rooted key",
         HKEY_LOCAL_MACHINE,
         "software\\corvenna\\alpha",
         "",
         HKEY_LOCAL_MACHINE,
         "software\\corvenna",
         {lm + "software\\corvenna\\Alpha", lm + "software\\corvenna\\Alpha\\Deep"},
         {lm + "software\\corvenna\\AlphaBeta", lm + "software\\corvenna"}},
        {"root-less key anywhere",
         0,
         "corvenna\\alpha",
         "",
         HKEY_CURRENT_USER,
         "software",
         {"HKEY_CURRENT_USER\\software\\Corvenna\\Alpha"},
         {"HKEY_CURRENT_USER\\software\\Corvenna"}},
        {"user hives are the current user",
         HKEY_CURRENT_USER,
         "software\\corvenna\\alpha",
         "",
         HKEY_USERS,
         "",
         {"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Corvenna\\Alpha",
          "HKEY_USERS\\.DEFAULT\\Software\\Corvenna\\Alpha"},
         {"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Corvenna", "HKEY_USERS\\.DEFAULT\\Software\\Corvenna"}},
        // (The walk of HKEY_USERS reaches a user's classes through the user's hive only.)
        {"classes everywhere",
         HKEY_CLASSES_ROOT,
         "shared",
         "",
         HKEY_USERS,
         "",
         {"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Classes\\Shared"},
         {"HKEY_USERS\\S-1-5-21-0-0-0-1000\\Software\\Corvenna"}},
        {"classes of a user's classes key",
         HKEY_CLASSES_ROOT,
         "shared",
         "",
         HKEY_USERS,
         "S-1-5-21-0-0-0-1000_Classes",
         {"HKEY_USERS\\s-1-5-21-0-0-0-1000_classes\\Shared"},
         {"HKEY_USERS\\s-1-5-21-0-0-0-1000_classes"}},
        {"classes of the machine",
         HKEY_CLASSES_ROOT,
         "shared",
         "",
         HKEY_LOCAL_MACHINE,
         "software\\classes",
         {lm + "software\\classes\\Shared"},
         {lm + "software\\classes\\.txt"}},
        {"numbered control set",
         HKEY_LOCAL_MACHINE,
         "system\\currentcontrolset\\services\\foo",
         "",
         HKEY_LOCAL_MACHINE,
         "system\\controlset001",
         {lm + "system\\controlset001\\Services\\Foo"},
         {lm + "system\\controlset001\\Services"}},
    };
    for (const TCase& c : cases) {
        // Without the exclusion every key named is checked, so the test cannot pass by a typo.
        TClassScanReg plain;
        TWalkRecord all;
        all.Bind(plain);
        plain.AddKey(c.startRoot, QString::fromLatin1(c.start), QString(), AllPlaces);
        plain.Scan();
        for (const QString& k : c.hiddenKeys + c.shownKeys)
            ASSERT_TRUE(all.checked.contains(k)) << c.what << ": " << k.toStdString();

        TClassScanReg w;
        TWalkRecord r;
        r.Bind(w);
        TListRegEntries excl;
        excl.AddEntry(c.root, QString::fromLatin1(c.path), QString::fromLatin1(c.value), {}, false);
        // A root-less entry without a value keeps its path as given, so the backslashes are added
        // here. For rooted entries they are already in place.
        EnsureKeyPathBackslashes(excl.Entry(0)->wsKeyPath);
        // AddExcludedKeys returns true when it is given a list.
        ASSERT_TRUE(w.AddExcludedKeys(&excl));
        w.AddKey(c.startRoot, QString::fromLatin1(c.start), QString(), AllPlaces);
        w.Scan();
        for (const QString& k : c.hiddenKeys) {
            EXPECT_FALSE(r.checked.contains(k)) << c.what << ": " << k.toStdString();
            // A hidden key must also report no value names.
            for (const QString& n : r.names)
                EXPECT_FALSE(n.startsWith(k + QLatin1Char('|'))) << c.what << ": " << n.toStdString();
        }
        for (const QString& k : c.shownKeys)
            EXPECT_TRUE(r.checked.contains(k)) << c.what << ": " << k.toStdString();
    }
}

TEST_F(TRegistryWalk, ExcludedValueAndNameFragments)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    TListRegEntries excl;
    // Only the value Name of the fixture's main key is excluded, not the key.
    excl.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\corvenna\\"), QStringLiteral("Name"), {}, false);
    w.AddExcludedKeys(&excl);
    TWStrList fragments;
    fragments.Add(QStringLiteral("NOTEPAD"));
    fragments.Add(QString());
    fragments.Add(QStringLiteral("multi"));
    // Empty fragments are dropped, which leaves two of the three. A fragment matches as a
    // case-insensitive substring.
    w.SetExcludedNames(&fragments);
    EXPECT_EQ(w.ExcludedNames.GetCount(), 2);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.Scan();
    const QString base = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\corvenna");
    EXPECT_FALSE(r.names.contains(base + "|Name")) << "excluded value";
    EXPECT_TRUE(r.names.contains(base + "|")) << "the default value is never excluded by name";
    // A data fragment suppresses only the string hook, so the Path name is still reported.
    EXPECT_TRUE(r.names.contains(base + "\\Alpha|Path")) << "the name step runs";
    EXPECT_FALSE(r.strings.join(u'\n').contains("notepad")) << "data holding a fragment skips the string hook";
    // The name fragment "multi" hides both Multi and EmptyMulti.
    EXPECT_FALSE(r.names.contains(base + "\\Beta|Multi")) << "a name holding a fragment skips the name hook";
    EXPECT_FALSE(r.names.contains(base + "\\Beta|EmptyMulti"));
    EXPECT_TRUE(w.IsExcludedName(QStringLiteral("C:\\Windows\\Notepad.exe")));
    // "note" does not contain either fragment, so it is not excluded.
    EXPECT_FALSE(w.IsExcludedName(QStringLiteral("note")));
}

TEST_F(TRegistryWalk, StartKeyInsideAnExcludedBranchStaysExcluded)
{
    // A user's exclusion must hold however the walk reaches the key.
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    TListRegEntries excl;
    excl.AddEntry(HKEY_LOCAL_MACHINE, QStringLiteral("\\software\\corvenna\\"), QString(), {}, true);
    w.AddExcludedKeys(&excl);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna\\alpha"), QString(), AllPlaces);
    w.Scan();
    // The start key is opened, but its checks and values are skipped, and nothing below it is
    // opened.
    EXPECT_EQ(r.keys, QStringList({"HKEY_LOCAL_MACHINE\\software\\corvenna\\alpha"})) << "opened and counted";
    EXPECT_TRUE(r.checked.isEmpty());
    EXPECT_TRUE(r.names.isEmpty());
    EXPECT_TRUE(r.strings.isEmpty());
}

TEST_F(TRegistryWalk, AFailureIsRecordedAndTheOtherStartKeysAreWalked)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    // A hook that throws ends the walk of that start key: the error is recorded and the walk moves
    // to the next start key.
    w.OnKeyCheck = [&](TClassScanReg* s, HKEY, int, bool&, std::intptr_t&, bool&) {
        r.checked << s->wsRegPath;
        if (s->wsRegPath.endsWith(QStringLiteral("Alpha")))
            throw ECvnException(QStringLiteral("analyzer broke"));
    };
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\classes"), QString(), AllPlaces);
    w.Scan();
    EXPECT_FALSE(w.bScanComplete);
    // The error text is the start key's root and path, a colon, then the exception's message.
    EXPECT_EQ(w.ScanErrors, QStringList({"HKEY_LOCAL_MACHINE\\software\\corvenna: analyzer broke"}));
    EXPECT_TRUE(r.checked.contains(QStringLiteral("software\\classes\\.txt"))) << "the next start key is walked";
    // Beta comes after Alpha under the same start key, so it is never checked.
    EXPECT_FALSE(r.checked.contains(QStringLiteral("software\\corvenna\\Beta")));
    EXPECT_EQ(r.ends, 1);
    EXPECT_EQ(w.iCurrentLevel, -1);
    // wsRegPath is left at the last start key's path.
    EXPECT_EQ(w.wsRegPath, QStringLiteral("software\\classes")) << "state restored after the failure";

    // A clean second run is complete again.
    w.OnKeyCheck = nullptr;
    w.Scan();
    EXPECT_TRUE(w.bScanComplete);
    EXPECT_TRUE(w.ScanErrors.isEmpty());
}

TEST_F(TRegistryWalk, StopLeavesKeysWithTheirKeyDoneAndEnds)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    // Stopping at Deep leaves three keys opened. OnKeyDone still runs for each open key from the
    // innermost out, the classes start key is not walked, and OnEnd runs once.
    w.OnKey = [&](TClassScanReg* s) {
        r.keys << s->wsRegPath;
        if (s->wsRegPath.endsWith(QStringLiteral("Deep")))
            s->Stop();
    };
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\classes"), QString(), AllPlaces);
    w.Scan();
    EXPECT_EQ(r.keys.size(), 3);
    const QString base = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\corvenna");
    EXPECT_EQ(r.done, QStringList({base + "\\Alpha\\Deep", base + "\\Alpha", base})) << "the keys being left";
    EXPECT_EQ(r.ends, 1);
    EXPECT_FALSE(w.bScanComplete);
}

TEST_F(TRegistryWalk, PausedWalkerDoesNothingAndPauseWaitsPumping)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.TogglePause();
    // A walker paused before Scan walks nothing and does not call OnEnd. The second toggle
    // releases the pause.
    w.Scan();
    EXPECT_TRUE(r.keys.isEmpty());
    EXPECT_EQ(r.ends, 0);
    w.TogglePause();

    // Paused during the walk in the main thread: an event posted meanwhile continues it.
    bool posted = false;
    // Pauses at the second key and queues an unpause. The walk can resume only because the pause
    // waits while processing events, and it then opens all eight keys.
    w.OnKey = [&](TClassScanReg* s) {
        r.keys << s->wsRegPath;
        if (r.keys.size() == 2 && !posted) {
            posted = true;
            s->TogglePause();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [s] { s->TogglePause(); }, Qt::QueuedConnection);
        }
    };
    w.Scan();
    EXPECT_EQ(r.keys.size(), 8);
    EXPECT_TRUE(w.bScanComplete);
}

TEST_F(TRegistryWalk, LinkToAnAncestorEnds)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\loop"), QString(), AllPlaces);
    w.Scan();
    // The link names the start key itself: it is walked once.
    EXPECT_EQ(r.keys, QStringList{QStringLiteral("HKEY_LOCAL_MACHINE\\software\\loop")});
    EXPECT_TRUE(w.bScanComplete);

    // The control set link names a key the walk reaches under its own path: listed there only.
    TClassScanReg c;
    TWalkRecord rc;
    rc.Bind(c);
    c.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("system"), QString(), AllPlaces);
    c.Scan();
    // Foo is reported once, under ControlSet001, and never again through the link.
    EXPECT_FALSE(rc.keys.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\system\\CurrentControlSet\\Services\\Foo"),
                                  Qt::CaseInsensitive));
    EXPECT_EQ(rc.keys.count(QStringLiteral("HKEY_LOCAL_MACHINE\\system\\ControlSet001\\Services\\Foo")), 1);

    // A start key named through the link keeps the name the analyzer gave it.
    TClassScanReg n;
    TWalkRecord rn;
    rn.Bind(n);
    // A start key given through the link keeps that path for itself and its subkeys.
    n.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("system\\currentcontrolset\\services"), QString(), AllPlaces);
    n.Scan();
    EXPECT_EQ(rn.keys, QStringList({"HKEY_LOCAL_MACHINE\\system\\currentcontrolset\\services",
                                    "HKEY_LOCAL_MACHINE\\system\\currentcontrolset\\services\\Foo"}));
}

TEST_F(TRegistryWalk, CountModeClearsTheAnalyzerHooks)
{
    TClassScanReg w;
    TWalkRecord r;
    r.Bind(w);
    int keys = 0;
    // Count mode with level 1 counts the start key and its four subkeys through the fourth
    // argument, and it removes the analyzer hooks.
    w.SetMode(
        true, 1, nullptr, [&](TClassScanReg*) { ++keys; }, nullptr);
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\corvenna"), QString(), AllPlaces);
    w.Scan();
    EXPECT_EQ(keys, 5);
    EXPECT_TRUE(r.checked.isEmpty());
    EXPECT_TRUE(r.names.isEmpty());
    EXPECT_FALSE(bool(w.OnKeyCheck));
    EXPECT_FALSE(bool(w.OnValueNameCheck));
}

TEST_F(TRegistryWalk, KeyDateText)
{
    TClassScanReg w;
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Corvenna"), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_TRUE(w.ReadKeyDate(key));
    EXPECT_EQ(w.wsRegValueDate, QStringLiteral("11/14/2023 10:13PM")); // 1700000000 is 22:13:20 UTC
    RegCloseKey(key);
    w.wsRegValueDate = QStringLiteral("kept");
    // For a bad handle, ReadKeyDate returns false and leaves the previous text in place.
    EXPECT_FALSE(w.ReadKeyDate(0x12345));
    EXPECT_EQ(w.wsRegValueDate, QStringLiteral("kept"));
}

} // namespace

namespace {

TEST(TRegistryWalkData, LargeOddAndLongData)
{
    test::TTempMachine m;
    const QString big(3000, QLatin1Char('x'));
    // A 3000-character string must come through whole. The odd-length hex(1) data ends in a single
    // byte that still gives a character, and a later value must be unaffected.
    m.System(QStringLiteral("[Software\\\\Data] 1700000000\n\"Big\"=\"%1\"\n\"Odd\"=hex(1):61,00,62\n"
                            "\"After\"=\"small\"\n")
                 .arg(big));
    m.Open();
    TClassScanReg w;
    QStringList data;
    w.OnStringValueCheck = [&](TClassScanReg* s, HKEY, std::intptr_t, bool&) {
        data << s->wsRegValueName + QLatin1Char('=') + s->wsRegValueData;
        EXPECT_EQ(s->rdRegDataType, TRegDataType::rdString);
    };
    // Only the data place is enabled, so only the data hooks run.
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\data"), QString(), {TSearchIn::siRegData});
    w.Scan();
    EXPECT_EQ(data, QStringList({"Big=" + big, "Odd=ab", "After=small"}));
}

} // namespace

namespace {

TEST(TRegistryWalkLimits, KeysDeeperThanTheLimitAreNotOpened)
{
    // A chain of keys as deep as a registry holds them: the walk opens every one of them and no
    // deeper (a link below it is followed only to a key outside the walk, at its own depth).
    QString chain = QStringLiteral("Software\\\\Deep");
    // The loop adds MaxWalkKeyDepth-2 components after Software\Deep, so the deepest key lies at
    // depth MaxWalkKeyDepth.
    for (int i = 1; i <= MaxWalkKeyDepth - 2; ++i)
        chain += QStringLiteral("\\\\K%1").arg(i);
    const QString text = QStringLiteral("[%1] 1700000000\n").arg(chain);
    test::TTempMachine m;
    m.System(text);
    m.Open();
    TClassScanReg w;
    int keys = 0;
    int deepest = 0;
    w.OnKey = [&](TClassScanReg* s) {
        ++keys;
        // iAbsoluteLevel is the depth from the root, Software counting as 1.
        deepest = std::max(deepest, s->iAbsoluteLevel);
    };
    w.AddKey(HKEY_LOCAL_MACHINE, QStringLiteral("software\\deep"), QString(), TSearchInSet::All());
    w.Scan();
    EXPECT_EQ(deepest, MaxWalkKeyDepth);
    EXPECT_EQ(keys, MaxWalkKeyDepth - 1); // depths 2 to 512
    EXPECT_TRUE(w.bScanComplete);
}

} // namespace
