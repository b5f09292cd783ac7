// IHasJobState and IHasDmlQueryMetadata: what the query engine asks any job response (its
// KJobState: DONE, PENDING or RUNNING); KDmlStatistics: the per-operation row counts as the
// service's decimal texts (empty when absent).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_IHASJOBSTATE_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_IHASJOBSTATE_H

#include "Driver/KevraAPI/Helpers/KJson.h"
#include "Driver/Utils/KNameTables.h"
#include "Support/ILogger.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    struct KDmlStatistics
    {
        std::string m_deletedRowCount;
        std::string m_insertedRowCount;
        std::string m_updatedRowCount;
    };

    // Reads a "dmlStats" object when in_parent has one (missing counts stay empty) and logs the
    // counts at LOG_INFO under in_class; false, with io_stats untouched, when there is none.
    bool ReadDmlStatistics(const KJsonValue& in_parent, KDmlStatistics& io_stats, Support::ILogger* in_log,
                           const char* in_class);

    class IHasJobState
    {
    public:
        virtual ~IHasJobState() = default;
        virtual KJobState GetJobState() const = 0;
        virtual bool IsJobComplete() const = 0;
    };

    class IHasDmlQueryMetadata
    {
    public:
        virtual ~IHasDmlQueryMetadata() = default;
        virtual KDmlStatistics GetDmlStats() = 0;
        virtual std::string GetNumDmlAffectedRows() = 0;
    };
}

#endif
