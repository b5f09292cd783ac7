// The out-of-line parts of the bulk converter template: the custom-layout slot rewrite and the
// two throw sites, kept here so the many instances share one copy.
#include "Support/TypedDataWrapper/SqlToCBulkConverter.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/drovo_wstring.h"

#include <vector>

namespace Drovo::Support::Impl
{
    void RewriteCustomSlots(std::uint64_t in_count, std::int64_t* io_lengthOrIndicator, std::int64_t in_stride)
    {
        // The five values just above NULL_DATA_LENGTH are left for the caller to interpret.
        constexpr std::int64_t FIRST_NO_TOTAL = NULL_DATA_LENGTH + 6;
        std::int64_t* slot = io_lengthOrIndicator;
        for (std::uint64_t row = 0; row < in_count; ++row)
        {
            if (NULL_DATA_LENGTH == *slot)
            {
                *slot = -1;
            }
            else if ((FIRST_NO_TOTAL <= *slot) && (*slot <= -1))
            {
                *slot = -4;
            }
            slot = AdvanceSlot(slot, in_stride);
        }
    }

    void ThrowInvalidLayoutKind(const char* in_function, const char* in_file, int in_line)
    {
        TraceThrowSite(in_function, in_file, in_line,
                       "InvalidArgumentException(SupportError(DV_ERR_INVALID_ARG), "
                       "{ __FILE__, NumberConverter::ConvertIntNativeToWString(__LINE__) })");
        throw InvalidArgumentException(
            SupportError(DV_ERR_INVALID_ARG),
            std::vector<drovo_wstring>{drovo_wstring(in_file), NumberConverter::ConvertIntNativeToWString(in_line)});
    }

    void ThrowCustomLayoutNotSupported(const char* in_function, const char* in_file, int in_line)
    {
        TraceThrowSite(in_function, in_file, in_line,
                       "InvalidOperationException(SupportError(DV_ERR_INVALID_OPR), "
                       "{ \"SqlToCBulkConverter::ConvertCustom\", __FILE__, __LINE__ })");
        throw InvalidOperationException(
            SupportError(DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring("SqlToCBulkConverter::ConvertCustom"), drovo_wstring(in_file),
                                       NumberConverter::ConvertIntNativeToWString(in_line)});
    }
}
