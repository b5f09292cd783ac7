/*
 * Holds a character or binary value by pointer and length alone: AttachBuffer points it at outside
 * bytes, and SetLength throws because this class has no buffer to resize.
 */
#include "Support/TypedDataWrapper/SqlVarLengthAttachedType.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The source name reported by refusals: stable across build trees, unlike __FILE__.
        constexpr const char* SOURCE_NAME = "Support/TypedDataWrapper/SqlVarLengthAttachedType";
    }

    SqlVarLengthAttachedType::SqlVarLengthAttachedType(SqlTypeMetadata* in_metadata) : SqlVarLengthType(in_metadata)
    {
        // The base keeps only the pointer, so metadata asking for an owned buffer must not get
        // this far.
        DROVO_ASSERT(ZIV_BUFFER_ATTACHED == in_metadata->GetBufferOwnership());
    }

    SqlVarLengthAttachedType::~SqlVarLengthAttachedType() = default;

    void SqlVarLengthAttachedType::SetLength(std::uint32_t)
    {
        DROVO_THROW(
            InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                      std::vector<drovo_wstring>{drovo_wstring("SetLength"), drovo_wstring(SOURCE_NAME),
                                                                 NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }

    // Replaces the earlier pointer without freeing it. The bytes must outlive every read through
    // GetBuffer.
    void SqlVarLengthAttachedType::AttachBuffer(void* in_buffer, std::uint32_t in_length)
    {
        m_buffer = in_buffer;
        m_length = in_length;
    }
}
