// ImplParamDescriptorRecord: one parameter of the implementation parameter descriptor: its SQL
// type metadata (owned), parameter type, nullability, case sensitivity and name, and a modified
// flag that tells the data store which parameters changed since it last looked.
#ifndef DROVO_ODBC_DESCRIPTOR_IMPLPARAMDESCRIPTORRECORD_H
#define DROVO_ODBC_DESCRIPTOR_IMPLPARAMDESCRIPTORRECORD_H

#include "ODBC/Descriptor/DescriptorRecord.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

namespace Drovo::DSI
{
    class ODBCSemantics;
}

namespace Drovo::Support
{
    class AttributeData;
    class SqlTypeMetadata;
}

namespace Drovo::ODBC
{
    class DiagManager;

    class ImplParamDescriptorRecord : public DescriptorRecord
    {
    public:
        ImplParamDescriptorRecord(DSI::IConnection* in_connection, SQLUSMALLINT in_paramNumber);
        // Copies every member and clones the metadata.
        ImplParamDescriptorRecord(const ImplParamDescriptorRecord& in_other);
        ~ImplParamDescriptorRecord() override;

        bool IsValidType(SQLSMALLINT in_type) const override;
        bool SetConciseType(SQLSMALLINT in_type) override;

        // The written size (2, 4 or 8) goes to out_stringLength; strings through the descriptor
        // string output. Unknown identifiers raise HY000 "InvalidDescFieldIdent".
        void GetField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                      SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength, bool in_lengthsInChars) const;
        // Numeric values are read from where in_value points; SQL_DESC_NAME is the application's
        // wide characters (byte length or SQL_NTS).
        void SetField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value, SQLINTEGER in_bufferLength);
        void GetCustomField(DiagManager* io_diags, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value,
                            SQLINTEGER in_bufferLength, SQLINTEGER* out_stringLength, bool in_lengthsInChars) const;
        void SetCustomField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value, SQLINTEGER in_bufferLength);
        // Takes the value over.
        void SetCustomField(SQLSMALLINT in_fieldIdentifier, Support::AutoPtr<Support::AttributeData> in_value);
        bool IsCustomField(SQLSMALLINT in_fieldIdentifier) const;

        // SQL_PARAM_INPUT, SQL_PARAM_INPUT_OUTPUT or SQL_PARAM_OUTPUT.
        SQLSMALLINT GetParameterType() const;

        Support::SqlTypeMetadata& GetMetadata() const { return *m_metadata; }
        const Support::drovo_wstring& GetName() const { return m_name; }
        void SetName(const Support::drovo_wstring& in_name) { m_name = in_name; }
        SQLUSMALLINT GetParameterNumber() const { return m_paramNumber; }
        bool IsModified() const { return m_isModified; }
        void SetModified(bool in_isModified) { m_isModified = in_isModified; }
        void MarkModified();
        // After the data store changed the metadata in place: the type fields follow its SQL type.
        void SyncTypeFields();
        SQLSMALLINT GetNullable() const { return m_nullable; }
        // The driver's hooks that decide whether lengths are available (null: always).
        void SetSemantics(DSI::ODBCSemantics* in_semantics) { m_semantics = in_semantics; }

    private:
        Support::AutoPtr<Support::SqlTypeMetadata> m_metadata;
        SQLSMALLINT m_parameterType;
        SQLSMALLINT m_nullable;
        SQLINTEGER m_caseSensitive;
        Support::drovo_wstring m_name;
        SQLSMALLINT m_unnamed;
        SQLUSMALLINT m_paramNumber;
        bool m_isModified;
        std::int32_t m_odbcVersion;
        DSI::ODBCSemantics* m_semantics = nullptr;
    };
}

#endif
