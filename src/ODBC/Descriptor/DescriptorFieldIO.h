// DescriptorFieldIO: moves a fixed-width descriptor field between the application's untyped
// buffer and its value, in the field's own width.
#ifndef DROVO_ODBC_DESCRIPTOR_DESCRIPTORFIELDIO_H
#define DROVO_ODBC_DESCRIPTOR_DESCRIPTORFIELDIO_H

#include <sql.h>

#include <cstring>

namespace Drovo::ODBC::DescriptorFieldIO
{
    // The application may pass either target as null; the written size is reported like the
    // fields of the standard table.
    template <typename T>
    void Write(T in_value, SQLPOINTER out_value, SQLINTEGER* out_stringLength)
    {
        if (nullptr != out_value)
        {
            std::memcpy(out_value, &in_value, sizeof(T));
        }
        if (nullptr != out_stringLength)
        {
            *out_stringLength = static_cast<SQLINTEGER>(sizeof(T));
        }
    }

    // The buffer need not be aligned for T.
    template <typename T>
    T Read(SQLPOINTER in_value)
    {
        T value{};
        std::memcpy(&value, in_value, sizeof(T));
        return value;
    }
}

#endif
