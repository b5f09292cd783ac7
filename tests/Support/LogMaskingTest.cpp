// The one masking of log lines: lines as the driver, libcurl and gRPC write them, and the lines
// they become in a log.
#include "Support/LogMasking.h"
#include "TestSupport/EscapeForms.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator statistics (GCC ships no header of them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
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
            // An e-mail address is no user information: only "user:password@", or what follows
            // a scheme, is.
            {R"(ConnString setting: "Email" = "svc@proj.iam.example.com")",
             R"(ConnString setting: "Email" = "svc@proj.iam.example.com")"},
            {"DRIVER={x};Email=svc@proj.iam.example.com;KeyFilePath=/k.json",
             "DRIVER={x};Email=svc@proj.iam.example.com;KeyFilePath=/k.json"},
            {"issuer svc%40proj.iam.example.com, ProxyHost: bob@proxy.example.com",
             "issuer svc%40proj.iam.example.com, ProxyHost: bob@proxy.example.com"},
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
            // The digits shared with the neighbours carry bits of the secret too.
            {"basic YTpLcTcrWnIveCZ3PTE=", "basic YT***="},
            {"hex 4b71372b5a722f7826773d31.", "hex ***."},
            {"HEX 4B71372B5A722F7826773D31", "HEX ***"},
            {"spaced 4b 71 37 2b 5a 72 2f 78 26 77 3d 31 'Kq7+Zr/x&w=1'", "spaced [12 bytes]"},
            {"nothing here", "nothing here"},
        };
        ExpectMaskedLines(std::begin(cases), std::end(cases));
    }

    // ---- What common encoders make of a secret ----------------------------------------------

    // Percent-encoding that keeps the unreserved characters and in_safe (Python's quote() keeps
    // "/", JavaScript's encodeURI a dozen more), with upper- or lower-case digits.
    std::string MaskingPercent(const std::string& in_text, const char* in_safe, const char* in_digits)
    {
        std::string out;
        for (const char c : in_text)
        {
            const auto byte = static_cast<unsigned char>(c);
            if ((0 != std::isalnum(byte)) || ((byte < 0x80) && ('\0' != c) && (nullptr != std::strchr(in_safe, c))))
            {
                out += c;
            }
            else
            {
                out += {'%', in_digits[byte >> 4], in_digits[byte & 0xF]};
            }
        }
        return out;
    }

    std::string MaskingUnicodeEscape(unsigned long in_unit)
    {
        static const char* const DIGITS = "0123456789abcdef";
        return {'\\', 'u', DIGITS[(in_unit >> 12) & 0xF], DIGITS[(in_unit >> 8) & 0xF], DIGITS[(in_unit >> 4) & 0xF],
                DIGITS[in_unit & 0xF]};
    }

    // JSON string escaping: " and \ always; in_slash: "/" too (PHP); in_ascii: every character
    // beyond ASCII as \uXXXX, astral ones as a surrogate pair (Python's json.dumps); in_html: <, >
    // and & as \u003c... (Go's encoding/json).
    std::string MaskingJson(const std::string& in_text, bool in_slash, bool in_ascii, bool in_html)
    {
        std::string out;
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            const auto byte = static_cast<unsigned char>(in_text[i]);
            if (in_ascii && (byte >= 0x80))
            {
                const int tail = (byte >= 0xF0) ? 3 : ((byte >= 0xE0) ? 2 : 1);
                unsigned long point = byte & (0x3F >> tail);
                for (int k = 0; k < tail; ++k)
                {
                    point = (point << 6) | (static_cast<unsigned char>(in_text[++i]) & 0x3F);
                }
                if (point >= 0x10000)
                {
                    out += MaskingUnicodeEscape(0xD800 + ((point - 0x10000) >> 10));
                    out += MaskingUnicodeEscape(0xDC00 + ((point - 0x10000) & 0x3FF));
                }
                else
                {
                    out += MaskingUnicodeEscape(point);
                }
            }
            else if (in_html && (nullptr != std::strchr("<>&", in_text[i])))
            {
                out += MaskingUnicodeEscape(byte);
            }
            else
            {
                if (('"' == in_text[i]) || ('\\' == in_text[i]) || (in_slash && ('/' == in_text[i])))
                {
                    out += '\\';
                }
                out += in_text[i];
            }
        }
        return out;
    }

    // The code points of a UTF-8 text.
    std::vector<unsigned long> MaskingCodePoints(const std::string& in_text)
    {
        std::vector<unsigned long> points;
        for (std::size_t i = 0; i < in_text.size(); ++i)
        {
            const auto byte = static_cast<unsigned char>(in_text[i]);
            const int tail = (byte < 0x80) ? 0 : (byte >= 0xF0) ? 3 : ((byte >= 0xE0) ? 2 : 1);
            unsigned long point = (0 == tail) ? byte : (byte & (0x3F >> tail));
            for (int k = 0; k < tail; ++k)
            {
                point = (point << 6) | (static_cast<unsigned char>(in_text[++i]) & 0x3F);
            }
            points.push_back(point);
        }
        return points;
    }

    std::string MaskingPrinted(const char* in_format, unsigned long in_value)
    {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, in_format, in_value);
        return buffer;
    }

    // JavaScript's escape(): letters, digits and "@*_+-./" kept, a character below 0x100 as "%XX"
    // of its code point (Latin-1, not UTF-8), others as "%uXXXX" of each UTF-16 unit.
    std::string MaskingJavaScriptEscape(const std::string& in_text)
    {
        std::string out;
        for (const unsigned long point : MaskingCodePoints(in_text))
        {
            if ((point < 0x80) && ((0 != std::isalnum(static_cast<int>(point))) ||
                                   (nullptr != std::strchr("@*_+-./", static_cast<int>(point)))))
            {
                out += static_cast<char>(point);
            }
            else if (point < 0x100)
            {
                out += MaskingPrinted("%%%02lX", point);
            }
            else if (point < 0x10000)
            {
                out += MaskingPrinted("%%u%04lX", point);
            }
            else
            {
                out += MaskingPrinted("%%u%04lX", 0xD800 + ((point - 0x10000) >> 10)) +
                       MaskingPrinted("%%u%04lX", 0xDC00 + ((point - 0x10000) & 0x3FF));
            }
        }
        return out;
    }

    // The inside of Python's ascii() of a str: ASCII kept ("\\" and "'" escaped), a character below
    // 0x100 as "\xXX" of its code point, others as "\uXXXX" or "\UXXXXXXXX".
    std::string MaskingPythonAscii(const std::string& in_text)
    {
        std::string out;
        for (const unsigned long point : MaskingCodePoints(in_text))
        {
            if (('\\' == point) || ('\'' == point))
            {
                out += {'\\', static_cast<char>(point)};
            }
            else if (point < 0x80)
            {
                out += static_cast<char>(point);
            }
            else
            {
                out += MaskingPrinted((point < 0x100) ? "\\x%02lx" : (point < 0x10000) ? "\\u%04lx" : "\\U%08lx", point);
            }
        }
        return out;
    }

    std::string MaskingHtml(const std::string& in_text)
    {
        std::string out;
        for (const char c : in_text)
        {
            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&#34;"; break;
                case '\'': out += "&#x27;"; break;
                default: out += c;
            }
        }
        return out;
    }

    std::string MaskingBase64(const std::string& in_bytes, bool in_url)
    {
        const std::string digits = std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") +
                                   (in_url ? "-_" : "+/");
        std::string out;
        for (std::size_t i = 0; i < in_bytes.size(); i += 3)
        {
            const std::size_t count = std::min<std::size_t>(3, in_bytes.size() - i);
            unsigned long value = 0;
            for (std::size_t k = 0; k < 3; ++k)
            {
                value = (value << 8) | ((k < count) ? static_cast<unsigned char>(in_bytes[i + k]) : 0U);
            }
            for (std::size_t k = 0; k < 4; ++k)
            {
                out += (k <= count) ? digits[(value >> (18 - (6 * k))) & 0x3F] : (in_url ? '\0' : '=');
            }
        }
        out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
        return out;
    }

    std::string MaskingHex(const std::string& in_bytes, const char* in_digits, const char* in_separator)
    {
        std::string out;
        for (const char c : in_bytes)
        {
            const auto byte = static_cast<unsigned char>(c);
            out += (out.empty() ? "" : in_separator);
            out += {in_digits[byte >> 4], in_digits[byte & 0xF]};
        }
        return out;
    }

    struct MaskingEncoder
    {
        const char* m_name;
        std::function<std::string(const std::string&)> m_encode;
        // The encoding is the secret's alone, so the mask takes its place exactly; otherwise the
        // secret is encoded inside a larger text, and the digits shared with its neighbours stay.
        bool m_exact;
    };

    const std::vector<MaskingEncoder>& MaskingEncoders()
    {
        static const char* const UPPER = "0123456789ABCDEF";
        static const char* const LOWER = "0123456789abcdef";
        static const std::vector<MaskingEncoder> encoders = {
            {"clear", [](const std::string& s) { return s; }, true},
            {"percent, upper-case digits", [](const std::string& s) { return MaskingPercent(s, "-._~", UPPER); }, true},
            {"percent, lower-case digits", [](const std::string& s) { return MaskingPercent(s, "-._~", LOWER); }, true},
            {"Python quote()", [](const std::string& s) { return MaskingPercent(s, "-._~/", UPPER); }, true},
            {"JavaScript encodeURI", [](const std::string& s) { return MaskingPercent(s, "-_.!~*'();/?:@&=+$,#", UPPER); },
             true},
            {"JavaScript encodeURIComponent", [](const std::string& s) { return MaskingPercent(s, "-_.!~*'()", UPPER); },
             true},
            {"form, + for a blank",
             [](const std::string& s)
             {
                 std::string encoded = MaskingPercent(s, "-._~ ", UPPER);
                 std::replace(encoded.begin(), encoded.end(), ' ', '+');
                 return encoded;
             },
             true},
            {"JSON", [](const std::string& s) { return MaskingJson(s, false, false, false); }, true},
            {"JSON with \\/", [](const std::string& s) { return MaskingJson(s, true, false, false); }, true},
            {"Python json.dumps", [](const std::string& s) { return MaskingJson(s, false, true, false); }, true},
            {"Go encoding/json", [](const std::string& s) { return MaskingJson(s, false, false, true); }, true},
            {"HTML", [](const std::string& s) { return MaskingHtml(s); }, true},
            {"JavaScript escape()", [](const std::string& s) { return MaskingJavaScriptEscape(s); }, true},
            {"Python ascii()", [](const std::string& s) { return MaskingPythonAscii(s); }, true},
            {"hex", [](const std::string& s) { return MaskingHex(s, LOWER, ""); }, true},
            {"HEX", [](const std::string& s) { return MaskingHex(s, UPPER, ""); }, true},
            {"hex with a blank between pairs", [](const std::string& s) { return MaskingHex(s.substr(0, 4), LOWER, " ") + MaskingHex(s.substr(4), LOWER, ""); }, false},
            {"hex with colons", [](const std::string& s) { return MaskingHex(s, LOWER, ":"); }, true},
            {"base64", [](const std::string& s) { return MaskingBase64(s, false); }, false},
            {"base64 of id:secret (Basic)", [](const std::string& s) { return MaskingBase64("id:" + s, false); }, false},
            {"base64url at offset 1", [](const std::string& s) { return MaskingBase64("x" + s + "yz", true); }, false},
            {"base64url at offset 2", [](const std::string& s) { return MaskingBase64("xy" + s + "z", true); }, false},
            {"base64 of a form body",
             [](const std::string& s)
             { return MaskingBase64("grant_type=x&client_secret=" + MaskingPercent(s, "-._~", UPPER) + "&a=b", false); },
             false},
            {"base64 of a JSON body",
             [](const std::string& s) { return MaskingBase64("{\"token\":\"" + MaskingJson(s, false, false, false) + "\"}", false); },
             false},
            {"hex of a form body",
             [](const std::string& s) { return MaskingHex("secret=" + MaskingPercent(s, "-._~", UPPER), LOWER, ""); },
             false},
        };
        return encoders;
    }

    // Before: the masking knew some spellings of a secret (one percent-encoding, one JSON escaping,
    // base64 fragments of six digits or more, hex), and an echo through another common encoder
    // (Python's quote() or json.dumps, Go's JSON, a four-character secret in base64 at any offset)
    // reached the log. Every encoder, every kind of secret, wherever the line holds it: the line
    // around it stays, the secret in that form is gone.
    TEST(LogMaskingTest, ASecretIsMaskedWhateverCommonEncoderWroteIt)
    {
        const std::string secrets[] = {
            "Qz7k",                                     // four characters, as short as is registered
            "p\xC3\xA4ssw\xC3\xB6rd9",                  // beyond ASCII
            "Cs/9/Red+x",                               // what quote() and base64 keep
            "a<b>&c9\"'",                               // what HTML and Go escape
            "two words\\9%41",                          // a blank, a backslash, an escape of its own
            "k\xF0\x9F\x94\x91y9",                      // a character beyond the first plane
        };
        const std::pair<std::string, std::string> surroundings[] = {
            {"", ""},
            {"echo ", " end"},
            {"X-Echo: \"", "\";"},
            {"Location: https://accounts.example.com/?q=", "&x=1"},
            {"ab", "cd"},
        };
        for (const std::string& secret : secrets)
        {
            LogSecrets registered;
            registered.Add(secret);
            for (const MaskingEncoder& encoder : MaskingEncoders())
            {
                const std::string encoded = encoder.m_encode(secret);
                for (const auto& [before, after] : surroundings)
                {
                    const std::string line = before + encoded + after;
                    SCOPED_TRACE(std::string(encoder.m_name) + ": " + line);
                    const std::string masked = MaskLogText(line);
                    if (encoder.m_exact)
                    {
                        EXPECT_EQ(before + "***" + after, masked);
                    }
                    else
                    {
                        EXPECT_EQ(0u, masked.find(before)) << masked;
                        EXPECT_TRUE(masked.ends_with(after)) << masked;
                        EXPECT_NE(std::string::npos, masked.find("***")) << masked;
                    }
                    EXPECT_EQ("", DrovoTest::LeakedForm(masked, secret)) << masked;
                }
            }
        }
        // What holds no registered secret stays as it is, encoded or not.
        LogSecrets registered;
        registered.Add("Qz7k");
        for (const std::string& line : {MaskingBase64("id:Qz7j", false), MaskingBase64("xQz7", true),
                                        std::string("Qz7 k Qz%37 Qz\\u0037j 517a376c"), std::string("plain text")})
        {
            EXPECT_EQ(line, MaskLogText(line));
        }
    }

    // Before: octal escapes, "\x" of every byte, "\U00000051", "&#" references without ";" or
    // with more than seven digits, and hexadecimal bytes with "-", ", " or "0x" between them were
    // read by no reading of a line, and a secret written in them reached the log. Every notation of
    // the table, every secret of 4 to 17 characters, wherever the line holds it: the escapes give
    // way to the mask, whole.
    TEST(LogMaskingTest, ASecretWrittenAsARunOfOneCharacterEscapesIsMaskedInEveryNotation)
    {
        const std::pair<std::string, std::string> surroundings[] = {
            {"", ""},
            {"echo ", " end"},
            {"X-Echo: \"", "\";"},
            {"Location: https://accounts.example.com/?q=", "&x=1"},
        };
        for (const std::string& secret : DrovoTest::EscapeTableSecrets())
        {
            LogSecrets registered;
            registered.Add(secret);
            for (const DrovoTest::EscapeForm& form : DrovoTest::OneCharacterEscapeForms())
            {
                const std::string encoded = form.m_encode(secret);
                for (const auto& [before, after] : surroundings)
                {
                    const std::string line = before + encoded + after;
                    SCOPED_TRACE(std::string(form.m_name) + ": " + line);
                    EXPECT_EQ(before + "***" + after, MaskLogText(line));
                }
            }
        }
        // Escapes of what is no registered secret stay as they are.
        LogSecrets registered;
        registered.Add("Qz7k");
        for (const DrovoTest::EscapeForm& form : DrovoTest::OneCharacterEscapeForms())
        {
            const std::string line = "echo " + form.m_encode("Qz7j") + " end";
            EXPECT_EQ(line, MaskLogText(line)) << form.m_name;
        }
    }

    // Before: a backslash of the text just before a secret written in backslash escapes was read
    // with the escape's own backslash as one escaped backslash ("\\u0073..." as "\" and "u0073"),
    // and the secret's first character was lost to the search, as were the rest: a fuzzed service
    // error body carried a secret so into the diagnostic. Every secret of the table, in every
    // notation that begins with a backslash, after one, two or three backslashes of the text
    // (one alone, a JSON-escaped one, and one alone after a JSON-escaped one): the escapes are
    // masked and the backslashes of the text stay.
    TEST(LogMaskingTest, ABackslashOfTheTextBeforeAnEscapedSecretLeavesItMasked)
    {
        for (const std::string& secret : DrovoTest::EscapeTableSecrets())
        {
            LogSecrets registered;
            registered.Add(secret);
            for (const DrovoTest::EscapeForm& form : DrovoTest::OneCharacterEscapeForms())
            {
                const std::string encoded = form.m_encode(secret);
                if ('\\' != encoded.front())
                {
                    continue;
                }
                for (const std::string backslashes : {"\\", "\\\\", "\\\\\\"})
                {
                    const std::string before = "path C:" + backslashes;
                    const std::string line = before + encoded + " end";
                    SCOPED_TRACE(std::string(form.m_name) + ": " + line);
                    const std::string masked = MaskLogText(line);
                    EXPECT_EQ(before + "*** end", masked);
                    EXPECT_EQ("", DrovoTest::LeakedForm(masked, secret));
                }
            }
        }
        // Backslashes before escapes of what is no registered secret stay as they are.
        LogSecrets registered;
        registered.Add("Qz7k");
        for (const std::string line : {"C:\\\\u0051z7j", "C:\\\\\\x51z7j", "C:\\\\\\\\Qz7"})
        {
            EXPECT_EQ(line, MaskLogText(line));
        }
    }

    // The masking looks at several places of a line together and at the rest one by one: whatever
    // place a mark stands at (after ASCII or after bytes beyond it), it is found, and a line that
    // only nearly holds one is left as it is.
    TEST(LogMaskingTest, AMarkIsFoundAtEveryPlaceOfALine)
    {
        const std::string secret = "k9Zq-Secret-77";
        const LogSecrets secrets = [&secret]
        {
            LogSecrets made;
            made.Add(secret);
            return made;
        }();
        std::string hex;
        for (const char c : secret)
        {
            static constexpr const char* DIGITS = "0123456789abcdef";
            hex += DIGITS[static_cast<unsigned char>(c) >> 4];
            hex += DIGITS[static_cast<unsigned char>(c) & 0xF];
        }
        const LogMaskingCase patterns[] = {
            {"{Authorization: Basic Zm9vOmJhcg==}", "{Authorization: **********}"},
            {"{PROXY-AUTHORIZATION: Basic Zm9vOmJhcg==}", "{PROXY-AUTHORIZATION: **********}"},
            {"sent Bearer ya29.tok-en_1 on", "sent Bearer ********** on"},
            {"sent bEaReR ya29.tok-en_1 on", "sent bEaReR ********** on"},
            {"Authorizatio: Basic Zm9v, Beare ya29", "Authorizatio: Basic Zm9v, Beare ya29"},
        };
        for (const std::string& filler : {std::string("q"), std::string("\xC3\xA9")})
        {
            for (std::size_t count = 0; count < 18; ++count)
            {
                std::string before;
                for (std::size_t k = 0; k < count; ++k)
                {
                    before += filler;
                }
                before += ' ';
                for (const LogMaskingCase& pattern : patterns)
                {
                    EXPECT_EQ(before + pattern.m_masked + " zz", MaskLogText(before + pattern.m_line + " zz"))
                        << count << " x " << filler << ": " << pattern.m_line;
                }
                EXPECT_EQ(before + "***" + " zz", MaskLogText(before + secret + " zz")) << count << " x " << filler;
                EXPECT_EQ(before + "id=***" + " zz", MaskLogText(before + "id=" + hex + " zz"))
                    << count << " x " << filler;
            }
        }
    }

    // A text far longer than a window of the search: a secret in every notation is masked wherever
    // it stands, on and past the boundaries of the windows included.
    TEST(LogMaskingTest, ALongTextIsMaskedAcrossTheBoundariesOfItsWindows)
    {
        const std::string secret = "Str4ddl3Secret-9";
        LogSecrets registered;
        registered.Add(secret);
        constexpr std::size_t WINDOW = std::size_t{1} << 20;
        std::string text(2 * WINDOW + 65536, 'w');
        for (std::size_t i = 7; i < text.size(); i += 8)
        {
            text[i] = ' ';
        }
        // Every notation in turn, close together from before the first window's end to well past
        // the room by which windows overlap, and once more at the text's very end.
        const std::vector<DrovoTest::EscapeForm>& forms = DrovoTest::OneCharacterEscapeForms();
        std::vector<std::string> encoded;
        for (const DrovoTest::EscapeForm& form : forms)
        {
            encoded.push_back(" " + form.m_encode(secret) + " ");
        }
        std::size_t at = WINDOW - 1024;
        for (std::size_t k = 0; at < WINDOW + 32768; ++k)
        {
            const std::string& piece = encoded[k % encoded.size()];
            text.replace(at, piece.size(), piece);
            at += piece.size() + 3;
        }
        text.replace(text.size() - encoded.back().size(), encoded.back().size(), encoded.back());
        const std::string masked = MaskLogText(text);
        for (std::size_t k = 0; k < forms.size(); ++k)
        {
            EXPECT_EQ(std::string::npos, masked.find(encoded[k])) << forms[k].m_name;
        }
        EXPECT_EQ("", DrovoTest::LeakedForm(masked, secret));
        EXPECT_TRUE(masked.ends_with(" *** ")) << masked.substr(masked.size() - 100);
    }

    // The bytes the heap holds for the program now: the sanitizer's account when one runs (it
    // keeps freed blocks aside, which the process's size would count), the C library's otherwise.
    std::size_t MaskingLiveHeapBytes()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return __sanitizer_get_current_allocated_bytes();
#else
        const struct mallinfo2 heap = mallinfo2();
        return heap.uordblks + heap.hblkhd;
#endif
    }

    // Before: the search kept some 60 bytes of work room per byte of the longest line a thread had
    // masked, for the thread's life (a 10 MB token error left the process at 600 MB). A thread
    // that masked a 10 MB line keeps at most 64 MB more than before it.
    TEST(LogMaskingTest, MaskingA10MegabyteLineKeepsAtMost64MegabytesAfterwards)
    {
        LogSecrets registered;
        registered.Add("Kept-Room-Secret-7");
        registered.Add("an0ther-s3cret");
        std::size_t kept = 0;
        std::size_t maskedSize = 0;
        // A thread of its own, so the work room measured is the one this line made.
        std::thread masking(
            [&kept, &maskedSize]
            {
                std::string line = "error_description: ";
                while (line.size() < 10'000'000)
                {
                    line += "refused Kept-Room-Secret-7 %4B%65 \\x4b&#101; 0123456789abcdef QUJDRA== ";
                }
                const std::size_t before = MaskingLiveHeapBytes();
                maskedSize = MaskLogText(line).size();
                const std::size_t after = MaskingLiveHeapBytes();
                kept = (after > before) ? after - before : 0;
            });
        masking.join();
        EXPECT_GT(maskedSize, 5'000'000u);
        EXPECT_LE(kept, std::size_t{64} << 20) << "bytes kept after masking a 10 MB line";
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

    // The search looks at some places of a text and passes over others: places where no value
    // can begin, stretches that no run of digits or dump of bytes can stand on, stretches without
    // an escape. A value as it is, as hexadecimal digits with and without blanks, in base64 and in
    // byte escapes, and a dump of bytes, are found at every offset from a line's start, whatever
    // the length of the value held (the shortest sets how far the search may pass over).
    TEST(LogMaskingTest, AValueIsFoundAtEveryOffsetWhateverTheLengthOfTheValuesHeld)
    {
        // No cut of it ends in two hexadecimal digits, which would join a dump after it.
        const std::string filler = "lorem ipsum qwxyz dolor_sit amet pi.ixlmn consectetur ipiscing elit ";
        const auto bytesAs = [](const std::string& in_text, const char* in_before, const char* in_between)
        {
            static constexpr const char* DIGITS = "0123456789abcdef";
            std::string out;
            for (const char c : in_text)
            {
                out += out.empty() ? "" : in_between;
                out += in_before;
                out += DIGITS[static_cast<unsigned char>(c) >> 4];
                out += DIGITS[static_cast<unsigned char>(c) & 0xF];
            }
            return out;
        };
        const auto base64Of = [](const std::string& in_text)
        {
            static constexpr const char* DIGITS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string out;
            for (std::size_t i = 0; i < in_text.size(); i += 3)
            {
                std::uint32_t group = 0;
                for (std::size_t k = 0; k < 3; ++k)
                {
                    group = (group << 8) | ((i + k < in_text.size()) ? static_cast<unsigned char>(in_text[i + k]) : 0U);
                }
                for (std::size_t k = 0; k < 4; ++k)
                {
                    out += (i + k <= in_text.size() + ((k < 2) ? 1 : 0)) ? DIGITS[(group >> (18 - (6 * k))) & 0x3F] : '=';
                }
            }
            return out;
        };
        for (const std::string& secret :
             {std::string("q7Zk"), std::string("Qx7-s3cr3t"), std::string("Kept-Room-Secret-7-long-one"),
              std::string(40, 'w') + "!"})
        {
            LogSecrets held;
            held.Add(secret);
            const std::string forms[] = {secret,
                                         bytesAs(secret, "", ""),
                                         bytesAs(secret, "", " "),
                                         base64Of(secret),
                                         bytesAs(secret, "\\x", ""),
                                         bytesAs(secret, "%", "")};
            for (std::size_t offset = 0; offset < 48; ++offset)
            {
                const std::string before = filler.substr(0, offset) + " ";
                for (const std::string& form : forms)
                {
                    const std::string masked = MaskLogText(before + form + " tail");
                    // Eight blank-separated pairs or more are a dump: the rest of the line gives way.
                    EXPECT_TRUE(masked.starts_with(before)) << masked;
                    EXPECT_EQ("", DrovoTest::LeakedForm(masked, secret)) << secret << " at " << offset << ": " << masked;
                }
            }
        }
        for (std::size_t offset = 0; offset < 48; ++offset)
        {
            const std::string before = filler.substr(0, offset) + " ";
            EXPECT_EQ(before + "[8 bytes]", MaskLogText(before + "00 1f 22 a3 44 b5 66 c7 text")) << offset;
            EXPECT_EQ(before + "[8 bytes]", MaskLogText(before + "00 1f 22 a3 44 b5 66 c7")) << offset;
            EXPECT_EQ(before + "00 1f 22 a3 44 b5 66 text", MaskLogText(before + "00 1f 22 a3 44 b5 66 text"));
        }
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
