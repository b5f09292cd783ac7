/*
 * Delivers character data into C buffers by two routes and reports the length of the whole value
 * even when the buffer cuts it. The same-encoding route takes that length straight from the source
 * and leaves the bytes to CopyTextWithTerminator. The transcoding route first converts into the
 * caller's target; if output is still pending and a total is wanted, it converts the rest into a
 * scratch buffer just to measure it. The stream converter sits in an AutoPtr owned by the caller,
 * so it outlives the call and is reset before it takes a new source.
 */
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>

namespace Drovo::Support
{
    namespace
    {
        // The rest of an oversized value is measured here, never allocated.
        constexpr std::int64_t COUNTING_BUFFER_SIZE = 1024;

        // The termination choice is fixed here, at creation, and is not passed to the converter
        // again. Calls that share one cached converter for an encoding pair must therefore agree
        // on it.
        AutoPtr<IWideStreamConverter> CreateStreamConverter(EncodingType in_sourceEncoding,
                                                            EncodingType in_targetEncoding, bool in_terminate)
        {
            Platform* platform = Platform::GetPlatform();
            DROVO_ASSERT(nullptr != platform);
            IWideStreamConverterFactory* factory = platform->GetWideStreamConverterFactory();
            DROVO_ASSERT(nullptr != factory);
            return factory->CreateConverter(in_sourceEncoding, in_targetEncoding, in_terminate);
        }

        void PostTruncation(bool in_truncationIsError, IConversionListener* in_listener)
        {
            in_listener->Post(in_truncationIsError ? ConversionResult::MAKE_STRING_RIGHT_TRUNCATION_ERROR()
                                                   : ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
    }

    template <std::uint8_t N>
    void CopyCharDataWithTerminator(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                    std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                    IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != out_reportedLength);
        DROVO_ASSERT(0 <= in_sourceLength);
        *out_reportedLength = in_sourceLength;
        // The length is stored before this test, so a caller can pass a null target to learn the
        // size and then allocate.
        if (nullptr == out_target)
        {
            return;
        }
        // The terminator counts towards the space needed. With N = 2 and 10 source bytes, a
        // 12-byte buffer passes and an 11-byte one posts the truncation, although the data alone
        // would fit.
        if (in_bufferLength < in_sourceLength + N)
        {
            in_listener->Post(ConversionResult::MAKE_STRING_RIGHT_TRUNCATION());
        }
        CopyTextWithTerminator(in_source, in_sourceLength, out_target, in_bufferLength, N);
    }

    // The template body is in this source file while the functor in the header calls it, so the
    // three widths that the functor's static_assert admits must be instantiated here or the
    // callers fail to link.
    template void CopyCharDataWithTerminator<1>(const void*, std::int64_t, void*, std::int64_t*, std::int64_t,
                                                IConversionListener*);
    template void CopyCharDataWithTerminator<2>(const void*, std::int64_t, void*, std::int64_t*, std::int64_t,
                                                IConversionListener*);
    template void CopyCharDataWithTerminator<4>(const void*, std::int64_t, void*, std::int64_t*, std::int64_t,
                                                IConversionListener*);

    void CopyCharDataWithTerminator1(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener)
    {
        CopyCharDataWithTerminator<1>(in_source, in_sourceLength, out_target, out_reportedLength, in_bufferLength,
                                      in_listener);
    }

    void CopyCharDataWithTerminator2(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener)
    {
        CopyCharDataWithTerminator<2>(in_source, in_sourceLength, out_target, out_reportedLength, in_bufferLength,
                                      in_listener);
    }

    void CopyCharDataWithTerminator4(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                     std::int64_t* out_reportedLength, std::int64_t in_bufferLength,
                                     IConversionListener* in_listener)
    {
        CopyCharDataWithTerminator<4>(in_source, in_sourceLength, out_target, out_reportedLength, in_bufferLength,
                                      in_listener);
    }

    void TranscodeCharacterData(const void* in_source, std::int64_t in_sourceLength, EncodingType in_sourceEncoding,
                                void* out_target, std::int64_t in_targetSize, EncodingType in_targetEncoding,
                                std::int64_t* out_bytesWritten, std::int64_t* out_totalLength, bool in_terminate,
                                bool in_truncationIsError, AutoPtr<IWideStreamConverter>& io_cachedConverter,
                                IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != out_bytesWritten);
        DROVO_ASSERT(0 <= in_sourceLength);

        // Reuse depends on the encoding pair alone. The null test comes first because the cache is
        // empty until the first call has filled it.
        if (io_cachedConverter.Get() && io_cachedConverter->IsConvertingBetween(in_sourceEncoding, in_targetEncoding))
        {
            // The last call may have stopped in the middle of a value, so the converter is reset
            // before the new source is attached.
            io_cachedConverter->Reset();
        }
        else
        {
            io_cachedConverter = CreateStreamConverter(in_sourceEncoding, in_targetEncoding, in_terminate);
        }
        IWideStreamConverter& converter = *io_cachedConverter;
        converter.SetSourceBuffer(in_source, in_sourceLength);

        // Zero when no terminator is wanted, which lets an empty target through the size test
        // below. With a terminator and a two-byte target encoding, a target of 0 or 1 bytes is
        // turned away there.
        const std::int64_t unitWidth = in_terminate ? EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding) : 0;
        *out_bytesWritten = 0;
        std::int64_t total = 0;

        if (nullptr != out_target && in_targetSize < unitWidth)
        {
            // A target that cannot hold the terminator gets no bytes at all; the value is
            // measured as for a null target and reported cut.
            PostTruncation(in_truncationIsError, in_listener);
            // The cut is already posted, so the work goes on only to measure the value. On this
            // return *out_totalLength keeps its old content.
            if (in_truncationIsError || nullptr == out_totalLength)
            {
                return;
            }
        }
        else if (nullptr != out_target)
        {
            converter.SetTargetBuffer(out_target, in_targetSize);
            *out_bytesWritten = converter.Convert(true);
            // Output still pending after the target has been used means that the value did not
            // fit.
            if (converter.HasPendingOutput())
            {
                PostTruncation(in_truncationIsError, in_listener);
                // As an error the cut ends the call with *out_bytesWritten set and
                // *out_totalLength untouched, so a caller asking for errors must not read the
                // total after one.
                if (in_truncationIsError)
                {
                    return;
                }
            }
            // Without a total to report, the rest of the value need not be converted.
            if (nullptr == out_totalLength)
            {
                return;
            }
            // The bytes already delivered start the count, and the scratch passes below add what
            // follows them.
            total = *out_bytesWritten;
        }
        else if (nullptr == out_totalLength)
        {
            return;
        }

        if (converter.HasPendingOutput())
        {
            // Each call reports the bytes it actually placed in the scratch buffer, so a
            // character that did not fit at the end of one pass is not counted twice or lost.
            std::array<std::uint8_t, COUNTING_BUFFER_SIZE> scratch;
            converter.SetTargetBuffer(scratch.data(), COUNTING_BUFFER_SIZE);
            std::int32_t written = converter.Convert(false);
            // A result of -1 ends the loop and is not added to the total. The scratch buffer is
            // set again before each further pass so that it can be overwritten from its start, as
            // its content is never read.
            while (-1 != written)
            {
                total += written;
                converter.SetTargetBuffer(scratch.data(), COUNTING_BUFFER_SIZE);
                written = converter.Convert(false);
            }
            // The closing call adds the last piece. If the target took 100 bytes, two passes gave
            // 1024 each, the next gave -1 and this call gives 300, the total is 100 + 1024 + 1024
            // + 300 = 2448.
            total += converter.Convert(true);
        }
        *out_totalLength = total;
    }

    CharToFromWCharCvtFunctor::CharToFromWCharCvtFunctor(EncodingType in_sourceEncoding, EncodingType in_targetEncoding)
        : m_sourceEncoding(in_sourceEncoding), m_targetEncoding(in_targetEncoding)
    {
    }

    // Defaulted here and not in the header, which only forward-declares IWideStreamConverter;
    // destroying the held converter needs the complete type.
    CharToFromWCharCvtFunctor::~CharToFromWCharCvtFunctor() = default;
    CharToFromWCharCvtFunctor::CharToFromWCharCvtFunctor(CharToFromWCharCvtFunctor&&) noexcept = default;
    CharToFromWCharCvtFunctor& CharToFromWCharCvtFunctor::operator=(CharToFromWCharCvtFunctor&&) noexcept = default;

    void CharToFromWCharCvtFunctor::operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                                               std::int64_t* io_targetLength, IConversionListener* in_listener)
    {
        DROVO_ASSERT(nullptr != io_targetLength);
        // Read before the call, because the same variable is handed over as the output for the
        // total length and is overwritten there.
        const std::int64_t targetSize = *io_targetLength;
        std::int64_t bytesWritten = 0;
        // Truncation is not treated as an error here and a total is requested, so each path
        // through the call ends by storing the full length, also for a null or too small target.
        // The count of bytes written is required by the callee but not passed on.
        TranscodeCharacterData(in_source, in_sourceLength, m_sourceEncoding, out_target, targetSize, m_targetEncoding,
                               &bytesWritten, io_targetLength, true, false, m_converter, in_listener);
    }
}
