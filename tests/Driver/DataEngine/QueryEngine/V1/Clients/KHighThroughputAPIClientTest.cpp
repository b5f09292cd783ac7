// The high-throughput client over a scripted storage read client: how a session that cannot be
// opened reaches the application, and what Cancel does before, during and after a read.
#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"

#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/Emulator/EmulatorLauncher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        // Answers CreateReadSession with a scripted status and records the calls it gets.
        class ScriptedStorageApi : public HighThroughputAPI::IKHighThroughputAPI
        {
        public:
            // The call list is held by reference and belongs to the test, so it can be read while
            // the client owns this object. The list has to outlive the client.
            ScriptedStorageApi(std::int32_t in_code, std::string in_message, std::vector<std::string>& io_calls)
                : m_code(in_code), m_message(std::move(in_message)), m_calls(io_calls)
            {
            }

            bool CreateReadSession(const std::string& in_project, const std::string& in_dataset,
                                   const std::string& in_table, const std::string& in_userAgent) override
            {
                // The suffix appears only when the user agent is empty. The expected lists below
                // do not have it, so they also check that the client passes an agent.
                m_calls.push_back("CreateReadSession " + in_project + "." + in_dataset + "." + in_table +
                                  (in_userAgent.empty() ? " without agent" : ""));
                // One code drives both the result here and GetStatusCode, so a failed session and
                // its status cannot disagree.
                return HT_OK == m_code;
            }
            bool PrepareRowRequest() override
            {
                m_calls.push_back("PrepareRowRequest");
                return true;
            }
            std::int32_t GetNextDataBlock(const char*&, std::uint64_t&, std::int64_t&) override
            {
                m_calls.push_back("GetNextDataBlock");
                // Reports the end of the rows at once, so a read over this client would never get
                // a block.
                return HTAPI_READDATA_NO_DATA;
            }
            void TryCancel() override { m_calls.push_back("TryCancel"); }
            void CloseReadSession() override { m_calls.push_back("CloseReadSession"); }
            const std::string& GetAvroSchema() const override { return m_schema; }
            const std::string& GetCertificatesPath() const override { return m_path; }
            std::int32_t GetStatusCode() const override { return m_code; }
            std::string GetStatusMessage() const override { return m_message; }
            std::string GetStatusText() const override { return "Error: { code: " + std::to_string(m_code) + " }"; }
            const std::string& GetTarget() const override { return m_path; }
            void SetAccessToken(const std::string&) override {}
            void SetTokenRenewer(HighThroughputAPI::KTokenRenewer) override {}
            void SetTimeoutMs(std::uint32_t) override {}

        private:
            std::int32_t m_code;
            std::string m_message;
            std::vector<std::string>& m_calls;
            std::string m_schema;
            // The certificate error is expected to name this path, which is how the first case
            // below tells it apart from the status message.
            std::string m_path = "/etc/roots.pem";
        };

        KHighThroughputAPIClient MakeClient(std::int32_t in_code, std::string in_message,
                                            std::vector<std::string>& io_calls)
        {
            // The client takes ownership of the scripted object, so later calls can be observed
            // only through io_calls. The names "p", "d" and "t" return in the recorded call as
            // "p.d.t".
            return KHighThroughputAPIClient(
                nullptr, std::make_unique<ScriptedStorageApi>(in_code, std::move(in_message), io_calls), "p", "d", "t");
        }

        TEST(KHighThroughputAPIClientTest, ASessionThatCannotOpenRaisesTheMappedError)
        {
            struct Case
            {
                std::int32_t code;
                const char* key;
                std::vector<std::string> parameters;
                Support::DiagState state;
            };
            // What the application sees depends on the code in three ways. A bad certificate file
            // is reported with its path, a refused permission with a key of its own and no
            // parameters, and the rest with the service's message. Within the last group the
            // diagnostic state sets a lost connection and a timeout apart from a general error.
            const Case cases[] = {
                {HTAPI_CERTS_BAD_FILEPATH, "KPOpenFail", {"/etc/roots.pem"}, Support::DIAG_GENERAL_ERROR},
                {HT_PERMISSION_DENIED, "KAuthFailStorageAPI", {}, Support::DIAG_GENERAL_ERROR},
                {HT_UNAUTHENTICATED, "KHighThroughputApiError", {"session refused"}, Support::DIAG_GENERAL_ERROR},
                // Still unreachable after the retries: the connection is lost.
                {HT_UNAVAILABLE, "KHighThroughputApiError", {"session refused"}, Support::DIAG_COMM_LINK_FAILURE},
                {HT_DEADLINE_EXCEEDED, "KHighThroughputApiError", {"session refused"}, Support::DIAG_TIMEOUT_EXPIRED},
            };
            for (const Case& c : cases)
            {
                // Declared before the client, so it is destroyed after it and the reference inside
                // the scripted object stays valid.
                std::vector<std::string> calls;
                KHighThroughputAPIClient client = MakeClient(c.code, "session refused", calls);
                try
                {
                    client.CreateReadSession();
                    // Reached only if no error was raised. It records a failure and lets the
                    // remaining cases run.
                    ADD_FAILURE() << c.code << " raised nothing";
                }
                catch (const Support::ErrorException& in_error)
                {
                    // The key is checked and not the message text, so the test does not depend on
                    // wording.
                    EXPECT_EQ(c.key, in_error.GetMessage().GetMessageKey().GetAsUTF8()) << c.code;
                    EXPECT_EQ(c.state, in_error.GetDiagState()) << c.code;
                    std::vector<std::string> parameters;
                    for (const Support::drovo_wstring& text : in_error.GetParameterTexts())
                    {
                        parameters.push_back(text.GetAsUTF8());
                    }
                    EXPECT_EQ(c.parameters, parameters) << c.code;
                }
                // No row stream is asked for, and nothing is left to cancel.
                client.Cancel();
                // Exactly one entry is expected, which rules out a row request, a TryCancel and a
                // CloseReadSession. It also shows that the client itself does not repeat a failed
                // CreateReadSession.
                EXPECT_EQ(std::vector<std::string>{"CreateReadSession p.d.t"}, calls) << c.code;
            }
        }

        TEST(KHighThroughputAPIClientTest, AnOpenSessionStartsItsStreamAndIsCancelledOnce)
        {
            std::vector<std::string> calls;
            KHighThroughputAPIClient client = MakeClient(HT_OK, std::string(), calls);
            // There is no session yet, so this cancellation must reach nothing. It must not spoil
            // the client either: the session opened next works as usual.
            client.Cancel();
            client.CreateReadSession();
            client.Cancel();
            // The first Cancel stops the running call and then closes the session. This one finds
            // nothing open, so TryCancel and CloseReadSession each appear once in the list.
            client.Cancel();
            EXPECT_EQ((std::vector<std::string>{"CreateReadSession p.d.t", "PrepareRowRequest", "TryCancel",
                                                "CloseReadSession"}),
                      calls);
        }
    
        // A result known to take the storage road gets its client made on a thread of its own, which
        // opens nothing: the channel is made at the first fetch, once the room for its threads is
        // judged there. The first fetch takes the client (once) and reads through the connection's
        // channel. A client made ahead and never taken is waited for when it goes.
        TEST(KHighThroughputAPIClientTest, AClientMadeAheadIsTakenOnceAndReadsThroughTheConnectionsChannel)
        {
            DrovoTest::EmulatorLauncher emulator(DrovoTest::EmulatorLauncher::Settings{true, false});
            KConnectionSettings settings(true);
            // The emulator's own CA file is set as the trusted roots, so that the client accepts
            // its certificate.
            settings.m_sslSettings.m_trustedCerts = emulator.Service().CaFile().string();
            settings.m_privateServiceConnectUris = std::make_shared<KPrivateServiceConnectUris>(nullptr);
            // Points the storage reads at the emulator's endpoint instead of the public service.
            settings.m_privateServiceConnectUris->SetReadApiUri(emulator.Service().ReadApiEndpoint());
            // The slot starts without a channel and is shared through the settings, so the test
            // can watch from here when the channel is made.
            settings.m_readChannel = std::make_shared<HighThroughputAPI::KReadChannelSlot>();
            const std::string token = emulator.Service().IssueAccessToken();

            KStorageClientAhead ahead(nullptr, settings, token);
            // Take follows the constructor at once, so it must wait for the client being made and
            // not return null because the thread is still at work.
            std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> api = ahead.Take();
            ASSERT_NE(nullptr, api);
            // Ownership has gone to the first caller; a second Take gets null and not another
            // client.
            EXPECT_EQ(nullptr, ahead.Take());
            // The client exists but its channel does not: making a client ahead must not cost a
            // connection for a result that may never be fetched.
            EXPECT_EQ(nullptr, settings.m_readChannel->m_channel);

            std::vector<KResultColumnInfo> columns;
            KHighThroughputAPIClient client(nullptr, std::move(api), "demo-project", "bench", "rows_12");
            client.CreateReadSession();
            // Opening the session is what fills the slot, and the channel lies in the connection's
            // settings, where later clients can find it.
            EXPECT_NE(nullptr, settings.m_readChannel->m_channel);
            KHighThroughputAPIResponseCache cache(nullptr, columns);
            int blocks = 0;
            // GetNextResponse fills the cache with one block per call and returns false once the
            // stream has ended.
            while (client.GetNextResponse(cache))
            {
                ++blocks;
            }
            // Twelve rows make one block.
            EXPECT_EQ(1, blocks);
            // The schema comes with the opened session and can still be read after the rows are
            // used up.
            EXPECT_NE(std::string::npos, client.GetAvroSchema().find("displayName"));

            // Declared last, so it is destroyed first, while the settings and the emulator still
            // exist. Its destructor has to wait for the thread, or the thread could go on using
            // objects that are already gone.
            KStorageClientAhead untaken(nullptr, settings, token);
        }
}
}
