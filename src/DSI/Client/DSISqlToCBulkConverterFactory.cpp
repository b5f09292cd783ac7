// The bulk converter factories: range dispatch, SQL_C_DEFAULT resolution and the table lookup.
// The builders themselves are instantiated per range of source types in the
// DSISqlToCBulkConverterFactoryBuilders*.cpp units.
#include "DSI/Client/DSISqlToCBulkConverterFactory.h"

#include "DSI/Client/DSISqlToCBulkConverterFactoryBuilders.h"
#include "DSI/Core/DSIConnection.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

namespace Drovo::DSI
{
    using Support::AutoPtr;
    using Support::ISqlToCBulkConverter;

    namespace Impl
    {
        // Fills one table cell. IsBulkCell has the first say, so a pair outside the column masks
        // is null whichever range it belongs to. What is left lies in 39..80, so the range tests
        // run in ascending order and need only an upper bound: type 47 fails the test against 44,
        // passes the one against 50 and is answered by GetBulkBuilder45To50.
        SqlToCBulkBuilderFunc DefaultSqlToCBulkBuilderFuncGenerator::GetBuilder(std::int32_t in_sqlType,
                                                                                std::int32_t in_cType)
        {
            if (!IsBulkCell(in_sqlType, in_cType))
            {
                return nullptr;
            }
            // Has to come before the range tests: MakeBulkBuilderCell leaves character copy cells
            // null in the row tables, so asking GetBulkBuilder39To44 for one would lose its
            // converter.
            if (GetBulkStateKind(in_sqlType, in_cType) == BulkStateKind::CharacterCopy)
            {
                return GetCharacterCopyBuilder();
            }
            if (in_sqlType <= Support::ZIV_SQL_WLONGVARCHAR)
            {
                return GetBulkBuilder39To44(in_sqlType, in_cType);
            }
            if (in_sqlType <= Support::ZIV_SQL_DECIMAL)
            {
                return GetBulkBuilder45To50(in_sqlType, in_cType);
            }
            if (in_sqlType <= Support::ZIV_SQL_FLOAT)
            {
                return GetBulkBuilder51To60(in_sqlType, in_cType);
            }
            return GetBulkBuilder61To80(in_sqlType, in_cType);
        }
    }

    template <typename Generator, std::int32_t StartSqlType, std::int32_t EndSqlType>
    DSISqlToCBulkConverterFactoryForSqlRange<
        Generator, StartSqlType, EndSqlType>::DSISqlToCBulkConverterFactoryForSqlRange(DSIConnection& in_connection)
        : m_connection(in_connection), m_builders{}
    {
        // Every cell is asked for once, here. The low range has 60 - 39 + 1 = 22 rows and the high
        // range 80 - 61 + 1 = 20, each with 38 columns; pairs without a builder are stored as
        // null.
        for (std::int32_t row = 0; row < ROW_COUNT; ++row)
        {
            for (std::int32_t column = 0; column < Impl::BULK_BUILDER_COLUMNS; ++column)
            {
                // Rows count from the start of the range, so row 0 of the high range is SQL type
                // 61. Columns are the C type codes themselves.
                m_builders[row][column] = Generator::GetBuilder(StartSqlType + row, column);
            }
        }
    }

    template <typename Generator, std::int32_t StartSqlType, std::int32_t EndSqlType>
    SqlToCBulkBuilderFunc DSISqlToCBulkConverterFactoryForSqlRange<Generator, StartSqlType, EndSqlType>::GetBuilder(
        std::int32_t in_sqlType, std::int32_t in_cType) const
    {
        // Both codes are checked before they become array indexes, as callers may pass custom
        // types that lie outside the table.
        if ((in_sqlType < StartSqlType) || (EndSqlType < in_sqlType) || (in_cType < 0) ||
            (Impl::BULK_BUILDER_COLUMNS <= in_cType))
        {
            return nullptr;
        }
        // In the high range, SQL type 64 reads row 64 - 61 = 3.
        return m_builders[in_sqlType - StartSqlType][in_cType];
    }

    template <typename Generator, std::int32_t StartSqlType, std::int32_t EndSqlType>
    AutoPtr<ISqlToCBulkConverter> DSISqlToCBulkConverterFactoryForSqlRange<Generator, StartSqlType, EndSqlType>::Create(
        const Support::SqlTypeMetadata& in_sqlMeta, const Support::SqlCTypeMetadata& in_cMeta, void* /* in_context */)
    {
        const std::int32_t sourceType = in_sqlMeta.GetZIVType();
        std::int32_t cType = in_cMeta.GetZIVType();
        // The default has to be resolved before the lookup, because the C type that stands in for
        // it depends on the source type. Only the local code changes.
        if (Support::ZIV_C_DEFAULT == cType)
        {
            cType = m_connection.GetTypeConversionInfo()->GetCDefaultType(sourceType);
        }
        // Only the lower bound is asserted. Seen from the dispatching factory, type 38 lands in
        // the low range and stops here, while type 81 lands in the high range, passes and gets a
        // null builder.
        DROVO_ASSERT(sourceType >= StartSqlType);
        // Custom SQL types beyond the range and custom C types have no cell.
        const SqlToCBulkBuilderFunc builder = GetBuilder(sourceType, cType);
        if (nullptr == builder)
        {
            return AutoPtr<ISqlToCBulkConverter>();
        }
        AutoPtr<ISqlToCBulkConverter> converter = builder(m_connection, in_sqlMeta, in_cMeta);
        return converter;
    }

    // The member templates are defined in this unit only, so these two instantiations supply the
    // code that the extern template declarations in the header promise to other units. A changed
    // or added range needs both places updated.
    template class DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator,
                                                            Support::ZIV_SQL_CHAR, Support::ZIV_SQL_FLOAT>;
    template class DSISqlToCBulkConverterFactoryForSqlRange<Impl::DefaultSqlToCBulkBuilderFuncGenerator,
                                                            Support::ZIV_SQL_DOUBLE, Support::ZIV_SQL_CUSTOM>;

    // Both tables are filled here, so the whole cost of the lookup tables is paid at construction
    // and none of it by Create.
    DSISqlToCBulkConverterFactory::DSISqlToCBulkConverterFactory(DSIConnection& in_connection)
        : m_lowRangeFactory(new DSISqlToCBulkConverterFactoryLowRange(in_connection)),
          m_highRangeFactory(new DSISqlToCBulkConverterFactoryHighRange(in_connection))
    {
    }

    DSISqlToCBulkConverterFactory::~DSISqlToCBulkConverterFactory()
    {
        // The high range goes first, the reverse of construction.
        m_highRangeFactory.Attach(nullptr);
        m_lowRangeFactory.Attach(nullptr);
    }

    AutoPtr<ISqlToCBulkConverter> DSISqlToCBulkConverterFactory::Create(const Support::SqlTypeMetadata& in_sqlMeta,
                                                                        const Support::SqlCTypeMetadata& in_cMeta,
                                                                        void* in_context)
    {
        // The split must match the bounds of the two range factories: 60 is the last row of the
        // low table and 61 the first of the high one.
        if (in_sqlMeta.GetZIVType() > Support::ZIV_SQL_FLOAT)
        {
            return m_highRangeFactory->Create(in_sqlMeta, in_cMeta, in_context);
        }
        return m_lowRangeFactory->Create(in_sqlMeta, in_cMeta, in_context);
    }

    // Goes through GetBuilder of the range factory rather than its Create, so nothing is built and
    // a type below 39 gives false instead of failing the assertion.
    bool DSISqlToCBulkConverterFactory::HasBuilder(std::int32_t in_sqlType, std::int32_t in_cType) const
    {
        if (in_sqlType > Support::ZIV_SQL_FLOAT)
        {
            return nullptr != m_highRangeFactory->GetBuilder(in_sqlType, in_cType);
        }
        return nullptr != m_lowRangeFactory->GetBuilder(in_sqlType, in_cType);
    }
}
