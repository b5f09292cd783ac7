// Message keys of the ODBC layer's diagnostics that its units share (component ODBC_ERROR).
#ifndef DROVO_ODBC_ODBCMESSAGEKEYS_H
#define DROVO_ODBC_ODBCMESSAGEKEYS_H

namespace Drovo::ODBC
{
    // Attributes of environments, connections and statements.
    inline constexpr const char* KEY_INVALID_ATTR_IDENT = "InvalidAttrIdent";
    // Descriptors.
    inline constexpr const char* KEY_DESC_FIELD_NOT_SUPPORTED = "DescFieldNotSupported";
    inline constexpr const char* KEY_INVALID_OUTPUT_BUFF = "InvalidOutputBuff";
    inline constexpr const char* KEY_INVALID_DESC_COUNT = "InvalidDescCount";
    // Cursors and output.
    inline constexpr const char16_t* KEY_NULL_IND_PTR_NOT_SUPPLIED = u"NullIndPtrNotSupplied";
    inline constexpr const char16_t* KEY_STR_RIGHT_TRUNC = u"StrRightTrunc";
    inline constexpr const char* KEY_FETCH_TYPE_NOT_SUPPORTED = "FetchTypeNotSupported";
    // The string right-truncation warning (01004).
    inline constexpr const char16_t* KEY_STR_RIGHT_TRUNC_WARN = u"StrRightTruncWarn";
}

#endif
