// Recording steps on the calling thread's channel.

#include "Support/Step/StepUtilities.h"
#include "Tools/step.h"

#include "../../Tools/StepHostSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

using namespace Drovo::Support;

using Drovo::Support::StepUtilities;
using StepTest::LoopbackHost;
using StepTest::ScopedStepEnv;

namespace
{
    // Gives each test a fresh thread-specific key, the slot in which StepUtilities looks for the
    // calling thread's channel.
    class StepUtilitiesTest : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_EQ(0, pthread_key_create(&m_key, nullptr)); }
        void TearDown() override
        {
            // The key pointer outlives a test, so it is withdrawn before the key is deleted and
            // the fixture that holds it goes away.
            StepUtilities::SetStepKey(nullptr);
            pthread_key_delete(m_key);
        }

        pthread_key_t m_key{};
    };
}

TEST_F(StepUtilitiesTest, NothingHappensWithoutAKey)
{
    StepUtilities::SetStepKey(nullptr);
    EXPECT_FALSE(StepUtilities::IsRecording());
    StepUtilities::RecordStep("GetConnectionLock_SQLExecute");

    // The test program exports no step key: recording stays off.
    StepUtilities::GetStepKey();
    EXPECT_FALSE(StepUtilities::IsRecording());
}

TEST_F(StepUtilitiesTest, ThreadWithoutChannelRecordsNothing)
{
    StepUtilities::SetStepKey(&m_key);
    // Recording counts as on once a key is set, even though this thread has stored no channel
    // under it; the step below is then dropped quietly.
    EXPECT_TRUE(StepUtilities::IsRecording());
    StepUtilities::RecordStep("GetConnectionLock_SQLPrepare");
}

TEST_F(StepUtilitiesTest, StepsGoToTheThreadsChannelUntilTheHostLetsGo)
{
    // Two entries let the host answer two steps before it closes.
    LoopbackHost host({0, 0});
    ASSERT_TRUE(host.IsListening());
    // The part before the first colon is the name that comes back as the "@worker:" prefix of the
    // received steps.
    const std::string value = "worker:127.0.0.1:" + std::to_string(host.Port());
    ScopedStepEnv env(value.c_str());
    step_channel* channel = step_open(nullptr);
    ASSERT_NE(nullptr, channel);
    ASSERT_EQ(0, pthread_setspecific(m_key, channel));
    StepUtilities::SetStepKey(&m_key);

    StepUtilities::RecordStep("GetConnectionLock_SQLExecute");
    StepUtilities::RecordStep("FreeConnectionLock_SQLExecute");
    // The host's script ends: it closes, and the next step closes the channel.
    StepUtilities::RecordStep("SetCancelable_SQLExecute");
    // The third step met the closed connection; a socket of -1 marks the channel closed, and the
    // fourth step must cope with that.
    EXPECT_EQ(-1, channel->sock);
    StepUtilities::RecordStep("SetCancelable_SQLExecDirect");

    EXPECT_EQ(
        (std::vector<std::string>{"@worker:GetConnectionLock_SQLExecute", "@worker:FreeConnectionLock_SQLExecute"}),
        host.Received());
    // Empties the thread's slot first, so that it never refers to a closed channel.
    pthread_setspecific(m_key, nullptr);
    step_close(channel);
}

TEST_F(StepUtilitiesTest, OverlongStepTextsAreCut)
{
    LoopbackHost host({0});
    ASSERT_TRUE(host.IsListening());
    const std::string value = "w:127.0.0.1:" + std::to_string(host.Port());
    ScopedStepEnv env(value.c_str());
    step_channel* channel = step_open(nullptr);
    ASSERT_NE(nullptr, channel);
    pthread_setspecific(m_key, channel);
    StepUtilities::SetStepKey(&m_key);

    const std::string longName(2000, 's');
    StepUtilities::RecordStep(longName.c_str());
    const std::vector<std::string> received = host.Received();
    // Stops the test here if nothing arrived, because received[0] is read next.
    ASSERT_EQ(1u, received.size());
    // The limit covers the prefix too: "@w:" takes three characters, and the 2000 letters are cut
    // to what remains.
    EXPECT_EQ(static_cast<std::size_t>(STEP_MAX_TEXT), received[0].size());
    EXPECT_EQ("@w:sss", received[0].substr(0, 6));
    pthread_setspecific(m_key, nullptr);
    step_close(channel);
}
