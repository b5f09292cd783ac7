/*
 * Converts float and double values to decimal text and back. Reading first tries the special words
 * for infinity and NaN, then hands the text to one of two number parsers, chosen by a process-wide
 * atomic flag that is read at each number parse; text not used to its end counts as failed. Float
 * input is parsed as a double and then narrowed. Writing goes through DoubleToCharArrayHelper,
 * which emits the same special words or formats and tidies the digits; the string and wide-string
 * forms wrap the buffer forms.
 */
#include "Support/TypedDataWrapper/RealNumberConverter.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/NumberConversionException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/CorrectlyRoundedStrToDouble.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // Built once: the words are shared by every conversion in both directions.
        struct SpecialWord
        {
            const char* m_text;
            // Excludes the NUL; CopyWord adds one to take it along.
            std::size_t m_length;
        };
        constexpr SpecialWord POSITIVE_INFINITY_WORD{"INFINITY", 8};
        constexpr SpecialWord NEGATIVE_INFINITY_WORD{"-INFINITY", 9};
        constexpr SpecialWord NAN_WORD{"NaN", 3};

        // Texts up to this length are copied to the stack before the correctly rounded parse.
        constexpr std::size_t STACK_COPY_SIZE = 256;

        // Changes A to Z only and ignores the locale, so that word matching gives the same result
        // under any locale setting.
        inline char LowerAscii(char in_char)
        {
            return (('A' <= in_char) && (in_char <= 'Z')) ? static_cast<char>(in_char - 'A' + 'a') : in_char;
        }

        // Case-insensitive comparison of the first in_length characters of the text with the word,
        // the word's NUL included as a character; a NUL in both ends the comparison early.
        bool MatchesWordPrefix(const char* in_text, std::size_t in_length, const SpecialWord& in_word)
        {
            for (std::size_t i = 0; i < in_length; ++i)
            {
                // Past its end the word supplies a NUL, so longer text fails here instead of
                // reading beyond the literal.
                const char wordChar = (i < in_word.m_length) ? in_word.m_text[i] : '\0';
                if (LowerAscii(in_text[i]) != LowerAscii(wordChar))
                {
                    return false;
                }
                if ('\0' == wordChar)
                {
                    return true;
                }
            }
            return true;
        }

        // 0 when no special word matches, else 1 (+infinity), 2 (-infinity) or 3 (NaN).
        int MatchSpecialWord(const char* in_source, std::size_t in_length)
        {
            // The shortest accepted words, "INF" and "NaN", have 3 characters and the longest,
            // "-INFINITY", has 9. The lower bound also makes reading in_source[1] below valid.
            if ((in_length < 3) || (9 < in_length))
            {
                return 0;
            }
            // A cheap filter on the first letter after an optional '-', so that ordinary numbers
            // skip the word comparisons. A leading '+' is not skipped, so "+inf" is no special
            // word.
            const char lead = LowerAscii(('-' == in_source[0]) ? in_source[1] : in_source[0]);
            if (('i' != lead) && ('n' != lead))
            {
                return 0;
            }
            // The comparison runs over the length of the text, so any beginning of the word from 3
            // characters up matches: "inf", "Infin" and "INFINITY" all give 1.
            if (MatchesWordPrefix(in_source, in_length, POSITIVE_INFINITY_WORD))
            {
                return 1;
            }
            // Without the length test "-in" would match as a beginning of "-INFINITY"; the
            // shortest accepted form is "-inf".
            if ((3 < in_length) && MatchesWordPrefix(in_source, in_length, NEGATIVE_INFINITY_WORD))
            {
                return 2;
            }
            // NaN must be complete and unsigned; "-nan" passes the first-letter filter but matches
            // no word and goes on to the number parser.
            if ((3 == in_length) && MatchesWordPrefix(in_source, in_length, NAN_WORD))
            {
                return 3;
            }
            return 0;
        }

        // Copies the word with its NUL and returns the length without it, so "-INFINITY" needs 10
        // bytes but returns 9.
        std::size_t CopyWord(const SpecialWord& in_word, char* out_buffer, std::size_t in_bufferSize)
        {
            bytecopy(out_buffer, in_bufferSize, in_word.m_text, in_word.m_length + 1);
            return in_word.m_length;
        }

        // Parses a NUL-terminated copy of the text; false unless the whole copy was used.
        bool ParseCorrectlyRounded(const char* in_source, std::size_t in_length, double& out_value)
        {
            std::array<char, STACK_COPY_SIZE> stackCopy;
            std::unique_ptr<char[]> heapCopy;
            char* copy = stackCopy.data();
            // The NUL needs a place too: 255 characters still fit the 256-byte stack copy, 256 go
            // to the heap.
            if (STACK_COPY_SIZE <= in_length)
            {
                heapCopy.reset(new char[in_length + 1]);
                copy = heapCopy.get();
            }
            // The parser takes no length, and counted input may lack a NUL, hence the copy.
            std::memcpy(copy, in_source, in_length);
            copy[in_length] = '\0';
            const char* end = copy;
            out_value = CorrectlyRoundedStrToDouble(copy, &end);
            const bool success = ('\0' == *end);

            // Releasing the copy must not disturb the error number a caller may be reading.
            const int savedErrno = errno;
            heapCopy.reset();
            errno = savedErrno;
            return success;
        }
    }

    // Process-wide and off by default, so ParseDouble is used until the setter is called. Relaxed
    // ordering is enough because no other data is published through the flag; a change applies to
    // conversions that read it afterwards.
    std::atomic<bool> RealNumberConverter::s_useCorrectlyRoundedStringToDouble{false};

    bool RealNumberConverter::UseCorrectlyRoundedStringToDouble()
    {
        return s_useCorrectlyRoundedStringToDouble.load(std::memory_order_relaxed);
    }

    void RealNumberConverter::SetUseCorrectlyRoundedStringToDouble(bool in_use)
    {
        s_useCorrectlyRoundedStringToDouble.store(in_use, std::memory_order_relaxed);
    }

    // Shared by all text-to-number forms. out_conversionFailed may be null; otherwise it is
    // cleared first, so a stale true from an earlier call cannot survive a success.
    template <typename T>
    T RealNumberConverter::ConvertStringToFloatingPoint(const char* in_source, std::size_t in_length, bool in_strict,
                                                        bool* out_conversionFailed)
    {
        DROVO_ASSERT_NAMED("ConvertStringToFloatingPoint", nullptr != in_source);
        if (nullptr != out_conversionFailed)
        {
            *out_conversionFailed = false;
        }
        // The words are settled before the number parse, so they are accepted in strict mode as
        // well and leave the failure flag false.
        switch (MatchSpecialWord(in_source, in_length))
        {
            case 1:
                return std::numeric_limits<T>::infinity();
            case 2:
                return -std::numeric_limits<T>::infinity();
            case 3:
                return std::numeric_limits<T>::quiet_NaN();
            default:
                break;
        }
        // Narrowing to float rounds to nearest; beyond its range it gives infinities, below it zero.
        return static_cast<T>(ConvertStringToDoubleImpl(in_source, in_length, in_strict, out_conversionFailed));
    }

    // The template body is visible only in this source file, so other files can link only against
    // the types instantiated here; a further type needs its own line.
    template float RealNumberConverter::ConvertStringToFloatingPoint<float>(const char*, std::size_t, bool, bool*);
    template double RealNumberConverter::ConvertStringToFloatingPoint<double>(const char*, std::size_t, bool, bool*);

    // Runs the selected parser and requires it to use the whole text. On failure strict mode
    // throws, while non-strict mode sets the flag and returns 0.0; a number at the start, as in
    // "12abc", is not kept, unlike in the integer conversions.
    double RealNumberConverter::ConvertStringToDoubleImpl(const char* in_source, std::size_t in_length, bool in_strict,
                                                          bool* out_conversionFailed)
    {
        const std::int32_t length = DROVO_NARROWING_CAST(std::int32_t, in_length);
        double value = 0.0;
        bool success = false;
        if (UseCorrectlyRoundedStringToDouble())
        {
            success = ParseCorrectlyRounded(in_source, in_length, value);
        }
        else
        {
            // Passed in as the length available and read back as the number of characters used;
            // anything short of the full length is a failure.
            std::uint32_t consumed = static_cast<std::uint32_t>(length);
            value = ParseDouble(in_source, &consumed);
            success = (consumed == static_cast<std::uint32_t>(length));
        }
        if (success)
        {
            return value;
        }

        // The precision limits the print to the given characters, since counted text need not end
        // in a NUL; printf-style formats expect it as an int.
        DROVO_TR4CE(1, "Failed to convert \"%.*s\"", static_cast<int>(length), in_source);
        if (in_strict)
        {
            // Throwing comes before the flag is set, so a strict caller learns of the failure from
            // the exception alone.
            DROVO_THROW(MakeProductError<NumberConversionInvalidDataException>(
                SupportMessage::StrToNumConvFailed, std::vector<drovo_wstring>{drovo_wstring(in_source, length)}));
        }
        if (nullptr != out_conversionFailed)
        {
            *out_conversionFailed = true;
        }
        // A caller that passed a null flag cannot tell this 0.0 from a parsed zero.
        return 0.0;
    }

    // Measures up to the first NUL; the counted form takes its length as given.
    float RealNumberConverter::ConvertStringToFloat(const char* in_source, bool in_strict)
    {
        DROVO_ASSERT_NAMED("ConvertStringToFloat", nullptr != in_source);
        return ConvertStringToFloatingPoint<float>(in_source, std::strlen(in_source), in_strict, nullptr);
    }

    float RealNumberConverter::ConvertStringToFloat(const char* in_source, std::size_t in_length, bool in_strict)
    {
        return ConvertStringToFloatingPoint<float>(in_source, in_length, in_strict, nullptr);
    }

    // Uses the stored size, so characters after an embedded NUL still count towards the length.
    float RealNumberConverter::ConvertStringToFloat(const std::string& in_source, bool in_strict)
    {
        return ConvertStringToFloatingPoint<float>(in_source.c_str(), in_source.size(), in_strict, nullptr);
    }

    // The characters of a number are ASCII and keep their one-byte codes in UTF-8, so the narrow
    // parser can read the converted text.
    float RealNumberConverter::ConvertWStringToFloat(const drovo_wstring& in_source, bool in_strict)
    {
        return ConvertStringToFloat(in_source.GetAsAnsiString(ENC_UTF8), in_strict);
    }

    double RealNumberConverter::ConvertStringToDouble(const char* in_source, bool in_strict)
    {
        DROVO_ASSERT_NAMED("ConvertStringToDouble", nullptr != in_source);
        return ConvertStringToFloatingPoint<double>(in_source, std::strlen(in_source), in_strict, nullptr);
    }

    double RealNumberConverter::ConvertStringToDouble(const char* in_source, std::size_t in_length, bool in_strict)
    {
        return ConvertStringToFloatingPoint<double>(in_source, in_length, in_strict, nullptr);
    }

    double RealNumberConverter::ConvertStringToDouble(const std::string& in_source, bool in_strict)
    {
        return ConvertStringToFloatingPoint<double>(in_source.c_str(), in_source.size(), in_strict, nullptr);
    }

    double RealNumberConverter::ConvertWStringToDouble(const drovo_wstring& in_source, bool in_strict)
    {
        return ConvertStringToDouble(in_source.GetAsAnsiString(ENC_UTF8), in_strict);
    }

    // Writes the text with its NUL and returns the length without it. Infinities and NaN are
    // written as words that MatchSpecialWord reads back, and never reach the formatter.
    std::size_t RealNumberConverter::DoubleToCharArrayHelper(double in_value, std::uint16_t in_precision,
                                                             char* out_buffer, std::size_t in_bufferSize)
    {
        DROVO_ASSERT(nullptr != out_buffer);
        if (IsNaN(in_value))
        {
            return CopyWord(NAN_WORD, out_buffer, in_bufferSize);
        }
        if (std::numeric_limits<double>::infinity() == in_value)
        {
            return CopyWord(POSITIVE_INFINITY_WORD, out_buffer, in_bufferSize);
        }
        if (-std::numeric_limits<double>::infinity() == in_value)
        {
            return CopyWord(NEGATIVE_INFINITY_WORD, out_buffer, in_bufferSize);
        }

        // The formatter writes without bounds; it gets a local buffer with room to spare, and only
        // the finished text is copied into the caller's, within its size.
        std::array<char, 64> text;
        const std::int32_t formatted = FormatDouble(in_value, text.data(), in_precision);
        DROVO_ASSERT(0 <= formatted);
        std::size_t numCharacters = static_cast<std::size_t>(formatted);
        DROVO_ASSERT(numCharacters <= 25);

        // A point with no digits after it is dropped: "5." becomes "5".
        if ((0 < numCharacters) && ('.' == text[numCharacters - 1]))
        {
            --numCharacters;
            text[numCharacters] = '\0';
        }
        else if ((5 < numCharacters) && ('e' == text[numCharacters - 5]) && ('.' == text[numCharacters - 6]))
        {
            // Drops a bare point before a three-digit exponent. For "1.e+020" the count is 7, with
            // 'e' at index 2 and '.' at index 1; moving 6 characters, the NUL among them, one
            // place down gives "1e+020" with count 6. The test for more than 5 characters keeps
            // the index from going below 0.
            std::memmove(&text[numCharacters - 6], &text[numCharacters - 5], 6);
            --numCharacters;
        }
        bytecopy(out_buffer, in_bufferSize, text.data(), numCharacters + 1);
        return numCharacters;
    }

    // No size is passed, so the caller's buffer must hold REAL_TEXT_BUFFER_SIZE bytes. Widening to
    // double is exact; FLOAT_PRECISION keeps the digits to those meant for a float.
    std::size_t RealNumberConverter::ConvertFloatToCharArray(float in_value, char* out_buffer)
    {
        return DoubleToCharArrayHelper(static_cast<double>(in_value), FLOAT_PRECISION, out_buffer,
                                       REAL_TEXT_BUFFER_SIZE);
    }

    std::size_t RealNumberConverter::ConvertFloatToCharArray(float in_value, char* out_buffer,
                                                             std::size_t in_bufferSize)
    {
        return DoubleToCharArrayHelper(static_cast<double>(in_value), FLOAT_PRECISION, out_buffer, in_bufferSize);
    }

    std::size_t RealNumberConverter::ConvertDoubleToCharArray(double in_value, char* out_buffer)
    {
        return DoubleToCharArrayHelper(in_value, DOUBLE_PRECISION, out_buffer, REAL_TEXT_BUFFER_SIZE);
    }

    std::size_t RealNumberConverter::ConvertDoubleToCharArray(double in_value, char* out_buffer,
                                                              std::size_t in_bufferSize)
    {
        return DoubleToCharArrayHelper(in_value, DOUBLE_PRECISION, out_buffer, in_bufferSize);
    }

    std::string RealNumberConverter::ConvertFloatToString(float in_value)
    {
        std::array<char, REAL_TEXT_BUFFER_SIZE> buffer;
        const std::size_t length = ConvertFloatToCharArray(in_value, buffer.data(), buffer.size());
        // Built from the returned length, so the string needs no second scan for the NUL.
        return std::string(buffer.data(), length);
    }

    std::string RealNumberConverter::ConvertDoubleToString(double in_value)
    {
        std::array<char, REAL_TEXT_BUFFER_SIZE> buffer;
        const std::size_t length = ConvertDoubleToCharArray(in_value, buffer.data(), buffer.size());
        return std::string(buffer.data(), length);
    }

    drovo_wstring RealNumberConverter::ConvertFloatToWString(float in_value)
    {
        return drovo_wstring::CreateFromUTF8(ConvertFloatToString(in_value));
    }

    drovo_wstring RealNumberConverter::ConvertDoubleToWString(double in_value)
    {
        return drovo_wstring::CreateFromUTF8(ConvertDoubleToString(in_value));
    }

    // Chosen by argument type: a float passed as a double would be formatted with DOUBLE_PRECISION
    // instead.
    std::string RealNumberConverter::ConvertToString(float in_value)
    {
        return ConvertFloatToString(in_value);
    }

    std::string RealNumberConverter::ConvertToString(double in_value)
    {
        return ConvertDoubleToString(in_value);
    }

    // The text starts at io_buffer, not right-aligned as in the integer conversions. A NUL is
    // copied along with it, so in_bufferLength must leave room for one.
    const char* RealNumberConverter::ConvertToString(float in_value, std::size_t in_bufferLength, char* io_buffer,
                                                     bool in_nullTerminate)
    {
        DROVO_ASSERT(!in_nullTerminate);
        ConvertFloatToCharArray(in_value, io_buffer, in_bufferLength);
        return io_buffer;
    }

    const char* RealNumberConverter::ConvertToString(double in_value, std::size_t in_bufferLength, char* io_buffer,
                                                     bool in_nullTerminate)
    {
        DROVO_ASSERT(!in_nullTerminate);
        ConvertDoubleToCharArray(in_value, io_buffer, in_bufferLength);
        return io_buffer;
    }

    drovo_wstring RealNumberConverter::ConvertToWString(float in_value)
    {
        return ConvertFloatToWString(in_value);
    }

    drovo_wstring RealNumberConverter::ConvertToWString(double in_value)
    {
        return ConvertDoubleToWString(in_value);
    }

    // Tests the bits: exponent all ones and a non-zero fraction, the sign ignored. 0x7FC00000
    // leaves 0x400000 in the fraction and is NaN; 0x7F800000 leaves 0 and is infinity. Unlike
    // comparing the value with itself, this does not depend on floating-point compiler options.
    bool IsNaN(const float& in_value)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &in_value, sizeof(bits));
        return (0x7F800000U == (bits & 0x7F800000U)) && (0U != (bits & 0x007FFFFFU));
    }

    bool IsNaN(const double& in_value)
    {
        std::uint64_t bits = 0;
        // Copying the bytes avoids the undefined behaviour of reading a double through an integer
        // pointer.
        std::memcpy(&bits, &in_value, sizeof(bits));
        return (0x7FF0000000000000ULL == (bits & 0x7FF0000000000000ULL)) && (0U != (bits & 0x000FFFFFFFFFFFFFULL));
    }
}
