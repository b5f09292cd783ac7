// The one masking of log lines: lines as the driver, libcurl and gRPC write them, and the lines
// they become in a log.
#include "Support/LogMasking.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
    using Drovo::Support::LogSecrets;
    using Drovo::Support::MaskLogText;

    struct LogMaskingCase
    {
        const char* m_line;
        const char* m_masked;
    };

    void ExpectMaskedLines(const LogMaskingCase* in_begin, const LogMaskingCase* in_end)
    {
        for (const LogMaskingCase* c = in_begin; c != in_end; ++c)
        {
            EXPECT_EQ(c->m_masked, MaskLogText(c->m_line)) << c->m_line;
        }
    }

    // Whatever user information a URL carries, written in any of the ways a proxy setting or a
    // proxy variable takes it, and wherever a line quotes it.
    TEST(LogMaskingTest, TheUserInformationOfAUrlIsMaskedInEveryForm)
    {
        const LogMaskingCase cases[] = {
            {R"(ConnString setting: "ProxyHost" = "http://bob:HostPwSecret9@127.0.0.1")",
             R"(ConnString setting: "ProxyHost" = "http://**********@127.0.0.1")"},
            {"ProxyHost: http://bob:HostPw/Secret9@127.0.0.1", "ProxyHost: http://**********@127.0.0.1"},
            {"ProxyHost: http://bob:Host#Pw@127.0.0.1:3128", "ProxyHost: http://**********@127.0.0.1:3128"},
            {"ProxyHost: http://bob:Host?Pw@127.0.0.1/", "ProxyHost: http://**********@127.0.0.1/"},
            {"ProxyHost: http://bob:a/b#c?d@127.0.0.1", "ProxyHost: http://**********@127.0.0.1"},
            {"ProxyHost: http://bob:Host%40Pw@127.0.0.1", "ProxyHost: http://**********@127.0.0.1"},
            {"ProxyHost: http://bob:HostPw%40127.0.0.1", "ProxyHost: http://**********%40127.0.0.1"},
            {"ProxyHost: http://bob:p@ss@127.0.0.1", "ProxyHost: http://**********@127.0.0.1"},
            {"Using proxy to http:/bob:OneSlash9@127.0.0.1:3128", "Using proxy to http:/**********@127.0.0.1:3128"},
            {"ProxyHost: bob:NoScheme9@proxy.example.com", "ProxyHost: **********@proxy.example.com"},
            {"ProxyHost: HTTP://bob:Caps9@PROXY", "ProxyHost: HTTP://**********@PROXY"},
            {"ProxyHost: Https://bob:pw@[::1]:3128", "ProxyHost: Https://**********@[::1]:3128"},
            {"ProxyHost: bob:pw@[fe80::1%25eth0]", "ProxyHost: **********@[fe80::1%25eth0]"},
            {"ProxyHost: socks5://bob:pw@host:1080", "ProxyHost: socks5://**********@host:1080"},
            {"ProxyHost: //bob:pw@host", "ProxyHost: **********@host"},
            {"ProxyHost: http://:OnlyPw9@host", "ProxyHost: http://**********@host"},
            {"ProxyHost: http://bob@host", "ProxyHost: http://**********@host"},
            {"ProxyHost: bob:pa:/ss@host", "ProxyHost: **********@host"},
            {"Uses proxy env variable https_proxy == 'http://bob:Env%2Fpw@proxy:3128/'",
             "Uses proxy env variable https_proxy == 'http://**********@proxy:3128/'"},
            {"grpc.http_proxy=http://u:pw@[::1]:3128, next", "grpc.http_proxy=http://**********@[::1]:3128, next"},
            {"grpc.http_proxy=u:pw=x@host, next", "grpc.http_proxy=**********@host, next"},
            // Two URLs of a connection string in one run of text.
            {"DRIVER={x};ProxyHost=bob:pw@127.0.0.1;PrivateServiceConnectUris=CORVALYN=https://localhost:1/",
             "DRIVER={x};ProxyHost=**********@127.0.0.1;PrivateServiceConnectUris=CORVALYN=https://localhost:1/"},
            // A URL without a password keeps an "@" of its path, and text without URLs stays.
            {"GET https://host/v1/users/a@b.test/x", "GET https://host/v1/users/a@b.test/x"},
            {"https://host:443/path", "https://host:443/path"},
            {"plain line", "plain line"},
            {"two\nlines\n", "two\nlines\n"},
        };
        ExpectMaskedLines(std::begin(cases), std::end(cases));
    }

    // Credential headers, on a line of their own or quoted inside another, and bearer tokens
    // wherever they stand; a challenge that names a realm holds no token.
    TEST(LogMaskingTest, CredentialHeadersAndBearerTokensAreMasked)
    {
        const LogMaskingCase cases[] = {
            {"Proxy-Authorization: Basic Ym9iOnB3", "Proxy-Authorization: **********"},
            {"authorization:Bearer ya29.a0-tok_en~x/y+z", "authorization: **********"},
            {"handshake args={grpc.http_connect_headers=Proxy-Authorization:Basic Y2Fyb2w6VHI0Y2U=, x=1}",
             "handshake args={grpc.http_connect_headers=Proxy-Authorization:**********, x=1}"},
            {"metadata {\"authorization\": \"Bearer abc.def\", \"te\": \"trailers\"}",
             "metadata {\"authorization\": \"**********\", \"te\": \"trailers\"}"},
            {"sent token Bearer ya29.Secret-Token_123 to the service",
             "sent token Bearer ********** to the service"},
            {"WWW-Authenticate: Bearer realm=\"https://accounts.example.com/\"",
             "WWW-Authenticate: Bearer realm=\"https://accounts.example.com/\""},
            {"Authorization failed: bad scope", "Authorization failed: bad scope"},
            {"NotAuthorization: x, Authorizations: y", "NotAuthorization: x, Authorizations: y"},
        };
        ExpectMaskedLines(std::begin(cases), std::end(cases));
    }

    // A dump of raw bytes (gRPC's tcp and secure_endpoint traces) is logged as its size: its hex
    // column and its text column may carry any secret.
    TEST(LogMaskingTest, ADumpOfRawBytesIsLoggedAsItsSize)
    {
        const LogMaskingCase cases[] = {
            {"tcp_posix.cc:1780: WRITE DATA: 43 4f 4e 4e 45 43 54 20 72 65 61 64 'CONNECT read'",
             "tcp_posix.cc:1780: WRITE DATA: [12 bytes]"},
            {"secure_endpoint.cc:300: WRITE 0x6020: 50 52 49 20 2a 20 48 54 54 50 2f 32  '...'",
             "secure_endpoint.cc:300: WRITE 0x6020: [12 bytes]"},
            {"READ DATA: 41 42 43 44 45 46 47 48", "READ DATA: [8 bytes]"},
            // Fewer pairs are ordinary text.
            {"at 10 20 30 40 50 60 70", "at 10 20 30 40 50 60 70"},
            {"first\nWRITE DATA: 00 01 02 03 04 05 06 07 08 '.........'\nlast",
             "first\nWRITE DATA: [9 bytes]\nlast"},
        };
        ExpectMaskedLines(std::begin(cases), std::end(cases));
    }

    // A registered secret is masked in clear, percent-encoded, escaped for JSON, base64-encoded
    // (alone or inside a longer encoded text, either alphabet) and as hexadecimal digits.
    TEST(LogMaskingTest, ARegisteredSecretIsMaskedInEveryEncoding)
    {
        LogSecrets secrets;
        secrets.Add("Kq7+Zr/x&w=1");
        const LogMaskingCase cases[] = {
            {"echo Kq7+Zr/x&w=1 end", "echo *** end"},
            {"client_secret=Kq7%2BZr%2Fx%26w%3D1&x", "client_secret=***&x"},
            {"client_secret=Kq7%2bZr%2fx%26w%3d1&x", "client_secret=***&x"},
            {R"({"s":"Kq7+Zr\/x&w=1"})", R"({"s":"***"})"},
            // base64("Kq7+Zr/x&w=1"), and base64("a:Kq7+Zr/x&w=1") as in Basic credentials.
            {"b64 S3E3K1pyL3gmdz0x", "b64 ***"},
            {"basic YTpLcTcrWnIveCZ3PTE=", "basic YTp***E="},
            {"hex 4b71372b5a722f7826773d31.", "hex ***."},
            {"HEX 4B71372B5A722F7826773D31", "HEX ***"},
            {"spaced 4b 71 37 2b 5a 72 2f 78 26 77 3d 31 'Kq7+Zr/x&w=1'", "spaced [12 bytes]"},
            {"nothing here", "nothing here"},
        };
        ExpectMaskedLines(std::begin(cases), std::end(cases));
    }

    // A value is masked while one of its owners lives, and not after: two connections holding the
    // same secret keep it masked until both are gone. A value too short to tell from ordinary
    // words is not registered.
    TEST(LogMaskingTest, ARegisteredSecretIsMaskedWhileAnOwnerLives)
    {
        const std::string secret = "Own3rCount!";
        {
            LogSecrets first;
            first.Add(secret);
            {
                LogSecrets second;
                second.Add(secret);
                LogSecrets copy(second);
                EXPECT_EQ("x *** y", MaskLogText("x " + secret + " y"));
            }
            EXPECT_EQ("x *** y", MaskLogText("x " + secret + " y"));
            first.Add(secret);
            first.Clear();
        }
        EXPECT_EQ("x " + secret + " y", MaskLogText("x " + secret + " y"));

        LogSecrets shortOne;
        shortOne.Add("abc");
        EXPECT_EQ("abc abcd", MaskLogText("abc abcd"));
    }

    // Connections come and go on their own threads while others write lines: a secret held all
    // along stays masked in every line.
    TEST(LogMaskingTest, RegistrationsOnOtherThreadsNeverUnmaskAHeldSecret)
    {
        LogSecrets held;
        held.Add("HeldAllAlong42");
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
        {
            threads.emplace_back(
                [t]
                {
                    for (int i = 0; i < 200; ++i)
                    {
                        LogSecrets passing;
                        passing.Add("Passing" + std::to_string(t) + "-" + std::to_string(i));
                    }
                });
        }
        bool allMasked = true;
        for (int i = 0; i < 400; ++i)
        {
            allMasked = allMasked && ("a *** b" == MaskLogText("a HeldAllAlong42 b"));
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_TRUE(allMasked);
    }
}
