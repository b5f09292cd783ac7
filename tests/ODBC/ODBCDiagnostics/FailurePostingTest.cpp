/*
 * Checks how an exception that escapes a driver call becomes a return code and a diagnostic
 * record. The fixture's Throwing raises an exception and hands it to PostCurrentException inside
 * the handler, and OnlyRecord reads the result back through the ODBC record interface. The last
 * two tests go through FramedCall instead, which wraps a whole call body. Messages come from a
 * source that spells out locale, key and parameters, so the expected texts show what was asked for
 * and not the wording of a message file.
 */
#include "ODBC/ODBCDiagTestSupport.h"

#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;
        using TestSupport::SpellingMessageSource;
        using TestSupport::Wide;

        class FailurePostingTest : public TestSupport::PlatformTest
        {
        protected:
            // The one record's SQLSTATE and text ("<locale>|<key>|<parameters>").
            std::pair<std::string, std::string> OnlyRecord()
            {
                // These are EXPECT checks because GoogleTest's ASSERT macros return without a
                // value and cannot be used in a function that returns one.
                EXPECT_EQ(1, m_diags.GetRecordCount());
                SQLWCHAR state[6] = {};
                SQLWCHAR text[256] = {};
                SQLSMALLINT length = 0;
                // A text longer than 255 characters would be cut and answered with
                // SQL_SUCCESS_WITH_INFO, so asking for SQL_SUCCESS also proves that the text is
                // whole.
                EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagRecW(1, state, nullptr, text, 256, &length));
                return {drovo_wstring(Wide(state)).GetAsUTF8(), drovo_wstring(Wide(text)).GetAsUTF8()};
            }

            // By default earlier records stay and a no-data exception counts as an error. Tests of
            // the other choices pass them explicitly.
            SQLRETURN Throwing(const std::function<void()>& in_throw, PriorRecords in_prior = PriorRecords::Keep,
                               NoData in_noData = NoData::IsError)
            {
                try
                {
                    in_throw();
                }
                catch (...)
                {
                    // PostCurrentException receives no exception argument and works on the one
                    // being handled, so it has to be called inside the catch block.
                    return PostCurrentException(&m_diags, FailureSite{nullptr, "", "Test", "Throwing"}, in_prior,
                                                in_noData);
                }
                // Reached only when in_throw returns normally. The callers expect SQL_ERROR or
                // SQL_NO_DATA, so their own comparison fails as well.
                ADD_FAILURE() << "nothing was thrown";
                return SQL_SUCCESS;
            }

            // Declared before m_diags, which is given its address: members are built in this order
            // and destroyed in reverse, so the source outlives the manager.
            SpellingMessageSource m_source;
            DiagManager m_diags{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
        };

        TEST_F(FailurePostingTest, EveryKindOfExceptionBecomesOneErrorRecord)
        {
            // An ErrorException keeps its own state and key, and bad_alloc has a message of its
            // own. The other three share GenErr1 and differ in the parameter: the what() text, the
            // thrown string, or a fixed phrase for a type such as int that carries no text.
            const struct
            {
                const char* m_name;
                std::function<void()> m_throw;
                const char* m_state;
                const char* m_text;
            } cases[] = {
                {"error", [] { throw ErrorException(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, drovo_wstring(u"FuncSeqErr")); },
                 "HY010", "en-US|FuncSeqErr"},
                {"memory", [] { throw std::bad_alloc(); }, "HY001", "en-US|MemAllocErr"},
                {"standard", [] { throw std::runtime_error("disk on fire"); }, "HY000", "en-US|GenErr1|disk on fire"},
                {"string", [] { throw std::string("plain text"); }, "HY000", "en-US|GenErr1|plain text"},
                {"unknown", [] { throw 42; }, "HY000", "en-US|GenErr1|Unknown exception type."},
            };
            for (const auto& c : cases)
            {
                // Throwing keeps earlier records by default, so without this the second case would
                // find two records and OnlyRecord would fail.
                m_diags.Clear();
                EXPECT_EQ(SQL_ERROR, Throwing(c.m_throw)) << c.m_name;
                const auto record = OnlyRecord();
                EXPECT_EQ(c.m_state, record.first) << c.m_name;
                EXPECT_EQ(c.m_text, record.second) << c.m_name;
            }
        }

        TEST_F(FailurePostingTest, CallBodiesReplaceWhatTheCallPostedAndHandleMethodsAddToIt)
        {
            // The warning is the first record and the kept failure adds the second. Replacing then
            // drops both, which leaves the new HY001 as the only one.
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Earlier"), -1, -1);
            EXPECT_EQ(SQL_ERROR, Throwing([] { throw std::bad_alloc(); }, PriorRecords::Keep));
            EXPECT_EQ(2, m_diags.GetRecordCount());

            EXPECT_EQ(SQL_ERROR, Throwing([] { throw std::bad_alloc(); }, PriorRecords::Replace));
            EXPECT_EQ("HY001", OnlyRecord().first);
        }

        TEST_F(FailurePostingTest, NoDataIsAResultOnlyWhereTheHandleSaysSo)
        {
            const auto noData = []
            {
                throw NoDataException(ODBCMessage::AttrValNotFound);
            };
            // As a result, no data leaves no record behind, so the error case below starts from an
            // empty manager without a Clear.
            EXPECT_EQ(SQL_NO_DATA, Throwing(noData, PriorRecords::Keep, NoData::IsResult));
            EXPECT_EQ(0, m_diags.GetRecordCount());

            EXPECT_EQ(SQL_ERROR, Throwing(noData, PriorRecords::Keep, NoData::IsError));
            EXPECT_EQ("en-US|AttrValNotFound", OnlyRecord().second);
        }

        TEST_F(FailurePostingTest, WithoutDiagnosticsTheFailureIsOnlyAnswered)
        {
            // Written out here because Throwing always passes m_diags. With a null manager there
            // is nowhere to post, and the return code is all that remains to check.
            try
            {
                throw std::runtime_error("lost");
            }
            catch (...)
            {
                EXPECT_EQ(SQL_ERROR, PostCurrentException(nullptr, FailureSite{nullptr, "", "Test", "Lost"},
                                                          PriorRecords::Replace));
            }
        }

        TEST_F(FailurePostingTest, FrameClearsLogsAndTranslates)
        {
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Earlier"), -1, -1);
            const FailureSite site{nullptr, "", "Test", "Frame"};
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, FramedCall(&m_diags, site, CallOptions{},
                                                        [&]() -> SQLRETURN
                                                        {
                                                            // The earlier record is gone before the body runs.
                                                            EXPECT_EQ(0, m_diags.GetRecordCount());
                                                            // Returned without a record having been posted; the
                                                            // frame hands the body's code through unchanged.
                                                            return SQL_SUCCESS_WITH_INFO;
                                                        }));
            // The explicit return type is needed, as a lambda that only throws would otherwise be
            // deduced to return void.
            EXPECT_EQ(SQL_ERROR, FramedCall(&m_diags, site, CallOptions{},
                                            []() -> SQLRETURN { throw std::runtime_error("late"); }));
            EXPECT_EQ("en-US|GenErr1|late", OnlyRecord().second);
        }

        TEST_F(FailurePostingTest, CallBodyFrameReadsTheDiagnosticsOnlyWhenSomethingEscapes)
        {
            // Still null when FramedCall starts and set by the body just before it throws. The
            // frame must therefore see the variable itself: a pointer copied on entry would stay
            // null, and OnlyRecord would find no record.
            DiagManager* diagnostics = nullptr;
            const FailureSite site{nullptr, "", "Test", "Body"};
            EXPECT_EQ(SQL_ERROR, FramedCall(diagnostics, site, CALL_BODY,
                                            [&]() -> SQLRETURN
                                            {
                                                // Found on the way, as a call body finds its handle.
                                                diagnostics = &m_diags;
                                                throw ErrorException(DIAG_INVALID_ATTR_VAL, ODBC_ERROR,
                                                                     drovo_wstring(u"InvalidAttrVal"));
                                            }));
            EXPECT_EQ("HY024", OnlyRecord().first);
        }
    }
}
