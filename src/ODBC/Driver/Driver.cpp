#include "ODBC/Driver/Driver.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Core/SharedSingletonManager.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Driver/ConnectionFactory.h"
#include "ODBC/Driver/DriverCall.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/Statement/Statement.h"
#include "ODBC/Task/EventHandlerHelper.h"
#include "Support/AttributeData.h"
#include "Support/DMCharacteristics.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/ThreadSafeLazy.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/drovo_wstring.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace Drovo::ODBC
{
    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Driver";
        constexpr std::int32_t DRIVER_TYPE_ODBC_CLIENT = 2;
        constexpr std::int32_t DSI_ENV_PROPERTY_4 = 4;

        // The lazy holder of the one driver. It never deletes the driver: the release of the last
        // environment takes it out and its caller deletes it.
        class DriverSingleton : public Support::ThreadSafeLazy<Driver, DriverSingleton, Support::NonDeleter<Driver>>
        {
        public:
            static DriverSingleton& Instance()
            {
                // Never destroyed: entry points may run during the library's static destruction,
                // where the driver state refuses them before they reach the holder.
                static DriverSingleton* s_holder = new DriverSingleton();
                return *s_holder;
            }

            DriverSingleton() : ThreadSafeLazy("driver singleton", Support::ProcessLockRank::DriverSingleton) {}

        protected:
            Driver* DoCreateInstance() override { return new Driver(); }
        };

        // A failed initialisation that has no log to go to: standard error (and the developer trace)
        // is the one place an application's user can find the reason, since no handle exists yet
        // to hold a diagnostic and the driver manager reports only that the allocation failed.
        void ReportInitializationErrorWithoutLog()
        {
            std::string message = "[ODBC] Driver initialization error: ";
            // A message written out whole where it was raised (the refusal of the encoding itself)
            // reads as it stands; only one from the message files may come out garbled.
            bool whole = false;
            try
            {
                throw;
            }
            catch (const Support::ErrorException& in_error)
            {
                whole = in_error.GetMessage().IsPreformatted();
            }
            catch (...)
            {
            }
            if (!whole && !Support::drovo_wstring::IsAppCharEncodingInitialized())
            {
                message += "Initialization failed before the ANSI character encoding was set. ";
                message += "Therefore the driver cannot print the error message properly: ";
            }
            bool failed = false;
            char* text = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
            message += (nullptr != text) ? text : "";
            if (!failed)
            {
                std::free(text);
            }
            Support::Platform::ReportToStdErr(message);
        }

        const char* EncodingName(Support::EncodingType in_encoding)
        {
            const char* name = Support::ICUUtils::GetEncoding(in_encoding);
            return (nullptr != name) ? name : "unknown";
        }

        // A new environment around a new data-store environment, reporting its warnings to the
        // environment's diagnostics.
        Environment* BuildEnvironment()
        {
            DSI::IDriver* dsiDriver = DSI::DSIDriverSingleton::GetInstance();
            DROVO_ASSERT(dsiDriver);
            Support::AutoPtr<DSI::IEnvironment> dsiEnvironment = dsiDriver->CreateEnvironment();
            DSI::IEnvironment* rawDsiEnvironment = dsiEnvironment.Get();
            std::unique_ptr<Environment> environment(new Environment(std::move(dsiEnvironment)));
            rawDsiEnvironment->SetWarningListener(&environment->GetDiagManager());
            rawDsiEnvironment->SetProperty(DSI_ENV_PROPERTY_4,
                                           Support::AttributeData::MakeNewAttributeDataFromInt32(0));
            return environment.release();
        }

        void DestroyEnvironment(Environment* in_environment)
        {
            delete in_environment;
        }

        // One guarded INFO line of the start-up banner.
        template <typename... TArgs>
        void LogStartupLine(Support::ILogger* in_log, const char* in_format, TArgs... in_args)
        {
            INFO_LOG_SWALLOW_EXCEPTIONS(in_log, LOG_NAMESPACE, LOG_CLASS, "Initialize", in_format, in_args...);
        }
    }

    std::atomic<bool> Driver::s_noNumericScalePadding{false};
    std::atomic<bool> Driver::s_skipConnectionLock{false};

    Driver::Driver()
        : m_handleGenerator(std::numeric_limits<std::uint64_t>::max(), 1), m_statementHandleMap(m_handleGenerator),
          m_connectionHandleMap(m_handleGenerator), m_environmentHandleMap(m_handleGenerator),
          m_implDescriptorHandleMap(m_handleGenerator), m_appDescriptorHandleMap(m_handleGenerator)
    {
        Initialize();
    }

    Driver::~Driver()
    {
        try
        {
            // The semantics object came from the data-store driver: it goes before that driver.
            m_odbcSemantics = Support::AutoPtr<DSI::ODBCSemantics>();
            UninitializeSingletons();
        }
        catch (...)
        {
            DROVO_TR4CE(1, "Exception while releasing the shared singletons.");
        }
    }

    DSI::ODBCSemantics& Driver::GetSemantics()
    {
        DROVO_ASSERT(!m_odbcSemantics.IsNull());
        return *m_odbcSemantics;
    }

    Driver* Driver::GetDriver()
    {
        DriverSingleton& holder = DriverSingleton::Instance();
        if (holder.HasInstance())
        {
            // Calls counted on the driver may ask for it, even while its taking out waits for
            // them: they must not open it again.
            return holder.GetInstance(nullptr);
        }
        Driver* driver = holder.GetInstance(nullptr);
        // Only once the holder has it: a call counted on the driver finds it there.
        DriverCall::OpenDriver();
        return driver;
    }

    Driver* Driver::GetDriverUnlocked()
    {
        return DriverSingleton::Instance().GetInstanceUnlocked();
    }

    bool Driver::HasDriver()
    {
        return DriverSingleton::Instance().HasInstance();
    }

    std::unique_ptr<Driver> Driver::TakeDriver()
    {
        // The calls still inside the driver (a call on a handle already freed, or one that has let
        // go of its handle and has its exit line to write) end first, and no later call enters.
        // None takes the environment allocation lock or the driver lock, which a release of the
        // last environment holds here.
        DriverCall::ReleaseDriver();
        std::unique_ptr<Driver> result = DriverSingleton::Instance().TakeInstance();
        DROVO_ASSERT(result->m_environments.empty());
        return result;
    }

    void Driver::InitializeSingletons()
    {
        try
        {
            // A failed start-up is released at once, so a later one builds afresh.
            DSI::SharedSingletonManager::InitializeOrRelease(DRIVER_TYPE_ODBC_CLIENT);
        }
        catch (...)
        {
            // The start-up failed before the driver had a log (an application encoding that cannot
            // be used, for one): say why, or the application learns only that it got no environment.
            ReportInitializationErrorWithoutLog();
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
        try
        {
            DSI::IDriver* dsiDriver = DSI::DSIDriverSingleton::GetInstance();
            DROVO_ASSERT(dsiDriver);
            m_log = dsiDriver->GetDriverLog();
            // The asynchronous machinery logs through the driver's log; the data-store driver offers no
            // event callback, so none is installed.
            EventHandlerHelper::SetDriverLog(m_log);
            EventHandlerHelper::SetEventHandler(nullptr);
            // Environments make their connections through the process's factory.
            Environment::SetConnectionFactory(&ConnectionFactory::GetInstance());
        }
        catch (...)
        {
            EventHandlerHelper::SetDriverLog(nullptr);
            if (nullptr != m_log)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "InitializeSingletons");
            }
            m_log = nullptr;
            DSI::SharedSingletonManager::Uninitialize();
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    void Driver::UninitializeSingletons()
    {
        // The log goes away with the data-store driver.
        EventHandlerHelper::SetDriverLog(nullptr);
        DSI::SharedSingletonManager::Uninitialize();
    }

    void Driver::Initialize()
    {
        // Whether the shared singletons are counted: a failure inside InitializeSingletons'
        // own handler has already released them.
        bool singletonsHeld = false;
        try
        {
            InitializeSingletons();
            singletonsHeld = true;

            try
            {
                DSI::IDriver* dsiDriver = DSI::DSIDriverSingleton::GetInstance();
                DROVO_ASSERT(dsiDriver);
                m_odbcSemantics = dsiDriver->CreateODBCSemantics();
                EventHandlerHelper::SetEventHandler(dsiDriver->GetEventHandler());

                const auto readSwitch = [dsiDriver](std::int32_t in_key)
                {
                    const Support::AttributeData* value = dsiDriver->GetProperty(in_key);
                    return (nullptr != value) && (1 == value->GetUInt32Value());
                };
                s_noNumericScalePadding.store(readSwitch(DSI::DSI_DRIVER_TRUNCATE_NUMSTRING_ZERO));
                Support::RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(readSwitch(DSI::DSI_DRIVER_KEY_39));
                s_skipConnectionLock.store(readSwitch(DSI::DSI_DRIVER_KEY_29));

                const Support::Platform* platform = Support::Platform::GetPlatform();
                LogStartupLine(m_log, "Default Database CHAR Encoding: %s",
                               EncodingName(Support::drovo_wstring::GetDatabaseCharEncoding()));
                LogStartupLine(m_log, "Default Database WCHAR Encoding: %s",
                               EncodingName(Support::drovo_wstring::GetDatabaseWCharEncoding()));
                LogStartupLine(m_log, "Driver ANSI CHAR Encoding: %s",
                               EncodingName(Support::drovo_wstring::GetAppCharEncoding()));
                LogStartupLine(m_log, "Driver Manager WCHAR Encoding: %s",
                               EncodingName(Support::drovo_wstring::GetDriverManagerEncoding()));
                // A server process installs no driver-manager description.
                if (Support::SingletonWrapperT<Support::DMCharacteristics>::HasInstance())
                {
                    const Support::DMCharacteristics* manager =
                        Support::SingletonWrapperT<Support::DMCharacteristics>::GetInstance();
                    LogStartupLine(m_log, "Detected Driver Manager: %s, %s", manager->GetName().c_str(),
                                   manager->GetPath().c_str());
                }
                LogStartupLine(m_log, "Locale name: %s",
                               (nullptr != platform) ? platform->GetLocaleName().GetAsUTF8().c_str() : "");
                LogStartupLine(m_log, "Bitness: %d-bit", 64);
            }
            catch (...)
            {
                if (nullptr != m_log)
                {
                    EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "Initialize");
                }
                else
                {
                    ReportInitializationErrorWithoutLog();
                }
                m_log = nullptr;
                DROVO_TR4CE(1, "Rethrowing current exception");
                throw;
            }
        }
        catch (...)
        {
            m_odbcSemantics = Support::AutoPtr<DSI::ODBCSemantics>();
            if (singletonsHeld)
            {
                UninitializeSingletons();
            }
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    SQLRETURN Driver::CreateEnvironment(SQLHENV* out_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "CreateEnvironment", "unused");
        Support::CriticalSectionLock lock(m_criticalSection);
        Environment* environment = nullptr;
        try
        {
            environment = BuildEnvironment();
            m_environments.push_back(environment);
            void* handle = nullptr;
            try
            {
                ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterEnvironment", "unused");
                handle = m_environmentHandleMap.AddEnvironment(environment);
            }
            catch (...)
            {
                m_environments.pop_back();
                DROVO_TR4CE(1, "Rethrowing current exception");
                throw;
            }
            *out_handle = static_cast<SQLHENV>(handle);
            return SQL_SUCCESS;
        }
        catch (...)
        {
            DestroyEnvironment(environment);
            EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "CreateEnvironment");
            return SQL_ERROR;
        }
    }

    SQLRETURN Driver::FreeEnvironment(SQLHENV in_handle, std::unique_ptr<Driver>& out_driver)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "FreeEnvironment", "unused");
        Support::CriticalSectionLock lock(m_criticalSection);
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "GetEnvironment", "unused");
        Environment* environment = m_environmentHandleMap.GetEnvironment(in_handle);
        if (nullptr == environment)
        {
            return SQL_INVALID_HANDLE;
        }
        m_environments.erase(std::find(m_environments.begin(), m_environments.end(), environment));
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterEnvironment", "unused");
        m_environmentHandleMap.RemoveEnvironment(in_handle);
        if (m_environments.empty())
        {
            // Before the environment goes: a call that found it before its handle was withdrawn
            // is among the calls the driver waits for.
            out_driver = TakeDriver();
        }
        DestroyEnvironment(environment);
        return SQL_SUCCESS;
    }

    Environment* Driver::GetEnvironment(SQLHENV in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "GetEnvironment", "unused");
        return m_environmentHandleMap.GetEnvironment(in_handle);
    }

    std::size_t Driver::GetEnvironmentCount()
    {
        Support::CriticalSectionLock lock(m_criticalSection);
        return m_environments.size();
    }

    void* Driver::RegisterEnvironment(Environment* in_environment)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterEnvironment", "unused");
        return m_environmentHandleMap.AddEnvironment(in_environment);
    }

    void* Driver::RegisterConnection(Connection* in_connection)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterConnection", "unused");
        return m_connectionHandleMap.AddConnection(in_connection,
                                                   [in_connection](ActivityWord& io_word, std::uint64_t in_generation)
                                                   { in_connection->BindActivityWord(io_word, in_generation); });
    }

    void Driver::RegisterStatement(void* in_handle, Statement* in_statement)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterStatement", "unused");
        m_statementHandleMap.AddStatement(in_handle, in_statement,
                                          [in_statement](ActivityWord& io_word, std::uint64_t in_generation)
                                          { in_statement->BindActivityWord(io_word, in_generation); });
    }

    void Driver::RegisterAppDescriptor(void* in_handle, AppDescriptor* in_descriptor)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterAppDescriptor", "unused");
        m_appDescriptorHandleMap.AddDescriptor(in_handle, in_descriptor);
    }

    void Driver::RegisterImplDescriptor(void* in_handle, Descriptor* in_descriptor)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "RegisterImplDescriptor", "unused");
        m_implDescriptorHandleMap.AddDescriptor(in_handle, in_descriptor);
    }

    Environment* Driver::UnregisterEnvironment(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterEnvironment", "unused");
        Environment* result = m_environmentHandleMap.GetEnvironment(in_handle);
        m_environmentHandleMap.RemoveEnvironment(in_handle);
        return result;
    }

    Connection* Driver::UnregisterConnection(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterConnection", "unused");
        Connection* result = m_connectionHandleMap.GetConnection(in_handle);
        m_connectionHandleMap.RemoveConnection(in_handle);
        return result;
    }

    Statement* Driver::UnregisterStatement(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterStatement", "unused");
        Statement* result = m_statementHandleMap.GetStatement(in_handle);
        m_statementHandleMap.RemoveStatement(in_handle);
        return result;
    }

    AppDescriptor* Driver::UnregisterAppDescriptor(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterAppDescriptor", "unused");
        AppDescriptor* result = m_appDescriptorHandleMap.GetDescriptor(in_handle);
        m_appDescriptorHandleMap.RemoveDescriptor(in_handle);
        return result;
    }

    Descriptor* Driver::UnregisterImplDescriptor(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "UnregisterImplDescriptor", "unused");
        Descriptor* result = m_implDescriptorHandleMap.GetDescriptor(in_handle);
        m_implDescriptorHandleMap.RemoveDescriptor(in_handle);
        return result;
    }

    void* Driver::GenerateStatementHandle()
    {
        return m_statementHandleMap.GenerateHandle();
    }

    void* Driver::GenerateDescriptorHandle()
    {
        return m_appDescriptorHandleMap.GenerateHandle();
    }

    AppDescriptor* Driver::GetAppDescriptor(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "GetAppDescriptor", "unused");
        return m_appDescriptorHandleMap.GetDescriptor(in_handle);
    }

    Descriptor* Driver::GetDescriptor(void* in_handle)
    {
        ENTRANCE_LOG(m_log, LOG_NAMESPACE, LOG_CLASS, "GetDescriptor", "unused");
        Descriptor* implementation = m_implDescriptorHandleMap.GetDescriptor(in_handle);
        if (nullptr != implementation)
        {
            return implementation;
        }
        return m_appDescriptorHandleMap.GetDescriptor(in_handle);
    }
}
