// Values to text: the SQL-to-C CHAR bodies that bound text columns run for every cell (NUMERIC,
// FLOAT64's 17-digit text, TIMESTAMP, DATE, INT64), each over a block of 1,000 varied values into
// a bound array of 64-byte elements, as the bulk converters call them. Reports values per second
// ("items_per_second"); the machine's other load does not enter a per-value figure much.
#include "Support/TypedDataWrapper/Conversions/DateTimeToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"
#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    using namespace Drovo::Support;

    // Rows per pass, and also the factor that turns iterations into items: 200 iterations count as
    // 200,000 converted values.
    constexpr std::size_t BLOCK = 1000;
    // Bytes per element. The longest NUMERIC here has 38 digits, a point and perhaps a sign, so 40
    // characters and a terminator fit.
    constexpr std::int64_t ELEMENT = 64;

    // Counts what a conversion reports and drops the details, so a timed loop does no work on
    // messages. RunTextBlock reads the count once, after the loop.
    class TextBenchListener final : public IConversionListener
    {
    public:
        void Post(const ConversionResult&) override { ++m_posts; }
        std::uint64_t m_posts = 0;
    };

    // Runs in_body for every value of the block into its element of the array, once per iteration.
    template <typename Value, typename Body>
    void RunTextBlock(benchmark::State& io_state, const std::vector<Value>& in_values, Body in_body)
    {
        // One allocation made before timing starts; row r writes at offset r * 64, so row 2 starts
        // at byte 128.
        std::vector<char> arrays(BLOCK * ELEMENT);
        TextBenchListener listener;
        for (auto _ : io_state)
        {
            for (std::size_t row = 0; row < BLOCK; ++row)
            {
                // Set again for each cell because the body uses it both ways: element size going
                // in, text length coming out. Without the reset, a 12-character result would
                // become the next cell's capacity.
                std::int64_t length = ELEMENT;
                in_body(&in_values[row], arrays.data() + row * ELEMENT, &length, &listener);
                benchmark::DoNotOptimize(length);
            }
            // Makes the compiler treat the written text as observed, so that one pass is not
            // dropped because the next overwrites it.
            benchmark::ClobberMemory();
        }
        io_state.SetItemsProcessed(static_cast<std::int64_t>(io_state.iterations() * BLOCK));
        // A single post during the run marks the whole result as an error, since a refused value
        // would be timed as if it had been converted.
        if (0 != listener.m_posts)
        {
            io_state.SkipWithError("a value did not fit");
        }
    }

    // NUMERIC(38, 9) as the service delivers it: in_digits significant digits, scale 9.
    void NumericToChar(benchmark::State& io_state)
    {
        // Must be at least 9, because digits - 9 below is unsigned and would wrap. The registered
        // 12, 20 and 38 leave 3, 11 and 29 whole digits.
        const auto digits = static_cast<std::size_t>(io_state.range(0));
        std::vector<ZIVExactNumericType> values;
        for (std::size_t i = 0; i < BLOCK; ++i)
        {
            // Gives 7 to 10 leading digits, from 1000003 up to 1000003000, so the padding loop
            // runs for each registered size.
            std::string text = std::to_string(1000003 * (i + 1));
            while (text.size() < digits)
            {
                text += std::to_string(i % 10);
            }
            text.resize(digits);
            const std::string whole = text.substr(0, digits - 9);
            const std::string fraction = text.substr(digits - 9);
            // Row 0 with 12 digits: 1000003 is padded to 100000300000, then split and signed as
            // -100.000300000. Every third row is negative.
            values.emplace_back(std::string((0 == i % 3) ? "-" : "") + whole + "." + fraction, true);
        }
        SqlToCFunctor<ZIV_SQL_NUMERIC, ZIV_C_CHAR> functor(true, false);
        RunTextBlock(io_state, values,
                     [&functor](const ZIVExactNumericType* in_value, char* out_text, std::int64_t* io_length,
                                IConversionListener* in_listener)
                     { functor(in_value, sizeof(ZIVExactNumericType), out_text, io_length, in_listener); });
    }
    BENCHMARK(NumericToChar)->Arg(12)->Arg(20)->Arg(38);

    // The 17-digit text of FLOAT64: fixed notation (range 0) or the exponent form (range 1).
    void DoubleToChar(benchmark::State& io_state)
    {
        std::vector<double> values;
        for (std::size_t i = 0; i < BLOCK; ++i)
        {
            // Runs from about 0.33 in row 0 to about 369.63 in row 999; the reciprocal term gives
            // most rows a long binary fraction.
            const double base = static_cast<double>(i) * 0.37 + 1.0 / static_cast<double>(i + 3);
            values.push_back((0 == io_state.range(0)) ? base : base * 1e13);
        }
        RunTextBlock(io_state, values,
                     [](const double* in_value, char* out_text, std::int64_t* io_length, IConversionListener*)
                     {
                         char text[RealNumberConverter::REAL_TEXT_BUFFER_SIZE];
                         *io_length = static_cast<std::int64_t>(RealNumberConverter::ConvertDoubleToCharArray(*in_value, text));
                         // The extra byte carries the terminator along. The copy has no bound of
                         // its own, so text and terminator must stay within the 64-byte element.
                         std::memcpy(out_text, text, static_cast<std::size_t>(*io_length) + 1);
                     });
    }
    BENCHMARK(DoubleToChar)->Arg(0)->Arg(1);

    // A calendar date of the row: years from 1900, every month, days 1 to 28.
    template <typename Value>
    void SetCalendarDate(Value& out_value, std::size_t in_row)
    {
        // Stopping at day 28 keeps each combination valid, February included, without a leap-year
        // test. Row 999 becomes 2099-04-20.
        out_value.Year = static_cast<std::int16_t>(1900 + in_row % 200);
        out_value.Month = static_cast<std::uint16_t>(1 + in_row % 12);
        out_value.Day = static_cast<std::uint16_t>(1 + in_row % 28);
    }

    void TimestampToChar(benchmark::State& io_state)
    {
        std::vector<ZIVTimestamp> values(BLOCK);
        for (std::size_t i = 0; i < BLOCK; ++i)
        {
            SetCalendarDate(values[i], i);
            values[i].Hour = static_cast<std::uint16_t>(i % 24);
            values[i].Minute = static_cast<std::uint16_t>(i % 60);
            // The factor 7 shares no divisor with 60, so seconds still take all 60 values but run
            // out of step with the minutes: row 9 has minute 9 and second 3.
            values[i].Second = static_cast<std::uint16_t>((i * 7) % 60);
            values[i].Fraction = static_cast<std::uint32_t>((i * 1000) % 1000000000);
        }
        const SqlToCFunctor<ZIV_SQL_TYPE_TIMESTAMP, ZIV_C_CHAR, void> functor(6, false);
        RunTextBlock(io_state, values,
                     [&functor](const ZIVTimestamp* in_value, char* out_text, std::int64_t* io_length,
                                IConversionListener* in_listener)
                     { functor(in_value, sizeof(ZIVTimestamp), out_text, io_length, in_listener); });
    }
    BENCHMARK(TimestampToChar);

    void DateToChar(benchmark::State& io_state)
    {
        std::vector<ZIVDate> values(BLOCK);
        for (std::size_t i = 0; i < BLOCK; ++i)
        {
            SetCalendarDate(values[i], i);
        }
        const SqlToCFunctor<ZIV_SQL_TYPE_DATE, ZIV_C_CHAR, void> functor;
        RunTextBlock(io_state, values,
                     [&functor](const ZIVDate* in_value, char* out_text, std::int64_t* io_length,
                                IConversionListener* in_listener)
                     { functor(in_value, sizeof(ZIVDate), out_text, io_length, in_listener); });
    }
    BENCHMARK(DateToChar);

    void Int64ToChar(benchmark::State& io_state)
    {
        std::vector<std::int64_t> values;
        for (std::size_t i = 0; i < BLOCK; ++i)
        {
            // Magnitudes grow from 0 to 7,903,169,919, past the 32-bit range, and odd rows are
            // negative, so text lengths and signs vary across the block.
            values.push_back(static_cast<std::int64_t>(i * i * 7919) * ((0 == i % 2) ? 1 : -1));
        }
        const SqlToCFunctor<ZIV_SQL_SBIGINT, ZIV_C_CHAR> functor(ELEMENT);
        RunTextBlock(io_state, values,
                     [&functor](const std::int64_t* in_value, char* out_text, std::int64_t* io_length,
                                IConversionListener* in_listener)
                     { functor(in_value, sizeof(std::int64_t), out_text, io_length, in_listener); });
    }
    BENCHMARK(Int64ToChar);
}

BENCHMARK_MAIN();
