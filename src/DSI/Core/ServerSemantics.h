// ServerSemantics: fixed answers about the data-store server that a driver gives the layers above:
// its identifier (all zero), its version (driver property 5), the value layout of standard types.
// It keeps the driver that made it (not owned; the driver outlives it). Any thread may call it.
#ifndef DROVO_DSI_SERVERSEMANTICS_H
#define DROVO_DSI_SERVERSEMANTICS_H

#include "DSI/Client/TypeDescriptor.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlTypeMetadata;
    struct ZIVGuid;
}

namespace Drovo::DSI
{
    class IDriver;

    // A server session as handed to GetSessionContext: an identifier and the session's context.
    struct ServerSessionInfo
    {
        std::uint64_t m_sessionId = 0;
        void* m_context = nullptr;
    };

    class ServerSemantics
    {
    public:
        explicit ServerSemantics(IDriver* in_driver);
        virtual ~ServerSemantics();

        ServerSemantics(const ServerSemantics&) = delete;
        ServerSemantics& operator=(const ServerSemantics&) = delete;

        // A shared, process-wide all-zero identifier.
        virtual const Support::ZIVGuid& GetServerGuid();

        // The driver's version text (driver property 5).
        virtual Support::drovo_wstring GetServerVersion();

        // Each a shared, process-wide empty string.
        virtual const Support::drovo_wstring& GetServerName();
        virtual const Support::drovo_wstring& GetServerDescription();

        // The session's own context pointer.
        virtual void* GetSessionContext(const ServerSessionInfo& in_session);

        // The value layout of a standard type; raises for a custom or non-standard type.
        virtual TypeDescriptor GetTypeDescriptor(const Support::SqlTypeMetadata& in_metadata);

        // Whether standard type layouts serve every type (true).
        virtual bool SupportsStandardTypes();

        // Told when a session ends; nothing to do here.
        virtual void OnSessionClosed(const ServerSessionInfo& in_session);

        // An extension object of the driver's own; null here.
        virtual void* GetExtension();

        IDriver* GetDriver() const { return m_driver; }

    private:
        IDriver* m_driver;
    };
}

#endif
