// KHighThroughputAPIClient: reads one result table through the storage read API for the
// high-throughput fetcher: opens the read session and its row stream, hands each row block to the
// response cache, and abandons the read on Cancel. Session failures become the driver's errors:
// certificates that cannot be used "KPOpenFail" (with the path), a denied permission
// "KAuthFailStorageAPI", anything else KHighThroughputApiErrorException with the status message.
// Used by the statement's thread only, but for Interrupt. The connection's time-out bounds every
// wait for the service (see IKHighThroughputAPI).
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_CLIENTS_KHIGHTHROUGHPUTAPICLIENT_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_CLIENTS_KHIGHTHROUGHPUTAPICLIENT_H

#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/HighThroughputAPI/IKHighThroughputAPI.h"
#include "Support/ILogger.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KHighThroughputAPIResponseCache;

    // The connection's storage read client, its channel shared with the connection's other results,
    // made and asked to connect on a thread of its own as soon as a result is known to take this
    // road: the client's set-up (gRPC's first use in a process included) and the TLS handshake run
    // while jobs.get and the rest of the execution do. Nothing of it can fail the execution: Take
    // gives null when the client could not be made, and the first fetch then makes one itself.
    // The destructor waits for the thread.
    class KStorageClientAhead
    {
    public:
        KStorageClientAhead(Support::ILogger* in_log, const KConnectionSettings& in_settings,
                            const std::string& in_accessToken);
        ~KStorageClientAhead();
        KStorageClientAhead(const KStorageClientAhead&) = delete;
        KStorageClientAhead& operator=(const KStorageClientAhead&) = delete;

        // Waits for the thread; the client (once), or null.
        std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> Take();

    private:
        Support::ILogger* m_log;
        std::future<std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI>> m_made;
    };

    class KHighThroughputAPIClient
    {
    public:
        // The connection's storage read client (its READ_API endpoint, trusted certificates and
        // proxy) carrying in_accessToken. in_log (not owned) may be null.
        KHighThroughputAPIClient(Support::ILogger* in_log, const KConnectionSettings& in_settings,
                                 const std::string& in_accessToken, std::string in_project, std::string in_dataset,
                                 std::string in_table);
        // Any storage read client.
        KHighThroughputAPIClient(Support::ILogger* in_log, std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> in_api,
                                 std::string in_project, std::string in_dataset, std::string in_table);
        virtual ~KHighThroughputAPIClient();

        // Where the row stream takes a new token when the service refuses the one it carries.
        void SetTokenRenewer(HighThroughputAPI::KTokenRenewer in_renewer) { m_api->SetTokenRenewer(std::move(in_renewer)); }
        // Opens the session and its row stream; throws on failure.
        void CreateReadSession();
        // Reads the next row block into the cache; false when the stream has ended (or no session is
        // open). A failed stream throws KHighThroughputApiErrorException.
        bool GetNextResponse(KHighThroughputAPIResponseCache& io_cache);
        const std::string& GetAvroSchema() const { return m_api->GetAvroSchema(); }
        // Abandons the read; nothing when no session is open.
        void Cancel();
        // From any thread: the call in flight, and every later one, ends with OperationCanceled.
        void Interrupt();

    private:
        Support::ILogger* m_log;
        std::unique_ptr<HighThroughputAPI::IKHighThroughputAPI> m_api;
        bool m_sessionOpen = false;
        std::string m_dataset;
        std::string m_project;
        std::string m_table;
    };
}

#endif
