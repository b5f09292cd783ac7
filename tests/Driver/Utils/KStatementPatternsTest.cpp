/*
 * Checks the text patterns that sort SQL statements into DDL, DML and script, along with the
 * shortcut that answers from the first keyword alone. Each pattern writer streams an expression
 * into a string, which is then run against sample statements. The shortcut is compared with that
 * same expression, so its samples state only whether it may answer, and the expression supplies
 * the right answer. The keyword lists and their grouping are pinned at the end.
 */
#include "Driver/Utils/KStatementPatterns.h"

#include "Support/drovo_wstring.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <utility>

namespace Drovo::Kevra
{
    namespace
    {
        // Reports only whether the expression streamed out by in_write is found; the position and
        // length that RegexMatch fills are dropped. The statement goes through the plain string
        // constructor, so the samples for it stay within ASCII.
        bool Matches(void (*in_write)(std::ostream&), const std::string& in_statement)
        {
            std::ostringstream pattern;
            in_write(pattern);
            const Support::drovo_wstring text(in_statement);
            std::int32_t start = 0;
            std::int32_t length = 0;
            return text.RegexMatch(Support::drovo_wstring(pattern.str()), start, length, STATEMENT_PATTERN_FLAGS);
        }

        // The three flags are independent: a plain query carries none of them.
        struct Case
        {
            const char* m_statement;
            bool m_ddl;
            bool m_dml;
            bool m_script;
        };

        TEST(KStatementPatternsTest, StatementsAreClassifiedByTheirFirstKeywordAndBySecondStatements)
        {
            // Leading temporary function definitions are passed over and the keyword after them
            // decides: two definitions followed by delete are DML and not script, and one followed
            // by SELECT is none of the three. A temporary table is not passed over and counts as
            // DDL. After a SELECT, a second statement makes a script.
            const Case cases[] = {
                {"-- a comment\ncreate table t (x INT64)", true, false, false},
                {"/* Block\n comment */ DrOp TABLE t", true, false, false},
                {"# hash comment\r\nalter table t add column y INT64", true, false, false},
                {"create temp function f(x INT64) AS (x + 1); SELECT f(1)", false, false, false},
                {"CREATE TEMPORARY FUNCTION f() AS (1);\nCREATE TEMP FUNCTION g() AS (2); delete from t where true",
                 false, true, false},
                {"create temp table t AS SELECT 1", true, false, false},
                {"SELECT 1", false, false, false},
                {"SELECT 1; SELECT 2", false, false, true},
                {"select 1;\n  insert into t values (1)", false, false, true},
                {"declare x INT64 default 1", false, false, true},
                {"SET x = 1", false, false, true},
                {"truncate table t", false, true, false},
                {"  INSERT INTO t VALUES (1)", false, true, false},
                {"MERGE t USING s ON true WHEN MATCHED THEN DELETE", false, true, false},
                {"BEGIN TRANSACTION", false, false, true},
                {"WITH a AS (SELECT 1) SELECT * FROM a", false, false, false},
                {"GRANT `roles/viewer` ON TABLE t TO 'user:x'", true, false, false},
            };
            for (const Case& c : cases)
            {
                EXPECT_EQ(c.m_ddl, Matches(&WriteDDLPattern, c.m_statement)) << "DDL: " << c.m_statement;
                EXPECT_EQ(c.m_dml, Matches(&WriteDMLPattern, c.m_statement)) << "DML: " << c.m_statement;
                EXPECT_EQ(c.m_script, Matches(&WriteScriptPattern, c.m_statement)) << "script: " << c.m_statement;
            }
        }

        // Differs from Matches only in decoding the statement as UTF-8, so that a no-break space
        // or a long s arrives as one character.
        bool StatementPatternFindsInUtf8(void (*in_write)(std::ostream&), const std::string& in_statement)
        {
            std::ostringstream pattern;
            in_write(pattern);
            const Support::drovo_wstring text = Support::drovo_wstring::CreateFromUTF8(in_statement);
            std::int32_t start = 0;
            std::int32_t length = 0;
            return text.RegexMatch(Support::drovo_wstring(pattern.str()), start, length, STATEMENT_PATTERN_FLAGS);
        }

        // Compiling the first ICU expression of a process costs more than the rest of a short query,
        // so the first keyword decides where it alone can: wherever it answers, it answers as the
        // expression does, and it leaves comments, second statements, other white space and
        // non-ASCII text to the expression.
        TEST(KStatementPatternsTest, TheFirstKeywordDecidesWithoutAnExpressionExactlyAsTheExpressionWould)
        {
            struct DecidedCase
            {
                std::string statement;
                bool decided;
            };
            // The split literals matter: a hex escape takes in the hex digits that follow, so the
            // D of DROP or the e of et would become part of it. Bytes C5 BF are the long s, which
            // Unicode case folding equates with s, so that row could read as SET.
            const DecidedCase cases[] = {
                {"SELECT 1", true},
                {" \t\r\n\fselect * from t", true},
                {"WITH a AS (SELECT 1) SELECT * FROM a", true},
                {"(SELECT 1)", true},
                {"insert into t values (1)", true},
                {"  DrOp TABLE t", true},
                {"truncate table t", true},
                {"SET x = 1", true},
                {"settings_table", true},
                {"Begin", true},
                {"", true},
                {"  \n ", true},
                {"SELECT 1; SELECT 2", false},
                {"create temp function f() AS (1); delete from t where true", false},
                {"-- a comment\ncreate table t (x INT64)", false},
                {"/* x */ drop table t", false},
                {"# x\nSELECT 1", false},
                {"\vDROP TABLE t", false},
                {"\xC2\xA0" "DROP TABLE t", false},
                {"\xC5\xBF" "et x = 1", false},
            };
            const std::pair<KStatementCategory, void (*)(std::ostream&)> categories[] = {
                {KStatementCategory::DDL, &WriteDDLPattern},
                {KStatementCategory::DML, &WriteDMLPattern},
                {KStatementCategory::Script, &WriteScriptPattern}};
            for (const DecidedCase& c : cases)
            {
                for (const auto& [category, write] : categories)
                {
                    const std::optional<bool> decided = MatchesWithoutPattern(category, c.statement);
                    // The three categories must agree on whether they can answer; the answers
                    // themselves may differ.
                    EXPECT_EQ(c.decided, decided.has_value()) << c.statement;
                    if (decided)
                    {
                        EXPECT_EQ(StatementPatternFindsInUtf8(write, c.statement), *decided) << c.statement;
                    }
                }
            }
            // A keyword cut by a character that case folding might match is the expression's too.
            EXPECT_EQ(std::nullopt, MatchesWithoutPattern(KStatementCategory::Script, "SE\xC5\xBF x"));
            // No DDL keyword starts with SE, so the unclear third character cannot matter and the
            // answer is a firm no, while SET keeps the script category undecided.
            EXPECT_EQ(std::optional<bool>(false), MatchesWithoutPattern(KStatementCategory::DDL, "SE\xC5\xBF x"));
        }

        TEST(KStatementPatternsTest, KeywordGroupsListTheKeywordsInOrder)
        {
            std::vector<std::string> keywords;
            // The getters append, so calling them on one vector joins the DDL and DML lists in
            // call order.
            GetDDLKeywords(keywords);
            GetDMLKeywords(keywords);
            std::ostringstream group;
            WriteKeywordGroup(group, keywords);
            EXPECT_EQ("(ALTER|CREATE|DROP|GRANT|REVOKE|DELETE|EXPORT|INSERT|MERGE|UPDATE|TRUNCATE)", group.str());
            std::vector<std::string> script;
            GetScriptKeywords(script);
            // Has to stop the test on failure, because front and back must not be called on an
            // empty vector.
            ASSERT_EQ(16u, script.size());
            EXPECT_EQ("BEGIN", script.front());
            EXPECT_EQ("SET", script.back());
        }
    }
}
