/*
 * Gives character-column filters their cell holder, the decoding of the current cell and a
 * conversion of filter values to a chosen encoding. The constructor makes metadata, then the
 * holder, then records the encoding the metadata reports; GetCellValue later decodes the holder's
 * bytes with that encoding. The holder is refilled from outside through GetSqlData, so a decoded
 * cell reflects the row loaded last. ConvertToEncoding is static and touches none of this state.
 */
#include "DSI/Client/StringMetadataFilter.h"

#include "DSI/Interfaces/IConnection.h"
#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <algorithm>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        constexpr std::int16_t SQL_TYPE_VARCHAR = 12;
        constexpr std::int16_t SQL_TYPE_WVARCHAR = -9;
    }

    StringMetadataFilter::StringMetadataFilter(IConnection* in_connection, std::int32_t in_columnTag, bool in_isWide)
        : DSIMetadataFilter(in_columnTag), m_encoding(ENC_INVALID), m_connection(in_connection), m_isWide(in_isWide)
    {
        DROVO_ASSERT(m_connection);
        m_sqlTypeMetadata = m_connection->GetTypeMetadataFactory()->CreateNewSqlTypeMetadata(
            in_isWide ? SQL_TYPE_WVARCHAR : SQL_TYPE_VARCHAR, false);
        m_sqlData = m_connection->GetSqlDataFactory()->CreateNewSqlData(m_sqlTypeMetadata.Get());
        // Replaces the ENC_INVALID placeholder, since the encoding is known only once the metadata
        // has been made.
        m_encoding = m_sqlTypeMetadata->GetEncoding();
    }

    StringMetadataFilter::~StringMetadataFilter()
    {
        // The holder points at the metadata: it goes first.
        m_sqlData.Reset();
        m_sqlTypeMetadata.Reset();
    }

    SqlData* StringMetadataFilter::GetSqlData()
    {
        return m_sqlData.Get();
    }

    drovo_wstring StringMetadataFilter::GetCellValue()
    {
        SqlData* const holder = m_sqlData.Get();
        // A NULL cell reads as empty: its holder may still carry the previous row's bytes.
        if ((nullptr == holder) || holder->IsNull() || (0 == holder->GetLength()))
        {
            return drovo_wstring::GetEmptyString();
        }
        drovo_wstring value;
        // The length is passed in bytes along with the encoding, so the decoding does not depend
        // on a terminator in the buffer.
        value.Assign(holder->GetBuffer(), static_cast<std::int32_t>(holder->GetLength()), m_encoding);
        return value;
    }

    ConvertedFilterValue StringMetadataFilter::ConvertToEncoding(const drovo_wstring& in_value,
                                                                 EncodingType in_encoding,
                                                                 IWStringConverter* in_converter)
    {
        ConvertedFilterValue converted;
        if (in_value.IsNull())
        {
            // Returning before the converter is checked lets a null value through with a null
            // converter. The result has no bytes, whereas an empty string yields length 0 with a
            // non-null buffer.
            return converted;
        }
        DROVO_ASSERT(in_converter);
        const std::int32_t needed = in_converter->GetLengthAsEncoding(in_value, in_encoding);
        // One spare byte keeps the buffer non-empty for the empty string.
        converted.m_bytes.reset(new std::uint8_t[static_cast<std::size_t>(needed) + 1]());
        bool isTruncated = false;
        // The converter is told about needed bytes only, not the spare one. For a value needing 4
        // bytes the buffer has 5, the limit is 4 and the last byte stays zero. Nothing is
        // converted when no bytes are needed.
        const std::int32_t written = (0 == needed) ? 0
                                                   : in_converter->ConvertFromWString(in_value, converted.m_bytes.get(),
                                                                                      needed, in_encoding, isTruncated);
        DROVO_ASSERT(!isTruncated);
        // The reported length is capped at needed, so it cannot reach past the converted area even
        // if the converter returns a larger count.
        converted.m_length = std::min(needed, written);
        return converted;
    }
}
