/*
 * Host-side file helpers for tests. They read a file back, write one under gtest assertions, list
 * a folder tree by relative path, find the driver beside the test build, and plant a writer's
 * temporary file, live or dead.
 */
#include "support/uTestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvn::test {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A missing file and an empty file both give empty bytes; HostRead tells them apart.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray HostRead(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll();
}

std::map<QString, QByteArray> TreeContents(const QString& root, const QStringList& skip)
{
    std::map<QString, QByteArray> all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Strips root and one separator, so root must come without a trailing slash: root "/t/m"
        // and "/t/m/drive_c/x" give "drive_c/x".
        const QString rel = path.mid(root.size() + 1);
        // A prefix test on the relative path: skip "corvenna-" drops top-level "corvenna-x" but
        // keeps "drive_c/corvenna-x".
        if (std::any_of(skip.begin(), skip.end(), [&](const QString& s) { return rel.startsWith(s); }))
            continue;
        const QFileInfo info(path);
        // The link test comes first because isDir follows links; a link to a folder is listed as a
        // link and its target is never read.
        all[rel] = info.isSymLink() ? "link " + QFile::encodeName(info.symLinkTarget())
                   : info.isDir()   ? QByteArray("folder")
                                    : HostRead(path);
    }
    return all;
}

QStringList NamesBelow(const QString& root, const QStringList& skip)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = it.next().mid(root.size() + 1);
        if (std::none_of(skip.begin(), skip.end(), [&](const QString& s) { return rel.startsWith(s); }))
            names << rel;
    }
    // Sorted so that two listings compare equal whatever order the iterator took.
    names.sort();
    return names;
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed assertion returns from WriteAll only, and the caller runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QString DriverPath()
{
    const QFileInfo self(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    // The test program sits two folders below the build folder: build/tests/unit/prog gives
    // build/bin/cvn-dev.
    return QDir::cleanPath(self.absolutePath() + QStringLiteral("/../../bin/cvn-dev"));
}

int PlantTemporary(const QString& folder, const QString& fileName, const QString& suffix, bool live)
{
    // For example, "a.txt" with suffix "Ab12Cd" becomes ".a.txt.Ab12Cd".
    const QString path = QDir(folder).filePath(QLatin1Char('.') + fileName + QLatin1Char('.') + suffix);
    WriteAll(path, "partly written");
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path.toStdString();
    if (live) {
        // The lock belongs to this descriptor and goes when the caller closes it.
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        return fd;
    }
    // Both the access time and the modification time are set 60 seconds back.
    const struct timespec minuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    EXPECT_EQ(::futimens(fd, minuteAgo), 0);
    ::close(fd);
    return -1;
}

} // namespace cvn::test
