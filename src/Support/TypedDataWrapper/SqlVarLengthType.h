// SqlVarLengthType: common base of the character and binary holders; GetBuffer returns the held
// buffer pointer (owned or attached, as the subclass decides).
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHTYPE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLVARLENGTHTYPE_H

#include "Support/TypedDataWrapper/SqlData.h"

namespace Drovo::Support
{
    class SqlVarLengthType : public SqlData
    {
    public:
        void* GetBuffer() override { return m_buffer; }

    protected:
        explicit SqlVarLengthType(SqlTypeMetadata* in_metadata) : SqlData(in_metadata), m_buffer(nullptr) {}

        void* m_buffer;
    };
}

#endif
