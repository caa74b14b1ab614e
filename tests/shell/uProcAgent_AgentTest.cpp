/*
 * Tests how the agent's autostart value under the Run key is detected, queried, written and
 * removed in the machine-wide and per-user hives, and how agent settings are loaded and saved.
 * Each test builds a throwaway registry with TTempMachine, fills it with blocks made by RunBlock
 * and reads results back with RunValue. TNoAdmin sets CVN_USER_ADMIN to "0" so the code sees a
 * user without administrator rights, which moves writes from HKEY_LOCAL_MACHINE to
 * HKEY_CURRENT_USER. The AgentTest fixture resets the shared TProcAgentContext before and after
 * each test. It also sets the program folder that the agent path is matched against.
 */
#include "shell/uProcAgent.h"

#include "foundation/twocopies.h"
#include "foundation/uIPCSend.h"
#include "foundation/uNTReg.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "platform/uLocalIpc.h"
#include "support/uAgentServer.h"
#include "support/uTempMachine.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>

using namespace cvn;
using cvn::test::TTempMachine;

namespace {

// Written without a leading backslash; callers prepend one when they open the key.
const QString kRun = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");
// ProgramDir as the fixture sets it, plus the agent file name, so a Run value naming this file
// counts as the agent.
const QString kAgent = QStringLiteral("C:\\Program Files\\Corvenna\\cvngent64.exe");

/// Runs the test as a user without administrator rights while it lives.
class TNoAdmin
{
public:
    // Keeps the previous value, which is null when the variable was unset, so the destructor can
    // put it back.
    TNoAdmin() : m_old(qgetenv("CVN_USER_ADMIN")) { qputenv("CVN_USER_ADMIN", "0"); }
    ~TNoAdmin()
    {
        // A null saved value means the variable was unset before, so it is removed rather than set
        // to an empty value.
        if (m_old.isNull())
            qunsetenv("CVN_USER_ADMIN");
        else
            qputenv("CVN_USER_ADMIN", m_old);
    }

private:
    QByteArray m_old;
};

/// The value "cvngent" under the root's Run key; "<none>" when missing.
QString RunValue(HKEY root)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    // A missing key and a missing value give the same marker, so the callers' checks treat them
    // alike.
    if (!reg.OpenKeyAccess(u'\\' + kRun, KEY_READ) || !reg.ValueExists("cvngent"))
        return QStringLiteral("<none>");
    return reg.ReadString("cvngent");
}

/// The Run key blocks of a hive with an optional "cvngent" value and another program's value.
QString RunBlock(const QString& value)
{
    // The "Other" value is always present, so tests can check that writing or removing the agent
    // leaves another program's value alone.
    QString block = QStringLiteral("[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1700000000\n"
                                   "\"Other\"=\"C:\\\\other.exe\"\n");
    // A null string omits the value; backslashes and quotes are escaped so the stored string reads
    // back unchanged.
    if (!value.isNull())
        block += QStringLiteral("\"cvngent\"=\"") +
                 QString(value).replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) +
                 QStringLiteral("\"\n");
    return block;
}

class AgentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context is shared through services, so it is reset to keep a previous test's
        // ProgramDir or callbacks from leaking in.
        ProcAgentContext(services) = TProcAgentContext{};
        ProcAgentContext(services).ProgramDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
    }
    void TearDown() override { ProcAgentContext(services) = TProcAgentContext{}; }
    /// The services object the procedures are handed.
    TCvnServices services;
    // Tests open it with their own hive contents, and some open further machines besides it.
    TTempMachine m;
};

using test::TAgentServer;

} // namespace

TEST_F(AgentTest, WhoseValueCounts)
{
    struct TCase
    {
        QString value;
        bool agents;
    };
    // A quoted path, an unquoted one, an upper-case one and a quoted one followed by arguments all
    // count as the agent; another folder or no value does not.
    const TCase cases[] = {
        {u'"' + kAgent + u'"', true},
        {kAgent, true},
        {kAgent.toUpper(), true},
        {u'"' + kAgent + QStringLiteral("\" /minimized"), true},
        {QStringLiteral("\"C:\\Other\\cvngent64.exe\""), false},
        {QString(), false},
    };
    for (const TCase& c : cases) {
        // A fresh machine per case, so no value from the previous case remains.
        TTempMachine machine;
        machine.User(RunBlock(c.value)).Open();
        ProcAgentContext(services).ProgramDir = QStringLiteral("C:\\Program Files\\Corvenna\\");
        EXPECT_EQ(procIsAgentInStartupKey(services, HKEY_CURRENT_USER), c.agents) << c.value.toStdString();
        EXPECT_EQ(procagent_IsAgentInStartup(services), c.agents);
        // Only the user hive is filled, so the machine-wide check is false in every case.
        EXPECT_FALSE(procIsAgentInStartupKey(services, HKEY_LOCAL_MACHINE));
    }
}

// Asking whether the agent starts, or whether its value could be written, changes nothing.
TEST_F(AgentTest, QuestionsChangeNothing)
{
    const QString quoted = u'"' + kAgent + u'"';
    // The machine-wide value names the agent; the user value names an old path, which does not
    // count but must survive.
    m.System(RunBlock(quoted)).User(RunBlock(QStringLiteral("C:\\old\\cvngent64.exe"))).Open();
    EXPECT_TRUE(procagent_IsAgentInStartup(services));
    // These calls only ask about permission; the RunValue checks that follow confirm that neither
    // value was touched.
    EXPECT_TRUE(procagent_CanWriteAgentInStartupKey(HKEY_LOCAL_MACHINE));
    EXPECT_TRUE(procagent_CanWriteAgentInStartupKey(HKEY_CURRENT_USER));
    EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), quoted);
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), "C:\\old\\cvngent64.exe") << "the user's value stays";
    {
        TNoAdmin user;
        // Without administrator rights only the user hive is reported writable.
        EXPECT_FALSE(procagent_CanWriteAgentInStartupKey(HKEY_LOCAL_MACHINE));
        EXPECT_TRUE(procagent_CanWriteAgentInStartupKey(HKEY_CURRENT_USER));
    }
    EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), quoted);
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), "C:\\old\\cvngent64.exe");

    // Both hold the agent: the question leaves both; applying the setting drops the user's one.
    TTempMachine both;
    both.System(RunBlock(quoted)).User(RunBlock(quoted)).Open();
    EXPECT_TRUE(procagent_IsAgentInStartup(services));
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), quoted);
    // Applying the setting as administrator keeps the machine-wide value and deletes the duplicate
    // in the user hive.
    EXPECT_TRUE(procWriteAgentInStartup(services, true));
    EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), quoted);
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), "<none>");
}

TEST_F(AgentTest, AutostartIsWrittenWhereAllowedAndRemovedAgain)
{
    m.System(RunBlock(QString())).User(RunBlock(QString())).Open();
    const QString quoted = u'"' + kAgent + u'"';
    // An administrator: the machine-wide value.
    EXPECT_TRUE(procWriteAgentInStartup(services, true));
    EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), quoted);
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), "<none>");
    EXPECT_TRUE(procagent_IsAgentInStartup(services));
    // Removing returns true when a value was deleted.
    EXPECT_TRUE(procWriteAgentInStartup(services, false));
    EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), "<none>");
    EXPECT_FALSE(procagent_IsAgentInStartup(services));

    // Another user: the per-user value; the other program's value is never touched.
    {
        TNoAdmin user;
        EXPECT_TRUE(procWriteAgentInStartup(services, true));
        EXPECT_EQ(RunValue(HKEY_LOCAL_MACHINE), "<none>");
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER), quoted);
        EXPECT_TRUE(procWriteAgentInStartup(services, false));
        EXPECT_EQ(RunValue(HKEY_CURRENT_USER), "<none>");
        // With no value left in either hive, removing returns false.
        EXPECT_FALSE(procWriteAgentInStartup(services, false)) << "nothing left to remove";
    }
    TNTRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyAccess(u'\\' + kRun, KEY_READ));
    // The other program's value placed by RunBlock survives every write and removal above.
    EXPECT_EQ(reg.ReadString("Other"), "C:\\other.exe");
}

TEST_F(AgentTest, AMissingRunKeyIsMadeWhenTheAutostartIsWritten)
{
    // A machine with no hive blocks, so neither hive has a Run key.
    m.Open();
    TNoAdmin user;
    EXPECT_TRUE(procagent_CanWriteAgentInStartupKey(HKEY_CURRENT_USER));
    // The permission check answered true without creating the key.
    EXPECT_FALSE(RegKeyExistsW(HKEY_CURRENT_USER, kRun)) << "the question made nothing";
    // Writing creates the missing Run key before it stores the quoted path.
    EXPECT_TRUE(procWriteAgentInStartup(services, true));
    EXPECT_EQ(RunValue(HKEY_CURRENT_USER), u'"' + kAgent + u'"');
}

TEST_F(AgentTest, AgentSettings)
{
    // The settings file lives under ProgramData, so that folder must exist before the file is
    // opened.
    m.Folder("ProgramData/Corvenna").Open();
    auto settings = OpenSettingsFileW(GetMainSettingsFileW());
    // In these cases 31 and -1 fall back to 5, while 0 and 30 are kept.
    for (const auto& [stored, read] : {std::pair{"31", 5}, {"-1", 5}, {"0", 0}, {"30", 30}}) {
        settings->WriteString("Main", "PeriodRegistryScanNotyfy", stored);
        procagent_LoadSettings(services, *settings);
        EXPECT_EQ(AgentSettings(services).PeriodRegistryScanNotyfy, read) << stored;
    }
    AgentSettings(services).AgentShowTrayIcon = false;
    procagent_SaveSettings(services, *settings);
    // A false flag is stored as the text "0".
    EXPECT_EQ(settings->ReadString("Main", "AgentShowTrayIcon", ""), "0");
    TDateTime date = 12.5;
    // A missing date leaves the caller's value alone rather than zeroing it.
    procagent_LoadIniDateLastRegistryScan(*settings, date);
    EXPECT_EQ(date, 12.5) << "missing: the value held";
    // A fractional day number round-trips exactly through the settings file.
    procagent_SaveIniDateLastRegistryScan(*settings, 46000.25);
    procagent_LoadIniDateLastRegistryScan(*settings, date);
    EXPECT_EQ(date, 46000.25);
}
