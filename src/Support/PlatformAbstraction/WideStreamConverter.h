#pragma once
// Stream converter over ICU: source to a UTF-16 pivot with one converter, pivot to target with
// another. Malformed input and unmappable characters become ICU's substitutes.

#include <cstdint>

#include <unicode/umachine.h>

#include "Support/PlatformAbstraction/AbstractWideStreamConverter.h"

struct UConverter;

namespace Drovo::Support
{
    class WideStreamConverter : public AbstractWideStreamConverter
    {
    public:
        // Throws "ICUCreateUConverterErr" when either ICU converter cannot be opened.
        WideStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate);
        ~WideStreamConverter() override;

        WideStreamConverter(const WideStreamConverter&) = delete;
        WideStreamConverter& operator=(const WideStreamConverter&) = delete;

        void Reset() override;

    protected:
        void DoConvert() override;
        void DoConvertWithNul() override;

    private:
        enum class DrainResult
        {
            TARGET_FULL,
            DONE
        };

        void FillPivot();
        DrainResult DrainPivot(std::uint8_t* in_limit);
        // Converts the pivot from the read position up to in_pivotLimit into the target up to
        // in_limit, advancing both and the byte count; returns the ICU status. An empty range only
        // writes out what the converter holds back.
        int ConvertPivot(std::uint8_t* in_limit, const UChar* in_pivotLimit, bool in_flush);
        // Moves the bytes from in_from to the target position back into the partial buffer.
        void HoldBack(std::uint8_t* in_from);
        void CheckStatus(int in_status);

        static constexpr std::int32_t PIVOT_UNITS = 7168;

        UConverter* m_sourceConverter;
        UConverter* m_targetConverter;
        UChar m_pivot[PIVOT_UNITS];
        UChar* m_pivotRead;
        UChar* m_pivotEnd;
        std::uint8_t m_targetPartialBuffer[16];
        std::uint8_t m_partialCount;
    };
}
