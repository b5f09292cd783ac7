// KJobState: the state of a query job as the job responses report it (DONE 0, PENDING 1,
// RUNNING 2); IHasJobState and IHasDmlQueryMetadata: what the query engine asks any job response;
// KDmlStatistics: the per-operation row counts as the service's decimal texts (empty when absent).
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSTATE_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJOBSTATE_H

#include "Driver/Utils/KAbstractEnumType.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    enum JobStateEnum : std::int32_t
    {
        DONE = 0,
        PENDING = 1,
        RUNNING = 2
    };

    class KJobState : public KAbstractEnumType<JobStateEnum>
    {
    public:
        explicit KJobState(JobStateEnum in_value = DONE) : KAbstractEnumType(in_value) {}
        KJobState(const KJobState&) = default;
        KJobState& operator=(const KJobState&) = default;

        // A value outside 0 to 2 raises std::out_of_range("invalid map<K, T> key").
        const std::string& ToString() const override;
    };

    struct KDmlStatistics
    {
        std::string m_deletedRowCount;
        std::string m_insertedRowCount;
        std::string m_updatedRowCount;
    };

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
