// DSSSLConfiguration: the SSL and TLS options of a data-source configuration. It keeps no values of
// its own: it reads and writes its keys in the owner's map, supplies their defaults, fills in the
// default trusted-certificates file and keeps a client private key password out of a saved entry.
// This driver names no key prefix and no client key password handling, so the keys are the bare
// option names. Not owned data (the map, the logger) must outlive the object; one thread.
#ifndef DROVO_DRIVER_SETUP_DSSSLCONFIGURATION_H
#define DROVO_DRIVER_SETUP_DSSSLCONFIGURATION_H

#include "Driver/Setup/DSDSNConfiguration.h"

namespace Drovo::DriverSupport
{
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

        DSSSLConfiguration(DSConfigMap* in_configMap, Support::ILogger* in_log, bool in_enableMinTlsDlgElement);
        ~DSSSLConfiguration();

        // The stored text, or a shared empty text for an absent option (no default applies).
        const Support::drovo_wstring& Get(Option in_option) const;
        void Set(Option in_option, const Support::drovo_wstring& in_value);

        const Support::drovo_wstring& GetSsl() const { return Get(Option::Ssl); }
        // in_remember also makes the value the last one the user chose.
        void SetSsl(const Support::drovo_wstring& in_value, bool in_remember);
        const Support::drovo_wstring& GetTrustedCerts() const { return Get(Option::TrustedCerts); }
        void SetTrustedCerts(const Support::drovo_wstring& in_value) { Set(Option::TrustedCerts, in_value); }
        const Support::drovo_wstring& GetMinTlsVer() const { return Get(Option::MinTls); }
        void SetMinTlsVer(const Support::drovo_wstring& in_value) { Set(Option::MinTls, in_value); }

        // Appends the defaults; never clears or reorders the list.
        void GetDefaultDriverProperties(DSDefaultList& io_defaults) const;
        // Fills an empty "TrustedCerts" and remembers an "SSL" of exactly "0" or "1".
        void InitializeAfterLoad();
        // Fills an empty "TrustedCerts" and erases any client private key password.
        void FinalizeBeforeSave();
        void LoadLastUserSelectedSslConfig();

        bool IsEnableMinTlsDlgElement() const { return m_enableMinTlsDlgElement; }
        bool IsForcedSSL() const { return false; }
        Support::ILogger* GetLog() const { return m_log; }

        // The driver folder followed by "cacerts.pem".
        static Support::drovo_wstring GetDefaultTrustedCerts();

    private:
        void FillTrustedCerts();

        DSConfigMap* m_configMap;
        Support::drovo_wstring m_lastUserSelectedSsl;
        Support::ILogger* m_log;
        bool m_enableMinTlsDlgElement;
    };
}

#endif
