// Driver: the one ODBC-layer driver object of the process. It exists while at least one
// environment handle exists: the first environment allocation creates it (through GetDriver),
// the release of the last environment hands it back (TakeDriver) for the caller to delete. It
// owns the handle generator, the five handle maps and the environments, and holds the data
// store's log. Construction brings up the shared singletons; destruction releases them.
//
// GetDriverUnlocked may be used only while a driver exists (the entry points ensure it by the
// driver state); it ends the process otherwise.
#ifndef DROVO_ODBC_DRIVER_DRIVER_H
#define DROVO_ODBC_DRIVER_DRIVER_H

#include "ODBC/Driver/HandleGenerator.h"
#include "ODBC/Driver/HandleMap.h"
#include "Support/AutoPtr.h"
#include "Support/CriticalSection.h"

#include <sql.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::DSI
{
    class ODBCSemantics;
}

namespace Drovo::ODBC
{
    class Environment;

    class Driver
    {
    public:
        Driver();
        ~Driver();

        Driver(const Driver&) = delete;
        Driver& operator=(const Driver&) = delete;

        // The driver, created on first use; a constructor failure leaves no driver behind.
        static Driver* GetDriver();
        // The existing driver, without locking.
        static Driver* GetDriverUnlocked();
        // Whether a driver exists (without creating one).
        static bool HasDriver();
        // Moves the driver out of its holder; it must have no environments left.
        static std::unique_ptr<Driver> TakeDriver();

        Support::ILogger* GetLog() { return m_log; }
        // The data-store driver's ODBC semantics, made at start-up and owned here.
        DSI::ODBCSemantics& GetSemantics();

        // SQL_SUCCESS with the new handle written, or SQL_ERROR after logging the failure.
        SQLRETURN CreateEnvironment(SQLHENV* out_handle);
        // SQL_INVALID_HANDLE for an unknown handle; hands the driver to out_driver when the last
        // environment went.
        SQLRETURN FreeEnvironment(SQLHENV in_handle, std::unique_ptr<Driver>& out_driver);
        Environment* GetEnvironment(SQLHENV in_handle);
        std::size_t GetEnvironmentCount();

        void* RegisterEnvironment(Environment* in_environment);
        void* RegisterConnection(Connection* in_connection);
        void RegisterStatement(void* in_handle, Statement* in_statement);
        void RegisterAppDescriptor(void* in_handle, AppDescriptor* in_descriptor);
        void RegisterImplDescriptor(void* in_handle, Descriptor* in_descriptor);
        Environment* UnregisterEnvironment(void* in_handle);
        Connection* UnregisterConnection(void* in_handle);
        Statement* UnregisterStatement(void* in_handle);
        AppDescriptor* UnregisterAppDescriptor(void* in_handle);
        Descriptor* UnregisterImplDescriptor(void* in_handle);
        void* GenerateStatementHandle();
        void* GenerateDescriptorHandle();

        AppDescriptor* GetAppDescriptor(void* in_handle);
        // HandleMap::VisitObject on the map that holds the descriptor handle (implementation or
        // application descriptors); in_visit(Descriptor*) runs under that map's lock.
        template <typename TVisit>
        bool VisitDescriptor(void* in_handle, TVisit&& in_visit) const
        {
            return m_implDescriptorHandleMap.VisitObject(in_handle, in_visit) ||
                   m_appDescriptorHandleMap.VisitObject(in_handle, in_visit);
        }
        // The implementation-descriptor map first, then the application-descriptor map.
        Descriptor* GetDescriptor(void* in_handle);

        ConnectionHandleMap& GetConnectionHandleMap() { return m_connectionHandleMap; }
        StatementHandleMap& GetStatementHandleMap() { return m_statementHandleMap; }
        AppDescriptorHandleMap& GetAppDescriptorHandleMap() { return m_appDescriptorHandleMap; }

        // Process-wide switches copied from the data-store driver's properties 27 and 29 at
        // start-up (39 goes to the real-number converter).
        static bool IsNoNumericScalePadding() { return s_noNumericScalePadding.load(); }
        static bool IsSkipConnectionLock() { return s_skipConnectionLock.load(); }

    private:
        void Initialize();
        void InitializeSingletons();
        void UninitializeSingletons();

        static std::atomic<bool> s_noNumericScalePadding;
        static std::atomic<bool> s_skipConnectionLock;

        Support::CriticalSection m_criticalSection;
        Support::ILogger* m_log = nullptr;
        Support::AutoPtr<DSI::ODBCSemantics> m_odbcSemantics;
        HandleGenerator<void*> m_handleGenerator;
        StatementHandleMap m_statementHandleMap;
        ConnectionHandleMap m_connectionHandleMap;
        EnvironmentHandleMap m_environmentHandleMap;
        ImplDescriptorHandleMap m_implDescriptorHandleMap;
        AppDescriptorHandleMap m_appDescriptorHandleMap;
        std::vector<Environment*> m_environments;
    };
}

#endif
