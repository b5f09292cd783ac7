// The step channel against a pacing host on the loopback interface.

#include "Tools/step.h"

#include "StepHostSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;

using StepTest::LoopbackHost;
using StepTest::ScopedStepEnv;

TEST(StepChannelTest, NoValueNoChannel)
{
    {
        ScopedStepEnv env(nullptr);
        EXPECT_EQ(nullptr, step_open("name"));
    }
    {
        ScopedStepEnv env("");
        EXPECT_EQ(nullptr, step_open(nullptr));
    }
    {
        // No name anywhere.
        ScopedStepEnv env(":127.0.0.1:1");
        EXPECT_EQ(nullptr, step_open(nullptr));
        EXPECT_EQ(nullptr, step_open(""));
    }
}

TEST(StepChannelTest, OnlyLoopbackPeersAreConnected)
{
    // Private and public IPv4 addresses, a host name and an IPv6 address, one of them without a
    // port.
    const char* values[] = {"n:10.1.2.3:5305", "n:192.168.0.1", "n:example.com:80", "n:8.8.8.8:53", "n:2001:db8::1"};
    for (const char* value : values)
    {
        ScopedStepEnv env(value);
        EXPECT_EQ(nullptr, step_open(nullptr)) << value;
    }
}

TEST(StepChannelTest, ChannelNameFromValueOrArgument)
{
    LoopbackHost host({0});
    ASSERT_TRUE(host.IsListening());
    const std::string value = "fromenv:127.0.0.1:" + std::to_string(host.Port());
    ScopedStepEnv env(value.c_str());

    step_channel* channel = step_open(nullptr);
    ASSERT_NE(nullptr, channel);
    EXPECT_STREQ("@fromenv:", channel->prefix);
    step_close(channel);
    // Called only to join the first host's thread; the texts are not checked.
    host.Received();

    LoopbackHost second({0});
    const std::string secondValue = "fromenv:localhost:" + std::to_string(second.Port());
    // Replaces the value set by env above. The two scopes end in reverse order, so the outer value
    // comes back first and then the original one.
    ScopedStepEnv secondEnv(secondValue.c_str());
    step_channel* named = step_open("argument");
    ASSERT_NE(nullptr, named);
    // A name passed to step_open wins over the "fromenv" in the value. The host is given as
    // "localhost" this time, which is accepted like the numeric address.
    EXPECT_STREQ("@argument:", named->prefix);
    step_close(named);
    step_close(nullptr);
}

TEST(StepChannelTest, MissingPortMeansTheDefault)
{
    // The one test that needs a fixed port, so a failed bind skips it instead of failing it.
    LoopbackHost host({0}, STEP_DEFAULT_PORT);
    if (!host.IsListening())
    {
        GTEST_SKIP() << "the default port is taken on this machine";
    }
    ScopedStepEnv env("deflt:127.0.0.1");
    step_channel* channel = step_open(nullptr);
    ASSERT_NE(nullptr, channel);
    step_send(channel, "ping");
    EXPECT_NE(-1, channel->sock);
    step_close(channel);
    EXPECT_EQ((std::vector<std::string>{"ping"}), host.Received());
}

TEST(StepChannelTest, SendWaitsForTheAnswerAndABadAnswerClosesTheChannel)
{
    // Answer 0 lets the channel go on and 7 ends it. step_send waits for the answer, so sock can
    // be checked right after each call: open after "first", -1 after "second".
    LoopbackHost host({0, 7});
    ASSERT_TRUE(host.IsListening());
    const std::string value = "c:127.0.0.1:" + std::to_string(host.Port());
    ScopedStepEnv env(value.c_str());
    step_channel* channel = step_open(nullptr);
    ASSERT_NE(nullptr, channel);

    step_send(channel, "first");
    EXPECT_NE(-1, channel->sock);
    step_send(channel, "second");
    EXPECT_EQ(-1, channel->sock);
    // A closed channel does nothing.
    step_send(channel, "third");
    step_send(nullptr, "nothing");
    step_close(channel);
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), host.Received());
}

TEST(StepChannelTest, NoListenerNoChannel)
{
    // A port that was just free: the connection is refused and nothing stays open.
    int port = 0;
    {
        // The empty script starts no thread, and the destructor closes the listener at the end of
        // the block, before step_open tries the port.
        LoopbackHost probe({});
        port = probe.Port();
    }
    const std::string value = "x:127.0.0.1:" + std::to_string(port);
    ScopedStepEnv env(value.c_str());
    EXPECT_EQ(nullptr, step_open(nullptr));
}
