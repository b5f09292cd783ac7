/*
 * Decides at compile time which body converts each pair of SQL types, and wraps that body in a
 * converter object at run time. MakeCell fills a source-by-target grid, and the creator list is
 * derived from its filled cells, so the two agree on which pairs exist. CreateSqlToSqlConverter
 * looks the pair up again from the two metadata objects, reads only the flags its cell names and
 * picks one of three converter classes. Each Convert settles the target's null flag first and
 * calls a body only for a source that is not NULL.
 */
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlConverter.h"

#include "Support/Drovo.h"
#include "Support/IConversionFlagsSource.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlToSql/SqlToSqlSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <array>

namespace Drovo::Support
{
    namespace
    {
        using namespace SqlToSql;

        constexpr bool IsSingleFieldTarget(std::int32_t in_type)
        {
            return IsSingleFieldIntervalType(in_type);
        }

        // Builds the common kind of cell: no C-data body and no character pair. The closing true
        // marks the cell as filled, which is what separates it from the empty SqlToSqlCell{} that
        // stands for an unsupported pair.
        constexpr SqlToSqlCell Cell(SqlToSqlBody in_body, SqlToSqlFlagSet in_flags = SqlToSqlFlagSet::NONE)
        {
            return SqlToSqlCell{in_body, nullptr, in_flags, false, true};
        }

        // Character sources: every SQL type but NOTYPE and CUSTOM.
        constexpr SqlToSqlCell CharacterCell(std::int32_t in_target)
        {
            if (IsCharacterSqlType(in_target))
            {
                // CopyBytes is right only while both sides share an encoding. Encodings belong to
                // the metadata and are unknown here, so the character-pair mark tells
                // CreateSqlToSqlConverter to compare them and switch to transcoding when they
                // differ.
                return SqlToSqlCell{&CopyBytes, nullptr, SqlToSqlFlagSet::NONE, true, true};
            }
            if (IsBinarySqlType(in_target))
            {
                return Cell(&CharToBinary);
            }
            if (ZIV_SQL_BIT == in_target)
            {
                return Cell(&CharToBit);
            }
            if (IsExactSqlType(in_target))
            {
                return Cell(&CharToExact);
            }
            if (IsIntegerSqlType(in_target))
            {
                return Cell(&CharToInteger);
            }
            if (IsApproximateSqlType(in_target))
            {
                return Cell(&CharToApprox);
            }
            switch (in_target)
            {
                case ZIV_SQL_TYPE_DATE:
                    return Cell(&CharToDate);
                case ZIV_SQL_TYPE_TIME:
                    return Cell(&CharToTime);
                case ZIV_SQL_TYPE_TIMESTAMP:
                    return Cell(&CharToTimestamp);
                case ZIV_SQL_GUID:
                    // The only character-source cell with a C-data body, so this pair gets the
                    // dual converter.
                    return SqlToSqlCell{&CharToGuid, &CCharToGuid, SqlToSqlFlagSet::NONE, false, true};
                default:
                    break;
            }
            return IsIntervalType(in_target) ? Cell(&CharToInterval) : SqlToSqlCell{};
        }

        // BIT, the exact and approximate numbers and the integers: every number and interval
        // type and the text and binary types; no date-time and no GUID.
        constexpr SqlToSqlCell NumberCell(std::int32_t in_source, std::int32_t in_target)
        {
            if (IsCharacterSqlType(in_target))
            {
                // An approximate source brings a C-data body and asks for no flags. Of the
                // remaining number sources only the exact ones ask for the numeric-text flags; the
                // others are written with all flags false.
                if (IsApproximateSqlType(in_source))
                {
                    return SqlToSqlCell{&NumberToText, &CApproxToText, SqlToSqlFlagSet::NONE, false, true};
                }
                return Cell(&NumberToText,
                            IsExactSqlType(in_source) ? SqlToSqlFlagSet::NUMERIC_TEXT : SqlToSqlFlagSet::NONE);
            }
            if (IsBinarySqlType(in_target))
            {
                return Cell(&ValueToBinary);
            }
            if (ZIV_SQL_BIT == in_target)
            {
                return Cell(&NumberToBit);
            }
            if (IsExactSqlType(in_target))
            {
                return Cell(&NumberToExact);
            }
            if (IsIntegerSqlType(in_target))
            {
                return Cell(&NumberToInteger);
            }
            if (IsApproximateSqlType(in_target))
            {
                return Cell(&NumberToApprox);
            }
            // The narrower test has to come first: a single-field type that IsIntervalType accepts
            // as well would otherwise get the multi-field body.
            if (IsSingleFieldTarget(in_target))
            {
                return Cell(&NumberToSingleFieldInterval);
            }
            if (IsIntervalType(in_target))
            {
                return Cell(&NumberToMultiFieldInterval);
            }
            return SqlToSqlCell{};
        }

        constexpr SqlToSqlCell DateTimeCell(std::int32_t in_source, std::int32_t in_target)
        {
            if (IsCharacterSqlType(in_target))
            {
                // The flag set follows the source type, because time and timestamp text have
                // separate settings for keeping fraction zeros, while a date has no fraction to
                // keep.
                const SqlToSqlFlagSet flags = (ZIV_SQL_TYPE_TIME == in_source)        ? SqlToSqlFlagSet::TIME_TEXT
                                              : (ZIV_SQL_TYPE_TIMESTAMP == in_source) ? SqlToSqlFlagSet::TIMESTAMP_TEXT
                                                                                      : SqlToSqlFlagSet::NONE;
                return Cell(&DateTimeToText, flags);
            }
            if (IsBinarySqlType(in_target))
            {
                return Cell(&ValueToBinary);
            }
            // A date has no time of day, a time no date; a timestamp has both, and every one of
            // them becomes a timestamp.
            const bool isTarget = (ZIV_SQL_TYPE_TIMESTAMP == in_target) || (in_source == in_target) ||
                                  (ZIV_SQL_TYPE_TIMESTAMP == in_source);
            // The range test is needed because a timestamp source makes isTarget true for whatever
            // target is asked; without it, timestamp to GUID would get a cell. It relies on the
            // three date-time codes lying together. Example: date to time is in range but meets
            // none of the isTarget clauses, so its cell stays empty.
            const bool isDateTime = (ZIV_SQL_TYPE_DATE <= in_target) && (in_target <= ZIV_SQL_TYPE_TIMESTAMP);
            return (isDateTime && isTarget) ? Cell(&DateTimeToDateTime) : SqlToSqlCell{};
        }

        constexpr SqlToSqlCell IntervalCell(std::int32_t in_source, std::int32_t in_target)
        {
            if (IsCharacterSqlType(in_target))
            {
                return Cell(&IntervalToText, SqlToSqlFlagSet::INTERVAL_TEXT);
            }
            if (IsBinarySqlType(in_target))
            {
                return Cell(&ValueToBinary);
            }
            if (IsExactSqlType(in_target) || IsIntegerSqlType(in_target))
            {
                return Cell(&IntervalToNumber);
            }
            // Months and days have no fixed ratio: each family converts only within itself.
            if (IsIntervalType(in_target) && (IsYearMonthIntervalType(in_source) == IsYearMonthIntervalType(in_target)))
            {
                return Cell(&IntervalToInterval);
            }
            return SqlToSqlCell{};
        }

        // Picks the row's rule by the family of the source, then leaves the target to that
        // family's function. Binary and GUID sources have so few targets that they are decided in
        // place. A source outside these families gets an empty cell for each target.
        constexpr SqlToSqlCell MakeCell(std::int32_t in_source, std::int32_t in_target)
        {
            if (IsCharacterSqlType(in_source))
            {
                return CharacterCell(in_target);
            }
            if (IsNumberType(in_source))
            {
                return NumberCell(in_source, in_target);
            }
            if (IsBinarySqlType(in_source))
            {
                if (IsCharacterSqlType(in_target))
                {
                    return Cell(&BinaryToText);
                }
                return IsBinarySqlType(in_target) ? Cell(&CopyBytes) : SqlToSqlCell{};
            }
            if ((ZIV_SQL_TYPE_DATE <= in_source) && (in_source <= ZIV_SQL_TYPE_TIMESTAMP))
            {
                return DateTimeCell(in_source, in_target);
            }
            if (IsIntervalType(in_source))
            {
                return IntervalCell(in_source, in_target);
            }
            if (ZIV_SQL_GUID == in_source)
            {
                if (IsCharacterSqlType(in_target))
                {
                    return Cell(&GuidToText);
                }
                return (ZIV_SQL_GUID == in_target) ? Cell(&GuidToGuid) : SqlToSqlCell{};
            }
            return SqlToSqlCell{};
        }

        constexpr std::int32_t FIRST = ZIV_FIRST_SQL_TYPE;
        // Both end codes are included, hence the plus one: codes 3 to 7 would give a width of 5.
        constexpr std::int32_t WIDTH = ZIV_LAST_SQL_TYPE - ZIV_FIRST_SQL_TYPE + 1;

        using CellTable = std::array<std::array<SqlToSqlCell, WIDTH>, WIDTH>;

        // The loops run over offsets from 0 to WIDTH - 1. FIRST is added back before MakeCell sees
        // a type code, and GetSqlToSqlCell subtracts it again on lookup; the two must stay in
        // step.
        constexpr CellTable MakeCells()
        {
            CellTable cells{};
            for (std::int32_t source = 0; source < WIDTH; ++source)
            {
                for (std::int32_t target = 0; target < WIDTH; ++target)
                {
                    cells[static_cast<std::size_t>(source)][static_cast<std::size_t>(target)] =
                        MakeCell(FIRST + source, FIRST + target);
                }
            }
            return cells;
        }

        constexpr CellTable CELLS = MakeCells();

        // An array's size must be known before the array can be declared, so the filled cells are
        // counted in a pass of their own ahead of MakeEntries.
        constexpr std::size_t CountCells()
        {
            std::size_t count = 0;
            for (const auto& row : CELLS)
            {
                for (const SqlToSqlCell& cell : row)
                {
                    count += cell.m_isFilled ? 1 : 0;
                }
            }
            return count;
        }

        constexpr std::size_t CELL_COUNT = CountCells();

        // Walks the grid with the same m_isFilled test as CountCells, so next ends exactly at
        // CELL_COUNT. If the tests differed, extra entries would index past the array and stop the
        // build, while missing ones would leave blank entries at the tail.
        constexpr std::array<SqlToSqlCreatorEntry, CELL_COUNT> MakeEntries()
        {
            std::array<SqlToSqlCreatorEntry, CELL_COUNT> entries{};
            std::size_t next = 0;
            for (std::int32_t source = 0; source < WIDTH; ++source)
            {
                for (std::int32_t target = 0; target < WIDTH; ++target)
                {
                    if (CELLS[static_cast<std::size_t>(source)][static_cast<std::size_t>(target)].m_isFilled)
                    {
                        // The same creator function goes into each entry. It finds its cell from
                        // the metadata it is given, so an entry need not carry the body.
                        entries[next++] =
                            SqlToSqlCreatorEntry{FIRST + source, FIRST + target, &CreateSqlToSqlConverter};
                    }
                }
            }
            return entries;
        }

        constexpr std::array<SqlToSqlCreatorEntry, CELL_COUNT> ENTRIES = MakeEntries();

        // Returns false when the source is NULL: the target is then marked NULL, no body may run,
        // and the caller returns an empty result, which means success. On the other path the flag
        // is cleared, since a target left NULL by an earlier row would otherwise still read as
        // NULL after the body wrote its value.
        bool BeginConvert(const SqlData& in_source, SqlData& io_target)
        {
            if (in_source.IsNull())
            {
                io_target.SetNull(true);
                return false;
            }
            io_target.SetNull(false);
            return true;
        }
    }

    SqlToSqlCell GetSqlToSqlCell(std::int32_t in_sourceType, std::int32_t in_targetType)
    {
        // The check must precede the subtraction below: a code under FIRST would give a negative
        // offset, which the cast to std::size_t turns into a huge index. Codes outside the grid
        // get the same empty cell as unsupported pairs, so callers need one test for both.
        if ((in_sourceType < FIRST) || (in_sourceType >= FIRST + WIDTH) || (in_targetType < FIRST) ||
            (in_targetType >= FIRST + WIDTH))
        {
            return SqlToSqlCell{};
        }
        return CELLS[static_cast<std::size_t>(in_sourceType - FIRST)][static_cast<std::size_t>(in_targetType - FIRST)];
    }

    // The span points into a constant array with static storage, so it stays valid for the whole
    // run. Entries are in ascending order of source type code, then of target type code.
    std::span<const SqlToSqlCreatorEntry> GetSqlToSqlCreators()
    {
        return ENTRIES;
    }

    // A null flags source is allowed and leaves all flags false. Otherwise only the flags of the
    // given set are asked for, and the rest keep their false default.
    SqlToSqlFlags ReadSqlToSqlFlags(SqlToSqlFlagSet in_set, IConversionFlagsSource* in_flags)
    {
        SqlToSqlFlags flags;
        if (nullptr == in_flags)
        {
            return flags;
        }
        switch (in_set)
        {
            case SqlToSqlFlagSet::NUMERIC_TEXT:
                flags.m_keepNumStringLeadingZero = in_flags->KeepNumStringLeadingZero();
                flags.m_truncateNumStringZero = in_flags->TruncateNumStringZero();
                break;
            case SqlToSqlFlagSet::INTERVAL_TEXT:
                flags.m_padLeadingIntervalField = in_flags->PadLeadingIntervalField();
                break;
            case SqlToSqlFlagSet::TIME_TEXT:
                flags.m_keepTimeStringFractionZero = in_flags->KeepTimeStringFractionZero();
                break;
            case SqlToSqlFlagSet::TIMESTAMP_TEXT:
                flags.m_keepTimestampStringFractionZero = in_flags->KeepTimestampStringFractionZero();
                break;
            case SqlToSqlFlagSet::NONE:
                break;
        }
        return flags;
    }

    // The pair must have a filled cell, so callers should take their pairs from
    // GetSqlToSqlCreators or check GetSqlToSqlCell first. Types and encodings are read from the
    // metadata only here; the choice of converter is not revisited if they change later.
    AutoPtr<ISqlToSqlConverter> CreateSqlToSqlConverter(SqlTypeMetadata* in_sourceMetadata,
                                                        SqlTypeMetadata* in_targetMetadata,
                                                        IConversionFlagsSource* in_flags)
    {
        DROVO_ASSERT(nullptr != in_sourceMetadata);
        DROVO_ASSERT(nullptr != in_targetMetadata);
        const SqlToSqlCell cell = GetSqlToSqlCell(in_sourceMetadata->GetZIVType(), in_targetMetadata->GetZIVType());
        DROVO_ASSERT(nullptr != cell.m_body);
        // Has to be decided before the body converters, as the cell's body would copy the bytes
        // unchanged. The letter A is one byte in UTF-8 but two in UTF-16, so a plain copy between
        // them would give unreadable text. The transcoding converter takes no flags, so none are
        // read.
        if (cell.m_isCharacterPair && (in_sourceMetadata->GetEncoding() != in_targetMetadata->GetEncoding()))
        {
            return AutoPtr<ISqlToSqlConverter>(new SqlToSqlTranscodingConverter());
        }
        // Flags are asked before the object exists, so a source that throws leaves nothing behind.
        const SqlToSqlFlags flags = ReadSqlToSqlFlags(cell.m_flags, in_flags);
        // Holds for character to GUID and for approximate number to character, the cells that also
        // accept application data as the source.
        if (nullptr != cell.m_cBody)
        {
            return AutoPtr<ISqlToSqlConverter>(new SqlToSqlDualConverter(cell.m_body, cell.m_cBody, flags));
        }
        return AutoPtr<ISqlToSqlConverter>(new SqlToSqlBodyConverter(cell.m_body, flags));
    }

    // The flag values were read when the converter was created, so a later change in the flags
    // source does not reach it.
    SqlToSqlBodyConverter::SqlToSqlBodyConverter(SqlToSqlBody in_body, const SqlToSqlFlags& in_flags)
        : m_body(in_body), m_flags(in_flags)
    {
        DROVO_ASSERT(nullptr != m_body);
    }

    AutoPtr<ConversionResult> SqlToSqlBodyConverter::Convert(SqlData& in_source, SqlData& io_target)
    {
        if (!BeginConvert(in_source, io_target))
        {
            return AutoPtr<ConversionResult>();
        }
        // The body's result goes to the caller as it is: empty for success, otherwise a
        // ConversionResult the caller now owns.
        return m_body(in_source, io_target, m_flags);
    }

    SqlToSqlDualConverter::SqlToSqlDualConverter(SqlToSqlBody in_body, CToSqlBody in_cBody,
                                                 const SqlToSqlFlags& in_flags)
        : m_body(in_body), m_cBody(in_cBody), m_flags(in_flags)
    {
        // Both bodies are required because each Convert overload calls its own without a further
        // check.
        DROVO_ASSERT((nullptr != m_body) && (nullptr != m_cBody));
    }

    AutoPtr<ConversionResult> SqlToSqlDualConverter::Convert(SqlData& in_source, SqlData& io_target)
    {
        if (!BeginConvert(in_source, io_target))
        {
            return AutoPtr<ConversionResult>();
        }
        return m_body(in_source, io_target, m_flags);
    }

    // Takes the same null steps as BeginConvert, written out because that helper accepts only an
    // SqlData source. The order matters here too: m_cBody expects a source that is not NULL and a
    // target whose null flag is already cleared.
    AutoPtr<ConversionResult> SqlToSqlDualConverter::Convert(SqlCData& in_source, SqlData& io_target)
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return AutoPtr<ConversionResult>();
        }
        io_target.SetNull(false);
        return m_cBody(in_source, io_target, m_flags);
    }

    SqlToSqlTranscodingConverter::SqlToSqlTranscodingConverter() = default;

    // Defined here, where IWideStreamConverter is a complete type, as the owning pointer needs
    // when it destroys the cached stream converter.
    SqlToSqlTranscodingConverter::~SqlToSqlTranscodingConverter() = default;

    AutoPtr<ConversionResult> SqlToSqlTranscodingConverter::Convert(SqlData& in_source, SqlData& io_target)
    {
        if (!BeginConvert(in_source, io_target))
        {
            return AutoPtr<ConversionResult>();
        }
        // Transcode receives the cache by reference and leaves the stream converter of the latest
        // encoding pair in it for the next call. Convert can therefore change this object, so one
        // instance must not be used by two threads at once.
        return SqlToSql::Transcode(in_source, io_target, m_streamConverter);
    }
}
