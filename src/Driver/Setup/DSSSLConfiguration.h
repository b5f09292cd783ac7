// DSSSLConfiguration: the SSL and TLS options of a data-source configuration. It keeps no values of
// its own: it reads and writes its keys in the owner's map, supplies their defaults and keeps a
// client private key password out of a saved entry unless a password part (asked for by a settings
// record with two-way SSL) or the owner (a settings record that says it seals it) takes charge of it. "TrustedCerts" has no default here and is never
// filled in: an entry names a trust file only when the user chose one, so that a connection
// without it resolves the trust file when it connects (a "cacerts.pem" placed beside the library,
// SSL_CERT_FILE, the platform's bundle), and a path resolved once is never frozen into an entry.
// Without a settings record, as this driver uses it, the keys are the bare option names. Not owned
// data (the map, the logger, the settings record) must outlive the object; one thread.
#ifndef DROVO_DRIVER_SETUP_DSSSLCONFIGURATION_H
#define DROVO_DRIVER_SETUP_DSSSLCONFIGURATION_H

#include "Driver/Setup/DSDSNConfiguration.h"
#include "Driver/Setup/DSUidPwdConfiguration.h"

#include <memory>

namespace Drovo::DriverSupport
{
    // How a driver tailors the SSL options; owned by the driver.
    struct DSSSLConfigurationSettings
    {
        // Keys and protection of the client private key password; may be null.
        const DSUidPwdSettings* m_clientKeyPwdSettings = nullptr;
        // Put before every option name.
        Support::drovo_wstring m_keyPrefix;
        // The getters fall back to the name under this prefix; may be null.
        const Support::drovo_wstring* m_alternateKeyPrefix = nullptr;
        bool m_isTwoWaySSLEnabled = false;
        bool m_isSSLForced = false;
        bool m_isSSLOnByDefault = false;
        // The owner seals the client private key password with its other secrets before the entry
        // is written: without a password part, the save step leaves its key to the owner.
        bool m_isClientKeyPwdSealedByOwner = false;
    };

    class DSSSLConfiguration
    {
    public:
        enum class Option
        {
            Ssl,
            TrustedCerts,
            AllowHostNameCNMismatch,
            AllowSelfSignedServerCert,
            UseSystemTrustStore,
            CheckCertRevocation,
            AllowInvalidCaCert,
            TwoWaySsl,
            MinTls,
            ClientCert,
            ClientPrivateKey,
            ClientPrivateKeyPassword
        };

        // in_configType is handed to the client key password part (see DSUidPwdConfiguration);
        // in_installer, when not null, answers that part's configuration mode.
        DSSSLConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log, bool in_enableMinTlsDlgElement,
                           const DSSSLConfigurationSettings* in_settings = nullptr,
                           std::int32_t in_configType = DS_CONFIG_EXISTING_DSN, IDSInstaller* in_installer = nullptr);
        ~DSSSLConfiguration();

        DSSSLConfiguration(const DSSSLConfiguration&) = delete;
        DSSSLConfiguration& operator=(const DSSSLConfiguration&) = delete;

        // The stored text under the option's key, else under its alternate key, else a shared empty
        // text (no default applies). Setters write the option's key only.
        const Support::drovo_wstring& Get(Option in_option) const;
        void Set(Option in_option, const Support::drovo_wstring& in_value);

        const Support::drovo_wstring& GetSsl() const { return Get(Option::Ssl); }
        // in_remember also makes the value the last one the user chose.
        void SetSsl(const Support::drovo_wstring& in_value, bool in_remember);
        const Support::drovo_wstring& GetTrustedCerts() const { return Get(Option::TrustedCerts); }
        void SetTrustedCerts(const Support::drovo_wstring& in_value) { Set(Option::TrustedCerts, in_value); }
        const Support::drovo_wstring& GetTwoWaySSL() const { return Get(Option::TwoWaySsl); }
        void SetTwoWaySSL(const Support::drovo_wstring& in_value) { Set(Option::TwoWaySsl, in_value); }
        const Support::drovo_wstring& GetClientPrivateKeyPassword() const
        {
            return Get(Option::ClientPrivateKeyPassword);
        }
        void SetClientPrivateKeyPassword(const Support::drovo_wstring& in_value)
        {
            Set(Option::ClientPrivateKeyPassword, in_value);
        }
        const Support::drovo_wstring& GetMinTlsVer() const { return Get(Option::MinTls); }
        void SetMinTlsVer(const Support::drovo_wstring& in_value) { Set(Option::MinTls, in_value); }

        // Appends the defaults (none for "TrustedCerts"); never clears or reorders the list.
        void GetDefaultDriverProperties(DSDefaultList& io_defaults) const;
        // Remembers an "SSL" of exactly "0" or "1" and loads the client key password part.
        void InitializeAfterLoad();
        // With two-way SSL the client key password part decides how its password is stored; else
        // the owner does where the settings record says it seals it; otherwise no client private
        // key password is saved.
        void FinalizeBeforeSave();
        void LoadLastUserSelectedSslConfig();
        // The client key password part's warning, when SSL and two-way SSL are both "1".
        void ShowPwdNotSavedInfoMsg(IDSDialogPort& io_parent);

        bool IsEnableMinTlsDlgElement() const { return m_enableMinTlsDlgElement; }
        bool IsForcedSSL() const { return (nullptr != m_sslSettings) && m_sslSettings->m_isSSLForced; }
        Support::ILogger* GetLog() const { return m_log; }
        // Null unless the settings record asks for two-way SSL with a client key password.
        DSUidPwdConfiguration* GetClientKeyPwdConfiguration() const { return m_clientKeyPwdConfig.get(); }
        // The key of an option, with the record's prefix.
        Support::drovo_wstring KeyOf(Option in_option) const;

        // The file a connection without "TrustedCerts" would trust now ("cacerts.pem" in the driver
        // folder when it is there, else the platform's bundle): for a dialog to show as a hint,
        // never to store, since it is resolved again at every connect.
        static Support::drovo_wstring GetDefaultTrustedCerts();

    private:
        bool IsTwoWaySSLEnabled() const { return (nullptr != m_sslSettings) && m_sslSettings->m_isTwoWaySSLEnabled; }

        std::unique_ptr<DSUidPwdConfiguration> m_clientKeyPwdConfig;
        DSConfigMap* m_configMap;
        Support::drovo_wstring m_lastUserSelectedSsl;
        Support::ILogger* m_log;
        const DSSSLConfigurationSettings* m_sslSettings;
        bool m_enableMinTlsDlgElement;
    };
}

#endif
