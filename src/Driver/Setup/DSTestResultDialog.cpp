#include "Driver/Setup/DSTestResultDialog.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IDriver.h"
#include "DSI/Interfaces/IEnvironment.h"
#include "DSI/Properties/ConnectionSettingsRequest.h"
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/DSSetupStrings.h"
#include "Support/AttributeData.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <array>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr std::array<DSControlLayout, 3> s_controls{{
            {DS_IDOK, DSControlKind::DefaultButton, "OK", 99, 172, 50, 14},
            {DSTestResultDialog::GROUP, DSControlKind::GroupBox, "Test Results", 7, 7, 233, 161},
            {DSTestResultDialog::RESULT, DSControlKind::ReadOnlyText, "", 14, 21, 219, 135},
        }};
        constexpr DSDialogLayout s_layout{133, "Test Results", 247, 191, s_controls};

        constexpr std::int32_t ENVIRONMENT_KEY_4 = 4;
        constexpr std::int32_t ODBC_3_80 = 380;

        drovo_wstring DriverText(DSI::IDriver& in_driver, std::int32_t in_key)
        {
            const Support::AttributeData* value = in_driver.GetProperty(in_key);
            const drovo_wstring* text = (nullptr == value) ? nullptr : value->GetWStringValue();
            return (nullptr == text) ? drovo_wstring(u"") : *text;
        }

    }

    const DSDialogLayout& DSTestResultDialog::Layout()
    {
        return s_layout;
    }

    DSTestResultDialog::DSTestResultDialog(DSDSNConfiguration& io_configuration)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::DriverSupport", "DSTestResultDialog"),
          m_configuration(io_configuration)
    {
    }

    drovo_wstring DSTestResultDialog::TestConnection(const DSAttributeMap& in_settings)
    {
        DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance();
        if (nullptr == driver)
        {
            throw DSSetupException(DSSetupError::RequestFailed);
        }
        Support::AutoPtr<DSI::IEnvironment> environment = driver->CreateEnvironment();
        environment->SetProperty(ENVIRONMENT_KEY_4, Support::AttributeData::MakeNewAttributeDataFromInt32(0));
        environment->SetProperty(DSI::DSI_ENV_ODBC_VERSION,
                                 Support::AttributeData::MakeNewAttributeDataFromInt32(ODBC_3_80));
        Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();

        drovo_wstring block = LoadResourceString(1088);
        block += DriverText(*driver, DSI::DSI_DRIVER_DRIVER_ODBC_VER);
        block += LoadResourceString(1089);
        block += DriverText(*driver, DSI::DSI_DRIVER_DRIVER_VER);
        block += LoadResourceString((8 == sizeof(void*)) ? 1091 : 1090);
        block += LoadResourceString(1092);
        const Support::Platform* platform = Support::Platform::GetPlatform();
        if (nullptr != platform)
        {
            block += platform->GetLocaleName();
        }

        const DSI::ConnectionSettingsRequest request(in_settings);
        DSI::DSIConnSettingResponseMap response{Support::CaseInsensitiveKeyLess(0)};
        connection->UpdateConnectionSettings(request, response);
        connection->Connect(request);
        connection->Disconnect();
        return block;
    }

    void DSTestResultDialog::Initialize()
    {
        LogEntry("Initialize");
        LoadText(0, 1093);
        LoadText(DS_IDOK, 9114);
        drovo_wstring result(u"");
        {
            DSWaitCursor wait(Port());
            try
            {
                DSAttributeMap settings{Support::CaseInsensitiveKeyLess(m_configuration.GetCompareMode())};
                m_configuration.GetAttributes(settings);
                result = TestConnection(settings);
                INFO_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "Test connected successfully.");
                result = LoadResourceString(1095) + result;
            }
            catch (const Support::ErrorException& e)
            {
                const std::string message = GetExceptionMessage(e);
                ERROR_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "%s", message.c_str());
                result = LoadResourceString(1094) + drovo_wstring::CreateFromUTF8(message);
            }
            catch (const DSSetupException& e)
            {
                ERROR_LOG(GetLog(), GetNamespace(), GetClassName(), "Initialize", "%s",
                          e.GetErrorMessage().GetAsUTF8().c_str());
                result = LoadResourceString(1094) + e.GetErrorMessage();
            }
        }
        SetControlText(RESULT, result.GetAsUTF8());
    }

    void DSTestResultDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        EndDialog(1);
    }

    bool DSTestResultDialog::OnCommand(std::int32_t, std::int32_t)
    {
        // The result is all the window shows: only OK and Cancel act.
        return false;
    }
}
