/*
 * Checks the invalid-extension analyzer in two stages. The first stage calls its name lists and
 * rule functions directly. The second plants registry text and files on a temporary machine, runs
 * the analyzer and compares every finding it makes with a fixed expected list. Each finding line
 * has the form "key|value|error tags". The start part of the key is lower case as the analyzer
 * adds it, and the rest of the key keeps the registry's own spelling. The fixture prepares the
 * scan tables after it opens the machine and clears the users' hives after each test.
 */
#include "engine/analyz_reg_invalidext.h"

#include "engine/analyz_reg_onebranchTestKit.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Name lists and rule tables

TEST(ExtRules, NameListsInTheirOrder)
{
    // The skipped class keys are checked only by count and by both ends, so an entry added
    // anywhere, or a reorder that moves the first or last entry, fails here.
    EXPECT_EQ(ExtSkippedClassKeys().size(), 31);
    EXPECT_EQ(ExtSkippedClassKeys().first(), QStringLiteral("APPID"));
    EXPECT_EQ(ExtSkippedClassKeys().last(), QStringLiteral("WOW6432NODE"));
    // The system class keys are compared as a whole list in upper case, so both the order and the
    // spelling of every entry matter.
    EXPECT_EQ(ExtSystemClassKeys(), QStringList({"DRIVE", "FOLDER", "UNKNOWN", "DIRECTORY", "LIBRARYFOLDER",
                                                 "COMPRESSEDFOLDER", "ALLFILESYSTEMOBJECTS", "SEARCHCONNECTORFOLDER"}));
    EXPECT_EQ(ExtBuiltInPerceivedTypes(), QStringList({"compressed", "document"}));
    EXPECT_EQ(ExtApplicationFlagValues(),
              QStringList({"NOOPENWITH", "OPENWITHEXCLUDE", "USEEXECUTABLEFORTASKBARGROUPICON", "NOSTARTPAGE"}));
    EXPECT_EQ(ExtSkippedExtensionRecords(), QStringList({"DDECACHE"}));
    // This list mixes extensions with the dotless name DIRECTORY, which IsNoUserChoiceExtension
    // accepts in the same way below.
    EXPECT_EQ(ExtNoUserChoiceExtensions(), QStringList({".BAT", ".CMD", ".EXE", ".LNK", "DIRECTORY"}));
}

// A lone "." already counts as an extension. Names match the upper-case lists case-insensitively,
// as "Wow6432Node" shows. "CLSIDs" and "Directory.Background" fall to ckProgId, which shows that
// matching uses the whole name and never a prefix.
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
    // Each failure message carries the name of the failing case.
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(ClassKeyKind(QString::fromLatin1(name)), kind) << name;
}

// The empty name is the key's default value and names the ProgId. "ContentType" without the space
// is not "Content Type", and like "AlwaysShowExt" it falls to evPath, the rule for every unlisted
// value name.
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
    // Unlisted subkey names count as subkeys named after a ProgId. This holds even for
    // "CompressedFolder", which ClassKeyKind would treat as a system class key.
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

// The default value and unlisted names such as "Config" get the path rule. "NullFile" and "Data"
// are not checked at all, while the seven display names are checked only for their type.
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
    // The ProgId's default value gets no check. The unlisted "BrowserFlags" falls to pvPath.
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
    // Matching ignores case ("shell", "ShellEx"). "Protocol" is unlisted and lands in psOther.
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
    // The four flag names of ExtApplicationFlagValues map to avNone, as the default value does.
    // The unlisted "ApplicationCompany" is checked as a path.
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
    // Any other subkey name under a per-user extension record is rsUnknown.
    EXPECT_EQ(RecordSubKeyRule(QStringLiteral("Other")), TRecordSubKeyRule::rsUnknown);

    // The match ignores case: "DdeCache" matches the list entry DDECACHE.
    EXPECT_TRUE(IsSkippedExtensionRecord(QStringLiteral("DdeCache")));
    EXPECT_FALSE(IsSkippedExtensionRecord(QStringLiteral(".txt")));
    // Mixed spellings such as ".Cmd" match the upper-case list.
    for (const char* ext : {".exe", ".BAT", ".Cmd", ".lnk", "Directory"})
        EXPECT_TRUE(IsNoUserChoiceExtension(QString::fromLatin1(ext))) << ext;
    EXPECT_FALSE(IsNoUserChoiceExtension(QStringLiteral(".txt")));
}

// A value name counts as an MRU item only if it is one lower-case letter from a to z. "A", "ab"
// and the empty name are unknown. "mrulist" in lower case still selects the list, while the
// planted data spells it "MRUList".
TEST(ExtRules, MruValuesAndList)
{
    EXPECT_EQ(MruValueRule(QStringLiteral("a")), TMruValueRule::mrItem);
    EXPECT_EQ(MruValueRule(QStringLiteral("z")), TMruValueRule::mrItem);
    EXPECT_EQ(MruValueRule(QStringLiteral("A")), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QStringLiteral("ab")), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QString()), TMruValueRule::mrUnknown);
    EXPECT_EQ(MruValueRule(QStringLiteral("mrulist")), TMruValueRule::mrList);

    // The predicate stands for "a value with this letter exists"; here only a and c do.
    const auto acOnly = [](QChar c) { return c == QLatin1Char('a') || c == QLatin1Char('c'); };
    struct TCase
    {
        const char* list;
        bool valid;
        const char* repaired;
    };
    // Worked cases: "cba" is invalid because b has no value, and the repaired list keeps "ca" in
    // its order. Upper-case "C" and the digit "1" are dropped as non-items. "d" repairs to the
    // empty list. An empty list is valid.
    const TCase cases[] = {
        {"ca", true, "ca"}, {"cba", false, "ca"}, {"", true, ""},
        {"aC", false, "a"}, {"a1c", false, "ac"}, {"d", false, ""},
    };
    for (const TCase& c : cases) {
        // The result is seeded with "stale", so each case also proves that CheckMruList overwrites
        // it, even when the list is valid.
        QString repaired = QStringLiteral("stale");
        EXPECT_EQ(CheckMruList(QString::fromLatin1(c.list), acOnly, repaired), c.valid) << c.list;
        EXPECT_EQ(repaired, QString::fromLatin1(c.repaired)) << c.list;
    }
}

// Perceived types compare case-insensitively. A template name counts as bare when it has no drive,
// even with a relative subfolder such as "sub\note.qnt".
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

// ---------------------------------------------------------------------------------------------
// The analyzer on a machine with planted registrations

namespace {

using namespace cvn::test;

// Machine classes, reported under HKEY_LOCAL_MACHINE. Each broken entry here yields one expected
// line. The valid counterparts, such as .good's own ProgId, Good.File\ShellNew, Bin.File's binary
// EditFlags, the empty system key Folder and the empty keys under skipped class roots, must yield
// nothing.
const char* const ExtSystem = R"([Software\\Classes\\.good] 1700000000
@="Good.File"
"Content Type"="text/plain"
"PerceivedType"="text"

[Software\\Classes\\.good\\OpenWithProgids] 1700000000
"Good.File"=""
"No.Such.File"=""

[Software\\Classes\\.good\\OpenWithList\\good.exe] 1700000000

[Software\\Classes\\.good\\OpenWithList\\gone.exe] 1700000000

[Software\\Classes\\.good\\Good.File\\ShellNew] 1700000000
"NullFile"=""

[Software\\Classes\\.good\\Gone.File\\ShellNew] 1700000000
"NullFile"=""

[Software\\Classes\\.good\\ShellNew] 1700000000
"FileName"="good.tpl"

[Software\\Classes\\.xyz] 1700000000
@="No.Such.ProgID"

[Software\\Classes\\.empty] 1700000000
@=""

[Software\\Classes\\.ct] 1700000000
@="Good.File"
"Content Type"=""

[Software\\Classes\\.perc] 1700000000
@="Good.File"
"PerceivedType"="document"

[Software\\Classes\\.perc2] 1700000000
@="Good.File"
"PerceivedType"="compressed"

[Software\\Classes\\.perc3] 1700000000
@="Good.File"
"PerceivedType"="image"

[Software\\Classes\\.tpl] 1700000000
@="Good.File"

[Software\\Classes\\.tpl\\ShellNew] 1700000000
"FileName"="nowhere.tpl"

[Software\\Classes\\.tpl2] 1700000000
@="Good.File"

[Software\\Classes\\.tpl2\\ShellNew] 1700000000
"FileName"="D:\\Templates\\not-checked.tpl"
"Command"=""

[Software\\Classes\\Good.File] 1700000000
@="A good file"
"EditFlags"=dword:00010000
"FriendlyTypeName"="@C:\\Program Files\\App\\app.dll,-1"

[Software\\Classes\\Good.File\\CurVer] 1700000000
@="Good.File"

[Software\\Classes\\Good.File\\CLSID] 1700000000
@="{Known}"

[Software\\Classes\\Bad.File] 1700000000
@="A bad file"
"EditFlags"="0"
"FriendlyTypeName"="@C:\\Gone\\gone.dll,-1"

[Software\\Classes\\Bad.File\\CurVer] 1700000000
@="Bad.File.9"

[Software\\Classes\\Bad.File\\CLSID] 1700000000
@="{NoSuchClass}"

[Software\\Classes\\Bin.File] 1700000000
"EditFlags"=hex:00,00,01,00

[Software\\Classes\\Empty.File] 1700000000

[Software\\Classes\\Folder] 1700000000

[Software\\Classes\\CLSID\\{Known}] 1700000000
@="known"

[Software\\Classes\\CLSID\\{Empty}] 1700000000

[Software\\Classes\\Interface\\{Empty}] 1700000000

[Software\\Classes\\TypeLib\\{Empty}] 1700000000

[Software\\Classes\\SystemFileAssociations\\text] 1700000000
@="x"

[Software\\Classes\\Applications\\good.exe] 1700000000
"FriendlyAppName"="Good App"
"NoOpenWith"=""
"TaskbarGroupIcon"="C:\\Program Files\\App\\app.exe,0"

[Software\\Classes\\Applications\\good.exe\\SupportedTypes] 1700000000
".good"=""

[Software\\Classes\\Applications\\lost.exe] 1700000000
"FriendlyAppName"="C:\\Gone\\lost.exe"
"TaskbarGroupIcon"="no-such-program-anywhere"
)";

// Per-user Explorer records: .txt is fully valid and .bad has a broken MRU list and an unknown
// ProgId. .exe has a UserChoice it may not have, .odd has an unknown subkey, and DdeCache is a
// skipped record whose contents are never examined.
const char* const ExtUser =
    R"([Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.txt\\OpenWithList] 1700000000
"a"="good.exe"
"c"="other.exe"
"MRUList"="ca"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.txt\\UserChoice] 1700000000
"ProgId"="Good.File"
"Hash"="x"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.bad\\OpenWithList] 1700000000
"a"="good.exe"
"c"="other.exe"
"MRUList"="cba"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.bad\\UserChoice] 1700000000
"ProgId"="No.Such.ProgID"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.exe\\UserChoice] 1700000000
"ProgId"="Good.File"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.odd\\Strange] 1700000000
"x"="y"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\DdeCache\\Anything] 1700000000
)";

class ExtAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // app.dll and app.exe make the planted Program Files paths exist.
        // windows/ShellNew/good.tpl lets the bare template name "good.tpl" resolve, while
        // "nowhere.tpl" under .tpl does not.
        m_machine.System(QString::fromUtf8(ExtSystem))
            .User(QString::fromUtf8(ExtUser))
            .File(QStringLiteral("Program Files/App/app.dll"))
            .File(QStringLiteral("Program Files/App/app.exe"))
            .File(QStringLiteral("windows/ShellNew/good.tpl"), "tpl")
            .Open();
        PrepareScanTables();
    }
    // Clearing the hives keeps hives loaded by one test from reaching the next.
    void TearDown() override { ClearUserHives(); }

    TTempMachine m_machine;
};

TEST_F(ExtAnalyzerTest, FindsExactlyThePlantedRegistrations)
{
    TClassScanRegForInvalidExts a;
    const std::vector<TFinding> found = RunAnalyzer(a);
    const QString c = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\classes\\");
    const QString r =
        QStringLiteral("HKEY_CURRENT_USER\\software\\microsoft\\windows\\currentversion\\explorer\\fileexts\\");
    // .tpl2's absolute FileName is not reported, because only bare names are looked up, but its
    // empty Command is reported. Bad.File's string EditFlags is a wrong type, while Bin.File's
    // four-byte binary value passes. The CurVer of Good.File points to itself and passes.
    const QStringList expected = {
        c + ".ct|Content Type|ExtEmptyReferenceContentType,EmptyValue,InvalidValueName",
        c + ".empty||ExtEmptyReferenceProgID,EmptyValue,InvalidValueData",
        c + ".good\\Gone.File||InvalidReferenceProgID,UnusedKey,InvalidKeyName",
        c + ".good\\OpenWithList\\gone.exe||ExtInvalidReferenceApplication,UnusedKey,InvalidKeyName",
        c + ".good\\OpenWithProgids|No.Such.File|InvalidReferenceProgID,UnusedValue,InvalidValueName",
        c + ".perc3|PerceivedType|ExtInvalidReferencePerceivedType,UnusedValue,InvalidValueData",
        c + ".tpl\\ShellNew|FileName|InvalidValueData,InvalidFilePath",
        c + ".tpl2\\ShellNew|Command|EmptyValue,InvalidValueData",
        c + ".xyz||InvalidReferenceProgID,UnusedValue,InvalidValueData",
        c + "applications\\lost.exe|FriendlyAppName|InvalidValueData,InvalidFilePath",
        c + "applications\\lost.exe|TaskbarGroupIcon|InvalidValueData,InvalidFilePath",
        c + "Bad.File\\CLSID||InvalidReferenceCLSID,UnusedValue,InvalidValueData",
        c + "Bad.File\\CurVer||InvalidReferenceProgID,UnusedValue,InvalidValueData",
        c + "Bad.File|EditFlags|InvalidDataType,InvalidValueName",
        c + "Bad.File|FriendlyTypeName|InvalidValueData,InvalidFilePath",
        c + "Empty.File||EmptyKey,InvalidKeyName",
        r + ".bad\\OpenWithList|MRUList|InvalidExplorerExtsMRUList,InvalidValueData",
        r + ".bad\\UserChoice|ProgId|InvalidReferenceProgID,UnusedValue,InvalidValueData",
        r + ".exe\\UserChoice||InvalidExplorerExtsNoUserChoice,InvalidKeyName",
        r + ".odd\\Strange||UnknownKey,InvalidKeyName",
    };
    // Both sides are sorted, so the order in which the analyzer reports does not matter.
    EXPECT_EQ(Lines(found), Sorted(expected));

    for (const TFinding& f : found) {
        // For the MRU finding, extra carries the repaired list and shown carries the list as
        // stored.
        if (f.name == QStringLiteral("MRUList")) {
            // The repaired list keeps the letters whose values exist, in their order.
            EXPECT_EQ(f.extra, QStringLiteral("ca"));
            EXPECT_EQ(f.shown, QStringLiteral("cba"));
        } else if (f.key.endsWith(QStringLiteral(".empty"))) {
            EXPECT_TRUE(f.shown.isEmpty());
        }
    }
}

TEST_F(ExtAnalyzerTest, ThreadedRunFindsTheSame)
{
    TClassScanRegForInvalidExts a;
    // The threaded run of the same category must give the same lines as the direct run.
    EXPECT_EQ(RunThreaded(TEntryType::etInvalidExt), Lines(RunAnalyzer(a)));
}

TEST_F(ExtAnalyzerTest, StartKeysWithTheirTags)
{
    TClassScanRegForInvalidExts a;
    // Passing false adds no users' hives. Tag 1 marks the classes roots and tag 2 their
    // applications subkeys. Tag 3 marks the per-user FileExts, which exists only under the current
    // and the default user and never under HKEY_LOCAL_MACHINE.
    a.AddRoots(false);
    QStringList keys;
    for (int i = 0; i < a.KeysToScan.GetCount(); ++i) {
        const TRegEntry* e = a.KeysToScan.Entry(i);
        // Each start key is rendered as its tag, a space, then the root name and the key path.
        keys << QString::number(e->iRootTag) + QLatin1Char(' ') + e->wsRootName + e->wsKeyPath;
    }
    const QString fileExts = QStringLiteral("\\software\\microsoft\\windows\\currentversion\\explorer\\fileexts\\");
    const QStringList expected = {
        "1 HKEY_CURRENT_USER\\software\\classes\\",
        "1 HKEY_USERS\\.default\\software\\classes\\",
        "1 HKEY_LOCAL_MACHINE\\software\\classes\\",
        "1 HKEY_LOCAL_MACHINE\\software\\wow6432node\\classes\\",
        "2 HKEY_CURRENT_USER\\software\\classes\\applications\\",
        "2 HKEY_USERS\\.default\\software\\classes\\applications\\",
        "2 HKEY_LOCAL_MACHINE\\software\\classes\\applications\\",
        "2 HKEY_LOCAL_MACHINE\\software\\wow6432node\\classes\\applications\\",
        "3 HKEY_CURRENT_USER" + fileExts,
        "3 HKEY_USERS\\.default" + fileExts,
    };
    EXPECT_EQ(keys, expected);
}

} // namespace
