// The one implementation of the interval value family, included only by the sources of the
// interval types. Each type's source specialises IntervalTraits with its table of facts (fields,
// bounds, units, separators, error) and forwards its members to these templates.
//
// Totals are unsigned 64-bit counts of the last whole field's unit (months, hours, minutes or
// seconds); a valid value's total stays below 2^47, so sums and the checked products never wrap.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALIMPL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALIMPL_H

#include "Support/DrovoAbort.h"
#include "Support/EncodingType.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Exceptions/SupportException.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/DataTypeUtilities.h"
#include "Support/TypedDataWrapper/MurmurHash3.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Drovo::Support::IntervalImpl
{
    // Specialised by each interval type's source:
    //   FIELD_COUNT            whole fields, leading first
    //   HAS_FRACTION           a Fraction field follows the whole fields
    //   BOUNDS                 inclusive maximum of each whole field (the leading one's is unused)
    //   UNITS                  units of the last whole field in one unit of each whole field
    //   SEPARATORS             separators of the text, in order ('.' last for the fraction types)
    //   REQUIRED_SEPARATORS    separators the text must have
    //   BAD_TEXT_MARK          the fields that receive the invalid marker for bad text
    //   SIGNED_WHOLE_TEXT      a text without fraction is the leading field as a signed number
    //   FLIP_ONLY_WHEN_NEGATIVE (without a fraction) a double factor or divisor flips the sign
    //                          only when the result is not zero
    //   EXACT_WHOLE_32         exact-numeric results are taken with GetUInt32, else GetUInt64
    //   INVALID_ERROR          the type's invalid-value error
    //   Get / Put              the fields as an array, Fraction last
    template <typename T>
    struct IntervalTraits;

    // Number of 32-bit words a value stores. The Fraction slot, when there is one, sits at index
    // FIELD_COUNT, so three whole fields plus a fraction give 4 words and a last index of 3.
    template <typename T>
    inline constexpr std::size_t STORED_COUNT = IntervalTraits<T>::FIELD_COUNT +
                                                (IntervalTraits<T>::HAS_FRACTION ? 1 : 0);

    // The leading field comes first and Fraction last. Equal and Less use the array's own
    // comparison, which is lexicographic, so the order in which Get fills the array is the sort
    // order of the values.
    template <typename T>
    using Fields = std::array<std::uint32_t, STORED_COUNT<T>>;

    // The precisions Set checks; null members mean "not checked".
    struct Precisions
    {
        // Parse reads through the pointer, so the number must outlive the call. Null and 0 differ:
        // a precision of 0 is checked and admits only a leading field of 0, because the field must
        // stay below 10^0 = 1.
        const std::uint32_t* Leading = nullptr;
        // Looked at only by the types with a fraction, and only when the text contains one.
        const std::uint32_t* Fractional = nullptr;
    };

    // ---- Errors ----

    [[noreturn]] inline void ThrowSupportError(SupportErrorType in_error, const drovo_wstring& in_parameter)
    {
        DROVO_THROW(SupportException(SupportError(in_error), std::vector<drovo_wstring>{in_parameter}));
    }

    // The operator's text becomes the message parameter, so callers pass the symbol the
    // application used, such as "*", "/" or "+=".
    [[noreturn]] inline void ThrowOverflow(const char* in_operation)
    {
        ThrowSupportError(DV_ERR_INTERVAL_ARITH_OVERFLOW, drovo_wstring(in_operation));
    }

    // Text of the caller for a message: up to in_length characters or the first NUL, whichever
    // comes first, in the application encoding; bytes that encoding cannot take are read as
    // Latin-1 so that reporting bad text never fails in its own right.
    inline drovo_wstring MessageText(const char* in_text, std::size_t in_length)
    {
        const void* nul = std::memchr(in_text, '\0', in_length);
        const std::size_t length =
            (nullptr == nul) ? in_length : static_cast<std::size_t>(static_cast<const char*>(nul) - in_text);
        // The string constructor takes a signed 32-bit byte count, so longer text is capped at the
        // largest such count instead of turning into a negative number in the cast.
        const std::int32_t byteCount = static_cast<std::int32_t>(
            std::min<std::size_t>(length, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
        try
        {
            return drovo_wstring(in_text, byteCount);
        }
        catch (...)
        {
            return drovo_wstring(in_text, byteCount, ENC_LATIN1);
        }
    }

    // ---- Fields ----

    template <typename T>
    bool FieldsAreValid(const Fields<T>& in_fields)
    {
        using Tr = IntervalTraits<T>;
        // The leading field is held to the family-wide maximum and not to BOUNDS[0], which stays
        // unused.
        if (in_fields[0] > ZIV_INTERVAL_MAX_LEADING_FIELD)
        {
            return false;
        }
        // The loop covers whole fields only. Fraction has no check here because its limit depends
        // on a precision that the value does not store.
        for (std::size_t i = 1; i < Tr::FIELD_COUNT; ++i)
        {
            if (in_fields[i] > Tr::BOUNDS[i])
            {
                return false;
            }
        }
        return true;
    }

    template <typename T>
    bool IsValid(const T& in_value)
    {
        return FieldsAreValid<T>(IntervalTraits<T>::Get(in_value));
    }

    // Fraction counts as well, so an interval of half a second is not zero and keeps its sign in
    // the callers that clear the sign of a zero.
    template <typename T>
    bool AllZero(const Fields<T>& in_fields)
    {
        for (const std::uint32_t field : in_fields)
        {
            if (0 != field)
            {
                return false;
            }
        }
        return true;
    }

    // Fraction receives the marker along with the whole fields, while IsNegative stays as it was.
    template <typename T>
    void Invalidate(T& io_value)
    {
        Fields<T> fields;
        fields.fill(ZIV_INTERVAL_INVALID_FIELD);
        IntervalTraits<T>::Put(io_value, fields);
    }

    template <typename T>
    std::uint32_t FractionOf(const Fields<T>& in_fields)
    {
        // The test must be a compile-time one: without a fraction the array ends at FIELD_COUNT -
        // 1, and the index below would lie outside it. Returning 0 lets the shared formatting code
        // treat both kinds of type alike.
        if constexpr (IntervalTraits<T>::HAS_FRACTION)
        {
            return in_fields[IntervalTraits<T>::FIELD_COUNT];
        }
        else
        {
            return 0;
        }
    }

    // ---- Text ----

    inline void AppendPadded(std::string& io_text, std::uint32_t in_value, std::size_t in_digits)
    {
        // Digits are added in front but never cut: 7 at two digits gives "07", while an
        // out-of-range 123 gives "123". Error messages therefore show the real number.
        const std::string digits = NumberConverter::ConvertUInt32ToString(in_value);
        if (digits.size() < in_digits)
        {
            io_text.append(in_digits - digits.size(), '0');
        }
        io_text += digits;
    }

    // The text of the fields, the fraction padded to in_precision digits when shown. No
    // validity check: also the text of out-of-range values in messages.
    template <typename T>
    std::string FormatFields(const Fields<T>& in_fields, bool in_isNegative, std::uint16_t in_precision,
                             bool in_showFraction)
    {
        using Tr = IntervalTraits<T>;
        // The number is widened to 64 bits before the minus is applied, so even the largest 32-bit
        // field negates without wrapping. A negative zero comes out here as "0", where the path
        // below would write "-0".
        if (!in_showFraction && Tr::SIGNED_WHOLE_TEXT)
        {
            const std::int64_t whole = static_cast<std::int64_t>(in_fields[0]);
            return NumberConverter::ConvertInt64ToString(in_isNegative ? -whole : whole);
        }
        std::string text = in_isNegative ? "-" : "";
        text += NumberConverter::ConvertUInt32ToString(in_fields[0]);
        for (std::size_t i = 1; i < Tr::FIELD_COUNT; ++i)
        {
            text += Tr::SEPARATORS[i - 1];
            AppendPadded(text, in_fields[i], 2);
        }
        if (in_showFraction)
        {
            // The padding keeps the place value: a Fraction of 50 at precision 3 is written as
            // ".050", not ".50".
            text += '.';
            AppendPadded(text, FractionOf<T>(in_fields), in_precision);
        }
        return text;
    }

    // The text of a value as ToString() formats a valid one.
    template <typename T>
    std::string ValueText(const T& in_value)
    {
        const Fields<T> fields = IntervalTraits<T>::Get(in_value);
        const std::uint32_t fraction = FractionOf<T>(fields);
        const std::uint16_t digits = CountDecimalDigits(fraction);
        return FormatFields<T>(fields, in_value.IsNegative, digits, 0 != fraction);
    }

    // The text comes from ValueText and not from ToString, because ToString rejects an invalid
    // value and would replace the intended error with its own.
    template <typename T>
    [[noreturn]] void ThrowInvalidValue(const T& in_value)
    {
        ThrowSupportError(IntervalTraits<T>::INVALID_ERROR, drovo_wstring(ValueText(in_value)));
    }

    template <typename T>
    std::string ToString(const T& in_value, std::uint16_t in_precision, bool in_showZeroFraction)
    {
        if (!IsValid(in_value))
        {
            DROVO_THROW(InvalidOperationException(
                SupportError(DV_ERR_INVALID_OPR),
                std::vector<drovo_wstring>{drovo_wstring("ToString"), drovo_wstring(__FILE__),
                                           NumberConverter::ConvertInt32ToWString(__LINE__)}));
        }
        const Fields<T> fields = IntervalTraits<T>::Get(in_value);
        const std::uint32_t fraction = FractionOf<T>(fields);
        // This also rejects a non-zero fraction at precision 0. A Fraction of 500 has three
        // digits, so precision 2 throws here instead of printing a number that would read as a
        // different part of a second.
        if ((0 != fraction) && (CountDecimalDigits(fraction) > in_precision))
        {
            DROVO_THROW(InvalidArgumentException(
                SupportError(DV_ERR_INVALID_ARG),
                std::vector<drovo_wstring>{drovo_wstring(__FILE__), NumberConverter::ConvertInt32ToWString(__LINE__)}));
        }
        const bool showFraction =
            IntervalTraits<T>::HAS_FRACTION && (0 != in_precision) && ((0 != fraction) || in_showZeroFraction);
        return FormatFields<T>(fields, in_value.IsNegative, in_precision, showFraction);
    }

    template <typename T>
    std::string ToString(const T& in_value)
    {
        // The fraction's own digit count serves as the precision, so the check for too many digits
        // cannot fail, and a zero fraction is left out.
        return ToString(in_value, CountDecimalDigits(FractionOf<T>(IntervalTraits<T>::Get(in_value))), false);
    }

    // ---- Construction ----

    template <typename T>
    void FromFields(T& out_value, const Fields<T>& in_fields, bool in_isNegative)
    {
        // The fields are stored before they are checked because ThrowInvalidValue formats its
        // message from out_value. After a throw the object therefore holds the rejected fields.
        IntervalTraits<T>::Put(out_value, in_fields);
        out_value.IsNegative = in_isNegative;
        if (!FieldsAreValid<T>(in_fields))
        {
            ThrowInvalidValue(out_value);
        }
        // This keeps constructed values and checked sums free of a negative zero, which Equal
        // would treat as different from zero.
        if (AllZero<T>(in_fields))
        {
            out_value.IsNegative = false;
        }
    }

    // Sets the sign as well as the fields, since a leftover negative sign would make the result
    // compare below a plain zero.
    template <typename T>
    void Zero(T& out_value)
    {
        Fields<T> fields{};
        IntervalTraits<T>::Put(out_value, fields);
        out_value.IsNegative = false;
    }

    // ---- Parsing ----

    template <typename T>
    void Parse(T& io_value, const char* in_value, std::size_t in_length, Precisions in_precisions, bool in_throwOnError)
    {
        using Tr = IntervalTraits<T>;
        DROVO_ASSERT(in_value);

        io_value.IsNegative = false;
        const char* text = in_value;
        std::size_t length = in_length;
        // One sign is consumed, and text and length move past it together. Number conversion,
        // digit counting and the messages built from the text all see it without the sign.
        if ((length > 0) && (('-' == text[0]) || ('+' == text[0])))
        {
            io_value.IsNegative = ('-' == text[0]);
            ++text;
            --length;
        }

        // Whatever the number conversion throws means bad text; that includes a failure to build
        // its own message from text outside ASCII. Only a lack of memory passes through.
        Fields<T> fields{};
        bool badText = false;
        std::size_t fractionDigits = 0;
        bool hasFraction = false;
        // A lone whole field has no separators to look for, so the complete text after the sign
        // must convert as one number.
        if constexpr ((1 == Tr::FIELD_COUNT) && !Tr::HAS_FRACTION)
        {
            try
            {
                fields[0] = NumberConverter::ConvertStringToUInt32(text, length, true);
            }
            catch (const std::bad_alloc&)
            {
                throw;
            }
            catch (const std::exception&)
            {
                badText = true;
            }
        }
        else
        {
            std::size_t indices[ZIV_INTERVAL_MAX_SEPARATORS] = {};
            const std::int32_t found = FindSeparators(text, length, Tr::SEPARATORS, indices);
            // The count is compared as a signed number, so a negative result from FindSeparators
            // also lands here. The length test is needed for a type that requires no separators:
            // there an empty text, or a sign standing alone, would otherwise pass this check.
            if ((0 == length) || (found < static_cast<std::int32_t>(Tr::REQUIRED_SEPARATORS)))
            {
                badText = true;
            }
            else
            {
                const std::size_t count = static_cast<std::size_t>(found);
                // One separator beyond the required ones can only be the optional '.', which is
                // listed last for the types with a fraction.
                if (Tr::HAS_FRACTION && (count > Tr::REQUIRED_SEPARATORS))
                {
                    hasFraction = true;
                    // The digits are counted in the text because the converted number loses its
                    // leading zeros: '.05' becomes 5, yet has two digits. For "5.25" the length is
                    // 4 and the '.' is at index 1, which gives 4 - 1 - 1 = 2.
                    fractionDigits = length - indices[count - 1] - 1;
                }
                try
                {
                    ConvertSlices<STORED_COUNT<T>>(text, length, indices, count, fields);
                }
                catch (const std::bad_alloc&)
                {
                    throw;
                }
                catch (const std::exception&)
                {
                    badText = true;
                }
            }
        }

        if (badText)
        {
            if (in_throwOnError)
            {
                ThrowSupportError(Tr::INVALID_ERROR, MessageText(text, length));
            }
            // Starting from the stored fields means that only those named in BAD_TEXT_MARK change;
            // the others keep the values they had before the call. The sign has already been
            // replaced by that of the new text.
            Fields<T> marked = Tr::Get(io_value);
            for (std::size_t i = 0; i < STORED_COUNT<T>; ++i)
            {
                if (Tr::BAD_TEXT_MARK[i])
                {
                    marked[i] = ZIV_INTERVAL_INVALID_FIELD;
                }
            }
            Tr::Put(io_value, marked);
            return;
        }

        // This comes before the general range check, so a leading field that breaks both rules is
        // reported as a precision error. At precision 2 the limit is 100: 99 passes and 100 does
        // not.
        if ((nullptr != in_precisions.Leading) &&
            (fields[0] >= drovo_pow10(static_cast<std::int64_t>(*in_precisions.Leading))))
        {
            if (in_throwOnError)
            {
                ThrowSupportError(DV_ERR_LEADING_PRECISION_EXCEEDED,
                                  NumberConverter::ConvertUInt32ToWString(*in_precisions.Leading));
            }
            // Unlike bad text, an exceeded precision marks the complete value and ignores
            // BAD_TEXT_MARK.
            Invalidate(io_value);
            return;
        }

        if constexpr (Tr::HAS_FRACTION)
        {
            if ((nullptr != in_precisions.Fractional) && hasFraction)
            {
                const std::uint32_t precision = *in_precisions.Fractional;
                // Scaling works in 64 bits so that a result too large for the 32-bit field can be
                // detected before it is stored.
                std::uint64_t scaled = fields[Tr::FIELD_COUNT];
                // Digits are counted as written, trailing zeros included, so '.500' exceeds
                // precision 2 although its value would fit.
                bool exceeded = fractionDigits > precision;
                // Missing digits are made up by a power of ten. At precision 3, '.5' has one digit
                // and becomes 5 * 100 = 500, while '.05' has two and becomes 5 * 10 = 50.
                if (!exceeded && (fractionDigits < precision))
                {
                    // A precision past 9 digits could scale the fraction beyond 32 bits; that
                    // cannot be held, so it counts as exceeding the precision.
                    const std::uint64_t factor = drovo_pow10(static_cast<std::int64_t>(precision - fractionDigits));
                    exceeded = __builtin_mul_overflow(scaled, factor, &scaled) ||
                               (scaled > std::numeric_limits<std::uint32_t>::max());
                }
                if (exceeded)
                {
                    if (in_throwOnError)
                    {
                        ThrowSupportError(DV_ERR_FRACTIONAL_PRECISION_EXCEEDED,
                                          NumberConverter::ConvertUInt32ToWString(precision));
                    }
                    Invalidate(io_value);
                    return;
                }
                fields[Tr::FIELD_COUNT] = static_cast<std::uint32_t>(scaled);
            }
        }

        // Without in_throwOnError, fields that are numbers but out of range are stored as they
        // are, and the caller learns of them through IsValid.
        if (in_throwOnError && !FieldsAreValid<T>(fields))
        {
            // A single-field type reports the parsed number with its sign; the other types quote
            // the caller's text after the sign.
            if constexpr ((1 == Tr::FIELD_COUNT) && !Tr::HAS_FRACTION)
            {
                ThrowSupportError(Tr::INVALID_ERROR,
                                  drovo_wstring(FormatFields<T>(fields, io_value.IsNegative, 0, false)));
            }
            else
            {
                ThrowSupportError(Tr::INVALID_ERROR, MessageText(text, length));
            }
        }

        // The parsed fields are stored only once the checks are done, so a throw from this
        // function leaves the old fields in place.
        Tr::Put(io_value, fields);
        // "-0" and its longer forms end up as a plain zero.
        if (AllZero<T>(fields))
        {
            io_value.IsNegative = false;
        }
    }

    template <typename T>
    void Parse(T& io_value, const char* in_value, Precisions in_precisions, bool in_throwOnError)
    {
        DROVO_ASSERT(in_value);
        Parse(io_value, in_value, std::strlen(in_value), in_precisions, in_throwOnError);
    }

    template <typename T>
    void Parse(T& io_value, const drovo_wstring& in_value, Precisions in_precisions, bool in_throwOnError)
    {
        // The converted text is kept in a named local because Parse works on a pointer into it.
        const std::string narrow = in_value.GetAsAnsiString(ENC_UTF8);
        Parse(io_value, narrow.c_str(), narrow.size(), in_precisions, in_throwOnError);
    }

    // ---- Order and sort keys ----

    template <typename T>
    bool Equal(const T& in_left, const T& in_right)
    {
        return (in_left.IsNegative == in_right.IsNegative) &&
               (IntervalTraits<T>::Get(in_left) == IntervalTraits<T>::Get(in_right));
    }

    template <typename T>
    bool Less(const T& in_left, const T& in_right)
    {
        // With different signs the fields do not matter: the left value is smaller exactly when it
        // is the negative one.
        if (in_left.IsNegative != in_right.IsNegative)
        {
            return in_left.IsNegative;
        }
        const Fields<T> left = IntervalTraits<T>::Get(in_left);
        const Fields<T> right = IntervalTraits<T>::Get(in_right);
        // Between negative values the larger magnitude is the smaller value, so the operands swap:
        // for -5 and -3 the test is {3} < {5}, which makes -5 the smaller.
        return in_left.IsNegative ? (right < left) : (left < right);
    }

    // The key is one sign byte followed by four bytes per stored field, so out_key needs 1 + 4 *
    // STORED_COUNT bytes. The bytes may include zeros, which means the key's length must travel
    // with it or the key must be encoded before it is used as a NUL-terminated string.
    template <typename T>
    std::size_t WriteSortKey(const T& in_value, std::uint8_t* out_key)
    {
        DROVO_ASSERT(out_key);
        const Fields<T> fields = IntervalTraits<T>::Get(in_value);
        // The sign byte comes first, so it outranks the fields: a key starting with 0 sorts below
        // one starting with 1.
        out_key[0] = in_value.IsNegative ? 0 : 1;
        std::size_t position = 1;
        for (const std::uint32_t field : fields)
        {
            // Inverting the bits reverses the order among negative values. A field of 5 becomes FF
            // FF FF FA and a field of 3 becomes FF FF FF FC, so -5 sorts below -3.
            const std::uint32_t stored = in_value.IsNegative ? ~field : field;
            // The most significant byte goes first, because a byte-wise comparison decides at the
            // first difference.
            out_key[position++] = static_cast<std::uint8_t>(stored >> 24);
            out_key[position++] = static_cast<std::uint8_t>(stored >> 16);
            out_key[position++] = static_cast<std::uint8_t>(stored >> 8);
            out_key[position++] = static_cast<std::uint8_t>(stored);
        }
        return position;
    }

    // Inverse of WriteSortKey. No length is passed, so the caller must supply all 1 + 4 *
    // STORED_COUNT bytes.
    template <typename T>
    void ReadSortKey(T& out_value, const std::uint8_t* in_key, bool in_validate)
    {
        DROVO_ASSERT(in_key);
        // The sign has to be read before the fields, since it tells whether their bits were
        // inverted.
        out_value.IsNegative = (0 == in_key[0]);
        Fields<T> fields;
        std::size_t position = 1;
        for (std::uint32_t& field : fields)
        {
            const std::uint32_t stored = (static_cast<std::uint32_t>(in_key[position]) << 24) |
                                         (static_cast<std::uint32_t>(in_key[position + 1]) << 16) |
                                         (static_cast<std::uint32_t>(in_key[position + 2]) << 8) |
                                         static_cast<std::uint32_t>(in_key[position + 3]);
            field = out_value.IsNegative ? ~stored : stored;
            position += 4;
        }
        IntervalTraits<T>::Put(out_value, fields);
        // As in FromFields, the value is filled first so that the message can show it. With
        // in_validate false, a key made from an invalid value gives back the same invalid value.
        if (in_validate && !FieldsAreValid<T>(fields))
        {
            ThrowInvalidValue(out_value);
        }
    }

    // ---- Totals ----

    template <typename T>
    std::uint64_t Total(const Fields<T>& in_fields)
    {
        using Tr = IntervalTraits<T>;
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < Tr::FIELD_COUNT; ++i)
        {
            // Each field is widened before the multiplication, which would otherwise run the risk
            // of wrapping in 32 bits. With units of 24 and 1, 2 days and 3 hours give 2 * 24 + 3 =
            // 51.
            total += static_cast<std::uint64_t>(in_fields[i]) * Tr::UNITS[i];
        }
        return total;
    }

    template <typename T>
    std::uint64_t Total(const T& in_value)
    {
        return Total<T>(IntervalTraits<T>::Get(in_value));
    }

    template <typename T>
    std::uint64_t LeadingOf(std::uint64_t in_total)
    {
        // The result stays in 64 bits so that callers can compare it with a limit before
        // SplitTotal narrows it.
        return in_total / IntervalTraits<T>::UNITS[0];
    }

    // The whole fields of a total whose leading field fits in 32 bits; Fraction is left as given.
    template <typename T>
    void SplitTotal(std::uint64_t in_total, Fields<T>& io_fields)
    {
        using Tr = IntervalTraits<T>;
        DROVO_ASSERT(LeadingOf<T>(in_total) <= std::numeric_limits<std::uint32_t>::max());
        std::uint64_t rest = in_total;
        // The fields are peeled off from the largest unit down, each step leaving the remainder
        // for the next. With units of 24 and 1, a total of 51 gives 51 / 24 = 2 and then 3 / 1 =
        // 3. This undoes Total because the last unit is 1, so nothing is left over.
        for (std::size_t i = 0; i < Tr::FIELD_COUNT; ++i)
        {
            io_fields[i] = static_cast<std::uint32_t>(rest / Tr::UNITS[i]);
            rest %= Tr::UNITS[i];
        }
    }

    // Bound below which a double count of fraction units converts to 64 bits without loss of
    // range; anything larger cannot belong to a valid result anyway.
    inline constexpr double FRACTION_UNITS_LIMIT = 9.0e18;

    // Largest total whose leading field is valid, plus one, as a double bound.
    template <typename T>
    double TotalLimit()
    {
        // A product or quotient below this bound still has a valid leading field after its
        // decimals are cut off, and it fits the cast to 64 bits. With a leading unit of 24 the
        // bound is 1,000,000,000 * 24 = 2.4e10.
        return (static_cast<double>(ZIV_INTERVAL_MAX_LEADING_FIELD) + 1.0) *
               static_cast<double>(IntervalTraits<T>::UNITS[0]);
    }

    // A copy of in_left with the fields of in_total and in_fraction; a leading field past
    // 999,999,999 throws the overflow error of in_operation.
    template <typename T>
    T Rebuild(const T& in_left, std::uint64_t in_total, std::uint32_t in_fraction, bool in_flipSign,
              const char* in_operation)
    {
        // The check has to precede SplitTotal, which narrows the leading field to 32 bits.
        if (LeadingOf<T>(in_total) > ZIV_INTERVAL_MAX_LEADING_FIELD)
        {
            ThrowOverflow(in_operation);
        }
        T result = in_left;
        Fields<T> fields{};
        SplitTotal<T>(in_total, fields);
        if constexpr (IntervalTraits<T>::HAS_FRACTION)
        {
            fields[IntervalTraits<T>::FIELD_COUNT] = in_fraction;
        }
        IntervalTraits<T>::Put(result, fields);
        // The sign is set as requested even when the fields come out as zero; BuildChecked, in
        // contrast, clears the sign of a zero through FromFields.
        result.IsNegative = in_flipSign ? !in_left.IsNegative : in_left.IsNegative;
        return result;
    }

    // A total and fraction built into a value through the checks of the constructor from fields.
    template <typename T>
    T BuildChecked(std::uint64_t in_total, std::uint32_t in_fraction, bool in_isNegative, const char* in_operation)
    {
        // This guards only the narrowing to 32 bits. A leading field between 1,000,000,000 and the
        // 32-bit maximum passes on to FromFields and throws the invalid-value error instead. Two
        // valid operands of an addition stay in that range, since their leading fields sum to
        // about 2,000,000,000 at most.
        if (LeadingOf<T>(in_total) > std::numeric_limits<std::uint32_t>::max())
        {
            ThrowOverflow(in_operation);
        }
        Fields<T> fields{};
        SplitTotal<T>(in_total, fields);
        if constexpr (IntervalTraits<T>::HAS_FRACTION)
        {
            fields[IntervalTraits<T>::FIELD_COUNT] = in_fraction;
        }
        T result;
        FromFields(result, fields, in_isNegative);
        return result;
    }

    // ---- Addition ----

    template <typename T>
    T Add(const T& in_left, const T& in_right, bool in_negateRight, const char* in_operation)
    {
        // Works on magnitudes and settles the sign separately, with subtraction expressed as
        // adding the negated right operand. Fraction is not read and the result gets 0 there, so
        // types with a fraction must go through AddFraction.
        const std::uint64_t left = Total(in_left);
        const std::uint64_t right = Total(in_right);
        const bool rightNegative = in_negateRight ? !in_right.IsNegative : in_right.IsNegative;
        if (in_left.IsNegative == rightNegative)
        {
            return BuildChecked<T>(left + right, 0, in_left.IsNegative, in_operation);
        }
        // Totals are unsigned, so the smaller is subtracted from the larger, and the larger one's
        // sign wins. For 5 + (-8) the code takes 8 - 5 = 3 with the right operand's sign, giving
        // -3. Equal magnitudes give zero, whose sign FromFields clears.
        if (left >= right)
        {
            return BuildChecked<T>(left - right, 0, in_left.IsNegative, in_operation);
        }
        return BuildChecked<T>(right - left, 0, rightNegative, in_operation);
    }

    template <typename T>
    void AddInPlace(T& io_left, const T& in_right)
    {
        const std::uint64_t left = Total(io_left);
        const std::uint64_t right = Total(in_right);
        std::uint64_t total = 0;
        bool negative = io_left.IsNegative;
        if (io_left.IsNegative == in_right.IsNegative)
        {
            total = left + right;
        }
        else if (right >= left)
        {
            total = right - left;
            negative = in_right.IsNegative;
        }
        else
        {
            total = left - right;
        }
        // io_left is not touched until this check has passed, so it keeps its old value when the
        // sum is out of range. The error here is the overflow error, not the invalid-value error
        // that Add gives for valid operands.
        if (LeadingOf<T>(total) > ZIV_INTERVAL_MAX_LEADING_FIELD)
        {
            ThrowOverflow("+=");
        }
        Fields<T> fields{};
        SplitTotal<T>(total, fields);
        IntervalTraits<T>::Put(io_left, fields);
        io_left.IsNegative = negative;
    }

    template <typename T>
    T AddFraction(const T& in_left, const T& in_right, bool in_negateRight, std::int16_t in_precision,
                  const char* in_operation)
    {
        // Precision is a precondition here and is not clamped as in the scaling functions. Both
        // operands' fractions must already count units of 10^-in_precision seconds.
        DROVO_ASSERT((0 <= in_precision) && (ZIV_INTERVAL_MAX_FRACTION_PRECISION >= in_precision));
        const Fields<T> leftFields = IntervalTraits<T>::Get(in_left);
        const Fields<T> rightFields = IntervalTraits<T>::Get(in_right);
        const std::uint64_t left = Total<T>(leftFields);
        const std::uint64_t right = Total<T>(rightFields);
        const std::uint32_t leftFraction = FractionOf<T>(leftFields);
        const std::uint32_t rightFraction = FractionOf<T>(rightFields);
        const bool rightNegative = in_negateRight ? !in_right.IsNegative : in_right.IsNegative;
        if (in_left.IsNegative == rightNegative)
        {
            // Fractions that together reach a full second hand it over through carry, which must
            // enter the total before it is split into fields.
            std::uint64_t carry = 0;
            const std::uint32_t fraction = AddFracSecs(leftFraction, rightFraction, in_precision, carry);
            return BuildChecked<T>(left + right + carry, fraction, in_left.IsNegative, in_operation);
        }
        std::uint64_t total = 0;
        std::uint32_t fraction = 0;
        // Whole seconds and fraction are compared and subtracted as a pair, because the whole
        // parts alone cannot tell which operand is larger: 3.2 and 3.7 have equal totals. The
        // returned flag then decides whose sign the result takes.
        const bool rightLarger = DiffFracSecs(left, leftFraction, right, rightFraction, in_precision, total, fraction);
        return BuildChecked<T>(total, fraction, rightLarger ? rightNegative : in_left.IsNegative, in_operation);
    }

    // ---- Scaling ----

    // Magnitude and sign of a signed factor; the most negative value has a magnitude too.
    inline std::uint64_t Magnitude(std::int64_t in_value)
    {
        // The subtraction is done on unsigned numbers, where wrapping is defined. For the most
        // negative value the cast gives 2^63 and 0 - 2^63 is again 2^63, while negating the signed
        // number would overflow.
        return (in_value < 0) ? (0 - static_cast<std::uint64_t>(in_value)) : static_cast<std::uint64_t>(in_value);
    }

    inline std::int16_t ClampPrecision(std::int16_t in_precision)
    {
        // Precisions outside the range are moved to its nearest end. The scale of 10^precision
        // thus stays at 1,000,000,000 or less, so a remainder modulo that scale fits the 32-bit
        // Fraction field.
        if (in_precision < 0)
        {
            return 0;
        }
        return (in_precision > ZIV_INTERVAL_MAX_FRACTION_PRECISION) ? ZIV_INTERVAL_MAX_FRACTION_PRECISION
                                                                    : in_precision;
    }

    // Whole units of an exact numeric result, by the width the type asks for.
    template <typename T>
    std::uint64_t ExactWhole(const ZIVExactNumericType& in_value)
    {
        if constexpr (IntervalTraits<T>::EXACT_WHOLE_32)
        {
            return in_value.GetUInt32();
        }
        else
        {
            return in_value.GetUInt64();
        }
    }

    // The types without a fraction.

    template <typename T>
    T MultiplyInteger(const T& in_left, std::uint64_t in_magnitude, bool in_flipSign)
    {
        std::uint64_t product = 0;
        // Validity is tested first, so Total runs only on fields within their bounds. The overflow
        // check cannot be left to Rebuild: a total of 2 times 2^63 would wrap to 0 and pass as a
        // valid result.
        if (!IsValid(in_left) || __builtin_mul_overflow(Total(in_left), in_magnitude, &product))
        {
            ThrowOverflow("*");
        }
        return Rebuild(in_left, product, 0, in_flipSign, "*");
    }

    // in_flipOnlyWhenNegativeProduct: a zero total keeps its sign under a negative factor.
    template <typename T>
    T MultiplyDouble(const T& in_left, double in_factor, bool in_flipOnlyWhenNegativeProduct)
    {
        const std::uint64_t total = Total(in_left);
        if (!IsValid(in_left) || std::isnan(in_factor))
        {
            ThrowOverflow("*");
        }
        const double product = static_cast<double>(total) * std::fabs(in_factor);
        // Written as a negated less-than so that NaN is caught too; zero times an infinite factor
        // gives NaN, for which a plain greater-or-equal test would be false.
        if (!(product < TotalLimit<T>()))
        {
            ThrowOverflow("*");
        }
        const bool flip = (in_factor < 0) && (!in_flipOnlyWhenNegativeProduct || (0 != total));
        // The cast drops the part below the last unit: a total of 5 times 0.5 is 2.5 and becomes
        // 2.
        return Rebuild(in_left, static_cast<std::uint64_t>(product), 0, flip, "*");
    }

    template <typename T>
    T MultiplyExact(const T& in_left, const ZIVExactNumericType& in_factor)
    {
        if (!IsValid(in_left))
        {
            ThrowOverflow("*");
        }
        ZIVExactNumericType product = ZIVExactNumericType(Total(in_left)) * in_factor;
        // The total is not negative, so the product's sign is the factor's. Rebuild takes a
        // magnitude and a flip flag, which is why the sign is read off here.
        const bool flip = !product.IsNonNegative();
        if (flip)
        {
            -product;
        }
        return Rebuild(in_left, ExactWhole<T>(product), 0, flip, "*");
    }

    template <typename T>
    T DivideInteger(const T& in_left, std::uint64_t in_magnitude, bool in_flipSign)
    {
        // Division treats a valid left operand as a precondition, whereas the multiplications
        // answer an invalid one with the overflow error.
        DROVO_ASSERT(IsValid(in_left));
        if (0 == in_magnitude)
        {
            ThrowOverflow("/");
        }
        // Integer division drops the remainder, so 7 units divided by 2 give 3. The quotient
        // cannot exceed the original total, so the range check in Rebuild passes for a valid
        // operand.
        return Rebuild(in_left, Total(in_left) / in_magnitude, 0, in_flipSign, "/");
    }

    template <typename T>
    T DivideDouble(const T& in_left, double in_divisor, bool in_flipOnlyWhenNegativeQuotient)
    {
        DROVO_ASSERT(IsValid(in_left));
        // A negative zero compares equal to 0.0 and is rejected here as well. An infinite divisor
        // passes and gives a quotient of 0.
        if (std::isnan(in_divisor) || (0.0 == in_divisor))
        {
            ThrowOverflow("/");
        }
        const std::uint64_t total = Total(in_left);
        const double quotient = static_cast<double>(total) / std::fabs(in_divisor);
        // Catches a finite total divided by a very small divisor, where the quotient may even be
        // infinite, before the cast to an integer that could not hold it.
        if (!(quotient < TotalLimit<T>()))
        {
            ThrowOverflow("/");
        }
        const bool flip = (in_divisor < 0) && (!in_flipOnlyWhenNegativeQuotient || (0 != total));
        return Rebuild(in_left, static_cast<std::uint64_t>(quotient), 0, flip, "/");
    }

    template <typename T>
    T DivideExact(const T& in_left, const ZIVExactNumericType& in_divisor)
    {
        DROVO_ASSERT(IsValid(in_left));
        if (in_divisor.IsZero())
        {
            ThrowOverflow("/");
        }
        ZIVExactNumericType quotient = ZIVExactNumericType(Total(in_left)) / in_divisor;
        const bool flip = !quotient.IsNonNegative();
        if (flip)
        {
            -quotient;
        }
        return Rebuild(in_left, ExactWhole<T>(quotient), 0, flip, "/");
    }

    // The types with a fraction of a second.

    template <typename T>
    T MultiplyIntegerFraction(const T& in_left, std::uint64_t in_magnitude, bool in_flipSign, std::int16_t in_precision)
    {
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(ClampPrecision(in_precision)));
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        std::uint64_t total = 0;
        std::uint64_t fraction = 0;
        // Whole part and fraction are multiplied separately, and full seconds from the fraction
        // are then carried over. At precision 1, 10.5 times 3 gives a total of 30 and 15 tenths;
        // 15 / 10 carries 1, and the result is 31.5. All three steps are checked for wrapping,
        // since a wrapped number could look valid to Rebuild.
        if (!IsValid(in_left) || __builtin_mul_overflow(Total<T>(fields), in_magnitude, &total) ||
            __builtin_mul_overflow(static_cast<std::uint64_t>(FractionOf<T>(fields)), in_magnitude, &fraction) ||
            __builtin_add_overflow(total, fraction / scale, &total))
        {
            ThrowOverflow("*");
        }
        return Rebuild(in_left, total, static_cast<std::uint32_t>(fraction % scale), in_flipSign, "*");
    }

    template <typename T>
    T MultiplyDoubleFraction(const T& in_left, double in_factor, std::int16_t in_precision)
    {
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(ClampPrecision(in_precision)));
        if (!IsValid(in_left) || std::isnan(in_factor))
        {
            ThrowOverflow("*");
        }
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        const double factor = std::fabs(in_factor);
        const double product = static_cast<double>(Total<T>(fields)) * factor;
        if (!(product < TotalLimit<T>()))
        {
            ThrowOverflow("*");
        }
        const std::uint64_t whole = static_cast<std::uint64_t>(product);
        // The decimals of the whole-seconds product are turned into fraction units. At precision
        // 1, 1.5 times 2.5 starts with 1 * 2.5 = 2.5, which leaves 2 whole seconds and 5 tenths.
        const double carried = std::trunc(static_cast<double>(scale) * (product - static_cast<double>(whole)));
        // The old fraction is scaled and joined with the carried units. In the same example 5 *
        // 2.5 + 5 = 17.5 is cut to 17 tenths, which Rebuild receives as one more second and 7
        // tenths: 3.7.
        const double fraction = std::trunc(static_cast<double>(FractionOf<T>(fields)) * factor + carried);
        // The earlier product check does not cover this case: with no whole seconds the product is
        // 0 whatever the finite factor, so 0.5 times 1e19 at precision 1 gets this far with 5e19
        // units, more than the conversion to 64 bits can take.
        if (!(fraction < FRACTION_UNITS_LIMIT))
        {
            ThrowOverflow("*");
        }
        const std::uint64_t units = static_cast<std::uint64_t>(fraction);
        return Rebuild(in_left, whole + units / scale, static_cast<std::uint32_t>(units % scale), in_factor < 0, "*");
    }

    template <typename T>
    T MultiplyExactFraction(const T& in_left, const ZIVExactNumericType& in_factor, std::int16_t in_precision)
    {
        const std::int16_t precision = ClampPrecision(in_precision);
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(precision));
        if (!IsValid(in_left))
        {
            ThrowOverflow("*");
        }
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        const ZIVExactNumericType fraction(FractionOf<T>(fields), precision, static_cast<std::int16_t>(1));
        // Whole seconds and fraction are joined into one exact number before the multiplication,
        // so a carry out of the fraction needs no step of its own.
        ZIVExactNumericType product = (ZIVExactNumericType(Total<T>(fields)) + fraction) * in_factor;
        const bool flip = !product.IsNonNegative();
        if (flip)
        {
            -product;
        }
        const std::uint64_t whole = ExactWhole<T>(product);
        // What is left after removing the whole part is expressed in fraction units. For a product
        // of 3.75 and a whole part of 3, 0.75 * 10 gives 7.5 units at precision 1.
        const ZIVExactNumericType rest = (product - ZIVExactNumericType(whole)) * ZIVExactNumericType(scale);
        return Rebuild(in_left, whole, rest.GetUInt32(), flip, "*");
    }

    template <typename T>
    T DivideIntegerFraction(const T& in_left, std::uint64_t in_magnitude, bool in_flipSign, std::int16_t in_precision)
    {
        DROVO_ASSERT(IsValid(in_left));
        if (0 == in_magnitude)
        {
            ThrowOverflow("/");
        }
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(ClampPrecision(in_precision)));
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        const std::uint64_t total = Total<T>(fields);
        // The remainder is held in 128 bits because it is multiplied by the scale next: a
        // remainder can approach 2^47 and the scale reaches 10^9, which together need more than 64
        // bits.
        const unsigned __int128 remainder = total % in_magnitude;
        // The seconds that do not divide evenly are turned into fraction units and divided along
        // with the old fraction. For 10.5 divided by 4 at precision 1, the remainder is 2, (5 + 2
        // * 10) / 4 is 6, and the result is 2.6.
        const unsigned __int128 fraction = (FractionOf<T>(fields) + remainder * scale) / in_magnitude;
        // Only a fraction of a second or more given to the operation can carry here.
        const std::uint64_t whole = total / in_magnitude + static_cast<std::uint64_t>(fraction / scale);
        return Rebuild(in_left, whole, static_cast<std::uint32_t>(fraction % scale), in_flipSign, "/");
    }

    template <typename T>
    T DivideDoubleFraction(const T& in_left, double in_divisor, std::int16_t in_precision)
    {
        DROVO_ASSERT(IsValid(in_left));
        if (std::isnan(in_divisor) || (0.0 == in_divisor))
        {
            ThrowOverflow("/");
        }
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(ClampPrecision(in_precision)));
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        const double total = static_cast<double>(Total<T>(fields));
        const double divisor = std::fabs(in_divisor);
        // A first estimate of the quotient rejects results out of range before the remainder is
        // taken.
        if (!(total / divisor < TotalLimit<T>()))
        {
            ThrowOverflow("/");
        }
        // The whole quotient is taken from the same remainder as the fraction, so that the two
        // parts agree even when the divisor is not exactly representable.
        const double remainder = std::fmod(total, divisor);
        // The difference is a multiple of the divisor apart from rounding error, so the quotient
        // is rounded to the nearest integer; cutting it could lose a whole second. Mixing methods
        // would not work either: 1 / 0.1 rounds to 10, while fmod(1, 0.1) leaves almost 0.1, and
        // together they would read 10.9 at one digit.
        const double whole = std::nearbyint((total - remainder) / divisor);
        const double fraction =
            std::trunc((static_cast<double>(FractionOf<T>(fields)) + static_cast<double>(scale) * remainder) / divisor);
        // Needed even though the whole part is in range: with no whole seconds and 5 fraction
        // units, a divisor of 1e-19 yields 5e19 units.
        if (!(fraction < FRACTION_UNITS_LIMIT))
        {
            ThrowOverflow("/");
        }
        const std::uint64_t units = static_cast<std::uint64_t>(fraction);
        return Rebuild(in_left, static_cast<std::uint64_t>(whole) + units / scale,
                       static_cast<std::uint32_t>(units % scale), in_divisor < 0, "/");
    }

    template <typename T>
    T DivideExactFraction(const T& in_left, const ZIVExactNumericType& in_divisor, std::int16_t in_precision)
    {
        DROVO_ASSERT(IsValid(in_left));
        if (in_divisor.IsZero())
        {
            ThrowOverflow("/");
        }
        const std::uint64_t scale = drovo_pow10(static_cast<std::int32_t>(ClampPrecision(in_precision)));
        ZIVExactNumericType divisor(in_divisor);
        // The sign is taken from the divisor and both parts are then computed from magnitudes, so
        // the remainder and the quotient cannot end up with different signs.
        const bool flip = !divisor.IsNonNegative();
        if (flip)
        {
            -divisor;
        }
        const Fields<T> fields = IntervalTraits<T>::Get(in_left);
        const ZIVExactNumericType total(Total<T>(fields));
        // Same scheme as the integer division, in exact arithmetic. For 10.5 divided by 4 at
        // precision 1 the remainder of 2 becomes 20 tenths, plus 5 makes 25, and 25 / 4 is 6.25
        // tenths.
        const ZIVExactNumericType fraction =
            ((total % divisor) * ZIVExactNumericType(scale) + ZIVExactNumericType(FractionOf<T>(fields))) / divisor;
        const std::uint64_t units = fraction.GetUInt64();
        const std::uint64_t whole = ExactWhole<T>(total / divisor);
        std::uint64_t carried = 0;
        // A tiny divisor can make both parts very large. The sum is checked because a wrapped one
        // could fall back below the limit that Rebuild tests.
        if (__builtin_add_overflow(whole, units / scale, &carried))
        {
            ThrowOverflow("/");
        }
        return Rebuild(in_left, carried, static_cast<std::uint32_t>(units % scale), flip, "/");
    }

    // ---- Fraction cutting and hashing ----

    template <typename T>
    std::int32_t TruncateFraction(T& io_value, std::int16_t in_precision)
    {
        Fields<T> fields = IntervalTraits<T>::Get(io_value);
        // Uses the Fraction slot unconditionally, so this template is only for types with a
        // fraction.
        std::uint32_t& fraction = fields[IntervalTraits<T>::FIELD_COUNT];
        // Counts the digits of the stored number, which has no leading zeros: '.05' stored as 5
        // has one digit.
        const std::int32_t digits = CountDecimalDigits(fraction);
        if ((0 == fraction) || (digits <= in_precision))
        {
            return 0;
        }
        // Dropping the surplus digits is an integer division, without rounding. For 12345 at
        // precision 3 there are 5 - 3 = 2 digits too many, and 12345 / 100 leaves 123.
        fraction = static_cast<std::uint32_t>(fraction / drovo_pow10(static_cast<std::int32_t>(digits - in_precision)));
        IntervalTraits<T>::Put(io_value, fields);
        return io_value.IsNegative ? 5 : 6;
    }

    // The fields as little-endian 32-bit words and the sign byte, from the values themselves,
    // never from the object's bytes: neither its address nor its padding changes the hash.
    template <typename T>
    std::uint64_t Hash(const T& in_value, std::uint32_t in_seed)
    {
        const Fields<T> fields = IntervalTraits<T>::Get(in_value);
        // Four bytes per stored field plus one for the sign; a type with three whole fields and a
        // fraction fills 4 * 4 + 1 = 17 bytes.
        std::uint8_t bytes[STORED_COUNT<T> * 4 + 1];
        std::size_t position = 0;
        for (const std::uint32_t field : fields)
        {
            bytes[position++] = static_cast<std::uint8_t>(field);
            bytes[position++] = static_cast<std::uint8_t>(field >> 8);
            bytes[position++] = static_cast<std::uint8_t>(field >> 16);
            bytes[position++] = static_cast<std::uint8_t>(field >> 24);
        }
        // The sign is hashed because Equal compares it. Values that are equal produce the same
        // bytes and, with the same seed, the same hash; zero and negative zero feed in different
        // bytes, in line with their being unequal.
        bytes[position++] = in_value.IsNegative ? 1 : 0;
        return MurmurHash3_x64_128_First(bytes, position, in_seed);
    }
}

#endif
