// IDataEngine: the per-statement object that prepares SQL text into query executors and builds
// catalog results. The creator owns it (the ODBC statement, or one text of a batch).
#ifndef DROVO_DSI_IDATAENGINE_H
#define DROVO_DSI_IDATAENGINE_H

#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IQueryExecutor;
    class IResult;

    class IDataEngine
    {
    public:
        virtual ~IDataEngine() = default;

        // The catalog result of a catalog function for the given restrictions (null entries are
        // absent restrictions); owned by the caller.
        virtual Support::AutoPtr<IResult> MakeNewMetadataResult(
            std::int32_t in_catalogFunctionId, const std::vector<Support::drovo_wstring>& in_restrictions) = 0;
        // Forwards to the other form.
        virtual void Prepare(const Support::drovo_wstring& in_sqlQuery, Support::AutoPtr<IQueryExecutor>& out_executor)
        {
            out_executor = Prepare(in_sqlQuery);
        }
        // The default is fatal: a driver always prepares.
        virtual Support::AutoPtr<IQueryExecutor> Prepare(const Support::drovo_wstring& in_sqlQuery);
        virtual void SetDirectExecute() = 0;
    };
}

#endif
