// The layer's one file road: folders opened without links, capped reads of regular files only, atomic
// writes and copies, and the sweep of a dead writer's temporary files.

#include "platform/uSafeFolder.h"

#include "support/uTestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::ReadAll;
using cvn::test::WriteAll;

namespace {

class SafeFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_outside.isValid());
        ASSERT_TRUE(QDir().mkpath(Path("a/b")));
        WriteAll(Outside("victim"), "outside");
    }
    QString Path(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }
    QString Outside(const QString& relative) const { return m_outside.path() + QLatin1Char('/') + relative; }

    QTemporaryDir m_dir;
    QTemporaryDir m_outside;
};

// A sub-folder is reached only through real folders: a link anywhere on the way, a file, "." or ".."
// leaves it closed with a reason.
TEST_F(SafeFolderTest, SubFoldersFollowNoLink)
{
    ASSERT_TRUE(QFile::link(m_outside.path(), Path("a/out")));
    WriteAll(Path("a/file"), "x");
    const TSafeFolder root = TSafeFolder::Open(m_dir.path());
    ASSERT_TRUE(root.IsOpen());
    EXPECT_TRUE(root.Sub(QStringLiteral("a/b"), false).IsOpen());
    for (const QString& bad : {QStringLiteral("a/out"), QStringLiteral("a/out/x"), QStringLiteral("a/file"),
                               QStringLiteral("a/../a"), QStringLiteral("./a"), QStringLiteral("a/missing")}) {
        QString why;
        EXPECT_FALSE(root.Sub(bad, false, &why).IsOpen()) << bad.toStdString();
        EXPECT_FALSE(why.isEmpty()) << bad.toStdString();
    }
    EXPECT_FALSE(root.Sub(QStringLiteral("a/out/made"), true).IsOpen());
    EXPECT_FALSE(QFileInfo::exists(Outside("made")));
    EXPECT_TRUE(root.Sub(QStringLiteral("a/new/deeper"), true).IsOpen());
    EXPECT_TRUE(QFileInfo(Path("a/new/deeper")).isDir());
}

// Only a regular file within the cap is read; a link, a pipe (without waiting on it), a folder and a bigger
// file are refused with a reason, and a missing file is told apart.
TEST_F(SafeFolderTest, ReadsOnlyRegularFilesWithinTheCap)
{
    WriteAll(Path("a/small"), "1234");
    WriteAll(Path("a/big"), QByteArray(5000, 'x'));
    ASSERT_TRUE(QFile::link(Outside("victim"), Path("a/link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("a/fifo")).constData(), 0600), 0);
    const TSafeFolder a = TSafeFolder::Open(m_dir.path()).Sub(QStringLiteral("a"), false);
    QByteArray bytes;
    QString why;
    bool missing = true;
    ASSERT_TRUE(a.Read(QStringLiteral("small"), 4, &bytes, &why, &missing)) << why.toStdString();
    EXPECT_EQ(bytes, QByteArray("1234"));
    EXPECT_FALSE(missing);
    for (const char* name : {"big", "link", "fifo", "b"}) {
        why.clear();
        EXPECT_FALSE(a.Read(QString::fromLatin1(name), 4096, &bytes, &why, &missing)) << name;
        EXPECT_TRUE(bytes.isEmpty()) << name;
        EXPECT_FALSE(missing) << name;
        EXPECT_TRUE(why.contains(QString::fromLatin1(name))) << why.toStdString();
    }
    EXPECT_FALSE(a.Read(QStringLiteral("none"), 4096, &bytes, &why, &missing));
    EXPECT_TRUE(missing);
    EXPECT_TRUE(TSafeFolder::ReadPath(Path("a/small"), 16, &bytes, &why));
    EXPECT_FALSE(TSafeFolder::ReadPath(Path("a/link"), 16, &bytes, &why));
}

// A write replaces the entry itself, never a link's target, keeps the old file's permissions, and leaves
// the old file and no temporary behind when it fails at any step.
TEST_F(SafeFolderTest, WritesReplaceTheEntryWholeOrNotAtAll)
{
    const TSafeFolder a = TSafeFolder::Open(m_dir.path()).Sub(QStringLiteral("a"), false);
    ASSERT_TRUE(QFile::link(Outside("victim"), Path("a/link")));
    QString why;
    ASSERT_TRUE(a.Write(QStringLiteral("link"), "mine", &why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo(Path("a/link")).isSymLink());
    EXPECT_EQ(ReadAll(Path("a/link")), QByteArray("mine"));
    EXPECT_EQ(ReadAll(Outside("victim")), QByteArray("outside"));

    WriteAll(Path("a/kept"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("a/kept")).constData(), 0640), 0);
    for (const auto step : {TSafeFolder::TWriteStep::wsCreated, TSafeFolder::TWriteStep::wsHalfWritten,
                            TSafeFolder::TWriteStep::wsWritten, TSafeFolder::TWriteStep::wsSynced}) {
        QString temp;
        EXPECT_FALSE(a.WriteTemporary(QStringLiteral("kept"), "new text", &temp, &why,
                                      {0600, true, [&](TSafeFolder::TWriteStep s) { return s != step; }}));
        EXPECT_TRUE(temp.isEmpty());
        EXPECT_EQ(ReadAll(Path("a/kept")), QByteArray("old"));
    }
    EXPECT_EQ(QDir(Path("a")).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    ASSERT_TRUE(a.Write(QStringLiteral("kept"), "new", &why));
    EXPECT_EQ(QFileInfo(Path("a/kept")).permissions() & QFileDevice::ReadGroup, QFileDevice::ReadGroup);
    EXPECT_EQ(ReadAll(Path("a/kept")), QByteArray("new"));
}

// A copy reads its source as a read does (no link, no pipe, the cap) and lands whole under its name with
// the digest of what it holds; a refused one leaves nothing.
TEST_F(SafeFolderTest, CopiesAreCheckedAndWhole)
{
    const TSafeFolder root = TSafeFolder::Open(m_dir.path());
    const TSafeFolder a = root.Sub(QStringLiteral("a"), false);
    const TSafeFolder b = root.Sub(QStringLiteral("a/b"), false);
    WriteAll(Path("a/source"), "hive text");
    ASSERT_TRUE(QFile::link(Outside("victim"), Path("a/link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("a/fifo")).constData(), 0600), 0);
    QString why;
    QByteArray digest;
    TSafeCopyOptions withDigest;
    withDigest.digest = &digest;
    ASSERT_TRUE(b.Copy(a, QStringLiteral("source"), QStringLiteral("copy"), 1024, &why, withDigest))
        << why.toStdString();
    EXPECT_EQ(ReadAll(Path("a/b/copy")), QByteArray("hive text"));
    EXPECT_EQ(digest, QCryptographicHash::hash("hive text", QCryptographicHash::Sha256).toHex());
    for (const char* name : {"link", "fifo", "source"}) {
        const qint64 cap = QByteArray(name) == "source" ? 4 : 1024;
        EXPECT_FALSE(b.Copy(a, QString::fromLatin1(name), QStringLiteral("other"), cap, &why)) << name;
        EXPECT_FALSE(QFileInfo::exists(Path("a/b/other"))) << name;
    }
    // Not over a name that is taken, when asked so.
    bool exists = false;
    TSafeCopyOptions keep;
    keep.replace = false;
    keep.exists = &exists;
    EXPECT_FALSE(b.Copy(a, QStringLiteral("source"), QStringLiteral("copy"), 1024, &why, keep));
    EXPECT_TRUE(exists);
    EXPECT_EQ(QDir(Path("a/b")).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"copy"});
}

// The sweep takes only regular temporary files of the names asked for: not a link, not a folder, not a
// file of another name, not one kept.
TEST_F(SafeFolderTest, TheSweepTakesOnlyDeadTemporaries)
{
    const TSafeFolder a = TSafeFolder::Open(m_dir.path()).Sub(QStringLiteral("a"), false);
    WriteAll(Path("a/.user.reg.Ab12Cd"), "half");
    WriteAll(Path("a/.user.reg.Kp34Qr"), "kept");
    WriteAll(Path("a/.user.reg.notes"), "mine");
    WriteAll(Path("a/.system.reg.Zz99Yy"), "another");
    WriteAll(Path("a/user.reg"), "hive");
    ASSERT_TRUE(QFile::link(Outside("victim"), Path("a/.user.reg.Link01")));
    ASSERT_TRUE(QDir().mkpath(Path("a/.user.reg.Dir001")));
    EXPECT_EQ(a.RemoveTemporaries({QStringLiteral("user.reg")}, {QStringLiteral(".user.reg.Kp34Qr")}),
              QStringList{".user.reg.Ab12Cd"});
    EXPECT_EQ(a.RemoveTemporaries({}, {QStringLiteral(".user.reg.Kp34Qr")}), QStringList{".system.reg.Zz99Yy"});
    EXPECT_TRUE(QFileInfo::exists(Path("a/.user.reg.notes")));
    EXPECT_TRUE(QFileInfo::exists(Path("a/.user.reg.Kp34Qr")));
    EXPECT_TRUE(QFileInfo(Path("a/.user.reg.Link01")).isSymLink());
    EXPECT_EQ(ReadAll(Outside("victim")), QByteArray("outside"));
    EXPECT_TRUE(TSafeFolder::IsTemporaryName(QStringLiteral(".NTUSER.DAT.a1B2c3"), QStringLiteral("NTUSER.DAT")));
    EXPECT_FALSE(TSafeFolder::IsTemporaryName(QStringLiteral(".NTUSER.DAT.a1B2c3"), QStringLiteral("user.reg")));
    EXPECT_FALSE(TSafeFolder::IsTemporaryName(QStringLiteral(".x.a1B2-3")));
}

// A tree goes without following a link inside it.
TEST_F(SafeFolderTest, RemovingATreeFollowsNoLink)
{
    ASSERT_TRUE(QDir().mkpath(Path("a/tree/deep")));
    WriteAll(Path("a/tree/deep/f"), "x");
    ASSERT_TRUE(QFile::link(m_outside.path(), Path("a/tree/out")));
    const TSafeFolder a = TSafeFolder::Open(m_dir.path()).Sub(QStringLiteral("a"), false);
    EXPECT_TRUE(a.RemoveTree(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(Path("a/tree")));
    EXPECT_EQ(ReadAll(Outside("victim")), QByteArray("outside"));
}

// An entry goes whatever bytes its name holds: a name the name type refuses (a line break, bytes that are
// no UTF-8) is no reason to leave a tree behind.
TEST_F(SafeFolderTest, RemovingATreeTakesEveryName)
{
    ASSERT_TRUE(QDir().mkpath(Path("a/tree/deep")));
    for (const QByteArray& name : {QByteArray("line\nbreak"), QByteArray("no\xffutf8"), QByteArray("back\\slash")}) {
        const int fd =
            ::open((QFile::encodeName(Path("a/tree/deep/")) + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    const TSafeFolder a = TSafeFolder::Open(m_dir.path()).Sub(QStringLiteral("a"), false);
    EXPECT_TRUE(a.RemoveTree(QStringLiteral("tree")));
    EXPECT_FALSE(QFileInfo::exists(Path("a/tree")));
}

// Every call of a folder takes a name only as the name type takes it, and a call that takes one name takes
// no path: a name holding a NUL ("..<NUL>x" is ".." to the system), "..", a backslash or a path through
// ".." fails with EINVAL before any system call, and nothing beside the folder changes.
TEST_F(SafeFolderTest, EveryCallRefusesWhatIsNoNameOfTheFolder)
{
    // The folder a/b, with a folder of its own that a path could climb through, and files beside it.
    ASSERT_TRUE(QDir().mkpath(Path("a/b/a")));
    WriteAll(Path("a/x"), "beside");
    WriteAll(Path("a/b/own"), "own");
    const auto snapshot = [&] {
        QStringList all;
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            all << path + QLatin1Char('=') + QString::fromLatin1(ReadAll(path).toHex());
        }
        all.sort();
        return all;
    };
    const TSafeFolder folder = TSafeFolder::Open(Path("a/b"));
    ASSERT_TRUE(folder.IsOpen());
    const QString nul(QChar(u'\0'));
    const QStringList names{QStringLiteral("..") + nul + QStringLiteral("x"),
                            nul + QStringLiteral("own"),
                            QStringLiteral("ow") + nul + QStringLiteral("n"),
                            QStringLiteral("own") + nul,
                            QStringLiteral("a/../../x"),
                            QStringLiteral("a/../own"),
                            QStringLiteral(".."),
                            QStringLiteral("a\\..\\..\\x")};
    const auto before = snapshot();
    for (const QString& bad : names) {
        SCOPED_TRACE(ShownPath(bad).toStdString());
        QByteArray bytes;
        QString why;
        struct stat st
        {
        };
        const auto refused = [&](bool failed) {
            EXPECT_TRUE(failed);
            EXPECT_EQ(errno, EINVAL);
        };
        errno = 0;
        refused(!folder.Read(bad, 1 << 20, &bytes, &why));
        EXPECT_TRUE(why.contains(QLatin1String("is refused as a file name"))) << why.toStdString();
        EXPECT_FALSE(why.contains(QChar(u'\0')));
        refused(!folder.Write(bad, "planted", &why));
        QString temp;
        refused(!folder.WriteTemporary(bad, "planted", &temp, &why));
        refused(!folder.Copy(folder, QStringLiteral("own"), bad, 1 << 20, &why));
        refused(!folder.Copy(folder, bad, QStringLiteral("copy"), 1 << 20, &why));
        refused(!folder.Rename(QStringLiteral("own"), bad));
        refused(!folder.Rename(bad, QStringLiteral("moved")));
        refused(!folder.MoveTo(bad, folder, QStringLiteral("moved"), false));
        refused(!folder.RemoveFolder(bad));
        refused(!folder.RemoveTree(bad));
        refused(!folder.Has(bad));
        refused(!folder.IsRegular(bad));
        refused(!folder.IsFolder(bad));
        refused(!folder.Stat(bad, &st));
        refused(folder.OpenFile(bad, O_RDWR | O_CREAT | O_TRUNC) < 0);
        folder.Remove(bad);
        EXPECT_FALSE(folder.Sub(bad, true, &why).IsOpen());
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(snapshot(), before);
    }
    // A path is what a sub-folder is reached by.
    EXPECT_TRUE(folder.Sub(QStringLiteral("a"), false).IsOpen());
    // A host path holding a NUL opens nothing, neither does a file of it.
    QString why;
    EXPECT_FALSE(TSafeFolder::Open(Path("a/b") + nul + QStringLiteral("/x"), &why).IsOpen());
    EXPECT_TRUE(why.contains(QLatin1String("\\x00"))) << why.toStdString();
    QByteArray bytes;
    EXPECT_FALSE(TSafeFolder::ReadPath(Path("a") + nul + QStringLiteral("/b/own"), 1 << 20, &bytes, &why));
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace
