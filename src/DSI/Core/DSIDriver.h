// DSIDriver: the base of the data-store driver. It keeps the driver property store (filled with
// its defaults by the constructor; see DSIDriverPropertyKey), the shared message source, the
// lazily created driver log ("driver.log" with the log-file prefix), the module handle and
// folder, and the shut-down flag. A concrete driver derives from it, implements
// CreateEnvironment and may overwrite any property after construction.
//
// The property store has no lock: it is filled during start-up and only read afterwards.
#ifndef DROVO_DSI_DSIDRIVER_H
#define DROVO_DSI_DSIDRIVER_H

#include "DSI/Interfaces/IDriver.h"
#include "Support/CriticalSection.h"
#include "Support/ProcessLocks.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::DSI
{
    class DSIDriver : public IDriver
    {
    public:
        // The driver log's file name, after the log-file prefix.
        static constexpr const char* DRIVER_LOG_FILE_NAME = "driver.log";

        ~DSIDriver() override;

        // Each is true exactly when driver property 17, 27, 21, 25, 26 is the unsigned 1.
        bool KeepNumStringLeadingZero() override;
        bool TruncateNumStringZero() override;
        bool PadLeadingIntervalField() override;
        bool KeepTimestampStringFractionZero() override;
        bool KeepTimeStringFractionZero() override;

        // Created on first use under the driver's lock: a DSIFileLogger on
        // GetLogFilePrefix() + "driver.log". A failed creation propagates and leaves none.
        Support::ILogger* GetDriverLog() override;
        // The base sends no function events.
        DSIEventHandler GetEventHandler() override { return nullptr; }

        // The base hands the pool nothing.
        Support::ThreadCallback GetThreadPoolHook() override;

        void* GetInstanceHandle() override;
        Support::SharedRef<DSIMessageSource> GetMessageSource() override;
        const Support::AttributeData* GetProperty(std::int32_t in_key) override;
        bool IsShutDown() override;
        void ShutDown() override;
        void SetInstanceHandle(void* in_instanceHandle) override;
        Support::AutoPtr<Support::UtilityFactory> CreateUtilityFactory() override;
        // Logs to the driver log. The security service must be installed (start-up does it);
        // its absence ends the process.
        Support::AutoPtr<Support::ICredentialFactory> CreateCredentialFactory() override;
        // The base semantics; drivers override it.
        Support::AutoPtr<ODBCSemantics> CreateODBCSemantics() override;
        // Server semantics that point back to this driver.
        Support::AutoPtr<ServerSemantics> CreateServerSemantics() override;
        const Support::drovo_wstring& GetModuleDirectory() override;

        // Stores in_value (non-null), replacing an older value.
        void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value);

        // Stores "MM.mm.BBBB" (two-digit major and minor, four-digit build) as property 5; the
        // revision is not part of the text. A text of any other length ends the process.
        void SetDefaultDriverVersion(std::int32_t in_major, std::int32_t in_minor, std::int32_t in_revision,
                                     std::int32_t in_build);

        // "<user>_<pid>_" when "UseLogPrefix" is on, else empty. Computed once per process and
        // kept, even if the setting is switched off later.
        static Support::drovo_wstring GetLogFilePrefix();

        // Whether the host executable's path names a program that must be told that the driver
        // offers no asynchronous execution: it ends, without regard to case, in one of the known
        // names and is strictly longer than the name.
        static bool IsKnownNoAsyncHost(const Support::drovo_wstring& in_executablePath);

    protected:
        // Stores every default property (the settings are read now).
        DSIDriver();

    private:
        typedef std::map<std::int32_t, Support::AutoPtr<Support::AttributeData>> PropertyMap;

        void SetDefaultProperties();
        void SetMemoryManagerProperties();
        bool IsPropertyOne(std::int32_t in_key);

        Support::ILogger* m_driverLog;
        DSIMessageSource* m_messageSource;
        void* m_instanceHandle;
        PropertyMap m_properties;
        Support::CriticalSection m_lock;
        // The process's one data-store driver, made with the first environment.
        Support::ProcessLock m_lockEntry{"data-store driver", Support::ProcessLockRank::DataStore, m_lock};
        bool m_isShutDown;
        Support::drovo_wstring m_moduleDirectory;
    };
}

#endif
