#include "DriverSupport/HTTP/AbstractHTTPClient.h"
#include "DriverSupport/HTTP/HTTPRequest.h"
#include "DriverSupport/HTTP/HTTPResponse.h"

#include "DriverSupport/DriverSupportTestSupport.h"

namespace
{
    using namespace Drovo::DriverSupport;

    struct UrlCase
    {
        const char* m_base;
        const char* m_path;
        const char* m_url;
    };

    class CompleteUrlTest : public ::testing::TestWithParam<UrlCase>
    {
    };

    TEST_P(CompleteUrlTest, JoinsBaseAndPathWithOneSlashWhenBothAreGiven)
    {
        EXPECT_EQ(GetParam().m_url,
                  HTTPRequest(HTTP_REQUEST_GET, 3, GetParam().m_base, GetParam().m_path).GetCompleteURL());
    }

    INSTANTIATE_TEST_SUITE_P(Cases, CompleteUrlTest,
                             ::testing::Values(UrlCase{"https://h/v2", "jobs", "https://h/v2/jobs"},
                                               UrlCase{"https://h/v2", "", "https://h/v2"}, UrlCase{"", "jobs", "jobs"},
                                               UrlCase{"https://h/", "jobs", "https://h//jobs"}));

    TEST(HTTPRequestTest, TheQueryTextHoldsTheFirstValueOfEachKeyInKeyOrder)
    {
        HTTPRequest request(HTTP_REQUEST_GET, 3, "b", "p");
        request.AddQueryParameter("b", "2").AddQueryParameter("a", "1").AddQueryParameter("b", "3");
        std::string query;
        request.AppendQueryString(query);
        EXPECT_EQ("a=1&b=2", query);
        EXPECT_EQ(3u, request.GetQueryParameters()->GetParameters().size());
        HTTPQueryParameters bare;
        bare.AddParameter("", "v");
        bare.AddParameter("k", "w");
        std::string text;
        bare.AppendTo(text);
        EXPECT_EQ("v&k=w", text);
    }

    TEST(HTTPRequestTest, SettersChainAndKeepWhatTheyAreGiven)
    {
        HTTPRequest request(HTTP_REQUEST_NONE, 0, "", "");
        request.SetRequestType(HTTP_REQUEST_POST)
            .SetOption(2)
            .SetBody("x=1")
            .SetUserData(5000)
            .SetBaseURL("u")
            .SetPath("p");
        EXPECT_EQ(HTTP_REQUEST_POST, request.GetRequestType());
        EXPECT_EQ(2, request.GetOption());
        EXPECT_EQ("x=1", request.GetBody());
        EXPECT_EQ(5000u, request.GetUserData());
        EXPECT_EQ("u/p", request.GetCompleteURL());
    }

    TEST(HTTPHeadersTest, SetHeaderReplacesOnlyLinesOfThatName)
    {
        HTTPHeaders headers;
        headers.AddHeader("Authorization: y");
        headers.AddHeader("X-Authorization: z");
        headers.AddHeader("authorization: old");
        headers.SetHeader("Authorization", "new");
        EXPECT_EQ((std::vector<std::string>{"X-Authorization: z", "Authorization: new"}), headers.GetHeaders());
    }

    struct HeaderLineCase
    {
        const char* m_line;
        const char* m_stored; // null: refused
    };

    class ParseHeaderLineTest : public ::testing::TestWithParam<HeaderLineCase>
    {
    };

    TEST_P(ParseHeaderLineTest, SplitsAtTheFirstColon)
    {
        HTTPHeaders headers;
        if (nullptr == GetParam().m_stored)
        {
            EXPECT_DS_ERROR(headers.ParseHeaderLine(GetParam().m_line), "DSHTTPInvalidHeaderStringError");
            EXPECT_TRUE(headers.GetHeaders().empty());
            return;
        }
        headers.ParseHeaderLine(GetParam().m_line);
        EXPECT_EQ(std::vector<std::string>{GetParam().m_stored}, headers.GetHeaders());
    }

    INSTANTIATE_TEST_SUITE_P(
        Cases, ParseHeaderLineTest,
        ::testing::Values(HeaderLineCase{" Content-Type :\tapplication/json \r", "Content-Type: application/json"},
                          HeaderLineCase{"Host: proxy:8080", "Host: proxy:8080"},
                          HeaderLineCase{"Date: Sun, 13 Dec 2026 15:00:00 GMT", "Date: Sun, 13 Dec 2026 15:00:00 GMT"},
                          HeaderLineCase{"X-Empty:", "X-Empty: "}, HeaderLineCase{"no colon", nullptr},
                          HeaderLineCase{": value", nullptr}, HeaderLineCase{"", nullptr}));

    TEST(HTTPHeadersTest, TheHeaderMapJoinsRepeatedNames)
    {
        HTTPHeaders headers;
        for (const char* line : {"A: 1", "A: 2", "B:", "no colon", "B: ", "C: 3", "C:"})
        {
            headers.AddHeader(line);
        }
        EXPECT_EQ((std::map<std::string, std::string>{{"A", "1; 2"}, {"B", ""}, {"C", "3"}}), headers.GetHeaderMap());
    }

    TEST(HTTPResponseTest, ResetRestoresAFreshResponseAndKeepsTheBodyTarget)
    {
        HTTPResponse response;
        EXPECT_EQ(200, response.GetStatusCode());
        std::string target;
        response.SetBodyTarget(&target);
        response.GetBody() = "payload";
        response.SetStatusCode(404);
        response.AddHeader("X", "1");
        response.SetInterrupted();
        EXPECT_EQ("payload", response.GetBodyText());
        response.Reset();
        EXPECT_EQ(200, response.GetStatusCode());
        EXPECT_TRUE(response.GetHeaders().empty());
        EXPECT_FALSE(response.IsInterrupted());
        EXPECT_EQ("", target);
        response.GetBody() = "again";
        EXPECT_EQ("again", target);
    }

    class TestClient : public AbstractHTTPClient
    {
    public:
        explicit TestClient(Drovo::Support::ILogger* in_log) : AbstractHTTPClient(in_log) {}
        TestClient(Drovo::Support::ILogger* in_log, const DSSslSettings& in_settings)
            : AbstractHTTPClient(in_log, in_settings)
        {
        }
        void Execute(IHTTPRequest&, IHTTPResponse&) override {}
        void SetupProxy() override {}
        void SetupSSL() override {}
        void URLEncode(const std::string& in_text, std::string& out_encoded) override { out_encoded = in_text; }
        void Reset() override { ClearInterrupted(); }
        bool Interrupted() const { return IsInterrupted(); }
        const DSSslSettings& Settings() const { return m_settings; }
        bool FollowsRedirects() const { return m_followRedirects; }
        const std::set<std::string>& Sensitive() const { return m_sensitiveHeaders; }
    };

    TEST(AbstractHTTPClientTest, CopiesTheSettingsAndKeepsItsSharedState)
    {
        DrovoTest::LevelLineLogger log;
        DSSslSettings settings;
        settings.m_followRedirects = true;
        settings.m_trustedCerts = "/ca.pem";
        TestClient client(&log, settings);
        EXPECT_EQ(200, client.GetLastHTTPErrorCode());
        EXPECT_TRUE(client.FollowsRedirects());
        EXPECT_EQ("/ca.pem", client.Settings().m_trustedCerts);
        client.SetSensitiveHeaders({"Authorization"});
        EXPECT_EQ(std::set<std::string>{"Authorization"}, client.Sensitive());
        client.InterruptResponse();
        EXPECT_TRUE(client.Interrupted());
        client.Reset();
        EXPECT_FALSE(client.Interrupted());
        EXPECT_FALSE(TestClient(nullptr).FollowsRedirects());
    }
}
