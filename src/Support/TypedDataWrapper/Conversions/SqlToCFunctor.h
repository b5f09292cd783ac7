// SQL-to-C conversion functors: one small function object per (SQL type, C type) pair turns one
// SQL value into one C value in an application buffer. Every functor is called as
//
//   void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
//                   std::int64_t* io_targetLength, IConversionListener* in_listener);
//
// - in_source: the value in the engine's layout (float, double, BIT byte, text/binary bytes or
//   the typed-data structure); in_sourceLength: its length in bytes (variable-length sources).
// - out_target may be null: only the length is reported (character targets post nothing then).
// - *io_targetLength: in, the target capacity in bytes (some families keep their own capacity);
//   out, the full length of the converted value in bytes, terminator never counted.
// - Data that does not fit is never thrown: a ConversionResult is posted to the listener.
// Functor state is fixed at construction; callers hold functors non-const because the
// transcoding functor keeps a converter cache (one thread at a time for that one).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTOR_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCFUNCTOR_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <cstdint>
#include <limits>

namespace Drovo::Support
{
    class ConversionResult;

    // The sink of conversion results. Post may be called any number of times per conversion;
    // the posted object stays the poster's (often a shared static result).
    class IConversionListener
    {
    public:
        virtual ~IConversionListener();

        virtual void Post(const ConversionResult& in_result) = 0;
    };

    // Keeps a clone of the last result posted (owned); for single-value conversions.
    class RetainingConversionListener : public IConversionListener
    {
    public:
        RetainingConversionListener();
        ~RetainingConversionListener() override;

        RetainingConversionListener(const RetainingConversionListener&) = delete;
        RetainingConversionListener& operator=(const RetainingConversionListener&) = delete;

        void Post(const ConversionResult& in_result) override;

        // The kept result (null when nothing was posted); the listener keeps it.
        const ConversionResult* GetResult() const { return m_result.Get(); }

        // Hands the kept result to the caller and empties the listener.
        AutoPtr<ConversionResult> TakeResult();

    private:
        AutoPtr<ConversionResult> m_result;
    };

    // The functor of one pair. Only the specialisations written by the conversion families exist;
    // the third parameter lets a family specialise a whole range of codes with enable_if.
    template <std::int32_t SqlType, std::int32_t CType, typename Enable = void>
    class SqlToCFunctor;

    // Source length that marks a null row in a bulk block (SQL_NULL_DATA is written instead of
    // calling the functor).
    inline constexpr std::int64_t SQLTOC_NULL_SOURCE_LENGTH = std::numeric_limits<std::int64_t>::min();
    // Length-cell values of the ODBC interface.
    inline constexpr std::int64_t SQLTOC_NULL_DATA = -1;
    inline constexpr std::int64_t SQLTOC_NO_TOTAL = -4;

    // Fixed sizes of the C targets, in bytes (ODBC layouts).
    inline constexpr std::int64_t SQLTOC_NUMERIC_STRUCT_SIZE = 19;
    inline constexpr std::int64_t SQLTOC_DATE_STRUCT_SIZE = 6;
    inline constexpr std::int64_t SQLTOC_TIME_STRUCT_SIZE = 6;
    inline constexpr std::int64_t SQLTOC_TIMESTAMP_STRUCT_SIZE = 16;
    inline constexpr std::int64_t SQLTOC_GUID_SIZE = 16;
    inline constexpr std::int64_t SQLTOC_INTERVAL_STRUCT_SIZE = 28;

    // Shared text-target helpers. A text target's capacity includes one terminator of one code
    // unit (1, 2 or 4 bytes); the data written is at most capacity minus that terminator, cut at
    // a code-unit boundary; a capacity below one code unit receives nothing at all.

    // Bytes of one code unit of the encoding (2 for UTF-16, 4 for UTF-32, else 1).
    std::uint8_t GetCodeUnitWidth(EncodingType in_encoding);

    // The most data bytes a text target of in_capacity bytes can hold beside its terminator:
    // the largest multiple of in_unitWidth not above in_capacity - in_unitWidth, or 0.
    std::int64_t GetTextDataCapacity(std::int64_t in_capacity, std::uint8_t in_unitWidth);

    // Copies in_length bytes of text (already in the target encoding) and a terminator into a
    // target of in_capacity bytes, cutting at a code-unit boundary. Returns true when the text
    // was cut (or did not fit at all); the caller decides what to post. Null target: false.
    bool CopyTextWithTerminator(const void* in_text, std::int64_t in_length, void* out_target, std::int64_t in_capacity,
                                std::uint8_t in_unitWidth);

    // Writes in_count ASCII characters into the target in the encoding (each widened to one code
    // unit, in the encoding's byte order) and a terminator, cutting like CopyTextWithTerminator;
    // returns true when it cut. Null target: false.
    bool WriteAsciiTextWithTerminator(const char* in_text, std::int64_t in_count, void* out_target,
                                      std::int64_t in_capacity, EncodingType in_encoding);
}

#endif
