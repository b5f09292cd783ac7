// SqlDataFactory: makes the holder (SqlData) for a value described by an SqlTypeMetadata.
// CreateNewCustomSqlData is asked first (the base answers empty); otherwise the ZIV type picks
// the holder: the character and binary types get a variable-length holder, owned or attached as
// the metadata's buffer ownership says; BIT to GUID get the inline SqlFixedLengthType of their
// value type. ZIV_SQL_NOTYPE and ZIV_SQL_CUSTOM throw SupportException
// (DV_ERR_INVALID_SQL_ZIV_TYPE) naming the code. A null metadata, an unknown code or ownership
// value, or an empty result ends the process. The new holder points at the metadata (which must
// outlive it), is not NULL and holds its type's initial value.
// The factory has no state; any thread may use it.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATAFACTORY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlData.h"

namespace Drovo::Support
{
    class SqlTypeMetadata;

    class SqlDataFactory
    {
    public:
        SqlDataFactory();
        SqlDataFactory(const SqlDataFactory&) = delete;
        SqlDataFactory& operator=(const SqlDataFactory&) = delete;
        virtual ~SqlDataFactory();

        // A holder the driver supplies itself, or empty.
        virtual AutoPtr<SqlData> CreateNewCustomSqlData(SqlTypeMetadata* in_metadata);

        // Never empty; owned by the caller.
        AutoPtr<SqlData> CreateNewSqlData(SqlTypeMetadata* in_metadata);
    };
}

#endif
