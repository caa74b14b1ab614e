#include "engine/analyz_reg_activexcom.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(ComRules, ClassSubKeyTableHas52NamesInAnyCase)
{
    using enum TClassSubKeyRule;
    const std::pair<const char*, TClassSubKeyRule> table[] = {
        {"InprocServer32", csInprocServer},
        {"InprocServer", csInprocServer},
        {"InprocHandler32", csInprocHandler},
        {"InprocHandler", csInprocHandler},
        {"DefaultIcon", csDefaultIcon},
        {"ProgID", csProgId},
        {"VersionIndependentProgID", csProgId},
        {"TypeLib", csTypeLib},
        {"LocalServer32", csLocalServer},
        {"LocalServer", csLocalServer},
        {"ToolboxBitmap32", csToolboxBitmap},
        {"Implemented Categories", csCategories},
        {"Component Categories", csCategories},
        {"Required Categories", csCategories},
        {"TreatAs", csTreatAs},
        {"AutoTreatAs", csTreatAs},
        {"PersistentHandler", csPersistentHandler},
        {"PersistentAddinsRegistered", csAddInsRegistered},
        {"Programmable", csMarker},
        {"Insertable", csMarker},
        {"NotInsertable", csMarker},
        {"OLEScript", csMarker},
        {"DocObject", csMarker},
        {"Printable", csMarker},
        {"Control", csMarker},
        {"BrowseInPlace", csMarker},
        {"ControlMDTPrivate", csMarker},
        {"ShellFolder", csNoValuesKey},
        {"Ole1Class", csNoValuesKey},
        {"Version", csNoValuesKey},
        {"InstalledVersion", csNoValuesKey},
        {"MergedFolder", csNoValuesKey},
        {"Server", csNoValuesKey},
        {"Elevation", csNoValuesKey},
        {"ChannelMasks", csNoValuesKey},
        {"SupportedTypes", csNoValuesKey},
        {"Shell", csShell},
        {"ShellEx", csValuesUnknown},
        {"Conversion", csValuesUnknown},
        {"Interface", csValuesUnknown},
        {"Verb", csValuesUnknown},
        {"Patterns", csValuesUnknown},
        {"EnableFullPage", csValuesUnknown},
        {"Formats", csValuesUnknown},
        {"DataFormats", csValuesUnknown},
        {"EnablePlugin", csValuesUnknown},
        {"PixelFormats", csValuesUnknown},
        {"SupportedExtension", csValuesUnknown},
        {"Containers", csContainers},
        {"PegasusFilter", csNoRulesNeedValues},
        {"MiscStatus", csNoRulesNeedValues},
        {"Instance", csInstance},
    };
    EXPECT_EQ(std::size(table), 52u);
    for (const auto& [name, rule] : table) {
        const QString n = QString::fromLatin1(name);
        EXPECT_EQ(ClassSubKeyRule(n), rule) << name;
        EXPECT_EQ(ClassSubKeyRule(n.toLower()), rule) << name;
        EXPECT_EQ(ClassSubKeyRule(n.toUpper()), rule) << name;
    }
    for (const char* other : {"", "InprocServer64", "Shell32", "Implemented Category", "Foo", "Interfaces"})
        EXPECT_EQ(ClassSubKeyRule(QString::fromLatin1(other)), csOther) << other;
}

TEST(ComRules, ClassValues)
{
    using enum TClassValueRule;
    const std::pair<const char*, TClassValueRule> cases[] = {
        {"", cvNone},
        {"AppID", cvAppId},
        {"LocalizedString", cvDataAsPath},
        {"InfoTip", cvDataAsPath},
        {"System.ItemNameDisplay", cvNone},
        {"system.", cvNone},
        {"SystemX", cvPath},
        {"DllPath", cvPath},
    };
    for (const auto& [name, rule] : cases)
        EXPECT_EQ(ClassValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(ComRules, ServerValues)
{
    using enum TServerValueRule;
    const std::tuple<const char*, TServerValueRule, TServerValueRule> cases[] = {
        // name, in-process server, local server
        {"", svFileReference, svFileReference},
        {"ThreadingModel", svThreadingModel, svThreadingModel},
        {"Assembly", svNone, svPath},
        {"Class", svNone, svPath},
        {"RuntimeVersion", svNone, svPath},
        {"CodeBase", svDataAsPath, svPath},
        {"ServerExecutable", svPath, svFileReference},
        {"Params", svPath, svNone},
        {"Other", svPath, svPath},
    };
    for (const auto& [name, inproc, local] : cases) {
        EXPECT_EQ(InprocServerValueRule(QString::fromLatin1(name)), inproc) << name;
        EXPECT_EQ(LocalServerValueRule(QString::fromLatin1(name)), local) << name;
    }
}

TEST(ComRules, ThreadingModelsAndAddInKey)
{
    for (const char* valid : {"Apartment", "apartment", "BOTH", "Free", "neutral"})
        EXPECT_TRUE(IsValidThreadingModel(QString::fromLatin1(valid))) << valid;
    for (const char* invalid : {"", "Single", "Apartment ", "Both;Free"})
        EXPECT_FALSE(IsValidThreadingModel(QString::fromLatin1(invalid))) << invalid;

    EXPECT_TRUE(IsClassAddInKey(QStringLiteral("{89bcb740-6119-101a-bcb7-00dd010655af}")));
    EXPECT_FALSE(IsClassAddInKey(QStringLiteral("{89BCB740-6119-101A-BCB7-00DD010655AE}")));
}

} // namespace
