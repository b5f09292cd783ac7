// The converter factory's creator tables. A creator makes one converter for one type pair from the
// two type metadata and the factory's conversion-flags source (may be null); the caller owns the
// result. Each table is indexed [source ZIV code][target ZIV code] over the codes 0..80; an empty
// cell means the pair is not convertible.
//
// Converter families describe their pairs as data: an array of CreatorEntry per family, handed to
// the three table fillers (the family lists live in ConverterCreators.cpp). A cell should cost
// that entry and no code of its own: the cells whose conversion is the same up to run-time
// constants share one body and one creator, and the body reads the constants (the two type codes,
// sizes, ranges, encodings) when the converter is made; ConversionFunctors/CToSqlConverter.h
// shows the pattern. The fillers run once,
// in the SqlConverterFactory constructor; a family entry outside its table's ranges, or a pair
// that two entries claim, is a broken invariant and ends the process.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERTERCREATORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERTERCREATORS_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstdint>
#include <span>

namespace Drovo::Support
{
    class ICToSqlConverter;
    class IConversionFlagsSource;
    class ISqlToCConverter;
    class ISqlToSqlConverter;
    class SqlCTypeMetadata;
    class SqlTypeMetadata;

    using SqlToCCreatorFunc = AutoPtr<ISqlToCConverter> (*)(SqlTypeMetadata* in_sourceMetadata,
                                                            SqlCTypeMetadata* in_targetMetadata,
                                                            IConversionFlagsSource* in_flags);
    using CToSqlCreatorFunc = AutoPtr<ICToSqlConverter> (*)(SqlCTypeMetadata* in_sourceMetadata,
                                                            SqlTypeMetadata* in_targetMetadata,
                                                            IConversionFlagsSource* in_flags);
    using SqlToSqlCreatorFunc = AutoPtr<ISqlToSqlConverter> (*)(SqlTypeMetadata* in_sourceMetadata,
                                                                SqlTypeMetadata* in_targetMetadata,
                                                                IConversionFlagsSource* in_flags);

    // [source code][target code]; every cell starts empty.
    template <typename Creator>
    using CreatorTable = std::array<std::array<Creator, ZIV_TYPE_COUNT>, ZIV_TYPE_COUNT>;

    using SqlToCCreatorTable = CreatorTable<SqlToCCreatorFunc>;
    using CToSqlCreatorTable = CreatorTable<CToSqlCreatorFunc>;
    using SqlToSqlCreatorTable = CreatorTable<SqlToSqlCreatorFunc>;

    // One supported pair of a family.
    template <typename Creator>
    struct CreatorEntry
    {
        std::int32_t m_sourceType;
        std::int32_t m_targetType;
        Creator m_creator;
    };

    using SqlToCCreatorEntry = CreatorEntry<SqlToCCreatorFunc>;
    using CToSqlCreatorEntry = CreatorEntry<CToSqlCreatorFunc>;
    using SqlToSqlCreatorEntry = CreatorEntry<SqlToSqlCreatorFunc>;

    // Stores a family's entries. SQL-to-C: SQL source (39..80), C target (0..37); C-to-SQL the
    // other way round; SQL-to-SQL: both SQL. A null creator, a code outside those ranges or a
    // cell that is already taken ends the process.
    void StoreCreators(std::span<const SqlToCCreatorEntry> in_entries, SqlToCCreatorTable& io_table);
    void StoreCreators(std::span<const CToSqlCreatorEntry> in_entries, CToSqlCreatorTable& io_table);
    void StoreCreators(std::span<const SqlToSqlCreatorEntry> in_entries, SqlToSqlCreatorTable& io_table);

    // The table fillers: store every family of their direction. The factory constructor calls
    // them in this order: SQL-to-C, SQL-to-SQL, C-to-SQL.
    void FillSqlToCCreators(SqlToCCreatorTable& io_table);
    void FillSqlToSqlCreators(SqlToSqlCreatorTable& io_table);
    void FillCToSqlCreators(CToSqlCreatorTable& io_table);
}

#endif
