// The parameter-set interfaces a query executor is handed at Execute: the iterators over the
// input and output parameter sets and the status of each set. Statuses: 0 success, 1 success
// with information, 2 unused, 3 diagnostics unavailable, 4 error. Set numbers count from 1.
#ifndef DROVO_DSI_IPARAMETERSET_H
#define DROVO_DSI_IPARAMETERSET_H

#include <cstdint>
#include <vector>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::DSI
{
    enum ParameterSetStatus : std::uint16_t
    {
        PARAM_SET_SUCCESS = 0,
        PARAM_SET_SUCCESS_WITH_INFO = 1,
        PARAM_SET_UNUSED = 2,
        PARAM_SET_DIAG_UNAVAILABLE = 3,
        PARAM_SET_ERROR = 4
    };

    class IParameterSetStatusSet
    {
    public:
        virtual ~IParameterSetStatusSet() = default;
        virtual ParameterSetStatus GetStatus(std::uint64_t in_statusIndex) = 0;
        virtual void SetStatus(std::uint64_t in_statusIndex, ParameterSetStatus in_status) = 0;
        virtual std::uint64_t GetParameterSetCount() = 0;
        // Whether the application asked for no status array at all.
        virtual bool IsStatusArrayIgnored() = 0;
    };

    class IParameterSet
    {
    public:
        virtual ~IParameterSet() = default;
        // Appends this set's values (not owned) to out_parameters.
        virtual void GetParameters(std::vector<Support::SqlData*>& out_parameters) = 0;
        virtual std::uint16_t GetParameterCount() = 0;
    };

    class IParameterSetIter
    {
    public:
        virtual ~IParameterSetIter() = default;
        // Steps to the next set; false after the last one.
        virtual bool MoveNext() = 0;
        virtual IParameterSet* GetCurrentParameterSet() = 0;
        virtual std::uint64_t GetParameterSetSize() = 0;
        virtual std::uint64_t GetParameterSetCount() = 0;
        // Whether some sets are to be skipped (the application's operation array).
        virtual bool HasIgnoredParameterSets() = 0;
    };
}

#endif
