/*
 * Tests the uninstall analyzer, which covers both the Uninstall key and the Windows Installer
 * records. Table tests pin down the rule functions: which value names count as an indication,
 * which Installer and UserData sub-keys get their own rules, and which keys are Installer records.
 * A planted machine is then scanned, directly and in a pool thread, and the sorted findings are
 * compared with the expected ones. A further machine with key-security rules checks keys that
 * cannot be opened or written. A last test turns each finding into a list entry to check its risk
 * level and whether it is checked automatically.
 */
#include "engine/analyz_reg_uninstall.h"

#include "engine/analyz_reg_onebranchTestKit.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(UninstallRules, Indications)
{
    using enum TUninstallIndication;
    // The empty name is the default value, which holds an update name, and "NOREMOVE" shows that
    // flag names match in any case.
    const std::pair<const char*, TUninstallIndication> cases[] = {
        {"", uiUpdateName},
        {"SystemComponent", uiFlag},
        {"NOREMOVE", uiFlag},
        {"UninstallString", uiUninstallCmd},
        {"QuietUninstallString", uiUninstallCmd},
        {"ModifyPath", uiNone},
        {"DisplayName", uiNone},
        {"NoModify", uiNone},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(UninstallIndication(QString::fromLatin1(name)), kind) << name;

    // An update name must contain an uppercase "KB"; the two letters alone are enough, but
    // lowercase "kb" is not.
    EXPECT_TRUE(IsUpdateName(QStringLiteral("Security Update KB4023057")));
    EXPECT_TRUE(IsUpdateName(QStringLiteral("KB")));
    EXPECT_FALSE(IsUpdateName(QStringLiteral("kb4023057")));
    EXPECT_FALSE(IsUpdateName(QString()));
}

TEST(UninstallRules, InstallerSubKeys)
{
    // "SECURE" shows these names match in any case; any other name, such as Components, falls to
    // irOther.
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("Folders")), TInstallerSubKeyRule::irFolders);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("SECURE")), TInstallerSubKeyRule::irSecure);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("UserData")), TInstallerSubKeyRule::irUserData);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("Components")), TInstallerSubKeyRule::irOther);

    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("components")), TUserDataSubKeyRule::udComponents);
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Patches")), TUserDataSubKeyRule::udPatches);
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Products")), TUserDataSubKeyRule::udProducts);
    // "Product" is not a prefix match for Products, so it falls to udOther.
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Product")), TUserDataSubKeyRule::udOther);

    // Only LocalPackage, in any case, is treated as a patch package value; the empty name is not.
    EXPECT_TRUE(IsPatchPackageValue(QStringLiteral("localpackage")));
    EXPECT_FALSE(IsPatchPackageValue(QString()));
    EXPECT_FALSE(IsPatchPackageValue(QStringLiteral("PackageName")));
}

TEST(UninstallRules, InstallerRecordKeys)
{
    struct TCase
    {
        HKEY root;
        const char* path;
        bool record;
    };
    // A record is any key at or below Installer under HKLM, including the Wow6432Node form,
    // whatever its case or outer backslashes. "InstallerX" shows the match must be a whole path
    // segment.
    const TCase cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer", true},
        {HKEY_LOCAL_MACHINE, "\\software\\microsoft\\windows\\currentversion\\installer\\", true},
        {HKEY_LOCAL_MACHINE,
         "Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\X", true},
        {HKEY_LOCAL_MACHINE, "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders", true},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\X", false},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\InstallerX", false},
        {HKEY_LOCAL_MACHINE, "Software\\Classes\\Installer\\Products", false},
        {HKEY_LOCAL_MACHINE, "", false},
        {HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Installer", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(IsInstallerRecordKey(c.root, QString::fromLatin1(c.path)), c.record) << c.path;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The analyzer on a machine with planted entries

namespace {

using namespace cvn::test;

// Entries with a command, a set flag or an update default value carry an indication and must not
// be reported. NotRemovable0 sets its flag to zero, which counts as no indication, and Sub has a
// command but sits one level too deep.
const char* const UninstallSystem = R"REG([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall] 1700000000
"Stray"="x"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NameOnly] 1700000000
"DisplayName"="Only a name"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WithCommand] 1700000000
"DisplayName"="Has an uninstaller"
"UninstallString"="MsiExec.exe /X{1234}"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\SysComp] 1700000000
"DisplayName"="System component"
"SystemComponent"=dword:00000001

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NoRemove] 1700000000
"NoRemove"=dword:00000001

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NotRemovable0] 1700000000
"NoRemove"=dword:00000000

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Update] 1700000000
@="Security Update for Windows (KB123456)"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\GoneIcon] 1700000000
"DisplayName"="Icon gone"
"DisplayIcon"="C:\\Program Files\\Gone\\gone.ico"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WrongType] 1700000000
"DisplayName"="System component of the wrong type"
"SystemComponent"="1"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Empty] 1700000000

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WithSubKey\\Sub] 1700000000
"UninstallString"="C:\\Program Files\\App\\app.exe"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\Folders] 1700000000
"C:\\Program Files\\App\\"=""
"C:\\Program Files\\Gone\\"=""

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\C1] 1700000000
"P1"="C:\\Program Files\\App\\app.exe"
"P2"="C:\\Program Files\\Gone\\gone.dll"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Patches\\PA] 1700000000
"LocalPackage"="C:\\windows\\Installer\\gone.msp"
"Other"="C:\\Gone\\not-checked.txt"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Patches\\PB] 1700000000
"LocalPackage"="C:\\windows\\Installer\\here.msp"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\PR\\InstallProperties] 1700000000
"InstallLocation"="C:\\Program Files\\Gone\\"
"LocalPackage"="C:\\windows\\Installer\\here.msp"

[Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-19\\Patches] 1700000000
)REG";

// RunAnalyzer is called here without user hives, so this per-user entry never appears among the
// expected lines.
const char* const UninstallUser = R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\UserApp] 1700000000
"DisplayName"="Per-user app"
"UninstallString"="\"C:\\users\\Public\\app\\uninstall.exe\""
)";

class UninstallAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only these three files exist, so every path under Gone and gone.msp fails the file
        // check.
        m_machine.System(QString::fromUtf8(UninstallSystem))
            .User(QString::fromUtf8(UninstallUser))
            .File(QStringLiteral("Program Files/App/app.exe"))
            .File(QStringLiteral("windows/Installer/here.msp"))
            .File(QStringLiteral("users/Public/app/uninstall.exe"))
            .Open();
        PrepareScanTables();
    }
    void TearDown() override { ClearUserHives(); }

    TTempMachine m_machine;
};

TEST_F(UninstallAnalyzerTest, FindsExactlyThePlantedEntries)
{
    TClassScanRegForInvalidUninstall a;
    const std::vector<TFinding> found = RunAnalyzer(a);
    const QString u = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\uninstall");
    const QString i = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\installer");
    // PA's Other value is absent because only LocalPackage is checked, and S-1-5-19\Patches is
    // reported because it has no sub-keys or values.
    const QStringList expected = {
        u + "|Stray|UnknownValue,InvalidValueName",
        u + "\\Empty||EmptyKey,InvalidKeyName",
        u + "\\GoneIcon|DisplayIcon|InvalidValueData,InvalidFilePath",
        u + "\\NameOnly||UnknownKey,InvalidKeyName",
        u + "\\NotRemovable0||UnknownKey,InvalidKeyName",
        u + "\\WithSubKey\\Sub||UnknownKey,InvalidKeyName",
        u + "\\WrongType|SystemComponent|InvalidDataType,InvalidValueData",
        i + "\\Folders|C:\\Program Files\\Gone\\|InvalidValueName,InvalidFilePath",
        i + "\\UserData\\S-1-5-18\\Components\\C1|P2|InvalidInstallerComponent,InvalidValueData,InvalidFilePath",
        i + "\\UserData\\S-1-5-18\\Patches\\PA|LocalPackage|InvalidValueData,InvalidFilePath",
        i + "\\UserData\\S-1-5-18\\Products\\PR\\InstallProperties|InstallLocation|InvalidValueData,InvalidFilePath",
        i + "\\UserData\\S-1-5-19\\Patches||EmptyKey,InvalidKeyName",
    };
    EXPECT_EQ(Lines(found), Sorted(expected));
}

TEST_F(UninstallAnalyzerTest, ThreadedRunFindsTheSame)
{
    TClassScanRegForInvalidUninstall a;
    // Compares the pool-thread run with a direct run on a fresh analyzer; both lists are sorted.
    EXPECT_EQ(RunThreaded(TEntryType::etInvalidUninstall), Lines(RunAnalyzer(a)));
}

// Uses its own machine because it needs a key-security file next to the planted hive.
TEST(UninstallAnalyzer, KeysThatCannotBeOpenedOrChanged)
{
    TTempMachine m;
    m.System(QStringLiteral(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Locked] 1700000000
"UninstallString"="x.exe"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ReadOnly] 1700000000
"DisplayName"="x"

[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ReadOnlyEmpty] 1700000000
)"));
    // The layer's key security: an entry listed by its parent but unopenable, and read-only ones.
    QFile rules(m.HostPath(QStringLiteral("corvenna-keysecurity.txt")));
    ASSERT_TRUE(rules.open(QIODevice::WriteOnly));
    // Each rule line is a key path, a tab and an access word: "none" means the key cannot be
    // opened, and "ro" means read-only.
    rules.write("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Locked\tnone\n"
                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ReadOnly\tro\n"
                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ReadOnlyEmpty\tro\n");
    rules.close();
    // The rules file is written before Open, so the machine is opened with the rules in place.
    m.Open();
    PrepareScanTables();
    TClassScanRegForInvalidUninstall a;
    const std::vector<TFinding> found = RunAnalyzer(a);
    // The unopenable entry is reported once (not again as an entry without indication).
    const QString u = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\currentversion\\uninstall\\");
    // Locked has an uninstall command but cannot be opened, so it gives a single UnknownKey line;
    // the read-only keys are reported as usual.
    EXPECT_EQ(Lines(found), Sorted({u + "Locked||UnknownKey,InvalidKeyName", u + "ReadOnly||UnknownKey,InvalidKeyName",
                                    u + "ReadOnlyEmpty||EmptyKey,InvalidKeyName"}));
    // Each finding carries the write access of its own key.
    for (const TFinding& f : found)
        EXPECT_FALSE(f.write) << f.key.toStdString();
}

// Every Installer record gets risk level 1 and stays unchecked, like the unknown keys and the
// stray value. Missing paths, wrong data types and empty Uninstall keys get level 0 and are
// checked automatically.
TEST_F(UninstallAnalyzerTest, InstallerRecordsAreNeverSafe)
{
    TClassScanRegForInvalidUninstall a;
    // Builds the entry list for this category, as found entries are added during a scan.
    std::unique_ptr<TEntries> list = CreateEntriesForType(TEntryType::etInvalidUninstall, nullptr, nullptr);
    QStringList lines;
    a.SetMode(
        false, 1,
        [&](TClassScanReg* w) {
            // ASSERT_NE inside the lambda returns only from the lambda, so later findings are
            // still processed.
            TEntry* e = AddFoundEntry(*list, w);
            ASSERT_NE(e, nullptr);
            // Sets the checked state from the auto-check rule, as a real list would.
            list->SetChecked(e, IsFoundEntryAutoChecked(e));
            lines << e->KeyPath + QLatin1Char('|') + e->ValueName + QLatin1Char('|') +
                         QString::number(int(e->RiskLevel)) + QLatin1Char('|') + (e->Checked ? "checked" : "-");
        },
        nullptr, nullptr);
    a.AddRoots(false);
    a.Scan();
    lines.sort();
    // Entry key paths carry no root name, unlike the key of a TFinding.
    const QString u = QStringLiteral("software\\microsoft\\windows\\currentversion\\uninstall");
    const QString i = QStringLiteral("software\\microsoft\\windows\\currentversion\\installer");
    const QStringList expected = {
        i + "\\Folders|C:\\Program Files\\Gone\\|1|-",
        i + "\\UserData\\S-1-5-18\\Components\\C1|P2|1|-",
        i + "\\UserData\\S-1-5-18\\Patches\\PA|LocalPackage|1|-",
        i + "\\UserData\\S-1-5-18\\Products\\PR\\InstallProperties|InstallLocation|1|-",
        i + "\\UserData\\S-1-5-19\\Patches||1|-",
        u + "|Stray|1|-",
        u + "\\Empty||0|checked",
        u + "\\GoneIcon|DisplayIcon|0|checked",
        u + "\\NameOnly||1|-",
        u + "\\NotRemovable0||1|-",
        u + "\\WithSubKey\\Sub||1|-",
        u + "\\WrongType|SystemComponent|0|checked",
    };
    EXPECT_EQ(lines, Sorted(expected));
}

} // namespace
