// The one place text becomes a file name: what it takes and refuses, how a message shows a name from
// outside, and, over names of random bytes, that nothing it takes reaches anything outside its folder.

#include "platform/uSafeName.h"

#include "platform/uSafeFolder.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include <fcntl.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::ReadAll;
using cvn::test::WriteAll;

namespace {

QString Nul(const char* before, const char* after)
{
    return QString::fromLatin1(before) + QChar(u'\0') + QString::fromLatin1(after);
}

} // namespace

// Each text as one name and as a relative path: taken or refused, with the reason a message shows.
TEST(SafeNameTest, TakesOnlyNamesThatStayInTheirFolder)
{
    struct TCase
    {
        QString text;
        bool single; ///< taken as one name
        bool path;   ///< taken as a relative path
        const char* problem;
    };
    const QString longName(int(kMaxNameBytes) + 1, QLatin1Char('n'));
    const QString maxName(int(kMaxNameBytes), QLatin1Char('n'));
    QString longPath;
    while (longPath.size() <= kMaxRelativePathBytes)
        longPath += QStringLiteral("folder/");
    longPath += QStringLiteral("x");
    const TCase cases[] = {
        {QStringLiteral("system.reg"), true, true, ""},
        {QStringLiteral(".CVN_backup_writing"), true, true, ""},
        {QStringLiteral("...x"), true, true, ""},
        {QStringLiteral("a b ü €"), true, true, ""},
        {maxName, true, true, ""},
        {QStringLiteral("drive_c/users/me/NTUSER.DAT"), false, true, ""},
        {QString(), false, false, "it is empty"},
        {QStringLiteral("."), false, false, "it is \".\""},
        {QStringLiteral(".."), false, false, "it is \"..\""},
        {QStringLiteral("a/../../x"), false, false, "holds the name \"..\""},
        {QStringLiteral("a/./x"), false, false, "holds the name \".\""},
        {QStringLiteral("a//x"), false, false, "empty name"},
        {QStringLiteral("a/"), false, false, "empty name"},
        {QStringLiteral("/etc/passwd"), false, false, "relative"},
        {QStringLiteral("a\\..\\x"), false, false, "backslash"},
        {Nul("..", "x"), false, false, "control character \\x00"},
        {Nul("", "system.reg"), false, false, "control character \\x00"},
        {Nul("sys", "tem.reg"), false, false, "control character \\x00"},
        {Nul("system.reg", ""), false, false, "control character \\x00"},
        {QStringLiteral("drive_c/") + Nul("..", "x") + QStringLiteral("/other"), false, false, "\\x00"},
        {QStringLiteral("a\nb"), false, false, "control character \\x0a"},
        {QStringLiteral("a\tb"), false, false, "control character \\x09"},
        {QStringLiteral("a\x7f"), false, false, "control character \\x7f"},
        {QString(QChar(0x85)), false, false, "control character \\x85"},
        {QString(QChar(0xd800)) + QStringLiteral("x"), false, false, "cannot be spelled"},
        {longName, false, false, "longer than 255 bytes"},
        {longPath, false, false, "longer than 4095 bytes"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(ShownPath(c.text).left(80).toStdString());
        QString why;
        const TSafeName single = TSafeName::MakeSingle(c.text, &why);
        EXPECT_EQ(single.IsValid(), c.single);
        EXPECT_EQ(single.Problem(), why);
        QString pathWhy;
        const TSafeName path = TSafeName::Make(c.text, &pathWhy);
        EXPECT_EQ(path.IsValid(), c.path);
        EXPECT_EQ(TSafeName(c.text).IsValid(), c.path) << "text is checked on the way";
        if (c.path) {
            EXPECT_TRUE(pathWhy.isEmpty());
            EXPECT_EQ(path.Native(), QFile::encodeName(c.text));
            EXPECT_EQ(path.IsSingle(), c.single);
        } else {
            EXPECT_TRUE(path.Native().isEmpty());
            EXPECT_TRUE(pathWhy.contains(QLatin1String(c.problem))) << pathWhy.toStdString();
            EXPECT_TRUE(pathWhy.contains(QLatin1String("is refused as a file name"))) << pathWhy.toStdString();
            EXPECT_FALSE(pathWhy.contains(QChar(u'\0'))) << "the reason is shown whole";
            EXPECT_FALSE(pathWhy.contains(QLatin1Char('\n')));
        }
    }
    // The parts of a path are names of their own.
    const TSafeName path(QStringLiteral("drive_c/users/me/NTUSER.DAT"));
    EXPECT_EQ(path.Names(), (QStringList{"drive_c", "users", "me", "NTUSER.DAT"}));
    EXPECT_EQ(path.Folder().Text(), QStringLiteral("drive_c/users/me"));
    EXPECT_EQ(path.Leaf().Text(), QStringLiteral("NTUSER.DAT"));
    EXPECT_TRUE(path.Leaf().IsSingle());
    EXPECT_FALSE(TSafeName(QStringLiteral("system.reg")).Folder().IsValid());
    EXPECT_TRUE(TSafeName(QStringLiteral("system.reg")).Folder().Problem().isEmpty());
    EXPECT_EQ(path.Folder().Below(path.Leaf()), path);
    EXPECT_FALSE(path.Below(TSafeName(Nul("..", ""))).IsValid());
}

// A name from outside is shown whole: nothing in it ends the message, breaks its line or turns it around.
TEST(SafeNameTest, MessagesShowNamesWholeWithUnprintableCharactersEscaped)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("C:\\windows\\system.reg"), QStringLiteral("C:\\windows\\system.reg")},
        {QStringLiteral("drive_c/") + Nul("..", "x") + QStringLiteral("/a.reg"),
         QStringLiteral("drive_c/..\\x00x/a.reg")},
        {Nul("", ""), QStringLiteral("\\x00")},
        {QStringLiteral("line\nbreak\r"), QStringLiteral("line\\x0abreak\\x0d")},
        {QStringLiteral("esc\x1b[31m"), QStringLiteral("esc\\x1b[31m")},
        {QStringLiteral("gnp.") + QChar(0x202e) + QStringLiteral("exe"), QStringLiteral("gnp.\\u202eexe")},
        {QString(QChar(0x2028)), QStringLiteral("\\u2028")},
        {QString(QChar(0xdc00)), QStringLiteral("\\udc00")},
        {QStringLiteral("ü € ") + QString::fromUcs4(U"\U0001F600"),
         QStringLiteral("ü € ") + QString::fromUcs4(U"\U0001F600")},
        {QString::fromUcs4(U"\U000E0001"), QStringLiteral("\\U000e0001")},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ShownPath(text), shown) << shown.toStdString();
}

// Names made of random bytes (NUL, "/", "\", ".", ".." and bytes that are no UTF-8 among them, read as a
// file of the machine is read, and as the file-name encoding reads them): whatever the name type takes
// opens and makes only inside its folder. Each folder made is checked where the system says it
// is, and the folders beside it are unchanged at the end.
TEST(SafeNameTest, NothingItTakesLeadsOutOfItsFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString inside = root.path() + QStringLiteral("/prefixes/m/drive_c");
    ASSERT_TRUE(QDir().mkpath(inside + QStringLiteral("/a/b")));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/prefixes/other")));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/home")));
    WriteAll(root.path() + QStringLiteral("/prefixes/other/system.reg"), "other prefix");
    WriteAll(root.path() + QStringLiteral("/home/.bashrc"), "home");
    const auto snapshot = [&] {
        std::map<QString, QByteArray> all;
        QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.startsWith(inside + QLatin1Char('/')))
                all[path] = QFileInfo(path).isDir() ? QByteArray("folder") : ReadAll(path);
        }
        return all;
    };
    const auto before = snapshot();
    const TSafeFolder folder = TSafeFolder::Open(inside);
    ASSERT_TRUE(folder.IsOpen());
    const QString real = QFileInfo(inside).canonicalFilePath();

    // A fixed seed, so that a failure comes back; another one through CVN_NAME_SEED.
    bool given = false;
    const int chosen = qEnvironmentVariableIntValue("CVN_NAME_SEED", &given);
    const quint32 seed = given ? quint32(chosen) : 20240611u;
    std::printf("[ seed     ] %u (CVN_NAME_SEED)\n", seed);
    QRandomGenerator random(seed);
    const QByteArray pieces[] = {
        QByteArray(1, '\0'), "/",           "\\", ".", "..", "a", "b", "x", "\xff", "\xc3", "\x80", "\n", " ",
        "\xc3\xbc",          "\xed\xa0\x80"};
    int taken = 0;
    for (int n = 0; n < 4000; ++n) {
        QByteArray bytes;
        const int count = int(random.bounded(1, 8));
        for (int i = 0; i < count; ++i)
            bytes += random.bounded(4) == 0 ? QByteArray(1, char(random.bounded(256)))
                                            : pieces[random.bounded(int(std::size(pieces)))];
        for (const QString& text : {QString::fromUtf8(bytes), QFile::decodeName(bytes)}) {
            SCOPED_TRACE(
                QStringLiteral("%1 from %2").arg(ShownPath(text), QString::fromLatin1(bytes.toHex())).toStdString());
            const TSafeName name = TSafeName::Make(text);
            if (!name.IsValid()) {
                // Refused, it reaches no system call: the folder's calls given its text fail.
                EXPECT_FALSE(folder.Sub(text, true).IsOpen() && !text.isEmpty());
                EXPECT_LT(folder.OpenFile(text, O_WRONLY | O_CREAT), 0);
                continue;
            }
            ++taken;
            ASSERT_FALSE(name.Native().contains('\0'));
            ASSERT_EQ(QFile::decodeName(name.Native()), text);
            // A folder made by the name lies inside, where the system says it is.
            const TSafeFolder made = folder.Sub(name, true);
            ASSERT_TRUE(made.IsOpen()) << "a name it takes can be made";
            const QString at = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(made.Fd())).canonicalFilePath();
            ASSERT_TRUE(at.startsWith(real + QLatin1Char('/'))) << at.toStdString();
            // A path is no name where one name is asked for; one name is refused where a folder stands.
            EXPECT_LT(folder.OpenFile(name, O_WRONLY | O_CREAT), 0)
                << (name.IsSingle() ? "a folder is in its place" : "one name only");
            // A file made in the folder made lies where the system says it is.
            const int fd = made.OpenFile(QStringLiteral("=made="), O_WRONLY | O_CREAT);
            ASSERT_GE(fd, 0);
            const QString file = QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).canonicalFilePath();
            ::close(fd);
            EXPECT_TRUE(file.startsWith(real + QLatin1Char('/'))) << file.toStdString();
        }
    }
    std::printf("[ names    ] %d of 8000 taken\n", taken);
    EXPECT_GT(taken, 100);
    EXPECT_EQ(snapshot(), before) << "nothing beside the folder changed";
}
