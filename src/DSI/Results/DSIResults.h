// DSIResults: an owned, ordered list of results with a current index. Each record owns its
// result (never null) and carries one pointer-sized companion value.
#ifndef DROVO_DSI_DSIRESULTS_H
#define DROVO_DSI_DSIRESULTS_H

#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IResults.h"
#include "Support/AutoPtr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class DSIResults : public IResults
    {
    public:
        struct Record
        {
            // A null result is fatal.
            explicit Record(Support::AutoPtr<IResult> in_result, std::uintptr_t in_companion = 0);
            Support::AutoPtr<IResult> Result;
            std::uintptr_t Companion;
        };

        explicit DSIResults(std::size_t in_capacity = 0);
        // Takes the records over; in_records is emptied.
        explicit DSIResults(std::vector<Record*>& in_records);
        // Wraps each result in a record; in_results is emptied.
        explicit DSIResults(std::vector<IResult*>& in_results);
        ~DSIResults() override;
        DSIResults(const DSIResults&) = delete;
        DSIResults& operator=(const DSIResults&) = delete;

        IResult* GetCurrentResult() override;
        bool GetCurrentResultType(std::uintptr_t& out_type) override;
        std::uint16_t GetResultCount() override;
        bool Next() override;
        void Reset() override;

        void AddResult(IResult* in_result);
        void AddResult(Support::AutoPtr<IResult>& io_result, std::uintptr_t in_companion);
        void AddResults(std::vector<IResult*>& io_results);
        void AddRecords(std::vector<Record*>& io_records);
        // An index past the end does nothing.
        void RemoveResult(std::size_t in_index);
        void ClearResults();

    private:
        std::vector<Record*> m_records;
        std::size_t m_index;
    };
}

#endif
