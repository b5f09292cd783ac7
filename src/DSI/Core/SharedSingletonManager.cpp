#include "DSI/Core/SharedSingletonManager.h"

#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IDriver.h"
#include "Support/AppCharEncodingReset.h"
#include "Support/AttributeData.h"
#include "Support/CriticalSection.h"
#include "Support/DMCharacteristics.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/DrovoUtility.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/Security/DrovoSecurity.h"
#include "Support/SingletonWrapperT.h"
#include "Support/Step/StepUtilities.h"
#include "Support/Threading/ThreadPool.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/UtilityFactory.h"
#include "Tools/trace.h"
#include "Support/ProcessLocks.h"

#include <atomic>

using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;
using Drovo::Support::SingletonWrapperT;

namespace Drovo::DSI
{
    namespace
    {
        // The version of this data-store interface layer, as logged at start-up.
        constexpr int SDK_VERSION_MAJOR = 10;
        constexpr int SDK_VERSION_MINOR = 2;
        constexpr int SDK_VERSION_REVISION = 6;
        constexpr int SDK_VERSION_BUILD = 1027;

        constexpr const char* SHARED_SINGLETON_MANAGER_LOG_NAMESPACE = "Drovo::DSI";
        constexpr const char* SHARED_SINGLETON_MANAGER_LOG_CLASS = "SharedSingletonManager";

        // The count of start-ups not yet matched, with UP_BIT set while everything is built. Changed
        // under Lock() but by Retain, which takes no lock: the setup's dialogs retain from under a
        // connection's locks (a prompt of SQLDriverConnect), which come after Lock() in the order.
        // The last Uninitialize clears the bit in the same step that takes the count to 0, so a
        // Retain never counts on a set that is being torn down or is not yet whole.
        // Constant-initialised, so it needs no start-up order.
        constexpr std::uint32_t UP_BIT = 0x80000000u;
        constexpr std::uint32_t COUNT_MASK = ~UP_BIT;
        std::atomic<std::uint32_t> s_state{0};

        Support::CriticalSection& Lock()
        {
            static Support::CriticalSection& s_lock =
                Support::MakeProcessSection("shared singletons", Support::ProcessLockRank::SharedSingletons);
            return s_lock;
        }

        // Made at load as well, so that fork knows it before any thread can hold it.
        [[maybe_unused]] Support::CriticalSection& s_lockAtLoad = Lock();

        // Three INFO lines that identify the build in every driver log. Never throws.
        void LogVersionsAndLocation(IDriver* in_driver)
        {
            constexpr const char* FUNCTION = "LogVersionsAndLocation";
            Support::ILogger* log = nullptr;
            try
            {
                log = in_driver->GetDriverLog();
                const Support::LogLevel oldLevel = log->GetLogLevel();
                if ((Support::LOG_OFF == oldLevel) && Support::drovo_trace_is_off())
                {
                    return;
                }
                if (Support::LOG_OFF != oldLevel)
                {
                    log->SetLogLevel(Support::LOG_INFO);
                }
                const std::string driverVersion =
                    in_driver->GetProperty(DSI_DRIVER_DRIVER_VER)->GetWStringValue()->GetAsUTF8();
                const std::string modulePath = Support::GetModulePath();

                INFO_LOG_SWALLOW_EXCEPTIONS(log, SHARED_SINGLETON_MANAGER_LOG_NAMESPACE, SHARED_SINGLETON_MANAGER_LOG_CLASS, FUNCTION, "SDK Version: %02d.%02d.%02d.%02d",
                                            SDK_VERSION_MAJOR, SDK_VERSION_MINOR, SDK_VERSION_REVISION,
                                            SDK_VERSION_BUILD);
                INFO_LOG_SWALLOW_EXCEPTIONS(log, SHARED_SINGLETON_MANAGER_LOG_NAMESPACE, SHARED_SINGLETON_MANAGER_LOG_CLASS, FUNCTION, "DSII Version: %s",
                                            driverVersion.c_str());
                INFO_LOG_SWALLOW_EXCEPTIONS(log, SHARED_SINGLETON_MANAGER_LOG_NAMESPACE, SHARED_SINGLETON_MANAGER_LOG_CLASS, FUNCTION, "Executing binary located at %s",
                                            modulePath.c_str());

                if (Support::LOG_OFF != oldLevel)
                {
                    log->SetLogLevel(oldLevel);
                }
            }
            catch (...)
            {
                DROVO_TR4CE(1, "Wasn't able to log versions and/or location.");
                ERROR_LOG_SWALLOW_EXCEPTIONS(log, SHARED_SINGLETON_MANAGER_LOG_NAMESPACE, SHARED_SINGLETON_MANAGER_LOG_CLASS, FUNCTION,
                                             "Wasn't able to log versions and/or location.");
            }
        }

        // Takes one count off when it is not the last: true when taken.
        bool ReleaseUnlessLast()
        {
            std::uint32_t state = s_state.load(std::memory_order_acquire);
            DROVO_ASSERT(0 != (state & COUNT_MASK));
            while (1 < (state & COUNT_MASK))
            {
                if (s_state.compare_exchange_weak(state, state - 1, std::memory_order_acq_rel))
                {
                    return true;
                }
            }
            return false;
        }

        // Everything after the lock and the count: the first start-up of the process (again).
        void BuildUp(std::int32_t in_driverType)
        {
            using Support::DrovoSettingReader;
            using Support::Platform;

            // The application encoding is read afresh by this start-up (InitializeAppCharEncoding
            // below): an earlier one's, whose setting may be gone, must not read the settings' keys
            // and the driver's own texts on the way there (an EBCDIC one would read them as other
            // characters and keep them so for the life of this start-up).
            Support::ResetAppCharEncoding();
            Platform* platform = Platform::InitializePlatform(false, static_cast<Platform::DriverType>(in_driverType));
            if ((nullptr != platform) && platform->IsDriverType(Platform::SERVER))
            {
                DrovoSettingReader::SetSettingsLocation(drovo_wstring(u"drovoserver.ini"), drovo_wstring(u"Drovo"),
                                                        drovo_wstring(u"Server"));
            }
            else
            {
                DrovoSettingReader::SetSettingsLocation(drovo_wstring(u"drovo.ini"), drovo_wstring(u"Drovo"),
                                                        drovo_wstring(u"Driver"));
                Support::StepUtilities::GetStepKey();
                SingletonWrapperT<Support::DMCharacteristics>::SetInstance(new Support::DMCharacteristics());
            }

            void* instanceHandle = nullptr;
            AutoPtr<IDriver> newDriver = DSIDriverFactory::CreateDriver(instanceHandle);
            IDriver* dsiDriver = newDriver.Get();
            DROVO_ASSERT(dsiDriver);

            if (nullptr != Platform::GetPlatform())
            {
                LogVersionsAndLocation(dsiDriver);
            }
            DSIDriverSingleton::SetInstance(newDriver.Detach(), instanceHandle);

            Platform::SetLogToStdErr(DrovoSettingReader::GetTraceToStdErr());

            {
                AutoPtr<Support::ThreadPool> pool(new Support::ThreadPool());
                Support::ThreadPool* sharedPool = pool.Get();
                SingletonWrapperT<Support::ThreadPool>::SetInstance(pool.Detach());
                sharedPool->SetThreadCallback(dsiDriver->GetThreadPoolHook());
                sharedPool->Start();
            }

            SingletonWrapperT<Support::DrovoSecurity>::SetInstance(new Support::DrovoSecurity());

            AutoPtr<Support::UtilityFactory> utilityFactory = dsiDriver->CreateUtilityFactory();
            DROVO_ASSERT(!utilityFactory.IsNull());

            drovo_wstring::SetDatabaseWCharEncoding(static_cast<Support::EncodingType>(
                dsiDriver->GetProperty(DSI_DRIVER_DEFAULT_WCHAR_ENCODING)->GetInt16Value()));
            drovo_wstring::SetDatabaseCharEncoding(static_cast<Support::EncodingType>(
                dsiDriver->GetProperty(DSI_DRIVER_DEFAULT_CHAR_ENCODING)->GetInt16Value()));
            drovo_wstring::SetDriverManagerEncoding(DrovoSettingReader::GetDriverManagerEncoding());
            drovo_wstring::InitializeAppCharEncoding();

            AutoPtr<Support::SqlConverterFactory> converterFactory = utilityFactory->CreateSqlConverterFactory();
            converterFactory->SetConversionFlagsSource(dsiDriver);
            AutoPtr<Support::SqlDataFactory> dataFactory = utilityFactory->CreateSqlDataFactory();
            AutoPtr<Support::SqlDataTypeUtilities> dataTypeUtilities = utilityFactory->CreateSqlDataTypeUtilities();
            AutoPtr<Support::SqlTypeMetadataFactory> typeMetadataFactory =
                utilityFactory->CreateSqlTypeMetadataFactory();
            typeMetadataFactory->SetOwner(dsiDriver);
            AutoPtr<Support::SqlCDataTypeUtilities> cDataTypeUtilities = utilityFactory->CreateSqlCDataTypeUtilities();
            AutoPtr<Support::SqlCTypeMetadataFactory> cTypeMetadataFactory =
                utilityFactory->CreateSqlCTypeMetadataFactory();

            SingletonWrapperT<Support::SqlConverterFactory>::SetInstance(std::move(converterFactory));
            SingletonWrapperT<Support::SqlDataFactory>::SetInstance(std::move(dataFactory));
            SingletonWrapperT<Support::SqlDataTypeUtilities>::SetInstance(std::move(dataTypeUtilities));
            SingletonWrapperT<Support::SqlTypeMetadataFactory>::SetInstance(std::move(typeMetadataFactory));
            SingletonWrapperT<Support::SqlCDataTypeUtilities>::SetInstance(std::move(cDataTypeUtilities));
            SingletonWrapperT<Support::SqlCTypeMetadataFactory>::SetInstance(std::move(cTypeMetadataFactory));

            if (!SingletonWrapperT<Support::SqlCDataPool>::HasInstance())
            {
                SingletonWrapperT<Support::SqlCDataPool>::SetInstance(
                    new Support::SqlCDataPool(SingletonWrapperT<Support::SqlCTypeMetadataFactory>::GetInstance()));
            }
        }
    }

    void SharedSingletonManager::Initialize(std::int32_t in_driverType)
    {
        Support::CriticalSectionLock lock(Lock());
        // Under the lock the count only grows by Retain, which needs it above 0.
        if (0 != (s_state.fetch_add(1, std::memory_order_acq_rel) & COUNT_MASK))
        {
            Support::Platform* platform = Support::Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            platform->AddDriverType(static_cast<Support::Platform::DriverType>(in_driverType));
            return;
        }
        // A start-up that fails here keeps its count without the bit: Retain refuses the half-built
        // set until the count's release tears it down.
        BuildUp(in_driverType);
        s_state.fetch_or(UP_BIT, std::memory_order_release);
    }

    void SharedSingletonManager::Initialize(bool in_isServer)
    {
        Initialize(static_cast<std::int32_t>(in_isServer ? Support::Platform::SERVER : Support::Platform::ODBC));
    }

    void SharedSingletonManager::Uninitialize()
    {
        // A release that leaves a count takes no lock, as Retain does (a dialog's hold ends under a
        // connection's locks). The last one holds the lock through the teardown, so that a start-up
        // meanwhile (an application's next environment, while a setup's worker lets the last hold
        // go) waits for it and then builds afresh, instead of building beside it.
        if (ReleaseUnlessLast())
        {
            return;
        }
        Support::CriticalSectionLock lock(Lock());
        // Retain may still add a count meanwhile (never to a set without the bit).
        std::uint32_t state = s_state.load(std::memory_order_acquire);
        std::uint32_t next = 0;
        do
        {
            DROVO_ASSERT(0 != (state & COUNT_MASK));
            next = (1 == (state & COUNT_MASK)) ? 0 : (state - 1);
        } while (!s_state.compare_exchange_weak(state, next, std::memory_order_acq_rel));
        if (0 != next)
        {
            return;
        }

        IDriver* driver = DSIDriverSingleton::GetInstance();
        if ((nullptr != driver) && !driver->IsShutDown())
        {
            driver->ShutDown();
        }

        SingletonWrapperT<Support::DMCharacteristics>::DeleteInstance();
        SingletonWrapperT<Support::SqlCDataTypeUtilities>::DeleteInstance();
        SingletonWrapperT<Support::SqlCTypeMetadataFactory>::DeleteInstance();
        SingletonWrapperT<Support::SqlConverterFactory>::DeleteInstance();
        SingletonWrapperT<Support::SqlDataFactory>::DeleteInstance();
        SingletonWrapperT<Support::SqlDataTypeUtilities>::DeleteInstance();
        SingletonWrapperT<Support::SqlTypeMetadataFactory>::DeleteInstance();
        SingletonWrapperT<Support::DrovoSecurity>::DeleteInstance();
        SingletonWrapperT<Support::SqlCDataPool>::DeleteInstance();

        // Nobody may reach the driver through the singleton while it is being destroyed.
        DSIDriverSingleton::SetInstance(nullptr, nullptr);
        delete driver;

        Support::DrovoSettingReader::Clear();

        if (SingletonWrapperT<Support::ThreadPool>::HasInstance())
        {
            Support::ThreadPool* pool = SingletonWrapperT<Support::ThreadPool>::GetInstance();
            pool->Stop();
            if (pool->IsStopped())
            {
                SingletonWrapperT<Support::ThreadPool>::DeleteInstance();
            }
        }

        Support::Platform::UninitializePlatform();
    }

    void SharedSingletonManager::InitializeOrRelease(std::int32_t in_driverType)
    {
        // The lock is re-entrant: Initialize and Uninitialize take it again inside.
        Support::CriticalSectionLock lock(Lock());
        try
        {
            Initialize(in_driverType);
        }
        catch (...)
        {
            Uninitialize();
            DROVO_TR4CE(1, "Rethrowing current exception");
            throw;
        }
    }

    bool SharedSingletonManager::Retain()
    {
        std::uint32_t state = s_state.load(std::memory_order_acquire);
        while (0 != (state & UP_BIT))
        {
            if (s_state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel))
            {
                return true;
            }
        }
        return false;
    }

    std::int32_t SharedSingletonManager::GetInitCount()
    {
        return static_cast<std::int32_t>(s_state.load(std::memory_order_acquire) & COUNT_MASK);
    }
}
