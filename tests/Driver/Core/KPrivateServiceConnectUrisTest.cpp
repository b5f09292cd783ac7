// The endpoint overrides: which option texts apply, which are refused and how.
#include "Driver/Core/KPrivateServiceConnectUris.h"
#include "DriverSupport/DriverSupportTestSupport.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/SafeRegex.h"
#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        // The driver's start-up reads the application encoding before any connection's options are
        // parsed (a narrow text becomes wide in it): each case starts as the driver does, whatever
        // ran before it in the process.
        class KPrivateServiceConnectUrisTest : public ::testing::Test
        {
        protected:
            // Runs before each test body, so a case run alone or in another order still finds the
            // encoding set.
            void SetUp() override { Support::drovo_wstring::InitializeAppCharEncoding(); }
        };

        TEST_F(KPrivateServiceConnectUrisTest, WithoutTheOptionEveryEndpointHasItsDefault)
        {
            // No logger is given here: the defaults and an empty option text have to work without
            // one.
            KPrivateServiceConnectUris uris(nullptr);
            uris.ParseUris("");
            // The loop counts from SERVER_NAME to ACCOUNTS and uses the same number as the index
            // into the table of defaults, so the enumerators and the table must stay in the same
            // order. An endpoint added after ACCOUNTS would not be visited by this loop or by the
            // similar one further down.
            for (std::int32_t endpoint = SERVER_NAME; endpoint <= ACCOUNTS; ++endpoint)
            {
                EXPECT_EQ(DEFAULT_SERVICE_ENDPOINTS[endpoint], uris.GetUri(static_cast<KServiceEndpoint>(endpoint)));
                // The built-in defaults have to satisfy the rule that is applied to URLs given by
                // the user.
                EXPECT_TRUE(KPrivateServiceConnectUris::ValidateUri(
                    static_cast<KServiceEndpoint>(endpoint), uris.GetUri(static_cast<KServiceEndpoint>(endpoint))));
            }
        }

        // The endpoint forms, as ICU's expressions "^https://.+" and "^(?!http).+:[0-9][0-9]+" find
        // them; printable ASCII is checked without compiling them.
        bool EndpointPatternFinds(KServiceEndpoint in_endpoint, const std::string& in_url)
        {
            Support::SafeRegex pattern((READ_API == in_endpoint) ? "^(?!http).+:[0-9][0-9]+" : "^https://.+", 0);
            const Support::drovo_wstring text(in_url);
            pattern.SetText(text);
            return pattern.Find(0);
        }

        TEST_F(KPrivateServiceConnectUrisTest, UrlsAreJudgedAsTheEndpointPatternsJudgeThem)
        {
            const std::pair<KServiceEndpoint, std::string> cases[] = {
                {CORVALYN, "https://a"},        {CORVALYN, "https://"},          {CORVALYN, "HTTPS://a.example"},
                {CORVALYN, "http://a.example"}, {CORVALYN, " https://a"},        {CORVALYN, "https://a b"},
                {CORVALYN, "https://\na"},      {CORVALYN, "https://a\n"},       {OAUTH2, "https://o.example/x?y=1"},
                {READ_API, "h:12"},             {READ_API, ":12"},               {READ_API, "host:1"},
                {READ_API, "host:1a2"},         {READ_API, "host:x:443"},        {READ_API, "a:12/path"},
                {READ_API, "HTTP://h:443"},     {READ_API, "http://h:443"},      {READ_API, "httpd:443"},
                {READ_API, "host:\n443"},       {READ_API, "ho\nst:443"},        {READ_API, "h\xC3\xA9:443"},
                {READ_API, ""},                 {CORVALYN, ""},
            };
            for (const auto& [endpoint, url] : cases)
            {
                // ValidateUri refuses by throwing, so the flag starts as false and a throw leaves
                // it that way.
                bool accepted = false;
                try
                {
                    accepted = KPrivateServiceConnectUris::ValidateUri(endpoint, url);
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ("KInvalidUrl", in_error.GetMessage().GetMessageKey().GetAsUTF8()) << url;
                }
                EXPECT_EQ(EndpointPatternFinds(endpoint, url), accepted) << endpoint << " " << url;
            }
        }

        TEST_F(KPrivateServiceConnectUrisTest, AcceptedOptionsReplaceOnlyTheirEndpoints)
        {
            struct Case
            {
                const char* m_option;
                KServiceEndpoint m_endpoint;
                const char* m_url;
            };
            // These rows fix the list rules: keys match in any case, the last of two pairs for one
            // key wins, and empty elements or unknown keys do not stop the pairs after them. The
            // key "CORVALYN " with its trailing space is not taken as CORVALYN, which the loop
            // over the other endpoints proves by finding the default there.
            const Case cases[] = {
                {"OAUTH2=https://oauth.private.example", OAUTH2, "https://oauth.private.example"},
                {"oauth2=https://lower.example", OAUTH2, "https://lower.example"},
                {"READ_API=storage.private.example:443", READ_API, "storage.private.example:443"},
                {"READ_API=storage.private.example:443/path", READ_API, "storage.private.example:443/path"},
                {"CORVALYN=https://one.example,CORVALYN=https://two.example", CORVALYN, "https://two.example"},
                {"UNKNOWN=https://x.example,STS=https://sts.example", STS, "https://sts.example"},
                {"STS=https://sts.example,", STS, "https://sts.example"},
                {",,ACCOUNTS=https://accounts.example", ACCOUNTS, "https://accounts.example"},
                {"CORVALYN =https://spaced.example,SERVER_NAME=https://server.example", SERVER_NAME,
                 "https://server.example"},
            };
            for (const Case& c : cases)
            {
                // Declared before uris, which holds its address, so that it is destroyed after it.
                DrovoTest::LevelLineLogger log;
                KPrivateServiceConnectUris uris(&log);
                uris.ParseUris(c.m_option);
                EXPECT_EQ(c.m_url, uris.GetUri(c.m_endpoint)) << c.m_option;
                for (std::int32_t other = SERVER_NAME; other <= ACCOUNTS; ++other)
                {
                    if (other != c.m_endpoint)
                    {
                        EXPECT_EQ(DEFAULT_SERVICE_ENDPOINTS[other], uris.GetUri(static_cast<KServiceEndpoint>(other)))
                            << c.m_option;
                    }
                }
                // Every override is logged, since it redirects credentials and data.
                EXPECT_TRUE(log.AnyLineContains(std::string("overridden: ") + c.m_url)) << c.m_option;
            }
        }

        TEST_F(KPrivateServiceConnectUrisTest, ListsLogWhatTheySkip)
        {
            DrovoTest::LevelLineLogger log;
            KPrivateServiceConnectUris uris(&log);
            // The text holds an unknown key, an empty element between two commas and a good pair,
            // so one parse has to produce both messages.
            uris.ParseUris("NOPE=https://x.example,,OAUTH2=https://o.example");
            EXPECT_TRUE(log.AnyLineContains("URL key NOPE is not recognised. Ignoring."));
            EXPECT_TRUE(log.AnyLineContains("Empty pair value. Ignoring."));
        }

        TEST_F(KPrivateServiceConnectUrisTest, MalformedOptionsAndWrongUrlsAreRefused)
        {
            struct Case
            {
                const char* m_option;
                const char* m_key;
                const char* m_parameter;
            };
            // The parameter is the refused URL itself for KInvalidUrl, even when that is empty,
            // and a sentence for KUriListMalformed. The last row has a second equals sign inside
            // its URL, so the element no longer splits into one key and one value; its message
            // does not name the element.
            const Case cases[] = {
                {"CORVALYN=http://plain.example", "KInvalidUrl", "http://plain.example"},
                {"OAUTH2=", "KInvalidUrl", ""},
                {"READ_API=https://storage.example:443", "KInvalidUrl", "https://storage.example:443"},
                {"READ_API=http://storage.example:443", "KInvalidUrl", "http://storage.example:443"},
                {"READ_API=storage.example:4", "KInvalidUrl", "storage.example:4"},
                {"READ_API=:443", "KInvalidUrl", ":443"},
                {"CORVALYN", "KUriListMalformed", "URL (CORVALYN) not separated by an equals sign (=)."},
                {"STS=https://a.example,OAUTH2", "KUriListMalformed",
                 "URL (OAUTH2) not separated by an equals sign (=)."},
                {"OAUTH2=https://o.example/token?x=1", "KUriListMalformed",
                 "Element not separated by an equals sign (=)."},
            };
            for (const Case& c : cases)
            {
                KPrivateServiceConnectUris uris(nullptr);
                try
                {
                    uris.ParseUris(c.m_option);
                    // Reached when ParseUris returns without throwing. The failure is not fatal,
                    // so the remaining rows still run.
                    ADD_FAILURE() << c.m_option;
                }
                catch (const Support::ErrorException& in_error)
                {
                    EXPECT_EQ(c.m_key, DrovoTest::KeyOf(in_error)) << c.m_option;
                    EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState()) << c.m_option;
                    // Comparing whole vectors also checks that the error carries exactly one
                    // parameter.
                    EXPECT_EQ(std::vector<std::string>{c.m_parameter}, DrovoTest::ParametersOf(in_error)) << c.m_option;
                }
            }
        }

        TEST_F(KPrivateServiceConnectUrisTest, ASingleUnknownKeyEndsTheParseAndEarlierPairsStay)
        {
            KPrivateServiceConnectUris single(nullptr);
            // An unknown key is skipped with a log line when it stands in a list, but as the sole
            // pair it throws std::out_of_range, so a handler written for ErrorException alone is
            // not enough here.
            EXPECT_THROW(single.ParseUris("NOPE=https://x.example"), std::out_of_range);

            KPrivateServiceConnectUris list(nullptr);
            // Pairs take effect from left to right and nothing is rolled back: STS is already
            // replaced when the http URL of CORVALYN throws, and CORVALYN keeps its default. After
            // an exception the object may therefore hold some of the new values.
            EXPECT_THROW(list.ParseUris("STS=https://sts.example,CORVALYN=http://plain.example"),
                         Support::ErrorException);
            EXPECT_EQ("https://sts.example", list.GetStsUri());
            EXPECT_EQ(DEFAULT_SERVICE_ENDPOINTS[CORVALYN], list.GetCorvalynUri());
        }
    }
}
