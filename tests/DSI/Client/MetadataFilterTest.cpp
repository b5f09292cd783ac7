// The catalog filters: each kind accepting and rejecting cells, NULL cells, identifier quoting,
// value-list parsing, clones, log lines and the refusal of the base class to clone.
#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Client/IDMetadataFilter.h"
#include "DSI/Client/IntegerSetMetadataFilter.h"
#include "DSI/Client/IsNullOrEmptyMetadataFilter.h"
#include "DSI/Client/OAMetadataFilter.h"
#include "DSI/Client/PVMetadataFilter.h"
#include "DSI/Client/SmallIntMetadataFilter.h"
#include "DSI/Client/VLMetadataFilter.h"
#include "DSI/Exceptions/DSIException.h"
#include "MetadataFilterFixture.h"
#include "Support/Exceptions/InvalidOperationException.h"

#include <optional>

using namespace Drovo::DSI;
using namespace Drovo::DSI::TestSupport;
using Drovo::Support::AutoPtr;
using Drovo::Support::drovo_wstring;

namespace
{
    // Builds catalog filters on the fixture's connection and checks which cells they let through.
    // Text cells go in through Filter, while numbers and NULLs are placed in the filter's own
    // holder before DoFilter is asked for the verdict. That holder lives as long as the filter and
    // is reused from cell to cell, which is why NULL handling is tested right after a matching
    // value. For the text filters, the last constructor argument chooses a wide holder, UTF-16LE
    // here, or a narrow one in UTF-8. Identifier and value-list parsing are also tested directly
    // through static functions.
    class MetadataFilterTest : public MetadataFilterFixture
    {
    };

    struct CellCase
    {
        const char16_t* m_cell;
        bool m_passes;
    };

    // Runs the cells in order through one filter, so each verdict must be independent of the cells
    // before it. The trace names the cell, because the loop would otherwise report the same place
    // for each failure.
    void ExpectCells(DSIMetadataFilter& io_filter, std::initializer_list<CellCase> in_cases)
    {
        for (const CellCase& test : in_cases)
        {
            const drovo_wstring cell(test.m_cell);
            SCOPED_TRACE("cell \"" + cell.GetAsUTF8() + "\"");
            EXPECT_EQ(test.m_passes, io_filter.Filter(cell));
        }
    }

    TEST_F(MetadataFilterTest, OrdinaryArgumentComparesExactly)
    {
        OAMetadataFilter filter(m_connection.Get(), drovo_wstring(u"abc"), DSI_TABLE_NAME_COLUMN_TAG, true);
        // Unlike a pattern match, this comparison does not forgive a trailing blank, and case
        // counts as well.
        ExpectCells(filter, {{u"abc", true}, {u"ABC", false}, {u"abc ", false}, {u"ab", false}, {u"", false}});
        EXPECT_EQ(DSI_TABLE_NAME_COLUMN_TAG, filter.GetColumnTag());
        EXPECT_EQ(u"abc", filter.GetFilterValue().GetAsPlatformWString());
    }

    TEST_F(MetadataFilterTest, NarrowHoldersCompareInTheirOwnEncoding)
    {
        OAMetadataFilter ordinary(m_connection.Get(), drovo_wstring(u"Stra\u00DFe"), 2, false);
        EXPECT_FALSE(ordinary.IsWide());
        ExpectCells(ordinary, {{u"Stra\u00DFe", true}, {u"Strasse", false}});
        PVMetadataFilter pattern(m_connection.Get(), drovo_wstring(u"Stra__e"), drovo_wstring(u"\\"), 2, false);
        // "\u00DF" is two bytes in UTF-8, so two underscores stand for it.
        ExpectCells(pattern, {{u"Stra\u00DFe", true}, {u"Strase", false}});
        IDMetadataFilter identifier(m_connection.Get(), drovo_wstring(u"STRA\u00DFE"), drovo_wstring(u"\""), 2, false);
        ExpectCells(identifier, {{u"stra\u00DFe", true}});
    }

    TEST_F(MetadataFilterTest, NullArgumentsPassEveryRowIncludingNullCells)
    {
        // A default-constructed string is null, which is different from an empty one, and a null
        // argument means that the filter restricts nothing.
        OAMetadataFilter ordinary(m_connection.Get(), drovo_wstring(), 0, true);
        PVMetadataFilter pattern(m_connection.Get(), drovo_wstring(), drovo_wstring(u"\\"), 0, true);
        IDMetadataFilter identifier(m_connection.Get(), drovo_wstring(), drovo_wstring(u"\""), 0, true);
        VLMetadataFilter list(m_connection.Get(), drovo_wstring(), drovo_wstring(u"\""), 3, true);
        // The list type is spelled out because the four pointers have different types, from which
        // no common element type could be deduced.
        for (DSIMetadataFilter* filter :
             std::initializer_list<DSIMetadataFilter*>{&ordinary, &pattern, &identifier, &list})
        {
            EXPECT_TRUE(filter->Filter(drovo_wstring(u"anything")));
            EXPECT_TRUE(TestNull(*filter));
        }
        EXPECT_FALSE(pattern.ContainsPatternCharacters());
    }

    TEST_F(MetadataFilterTest, NullCellReadsAsEmptyNotAsThePreviousRowsBytes)
    {
        OAMetadataFilter ordinary(m_connection.Get(), drovo_wstring(u"abc"), 0, true);
        PVMetadataFilter pattern(m_connection.Get(), drovo_wstring(u"a%"), drovo_wstring(u"\\"), 0, true);
        IDMetadataFilter identifier(m_connection.Get(), drovo_wstring(u"abc"), drovo_wstring(u"\""), 0, true);
        for (DSIMetadataFilter* filter : std::initializer_list<DSIMetadataFilter*>{&ordinary, &pattern, &identifier})
        {
            // The previous row leaves matching bytes behind in the holder.
            ASSERT_TRUE(filter->Filter(drovo_wstring(u"abc")));
            // TestNull sets the null flag and writes no text itself. A filter that compared the
            // holder's bytes without looking at the flag could still see "abc" and pass the row.
            // Read as empty text, the cell matches none of the three arguments.
            EXPECT_FALSE(TestNull(*filter));
        }
        // A percent sign also matches empty text, so here the same NULL cell passes.
        PVMetadataFilter any(m_connection.Get(), drovo_wstring(u"%"), drovo_wstring(u"\\"), 0, true);
        EXPECT_TRUE(TestNull(any));
    }

    TEST_F(MetadataFilterTest, PatternValueMatchesAndReportsPatternCharacters)
    {
        PVMetadataFilter filter(m_connection.Get(), drovo_wstring(u"ID\\_%"), drovo_wstring(u"\\"),
                                DSI_COLUMN_NAME_COLUMN_TAG, true);
        // The escaped underscore is a literal, so "IDX1" fails, while the percent sign may stand
        // for nothing, so "ID_" passes.
        ExpectCells(filter, {{u"ID_1", true}, {u"ID_", true}, {u"IDX1", false}, {u"id_1", false}});

        struct Case
        {
            const char16_t* m_pattern;
            const char16_t* m_escape;
            bool m_hasPatternCharacters;
        };
        // An escape sequence counts as a pattern character even if no wildcard is left: "a\\b"
        // with the backslash as escape reports true. With no escape set, the backslash in "a\b" is
        // ordinary text and reports false.
        const Case cases[] = {{u"ID", u"\\", false},
                              {u"ID_%", u"\\", true},
                              {u"a%", u"", true},
                              {u"a\\b", u"", false},
                              {u"a\\\\b", u"\\", true}};
        for (const Case& test : cases)
        {
            PVMetadataFilter pattern(m_connection.Get(), drovo_wstring(test.m_pattern), drovo_wstring(test.m_escape), 0,
                                     true);
            EXPECT_EQ(test.m_hasPatternCharacters, pattern.ContainsPatternCharacters())
                << drovo_wstring(test.m_pattern).GetAsUTF8();
        }
    }

    TEST_F(MetadataFilterTest, PatternEscapeErrorsSurfaceWhenTheFilterIsBuilt)
    {
        // The pattern is compiled in the constructor, so a bad escape means that no filter object
        // comes into being. Callers have to expect the exception there and not at the first row.
        EXPECT_THROW(PVMetadataFilter(m_connection.Get(), drovo_wstring(u"ab\\"), drovo_wstring(u"\\"), 0, true),
                     Drovo::Support::ErrorException);
        EXPECT_THROW(PVMetadataFilter(m_connection.Get(), drovo_wstring(u"ab"), drovo_wstring(u"%"), 0, true),
                     Drovo::Support::ErrorException);
    }

    TEST_F(MetadataFilterTest, IdentifierQuotingAndCaseInsensitiveMatching)
    {
        struct Case
        {
            const char16_t* m_argument;
            const char16_t* m_quote;
            const char16_t* m_processed;
        };
        // With a pair of quotes, the result is the text between the first quote and the next one,
        // and everything around it is dropped. A doubled quote is therefore no escape: x"a""b"y
        // gives a. Without a pair, trailing blanks and tabs are cut but leading blanks stay, and a
        // single unmatched quote is kept as text. An empty quote string turns quoting off.
        const Case cases[] = {
            {u"MyTable", u"\"", u"MyTable"}, {u"\"My Table\" ", u"\"", u"My Table"},
            {u"x\"a\"\"b\"y", u"\"", u"a"},  {u"abc \t", u"\"", u"abc"},
            {u"  abc", u"\"", u"  abc"},     {u"\"abc\"", u"", u"\"abc\""},
            {u"\"abc", u"\"", u"\"abc"},
        };
        for (const Case& test : cases)
        {
            EXPECT_EQ(std::u16string(test.m_processed),
                      IDMetadataFilter::ProcessIdentifier(drovo_wstring(test.m_argument), drovo_wstring(test.m_quote))
                          .GetAsPlatformWString());
        }

        IDMetadataFilter plain(m_connection.Get(), drovo_wstring(u"MyTable"), drovo_wstring(u"\""), 2, true);
        ExpectCells(plain, {{u"MYTABLE", true}, {u"mytable", true}, {u"MyTable2", false}});
        // Quoting takes away the quotes and the blank after them but does not make the match
        // case-sensitive, so "MY TABLE" still passes.
        IDMetadataFilter quoted(m_connection.Get(), drovo_wstring(u"\"My Table\" "), drovo_wstring(u"\""), 2, true);
        ExpectCells(quoted, {{u"MY TABLE", true}, {u"MyTable", false}});
    }

    TEST_F(MetadataFilterTest, ValueListParsing)
    {
        struct Case
        {
            const char16_t* m_list;
            std::vector<std::u16string> m_items;
            bool m_matchNothing;
        };
        // No items can mean two opposite things, and the flag tells them apart: "%" restricts
        // nothing, while a blank list matches nothing. One trailing comma adds no item, but a
        // blank between two commas becomes an empty item. Single quotes and the identifier quote
        // are both removed, and so are blanks after a comma.
        const Case cases[] = {
            {u"%", {}, false},
            {u"  ", {}, true},
            {u"TABLE", {u"TABLE"}, false},
            {u"TABLE,", {u"TABLE"}, false},
            {u"TABLE,VIEW", {u"TABLE", u"VIEW"}, false},
            {u"'TABLE', 'VIEW'", {u"TABLE", u"VIEW"}, false},
            {u"TABLE, ,VIEW", {u"TABLE", u"", u"VIEW"}, false},
            {u"'SYSTEM TABLE'", {u"SYSTEM TABLE"}, false},
            {u"\"A B\",C", {u"A B", u"C"}, false},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(drovo_wstring(test.m_list).GetAsUTF8());
            // Starts as the opposite of the expected result, so ParseFilter has to write the flag
            // in both cases. For "%" it goes in as true and must come out as false.
            bool matchNothing = !test.m_matchNothing;
            const std::vector<drovo_wstring> items =
                VLMetadataFilter::ParseFilter(drovo_wstring(test.m_list), drovo_wstring(u"\""), matchNothing);
            EXPECT_EQ(test.m_matchNothing, matchNothing);
            // Converted to standard strings so that whole vectors can be compared, which checks
            // the number and order of the items too.
            std::vector<std::u16string> texts;
            for (const drovo_wstring& item : items)
            {
                texts.push_back(item.GetAsPlatformWString());
            }
            EXPECT_EQ(test.m_items, texts);
        }
        // Commas with nothing at all between them, or a comma alone, are errors, in contrast to
        // "TABLE," and "TABLE, ,VIEW" above.
        for (const char16_t* bad : {u"TABLE,,", u","})
        {
            bool matchNothing = false;
            try
            {
                VLMetadataFilter::ParseFilter(drovo_wstring(bad), drovo_wstring(u"\""), matchNothing);
                // Reached only if ParseFilter returns normally. Without this line a missing
                // exception would go unnoticed, and as the failure is not fatal, the second input
                // is still tried.
                ADD_FAILURE() << "no error for " << drovo_wstring(bad).GetAsUTF8();
            }
            catch (const DSIException& e)
            {
                EXPECT_EQ("InvalidFilterVal", e.GetMessageKeyOrText().GetAsUTF8());
            }
        }
    }

    TEST_F(MetadataFilterTest, ValueListMatchesAnyItemWithoutRegardToCase)
    {
        VLMetadataFilter list(m_connection.Get(), drovo_wstring(u"'TABLE', 'VIEW'"), drovo_wstring(u"\""),
                              DSI_TABLE_TYPE_COLUMN_TAG, true);
        ExpectCells(list, {{u"table", true}, {u"View", true}, {u"SYSTEM TABLE", false}});
        // A list that matches nothing rejects the empty cell as well, although the argument itself
        // was blank.
        VLMetadataFilter blank(m_connection.Get(), drovo_wstring(u"  "), drovo_wstring(u"\""), 3, true);
        ExpectCells(blank, {{u"TABLE", false}, {u"", false}});
        // The blank between the commas is an item of its own and lets empty cells through.
        VLMetadataFilter withEmpty(m_connection.Get(), drovo_wstring(u"TABLE, ,VIEW"), drovo_wstring(u"\""), 3, true);
        ExpectCells(withEmpty, {{u"", true}, {u"VIEW", true}, {u"X", false}});
        // The filter value is the argument as it was passed in, with its quotes, and not the
        // parsed items.
        EXPECT_EQ(u"'TABLE', 'VIEW'", list.GetFilterValue().GetAsPlatformWString());
    }

    TEST_F(MetadataFilterTest, IsNullOrEmptyPassesOnlyNullAndEmptyCells)
    {
        IsNullOrEmptyMetadataFilter filter(m_connection.Get(), DSI_CATALOG_NAME_COLUMN_TAG, true);
        // A single blank counts as content, so the cell is not trimmed before the test.
        ExpectCells(filter, {{u"", true}, {u" ", false}, {u"x", false}});
        EXPECT_TRUE(TestNull(filter));
    }

    TEST_F(MetadataFilterTest, SmallIntScopeAndDataType)
    {
        // Under the scope tag the value is a lower bound: with 1, a cell of 0 fails while 1 and 2
        // pass. A NULL scope passes too.
        SmallIntMetadataFilter scope(m_connection.Get(), DSI_SCOPE_COLUMN_TAG, 1);
        const std::int16_t values[] = {0, 1, 2};
        EXPECT_FALSE(TestNumber(scope, &values[0]));
        EXPECT_TRUE(TestNumber(scope, &values[1]));
        EXPECT_TRUE(TestNumber(scope, &values[2]));
        // The type is named because T cannot be deduced from nullptr.
        EXPECT_TRUE(TestNumber<std::int16_t>(scope, nullptr));

        // Under the data type tag the same class tests for equality and rejects NULL. A cell of 13
        // fails here, though it would pass as a lower bound of 12.
        SmallIntMetadataFilter dataType(m_connection.Get(), DSI_DATA_TYPE_COLUMN_TAG, 12);
        const std::int16_t types[] = {12, -9, 13};
        EXPECT_TRUE(TestNumber(dataType, &types[0]));
        EXPECT_FALSE(TestNumber(dataType, &types[1]));
        EXPECT_FALSE(TestNumber(dataType, &types[2]));
        EXPECT_FALSE(TestNumber<std::int16_t>(dataType, nullptr));
        EXPECT_EQ(12, dataType.GetFilterValue());
    }

    TEST_F(MetadataFilterTest, IntegerSet)
    {
        // An empty set restricts nothing, so even a NULL cell passes; once the set has members, as
        // below, NULL is rejected.
        IntegerSetMetadataFilter empty(m_connection.Get(), DSI_COLUMN_SIZE_COLUMN_TAG, {});
        const std::int32_t seven = 7;
        EXPECT_TRUE(TestNumber(empty, &seven));
        EXPECT_TRUE(TestNumber<std::int32_t>(empty, nullptr));
        EXPECT_TRUE(empty.GetFilterString().IsEmpty());

        IntegerSetMetadataFilter set(m_connection.Get(), DSI_COLUMN_SIZE_COLUMN_TAG, {1, 2});
        const std::int32_t values[] = {1, 2, 3};
        EXPECT_TRUE(TestNumber(set, &values[0]));
        EXPECT_TRUE(TestNumber(set, &values[1]));
        EXPECT_FALSE(TestNumber(set, &values[2]));
        EXPECT_FALSE(TestNumber<std::int32_t>(set, nullptr));
        EXPECT_EQ(u"1,2", set.GetFilterString().GetAsPlatformWString());
    }

    TEST_F(MetadataFilterTest, ClonesBehaveLikeTheirOriginals)
    {
        // Each of the four filters is set up to accept "abc" and reject "abd", so one loop can
        // check all of the clones.
        std::vector<AutoPtr<DSIMetadataFilter>> originals;
        originals.emplace_back(new OAMetadataFilter(m_connection.Get(), drovo_wstring(u"abc"), 2, true));
        originals.emplace_back(
            new PVMetadataFilter(m_connection.Get(), drovo_wstring(u"a_c"), drovo_wstring(u"\\"), 2, true));
        // The check after the loop fetches this filter as originals[2], so its position in the
        // vector matters.
        originals.emplace_back(
            new IDMetadataFilter(m_connection.Get(), drovo_wstring(u"\"ABC\""), drovo_wstring(u"\""), 2, true));
        originals.emplace_back(
            new VLMetadataFilter(m_connection.Get(), drovo_wstring(u"x,abc"), drovo_wstring(u"\""), 2, true));
        for (const AutoPtr<DSIMetadataFilter>& original : originals)
        {
            AutoPtr<DSIMetadataFilter> clone = original->Clone();
            // Applied to the dereferenced pointers, typeid gives the dynamic type, so a clone of
            // some other filter class would be noticed.
            EXPECT_EQ(typeid(*original), typeid(*clone));
            EXPECT_EQ(original->GetColumnTag(), clone->GetColumnTag());
            EXPECT_TRUE(clone->Filter(drovo_wstring(u"abc")));
            EXPECT_FALSE(clone->Filter(drovo_wstring(u"abd")));
        }
        // The identifier is not unquoted a second time.
        AutoPtr<DSIMetadataFilter> id = originals[2]->Clone();
        // The stored value has already lost its quotes, and the clone has to take it over
        // unchanged.
        EXPECT_EQ(u"ABC", dynamic_cast<IDMetadataFilter&>(*id).GetFilterValue().GetAsPlatformWString());

        SmallIntMetadataFilter scope(m_connection.Get(), DSI_SCOPE_COLUMN_TAG, 2);
        AutoPtr<DSIMetadataFilter> scopeClone = scope.Clone();
        const std::int16_t one = 1;
        // A scope of 1 lies below the bound of 2, so the clone rejects it only if the bound was
        // carried over.
        EXPECT_FALSE(TestNumber(*scopeClone, &one));
        IntegerSetMetadataFilter set(m_connection.Get(), 17, {4});
        AutoPtr<DSIMetadataFilter> setClone = set.Clone();
        EXPECT_EQ(u"4", dynamic_cast<IntegerSetMetadataFilter&>(*setClone).GetFilterString().GetAsPlatformWString());
    }

    TEST_F(MetadataFilterTest, TheBaseClassRefusesToClone)
    {
        // Derives from a concrete filter so that it can be instantiated. The qualified call in
        // Clone bypasses virtual dispatch and runs the base class body, which throws instead of
        // returning a filter.
        class BareFilter : public IsNullOrEmptyMetadataFilter
        {
        public:
            using IsNullOrEmptyMetadataFilter::IsNullOrEmptyMetadataFilter;
            AutoPtr<DSIMetadataFilter> Clone() const override { return DSIMetadataFilter::Clone(); }
        };
        BareFilter filter(m_connection.Get(), 0, true);
        EXPECT_THROW(filter.Clone(), Drovo::Support::InvalidOperationException);
    }

    TEST_F(MetadataFilterTest, LogLines)
    {
        CapturingLogger log;
        // Each filter is a temporary that is gone at the end of its statement, so the checks below
        // depend only on what the logger captured.
        OAMetadataFilter(m_connection.Get(), drovo_wstring(u"abc"), 0, true).LogFilter(&log);
        OAMetadataFilter(m_connection.Get(), drovo_wstring(), 0, true).LogFilter(&log);
        VLMetadataFilter(m_connection.Get(), drovo_wstring(u"A,B"), drovo_wstring(u"\""), 3, true).LogFilter(&log);
        SmallIntMetadataFilter(m_connection.Get(), DSI_SCOPE_COLUMN_TAG, 1).LogFilter(&log);
        IntegerSetMetadataFilter(m_connection.Get(), 17, {1, 2}).LogFilter(&log);
        EXPECT_TRUE(log.Contains(Drovo::Support::LOG_DEBUG, "Filter string (in UTF-8) is abc"));
        // A null argument is logged with a marker of its own, so it can be told from an empty
        // string.
        EXPECT_TRUE(log.Contains(Drovo::Support::LOG_DEBUG, "Filter string (in UTF-8) is <NULL>"));
        // The list is logged from its parsed items, joined by a comma and a blank, although the
        // argument was "A,B" without one.
        EXPECT_TRUE(log.Contains(Drovo::Support::LOG_DEBUG, "Filter strings are (in UTF-8): A, B"));
        EXPECT_TRUE(log.Contains(Drovo::Support::LOG_DEBUG, "Filter value is 1"));
        EXPECT_TRUE(log.Contains(Drovo::Support::LOG_DEBUG, "Filter value is 1,2"));
    }
}
