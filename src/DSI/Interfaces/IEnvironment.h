// IEnvironment: the data-store environment behind one ODBC environment handle. It keeps the
// numbered environment properties (DSIEnvPropertyKey), hands out connections and reaches the
// driver's log and message source through its parent driver.
#ifndef DROVO_DSI_IENVIRONMENT_H
#define DROVO_DSI_IENVIRONMENT_H

#include "DSI/Interfaces/IWarningSource.h"
#include "Support/AutoPtr.h"

#include <cstdint>

namespace Drovo::Support
{
    class AttributeData;
    class ICredentials;
    class ILogger;
}

namespace Drovo::DSI
{
    class IConnection;
    class IDriver;

    enum DSIEnvPropertyKey : std::int32_t
    {
        // Output strings are NUL-terminated; only a non-zero value is accepted.
        DSI_ENV_OUTPUT_NTS = 1,
        DSI_ENV_KEY_2 = 2,
        // The application's ODBC version (3, or 2 for ODBC 2 behaviour).
        DSI_ENV_ODBC_VERSION = 3,
        DSI_ENV_KEY_5 = 5,
        DSI_ENV_KEY_6 = 6
    };

    class IEnvironment : public IWarningSource
    {
    public:
        ~IEnvironment() override = default;

        // A new connection owned by the caller, made with the given credentials.
        virtual Support::AutoPtr<IConnection> CreateConnection(Support::ICredentials* in_credentials) = 0;

        // A new connection owned by the caller.
        virtual Support::AutoPtr<IConnection> CreateConnection() = 0;

        // The parent driver's log; not owned.
        virtual Support::ILogger* GetLog() = 0;

        virtual IDriver* GetParentDriver() = 0;

        // The stored value, still owned by the environment.
        virtual const Support::AttributeData* GetProperty(std::int32_t in_key) = 0;

        // Takes ownership of in_value.
        virtual void SetProperty(std::int32_t in_key, Support::AttributeData* in_value) = 0;

    protected:
        IEnvironment() = default;
        IEnvironment(const IEnvironment&) = delete;
        IEnvironment& operator=(const IEnvironment&) = delete;
    };
}

#endif
