// IntervalParserFacade: the object a caller keeps to parse interval literals; it owns one
// IntervalParser (see IntervalParser.h for the contract of Parse).
#ifndef DROVO_SUPPORT_INTERVALPARSER_INTERVALPARSERFACADE_H
#define DROVO_SUPPORT_INTERVALPARSER_INTERVALPARSERFACADE_H

#include "Support/AutoPtr.h"
#include "Support/IntervalParser/IntervalData.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Support
{
    class IntervalParser;

    class IntervalParserFacade
    {
    public:
        // May throw as the IntervalParser constructor does.
        IntervalParserFacade();
        ~IntervalParserFacade();

        IntervalParserFacade(const IntervalParserFacade&) = delete;
        IntervalParserFacade& operator=(const IntervalParserFacade&) = delete;

        bool Parse(const char* in_text, IntervalData& out_data);

        // "SUCCESS" after a successful parse, else the parser's error text.
        const drovo_wstring& GetLastErrorMessage() const;

    private:
        AutoPtr<IntervalParser> m_intervalParser;
    };
}

#endif
