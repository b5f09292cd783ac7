/*
 * Treats several connection properties as one yes-or-no feature. Each setter writes all the
 * properties of its group together, and the matching query reads them back and combines them, so a
 * group changed piecemeal through SetProperty can give an answer that no setter would produce. No
 * state is kept here: the connection holds everything, and the small helpers below only wrap its
 * typed access. The queries need the properties to be present already with the types the setters
 * use.
 */
#include "DSI/Properties/DSIPropertyUtilities.h"

#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"

using Drovo::Support::AttributeData;
using Drovo::Support::drovo_wstring;

namespace Drovo::DSI
{
    namespace
    {
        void SetText(IConnection* in_connection, std::int32_t in_key, const char16_t* in_text)
        {
            in_connection->SetProperty(in_key, AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(in_text)));
        }

        void SetUInt32(IConnection* in_connection, std::int32_t in_key, std::uint32_t in_value)
        {
            in_connection->SetProperty(in_key, AttributeData::MakeNewAttributeDataFromUInt32(in_value));
        }

        // Returns a reference to the attribute's own string and not a copy, so use it before the
        // property is set again. The property must exist and hold wide text, as nothing here
        // checks for null.
        const drovo_wstring& GetText(IConnection* in_connection, std::int32_t in_key)
        {
            return *in_connection->GetProperty(in_key)->GetWStringValue();
        }

        std::uint32_t GetUInt32(IConnection* in_connection, std::int32_t in_key)
        {
            return in_connection->GetProperty(in_key)->GetUInt32Value();
        }

        // 31 is 1 + 2 + 4 + 8 + 16, that is, the five lowest bits set. The default tables for new
        // connections repeat this number and the 256 below, so change them together.
        constexpr std::uint32_t ALL_USAGE = 31;
        constexpr std::uint16_t MAX_SCHEMA_NAME_LEN = 256;
    }

    void DSIPropertyUtilities::SetCatalogSupport(IConnection* in_connection, bool in_isSupported)
    {
        DROVO_ASSERT(NULL != in_connection);
        SetText(in_connection, DSI_CONN_CATALOG_NAME, in_isSupported ? u"Y" : u"N");
        SetText(in_connection, DSI_CONN_CATALOG_TERM, in_isSupported ? u"catalog" : u"");
        SetUInt32(in_connection, DSI_CONN_CATALOG_USAGE, in_isSupported ? ALL_USAGE : 0);
    }

    // Passing false also resets an access mode of 1 stored earlier, so IsReadOnly returns false
    // right after such a call.
    void DSIPropertyUtilities::SetReadOnly(IConnection* in_connection, bool in_isReadOnly)
    {
        DROVO_ASSERT(NULL != in_connection);
        // The access mode stays read-write: read-only is announced, not enforced, here.
        SetUInt32(in_connection, DSI_CONN_ACCESS_MODE, 0);
        SetText(in_connection, DSI_CONN_DATA_SOURCE_READ_ONLY, in_isReadOnly ? u"Y" : u"N");
    }

    void DSIPropertyUtilities::SetSchemaSupport(IConnection* in_connection, bool in_isSupported)
    {
        DROVO_ASSERT(NULL != in_connection);
        SetText(in_connection, DSI_CONN_SCHEMA_TERM, in_isSupported ? u"schema" : u"");
        SetUInt32(in_connection, DSI_CONN_SCHEMA_USAGE, in_isSupported ? ALL_USAGE : 0);
        // The length follows the flag too, though HasSchemaSupport does not look at it.
        in_connection->SetProperty(DSI_CONN_MAX_SCHEMA_NAME_LEN, AttributeData::MakeNewAttributeDataFromUInt16(
                                                                     in_isSupported ? MAX_SCHEMA_NAME_LEN : 0));
    }

    void DSIPropertyUtilities::SetStoredProcedureSupport(IConnection* in_connection, bool in_isSupported)
    {
        DROVO_ASSERT(NULL != in_connection);
        SetText(in_connection, DSI_CONN_PROCEDURE_TERM, in_isSupported ? u"procedure" : u"");
        SetText(in_connection, DSI_CONN_PROCEDURES, in_isSupported ? u"Y" : u"N");
    }

    void DSIPropertyUtilities::SetTransactionSupport(IConnection* in_connection, std::uint16_t in_txnLevel)
    {
        DROVO_ASSERT(NULL != in_connection);
        // The level is checked before the write, so an unlisted value such as 5 never reaches the
        // connection.
        DROVO_ASSERT((DSI_TC_NONE == in_txnLevel) || (DSI_TC_DML == in_txnLevel) ||
                     (DSI_TC_DDL_COMMIT == in_txnLevel) || (DSI_TC_DDL_IGNORE == in_txnLevel) ||
                     (DSI_TC_ALL == in_txnLevel));
        in_connection->SetProperty(DSI_CONN_TXN_CAPABLE, AttributeData::MakeNewAttributeDataFromUInt16(in_txnLevel));
    }

    // All three properties must agree, so clearing any one turns support off. The name flag is
    // tested against "N" only: any other text, even an empty one, passes this part.
    bool DSIPropertyUtilities::HasCatalogSupport(IConnection* in_connection)
    {
        DROVO_ASSERT(in_connection);
        return (GetText(in_connection, DSI_CONN_CATALOG_NAME) != drovo_wstring(u"N")) &&
               !GetText(in_connection, DSI_CONN_CATALOG_TERM).IsEmpty() &&
               (0 != GetUInt32(in_connection, DSI_CONN_CATALOG_USAGE));
    }

    bool DSIPropertyUtilities::HasSchemaSupport(IConnection* in_connection)
    {
        DROVO_ASSERT(in_connection);
        return !GetText(in_connection, DSI_CONN_SCHEMA_TERM).IsEmpty() &&
               (0 != GetUInt32(in_connection, DSI_CONN_SCHEMA_USAGE));
    }

    // Stricter than the catalog test: the flag must be exactly "Y", so "y" or an empty text means
    // no support.
    bool DSIPropertyUtilities::HasStoredProcedureSupport(IConnection* in_connection)
    {
        DROVO_ASSERT(in_connection);
        return !GetText(in_connection, DSI_CONN_PROCEDURE_TERM).IsEmpty() &&
               (GetText(in_connection, DSI_CONN_PROCEDURES) == drovo_wstring(u"Y"));
    }

    bool DSIPropertyUtilities::HasTransactionSupport(IConnection* in_connection)
    {
        DROVO_ASSERT(in_connection);
        const AttributeData* attrData = in_connection->GetProperty(DSI_CONN_TXN_CAPABLE);
        DROVO_ASSERT(attrData);
        // Each level above DSI_TC_NONE counts as support, whatever it allows for DDL.
        return 0 != attrData->GetUInt16Value();
    }

    // Either sign is enough: the announced "Y", or an access mode of 1, even when the data source
    // itself says "N".
    bool DSIPropertyUtilities::IsReadOnly(IConnection* in_connection)
    {
        DROVO_ASSERT(in_connection);
        return (GetText(in_connection, DSI_CONN_DATA_SOURCE_READ_ONLY) == drovo_wstring(u"Y")) ||
               (1 == GetUInt32(in_connection, DSI_CONN_ACCESS_MODE));
    }
}
