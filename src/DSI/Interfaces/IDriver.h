// IDriver: the data-store driver as the start-up code and the ODBC layer see it. One object per
// process, made by the driver factory at start-up and deleted at teardown. It answers the five
// conversion switches, makes environments, owns the driver log and the shared message source,
// and keeps the numbered driver properties (DSIDriverPropertyKey).
//
// The interface holds the spill-folder path itself: when one was set, destroying the driver
// removes that (empty) folder.
#ifndef DROVO_DSI_IDRIVER_H
#define DROVO_DSI_IDRIVER_H

#include "Support/AutoPtr.h"
#include "Support/IConversionFlagsSource.h"
#include "Support/SharedRef.h"
#include "Support/Threading/ThreadPool.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class AttributeData;
    class ICredentialFactory;
    class ILogger;
    class UtilityFactory;
}

namespace Drovo::DSI
{
    class DSIMessageSource;
    class IEnvironment;
    class ODBCSemantics;
    class ServerSemantics;

    // Keys of the driver property store. Where a key has no name of its own, its meaning belongs
    // to the ODBC layer that reads it; the base only stores its default.
    enum DSIDriverPropertyKey : std::int32_t
    {
        DSI_DRIVER_ACTIVE_ENVIRONMENTS = 1,
        DSI_DRIVER_ASYNC_MODE = 2,
        DSI_DRIVER_DRIVER_NAME = 3,
        DSI_DRIVER_DRIVER_ODBC_VER = 4,
        DSI_DRIVER_DRIVER_VER = 5,
        DSI_DRIVER_FILE_USAGE = 6,
        DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_FOR_LENGTH = 7,
        DSI_DRIVER_MAXIMUM_PUSH_PARAM_DATA_CHUNK_SIZE = 8,
        DSI_DRIVER_MAXIMUM_RETRIEVE_DATA_CHUNK_SIZE = 9,
        DSI_DRIVER_NATIVE_SQL_TRANSLATION = 10,
        DSI_DRIVER_ODBC_INTERFACE_CONFORMANCE = 11,
        DSI_DRIVER_CURSOR_SETUP = 12,
        DSI_DRIVER_STANDARD_CLI_CONFORMANCE = 13,
        DSI_DRIVER_DEFAULT_CHAR_ENCODING = 14,
        DSI_DRIVER_DEFAULT_WCHAR_ENCODING = 15,
        DSI_DRIVER_XOPEN_CLI_YEAR = 16,
        DSI_DRIVER_KEEP_NUMSTRING_LEADING_ZERO = 17,
        DSI_DRIVER_MEMORY_MANAGER_STRATEGY = 18,
        DSI_DRIVER_MEMORY_MANAGER_MEMORY_LIMIT = 19,
        DSI_DRIVER_CONNECTION_ALLOCATION = 20,
        DSI_DRIVER_PAD_LEADING_INTERVAL_FIELD = 21,
        DSI_DRIVER_KEY_22 = 22,
        DSI_DRIVER_MEMORY_MANAGER_THRESHOLD_PERCENT = 23,
        DSI_DRIVER_KEY_24 = 24,
        DSI_DRIVER_KEEP_TIMESTAMPSTRING_FRACTION_ZERO = 25,
        DSI_DRIVER_KEEP_TIMESTRING_FRACTION_ZERO = 26,
        DSI_DRIVER_TRUNCATE_NUMSTRING_ZERO = 27,
        DSI_DRIVER_ASYNC_DBC_FUNCTIONS = 28,
        DSI_DRIVER_KEY_29 = 29,
        DSI_DRIVER_COLUMN_DESCRIPTION = 30,
        DSI_DRIVER_MEMORY_MANAGER_SWAP_DISK_LIMIT = 31,
        DSI_DRIVER_ENABLE_DEFAULT_ENCODING_FOR_BINARY_CONVERSION = 32,
        DSI_DRIVER_ENCRYPT_SPILL_FOLDER = 33,
        DSI_DRIVER_KEY_34 = 34,
        DSI_DRIVER_KEY_35 = 35,
        DSI_DRIVER_STATEMENT_EXECUTION = 36,
        DSI_DRIVER_CONNECTION_ATTRIBUTES = 37,
        DSI_DRIVER_KEY_38 = 38,
        DSI_DRIVER_KEY_39 = 39,
        DSI_DRIVER_QUERY_LOGGING = 40
    };

    // The data store's callback for the start and end of each ODBC function: an event code
    // and one pointer-sized argument.
    using DSIEventHandler = void (*)(std::int32_t in_code, const void* in_argument);

    class IDriver : public Support::IConversionFlagsSource
    {
    public:
        // Removes the spill folder when its path was set.
        ~IDriver() override;

        // A new environment owned by the caller.
        virtual Support::AutoPtr<IEnvironment> CreateEnvironment() = 0;

        // The driver log; owned by the driver, never null on return.
        virtual Support::ILogger* GetDriverLog() = 0;

        // Handed to the shared thread pool at start-up; may be null.
        virtual Support::ThreadCallback GetThreadPoolHook() = 0;

        // Null when the data store wants no function events.
        virtual DSIEventHandler GetEventHandler() = 0;

        virtual void* GetInstanceHandle() = 0;

        // A new reference to the driver's shared message source.
        virtual Support::SharedRef<DSIMessageSource> GetMessageSource() = 0;

        // The stored value, still owned by the driver. A missing key raises DSIException
        // "DSIDriverPropNotFound" with the key in decimal.
        virtual const Support::AttributeData* GetProperty(std::int32_t in_key) = 0;

        virtual bool IsShutDown() = 0;
        virtual void ShutDown() = 0;

        // Stores the module handle and records the folder of the loaded library.
        virtual void SetInstanceHandle(void* in_instanceHandle) = 0;

        // A new factory of the process-wide type services, owned by the caller.
        virtual Support::AutoPtr<Support::UtilityFactory> CreateUtilityFactory() = 0;

        // A new credential factory of the process-wide security service, owned by the caller.
        virtual Support::AutoPtr<Support::ICredentialFactory> CreateCredentialFactory() = 0;

        // The semantics objects handed to the layers above, owned by the caller.
        virtual Support::AutoPtr<ODBCSemantics> CreateODBCSemantics() = 0;
        virtual Support::AutoPtr<ServerSemantics> CreateServerSemantics() = 0;

        // The folder of the loaded library with its trailing "/"; null before SetInstanceHandle.
        virtual const Support::drovo_wstring& GetModuleDirectory() = 0;

        // The private spill folder, removed when the driver is destroyed.
        virtual void SetSpillFolderPath(const Support::drovo_wstring& in_path);

    protected:
        IDriver() = default;
        IDriver(const IDriver&) = delete;
        IDriver& operator=(const IDriver&) = delete;

    private:
        Support::drovo_wstring m_spillFolderPath;
    };
}

#endif
