#include "engine/analyz_reg_invalidext.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Name lists and rule tables

TEST(ExtRules, NameListsInTheirOrder)
{
    EXPECT_EQ(ExtSkippedClassKeys().size(), 31);
    EXPECT_EQ(ExtSkippedClassKeys().first(), QStringLiteral("APPID"));
    EXPECT_EQ(ExtSkippedClassKeys().last(), QStringLiteral("WOW6432NODE"));
    EXPECT_EQ(ExtSystemClassKeys(), QStringList({"DRIVE", "FOLDER", "UNKNOWN", "DIRECTORY", "LIBRARYFOLDER",
                                                 "COMPRESSEDFOLDER", "ALLFILESYSTEMOBJECTS", "SEARCHCONNECTORFOLDER"}));
    EXPECT_EQ(ExtBuiltInPerceivedTypes(), QStringList({"compressed", "document"}));
    EXPECT_EQ(ExtApplicationFlagValues(),
              QStringList({"NOOPENWITH", "OPENWITHEXCLUDE", "USEEXECUTABLEFORTASKBARGROUPICON", "NOSTARTPAGE"}));
    EXPECT_EQ(ExtSkippedExtensionRecords(), QStringList({"DDECACHE"}));
    EXPECT_EQ(ExtNoUserChoiceExtensions(), QStringList({".BAT", ".CMD", ".EXE", ".LNK", "DIRECTORY"}));
}

TEST(ExtRules, ClassKeyKinds)
{
    using enum TClassKeyKind;
    const std::pair<const char*, TClassKeyKind> cases[] = {
        {".txt", ckExtension},
        {".", ckExtension},
        {"CLSID", ckSkipped},
        {"Interface", ckSkipped},
        {"TypeLib", ckSkipped},
        {"Media Type", ckSkipped},
        {"cid.local", ckSkipped},
        {"Wow6432Node", ckSkipped},
        {"Folder", ckSystem},
        {"AllFilesystemObjects", ckSystem},
        {"txtfile", ckProgId},
        {"CLSIDs", ckProgId},
        {"Directory.Background", ckProgId},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ClassKeyKind(QString::fromLatin1(name)), kind) << name;
}

TEST(ExtRules, ExtensionValuesAndSubKeys)
{
    using enum TExtValueRule;
    const std::pair<const char*, TExtValueRule> values[] = {
        {"", evProgId},
        {"Content Type", evContentType},
        {"PerceivedType", evPerceivedType},
        {"NoOpen", evTypeOnly},
        {"InfoTip", evTypeOnly},
        {"ContentType", evPath},
        {"AlwaysShowExt", evPath},
    };
    for (const auto& [name, rule] : values)
        EXPECT_EQ(ExtValueRule(QString::fromLatin1(name)), rule) << name;

    using enum TExtSubKeyRule;
    const std::pair<const char*, TExtSubKeyRule> subKeys[] = {
        {"PersistentHandler", esPersistentHandler},
        {"ShellNew", esShellNew},
        {"OpenWithProgids", esOpenWithProgIds},
        {"OpenWithList", esOpenWithList},
        {"DefaultIcon", esDefaultIcon},
        {"shellex", esShellEx},
        {"Shell", esShell},
        {"txtfile", esProgIdNamed},
        {"CompressedFolder", esProgIdNamed},
    };
    for (const auto& [name, rule] : subKeys)
        EXPECT_EQ(ExtSubKeyRule(QString::fromLatin1(name)), rule) << name;
}

TEST(ExtRules, ShellNewAndProgIdValues)
{
    using enum TShellNewValueRule;
    const std::pair<const char*, TShellNewValueRule> shellNew[] = {
        {"", snPath},
        {"Command", snCommand},
        {"NullFile", snNone},
        {"Data", snNone},
        {"FileName", snFileName},
        {"MenuText", snTypeOnly},
        {"IconPath", snTypeOnly},
        {"ItemName", snTypeOnly},
        {"Handler", snTypeOnly},
        {"NonLFNFileSpec", snTypeOnly},
        {"Directory", snTypeOnly},
        {"Config", snPath},
    };
    for (const auto& [name, rule] : shellNew)
        EXPECT_EQ(ShellNewValueRule(QString::fromLatin1(name)), rule) << name;

    using enum TProgIdValueRule;
    const std::pair<const char*, TProgIdValueRule> progId[] = {
        {"", pvNone},
        {"InfoTip", pvTypeOnly},
        {"QuickTip", pvTypeOnly},
        {"TileInfo", pvTypeOnly},
        {"NoOpen", pvTypeOnly},
        {"FriendlyTypeName", pvFriendlyTypeName},
        {"EditFlags", pvEditFlags},
        {"BrowserFlags", pvPath},
    };
    for (const auto& [name, rule] : progId)
        EXPECT_EQ(ProgIdValueRule(QString::fromLatin1(name)), rule) << name;
}

TEST(ExtRules, ProgIdSubKeysApplicationValuesAndRecords)
{
    using enum TProgIdSubKeyRule;
    const std::pair<const char*, TProgIdSubKeyRule> subKeys[] = {
        {"shell", psShell},
        {"ShellEx", psShellEx},
        {"QuickView", psNone},
        {"OpenWithList", psOpenWithList},
        {"DefaultIcon", psDefaultIcon},
        {"PersistentHandler", psPersistentHandler},
        {"ShellNew", psShellNew},
        {"CurVer", psProgIdReference},
        {"ScriptEngine", psProgIdReference},
        {"CLSID", psClassReference},
        {"ScriptHostEncode", psClassReference},
        {"Insertable", psMarker},
        {"NotInsertable", psMarker},
        {"BrowseInPlace", psMarker},
        {"OLEScript", psMarker},
        {"ShellFolder", psShellFolder},
        {"Protocol", psOther},
    };
    for (const auto& [name, rule] : subKeys)
        EXPECT_EQ(ProgIdSubKeyRule(QString::fromLatin1(name)), rule) << name;

    using enum TApplicationValueRule;
    const std::pair<const char*, TApplicationValueRule> appValues[] = {
        {"", avNone},
        {"NoOpenWith", avNone},
        {"OpenWithExclude", avNone},
        {"UseExecutableForTaskbarGroupIcon", avNone},
        {"NoStartPage", avNone},
        {"TaskbarGroupIcon", avTaskbarGroupIcon},
        {"FriendlyAppName", avFriendlyAppName},
        {"ApplicationCompany", avPath},
    };
    for (const auto& [name, rule] : appValues)
        EXPECT_EQ(ApplicationValueRule(QString::fromLatin1(name)), rule) << name;

    EXPECT_EQ(RecordSubKeyRule(QStringLiteral("OpenWithList")), TRecordSubKeyRule::rsOpenWithList);
    EXPECT_EQ(RecordSubKeyRule(QStringLiteral("OpenWithProgids")), TRecordSubKeyRule::rsOpenWithProgIds);
    EXPECT_EQ(RecordSubKeyRule(QStringLiteral("UserChoice")), TRecordSubKeyRule::rsUserChoice);
    EXPECT_EQ(RecordSubKeyRule(QStringLiteral("Other")), TRecordSubKeyRule::rsUnknown);

    EXPECT_TRUE(IsSkippedExtensionRecord(QStringLiteral("DdeCache")));
    EXPECT_FALSE(IsSkippedExtensionRecord(QStringLiteral(".txt")));
    for (const char* ext : {".exe", ".BAT", ".Cmd", ".lnk", "Directory"})
        EXPECT_TRUE(IsNoUserChoiceExtension(QString::fromLatin1(ext))) << ext;
    EXPECT_FALSE(IsNoUserChoiceExtension(QStringLiteral(".txt")));
}

TEST(ExtRules, MruValuesAndList)
{
    EXPECT_EQ(MruValueRule(QStringLiteral("a")), TMruValueRule::mrItem);
    EXPECT_EQ(MruValueRule(QStringLiteral("z")), TMruValueRule::mrItem);
    EXPECT_EQ(MruValueRule(QStringLiteral("A")), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QStringLiteral("ab")), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QString()), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QStringLiteral("mrulist")), TMruValueRule::mrList);

    const auto acOnly = [](QChar c) { return c == QLatin1Char('a') || c == QLatin1Char('c'); };
    struct TCase
    {
        const char* list;
        bool valid;
        const char* repaired;
    };
    const TCase cases[] = {
        {"ca", true, "ca"}, {"cba", false, "ca"}, {"", true, ""},
        {"aC", false, "a"}, {"a1c", false, "ac"}, {"d", false, ""},
    };
    for (const TCase& c : cases) {
        QString repaired = QStringLiteral("stale");
        EXPECT_EQ(CheckMruList(QString::fromLatin1(c.list), acOnly, repaired), c.valid) << c.list;
        EXPECT_EQ(repaired, QString::fromLatin1(c.repaired)) << c.list;
    }
}

TEST(ExtRules, PerceivedTypesAndTemplateNames)
{
    EXPECT_TRUE(IsBuiltInPerceivedType(QStringLiteral("Compressed")));
    EXPECT_TRUE(IsBuiltInPerceivedType(QStringLiteral("document")));
    EXPECT_FALSE(IsBuiltInPerceivedType(QStringLiteral("text")));
    EXPECT_TRUE(IsBareTemplateName(QStringLiteral("note.qnt")));
    EXPECT_TRUE(IsBareTemplateName(QStringLiteral("sub\\note.qnt")));
    EXPECT_FALSE(IsBareTemplateName(QStringLiteral("C:\\Templates\\note.qnt")));
}

} // namespace
