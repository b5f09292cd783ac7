// OutputParamSetIter: the data store's iterator over the output parameter sets of one execution.
// The data store writes each output value into its source's holder; the iterator moves the values
// of a set into the application's bound buffers one step behind, when the data store moves to the
// next set or ends (the move that answers false writes the last set). Character and binary values
// go through an output data strategy, every other one through an SQL-to-C converter. A failed
// write marks the set SQL_PARAM_ERROR and is rethrown; the next move goes on with the next set; a
// write that posted a warning (a truncated value) makes the set's success one with information.
// After a set is written, its holders read NULL again, so a value the data store does not write
// in a later set is never the earlier set's.
//
// Values are written only while an APD is set (SetAPD): the query executor sets it, under the APD
// and IPD locks, around each step in which the data store produces results.
#ifndef DROVO_ODBC_QUERYMANAGER_OUTPUTPARAMSETITER_H
#define DROVO_ODBC_QUERYMANAGER_OUTPUTPARAMSETITER_H

#include "DSI/Interfaces/IParameterSet.h"
#include "ODBC/QueryManager/ParameterSetBase.h"
#include "ODBC/QueryManager/ParameterSets.h"

#include <sql.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    class AppDescriptor;
    class AppDescriptorRecord;
    class CellConverter;
    class DiagManager;
    class ParameterSetStatusSet;
    class Statement;

    class OutputParamSetIter final : public DSI::IParameterSetIter
    {
    public:
        OutputParamSetIter(Statement& in_statement, const ParameterSets& in_sets, ParameterSetStatusSet& in_statusSet,
                           SQLUSMALLINT in_paramCount);
        ~OutputParamSetIter() override;

        // Drops the cached converters; with an APD, pairs every output source with its record.
        void SetAPD(AppDescriptor* in_apd);

        bool MoveNext() override;
        DSI::IParameterSet* GetCurrentParameterSet() override { return &m_parameterSet; }
        std::uint64_t GetCurrentSetNumber() override { return m_parameterSet.GetSetCounter(); }
        std::uint64_t GetParameterSetCount() override { return m_numSets; }
        bool HasNoParameters() override { return m_parameterSet.GetSources().empty(); }

    private:
        struct OutputPair
        {
            ExecuteParamSource* m_source;
            AppDescriptorRecord* m_record;
        };

        void WriteOutputValues(std::size_t in_row);
        void WriteOne(const OutputPair& in_pair, std::int64_t in_setNumber, std::int64_t in_applicationRow);

        Statement& m_statement;
        AppDescriptor* m_apd = nullptr;
        OutputParameterSet m_parameterSet;
        DiagManager& m_diagMgr;
        ParameterSetStatusSet& m_statusSet;
        ParameterSets::Iterator m_setIterator;
        std::uint64_t m_numSets;
        std::vector<std::unique_ptr<CellConverter>> m_converters;
        // Slot p - 1: parameter p is written piecewise.
        std::vector<bool> m_isVariableWidth;
        bool m_isSetCurrent = false;
        std::size_t m_currentRow = 0;
        std::vector<OutputPair> m_pairs;
    };
}

#endif
