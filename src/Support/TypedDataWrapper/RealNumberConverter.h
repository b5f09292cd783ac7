// Real numbers to decimal text and back: the real-number side of the number converter.
// Stateless apart from one process-wide switch; any thread may call.
//
// Text to real:
//  - "inf".."infinity" and "-inf".."-infinity" (any case) are the infinities, "nan" (any case,
//    exactly three characters) is a quiet not-a-number; any other text goes to the parser.
//  - The parser is the correctly rounded conversion when UseCorrectlyRoundedStringToDouble() is
//    on (the driver turns it on at start-up), else the fast one. The whole text must be used:
//    otherwise strict forms throw NumberConversionInvalidDataException "StrToNumConvFailed"
//    (parameter: the text), non-strict forms return 0.0 and set *out_conversionFailed when given.
//  - Magnitudes beyond the type's range are infinities, not errors; the empty text is 0.0.
// Real to text: 9 significant digits for float, 17 for double; "NaN", "INFINITY", "-INFINITY"
// for the special values; never ends in a point. Buffer forms write from the buffer's start,
// always NUL-terminated, and never past in_bufferSize: a buffer that cannot hold the text and
// its NUL is a broken precondition (the process stops). REAL_TEXT_BUFFER_SIZE always suffices.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_REALNUMBERCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_REALNUMBERCONVERTER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;

    class RealNumberConverter
    {
    public:
        // Text and terminator of the longest real text (24 characters).
        static constexpr std::size_t REAL_TEXT_BUFFER_SIZE = 25;
        static constexpr std::uint16_t FLOAT_PRECISION = 9;
        static constexpr std::uint16_t DOUBLE_PRECISION = 17;

        // Instantiated for float and double. in_source must not be null.
        template <typename T>
        static T ConvertStringToFloatingPoint(const char* in_source, std::size_t in_length, bool in_strict,
                                              bool* out_conversionFailed);

        static float ConvertStringToFloat(const char* in_source, bool in_strict);
        static float ConvertStringToFloat(const char* in_source, std::size_t in_length, bool in_strict);
        static float ConvertStringToFloat(const std::string& in_source, bool in_strict);
        static float ConvertWStringToFloat(const drovo_wstring& in_source, bool in_strict);

        static double ConvertStringToDouble(const char* in_source, bool in_strict);
        static double ConvertStringToDouble(const char* in_source, std::size_t in_length, bool in_strict);
        static double ConvertStringToDouble(const std::string& in_source, bool in_strict);
        static double ConvertWStringToDouble(const drovo_wstring& in_source, bool in_strict);

        static std::string ConvertToString(float in_value);
        static std::string ConvertToString(double in_value);
        // Returns io_buffer; in_nullTerminate must be false (the text is NUL-terminated anyway).
        static const char* ConvertToString(float in_value, std::size_t in_bufferLength, char* io_buffer,
                                           bool in_nullTerminate);
        static const char* ConvertToString(double in_value, std::size_t in_bufferLength, char* io_buffer,
                                           bool in_nullTerminate);
        static drovo_wstring ConvertToWString(float in_value);
        static drovo_wstring ConvertToWString(double in_value);

        static std::string ConvertFloatToString(float in_value);
        static std::string ConvertDoubleToString(double in_value);
        static drovo_wstring ConvertFloatToWString(float in_value);
        static drovo_wstring ConvertDoubleToWString(double in_value);

        // Characters written, the NUL not counted. The first forms take a buffer of
        // REAL_TEXT_BUFFER_SIZE characters.
        static std::size_t ConvertFloatToCharArray(float in_value, char* out_buffer);
        static std::size_t ConvertFloatToCharArray(float in_value, char* out_buffer, std::size_t in_bufferSize);
        static std::size_t ConvertDoubleToCharArray(double in_value, char* out_buffer);
        static std::size_t ConvertDoubleToCharArray(double in_value, char* out_buffer, std::size_t in_bufferSize);

        // The parsing switch: false until the driver's start-up sets it.
        static bool UseCorrectlyRoundedStringToDouble();
        static void SetUseCorrectlyRoundedStringToDouble(bool in_use);

    private:
        static double ConvertStringToDoubleImpl(const char* in_source, std::size_t in_length, bool in_strict,
                                                bool* out_conversionFailed);
        static std::size_t DoubleToCharArrayHelper(double in_value, std::uint16_t in_precision, char* out_buffer,
                                                   std::size_t in_bufferSize);

        static std::atomic<bool> s_useCorrectlyRoundedStringToDouble;
    };

    // Not-a-number: every exponent bit set and a non-zero fraction (infinities have a zero one).
    bool IsNaN(const float& in_value);
    bool IsNaN(const double& in_value);
}

#endif
