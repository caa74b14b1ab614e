// The search page's strings: adding without overlaps, the settings and template files with
// strings that would break an INI key, the older key form read once, the previous session's
// checked strings.

#include "pages/uRegSearch.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

namespace cvn::test {
namespace {

// Builds a TSearchStrings whose Strings and Checked lists stay parallel, the i-th flag belonging
// to the i-th string; each text is read as UTF-8.
TSearchStrings List(std::initializer_list<std::pair<const char*, bool>> items)
{
    TSearchStrings l;
    for (const auto& [s, c] : items) {
        l.Strings << QString::fromUtf8(s);
        l.Checked << c;
    }
    return l;
}

TEST(RegSearchStrings, AddingKeepsNoStringInsideAnother)
{
    // Each row is a list before, the text added, the outcome, the index reported and the list
    // after. Traced: "run" goes inside "RunOnce" regardless of case, so it replaces it at 0 and is
    // checked. "RunOnce" already holds "run", so it is covered and "run" becomes checked. "ABC"
    // matches "abc" and keeps the stored form. An empty text is ignored with index -1. "lum"
    // replaces both "lumen" and "lumenx" and leaves "Quillnote" where it was.
    const struct
    {
        TSearchStrings Before;
        const char* Text;
        TSearchAdd Done;
        int Index;
        TSearchStrings After;
    } cases[] = {
        {List({{"RunOnce", false}}), "run", TSearchAdd::saReplaced, 0, List({{"run", true}})},
        {List({{"run", false}}), "RunOnce", TSearchAdd::saCovered, 0, List({{"run", true}})},
        {List({{"abc", true}}), "ABC", TSearchAdd::saCovered, 0, List({{"abc", true}})},
        {List({{"abc", true}}), "xyz", TSearchAdd::saAppended, 1, List({{"abc", true}, {"xyz", true}})},
        {List({{"abc", true}}), "", TSearchAdd::saIgnored, -1, List({{"abc", true}})},
        {List({{"lumen", true}, {"Quillnote", false}, {"lumenx", true}}), "lum", TSearchAdd::saReplaced, 0,
         List({{"lum", true}, {"Quillnote", false}})},
    };
    for (const auto& c : cases) {
        TSearchStrings l = c.Before;
        // Starts at -2, which no row expects, so every row proves that AddSearchString wrote the
        // index.
        int index = -2;
        EXPECT_EQ(AddSearchString(l, QString::fromUtf8(c.Text), index), c.Done) << c.Text;
        EXPECT_EQ(index, c.Index) << c.Text;
        EXPECT_EQ(l.Strings, c.After.Strings) << c.Text;
        EXPECT_EQ(l.Checked, c.After.Checked) << c.Text;
    }
}

// Tests of this fixture keep their INI files under C:\ProgramData\Corvenna, which SetUp prepares
// before each test body runs.
class RegSearchFiles : public ::testing::Test
{
protected:
    void SetUp() override { m.Folder(QStringLiteral("ProgramData/Corvenna")).Open(); }
    TTempMachine m;
};

TEST_F(RegSearchFiles, StringsThatWouldBreakAKeyComeBackAsTheyWere)
{
    // Each string holds INI syntax: an equals sign, a leading semicolon, brackets, outer blanks
    // and quotes, which a raw key or value would lose or misread.
    const TSearchStrings tricky =
        List({{"a=b", true}, {";comment", false}, {"[section]", true}, {"  outer blanks  ", true}, {"\"q\"", false}});
    const QString file = QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini");
    {
        TNTSettingsStorageW s(file, TStorageKind::skIniFile);
        SaveSearchStrings(s, QStringLiteral("RegSearch"), tricky);
        ASSERT_TRUE(s.UpdateFile());
    }
    TNTSettingsStorageW s(file, TStorageKind::skIniFile);
    s.EnsureLoaded();
    const TSearchStrings back = LoadSearchStrings(s, QStringLiteral("RegSearch"));
    EXPECT_EQ(back.Strings, tricky.Strings);
    EXPECT_EQ(back.Checked, tricky.Checked);

    TWStrList prev;
    // Only the checked strings come back, in list order, so ";comment" and "\"q\"" are left out.
    LoadPrevSessionKeywords(&s, &prev);
    QStringList checked;
    for (int i = 0; i < prev.GetCount(); ++i)
        checked << prev.Strings(i);
    EXPECT_EQ(checked,
              (QStringList{QStringLiteral("a=b"), QStringLiteral("[section]"), QStringLiteral("  outer blanks  ")}));
    LoadPrevSessionKeywords(&s, nullptr); // no list: nothing happens
}

TEST_F(RegSearchFiles, TheOlderKeyFormIsReadOnceAndReplaced)
{
    const QString file = QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini");
    TNTSettingsStorageW s(file, TStorageKind::skIniFile);
    // The older form has one section whose keys are the strings themselves, with "1" or "0" as the
    // checked flag.
    s.WriteString(QStringLiteral("RegSearch\\SearchStrings"), QStringLiteral("lumen"), QStringLiteral("1"));
    s.WriteString(QStringLiteral("RegSearch\\SearchStrings"), QStringLiteral("quillnote"), QStringLiteral("0"));
    const TSearchStrings old = LoadSearchStrings(s, QStringLiteral("RegSearch"));
    EXPECT_EQ(old.Strings, (QStringList{QStringLiteral("lumen"), QStringLiteral("quillnote")}));
    EXPECT_EQ(old.Checked, (QList<bool>{true, false}));
    // Saving writes the newer form and drops the older section, so the next load below reads the
    // newer form.
    SaveSearchStrings(s, QStringLiteral("RegSearch"), old);
    EXPECT_FALSE(s.SectionExists(QStringLiteral("RegSearch\\SearchStrings")));
    const TSearchStrings now = LoadSearchStrings(s, QStringLiteral("RegSearch"));
    EXPECT_EQ(now.Strings, old.Strings);
    EXPECT_EQ(now.Checked, old.Checked);
}

TEST_F(RegSearchFiles, ACountLargerThanTheFileReadsTheStringsItHolds)
{
    // A count the file cannot hold (the largest number, or far past the strings) reads what is
    // there, in their numbers' order, and nothing below a number the count leaves out.
    const QString file = QStringLiteral("C:\\ProgramData\\Corvenna\\CVN.ini");
    const QString sec = QStringLiteral("RegSearch\\SearchStringList");
    // Strings are numbered 0 to 6 here. Both large counts reach past String6, while 6 stops at
    // String5. "String06" is never read, because its number is not written the way the loader
    // writes it.
    for (const int count : {2147483647, 1000000000, 6}) {
        TNTSettingsStorageW s(file, TStorageKind::skIniFile);
        (void)s.EraseSection(sec);
        s.WriteInteger(sec, QStringLiteral("Count"), count);
        // Values are stored in quotes, and the loader gives them back without the quotes.
        s.WriteString(sec, QStringLiteral("String5"), QStringLiteral("\"five\""));
        s.WriteBool(sec, QStringLiteral("Checked5"), false);
        s.WriteString(sec, QStringLiteral("String0"), QStringLiteral("\"zero\""));
        s.WriteString(sec, QStringLiteral("String06"), QStringLiteral("\"not a number of ours\""));
        s.WriteString(sec, QStringLiteral("String6"), QStringLiteral("\"six\""));
        const TSearchStrings l = LoadSearchStrings(s, QStringLiteral("RegSearch"));
        const QStringList expected =
            count > 6 ? QStringList{QStringLiteral("zero"), QStringLiteral("five"), QStringLiteral("six")}
                      : QStringList{QStringLiteral("zero"), QStringLiteral("five")};
        EXPECT_EQ(l.Strings, expected) << count;
        ASSERT_EQ(l.Checked.size(), expected.size()) << count;
        // Index 1 is "five", the one string whose Checked key is written as false.
        EXPECT_FALSE(l.Checked[1]) << count;
    }
}

TEST_F(RegSearchFiles, TemplatesSaveAndLoadWithTheirOptions)
{
    const TSearchStrings strings = List({{"x=y", true}, {" z ", false}});
    const std::uint8_t flags = sfCaseSensitive | sfInPath | sfInValue;
    ASSERT_TRUE(SaveSearchTemplate(QStringLiteral("mine"), flags, strings));
    // Saving the same name again adds a second section instead of overwriting the first, so the
    // list below names "mine" twice.
    ASSERT_TRUE(SaveSearchTemplate(QStringLiteral("mine"), sfAnyString, List({{"other", true}})));
    TNTSettingsStorageW s(SearchTemplatesFileName(), TStorageKind::skIniFile);
    s.EnsureLoaded();
    QStringList sections, names;
    ListSearchTemplates(s, sections, names);
    ASSERT_EQ(names, (QStringList{QStringLiteral("mine"), QStringLiteral("mine")})); // two sections
    bool found = false;
    for (const QString& sec : sections) {
        QString name;
        std::uint8_t f = 0;
        TSearchStrings l;
        ASSERT_TRUE(LoadSearchTemplate(s, sec, name, f, l));
        // Both templates share a name, so the first save is found by its flags.
        if (f == flags) {
            found = true;
            EXPECT_EQ(l.Strings, strings.Strings);
            EXPECT_EQ(l.Checked, strings.Checked);
        }
    }
    EXPECT_TRUE(found);
    QString name;
    std::uint8_t f = 0;
    TSearchStrings l;
    EXPECT_FALSE(LoadSearchTemplate(s, QStringLiteral("template_none"), name, f, l));
    // A section under a template, here its string list, does not load as a template.
    EXPECT_FALSE(LoadSearchTemplate(s, sections.first() + QStringLiteral("\\SearchStringList"), name, f, l));
}

} // namespace
} // namespace cvn::test
