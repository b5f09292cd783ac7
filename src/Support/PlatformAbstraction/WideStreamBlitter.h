#pragma once
// Stream "conversion" between byte-identical encodings: a plain copy that never looks at
// characters, so a NUL-terminated buffer may end inside a multi-byte character.

#include "Support/PlatformAbstraction/AbstractWideStreamConverter.h"

namespace Drovo::Support
{
    class WideStreamBlitter : public AbstractWideStreamConverter
    {
    public:
        WideStreamBlitter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate);
        ~WideStreamBlitter() override = default;

    protected:
        void DoConvert() override;
        void DoConvertWithNul() override;

    private:
        void Copy(std::int64_t in_budget);
    };
}
