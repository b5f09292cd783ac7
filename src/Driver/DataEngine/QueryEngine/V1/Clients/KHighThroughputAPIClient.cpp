/*
 * Reads one table as a sequence of row blocks that are passed on undecoded. The underlying read
 * client is made on the calling thread from the settings, or ahead of time by KStorageClientAhead,
 * whose Take yields a client for the constructor that accepts a ready one. CreateReadSession has
 * to succeed before GetNextResponse can deliver a block, because m_sessionOpen gates both reading
 * and Cancel. Status codes of a failed session are turned into exceptions here, and the fetcher
 * relies on their types.
 */
#include "Driver/DataEngine/QueryEngine/V1/Clients/KHighThroughputAPIClient.h"

#include "Driver/DataEngine/QueryEngine/V1/ResponseCaches/KHighThroughputAPIResponseCache.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadThreads.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KHighThroughputApiErrorException.h"
#include "Driver/KevraAPI/HighThroughputAPI/V3/KHighThroughputAPI.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"

#include <chrono>
#include <exception>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr const char* CLASS = "KHighThroughputAPIClient";

        double SecondsSince(std::chrono::steady_clock::time_point in_start)
        {
            // The steady clock is not moved by changes to the system time; 250 ms comes out as
            // 0.25.
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - in_start).count();
        }

        std::string UserAgent()
        {
            return DriverSupport::DSProductHelper::BuildUserAgent().GetAsUTF8();
        }

        // What a storage read client takes of the connection's settings: copied, so that a client can
        // be made on another thread.
        struct KApiSettings
        {
            // Strings and the time-out are copied by value, while the URIs, proxy and channel slot
            // are held through shared_ptr, which keeps them alive for as long as the thread needs
            // them.
            explicit KApiSettings(const KConnectionSettings& in_settings)
                : m_trustedCerts(in_settings.m_sslSettings.m_trustedCerts),
                  m_uris(in_settings.m_privateServiceConnectUris), m_proxy(in_settings.m_proxy),
                  m_timeoutMs(in_settings.m_timeoutMs), m_channel(in_settings.m_readChannel)
            {
            }

            std::string m_trustedCerts;
            std::shared_ptr<KPrivateServiceConnectUris> m_uris;
            std::shared_ptr<DriverSupport::Proxy> m_proxy;
            std::uint32_t m_timeoutMs;
            std::shared_ptr<HighThroughputAPI::KReadChannelSlot> m_channel;
        };

        // The connection's storage read client: its READ_API endpoint, trusted certificates, proxy,
        // time-out and channel.
        std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> MakeApi(Support::ILogger* in_log,
                                                                        const KApiSettings& in_settings,
                                                                        const std::string& in_accessToken)
        {
            auto api = std::make_unique<HighThroughputAPI::V3::KHighThroughputAPI>(
                in_log, in_accessToken, in_settings.m_trustedCerts, in_settings.m_uris, in_settings.m_proxy);
            api->SetTimeoutMs(in_settings.m_timeoutMs);
            api->ShareChannel(in_settings.m_channel);
            return api;
        }
    }

    // Makes the client and then delegates to the constructor below. The temporary settings last
    // until that constructor has returned, so the reference MakeApi takes stays valid during the
    // call.
    KHighThroughputAPIClient::KHighThroughputAPIClient(Support::ILogger* in_log, const KConnectionSettings& in_settings,
                                                       const std::string& in_accessToken, std::string in_project,
                                                       std::string in_dataset, std::string in_table)
        : KHighThroughputAPIClient(in_log, MakeApi(in_log, KApiSettings(in_settings), in_accessToken), std::move(in_project),
                                   std::move(in_dataset), std::move(in_table))
    {
    }

    KStorageClientAhead::KStorageClientAhead(Support::ILogger* in_log, const KConnectionSettings& in_settings,
                                             const std::string& in_accessToken)
        : m_log(in_log)
    {
        // The async policy forces a real thread: with the default policy the work could be
        // deferred until Take asks for it, and the head start would be lost. Settings, token and
        // user agent are captured by value, the user agent being built on the calling thread. The
        // logger is captured as a bare pointer, which is why the destructor waits.
        m_made = std::async(std::launch::async,
                            [in_log, settings = KApiSettings(in_settings), token = in_accessToken, agent = UserAgent()]
                            {
                                std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> api =
                                    MakeApi(in_log, settings, token);
                                // Part of the thread's work, so Take does not return the client
                                // until this call has ended. An exception from it is kept in the
                                // future and costs the whole client, not just the connection.
                                api->Connect(agent);
                                return api;
                            });
    }

    KStorageClientAhead::~KStorageClientAhead()
    {
        // The future is no longer valid once Take has consumed it, and waiting on an invalid
        // future is undefined.
        if (m_made.valid())
        {
            // The thread uses the connection's logger and settings: it ends before they can go.
            m_made.wait();
        }
    }

    std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> KStorageClientAhead::Take()
    {
        if (!m_made.valid())
        {
            return nullptr;
        }
        try
        {
            // Blocks until the thread is done, then moves the client out or rethrows what the
            // thread threw. Either way the future becomes invalid, so a second Take returns null.
            return m_made.get();
        }
        catch (const std::exception& e)
        {
            // Only a head start is lost: the first fetch makes the client and reports what fails.
            DEBUG_LOG(m_log, NS, CLASS, "Take", "The storage read client could not be made ahead: %s", e.what());
            return nullptr;
        }
    }

    KHighThroughputAPIClient::KHighThroughputAPIClient(Support::ILogger* in_log,
                                                       std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> in_api,
                                                       std::string in_project, std::string in_dataset,
                                                       std::string in_table)
        : m_log(in_log), m_api(std::move(in_api)), m_dataset(std::move(in_dataset)), m_project(std::move(in_project)),
          m_table(std::move(in_table))
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "KHighThroughputAPIClient", "unused");
    }

    KHighThroughputAPIClient::~KHighThroughputAPIClient() = default;

    void KHighThroughputAPIClient::CreateReadSession()
    {
        TRACE_LOG(m_log, NS, CLASS, "CreateReadSession", "CreateReadSession");
        const auto start = std::chrono::steady_clock::now();
        if (!m_api->CreateReadSession(m_project, m_dataset, m_table, UserAgent()))
        {
            // The call reports failure by returning false; the reason is read from the status. The
            // cases differ in the message or the diagnostic state the application sees, and codes
            // not listed here keep the service's own message.
            switch (m_api->GetStatusCode())
            {
            case HTAPI_CERTS_BAD_FILEPATH:
                DROVO_THROW(Support::MakeError(KMessage::TrustedCertsOpenFail,
                                               {Support::drovo_wstring(m_api->GetCertificatesPath())}));
            case HT_PERMISSION_DENIED:
                DROVO_THROW(Support::MakeError(KMessage::AuthFailStorageApi));
            case HT_UNAVAILABLE:
                // Still unreachable after every retry: the connection is lost.
                DROVO_THROW(HighThroughputAPI::V2::KHighThroughputApiErrorException(m_api->GetStatusMessage(),
                                                                                    Support::DIAG_COMM_LINK_FAILURE));
            case HT_DEADLINE_EXCEEDED:
                DROVO_THROW(HighThroughputAPI::V2::KHighThroughputApiErrorException(m_api->GetStatusMessage(),
                                                                                    Support::DIAG_TIMEOUT_EXPIRED));
            case HT_RESOURCE_EXHAUSTED:
                // The module's own refusal for want of threads, not the service's quota.
                if (0 == m_api->GetStatusMessage().rfind(HighThroughputAPI::STORAGE_READ_NO_ROOM, 0))
                {
                    // A type of its own, so that the fetcher can tell this refusal from other
                    // session failures and report it to its caller instead of keeping it for the
                    // first fetch.
                    DROVO_THROW(HighThroughputAPI::V2::KNoThreadRoomException(m_api->GetStatusMessage()));
                }
                DROVO_THROW(HighThroughputAPI::V2::KHighThroughputApiErrorException(m_api->GetStatusMessage()));
            default:
                DROVO_THROW(HighThroughputAPI::V2::KHighThroughputApiErrorException(m_api->GetStatusMessage()));
            }
        }
        // Set only after success, so after a failed creation GetNextResponse returns false and
        // Cancel has nothing to close. It is set before the row request is prepared: should that
        // step throw, Cancel still closes the session.
        m_sessionOpen = true;
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "HTAPI read session creation took %f seconds.",
                 SecondsSince(start));
        const auto prepared = std::chrono::steady_clock::now();
        m_api->PrepareRowRequest();
        INFO_LOG(m_log, NS, CLASS, "CreateReadSession", "HTAPI ClientReader setting took %f seconds.",
                 SecondsSince(prepared));
    }

    bool KHighThroughputAPIClient::GetNextResponse(KHighThroughputAPIResponseCache& io_cache)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetNextResponse", "unused");
        if (!m_sessionOpen)
        {
            return false;
        }
        const char* data = nullptr;
        std::uint64_t length = 0;
        std::int64_t rows = 0;
        // A status other than success is treated as the end of the rows, and the cache is left as
        // it was.
        if (HTAPI_READDATA_SUCCESS != m_api->GetNextDataBlock(data, length, rows))
        {
            return false;
        }
        // The cache receives an address, not a buffer of its own. The fetcher therefore asks for
        // another block only when the current one has no unread rows.
        io_cache.SetBlock(data, length, rows);
        return true;
    }

    void KHighThroughputAPIClient::Interrupt()
    {
        TRACE_LOG(m_log, NS, CLASS, "Interrupt", "Interrupt");
        // m_sessionOpen is neither read nor changed here: it has no lock and belongs to the
        // statement's thread, while this call may come from another.
        m_api->TryCancel();
    }

    void KHighThroughputAPIClient::Cancel()
    {
        TRACE_LOG(m_log, NS, CLASS, "Cancel", "Cancel");
        if (m_sessionOpen)
        {
            // Cleared first, so a second Cancel does nothing and a later GetNextResponse returns
            // false without touching the client. The read is cancelled before its session is
            // closed.
            m_sessionOpen = false;
            m_api->TryCancel();
            m_api->CloseReadSession();
        }
    }
}
