/*
 * Checks that the environment a program sees comes from the opened machine's registry hives and
 * folders, never from the host process. Each test builds a TTempMachine from hive text, files or
 * folders, opens it, and then reads through the Windows-style calls, MachineEnvironment, or a
 * TEnvironmentBlock used on its own. The environment is built once per machine and cached until
 * ResetMachineEnvironment. The fixture therefore resets that cache around every test, and a
 * machine must be opened before anything is queried. Later tests also cover the version,
 * architecture, serial and temp-path queries that read the same machine files.
 */
#include "platform/uEnvironment.h"

#include "platform/uMachine.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

/// Every test runs with a host environment that says something else, to prove it is never read.
class EnvironmentTest : public ::testing::Test
{
protected:
    // The host values differ from every expected value, so a result that matches one of them would
    // show the host was read. The reset drops any environment cached by an earlier test, so the
    // first query here rebuilds it from this test's machine.
    void SetUp() override
    {
        qputenv("SystemRoot", "D:\\HOSTWIN");
        qputenv("USERNAME", "hostuser");
        qputenv("TEMP", "/tmp/host");
        ResetMachineEnvironment();
    }
    void TearDown() override
    {
        qunsetenv("SystemRoot");
        qunsetenv("USERNAME");
        qunsetenv("TEMP");
        // Closing before the reset leaves no open machine and no cached environment for the next
        // test.
        TMachine::Close();
        ResetMachineEnvironment();
    }
};

/// The keys a fresh Wine prefix writes for the environment (trimmed to what matters here).
const char* kWineSystem = R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"SystemRoot"="C:\\windows"
"CurrentVersion"="6.3"
"CurrentMajorVersionNumber"=dword:0000000a
"CurrentMinorVersionNumber"=dword:00000000
"CurrentBuildNumber"="19043"
"ProductName"="Microsoft Windows 10 Pro"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList] 1700000000
"ProfilesDirectory"=str(2):"%SystemDrive%\\users"
"ProgramData"=str(2):"%SystemDrive%\\ProgramData"
"Public"=str(2):"%SystemDrive%\\users\\Public"

[Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000] 1700000000
"ProfileImagePath"="C:\\users\\alice"

[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"
"ProgramFilesDir (x86)"="C:\\Program Files (x86)"
"CommonFilesDir"="C:\\Program Files\\Common Files"

[System\\CurrentControlSet\\Control\\ProductOptions] 1700000000
"ProductType"="WinNT"

[System\\CurrentControlSet\\Control\\ComputerName\\ComputerName] 1700000000
"ComputerName"="ALICE-PC"

[System\\CurrentControlSet\\Control\\Session Manager\\Environment] 1700000000
"ComSpec"=str(2):"%SystemRoot%\\system32\\cmd.exe"
"PATH"=str(2):"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\system32\\wbem"
"TEMP"=str(2):"%SystemRoot%\\temp"
"TMP"=str(2):"%SystemRoot%\\temp"
"windir"=str(2):"%SystemRoot%"
"PROCESSOR_ARCHITECTURE"="AMD64"
"ToolsDir"=str(2):"%ProgramFiles%\\Tools"
"ToolsBin"=str(2):"%ToolsDir%\\bin"
"Literal"="%SystemRoot%\\not expanded"
)reg";

// The user hive relies on names the system side defines: TEMP and TMP use USERPROFILE, and Path
// uses LOCALAPPDATA. They expand correctly only if the system values and shell folders are applied
// before the user's [Environment] values.
const char* kWineUser = R"reg([Environment] 1700000000
"TEMP"=str(2):"%USERPROFILE%\\AppData\\Local\\Temp"
"TMP"=str(2):"%USERPROFILE%\\AppData\\Local\\Temp"
"Path"=str(2):"%LOCALAPPDATA%\\bin"

[Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders] 1700000000
"AppData"="C:\\users\\alice\\AppData\\Roaming"
"Local AppData"="C:\\users\\alice\\AppData\\Local"
)reg";

} // namespace

TEST_F(EnvironmentTest, SystemRootComesFromTheMachineNotTheHost)
{
    TTempMachine m;
    // System and User supply hive text for system.reg and user.reg; Open must come last, after
    // every part of the machine is described.
    m.System(kWineSystem).User(kWineUser).Open();
    // The hive's SystemRoot "C:\\windows" is used in place of the host's "D:\\HOSTWIN".
    EXPECT_EQ(ExpandEnvironmentStringsW("%SystemRoot%\\system32"), "C:\\windows\\system32");
    EXPECT_EQ(ExpandEnvironmentStringsW("%systemroot%\\system32"), "C:\\windows\\system32") << "names ignore case";
    // The result matches the last folder of the hive's ProfileImagePath, not the host's
    // "hostuser".
    EXPECT_EQ(GetEnvironmentVariableW("USERNAME"), "alice");
}

TEST_F(EnvironmentTest, RegistryValuesAreAppliedInOrderAndExpanded)
{
    TTempMachine m;
    m.System(kWineSystem).User(kWineUser).Open();
    const auto env = MachineEnvironment();
    // Several entries have no value of their own in the hive and are derived. SystemDrive is "C:"
    // from SystemRoot, and ProgramW6432 copies ProgramFilesDir. PATH is the expanded system PATH
    // followed by ";" and the expanded user Path.
    const QList<QPair<QString, QString>> expected = {
        {"SystemRoot", "C:\\windows"},
        {"windir", "C:\\windows"},
        {"SystemDrive", "C:"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramW6432", "C:\\Program Files"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"PUBLIC", "C:\\users\\Public"},
        {"USERPROFILE", "C:\\users\\alice"},
        {"USERNAME", "alice"},
        {"COMPUTERNAME", "ALICE-PC"},
        {"APPDATA", "C:\\users\\alice\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\users\\alice\\AppData\\Local"},
        {"TEMP", "C:\\users\\alice\\AppData\\Local\\Temp"}, // the user's value wins over the system's
        {"TMP", "C:\\users\\alice\\AppData\\Local\\Temp"},
        {"ComSpec", "C:\\windows\\system32\\cmd.exe"},
        {"PATH", "C:\\windows\\system32;C:\\windows;C:\\windows\\system32\\wbem;C:\\users\\alice\\AppData\\Local\\bin"},
        {"ToolsDir", "C:\\Program Files\\Tools"},
        {"ToolsBin", "C:\\Program Files\\Tools\\bin"}, // expanded with the value defined just before
        {"Literal", "%SystemRoot%\\not expanded"},     // REG_SZ stays as written
        {"PROCESSOR_ARCHITECTURE", "AMD64"},
        {"OS", "Windows_NT"},
    };
    // The loop checks only the listed names; the variable name is streamed so a failure shows
    // which entry differs.
    for (const auto& [name, value] : expected)
        EXPECT_EQ(env->Value(name), value) << name.toStdString();
    // The user's "Path" differs from "PATH" only in case, so it merges into the existing entry
    // instead of adding a second one.
    EXPECT_EQ(env->Names().count(QStringLiteral("PATH")), 1) << "the user's Path joined the existing PATH";
}

// With no hive text and no profile folders, every listed value falls back to a default that uses
// the user name "user".
TEST_F(EnvironmentTest, DefaultsOfAMachineThatRecordsNothing)
{
    TTempMachine m;
    m.Open();
    const auto env = MachineEnvironment();
    const QList<QPair<QString, QString>> expected = {
        {"SystemRoot", "C:\\windows"},
        {"windir", "C:\\windows"},
        {"SystemDrive", "C:"},
        {"ProgramFiles", "C:\\Program Files"},
        {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
        {"ProgramW6432", "C:\\Program Files"},
        {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
        {"ProgramData", "C:\\ProgramData"},
        {"ALLUSERSPROFILE", "C:\\ProgramData"},
        {"USERNAME", "user"},
        {"USERPROFILE", "C:\\users\\user"},
        {"APPDATA", "C:\\users\\user\\AppData\\Roaming"},
        {"LOCALAPPDATA", "C:\\users\\user\\AppData\\Local"},
        {"TEMP", "C:\\users\\user\\AppData\\Local\\Temp"},
        {"TMP", "C:\\users\\user\\AppData\\Local\\Temp"},
        {"ComSpec", "C:\\windows\\system32\\cmd.exe"},
        {"PATH", "C:\\windows\\system32;C:\\windows;C:\\windows\\system32\\wbem"},
    };
    for (const auto& [name, value] : expected)
        EXPECT_EQ(env->Value(name), value) << name.toStdString();
}

TEST_F(EnvironmentTest, UserNameSources)
{
    {
        // Values under [Volatile Environment] are taken as they stand. MachineUserName reports the
        // same name as the environment.
        SCOPED_TRACE("volatile environment");
        TTempMachine m;
        m.User(R"reg([Volatile Environment] 1700000000
"USERNAME"="bob"
"USERPROFILE"="C:\\users\\bob"
)reg")
            .Open();
        EXPECT_EQ(GetEnvironmentVariableW("USERNAME"), "bob");
        EXPECT_EQ(GetEnvironmentVariableW("USERPROFILE"), "C:\\users\\bob");
        EXPECT_EQ(MachineUserName(), "bob");
    }
    {
        SCOPED_TRACE("profile folder on disk");
        TTempMachine m;
        // With no hive, the user name comes from the one profile folder under users other than
        // Public. APPDATA is then built from that folder.
        m.Folder("users/Public").Folder("users/carol").Open();
        EXPECT_EQ(GetEnvironmentVariableW("USERNAME"), "carol");
        EXPECT_EQ(GetEnvironmentVariableW("APPDATA"), "C:\\users\\carol\\AppData\\Roaming");
    }
}

TEST_F(EnvironmentTest, ExpandRules)
{
    // TEnvironmentBlock is used without any machine, so only its own Set values take part in
    // Expand.
    TEnvironmentBlock env;
    env.Set("A", "alpha");
    env.Set("Path2", "%A%");
    // Traces through the scanner: a name between two "%" is looked up without regard to case. An
    // unknown reference is kept as written, together with its closing "%". So in "%UNSET%A%" the
    // trailing "A%" is never joined to that closing "%" to form "%A%". "%%" is an empty name and
    // is kept. A lone "%" with no closing partner stays as text.
    const QList<QPair<QString, QString>> cases = {
        {"", ""},
        {"no references", "no references"},
        {"%A%", "alpha"},
        {"%a%-%A%", "alpha-alpha"},
        {"%A%%A%", "alphaalpha"},
        {"%UNSET%\\x", "%UNSET%\\x"},
        {"%UNSET%A%", "%UNSET%A%"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"50% of %A%", "50% of %A%"}, // "% of %" is taken as a name first, as Windows does
        {"%PATH2%", "%A%"},           // values are not expanded again
        {"%A", "%A"},
    };
    // The input is streamed so a failing case can be identified.
    for (const auto& [text, result] : cases)
        EXPECT_EQ(env.Expand(text), result) << text.toStdString();
}

TEST_F(EnvironmentTest, BlockKeepsFirstSpellingAndEmptyRemoves)
{
    TEnvironmentBlock env;
    env.Set("Path", "a");
    env.Set("PATH", "b");
    // A later Set with a different case updates the value but keeps the name as first spelled.
    EXPECT_EQ(env.Names(), QStringList{"Path"});
    EXPECT_EQ(env.Value("path"), "b");
    // An empty value removes the variable instead of storing an empty string.
    env.Set("path", "");
    EXPECT_FALSE(env.Has("Path"));
    // Neither Set adds an entry, so the block stays empty.
    env.Set("=C:", "C:\\");
    env.Set("", "x");
    EXPECT_EQ(env.Count(), 0) << "names with '=' or without characters are no variables";
}

TEST_F(EnvironmentTest, MachineVersionFromTheRegistry)
{
    // The same info is reused across three machines, so each query must overwrite what the
    // previous one left.
    TOsVersionInfo info;
    {
        TTempMachine m;
        m.System(kWineSystem).Open();
        ASSERT_TRUE(QueryMachineVersion(info));
        // CurrentVersion says "6.3", but CurrentMajorVersionNumber (0x0a) is preferred, giving 10.
        EXPECT_EQ(info.majorVersion, 10u) << "the major number wins over the capped CurrentVersion";
        EXPECT_EQ(info.minorVersion, 0u);
        EXPECT_EQ(info.buildNumber, 19043u);
        // The ProductOptions value "WinNT" maps to VER_NT_WORKSTATION.
        EXPECT_EQ(info.productType, VER_NT_WORKSTATION);
        EXPECT_EQ(info.productName, "Microsoft Windows 10 Pro");
    }
    {
        TTempMachine m;
        // This hive has the version only in the "6.1" string and the build under CurrentBuild, not
        // CurrentBuildNumber. It also has a "ServerNT" product type and a service-pack string.
        m.System(R"reg([Software\\Microsoft\\Windows NT\\CurrentVersion] 1700000000
"CurrentVersion"="6.1"
"CurrentBuild"="7601"
"CSDVersion"="Service Pack 1"

[System\\CurrentControlSet\\Control\\ProductOptions] 1700000000
"ProductType"="ServerNT"
)reg")
            .Open();
        ASSERT_TRUE(QueryMachineVersion(info));
        EXPECT_EQ(info.majorVersion, 6u);
        EXPECT_EQ(info.minorVersion, 1u);
        EXPECT_EQ(info.buildNumber, 7601u);
        EXPECT_EQ(info.productType, VER_NT_SERVER);
        EXPECT_EQ(info.csdVersion, "Service Pack 1");
    }
    {
        TTempMachine m;
        m.Open();
        // With no version keys the query fails, and it still clears info: the major number from
        // the previous block (6) is reset to 0.
        EXPECT_FALSE(QueryMachineVersion(info));
        EXPECT_EQ(info.majorVersion, 0u);
    }
}

TEST_F(EnvironmentTest, ArchitectureComputerNameAndSerial)
{
    TTempMachine a;
    // File paths are relative to the C: drive folder, as HostPath("drive_c/.windows-serial") shows
    // later. The file's text is read as hexadecimal.
    a.File(".windows-serial", "8c1a2b3d\n").Open();
    EXPECT_EQ(MachineVolumeSerialC(), 0x8C1A2B3Du);
    EXPECT_EQ(MachineProcessorArchitecture(), PROCESSOR_ARCHITECTURE_AMD64) << "#arch=win64 of the hive header";
    EXPECT_FALSE(MachineComputerName().isEmpty());
    // Processor count and memory come from the host, so only lower bounds are checked.
    EXPECT_GE(HostProcessorCount(), 1u);
    EXPECT_GT(QueryHostMemoryStatus().totalPhys, 0u);

    TTempMachine b;
    // Opening b makes it the current machine. Its PROCESSOR_ARCHITECTURE value of "x86" selects
    // INTEL.
    b.System(R"reg([System\\CurrentControlSet\\Control\\Session Manager\\Environment] 1700000000
"PROCESSOR_ARCHITECTURE"="x86"
)reg")
        .Open();
    EXPECT_EQ(MachineProcessorArchitecture(), PROCESSOR_ARCHITECTURE_INTEL);
    // Machine b has no serial file. Its serial must still repeat on every call.
    const DWORD hashed = MachineVolumeSerialC();
    EXPECT_EQ(MachineVolumeSerialC(), hashed) << "stable without the serial file";
    TTempMachine c;
    c.Open();
    // Opening c makes it current, and a different machine folder gives a different serial.
    EXPECT_NE(MachineVolumeSerialC(), hashed) << "another machine folder, another serial";
    TMachine::Close();
    // With no machine open the serial is 0.
    EXPECT_EQ(MachineVolumeSerialC(), 0u);
}

TEST_F(EnvironmentTest, KeptPerMachineUntilReset)
{
    TTempMachine m;
    m.System(R"reg([System\\CurrentControlSet\\Control\\Session Manager\\Environment] 1700000000
"X"="1"
)reg")
        .Open();
    EXPECT_EQ(GetEnvironmentVariableW("X"), "1");
    // The value is changed in the running machine's registry after the environment was built for
    // it.
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // sizeof counts the terminating NUL, so four bytes are stored: one UTF-16 unit and its
    // terminator.
    const char16_t two[] = u"2";
    ASSERT_EQ(RegSetValueExW(key, "X", REG_SZ, reinterpret_cast<const BYTE*>(two), sizeof(two)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetEnvironmentVariableW("X"), "1") << "a running program keeps the environment it started with";
    ResetMachineEnvironment();
    // Only after the reset is the environment rebuilt, and the new value is picked up.
    EXPECT_EQ(GetEnvironmentVariableW("X"), "2");

    TTempMachine other;
    other.Open();
    // X belongs only to the first machine's hive; an unset variable reads back as an empty string.
    EXPECT_EQ(GetEnvironmentVariableW("X"), "") << "another machine has its own environment";
}

TEST_F(EnvironmentTest, TempPathOrder)
{
    TTempMachine m;
    m.User(R"reg([Environment] 1700000000
"TEMP"="C:\\temp-from-temp"
"TMP"="C:\\temp-from-tmp\\"
)reg")
        .Open();
    // TMP is taken before TEMP. Its value already ends in a backslash, and no second one is added.
    EXPECT_EQ(MachineTempPath(), "C:\\temp-from-tmp\\") << "TMP first, one trailing backslash";
    TTempMachine n;
    n.Open();
    // Without either value in the hive, the default temp folder is used and gets one trailing
    // backslash.
    EXPECT_EQ(MachineTempPath(), "C:\\users\\user\\AppData\\Local\\Temp\\");
}

// A pipe in place of system.reg or of the serial file is never read: what it would say is not taken and
// nothing waits on it. The pipe holds an answer, so a reader that took it would be seen, not hang.
TEST_F(EnvironmentTest, PipesInPlaceOfMachineFilesAreNotRead)
{
    TTempMachine m;
    m.File(".windows-serial", "8c1a2b3d\n").Open();
    const DWORD serial = MachineVolumeSerialC();
    // HostPath maps a path inside the machine folder to the host file behind it.
    const QString hive = m.HostPath(QStringLiteral("system.reg"));
    const QString serialFile = m.HostPath(QStringLiteral("drive_c/.windows-serial"));
    std::vector<int> pipes;
    for (const QString& path : {hive, serialFile}) {
        ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        // Opening the FIFO read-write and non-blocking succeeds without a separate peer, and the
        // writes below do not block. A reader of the path would therefore find data instead of
        // waiting.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        pipes.push_back(fd);
    }
    // The pipe's header claims win32, so reading it would give INTEL. The other pipe offers a
    // serial that is easy to recognize.
    const QByteArray header = "WINE REGISTRY Version 2\n#arch=win32\n";
    ASSERT_EQ(::write(pipes[0], header.constData(), size_t(header.size())), ssize_t(header.size()));
    ASSERT_EQ(::write(pipes[1], "12345678\n", 9), 9);
    EXPECT_NE(MachineProcessorArchitecture(), PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_NE(MachineVolumeSerialC(), 0x12345678u);
    // Neither the pipe's number nor the value read from the regular file before the swap is
    // reported.
    EXPECT_NE(MachineVolumeSerialC(), serial);
    for (const int fd : pipes)
        ::close(fd);
}
