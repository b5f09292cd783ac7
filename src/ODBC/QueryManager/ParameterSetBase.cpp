/*
 * Builds the list of parameter sources for one direction of an execution from the IPD's records
 * and lends it to the data store.
 */
#include "ODBC/QueryManager/ParameterSetBase.h"

#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "Support/CriticalSection.h"

namespace Drovo::ODBC
{
    ParameterSetBase::ParameterSetBase(ImplParamDescriptor& in_ipd, SQLUSMALLINT in_paramCount, bool in_isInput)
        : m_paramCount(in_paramCount)
    {
        // Held over the whole loop, so that the check for a record and its use see the same
        // descriptor.
        Support::CriticalSectionLock lock(in_ipd.GetLock());
        m_sources.reserve(in_paramCount);
        for (SQLUSMALLINT p = 1; p <= in_paramCount; ++p)
        {
            if (!in_ipd.HasRecord(p))
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::DescRecNotFound));
            }
            ImplParamDescriptorRecord& record = *in_ipd.GetRecords()[p];
            const SQLSMALLINT type = record.GetParameterType();
            // An input-output parameter gets a source on each side. Parameters of the other
            // direction are skipped, so there may be fewer sources than GetParameterCount reports.
            if (in_isInput && ((SQL_PARAM_INPUT == type) || (SQL_PARAM_INPUT_OUTPUT == type)))
            {
                m_sources.push_back(in_ipd.MakeNewExecuteParamSource(p, true));
            }
            else if (!in_isInput && ((SQL_PARAM_INPUT_OUTPUT == type) || (SQL_PARAM_OUTPUT == type)))
            {
                m_sources.push_back(std::make_unique<ExecuteParamSource>(record, false, true));
            }
        }
    }

    ParameterSetBase::~ParameterSetBase() = default;

    // The pointers are borrowed: they stay valid only as long as this object, which keeps
    // ownership.
    void ParameterSetBase::GetParameters(std::vector<DSI::IParamSource*>& out_parameters)
    {
        out_parameters.clear();
        for (const std::unique_ptr<ExecuteParamSource>& source : m_sources)
        {
            out_parameters.push_back(source.get());
        }
    }
}
