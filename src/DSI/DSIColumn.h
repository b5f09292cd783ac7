// DSIColumn: a result column that owns its type metadata and its column metadata; both are
// deleted with it. Column metadata without a collation is refused (InvalidArgumentException).
// DSIResultSetColumn is the column class of the driver's result sets; DSIExtraMetadataColumn an
// extra catalog column delivered under its source column number.
#ifndef DROVO_DSI_DSICOLUMN_H
#define DROVO_DSI_DSICOLUMN_H

#include "DSI/DSIColumnMetadata.h"
#include "DSI/IColumn.h"
#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <cstdint>

namespace Drovo::DSI
{
    class DSIColumn : public IColumn
    {
    public:
        // Ownership of both passes to the column, also when the constructor raises.
        DSIColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata);
        DSIColumn(Support::AutoPtr<Support::SqlTypeMetadata>& io_metadata,
                  Support::AutoPtr<DSIColumnMetadata>& io_columnMetadata);
        ~DSIColumn() override;
        DSIColumn(const DSIColumn&) = delete;
        DSIColumn& operator=(const DSIColumn&) = delete;

        Support::drovo_wstring GetName() const override;
        Support::drovo_wstring GetBaseColumnName() const override;
        Support::drovo_wstring GetBaseTableName() const override;
        Support::SqlTypeMetadata* GetMetadata() const override { return m_metadata; }
        const DSIColumnMetadata& GetColumnMetadata() const override { return *m_columnMetadata; }
        void LogColumn(Support::ILogger* in_log) const override;

    private:
        void Check();

        Support::SqlTypeMetadata* m_metadata;
        DSIColumnMetadata* m_columnMetadata;
    };

    class DSIResultSetColumn : public DSIColumn
    {
    public:
        using DSIColumn::DSIColumn;
        ~DSIResultSetColumn() override;
    };

    class DSIExtraMetadataColumn : public DSIColumn
    {
    public:
        DSIExtraMetadataColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata,
                               std::uint16_t in_sourceColumnNumber);
        ~DSIExtraMetadataColumn() override;

        std::uint16_t GetSourceColumnNumber() const { return m_sourceColumnNumber; }

    private:
        std::uint16_t m_sourceColumnNumber;
    };
}

#endif
