#include "Driver/KevraAPI/CorvalynApi/V3/Common/KHTTPResponse.h"

#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>

namespace Drovo::Kevra::CorvalynApi::V3
{
    namespace
    {
        using Support::ErrorException;

        std::string ErrorBody(int in_code, const char* in_reason, const char* in_message)
        {
            return std::string(R"({"error":{"code":)") + std::to_string(in_code) + R"(,"message":"top )" + in_message +
                   R"(","status":"S","errors":[{"reason":")" + in_reason + R"(","message":")" + in_message + R"("}]}})";
        }

        // One attempt on the response: what a transfer leaves, then PostProcess.
        void Answer(KHTTPResponse& io_response, std::uint16_t in_status, const std::string& in_body)
        {
            io_response.Reset();
            io_response.GetBody() = in_body;
            io_response.SetStatusCode(in_status);
            io_response.PostProcess();
        }

        std::string KeyOf(const ErrorException& in_error)
        {
            return in_error.GetMessage().GetMessageKey().GetAsUTF8();
        }

        KHTTPResponse MakeResponse()
        {
            return KHTTPResponse(nullptr, "https://h:1/", "corvalyn/v2/projects");
        }

        TEST(KHTTPResponseTest, SuccessAnswersAreAcceptedAndParsedOnce)
        {
            KHTTPResponse response = MakeResponse();
            Answer(response, 200, R"({"kind":"list","nextPageToken":"t1"})");
            EXPECT_FALSE(response.IsRetryable());
            EXPECT_FALSE(response.ShouldRetry());
            std::string token;
            EXPECT_TRUE(KJson::ExtractString(response.GetDocument(), "nextPageToken", token));
            EXPECT_EQ("t1", token);
            EXPECT_EQ(1, response.GetAttemptCount());

            // 204 with an empty body: logged as an HTTP error, but a success and no parse error.
            KHTTPResponse noContent = MakeResponse();
            Answer(noContent, 204, "");
            EXPECT_FALSE(noContent.ShouldRetry());
            EXPECT_TRUE(noContent.IsBodyEmpty());
        }

        TEST(KHTTPResponseTest, StatusesThatFailRaiseTheirHttpExceptionWithTheServiceTexts)
        {
            struct Case
            {
                std::uint16_t m_status;
                std::string m_body;
                std::function<void()> m_check;
            };
            const auto expectHttp = [](std::uint16_t in_status, const std::string& in_body, const char* in_key,
                                       std::vector<std::string> in_parameters)
            {
                KHTTPResponse response = MakeResponse();
                try
                {
                    Answer(response, in_status, in_body);
                    ADD_FAILURE() << in_status;
                }
                catch (const KHttpErrorException& e)
                {
                    EXPECT_EQ(in_status, e.GetStatusCode());
                    EXPECT_EQ(in_key, KeyOf(e)) << in_status;
                    std::vector<std::string> parameters;
                    for (const auto& p : e.GetParameterTexts())
                    {
                        parameters.push_back(p.GetAsUTF8());
                    }
                    EXPECT_EQ(in_parameters, parameters) << in_status;
                }
                EXPECT_FALSE(response.ShouldRetry()) << in_status;
            };
            expectHttp(400, ErrorBody(400, "invalidQuery", "Syntax error"), "KHttpError",
                       {"400", "invalidQuery", "Syntax error"});
            expectHttp(403, ErrorBody(403, "quotaExceeded", "Quota exceeded"), "KHttpError",
                       {"403", "quotaExceeded", "Quota exceeded"});
            expectHttp(403, "<html>denied</html>", "KHttpErrorNoJson", {"403"});
            expectHttp(201, "{}", "KHttpError", {"201", "", ""});
            expectHttp(202, "", "KHttpErrorNoJson", {"202"});
            expectHttp(404, ErrorBody(404, "notFound", "Not found: Dataset p:d"), "KHttpError",
                       {"404", "notFound", "Not found: Dataset p:d"});
            expectHttp(404, "<html>nothing here</html>", "KHttpError",
                       {"404", "", "( Service {https://h:1/corvalyn/v2/projects} not found)."});
        }

        TEST(KHTTPResponseTest, TheStatusSelectsTheClassOfTheException)
        {
            KHTTPResponse badRequest = MakeResponse();
            EXPECT_THROW(Answer(badRequest, 400, ErrorBody(400, "invalid", "m")), KHttpBadRequestException);
            KHTTPResponse notFound = MakeResponse();
            EXPECT_THROW(Answer(notFound, 404, ErrorBody(404, "notFound", "m")), KHttpNotFoundException);
            KHTTPResponse unauthorized = MakeResponse();
            EXPECT_THROW(Answer(unauthorized, 401, ErrorBody(401, "authError", "m")), KHttpUnauthorizedException);
        }

        TEST(KHTTPResponseTest, A401IsRetriedOnceThenReachesTheCaller)
        {
            KHTTPResponse response = MakeResponse();
            EXPECT_THROW(Answer(response, 401, ErrorBody(401, "authError", "expired")), KHttpUnauthorizedException);
            EXPECT_TRUE(response.ShouldRetry());
            EXPECT_THROW(Answer(response, 401, ErrorBody(401, "authError", "expired")), KHttpUnauthorizedException);
            EXPECT_FALSE(response.ShouldRetry());
        }

        TEST(KHTTPResponseTest, ResourceInUseIsRetriedWithoutCountingAsAServerError)
        {
            KHTTPResponse response = MakeResponse();
            Answer(response, 400, ErrorBody(400, "xresourceInUsex", "busy"));
            EXPECT_TRUE(response.ShouldRetry());
            EXPECT_EQ(0, response.GetServerErrorCount());
            Answer(response, 200, "{}");
            EXPECT_FALSE(response.ShouldRetry());
            EXPECT_EQ(2, response.GetAttemptCount());
        }

        TEST(KHTTPResponseTest, ServerErrorsAreRetriedFourTimesThenTheFifthRaisesTheHttpError)
        {
            for (const std::uint16_t status : {500, 503})
            {
                KHTTPResponse response = MakeResponse();
                for (int attempt = 1; attempt <= 4; ++attempt)
                {
                    Answer(response, status, ErrorBody(status, "backendError", "try later"));
                    EXPECT_TRUE(response.ShouldRetry()) << status << " attempt " << attempt;
                }
                try
                {
                    Answer(response, status, ErrorBody(status, "backendError", "try later"));
                    ADD_FAILURE() << status;
                }
                catch (const KHttpErrorException& e)
                {
                    EXPECT_EQ(status, e.GetStatusCode());
                    EXPECT_EQ("backendError", e.GetServiceReason());
                    EXPECT_EQ("try later", e.GetServiceMessage());
                }
                EXPECT_FALSE(response.ShouldRetry());
                EXPECT_EQ(5, response.GetServerErrorCount());
                EXPECT_EQ("top try later", response.GetApiError().GetMessage());
            }
            KHTTPResponse html = MakeResponse();
            for (int attempt = 1; attempt <= 4; ++attempt)
            {
                Answer(html, 503, "<html>busy</html>");
            }
            try
            {
                Answer(html, 503, "<html>busy</html>");
                ADD_FAILURE();
            }
            catch (const KHttpErrorException& e)
            {
                EXPECT_EQ("KHttpErrorNoJson", KeyOf(e));
            }
        }

        TEST(KHTTPResponseTest, TheRetryLimitEndsRetriesWithTheHttpError)
        {
            KHTTPResponse response = MakeResponse();
            response.SetRetryLimit(1);
            Answer(response, 503, ErrorBody(503, "backendError", "m"));
            EXPECT_TRUE(response.ShouldRetry());
            EXPECT_THROW(Answer(response, 503, ErrorBody(503, "backendError", "m")), KHttpErrorException);
        }

        TEST(KHTTPResponseTest, ACutAnswerIsRetriedOnlyForARepeatableRequestAndABoundedNumberOfTimes)
        {
            {
                KHTTPResponse response = MakeResponse();
                EXPECT_FALSE(response.RetryTransferFailure(false, true)) << "a request that may have run";
                EXPECT_FALSE(response.RetryTransferFailure(true, false)) << "a failure that left an answer";
                EXPECT_FALSE(response.IsRetryable());
            }
            KHTTPResponse response = MakeResponse();
            for (std::uint8_t attempt = 1; attempt < KHTTPResponse::MAX_CUT_ANSWERS; ++attempt)
            {
                EXPECT_TRUE(response.RetryTransferFailure(true, true)) << static_cast<int>(attempt);
                EXPECT_TRUE(response.ShouldRetry());
            }
            EXPECT_FALSE(response.RetryTransferFailure(true, true));
        }

        TEST(KHTTPResponseTest, ASuccessWhoseBodyIsNotJsonIsRetriedABoundedNumberOfTimesThenRaisesTheParseError)
        {
            struct Case
            {
                const char* m_body;
                const char* m_key;
            };
            const Case cases[] = {{R"({"a":1} trailing)", "DSkParseErrorDocumentRootNotSingular"},
                                  {"<html>", "DSkParseErrorValueInvalid"},
                                  {"", "DSkParseErrorDocumentEmpty"},
                                  {R"({"a":)", "DSkParseErrorValueInvalid"},
                                  {R"({"a" 1})", "DSkParseErrorObjectMissColon"}};
            for (const Case& c : cases)
            {
                KHTTPResponse response = MakeResponse();
                for (std::uint8_t attempt = 1; attempt < KHTTPResponse::MAX_UNPARSABLE_ANSWERS; ++attempt)
                {
                    Answer(response, 200, c.m_body);
                    EXPECT_TRUE(response.ShouldRetry()) << c.m_body;
                }
                try
                {
                    Answer(response, 200, c.m_body);
                    ADD_FAILURE() << c.m_body;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(c.m_key, KeyOf(e)) << c.m_body;
                    EXPECT_EQ(110, e.GetComponentId());
                    EXPECT_EQ(Support::DIAG_GENERAL_ERROR, e.GetDiagState());
                }
                EXPECT_FALSE(response.ShouldRetry());
            }
        }

        TEST(KHTTPResponseTest, AnInterruptedResponseRaisesTaskCancelledWhateverTheStatus)
        {
            for (const std::uint16_t status : {200, 500})
            {
                KHTTPResponse response = MakeResponse();
                response.Reset();
                response.GetBody() = "{}";
                response.SetStatusCode(status);
                response.SetInterrupted();
                try
                {
                    response.PostProcess();
                    ADD_FAILURE();
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ("KTaskCancelled", KeyOf(e));
                    ASSERT_EQ(2u, e.GetParameterTexts().size());
                    EXPECT_EQ("KHTTPResponse", e.GetParameterTexts()[0].GetAsUTF8());
                    EXPECT_EQ(std::to_string(KevraApiExceptions::CurrentThreadId()),
                              e.GetParameterTexts()[1].GetAsUTF8());
                }
                EXPECT_FALSE(response.ShouldRetry());
            }
        }

        TEST(KHTTPResponseTest, AnErrorCodeOutsideSixteenBitsRaisesInsteadOfEndingTheProcess)
        {
            KHTTPResponse response = MakeResponse();
            EXPECT_THROW(Answer(response, 500, R"({"error":{"code":70000,"message":"m"}})"), ErrorException);
        }

        TEST(KHTTPResponseTest, UnexpectedErrorShapesAreReadAsFarAsTheyGo)
        {
            // Members of other types are skipped, not read.
            KHTTPResponse response = MakeResponse();
            try
            {
                Answer(response, 409, R"({"error":{"code":"409","message":7,"errors":"none"}})");
                ADD_FAILURE();
            }
            catch (const KHttpErrorException& e)
            {
                EXPECT_EQ(409, e.GetStatusCode());
                EXPECT_EQ("", e.GetServiceReason());
            }
            EXPECT_EQ(200, response.GetApiError().GetCode());
            KHTTPResponse arrayRoot = MakeResponse();
            EXPECT_THROW(Answer(arrayRoot, 409, R"([1,2])"), KHttpErrorException);
        }

        TEST(KHTTPResponseTest, ResetRenewsTheBodyButKeepsTheCounters)
        {
            KHTTPResponse response = MakeResponse();
            Answer(response, 503, ErrorBody(503, "backendError", "m"));
            response.Reset();
            EXPECT_TRUE(response.IsBodyEmpty());
            EXPECT_EQ(200, response.GetStatusCode());
            EXPECT_EQ(1, response.GetServerErrorCount());
            EXPECT_EQ(1, response.GetAttemptCount());
            EXPECT_EQ("m", response.GetApiError().GetFirstErrorMessage());
        }

        // A sink whose Write fails the way an allocation does.
        class ThrowingSink : public KHTTPResponse::Sink
        {
        public:
            std::size_t Write(const char*, std::size_t) override { throw std::bad_alloc(); }
        };

        TEST(KHTTPResponseTest, AWriteThatThrowsFailsTheTransferInsteadOfCrossingTheTransferLibrary)
        {
            ThrowingSink sink;
            char chunk[] = "{}";
            std::size_t taken = 1;
            EXPECT_NO_THROW(taken = KHTTPResponse::GetWriteCallback()(chunk, 1, 2, &sink));
            EXPECT_EQ(0u, taken);
        }

        TEST(KHTTPResponseTest, WithoutATransferTheBodyGrowsAsItArrives)
        {
            KHTTPResponse::Sink sink;
            sink.SetTransfer(nullptr);
            char chunk[] = "{\"a\":1}";
            EXPECT_EQ(7u, KHTTPResponse::GetWriteCallback()(chunk, 1, 7, &sink));
            EXPECT_EQ(7u, KHTTPResponse::GetWriteCallback()(chunk, 1, 7, &sink));
            EXPECT_EQ(std::string("{\"a\":1}{\"a\":1}"), sink.GetBody());
        }
    }
}
