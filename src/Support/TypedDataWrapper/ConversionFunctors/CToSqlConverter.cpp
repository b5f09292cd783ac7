/*
 * Carries out the parts of CToSqlConverter::Convert that touch SqlCData and SqlData, which the
 * header only forward-declares. Convert runs the NULL step first, then the preset, then reads the
 * target's buffer and length, and calls the finishing step once the body has run. No state is kept
 * here between calls.
 */
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <limits>

namespace Drovo::Support::Impl
{
    bool BeginCToSqlConvert(SqlCData& in_source, SqlData& io_target)
    {
        if (in_source.IsNull())
        {
            io_target.SetNull(true);
            return false;
        }
        io_target.SetNull(false);
        return true;
    }

    std::uint32_t PresetCToSqlTarget(SqlData& io_target, std::int64_t in_preset)
    {
        // A negative preset cannot come from a functor; it is read as "as large as allowed".
        const std::uint32_t preset = ((0 <= in_preset) && (in_preset < CTOSQL_MAX_PRESET))
                                         ? static_cast<std::uint32_t>(in_preset)
                                         : static_cast<std::uint32_t>(CTOSQL_MAX_PRESET);
        io_target.SetLength(preset);
        // The caller needs the clamped value: -1 and 5000000000 both become 4294967295, and
        // FinishCToSqlConvert compares with that.
        return preset;
    }

    void FinishCToSqlConvert(SqlData& io_target, std::int64_t in_length, std::uint32_t in_preset)
    {
        std::int64_t length = in_length;
        if (length < 0)
        {
            // The most negative values have no positive twin worth keeping.
            length = (length < std::numeric_limits<std::int64_t>::min() + 6) ? 0 : -length;
        }
        // Recorded even when it exceeds the preset: with a preset of 20, a length of -12 records
        // 12 and shrinks the target to 12, while 30 records 30 and leaves the target's length at
        // 20.
        io_target.SetConvertedLength(length);
        if (length < static_cast<std::int64_t>(in_preset))
        {
            io_target.SetLength(static_cast<std::uint32_t>(length));
        }
    }

    const void* GetCToSqlSourceBytes(const SqlCData& in_source)
    {
        return in_source.GetDataAtOffset();
    }

    std::int64_t GetCToSqlSourceLength(const SqlCData& in_source)
    {
        return static_cast<std::int64_t>(in_source.GetBufferLength());
    }

    void* GetCToSqlTargetBuffer(SqlData& io_target)
    {
        return io_target.GetBuffer();
    }

    std::int64_t GetCToSqlTargetLength(const SqlData& in_target)
    {
        return static_cast<std::int64_t>(in_target.GetLength());
    }

    IConversionFlagsSource* GetMetadataCToSqlFlagsSource(const SqlTypeMetadata& in_target)
    {
        return GetMetadataFlagsSource(in_target);
    }
}
