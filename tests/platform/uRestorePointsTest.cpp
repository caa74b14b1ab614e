#include "platform/uRestorePoints.h"

#include "platform/uBootFileChanges.h"
#include "platform/uComSecurity.h"
#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include <sys/stat.h>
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
    EXPECT_FALSE(QFile::exists(m.HostPath(QStringLiteral("restorepoints/RP2.part"))));
    RESTOREPOINTINFOW unknown = Request(END_SYSTEM_CHANGE, MODIFY_SETTINGS, 9, QString());
    EXPECT_FALSE(SRSetRestorePointW(&unknown, &status));
    EXPECT_EQ(status.nStatus, ERROR_INVALID_DATA_RP);
    QString why;
    EXPECT_FALSE(ScheduleRestoreFromPoint(1, &why)) << "an open point is not put back";
    EXPECT_EQ(SRRemoveRestorePoint(1), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(SRRemoveRestorePoint(1), ERROR_INVALID_DATA_RP);
    EXPECT_TRUE(QDir(m.HostPath(QStringLiteral("restorepoints")))
                    .entryList({QStringLiteral("RP*")}, QDir::AllEntries)
                    .isEmpty());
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

namespace {

bool Begin(std::int64_t* sequence = nullptr)
{
    STATEMGRSTATUS status;
    RESTOREPOINTINFOW begin = Request(BEGIN_SYSTEM_CHANGE, MODIFY_SETTINGS, 0, QStringLiteral("point"));
    if (!SRSetRestorePointW(&begin, &status))
        return false;
    RESTOREPOINTINFOW end = Request(END_SYSTEM_CHANGE, MODIFY_SETTINGS, status.llSequenceNumber, QString());
    if (sequence)
        *sequence = status.llSequenceNumber;
    return SRSetRestorePointW(&end, &status);
}

/// Makes points 1 and 2 on the machine `m`, closes it again and gives the folder of its points.
void MakeTwoPoints(TTempMachine& m, QString* points)
{
    m.Open();
    ASSERT_TRUE(Begin());
    ASSERT_TRUE(Begin());
    TMachine::Close();
    *points = m.HostPath(QStringLiteral("restorepoints"));
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

/// Every file below `folder` with its content, for telling that nothing there changed.
QStringList Snapshot(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        out << path + QLatin1Char('=') +
                   (info.isFile() && !info.isSymLink() ? QString::fromLatin1(ReadFile(path).toHex()) : QString());
    }
    out.sort();
    return out;
}

} // namespace

// Links, pipes and huge files planted in the restore points' folder lead no write out of the machine and
// make no call wait. A link in the folder's place is refused with what is wrong; an index that cannot be
// one is put aside as it stands and a point is made beside it (see
// AnIndexThatIsNoRegularFileOrTooBigIsSetAsideAndANewPointIsMade); once the plant is gone a point is
// made again.
TEST(RestorePointsTest, LinksAndPipesInTheRestorePointsReachNothingOutside)
{
    struct TPlant
    {
        const char* what;
        std::function<void(TTempMachine& m, const QString& outside)> plant;
        bool begins; ///< a point can still be made beside it
    };
    const auto points = [](TTempMachine& m) { return m.HostPath(QStringLiteral("restorepoints")); };
    const TPlant plants[] = {
        {"the folder is a link", [&](TTempMachine& m, const QString& o) { ASSERT_TRUE(QFile::link(o, points(m))); },
         false},
        {"a part folder is a link",
         [&](TTempMachine& m, const QString& o) {
             ASSERT_TRUE(QDir().mkpath(points(m)));
             ASSERT_TRUE(QFile::link(o, points(m) + QStringLiteral("/RP1.part")));
         },
         true},
        {"the index is a link",
         [&](TTempMachine& m, const QString& o) {
             ASSERT_TRUE(QDir().mkpath(points(m)));
             ASSERT_TRUE(QFile::link(o + QStringLiteral("/victim.txt"), points(m) + QStringLiteral("/index.txt")));
         },
         true},
        {"the index is a pipe",
         [&](TTempMachine& m, const QString&) {
             ASSERT_TRUE(QDir().mkpath(points(m)));
             ASSERT_EQ(::mkfifo(QFile::encodeName(points(m) + QStringLiteral("/index.txt")).constData(), 0600), 0);
         },
         true},
        {"the maker's note is a link",
         [&](TTempMachine& m, const QString& o) {
             ASSERT_TRUE(QDir().mkpath(points(m)));
             ASSERT_TRUE(QFile::link(o + QStringLiteral("/victim.txt"), points(m) + QStringLiteral("/making.txt")));
         },
         true},
        {"the maker's note is a folder",
         [&](TTempMachine& m, const QString&) {
             ASSERT_TRUE(QDir().mkpath(points(m) + QStringLiteral("/making.txt")));
         },
         true},
        {"the index is huge",
         [&](TTempMachine& m, const QString&) {
             ASSERT_TRUE(QDir().mkpath(points(m)));
             QFile f(points(m) + QStringLiteral("/index.txt"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             ASSERT_TRUE(f.resize(qint64(5) << 30));
         },
         true},
    };
    for (const TPlant& p : plants) {
        SCOPED_TRACE(p.what);
        TTempMachine m;
        m.Open();
        QTemporaryDir outside;
        ASSERT_TRUE(WriteFile(outside.path() + QStringLiteral("/victim.txt"), "CORVENNA RESTORE POINTS 1\n"));
        ASSERT_TRUE(WriteFile(outside.path() + QStringLiteral("/system.reg"), "outside"));
        p.plant(m, outside.path());
        const QStringList before = Snapshot(outside.path());
        std::int64_t sequence = 0;
        EXPECT_EQ(Begin(&sequence), p.begins);
        if (!p.begins) {
            EXPECT_FALSE(RestorePointFailure().isEmpty());
            EXPECT_TRUE(RestorePointFailure().contains(QStringLiteral("restorepoints")))
                << RestorePointFailure().toStdString();
        }
        (void)ListRestorePoints();
        EXPECT_EQ(Snapshot(outside.path()), before) << "nothing outside the machine changed";
        TMachine::Close();
        m.Open(); // the opening sweeps what it may, and never through a link
        EXPECT_EQ(Snapshot(outside.path()), before);
        // The plant gone, points are made again.
        QFile::remove(points(m));
        QFile::remove(points(m) + QStringLiteral("/index.txt"));
        QFile::remove(points(m) + QStringLiteral("/RP1.part"));
        QFile::remove(points(m) + QStringLiteral("/making.txt"));
        QDir().rmdir(points(m) + QStringLiteral("/making.txt"));
        EXPECT_TRUE(Begin()) << RestorePointFailure().toStdString();
        TMachine::Close();
    }
}

namespace {

struct TPlant2
{
    const char* what;
    std::function<void(const QString& point, const QString& outside)> plant;
};

} // namespace

// A point's copies that are links, pipes, devices or no copies of their hives are not put back: the
// put-back is refused before anything is queued.
TEST(RestorePointsTest, APointWhoseCopiesAreNotItsHivesIsNotPutBack)
{
    const TPlant2 plants[] = {
        {"the point folder is a link",
         [](const QString& point, const QString& o) {
             ASSERT_TRUE(QDir(point).removeRecursively());
             ASSERT_TRUE(QFile::link(o, point));
         }},
        {"a copy is a link to a device",
         [](const QString& point, const QString&) {
             ASSERT_TRUE(QFile::remove(point + QStringLiteral("/system.reg")));
             ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), point + QStringLiteral("/system.reg")));
         }},
        {"a copy is a pipe",
         [](const QString& point, const QString&) {
             ASSERT_TRUE(QFile::remove(point + QStringLiteral("/system.reg")));
             ASSERT_EQ(::mkfifo(QFile::encodeName(point + QStringLiteral("/system.reg")).constData(), 0600), 0);
         }},
        {"a copy is another hive",
         [](const QString& point, const QString&) {
             ASSERT_TRUE(QFile::remove(point + QStringLiteral("/system.reg")));
             ASSERT_TRUE(QFile::copy(point + QStringLiteral("/user.reg"), point + QStringLiteral("/system.reg")));
         }},
        {"a copy is no hive",
         [](const QString& point, const QString&) {
             ASSERT_TRUE(WriteFile(point + QStringLiteral("/system.reg"), "not a hive"));
         }},
    };
    for (const TPlant2& p : plants) {
        SCOPED_TRACE(p.what);
        TTempMachine m;
        m.System(QStringLiteral("[Software\\\\Acme] 1700000000\n\"v\"=\"1\"\n")).Open();
        ASSERT_TRUE(Begin()) << RestorePointFailure().toStdString();
        QTemporaryDir outside;
        ASSERT_TRUE(QFile::copy(m.HostPath(QStringLiteral("restorepoints/RP1/system.reg")),
                                outside.path() + QStringLiteral("/system.reg")));
        p.plant(m.HostPath(QStringLiteral("restorepoints/RP1")), outside.path());
        QString why;
        EXPECT_FALSE(ScheduleRestoreFromPoint(1, &why));
        EXPECT_TRUE(why.contains(QStringLiteral("system.reg")) || why.contains(QStringLiteral("RP1")))
            << why.toStdString();
        EXPECT_FALSE(why.contains(QStringLiteral("/proc/self/fd")))
            << "the point is named by its path: " << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt")))) << "nothing queued";
        TMachine::Close();
    }
}

// What a writer killed while it made a point left (its ".part" folder, a temporary index) goes at the next
// opening, and the next point is made and numbered anew. A folder of a point's name that the index does not
// name and that holds no record of its own is no leftover for sure: it stays as it is, unlisted, and the
// numbering goes past it.
TEST(RestorePointsTest, WhatAKilledWriterLeftGoesAndTheNextPointIsMade)
{
    TTempMachine m;
    m.Open();
    ASSERT_TRUE(Begin());
    TMachine::Close();
    const QString points = m.HostPath(QStringLiteral("restorepoints"));
    ASSERT_TRUE(QDir().mkpath(points + QStringLiteral("/RP2.part")));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/RP2.part/system.reg"), "half"));
    ASSERT_TRUE(QDir().mkpath(points + QStringLiteral("/RP3")));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/RP3/system.reg"), "whole, but of no record"));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/.index.txt.Ab12Cd"), "half an index"));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/notes.txt"), "the user's"));
    m.Open();
    QStringList left = QDir(points).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("RP1"), QStringLiteral("RP3"), QStringLiteral("index.txt"),
                                 QStringLiteral("notes.txt")}));
    EXPECT_EQ(ReadFile(points + QStringLiteral("/RP3/system.reg")), "whole, but of no record");
    EXPECT_EQ(ListRestorePoints().size(), 1);
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 4);
    EXPECT_EQ(ListRestorePoints().size(), 2);

    // Leftovers made while the machine is open go with the next creation.
    ASSERT_TRUE(QDir().mkpath(points + QStringLiteral("/RP5.part")));
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 5);
    EXPECT_TRUE(QFileInfo(points + QStringLiteral("/RP5")).isDir());
    EXPECT_FALSE(QFileInfo::exists(points + QStringLiteral("/RP5.part")));
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP3/system.reg")));
}

// A whole point that an intact index leaves out (a kill between the rename of its ".part" folder and the
// index write, an older index put back, a line removed) is the user's point: its folder holds its own record,
// so an opening, or the next point, enters it in the index again with its description and tells it; it is
// never removed, and no later point takes its number. The point a killed maker was making (its note names
// it) is entered without a word: the user asked for it.
TEST(RestorePointsTest, APointTheIndexLeavesOutIsEnteredAgainAndTold)
{
    for (const bool byOpening : {true, false}) {
        SCOPED_TRACE(byOpening ? "an opening" : "the next point");
        TTempMachine m;
        m.Open();
        STATEMGRSTATUS status;
        for (const char* description : {"first point", "second point", "third point"}) {
            RESTOREPOINTINFOW begin = Request(BEGIN_SYSTEM_CHANGE, APPLICATION_INSTALL, 0, description);
            ASSERT_TRUE(SRSetRestorePointW(&begin, &status)) << RestorePointFailure().toStdString();
            RESTOREPOINTINFOW end = Request(END_SYSTEM_CHANGE, APPLICATION_INSTALL, status.llSequenceNumber, {});
            ASSERT_TRUE(SRSetRestorePointW(&end, &status)) << RestorePointFailure().toStdString();
        }
        const QList<TRestorePoint> before = ListRestorePoints();
        ASSERT_EQ(before.size(), 3);
        TMachine::Close();
        const QString points = m.HostPath(QStringLiteral("restorepoints"));
        const QString index = points + QStringLiteral("/index.txt");
        QList<QByteArray> lines = ReadFile(index).split('\n');
        ASSERT_TRUE(lines[2].startsWith("2\t") && lines[3].startsWith("3\t"));
        lines.removeAt(3);
        lines.removeAt(2);
        ASSERT_TRUE(WriteFile(index, lines.join('\n')));
        ASSERT_TRUE(WriteFile(points + QStringLiteral("/making.txt"), "RP3\n"));
        (void)TakePendingHiveNotice(m.Path());
        m.Open();
        std::int64_t sequence = 0;
        if (!byOpening) {
            ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
        }
        const QString told = TakePendingHiveNotice(m.Path()).join(' ');
        for (const char* name : {"RP2", "RP3"}) {
            EXPECT_TRUE(
                QFileInfo::exists(points + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/system.reg")))
                << name;
            EXPECT_EQ(told.contains(QLatin1String(name)), QLatin1String(name) == QLatin1String("RP2"))
                << told.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(points + QStringLiteral("/making.txt")));
        const QList<TRestorePoint> after = ListRestorePoints();
        ASSERT_EQ(after.size(), byOpening ? 3 : 4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(after[i].Sequence, i + 1);
            EXPECT_EQ(after[i].Description, before[i].Description) << i;
            EXPECT_EQ(after[i].Created, before[i].Created) << i;
            EXPECT_TRUE(after[i].Complete) << i;
        }
        if (byOpening) {
            ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
        }
        EXPECT_EQ(sequence, 4);
        // Entered once: the next opening has nothing to tell.
        TMachine::Close();
        (void)TakePendingHiveNotice(m.Path());
        m.Open();
        EXPECT_TRUE(TakePendingHiveNotice(m.Path()).isEmpty());
        EXPECT_EQ(ListRestorePoints().size(), 4);
        TMachine::Close();
    }
}

// Without an index at all, as the first point's maker killed after its folder took its name leaves it, the
// opening reads an empty intact index: the point folder holding its own record is entered (without a word
// when the maker's note names it, told otherwise), the note goes, and one without a record stays unlisted.
// An opening with no point at all makes no folder and no index.
TEST(RestorePointsTest, TheFirstPointIsEnteredWhenNoIndexIsThere)
{
    {
        TTempMachine m;
        m.Open();
        TMachine::Close();
        m.Open();
        TMachine::Close();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("restorepoints"))));
        ASSERT_TRUE(QDir().mkpath(m.HostPath(QStringLiteral("restorepoints"))));
        m.Open();
        TMachine::Close();
        EXPECT_TRUE(QDir(m.HostPath(QStringLiteral("restorepoints")))
                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                        .isEmpty());
    }
    struct TCase
    {
        const char* what;
        QByteArray making; // the maker's note; empty: none
        bool told;
    };
    const TCase cases[] = {
        {"the maker's note names the point", "RP1\n", false},
        {"no maker's note", {}, true},
        {"the maker's note names another point", "RP2\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.Open();
        ASSERT_TRUE(Begin()) << RestorePointFailure().toStdString();
        const QList<TRestorePoint> before = ListRestorePoints();
        ASSERT_EQ(before.size(), 1);
        TMachine::Close();
        const QString points = m.HostPath(QStringLiteral("restorepoints"));
        ASSERT_TRUE(QFile::remove(points + QStringLiteral("/index.txt")));
        if (!c.making.isEmpty()) {
            ASSERT_TRUE(WriteFile(points + QStringLiteral("/making.txt"), c.making));
        }
        ASSERT_TRUE(QDir().mkpath(points + QStringLiteral("/RP5")));
        ASSERT_TRUE(WriteFile(points + QStringLiteral("/RP5/system.reg"), "whole, but of no record"));
        (void)TakePendingHiveNotice(m.Path());
        m.Open();
        const QString told = TakePendingHiveNotice(m.Path()).join(' ');
        EXPECT_EQ(told.contains(QStringLiteral("RP1")), c.told) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("RP5"))) << told.toStdString();
        EXPECT_FALSE(QFileInfo::exists(points + QStringLiteral("/making.txt")));
        const QList<TRestorePoint> after = ListRestorePoints();
        ASSERT_EQ(after.size(), 1);
        EXPECT_EQ(after[0].Sequence, 1);
        EXPECT_EQ(after[0].Description, before[0].Description);
        EXPECT_EQ(after[0].Created, before[0].Created);
        EXPECT_TRUE(after[0].Complete);
        EXPECT_EQ(ReadFile(points + QStringLiteral("/RP5/system.reg")), "whole, but of no record");
        // Entered once: the next opening has nothing to tell and the point can be put back.
        TMachine::Close();
        (void)TakePendingHiveNotice(m.Path());
        m.Open();
        EXPECT_TRUE(TakePendingHiveNotice(m.Path()).isEmpty());
        EXPECT_EQ(ListRestorePoints().size(), 1);
        QString why;
        EXPECT_TRUE(ScheduleRestoreFromPoint(1, &why)) << why.toStdString();
        TMachine::Close();
    }
}

// Sequence numbers are bounded: an index line past the bound is no point, an end call for such a number
// is refused, and no point is made past the bound.
TEST(RestorePointsTest, SequenceNumbersAreBounded)
{
    TTempMachine m;
    m.Open();
    const QString points = m.HostPath(QStringLiteral("restorepoints"));
    ASSERT_TRUE(QDir().mkpath(points));
    ASSERT_TRUE(
        WriteFile(points + QStringLiteral("/index.txt"),
                  "CORVENNA RESTORE POINTS 1\n9223372036854775807\t12\t2024-01-01T00:00:00Z\tcomplete\thuge\n"));
    EXPECT_TRUE(ListRestorePoints().isEmpty());
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 1);
    STATEMGRSTATUS status;
    RESTOREPOINTINFOW end = Request(END_SYSTEM_CHANGE, MODIFY_SETTINGS, 9223372036854775807LL, QString());
    EXPECT_FALSE(SRSetRestorePointW(&end, &status));
    EXPECT_EQ(status.nStatus, ERROR_INVALID_DATA_RP);

    ASSERT_TRUE(WriteFile(points + QStringLiteral("/index.txt"),
                          QStringLiteral("CORVENNA RESTORE POINTS 1\n%1\t12\t2024-01-01T00:00:00Z\tcomplete\tlast\n")
                              .arg(kMaxRestorePointSequence)
                              .toUtf8()));
    ASSERT_EQ(ListRestorePoints().size(), 1);
    // No number is left past the last one: the lowest free one is taken, never one past the bound (point 1,
    // which this index leaves out, is entered again and keeps its number).
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 2);
    EXPECT_EQ(ListRestorePoints().size(), 3);
}

// An index that is damaged names nothing for sure: the point folders stay (and are numbered past), only
// half-written ones go.
TEST(RestorePointsTest, ADamagedIndexLosesNoPointFolder)
{
    TTempMachine m;
    QString points;
    ASSERT_NO_FATAL_FAILURE(MakeTwoPoints(m, &points));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/index.txt"), "CORVENNA RESTORE POINTS 1\n1\tcut"));
    ASSERT_TRUE(QDir().mkpath(points + QStringLiteral("/RP3.part")));
    m.Open();
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP1/system.reg")));
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP2/system.reg")));
    EXPECT_FALSE(QFileInfo::exists(points + QStringLiteral("/RP3.part")));
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 3);
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP2/system.reg")));
    // The new index names them, so that no later opening takes them for leftovers.
    TMachine::Close();
    m.Open();
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP1/system.reg")));
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP2/system.reg")));
    EXPECT_EQ(ListRestorePoints().size(), 3);
}

// A point whose folder lacks a hive file of the machine is listed incomplete, naming the file, and its
// put-back is refused before anything is queued: the other hives are never put back alone.
TEST(RestorePointsTest, APointLackingAHiveIsIncompleteAndNothingOfItIsQueued)
{
    for (const QString& hive :
         {QStringLiteral("system.reg"), QStringLiteral("user.reg"), QStringLiteral("userdef.reg")}) {
        SCOPED_TRACE(hive.toStdString());
        TTempMachine m;
        m.Open();
        ASSERT_TRUE(Begin());
        ASSERT_TRUE(QFile::remove(m.HostPath(QStringLiteral("restorepoints/RP1/") + hive)));
        QList<TRestorePoint> points;
        QString why;
        ASSERT_TRUE(ReadRestorePoints(&points, &why)) << why.toStdString();
        ASSERT_EQ(points.size(), 1);
        EXPECT_FALSE(points[0].Complete);
        EXPECT_EQ(points[0].Lacking, QStringList{hive});
        EXPECT_FALSE(ScheduleRestoreFromPoint(1, &why));
        EXPECT_TRUE(why.contains(hive)) << why.toStdString();
        EXPECT_FALSE(QFileInfo::exists(m.HostPath(QStringLiteral("corvenna-pending/index.txt"))));
        // A hive the machine lacks too is not missed.
        TMachine::Close();
        ASSERT_TRUE(QFile::remove(m.HostPath(hive)));
        m.Open();
        ASSERT_TRUE(ReadRestorePoints(&points, &why)) << why.toStdString();
        EXPECT_TRUE(points[0].Complete);
        EXPECT_TRUE(ScheduleRestoreFromPoint(1, &why)) << why.toStdString();
    }
}

// An index whose first line is damaged is told and names nothing: no opening removes a point folder
// because of it. The next point puts it aside and enters every point folder in a new index.
TEST(RestorePointsTest, AnIndexWithADamagedFirstLineIsToldAndLosesNoPoint)
{
    TTempMachine m;
    QString points;
    ASSERT_NO_FATAL_FAILURE(MakeTwoPoints(m, &points));
    const QByteArray index = ReadFile(points + QStringLiteral("/index.txt"));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/index.txt"), "garbage\n" + index));
    m.Open();
    QList<TRestorePoint> listed;
    QString why;
    EXPECT_FALSE(ReadRestorePoints(&listed, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("damaged"))) << why.toStdString();
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 3);
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/index.txt.damaged-1")));
    EXPECT_TRUE(TakePendingHiveNotice(m.Path()).join(' ').contains(QStringLiteral("damaged")));
    TMachine::Close();
    m.Open(); // the opening's sweep
    for (const char* name : {"/RP1/system.reg", "/RP2/system.reg", "/RP3/system.reg"})
        EXPECT_TRUE(QFileInfo::exists(points + QLatin1String(name))) << name;
    ASSERT_TRUE(ReadRestorePoints(&listed, &why)) << why.toStdString();
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed[0].Description, QStringLiteral("point")) << "what the damaged index still named is kept";

    // Without any index the point folders there are entered in the next one too.
    TMachine::Close();
    ASSERT_TRUE(QFile::remove(points + QStringLiteral("/index.txt")));
    m.Open();
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    EXPECT_EQ(sequence, 4);
    TMachine::Close();
    m.Open();
    ASSERT_TRUE(ReadRestorePoints(&listed, &why)) << why.toStdString();
    EXPECT_EQ(listed.size(), 4);
    EXPECT_TRUE(QFileInfo::exists(points + QStringLiteral("/RP1/system.reg")));
}

// A damaged index may name a point whose folder is gone: the new index names only the points found, the
// notice counts only those and tells what it leaves out, and the index kept aside still holds that line.
TEST(RestorePointsTest, ADamagedIndexNamingAPointWithoutAFolderCountsOnlyThePointsFound)
{
    TTempMachine m;
    QString points;
    ASSERT_NO_FATAL_FAILURE(MakeTwoPoints(m, &points));
    ASSERT_TRUE(QDir(points + QStringLiteral("/RP2")).removeRecursively());
    const QByteArray index = ReadFile(points + QStringLiteral("/index.txt"));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/index.txt"), "garbage\n" + index));
    m.Open();
    (void)TakePendingHiveNotice(m.Path());
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    const QString told = TakePendingHiveNotice(m.Path()).join(' ');
    EXPECT_TRUE(told.contains(QStringLiteral("names the 1 restore point(s) found"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("1 restore point(s) it named have no folder"))) << told.toStdString();
    const QList<TRestorePoint> listed = ListRestorePoints();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].Sequence, 1);
    EXPECT_EQ(listed[1].Sequence, sequence);
    EXPECT_TRUE(QFileInfo(points + QStringLiteral("/RP%1").arg(sequence)).isDir());
    for (const TRestorePoint& p : listed)
        EXPECT_TRUE(p.Lacking.isEmpty()) << p.Sequence;
    EXPECT_EQ(ReadFile(points + QStringLiteral("/index.txt.damaged-1")), "garbage\n" + index);
}

// An index that no index of ours can be read from (a link, a pipe, a folder, a file over its cap) blocks
// no new point: as a damaged one, it is put aside as it stands (a link itself, never its target), told,
// and the new index names every point folder there.
TEST(RestorePointsTest, AnIndexThatIsNoRegularFileOrTooBigIsSetAsideAndANewPointIsMade)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString victim = outside.path() + QStringLiteral("/victim.txt");
    const struct
    {
        const char* what;
        std::function<void(const QString& index)> plant;
        std::function<bool(const QString& aside)> keptAsItStands;
    } cases[] = {
        {"a link", [&](const QString& index) { ASSERT_TRUE(QFile::link(victim, index)); },
         [&](const QString& aside) { return QFileInfo(aside).symLinkTarget() == victim; }},
        {"a pipe", [](const QString& index) { ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0); },
         [](const QString& aside) {
             struct stat st
             {
             };
             return ::lstat(QFile::encodeName(aside).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"a folder",
         [](const QString& index) {
             ASSERT_TRUE(QDir().mkpath(index));
             ASSERT_TRUE(WriteFile(index + QStringLiteral("/inner.txt"), "inner"));
         },
         [](const QString& aside) { return ReadFile(aside + QStringLiteral("/inner.txt")) == "inner"; }},
        {"a file over its cap",
         [](const QString& index) {
             ASSERT_TRUE(WriteFile(index, "CORVENNA RESTORE POINTS 1\n" + QByteArray((1 << 20) + 1, '\n')));
         },
         [](const QString& aside) { return QFileInfo(aside).size() > (1 << 20); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(victim, "outside"));
        TTempMachine m;
        QString points;
        ASSERT_NO_FATAL_FAILURE(MakeTwoPoints(m, &points));
        const QString index = points + QStringLiteral("/index.txt");
        ASSERT_TRUE(QFile::remove(index));
        c.plant(index);
        m.Open();
        (void)TakePendingHiveNotice(m.Path());
        QList<TRestorePoint> listed;
        QString why;
        EXPECT_FALSE(ReadRestorePoints(&listed, &why)) << "a listing tells it";
        std::int64_t sequence = 0;
        ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
        EXPECT_EQ(sequence, 3);
        const QString aside = points + QStringLiteral("/index.txt.damaged-1");
        EXPECT_TRUE(c.keptAsItStands(aside)) << "kept as it was";
        const QString told = TakePendingHiveNotice(m.Path()).join(' ');
        EXPECT_TRUE(told.contains(QStringLiteral("could not be used")) && told.contains(aside)) << told.toStdString();
        EXPECT_EQ(ReadFile(victim), "outside");
        TMachine::Close();
        m.Open(); // the opening's sweep keeps every point the new index names
        ASSERT_TRUE(ReadRestorePoints(&listed, &why)) << why.toStdString();
        ASSERT_EQ(listed.size(), 3);
        for (const char* name : {"/RP1/system.reg", "/RP2/system.reg", "/RP3/system.reg"})
            EXPECT_TRUE(QFileInfo::exists(points + QLatin1String(name))) << name;
        TMachine::Close();
    }
}

// A folder of the last number, planted beside an index that names it not, is no point: it is passed
// over, told and left alone, and the numbering goes on.
TEST(RestorePointsTest, AFolderOfTheLastNumberStopsNoPoint)
{
    TTempMachine m;
    m.Open();
    ASSERT_TRUE(Begin());
    const QString points = m.HostPath(QStringLiteral("restorepoints"));
    const QString last = points + QStringLiteral("/RP%1").arg(kMaxRestorePointSequence);
    ASSERT_TRUE(QDir().mkpath(last));
    ASSERT_TRUE(WriteFile(points + QStringLiteral("/index.txt"),
                          ReadFile(points + QStringLiteral("/index.txt")) + "bad line\n"));
    for (std::int64_t want : {2, 3}) {
        std::int64_t sequence = 0;
        ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
        EXPECT_EQ(sequence, want);
    }
    EXPECT_TRUE(QFileInfo(last).isDir());
    EXPECT_TRUE(TakePendingHiveNotice(m.Path()).join(' ').contains(QStringLiteral("RP2147483647")));
}

// A point keeps its own record in its folder: when its index is set aside (damaged, unreadable) or lost, the
// new index takes the point's type, time and description from there, for the first point as for the others.
// Lines of an index that name no point are never dropped without a word: the index as it was is kept aside
// and the notice says how many lines the new one leaves out.
TEST(RestorePointsTest, APointKeepsItsDescriptionWhenItsIndexIsSetAsideAndNoLineGoesUntold)
{
    const struct
    {
        const char* what;
        std::function<void(const QString& index, const QByteArray& text)> plant;
    } cases[] = {
        {"the header ran into the first line",
         [](const QString& index, const QByteArray& text) {
             ASSERT_TRUE(WriteFile(index, QByteArray(text).replace("POINTS 1\n", "POINTS 1")));
         }},
        {"the first bytes are zeros",
         [](const QString& index, const QByteArray& text) {
             ASSERT_TRUE(WriteFile(index, QByteArray(text.indexOf("\t") + 1, '\0') + text.mid(text.indexOf("\t") + 1)));
         }},
        {"the index is a link",
         [](const QString& index, const QByteArray&) { ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), index)); }},
        {"the index is gone", [](const QString&, const QByteArray&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTempMachine m;
        m.Open();
        STATEMGRSTATUS status;
        for (const char* description : {"first point", "second point"}) {
            RESTOREPOINTINFOW begin = Request(BEGIN_SYSTEM_CHANGE, APPLICATION_INSTALL, 0, description);
            ASSERT_TRUE(SRSetRestorePointW(&begin, &status)) << RestorePointFailure().toStdString();
        }
        const QList<TRestorePoint> before = ListRestorePoints();
        ASSERT_EQ(before.size(), 2);
        TMachine::Close();
        const QString index = m.HostPath(QStringLiteral("restorepoints/index.txt"));
        const QByteArray text = ReadFile(index);
        ASSERT_TRUE(QFile::remove(index));
        c.plant(index, text);
        m.Open();
        ASSERT_TRUE(Begin()) << RestorePointFailure().toStdString();
        const QList<TRestorePoint> after = ListRestorePoints();
        ASSERT_EQ(after.size(), 3);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(after[i].Description, before[i].Description) << i;
            EXPECT_EQ(after[i].Type, APPLICATION_INSTALL) << i;
            EXPECT_EQ(after[i].Created, before[i].Created) << i;
        }
        TMachine::Close();
    }

    TTempMachine m;
    m.Open();
    ASSERT_TRUE(Begin());
    const QString index = m.HostPath(QStringLiteral("restorepoints/index.txt"));
    const QByteArray junk = QByteArray("\x01\x02 not a point\x7f\n") + "2\t0\t2024-01-01T00:00:00Z\tcomplete\n";
    ASSERT_TRUE(WriteFile(index, ReadFile(index) + junk));
    (void)TakePendingHiveNotice(m.Path());
    std::int64_t sequence = 0;
    ASSERT_TRUE(Begin(&sequence)) << RestorePointFailure().toStdString();
    const QString told = TakePendingHiveNotice(m.Path()).join(' ');
    EXPECT_TRUE(told.contains(QStringLiteral("2 line(s)")) && told.contains(QStringLiteral("index.txt.damaged-1")))
        << told.toStdString();
    EXPECT_TRUE(ReadFile(index + QStringLiteral(".damaged-1")).endsWith(junk)) << "kept as it was";
    EXPECT_EQ(ListRestorePoints().size(), 2);

    // With no name left to keep it under, the index is not written anew without its lines.
    const QByteArray now = ReadFile(index) + junk;
    ASSERT_TRUE(WriteFile(index, now));
    for (int n = 1; n < 1000; ++n)
        ASSERT_TRUE(WriteFile(index + QStringLiteral(".damaged-%1").arg(n), "x"));
    EXPECT_FALSE(Begin());
    EXPECT_EQ(ReadFile(index), now) << "the lines that name no point are still there";
}
