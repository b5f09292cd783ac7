/*
 * Holds one attribute value as a type tag plus a single slot that is read through the member the
 * tag selects. Values enter through the factory functions, either typed or as packed bytes with a
 * type, and each factory picks the constructor that sets the matching tag. From then on the tag
 * governs everything: which getters answer, how the value is cloned, printed and compared, and
 * whether the destructor has a string to delete. An unknown tag is treated as a broken program and
 * goes to the abort macros, while asking for the wrong type, or passing packed bytes that cannot
 * be used, throws an exception the caller can handle.
 */
#include "Support/AttributeData.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <cstring>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The source path as the getters' diagnostics name it, independent of the build folder.
        constexpr const char* SOURCE_PATH = "Support/AttributeData";

        struct AttributeTypeName
        {
            AttributeType m_type;
            const char* m_name;
        };

        // ToString(AttributeType) searches this table by type, so the order of the entries does
        // not matter.
        constexpr AttributeTypeName ATTRIBUTE_TYPE_NAMES[] = {
            {ATTR_POINTER, "POINTER"},       {ATTR_WSTRING, "WSTRING"},
            {ATTR_INT32, "INT32"},           {ATTR_UINT32, "UINT32"},
            {ATTR_INT16, "INT16"},           {ATTR_UINT16, "UINT16"},
            {ATTR_INT_NATIVE, "INT NATIVE"}, {ATTR_UINT_NATIVE, "UINT NATIVE"},
        };
        // Pins the table's own length only; it does not compare the table with the enumeration. A
        // new type also needs the range in IsValidType and the switches below extended.
        static_assert(8 == sizeof(ATTRIBUTE_TYPE_NAMES) / sizeof(ATTRIBUTE_TYPE_NAMES[0]));

        // Takes a plain integer so that a number matching no enumerator can be tested too. The
        // pointer type is checked by itself and the rest as one range, which relies on the
        // enumerators from ATTR_WSTRING to ATTR_UINT_NATIVE having no gaps.
        bool IsValidType(std::int32_t in_type)
        {
            return (ATTR_POINTER == in_type) || ((ATTR_WSTRING <= in_type) && (in_type <= ATTR_UINT_NATIVE));
        }

        // Guards the tag before it is used to choose a slot member. A bad tag here means a damaged
        // object or a bad cast, so it does not become an exception as a wrong getter does.
        void CheckValidType(AttributeType in_type)
        {
            if (!IsValidType(in_type))
            {
                DROVO_ABORT("Invalid attribute type %d", static_cast<int>(in_type));
            }
        }

        // The line comes from the caller's __LINE__, so the message points at the getter and not
        // at this helper. Being noreturn, it lets getters end with this call and no return
        // statement.
        [[noreturn]] void ThrowWrongType(const char* in_getter, std::int64_t in_line)
        {
            // The order is part of the message's contract: getter name, source path, line number.
            std::vector<drovo_wstring> parameters;
            parameters.emplace_back(in_getter);
            parameters.emplace_back(SOURCE_PATH);
            parameters.push_back(NumberConverter::ConvertIntNativeToWString(in_line));
            DROVO_THROW(InvalidOperationException(SupportError(DV_ERR_INVALID_OPR), parameters));
        }

        // Copies the bytes instead of dereferencing a cast pointer, because a packed value may
        // start at an address not aligned for T. The buffer must hold at least sizeof(T) bytes.
        template <typename T>
        T ReadPacked(const void* in_buffer)
        {
            T value;
            std::memcpy(&value, in_buffer, sizeof(T));
            return value;
        }

        // One T for both sides keeps the comparison in the slot member's own signedness.
        template <typename T>
        bool Less(T in_left, T in_right)
        {
            return in_left < in_right;
        }
    }

    const char* ToString(AttributeType in_type)
    {
        for (const AttributeTypeName& entry : ATTRIBUTE_TYPE_NAMES)
        {
            if (entry.m_type == in_type)
            {
                return entry.m_name;
            }
        }
        DROVO_INVALID_ENUM(in_type);
    }

    // Stores the address only. The object never owns what it points to, and the destructor leaves
    // it alone; null is accepted.
    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromPointer(void* in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    // In the numeric factories the parameter's exact type selects the constructor and thereby the
    // tag: an int32_t gives ATTR_INT32, an int16_t gives ATTR_INT16. Changing a parameter type
    // would silently change the tag.
    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromInt32(std::int32_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromUInt32(std::uint32_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromInt16(std::int16_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromUInt16(std::uint16_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromIntNative(std::int64_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromUIntNative(std::uint64_t in_value)
    {
        return AutoPtr<AttributeData>(new AttributeData(in_value));
    }

    // Copies the text, so the caller's string stays independent. The copy is held by an AutoPtr
    // until the new object has taken it, so a failed allocation frees it.
    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromWString(const drovo_wstring& in_value)
    {
        AutoPtr<drovo_wstring> copy(new drovo_wstring(in_value));
        return AutoPtr<AttributeData>(new AttributeData(std::move(copy)));
    }

    // Takes ownership of a heap string, which must not be null and must have come from new, since
    // the destructor releases it with delete. The caller must not delete it afterwards.
    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromWString(drovo_wstring* in_value)
    {
        DROVO_ASSERT(nullptr != in_value);
        // Own the string before allocating, so a failed allocation does not leak it.
        AutoPtr<drovo_wstring> owned(in_value);
        return AutoPtr<AttributeData>(new AttributeData(std::move(owned)));
    }

    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromWString(drovo_wstring&& io_value)
    {
        AutoPtr<drovo_wstring> moved(new drovo_wstring(std::move(io_value)));
        return AutoPtr<AttributeData>(new AttributeData(std::move(moved)));
    }

    // Builds a value from raw bytes whose layout depends on in_type: numbers and pointers are
    // stored directly, while a string is a 4-byte signed length in bytes followed by its UTF-16
    // code units. The caller guarantees that the buffer holds the whole value, as its size is not
    // passed in.
    AutoPtr<AttributeData> AttributeData::MakeNewAttributeDataFromDrovoByte(AttributeType in_type,
                                                                            const void* in_buffer)
    {
        DROVO_ASSERT(in_buffer);

        if (!IsValidType(in_type))
        {
            DROVO_THROW(MakeError(UpperLayerMessage::AttrTypeNotSupported));
        }

        switch (in_type)
        {
            case ATTR_POINTER:
                return MakeNewAttributeDataFromPointer(ReadPacked<void*>(in_buffer));
            case ATTR_WSTRING:
            {
                const std::int32_t lengthInBytes = ReadPacked<std::int32_t>(in_buffer);
                // Zero is refused along with negative lengths, so an empty string cannot be built
                // from packed bytes, only through the string factories.
                if (lengthInBytes <= 0)
                {
                    DROVO_THROW(MakeError(UpperLayerMessage::ProblemExtractingLength));
                }
                AutoPtr<drovo_wstring> text(new drovo_wstring());
                char16_t* destination = text->GetWritableBuffer(lengthInBytes);
                // The text begins right after the length field, at offset 4. With a length of 5,
                // five bytes are copied and the string is then closed at 4 bytes, which is two
                // code units; a length of 1 leaves an empty string.
                std::memcpy(destination, static_cast<const std::uint8_t*>(in_buffer) + sizeof(std::int32_t),
                            static_cast<std::size_t>(lengthInBytes));
                // An odd byte count keeps only the whole code units.
                text->ReleaseWritableBuffer(lengthInBytes - (lengthInBytes % 2));
                return AutoPtr<AttributeData>(new AttributeData(std::move(text)));
            }
            case ATTR_INT32:
                return MakeNewAttributeDataFromInt32(ReadPacked<std::int32_t>(in_buffer));
            case ATTR_UINT32:
                return MakeNewAttributeDataFromUInt32(ReadPacked<std::uint32_t>(in_buffer));
            case ATTR_INT16:
                return MakeNewAttributeDataFromInt16(ReadPacked<std::int16_t>(in_buffer));
            case ATTR_UINT16:
                return MakeNewAttributeDataFromUInt16(ReadPacked<std::uint16_t>(in_buffer));
            case ATTR_INT_NATIVE:
                return MakeNewAttributeDataFromIntNative(ReadPacked<std::int64_t>(in_buffer));
            case ATTR_UINT_NATIVE:
                return MakeNewAttributeDataFromUIntNative(ReadPacked<std::uint64_t>(in_buffer));
        }
        // Reached only if IsValidType accepts a type that has no case above.
        DROVO_THROW(MakeError(UpperLayerMessage::AttrTypeNotSupported));
    }

    // The whole slot is cleared first so that a narrow value never leaves stale bytes behind it.
    AttributeData::AttributeData(void* in_value) : m_type(ATTR_POINTER), m_value{}
    {
        m_value.m_uint64 = 0;
        m_value.m_pointer = in_value;
    }

    AttributeData::AttributeData(std::int32_t in_value) : m_type(ATTR_INT32), m_value{}
    {
        m_value.m_uint64 = 0;
        m_value.m_int32 = in_value;
    }

    AttributeData::AttributeData(std::uint32_t in_value) : m_type(ATTR_UINT32), m_value{}
    {
        m_value.m_uint64 = 0;
        m_value.m_uint32 = in_value;
    }

    AttributeData::AttributeData(std::int16_t in_value) : m_type(ATTR_INT16), m_value{}
    {
        m_value.m_uint64 = 0;
        m_value.m_int16 = in_value;
    }

    AttributeData::AttributeData(std::uint16_t in_value) : m_type(ATTR_UINT16), m_value{}
    {
        m_value.m_uint64 = 0;
        m_value.m_uint16 = in_value;
    }

    // The 64-bit constructors write the full slot themselves, so they need no clearing step first.
    AttributeData::AttributeData(std::int64_t in_value) : m_type(ATTR_INT_NATIVE), m_value{}
    {
        m_value.m_int64 = in_value;
    }

    AttributeData::AttributeData(std::uint64_t in_value) : m_type(ATTR_UINT_NATIVE), m_value{}
    {
        m_value.m_uint64 = in_value;
    }

    AttributeData::AttributeData(AutoPtr<drovo_wstring>&& io_value) : m_type(ATTR_WSTRING), m_value{}
    {
        DROVO_ASSERT(!io_value.IsNull());
        m_value.m_uint64 = 0;
        // Detach ends the AutoPtr's ownership; from here the destructor is responsible for the
        // string.
        m_value.m_string = io_value.Detach();
    }

    AttributeData::~AttributeData()
    {
        // The string is the only kind of value the object owns, so the tag must stay unchanged for
        // the object's whole life.
        if (ATTR_WSTRING == m_type)
        {
            delete m_value.m_string;
        }
    }

    void* AttributeData::GetPointerValue() const
    {
        CheckValidType(m_type);
        if (ATTR_POINTER != m_type)
        {
            ThrowWrongType("GetPointerValue", __LINE__);
        }
        return m_value.m_pointer;
    }

    // Returns the stored string itself, not a copy. It remains owned by this object, so the caller
    // must not delete it or use it after the object is gone, and a change made through it changes
    // the attribute.
    drovo_wstring* AttributeData::GetWStringValue() const
    {
        CheckValidType(m_type);
        if (ATTR_WSTRING != m_type)
        {
            ThrowWrongType("GetWStringValue", __LINE__);
        }
        return m_value.m_string;
    }

    std::int16_t AttributeData::GetInt16Value() const
    {
        CheckValidType(m_type);
        if (ATTR_INT16 != m_type)
        {
            ThrowWrongType("GetInt16Value", __LINE__);
        }
        return m_value.m_int16;
    }

    std::uint16_t AttributeData::GetUInt16Value() const
    {
        CheckValidType(m_type);
        if (ATTR_UINT16 != m_type)
        {
            ThrowWrongType("GetUInt16Value", __LINE__);
        }
        return m_value.m_uint16;
    }

    // Widens only where every value fits: an int16_t of -1 stays -1 and a uint16_t of 65535 stays
    // 65535. A uint32_t is refused even when its present value is small, so the outcome depends on
    // the type and never on the value.
    std::int32_t AttributeData::GetInt32Value() const
    {
        CheckValidType(m_type);
        switch (m_type)
        {
            case ATTR_INT32:
                return m_value.m_int32;
            case ATTR_INT16:
                return m_value.m_int16;
            case ATTR_UINT16:
                return m_value.m_uint16;
            case ATTR_POINTER:
            case ATTR_WSTRING:
            case ATTR_UINT32:
            case ATTR_INT_NATIVE:
            case ATTR_UINT_NATIVE:
                break;
        }
        ThrowWrongType("GetInt32Value", __LINE__);
    }

    // Accepts the unsigned types of 32 bits or fewer. Signed types are refused whatever their
    // value, as a negative one has no unsigned equivalent.
    std::uint32_t AttributeData::GetUInt32Value() const
    {
        CheckValidType(m_type);
        switch (m_type)
        {
            case ATTR_UINT32:
                return m_value.m_uint32;
            case ATTR_UINT16:
                return m_value.m_uint16;
            case ATTR_POINTER:
            case ATTR_WSTRING:
            case ATTR_INT32:
            case ATTR_INT16:
            case ATTR_INT_NATIVE:
            case ATTR_UINT_NATIVE:
                break;
        }
        ThrowWrongType("GetUInt32Value", __LINE__);
    }

    // Widens from ATTR_INT32 only, keeping the sign; the 16-bit types throw here although
    // GetInt32Value accepts them.
    std::int64_t AttributeData::GetIntNativeValue() const
    {
        CheckValidType(m_type);
        if (ATTR_INT_NATIVE == m_type)
        {
            return m_value.m_int64;
        }
        if (ATTR_INT32 == m_type)
        {
            return GetInt32Value();
        }
        ThrowWrongType("GetIntNativeValue", __LINE__);
    }

    // The unsigned counterpart of GetIntNativeValue: ATTR_UINT32 is widened, and 16-bit values
    // throw.
    std::uint64_t AttributeData::GetUIntNativeValue() const
    {
        CheckValidType(m_type);
        if (ATTR_UINT_NATIVE == m_type)
        {
            return m_value.m_uint64;
        }
        if (ATTR_UINT32 == m_type)
        {
            return GetUInt32Value();
        }
        ThrowWrongType("GetUIntNativeValue", __LINE__);
    }

    // Goes back through the factories so the copy gets the same tag. A string is duplicated,
    // giving each object its own to delete, whereas a pointer is copied as an address and both
    // objects refer to the same target.
    AutoPtr<AttributeData> AttributeData::Clone() const
    {
        CheckValidType(m_type);
        switch (m_type)
        {
            case ATTR_POINTER:
                return MakeNewAttributeDataFromPointer(m_value.m_pointer);
            case ATTR_WSTRING:
                return MakeNewAttributeDataFromWString(*m_value.m_string);
            case ATTR_INT32:
                return MakeNewAttributeDataFromInt32(m_value.m_int32);
            case ATTR_UINT32:
                return MakeNewAttributeDataFromUInt32(m_value.m_uint32);
            case ATTR_INT16:
                return MakeNewAttributeDataFromInt16(m_value.m_int16);
            case ATTR_UINT16:
                return MakeNewAttributeDataFromUInt16(m_value.m_uint16);
            case ATTR_INT_NATIVE:
                return MakeNewAttributeDataFromIntNative(m_value.m_int64);
            case ATTR_UINT_NATIVE:
                return MakeNewAttributeDataFromUIntNative(m_value.m_uint64);
        }
        DROVO_ABORT("Invalid attribute type %d", static_cast<int>(m_type));
    }

    drovo_wstring AttributeData::ToString() const
    {
        switch (m_type)
        {
            case ATTR_POINTER:
            {
                // Most significant digit first, as a pointer is normally written.
                static constexpr char DIGITS[] = "0123456789ABCDEF";
                const std::uint64_t value = reinterpret_cast<std::uintptr_t>(m_value.m_pointer);
                // Room for "0x", 16 digits and the terminator, 19 characters in all; the digit
                // count is fixed, so short addresses are padded with zeros.
                char text[2 + 16 + 1] = {'0', 'x'};
                for (int digit = 0; digit < 16; ++digit)
                {
                    // The first digit takes the top four bits (shift 60) and the last the bottom
                    // four (shift 0). For 0x1F, digit 14 shifts by 4 and gives 1, digit 15 gives
                    // F, and the text is 0x000000000000001F.
                    text[2 + digit] = DIGITS[(value >> (4 * (15 - digit))) & 0xF];
                }
                text[18] = '\0';
                return drovo_wstring(text);
            }
            case ATTR_WSTRING:
                return *m_value.m_string;
            case ATTR_INT32:
                return NumberConverter::ConvertToWString(m_value.m_int32);
            case ATTR_UINT32:
                return NumberConverter::ConvertToWString(m_value.m_uint32);
            case ATTR_INT16:
                return NumberConverter::ConvertToWString(m_value.m_int16);
            case ATTR_UINT16:
                return NumberConverter::ConvertToWString(m_value.m_uint16);
            case ATTR_INT_NATIVE:
                return NumberConverter::ConvertToWString(m_value.m_int64);
            case ATTR_UINT_NATIVE:
                return NumberConverter::ConvertToWString(m_value.m_uint64);
        }
        DROVO_INVALID_ENUM(m_type);
    }

    // Values of different types are never equal, even when the numbers agree: an ATTR_INT16 of 5
    // differs from an ATTR_INT32 of 5. Strings are compared by content, pointers by address.
    bool AttributeData::operator==(const AttributeData& in_other) const
    {
        CheckValidType(m_type);
        CheckValidType(in_other.m_type);
        if (m_type != in_other.m_type)
        {
            return false;
        }
        switch (m_type)
        {
            case ATTR_POINTER:
            case ATTR_INT_NATIVE:
            case ATTR_UINT_NATIVE:
                // Reading all 64 bits for a pointer relies on the constructor having cleared the
                // slot.
                return m_value.m_uint64 == in_other.m_value.m_uint64;
            case ATTR_INT32:
            case ATTR_UINT32:
                // Equality needs only identical bits, so signed and unsigned types of one width
                // can share a case; operator< cannot do this.
                return m_value.m_uint32 == in_other.m_value.m_uint32;
            case ATTR_INT16:
            case ATTR_UINT16:
                return m_value.m_uint16 == in_other.m_value.m_uint16;
            case ATTR_WSTRING:
                return *m_value.m_string == *in_other.m_value.m_string;
        }
        DROVO_ABORT("Invalid attribute type %d", static_cast<int>(m_type));
    }

    bool AttributeData::operator!=(const AttributeData& in_other) const
    {
        return !(*this == in_other);
    }

    // Orders first by type, in enumerator order, and by value only within one type. This agrees
    // with operator==: two values of different types are unequal, and exactly one of them is the
    // lesser.
    bool AttributeData::operator<(const AttributeData& in_other) const
    {
        CheckValidType(m_type);
        CheckValidType(in_other.m_type);
        if (m_type != in_other.m_type)
        {
            return m_type < in_other.m_type;
        }
        switch (m_type)
        {
            case ATTR_POINTER:
            case ATTR_INT_NATIVE:
                // Pointers are ordered by their bits read as a signed number, so a slot with its
                // top bit set sorts before zero.
                return Less(m_value.m_int64, in_other.m_value.m_int64);
            case ATTR_UINT_NATIVE:
                return Less(m_value.m_uint64, in_other.m_value.m_uint64);
            case ATTR_INT32:
                return Less(m_value.m_int32, in_other.m_value.m_int32);
            case ATTR_UINT32:
                return Less(m_value.m_uint32, in_other.m_value.m_uint32);
            case ATTR_INT16:
                // The signed member matters here: -1 sorts before 1, whereas the same bits read as
                // unsigned would be 65535 and sort after it.
                return Less(m_value.m_int16, in_other.m_value.m_int16);
            case ATTR_UINT16:
                return Less(m_value.m_uint16, in_other.m_value.m_uint16);
            case ATTR_WSTRING:
                return *m_value.m_string < *in_other.m_value.m_string;
        }
        DROVO_ABORT("Invalid attribute type %d", static_cast<int>(m_type));
    }
}
