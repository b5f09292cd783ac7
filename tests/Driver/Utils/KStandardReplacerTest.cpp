// The standard-SQL escape replacer, through the escape parser: one table of cases per family of
// clauses, the flag-dependent CONVERT names, and the errors with their parameters.
#include "Driver/Utils/KStandardReplacer.h"
#include "KReplacerTestSupport.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace ReplacerTest;

        void ExpectTranslations(const std::vector<Case>& in_cases, bool in_useWVarChar = false, bool in_isOdbc3 = true)
        {
            KStandardReplacer replacer(in_useWVarChar, in_isOdbc3);
            for (const Case& c : in_cases)
            {
                EXPECT_EQ(c.m_output, ErrorOf(replacer, c.m_input)) << c.m_input;
            }
        }

        TEST(KStandardReplacerTest, LiteralsJoinsMarkersAndEscapeClauses)
        {
            ExpectTranslations({
                {"WHERE d = {d '2020-01-31'}", "translated: WHERE d = DATE '2020-01-31'"},
                {"{t '10:00:00'}", "translated: TIME '10:00:00'"},
                {"{ts '2020-01-31 10:00:00'}", "translated: TIMESTAMP '2020-01-31 10:00:00'"},
                {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
                 "translated: SELECT * FROM (a LEFT OUTER JOIN b ON a.k = b.k)"},
                {"WHERE a = ? AND b = {fn UCASE(?)}", "translated: WHERE a = ? AND b = (UPPER((?)))"},
                {"SELECT 1 {escape '\\'}", "translated: SELECT 1 "},
            });
        }

        TEST(KStandardReplacerTest, StringFunctions)
        {
            ExpectTranslations({
                {"{fn ASCII('a')}", "translated: (TO_CODE_POINTS(('a'))[OFFSET(0)])"},
                {"{fn BIT_LENGTH(s)}", "translated: (BYTE_LENGTH((s))*8)"},
                {"{fn CHAR(65)}", "translated: (CODE_POINTS_TO_STRING([(65)]))"},
                {"{fn CHAR_LENGTH(s)}", "translated: (LENGTH((s)))"},
                {"{fn character_length(s)}", "translated: (LENGTH((s)))"},
                {"{fn INSERT(s, 2, 3, 'x')}", "translated: (CONCAT(SUBSTR((s),1,(2)-1),('x'),SUBSTR((s),(2)+(3))))"},
                {"{fn LCASE(s)}", "translated: (LOWER((s)))"},
                {"{fn LEFT('abc', 2)}", "translated: (SUBSTR(('abc'),1,(2)))"},
                {"{fn LENGTH(s)}", "translated: (CHAR_LENGTH(CAST((s) AS STRING)))"},
                {"{fn LOCATE('b', 'abc')}", "translated: (STRPOS(('abc'),('b')))"},
                {"{fn OCTET_LENGTH(s)}", "translated: (BYTE_LENGTH((s)))"},
                {"{fn RIGHT(s, n + 1)}", "translated: (SUBSTR((s),-(n + 1),(n + 1)))"},
                {"{fn SPACE(3)}", "translated: (REPEAT(\" \",(3)))"},
                {"{fn SUBSTRING(s, 2, 3)}", "translated: (SUBSTR((s),(2),(3)))"},
                {"{fn ucase(s)}", "translated: (UPPER((s)))"},
                {"{fn CONCAT(a, b)}", "translated: CONCAT(a,b)"},
                {"{fn REPEAT('ab', 3)}", "translated: REPEAT('ab',3)"},
                {"{fn UCASE({fn LEFT(s, 2)})}", "translated: (UPPER(((SUBSTR((s),1,(2))))))"},
            });
        }

        TEST(KStandardReplacerTest, DateAndTimeFunctions)
        {
            ExpectTranslations({
                {"{fn CURRENT_DATE()}", "translated: (CURRENT_DATE)"},
                {"{fn CURDATE()}", "translated: (CURRENT_DATE)"},
                {"{fn CURRENT_TIME}", "translated: (CURRENT_TIME)"},
                {"{fn CURRENT_TIME(3)}", "translated: (CURRENT_TIME)"},
                {"{fn CURRENT_TIMESTAMP}", "translated: (CURRENT_TIMESTAMP)"},
                {"{fn CURTIME()}", "translated: (CURRENT_TIME)"},
                {"{fn NOW()}", "translated: (CURRENT_TIMESTAMP)"},
                {"{fn now()}", "translated: now()"},
                {"{fn DAYNAME(d)}", "translated: (FORMAT_DATE(\"%A\",CAST((d) AS DATE)))"},
                {"{fn DAYOFMONTH(d)}", "translated: (EXTRACT(DAY FROM CAST((d) AS DATE)))"},
                {"{fn DAYOFWEEK(d)}", "translated: (EXTRACT(DAYOFWEEK FROM CAST((d) AS DATE)))"},
                {"{fn DAYOFYEAR(d)}", "translated: (EXTRACT(DAYOFYEAR FROM CAST((d) AS DATE)))"},
                {"{fn HOUR(t)}", "translated: (EXTRACT(HOUR FROM CAST((t) AS TIME)))"},
                {"{fn MINUTE(t)}", "translated: (EXTRACT(MINUTE FROM CAST((t) AS TIME)))"},
                {"{fn MONTH(d)}", "translated: (EXTRACT(MONTH FROM CAST((d) AS DATE)))"},
                {"{fn MONTHNAME(d)}", "translated: (FORMAT_DATE(\"%B\",CAST((d) AS DATE)))"},
                {"{fn QUARTER(d)}", "translated: (EXTRACT(QUARTER FROM CAST((d) AS DATE)))"},
                {"{fn SECOND(t)}", "translated: (EXTRACT(SECOND FROM CAST((t) AS TIME)))"},
                {"{fn WEEK(d)}", "translated: (CAST(FORMAT_DATE(\"%U\",CAST((d) AS DATE)) AS INT64))"},
                {"{fn YEAR({d '2020-01-31'})}", "translated: (EXTRACT(YEAR FROM CAST((DATE '2020-01-31') AS DATE)))"},
                {"{fn EXTRACT(SECOND FROM t)}",
                 "translated: (EXTRACT(SECOND FROM t) + CAST(EXTRACT(MICROSECOND FROM t) AS FLOAT64) / 1000000.0)"},
                {"{fn EXTRACT(MINUTE FROM t)}", "translated: (EXTRACT(MINUTE FROM t))"},
            });
        }

        TEST(KStandardReplacerTest, TimestampArithmetic)
        {
            ExpectTranslations({
                {"{fn TIMESTAMPADD(SQL_TSI_SECOND, 5, ts)}",
                 "translated: (TIMESTAMP_ADD(CAST((ts) AS TIMESTAMP),INTERVAL (5) SECOND))"},
                {"{fn TIMESTAMPADD(sql_tsi_hour, n + 1, ts)}",
                 "translated: (TIMESTAMP_ADD(CAST((ts) AS TIMESTAMP),INTERVAL (n + 1) HOUR))"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_MINUTE, a, b)}",
                 "translated: (TIMESTAMP_DIFF(CAST((b) AS TIMESTAMP),CAST((a) AS TIMESTAMP),MINUTE))"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_QUARTER, a, b)}",
                 "translated: (DATE_DIFF(CAST((b) AS DATE),CAST((a) AS DATE),QUARTER))"},
            });
        }

        // Calendar units used to go through DATE and came back at midnight.
        TEST(KStandardReplacerTest, AddingCalendarUnitsKeepsTheTimeOfDay)
        {
            for (const char* unit : {"DAY", "WEEK", "MONTH", "QUARTER", "YEAR"})
            {
                const std::string input = std::string("{fn TIMESTAMPADD(SQL_TSI_") + unit + ", 2, ts)}";
                ExpectTranslations({{input.c_str(), ("translated: (CAST(DATETIME_ADD(CAST(CAST((ts) AS TIMESTAMP) AS "
                                                     "DATETIME),INTERVAL (2) " +
                                                     std::string(unit) + ") AS TIMESTAMP))")
                                                        .c_str()}});
            }
        }

        TEST(KStandardReplacerTest, NumericFunctions)
        {
            ExpectTranslations({
                {"{fn ATAN2(y, x)}", "translated: (ATAN2((x),(y)))"},
                {"{fn COT(y)}", "translated: (1/TAN((y)))"},
                {"{fn DEGREES(r)}", "translated: ((r)*180/ACOS(-1))"},
                {"{fn PI()}", "translated: (ACOS(-1))"},
                {"{fn PI(5)}", "translated: (ACOS(-1))"},
                {"{fn RADIANS(d)}", "translated: ((d)*ACOS(-1)/180)"},
                {"{fn RAND()}", "translated: (RAND())"},
                {"{fn ABS(x)}", "translated: ABS(x)"},
                {"{fn MOD(a+b,c)}", "translated: MOD(a+b,c)"},
            });
        }

        // An operator next to a clause, or inside an argument, binds as the application wrote it.
        TEST(KStandardReplacerTest, ArgumentsAndReplacementsKeepTheirPrecedence)
        {
            ExpectTranslations({
                {"SELECT x / {fn COT(y)}", "translated: SELECT x / (1/TAN((y)))"},
                {"SELECT {fn COT(a + b)}", "translated: SELECT (1/TAN((a + b)))"},
                {"SELECT 2 * {fn DEGREES(a + b)}", "translated: SELECT 2 * ((a + b)*180/ACOS(-1))"},
                {"SELECT {fn INSERT(s, i + 1, n, 'x')}",
                 "translated: SELECT (CONCAT(SUBSTR((s),1,(i + 1)-1),('x'),SUBSTR((s),(i + 1)+(n))))"},
                {"SELECT 10 - {fn BIT_LENGTH(s)}", "translated: SELECT 10 - (BYTE_LENGTH((s))*8)"},
            });
        }

        TEST(KStandardReplacerTest, ConvertNamesTheServiceType)
        {
            ExpectTranslations({
                {"{fn CONVERT(x, SQL_BIGINT)}", "translated: (CAST((x) AS INT64))"},
                {"{fn CONVERT(x, sql_bit)}", "translated: (CAST((x) AS BOOL))"},
                {"{fn CONVERT(a + b, SQL_DOUBLE)}", "translated: (CAST((a + b) AS FLOAT64))"},
                {"{fn CONVERT(x, SQL_VARBINARY)}", "translated: (CAST((x) AS BYTES))"},
                {"{fn CONVERT(x, SQL_VARCHAR)}", "translated: (CAST((x) AS STRING))"},
                {"{fn CONVERT(x, SQL_TYPE_DATE)}", "translated: (CAST((x) AS DATE))"},
                {"{fn CONVERT(x, SQL_TYPE_TIME)}", "translated: (CAST((x) AS TIME))"},
                {"{fn CONVERT(x, SQL_TYPE_TIMESTAMP)}", "translated: (CAST((x) AS TIMESTAMP))"},
                {"SELECT CONVERT(SQL_BIGINT, x) FROM t", "translated: SELECT (CAST((x) AS INT64)) FROM t"},
                {"{fn CONVERT(x, SQL_WVARCHAR)}", "KInvalidEscapeConvert[SQL_WVARCHAR]"},
                {"{fn CONVERT(x, SQL_DATE)}", "KInvalidEscapeConvert[SQL_DATE]"},
                {"{fn CONVERT(x, SQL_INTEGER)}", "KInvalidEscapeConvert[SQL_INTEGER]"},
                {"{fn CONVERT(x, SQL_BIGINT )}", "KInvalidEscapeConvert[SQL_BIGINT ]"},
                {"CONVERT(x, SQL_BIGINT)", "KInvalidEscapeConvert[x]"},
            });
        }

        TEST(KStandardReplacerTest, ConvertFollowsTheWideStringAndOdbcVersionFlags)
        {
            ExpectTranslations({{"{fn CONVERT(x, SQL_WVARCHAR)}", "translated: (CAST((x) AS STRING))"},
                                {"{fn CONVERT(x, SQL_VARCHAR)}", "KInvalidEscapeConvert[SQL_VARCHAR]"}},
                               true, true);
            ExpectTranslations({{"{fn CONVERT(x, SQL_DATE)}", "translated: (CAST((x) AS DATE))"},
                                {"{fn CONVERT(x, SQL_TIME)}", "translated: (CAST((x) AS TIME))"},
                                {"{fn CONVERT(x, SQL_TIMESTAMP)}", "translated: (CAST((x) AS TIMESTAMP))"},
                                {"{fn CONVERT(x, SQL_TYPE_DATE)}", "KInvalidEscapeConvert[SQL_TYPE_DATE]"}},
                               false, false);
        }

        TEST(KStandardReplacerTest, WhatTheDialectCannotExpressIsRefused)
        {
            ExpectTranslations({
                {"{fn TRUNCATE(x, 2)}", "KUnsupportedScalarFn[TRUNCATE]"},
                {"{fn soundex(s)}", "KUnsupportedScalarFn[soundex]"},
                {"{fn CURTIME}", "KInvalidEscapeParams[CURTIME()]"},
                {"{fn LOCATE('b', 'abc', 2)}", "KInvalidEscapeParams[LOCATE('b','abc',2)]"},
                {"{fn CONVERT(x)}", "KInvalidEscapeParams[CONVERT(x)]"},
                {"CONVERT(SQL_BIGINT, x, y)", "KInvalidEscapeParams[CONVERT(SQL_BIGINT,x,y)]"},
                {"{fn TIMESTAMPADD(SQL_TSI_DAY, 1)}", "KInvalidEscapeParams[TIMESTAMPADD(SQL_TSI_DAY,1)]"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_WEEK, a, b)}", "KInvalidEscapeInterval[TIMESTAMPDIFF|SQL_TSI_WEEK]"},
                {"{fn TIMESTAMPADD(SQL_TSI_FRAC_SECOND, 1, a)}",
                 "KInvalidEscapeInterval[TIMESTAMPADD|SQL_TSI_FRAC_SECOND]"},
                {"{call p(1)}", "KUnsupportedOdbcEscape[]"},
                {"{?= call p(1)}", "KUnsupportedOdbcEscape[]"},
                {"{guid '12345678-1234-1234-1234-123456789012'}", "KUnsupportedOdbcEscape[]"},
                {"{INTERVAL '1' DAY}", "KUnsupportedOdbcEscape[]"},
                {"WHERE s LIKE 'a!%' {escape '!'}", "KUnsupportedOdbcEscape[]"},
                {"WHERE s LIKE 'a!%' ESCAPE '!'", "KUnsupportedOdbcEscape[]"},
            });
        }

        TEST(KStandardReplacerTest, ATypeOutsideTheEnumerationIsRefused)
        {
            KStandardReplacer replacer(false, true);
            EXPECT_THROW(replacer.Replace(static_cast<Support::ODBCEscaper::EscapeType>(99), {}),
                         Support::ErrorException);
            EXPECT_THROW(replacer.Replace(Support::ODBCEscaper::FN, {}), Support::ErrorException);
        }
    }
}
