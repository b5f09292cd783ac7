// InputParamSetIter: the data store's iterator over the input parameter sets of one execution.
// Each move to the next set converts that set's bound input values from the APD's buffers into
// the holders of the input sources (ParamValueConverter); values sent at execution time are taken
// from the pre-converted store or left to the push path. A conversion failure propagates to the
// data store after the stores of the set's remaining parameters skipped the set's value.
//
// PreConvertedPushedParameterData: per parameter, the values the application sent with
// SQLPutData before execution, already converted, packed one after another in set order:
// a flag byte (0 value, 1 NULL, 2 default), then for a value of variable length a 4-byte length,
// then the bytes.
//
// No locks: both run inside the data store's Execute, on the statement's thread.
#ifndef DROVO_ODBC_QUERYMANAGER_INPUTPARAMSETITER_H
#define DROVO_ODBC_QUERYMANAGER_INPUTPARAMSETITER_H

#include "DSI/Interfaces/IParameterSet.h"
#include "ODBC/QueryManager/ParamValueConverter.h"
#include "ODBC/QueryManager/ParameterSetBase.h"
#include "ODBC/QueryManager/ParameterSets.h"

#include <sql.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::ODBC
{
    class AppDescriptor;
    class AppDescriptorRecord;
    class ImplParamDescriptor;
    class Statement;

    class PreConvertedPushedParameterData
    {
    public:
        PreConvertedPushedParameterData(Statement& in_statement, SQLUSMALLINT in_paramCount);
        // A slot for every input parameter whose pushed value is converted ahead (any but a
        // character or binary transfer).
        PreConvertedPushedParameterData(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount);

        // in_value null: the default.
        void AddConvertedValue(SQLUSMALLINT in_paramNumber, const Support::SqlData* in_value);
        // The next piece of the value added last (variable length only).
        void AppendDataToPreviouslyAddedConvertedValue(SQLUSMALLINT in_paramNumber, const Support::SqlData& in_piece);
        // False for the default; otherwise io_value holds the value (or NULL).
        bool GetNextConvertedValue(SQLUSMALLINT in_paramNumber, Support::SqlData& io_value);
        void SkipNextConvertedValue(SQLUSMALLINT in_paramNumber);
        bool HasPreConvertedValues(SQLUSMALLINT in_paramNumber) const;

    private:
        enum Flag : std::uint8_t
        {
            NON_NULL_VALUE = 0,
            NULL_VALUE = 1,
            DEFAULT_VALUE = 2
        };

        struct Context
        {
            std::vector<std::uint8_t> Data;
            std::size_t ReadIndex = 0;
            std::size_t LastAddedValueIndex = 0;
            // 0: variable length; unset until the first value of a fixed-length type.
            std::optional<std::uint32_t> Length;
        };

        Context& ContextOf(SQLUSMALLINT in_paramNumber);
        // Reads the flag and, for a value, its length; returns the flag.
        std::uint8_t ReadHeader(Context& io_context, std::uint32_t& out_length);

        std::vector<std::optional<Context>> m_contexts;
    };

    class InputParamSetIter : public DSI::IParameterSetIter
    {
    public:
        InputParamSetIter(Statement& in_statement, SQLUSMALLINT in_paramCount, const ParameterSets& in_sets,
                          ParamValueConverter&& in_converter, PreConvertedPushedParameterData* in_preConverted);
        InputParamSetIter(AppDescriptor& in_apd, ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount,
                          const ParameterSets& in_sets, ParamValueConverter&& in_converter,
                          PreConvertedPushedParameterData* in_preConverted);
        ~InputParamSetIter() override;

        bool MoveNext() override;
        DSI::IParameterSet* GetCurrentParameterSet() override { return &m_parameterSet; }
        std::uint64_t GetCurrentSetNumber() override { return m_parameterSet.GetSetCounter(); }
        std::uint64_t GetParameterSetCount() override { return m_numSets; }
        bool HasNoParameters() override { return m_parameterSet.GetSources().empty(); }

    private:
        void PullInput(std::size_t in_row);
        void ConvertOne(ExecuteParamSource& io_source, AppDescriptorRecord& io_record, SQLUSMALLINT in_paramNumber);

        AppDescriptor& m_apd;
        InputParameterSet m_parameterSet;
        ParameterSets::Iterator m_setIterator;
        std::uint64_t m_numSets;
        PreConvertedPushedParameterData* m_preConverted;
        ParamValueConverter m_converter;
        SQLUSMALLINT m_paramCount;
    };
}

#endif
