/*
 * Describes how SQL values are laid out in memory, as lists of typed fields with offsets and
 * sizes. Fixed-size types get their descriptors from one table, built on first use and indexed by
 * ZIV code, and callers receive copies. Character and binary types have no table entry, so their
 * descriptor is computed from the column's length and encoding. Both routes pass through the
 * TypeDescriptor constructors, which reject layouts that do not fit, so an error in a table layout
 * surfaces as an exception when the table is first built.
 */
#include "DSI/Client/TypeDescriptor.h"

#include "DSI/Core/DSIDriverServices.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // The largest size a Field can hold, as m_size is 32 bits wide. It also bounds the number
        // of fields in a descriptor.
        constexpr std::size_t DROVO_UINT32_MAX = std::numeric_limits<std::uint32_t>::max();

        // What is fixed for one field kind: its natural byte size and its number in the column
        // type scheme, which orders the kinds differently from FieldType.
        struct FieldKindInfo
        {
            std::uint32_t m_size; // 0: the size is the caller's
            std::uint32_t m_colType;
        };

        // Indexed directly by FieldType, so the rows must stay in enum order. For example,
        // FIELD_UINT32 is 5, and row 5 gives size 4 and column type 8.
        constexpr std::array<FieldKindInfo, 12> FIELD_KINDS = {{
            {1, 1},  // FIELD_INT8
            {1, 6},  // FIELD_UINT8
            {2, 2},  // FIELD_INT16
            {2, 7},  // FIELD_UINT16
            {4, 3},  // FIELD_INT32
            {4, 8},  // FIELD_UINT32
            {8, 4},  // FIELD_INT64
            {8, 9},  // FIELD_UINT64
            {8, 5},  // FIELD_DOUBLE
            {4, 10}, // FIELD_FLOAT
            {0, 0},  // FIELD_BYTES
            {0, 0},  // FIELD_VAR_BYTES
        }};
        // Catches a kind added without a row, but not rows in the wrong order, because only the
        // count is compared.
        static_assert(FIELD_KINDS.size() == Field::FIELD_VAR_BYTES + 1, "one entry per field kind");

        // The single range check for kinds. Both the Field constructor and FieldTypeToColType go
        // through it, so an unknown kind raises before the table is indexed.
        const FieldKindInfo& KindInfo(std::uint32_t in_type)
        {
            if (in_type >= FIELD_KINDS.size())
            {
                DROVO_THROW(std::runtime_error("Drovo::Field::FieldTypeToColType(): Invalid Field type."));
            }
            return FIELD_KINDS[in_type];
        }

        // The byte images the typed holders use; the descriptors below describe exactly these.
        static_assert(6 == sizeof(ZIVDate));
        // These checks stop the build when a holder changes size. They do not see a member that
        // moves within the same total size, so the offsets in the descriptors below must be kept
        // in step by hand.
        static_assert(12 == sizeof(ZIVTime));
        static_assert(16 == sizeof(ZIVTimestamp));
        static_assert(20 == sizeof(ZIVGuid));
        static_assert(68 == sizeof(ZIVExactNumericType));
        static_assert(8 == sizeof(ZIVSingleFieldInterval));
        static_assert(12 == sizeof(ZIVYearMonthInterval));
        static_assert(12 == sizeof(ZIVDayHourInterval));
        static_assert(16 == sizeof(ZIVDayMinuteInterval));
        static_assert(24 == sizeof(ZIVDaySecondInterval));
        static_assert(12 == sizeof(ZIVHourMinuteInterval));
        static_assert(20 == sizeof(ZIVHourSecondInterval));
        static_assert(16 == sizeof(ZIVMinuteSecondInterval));
        static_assert(12 == sizeof(ZIVSecondInterval));

        // Adapts the numeric type's own check to the TypeValidator signature. It needs no context,
        // which is why the numeric descriptor passes a null one.
        void ValidateExactNumeric(void* /*in_context*/, const void* in_value, std::size_t in_length)
        {
            ZIVExactNumericType::Validate(in_value, in_length);
        }

        // n unsigned 32-bit words from offset 0, then the interval's sign flag.
        TypeDescriptor IntervalDescriptor(std::uint32_t in_words, std::size_t in_size)
        {
            // With 3 words and a size of 16, the words lie at 0, 4 and 8 and the flag at 12. The
            // fields end at 13, and the last 3 bytes belong to no field.
            std::vector<Field> fields;
            for (std::uint32_t i = 0; i < in_words; ++i)
            {
                fields.emplace_back(Field::FIELD_UINT32, 4 * i, 4);
            }
            // The flag directly follows the last word, so its offset is the number of words times
            // 4.
            fields.emplace_back(Field::FIELD_UINT8, 4 * in_words, 1);
            return TypeDescriptor(fields, in_size);
        }

        TypeDescriptor ExactNumericDescriptor()
        {
            // The fields follow the holder's byte image and leave out the bytes between them: 62
            // and 63, and 66 and 67 at the end of the 68-byte value. Code that walks the fields
            // therefore does not look at those bytes.
            std::vector<Field> fields;
            fields.emplace_back(Field::FIELD_INT32, 0, 4);
            // Offsets 4, 8 and so on up to 56 give 14 words, ending at byte 60 where the 16-bit
            // field starts.
            for (std::uint32_t offset = 4; offset <= 56; offset += 4)
            {
                fields.emplace_back(Field::FIELD_UINT32, offset, 4);
            }
            fields.emplace_back(Field::FIELD_UINT16, 60, 2);
            fields.emplace_back(Field::FIELD_INT8, 64, 1);
            fields.emplace_back(Field::FIELD_INT8, 65, 1);
            // Of the shared descriptors, this is the only one with a validator.
            return TypeDescriptor(fields, sizeof(ZIVExactNumericType), &ValidateExactNumeric, nullptr);
        }

        constexpr std::int32_t FIRST_STANDARD = ZIV_SQL_CHAR;
        constexpr std::int32_t LAST_STANDARD = ZIV_SQL_GUID;
        // Both ends of the code range are included, hence the + 1: codes 39 to 78 give 40 entries.
        constexpr std::size_t STANDARD_COUNT = LAST_STANDARD - FIRST_STANDARD + 1;

        // The shared descriptors, built once; types that share a layout share one object. A null
        // entry is a character or binary type, whose descriptor depends on the column.
        class StandardDescriptors
        {
        public:
            // The sizes given here are the full holder sizes, so gaps are allowed. The time
            // layout, for instance, has fields ending at 6 and resuming at 8, and the interval and
            // GUID layouts end before their total size. The constructor rejects only overlaps and
            // sizes that are too small.
            StandardDescriptors()
                : m_uint8(Field(Field::FIELD_UINT8, 0, 1), 1), m_int8(Field(Field::FIELD_INT8, 0, 1), 1),
                  m_int16(Field(Field::FIELD_INT16, 0, 2), 2), m_uint16(Field(Field::FIELD_UINT16, 0, 2), 2),
                  m_int32(Field(Field::FIELD_INT32, 0, 4), 4), m_uint32(Field(Field::FIELD_UINT32, 0, 4), 4),
                  m_int64(Field(Field::FIELD_INT64, 0, 8), 8), m_uint64(Field(Field::FIELD_UINT64, 0, 8), 8),
                  m_float(Field(Field::FIELD_FLOAT, 0, 4), 4), m_double(Field(Field::FIELD_DOUBLE, 0, 8), 8),
                  m_numeric(ExactNumericDescriptor()),
                  m_date({{Field::FIELD_INT16, 0, 2}, {Field::FIELD_UINT16, 2, 2}, {Field::FIELD_UINT16, 4, 2}}, 6),
                  m_time({{Field::FIELD_UINT16, 0, 2},
                          {Field::FIELD_UINT16, 2, 2},
                          {Field::FIELD_UINT16, 4, 2},
                          {Field::FIELD_UINT32, 8, 4}},
                         12),
                  m_timestamp({{Field::FIELD_INT16, 0, 2},
                               {Field::FIELD_UINT16, 2, 2},
                               {Field::FIELD_UINT16, 4, 2},
                               {Field::FIELD_UINT16, 6, 2},
                               {Field::FIELD_UINT16, 8, 2},
                               {Field::FIELD_UINT16, 10, 2},
                               {Field::FIELD_UINT32, 12, 4}},
                              16),
                  m_interval1(IntervalDescriptor(1, 8)), m_interval2(IntervalDescriptor(2, 12)),
                  m_interval3(IntervalDescriptor(3, 16)), m_interval4(IntervalDescriptor(4, 20)),
                  m_interval5(IntervalDescriptor(5, 24)), m_guid({{Field::FIELD_UINT32, 0, 4},
                                                                  {Field::FIELD_UINT16, 4, 2},
                                                                  {Field::FIELD_UINT16, 6, 2},
                                                                  {Field::FIELD_BYTES, 8, 8},
                                                                  {Field::FIELD_UINT8, 16, 1}},
                                                                 20)
            {
                // Must run before the Set calls. A code that gets no Set afterwards stays null and
                // is treated by GetDescriptorForStandardType as a varying byte string, so a new
                // fixed-size type needs its own line here.
                m_byCode.fill(nullptr);
                Set(ZIV_SQL_BIT, m_uint8);
                Set(ZIV_SQL_UTINYINT, m_uint8);
                Set(ZIV_SQL_STINYINT, m_int8);
                Set(ZIV_SQL_SSMALLINT, m_int16);
                Set(ZIV_SQL_USMALLINT, m_uint16);
                Set(ZIV_SQL_SINTEGER, m_int32);
                Set(ZIV_SQL_UINTEGER, m_uint32);
                Set(ZIV_SQL_SBIGINT, m_int64);
                Set(ZIV_SQL_UBIGINT, m_uint64);
                Set(ZIV_SQL_REAL, m_float);
                // FLOAT shares the 8-byte layout with DOUBLE; only REAL uses the 4-byte one.
                Set(ZIV_SQL_FLOAT, m_double);
                Set(ZIV_SQL_DOUBLE, m_double);
                Set(ZIV_SQL_NUMERIC, m_numeric);
                Set(ZIV_SQL_DECIMAL, m_numeric);
                Set(ZIV_SQL_TYPE_DATE, m_date);
                Set(ZIV_SQL_TYPE_TIME, m_time);
                Set(ZIV_SQL_TYPE_TIMESTAMP, m_timestamp);
                // Intervals are grouped by how many 32-bit words their holder has, not by their
                // meaning. These have one word and take 8 bytes.
                for (std::int32_t code : {ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_HOUR, ZIV_SQL_INTERVAL_MINUTE,
                                          ZIV_SQL_INTERVAL_MONTH, ZIV_SQL_INTERVAL_YEAR})
                {
                    Set(code, m_interval1);
                }
                // A plain SECOND interval belongs with the two-word types, since its holder is 12
                // bytes like those of the two-field intervals.
                for (std::int32_t code : {ZIV_SQL_INTERVAL_DAY_TO_HOUR, ZIV_SQL_INTERVAL_HOUR_TO_MINUTE,
                                          ZIV_SQL_INTERVAL_SECOND, ZIV_SQL_INTERVAL_YEAR_TO_MONTH})
                {
                    Set(code, m_interval2);
                }
                // Three words and 16 bytes, matching the sizes asserted for both holders above.
                Set(ZIV_SQL_INTERVAL_DAY_TO_MINUTE, m_interval3);
                Set(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND, m_interval3);
                Set(ZIV_SQL_INTERVAL_HOUR_TO_SECOND, m_interval4);
                Set(ZIV_SQL_INTERVAL_DAY_TO_SECOND, m_interval5);
                Set(ZIV_SQL_GUID, m_guid);
            }

            // In 39..78 only.
            const TypeDescriptor* Find(std::int32_t in_zivType) const
            {
                return m_byCode[static_cast<std::size_t>(in_zivType - FIRST_STANDARD)];
            }

        private:
            // Stores the address, not a copy, so the descriptor passed in must live as long as the
            // table. The constructor passes only members of this same object.
            void Set(std::int32_t in_zivType, const TypeDescriptor& in_descriptor)
            {
                m_byCode[static_cast<std::size_t>(in_zivType - FIRST_STANDARD)] = &in_descriptor;
            }

            // m_byCode points at these members. A copy of the object would keep pointing into the
            // original, so the class is meant to be used through the one instance
            // GetStandardDescriptors creates.
            const TypeDescriptor m_uint8;
            const TypeDescriptor m_int8;
            const TypeDescriptor m_int16;
            const TypeDescriptor m_uint16;
            const TypeDescriptor m_int32;
            const TypeDescriptor m_uint32;
            const TypeDescriptor m_int64;
            const TypeDescriptor m_uint64;
            const TypeDescriptor m_float;
            const TypeDescriptor m_double;
            const TypeDescriptor m_numeric;
            const TypeDescriptor m_date;
            const TypeDescriptor m_time;
            const TypeDescriptor m_timestamp;
            const TypeDescriptor m_interval1;
            const TypeDescriptor m_interval2;
            const TypeDescriptor m_interval3;
            const TypeDescriptor m_interval4;
            const TypeDescriptor m_interval5;
            const TypeDescriptor m_guid;
            std::array<const TypeDescriptor*, STANDARD_COUNT> m_byCode;
        };

        const StandardDescriptors& GetStandardDescriptors()
        {
            // The object is created on the first call and never deleted, so its descriptors remain
            // usable while other static objects are being destroyed at exit. The language runs
            // this initialisation once even when several threads arrive together.
            static const StandardDescriptors& s_descriptors = *new const StandardDescriptors();
            return s_descriptors;
        }
    }

    Field::Field(std::uint32_t in_type, std::uint32_t in_offset, std::uint32_t in_size)
        : m_type(in_type), m_offset(in_offset), m_size(in_size)
    {
        const FieldKindInfo& info = KindInfo(in_type);
        // A table size of 0 marks the two byte kinds, which keep the caller's size. For the others
        // the argument is overridden: FIELD_INT16 given with size 8 ends up with size 2.
        if (0 != info.m_size)
        {
            m_size = info.m_size;
        }
    }

    std::uint32_t Field::FieldTypeToColType(std::uint32_t in_type)
    {
        return KindInfo(in_type).m_colType;
    }

    TypeDescriptor::TypeDescriptor(const std::vector<Field>& in_fields, std::size_t in_typeSize,
                                   TypeValidator in_validator, void* in_validatorContext)
        : m_fields(in_fields), m_typeSize(in_typeSize), m_validator(in_validator),
          m_validatorContext(in_validatorContext)
    {
        // Has to come before byOffset.back() below, which needs at least one element.
        if (in_fields.empty())
        {
            DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::TypeDescriptor(): in_fields is empty."));
        }
        DROVO_ASSERT(in_fields.size() < DROVO_UINT32_MAX);

        // The checks work on a sorted copy, so m_fields keeps the caller's order while overlap can
        // be found by comparing neighbours. The sort is stable, so fields with equal offsets stay
        // in the order given.
        std::vector<Field> byOffset(in_fields);
        std::stable_sort(byOffset.begin(), byOffset.end(),
                         [](const Field& in_left, const Field& in_right)
                         { return in_left.m_offset < in_right.m_offset; });

        // Comparing each field with its predecessor is enough: if each one starts at or after the
        // end of the one before, no two overlap. A 4-byte field at 0 followed by one at 4 passes,
        // while one at 2 raises because 2 is less than 4.
        for (std::size_t i = 1; i < byOffset.size(); ++i)
        {
            const Field& previous = byOffset[i - 1];
            // 64-bit sum: an offset near the 32-bit limit must not wrap into a false "no overlap".
            if (static_cast<std::uint64_t>(byOffset[i].m_offset) <
                static_cast<std::uint64_t>(previous.m_offset) + previous.m_size)
            {
                DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::TypeDescriptor(): Fields overlap."));
            }
            // previous is never the highest-offset field, so a varying field found here has
            // another field after it, whose fixed offset could not hold once the length varies.
            if (Field::FIELD_VAR_BYTES == previous.m_type)
            {
                DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::TypeDescriptor(): Only highest-offset field may "
                                               "be of type FIELD_VAR_BYTES."));
            }
        }

        // Without overlaps, the last field by offset also has the furthest end, so one comparison
        // covers the whole list. For the date layout that end is 4 + 2 = 6, equal to its type
        // size. A type size of 0 means the size varies and skips the check.
        const Field& last = byOffset.back();
        if ((0 != in_typeSize) && (in_typeSize < static_cast<std::uint64_t>(last.m_offset) + last.m_size))
        {
            DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::TypeDescriptor(const std::vector<Field>&, size_t): "
                                           "in_typeSize non-zero and too small for given field(s)."));
        }
    }

    TypeDescriptor::TypeDescriptor(const Field& in_field, std::size_t in_typeSize, TypeValidator in_validator,
                                   void* in_validatorContext)
        : m_typeSize(in_typeSize), m_validator(in_validator), m_validatorContext(in_validatorContext)
    {
        // A single field cannot overlap or precede another, so the size is the only thing to
        // check. This is also why a lone FIELD_VAR_BYTES field is accepted.
        if ((0 != in_typeSize) && (in_typeSize < static_cast<std::uint64_t>(in_field.m_offset) + in_field.m_size))
        {
            DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::TypeDescriptor(const Field&, size_t): "
                                           "in_typeSize non-zero and too small for given field."));
        }
        m_fields.push_back(in_field);
    }

    TypeDescriptor TypeDescriptor::GetDescriptorForStandardType(const SqlTypeMetadata& in_metadata)
    {
        // A data-source type marker other than 0, or a layout other than the standard one, means the
        // holder's bytes are not those described here.
        if ((0 != in_metadata.GetDataSourceType()) || (1 != in_metadata.GetExtraAttribute()))
        {
            DROVO_THROW(
                std::runtime_error("Drovo::TypeDescriptor::GetDescriptorForStandardType(): Non-standard type given."));
        }

        const std::int32_t zivType = in_metadata.GetZIVType();
        // This range check must precede Find, which subtracts the first code and indexes the array
        // without checking.
        if ((zivType < FIRST_STANDARD) || (zivType > LAST_STANDARD))
        {
            // The log line records both type codes, which the exception text leaves out.
            ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), "Drovo::DSI", "TypeDescriptor",
                                         "GetDescriptorForStandardType", "Invalid ZIVType %d (SQL type is: %d)",
                                         zivType, static_cast<int>(in_metadata.GetSqlType()));
            DROVO_THROW(std::runtime_error("Drovo::TypeDescriptor::GetDescriptorForStandardType(): Invalid ZIVType."));
        }

        if (const TypeDescriptor* shared = GetStandardDescriptors().Find(zivType))
        {
            // Returns a copy, so the caller can keep or alter it without affecting the shared
            // table.
            return *shared;
        }

        // Character and binary types: one varying byte string as long as the column allows.
        const std::uint64_t bytes =
            in_metadata.GetLengthOrIntervalPrecision() * EncodingInfo::GetNumBytesInCodeUnit(in_metadata.GetEncoding());
        // The field size is the maximum byte count, not the length of a particular value: 100 code
        // units of 2 bytes give 200. The minimum keeps the cast from wrapping, so a product of
        // 6,000,000,000 becomes 4,294,967,295 rather than 1,705,032,704. The type size of 0 marks
        // the value as varying.
        return TypeDescriptor(Field(Field::FIELD_VAR_BYTES, 0,
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, DROVO_UINT32_MAX))),
                              0);
    }
}
