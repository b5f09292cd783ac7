/*
 * Turns an SSL option into a configuration key and does the load, default and save work on that
 * key in the owner's map. An Option indexes the key table, KeyOf adds the settings record's
 * prefix, and Get and Set address the map with the result. The client key password part is built
 * in the constructor or not at all; it works on the same map, and the default, load and save steps
 * pass control on to it. The remembered SSL choice lives outside the map: the load step and a
 * remembering SetSsl record it, and LoadLastUserSelectedSslConfig writes it back.
 */
#include "Driver/Setup/DSSSLConfiguration.h"

#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/Core/DSSslSettings.h"

#include <array>

namespace Drovo::DriverSupport
{
    using Support::drovo_wstring;

    namespace
    {
        constexpr const char* NS = "Drovo::DriverSupport";
        constexpr const char* CLASS = "DSSSLConfiguration";

        // Indexed by the value of Option, so the order must be that of the enum: MinTls is 8 and
        // picks "Min_TLS". Two swapped rows still compile, but each option then reads and writes
        // the other's key.
        constexpr std::array<const char16_t*, 12> s_keys{
            u"SSL",
            u"TrustedCerts",
            u"AllowHostNameCNMismatch",
            u"AllowSelfSignedServerCert",
            u"UseSystemTrustStore",
            u"CheckCertRevocation",
            u"AllowInvalidCACert",
            u"TwoWaySSL",
            u"Min_TLS",
            u"ClientCert",
            u"ClientPrivateKey",
            u"ClientPrivateKeyPWD",
        };
        // The last option has the value 11, so the table needs 12 rows. The check rests on
        // ClientPrivateKeyPassword staying last: add a new option before it, or name the new last
        // one here.
        static_assert(s_keys.size() == static_cast<std::size_t>(DSSSLConfiguration::Option::ClientPrivateKeyPassword) + 1);

        drovo_wstring NameOf(DSSSLConfiguration::Option in_option)
        {
            return drovo_wstring(s_keys[static_cast<std::size_t>(in_option)]);
        }

        // Get returns a reference, so a missing key needs a text that outlives the call; one
        // static object serves them all.
        const drovo_wstring& EmptyValue()
        {
            static const drovo_wstring s_empty(u"");
            return s_empty;
        }

        drovo_wstring Flag(bool in_value) { return drovo_wstring(in_value ? u"1" : u"0"); }
    }

    DSSSLConfiguration::DSSSLConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log,
                                           bool in_enableMinTlsDlgElement,
                                           const DSSSLConfigurationSettings* in_settings, std::int32_t in_configType,
                                           IDSInstaller* in_installer)
        : m_configMap(in_configMap), m_lastUserSelectedSsl(u"0"), m_log(in_log), m_sslSettings(in_settings),
          m_enableMinTlsDlgElement(in_enableMinTlsDlgElement)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DSSSLConfiguration", "+++++ enter +++++");
        // IsTwoWaySSLEnabled is false without a settings record, so the right-hand test never goes
        // through a null pointer.
        if (IsTwoWaySSLEnabled() && (nullptr != m_sslSettings->m_clientKeyPwdSettings))
        {
            const DSUidPwdSettings& keyPwdSettings = *m_sslSettings->m_clientKeyPwdSettings;
            m_clientKeyPwdConfig = std::make_unique<DSUidPwdConfiguration>(m_configMap, m_log, in_configType,
                                                                           keyPwdSettings, in_installer);
            if (!keyPwdSettings.m_isPwdRequired)
            {
                m_clientKeyPwdConfig->SetPwdOptional();
            }
            m_clientKeyPwdConfig->SetParentDlgName(drovo_wstring(u"SSL Options dialog"));
        }
    }

    DSSSLConfiguration::~DSSSLConfiguration()
    {
        // A destructor is noexcept by default: an exception leaving it, even from logging, would
        // end the process, hence the swallowing form of the macro.
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~DSSSLConfiguration", "+++++ enter +++++");
    }

    // With the prefix "A_", Ssl gives "A_SSL"; without a settings record it gives "SSL".
    drovo_wstring DSSSLConfiguration::KeyOf(Option in_option) const
    {
        return (nullptr == m_sslSettings) ? NameOf(in_option) : m_sslSettings->m_keyPrefix + NameOf(in_option);
    }

    // The alternate key counts only when the option's own key is absent: an own key with an empty
    // text still wins. The result refers to the text inside the map, so a later Set of that key
    // changes it and erasing the key ends it; copy it to keep it longer.
    const drovo_wstring& DSSSLConfiguration::Get(Option in_option) const
    {
        auto found = m_configMap->find(KeyOf(in_option));
        if ((m_configMap->end() == found) && (nullptr != m_sslSettings) &&
            (nullptr != m_sslSettings->m_alternateKeyPrefix))
        {
            found = m_configMap->find(*m_sslSettings->m_alternateKeyPrefix + NameOf(in_option));
        }
        return (m_configMap->end() == found) ? EmptyValue() : found->second;
    }

    // A value under the alternate key stays in the map, but Get no longer reaches it once the
    // option's own key exists.
    void DSSSLConfiguration::Set(Option in_option, const drovo_wstring& in_value)
    {
        m_configMap->insert_or_assign(KeyOf(in_option), in_value);
    }

    // Without in_remember the change is a passing one, which LoadLastUserSelectedSslConfig can
    // undo. With it, that method brings back in_value.
    void DSSSLConfiguration::SetSsl(const drovo_wstring& in_value, bool in_remember)
    {
        Set(Option::Ssl, in_value);
        if (in_remember)
        {
            m_lastUserSelectedSsl = in_value;
        }
    }

    drovo_wstring DSSSLConfiguration::GetDefaultTrustedCerts()
    {
        return drovo_wstring(DefaultTrustedCertsFile());
    }

    void DSSSLConfiguration::GetDefaultDriverProperties(DSDefaultList& io_defaults) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetDefaultDriverProperties", "+++++ enter +++++");
        bool allowInvalidCa = false;
        if (!DSProductHelper::GetBooleanProductSetting(KeyOf(Option::AllowInvalidCaCert), allowInvalidCa))
        {
            // Set again so that the default is "0" whatever the failed call left in the variable.
            allowInvalidCa = false;
        }
        // Only m_isSSLOnByDefault turns this default to "1"; m_isSSLForced has no say here, and
        // without a settings record it is "0".
        io_defaults.emplace_back(KeyOf(Option::Ssl), Flag((nullptr != m_sslSettings) && m_sslSettings->m_isSSLOnByDefault));
        io_defaults.emplace_back(KeyOf(Option::AllowHostNameCNMismatch), Flag(false));
        io_defaults.emplace_back(KeyOf(Option::AllowSelfSignedServerCert), Flag(false));
        io_defaults.emplace_back(KeyOf(Option::UseSystemTrustStore),
                                 Flag(DSProductHelper::IsUseSystemTrustStoreDefault()));
        io_defaults.emplace_back(KeyOf(Option::CheckCertRevocation), Flag(DSProductHelper::IsCheckCertRevocation()));
        io_defaults.emplace_back(KeyOf(Option::AllowInvalidCaCert), Flag(allowInvalidCa));
        if (IsTwoWaySSLEnabled())
        {
            io_defaults.emplace_back(KeyOf(Option::TwoWaySsl), Flag(false));
        }
        if (m_enableMinTlsDlgElement)
        {
            io_defaults.emplace_back(KeyOf(Option::MinTls),
                                     drovo_wstring::CreateFromUTF8(DSSSLHelperMethods::GetDefaultMinTlsText()));
        }
        if (m_clientKeyPwdConfig)
        {
            m_clientKeyPwdConfig->GetDefaultDriverProperties(io_defaults);
        }
    }

    void DSSSLConfiguration::InitializeAfterLoad()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeAfterLoad", "+++++ enter +++++");
        // Looks up the option's own key rather than calling Get, so a value found only under the
        // alternate prefix is not remembered. A text such as "true" is passed over too, and the
        // earlier choice stands, which is "0" from the constructor until something replaces it.
        const auto found = m_configMap->find(KeyOf(Option::Ssl));
        if ((m_configMap->end() != found) &&
            ((found->second == drovo_wstring(u"1")) || (found->second == drovo_wstring(u"0"))))
        {
            m_lastUserSelectedSsl = found->second;
        }
        if (m_clientKeyPwdConfig)
        {
            m_clientKeyPwdConfig->InitializeAfterLoad();
        }
    }

    void DSSSLConfiguration::FinalizeBeforeSave()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FinalizeBeforeSave", "+++++ enter +++++");
        if (IsTwoWaySSLEnabled())
        {
            if (m_clientKeyPwdConfig)
            {
                m_clientKeyPwdConfig->FinalizeBeforeSave();
            }
            return;
        }
        // Without two-way SSL nothing here protects a client key password: it is saved only where
        // the owner seals it.
        if ((nullptr == m_sslSettings) || !m_sslSettings->m_isClientKeyPwdSealedByOwner)
        {
            m_configMap->erase(KeyOf(Option::ClientPrivateKeyPassword));
        }
        // The encrypted form goes even where the owner seals the password. It is not in the option
        // table, so the prefix is joined by hand just as KeyOf does it. Erasing an absent key does
        // nothing.
        const drovo_wstring encryptedName(u"EncryptedClientPrivateKeyPWD");
        m_configMap->erase((nullptr == m_sslSettings) ? encryptedName : m_sslSettings->m_keyPrefix + encryptedName);
    }

    void DSSSLConfiguration::LoadLastUserSelectedSslConfig()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadLastUserSelectedSslConfig", "+++++ enter +++++");
        // Replaces whatever the map holds, and adds the key when it is absent; if no choice was
        // ever remembered this writes "0".
        Set(Option::Ssl, m_lastUserSelectedSsl);
    }

    void DSSSLConfiguration::ShowPwdNotSavedInfoMsg(IDSDialogPort& io_parent)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "ShowPwdNotSavedInfoMsg", "+++++ enter +++++");
        // Compared as exact text, so an absent or empty value counts as off and no warning
        // appears.
        const drovo_wstring on(u"1");
        if ((GetSsl() == on) && (GetTwoWaySSL() == on) && m_clientKeyPwdConfig)
        {
            m_clientKeyPwdConfig->ShowPwdNotSavedInfoMsg(io_parent);
        }
    }
}
