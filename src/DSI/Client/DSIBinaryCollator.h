// DSIBinaryCollator: the collator of the binary collation. Values compare as their bytes (memcmp
// order) after trailing blanks of the encoding are removed; a proper prefix sorts first.
#ifndef DROVO_DSI_CLIENT_DSIBINARYCOLLATOR_H
#define DROVO_DSI_CLIENT_DSIBINARYCOLLATOR_H

#include "DSI/Client/ICollator.h"
#include "Support/EncodingType.h"

#include <memory>

namespace Drovo::Support
{
    class RightTrimmer;
}

namespace Drovo::DSI
{
    class DSIBinaryCollator : public ICollator
    {
    public:
        // in_encoding must not be ENC_INVALID (fatal).
        explicit DSIBinaryCollator(Support::EncodingType in_encoding);
        ~DSIBinaryCollator() override;

        // Null pointers are fatal.
        int Compare(const void* in_string1, std::uint32_t in_length1, const void* in_string2,
                    std::uint32_t in_length2) override;

    private:
        Support::EncodingType m_encoding;
        std::unique_ptr<Support::RightTrimmer> m_leftTrimmer;
        std::unique_ptr<Support::RightTrimmer> m_rightTrimmer;
    };
}

#endif
