// ParameterSetBase: the parameter sources of one direction of an execution (the data store's
// IParameterSet), owned, in parameter order, with the data-store number of the current set. The
// same sources serve every set of the execution; the iterators refill them set by set.
#ifndef DROVO_ODBC_QUERYMANAGER_PARAMETERSETBASE_H
#define DROVO_ODBC_QUERYMANAGER_PARAMETERSETBASE_H

#include "DSI/Interfaces/IParameterSet.h"
#include "ODBC/Descriptor/ImplParamSource.h"

#include <sql.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    class ImplParamDescriptor;

    class ParameterSetBase : public DSI::IParameterSet
    {
    public:
        ~ParameterSetBase() override;

        void GetParameters(std::vector<DSI::IParamSource*>& out_parameters) override;
        std::uint16_t GetParameterCount() override { return m_paramCount; }

        const std::vector<std::unique_ptr<ExecuteParamSource>>& GetSources() const { return m_sources; }
        void AdvanceSetCounter() { ++m_setCounter; }
        std::uint64_t GetSetCounter() const { return m_setCounter; }

    protected:
        // in_isInput: sources for the input side (input and input-output parameters) over the
        // IPD's records, else for the output side (input-output and output) over copies of them.
        // HY000 "DescRecNotFound" when a parameter has no record.
        ParameterSetBase(ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount, bool in_isInput);

    private:
        std::vector<std::unique_ptr<ExecuteParamSource>> m_sources;
        SQLUSMALLINT m_paramCount;
        std::uint64_t m_setCounter = 0;
    };

    class InputParameterSet final : public ParameterSetBase
    {
    public:
        InputParameterSet(ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount)
            : ParameterSetBase(in_ipd, in_paramCount, true)
        {
        }
    };

    class OutputParameterSet final : public ParameterSetBase
    {
    public:
        OutputParameterSet(ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount)
            : ParameterSetBase(in_ipd, in_paramCount, false)
        {
        }
    };
}

#endif
