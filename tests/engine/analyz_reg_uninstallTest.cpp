#include "engine/analyz_reg_uninstall.h"

#include <gtest/gtest.h>

using namespace cvn;

namespace {

// ---------------------------------------------------------------------------------------------
// Rule tables

TEST(UninstallRules, Indications)
{
    using enum TUninstallIndication;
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

    EXPECT_TRUE(IsUpdateName(QStringLiteral("Security Update KB4023057")));
    EXPECT_TRUE(IsUpdateName(QStringLiteral("KB")));
    EXPECT_FALSE(IsUpdateName(QStringLiteral("kb4023057")));
    EXPECT_FALSE(IsUpdateName(QString()));
}

TEST(UninstallRules, InstallerSubKeys)
{
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("Folders")), TInstallerSubKeyRule::irFolders);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("SECURE")), TInstallerSubKeyRule::irSecure);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("UserData")), TInstallerSubKeyRule::irUserData);
    EXPECT_EQ(InstallerSubKeyRule(QStringLiteral("Components")), TInstallerSubKeyRule::irOther);

    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("components")), TUserDataSubKeyRule::udComponents);
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Patches")), TUserDataSubKeyRule::udPatches);
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Products")), TUserDataSubKeyRule::udProducts);
    EXPECT_EQ(UserDataSubKeyRule(QStringLiteral("Product")), TUserDataSubKeyRule::udOther);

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
