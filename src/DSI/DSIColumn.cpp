/*
 * Holds a column's type metadata and descriptive metadata, and owns both from construction to
 * destruction. Both constructors end in Check, which refuses a column without descriptive metadata
 * or a collation, so the getters read m_columnMetadata without testing it. The type metadata may
 * be null.
 */
#include "DSI/DSIColumn.h"

#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/ILogger.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

namespace Drovo::DSI
{
using Support::drovo_wstring;

DSIColumn::DSIColumn(Support::SqlTypeMetadata* in_metadata, DSIColumnMetadata* in_columnMetadata) :
    m_metadata(in_metadata), m_columnMetadata(in_columnMetadata)
{
    Check();
}

// Both pointers are detached before Check runs, so the caller's AutoPtrs are empty even when
// construction throws.
DSIColumn::DSIColumn(Support::AutoPtr<Support::SqlTypeMetadata>& io_metadata,
                     Support::AutoPtr<DSIColumnMetadata>& io_columnMetadata) :
    m_metadata(io_metadata.Detach()), m_columnMetadata(io_columnMetadata.Detach())
{
    Check();
}

void DSIColumn::Check()
{
    // A constructor that throws never reaches the destructor, hence the deletes here. A caller
    // that passed raw pointers must not delete them after the exception.
    if ((nullptr == m_columnMetadata) || m_columnMetadata->m_collation.IsNull())
    {
        // The column is not built: what it was given must not leak.
        delete m_metadata;
        delete m_columnMetadata;
        DROVO_THROW(Support::InvalidArgumentException(Support::SupportError(Support::DV_ERR_INVALID_ARG),
            std::vector<drovo_wstring>{drovo_wstring("DSIColumn.cpp"),
                                       Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }
}

DSIColumn::~DSIColumn()
{
    delete m_metadata;
    delete m_columnMetadata;
}

drovo_wstring DSIColumn::GetName() const
{
    return m_columnMetadata->m_name;
}

drovo_wstring DSIColumn::GetBaseColumnName() const
{
    // Falls back only when no base name was set: a column "total" without one yields "total",
    // while a base name set to an empty string is returned empty.
    return m_columnMetadata->m_baseColumnName.value_or(m_columnMetadata->m_name);
}

drovo_wstring DSIColumn::GetBaseTableName() const
{
    return m_columnMetadata->m_baseTableName.value_or(m_columnMetadata->m_tableName);
}

void DSIColumn::LogColumn(Support::ILogger* in_log) const
{
    // Named strings keep the c_str() pointers alive through the log call. Absent type metadata is
    // logged as SQL type 0.
    const std::string name = GetName().GetAsAnsiString(Support::ENC_UTF8);
    const std::string table = GetBaseTableName().GetAsAnsiString(Support::ENC_UTF8);
    TRACE_LOG(in_log, "Drovo::DSI", "DSIColumn", "LogColumn", "Column %s of %s: SQL type %d, nullable %d",
              name.c_str(), table.c_str(), static_cast<int>(nullptr != m_metadata ? m_metadata->GetSqlType() : 0),
              static_cast<int>(m_columnMetadata->m_nullable));
}

DSIResultSetColumn::~DSIResultSetColumn() = default;

DSIExtraMetadataColumn::DSIExtraMetadataColumn(Support::SqlTypeMetadata* in_metadata,
                                               DSIColumnMetadata* in_columnMetadata,
                                               std::uint16_t in_sourceColumnNumber) :
    DSIColumn(in_metadata, in_columnMetadata), m_sourceColumnNumber(in_sourceColumnNumber)
{
}

DSIExtraMetadataColumn::~DSIExtraMetadataColumn() = default;
}
