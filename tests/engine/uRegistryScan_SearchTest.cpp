/*
 * Tests the registry string search of TClassScanRegForStrMatches against a temporary machine
 * filled from registry-export text. The fixture builds the same hives in SetUp and opens them.
 * Each test then sets a scanner's search strings, any/all mode, case sensitivity and search-in
 * set, and records every OnFound report. A report is kept as a tab-joined line of place, full key
 * path and value name, plus match index, marked substring and date. The tests fix which keys,
 * value names and data match, the walk order, how the index and marked text are chosen, the
 * refusal of an empty search, and the default roots.
 */
#include "engine/uRegistryScan.h"

#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// Three hives are filled: machine, current user and the default profile, which shows up as
// HKEY_USERS\.default in expected lines. Keys are laid out so that "red" sits in key names, value
// names and data in several letter cases, and each table row picks a different subset.
void BuildSearchMachine(test::TTempMachine& m)
{
    m.System(R"([Software\\Vendor\\RedApple] 1700000000
"Color"="Dark Red"
"Fruit Name"="apple pie"
"Size"=dword:00000007
"Bin"=hex:72,00,65,00,64,00
[Software\\Vendor\\RedApple\\Child] 1700000000
[Software\\Vendor\\RedApple\\ChildRed] 1700000000
[Software\\Vendor\\Green] 1700000000
@="red berry"
[Software\\Vendor\\Mixed] 1700000000
"RED"="x"
"Both"="red apple and more red"
)");
    m.User(R"([Software\\Mine\\AppleRed] 1700000000
)");
    m.UserDefault(R"([Software\\Defaults] 1700000000
"Theme"="Redmond"
)");
}

class TRegistrySearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        BuildSearchMachine(m_machine);
        // Opening comes only after all three hives are filled, so each test's scan sees the whole
        // content.
        m_machine.Open();
    }

    // matchIndex, marked and date are the scanner's iMatchIndex, wsInvalidSubString and
    // wsRegValueDate, read at the moment of the report.
    struct TFinding
    {
        QString line; // place TAB full path TAB value name
        int matchIndex;
        QString marked;
        QString date;
    };

    /// Runs a search over the default roots and returns its findings in walk order.
    static std::vector<TFinding> Search(TClassScanRegForStrMatches& w)
    {
        std::vector<TFinding> out;
        // Fields are copied inside the callback, so each finding holds the scanner's state for
        // that one report.
        w.OnFound = [&out](TClassScanReg* s) {
            auto* m = static_cast<TClassScanRegForStrMatches*>(s);
            // The root name stands alone when wsRegPath is empty; otherwise a backslash joins
            // them, e.g. HKEY_LOCAL_MACHINE and Software\Vendor\Green give
            // HKEY_LOCAL_MACHINE\Software\Vendor\Green.
            const QString full =
                s->wsRegRootKey + (s->wsRegPath.isEmpty() ? QString() : QLatin1Char('\\') + s->wsRegPath);
            // Key-path matches and default values have an empty value name, so their lines end in
            // a tab, as the Green rows show.
            out.push_back({SearchInName(s->tsiWhere) + QLatin1Char('\t') + full + QLatin1Char('\t') + s->wsRegValueName,
                           m->iMatchIndex, s->wsInvalidSubString, s->wsRegValueDate});
        };
        // The roots must be queued before Scan walks them; DefaultRoots checks which three these
        // are.
        w.AddSearchRoots(false);
        w.Scan();
        return out;
    }

    static QStringList Lines(const std::vector<TFinding>& findings)
    {
        QStringList out;
        for (const TFinding& f : findings)
            out << f.line;
        return out;
    }

    test::TTempMachine m_machine;
};

// Prefixes for expected paths: Vendor keys live in the machine hive, Mine in the current user's.
const QString LM = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Vendor\\");
const QString CU = QStringLiteral("HKEY_CURRENT_USER\\Software\\Mine\\");

// Each row runs a fresh scanner and compares the full ordered list, so want also records walk
// order: current user, then the default profile, then the machine, whose keys come as Green,
// Mixed, RedApple.
TEST_F(TRegistrySearch, TableOfCases)
{
    struct TCase
    {
        const char* what;
        QStringList strings;
        bool all;
        bool caseSensitive;
        TSearchInSet in;
        QStringList want;
    };
    const TSearchInSet everywhere = TSearchInSet::All();
    // Child never appears although its path holds RedApple, because only a key's own name is
    // tested. With case, "Red" drops Green's "red berry", Mixed's RED and Both's lower-case data.
    // In "all of two", Color ("Dark Red") lacks apple and drops out.
    const TCase cases[] = {
        {"any, without case",
         {"red"},
         false,
         false,
         everywhere,
         {"siRegPath\t" + CU + "AppleRed\t", "siRegData\tHKEY_USERS\\.default\\Software\\Defaults\tTheme",
          "siRegData\t" + LM + "Green\t", "siRegValueName\t" + LM + "Mixed\tRED", "siRegData\t" + LM + "Mixed\tBoth",
          "siRegPath\t" + LM + "RedApple\t", "siRegData\t" + LM + "RedApple\tColor",
          "siRegPath\t" + LM + "RedApple\\ChildRed\t"}},
        {"any, with case",
         {"Red"},
         false,
         true,
         everywhere,
         {"siRegPath\t" + CU + "AppleRed\t", "siRegData\tHKEY_USERS\\.default\\Software\\Defaults\tTheme",
          "siRegPath\t" + LM + "RedApple\t", "siRegData\t" + LM + "RedApple\tColor",
          "siRegPath\t" + LM + "RedApple\\ChildRed\t"}},
        {"any of two: a text once for each string it holds",
         {"red", "apple"},
         false,
         false,
         {TSearchIn::siRegPath},
         {"siRegPath\t" + CU + "AppleRed\t", "siRegPath\t" + CU + "AppleRed\t", "siRegPath\t" + LM + "RedApple\t",
          "siRegPath\t" + LM + "RedApple\t", "siRegPath\t" + LM + "RedApple\\ChildRed\t"}},
        {"all of two",
         {"red", "apple"},
         true,
         false,
         everywhere,
         {"siRegPath\t" + CU + "AppleRed\t", "siRegData\t" + LM + "Mixed\tBoth", "siRegPath\t" + LM + "RedApple\t"}},
        {"value names only",
         {"red"},
         false,
         false,
         {TSearchIn::siRegValueName},
         {"siRegValueName\t" + LM + "Mixed\tRED"}},
        {"data only",
         {"apple"},
         false,
         false,
         {TSearchIn::siRegData},
         {"siRegData\t" + LM + "Mixed\tBoth", "siRegData\t" + LM + "RedApple\tFruit Name"}},
        {"empty strings are ignored", {"", "berry"}, true, false, everywhere, {"siRegData\t" + LM + "Green\t"}},
    };
    for (const TCase& c : cases) {
        TClassScanRegForStrMatches w;
        for (const QString& s : c.strings)
            w.SearchStrings.Add(s);
        // With bSearchAll one text must hold every string and yields one report; without it, each
        // contained string gives its own report.
        w.bSearchAll = c.all;
        w.bSearchCaseSensitive = c.caseSensitive;
        w.SearchIn = c.in;
        EXPECT_EQ(Lines(Search(w)), c.want) << c.what;
        // Set only after a full walk; EmptySearchIsRefused shows it staying false.
        EXPECT_TRUE(w.bScanComplete) << c.what;
    }
}

// matchIndex is the position in SearchStrings of the string found, and marked is the matched text
// in the target's own case, so "APPLE" marks "Apple".
TEST_F(TRegistrySearch, MatchIndexAndMarkedText)
{
    {
        TClassScanRegForStrMatches w;
        w.SearchStrings.Add(QStringLiteral("APPLE"));
        w.SearchStrings.Add(QStringLiteral("red"));
        w.SearchIn = {TSearchIn::siRegPath};
        const auto found = Search(w);
        // AppleRed and RedApple give two reports each and ChildRed one, for "red".
        ASSERT_EQ(found.size(), 5u);
        // AppleRed holds both: one finding for each, in the order of the strings.
        EXPECT_EQ(found[0].line, "siRegPath\t" + CU + "AppleRed\t");
        EXPECT_EQ(found[0].matchIndex, 0);
        EXPECT_EQ(found[0].marked, QStringLiteral("Apple"));
        EXPECT_EQ(found[1].line, found[0].line);
        EXPECT_EQ(found[1].matchIndex, 1);
        EXPECT_EQ(found[1].marked, QStringLiteral("Red"));
        // RedApple also gives index 0 before 1, which follows the order of the strings and not
        // their place in the name.
        EXPECT_EQ(found[2].matchIndex, 0);
        EXPECT_EQ(found[3].matchIndex, 1);
        EXPECT_EQ(found[4].line, "siRegPath\t" + LM + "RedApple\\ChildRed\t");
        EXPECT_EQ(found[4].matchIndex, 1);
        EXPECT_EQ(found[4].marked, QStringLiteral("Red")) << "the occurrence in the key's own name";
    }
    {
        // Value data holding two strings: both findings carry the value's name and data.
        TClassScanRegForStrMatches w;
        w.SearchStrings.Add(QStringLiteral("more"));
        // The empty string at index 1 matches nothing but keeps its slot, so APPLE's findings
        // report 2.
        w.SearchStrings.Add(QString());
        w.SearchStrings.Add(QStringLiteral("APPLE"));
        w.SearchIn = {TSearchIn::siRegData};
        std::vector<std::pair<int, QString>> seen;
        w.OnFound = [&seen](TClassScanReg* s) {
            seen.emplace_back(static_cast<TClassScanRegForStrMatches*>(s)->iMatchIndex,
                              s->wsRegValueName + u'=' + s->wsRegValueData + u'/' + s->wsInvalidSubString);
        };
        w.AddSearchRoots(false);
        w.Scan();
        // Mixed's Both comes before RedApple's Fruit Name by walk order; Both's two findings
        // follow string order. The mark is "apple" in the data's case, not "APPLE".
        const std::vector<std::pair<int, QString>> want = {
            {0, "Both=red apple and more red/more"},
            {2, "Both=red apple and more red/apple"},
            {2, "Fruit Name=apple pie/apple"},
        };
        EXPECT_EQ(seen, want) << "the index counts the empty string too";
    }
    {
        TClassScanRegForStrMatches w;
        w.SearchStrings.Add(QStringLiteral("red"));
        w.SearchStrings.Add(QStringLiteral("apple"));
        w.bSearchAll = true;
        w.SearchIn = {TSearchIn::siRegData};
        const auto found = Search(w);
        ASSERT_EQ(found.size(), 1u);
        // In all mode the finding carries -2 rather than one string's position; only Both holds
        // both strings in its data.
        EXPECT_EQ(found[0].matchIndex, -2);
        // Marked by the first string, so that a cut or replacement of the match has a text to work
        // on (an unmarked match's cut failed, whatever it was).
        EXPECT_EQ(found[0].marked, QStringLiteral("red"));
    }
    {
        TClassScanRegForStrMatches w;
        w.SearchStrings.Add(QStringLiteral("Dark"));
        // Case-sensitive "Dark" matches only Color's data.
        w.bSearchCaseSensitive = true;
        w.SearchIn = {TSearchIn::siRegData};
        const auto found = Search(w);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].marked, QStringLiteral("Dark"));
        // The date comes from the key holding the value, given on its header line, not from the
        // value itself.
        EXPECT_EQ(found[0].date, QStringLiteral("11/14/2023 10:13PM")) << "the key's last write";
    }
}

TEST(RegistrySearchKeys, AKeysMarkLiesInItsOwnNameNeverInAParents)
{
    // Only a key's own name is tested, so the marked text (which a cut or replacement takes out)
    // comes from it: in its own letter case, though a parent holds the string first.
    test::TTempMachine m;
    m.User(R"([Software\\AbcQQ\\Sub\\xqqy] 1700000000
"v"="x"
[Software\\Qq\\Plain] 1700000000
)");
    m.Open();
    TClassScanRegForStrMatches w;
    w.SearchStrings.Add(QStringLiteral("qq"));
    w.SearchIn = {TSearchIn::siRegPath};
    QStringList found;
    w.OnFound = [&found](TClassScanReg* s) { found << s->wsRegPath + u'|' + s->wsInvalidSubString; };
    // One start key is queued with its own report set. AbcQQ, Qq and xqqy each report the text
    // from their own name; Sub and Plain report nothing.
    w.AddKey(HKEY_CURRENT_USER, QStringLiteral("Software"), QString(), w.SearchIn);
    w.Scan();
    // Sorted because only the set of findings matters here.
    found.sort();
    // (The path added to the walk is lower-cased; the names below it keep their case.)
    EXPECT_EQ(found, QStringList({"software\\AbcQQ\\Sub\\xqqy|qq", "software\\AbcQQ|QQ", "software\\Qq|Qq"}));
}

TEST_F(TRegistrySearch, EmptySearchIsRefused)
{
    // Both modes get a list holding nothing but an empty string.
    for (const bool all : {false, true}) {
        TClassScanRegForStrMatches w;
        w.SearchStrings.Add(QString());
        w.bSearchAll = all;
        w.SearchIn = TSearchInSet::All();
        int ends = 0;
        int keys = 0;
        w.OnEnd = [&](TClassScanReg*) { ++ends; };
        w.OnKey = [&](TClassScanReg*) { ++keys; };
        EXPECT_TRUE(Search(w).empty()) << all;
        EXPECT_EQ(keys, 0) << "nothing is walked";
        // The refusal still ends the scan once, leaves bScanComplete false and puts its message in
        // ScanErrors.
        EXPECT_EQ(ends, 1) << "the owner still hears of the end";
        EXPECT_FALSE(w.bScanComplete);
        EXPECT_EQ(w.ScanErrors, QStringList({"No search string given"}));
    }
}

TEST_F(TRegistrySearch, DefaultRoots)
{
    TClassScanRegForStrMatches w;
    w.SearchIn = {TSearchIn::siRegData};
    w.AddSearchRoots(false);
    ASSERT_EQ(w.KeysToScan.GetCount(), 3);
    EXPECT_EQ(w.KeysToScan.Entry(0)->hRootKey, HKEY_CURRENT_USER);
    EXPECT_EQ(w.KeysToScan.Entry(1)->hRootKey, HKEY_USERS);
    EXPECT_EQ(w.KeysToScan.Entry(1)->wsKeyPath, QStringLiteral("\\.default\\"));
    EXPECT_EQ(w.KeysToScan.Entry(2)->hRootKey, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(w.KeysToScan.Entry(2)->ReportSet, TSearchInSet({TSearchIn::siRegData}));
    // The count drops from three to two, so the queue is replaced rather than appended; its first
    // entry is the whole HKEY_USERS root with an empty path.
    w.AddSearchRoots(true);
    ASSERT_EQ(w.KeysToScan.GetCount(), 2);
    EXPECT_EQ(w.KeysToScan.Entry(0)->hRootKey, HKEY_USERS);
    EXPECT_TRUE(w.KeysToScan.Entry(0)->wsKeyPath.isEmpty());
}

} // namespace
