#include "Support/TypedDataWrapper/ConverterCreators.h"

#include "Support/Drovo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterFamilies.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlConverter.h"

namespace Drovo::Support
{
    namespace
    {
        // A family hands out its entries; the families of each direction are listed below.
        template <typename Creator>
        using CreatorFamily = std::span<const CreatorEntry<Creator>> (*)();

        // One line per converter family of each direction, added as the family is built. A pair
        // that no family lists keeps an empty cell, and the factory refuses it like any other
        // unsupported pair.
        constexpr std::array<CreatorFamily<SqlToCCreatorFunc>, 9> SQL_TO_C_FAMILIES{
            &GetNarrowCharacterToCCreators, &GetWideCharacterToCCreators,   &GetBitBinaryDateTimeGuidToCCreators,
            &GetExactToCCreators,           &GetSmallIntegerToCCreators,    &GetLargeIntegerToCCreators,
            &GetApproxToCCreators,          &GetDayHourIntervalToCCreators, &GetMinuteYearIntervalToCCreators,
        };
        constexpr std::array<CreatorFamily<SqlToSqlCreatorFunc>, 1> SQL_TO_SQL_FAMILIES{&GetSqlToSqlCreators};
        constexpr std::array<CreatorFamily<CToSqlCreatorFunc>, 9> C_TO_SQL_FAMILIES{
            &GetCharacterToSqlCreators, &GetBitToSqlCreators,           &GetBinaryToSqlCreators,
            &GetNumericToSqlCreators,   &GetGuidToSqlCreators,          &GetIntegerToSqlCreators,
            &GetFloatingPointToSqlCreators, &GetDateTimeToSqlCreators,  &GetIntervalToSqlCreators,
        };

        bool IsCCode(std::int32_t in_code)
        {
            // SQL_C_DEFAULT is resolved before any lookup, so a creator there could never run.
            return (in_code >= ZIV_C_CHAR) && (in_code <= ZIV_C_CUSTOM) && (in_code != ZIV_C_DEFAULT);
        }

        bool IsSqlCode(std::int32_t in_code)
        {
            return (in_code >= ZIV_FIRST_SQL_TYPE) && (in_code <= ZIV_LAST_SQL_TYPE);
        }

        template <typename Creator>
        void Store(std::span<const CreatorEntry<Creator>> in_entries, CreatorTable<Creator>& io_table,
                   bool (*in_isSourceCode)(std::int32_t), bool (*in_isTargetCode)(std::int32_t))
        {
            for (const CreatorEntry<Creator>& entry : in_entries)
            {
                DROVO_ASSERT(nullptr != entry.m_creator);
                DROVO_ASSERT(in_isSourceCode(entry.m_sourceType));
                DROVO_ASSERT(in_isTargetCode(entry.m_targetType));
                Creator& cell = io_table[static_cast<std::size_t>(entry.m_sourceType)]
                                        [static_cast<std::size_t>(entry.m_targetType)];
                // Two families claiming one pair would make the answer depend on the list order.
                DROVO_ASSERT(nullptr == cell);
                cell = entry.m_creator;
            }
        }

        template <typename Creator, std::size_t N>
        void StoreFamilies(const std::array<CreatorFamily<Creator>, N>& in_families, CreatorTable<Creator>& io_table)
        {
            for (const CreatorFamily<Creator> family : in_families)
            {
                StoreCreators(family(), io_table);
            }
        }
    }

    void StoreCreators(std::span<const SqlToCCreatorEntry> in_entries, SqlToCCreatorTable& io_table)
    {
        Store(in_entries, io_table, &IsSqlCode, &IsCCode);
    }

    void StoreCreators(std::span<const CToSqlCreatorEntry> in_entries, CToSqlCreatorTable& io_table)
    {
        Store(in_entries, io_table, &IsCCode, &IsSqlCode);
    }

    void StoreCreators(std::span<const SqlToSqlCreatorEntry> in_entries, SqlToSqlCreatorTable& io_table)
    {
        Store(in_entries, io_table, &IsSqlCode, &IsSqlCode);
    }

    void FillSqlToCCreators(SqlToCCreatorTable& io_table)
    {
        StoreFamilies(SQL_TO_C_FAMILIES, io_table);
    }

    void FillSqlToSqlCreators(SqlToSqlCreatorTable& io_table)
    {
        StoreFamilies(SQL_TO_SQL_FAMILIES, io_table);
    }

    void FillCToSqlCreators(CToSqlCreatorTable& io_table)
    {
        StoreFamilies(C_TO_SQL_FAMILIES, io_table);
    }
}
