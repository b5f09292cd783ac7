// IntervalParser: splits an SQL interval literal (INTERVAL '1-2' YEAR TO MONTH, or the escape
// form {INTERVAL -'5' DAY(3)}) into its qualifier, sign, quoted text and precisions. The quoted
// text is not interpreted.
//
// - Parse resets out_data, runs one parse and returns true on success; on failure the last error
//   message is "syntax error" and out_data keeps what was recognised before the error.
// - After a success GetLastErrorMessage returns "SUCCESS".
// - Only the first complete literal is read; what follows it is not examined.
// - One object serves one thread at a time; separate objects may parse in parallel.
#ifndef DROVO_SUPPORT_INTERVALPARSER_INTERVALPARSER_H
#define DROVO_SUPPORT_INTERVALPARSER_INTERVALPARSER_H

#include "Support/IntervalParser/IntervalData.h"
#include "Support/drovo_wstring.h"

#include <memory>
#include <vector>

namespace Drovo::Support
{
    class IntervalScanner;

    class IntervalParser
    {
    public:
        // Throws ErrorException (general error, key "GenErr1", "Lexer Initialization failed") when
        // the scanner state cannot be created.
        IntervalParser();
        ~IntervalParser();

        IntervalParser(const IntervalParser&) = delete;
        IntervalParser& operator=(const IntervalParser&) = delete;

        // in_text: NUL-terminated. A scanner failure throws ErrorException ("GenErr1").
        bool Parse(const char* in_text, IntervalData& out_data);

        const drovo_wstring& GetLastErrorMessage() const;

        // For the grammar: the result of the parse in progress.
        IntervalData& GetIntervalData();
        // For the grammar: the scanner of the parse in progress.
        IntervalScanner& GetScanner();
        // For the grammar: records an error text (application character encoding).
        void AddErrorMessage(const char* in_message);

    private:
        std::unique_ptr<IntervalScanner> m_scanner;
        IntervalData* m_intervalData;
        std::vector<drovo_wstring> m_errorMessages;
    };

    // The generated-parser style entry point: 0 on success, 1 on a syntax error.
    int drovo_interval_parser_parse(IntervalParser* io_parser);
}

#endif
