// DiagManager: the diagnostics of one ODBC handle. It collects the records posted while a call
// runs on the handle (by the ODBC layer and, as the handle's warning listener, by data-store
// code), keeps the diagnostic header, and answers SQLGetDiagRecW and SQLGetDiagFieldW. Records
// carry their SQLSTATE in the form the handle's ODBC version asks for (ODBC 2 states for
// version 2), fixed when posted. Every operation is serialised on the manager's own recursive
// lock, except the questions every call asks (HasError, HasWarning, and Clear when nothing was
// posted), which read two atomic flags. Records are ranked (row, then severity) lazily, when a record field is first read.
#ifndef DROVO_ODBC_ODBCDIAGNOSTICS_DIAGMANAGER_H
#define DROVO_ODBC_ODBCDIAGNOSTICS_DIAGMANAGER_H

#include "Support/CriticalSection.h"
#include "Support/IWarningListener.h"
#include "Support/LogMasking.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Drovo::Support
{
    class ErrorException;
    class IMessageSource;
}

namespace Drovo::ODBC
{
    class DataWarningOrError;

    // Maps the row numbers that data-store code reports (parameter sets actually sent) to the
    // application's parameter rows while a statement executes. Rows of 0 or less stay.
    class IParameterSetMapper
    {
    public:
        virtual ~IParameterSetMapper() = default;
        virtual std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const = 0;
        // Told, before the row is mapped, of each warning posted for a row, so that the set's
        // status can say it has warnings.
        virtual void OnWarningPosted(std::int64_t in_row) { static_cast<void>(in_row); }
    };

    // The current result of a statement, as the diagnostic header reports it.
    struct DiagResultInfo
    {
        enum ResultType : std::int32_t
        {
            ROW_COUNT = 0,
            RESULT_SET = 1
        };

        ResultType m_resultType = ROW_COUNT;
        bool m_isRowCountKnown = false;
        std::uint64_t m_rowCount = 0;
        std::int32_t m_dynamicFunctionCode = 0;
        Support::drovo_wstring m_dynamicFunction;
    };

    // One cell of a batch of truncation warnings.
    struct TruncationCell
    {
        std::int64_t m_row;
        std::uint16_t m_column;
    };

    class DiagManager : public Support::IWarningListener
    {
    public:
        // The message source is not owned and must outlive the manager. The two names are what
        // SQL_DIAG_SERVER_NAME and SQL_DIAG_CONNECTION_NAME report. in_sharedLock (not owned, may be
        // null): a lock of the process that the managers of one kind of handle share, for a handle
        // whose calls come from several handles' threads (an environment, whose lock fork takes:
        // Support/ProcessLocks.h); null: a lock of the manager's own.
        DiagManager(Support::IMessageSource* in_messageSource, const Support::drovo_wstring& in_serverName,
                    const Support::drovo_wstring& in_connectionName, Support::CriticalSection* in_sharedLock = nullptr);
        ~DiagManager() override;

        DiagManager(const DiagManager&) = delete;
        DiagManager& operator=(const DiagManager&) = delete;

        std::string GetLocale();
        void SetLocale(const std::string& in_locale);

        // ---- Errors ----
        // Text loaded from the exception's message in the manager's locale.
        void PostError(const Support::ErrorException& in_exception);
        void PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                       std::int32_t in_column) override;
        void PostError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, const Support::LocalizableParamList& in_parameters,
                       std::int64_t in_row, std::int32_t in_column) override;
        void PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                       std::int32_t in_column) override;
        void PostError(Support::DiagState in_diagState, std::int32_t in_componentId,
                       const Support::drovo_wstring& in_messageKey, const Support::LocalizableParamList& in_parameters,
                       std::int64_t in_row, std::int32_t in_column) override;
        // Preformatted text with a native code; a custom state posts as a general error (or warning).
        void PostErrorText(const Support::SQLState& in_customState, std::int32_t in_nativeError,
                           const Support::drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column);
        void PostErrorText(Support::DiagState in_diagState, std::int32_t in_nativeError,
                           const Support::drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column);
        void PostPreformattedError(const Support::SQLState& in_customState, std::int32_t in_componentId,
                                   const Support::drovo_wstring& in_text, std::int64_t in_row,
                                   std::int32_t in_column) override;
        void PostPreformattedError(Support::DiagState in_diagState, std::int32_t in_componentId,
                                   const Support::drovo_wstring& in_text, std::int64_t in_row,
                                   std::int32_t in_column) override;

        // ---- Warnings ----
        void PostWarningText(const Support::SQLState& in_customState, std::int32_t in_nativeError,
                             const Support::drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column);
        void PostWarningText(Support::DiagState in_diagState, std::int32_t in_nativeError,
                             const Support::drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column);
        void PostWarning(const Support::ErrorException& in_exception, const Support::SQLState& in_customState);
        void PostWarning(const Support::ErrorException& in_exception, Support::DiagState in_diagState);
        void PostWarning(const Support::SQLState& in_customState, std::int32_t in_componentId,
                         const Support::drovo_wstring& in_messageKey,
                         const Support::LocalizableParamList& in_parameters, std::int64_t in_row,
                         std::int32_t in_column);
        // A 01004 "StrRightTruncWarn" of the ODBC component posts the cached truncation message.
        void PostWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                         const Support::drovo_wstring& in_messageKey,
                         const Support::LocalizableParamList& in_parameters, std::int64_t in_row,
                         std::int32_t in_column);
        void PostWarning(const Support::SQLState& in_customState, std::int32_t in_componentId,
                         const Support::drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column);
        void PostWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                         const Support::drovo_wstring& in_messageKey, std::int64_t in_row,
                         std::int32_t in_column) override;
        void PostPreformattedWarning(Support::DiagState in_diagState, std::int32_t in_componentId,
                                     const Support::drovo_wstring& in_text, std::int64_t in_row,
                                     std::int32_t in_column) override;

        // One 01004 warning per cell, rows taken as they are. A null array with a nonzero count
        // ends the process.
        void PostTruncationWarnings(const TruncationCell* in_cells, std::size_t in_count);
        void PostDataWarningOrError(const DataWarningOrError& in_diagnostic);

        // ---- Life of the records and the header ----
        // Drops the records and resets the header, but only when something was posted since.
        // Inline: every call clears, and nearly every time there is nothing to clear.
        void Clear()
        {
            if (m_hasError.load(std::memory_order_acquire) || m_hasWarning.load(std::memory_order_acquire))
            {
                ClearRecords();
            }
        }
        // Header back to its start values; the caller holds the lock (or none is needed).
        void ResetHeader();
        void LockedResetHeader();
        void OnNewResult(const DiagResultInfo& in_result);

        // 2, 3 or 380; anything else raises HY024 "InvalidAttrVal".
        void SetODBCVersion(std::int32_t in_version);
        std::int32_t GetODBCVersion();
        bool IsODBCVersionAtLeast(std::int32_t in_version);

        // Values that a record of this handle may quote without knowing them for secrets (a
        // connection string's secret values that a malformed string swallowed into another
        // value): masked in every record and log line while the handle lives, the newest
        // HELD_MASKED of them, and after it: unixODBC frees the driver's connection handle after a
        // failed SQLDriverConnect and at SQLDisconnect while the application's handle lives on,
        // and a later refusal on it may quote them again. The process keeps the newest
        // HELD_MASKED_IN_PROCESS values given to any handle, the oldest let go first.
        void HoldMasked(const std::vector<std::string>& in_values);
        static constexpr std::size_t HELD_MASKED = 64;
        static constexpr std::size_t HELD_MASKED_IN_PROCESS = 64;

        // Misuse (a second registration, unregistering another mapper) ends the process.
        void RegisterParameterSetMapper(IParameterSetMapper* in_mapper);
        void UnregisterParameterSetMapper(IParameterSetMapper* in_mapper);

        // Searched with an ODBC 3 state, translated like the records.
        bool HasSQLState(const Support::SQLState& in_state);
        std::uint16_t GetRecordCount();
        // Records posted since the manager was made, never reset: two readings tell whether
        // anything was posted in between, even across a clear.
        std::uint64_t GetPostedCount();
        bool HasError();
        bool HasWarning();

        // The 01004 message in the current locale, loaded once per locale.
        const Support::drovo_wstring& GetTruncationMessage();

        // ---- Reading ----
        SQLRETURN SQLGetDiagFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier, SQLPOINTER out_value,
                                   SQLSMALLINT in_bufferLength, SQLSMALLINT* out_stringLength);
        SQLRETURN SQLGetDiagRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState, SQLINTEGER* out_nativeError,
                                 SQLWCHAR* out_messageText, SQLSMALLINT in_bufferLength, SQLSMALLINT* out_textLength);
        // The whole text of a character field (SQL_DIAG_SQLSTATE, SQL_DIAG_MESSAGE_TEXT, ...), for
        // the ANSI forms, which convert and cut it into the application's buffer themselves: no
        // wide buffer with a 16-bit capacity stands between a text and a buffer of 32,767 bytes.
        // Answers as SQLGetDiagFieldW does (SQL_NO_DATA past the last record, SQL_ERROR for a
        // record number below 1 or a field that is no character field), never with a warning.
        SQLRETURN GetDiagFieldText(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                                   Support::drovo_wstring& out_text);

    private:
        struct DiagRecord;

        // Clear's work when some record is there.
        void ClearRecords();
        // A warning posted for a row is told to the registered parameter-set mapper.
        void PostDiagnostic(bool in_isWarning, std::int64_t in_row, std::int32_t in_column, Support::DiagState in_state,
                            const Support::SQLState* in_sqlState, std::int32_t in_nativeError,
                            std::shared_ptr<const Support::drovo_wstring> in_message);
        // Under the lock, then raises m_hasWarning or m_hasError once the record is in.
        void PostLoaded(bool in_isWarning, Support::DiagState in_state, const Support::SQLState* in_sqlState,
                        const Support::ErrorException& in_exception);
        void PostText(bool in_isWarning, Support::DiagState in_state, const Support::SQLState* in_sqlState,
                      std::int32_t in_nativeError, const Support::drovo_wstring& in_text, std::int64_t in_row,
                      std::int32_t in_column);
        void LoadTruncationMessage();
        void SortRecords();
        void GetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier, SQLSMALLINT in_bufferLength,
                      bool in_lengthInBytes, SQLPOINTER out_value, bool& out_truncated, SQLSMALLINT* out_stringLength);
        void GetStringField(const Support::drovo_wstring& in_text, SQLSMALLINT in_bufferLength, bool in_lengthInBytes,
                            SQLPOINTER out_value, bool& out_truncated, SQLSMALLINT* out_stringLength);
        // Whether a field of record in_recNumber can be read, under the lock: SQL_SUCCESS for a header
        // field or a record that is there, SQL_ERROR for a record number below 1, SQL_NO_DATA past the
        // last record.
        SQLRETURN RecordAnswer(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier) const;
        // The text of a character field under the lock, records sorted; false for any other field.
        bool FieldText(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier, Support::drovo_wstring& out_text);

        std::int64_t m_rowCount = 0;
        std::int64_t m_cursorRowCount = 0;
        Support::drovo_wstring m_dynamicFunction;
        std::int32_t m_dynamicFunctionCode = 0;
        Support::drovo_wstring m_serverName;
        Support::drovo_wstring m_connectionName;
        Support::SQLState m_truncationState;
        std::string m_locale;
        Support::CriticalSection m_ownLock;
        Support::CriticalSection& m_lock;
        std::vector<std::unique_ptr<DiagRecord>> m_pool;
        std::vector<std::unique_ptr<DiagRecord>> m_records;
        // Raised under m_lock, read without it: a fetch reads it twice per row.
        std::atomic<std::uint64_t> m_postedCount{0};
        Support::IMessageSource* m_messageSource;
        IParameterSetMapper* m_parameterSetMapper = nullptr;
        std::shared_ptr<const Support::drovo_wstring> m_truncationMessage;
        std::int32_t m_truncationNativeError = 0;
        bool m_isTruncationMessageLoaded = false;
        std::int32_t m_odbcVersion = SQL_OV_ODBC3;
        // Written under the lock once a record is in or gone; read without it.
        std::atomic<bool> m_hasError{false};
        std::atomic<bool> m_hasWarning{false};
        Support::LogSecrets m_heldMasked{HELD_MASKED};
        bool m_isSorted = true;
    };
}

#endif
