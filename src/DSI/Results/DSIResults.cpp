/*
 * Walks an owned sequence of results with one index, which may rest one past the last record to
 * mean that no result is current. The first result is current without a call to Next, and Reset
 * goes back to it. Ownership enters through the constructors and the add methods, and the
 * destructor releases what is left through ClearResults.
 */
#include "DSI/Results/DSIResults.h"

#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"

namespace Drovo::DSI
{
    DSIResults::Record::Record(Support::AutoPtr<IResult> in_result, std::uintptr_t in_companion)
        : Result(std::move(in_result)), Companion(in_companion)
    {
        // Tests the member because in_result has already been moved from.
        DROVO_ASSERT(!Result.IsNull());
    }

    DSIResults::DSIResults(std::size_t in_capacity) : m_index(0)
    {
        m_records.reserve(in_capacity);
    }

    DSIResults::DSIResults(std::vector<Record*>& in_records) : m_index(0)
    {
        m_records.swap(in_records);
    }

    DSIResults::DSIResults(std::vector<IResult*>& in_results) : m_index(0)
    {
        AddResults(in_results);
    }

    DSIResults::~DSIResults()
    {
        ClearResults();
    }

    IResult* DSIResults::GetCurrentResult()
    {
        return (m_index < m_records.size()) ? m_records[m_index]->Result.Get() : nullptr;
    }

    bool DSIResults::GetCurrentResultType(std::uintptr_t& out_type)
    {
        if (m_index >= m_records.size())
        {
            return false;
        }
        out_type = m_records[m_index]->Companion;
        // A companion of 0 counts as no type: out_type is then 0 and the answer false.
        return 0 != out_type;
    }

    std::uint16_t DSIResults::GetResultCount()
    {
        return DROVO_NARROWING_CAST(std::uint16_t, m_records.size());
    }

    bool DSIResults::Next()
    {
        // Stops the index at the count: with 2 results, three calls give true, false, false while
        // m_index goes 1, 2, 2.
        if (m_index >= m_records.size())
        {
            return false;
        }
        ++m_index;
        return m_index < m_records.size();
    }

    void DSIResults::Reset()
    {
        m_index = 0;
    }

    void DSIResults::AddResult(IResult* in_result)
    {
        Support::AutoPtr<IResult> owned(in_result);
        AddResult(owned, 0);
    }

    void DSIResults::AddResult(Support::AutoPtr<IResult>& io_result, std::uintptr_t in_companion)
    {
        // Makes room first so that push_back cannot throw and leak the new record.
        m_records.reserve(m_records.size() + 1);
        m_records.push_back(new Record(std::move(io_result), in_companion));
    }

    void DSIResults::AddResults(std::vector<IResult*>& io_results)
    {
        m_records.reserve(m_records.size() + io_results.size());
        for (IResult*& result : io_results)
        {
            Support::AutoPtr<IResult> owned(result);
            // Cleared once owned, so an exception later in the loop leaves the caller with just
            // the results not yet taken.
            result = nullptr;
            m_records.push_back(new Record(std::move(owned)));
        }
        io_results.clear();
    }

    void DSIResults::AddRecords(std::vector<Record*>& io_records)
    {
        m_records.insert(m_records.end(), io_records.begin(), io_records.end());
        io_records.clear();
    }

    void DSIResults::RemoveResult(std::size_t in_index)
    {
        if (in_index >= m_records.size())
        {
            return;
        }
        // m_index stays put, so removing the current record makes the one behind it current.
        delete m_records[in_index];
        m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(in_index));
    }

    void DSIResults::ClearResults()
    {
        for (Record* record : m_records)
        {
            delete record;
        }
        m_records.clear();
        m_index = 0;
    }
}
