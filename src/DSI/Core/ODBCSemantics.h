// ODBCSemantics: the hooks through which the ODBC layer lets the data-store driver take
// driver-specific decisions. The base answers what a plain data store needs: no hook changes
// anything, there is no row limit, keys compare with the ordinary rule and transactions cannot
// be ignored. A driver derives from it and overrides what it needs; the ODBC driver object owns
// the instance (IDriver::CreateODBCSemantics). Every hook may be called from any thread.
#ifndef DROVO_DSI_ODBCSEMANTICS_H
#define DROVO_DSI_ODBCSEMANTICS_H

#include "Support/ConnectionSettingParser.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlCData;
    class SqlCTypeMetadata;
    class SqlTypeMetadata;
}

namespace Drovo::DSI
{
    class IColumn;
    class IConnection;
    class IQueryExecutor;
    class IStatement;

    // Which connect function is about to run.
    enum ConnectKind : std::int32_t
    {
        CONNECT_BROWSE = 0,
        CONNECT_SQLCONNECT = 1,
        CONNECT_SQLDRIVERCONNECT = 2
    };

    // What a total length is computed for (ShouldComputeTotalLength).
    enum TotalLengthKind : std::int32_t
    {
        TOTAL_LENGTH_RESULT_COLUMN = 0,
        TOTAL_LENGTH_OUTPUT_PARAMETER = 1
    };

    class ODBCSemantics
    {
    public:
        ODBCSemantics() = default;
        virtual ~ODBCSemantics();

        ODBCSemantics(const ODBCSemantics&) = delete;
        ODBCSemantics& operator=(const ODBCSemantics&) = delete;

        // Before SQLBrowseConnect, SQLConnect or SQLDriverConnect starts.
        virtual void OnConnect(IConnection* in_connection, ConnectKind in_kind);

        // Before SQLGetData converts column in_column (1-based) into in_cData.
        virtual void OnBeforeGetData(IStatement* in_statement, std::uint16_t in_column,
                                     Support::SqlTypeMetadata* in_metadata, Support::SqlCData* io_cData);

        // A row limit of the driver's own; 0 is none. A driver that returns one must override
        // OnRowLimitReached.
        virtual std::uint64_t GetRowLimit(IStatement* in_statement);

        // For each sensitive key read from a data-source section: the driver may replace
        // io_value (e.g. from a protected entry of in_section).
        virtual void HandleSensitiveSetting(IConnection* in_connection, const Support::drovo_wstring& in_key,
                                            Support::drovo_wstring& io_value,
                                            const Support::ConnSettingMap& in_section);

        // When a fetch stops at GetRowLimit's limit. The base ends the process: it is only called
        // for a limit that a driver set without handling it.
        virtual void OnRowLimitReached(IStatement* in_statement);

        // Whether execution must use an internal parameter status array although the application
        // bound one.
        virtual bool UseInternalParamStatusArray(IQueryExecutor* in_queryExecutor, std::uint16_t* in_ipdStatusArray,
                                                 std::uint16_t* in_apdOperationArray, std::uint64_t in_paramSetCount);

        // After SQLBindParameter bound parameter in_paramNumber (1-based).
        virtual void OnParameterBound(IStatement* in_statement, std::uint16_t in_paramNumber, std::int16_t in_ioType,
                                      std::int16_t in_valueCType, std::int16_t in_paramSqlType,
                                      std::uint64_t in_columnSize, std::int16_t in_decimalDigits,
                                      bool in_isValueBufferNull, std::int64_t in_bufferLength,
                                      Support::SqlTypeMetadata* in_ipdMetadata,
                                      Support::SqlCTypeMetadata* in_apdMetadata);

        // The key-comparison mode of the connection's settings maps: 0 ordinary, 1 Turkic.
        virtual std::int32_t GetSettingsCompareMode(IConnection* in_connection);

        // Before SQLBindParameter acts: the driver may change any of the nine arguments.
        virtual void AdjustBindParameterArguments(IStatement* in_statement, std::uint16_t* io_paramNumber,
                                                  std::int16_t* io_ioType, std::int16_t* io_valueCType,
                                                  std::int16_t* io_paramSqlType, std::uint64_t* io_columnSize,
                                                  std::int16_t* io_decimalDigits, void** io_valueBuffer,
                                                  std::int64_t* io_bufferLength, std::int64_t** io_strLenOrInd);

        // SQLDescribeParam described a parameter with size 0.
        virtual void OnZeroParameterSize(IStatement* in_statement);

        // Whether switching autocommit off may succeed on a data source without transactions.
        virtual bool ShouldIgnoreTransactions(IConnection* in_connection);

        // The catalog a catalog function (in_functionId) uses when the application passes none:
        // the current catalog of the statement's connection.
        virtual Support::drovo_wstring GetNullCatalogFilter(std::uint16_t in_functionId, IStatement* in_statement);

        // Whether the connection may populate the IPD automatically.
        virtual bool IsAutoIPDSupported(IConnection* in_connection);

        // After SQLColAttribute read a numeric field (in_fieldId) of the column's IRD record.
        virtual void AdjustColumnAttribute(IStatement* in_statement, IColumn* in_column, std::uint16_t in_fieldId,
                                           std::int64_t* io_numericAttribute);

        // After SQLDescribeParam: the driver may change the four outputs (each may be null).
        virtual void AdjustDescribedParameter(IStatement* in_statement, std::uint16_t in_paramNumber,
                                              std::int16_t* io_dataType, std::uint64_t* io_paramSize,
                                              std::int16_t* io_decimalDigits, std::int16_t* io_nullable,
                                              Support::SqlTypeMetadata* in_ipdMetadata);

        // Whether a forward-only cursor refuses SQLFetchScroll directions other than next.
        virtual bool IsForwardOnlyScrollRestricted(IConnection* in_connection);

        // Whether a length is known for values of this type.
        virtual bool IsLengthAvailable(Support::SqlTypeMetadata* in_metadata);

        // Whether to compute the total length of a long value; in_kind is a TotalLengthKind.
        virtual bool ShouldComputeTotalLength(std::int32_t in_kind, Support::SqlTypeMetadata* in_metadata);

        // Whether SQLConnect skips an empty UID, respectively PWD.
        virtual void IgnoreEmptyUidPwd(bool& out_ignoreEmptyUid, bool& out_ignoreEmptyPwd);
    };
}

#endif
