// The storage read client's parts that need no service: the root certificates it trusts, the
// arguments of its channel (with and without a proxy), what it does when it cannot open a session,
// and where gRPC's own log lines go once the storage read module is loaded.
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputAPI.h"
#include "DSI/Core/DSIDriverServices.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModuleLoader.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"
#include "DriverSupport/Proxy/Proxy.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/PlantedFile.h"
#include "TestSupport/RowsNotTried.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <grpc/grpc.h>
#include <grpc/support/log.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace Drovo::Kevra::HighThroughputAPI
{
    namespace
    {
        const std::string CERTIFICATE = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";

        TEST(KTrustedCertificatesTest, CommentLinesAreDroppedAndEveryKeptLineEndsInANewline)
        {
            DrovoTest::TempDir folder;
            struct Case
            {
                const char* name;
                std::string content;
                std::optional<std::string> roots;
            };
            const Case cases[] = {
                {"plain", CERTIFICATE, CERTIFICATE + "\n"},
                {"comments", "# issued for tests\n" + CERTIFICATE + "\n#trailer", CERTIFICATE + "\n"},
                {"blank lines kept", "\n" + CERTIFICATE + "\n", "\n" + CERTIFICATE + "\n"},
                {"only comments", "# nothing here\n#\n", std::nullopt},
                {"empty", "", std::nullopt},
                {"text without a certificate", "not a certificate\n", std::nullopt},
            };
            for (const Case& c : cases)
            {
                const std::string path = folder.Write(c.name, c.content);
                EXPECT_EQ(c.roots, V2::ReadTrustedCertificates(path, 1000)) << c.name;
            }
            EXPECT_EQ(std::nullopt, V2::ReadTrustedCertificates(folder.Path("missing.pem"), 1000));
        }

        // The storage read's channel reads the bundle as the REST calls do, and says as they do why
        // one was refused. Before: another account's bundle was trusted; one every account may
        // write was dropped without a word.
        TEST(KTrustedCertificatesTest, ARefusedFileIsNamedWithTheReason)
        {
            DrovoTest::TempDir folder;
            DrovoTest::ForEachRefusedCertificatesFile(
                folder, CERTIFICATE,
                [](const std::string& in_path, const std::string& in_reason)
                {
                    try
                    {
                        V2::ReadTrustedCertificates(in_path, 1000);
                        ADD_FAILURE() << "the file was not refused";
                    }
                    catch (const Support::ErrorException& e)
                    {
                        EXPECT_EQ("KTrustedCertsFileRefused", e.GetMessage().GetMessageKey().GetAsUTF8());
                        const auto& parameters = e.GetMessage().GetParameters();
                        ASSERT_EQ(2u, parameters.size());
                        EXPECT_EQ(in_path, parameters[0].ToString().GetAsUTF8());
                        EXPECT_EQ(in_reason, parameters[1].ToString().GetAsUTF8());
                    }
                });
        }

        TEST(KHighThroughputAPITest, ChannelArgumentsCarryTheUserAgentAnUnlimitedReceiveSizeKeepAliveAndTheProxy)
        {
            using V2::KChannelArgument;
            auto uris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            uris->SetReadApiUri("localhost:4443");
            const V2::KChannelArguments base = {{"grpc.primary_user_agent", std::string("agent/1")},
                                                {"grpc.max_receive_message_length", std::int32_t{-1}},
                                                {"grpc.http2.bdp_probe", std::int32_t{0}},
                                                {"grpc.http2.lookahead_bytes", V2::READ_AHEAD_BYTES},
                                                {"grpc.keepalive_time_ms", V2::KEEPALIVE_TIME_MS},
                                                {"grpc.keepalive_timeout_ms", V2::KEEPALIVE_TIMEOUT_MS},
                                                {"grpc.keepalive_permit_without_calls", std::int32_t{0}},
                                                {"grpc.http2.max_pings_without_data", std::int32_t{0}}};

            struct Case
            {
                const char* name;
                std::shared_ptr<DriverSupport::Proxy> proxy;
                std::vector<KChannelArgument> added;
                const char* channelTarget;
            };
            // gRPC's own proxy support stays off on every channel (it reads the environment by
            // rules of its own): a proxied channel goes to the proxy and asks it to CONNECT.
            const KChannelArgument off{"grpc.enable_http_proxy", std::int32_t{0}};
            const KChannelArgument connect{"grpc.http_connect_server", std::string("localhost:4443")};
            const KChannelArgument authority{"grpc.default_authority", std::string("localhost:4443")};
            auto bypassing = std::make_shared<DriverSupport::Proxy>("proxy.test", 3128);
            bypassing->SetNoProxyList("example.com,LOCALHOST");
            auto notBypassing = std::make_shared<DriverSupport::Proxy>("proxy.test", 3128);
            notBypassing->SetNoProxyList("calhost,localhost.example");
            const Case cases[] = {
                {"no proxy", nullptr, {off}, "localhost:4443"},
                {"proxy without a host", std::make_shared<DriverSupport::Proxy>(), {off}, "localhost:4443"},
                {"proxy",
                 std::make_shared<DriverSupport::Proxy>("proxy.test", 3128),
                 {off, connect, authority},
                 "proxy.test:3128"},
                {"proxy with credentials",
                 std::make_shared<DriverSupport::Proxy>("proxy.test", 3128, "user", "secret"),
                 {off,
                  connect,
                  {"grpc.http_connect_headers", std::string("Proxy-Authorization:Basic dXNlcjpzZWNyZXQ=")},
                  authority},
                 "proxy.test:3128"},
                {"proxy whose NO_PROXY list names the endpoint", bypassing, {off}, "localhost:4443"},
                {"proxy whose NO_PROXY list names other hosts",
                 notBypassing,
                 {off, connect, authority},
                 "proxy.test:3128"},
            };
            for (const Case& c : cases)
            {
                DrovoTest::LineLogger log;
                V3::KHighThroughputAPI api(&log, "token", "/nowhere.pem", uris, c.proxy);
                V2::KChannelArguments expected = base;
                expected.insert(expected.end(), c.added.begin(), c.added.end());
                EXPECT_EQ(expected, api.ChannelArguments("agent/1")) << c.name;
                EXPECT_EQ("localhost:4443", api.GetTarget()) << c.name;
                EXPECT_EQ(c.channelTarget, api.ChannelTarget()) << c.name;
                EXPECT_FALSE(log.AnyLineContains("secret")) << c.name;
                EXPECT_FALSE(log.AnyLineContains("dXNlcjpzZWNyZXQ")) << c.name;
            }
            // gRPC tunnels in plain text only: an https proxy is refused rather than gone round.
            V3::KHighThroughputAPI tls(nullptr, "token", "/nowhere.pem", uris,
                                       DriverSupport::Proxy::ParseProxyUrl("https://proxy.test:3128"));
            EXPECT_THROW(tls.ChannelTarget(), V2::KHighThroughputApiErrorException);
        }

        // Bandwidth probing lets gRPC widen the receive window without limit and read the row
        // stream far ahead of a slow reader: the client's memory then grew with the result. Every
        // channel, with or without a proxy, switches the probing off and receives at most a fixed,
        // small window ahead of the reader.
        TEST(KHighThroughputAPITest, EveryChannelBoundsTheBytesReceivedAheadOfTheReader)
        {
            auto uris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            uris->SetReadApiUri("localhost:4443");
            const std::shared_ptr<DriverSupport::Proxy> proxies[] = {
                nullptr, std::make_shared<DriverSupport::Proxy>("proxy.test", 3128)};
            for (const std::shared_ptr<DriverSupport::Proxy>& proxy : proxies)
            {
                V3::KHighThroughputAPI api(nullptr, "token", "/nowhere.pem", uris, proxy);
                V2::KHighThroughputAPI plain(nullptr, "token", "/nowhere.pem");
                for (const V2::KChannelArguments& arguments : {api.ChannelArguments("a"), plain.ChannelArguments("a")})
                {
                    std::optional<std::int32_t> probing;
                    std::optional<std::int32_t> lookahead;
                    for (const V2::KChannelArgument& argument : arguments)
                    {
                        const std::int32_t* value = std::get_if<std::int32_t>(&argument.m_value);
                        if ("grpc.http2.bdp_probe" == argument.m_key)
                        {
                            ASSERT_NE(nullptr, value);
                            probing = *value;
                        }
                        if ("grpc.http2.lookahead_bytes" == argument.m_key)
                        {
                            ASSERT_NE(nullptr, value);
                            lookahead = *value;
                        }
                    }
                    EXPECT_EQ(std::optional<std::int32_t>(0), probing);
                    ASSERT_TRUE(lookahead.has_value());
                    // At least gRPC's own default window, and a few row blocks at most.
                    EXPECT_GE(*lookahead, 64 * 1024);
                    EXPECT_LE(*lookahead, 16 * 1024 * 1024);
                }
            }
        }

        TEST(KHighThroughputAPITest, CertificatesThatCannotBeUsedFailTheSessionWithoutACall)
        {
            DrovoTest::TempDir folder;
            const std::string paths[] = {folder.Path("missing.pem"), folder.Write("empty.pem", "# no roots\n")};
            for (const std::string& path : paths)
            {
                // The target is unreachable: a call would fail with UNAVAILABLE instead.
                V2::KHighThroughputAPI api(nullptr, "token", path);
                EXPECT_FALSE(api.CreateReadSession("p", "d", "t", "agent"));
                EXPECT_EQ(HTAPI_CERTS_BAD_FILEPATH, api.GetStatusCode()) << path;
                EXPECT_EQ(path, api.GetCertificatesPath());
                const char* data = nullptr;
                std::uint64_t length = 0;
                std::int64_t rows = 0;
                EXPECT_EQ(HTAPI_CERTS_BAD_FILEPATH, api.GetNextDataBlock(data, length, rows)) << path;
                EXPECT_EQ(nullptr, data);
                EXPECT_EQ("Error: { code: HTAPI_CERTS_BAD_FILEPATH }", api.GetStatusText());
            }
        }

        // Opens a session on the generated table of in_rows rows and reads it to its end: the rows read.
        std::int64_t ReadGeneratedTable(IKHighThroughputAPI& io_api, int in_rows)
        {
            if (!io_api.CreateReadSession("demo-project", "bench", "rows_" + std::to_string(in_rows), "agent") ||
                !io_api.PrepareRowRequest())
            {
                return -1;
            }
            std::int64_t total = 0;
            const char* data = nullptr;
            std::uint64_t length = 0;
            std::int64_t rows = 0;
            while (HTAPI_READDATA_SUCCESS == io_api.GetNextDataBlock(data, length, rows))
            {
                total += rows;
            }
            return total;
        }

        // The later results of a connection read through the channel the first one made, while the
        // certificate file holds the same roots; other roots make a new channel, and a file without
        // roots fails the session even with a channel at hand. A client without the connection's
        // slot makes its own channel.
        TEST(KHighThroughputAPITest, TheResultsOfAConnectionShareOneChannel)
        {
            DrovoTest::EmulatorLauncher emulator(DrovoTest::EmulatorLauncher::Settings{true, false});
            auto uris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            uris->SetReadApiUri(emulator.Service().ReadApiEndpoint());
            DrovoTest::TempDir folder;
            const std::string roots = folder.Path("roots.pem");
            std::filesystem::copy_file(emulator.Service().CaFile(), roots);
            const std::string token = emulator.Service().IssueAccessToken();
            const auto client = [&](std::shared_ptr<KReadChannelSlot> in_slot)
            {
                auto api = std::make_unique<V3::KHighThroughputAPI>(nullptr, token, roots, uris, nullptr);
                api->ShareChannel(std::move(in_slot));
                return api;
            };

            const auto connection = std::make_shared<KReadChannelSlot>();
            auto first = client(connection);
            first->Connect("agent");
            // Nothing is made ahead of the first session.
            EXPECT_EQ(nullptr, connection->m_channel);
            EXPECT_EQ(25, ReadGeneratedTable(*first, 25)) << first->GetStatusText();
            const std::shared_ptr<void> channel = connection->m_channel;
            ASSERT_NE(nullptr, channel);
            first.reset();
            auto second = client(connection);
            second->Connect("agent");
            EXPECT_EQ(7, ReadGeneratedTable(*second, 7));
            EXPECT_EQ(channel, connection->m_channel);

            auto alone = client(nullptr);
            EXPECT_EQ(3, ReadGeneratedTable(*alone, 3));
            EXPECT_EQ(channel, connection->m_channel);

            // The same roots twice: another text, another channel.
            std::ifstream original(emulator.Service().CaFile());
            const std::string pem((std::istreambuf_iterator<char>(original)), std::istreambuf_iterator<char>());
            std::ofstream(roots, std::ios::app) << pem;
            auto renewed = client(connection);
            EXPECT_EQ(5, ReadGeneratedTable(*renewed, 5));
            EXPECT_NE(nullptr, connection->m_channel);
            EXPECT_NE(channel, connection->m_channel);

            std::ofstream(roots, std::ios::trunc) << "# the certificates were removed\n";
            auto without = client(connection);
            without->Connect("agent");
            EXPECT_EQ(-1, ReadGeneratedTable(*without, 3));
            EXPECT_EQ(HTAPI_CERTS_BAD_FILEPATH, without->GetStatusCode());
        }

        TEST(KHighThroughputAPITest, CancelBeforeTheRowRequestStopsIt)
        {
            V2::KHighThroughputAPI api(nullptr, "token", "/nowhere.pem");
            api.TryCancel();
            EXPECT_EQ(HT_CANCELLED, api.GetStatusCode());
            EXPECT_FALSE(api.PrepareRowRequest());
            api.CloseReadSession();
        }

        class CapturingServices : public DSI::IDSIDriverServices
        {
        public:
            CapturingServices() { DSI::DSIDriverServices::Install(this); }
            ~CapturingServices() override { DSI::DSIDriverServices::Install(nullptr); }
            Support::ILogger* GetDriverLog() override { return &m_log; }
            Support::SharedRef<Support::IMessageSource> GetMessageSource() override { return nullptr; }
            std::string GetModuleDirectory() override { return std::string(); }

            DrovoTest::LineLogger m_log;
        };

        TEST(KGrpcLogTest, GrpcLinesGoToTheDriverLogOnceTheModuleIsLoaded)
        {
            GetStorageReadModule(nullptr);
            // gRPC writes no line before it is initialised; a channel would initialise it.
            grpc_init();
            {
                CapturingServices services;
                gpr_log(GPR_ERROR, "channel %s failed", "c1");
                EXPECT_TRUE(services.m_log.AnyLineContains("channel c1 failed"));
            }
            // Without a driver log the line is dropped, not written to the application's stderr.
            testing::internal::CaptureStderr();
            gpr_log(GPR_ERROR, "nobody listens");
            EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("nobody listens"));
            grpc_shutdown();
        }
    }
}
