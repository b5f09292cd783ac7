// The typed-data layer's vocabulary: the ZIV type codes (C codes 0..37, SQL codes 39..80), buffer
// ownership, the ODBC-code-to-ZIV tables, and ConversionResult, the value a conversion returns
// instead of throwing for a data problem.
//
// ConversionResult contract in brief:
// - A result names a problem by message key and ConversionState; Check turns it into a posted
//   warning, a posted error, or (throwOnError) a thrown ErrorException, with the SQLSTATE of the
//   state. Warnings (string right truncation, fractional truncation) are never thrown.
// - The MAKE_* accessors return shared, immutable instances (never delete them); the MAKE_NEW_*
//   factories return a heap copy owned by the caller.
// - A CONV_CUSTOM_CHECK result belongs to a subclass that overrides CheckCustom and Clone; the
//   plain copy refuses it (the process ends), the AllowCustomCheck copy accepts it.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPEDDATAWRAPPERDEFNS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPEDDATAWRAPPERDEFNS_H

#include "Support/AutoPtr.h"
#include "Support/DiagState.h"
#include "Support/SQLState.h"
#include "Support/drovo_wstring.h"

#include <array>
#include <cstdint>

namespace Drovo::Support
{
    class IWarningListener;

    // Typed-data type codes. The interval codes of both ranges run in alphabetical order of their
    // names, not in ODBC order.
    enum ZIVType : std::int32_t
    {
        ZIV_C_CHAR = 0,
        ZIV_C_BIT = 1,
        ZIV_C_WCHAR = 2,
        ZIV_C_BINARY = 3,
        ZIV_C_NUMERIC = 4,
        ZIV_C_STINYINT = 5,
        ZIV_C_UTINYINT = 6,
        ZIV_C_TINYINT = 7,
        ZIV_C_SBIGINT = 8,
        ZIV_C_UBIGINT = 9,
        ZIV_C_SSHORT = 10,
        ZIV_C_USHORT = 11,
        ZIV_C_SHORT = 12,
        ZIV_C_SLONG = 13,
        ZIV_C_ULONG = 14,
        ZIV_C_LONG = 15,
        ZIV_C_FLOAT = 16,
        ZIV_C_DOUBLE = 17,
        ZIV_C_TYPE_DATE = 18,
        ZIV_C_TYPE_TIME = 19,
        ZIV_C_TYPE_TIMESTAMP = 20,
        ZIV_C_INTERVAL_DAY = 21,
        ZIV_C_INTERVAL_DAY_TO_HOUR = 22,
        ZIV_C_INTERVAL_DAY_TO_MINUTE = 23,
        ZIV_C_INTERVAL_DAY_TO_SECOND = 24,
        ZIV_C_INTERVAL_HOUR = 25,
        ZIV_C_INTERVAL_HOUR_TO_MINUTE = 26,
        ZIV_C_INTERVAL_HOUR_TO_SECOND = 27,
        ZIV_C_INTERVAL_MINUTE = 28,
        ZIV_C_INTERVAL_MINUTE_TO_SECOND = 29,
        ZIV_C_INTERVAL_MONTH = 30,
        ZIV_C_INTERVAL_SECOND = 31,
        ZIV_C_INTERVAL_YEAR = 32,
        ZIV_C_INTERVAL_YEAR_TO_MONTH = 33,
        ZIV_C_GUID = 34,
        ZIV_C_DEFAULT = 35,
        ZIV_C_XML = 36,
        ZIV_C_CUSTOM = 37,

        ZIV_SQL_CHAR = 39,
        ZIV_SQL_VARCHAR = 40,
        ZIV_SQL_LONGVARCHAR = 41,
        ZIV_SQL_WCHAR = 42,
        ZIV_SQL_WVARCHAR = 43,
        ZIV_SQL_WLONGVARCHAR = 44,
        ZIV_SQL_BIT = 45,
        ZIV_SQL_BINARY = 46,
        ZIV_SQL_VARBINARY = 47,
        ZIV_SQL_LONGVARBINARY = 48,
        ZIV_SQL_NUMERIC = 49,
        ZIV_SQL_DECIMAL = 50,
        ZIV_SQL_STINYINT = 51,
        ZIV_SQL_UTINYINT = 52,
        ZIV_SQL_SSMALLINT = 53,
        ZIV_SQL_USMALLINT = 54,
        ZIV_SQL_SINTEGER = 55,
        ZIV_SQL_UINTEGER = 56,
        ZIV_SQL_SBIGINT = 57,
        ZIV_SQL_UBIGINT = 58,
        ZIV_SQL_REAL = 59,
        ZIV_SQL_FLOAT = 60,
        ZIV_SQL_DOUBLE = 61,
        ZIV_SQL_TYPE_DATE = 62,
        ZIV_SQL_TYPE_TIME = 63,
        ZIV_SQL_TYPE_TIMESTAMP = 64,
        ZIV_SQL_INTERVAL_DAY = 65,
        ZIV_SQL_INTERVAL_DAY_TO_HOUR = 66,
        ZIV_SQL_INTERVAL_DAY_TO_MINUTE = 67,
        ZIV_SQL_INTERVAL_DAY_TO_SECOND = 68,
        ZIV_SQL_INTERVAL_HOUR = 69,
        ZIV_SQL_INTERVAL_HOUR_TO_MINUTE = 70,
        ZIV_SQL_INTERVAL_HOUR_TO_SECOND = 71,
        ZIV_SQL_INTERVAL_MINUTE = 72,
        ZIV_SQL_INTERVAL_MINUTE_TO_SECOND = 73,
        ZIV_SQL_INTERVAL_MONTH = 74,
        ZIV_SQL_INTERVAL_SECOND = 75,
        ZIV_SQL_INTERVAL_YEAR = 76,
        ZIV_SQL_INTERVAL_YEAR_TO_MONTH = 77,
        ZIV_SQL_GUID = 78,
        ZIV_SQL_NOTYPE = 79,
        ZIV_SQL_CUSTOM = 80
    };

    inline constexpr std::int32_t ZIV_FIRST_SQL_TYPE = ZIV_SQL_CHAR;
    inline constexpr std::int32_t ZIV_LAST_SQL_TYPE = ZIV_SQL_CUSTOM;
    // Codes 0..80: the converter tables are this wide in each direction.
    inline constexpr std::int32_t ZIV_TYPE_COUNT = ZIV_SQL_CUSTOM + 1;

    // True for the SQL codes (39 and above).
    constexpr bool IsSqlZIVType(std::int32_t in_zivType)
    {
        return in_zivType >= ZIV_FIRST_SQL_TYPE;
    }

    // Whether a character or binary holder owns and grows its buffer or points at someone else's.
    enum ZIVBufferOwnership : std::int32_t
    {
        ZIV_BUFFER_OWNED = 0,
        ZIV_BUFFER_ATTACHED = 1
    };

    // ODBC type codes -28..113 index these tables at code + 28. Codes without a typed-data type
    // hold ZIV_SQL_NOTYPE (79) on both sides; callers check the range first.
    inline constexpr std::int32_t ODBC_TYPE_TABLE_OFFSET = 28;
    inline constexpr std::int32_t ODBC_TYPE_TABLE_SIZE = 142;
    using OdbcTypeTable = std::array<std::int32_t, ODBC_TYPE_TABLE_SIZE>;

    // ODBC SQL type code to ZIV SQL code (SQL_TINYINT to the unsigned tiny integer, the other
    // integers to the signed ones; ODBC 2 and 3 date-time codes alike).
    const OdbcTypeTable& GetOdbcSqlTypeToZIVTable();
    // ODBC C type code to ZIV C code (SQL_C_TINYINT to the unsigned tiny integer, SQL_C_SHORT and
    // SQL_C_LONG to the signed ones).
    const OdbcTypeTable& GetOdbcCTypeToZIVTable();
    // Table lookups that answer ZIV_SQL_NOTYPE outside -28..113.
    std::int32_t GetZIVTypeForOdbcSqlType(std::int16_t in_odbcType);
    std::int32_t GetZIVTypeForOdbcCType(std::int16_t in_odbcCType);

    enum ConversionState : std::int32_t
    {
        CONV_LOGIC_ERROR = 0,
        CONV_INVALID_DATETIME_FORMAT = 1,
        CONV_INVALID_DATETIME_VALUE = 2,
        CONV_DATETIME_FIELD_OVERFLOW = 3,
        CONV_INVALID_DATA = 4,
        CONV_NUMERIC_OUT_OF_RANGE = 5,
        CONV_INVALID_MULTI_FIELD_INTERVAL_CONVERSION = 6,
        CONV_STRING_RIGHT_TRUNCATION = 7,
        CONV_STRING_RIGHT_TRUNCATION_ERROR = 8,
        CONV_FRACTIONAL_TRUNCATION = 9,
        CONV_INTERVAL_FIELD_OVERFLOW = 10,
        CONV_INVALID_CHAR_VAL_FOR_CAST = 11,
        CONV_OUT_OF_MEMORY = 12,
        CONV_NULL_IND_PTR_NOT_SUPPLIED = 13,
        CONV_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION = 14,
        CONV_CUSTOM_STATE = 15,
        CONV_CUSTOM_CHECK = 16
    };

    // Direction of an overflow: a non-negative source that does not fit is too large, a negative
    // one too small.
    enum OverflowInfo : std::int32_t
    {
        OVERFLOW_TOO_LARGE = 0,
        OVERFLOW_TOO_SMALL = 1,
        OVERFLOW_UNKNOWN = 2
    };

    // Direction of a dropped fraction: toward zero rounds a non-negative value down and a
    // negative one up.
    enum FractionalTruncationInfo : std::int32_t
    {
        TRUNCATION_ROUNDED_UP = 0,
        TRUNCATION_ROUNDED_DOWN = 1,
        TRUNCATION_UNKNOWN = 2
    };

    // The diagnostic state a conversion state is reported with, and whether it is an error.
    // States 5, 14 and 15 have no fixed mapping: SupportException DV_ERR_DATA_CONV_ALG_ERROR.
    // A value outside 0..16 ends the process.
    void MapConversionStateToDiagState(ConversionState in_state, DiagState& out_diagState, bool& out_isError);

    // Tag of the copy that also accepts a CONV_CUSTOM_CHECK result.
    struct AllowCustomCheck
    {
    };

    class ConversionResult
    {
    public:
        // A custom SQL state (conversionState CONV_CUSTOM_STATE, both infos unknown).
        ConversionResult(const drovo_wstring& in_messageKey, bool in_isPreformatted, std::int32_t in_componentId,
                         const SQLState& in_customState, std::int64_t in_auxiliaryValue);
        // Takes the key over; the caller's key is left null.
        ConversionResult(drovo_wstring&& io_messageKey, bool in_isPreformatted, std::int32_t in_componentId,
                         const SQLState& in_customState, std::int64_t in_auxiliaryValue);

        // A conversion state (no custom state, both infos unknown).
        ConversionResult(const drovo_wstring& in_messageKey, bool in_isPreformatted, std::int32_t in_componentId,
                         ConversionState in_conversionState, std::int64_t in_auxiliaryValue);
        ConversionResult(drovo_wstring&& io_messageKey, bool in_isPreformatted, std::int32_t in_componentId,
                         ConversionState in_conversionState, std::int64_t in_auxiliaryValue);

        // The three info-carrying results of the support component: "FractionalTrunc" with
        // CONV_FRACTIONAL_TRUNCATION sets the truncation info; "IntervalFieldOverflow" with
        // CONV_INTERVAL_FIELD_OVERFLOW and "NumericValOutOfRange" with CONV_NUMERIC_OUT_OF_RANGE
        // set the overflow info. Any other state ends the process.
        ConversionResult(const drovo_wstring& in_messageKey, ConversionState in_conversionState, std::int32_t in_info);

        // Refuses a CONV_CUSTOM_CHECK source (the process ends).
        ConversionResult(const ConversionResult& in_other);
        ConversionResult(const ConversionResult& in_other, AllowCustomCheck);
        ConversionResult(ConversionResult&& io_other) noexcept;

        // Refuses a CONV_CUSTOM_CHECK source (the process ends).
        ConversionResult& operator=(const ConversionResult& in_other);
        ConversionResult& operator=(ConversionResult&& io_other) noexcept;
        // Field-by-field assignment without the refusal, for subclasses with their own check.
        void AssignAllowingCustomCheck(const ConversionResult& in_other);

        virtual ~ConversionResult();

        // A heap copy through the refusing copy constructor; CONV_CUSTOM_CHECK subclasses override.
        virtual ConversionResult* Clone() const;

        // The check of a CONV_CUSTOM_CHECK result; the base ends the process.
        virtual bool CheckCustom(IWarningListener* in_warningListener, std::int32_t in_column, std::int64_t in_row,
                                 bool in_throwOnError) const;

        // Posts or throws the result: true when it was treated as an error, false for a warning.
        bool Check(IWarningListener* in_warningListener, std::int32_t in_column, std::int64_t in_row,
                   bool in_throwOnError) const;

        // Check's branch for CONV_CUSTOM_STATE (any other state ends the process).
        void ProcessError(IWarningListener* in_warningListener, std::int32_t in_column, std::int64_t in_row,
                          bool in_throwOnError) const;

        // Reports the result as an error under a state chosen by the caller.
        void ProcessDiagError(IWarningListener* in_warningListener, DiagState in_diagState, std::int32_t in_column,
                              std::int64_t in_row, bool in_throwOnError) const;

        const drovo_wstring& GetMessageKey() const { return m_messageKey; }
        bool IsPreformatted() const { return m_isPreformatted; }
        std::int32_t GetComponentId() const { return m_componentId; }
        ConversionState GetConversionState() const { return m_conversionState; }
        std::int32_t GetOverflowInfo() const { return m_overflowInfo; }
        std::int32_t GetFractionalTruncationInfo() const { return m_fractionalTruncationInfo; }
        const SQLState& GetCustomState() const { return m_customState; }
        std::int64_t GetAuxiliaryValue() const { return m_auxiliaryValue; }

        // Shared instances (no allocation) and heap copies of them. The info-taking forms accept
        // 0, 1 or 2 and throw InvalidArgumentException (DV_ERR_INVALID_ARG_PARAM) otherwise.
        static const ConversionResult& MAKE_CONV_LOGIC_ERROR();
        static const ConversionResult& MAKE_INVALID_DATETIME_FORMAT();
        static const ConversionResult& MAKE_INVALID_DATETIME_VALUE();
        static const ConversionResult& MAKE_DATETIME_FIELD_OVERFLOW();
        static const ConversionResult& MAKE_CONV_INVALID_DATA();
        static const ConversionResult& MAKE_NUMERIC_OUT_OF_RANGE(std::int32_t in_overflowInfo);
        static const ConversionResult& MAKE_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
        static const ConversionResult& MAKE_STRING_RIGHT_TRUNCATION();
        static const ConversionResult& MAKE_STRING_RIGHT_TRUNCATION_ERROR();
        static const ConversionResult& MAKE_FRACTIONAL_TRUNCATION(std::int32_t in_fractionalTruncationInfo);
        static const ConversionResult& MAKE_INTERVAL_FIELD_OVERFLOW(std::int32_t in_overflowInfo);
        static const ConversionResult& MAKE_INVALID_FRACTIONAL_PRECISION();
        static const ConversionResult& MAKE_INVALID_LEADING_PRECISION();
        static const ConversionResult& MAKE_INVALID_CHAR_VAL_FOR_CAST();
        static const ConversionResult& MAKE_OUT_OF_MEMORY();
        static const ConversionResult& MAKE_NULL_IND_PTR_NOT_SUPPLIED();
        static const ConversionResult& MAKE_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();

        static AutoPtr<ConversionResult> MAKE_NEW_CONV_LOGIC_ERROR();
        static AutoPtr<ConversionResult> MAKE_NEW_INVALID_DATETIME_FORMAT();
        static AutoPtr<ConversionResult> MAKE_NEW_INVALID_DATETIME_VALUE();
        static AutoPtr<ConversionResult> MAKE_NEW_DATETIME_FIELD_OVERFLOW();
        static AutoPtr<ConversionResult> MAKE_NEW_CONV_INVALID_DATA();
        static AutoPtr<ConversionResult> MAKE_NEW_NUMERIC_OUT_OF_RANGE(std::int32_t in_overflowInfo);
        static AutoPtr<ConversionResult> MAKE_NEW_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();
        static AutoPtr<ConversionResult> MAKE_NEW_STRING_RIGHT_TRUNCATION();
        static AutoPtr<ConversionResult> MAKE_NEW_STRING_RIGHT_TRUNCATION_ERROR();
        static AutoPtr<ConversionResult> MAKE_NEW_FRACTIONAL_TRUNCATION(std::int32_t in_fractionalTruncationInfo);
        static AutoPtr<ConversionResult> MAKE_NEW_INTERVAL_FIELD_OVERFLOW(std::int32_t in_overflowInfo);
        static AutoPtr<ConversionResult> MAKE_NEW_INVALID_LEADING_PRECISION();
        static AutoPtr<ConversionResult> MAKE_NEW_INVALID_CHAR_VAL_FOR_CAST();
        static AutoPtr<ConversionResult> MAKE_NEW_OUT_OF_MEMORY();
        static AutoPtr<ConversionResult> MAKE_NEW_NULL_IND_PTR_NOT_SUPPLIED();
        static AutoPtr<ConversionResult> MAKE_NEW_DSI_INVALID_MULTI_FIELD_INTERVAL_CONVERSION();

        // The key that makes a CONV_CUSTOM_STATE result report like a numeric overflow, and the
        // parameter text used for a column or row number of 0.
        static const drovo_wstring& NumericValOutOfRangeKey();
        static const drovo_wstring& UnknownParameterText();

    private:
        // Posts (or throws) an error under a diagnostic state or under the custom state.
        void ReportError(IWarningListener* in_warningListener, const DiagState* in_diagState, std::int32_t in_column,
                         std::int64_t in_row, bool in_throwOnError) const;
        void CopyFields(const ConversionResult& in_other);

        drovo_wstring m_messageKey;
        bool m_isPreformatted;
        std::int32_t m_componentId;
        ConversionState m_conversionState;
        std::int32_t m_overflowInfo;
        std::int32_t m_fractionalTruncationInfo;
        SQLState m_customState;
        std::int64_t m_auxiliaryValue;
    };
}

#endif
