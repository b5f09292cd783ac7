// The builders of the bulk converter tables. Which cells hold a builder is data
// (BULK_BUILDER_ROWS, one column mask per SQL type 39..80); what each builder copies into its
// functor is decided by the cell's state kind (GetBulkStateKind). A cell's builder exists only
// when its functor type has been defined by its conversion family and can be constructed from the
// values of its state kind; any other cell reads as null, so its pair falls back to value-by-value
// conversion. Each source-type range is instantiated in its own translation unit.
#ifndef DROVO_DSI_CLIENT_DSISQLTOCBULKCONVERTERFACTORYBUILDERS_H
#define DROVO_DSI_CLIENT_DSISQLTOCBULKCONVERTERFACTORYBUILDERS_H

#include "DSI/Client/DSISqlToCBulkConverterFactory.h"
#include "DSI/Core/DSIConnection.h"
#include "Support/IConversionFlagsSource.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Drovo::DSI::Impl
{
    // The rules below name the type codes they test.
    using enum Support::ZIVType;

    inline constexpr std::int32_t FIRST_BULK_SQL_TYPE = ZIV_SQL_CHAR;
    inline constexpr std::int32_t LAST_BULK_SQL_TYPE = ZIV_SQL_CUSTOM;

    // Column masks over the C types 0..34 of every SQL type 39..80.
    constexpr std::uint64_t BulkColumns(std::int32_t in_first, std::int32_t in_last)
    {
        std::uint64_t mask = 0;
        for (std::int32_t c = in_first; c <= in_last; ++c)
        {
            mask |= (std::uint64_t{1} << c);
        }
        return mask;
    }
    constexpr std::uint64_t BulkColumn(std::int32_t in_c)
    {
        return std::uint64_t{1} << in_c;
    }

    inline constexpr std::uint64_t BULK_CHAR_ROW =
        BulkColumns(ZIV_C_CHAR, ZIV_C_ULONG) | BulkColumns(ZIV_C_FLOAT, ZIV_C_GUID);
    inline constexpr std::uint64_t BULK_NUMBER_ROW =
        BulkColumns(ZIV_C_CHAR, ZIV_C_DOUBLE) | BulkColumns(ZIV_C_INTERVAL_DAY, ZIV_C_INTERVAL_YEAR_TO_MONTH);
    inline constexpr std::uint64_t BULK_BINARY_ROW =
        BulkColumn(ZIV_C_CHAR) | BulkColumn(ZIV_C_WCHAR) | BulkColumn(ZIV_C_BINARY);
    inline constexpr std::uint64_t BULK_TEXT_ROW = BULK_BINARY_ROW;
    inline constexpr std::uint64_t BULK_DAY_TIME_C =
        BulkColumns(ZIV_C_INTERVAL_DAY, ZIV_C_INTERVAL_MINUTE_TO_SECOND) | BulkColumn(ZIV_C_INTERVAL_SECOND);
    inline constexpr std::uint64_t BULK_YEAR_MONTH_C =
        BulkColumn(ZIV_C_INTERVAL_MONTH) | BulkColumn(ZIV_C_INTERVAL_YEAR) | BulkColumn(ZIV_C_INTERVAL_YEAR_TO_MONTH);
    inline constexpr std::uint64_t BULK_INTEGER_C = BulkColumns(ZIV_C_STINYINT, ZIV_C_LONG);
    inline constexpr std::uint64_t BULK_DAY_TIME_SINGLE_ROW =
        BULK_TEXT_ROW | BulkColumn(ZIV_C_NUMERIC) | BULK_INTEGER_C | BULK_DAY_TIME_C;
    inline constexpr std::uint64_t BULK_YEAR_MONTH_SINGLE_ROW =
        BULK_TEXT_ROW | BulkColumn(ZIV_C_NUMERIC) | BULK_INTEGER_C | BULK_YEAR_MONTH_C;

    // Row by SQL type (index: type - 39).
    inline constexpr std::array<std::uint64_t, 42> BULK_BUILDER_ROWS = {
        BULK_CHAR_ROW,                                                                  // 39 CHAR
        BULK_CHAR_ROW,                                                                  // 40 VARCHAR
        BulkColumns(ZIV_C_CHAR, ZIV_C_GUID),                                            // 41 LONGVARCHAR
        BULK_CHAR_ROW,                                                                  // 42 WCHAR
        BULK_CHAR_ROW,                                                                  // 43 WVARCHAR
        BULK_CHAR_ROW,                                                                  // 44 WLONGVARCHAR
        BULK_NUMBER_ROW,                                                                // 45 BIT
        BULK_BINARY_ROW,                                                                // 46 BINARY
        BULK_BINARY_ROW,                                                                // 47 VARBINARY
        BULK_BINARY_ROW,                                                                // 48 LONGVARBINARY
        BULK_NUMBER_ROW & ~BulkColumn(ZIV_C_LONG),                                      // 49 NUMERIC
        BULK_NUMBER_ROW & ~BulkColumn(ZIV_C_LONG),                                      // 50 DECIMAL
        BULK_NUMBER_ROW,                                                                // 51 STINYINT
        BULK_NUMBER_ROW,                                                                // 52 UTINYINT
        BULK_NUMBER_ROW,                                                                // 53 SSMALLINT
        BULK_NUMBER_ROW,                                                                // 54 USMALLINT
        BULK_NUMBER_ROW & ~BulkColumn(ZIV_C_INTERVAL_MINUTE_TO_SECOND),                 // 55 SINTEGER
        BULK_NUMBER_ROW,                                                                // 56 UINTEGER
        BULK_NUMBER_ROW,                                                                // 57 SBIGINT
        BULK_NUMBER_ROW,                                                                // 58 UBIGINT
        BULK_NUMBER_ROW,                                                                // 59 REAL
        BULK_NUMBER_ROW,                                                                // 60 FLOAT
        BULK_NUMBER_ROW,                                                                // 61 DOUBLE
        BULK_TEXT_ROW | BulkColumn(ZIV_C_TYPE_DATE) | BulkColumn(ZIV_C_TYPE_TIMESTAMP), // 62 TYPE_DATE
        BULK_TEXT_ROW | BulkColumn(ZIV_C_TYPE_TIME) | BulkColumn(ZIV_C_TYPE_TIMESTAMP), // 63 TYPE_TIME
        BULK_TEXT_ROW | BulkColumns(ZIV_C_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP),             // 64 TYPE_TIMESTAMP
        BULK_DAY_TIME_SINGLE_ROW,                                                       // 65 INTERVAL_DAY
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 66 INTERVAL_DAY_TO_HOUR
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 67 INTERVAL_DAY_TO_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 68 INTERVAL_DAY_TO_SECOND
        BULK_DAY_TIME_SINGLE_ROW,                                                       // 69 INTERVAL_HOUR
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 70 INTERVAL_HOUR_TO_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 71 INTERVAL_HOUR_TO_SECOND
        BULK_DAY_TIME_SINGLE_ROW & ~BulkColumn(ZIV_C_TINYINT),                          // 72 INTERVAL_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                                                // 73 INTERVAL_MINUTE_TO_SECOND
        BULK_YEAR_MONTH_SINGLE_ROW,                                                     // 74 INTERVAL_MONTH
        BULK_DAY_TIME_SINGLE_ROW,                                                       // 75 INTERVAL_SECOND
        BULK_YEAR_MONTH_SINGLE_ROW,                                                     // 76 INTERVAL_YEAR
        BULK_TEXT_ROW | BULK_YEAR_MONTH_C,                                              // 77 INTERVAL_YEAR_TO_MONTH
        BULK_TEXT_ROW | BulkColumn(ZIV_C_GUID),                                         // 78 GUID
        0,                                                                              // 79 NOTYPE
        0,                                                                              // 80 CUSTOM
    };
    static_assert(BULK_BUILDER_ROWS.size() == LAST_BULK_SQL_TYPE - FIRST_BULK_SQL_TYPE + 1);

    constexpr bool IsBulkCell(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        return (FIRST_BULK_SQL_TYPE <= in_sqlType) && (in_sqlType <= LAST_BULK_SQL_TYPE) && (0 <= in_cType) &&
               (in_cType < 64) && (0 != (BULK_BUILDER_ROWS[in_sqlType - FIRST_BULK_SQL_TYPE] & BulkColumn(in_cType)));
    }

    constexpr std::int32_t CountBulkCells(std::int32_t in_firstSql, std::int32_t in_lastSql)
    {
        std::int32_t count = 0;
        for (std::int32_t s = in_firstSql; s <= in_lastSql; ++s)
        {
            for (std::int32_t c = 0; c < BULK_BUILDER_COLUMNS; ++c)
            {
                count += IsBulkCell(s, c) ? 1 : 0;
            }
        }
        return count;
    }
    static_assert(CountBulkCells(ZIV_SQL_CHAR, ZIV_SQL_WLONGVARCHAR) == 205);
    static_assert(CountBulkCells(ZIV_SQL_BIT, ZIV_SQL_DECIMAL) == 100);
    static_assert(CountBulkCells(ZIV_SQL_STINYINT, ZIV_SQL_FLOAT) == 309);
    static_assert(CountBulkCells(ZIV_SQL_DOUBLE, ZIV_SQL_CUSTOM) == 270);

    // What a cell's builder copies into its functor: the state kinds of the single-value
    // converters, read from the metadata the same way, with the connection as the flags source
    // whose answers are kept.
    using BulkStateKind = Support::SqlToCStateKind;

    constexpr BulkStateKind GetBulkStateKind(std::int32_t in_sql, std::int32_t in_c)
    {
        return Support::GetSqlToCStateKind(in_sql, in_c);
    }

    template <std::int32_t S, std::int32_t C>
    auto MakeBulkFunctorArgs(DSIConnection& in_connection, const Support::SqlTypeMetadata& in_sqlMeta,
                             const Support::SqlCTypeMetadata& in_cMeta)
    {
        Support::IConversionFlagsSource& connectionFlags = in_connection;
        return Support::MakeSqlToCFunctorArgs<S, C>(in_sqlMeta, in_cMeta, &connectionFlags);
    }

    template <typename Functor, typename Tuple>
    struct IsConstructibleFromTuple;
    template <typename Functor, typename... Args>
    struct IsConstructibleFromTuple<Functor, std::tuple<Args...>> : std::is_constructible<Functor, Args...>
    {
    };

    template <typename Functor, typename Tuple>
    Support::AutoPtr<Support::ISqlToCBulkConverter> NewBulkConverter(Tuple&& in_args)
    {
        return std::apply(
            [](auto&&... in_values)
            {
                return Support::AutoPtr<Support::ISqlToCBulkConverter>(
                    new Support::SqlToCBulkConverter<Functor, 0>(std::forward<decltype(in_values)>(in_values)...));
            },
            std::forward<Tuple>(in_args));
    }

    template <std::int32_t S, std::int32_t C>
    using BulkFunctor = Support::SqlToCFunctorType<S, C>;

    template <std::int32_t S, std::int32_t C>
    using BulkFunctorArgs = decltype(MakeBulkFunctorArgs<S, C>(std::declval<DSIConnection&>(),
                                                               std::declval<const Support::SqlTypeMetadata&>(),
                                                               std::declval<const Support::SqlCTypeMetadata&>()));

    template <std::int32_t S, std::int32_t C>
    constexpr bool TakesBulkStateArgs()
    {
        return IsConstructibleFromTuple<BulkFunctor<S, C>, BulkFunctorArgs<S, C>>::value;
    }

    // Whether the cell's functor type has been defined and takes its state kind's values.
    template <std::int32_t S, std::int32_t C>
    constexpr bool IsBulkFunctorAvailable()
    {
        if constexpr (requires { sizeof(BulkFunctor<S, C>); })
        {
            return TakesBulkStateArgs<S, C>();
        }
        else
        {
            return false;
        }
    }

    template <std::int32_t S, std::int32_t C>
    Support::AutoPtr<Support::ISqlToCBulkConverter> BuildBulkCell(DSIConnection& in_connection,
                                                                  const Support::SqlTypeMetadata& in_sqlMeta,
                                                                  const Support::SqlCTypeMetadata& in_cMeta)
    {
        return NewBulkConverter<BulkFunctor<S, C>>(MakeBulkFunctorArgs<S, C>(in_connection, in_sqlMeta, in_cMeta));
    }

    // The character copies of rows 39..44 x (SQL_C_CHAR, SQL_C_WCHAR); defined with the
    // character rows. Null when the character functors are not available.
    SqlToCBulkBuilderFunc GetCharacterCopyBuilder();

    // The builders of one row; cells without a builder are null.
    using BulkBuilderRow = std::array<SqlToCBulkBuilderFunc, BULK_BUILDER_COLUMNS>;

    template <std::int32_t S, std::int32_t C>
    constexpr SqlToCBulkBuilderFunc MakeBulkBuilderCell()
    {
        if constexpr (IsBulkCell(S, C) && (GetBulkStateKind(S, C) != BulkStateKind::CharacterCopy))
        {
            if constexpr (IsBulkFunctorAvailable<S, C>())
            {
                return &BuildBulkCell<S, C>;
            }
        }
        return nullptr;
    }

    template <std::int32_t S, std::int32_t... Cs>
    constexpr BulkBuilderRow MakeBulkBuilderRow(std::integer_sequence<std::int32_t, Cs...>)
    {
        return BulkBuilderRow{MakeBulkBuilderCell<S, Cs>()...};
    }

    template <std::int32_t S>
    constexpr BulkBuilderRow MakeBulkBuilderRow()
    {
        return MakeBulkBuilderRow<S>(std::make_integer_sequence<std::int32_t, BULK_BUILDER_COLUMNS>());
    }

    // Per range translation unit: the builder of a cell of its rows (null for any other).
    SqlToCBulkBuilderFunc GetBulkBuilder39To44(std::int32_t in_sqlType, std::int32_t in_cType);
    SqlToCBulkBuilderFunc GetBulkBuilder45To50(std::int32_t in_sqlType, std::int32_t in_cType);
    SqlToCBulkBuilderFunc GetBulkBuilder51To60(std::int32_t in_sqlType, std::int32_t in_cType);
    SqlToCBulkBuilderFunc GetBulkBuilder61To80(std::int32_t in_sqlType, std::int32_t in_cType);
}

#endif
