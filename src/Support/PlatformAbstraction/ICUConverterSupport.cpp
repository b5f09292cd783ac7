#include "Support/PlatformAbstraction/ICUConverterSupport.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support::Impl
{
    // The parameters below are ICU's own names, which are ASCII, and are taken as UTF-8: narrow text in
    // the application's encoding would be converted through a converter of that encoding, which may be
    // the very one that cannot be opened, and the error would never be built.
    namespace
    {
        [[noreturn]] void ThrowConverterNotCreated(const char* in_name)
        {
            const std::vector<drovo_wstring> parameters{drovo_wstring::CreateFromUTF8(in_name)};
            DROVO_THROW(MakeError(SupportMessage::ICUCreateUConverterErr, parameters));
        }
    }

    UniqueUConverter OpenICUConverter(EncodingType in_encoding)
    {
        const char* name = ICUUtils::GetEncoding(in_encoding);
        UErrorCode status = U_ZERO_ERROR;
        UniqueUConverter converter(ucnv_open(name, &status));
        if ((nullptr == converter) || ((U_ZERO_ERROR != status) && (U_AMBIGUOUS_ALIAS_WARNING != status)))
        {
            converter.reset();
            DROVO_TR4CE(1, "ucnv_open() failed with %s", u_errorName(status));
            ThrowConverterNotCreated(name);
        }
        return converter;
    }

    UniqueUConverter OpenICUNarrowConverter(EncodingType in_encoding)
    {
        UniqueUConverter converter = OpenICUConverter(in_encoding);
        // ICU knows the width of every converter's code unit, so no list of names can miss one:
        // the smallest character it writes is one code unit.
        const std::int8_t unitBytes = ucnv_getMinCharSize(converter.get());
        if (1 != unitBytes)
        {
            const char* name = ICUUtils::GetEncoding(in_encoding);
            DROVO_TR4CE(1, "%s writes code units of %d bytes: it cannot carry narrow text", name,
                        static_cast<int>(unitBytes));
            ThrowConverterNotCreated(name);
        }
        return converter;
    }

    void ThrowICUConvError(UErrorCode in_status)
    {
        const std::vector<drovo_wstring> parameters{
            drovo_wstring::CreateFromUTF8(std::to_string(static_cast<long long>(in_status))),
            drovo_wstring::CreateFromUTF8(u_errorName(in_status))};
        DROVO_THROW(MakeError(SupportMessage::ICUConvError, parameters));
    }
}
