/*
 * Collects the errors and warnings of one ODBC handle and answers the application's diagnostic
 * calls from them. Posting loads or takes a text, masks it in Shown and adds a record through
 * PostDiagnostic; ordering waits until a field of a record is read. Clearing moves the records to
 * a pool from which later postings draw. Records, header and locale are guarded by m_lock, which
 * nested calls take again, so it has to be re-entrant. The error and warning flags and the posted
 * count are atomics that can be read without it.
 */
#include "ODBC/ODBCDiagnostics/DiagManager.h"

#include "ODBC/DrovoWStringHelper.h"
#include "ODBC/ODBCDiagnostics/DataWarningOrError.h"
#include "ODBC/ODBCDiagnostics/DiagStateOrigin.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/ODBCDiagnostics/SQLStateTranslator.h"
#include "Support/DrovoAbort.h"
#include "Support/DrovoSettingReader.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/IMessageSource.h"
#include "Support/Immortal.h"
#include "Support/LogMasking.h"
#include "Support/ProcessLocks.h"
#include "Tools/trace.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <limits>
#include <mutex>

namespace Drovo::ODBC
{
    using namespace Drovo::Support;

    // One posted diagnostic. Objects are recycled through the pool, so a new field must also be
    // assigned in PostDiagnostic, or a record would show the value of an earlier diagnostic.
    struct DiagManager::DiagRecord
    {
        // -1 is ODBC's SQL_NO_ROW_NUMBER, and likewise SQL_NO_COLUMN_NUMBER for the column: the
        // diagnostic belongs to no particular row or column.
        std::int64_t m_row = -1;
        std::int32_t m_column = -1;
        // Kept beside the SQLSTATE because the two can differ: the SQLSTATE may be custom or
        // translated for ODBC 2, while ranking and the subclass origin need the state as it was
        // posted.
        DiagState m_state = DIAG_GENERAL_ERROR;
        SQLState m_sqlState;
        // Meaningful only during a sort. SortRecords fills it before comparing; until then a
        // recycled record may hold an old rank.
        std::int32_t m_rank = 0;
        std::int32_t m_nativeError = 0;
        // Shared with the truncation cache when the text was referenced rather than copied.
        std::shared_ptr<const drovo_wstring> m_message;
    };

    namespace
    {
        // Never destroyed: a call may read it while the exit handlers run.
        const Support::Immortal<drovo_wstring> TRUNC_KEY(RowOf(ODBCMessage::StrRightTruncWarn).Key());

        // States that say a transaction failed or may have failed. ODBC wants these ahead of other
        // errors of the same row, so RankOf gives them a higher base.
        constexpr std::array<DiagState, 9> s_transactionStates = {
            DIAG_CONN_FAIL_IN_TRANSACTION,        // 08007
            DIAG_INVALID_TRANSACTION_STATE,       // 25000
            DIAG_TRANSACTION_STATE_UNKNOWN,       // 25S01
            DIAG_TRANSACTION_STILL_ACTIVE,        // 25S02
            DIAG_TRANSACTION_ROLLED_BACK,         // 25S03
            DIAG_SERIALIZATION_FAILURE,           // 40001
            DIAG_TRANSACTION_INTEGRITY_VIOLATION, // 40002
            DIAG_STMT_COMPLETION_UNKNOWN,         // 40003
            DIAG_INVALID_TRANSACTION_OPCODE       // HY012
        };
        static_assert(s_transactionStates.size() == 9);

        // Header fields belong to the handle and not to a record, so RecordAnswer lets them be
        // read with any record number, even when nothing is posted.
        bool IsHeaderField(SQLSMALLINT in_identifier)
        {
            return (SQL_DIAG_NUMBER == in_identifier) || (SQL_DIAG_ROW_COUNT == in_identifier) ||
                   (SQL_DIAG_DYNAMIC_FUNCTION == in_identifier) || (SQL_DIAG_DYNAMIC_FUNCTION_CODE == in_identifier) ||
                   (SQL_DIAG_CURSOR_ROW_COUNT == in_identifier);
        }

        // Gives the number that orders records of equal row, the greater first.
        // DIAG_SERIALIZATION_FAILURE starts from 250 and so precedes an ordinary error, which
        // starts from 200; a no-data state gets 100 and follows both. The class is read from the
        // SQLSTATE text, the transaction test from the DiagState.
        std::int32_t RankOf(DiagState in_state, const SQLState& in_sqlState)
        {
            const char* text = in_sqlState.GetState();
            const bool odbcDefined = IsODBCDefinedSubclass(in_state);
            if ((0 == std::strncmp(text, "01", 2)) && !odbcDefined)
            {
                return 1;
            }
            if (0 == std::strncmp(text, "02", 2))
            {
                return 100;
            }
            const bool transaction = std::find(s_transactionStates.begin(), s_transactionStates.end(), in_state) !=
                                     s_transactionStates.end();
            const std::int32_t base = transaction ? 250 : 200;
            // The extra 1 puts a state that ODBC does not define just ahead of its ODBC-defined
            // peers, for example 201 before 200.
            return odbcDefined ? base : base + 1;
        }

        // Every record's text is made here. Applications show diagnostics to people and write them
        // to logs of their own, and a text may quote what a service or a peer answered (a refusal
        // that quotes the request's bearer token, a proxy password, a client secret): it is masked
        // as the driver's own log lines are, with the secrets registered for the logs.
        std::shared_ptr<const drovo_wstring> Shown(const drovo_wstring& in_text)
        {
            std::string masked;
            // When MaskLogTextInto answers false, the text is copied as it came instead of being
            // rebuilt from UTF-8. A null text skips the masking.
            if (!in_text.IsNull() && MaskLogTextInto(in_text.GetAsUTF8(), masked))
            {
                return std::make_shared<const drovo_wstring>(drovo_wstring::CreateFromUTF8(masked));
            }
            return std::make_shared<const drovo_wstring>(in_text);
        }
    }

    // With a shared lock this object uses the caller's lock for everything, so that lock must
    // outlive it; otherwise it uses its own. The locale starts as the driver's configured one
    // until SetLocale changes it.
    DiagManager::DiagManager(IMessageSource* in_messageSource, const drovo_wstring& in_serverName,
                             const drovo_wstring& in_connectionName, CriticalSection* in_sharedLock)
        : m_serverName(in_serverName), m_connectionName(in_connectionName),
          m_truncationState(DIAG_STR_RIGHT_TRUNC_WARNING), m_locale(DrovoSettingReader::GetDriverLocale()),
          m_lock((nullptr != in_sharedLock) ? *in_sharedLock : m_ownLock), m_messageSource(in_messageSource)
    {
    }

    // Defined here because destroying the record pointers needs the complete DiagRecord, which the
    // header only declares.
    DiagManager::~DiagManager() = default;

    namespace
    {
        // What HoldMasked was given, beyond the handle that was given it. Never destroyed: a line
        // may be written from an exit handler.
        struct HeldInProcess
        {
            // Taken in HoldMasked while a handle's m_lock is held, so code running under it must
            // not ask for a handle's lock.
            OrderedMutex& m_lock = MakeProcessMutex("values held masked beyond their handles", ProcessLockRank::Leaf);
            LogSecrets m_values{DiagManager::HELD_MASKED_IN_PROCESS};
        };

        HeldInProcess& TheHeldInProcess()
        {
            // Only the reference is static; the object sits on the heap, so no destructor runs at
            // exit. The language lets a single thread do the first initialisation while others
            // wait.
            static HeldInProcess& s_held = *new HeldInProcess();
            return s_held;
        }
    }

    // Puts each value into two sets: the handle's own, and the process-wide one that remains when
    // the handle is gone. The handle's lock is taken first, then the process lock; another place
    // needing both must keep that order or risk a deadlock.
    void DiagManager::HoldMasked(const std::vector<std::string>& in_values)
    {
        CriticalSectionLock lock(m_lock);
        HeldInProcess& process = TheHeldInProcess();
        const std::lock_guard processLock(process.m_lock);
        for (const std::string& value : in_values)
        {
            m_heldMasked.Add(value);
            process.m_values.Add(value);
        }
    }

    std::string DiagManager::GetLocale()
    {
        CriticalSectionLock lock(m_lock);
        return m_locale;
    }

    void DiagManager::SetLocale(const std::string& in_locale)
    {
        CriticalSectionLock lock(m_lock);
        // Setting the same locale again keeps the cached truncation text and saves a reload.
        if (in_locale != m_locale)
        {
            m_locale = in_locale;
            // The cached text is in the old language. Clearing the flag makes the next
            // GetTruncationMessage load it anew.
            m_isTruncationMessageLoaded = false;
        }
    }

    // The one place where records are added. Callers hold m_lock and raise the error or warning
    // flag once it has returned; ClearRecords relies on those flags to know that there is
    // something to clear.
    void DiagManager::PostDiagnostic(bool in_isWarning, std::int64_t in_row, std::int32_t in_column,
                                     DiagState in_state, const SQLState* in_sqlState, std::int32_t in_nativeError,
                                     std::shared_ptr<const drovo_wstring> in_message)
    {
        // A SQLSTATE given by the caller wins over the one that belongs to the DiagState.
        SQLState sqlState = (nullptr != in_sqlState) ? *in_sqlState : SQLState(in_state);
        if (SQL_OV_ODBC2 == m_odbcVersion)
        {
            // Translated at posting, so a later SetODBCVersion does not alter records already
            // there.
            sqlState = SQLStateTranslator::ToODBC2State(sqlState);
        }
        if (0 != drovo_trace_verbosity())
        {
            drovo_trace(1, __func__, __FILE__, __LINE__,
                        "Row=%" PRId64 " Column=%d DiagState=%d SQLState=%s NativeErrorCode=%d Message=%s", in_row,
                        in_column, static_cast<int>(in_state), sqlState.GetState(), in_nativeError,
                        in_message ? in_message->GetAsUTF8().c_str() : "");
        }

        std::unique_ptr<DiagRecord> record;
        if (m_pool.empty())
        {
            record = std::make_unique<DiagRecord>();
        }
        else
        {
            record = std::move(m_pool.back());
            m_pool.pop_back();
        }
        // The record is listed first and filled afterwards. If the mapper or the text throws, the
        // catch takes it out again, so no half-filled record can be read.
        m_records.push_back(std::move(record));
        m_postedCount.fetch_add(1, std::memory_order_relaxed);
        try
        {
            DiagRecord& target = *m_records.back();
            std::int64_t row = in_row;
            // With a mapper registered, the row counts the parameter sets of the data store. The
            // mapper is told of a warning under that number, then gives the application's number,
            // which is what the record keeps.
            if (nullptr != m_parameterSetMapper)
            {
                if (in_isWarning)
                {
                    m_parameterSetMapper->OnWarningPosted(row);
                }
                row = m_parameterSetMapper->MapDSIIParameterSetToApplicationParameterSet(row);
            }
            target.m_nativeError = in_nativeError;
            target.m_row = row;
            target.m_column = in_column;
            target.m_state = in_state;
            target.m_sqlState = sqlState;
            // A null text becomes an empty one, because FieldText dereferences m_message without a
            // check.
            target.m_message = in_message ? std::move(in_message) : Shown(drovo_wstring(u""));
        }
        catch (...)
        {
            // Back to the pool rather than destroyed; the stale fields do no harm, since the next
            // posting overwrites them.
            m_pool.push_back(std::move(m_records.back()));
            m_records.pop_back();
            throw;
        }
        // The new record stands at the end whatever its row and rank, so the next read of a record
        // field has to sort again.
        m_isSorted = false;
    }

    // ---- Errors ----

    void DiagManager::PostLoaded(bool in_isWarning, DiagState in_state, const SQLState* in_sqlState,
                                 const ErrorException& in_exception)
    {
        // Held over both lookups, so that SetLocale cannot change the language between the text
        // and its native code.
        CriticalSectionLock lock(m_lock);
        const drovo_wstring text = in_exception.GetMessageText(m_messageSource, m_locale);
        const std::int32_t native = in_exception.GetNativeErrorCode(m_messageSource, m_locale);
        PostDiagnostic(in_isWarning, in_exception.GetRowNumber(), in_exception.GetColumnNumber(), in_state,
                       in_sqlState, native, Shown(text));
        (in_isWarning ? m_hasWarning : m_hasError) = true;
    }

    void DiagManager::PostText(bool in_isWarning, DiagState in_state, const SQLState* in_sqlState,
                               std::int32_t in_nativeError, const drovo_wstring& in_text, std::int64_t in_row,
                               std::int32_t in_column)
    {
        // For texts that are already complete: no message is looked up, but Shown still masks the
        // text.
        CriticalSectionLock lock(m_lock);
        PostDiagnostic(in_isWarning, in_row, in_column, in_state, in_sqlState, in_nativeError, Shown(in_text));
        (in_isWarning ? m_hasWarning : m_hasError) = true;
    }

    void DiagManager::PostError(const ErrorException& in_exception)
    {
        // A local copy, because PostLoaded takes a pointer that must stay valid during the call.
        // Without a custom state it gets null, and the SQLSTATE then follows from the DiagState.
        const SQLState custom = in_exception.GetCustomState();
        PostLoaded(false, in_exception.GetDiagState(), in_exception.HasCustomState() ? &custom : nullptr,
                   in_exception);
    }

    // The overloads that take a message key build an ErrorException and pass it to the one above,
    // so that loading, masking and flagging happen in a single path.
    void DiagManager::PostError(const SQLState& in_customState, std::int32_t in_componentId,
                                const drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column)
    {
        PostError(ErrorException(in_customState, in_componentId, in_messageKey, in_row, in_column));
    }

    void DiagManager::PostError(const SQLState& in_customState, std::int32_t in_componentId,
                                const drovo_wstring& in_messageKey, const LocalizableParamList& in_parameters,
                                std::int64_t in_row, std::int32_t in_column)
    {
        // The diagnostic gets its own copy of the parameters; the caller's list stays as it was.
        PostError(ErrorException(
            in_customState, LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList(in_parameters)),
            in_row, in_column));
    }

    void DiagManager::PostError(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                                std::int64_t in_row, std::int32_t in_column)
    {
        PostError(ErrorException(in_diagState, in_componentId, in_messageKey, in_row, in_column));
    }

    void DiagManager::PostError(DiagState in_diagState, std::int32_t in_componentId, const drovo_wstring& in_messageKey,
                                const LocalizableParamList& in_parameters, std::int64_t in_row, std::int32_t in_column)
    {
        PostError(ErrorException(
            in_diagState, LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList(in_parameters)),
            in_row, in_column));
    }

    void DiagManager::PostErrorText(const SQLState& in_customState, std::int32_t in_nativeError,
                                    const drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column)
    {
        // A custom SQLSTATE comes without a DiagState, so DIAG_GENERAL_ERROR is recorded for
        // ranking and the subclass origin, while the application sees the custom code.
        PostText(false, DIAG_GENERAL_ERROR, &in_customState, in_nativeError, in_text, in_row, in_column);
    }

    void DiagManager::PostErrorText(DiagState in_diagState, std::int32_t in_nativeError, const drovo_wstring& in_text,
                                    std::int64_t in_row, std::int32_t in_column)
    {
        PostText(false, in_diagState, nullptr, in_nativeError, in_text, in_row, in_column);
    }

    // The component id is ignored, since nothing is looked up for a finished text, and the native
    // error is posted as 0.
    void DiagManager::PostPreformattedError(const SQLState& in_customState, std::int32_t, const drovo_wstring& in_text,
                                            std::int64_t in_row, std::int32_t in_column)
    {
        PostErrorText(in_customState, 0, in_text, in_row, in_column);
    }

    void DiagManager::PostPreformattedError(DiagState in_diagState, std::int32_t, const drovo_wstring& in_text,
                                            std::int64_t in_row, std::int32_t in_column)
    {
        PostErrorText(in_diagState, 0, in_text, in_row, in_column);
    }

    // ---- Warnings ----

    void DiagManager::PostWarningText(const SQLState& in_customState, std::int32_t in_nativeError,
                                      const drovo_wstring& in_text, std::int64_t in_row, std::int32_t in_column)
    {
        // As for errors with a custom SQLSTATE, a general state stands beside it, here the warning
        // one.
        PostText(true, DIAG_GENERAL_WARNING, &in_customState, in_nativeError, in_text, in_row, in_column);
    }

    void DiagManager::PostWarningText(DiagState in_diagState, std::int32_t in_nativeError, const drovo_wstring& in_text,
                                      std::int64_t in_row, std::int32_t in_column)
    {
        PostText(true, in_diagState, nullptr, in_nativeError, in_text, in_row, in_column);
    }

    // The SQLSTATE argument wins even when the exception carries a custom one; the exception's
    // DiagState is still what the record keeps.
    void DiagManager::PostWarning(const ErrorException& in_exception, const SQLState& in_customState)
    {
        PostLoaded(true, in_exception.GetDiagState(), &in_customState, in_exception);
    }

    // Here the exception's own custom SQLSTATE, if it has one, still decides what the application
    // sees; in_diagState then serves ranking and origin only.
    void DiagManager::PostWarning(const ErrorException& in_exception, DiagState in_diagState)
    {
        const SQLState custom = in_exception.GetCustomState();
        PostLoaded(true, in_diagState, in_exception.HasCustomState() ? &custom : nullptr, in_exception);
    }

    void DiagManager::PostWarning(const SQLState& in_customState, std::int32_t in_componentId,
                                  const drovo_wstring& in_messageKey, const LocalizableParamList& in_parameters,
                                  std::int64_t in_row, std::int32_t in_column)
    {
        // Calls PostLoaded directly, because severity depends on its first argument and not on the
        // exception type.
        PostLoaded(
            true, DIAG_GENERAL_WARNING, &in_customState,
            ErrorException(in_customState,
                           LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList(in_parameters)),
                           in_row, in_column));
    }

    void DiagManager::PostWarning(DiagState in_diagState, std::int32_t in_componentId,
                                  const drovo_wstring& in_messageKey, const LocalizableParamList& in_parameters,
                                  std::int64_t in_row, std::int32_t in_column)
    {
        // Both component and key must match, since a key names a message only within its
        // component. Parameters are not used on this path: the cached text was loaded without
        // them.
        if ((ODBC_ERROR == in_componentId) && (in_messageKey == *TRUNC_KEY))
        {
            // Fetches truncate many values: share the one loaded text instead of loading each.
            CriticalSectionLock lock(m_lock);
            // Called for its effect: it fills m_truncationMessage and m_truncationNativeError,
            // which the next statement passes on.
            GetTruncationMessage();
            PostDiagnostic(true, in_row, in_column, in_diagState, nullptr, m_truncationNativeError,
                           m_truncationMessage);
            m_hasWarning = true;
            return;
        }
        PostLoaded(
            true, in_diagState, nullptr,
            ErrorException(in_diagState,
                           LocalizableDiagnostic(in_componentId, in_messageKey, LocalizableParamList(in_parameters)),
                           in_row, in_column));
    }

    void DiagManager::PostWarning(const SQLState& in_customState, std::int32_t in_componentId,
                                  const drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column)
    {
        PostWarning(in_customState, in_componentId, in_messageKey, LocalizableParamList(), in_row, in_column);
    }

    void DiagManager::PostWarning(DiagState in_diagState, std::int32_t in_componentId,
                                  const drovo_wstring& in_messageKey, std::int64_t in_row, std::int32_t in_column)
    {
        // Goes through the overload with parameters, so a truncation warning posted without any
        // also gets the shared text.
        PostWarning(in_diagState, in_componentId, in_messageKey, LocalizableParamList(), in_row, in_column);
    }

    void DiagManager::PostPreformattedWarning(DiagState in_diagState, std::int32_t, const drovo_wstring& in_text,
                                              std::int64_t in_row, std::int32_t in_column)
    {
        PostWarningText(in_diagState, 0, in_text, in_row, in_column);
    }

    // Posts one warning per truncated cell under a single lock, so postings of other threads do
    // not fall in between. Three cells give three records that point to one text.
    void DiagManager::PostTruncationWarnings(const TruncationCell* in_cells, std::size_t in_count)
    {
        // An empty batch may come with a null array, so this test has to precede the assertion. It
        // also avoids loading a text that nobody needs.
        if (0 == in_count)
        {
            return;
        }
        DROVO_ASSERT(nullptr != in_cells);
        CriticalSectionLock lock(m_lock);
        GetTruncationMessage();
        // Cells are reported as the fetch code numbered them: no parameter-set mapping.
        IParameterSetMapper* mapper = m_parameterSetMapper;
        // Must be restored on both ways out. Otherwise later postings would go unmapped, and
        // UnregisterParameterSetMapper would abort because its pointer no longer matches.
        m_parameterSetMapper = nullptr;
        try
        {
            for (std::size_t i = 0; i < in_count; ++i)
            {
                PostDiagnostic(true, in_cells[i].m_row, in_cells[i].m_column, DIAG_STR_RIGHT_TRUNC_WARNING,
                               &m_truncationState, m_truncationNativeError, m_truncationMessage);
                // Raised inside the loop: if a later cell throws, the records already posted are
                // still flagged and ClearRecords will remove them.
                m_hasWarning = true;
            }
        }
        catch (...)
        {
            m_parameterSetMapper = mapper;
            throw;
        }
        m_parameterSetMapper = mapper;
    }

    void DiagManager::PostDataWarningOrError(const DataWarningOrError& in_diagnostic)
    {
        // Errors take the general path; the truncation shortcut exists for warnings only.
        if (in_diagnostic.IsError())
        {
            PostError(in_diagnostic);
            return;
        }
        const LocalizableDiagnostic& message = in_diagnostic.GetMessage();
        // A preformatted message has its final text and native code with it, so it is posted
        // directly. Otherwise the key is looked up through PostWarning, where the truncation key
        // meets the cached text.
        if (message.IsPreformatted())
        {
            PostWarningText(in_diagnostic.GetDiagState(), message.GetNativeErrorCode(), in_diagnostic.GetMessageText(),
                            in_diagnostic.GetRowNumber(), in_diagnostic.GetColumnNumber());
            return;
        }
        PostWarning(in_diagnostic.GetDiagState(), message.GetComponentId(), message.GetMessageKey(),
                    message.GetParameters(), in_diagnostic.GetRowNumber(), in_diagnostic.GetColumnNumber());
    }

    // ---- Records and header ----

    void DiagManager::ClearRecords()
    {
        CriticalSectionLock lock(m_lock);
        // The flags stand for "something was posted", which keeps the frequent case cheap. On this
        // way out the header keeps its values; LockedResetHeader resets it by itself.
        if (!m_hasError && !m_hasWarning)
        {
            return;
        }
        // With an empty pool, swapping hands over the whole array at once and leaves m_records
        // empty. Otherwise the pooled records must be kept, so the pointers are appended one by
        // one. Pooled records hold on to their text until they are reused.
        if (m_pool.empty())
        {
            m_pool.swap(m_records);
        }
        else
        {
            for (auto& record : m_records)
            {
                m_pool.push_back(std::move(record));
            }
            m_records.clear();
        }
        ResetHeader();
        m_hasError = false;
        m_hasWarning = false;
        // An empty list counts as sorted.
        m_isSorted = true;
    }

    // Takes no lock itself: ClearRecords already holds it, and LockedResetHeader is the entry for
    // callers that do not.
    void DiagManager::ResetHeader()
    {
        m_rowCount = 0;
        m_cursorRowCount = 0;
        m_dynamicFunction = drovo_wstring(u"");
        m_dynamicFunctionCode = 0;
    }

    void DiagManager::LockedResetHeader()
    {
        CriticalSectionLock lock(m_lock);
        ResetHeader();
    }

    // Fills the header for a new result. The result type decides which count is meaningful: with 5
    // rows, ROW_COUNT gives row count 5 and cursor row count -1, while RESULT_SET gives the
    // reverse.
    void DiagManager::OnNewResult(const DiagResultInfo& in_result)
    {
        CriticalSectionLock lock(m_lock);
        m_dynamicFunctionCode = in_result.m_dynamicFunctionCode;
        m_dynamicFunction = in_result.m_dynamicFunction;
        // -1 means unknown, and stays when the count is not known or does not fit.
        std::int64_t count = -1;
        if (in_result.m_isRowCountKnown)
        {
            // The source is unsigned: 2^63 would turn negative in the cast, so a count above the
            // signed maximum is traced and reported as -1.
            if (in_result.m_rowCount > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            {
                drovo_trace(2, __func__, __FILE__, __LINE__, "Rowcount truncated, originally %llu",
                            static_cast<unsigned long long>(in_result.m_rowCount));
            }
            else
            {
                count = static_cast<std::int64_t>(in_result.m_rowCount);
            }
        }
        switch (in_result.m_resultType)
        {
            case DiagResultInfo::ROW_COUNT:
                m_rowCount = count;
                m_cursorRowCount = -1;
                return;
            case DiagResultInfo::RESULT_SET:
                m_cursorRowCount = count;
                m_rowCount = -1;
                return;
        }
        DROVO_INVALID_ENUM(in_result.m_resultType);
    }

    void DiagManager::SetODBCVersion(std::int32_t in_version)
    {
        // Checked before the store, so a refused version leaves the present one in force.
        if ((SQL_OV_ODBC2 != in_version) && (SQL_OV_ODBC3 != in_version) && (SQL_OV_ODBC3_80 != in_version))
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidAttrVal));
        }
        CriticalSectionLock lock(m_lock);
        m_odbcVersion = in_version;
    }

    std::int32_t DiagManager::GetODBCVersion()
    {
        CriticalSectionLock lock(m_lock);
        return m_odbcVersion;
    }

    // Versions compare as plain numbers, 2 < 3 < 380: with 380 set, asking for 3 gives true; with
    // 3 set, asking for 380 gives false. A number that is no ODBC version gives false, where
    // SetODBCVersion would throw.
    bool DiagManager::IsODBCVersionAtLeast(std::int32_t in_version)
    {
        if ((SQL_OV_ODBC2 != in_version) && (SQL_OV_ODBC3 != in_version) && (SQL_OV_ODBC3_80 != in_version))
        {
            return false;
        }
        CriticalSectionLock lock(m_lock);
        return m_odbcVersion >= in_version;
    }

    // There is room for one mapper. It is kept as a plain pointer that PostDiagnostic calls, so it
    // must be unregistered before it is destroyed.
    void DiagManager::RegisterParameterSetMapper(IParameterSetMapper* in_mapper)
    {
        CriticalSectionLock lock(m_lock);
        if (nullptr != m_parameterSetMapper)
        {
            DROVO_ABORT("Calling RegisterParameterSetMapper() when a mapper is already registered!");
        }
        m_parameterSetMapper = in_mapper;
    }

    void DiagManager::UnregisterParameterSetMapper(IParameterSetMapper* in_mapper)
    {
        CriticalSectionLock lock(m_lock);
        // Only the registered mapper may be taken off, so that one user cannot silently remove the
        // mapper of another.
        if (in_mapper != m_parameterSetMapper)
        {
            DROVO_ABORT("Unregistering mapper which wasn't registered!");
        }
        m_parameterSetMapper = nullptr;
    }

    bool DiagManager::HasSQLState(const SQLState& in_state)
    {
        CriticalSectionLock lock(m_lock);
        // Records hold translated states under ODBC 2, so the wanted state goes through the same
        // translation; comparing it untranslated could miss a match.
        const SQLState wanted = (SQL_OV_ODBC2 == m_odbcVersion) ? SQLStateTranslator::ToODBC2State(in_state) : in_state;
        return std::any_of(m_records.begin(), m_records.end(),
                           [&wanted](const std::unique_ptr<DiagRecord>& in_record)
                           { return in_record->m_sqlState == wanted; });
    }

    std::uint16_t DiagManager::GetRecordCount()
    {
        CriticalSectionLock lock(m_lock);
        // Capped, because a plain cast would wrap: 70000 records answer 65535 and not 4464.
        return static_cast<std::uint16_t>(std::min<std::size_t>(m_records.size(), 0xFFFF));
    }

    // Counts postings and is not lowered by ClearRecords, so two readings show whether something
    // was posted in between. A posting that failed halfway is counted too, so the difference need
    // not equal the records added.
    std::uint64_t DiagManager::GetPostedCount()
    {
        return m_postedCount.load(std::memory_order_relaxed);
    }

    // Answers without the lock, so it does not wait for a posting in progress. Another thread may
    // post or clear right after, so the answer holds only for the moment.
    bool DiagManager::HasError()
    {
        return m_hasError.load(std::memory_order_acquire);
    }

    bool DiagManager::HasWarning()
    {
        return m_hasWarning.load(std::memory_order_acquire);
    }

    // Loads on first use and after a change of locale. The reference points into the shared text,
    // which a later reload replaces; do not keep it beyond the next SetLocale.
    const drovo_wstring& DiagManager::GetTruncationMessage()
    {
        CriticalSectionLock lock(m_lock);
        if (!m_isTruncationMessageLoaded)
        {
            LoadTruncationMessage();
        }
        return *m_truncationMessage;
    }

    void DiagManager::LoadTruncationMessage()
    {
        drovo_wstring text;
        std::int32_t native = -1;
        // Without a message source a fixed text is used, so m_truncationMessage is non-null once
        // this method has returned.
        if (nullptr != m_messageSource)
        {
            m_messageSource->LoadMessage(m_locale, *TRUNC_KEY, ODBC_ERROR, text, native);
        }
        else
        {
            text = drovo_wstring(u"Cannot create a message with a NULL message source.");
        }
        // Records posted earlier keep the text they reference. A text that could not be loaded
        // (native code -1) is only a worse text: the warning keeps its state 01004 and nothing
        // else is posted.
        m_truncationMessage = Shown(text);
        m_truncationNativeError = native;
        // Set last: if loading or masking throws, the cache still counts as unloaded and the next
        // call tries again.
        m_isTruncationMessageLoaded = true;
    }

    // Runs under the caller's lock. Record numbers refer to the sorted order, so a diagnostic
    // posted between two reads can move the others to new numbers.
    void DiagManager::SortRecords()
    {
        if (m_isSorted)
        {
            return;
        }
        // A single record needs neither rank nor order.
        if (m_records.size() >= 2)
        {
            for (auto& record : m_records)
            {
                record->m_rank = RankOf(record->m_state, record->m_sqlState);
            }
            // Stable, so that records of equal row and rank keep their posting order at any count.
            std::stable_sort(m_records.begin(), m_records.end(),
                             [](const std::unique_ptr<DiagRecord>& in_left, const std::unique_ptr<DiagRecord>& in_right)
                             {
                                 // Rows ascend, so records without a row (-1) come before those of
                                 // row 1: rows 2, -1, 1 end as -1, 1, 2.
                                 if (in_left->m_row != in_right->m_row)
                                 {
                                     return in_left->m_row < in_right->m_row;
                                 }
                                 // Within one row the higher rank comes first, which puts a
                                 // transaction failure (250) ahead of an ordinary error (200).
                                 return in_left->m_rank > in_right->m_rank;
                             });
        }
        m_isSorted = true;
    }

    // ---- Reading ----

    void DiagManager::GetStringField(const drovo_wstring& in_text, SQLSMALLINT in_bufferLength, bool in_lengthInBytes,
                                     SQLPOINTER out_value, bool& out_truncated, SQLSMALLINT* out_stringLength)
    {
        // In ODBC negative lengths mark binary or fixed-size values, and no string field is one.
        // The public readers turn this exception into SQL_ERROR.
        if (in_bufferLength < 0)
        {
            DROVO_THROW(MakeError(ODBCMessage::NoBinaryDiagFields));
        }
        // DoExtract's flag has the opposite sense. SQLGetDiagField counts its buffer in bytes and
        // SQLGetDiagRec in characters, so the callers pass true and false respectively.
        DrovoWStringHelper::DoExtract(in_text, !in_lengthInBytes, out_value, static_cast<std::int16_t>(in_bufferLength),
                                      out_stringLength, nullptr, &out_truncated);
        if (drovo_trace_verbosity() >= 2)
        {
            drovo_trace(2, __func__, __FILE__, __LINE__, "Str=\"%s\" Buf=%p BufLen=%d LenInBytes=%s Truncated=%s",
                        in_text.GetAsUTF8().c_str(), out_value, static_cast<int>(in_bufferLength),
                        in_lengthInBytes ? "Y" : "N", out_truncated ? "Y" : "N");
            if (nullptr != out_stringLength)
            {
                drovo_trace(2, __func__, __FILE__, __LINE__, "outLen=%d", static_cast<int>(*out_stringLength));
            }
        }
    }

    // Fetches a text field and answers false for one that is not text. The caller holds the lock
    // and has checked the record number with RecordAnswer; a number out of range makes at() throw.
    bool DiagManager::FieldText(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier, drovo_wstring& out_text)
    {
        // The only text in the header. It is answered before a record is looked up, so record
        // number 0 works with it.
        if (SQL_DIAG_DYNAMIC_FUNCTION == in_diagIdentifier)
        {
            out_text = m_dynamicFunction;
            return true;
        }
        // Sorts out non-text fields before the list is sorted or indexed; the caller then handles
        // them as numbers.
        switch (in_diagIdentifier)
        {
            case SQL_DIAG_SQLSTATE:
            case SQL_DIAG_MESSAGE_TEXT:
            case SQL_DIAG_CLASS_ORIGIN:
            case SQL_DIAG_SUBCLASS_ORIGIN:
            case SQL_DIAG_CONNECTION_NAME:
            case SQL_DIAG_SERVER_NAME:
                break;
            default:
                return false;
        }
        SortRecords();
        // Record numbers start at 1, so number 1 is index 0. This must follow the sort, which
        // moves the pointers.
        const DiagRecord& record = *m_records.at(static_cast<std::size_t>(in_recNumber - 1));
        switch (in_diagIdentifier)
        {
            case SQL_DIAG_SQLSTATE:
                out_text = drovo_wstring(record.m_sqlState.GetState());
                break;
            case SQL_DIAG_MESSAGE_TEXT:
                out_text = *record.m_message;
                break;
            case SQL_DIAG_CLASS_ORIGIN:
                out_text = drovo_wstring(SQLStateTranslator::GetClassOrigin(record.m_sqlState));
                break;
            case SQL_DIAG_SUBCLASS_ORIGIN:
                // Taken from the DiagState and not the SQLSTATE, so translation for ODBC 2 does
                // not affect it.
                out_text = drovo_wstring(GetSubclassOrigin(record.m_state));
                break;
            case SQL_DIAG_CONNECTION_NAME:
                out_text = m_connectionName;
                break;
            // Only SQL_DIAG_SERVER_NAME is left here, because the first switch let just these six
            // fields through.
            default:
                out_text = m_serverName;
                break;
        }
        return true;
    }

    // Tries the header fields first, then the texts of a record, then its numbers. A null
    // out_value for a number writes nothing and is no error. The written types follow ODBC, SQLLEN
    // for row counts and the row number, SQLINTEGER for the rest, so the application's buffer must
    // have that width.
    void DiagManager::GetField(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier, SQLSMALLINT in_bufferLength,
                               bool in_lengthInBytes, SQLPOINTER out_value, bool& out_truncated,
                               SQLSMALLINT* out_stringLength)
    {
        CriticalSectionLock lock(m_lock);
        // Reset on each call, so a caller that reads several fields with one variable sees the
        // truncation of the last one only.
        out_truncated = false;
        switch (in_diagIdentifier)
        {
            case SQL_DIAG_NUMBER:
                if (nullptr != out_value)
                {
                    *static_cast<SQLINTEGER*>(out_value) = static_cast<SQLINTEGER>(m_records.size());
                }
                return;
            case SQL_DIAG_ROW_COUNT:
                if (nullptr != out_value)
                {
                    *static_cast<SQLLEN*>(out_value) = static_cast<SQLLEN>(m_rowCount);
                }
                return;
            case SQL_DIAG_CURSOR_ROW_COUNT:
                if (nullptr != out_value)
                {
                    *static_cast<SQLLEN*>(out_value) = static_cast<SQLLEN>(m_cursorRowCount);
                }
                return;
            case SQL_DIAG_DYNAMIC_FUNCTION:
                GetStringField(m_dynamicFunction, in_bufferLength, in_lengthInBytes, out_value, out_truncated,
                               out_stringLength);
                return;
            case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
                if (nullptr != out_value)
                {
                    *static_cast<SQLINTEGER*>(out_value) = m_dynamicFunctionCode;
                }
                return;
            default:
                break;
        }

        drovo_wstring text;
        if (FieldText(in_recNumber, in_diagIdentifier, text))
        {
            GetStringField(text, in_bufferLength, in_lengthInBytes, out_value, out_truncated, out_stringLength);
            return;
        }
        // FieldText returned false before sorting, so the order has to be made here for numeric
        // fields.
        SortRecords();
        const DiagRecord& record = *m_records.at(static_cast<std::size_t>(in_recNumber - 1));
        switch (in_diagIdentifier)
        {
            case SQL_DIAG_NATIVE:
                if (nullptr != out_value)
                {
                    *static_cast<SQLINTEGER*>(out_value) = record.m_nativeError;
                }
                return;
            case SQL_DIAG_ROW_NUMBER:
                if (nullptr != out_value)
                {
                    *static_cast<SQLLEN*>(out_value) = static_cast<SQLLEN>(record.m_row);
                }
                return;
            case SQL_DIAG_COLUMN_NUMBER:
                if (nullptr != out_value)
                {
                    *static_cast<SQLINTEGER*>(out_value) = record.m_column;
                }
                return;
            default:
                break;
        }
        // An identifier that none of the switches knows ends here, with its number as the
        // message's parameter.
        DROVO_THROW(MakeError(ODBCMessage::InvalidDiagIdent,
                              std::vector<drovo_wstring>{drovo_wstring(std::to_string(in_diagIdentifier))}));
    }

    // Decides whether a field can be read at all. With two records, numbers 1 and 2 succeed, 3
    // gives SQL_NO_DATA, which ends an application's reading loop, and 0 or less gives SQL_ERROR.
    // Header fields succeed with any number.
    SQLRETURN DiagManager::RecordAnswer(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier) const
    {
        if (IsHeaderField(in_diagIdentifier))
        {
            return SQL_SUCCESS;
        }
        if (in_recNumber <= 0)
        {
            return SQL_ERROR;
        }
        return (static_cast<std::size_t>(in_recNumber) > m_records.size()) ? SQL_NO_DATA : SQL_SUCCESS;
    }

    SQLRETURN DiagManager::SQLGetDiagFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                                            SQLPOINTER out_value, SQLSMALLINT in_bufferLength,
                                            SQLSMALLINT* out_stringLength)
    {
        // Failures are traced and returned, not posted: a posting here would change the very
        // records that the application is reading.
        try
        {
            // Held over the check and the read, so that no other thread can clear the record in
            // between.
            CriticalSectionLock lock(m_lock);
            if (const SQLRETURN answer = RecordAnswer(in_recNumber, in_diagIdentifier); SQL_SUCCESS != answer)
            {
                return answer;
            }
            bool truncated = false;
            GetField(in_recNumber, in_diagIdentifier, in_bufferLength, true, out_value, truncated, out_stringLength);
            return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        }
        catch (const std::exception& in_exception)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "%s", in_exception.what());
            return SQL_ERROR;
        }
        catch (...)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "Unknown exception");
            return SQL_ERROR;
        }
    }

    SQLRETURN DiagManager::GetDiagFieldText(SQLSMALLINT in_recNumber, SQLSMALLINT in_diagIdentifier,
                                            drovo_wstring& out_text)
    {
        try
        {
            CriticalSectionLock lock(m_lock);
            if (const SQLRETURN answer = RecordAnswer(in_recNumber, in_diagIdentifier); SQL_SUCCESS != answer)
            {
                return answer;
            }
            // There is no buffer, so nothing can be truncated; a numeric field gives SQL_ERROR.
            return FieldText(in_recNumber, in_diagIdentifier, out_text) ? SQL_SUCCESS : SQL_ERROR;
        }
        catch (const std::exception& in_exception)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "%s", in_exception.what());
            return SQL_ERROR;
        }
        catch (...)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "Unknown exception");
            return SQL_ERROR;
        }
    }

    SQLRETURN DiagManager::SQLGetDiagRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_sqlState, SQLINTEGER* out_nativeError,
                                          SQLWCHAR* out_messageText, SQLSMALLINT in_bufferLength,
                                          SQLSMALLINT* out_textLength)
    {
        try
        {
            CriticalSectionLock lock(m_lock);
            if (in_recNumber <= 0)
            {
                return SQL_ERROR;
            }
            if (static_cast<std::size_t>(in_recNumber) > m_records.size())
            {
                return SQL_NO_DATA;
            }
            bool truncated = false;
            if (nullptr != out_nativeError)
            {
                GetField(in_recNumber, SQL_DIAG_NATIVE, 0, false, out_nativeError, truncated, nullptr);
            }
            if (nullptr != out_sqlState)
            {
                // Five characters of SQLSTATE and the terminating null, counted in characters
                // because the bytes flag is false.
                GetField(in_recNumber, SQL_DIAG_SQLSTATE, 6, false, out_sqlState, truncated, nullptr);
            }
            // Also done when only the length is wanted, so that an application can ask for the
            // size before it provides a buffer.
            if ((nullptr != out_messageText) || (nullptr != out_textLength))
            {
                GetField(in_recNumber, SQL_DIAG_MESSAGE_TEXT, in_bufferLength, false, out_messageText, truncated,
                         out_textLength);
                // GetField has reset the flag, so only a cut message text leads to
                // SQL_SUCCESS_WITH_INFO.
                if (truncated)
                {
                    return SQL_SUCCESS_WITH_INFO;
                }
            }
            return SQL_SUCCESS;
        }
        catch (const std::exception& in_exception)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "%s", in_exception.what());
            return SQL_ERROR;
        }
        catch (...)
        {
            drovo_trace(1, __func__, __FILE__, __LINE__, "Unknown exception");
            return SQL_ERROR;
        }
    }
}
