/*
 * Drives the string paths of the driver's C interface in both directions: wide text extracted into
 * an application's buffer, conversion between wide and narrow text, and copies into and out of a
 * SQLWCHARBuffer. A last test covers the mapping from information types to attribute types. The
 * three tables that write into an output buffer fill it with non-zero bytes first and preset the
 * truncation flag to the opposite of the expected value, so a call that leaves either one alone
 * cannot pass. Lengths are counted in characters in some calls and in bytes, two to a character,
 * in others.
 */
#include "ODBCDiagTestSupport.h"

#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;
        using TestSupport::Wide;

        class CallInterfaceStringsTest : public TestSupport::PlatformTest
        {
        protected:
            // Declared before m_diags, which is given its address: members are built in this order
            // and destroyed in reverse, so the source outlives the manager that points to it.
            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diags{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
        };

        TEST_F(CallInterfaceStringsTest, ExtractCountsBytesOrCharactersAndWarnsOnTruncation)
        {
            struct Case
            {
                // Sets the unit of both lengths of the row: characters when true, bytes when
                // false, so "hello" is expected as 5 or as 10.
                bool m_inChars;
                std::int32_t m_bufferLength;
                std::int32_t m_expectedLength;
                bool m_truncated;
                const char16_t* m_written;
            };
            // The buffer length includes the terminator, while the reported length is that of the
            // whole text without it, even when cut. Ten bytes hold five units, four letters and
            // the terminator, hence "hell"; nine bytes hold only four whole units, hence "hel",
            // and both still report 10.
            const Case cases[] = {
                {true, 6, 5, false, u"hello"},  {true, 5, 5, true, u"hell"},  {false, 12, 10, false, u"hello"},
                {false, 10, 10, true, u"hell"}, {false, 9, 10, true, u"hel"}, {true, 1, 5, true, u""},
            };
            for (const Case& c : cases)
            {
                // The diagnostics are shared by the rows: without this, the 01004 of a truncated
                // row would still be found in the next row that fits.
                m_diags.Clear();
                SQLWCHAR buffer[16];
                // Leaves no zero unit in the buffer, so the text compares equal only if the call
                // wrote the terminator itself.
                std::memset(buffer, 0x7F, sizeof(buffer));
                std::int32_t length = -1;
                bool truncated = !c.m_truncated;
                DrovoWStringHelper::DoExtract(drovo_wstring(u"hello"), c.m_inChars, buffer, c.m_bufferLength, &length,
                                              &m_diags, &truncated);
                EXPECT_EQ(c.m_expectedLength, length) << c.m_bufferLength;
                EXPECT_EQ(c.m_truncated, truncated) << c.m_bufferLength;
                EXPECT_EQ(std::u16string(c.m_written), Wide(buffer)) << c.m_bufferLength;
                EXPECT_EQ(c.m_truncated, m_diags.HasSQLState(SQLState("01004"))) << c.m_bufferLength;
            }
        }

        TEST_F(CallInterfaceStringsTest, ExtractWithNullBufferOrBadLength)
        {
            std::int16_t length = -1;
            bool truncated = true;
            // With no buffer the call only measures: three characters give 6 bytes, and the zero
            // buffer length counts neither as truncation nor as a reason for a warning.
            DrovoWStringHelper::DoExtract(drovo_wstring(u"abc"), false, nullptr, std::int16_t(0), &length, &m_diags,
                                          &truncated);
            EXPECT_EQ(6, length);
            EXPECT_FALSE(truncated);
            EXPECT_EQ(0, m_diags.GetRecordCount());

            SQLWCHAR buffer[8];
            try
            {
                DrovoWStringHelper::DoExtract(drovo_wstring(u"abc"), true, buffer, std::int32_t(SQL_NTS),
                                              static_cast<std::int32_t*>(nullptr), nullptr, nullptr);
                FAIL() << "SQL_NTS is no output buffer length";
            }
            catch (const ErrorException& in_exception)
            {
                EXPECT_EQ(DIAG_INVALID_STR_OR_BUFFER_LENGTH, in_exception.GetDiagState());
            }
            // A length of -1 is refused too, but as an InvalidArgumentException, where SQL_NTS
            // (-3) above gives an ErrorException with a diagnostic state.
            EXPECT_THROW(DrovoWStringHelper::DoExtract(drovo_wstring(u"abc"), true, buffer, std::int32_t(-1),
                                                       static_cast<std::int32_t*>(nullptr), nullptr, nullptr),
                         InvalidArgumentException);
        }

        TEST_F(CallInterfaceStringsTest, WideToAnsiCutsAtTheByteLength)
        {
            const std::u16string hello = u"hello";
            struct Case
            {
                std::int16_t m_bufferLength;
                bool m_truncated;
                const char* m_written;
            };
            // One byte always goes to the terminator: 6 holds all of "hello", 5 leaves room for
            // four letters, and 1 for the terminator alone.
            const Case cases[] = {{6, false, "hello"}, {5, true, "hell"}, {1, true, ""}};
            for (const Case& c : cases)
            {
                SQLCHAR buffer[8];
                std::memset(buffer, 'x', sizeof(buffer));
                std::int16_t length = -1;
                bool truncated = !c.m_truncated;
                CInterfaceUtilities::ConvertWideToAnsi(reinterpret_cast<const SQLWCHAR*>(hello.c_str()), SQL_NTS,
                                                       buffer, c.m_bufferLength, &length, truncated);
                // The full length is reported in each row, so a caller can tell from a cut result
                // how large a buffer it needs.
                EXPECT_EQ(5, length);
                EXPECT_EQ(c.m_truncated, truncated);
                EXPECT_STREQ(c.m_written, reinterpret_cast<const char*>(buffer));
            }
            // A zero-length buffer writes nothing and reports truncation.
            SQLCHAR untouched[2] = {'x', 'x'};
            bool truncated = false;
            CInterfaceUtilities::ConvertWideToAnsi(reinterpret_cast<const SQLWCHAR*>(hello.c_str()), 5, untouched, 0,
                                                   nullptr, truncated);
            EXPECT_TRUE(truncated);
            EXPECT_EQ('x', untouched[0]);
            // A null buffer touches nothing; a negative length is refused with HY090.
            std::int16_t length = 42;
            CInterfaceUtilities::ConvertWideToAnsi(reinterpret_cast<const SQLWCHAR*>(hello.c_str()), 5, nullptr, 10,
                                                   &length, truncated);
            // The marker value survives: with a null buffer the length is not reported either,
            // unlike DoExtract, which measures the text in that case.
            EXPECT_EQ(42, length);
            try
            {
                CInterfaceUtilities::ConvertWideToAnsi(reinterpret_cast<const SQLWCHAR*>(hello.c_str()), 5, untouched,
                                                       SQL_NTS, &length, truncated);
                FAIL() << "a negative buffer length must be refused";
            }
            catch (const ErrorException& in_exception)
            {
                EXPECT_EQ(DIAG_INVALID_STR_OR_BUFFER_LENGTH, in_exception.GetDiagState());
            }
        }

        TEST_F(CallInterfaceStringsTest, AnsiToWideAndTaskBuffers)
        {
            SQLWCHAR wide[8] = {};
            bool failed = true;
            // The result counts the converted characters without the terminator; a null source,
            // below, counts as 0 and is not an error.
            EXPECT_EQ(3, CInterfaceUtilities::ConvertAnsiToWide(reinterpret_cast<const SQLCHAR*>("abc"), SQL_NTS, wide,
                                                                8, false, failed));
            EXPECT_FALSE(failed);
            EXPECT_EQ(u"abc", Wide(wide));
            EXPECT_EQ(0, CInterfaceUtilities::ConvertAnsiToWide(nullptr, SQL_NTS, wide, 8, false, failed));
            // Of the negative lengths only SQL_NTS (-3) has a meaning for a source, so -5 is
            // refused.
            EXPECT_THROW(CInterfaceUtilities::ConvertAnsiToWide(reinterpret_cast<const SQLCHAR*>("abc"), -5, wide, 8,
                                                                false, failed),
                         ErrorException);

            const std::u16string text = u"wxyz";
            SQLWCHARBuffer copy;
            EXPECT_EQ(4, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
                             reinterpret_cast<const SQLWCHAR*>(text.c_str()), SQL_NTS, copy));
            // Four characters of two bytes each: the terminator found through SQL_NTS is not part
            // of the recorded size.
            EXPECT_EQ(8u, copy.m_sizeInBytes);
            // The same buffer is used again, and its size drops from 8 to 4 bytes: a copy replaces
            // the earlier content instead of adding to it.
            EXPECT_EQ(2, CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
                             reinterpret_cast<const SQLWCHAR*>(text.c_str()), 2, copy));
            EXPECT_EQ(4u, copy.m_sizeInBytes);
            EXPECT_THROW(CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(
                             reinterpret_cast<const SQLWCHAR*>(text.c_str()), -2, copy),
                         ErrorException);

            // A captured result "wxyz" with its terminator, copied back into buffers of several sizes.
            SQLWCHARBuffer result;
            // A length of 5 takes in the terminator after the four letters, which SQL_NTS would
            // leave out of the size.
            CInterfaceUtilities::CopySQLWCHARBufferFromDriverManager(reinterpret_cast<const SQLWCHAR*>(text.c_str()), 5,
                                                                     result);
            struct Case
            {
                std::int32_t m_bufferLength;
                bool m_inBytes;
                bool m_truncated;
                const char16_t* m_written;
            };
            // Three characters leave two letters beside the terminator. Seven bytes hold three
            // whole units, so they cut at the same place, while 10 bytes are exactly enough for
            // four letters and the terminator.
            const Case cases[] = {
                {5, false, false, u"wxyz"}, {3, false, true, u"wx"}, {10, true, false, u"wxyz"},
                {7, true, true, u"wx"},     {1, false, true, u""},
            };
            for (const Case& c : cases)
            {
                SQLWCHAR out[8];
                std::memset(out, 0x7F, sizeof(out));
                bool truncated = !c.m_truncated;
                // The length of the text is given without its terminator and in the same unit as
                // the buffer length: 4 characters or 8 bytes.
                CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(result, c.m_inBytes ? 8 : 4, out,
                                                                       c.m_bufferLength, c.m_inBytes, truncated, true);
                EXPECT_EQ(c.m_truncated, truncated) << c.m_bufferLength;
                EXPECT_EQ(std::u16string(c.m_written), Wide(out)) << c.m_bufferLength;
            }
            bool truncated = false;
            CInterfaceUtilities::CopySQLWCHARBufferToDriverManager(result, 4, nullptr, 0, false, truncated, true);
            // Having no buffer counts as truncation here, whereas DoExtract reports none for a
            // null buffer.
            EXPECT_TRUE(truncated);
        }

        TEST(CInterfaceInfoTypesTest, ValueTypesOfInformationTypes)
        {
            struct Case
            {
                std::uint16_t m_infoType;
                AttributeType m_type;
            };
            const Case cases[] = {
                {0, ATTR_UINT16},      {2, ATTR_WSTRING},    {3, ATTR_UINT_NATIVE},   {8, ATTR_INT32},
                {9, ATTR_INT16},       {26, ATTR_UINT32},    {135, ATTR_UINT_NATIVE}, {173, ATTR_UINT32},
                {10000, ATTR_WSTRING}, {10001, ATTR_UINT32}, {10005, ATTR_UINT16},    {10025, ATTR_UINT32},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_type, CInterfaceUtilities::GetInfoSqlType(c.m_infoType)) << c.m_infoType;
            }
            // Several of these lie directly after a value the table above knows (174 after 173,
            // 10006 after 10005, 10026 after 10025), so a range check that is one too wide shows
            // up. An unknown type must raise an error rather than fall back to some default type.
            for (const std::uint16_t unknown : {174, 9999, 10006, 10020, 10026})
            {
                EXPECT_THROW(CInterfaceUtilities::GetInfoSqlType(unknown), ErrorException) << unknown;
            }
        }
    }
}
