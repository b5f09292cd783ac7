// The escape parser: every clause kind reaches the replacer with its arguments, nested clauses
// first; literals, quoted identifiers and comments are left alone; text it cannot translate is
// kept as written; nesting is bounded; the trace carries no text of the statement.
#include "Support/ODBCEscaper/ODBCEscaper.h"

#include "Support/Exceptions/ErrorException.h"
#include "TestSupport/TempDir.h"
#include "Tools/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
    using Drovo::Support::drovo_wstring;
    using Drovo::Support::ODBCEscaper;

    // The enumerator's value is the index into the table, so the names must stand in the order of
    // EscapeType and a new enumerator needs an entry at the same place.
    const char* NameOf(ODBCEscaper::EscapeType in_type)
    {
        static const char* const names[] = {"UNKNOWN",  "PARAM", "FUNC",      "LIKEESCAPE", "DATE", "ESCAPE", "GUID",
                                            "INTERVAL", "TIME",  "TIMESTAMP", "OUTERJOIN",  "CALL", "RESULT", "FN"};
        return names[in_type];
    }

    // Writes each clause as <TYPE:arg|arg>, a parameter marker as ?p.
    class MarkingReplacer : public ODBCEscaper::IReplacer
    {
    public:
        // Gives every call a visible result, so that the expected strings show which type arrived,
        // with which arguments, and where its result was put. A parameter marker is answered
        // before any argument is looked at.
        drovo_wstring Replace(ODBCEscaper::EscapeType in_type, const std::vector<drovo_wstring>& in_arguments) override
        {
            ++m_calls;
            if (ODBCEscaper::PARAM == in_type)
            {
                return drovo_wstring(u"?p");
            }
            std::string text = std::string("<") + NameOf(in_type) + ":";
            // The separator goes before each argument but the first, so an empty argument still
            // shows: {fn NOW()} arrives as "NOW" and "" and gives <FN:NOW|>, while {call proc}
            // arrives as one argument and gives <CALL:proc>.
            for (std::size_t i = 0; i < in_arguments.size(); ++i)
            {
                text += ((0 == i) ? "" : "|") + in_arguments[i].GetAsUTF8();
            }
            return drovo_wstring::CreateFromUTF8(text + ">");
        }
        // Parameter markers count too, as the increment comes before the test for PARAM. A count
        // of 0 therefore proves that the replacer was not asked at all.
        int m_calls = 0;
    };

    // Builds a new escaper and replacer for each text, so no case can depend on the one before it.
    // Reuse of one escaper is tested separately, with explicit objects.
    std::string Translate(const std::string& in_text)
    {
        ODBCEscaper escaper;
        MarkingReplacer replacer;
        return escaper.Apply(replacer, drovo_wstring::CreateFromUTF8(in_text)).GetAsUTF8();
    }

    struct Case
    {
        const char* m_input;
        const char* m_output;
    };

    TEST(ODBCEscaperTest, EveryClauseKindReachesTheReplacerWithItsArguments)
    {
        // In the nested CONCAT case the inner clause is replaced first, and its result becomes the
        // first argument of the outer one. Arguments split only at commas outside inner
        // parentheses, so (b, c) stays whole, and the spaces after a comma are dropped. For LIKE,
        // the keyword stays in the text in its own spelling, and only the pattern and the escape
        // character reach the replacer. A marker used as an argument is already translated to ?p
        // by then.
        const Case cases[] = {
            {"SELECT {fn UCASE(name)} FROM t", "SELECT <FN:UCASE|name> FROM t"},
            {"SELECT{fn UCASE(name)}", "SELECT <FN:UCASE|name>"},
            {"{fn LEFT(name,  3)}", "<FN:LEFT|name|3>"},
            {"{fn CONCAT({fn UCASE(a)}, b)}", "<FN:CONCAT|<FN:UCASE|a>|b>"},
            {"{fn NOW()}", "<FN:NOW|>"},
            {"{fn f((a), (b, c))}", "<FN:f|(a)|(b, c)>"},
            {"WHERE d = {d '2020-01-31'}", "WHERE d = <DATE:'2020-01-31'>"},
            {"{t '10:11:12'} {ts '2020-01-31 10:11:12.5'}", "<TIME:'10:11:12'> <TIMESTAMP:'2020-01-31 10:11:12.5'>"},
            {"{INTERVAL -'1-2' YEAR TO MONTH}", "<INTERVAL:-'1-2' YEAR TO MONTH>"},
            {"{guid '12345678-1234-1234-1234-123456789012'}", "<GUID:'12345678-1234-1234-1234-123456789012'>"},
            {"x LIKE 'a!%' ESCAPE '!'", "x LIKE <LIKEESCAPE:'a!%'|'!'>"},
            {"x LIKE ? {ESCAPE '\\'}", "x LIKE <LIKEESCAPE:?p|'\\'>"},
            {"x like 'a' escape ?", "x like <LIKEESCAPE:'a'|?p>"},
            {"{call proc}", "<CALL:proc>"},
            {"{?= call proc(?, ?)}", "<RESULT:proc|?p|?p>"},
            {"{call db.\"my proc\"(1)}", "<CALL:db.\"my proc\"|1>"},
            {"{oj a LEFT OUTER JOIN b ON a.x = b.x}", "<OUTERJOIN:a LEFT OUTER JOIN b ON a.x = b.x>"},
            {"CONVERT(x, SQL_INTEGER)", "<FUNC:CONVERT|x|SQL_INTEGER>"},
            {"a = ? AND b = ?", "a = ?p AND b = ?p"},
            {"SELECT 1, (2) FROM t $x", "SELECT 1, (2) FROM t $x"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_output, Translate(c.m_input)) << c.m_input;
        }
    }

    TEST(ODBCEscaperTest, LiteralsIdentifiersAndCommentsAreNotClauses)
    {
        // Each text must come back unchanged. In the E'' literal the backslash keeps the next
        // quote from closing the string; if it closed there, {fn z()} would count as a clause. The
        // doubled quote in 'it''s ?' likewise keeps the marker inside the literal.
        const char* const texts[] = {
            "SELECT '{fn x()}', \"{d\", `{t`, [{ts] FROM t",
            "SELECT 1 -- {fn y()} and ?\nFROM t",
            "SELECT /* {t '1'} ? */ 1",
            "SELECT E'it\\'s {fn z()}' FROM t",
            "SELECT 'it''s ?' FROM t",
        };
        for (const char* text : texts)
        {
            EXPECT_EQ(text, Translate(text));
        }
    }

    TEST(ODBCEscaperTest, ALikeEscapeIsMatchedAtItsOwnLikeOutsideQuotes)
    {
        // A LIKE without an ESCAPE must not claim the one that belongs to a later LIKE. In the
        // third case the first LIKE is left alone and only 'x' and '!' are handed over; a match
        // from the first LIKE would take "b AND c LIKE 'x'" as its pattern. Keywords inside quotes
        // or comments do not count, even where they spell a complete LIKE and ESCAPE.
        const Case cases[] = {
            {"WHERE a LIKE b AND \"c LIKE 'x' ESCAPE '!'\" = 1", "WHERE a LIKE b AND \"c LIKE 'x' ESCAPE '!'\" = 1"},
            {"WHERE a LIKE b -- LIKE 'x' ESCAPE '!'", "WHERE a LIKE b -- LIKE 'x' ESCAPE '!'"},
            {"WHERE a LIKE b AND c LIKE 'x' ESCAPE '!'", "WHERE a LIKE b AND c LIKE <LIKEESCAPE:'x'|'!'>"},
            {"WHERE s = 'LIKE ''x'' ESCAPE' AND c LIKE 'y' ESCAPE '!'",
             "WHERE s = 'LIKE ''x'' ESCAPE' AND c LIKE <LIKEESCAPE:'y'|'!'>"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_output, Translate(c.m_input)) << c.m_input;
        }
    }

    TEST(ODBCEscaperTest, ConstructsInsideAClauseAreTranslatedInPlace)
    {
        // Only the inner construct is replaced; the text around it stays part of the same outer
        // argument, as "x LIKE " does in the first case. The comma inside CONVERT(...) belongs to
        // CONVERT, so the outer function still gets just two arguments after its name.
        const Case cases[] = {
            {"{fn f(x LIKE 'a' ESCAPE '!', y)}", "<FN:f|x LIKE <LIKEESCAPE:'a'|'!'>|y>"},
            {"{fn f(CONVERT(x, SQL_BIGINT), y)}", "<FN:f|<FUNC:CONVERT|x|SQL_BIGINT>|y>"},
            {"{oj a JOIN b ON CONVERT(a.x, SQL_INTEGER) = b.y}",
             "<OUTERJOIN:a JOIN b ON <FUNC:CONVERT|a.x|SQL_INTEGER> = b.y>"},
            {"{oj a JOIN b ON a.d = {d '2020-01-01'}}", "<OUTERJOIN:a JOIN b ON a.d = <DATE:'2020-01-01'>>"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_output, Translate(c.m_input)) << c.m_input;
        }
    }

    TEST(ODBCEscaperTest, TextItCannotTranslateIsKeptAsWritten)
    {
        // An unknown clause ends the translation: what stood before it is already translated, but
        // the valid {fn f()} after it stays as written. An unfinished outer clause also takes its
        // finished inner ones back to their original text, as the {d ...} inside the open {fn f(
        // shows, whereas a complete clause in front of it keeps its translation.
        const Case cases[] = {
            {"{xyz 1} {fn f()}", "{xyz 1} {fn f()}"},
            {"SELECT {fn f()}, {xyz 1}", "SELECT <FN:f|>, {xyz 1}"},
            // A clause still open at the end of the text is never dropped.
            {"SELECT {fn UCASE(name", "SELECT {fn UCASE(name"},
            {"SELECT {fn UCASE(name)", "SELECT {fn UCASE(name)"},
            {"SELECT CONVERT(x, SQL_INTEGER", "SELECT CONVERT(x, SQL_INTEGER"},
            {"SELECT {fn f({d '2020-01-01'}, ", "SELECT {fn f({d '2020-01-01'}, "},
            {"SELECT {oj a JOIN b", "SELECT {oj a JOIN b"},
            {"{d '2020-01-01'} {call p(1,", "<DATE:'2020-01-01'> {call p(1,"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_output, Translate(c.m_input)) << c.m_input;
        }
    }

    TEST(ODBCEscaperTest, NestingDeeperThanTheCapIsASyntaxError)
    {
        // Builds in_depth function clauses around one x; a depth of 2 gives {fn f({fn f(x)})}.
        const auto nested = [](int in_depth)
        {
            std::string text;
            for (int i = 0; i < in_depth; ++i)
            {
                text += "{fn f(";
            }
            text += "x";
            for (int i = 0; i < in_depth; ++i)
            {
                text += ")}";
            }
            return text;
        };
        std::string expected = "x";
        // Wraps from the inside out, one <FN:f|...> for each of the ten levels, which matches the
        // order in which the clauses are replaced.
        for (int i = 0; i < 10; ++i)
        {
            expected = "<FN:f|" + expected + ">";
        }
        EXPECT_EQ(expected, Translate(nested(10)));
        // The cap itself is still allowed. Only the absence of an exception is checked here, as
        // the ten levels above already check the text.
        EXPECT_NO_THROW(Translate(nested(ODBCEscaper::MAX_NESTING_DEPTH)));
        try
        {
            Translate(nested(ODBCEscaper::MAX_NESTING_DEPTH + 5));
            // Reached only when Translate returns normally, so a missing exception fails the test
            // instead of passing unnoticed.
            ADD_FAILURE() << "nesting beyond the cap";
        }
        catch (const Drovo::Support::ErrorException& in_exception)
        {
            EXPECT_EQ(Drovo::Support::DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION, in_exception.GetDiagState());
            EXPECT_EQ(u"EscapeNestingTooDeep", in_exception.GetMessage().GetMessageKey().GetAsPlatformWString());
        }
    }

    // Text with nothing to translate comes back as it is, without a clause; text that holds a
    // place to translate in any spelling (letter case, a character outside ASCII) still has it
    // translated.
    TEST(ODBCEscaperTest, OnlyTextWithAPlaceToTranslateIsChanged)
    {
        // The first three texts have nothing to translate, the third in spite of its character
        // outside ASCII. In the last one the bytes c3 a9 are the UTF-8 form of such a character,
        // and the LIKE in front of it must still be found.
        const Case cases[] = {
            {"SELECT 1", "SELECT 1"},
            {"SELECT a, b FROM `p.d.t` WHERE c = 'x' -- note", "SELECT a, b FROM `p.d.t` WHERE c = 'x' -- note"},
            {"SELECT 'caf\u00e9' AS name", "SELECT 'caf\u00e9' AS name"},
            {"SELECT ?", "SELECT ?p"},
            {"SELECT {fn f()}", "SELECT <FN:f|>"},
            {"WHERE c lIkE 'y' eScApE '!'", "WHERE c lIkE <LIKEESCAPE:'y'|'!'>"},
            {"WHERE c LIKE 'y' ESCAPE '!' AND d = '\xc3\xa9'", "WHERE c LIKE <LIKEESCAPE:'y'|'!'> AND d = '\xc3\xa9'"},
        };
        for (const Case& c : cases)
        {
            EXPECT_EQ(c.m_output, Translate(c.m_input)) << c.m_input;
        }
        ODBCEscaper escaper;
        MarkingReplacer replacer;
        EXPECT_EQ(u"SELECT 1", escaper.Apply(replacer, drovo_wstring(u"SELECT 1")).GetAsPlatformWString());
        // Equal text alone would not show that the replacer was left alone; the counter does.
        EXPECT_EQ(0, replacer.m_calls);
        // The same escaper translates the next text that needs it.
        EXPECT_EQ(u"SELECT <FN:f|>", escaper.Apply(replacer, drovo_wstring(u"SELECT {fn f()}")).GetAsPlatformWString());
        EXPECT_EQ(1, replacer.m_calls);
    }

    TEST(ODBCEscaperTest, EmptyTextIsReturnedWithoutAsking)
    {
        ODBCEscaper escaper;
        MarkingReplacer replacer;
        // A null string comes back null and an empty one comes back as empty text, both without a
        // call to the replacer.
        EXPECT_TRUE(escaper.Apply(replacer, drovo_wstring()).IsNull());
        EXPECT_EQ(u"", escaper.Apply(replacer, drovo_wstring(u"")).GetAsPlatformWString());
        EXPECT_EQ(0, replacer.m_calls);
        // One escaper serves one statement after another.
        EXPECT_EQ(u"<FN:f|>", escaper.Apply(replacer, drovo_wstring(u"{fn f()}")).GetAsPlatformWString());
        EXPECT_EQ(u"<DATE:'2020-01-01'>",
                  escaper.Apply(replacer, drovo_wstring(u"{d '2020-01-01'}")).GetAsPlatformWString());
    }

    TEST(ODBCEscaperTest, TheScanStopsOutsideQuotedText)
    {
        ODBCEscaper escaper;
        // The quoted brace fills positions 0 to 2, the marker is at 4, the comma at 6, and CONVERT
        // starts at 10. The length is 18.
        const drovo_wstring text(u"'{' ? , x CONVERT(");
        // The brace at 1 is passed over because it is quoted, so the first stop is the marker. The
        // next scans each start one past the previous stop, and the last one finds nothing and
        // returns the length, 18.
        EXPECT_EQ(4, escaper.Scan(text, 0, ODBCEscaper::ScanSet::INIT));
        EXPECT_EQ(6, escaper.Scan(text, 5, ODBCEscaper::ScanSet::ARGS));
        EXPECT_EQ(10, escaper.Scan(text, 7, ODBCEscaper::ScanSet::INIT));
        EXPECT_EQ(18, escaper.Scan(text, 11, ODBCEscaper::ScanSet::JUNK));
    }

    // The statement text can hold secrets in its literals: the trace records lengths only.
    TEST(ODBCEscaperDeathTest, TheTraceCarriesNoTextOfTheStatement)
    {
        DrovoTest::TempDir folder;
        const std::string trace = folder.Path("escaper");
        const std::string setting = "4:" + trace;
        // The statement runs in a child process, so the environment variable and the trace state
        // set there do not reach the other tests. _exit skips the usual cleanup at exit, so
        // whatever the parent is to read must be in the file before that call.
        EXPECT_EXIT(
            {
                Drovo::Support::_drovo_trace_reset();
                setenv("TR4CE", setting.c_str(), 1);
                Translate("SELECT {fn f('hunter2secret')} WHERE p = {d '1999-12-31'} AND q LIKE 'zz9' ESCAPE '!'");
                Drovo::Support::_drovo_trace_reset();
                _exit(0);
            },
            testing::ExitedWithCode(0), "");
        std::ifstream file(trace + ".log", std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        const std::string written = text.str();
        // Without this check a missing or empty trace file would let the search for secrets below
        // pass for nothing.
        EXPECT_NE(std::string::npos, written.find("Parse")) << "the trace was written";
        // Each literal takes another path through the parser: a function argument, a date clause
        // and a LIKE pattern.
        for (const char* secret : {"hunter2secret", "1999-12-31", "zz9"})
        {
            EXPECT_EQ(std::string::npos, written.find(secret)) << secret;
        }
    }
}
