/*
 * Runs one parse at a time and keeps its outcome as a single message. Parse aims the grammar at
 * the caller's result object and loads the scanner, then drovo_interval_parser_parse is handed
 * this same object to work on. The result pointer and the scanner input live only as long as that
 * call, while the message stays until the next Parse.
 */
#include "Support/IntervalParser/IntervalParser.h"

#include "Support/DiagState.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/IntervalParser/IntervalScanner.h"
#include "Support/LocalizableDiagnostic.h"

#include <cstring>
#include <new>

namespace Drovo::Support
{
    namespace
    {
        // Ends a parse on every path: the result pointer and the input belong to one parse only.
        class ParseScope
        {
        public:
            // io_target refers to the parser's own pointer, so setting it here is what makes
            // GetIntervalData usable during the parse.
            ParseScope(IntervalData*& io_target, IntervalData& in_data, IntervalScanner& io_scanner)
                : m_target(io_target), m_scanner(io_scanner)
            {
                m_target = &in_data;
            }

            ~ParseScope()
            {
                m_target = nullptr;
                m_scanner.ClearInput();
            }

            ParseScope(const ParseScope&) = delete;
            ParseScope& operator=(const ParseScope&) = delete;

        private:
            IntervalData*& m_target;
            IntervalScanner& m_scanner;
        };
    }

    IntervalParser::IntervalParser() : m_intervalData(nullptr)
    {
        try
        {
            m_scanner.reset(new IntervalScanner());
        }
        catch (const std::bad_alloc&)
        {
            DROVO_THROW(MakeError(SupportMessage::GenErr1,
                                  std::vector<drovo_wstring>{drovo_wstring("Lexer Initialization failed")}));
        }
        DROVO_ASSERT(m_scanner);
    }

    // Defined where IntervalScanner is complete, because unique_ptr needs the full type to delete
    // it.
    IntervalParser::~IntervalParser() = default;

    bool IntervalParser::Parse(const char* in_text, IntervalData& out_data)
    {
        m_errorMessages.clear();
        out_data = IntervalData();
        ParseScope scope(m_intervalData, out_data, *m_scanner);

        // strlen must not get a null pointer. A null text goes on with length 0, SetInput throws,
        // and scope still undoes the setup.
        m_scanner->SetInput(in_text, (nullptr == in_text) ? 0 : std::strlen(in_text));
        if (0 != drovo_interval_parser_parse(this))
        {
            DROVO_ASSERT(m_errorMessages.size() == 1);
            return false;
        }
        DROVO_ASSERT(m_errorMessages.size() == 0);
        AddErrorMessage("SUCCESS");
        return true;
    }

    const drovo_wstring& IntervalParser::GetLastErrorMessage() const
    {
        // The list is empty before the first Parse and after a null text made Parse throw, so call
        // this only once a Parse has returned.
        DROVO_ASSERT(m_errorMessages.size() == 1);
        return m_errorMessages.front();
    }

    IntervalData& IntervalParser::GetIntervalData()
    {
        DROVO_ASSERT(m_intervalData);
        return *m_intervalData;
    }

    IntervalScanner& IntervalParser::GetScanner()
    {
        DROVO_ASSERT(m_scanner);
        return *m_scanner;
    }

    void IntervalParser::AddErrorMessage(const char* in_message)
    {
        m_errorMessages.emplace_back(in_message);
    }
}
