// DSIOutputMetadataColumn: a column of a catalog result. Besides what a DSIColumn holds it carries
// the column tag (which the result passes to the metadata source to fetch the column's cells) and
// the column kind (source or derived). Both metadata objects are required.
#ifndef DROVO_DSI_CLIENT_DSIOUTPUTMETADATACOLUMN_H
#define DROVO_DSI_CLIENT_DSIOUTPUTMETADATACOLUMN_H

#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Results/DSIColumn.h"

namespace Drovo::DSI
{
    class DSIOutputMetadataColumn : public DSIColumn
    {
    public:
        // A missing metadata object is fatal.
        DSIOutputMetadataColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata,
                                DSIOutputMetadataColumnTag in_columnTag, DSIOutputMetadataColumnKind in_columnKind);
        DSIOutputMetadataColumn(Support::AutoPtr<Support::SqlTypeMetadata>& io_metadata,
                                Support::AutoPtr<DSIColumnMetadata>& io_columnMetadata,
                                DSIOutputMetadataColumnTag in_columnTag, DSIOutputMetadataColumnKind in_columnKind);
        ~DSIOutputMetadataColumn() override;

        DSIOutputMetadataColumnTag GetColumnTag() const { return m_columnTag; }
        DSIOutputMetadataColumnKind GetColumnKind() const { return m_columnKind; }

        // The column metadata's collation becomes in_collation (not null); the old is released.
        void OverrideCollation(const Support::SharedRef<ICollation>& in_collation);
        // A non-empty argument replaces the column's object of that kind, which is destroyed.
        void ReplaceMetadata(Support::AutoPtr<Support::SqlTypeMetadata> in_metadata,
                             Support::AutoPtr<DSIColumnMetadata> in_columnMetadata);

    private:
        DSIOutputMetadataColumnTag m_columnTag;
        DSIOutputMetadataColumnKind m_columnKind;
    };
}

#endif
