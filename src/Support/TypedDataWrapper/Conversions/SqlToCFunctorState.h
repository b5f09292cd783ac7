// Which (SQL type, C type) pairs convert value by value, and what the functor of each pair copies
// out of the two type metadata when its converter is made.
//
// SQL_TO_C_ROWS is the SQL-to-C conversion matrix: one mask of C type columns per SQL type
// CHAR..GUID. GetSqlToCStateKind names the values a cell's functor is constructed from, in
// constructor-argument order, and MakeSqlToCFunctorArgs reads them once from the metadata (and,
// for the text-flag kinds, from the conversion-flags sources). Nothing here includes a functor
// family: the converter families (SqlToCCreatorRows.h) pair these values with their functors.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTORSTATE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTORSTATE_H

#include "Support/EncodingType.h"
#include "Support/IConversionFlagsSource.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>

namespace Drovo::Support
{
    // C type columns 0..34 of one SQL type's row.
    constexpr std::uint64_t SqlToCColumns(std::int32_t in_first, std::int32_t in_last)
    {
        std::uint64_t mask = 0;
        for (std::int32_t c = in_first; c <= in_last; ++c)
        {
            mask |= (std::uint64_t{1} << c);
        }
        return mask;
    }
    constexpr std::uint64_t SqlToCColumn(std::int32_t in_c)
    {
        return std::uint64_t{1} << in_c;
    }

    inline constexpr std::int32_t FIRST_SQL_TO_C_SOURCE = ZIV_SQL_CHAR;
    inline constexpr std::int32_t LAST_SQL_TO_C_SOURCE = ZIV_SQL_GUID;
    inline constexpr std::int32_t SQL_TO_C_COLUMN_COUNT = ZIV_C_GUID + 1;

    namespace SqlToCMasks
    {
        inline constexpr std::uint64_t TEXT = SqlToCColumn(ZIV_C_CHAR) | SqlToCColumn(ZIV_C_WCHAR);
        inline constexpr std::uint64_t TEXT_BINARY = TEXT | SqlToCColumn(ZIV_C_BINARY);
        inline constexpr std::uint64_t INTEGERS = SqlToCColumns(ZIV_C_STINYINT, ZIV_C_LONG);
        inline constexpr std::uint64_t DAY_TIME =
            SqlToCColumns(ZIV_C_INTERVAL_DAY, ZIV_C_INTERVAL_MINUTE_TO_SECOND) | SqlToCColumn(ZIV_C_INTERVAL_SECOND);
        inline constexpr std::uint64_t YEAR_MONTH = SqlToCColumn(ZIV_C_INTERVAL_MONTH) |
                                                    SqlToCColumn(ZIV_C_INTERVAL_YEAR) |
                                                    SqlToCColumn(ZIV_C_INTERVAL_YEAR_TO_MONTH);
        // Every C type up to GUID.
        inline constexpr std::uint64_t CHARACTER = SqlToCColumns(ZIV_C_CHAR, ZIV_C_GUID);
        // The text, BIT, BINARY, NUMERIC, integer, FLOAT, DOUBLE and interval columns.
        inline constexpr std::uint64_t NUMBER = SqlToCColumns(ZIV_C_CHAR, ZIV_C_DOUBLE) | DAY_TIME | YEAR_MONTH;
        inline constexpr std::uint64_t DAY_TIME_SINGLE =
            TEXT_BINARY | SqlToCColumn(ZIV_C_NUMERIC) | INTEGERS | DAY_TIME;
        inline constexpr std::uint64_t YEAR_MONTH_SINGLE =
            TEXT_BINARY | SqlToCColumn(ZIV_C_NUMERIC) | INTEGERS | YEAR_MONTH;
        inline constexpr std::uint64_t DAY_TIME_MULTI = TEXT_BINARY | DAY_TIME;
        inline constexpr std::uint64_t YEAR_MONTH_MULTI = TEXT_BINARY | YEAR_MONTH;
    }

    // Row by SQL type (index: type - CHAR). The holes are the pairs that have no conversion body:
    // VARCHAR and the wide types to C LONG, SINTEGER to C INTERVAL MINUTE TO SECOND and INTERVAL
    // MINUTE to C TINYINT.
    inline constexpr std::array<std::uint64_t, LAST_SQL_TO_C_SOURCE - FIRST_SQL_TO_C_SOURCE + 1> SQL_TO_C_ROWS = {
        SqlToCMasks::CHARACTER,                                                                        // CHAR
        SqlToCMasks::CHARACTER & ~SqlToCColumn(ZIV_C_LONG),                                            // VARCHAR
        SqlToCMasks::CHARACTER,                                                                        // LONGVARCHAR
        SqlToCMasks::CHARACTER & ~SqlToCColumn(ZIV_C_LONG),                                            // WCHAR
        SqlToCMasks::CHARACTER & ~SqlToCColumn(ZIV_C_LONG),                                            // WVARCHAR
        SqlToCMasks::CHARACTER & ~SqlToCColumn(ZIV_C_LONG),                                            // WLONGVARCHAR
        SqlToCMasks::NUMBER,                                                                           // BIT
        SqlToCMasks::TEXT_BINARY,                                                                      // BINARY
        SqlToCMasks::TEXT_BINARY,                                                                      // VARBINARY
        SqlToCMasks::TEXT_BINARY,                                                                      // LONGVARBINARY
        SqlToCMasks::NUMBER,                                                                           // NUMERIC
        SqlToCMasks::NUMBER,                                                                           // DECIMAL
        SqlToCMasks::NUMBER,                                                                           // STINYINT
        SqlToCMasks::NUMBER,                                                                           // UTINYINT
        SqlToCMasks::NUMBER,                                                                           // SSMALLINT
        SqlToCMasks::NUMBER,                                                                           // USMALLINT
        SqlToCMasks::NUMBER & ~SqlToCColumn(ZIV_C_INTERVAL_MINUTE_TO_SECOND),                          // SINTEGER
        SqlToCMasks::NUMBER,                                                                           // UINTEGER
        SqlToCMasks::NUMBER,                                                                           // SBIGINT
        SqlToCMasks::NUMBER,                                                                           // UBIGINT
        SqlToCMasks::NUMBER,                                                                           // REAL
        SqlToCMasks::NUMBER,                                                                           // FLOAT
        SqlToCMasks::NUMBER,                                                                           // DOUBLE
        SqlToCMasks::TEXT_BINARY | SqlToCColumn(ZIV_C_TYPE_DATE) | SqlToCColumn(ZIV_C_TYPE_TIMESTAMP), // DATE
        SqlToCMasks::TEXT_BINARY | SqlToCColumn(ZIV_C_TYPE_TIME) | SqlToCColumn(ZIV_C_TYPE_TIMESTAMP), // TIME
        SqlToCMasks::TEXT_BINARY | SqlToCColumns(ZIV_C_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP),               // TIMESTAMP
        SqlToCMasks::DAY_TIME_SINGLE,                                                                  // INTERVAL DAY
        SqlToCMasks::DAY_TIME_MULTI,                                                                   // DAY TO HOUR
        SqlToCMasks::DAY_TIME_MULTI,                                                                   // DAY TO MINUTE
        SqlToCMasks::DAY_TIME_MULTI,                                                                   // DAY TO SECOND
        SqlToCMasks::DAY_TIME_SINGLE,                                                                  // HOUR
        SqlToCMasks::DAY_TIME_MULTI,                                                                   // HOUR TO MINUTE
        SqlToCMasks::DAY_TIME_MULTI,                                                                   // HOUR TO SECOND
        SqlToCMasks::DAY_TIME_SINGLE & ~SqlToCColumn(ZIV_C_TINYINT),                                   // MINUTE
        SqlToCMasks::DAY_TIME_MULTI,                         // MINUTE TO SECOND
        SqlToCMasks::YEAR_MONTH_SINGLE,                      // MONTH
        SqlToCMasks::DAY_TIME_SINGLE,                        // SECOND
        SqlToCMasks::YEAR_MONTH_SINGLE,                      // YEAR
        SqlToCMasks::YEAR_MONTH_MULTI,                       // YEAR TO MONTH
        SqlToCMasks::TEXT_BINARY | SqlToCColumn(ZIV_C_GUID), // GUID
    };

    constexpr bool IsSqlToCCell(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        return (FIRST_SQL_TO_C_SOURCE <= in_sqlType) && (in_sqlType <= LAST_SQL_TO_C_SOURCE) && (0 <= in_cType) &&
               (in_cType < SQL_TO_C_COLUMN_COUNT) &&
               (0 !=
                (SQL_TO_C_ROWS[static_cast<std::size_t>(in_sqlType - FIRST_SQL_TO_C_SOURCE)] & SqlToCColumn(in_cType)));
    }

    constexpr std::size_t CountSqlToCCells(std::int32_t in_firstSql, std::int32_t in_lastSql)
    {
        std::size_t count = 0;
        for (std::int32_t s = in_firstSql; s <= in_lastSql; ++s)
        {
            for (std::int32_t c = 0; c < SQL_TO_C_COLUMN_COUNT; ++c)
            {
                count += IsSqlToCCell(s, c) ? 1 : 0;
            }
        }
        return count;
    }
    inline constexpr std::size_t SQL_TO_C_CELL_COUNT = CountSqlToCCells(FIRST_SQL_TO_C_SOURCE, LAST_SQL_TO_C_SOURCE);
    static_assert(887 == SQL_TO_C_CELL_COUNT);

    // What a cell's functor is constructed from, in constructor-argument order.
    enum class SqlToCStateKind
    {
        CharacterCopy,             // chosen by the two encodings: identity copy (capacity) or transcoder
        Nothing,                   // ()
        Capacity,                  // (target capacity)
        SourceEncoding,            // (source encoding)
        PrecisionScale,            // (target precision, target scale)
        EncPrecisionScale,         // (source encoding, target precision, target scale)
        TargetPrecision,           // (target precision)
        EncTargetPrecision,        // (source encoding, target precision)
        IntervalParse,             // (target leading precision, target precision)
        EncIntervalParse,          // (target leading precision, source encoding, target precision)
        DmEncCapacity,             // (driver manager's wide encoding, target capacity)
        CapacityDmEnc,             // (target capacity, driver manager's wide encoding)
        LeadingPrecision,          // (target leading precision)
        LeadingPrecisionPrecision, // (target leading precision, target precision)
        NumericText,               // (keep-leading-zero, truncate-zero)
        EncNumericText,            // (target encoding, keep-leading-zero, truncate-zero)
        CapacityTargetEnc,         // (target capacity, target encoding)
        TargetEncoding,            // (target encoding)
        TimeText,                  // (source precision, keep-fraction-zero)
        EncTimeText,               // (source precision, target encoding, keep-fraction-zero)
        SourcePrecision,           // (source precision)
        IntervalText,              // (source leading precision, source precision, capacity, pad)
        EncIntervalText,           // (source leading precision, source precision, capacity, DM encoding, pad)
        IntervalNumeric,           // (target precision, target scale, source leading precision, source precision)
        IntervalToInterval,        // (target leading precision or 2, source leading precision)
    };

    constexpr bool IsIntervalCType(std::int32_t in_c)
    {
        return (ZIV_C_INTERVAL_DAY <= in_c) && (in_c <= ZIV_C_INTERVAL_YEAR_TO_MONTH);
    }

    // Only meaningful for cells of the matrix.
    constexpr SqlToCStateKind GetSqlToCStateKind(std::int32_t in_sql, std::int32_t in_c)
    {
        using K = SqlToCStateKind;
        if (in_sql <= ZIV_SQL_WLONGVARCHAR)
        {
            const bool wide = (ZIV_SQL_WCHAR <= in_sql);
            if ((ZIV_C_CHAR == in_c) || (ZIV_C_WCHAR == in_c))
                return K::CharacterCopy;
            if (ZIV_C_BINARY == in_c)
                return K::Capacity;
            if (ZIV_C_NUMERIC == in_c)
                return wide ? K::EncPrecisionScale : K::PrecisionScale;
            if (ZIV_C_TYPE_TIMESTAMP == in_c)
                return wide ? K::EncTargetPrecision : K::TargetPrecision;
            if (IsIntervalCType(in_c))
                return wide ? K::EncIntervalParse : K::IntervalParse;
            return wide ? K::SourceEncoding : K::Nothing;
        }
        if (ZIV_SQL_BIT == in_sql)
        {
            if (ZIV_C_WCHAR == in_c)
                return K::CapacityDmEnc;
            if (IsCSingleFieldIntervalType(in_c))
                return K::LeadingPrecision;
            if (IsIntervalCType(in_c) || (ZIV_C_BIT == in_c))
                return K::Nothing;
            return K::Capacity;
        }
        if (in_sql <= ZIV_SQL_LONGVARBINARY)
        {
            return (ZIV_C_WCHAR == in_c) ? K::DmEncCapacity : K::Capacity;
        }
        if (in_sql <= ZIV_SQL_DOUBLE)
        {
            const bool exact = (in_sql <= ZIV_SQL_DECIMAL);
            const bool approximate = (ZIV_SQL_REAL <= in_sql);
            if (ZIV_C_CHAR == in_c)
                return exact ? K::NumericText : (approximate ? K::Nothing : K::Capacity);
            if (ZIV_C_WCHAR == in_c)
                return exact ? K::EncNumericText : (approximate ? K::TargetEncoding : K::CapacityTargetEnc);
            if (ZIV_C_BINARY == in_c)
                return K::Capacity;
            if (ZIV_C_NUMERIC == in_c)
                return K::PrecisionScale;
            if (IsCSingleFieldIntervalType(in_c))
                return (exact || approximate) ? K::LeadingPrecisionPrecision : K::LeadingPrecision;
            return K::Nothing;
        }
        if (ZIV_C_BINARY == in_c)
            return K::Capacity;
        if (ZIV_SQL_TYPE_DATE == in_sql)
            return (ZIV_C_WCHAR == in_c) ? K::TargetEncoding : K::Nothing;
        if ((ZIV_SQL_TYPE_TIME == in_sql) || (ZIV_SQL_TYPE_TIMESTAMP == in_sql))
        {
            if (ZIV_C_CHAR == in_c)
                return K::TimeText;
            if (ZIV_C_WCHAR == in_c)
                return K::EncTimeText;
            if (ZIV_C_TYPE_TIMESTAMP == in_c)
                return (ZIV_SQL_TYPE_TIME == in_sql) ? K::TargetPrecision : K::SourcePrecision;
            // TIME to TIME, TIMESTAMP to DATE and TIME: nothing the conversion reads.
            return K::Nothing;
        }
        if (ZIV_SQL_GUID == in_sql)
        {
            if (ZIV_C_GUID == in_c)
                return K::Nothing;
            return (ZIV_C_WCHAR == in_c) ? K::DmEncCapacity : K::Capacity;
        }
        // The interval rows.
        if (ZIV_C_CHAR == in_c)
            return K::IntervalText;
        if (ZIV_C_WCHAR == in_c)
            return K::EncIntervalText;
        if (ZIV_C_NUMERIC == in_c)
            return K::IntervalNumeric;
        if (IsCIntegerType(in_c))
            return K::Capacity;
        return K::IntervalToInterval;
    }

    template <std::size_t Size>
    class SameLayoutCopyFunctor;

    // The functor type of a cell: the pair's SqlToCFunctor, except where the conversion family
    // declares the pair a plain copy of a value that already has the C layout.
    template <std::int32_t S, std::int32_t C>
    struct SqlToCFunctorOf
    {
        using type = SqlToCFunctor<S, C, void>;
    };
    template <>
    struct SqlToCFunctorOf<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_DATE>
    {
        using type = SameLayoutCopyFunctor<6>;
    };

    template <std::int32_t S, std::int32_t C>
    using SqlToCFunctorType = typename SqlToCFunctorOf<S, C>::type;

    // The capacity a conversion offers its functor: the fixed size of a fixed-size C type, else
    // the octet length the application gave. A negative length is never taken as a size: it
    // offers no room at all.
    inline std::int64_t GetTargetCapacity(const SqlCTypeMetadata& in_metadata)
    {
        const std::int64_t capacity = in_metadata.IsFixedLength()
                                          ? static_cast<std::int64_t>(in_metadata.GetFixedOctetLength())
                                          : in_metadata.GetOctetLength();
        return (capacity < 0) ? 0 : capacity;
    }

    // The flags source of the factory that made the metadata, or null.
    inline IConversionFlagsSource* GetMetadataFlagsSource(const SqlTypeMetadata& in_sqlMeta)
    {
        SqlTypeMetadataFactory* factory = in_sqlMeta.GetFactory();
        return (nullptr == factory) ? nullptr : factory->GetOwner();
    }

    // One text flag: the metadata factory's answer first, then in_flags' answer, which replaces
    // it; no source at all leaves the flag off.
    inline bool AskConversionFlag(const SqlTypeMetadata& in_sqlMeta, IConversionFlagsSource* in_flags,
                                  bool (IConversionFlagsSource::*in_question)())
    {
        bool flag = false;
        if (IConversionFlagsSource* metadataFlags = GetMetadataFlagsSource(in_sqlMeta))
        {
            flag = (metadataFlags->*in_question)();
        }
        if (nullptr != in_flags)
        {
            flag = (in_flags->*in_question)();
        }
        return flag;
    }

    // The constructor arguments of a cell's functor. in_flags is the source whose answers replace
    // those of the metadata's factory (a converter factory's flags source, a connection); null
    // keeps the metadata factory's answers.
    template <std::int32_t S, std::int32_t C>
    auto MakeSqlToCFunctorArgs(const SqlTypeMetadata& in_sqlMeta, const SqlCTypeMetadata& in_cMeta,
                               IConversionFlagsSource* in_flags)
    {
        using K = SqlToCStateKind;
        constexpr K kind = GetSqlToCStateKind(S, C);
        static_assert(K::CharacterCopy != kind, "character copies are chosen when the converter is made");
        if constexpr (K::Nothing == kind)
        {
            return std::tuple<>();
        }
        else if constexpr (K::Capacity == kind)
        {
            return std::tuple<std::int64_t>(GetTargetCapacity(in_cMeta));
        }
        else if constexpr (K::SourceEncoding == kind)
        {
            return std::tuple<EncodingType>(in_sqlMeta.GetEncoding());
        }
        else if constexpr (K::PrecisionScale == kind)
        {
            return std::tuple<std::int16_t, std::int16_t>(in_cMeta.GetPrecision(), in_cMeta.GetScale());
        }
        else if constexpr (K::EncPrecisionScale == kind)
        {
            return std::tuple<EncodingType, std::int16_t, std::int16_t>(in_sqlMeta.GetEncoding(),
                                                                        in_cMeta.GetPrecision(), in_cMeta.GetScale());
        }
        else if constexpr (K::TargetPrecision == kind)
        {
            return std::tuple<std::int16_t>(in_cMeta.GetPrecision());
        }
        else if constexpr (K::EncTargetPrecision == kind)
        {
            return std::tuple<EncodingType, std::int16_t>(in_sqlMeta.GetEncoding(), in_cMeta.GetPrecision());
        }
        else if constexpr (K::IntervalParse == kind)
        {
            return std::tuple<std::uint64_t, std::int16_t>(in_cMeta.GetLengthOrIntervalPrecision(),
                                                           in_cMeta.GetPrecision());
        }
        else if constexpr (K::EncIntervalParse == kind)
        {
            return std::tuple<std::uint64_t, EncodingType, std::int16_t>(
                in_cMeta.GetLengthOrIntervalPrecision(), in_sqlMeta.GetEncoding(), in_cMeta.GetPrecision());
        }
        else if constexpr (K::DmEncCapacity == kind)
        {
            return std::tuple<EncodingType, std::int64_t>(drovo_wstring::GetDriverManagerEncoding(),
                                                          GetTargetCapacity(in_cMeta));
        }
        else if constexpr (K::CapacityDmEnc == kind)
        {
            return std::tuple<std::int64_t, EncodingType>(GetTargetCapacity(in_cMeta),
                                                          drovo_wstring::GetDriverManagerEncoding());
        }
        else if constexpr (K::LeadingPrecision == kind)
        {
            return std::tuple<std::uint64_t>(in_cMeta.GetLengthOrIntervalPrecision());
        }
        else if constexpr (K::LeadingPrecisionPrecision == kind)
        {
            return std::tuple<std::uint64_t, std::int16_t>(in_cMeta.GetLengthOrIntervalPrecision(),
                                                           in_cMeta.GetPrecision());
        }
        else if constexpr ((K::NumericText == kind) || (K::EncNumericText == kind))
        {
            // Both answers of the metadata's factory come before both of in_flags, each pair in
            // question order.
            bool keepLeadingZero = false;
            bool truncateZero = false;
            if (IConversionFlagsSource* metadataFlags = GetMetadataFlagsSource(in_sqlMeta))
            {
                keepLeadingZero = metadataFlags->KeepNumStringLeadingZero();
                truncateZero = metadataFlags->TruncateNumStringZero();
            }
            if (nullptr != in_flags)
            {
                keepLeadingZero = in_flags->KeepNumStringLeadingZero();
                truncateZero = in_flags->TruncateNumStringZero();
            }
            if constexpr (K::NumericText == kind)
            {
                return std::tuple<bool, bool>(keepLeadingZero, truncateZero);
            }
            else
            {
                return std::tuple<EncodingType, bool, bool>(in_cMeta.GetEncoding(), keepLeadingZero, truncateZero);
            }
        }
        else if constexpr (K::CapacityTargetEnc == kind)
        {
            return std::tuple<std::int64_t, EncodingType>(GetTargetCapacity(in_cMeta), in_cMeta.GetEncoding());
        }
        else if constexpr (K::TargetEncoding == kind)
        {
            return std::tuple<EncodingType>(in_cMeta.GetEncoding());
        }
        else if constexpr ((K::TimeText == kind) || (K::EncTimeText == kind))
        {
            constexpr auto question = (ZIV_SQL_TYPE_TIME == S)
                                          ? &IConversionFlagsSource::KeepTimeStringFractionZero
                                          : &IConversionFlagsSource::KeepTimestampStringFractionZero;
            const std::int16_t sourcePrecision = in_sqlMeta.GetPrecision();
            if constexpr (K::TimeText == kind)
            {
                const bool keepFractionZero = AskConversionFlag(in_sqlMeta, in_flags, question);
                return std::tuple<std::int16_t, bool>(sourcePrecision, keepFractionZero);
            }
            else
            {
                const EncodingType encoding = in_cMeta.GetEncoding();
                const bool keepFractionZero = AskConversionFlag(in_sqlMeta, in_flags, question);
                return std::tuple<std::int16_t, EncodingType, bool>(sourcePrecision, encoding, keepFractionZero);
            }
        }
        else if constexpr (K::SourcePrecision == kind)
        {
            return std::tuple<std::int16_t>(in_sqlMeta.GetPrecision());
        }
        else if constexpr ((K::IntervalText == kind) || (K::EncIntervalText == kind))
        {
            // The seconds precision is read only by the sources with a seconds field.
            const std::uint64_t sourceLeading = in_sqlMeta.GetLengthOrIntervalPrecision();
            const std::int16_t sourcePrecision = in_sqlMeta.GetPrecision();
            const std::int64_t capacity = GetTargetCapacity(in_cMeta);
            if constexpr (K::IntervalText == kind)
            {
                const bool pad =
                    AskConversionFlag(in_sqlMeta, in_flags, &IConversionFlagsSource::PadLeadingIntervalField);
                return std::tuple<std::uint64_t, std::int16_t, std::int64_t, bool>(sourceLeading, sourcePrecision,
                                                                                   capacity, pad);
            }
            else
            {
                const EncodingType encoding = drovo_wstring::GetDriverManagerEncoding();
                const bool pad =
                    AskConversionFlag(in_sqlMeta, in_flags, &IConversionFlagsSource::PadLeadingIntervalField);
                return std::tuple<std::uint64_t, std::int16_t, std::int64_t, EncodingType, bool>(
                    sourceLeading, sourcePrecision, capacity, encoding, pad);
            }
        }
        else if constexpr (K::IntervalNumeric == kind)
        {
            return std::tuple<std::int16_t, std::int16_t, std::uint64_t, std::int16_t>(
                in_cMeta.GetPrecision(), in_cMeta.GetScale(), in_sqlMeta.GetLengthOrIntervalPrecision(),
                in_sqlMeta.GetPrecision());
        }
        else
        {
            static_assert(K::IntervalToInterval == kind);
            // An interval asked for as SQL_C_DEFAULT reaches the cell of its own interval C type
            // with the unresolved metadata, whose leading precision is not an interval's.
            constexpr bool sameType = (S - ZIV_SQL_INTERVAL_DAY) == (C - ZIV_C_INTERVAL_DAY);
            const bool isDefault = sameType && (ZIV_C_DEFAULT == in_cMeta.GetZIVType());
            return std::tuple<std::uint64_t, std::uint64_t>(isDefault ? std::uint64_t{2}
                                                                      : in_cMeta.GetLengthOrIntervalPrecision(),
                                                            in_sqlMeta.GetLengthOrIntervalPrecision());
        }
    }

    // Where the target capacity stands among a kind's constructor arguments; -1 for the kinds
    // that capture none.
    constexpr int GetSqlToCCapacityIndex(SqlToCStateKind in_kind)
    {
        switch (in_kind)
        {
            case SqlToCStateKind::Capacity:
            case SqlToCStateKind::CapacityDmEnc:
            case SqlToCStateKind::CapacityTargetEnc:
                return 0;
            case SqlToCStateKind::DmEncCapacity:
                return 1;
            case SqlToCStateKind::IntervalText:
            case SqlToCStateKind::EncIntervalText:
                return 2;
            default:
                return -1;
        }
    }

    // Which of the four character copies a text-to-text cell gets: equal encodings copy code
    // units as they stand (by the width of one unit), any difference transcodes.
    enum class CharacterCopyKind
    {
        Transcode,
        Identity1,
        Identity2,
        Identity4,
    };
    CharacterCopyKind GetCharacterCopyKind(EncodingType in_sourceEncoding, EncodingType in_targetEncoding);
}

#endif
