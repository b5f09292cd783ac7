/*
 * Writes single catalog cells into the caller's data holder and gives the listing sources their
 * shared construction, release and restriction lookup. The output helpers keep no state: their
 * result tells whether more of a text remains, so the number and NULL helpers return false at
 * once. A derived source can look up restrictions from its own constructor, because the flag and
 * the restriction map are set before its members are built.
 */
#include "Driver/DataEngine/MetadataEngine/V1/Sources/KAbstractMetadataSource.h"

#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Results/DSITypeUtilities.h"
#include "Driver/Core/KConnectionSettings.h"
#include "Driver/KevraAPI/CorvalynApi/V3/Client/KClientManager.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include "Support/TypedDataWrapper/OdbcSqlTypes.h"

#include <cstring>
#include <vector>

namespace Drovo::Kevra::MetadataEngine::V1
{
    namespace KMetadataOutput
    {
        void ThrowInvalidColumn(DSI::DSIOutputMetadataColumnTag in_columnTag)
        {
            DROVO_THROW(DSI::BadColumnException(
                DSI::DSIMessage::InvalidColumnNum,
                std::vector<Support::drovo_wstring>{
                    Support::NumberConverter::ConvertInt32ToWString(static_cast<std::int32_t>(in_columnTag))}));
        }

        // The offset and the size limit apply to the converted wide text, not to the UTF-8 bytes.
        // Each further piece converts the whole text again, so a caller reading on must pass the
        // same text every time.
        bool Text(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
                  std::int64_t in_maxSize)
        {
            const Support::drovo_wstring text = Support::drovo_wstring::CreateFromUTF8(in_utf8);
            return DSI::DSITypeUtilities::OutputWVarCharStringData(&text, io_data, in_offset, in_maxSize);
        }

        bool Text(const Support::drovo_wstring& in_text, Support::SqlData* io_data, std::int64_t in_offset,
                  std::int64_t in_maxSize)
        {
            return DSI::DSITypeUtilities::OutputWVarCharStringData(&in_text, io_data, in_offset, in_maxSize);
        }

        bool TextOrNull(const std::string& in_utf8, Support::SqlData* io_data, std::int64_t in_offset,
                        std::int64_t in_maxSize)
        {
            return in_utf8.empty() ? Null(io_data) : Text(in_utf8, io_data, in_offset, in_maxSize);
        }

        // The holder's SQL type, not the value, decides how many bytes are written. A value too
        // large for that width keeps only its low bits: 300 written to a TINYINT holder becomes 44
        // (300 - 256), so callers must pass values that fit.
        bool Integer(std::int64_t in_value, Support::SqlData* io_data)
        {
            // Clears a NULL mark that an earlier cell may have left on a reused holder.
            io_data->SetNull(false);
            switch (io_data->GetMetadata()->GetSqlType())
            {
                case Support::ODBC_SQL_TINYINT:
                case Support::ODBC_SQL_BIT:
                {
                    const auto value = static_cast<std::int8_t>(in_value);
                    std::memcpy(io_data->GetBuffer(), &value, sizeof(value));
                    break;
                }
                case Support::ODBC_SQL_SMALLINT:
                {
                    const auto value = static_cast<std::int16_t>(in_value);
                    std::memcpy(io_data->GetBuffer(), &value, sizeof(value));
                    break;
                }
                case Support::ODBC_SQL_BIGINT:
                    std::memcpy(io_data->GetBuffer(), &in_value, sizeof(in_value));
                    break;
                // Any type not named above gets four bytes, so its buffer must have room for a
                // 32-bit integer.
                default:
                {
                    const auto value = static_cast<std::int32_t>(in_value);
                    std::memcpy(io_data->GetBuffer(), &value, sizeof(value));
                    break;
                }
            }
            return false;
        }

        bool Null(Support::SqlData* io_data)
        {
            io_data->SetNull(true);
            return false;
        }
    }

    KAbstractMetadataSource::KAbstractMetadataSource(Support::ILogger* in_log, KClientManagerRef in_clientManager,
                                                     const DSI::DSIMetadataRestrictions& in_restrictions,
                                                     bool in_isMetadataId, const KConnectionSettings& in_settings)
        : DSIMetadataSource(in_restrictions), m_log(in_log), m_settings(in_settings), m_isMetadataId(in_isMetadataId),
          m_clientManager(std::move(in_clientManager))
    {
        ENTRANCE_LOG(m_log, "Drovo::Kevra::MetadataEngine::V1", "KAbstractMetadataSource", "KAbstractMetadataSource",
                     "KAbstractMetadataSource");
    }

    KAbstractMetadataSource::~KAbstractMetadataSource()
    {
        // Drops this source's reference to the client manager. Members of derived sources, such as
        // fetchers, are already destroyed here, since derived parts go first.
        m_clientManager = nullptr;
    }

    void KAbstractMetadataSource::CloseCursor()
    {
        ENTRANCE_LOG(m_log, "Drovo::Kevra::MetadataEngine::V1", "KAbstractMetadataSource", "CloseCursor", "CloseCursor");
    }

    // With the flag on, the map is not even searched, so callers cannot tell that case from a
    // missing restriction. The text is returned as a copy and may be kept after the call.
    Support::drovo_wstring KAbstractMetadataSource::GetRestriction(DSI::DSIOutputMetadataColumnTag in_tag) const
    {
        if (m_isMetadataId)
        {
            return Support::drovo_wstring();
        }
        const auto found = m_restrictions.find(static_cast<std::int32_t>(in_tag));
        return (m_restrictions.end() == found) ? Support::drovo_wstring() : found->second;
    }
}
