/*
 * Builds the convenience forms of a result from the primitive ones a subclass supplies. Callers
 * may use either form of RetrieveData, and both end in the subclass's flag form.
 */
#include "DSI/Interfaces/IResult.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/NarrowingCast.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Drovo::DSI
{
    using Support::drovo_wstring;

    std::int64_t IResult::RetrieveData(std::uint16_t in_column, Support::SqlData* io_data, std::int64_t in_offset,
                                       std::int64_t in_maxSize)
    {
        // The checked cast comes before the fetch, so a negative offset raises while io_data is
        // still untouched.
        const std::uint64_t offset = DROVO_NARROWING_CAST(std::uint64_t, in_offset);
        // The unsigned type of offset selects the flag overload; passing in_offset here would call
        // this same method without end.
        if (RetrieveData(in_column, io_data, offset, in_maxSize))
        {
            return RETRIEVE_MORE_DATA;
        }
        // A non-null value of length 0 also gives 0, so IsNull has to be asked to tell it from
        // NULL.
        return io_data->IsNull() ? 0 : static_cast<std::int64_t>(io_data->GetLength());
    }

    bool IResult::RetrieveData(std::uint16_t, Support::SqlData*, std::uint64_t, std::int64_t)
    {
        DROVO_ABORT("Not implemented!");
    }

    bool IResult::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        if (!HasRowCount())
        {
            return false;
        }
        const std::uint64_t count = GetRowCount();
        // The all-ones count means unknown; out_rowCount is left unchanged then.
        if (UINT64_MAX == count)
        {
            return false;
        }
        out_rowCount = count;
        return true;
    }

    std::uint64_t IResult::GetRowCount()
    {
        DROVO_THROW(Support::InvalidOperationException(
            Support::SupportError(Support::DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring("Drovo::DSI::IResult::GetRowCount"), drovo_wstring("IResult.cpp"),
                                       Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }

    bool IResult::IsBulkFetchSupported(const std::set<std::uint16_t>&)
    {
        return false;
    }

    const std::map<std::int32_t, drovo_wstring>& IResult::GetResultProperties()
    {
        // The map is allocated once and never deleted, so the reference stays valid even during
        // static destruction.
        static const std::map<std::int32_t, drovo_wstring>& s_none = *new const std::map<std::int32_t, drovo_wstring>();
        return s_none;
    }
}
