/*
 * Forwards to an IntervalParser that lives as long as the facade, so a message can be read after
 * Parse and is replaced by the next one.
 */
#include "Support/IntervalParser/IntervalParserFacade.h"

#include "Support/DrovoAbort.h"
#include "Support/IntervalParser/IntervalParser.h"

namespace Drovo::Support
{
    IntervalParserFacade::IntervalParserFacade() : m_intervalParser(new IntervalParser()) {}

    // Defined here because the header only forward-declares IntervalParser.
    IntervalParserFacade::~IntervalParserFacade() = default;

    bool IntervalParserFacade::Parse(const char* in_text, IntervalData& out_data)
    {
        DROVO_ASSERT(!m_intervalParser.IsNull());
        return m_intervalParser->Parse(in_text, out_data);
    }

    const drovo_wstring& IntervalParserFacade::GetLastErrorMessage() const
    {
        DROVO_ASSERT(!m_intervalParser.IsNull());
        return m_intervalParser->GetLastErrorMessage();
    }
}
