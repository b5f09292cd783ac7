// Errors for a type code a descriptor record does not accept. They travel as general errors
// (HY000); the descriptor functions report them as HY021 with the same key, and SQLBindCol as
// HY003.
#ifndef DROVO_ODBC_DESCRIPTOR_INVALIDTYPEEXCEPTION_H
#define DROVO_ODBC_DESCRIPTOR_INVALIDTYPEEXCEPTION_H

#include "ODBC/ConnectionSettings/ODBCInternalException.h"

namespace Drovo::ODBC
{
    class InvalidTypeException : public ODBCInternalException
    {
    public:
        using ODBCInternalException::ODBCInternalException;
    };

    // A C type an application record does not accept.
    class InvalidCTypeException : public InvalidTypeException
    {
    public:
        using InvalidTypeException::InvalidTypeException;
    };

    // An SQL type an implementation record does not accept.
    class InvalidSQLTypeException : public InvalidTypeException
    {
    public:
        using InvalidTypeException::InvalidTypeException;
    };
}

#endif
