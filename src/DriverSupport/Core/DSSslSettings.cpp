/*
 * Turns a connection's settings into a filled DSSslSettings, reports which SSL settings a
 * connection may or must supply, and words TLS and certificate failures as driver errors. Values
 * are layered: product settings give the starting point, and the connection's own settings are
 * read over them. The minimum TLS version travels as an in/out code through ApplyProductMinTls and
 * then ParseTlsVersion, so the later call wins when its text is recognised. The same code later
 * selects the OpenSSL context options and the text of a connect error. One process-wide atomic
 * flag holds the fallback answer on whether SSL 2 and SSL 3 are allowed.
 */
#include "DriverSupport/Core/DSSslSettings.h"

#include "DSI/Core/DSIConnection.h"
#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSProductHelper.h"
#include "DriverSupport/Core/DSUidPwdSettingKeys.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"
#include "Support/Immortal.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace Drovo::DriverSupport
{
    namespace
    {
        using Support::drovo_wstring;

        const char* const NS = "Drovo::DriverSupport";
        const char* const CLASS = "DSConnectionUtils";

        // Shared by all connections in the process and atomic because threads may read it while
        // another sets it. It counts only when the product setting is neither "1" nor "0".
        std::atomic<bool> s_ssl2AndSsl3AllowedDefault{false};

        // With the prefix "Proxy" the name "SSL" becomes "ProxySSL"; with an empty prefix it stays
        // "SSL".
        drovo_wstring Prefixed(const drovo_wstring& in_prefix, const char* in_name)
        {
            return in_prefix.IsEmpty() ? drovo_wstring(in_name) : in_prefix + drovo_wstring(in_name);
        }

        // Builds the setting names for one call from the caller's prefixes, so that the reading
        // and the updating code spell them alike.
        struct KeyNames
        {
            // A reference, not a copy: the keys must outlive this object. A temporary passed as an
            // argument does, since it lives until the call returns.
            const DSSslSettingKeys& m_keys;
            drovo_wstring Main(const char* in_name) const { return Prefixed(m_keys.m_keyPrefix, in_name); }
            drovo_wstring Alternate(const char* in_name) const
            {
                // A null pointer means there is no alternate name and gives a default-constructed
                // string. A prefix that is present but empty is different: it gives the bare
                // setting name.
                return (nullptr == m_keys.m_alternateKeyPrefix) ? drovo_wstring()
                                                                : Prefixed(*m_keys.m_alternateKeyPrefix, in_name);
            }
        };
    }

    // These two fields start from the product's configuration, before any connection setting is
    // read over them.
    DSSslSettings::DSSslSettings()
        : m_useSystemTrustStore(DSProductHelper::IsUseSystemTrustStoreDefault()),
          m_checkCertRevocation(DSProductHelper::IsCheckCertRevocation())
    {
    }

    // Words the last verification failure and throws it. m_lastVerifyError has two meanings: with
    // the system trust store it is a mask of chain flags, otherwise it is an OpenSSL verify code.
    // If no text results, the method returns normally, so a caller must be ready to go on after
    // it.
    void DSSslSettings::ThrowSslErrorMessage() const
    {
        std::string message;
        if (m_useSystemTrustStore)
        {
            for (const auto& [flag, text] : DSSSLHelperMethods::GetCertChainErrorTexts())
            {
                // Several flags can be set at once and each adds its own line. A value of 0x21
                // matches 0x1 and 0x20, giving the "not time valid" line and then the "untrusted
                // root" line, as the map is ordered by flag. The cast lets the top bit be tested
                // like the others.
                if (0 != (static_cast<std::uint32_t>(m_lastVerifyError) & flag))
                {
                    message += "\r\n-" + text.GetAsUTF8();
                }
            }
        }
        else if (0 != m_lastVerifyError)
        {
            // An OpenSSL code names a single error, so it is looked up whole instead of bit by
            // bit. Zero is X509_V_OK and is excluded above, because it too has a text and would be
            // thrown as an error.
            message = X509_verify_cert_error_string(m_lastVerifyError);
        }
        if (!message.empty())
        {
            DROVO_THROW(Support::MakeError(DSMessage::SslErrorMessage, {drovo_wstring::CreateFromUTF8(message)}));
        }
    }

    // Changes io_code only when the text is recognised; null or unknown text leaves the caller's
    // value in place, and the layering of defaults rests on that. The short forms count minor
    // versions, so "1" means TLS 1.1, not 1.0. " 1.2 " is accepted after trimming, while "TLS 1.2"
    // matches nothing.
    void DSSSLHelperMethods::ParseTlsVersion(const drovo_wstring& in_text, std::int32_t& io_code)
    {
        if (in_text.IsNull())
        {
            return;
        }
        // Trim and ToLower work in place, so they run on a copy of the constant input.
        drovo_wstring text = in_text;
        text.Trim();
        text.ToLower();
        const std::string value = text.GetAsUTF8();
        if (("1.0" == value) || ("0" == value))
        {
            io_code = DS_TLS_1_0;
        }
        else if (("1.1" == value) || ("1" == value))
        {
            io_code = DS_TLS_1_1;
        }
        else if (("1.2" == value) || ("2" == value))
        {
            io_code = DS_TLS_1_2;
        }
        else if ("unrestricted" == value)
        {
            io_code = DS_TLS_UNRESTRICTED;
        }
    }

    // Overwrites io_code with the product's minimum, if one is set and recognised. Call it before
    // parsing a connection's own setting, or the product value would replace the user's choice.
    void DSSSLHelperMethods::ApplyProductMinTls(std::int32_t& io_code)
    {
        const drovo_wstring& product = DSProductHelper::GetProductSetting(drovo_wstring("min-tls"));
        if (!product.IsEmpty())
        {
            ParseTlsVersion(product, io_code);
        }
    }

    std::string DSSSLHelperMethods::GetDefaultMinTlsText()
    {
        std::int32_t code = DS_TLS_1_2;
        ApplyProductMinTls(code);
        // GetTlsVersionText has no text for the unrestricted code, so that case is answered here
        // first.
        return (DS_TLS_UNRESTRICTED == code) ? std::string("unrestricted") : GetTlsVersionText(code);
    }

    std::string DSSSLHelperMethods::GetTlsVersionText(std::int32_t in_code)
    {
        switch (in_code)
        {
            case DS_TLS_1_0:
                return "1.0";
            case DS_TLS_1_1:
                return "1.1";
            case DS_TLS_1_2:
                return "1.2";
            // Codes without a version number give an empty string, not an error.
            default:
                return std::string();
        }
    }

    // Rewrites a typed minimum into its standard form. With a product default of 1.2, "1" becomes
    // "1.1" and "abc" becomes "1.2". "Unrestricted" is kept, in lower case, only where SSL 2 and
    // SSL 3 are allowed; otherwise the product default takes its place.
    void DSSSLHelperMethods::NormalizeMinTlsText(drovo_wstring& io_text)
    {
        std::int32_t productDefault = DS_TLS_1_2;
        ApplyProductMinTls(productDefault);
        // Starting from the product default means that text ParseTlsVersion doesn't recognise ends
        // up as that default.
        std::int32_t code = productDefault;
        ParseTlsVersion(io_text, code);
        if (DS_TLS_UNRESTRICTED == code)
        {
            if (IsSsl2AndSsl3Allowed())
            {
                io_text = drovo_wstring("unrestricted");
                return;
            }
            code = productDefault;
        }
        io_text = drovo_wstring(GetTlsVersionText(code));
    }

    // A product setting of exactly "1" or "0" decides the matter. Null or other text falls through
    // to the process-wide default.
    bool DSSSLHelperMethods::IsSsl2AndSsl3Allowed()
    {
        const drovo_wstring& product = DSProductHelper::GetProductSetting(drovo_wstring("allow-ssl2-and-ssl3"));
        if (!product.IsNull() && product.IsEqual(drovo_wstring("1")))
        {
            return true;
        }
        if (!product.IsNull() && product.IsEqual(drovo_wstring("0")))
        {
            return false;
        }
        return s_ssl2AndSsl3AllowedDefault.load();
    }

    // Takes effect from the next query on, for the whole process, but has no influence where the
    // product setting is "1" or "0".
    void DSSSLHelperMethods::SetSsl2AndSsl3AllowedDefault(bool in_allowed)
    {
        s_ssl2AndSsl3AllowedDefault.store(in_allowed);
    }

    // Builds the mask of protocol versions to switch off. TLS 1.0 gives 0x02000000, TLS 1.1 gives
    // 0x06000000 and TLS 1.2 gives 0x16000000.
    std::uint32_t DSSSLHelperMethods::GetSslContextOptions(std::int32_t in_code)
    {
        std::uint32_t options = 0x02000000; // SSL_OP_NO_SSLv3
        // Both conditions are needed to drop the SSL 3 bar: the minimum must be unrestricted and
        // the older protocols must be allowed. An unrestricted minimum alone still keeps SSL 3
        // off.
        if (IsSsl2AndSsl3Allowed() && (DS_TLS_UNRESTRICTED == in_code))
        {
            options = 0;
        }
        // Each option bit switches off one version only, so a minimum has to name every TLS
        // version below it. That is why 1.2 sets two bits where 1.1 sets one.
        if (DS_TLS_1_1 == in_code)
        {
            options |= 0x04000000; // SSL_OP_NO_TLSv1
        }
        else if (DS_TLS_1_2 == in_code)
        {
            options |= 0x14000000; // SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1
        }
        return options;
    }

    // Chooses a message for a failed connect from the minimum in force, and leaves by throwing on
    // both paths. The two messages for an unrestricted minimum take no parameter; the
    // lower-than-minimum message takes one, the version text.
    void DSSSLHelperMethods::ThrowMinTlsConnectError(std::int32_t in_code, std::int32_t in_componentId)
    {
        std::vector<drovo_wstring> parameters;
        DSMessage id = DSMessage::SslConnectErrorLowerThanMinTls;
        if (DS_TLS_UNRESTRICTED == in_code)
        {
            id = IsSsl2AndSsl3Allowed() ? DSMessage::SslConnectionToNonSslServer
                                        : DSMessage::SslConnectErrorSsl2AndSsl3NotAllowed;
        }
        else if ((in_code >= DS_TLS_1_0) && (in_code <= DS_TLS_1_2))
        {
            parameters.push_back(drovo_wstring("TLS " + GetTlsVersionText(in_code)));
        }
        else
        {
            // A code outside the known range is printed as a raw number, since GetTlsVersionText
            // would give an empty string for it.
            parameters.push_back(drovo_wstring("Internal TLS version " + std::to_string(in_code)));
        }
        if (DS_COMPONENT_ID == in_componentId)
        {
            DROVO_THROW(Support::MakeError(id, parameters));
        }
        // The caller's own message file holds the same key.
        const Support::MessageRow<DSMessage>& row = RowOf(id);
        // For another component the error is built by hand, so that it carries the caller's
        // component id with the state and key of this driver's message row.
        DROVO_THROW(Support::ErrorException(row.m_state, in_componentId, row.Key(), parameters));
    }

    void DSSSLHelperMethods::ThrowMinTlsConnectError(const DSSslSettings& in_settings)
    {
        ThrowMinTlsConnectError(in_settings.m_minTls, DS_COMPONENT_ID);
    }

    std::int32_t DSSSLHelperMethods::GetSslConnIndex()
    {
        // Each call to CRYPTO_get_ex_new_index reserves a fresh slot, so it must run once per
        // process; the function-level static ensures that, also between threads. Data stored on an
        // SSL object under this index can be found again only with the same index. The callbacks
        // are null, so OpenSSL does not free what is stored there.
        static const std::int32_t index = CRYPTO_get_ex_new_index(
            CRYPTO_EX_INDEX_SSL, 0, const_cast<char*>("sslConn index"), nullptr, nullptr, nullptr);
        return index;
    }

    // Maps each chain flag to its sentence. ThrowSslErrorMessage tests the keys as bits against
    // the stored mask, so a new key must be a bit mask too, not an ordinary error number.
    const std::map<std::uint32_t, drovo_wstring>& DSSSLHelperMethods::GetCertChainErrorTexts()
    {
        static const Support::Immortal<std::map<std::uint32_t, drovo_wstring>> texts = []
        {
            const std::pair<std::uint32_t, const char*> rows[] = {
                {0x1, "This certificate or one of the certificates in the certificate chain is not time valid."},
                {0x4,
                 "Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
                {0x8, "The certificate or one of the certificates in the certificate chain does not have a valid "
                      "signature."},
                {0x10, "The certificate or certificate chain is not valid for its proposed usage."},
                {0x20, "The certificate or certificate chain is based on an untrusted root."},
                {0x40,
                 "The revocation status of the certificate or one of the certificates in the certificate chain is "
                 "unknown."},
                {0x80, "One of the certificates in the chain was issued by a certification authority that the original "
                       "certificate had certified."},
                {0x100, "One of the certificates has an extension that is not valid."},
                {0x200, "The certificate or one of the certificates in the certificate chain has a policy constraints "
                        "extension, and one of the issued certificates has a disallowed policy mapping extension or "
                        "does not have a required issuance policies extension."},
                {0x400, "The certificate or one of the certificates in the certificate chain has a basic constraints "
                        "extension, and either the certificate cannot be used to issue other certificates, or the "
                        "chain path length has been exceeded."},
                {0x800, "The certificate or one of the certificates in the certificate chain has a name constraints "
                        "extension that is not valid."},
                {0x1000, "The certificate or one of the certificates in the certificate chain has a name constraints "
                         "extension that contains unsupported fields."},
                {0x2000, "The certificate or one of the certificates in the certificate chain has a name constraints "
                         "extension and a name constraint is missing for one of the name choices in the end "
                         "certificate."},
                {0x4000, "The certificate or one of the certificates in the certificate chain has a name constraints "
                         "extension, and there is not a permitted name constraint for one of the name choices in the "
                         "end certificate."},
                {0x8000, "The certificate or one of the certificates in the certificate chain has a name constraints "
                         "extension, and one of the name choices in the end certificate is explicitly excluded."},
                {0x10000, "The certificate chain is not complete."},
                {0x20000, "A certificate trust list (CTL) used to create this chain was not time valid."},
                {0x40000, "A CTL used to create this chain did not have a valid signature."},
                {0x80000, "A CTL used to create this chain is not valid for this usage."},
                {0x100000,
                 "The certificate has not been signed with a strong signature algorithm Windows 8 and Windows "
                 "Server 2012:  Support for this flag begins."},
                {0x1000000, "The revocation status of the certificate or one of the certificates in the certificate "
                            "chain is either offline or stale."},
                {0x2000000, "The end certificate does not have any resultant issuance policies, and one of the issuing "
                            "certification authority certificates has a policy constraints extension requiring it."},
                {0x4000000, "The certificate is explicitly distrusted Windows Vista and Windows Server 2008:  Support "
                            "for this flag begins."},
                {0x8000000, "The certificate does not support a critical extension Windows Vista and Windows Server "
                            "2008:  Support for this flag begins."},
                {DS_CERT_TRUST_NO_CHAIN, "The certificate chain could not be created."},
            };
            // Adding or removing a row stops the build until this count is changed with it.
            static_assert(25 == std::size(rows), "every certificate-chain flag has its text");
            std::map<std::uint32_t, drovo_wstring> table;
            for (const auto& [flag, text] : rows)
            {
                // emplace keeps the first entry for a key, so a repeated flag would lose its
                // second text without the row count above noticing.
                table.emplace(flag, drovo_wstring(text));
            }
            return table;
        }();
        return texts;
    }

    // Reads in an order that matters: whether SSL is on, then the flags, then the trusted
    // certificates that depend on them, then the minimum TLS version, and last the client
    // certificate and key. Each of the early returns leaves the later fields as the caller passed
    // them in.
    void DSConnectionUtils::ReadSslConnectionSettings(const SettingsMap& in_settings, DSSslSettings& io_ssl,
                                                      Support::ILogger* in_log, const DSSslSettingKeys& in_keys,
                                                      bool in_forceSsl, const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadSslConnectionSettings", "unused");
        const KeyNames names{in_keys};
        // Set before the SSL check, so this field gets the caller's default even when SSL turns
        // out to be off.
        io_ssl.m_allowDetailedSSLErrorMessages = in_keys.m_allowDetailedSSLErrorMessagesDefault;
        // A forced connection does not look at the "SSL" setting at all, so a user cannot switch
        // SSL off there.
        if (in_forceSsl)
        {
            io_ssl.m_ssl = true;
        }
        else
        {
            // Unlike the flags below, "SSL" is looked up under its main name only, with no
            // alternate.
            ReadBooleanSetting(names.Main("SSL"), in_settings, &io_ssl.m_ssl, false, in_log, in_options);
        }
        if (!io_ssl.m_ssl)
        {
            return;
        }
        auto readFlag = [&](const char* in_name, bool& io_flag)
        {
            ReadBooleanSetting(names.Main(in_name), in_settings, &io_flag, false, in_log, in_options,
                               names.Alternate(in_name));
        };
        readFlag("AllowSelfSignedServerCert", io_ssl.m_allowSelfSignedServerCert);
        readFlag("AllowHostNameCNMismatch", io_ssl.m_allowHostNameCNMismatch);
        readFlag("UseSystemTrustStore", io_ssl.m_useSystemTrustStore);
        readFlag("IsSystemTrustStoreAlwaysAllowSelfSigned", io_ssl.m_isSystemTrustStoreAlwaysAllowSelfSigned);
        readFlag("AllowInvalidCACert", io_ssl.m_allowInvalidCACert);
        readFlag("CheckCertRevocation", io_ssl.m_checkCertRevocation);
        readFlag("AllowMissingCRLDistributionPoints", io_ssl.m_allowMissingCRLDistributionPoints);
        readFlag("AllowDetailedSSLErrorMessages", io_ssl.m_allowDetailedSSLErrorMessages);
        readFlag("AllowSSlNewErrorMessage", io_ssl.m_allowSslNewErrorMessage);
        // A certificate file matters only when the system trust store is not used, so
        // UseSystemTrustStore must have been read by now.
        if (!io_ssl.m_useSystemTrustStore)
        {
            ReadUTF8StringSetting(names.Main("TrustedCerts"), in_settings, &io_ssl.m_trustedCerts, false, in_log,
                                  in_options, names.Alternate("TrustedCerts"));
            if (io_ssl.m_trustedCerts.empty())
            {
                io_ssl.m_trustedCerts = DefaultTrustedCertsFile();
            }
        }
        // Runs after AllowSelfSignedServerCert has been read, because it overrides a false given
        // there. Without the system trust store the second flag has no effect here.
        if (io_ssl.m_useSystemTrustStore && io_ssl.m_isSystemTrustStoreAlwaysAllowSelfSigned)
        {
            io_ssl.m_allowSelfSignedServerCert = true;
        }
        readFlag("EnableErrorMessageStandardization", io_ssl.m_enableErrorMessageStandardization);
        // The product's minimum goes in first and the connection's Min_TLS over it. With a product
        // value of "1.1", a Min_TLS of "1.2" gives TLS 1.2, while "abc" leaves TLS 1.1.
        DSSSLHelperMethods::ApplyProductMinTls(io_ssl.m_minTls);
        drovo_wstring minTls;
        if (ReadSetting(names.Main("Min_TLS"), in_settings, &minTls, false, in_log, in_options,
                        names.Alternate("Min_TLS")))
        {
            DSSSLHelperMethods::ParseTlsVersion(minTls, io_ssl.m_minTls);
        }
        // For a driver without two-way SSL, TwoWaySSL and the client settings are not read, even
        // if the user supplies them.
        if (!in_keys.m_isTwoWaySslSupported)
        {
            return;
        }
        readFlag("TwoWaySSL", io_ssl.m_twoWaySsl);
        if (!io_ssl.m_twoWaySsl)
        {
            return;
        }
        // The private key's setting names come from the caller. Their absence is an error only
        // once two-way SSL is switched on, so a caller that leaves them null can still make
        // one-way connections.
        if (nullptr == in_keys.m_privateKeyKeys)
        {
            DROVO_THROW(Support::MakeError(DSMessage::ClientPrivateKeyPropsNeeded));
        }
        ReadUTF8StringSetting(names.Main("ClientCert"), in_settings, &io_ssl.m_clientCert, true, in_log, in_options,
                              names.Alternate("ClientCert"));
        // The key and its password go through the reader for user names and passwords, under the
        // names in m_privateKeyKeys. The pair carries them there, and the results are moved back
        // into io_ssl afterwards.
        Credentials privateKey(io_ssl.m_clientPrivateKey, io_ssl.m_clientPrivateKeyPwd);
        ReadUidPwdConnectionSettings(in_settings, privateKey, in_log, *in_keys.m_privateKeyKeys, in_options);
        io_ssl.m_clientPrivateKey = std::move(privateKey.first);
        io_ssl.m_clientPrivateKeyPwd = std::move(privateKey.second);
    }

    void DSConnectionUtils::ReadSslConnectionSettings(const SettingsMap& in_settings, DSSslSettings& io_ssl,
                                                      Support::ILogger* in_log, bool in_forceSsl,
                                                      const DSSettingReadOptions& in_options)
    {
        // The temporary key set lives until this call returns, which is as long as the reference
        // kept in KeyNames needs it.
        ReadSslConnectionSettings(in_settings, io_ssl, in_log, DSSslSettingKeys(), in_forceSsl, in_options);
    }

    // Fills io_responses with what a connection may or must supply; it does not produce a
    // DSSslSettings. The client certificate and key are asked for only when two-way SSL is both
    // supported and switched on.
    void DSConnectionUtils::UpdateSslConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                        Support::ILogger* in_log, const DSSslSettingKeys& in_keys,
                                                        const DSSettingReadOptions& in_options)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "UpdateSslConnectionSettings", "unused");
        const KeyNames names{in_keys};
        for (const char* name : {"SSL", "AllowSelfSignedServerCert", "AllowHostNameCNMismatch", "TrustedCerts",
                                 "UseSystemTrustStore", "CheckCertRevocation"})
        {
            DSI::DSIConnection::VerifyOptionalSetting(names.Main(name), in_settings, io_responses, true);
        }
        if (!in_keys.m_isTwoWaySslSupported)
        {
            return;
        }
        DSI::DSIConnection::VerifyOptionalSetting(names.Main("TwoWaySSL"), in_settings, io_responses, true);
        // A local value used only to decide which responses follow; it starts as false, so two-way
        // SSL has to be switched on by the read.
        bool twoWay = false;
        ReadBooleanSetting(names.Main("TwoWaySSL"), in_settings, &twoWay, false, in_log, in_options,
                           names.Alternate("TwoWaySSL"));
        if (twoWay)
        {
            // The certificate and the private key are required here but the key's password is
            // optional, as a key need not be encrypted. These names are fixed, while
            // ReadSslConnectionSettings takes the key's names from m_privateKeyKeys, so a change
            // to one should be checked against the other.
            VerifyRequiredSetting(names.Main("ClientCert"), in_settings, io_responses, in_log, in_options,
                                  names.Alternate("ClientCert"));
            VerifyRequiredSetting(names.Main("ClientPrivateKey"), in_settings, io_responses, in_log, in_options,
                                  names.Alternate("ClientPrivateKey"));
            DSI::DSIConnection::VerifyOptionalSetting(names.Main("ClientPrivateKeyPWD"), in_settings, io_responses,
                                                      true);
        }
    }

    void DSConnectionUtils::UpdateSslConnectionSettings(const SettingsMap& in_settings, ResponseMap& io_responses,
                                                        Support::ILogger* in_log)
    {
        UpdateSslConnectionSettings(in_settings, io_responses, in_log, DSSslSettingKeys(), DSSettingReadOptions());
    }

    // Reads just the minimum TLS version, by the same layering as the full reader but under the
    // plain name "Min_TLS", with no prefix or alternate. The caller's starting value survives if
    // neither source gives recognised text.
    void DSConnectionUtils::ReadMinTlsConnectionSettings(const SettingsMap& in_settings, std::int32_t& io_minTls,
                                                         Support::ILogger* in_log)
    {
        ENTRANCE_LOG(in_log, NS, CLASS, "ReadMinTlsConnectionSettings", "unused");
        DSSSLHelperMethods::ApplyProductMinTls(io_minTls);
        const Support::Variant* value = nullptr;
        // The pointer starts as null and is followed only when the lookup reports a find.
        if (DSI::DSIConnection::GetSettingFromMap(drovo_wstring("Min_TLS"), in_settings, value))
        {
            DSSSLHelperMethods::ParseTlsVersion(value->GetWStringValue(), io_minTls);
        }
    }

    // Picks the certificate file when the user names none: first the one in the driver's own
    // folder, then the one named by OpenSSL's environment variable, then OpenSSL's built-in path.
    // The last two are returned without a check that the file exists.
    std::string DefaultTrustedCertsFile()
    {
        const drovo_wstring& folder = GetDriverModuleDirectory();
        if (!folder.IsNull())
        {
            // No separator is added, so the folder text has to end in one already.
            const std::string beside = (folder + drovo_wstring("cacerts.pem")).GetAsPlatformString();
            struct stat file
            {
            };
            // Only a file that is truly absent lets the search go on. If stat fails for another
            // reason, such as EACCES, the path is still returned, so the trouble shows up when the
            // file is loaded instead of trust moving quietly to another file. errno is examined
            // only after stat has failed, when it is meaningful.
            if ((0 == ::stat(beside.c_str(), &file)) || ((ENOENT != errno) && (ENOTDIR != errno)))
            {
                return beside;
            }
        }
        // secure_getenv: a set-user-ID program never lets its caller choose whom it trusts.
        const char* named = ::secure_getenv(X509_get_default_cert_file_env());
        // A variable that is set but empty counts as unset, so the built-in path is used for both.
        return ((nullptr != named) && ('\0' != named[0])) ? std::string(named)
                                                          : std::string(X509_get_default_cert_file());
    }
}
