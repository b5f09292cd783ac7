/*
 * Checks how a status code and its message become one line of error text, and what happens for a
 * code that has no name. The message part appears only when the message is not empty.
 */
#include "Driver/KevraAPI/Helpers/KHighThroughputStatus.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Drovo::Kevra
{
    namespace
    {
        TEST(KHighThroughputStatusTest, TheErrorTextNamesTheCodeAndTheMessageWhenThereIsOne)
        {
            struct Case
            {
                HighThroughputStatusCode m_code;
                const char* m_message;
                const char* m_text;
            };
            // With a message, "x" yields "message: x" after the code; with an empty one, the comma
            // and the label disappear too. HT_OK is also worded as an error.
            const Case cases[] = {
                {HT_UNAVAILABLE, "connection reset", "Error: { code: UNAVAILABLE, message: connection reset }"},
                {HT_OK, "", "Error: { code: OK }"},
                {HTAPI_READDATA_NO_DATA, "", "Error: { code: HTAPI_READDATA_NO_DATA }"},
                {HTAPI_READROWS_FAIL, "x", "Error: { code: HTAPI_READROWS_FAIL, message: x }"},
                {HTAPI_CERTS_BAD_FILEPATH, "", "Error: { code: HTAPI_CERTS_BAD_FILEPATH }"},
            };
            for (const Case& c : cases)
            {
                const KHighThroughputStatus status(c.m_code, c.m_message);
                EXPECT_EQ(c.m_text, status.ToString());
                std::string text;
                // The out-parameter form must give the same full text as ToString, not the bare
                // code name.
                status.GetName(text);
                EXPECT_EQ(c.m_text, text);
            }
        }

        TEST(KHighThroughputStatusTest, ACodeWithoutANameFails)
        {
            // Building a status from an unnamed code succeeds; the exception comes only once its
            // text is asked for.
            const KHighThroughputStatus status(static_cast<HighThroughputStatusCode>(17), "");
            EXPECT_THROW(status.ToString(), std::out_of_range);
            EXPECT_EQ("DO_NOT_USE", GetHighThroughputStatusName(HT_DO_NOT_USE));
        }
    }
}
