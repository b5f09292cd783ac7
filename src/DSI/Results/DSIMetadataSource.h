// DSIMetadataSource: the base of the row producers of catalog results. A source keeps its own
// copy of the restrictions (metadata column tag to value), walks its rows with Move and answers
// each cell of the current row by column tag. It may add custom columns after the standard ones
// (by default none) and deliver their cells through GetCustomMetadata (by default raising
// "FuncNotSupported"), replace the metadata of standard columns (by default none) and look at the
// catalog call's filters (by default ignored).
// DSIEmptyMetadataSource: a source without rows, for catalog functions a driver does not serve.
#ifndef DROVO_DSI_DSIMETADATASOURCE_H
#define DROVO_DSI_DSIMETADATASOURCE_H

#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "Support/AutoPtr.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Drovo::Support
{
    class SqlData;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class DSIMetadataFilter;
    class IColumn;
    struct DSIColumnMetadata;

    typedef std::map<std::int32_t, Support::drovo_wstring> DSIMetadataRestrictions;
    // The filters of one catalog call, owned by the list (also declared beside DSIMetadataFilter).
    typedef std::vector<Support::AutoPtr<DSIMetadataFilter>> DSIMetadataFilterList;
    // Replacement metadata of standard catalog columns, keyed by column tag; the maps own them.
    typedef std::map<DSIOutputMetadataColumnTag, Support::AutoPtr<Support::SqlTypeMetadata>> DSIColumnTypeOverrides;
    typedef std::map<DSIOutputMetadataColumnTag, Support::AutoPtr<DSIColumnMetadata>> DSIColumnMetadataOverrides;

    class DSIMetadataSource
    {
    public:
        explicit DSIMetadataSource(const DSIMetadataRestrictions& in_restrictions);
        virtual ~DSIMetadataSource();
        DSIMetadataSource(const DSIMetadataSource&) = delete;
        DSIMetadataSource& operator=(const DSIMetadataSource&) = delete;

        virtual void CloseCursor() = 0;
        // Appends custom columns (then owned by the list's result); the default appends none.
        virtual void GetCustomColumns(std::vector<IColumn*>& io_customColumns);
        // Fills the current row's value of the standard column with in_columnTag; true while more
        // of the value remains after this piece.
        virtual bool GetMetadata(DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data,
                                 std::int64_t in_offset, std::int64_t in_maxSize) = 0;
        // The data of a custom column; the default raises DSIException "FuncNotSupported".
        virtual bool GetCustomMetadata(std::uint16_t in_customColumnNumber, Support::SqlData* io_data,
                                       std::int64_t in_offset, std::int64_t in_maxSize);
        // -1: unknown.
        virtual std::int64_t GetRowCount();
        // Adds replacements for standard columns; the default adds none.
        virtual void GetColumnMetadataOverrides(DSIColumnTypeOverrides& io_typeOverrides,
                                                DSIColumnMetadataOverrides& io_columnOverrides);
        // The catalog call's filters (still owned by the result); the default ignores them.
        virtual void PassdownFilters(const std::vector<DSIMetadataFilter*>& in_filters);
        // Advances to the next row; false past the last.
        virtual bool Move() = 0;

        const DSIMetadataRestrictions& GetRestrictions() const { return m_restrictions; }

    protected:
        DSIMetadataRestrictions m_restrictions;
    };

    class DSIEmptyMetadataSource : public DSIMetadataSource
    {
    public:
        explicit DSIEmptyMetadataSource(const DSIMetadataRestrictions& in_restrictions);
        ~DSIEmptyMetadataSource() override;

        void CloseCursor() override;
        // Marks the value NULL; false.
        bool GetMetadata(DSIOutputMetadataColumnTag in_columnTag, Support::SqlData* io_data, std::int64_t in_offset,
                         std::int64_t in_maxSize) override;
        void PassdownFilters(const std::vector<DSIMetadataFilter*>& in_filters) override;
        // False: there are no rows.
        bool Move() override;
    };
}

#endif
