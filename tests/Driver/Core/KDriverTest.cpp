// The Corvalyn driver object: its properties, its one driver-wide setting, its environments and the
// log lines of a connect.
#include "Driver/Core/KConnection.h"
#include "Driver/Core/KDriver.h"

#include "DSI/DSITestSupport.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "Driver/Utils/DriverUtils.h"
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/DriverSupportTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace Drovo::Kevra
{
namespace
{
    using Support::drovo_wstring;

    TEST(KDriverTest, PublishesItsNameVersionEncodingsAndSwitches)
    {
        KDriver driver;
        EXPECT_EQ(DRIVER_VERSION, driver.GetProperty(DSI::DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8());
        EXPECT_EQ(0, driver.GetProperty(DSI::DSI_DRIVER_DEFAULT_CHAR_ENCODING)->GetInt16Value());
        EXPECT_EQ(1, driver.GetProperty(DSI::DSI_DRIVER_DEFAULT_WCHAR_ENCODING)->GetInt16Value());
        EXPECT_EQ(1, driver.GetProperty(DSI::DSI_DRIVER_CURSOR_SETUP)->GetInt16Value());
        EXPECT_TRUE(driver.KeepTimestampStringFractionZero());
        EXPECT_TRUE(driver.KeepTimeStringFractionZero());
        EXPECT_EQ(0u, driver.GetProperty(DSI::DSI_DRIVER_COLUMN_DESCRIPTION)->GetUInt32Value());
        EXPECT_NE(nullptr, dynamic_cast<KSemantics*>(driver.CreateODBCSemantics().Get()));
        EXPECT_NE(nullptr, driver.GetDriverLog());
    }

    TEST(KDriverTest, MaxThreadsLimitsTheFetcherPools)
    {
        const std::pair<const char*, std::int32_t> cases[] = {{nullptr, 8}, {"3", 3}, {"", 8}};
        for (const auto& [setting, limit] : cases)
        {
            DSI::TestSupport::ScopedSettings settings;
            if (nullptr != setting)
            {
                settings.Set("MaxThreads", setting);
            }
            KDriver driver;
            EXPECT_EQ(limit, GetDriverSetting(MAX_THREADS).GetValue().GetInt32Value()) << (setting ? setting : "none");
        }
        for (const auto& [setting, key] : {std::pair{"letters", "StrToNumConvFailed"},
                                           std::pair{"40000", "StrToNumConvFailedOverflow"}})
        {
            DSI::TestSupport::ScopedSettings settings({{"MaxThreads", setting}});
            EXPECT_DS_ERROR(KDriver(), key);
        }
    }

    TEST(KDriverTest, EnvironmentsGiveTheirOdbcBehaviourToTheirConnections)
    {
        KDriver driver;
        for (const auto& [version, isOdbc3] : {std::pair{2, false}, std::pair{3, true}, std::pair{380, true}})
        {
            Support::AutoPtr<DSI::IEnvironment> environment = driver.CreateEnvironment();
            environment->SetProperty(DSI::DSI_ENV_ODBC_VERSION, Support::AttributeData::MakeNewAttributeDataFromInt32(version));
            Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();
            EXPECT_EQ(isOdbc3, static_cast<KConnection*>(connection.Get())->GetConnectionSettings().m_isOdbc3) << version;
        }
    }

    TEST(KDriverTest, AConnectLogsTheHostApplicationToItsConnectionLog)
    {
        DrovoTest::TempDir folder;
        KDriver driver;
        Support::AutoPtr<DSI::IEnvironment> environment = driver.CreateEnvironment();
        Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();
        const auto connect = [&](const char* in_level)
        {
            EXPECT_THROW(connection->Connect(DrovoTest::Settings({{"Catalog", "c"}, {"OAuthMechanism", "0"}, {"KeyFile", "k"},
                                                                  {"ActivityId", "activity-7"}, {"LogLevel", in_level},
                                                                  {"LogPath", folder.Path().c_str()}})),
                         Support::ErrorException);
        };
        connect("LOG_ERROR");
        const std::string path = dynamic_cast<DriverSupport::DSLogger&>(*connection->GetLog()).GetLogFilePath().GetAsUTF8();
        const auto content = [&path]
        {
            std::ifstream stream(path);
            return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        };
        EXPECT_EQ(std::string::npos, content().find(" loaded the 64-bit driver."));
        connect("LOG_WARNING");
        EXPECT_NE(std::string::npos, content().find(" loaded the 64-bit driver.")) << content();
        // A file log never carries the activity id.
        EXPECT_EQ(std::string::npos, content().find("activity-7"));
    }
}
}
