// KRoutineIdentifier: one listed routine for SQLProcedures and SQLProcedureColumns: the procedure
// row and the argument rows, each a map from the catalog framework's output column tag to text.
// Copies are deep. Get operations insert an empty text for a tag never set.
#ifndef DROVO_DRIVER_METADATAENGINE_V1_KROUTINEIDENTIFIER_H
#define DROVO_DRIVER_METADATAENGINE_V1_KROUTINEIDENTIFIER_H

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::Kevra::MetadataEngine::V1
{
    // The output column tags that the REST listings and the column helper write.
    enum KOutputColumnTag : std::int32_t
    {
        PROCEDURE_CAT = 0,
        PROCEDURE_SCHEM = 1,
        REMARKS = 4,
        PROCEDURE_NAME = 5,
        NUM_INPUT_PARAMS = 6,
        NUM_OUTPUT_PARAMS = 7,
        NUM_RESULT_SETS = 8,
        PROCEDURE_TYPE = 9,
        COLUMN_NAME = 10,
        DATA_TYPE = 15,
        TYPE_NAME = 16,
        COLUMN_SIZE = 17,
        BUFFER_LENGTH = 18,
        DECIMAL_DIGITS = 19,
        NUM_PREC_RADIX = 20,
        NULLABLE = 21,
        SQL_DATA_TYPE = 23,
        SQL_DATETIME_SUB = 24,
        CHAR_OCTET_LENGTH = 25,
        IS_NULLABLE = 27,
        COLUMN_TYPE = 28,
        IS_RESULT_SET_COLUMN = 71,
        USER_DATA_TYPE = 72
    };

    class KRoutineIdentifier
    {
    public:
        explicit KRoutineIdentifier(std::string in_routineId) : m_routineId(std::move(in_routineId)) {}
        virtual ~KRoutineIdentifier() = default;
        KRoutineIdentifier(const KRoutineIdentifier&) = default;
        KRoutineIdentifier& operator=(const KRoutineIdentifier&) = default;
        KRoutineIdentifier(KRoutineIdentifier&&) = default;
        KRoutineIdentifier& operator=(KRoutineIdentifier&&) = default;

        const std::string& GetRoutineId() const { return m_routineId; }

        void SetValue(std::int32_t in_tag, std::string in_text) { m_values[in_tag] = std::move(in_text); }
        const std::string& GetValue(std::int32_t in_tag) { return m_values[in_tag]; }
        bool HasValue(std::int32_t in_tag) const { return m_values.contains(in_tag); }

        void SetColumnValue(std::uint64_t in_row, std::int32_t in_tag, std::string in_text)
        {
            m_columnValues[in_row][in_tag] = std::move(in_text);
        }
        const std::string& GetColumnValue(std::uint64_t in_row, std::int32_t in_tag)
        {
            return m_columnValues[in_row][in_tag];
        }
        std::uint64_t GetColumnRowCount() const { return m_columnValues.size(); }

    private:
        std::map<std::int32_t, std::string> m_values;
        std::string m_routineId;
        std::map<std::uint64_t, std::map<std::int32_t, std::string>> m_columnValues;
    };
}

#endif
