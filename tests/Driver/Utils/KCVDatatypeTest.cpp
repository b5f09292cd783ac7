/*
 * Checks the translation between the service's type names, their numeric values and SQL type
 * codes, in both directions. KCVDatatype can be built from a name, an enumerator or an SQL type
 * code, while two free functions go straight from code to name and from name to code. The routes
 * differ in how they treat what they don't know: a name given to the class throws
 * std::out_of_range, a code given to the class yields CV_INVALID, GetDatatypeNameFromSqlType
 * raises an ErrorException, and GetSqlTypeFromDatatypeName falls back to VARCHAR.
 */
#include "Driver/Utils/KCVDatatype.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/OdbcSqlTypes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace Drovo::Support;

        TEST(KCVDatatypeTest, EveryNameRoundTripsThroughItsOwnValue)
        {
            // The position of a name is its expected value, from INVALID at 0 to STRUCT at 20, so
            // the order here must follow the enumeration. A new type needs an entry here and a
            // higher loop bound below. Synonyms keep values of their own: INT64 is 8 and INTEGER
            // is 9, and each must give back its own name.
            const char* const names[] = {"INVALID", "BOOL",      "BOOLEAN",  "BYTES",   "DATE",    "DATETIME",
                                         "FLOAT",   "FLOAT64",   "INT64",    "INTEGER", "NUMERIC", "BIGNUMERIC",
                                         "STRING",  "GEOGRAPHY", "INTERVAL", "JSON",    "TIME",    "TIMESTAMP",
                                         "ARRAY",   "RECORD",    "STRUCT"};
            for (std::int32_t value = 0; value < 21; ++value)
            {
                const KCVDatatype type(names[value]);
                EXPECT_EQ(value, type.GetValue()) << names[value];
                EXPECT_EQ(names[value], type.ToString());
                std::string name;
                type.GetName(name);
                EXPECT_EQ(names[value], name);
            }
            // The loop compares plain numbers only; these two lines tie the names to the
            // enumerators as well.
            EXPECT_EQ(CV_INTEGER, KCVDatatype("INTEGER").GetValue());
            EXPECT_EQ(CV_INT64, KCVDatatype::GetDatatypeFromName("INT64"));
        }

        TEST(KCVDatatypeTest, NamesMatchExactlyOrFailAsAMissingMapKey)
        {
            for (const char* name : {"int64", "INT64 ", "", "Int64"})
            {
                // The exception is caught by hand because its text is checked too, not just its
                // type. A lookup that threw std::out_of_range with other words would fail here.
                try
                {
                    KCVDatatype type{std::string(name)};
                    ADD_FAILURE() << "accepted '" << name << "'";
                }
                catch (const std::out_of_range& e)
                {
                    EXPECT_STREQ("invalid map<K, T> key", e.what());
                }
            }
            EXPECT_THROW(KCVDatatype::GetDatatypeFromName("RECORDS"), std::out_of_range);
        }

        TEST(KCVDatatypeTest, AValueWithoutANameFailsOnlyWhenItsNameIsAsked)
        {
            // 21 is one past STRUCT, the last named value. Building the object and reading its
            // value need no name, so the lookup fails only in ToString and GetName.
            const KCVDatatype type(static_cast<CorvalynDatatype>(21));
            EXPECT_EQ(21, type.GetValue());
            EXPECT_THROW(type.ToString(), std::out_of_range);
            std::string name = "kept";
            EXPECT_THROW(type.GetName(name), std::out_of_range);
        }

        TEST(KCVDatatypeTest, GetNameIntoTheNameItselfKeepsIt)
        {
            const KCVDatatype type(CV_JSON);
            // ToString returns a reference, and the cast lets that same string serve as the
            // destination. GetName then copies a string onto itself; if it cleared its output
            // before copying, the name would be lost.
            std::string& self = const_cast<std::string&>(type.ToString());
            type.GetName(self);
            EXPECT_EQ("JSON", type.ToString());
        }

        struct SqlTypeCase
        {
            std::int16_t m_sqlType;
            // Chooses between the two names of a synonym pair: true gives INT64 and FLOAT64, false
            // gives INTEGER and FLOAT.
            bool m_standardNames;
            CorvalynDatatype m_expected;
        };

        TEST(KCVDatatypeTest, SqlTypeCodesMapToTheServiceTypesTheyAreSentAs)
        {
            // The flag matters only for integers and floating-point numbers: TINYINT with true
            // gives CV_INT64, BIGINT with false gives CV_INTEGER, and BIT gives CV_BOOL both ways.
            // Codes without a counterpart, such as GUID or 1234, yield CV_INVALID without an
            // exception.
            const SqlTypeCase cases[] = {
                {ODBC_SQL_CHAR, false, CV_STRING},
                {ODBC_SQL_WLONGVARCHAR, true, CV_STRING},
                {ODBC_SQL_BIT, true, CV_BOOL},
                {ODBC_SQL_BIT, false, CV_BOOL},
                {ODBC_SQL_TINYINT, true, CV_INT64},
                {ODBC_SQL_BIGINT, false, CV_INTEGER},
                {ODBC_SQL_REAL, true, CV_FLOAT64},
                {ODBC_SQL_DOUBLE, false, CV_FLOAT},
                {ODBC_SQL_LONGVARBINARY, true, CV_BYTES},
                {ODBC_SQL_DECIMAL, false, CV_NUMERIC},
                {ODBC_SQL_DATE, true, CV_DATE},
                {ODBC_SQL_TYPE_TIME, false, CV_TIME},
                {ODBC_SQL_TIMESTAMP, true, CV_TIMESTAMP},
                {ODBC_SQL_GUID, true, CV_INVALID},
                {ODBC_SQL_UNKNOWN_TYPE, true, CV_INVALID},
                {1234, false, CV_INVALID},
            };
            for (const SqlTypeCase& c : cases)
            {
                EXPECT_EQ(c.m_expected, KCVDatatype(c.m_sqlType, c.m_standardNames).GetValue())
                    << c.m_sqlType << " standard " << c.m_standardNames;
            }
        }

        TEST(KCVDatatypeTest, SqlTypesNameTheirServiceTypeOrRaiseUnknownType)
        {
            EXPECT_EQ("BOOL", GetDatatypeNameFromSqlType(ODBC_SQL_BIT));
            EXPECT_EQ("BYTES", GetDatatypeNameFromSqlType(ODBC_SQL_BINARY));
            EXPECT_EQ("STRING", GetDatatypeNameFromSqlType(ODBC_SQL_WCHAR));
            // This function takes no flag, and answers with INT64 and FLOAT64 rather than INTEGER
            // and FLOAT.
            EXPECT_EQ("INT64", GetDatatypeNameFromSqlType(ODBC_SQL_SMALLINT));
            EXPECT_EQ("FLOAT64", GetDatatypeNameFromSqlType(ODBC_SQL_FLOAT));
            EXPECT_EQ("NUMERIC", GetDatatypeNameFromSqlType(ODBC_SQL_DECIMAL));
            EXPECT_EQ("DATE", GetDatatypeNameFromSqlType(ODBC_SQL_TYPE_DATE));
            EXPECT_EQ("TIME", GetDatatypeNameFromSqlType(ODBC_SQL_TIME));
            EXPECT_EQ("TIMESTAMP", GetDatatypeNameFromSqlType(ODBC_SQL_TYPE_TIMESTAMP));
            try
            {
                // The same code that gives CV_INVALID in the constructor raises an error here,
                // with the name of the SQL type as its one parameter.
                GetDatatypeNameFromSqlType(ODBC_SQL_GUID);
                FAIL();
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
                EXPECT_EQ(100, e.GetComponentId());
                EXPECT_EQ("KUnknownType", e.GetMessage().GetMessageKey().GetAsUTF8());
                // Asserted before the element is read, since indexing an empty list would be
                // undefined.
                ASSERT_EQ(1u, e.GetParameterTexts().size());
                EXPECT_EQ("SQL_GUID", e.GetParameterTexts()[0].GetAsUTF8());
            }
        }

        struct ReportedTypeCase
        {
            const char* m_name;
            // Tells whether the caller works to ODBC 3, which has its own codes for dates and
            // times.
            bool m_odbc3;
            std::int16_t m_expected;
        };

        TEST(KCVDatatypeTest, ColumnsOfAServiceTypeAreReportedAsTheirSqlType)
        {
            // Only the date and time types depend on the flag: TIME is ODBC_SQL_TIME without it
            // and ODBC_SQL_TYPE_TIME with it. RECORD and STRUCT are reported as text. Unknown
            // names, including the lower-case "int64" and the empty name, also become VARCHAR
            // here, though the KCVDatatype constructor throws for them.
            const ReportedTypeCase cases[] = {
                {"RECORD", true, ODBC_SQL_VARCHAR},      {"RECORD", false, ODBC_SQL_VARCHAR},
                {"STRUCT", true, ODBC_SQL_VARCHAR},      {"INVALID", true, ODBC_SQL_VARCHAR},
                {"int64", true, ODBC_SQL_VARCHAR},       {"", false, ODBC_SQL_VARCHAR},
                {"DATETIME", false, ODBC_SQL_TIMESTAMP}, {"DATETIME", true, ODBC_SQL_TYPE_TIMESTAMP},
                {"DATE", false, ODBC_SQL_DATE},          {"TIME", false, ODBC_SQL_TIME},
                {"TIME", true, ODBC_SQL_TYPE_TIME},      {"BYTES", false, ODBC_SQL_VARBINARY},
                {"BOOLEAN", false, ODBC_SQL_BIT},        {"INTEGER", true, ODBC_SQL_BIGINT},
                {"FLOAT", false, ODBC_SQL_DOUBLE},       {"BIGNUMERIC", true, ODBC_SQL_NUMERIC},
                {"GEOGRAPHY", true, ODBC_SQL_VARCHAR},   {"JSON", false, ODBC_SQL_VARCHAR},
            };
            for (const ReportedTypeCase& c : cases)
            {
                EXPECT_EQ(c.m_expected, GetSqlTypeFromDatatypeName(c.m_name, c.m_odbc3))
                    << c.m_name << " " << c.m_odbc3;
            }
        }
    }
}
