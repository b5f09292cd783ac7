// The transport's pieces that need no server: the standard TLS messages of failed transfers, the
// masking of outgoing headers, the header callbacks and the choice of verification callback.
#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLSSLUtils.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/DSCURLUtils.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KCURLHTTPClient.h"
#include "DriverSupport/HTTP/HTTPResponse.h"
#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/LineLogger.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        using namespace Drovo::DriverSupport;

        // The key CheckAndThrowStandardizedError raises for the code, or "" when it returns.
        std::string StandardKey(CURLcode in_code, const DSSslSettings& in_settings, const char* in_detail = nullptr)
        {
            try
            {
                CheckAndThrowStandardizedError(in_code, in_settings, nullptr, in_detail);
            }
            catch (const Support::ErrorException& e)
            {
                EXPECT_EQ(110, e.GetComponentId());
                return e.GetMessage().GetMessageKey().GetAsUTF8();
            }
            return "";
        }

        TEST(TransportTlsAndHeadersTest, FailedTransfersGetTheirStandardTlsMessages)
        {
            DrovoTest::TempDir folder;
            DSSslSettings settings;
            settings.m_ssl = true;
            settings.m_useSystemTrustStore = false;
            settings.m_trustedCerts = folder.Write("ca.pem", "not a certificate");
            settings.m_minTls = DS_TLS_1_2;
            struct Case
            {
                CURLcode m_code;
                const char* m_key;
            };
            const Case cases[] = {{CURLE_SSL_CONNECT_ERROR, "DSSslConnectErrorLowerThanMinTls"},
                                  {CURLE_GOT_NOTHING, ""},
                                  {CURLE_RECV_ERROR, ""},
                                  {CURLE_SSL_CERTPROBLEM, "DSClientCertOrKeyFileLoadError"},
                                  {CURLE_PEER_FAILED_VERIFICATION, "DSServerHostAndCnSubjectMismatch"},
                                  {CURLE_SSL_CACERT_BADFILE, "DSCaCertsFileLoadError"},
                                  {CURLE_COULDNT_CONNECT, ""},
                                  {CURLE_OPERATION_TIMEDOUT, ""}};
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_key, StandardKey(c.m_code, settings)) << c.m_code;
            }

            DSSslSettings plain = settings;
            plain.m_ssl = false;
            EXPECT_EQ("DSCurlRecvError", StandardKey(CURLE_RECV_ERROR, plain));
            EXPECT_EQ("DSCurlRecvError", StandardKey(CURLE_GOT_NOTHING, plain));

            DSSslSettings missingFile = settings;
            missingFile.m_trustedCerts = folder.Path("absent.pem");
            EXPECT_EQ("DSSslNoCaError", StandardKey(CURLE_PEER_FAILED_VERIFICATION, missingFile));
            DSSslSettings systemStore = missingFile;
            systemStore.m_useSystemTrustStore = true;
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", StandardKey(CURLE_PEER_FAILED_VERIFICATION, systemStore));

            // A failed handshake says what failed; only a refused protocol version blames the
            // minimum TLS version.
            EXPECT_EQ("DSSLError",
                      StandardKey(CURLE_SSL_CONNECT_ERROR, settings,
                                  "OpenSSL/3.0.15: error:0A00010B:SSL routines::wrong version number"));
            EXPECT_EQ("DSSslConnectErrorLowerThanMinTls",
                      StandardKey(CURLE_SSL_CONNECT_ERROR, settings,
                                  "OpenSSL/3.0.15: error:0A00042E:SSL routines::tlsv1 alert protocol version"));
            EXPECT_EQ("DSSslConnectErrorLowerThanMinTls", StandardKey(CURLE_SSL_CONNECT_ERROR, settings, ""));

            DSSslSettings detailed = settings;
            detailed.m_allowSslNewErrorMessage = true;
            EXPECT_EQ("DSSLError", StandardKey(CURLE_PEER_FAILED_VERIFICATION, detailed, "unable to get local issuer"));
            EXPECT_EQ("DSServerHostAndCnSubjectMismatch", StandardKey(CURLE_PEER_FAILED_VERIFICATION, detailed));

            DSSslSettings quiet = settings;
            quiet.m_enableErrorMessageStandardization = false;
            for (const Case& c : cases)
            {
                EXPECT_EQ("", StandardKey(c.m_code, quiet)) << c.m_code;
            }
        }

        TEST(TransportTlsAndHeadersTest, OnlyItsOwnSettingForgivesAnInvalidCaOrASelfSignedCertificate)
        {
            struct Case
            {
                bool m_systemStore;
                bool m_invalidCa;
                bool m_selfSigned;
                VerifyCallback m_callback;
            };
            const Case cases[] = {{false, false, false, &VerifyKeepingResult},
                                  {false, true, false, &VerifyAllowingInvalidCA},
                                  {false, false, true, &VerifyAllowingSelfSigned},
                                  {false, true, true, &VerifyAllowingInvalidCAOrSelfSigned},
                                  {true, true, true, &VerifyKeepingResult}};
            for (const Case& c : cases)
            {
                DSSslSettings settings;
                settings.m_useSystemTrustStore = c.m_systemStore;
                settings.m_allowInvalidCACert = c.m_invalidCa;
                settings.m_allowSelfSignedServerCert = c.m_selfSigned;
                EXPECT_EQ(c.m_callback, ChooseVerifyCallback(settings))
                    << c.m_systemStore << c.m_invalidCa << c.m_selfSigned;
            }
        }

        TEST(TransportTlsAndHeadersTest, SensitiveHeadersAreMaskedWhateverTheirCase)
        {
            const std::string block = "POST /x HTTP/1.1\r\nHost: h\r\nauthorization: Bearer abc\r\n"
                                      "PROXY-AUTHORIZATION: Basic xyz\r\nX-Api-Key: k1\r\nContent-Type: */*\r\n\r\n";
            const std::string masked = MaskSensitiveHeaders(block, {"x-api-key"});
            EXPECT_EQ("POST /x HTTP/1.1\r\nHost: h\r\nauthorization: **********\nPROXY-AUTHORIZATION: **********\n"
                      "X-Api-Key: **********\nContent-Type: */*\r\n\r\n",
                      masked);
        }

        // libcurl's own verbose lines name proxies and URLs with their credentials: every line the
        // debug callback takes from libcurl reaches the log without them.
        TEST(TransportTlsAndHeadersTest, EveryLineTakenFromLibcurlLosesItsCredentials)
        {
            struct Case
            {
                curl_infotype kind;
                const char* text;
                const char* logged;
            };
            const Case cases[] = {
                {CURLINFO_TEXT,
                 "Uses proxy env variable HTTPS_PROXY == 'http://bob:Gr%C3%BC%C3%9Fe@127.0.0.1:43128/'\n",
                 "Uses proxy env variable HTTPS_PROXY == 'http://**********@127.0.0.1:43128/'\n"},
                {CURLINFO_TEXT, "Uses proxy env variable https_proxy == 'bob:p@ss@proxy:3128'\n",
                 "Uses proxy env variable https_proxy == '**********@proxy:3128'\n"},
                {CURLINFO_TEXT, "Connected to https://u:pw@host/a@b and http://host/p@q\n",
                 "Connected to https://**********@host/a@b and http://host/p@q\n"},
                {CURLINFO_HEADER_OUT, "CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n",
                 "CONNECT h:443 HTTP/1.1\r\nProxy-Authorization: **********\n\r\n"},
                {CURLINFO_HEADER_IN, "Location: https://bob:secret@other/\r\n",
                 "Location: https://**********@other/\r\n"},
                {CURLINFO_TEXT, "Proxy-Authorization: Basic Ym9iOnB3\n", "Proxy-Authorization: **********\n"},
            };
            for (const Case& c : cases)
            {
                DrovoTest::LineLogger log;
                const std::set<std::string> names;
                DSCURLDebugRecord record{&log, &names, true};
                std::string data = c.text;
                EXPECT_EQ(0, DSCURLDebugCallback(nullptr, c.kind, data.data(), data.size(), &record));
                EXPECT_TRUE(log.AnyLineContains(std::string("Info data: \n") + c.logged)) << c.text;
                for (const char* secret : {"Gr%C3", "Ym9iOnB3", ":pw@", "secret", "p@ss"})
                {
                    EXPECT_FALSE(log.AnyLineContains(secret)) << c.text;
                }
            }
        }

        TEST(TransportTlsAndHeadersTest, TheStatusAwareHeaderCallbackDropsTheLinesOfRedirects)
        {
            DriverSupport::HTTPResponse response;
            const char* const lines[] = {"HTTP/1.1 302 Found\r\n", "Location: https://other/\r\n",       "\r\n",
                                         "HTTP/1.1 200 OK\r\n",    "Content-Type: application/json\r\n", "\r\n"};
            for (const char* line : lines)
            {
                std::string copy = line;
                EXPECT_EQ(copy.size(),
                          KCURLHTTPClient::StatusAwareHeaderCallback(copy.data(), 1, copy.size(), &response));
            }
            EXPECT_EQ(200, response.GetStatusCode());
            EXPECT_EQ((std::vector<std::string>{"HTTP/1.1 200 OK\r\n", "Content-Type: application/json\r\n", "\r\n"}),
                      response.GetHeaders());
            EXPECT_EQ(0u, KCURLHTTPClient::StatusAwareHeaderCallback(nullptr, 1, 5, &response));

            DriverSupport::HTTPResponse plain;
            std::string line = "HTTP/1.1 302 Found\r\n";
            KCURLHTTPClient::HeaderCallback(line.data(), 1, line.size(), &plain);
            EXPECT_EQ(1u, plain.GetHeaders().size());
            EXPECT_EQ(200, plain.GetStatusCode());
        }
    }
}
