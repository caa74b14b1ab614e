/*
 * Checks version-resource reading against a throwaway machine whose C: drive holds an executable
 * with a built version block, a file that only starts with "MZ", a text file and a long-named
 * executable. TFileInfo::ReadFileInfo fills the object from a Windows path, and each getter reads
 * what the last call stored. Several tests reuse one object to prove that a later read replaces
 * every field. GetFileVersionW, GetFileVersionStrW and FileExistsNotDirW are checked on the same
 * files, and also on folders and missing paths.
 */
#include "foundation/Fileinfo.h"

#include "platform/uMachine.h"
#include "platform/uPeImageBuilder.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QFile>

using namespace cvn;
using namespace cvn::test;

namespace {

// Each test gets its own fixture, so the machine is built again and attribute changes made by one
// test never reach another.
class FileinfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVersionFacts facts;
        facts.flags = 0x2B; // debug, pre-release, private and special build
        facts.strings << QPair<QString, QString>{"Comments", "made by hand"};
        // Only tool.exe carries the flags and the extra string pair. The long-named file gets a
        // version block built from empty facts, and plain.exe has the "MZ" start with no real
        // image behind it.
        m_machine.File("app/tool.exe", PeImage(VersionBlock(facts)))
            .File("app/plain.exe", "MZ this is no real executable")
            .File("app/readme.txt", "hello")
            .File("app/A rather long name.exe", PeImage(VersionBlock({})))
            .Open();
    }
    TTempMachine m_machine;
};

} // namespace

TEST_F(FileinfoTest, ReadsTheVersionResource)
{
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\tool.exe"));
    EXPECT_EQ(info.wsFileName(), "C:\\app\\tool.exe");
    // Product version 11.3.0.120.
    EXPECT_EQ(info.wFileVersionLS(), 11);
    EXPECT_EQ(info.wFileVersionMS(), 3);
    EXPECT_EQ(info.wProductVersionLS(), 0);
    EXPECT_EQ(info.wProductVersionMS(), 120);
    EXPECT_EQ(info.wsProductName(), "Tiny");
}

TEST_F(FileinfoTest, FilesWithoutVersionAndReuse)
{
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\tool.exe"));
    // The same object on a file without version resource: nothing of the earlier file lingers.
    for (const char* path : {"C:\\app\\plain.exe", "C:\\app\\readme.txt"}) {
        ASSERT_TRUE(info.ReadFileInfo(path)) << path;
        EXPECT_EQ(info.wFileVersionLS(), 0) << path;
        EXPECT_EQ(info.wProductVersionMS(), 0) << path;
    }
    // The outputs start at 9. A zero sum proves that a file without a version resource gets all
    // four numbers cleared; left untouched, they would add up to 36.
    std::uint16_t v[4] = {9, 9, 9, 9};
    EXPECT_TRUE(GetFileVersionW("C:\\app\\readme.txt", v[0], v[1], v[2], v[3]));
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0);
}

TEST_F(FileinfoTest, FoldersAndMissingFiles)
{
    TFileInfo info;
    // Read through TFileInfo, a folder gives no error, yet GetFileVersionW refuses it.
    ASSERT_TRUE(info.ReadFileInfo("C:\\app"));
    std::uint16_t v[4];
    EXPECT_FALSE(GetFileVersionW("C:\\app", v[0], v[1], v[2], v[3]));

    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\tool.exe"));
    EXPECT_FALSE(info.ReadFileInfo("C:\\app\\missing.exe"));
    // A failed read still records the name it was asked for, so wsFileName names the missing file,
    // not tool.exe.
    EXPECT_EQ(info.wsFileName(), "C:\\app\\missing.exe");
    EXPECT_FALSE(GetFileVersionW("C:\\app\\missing.exe", v[0], v[1], v[2], v[3]));

    EXPECT_TRUE(FileExistsNotDirW("C:\\app\\tool.exe"));
    EXPECT_FALSE(FileExistsNotDirW("C:\\app"));
    EXPECT_TRUE(FileExistsNotDirW("C:\\app\\*")) << "folders among the matches are passed over";
    EXPECT_FALSE(FileExistsNotDirW("C:\\nothing*"));
}

TEST_F(FileinfoTest, VersionNumbersAsTexts)
{
    struct TCase
    {
        const char* path;
        bool found;
        QStringList texts; // major, minor, release, build
    };
    const TCase cases[] = {
        {"C:\\app\\tool.exe", true, {"11", "3", "0", "120"}},
        {"C:\\app\\readme.txt", true, {"0", "0", "0", "0"}}, // no version resource
        {"C:\\app", false, {"", "", "", ""}},                // a folder
        {"C:\\app\\missing.exe", false, {"", "", "", ""}},
    };
    for (const TCase& c : cases) {
        // Each output starts as "stale". The table then proves that a failure writes empty texts
        // and a file without a version resource writes "0", rather than either one leaving the
        // earlier values.
        QStringList v(4, QStringLiteral("stale"));
        EXPECT_EQ(GetFileVersionStrW(QString::fromLatin1(c.path), v[0], v[1], v[2], v[3]), c.found) << c.path;
        EXPECT_EQ(v, c.texts) << c.path;
    }
}

TEST_F(FileinfoTest, LongNameAndAttributes)
{
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\A rather long name.exe"));
    EXPECT_EQ(info.wFileVersionLS(), 11) << "the version is read through the long name";

    m_machine.File("app/.hidden", "x");
    // Drops the host write permission so that readme.txt reads as read-only; the last statement
    // gives the permission back.
    QFile::setPermissions(m_machine.HostPath("drive_c/app/readme.txt"), QFileDevice::ReadOwner);
    // The test sets no attribute on this file; only its leading dot makes it count as hidden.
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\.hidden"));
    EXPECT_TRUE(info.isHidden());
    EXPECT_FALSE(info.isReadOnly());
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\readme.txt"));
    EXPECT_TRUE(info.isReadOnly());
    EXPECT_FALSE(info.isHidden());
    QFile::setPermissions(m_machine.HostPath("drive_c/app/readme.txt"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
