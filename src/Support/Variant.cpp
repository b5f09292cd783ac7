/*
 * Turns each supported input into a drovo_wstring and a tag at construction, and parses the text
 * back only when a typed getter is called. The integer constructors go through NumberConverter,
 * and narrow text is decoded by drovo_wstring in the application encoding. Assignments from plain
 * values build a temporary Variant and move it in, so the pairing of text and tag is decided in
 * the constructors. The numeric getters ignore the tag, GetBoolValue picks its rule by it, and the
 * comparisons look at the text alone.
 */
#include "Support/Variant.h"

#include "Support/TypedDataWrapper/NumberConverter.h"

#include <utility>

namespace Drovo
{
    namespace Support
    {

        namespace
        {

            // Built on first use so that no other file's static start-up order matters.
            const drovo_wstring& FalseWord()
            {
                // The word is allocated and never deleted, so the reference stays usable while
                // other statics are being destroyed.
                static const drovo_wstring& s_false = *new const drovo_wstring(u"false");
                return s_false;
            }

            const drovo_wstring& NoWord()
            {
                static const drovo_wstring& s_no = *new const drovo_wstring(u"no");
                return s_no;
            }

        } // namespace

        Variant::Variant() : m_type(TYPE_NULL) {}

        Variant::Variant(const Variant& in_other) : m_value(in_other.m_value), m_type(in_other.m_type) {}

        // The source keeps its tag, so a moved-from number still reports its old type.
        Variant::Variant(Variant&& io_other) noexcept : m_value(std::move(io_other.m_value)), m_type(io_other.m_type) {}

        Variant::Variant(const drovo_wstring& in_value) : m_value(in_value), m_type(TYPE_WSTRING) {}

        Variant::Variant(drovo_wstring&& io_value) : m_value(std::move(io_value)), m_type(TYPE_WSTRING) {}

        // A null pointer gives a null text that is still tagged TYPE_WSTRING, so a test for
        // TYPE_NULL does not catch it.
        Variant::Variant(const char16_t* in_value) : m_value(in_value), m_type(TYPE_WSTRING) {}

        // Narrow text passes drovo_wstring's start-up check: before the application encoding is
        // initialized, a byte of 0x80 or more throws.
        Variant::Variant(const std::string& in_value) : m_value(in_value), m_type(TYPE_STRING) {}

        Variant::Variant(const char* in_value) : m_value(in_value), m_type(TYPE_STRING) {}

        Variant::Variant(std::int16_t in_value)
            : m_value(NumberConverter::ConvertInt16ToWString(in_value)), m_type(TYPE_INT16)
        {
        }

        Variant::Variant(std::int32_t in_value)
            : m_value(NumberConverter::ConvertInt32ToWString(in_value)), m_type(TYPE_INT32)
        {
        }

        Variant::Variant(std::int64_t in_value)
            : m_value(NumberConverter::ConvertInt64ToWString(in_value)), m_type(TYPE_INT64)
        {
        }

        Variant::Variant(std::uint16_t in_value)
            : m_value(NumberConverter::ConvertUInt16ToWString(in_value)), m_type(TYPE_UINT16)
        {
        }

        Variant::Variant(std::uint32_t in_value)
            : m_value(NumberConverter::ConvertUInt32ToWString(in_value)), m_type(TYPE_UINT32)
        {
        }

        Variant::Variant(std::uint64_t in_value)
            : m_value(NumberConverter::ConvertUInt64ToWString(in_value)), m_type(TYPE_UINT64)
        {
        }

        // Digits and not words, so a bool also reads through the numeric getters as 1 or 0, and
        // GetBoolValue can judge it like a number.
        Variant::Variant(bool in_value) : m_value(in_value ? u"1" : u"0"), m_type(TYPE_BOOL) {}

        Variant::~Variant() = default;

        Variant& Variant::operator=(const Variant& in_other)
        {
            if (this != &in_other)
            {
                m_value = in_other.m_value;
                m_type = in_other.m_type;
            }
            return *this;
        }

        Variant& Variant::operator=(Variant&& io_other) noexcept
        {
            if (this != &io_other)
            {
                m_value = std::move(io_other.m_value);
                m_type = io_other.m_type;
            }
            return *this;
        }

        Variant& Variant::operator=(const drovo_wstring& in_value)
        {
            // This overload and those below convert into a temporary first. A conversion that
            // throws leaves this value as it was, and a source that is this Variant's own text is
            // copied before the old text is deleted.
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(drovo_wstring&& io_value)
        {
            return *this = Variant(std::move(io_value));
        }
        Variant& Variant::operator=(const char16_t* in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(const std::string& in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(const char* in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::int16_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::int32_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::int64_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::uint16_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::uint32_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(std::uint64_t in_value)
        {
            return *this = Variant(in_value);
        }
        Variant& Variant::operator=(bool in_value)
        {
            return *this = Variant(in_value);
        }

        std::string Variant::GetStringValue() const
        {
            // The bytes can differ from narrow text passed in, which was decoded from the
            // application encoding. Null and empty text both give an empty string.
            return m_value.GetAsAnsiString(ENC_UTF8);
        }

        std::int16_t Variant::GetInt16Value() const
        {
            // The width is checked against the text and not the tag: a Variant made from the
            // 32-bit value 70000 holds "70000", which exceeds 32767 and raises the overflow error
            // here.
            return NumberConverter::ConvertWStringToInt16(m_value, true);
        }
        std::uint16_t Variant::GetUInt16Value() const
        {
            return NumberConverter::ConvertWStringToUInt16(m_value, true);
        }
        std::int32_t Variant::GetInt32Value() const
        {
            return NumberConverter::ConvertWStringToInt32(m_value, true);
        }
        std::uint32_t Variant::GetUInt32Value() const
        {
            return NumberConverter::ConvertWStringToUInt32(m_value, true);
        }
        std::int64_t Variant::GetInt64Value() const
        {
            return NumberConverter::ConvertWStringToInt64(m_value, true);
        }
        std::uint64_t Variant::GetUInt64Value() const
        {
            return NumberConverter::ConvertWStringToUInt64(m_value, true);
        }
        std::int64_t Variant::GetIntNativeValue() const
        {
            return NumberConverter::ConvertWStringToIntNative(m_value, true);
        }
        std::uint64_t Variant::GetUIntNativeValue() const
        {
            return NumberConverter::ConvertWStringToUIntNative(m_value, true);
        }

        bool Variant::GetBoolValue() const
        {
            switch (m_type)
            {
                case TYPE_WSTRING:
                case TYPE_STRING:
                {
                    // An empty text has to leave here, or it would reach the final return and
                    // count as true.
                    if (m_value.IsEmpty())
                    {
                        return false;
                    }
                    if (m_value.IsEqualIgnoreCase(FalseWord()) || m_value.IsEqualIgnoreCase(NoWord()))
                    {
                        return false;
                    }
                    if (1 == m_value.GetLength())
                    {
                        const char16_t unit = m_value.CodeUnitAt(0);
                        // Of the one-unit texts only these five mean false, so "1" and "x" are
                        // true. A longer text such as "00" skips this test and is true as well.
                        return (u'0' != unit) && (u'F' != unit) && (u'N' != unit) && (u'f' != unit) && (u'n' != unit);
                    }
                    return true;
                }

                case TYPE_NULL:
                    return false;

                case TYPE_UINT16:
                case TYPE_UINT32:
                case TYPE_UINT64:
                case TYPE_INT16:
                case TYPE_INT32:
                case TYPE_INT64:
                case TYPE_BOOL:
                    // Only the first unit is read: 0 is held as "0" and is false, while -5 starts
                    // with '-' and 10 with '1', so both are true. This relies on the converter
                    // writing no leading zeros.
                    return !m_value.IsEmpty() && (u'0' != m_value.CodeUnitAt(0));
            }
            // A tag outside the enumeration cannot be built through the constructors.
            return false;
        }

        bool Variant::IsEmpty() const
        {
            return m_value.IsEmpty();
        }

        bool Variant::operator==(const Variant& in_other) const
        {
            return m_value == in_other.m_value;
        }

        bool Variant::operator<(const Variant& in_other) const
        {
            // Orders by text and not by magnitude, so the numbers 10 and 9 are compared as "10"
            // and "9".
            return m_value < in_other.m_value;
        }

    } // namespace Support
} // namespace Drovo
