/*
 * Provides the executor's default bodies and a forward walk over a list of results.
 * GetResultsIterator and GetPrepareMetadata both start from GetResults, so an executor that
 * overrides just that one gets working versions of the two. The iterator keeps a bare pointer and
 * no position of its own beyond a started flag; the position lives in the list and is shared with
 * whoever else moves it.
 */
#include "DSI/Interfaces/IQueryExecutor.h"

#include "DSI/Interfaces/IResult.h"
#include "DSI/Interfaces/IResults.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Tools/trace.h"

namespace Drovo::DSI
{
    using Support::drovo_wstring;

    ResultsIterator::ResultsIterator(IResults* in_results)
        : m_results(in_results), m_ownsResults(false), m_started(false)
    {
    }

    // Detach hands the list over, and m_ownsResults makes the destructor delete it.
    ResultsIterator::ResultsIterator(Support::AutoPtr<IResults> in_results)
        : m_results(in_results.Detach()), m_ownsResults(true), m_started(false)
    {
    }

    ResultsIterator::~ResultsIterator()
    {
        if (m_ownsResults)
        {
            delete m_results;
        }
    }

    // Without a list, out_count keeps the caller's value, so it is meaningful only after true.
    bool ResultsIterator::GetResultCount(std::uint16_t& out_count)
    {
        if (nullptr == m_results)
        {
            return false;
        }
        out_count = m_results->GetResultCount();
        return true;
    }

    bool ResultsIterator::GetCurrentResultType(std::uintptr_t& out_type)
    {
        return (nullptr != m_results) && m_results->GetCurrentResultType(out_type);
    }

    // The first call reads the current result without stepping, since calling Next first would
    // skip it. For a list holding A and B the calls give A, B, null. The list is not Reset, so one
    // that has already moved starts from where it stands.
    IResult* ResultsIterator::NextResult(Support::IWarningListener*, IParameterSetIter*, IParameterSetStatusSet*)
    {
        if (nullptr == m_results)
        {
            return nullptr;
        }
        if (!m_started)
        {
            m_started = true;
            return m_results->GetCurrentResult();
        }
        if (!m_results->Next())
        {
            return nullptr;
        }
        return m_results->GetCurrentResult();
    }

    IColumns* IQueryExecutor::GetPrepareMetadata()
    {
        IResults* results = GetResults();
        if (nullptr == results)
        {
            Support::drovo_trace(2, __func__, __FILE__, __LINE__, "GetResults() returned NULL!");
            return nullptr;
        }
        IResult* current = results->GetCurrentResult();
        if (nullptr == current)
        {
            Support::drovo_trace(2, __func__, __FILE__, __LINE__, "GetResults()->GetCurrentResult() returned NULL!");
            return nullptr;
        }
        // Null also stands for a plain row count, which has no columns.
        return (RESULT_RESULT_SET == current->GetResultType()) ? current->GetSelectColumns() : nullptr;
    }

    Support::AutoPtr<ResultsIterator> IQueryExecutor::GetResultsIterator()
    {
        // GetResults answers a raw pointer, which selects the borrowing constructor, so deleting
        // the iterator leaves the list alone.
        return Support::AutoPtr<ResultsIterator>(new ResultsIterator(GetResults()));
    }

    IResults* IQueryExecutor::GetResults()
    {
        DROVO_ABORT("Drovo::DSI::IQueryExecutor::GetResults() not overriden!");
    }

    bool IQueryExecutor::GetNextPushedParamRequested(std::uint64_t&, std::uint16_t&)
    {
        DROVO_THROW(Support::InvalidOperationException(
            Support::SupportError(Support::DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring("Drovo::DSI::IQueryExecutor::GetNextPushedParamRequested"),
                                       drovo_wstring("IQueryExecutor.cpp"),
                                       Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }
}
