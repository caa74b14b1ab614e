/*
 * Tests the registry store by driving it the way programs do, through the Win32-style calls
 * (RegOpenKeyExW, RegSetValueExW and the rest) and through TRegistryStore's own methods, on
 * throwaway machines that TTempMachine writes to a temporary folder. The small helpers at the top
 * wrap opening, setting and listing. They also set an environment variable for one scope, clear
 * the static save fault hook, find or fake the folder where a Wine server for the machine keeps
 * its socket, and replace a hive file the way another process does. Most tests follow the same
 * order: build hive text, write the hives, open the machine as TMachine::Current(), make calls,
 * then Flush, Refresh or SaveAll, and Close. Two pieces of state reach past a single machine, the
 * save fault hook and the CVN_USER_ADMIN variable, so each is put back by a guard object.
 */
#include "platform/uRegistryStore.h"

#include "platform/uHiveList.h"
#include "platform/uMachine.h"
#include "platform/uRegSnapshot.h"
#include "platform/uRegistryStore_Internal.h"
#include "platform/uRenameJournal.h"
#include "platform/uWinReg.h"
#include "support/uTempMachine.h"
#include "support/uTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace cvn;
using test::TTempMachine;

namespace {

using test::ReadAll;
using test::WriteAll;

// Opens `path` below `root` with `access` and returns the status. When `out` is null, a handle
// that did open is closed at once, so a call like Open(root, path, KEY_READ) only asks whether the
// access would be granted and leaves no handle open for the handle counts that later tests check.
LONG Open(HKEY root, const QString& path, REGSAM access, HKEY* out = nullptr)
{
    HKEY k = 0;
    const LONG rc = RegOpenKeyExW(root, path, 0, access, &k);
    if (rc == ERROR_SUCCESS) {
        // `k` is valid only after a success; on failure `*out` keeps whatever value the caller put
        // there, such as 0.
        if (out)
            *out = k;
        else
            RegCloseKey(k);
    }
    return rc;
}

// A REG_SZ value is its UTF-16 code units plus a terminating NUL unit, so the byte count is (size
// + 1) * 2. For "x" that is 4 bytes, 'x' and the terminator, which QString::utf16() supplies after
// the last unit.
LONG SetString(HKEY key, const QString& name, const QString& text)
{
    const QByteArray b(reinterpret_cast<const char*>(text.utf16()), (text.size() + 1) * 2);
    return RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const BYTE*>(b.constData()), DWORD(b.size()));
}

// Creates the key if it is missing and opens it with KEY_SET_VALUE only. The status returned is
// the create's if that fails, else the set's, so a refusal from either step reaches the test as it
// came.
LONG SetAt(HKEY root, const QString& path, const QString& name, const QString& text)
{
    HKEY k = 0;
    LONG rc = RegCreateKeyExW(root, path, 0, KEY_SET_VALUE, &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = SetString(k, name, text);
    // Closed after the set whether the set succeeded or not, so no handle is left behind.
    RegCloseKey(k);
    return rc;
}

// Lists subkey names by index from 0 until the first status that is not success. That status is
// the end of the list, but any other error, such as a name longer than the 300-unit buffer, also
// ends it early.
QStringList SubKeys(HKEY key)
{
    QStringList out;
    char16_t name[300];
    for (DWORD i = 0;; ++i) {
        // Reset on every round because the call writes the length of the name it returned into
        // `len`.
        DWORD len = 300;
        if (RegEnumKeyExW(key, i, name, &len, nullptr) != ERROR_SUCCESS)
            break;
        out << QString::fromUtf16(name, len);
    }
    return out;
}

// Matches the dot-prefixed temporary copies a save writes beside a hive, such as
// ".user.reg.Ab12Cd". QDir::Hidden is needed because their names start with a dot. Tests use an
// empty list to show that a failed save left nothing behind.
QStringList TempFilesIn(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral(".*.reg.*")}, QDir::Files | QDir::Hidden);
}

/// Sets an environment variable for the life of the object.
class TEnvGuard
{
public:
    // Records the old value before overwriting it, so the destructor can tell a variable that was
    // set from one that was unset.
    TEnvGuard(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) {
            m_had = true;
            m_old = old;
        }
        ::setenv(name, value, 1);
    }
    ~TEnvGuard()
    {
        // A variable that existed gets its old text back; one that did not is removed, not left
        // set to an empty string.
        if (m_had)
            ::setenv(m_name, m_old.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Holds the caller's pointer, not a copy, so the name must outlive the guard; every use here
    // passes a string literal.
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

/// Removes the save fault hook at the end of a test.
struct THookGuard
{
    // The hook is static on TRegistryStore and so outlives any one machine. Clearing it in a
    // destructor also covers an ASSERT that leaves the test early; a hook left in place would make
    // later saves fail.
    ~THookGuard() { TRegistryStore::SetSaveFaultHook({}); }
};

/// The folder a Wine server for `machine` keeps its socket and lock in.
QString WineServerDir(const QString& machine)
{
    // Zero-initialised so that fields stat does not fill hold no garbage.
    struct stat st
    {
    };
    // The folder is named after the device and inode of the machine folder, so the fake sockets
    // and locks the tests create land where the store looks. For example, uid 1000, device 0x803
    // and inode 0x1a2b give /tmp/.wine-1000/server-803-1a2b.
    EXPECT_EQ(::stat(QFile::encodeName(machine).constData(), &st), 0);
    return QStringLiteral("/tmp/.wine-%1/server-%2-%3")
        .arg(::getuid())
        .arg(qulonglong(st.st_dev), 0, 16)
        .arg(qulonglong(st.st_ino), 0, 16);
}

} // namespace

namespace {

/// The text of a hive file up to its first key: its header, as the machine's writer made it.
QByteArray HeaderOf(const QString& path)
{
    const QByteArray text = ReadAll(path);
    // The header ends before the first line starting with '['; a file with no key at all counts as
    // header throughout.
    const qsizetype first = text.indexOf("\n[");
    // `first + 1` keeps the newline that ends the header, so the keys appended by WriteOver start
    // on a line of their own.
    return first < 0 ? text : text.left(first + 1);
}

/// Replaces a hive file as another process does (Wine, `cvn-dev reg set`): a new file renamed over it.
void WriteOver(const QString& path, const QByteArray& keys)
{
    // Keeps the machine's own header so the new file parses like the old one, and puts only the
    // given keys after it.
    const QByteArray text = HeaderOf(path) + keys;
    // Writing a separate file and renaming it over the hive gives the path a new file in one step,
    // so the store never reads a half-written hive and sees a replaced file, not an edited one.
    WriteAll(path + ".other", text);
    ASSERT_EQ(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()), 0);
}

QString TextOf(HKEY key, const QString& name)
{
    QByteArray data;
    DWORD type = 0;
    if (RegQueryValueBytes(key, name, &type, &data) != ERROR_SUCCESS)
        return QStringLiteral("<none>");
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(data.constData()), data.size() / 2)
        .section(QChar(0), 0, 0);
}

QString TextAt(HKEY root, const QString& path, const QString& name)
{
    HKEY k = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &k) != ERROR_SUCCESS)
        return QStringLiteral("<no key>");
    const QString text = TextOf(k, name);
    RegCloseKey(k);
    return text;
}

} // namespace

// --- key security, the administrator rule and read-only mode ---------------------------------------

TEST(TRegistryStore, KeySecurityMakesKeysReadOnlyOrUnopenable)
{
    // Three keys in the machine hive get rules below: Locked, with the child Inner; Open, with
    // none; and Classes\.lock, which HKEY_CLASSES_ROOT also shows. The user hive has Hidden with a
    // child and a plain Visible.
    TTempMachine m;
    m.System(R"([Software\\Locked\\Inner] 1700000000
"v"="1"

[Software\\Open] 1700000000

[Software\\Classes\\.lock] 1700000000
@="lockfile"
)")
        .User(R"([Software\\Hidden\\Child] 1700000000
"v"="1"

[Software\\Visible] 1700000000
)");
    m.WriteHives();
    // One rule per line as path, tab, rule, with '#' lines skipped. Roots may be written long
    // (HKEY_LOCAL_MACHINE) or short (HKCU, HKCR). The file is written before m.Open() so the
    // opening reads it.
    WriteAll(m.HostPath("corvenna-keysecurity.txt"), "# rules\n"
                                                     "HKEY_LOCAL_MACHINE\\Software\\Locked\tro\n"
                                                     "HKCU\\Software\\Hidden\tnone\n"
                                                     "HKCR\\.lock\tro\n");
    m.Open();
    // An empty load error shows that every line of the rules file parsed.
    EXPECT_EQ(TMachine::Current().Registry().LoadError(), QString());

    // Read-only: KEY_ALL_ACCESS is refused, KEY_READ granted, and the rule holds below the key.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Locked", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    // "ro" still grants read access to the key itself.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Locked", KEY_READ), ERROR_SUCCESS);
    // Inner has no rule of its own; it is refused write access through its parent's rule.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner", KEY_SET_VALUE), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Locked", 0x2001F), ERROR_ACCESS_DENIED);
    HKEY k = 0;
    // Creating below the locked key is refused even though only KEY_READ is asked for the new key.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, "Software\\Locked\\New", 0, KEY_READ, &k, nullptr),
              ERROR_ACCESS_DENIED);
    // Deleting a key under an "ro" rule counts as a write and is refused.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, "Software\\Locked\\Inner"), ERROR_ACCESS_DENIED);
    // A key with no rule grants full access, so the refusals above come from the rules and not
    // from a store that is read-only as a whole.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Open", KEY_ALL_ACCESS), ERROR_SUCCESS);

    // Unopenable: no access at all, yet the parent still lists it.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Hidden", KEY_READ), ERROR_ACCESS_DENIED);
    // Under "none" even an access mask of 0 is refused, so the key cannot be opened at all.
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Hidden", 0), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\Hidden\\Child", KEY_READ), ERROR_ACCESS_DENIED);
    // The HKCU rule also holds when the same key is reached through HKEY_USERS and the user's SID.
    EXPECT_EQ(Open(HKEY_USERS, TTempMachine::UserSid() + "\\Software\\Hidden", KEY_READ), ERROR_ACCESS_DENIED);
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software", KEY_READ, &k), ERROR_SUCCESS);
    // Listing the parent still shows Hidden; the rule stops opening, not enumerating.
    EXPECT_EQ(SubKeys(k), QStringList({"Hidden", "Visible"}));
    RegCloseKey(k);
    // Deleting the child of an unopenable key is refused as well.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\Hidden\\Child"), ERROR_ACCESS_DENIED);

    // A rule on HKEY_CLASSES_ROOT holds under every name of the key.
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, ".lock", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    // The rule written for HKCR also holds when the same key is reached through
    // HKLM\Software\Classes.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Classes\\.lock", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    // The "ro" rule still lets the classes view read the key.
    EXPECT_EQ(Open(HKEY_CLASSES_ROOT, ".lock", KEY_READ), ERROR_SUCCESS);
}

TEST(TRegistryStore, KeySecurityFileWithABadLineIsReported)
{
    TTempMachine m;
    m.System("[Software\\\\Locked] 1700000000\n");
    m.WriteHives();
    WriteAll(m.HostPath("corvenna-keysecurity.txt"), "HKLM\\Software\\Locked\tro\nHKLM\\Software\\X\tmaybe\n");
    m.Open();
    const QString why = TMachine::Current().Registry().LoadError();
    EXPECT_TRUE(why.contains("corvenna-keysecurity.txt:2")) << why.toStdString();
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Locked", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED)
        << "the good lines still hold";
}

TEST(TRegistryStore, MachineHivesAreReadOnlyForAPlainUser)
{
    // "0" makes IsUserAdministrator() false for this test; the guard restores the variable at the
    // end.
    TEnvGuard admin("CVN_USER_ADMIN", "0");
    TTempMachine m;
    // All three hives hold the same key, so each hive's refusal can be checked on the same path.
    m.System("[Software\\\\App] 1700000000\n")
        .UserDefault("[Software\\\\App] 1700000000\n")
        .User("[Software\\\\App] 1700000000\n");
    m.Open();
    EXPECT_FALSE(IsUserAdministrator());
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\App", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\App", KEY_READ), ERROR_SUCCESS);
    // Both setting in an existing machine key and creating a new one are refused.
    EXPECT_EQ(SetAt(HKEY_LOCAL_MACHINE, "Software\\App", "v", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetAt(HKEY_LOCAL_MACHINE, "Software\\New", "v", "x"), ERROR_ACCESS_DENIED);
    // A value on the HKLM root handle itself is refused too, not only values in its subkeys.
    EXPECT_EQ(SetString(HKEY_LOCAL_MACHINE, "v", "x"), ERROR_ACCESS_DENIED);
    // The default user's hive under HKEY_USERS\.DEFAULT counts as a machine hive for this rule.
    EXPECT_EQ(Open(HKEY_USERS, ".DEFAULT\\Software\\App", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "x"), ERROR_SUCCESS) << "the own hive stays writable";
    {
        // Set to "1" only inside this block; the write on the machine that is already open then
        // succeeds, so the administrator check is made at the call, not at the opening.
        TEnvGuard elevated("CVN_USER_ADMIN", "1");
        EXPECT_EQ(SetAt(HKEY_LOCAL_MACHINE, "Software\\App", "v", "x"), ERROR_SUCCESS);
    }
}

TEST(TRegistryStore, RunningWineServerMakesTheStoreReadOnly)
{
    TTempMachine m;
    // One value in the user's hive, so a write, a value set and a delete can each be seen refused.
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"1\"\n");
    m.WriteHives();
    const QString dir = WineServerDir(m.Path());
    ASSERT_TRUE(QDir().mkpath(dir));
    // Binding and listening on a Unix socket at `socket` in the server folder stands for a running
    // Wine server.
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // `addr` was zero-initialised, so the path copied without its terminator still ends in a NUL,
    // provided it is shorter than sun_path.
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Kept to prove later that the read-only store wrote nothing.
    const QByteArray before = ReadAll(m.HostPath("user.reg"));
    {
        m.Open();
        TRegistryStore& store = TMachine::Current().Registry();
        // The reason is checked only for mentioning the Wine server.
        EXPECT_TRUE(store.ReadOnlyReason().contains("Wine server")) << store.ReadOnlyReason().toStdString();
        EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\App", KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
        EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\App", KEY_READ), ERROR_SUCCESS);
        EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_ACCESS_DENIED);
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\App"), ERROR_ACCESS_DENIED);
        QString why;
        // Flush succeeds because nothing was changed, so there is nothing to write. SaveAll writes
        // every hive and is refused with the same reason.
        EXPECT_TRUE(store.Flush(&why)) << "nothing changed, nothing to write";
        EXPECT_FALSE(store.SaveAll(&why));
        EXPECT_TRUE(why.contains("Wine server"));
        // Closed inside the block so the file check below sees the state after the machine's exit
        // as well.
        TMachine::Close();
    }
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), before);
    ::close(fd);
    ::unlink(sock.constData());
    // With the server gone the same machine is writable again.
    m.Open();
    EXPECT_EQ(TMachine::Current().Registry().ReadOnlyReason(), QString());
    EXPECT_EQ(SetString(HKEY_CURRENT_USER, "v", "x"), ERROR_SUCCESS);
    TMachine::Close();
    // The socket file was already unlinked; this removes the server folder itself.
    QDir(dir).removeRecursively();
}

TEST(TRegistryStore, DebianWineServerFolderIsFoundToo)
{
    // Debian's Wine keeps its server folder below /tmp/<name>, the name written in <prefix>/wineserver.
    TTempMachine m;
    m.WriteHives();
    // The process id in the name keeps test runs that go at the same time from sharing one folder.
    const QString name = QStringLiteral("wine-cvntest%1").arg(::getpid());
    // The prefix file `wineserver` holds the name of the folder below /tmp where the server folder
    // is looked for.
    WriteAll(m.HostPath("wineserver"), name.toUtf8());
    // Only the /tmp/.wine-<uid> part is replaced, so the server-<dev>-<ino> folder inside is the
    // same one the usual layout uses.
    const QString dir = WineServerDir(m.Path()).replace(QRegularExpression("^/tmp/\\.wine-[0-9]+"), "/tmp/" + name);
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    m.Open();
    // The reason names the folder taken from the wineserver file.
    EXPECT_TRUE(TMachine::Current().Registry().ReadOnlyReason().contains(name));
    TMachine::Close();
    ::close(fd);
    // Removes the whole folder named by the test, with the server folder inside it.
    QDir("/tmp/" + name).removeRecursively();
}

// The name in <prefix>/wineserver is one name of a folder in a temp folder, checked as the bytes it is
// opened by: "x<NUL>" would be the temp folder's "x" itself, and a pipe planted there would hold every
// opening of the machine.
TEST(TRegistryStore, AServerNameHoldingANulNamesNoOtherFile)
{
    TTempMachine m;
    m.WriteHives();
    const QString name = QStringLiteral("wine-cvnnul%1").arg(::getpid());
    // The name is followed by a NUL byte, so the file's bytes differ from the folder name in front
    // of the NUL.
    WriteAll(m.HostPath("wineserver"), name.toUtf8() + '\0');
    // The FIFO takes the path the name would have if it were cut at the NUL.
    const QByteArray fifo = QFile::encodeName("/tmp/" + name);
    ::unlink(fifo.constData());
    // Opening a FIFO for reading waits until a writer opens it, so a check that opened this path
    // would hang.
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // The check ends at once; were it waiting on the pipe, a writer opened here would release it.
    std::atomic<bool> done{false};
    // The check runs on its own thread so that, if it does hang, the test can still report and
    // free it.
    std::thread check([&] {
        (void)TRegistryStore::WineServerCheck(m.Path());
        done = true;
    });
    // Polls every 10 ms for at most 10 seconds (1000 waits).
    for (int waited = 0; waited < 10000 && !done; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(done) << "the check waited on a pipe";
    // If the check is stuck, opening the FIFO for writing without blocking lets its pending open
    // finish, so join returns instead of hanging the test run.
    if (!done) {
        const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        check.join();
        ::close(writer);
    } else {
        check.join();
    }
    ::unlink(fifo.constData());
}

TEST(TRegistryStore, WineServerLockFileMakesTheStoreReadOnly)
{
    TTempMachine m;
    m.WriteHives();
    const QString dir = WineServerDir(m.Path());
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray lock = QFile::encodeName(dir + "/lock");
    // A pipe tells the parent when the child has taken the lock, so the store is not opened before
    // the lock exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child holds the lock until it is killed.
    if (child == 0) {
        // The "server": holds the lock until it is killed.
        const int lfd = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        struct flock fl
        {
        };
        // A write lock with l_start and l_len left at 0 covers the whole file.
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        // If the lock cannot be taken, the child exits without writing to the pipe; the parent's
        // read then gets end of file and the ASSERT fails instead of waiting forever.
        if (lfd < 0 || ::fcntl(lfd, F_SETLK, &fl) != 0)
            ::_exit(1);
        const char c = 1;
        (void)::write(ready[1], &c, 1);
        // The child waits in pause() for the SIGKILL sent at the end of the test.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    // The parent closed its write end first, so this read ends with 0 if the child dies before
    // signalling.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    m.Open();
    // The reason names the child's process id, the one holding the lock.
    EXPECT_TRUE(TMachine::Current().Registry().ReadOnlyReason().contains(QString::number(child)));
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\X", "v", "1"), ERROR_ACCESS_DENIED);
    TMachine::Close();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Done only after waitpid, so the lock file is removed once its holder is gone.
    QDir(dir).removeRecursively();
}

// --- hives that do not parse ------------------------------------------------------------------------

TEST(TRegistryStore, HiveWithASyntaxErrorIsRefusedAndNeverWritten)
{
    TTempMachine m;
    // "hex:zz" is not valid hex data, so system.reg fails to parse at that value.
    m.System("[Software\\\\Good] 1700000000\n\"v\"=hex:zz\n").User("[Software\\\\App] 1700000000\n");
    m.WriteHives();
    // Kept to prove the broken file is never written, not even at Close.
    const QByteArray badBefore = ReadAll(m.HostPath("system.reg"));
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    const QString why = store.LoadError();
    // The line number counts lines of the file as written, header included, so it is larger than
    // the line of the value in the text given to System.
    EXPECT_TRUE(why.startsWith("system.reg:7: Malformed value")) << why.toStdString();
    // Every path in the unparsed hive, including its root (""), gives ERROR_BADDB instead of a
    // missing key.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\Good", KEY_READ), ERROR_BADDB);
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "", KEY_READ), ERROR_BADDB);
    // Writing into the broken hive also gives ERROR_BADDB, not a refusal.
    EXPECT_EQ(SetAt(HKEY_LOCAL_MACHINE, "Software\\Good", "v", "x"), ERROR_BADDB);
    // The machine is read-only as a whole: with HKLM missing, what the user's hive refers to looks
    // invalid, so nothing is changed until the file is repaired.
    EXPECT_FALSE(store.MachineHiveLoaded());
    EXPECT_TRUE(store.ReadOnlyReason().contains("system.reg:7: Malformed value"))
        << store.ReadOnlyReason().toStdString();
    // The user's own hive parsed, yet a write there is refused: the store as a whole is read-only.
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "x"), ERROR_ACCESS_DENIED);
    QString err;
    // Flush has no change to write and succeeds; SaveAll would rewrite the hives and fails, naming
    // the broken file and line.
    EXPECT_TRUE(store.Flush(&err)) << err.toStdString();
    EXPECT_FALSE(store.SaveAll(&err));
    EXPECT_TRUE(err.contains("system.reg:7")) << err.toStdString();
    const QByteArray userBefore = ReadAll(m.HostPath("user.reg"));
    TMachine::Close();
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), badBefore);
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), userBefore);
    // The refused set left no trace in the user's file.
    EXPECT_FALSE(ReadAll(m.HostPath("user.reg")).contains("\"v\"=\"x\""));
}

TEST(TRegistryStore, AnyBrokenHiveMakesTheMachineReadOnlyNamingFileAndLine)
{
    // One case per hive file that gets broken.
    struct TCase
    {
        const char* file;
        bool machineHive; // HKEY_LOCAL_MACHINE still tells what the machine is
    };
    // Breaking system.reg is the only case that leaves HKEY_LOCAL_MACHINE unloaded.
    for (const TCase c : {TCase{"system.reg", false}, TCase{"userdef.reg", true}, TCase{"user.reg", true}}) {
        SCOPED_TRACE(c.file);
        TTempMachine m;
        m.System("[Software\\\\Good] 1700000000\n")
            .User("[Software\\\\App] 1700000000\n")
            .UserDefault("[Control Panel] 1700000000\n");
        m.WriteHives();
        // A key line without its closing bracket at the end of the file.
        const QString path = m.HostPath(c.file);
        // A key line without its closing bracket, appended at the end of the file.
        WriteAll(path, ReadAll(path) + "[Software\\\\Broken 1700000000\n");
        const QByteArray before = ReadAll(path);
        m.Open();
        TRegistryStore& store = TMachine::Current().Registry();
        const QString why = store.ReadOnlyReason();
        // The reason starts with the broken file's name and a colon, then carries a line number in
        // the form "name.reg:N: ".
        EXPECT_TRUE(why.startsWith(QString::fromLatin1(c.file) + ":")) << why.toStdString();
        EXPECT_TRUE(why.contains(QRegularExpression("^[a-z]+\\.reg:\\d+: "))) << why.toStdString();
        EXPECT_EQ(store.MachineHiveLoaded(), c.machineHive);
        // Writes fail in both HKCU and HKLM whichever hive broke; the code is not checked, since
        // it may be a refusal or ERROR_BADDB depending on the hive.
        EXPECT_NE(SetAt(HKEY_CURRENT_USER, "Software\\New", "v", "x"), ERROR_SUCCESS);
        EXPECT_NE(SetAt(HKEY_LOCAL_MACHINE, "Software\\New", "v", "x"), ERROR_SUCCESS);
        TMachine::Close();
        // The broken file is left byte for byte as it was.
        EXPECT_EQ(ReadAll(path), before);
    }
}

TEST(TRegistryStore, BrokenHivesAreReportedInTheSameOrderHoweverTheFilesLoad)
{
    // The three files are read side by side: what is reported must not depend on which ends first.
    struct TCase
    {
        std::vector<const char*> broken;
        QString errors; // LoadError, line for line
    };
    const QString keyError = QStringLiteral(":%1: Malformed key");
    // Errors are listed in the fixed order system.reg, userdef.reg, user.reg, one per line joined
    // by "\n", whatever the set of broken files.
    const std::vector<TCase> cases = {
        {{"user.reg"}, "user.reg" + keyError.arg(7)},
        {{"system.reg", "user.reg"}, "system.reg" + keyError.arg(7) + "\nuser.reg" + keyError.arg(7)},
        {{"system.reg", "userdef.reg", "user.reg"},
         "system.reg" + keyError.arg(7) + "\nuserdef.reg" + keyError.arg(7) + "\nuser.reg" + keyError.arg(7)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.errors.toStdString());
        // Each case runs five times because the files are read side by side, so which one finishes
        // first can differ from run to run.
        for (int again = 0; again < 5; ++again) {
            TTempMachine m;
            m.System("[Software\\\\Good] 1700000000\n")
                .User("[Software\\\\App] 1700000000\n")
                .UserDefault("[Control Panel] 1700000000\n");
            m.WriteHives();
            for (const char* file : c.broken) {
                const QString path = m.HostPath(file);
                WriteAll(path, ReadAll(path) + "[Software\\\\Broken 1700000000\n");
            }
            m.Open();
            TRegistryStore& store = TMachine::Current().Registry();
            EXPECT_EQ(store.LoadError(), c.errors);
            // HKCU\Software\App opens unless user.reg itself is broken, in which case the key
            // reads as ERROR_BADDB.
            EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software\\App", KEY_READ),
                      std::count(c.broken.begin(), c.broken.end(), std::string_view("user.reg")) ? ERROR_BADDB
                                                                                                 : ERROR_SUCCESS);
            TMachine::Close();
        }
    }
}

TEST(TRegistryStore, AMachineWithoutSystemRegIsReadOnlyAndNamesTheFile)
{
    // Without the machine's hive, entries of the user's hive that refer to it would look invalid.
    TTempMachine m;
    // The user hive holds the value "old", to show that reading still works without the machine
    // hive.
    m.User("[Software\\\\App] 1700000000\n\"old\"=\"1\"\n");
    m.WriteHives();
    // The machine hive is removed before opening.
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    const QByteArray before = ReadAll(m.HostPath("user.reg"));
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    // A missing file is reported by its name and a colon with no line number.
    EXPECT_TRUE(store.LoadError().startsWith("system.reg: ")) << store.LoadError().toStdString();
    EXPECT_TRUE(store.ReadOnlyReason().contains("system.reg")) << store.ReadOnlyReason().toStdString();
    EXPECT_FALSE(store.MachineHiveLoaded()) << "nothing tells what the machine is";
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "old"), "1") << "what exists is still read";
    // Writing is refused because the store is read-only, not because of anything wrong with the
    // user's hive.
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "new", "2"), ERROR_ACCESS_DENIED);
    QString err;
    EXPECT_TRUE(store.Flush(&err)) << "nothing changed, nothing to write";
    TMachine::Close();
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), before);
    // The store does not create a machine hive of its own.
    EXPECT_FALSE(QFile::exists(m.HostPath("system.reg"))) << "no HKLM is made up";
}

// --- saving -----------------------------------------------------------------------------------------

TEST(TRegistryStore, FailedSaveAtAnyStepKeepsTheOldFile)
{
    // The hook is reset to empty when the test ends, even after an early ASSERT.
    THookGuard guard;
    using enum TRegistryStore::TSaveStep;
    // The failure is injected at each step of writing a hive in turn.
    for (const auto step : {ssCreateTemp, ssWriteHalf, ssWritten, ssSynced, ssRenamed}) {
        TTempMachine m;
        m.User("[Software\\\\App] 1700000000\n\"old\"=\"1\"\n");
        m.WriteHives();
        const QByteArray before = ReadAll(m.HostPath("user.reg"));
        m.Open();
        ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "new", "2"), ERROR_SUCCESS);
        // The hook is asked at every step and returning false makes that step fail; here only the
        // step `step` fails.
        TRegistryStore::SetSaveFaultHook([step](TRegistryStore::TSaveStep s, const QString&) { return s != step; });
        QString why;
        // int(step) in the message tells which step failed if the check fails.
        EXPECT_FALSE(TMachine::Current().Registry().Flush(&why)) << int(step);
        EXPECT_TRUE(why.contains("user.reg")) << why.toStdString();
        // Where it failed is named by the file's own path, never by its name put after itself.
        EXPECT_FALSE(why.contains("user.reg/user.reg")) << why.toStdString();
        // For failures before the rename, the message carries the hive's full path inside the
        // machine folder; at the rename step only the file name is checked.
        if (step != ssRenamed) {
            EXPECT_TRUE(why.contains(m.Path() + "/user.reg")) << why.toStdString();
        }
        // While the pending change cannot be written, RegFlushKey reports ERROR_CANTWRITE.
        EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_CANTWRITE);
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), before) << int(step);
        // Whatever step failed, no temporary copy is left in the folder.
        EXPECT_EQ(TempFilesIn(m.Path()), QStringList()) << int(step);
        // The change is still pending: once the disk works again it is written.
        TRegistryStore::SetSaveFaultHook({});
        EXPECT_TRUE(TMachine::Current().Registry().Flush(&why)) << why.toStdString();
        EXPECT_TRUE(ReadAll(m.HostPath("user.reg")).contains("\"new\"=\"2\""));
        TMachine::Close();
    }
}

TEST(TRegistryStore, HiveChangedOnDiskMeanwhileIsNotOverwritten)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.Open();
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "ours", "1"), ERROR_SUCCESS);
    // Another writer (a Wine program that ran and stopped) replaces the file.
    const QByteArray theirs = "WINE REGISTRY Version 2\n\n[Software\\\\Theirs] 1700000001\n";
    WriteAll(m.HostPath("user.reg.new"), theirs);
    ASSERT_EQ(::rename(QFile::encodeName(m.HostPath("user.reg.new")).constData(),
                       QFile::encodeName(m.HostPath("user.reg")).constData()),
              0);
    QString why;
    // The file no longer matches what the store loaded, so the flush refuses to write over it.
    EXPECT_FALSE(TMachine::Current().Registry().Flush(&why));
    EXPECT_TRUE(why.contains("changed on disk")) << why.toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), theirs);
    TMachine::Close();
    // Closing the machine does not write over the other writer's file either.
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), theirs) << "nor at exit";
}

TEST(TRegistryStore, WineServerStartedAfterLoadingStopsTheSave)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.WriteHives();
    const QByteArray before = ReadAll(m.HostPath("user.reg"));
    m.Open();
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "1"), ERROR_SUCCESS);
    // The fake server is created only after the change was made, so the store was writable at load
    // time.
    const QString dir = WineServerDir(m.Path());
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    QString why;
    // The server is found at save time and the flush is refused.
    EXPECT_FALSE(TMachine::Current().Registry().Flush(&why));
    EXPECT_TRUE(why.contains("Wine server")) << why.toStdString();
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), before);
    ::close(fd);
    ::unlink(sock.constData());
    // The change stayed pending and is written once the server has gone.
    EXPECT_TRUE(TMachine::Current().Registry().Flush(&why)) << "pending until the server is gone";
    TMachine::Close();
    QDir(dir).removeRecursively();
}

TEST(TRegistryStore, UnusedStoreIsNotLoadedToFlushAndResaveMakesNoHiveUp)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.WriteHives();
    // The default user's hive is removed, so the test can show that no save makes it up again.
    ASSERT_TRUE(QFile::remove(m.HostPath("userdef.reg")));
    {
        // The store is built directly, not through a machine, and nothing is read from it before
        // the flush.
        TRegistryStore store(m.Path());
        // Removed after construction: a store that loaded its hives here and then flushed them
        // would make system.reg reappear.
        QFile::remove(m.HostPath("system.reg")); // would show up as a made-up file if it were loaded
        EXPECT_TRUE(store.Flush());
    }
    EXPECT_FALSE(QFileInfo::exists(m.HostPath("system.reg")));
    // WriteHives recreates every hive, userdef.reg included, which is removed again on the next
    // line.
    m.WriteHives(); // a machine without system.reg is read-only: the resave needs one
    ASSERT_TRUE(QFile::remove(m.HostPath("userdef.reg")));
    TRegistryStore store(m.Path());
    QString why;
    // SaveAll rewrites the hives that exist; the missing userdef.reg stays missing and user.reg is
    // written.
    EXPECT_TRUE(store.SaveAll(&why)) << why.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m.HostPath("userdef.reg")));
    EXPECT_TRUE(QFileInfo::exists(m.HostPath("user.reg")));
}

TEST(TRegistryStore, SaveIntoAVanishedFolderIsReportedNotLost)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.Open();
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "1"), ERROR_SUCCESS);
    // The whole machine folder, hives included, disappears while a change is pending.
    ASSERT_TRUE(QDir(m.Path()).removeRecursively());
    QString why;
    // The failure names user.reg, and RegFlushKey reports the change as still unwritten.
    EXPECT_FALSE(TMachine::Current().Registry().Flush(&why));
    EXPECT_TRUE(why.contains("user.reg")) << why.toStdString();
    EXPECT_EQ(RegFlushKey(HKEY_CURRENT_USER), ERROR_CANTWRITE);
    TMachine::Close();
}

TEST(TRegistryStore, OnlyChangedHivesAreWrittenWithNewTimes)
{
    // The hives are written from plain text with key times and no other lines, so any rewrite of
    // an unchanged file would show in its bytes.
    TTempMachine m;
    // Written by hand without #time lines: a rewrite would show.
    m.System("[Software\\\\App] 1700000000\n")
        .User("[Software\\\\App] 1700000000\n\"v\"=\"1\"\n\n"
              "[Software\\\\Other] 1600000000\n");
    m.WriteHives();
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    m.Open();
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "2"), ERROR_SUCCESS);
    HKEY k = 0;
    // Option 1 makes a volatile key here, one the check on "Volatile" below expects never to reach
    // the disk.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, "Software\\Volatile", 1, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
    ASSERT_TRUE(TMachine::Current().Registry().Flush());
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    // Only the user hive changed, so the machine hive stays byte for byte the same.
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
    // A key untouched in the rewritten file keeps its old time, 1600000000.
    EXPECT_TRUE(user.contains("[Software\\\\Other] 1600000000\n")) << "an untouched key keeps its time";
    EXPECT_FALSE(user.contains("[Software\\\\App] 1700000000")) << "a changed key gets the current time";
    EXPECT_FALSE(user.contains("Volatile")) << "volatile keys stay in memory";
    TMachine::Close();
}

// --- other users' hives and backups ---------------------------------------------------------------------

TEST(TRegistryStore, MountsSavesAndUnmountsHiveFiles)
{
    TTempMachine m;
    m.User("[Software\\\\App\\\\Deep] 1700000000\n\"v\"=\"1\"\n");
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    const QString backup = m.HostPath("backup.reg");
    QString why;
    // A copy of the whole HKCU hive makes a hive file to mount.
    ASSERT_EQ(store.SaveKeyToFile(HKEY_CURRENT_USER, backup, &why), ERROR_SUCCESS) << why.toStdString();
    // Mounted under HKEY_USERS with a SID-shaped name.
    ASSERT_EQ(store.MountHive("S-1-5-21-9-9-9-1001", backup, &why), ERROR_SUCCESS) << why.toStdString();
    // The same name in other letters is taken, so mount names are compared without regard to case.
    EXPECT_EQ(store.MountHive("s-1-5-21-9-9-9-1001", backup, &why), 183) << "the name is taken";
    EXPECT_EQ(Open(HKEY_USERS, "S-1-5-21-9-9-9-1001\\Software\\App\\Deep", KEY_READ), ERROR_SUCCESS);
    // Writing into the mounted hive succeeds with the environment's administrator setting as it
    // is.
    ASSERT_EQ(SetAt(HKEY_USERS, "S-1-5-21-9-9-9-1001\\Software\\App", "added", "2"), ERROR_SUCCESS);
    {
        // As a plain user, within this block only, writing into another user's hive is refused.
        TEnvGuard plain("CVN_USER_ADMIN", "0");
        EXPECT_EQ(SetAt(HKEY_USERS, "S-1-5-21-9-9-9-1001\\Software\\App", "x", "3"), ERROR_ACCESS_DENIED)
            << "another user's hive is for administrators";
    }
    HKEY k = 0;
    ASSERT_EQ(Open(HKEY_USERS, "S-1-5-21-9-9-9-1001\\Software", KEY_READ, &k), ERROR_SUCCESS);
    // An open handle inside the hive blocks unmounting.
    EXPECT_EQ(store.UnmountHive("S-1-5-21-9-9-9-1001", &why), ERROR_ACCESS_DENIED) << "a key is open";
    RegCloseKey(k);
    // Once the handle is closed the unmount succeeds and writes the hive back to its file.
    ASSERT_EQ(store.UnmountHive("S-1-5-21-9-9-9-1001", &why), ERROR_SUCCESS) << why.toStdString();
    EXPECT_EQ(Open(HKEY_USERS, "S-1-5-21-9-9-9-1001", KEY_READ), ERROR_FILE_NOT_FOUND);
    const QByteArray saved = ReadAll(backup);
    // The changed key is written with a new time, so only the name and a trailing space are
    // checked.
    EXPECT_TRUE(saved.contains("[Software\\\\App] ")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"added\"=\"2\"")) << "the change was written on unmount";
    // The key that was not touched keeps its time of 1700000000 in the file.
    EXPECT_TRUE(saved.contains("[Software\\\\App\\\\Deep] 1700000000")) << "times are kept";
    // The machine's own user hive cannot be unmounted and is reported as not found.
    EXPECT_EQ(store.UnmountHive(TTempMachine::UserSid(), &why), ERROR_FILE_NOT_FOUND) << "the machine's own hives stay";
    EXPECT_EQ(store.MountHive("Broken", m.HostPath("missing.reg"), &why), ERROR_FILE_NOT_FOUND);
    WriteAll(m.HostPath("bad.reg"), "WINE REGISTRY Version 2\n[K] 1\n\"v\"=dword:\n");
    // A hive that does not parse is not mounted: the call gives ERROR_BADDB, names the file and
    // line, and the name stays free.
    EXPECT_EQ(store.MountHive("Bad", m.HostPath("bad.reg"), &why), ERROR_BADDB);
    EXPECT_TRUE(why.startsWith("bad.reg:3:")) << why.toStdString();
    EXPECT_EQ(Open(HKEY_USERS, "Bad", KEY_READ), ERROR_FILE_NOT_FOUND);
}

TEST(TRegistryStore, AMountedUsersClassesAreSetUpAsTheCurrentUsersAndGoWithTheHive)
{
    TTempMachine m;
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    // The header's "All keys relative to" line names the user the hive belongs to.
    const QByteArray header = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-9-9-9-1001\n\n";
    // Bob's hive has a Software\Classes key; Carol's has none.
    WriteAll(m.HostPath("bob.reg"), header + "[Software\\\\Classes\\\\.xo3] 1700000000\n@=\"Bob\"\n");
    WriteAll(m.HostPath("carol.reg"), header + "[Software\\\\Tool] 1700000000\n\"v\"=\"1\"\n");
    // Each row: the hive mounted, whether it holds Software\Classes.
    struct TCase
    {
        const char* name;
        const char* file;
        bool classes;
    };
    // Each hive is mounted, checked, unmounted, mounted again and unmounted, in turn.
    for (const TCase& c :
         {TCase{"S-1-5-21-9-9-9-1001", "bob.reg", true}, TCase{"S-1-5-21-9-9-9-1002", "carol.reg", false}}) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // The classes view of a mounted hive appears under HKEY_USERS as the hive name followed by
        // "_Classes".
        const QString classes = name + "_Classes";
        const QByteArray text = ReadAll(m.HostPath(c.file));
        QString why;
        ASSERT_EQ(store.MountHive(name, m.HostPath(c.file), &why), ERROR_SUCCESS) << why.toStdString();
        HKEY users = 0;
        // An empty path opens HKEY_USERS itself, so its subkeys can be listed.
        ASSERT_EQ(Open(HKEY_USERS, QString(), KEY_READ, &users), ERROR_SUCCESS);
        const QStringList listed = SubKeys(users);
        RegCloseKey(users);
        // Bob's classes key is listed exactly once; Carol's hive, which has no Software\Classes,
        // gets none.
        EXPECT_EQ(listed.filter(classes, Qt::CaseInsensitive).size(), c.classes ? 1 : 0)
            << listed.join(' ').toStdString();
        // Mounting another user never lists the current user's own classes key twice.
        EXPECT_LE(listed.filter(TTempMachine::UserSid() + "_Classes", Qt::CaseInsensitive).size(), 1)
            << "the current user's classes never twice";
        EXPECT_EQ(Open(HKEY_USERS, classes + "\\.xo3", KEY_READ), c.classes ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        // A key made through the classes key is in the user's hive; none is made without its classes.
        HKEY made = 0;
        // A key created through the classes view; for Carol there is no view, so nothing is
        // created.
        const LONG rc = RegCreateKeyExW(HKEY_USERS, classes + "\\.xo9", 0, KEY_ALL_ACCESS, &made, nullptr);
        EXPECT_EQ(rc, c.classes ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        if (rc == ERROR_SUCCESS)
            RegCloseKey(made);
        // The key made through the classes view is found in the hive's own Software\Classes.
        EXPECT_EQ(Open(HKEY_USERS, name + "\\Software\\Classes\\.xo9", KEY_READ),
                  c.classes ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        // For Carol, creating through the missing view made no Software\Classes either.
        EXPECT_EQ(Open(HKEY_USERS, name + "\\Software\\Classes", KEY_READ),
                  c.classes ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        // The classes key cannot be unmounted on its own; it goes only with its hive.
        EXPECT_EQ(store.UnmountHive(classes, &why), ERROR_FILE_NOT_FOUND) << "the classes key goes with its hive";
        ASSERT_EQ(store.UnmountHive(name, &why), ERROR_SUCCESS) << why.toStdString();
        EXPECT_EQ(Open(HKEY_USERS, classes, KEY_READ), ERROR_FILE_NOT_FOUND);
        const QByteArray saved = ReadAll(m.HostPath(c.file));
        // The unmount saved .xo9 into the file the hive was mounted from.
        EXPECT_EQ(saved.contains("[Software\\\\Classes\\\\.xo9]"), c.classes) << "saved where it was loaded from";
        if (!c.classes) {
            // Carol's hive had nothing changed, so her file is not rewritten.
            EXPECT_EQ(saved, text) << "a hive nothing changed in is not written";
        }
        // Mounted again: the classes key is back.
        ASSERT_EQ(store.MountHive(name, m.HostPath(c.file), &why), ERROR_SUCCESS) << why.toStdString();
        // After mounting again, .xo9 is visible through the classes view, read back from the saved
        // file.
        EXPECT_EQ(Open(HKEY_USERS, classes + "\\.xo9", KEY_READ), c.classes ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
        ASSERT_EQ(store.UnmountHive(name, &why), ERROR_SUCCESS) << why.toStdString();
    }
    // The current user's hive is not mounted a second time, nor its classes key.
    QString why;
    // Mounting a file under the current user's SID, or under its classes name, is refused with the
    // code 183 the earlier test also expects for a name in use.
    EXPECT_EQ(store.MountHive(TTempMachine::UserSid(), m.HostPath("bob.reg"), &why), 183);
    EXPECT_EQ(store.MountHive(TTempMachine::UserSid() + "_Classes", m.HostPath("bob.reg"), &why), 183);
}

// --- paths, links and handles -------------------------------------------------------------------------

TEST(TRegistryStore, RefusesTooDeepPathsAndLinkLoops)
{
    TTempMachine m;
    // Two links pointing at each other.
    auto link = [](const char* target) {
        QByteArray hex;
        const QString t = QString::fromLatin1(target);
        for (QChar c : t)
            hex += QByteArray::number(c.unicode() & 0xff, 16).rightJustified(2, '0') + ",00,";
        hex.chop(1);
        return QByteArray("#link\n\"SymbolicLinkValue\"=hex(6):") + hex + "\n";
    };
    // LoopA links to LoopB and LoopB back to LoopA, so following links never reaches a real key.
    m.System(QString::fromLatin1("[Software\\\\LoopA] 1700000000\n" + link("\\Registry\\Machine\\Software\\LoopB") +
                                 "\n[Software\\\\LoopB] 1700000000\n" + link("\\Registry\\Machine\\Software\\LoopA")));
    m.Open();
    // The loop is reported as a missing key rather than followed without end.
    EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, "Software\\LoopA", KEY_READ), ERROR_FILE_NOT_FOUND);
    QStringList parts;
    // 513 components, one "k" each.
    for (int i = 0; i < 513; ++i)
        parts << "k";
    HKEY k = 0;
    // A path of 513 levels is refused as a whole.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, parts.join('\\'), 0, KEY_ALL_ACCESS, &k, nullptr),
              ERROR_INVALID_PARAMETER);
    parts.removeLast();
    parts.removeLast();
    // With two components dropped, 511 levels are created.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, parts.join('\\'), 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
    HKEY deeper = 0;
    // From the 511-deep key, two more levels would total 513 and are refused while one more (512)
    // succeeds, so the limit counts depth from the root even for paths given relative to an open
    // key.
    EXPECT_EQ(RegCreateKeyExW(k, "one\\two", 0, KEY_ALL_ACCESS, &deeper, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(k, "one", 0, KEY_ALL_ACCESS, &deeper, nullptr), ERROR_SUCCESS);
    RegCloseKey(deeper);
    RegCloseKey(k);
}

TEST(TRegistryStore, PredefinedRootsAndHandles)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    // Closing a predefined root handle reports success and leaves it usable, as the next line
    // checks.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS, HKEY_CURRENT_CONFIG})
        EXPECT_EQ(RegCloseKey(root), ERROR_SUCCESS);
    EXPECT_EQ(Open(HKEY_CURRENT_USER, "Software", KEY_READ), ERROR_SUCCESS) << "roots stay usable";
    // HKEY_PERFORMANCE_DATA is not served and counts as an invalid handle, like any made-up handle
    // value.
    EXPECT_EQ(Open(HKEY_PERFORMANCE_DATA, "", KEY_READ), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Open(HKEY(0x1234567), "", KEY_READ), ERROR_INVALID_HANDLE);
    HKEY a = 0, b = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &a), ERROR_SUCCESS);
    // An empty subpath opens the same key again under a new, different handle.
    ASSERT_EQ(RegOpenKeyExW(a, "", 0, KEY_READ, &b), ERROR_SUCCESS) << "an empty path opens a new handle";
    EXPECT_NE(a, b);
    // Only the two handles opened here are counted; predefined roots are not.
    EXPECT_EQ(store.OpenHandleCount(), 2u);
    RegCloseKey(a);
    RegCloseKey(b);
    EXPECT_EQ(store.OpenHandleCount(), 0u);
}

// --- threads ------------------------------------------------------------------------------------------

TEST(TRegistryStore, HandlesOfManyThreadsAreDistinctAndServeEveryThread)
{
    // More threads than the handle table has shards, so that some share one.
    constexpr int kThreads = 20;
    // 20 threads with 40 opens each make 800 handles.
    constexpr int kEach = 40;
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"x\"\n\n[Software\\\\App\\\\Gone] 1700000000\n").Open();
    TRegistryStore& store = TMachine::Current().Registry();
    std::vector<std::vector<HKEY>> opened(kThreads);
    // Only thread 3 writes this handle, and only after its opens, so no other thread touches it.
    HKEY gone = 0;
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread fills only its own vector, so the vectors need no lock.
            threads.emplace_back([&opened, &gone, t] {
                for (int i = 0; i < kEach; ++i) {
                    HKEY k = 0;
                    if (RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App", 0, KEY_READ, &k) == ERROR_SUCCESS)
                        opened[size_t(t)].push_back(k);
                }
                if (t == 3)
                    (void)RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\App\\Gone", 0, KEY_READ, &gone);
            });
        }
        for (auto& t : threads)
            t.join();
    }
    std::vector<HKEY> all;
    for (const auto& list : opened)
        all.insert(all.end(), list.begin(), list.end());
    // All 800 opens succeeded.
    ASSERT_EQ(all.size(), size_t(kThreads * kEach));
    ASSERT_NE(gone, 0);
    std::vector<HKEY> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    // Sorting brings equal handles next to each other, so adjacent_find finds any handle given out
    // twice.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "two opens gave one handle";
    // 801: every handle from the loops plus the one on Gone.
    EXPECT_EQ(store.OpenHandleCount(), size_t(kThreads * kEach + 1));

    // A key deleted while another thread holds it stays a valid handle until it is closed.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, "Software\\App\\Gone"), ERROR_SUCCESS);
    // Handles work in the thread that did not open them, and close there.
    std::thread closer([&] {
        char16_t name[16];
        for (HKEY k : all) {
            DWORD len = 16;
            // Value 0 is "v", which Software\App holds, so enumerating it succeeds through every
            // handle.
            EXPECT_EQ(RegEnumValueW(k, 0, name, &len, nullptr, nullptr, nullptr), ERROR_SUCCESS);
            EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
        }
        // The handle on the deleted key still closes without error.
        EXPECT_EQ(RegCloseKey(gone), ERROR_SUCCESS);
    });
    closer.join();
    EXPECT_EQ(store.OpenHandleCount(), 0u);
    // A handle already closed is invalid; closing it again gives ERROR_INVALID_HANDLE.
    for (HKEY k : {all.front(), all.back(), gone})
        EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST(TRegistryStore, ManyReadersAndAWriterAtOnce)
{
    TTempMachine m;
    QString text;
    // 40 keys, each with five 64-byte values and one subkey, give the readers a tree to walk.
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("[Software\\\\Scan\\\\K%1] 1700000000\n").arg(i);
        for (int j = 0; j < 5; ++j)
            text += QStringLiteral("\"v%1\"=hex:%2\n").arg(j).arg(QString("07,").repeated(63) + "07");
        text += QStringLiteral("\n[Software\\\\Scan\\\\K%1\\\\Sub] 1700000000\n\"s\"=\"x\"\n\n").arg(i);
    }
    m.User(text).Open();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> seen{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&] {
            char16_t name[64];
            BYTE data[256];
            while (!stop.load()) {
                HKEY scan = 0;
                // Failing to open Scan, which is never deleted, counts as a fault and ends that
                // reader.
                if (RegOpenKeyExW(HKEY_CURRENT_USER, "Software\\Scan", 0, KEY_READ, &scan) != ERROR_SUCCESS) {
                    ++torn;
                    return;
                }
                for (DWORD i = 0;; ++i) {
                    DWORD len = 64;
                    // Enumeration ends at the first error, which is normally the end of the list.
                    if (RegEnumKeyExW(scan, i, name, &len, nullptr) != ERROR_SUCCESS)
                        break;
                    HKEY k = 0;
                    // A subkey can vanish between listing and opening; that is skipped, not
                    // counted as a fault.
                    if (RegOpenKeyExW(scan, QString::fromUtf16(name, len), 0, KEY_READ, &k) != ERROR_SUCCESS)
                        continue;
                    for (DWORD v = 0;; ++v) {
                        // Buffer sizes are reset for every value because each call overwrites them
                        // with what it returned.
                        DWORD nl = 64, size = sizeof(data), type = 0;
                        if (RegEnumValueW(k, v, name, &nl, &type, data, &size) != ERROR_SUCCESS)
                            break;
                        // Every value is written as 64 equal bytes: a mix would be torn data.
                        for (DWORD b = 1; b < size; ++b)
                            if (data[b] != data[0])
                                ++torn;
                        ++seen;
                    }
                    RegCloseKey(k);
                }
                RegCloseKey(scan);
            }
        });
    }
    // 300 rounds, each writing 64 equal bytes (round & 0xff) into value v(round % 5) of key
    // K(round % 40), while creating Elsewhere\N<round> and deleting every third one to change the
    // tree away from what the readers walk.
    std::thread writer([&] {
        BYTE data[64];
        for (int round = 0; round < 300; ++round) {
            HKEY k = 0;
            const QString key = QStringLiteral("Software\\Scan\\K%1").arg(round % 40);
            if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
                std::memset(data, round & 0xff, sizeof(data));
                RegSetValueExW(k, QStringLiteral("v%1").arg(round % 5), REG_BINARY, data, sizeof(data));
                RegCloseKey(k);
            }
            HKEY other = 0;
            RegCreateKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Elsewhere\\N%1").arg(round), 0, KEY_ALL_ACCESS,
                            &other, nullptr);
            RegCloseKey(other);
            if (round % 3 == 0)
                RegDeleteKeyW(HKEY_CURRENT_USER, QStringLiteral("Software\\Elsewhere\\N%1").arg(round));
        }
        // Readers stop only after the writer has finished all its rounds.
        stop = true;
    });
    writer.join();
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen.load(), 0);
    // Every reader closed every handle it opened.
    EXPECT_EQ(TMachine::Current().Registry().OpenHandleCount(), 0u);
}

TEST(TRegistryStore, KeysDeletedUnderReadersHandlesReadAsGoneAndValuesStayWhole)
{
    // Each reader holds handles on every key while a writer rewrites their values (64 equal bytes each
    // time) and then deletes the keys one by one: a read gives a whole value until its key goes, and
    // from then on no value and an empty list, never anything else.
    constexpr int kKeys = 24;
    // 24 keys with 8 readers, each reader holding its own handle on every key.
    constexpr int kReaders = 8;
    TTempMachine m;
    QString text;
    for (int i = 0; i < kKeys; ++i)
        text += QStringLiteral("[Software\\\\Del\\\\K%1] 1700000000\n\"v\"=hex:%2\n\n")
                    .arg(i)
                    .arg(QString("05,").repeated(63) + "05");
    m.User(text).Open();
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&] {
            // Each reader opens all 24 keys before signalling ready; a failed open is a fault.
            std::vector<HKEY> keys(kKeys, 0);
            for (int i = 0; i < kKeys; ++i)
                if (RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Del\\K%1").arg(i), 0, KEY_READ,
                                  &keys[size_t(i)]) != ERROR_SUCCESS)
                    ++faults;
            // Per reader, per key: set once a read finds the key gone, and never cleared.
            std::vector<bool> gone(kKeys, false);
            // The writer waits for all readers here, so the deletes happen while every handle is
            // open.
            ++ready;
            auto readAll = [&] {
                for (int i = 0; i < kKeys; ++i) {
                    BYTE data[128];
                    DWORD size = sizeof(data), type = 0;
                    // The value and the first enumerated name are read through the same handle,
                    // one right after the other.
                    const LONG rc = RegQueryValueExW(keys[size_t(i)], QStringLiteral("v"), &type, data, &size);
                    char16_t name[16];
                    DWORD len = 16;
                    const LONG enumRc = RegEnumValueW(keys[size_t(i)], 0, name, &len, nullptr, nullptr, nullptr);
                    if (rc == ERROR_SUCCESS) {
                        // A value read after its key was seen gone means a deleted key came back;
                        // a size other than 64 means a cut value.
                        if (gone[size_t(i)] || size != 64)
                            ++faults; // a deleted key came back, or the value is cut
                        for (DWORD b = 1; b < size; ++b)
                            if (data[b] != data[0])
                                ++faults; // halves of two writes
                    } else if (rc == ERROR_FILE_NOT_FOUND) {
                        // The value is there as long as its key: the key is gone.
                        gone[size_t(i)] = true;
                        // Once the value is missing, enumerating the key must give an empty list
                        // and nothing else.
                        if (enumRc != ERROR_NO_MORE_ITEMS)
                            ++faults;
                    } else {
                        // Any error other than "not found" is a fault.
                        ++faults;
                    }
                    ++reads;
                }
            };
            while (!done.load())
                readAll();
            // One more pass after the writer's deletes, so every key must read as gone.
            readAll(); // after the writer: every key is gone for every handle
            // A key never seen gone by a reader means a deletion did not reach that reader's
            // handle.
            for (bool g : gone)
                if (!g)
                    ++faults;
            for (HKEY k : keys)
                if (RegCloseKey(k) != ERROR_SUCCESS)
                    ++faults;
        });
    }
    while (ready.load() < kReaders)
        std::this_thread::yield();
    // 200 rewrites over 24 keys: about eight for each key.
    for (int round = 0; round < 200; ++round) {
        BYTE data[64];
        std::memset(data, round & 0xff, sizeof(data));
        HKEY k = 0;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\Del\\K%1").arg(round % kKeys), 0,
                                KEY_ALL_ACCESS, &k),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(k, QStringLiteral("v"), REG_BINARY, data, sizeof(data)), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // Deleted one by one while the readers keep their handles open.
    for (int i = 0; i < kKeys; ++i)
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, QStringLiteral("Software\\Del\\K%1").arg(i)), ERROR_SUCCESS);
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(TMachine::Current().Registry().OpenHandleCount(), 0u);
    TMachine::Close();
}

TEST(TRegistryStore, ReadersGoOnWhileAnotherProcessRewritesTheFile)
{
    // Another process replaces user.reg again and again while readers hold a handle on a key; each
    // refresh reads the file anew. A reader sees one whole content or the next, and in the end the last.
    TTempMachine m;
    // Round n writes v as 40 copies of letter n % 26 and adds a key Round<n>.
    auto content = [](int round) {
        const QString fill = QString(QChar(u'a' + round % 26)).repeated(40);
        return QStringLiteral("[Software\\\\App] 1700000000\n\"v\"=\"%1\"\n\n[Software\\\\Round%2] 1700000000\n")
            .arg(fill)
            .arg(round)
            .toUtf8();
    };
    m.User(QString::fromUtf8(content(0))).Open();
    TRegistryStore& store = TMachine::Current().Registry();
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // Each reader keeps one handle on Software\App across all 30 rewrites.
        readers.emplace_back([&] {
            HKEY app = 0;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, QStringLiteral("Software\\App"), 0, KEY_READ, &app) != ERROR_SUCCESS) {
                ++faults;
                return;
            }
            while (!done.load()) {
                const QString v = TextOf(app, QStringLiteral("v"));
                // A whole value is 40 equal letters; anything else is a mix of two rewrites or a
                // cut value.
                if (v.size() != 40 || v.count(v.front()) != 40)
                    ++faults;
            }
            // The last rewrite is round 30, so the final value is 40 copies of 'a' + 30 % 26,
            // which is 'e'.
            if (TextOf(app, QStringLiteral("v")) != QString(QChar(u'a' + 30 % 26)).repeated(40))
                ++faults;
            RegCloseKey(app);
        });
    }
    // Each round replaces the file, then has the store read it again.
    for (int round = 1; round <= 30; ++round) {
        WriteOver(m.HostPath("user.reg"), content(round));
        QString why;
        ASSERT_TRUE(store.Refresh(&why)) << why.toStdString();
        // After each refresh the new Round key exists and the one before it is gone, so the tree
        // is the new file's and not a merge of both.
        EXPECT_EQ(Open(HKEY_CURRENT_USER, QStringLiteral("Software\\Round%1").arg(round), KEY_READ), ERROR_SUCCESS);
        EXPECT_EQ(Open(HKEY_CURRENT_USER, QStringLiteral("Software\\Round%1").arg(round - 1), KEY_READ),
                  ERROR_FILE_NOT_FOUND);
    }
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(faults.load(), 0);
    TMachine::Close();
}

// A change spanning system.reg and user.reg reaches the disk whole or not at all: a failure while the
// second copy is written leaves both files as they were.
TEST(TRegistryStore, AChangeOfTwoHivesIsWrittenAllOrNothing)
{
    THookGuard guard;
    using enum TRegistryStore::TSaveStep;
    // ssWriteHalf is not among the steps tried here.
    for (const auto step : {ssCreateTemp, ssWritten, ssSynced, ssRenamed}) {
        // The failure is put on each of the two hives in turn.
        for (const char* failing : {"system.reg", "user.reg"}) {
            TTempMachine m;
            m.System("[Software\\\\Both] 1700000000\n");
            m.User("[Software\\\\Both] 1700000000\n");
            m.WriteHives();
            const QByteArray system = ReadAll(m.HostPath("system.reg"));
            const QByteArray user = ReadAll(m.HostPath("user.reg"));
            m.Open();
            ASSERT_EQ(SetAt(HKEY_LOCAL_MACHINE, "Software\\Both", "m", "1"), ERROR_SUCCESS);
            ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\Both", "u", "1"), ERROR_SUCCESS);
            // Only the given step of the given file fails; every other step of both files
            // succeeds.
            TRegistryStore::SetSaveFaultHook([step, failing](TRegistryStore::TSaveStep s, const QString& file) {
                return !(s == step && file == QLatin1String(failing));
            });
            QString why;
            EXPECT_FALSE(TMachine::Current().Registry().Flush(&why)) << failing << int(step);
            // Both files are unchanged, including the one whose save did not fail.
            EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system) << failing << int(step);
            EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user) << failing << int(step);
            // No temporary copy is left, and no rename journal either.
            EXPECT_EQ(TempFilesIn(m.Path()), QStringList()) << failing << int(step);
            EXPECT_FALSE(QFileInfo::exists(m.HostPath(".corvenna-renames")));
            TRegistryStore::SetSaveFaultHook({});
            // With the hook cleared, both changes are written on the next flush.
            EXPECT_TRUE(TMachine::Current().Registry().Flush(&why)) << why.toStdString();
            EXPECT_TRUE(ReadAll(m.HostPath("system.reg")).contains("\"m\"=\"1\""));
            EXPECT_TRUE(ReadAll(m.HostPath("user.reg")).contains("\"u\"=\"1\""));
            TMachine::Close();
        }
    }
}

// A save killed between the renames of two hives left one new, the other's new copy beside it and the
// journal of the renames: the next opening completes it. A journal naming anything but our temporary
// copies of this machine's hives renames nothing.
TEST(TRegistryStore, RenamesOfAKilledSaveAreCompletedAtTheNextOpening)
{
    TTempMachine m;
    m.User("[Software\\\\Both] 1700000000\n\"u\"=\"old\"\n");
    m.WriteHives();
    // The new content is the old one with u set to "new", as the killed save would have written
    // it.
    const QByteArray newUser = ReadAll(m.HostPath("user.reg")).replace("\"u\"=\"old\"", "\"u\"=\"new\"");
    // The temporary copy the journal's second line names.
    WriteAll(m.HostPath(".user.reg.Ab12Cd"), newUser);
    // A file that is not a temporary copy, named by the journal's third line.
    WriteAll(m.HostPath("elsewhere.txt"), "mine");
    // Journal lines name the machine folder by its canonical path, so the test writes that path.
    const QString real = QFileInfo(m.Path()).canonicalFilePath();
    // Four lines: a system.reg copy that does not exist, the user.reg copy that does, a line whose
    // source is not a temporary copy, and a line for /tmp, which is not this machine's folder.
    WriteAll(m.HostPath(".corvenna-renames"), QFile::encodeName(real) + "\t.system.reg.Zz99Yy\tsystem.reg\n" +
                                                  QFile::encodeName(real) + "\t.user.reg.Ab12Cd\tuser.reg\n" +
                                                  QFile::encodeName(real) + "\telsewhere.txt\tuser.reg\n" +
                                                  "/tmp\t.user.reg.Ab12Cd\tuser.reg\n");
    // A store built directly and then used settles the journal before the key is read.
    TRegistryStore store(m.Path());
    HKEY k = 0;
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Software\\Both", 0, KEY_READ, &k), ERROR_SUCCESS);
    BYTE data[64];
    DWORD size = sizeof(data);
    ASSERT_EQ(store.QueryValue(k, "u", nullptr, data, &size), ERROR_SUCCESS);
    store.CloseKey(k);
    // The value read is "new", so the journal's rename took place before loading.
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(data)), "new");
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), newUser);
    // The temporary copy was renamed onto user.reg, so it is gone.
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(".user.reg.Ab12Cd")));
    // The line of a folder that holds no hive of the machine is no line of this one to settle: it stays,
    // alone, for whatever it belongs to.
    EXPECT_EQ(ReadAll(m.HostPath(".corvenna-renames")), "/tmp\t.user.reg.Ab12Cd\tuser.reg\n");
    // The line naming elsewhere.txt renamed nothing.
    EXPECT_EQ(ReadAll(m.HostPath("elsewhere.txt")), "mine");
}

namespace {

/// Sets the string `name` to `text` in the key `path` of `root` through `store` itself.
LONG StoreSet(TRegistryStore& store, HKEY root, const QString& path, const QString& name, const QString& text)
{
    HKEY k = 0;
    // The key is created if missing and opened with full access, all through the store's own
    // methods, not the global machine.
    LONG rc = store.CreateKey(root, path, 0, KEY_ALL_ACCESS, &k, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The size counts one more unit than the text, for the NUL that c_str() puts after it.
    const std::u16string data = text.toStdU16String();
    rc = store.SetValue(k, name, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        DWORD((data.size() + 1) * sizeof(char16_t)));
    store.CloseKey(k);
    return rc;
}

/// A listening socket where a Wine server for `machine` keeps its own, standing for a running server
/// until it is destroyed.
struct TFakeWineServer
{
    // Sets up the same listening socket the earlier tests build by hand, at the path WineServerDir
    // gives for `machine`.
    explicit TFakeWineServer(const QString& machine)
        : dir(WineServerDir(machine)), sock(QFile::encodeName(dir + "/socket"))
    {
        EXPECT_TRUE(QDir().mkpath(dir));
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    // Closing and unlinking the socket, then removing its folder, makes the store's next check
    // find no server.
    ~TFakeWineServer()
    {
        ::close(fd);
        ::unlink(sock.constData());
        QDir(dir).removeRecursively();
    }
    // Not copyable: two copies would close the same descriptor and remove the same folder twice.
    TFakeWineServer(const TFakeWineServer&) = delete;
    TFakeWineServer& operator=(const TFakeWineServer&) = delete;

    QString dir;
    QByteArray sock;
    int fd = -1;
};

/// A journal line of a save of several hives that puts `made` over `old` in `name` of `folder`, from
/// the new file `temp`.
QByteArray StoreLine(const QByteArray& folder, const QByteArray& temp, const QByteArray& name, const QByteArray& old,
                     const QByteArray& made)
{
    // The line text comes from renames::TStoreLine. `made` is digested twice and `old` once, in
    // the order its fields are given here.
    return renames::TStoreLine{
        folder, temp, name, renames::DigestOf(made), renames::DigestOf(old), renames::DigestOf(made), true}
        .Text();
}

} // namespace

// While a Wine server runs for the machine, neither the opening nor a load or a save of the store
// settles a save's journal (the server would write its own copy over what is settled); the opening
// says why once, and the first reload after the server ended settles it.
TEST(TRegistryStore, AJournalWaitsWhileAWineServerRunsAndIsSettledAfterIt)
{
    TTempMachine m;
    m.User("[Software\\\\Both] 1700000000\n\"u\"=\"old\"\n");
    m.WriteHives();
    const QByteArray old = ReadAll(m.HostPath("user.reg"));
    const QByteArray made = QByteArray(old).replace("\"u\"=\"old\"", "\"u\"=\"new\"");
    WriteAll(m.HostPath(".user.reg.Ab12Cd"), made);
    // A line in the journal's own folder naming the temporary copy of user.reg.
    const QByteArray journal = StoreLine(renames::kOwnFolder, ".user.reg.Ab12Cd", "user.reg", old, made);
    WriteAll(m.HostPath(".corvenna-renames"), journal);
    TRegistryStore store(m.Path());
    {
        const TFakeWineServer server(m.Path());
        QStringList report;
        // With a server running, settling reports one reason and returns false.
        EXPECT_FALSE(ApplyPendingHiveReplacements(m.Path(), &report));
        ASSERT_EQ(report.size(), 1) << report.join('\n').toStdString();
        EXPECT_TRUE(report[0].contains("a Wine server runs for")) << report[0].toStdString();
        HKEY k = 0;
        // Opening a key makes the store load while the server runs; the checks below show the
        // journal was left in place.
        ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Software\\Both", 0, KEY_READ, &k), ERROR_SUCCESS);
        store.CloseKey(k);
        QString why;
        // The save is refused, and user.reg, the temporary copy and the journal are all left as
        // they were.
        EXPECT_FALSE(store.SaveAll(&why));
        EXPECT_EQ(ReadAll(m.HostPath("user.reg")), old);
        EXPECT_EQ(ReadAll(m.HostPath(".user.reg.Ab12Cd")), made);
        EXPECT_EQ(ReadAll(m.HostPath(".corvenna-renames")), journal);
        // A reload while the server runs succeeds but does not settle the journal.
        EXPECT_TRUE(store.Refresh(&why)) << why.toStdString();
        EXPECT_EQ(ReadAll(m.HostPath(".corvenna-renames")), journal);
    }
    // The first reload after the server ended settles it, and reads what it put in place.
    QString why;
    // The server object was destroyed at the end of the block above, so this reload settles the
    // journal before reading.
    EXPECT_TRUE(store.Refresh(&why)) << why.toStdString();
    HKEY k = 0;
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Software\\Both", 0, KEY_READ, &k), ERROR_SUCCESS);
    BYTE data[64] = {};
    DWORD size = sizeof(data);
    ASSERT_EQ(store.QueryValue(k, "u", nullptr, data, &size), ERROR_SUCCESS);
    store.CloseKey(k);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(data)), "new");
    // user.reg now holds the new copy, and the journal and the temporary copy are gone.
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), made);
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(".corvenna-renames")));
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(".user.reg.Ab12Cd")));
}

// A line whose folder holds no hive of the machine (and is not the journal's own under another path)
// stays with its file: a save of several hives keeps it in the journal it writes and is made, and each
// opening tells it once.
TEST(TRegistryStore, ALineNoRuleCanPlaceStaysThroughASaveOfSeveralHives)
{
    TTempMachine m;
    m.System("[Software\\\\Machine] 1700000000\n");
    m.User("[Software\\\\App] 1700000000\n");
    m.WriteHives();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A canonical path in a separate temporary folder, so no hive of this machine is there.
    const QString other = QFileInfo(elsewhere.path()).canonicalFilePath();
    WriteAll(other + "/.user.reg.Qq11Ww", "theirs\n");
    // A line for the other folder, put in this machine's journal.
    const QByteArray line = StoreLine(QFile::encodeName(other), ".user.reg.Qq11Ww", "user.reg", "before\n", "theirs\n");
    WriteAll(m.HostPath(".corvenna-renames"), line);
    // Settling runs twice, like two openings; each reports the foreign line exactly once.
    for (int opening = 0; opening < 2; ++opening) {
        QStringList report;
        (void)ApplyPendingHiveReplacements(m.Path(), &report);
        EXPECT_EQ(report.filter(other + "/user.reg").size(), 1) << report.join('\n').toStdString();
    }
    {
        // A save of two hives writes a journal of its own while it renames.
        TRegistryStore store(m.Path());
        ASSERT_EQ(StoreSet(store, HKEY_LOCAL_MACHINE, "Software\\Machine", "m", "1"), ERROR_SUCCESS);
        ASSERT_EQ(StoreSet(store, HKEY_CURRENT_USER, "Software\\App", "u", "1"), ERROR_SUCCESS);
        QString why;
        EXPECT_TRUE(store.SaveAll(&why)) << why.toStdString();
    }
    EXPECT_TRUE(ReadAll(m.HostPath("system.reg")).contains("\"m\"=\"1\""));
    EXPECT_TRUE(ReadAll(m.HostPath("user.reg")).contains("\"u\"=\"1\""));
    // After the save, the journal holds the foreign line again, exactly as before.
    EXPECT_EQ(ReadAll(m.HostPath(".corvenna-renames")), line);
    // The temporary file in the other folder is not touched.
    EXPECT_EQ(ReadAll(other + "/.user.reg.Qq11Ww"), "theirs\n");
}

// The sweep of a save takes what killed writers left beside the hive, but never a new file the queue's
// journal (or the store's own) names: that one waits for its replacement.
TEST(TRegistryStore, TheSavesSweepKeepsTheNewFilesAJournalNames)
{
    TTempMachine m;
    m.System("[Software\\\\Machine] 1700000000\n");
    m.WriteHives();
    const QByteArray hive = ReadAll(m.HostPath("system.reg"));
    // Two leftover copies of the hive; only the first is named by a journal.
    WriteAll(m.HostPath(".system.reg.Ab12Cd"), hive);
    WriteAll(m.HostPath(".system.reg.Zz99Yy"), hive);
    ASSERT_TRUE(QDir().mkpath(m.HostPath("corvenna-pending")));
    // A journal in the pending folder naming the first copy: a header line, then a tab-separated
    // rename line whose second field is empty.
    WriteAll(m.HostPath("corvenna-pending/apply.txt"),
             "CORVENNA HIVE REPLACEMENT 1\nrename\t\t.system.reg.Ab12Cd\tsystem.reg\t" + renames::DigestOf(hive) +
                 '\t' + renames::DigestOf(hive) + '\n');
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // written before the save's lock is taken
    TRegistryStore store(m.Path());
    ASSERT_EQ(StoreSet(store, HKEY_LOCAL_MACHINE, "Software\\Machine", "m", "1"), ERROR_SUCCESS);
    QString why;
    ASSERT_TRUE(store.Flush(&why)) << why.toStdString();
    // The sweep kept the copy the journal names and removed the other.
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(".system.reg.Ab12Cd")));
    EXPECT_FALSE(QFileInfo::exists(m.HostPath(".system.reg.Zz99Yy")));
    // A journal in place that is none this program can read leaves every file where it is.
    WriteAll(m.HostPath(".system.reg.Zz99Yy"), hive);
    // A pending journal the store cannot read makes the sweep keep every copy, so the copy written
    // again just above survives the next flush.
    WriteAll(m.HostPath("corvenna-pending/apply.txt"), "not a journal\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(StoreSet(store, HKEY_LOCAL_MACHINE, "Software\\Machine", "m", "2"), ERROR_SUCCESS);
    ASSERT_TRUE(store.Flush(&why)) << why.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m.HostPath(".system.reg.Zz99Yy")));
}

// A Wine server that starts while a save runs keeps its own copy and writes it back later: the save
// reports that, and the store turns read-only with the reason.
TEST(TRegistryStore, AWineServerStartedDuringTheSaveIsReported)
{
    THookGuard guard;
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.Open();
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "1"), ERROR_SUCCESS);
    const QString dir = WineServerDir(m.Path());
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    int fd = -1;
    // On the rename step, the hook starts a fake server once (fd < 0 guards this) and returns
    // true, so the save itself goes through.
    TRegistryStore::SetSaveFaultHook([&](TRegistryStore::TSaveStep s, const QString&) {
        if (s == TRegistryStore::TSaveStep::ssRenamed && fd < 0) {
            EXPECT_TRUE(QDir().mkpath(dir));
            fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
            EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
            EXPECT_EQ(::listen(fd, 4), 0);
        }
        return true;
    });
    QString why;
    EXPECT_FALSE(TMachine::Current().Registry().Flush(&why));
    // The flush reports that Wine may write over what was saved, and the store becomes read-only
    // with the server as its reason.
    EXPECT_TRUE(why.contains("may be overwritten by Wine")) << why.toStdString();
    EXPECT_TRUE(TMachine::Current().Registry().ReadOnlyReason().contains("Wine server"));
    // The next write is refused.
    EXPECT_NE(SetAt(HKEY_CURRENT_USER, "Software\\App", "w", "2"), ERROR_SUCCESS);
    ::close(fd);
    ::unlink(sock.constData());
    TMachine::Close();
    QDir(dir).removeRecursively();
}

// After a save that failed, the caller gives the memory back what the files hold: set, deleted and
// created keys and values are as on disk again, handles on keys that went see them deleted, nothing is
// written, and the store says why it is read-only now.
TEST(TRegistryStore, RevertedChangesLeaveTheMemoryAsTheFiles)
{
    TTempMachine m;
    m.System("[Software\\\\Machine] 1700000000\n\"m\"=\"old\"\n");
    m.User("[Software\\\\App] 1700000000\n\"a\"=\"old\"\n\"gone\"=\"1\"\n\n[Software\\\\App\\\\Sub] 1700000000\n");
    m.WriteHives();
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    const QByteArray user = ReadAll(m.HostPath("user.reg"));
    TRegistryStore store(m.Path());
    // Reads through the store itself: "(no key)" for a key that will not open, "-" for a missing
    // value, else the text up to its NUL.
    auto value = [&](HKEY root, const QString& key, const QString& name) {
        HKEY k = 0;
        if (store.OpenKey(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS)
            return QStringLiteral("(no key)");
        BYTE data[64] = {};
        DWORD size = sizeof(data);
        const LONG rc = store.QueryValue(k, name, nullptr, data, &size);
        store.CloseKey(k);
        return rc == ERROR_SUCCESS ? QString::fromUtf16(reinterpret_cast<const char16_t*>(data)) : QStringLiteral("-");
    };
    // Creates the key if missing, then sets a REG_SZ with its terminator: (size + 1) * 2 bytes.
    auto set = [&](HKEY root, const QString& key, const QString& name, const QString& text) {
        HKEY k = 0;
        ASSERT_EQ(store.CreateKey(root, key, 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
        ASSERT_EQ(
            store.SetValue(k, name, REG_SZ, reinterpret_cast<const BYTE*>(text.utf16()), DWORD((text.size() + 1) * 2)),
            ERROR_SUCCESS);
        store.CloseKey(k);
    };
    set(HKEY_LOCAL_MACHINE, "Software\\Machine", "m", "new");
    set(HKEY_CURRENT_USER, "Software\\App", "a", "new");
    set(HKEY_CURRENT_USER, "Software\\Fresh", "f", "1");
    HKEY app = 0;
    // A handle on App taken before the revert, used afterwards to show that the reverted key
    // counts as deleted for it.
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Software\\App", 0, KEY_ALL_ACCESS, &app), ERROR_SUCCESS);
    ASSERT_EQ(store.DeleteValue(app, "gone"), ERROR_SUCCESS);
    // Sub is deleted here and must reappear after the revert.
    ASSERT_EQ(store.DeleteKey(app, "Sub"), ERROR_SUCCESS);
    HKEY fresh = 0;
    // A handle on the key created in memory only, which the files do not have.
    ASSERT_EQ(store.OpenKey(HKEY_CURRENT_USER, "Software\\Fresh", 0, KEY_READ, &fresh), ERROR_SUCCESS);

    QString why;
    // The text given becomes the store's read-only reason, as checked further down.
    ASSERT_TRUE(store.RevertChanges("A Wine server started while the machine was open", &why)) << why.toStdString();
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, "Software\\Machine", "m"), "old");
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\App", "a"), "old");
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\App", "gone"), "1");
    // The key is back: the missing default value reads as "-", not "(no key)".
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\App\\Sub", ""), "-") << "the key is back";
    EXPECT_EQ(value(HKEY_CURRENT_USER, "Software\\Fresh", "f"), "(no key)");
    // The handle on a key the files never held finds its value missing after the revert.
    EXPECT_EQ(store.QueryValue(fresh, "f", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    const QString text = "x";
    // The four bytes are "x" and its NUL. The old App handle refers to the key as it was before
    // the revert, which now counts as deleted.
    EXPECT_EQ(store.SetValue(app, "a", REG_SZ, reinterpret_cast<const BYTE*>(text.utf16()), 4), ERROR_KEY_DELETED)
        << "a handle on a key read again sees the old one deleted";
    store.CloseKey(fresh);
    store.CloseKey(app);
    // Both handles are closed and none is left open.
    EXPECT_EQ(store.OpenHandleCount(), 0u);
    EXPECT_TRUE(store.ReadOnlyReason().contains("Wine server started"));
    // The revert left no pending change, so the flush writes nothing and both files stay as they
    // were.
    EXPECT_TRUE(store.Flush(&why)) << "nothing is left to write";
    EXPECT_EQ(ReadAll(m.HostPath("system.reg")), system);
    EXPECT_EQ(ReadAll(m.HostPath("user.reg")), user);
}

// --- what another process wrote while the store was open ---------------------------------------------

TEST(TRegistryStore, AChangeOnDiskIsReadAgainAndOpenHandlesFollowIt)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"old\"\n\n[Software\\\\Gone] 1700000000\n\"g\"=\"1\"\n");
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    HKEY app = 0;
    HKEY gone = 0;
    // Both handles have full access, so the writes after the refresh can show whether they still
    // have it.
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\App", KEY_ALL_ACCESS, &app), ERROR_SUCCESS);
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software\\Gone", KEY_ALL_ACCESS, &gone), ERROR_SUCCESS);
    EXPECT_EQ(TextOf(app, "v"), "old");
    // The new content changes v, adds Probe and drops Gone.
    WriteOver(m.HostPath("user.reg"), "[Software\\\\App] 1700000001\n\"v\"=\"new\"\n\n"
                                      "[Software\\\\Probe] 1700000001\n\"Installed\"=\"yes\"\n");
    QString why;
    ASSERT_TRUE(store.Refresh(&why)) << why.toStdString();
    // The handle is tied to its path: after the reload it reads the key at that path in the new
    // tree.
    EXPECT_EQ(TextOf(app, "v"), "new") << "the handle reads the key of its path in the new content";
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\Probe", "Installed"), "yes");
    EXPECT_EQ(TextOf(gone, "g"), "<none>");
    // A key the file lost reads as deleted for any handle held on it.
    EXPECT_EQ(SetString(gone, "g", "2"), ERROR_KEY_DELETED) << "a key the file lost is deleted for its handle";
    EXPECT_EQ(SetString(app, "mine", "1"), ERROR_SUCCESS) << "the moved handle keeps its access";
    RegCloseKey(app);
    RegCloseKey(gone);
    EXPECT_EQ(store.OpenHandleCount(), 0u);
    ASSERT_TRUE(store.Flush(&why)) << why.toStdString();
    const QByteArray saved = ReadAll(m.HostPath("user.reg"));
    // The flush writes the file's new key together with the value set after the reload.
    EXPECT_TRUE(saved.contains("\"Installed\"=\"yes\"") && saved.contains("\"mine\"=\"1\""));
    EXPECT_FALSE(saved.contains("Gone"));
    TMachine::Close();
}

TEST(TRegistryStore, ARewriteWithinOneTickOfTheSameSizeIsSeenByItsContent)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"aaaa\"\n");
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "v"), "aaaa");
    // Rewritten in place, same size, and its time set back to what it was: only the content tells.
    const QString path = m.HostPath("user.reg");
    // The hive's times before the rewrite, to be put back afterwards.
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
    QByteArray text = ReadAll(path);
    text.replace("\"aaaa\"", "\"bbbb\"");
    // Written in place through the same file and with the same length ("aaaa" becomes "bbbb"), so
    // only the content changes.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(text), text.size());
    file.close();
    // Access and change times are set back to their old values, so size and time match what the
    // store saw when it loaded.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    // The refresh sees the change from the content alone and reloads the file.
    ASSERT_TRUE(store.Refresh());
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "v"), "bbbb");
    TMachine::Close();
}

TEST(TRegistryStore, AHiveDigestedAsItIsReadMatchesItsTextDigestedWhole)
{
    // The check of a recently written hive digests the file piece by piece; the load digests the text.
    // Any other split of the pieces would make every check reload an unchanged hive.
    QTemporaryDir dir;
    // The digest function reads a file by name relative to an open folder descriptor, so a
    // descriptor for the temporary folder is opened first.
    const int folder = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const qsizetype piece = regstore::kDigestPiece;
    // Sizes chosen around the piece length: empty, one byte, one short of a piece, exactly one
    // piece, one over, and several pieces with a remainder.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), piece - 1, piece, piece + 1, 3 * piece + 7}) {
        SCOPED_TRACE(size);
        QByteArray text(size, Qt::Uninitialized);
        // The i / 251 term keeps the 26-letter pattern from repeating in step with the pieces.
        for (qsizetype i = 0; i < size; ++i)
            text[i] = char('a' + (i * 7 + i / 251) % 26);
        WriteAll(dir.path() + "/hive.reg", text);
        QByteArray stamp;
        QByteArray digest;
        bool recent = false;
        // Gives a stamp, the content digest, and whether the file was written recently.
        ASSERT_TRUE(regstore::DigestHiveFile(folder, "hive.reg", &stamp, &digest, &recent));
        // Reading piece by piece must give the same digest as digesting the whole text at once.
        EXPECT_EQ(digest, regstore::ContentDigest(text.constData(), text.size()));
        EXPECT_FALSE(stamp.isEmpty());
        EXPECT_TRUE(recent) << "written just now";
        if (size > 0) {
            // Changing only the last byte changes the digest, so the final, possibly short piece
            // is included.
            text[size - 1] = '!';
            EXPECT_NE(digest, regstore::ContentDigest(text.constData(), text.size())) << "its last byte changed";
        }
    }
    QByteArray stamp;
    QByteArray digest;
    bool recent = false;
    // A missing file returns false.
    EXPECT_FALSE(regstore::DigestHiveFile(folder, "missing.reg", &stamp, &digest, &recent));
    ::close(folder);
}

TEST(TRegistryStore, UnsavedChangesAreMadeAgainOnTheNewContent)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"1\"\n");
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    // A change made in memory before the file changes on disk.
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "ours", "1"), ERROR_SUCCESS);
    // Another writer replaces the file, adding "theirs" but lacking "ours".
    WriteOver(m.HostPath("user.reg"), "[Software\\\\App] 1700000001\n\"v\"=\"1\"\n\"theirs\"=\"2\"\n");
    ASSERT_TRUE(store.Refresh());
    // After the reload, the unsaved value is made again on the new tree instead of being lost.
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "ours"), "1") << "never dropped";
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "theirs"), "2");
    QString why;
    ASSERT_TRUE(store.Flush(&why)) << why.toStdString();
    const QByteArray saved = ReadAll(m.HostPath("user.reg"));
    // The flush writes both: the other writer's value and the one this process had not saved.
    EXPECT_TRUE(saved.contains("\"ours\"=\"1\"") && saved.contains("\"theirs\"=\"2\"")) << saved.constData();
    TMachine::Close();
}

TEST(TRegistryStore, ASnapshotReadAndAHiveCopyShowWhatIsOnDisk)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n\"v\"=\"1\"\n");
    m.Open();
    // A change not yet saved, which the copy below must not contain.
    ASSERT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "unsaved", "1"), ERROR_SUCCESS);
    WriteOver(m.HostPath("user.reg"), "[Software\\\\App] 1700000001\n\"v\"=\"1\"\n\n"
                                      "[Software\\\\Probe] 1700000001\n\"Installed\"=\"yes\"\n");
    // No explicit check: the read of a whole tree makes it.
    TSnapKey users;
    TRegTreeRead how;
    // Reading the whole tree checks the file first, so the new key Probe is seen without an
    // explicit refresh.
    ASSERT_EQ(RegReadTreeW(HKEY_CURRENT_USER, users, how), ERROR_SUCCESS);
    const TSnapKey* software = users.FindSubKey("Software");
    ASSERT_NE(software, nullptr);
    EXPECT_NE(software->FindSubKey("Probe"), nullptr);
    // A copy of the hive (a full backup) is the file's content: not what this process did not save yet.
    HKEY sw = 0;
    ASSERT_EQ(Open(HKEY_CURRENT_USER, "Software", KEY_READ, &sw), ERROR_SUCCESS);
    // Rewritten again just before the copy, with "again" in place of "yes".
    WriteOver(m.HostPath("user.reg"), "[Software\\\\App] 1700000001\n\"v\"=\"1\"\n\n"
                                      "[Software\\\\Probe] 1700000001\n\"Installed\"=\"again\"\n");
    const QString copy = m.HostPath("software-copy.reg");
    // The copy is made from the file as it is on disk: it has "again" and lacks the value this
    // process has not saved.
    ASSERT_EQ(RegSaveKeyW(sw, copy), ERROR_SUCCESS);
    RegCloseKey(sw);
    const QByteArray saved = ReadAll(copy);
    EXPECT_TRUE(saved.contains("\"Installed\"=\"again\"")) << saved.constData();
    EXPECT_FALSE(saved.contains("unsaved")) << saved.constData();
    // The unsaved value is still in memory, to be written by a later flush.
    EXPECT_EQ(TextAt(HKEY_CURRENT_USER, "Software\\App", "unsaved"), "1") << "still in memory, still to be saved";
    TMachine::Close();
}

TEST(TRegistryStore, ReadOnlyEndsWhenTheWineServerHasGone)
{
    TTempMachine m;
    m.User("[Software\\\\App] 1700000000\n");
    m.WriteHives();
    const QString dir = WineServerDir(m.Path());
    ASSERT_TRUE(QDir().mkpath(dir));
    const QByteArray sock = QFile::encodeName(dir + "/socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, sock.constData(), size_t(sock.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    EXPECT_TRUE(store.ReadOnlyReason().contains("Wine server"));
    // While the socket exists, writes are refused.
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "1"), ERROR_ACCESS_DENIED);
    ::close(fd);
    ::unlink(sock.constData());
    // The refresh finds the server gone and clears the read-only reason, so the same open machine
    // accepts writes again.
    ASSERT_TRUE(store.Refresh());
    EXPECT_EQ(store.ReadOnlyReason(), QString()) << "the next operation finds the server gone";
    EXPECT_EQ(SetAt(HKEY_CURRENT_USER, "Software\\App", "v", "1"), ERROR_SUCCESS);
    QString why;
    EXPECT_TRUE(store.Flush(&why)) << why.toStdString();
    TMachine::Close();
    QDir(dir).removeRecursively();
}

TEST(TRegistryStore, AMachineHiveThatAppearsIsReadAndEndsTheReadOnlyState)
{
    TTempMachine m;
    m.System("[Software\\\\Later] 1700000000\n\"v\"=\"1\"\n");
    m.WriteHives();
    const QByteArray system = ReadAll(m.HostPath("system.reg"));
    // Removed before opening, so the machine starts without its machine hive.
    ASSERT_TRUE(QFile::remove(m.HostPath("system.reg")));
    m.Open();
    TRegistryStore& store = TMachine::Current().Registry();
    EXPECT_TRUE(store.LoadError().contains("system.reg")) << store.LoadError().toStdString();
    EXPECT_TRUE(store.ReadOnlyReason().contains("system.reg")) << store.ReadOnlyReason().toStdString();
    WriteAll(m.HostPath("system.reg"), system);
    // The refresh reads the restored file: the load error and read-only reason clear, and its key
    // can be read.
    ASSERT_TRUE(store.Refresh());
    EXPECT_TRUE(store.MachineHiveLoaded());
    EXPECT_EQ(store.LoadError(), QString());
    EXPECT_EQ(store.ReadOnlyReason(), QString());
    EXPECT_EQ(TextAt(HKEY_LOCAL_MACHINE, "Software\\Later", "v"), "1");
    TMachine::Close();
}
