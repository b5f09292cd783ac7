// CellConverter and VariableWidthCellConverter: bind one result column (or output parameter) to
// its chunked source and, for character and binary values, to the output strategy chosen for the
// target C type. The cursor resets the converter before each value and drives its strategy.
#ifndef DROVO_ODBC_DATAPROCESSING_CELLCONVERTER_H
#define DROVO_ODBC_DATAPROCESSING_CELLCONVERTER_H

#include "ODBC/DataProcessing/DataAdaptor.h"
#include "ODBC/DataProcessing/OutputDataStrategy.h"

#include <cstdint>
#include <memory>

namespace Drovo::DSI
{
    class IConnection;
    class IResult;
}

namespace Drovo::Support
{
    class SqlCData;
    class SqlData;
}

namespace Drovo::ODBC
{
    class DiagManager;

    class CellConverter
    {
    public:
        CellConverter(DSI::IConnection& in_connection, std::unique_ptr<DataAdaptor> in_adaptor, DiagManager& in_diagMgr,
                      std::uint16_t in_number);
        virtual ~CellConverter() = default;

        CellConverter(const CellConverter&) = delete;
        CellConverter& operator=(const CellConverter&) = delete;

        DSI::IConnection& GetConnection() const { return m_dsiConnection; }
        DataAdaptor& GetAdaptor() const { return *m_adaptor; }
        DiagManager& GetDiagManager() const { return m_diagMgr; }
        std::uint16_t GetNumber() const { return m_number; }
        std::uint64_t GetCurrentRow() const { return m_currentRow; }
        void SetCurrentRow(std::uint64_t in_row) { m_currentRow = in_row; }
        void ResetSqlData(Support::SqlData& in_value) { m_adaptor->ResetSqlData(in_value); }

    protected:
        DSI::IConnection& m_dsiConnection;
        std::unique_ptr<DataAdaptor> m_adaptor;
        DiagManager& m_diagMgr;
        std::uint64_t m_currentRow = 0;
        std::uint16_t m_number;
    };

    class VariableWidthCellConverter : public CellConverter
    {
    public:
        // A result column: computes total lengths of truncated values when in_semanticsCheck is on
        // (bound columns) and the driver's semantics agree.
        static std::unique_ptr<VariableWidthCellConverter>
        ForResultColumn(DSI::IConnection& in_connection, DiagManager& in_diagMgr, std::uint16_t in_columnNumber,
                        DSI::IResult& in_result, bool in_semanticsCheck);

        // An output parameter whose value the data store writes into in_value.
        static std::unique_ptr<VariableWidthCellConverter> ForOutputParameter(DSI::IConnection& in_connection,
                                                                              DiagManager& in_diagMgr,
                                                                              std::uint16_t in_paramNumber,
                                                                              Support::SqlData& in_value);

        VariableWidthCellConverter(DSI::IConnection& in_connection, std::unique_ptr<DataAdaptor> in_adaptor,
                                   DiagManager& in_diagMgr, std::uint16_t in_number, bool in_computeTotalLength);
        ~VariableWidthCellConverter() override;

        // Points the strategy at in_target (null is ignored), first choosing a strategy when there
        // is none or the one there serves another C type. SQL_C_DEFAULT is the source type's
        // default C type.
        void Retarget(Support::SqlCData* in_target);
        // Builds the strategy for in_cType, replacing any earlier one.
        void ChooseOutputStrategy(std::int16_t in_cType);

        // Before a new value: adaptor and strategy start over.
        void ResetForNewValue();

        OutputDataStrategy* GetStrategy() const { return m_strategy.get(); }
        bool GetComputeTotalLength() const { return m_computeTotalLength; }

    private:
        std::unique_ptr<OutputDataStrategy> m_strategy;
        bool m_computeTotalLength;
    };
}

#endif
