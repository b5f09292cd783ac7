#pragma once
// Picks the stream converter for an encoding pair: a plain copy for identical bytes, dviconv
// when it handles the pair and the optimised converter is on, ICU otherwise.

#include <atomic>

#include "Support/PlatformAbstraction/IWideStreamConverter.h"

namespace Drovo::Support
{
    class WideStreamConverterFactory : public IWideStreamConverterFactory
    {
    public:
        explicit WideStreamConverterFactory(bool in_useOptimizedConverter = true);
        ~WideStreamConverterFactory() override = default;

        void SetUseOptimizedConverter(bool in_useOptimizedConverter) override;
        AutoPtr<IWideStreamConverter> CreateConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc,
                                                      bool in_nulTerminate) override;

    private:
        // Flipped by the settings listener on any thread; read once per CreateConverter.
        std::atomic<bool> m_useOptimizedConverter;
    };
}
