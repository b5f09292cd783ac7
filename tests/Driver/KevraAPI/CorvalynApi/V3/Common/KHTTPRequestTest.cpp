#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPRequest.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        // A resource request as the resource classes write one.
        class DatasetsRequest : public KHTTPRequest
        {
        public:
            explicit DatasetsRequest(std::string in_project)
                : KHTTPRequest(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", ""),
                  m_project(std::move(in_project))
            {
                AddPrettyPrintParameter();
            }

            void BuildApiEndpoint(std::ostream& out_stream) const override
            {
                out_stream << "projects"
                           << "/" << m_project << "/"
                           << "datasets";
            }

        private:
            std::string m_project;
        };

        TEST(KHTTPRequestTest, TheBaseUrlAlwaysEndsInASlashUnlessItIsEmpty)
        {
            struct Case
            {
                const char* m_given;
                const char* m_stored;
            };
            for (const Case& c :
                 {Case{"https://h:1", "https://h:1/"}, Case{"https://h:1/", "https://h:1/"}, Case{"", ""}})
            {
                KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, c.m_given, "");
                EXPECT_EQ(c.m_stored, request.GetBaseURL()) << c.m_given;
                KHTTPRequest later(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", "");
                later.SetBaseURL(c.m_given);
                EXPECT_EQ(c.m_stored, later.GetBaseURL()) << c.m_given;
            }
        }

        TEST(KHTTPRequestTest, TheCompleteUrlJoinsEndpointVersionAndResourcePathWithSingleSlashes)
        {
            struct Case
            {
                const char* m_path;
                const char* m_url;
            };
            const Case cases[] = {{"projects", "https://h/corvalyn/v2/projects"},
                                  {"/projects", "https://h/corvalyn/v2/projects"},
                                  {"", "https://h/corvalyn/v2"}};
            for (const Case& c : cases)
            {
                KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "https://h", c.m_path);
                EXPECT_EQ(c.m_url, request.GetCompleteURL()) << c.m_path;
            }
            DatasetsRequest datasets("p1");
            datasets.SetBaseURL("https://h:5");
            EXPECT_EQ("https://h:5/corvalyn/v2/projects/p1/datasets", datasets.GetCompleteURL());
            EXPECT_EQ("corvalyn/v2/projects/p1/datasets", datasets.GetEndpoint());
            ASSERT_EQ(1u, datasets.GetQueryParameters()->GetParameters().size());
            EXPECT_EQ((std::pair<std::string, std::string>("prettyPrint", "false")),
                      datasets.GetQueryParameters()->GetParameters()[0]);
        }

        TEST(KHTTPRequestTest, HeaderLinesReplaceTheirNameAndRefuseLinesWithoutAName)
        {
            KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_POST, CONTENT_TYPE_JSON, "", "");
            request.ParseHeaderLine("Content-Type: application/json");
            request.ParseHeaderLine("Authorization: Bearer one");
            request.ParseHeaderLine("Authorization: Bearer two");
            request.ParseHeaderLine("X-Empty:");
            EXPECT_EQ(
                (std::vector<std::string>{"Content-Type: application/json", "Authorization: Bearer two", "X-Empty: "}),
                request.GetHeaders());
            EXPECT_THROW(request.ParseHeaderLine("no colon here"), Support::ErrorException);
        }

        TEST(KHTTPRequestTest, TheCurlListFollowsTheHeaderLinesInOrder)
        {
            KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", "");
            request.AddHeader("A", "1");
            request.AddHeader("B", "2");
            std::vector<std::string> lines;
            for (const curl_slist* item = request.GetKHeaders().BuildCurlList(); nullptr != item; item = item->next)
            {
                lines.emplace_back(item->data);
            }
            EXPECT_EQ((std::vector<std::string>{"A: 1", "B: 2"}), lines);
            request.AddHeader("C", "3");
            std::size_t count = 0;
            for (const curl_slist* item = request.GetKHeaders().BuildCurlList(); nullptr != item; item = item->next)
            {
                ++count;
            }
            EXPECT_EQ(3u, count);
        }

        TEST(KHTTPRequestTest, CancellationFromManyThreadsIsFinal)
        {
            KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", "");
            EXPECT_FALSE(request.IsCancelled());
            std::latch ready(4);
            std::vector<std::jthread> threads;
            for (int i = 0; i < 4; ++i)
            {
                threads.emplace_back(
                    [&]
                    {
                        ready.arrive_and_wait();
                        request.Cancel();
                    });
            }
            threads.clear();
            EXPECT_TRUE(request.IsCancelled());
            request.Cancel();
            EXPECT_TRUE(request.IsCancelled());
        }

        TEST(KHTTPRequestTest, CredentialsGiveTheAuthorizationLineOfTheirKind)
        {
            KHTTPRequest request(nullptr, DriverSupport::HTTP_REQUEST_GET, CONTENT_TYPE_ANY, "", "");
            EXPECT_EQ("", request.GetCredentials().GetAuthorizationHeader());
            request.SetCredentials(KHttpCredentials(CREDENTIALS_BEARER, "tok", 3600));
            EXPECT_EQ("Authorization: Bearer tok", request.GetCredentials().GetAuthorizationHeader());
            EXPECT_EQ("raw", KHttpCredentials(7, "raw", 10).GetAuthorizationHeader());
        }

        TEST(KHttpCredentialsTest, ALongLivedTokenExpiresThirtySecondsEarly)
        {
            const KHttpCredentials longLived(CREDENTIALS_BEARER, "t", 3600);
            EXPECT_GE(longLived.GetSecondsLeft(), 3569);
            EXPECT_LE(longLived.GetSecondsLeft(), 3570);
            EXPECT_FALSE(longLived.IsExpired());
            const KHttpCredentials shortLived(CREDENTIALS_BEARER, "t", 20);
            EXPECT_GE(shortLived.GetSecondsLeft(), 19);
            EXPECT_LE(shortLived.GetSecondsLeft(), 20);
            const KHttpCredentials expired(CREDENTIALS_BEARER, "t", 0);
            EXPECT_TRUE(expired.IsExpired());
            const KHttpCredentials none(CREDENTIALS_NONE, "", 0);
            EXPECT_FALSE(none.IsExpired());
        }
    }
}
