/*
 * Keeps one SQL_PARAM_* status per application row, along with running counts of the successful
 * and unused sets and the highest row that has a status. The statuses live either in the
 * application's own array or in an internal one, and m_statuses points at the one in use. The data
 * store reports by its own 1-based set number, which is mapped to an application row before the
 * array is touched. SetStatus keeps entries and counts in step, warnings can upgrade a success
 * from outside it, and GetNumProcessedSets derives the processed count from the highest row.
 */
#include "ODBC/QueryManager/ParameterSetStatusSet.h"

#include "DSI/Core/ODBCSemantics.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ParamCallbackErrors.h"
#include "ODBC/Driver/Driver.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"

#include <algorithm>

namespace Drovo::ODBC
{
    namespace
    {
        // The entry may sit in application memory, so a value outside the five known ones is
        // possible and raises an error instead of being passed on.
        DSI::ParameterSetStatus ToDataStoreStatus(SQLUSMALLINT in_entry)
        {
            switch (in_entry)
            {
                case SQL_PARAM_SUCCESS:
                    return DSI::PARAM_SET_SUCCESS;
                case SQL_PARAM_SUCCESS_WITH_INFO:
                    return DSI::PARAM_SET_SUCCESS_WITH_INFO;
                case SQL_PARAM_UNUSED:
                    return DSI::PARAM_SET_UNUSED;
                case SQL_PARAM_DIAG_UNAVAILABLE:
                    return DSI::PARAM_SET_DIAG_UNAVAILABLE;
                case SQL_PARAM_ERROR:
                    return DSI::PARAM_SET_ERROR;
                default:
                    DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidExecStatusCode));
            }
        }

        // SQL_PARAM_DIAG_UNAVAILABLE counts as a success here, so moving between it and
        // SQL_PARAM_SUCCESS leaves the success count alone.
        bool IsSuccessful(SQLUSMALLINT in_entry)
        {
            return (SQL_PARAM_SUCCESS == in_entry) || (SQL_PARAM_SUCCESS_WITH_INFO == in_entry) ||
                   (SQL_PARAM_DIAG_UNAVAILABLE == in_entry);
        }

        // The entry a new data-store status leaves behind, given the old entry.
        SQLUSMALLINT NextEntry(SQLUSMALLINT in_old, DSI::ParameterSetStatus in_status)
        {
            // An error is final: a set that failed, for instance while its output values were
            // written, stays failed even if the data store reports success afterwards.
            if (SQL_PARAM_ERROR == in_old)
            {
                return SQL_PARAM_ERROR;
            }
            switch (in_status)
            {
                case DSI::PARAM_SET_SUCCESS:
                    // A plain success replaces only an unused or unavailable entry. An old
                    // SQL_PARAM_SUCCESS_WITH_INFO is kept, so the information is not lost.
                    return ((SQL_PARAM_DIAG_UNAVAILABLE == in_old) || (SQL_PARAM_UNUSED == in_old)) ? SQL_PARAM_SUCCESS
                                                                                                    : in_old;
                case DSI::PARAM_SET_SUCCESS_WITH_INFO:
                    return SQL_PARAM_SUCCESS_WITH_INFO;
                case DSI::PARAM_SET_UNUSED:
                    return SQL_PARAM_UNUSED;
                case DSI::PARAM_SET_DIAG_UNAVAILABLE:
                    return SQL_PARAM_DIAG_UNAVAILABLE;
                case DSI::PARAM_SET_ERROR:
                    return SQL_PARAM_ERROR;
            }
            DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidExecStatusCode));
        }
    }

    ParameterSetStatusSet::ParameterSetStatusSet(Statement& in_statement, DSI::IQueryExecutor* in_executor,
                                                 const ParameterSets& in_sets)
        : ParameterSetStatusSet(*in_statement.GetAPD(), *in_statement.GetIPD(), Driver::GetDriver()->GetSemantics(),
                                in_executor, in_sets)
    {
    }

    // The unused count starts at the number of sets the data store sees, while the array covers
    // all application rows. Rows that no data-store set maps to keep SQL_PARAM_UNUSED and are not
    // part of the counts.
    ParameterSetStatusSet::ParameterSetStatusSet(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd,
                                                 DSI::ODBCSemantics& in_semantics, DSI::IQueryExecutor* in_executor,
                                                 const ParameterSets& in_sets)
        : m_statuses(nullptr), m_sets(in_sets), m_highestSetSet(0), m_numSuccessfulSets(0),
          m_numUnusedSets(in_sets.GetNumParameterSets())
    {
        SQLUSMALLINT* const operations = in_apd.GetHeader().m_arrayStatusPtr;
        SQLUSMALLINT* const applicationStatuses = in_ipd.GetHeader().m_arrayStatusPtr;
        const std::size_t total = in_sets.GetTotalNumParameterSets();
        // The semantics can demand the internal array even though the application bound one.
        // UpdateStatusArray does not ask them again and moves to the application's array if there
        // is one.
        const bool internal = in_semantics.UseInternalParamStatusArray(in_executor, applicationStatuses, operations,
                                                                       static_cast<std::uint64_t>(total));
        if (internal || (nullptr == applicationStatuses))
        {
            UseInternalArray();
        }
        else
        {
            m_statuses = applicationStatuses;
        }
        DROVO_ASSERT(m_statuses || (0 == total));
        // Whatever the application left in its array is overwritten, as SetStatus aborts on an old
        // entry it does not know.
        std::fill(m_statuses, m_statuses + total, static_cast<SQLUSMALLINT>(SQL_PARAM_UNUSED));
    }

    ParameterSetStatusSet::~ParameterSetStatusSet() = default;

    void ParameterSetStatusSet::UseInternalArray()
    {
        const std::size_t total = m_sets.GetTotalNumParameterSets();
        // An array of the right size is reused as it is, so a pointer into it stays valid and its
        // old entries remain until the caller overwrites them.
        if (m_internal.size() != total)
        {
            m_internal.assign(total, SQL_PARAM_UNUSED);
        }
        m_statuses = m_internal.data();
    }

    void ParameterSetStatusSet::UpdateStatusArray(ImplParamDescriptor& in_ipd)
    {
        SQLUSMALLINT* const applicationStatuses = in_ipd.GetHeader().m_arrayStatusPtr;
        // The old array is remembered because it is the source of the copy below, so it must still
        // be readable when this is called.
        SQLUSMALLINT* const previous = m_statuses;
        if (nullptr != applicationStatuses)
        {
            m_statuses = applicationStatuses;
        }
        else
        {
            UseInternalArray();
        }
        // A new array starts with the statuses so far: the counts stay true to what it holds and
        // the application sees every set's status.
        if ((previous != m_statuses) && (nullptr != previous))
        {
            std::copy(previous, previous + m_sets.GetTotalNumParameterSets(), m_statuses);
        }
    }

    DSI::ParameterSetStatus ParameterSetStatusSet::GetStatus(std::uint64_t in_statusIndex)
    {
        if (0 == in_statusIndex)
        {
            DROVO_ABORT("in_statusIndex is 1-based, and must be non-zero");
        }
        // The mapping yields a 1-based application row. If the first application row is left out
        // of the execution, data-store set 1 maps to row 2, which is index 1.
        const std::size_t row = m_sets.MapDSIIParameterSetToApplicationParameterSetStrict(in_statusIndex) - 1;
        return ToDataStoreStatus(m_statuses[row]);
    }

    void ParameterSetStatusSet::SetStatus(std::uint64_t in_statusIndex, DSI::ParameterSetStatus in_status)
    {
        if (0 == in_statusIndex)
        {
            DROVO_ABORT("in_statusIndex is 1-based, and must be non-zero");
        }
        // Checked up front because NextEntry returns early for a failed set and would let an
        // invalid status pass there.
        if (in_status > DSI::PARAM_SET_ERROR)
        {
            DROVO_THROW(MakeCallbackError(ODBCMessage::InvalidExecStatusCode));
        }
        // A set that drew a warning succeeds with information, whatever the data store says.
        const bool warned = (in_statusIndex <= m_warnedSets.size()) && m_warnedSets[in_statusIndex - 1];
        const DSI::ParameterSetStatus status =
            (warned && (DSI::PARAM_SET_SUCCESS == in_status)) ? DSI::PARAM_SET_SUCCESS_WITH_INFO : in_status;
        const std::size_t row = m_sets.MapDSIIParameterSetToApplicationParameterSetStrict(in_statusIndex) - 1;
        const SQLUSMALLINT old = m_statuses[row];
        // An unknown old entry would make the counts wrong, as it is neither successful nor unused
        // nor an error, so execution stops.
        if ((SQL_PARAM_SUCCESS != old) && (SQL_PARAM_SUCCESS_WITH_INFO != old) && (SQL_PARAM_ERROR != old) &&
            (SQL_PARAM_UNUSED != old) && (SQL_PARAM_DIAG_UNAVAILABLE != old))
        {
            DROVO_ABORT("Should never happen.");
        }
        const SQLUSMALLINT next = NextEntry(old, status);
        // From here on the entry really changes, so an old unused entry means that the new one is
        // in use.
        if (next == old)
        {
            return;
        }
        const bool wasUnused = (SQL_PARAM_UNUSED == old);
        const bool isUnused = (SQL_PARAM_UNUSED == next);
        // The counts change only when the set crosses between the groups. From unused to success,
        // one unused set becomes one successful set; from success to error only the success count
        // drops.
        if (IsSuccessful(old) && !IsSuccessful(next))
        {
            DROVO_ASSERT(m_numSuccessfulSets > 0);
            --m_numSuccessfulSets;
        }
        else if (!IsSuccessful(old) && IsSuccessful(next))
        {
            ++m_numSuccessfulSets;
        }
        if (wasUnused)
        {
            DROVO_ASSERT(m_numUnusedSets > 0);
            --m_numUnusedSets;
        }
        else if (isUnused)
        {
            ++m_numUnusedSets;
        }
        // The sets in neither count are the failed ones, so the sum can fall below the number of
        // sets but not exceed it.
        DROVO_ASSERT(m_numUnusedSets + m_numSuccessfulSets <= m_sets.GetNumParameterSets());
        // Has to be stored before the highest row is recomputed, as the loop below reads this
        // entry too.
        m_statuses[row] = next;

        if (wasUnused)
        {
            m_highestSetSet = std::max(m_highestSetSet, row);
        }
        else if (isUnused)
        {
            DROVO_ASSERT(row <= m_highestSetSet);
            // Only losing the highest row matters. If rows 0 and 4 are set and row 4 becomes
            // unused, the loop steps over 3, 2 and 1 and stops at 0.
            if (row == m_highestSetSet)
            {
                while ((0 != m_highestSetSet) && (SQL_PARAM_UNUSED == m_statuses[m_highestSetSet]))
                {
                    --m_highestSetSet;
                }
            }
        }
    }

    std::int64_t ParameterSetStatusSet::MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_dsiSet) const
    {
        return m_sets.MapDSIIParameterSetToApplicationParameterSet(in_dsiSet);
    }

    void ParameterSetStatusSet::OnWarningPosted(std::int64_t in_dsiSet)
    {
        // Numbers of 0 or below name no set, so such a warning changes no status.
        if (in_dsiSet > 0)
        {
            NoteWarning(static_cast<std::uint64_t>(in_dsiSet));
        }
    }

    void ParameterSetStatusSet::NoteWarning(std::uint64_t in_dsiSet)
    {
        const std::size_t count = m_sets.GetNumParameterSets();
        if ((0 == in_dsiSet) || (in_dsiSet > count))
        {
            return;
        }
        // Created at the first warning. Until then the vector is empty, and the size test in
        // SetStatus treats every set as not warned.
        if (m_warnedSets.empty())
        {
            m_warnedSets.assign(count, false);
        }
        m_warnedSets[in_dsiSet - 1] = true;
        // The data store may report the set's success before the warning arrives.
        SQLUSMALLINT& entry = m_statuses[m_sets.MapDSIIParameterSetToApplicationParameterSetStrict(in_dsiSet) - 1];
        // Written directly, without SetStatus: both values count as successful, so no count
        // changes. Other entries stay as they are, and if success is reported later, SetStatus
        // finds the remembered warning.
        if (SQL_PARAM_SUCCESS == entry)
        {
            entry = SQL_PARAM_SUCCESS_WITH_INFO;
        }
    }

    std::uint64_t ParameterSetStatusSet::GetParameterSetCount()
    {
        return m_sets.GetNumParameterSets();
    }

    bool ParameterSetStatusSet::HasNoParameterSets()
    {
        return 0 == m_sets.GetNumParameterSets();
    }

    std::size_t ParameterSetStatusSet::GetNumProcessedSets() const
    {
        const std::vector<ParameterSets::Chunk>& chunks = m_sets.GetChunks();
        if (chunks.empty())
        {
            return m_sets.GetTotalNumParameterSets();
        }
        const std::size_t end = chunks.back().StartOffset + chunks.back().Count;
        // m_highestSetSet is a 0-based row, so one more gives the count. With a last chunk
        // starting at 5 and holding 3 rows, end is 8; a highest row of 6 gives 7 processed sets.
        if (m_highestSetSet != end - 1)
        {
            return m_highestSetSet + 1;
        }
        // The last row to execute has a status. If it failed, the count stops right after it, at 8
        // in the example; otherwise the rows behind the last chunk count as processed too, so a
        // total of 10 is returned.
        return (SQL_PARAM_ERROR == m_statuses[end - 1]) ? end : m_sets.GetTotalNumParameterSets();
    }
}
