// IKHighThroughputAPI: the storage read API as the query engine sees it: one read session on a
// table, its one row stream, and the Avro row blocks read from it one at a time. No gRPC or
// protobuf type crosses this interface. The statement's thread drives a client; only TryCancel
// may come from another thread.
//
// Calling order: CreateReadSession; when it returns true, PrepareRowRequest; GetNextDataBlock
// until it returns anything but HTAPI_READDATA_SUCCESS (a failed stream throws
// KHighThroughputApiErrorException); to abandon a read, TryCancel then CloseReadSession.
//
// With a time-out set, no call waits longer than that for the service: opening the session, and
// each wait for the next block of the stream (a stream that delivers blocks may last longer). A
// wait that runs out raises "KOperationTimedOut" (HYT00); a call that TryCancel ended raises
// OperationCanceled (HY008).
//
// A stream refused as UNAUTHENTICATED (its token ran out while the read lasted) is opened again at
// the next row with a token from the renewer, once per refusal: refused again before a block came
// with the new token, the read fails as any refused stream does.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_IKHIGHTHROUGHPUTAPI_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_IKHIGHTHROUGHPUTAPI_H

#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Drovo::Kevra::HighThroughputAPI
{
    // The storage read channel a connection keeps for its results: the first client that opens a
    // session makes it (one TLS handshake), the later ones of the connection reuse it while the
    // trusted-certificates file holds the same roots. A connect starts a new slot, so that a changed
    // endpoint or proxy is never served by an old channel. The channel is held opaquely (the
    // client's own type); both members under m_lock.
    struct KReadChannelSlot
    {
        std::mutex m_lock;
        std::shared_ptr<void> m_channel;
        // The root certificates m_channel trusts.
        std::string m_roots;
    };

    // Gives the token to use instead of in_refused, the one the service refused; the connection's
    // authenticator stands behind it. Called on the reading thread; throws what the authenticator
    // throws.
    using KTokenRenewer = std::function<std::string(const std::string& in_refused)>;

    class IKHighThroughputAPI
    {
    public:
        virtual ~IKHighThroughputAPI() = default;

        // Opens a read session on the table (all columns, Avro, one stream). False on failure:
        // HTAPI_CERTS_BAD_FILEPATH when the trusted certificates cannot be used (no call is made),
        // else the gRPC status of the call.
        virtual bool CreateReadSession(const std::string& in_project, const std::string& in_dataset,
                                       const std::string& in_table, const std::string& in_userAgent) = 0;
        // Starts the row stream of the session's first stream (HTAPI_READROWS_SUCCESS), or records
        // that the session has none (HTAPI_READDATA_NO_DATA). False only after TryCancel.
        virtual bool PrepareRowRequest() = 0;
        // The next block holding rows: its bytes stay the client's and are valid until the next
        // call. Returns HTAPI_READDATA_SUCCESS for a block, HTAPI_READDATA_NO_DATA once the stream
        // ended cleanly (and on every later call), or the unchanged status without a session.
        virtual std::int32_t GetNextDataBlock(const char*& out_data, std::uint64_t& out_length,
                                              std::int64_t& out_rowCount) = 0;
        // Cancels the calls in flight; safe from any thread.
        virtual void TryCancel() = 0;
        // Ends the stream without a call to the service; the service lets the session expire.
        virtual void CloseReadSession() = 0;

        // The Avro schema text of the session (empty before one is open).
        virtual const std::string& GetAvroSchema() const = 0;
        virtual const std::string& GetCertificatesPath() const = 0;
        virtual std::int32_t GetStatusCode() const = 0;
        virtual std::string GetStatusMessage() const = 0;
        // "Error: { code: NAME[, message: TEXT] }" of the current status.
        virtual std::string GetStatusText() const = 0;
        // The gRPC target, "host:port".
        virtual const std::string& GetTarget() const = 0;
        // Calls made from now on carry this token.
        virtual void SetAccessToken(const std::string& in_token) = 0;
        // Where a refused stream gets a new token (none: a refusal fails the read).
        virtual void SetTokenRenewer(KTokenRenewer in_renewer) = 0;
        // The connection's time-out in milliseconds (0: none), for the calls made from now on.
        virtual void SetTimeoutMs(std::uint32_t in_timeoutMs) = 0;

        // The channel of the connection this client takes (or makes, and leaves there for the next
        // client); without one, the client makes its own channel. Before Connect and
        // CreateReadSession.
        virtual void ShareChannel(std::shared_ptr<KReadChannelSlot> /*in_slot*/) {}
        // Starts the channel's connection (name resolution, TCP, TLS) in the background, so that it
        // is open, or nearly, when CreateReadSession comes (which reads the certificates again, and
        // keeps the channel while they are the same). Never fails and never waits: what it cannot
        // do, CreateReadSession does and reports.
        virtual void Connect(const std::string& /*in_userAgent*/) {}
    };
}

#endif
