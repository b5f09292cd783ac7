/*
 * Works out how a character or binary value reaches the application's buffer: copied as it is,
 * taken as binary, or sent through an encoding conversion. The two factory functions pair a
 * converter with its data source and fix, once, whether total lengths are computed. Retarget then
 * resolves the C type and has ChooseOutputStrategy build a strategy from that type, the source
 * metadata and the connection's encoding properties. The strategy refers back to its converter and
 * shares its adaptor, so ResetForNewValue must rewind both before another value is read. Until the
 * first Retarget with a non-null target there is no strategy.
 */
#include "ODBC/DataProcessing/CellConverter.h"

#include "DSI/Core/ODBCSemantics.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Interfaces/IResult.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "ODBC/DataProcessing/OutputDataAnsiBinaryStrategy.h"
#include "ODBC/DataProcessing/OutputDataCopyStrategy.h"
#include "ODBC/DataProcessing/OutputDataWStreamStrategy.h"
#include "ODBC/DataProcessing/OutputParamAdaptor.h"
#include "ODBC/DataProcessing/ResultSetAdaptor.h"
#include "ODBC/Driver/Driver.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Support/drovo_wstring.h"

namespace Drovo::ODBC
{
    namespace
    {
        // What ShouldComputeTotalLength is asked about.
        constexpr std::int32_t TOTAL_LENGTH_KIND_RESULT_COLUMN = 0;
        constexpr std::int32_t TOTAL_LENGTH_KIND_OUTPUT_PARAMETER = 1;

        // A property the connection doesn't have yields in_default, so callers choose the fallback
        // that suits them: UTF-8 for SQL_C_CHAR targets, the source's own encoding for binary
        // ones.
        Support::EncodingType ConnectionEncoding(DSI::IConnection& in_connection, std::int32_t in_property,
                                                 Support::EncodingType in_default)
        {
            const Support::AttributeData* value = in_connection.GetProperty(in_property);
            return (nullptr == value) ? in_default : static_cast<Support::EncodingType>(value->GetInt16Value());
        }

        bool IsCharacter(const Support::SqlTypeMetadata& in_metadata)
        {
            return in_metadata.IsCharacterType() || in_metadata.IsWideCharacterType();
        }
    }

    CellConverter::CellConverter(DSI::IConnection& in_connection, std::unique_ptr<DataAdaptor> in_adaptor,
                                 DiagManager& in_diagMgr, std::uint16_t in_number)
        : m_dsiConnection(in_connection), m_adaptor(std::move(in_adaptor)), m_diagMgr(in_diagMgr), m_number(in_number)
    {
    }

    // Without in_semanticsCheck the total length is not computed and the driver isn't asked at
    // all. With it, a missing Driver instance counts as a yes.
    std::unique_ptr<VariableWidthCellConverter>
    VariableWidthCellConverter::ForResultColumn(DSI::IConnection& in_connection, DiagManager& in_diagMgr,
                                                std::uint16_t in_columnNumber, DSI::IResult& in_result,
                                                bool in_semanticsCheck)
    {
        // Built before the semantics are asked, because they decide on the adaptor's metadata;
        // ownership moves to the converter only afterwards.
        auto adaptor =
            std::make_unique<ResultSetAdaptor>(*in_connection.GetSqlDataFactory(), in_result, in_columnNumber);
        bool computeTotalLength = false;
        if (in_semanticsCheck)
        {
            Driver* driver = Driver::GetDriver();
            computeTotalLength = (nullptr == driver) || driver->GetSemantics().ShouldComputeTotalLength(
                                                            TOTAL_LENGTH_KIND_RESULT_COLUMN, adaptor->GetMetadata());
        }
        return std::make_unique<VariableWidthCellConverter>(in_connection, std::move(adaptor), in_diagMgr,
                                                            in_columnNumber, computeTotalLength);
    }

    // Unlike a result column, an output parameter has no switch to skip the semantics: the total
    // length is computed unless an existing driver declines it.
    std::unique_ptr<VariableWidthCellConverter>
    VariableWidthCellConverter::ForOutputParameter(DSI::IConnection& in_connection, DiagManager& in_diagMgr,
                                                   std::uint16_t in_paramNumber, Support::SqlData& in_value)
    {
        auto adaptor = std::make_unique<OutputParamAdaptor>(in_value, in_paramNumber);
        Driver* driver = Driver::GetDriver();
        const bool computeTotalLength =
            (nullptr == driver) ||
            driver->GetSemantics().ShouldComputeTotalLength(TOTAL_LENGTH_KIND_OUTPUT_PARAMETER, adaptor->GetMetadata());
        return std::make_unique<VariableWidthCellConverter>(in_connection, std::move(adaptor), in_diagMgr,
                                                            in_paramNumber, computeTotalLength);
    }

    VariableWidthCellConverter::VariableWidthCellConverter(DSI::IConnection& in_connection,
                                                           std::unique_ptr<DataAdaptor> in_adaptor,
                                                           DiagManager& in_diagMgr, std::uint16_t in_number,
                                                           bool in_computeTotalLength)
        : CellConverter(in_connection, std::move(in_adaptor), in_diagMgr, in_number),
          m_computeTotalLength(in_computeTotalLength)
    {
    }

    VariableWidthCellConverter::~VariableWidthCellConverter() = default;

    // A null target returns early and leaves the current strategy and its target as they were.
    void VariableWidthCellConverter::Retarget(Support::SqlCData* in_target)
    {
        if (nullptr == in_target)
        {
            return;
        }
        std::int16_t cType = in_target->GetCType();
        // SQL_C_DEFAULT has to be resolved before the comparison below, since strategies are built
        // with, and compared by, a concrete C type. A connection without conversion rules of its
        // own falls back to the process-wide ones.
        if (SQL_C_DEFAULT == cType)
        {
            Support::TypeConversionInfo* info = m_dsiConnection.GetTypeConversionInfo();
            const Support::TypeConversionInfo& conversions =
                (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
            cType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
                conversions.GetCDefaultType(m_adaptor->GetMetadata()->GetZIVType()));
        }
        // The strategy survives a change of buffer with the same C type: going from one SQL_C_CHAR
        // target to another only replaces the target, while going from SQL_C_CHAR to SQL_C_WCHAR
        // builds a new strategy.
        if (!m_strategy || (m_strategy->GetCType() != cType))
        {
            ChooseOutputStrategy(cType);
        }
        m_strategy->SetTarget(in_target);
    }

    // Decides in this order: a binary target, then a binary source, then everything else as text.
    // The new strategy has no target yet, so a caller must set one before using it, as Retarget
    // does.
    void VariableWidthCellConverter::ChooseOutputStrategy(std::int16_t in_cType)
    {
        const Support::SqlTypeMetadata& source = *m_adaptor->GetMetadata();
        const Support::EncodingType sourceEncoding = source.GetEncoding();
        std::unique_ptr<OutputDataStrategy> strategy;
        if (SQL_C_BINARY == in_cType)
        {
            // Character data bound as binary is re-encoded only when this property exists and
            // equals 1; otherwise its bytes are delivered in the source encoding.
            const Support::AttributeData* enabled =
                m_dsiConnection.GetProperty(DSI::DSI_CONN_ENABLE_DEFAULT_ENCODING_FOR_BINARY_CONVERSION);
            if (IsCharacter(source) && (nullptr != enabled) && (1 == enabled->GetUInt32Value()))
            {
                // With the source encoding as the default, an unset encoding property makes both
                // sides equal, and the value then takes the plain binary strategy below instead of
                // a conversion.
                const Support::EncodingType targetEncoding =
                    ConnectionEncoding(m_dsiConnection,
                                       source.IsWideCharacterType() ? DSI::DSI_CONN_WIDE_STRING_DATA_ENCODING
                                                                    : DSI::DSI_CONN_STRING_DATA_ENCODING,
                                       sourceEncoding);
                if (targetEncoding != sourceEncoding)
                {
                    strategy = std::make_unique<OutputDataWStreamStrategy>(*this, in_cType, targetEncoding,
                                                                           m_computeTotalLength);
                }
            }
            if (!strategy)
            {
                strategy = std::make_unique<OutputDataAnsiBinaryStrategy>(*this, in_cType, m_computeTotalLength);
            }
        }
        else if (source.IsBinaryType())
        {
            strategy = std::make_unique<OutputDataAnsiBinaryStrategy>(*this, in_cType, m_computeTotalLength);
        }
        else
        {
            // Any C type other than SQL_C_CHAR also gets the driver manager's encoding here, but
            // hasTargetEncoding keeps types other than SQL_C_CHAR and SQL_C_WCHAR off the copy
            // path.
            const Support::EncodingType targetEncoding =
                (SQL_C_CHAR == in_cType)
                    ? ConnectionEncoding(m_dsiConnection, DSI::DSI_CONN_APP_CHAR_ENCODING, Support::ENC_UTF8)
                    : Support::drovo_wstring::GetDriverManagerEncoding();
            const bool hasTargetEncoding = (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType);
            // Copying is allowed only if the source bytes are already valid in the target
            // encoding. US-ASCII text bound as SQL_C_CHAR with a UTF-8 target qualifies although
            // the encodings differ, because ASCII bytes mean the same in UTF-8. A source that
            // isn't character data goes through the stream strategy even when its encoding
            // matches.
            const bool copyable =
                hasTargetEncoding && IsCharacter(source) &&
                ((sourceEncoding == targetEncoding) || ((Support::ENC_US_ASCII == sourceEncoding) &&
                                                        Support::EncodingInfo::IsAsciiCompatible(targetEncoding)));
            if (copyable)
            {
                strategy = CreateNewOutputDataCopyStrategy(*this, in_cType, m_computeTotalLength);
            }
            else
            {
                strategy =
                    std::make_unique<OutputDataWStreamStrategy>(*this, in_cType, targetEncoding, m_computeTotalLength);
            }
        }
        // The member is replaced only once the new strategy is complete, so an exception while
        // building it leaves the earlier strategy in place.
        m_strategy = std::move(strategy);
    }

    // The adaptor forgets the last value's remainder, which would otherwise still read 0 after a
    // fully read value and make the next one look finished. The strategy is optional here because
    // a reset may come before the first Retarget.
    void VariableWidthCellConverter::ResetForNewValue()
    {
        m_adaptor->Reset();
        if (m_strategy)
        {
            m_strategy->Reset();
        }
    }
}
