/*
 * Pins down the texts, keys and numbers that the driver's exceptions carry, so that a change in
 * wording or in a constructor shows up as a failed comparison. One group builds errors from a
 * table of factories and reads them back as plain ErrorException objects; the HTTP errors are then
 * checked again through their own getters. The other group covers the KevraApiException family,
 * whose What() adds to a text held in the object. Because of that, the number of calls made on one
 * object matters to the expected string.
 */
#include "Driver/KevraAPI/Exceptions/KApiExceptions.h"
#include "Driver/KevraAPI/Exceptions/KevraApiException.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace Drovo::KevraApiExceptions
{
    namespace
    {
        using namespace Drovo::Support;
        using namespace Drovo::Kevra::CorvalynApi::V3;

        // Converts the parameters to UTF-8 in their stored order, so a whole list can be compared
        // with one equality check that also catches a missing, extra or swapped parameter.
        std::vector<std::string> ParametersOf(const ErrorException& in_error)
        {
            std::vector<std::string> texts;
            for (const drovo_wstring& parameter : in_error.GetParameterTexts())
            {
                texts.push_back(parameter.GetAsUTF8());
            }
            return texts;
        }

        // One row of the table: a factory and what the error it makes must report. The factory's
        // result is converted to ErrorException by value, so a row can only check what survives in
        // that base object, not members added by a derived class.
        struct ExceptionCase
        {
            // Added to the failure output, because several rows share the same key and state and
            // could not be told apart otherwise.
            const char* m_name;
            std::function<ErrorException()> m_make;
            DiagState m_state;
            const char* m_key;
            // Expected as text even where the constructor takes a number: status 403 must come
            // back as "403" and request type -3 as "-3".
            std::vector<std::string> m_parameters;
        };

        TEST(KApiExceptionsTest, EachClassCarriesItsKeyStateAndParametersInOrder)
        {
            // The HTTP rows show that the key follows the constructor used, not whether the texts
            // are empty: 502 alone gives KHttpErrorNoJson with one parameter, while 400 with two
            // empty texts still gives KHttpError with three. The thread id 4000000000 is above
            // 2147483647, the largest signed 32-bit value, so formatting it as signed would print
            // -294967296 and fail the row.
            const ExceptionCase cases[] = {
                {"api",
                 [] { return KApiErrorException("boom", DIAG_GENERAL_ERROR); },
                 DIAG_GENERAL_ERROR,
                 "KAPIErr",
                 {"boom"}},
                {"api denied",
                 [] { return KApiErrorException("denied", DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION); },
                 DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,
                 "KAPIErr",
                 {"denied"}},
                {"project",
                 [] { return CorvalynApi::V3::KInvalidProjectIdException(); },
                 DIAG_GENERAL_ERROR,
                 "KAPIErr",
                 {"Invalid project ID specified."}},
                {"http",
                 [] { return KHttpErrorException(403, "quotaExceeded", "Quota"); },
                 DIAG_GENERAL_ERROR,
                 "KHttpError",
                 {"403", "quotaExceeded", "Quota"}},
                {"http no json",
                 [] { return KHttpErrorException(502); },
                 DIAG_GENERAL_ERROR,
                 "KHttpErrorNoJson",
                 {"502"}},
                {"400",
                 [] { return KHttpBadRequestException("", ""); },
                 DIAG_GENERAL_ERROR,
                 "KHttpError",
                 {"400", "", ""}},
                {"401",
                 [] { return KHttpUnauthorizedException("r", "m"); },
                 DIAG_GENERAL_ERROR,
                 "KHttpError",
                 {"401", "r", "m"}},
                {"404",
                 [] { return KHttpNotFoundException("notFound", "gone"); },
                 DIAG_GENERAL_ERROR,
                 "KHttpError",
                 {"404", "notFound", "gone"}},
                {"timed out",
                 [] { return KOperationTimedOutException("Timed out polling the job."); },
                 DIAG_TIMEOUT_EXPIRED,
                 "KOperationTimedOut",
                 {"Timed out polling the job."}},
                {"request type",
                 [] { return KUnknownRequestTypeException(-3); },
                 DIAG_GENERAL_ERROR,
                 "KUnknownRequestType",
                 {"-3"}},
                {"cancelled",
                 [] { return KTaskCancelledException("KHTTPResponse", 4000000000u); },
                 DIAG_GENERAL_ERROR,
                 "KTaskCancelled",
                 {"KHTTPResponse", "4000000000"}},
                {"exec", [] { return KQueryExecFailException("bad"); }, DIAG_GENERAL_ERROR, "KQueryExecFail", {"bad"}},
                {"invalid",
                 [] { return KInvalidQueryException("syntax"); },
                 DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,
                 "KInvalidQuery",
                 {"syntax"}},
                {"dataset",
                 [] { return KDatasetNotFoundException("d"); },
                 DIAG_GENERAL_ERROR,
                 "KDatasetNotFound",
                 {"d"}},
                {"large",
                 [] { return KLargeResultsDatasetNotFoundException("l"); },
                 DIAG_GENERAL_ERROR,
                 "KLargeResultDatasetNotFound",
                 {"l"}},
                {"table",
                 [] { return KTableOrViewMissingException("t"); },
                 DIAG_TABLE_NOT_FOUND,
                 "KTableNotFound",
                 {"t"}},
                {"job",
                 [] { return KErrorInJobException("m", "r"); },
                 DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,
                 "KTransactionJobError",
                 {"m", "r"}},
                {"job list",
                 [] {
                     // The vector type is spelled out so that the constructor taking a list is
                     // chosen, not the one taking two separate texts that the row before uses.
                     // Both must give the same key and parameter order.
                     return KErrorInJobException(std::vector<drovo_wstring>{"a", "b"});
                 },
                 DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,
                 "KTransactionJobError",
                 {"a", "b"}},
                {"resource",
                 [] { return KResourceNotFoundException("x"); },
                 DIAG_GENERAL_ERROR,
                 "KResourceNotFound",
                 {"x"}},
                {"too large",
                 [] { return KRequestTooLargeException(); },
                 DIAG_INVALID_STR_OR_BUFFER_LENGTH,
                 "KRequestTooLarge",
                 {}},
                {"cache",
                 [] { return Kevra::KEmptyResponseCacheException(); },
                 DIAG_GENERAL_ERROR,
                 "KEmptyResponseCache",
                 {}},
            };
            for (const ExceptionCase& c : cases)
            {
                // The factory runs here, once per row, and its result is held as the base type.
                // The checks below do not stop the loop, so one run reports all the rows that
                // differ.
                const ErrorException error = c.m_make();
                EXPECT_EQ(c.m_state, error.GetDiagState()) << c.m_name;
                EXPECT_EQ(100, error.GetComponentId()) << c.m_name;
                EXPECT_EQ(c.m_key, error.GetMessage().GetMessageKey().GetAsUTF8()) << c.m_name;
                EXPECT_EQ(c.m_parameters, ParametersOf(error)) << c.m_name;
                // No factory passes a row or column, and the value expected for both is then -1,
                // not 0.
                EXPECT_EQ(-1, error.GetRowNumber()) << c.m_name;
                EXPECT_EQ(-1, error.GetColumnNumber()) << c.m_name;
            }
        }

        TEST(KApiExceptionsTest, HttpErrorsKeepTheirStatusAndServiceTextsThroughACopy)
        {
            // The class supplies the status 400 itself; only the two service texts are passed in.
            const KHttpBadRequestException original("", "");
            const KHttpBadRequestException copy(original);
            EXPECT_EQ(400, copy.GetStatusCode());
            EXPECT_EQ("", copy.GetServiceReason());
            EXPECT_EQ("", copy.GetServiceMessage());

            // Through the getters, a missing text looks the same as an empty one. Only the message
            // key tells the two constructors apart.
            const KHttpErrorException statusOnly(502);
            EXPECT_EQ(502, statusOnly.GetStatusCode());
            EXPECT_TRUE(statusOnly.GetServiceReason().empty());
            EXPECT_TRUE(statusOnly.GetServiceMessage().empty());

            // Throws the specific class and catches the general HTTP one by reference, which
            // proves that a single handler can serve the status-specific classes and still read
            // their status and texts. Should the handler stop matching, the exception would leave
            // the test body and fail it.
            try
            {
                throw KHttpNotFoundException("notFound", "Not found: Dataset p:d");
            }
            catch (const KHttpErrorException& e)
            {
                EXPECT_EQ(404, e.GetStatusCode());
                EXPECT_EQ("notFound", e.GetServiceReason());
                EXPECT_EQ("Not found: Dataset p:d", e.GetServiceMessage());
            }
        }

        TEST(KApiExceptionsTest, TheCurrentThreadIdIsTheKernelsId)
        {
            // gettid returns a signed pid_t, so it is cast to compare like with like. The kernel's
            // id is a different value from the pthread handle, which would not match here.
            EXPECT_EQ(static_cast<std::uint32_t>(::gettid()), CurrentThreadId());
        }

        TEST(KevraApiExceptionTest, WhatAppendsItsTextOnEveryCall)
        {
            // The calls on this object build on each other: the first returns one sentence, the
            // second returns that sentence twice.
            KevraApiException exception("KApiClient", "Execute");
            EXPECT_EQ("Error thrown in KApiClient:Execute.", exception.What());
            EXPECT_EQ("Error thrown in KApiClient:Execute.Error thrown in KApiClient:Execute.", exception.What());
            // The collected text travels with the object. Two sentences come through both copies,
            // and the single call on the last copy adds a third.
            const KevraApiException copy(exception);
            KevraApiException copied(copy);
            EXPECT_EQ("Error thrown in KApiClient:Execute.Error thrown in KApiClient:Execute."
                      "Error thrown in KApiClient:Execute.",
                      copied.What());
        }

        TEST(KevraApiExceptionTest, SubclassesAppendTheirOwnTextAfterTheBaseText)
        {
            // A fresh object is used for each expected text, since a second What() on the same one
            // would repeat the sentence. The last argument selects the ending: false gives "Cannot
            // retry.", true gives "Can retry."
            KRequestException request("C", "F", "https://h/x", "a=1", false);
            EXPECT_EQ("Error thrown in C:F.URI: https://h/x\tParams: a=1\tCannot retry.", request.What());
            // Empty parameters still print their label, so the text keeps its "Params: " part and
            // both tabs.
            KRequestException retriable("C", "F", "u", "", true);
            EXPECT_EQ("Error thrown in C:F.URI: u\tParams: \tCan retry.", retriable.What());
            // Three layers in order: the base sentence, the request details, then the token.
            KBadAuthException auth("C", "F", "u", "p", true, "tok");
            EXPECT_EQ("Error thrown in C:F.URI: u\tParams: p\tCan retry. Auth token: tok", auth.What());
            // The type is printed as its number, so CV_INVALID appears as 0 and not by name.
            KAvroInvalidCVTypeException avro("KAvroDataCell", "BuildDefaultAvroCell", Kevra::CV_INVALID);
            EXPECT_EQ("Error thrown in KAvroDataCell:BuildDefaultAvroCell.Invalid CorvalynType specified for copy/move "
                      "operation. Type is : 0",
                      avro.What());
        }

        TEST(KevraApiExceptionTest, TheCacheInitTextNamesColumnAndReasonOnlyWhenGiven)
        {
            using E = KHighThroughputResponseCacheInitException;
            // With NO_COLUMN and an empty reason, both optional parts are left out and the text
            // ends after the fixed sentence.
            E plain("KHighThroughputResponseCache", "KHighThroughputResponseCache", E::NO_COLUMN, "");
            EXPECT_EQ("Error thrown in KHighThroughputResponseCache:KHighThroughputResponseCache."
                      "Failed to initialize response cache for High-Throughput API.",
                      plain.What());
            // The spacing is part of the expected text: a space comes before "Column 3." but none
            // before "Reason:".
            E full("K", "F", 3, "Data cell builder returned NULL.");
            EXPECT_EQ("Error thrown in K:F.Failed to initialize response cache for High-Throughput API. Column 3."
                      "Reason: Data cell builder returned NULL.",
                      full.What());
        }

        TEST(KevraApiExceptionTest, WhatOfTheStandardBaseNamesWhatAndOutlivesTheException)
        {
            // Declared outside the inner block so that the pointer can be read after the exception
            // is gone.
            const char* text = nullptr;
            {
                // Binding the temporary to a const reference keeps it alive until the inner block
                // closes, and no longer.
                const std::exception& base = KRequestException("C", "F", "u", "p", false);
                text = base.what();
            }
            // The object has been destroyed by now, so what() has to return storage that does not
            // belong to it, such as a string literal. A pointer into a member string would dangle
            // here.
            EXPECT_STREQ("std::exception::what() not implemented. Call "
                         "Drovo::KevraApiExceptions::KevraApiException::What() instead.",
                         text);
        }
    }
}
