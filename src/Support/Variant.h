#ifndef DROVO_SUPPORT_VARIANT_H
#define DROVO_SUPPORT_VARIANT_H

// A setting value held as text plus a tag that remembers what the text was made from.
// Numbers are kept as their decimal text and parsed again (strictly) on every typed read.
// Comparisons look at the texts only: a Variant made from 5 equals one made from "5".
// The tag steers GetBoolValue and lets callers test TYPE_NULL for "no value".

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>

namespace Drovo
{
    namespace Support
    {

        class Variant
        {
        public:
            enum ValueType : std::int32_t
            {
                TYPE_WSTRING = 0,
                TYPE_STRING = 1,
                TYPE_UINT16 = 2,
                TYPE_UINT32 = 3,
                TYPE_UINT64 = 4,
                TYPE_INT16 = 5,
                TYPE_INT32 = 6,
                TYPE_INT64 = 7,
                TYPE_NULL = 8,
                TYPE_BOOL = 9
            };

            Variant();
            Variant(const Variant& in_other);
            Variant(Variant&& io_other) noexcept;
            Variant(const drovo_wstring& in_value);
            Variant(drovo_wstring&& io_value);
            Variant(const char16_t* in_value);
            // 8-bit text in the application character encoding.
            Variant(const std::string& in_value);
            Variant(const char* in_value);
            Variant(std::int16_t in_value);
            Variant(std::int32_t in_value);
            Variant(std::int64_t in_value);
            Variant(std::uint16_t in_value);
            Variant(std::uint32_t in_value);
            Variant(std::uint64_t in_value);
            Variant(bool in_value);
            ~Variant();

            Variant& operator=(const Variant& in_other);
            Variant& operator=(Variant&& io_other) noexcept;
            Variant& operator=(const drovo_wstring& in_value);
            Variant& operator=(drovo_wstring&& io_value);
            Variant& operator=(const char16_t* in_value);
            Variant& operator=(const std::string& in_value);
            Variant& operator=(const char* in_value);
            Variant& operator=(std::int16_t in_value);
            Variant& operator=(std::int32_t in_value);
            Variant& operator=(std::int64_t in_value);
            Variant& operator=(std::uint16_t in_value);
            Variant& operator=(std::uint32_t in_value);
            Variant& operator=(std::uint64_t in_value);
            Variant& operator=(bool in_value);

            ValueType GetValueType() const { return m_type; }
            const drovo_wstring& GetWStringValue() const { return m_value; }

            // The text in UTF-8.
            std::string GetStringValue() const;

            // Strict parses of the text whatever the tag; bad or out-of-range text raises the number
            // converter's errors ("StrToNumConvFailed", "...Overflow", "...Underflow", "...Unsigned").
            std::int16_t GetInt16Value() const;
            std::uint16_t GetUInt16Value() const;
            std::int32_t GetInt32Value() const;
            std::uint32_t GetUInt32Value() const;
            std::int64_t GetInt64Value() const;
            std::uint64_t GetUInt64Value() const;
            std::int64_t GetIntNativeValue() const;
            std::uint64_t GetUIntNativeValue() const;

            // Texts: false when empty, "false"/"no" in any case, or one of "0","F","f","N","n".
            // Numbers and bools: false when empty or starting with "0". TYPE_NULL: false.
            bool GetBoolValue() const;

            // True when the text has no code units, whatever the tag.
            bool IsEmpty() const;

            bool operator==(const Variant& in_other) const;
            bool operator!=(const Variant& in_other) const { return !(*this == in_other); }
            bool operator<(const Variant& in_other) const;

        private:
            drovo_wstring m_value;
            ValueType m_type;
        };

    } // namespace Support
} // namespace Drovo

#endif
