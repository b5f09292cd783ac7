// CToSqlConverter<Body>: the one class of every C-to-SQL converter. A cell of the table (one
// (C type, SQL type) pair) costs table data, not code: a source family writes a few shared bodies,
// each serving every cell whose conversion is the same up to run-time constants (the value's width
// and signedness, the target's size and range, its encoding, its precision), and a cell is an
// entry { C type, SQL type, creator } whose creator builds the converter of its body. So the
// compiler sees one converter class, one virtual table and one body per shared conversion, never
// one per cell.
//
// Writing a family:
//   - a body is a class offering
//       std::int64_t GetPresetLength() const;   bytes reserved in the target before the body runs
//       void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
//                       std::int64_t* io_targetLength, IConversionListener* in_listener);
//     and, where it needs them,
//       void UpdateWorkingLength(std::int64_t in_sourceLength);  run before the preset, per value
//       void ApplyConversionFlags(IConversionFlagsSource& in_flags);  asked at creation only
//     It is constructed from (const CToSqlCell&, const SqlCTypeMetadata&, const SqlTypeMetadata&),
//     from the two metadata, or by default, and reads what varies between its cells from the cell's
//     codes and the metadata once, at creation (CToSqlFixedSizeTarget gives the preset of a
//     fixed-size target from the cell's SQL type).
//   - a row is MakeCToSqlRow<CType>(&Pick<CType>), where Pick (constexpr) maps each SQL type of
//     the row to CreateCToSqlCell<Body, CType> and throws for any other type, so a cell left
//     without a body fails to build. The creator is a template on the C type only because the
//     source metadata may still say SQL_C_DEFAULT; the SQL type is read from the target metadata,
//     which the factory looks up by.
//   - the family's entries are its rows joined (JoinCToSqlEntries) into one constexpr array.
//
// *io_targetLength is, on entry, the target's length after the preset; on return the byte count
// of the value (a negative count stands for its magnitude). Data problems are posted to the
// listener, never thrown.
//
// Convert: a NULL source only marks the target NULL. Otherwise the target is cleared of NULL,
// preset to GetPresetLength() (at most 4294967295 bytes), the body runs once, its length becomes
// the target's converted length, and the target shrinks to it when it is below the preset; the
// last result the body posted is the caller's. Exceptions of the target or body pass through.
// One converter serves one conversion at a time (working lengths and caches change per value).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCONVERTER_H

#include "Support/IConversionFlagsSource.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlCells.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/ConverterCreators.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Drovo::Support
{
    class SqlCData;
    class SqlData;

    // The largest preset a target takes: SqlData lengths are 32-bit.
    inline constexpr std::int64_t CTOSQL_MAX_PRESET = 4294967295;

    // The cell a converter serves: its C type (resolved; never SQL_C_DEFAULT) and its SQL type.
    struct CToSqlCell
    {
        std::int32_t m_cType;
        std::int32_t m_sqlType;
    };

    // The preset of a body whose target has a fixed size, read from the cell.
    class CToSqlFixedSizeTarget
    {
    public:
        explicit CToSqlFixedSizeTarget(const CToSqlCell& in_cell) : m_size(GetCToSqlFixedSize(in_cell.m_sqlType)) {}

        std::int64_t GetPresetLength() const { return m_size; }

    private:
        std::int64_t m_size;
    };

    namespace Impl
    {
        // False for a NULL source (the target is marked and nothing else happens); otherwise
        // clears the target's null flag.
        bool BeginCToSqlConvert(SqlCData& in_source, SqlData& io_target);

        // Limits the preset to 32 bits and sets it on the target; returns what was set.
        std::uint32_t PresetCToSqlTarget(SqlData& io_target, std::int64_t in_preset);

        // The body's length made a byte count, stored as the converted length; the target shrinks
        // to it when it is below the preset.
        void FinishCToSqlConvert(SqlData& io_target, std::int64_t in_length, std::uint32_t in_preset);

        const void* GetCToSqlSourceBytes(const SqlCData& in_source);
        // The value's length in bytes as the parameter layer resolved it (signed: a length that the
        // application gave negative stays negative for the bodies that refuse it).
        std::int64_t GetCToSqlSourceLength(const SqlCData& in_source);

        void* GetCToSqlTargetBuffer(SqlData& io_target);
        std::int64_t GetCToSqlTargetLength(const SqlData& in_target);

        // The flags source of the factory that made the target metadata, or null.
        IConversionFlagsSource* GetMetadataCToSqlFlagsSource(const SqlTypeMetadata& in_target);

        template <typename Functor>
        concept HasWorkingLength = requires(Functor& io_functor, std::int64_t in_length) {
            io_functor.UpdateWorkingLength(in_length);
        };

        template <typename Functor>
        concept HasConversionFlags = requires(Functor& io_functor, IConversionFlagsSource& io_flags) {
            io_functor.ApplyConversionFlags(io_flags);
        };
    }

    template <typename Functor>
    class CToSqlConverter final : public ICToSqlConverter
    {
    public:
        template <typename... Args>
        explicit CToSqlConverter(Args&&... in_args) : m_functor(std::forward<Args>(in_args)...)
        {
        }

        CToSqlConverter(const CToSqlConverter&) = delete;
        CToSqlConverter& operator=(const CToSqlConverter&) = delete;

        AutoPtr<ConversionResult> Convert(SqlCData& in_source, SqlData& io_target) override
        {
            if (!Impl::BeginCToSqlConvert(in_source, io_target))
            {
                return AutoPtr<ConversionResult>();
            }
            const std::int64_t sourceLength = Impl::GetCToSqlSourceLength(in_source);
            if constexpr (Impl::HasWorkingLength<Functor>)
            {
                m_functor.UpdateWorkingLength(sourceLength);
            }
            const std::uint32_t preset = Impl::PresetCToSqlTarget(io_target, m_functor.GetPresetLength());
            std::int64_t length = Impl::GetCToSqlTargetLength(io_target);
            RetainingConversionListener listener;
            m_functor(Impl::GetCToSqlSourceBytes(in_source), sourceLength, Impl::GetCToSqlTargetBuffer(io_target),
                      &length, &listener);
            Impl::FinishCToSqlConvert(io_target, length, preset);
            return listener.TakeResult();
        }

        Functor& GetFunctor() { return m_functor; }
        const Functor& GetFunctor() const { return m_functor; }

    private:
        Functor m_functor;
    };

    namespace Impl
    {
        // A functor that keeps conversion flags takes the target metadata factory's answers first,
        // then those of in_flags (the converter factory's source), which replace them; with neither
        // source every flag stays off.
        template <typename Functor>
        void ApplyCToSqlFlags(Functor& io_functor, const SqlTypeMetadata& in_target, IConversionFlagsSource* in_flags)
        {
            if constexpr (HasConversionFlags<Functor>)
            {
                if (IConversionFlagsSource* metadataFlags = GetMetadataCToSqlFlagsSource(in_target))
                {
                    io_functor.ApplyConversionFlags(*metadataFlags);
                }
                if (nullptr != in_flags)
                {
                    io_functor.ApplyConversionFlags(*in_flags);
                }
            }
        }
    }

    // A new converter over Functor, built from the two metadata (see ApplyCToSqlFlags for flags).
    template <typename Functor>
    AutoPtr<ICToSqlConverter> NewCToSqlConverter(const SqlCTypeMetadata& in_source, const SqlTypeMetadata& in_target,
                                                 IConversionFlagsSource* in_flags)
    {
        using Converter = CToSqlConverter<Functor>;
        AutoPtr<Converter> converter;
        if constexpr (std::is_constructible_v<Functor, const SqlCTypeMetadata&, const SqlTypeMetadata&>)
        {
            converter = AutoPtr<Converter>(new Converter(in_source, in_target));
        }
        else
        {
            converter = AutoPtr<Converter>(new Converter());
        }
        Impl::ApplyCToSqlFlags(converter->GetFunctor(), in_target, in_flags);
        return AutoPtr<ICToSqlConverter>(converter.Detach());
    }

    // A new converter of the shared body Body for one cell.
    template <typename Body>
    AutoPtr<ICToSqlConverter> NewCToSqlCellConverter(const CToSqlCell& in_cell, const SqlCTypeMetadata& in_source,
                                                     const SqlTypeMetadata& in_target, IConversionFlagsSource* in_flags)
    {
        if constexpr (std::is_constructible_v<Body, const CToSqlCell&, const SqlCTypeMetadata&, const SqlTypeMetadata&>)
        {
            AutoPtr<CToSqlConverter<Body>> converter(new CToSqlConverter<Body>(in_cell, in_source, in_target));
            Impl::ApplyCToSqlFlags(converter->GetFunctor(), in_target, in_flags);
            return AutoPtr<ICToSqlConverter>(converter.Detach());
        }
        else
        {
            return NewCToSqlConverter<Body>(in_source, in_target, in_flags);
        }
    }

    // The creator of the cells of row CType whose body is Body.
    template <typename Body, std::int32_t CType>
    AutoPtr<ICToSqlConverter> CreateCToSqlCell(SqlCTypeMetadata* in_source, SqlTypeMetadata* in_target,
                                               IConversionFlagsSource* in_flags)
    {
        return NewCToSqlCellConverter<Body>(CToSqlCell{CType, in_target->GetZIVType()}, *in_source, *in_target,
                                            in_flags);
    }

    // The entries of the row of one C type, cells only, in SQL type order: in_pick names the
    // creator of each cell. A picker ends in a throw for the types it has no body for, so a cell
    // of the row left without one stops the build (a throw cannot be evaluated in a constant
    // expression).
    template <std::int32_t CType>
    constexpr auto MakeCToSqlRow(CToSqlCreatorFunc (*in_pick)(std::int32_t))
    {
        std::array<CToSqlCreatorEntry, CountCToSqlCells(CType, CType)> entries{};
        std::size_t next = 0;
        for (std::int32_t sqlType = FIRST_C_TO_SQL_TARGET; sqlType <= LAST_C_TO_SQL_TARGET; ++sqlType)
        {
            if (IsCToSqlCell(CType, sqlType))
            {
                entries[next++] = CToSqlCreatorEntry{CType, sqlType, in_pick(sqlType)};
            }
        }
        return entries;
    }

    // The entries of several rows, one after the other.
    template <std::size_t N, std::size_t... M>
    constexpr auto JoinCToSqlEntries(const std::array<CToSqlCreatorEntry, N>& in_first,
                                     const std::array<CToSqlCreatorEntry, M>&... in_rest)
    {
        std::array<CToSqlCreatorEntry, (N + ... + M)> joined{};
        std::size_t next = 0;
        for (const CToSqlCreatorEntry& entry : in_first)
        {
            joined[next++] = entry;
        }
        (
            [&]
            {
                for (const CToSqlCreatorEntry& entry : in_rest)
                {
                    joined[next++] = entry;
                }
            }(),
            ...);
        return joined;
    }
}

#endif
