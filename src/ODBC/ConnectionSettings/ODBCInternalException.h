// The ODBC layer's exception for its own errors: SQLSTATE HY000 (general error), the ODBC
// component and a message key of the ODBC message source, with or without parameters.
#ifndef DROVO_ODBC_CONNECTIONSETTINGS_ODBCINTERNALEXCEPTION_H
#define DROVO_ODBC_CONNECTIONSETTINGS_ODBCINTERNALEXCEPTION_H

#include "Support/Exceptions/ErrorException.h"

#include <vector>

namespace Drovo::ODBC
{
    // Keys of the connection settings and the odbc.ini reader.
    inline constexpr const char16_t* KEY_INVALID_CONN_STR = u"InvalidConnStr";
    inline constexpr const char16_t* KEY_EMPTY_KEY_NAME_IN_SETTINGS = u"EmptyKeyNameInSettings";
    inline constexpr const char16_t* KEY_UNABLE_TO_EST_CONN = u"UnableToEstConn";
    inline constexpr const char16_t* KEY_DATA_SOURCE_DID_NOT_GIVE_PROPER_RESP = u"DataSourceDidNotGiveProperResp";
    inline constexpr const char16_t* KEY_CONN_ATTR_ALREADY_PRESENT = u"ConnAttrAlreadyPresent";
    inline constexpr const char16_t* KEY_NON_REQUESTED_CONN_ATTR = u"NonRequestedConnAttr";
    inline constexpr const char16_t* KEY_GEN_ERR = u"GenErr";
    inline constexpr const char16_t* KEY_GET_KEYS_FAILED = u"SQLGetPrivateProfileStringGetKeysFailed";
    inline constexpr const char16_t* KEY_GET_VALUE_FAILED = u"SQLGetPrivateProfileStringGetValueFailed";

    class ODBCInternalException : public Support::ErrorException
    {
    public:
        explicit ODBCInternalException(const Support::drovo_wstring& in_messageKey);
        ODBCInternalException(const Support::drovo_wstring& in_messageKey,
                              const std::vector<Support::drovo_wstring>& in_parameters);
        explicit ODBCInternalException(Support::LocalizableDiagnostic in_message);
    };
}

#endif
