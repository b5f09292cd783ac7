// The bulk SQL-to-C converter factories. A connection makes one DSISqlToCBulkConverterFactory on
// first use; it sends a request to the range factory for SQL types 39..60 or 61..80, which looks
// the (SQL type, C type) pair up in its table of builders. A null cell yields an empty owner: the
// pair has no bulk converter and the caller falls back to converting value by value. A target of
// SQL_C_DEFAULT is looked up under the source's default C type, the builder still receiving the
// unchanged target metadata. Builders copy every value their converter needs when they build it.
//
// The tables are filled once in the range factory's constructor and only read afterwards, so
// Create may run on several threads at once. Exceptions of builders pass through unchanged.
#ifndef DROVO_DSI_CLIENT_DSISQLTOCBULKCONVERTERFACTORY_H
#define DROVO_DSI_CLIENT_DSISQLTOCBULKCONVERTERFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>

namespace Drovo::Support
{
    class ISqlToCBulkConverter;
    class SqlCTypeMetadata;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class DSIConnection;

    // Builds one bulk converter for its cell's pair: returns the only owner of a complete
    // converter or lets an exception pass (never an empty owner).
    using SqlToCBulkBuilderFunc = Support::AutoPtr<Support::ISqlToCBulkConverter> (*)(
        DSIConnection& in_connection, const Support::SqlTypeMetadata& in_sqlMeta,
        const Support::SqlCTypeMetadata& in_cMeta);

    class ISqlToCBulkConverterFactory
    {
    public:
        virtual ~ISqlToCBulkConverterFactory() = default;

        // A new converter owned by the caller, or an empty owner when the pair has none.
        // in_context is passed along and not used by the factories of this layer.
        virtual Support::AutoPtr<Support::ISqlToCBulkConverter> Create(const Support::SqlTypeMetadata& in_sqlMeta,
                                                                       const Support::SqlCTypeMetadata& in_cMeta,
                                                                       void* in_context) = 0;
    };

    namespace Impl
    {
        // Only C types 0..37 carry meaning; codes beyond yield no converter.
        inline constexpr std::int32_t BULK_BUILDER_COLUMNS = Support::ZIV_C_CUSTOM + 1;

        // Supplies the builder of each cell of a range.
        struct DefaultSqlToCBulkBuilderFuncGenerator
        {
            // The builder of the pair, or null when it has none (or is not available).
            static SqlToCBulkBuilderFunc GetBuilder(std::int32_t in_sqlType, std::int32_t in_cType);
        };
    }

    template <typename Generator, std::int32_t StartSqlType, std::int32_t EndSqlType>
    class DSISqlToCBulkConverterFactoryForSqlRange : public ISqlToCBulkConverterFactory
    {
    public:
        static constexpr std::int32_t ROW_COUNT = EndSqlType - StartSqlType + 1;

        // in_connection (not owned) must outlive the factory; every builder receives it.
        explicit DSISqlToCBulkConverterFactoryForSqlRange(DSIConnection& in_connection);

        // The source SQL type must not be below StartSqlType (fatal otherwise).
        Support::AutoPtr<Support::ISqlToCBulkConverter> Create(const Support::SqlTypeMetadata& in_sqlMeta,
                                                               const Support::SqlCTypeMetadata& in_cMeta,
                                                               void* in_context) override;

        // The cell of the pair; null outside the table.
        SqlToCBulkBuilderFunc GetBuilder(std::int32_t in_sqlType, std::int32_t in_cType) const;

    private:
        DSIConnection& m_connection;
        std::array<std::array<SqlToCBulkBuilderFunc, Impl::BULK_BUILDER_COLUMNS>, ROW_COUNT> m_builders;
    };

    using DSISqlToCBulkConverterFactoryLowRange =
        DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator, Support::ZIV_SQL_CHAR,
                                                 Support::ZIV_SQL_FLOAT>;
    using DSISqlToCBulkConverterFactoryHighRange =
        DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator, Support::ZIV_SQL_DOUBLE,
                                                 Support::ZIV_SQL_CUSTOM>;

    extern template class DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator,
                                                                   Support::ZIV_SQL_CHAR, Support::ZIV_SQL_FLOAT>;
    extern template class DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator,
                                                                   Support::ZIV_SQL_DOUBLE, Support::ZIV_SQL_CUSTOM>;

    // The connection's factory: SQL types above 60 go to the high range, all others to the low.
    class DSISqlToCBulkConverterFactory : public ISqlToCBulkConverterFactory
    {
    public:
        explicit DSISqlToCBulkConverterFactory(DSIConnection& in_connection);
        ~DSISqlToCBulkConverterFactory() override;

        Support::AutoPtr<Support::ISqlToCBulkConverter> Create(const Support::SqlTypeMetadata& in_sqlMeta,
                                                               const Support::SqlCTypeMetadata& in_cMeta,
                                                               void* in_context) override;

        // Whether the pair has a builder (SQL_C_DEFAULT is not resolved here).
        bool HasBuilder(std::int32_t in_sqlType, std::int32_t in_cType) const;

    private:
        Support::AutoPtr<DSISqlToCBulkConverterFactoryLowRange> m_lowRangeFactory;
        Support::AutoPtr<DSISqlToCBulkConverterFactoryHighRange> m_highRangeFactory;
    };
}

#endif
