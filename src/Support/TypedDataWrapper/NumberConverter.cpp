// Integer <-> decimal text. Printing works backwards from the buffer's end two digits per
// division; parsing accumulates negative values towards the minimum so that it is reachable.
#include "Support/TypedDataWrapper/NumberConverter.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/NumberConversionException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/NarrowingCast.h"
#include "Support/TypedDataWrapper/DecimalDigits.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstring>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using DecimalDigits::DIGIT_PAIRS;
        // One hundred two-character entries plus the terminator make 201, so the highest index
        // used when printing, 99 * 2 + 1 = 199, stays inside the table.
        static_assert(sizeof(DIGIT_PAIRS) == 201);

        // Builds the table at compile time with true at the ten ASCII digits and false elsewhere,
        // so signs, blanks, NUL and bytes from 0x80 up all count as non-digits.
        constexpr std::array<bool, 256> MakeDigitClass()
        {
            std::array<bool, 256> table{};
            for (int c = '0'; c <= '9'; ++c)
            {
                table[static_cast<std::size_t>(c)] = true;
            }
            return table;
        }
        constexpr std::array<bool, 256> DIGIT_CLASS = MakeDigitClass();
        static_assert(DIGIT_CLASS.size() == 256);

        // This value is kept as ready text because its magnitude, 9223372036854775808, is one more
        // than the largest std::int64_t, so it cannot be negated in that type.
        constexpr char INT64_MIN_TEXT[] = "-9223372036854775808";
        constexpr std::size_t INT64_MIN_TEXT_LENGTH = sizeof(INT64_MIN_TEXT) - 1;
        static_assert(INT64_MIN_TEXT_LENGTH == 20);

        // Longest text of any width plus the terminator.
        constexpr std::size_t SCRATCH_CAPACITY = 21;

        // Raised when the buffer cannot hold the text; the message carries no arguments, unlike
        // the parse errors, which quote their input.
        [[noreturn]] void ThrowNumToStr()
        {
            DROVO_THROW(MakeProductError<NumberConversionInvalidDataException>(SupportMessage::NumToStrConvFailed));
        }

        // Places ready text so that its last character falls on the last of the in_available
        // characters. It adds no terminator; the caller has already written one behind that range
        // if it wants one.
        const char* CopyStringToBufferEnd(const char* in_text, std::size_t in_textLength, char* io_buffer,
                                          std::size_t in_available)
        {
            // Tested before the subtraction below, which is unsigned and would wrap to a huge
            // offset if the text were longer than the room.
            if (in_available < in_textLength)
            {
                DROVO_THROW(MakeProductError<NumberConversionInvalidDataException>(
                    SupportMessage::StrToNumConvFailed,
                    std::vector<drovo_wstring>{
                        drovo_wstring(in_text, static_cast<std::int32_t>(in_textLength), ENC_US_ASCII)}));
            }
            char* const start = io_buffer + (in_available - in_textLength);
            std::memcpy(start, in_text, in_textLength);
            return start;
        }

        // Writes in_magnitude right-aligned with an optional '-' ending at index in_position, never
        // writing before io_buffer; returns the first character.
        const char* WriteDigitsBackwards(std::uint64_t in_magnitude, bool in_negative, char* io_buffer,
                                         std::ptrdiff_t in_position)
        {
            // The lowest index a digit may take. A negative number keeps index 0 free for its
            // sign, so the '-' written at the end needs no room test of its own.
            const std::ptrdiff_t bound = in_negative ? 1 : 0;
            std::ptrdiff_t position = in_position;
            std::uint64_t value = in_magnitude;
            // Each pass needs two free places, hence position must be above bound and not merely
            // equal to it. Stopping below 10 also keeps a leading zero out: 105 writes "05" here
            // and leaves 1 for the single-digit loop, while 1234 writes "34" and "12" and leaves
            // nothing.
            while ((10 <= value) && (bound < position))
            {
                const std::size_t pair = static_cast<std::size_t>(value % 100) * 2;
                io_buffer[position] = DIGIT_PAIRS[pair + 1];
                io_buffer[position - 1] = DIGIT_PAIRS[pair];
                position -= 2;
                value /= 100;
            }
            // Normally writes at most the one leading digit. It runs with more left only when the
            // pair loop ran out of room, and then the test inside throws: for 12 in one place it
            // writes '2' at index 0, moves to -1 and throws with 1 left over.
            while (0 != value)
            {
                // The throw comes after some digits may have been stored, so the buffer's content
                // is not usable after a failure.
                if (position < bound)
                {
                    ThrowNumToStr();
                }
                io_buffer[position] = static_cast<char>('0' + (value % 10));
                --position;
                value /= 10;
            }
            if (in_negative)
            {
                io_buffer[position] = '-';
                --position;
            }
            // position is one before the last character written, so the text starts one further
            // on. For a value of 0 nothing would have been written, which is why the caller deals
            // with zero itself.
            return io_buffer + position + 1;
        }

        // Common path of the printing functions. The text is right-aligned, so it usually starts
        // somewhere inside io_buffer: callers must use the returned pointer, and the characters
        // ahead of it are left as they were. With in_nullTerminate false the last digit takes the
        // final place and the caller must work out the length from the pointer and the buffer's
        // end.
        template <typename T>
        const char* IntegerToString(T in_value, std::size_t in_bufferLength, char* io_buffer, bool in_nullTerminate)
        {
            DROVO_ASSERT(io_buffer);
            // Must come before the position is computed, since an empty buffer has no last index
            // to write to.
            if (0 == in_bufferLength)
            {
                ThrowNumToStr();
            }
            std::ptrdiff_t position = static_cast<std::ptrdiff_t>(in_bufferLength) - 1;
            if (in_nullTerminate)
            {
                // Stored before the length test, so a buffer of one character holds an empty
                // string when the exception leaves.
                io_buffer[position] = '\0';
                if (1 == in_bufferLength)
                {
                    ThrowNumToStr();
                }
                --position;
            }
            // The digit loops stop at 0 and would produce no text. There is always room for this
            // one character, because the tests above leave position at 0 or higher.
            if (0 == in_value)
            {
                io_buffer[position] = '0';
                return io_buffer + position;
            }
            if constexpr (std::is_signed_v<T>)
            {
                // Widening first lets the narrower minimums be negated: -128 as std::int8_t
                // becomes 128 here, which does not fit the original type.
                const std::int64_t wide = in_value;
                if (wide < 0)
                {
                    // Negating this one value would overflow, which is undefined, so it takes the
                    // ready text instead. position + 1 is the room without the terminator: a
                    // 21-character terminated buffer leaves exactly the 20 needed.
                    if (std::numeric_limits<std::int64_t>::min() == wide)
                    {
                        return CopyStringToBufferEnd(INT64_MIN_TEXT, INT64_MIN_TEXT_LENGTH, io_buffer,
                                                     static_cast<std::size_t>(position) + 1);
                    }
                    return WriteDigitsBackwards(static_cast<std::uint64_t>(-wide), true, io_buffer, position);
                }
                return WriteDigitsBackwards(static_cast<std::uint64_t>(wide), false, io_buffer, position);
            }
            else
            {
                return WriteDigitsBackwards(static_cast<std::uint64_t>(in_value), false, io_buffer, position);
            }
        }

        // The result is built from the returned pointer, not from scratch itself, whose front part
        // stays uninitialised for shorter numbers. The string holds its own characters by the time
        // scratch goes out of scope. The capacity covers both 20-character extremes, the 64-bit
        // signed minimum and unsigned maximum, so the buffer-size throws are not reached.
        template <typename T>
        std::string IntegerToScratchString(T in_value)
        {
            char scratch[SCRATCH_CAPACITY];
            return std::string(IntegerToString(in_value, sizeof(scratch), scratch, true));
        }

        // Same printing path as the std::string form; the terminator is required because the
        // string is built from a bare pointer without a length.
        template <typename T>
        drovo_wstring IntegerToScratchWString(T in_value)
        {
            char scratch[SCRATCH_CAPACITY];
            return drovo_wstring(IntegerToString(in_value, sizeof(scratch), scratch, true));
        }

        // The cursor over the text being parsed: counted (exactly in_length characters, a NUL among
        // them is an ordinary character) or NUL-terminated.
        class CharArrayIterator
        {
        public:
            // The text need not be terminated in this mode, as reading is limited by m_left alone.
            CharArrayIterator(const char* in_text, std::size_t in_length)
                : m_start(in_text), m_current(in_text), m_left(in_length), m_length(in_length), m_counted(true)
            {
            }

            explicit CharArrayIterator(const char* in_text)
                : m_start(in_text), m_current(in_text), m_left(0), m_length(0), m_counted(false)
            {
            }

            // In counted mode the character is not looked at, so testing at the end does not read
            // past the range. Current() has no such test: call it only after AtEnd() has returned
            // false.
            bool AtEnd() const { return m_counted ? (0 == m_left) : ('\0' == *m_current); }
            char Current() const { return *m_current; }

            // Must not be called at the end: a counted cursor would wrap m_left around to a huge
            // value, and a terminated one would step past its NUL.
            void Advance()
            {
                ++m_current;
                if (m_counted)
                {
                    --m_left;
                }
            }

            // The whole input text, for messages.
            drovo_wstring Orig() const
            {
                // Built from m_start and the full m_length, since m_current and m_left have moved
                // on by the time an error is found. Parsing "12x" strictly therefore reports "12x"
                // and not just "x".
                if (m_counted)
                {
                    return drovo_wstring(m_start, DROVO_NARROWING_CAST(std::int32_t, m_length));
                }
                return drovo_wstring(m_start);
            }

        private:
            // Stays at the first character for the cursor's lifetime. The text is only pointed to,
            // so it must outlive the cursor.
            const char* m_start;
            const char* m_current;
            // Characters still to read; meaningful only in counted mode, and left at 0 otherwise.
            std::size_t m_left;
            std::size_t m_length;
            bool m_counted;
        };

        // E separates the two kinds of failure: invalid data for malformed text, out of range for
        // a number or sign that T cannot hold.
        template <typename E>
        [[noreturn]] void ThrowParseError(SupportMessage in_key, const CharArrayIterator& in_iterator)
        {
            DROVO_THROW(MakeProductError<E>(in_key, std::vector<drovo_wstring>{in_iterator.Orig()}));
        }

        // The one parser behind all the conversions: an optional single sign, then decimal digits
        // up to the end. Strict mode rejects empty text and any other character; lenient mode
        // stops at the first non-digit and returns what it has, so "12abc" gives 12 and "abc"
        // gives 0. Blanks are not skipped in either mode, and range errors throw in both.
        template <typename T>
        T StringToInteger(CharArrayIterator& io_iterator, bool in_strict)
        {
            bool negative = false;
            if (!io_iterator.AtEnd())
            {
                if ('+' == io_iterator.Current())
                {
                    io_iterator.Advance();
                }
                else if ('-' == io_iterator.Current())
                {
                    if constexpr (!std::is_signed_v<T>)
                    {
                        // Thrown on the sign alone, before any digit is read and whatever
                        // in_strict says, so even "-0" is refused for unsigned types.
                        ThrowParseError<NumberConversionOutOfRangeException>(SupportMessage::StrToNumConvFailedUnsigned,
                                                                             io_iterator);
                    }
                    negative = true;
                    io_iterator.Advance();
                }
            }
            // Catches both empty text and a lone sign such as "+". A second sign, as in "+-5",
            // passes this test and is then treated as a non-digit by the loop.
            if (io_iterator.AtEnd())
            {
                if (in_strict)
                {
                    ThrowParseError<NumberConversionInvalidDataException>(SupportMessage::StrToNumConvFailed,
                                                                          io_iterator);
                }
                return 0;
            }

            constexpr T MAX_VALUE = std::numeric_limits<T>::max();
            [[maybe_unused]] constexpr T MIN_VALUE = std::numeric_limits<T>::min();
            T value = 0;
            bool overflow = false;
            bool underflow = false;
            while (!io_iterator.AtEnd())
            {
                // The cast matters where char is signed: a byte from 0x80 up would otherwise be
                // negative and index outside the table.
                const unsigned char c = static_cast<unsigned char>(io_iterator.Current());
                if (!DIGIT_CLASS[c])
                {
                    if (in_strict)
                    {
                        ThrowParseError<NumberConversionInvalidDataException>(SupportMessage::StrToNumConvFailed,
                                                                              io_iterator);
                    }
                    // Leaves the loop but not the function, so a range error found in earlier
                    // digits is still thrown below: "999x" as std::int8_t fails even in lenient
                    // mode.
                    break;
                }
                const T digit = static_cast<T>(c - '0');
                // Becomes true only for a signed type with a '-', and then keeps the upward branch
                // from also taking the digit.
                bool accumulateDown = false;
                if constexpr (std::is_signed_v<T>)
                {
                    accumulateDown = negative;
                    if (negative)
                    {
                        // The order of the tests matters: once value is known to be at least
                        // MIN_VALUE / 10, value * 10 fits in T. For std::int8_t the limit is -12;
                        // from there digit 8 compares -120 with -120 and is accepted as -128,
                        // while digit 9 compares -120 with -119 and sets underflow.
                        if (underflow || (value < MIN_VALUE / 10) || (static_cast<T>(value * 10) < MIN_VALUE + digit))
                        {
                            underflow = true;
                        }
                        else
                        {
                            value = static_cast<T>(value * 10 - digit);
                        }
                    }
                }
                if (!accumulateDown)
                {
                    // Mirror image of the downward test. For std::int8_t, value 12 takes digit 7
                    // since 120 is not above 127 - 7, but digit 8 compares 120 with 119 and sets
                    // overflow.
                    if (overflow || (MAX_VALUE / 10 < value) || (static_cast<T>(value * 10) > MAX_VALUE - digit))
                    {
                        overflow = true;
                    }
                    else
                    {
                        value = static_cast<T>(value * 10 + digit);
                    }
                }
                // Scanning goes on after a range failure, so in strict mode a later bad character
                // wins: "999x" as std::int8_t is reported as invalid data, not as overflow.
                io_iterator.Advance();
            }
            // At most one of the two flags can be set, because the sign fixes the direction for
            // the whole number. Until this point value may hold just the leading digits that still
            // fitted, so it must not be returned before both tests.
            if (overflow)
            {
                ThrowParseError<NumberConversionOutOfRangeException>(SupportMessage::StrToNumConvFailedOverflow,
                                                                     io_iterator);
            }
            if (underflow)
            {
                ThrowParseError<NumberConversionOutOfRangeException>(SupportMessage::StrToNumConvFailedUnderflow,
                                                                     io_iterator);
            }
            return value;
        }

        // Text up to the first NUL. Empty text is left to the parser: it throws in strict mode and
        // gives 0 in lenient mode, unlike the counted form below.
        template <typename T>
        T ParseTerminated(const char* in_source, bool in_strict)
        {
            const char* in_strValue = in_source;
            DROVO_ASSERT(in_strValue);
            CharArrayIterator iterator(in_strValue);
            return StringToInteger<T>(iterator, in_strict);
        }

        template <typename T>
        T ParseCounted(const char* in_source, std::size_t in_length, bool in_strict)
        {
            const char* in_strValue = in_source;
            DROVO_ASSERT(in_strValue);
            // A zero length throws here even in lenient mode, where the parser itself would return
            // 0. A lone sign has length 1 and so still gives 0 when lenient.
            if (0 == in_length)
            {
                DROVO_THROW(MakeProductError<NumberConversionInvalidDataException>(
                    SupportMessage::StrToNumConvFailed, std::vector<drovo_wstring>{drovo_wstring("")}));
            }
            CharArrayIterator iterator(in_strValue, in_length);
            return StringToInteger<T>(iterator, in_strict);
        }

        // Text already known to be digits: no length-0 test; the first non-digit ends the number.
        template <typename T>
        T ParseUnchecked(const char* in_source, std::size_t in_length)
        {
            const char* in_strValue = in_source;
            DROVO_ASSERT(in_strValue);
            // Zero length is a plain 0 here, where the counted form throws.
            if (0 == in_length)
            {
                return 0;
            }
            // Lenient parsing still applies the sign and range rules, so a number too large for
            // TYPE, or a '-' for an unsigned one, throws from here as well.
            CharArrayIterator iterator(in_strValue, in_length);
            return StringToInteger<T>(iterator, false);
        }
    }

// Defines the printing functions for one type: NAME goes into the spelled-out function names,
// while the plain ConvertToString and ConvertToWString are overloads chosen by TYPE. The named
// buffer form always terminates; the overloaded one leaves that to in_nullTerminate.
#define DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(NAME, TYPE)                                                                 \
    const char* NumberConverter::Convert##NAME##ToString(TYPE in_value, std::size_t in_bufferLength, char* io_buffer)  \
    {                                                                                                                  \
        return IntegerToString(in_value, in_bufferLength, io_buffer, true);                                            \
    }                                                                                                                  \
    std::string NumberConverter::Convert##NAME##ToString(TYPE in_value)                                                \
    {                                                                                                                  \
        return IntegerToScratchString(in_value);                                                                       \
    }                                                                                                                  \
    drovo_wstring NumberConverter::Convert##NAME##ToWString(TYPE in_value)                                             \
    {                                                                                                                  \
        return IntegerToScratchWString(in_value);                                                                      \
    }                                                                                                                  \
    const char* NumberConverter::ConvertToString(TYPE in_value, std::size_t in_bufferLength, char* io_buffer,          \
                                                 bool in_nullTerminate)                                                \
    {                                                                                                                  \
        return IntegerToString(in_value, in_bufferLength, io_buffer, in_nullTerminate);                                \
    }                                                                                                                  \
    std::string NumberConverter::ConvertToString(TYPE in_value)                                                        \
    {                                                                                                                  \
        return IntegerToScratchString(in_value);                                                                       \
    }                                                                                                                  \
    drovo_wstring NumberConverter::ConvertToWString(TYPE in_value)                                                     \
    {                                                                                                                  \
        return IntegerToScratchWString(in_value);                                                                      \
    }                                                                                                                  \
    drovo_wstring& NumberConverter::ConvertToWString(drovo_wstring& out_string, TYPE in_value)                         \
    {                                                                                                                  \
        out_string = IntegerToScratchWString(in_value);                                                                \
        return out_string;                                                                                             \
    }

// Defines the parsing functions for one type. The plain string forms go through c_str() and stop
// at an embedded NUL, while the Range forms pass the size and see that NUL as a non-digit: "12",
// NUL, "x" gives 12 in the first and throws in a strict Range call. The wide-string forms keep the
// UTF-8 text in a local so that the pointer stays valid while it is parsed.
#define DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(NAME, TYPE)                                                               \
    TYPE NumberConverter::ConvertStringTo##NAME(const char* in_source, bool in_strict)                                 \
    {                                                                                                                  \
        return ParseTerminated<TYPE>(in_source, in_strict);                                                            \
    }                                                                                                                  \
    TYPE NumberConverter::ConvertStringTo##NAME(const std::string& in_source, bool in_strict)                          \
    {                                                                                                                  \
        return ParseTerminated<TYPE>(in_source.c_str(), in_strict);                                                    \
    }                                                                                                                  \
    TYPE NumberConverter::ConvertWStringTo##NAME(const drovo_wstring& in_source, bool in_strict)                       \
    {                                                                                                                  \
        const std::string text = in_source.GetAsUTF8();                                                                \
        return ParseTerminated<TYPE>(text.c_str(), in_strict);                                                         \
    }                                                                                                                  \
    TYPE NumberConverter::ConvertStringTo##NAME(const char* in_source, std::size_t in_length, bool in_strict)          \
    {                                                                                                                  \
        return ParseCounted<TYPE>(in_source, in_length, in_strict);                                                    \
    }                                                                                                                  \
    TYPE NumberConverter::ConvertStringRangeTo##NAME(const std::string& in_source, bool in_strict)                     \
    {                                                                                                                  \
        return ParseCounted<TYPE>(in_source.data(), in_source.size(), in_strict);                                      \
    }                                                                                                                  \
    TYPE NumberConverter::ConvertWStringRangeTo##NAME(const drovo_wstring& in_source, bool in_strict)                  \
    {                                                                                                                  \
        const std::string text = in_source.GetAsUTF8();                                                                \
        return ParseCounted<TYPE>(text.data(), text.size(), in_strict);                                                \
    }                                                                                                                  \
    TYPE NumberConverter::UncheckedConvertStringTo##NAME(const char* in_source, std::size_t in_length)                 \
    {                                                                                                                  \
        return ParseUnchecked<TYPE>(in_source, in_length);                                                             \
    }                                                                                                                  \
    TYPE NumberConverter::UncheckedConvertStringTo##NAME(const std::string& in_source)                                 \
    {                                                                                                                  \
        return ParseUnchecked<TYPE>(in_source.data(), in_source.size());                                               \
    }                                                                                                                  \
    TYPE NumberConverter::UncheckedConvertWStringTo##NAME(const drovo_wstring& in_source)                              \
    {                                                                                                                  \
        const std::string text = in_source.GetAsUTF8();                                                                \
        return ParseUnchecked<TYPE>(text.data(), text.size());                                                         \
    }

    // Each type needs its own line in both lists. The native types appear only in the parsing
    // list: those functions differ by name, whereas a ConvertToString overload for a type that
    // merely aliases a fixed-width one would be a second definition of the same function. Their
    // printing functions are therefore written out below under distinct names.
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(Int8, std::int8_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(UInt8, std::uint8_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(Int16, std::int16_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(UInt16, std::uint16_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(Int32, std::int32_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(UInt32, std::uint32_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(Int64, std::int64_t)
    DROVO_NUMBERCONVERTER_TO_TEXT_DEFS(UInt64, std::uint64_t)

    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(Int8, std::int8_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(UInt8, std::uint8_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(Int16, std::int16_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(UInt16, std::uint16_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(Int32, std::int32_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(UInt32, std::uint32_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(Int64, std::int64_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(UInt64, std::uint64_t)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(IntNative, drovo_signed_native)
    DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS(UIntNative, drovo_unsigned_native)

#undef DROVO_NUMBERCONVERTER_TO_TEXT_DEFS
#undef DROVO_NUMBERCONVERTER_FROM_TEXT_DEFS

    std::string NumberConverter::ConvertIntNativeToString(drovo_signed_native in_value)
    {
        // The template is instantiated for the native type itself, so its signedness selects the
        // branch that handles '-' and the minimum.
        return IntegerToScratchString(in_value);
    }

    std::string NumberConverter::ConvertUIntNativeToString(drovo_unsigned_native in_value)
    {
        // Takes the unsigned branch, which goes straight to the digit writer without a sign or
        // minimum test.
        return IntegerToScratchString(in_value);
    }

    drovo_wstring NumberConverter::ConvertIntNativeToWString(drovo_signed_native in_value)
    {
        return IntegerToScratchWString(in_value);
    }

    drovo_wstring NumberConverter::ConvertUIntNativeToWString(drovo_unsigned_native in_value)
    {
        return IntegerToScratchWString(in_value);
    }
}
