/*
 * Tests restore point creation and its result codes on a temporary machine. Each test writes a
 * version hive into the system registry, opens the machine, calls InitOSInfo so the Windows
 * version is read from it, and only then calls CreateRestorePointSysChange. GetRSTPErrorMessage
 * turns the returned code into text. The fixture starts every test with fresh COM security state
 * and a new trace handler, so TraceHas sees only that test's trace. It also clears any injected
 * restore point functions afterwards.
 */
#include "foundation/uRestorePoint.h"

#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Builds the system hive text: the CurrentVersion key with the given version and build number,
// plus a ProductOptions key whose ProductType is WinNT. Each key-path separator appears doubled in
// the resulting text.
QString VersionHive(const char* version, const char* build)
{
    return QStringLiteral("[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion] 1700000000\n"
                          "\"CurrentVersion\"=\"%1\"\n\"CurrentBuildNumber\"=\"%2\"\n\n"
                          "[System\\\\CurrentControlSet\\\\Control\\\\ProductOptions] 1700000000\n"
                          "\"ProductType\"=\"WinNT\"\n")
        .arg(QLatin1String(version), QLatin1String(build));
}

class RestorePointTest : public ::testing::Test
{
protected:
    // COM security is reset and the old handler freed before tracing is switched on and a new
    // handler installed. Without this, text from an earlier test would still be present and could
    // satisfy TraceHas.
    void SetUp() override
    {
        ResetComSecurity();
        FreeTraceHandler();
        SetTraceEnabled(true);
        InitTraceHandler(0);
    }
    // Restores the default restore point functions, so a table injected by one test never reaches
    // the next.
    void TearDown() override
    {
        SetSrClientFunctionsForTests(nullptr);
        ResetComSecurity();
        FreeTraceHandler();
    }
    // Plain substring search over everything traced since SetUp.
    static bool TraceHas(const char* text) { return TraceHandler()->GetTraceText().contains(text); }
};

// Counts calls to FailingBegin; a test sets it to 0 before the call it measures.
int g_calls = 0;
// A begin function that always fails and leaves 1058 in nStatus, the code
// CreateRestorePointSysChange is expected to return.
bool FailingBegin(const RESTOREPOINTINFOW*, STATEMGRSTATUS* status)
{
    ++g_calls;
    status->nStatus = 1058;
    return false;
}
// Stubs that succeed: SetA returns true and Remove returns 0, so the table's other entries never
// cause a failure of their own.
bool SetA(const RESTOREPOINTINFOA*, STATEMGRSTATUS*)
{
    return true;
}
DWORD Remove(DWORD)
{
    return 0;
}

} // namespace

TEST_F(RestorePointTest, CreatesACompletePoint)
{
    TTempMachine m;
    m.System(VersionHive("6.1", "7601")).Open();
    InitOSInfo();
    // On a 6.1 machine the call succeeds (0) and leaves exactly one complete point of type
    // MODIFY_SETTINGS. The trace records the description and the COM security call.
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("Corvenna: before fixing 12 entries")), 0u);
    const QList<TRestorePoint> points = ListRestorePoints();
    ASSERT_EQ(points.size(), 1);
    EXPECT_TRUE(points[0].Complete);
    EXPECT_EQ(points[0].Type, MODIFY_SETTINGS);
    EXPECT_TRUE(TraceHas("before procSRSetRestorePointW = Corvenna: before fixing 12 entries"));
    EXPECT_TRUE(TraceHas("before procSRSetRestorePointW 2"));
    EXPECT_TRUE(TraceHas("CreateRestorePointSysChange: 0"));
    EXPECT_TRUE(ComSecurityLog().contains(QStringLiteral("CoInitializeSecurity 5 6 2 12288")));

    // A description longer than the field is cut to the 255 characters that fit.
    EXPECT_EQ(CreateRestorePointSysChange(QString(300, QLatin1Char('d'))), 0u);
    // 300 characters go in and 255 come back, the last point in the list being the one just made.
    EXPECT_EQ(ListRestorePoints().constLast().Description.size(), 255);
    // The second call finds COM security already set up; the trace notes this, yet the result is
    // still 0.
    EXPECT_TRUE(TraceHas("CoInitializeSecurity has already been called")) << "the second set-up is too late but fine";
}

TEST_F(RestorePointTest, ResultCodes)
{
    {
        TTempMachine m;
        // Version 5.0 is refused with rstpWinVersion. The inner scope destroys this machine before
        // the next one is made.
        m.System(VersionHive("5.0", "2195")).Open();
        InitOSInfo();
        EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), rstpWinVersion);
    }
    TTempMachine m;
    m.System(VersionHive("5.1", "2600")).Open();
    InitOSInfo();
    // A table whose third entry is null gives rstpNoLibrary, although the first two functions are
    // present.
    TSrClientFunctions noRemove{&SetA, &FailingBegin, nullptr};
    SetSrClientFunctionsForTests(&noRemove);
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), rstpNoLibrary);

    // A begin call that fails is not ended.
    TSrClientFunctions failing{&SetA, &FailingBegin, &Remove};
    SetSrClientFunctionsForTests(&failing);
    g_calls = 0;
    // The status the failing begin call leaves is returned as the result, and the begin is made
    // only once.
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), 1058u);
    EXPECT_EQ(g_calls, 1);
    EXPECT_TRUE(TraceHas("SRSetRestorePointW returned error code: 1058; "));
    // Back to the default functions, so the COM cases below use the normal path.
    SetSrClientFunctionsForTests(nullptr);

    // COM in another mode still goes on; a COM failure or a refused security set-up gives 70.
    ScriptCoInitializeEx(RPC_E_CHANGED_MODE);
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), 0u);
    ScriptCoInitializeEx(E_OUTOFMEMORY);
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), rstpComFailed);
    ScriptCoInitializeSecurity(E_INVALIDARG);
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), rstpComFailed);
    EXPECT_TRUE(TraceHas("CoInitializeSecurity: Invalid arguments"));
    EXPECT_TRUE(TraceHas("InitializeCOMSecurity failed"));

    // No machine to keep points in: no service.
    TMachine::Close();
    EXPECT_EQ(CreateRestorePointSysChange(QStringLiteral("x")), rstpNoLibrary);
}

TEST_F(RestorePointTest, ErrorTexts)
{
    QString text = QStringLiteral("old");
    // Code 0 clears the text rather than leaving "old" in place.
    GetRSTPErrorMessage(text, 0);
    EXPECT_TRUE(text.isEmpty());
    const std::pair<std::uint32_t, const char*> table[] = {
        {10, "Windows version is not supported"},
        {20, "Could not load API library: SrClient.dll"},
        {30, "no SRSetRestorePointW function found"},
        {70, "Error in COM initialization"},
    };
    for (auto [code, expected] : table) {
        GetRSTPErrorMessage(text, code);
        EXPECT_EQ(text, QString::fromLatin1(expected)) << code;
    }
    // Code 5 is not in the table, so the system's message is used; it ends in CR LF.
    GetRSTPErrorMessage(text, 5);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n"))) << "the system's own text";
    GetRSTPErrorMessage(text, 987654);
    // An unknown code yields text starting with this prefix, spelled exactly as the code produces
    // it.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Unknow error code: 987654"))) << text.toStdString();
}

// A failure is told as what happened: a machine whose system.reg cannot be read is not said to run an
// unsupported Windows, and a restore point that cannot be written says where and why.
TEST_F(RestorePointTest, AFailureSaysWhatHappened)
{
    {
        TTempMachine m;
        m.System(VersionHive("6.1", "7601"));
        m.WriteHives();
        ASSERT_TRUE(QFile::remove(m.HostPath(QStringLiteral("system.reg"))));
        // system.reg is replaced by a FIFO, so no regular file is left to read the hive from. The
        // version check then fails with rstpWinVersion, but the message must name system.reg.
        ASSERT_EQ(::mkfifo(QFile::encodeName(m.HostPath(QStringLiteral("system.reg"))).constData(), 0600), 0);
        m.Open();
        InitOSInfo();
        const std::uint32_t code = CreateRestorePointSysChange(QStringLiteral("x"));
        EXPECT_EQ(code, rstpWinVersion);
        QString text;
        GetRSTPErrorMessage(text, code);
        EXPECT_TRUE(text.contains(QStringLiteral("system.reg"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("not supported"))) << text.toStdString();
        TMachine::Close();
    }
    TTempMachine m;
    // A plain file sits where the restorepoints folder belongs, so writing the point fails with
    // ERROR_WRITE_FAULT_RP, and the text names that path.
    m.System(VersionHive("6.1", "7601")).File(QStringLiteral("../restorepoints"), "a file in the folder's place");
    m.Open();
    InitOSInfo();
    const std::uint32_t code = CreateRestorePointSysChange(QStringLiteral("x"));
    EXPECT_EQ(code, ERROR_WRITE_FAULT_RP);
    QString text;
    GetRSTPErrorMessage(text, code);
    EXPECT_TRUE(text.contains(QStringLiteral("restorepoints"))) << text.toStdString();
    TMachine::Close();
    // OS info is read again once the machine is closed.
    InitOSInfo();
}

// A restore point that finds no room on the disk says so, not that the device cannot be written.
TEST_F(RestorePointTest, AFullDiskIsToldAsSuch)
{
    TTempMachine m;
    m.System(VersionHive("6.1", "7601"));
    m.Open();
    InitOSInfo();
    HKEY key = 0;
    // Creating a key leaves the registry with an unsaved change, so a save runs before the point
    // is written.
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Unsaved"), 0, KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(key);
    // The registry's own write before the point is the first to meet the full disk.
    TRegistryStore::SetSaveFaultHook(
        [](TRegistryStore::TSaveStep step, const QString&) { return step != TRegistryStore::TSaveStep::ssWriteHalf; });
    const std::uint32_t code = CreateRestorePointSysChange(QStringLiteral("x"));
    TRegistryStore::SetSaveFaultHook(nullptr);
    EXPECT_EQ(code, ERROR_WRITE_FAULT_RP);
    QString text;
    GetRSTPErrorMessage(text, code);
    EXPECT_TRUE(text.startsWith(QStringLiteral("There is not enough space on the disk."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("cannot write to the specified device"))) << text.toStdString();
    TMachine::Close();
    InitOSInfo();
}
