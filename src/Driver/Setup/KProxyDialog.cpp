/*
 * Lays out the proxy dialog, fills it from the configuration and writes the edited values back on
 * OK. The check box governs the rest: each change of it passes through UpdateControls, which
 * enables the fields and then lets UpdateOkButton decide whether OK can be pressed. The button
 * tests only that host and port are filled in; the port's range is judged in DoOkAction, before
 * anything is written. The writes then run as one group through CommitOrRestore, and the dialog
 * closes only after that group has succeeded.
 */
#include "Driver/Setup/KProxyDialog.h"

#include <array>
#include <charconv>

namespace Drovo::Kevra
{
    using namespace DriverSupport;
    using Support::drovo_wstring;

    namespace
    {
        constexpr std::array<DSControlLayout, 12> s_controls{{
            {KProxyDialog::GROUP, DSControlKind::GroupBox, "Proxy Configuration", 7, 9, 287, 97},
            {KProxyDialog::USE_PROXY, DSControlKind::CheckBox, "Use Proxy Server", 16, 24, 71, 10},
            {KProxyDialog::HOST_LABEL, DSControlKind::Label, "Proxy Host:", 16, 41, 45, 8},
            {KProxyDialog::HOST, DSControlKind::Edit, "", 85, 39, 201, 13},
            {KProxyDialog::PORT_LABEL, DSControlKind::Label, "Proxy Port:", 16, 57, 41, 8},
            {KProxyDialog::PORT, DSControlKind::NumberEdit, "", 85, 54, 201, 13},
            {KProxyDialog::USER_LABEL, DSControlKind::Label, "Proxy Username:", 16, 73, 61, 8},
            {KProxyDialog::USER, DSControlKind::Edit, "", 85, 70, 201, 13},
            {KProxyDialog::PASSWORD_LABEL, DSControlKind::Label, "Proxy Password:", 16, 89, 62, 8},
            {KProxyDialog::PASSWORD, DSControlKind::PasswordEdit, "", 85, 87, 201, 13},
            {DS_IDOK, DSControlKind::DefaultButton, "OK", 185, 109, 50, 14},
            {DS_IDCANCEL, DSControlKind::Button, "Cancel", 245, 109, 50, 14},
        }};
        constexpr DSDialogLayout s_layout{103, "Proxy Options", 301, 130, s_controls};
    }

    namespace
    {
        // A proxy listens on a port from 1 to 65535; port 0 names no port at all.
        bool IsProxyPort(const std::string& in_text)
        {
            // from_chars takes digits alone, with no leading blank or sign, and stops at the first
            // other character; comparing last with end therefore refuses "80a". "70000" parses but
            // exceeds the range, and a number too large for unsigned int comes back as an error.
            unsigned int port = 0;
            const char* const end = in_text.data() + in_text.size();
            const auto [last, error] = std::from_chars(in_text.data(), end, port);
            return !in_text.empty() && (std::errc() == error) && (end == last) && (port >= 1) && (port <= 65535);
        }
    }

    const DSDialogLayout& KProxyDialog::Layout()
    {
        return s_layout;
    }

    KProxyDialog::KProxyDialog(KDSNConfiguration& io_configuration)
        : DSDialogModel(s_layout, io_configuration.GetLog(), "Drovo::Corvalyn", "KProxyDialog"),
          m_configuration(io_configuration)
    {
    }

    void KProxyDialog::Initialize()
    {
        LogEntry("Initialize");
        LoadText(0, 145);
        LoadText(GROUP, 140);
        LoadText(USE_PROXY, 141);
        LoadText(HOST_LABEL, 142);
        LoadText(PORT_LABEL, 160);
        LoadText(USER_LABEL, 161);
        LoadText(PASSWORD_LABEL, 162);
        // A stored host is what marks the proxy as used. Without one the box stays off, and any
        // port, user or password still stored is not shown.
        const drovo_wstring& host = m_configuration.GetValue(drovo_wstring(u"ProxyHost"));
        if (!host.IsEmpty())
        {
            SetCheckBox(USE_PROXY, true);
            SetControlText(HOST, host.GetAsUTF8());
            SetControlText(PORT, m_configuration.GetValue(drovo_wstring(u"ProxyPort")).GetAsUTF8());
            SetControlText(USER, m_configuration.GetValue(drovo_wstring(u"ProxyUid")).GetAsUTF8());
            // The field gets the password in its decrypted form, because OK stores whatever the
            // field holds: left blank here, an untouched password would be lost at the next OK.
            drovo_wstring password;
            m_configuration.GetDecryptedValue(drovo_wstring(u"ProxyPwd"), password, drovo_wstring(u""));
            SetControlText(PASSWORD, password.GetAsUTF8());
        }
        // Brings the fields and OK in line with the values just loaded, so it has to come last.
        UpdateControls();
    }

    bool KProxyDialog::OnCommand(std::int32_t in_id, std::int32_t in_notification)
    {
        switch (in_id)
        {
        case USE_PROXY:
            UpdateControls();
            return true;
        // Only these two fields decide whether OK is enabled; changes to the user name and
        // password need no handling and fall to the default.
        case HOST:
        case PORT:
            if (DS_EN_CHANGE == in_notification)
            {
                UpdateOkButton();
            }
            return true;
        default:
            return false;
        }
    }

    void KProxyDialog::UpdateControls()
    {
        const bool useProxy = IsChecked(USE_PROXY);
        for (const std::int32_t id : {HOST, PORT, USER, PASSWORD})
        {
            EnableControl(id, useProxy);
        }
        // The state of OK depends on the check box as well as on the texts, so it is judged again
        // here.
        UpdateOkButton();
    }

    void KProxyDialog::UpdateOkButton()
    {
        // With the proxy off, OK is enabled whatever the fields hold. With it on, host and port
        // must not be empty, but "70000" still enables the button and is refused only by
        // DoOkAction.
        EnableControl(DS_IDOK,
                      !IsChecked(USE_PROXY) || (!GetControlText(HOST).empty() && !GetControlText(PORT).empty()));
    }

    void KProxyDialog::DoOkAction()
    {
        LogEntry("DoOkAction");
        try
        {
            // The port is checked only when the proxy is used, so a bad number left in a disabled
            // field does not block OK.
            if (IsChecked(USE_PROXY) && !IsProxyPort(GetControlText(PORT)))
            {
                const std::string message =
                    "Invalid proxy port: " + GetControlText(PORT) + ". The port must be a number from 1 to 65535.";
                ERROR_LOG(GetLog(), GetNamespace(), GetClassName(), "DoOkAction", "%s", message.c_str());
                ShowErrorMessage(message);
                // Returning before EndDialog keeps the window open with what was typed, and the
                // configuration has not been touched yet.
                return;
            }
            // All values are written inside one action, so that a failure halfway does not leave a
            // new host beside an old port or password.
            CommitOrRestore(m_configuration,
                            [this]
                            {
                                if (IsChecked(USE_PROXY))
                                {
                                    m_configuration.SetValue(drovo_wstring(u"ProxyHost"),
                                                             drovo_wstring::CreateFromUTF8(GetControlText(HOST)));
                                    m_configuration.SetProxyPort(drovo_wstring::CreateFromUTF8(GetControlText(PORT)));
                                    m_configuration.SetValue(drovo_wstring(u"ProxyUid"),
                                                             drovo_wstring::CreateFromUTF8(GetControlText(USER)));
                                    SavePassword();
                                }
                                else
                                {
                                    // The empty host is what switches the proxy off. Both forms of
                                    // the password are emptied as well, so the protected one does
                                    // not outlive the proxy it belonged to.
                                    m_configuration.SetValue(drovo_wstring(u"ProxyHost"), drovo_wstring(u""));
                                    m_configuration.SetProxyPort(drovo_wstring(u"0"));
                                    m_configuration.SetValue(drovo_wstring(u"ProxyUid"), drovo_wstring(u""));
                                    m_configuration.SetValue(drovo_wstring(u"ProxyPwd"), drovo_wstring(u""));
                                    m_configuration.SetValue(drovo_wstring(u"ProxyPwd_Enc"), drovo_wstring(u""));
                                }
                            });
            // An exception from the writes skips this line and is reported below, so the dialog
            // stays open.
            EndDialog(1);
        }
        catch (...)
        {
            ReportCurrentFailure("DoOkAction");
        }
    }

    void KProxyDialog::SavePassword()
    {
        // A password is taken exactly as typed: its blanks may be part of it.
        m_configuration.StoreSecret(drovo_wstring(u"ProxyPwd"), drovo_wstring::CreateFromUTF8(GetRawControlText(PASSWORD)));
    }
}
