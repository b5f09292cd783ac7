/*
 * Starts one emulator on first use and shares it among all tests. Because its faults and poll
 * count outlive a test, the fixture resets them both before and after each one, and gives every
 * test a new client and token.
 */
#include "EmulatorFixture.h"

#include <atomic>

namespace Drovo::Emulator::Testing
{

    DrovoTest::EmulatorLauncher& SharedLauncher()
    {
        static DrovoTest::EmulatorLauncher launcher;
        return launcher;
    }

    Emulator& SharedEmulator()
    {
        return SharedLauncher().Service();
    }

    void EmulatorTest::SetUp()
    {
        Service().ClearFaults();
        Service().SetRunningPolls(0);
        m_client = std::make_unique<Client>(Service());
        m_client->SetToken(Service().IssueAccessToken());
    }

    void EmulatorTest::TearDown()
    {
        Service().ClearFaults();
        Service().SetRunningPolls(0);
    }

    Answer EmulatorTest::Query(const std::string& sql, const std::string& extra, const std::string& project)
    {
        // The extra text is pasted in as raw JSON members, without outer braces, while the SQL is
        // quoted here.
        std::string body = "{\"query\":" + Quote(sql) + (extra.empty() ? "" : "," + extra) + "}";
        return m_client->Post(Rest("projects/" + project + "/queries?prettyPrint=false"), body);
    }

    std::string EmulatorTest::Unique(const std::string& stem)
    {
        // Shared by all tests, so equal stems still get different names: t_1, then t_2.
        static std::atomic<int> counter{0};
        return stem + "_" + std::to_string(++counter);
    }

    std::string Quote(const std::string& text)
    {
        std::string out = "\"";
        for (char c : text)
        {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            if (c == '\n')
            {
                out += "\\n";
                continue;
            }
            out.push_back(c);
        }
        return out + "\"";
    }

} // namespace Drovo::Emulator::Testing
