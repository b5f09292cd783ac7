// SqlVarLengthAttachedType: a character or binary value that points at bytes owned by someone
// else (a row buffer, for instance). The metadata must say ZIV_BUFFER_ATTACHED (else the process
// ends). Nothing is copied or freed; SetLength is refused (InvalidOperationException).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHATTACHEDTYPE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHATTACHEDTYPE_H

#include "Support/TypedDataWrapper/SqlVarLengthType.h"

namespace Drovo::Support
{
    class SqlVarLengthAttachedType : public SqlVarLengthType
    {
    public:
        explicit SqlVarLengthAttachedType(SqlTypeMetadata* in_metadata);
        ~SqlVarLengthAttachedType() override;

        void SetLength(std::uint32_t in_length) override;
        void AttachBuffer(void* in_buffer, std::uint32_t in_length) override;
    };
}

#endif
