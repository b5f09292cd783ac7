#pragma once
// The storage read API beside the REST server: a gRPC server of CorvalynRead (CreateReadSession,
// ReadRows) on its own port of 127.0.0.1, over TLS with the emulator's server certificate. It
// checks the same bearer tokens as the REST side, serves the rows the service logic reads
// (Service::ReadTable) as Avro blocks of Service::ReadBlockRows rows, and takes its faults and
// journal entries from the service logic too. This is the only unit that includes gRPC headers.
//
// Thread safety: the gRPC library calls the handlers on its own threads; the sessions sit under
// a lock. Start and Stop belong to the owning thread.

#include <memory>
#include <string>

namespace Drovo::Emulator
{

    class Service;

    class StorageReadServer
    {
    public:
        explicit StorageReadServer(Service& service);
        ~StorageReadServer();
        StorageReadServer(const StorageReadServer&) = delete;
        StorageReadServer& operator=(const StorageReadServer&) = delete;

        /// Binds 127.0.0.1 on a free port and serves: over TLS with the PEM key and certificate
        /// when `tls`, else in the clear. Throws std::runtime_error when it cannot.
        void Start(bool tls, const std::string& keyPem, const std::string& certificatePem);
        /// Cancels the calls in flight (and scripted delays) and stops; idempotent.
        void Stop();
        int Port() const;

    private:
        class Impl;
        std::unique_ptr<Impl> m_impl;
    };

} // namespace Drovo::Emulator
