// Other users' hives in a scan: a second profile's hive is loaded, its entries are found under
// HKEY_USERS\<sid> like those of the logged-on user, and it is unloaded again afterwards.

#include "engine/analyz_reg3.h"
#include "engine/analyz_reg_common.h"
#include "engine/uFilePathCheckW.h"
#include "foundation/uHiveListDllHandler.h"
#include "foundation/uOSInfo.h"
#include "platform/uEnvironment.h"
#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

using namespace cvn;
using cvn::test::TTempMachine;
using enum TEntryType;

namespace {

// The SID of the second profile, the same one the ProfileList key in the test names.
const QString kOther = QStringLiteral("S-1-5-21-9-9-9-1001");

/// The run-entries analyzer with or without the users' hives; the found keys as "root\path\value".
QStringList ScanRunEntries(bool userHives)
{
    // The environment table is filled before the entries are created.
    FillEnvVarTable();
    auto list = CreateEntriesForType(etRunEntries, nullptr, nullptr);
    auto walker = NewCategoryAnalyzer(std::uint8_t(etRunEntries));
    QStringList found;
    walker->SetMode(
        false, list->CountLevel,
        [&](TClassScanReg* w) {
            // Only entries that AddFoundEntry accepts are recorded; the root is prefixed so that
            // HKEY_USERS\<sid> shows in the text.
            if (TEntry* e = AddFoundEntry(*list, w))
                found << w->wsRegRootKey + "\\" + e->KeyPath + "\\" + e->ValueName;
        },
        nullptr, nullptr);
    auto* a = dynamic_cast<TClassScanRegA*>(walker.get());
    // FillUserHives runs before AddRoots, which then adds or leaves out the users' roots according
    // to the flag.
    TClassScanRegA::FillUserHives();
    a->AddRoots(userHives);
    walker->Scan();
    // Sorting makes the result independent of scan order, so the lists at the end can be compared
    // as wholes.
    found.sort();
    return found;
}

} // namespace

TEST(UserHivesScanTest, SecondProfileIsLoadedScannedAndUnloaded)
{
    TTempMachine m;
    m.System(R"([Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-9-9-9-1001] 1700000000
"ProfileImagePath"="C:\\users\\bob"
)")
        .User(R"([Software\\Microsoft\\Windows\\CurrentVersion\\Run] 1700000000
"Mine"="C:\\gone\\mine.exe"
)")
        .File("users/bob/NTUSER.DAT",
              "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-9-9-9-1001\n\n#arch=win64\n\n"
              "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] "
              "1700000000\n\"Bobs\"=\"C:\\\\gone\\\\bob.exe\"\n")
        .Open();

    const QStringList before = ScanRunEntries(true);
    ASSERT_EQ(before.size(), 1) << before.join("\n").toStdString();
    // Before the hive is loaded, only the logged-on user's "Mine" is found.
    EXPECT_FALSE(before[0].contains(kOther, Qt::CaseInsensitive));
    {
        // The scope ends before the last check, so the final scan runs after the hives object is
        // gone.
        THiveListDll hives(nullptr, true, QString(), QString());
        ASSERT_TRUE(hives.ReadHivesToLoad());
        ASSERT_TRUE(hives.BackupHivesToLoad("C:\\backups\\undo"));
        ASSERT_TRUE(hives.LoadUserHives(false)) << hives.LastError().toStdString();
        const QStringList during = ScanRunEntries(true);
        ASSERT_EQ(during.size(), 2) << during.join("\n").toStdString();
        EXPECT_TRUE(during.filter(kOther, Qt::CaseInsensitive).size() == 1 &&
                    during.filter(kOther, Qt::CaseInsensitive)[0].endsWith("\\Bobs"))
            << during.join("\n").toStdString();
        EXPECT_EQ(ScanRunEntries(false).size(), 1) << "without the users' hives only the own user is scanned";
        // The hive must be unloaded here, or the final scan would still find Bobs.
        ASSERT_TRUE(hives.UnloadUserHives(true, false)) << hives.LastError().toStdString();
    }
    EXPECT_EQ(ScanRunEntries(true), before) << "the hive is gone again";
}
