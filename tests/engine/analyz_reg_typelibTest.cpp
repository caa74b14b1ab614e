#include "engine/analyz_reg_typelib.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(TypeLibRules, VersionValuesSubKeysAndPlatforms)
{
    EXPECT_TRUE(IsAcceptedVersionValue(QString()));
    EXPECT_TRUE(IsAcceptedVersionValue(QStringLiteral("primaryinteropassemblyname")));
    EXPECT_FALSE(IsAcceptedVersionValue(QStringLiteral("PrimaryInteropAssemblyCodeBase")));

    using enum TVersionSubKeyRule;
    const std::pair<const char*, TVersionSubKeyRule> cases[] = {
        {"0", vrLanguage},  {"409", vrLanguage},    {"0409x", vrUnknown},   {"", vrUnknown},      {"FLAGS", vrFlags},
        {"flags", vrFlags}, {"HELPDIR", vrHelpDir}, {"HelpDir", vrHelpDir}, {"win32", vrUnknown}, {"-1", vrUnknown},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(VersionSubKeyRule(QString::fromLatin1(name)), rule) << name;

    EXPECT_TRUE(IsCheckedPlatform(QStringLiteral("win32")));
    EXPECT_TRUE(IsCheckedPlatform(QStringLiteral("Win64")));
    EXPECT_FALSE(IsCheckedPlatform(QStringLiteral("win16")));
    EXPECT_FALSE(IsCheckedPlatform(QStringLiteral("arm64")));
}

} // namespace
