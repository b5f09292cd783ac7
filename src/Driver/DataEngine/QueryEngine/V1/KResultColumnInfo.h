// KResultColumnInfo: what the fetchers need of one result column to convert its cells. The result
// set builds one per column before it creates its fetcher, and the fetchers and their caches read
// the list by reference: it stays unchanged while a fetcher reads.
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KRESULTCOLUMNINFO_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KRESULTCOLUMNINFO_H

#include "Driver/Utils/KCVDatatype.h"

#include <cstdint>
#include <string>

namespace Drovo::Kevra::QueryEngine::V1
{
    struct KResultColumnInfo
    {
        // RECORD, ARRAY or STRUCT: the cell is read as JSON text.
        bool isComplex = false;
        // Schema mode "REPEATED".
        bool isRepeated = false;
        // The ODBC SQL type code the column is reported as.
        std::int16_t sqlType = 0;
        KCVDatatype dataType{CV_INVALID};
        // UTF-8.
        std::string name;
    };
}

#endif
