/*
 * Checks that agent commands travel over local IPC only when the agent counts as running, meaning
 * one of its mutexes is held. Each test opens a temporary machine first. A TAgentServer then
 * listens and records every message that reaches it. AgentIsRunning reads the mutexes, and
 * SendAgentCommand sends nothing while it is false.
 */
#include "foundation/uIPCSend.h"

#include "foundation/twocopies.h"
#include "platform/uLocalIpc.h"
#include "support/uAgentServer.h"
#include "support/uTempMachine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace cvn;
using cvn::test::TAgentServer;
using cvn::test::TTempMachine;

TEST(IPCSendTest, CommandArrivesWhileTheAgentRuns)
{
    TTempMachine m;
    m.Open();
    TAgentServer agent;
    ASSERT_TRUE(agent.Listen());
    // Holding the global agent mutex is what makes AgentIsRunning true here; it is released once
    // the command is sent.
    TMutexHandle agentMutex = CreateMutexSecurityW(AgentGlobalMutexName);
    ASSERT_TRUE(AgentIsRunning());
    EXPECT_TRUE(SendAgentCommand(ipcReloadSettings));
    ReleaseMutexHandle(agentMutex);
    // The reload command carries no payload, so exactly one message with an empty byte array is
    // expected.
    const auto messages = agent.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::make_pair(ipcReloadSettings, QByteArray()));
}

// The agent's mutexes say whether it runs; without them nothing is sent even to a listening server.
TEST(IPCSendTest, NothingIsSentWhenTheAgentDoesNotRun)
{
    TTempMachine m;
    m.Open();
    EXPECT_FALSE(AgentIsRunning());
    EXPECT_FALSE(SendAgentCommand(ipcCloseAgent));
    // Sent straight to the server id without the running check, the message fails only because
    // nothing listens yet.
    EXPECT_FALSE(SendIPCMessage(AgentIPCServerId, ipcCloseAgent, QByteArray())) << "no server";

    TAgentServer agent;
    ASSERT_TRUE(agent.Listen());
    EXPECT_FALSE(SendAgentCommand(ipcCloseAgent));
    EXPECT_TRUE(agent.Messages().empty());

    // The local agent mutex alone also counts as a running agent, and releasing it ends that.
    TMutexHandle local = CreateMutexSecurityW(AgentMutexName);
    EXPECT_TRUE(AgentIsRunning());
    ReleaseMutexHandle(local);
    EXPECT_FALSE(AgentIsRunning());
}
