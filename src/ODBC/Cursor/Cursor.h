// Cursor: the ODBC layer's view of one open data-store result of a statement. It moves the result
// forward a rowset at a time, converts bound columns into the buffers the ARD describes (the
// conversion set-up is cached per column and rebuilt only when a binding changes), serves
// SQLGetData including reads in parts, fills the row statuses and rows-fetched count, and posts
// truncations and per-value failures with their row and column. ForwardOnlyCursor is the one
// concrete kind.
#ifndef DROVO_ODBC_CURSOR_CURSOR_H
#define DROVO_ODBC_CURSOR_CURSOR_H

#include "ODBC/DataProcessing/OutputDataStrategy.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "Support/AutoPtr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Drovo::DSI
{
    class IConnection;
    class IResult;
    class ODBCSemantics;
}

namespace Drovo::Support
{
    class SqlCData;
    class SqlCDataPool;
    class SqlTypeMetadata;
    class TypeConversionInfo;
}

namespace Drovo::ODBC
{
    class AppDescriptorRecord;
    class DiagManager;
    class FixedWidthCellConverter;
    class Statement;
    class VariableWidthCellConverter;

    class Cursor
    {
    public:
        enum Location : std::int32_t
        {
            BEFORE_RESULT_SET = 0,
            IN_RESULT_SET = 1,
            AFTER_RESULT_SET = 2
        };

        Cursor(Statement& in_statement, DSI::IResult& in_result, DiagManager& in_diagMgr, bool in_bookmarksEnabled,
               bool in_restrictedGetData);
        // Closes the result; a failure is posted, never thrown.
        virtual ~Cursor();

        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;

        // One rowset; afterwards SQLGetData starts over, and is refused for every column until a
        // fetch with rowset size 1.
        SQLRETURN FetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                              AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray, SQLULEN* out_rowsFetched);

        // SQL_NO_DATA is a NoDataException.
        SQLRETURN GetData(AppDescriptor& in_ard, SQLUSMALLINT in_columnNumber, SQLSMALLINT in_targetType,
                          SQLPOINTER out_targetValue, SQLLEN in_bufferLength, SQLLEN* out_strLenOrInd);

        virtual SQLULEN GetCursorRow() = 0;

        Location GetLocation() const { return m_location; }
        std::uint16_t GetColumnCount() const { return m_columnCount; }

    protected:
        struct ColumnInfo
        {
            Support::SqlTypeMetadata* m_metadata;
            std::int16_t m_sqlType;
            bool m_isCharOrBinary;
        };

        struct BoundColumn
        {
            AppDescriptorRecord* m_record = nullptr;
            Support::SqlCData* m_cData = nullptr;
            std::uint64_t m_recordVersion = 0;
            bool m_changed = false;
            std::unique_ptr<VariableWidthCellConverter> m_variableConverter;
            std::unique_ptr<FixedWidthCellConverter> m_fixedConverter;

            void Clear();
        };

        struct GetDataColumn
        {
            std::int16_t m_lastCType = 0;
            Support::AutoPtr<Support::SqlCData> m_cData;
            AppDescriptorRecord* m_ardRecord = nullptr;
            std::unique_ptr<VariableWidthCellConverter> m_variableConverter;
            std::unique_ptr<FixedWidthCellConverter> m_fixedConverter;
            std::uint64_t m_ardRecordVersion = 0;
        };

        virtual SQLRETURN DoFetchRowset(SQLSMALLINT in_orientation, SQLLEN in_offset, SQLULEN in_rowsetSize,
                                        AppDescriptor& in_ard, SQLUSMALLINT* out_rowStatusArray,
                                        SQLULEN* out_rowsFetched) = 0;
        virtual void CheckForGetDataErrors(SQLUSMALLINT in_columnNumber);
        // The return code of a read that did not end clean, posting 22002 or 01004 as it asks.
        SQLRETURN FinishGetDataResult(SQLUSMALLINT in_columnNumber, ConvertResult in_result);
        virtual std::uint64_t RegisterTruncatedCell(std::int64_t in_row, std::uint16_t in_column) = 0;
        virtual void PostPendingTruncationWarnings() = 0;

        // Refreshes the bound-column entries from the ARD; true when any column's set-up changed.
        bool UpdateBoundColumns(AppDescriptor& in_ard);
        // Builds or re-targets the converters of the bound columns after a change of bindings.
        void PrepareBoundColumnConverters();
        // Converts the bound cells of the row the result is on; a row status.
        SQLUSMALLINT FetchRow(std::uint64_t in_rowInRowset, SQLULEN in_bindType, std::int64_t in_bindOffset);
        // 07006 "DataConvNotSupported" (column set) unless the SQL type converts to the C type.
        void CheckForIllegalConversion(std::int16_t in_sqlType, std::int16_t in_cType, std::uint16_t in_columnNumber);
        bool IsVariablePath(std::uint16_t in_columnNumber, std::int16_t in_cType) const;
        std::int16_t DefaultCType(std::uint16_t in_columnNumber) const;

        Statement& m_statement;
        std::vector<ColumnInfo> m_columns;
        DSI::IResult& m_result;
        DiagManager& m_diagMgr;
        std::uint16_t m_columnCount = 0;
        std::uint16_t m_highestBoundRecord = 0;
        std::vector<BoundColumn> m_boundColumns;
        std::vector<GetDataColumn> m_getDataColumns;
        Location m_location = BEFORE_RESULT_SET;
        bool m_bookmarksEnabled;
        bool m_restrictedGetData;
        Support::TypeConversionInfo* m_typeConversionInfo;
        DSI::IConnection& m_dsiConnection;
        Support::SqlCDataPool* m_cDataPool;
        // The running driver's semantics (null without a driver), found once: the driver keeps
        // them for its whole life, which is longer than any cursor's.
        DSI::ODBCSemantics* m_semantics = nullptr;
        bool m_bindingsCached = false;
        DescriptorInstanceStamp m_ardStamp{};
        std::uint16_t m_lastGetDataColumn = 0;
        bool m_lastGetDataValid = true;
        bool m_getDataStarted = false;
        std::vector<std::uint8_t> m_getDataAllowed;
    };
}

#endif
