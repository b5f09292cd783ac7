/*
 * Checks how TLS settings travel from connection and product settings into a DSSslSettings, how a
 * minimum version code becomes a mask of OpenSSL context options, and which errors the helpers
 * raise. Reading goes through the fixture's Read, which fills a new object each time, so unset
 * fields show their defaults. Product settings and the SSL_CERT_FILE variable are shared state
 * that influences later reads, so tests set, replace or restore them in a fixed order.
 */
#include "DriverSupport/Core/DSSslSettings.h"

#include "DriverSupport/Core/DSConnectionUtils.h"
#include "DriverSupport/Core/DSMessages.h"
#include "DriverSupport/Core/DSUidPwdSettingKeys.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "DriverSupport/GeneralUtils/DSModuleLocation.h"

#include <openssl/x509.h>

#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

namespace
{
    using namespace Drovo::DriverSupport;
    using Drovo::Support::drovo_wstring;
    using DrovoTest::Settings;

    class DSSslSettingsTest : public DrovoTest::ProductSettingsTest
    {
    protected:
        // Runs one read into a newly built DSSslSettings, so nothing carries over between calls.
        // With in_force the minimum version is read even though the map does not turn SSL on; the
        // version tests depend on that.
        DSSslSettings Read(const DSConnectionUtils::SettingsMap& in_settings, const DSSslSettingKeys& in_keys = {},
                           bool in_force = false)
        {
            DSSslSettings ssl;
            DSConnectionUtils::ReadSslConnectionSettings(in_settings, ssl, nullptr, in_keys, in_force,
                                                         DSSettingReadOptions());
            return ssl;
        }
    };

    TEST_F(DSSslSettingsTest, WithoutSslOnlyTheDetailedMessageDefaultChanges)
    {
        DSSslSettingKeys keys;
        keys.m_allowDetailedSSLErrorMessagesDefault = true;
        // SSL is not switched on, so both settings are ignored: the minimum stays at TLS 1.2
        // despite the "1.0". The detailed-message flag comes from the keys object and applies
        // anyway.
        const DSSslSettings ssl = Read(Settings({{"AllowSelfSignedServerCert", "1"}, {"Min_TLS", "1.0"}}), keys);
        EXPECT_TRUE(ssl.m_allowDetailedSSLErrorMessages);
        EXPECT_FALSE(ssl.m_ssl);
        EXPECT_FALSE(ssl.m_allowSelfSignedServerCert);
        EXPECT_EQ(DS_TLS_1_2, ssl.m_minTls);
        EXPECT_TRUE(ssl.m_trustedCerts.empty());
    }

    // Without "cacerts.pem" beside the driver (none is beside this test program) the platform's
    // bundle is trusted: the file SSL_CERT_FILE names, else OpenSSL's default file.
    TEST_F(DSSslSettingsTest, WithoutTheDriversFileThePlatformBundleIsTheDefault)
    {
        const std::string beside = GetDriverModuleDirectory().GetAsUTF8() + "cacerts.pem";
        // A precondition, not a result: a file at this path would be preferred and make every
        // expectation below wrong.
        ASSERT_NE(0, ::access(beside.c_str(), F_OK)) << beside;
        const char* const saved = std::getenv("SSL_CERT_FILE");
        // The text is copied because a later setenv or unsetenv may invalidate the pointer that
        // getenv returned. After that, saved is only compared with null.
        const std::string kept = (nullptr != saved) ? saved : "";
        // A null first member means that the variable is removed from the environment.
        const std::pair<const char*, std::string> cases[] = {
            {"/etc/x/bundle.pem", "/etc/x/bundle.pem"},
            {"", X509_get_default_cert_file()},
            {nullptr, X509_get_default_cert_file()},
        };
        for (const auto& [variable, expected] : cases)
        {
            if (nullptr == variable)
            {
                ::unsetenv("SSL_CERT_FILE");
            }
            else
            {
                ::setenv("SSL_CERT_FILE", variable, 1);
            }
            // A non-fatal check, so that a mismatch still lets the code below put the environment
            // back.
            EXPECT_EQ(expected, DefaultTrustedCertsFile()) << (nullptr == variable ? "(unset)" : variable);
        }
        // The environment belongs to the whole process. Restoring it keeps later tests from seeing
        // the made-up path, and a variable that was not set before is removed again.
        if (nullptr != saved)
        {
            ::setenv("SSL_CERT_FILE", kept.c_str(), 1);
        }
        else
        {
            ::unsetenv("SSL_CERT_FILE");
        }
    }

    TEST_F(DSSslSettingsTest, TheTrustedCertificatesDefaultToTheDefaultTrustFile)
    {
        const DSSslSettings ssl = Read(Settings({{"SSL", "1"}}));
        EXPECT_EQ(DefaultTrustedCertsFile(), ssl.m_trustedCerts);
        // The system trust store overrides two explicit settings: the "/x.pem" file is dropped,
        // leaving the path empty, and the always-allow switch beats AllowSelfSignedServerCert
        // being "0".
        const DSSslSettings system = Read(Settings({{"SSL", "1"},
                                                    {"UseSystemTrustStore", "1"},
                                                    {"TrustedCerts", "/x.pem"},
                                                    {"IsSystemTrustStoreAlwaysAllowSelfSigned", "1"},
                                                    {"AllowSelfSignedServerCert", "0"}}));
        EXPECT_TRUE(system.m_trustedCerts.empty());
        EXPECT_TRUE(system.m_allowSelfSignedServerCert);
    }

    TEST_F(DSSslSettingsTest, TheMinimumVersionComesFromTheConnectionOrTheProduct)
    {
        EXPECT_EQ(DS_TLS_1_1, Read(Settings({{"Min_TLS", " 1.1 "}}), {}, true).m_minTls);
        EXPECT_EQ(DS_TLS_1_1, Read(Settings({{"Min_TLS", "1"}}), {}, true).m_minTls);
        // "TLS1.2" is not an accepted spelling, so the result is the default, which happens to be
        // 1.2. The same text yields 1.0 once the product sets "min-tls" to "1.0", which shows that
        // the text itself was never used.
        EXPECT_EQ(DS_TLS_1_2, Read(Settings({{"Min_TLS", "TLS1.2"}}), {}, true).m_minTls);
        SetProduct({{"min-tls", "1.0"}});
        EXPECT_EQ(DS_TLS_1_0, Read(Settings({{"Min_TLS", "TLS1.2"}}), {}, true).m_minTls);
        // Starting from 1.2 shows that the reader overwrites the code with the product's 1.0 when
        // the connection says nothing.
        std::int32_t code = DS_TLS_1_2;
        DSConnectionUtils::ReadMinTlsConnectionSettings(Settings({}), code, nullptr);
        EXPECT_EQ(DS_TLS_1_0, code);
        EXPECT_EQ(0x02000000u, DSSSLHelperMethods::GetSslContextOptions(code));
    }

    TEST_F(DSSslSettingsTest, TheOptionMaskFollowsTheCodeAndTheSsl3Switch)
    {
        // The masks build on each other: 1.1 adds 0x04000000 to the base bit, and 1.2 adds
        // 0x14000000, which is 0x04000000 | 0x10000000. Raising the minimum therefore keeps the
        // bits of the lower step.
        EXPECT_EQ(0x02000000u | 0x04000000u, DSSSLHelperMethods::GetSslContextOptions(DS_TLS_1_1));
        EXPECT_EQ(0x02000000u | 0x14000000u, DSSSLHelperMethods::GetSslContextOptions(DS_TLS_1_2));
        EXPECT_EQ(0x02000000u, DSSSLHelperMethods::GetSslContextOptions(DS_TLS_UNRESTRICTED));
        // This product switch removes the base bit 0x02000000, which is present even for the
        // unrestricted code otherwise. It also decides whether "unrestricted" survives as a text.
        SetProduct({{"allow-ssl2-and-ssl3", "1"}});
        EXPECT_EQ(0u, DSSSLHelperMethods::GetSslContextOptions(DS_TLS_UNRESTRICTED));
        drovo_wstring text("unrestricted");
        DSSSLHelperMethods::NormalizeMinTlsText(text);
        EXPECT_EQ(u"unrestricted", text.GetAsPlatformWString());
        // Clearing the product settings withdraws the switch, so the same text is now replaced by
        // the default "1.2".
        SetProduct({});
        DSSSLHelperMethods::NormalizeMinTlsText(text);
        EXPECT_EQ(u"1.2", text.GetAsPlatformWString());
        EXPECT_EQ("1.2", DSSSLHelperMethods::GetDefaultMinTlsText());
    }

    TEST_F(DSSslSettingsTest, HandshakeFailuresNameTheMinimumVersion)
    {
        try
        {
            // A code without a known name is still reported, as its bare number in the message
            // parameter.
            DSSSLHelperMethods::ThrowMinTlsConnectError(7, DS_COMPONENT_ID);
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("DSSslConnectErrorLowerThanMinTls", DrovoTest::KeyOf(e));
            EXPECT_EQ(std::vector<std::string>{"Internal TLS version 7"}, DrovoTest::ParametersOf(e));
        }
        try
        {
            // The second argument is the component that the error is raised for and must arrive
            // unchanged in the exception.
            DSSSLHelperMethods::ThrowMinTlsConnectError(DS_TLS_1_2, 100);
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(100, e.GetComponentId());
            EXPECT_EQ(std::vector<std::string>{"TLS 1.2"}, DrovoTest::ParametersOf(e));
        }
        DSSslSettings settings;
        // With an unrestricted minimum there is no version to name, so a different message key is
        // used.
        settings.m_minTls = DS_TLS_UNRESTRICTED;
        EXPECT_DS_ERROR(DSSSLHelperMethods::ThrowMinTlsConnectError(settings),
                        "DSSslConnectErrorSsl2AndSsl3NotAllowed");
    }

    TEST_F(DSSslSettingsTest, DetailedErrorsListTheRecordedChainFlagsInOrder)
    {
        DSSslSettings settings;
        settings.m_useSystemTrustStore = true;
        // With no verification error recorded the call simply returns, so it can be made without
        // checking first.
        EXPECT_NO_THROW(settings.ThrowSslErrorMessage());
        // With the system trust store the value is a set of flags: 0x10020 is 0x20 | 0x10000, so
        // two texts are expected. They are joined into a single parameter, each starting with a
        // line break and a dash.
        settings.m_lastVerifyError = 0x10020;
        try
        {
            settings.ThrowSslErrorMessage();
            FAIL();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("DSSslErrorMessage", DrovoTest::KeyOf(e));
            EXPECT_EQ(
                std::vector<std::string>{"\r\n-The certificate or certificate chain is based on an untrusted root."
                                         "\r\n-The certificate chain is not complete."},
                DrovoTest::ParametersOf(e));
        }
        // Without the system trust store the same field holds one OpenSSL verification code, so 10
        // is looked up as a whole and not split into 8 and 2.
        settings.m_useSystemTrustStore = false;
        settings.m_lastVerifyError = 10; // X509_V_ERR_CERT_HAS_EXPIRED
        EXPECT_DS_ERROR(settings.ThrowSslErrorMessage(), "DSSslErrorMessage");
        EXPECT_EQ(25u, DSSSLHelperMethods::GetCertChainErrorTexts().size());
        // Asking twice must give the same index; a helper that obtained a new one on each call
        // would fail here.
        EXPECT_EQ(DSSSLHelperMethods::GetSslConnIndex(), DSSSLHelperMethods::GetSslConnIndex());
    }

    TEST_F(DSSslSettingsTest, TwoWayTlsNeedsPrivateKeyNamesBeforeItReadsTheCertificate)
    {
        DSSslSettingKeys keys;
        keys.m_isTwoWaySslSupported = true;
        // A client certificate is given, so the missing key names are the only thing to complain
        // about, and that error comes up front.
        EXPECT_DS_ERROR(Read(Settings({{"SSL", "1"}, {"TwoWaySSL", "1"}, {"ClientCert", "c"}}), keys),
                        "DSClientPrivateKeyPropsNeededError");
        // The keys object stores only a pointer to this local, so it has to outlive every call
        // below that uses keys.
        DSUidPwdSettingKeys privateKey;
        privateKey.m_uidKey = "ClientPrivateKey";
        privateKey.m_pwdKey = "ClientPrivateKeyPWD";
        privateKey.m_encryptedPwdKey = "ClientPrivateKeyPWD_Enc";
        // Lets the read below succeed without a password for the private key, and makes the
        // password optional in the responses at the end.
        privateKey.m_isPwdRequired = false;
        keys.m_privateKeyKeys = &privateKey;
        const DSSslSettings ssl = Read(
            Settings({{"SSL", "1"}, {"TwoWaySSL", "1"}, {"ClientCert", "c.pem"}, {"ClientPrivateKey", "k.pem"}}), keys);
        EXPECT_EQ("c.pem", ssl.m_clientCert);
        EXPECT_EQ("k.pem", ssl.m_clientPrivateKey);
        // Now that the key names are known, the absent client certificate is what stops the read,
        // as an ordinary missing required setting.
        EXPECT_DS_ERROR(Read(Settings({{"SSL", "1"}, {"TwoWaySSL", "1"}}), keys), "DSIReqSettingNotFound");
        DSConnectionUtils::ResponseMap responses{Drovo::Support::CaseInsensitiveKeyLess(0)};
        // Here nothing is thrown for the absent certificate. It is reported as a required response
        // instead, since two-way TLS is on, while the password and the SSL switch are offered as
        // optional.
        DSConnectionUtils::UpdateSslConnectionSettings(Settings({{"TwoWaySSL", "1"}}), responses, nullptr, keys,
                                                       DSSettingReadOptions());
        EXPECT_TRUE(responses.at(drovo_wstring("ClientCert")).IsRequired());
        EXPECT_TRUE(responses.at(drovo_wstring("ClientPrivateKeyPWD")).IsOptional());
        EXPECT_TRUE(responses.at(drovo_wstring("SSL")).IsOptional());
    }
}
