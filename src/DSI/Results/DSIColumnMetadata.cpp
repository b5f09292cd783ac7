/*
 * Builds, copies and compares the descriptive fields of a column, and keeps the default collation
 * shared by metadata built without one. That default lives in one holder created on first use;
 * reading and replacing it both take the holder's lock. Each metadata object takes its own
 * reference at construction, so a replacement reaches only objects built later.
 */
#include "DSI/Results/DSIColumnMetadata.h"

#include "DSI/Client/DSIBinaryCollation.h"
#include "Support/DrovoAbort.h"
#include "Support/ProcessLocks.h"

#include <mutex>

namespace Drovo::DSI
{
    namespace
    {
        struct DefaultCollation
        {
            // Declared before m_lockEntry, which is given this mutex: members are built in
            // declaration order.
            Support::OrderedMutex m_lock;
            Support::SharedRef<ICollation> m_collation{new DSIBinaryCollation()};
            // Every statement's columns read it; nothing is taken under it.
            Support::ProcessLock m_lockEntry{"default collation", Support::ProcessLockRank::Innermost, m_lock};
        };

        DefaultCollation& GetDefault()
        {
            // Allocated once and never deleted, so it remains usable by code that runs during
            // process exit.
            static DefaultCollation& s_default = *new DefaultCollation();
            return s_default;
        }
    }

    // The strings given u"" start empty and the others start null; DSIColumn relies on the
    // difference when it picks its base names.
    DSIColumnMetadata::DSIColumnMetadata(Support::SharedRef<ICollation> in_collation)
        : m_collation(in_collation.IsNull() ? GetDefaultCollation() : in_collation), m_label(), m_baseColumnName(),
          m_name(u""), m_baseTableName(), m_tableName(u""), m_schemaName(u""), m_catalogName(u"")
    {
    }

    DSIColumnMetadata::~DSIColumnMetadata() = default;

    Support::AutoPtr<DSIColumnMetadata> DSIColumnMetadata::Clone() const
    {
        // Copies exactly this class; a subclass with fields of its own has to override Clone, or
        // they are cut off.
        return Support::AutoPtr<DSIColumnMetadata>(new DSIColumnMetadata(*this));
    }

    bool DSIColumnMetadata::operator==(const DSIColumnMetadata& in_metadata) const
    {
        DROVO_ASSERT(GetType() >= 0 && GetType() <= DROVO_RESERVED_TYPE_UPPER && in_metadata.GetType() >= 0 &&
                     in_metadata.GetType() <= DROVO_RESERVED_TYPE_UPPER);
        if (GetType() != in_metadata.GetType())
        {
            return false;
        }
        // Two metadata without a collation are alike in that respect; one without is unlike one with.
        const bool collationsEqual = (m_collation.IsNull() || in_metadata.m_collation.IsNull())
                                         ? (m_collation.IsNull() && in_metadata.m_collation.IsNull())
                                         : m_collation->IsEqual(*in_metadata.m_collation);
        return collationsEqual && (m_label == in_metadata.m_label) &&
               (m_baseColumnName == in_metadata.m_baseColumnName) && (m_name == in_metadata.m_name) &&
               (m_baseTableName == in_metadata.m_baseTableName) && (m_tableName == in_metadata.m_tableName) &&
               (m_schemaName == in_metadata.m_schemaName) && (m_catalogName == in_metadata.m_catalogName) &&
               (m_nullable == in_metadata.m_nullable) && (m_searchable == in_metadata.m_searchable) &&
               (m_updatable == in_metadata.m_updatable) && (m_columnAttribute == in_metadata.m_columnAttribute) &&
               (m_charOrBinarySize == in_metadata.m_charOrBinarySize) && (m_autoUnique == in_metadata.m_autoUnique) &&
               (m_caseSensitive == in_metadata.m_caseSensitive) && (m_unnamed == in_metadata.m_unnamed) &&
               (m_columnFlag == in_metadata.m_columnFlag);
    }

    std::int32_t DSIColumnMetadata::GetType() const
    {
        // A subclass that does not override this compares as the same kind as this class, and
        // operator== then looks only at the fields declared here.
        return 0;
    }

    Support::SharedRef<ICollation> DSIColumnMetadata::GetDefaultCollation()
    {
        DefaultCollation& holder = GetDefault();
        std::lock_guard lock(holder.m_lock);
        // The returned reference is made before the lock is released, so a concurrent
        // SetDefaultCollation cannot drop the last reference in between.
        return holder.m_collation;
    }

    void DSIColumnMetadata::SetDefaultCollation(Support::SharedRef<ICollation> in_collation)
    {
        DefaultCollation& holder = GetDefault();
        std::lock_guard lock(holder.m_lock);
        if (holder.m_collation.Get() != in_collation.Get())
        {
            holder.m_collation = in_collation;
        }
    }
}
