#include "engine/analyz_reg_onebranch.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(OneBranchRules, EmptyCheckSelectsByTable)
{
    struct TCase
    {
        int check;
        bool none; // no subkeys, no values
        bool subs; // subkeys, no values
        bool vals; // no subkeys, values
        bool both; // subkeys and values
    };
    const TCase cases[] = {
        {0, false, false, false, false}, {1, true, false, false, false},    {2, true, false, true, false},
        {3, false, false, true, false},  {4, true, true, false, false},     {5, false, false, false, false},
        {6, false, true, false, false},  {7, false, false, false, false},   {8, false, false, false, true},
        {9, false, false, false, false}, {255, false, false, false, false},
    };
    for (const TCase& c : cases) {
        const auto check = TEmptyCheck(c.check);
        EXPECT_EQ(EmptyCheckSelects(check, true, true), c.none) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, false, true), c.subs) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, true, false), c.vals) << c.check;
        EXPECT_EQ(EmptyCheckSelects(check, false, false), c.both) << c.check;
    }
}

TEST(OneBranchRules, VerbValues)
{
    using enum TVerbValueRule;
    const std::pair<const char*, TVerbValueRule> cases[] = {
        {"", vvNone},
        {"Extended", vvStringOnly},
        {"CLSID", vvStringOnly},
        {"MultiSelectModel", vvStringOnly},
        {"ProgrammaticAccessOnly", vvStringOnly},
        {"MUIVerb", vvStringThenPath},
        {"muiverb", vvStringThenPath},
        {"Icon", vvPath},
        {"Position", vvPath},
        {"ExtendedX", vvPath},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(VerbValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(OneBranchRules, VerbSubKeysAndCommandValues)
{
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("command")), TVerbSubKeyRule::vsCommand);
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("DDEEXEC")), TVerbSubKeyRule::vsDdeExec);
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("DropTarget")), TVerbSubKeyRule::vsDropTarget);
    EXPECT_EQ(VerbSubKeyRule(QStringLiteral("commands")), TVerbSubKeyRule::vsOther);

    using enum TCommandValueRule;
    const std::pair<const char*, TCommandValueRule> cases[] = {
        {"", cvNone},
        {"command", cvStringThenPath},
        {"IsolatedCommand", cvStringThenPath},
        {"DelegateExecute", cvStringOnly},
        {"MultiSelectModel", cvStringOnly},
        {"Extended", cvPathOrUnknown},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(CommandValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(OneBranchRules, DdeAndDefaultIconNames)
{
    for (const char* name : {"Application", "topic", "IFEXEC"})
        EXPECT_TRUE(IsKnownDdeSubKey(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(IsKnownDdeSubKey(QStringLiteral("Server")));

    EXPECT_FALSE(IsCheckedDdeValue(QString()));
    EXPECT_FALSE(IsCheckedDdeValue(QStringLiteral("noactivatehandler")));
    EXPECT_TRUE(IsCheckedDdeValue(QStringLiteral("Other")));

    EXPECT_TRUE(IsDefaultIconReferenceValue(QString()));
    EXPECT_TRUE(IsDefaultIconReferenceValue(QStringLiteral("empty")));
    EXPECT_TRUE(IsDefaultIconReferenceValue(QStringLiteral("FULL")));
    EXPECT_FALSE(IsDefaultIconReferenceValue(QStringLiteral("Fuller")));
}

TEST(OneBranchRules, NameInUpperListComparesWholeNames)
{
    EXPECT_TRUE(NameInUpperList(QStringLiteral("shell"), {"SHELLEX", "SHELL"}));
    EXPECT_FALSE(NameInUpperList(QStringLiteral("shel"), {"SHELL"}));
    EXPECT_FALSE(NameInUpperList(QString(), {"SHELL"}));
}

} // namespace
