/*
 * Tests string cells of a metadata result against a LIKE pattern. The constructor compiles the
 * pattern and escape once, in the encoding held by the base, and DoFilter then runs the resulting
 * matcher on the cell in m_sqlData for each call. The pattern and escape text are kept as well,
 * because cloning, logging and the wildcard test work from the text and not from the matcher.
 */
#include "DSI/Client/PVMetadataFilter.h"

#include "DSI/Client/DSIMetadataRestrictionGenerator.h"
#include "DSI/Client/ICollation.h"
#include "DSI/Client/ILikeMatcher.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlData.h"

using namespace Drovo::Support;

namespace Drovo::DSI::PVMetadataFilterTexts
{
    const drovo_wstring& AnyCharacters()
    {
        // The string is allocated once and deliberately not freed, so the returned reference stays
        // valid even while other static objects are being destroyed.
        static const drovo_wstring& s_text = *new const drovo_wstring(u"%");
        return s_text;
    }

    const drovo_wstring& OneCharacter()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring(u"_");
        return s_text;
    }
}

namespace Drovo::DSI
{
    PVMetadataFilter::PVMetadataFilter(IConnection* in_connection, const drovo_wstring& in_filterValue,
                                       const drovo_wstring& in_escapeChar, std::int32_t in_columnTag, bool in_isWide)
        : StringMetadataFilter(in_connection, in_columnTag, in_isWide), m_filterValue(in_filterValue),
          m_escapeChar(in_escapeChar), m_likeMatcher(CreateLikeMatcher(in_filterValue, in_escapeChar, m_encoding))
    {
        // A missing matcher stands for a null pattern, and DoFilter relies on this by testing the
        // matcher alone.
        DROVO_ASSERT(m_filterValue.IsNull() == m_likeMatcher.IsNull());
    }

    PVMetadataFilter::~PVMetadataFilter() = default;

    AutoPtr<ILikeMatcher> PVMetadataFilter::CreateLikeMatcher(const drovo_wstring& in_pattern,
                                                              const drovo_wstring& in_escapeChar,
                                                              EncodingType in_encoding)
    {
        // Null means no restriction, while an empty pattern goes on to be compiled like other
        // text.
        if (in_pattern.IsNull())
        {
            return AutoPtr<ILikeMatcher>();
        }
        Platform* const platform = Platform::GetPlatform();
        IWStringConverter* const converter = (nullptr == platform) ? nullptr : platform->GetWStringConverter();
        DROVO_ASSERT(converter);
        // Pattern and escape must be in the encoding the matcher is told to use. Both buffers
        // belong to this function and are freed when it returns.
        const ConvertedFilterValue pattern = ConvertToEncoding(in_pattern, in_encoding, converter);
        const ConvertedFilterValue escape = ConvertToEncoding(in_escapeChar, in_encoding, converter);
        const SharedRef<ICollation> collation = DSIColumnMetadata::GetDefaultCollation();
        DROVO_ASSERT(collation.Get());
        return collation->CreateLikeMatcher(pattern.m_bytes.get(), static_cast<std::int32_t>(pattern.m_length),
                                            escape.m_bytes.get(), static_cast<std::int32_t>(escape.m_length),
                                            in_encoding);
    }

    AutoPtr<DSIMetadataFilter> PVMetadataFilter::Clone() const
    {
        // The clone compiles its own matcher from the stored text, since m_likeMatcher has a
        // single owner; cloning therefore repeats the conversion work.
        return AutoPtr<DSIMetadataFilter>(
            new PVMetadataFilter(m_connection, m_filterValue, m_escapeChar, m_columnTag, m_isWide));
    }

    bool PVMetadataFilter::DoFilter()
    {
        if (m_likeMatcher.IsNull())
        {
            return true;
        }
        SqlData* const holder = m_sqlData.Get();
        // A NULL cell reads as empty: its holder may still carry the previous row's bytes.
        if (holder->IsNull() || (0 == holder->GetLength()))
        {
            return m_likeMatcher->Match(nullptr, 0);
        }
        return m_likeMatcher->Match(holder->GetBuffer(), static_cast<std::int32_t>(holder->GetLength()));
    }

    drovo_wstring PVMetadataFilter::GetFilterValue() const
    {
        return m_filterValue;
    }

    bool PVMetadataFilter::ContainsPatternCharacters() const
    {
        if (m_filterValue.IsNull())
        {
            return false;
        }
        // The test is purely textual and leans towards true: with escape "\", the pattern
        // "MY\_TABLE" counts although its underscore is literal. An empty escape is left out of
        // the search.
        return (DROVO_NPOS != m_filterValue.Find(PVMetadataFilterTexts::OneCharacter())) ||
               (DROVO_NPOS != m_filterValue.Find(PVMetadataFilterTexts::AnyCharacters())) ||
               (!m_escapeChar.IsEmpty() && (DROVO_NPOS != m_filterValue.Find(m_escapeChar)));
    }

    void PVMetadataFilter::LogFilter(ILogger* in_log)
    {
        DROVO_ASSERT(in_log);
        // The named string keeps the UTF-8 bytes alive while the log call uses c_str().
        const std::string value = m_filterValue.IsNull() ? std::string("<NULL>") : m_filterValue.GetAsUTF8();
        DROVO_LOG_SWALLOW_EXCEPTIONS("TRACE_LOG", DEBUG_LOG, in_log, "Drovo::DSI", "PVMetadataFilter", "LogFilter",
                                     "Filter string (in UTF-8) is %s", value.c_str());
    }

    void PVMetadataFilter::Accept(DSIMetadataRestrictionGenerator* in_metadataRestrictionGenerator)
    {
        DROVO_ASSERT(in_metadataRestrictionGenerator);
        // Passing this with its concrete type lets the generator choose the Visit overload for
        // pattern filters.
        in_metadataRestrictionGenerator->Visit(this);
    }
}
