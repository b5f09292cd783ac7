/*
 * Translates ODBC type codes into ZIV codes and turns the outcome of a data conversion into a
 * diagnostic. Two tables built at compile time answer the type look-ups. A ConversionResult
 * carries a message key, a component and a conversion state; Check throws it or posts it to a
 * listener, taking the diagnostic state from STATE_MAPPINGS or, for a custom result, from the SQL
 * state it holds. The MAKE_ functions return references to one set of shared instances, and the
 * MAKE_NEW_ functions return heap copies of them. Results marked CONV_CUSTOM_CHECK depend on a
 * subclass's CheckCustom, so plain copying refuses them.
 */
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include "Support/Exceptions/SupportMessages.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/IWarningListener.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <utility>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The source name reported by refusals: stable across build trees, unlike __FILE__.
        constexpr const char* SOURCE_NAME = "Support/TypedDataWrapper/TypedDataWrapperDefns";

        // One pair of a sparse list. BuildOdbcTable spreads the pairs over a table indexed by ODBC
        // code, so the order of the rows does not matter as long as no code is listed twice.
        struct OdbcToZIV
        {
            std::int16_t m_odbcType;
            std::int32_t m_zivType;
        };

        // Two codes may share a ZIV code: 9 and 91 both give ZIV_SQL_TYPE_DATE, 10 and 92 the time
        // type, 11 and 93 the timestamp type, so the ODBC 2.x and 3.x date and time codes end at
        // the same type. Code -6 is unsigned in this list, whereas the C list below makes it
        // signed.
        constexpr OdbcToZIV ODBC_SQL_TYPES[] = {
            {1, ZIV_SQL_CHAR},
            {12, ZIV_SQL_VARCHAR},
            {-1, ZIV_SQL_LONGVARCHAR},
            {-8, ZIV_SQL_WCHAR},
            {-9, ZIV_SQL_WVARCHAR},
            {-10, ZIV_SQL_WLONGVARCHAR},
            {-7, ZIV_SQL_BIT},
            {-2, ZIV_SQL_BINARY},
            {-3, ZIV_SQL_VARBINARY},
            {-4, ZIV_SQL_LONGVARBINARY},
            {2, ZIV_SQL_NUMERIC},
            {3, ZIV_SQL_DECIMAL},
            {-6, ZIV_SQL_UTINYINT},
            {5, ZIV_SQL_SSMALLINT},
            {4, ZIV_SQL_SINTEGER},
            {-5, ZIV_SQL_SBIGINT},
            {7, ZIV_SQL_REAL},
            {6, ZIV_SQL_FLOAT},
            {8, ZIV_SQL_DOUBLE},
            {9, ZIV_SQL_TYPE_DATE},
            {91, ZIV_SQL_TYPE_DATE},
            {10, ZIV_SQL_TYPE_TIME},
            {92, ZIV_SQL_TYPE_TIME},
            {11, ZIV_SQL_TYPE_TIMESTAMP},
            {93, ZIV_SQL_TYPE_TIMESTAMP},
            {103, ZIV_SQL_INTERVAL_DAY},
            {108, ZIV_SQL_INTERVAL_DAY_TO_HOUR},
            {109, ZIV_SQL_INTERVAL_DAY_TO_MINUTE},
            {110, ZIV_SQL_INTERVAL_DAY_TO_SECOND},
            {104, ZIV_SQL_INTERVAL_HOUR},
            {111, ZIV_SQL_INTERVAL_HOUR_TO_MINUTE},
            {112, ZIV_SQL_INTERVAL_HOUR_TO_SECOND},
            {105, ZIV_SQL_INTERVAL_MINUTE},
            {113, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND},
            {102, ZIV_SQL_INTERVAL_MONTH},
            {106, ZIV_SQL_INTERVAL_SECOND},
            {101, ZIV_SQL_INTERVAL_YEAR},
            {107, ZIV_SQL_INTERVAL_YEAR_TO_MONTH},
            {-11, ZIV_SQL_GUID},
        };
        // Counts rows only. A row added or lost by accident stops the build, but a code listed
        // twice passes, and then the later row wins in BuildOdbcTable.
        static_assert(std::size(ODBC_SQL_TYPES) == 39);

        // The plain and the explicitly signed integer codes meet in one ZIV code: 5 and -15 both
        // give ZIV_C_SSHORT, 4 and -16 both give ZIV_C_SLONG. Code 99 is SQL_C_DEFAULT;
        // ZIV_C_DEFAULT therefore names no buffer layout yet, and the real C type still has to
        // come from the SQL type.
        constexpr OdbcToZIV ODBC_C_TYPES[] = {
            {1, ZIV_C_CHAR},
            {-7, ZIV_C_BIT},
            {-8, ZIV_C_WCHAR},
            {-2, ZIV_C_BINARY},
            {2, ZIV_C_NUMERIC},
            {-26, ZIV_C_STINYINT},
            {-28, ZIV_C_UTINYINT},
            // SQL_C_TINYINT is a signed char in ODBC; the C metadata factory and the type maps agree on it.
            {-6, ZIV_C_STINYINT},
            {-25, ZIV_C_SBIGINT},
            {-27, ZIV_C_UBIGINT},
            {-15, ZIV_C_SSHORT},
            {-17, ZIV_C_USHORT},
            {5, ZIV_C_SSHORT},
            {-16, ZIV_C_SLONG},
            {-18, ZIV_C_ULONG},
            {4, ZIV_C_SLONG},
            {7, ZIV_C_FLOAT},
            {8, ZIV_C_DOUBLE},
            {9, ZIV_C_TYPE_DATE},
            {91, ZIV_C_TYPE_DATE},
            {10, ZIV_C_TYPE_TIME},
            {92, ZIV_C_TYPE_TIME},
            {11, ZIV_C_TYPE_TIMESTAMP},
            {93, ZIV_C_TYPE_TIMESTAMP},
            {103, ZIV_C_INTERVAL_DAY},
            {108, ZIV_C_INTERVAL_DAY_TO_HOUR},
            {109, ZIV_C_INTERVAL_DAY_TO_MINUTE},
            {110, ZIV_C_INTERVAL_DAY_TO_SECOND},
            {104, ZIV_C_INTERVAL_HOUR},
            {111, ZIV_C_INTERVAL_HOUR_TO_MINUTE},
            {112, ZIV_C_INTERVAL_HOUR_TO_SECOND},
            {105, ZIV_C_INTERVAL_MINUTE},
            {113, ZIV_C_INTERVAL_MINUTE_TO_SECOND},
            {102, ZIV_C_INTERVAL_MONTH},
            {106, ZIV_C_INTERVAL_SECOND},
            {101, ZIV_C_INTERVAL_YEAR},
            {107, ZIV_C_INTERVAL_YEAR_TO_MONTH},
            {-11, ZIV_C_GUID},
            {99, ZIV_C_DEFAULT},
        };
        static_assert(std::size(ODBC_C_TYPES) == 39);

        // Runs during compilation for both tables. The listed codes go from -28 to 113, so the
        // offset must be at least 28 and the table must reach the slot of 113; an index outside
        // the table cannot be evaluated at compile time and stops the build.
        template <std::size_t N>
        constexpr OdbcTypeTable BuildOdbcTable(const OdbcToZIV (&in_entries)[N])
        {
            OdbcTypeTable table{};
            for (std::int32_t& entry : table)
            {
                // Every slot is filled before the pairs are placed, so a gap such as code 0, which
                // neither list contains, reads as ZIV_SQL_NOTYPE and not as whatever type a zero
                // would stand for.
                entry = ZIV_SQL_NOTYPE;
            }
            for (const OdbcToZIV& entry : in_entries)
            {
                // The offset moves negative codes to valid indexes: -28 lands at offset - 28 and
                // 113 at offset + 113. LookUp has to apply the same shift.
                table[static_cast<std::size_t>(entry.m_odbcType + ODBC_TYPE_TABLE_OFFSET)] = entry.m_zivType;
            }
            return table;
        }

        constexpr OdbcTypeTable ODBC_SQL_TABLE = BuildOdbcTable(ODBC_SQL_TYPES);
        constexpr OdbcTypeTable ODBC_C_TABLE = BuildOdbcTable(ODBC_C_TYPES);

        // Accepts any 16-bit code. Gaps in the table and codes beyond its ends give the same
        // answer, ZIV_SQL_NOTYPE, so a caller cannot tell the two cases apart.
        std::int32_t LookUp(const OdbcTypeTable& in_table, std::int16_t in_odbcType)
        {
            // The sum is formed in 32 bits, so even -32768 or 32767 cannot wrap round into the
            // table; the range check below then sees the true index.
            const std::int32_t index = in_odbcType + ODBC_TYPE_TABLE_OFFSET;
            if ((index < 0) || (index >= ODBC_TYPE_TABLE_SIZE))
            {
                return ZIV_SQL_NOTYPE;
            }
            return in_table[static_cast<std::size_t>(index)];
        }

        // The mapping of the states with a fixed diagnostic state, indexed by state.
        struct StateMapping
        {
            // Must equal the row's own position, which StateMappingsInOrder checks at compile
            // time.
            ConversionState m_state;
            // Handed out only when m_isMapped is true; in the other rows it is never read.
            DiagState m_diagState;
            // Decides the path in Check: true throws or posts an error, false posts a warning.
            bool m_isError;
            // False for the states without a fixed diagnostic state; MapConversionStateToDiagState
            // throws for them instead of answering.
            bool m_isMapped;
        };

        // Three rows are unmapped. Check handles CONV_NUMERIC_OUT_OF_RANGE and CONV_CUSTOM_STATE
        // itself before it consults the table, the first because its message needs row and column
        // parameters, the second because the result brings its own SQL state. For
        // CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION a caller can name the diagnostic state
        // through ProcessDiagError.
        constexpr StateMapping STATE_MAPPINGS[] = {
            {CONV_LOGIC_ERROR, DIAG_GENERAL_ERROR, true, true},
            {CONV_INVALID_DATETIME_FORMAT, DIAG_INVALID_DATETIME_FORMAT, true, true},
            {CONV_INVALID_DATETIME_VALUE, DIAG_INVALID_DATETIME_FORMAT, true, true},
            {CONV_DATETIME_FIELD_OVERFLOW, DIAG_DATETIME_FIELD_OVERFLOW, true, true},
            {CONV_INVALID_DATA, DIAG_GENERAL_ERROR, true, true},
            {CONV_NUMERIC_OUT_OF_RANGE, DIAG_NUMERIC_VAL_OUT_OF_RANGE, true, false},
            {CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, true, true},
            {CONV_STRING_RIGHT_TRUNCATION, DIAG_STR_RIGHT_TRUNC_WARNING, false, true},
            {CONV_STRING_RIGHT_TRUNCATION_ERROR, DIAG_STR_RIGHT_TRUNC_ERR, true, true},
            {CONV_FRACTIONAL_TRUNCATION, DIAG_FRACTIONAL_TRUNC, false, true},
            {CONV_INTERVAL_FIELD_OVERFLOW, DIAG_INTERVAL_FIELD_OVERFLOW, true, true},
            {CONV_INVALID_CHAR_VAL_FOR_CAST, DIAG_INVALID_CHAR_VAL_FOR_CAST, true, true},
            {CONV_OUT_OF_MEMORY, DIAG_MEM_MGMT_ERR, true, true},
            {CONV_NULL_IND_PTR_NOT_SUPPLIED, DIAG_IND_VAR_REQUIRED, true, true},
            {CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, DIAG_GENERAL_ERROR, true, false},
            {CONV_CUSTOM_STATE, DIAG_GENERAL_ERROR, true, false},
        };
        // Together with the order check below this guarantees one row for each value from 0 to
        // CONV_CUSTOM_STATE, which is what lets the mapping index the array without a search.
        static_assert(std::size(STATE_MAPPINGS) == CONV_CUSTOM_STATE + 1);

        // Compares each row's state with its position. Swapping two rows, or inserting a state in
        // the enumeration but not here, would otherwise give a state its neighbour's diagnostic
        // without any sign of it.
        constexpr bool StateMappingsInOrder()
        {
            for (std::size_t i = 0; i < std::size(STATE_MAPPINGS); ++i)
            {
                if (static_cast<std::size_t>(STATE_MAPPINGS[i].m_state) != i)
                {
                    return false;
                }
            }
            return true;
        }
        static_assert(StateMappingsInOrder());

        constexpr const char* SLICING_TEXT =
            "Slicing a ConversionResult using CONV_CUSTOM_CHECK. Use ConversionResult(const ConversionResult&, "
            "AllowCustomCheck) instead";

        // Guards the copies that produce a plain ConversionResult. Such a copy of a subclass
        // object loses the CheckCustom override but would keep CONV_CUSTOM_CHECK, and its next
        // Check would end in the base CheckCustom, which aborts. Stopping at the copy shows where
        // the slicing happened; in_function names that place.
        void RefuseCustomCheck(const ConversionResult& in_other, const char* in_function)
        {
            if (CONV_CUSTOM_CHECK == in_other.GetConversionState())
            {
                drovo_abort(in_function, __FILE__, __LINE__, "Assertion Failed: %s", SLICING_TEXT);
            }
        }

        // A result raised by its catalogue row; the conversion state decides the diagnostic state.
        template <typename Id>
        ConversionResult FromRow(Id in_id, ConversionState in_state)
        {
            const auto& row = RowOf(in_id);
            return ConversionResult(row.Key(), false, row.m_component, in_state, 0);
        }

        // Only for the three states that carry a detail: fractional truncation, interval field
        // overflow and numeric out of range. The constructor it uses sets the component to
        // SUPPORT_ERROR and does not take it from the row.
        ConversionResult WithInfo(SupportMessage in_id, ConversionState in_state, std::int32_t in_info)
        {
            return ConversionResult(RowOf(in_id).Key(), in_state, in_info);
        }

        // The shared instances, built once on first use and never changed afterwards.
        struct SharedResults
        {
            // PickByInfo uses the info value itself as index into the three-element arrays, so
            // their order here must follow the numeric values of the info constants. The two
            // precision results reuse CONV_INTERVAL_FIELD_OVERFLOW with a message of their own,
            // and since they come from FromRow their overflow detail remains OVERFLOW_UNKNOWN.
            SharedResults()
                : m_convLogicError(FromRow(SupportMessage::ConvLogicError, CONV_LOGIC_ERROR)),
                  m_invalidDatetimeFormat(FromRow(SupportMessage::InvalidDatetimeFormat, CONV_INVALID_DATETIME_FORMAT)),
                  m_invalidDatetimeValue(FromRow(SupportMessage::InvalidDatetimeValue, CONV_INVALID_DATETIME_VALUE)),
                  m_datetimeFieldOverflow(FromRow(SupportMessage::DatetimeFieldOverflow, CONV_DATETIME_FIELD_OVERFLOW)),
                  m_convInvalidData(FromRow(SupportMessage::ConvInvalidData, CONV_INVALID_DATA)),
                  m_numericOutOfRange{
                      WithInfo(SupportMessage::NumericValOutOfRange, CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_TOO_LARGE),
                      WithInfo(SupportMessage::NumericValOutOfRange, CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_TOO_SMALL),
                      WithInfo(SupportMessage::NumericValOutOfRange, CONV_NUMERIC_OUT_OF_RANGE, OVERFLOW_UNKNOWN)},
                  m_invalidMultiFieldIntervalConversion(FromRow(SupportMessage::InvalidMultiFieldIntervalConversion,
                                                                CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION)),
                  m_stringRightTruncation(FromRow(SupportMessage::StrRightTrunc, CONV_STRING_RIGHT_TRUNCATION)),
                  m_stringRightTruncationError(
                      FromRow(SupportMessage::StrRightTruncErr, CONV_STRING_RIGHT_TRUNCATION_ERROR)),
                  m_fractionalTruncation{
                      WithInfo(SupportMessage::FractionalTrunc, CONV_FRACTIONAL_TRUNCATION, TRUNCATION_ROUNDED_UP),
                      WithInfo(SupportMessage::FractionalTrunc, CONV_FRACTIONAL_TRUNCATION, TRUNCATION_ROUNDED_DOWN),
                      WithInfo(SupportMessage::FractionalTrunc, CONV_FRACTIONAL_TRUNCATION, TRUNCATION_UNKNOWN)},
                  m_intervalFieldOverflow{
                      WithInfo(SupportMessage::IntervalFieldOverflow, CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_TOO_LARGE),
                      WithInfo(SupportMessage::IntervalFieldOverflow, CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_TOO_SMALL),
                      WithInfo(SupportMessage::IntervalFieldOverflow, CONV_INTERVAL_FIELD_OVERFLOW, OVERFLOW_UNKNOWN)},
                  m_invalidFractionalPrecision(
                      FromRow(SupportMessage::InvalidFractionalPrecision, CONV_INTERVAL_FIELD_OVERFLOW)),
                  m_invalidLeadingPrecision(
                      FromRow(SupportMessage::InvalidLeadingPrecision, CONV_INTERVAL_FIELD_OVERFLOW)),
                  m_invalidCharValForCast(
                      FromRow(SupportMessage::InvalidCharValForCast, CONV_INVALID_CHAR_VAL_FOR_CAST)),
                  m_outOfMemory(FromRow(SupportMessage::OutOfMemoryError, CONV_OUT_OF_MEMORY)),
                  // Posted as its own text, as the ODBC layer posts it.
                  m_nullIndPtrNotSupplied(RowOf(UpperLayerMessage::NullIndPtrNotSupplied).Key(), true,
                                          RowOf(UpperLayerMessage::NullIndPtrNotSupplied).m_component,
                                          CONV_NULL_IND_PTR_NOT_SUPPLIED, 0),
                  m_dsiInvalidMultiFieldIntervalConversion(
                      FromRow(UpperLayerMessage::InvalidMultiFieldIntervalConversion,
                              CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION))
            {
            }

            ConversionResult m_convLogicError;
            ConversionResult m_invalidDatetimeFormat;
            ConversionResult m_invalidDatetimeValue;
            ConversionResult m_datetimeFieldOverflow;
            ConversionResult m_convInvalidData;
            // Index 0 is too large, 1 too small and 2 unknown; the interval array below has the
            // same order.
            ConversionResult m_numericOutOfRange[3];
            ConversionResult m_invalidMultiFieldIntervalConversion;
            ConversionResult m_stringRightTruncation;
            ConversionResult m_stringRightTruncationError;
            // Index 0 is rounded up, 1 rounded down and 2 unknown.
            ConversionResult m_fractionalTruncation[3];
            ConversionResult m_intervalFieldOverflow[3];
            ConversionResult m_invalidFractionalPrecision;
            ConversionResult m_invalidLeadingPrecision;
            ConversionResult m_invalidCharValForCast;
            // Once the set exists, MAKE_OUT_OF_MEMORY returns a reference and allocates nothing;
            // MAKE_NEW_OUT_OF_MEMORY still needs heap space for its copy.
            ConversionResult m_outOfMemory;
            // The one preformatted instance of the set, so it is posted or thrown with native
            // error code -1.
            ConversionResult m_nullIndPtrNotSupplied;
            // Its state is unmapped, so Check on it ends in the SupportException thrown by
            // MapConversionStateToDiagState.
            ConversionResult m_dsiInvalidMultiFieldIntervalConversion;
        };

        // The language makes the first call build the set exactly once, even when threads race for
        // it. The set is never deleted, so references from the MAKE_ functions stay valid until
        // the process ends, including during static destruction.
        const SharedResults& Shared()
        {
            static const SharedResults& s_results = *new const SharedResults();
            return s_results;
        }

        // 0, 1 or 2 select an instance; anything else is the caller's mistake.
        const ConversionResult& PickByInfo(const ConversionResult (&in_instances)[3], std::int32_t in_info,
                                           const char* in_argumentName)
        {
            // The check comes before the indexing because the info value arrives as a plain
            // integer from the caller. For example, 2 selects the unknown variant, while 3 or -1
            // throws InvalidArgumentException naming the argument.
            if ((in_info < 0) || (in_info > 2))
            {
                DROVO_THROW(InvalidArgumentException(
                    SupportError(DV_ERR_INVALID_ARG_PARAM),
                    std::vector<drovo_wstring>{drovo_wstring(in_argumentName), drovo_wstring(SOURCE_NAME),
                                               NumberConverter::ConvertInt32ToWString(__LINE__)}));
            }
            return in_instances[in_info];
        }

        // Uses the refusing copy constructor, which is no obstacle here because none of the shared
        // results has the state CONV_CUSTOM_CHECK. The copy belongs to the caller and may be
        // changed without touching the shared instance.
        AutoPtr<ConversionResult> NewCopy(const ConversionResult& in_shared)
        {
            return AutoPtr<ConversionResult>(new ConversionResult(in_shared));
        }
    }

    const OdbcTypeTable& GetOdbcSqlTypeToZIVTable()
    {
        return ODBC_SQL_TABLE;
    }

    const OdbcTypeTable& GetOdbcCTypeToZIVTable()
    {
        return ODBC_C_TABLE;
    }

    // Driver-specific codes from 0x4000 upwards have no entry in the list, so a caller has to
    // handle them before it relies on this answer.
    std::int32_t GetZIVTypeForOdbcSqlType(std::int16_t in_odbcType)
    {
        return LookUp(ODBC_SQL_TABLE, in_odbcType);
    }

    std::int32_t GetZIVTypeForOdbcCType(std::int16_t in_odbcCType)
    {
        return LookUp(ODBC_C_TABLE, in_odbcCType);
    }

    // Either sets both outputs or does not return normally, so callers need not test for a partial
    // answer. As an example, CONV_STRING_RIGHT_TRUNCATION gives DIAG_STR_RIGHT_TRUNC_WARNING with
    // out_isError false, while CONV_STRING_RIGHT_TRUNCATION_ERROR gives DIAG_STR_RIGHT_TRUNC_ERR
    // with true.
    void MapConversionStateToDiagState(ConversionState in_state, DiagState& out_diagState, bool& out_isError)
    {
        // The state is used as an array index below, so a value outside the enumeration must stop
        // here. CONV_CUSTOM_CHECK also lies outside this range, because the table's rows already
        // take up every value in it; Check therefore dispatches that state before it asks for a
        // mapping.
        if ((in_state < CONV_LOGIC_ERROR) || (in_state > CONV_CUSTOM_STATE))
        {
            drovo_abort(__func__, __FILE__, __LINE__, "Should never get here.");
        }
        const StateMapping& mapping = STATE_MAPPINGS[in_state];
        // Thrown before either output is written, so the caller's variables keep their values.
        if (!mapping.m_isMapped)
        {
            DROVO_THROW(SupportException(SupportError(DV_ERR_DATA_CONV_ALG_ERROR)));
        }
        out_diagState = mapping.m_diagState;
        out_isError = mapping.m_isError;
    }

    // A caller that supplies its own SQL state gets CONV_CUSTOM_STATE, and Check then reports
    // m_customState without using the mapping table. The one special case is the
    // numeric-out-of-range key, for which Check adds row and column parameters.
    ConversionResult::ConversionResult(const drovo_wstring& in_messageKey, bool in_isPreformatted,
                                       std::int32_t in_componentId, const SQLState& in_customState,
                                       std::int64_t in_auxiliaryValue)
        : m_messageKey(in_messageKey), m_isPreformatted(in_isPreformatted), m_componentId(in_componentId),
          m_conversionState(CONV_CUSTOM_STATE), m_overflowInfo(OVERFLOW_UNKNOWN),
          m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_customState(in_customState),
          m_auxiliaryValue(in_auxiliaryValue)
    {
    }

    // Same result as the copying form, but the caller's key is moved from and should not be read
    // afterwards.
    ConversionResult::ConversionResult(drovo_wstring&& io_messageKey, bool in_isPreformatted,
                                       std::int32_t in_componentId, const SQLState& in_customState,
                                       std::int64_t in_auxiliaryValue)
        : m_messageKey(std::move(io_messageKey)), m_isPreformatted(in_isPreformatted), m_componentId(in_componentId),
          m_conversionState(CONV_CUSTOM_STATE), m_overflowInfo(OVERFLOW_UNKNOWN),
          m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_customState(in_customState),
          m_auxiliaryValue(in_auxiliaryValue)
    {
    }

    // For a result whose diagnostic state follows from the conversion state. m_customState is left
    // default-constructed, so passing CONV_CUSTOM_STATE here would leave nothing meaningful to
    // report. The overflow and truncation details stay unknown; the constructor taking in_info
    // sets them.
    ConversionResult::ConversionResult(const drovo_wstring& in_messageKey, bool in_isPreformatted,
                                       std::int32_t in_componentId, ConversionState in_conversionState,
                                       std::int64_t in_auxiliaryValue)
        : m_messageKey(in_messageKey), m_isPreformatted(in_isPreformatted), m_componentId(in_componentId),
          m_conversionState(in_conversionState), m_overflowInfo(OVERFLOW_UNKNOWN),
          m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_auxiliaryValue(in_auxiliaryValue)
    {
    }

    // Takes over the key's storage; otherwise the same rules as for the copying form above.
    ConversionResult::ConversionResult(drovo_wstring&& io_messageKey, bool in_isPreformatted,
                                       std::int32_t in_componentId, ConversionState in_conversionState,
                                       std::int64_t in_auxiliaryValue)
        : m_messageKey(std::move(io_messageKey)), m_isPreformatted(in_isPreformatted), m_componentId(in_componentId),
          m_conversionState(in_conversionState), m_overflowInfo(OVERFLOW_UNKNOWN),
          m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_auxiliaryValue(in_auxiliaryValue)
    {
    }

    // The meaning of in_info depends on the state: a truncation detail for
    // CONV_FRACTIONAL_TRUNCATION, an overflow detail for the two overflow states. The other member
    // keeps its unknown value, so CONV_NUMERIC_OUT_OF_RANGE with OVERFLOW_TOO_SMALL still has
    // TRUNCATION_UNKNOWN. The value itself is stored without a range check.
    ConversionResult::ConversionResult(const drovo_wstring& in_messageKey, ConversionState in_conversionState,
                                       std::int32_t in_info)
        : m_messageKey(in_messageKey), m_isPreformatted(false), m_componentId(SUPPORT_ERROR),
          m_conversionState(in_conversionState), m_overflowInfo(OVERFLOW_UNKNOWN),
          m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_auxiliaryValue(0)
    {
        // All states are listed and there is no default label, so a compiler that warns about
        // unhandled enumerators will point here when a state is added.
        switch (in_conversionState)
        {
            case CONV_FRACTIONAL_TRUNCATION:
                m_fractionalTruncationInfo = in_info;
                break;
            case CONV_INTERVAL_FIELD_OVERFLOW:
            case CONV_NUMERIC_OUT_OF_RANGE:
                m_overflowInfo = in_info;
                break;
            case CONV_LOGIC_ERROR:
            case CONV_INVALID_DATETIME_FORMAT:
            case CONV_INVALID_DATETIME_VALUE:
            case CONV_DATETIME_FIELD_OVERFLOW:
            case CONV_INVALID_DATA:
            case CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION:
            case CONV_STRING_RIGHT_TRUNCATION:
            case CONV_STRING_RIGHT_TRUNCATION_ERROR:
            case CONV_INVALID_CHAR_VAL_FOR_CAST:
            case CONV_OUT_OF_MEMORY:
            case CONV_NULL_IND_PTR_NOT_SUPPLIED:
            case CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION:
            case CONV_CUSTOM_STATE:
            case CONV_CUSTOM_CHECK:
                // These states have no detail to store, so pairing one of them with in_info is
                // treated as an invalid value.
                DROVO_INVALID_ENUM(in_conversionState);
        }
    }

    // The members first get harmless values, then the source is checked, and only then are its
    // fields copied. An object that must keep CONV_CUSTOM_CHECK, such as the base part of a
    // subclass being copied, has to use the overload with the AllowCustomCheck tag.
    ConversionResult::ConversionResult(const ConversionResult& in_other)
        : m_isPreformatted(false), m_componentId(0), m_conversionState(CONV_LOGIC_ERROR),
          m_overflowInfo(OVERFLOW_UNKNOWN), m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_auxiliaryValue(0)
    {
        RefuseCustomCheck(in_other, "Drovo::Support::ConversionResult::ConversionResult");
        CopyFields(in_other);
    }

    // The tag is the caller's statement that CheckCustom remains available in the object being
    // built, as when a subclass copies its base part. Without that override, a later Check on a
    // CONV_CUSTOM_CHECK result aborts.
    ConversionResult::ConversionResult(const ConversionResult& in_other, AllowCustomCheck)
        : m_isPreformatted(false), m_componentId(0), m_conversionState(CONV_LOGIC_ERROR),
          m_overflowInfo(OVERFLOW_UNKNOWN), m_fractionalTruncationInfo(TRUNCATION_UNKNOWN), m_auxiliaryValue(0)
    {
        CopyFields(in_other);
    }

    // Only the key is really moved; the other fields are copied, so the source keeps its state and
    // codes but its key is unspecified. Treat it as fit for assignment or destruction only.
    ConversionResult::ConversionResult(ConversionResult&& io_other) noexcept
        : m_messageKey(std::move(io_other.m_messageKey)), m_isPreformatted(io_other.m_isPreformatted),
          m_componentId(io_other.m_componentId), m_conversionState(io_other.m_conversionState),
          m_overflowInfo(io_other.m_overflowInfo), m_fractionalTruncationInfo(io_other.m_fractionalTruncationInfo),
          m_customState(io_other.m_customState), m_auxiliaryValue(io_other.m_auxiliaryValue)
    {
    }

    // The refusal comes before anything is written, so the target is still intact when it is
    // reported. It also precedes the self-assignment test, so assigning a CONV_CUSTOM_CHECK object
    // to itself is refused too.
    ConversionResult& ConversionResult::operator=(const ConversionResult& in_other)
    {
        RefuseCustomCheck(in_other, "Drovo::Support::ConversionResult::operator=");
        if (this != &in_other)
        {
            CopyFields(in_other);
        }
        return *this;
    }

    ConversionResult& ConversionResult::operator=(ConversionResult&& io_other) noexcept
    {
        // Without this test a self-move would move the key onto itself and could lose its text.
        if (this != &io_other)
        {
            m_messageKey = std::move(io_other.m_messageKey);
            m_isPreformatted = io_other.m_isPreformatted;
            m_componentId = io_other.m_componentId;
            m_conversionState = io_other.m_conversionState;
            m_overflowInfo = io_other.m_overflowInfo;
            m_fractionalTruncationInfo = io_other.m_fractionalTruncationInfo;
            m_customState = io_other.m_customState;
            m_auxiliaryValue = io_other.m_auxiliaryValue;
        }
        return *this;
    }

    // The assignment counterpart of the AllowCustomCheck constructor. The target takes over
    // CONV_CUSTOM_CHECK along with the other fields, so it must be an object whose class overrides
    // CheckCustom.
    void ConversionResult::AssignAllowingCustomCheck(const ConversionResult& in_other)
    {
        if (this != &in_other)
        {
            CopyFields(in_other);
        }
    }

    // The single place that lists the fields for copying; both copy constructors and both copying
    // assignments rely on it. A new field has to be added here and in the two move operations,
    // which list the fields themselves. The method makes no state check, so each caller decides
    // whether CONV_CUSTOM_CHECK is acceptable.
    void ConversionResult::CopyFields(const ConversionResult& in_other)
    {
        m_messageKey = in_other.m_messageKey;
        m_isPreformatted = in_other.m_isPreformatted;
        m_componentId = in_other.m_componentId;
        m_conversionState = in_other.m_conversionState;
        m_overflowInfo = in_other.m_overflowInfo;
        m_fractionalTruncationInfo = in_other.m_fractionalTruncationInfo;
        m_customState = in_other.m_customState;
        m_auxiliaryValue = in_other.m_auxiliaryValue;
    }

    ConversionResult::~ConversionResult() = default;

    // The caller owns the returned object. It is made by the refusing copy constructor and is a
    // plain ConversionResult, so running this version on a result with CONV_CUSTOM_CHECK aborts; a
    // subclass using that state needs a Clone of its own.
    ConversionResult* ConversionResult::Clone() const
    {
        return new ConversionResult(*this);
    }

    // Reached from Check when the state is CONV_CUSTOM_CHECK. This version exists only to abort,
    // since the base has no check to carry out; the override's return value becomes that of Check,
    // so it should follow the same meaning: true for an error, false for a warning.
    bool ConversionResult::CheckCustom(IWarningListener*, std::int32_t, std::int64_t, bool) const
    {
        drovo_abort("Drovo::Support::ConversionResult::CheckCustom", __FILE__, __LINE__, "Assertion Failed: %s",
                    "CONV_CUSTOM_CHECK set on a ConversionResult instance which did not override this method.");
    }

    // Returns true when an error was posted and false when only a warning was; with
    // in_throwOnError errors leave as ErrorException instead. The tests run in a fixed order:
    // subclass check, numeric overflow, custom state, then the mapped states. The first three must
    // come first because MapConversionStateToDiagState either aborts or throws for their states.
    // The listener may be absent only when an error is certain to be thrown, since warnings are
    // posted in either mode.
    bool ConversionResult::Check(IWarningListener* in_warningListener, std::int32_t in_column, std::int64_t in_row,
                                 bool in_throwOnError) const
    {
        if (CONV_CUSTOM_CHECK == m_conversionState)
        {
            return CheckCustom(in_warningListener, in_column, in_row, in_throwOnError);
        }

        // A result with its own SQL state but the catalogue's numeric-out-of-range key uses the
        // same message, so it needs the same two parameters. It is recognised by comparing the key
        // text, and it keeps its m_customState when reported.
        const bool isCustomOverflow =
            (CONV_CUSTOM_STATE == m_conversionState) && (m_messageKey == NumericValOutOfRangeKey());
        if ((CONV_NUMERIC_OUT_OF_RANGE == m_conversionState) || isCustomOverflow)
        {
            // Row and column are filled into the message when the key is resolved. A preformatted
            // text is already final and has no place for them, so the combination is refused.
            if (m_isPreformatted)
            {
                drovo_abort("Drovo::Support::ConversionResult::Check", __FILE__, __LINE__, "Assertion Failed: %s",
                            "!this->isPreformatted");
            }
            // Column first, then row, and 0 stands for not known: column 3 with row 0 gives the
            // parameters 3 and Unknown. The numeric values are still passed separately to the
            // exception or listener, where 0 stays 0.
            const std::vector<drovo_wstring> parameters{
                (0 == in_column) ? UnknownParameterText() : NumberConverter::ConvertInt32ToWString(in_column),
                (0 == in_row) ? UnknownParameterText() : NumberConverter::ConvertIntNativeToWString(in_row)};

            if (isCustomOverflow)
            {
                if (in_throwOnError)
                {
                    DROVO_THROW(
                        ErrorException(m_customState, m_componentId, m_messageKey, parameters, in_row, in_column));
                }
                // Past this point the error is posted and not thrown, so a listener is required.
                DROVO_ASSERT(in_warningListener);
                LocalizableParamList list;
                for (const drovo_wstring& parameter : parameters)
                {
                    list.Add(parameter);
                }
                in_warningListener->PostError(m_customState, m_componentId, m_messageKey, list, in_row, in_column);
            }
            else
            {
                // This branch has the state CONV_NUMERIC_OUT_OF_RANGE, whose diagnostic state is
                // named directly because its table row is marked unmapped.
                if (in_throwOnError)
                {
                    DROVO_THROW(ErrorException(DIAG_NUMERIC_VAL_OUT_OF_RANGE, m_componentId, m_messageKey, parameters,
                                               in_row, in_column));
                }
                DROVO_ASSERT(in_warningListener);
                LocalizableParamList list;
                for (const drovo_wstring& parameter : parameters)
                {
                    list.Add(parameter);
                }
                in_warningListener->PostError(DIAG_NUMERIC_VAL_OUT_OF_RANGE, m_componentId, m_messageKey, list, in_row,
                                              in_column);
            }
            return true;
        }

        if (CONV_CUSTOM_STATE == m_conversionState)
        {
            // With in_throwOnError this call does not return; otherwise the error has been posted
            // and true tells the caller so.
            ProcessError(in_warningListener, in_column, in_row, in_throwOnError);
            return true;
        }

        // Both starting values are replaced by the mapping, which does not return normally unless
        // it has set them.
        DiagState diagState = DIAG_GENERAL_ERROR;
        bool isError = true;
        MapConversionStateToDiagState(m_conversionState, diagState, isError);
        if (isError)
        {
            // The diagnostic state is passed by address because ReportError takes a null pointer
            // to mean the custom SQL state.
            ReportError(in_warningListener, &diagState, in_column, in_row, in_throwOnError);
            return true;
        }

        // A warning is posted even when errors are to be thrown.
        DROVO_ASSERT(in_warningListener);
        // As with errors, a preformatted text goes out with native code -1 in place of a component
        // and key look-up.
        if (m_isPreformatted)
        {
            in_warningListener->PostPreformattedWarning(diagState, -1, m_messageKey, in_row, in_column);
        }
        else
        {
            in_warningListener->PostWarning(diagState, m_componentId, m_messageKey, in_row, in_column);
        }
        // Reached only for CONV_STRING_RIGHT_TRUNCATION and CONV_FRACTIONAL_TRUNCATION, the two
        // mapped rows that are not errors.
        return false;
    }

    // Reports with the SQL state held by the result. Unlike Check, it adds no row and column
    // parameters to the message, even for the numeric-out-of-range key.
    void ConversionResult::ProcessError(IWarningListener* in_warningListener, std::int32_t in_column,
                                        std::int64_t in_row, bool in_throwOnError) const
    {
        // In any other state m_customState need not have been set, and the report would carry a
        // default SQL state.
        if (CONV_CUSTOM_STATE != m_conversionState)
        {
            drovo_abort("Drovo::Support::ConversionResult::ProcessError", __FILE__, __LINE__, "Assertion Failed: %s",
                        "CONV_CUSTOM_STATE == this->conversionState");
        }
        ReportError(in_warningListener, nullptr, in_column, in_row, in_throwOnError);
    }

    // Lets the caller choose the diagnostic state and ignores the conversion state altogether, so
    // it also serves results whose state has no fixed mapping. It always reports an error, even
    // for a state that Check would treat as a warning.
    void ConversionResult::ProcessDiagError(IWarningListener* in_warningListener, DiagState in_diagState,
                                            std::int32_t in_column, std::int64_t in_row, bool in_throwOnError) const
    {
        ReportError(in_warningListener, &in_diagState, in_column, in_row, in_throwOnError);
    }

    // The common end of all error paths except numeric overflow in Check. Two choices make four
    // forms, each both thrown and posted: in_diagState or, when it is null, m_customState; and a
    // finished text with code -1 or a component with a message key. The pointer is used only
    // during the call, so callers may pass the address of a local.
    void ConversionResult::ReportError(IWarningListener* in_warningListener, const DiagState* in_diagState,
                                       std::int32_t in_column, std::int64_t in_row, bool in_throwOnError) const
    {
        // Every path in this block throws, so the listener is not touched and may be null in this
        // mode.
        if (in_throwOnError)
        {
            // A preformatted text travels with native error code -1, as it is posted.
            if (nullptr != in_diagState)
            {
                if (m_isPreformatted)
                {
                    DROVO_THROW(
                        ErrorException(*in_diagState, LocalizableDiagnostic(m_messageKey, -1), in_row, in_column));
                }
                DROVO_THROW(ErrorException(*in_diagState, m_componentId, m_messageKey, in_row, in_column));
            }
            if (m_isPreformatted)
            {
                DROVO_THROW(ErrorException(m_customState, LocalizableDiagnostic(m_messageKey, -1), in_row, in_column));
            }
            DROVO_THROW(ErrorException(m_customState, m_componentId, m_messageKey, in_row, in_column));
        }

        // Only the posting mode uses the listener, which is why it is checked here and not on
        // entry.
        DROVO_ASSERT(in_warningListener);
        if (nullptr != in_diagState)
        {
            if (m_isPreformatted)
            {
                in_warningListener->PostPreformattedError(*in_diagState, -1, m_messageKey, in_row, in_column);
            }
            else
            {
                in_warningListener->PostError(*in_diagState, m_componentId, m_messageKey, in_row, in_column);
            }
            // Ends the mapped case; what follows is for the custom SQL state only.
            return;
        }
        if (m_isPreformatted)
        {
            in_warningListener->PostPreformattedError(m_customState, -1, m_messageKey, in_row, in_column);
        }
        else
        {
            in_warningListener->PostError(m_customState, m_componentId, m_messageKey, in_row, in_column);
        }
    }

    // Taken from the same catalogue row as the shared numeric results, so the comparison in Check
    // still matches if the row's key changes. Built once and never deleted, which spares Check a
    // new string on every call.
    const drovo_wstring& ConversionResult::NumericValOutOfRangeKey()
    {
        static const drovo_wstring& s_key = *new const drovo_wstring(RowOf(SupportMessage::NumericValOutOfRange).Key());
        return s_key;
    }

    // Stands in for a row or column given as 0 in the numeric-out-of-range message.
    const drovo_wstring& ConversionResult::UnknownParameterText()
    {
        static const drovo_wstring& s_text = *new const drovo_wstring("Unknown");
        return s_text;
    }

// One line per shared result; the fractional-precision result has no heap-copy form.
#define DROVO_SHARED_RESULT(NAME, MEMBER)                                                                              \
    const ConversionResult& ConversionResult::MAKE_##NAME()                                                            \
    {                                                                                                                  \
        return Shared().MEMBER;                                                                                        \
    }
// MAKE_ returns the shared instance, which must not be deleted; MAKE_NEW_ returns a separate
// object owned by the AutoPtr. Use the second where the receiver takes ownership.
#define DROVO_SHARED_RESULT_WITH_COPY(NAME, MEMBER)                                                                    \
    DROVO_SHARED_RESULT(NAME, MEMBER)                                                                                  \
    AutoPtr<ConversionResult> ConversionResult::MAKE_NEW_##NAME()                                                      \
    {                                                                                                                  \
        return NewCopy(MAKE_##NAME());                                                                                 \
    }
// The info-taking results pick among three instances by the info value.
#define DROVO_SHARED_RESULT_BY_INFO(NAME, MEMBER, INFO)                                                                \
    const ConversionResult& ConversionResult::MAKE_##NAME(std::int32_t INFO)                                           \
    {                                                                                                                  \
        return PickByInfo(Shared().MEMBER, INFO, #INFO);                                                               \
    }                                                                                                                  \
    AutoPtr<ConversionResult> ConversionResult::MAKE_NEW_##NAME(std::int32_t INFO)                                     \
    {                                                                                                                  \
        return NewCopy(MAKE_##NAME(INFO));                                                                             \
    }

    // Each line defines functions that the class must declare under the same names. For the
    // info-taking ones the last macro argument is both the parameter's name and, as text, the
    // argument name in PickByInfo's exception, so renaming it changes that message. The macros are
    // undefined straight after the list to keep them out of any later code.
    DROVO_SHARED_RESULT_WITH_COPY(CONV_LOGIC_ERROR, m_convLogicError)
    DROVO_SHARED_RESULT_WITH_COPY(INVALID_DATETIME_FORMAT, m_invalidDatetimeFormat)
    DROVO_SHARED_RESULT_WITH_COPY(INVALID_DATETIME_VALUE, m_invalidDatetimeValue)
    DROVO_SHARED_RESULT_WITH_COPY(DATETIME_FIELD_OVERFLOW, m_datetimeFieldOverflow)
    DROVO_SHARED_RESULT_WITH_COPY(CONV_INVALID_DATA, m_convInvalidData)
    DROVO_SHARED_RESULT_BY_INFO(NUMERIC_OUT_OF_RANGE, m_numericOutOfRange, in_overflowInfo)
    DROVO_SHARED_RESULT_WITH_COPY(INVALID_MULTI_FIELD_INTERVAL_CONVERSION, m_invalidMultiFieldIntervalConversion)
    DROVO_SHARED_RESULT_WITH_COPY(STRING_RIGHT_TRUNCATION, m_stringRightTruncation)
    DROVO_SHARED_RESULT_WITH_COPY(STRING_RIGHT_TRUNCATION_ERROR, m_stringRightTruncationError)
    DROVO_SHARED_RESULT_BY_INFO(FRACTIONAL_TRUNCATION, m_fractionalTruncation, in_fractionalTruncationInfo)
    DROVO_SHARED_RESULT_BY_INFO(INTERVAL_FIELD_OVERFLOW, m_intervalFieldOverflow, in_overflowInfo)
    DROVO_SHARED_RESULT(INVALID_FRACTIONAL_PRECISION, m_invalidFractionalPrecision)
    DROVO_SHARED_RESULT_WITH_COPY(INVALID_LEADING_PRECISION, m_invalidLeadingPrecision)
    DROVO_SHARED_RESULT_WITH_COPY(INVALID_CHAR_VAL_FOR_CAST, m_invalidCharValForCast)
    DROVO_SHARED_RESULT_WITH_COPY(OUT_OF_MEMORY, m_outOfMemory)
    DROVO_SHARED_RESULT_WITH_COPY(NULL_IND_PTR_NOT_SUPPLIED, m_nullIndPtrNotSupplied)
    DROVO_SHARED_RESULT_WITH_COPY(DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION, m_dsiInvalidMultiFieldIntervalConversion)

#undef DROVO_SHARED_RESULT_BY_INFO
#undef DROVO_SHARED_RESULT_WITH_COPY
#undef DROVO_SHARED_RESULT
}
