/*
 * Checks how conversion results are created, mapped to diagnostic states and reported. The table
 * from SharedCases drives three tests: one compares the fields of shared and heap results, one has
 * errors posted to a listener, and one has them thrown. Check and the ConversionUtilities
 * functions take the column before the row, and a flag or the chosen function decides whether an
 * error is thrown or posted. Warnings are posted either way. The remaining tests cover the ODBC
 * type tables, custom states, copying and moving, and who destroys a checked result.
 */
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "TypedTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace Drovo::Support;
using Drovo::Support::Test::ExpectThrowsKey;
using Drovo::Support::Test::RecordingListener;

TEST(ConversionResultTest, OdbcTypeTablesCountsAndBoundaries)
{
    // ZIV_SQL_NOTYPE marks a code without a counterpart, in the C table as well. Counting the
    // other entries catches one added or lost among codes that the cases below don't name.
    const auto countMapped = [](const OdbcTypeTable& in_table)
    {
        std::int32_t count = 0;
        for (std::int32_t entry : in_table)
        {
            count += (ZIV_SQL_NOTYPE != entry) ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(39, countMapped(GetOdbcSqlTypeToZIVTable()));
    EXPECT_EQ(39, countMapped(GetOdbcCTypeToZIVTable()));

    // The same code can mean different things in the two tables: -6 is unsigned as an SQL type and
    // signed as a C type, and -5 exists only as an SQL type. The codes -29 and 114 lie just
    // outside the tables and 0 is a gap inside; all three must give ZIV_SQL_NOTYPE instead of
    // reading out of bounds.
    struct Case
    {
        std::int16_t m_odbcType;
        std::int32_t m_sql;
        std::int32_t m_c;
    };
    const Case cases[] = {
        {-29, ZIV_SQL_NOTYPE, ZIV_SQL_NOTYPE},
        {-28, ZIV_SQL_NOTYPE, ZIV_C_UTINYINT},
        {-6, ZIV_SQL_UTINYINT, ZIV_C_STINYINT},
        {5, ZIV_SQL_SSMALLINT, ZIV_C_SSHORT},
        {4, ZIV_SQL_SINTEGER, ZIV_C_SLONG},
        {-5, ZIV_SQL_SBIGINT, ZIV_SQL_NOTYPE},
        {-25, ZIV_SQL_NOTYPE, ZIV_C_SBIGINT},
        {0, ZIV_SQL_NOTYPE, ZIV_SQL_NOTYPE},
        {9, ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_DATE},
        {91, ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_DATE},
        {11, ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP},
        {99, ZIV_SQL_NOTYPE, ZIV_C_DEFAULT},
        {101, ZIV_SQL_INTERVAL_YEAR, ZIV_C_INTERVAL_YEAR},
        {103, ZIV_SQL_INTERVAL_DAY, ZIV_C_INTERVAL_DAY},
        {113, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, ZIV_C_INTERVAL_MINUTE_TO_SECOND},
        {114, ZIV_SQL_NOTYPE, ZIV_SQL_NOTYPE},
        {-11, ZIV_SQL_GUID, ZIV_C_GUID},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_odbcType);
        EXPECT_EQ(c.m_sql, GetZIVTypeForOdbcSqlType(c.m_odbcType));
        EXPECT_EQ(c.m_c, GetZIVTypeForOdbcCType(c.m_odbcType));
    }
    // The first slot belongs to code -28 and the last to 113, so these lines tie the ends of the
    // raw tables to the lookups tested above.
    EXPECT_EQ(ZIV_SQL_NOTYPE, GetOdbcSqlTypeToZIVTable()[0]);
    EXPECT_EQ(ZIV_C_UTINYINT, GetOdbcCTypeToZIVTable()[0]);
    EXPECT_EQ(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, GetOdbcSqlTypeToZIVTable()[ODBC_TYPE_TABLE_SIZE - 1]);
    EXPECT_EQ(81, ZIV_TYPE_COUNT);
    EXPECT_FALSE(IsSqlZIVType(ZIV_C_CUSTOM));
    EXPECT_TRUE(IsSqlZIVType(ZIV_SQL_CHAR));
}

TEST(ConversionResultTest, StateMapping)
{
    // The mapping can't be reversed, because several states share a diagnostic state: a bad
    // datetime format and a bad datetime value both give DIAG_INVALID_DATETIME_FORMAT. In this
    // table only the string truncation warning and fractional truncation are not errors.
    struct Case
    {
        ConversionState m_state;
        DiagState m_diagState;
        bool m_isError;
    };
    const Case cases[] = {
        {CONV_LOGIC_ERROR, DIAG_GENERAL_ERROR, true},
        {CONV_INVALID_DATETIME_FORMAT, DIAG_INVALID_DATETIME_FORMAT, true},
        {CONV_INVALID_DATETIME_VALUE, DIAG_INVALID_DATETIME_FORMAT, true},
        {CONV_DATETIME_FIELD_OVERFLOW, DIAG_DATETIME_FIELD_OVERFLOW, true},
        {CONV_INVALID_DATA, DIAG_GENERAL_ERROR, true},
        {CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, true},
        {CONV_STRING_RIGHT_TRUNCATION, DIAG_STR_RIGHT_TRUNC_WARNING, false},
        {CONV_STRING_RIGHT_TRUNCATION_ERROR, DIAG_STR_RIGHT_TRUNC_ERR, true},
        {CONV_FRACTIONAL_TRUNCATION, DIAG_FRACTIONAL_TRUNC, false},
        {CONV_INTERVAL_FIELD_OVERFLOW, DIAG_INTERVAL_FIELD_OVERFLOW, true},
        {CONV_INVALID_CHAR_VAL_FOR_CAST, DIAG_INVALID_CHAR_VAL_FOR_CAST, true},
        {CONV_OUT_OF_MEMORY, DIAG_MEM_MGMT_ERR, true},
        {CONV_NULL_IND_PTR_NOT_SUPPLIED, DIAG_IND_VAR_REQUIRED, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_state);
        // Both outputs start with values that the row doesn't expect, so a call that leaves either
        // one untouched fails.
        DiagState diagState = DIAG_INVALID;
        bool isError = !c.m_isError;
        MapConversionStateToDiagState(c.m_state, diagState, isError);
        EXPECT_EQ(c.m_diagState, diagState);
        EXPECT_EQ(c.m_isError, isError);
    }
    // These states have no entry in the mapping and must throw. Check still reports a numeric
    // overflow with its own diagnostic state, so it has to deal with that state without calling
    // this mapping.
    for (ConversionState state :
         {CONV_NUMERIC_OUT_OF_RANGE, CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, CONV_CUSTOM_STATE})
    {
        SCOPED_TRACE(state);
        DiagState diagState = DIAG_INVALID;
        bool isError = false;
        ExpectThrowsKey<SupportException>([&] { MapConversionStateToDiagState(state, diagState, isError); },
                                          "DataConvAlgorithmError");
    }
}

namespace
{
    // One row holds the ways to obtain a result, the fields it must have, and what Check must do
    // with it.
    struct SharedCase
    {
        const char* m_name;
        // Returns a reference, so that a test can compare addresses and prove that two calls give
        // the same instance.
        std::function<const ConversionResult&()> m_shared;
        std::function<AutoPtr<ConversionResult>()> m_heap; // empty: no heap factory
        const char* m_key;
        ConversionState m_state;
        std::int32_t m_componentId;
        bool m_isPreformatted;
        // Both infos range from 0 to 2. A result whose factory takes no such argument reports 2.
        std::int32_t m_overflowInfo;
        std::int32_t m_truncationInfo;
        // What Check posts without throwing.
        RecordingListener::Kind m_post;
        DiagState m_diagState;
    };

    // Returns 13 fixed rows, then three kinds of result for each of three info values. A row added
    // here is picked up by all three tests that loop over the table, but the count checked in
    // SharedInstancesAndHeapCopies has to be raised with it.
    std::vector<SharedCase> SharedCases()
    {
        using R = ConversionResult;
        using L = RecordingListener;
        // Two rows stand out. The fractional precision row has an empty heap function, which
        // callers must test before calling. The null indicator row is the only preformatted one.
        std::vector<SharedCase> cases = {
            {"logic", R::MAKE_CONV_LOGIC_ERROR, R::MAKE_NEW_CONV_LOGIC_ERROR, "ConvLogicError", CONV_LOGIC_ERROR, 3,
             false, 2, 2, L::ERROR_POST, DIAG_GENERAL_ERROR},
            {"datetime format", R::MAKE_INVALID_DATETIME_FORMAT, R::MAKE_NEW_INVALID_DATETIME_FORMAT,
             "InvalidDatetimeFormat", CONV_INVALID_DATETIME_FORMAT, 3, false, 2, 2, L::ERROR_POST,
             DIAG_INVALID_DATETIME_FORMAT},
            {"datetime value", R::MAKE_INVALID_DATETIME_VALUE, R::MAKE_NEW_INVALID_DATETIME_VALUE,
             "InvalidDatetimeValue", CONV_INVALID_DATETIME_VALUE, 3, false, 2, 2, L::ERROR_POST,
             DIAG_INVALID_DATETIME_FORMAT},
            {"datetime overflow", R::MAKE_DATETIME_FIELD_OVERFLOW, R::MAKE_NEW_DATETIME_FIELD_OVERFLOW,
             "DatetimeFieldOverflow", CONV_DATETIME_FIELD_OVERFLOW, 3, false, 2, 2, L::ERROR_POST,
             DIAG_DATETIME_FIELD_OVERFLOW},
            {"invalid data", R::MAKE_CONV_INVALID_DATA, R::MAKE_NEW_CONV_INVALID_DATA, "ConvInvalidData",
             CONV_INVALID_DATA, 3, false, 2, 2, L::ERROR_POST, DIAG_GENERAL_ERROR},
            {"multi-field interval", R::MAKE_INVALID_MULTI_FIELD_INTERVAL_CONVERSION,
             R::MAKE_NEW_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, "InvalidMultiFieldIntervalConversion",
             CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, 3, false, 2, 2, L::ERROR_POST,
             DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION},
            {"right truncation", R::MAKE_STRING_RIGHT_TRUNCATION, R::MAKE_NEW_STRING_RIGHT_TRUNCATION, "StrRightTrunc",
             CONV_STRING_RIGHT_TRUNCATION, 3, false, 2, 2, L::WARNING_POST, DIAG_STR_RIGHT_TRUNC_WARNING},
            {"right truncation error", R::MAKE_STRING_RIGHT_TRUNCATION_ERROR, R::MAKE_NEW_STRING_RIGHT_TRUNCATION_ERROR,
             "StrRightTruncErr", CONV_STRING_RIGHT_TRUNCATION_ERROR, 3, false, 2, 2, L::ERROR_POST,
             DIAG_STR_RIGHT_TRUNC_ERR},
            {"fractional precision",
             R::MAKE_INVALID_FRACTIONAL_PRECISION,
             {},
             "InvalidFractionalPrecision",
             CONV_INTERVAL_FIELD_OVERFLOW,
             3,
             false,
             2,
             2,
             L::ERROR_POST,
             DIAG_INTERVAL_FIELD_OVERFLOW},
            {"leading precision", R::MAKE_INVALID_LEADING_PRECISION, R::MAKE_NEW_INVALID_LEADING_PRECISION,
             "InvalidLeadingPrecision", CONV_INTERVAL_FIELD_OVERFLOW, 3, false, 2, 2, L::ERROR_POST,
             DIAG_INTERVAL_FIELD_OVERFLOW},
            {"char value", R::MAKE_INVALID_CHAR_VAL_FOR_CAST, R::MAKE_NEW_INVALID_CHAR_VAL_FOR_CAST,
             "InvalidCharValForCast", CONV_INVALID_CHAR_VAL_FOR_CAST, 3, false, 2, 2, L::ERROR_POST,
             DIAG_INVALID_CHAR_VAL_FOR_CAST},
            {"out of memory", R::MAKE_OUT_OF_MEMORY, R::MAKE_NEW_OUT_OF_MEMORY, "OutOfMemoryError", CONV_OUT_OF_MEMORY,
             3, false, 2, 2, L::ERROR_POST, DIAG_MEM_MGMT_ERR},
            {"null indicator", R::MAKE_NULL_IND_PTR_NOT_SUPPLIED, R::MAKE_NEW_NULL_IND_PTR_NOT_SUPPLIED,
             "NullIndPtrNotSupplied", CONV_NULL_IND_PTR_NOT_SUPPLIED, 1, true, 2, 2, L::PREFORMATTED_ERROR_POST,
             DIAG_IND_VAR_REQUIRED},
        };
        // The lambdas capture info by value because they are called long after this loop has
        // ended.
        for (std::int32_t info = 0; info < 3; ++info)
        {
            // The explicit return type is needed: without it the lambda would return a copy, and
            // the reference given back by m_shared would refer to a destroyed temporary.
            cases.push_back(
                {"numeric overflow", [info]() -> const ConversionResult& { return R::MAKE_NUMERIC_OUT_OF_RANGE(info); },
                 [info] { return R::MAKE_NEW_NUMERIC_OUT_OF_RANGE(info); }, "NumericValOutOfRange",
                 CONV_NUMERIC_OUT_OF_RANGE, 3, false, info, 2, L::ERROR_POST, DIAG_NUMERIC_VAL_OUT_OF_RANGE});
            cases.push_back({"interval overflow",
                             [info]() -> const ConversionResult& { return R::MAKE_INTERVAL_FIELD_OVERFLOW(info); },
                             [info] { return R::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(info); }, "IntervalFieldOverflow",
                             CONV_INTERVAL_FIELD_OVERFLOW, 3, false, info, 2, L::ERROR_POST,
                             DIAG_INTERVAL_FIELD_OVERFLOW});
            // Here info is the truncation info and the overflow info stays 2, the reverse of the
            // two overflow rows above.
            cases.push_back({"fractional truncation",
                             [info]() -> const ConversionResult& { return R::MAKE_FRACTIONAL_TRUNCATION(info); },
                             [info] { return R::MAKE_NEW_FRACTIONAL_TRUNCATION(info); }, "FractionalTrunc",
                             CONV_FRACTIONAL_TRUNCATION, 3, false, 2, info, L::WARNING_POST, DIAG_FRACTIONAL_TRUNC});
        }
        return cases;
    }

    // Applies to shared and heap results alike. The last two checks hold for every factory in the
    // table: no custom state is set and the auxiliary value is 0.
    void ExpectFields(const SharedCase& in_case, const ConversionResult& in_result)
    {
        EXPECT_EQ(in_case.m_key, in_result.GetMessageKey().GetAsUTF8());
        EXPECT_EQ(in_case.m_state, in_result.GetConversionState());
        EXPECT_EQ(in_case.m_componentId, in_result.GetComponentId());
        EXPECT_EQ(in_case.m_isPreformatted, in_result.IsPreformatted());
        EXPECT_EQ(in_case.m_overflowInfo, in_result.GetOverflowInfo());
        EXPECT_EQ(in_case.m_truncationInfo, in_result.GetFractionalTruncationInfo());
        EXPECT_FALSE(in_result.GetCustomState().IsSet());
        EXPECT_EQ(0, in_result.GetAuxiliaryValue());
    }
}

TEST(ConversionResultTest, SharedInstancesAndHeapCopies)
{
    const std::vector<SharedCase> cases = SharedCases();
    // 13 fixed rows plus 3 kinds times 3 infos make 22.
    EXPECT_EQ(22u, cases.size());
    for (const SharedCase& c : cases)
    {
        // Both infos go into the trace because the three rows of one kind share a name.
        SCOPED_TRACE(testing::Message() << c.m_name << " " << c.m_overflowInfo << c.m_truncationInfo);
        const ConversionResult& shared = c.m_shared();
        ExpectFields(c, shared);
        // A second call must return the very same object, not an equal one.
        EXPECT_EQ(&shared, &c.m_shared());
        if (c.m_heap)
        {
            AutoPtr<ConversionResult> heap = c.m_heap();
            // The heap factory must give an object of its own, since the AutoPtr destroys it;
            // destroying the shared instance would break later users.
            EXPECT_NE(&shared, heap.Get());
            ExpectFields(c, *heap);
        }
    }
    // Kept out of SharedCases because its state has no mapping: Check throws for it, which would
    // fail the tests that expect a post or an ErrorException.
    const ConversionResult& dsi = ConversionResult::MAKE_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
    EXPECT_EQ(DSI_ERROR, dsi.GetComponentId());
    EXPECT_EQ(CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, dsi.GetConversionState());
    // Each info value has its own shared instance, so a caller holding the one for 0 isn't
    // affected by a request for 1.
    EXPECT_NE(&ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0), &ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1));
}

TEST(ConversionResultTest, InfoOutsideZeroToTwoIsRejected)
{
    // The range is checked by the shared and the heap factories, below 0 as well as above 2, and
    // the exception names the offending parameter.
    ExpectThrowsKey<InvalidArgumentException>([] { ConversionResult::MAKE_FRACTIONAL_TRUNCATION(3); },
                                              "InvalidArgumentParam", {"in_fractionalTruncationInfo"});
    ExpectThrowsKey<InvalidArgumentException>([] { ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(-1); },
                                              "InvalidArgumentParam", {"in_overflowInfo"});
    ExpectThrowsKey<InvalidArgumentException>([] { ConversionResult::MAKE_NEW_INTERVAL_FIELD_OVERFLOW(7); },
                                              "InvalidArgumentParam", {"in_overflowInfo"});
}

TEST(ConversionResultTest, CheckPostsToTheListener)
{
    for (const SharedCase& c : SharedCases())
    {
        SCOPED_TRACE(testing::Message() << c.m_name << " " << c.m_overflowInfo << c.m_truncationInfo);
        RecordingListener listener;
        // Column 4 and row 9 differ on purpose: swapped arguments would show up in the checks on
        // the post.
        const bool isError = c.m_shared().Check(&listener, 4, 9, false);
        // Check returns true for an error and false for a warning, whether or not the text is
        // preformatted.
        EXPECT_EQ(c.m_post != RecordingListener::WARNING_POST, isError);
        ASSERT_EQ(1u, listener.m_posts.size());
        const RecordingListener::Post& post = listener.m_posts[0];
        EXPECT_EQ(c.m_post, post.m_kind);
        EXPECT_FALSE(post.m_hasCustomState);
        EXPECT_EQ(c.m_diagState, post.m_diagState);
        // A preformatted post carries no component, which the listener records as -1.
        EXPECT_EQ(c.m_isPreformatted ? -1 : c.m_componentId, post.m_componentId);
        EXPECT_EQ(c.m_key, post.m_text);
        EXPECT_EQ(9, post.m_row);
        EXPECT_EQ(4, post.m_column);
    }
}

TEST(ConversionResultTest, CheckThrowsErrorsAndStillPostsWarnings)
{
    for (const SharedCase& c : SharedCases())
    {
        SCOPED_TRACE(testing::Message() << c.m_name << " " << c.m_overflowInfo << c.m_truncationInfo);
        RecordingListener listener;
        if (RecordingListener::WARNING_POST == c.m_post)
        {
            // A warning is posted and returns false even on this path, which throws for errors.
            EXPECT_FALSE(ConversionUtilities::CheckConversionResultUnsafe(&listener, &c.m_shared(), 2, 5));
            EXPECT_EQ(1u, listener.m_posts.size());
            continue;
        }
        try
        {
            ConversionUtilities::CheckConversionResultUnsafe(&listener, &c.m_shared(), 2, 5);
            // Reached only if an error came back as a return value. The failure is recorded
            // without ending the loop, so the other rows still run.
            ADD_FAILURE() << "no exception";
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(c.m_diagState, e.GetDiagState());
            EXPECT_EQ(c.m_isPreformatted, e.GetMessage().IsPreformatted());
            EXPECT_EQ(c.m_key, e.GetMessage().GetMessageKey().GetAsUTF8());
            // The component is compared only where a message key has to be looked up; finished
            // text needs none.
            if (!c.m_isPreformatted)
            {
                EXPECT_EQ(c.m_componentId, e.GetMessage().GetComponentId());
            }
            EXPECT_EQ(5, e.GetRowNumber());
            EXPECT_EQ(2, e.GetColumnNumber());
        }
        // A thrown error must not be posted too, or whoever catches it and reports it would
        // produce the diagnostic twice.
        EXPECT_TRUE(listener.m_posts.empty());
    }
}

TEST(ConversionResultTest, NumericOverflowNamesColumnAndRow)
{
    // A column or row of 0 is reported as "Unknown", while -2 is printed as it stands. Row
    // 9000000000 doesn't fit in 32 bits, so the row has to stay 64-bit all the way into the text.
    struct Case
    {
        std::int32_t m_column;
        std::int64_t m_row;
        const char* m_columnText;
        const char* m_rowText;
    };
    const Case cases[] = {{0, 0, "Unknown", "Unknown"},
                          {3, 12, "3", "12"},
                          {-2, 0, "-2", "Unknown"},
                          {0, 9000000000, "Unknown", "9000000000"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_column);
        RecordingListener listener;
        EXPECT_TRUE(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(0).Check(&listener, c.m_column, c.m_row, false));
        ASSERT_EQ(1u, listener.m_posts.size());
        EXPECT_EQ(DIAG_NUMERIC_VAL_OUT_OF_RANGE, listener.m_posts[0].m_diagState);
        EXPECT_EQ((std::vector<std::string>{c.m_columnText, c.m_rowText}), listener.m_posts[0].m_parameters);
    }
    // The exception carries the same two parameters as the post. A null listener is enough here
    // because the error leaves through the exception.
    ExpectThrowsKey<ErrorException>([] { ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(1).Check(nullptr, 3, 12, true); },
                                    "NumericValOutOfRange", {"3", "12"});
}

TEST(ConversionResultTest, CustomStateResults)
{
    const SQLState state("22023");
    // The exact key reports like a numeric overflow under the result's own state.
    RecordingListener listener;
    // This key gets the column and row as parameters. The match is case-sensitive: the lower-case
    // key below is posted under the same state but with no parameters.
    ConversionResult overflow(drovo_wstring("NumericValOutOfRange"), false, DSI_ERROR, state, 0);
    EXPECT_TRUE(overflow.Check(&listener, 1, 2, false));
    ConversionResult lowerCase(drovo_wstring("numericvaloutofrange"), false, DSI_ERROR, state, 0);
    EXPECT_TRUE(lowerCase.Check(&listener, 1, 2, false));
    // For finished text the component passed here is dropped, and the post shows -1 while the
    // custom state is kept.
    ConversionResult preformatted(drovo_wstring("Finished text."), true, DSI_ERROR, state, 0);
    EXPECT_TRUE(preformatted.Check(&listener, 1, 2, false));

    // Posts are kept in call order: 0 is the exact key, 1 the lower-case key and 2 the finished
    // text.
    ASSERT_EQ(3u, listener.m_posts.size());
    EXPECT_TRUE(listener.m_posts[0].m_hasCustomState);
    EXPECT_EQ("22023", listener.m_posts[0].m_customState);
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), listener.m_posts[0].m_parameters);
    EXPECT_EQ(RecordingListener::ERROR_POST, listener.m_posts[1].m_kind);
    EXPECT_TRUE(listener.m_posts[1].m_parameters.empty());
    EXPECT_EQ(DSI_ERROR, listener.m_posts[1].m_componentId);
    EXPECT_EQ(RecordingListener::PREFORMATTED_ERROR_POST, listener.m_posts[2].m_kind);
    EXPECT_EQ(-1, listener.m_posts[2].m_componentId);
    EXPECT_EQ("22023", listener.m_posts[2].m_customState);

    try
    {
        // Throwing must preserve the custom state and the component, just as posting does.
        lowerCase.Check(&listener, 1, 2, true);
        ADD_FAILURE() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(state, e.GetCustomState());
        EXPECT_EQ(DSI_ERROR, e.GetMessage().GetComponentId());
    }
}

TEST(ConversionResultTest, ProcessDiagErrorUsesTheCallersState)
{
    RecordingListener listener;
    // The state passed in replaces the result's own. This result would normally be posted as a
    // warning, but with an error state it is posted as an error.
    ConversionResult::MAKE_STRING_RIGHT_TRUNCATION().ProcessDiagError(&listener, DIAG_STR_RIGHT_TRUNC_ERR, 1, 1, false);
    ASSERT_EQ(1u, listener.m_posts.size());
    EXPECT_EQ(RecordingListener::ERROR_POST, listener.m_posts[0].m_kind);
    EXPECT_EQ(DIAG_STR_RIGHT_TRUNC_ERR, listener.m_posts[0].m_diagState);
}

TEST(ConversionResultTest, DsiStateHasNoMapping)
{
    RecordingListener listener;
    // Throws although the last argument is false, since without a diagnostic state there is
    // nothing to post. The exception is a SupportException, not the ErrorException of an ordinary
    // conversion error.
    ExpectThrowsKey<SupportException>(
        [&] { ConversionResult::MAKE_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION().Check(&listener, 1, 1, false); },
        "DataConvAlgorithmError");
    EXPECT_TRUE(listener.m_posts.empty());
}

TEST(ConversionResultTest, CopyMoveAndClone)
{
    // The copy owns its key and auxiliary value, so it stays complete when the original is moved
    // from below.
    ConversionResult original(drovo_wstring("Key"), false, SUPPORT_ERROR, CONV_INVALID_DATA, 77);
    ConversionResult copy(original);
    EXPECT_EQ("Key", copy.GetMessageKey().GetAsUTF8());
    EXPECT_EQ(77, copy.GetAuxiliaryValue());

    ConversionResult moved(std::move(original));
    // A move empties the source: its key is null afterwards, while the target has the text.
    EXPECT_TRUE(original.GetMessageKey().IsNull());
    EXPECT_EQ("Key", moved.GetMessageKey().GetAsUTF8());

    drovo_wstring key("TakenOver");
    // Moving the key in leaves the caller's string null. Passing an SQLState sets the conversion
    // state to CONV_CUSTOM_STATE, and the overflow info falls back to 2.
    ConversionResult takeOver(std::move(key), false, SUPPORT_ERROR, SQLState("HY000"), 5);
    EXPECT_TRUE(key.IsNull());
    EXPECT_EQ(CONV_CUSTOM_STATE, takeOver.GetConversionState());
    EXPECT_EQ(2, takeOver.GetOverflowInfo());

    // Clone hands a raw pointer to the caller, who has to delete it; the unique_ptr takes that
    // over.
    std::unique_ptr<ConversionResult> clone(moved.Clone());
    EXPECT_EQ(CONV_INVALID_DATA, clone->GetConversionState());
    EXPECT_EQ(77, clone->GetAuxiliaryValue());

    // A result in this state relies on the CheckCustom of a derived class, which a copy into the
    // base type would lose. The plain copy constructor therefore ends the process, and only the
    // AllowCustomCheck tag lets the copy through.
    ConversionResult customCheck(drovo_wstring("Custom"), false, SUPPORT_ERROR, CONV_CUSTOM_CHECK, 0);
    ConversionResult allowed(customCheck, AllowCustomCheck());
    EXPECT_EQ(CONV_CUSTOM_CHECK, allowed.GetConversionState());
    EXPECT_DEATH(ConversionResult refused(customCheck), "Slicing a ConversionResult using CONV_CUSTOM_CHECK");
}

namespace
{
    // A result with its own check that counts how often it was destroyed.
    class CountingResult : public ConversionResult
    {
    public:
        // Keeps a reference to the caller's counter, which must outlive this object because the
        // destructor writes to it.
        explicit CountingResult(int& io_destroyed)
            : ConversionResult(drovo_wstring("Counted"), false, SUPPORT_ERROR, CONV_CUSTOM_CHECK, 0),
              m_destroyed(io_destroyed)
        {
        }
        ~CountingResult() override { ++m_destroyed; }

        // Check ends up here when the state is CONV_CUSTOM_CHECK. It follows the usual contract in
        // part: it throws if asked to, and otherwise posts a warning and returns false. The
        // listener is touched only when nothing is thrown.
        bool CheckCustom(IWarningListener* in_listener, std::int32_t in_column, std::int64_t in_row,
                         bool in_throwOnError) const override
        {
            if (in_throwOnError)
            {
                throw ErrorException(DIAG_GENERAL_ERROR, SUPPORT_ERROR, drovo_wstring("Counted"), in_row, in_column);
            }
            in_listener->PostWarning(DIAG_GENERAL_WARNING, SUPPORT_ERROR, drovo_wstring("Counted"), in_row, in_column);
            return false;
        }

    private:
        int& m_destroyed;
    };
}

TEST(ConversionResultTest, CustomCheckAndOwnershipOfCheckedResults)
{
    // Declared before counting, so that it still exists when counting is destroyed at the end of
    // the test.
    int destroyed = 0;
    RecordingListener listener;
    CountingResult counting(destroyed);
    EXPECT_FALSE(counting.Check(&listener, 1, 1, false));
    EXPECT_EQ(1u, listener.m_posts.size());

    // CheckConversionResult takes ownership of the heap result, and must destroy it even when it
    // leaves through an exception.
    EXPECT_THROW(ConversionUtilities::CheckConversionResult(
                     &listener, AutoPtr<ConversionResult>(new CountingResult(destroyed)), 1, 1),
                 ErrorException);
    // Only the heap object has been destroyed so far; counting is still alive and adds nothing.
    EXPECT_EQ(1, destroyed);

    // A warning on the heap doesn't throw and raises the number of posts from 1 to 2.
    ConversionUtilities::CheckConversionResult(&listener, ConversionResult::MAKE_NEW_STRING_RIGHT_TRUNCATION(), 3, 4);
    EXPECT_EQ(2u, listener.m_posts.size());
    // An empty pointer means that there is nothing to report, so the call returns and the number
    // of posts stays at 2.
    ConversionUtilities::CheckConversionResult(&listener, AutoPtr<ConversionResult>(), 3, 4);
    EXPECT_EQ(2u, listener.m_posts.size());
}
