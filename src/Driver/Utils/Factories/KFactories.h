// The driver's type services: KUtilityFactory hands the data-store layer the driver's SQL data
// factory and SQL converter factory and the layer's defaults for everything else. The two
// factories differ from the defaults only in their hooks: every DOUBLE value is a KDoubleSqlData,
// and DOUBLE to SQL_C_CHAR or SQL_C_WCHAR converts through KDoubleToCConverter (bound arrays through
// its bulk form, KDoubleTextFunctor). They hold only the
// driver's logger (not owned) and serve any thread.
#ifndef DROVO_DRIVER_UTILS_FACTORIES_KFACTORIES_H
#define DROVO_DRIVER_UTILS_FACTORIES_KFACTORIES_H

#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/UtilityFactory.h"

namespace Drovo::Kevra
{
    class KSqlConverterFactory : public Support::SqlConverterFactory
    {
    public:
        explicit KSqlConverterFactory(Support::ILogger* in_log);

        Support::AutoPtr<Support::ISqlToCConverter>
        CreateNewCustomSqlToCConverter(Support::SqlData* in_source, Support::SqlCData* in_target,
                                       Support::IWarningListener* in_warningListener) override;
        Support::AutoPtr<Support::ISqlToCBulkConverter>
        CreateNewCustomSqlToCBulkConverter(const Support::SqlTypeMetadata& in_source,
                                           const Support::SqlCTypeMetadata& in_target) override;

    private:
        Support::ILogger* m_log;
    };

    class KSqlDataFactory : public Support::SqlDataFactory
    {
    public:
        explicit KSqlDataFactory(Support::ILogger* in_log);

        Support::AutoPtr<Support::SqlData> CreateNewCustomSqlData(Support::SqlTypeMetadata* in_metadata) override;

    private:
        Support::ILogger* m_log;
    };

    class KUtilityFactory : public Support::UtilityFactory
    {
    public:
        explicit KUtilityFactory(Support::ILogger* in_log);

        Support::AutoPtr<Support::SqlConverterFactory> CreateSqlConverterFactory() override;
        Support::AutoPtr<Support::SqlDataFactory> CreateSqlDataFactory() override;

    private:
        Support::ILogger* m_log;
    };
}

#endif
