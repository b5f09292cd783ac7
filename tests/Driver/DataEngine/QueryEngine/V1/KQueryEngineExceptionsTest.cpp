/*
 * Pins what the query engine's exceptions hand to the code that catches them. The first test
 * covers errors derived from ErrorException, which carry a state, a message key and the query text
 * as a parameter. The second covers the fetch failure, a type outside that family that wraps an
 * HTTP error together with the decision whether to retry.
 */
#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"
#include "Driver/DataEngine/QueryEngine/V1/KQueryEngineExceptions.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra::QueryEngine::V1
{
    namespace
    {
        using Support::ErrorException;

        TEST(KQueryEngineExceptionsTest, EachCarriesItsStateKeyAndTheTextAsItsOneParameter)
        {
            struct Case
            {
                // Stored by the base type, which cuts off any derived part, so the values checked
                // below must live in ErrorException itself.
                ErrorException error;
                Support::DiagState state;
                const char* key;
            };
            const Case cases[] = {
                {KInvalidSchemaOnlyQueryException("DROP TABLE t"), Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,
                 "KInvalidSchemaOnlyQuery"},
                {KNoSchemaInResponseException("DROP TABLE t"), Support::DIAG_GENERAL_ERROR, "KNoSchemaInResponse"},
                {KJSONParsingFailedGeneralException("DROP TABLE t"), Support::DIAG_GENERAL_ERROR,
                 "KJSONParsingFailedGeneral"},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.state, c.error.GetDiagState()) << c.key;
                EXPECT_EQ(100, c.error.GetComponentId()) << c.key;
                EXPECT_EQ(c.key, c.error.GetMessage().GetMessageKey().GetAsUTF8());
                // Stops the test here on a wrong count, since the next line reads element 0.
                ASSERT_EQ(1u, c.error.GetParameterTexts().size()) << c.key;
                EXPECT_EQ("DROP TABLE t", c.error.GetParameterTexts()[0].GetAsUTF8());
            }
        }

        TEST(KQueryEngineExceptionsTest, AFetchFailureCarriesACopyOfTheHttpErrorAndTheRetryDecision)
        {
            // The HTTP error is local to the lambda and gone before the checks run, so they pass
            // only if the failure owns a copy.
            KFetchFailureException failure = [] {
                const CorvalynApi::V3::KHttpErrorException error(503, "backendError", "try later");
                return KFetchFailureException(error, true);
            }();

            EXPECT_TRUE(failure.ShouldRetry());
            EXPECT_EQ(503, failure.GetError().GetStatusCode());
            EXPECT_EQ("backendError", failure.GetError().GetServiceReason());
            EXPECT_EQ("try later", failure.GetError().GetServiceMessage());
            EXPECT_EQ("KHttpError", failure.GetError().GetMessage().GetMessageKey().GetAsUTF8());
            // With neither base, a handler for std::exception or ErrorException does not catch
            // this type; it has to be caught by its own name.
            static_assert(!std::is_base_of_v<std::exception, KFetchFailureException>);
            static_assert(!std::is_base_of_v<Support::ErrorException, KFetchFailureException>);
        }
    }
}
