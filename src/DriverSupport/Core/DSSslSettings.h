// DSSslSettings: a connection's TLS options with the few transfer members the REST client fills
// itself (copied by each HTTP client; the shared proxy and client object are shared by copies).
// DSSslSettingKeys: how the TLS keys are named. DSSSLHelperMethods: the minimum TLS version (its
// texts, the product default, the OpenSSL option mask) and the errors of a failed handshake.
// TLS version codes: 0 "1.0", 1 "1.1", 2 "1.2", 3 "unrestricted".
#ifndef DROVO_DRIVERSUPPORT_CORE_DSSSLSETTINGS_H
#define DROVO_DRIVERSUPPORT_CORE_DSSSLSETTINGS_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Drovo::DriverSupport
{
    class Proxy;
    struct DSUidPwdSettingKeys;

    enum DSTlsVersion : std::int32_t
    {
        DS_TLS_1_0 = 0,
        DS_TLS_1_1 = 1,
        DS_TLS_1_2 = 2,
        DS_TLS_UNRESTRICTED = 3
    };

    // The driver's own certificate-chain flag: no chain could be built at all.
    inline constexpr std::uint32_t DS_CERT_TRUST_NO_CHAIN = 0x10000000;

    struct DSSslSettings
    {
        // The trust-store and revocation defaults come from the product settings.
        DSSslSettings();

        // Returns when nothing was recorded; otherwise throws "DSSslErrorMessage" with the texts of
        // the recorded chain flags (system trust store) or OpenSSL's text of the verification code.
        void ThrowSslErrorMessage() const;

        Support::drovo_wstring m_serverHost;
        std::shared_ptr<void> m_clientShared;
        bool m_isRevocationRecheckEnabled = false;
        std::string m_trustedCerts;
        // How long the TrustedCerts file (a pipe, perhaps) may take to read: the connection's
        // Timeout; 0 waits without limit.
        std::uint32_t m_trustedCertsTimeoutMs = 300000;
        std::string m_clientCert;
        std::string m_clientPrivateKey;
        std::string m_clientPrivateKeyPwd;
        std::int32_t m_minTls = DS_TLS_1_2;
        bool m_ssl = false;
        bool m_twoWaySsl = false;
        bool m_allowInvalidCACert = false;
        bool m_allowSelfSignedServerCert = false;
        bool m_isSystemTrustStoreAlwaysAllowSelfSigned = false;
        bool m_allowHostNameCNMismatch = false;
        bool m_useSystemTrustStore;
        bool m_checkCertRevocation;
        bool m_allowMissingCRLDistributionPoints = false;
        bool m_enableErrorMessageStandardization = true;
        bool m_allowDetailedSSLErrorMessages = false;
        std::int32_t m_lastVerifyError = 0;
        bool m_allowSslNewErrorMessage = false;
        std::shared_ptr<Proxy> m_proxy;
        bool m_followRedirects = false;
    };

    // The trusted-certificates file of a connection whose settings name none: "cacerts.pem" beside
    // the driver library when that file is there, else the platform's bundle of certificate
    // authorities, the file OpenSSL trusts by default (the SSL_CERT_FILE environment variable names
    // another; on Debian /usr/lib/ssl/cert.pem, the bundle of the ca-certificates package). Only
    // whom TLS peer verification trusts is chosen here: it is never switched off. A "cacerts.pem"
    // that is there but cannot be read stays the choice, so that the refusal names it.
    std::string DefaultTrustedCertsFile();

    struct DSSslSettingKeys
    {
        // Names of the client private key and its password; not owned, may be null.
        const DSUidPwdSettingKeys* m_privateKeyKeys = nullptr;
        Support::drovo_wstring m_keyPrefix;
        // When given, prefix + key name is the alternate key of each read; not owned.
        const Support::drovo_wstring* m_alternateKeyPrefix = nullptr;
        bool m_isTwoWaySslSupported = false;
        bool m_allowDetailedSSLErrorMessagesDefault = false;
    };

    class DSSSLHelperMethods
    {
    public:
        // Trimmed and lower-cased: "1.0"/"0", "1.1"/"1", "1.2"/"2", "unrestricted"; any other text
        // (null included) leaves the code.
        static void ParseTlsVersion(const Support::drovo_wstring& in_text, std::int32_t& io_code);
        // The product setting "min-tls", when given.
        static void ApplyProductMinTls(std::int32_t& io_code);
        static std::string GetDefaultMinTlsText();
        // "1.0", "1.1", "1.2", or empty.
        static std::string GetTlsVersionText(std::int32_t in_code);
        static void NormalizeMinTlsText(Support::drovo_wstring& io_text);
        // The product setting "allow-ssl2-and-ssl3" ("1"/"0"), else the process-wide default.
        static bool IsSsl2AndSsl3Allowed();
        static void SetSsl2AndSsl3AllowedDefault(bool in_allowed);
        static std::uint32_t GetSslContextOptions(std::int32_t in_code);
        [[noreturn]] static void ThrowMinTlsConnectError(std::int32_t in_code, std::int32_t in_componentId);
        [[noreturn]] static void ThrowMinTlsConnectError(const DSSslSettings& in_settings);
        // The OpenSSL ex-data index under which a TLS connection carries its DSSslSettings.
        static std::int32_t GetSslConnIndex();
        // Certificate-chain error flag to its text, in ascending flag order.
        static const std::map<std::uint32_t, Support::drovo_wstring>& GetCertChainErrorTexts();
    };
}

#endif
