// ResultSetAdaptor: reads one column of the current row of a data-store result in chunks.
#ifndef DROVO_ODBC_DATAPROCESSING_RESULTSETADAPTOR_H
#define DROVO_ODBC_DATAPROCESSING_RESULTSETADAPTOR_H

#include "ODBC/DataProcessing/DataAdaptor.h"
#include "Support/AutoPtr.h"

namespace Drovo::DSI
{
    class IResult;
}

namespace Drovo::Support
{
    class SqlDataFactory;
}

namespace Drovo::ODBC
{
    class ResultSetAdaptor : public DataAdaptor
    {
    public:
        // in_columnNumber counts from 1; the value holder is made for the column's type.
        ResultSetAdaptor(Support::SqlDataFactory& in_dataFactory, DSI::IResult& in_result,
                         std::uint16_t in_columnNumber);
        ~ResultSetAdaptor() override;

        Support::SqlData& GetData(std::uint64_t in_offset, std::int64_t in_maxSize) override;
        // A result's holder is refilled by every retrieval; resetting it is never meaningful:
        // internal error "InvalidSrcData".
        void ResetSqlData(Support::SqlData& in_value) override;

    private:
        Support::AutoPtr<Support::SqlData> m_ownedData;
        DSI::IResult& m_result;
        std::uint16_t m_columnIndex;
    };
}

#endif
