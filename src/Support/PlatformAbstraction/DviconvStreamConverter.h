#pragma once
// Stream converter over one dviconv conversion function (UTF-8 decoded strictly). Holds the
// source bytes of a character cut at the end of a chunk and the converted bytes of a character
// that did not fit at the end of a target buffer.

#include <cstdint>

#include "Support/PlatformAbstraction/AbstractWideStreamConverter.h"
#include "Tools/dviconv.h"

namespace Drovo::Support
{
    class DviconvStreamConverter : public AbstractWideStreamConverter
    {
    public:
        DviconvStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate,
                               dviconv_t in_conv);
        ~DviconvStreamConverter() override = default;

        void Reset() override;

    protected:
        void DoConvert() override;
        void DoConvertWithNul() override;

    private:
        // Converts source bytes into [in_target, in_target + in_targetLength); returns the bytes
        // produced and sets out_outputFull when source bytes remain.
        std::int64_t SourceStep(std::uint8_t* in_target, std::int64_t in_targetLength, bool& out_outputFull);
        void ThrowBadInput(const std::uint8_t* in_bytes, std::int64_t in_available);

        dviconv_t m_dviconvConv;
        std::uint8_t m_unconvertedData[7];
        buf m_unconvertedBuff;
        std::uint8_t m_convertedData[16];
        buf m_convertedBuff;
    };
}
