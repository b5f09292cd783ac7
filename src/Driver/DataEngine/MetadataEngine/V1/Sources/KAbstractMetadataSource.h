// KAbstractMetadataSource: the base of the listing sources (projects, datasets, tables, columns,
// procedures, procedure columns). It keeps the statement's logger, the connection's settings, the
// call's SQL_ATTR_METADATA_ID and a reference to the connection's REST client manager, which every
// fetcher the derived sources create shares. With the metadata-identifier flag off, exact names of
// the restriction map narrow the listings; with it on the map is ignored and the passed-down
// filters decide. A source is used by one thread at a time (the catalog call's).
//
// The output helpers write one cell the way every source does: texts as wide strings (service ids
// are UTF-8), numbers into the holder's buffer; a tag a source does not serve raises
// BadColumnException "InvalidColumnNum" with the tag.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KABSTRACTMETADATASOURCE_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_SOURCES_KABSTRACTMETADATASOURCE_H

#include "DSI/Client/DSIOutputMetadataColumnTag.h"
#include "DSI/Results/DSIMetadataSource.h"
#include "Driver/Utils/Threadpool/KAbstractTask.h"
#include "Support/ILogger.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class SqlData;
}

namespace Drovo::Kevra
{
    struct KConnectionSettings;
}

namespace Drovo::Kevra::CorvalynApi::V3
{
    class KClientManager;
}

namespace Drovo::Kevra::MetadataEngine::V1
{
    using KClientManagerRef = Support::SharedRef<CorvalynApi::V3::KClientManager>;

    // Cell output shared by every source.
    namespace KMetadataOutput
    {
        [[noreturn]] void ThrowInvalidColumn(DSI::DSIOutputMetadataColumnTag in_columnTag);
        // UTF-8 text; true while more of it remains after this piece.
        bool Text(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
                  std::int64_t in_maxSize);
        // A null string gives NULL.
        bool Text(const Support::drovo_wstring& in_text, Support::SqlData* io_data, std::int64_t in_offset,
                  std::int64_t in_maxSize);
        // NULL when the text is empty.
        bool TextOrNull(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
                        std::int64_t in_maxSize);
        // Written in the width of the holder's integer type (catalog columns are SMALLINT or
        // INTEGER), so that no cell is written past its holder.
        bool Integer(std::int64_t in_value, Support::SqlData* io_data);
        inline bool Int16(std::int16_t in_value, Support::SqlData* io_data) { return Integer(in_value, io_data); }
        inline bool Int32(std::int32_t in_value, Support::SqlData* io_data) { return Integer(in_value, io_data); }
        bool Null(Support::SqlData* io_data);
    }

    class KAbstractMetadataSource : public DSI::DSIMetadataSource
    {
    public:
        // in_log (not owned) may be null; in_settings must outlive the source.
        KAbstractMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                const DSI::DSIMetadataRestrictions& in_restrictions, bool in_isMetadataId,
                                const KConnectionSettings& in_settings);
        ~KAbstractMetadataSource() override;

        // Keeps every cursor position: a listing is not rewound.
        void CloseCursor() override;

        // Before the first Move: the statement's cancel flag, which the requests of every listing
        // of this source follow, so that a cancel stops a page in flight at once.
        void FollowCancelFlag(KSharedCancelFlag in_flag) { m_cancelFlag = std::move(in_flag); }

    protected:
        // The restriction of in_tag, or the null string when the flag is on or the map has none.
        Support::drovo_wstring GetRestriction(DSI::DSIOutputMetadataColumnTag in_tag) const;

        Support::ILogger* m_log;
        const KConnectionSettings& m_settings;
        bool m_isMetadataId;
        KClientManagerRef m_clientManager;
        KSharedCancelFlag m_cancelFlag;
    };
}

#endif
