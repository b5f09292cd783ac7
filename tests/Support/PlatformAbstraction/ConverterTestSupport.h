/*
 * Gives converter tests a started platform and expected values computed by calling ICU directly,
 * so that a result can be checked against something other than the converter under test. The
 * fixture brackets each test body with platform start-up and shutdown. The encode and decode
 * helpers share no state: each call opens, uses and closes its own ICU converter, found through
 * the name ICUUtils gives for the encoding. Their failures are recorded as non-fatal test
 * failures, so a caller still gets a value back and runs on.
 */
#pragma once
// Shared helpers of the converter tests: a platform held for the test's lifetime and byte
// conversions through ICU as the reference.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "Support/EncodingType.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/ICUUtils.h"
#include "Support/PlatformAbstraction/Platform.h"

namespace ConverterTest
{
    using Bytes = std::vector<std::uint8_t>;

    // Holds one platform start-up for the fixture's lifetime.
    class PlatformFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            m_platform = Drovo::Support::Platform::InitializePlatform(false, Drovo::Support::Platform::ODBC);
        }
        // Balances the start-up in SetUp. GoogleTest runs this after the test body has returned,
        // even on a fatal assertion, so objects local to the body are destroyed while the platform
        // is still up.
        void TearDown() override { Drovo::Support::Platform::UninitializePlatform(); }

        // Null until SetUp has run; the fixture never deletes it but ends its use through
        // UninitializePlatform.
        Drovo::Support::Platform* m_platform = nullptr;
    };

    // The text's code units as raw memory, in the host's byte order, with no byte order mark or
    // terminator: u"ab" gives 61 00 62 00 on a little-endian machine.
    inline Bytes Utf16Bytes(const std::u16string& in_text)
    {
        return Bytes(reinterpret_cast<const std::uint8_t*>(in_text.data()),
                     reinterpret_cast<const std::uint8_t*>(in_text.data() + in_text.size()));
    }

    // The text in the encoding, as ICU converts it.
    inline Bytes IcuEncode(const std::u16string& in_text, Drovo::Support::EncodingType in_encoding)
    {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(Drovo::Support::ICUUtils::GetEncoding(in_encoding), &status);
        // Room for eight bytes per UTF-16 unit, plus eight so that empty text still has a buffer:
        // two units get 24 bytes.
        Bytes out(in_text.size() * 8 + 8);
        // If the open failed, status already holds the error and ICU returns 0 without converting,
        // so the result is empty.
        const std::int32_t length = ucnv_fromUChars(
            converter, reinterpret_cast<char*>(out.data()), static_cast<std::int32_t>(out.size()),
            reinterpret_cast<const UChar*>(in_text.data()), static_cast<std::int32_t>(in_text.size()), &status);
        // Closed before the check, so the converter is released on failure too; ucnv_close accepts
        // null.
        ucnv_close(converter);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }

    // The reverse of IcuEncode, with the same error handling.
    inline std::u16string IcuDecode(const Bytes& in_bytes, Drovo::Support::EncodingType in_encoding)
    {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(Drovo::Support::ICUUtils::GetEncoding(in_encoding), &status);
        // Sized in UTF-16 units, not bytes: three input bytes get eight units.
        std::u16string out(in_bytes.size() * 2 + 2, u'\0');
        const std::int32_t length = ucnv_toUChars(
            converter, reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
            reinterpret_cast<const char*>(in_bytes.data()), static_cast<std::int32_t>(in_bytes.size()), &status);
        ucnv_close(converter);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        // The returned length leaves out ICU's terminating zero, so this cuts the unused tail.
        out.resize(static_cast<std::size_t>(length));
        return out;
    }

    inline std::string KeyOf(const Drovo::Support::ErrorException& in_exception)
    {
        return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
    }

// Runs the statement and returns the message key of the ErrorException it throws.
#define EXPECT_THROWS_KEY(statement, key)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        try                                                                                                            \
        {                                                                                                              \
            statement;                                                                                                 \
            ADD_FAILURE() << "no exception from " #statement;                                                          \
        }                                                                                                              \
        catch (const ::Drovo::Support::ErrorException& e)                                                              \
        {                                                                                                              \
            EXPECT_EQ(std::string(key), ::ConverterTest::KeyOf(e));                                                    \
        }                                                                                                              \
    } while (0)
}
