/*
 * Filters a string column by one identifier. The quote handling runs once, at construction, and
 * DoFilter then compares the stored result with the cell that was read into the base class's
 * holder for the current row. Clones, logging and GetFilterValue all use the processed text, not
 * the original argument.
 */
#include "DSI/Client/IDMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const drovo_wstring& in_filterValue,
                                       const drovo_wstring& in_identifierQuoteChar, std::int32_t in_columnTag,
                                       bool in_isWide)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide),
          m_filterValue(ProcessIdentifier(in_filterValue, in_identifierQuoteChar))
    {
    }

    // Used by Clone. It stores the value as it is, because a second pass through ProcessIdentifier
    // would trim trailing spaces that quotes had protected.
    IDMetadataFilter::IDMetadataFilter(IConnection* in_connection, const drovo_wstring& in_processedValue,
                                       std::int32_t in_columnTag, bool in_isWide, ProcessedTag)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide), m_filterValue(in_processedValue)
    {
    }

    // A null identifier stays null, which DoFilter later reads as no restriction.
    drovo_wstring IDMetadataFilter::ProcessIdentifier(const drovo_wstring& in_identifier,
                                                      const drovo_wstring& in_identifierQuoteChar)
    {
        if (in_identifier.IsNull())
        {
            return drovo_wstring();
        }
        if (!in_identifierQuoteChar.IsEmpty())
        {
            const std::int32_t open = in_identifier.Find(in_identifierQuoteChar);
            if (DROVO_NPOS != open)
            {
                // The search for the closing quote starts after the opening one, or it would find
                // the same quote again. For "My Tab " in double quotes, open is 0, contentStart 1
                // and close 8, so seven characters are kept, including the trailing space. Text
                // outside the quotes is dropped.
                const std::int32_t contentStart = open + in_identifierQuoteChar.GetLength();
                const std::int32_t close = in_identifier.Find(in_identifierQuoteChar, contentStart);
                if (DROVO_NPOS != close)
                {
                    // Quoted: the text between the quotes, exactly as written.
                    return in_identifier.Substr(contentStart, close - contentStart);
                }
            }
        }
        // Also reached when there is an opening quote but no closing one; the quote then stays
        // part of the name.
        drovo_wstring trimmed(in_identifier);
        trimmed.TrimRight();
        return trimmed;
    }

    AutoPtr<DSIMetadataFilter> IDMetadataFilter::Clone() const
    {
        return AutoPtr<DSIMetadataFilter>(
            new IDMetadataFilter(m_connection, m_filterValue, m_columnTag, m_isWide, ProcessedTag()));
    }

    bool IDMetadataFilter::DoFilter()
    {
        if (m_filterValue.IsNull())
        {
            return true;
        }
        return GetCellValue().IsEqualIgnoreCase(m_filterValue);
    }

    drovo_wstring IDMetadataFilter::GetFilterValue() const
    {
        return m_filterValue;
    }

    void IDMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        // A null value is logged as a marker, so that it can be told from an empty one.
        const std::string value = m_filterValue.IsNull() ? std::string("<NULL>") : m_filterValue.GetAsUTF8();
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "IDMetadataFilter", "LogFilter",
                                     "Filter string (in UTF-8) is %s", value.c_str());
    }

    void IDMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        in_metadataRestrictionGenerator->Visit(this);
    }
}
