// KHighThroughputAPI (V2): the storage read API client. It always speaks TLS with the roots of the
// connection's trusted-certificates file, and carries the access token as per-call bearer
// credentials and the routing metadata "x-ombr-request-params" on both calls. Construction opens
// nothing and loads nothing; each object serves one read session. The gRPC transport lives in the
// storage read module (KStorageReadModule.h), loaded when the first channel is made: a module that
// cannot be used fails the session with "KStorageReadModuleError" (HY000). Its channel shares the
// connection's when a slot is given (the TLS handshake is made once per connection). Connect makes
// nothing ahead of the session: the session reads the trusted certificates once, at the first
// fetch, and the module makes gRPC's own channel only once it has judged the room for its threads
// there (a channel made ahead, in a room gone by the first fetch, waited for ever as it ended).
// What a call means (retries, time-outs, cancellation, errors in
// ODBC's terms) is decided here.
//
// A row block whose row count is 0 is skipped, never taken for the end: reading ends only when
// the stream ends, cleanly (HTAPI_READDATA_NO_DATA) or with an error (thrown as
// KHighThroughputApiErrorException), so rows are never lost and a cut stream never reads as done.
//
// Faults of the network: a session refused as UNAVAILABLE is asked for again, and a stream that
// ends as UNAVAILABLE (or is reset) is opened again at the offset of the first row not handed on
// yet, so no row comes twice; both with back-off, at most MAX_RETRIES times and within the time-out.
// Each wait for the next block is bounded by the time-out: a watchdog thread of the client cancels
// the stream's call when the service stays silent that long (the read then raises
// "KOperationTimedOut", HYT00). Keep-alive pings let the channel notice a peer that is gone. TryCancel
// ends a call in flight, and a back-off wait, at once (OperationCanceled, HY008). A stream refused as
// UNAUTHENTICATED (the token ran out during a long read) is opened again at the same row, at once,
// with the renewer's token; a refusal of that token before it brought a block ends the read.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPI_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_V2_KHIGHTHROUGHPUTAPI_H

#include "Driver/KevraAPI/HighThroughputAPI/IKHighThroughputAPI.h"
#include "Driver/KevraAPI/HighThroughputAPI/KStorageReadModule.h"
#include "Driver/KevraAPI/HighThroughputAPI/V2/KChannelSetup.h"
#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"
#include "Support/ILogger.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace Drovo::Kevra::HighThroughputAPI::V2
{
    // The storage read API's default endpoint.
    inline constexpr const char* DEFAULT_READ_API_TARGET = "corvalynstorage.ombrixapis.com:443";

    class KHighThroughputAPI : public IKHighThroughputAPI
    {
    public:
        // in_log (not owned) may be null.
        KHighThroughputAPI(Support::ILogger* in_log, std::string in_accessToken, std::string in_certificatesPath);
        ~KHighThroughputAPI() override;
        KHighThroughputAPI(const KHighThroughputAPI&) = delete;
        KHighThroughputAPI& operator=(const KHighThroughputAPI&) = delete;

        bool CreateReadSession(const std::string& in_project, const std::string& in_dataset,
                               const std::string& in_table, const std::string& in_userAgent) override;
        bool PrepareRowRequest() override;
        std::int32_t GetNextDataBlock(const char*& out_data, std::uint64_t& out_length,
                                      std::int64_t& out_rowCount) override;
        void TryCancel() override;
        void CloseReadSession() override;

        const std::string& GetAvroSchema() const override;
        const std::string& GetCertificatesPath() const override { return m_certificatesPath; }
        std::int32_t GetStatusCode() const override;
        std::string GetStatusMessage() const override;
        std::string GetStatusText() const override;
        const std::string& GetTarget() const override { return m_target; }
        void SetAccessToken(const std::string& in_token) override { m_accessToken = in_token; }
        void SetTokenRenewer(KTokenRenewer in_renewer) override { m_renewToken = std::move(in_renewer); }
        void SetTimeoutMs(std::uint32_t in_timeoutMs) override { m_timeoutMs = in_timeoutMs; }
        void ShareChannel(std::shared_ptr<KReadChannelSlot> in_slot) override { m_channelSlot = std::move(in_slot); }
        void Connect(const std::string& in_userAgent) override;

        // Attempts after the first, for a session and for the stream (counted apart).
        static constexpr unsigned MAX_RETRIES = 5;

        // The arguments of the channel a session opens (the V3 client adds its proxy).
        virtual KChannelArguments ChannelArguments(const std::string& in_userAgent) const;
        // Where the channel connects: the target itself (the V3 client may name its proxy).
        virtual std::string ChannelTarget() const { return m_target; }

    protected:
        Support::ILogger* m_log;
        std::string m_target = DEFAULT_READ_API_TARGET;

    private:
        class Watchdog;

        // The channel, made (or opened beside the connection's) once per client and again when the
        // trusted certificates changed; false when they cannot be read. Loads the module.
        bool MakeChannel(const std::string& in_userAgent);
        bool InitializeReadSession(const std::string& in_project, const std::string& in_tablePath);
        // Opens the row stream at in_offset on a fresh call.
        void OpenRowStream(std::int64_t in_offset);
        // After a stream refused the token: true when a new token was taken, false when this token
        // is itself the renewal of a refused one and has brought no block yet (or no renewer).
        bool RenewRefusedToken();
        // Cancels the row stream's call in flight (the watchdog's expiry); from any thread.
        void CancelRowStream();
        bool ReadDataBlock(const char*& out_data, std::uint64_t& out_length, std::int64_t& out_rowCount);
        void SetStatus(HighThroughputStatusCode in_code, std::string in_message);
        // Waits the back-off delay; false when TryCancel came first.
        bool WaitBeforeRetry(std::int64_t in_delayMs);
        // Raises OperationCanceled after TryCancel, "KOperationTimedOut" after the watchdog fired.
        void ThrowIfCancelledOrTimedOut(const char* in_what) const;

        std::string m_accessToken;
        KTokenRenewer m_renewToken;
        // m_accessToken replaced a refused token and no block has come with it yet.
        bool m_renewalUnproven = false;
        std::string m_certificatesPath;
        // The status is also written by TryCancel from another thread: both sides hold m_statusLock.
        mutable std::mutex m_statusLock;
        KHighThroughputStatus m_status{HT_OK, std::string()};
        bool m_sessionOpen = false;
        std::uint32_t m_timeoutMs = 0;
        // Rows of the blocks handed on: where a resumed stream starts.
        std::int64_t m_rowsDelivered = 0;
        // Set by TryCancel from any thread; a back-off wait watches it under m_waitLock.
        std::atomic<bool> m_cancelled{false};
        std::mutex m_waitLock;
        std::condition_variable m_waitWake;
        // The session as the service returned it.
        std::string m_avroSchema;
        std::string m_streamName;
        std::int32_t m_streamCount = 0;
        // Replaced only by the driving thread, under m_channelLock; TryCancel and the watchdog reach
        // it under that lock from other threads.
        std::mutex m_channelLock;
        std::unique_ptr<IKStorageReadChannel> m_channel;
        // The root certificates m_channel trusts.
        std::string m_roots;
        std::shared_ptr<KReadChannelSlot> m_channelSlot;
        // Destroyed before the channel: its thread may cancel the row stream until it is joined.
        std::unique_ptr<Watchdog> m_watchdog;
    };
}

#endif
