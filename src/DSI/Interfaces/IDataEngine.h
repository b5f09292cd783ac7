// IDataEngine: the per-statement object that prepares SQL text into query executors and builds
// catalog results. The creator owns it (the ODBC statement, or one text of a batch).
#ifndef DROVO_DSI_IDATAENGINE_H
#define DROVO_DSI_IDATAENGINE_H

#include "DSI/Interfaces/IQueryExecutor.h"
#include "Support/AutoPtr.h"
#include "Support/Variant.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <vector>

namespace Drovo::DSI
{
    class IResult;

    class IDataEngine
    {
    public:
        virtual ~IDataEngine() = default;

        // The catalog result of the catalog function with metadata table id in_tableId, owned by
        // the caller. in_parameters are the ODBC function's arguments in order (a null string for a
        // null pointer); in_escapeChar is the connection's search-pattern escape, in_identifierQuoteChar
        // its identifier quote, and in_isMetadataId the statement's SQL_ATTR_METADATA_ID.
        virtual Support::AutoPtr<IResult> MakeNewMetadataResult(std::int32_t in_tableId,
                                                                const std::vector<Support::Variant>& in_parameters,
                                                                const Support::drovo_wstring& in_escapeChar,
                                                                const Support::drovo_wstring& in_identifierQuoteChar,
                                                                bool in_isMetadataId) = 0;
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
