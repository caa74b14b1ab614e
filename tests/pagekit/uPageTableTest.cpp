#include "pagekit/uPageTable.h"

#include "pagekit/uPageFrame.h"
#include "pagekit/uServices.h"

#include <gtest/gtest.h>

#include <memory>

namespace cvn::test {
namespace {

using enum TPageType;

/// A page that remembers which services object built it.
class TMadePage : public TPageFrame
{
public:
    TMadePage(TCvnServices& services, int mark) : TPageFrame(services), Mark(mark) {}
    int Mark;
};

TEST(PageTableTest, RegisterReplaceAndRemove)
{
    TCvnServices services;
    TPageTable table;
    EXPECT_FALSE(table.Has(ptRegFix));
    EXPECT_EQ(table.Make(ptRegFix, services), nullptr);

    table.Register(ptRegFix, [](TCvnServices& s) { return new TMadePage(s, 1); });
    table.Register(ptRegFix, [](TCvnServices& s) { return new TMadePage(s, 2); }); // the real page replaces
    ASSERT_TRUE(table.Has(ptRegFix));
    std::unique_ptr<TPageFrame> page(table.Make(ptRegFix, services));
    auto* made = dynamic_cast<TMadePage*>(page.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Mark, 2);
    EXPECT_EQ(&made->Services(), &services);
    EXPECT_FALSE(table.Has(ptRegSearch));

    table.Register(ptRegFix, nullptr);
    EXPECT_FALSE(table.Has(ptRegFix));
    table.Register(ptHome, [](TCvnServices& s) { return new TMadePage(s, 3); });
    table.Clear();
    EXPECT_FALSE(table.Has(ptHome));
}

TEST(PageTableTest, ATypeOutOfRangeIsNeverRegistered)
{
    TCvnServices services;
    TPageTable table;
    const auto outside = TPageType(kPageTypeCount);
    table.Register(outside, [](TCvnServices& s) { return new TMadePage(s, 9); });
    EXPECT_FALSE(table.Has(outside));
    EXPECT_EQ(table.Make(outside, services), nullptr);
}

TEST(PageTableTest, AStandInCountsAsNotBuiltUntilARealPageReplacesIt)
{
    TPageTable table;
    EXPECT_TRUE(table.IsStandIn(ptRegCompare)) << "nothing registered: not built";
    table.RegisterStandIn(ptRegCompare, [](TCvnServices& s) { return new TMadePage(s, 1); });
    EXPECT_TRUE(table.Has(ptRegCompare));
    EXPECT_TRUE(table.IsStandIn(ptRegCompare));
    table.Register(ptRegCompare, [](TCvnServices& s) { return new TMadePage(s, 2); });
    EXPECT_FALSE(table.IsStandIn(ptRegCompare));
    table.RegisterStandIn(ptRegCompare, nullptr);
    EXPECT_TRUE(table.IsStandIn(ptRegCompare));
    table.Register(ptRegSearch, [](TCvnServices& s) { return new TMadePage(s, 3); });
    table.Clear();
    EXPECT_TRUE(table.IsStandIn(ptRegSearch));
    EXPECT_TRUE(table.IsStandIn(TPageType(kPageTypeCount)));
}

} // namespace
} // namespace cvn::test
