// IColumns: an ordered list of result columns, numbered from 0.
#ifndef DROVO_DSI_ICOLUMNS_H
#define DROVO_DSI_ICOLUMNS_H

#include <cstdint>

namespace Drovo::Support
{
    class ILogger;
}

namespace Drovo::DSI
{
    class IColumn;

    class IColumns
    {
    public:
        virtual ~IColumns() = default;
        // A number not below the count raises BadColumnException "InvalidColumnNum".
        virtual IColumn* GetColumn(std::uint16_t in_columnNumber) = 0;
        virtual std::uint16_t GetColumnCount() = 0;
        // in_log must not be null.
        virtual void LogColumns(Support::ILogger* in_log) = 0;
    };
}

#endif
