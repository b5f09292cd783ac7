/*
 * Carries out the steps that single-value converters share, so that they are compiled once and not
 * per functor type. A conversion settles the null flag, reads the target's capacity and address,
 * runs the functor through a plain function pointer, and stores the length the functor left. Apart
 * from that, the copy method for text is picked here from its two encodings.
 */
#include "Support/TypedDataWrapper/Conversions/SqlToCConverter.h"

#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorState.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Drovo::Support
{
    namespace Impl
    {
        bool BeginSqlToCConvert(SqlData& in_source, SqlCData& io_target, SqlToCTarget& io_call)
        {
            if (in_source.IsNull())
            {
                // io_call is left unfilled on this path, so the caller must not run the functor.
                io_target.SetNull(true);
                return false;
            }
            // Clears a flag that an earlier NULL value may have left in the same target.
            io_target.SetNull(false);
            io_call.m_length = GetTargetCapacity(*io_target.GetMetadata());
            io_call.m_address = io_target.GetDataAtOffset();
            return true;
        }

        void FinishSqlToCConvert(SqlCData& io_target, std::int64_t in_length)
        {
            // The length cell is signed in the application; the holder keeps its bits.
            io_target.SetConvertedLength(static_cast<std::uint64_t>(in_length));
        }

        const void* GetSqlToCSourceBytes(SqlData& in_source)
        {
            return in_source.GetBuffer();
        }

        std::int64_t GetSqlToCSourceLength(const SqlData& in_source)
        {
            return static_cast<std::int64_t>(in_source.GetLength());
        }

        AutoPtr<ConversionResult> RunSqlToCBody(SqlToCBody in_body, void* io_functor, SqlData& in_source,
                                                SqlCData& io_target, SqlToCTarget& io_call)
        {
            RetainingConversionListener listener;
            const std::int64_t sourceLength = GetSqlToCSourceLength(in_source);
            // m_length goes in as the capacity and comes back as the result length, so it is
            // stored only after the body has run.
            in_body(io_functor, GetSqlToCSourceBytes(in_source), sourceLength, io_call.m_address, &io_call.m_length,
                    &listener);
            FinishSqlToCConvert(io_target, io_call.m_length);
            return listener.TakeResult();
        }
    }

    CharacterCopyKind GetCharacterCopyKind(EncodingType in_sourceEncoding, EncodingType in_targetEncoding)
    {
        // Any difference, even of byte order between two encodings of one width, transcodes.
        if (in_sourceEncoding != in_targetEncoding)
        {
            return CharacterCopyKind::Transcode;
        }
        // Equal encodings need only the unit width; widths other than 1 and 2 take the Identity4
        // copy.
        switch (EncodingInfo::GetNumBytesInCodeUnit(in_targetEncoding))
        {
            case 1:
                return CharacterCopyKind::Identity1;
            case 2:
                return CharacterCopyKind::Identity2;
            default:
                return CharacterCopyKind::Identity4;
        }
    }
}
