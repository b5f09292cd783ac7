// The task classes over stand-in connection and statement objects: what a task keeps of its
// arguments, how the wide tasks hand captured outputs to the collecting call, how the ANSI forms
// convert at the boundary, and the argument lists of the catalog functions.
#include "ODBC/CInterface/StatementTasks.h"
#include "ODBC/CInterface/TaskStrings.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"

#include "ODBC/ODBCDiagTestSupport.h"
#include "TestSupport/Text.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::drovo_wstring;
        using Support::ErrorException;
        using Support::Variant;

        // The terminator is added because most callers pass SQL_NTS. The result is a writable
        // vector, since the parameters take non-const pointers and some tests change the text on
        // purpose after making a task.
        std::vector<SQLWCHAR> W(const std::u16string& in_text)
        {
            std::vector<SQLWCHAR> result(in_text.begin(), in_text.end());
            result.push_back(0);
            return result;
        }

        // in_length counts units and must be SQL_NTS or at least 0, as another negative value
        // would turn into a huge size. The marker for null keeps an absent argument apart from an
        // empty one.
        std::u16string Text(const SQLWCHAR* in_text, std::int32_t in_length)
        {
            if (nullptr == in_text)
            {
                return u"<null>";
            }
            if (SQL_NTS == in_length)
            {
                return TestSupport::Wide(in_text);
            }
            // Takes exactly in_length units without looking for a terminator, so a wrong length
            // handed over by a task shows as a wrong text. The cast needs SQLWCHAR to be 16 bits
            // wide.
            return std::u16string(reinterpret_cast<const char16_t*>(in_text), static_cast<std::size_t>(in_length));
        }

        using DrovoTest::Utf8;

        int CountState(DiagManager& io_diagnostics, const std::string& in_state)
        {
            int count = 0;
            for (SQLSMALLINT i = 1;; ++i)
            {
                SQLWCHAR state[6] = {};
                // Records are numbered from 1, and the first number past the last one makes the
                // call fail, which is the only way out of the loop. SQL_SUCCEEDED also takes
                // SQL_SUCCESS_WITH_INFO, so a message that finds no room does not end the count
                // early.
                if (!SQL_SUCCEEDED(io_diagnostics.SQLGetDiagRecW(i, state, nullptr, nullptr, 0, nullptr)))
                {
                    return count;
                }
                count += (in_state == Utf8(TestSupport::Wide(state))) ? 1 : 0;
            }
        }

        // Writes in_text the way an ODBC function does: the full length, the text cut to the buffer
        // with its terminator, 01004 when cut.
        template <typename TLength>
        SQLRETURN Produce(DiagManager& io_diagnostics, const std::u16string& in_text, SQLRETURN in_result,
                          void* out_buffer, std::int32_t in_bufferLength, TLength* out_length, bool in_lengthInBytes)
        {
            // Where lengths are in bytes, each unit counts twice: the 13 characters of
            // customer_name are reported as 26, and a 10-byte buffer has a capacity of 5, four
            // characters and the terminator.
            const std::int32_t unit = in_lengthInBytes ? 2 : 1;
            if (nullptr != out_length)
            {
                *out_length = static_cast<TLength>(in_text.size() * unit);
            }
            const std::int32_t capacity = in_bufferLength / unit;
            // Without a buffer, or with one too small for a terminator, only the length is given
            // back and no warning is posted.
            if ((nullptr != out_buffer) && (capacity > 0))
            {
                // With the 11 characters of DSN=x;UID=y and a buffer of 8, seven are copied and
                // the terminator lands at index 7; seven is less than 11, so the text counts as
                // cut.
                const std::size_t copied =
                    std::min<std::size_t>(in_text.size(), static_cast<std::size_t>(capacity - 1));
                auto* target = static_cast<SQLWCHAR*>(out_buffer);
                std::copy(in_text.begin(), in_text.begin() + static_cast<std::ptrdiff_t>(copied), target);
                target[copied] = 0;
                if (copied < in_text.size())
                {
                    io_diagnostics.PostWarning(Support::DIAG_STR_RIGHT_TRUNC_WARNING, Support::ODBC_ERROR,
                                               drovo_wstring(u"StrRightTruncWarn"), -1, -1);
                    // Only SQL_SUCCESS turns into SQL_SUCCESS_WITH_INFO; SQL_NEED_DATA and
                    // SQL_ERROR reach the task as they were set. Text and length have been written
                    // by then whatever the result, and two tests below build on that.
                    return (SQL_SUCCESS == in_result) ? SQL_SUCCESS_WITH_INFO : in_result;
                }
            }
            return in_result;
        }

        // Knows just two attribute numbers, one with a text type and one with a numeric type.
        struct FakeAttributes
        {
            // 5000 is a driver-defined text attribute, 5001 a driver-defined number.
            bool IsCustomAttribute(SQLINTEGER in_attribute) const
            {
                return (5000 == in_attribute) || (5001 == in_attribute);
            }
            Support::AttributeType GetCustomAttributeType(SQLINTEGER in_attribute) const
            {
                // Every number but 5000 is answered as numeric, unknown ones included, so the
                // answer means something only after IsCustomAttribute returned true.
                return (5000 == in_attribute) ? Support::ATTR_WSTRING : Support::ATTR_UINT32;
            }
        };

        // Plays the connection beneath the connect and attribute tasks. A test sets m_output and
        // m_result before the run; the methods keep their arguments in the m_received fields, each
        // call replacing what the one before it stored there, and those with a text output answer
        // through Produce.
        class FakeConnection
        {
        public:
            DiagManager& GetDiagManager() { return m_diagnostics; }
            FakeAttributes& GetAttributes() { return m_attributes; }

            SQLRETURN SQLDriverConnectW(SQLHWND, SQLWCHAR* in_text, SQLSMALLINT in_length, SQLWCHAR* out_text,
                                        SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length, SQLUSMALLINT)
            {
                m_received = {Text(in_text, in_length)};
                m_receivedLengths = {in_length};
                return Produce(m_diagnostics, m_output, m_result, out_text, in_bufferLength, out_length, false);
            }

            SQLRETURN SQLBrowseConnectW(SQLWCHAR* in_text, SQLSMALLINT in_length, SQLWCHAR* out_text,
                                        SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length)
            {
                m_received = {Text(in_text, in_length)};
                return Produce(m_diagnostics, m_output, m_result, out_text, in_bufferLength, out_length, false);
            }

            SQLRETURN SQLConnectW(SQLWCHAR* in_server, SQLSMALLINT in_length1, SQLWCHAR* in_user,
                                  SQLSMALLINT in_length2, SQLWCHAR* in_authentication, SQLSMALLINT in_length3)
            {
                m_received = {Text(in_server, in_length1), Text(in_user, in_length2),
                              Text(in_authentication, in_length3)};
                m_receivedLengths = {in_length1, in_length2, in_length3};
                // Kept for comparing addresses only. They may point into a copy owned by the task,
                // so they must not be read through once the task is gone.
                m_receivedPointers = {in_server, in_user, in_authentication};
                return m_result;
            }

            SQLRETURN SQLSetConnectAttr(SQLINTEGER in_attribute, SQLPOINTER in_value, SQLINTEGER in_length)
            {
                m_attribute = in_attribute;
                m_value = in_value;
                m_valueLength = in_length;
                // Text is read for 5000 alone, since other values can be numbers carried in the
                // pointer. The length has to be in bytes here: SQL_NTS halved would be -1 and no
                // longer be recognised by Text.
                if ((5000 == in_attribute) && (nullptr != in_value))
                {
                    m_received = {Text(static_cast<SQLWCHAR*>(in_value), in_length / 2)};
                }
                return m_result;
            }

            // Has to stay above m_diagnostics, which is built with its address: members are
            // constructed in the order of their declaration and destroyed in reverse.
            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diagnostics{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
            FakeAttributes m_attributes;
            std::u16string m_output = u"DSN=x;UID=y";
            SQLRETURN m_result = SQL_SUCCESS;
            std::vector<std::u16string> m_received;
            std::vector<SQLSMALLINT> m_receivedLengths;
            std::vector<const SQLWCHAR*> m_receivedPointers;
            SQLINTEGER m_attribute = 0;
            SQLPOINTER m_value = nullptr;
            SQLINTEGER m_valueLength = 0;
        };

        // Does nothing, so no event handler takes part in these tests. It is not called directly
        // here; a template can find it by argument-dependent lookup, because it sits in the same
        // namespace as FakeConnection.
        void StartTaskNotification(EventHandlerHelper&, FakeConnection&) {}

        class FakeStatement;

        // The parent connection of a statement, as the catalog tasks use it.
        struct FakeCatalogConnection
        {
            SQLRETURN ExecuteCatalogFunction(FakeStatement&, std::int32_t in_catalogId,
                                             std::vector<Variant> in_arguments)
            {
                // No catalog query runs: the id and the argument list of the latest call are kept
                // for the test to read, and the next call overwrites them.
                m_catalogId = in_catalogId;
                m_arguments = std::move(in_arguments);
                return SQL_SUCCESS;
            }

            std::int32_t m_catalogId = -1;
            std::vector<Variant> m_arguments;
        };

        // Plays a statement whose only text is m_name and whose numbers are fixed and different
        // from the zeros the tests start with, so each delivered value can be recognised.
        class FakeStatement
        {
        public:
            DiagManager& GetDiagManager() { return m_diagnostics; }
            FakeCatalogConnection* GetParentConnection() { return &m_connection; }

            SQLRETURN SQLColAttributeW(SQLUSMALLINT, SQLUSMALLINT in_field, SQLPOINTER out_text,
                                       SQLSMALLINT in_bufferLength, SQLSMALLINT* out_length, SQLLEN* out_number)
            {
                // The field decides which output is used: a text field fills the buffer, with its
                // length in bytes, while another field gives the number 7 and leaves buffer and
                // length alone.
                if (IsCharacterDescriptorField(in_field))
                {
                    return Produce(m_diagnostics, m_name, SQL_SUCCESS, out_text, in_bufferLength, out_length, true);
                }
                if (nullptr != out_number)
                {
                    *out_number = 7;
                }
                return SQL_SUCCESS;
            }

            // The four value pointers are written without a test for null, so the caller has to
            // provide all of them. The name's length counts characters here, not bytes as in
            // SQLColAttributeW.
            SQLRETURN SQLDescribeColW(SQLUSMALLINT, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                      SQLSMALLINT* out_length, SQLSMALLINT* out_type, SQLULEN* out_size,
                                      SQLSMALLINT* out_digits, SQLSMALLINT* out_nullable)
            {
                *out_type = SQL_WVARCHAR;
                *out_size = 120;
                *out_digits = 3;
                *out_nullable = SQL_NULLABLE;
                return Produce(m_diagnostics, m_name, SQL_SUCCESS, out_name, in_bufferLength, out_length, false);
            }

            // Declared before m_diagnostics for the same reason as in FakeConnection: its address
            // goes into that member's constructor.
            TestSupport::SpellingMessageSource m_source;
            DiagManager m_diagnostics{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
            FakeCatalogConnection m_connection;
            std::u16string m_name = u"customer_name";
        };

        void StartTaskNotification(EventHandlerHelper&, FakeStatement&) {}

        class TaskClassesTest : public TestSupport::PlatformTest
        {
        protected:
            void SetUp() override
            {
                // Set before the base class and the encoding are initialised, so that both run
                // with it in place. The ANSI tests below count on UTF-8, where an accented letter
                // takes two bytes.
                setenv("DROVO_APP_ANSI_ENCODING", "UTF-8", 1);
                PlatformTest::SetUp();
                Support::drovo_wstring::InitializeAppCharEncoding();
            }

            FakeConnection m_connection;
            FakeStatement m_statement;
        };

        using WideDriverConnect = SQLDriverConnectTask<1, FakeConnection>;

        // Follows the two steps of a wide call: the task is made with one set of buffers and Run
        // calls the function, then CollectResult delivers into the buffers of a later call. The
        // first template argument chooses the form, 1 for wide and 0 for ANSI.
        TEST_F(TaskClassesTest, CollectionWarnsOnlyWhenTheCollectingBufferIsSmallerAndTooSmall)
        {
            struct Case
            {
                // Buffer length when the task is made, which bounds what the function can produce;
                // the next one is the length offered when the result is collected.
                SQLSMALLINT m_firstLength;
                SQLSMALLINT m_collectLength;
                SQLRETURN m_result;
                int m_warnings; // 01004 records: the function's own, then the collection's
                const char* m_text;
            };
            // The output "DSN=x;UID=y" has 11 characters.
            const Case cases[] = {
                {64, 64, SQL_SUCCESS, 0, "DSN=x;UID=y"},
                {64, 32, SQL_SUCCESS, 0, "DSN=x;UID=y"},
                {64, 12, SQL_SUCCESS, 0, "DSN=x;UID=y"},
                {64, 5, SQL_SUCCESS_WITH_INFO, 1, "DSN="},
                // The function cut it itself: collecting with the same length adds nothing.
                {8, 8, SQL_SUCCESS_WITH_INFO, 1, "DSN=x;U"},
                {8, 4, SQL_SUCCESS_WITH_INFO, 2, "DSN"},
                // A larger collecting buffer receives only what the first one could hold.
                {8, 64, SQL_SUCCESS_WITH_INFO, 1, "DSN=x;U"},
            };
            for (const Case& c : cases)
            {
                // The connection is shared by all rows, so without this the warnings of earlier
                // rows would be counted again.
                m_connection.GetDiagManager().Clear();
                std::vector<SQLWCHAR> input = W(u"DSN=x;");
                std::vector<SQLWCHAR> first(64, '#');
                SQLSMALLINT firstLength = -1;
                WideDriverConnect::Parameters parameters{
                    nullptr, input.data(), SQL_NTS, first.data(), c.m_firstLength, &firstLength, SQL_DRIVER_NOPROMPT};
                WideDriverConnect task(&m_connection, parameters);
                task.Run();
                ASSERT_TRUE(task.IsComplete());
                // The worker wrote into the task, not into the application's buffers.
                EXPECT_EQ('#', first[0]);
                EXPECT_EQ(-1, firstLength);

                // A separate set of outputs, so whatever arrives in it can only have come from
                // collecting.
                std::vector<SQLWCHAR> collected(64, '#');
                SQLSMALLINT collectedLength = -1;
                WideDriverConnect::Parameters collecting{
                    nullptr,          input.data(),       SQL_NTS, collected.data(), c.m_collectLength,
                    &collectedLength, SQL_DRIVER_NOPROMPT};
                // With 8 and 4 the function keeps DSN=x;U and warns, then the collection cuts that
                // to DSN and warns again. With 8 and 64 nothing more is cut, yet the result stays
                // SQL_SUCCESS_WITH_INFO, because the function's own result is handed on.
                EXPECT_EQ(c.m_result, task.CollectResult(&collecting)) << c.m_firstLength << "/" << c.m_collectLength;
                // The length of the function's whole output is reported in every row, even where
                // the task holds just seven of the 11 characters.
                EXPECT_EQ(11, collectedLength);
                EXPECT_EQ(c.m_text, Utf8(TestSupport::Wide(collected.data())))
                    << c.m_firstLength << "/" << c.m_collectLength;
                EXPECT_EQ(c.m_warnings, CountState(m_connection.GetDiagManager(), "01004"))
                    << c.m_firstLength << "/" << c.m_collectLength;
            }
        }

        TEST_F(TaskClassesTest, AFailedFunctionHandsNothingBack)
        {
            // Produce writes text and length even with this result, so the '#' and the -1 checked
            // at the end show that the task did not pass them on.
            m_connection.m_result = SQL_ERROR;
            std::vector<SQLWCHAR> input = W(u"DSN=x;");
            SQLWCHAR out[64] = {'#', 0};
            SQLSMALLINT length = -1;
            WideDriverConnect::Parameters parameters{nullptr, input.data(),       SQL_NTS, out, 64,
                                                     &length, SQL_DRIVER_NOPROMPT};
            WideDriverConnect task(&m_connection, parameters);
            task.Run();
            EXPECT_EQ(SQL_ERROR, task.CollectResult(&parameters));
            EXPECT_EQ(-1, length);
            EXPECT_EQ('#', out[0]);
        }

        TEST_F(TaskClassesTest, WideInputsAreCopiedAndANullInputStaysAbsentWhateverItsLength)
        {
            std::vector<SQLWCHAR> user = W(u"someone");
            std::vector<SQLWCHAR> password = W(u"secret");
            // Three kinds of input in one call: a null with SQL_NTS, a text that has to be
            // measured, and a text with a length of 3 that is shorter than its content.
            SQLConnectTask<1, FakeConnection>::Parameters parameters{nullptr, SQL_NTS,         user.data(),
                                                                     SQL_NTS, password.data(), 3};
            SQLConnectTask<1, FakeConnection> task(&m_connection, parameters);
            // The application may reuse its buffers once the call returned SQL_STILL_EXECUTING.
            std::fill(user.begin(), user.end() - 1, SQLWCHAR('x'));
            task.Run();
            EXPECT_EQ(SQL_SUCCESS, task.CollectResult(&parameters));
            ASSERT_EQ(3u, m_connection.m_received.size());
            EXPECT_EQ(nullptr, m_connection.m_receivedPointers[0]);
            // The absent name keeps the length it came with, while the SQL_NTS of the present one
            // is replaced below by its measured length, 7 for someone.
            EXPECT_EQ(SQL_NTS, m_connection.m_receivedLengths[0]);
            EXPECT_EQ(u"someone", m_connection.m_received[1]);
            EXPECT_EQ(7, m_connection.m_receivedLengths[1]);
            EXPECT_NE(user.data(), m_connection.m_receivedPointers[1]);
            EXPECT_EQ(u"sec", m_connection.m_received[2]);
            EXPECT_EQ(3, m_connection.m_receivedLengths[2]);
        }

        TEST_F(TaskClassesTest, AnsiDriverConnectReportsTheLargerOfTheWideAndTheAnsiLength)
        {
            // "é" is one code unit and two UTF-8 bytes.
            m_connection.m_output = u"UID=\u00e9t\u00e9";
            SQLCHAR input[] = "UID=x;";
            SQLCHAR out[64] = {};
            SQLSMALLINT length = 0;
            SQLDriverConnectTask<0, FakeConnection>::Parameters parameters{
                nullptr, input, SQL_NTS, out, 64, &length, SQL_DRIVER_NOPROMPT};
            // RunSynchronously does the whole call at once and writes into the buffers of the
            // parameters, with no collecting step after it.
            EXPECT_EQ(SQL_SUCCESS,
                      (SQLDriverConnectTask<0, FakeConnection>::RunSynchronously(m_connection, parameters)));
            EXPECT_EQ(u"UID=x;", m_connection.m_received[0]);
            EXPECT_EQ(6, m_connection.m_receivedLengths[0]);
            EXPECT_EQ("UID=\xc3\xa9t\xc3\xa9", std::string(reinterpret_cast<char*>(out)));
            // The output is 7 code units, but 4 + 2 + 1 + 2 = 9 bytes in UTF-8. The larger number
            // is the one a caller needs to size an ANSI buffer.
            EXPECT_EQ(9, length);

            // Cut to the ANSI buffer: the full length stays, with 01004.
            SQLCHAR small[6] = {};
            parameters.m_outConnectionString = small;
            parameters.m_bufferLength = 6;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
                      (SQLDriverConnectTask<0, FakeConnection>::RunSynchronously(m_connection, parameters)));
            // Six bytes hold five and a terminator, so the cut falls inside the first accented
            // letter and keeps only the first of its two bytes. The cut goes by bytes, not by
            // characters.
            EXPECT_EQ("UID=\xc3", std::string(reinterpret_cast<char*>(small)).substr(0, 5));
            EXPECT_EQ(9, length);
            // At least one record is asked for; the exact number is left open.
            EXPECT_LE(1, CountState(m_connection.GetDiagManager(), "01004"));
        }

        TEST_F(TaskClassesTest, OnlyBrowseConnectConvertsItsOutputOnNeedData)
        {
            m_connection.m_result = SQL_NEED_DATA;
            m_connection.m_output = u"UID:User=?";
            SQLCHAR input[] = "DSN=x;";
            SQLCHAR browsed[64] = "untouched";
            SQLSMALLINT browsedLength = 0;
            SQLBrowseConnectTask<0, FakeConnection>::Parameters browse{input, SQL_NTS, browsed, 64, &browsedLength};
            EXPECT_EQ(SQL_NEED_DATA, (SQLBrowseConnectTask<0, FakeConnection>::RunSynchronously(m_connection, browse)));
            EXPECT_EQ("UID:User=?", std::string(reinterpret_cast<char*>(browsed)));

            SQLCHAR connected[64] = "untouched";
            SQLSMALLINT connectedLength = 0;
            SQLDriverConnectTask<0, FakeConnection>::Parameters connect{
                nullptr, input, SQL_NTS, connected, 64, &connectedLength, SQL_DRIVER_COMPLETE};
            EXPECT_EQ(SQL_NEED_DATA,
                      (SQLDriverConnectTask<0, FakeConnection>::RunSynchronously(m_connection, connect)));
            EXPECT_EQ("untouched", std::string(reinterpret_cast<char*>(connected)));
        }

        TEST_F(TaskClassesTest, AnsiConnectionAttributesConvertOnlyTextValues)
        {
            using AnsiSet = SQLSetConnectAttrTask<0, FakeConnection>;
            // Neither a standard nor a driver-defined attribute.
            AnsiSet::Parameters unknown{99999, nullptr, 0};
            // Caught by hand rather than with EXPECT_THROW, because key, state and parameter of
            // the exception are checked as well. ADD_FAILURE reports the case where nothing is
            // thrown.
            try
            {
                AnsiSet::RunSynchronously(m_connection, unknown);
                ADD_FAILURE() << "no exception";
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(u"InvalidAttrIdent", e.GetMessageKeyOrText().GetAsPlatformWString());
                EXPECT_EQ(Support::DIAG_INVALID_ATTR_OPT_IDENT, e.GetDiagState());
                ASSERT_EQ(1u, e.GetParameterTexts().size());
                EXPECT_EQ("99999", e.GetParameterTexts()[0].GetAsUTF8());
            }
            // Still the initial value: the attribute was refused before the connection was called.
            EXPECT_EQ(0, m_connection.m_attribute);

            // A driver-defined text attribute arrives wide, its length in bytes.
            char value[] = "abc";
            AnsiSet::Parameters text{5000, value, SQL_NTS};
            EXPECT_EQ(SQL_SUCCESS, AnsiSet::RunSynchronously(m_connection, text));
            EXPECT_EQ(u"abc", m_connection.m_received[0]);
            // The SQL_NTS of the caller has become a real length, 3 characters x 2 bytes = 6.
            EXPECT_EQ(6, m_connection.m_valueLength);

            // Numbers pass untouched.
            AnsiSet::Parameters number{SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(30), SQL_IS_UINTEGER};
            EXPECT_EQ(SQL_SUCCESS, AnsiSet::RunSynchronously(m_connection, number));
            // The number travels in the pointer itself, so a task that took it for text would read
            // from address 30. The length is a type marker here and has to arrive unchanged too.
            EXPECT_EQ(reinterpret_cast<SQLPOINTER>(30), m_connection.m_value);
            EXPECT_EQ(SQL_IS_UINTEGER, m_connection.m_valueLength);
        }

        TEST_F(TaskClassesTest, AnsiInputsAreMeasuredConvertedAndCheckedForBadLengths)
        {
            using AnsiConnect = SQLConnectTask<0, FakeConnection>;
            // A hex escape takes in every hex digit that follows it, so the letter after \xa9 must
            // not be one of a to f; x ends it.
            SQLCHAR server[] = "Source\xc3\xa9xyz";
            SQLCHAR user[] = "me";
            // The length counts bytes: 8 covers the six of Source and the two of the accented
            // letter and stops before xyz, which gives the 7 code units expected below.
            AnsiConnect::Parameters parameters{server, 8, user, SQL_NTS, nullptr, SQL_NTS};
            EXPECT_EQ(SQL_SUCCESS, AnsiConnect::RunSynchronously(m_connection, parameters));
            EXPECT_EQ(u"Source\u00e9", m_connection.m_received[0]);
            EXPECT_EQ(7, m_connection.m_receivedLengths[0]);
            EXPECT_EQ(u"me", m_connection.m_received[1]);
            EXPECT_EQ(2, m_connection.m_receivedLengths[1]);
            EXPECT_EQ(nullptr, m_connection.m_receivedPointers[2]);
            EXPECT_EQ(SQL_NTS, m_connection.m_receivedLengths[2]);

            // -5 is negative without being SQL_NTS, so it is neither a length nor a request to
            // measure. The call has to end in an exception and not read the text.
            AnsiConnect::Parameters bad{server, -5, user, SQL_NTS, nullptr, 0};
            try
            {
                AnsiConnect::RunSynchronously(m_connection, bad);
                ADD_FAILURE() << "no exception";
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, e.GetDiagState());
            }
        }

        TEST_F(TaskClassesTest, LengthsNarrowToSixteenBitsOrFail)
        {
            EXPECT_EQ(32767, TaskStrings::NarrowLength(32767, "test"));
            EXPECT_EQ(-32768, TaskStrings::NarrowLength(-32768, "test"));
            // The values just outside both limits, and 65536, whose low 16 bits are 0: it would
            // pass for a valid length if only the sign of the narrowed value were looked at.
            for (std::int32_t value : {32768, -32769, 65536})
            {
                try
                {
                    TaskStrings::NarrowLength(value, "test");
                    ADD_FAILURE() << value;
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(u"NumberCastError", e.GetMessageKeyOrText().GetAsPlatformWString()) << value;
                }
            }
        }

        TEST_F(TaskClassesTest, WideColumnAttributesCaptureOnlyTextFields)
        {
            using WideColAttribute = SQLColAttributeTask<1, FakeStatement>;
            // A number is written by the worker straight into the application's variable.
            SQLLEN count = 0;
            SQLSMALLINT untouched = -1;
            WideColAttribute::Parameters numeric{1, SQL_DESC_COUNT, nullptr, 0, &untouched, &count};
            WideColAttribute numericTask(&m_statement, numeric);
            numericTask.Run();
            EXPECT_EQ(7, count);
            // Run has already delivered the 7. Setting the variable back shows that CollectResult
            // does not write it a second time.
            count = 0;
            EXPECT_EQ(SQL_SUCCESS, numericTask.CollectResult(&numeric));
            EXPECT_EQ(0, count);
            EXPECT_EQ(-1, untouched);

            // Text goes through the task, lengths in bytes, cut for a smaller collecting buffer.
            SQLWCHAR name[64] = {};
            SQLSMALLINT length = 0;
            WideColAttribute::Parameters text{1, SQL_DESC_NAME, name, sizeof(name), &length, nullptr};
            WideColAttribute textTask(&m_statement, text);
            textTask.Run();
            // The array started as zeros, so this shows that Run left the application's buffer
            // alone.
            EXPECT_EQ(0, name[0]);
            // Five units are ten bytes, room for four characters and the terminator.
            SQLWCHAR small[5] = {};
            WideColAttribute::Parameters collecting{1, SQL_DESC_NAME, small, sizeof(small), &length, nullptr};
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, textTask.CollectResult(&collecting));
            // The full length in bytes, 13 x 2, although only eight bytes of text fit.
            EXPECT_EQ(26, length);
            EXPECT_EQ(u"cust", TestSupport::Wide(small));
            // The first buffer, 64 units long, had room for the whole name, so this one warning
            // comes from the collection.
            EXPECT_EQ(1, CountState(m_statement.GetDiagManager(), "01004"));
        }

        TEST_F(TaskClassesTest, AnsiColumnAttributeReportsTheLargerLength)
        {
            m_statement.m_name = u"pr\u00e9nom";
            SQLCHAR name[64] = {};
            SQLSMALLINT length = 0;
            SQLColAttributeTask<0, FakeStatement>::Parameters parameters{1,       SQL_DESC_NAME, name, sizeof(name),
                                                                         &length, nullptr};
            EXPECT_EQ(SQL_SUCCESS, (SQLColAttributeTask<0, FakeStatement>::RunSynchronously(m_statement, parameters)));
            EXPECT_EQ("pr\xc3\xa9nom", std::string(reinterpret_cast<char*>(name)));
            // The name has 6 code units and 7 bytes in UTF-8. The wide call reports its length in
            // bytes, 12 for this name, so that figure cannot be handed on as it is.
            EXPECT_EQ(7, length);
        }

        TEST_F(TaskClassesTest, WideDescribeColumnHandsEveryCapturedValueToTheCollectingCall)
        {
            using WideDescribe = SQLDescribeColTask<1, FakeStatement>;
            SQLWCHAR name[32] = {};
            SQLSMALLINT nameLength = 0;
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = 0;
            SQLSMALLINT nullable = 0;
            WideDescribe::Parameters parameters{1, name, 32, &nameLength, &type, &size, &digits, &nullable};
            WideDescribe task(&m_statement, parameters);
            task.Run();
            // Unlike the numeric column attribute above, the type is held back by the task after
            // Run and reaches the application's variable only through CollectResult.
            EXPECT_EQ(0, type);
            EXPECT_EQ(SQL_SUCCESS, task.CollectResult(&parameters));
            EXPECT_EQ(u"customer_name", TestSupport::Wide(name));
            EXPECT_EQ(13, nameLength);
            EXPECT_EQ(SQL_WVARCHAR, type);
            EXPECT_EQ(120u, size);
            EXPECT_EQ(3, digits);
            EXPECT_EQ(SQL_NULLABLE, nullable);
        }

        TEST_F(TaskClassesTest, CatalogFunctionsPassTheirArgumentsInTheFunctionsOrder)
        {
            std::vector<SQLWCHAR> schema = W(u"sales");
            std::vector<SQLWCHAR> table = W(u"orders");
            using Special = SQLSpecialColumnsTask<1, FakeStatement>;
            // The parameters are grouped as names, lengths and numbers, while the argument list
            // follows the ODBC function: the column type first, then the three names, then scope
            // and nullability. The checks below pin that regrouping.
            Special::Parameters special{{nullptr, schema.data(), table.data()},
                                        {0, SQL_NTS, 3},
                                        {SQL_BEST_ROWID, SQL_SCOPE_SESSION, SQL_NULLABLE}};
            EXPECT_EQ(SQL_SUCCESS, Special::RunSynchronously(m_statement, special));
            const std::vector<Variant>& arguments = m_statement.m_connection.m_arguments;
            EXPECT_EQ(9, m_statement.m_connection.m_catalogId);
            ASSERT_EQ(6u, arguments.size());
            EXPECT_EQ(Variant::TYPE_UINT16, arguments[0].GetValueType());
            EXPECT_EQ(SQL_BEST_ROWID, arguments[0].GetUInt16Value());
            EXPECT_TRUE(arguments[1].GetWStringValue().IsNull());
            EXPECT_EQ(u"sales", arguments[2].GetWStringValue().GetAsPlatformWString());
            // The length of 3 given with orders takes just its first three characters.
            EXPECT_EQ(u"ord", arguments[3].GetWStringValue().GetAsPlatformWString());
            EXPECT_EQ(Variant::TYPE_UINT16, arguments[4].GetValueType());
            EXPECT_EQ(SQL_SCOPE_SESSION, arguments[4].GetUInt16Value());
            EXPECT_EQ(SQL_NULLABLE, arguments[5].GetUInt16Value());

            // Null names of SQLForeignKeys stay null strings, catalogs included.
            using ForeignKeys = SQLForeignKeysTask<0, FakeStatement>;
            SQLCHAR primary[] = "orders";
            // Null names come with SQL_NTS here, so the null has to be noticed before anything is
            // measured. The empty last group stands for a function without numeric arguments.
            ForeignKeys::Parameters keys{{nullptr, nullptr, primary, nullptr, nullptr, nullptr},
                                         {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS},
                                         {}};
            EXPECT_EQ(SQL_SUCCESS, ForeignKeys::RunSynchronously(m_statement, keys));
            EXPECT_EQ(7, m_statement.m_connection.m_catalogId);
            ASSERT_EQ(6u, m_statement.m_connection.m_arguments.size());
            for (std::size_t i = 0; i < 6; ++i)
            {
                // The name at index 2 is the only one given, so it alone must not be null.
                EXPECT_EQ(2 != i, m_statement.m_connection.m_arguments[i].GetWStringValue().IsNull()) << i;
            }
            EXPECT_EQ(u"orders", m_statement.m_connection.m_arguments[2].GetWStringValue().GetAsPlatformWString());

            // A task converts its names when it is made: the application's buffer may change after.
            using Tables = SQLTablesTask<1, FakeStatement>;
            Tables::Parameters tables{
                {nullptr, schema.data(), nullptr, nullptr}, {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS}, {}};
            Tables task(&m_statement, tables);
            schema[0] = 'X';
            task.Run();
            EXPECT_EQ(SQL_SUCCESS, task.GetResult());
            EXPECT_EQ(0, m_statement.m_connection.m_catalogId);
            EXPECT_EQ(u"sales", m_statement.m_connection.m_arguments[1].GetWStringValue().GetAsPlatformWString());
        }
    }
}
