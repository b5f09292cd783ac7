// DSIColumn: a result column that owns its type metadata and its column metadata; both are
// deleted with it. Column metadata without a collation is refused (InvalidArgumentException).
// DSIResultSetColumn is the column class of the driver's result sets; DSIExtraMetadataColumn a
// custom catalog column, delivered by its metadata source under its custom column number.
#ifndef DROVO_DSI_DSICOLUMN_H
#define DROVO_DSI_DSICOLUMN_H

#include "DSI/Interfaces/IColumn.h"
#include "DSI/Results/DSIColumnMetadata.h"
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

        std::uint64_t GetColumnSize() const override;
        std::int32_t GetSearchable() const override;
        Support::drovo_wstring GetLabel() const override;
        Support::drovo_wstring GetBaseColumnName() const override;
        Support::drovo_wstring GetName() const override;
        Support::drovo_wstring GetBaseTableName() const override;
        Support::drovo_wstring GetTableName() const override;
        Support::drovo_wstring GetCatalogName() const override;
        Support::drovo_wstring GetSchemaName() const override;
        Support::SqlTypeMetadata* GetMetadata() const override { return m_metadata; }
        const DSIColumnMetadata& GetColumnMetadata() const override { return *m_dsiColumnMetadata; }
        std::int32_t GetUpdatable() const override;
        void LogColumn(Support::ILogger* in_log) const override;
        bool IsAutoUnique() const override;
        bool IsCaseSensitive() const override;
        std::int32_t GetNullable() const override;
        bool IsUnnamed() const override;
        bool GetColumnFlag() const override;
        std::int32_t GetColumnAttribute() const override;
        Support::SharedRef<ICollation> GetCollation() const override;
        Support::AutoPtr<IHasher> GetHasher(std::uint32_t in_seed = 0) const override;

    protected:
        Support::SqlTypeMetadata* m_metadata;
        DSIColumnMetadata* m_dsiColumnMetadata;

    private:
        void Check();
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
