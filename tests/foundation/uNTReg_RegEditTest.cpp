/*
 * Tests opening the registry editor at a key. GetRegEditRootPrefix is tested alone.
 * OpenRegEditAtKey is tested end to end: it writes the editor's "LastKey" into the user hive and
 * starts "wine regedit" through a fake process host, while TScopedMsgBoxAnswers records every
 * message box. Each test builds a TTempMachine, opens it and then calls InitOSInfo before acting,
 * because the detected Windows release decides whether anything starts at all. LastKey reads the
 * value back through the registry API, and HostFile reads hive files on disk to prove what reached
 * the file the separate editor process would load. The privilege test reuses the same machine
 * setup.
 */
#include "foundation/uNTReg_RegEdit.h"

#include "foundation/uMsgBox.h"
#include "foundation/uOSInfo.h"
#include "platform/uMachine.h"
#include "platform/uPrivileges.h"
#include "platform/uProcess.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Settings in which the editor's last key carries the "Computer" node prefix.
const char* const kRegeditSettings = R"reg([Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit] 1700000000
"LastKey"="Computer\\HKEY_CURRENT_USER\\Console"
)reg";

} // namespace

// The prefix is the text before the separator, and the search for it skips the first character. So
// "\\HKEY_USERS\\x" keeps its leading backslash as "\\HKEY_USERS". Text without a separator is
// returned whole, and empty text gives "Computer".
TEST(RegEditTest, RootPrefixOfTheLastKey)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Computer\\HKEY_CURRENT_USER\\Software", "Computer"},
        {"", "Computer"},
        {"Arbeitsplatz", "Arbeitsplatz"},
        {"\\HKEY_USERS\\x", "\\HKEY_USERS"},
        {"My Computer\\", "My Computer"},
    };
    for (auto [last, prefix] : cases)
        EXPECT_EQ(GetRegEditRootPrefix(QString::fromUtf8(last)), QString::fromUtf8(prefix)) << last;
}

namespace {

const QString kRegeditKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Applets\\Regedit");

/// The editor's "LastKey"; "<none>" when the value or its key is missing.
QString LastKey()
{
    HKEY key = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRegeditKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    BYTE data[512] = {};
    // Two of the 512 zeroed bytes are held back from the query, so the returned UTF-16 data always
    // ends in a zero terminator for fromUtf16.
    DWORD size = sizeof data - 2;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, QStringLiteral("LastKey"), &type, data, &size);
    // The handle is closed before rc is checked, so it is released on both return paths.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data));
}

QByteArray HostFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty file compare
    // equal.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Whatever node prefix the existing LastKey has is put in front of the new key. With no prefix, no
// value or no settings key, the bare path is written, and the settings key is created if needed. A
// trailing backslash on the key is dropped.
TEST(RegEditTest, TheEditorIsToldItsKeyThenStarted)
{
    struct TCase
    {
        const char* what;
        const char* user; // user.reg text below the settings key, or null for no settings key
        const char* key;
        const char* want; // LastKey afterwards
    };
    const TCase cases[] = {
        {"Windows' editor keeps its computer node", "\"LastKey\"=\"Computer\\\\HKEY_CURRENT_USER\\\\Console\"\n",
         "HKEY_LOCAL_MACHINE\\Software\\Corvenna", "Computer\\HKEY_LOCAL_MACHINE\\Software\\Corvenna"},
        {"a node of another name", "\"LastKey\"=\"Arbeitsplatz\"\n", "HKEY_USERS\\.DEFAULT",
         "Arbeitsplatz\\HKEY_USERS\\.DEFAULT"},
        {"Wine's editor writes the path alone", "\"LastKey\"=\"HKEY_CURRENT_USER\\\\Software\\\\Wine\"\n",
         "HKEY_CURRENT_USER\\Software\\App\\", "HKEY_CURRENT_USER\\Software\\App"},
        {"no last key yet", "", "HKEY_CLASSES_ROOT\\.txt", "HKEY_CLASSES_ROOT\\.txt"},
        {"the editor never ran: its own last key is made", nullptr, "HKEY_CLASSES_ROOT\\.txt",
         "HKEY_CLASSES_ROOT\\.txt"},
    };
    for (const TCase& c : cases) {
        // Each case gets a fresh machine, so one case's hive writes cannot reach the next.
        TTempMachine m;
        m.System(QString::fromLatin1(test::kWindows10System));
        if (c.user)
            m.User("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Applets\\\\Regedit] 1700000000\n" +
                   QString::fromLatin1(c.user));
        else
            m.User("[Software\\\\Other] 1700000000\n");
        m.Open();
        InitOSInfo();
        TScopedProcessHost scoped;
        // Registering "wine" as an executable lets the fake host accept the start.
        scoped.Fake().SetExecutables({QStringLiteral("wine")});
        TScopedMsgBoxAnswers answers;
        EXPECT_TRUE(OpenRegEditAtKey(QString::fromLatin1(c.key), QStringLiteral("Value"))) << c.what;
        EXPECT_TRUE(answers.Requests().empty()) << c.what;
        ASSERT_EQ(scoped.Fake().Requests().size(), 1u) << c.what;
        // Only "regedit" is passed; the key reaches the editor solely through LastKey.
        EXPECT_EQ(scoped.Fake().Requests()[0].Arguments, QStringList{QStringLiteral("regedit")})
            << "Wine's editor, no key or value typed or passed";
        EXPECT_EQ(LastKey(), QString::fromLatin1(c.want)) << c.what;
        // The editor is a process of its own: the value is in the hive file when it starts.
        const QByteArray onDisk = HostFile(m.HostPath(QStringLiteral("user.reg")));
        // Hive files store each backslash doubled, so the expected key is escaped the same way
        // before searching the file.
        EXPECT_TRUE(onDisk.contains(QString::fromLatin1(c.want).replace(u'\\', QStringLiteral("\\\\")).toUtf8()))
            << c.what << "\n"
            << onDisk.toStdString();
    }
}

// With no executables registered the start fails. The test expects one error box and the old
// LastKey left in place.
TEST(RegEditTest, WithoutAnEditorNothingIsWrittenAndTheUserIsTold)
{
    TTempMachine m;
    m.System(QString::fromLatin1(test::kWindows10System)).User(QString::fromLatin1(kRegeditSettings)).Open();
    InitOSInfo();
    TScopedProcessHost scoped;
    // IDOK is queued as the answer to the expected error box.
    TScopedMsgBoxAnswers answers{IDOK};
    EXPECT_FALSE(OpenRegEditAtKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna"), QStringLiteral("v")));
    ASSERT_EQ(answers.Requests().size(), 1u);
    EXPECT_TRUE(answers.Requests()[0].Text.startsWith(QStringLiteral("Unable to start \"regedit.exe\"")));
    EXPECT_EQ(answers.Requests()[0].Caption, QStringLiteral("NTReg"));
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    EXPECT_EQ(LastKey(), QStringLiteral("Computer\\HKEY_CURRENT_USER\\Console"));
}

// While a Wine server owns the machine's registry nothing can be written for the editor: it is
// started all the same, and the user learns why it does not show the key.
TEST(RegEditTest, ARegistryInUseByWineIsLeftAsItIs)
{
    TTempMachine m;
    m.System(QString::fromLatin1(test::kWindows10System)).User(QString::fromLatin1(kRegeditSettings));
    // WriteHives puts the hive files on disk without opening the machine, so the directory can be
    // examined with stat and user.reg captured.
    m.WriteHives();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(m.Path()).constData(), &st), 0);
    // The socket directory is built from the user id and the machine directory's device and inode
    // in hex, the layout of a running Wine server's socket.
    const QString dir = QStringLiteral("/tmp/.wine-%1/server-%2-%3")
                            .arg(::getuid())
                            .arg(qulonglong(st.st_dev), 0, 16)
                            .arg(qulonglong(st.st_ino), 0, 16);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    // The socket is bound and listening, so the machine directory appears to be served by a live
    // Wine server.
    ASSERT_EQ(::listen(fd, 4), 0);
    const QByteArray before = HostFile(m.HostPath(QStringLiteral("user.reg")));
    {
        m.Open();
        InitOSInfo();
        TScopedProcessHost scoped;
        scoped.Fake().SetExecutables({QStringLiteral("wine")});
        TScopedMsgBoxAnswers answers{IDOK};
        // True because the editor is still started; only the LastKey write is skipped.
        EXPECT_TRUE(OpenRegEditAtKey(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna"), QString()));
        EXPECT_EQ(scoped.Fake().Requests().size(), 1u);
        ASSERT_EQ(answers.Requests().size(), 1u);
        EXPECT_EQ(answers.Requests()[0].Caption, QStringLiteral("NTReg"));
        EXPECT_TRUE(answers.Requests()[0].Text.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Corvenna")));
        EXPECT_TRUE(answers.Requests()[0].Text.contains(QStringLiteral("Wine server")))
            << answers.Requests()[0].Text.toStdString();
        EXPECT_EQ(LastKey(), QStringLiteral("Computer\\HKEY_CURRENT_USER\\Console"));
        // The machine is closed inside the block, so any write made on closing is caught by the
        // comparison below.
        TMachine::Close();
    }
    // The hive file must be byte-for-byte unchanged.
    EXPECT_EQ(HostFile(m.HostPath(QStringLiteral("user.reg"))), before);
    ::close(fd);
    ::unlink(sock.constData());
    QDir(dir).removeRecursively();
}

// On NT 4.0 (build 1381) the call fails without starting a process or showing a message box.
TEST(RegEditTest, OldWindowsStartsNothing)
{
    TTempMachine m;
    m.System(QStringLiteral(R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="4.0"
"CurrentBuildNumber"="1381"
)reg"))
        .Open();
    InitOSInfo();
    TScopedProcessHost scoped;
    scoped.Fake().SetExecutables({QStringLiteral("wine")});
    TScopedMsgBoxAnswers answers;
    EXPECT_FALSE(OpenRegEditAtKey(QStringLiteral("HKEY_CURRENT_USER\\Software"), QString()));
    EXPECT_TRUE(scoped.Fake().Requests().empty());
    EXPECT_TRUE(answers.Requests().empty());
}

// Enabling a privilege the process does not hold is a failure, not a success.
TEST(RegEditTest, PrivilegesMustBeHeld)
{
    TTempMachine m;
    m.System(QString::fromLatin1(test::kWindows10System)).Open();
    InitOSInfo();
    // Token privileges are reset at both ends so that no state leaks between tests.
    ResetTokenPrivileges();
    const QByteArray old = qgetenv("CVN_USER_ADMIN");
    // CVN_USER_ADMIN selects whether the process counts as an administrator. The prior value is
    // saved and restored below, including the unset case.
    qputenv("CVN_USER_ADMIN", "0");
    EXPECT_TRUE(EnablePrivilegeA("SeShutdownPrivilege"));
    EXPECT_TRUE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));
    EXPECT_FALSE(SetPrivilegeW(QStringLiteral("SeBackupPrivilege"), true)) << "held by administrators only";
    EXPECT_FALSE(SetPrivilegeA("SeNoSuchPrivilege", true));
    // Disabling a held privilege succeeds and clears it.
    EXPECT_TRUE(SetPrivilegeW(QStringLiteral("SeShutdownPrivilege"), false));
    EXPECT_FALSE(IsPrivilegeEnabled(QStringLiteral("SeShutdownPrivilege")));
    qputenv("CVN_USER_ADMIN", "1");
    // With administrator rights the same backup privilege can be enabled.
    EXPECT_TRUE(SetPrivilegeW(QStringLiteral("SeBackupPrivilege"), true));
    if (old.isNull())
        qunsetenv("CVN_USER_ADMIN");
    else
        qputenv("CVN_USER_ADMIN", old);
    ResetTokenPrivileges();
}
