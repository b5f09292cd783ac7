/*
 * Records what each text of a batch produced and replays it in the same order. The adding calls
 * append one entry per outcome, with error lists kept in a second vector; Finish puts both
 * iterators at the start, and MoveNext then steps them together, so the getters can answer for the
 * current entry. m_addState enforces the order: add, finish, move, read.
 */
#include "DSI/Results/BatchResult.h"

#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{
    const char* ResultToString(BatchResultKind in_kind)
    {
        switch (in_kind)
        {
            case KNOWN_ROWCOUNT:
                return "KNOWN_ROWCOUNT";
            case UNKNOWN_ROWCOUNT:
                return "UNKNOWN_ROWCOUNT";
            case ERRORS:
                return "ERRORS";
        }
        DROVO_INVALID_ENUM(in_kind);
    }

    BatchResult::BatchResult(std::size_t in_capacity) : m_addState(ADDING)
    {
        m_results.reserve(in_capacity);
        // Placeholders only: a later add can reallocate the vectors, so Finish sets both iterators
        // again.
        m_resultItr = m_results.end();
        m_errorItr = m_errors.end();
    }

    void BatchResult::AddRowCount(std::uint64_t in_rowCount, bool in_isKnown)
    {
        DROVO_ASSERT(ADDING == m_addState);
        m_results.emplace_back(in_isKnown ? KNOWN_ROWCOUNT : UNKNOWN_ROWCOUNT, in_rowCount);
    }

    void BatchResult::AddErrors(ErrorList& io_errors)
    {
        DROVO_ASSERT(ADDING == m_addState);
        // The count 0 is a filler; the list itself goes to m_errors, which holds one list per
        // ERRORS entry in the same order.
        m_results.emplace_back(ERRORS, 0);
        m_errors.emplace_back();
        m_errors.back().swap(io_errors);
    }

    void BatchResult::Finish()
    {
        DROVO_ASSERT(ADDING == m_addState);
        m_resultItr = m_results.begin();
        m_errorItr = m_errors.begin();
        m_addState = FINISHED;
    }

    BatchMoveResult BatchResult::MoveNext()
    {
        DROVO_ASSERT(ADDING != m_addState);
        // FINISHED stands both before the first entry and after the last; the iterator tells them
        // apart. For a known count of 5 followed by errors, the calls return ROW_COUNT_RESULT,
        // ERROR_RESULT, then NO_MORE_RESULTS from there on.
        if (FINISHED == m_addState)
        {
            if (m_results.end() == m_resultItr)
            {
                return NO_MORE_RESULTS;
            }
            m_addState = RETURNING;
        }
        else
        {
            // Leaving an ERRORS entry uses up its list; without this step a later ERRORS entry
            // would show the earlier one's errors.
            if (ERRORS == m_resultItr->first)
            {
                DROVO_ASSERT(m_errorItr != m_errors.end());
                ++m_errorItr;
            }
            ++m_resultItr;
            if (m_results.end() == m_resultItr)
            {
                m_addState = FINISHED;
                return NO_MORE_RESULTS;
            }
        }
        if (ERRORS == m_resultItr->first)
        {
            DROVO_ASSERT(m_errorItr != m_errors.end());
            return ERROR_RESULT;
        }
        return ROW_COUNT_RESULT;
    }

    bool BatchResult::GetCurrentRowCount(std::uint64_t& out_rowCount)
    {
        DROVO_ASSERT(RETURNING == m_addState);
        DROVO_ASSERT(m_results.end() != m_resultItr);
        if (KNOWN_ROWCOUNT == m_resultItr->first)
        {
            out_rowCount = m_resultItr->second;
            return true;
        }
        // An unknown count leaves out_rowCount untouched; asking an ERRORS entry for a count is
        // fatal.
        DROVO_ASSERT(UNKNOWN_ROWCOUNT == m_resultItr->first);
        return false;
    }

    const ErrorList& BatchResult::GetCurrentErrors()
    {
        static const ErrorList& s_noErrors = *new const ErrorList();
        DROVO_ASSERT(RETURNING == m_addState);
        DROVO_ASSERT(m_results.end() != m_resultItr);
        if (ERRORS != m_resultItr->first)
        {
            return s_noErrors;
        }
        DROVO_ASSERT(m_errorItr != m_errors.end());
        return *m_errorItr;
    }
}
