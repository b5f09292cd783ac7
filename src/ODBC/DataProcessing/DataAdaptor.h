// DataAdaptor: the source of one character or binary value read in chunks (a result column or an
// output parameter). It keeps what the last retrieval told about the rest of the value:
// SQL_NO_TOTAL before the first retrieval and while more data follows the last chunk, 0 once the
// last chunk was read.
#ifndef DROVO_ODBC_DATAPROCESSING_DATAADAPTOR_H
#define DROVO_ODBC_DATAPROCESSING_DATAADAPTOR_H

#include <sqlext.h>

#include <cstdint>

namespace Drovo::Support
{
    class SqlData;
    class SqlTypeMetadata;
}

namespace Drovo::ODBC
{
    class DataAdaptor
    {
    public:
        DataAdaptor(Support::SqlData* in_data, std::int32_t in_number);
        virtual ~DataAdaptor() = default;

        DataAdaptor(const DataAdaptor&) = delete;
        DataAdaptor& operator=(const DataAdaptor&) = delete;

        // The chunk at in_offset of at most in_maxSize bytes (-1: the whole rest), held in the
        // adaptor's value holder until the next retrieval.
        virtual Support::SqlData& GetData(std::uint64_t in_offset, std::int64_t in_maxSize) = 0;
        // Reads the next value from in_value (output parameters; a result column refuses).
        virtual void ResetSqlData(Support::SqlData& in_value) = 0;

        // Before a new value: nothing retrieved, the rest unknown.
        void Reset()
        {
            m_dataRemaining = SQL_NO_TOTAL;
            m_retrieved = false;
        }
        bool DataRemaining() const { return 0 != m_dataRemaining; }
        std::int64_t GetDataRemaining() const { return m_dataRemaining; }
        bool HasRetrieved() const { return m_retrieved; }
        Support::SqlData& GetCurrentData() const { return *m_data; }
        Support::SqlTypeMetadata* GetMetadata() const { return m_metadata; }
        std::int32_t GetNumber() const { return m_number; }

    protected:
        Support::SqlData* m_data;
        Support::SqlTypeMetadata* m_metadata;
        std::int32_t m_number;
        std::int64_t m_dataRemaining = SQL_NO_TOTAL;
        bool m_retrieved = false;
    };
}

#endif
