#include "platform/uRestorePoints.h"

#include "platform/uBootFileChanges.h"
#include "platform/uComSecurity.h"
#include "platform/uMachine.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QFile>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

RESTOREPOINTINFOW Request(DWORD event, DWORD type, std::int64_t sequence, const QString& description)
{
    RESTOREPOINTINFOW r;
    r.dwEventType = event;
    r.dwRestorePtType = type;
    r.llSequenceNumber = sequence;
    for (qsizetype i = 0; i < description.size() && i < MAX_DESC_W - 1; ++i)
        r.szDescription[i] = description[i].unicode();
    return r;
}

DWORD ReadDword(const QString& name)
{
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvenna"), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD value = 0, size = 4, type = 0;
    RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

void WriteDword(const QString& name, DWORD value)
{
    HKEY key = 0;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Corvenna"), 0, KEY_ALL_ACCESS, &key, nullptr),
        ERROR_SUCCESS);
    RegSetValueExW(key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
}

} // namespace

// A point holds the registry as it was, unsaved changes included; put back at the next opening.
TEST(RestorePointsTest, PointIsTakenAndPutBackAtTheNextOpening)
{
    TTempMachine m;
    m.User(QStringLiteral("[Software\\\\Corvenna] 1700000000\n\"Level\"=dword:00000001\n")).Open();
    WriteDword(QStringLiteral("Level"), 2); // not flushed yet
    STATEMGRSTATUS status;
    RESTOREPOINTINFOW begin =
        Request(BEGIN_SYSTEM_CHANGE, MODIFY_SETTINGS, 0, QStringLiteral("Before fixing \u00e9\ttab"));
    ASSERT_TRUE(SRSetRestorePointW(&begin, &status));
    EXPECT_EQ(status.nStatus, 0u);
    EXPECT_EQ(status.llSequenceNumber, 1);
    QList<TRestorePoint> points = ListRestorePoints();
    ASSERT_EQ(points.size(), 1);
    EXPECT_FALSE(points[0].Complete);
    EXPECT_EQ(points[0].Description, QStringLiteral("Before fixing \u00e9\ttab"));
    EXPECT_EQ(points[0].Type, MODIFY_SETTINGS);
    RESTOREPOINTINFOW end = Request(END_SYSTEM_CHANGE, MODIFY_SETTINGS, status.llSequenceNumber, QString());
    ASSERT_TRUE(SRSetRestorePointW(&end, &status));
    EXPECT_TRUE(ListRestorePoints()[0].Complete);
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("restorepoints/RP1/user.reg"))));
    EXPECT_TRUE(QFile::exists(m.HostPath(QStringLiteral("restorepoints/RP1/system.reg"))));

    WriteDword(QStringLiteral("Level"), 3);
    QString why;
    ASSERT_TRUE(ScheduleRestoreFromPoint(1, &why)) << why.toStdString();
    EXPECT_FALSE(ScheduleRestoreFromPoint(7, &why));
    TMachine::Close(); // writes Level 3 back; the point goes over it at the next opening

    m.Open(); // opening the machine puts the point's hives back before the registry is read
    EXPECT_EQ(ReadDword(QStringLiteral("Level")), 2u);
    EXPECT_FALSE(QFileInfo::exists(m.Path() + QStringLiteral("/pending-file-changes.txt")));
}

TEST(RestorePointsTest, EndCancelAndRemove)
{
    TTempMachine m;
    m.Open();
    STATEMGRSTATUS status;
    RESTOREPOINTINFOW begin = Request(BEGIN_SYSTEM_CHANGE, MODIFY_SETTINGS, 0, QStringLiteral("one"));
    ASSERT_TRUE(SRSetRestorePointW(&begin, &status));
    ASSERT_TRUE(SRSetRestorePointW(&begin, &status));
    EXPECT_EQ(status.llSequenceNumber, 2);
    RESTOREPOINTINFOW cancel = Request(END_SYSTEM_CHANGE, CANCELLED_OPERATION, 2, QString());
    EXPECT_TRUE(SRSetRestorePointW(&cancel, &status));
    EXPECT_EQ(ListRestorePoints().size(), 1);
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("restorepoints/RP2"))));
    RESTOREPOINTINFOW unknown = Request(END_SYSTEM_CHANGE, MODIFY_SETTINGS, 9, QString());
    EXPECT_FALSE(SRSetRestorePointW(&unknown, &status));
    EXPECT_EQ(status.nStatus, ERROR_INVALID_DATA_RP);
    QString why;
    EXPECT_FALSE(ScheduleRestoreFromPoint(1, &why)) << "an open point is not put back";
    EXPECT_EQ(SRRemoveRestorePoint(1), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(SRRemoveRestorePoint(1), ERROR_INVALID_DATA_RP);
    EXPECT_TRUE(ListRestorePoints().isEmpty());
    EXPECT_FALSE(SRSetRestorePointW(nullptr, &status));

    RESTOREPOINTINFOA ansi;
    ansi.dwEventType = BEGIN_SYSTEM_CHANGE;
    ansi.dwRestorePtType = APPLICATION_INSTALL;
    std::memcpy(ansi.szDescription, "Caf\xe9", 5);
    EXPECT_TRUE(SRSetRestorePointA(&ansi, &status));
    EXPECT_EQ(ListRestorePoints().constLast().Description, QStringLiteral("Caf\u00e9"));
    TMachine::Close();
    EXPECT_FALSE(SRSetRestorePointW(&begin, &status));
    EXPECT_EQ(status.nStatus, ERROR_SERVICE_DISABLED);
}

TEST(RestorePointsTest, ComSecurityRecordsAndAnswersAsWindows)
{
    ResetComSecurity();
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(COINIT_MULTITHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    }).join();
    EXPECT_EQ(CoInitializeSecurity(5, 6, 2, 0x3000), S_OK);
    EXPECT_EQ(CoInitializeSecurity(5, 6, 2, 0x3000), RPC_E_TOO_LATE);
    ScriptCoInitializeSecurity(E_INVALIDARG);
    EXPECT_EQ(CoInitializeSecurity(5, 6, 2, 0x3000), E_INVALIDARG);
    EXPECT_EQ(ComSecurityLog().size(), 6);
    ResetComSecurity();
}
