// The parameter-set interfaces a query executor is handed at Execute: the iterators over the
// input and output parameter sets and the status of each set. The data store sees only the sets
// it is to execute (the application's ignored rows are left out), numbered from 1. Statuses:
// 0 success, 1 success with information, 2 unused, 3 diagnostics unavailable, 4 error.
#ifndef DROVO_DSI_IPARAMETERSET_H
#define DROVO_DSI_IPARAMETERSET_H

#include "DSI/Interfaces/IParamSource.h"

#include <cstdint>
#include <vector>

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
        // No set is to be executed (the application ignored every row).
        virtual bool HasNoParameterSets() = 0;
    };

    class IParameterSet
    {
    public:
        virtual ~IParameterSet() = default;
        // Replaces out_parameters by this set's sources (not owned), in parameter order; a set
        // holds the sources of its direction only.
        virtual void GetParameters(std::vector<IParamSource*>& out_parameters) = 0;
        // The statement's parameter count (of both directions).
        virtual std::uint16_t GetParameterCount() = 0;
    };

    class IParameterSetIter
    {
    public:
        virtual ~IParameterSetIter() = default;
        // Steps to the next set; false after the last one.
        virtual bool MoveNext() = 0;
        virtual IParameterSet* GetCurrentParameterSet() = 0;
        // The data store's number of the current set, once MoveNext returned true.
        virtual std::uint64_t GetCurrentSetNumber() = 0;
        virtual std::uint64_t GetParameterSetCount() = 0;
        // The set holds no source of this direction.
        virtual bool HasNoParameters() = 0;
    };
}

#endif
