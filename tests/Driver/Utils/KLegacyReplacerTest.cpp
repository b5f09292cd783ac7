// The legacy-SQL escape replacer, through the escape parser: one table of cases per family of
// clauses, the literal rewrite of date arguments, and the errors with their parameters.
#include "Driver/Utils/KLegacyReplacer.h"
#include "KReplacerTestSupport.h"

#include <gtest/gtest.h>

namespace Drovo::Kevra
{
    namespace
    {
        using namespace ReplacerTest;

        // Runs each input through the parser and compares one string that stands for either
        // outcome: ErrorOf returns the text behind "translated: " or the error as key and
        // parameters. Successes and refusals can therefore share a table. The match is exact, so
        // blanks inside a translation count too.
        void ExpectTranslations(const std::vector<Case>& in_cases)
        {
            // One replacer serves the whole table, so a case that left state behind in it would
            // show up in the rows after it.
            KLegacyReplacer replacer;
            for (const Case& c : in_cases)
            {
                EXPECT_EQ(c.m_output, ErrorOf(replacer, c.m_input)) << c.m_input;
            }
        }

        TEST(KLegacyReplacerTest, LiteralsJoinsMarkersAndEscapeClauses)
        {
            // Text outside the braces, including the ? markers, must come through untouched. The
            // escape clause with a backslash (one character once C++ has read the literal) is
            // dropped, and the blank before it stays, hence the trailing space in the last
            // expected text.
            ExpectTranslations({
                {"WHERE d = {d '2020-01-31'}", "translated: WHERE d = CAST ('2020-01-31' AS DATE )"},
                {"{t '10:00:00'}", "translated: CAST ('10:00:00' AS TIME )"},
                {"{ts '2020-01-31 10:00:00'}", "translated: CAST ('2020-01-31 10:00:00' AS TIMESTAMP )"},
                {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}",
                 "translated: SELECT * FROM (a LEFT OUTER JOIN b ON a.k = b.k)"},
                {"WHERE a = ? AND b = {fn LCASE(?)}", "translated: WHERE a = ? AND b = LOWER(?)"},
                {"SELECT 1 {escape '\\'}", "translated: SELECT 1 "},
            });
        }

        TEST(KLegacyReplacerTest, StringFunctions)
        {
            // INSERT is built from the part before the start and the part after the replaced
            // stretch: for s = 'abcdef', start 2 and length 3, LEFT keeps 'a' and SUBSTR resumes
            // at 5 with 'ef', giving 'axef'. The sums stay in the SQL and are not worked out by
            // the replacer. REPEAT pads 'ab' with itself to length 2*3, which is 'ababab'. LOCATE
            // swaps its arguments because INSTR takes the searched text first. LEFT, LENGTH and
            // CONVERT keep their names, and only the blanks after the commas go.
            ExpectTranslations({
                {"{fn INSERT(s, 2, 3, 'x')}", "translated: CONCAT(LEFT(s,2-1),'x',SUBSTR(s,2+3))"},
                {"{fn LCASE(s)}", "translated: LOWER(s)"},
                {"{fn LOCATE('b', 'abc')}", "translated: INSTR('abc','b')"},
                {"{fn REPEAT('ab', 3)}", "translated: RPAD('ab',LENGTH('ab')*3,'ab')"},
                {"{fn SPACE(3)}", "translated: RPAD(\"\",3, \" \")"},
                {"{fn SUBSTRING(s, 2, 3)}", "translated: SUBSTR(s,2,3)"},
                {"SELECT {fn SUBSTRING('abc',1,2)}", "translated: SELECT SUBSTR('abc',1,2)"},
                {"{fn Ucase(s)}", "translated: UPPER(s)"},
                {"{fn LEFT(s, 2)}", "translated: LEFT(s,2)"},
                {"{fn LENGTH(s)}", "translated: LENGTH(s)"},
                {"{fn CONVERT(x, SQL_BIGINT)}", "translated: CONVERT(x,SQL_BIGINT)"},
            });
        }

        TEST(KLegacyReplacerTest, DateAndTimeFunctions)
        {
            // Date arguments go through STRING before TIMESTAMP, so one translation serves a date,
            // a timestamp or a text column. A precision, as in CURRENT_TIMESTAMP(6), is dropped.
            // CURRENT_TIME is accepted without parentheses, while CURDATE without them is an error
            // in the table of refusals. The name NOW is matched in capitals only: now() comes out
            // as it was written.
            ExpectTranslations({
                {"{fn CURRENT_DATE()}", "translated: CAST(CURRENT_DATE() AS DATE)"},
                {"{fn CURDATE()}", "translated: CAST(CURRENT_DATE() AS DATE)"},
                {"{fn CURRENT_TIME}", "translated: CAST(CURRENT_TIME() AS TIME)"},
                {"{fn CURTIME()}", "translated: CAST(CURRENT_TIME() AS TIME)"},
                {"{fn CURRENT_TIMESTAMP(6)}", "translated: USEC_TO_TIMESTAMP(NOW())"},
                {"{fn NOW()}", "translated: USEC_TO_TIMESTAMP(NOW())"},
                {"{fn now()}", "translated: now()"},
                {"{fn DAYNAME(d)}", "translated: STRFTIME_UTC_USEC(TIMESTAMP(CAST(d AS STRING)), \"%A\")"},
                {"{fn DAYOFMONTH(d)}", "translated: DAY(TIMESTAMP(CAST(d AS STRING)))"},
                {"{fn DAYOFWEEK(d)}", "translated: DAYOFWEEK(TIMESTAMP(CAST(d AS STRING)))"},
                {"{fn DAYOFYEAR(d)}", "translated: DAYOFYEAR(TIMESTAMP(CAST(d AS STRING)))"},
                {"{fn MONTH(d)}", "translated: MONTH(TIMESTAMP(CAST(d AS STRING)))"},
                {"{fn MONTHNAME(d)}", "translated: STRFTIME_UTC_USEC(TIMESTAMP(CAST(d AS STRING)), \"%B\")"},
                {"{fn QUARTER(d)}", "translated: QUARTER(TIMESTAMP(CAST(d AS STRING)))"},
                {"{fn WEEK(d)}", "translated: WEEK(TIMESTAMP(CAST( d AS STRING)))"},
                {"{fn YEAR(d)}", "translated: YEAR(TIMESTAMP(CAST(d AS STRING)))"},
            });
        }

        // The legacy dialect knows TIMESTAMP('...') and DATE('...'), not the keyword literals.
        TEST(KLegacyReplacerTest, DateAndTimestampLiteralArgumentsTakeTheFunctionForm)
        {
            // The keyword is found in any case, after leading blanks, and with or without a blank
            // before a single or double quote. DATETIME must stay as it is although it begins with
            // DATE. The closing parenthesis goes after the last quote of the argument, not after
            // the first literal: '2020-01-' || '31' ends up inside DATE( ) as a whole, while the +
            // 1 that follows a lone literal stays outside.
            ExpectTranslations({
                {"{fn DAYNAME(TIMESTAMP '2020-01-31 10:00:00')}",
                 "translated: STRFTIME_UTC_USEC(TIMESTAMP(CAST(TIMESTAMP('2020-01-31 10:00:00') AS STRING)), "
                 "\"%A\")"},
                {"{fn YEAR(timestamp\"2020-01-31\")}",
                 "translated: YEAR(TIMESTAMP(CAST(TIMESTAMP(\"2020-01-31\") AS STRING)))"},
                {"{fn MONTH(  Date '2020-01-31')}",
                 "translated: MONTH(TIMESTAMP(CAST(DATE('2020-01-31') AS STRING)))"},
                {"{fn MONTH(DATE '2020-01-31' + 1)}",
                 "translated: MONTH(TIMESTAMP(CAST(DATE('2020-01-31') + 1 AS STRING)))"},
                {"{fn MONTH(DATETIME '2020-01-31')}",
                 "translated: MONTH(TIMESTAMP(CAST(DATETIME '2020-01-31' AS STRING)))"},
                {"{fn MONTH(DATE '2020-01-' || '31')}",
                 "translated: MONTH(TIMESTAMP(CAST(DATE('2020-01-' || '31') AS STRING)))"},
                {"{fn MONTH(d)}", "translated: MONTH(TIMESTAMP(CAST(d AS STRING)))"},
            });
        }

        TEST(KLegacyReplacerTest, TimestampArithmeticKeepsTheTimeOfDay)
        {
            // Weeks and quarters are rewritten as multiples of a smaller unit, 7 days and 3
            // months, so a count of 1 quarter becomes 1*3 months. Casting to TIMESTAMP, and not to
            // DATE, is what preserves the hours. TIMESTAMPDIFF(unit, a, b) means b minus a, and
            // DATEDIFF takes the later value first, so the two arguments change places.
            ExpectTranslations({
                {"{fn TIMESTAMPADD(SQL_TSI_SECOND, 5, x)}",
                 "translated: DATE_ADD(CAST(x AS TIMESTAMP),5,\"SECOND\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_MINUTE, 5, x)}",
                 "translated: DATE_ADD(CAST(x AS TIMESTAMP),5,\"MINUTE\")"},
                {"{fn TIMESTAMPADD(sql_tsi_hour, 5, x)}",
                 "translated: DATE_ADD(CAST(x AS TIMESTAMP),5,\"HOUR\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_DAY, 5, x)}", "translated: DATE_ADD(CAST(x AS TIMESTAMP),5,\"DAY\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_WEEK, n + 1, x)}",
                 "translated: DATE_ADD(CAST(x AS TIMESTAMP),(n + 1)*7,\"DAY\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_MONTH, 5, x)}",
                 "translated: DATE_ADD(CAST(x AS TIMESTAMP),5,\"MONTH\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_QUARTER, 1, d)}",
                 "translated: DATE_ADD(CAST(d AS TIMESTAMP),1*3,\"MONTH\")"},
                {"{fn TIMESTAMPADD(SQL_TSI_YEAR, 5, TIMESTAMP '2020-01-31 10:00:00')}",
                 "translated: DATE_ADD(CAST(TIMESTAMP('2020-01-31 10:00:00') AS TIMESTAMP),5,\"YEAR\")"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_DAY, a, b)}",
                 "translated: DATEDIFF(CAST(b AS TIMESTAMP),CAST(a AS TIMESTAMP))"},
            });
        }

        TEST(KLegacyReplacerTest, NumericFunctions)
        {
            // ATAN2 swaps its arguments, and COT, which has no function of its own here, becomes
            // the reciprocal of TAN. MOD turns into the % operator and so gains parentheses,
            // unlike the translations that remain function calls.
            ExpectTranslations({
                {"{fn ATAN2(y, x)}", "translated: ATAN2(x,y)"},
                {"{fn CEILING(x)}", "translated: CEIL(x)"},
                {"{fn COT(y)}", "translated: (1/TAN(y))"},
                {"{fn MOD(7, 3)}", "translated: (7 % 3)"},
                {"{fn POWER(x, 2)}", "translated: POW(x,2)"},
                {"{fn RAND()}", "translated: RAND()"},
                {"{fn DEGREES(r)}", "translated: DEGREES(r)"},
                {"{fn PI()}", "translated: PI()"},
                {"{fn ABS(x)}", "translated: ABS(x)"},
            });
        }

        // A translation carries no parentheses of its own; one is added only where an operator
        // could bind differently: each place where that happens, and the same translation without
        // the need.
        TEST(KLegacyReplacerTest, ParenthesesOnlyWhereAnOperatorCouldBindDifferently)
        {
            // With a = 5 and b = 3, 2 * (a % b) is 4, but without the parentheses it would be read
            // as (2 * 5) % 3, which is 1. Arguments have the same problem: a+b % c would take the
            // remainder of b alone. INSERT uses its start twice, so i + 1 is wrapped in both
            // places. The count n - 1 is wrapped when it is multiplied for weeks or quarters, but
            // not for days, where it is a complete function argument.
            ExpectTranslations({
                // A translation that is itself an operator expression, beside the application's operator.
                {"SELECT 2 * {fn MOD(a, b)}", "translated: SELECT 2 * (a % b)"},
                {"SELECT x / {fn COT(y)}", "translated: SELECT x / (1/TAN(y))"},
                // An argument that becomes the operand of an operator.
                {"SELECT {fn MOD(a+b,c)}", "translated: SELECT ((a+b) % c)"},
                {"SELECT {fn MOD(a,b-1)}", "translated: SELECT (a % (b-1))"},
                {"SELECT {fn INSERT(s, i + 1, n, 'x')}",
                 "translated: SELECT CONCAT(LEFT(s,(i + 1)-1),'x',SUBSTR(s,(i + 1)+n))"},
                {"SELECT {fn INSERT(s, 2, n - 1, 'x')}", "translated: SELECT CONCAT(LEFT(s,2-1),'x',SUBSTR(s,2+(n - 1)))"},
                {"SELECT {fn REPEAT(s, n - 1)}", "translated: SELECT RPAD(s,LENGTH(s)*(n - 1),s)"},
                {"SELECT {fn TIMESTAMPADD(SQL_TSI_WEEK, n - 1, d)}",
                 "translated: SELECT DATE_ADD(CAST(d AS TIMESTAMP),(n - 1)*7,\"DAY\")"},
                {"SELECT {fn TIMESTAMPADD(SQL_TSI_QUARTER, n - 1, d)}",
                 "translated: SELECT DATE_ADD(CAST(d AS TIMESTAMP),(n - 1)*3,\"MONTH\")"},
                // One operand, or an argument of a function, needs none.
                {"SELECT {fn MOD(t.a, ?)}", "translated: SELECT (t.a % ?)"},
                {"SELECT {fn MOD(ABS(a - b), (c))}", "translated: SELECT (ABS(a - b) % (c))"},
                {"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, n - 1, d)}",
                 "translated: SELECT DATE_ADD(CAST(d AS TIMESTAMP),n - 1,\"DAY\")"},
                {"SELECT {fn SUBSTRING(a + b, i + 1, 2)}", "translated: SELECT SUBSTR(a + b,i + 1,2)"},
            });
        }

        TEST(KLegacyReplacerTest, WhatTheDialectCannotExpressIsRefused)
        {
            // The brackets hold the error's parameters, parted by |. A function name is reported
            // as the application wrote it, hence the lower-case hour, and a wrong argument list is
            // reported as a rebuilt call, so CURDATE appears as CURDATE(). ErrorOf adds a remark
            // to the text unless the error has the general state and component 100, so these rows
            // check both as well. CONVERT outside braces is refused here, although the {fn
            // CONVERT} form passes through unchanged.
            ExpectTranslations({
                {"{fn EXTRACT(YEAR FROM d)}", "KUnsupportedScalarFn[EXTRACT]"},
                {"{fn hour(t)}", "KUnsupportedScalarFn[hour]"},
                {"{fn SIGN(x)}", "KUnsupportedScalarFn[SIGN]"},
                {"{fn OCTET_LENGTH}", "KUnsupportedScalarFn[OCTET_LENGTH]"},
                {"{fn MOD(7)}", "KInvalidEscapeParams[MOD(7)]"},
                {"{fn CURDATE}", "KInvalidEscapeParams[CURDATE()]"},
                {"{fn TIMESTAMPDIFF(SQL_TSI_HOUR, a, b)}", "KInvalidEscapeInterval[TIMESTAMPDIFF|SQL_TSI_HOUR]"},
                {"{fn TIMESTAMPADD(SQL_TSI_FRAC_SECOND, 1, a)}",
                 "KInvalidEscapeInterval[TIMESTAMPADD|SQL_TSI_FRAC_SECOND]"},
                {"SELECT CONVERT(SQL_BIGINT, x)", "KUnsupportedOdbcEscape[]"},
                {"{call p(1)}", "KUnsupportedOdbcEscape[]"},
                {"{guid '12345678-1234-1234-1234-123456789012'}", "KUnsupportedOdbcEscape[]"},
                {"{INTERVAL '1' DAY}", "KUnsupportedOdbcEscape[]"},
                {"WHERE s LIKE 'a!%' ESCAPE '!'", "KUnsupportedOdbcEscape[]"},
            });
        }
    }
}
