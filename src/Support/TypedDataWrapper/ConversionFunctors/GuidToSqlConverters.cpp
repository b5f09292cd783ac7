// SQL_C_GUID parameters: the 16-byte SQLGUID becomes a ZIVGuid, or its 36-character text
// (8-4-4-4-12 hexadecimal digits, no braces) in a character column. A column too short for the
// whole text is out of range: a GUID is never cut.
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverter.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlConverterFamilies.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <sqltypes.h>

#include <cstddef>
#include <cstring>

namespace Drovo::Support
{
    namespace
    {
        constexpr std::uint64_t GUID_TEXT_LENGTH = ZIVGuid::TEXT_LENGTH;

        // Rebuilds the GUID field by field, three integers and the eight bytes of Data4, so the
        // result does not depend on SQLGUID and ZIVGuid sharing a memory layout.
        ZIVGuid ReadGuid(const void* in_source)
        {
            const SQLGUID value = ReadCValue<SQLGUID>(in_source);
            return ZIVGuid(value.Data1, value.Data2, value.Data3, value.Data4);
        }

        // Characters the column takes, at most a GUID's text; a column without a length takes it.
        std::uint64_t TextCapacity(const SqlTypeMetadata& in_target)
        {
            const std::uint64_t length = in_target.GetLengthOrIntervalPrecision();
            // Length 0 and lengths above 36 both give 36, while a length of 20 stays 20 and is
            // refused later by the bodies. The result counts characters, so the wide body still
            // multiplies it by its unit width.
            return ((0 == length) || (GUID_TEXT_LENGTH < length)) ? GUID_TEXT_LENGTH : length;
        }
    }

    namespace
    {
        // Narrow text: the GUID's text whole, or out of range.
        class GuidToNarrowText
        {
        public:
            GuidToNarrowText(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_capacity(static_cast<std::int64_t>(TextCapacity(in_target)))
            {
            }

            // The column's capacity rather than the text's length: a column of 20 presets 20, and
            // the conversion then refuses it.
            std::int64_t GetPresetLength() const { return m_capacity; }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = m_capacity;
                // The capacity is capped at 36, so anything below that means the text cannot fit.
                // The test comes before the source is read or the target is touched, and the
                // length stays at the capacity on refusal.
                if (m_capacity < static_cast<std::int64_t>(GUID_TEXT_LENGTH))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                // The text goes straight into the target, which therefore needs room for all 36
                // characters.
                ReadGuid(in_source).ToString(static_cast<char*>(out_target), false);
                *io_targetLength = static_cast<std::int64_t>(GUID_TEXT_LENGTH);
            }

        private:
            std::int64_t m_capacity;
        };

        // Wide text: the same characters in code units of the target's encoding.
        class GuidToWideText
        {
        public:
            GuidToWideText(const SqlCTypeMetadata&, const SqlTypeMetadata& in_target)
                : m_encoding(in_target.GetEncoding()),
                  m_capacity(static_cast<std::int64_t>(TextCapacity(in_target) * UnitWidth()))
            {
            }

            // Bytes of the whole text whatever the column's length, 72 with two-byte code units;
            // the conversion uses the same figure as the size it needs.
            std::int64_t GetPresetLength() const { return static_cast<std::int64_t>(GUID_TEXT_LENGTH * UnitWidth()); }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener* in_listener) const
            {
                *io_targetLength = m_capacity;
                const std::int64_t needed = GetPresetLength();
                // Both sides are in bytes: with two-byte units a column of 20 characters gives 40
                // against 72 and is refused, while one of 36 or more gives 72 and passes.
                if (m_capacity < needed)
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                    return;
                }
                // Exactly 36 characters with no place for a terminator, so the count travels
                // separately to the widening call.
                char text[GUID_TEXT_LENGTH];
                ReadGuid(in_source).ToString(text, false);
                *io_targetLength = needed;
                // A failed widening is reported the same way as a short column; the length already
                // holds the full byte count by then.
                if (!WriteAsciiAsCodeUnits(text, static_cast<std::int32_t>(GUID_TEXT_LENGTH), out_target, needed,
                                           m_encoding))
                {
                    in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(2));
                }
            }

        private:
            std::uint64_t UnitWidth() const { return EncodingInfo::GetNumBytesInCodeUnit(m_encoding); }

            // Must stay declared before m_capacity: members are initialised in declaration order,
            // and the capacity's initialiser calls UnitWidth(), which reads this encoding.
            EncodingType m_encoding;
            std::int64_t m_capacity;
        };

        class GuidToGuid : public CToSqlFixedSizeTarget
        {
        public:
            GuidToGuid(const CToSqlCell& in_cell, const SqlCTypeMetadata&, const SqlTypeMetadata&)
                : CToSqlFixedSizeTarget(in_cell)
            {
            }

            void operator()(const void* in_source, std::int64_t, void* out_target, std::int64_t* io_targetLength,
                            IConversionListener*) const
            {
                *static_cast<ZIVGuid*>(out_target) = ReadGuid(in_source);
                *io_targetLength = sizeof(ZIVGuid);
            }
        };

        constexpr CToSqlCreatorFunc PickGuidCell(std::int32_t in_sqlType)
        {
            if (IsNarrowCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<GuidToNarrowText, ZIV_C_GUID>;
            }
            if (IsWideCharacterSqlType(in_sqlType))
            {
                return &CreateCToSqlCell<GuidToWideText, ZIV_C_GUID>;
            }
            if (ZIV_SQL_GUID == in_sqlType)
            {
                return &CreateCToSqlCell<GuidToGuid, ZIV_C_GUID>;
            }
            // This function runs while the constexpr ENTRIES is built, where a throw is not
            // allowed, so a target type without a body stops the build instead of failing at run
            // time.
            throw "a GUID cell without a body";
        }
    }

    std::span<const CToSqlCreatorEntry> GetGuidToSqlCreators()
    {
        // Static storage keeps the array alive after the return, since the span only points into
        // it.
        static constexpr auto ENTRIES = MakeCToSqlRow<ZIV_C_GUID>(&PickGuidCell);
        return ENTRIES;
    }
}
