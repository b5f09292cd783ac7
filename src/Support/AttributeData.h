// AttributeData: one typed attribute value (a pointer, an owned wide string, or a 16-, 32- or
// 64-bit signed or unsigned integer) as the ODBC attribute tables and the data-store property maps
// keep them. Values are made on the heap by the MakeNew... factories, which hand them to the caller
// in an AutoPtr. Only a WSTRING value owns anything: its string, never a null pointer.
//
// Getters check the tag first. A getter whose tag does not match raises InvalidOperationException
// (DV_ERR_INVALID_OPR naming the getter); the 32-bit getters widen the 16-bit values and the native
// getters the 32-bit ones of the same signedness, exactly one step. A tag outside the enumeration
// is a broken invariant that ends the process.
#ifndef DROVO_SUPPORT_ATTRIBUTEDATA_H
#define DROVO_SUPPORT_ATTRIBUTEDATA_H

#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    // The numbers are stored in the attribute and property tables of the ODBC and data-store
    // layers, so they are fixed; 1 is not a valid tag.
    enum AttributeType : std::int32_t
    {
        ATTR_POINTER = 0,
        ATTR_WSTRING = 2,
        ATTR_INT32 = 3,
        ATTR_UINT32 = 4,
        ATTR_INT16 = 5,
        ATTR_UINT16 = 6,
        ATTR_INT_NATIVE = 7,
        ATTR_UINT_NATIVE = 8
    };

    // The constant name of a tag ("POINTER", "WSTRING", "INT32", "UINT32", "INT16", "UINT16",
    // "INT NATIVE", "UINT NATIVE"); any other value ends the process.
    const char* ToString(AttributeType in_type);

    class AttributeData
    {
    public:
        // Factories: each returns a new heap object, owned by the caller.
        static AutoPtr<AttributeData> MakeNewAttributeDataFromPointer(void* in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromInt32(std::int32_t in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromUInt32(std::uint32_t in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromInt16(std::int16_t in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromUInt16(std::uint16_t in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromIntNative(std::int64_t in_value);
        static AutoPtr<AttributeData> MakeNewAttributeDataFromUIntNative(std::uint64_t in_value);
        // A heap copy of the string.
        static AutoPtr<AttributeData> MakeNewAttributeDataFromWString(const drovo_wstring& in_value);
        // Takes ownership of a non-null heap string (a null pointer ends the process).
        static AutoPtr<AttributeData> MakeNewAttributeDataFromWString(drovo_wstring* in_value);
        // A new heap string takes the argument's text over; the argument is left null.
        static AutoPtr<AttributeData> MakeNewAttributeDataFromWString(drovo_wstring&& io_value);

        // Reads a value of the given type from packed bytes in host order: 8 bytes for a pointer
        // or native integer, 4 or 2 for the 32- and 16-bit integers; a WSTRING is a signed 32-bit
        // byte length L followed by L bytes of UTF-16. L <= 0 raises ErrorException
        // "ProblemExtractingLength", an unknown type "AttrTypeNotSupported" (both HY000, ODBC
        // component). A null buffer ends the process.
        static AutoPtr<AttributeData> MakeNewAttributeDataFromDrovoByte(AttributeType in_type, const void* in_buffer);

        // One constructor per value type, storing the value in its own width.
        explicit AttributeData(void* in_value);
        explicit AttributeData(std::int32_t in_value);
        explicit AttributeData(std::uint32_t in_value);
        explicit AttributeData(std::int16_t in_value);
        explicit AttributeData(std::uint16_t in_value);
        explicit AttributeData(std::int64_t in_value);
        explicit AttributeData(std::uint64_t in_value);
        // Takes the string over from the holder, which is left empty; it must hold a string.
        explicit AttributeData(AutoPtr<drovo_wstring>&& io_value);

        AttributeData(const AttributeData&) = delete;
        AttributeData& operator=(const AttributeData&) = delete;

        ~AttributeData();

        AttributeType GetAttributeType() const { return m_type; }

        void* GetPointerValue() const;
        // The held string; ownership stays with this object.
        drovo_wstring* GetWStringValue() const;
        std::int16_t GetInt16Value() const;
        std::uint16_t GetUInt16Value() const;
        // INT32, or INT16 sign-extended, or UINT16 zero-extended.
        std::int32_t GetInt32Value() const;
        // UINT32, or UINT16 zero-extended.
        std::uint32_t GetUInt32Value() const;
        // INT NATIVE, or INT32 sign-extended.
        std::int64_t GetIntNativeValue() const;
        // UINT NATIVE, or UINT32 zero-extended.
        std::uint64_t GetUIntNativeValue() const;

        // A new heap value of the same tag; a WSTRING clone owns its own copy.
        AutoPtr<AttributeData> Clone() const;

        // Pointers as "0x" and 16 upper-case hex digits, most significant first; strings as
        // themselves; integers in decimal.
        drovo_wstring ToString() const;

        // Different tags are unequal and order by tag number; equal tags compare their values
        // (strings: null before everything, then code-unit order).
        bool operator==(const AttributeData& in_other) const;
        bool operator!=(const AttributeData& in_other) const;
        bool operator<(const AttributeData& in_other) const;

    private:
        union Value
        {
            void* m_pointer;
            drovo_wstring* m_string;
            std::int16_t m_int16;
            std::uint16_t m_uint16;
            std::int32_t m_int32;
            std::uint32_t m_uint32;
            std::int64_t m_int64;
            std::uint64_t m_uint64;
        };

        AttributeType m_type;
        Value m_value;
    };
}

#endif
