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

        // The defaults select the narrow string names and the ODBC 3 date names for CONVERT. Both
        // flags are fixed when the replacer is constructed, so one call covers one combination,
        // and a test of another combination needs a call of its own.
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
            // This dialect has keyword literals, so the {d}, {t} and {ts} clauses become DATE,
            // TIME and TIMESTAMP in front of the unchanged quoted text, with no cast.
            ExpectTranslations({
                {"WHERE d = {d '2020-01-31'}", "translated: WHERE d = DATE '2020-01-31'"},
                {"{t '10:00:00'}", "translated: TIME '10:00:00'"},
                {"{ts '2020-01-31 10:00:00'}", "translated: TIMESTAMP '2020-01-31 10:00:00'"},
                {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
                 "translated: SELECT * FROM (a LEFT OUTER JOIN b ON a.k = b.k)"},
                {"WHERE a = ? AND b = {fn UCASE(?)}", "translated: WHERE a = ? AND b = UPPER(?)"},
                {"SELECT 1 {escape '\\'}", "translated: SELECT 1 "},
            });
        }

        TEST(KStandardReplacerTest, StringFunctions)
        {
            // TO_CODE_POINTS returns an array, so ASCII takes its element at offset 0, and CHAR
            // wraps its number in an array for the way back. RIGHT relies on a negative start that
            // counts from the end: for 'abcde' and 2, SUBSTR(s,-2,2) gives 'de'. INSERT on 'hello'
            // with start 2 and length 3 keeps 'h', adds 'x' and resumes at 5 with 'o'. In the last
            // row the inner clause is translated first and its result becomes the argument of
            // UPPER.
            ExpectTranslations({
                {"{fn ASCII('a')}", "translated: TO_CODE_POINTS('a')[OFFSET(0)]"},
                {"{fn BIT_LENGTH(s)}", "translated: (BYTE_LENGTH(s)*8)"},
                {"{fn CHAR(65)}", "translated: CODE_POINTS_TO_STRING([65])"},
                {"{fn CHAR_LENGTH(s)}", "translated: LENGTH(s)"},
                {"{fn character_length(s)}", "translated: LENGTH(s)"},
                {"{fn INSERT(s, 2, 3, 'x')}", "translated: CONCAT(SUBSTR(s,1,2-1),'x',SUBSTR(s,2+3))"},
                {"{fn LCASE(s)}", "translated: LOWER(s)"},
                {"{fn LEFT('abc', 2)}", "translated: SUBSTR('abc',1,2)"},
                {"{fn LENGTH(s)}", "translated: CHAR_LENGTH(CAST(s AS STRING))"},
                {"{fn LOCATE('b', 'abc')}", "translated: STRPOS('abc','b')"},
                {"{fn OCTET_LENGTH(s)}", "translated: BYTE_LENGTH(s)"},
                {"{fn RIGHT(s, n + 1)}", "translated: SUBSTR(s,-(n + 1),n + 1)"},
                {"{fn SPACE(3)}", "translated: REPEAT(\" \",3)"},
                {"{fn SUBSTRING(s, 2, 3)}", "translated: SUBSTR(s,2,3)"},
                {"SELECT {fn SUBSTRING('abc',1,2)}", "translated: SELECT SUBSTR('abc',1,2)"},
                {"{fn ucase(s)}", "translated: UPPER(s)"},
                {"{fn CONCAT(a, b)}", "translated: CONCAT(a,b)"},
                {"{fn REPEAT('ab', 3)}", "translated: REPEAT('ab',3)"},
                {"{fn UCASE({fn LEFT(s, 2)})}", "translated: UPPER(SUBSTR(s,1,2))"},
            });
        }

        TEST(KStandardReplacerTest, DateAndTimeFunctions)
        {
            // Calendar parts are read through a cast to DATE and clock parts through a cast to
            // TIME. FORMAT_DATE returns text, so WEEK casts it to a number: 2020-01-31 gives "04"
            // under %U, which counts weeks from Sunday, and then 4. EXTRACT(SECOND) adds the
            // microseconds because the service's own part is a whole number: 12.345678 seconds is
            // 12 + 345678 / 1000000.0. The SECOND function has no such addition and returns 12.
            ExpectTranslations({
                {"{fn CURRENT_DATE()}", "translated: CURRENT_DATE"},
                {"{fn CURDATE()}", "translated: CURRENT_DATE"},
                {"{fn CURRENT_TIME}", "translated: CURRENT_TIME"},
                {"{fn CURRENT_TIME(3)}", "translated: CURRENT_TIME"},
                {"{fn CURRENT_TIMESTAMP}", "translated: CURRENT_TIMESTAMP"},
                {"{fn CURTIME()}", "translated: CURRENT_TIME"},
                {"{fn NOW()}", "translated: CURRENT_TIMESTAMP"},
                {"{fn now()}", "translated: now()"},
                {"{fn DAYNAME(d)}", "translated: FORMAT_DATE(\"%A\",CAST(d AS DATE))"},
                {"{fn DAYOFMONTH(d)}", "translated: EXTRACT(DAY FROM CAST(d AS DATE))"},
                {"{fn DAYOFWEEK(d)}", "translated: EXTRACT(DAYOFWEEK FROM CAST(d AS DATE))"},
                {"{fn DAYOFYEAR(d)}", "translated: EXTRACT(DAYOFYEAR FROM CAST(d AS DATE))"},
                {"{fn HOUR(t)}", "translated: EXTRACT(HOUR FROM CAST(t AS TIME))"},
                {"{fn MINUTE(t)}", "translated: EXTRACT(MINUTE FROM CAST(t AS TIME))"},
                {"{fn MONTH(d)}", "translated: EXTRACT(MONTH FROM CAST(d AS DATE))"},
                {"{fn MONTHNAME(d)}", "translated: FORMAT_DATE(\"%B\",CAST(d AS DATE))"},
                {"{fn QUARTER(d)}", "translated: EXTRACT(QUARTER FROM CAST(d AS DATE))"},
                {"{fn SECOND(t)}", "translated: EXTRACT(SECOND FROM CAST(t AS TIME))"},
                {"{fn WEEK(d)}", "translated: CAST(FORMAT_DATE(\"%U\",CAST(d AS DATE)) AS INT64)"},
                {"{fn YEAR({d '2020-01-31'})}", "translated: EXTRACT(YEAR FROM CAST(DATE '2020-01-31' AS DATE))"},
                {"{fn EXTRACT(SECOND FROM t)}",
                 "translated: (EXTRACT(SECOND FROM t) + CAST(EXTRACT(MICROSECOND FROM t) AS FLOAT64) / 1000000.0)"},
                {"{fn EXTRACT(MINUTE FROM t)}", "translated: EXTRACT(MINUTE FROM t)"},
            });
        }

        TEST(KStandardReplacerTest, TimestampArithmetic)
        {
            // The difference functions subtract their second argument from the first, while
            // TIMESTAMPDIFF(unit, a, b) means b minus a, hence the swap. Quarters are counted with
            // DATE_DIFF on dates, since TIMESTAMP_DIFF has no such unit. The interval names are
            // accepted in any case.
            ExpectTranslations({
                {"{fn TIMESTAMPADD(SQL_TSI_SECOND, 5, ts)}",
                 "translated: TIMESTAMP_ADD(CAST(ts AS TIMESTAMP),INTERVAL 5 SECOND)"},
                {"{fn TIMESTAMPADD(sql_tsi_hour, n + 1, ts)}",
                 "translated: TIMESTAMP_ADD(CAST(ts AS TIMESTAMP),INTERVAL (n + 1) HOUR)"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_MINUTE, a, b)}",
                 "translated: TIMESTAMP_DIFF(CAST(b AS TIMESTAMP),CAST(a AS TIMESTAMP),MINUTE)"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_QUARTER, a, b)}",
                 "translated: DATE_DIFF(CAST(b AS DATE),CAST(a AS DATE),QUARTER)"},
            });
        }

        // Calendar units used to go through DATE and came back at midnight.
        TEST(KStandardReplacerTest, AddingCalendarUnitsKeepsTheTimeOfDay)
        {
            // TIMESTAMP_ADD does not take months, quarters or years, but DATETIME_ADD does. The
            // value therefore goes from TIMESTAMP to DATETIME, which still holds the hours, and
            // back again after the addition.
            for (const char* unit : {"DAY", "WEEK", "MONTH", "QUARTER", "YEAR"})
            {
                const std::string input = std::string("{fn TIMESTAMPADD(SQL_TSI_") + unit + ", 2, ts)}";
                // Case stores bare pointers. The temporary string behind the second one lives
                // until the end of this full expression, which includes the call, so the table has
                // to be built inside the argument; a Case kept in a variable would point at freed
                // text.
                ExpectTranslations({{input.c_str(), ("translated: CAST(DATETIME_ADD(CAST(CAST(ts AS TIMESTAMP) AS "
                                                     "DATETIME),INTERVAL 2 " +
                                                     std::string(unit) + ") AS TIMESTAMP)")
                                                        .c_str()}});
            }
        }

        TEST(KStandardReplacerTest, NumericFunctions)
        {
            // ACOS(-1) is pi, so DEGREES multiplies by 180 and divides by pi, and RADIANS does the
            // reverse. PI(5) shows that an argument to PI is dropped. MOD stays a function call in
            // this dialect, so a+b needs no parentheses there, whereas the legacy dialect's %
            // operator does need them.
            ExpectTranslations({
                {"{fn ATAN2(y, x)}", "translated: ATAN2(x,y)"},
                {"{fn COT(y)}", "translated: (1/TAN(y))"},
                {"{fn DEGREES(r)}", "translated: (r*180/ACOS(-1))"},
                {"{fn PI()}", "translated: ACOS(-1)"},
                {"{fn PI(5)}", "translated: ACOS(-1)"},
                {"{fn RADIANS(d)}", "translated: (d*ACOS(-1)/180)"},
                {"{fn RAND()}", "translated: RAND()"},
                {"{fn ABS(x)}", "translated: ABS(x)"},
                {"{fn MOD(a+b,c)}", "translated: MOD(a+b,c)"},
            });
        }

        // A translation carries no parentheses of its own; one is added only where an operator
        // could bind differently: each place where that happens, and the same translation without
        // the need.
        TEST(KStandardReplacerTest, ParenthesesOnlyWhereAnOperatorCouldBindDifferently)
        {
            // Without its parentheses, 2 * {fn EXTRACT(SECOND FROM t)} would double the whole
            // seconds and leave the fraction as it was. RIGHT(s, -1) must give -(-1), because two
            // minus signs in a row begin an SQL comment and would cut off the rest of the line.
            // Deciding what is one operand takes more than a search for operator characters: the
            // minus in 1.5e-3 belongs to the number, the one in ABS(a - b) is enclosed by the
            // call, and blanks or signs inside quotes and backquotes do not count.
            ExpectTranslations({
                // A translation that is itself an operator expression, beside the application's operator.
                {"SELECT 10 - {fn BIT_LENGTH(s)}", "translated: SELECT 10 - (BYTE_LENGTH(s)*8)"},
                {"SELECT x / {fn COT(y)}", "translated: SELECT x / (1/TAN(y))"},
                {"SELECT 2 * {fn DEGREES(r)}", "translated: SELECT 2 * (r*180/ACOS(-1))"},
                {"SELECT 2 * {fn RADIANS(d)}", "translated: SELECT 2 * (d*ACOS(-1)/180)"},
                {"SELECT 2 * {fn EXTRACT(SECOND FROM t)}",
                 "translated: SELECT 2 * (EXTRACT(SECOND FROM t) + CAST(EXTRACT(MICROSECOND FROM t) AS FLOAT64) / "
                 "1000000.0)"},
                // An argument that becomes the operand of an operator.
                {"{fn DEGREES(a + b)}", "translated: ((a + b)*180/ACOS(-1))"},
                {"{fn RADIANS(a + b)}", "translated: ((a + b)*ACOS(-1)/180)"},
                {"{fn INSERT(s, i + 1, n, 'x')}", "translated: CONCAT(SUBSTR(s,1,(i + 1)-1),'x',SUBSTR(s,(i + 1)+n))"},
                {"{fn INSERT(s, 2, n - 1, 'x')}", "translated: CONCAT(SUBSTR(s,1,2-1),'x',SUBSTR(s,2+(n - 1)))"},
                {"{fn RIGHT(s, n + 1)}", "translated: SUBSTR(s,-(n + 1),n + 1)"},
                {"{fn RIGHT(s, -1)}", "translated: SUBSTR(s,-(-1),-1)"},
                {"{fn TIMESTAMPADD(SQL_TSI_SECOND, n + 1, ts)}",
                 "translated: TIMESTAMP_ADD(CAST(ts AS TIMESTAMP),INTERVAL (n + 1) SECOND)"},
                {"{fn TIMESTAMPADD(SQL_TSI_DAY, -n, ts)}",
                 "translated: CAST(DATETIME_ADD(CAST(CAST(ts AS TIMESTAMP) AS DATETIME),INTERVAL (-n) DAY) AS TIMESTAMP)"},
                // One operand needs none: names, numbers, strings, markers, calls, subscripts, a
                // parenthesised expression.
                {"{fn DEGREES(t.r)}", "translated: (t.r*180/ACOS(-1))"},
                {"{fn DEGREES(1.5e-3)}", "translated: (1.5e-3*180/ACOS(-1))"},
                {"{fn DEGREES(ABS(a - b))}", "translated: (ABS(a - b)*180/ACOS(-1))"},
                {"{fn DEGREES(v[OFFSET(0)])}", "translated: (v[OFFSET(0)]*180/ACOS(-1))"},
                {"{fn DEGREES((a - b))}", "translated: ((a - b)*180/ACOS(-1))"},
                {"{fn RIGHT(s, ?)}", "translated: SUBSTR(s,-?,?)"},
                {"{fn RIGHT('a-b', 'x y')}", "translated: SUBSTR('a-b',-'x y','x y')"},
                {"{fn RIGHT(s, `my col`)}", "translated: SUBSTR(s,-`my col`,`my col`)"},
                // Arguments of functions and of CAST need none, whatever they hold.
                {"{fn SUBSTRING(a || b, i + 1, 2)}", "translated: SUBSTR(a || b,i + 1,2)"},
                {"{fn CONVERT(a + b, SQL_BIGINT)}", "translated: CAST(a + b AS INT64)"},
                {"{fn YEAR(d + 1)}", "translated: EXTRACT(YEAR FROM CAST(d + 1 AS DATE))"},
            });
        }

        TEST(KStandardReplacerTest, ConvertNamesTheServiceType)
        {
            // The two forms take their arguments in opposite order: {fn CONVERT(value, type)} but
            // CONVERT(type, value) without braces. That is why the last row complains about x,
            // which stands where the type belongs. Type names match in any case but otherwise
            // exactly, so the trailing blank in "SQL_BIGINT " is enough for a refusal. The error
            // reports the name as it was written.
            ExpectTranslations({
                {"{fn CONVERT(x, SQL_BIGINT)}", "translated: CAST(x AS INT64)"},
                {"{fn CONVERT(x, sql_bit)}", "translated: CAST(x AS BOOL)"},
                {"{fn CONVERT(a + b, SQL_DOUBLE)}", "translated: CAST(a + b AS FLOAT64)"},
                {"{fn CONVERT(x, SQL_VARBINARY)}", "translated: CAST(x AS BYTES)"},
                {"{fn CONVERT(x, SQL_VARCHAR)}", "translated: CAST(x AS STRING)"},
                {"{fn CONVERT(x, SQL_TYPE_DATE)}", "translated: CAST(x AS DATE)"},
                {"{fn CONVERT(x, SQL_TYPE_TIME)}", "translated: CAST(x AS TIME)"},
                {"{fn CONVERT(x, SQL_TYPE_TIMESTAMP)}", "translated: CAST(x AS TIMESTAMP)"},
                {"SELECT CONVERT(SQL_BIGINT, x) FROM t", "translated: SELECT CAST(x AS INT64) FROM t"},
                {"{fn CONVERT(x, SQL_WVARCHAR)}", "KInvalidEscapeConvert[SQL_WVARCHAR]"},
                {"{fn CONVERT(x, SQL_DATE)}", "KInvalidEscapeConvert[SQL_DATE]"},
                {"{fn CONVERT(x, SQL_INTEGER)}", "KInvalidEscapeConvert[SQL_INTEGER]"},
                {"{fn CONVERT(x, SQL_BIGINT )}", "KInvalidEscapeConvert[SQL_BIGINT ]"},
                {"CONVERT(x, SQL_BIGINT)", "KInvalidEscapeConvert[x]"},
            });
        }

        TEST(KStandardReplacerTest, ConvertFollowsTheWideStringAndOdbcVersionFlags)
        {
            // The wide flag exchanges the names and does not add one: SQL_WVARCHAR now works, and
            // SQL_VARCHAR, valid under the defaults, is refused.
            ExpectTranslations({{"{fn CONVERT(x, SQL_WVARCHAR)}", "translated: CAST(x AS STRING)"},
                                {"{fn CONVERT(x, SQL_VARCHAR)}", "KInvalidEscapeConvert[SQL_VARCHAR]"}},
                               true, true);
            // The ODBC version flag does the same for dates and times: with it off, SQL_DATE,
            // SQL_TIME and SQL_TIMESTAMP are accepted, and SQL_TYPE_DATE is refused.
            ExpectTranslations({{"{fn CONVERT(x, SQL_DATE)}", "translated: CAST(x AS DATE)"},
                                {"{fn CONVERT(x, SQL_TIME)}", "translated: CAST(x AS TIME)"},
                                {"{fn CONVERT(x, SQL_TIMESTAMP)}", "translated: CAST(x AS TIMESTAMP)"},
                                {"{fn CONVERT(x, SQL_TYPE_DATE)}", "KInvalidEscapeConvert[SQL_TYPE_DATE]"}},
                               false, false);
        }

        TEST(KStandardReplacerTest, WhatTheDialectCannotExpressIsRefused)
        {
            // An ESCAPE clause that names another character than the backslash cannot simply be
            // dropped: 'a!%' would then match texts that start with "a!" and no longer the exact
            // text "a%". It is refused with or without braces. A wrong argument count reports the
            // whole call, rebuilt without blanks after the commas. The week is refused for a
            // difference although it is accepted for an addition, so the two functions do not
            // share one list of units.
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
            // Replace is called directly here, because these arguments are chosen by hand and not
            // parsed from an SQL text.
            KStandardReplacer replacer(false, true);
            EXPECT_THROW(replacer.Replace(static_cast<Support::ODBCEscaper::EscapeType>(99), {}),
                         Support::ErrorException);
            // A function clause takes its name from the parameter list, so an empty list has to
            // end in an ErrorException and not in a read of a missing first element. Only the
            // exception type is checked, not its key.
            EXPECT_THROW(replacer.Replace(Support::ODBCEscaper::FN, {}), Support::ErrorException);
        }
    }
}
