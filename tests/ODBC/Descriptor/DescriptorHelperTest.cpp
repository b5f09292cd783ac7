// The descriptor field vocabulary: value types, character fields, names, and the mappings
// between concise types, verbose types and subcodes.
#include "ODBC/Descriptor/DescriptorHelper.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <set>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        // Runs DescriptorHelper's static mappings over tables of inputs and expected results, so a
        // new field or type is usually covered by adding a row. The tests share no state and can
        // run in any order. A mapping that has no answer either returns a marker value, such as
        // DESC_FIELD_INVALID or the unknown name, or throws an ErrorException whose diagnostic
        // state, and in places message key, is checked. Connection-specific behaviour enters
        // through one optional argument, the SqlDataTypeUtilities object.
        TEST(DescriptorHelperTest, StandardFieldsHaveTheirValueTypes)
        {
            struct Case
            {
                SQLSMALLINT m_field;
                DescFieldType m_type;
            };
            // SQL_COLUMN_LENGTH and SQL_DESC_LENGTH are different identifiers with different
            // types: the first is a signed LEN, the second an unsigned ULEN. Merging the two would
            // make one of these rows fail.
            const Case cases[] = {
                {SQL_DESC_CONCISE_TYPE, DESC_FIELD_SMALLINT},
                {SQL_COLUMN_LENGTH, DESC_FIELD_LEN},
                {SQL_COLUMN_PRECISION, DESC_FIELD_INTEGER},
                {SQL_DESC_DISPLAY_SIZE, DESC_FIELD_LEN},
                {SQL_DESC_AUTO_UNIQUE_VALUE, DESC_FIELD_INTEGER},
                {SQL_DESC_TYPE_NAME, DESC_FIELD_WSTRING},
                {SQL_DESC_ARRAY_SIZE, DESC_FIELD_ULEN},
                {SQL_DESC_ARRAY_STATUS_PTR, DESC_FIELD_POINTER},
                {SQL_DESC_BIND_TYPE, DESC_FIELD_ULEN},
                {SQL_DESC_ROWS_PROCESSED_PTR, DESC_FIELD_POINTER},
                {SQL_DESC_COUNT, DESC_FIELD_SMALLINT},
                {SQL_DESC_LENGTH, DESC_FIELD_ULEN},
                {SQL_DESC_OCTET_LENGTH, DESC_FIELD_LEN},
                {SQL_DESC_NAME, DESC_FIELD_WSTRING},
                {SQL_DESC_ALLOC_TYPE, DESC_FIELD_SMALLINT},
                {DESC_FIELD_DATA_SOURCE_TYPE, DESC_FIELD_SMALLINT},
                {DESC_FIELD_ENCODING, DESC_FIELD_INTEGER},
                {DESC_FIELD_EXTRA_ATTRIBUTE, DESC_FIELD_SMALLINT},
            };
            // Each row is looked up without and with the utilities, because the type of a standard
            // field must not depend on whether a connection's utilities are at hand.
            const Support::SqlDataTypeUtilities utilities;
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_type, DescriptorHelper::MapToDescFieldType(c.m_field)) << c.m_field;
                EXPECT_EQ(c.m_type, DescriptorHelper::MapToDescFieldType(c.m_field, &utilities)) << c.m_field;
            }
        }

        // Without utilities such a field yields DESC_FIELD_INVALID and no exception. With them the
        // answer comes from GetCustomFieldType, which for the stock class leads to
        // DESC_FIELD_UINTEGER.
        TEST(DescriptorHelperTest, OtherFieldsAreTypedByTheConnectionsUtilities)
        {
            const Support::SqlDataTypeUtilities utilities;
            for (const SQLSMALLINT field : {SQLSMALLINT{7}, SQLSMALLINT{19}, SQLSMALLINT{SQL_DESC_MAXIMUM_SCALE},
                                            SQLSMALLINT{SQL_DESC_MINIMUM_SCALE}, SQLSMALLINT{20000}})
            {
                EXPECT_EQ(DESC_FIELD_INVALID, DescriptorHelper::MapToDescFieldType(field)) << field;
                EXPECT_EQ(DESC_FIELD_UINTEGER, DescriptorHelper::MapToDescFieldType(field, &utilities)) << field;
            }

            // Overriding GetCustomFieldType is enough to change the result: field 20000 gives
            // DESC_FIELD_UINTEGER with the stock class above, but DESC_FIELD_POINTER with this
            // one.
            class PointerFields : public Support::SqlDataTypeUtilities
            {
            public:
                Support::AttributeType GetCustomFieldType(std::int16_t) const override { return Support::ATTR_POINTER; }
            };
            const PointerFields custom;
            EXPECT_EQ(DESC_FIELD_POINTER, DescriptorHelper::MapToDescFieldType(20000, &custom));

            class UnknownFields : public Support::SqlDataTypeUtilities
            {
            public:
                Support::AttributeType GetCustomFieldType(std::int16_t) const override
                {
                    // The mapping has no descriptor field type for this attribute type, so the
                    // call has to end in an error and not in a default type.
                    return static_cast<Support::AttributeType>(1);
                }
            };
            const UnknownFields unknown;
            // A try block is used because the diagnostic state must be read from the exception.
            // ADD_FAILURE is reached only when the call returns normally.
            try
            {
                DescriptorHelper::MapToDescFieldType(20000, &unknown);
                ADD_FAILURE() << "no error";
            }
            catch (const Support::ErrorException& in_exception)
            {
                EXPECT_EQ(Support::DIAG_INVALID_DSCPTR_FIELD_IDENT, in_exception.GetDiagState());
            }
        }

        TEST(DescriptorHelperTest, CharacterFieldsAreExactlyTheNameAndTextFields)
        {
            // Comparing whole sets catches a field wrongly reported as text as well as one that is
            // left out.
            const std::set<SQLSMALLINT> expected = {14, 15, 16, 17, 18, 22, 23, 27, 28, 29, 1011};
            std::set<SQLSMALLINT> found;
            // The counter is an int and is cast for each call. The range -100 to 19999 fits in
            // SQLSMALLINT, so no value wraps round, and it takes in negative numbers and the
            // driver's own fields from 16384 up.
            for (int field = -100; field < 20000; ++field)
            {
                if (DescriptorHelper::IsStringField(static_cast<SQLSMALLINT>(field)))
                {
                    found.insert(static_cast<SQLSMALLINT>(field));
                }
            }
            EXPECT_EQ(expected, found);
        }

        TEST(DescriptorHelperTest, FieldNamesForTheLog)
        {
            EXPECT_STREQ("SQL_DESC_CONCISE_TYPE", DescriptorHelper::GetFieldIdentifierName(SQL_DESC_CONCISE_TYPE));
            EXPECT_STREQ("SQL_COLUMN_LENGTH", DescriptorHelper::GetFieldIdentifierName(SQL_COLUMN_LENGTH));
            EXPECT_STREQ("SQL_DESC_DATA_SOURCE_TYPE", DescriptorHelper::GetFieldIdentifierName(16385));
            // Counting the names guards the whole range at once: adding or removing a single named
            // field changes the total, and 47 must then be adjusted with it.
            int named = 0;
            for (int field = -100; field < 20000; ++field)
            {
                // Holding the name in a std::string makes the comparison below compare characters
                // and not pointers.
                const std::string name = DescriptorHelper::GetFieldIdentifierName(static_cast<SQLSMALLINT>(field));
                named += ("Unknown FieldIdentifier" == name) ? 0 : 1;
            }
            EXPECT_EQ(47, named);
            // 16386 and 16387 directly follow 16385, which has a name above, so a neighbouring
            // number must not inherit one.
            for (const SQLSMALLINT unnamed : {7, 19, 16386, 16387})
            {
                EXPECT_STREQ("Unknown FieldIdentifier", DescriptorHelper::GetFieldIdentifierName(unnamed));
            }
        }

        TEST(DescriptorHelperTest, ConciseTypesFollowTheODBCVersion)
        {
            struct Case
            {
                SQLSMALLINT m_type;
                std::int32_t m_version;
                SQLSMALLINT m_expected;
            };
            // The mapping works in both directions. Under ODBC 2 SQL_TYPE_DATE (91) becomes
            // SQL_DATE (9), under 3 and 3.80 the old codes become the SQL_TYPE_ ones, and a type
            // that already suits the version, or is no date or time type, comes back unchanged.
            const Case cases[] = {
                {SQL_TYPE_TIMESTAMP, SQL_OV_ODBC2, SQL_TIMESTAMP},      {SQL_TYPE_DATE, SQL_OV_ODBC2, SQL_DATE},
                {SQL_TIMESTAMP, SQL_OV_ODBC3_80, SQL_TYPE_TIMESTAMP},   {SQL_TIME, SQL_OV_ODBC3, SQL_TYPE_TIME},
                {SQL_TYPE_TIMESTAMP, SQL_OV_ODBC3, SQL_TYPE_TIMESTAMP}, {SQL_INTEGER, SQL_OV_ODBC2, SQL_INTEGER},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_expected, DescriptorHelper::AdaptConciseTypeWithOdbcVersion(c.m_type, c.m_version))
                    << c.m_type << " " << c.m_version;
            }
            // SQL_INTEGER needs no conversion, yet version 1 still throws, so the version is
            // checked whatever the type is.
            EXPECT_THROW(DescriptorHelper::AdaptConciseTypeWithOdbcVersion(SQL_INTEGER, 1), Support::ErrorException);
        }

        TEST(DescriptorHelperTest, VerboseTypesAndSubcodes)
        {
            struct Case
            {
                SQLSMALLINT m_concise;
                SQLSMALLINT m_verbose;
                SQLSMALLINT m_code;
            };
            // Old and new date and time codes share the verbose type SQL_DATETIME, and intervals
            // share SQL_INTERVAL. Other types are their own verbose type with subcode 0. SQL_DATE
            // and SQL_DATETIME are both 9, so in the first row only the subcode shows that a date
            // was recognised.
            const Case cases[] = {
                {SQL_DATE, SQL_DATETIME, SQL_CODE_DATE},
                {SQL_TYPE_TIME, SQL_DATETIME, SQL_CODE_TIME},
                {SQL_TIMESTAMP, SQL_DATETIME, SQL_CODE_TIMESTAMP},
                {SQL_INTERVAL_YEAR, SQL_INTERVAL, SQL_CODE_YEAR},
                {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL, SQL_CODE_MINUTE_TO_SECOND},
                {SQL_VARCHAR, SQL_VARCHAR, 0},
                {SQL_C_DEFAULT, SQL_C_DEFAULT, 0},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_verbose, DescriptorHelper::ConciseTypeToVerboseType(c.m_concise)) << c.m_concise;
                EXPECT_EQ(c.m_code, DescriptorHelper::ConciseTypeToIntervalCode(c.m_concise)) << c.m_concise;
            }
            // The way back yields the ODBC 3 codes, SQL_TYPE_DATE and not SQL_DATE. The old form
            // is left to AdaptConciseTypeWithOdbcVersion.
            EXPECT_EQ(SQL_TYPE_DATE, DescriptorHelper::DatetimeCodeToConciseType(SQL_CODE_DATE));
            EXPECT_EQ(SQL_TYPE_TIMESTAMP, DescriptorHelper::DatetimeCodeToConciseType(SQL_CODE_TIMESTAMP));
            // A concise interval type is 100 plus its subcode, so 13 gives 113 and 1 gives 101,
            // the two ends of the valid range.
            EXPECT_EQ(113, DescriptorHelper::IntervalCodeToConciseType(13));
            EXPECT_EQ(101, DescriptorHelper::IntervalCodeToConciseType(1));

            struct Failure
            {
                bool m_interval;
                SQLSMALLINT m_code;
                const char16_t* m_key;
            };
            // The codes lie just outside the valid ranges, which are 1 to 3 for date and time and
            // 1 to 13 for intervals.
            const Failure failures[] = {
                {false, 0, u"InvalidDatetimeSubcodeIdent"},
                {false, 4, u"InvalidDatetimeSubcodeIdent"},
                {true, 0, u"InvalidIntevalSubcodeIdent"},
                {true, 14, u"InvalidIntevalSubcodeIdent"},
            };
            for (const Failure& f : failures)
            {
                try
                {
                    f.m_interval ? DescriptorHelper::IntervalCodeToConciseType(f.m_code)
                                 : DescriptorHelper::DatetimeCodeToConciseType(f.m_code);
                    ADD_FAILURE() << f.m_code;
                }
                catch (const Support::ErrorException& in_exception)
                {
                    // Both functions report the same diagnostic state, so only the message key
                    // tells which kind of subcode was refused.
                    EXPECT_EQ(Support::DIAG_INCONSISTENT_DSCPTR_INFO, in_exception.GetDiagState());
                    EXPECT_EQ(std::u16string(f.m_key),
                              in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
                }
            }
        }
    }
}
