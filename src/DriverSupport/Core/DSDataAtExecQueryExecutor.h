// DSDataAtExecQueryExecutor: the base of the driver's query executors as far as parameter data
// goes. Values supplied at execution time arrive in pieces through PushParamData; at the start of
// execution PushBoundParamData adds the values bound the ordinary way and joins every value into
// one contiguous buffer with its SQL type and null flag, per parameter set and parameter
// (both numbered from 1). The first push after that starts a new collection. A set whose bound
// values fail to convert is kept apart with its failure, so that the other sets can still run.
//
// Called from the thread that runs the statement's ODBC call; no locks.
#ifndef DROVO_DRIVERSUPPORT_CORE_DSDATAATEXECQUERYEXECUTOR_H
#define DROVO_DRIVERSUPPORT_CORE_DSDATAATEXECQUERYEXECUTOR_H

#include "DSI/Interfaces/IQueryExecutor.h"
#include "Support/Exceptions/ErrorException.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Drovo::DriverSupport
{
    // One parameter's value: its pieces in arrival order and, once joined, its bytes.
    struct PushedParamData
    {
        std::vector<std::vector<unsigned char>> m_chunks;
        std::vector<unsigned char> m_buffer;
        std::size_t m_totalLength = 0;
        std::int16_t m_sqlType = 0;
        bool m_isNull = false;
        // Supplied at execution time (the bound value does not replace it).
        bool m_isPushed = false;
    };

    // Index = parameter number - 1; null while the parameter has received nothing.
    typedef std::vector<std::unique_ptr<PushedParamData>> PushedParamSet;

    class DSDataAtExecQueryExecutor : public DSI::IQueryExecutor
    {
    public:
        // One piece of a value supplied at execution time.
        void PushParamData(std::uint64_t in_parameterSet, std::uint16_t in_parameter, const void* in_data,
                           std::uint64_t in_length) override;
        void FinishPushedParamData() override {}
        void DiscardPushedParamData() override;

    protected:
        // Adds the bound values of every set (those not supplied at execution time) and joins
        // every value. A set whose values fail to convert is recorded as failed and skipped.
        void PushBoundParamData(DSI::IParameterSetIter* in_parameters);

        // The conversion failure of a set of the last PushBoundParamData, or null when it converted.
        const Support::ErrorException* GetParameterSetFailure(std::uint64_t in_parameterSet) const;

        // The number of sets of the last collection: those with values and those that failed.
        std::uint64_t GetParameterSetCount() const;

        // Index = parameter-set number - 1; null for a set that received nothing.
        const std::vector<std::unique_ptr<PushedParamSet>>& GetParameterSets() const { return m_parameterSets; }

        // The joined value; a position that received no data raises "DSParameterDataMissing".
        const PushedParamData& GetParameterValue(std::uint64_t in_parameterSet, std::uint16_t in_parameter) const;

    private:
        PushedParamData& Record(std::uint64_t in_parameterSet, std::uint16_t in_parameter);
        void StartNewCollectionIfFinalised();

        std::vector<std::unique_ptr<PushedParamSet>> m_parameterSets;
        std::map<std::uint64_t, Support::ErrorException> m_failedSets;
        bool m_isFinalised = false;
    };
}

#endif
