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
        static_assert(s_keys.size() == static_cast<std::size_t>(DSSSLConfiguration::Option::ClientPrivateKeyPassword) + 1);

        drovo_wstring KeyOf(DSSSLConfiguration::Option in_option)
        {
            return drovo_wstring(s_keys[static_cast<std::size_t>(in_option)]);
        }

        const drovo_wstring& EmptyValue()
        {
            static const drovo_wstring s_empty(u"");
            return s_empty;
        }

        drovo_wstring Flag(bool in_value) { return drovo_wstring(in_value ? u"1" : u"0"); }
    }

    DSSSLConfiguration::DSSSLConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log,
                                           bool in_enableMinTlsDlgElement)
        : m_configMap(in_configMap), m_lastUserSelectedSsl(u"0"), m_log(in_log),
          m_enableMinTlsDlgElement(in_enableMinTlsDlgElement)
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "DSSSLConfiguration", "+++++ enter +++++");
    }

    DSSSLConfiguration::~DSSSLConfiguration()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, CLASS, "~DSSSLConfiguration", "+++++ enter +++++");
    }

    const drovo_wstring& DSSSLConfiguration::Get(Option in_option) const
    {
        const auto found = m_configMap->find(KeyOf(in_option));
        return (m_configMap->end() == found) ? EmptyValue() : found->second;
    }

    void DSSSLConfiguration::Set(Option in_option, const drovo_wstring& in_value)
    {
        m_configMap->insert_or_assign(KeyOf(in_option), in_value);
    }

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
        return DSProductHelper::GetDriverDirectory() + drovo_wstring(u"cacerts.pem");
    }

    void DSSSLConfiguration::GetDefaultDriverProperties(DSDefaultList& io_defaults) const
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "GetDefaultDriverProperties", "+++++ enter +++++");
        bool allowInvalidCa = false;
        if (!DSProductHelper::GetBooleanProductSetting(KeyOf(Option::AllowInvalidCaCert), allowInvalidCa))
        {
            allowInvalidCa = false;
        }
        io_defaults.emplace_back(KeyOf(Option::Ssl), Flag(false));
        io_defaults.emplace_back(KeyOf(Option::TrustedCerts), GetDefaultTrustedCerts());
        io_defaults.emplace_back(KeyOf(Option::AllowHostNameCNMismatch), Flag(false));
        io_defaults.emplace_back(KeyOf(Option::AllowSelfSignedServerCert), Flag(false));
        io_defaults.emplace_back(KeyOf(Option::UseSystemTrustStore),
                                 Flag(DSProductHelper::IsUseSystemTrustStoreDefault()));
        io_defaults.emplace_back(KeyOf(Option::CheckCertRevocation), Flag(DSProductHelper::IsCheckCertRevocation()));
        io_defaults.emplace_back(KeyOf(Option::AllowInvalidCaCert), Flag(allowInvalidCa));
        if (m_enableMinTlsDlgElement)
        {
            io_defaults.emplace_back(KeyOf(Option::MinTls),
                                     drovo_wstring::CreateFromUTF8(DSSSLHelperMethods::GetDefaultMinTlsText()));
        }
    }

    void DSSSLConfiguration::FillTrustedCerts()
    {
        if (GetTrustedCerts().IsEmpty())
        {
            SetTrustedCerts(GetDefaultTrustedCerts());
        }
    }

    void DSSSLConfiguration::InitializeAfterLoad()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "InitializeAfterLoad", "+++++ enter +++++");
        FillTrustedCerts();
        const auto found = m_configMap->find(KeyOf(Option::Ssl));
        if ((m_configMap->end() != found) &&
            ((found->second == drovo_wstring(u"1")) || (found->second == drovo_wstring(u"0"))))
        {
            m_lastUserSelectedSsl = found->second;
        }
    }

    void DSSSLConfiguration::FinalizeBeforeSave()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "FinalizeBeforeSave", "+++++ enter +++++");
        FillTrustedCerts();
        // Nothing here protects a client key password, so none is ever saved.
        m_configMap->erase(KeyOf(Option::ClientPrivateKeyPassword));
        m_configMap->erase(drovo_wstring(u"EncryptedClientPrivateKeyPWD"));
    }

    void DSSSLConfiguration::LoadLastUserSelectedSslConfig()
    {
        ENTRANCE_LOG(m_log, NS, CLASS, "LoadLastUserSelectedSslConfig", "+++++ enter +++++");
        Set(Option::Ssl, m_lastUserSelectedSsl);
    }
}
