// The process-level objects of the Corvalyn driver: KDriver (created once per driver start by the
// driver factory), KEnvironment (one per ODBC environment) and KSemantics (the driver's ODBC
// decisions). KDriver owns the driver log, registers the driver's message files, publishes the
// driver properties, reads the driver-wide "MaxThreads" setting and keeps libcurl initialised
// for as long as it exists.
#ifndef DROVO_DRIVER_CORE_KDRIVER_H
#define DROVO_DRIVER_CORE_KDRIVER_H

#include "DSI/Core/DSIDriverFactory.h"
#include "DSI/Core/DSIEnvironment.h"
#include "Driver/Core/KConnectionProperties.h"
#include "DriverSupport/Core/DSCommonConnection.h"

#include <map>
#include <memory>

namespace Drovo::DriverSupport
{
    class DSLogger;
}

namespace Drovo::Kevra
{
    // The driver-wide settings: key 0 "MaxThreads" (default 8), the thread limit of every result
    // fetcher's pool. Written only by the KDriver constructor, read by the fetchers.
    enum KDriverSettingKey : std::int32_t
    {
        MAX_THREADS = 0
    };
    KConfigurationProperty& GetDriverSetting(KDriverSettingKey in_key);
    const std::map<KDriverSettingKey, std::string>& GetDriverSettingNames();

    class KDriver : public DriverSupport::DSCommonDriver
    {
    public:
        // A "MaxThreads" that is not a signed 16-bit number raises the number converter's error,
        // so the driver is not created.
        KDriver();
        ~KDriver() override;

        Support::AutoPtr<DSI::IEnvironment> CreateEnvironment() override;
        Support::ILogger* GetDriverLog() override;
        Support::AutoPtr<DSI::ODBCSemantics> CreateODBCSemantics() override;
        // The driver's type services: DOUBLE values keep their service text (see KFactories.h).
        Support::AutoPtr<Support::UtilityFactory> CreateUtilityFactory() override;

    private:
        std::unique_ptr<DriverSupport::DSLogger> m_driverLog;
    };

    class KEnvironment : public DSI::DSIEnvironment
    {
    public:
        explicit KEnvironment(DSI::IDriver* in_driver);

        // A KConnection with the environment's ODBC behaviour (ODBC 2 or later).
        Support::AutoPtr<DSI::IConnection> CreateConnection() override;
        using DSIEnvironment::CreateConnection;
    };

    class KSemantics : public DriverSupport::DSODBCSemantics
    {
    public:
        // An empty data-source value of a sensitive key takes the decoded value of its non-empty
        // "_Enc" twin, when the connection has a codec for it; a twin that cannot be read leaves
        // it empty (the set-up decodes the twins it uses and names an unreadable one).
        void HandleSensitiveSetting(DSI::IConnection* in_connection, const Support::drovo_wstring& in_key,
                                    Support::drovo_wstring& io_value,
                                    const Support::ConnSettingMap& in_section) override;
    };

    // Creates the KDriver at each driver start; the library installs it when it is loaded.
    class KDriverFactory : public DSI::IDriverFactory
    {
    public:
        Support::AutoPtr<DSI::IDriver> CreateDriver(void*& out_instanceHandle) override;
    };
}

#endif
