/*
 * Orders two encoded values by trimming each on the right, comparing the shared length with memcmp
 * and letting the length settle a tie. The constructor builds one trimmer per side and Compare
 * reuses both, so calls on one object must not overlap.
 */
#include "DSI/Client/DSIBinaryCollator.h"

#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/RightTrimmer.h"

#include <algorithm>
#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        std::unique_ptr<RightTrimmer> CreateTrimmer(EncodingType in_encoding)
        {
            DROVO_ASSERT(in_encoding != ENC_INVALID);
            return RightTrimmer::Create(in_encoding);
        }
    }

    DSIBinaryCollator::DSIBinaryCollator(EncodingType in_encoding)
        : m_encoding(in_encoding), m_leftTrimmer(CreateTrimmer(in_encoding)), m_rightTrimmer(CreateTrimmer(in_encoding))
    {
    }

    // Defined here because the header only forward-declares RightTrimmer, and unique_ptr needs the
    // full type to delete it.
    DSIBinaryCollator::~DSIBinaryCollator() = default;

    int DSIBinaryCollator::Compare(const void* in_string1, std::uint32_t in_length1, const void* in_string2,
                                   std::uint32_t in_length2)
    {
        DROVO_ASSERT(in_string1);
        DROVO_ASSERT(in_string2);
        // Two trimmers: a trimmer that converts keeps its result in its own buffer until its next call.
        const RightTrimmer::Result left = m_leftTrimmer->RightTrim(in_string1, in_length1);
        const RightTrimmer::Result right = m_rightTrimmer->RightTrim(in_string2, in_length2);
        const std::uint32_t common = std::min(left.second, right.second);
        // Skipping memcmp at 0 leaves a side trimmed to nothing undecided here, so the lengths
        // decide.
        const int prefix = (0 == common) ? 0 : std::memcmp(left.first, right.first, common);
        if ((0 != prefix) || (left.second == right.second))
        {
            return prefix;
        }
        return (left.second > right.second) ? 1 : -1;
    }
}
