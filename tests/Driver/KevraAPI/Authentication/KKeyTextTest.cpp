#include "Driver/KevraAPI/Authentication/KKeyText.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
    using Drovo::Kevra::Authentication::KKeySource;
    using Drovo::Kevra::Authentication::ReadKeyText;

    TEST(KKeyTextTest, TheKeyFilesPathIsNotTracedEvenAtTheMostDetailedLevel)
    {
        DrovoTest::TempDir folder;
        const std::string path = folder.Path("service-account-7f3e.json");
        std::ofstream(path) << "{\"type\":\"service_account\",\n\"client_email\":\"a@b.c\"}\n";
        DrovoTest::LineLogger log;
        const auto key = ReadKeyText(&log, path, 1000);
        EXPECT_EQ(KKeySource::JSON_FILE, key.m_source);
        EXPECT_EQ("a@b.c", key.m_fields.at("client_email"));
        EXPECT_TRUE(log.AnyLineContains("Getting type for key file"));
        EXPECT_FALSE(log.AnyLineContains("service-account-7f3e"));
        EXPECT_FALSE(log.AnyLineContains(folder.Path()));
    }
}
