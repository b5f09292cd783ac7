/*
 * Supplies the compile-time table that maps a pair of SQL type and C type to a function building
 * its converter. Create is instantiated for the listed pairs and picks the constructor arguments
 * the functor needs from the two metadata objects and the flags source; Make wraps that functor in
 * a SqlToCFunctorConverter. Entry turns an instantiation into a table row, and Join strings the
 * rows together into CREATORS, which GetDateTimeToCCreators exposes as a span. The table is a
 * constant, so it needs no setup call before use.
 */
#include "Support/TypedDataWrapper/Conversions/DateTimeToCConverters.h"

#include "Support/IConversionFlagsSource.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToDateTimeFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/drovo_wstring.h"

#include <array>

namespace Drovo::Support
{
namespace
{
    // The flags are read once, when the converter is built; no source means every flag is off.
    bool KeepTimeFractionZero(IConversionFlagsSource* in_flags)
    {
        return (nullptr != in_flags) && in_flags->KeepTimeStringFractionZero();
    }

    bool KeepTimestampFractionZero(IConversionFlagsSource* in_flags)
    {
        return (nullptr != in_flags) && in_flags->KeepTimestampStringFractionZero();
    }

    // Passes the arguments through the converter's constructor to that of the functor, so their
    // order must match a constructor of Functor. The new converter is handed straight to the
    // AutoPtr.
    template <typename Functor, typename... Args>
    AutoPtr<ISqlToCConverter> Make(Args&&... in_args)
    {
        return AutoPtr<ISqlToCConverter>(new SqlToCFunctorConverter<Functor>(std::forward<Args>(in_args)...));
    }

    // One creator per pair; the functor's state comes from the two metadata and the flags.
    template <std::int32_t S, std::int32_t C>
    AutoPtr<ISqlToCConverter> Create(SqlTypeMetadata* in_source, SqlCTypeMetadata* in_target,
                                     IConversionFlagsSource* in_flags)
    {
        // The conditions depend on S and C, so branches not chosen are never instantiated and a
        // functor needs only the constructor used in its own branch. Order counts for wide text:
        // the TIMESTAMP test must come before the general wide test, which passes the encoding
        // alone and would drop the target precision.
        if constexpr ((ZIV_SQL_TYPE_DATE == S) && (ZIV_C_TYPE_DATE == C))
        {
            // The value already has the layout of the date structure.
            return Make<SameLayoutCopyFunctor<6>>();
        }
        else if constexpr ((ZIV_SQL_TYPE_DATE == S) && (ZIV_C_WCHAR == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(in_target->GetEncoding());
        }
        else if constexpr ((ZIV_SQL_TYPE_TIME == S) && (ZIV_C_CHAR == C))
        {
            // The source precision sets how many fraction digits the text may have; the flag
            // decides whether a fraction of zero is written at all.
            return Make<SqlToCFunctor<S, C, void>>(in_source->GetPrecision(), KeepTimeFractionZero(in_flags));
        }
        else if constexpr ((ZIV_SQL_TYPE_TIME == S) && (ZIV_C_WCHAR == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(in_source->GetPrecision(), in_target->GetEncoding(),
                                                   KeepTimeFractionZero(in_flags));
        }
        else if constexpr ((ZIV_SQL_TYPE_TIME == S) && (ZIV_C_TYPE_TIMESTAMP == C))
        {
            // A TIME turned into a timestamp is cut to the target's precision, whereas TIMESTAMP
            // to TIMESTAMP below is cut to the source's.
            return Make<SqlToCFunctor<S, C, void>>(in_target->GetPrecision());
        }
        else if constexpr ((ZIV_SQL_TYPE_TIMESTAMP == S) && (ZIV_C_CHAR == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(in_source->GetPrecision(), KeepTimestampFractionZero(in_flags));
        }
        else if constexpr ((ZIV_SQL_TYPE_TIMESTAMP == S) && (ZIV_C_WCHAR == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(in_source->GetPrecision(), in_target->GetEncoding(),
                                                   KeepTimestampFractionZero(in_flags));
        }
        else if constexpr ((ZIV_SQL_TYPE_TIMESTAMP == S) && (ZIV_C_TYPE_TIMESTAMP == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(in_source->GetPrecision());
        }
        else if constexpr ((ZIV_SQL_GUID == S) && (ZIV_C_CHAR == C))
        {
            return Make<SqlToCFunctor<S, C, void>>(GetSingleValueTargetLength(*in_target));
        }
        else if constexpr ((ZIV_SQL_GUID == S) && (ZIV_C_WCHAR == C))
        {
            // GUID text goes out in the driver manager's wide encoding.
            return Make<SqlToCFunctor<S, C, void>>(drovo_wstring::GetDriverManagerEncoding(),
                                                   GetSingleValueTargetLength(*in_target));
        }
        else if constexpr (IsNarrowCharSqlType(S) && (ZIV_C_TYPE_TIMESTAMP == C))
        {
            return Make<SqlToCFunctor<S, C>>(in_target->GetPrecision());
        }
        else if constexpr (IsWideCharSqlType(S) && (ZIV_C_TYPE_TIMESTAMP == C))
        {
            return Make<SqlToCFunctor<S, C>>(in_source->GetEncoding(), in_target->GetPrecision());
        }
        else if constexpr (IsWideCharSqlType(S))
        {
            // Wide text bound for DATE, TIME or GUID: the encoding is needed to read the
            // characters, and no fraction precision applies.
            return Make<SqlToCFunctor<S, C>>(in_source->GetEncoding());
        }
        else
        {
            // Stateless functors.
            return Make<SqlToCFunctor<S, C>>();
        }
    }

    // Taking the address of Create instantiates it, so a listed pair without a matching functor
    // fails to compile instead of failing at run time.
    template <std::int32_t S, std::int32_t C>
    constexpr SqlToCCreatorEntry Entry()
    {
        return {S, C, &Create<S, C>};
    }

    template <std::int32_t S>
    constexpr std::array<SqlToCCreatorEntry, 4> TextSourceEntries()
    {
        return {Entry<S, ZIV_C_TYPE_DATE>(), Entry<S, ZIV_C_TYPE_TIME>(), Entry<S, ZIV_C_TYPE_TIMESTAMP>(),
                Entry<S, ZIV_C_GUID>()};
    }

    template <std::size_t N, std::size_t... M>
    constexpr auto Join(const std::array<SqlToCCreatorEntry, N>& in_first,
                        const std::array<SqlToCCreatorEntry, M>&... in_rest)
    {
        std::array<SqlToCCreatorEntry, (N + ... + M)> joined{};
        std::size_t next = 0;
        for (const SqlToCCreatorEntry& entry : in_first)
        {
            joined[next++] = entry;
        }
        ((
             [&] {
                 // The comma fold runs the lambdas from left to right and they share next by
                 // reference, so the rows land in argument order without gaps.
                 for (const SqlToCCreatorEntry& entry : in_rest)
                 {
                     joined[next++] = entry;
                 }
             }()),
         ...);
        return joined;
    }

    // The size is written out: a row too many does not compile, but a row too few would leave an
    // empty entry at the end. A new pair therefore changes this 16 and the 40 in the assertion
    // below.
    constexpr std::array<SqlToCCreatorEntry, 16> VALUE_SOURCE_ENTRIES{
        Entry<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR>(),
        Entry<ZIV_SQL_TYPE_DATE, ZIV_C_WCHAR>(),
        Entry<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_DATE>(),
        Entry<ZIV_SQL_TYPE_DATE, ZIV_C_TYPE_TIMESTAMP>(),
        Entry<ZIV_SQL_TYPE_TIME, ZIV_C_CHAR>(),
        Entry<ZIV_SQL_TYPE_TIME, ZIV_C_WCHAR>(),
        Entry<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIME>(),
        Entry<ZIV_SQL_TYPE_TIME, ZIV_C_TYPE_TIMESTAMP>(),
        Entry<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR>(),
        Entry<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_WCHAR>(),
        Entry<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_DATE>(),
        Entry<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIME>(),
        Entry<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_TYPE_TIMESTAMP>(),
        Entry<ZIV_SQL_GUID, ZIV_C_CHAR>(),
        Entry<ZIV_SQL_GUID, ZIV_C_WCHAR>(),
        Entry<ZIV_SQL_GUID, ZIV_C_GUID>(),
    };

    constexpr auto CREATORS =
        Join(VALUE_SOURCE_ENTRIES, TextSourceEntries<ZIV_SQL_CHAR>(), TextSourceEntries<ZIV_SQL_VARCHAR>(),
             TextSourceEntries<ZIV_SQL_LONGVARCHAR>(), TextSourceEntries<ZIV_SQL_WCHAR>(),
             TextSourceEntries<ZIV_SQL_WVARCHAR>(), TextSourceEntries<ZIV_SQL_WLONGVARCHAR>());
    static_assert(40 == CREATORS.size(), "16 value-source pairs and 4 targets for each of 6 character types");
}

// Shared by Convert, which uses it as the functor's capacity, and by the GUID text creators above.
// The octet length is passed on unchanged, even when negative.
std::int64_t GetSingleValueTargetLength(const SqlCTypeMetadata& in_metadata)
{
    return in_metadata.IsFixedLength() ? static_cast<std::int64_t>(in_metadata.GetFixedOctetLength())
                                       : in_metadata.GetOctetLength();
}

// The span refers to a constant with static storage, so it stays valid for the whole run and
// callers need not copy it.
std::span<const SqlToCCreatorEntry> GetDateTimeToCCreators()
{
    return CREATORS;
}
}
