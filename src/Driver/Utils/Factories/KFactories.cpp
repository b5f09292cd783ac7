/*
 * Claims DOUBLE values for the driver's own data and converter classes and declines other types by
 * returning an empty AutoPtr, which leaves them to the defaults. KUtilityFactory comes first: it
 * builds the other two factories and passes its logger on to them. Their hooks keep no state
 * between calls and recognise the type through one shared test, so data objects and converters
 * agree on what counts as DOUBLE.
 */
#include "Driver/Utils/Factories/KFactories.h"

#include "Driver/Utils/KDoubleValues.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::Kevra
{
    namespace
    {
        constexpr const char* NS = "Drovo::Corvalyn";

        // Missing metadata counts as not DOUBLE, so a caller may pass a null pointer and simply
        // gets the default treatment.
        bool IsDouble(const Support::SqlTypeMetadata* in_metadata)
        {
            return (nullptr != in_metadata) && (Support::ZIV_SQL_DOUBLE == in_metadata->GetZIVType());
        }
    }

    KSqlConverterFactory::KSqlConverterFactory(Support::ILogger* in_log) : m_log(in_log)
    {
        TRACE_LOG(m_log, NS, "KSqlConverterFactory", "KSqlConverterFactory", "unused");
    }

    Support::AutoPtr<Support::ISqlToCConverter>
    KSqlConverterFactory::CreateNewCustomSqlToCConverter(Support::SqlData* in_source, Support::SqlCData* in_target,
                                                         Support::IWarningListener*)
    {
        ENTRANCE_LOG(m_log, NS, "KSqlConverterFactory", "CreateNewCustomSqlToCConverter", "unused");
        // The null tests must come first, because the type test already calls
        // in_source->GetMetadata().
        if ((nullptr == in_source) || (nullptr == in_target) || !IsDouble(in_source->GetMetadata()))
        {
            return Support::AutoPtr<Support::ISqlToCConverter>();
        }
        const std::int32_t cType = in_target->GetMetadata()->GetZIVType();
        // A DOUBLE bound to a numeric C type, for instance, ends here with an empty result; only
        // the two character types go on.
        if ((Support::ZIV_C_CHAR != cType) && (Support::ZIV_C_WCHAR != cType))
        {
            return Support::AutoPtr<Support::ISqlToCConverter>();
        }
        return Support::AutoPtr<Support::ISqlToCConverter>(new KDoubleToCConverter(m_log));
    }

    Support::AutoPtr<Support::ISqlToCBulkConverter>
    KSqlConverterFactory::CreateNewCustomSqlToCBulkConverter(const Support::SqlTypeMetadata& in_source,
                                                             const Support::SqlCTypeMetadata& in_target)
    {
        // Only the source type is judged here; in_target is passed on unchecked, so the outcome
        // for a target that is not text is up to MakeDoubleTextBulkConverter.
        if (!IsDouble(&in_source))
        {
            return Support::AutoPtr<Support::ISqlToCBulkConverter>();
        }
        return MakeDoubleTextBulkConverter(in_target);
    }

    KSqlDataFactory::KSqlDataFactory(Support::ILogger* in_log) : m_log(in_log)
    {
        TRACE_LOG(m_log, NS, "KSqlDataFactory", "KSqlDataFactory", "unused");
    }

    Support::AutoPtr<Support::SqlData> KSqlDataFactory::CreateNewCustomSqlData(Support::SqlTypeMetadata* in_metadata)
    {
        ENTRANCE_LOG(m_log, NS, "KSqlDataFactory", "CreateNewCustomSqlData", "unused");
        if (!IsDouble(in_metadata))
        {
            return Support::AutoPtr<Support::SqlData>();
        }
        return Support::AutoPtr<Support::SqlData>(new KDoubleSqlData(in_metadata));
    }

    KUtilityFactory::KUtilityFactory(Support::ILogger* in_log) : m_log(in_log)
    {
        TRACE_LOG(m_log, NS, "KUtilityFactory", "KUtilityFactory", "unused");
    }

    Support::AutoPtr<Support::SqlConverterFactory> KUtilityFactory::CreateSqlConverterFactory()
    {
        ENTRANCE_LOG(m_log, NS, "KUtilityFactory", "CreateSqlConverterFactory", "unused");
        // Each call makes a new factory that borrows this object's logger pointer, so the logger
        // has to outlive the factories handed out.
        return Support::AutoPtr<Support::SqlConverterFactory>(new KSqlConverterFactory(m_log));
    }

    Support::AutoPtr<Support::SqlDataFactory> KUtilityFactory::CreateSqlDataFactory()
    {
        ENTRANCE_LOG(m_log, NS, "KUtilityFactory", "CreateSqlDataFactory", "unused");
        return Support::AutoPtr<Support::SqlDataFactory>(new KSqlDataFactory(m_log));
    }
}
