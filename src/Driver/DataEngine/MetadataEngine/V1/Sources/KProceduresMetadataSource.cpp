/*
 * Walks the routines of each listed dataset and turns them into the rows of two catalog calls.
 * KRoutinesWalk adds a third level to the inherited project and dataset cursors: MoveToNextRoutine
 * steps through m_routines, and FetchNextSetOfRoutines refills it, moving to the next dataset when
 * the current one has no page left. KProceduresMetadataSource returns each routine as a row, while
 * KProcedureColumnsMetadataSource adds a position inside the routine for its arguments. Both
 * GetMetadata methods read whatever the last successful Move landed on, and filters must be in
 * place before the first Move.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KProceduresMetadataSource.h"

#include "DSI/Client/DSIMetadataFilter.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KPageNameFilter.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace
    {
        constexpr const char* NS = "Drovo::Kevra::MetadataEngine::V1";

        // Routine values arrive as text, including the numeric ones, so the integer columns are
        // parsed on each read.
        std::int32_t ToInt32(const std::string& in_text)
        {
            return Support::NumberConverter::ConvertStringToInt32(in_text, true);
        }

        std::int16_t ToInt16(const std::string& in_text)
        {
            return Support::NumberConverter::ConvertStringToInt16(in_text, true);
        }
    }

    // ---- The routines walk ----

    KRoutinesWalk::KRoutinesWalk(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                 const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                 const KConnectionSettings& in_settings, bool in_withProcedureColumns,
                                 const char* in_className)
        : KDatasetsMetadataSource(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings),
          m_procedureNameRestriction(GetRestriction(DSI::DSI_PROCEDURE_NAME_COLUMN_TAG)), m_className(in_className),
          m_withProcedureColumns(in_withProcedureColumns)
    {
        // The name is kept as a plain pointer and is still used for logging in the destructor, so
        // it must outlive the object; the two derived classes pass string literals.
        ENTRANCE_LOG(m_log, NS, m_className, m_className, "%s", m_className);
    }

    KRoutinesWalk::~KRoutinesWalk()
    {
        ENTRANCE_LOG_SWALLOW_EXCEPTIONS(m_log, NS, m_className, "~KRoutinesWalk", "~%s", m_className);
        // This body runs before the base destructor, so the routines fetcher is stopped first and
        // the datasets fetcher after it.
        if (nullptr != m_routinesFetcher)
        {
            try
            {
                m_routinesFetcher->Stop();
            }
            catch (...)
            {
                EXCEPTION_LOG_SWALLOW_EXCEPTIONS(m_log, NS, m_className, "~KRoutinesWalk");
            }
        }
    }

    // Replaces the base version and does not call it. Going through KeepSchemaFilter means that an
    // exact schema name wins over a schema filter, where the base keeps the filter even then;
    // passing false keeps the default dataset out.
    void KRoutinesWalk::PassdownFilters(const std::vector<DSI::DSIMetadataFilter*>& in_filters)
    {
        ENTRANCE_LOG(m_log, NS, m_className, "PassdownFilters", "PassdownFilters");
        for (DSI::DSIMetadataFilter* filter : in_filters)
        {
            KeepCatalogFilter(filter);
            KeepSchemaFilter(filter, false);
            if (DSI::DSI_PROCEDURE_NAME_COLUMN_TAG == filter->GetColumnTag())
            {
                m_procedureNameFilter = filter;
            }
            else if (DSI::DSI_COLUMN_NAME_COLUMN_TAG == filter->GetColumnTag())
            {
                m_columnNameFilter = filter;
            }
        }
    }

    // Works like MoveToNextDataset one level down: the first call only fetches, later calls
    // advance the cursor and fetch again at the end of the page.
    bool KRoutinesWalk::MoveToNextRoutine()
    {
        ENTRANCE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "MoveToNextRoutine");
        // This flag belongs to the routines level; the base class has a private one of the same
        // name for its datasets.
        if (m_isExhausted)
        {
            return false;
        }
        // Shared by the two places where the cursor lands on a routine, so that each move is
        // counted once. The cast matches the format, as the 64-bit type need not be unsigned long
        // long.
        const auto logMove = [this]()
        {
            ++m_routineCounter;
            TRACE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "Move to routine #%llu.",
                      static_cast<unsigned long long>(m_routineCounter));
            TRACE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "Routine iterator moved.");
        };
        if (nullptr != m_routinesFetcher)
        {
            ++m_routineCursor;
            if (HasCurrentRoutine())
            {
                logMove();
            }
            else
            {
                TRACE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "Reached end of current routines.list page.");
            }
        }
        // Datasets without routines and pages emptied by the name filter are passed over here.
        while (!HasCurrentRoutine())
        {
            TRACE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "Attempting to fetch next set of routines.");
            if (!FetchNextSetOfRoutines())
            {
                TRACE_LOG(m_log, NS, m_className, "MoveToNextRoutine", "No more routines to fetch.");
                // FetchNextSetOfRoutines has created the fetcher by the time it returns false, so
                // the pointer can be used.
                m_routinesFetcher->Stop();
                m_isExhausted = true;
                return false;
            }
            m_routineCursor = 0;
            if (HasCurrentRoutine())
            {
                logMove();
            }
        }
        return true;
    }

    bool KRoutinesWalk::FetchNextSetOfRoutines()
    {
        ENTRANCE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines", "FetchNextSetOfRoutines");
        // Created on the first fetch and then kept. The exact procedure name and the choice
        // between routine rows and argument rows are fixed at this point.
        if (nullptr == m_routinesFetcher)
        {
            TRACE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines", "Starting routines.list fetcher.");
            m_routinesFetcher = std::make_unique<KRoutinesListFetcher>(m_log, m_clientManager, m_settings,
                                                                      m_procedureNameRestriction,
                                                                      m_withProcedureColumns);
            m_routinesFetcher->FollowCancelFlag(m_cancelFlag);
            m_routinesFetcher->Start();
        }
        for (;;)
        {
            // The key holds project and dataset together because two projects can have datasets of
            // the same name. The order of the tests matters: without a current dataset there is no
            // id to build the key from.
            if (HasCurrentDataset() &&
                m_routinesFetcher->GetRoutinesForProjectDatasetPair(
                    KProjectDatasetKey(GetCurrentProjectId(), GetCurrentDatasetId()), m_routines))
            {
                break;
            }
            bool isNewPage = false;
            if (!MoveToNextDataset(&isNewPage))
            {
                TRACE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines",
                          "No datasets remaining, cannot fetch next set of routines.");
                return false;
            }
            if (isNewPage)
            {
                // A page of datasets comes from a single project, so the current project id is
                // right for each of them. All are posted when the cursor reaches the first; later
                // steps within the page leave isNewPage false and post nothing again.
                for (const std::string& dataset : m_datasets)
                {
                    TRACE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines",
                              "Posting routines.list task for project %s and dataset %s.",
                              GetCurrentProjectId().c_str(), dataset.c_str());
                    m_routinesFetcher->PostTask(KProjectDatasetKey(GetCurrentProjectId(), dataset), std::string());
                }
            }
        }
        TRACE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines", "Fetched %zu routines from fetcher.",
                  m_routines.size());
        // Comes after the fetch because the pattern is not given to the fetcher. An empty
        // remainder still returns true, and MoveToNextRoutine goes on to the next page.
        if (!m_routines.empty() && (nullptr != m_procedureNameFilter))
        {
            const std::size_t removed = ApplyNameFilter(*m_procedureNameFilter, m_routines);
            TRACE_LOG(m_log, NS, m_className, "FetchNextSetOfRoutines", "Filtered out %zu routines from fetcher.",
                      removed);
        }
        return true;
    }

    // ---- SQLProcedures ----

    KProceduresMetadataSource::KProceduresMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                         const DSI::DSIMetadataRestrictions& in_restrictions,
                                                         bool in_isMetadataId, const KConnectionSettings& in_settings)
        : KRoutinesWalk(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings, false,
                        "KProceduresMetadataSource")
    {
    }

    KProceduresMetadataSource::~KProceduresMetadataSource() = default;

    bool KProceduresMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                                Support::SqlData* io_data, std::int64_t in_offset,
                                                std::int64_t in_maxSize)
    {
        using namespace KMetadataOutput;
        // GetCurrentRoutine does no bounds check, so reading before the first move or after the
        // end must stop here. The code below relies on ThrowInvalidColumn not returning.
        if (!HasCurrentRoutine())
        {
            ThrowInvalidColumn(in_columnTag);
        }
        KRoutineIdentifier& routine = GetCurrentRoutine();
        switch (in_columnTag)
        {
            case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
            case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
            case DSI::DSI_REMARKS_COLUMN_TAG:
            case DSI::DSI_PROCEDURE_NAME_COLUMN_TAG:
                return Text(routine.GetValue(in_columnTag), io_data, in_offset, in_maxSize);
            case DSI::DSI_NUM_INPUT_PARAMS_COLUMN_TAG:
            case DSI::DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG:
            case DSI::DSI_NUM_RESULT_SETS_COLUMN_TAG:
                // The counts are 32-bit columns and the procedure type below is a 16-bit one, so
                // each group has its own conversion.
                return Int32(ToInt32(routine.GetValue(in_columnTag)), io_data);
            case DSI::DSI_PROCEDURE_TYPE_COLUMN_TAG:
                return Int16(ToInt16(routine.GetValue(in_columnTag)), io_data);
            default:
                ThrowInvalidColumn(in_columnTag);
        }
    }

    // ---- SQLProcedureColumns ----

    KProcedureColumnsMetadataSource::KProcedureColumnsMetadataSource(
        Support::ILogger* in_log, KClientManagerRef in_clientManager,
        const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
        const KConnectionSettings& in_settings)
        : KRoutinesWalk(in_log, std::move(in_clientManager), in_restrictions, in_isMetadataId, in_settings, true,
                        "KProcedureColumnsMetadataSource"),
          m_columnNameRestriction(GetRestriction(DSI::DSI_COLUMN_NAME_COLUMN_TAG))
    {
    }

    KProcedureColumnsMetadataSource::~KProcedureColumnsMetadataSource() = default;

    // Steps through two levels: the argument position within the current routine, then the next
    // routine. With routines of 2, 0 and 1 argument rows, the calls give the first routine at 0
    // and 1, then the third at 0, then false.
    bool KProcedureColumnsMetadataSource::Move()
    {
        ENTRANCE_LOG(m_log, NS, "KProcedureColumnsMetadataSource", "Move", "Move");
        // The first call has to fetch a routine before there is a position to advance; later calls
        // start from the row returned last.
        if (m_isStarted)
        {
            // Once the routines have run out there is no routine left to step through.
            if (!HasCurrentRoutine())
            {
                return false;
            }
            ++m_argumentPosition;
        }
        else
        {
            m_isStarted = true;
            m_argumentPosition = 0;
            if (!MoveToNextRoutine())
            {
                return false;
            }
        }
        // A loop and not a single test, because the next routine may have no argument rows either.
        while (m_argumentPosition >= GetCurrentRoutine().GetColumnRowCount())
        {
            if (!MoveToNextRoutine())
            {
                return false;
            }
            // The position still holds the count of the routine just finished; left as it was, it
            // would skip the first rows of the next one.
            m_argumentPosition = 0;
        }
        return true;
    }

    bool KProcedureColumnsMetadataSource::GetMetadata(DSI::DSIOutputMetadataColumnTag in_columnTag,
                                                      Support::SqlData* io_data, std::int64_t in_offset,
                                                      std::int64_t in_maxSize)
    {
        using namespace KMetadataOutput;
        if (!HasCurrentRoutine())
        {
            ThrowInvalidColumn(in_columnTag);
        }
        KRoutineIdentifier& routine = GetCurrentRoutine();
        // The lookup runs only in the cases that call it, so remarks, default value and ordinal
        // position never touch the argument row.
        const auto stored = [&]() -> const std::string& { return routine.GetColumnValue(m_argumentPosition, in_columnTag); };
        switch (in_columnTag)
        {
            case DSI::DSI_CATALOG_NAME_COLUMN_TAG:
            case DSI::DSI_SCHEMA_NAME_COLUMN_TAG:
            case DSI::DSI_PROCEDURE_NAME_COLUMN_TAG:
            case DSI::DSI_COLUMN_NAME_COLUMN_TAG:
            case DSI::DSI_TYPE_NAME_COLUMN_TAG:
            case DSI::DSI_IS_NULLABLE_COLUMN_TAG:
                return Text(stored(), io_data, in_offset, in_maxSize);
            case DSI::DSI_COLUMN_TYPE_COLUMN_TAG:
            case DSI::DSI_DATA_TYPE_COLUMN_TAG:
            case DSI::DSI_NULLABLE_COLUMN_TAG:
            case DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG:
            case DSI::DSI_IS_RESULT_SET_COLUMN_COLUMN_TAG:
            case DSI::DSI_USER_DATA_TYPE_COLUMN_TAG:
                return Int16(ToInt16(stored()), io_data);
            case DSI::DSI_COLUMN_SIZE_COLUMN_TAG:
            case DSI::DSI_CHAR_OCTET_LENGTH_COLUMN_TAG:
            {
                const std::int32_t value = ToInt32(stored());
                // A stored -1 marks a size that does not apply and becomes NULL; other values, 0
                // included, are returned as numbers.
                return (-1 == value) ? Null(io_data) : Int32(value, io_data);
            }
            case DSI::DSI_BUFFER_LENGTH_COLUMN_TAG:
                // No marker is checked for this column, so the stored number is returned as it is.
                return Int32(ToInt32(stored()), io_data);
            case DSI::DSI_DECIMAL_DIGITS_COLUMN_TAG:
            case DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG:
            {
                const std::int16_t value = ToInt16(stored());
                // Here too -1 is the marker for NULL. Zero could not serve, since 0 decimal digits
                // is an ordinary value for an exact number.
                return (-1 == value) ? Null(io_data) : Int16(value, io_data);
            }
            case DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG:
            {
                const std::int16_t value = ToInt16(stored());
                // Zero is the marker in this column: ODBC datetime subcodes start at 1, so 0 can
                // only mean that the type has none.
                return (0 == value) ? Null(io_data) : Int16(value, io_data);
            }
            case DSI::DSI_REMARKS_COLUMN_TAG:
                // Read from the routine and not from the argument row, so each argument of one
                // routine shows the same remarks.
                return TextOrNull(routine.GetValue(DSI::DSI_REMARKS_COLUMN_TAG), io_data, in_offset, in_maxSize);
            case DSI::DSI_COLUMN_DEF_COLUMN_TAG:
                // Reported as NULL for each argument, whatever the routine holds.
                return Null(io_data);
            case DSI::DSI_ORDINAL_POSITION_COLUMN_TAG:
                // Turns the zero-based position into a one-based ordinal, so position 0 gives 1.
                // The sum is computed as int, so even the largest 16-bit position does not wrap.
                return Int32(m_argumentPosition + 1, io_data);
            default:
                ThrowInvalidColumn(in_columnTag);
        }
    }
}
