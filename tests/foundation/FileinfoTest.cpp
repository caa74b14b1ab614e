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

class FileinfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TVersionFacts facts;
        facts.flags = 0x2B; // debug, pre-release, private and special build
        facts.strings << QPair<QString, QString>{"Comments", "made by hand"};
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
    EXPECT_EQ(info.wsLangCharSet(), "0409");
    EXPECT_EQ(info.wsLanguageInfo(), "040904B0");
    EXPECT_EQ(info.wsCompanyName(), "Corvenna Test Works");
    EXPECT_EQ(info.wsFileDescription(), "Tiny test image");
    EXPECT_EQ(info.wsFileVersion(), "1.2.3.4");
    EXPECT_EQ(info.wsProductName(), "Tiny");
    EXPECT_EQ(info.wsProductVersion(), "11.3.0.120");
    EXPECT_EQ(info.wsComments(), "made by hand");
    EXPECT_EQ(info.wsInternalName(), "");
    EXPECT_TRUE(info.isDebugBuild());
    EXPECT_TRUE(info.isPreRelease());
    EXPECT_TRUE(info.isPrivateBuild());
    EXPECT_TRUE(info.isSpecialBuild());
    EXPECT_FALSE(info.isDirectory());
    EXPECT_TRUE(info.isArchive());
    EXPECT_EQ(info.iFileSize(), std::int32_t(QFile(m_machine.HostPath("drive_c/app/tool.exe")).size()));
    EXPECT_EQ(info.FixedFileInfo().dwSignature, VS_FFI_SIGNATURE);

    const QDateTime now = QDateTime::currentDateTime();
    const double today = QDate(1899, 12, 30).daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
    EXPECT_NEAR(info.dtLastWrittenTime(), today, 5.0 / 1440) << "local time, within minutes";

    QString a, b, c, d;
    ASSERT_TRUE(GetFileVersionStrW("c:\\APP\\TOOL.EXE", a, b, c, d));
    EXPECT_EQ(QStringList({a, b, c, d}), QStringList({"11", "3", "0", "120"}));
}

TEST_F(FileinfoTest, FlagsCountOnlyWithinTheMask)
{
    TVersionFacts facts;
    facts.flags = 0x2B;
    facts.flagsMask = 0x03;
    m_machine.File("app/masked.exe", PeImage(VersionBlock(facts)));
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\masked.exe"));
    EXPECT_TRUE(info.isDebugBuild());
    EXPECT_TRUE(info.isPreRelease());
    EXPECT_FALSE(info.isPrivateBuild());
    EXPECT_FALSE(info.isSpecialBuild());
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
        EXPECT_EQ(info.wsCompanyName(), "") << path;
        EXPECT_EQ(info.wsLanguageInfo(), "") << path;
        EXPECT_FALSE(info.isDebugBuild()) << path;
    }
    EXPECT_EQ(info.iFileSize(), 5);
    std::uint16_t v[4] = {9, 9, 9, 9};
    EXPECT_TRUE(GetFileVersionW("C:\\app\\readme.txt", v[0], v[1], v[2], v[3]));
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], 0);
}

TEST_F(FileinfoTest, FoldersAndMissingFiles)
{
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app"));
    EXPECT_TRUE(info.isDirectory());
    std::uint16_t v[4];
    EXPECT_FALSE(GetFileVersionW("C:\\app", v[0], v[1], v[2], v[3]));
    QString a = "x", b = "x", c = "x", d = "x";
    EXPECT_FALSE(GetFileVersionStrW("C:\\app", a, b, c, d));
    EXPECT_EQ(a + b + c + d, "");

    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\tool.exe"));
    EXPECT_FALSE(info.ReadFileInfo("C:\\app\\missing.exe"));
    EXPECT_EQ(info.wsFileName(), "C:\\app\\missing.exe");
    EXPECT_EQ(info.wsCompanyName(), "Corvenna Test Works") << "a failed read leaves the properties";
    EXPECT_FALSE(GetFileVersionW("C:\\app\\missing.exe", v[0], v[1], v[2], v[3]));

    EXPECT_TRUE(FileExistsNotDirW("C:\\app\\tool.exe"));
    EXPECT_FALSE(FileExistsNotDirW("C:\\app"));
    EXPECT_TRUE(FileExistsNotDirW("C:\\app\\*")) << "folders among the matches are passed over";
    EXPECT_FALSE(FileExistsNotDirW("C:\\nothing*"));
}

TEST_F(FileinfoTest, ShortNameAndAttributes)
{
    TFileInfo info;
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\A rather long name.exe"));
    EXPECT_EQ(info.wsDosFileName(), "ARATHE~1.EXE");
    EXPECT_EQ(info.wFileVersionLS(), 11) << "the version is read through the long name";
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\tool.exe"));
    EXPECT_EQ(info.wsDosFileName(), "") << "a valid 8.3 name has no alias";

    m_machine.File("app/.hidden", "x");
    QFile::setPermissions(m_machine.HostPath("drive_c/app/readme.txt"), QFileDevice::ReadOwner);
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\.hidden"));
    EXPECT_TRUE(info.isHidden());
    EXPECT_FALSE(info.isReadOnly());
    ASSERT_TRUE(info.ReadFileInfo("C:\\app\\readme.txt"));
    EXPECT_TRUE(info.isReadOnly());
    EXPECT_FALSE(info.isHidden());
    QFile::setPermissions(m_machine.HostPath("drive_c/app/readme.txt"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
