// The creators of the SQL-to-C table, generated per row of the conversion matrix
// (SqlToCFunctorState.h). Included only by the converter families' source files, each of which
// instantiates the rows of its own SQL types: a cell whose functor its family does not define, or
// cannot construct from the cell's state values, fails to build.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCREATORROWS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCREATORROWS_H

#include "Support/TypedDataWrapper/Conversions/SqlToCConverter.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/ConverterCreators.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace Drovo::Support
{
    template <typename Functor, typename Tuple>
    AutoPtr<ISqlToCConverter> NewSqlToCConverter(Tuple&& in_args)
    {
        return std::apply(
            [](auto&&... in_values) {
                return AutoPtr<ISqlToCConverter>(
                    new SqlToCConverter<Functor>(std::forward<decltype(in_values)>(in_values)...));
            },
            std::forward<Tuple>(in_args));
    }

    // The creator of one cell: reads the functor's state once and builds the converter.
    template <std::int32_t S, std::int32_t C>
    AutoPtr<ISqlToCConverter> CreateSqlToCConverter(SqlTypeMetadata* in_sourceMetadata,
                                                    SqlCTypeMetadata* in_targetMetadata,
                                                    IConversionFlagsSource* in_flags)
    {
        constexpr int capacityIndex = GetSqlToCCapacityIndex(GetSqlToCStateKind(S, C));
        if constexpr (0 <= capacityIndex)
        {
            using Args = decltype(MakeSqlToCFunctorArgs<S, C>(*in_sourceMetadata, *in_targetMetadata, in_flags));
            return AutoPtr<ISqlToCConverter>(new CapacityBoundSqlToCConverter<SqlToCFunctorType<S, C>, Args,
                                                                              static_cast<std::size_t>(capacityIndex)>(
                MakeSqlToCFunctorArgs<S, C>(*in_sourceMetadata, *in_targetMetadata, in_flags)));
        }
        else
        {
            return NewSqlToCConverter<SqlToCFunctorType<S, C>>(
                MakeSqlToCFunctorArgs<S, C>(*in_sourceMetadata, *in_targetMetadata, in_flags));
        }
    }

    // The creator of a cell of row S, or an entry without a creator for a column outside the row.
    template <std::int32_t S, std::int32_t C>
    constexpr SqlToCCreatorEntry MakeSqlToCCellEntry(SqlToCCreatorFunc in_characterCopy)
    {
        if constexpr (!IsSqlToCCell(S, C))
        {
            return SqlToCCreatorEntry{S, C, nullptr};
        }
        else if constexpr (SqlToCStateKind::CharacterCopy == GetSqlToCStateKind(S, C))
        {
            return SqlToCCreatorEntry{S, C, in_characterCopy};
        }
        else
        {
            return SqlToCCreatorEntry{S, C, &CreateSqlToCConverter<S, C>};
        }
    }

    // The entries of the rows First..Last, cells only, in row then column order. The character
    // rows hand in their shared text-to-text creator; the other rows have no such cell.
    template <std::int32_t First, std::int32_t Last>
    class SqlToCCreatorRows
    {
    public:
        static constexpr std::size_t COUNT = CountSqlToCCells(First, Last);
        using Entries = std::array<SqlToCCreatorEntry, COUNT>;

        static constexpr Entries Make(SqlToCCreatorFunc in_characterCopy = nullptr)
        {
            Entries entries{};
            std::size_t next = 0;
            AppendRows(entries, next, in_characterCopy, std::make_integer_sequence<std::int32_t, Last - First + 1>());
            return entries;
        }

    private:
        using AllColumns = std::make_integer_sequence<std::int32_t, SQL_TO_C_COLUMN_COUNT>;

        template <std::int32_t S, std::int32_t... Cs>
        static constexpr void AppendRow(Entries& io_entries, std::size_t& io_next, SqlToCCreatorFunc in_characterCopy,
                                        std::integer_sequence<std::int32_t, Cs...>)
        {
            const std::array<SqlToCCreatorEntry, sizeof...(Cs)> row{MakeSqlToCCellEntry<S, Cs>(in_characterCopy)...};
            for (const SqlToCCreatorEntry& entry : row)
            {
                if (IsSqlToCCell(entry.m_sourceType, entry.m_targetType))
                {
                    io_entries[io_next++] = entry;
                }
            }
        }

        template <std::int32_t... Rows>
        static constexpr void AppendRows(Entries& io_entries, std::size_t& io_next, SqlToCCreatorFunc in_characterCopy,
                                         std::integer_sequence<std::int32_t, Rows...>)
        {
            (AppendRow<First + Rows>(io_entries, io_next, in_characterCopy, AllColumns()), ...);
        }
    };

    // The entries of several row ranges, one after the other.
    template <std::size_t N, std::size_t... M>
    constexpr auto JoinSqlToCEntries(const std::array<SqlToCCreatorEntry, N>& in_first,
                                     const std::array<SqlToCCreatorEntry, M>&... in_rest)
    {
        std::array<SqlToCCreatorEntry, (N + ... + M)> joined{};
        std::size_t next = 0;
        for (const SqlToCCreatorEntry& entry : in_first)
        {
            joined[next++] = entry;
        }
        (
            [&]
            {
                for (const SqlToCCreatorEntry& entry : in_rest)
                {
                    joined[next++] = entry;
                }
            }(),
            ...);
        return joined;
    }
}

#endif
