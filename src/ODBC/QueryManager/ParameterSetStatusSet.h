// ParameterSetStatusSet: the status of every parameter set of one execution, kept in the
// application's SQL_ATTR_PARAM_STATUS_PTR array or, without one, in an internal array. The data
// store reads and writes statuses by its own set numbers and status values; an error is never
// lifted, a warning never lowered to plain success. A set that ran but drew a warning (posted for
// its row while the set status is registered as the diagnostics' row mapper, or noted by the
// output iterator) is SQL_PARAM_SUCCESS_WITH_INFO rather than SQL_PARAM_SUCCESS, whichever of the
// two comes first. The counts give the executor its return code and SQL_ATTR_PARAMS_PROCESSED_PTR.
// No locks: used under the statement lock.
#ifndef DROVO_ODBC_QUERYMANAGER_PARAMETERSETSTATUSSET_H
#define DROVO_ODBC_QUERYMANAGER_PARAMETERSETSTATUSSET_H

#include "DSI/Interfaces/IParameterSet.h"
#include "ODBC/QueryManager/ParameterSets.h"

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IQueryExecutor;
    class ODBCSemantics;
}

namespace Drovo::ODBC
{
    class AppDescriptor;
    class ImplParamDescriptor;
    class Statement;

    class ParameterSetStatusSet : public DSI::IParameterSetStatusSet, public IParameterSetMapper
    {
    public:
        // Every entry of the array in use (ignored rows included) starts as SQL_PARAM_UNUSED.
        ParameterSetStatusSet(Statement& in_statement, DSI::IQueryExecutor* in_executor, const ParameterSets& in_sets);
        ParameterSetStatusSet(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd, DSI::ODBCSemantics& in_semantics,
                              DSI::IQueryExecutor* in_executor, const ParameterSets& in_sets);
        ~ParameterSetStatusSet() override;

        DSI::ParameterSetStatus GetStatus(std::uint64_t in_statusIndex) override;
        void SetStatus(std::uint64_t in_statusIndex, DSI::ParameterSetStatus in_status) override;
        std::uint64_t GetParameterSetCount() override;
        bool HasNoParameterSets() override;

        bool AnySucceeded() const { return m_numSuccessfulSets > 0; }
        bool AnyFailed() const { return m_numUnusedSets + m_numSuccessfulSets < m_sets.GetNumParameterSets(); }
        // The value for SQL_ATTR_PARAMS_PROCESSED_PTR.
        std::size_t GetNumProcessedSets() const;
        // Before each result: statuses go to the IPD's current status array (or the internal one
        // without it), which first receives the statuses so far.
        void UpdateStatusArray(ImplParamDescriptor& in_ipd);

        // Diagnostics posted during the execution are numbered by the sets' application rows.
        std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_dsiSet) const override;
        void OnWarningPosted(std::int64_t in_dsiSet) override;
        // The data-store set drew a warning: it reports SQL_PARAM_SUCCESS_WITH_INFO once it (has)
        // succeeded. Numbers outside the sets are left alone.
        void NoteWarning(std::uint64_t in_dsiSet);

    private:
        void UseInternalArray();

        std::vector<SQLUSMALLINT> m_internal;
        SQLUSMALLINT* m_statuses;
        const ParameterSets& m_sets;
        std::size_t m_highestSetSet;
        std::size_t m_numSuccessfulSets;
        std::size_t m_numUnusedSets;
        // By data-store set number - 1; empty until the first warning.
        std::vector<bool> m_warnedSets;
    };
}

#endif
