/*
 * Lets a catalog filter test a string handed in directly. Filter loads the string into the
 * subclass's holder in the form the holder's type calls for, then leaves the verdict to the
 * subclass's DoFilter. Clone raises here, so a filter class that is to be copied must override it.
 */
#include "DSI/Client/DSIMetadataFilter.h"

#include "DSI/Results/DSITypeUtilities.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

using namespace Drovo::Support;

namespace Drovo::DSI
{
    AutoPtr<DSIMetadataFilter> DSIMetadataFilter::Clone() const
    {
        DROVO_THROW(
            InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                      std::vector<drovo_wstring>{drovo_wstring("DSIMetadataFilter::Clone"),
                                                                 drovo_wstring("DSIMetadataFilter.cpp"),
                                                                 NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }

    bool DSIMetadataFilter::Filter(const drovo_wstring& in_value)
    {
        SqlData* const holder = GetSqlData();
        DROVO_ASSERT(holder);
        SqlTypeMetadata* const metadata = holder->GetMetadata();
        DROVO_ASSERT(metadata);
        if (metadata->IsWideCharacterType())
        {
            // The string's own bytes are copied, so they must already be in the holder's encoding.
            DROVO_ASSERT(drovo_wstring::GetInternalEncoding() == metadata->GetEncoding());
            if (in_value.IsNull())
            {
                // A null string has no bytes to copy, so the null flag alone tells DoFilter about
                // it; an empty string takes the other branch.
                holder->SetNull(true);
            }
            else
            {
                // The length is in bytes, not characters. A shortened value would be compared as a
                // different one, hence the assertion below.
                const bool truncated = DSITypeUtilities::OutputBinaryData(in_value.GetConstBuffer(),
                                                                          in_value.GetLengthInBytes(), holder, 0, -1);
                DROVO_ASSERT(!truncated);
            }
        }
        else
        {
            const bool truncated = DSITypeUtilities::OutputVarCharStringData(&in_value, holder, 0, -1);
            DROVO_ASSERT(!truncated);
        }
        return DoFilter();
    }
}
