/*
 * Implements a catalog result column as a DSIColumn plus a tag and a kind, both fixed at
 * construction. Two metadata objects pass into the column's ownership when it is built, after a
 * null check, and can later be swapped whole or have just their collation changed. A caller that
 * wants both changes must swap first, because a new column metadata object brings its own
 * collation.
 */
#include "DSI/Client/DSIOutputMetadataColumn.h"

#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{
    namespace
    {
        // Checked before the base takes ownership, so the assertion names the missing argument.
        Support::SqlTypeMetadata* Required(Support::SqlTypeMetadata* in_metadata)
        {
            DROVO_ASSERT(in_metadata);
            return in_metadata;
        }

        DSIColumnMetadata* RequiredColumnMetadata(DSIColumnMetadata* in_columnMetadata)
        {
            DROVO_ASSERT(in_columnMetadata);
            return in_columnMetadata;
        }
    }

    DSIOutputMetadataColumn::DSIOutputMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                                                     DSIColumnMetadata* in_columnMetadata,
                                                     DSIOutputMetadataColumnTag in_columnTag,
                                                     DSIOutputMetadataColumnKind in_columnKind)
        : DSIColumn(Required(in_metadata), RequiredColumnMetadata(in_columnMetadata)), m_columnTag(in_columnTag),
          m_columnKind(in_columnKind)
    {
    }

    // Detaching empties the caller's two pointers before the other constructor runs, so they can't
    // be used after the call.
    DSIOutputMetadataColumn::DSIOutputMetadataColumn(Support::AutoPtr<Support::SqlTypeMetadata>& io_metadata,
                                                     Support::AutoPtr<DSIColumnMetadata>& io_columnMetadata,
                                                     DSIOutputMetadataColumnTag in_columnTag,
                                                     DSIOutputMetadataColumnKind in_columnKind)
        : DSIOutputMetadataColumn(io_metadata.Detach(), io_columnMetadata.Detach(), in_columnTag, in_columnKind)
    {
    }

    DSIOutputMetadataColumn::~DSIOutputMetadataColumn() = default;

    void DSIOutputMetadataColumn::OverrideCollation(const Support::SharedRef<ICollation>& in_collation)
    {
        DROVO_ASSERT(!in_collation.IsNull());
        // Changes the current metadata object in place, so a later ReplaceMetadata with column
        // metadata discards this collation.
        m_dsiColumnMetadata->m_collation = in_collation;
    }

    // The two parts are independent: an empty argument leaves its part as it was. Raw pointers to
    // a replaced object dangle afterwards.
    void DSIOutputMetadataColumn::ReplaceMetadata(Support::AutoPtr<Support::SqlTypeMetadata> in_metadata,
                                                  Support::AutoPtr<DSIColumnMetadata> in_columnMetadata)
    {
        DROVO_ASSERT(m_metadata && m_dsiColumnMetadata);
        if (!in_metadata.IsNull())
        {
            delete m_metadata;
            m_metadata = in_metadata.Detach();
        }
        if (!in_columnMetadata.IsNull())
        {
            delete m_dsiColumnMetadata;
            m_dsiColumnMetadata = in_columnMetadata.Detach();
        }
    }
}
