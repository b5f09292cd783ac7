/*
 * Creates the converter object for a source and target encoding through an ordered series of
 * tests, with the caller owning the result. CreateConverter tries the cheapest kind first and
 * falls through to ICU, so the order of the tests is the policy. The optimisation flag affects
 * just the middle test.
 */
#include "Support/PlatformAbstraction/WideStreamConverterFactory.h"

#include "Support/PlatformAbstraction/DviconvStreamConverter.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/WideStreamBlitter.h"
#include "Support/PlatformAbstraction/WideStreamConverter.h"
#include "Support/PlatformAbstraction/WideStringConverter.h"

namespace Drovo::Support
{
    WideStreamConverterFactory::WideStreamConverterFactory(bool in_useOptimizedConverter)
        : m_useOptimizedConverter(in_useOptimizedConverter)
    {
    }

    // Converters already handed out keep their kind; the new value counts from the next
    // CreateConverter call.
    void WideStreamConverterFactory::SetUseOptimizedConverter(bool in_useOptimizedConverter)
    {
        m_useOptimizedConverter.store(in_useOptimizedConverter);
    }

    AutoPtr<IWideStreamConverter> WideStreamConverterFactory::CreateConverter(EncodingType in_sourceEnc,
                                                                              EncodingType in_targetEnc,
                                                                              bool in_nulTerminate)
    {
        // The ASCII case is one-way: 0x41 stays 0x41 in an ASCII-compatible target, but the
        // reverse source could hold bytes above 0x7F.
        if (in_sourceEnc == in_targetEnc ||
            (ENC_US_ASCII == in_sourceEnc && EncodingInfo::IsAsciiCompatible(in_targetEnc)))
        {
            return AutoPtr<IWideStreamConverter>(new WideStreamBlitter(in_sourceEnc, in_targetEnc, in_nulTerminate));
        }
        if (m_useOptimizedConverter.load())
        {
            const dviconv_t fn = dviconv_fn(WideStringConverter::GetDviconvType(in_sourceEnc),
                                            WideStringConverter::GetDviconvType(in_targetEnc));
            // A null function means dviconv has no routine for this pair.
            if (fn)
            {
                return AutoPtr<IWideStreamConverter>(
                    new DviconvStreamConverter(in_sourceEnc, in_targetEnc, in_nulTerminate, fn));
            }
        }
        return AutoPtr<IWideStreamConverter>(new WideStreamConverter(in_sourceEnc, in_targetEnc, in_nulTerminate));
    }
}
