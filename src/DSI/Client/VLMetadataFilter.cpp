/*
 * Passes a row when its character cell equals one of the values in a comma-separated list,
 * ignoring case. The list is parsed once in the constructor, and DoFilter then compares the
 * decoded cell with the parsed items. An empty item list can mean either that the filter accepts
 * every row or that it accepts none, so m_matchNothing tells the two apart and must be tested
 * first. The original text is kept beside the items for GetFilterValue.
 */
#include "DSI/Client/VLMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"

using namespace Drovo::Support;

namespace Drovo::DSI::VLMetadataFilterTexts
{
    // Like the other texts here, this string is created on first use and never destroyed, so the
    // reference stays valid during static destruction.
    const drovo_wstring& AcceptAll()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring(u"%");
        return s_text;
    }

    const drovo_wstring& Separator()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring(u",");
        return s_text;
    }

    const drovo_wstring& LogJoiner()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring(u", ");
        return s_text;
    }

    const drovo_wstring& Quote()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring(u"'");
        return s_text;
    }
}

namespace Drovo::DSI
{
    namespace
    {
        // The text strictly between the first quote and the next one; unchanged without two quotes.
        void StripQuotes(drovo_wstring& io_piece, const drovo_wstring& in_quote)
        {
            // For x 'ab' y the quotes are at 2 and 5, so the content starts at 3 and has length 2,
            // giving ab. Text outside the quotes is dropped, and two adjacent quotes give an empty
            // string.
            const std::int32_t openQuotePos = io_piece.Find(in_quote);
            if (DROVO_NPOS == openQuotePos)
            {
                return;
            }
            const std::int32_t contentStart = openQuotePos + in_quote.GetLength();
            const std::int32_t closeQuotePos = io_piece.Find(in_quote, contentStart);
            if (DROVO_NPOS == closeQuotePos)
            {
                return;
            }
            DROVO_ASSERT(closeQuotePos > openQuotePos);
            io_piece = io_piece.Substr(contentStart, closeQuotePos - contentStart);
        }

        // Tells ParseFilter whether StripQuotes would find a complete pair, so that it can choose
        // which quote to strip.
        bool HasTwo(const drovo_wstring& in_piece, const drovo_wstring& in_quote)
        {
            const std::int32_t first = in_piece.Find(in_quote);
            return (DROVO_NPOS != first) && (DROVO_NPOS != in_piece.Find(in_quote, first + in_quote.GetLength()));
        }
    }

    VLMetadataFilter::VLMetadataFilter(IConnection* in_connection, const drovo_wstring& in_filterValue,
                                       const drovo_wstring& in_identifierQuoteChar, std::int32_t in_columnTag,
                                       bool in_isWide)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide), m_filterValue(in_filterValue),
          m_matchNothing(false)
    {
        // Raises a DSIException when the list contains a null item, in which case no filter is
        // created.
        m_filterValues = ParseFilter(m_filterValue, in_identifierQuoteChar, m_matchNothing);
    }

    // The base constructor makes a fresh holder, so the copy shares no cell with in_other. The
    // parsed items are copied rather than parsed again, as the identifier quote needed for parsing
    // is not kept.
    VLMetadataFilter::VLMetadataFilter(const VLMetadataFilter& in_other)
        : StringMetadataFilter(in_other.m_connection, in_other.m_columnTag, in_other.m_isWide),
          m_filterValue(in_other.m_filterValue), m_filterValues(in_other.m_filterValues),
          m_matchNothing(in_other.m_matchNothing)
    {
    }

    std::vector<drovo_wstring> VLMetadataFilter::ParseFilter(const drovo_wstring& in_filterValue,
                                                             const drovo_wstring& in_quote, bool& out_matchNothing)
    {
        std::vector<drovo_wstring> items;
        out_matchNothing = false;
        // Only a value that is exactly the percent sign accepts every row. Inside a longer value
        // it has no special meaning, so AB% matches just a cell with that text.
        if (in_filterValue.IsNull() || (in_filterValue == VLMetadataFilterTexts::AcceptAll()))
        {
            return items;
        }

        drovo_wstring text(in_filterValue);
        text.Trim();
        if (text.IsEmpty())
        {
            // A blank value is different from a null one: null accepts every row, blank rejects
            // every row.
            out_matchNothing = true;
            return items;
        }
        const drovo_wstring& separator = VLMetadataFilterTexts::Separator();
        // Drops one trailing separator so that it does not introduce a further item. In A,B, the
        // last separator is at 3, and 3 + 1 equals the length 4, so the text is cut to A,B.
        if (text.GetLength() == text.FindLast(separator) + separator.GetLength())
        {
            text.Remove(text.GetLength() - separator.GetLength());
        }

        std::int32_t position = 0;
        // Tokenize advances position past each item and sets it to -1 after the last one.
        while (-1 != position)
        {
            items.push_back(text.Tokenize(position, separator));
        }

        for (drovo_wstring& item : items)
        {
            if (item.IsNull())
            {
                DROVO_THROW(DSIException(DSIMessage::InvalidFilterVal));
            }
            // An identifier-quoted item loses that pair only, so single quotes inside it survive.
            // Without a complete identifier pair, the single quote is tried instead.
            if (!in_quote.IsEmpty() && HasTwo(item, in_quote))
            {
                StripQuotes(item, in_quote);
            }
            else
            {
                StripQuotes(item, VLMetadataFilterTexts::Quote());
            }
            // Trimming comes after stripping, so blanks just inside the quotes are removed as
            // well.
            item.Trim();
        }
        return items;
    }

    AutoPtr<DSIMetadataFilter> VLMetadataFilter::Clone() const
    {
        return AutoPtr<DSIMetadataFilter>(new VLMetadataFilter(*this));
    }

    bool VLMetadataFilter::DoFilter()
    {
        // Must precede the empty-list test, because a blank filter also leaves the list empty and
        // would otherwise accept every row.
        if (m_matchNothing)
        {
            return false;
        }
        if (m_filterValues.empty())
        {
            return true;
        }
        // Decoded once for all comparisons. A NULL cell comes back empty, so it can match only an
        // item that is itself empty.
        const drovo_wstring cell = GetCellValue();
        for (const drovo_wstring& item : m_filterValues)
        {
            if (cell.IsEqualIgnoreCase(item))
            {
                return true;
            }
        }
        return false;
    }

    drovo_wstring VLMetadataFilter::GetFilterValue() const
    {
        // The text as passed in, with its quotes, blanks and separators, not the parsed items.
        return m_filterValue;
    }

    void VLMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        const drovo_wstring joined =
            drovo_wstring::Join(m_filterValues.begin(), m_filterValues.end(), VLMetadataFilterTexts::LogJoiner());
        // Kept in a named variable so that the pointer from c_str stays valid throughout the log
        // call.
        const std::string text = joined.GetAsUTF8();
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "VLMetadataFilter", "LogFilter",
                                     "Filter strings are (in UTF-8): %s", text.c_str());
    }

    void VLMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
