#pragma once
// One seeded emulator for the whole test executable (start-up generates keys and certificates;
// doing it once keeps the run short) and a fixture that resets its faults around each test.

#include "EmulatorClient.h"

#include "Emulator/Emulator.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Drovo::Emulator::Testing
{

    DrovoTest::EmulatorLauncher& SharedLauncher();
    Emulator& SharedEmulator();

    class EmulatorTest : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;
        Emulator& Service() { return SharedEmulator(); }

        /// jobs.query with the given body members appended after "query"; returns the answer.
        Answer Query(const std::string& sql, const std::string& extra = "",
                     const std::string& project = "demo-project");
        /// A unique name for objects a test creates, so tests never see each other's tables.
        std::string Unique(const std::string& stem);

        std::unique_ptr<Client> m_client;
    };

    /// A JSON string literal of `text`.
    std::string Quote(const std::string& text);

} // namespace Drovo::Emulator::Testing
