// DSIMetadataSource: the base of a catalog metadata source. It keeps its own copy of the
// restrictions (metadata column tag to value). A source may add extra columns to a catalog
// result (by default it adds none) and then delivers their data through GetCustomMetadata,
// which by default raises "FuncNotSupported".
#ifndef DROVO_DSI_DSIMETADATASOURCE_H
#define DROVO_DSI_DSIMETADATASOURCE_H

#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::DSI
{
    class IColumn;

    typedef std::map<std::int32_t, Support::drovo_wstring> DSIMetadataRestrictions;

    class DSIMetadataSource
    {
    public:
        explicit DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions);
        virtual ~DSIMetadataSource();
        DSIMetadataSource(const DSIMetadataSource&) = delete;
        DSIMetadataSource& operator=(const DSIMetadataSource&) = delete;

        // Appends extra columns (owned by the list's result); the default appends none.
        virtual void GetExtraColumns(std::vector<IColumn*>& io_extraColumns);
        // The data of an extra column; true while data remains.
        virtual bool GetCustomMetadata(std::uint16_t in_sourceColumnNumber, Support::SqlData* io_data,
                                       std::int64_t in_offset, std::int64_t in_maxSize);

        const DSIMetadataRestrictions& GetRestrictions() const { return m_restrictions; }

    private:
        DSIMetadataRestrictions m_restrictions;
    };
}

#endif
