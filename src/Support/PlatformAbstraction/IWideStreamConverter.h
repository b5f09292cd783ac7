#pragma once
// Streams one character value from one EncodingType into another, chunk by chunk. The caller
// sets a source chunk and a target buffer and calls Convert: -1 asks for the next source chunk;
// any other result is the byte count in the current target buffer (terminator not counted),
// to be handed over before the next target buffer while HasPendingOutput. Bytes of a character
// cut at either end are held back between calls; Reset clears them before a converter is reused.

#include <cstdint>

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

namespace Drovo::Support
{
    class IWideStreamConverter
    {
    public:
        virtual ~IWideStreamConverter() = default;

        // DROVO_NTS measures the NUL-terminated text in the buffer.
        virtual void SetSourceBuffer(const void* in_buffer, std::int64_t in_length) = 0;
        virtual void SetTargetBuffer(void* in_buffer, std::int64_t in_length) = 0;

        // True for the same pair of encodings, whatever the NUL-terminate flag.
        virtual bool IsConvertingBetween(EncodingType in_sourceEnc, EncodingType in_targetEnc) = 0;

        virtual std::int32_t Convert(bool in_isLastSource) = 0;

        // True while source bytes remain unconsumed or output is held back.
        virtual bool HasPendingOutput() = 0;

        virtual void Reset() = 0;
    };

    class IWideStreamConverterFactory
    {
    public:
        virtual ~IWideStreamConverterFactory() = default;

        // False switches the dviconv converters off for converters created afterwards.
        virtual void SetUseOptimizedConverter(bool in_useOptimizedConverter) = 0;

        // A new converter, never null.
        virtual AutoPtr<IWideStreamConverter> CreateConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc,
                                                              bool in_nulTerminate) = 0;
    };
}
