// SqlFixedLengthTypeBase: a holder whose value has a fixed size and lives inside the holder
// (numbers, dates, times, timestamps, intervals, GUIDs, exact numerics). GetLength is the size of
// one value; GetBuffer is the value's address, valid for the holder's lifetime, through which the
// value is read and written in place. SetLength is ignored and AttachBuffer refused, as in SqlData.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPEBASE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLFIXEDLENGTHTYPEBASE_H

#include "Support/TypedDataWrapper/SqlData.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlFixedLengthTypeBase : public SqlData
    {
    public:
        ~SqlFixedLengthTypeBase() override;

        void* GetBuffer() override;

    protected:
        // in_valuePosition: the byte distance from this base to the inline value (below 256).
        SqlFixedLengthTypeBase(std::uint32_t in_valueSize, std::uint8_t in_valuePosition, SqlTypeMetadata* in_metadata);

    private:
        std::uint8_t m_valuePosition;
    };
}

#endif
