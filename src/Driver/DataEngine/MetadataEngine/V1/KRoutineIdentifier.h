// KRoutineIdentifier: one listed routine for SQLProcedures and SQLProcedureColumns: the procedure
// row and the argument rows, each a map from the catalog framework's output column tag to text.
// Copies are deep. Get operations insert an empty text for a tag never set.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KROUTINEIDENTIFIER_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_KROUTINEIDENTIFIER_H

#include "DSI/Client/DSIOutputMetadataColumnTag.h"

#include <cstdint>
#include <map>
#include <string>

namespace Drovo::Kevra::MetadataEngine::V1
{
    // The catalog framework's output column tags under the names of the procedure columns they fill,
    // the ones the REST listings and the column helper write.
    enum KOutputColumnTag : std::int32_t
    {
        PROCEDURE_CAT = DSI::DSI_CATALOG_NAME_COLUMN_TAG,
        PROCEDURE_SCHEM = DSI::DSI_SCHEMA_NAME_COLUMN_TAG,
        REMARKS = DSI::DSI_REMARKS_COLUMN_TAG,
        PROCEDURE_NAME = DSI::DSI_PROCEDURE_NAME_COLUMN_TAG,
        NUM_INPUT_PARAMS = DSI::DSI_NUM_INPUT_PARAMS_COLUMN_TAG,
        NUM_OUTPUT_PARAMS = DSI::DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG,
        NUM_RESULT_SETS = DSI::DSI_NUM_RESULT_SETS_COLUMN_TAG,
        PROCEDURE_TYPE = DSI::DSI_PROCEDURE_TYPE_COLUMN_TAG,
        COLUMN_NAME = DSI::DSI_COLUMN_NAME_COLUMN_TAG,
        DATA_TYPE = DSI::DSI_DATA_TYPE_COLUMN_TAG,
        TYPE_NAME = DSI::DSI_TYPE_NAME_COLUMN_TAG,
        COLUMN_SIZE = DSI::DSI_COLUMN_SIZE_COLUMN_TAG,
        BUFFER_LENGTH = DSI::DSI_BUFFER_LENGTH_COLUMN_TAG,
        DECIMAL_DIGITS = DSI::DSI_DECIMAL_DIGITS_COLUMN_TAG,
        NUM_PREC_RADIX = DSI::DSI_NUM_PREC_RADIX_COLUMN_TAG,
        NULLABLE = DSI::DSI_NULLABLE_COLUMN_TAG,
        SQL_DATA_TYPE = DSI::DSI_SQL_DATA_TYPE_COLUMN_TAG,
        SQL_DATETIME_SUB = DSI::DSI_SQL_DATETIME_SUB_COLUMN_TAG,
        CHAR_OCTET_LENGTH = DSI::DSI_CHAR_OCTET_LENGTH_COLUMN_TAG,
        IS_NULLABLE = DSI::DSI_IS_NULLABLE_COLUMN_TAG,
        COLUMN_TYPE = DSI::DSI_COLUMN_TYPE_COLUMN_TAG,
        IS_RESULT_SET_COLUMN = DSI::DSI_IS_RESULT_SET_COLUMN_COLUMN_TAG,
        USER_DATA_TYPE = DSI::DSI_USER_DATA_TYPE_COLUMN_TAG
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
