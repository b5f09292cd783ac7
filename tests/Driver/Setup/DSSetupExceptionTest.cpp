/*
 * Checks the two lookups behind setup errors: from an exception's code to its message and
 * installer error code, and from a resource number to its text. The two numberings are separate:
 * code 1 has a message of its own, while resource 1 has no text. Both lookups answer an unknown
 * number with the same fixed text, and a throwing variant exists for callers that must notice.
 */
#include "Driver/Setup/DSSetupException.h"
#include "Driver/Setup/DSSetupStrings.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

namespace
{
    using Drovo::DriverSupport::DSSetupException;

    struct CodeCase
    {
        std::int32_t m_code;
        const char* m_message;
        std::uint32_t m_installerCode;
    };

    // Codes 4, 5, 7, 8 and 9 share installer code 11, so for those the message is what tells the
    // errors apart.
    TEST(DSSetupExceptionTest, EachCodeHasItsTextAndInstallerCode)
    {
        const CodeCase cases[] = {
            {0, "Invalid window handle.", 3},
            {1, "Invalid keyword-value pairs.", 8},
            {2, "Invalid driver or translator name.", 7},
            {3, "Invalid type of request.", 5},
            {4, "Request failed.", 11},
            {5, "Driver- or translator-specific error.", 11},
            {6, "Error writing changes to registry, ensure proper permissions have been granted.", 19},
            {7, "Data Source Name value cannot contain any of the following characters: []{}(),;?*=!@\\", 11},
            {8, "Invalid value for the maximum number of log files to use in rotation, valid values are [0, 4294967295].",
             11},
            {9, "Invalid value for the maximum size of each log file in MB, valid values are [0, 4096].", 11},
        };
        for (const CodeCase& c : cases)
        {
            const DSSetupException error(c.m_code);
            EXPECT_EQ(c.m_message, error.GetErrorMessage().GetAsUTF8()) << "code " << c.m_code;
            EXPECT_EQ(c.m_installerCode, error.GetInstallerErrorCode()) << "code " << c.m_code;
        }
    }

    TEST(DSSetupExceptionTest, ACodeOutsideTheTableReadsAsAMissingTextAndAFailedRequest)
    {
        // The table runs from 0 to 9, so -1 and 10 are the nearest values outside it on either
        // side. The installer code falls back to 11, the one code 4 has for a failed request.
        for (const std::int32_t code : {-1, 10, 1000})
        {
            const DSSetupException error(code);
            EXPECT_EQ("Error loading the string.", error.GetErrorMessage().GetAsUTF8());
            EXPECT_EQ(11u, error.GetInstallerErrorCode());
        }
    }

    TEST(DSSetupStringsTest, AMissingTextLoadsAsTheFixedTextOrRaises)
    {
        EXPECT_EQ("Error loading the string.", Drovo::DriverSupport::LoadResourceString(1).GetAsUTF8());
        EXPECT_EQ("Data Source Name value cannot be empty.",
                  Drovo::DriverSupport::LoadResourceString(9108).GetAsUTF8());
        // The throwing variant delivers its text through this argument, which is reused for a
        // number that exists after the failed load.
        Drovo::Support::drovo_wstring text;
        EXPECT_THROW(Drovo::DriverSupport::LoadResourceStringOrThrow(1, text), Drovo::Support::ErrorException);
        Drovo::DriverSupport::LoadResourceStringOrThrow(9101, text);
        EXPECT_EQ("DSN Configuration Error", text.GetAsUTF8());
    }
}
