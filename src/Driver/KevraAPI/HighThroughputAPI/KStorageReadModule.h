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

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Drovo::Kevra::HighThroughputAPI
{
    inline constexpr std::uint32_t STORAGE_READ_MODULE_ABI = 3;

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
        // module had initialised gRPC (and in its children), only through its helper process, and
        // false when that helper cannot be run there.
        bool (*m_servesThisProcess)() noexcept;
    };

    // The type of the module's export (declared extern "C" there).
    using KStorageReadModuleEntry = const KStorageReadModule* (*)() noexcept;
}

#endif
