// The outcome of IStatement::ExecuteBatch: per executed text, a row count (known or not) or the
// diagnostics it produced. BatchResult is filled (ADDING), finished, then walked with MoveNext;
// calls out of that order are fatal.
#ifndef DROVO_DSI_BATCHRESULT_H
#define DROVO_DSI_BATCHRESULT_H

#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Drovo::DSI
{
    enum BatchResultKind : std::int32_t
    {
        KNOWN_ROWCOUNT = 0,
        UNKNOWN_ROWCOUNT = 1,
        ERRORS = 2
    };

    // "KNOWN_ROWCOUNT", "UNKNOWN_ROWCOUNT" or "ERRORS"; any other value is fatal.
    const char* ResultToString(BatchResultKind in_kind);

    enum BatchMoveResult : std::int32_t
    {
        ROW_COUNT_RESULT = 0,
        ERROR_RESULT = 1,
        NO_MORE_RESULTS = 2
    };

    typedef std::vector<Support::ErrorException> ErrorList;

    class IBatchResult
    {
    public:
        virtual ~IBatchResult() = default;
        virtual BatchMoveResult MoveNext() = 0;
        // True when the current count is known.
        virtual bool GetCurrentRowCount(std::uint64_t& out_rowCount) = 0;
        // Empty for a row-count entry.
        virtual const ErrorList& GetCurrentErrors() = 0;
    };

    class BatchResult : public IBatchResult
    {
    public:
        enum AddState : std::int32_t
        {
            ADDING = 0,
            FINISHED = 1,
            RETURNING = 2
        };

        explicit BatchResult(std::size_t in_capacity = 0);

        void AddRowCount(std::uint64_t in_rowCount, bool in_isKnown);
        // Takes the errors over; io_errors is left empty.
        void AddErrors(ErrorList& io_errors);
        void Finish();

        BatchMoveResult MoveNext() override;
        bool GetCurrentRowCount(std::uint64_t& out_rowCount) override;
        const ErrorList& GetCurrentErrors() override;

    private:
        typedef std::vector<std::pair<BatchResultKind, std::uint64_t>> ResultList;

        ResultList m_results;
        std::vector<ErrorList> m_errors;
        ResultList::iterator m_resultItr;
        std::vector<ErrorList>::iterator m_errorItr;
        AddState m_addState;
    };
}

#endif
