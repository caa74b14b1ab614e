/*
 * Tests TPageTable, a registry with one row per page type. A row holds a trace name, tile name,
 * command-line switches, migration lister, after-backup code and a Make factory. Register fills
 * the slot for the row's type, SetMaker replaces only the factory, and Has and Make need both a
 * row and a factory. Tasks, Switches, Migrations, StartPage and AfterBackupPage are all derived
 * from the registered rows.
 */
#include "pagekit/uPageTable.h"

#include "foundation/uUnicodeStringList.h"

#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cvn::test {
namespace {

using enum TPageType;

/// A page that remembers which services object built it.
class TMadePage : public TPageFrame
{
public:
    // Mark lets a test tell which factory built the page.
    TMadePage(TCvnServices& services, int mark) : TPageFrame(services), Mark(mark) {}
    int Mark;
};

// Builds a row whose tile name is Tile<mark> and whose factory makes a TMadePage carrying the same
// mark.
TPageRow Row(TPageType page, int mark, std::vector<TPageSwitch> switches = {})
{
    TPageRow row{};
    row.Page = page;
    row.Name = "Page";
    row.Switches = std::move(switches);
    row.TaskName = QStringLiteral("Tile%1").arg(mark);
    row.Make = [mark](TCvnServices& s) { return new TMadePage(s, mark); };
    return row;
}

TEST(PageTableTest, RegisterReplaceAndRemove)
{
    TCvnServices services;
    TPageTable table;
    EXPECT_FALSE(table.Has(ptRegFix));
    EXPECT_EQ(table.Make(ptRegFix, services), nullptr);

    table.Register(Row(ptRegFix, 1));
    // Only the factory is replaced: the page made carries 2, while the row's TaskName stays Tile1.
    table.SetMaker(ptRegFix, [](TCvnServices& s) { return new TMadePage(s, 2); }); // a test's own page
    ASSERT_TRUE(table.Has(ptRegFix));
    std::unique_ptr<TPageFrame> page(table.Make(ptRegFix, services));
    auto* made = dynamic_cast<TMadePage*>(page.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Mark, 2);
    // The page is built on the services passed to Make.
    EXPECT_EQ(&made->Services(), &services);
    EXPECT_EQ(table.Row(ptRegFix).TaskName, QStringLiteral("Tile1")) << "the rest of the row stays";
    EXPECT_STREQ(table.TraceName(ptRegFix), "Page");
    EXPECT_STREQ(table.TraceName(ptRegSearch), "?") << "a page type without its row";
    EXPECT_FALSE(table.Has(ptRegSearch));

    table.SetMaker(ptRegFix, nullptr);
    EXPECT_FALSE(table.Has(ptRegFix)) << "a row without its factory: the page is not built";
    table.Register(Row(ptHome, 3));
    // Clear drops every row, so no page type is left and no tile either.
    table.Clear();
    EXPECT_FALSE(table.Has(ptHome));
    EXPECT_TRUE(table.Tasks().empty());
}

TEST(PageTableTest, ATypeOutOfRangeIsNeverRegistered)
{
    TCvnServices services;
    TPageTable table;
    // kPageTypeCount lies past the last page type. Each call with it is ignored or gives the empty
    // answer: no page, an empty row, and "?".
    const auto outside = TPageType(kPageTypeCount);
    table.Register(Row(outside, 9));
    table.SetMaker(outside, [](TCvnServices& s) { return new TMadePage(s, 9); });
    EXPECT_FALSE(table.Has(outside));
    EXPECT_EQ(table.Make(outside, services), nullptr);
    EXPECT_TRUE(table.Row(outside).TaskName.isEmpty());
    EXPECT_STREQ(table.TraceName(outside), "?");
}

TEST(PageTableTest, TasksAndSwitchesFollowTheRows)
{
    TPageTable table;
    table.Register(Row(ptRegSearch, 2, {{"/two", 2, "second"}}));
    table.Register(Row(ptRegFix, 1, {{"/three", 3, "third"}, {"/one", 1, "first"}}));
    TPageRow home = Row(ptHome, 0);
    // A row with an empty TaskName has no tile and is left out of Tasks.
    home.TaskName.clear(); // no tile
    table.Register(home);
    const std::vector<const TPageRow*> tasks = table.Tasks();
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]->Page, ptRegFix) << "in the order of the page types";
    EXPECT_EQ(tasks[1]->Page, ptRegSearch);
    std::vector<std::string> words;
    for (const TPageSwitch& sw : table.Switches())
        words.emplace_back(sw.Word);
    // The switches are listed by their numbers, 1, 2, 3, whichever row holds them.
    EXPECT_EQ(words, (std::vector<std::string>{"/one", "/two", "/three"}));
    // Both words match: /three belongs to RegFix with 3, and /two to RegSearch with 2, so the
    // lower number wins. Matching ignores case, and no match gives ptHome.
    EXPECT_EQ(table.StartPage(QStringLiteral("p /three /two")), ptRegSearch) << "the lowest rank decides";
    EXPECT_EQ(table.StartPage(QStringLiteral("p /THREE")), ptRegFix);
    EXPECT_EQ(table.StartPage(QStringLiteral("p /four")), ptHome);
}

TEST(PageTableTest, MigrationsComeByRankAndTheAfterBackupCodeFindsItsPage)
{
    TPageTable table;
    // The lister does nothing; only its presence counts.
    const auto lister = [](int, int, int, int, TWStrList&) {};
    const struct
    {
        TPageType Page;
        int Rank;   ///< -1: no lister
        int Backup; ///< the after-backup code
    } rows[] = {
        {ptRegFix, -1, 1}, {ptRegDefrag, 2, 0}, {ptRegSearch, 0, 2}, {ptRegCompare, 1, 0}, {ptRegManage, 1, 0},
    };
    for (const auto& r : rows) {
        // The mark is the page type's number.
        TPageRow row = Row(r.Page, int(r.Page));
        if (r.Rank >= 0)
            row.Migration = {.Rank = r.Rank, .Sections = lister};
        row.AfterBackup = r.Backup;
        table.Register(row);
    }
    std::vector<TPageType> order;
    for (const TPageRow* row : table.Migrations())
        order.push_back(row->Page);
    // Ranks 0, 1, 1, 2 give Search, Compare, Manage, Defrag; RegFix has no lister and is left out.
    EXPECT_EQ(order, (std::vector<TPageType>{ptRegSearch, ptRegCompare, ptRegManage, ptRegDefrag}))
        << "by rank, equal ranks in the order of the page types, a row without a lister left out";
    EXPECT_EQ(table.AfterBackupPage(1), ptRegFix);
    EXPECT_EQ(table.AfterBackupPage(2), ptRegSearch);
    // Code 0 is held by three rows yet maps to ptHome, as the unknown code 7 does.
    EXPECT_EQ(table.AfterBackupPage(0), ptHome) << "0 names no page, though most rows carry it";
    EXPECT_EQ(table.AfterBackupPage(7), ptHome);
}

} // namespace
} // namespace cvn::test
