#include "Driver/Core/KDriver.h"
#include "Driver/Utils/Factories/KFactories.h"

#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Messages/DSIMessageSource.h"
#include "Driver/Core/KConnection.h"
#include "Driver/Core/KSettingNames.h"
#include "Driver/Utils/DriverUtils.h"
#include "Driver/Utils/KCodecs.h"
#include "Driver/Utils/KDriverConstants.h"
#include "Driver/Utils/KMessages.h"
#include "DriverSupport/Core/DSLogger.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/DrovoSettingReader.h"
#include "Support/EncodingType.h"
#include "Support/Immortal.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";
        constexpr std::int32_t ODBC_VERSION_2 = 2;

        std::map<KDriverSettingKey, KConfigurationProperty>& DriverSettings()
        {
            static Support::Immortal<std::map<KDriverSettingKey, KConfigurationProperty>> s_settings = []
            {
                std::map<KDriverSettingKey, KConfigurationProperty> settings;
                settings.emplace(MAX_THREADS,
                                 KConfigurationProperty(std::string("MaxThreads"), false,
                                                        std::make_unique<Support::Variant>(std::int32_t{8})));
                return settings;
            }();
            return s_settings;
        }
    }

    KConfigurationProperty& GetDriverSetting(KDriverSettingKey in_key)
    {
        return DriverSettings().at(in_key);
    }

    const std::map<KDriverSettingKey, std::string>& GetDriverSettingNames()
    {
        static const std::map<KDriverSettingKey, std::string>& s_names =
            *new const std::map<KDriverSettingKey, std::string>{{MAX_THREADS, "MaxThreads"}};
        return s_names;
    }

    KDriver::KDriver()
        : m_driverLog(DriverSupport::DSLogger::CreateDSLogger(DriverSupport::DSProductHelper::GetDriverLogFileName()))
    {
        ENTRANCE_LOG(m_driverLog.get(), NS, "KDriver", "KDriver", "+++++ enter +++++");
        // Before any setting is read or logged: every layer judges its names over the driver's.
        RegisterDriverSettingNames();
        Support::SharedRef<DSI::DSIMessageSource> messages = GetMessageSource();
        messages->RegisterMessages("DrovoCorvalynODBCMessages", K_COMPONENT_ID);
        messages->RegisterMessages("DSMessages", DriverSupport::DS_COMPONENT_ID);
        DriverSupport::DSProductHelper::LogProductInfo(m_driverLog.get());
        // A packaging that names its own vendor has its messages carry that name.
        const Support::drovo_wstring vendor = DriverSupport::DSProductHelper::GetVendorName();
        if (!vendor.IsEmpty())
        {
            messages->SetVendorName(vendor);
        }

        SetProperty(DSI::DSI_DRIVER_DRIVER_NAME, Support::AttributeData::MakeNewAttributeDataFromWString(
                                                     DriverSupport::DSProductHelper::GetDriverName()));
        SetProperty(DSI::DSI_DRIVER_DRIVER_VER,
                    Support::AttributeData::MakeNewAttributeDataFromWString(Support::drovo_wstring(DRIVER_VERSION)));
        INFO_LOG(m_driverLog.get(), NS, "KDriver", "KDriver", "DSII Version: %s", DRIVER_VERSION);
        SetProperty(DSI::DSI_DRIVER_CURSOR_SETUP, Support::AttributeData::MakeNewAttributeDataFromInt16(1));
        SetProperty(DSI::DSI_DRIVER_DEFAULT_CHAR_ENCODING,
                    Support::AttributeData::MakeNewAttributeDataFromInt16(Support::ENC_UTF8));
        SetProperty(DSI::DSI_DRIVER_DEFAULT_WCHAR_ENCODING,
                    Support::AttributeData::MakeNewAttributeDataFromInt16(Support::ENC_UTF16_LE));
        SetProperty(DSI::DSI_DRIVER_KEEP_TIMESTAMPSTRING_FRACTION_ZERO,
                    Support::AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetProperty(DSI::DSI_DRIVER_KEEP_TIMESTRING_FRACTION_ZERO,
                    Support::AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetProperty(DSI::DSI_DRIVER_COLUMN_DESCRIPTION, Support::AttributeData::MakeNewAttributeDataFromUInt32(0));
        SetProperty(DSI::DSI_DRIVER_STATEMENT_EXECUTION, Support::AttributeData::MakeNewAttributeDataFromUInt32(1));
        SetProperty(DSI::DSI_DRIVER_KEY_39, Support::AttributeData::MakeNewAttributeDataFromUInt32(1));

        // Read at every driver start: a setting removed since the last start gives the default again.
        const std::string maxThreads =
            Support::DrovoSettingReader::ReadSetting(GetDriverSettingNames().at(MAX_THREADS));
        if (maxThreads.empty())
        {
            GetDriverSetting(MAX_THREADS).ClearValue();
        }
        else
        {
            // Strict: letters or a number outside 16 bits stop the driver start.
            const std::int16_t limit = Support::Variant(maxThreads).GetInt16Value();
            GetDriverSetting(MAX_THREADS).SetValue(Support::Variant(std::int32_t{limit}));
        }
        // Before libcurl's initialisation, which is OpenSSL's first in most processes: OpenSSL then
        // registers no exit handler of its own, which would free its locks and providers under a
        // connect or a read still running on another thread while the process exits. (An
        // application that used OpenSSL before has its handler registered already.)
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        curl_global_init(CURL_GLOBAL_ALL);
    }

    KDriver::~KDriver()
    {
        curl_global_cleanup();
    }

    Support::AutoPtr<DSI::IEnvironment> KDriver::CreateEnvironment()
    {
        return Support::AutoPtr<DSI::IEnvironment>(new KEnvironment(this));
    }

    Support::AutoPtr<Support::UtilityFactory> KDriver::CreateUtilityFactory()
    {
        return Support::AutoPtr<Support::UtilityFactory>(new KUtilityFactory(GetDriverLog()));
    }

    Support::ILogger* KDriver::GetDriverLog()
    {
        return m_driverLog.get();
    }

    Support::AutoPtr<DSI::ODBCSemantics> KDriver::CreateODBCSemantics()
    {
        return Support::AutoPtr<DSI::ODBCSemantics>(new KSemantics());
    }

    KEnvironment::KEnvironment(DSI::IDriver* in_driver) : DSIEnvironment(in_driver) {}

    Support::AutoPtr<DSI::IConnection> KEnvironment::CreateConnection()
    {
        const Support::AttributeData* version = GetProperty(DSI::DSI_ENV_ODBC_VERSION);
        const bool isOdbc3 = (nullptr == version) || (ODBC_VERSION_2 != version->GetInt32Value());
        return Support::AutoPtr<DSI::IConnection>(new KConnection(this, isOdbc3));
    }

    void KSemantics::HandleSensitiveSetting(DSI::IConnection* in_connection, const Support::drovo_wstring& in_key,
                                            Support::drovo_wstring& io_value, const Support::ConnSettingMap& in_section)
    {
        if (!io_value.IsEmpty())
        {
            return;
        }
        const auto twin = in_section.find(in_key + Support::drovo_wstring(u"_Enc"));
        if ((in_section.end() == twin) || twin->second.IsEmpty())
        {
            return;
        }
        auto* connection = dynamic_cast<KConnection*>(in_connection);
        if ((nullptr != connection) && connection->GetCodec())
        {
            try
            {
                io_value = Support::drovo_wstring(
                    DecodeStoredSecret(*connection->GetCodec(), twin->first, twin->second.GetStringValue()));
            }
            catch (const Support::ErrorException&)
            {
                // Every secret of the entry is loaded here, used or not: the value stays empty and
                // the twin stays beside it, so that the set-up names the twin where it uses the
                // secret, and a twin the connection does not use refuses nothing.
            }
        }
    }

    Support::AutoPtr<DSI::IDriver> KDriverFactory::CreateDriver(void*& out_instanceHandle)
    {
        out_instanceHandle = const_cast<void*>(DriverSupport::DSProductHelper::GetModuleHandle());
        DriverSupport::DSLogger::SetEtwPublisher("{3f0b6c52-8e1d-4a7b-9c25-d41e7a90b6f8}");
        SetProductInformation();
        return Support::AutoPtr<DSI::IDriver>(new KDriver());
    }
}
