/*
 * Gives the base holder its starting state, length 0 and not NULL, and default buffer operations
 * for subclasses to replace when their storage can grow or be pointed elsewhere.
 */
#include "Support/TypedDataWrapper/SqlData.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The source name the refusal reports: stable across build trees, unlike __FILE__.
        constexpr const char* SOURCE_NAME = "Support/TypedDataWrapper/SqlData";
    }

    SqlData::SqlData(SqlTypeMetadata* in_metadata)
        : m_metadata(in_metadata), m_length(0), m_convertedLength(0), m_isNull(false)
    {
    }

    SqlData::~SqlData() = default;

    void SqlData::SetLength(std::uint32_t) {}

    void SqlData::AttachBuffer(void*, std::uint32_t)
    {
        // The parameters are the refused operation, the fixed source name and the line, with
        // __LINE__ turned into text.
        DROVO_THROW(InvalidOperationException(
            SupportError(DV_ERR_INVALID_OPR),
            std::vector<drovo_wstring>{drovo_wstring("AttachBuffer"), drovo_wstring(SOURCE_NAME),
                                       NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }
}
