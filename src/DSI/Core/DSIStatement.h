// DSIStatement: the base of every driver statement. Properties live in a map from id to an
// owned AttributeData, filled with the defaults of DSIStmtProperties; four properties are
// bounded by limit properties (a maximum of 0 means no maximum). Custom properties are refused
// ("CustomPropNotFound"). The statement does not lock: the ODBC layer serialises its calls.
#ifndef DROVO_DSI_DSISTATEMENT_H
#define DROVO_DSI_DSISTATEMENT_H

#include "DSI/Interfaces/IStatement.h"

namespace Drovo::DSI
{
    class DSIStatement : public IStatement
    {
    public:
        // in_connection is not owned and must outlive the statement.
        DSIStatement(IConnection* in_connection, bool in_useDefaults);
        ~DSIStatement() override;

        Support::SharedRef<DSIMessageSource> GetMessageSource() override;
        Support::IWarningListener* GetWarningListener() override { return m_warningListener; }
        // Not owned; replaces the previous one.
        void SetWarningListener(Support::IWarningListener* in_listener) override { m_warningListener = in_listener; }

        void CopyProperties(DSIStmtPropertyMap& io_properties) override;
        // DIAG_INVALID_ATTR_OPT_IDENT "CustomPropNotFound" with the key.
        const Support::AttributeData* GetCustomProperty(std::int32_t in_key) override;
        Support::AttributeType GetCustomPropertyType(std::int32_t in_key) override;
        // The parent connection's log.
        Support::ILogger* GetLog() override;
        Support::AutoPtr<Support::AttributeData>
        GetNearestSupportedValue(std::int32_t in_key, const Support::AttributeData* in_value) override;
        IConnection* GetParentConnection() override { return m_connection; }
        // "DSIStmtPropNotFound" with the key for a missing id.
        const Support::AttributeData* GetProperty(std::int32_t in_key) override;
        bool IsCustomProperty(std::int32_t) override { return false; }
        // Reads in_value as UINT NATIVE; "DSIStmtPropLimitNotFound" for a property without limits.
        bool IsValueSupported(std::int32_t in_key, const Support::AttributeData* in_value) override;
        void SetCursorName(const Support::drovo_wstring&) override {}
        // Drops in_value, then raises "CustomPropNotFound".
        void SetCustomProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;
        void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) override;
        void Cancel() override {}
        void ClearCancel() override {}

    private:
        // The stored value of a limit property, when it bounds (maximum: present and non-zero).
        bool ReadLimit(std::int32_t in_limitKey, bool in_isMaximum, std::uint64_t& out_value) const;

        DSIStmtPropertyMap m_properties;
        Support::IWarningListener* m_warningListener;
        IConnection* m_connection;
    };
}

#endif
