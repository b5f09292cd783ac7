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
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Drovo::DSI::Impl
{
    inline constexpr std::int32_t FIRST_BULK_SQL_TYPE = 39;
    inline constexpr std::int32_t LAST_BULK_SQL_TYPE = 80;

    // Column masks over the C types 0..34 of every SQL type 39..80.
    constexpr std::uint64_t BulkColumns(std::int32_t in_first, std::int32_t in_last)
    {
        std::uint64_t mask = 0;
        for (std::int32_t c = in_first; c <= in_last; ++c)
        {
            mask |= (std::uint64_t{ 1 } << c);
        }
        return mask;
    }
    constexpr std::uint64_t BulkColumn(std::int32_t in_c) { return std::uint64_t{ 1 } << in_c; }

    inline constexpr std::uint64_t BULK_CHAR_ROW = BulkColumns(0, 14) | BulkColumns(16, 34);
    inline constexpr std::uint64_t BULK_NUMBER_ROW = BulkColumns(0, 17) | BulkColumns(21, 33);
    inline constexpr std::uint64_t BULK_BINARY_ROW = BulkColumn(0) | BulkColumn(2) | BulkColumn(3);
    inline constexpr std::uint64_t BULK_TEXT_ROW = BULK_BINARY_ROW;
    inline constexpr std::uint64_t BULK_DAY_TIME_C = BulkColumns(21, 29) | BulkColumn(31);
    inline constexpr std::uint64_t BULK_YEAR_MONTH_C = BulkColumn(30) | BulkColumn(32) | BulkColumn(33);
    inline constexpr std::uint64_t BULK_INTEGER_C = BulkColumns(5, 15);
    inline constexpr std::uint64_t BULK_DAY_TIME_SINGLE_ROW = BULK_TEXT_ROW | BulkColumn(4) | BULK_INTEGER_C | BULK_DAY_TIME_C;
    inline constexpr std::uint64_t BULK_YEAR_MONTH_SINGLE_ROW = BULK_TEXT_ROW | BulkColumn(4) | BULK_INTEGER_C | BULK_YEAR_MONTH_C;

    // Row by SQL type (index: type - 39).
    inline constexpr std::array<std::uint64_t, 42> BULK_BUILDER_ROWS = {
        BULK_CHAR_ROW,                                           // 39 CHAR
        BULK_CHAR_ROW,                                           // 40 VARCHAR
        BulkColumns(0, 34),                                      // 41 LONGVARCHAR
        BULK_CHAR_ROW,                                           // 42 WCHAR
        BULK_CHAR_ROW,                                           // 43 WVARCHAR
        BULK_CHAR_ROW,                                           // 44 WLONGVARCHAR
        BULK_NUMBER_ROW,                                         // 45 BIT
        BULK_BINARY_ROW,                                         // 46 BINARY
        BULK_BINARY_ROW,                                         // 47 VARBINARY
        BULK_BINARY_ROW,                                         // 48 LONGVARBINARY
        BULK_NUMBER_ROW & ~BulkColumn(15),                       // 49 NUMERIC
        BULK_NUMBER_ROW & ~BulkColumn(15),                       // 50 DECIMAL
        BULK_NUMBER_ROW,                                         // 51 STINYINT
        BULK_NUMBER_ROW,                                         // 52 UTINYINT
        BULK_NUMBER_ROW,                                         // 53 SSMALLINT
        BULK_NUMBER_ROW,                                         // 54 USMALLINT
        BULK_NUMBER_ROW & ~BulkColumn(29),                       // 55 SINTEGER
        BULK_NUMBER_ROW,                                         // 56 UINTEGER
        BULK_NUMBER_ROW,                                         // 57 SBIGINT
        BULK_NUMBER_ROW,                                         // 58 UBIGINT
        BULK_NUMBER_ROW,                                         // 59 REAL
        BULK_NUMBER_ROW,                                         // 60 FLOAT
        BULK_NUMBER_ROW,                                         // 61 DOUBLE
        BULK_TEXT_ROW | BulkColumn(18) | BulkColumn(20),         // 62 TYPE_DATE
        BULK_TEXT_ROW | BulkColumn(19) | BulkColumn(20),         // 63 TYPE_TIME
        BULK_TEXT_ROW | BulkColumns(18, 20),                     // 64 TYPE_TIMESTAMP
        BULK_DAY_TIME_SINGLE_ROW,                                // 65 INTERVAL_DAY
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 66 INTERVAL_DAY_TO_HOUR
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 67 INTERVAL_DAY_TO_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 68 INTERVAL_DAY_TO_SECOND
        BULK_DAY_TIME_SINGLE_ROW,                                // 69 INTERVAL_HOUR
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 70 INTERVAL_HOUR_TO_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 71 INTERVAL_HOUR_TO_SECOND
        BULK_DAY_TIME_SINGLE_ROW & ~BulkColumn(7),               // 72 INTERVAL_MINUTE
        BULK_TEXT_ROW | BULK_DAY_TIME_C,                         // 73 INTERVAL_MINUTE_TO_SECOND
        BULK_YEAR_MONTH_SINGLE_ROW,                              // 74 INTERVAL_MONTH
        BULK_DAY_TIME_SINGLE_ROW,                                // 75 INTERVAL_SECOND
        BULK_YEAR_MONTH_SINGLE_ROW,                              // 76 INTERVAL_YEAR
        BULK_TEXT_ROW | BULK_YEAR_MONTH_C,                       // 77 INTERVAL_YEAR_TO_MONTH
        BULK_TEXT_ROW | BulkColumn(34),                          // 78 GUID
        0,                                                       // 79 NOTYPE
        0,                                                       // 80 CUSTOM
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
    static_assert(CountBulkCells(39, 44) == 205);
    static_assert(CountBulkCells(45, 50) == 100);
    static_assert(CountBulkCells(51, 60) == 309);
    static_assert(CountBulkCells(61, 80) == 270);

    // What a cell's builder copies into its functor, in constructor-argument order.
    enum class BulkStateKind
    {
        CharacterCopy,          // chosen by encodings: identity copy (element length) or transcoder
        Nothing,                // ()
        ElementLength,          // (target element length)
        SourceEncoding,         // (source encoding)
        TextPrecisionScale,     // (target precision, target scale)
        EncPrecisionScale,      // (source encoding, target precision, target scale)
        TargetPrecision,        // (target precision)
        EncTargetPrecision,     // (source encoding, target precision)
        IntervalParse,          // (target leading precision, target precision)
        EncIntervalParse,       // (target leading precision, source encoding, target precision)
        DmEncElementLength,     // (driver manager's wide encoding, target element length)
        ElementLengthDmEnc,     // (target element length, driver manager's wide encoding)
        LeadingPrecision,       // (target leading precision)
        LeadingPrecisionPrecision, // (target leading precision, target precision)
        PrecisionScale,         // (target precision, target scale)
        NumericText,            // (keep-leading-zero, truncate-zero)
        EncNumericText,         // (target encoding, keep-leading-zero, truncate-zero)
        ElementLengthTargetEnc, // (target element length, target encoding)
        TargetEncoding,         // (target encoding)
        TimeText,               // (source precision, keep-fraction-zero)
        EncTimeText,            // (source precision, target encoding, keep-fraction-zero)
        SourcePrecision,        // (source precision)
        IntervalText,           // (source leading precision, source precision, element length, pad)
        EncIntervalText,        // (source leading precision, source precision, element length, DM encoding, pad)
        IntervalNumeric,        // (target precision, target scale, source leading precision, source precision)
        IntervalToInterval,     // (target leading precision or 2, source leading precision)
    };

    constexpr bool IsSingleFieldIntervalC(std::int32_t in_c)
    {
        return (21 == in_c) || (25 == in_c) || (28 == in_c) || (30 == in_c) || (31 == in_c) || (32 == in_c);
    }
    constexpr bool IsIntervalC(std::int32_t in_c) { return (21 <= in_c) && (in_c <= 33); }
    constexpr bool IsIntegerC(std::int32_t in_c) { return (5 <= in_c) && (in_c <= 15); }
    // Only meaningful for cells that hold a builder.
    constexpr BulkStateKind GetBulkStateKind(std::int32_t in_sql, std::int32_t in_c)
    {
        using K = BulkStateKind;
        if (in_sql <= 44)
        {
            const bool wide = (42 <= in_sql);
            if ((0 == in_c) || (2 == in_c)) return K::CharacterCopy;
            if (3 == in_c) return K::ElementLength;
            if (4 == in_c) return wide ? K::EncPrecisionScale : K::TextPrecisionScale;
            if (20 == in_c) return wide ? K::EncTargetPrecision : K::TargetPrecision;
            if (IsIntervalC(in_c)) return wide ? K::EncIntervalParse : K::IntervalParse;
            return wide ? K::SourceEncoding : K::Nothing;
        }
        if (in_sql <= 50)
        {
            const bool bit = (45 == in_sql);
            const bool binary = (46 <= in_sql) && (in_sql <= 48);
            if (2 == in_c) return bit ? K::ElementLengthDmEnc : (binary ? K::DmEncElementLength : K::EncNumericText);
            if (0 == in_c) return bit || binary ? K::ElementLength : K::NumericText;
            if (3 == in_c) return K::ElementLength;
            if (IsSingleFieldIntervalC(in_c)) return bit ? K::LeadingPrecision : K::LeadingPrecisionPrecision;
            if (IsIntervalC(in_c) || (1 == in_c)) return K::Nothing;
            if (4 == in_c) return bit ? K::ElementLength : K::PrecisionScale;
            return bit ? K::ElementLength : K::Nothing;
        }
        if (in_sql <= 60)
        {
            const bool real = (59 <= in_sql);
            if (0 == in_c) return real ? K::Nothing : K::ElementLength;
            if (2 == in_c) return real ? K::TargetEncoding : K::ElementLengthTargetEnc;
            if (3 == in_c) return K::ElementLength;
            if (4 == in_c) return K::PrecisionScale;
            if (IsSingleFieldIntervalC(in_c)) return real ? K::LeadingPrecisionPrecision : K::LeadingPrecision;
            return K::Nothing;
        }
        if (61 == in_sql)
        {
            if (2 == in_c) return K::TargetEncoding;
            if (3 == in_c) return K::ElementLength;
            if (4 == in_c) return K::PrecisionScale;
            if (IsSingleFieldIntervalC(in_c)) return K::LeadingPrecisionPrecision;
            return K::Nothing;
        }
        if (3 == in_c) return K::ElementLength;
        if (62 == in_sql) return (2 == in_c) ? K::TargetEncoding : K::Nothing;
        if ((63 == in_sql) || (64 == in_sql))
        {
            if (0 == in_c) return K::TimeText;
            if (2 == in_c) return K::EncTimeText;
            if ((64 == in_sql) && (20 == in_c)) return K::SourcePrecision;
            return K::TargetPrecision;
        }
        if (78 == in_sql) return (2 == in_c) ? K::DmEncElementLength : K::ElementLength;
        // The interval rows.
        if (0 == in_c) return K::IntervalText;
        if (2 == in_c) return K::EncIntervalText;
        if (4 == in_c) return K::IntervalNumeric;
        if (IsIntegerC(in_c)) return K::ElementLength;
        return K::IntervalToInterval;
    }

    // The target's element length: its fixed size when it has one, else the declared length.
    inline std::int64_t GetElementLength(const Support::SqlCTypeMetadata& in_cMeta)
    {
        return in_cMeta.IsFixedLength() ? static_cast<std::int64_t>(in_cMeta.GetFixedOctetLength())
                                        : in_cMeta.GetOctetLength();
    }

    // The driver-wide flags source of the metadata's factory (null when none is installed).
    inline Support::IConversionFlagsSource* GetDriverFlags(const Support::SqlTypeMetadata& in_sqlMeta)
    {
        Support::SqlTypeMetadataFactory* factory = in_sqlMeta.GetFactory();
        return (nullptr == factory) ? nullptr : factory->GetOwner();
    }

    // One flag: the driver-wide answer first (the initial value), then the connection's answer,
    // which is the one kept.
    template <typename Question>
    bool AskFlag(DSIConnection& in_connection, const Support::SqlTypeMetadata& in_sqlMeta, Question in_question)
    {
        bool flag = false;
        if (Support::IConversionFlagsSource* driverFlags = GetDriverFlags(in_sqlMeta))
        {
            flag = (driverFlags->*in_question)();
        }
        Support::IConversionFlagsSource& connectionFlags = in_connection;
        flag = (connectionFlags.*in_question)();
        return flag;
    }

    // The constructor arguments of a cell's functor, read from the metadata and the connection.
    template <std::int32_t S, std::int32_t C>
    auto MakeBulkFunctorArgs(DSIConnection& in_connection,
                             const Support::SqlTypeMetadata& in_sqlMeta,
                             const Support::SqlCTypeMetadata& in_cMeta)
    {
        using K = BulkStateKind;
        using Support::EncodingType;
        using Support::IConversionFlagsSource;
        constexpr K kind = GetBulkStateKind(S, C);
        if constexpr (K::Nothing == kind)
        {
            return std::tuple<>();
        }
        else if constexpr (K::ElementLength == kind)
        {
            return std::tuple<std::int64_t>(GetElementLength(in_cMeta));
        }
        else if constexpr (K::SourceEncoding == kind)
        {
            return std::tuple<EncodingType>(in_sqlMeta.GetEncoding());
        }
        else if constexpr (K::TextPrecisionScale == kind)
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
            return std::tuple<std::uint64_t, std::int16_t>(in_cMeta.GetLengthOrIntervalPrecision(), in_cMeta.GetPrecision());
        }
        else if constexpr (K::EncIntervalParse == kind)
        {
            return std::tuple<std::uint64_t, EncodingType, std::int16_t>(in_cMeta.GetLengthOrIntervalPrecision(), in_sqlMeta.GetEncoding(),
                                                                         in_cMeta.GetPrecision());
        }
        else if constexpr (K::DmEncElementLength == kind)
        {
            return std::tuple<EncodingType, std::int64_t>(Support::drovo_wstring::GetDriverManagerEncoding(),
                                                          GetElementLength(in_cMeta));
        }
        else if constexpr (K::ElementLengthDmEnc == kind)
        {
            return std::tuple<std::int64_t, EncodingType>(GetElementLength(in_cMeta),
                                                          Support::drovo_wstring::GetDriverManagerEncoding());
        }
        else if constexpr (K::LeadingPrecision == kind)
        {
            return std::tuple<std::uint64_t>(in_cMeta.GetLengthOrIntervalPrecision());
        }
        else if constexpr (K::LeadingPrecisionPrecision == kind)
        {
            return std::tuple<std::uint64_t, std::int16_t>(in_cMeta.GetLengthOrIntervalPrecision(), in_cMeta.GetPrecision());
        }
        else if constexpr (K::PrecisionScale == kind)
        {
            return std::tuple<std::int16_t, std::int16_t>(in_cMeta.GetPrecision(), in_cMeta.GetScale());
        }
        else if constexpr ((K::NumericText == kind) || (K::EncNumericText == kind))
        {
            // Both driver-wide answers come before the connection's, each in question order.
            bool keepLeadingZero = false;
            bool truncateZero = false;
            if (IConversionFlagsSource* driverFlags = GetDriverFlags(in_sqlMeta))
            {
                keepLeadingZero = driverFlags->KeepNumStringLeadingZero();
                truncateZero = driverFlags->TruncateNumStringZero();
            }
            IConversionFlagsSource& connectionFlags = in_connection;
            keepLeadingZero = connectionFlags.KeepNumStringLeadingZero();
            truncateZero = connectionFlags.TruncateNumStringZero();
            if constexpr (K::NumericText == kind)
            {
                return std::tuple<bool, bool>(keepLeadingZero, truncateZero);
            }
            else
            {
                return std::tuple<EncodingType, bool, bool>(in_cMeta.GetEncoding(), keepLeadingZero, truncateZero);
            }
        }
        else if constexpr (K::ElementLengthTargetEnc == kind)
        {
            return std::tuple<std::int64_t, EncodingType>(GetElementLength(in_cMeta), in_cMeta.GetEncoding());
        }
        else if constexpr (K::TargetEncoding == kind)
        {
            return std::tuple<EncodingType>(in_cMeta.GetEncoding());
        }
        else if constexpr ((K::TimeText == kind) || (K::EncTimeText == kind))
        {
            constexpr auto question = (63 == S) ? &IConversionFlagsSource::KeepTimeStringFractionZero
                                                : &IConversionFlagsSource::KeepTimestampStringFractionZero;
            const std::int16_t sourcePrecision = in_sqlMeta.GetPrecision();
            if constexpr (K::TimeText == kind)
            {
                const bool keepFractionZero = AskFlag(in_connection, in_sqlMeta, question);
                return std::tuple<std::int16_t, bool>(sourcePrecision, keepFractionZero);
            }
            else
            {
                const EncodingType encoding = in_cMeta.GetEncoding();
                const bool keepFractionZero = AskFlag(in_connection, in_sqlMeta, question);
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
            const std::int64_t elementLength = GetElementLength(in_cMeta);
            if constexpr (K::IntervalText == kind)
            {
                const bool pad = AskFlag(in_connection, in_sqlMeta, &IConversionFlagsSource::PadLeadingIntervalField);
                return std::tuple<std::uint64_t, std::int16_t, std::int64_t, bool>(sourceLeading, sourcePrecision,
                                                                                    elementLength, pad);
            }
            else
            {
                const EncodingType encoding = Support::drovo_wstring::GetDriverManagerEncoding();
                const bool pad = AskFlag(in_connection, in_sqlMeta, &IConversionFlagsSource::PadLeadingIntervalField);
                return std::tuple<std::uint64_t, std::int16_t, std::int64_t, EncodingType, bool>(
                    sourceLeading, sourcePrecision, elementLength, encoding, pad);
            }
        }
        else if constexpr (K::IntervalNumeric == kind)
        {
            return std::tuple<std::int16_t, std::int16_t, std::uint64_t, std::int16_t>(
                in_cMeta.GetPrecision(), in_cMeta.GetScale(), in_sqlMeta.GetLengthOrIntervalPrecision(),
                in_sqlMeta.GetPrecision());
        }
        else if constexpr (K::IntervalToInterval == kind)
        {
            // An interval bound as SQL_C_DEFAULT reaches the cell of its own interval C type.
            constexpr bool sameType = (S - 65) == (C - 21);
            const bool isDefault = sameType && (Support::ZIV_C_DEFAULT == in_cMeta.GetZIVType());
            return std::tuple<std::uint64_t, std::uint64_t>(
                isDefault ? std::uint64_t{ 2 } : in_cMeta.GetLengthOrIntervalPrecision(),
                in_sqlMeta.GetLengthOrIntervalPrecision());
        }
        else
        {
            static_assert(K::CharacterCopy != kind, "character copies are chosen at build time");
        }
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
            [](auto&&... in_values) {
                return Support::AutoPtr<Support::ISqlToCBulkConverter>(
                    new Support::SqlToCBulkConverter<Functor, 0>(std::forward<decltype(in_values)>(in_values)...));
            },
            std::forward<Tuple>(in_args));
    }

    // The functor type of a cell: the pair's SqlToCFunctor, except where the conversion family
    // declares the pair a plain copy of a value that already has the C layout.
    template <std::int32_t S, std::int32_t C>
    struct BulkFunctorOf
    {
        using type = Support::SqlToCFunctor<S, C, void>;
    };
    template <>
    struct BulkFunctorOf<Support::ZIV_SQL_TYPE_DATE, Support::ZIV_C_TYPE_DATE>
    {
        using type = Support::SameLayoutCopyFunctor<6>;
    };

    template <std::int32_t S, std::int32_t C>
    using BulkFunctor = typename BulkFunctorOf<S, C>::type;

    template <std::int32_t S, std::int32_t C>
    using BulkFunctorArgs = decltype(MakeBulkFunctorArgs<S, C>(std::declval<DSIConnection&>(),
                                                               std::declval<const Support::SqlTypeMetadata&>(),
                                                               std::declval<const Support::SqlCTypeMetadata&>()));

    // Cells whose stored value no conversion reads (TIME to TIME, TIMESTAMP to DATE and TIME, GUID
    // to GUID): a functor that keeps nothing for them is built without it.
    constexpr bool IsUnreadBulkState(std::int32_t in_sql, std::int32_t in_c)
    {
        return ((63 == in_sql) && (19 == in_c)) || ((64 == in_sql) && ((18 == in_c) || (19 == in_c))) ||
               ((78 == in_sql) && (34 == in_c));
    }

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
            return TakesBulkStateArgs<S, C>() ||
                   (IsUnreadBulkState(S, C) && std::is_default_constructible_v<BulkFunctor<S, C>>);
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
        if constexpr (TakesBulkStateArgs<S, C>())
        {
            return NewBulkConverter<BulkFunctor<S, C>>(MakeBulkFunctorArgs<S, C>(in_connection, in_sqlMeta, in_cMeta));
        }
        else
        {
            return NewBulkConverter<BulkFunctor<S, C>>(std::tuple<>());
        }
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
        return BulkBuilderRow{ MakeBulkBuilderCell<S, Cs>()... };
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
