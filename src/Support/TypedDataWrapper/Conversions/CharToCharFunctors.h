// Character data into C CHAR / C WCHAR buffers. CharToCharIdentEncCvtFunctor<N> copies the bytes
// unchanged when source and target share one encoding of N-byte code units; its capacity is
// the target buffer length it was built with, not *io_targetLength. CharToFromWCharCvtFunctor
// transcodes between two different encodings through a stream converter it keeps between calls.
// Both report the full length of the whole value in the target (terminator excluded) and post
// "StrRightTrunc" when they cut.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOCHARFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTOCHARFUNCTORS_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>

namespace Drovo::Support
{
    class IWideStreamConverter;

    // The identity copy: at most in_bufferLength - N data bytes (a multiple of N), then N zero
    // bytes; *out_reportedLength is in_sourceLength. Null target: length only, nothing posted.
    template <std::uint8_t N>
    void CopyCharDataWithTerminator(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                    std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                    IConversionListener* in_listener);

    // Forwarding entry points of the three widths.
    void CopyCharDataWithTerminator1(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener);
    void CopyCharDataWithTerminator2(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener);
    void CopyCharDataWithTerminator4(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener);

    // Converts the whole source into the target encoding. With a target, *out_bytesWritten is
    // what fitted (terminator excluded) and a cut posts "StrRightTruncErr" (and returns at once)
    // when in_truncationIsError, else "StrRightTrunc". *out_totalLength (optional) receives the
    // byte length of the whole converted value. io_cachedConverter is reused when it converts
    // this pair, else replaced by a new one from the platform's stream-converter factory.
    void TranscodeCharacterData(const void* in_source, std::int64_t in_sourceLength, EncodingType in_sourceEncoding,
                                void* out_target, std::int64_t in_targetSize, EncodingType in_targetEncoding,
                                std::int64_t* out_bytesWritten, std::int64_t* out_totalLength, bool in_terminate,
                                bool in_truncationIsError, AutoPtr<IWideStreamConverter>& io_cachedConverter,
                                IConversionListener* in_listener);

    template <std::uint8_t N>
    class CharToCharIdentEncCvtFunctor
    {
        static_assert(N == 1 || N == 2 || N == 4, "code units are 1, 2 or 4 bytes");

    public:
        explicit CharToCharIdentEncCvtFunctor(std::int64_t in_bufferLength) : m_bufferLength(in_bufferLength) {}

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const
        {
            CopyCharDataWithTerminator<N>(in_source, in_sourceLength, out_target, io_targetLength, m_bufferLength,
                                          in_listener);
        }

    private:
        std::int64_t m_bufferLength;
    };

    class CharToFromWCharCvtFunctor
    {
    public:
        CharToFromWCharCvtFunctor(EncodingType in_sourceEncoding, EncodingType in_targetEncoding);
        ~CharToFromWCharCvtFunctor();

        CharToFromWCharCvtFunctor(const CharToFromWCharCvtFunctor&) = delete;
        CharToFromWCharCvtFunctor& operator=(const CharToFromWCharCvtFunctor&) = delete;
        CharToFromWCharCvtFunctor(CharToFromWCharCvtFunctor&&) noexcept;
        CharToFromWCharCvtFunctor& operator=(CharToFromWCharCvtFunctor&&) noexcept;

        // *io_targetLength: in, the target size in bytes; out, the whole converted length.
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        EncodingType m_sourceEncoding;
        EncodingType m_targetEncoding;
        AutoPtr<IWideStreamConverter> m_converter;
    };
}

#endif
