// SqlData: one SQL value in memory with a pointer to the SqlTypeMetadata that describes it (not
// owned; whoever creates the holder keeps the metadata alive at least as long). Subclasses keep
// the value inline, in an owned growable buffer, or point at a caller's buffer.
// The base ignores SetLength and refuses AttachBuffer (InvalidOperationException, "AttachBuffer").
// Not synchronised: a holder belongs to one statement's thread.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATA_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLDATA_H

#include <cstdint>

namespace Drovo::Support
{
    class SqlTypeMetadata;

    class SqlData
    {
    public:
        explicit SqlData(SqlTypeMetadata* in_metadata);
        SqlData(const SqlData&) = delete;
        SqlData& operator=(const SqlData&) = delete;
        virtual ~SqlData();

        // The value's bytes (for variable-length holders valid after SetLength).
        virtual void* GetBuffer() = 0;
        // Sets the length in bytes, growing an owned buffer; the base ignores the call.
        virtual void SetLength(std::uint32_t in_length);
        // Points the holder at a buffer the caller keeps; the base throws.
        virtual void AttachBuffer(void* in_buffer, std::uint32_t in_length);

        SqlTypeMetadata* GetMetadata() const { return m_metadata; }
        std::uint32_t GetLength() const { return m_length; }
        bool IsNull() const { return m_isNull; }
        void SetNull(bool in_isNull) { m_isNull = in_isNull; }
        // The byte count the last C-to-SQL conversion produced (0 at construction). It may exceed
        // GetLength() when the value did not fit; readers of the value take GetLength().
        std::int64_t GetConvertedLength() const { return m_convertedLength; }
        void SetConvertedLength(std::int64_t in_length) { m_convertedLength = in_length; }

    protected:
        SqlTypeMetadata* m_metadata;
        std::uint32_t m_length;
        std::int64_t m_convertedLength;
        bool m_isNull;
    };
}

#endif
