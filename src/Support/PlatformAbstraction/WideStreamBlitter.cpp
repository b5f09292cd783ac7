/*
 * Copies source bytes to the target unchanged, whatever the two encodings given. Both entry points
 * measure the target room and pass Copy a byte budget; the terminated form first holds back one
 * code unit. Copy then advances the inherited positions and sets the flags that report whether
 * source or output remains.
 */
#include "Support/PlatformAbstraction/WideStreamBlitter.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"

namespace Drovo::Support
{
    namespace
    {
        [[noreturn]] void ThrowInvalidBuffPos()
        {
            DROVO_THROW(MakeError(SupportMessage::InvalidBuffPos));
        }
    }

    WideStreamBlitter::WideStreamBlitter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate)
        : AbstractWideStreamConverter(in_sourceEnc, in_targetEnc, in_nulTerminate)
    {
    }

    void WideStreamBlitter::Copy(std::int64_t in_budget)
    {
        const std::int64_t available = SourceRemaining();
        if (available < 0)
        {
            ThrowInvalidBuffPos();
        }
        std::int64_t count = available;
        // With 10 bytes available and a budget of 6, 6 are copied and output stays pending. An
        // exact fit finishes the source and also marks the target full.
        if (in_budget < available)
        {
            count = in_budget;
            m_finishedSource = false;
            m_targetFull = true;
            m_pendingOutput = true;
        }
        else
        {
            m_finishedSource = true;
            m_pendingOutput = false;
            m_targetFull = (available == in_budget);
        }
        if (0 < count)
        {
            drovo_memcpy(m_targetPos, static_cast<std::size_t>(TargetRemaining()), m_sourcePos,
                         static_cast<std::size_t>(count));
        }
        m_sourcePos += count;
        m_targetPos += count;
        m_bytesWritten += count;
    }

    void WideStreamBlitter::DoConvert()
    {
        const std::int64_t room = TargetRemaining();
        if (room < 0)
        {
            ThrowInvalidBuffPos();
        }
        Copy(room);
    }

    void WideStreamBlitter::DoConvertWithNul()
    {
        const std::int64_t room = TargetRemaining();
        if (room < 0)
        {
            ThrowInvalidBuffPos();
        }
        // Less room than one code unit is no room: there would be nowhere for the terminator.
        if (room < m_targetCodeUnitSize)
        {
            // Output is pending even with an empty source, because the terminator is still owed.
            m_targetFull = true;
            m_pendingOutput = true;
            return;
        }
        // The check above keeps this budget from going negative; at exactly one unit of room, only
        // the terminator is written.
        Copy(room - m_targetCodeUnitSize);
        WriteTerminator();
    }
}
