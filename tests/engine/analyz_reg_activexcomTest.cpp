/*
 * Tests the COM class analyzer in two stages. First come its pure name-to-rule lookups for class
 * subkeys, class values, server values, threading models and the add-in key. Then the whole
 * analyzer runs over a temporary machine that the fixture builds from a system hive text, a user
 * hive text and three real files before preparing the scan tables, so each test starts from the
 * same planted registry. The run tests compare sorted "key|value|errors" lines against a hand-made
 * list, check that a threaded run gives the same lines, and check the start keys added per hive.
 */
#include "engine/analyz_reg_activexcom.h"

#include "engine/analyz_reg_onebranchTestKit.h"
#include "foundation/uStrTools.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(ComRules, ClassSubKeyTableHas52NamesInAnyCase)
{
    using enum TClassSubKeyRule;
    // Each name is looked up as written, lowercased and uppercased, so the lookup must ignore
    // case; several spellings share one rule, e.g. "InprocServer32" and "InprocServer" both give
    // csInprocServer.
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
    // The count keeps the table in step with the test's name: adding or dropping a row without
    // updating both fails here.
    EXPECT_EQ(std::size(table), 52u);
    for (const auto& [name, rule] : table) {
        const QString n = QString::fromLatin1(name);
        EXPECT_EQ(ClassSubKeyRule(n), rule) << name;
        EXPECT_EQ(ClassSubKeyRule(n.toLower()), rule) << name;
        EXPECT_EQ(ClassSubKeyRule(n.toUpper()), rule) << name;
    }
    // Near misses fall to csOther, so the match is on the whole name, not a prefix: "Shell32" is
    // not csShell, "Interfaces" is not csValuesUnknown, and the empty name gives csOther too.
    for (const char* other : {"", "InprocServer64", "Shell32", "Implemented Category", "Foo", "Interfaces"})
        EXPECT_EQ(ClassSubKeyRule(QString::fromLatin1(other)), csOther) << other;
}

TEST(ComRules, ClassValues)
{
    using enum TClassValueRule;
    // The empty name (the default value) gives cvNone. "System.ItemNameDisplay" and lowercase
    // "system." both give cvNone while "SystemX" gives cvPath, so the exemption needs the dot and
    // ignores case; a name outside the listed ones, such as DllPath, is checked as a path.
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
    // One value name can carry different rules under the two server kinds: "Assembly", "Class" and
    // "RuntimeVersion" are ignored in an in-process server but path-checked in a local one,
    // "Params" is the reverse, and the default value is a file reference under both.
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
    // Matching ignores case but not extra characters: a trailing space or a list such as
    // "Both;Free" is rejected, as is the empty string.
    for (const char* valid : {"Apartment", "apartment", "BOTH", "Free", "neutral"})
        EXPECT_TRUE(IsValidThreadingModel(QString::fromLatin1(valid))) << valid;
    for (const char* invalid : {"", "Single", "Apartment ", "Both;Free"})
        EXPECT_FALSE(IsValidThreadingModel(QString::fromLatin1(invalid))) << invalid;

    // The lowercase form passes, so the add-in key test ignores case, yet a GUID that differs only
    // in its last digit is rejected.
    EXPECT_TRUE(IsClassAddInKey(QStringLiteral("{89bcb740-6119-101a-bcb7-00dd010655af}")));
    EXPECT_FALSE(IsClassAddInKey(QStringLiteral("{89BCB740-6119-101A-BCB7-00DD010655AE}")));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The analyzer on a machine with planted classes

namespace {

using namespace cvn::test;

// Each bracketed header opens a key and the lines under it are its values. {Ok} is a complete
// class whose AppID, TypeLib and ProgID targets are planted at the end, so nothing in it is
// reported; the other classes each carry their own defect. Some values point at missing files
// where the rules say not to look: "System.Name" (cvNone), the local server's "Params" (svNone)
// and {DotNet}'s "Assembly", "Class" and "RuntimeVersion" (svNone in-process), so they must stay
// absent from the findings.
const char* const ComSystem = R"([Software\\Classes\\CLSID] 1700000000
@="ClassMoniker"
"Stray"="text"

[Software\\Classes\\CLSID\\CLSID] 1700000000
@="{0000031A-0000-0000-C000-000000000046}"

[Software\\Classes\\CLSID\\{Ok}] 1700000000
@="A valid class"
"AppID"="{App}"
"System.Name"="C:\\Gone\\x.dll"
"LocalizedString"="@C:\\Program Files\\App\\app.dll,-1"

[Software\\Classes\\CLSID\\{Ok}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\app.dll"
"ThreadingModel"="Apartment"

[Software\\Classes\\CLSID\\{Ok}\\ProgID] 1700000000
@="App.Thing.1"

[Software\\Classes\\CLSID\\{Ok}\\TypeLib] 1700000000
@="{Lib}"

[Software\\Classes\\CLSID\\{Ok}\\Implemented Categories\\{Cat}] 1700000000

[Software\\Classes\\CLSID\\{Ok}\\Programmable] 1700000000

[Software\\Classes\\CLSID\\{Ok}\\Unlisted] 1700000000
"Anything"="at all"

[Software\\Classes\\CLSID\\{Threading}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\app.dll"
"ThreadingModel"="Single"

[Software\\Classes\\CLSID\\{Both}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\app.dll"
"ThreadingModel"="BOTH"

[Software\\Classes\\CLSID\\{Free}\\InprocHandler32] 1700000000
@="C:\\Program Files\\App\\app.dll"
"ThreadingModel"="free"

[Software\\Classes\\CLSID\\{Neutral}\\LocalServer32] 1700000000
@="C:\\Program Files\\App\\app.exe"
"ThreadingModel"="Neutral"
"Params"="C:\\Gone\\not-a-path-check.txt"

[Software\\Classes\\CLSID\\{GoneDll}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\gone.dll"

[Software\\Classes\\CLSID\\{EmptyServer}\\InprocServer32] 1700000000
@=""
"ThreadingModel"="Both"

[Software\\Classes\\CLSID\\{DotNet}\\InprocServer32] 1700000000
@="mscoree.dll"
"Assembly"="C:\\Gone\\assembly.dll"
"Class"="C:\\Gone\\class.dll"
"RuntimeVersion"="C:\\Gone\\v4"
"CodeBase"="C:\\Gone\\code.dll"
"ThreadingModel"="Both"

[Software\\Classes\\CLSID\\{DotNet}\\InprocServer32\\1.0.0.0] 1700000000
"CodeBase"="C:\\Gone\\versioned.dll"

[Software\\Classes\\CLSID\\{TreatAs}\\TreatAs] 1700000000
@="{NoSuchClass}"

[Software\\Classes\\CLSID\\{BadLib}\\TypeLib] 1700000000
@="{NoSuchLib}"

[Software\\Classes\\CLSID\\{BadAppId}] 1700000000
"AppID"="{NoSuchApp}"

[Software\\Classes\\CLSID\\{BadProgId}\\ProgID] 1700000000
@="No.Such.ProgID"

[Software\\Classes\\CLSID\\{EmptyProgId}\\ProgID] 1700000000
@=""

[Software\\Classes\\CLSID\\{EmptyClass}] 1700000000

[Software\\Classes\\CLSID\\{Markers}\\Programmable] 1700000000
"Value"="x"

[Software\\Classes\\CLSID\\{Markers}\\ShellEx] 1700000000

[Software\\Classes\\CLSID\\{Markers}\\Implemented Categories] 1700000000

[Software\\Classes\\CLSID\\{Markers}\\EmptyUnlisted] 1700000000

[Software\\Classes\\CLSID\\{Markers}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\app.dll"

[Software\\Classes\\CLSID\\{AddIns}\\PersistentAddinsRegistered\\{89BCB740-6119-101A-BCB7-00DD010655AF}] 1700000000
@="{NoSuchClass}"

[Software\\Classes\\CLSID\\{AddIns}\\PersistentAddinsRegistered\\{Other}] 1700000000
@="{Ok}"

[Software\\Classes\\CLSID\\{AddIns}\\PersistentAddinsRegistered\\{OtherEmpty}] 1700000000

[Software\\Classes\\CLSID\\{Icon}\\DefaultIcon] 1700000000
@="C:\\Program Files\\App\\gone.ico,0"

[Software\\Classes\\AppID\\{App}] 1700000000
@="app"

[Software\\Classes\\TypeLib\\{Lib}\\1.0] 1700000000
@="lib"

[Software\\Classes\\App.Thing.1] 1700000000
@="thing"
)";

// The user hive adds a class with a missing DLL, found under HKEY_CURRENT_USER, and a TreatAs
// naming {UserOnly}, a class planted only in this hive; the run expects no finding for it, so
// TreatAs targets resolve against the user's classes too.
const char* const ComUser = R"([Software\\Classes\\CLSID\\{UserClass}\\InprocServer32] 1700000000
@="C:\\users\\demo\\AppData\\Local\\gone.dll"

[Software\\Classes\\CLSID\\{UserTreat}\\TreatAs] 1700000000
@="{UserOnly}"

[Software\\Classes\\CLSID\\{UserOnly}\\InprocServer32] 1700000000
@="C:\\Program Files\\App\\app.dll"
)";

class ComAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // File paths are relative to the machine's root: app.dll, app.exe and mscoree.dll exist,
        // while gone.dll, gone.ico and every C:\Gone path do not.
        m_machine.System(QString::fromUtf8(ComSystem))
            .User(QString::fromUtf8(ComUser))
            .File(QStringLiteral("Program Files/App/app.dll"))
            .File(QStringLiteral("Program Files/App/app.exe"))
            .File(QStringLiteral("windows/system32/mscoree.dll"))
            .Open();
        PrepareScanTables();
    }
    // ClearUserHives empties the shared user-hive list that AddRoots(true) fills, so later tests
    // do not inherit this test's hives.
    void TearDown() override { ClearUserHives(); }

    TTempMachine m_machine;
};

TEST_F(ComAnalyzerTest, FindsExactlyThePlantedClasses)
{
    TClassScanRegForInvalidActiveCOM a;
    const std::vector<TFinding> found = RunAnalyzer(a);
    // Root and fixed path appear lowercased in the findings, while the subkeys below them keep the
    // case they were planted with.
    const QString m = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\classes\\clsid");
    const QString u = QStringLiteral("HKEY_CURRENT_USER\\software\\classes\\clsid");
    // Each line is key, value name and error names; an empty name marks a default value or a
    // key-level finding. {Ok}, the classes with valid threading models in any case ({Both},
    // {Free}, {Neutral}), the CLSID\CLSID subkey and {UserTreat} have no line. Under
    // PersistentAddinsRegistered, only the add-in key's data is resolved as a class ({NoSuchClass}
    // fails); another subkey is UnknownKey even with valid data, or EmptyKey when empty.
    const QStringList expected = {
        m + "|Stray|UnknownValue,InvalidValueName",
        m + "\\{AddIns}\\PersistentAddinsRegistered\\{89BCB740-6119-101A-BCB7-00DD010655AF}||"
            "InvalidReferenceCLSID,UnusedValue,InvalidValueData",
        m + "\\{AddIns}\\PersistentAddinsRegistered\\{Other}||UnknownKey,InvalidKeyName",
        m + "\\{AddIns}\\PersistentAddinsRegistered\\{OtherEmpty}||EmptyKey,InvalidKeyName",
        m + "\\{BadAppId}|AppID|InvalidReferenceAppID,UnusedValue,InvalidValueData",
        m + "\\{BadLib}\\TypeLib||InvalidReferenceCLSID,UnusedValue,InvalidValueData",
        m + "\\{BadProgId}\\ProgID||InvalidReferenceProgID,UnusedValue,InvalidValueData",
        m + "\\{DotNet}\\InprocServer32|CodeBase|InvalidValueData,InvalidFilePath",
        m + "\\{DotNet}\\InprocServer32\\1.0.0.0|CodeBase|InvalidValueData,InvalidFilePath",
        m + "\\{EmptyClass}||EmptyKey,InvalidKeyName",
        m + "\\{EmptyProgId}\\ProgID||ExtEmptyReferenceProgID,EmptyValue,InvalidValueData",
        m + "\\{EmptyServer}\\InprocServer32||InvalidValueData,InvalidFilePath",
        m + "\\{GoneDll}\\InprocServer32||InvalidValueData,InvalidFilePath",
        m + "\\{Icon}\\DefaultIcon||InvalidValueData,InvalidFilePath",
        m + "\\{Markers}\\EmptyUnlisted||EmptyKey,InvalidKeyName",
        m + "\\{Markers}\\Implemented Categories||EmptyKey,InvalidKeyName",
        m + "\\{Markers}\\Programmable|Value|UnknownValue,InvalidValueName",
        m + "\\{Markers}\\ShellEx||EmptyKey,InvalidKeyName",
        m + "\\{Threading}\\InprocServer32|ThreadingModel|InvalidValueData",
        m + "\\{TreatAs}\\TreatAs||InvalidReferenceCLSID,UnusedValue,InvalidValueData",
        u + "\\{UserClass}\\InprocServer32||InvalidValueData,InvalidFilePath",
    };
    // Only the expectation is sorted here, so the comparison holds only when Lines returns its
    // lines in sorted order.
    QStringList sorted = expected;
    sorted.sort();
    EXPECT_EQ(Lines(found), sorted);

    // The display texts: the missing file, nothing for an empty server, the missing class.
    for (const TFinding& f : found) {
        if (f.key.endsWith(QStringLiteral("{GoneDll}\\InprocServer32"))) {
            EXPECT_EQ(f.shown, QStringLiteral("C:\\Program Files\\App\\gone.dll"));
        } else if (f.key.endsWith(QStringLiteral("{EmptyServer}\\InprocServer32"))) {
            EXPECT_TRUE(f.shown.isEmpty());
        } else if (f.key.endsWith(QStringLiteral("{TreatAs}\\TreatAs"))) {
            EXPECT_EQ(f.shown, QStringLiteral("{NoSuchClass}"));
        } else if (f.name == QStringLiteral("Stray")) {
            EXPECT_EQ(f.data, QStringLiteral("text")) << "an unknown value shows what its deletion removes";
        }
    }
}

TEST_F(ComAnalyzerTest, ThreadedRunFindsTheSame)
{
    TClassScanRegForInvalidActiveCOM a;
    // Both runs use the same planted machine, so any difference in the lines comes from the
    // threaded path alone.
    EXPECT_EQ(RunThreaded(TEntryType::etInvalidActiveCOM), Lines(RunAnalyzer(a)));
}

TEST_F(ComAnalyzerTest, StartKeysByHives)
{
    TClassScanRegForInvalidActiveCOM a;
    // Without user hives there are nine keys: for each CLSID placement (plain,
    // Software\Wow6432Node\Classes, Software\Classes\Wow6432Node) the roots come as HKCU,
    // HKU\.default, HKLM, each path lowercased and ending in a backslash, all tagged 1.
    a.AddRoots(false);
    QStringList keys;
    for (int i = 0; i < a.KeysToScan.GetCount(); ++i)
        keys << a.KeysToScan.Entry(i)->wsRootName + a.KeysToScan.Entry(i)->wsKeyPath;
    const QStringList expected = {
        "HKEY_CURRENT_USER\\software\\classes\\clsid\\",
        "HKEY_USERS\\.default\\software\\classes\\clsid\\",
        "HKEY_LOCAL_MACHINE\\software\\classes\\clsid\\",
        "HKEY_CURRENT_USER\\software\\wow6432node\\classes\\clsid\\",
        "HKEY_USERS\\.default\\software\\wow6432node\\classes\\clsid\\",
        "HKEY_LOCAL_MACHINE\\software\\wow6432node\\classes\\clsid\\",
        "HKEY_CURRENT_USER\\software\\classes\\wow6432node\\clsid\\",
        "HKEY_USERS\\.default\\software\\classes\\wow6432node\\clsid\\",
        "HKEY_LOCAL_MACHINE\\software\\classes\\wow6432node\\clsid\\",
    };
    EXPECT_EQ(keys, expected);
    for (int i = 0; i < a.KeysToScan.GetCount(); ++i)
        EXPECT_EQ(a.KeysToScan.Entry(i)->iRootTag, 1);

    // With the users' hives: the default user's key and each user's classes hive.
    a.AddRoots(true);
    keys.clear();
    for (int i = 0; i < a.KeysToScan.GetCount(); ++i)
        keys << a.KeysToScan.Entry(i)->wsRootName + a.KeysToScan.Entry(i)->wsKeyPath;
    // The SID is lowercased because start key paths are stored lowercase.
    const QString sid = LowerCaseW(TTempMachine::UserSid());
    EXPECT_TRUE(keys.contains("HKEY_USERS\\" + sid + "_classes\\clsid\\")) << keys.join(' ').toStdString();
    EXPECT_TRUE(keys.contains("HKEY_USERS\\.default\\software\\classes\\clsid\\"));
    EXPECT_FALSE(keys.contains("HKEY_USERS\\" + sid + "\\software\\wow6432node\\classes\\clsid\\"));
    EXPECT_TRUE(keys.contains("HKEY_USERS\\" + sid + "_classes\\wow6432node\\clsid\\"));
}

} // namespace
