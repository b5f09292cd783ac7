// IStatement: the data-store statement behind one ODBC statement handle: statement properties,
// its data engine, cancellation hooks and batch execution. ExecuteBatch is the one operation
// with a body: it runs each text through the statement's own data engine and reports, per text,
// a row count or the diagnostics the text produced.
#ifndef DROVO_DSI_ISTATEMENT_H
#define DROVO_DSI_ISTATEMENT_H

#include "DSI/Interfaces/IWarningSource.h"
#include "Support/AttributeData.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::DSI
{
    class IBatchResult;
    class IConnection;
    class IDataEngine;
    class InterceptingWarningListener;

    // Property key to owned value.
    typedef std::map<std::int32_t, Support::AutoPtr<Support::AttributeData>> DSIStmtPropertyMap;

    class IStatement : public IWarningSource
    {
    public:
        IStatement();
        ~IStatement() override;
        IStatement(const IStatement&) = delete;
        IStatement& operator=(const IStatement&) = delete;

        // Empties io_properties, then fills it with clones.
        virtual void CopyProperties(DSIStmtPropertyMap& io_properties) = 0;
        virtual Support::AutoPtr<IDataEngine> CreateDataEngine() = 0;
        // A failing text never escapes: it becomes that text's errors.
        virtual Support::AutoPtr<IBatchResult> ExecuteBatch(const std::vector<Support::drovo_wstring>& in_sqlTexts);
        virtual const Support::AttributeData* GetCustomProperty(std::int32_t in_key) = 0;
        virtual Support::AttributeType GetCustomPropertyType(std::int32_t in_key) = 0;
        virtual Support::ILogger* GetLog() = 0;
        // Empty when in_value needs no change.
        virtual Support::AutoPtr<Support::AttributeData>
        GetNearestSupportedValue(std::int32_t in_key, const Support::AttributeData* in_value) = 0;
        virtual IConnection* GetParentConnection() = 0;
        // Still owned by the statement.
        virtual const Support::AttributeData* GetProperty(std::int32_t in_key) = 0;
        virtual bool IsCustomProperty(std::int32_t in_key) = 0;
        virtual bool IsValueSupported(std::int32_t in_key, const Support::AttributeData* in_value) = 0;
        virtual void SetCursorName(const Support::drovo_wstring& in_cursorName) = 0;
        // Both consume in_value whether or not the call succeeds.
        virtual void SetCustomProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) = 0;
        virtual void SetProperty(std::int32_t in_key, Support::AutoPtr<Support::AttributeData> in_value) = 0;
        virtual void Cancel() = 0;
        virtual void ClearCancel() = 0;

    private:
        // Made by the first batch, kept for later ones.
        Support::AutoPtr<InterceptingWarningListener> m_batchInterceptor;
    };
}

#endif
