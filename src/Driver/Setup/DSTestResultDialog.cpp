/*
 * Makes a trial connection through the driver's own DSI objects and shows the outcome as one text.
 * Initialize copies the configuration's attributes into a map, RunTest turns that map into a
 * result text, and TestConnection does the connecting. Setup and driver errors become text on the
 * way, so the window opens with a result in either case. A null m_configuration means that the
 * text was supplied ready-made and no test runs.
 */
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
#include <utility>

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
        // The value of ODBC's SQL_OV_ODBC3_80, the version an application declares on its
        // environment.
        constexpr std::int32_t ODBC_3_80 = 380;

        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "DSTestResultDialog";

        // The log and the window get the same message. It is logged through "%s" so that a percent
        // sign inside it is not taken for a format.
        std::string FailureText(const Support::ErrorException& in_error, Support::ILogger* in_log)
        {
            const std::string message = GetExceptionMessage(in_error);
            ERROR_LOG(in_log, NS, CLASS, "Initialize", "%s", message.c_str());
            return (LoadResourceString(1094) + drovo_wstring::CreateFromUTF8(message)).GetAsUTF8();
        }

        // DSSetupException has no base class, so it needs an overload of its own. RequestFailed,
        // code 4, selects text 9106 and shows as "FAILED!", a blank line and "Request failed."
        std::string FailureText(const DSSetupException& in_error, Support::ILogger* in_log)
        {
            ERROR_LOG(in_log, NS, CLASS, "Initialize", "%s", in_error.GetErrorMessage().GetAsUTF8().c_str());
            return (LoadResourceString(1094) + in_error.GetErrorMessage()).GetAsUTF8();
        }

        // A property that is missing or holds no wide string gives an empty text, so the result
        // keeps its label with nothing after it and the test goes on.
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

    // Only the address is kept. The settings are read in Initialize, not here, so the
    // configuration must live at least until then, and edits made in between are part of the test.
    DSTestResultDialog::DSTestResultDialog(DSDSNConfiguration& io_configuration)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::DriverSupport", "DSTestResultDialog"),
          m_configuration(&io_configuration)
    {
    }

    DSTestResultDialog::DSTestResultDialog(Support::ILogger* in_log, std::string in_result)
        : DSDialogModel(s_layout, in_log, "Drovo::DriverSupport", "DSTestResultDialog"), m_configuration(nullptr),
          m_result(std::move(in_result))
    {
    }

    // The version block is built before connecting but returned only after Disconnect, so a
    // failure at any step shows the error without it. The locals are destroyed in reverse order:
    // the connection goes before the environment that created it.
    drovo_wstring DSTestResultDialog::TestConnection(const DSAttributeMap& in_settings)
    {
        DSI::IDriver* driver = DSI::DSIDriverSingleton::GetInstance();
        if (nullptr == driver)
        {
            throw DSSetupException(DSSetupError::RequestFailed);
        }
        Support::AutoPtr<DSI::IEnvironment> environment = driver->CreateEnvironment();
        // Both properties are set before CreateConnection, so the connection comes from an
        // environment that already carries its ODBC version.
        environment->SetProperty(ENVIRONMENT_KEY_4, Support::AttributeData::MakeNewAttributeDataFromInt32(0));
        environment->SetProperty(DSI::DSI_ENV_ODBC_VERSION,
                                 Support::AttributeData::MakeNewAttributeDataFromInt32(ODBC_3_80));
        Support::AutoPtr<DSI::IConnection> connection = environment->CreateConnection();

        drovo_wstring block = LoadResourceString(1088);
        block += DriverText(*driver, DSI::DSI_DRIVER_DRIVER_ODBC_VER);
        block += LoadResourceString(1089);
        block += DriverText(*driver, DSI::DSI_DRIVER_DRIVER_VER);
        // The pointer size tells the bitness of the running build: 8 bytes select "64-bit" (1091),
        // anything else "32-bit" (1090).
        block += LoadResourceString((8 == sizeof(void*)) ? 1091 : 1090);
        block += LoadResourceString(1092);
        const Support::Platform* platform = Support::Platform::GetPlatform();
        if (nullptr != platform)
        {
            block += platform->GetLocaleName();
        }

        const DSI::ConnectionSettingsRequest request(in_settings);
        // The call needs somewhere to put its answer, but the answer is not read: nobody is asked
        // for further settings, and Connect gets the request as it stands.
        DSI::DSIConnSettingResponseMap response{Support::CaseInsensitiveKeyLess(0)};
        connection->UpdateConnectionSettings(request, response);
        connection->Connect(request);
        // An error raised here counts as a failed test too, since the block has not been returned
        // yet.
        connection->Disconnect();
        return block;
    }

    // Both handled exception types end as a result text. Any other exception, such as
    // std::bad_alloc, passes through to the caller.
    std::string DSTestResultDialog::RunTest(const DSAttributeMap& in_settings, Support::ILogger* in_log)
    {
        try
        {
            const drovo_wstring block = TestConnection(in_settings);
            INFO_LOG(in_log, NS, CLASS, "Initialize", "Test connected successfully.");
            return (LoadResourceString(1095) + block).GetAsUTF8();
        }
        catch (const Support::ErrorException& e)
        {
            return FailureText(e, in_log);
        }
        catch (const DSSetupException& e)
        {
            return FailureText(e, in_log);
        }
    }

    void DSTestResultDialog::Initialize()
    {
        LogEntry("Initialize");
        LoadText(0, 1093);
        LoadText(DS_IDOK, 9114);
        if (nullptr != m_configuration)
        {
            // Declared first in the block, so it lives through both the copying of the settings
            // and the connection attempt.
            DSWaitCursor wait(Port());
            // Takes over the configuration's compare mode, so that keys are matched here by the
            // same rule as there.
            DSAttributeMap settings{Support::CaseInsensitiveKeyLess(m_configuration->GetCompareMode())};
            // RunTest handles these two exception types itself; the handlers here are for
            // GetAttributes, which can fail before a test has begun.
            try
            {
                m_configuration->GetAttributes(settings);
                m_result = RunTest(settings, GetLog());
            }
            catch (const Support::ErrorException& e)
            {
                m_result = FailureText(e, GetLog());
            }
            catch (const DSSetupException& e)
            {
                m_result = FailureText(e, GetLog());
            }
        }
        SetControlText(RESULT, m_result);
    }

    void DSTestResultDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        // Ends with 1 even when the test failed: the value tells that OK was pressed, not how the
        // connection went.
        EndDialog(1);
    }

    bool DSTestResultDialog::OnCommand(std::int32_t, std::int32_t)
    {
        // The result is all the window shows: only OK and Cancel act.
        return false;
    }
}
