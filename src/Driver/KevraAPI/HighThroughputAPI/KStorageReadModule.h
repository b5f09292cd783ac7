// The boundary between the driver and its storage read module, libkevra_storage_read.so: the
// plug-in that holds the gRPC transport of the storage read API. gRPC, protobuf and the libraries
// they bring cost a process more to map than the rest of the driver together, and only a result
// read through the storage read API needs them, so the driver loads the module when a result
// first takes that road (KStorageReadModuleLoader.h) and never unloads it.
//
// Only plain data crosses: texts as views, numbers, a gRPC status as its code and message. No
// exception crosses: every call into the module is noexcept and reports a failure as a status.
// The module keeps none of the driver's state: it logs through the function the driver gives it
// and takes every setting as an argument. Both sides are built from this header;
// STORAGE_READ_MODULE_ABI changes with any change below, and the driver refuses a module built
// for another version.
#ifndef DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULE_H
#define DROVO_DRIVER_KEVRAAPI_HIGHTHROUGHPUTAPI_KSTORAGEREADMODULE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Drovo::Kevra::HighThroughputAPI
{
    inline constexpr std::uint32_t STORAGE_READ_MODULE_ABI = 4;

    // The module's file, beside the driver library.
    inline constexpr const char* STORAGE_READ_MODULE_FILE = "libkevra_storage_read.so";

    // The module's one export, an extern "C" KStorageReadModuleEntry.
    inline constexpr const char* STORAGE_READ_MODULE_ENTRY = "KevraStorageReadModule";

    // The outcome of a call: a gRPC status code (0 OK to 16 UNAUTHENTICATED) and its message. The
    // message stays valid until the next call on the same channel.
    struct KStorageReadStatus
    {
        std::int32_t m_code = 0;
        std::string_view m_message;
    };

    // A channel argument under its gRPC key: m_text when m_isText, else m_number.
    struct KStorageReadArgument
    {
        std::string_view m_key;
        bool m_isText = false;
        std::string_view m_text;
        std::int32_t m_number = 0;
    };

    // A TLS channel to m_target ("host:port") trusting only the PEM roots given.
    struct KStorageReadChannelSettings
    {
        std::string_view m_target;
        std::string_view m_rootCertificates;
        const KStorageReadArgument* m_arguments = nullptr;
        std::size_t m_argumentCount = 0;
    };

    // What a call carries: the access token as bearer credentials and one routing metadata pair;
    // m_timeoutMs bounds the call (0: no deadline).
    struct KStorageReadCallOptions
    {
        std::string_view m_accessToken;
        std::string_view m_routingKey;
        std::string_view m_routingValue;
        std::uint32_t m_timeoutMs = 0;
    };

    // A read session on every column of m_table ("projects/P/datasets/D/tables/T"), in Avro with
    // display names, one stream at most, billed to m_parent ("projects/P").
    struct KStorageReadSessionRequest
    {
        std::string_view m_parent;
        std::string_view m_table;
        KStorageReadCallOptions m_call;
    };

    // The session as the service returned it, valid until the next CreateReadSession.
    struct KStorageReadSession
    {
        std::string_view m_name;
        std::string_view m_avroSchema;
        std::int32_t m_streamCount = 0;
        // The first stream's name (empty without streams).
        std::string_view m_firstStream;
    };

    // One message of a row stream: its Avro row bytes (empty when its rows are not Avro) and its
    // row count as the service sent it. Valid until the next call on the row stream.
    struct KStorageReadBlock
    {
        std::string_view m_rows;
        std::int64_t m_rowCount = 0;
    };

    // One channel of the storage read API and the calls on it. The driving thread makes every call
    // but the two cancels, which are safe from any thread.
    class IKStorageReadChannel
    {
    public:
        virtual ~IKStorageReadChannel() = default;

        // One CreateReadSession call; out_session is filled when the status is OK.
        virtual KStorageReadStatus CreateReadSession(const KStorageReadSessionRequest& in_request,
                                                     KStorageReadSession& out_session) noexcept = 0;
        // Starts a ReadRows call on the stream at in_offset (a row stream still open is dropped).
        virtual void OpenRowStream(std::string_view in_stream, std::int64_t in_offset,
                                   const KStorageReadCallOptions& in_call) noexcept = 0;
        // Waits for the next message; false when the stream has ended (FinishRowStream tells how).
        virtual bool ReadRows(KStorageReadBlock& out_block) noexcept = 0;
        // After ReadRows answered false: how the stream ended. The row stream is closed.
        virtual KStorageReadStatus FinishRowStream() noexcept = 0;
        // Abandons the row stream: cancels the call and closes it without waiting for its rows.
        virtual void CloseRowStream() noexcept = 0;
        virtual bool HasRowStream() const noexcept = 0;

        // Ends the row call in flight; a later call is not affected.
        virtual void CancelRowStream() noexcept = 0;
        // Ends the calls in flight and every later call of this channel.
        virtual void Cancel() noexcept = 0;
        // Starts connecting (name resolution, TCP, TLS) on gRPC's threads without waiting, so that
        // the first call finds the connection open or nearly.
        virtual void Connect() noexcept = 0;
    };

    enum class KStorageReadLogLevel : std::int32_t
    {
        Debug,
        Info,
        Error
    };

    // Receives gRPC's log lines, from any thread; in_file is a base name.
    using KStorageReadLogFunction = void (*)(KStorageReadLogLevel in_level, const char* in_file, std::int32_t in_line,
                                             const char* in_message) noexcept;

    // How long the module may wait for the start of a helper process (m_servesThisProcess).
    struct KStorageReadWait
    {
        // The statement's time-out (0: none; the helper's own bound on its start holds).
        std::uint32_t m_timeoutMs = 0;
        // The statement's cancel, set from any thread; looked at while the module waits (may be null).
        const std::atomic<bool>* m_cancel = nullptr;
        // Answer from what is known now: a helper on its way counts as serving and is not waited for.
        bool m_withoutWaiting = false;
    };

    // What the driver lends its module as it loads it: the gate of gRPC's start and of the module's
    // record of its helper processes. The driver's fork handling, in place before the module can be
    // loaded, holds it across every fork of the process (and calls the module's fork entries under it),
    // so that a child never finds gRPC or that record half made.
    struct KStorageReadHost
    {
        void (*m_lockGate)() noexcept;
        bool (*m_tryLockGate)() noexcept;
        void (*m_unlockGate)() noexcept;
    };

    struct KStorageReadModule
    {
        // First, in every version: what the driver checks before it reads anything else.
        std::uint32_t m_abi;
        // The gRPC version the module was built with, for the driver's log.
        const char* m_grpcVersion;
        // Sends gRPC's log lines of the whole process to in_log instead of the application's stderr.
        void (*m_routeLog)(KStorageReadLogFunction in_log) noexcept;
        // A new channel (opening nothing yet), owned by the caller; null when it cannot be made.
        IKStorageReadChannel* (*m_openChannel)(const KStorageReadChannelSettings& in_settings) noexcept;
        // A new channel that makes its calls over in_beside's connection (no second handshake) and
        // has its own calls and cancellation; owned by the caller; null when it cannot be made.
        IKStorageReadChannel* (*m_openChannelBeside)(const IKStorageReadChannel& in_beside) noexcept;
        // Whether the module can serve this process: in a child of fork of a process where the
        // module had initialised gRPC (and in its children), only through its helper process, which
        // is started and waited for here within in_wait. Code 0: it serves; 14 (UNAVAILABLE) with
        // why no helper can serve (the result reads over REST pages); 4 (DEADLINE_EXCEEDED) or 1
        // (CANCELLED) when in_wait ended the wait first (the helper goes on starting, for the next
        // statement). The message stays valid until the thread's next call of this entry.
        KStorageReadStatus (*m_servesThisProcess)(const KStorageReadWait& in_wait) noexcept;
        // Called once by a driver that loads the module, before any entry above but m_abi: the
        // module takes in_host's gate for its own, and leaves fork to the driver, which calls the
        // three entries below around each fork with the gate held. A module never attached (in the
        // helper program) keeps a gate and fork handlers of its own.
        void (*m_attach)(const KStorageReadHost& in_host) noexcept;
        void (*m_prepareFork)() noexcept;
        void (*m_parentAfterFork)() noexcept;
        void (*m_childAfterFork)() noexcept;
    };

    // The type of the module's export (declared extern "C" there).
    using KStorageReadModuleEntry = const KStorageReadModule* (*)() noexcept;
}

#endif
