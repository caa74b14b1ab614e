/*
 * Tests the type-library analyzer in two layers: the rule functions behind it are checked against
 * small case tables, then the whole analyzer runs over a temporary machine whose system hive is
 * planted from registry text. The findings are compared as sorted "key|name|kinds" lines, so order
 * does not matter. A second run in a pool worker thread must give the same lines as a direct run.
 * The fixture opens the machine and fills the path checker's variables before each test, and
 * clears the user hives after it.
 */
#include "engine/analyz_reg_typelib.h"

#include "engine/analyz_reg_onebranchTestKit.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(TypeLibRules, VersionValuesSubKeysAndPlatforms)
{
    // An empty default value name is accepted, and the lowercase interop name shows that matching
    // ignores case.
    EXPECT_TRUE(IsAcceptedVersionValue(QString()));
    EXPECT_TRUE(IsAcceptedVersionValue(QStringLiteral("primaryinteropassemblyname")));
    EXPECT_FALSE(IsAcceptedVersionValue(QStringLiteral("PrimaryInteropAssemblyCodeBase")));

    using enum TVersionSubKeyRule;
    // Language sub-keys are all-digit names like "0" or "409"; a trailing letter, an empty name or
    // a minus sign makes a name unknown, while FLAGS and HELPDIR match in any case.
    const std::pair<const char*, TVersionSubKeyRule> cases[] = {
        {"0", vrLanguage},  {"409", vrLanguage},    {"0409x", vrUnknown},   {"", vrUnknown},      {"FLAGS", vrFlags},
        {"flags", vrFlags}, {"HELPDIR", vrHelpDir}, {"HelpDir", vrHelpDir}, {"win32", vrUnknown}, {"-1", vrUnknown},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(VersionSubKeyRule(QString::fromLatin1(name)), rule) << name;

    // Of these names, only win32 and win64 are checked platforms, in any letter case.
    EXPECT_TRUE(IsCheckedPlatform(QStringLiteral("win32")));
    EXPECT_TRUE(IsCheckedPlatform(QStringLiteral("Win64")));
    EXPECT_FALSE(IsCheckedPlatform(QStringLiteral("win16")));
    EXPECT_FALSE(IsCheckedPlatform(QStringLiteral("arm64")));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The analyzer on a machine with planted libraries

namespace {

using namespace cvn::test;

// {Good} is fully valid, with its bare stdole2.tlb expected to be found in the planted system32
// folder; the other libraries each plant faults the analyzer must report.
const char* const TypeLibSystem = R"REG([Software\\Classes\\TypeLib\\{Good}\\1.0] 1700000000
@="Good library"
"PrimaryInteropAssemblyName"="Good.Interop"

[Software\\Classes\\TypeLib\\{Good}\\1.0\\0\\win32] 1700000000
@="C:\\Program Files\\App\\good.tlb"

[Software\\Classes\\TypeLib\\{Good}\\1.0\\0\\win64] 1700000000
@="stdole2.tlb"

[Software\\Classes\\TypeLib\\{Good}\\1.0\\FLAGS] 1700000000
@="0"

[Software\\Classes\\TypeLib\\{Good}\\1.0\\HELPDIR] 1700000000
@="C:\\Program Files\\App"

[Software\\Classes\\TypeLib\\{Bad}\\2.0] 1700000000
@="Bad library"
"Extra"="x"

[Software\\Classes\\TypeLib\\{Bad}\\2.0\\0\\win16] 1700000000
@="C:\\Program Files\\App\\good.tlb"

[Software\\Classes\\TypeLib\\{Bad}\\2.0\\0409x] 1700000000
@="x"

[Software\\Classes\\TypeLib\\{Bad}\\2.0\\9\\win64] 1700000000
@="C:\\Program Files\\App\\gone.tlb"

[Software\\Classes\\TypeLib\\{Bad}\\2.0\\FLAGS] 1700000000
@=dword:00000000

[Software\\Classes\\TypeLib\\{Bad}\\2.0\\HELPDIR] 1700000000
@="C:\\Program Files\\Gone"

[Software\\Classes\\TypeLib\\{NoVersions}] 1700000000
"Stray"="x"

[Software\\Classes\\TypeLib\\{EmptyLanguage}\\1.0\\0] 1700000000

[Software\\Classes\\TypeLib\\{WrongTypeFile}\\1.0\\0\\win32] 1700000000
@=dword:00000001
"Named"="x"
)REG";

class TypeLibAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only good.tlb and stdole2.tlb exist, so gone.tlb and the Gone help folder fail the file
        // check.
        m_machine.System(QString::fromUtf8(TypeLibSystem))
            .File(QStringLiteral("Program Files/App/good.tlb"))
            .File(QStringLiteral("windows/system32/stdole2.tlb"))
            .Open();
        PrepareScanTables();
    }
    void TearDown() override { ClearUserHives(); }

    TTempMachine m_machine;
};

TEST_F(TypeLibAnalyzerTest, FindsExactlyThePlantedLibraries)
{
    TClassScanRegForInvalidTypeLib a;
    // The start path comes back lowercased, while the planted names below it keep their case.
    const QString t = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\classes\\typelib\\");
    // {NoVersions} is reported twice: once for its stray value and once as a key with no version
    // sub-keys.
    const QStringList expected = {
        t + "{Bad}\\2.0\\0409x||UnknownKey,InvalidKeyName",
        t + "{Bad}\\2.0\\0\\win16||UnknownKey,InvalidKeyName",
        t + "{Bad}\\2.0\\9\\win64||InvalidValueData,InvalidFilePath",
        t + "{Bad}\\2.0\\FLAGS||InvalidDataType,InvalidValueData",
        t + "{Bad}\\2.0\\HELPDIR||InvalidValueData,InvalidFilePath",
        t + "{Bad}\\2.0|Extra|UnknownValue,InvalidValueName",
        t + "{EmptyLanguage}\\1.0\\0||EmptyKey,InvalidKeyName",
        t + "{NoVersions}|Stray|UnknownValue,InvalidValueName",
        // A library file of another type is not reported (only its named values are).
        t + "{WrongTypeFile}\\1.0\\0\\win32|Named|UnknownValue,InvalidValueName",
        t + "{NoVersions}||EmptyKey,InvalidKeyName",
    };
    const std::vector<TFinding> found = RunAnalyzer(a);
    EXPECT_EQ(Lines(found), Sorted(expected));
    for (const TFinding& f : found) {
        // For a missing file, the display text is the path from the value data.
        if (f.key.endsWith(QStringLiteral("9\\win64"))) {
            EXPECT_EQ(f.shown, QStringLiteral("C:\\Program Files\\App\\gone.tlb"));
        }
    }
}

TEST_F(TypeLibAnalyzerTest, ThreadedRunFindsTheSame)
{
    TClassScanRegForInvalidTypeLib a;
    // Both lists are sorted, so the two runs must find the same lines in the same numbers,
    // whatever their order.
    EXPECT_EQ(RunThreaded(TEntryType::etInvalidTypeLib), Lines(RunAnalyzer(a)));
}

} // namespace
