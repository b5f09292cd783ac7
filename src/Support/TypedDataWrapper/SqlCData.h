// SqlCData: one application-side C value: its owned SqlCTypeMetadata, the application's buffer
// (not owned), the buffer length, the offset a piecewise transfer continues from, the length the
// last conversion wrote and the null flag. The metadata comes from the SqlCTypeMetadataFactory
// given at construction (not owned; it must outlive the holder).
// SetCType clears the buffer state and re-types the metadata: reset in place for the same C type
// (the metadata object is kept), replaced for another. Not synchronised: one user at a time, as
// SqlCDataPool hands it out.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATA_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCDATA_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"

#include <cstdint>

namespace Drovo::Support
{
    class IWarningListener;
    class SqlCTypeMetadataFactory;
    class SqlData;

    class SqlCData
    {
    public:
        // The factory's exceptions propagate (nothing is left behind).
        SqlCData(SqlCTypeMetadataFactory* in_factory, std::int16_t in_cType);
        SqlCData(const SqlCData&) = delete;
        SqlCData& operator=(const SqlCData&) = delete;
        ~SqlCData();

        // Reset, then the metadata of in_cType. When making new metadata throws, the old metadata
        // stays and the holder keeps its previous C type.
        void SetCType(std::int16_t in_cType);
        // Null flag false, the second flag true, no buffer, offset and converted length 0; the
        // metadata and the buffer length stay.
        void Reset();

        // Converts io_source into this holder's buffer with the process-wide SqlConverterFactory
        // (which must be installed); a warning of the conversion is posted to in_warningListener
        // (not null), an error is thrown. An unsupported pair throws the factory's refusal.
        void ConvertFrom(SqlData& io_source, IWarningListener* in_warningListener);

        SqlCTypeMetadata* GetMetadata() const { return m_metadata.Get(); }
        std::int16_t GetCType() const { return m_metadata->GetCType(); }
        SqlCTypeMetadataFactory* GetFactory() const { return m_factory; }

        void* GetBuffer() const { return m_buffer; }
        void SetBuffer(void* in_buffer) { m_buffer = in_buffer; }
        std::uint64_t GetBufferLength() const { return m_length; }
        void SetBufferLength(std::uint64_t in_length) { m_length = in_length; }
        std::uint64_t GetOffset() const { return m_offset; }
        void SetOffset(std::uint64_t in_offset) { m_offset = in_offset; }
        // The buffer advanced by the offset (null when no buffer is attached).
        void* GetDataAtOffset() const;
        std::uint64_t GetConvertedLength() const { return m_convertedLength; }
        void SetConvertedLength(std::uint64_t in_length) { m_convertedLength = in_length; }
        bool IsNull() const { return m_isNull; }
        void SetNull(bool in_isNull) { m_isNull = in_isNull; }
        // Kept for the data-transfer code; true after construction and every Reset.
        bool GetTransferFlag() const { return m_transferFlag; }
        void SetTransferFlag(bool in_value) { m_transferFlag = in_value; }

    private:
        AutoPtr<SqlCTypeMetadata> m_metadata;
        void* m_buffer;
        std::uint64_t m_length;
        std::uint64_t m_offset;
        std::uint64_t m_convertedLength;
        bool m_isNull;
        bool m_transferFlag;
        SqlCTypeMetadataFactory* m_factory;
    };
}

#endif
