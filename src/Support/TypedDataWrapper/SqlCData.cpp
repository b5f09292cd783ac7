#include "Support/TypedDataWrapper/SqlCData.h"

#include "Support/DrovoAbort.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::Support
{
    SqlCData::SqlCData(SqlCTypeMetadataFactory* in_factory, std::int16_t in_cType)
        : m_buffer(nullptr), m_length(0), m_offset(0), m_convertedLength(0), m_isNull(false), m_transferFlag(true),
          m_factory(in_factory)
    {
        DROVO_ASSERT(nullptr != in_factory);
        m_metadata = m_factory->CreateNewSqlCTypeMetadata(in_cType);
    }

    SqlCData::~SqlCData() = default;

    void SqlCData::Reset()
    {
        m_isNull = false;
        m_transferFlag = true;
        m_buffer = nullptr;
        m_offset = 0;
        m_convertedLength = 0;
    }

    void SqlCData::SetCType(std::int16_t in_cType)
    {
        Reset();
        if (in_cType == m_metadata->GetCType())
        {
            // Same type: keep the object (and whoever points at it), only restore its defaults.
            m_factory->ResetTypeMetadata(*m_metadata);
            return;
        }
        // Made before the old one goes, so a failure leaves the holder as it was.
        AutoPtr<SqlCTypeMetadata> metadata = m_factory->CreateNewSqlCTypeMetadata(in_cType);
        m_metadata = std::move(metadata);
    }

    void SqlCData::ConvertFrom(SqlData& io_source, IWarningListener* in_warningListener)
    {
        SqlConverterFactory* factory = SingletonWrapperT<SqlConverterFactory>::GetInstance();
        // The converter is released on every path, the result is checked (and deleted) by its owner.
        AutoPtr<ISqlToCConverter> converter = factory->CreateNewSqlToCConverter(&io_source, this, in_warningListener);
        ConversionUtilities::CheckConversionResult(in_warningListener, converter->Convert(io_source, *this), 0, 0);
    }

    void* SqlCData::GetDataAtOffset() const
    {
        if (nullptr == m_buffer)
        {
            return nullptr;
        }
        return static_cast<std::uint8_t*>(m_buffer) + m_offset;
    }
}
