#include "ODBCDiagTestSupport.h"

#include "ODBC/ODBCDiagnostics/DataWarningOrError.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/DiagStateOrigin.h"
#include "ODBC/ODBCDiagnostics/FailurePosting.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LogMasking.h"
#include "TestSupport/SecretSearch.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using namespace Drovo::Support;
        using TestSupport::SpellingMessageSource;
        using TestSupport::Wide;

        class DiagManagerTest : public TestSupport::PlatformTest
        {
        protected:
            std::string State(SQLSMALLINT in_record)
            {
                SQLWCHAR state[6] = {};
                EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagRecW(in_record, state, nullptr, nullptr, 0, nullptr));
                return drovo_wstring(Wide(state)).GetAsUTF8();
            }

            std::string Message(SQLSMALLINT in_record)
            {
                SQLWCHAR text[256] = {};
                SQLSMALLINT length = 0;
                EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagRecW(in_record, nullptr, nullptr, text, 256, &length));
                return drovo_wstring(Wide(text)).GetAsUTF8();
            }

            std::string StringField(SQLSMALLINT in_record, SQLSMALLINT in_identifier)
            {
                SQLWCHAR text[64] = {};
                SQLSMALLINT length = -1;
                EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(in_record, in_identifier, text, sizeof(text), &length));
                EXPECT_EQ(static_cast<SQLSMALLINT>(Wide(text).size() * sizeof(SQLWCHAR)), length);
                return drovo_wstring(Wide(text)).GetAsUTF8();
            }

            SpellingMessageSource m_source;
            DiagManager m_diags{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
        };

        TEST_F(DiagManagerTest, EmptyManagerAnswersNoDataAndErrorForRecordZero)
        {
            SQLINTEGER count = -1;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr));
            EXPECT_EQ(0, count);
            SQLWCHAR state[6] = {};
            EXPECT_EQ(SQL_NO_DATA, m_diags.SQLGetDiagRecW(1, state, nullptr, nullptr, 0, nullptr));
            EXPECT_EQ(SQL_ERROR, m_diags.SQLGetDiagRecW(0, state, nullptr, nullptr, 0, nullptr));
            // SQL_DIAG_RETURNCODE is a record field that no record has.
            EXPECT_EQ(SQL_ERROR, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_RETURNCODE, &count, 0, nullptr));
            EXPECT_EQ(SQL_NO_DATA, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_RETURNCODE, &count, 0, nullptr));
            m_diags.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"GenErr"), -1, -1);
            EXPECT_EQ(SQL_ERROR, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_RETURNCODE, &count, 0, nullptr));
        }

        TEST_F(DiagManagerTest, RecordsAreRankedByRowThenSeverity)
        {
            m_diags.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, drovo_wstring(u"Trunc"), 2, 1);
            m_diags.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"Gen"), 1, 1);
            m_diags.PostError(DIAG_SERIALIZATION_FAILURE, ODBC_ERROR, drovo_wstring(u"Ser"), -1, -1);
            // Within row 5: a plain 01 warning, then a 02 record, then an error, in posting order.
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"W"), 5, 1);
            m_diags.PostError(SQLState("02000"), ODBC_ERROR, drovo_wstring(u"NoData"), 5, 1);
            m_diags.PostError(DIAG_INVALID_CURSOR_STATE, ODBC_ERROR, drovo_wstring(u"Cur"), 5, 1);

            const std::vector<std::string> expected = {"40001", "HY000", "01004", "24000", "02000", "01000"};
            for (std::size_t i = 0; i < expected.size(); ++i)
            {
                EXPECT_EQ(expected[i], State(static_cast<SQLSMALLINT>(i + 1))) << "record " << (i + 1);
            }
            SQLLEN row = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(3, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
            EXPECT_EQ(2, row);
            SQLINTEGER count = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_NUMBER, &count, 0, nullptr));
            EXPECT_EQ(6, count);
        }

        TEST_F(DiagManagerTest, OdbcTwoTranslatesWhenPostedAndWhenSearched)
        {
            struct Case
            {
                DiagState m_state;
                const char* m_expected;
            };
            const Case cases[] = {
                {DIAG_GENERAL_ERROR, "S1000"},
                {DIAG_TABLE_NOT_FOUND, "S0002"},
                {DIAG_PREPD_STMT_NOT_CURSOR_SPEC, "24000"},
                {DIAG_FRACTIONAL_TRUNC, "01000"},
                {DIAG_TRANSACTION_INTEGRITY_VIOLATION, "40002"},
                {DIAG_FUNC_SQNCE_ERR, "S1010"},
            };
            m_diags.SetODBCVersion(SQL_OV_ODBC2);
            for (const Case& c : cases)
            {
                m_diags.Clear();
                m_diags.PostError(c.m_state, ODBC_ERROR, drovo_wstring(u"Key"), -1, -1);
                EXPECT_EQ(c.m_expected, State(1));
            }
            m_diags.Clear();
            m_diags.PostError(SQLState("HY000"), ODBC_ERROR, drovo_wstring(u"Key"), -1, -1);
            EXPECT_EQ("S1000", State(1));
            m_diags.PostError(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, drovo_wstring(u"Key"), -1, -1);
            EXPECT_TRUE(m_diags.HasSQLState(SQLState("HY010")));
            EXPECT_FALSE(m_diags.HasSQLState(SQLState("42S02")));

            // Version 3 and 3.80 report states as posted; records already posted keep their form.
            for (const std::int32_t version : {SQL_OV_ODBC3, SQL_OV_ODBC3_80})
            {
                m_diags.SetODBCVersion(version);
                m_diags.Clear();
                m_diags.PostError(DIAG_TABLE_NOT_FOUND, ODBC_ERROR, drovo_wstring(u"Key"), -1, -1);
                EXPECT_EQ("42S02", State(1));
            }
        }

        TEST_F(DiagManagerTest, OriginsAndNamesOfRecords)
        {
            m_diags.PostError(DIAG_DIALOG_PROHIBITED, ODBC_ERROR, drovo_wstring(u"A"), -1, -1);
            m_diags.PostError(DIAG_COMM_LINK_FAILURE, ODBC_ERROR, drovo_wstring(u"B"), -1, -1);
            m_diags.PostError(DIAG_UNABLE_TO_CONNECT, ODBC_ERROR, drovo_wstring(u"C"), -1, -1);
            m_diags.PostError(DIAG_UNABLE_TO_LOAD_TRANSLATION_LIB, ODBC_ERROR, drovo_wstring(u"D"), -1, -1);
            // Sorted: a subclass the standard defines ranks 201, above an ODBC-defined one (200).
            EXPECT_EQ("08001", State(1));
            EXPECT_EQ("ISO 9075", StringField(1, SQL_DIAG_CLASS_ORIGIN));
            EXPECT_EQ("ISO 9075", StringField(1, SQL_DIAG_SUBCLASS_ORIGIN));
            EXPECT_EQ("IM009", State(2));
            EXPECT_EQ("ODBC 3.0", StringField(2, SQL_DIAG_CLASS_ORIGIN));
            EXPECT_EQ("ISO 9075", StringField(2, SQL_DIAG_SUBCLASS_ORIGIN));
            EXPECT_EQ("IM007", State(3));
            EXPECT_EQ("ODBC 3.0", StringField(3, SQL_DIAG_CLASS_ORIGIN));
            EXPECT_EQ("ODBC 3.0", StringField(3, SQL_DIAG_SUBCLASS_ORIGIN));
            EXPECT_EQ("08S01", State(4));
            EXPECT_EQ("ISO 9075", StringField(4, SQL_DIAG_CLASS_ORIGIN));
            EXPECT_EQ("ODBC 3.0", StringField(4, SQL_DIAG_SUBCLASS_ORIGIN));
            EXPECT_EQ("", StringField(1, SQL_DIAG_SERVER_NAME));
            EXPECT_EQ("", StringField(1, SQL_DIAG_CONNECTION_NAME));
            EXPECT_EQ(33u, ODBC_DEFINED_SUBCLASS_COUNT);
        }

        TEST_F(DiagManagerTest, MessageTextTruncationLeavesRecordIntact)
        {
            m_diags.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"LongerKey"), -1, -1);
            const std::string full = m_diags.GetLocale() + "|LongerKey";
            SQLWCHAR small[4] = {};
            SQLSMALLINT length = 0;
            SQLINTEGER native = 0;
            EXPECT_EQ(SQL_SUCCESS_WITH_INFO, m_diags.SQLGetDiagRecW(1, nullptr, &native, small, 4, &length));
            EXPECT_EQ(static_cast<SQLSMALLINT>(full.size()), length);
            EXPECT_EQ(3u, Wide(small).size());
            EXPECT_EQ(7, native);
            EXPECT_EQ(full, Message(1));
            EXPECT_EQ(1, m_diags.GetRecordCount());

            // A negative length for a string field is refused and posts nothing.
            SQLWCHAR buffer[16];
            EXPECT_EQ(SQL_ERROR, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_MESSAGE_TEXT, buffer, SQL_NTS, &length));
            EXPECT_EQ(1, m_diags.GetRecordCount());
            // An unknown identifier is an error of the read only.
            EXPECT_EQ(SQL_ERROR, m_diags.SQLGetDiagFieldW(1, 999, buffer, sizeof(buffer), &length));
            EXPECT_EQ(1, m_diags.GetRecordCount());
        }

        TEST_F(DiagManagerTest, HeaderFieldsFollowResultsAndSurviveQuietCalls)
        {
            DiagResultInfo result;
            result.m_resultType = DiagResultInfo::ROW_COUNT;
            result.m_isRowCountKnown = true;
            result.m_rowCount = 42;
            result.m_dynamicFunctionCode = SQL_DIAG_UPDATE_WHERE;
            result.m_dynamicFunction = drovo_wstring(u"UPDATE WHERE");
            m_diags.OnNewResult(result);

            SQLLEN rows = 0;
            SQLLEN cursorRows = 0;
            SQLINTEGER code = 0;
            m_diags.Clear(); // nothing posted: the header stays
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr));
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_CURSOR_ROW_COUNT, &cursorRows, 0, nullptr));
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr));
            EXPECT_EQ(42, rows);
            EXPECT_EQ(-1, cursorRows);
            EXPECT_EQ(SQL_DIAG_UPDATE_WHERE, code);
            EXPECT_EQ("UPDATE WHERE", StringField(0, SQL_DIAG_DYNAMIC_FUNCTION));

            result.m_resultType = DiagResultInfo::RESULT_SET;
            result.m_rowCount = 0x8000000000000000ull; // beyond the signed range
            m_diags.OnNewResult(result);
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr));
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_CURSOR_ROW_COUNT, &cursorRows, 0, nullptr));
            EXPECT_EQ(-1, rows);
            EXPECT_EQ(-1, cursorRows);

            // A call that posted something resets the header at the next clear.
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"W"), -1, -1);
            m_diags.Clear();
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(0, SQL_DIAG_CURSOR_ROW_COUNT, &cursorRows, 0, nullptr));
            EXPECT_EQ(0, cursorRows);
            EXPECT_FALSE(m_diags.HasWarning());
            EXPECT_EQ(0, m_diags.GetRecordCount());
        }

        TEST_F(DiagManagerTest, TruncationMessageIsLoadedOncePerLocale)
        {
            m_diags.SetLocale("en-US");
            const TruncationCell cells[] = {{1, 2}, {3, 4}};
            m_diags.PostTruncationWarnings(cells, 2);
            m_diags.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, drovo_wstring(u"StrRightTruncWarn"),
                                LocalizableParamList(), 5, 1);
            EXPECT_EQ(1, m_source.m_loadCount.load());
            EXPECT_EQ(3, m_diags.GetRecordCount());
            EXPECT_TRUE(m_diags.HasWarning());
            EXPECT_EQ("en-US|StrRightTruncWarn", Message(1));
            SQLINTEGER column = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(2, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr));
            EXPECT_EQ(4, column);

            m_diags.SetLocale("fr-FR");
            m_diags.Clear();
            m_diags.PostTruncationWarnings(cells, 1);
            EXPECT_EQ(2, m_source.m_loadCount.load());
            EXPECT_EQ("fr-FR|StrRightTruncWarn", Message(1));
        }

        // Whatever happens to the text of a key, its diagnostic keeps its state: a truncation whose
        // text could not be loaded is still one 01004 record, with the fallback text.
        TEST_F(DiagManagerTest, TruncationWithoutItsTextKeepsItsState)
        {
            m_diags.SetLocale("en-US");
            m_source.m_unknownKeys.push_back("StrRightTruncWarn");
            const TruncationCell cell = {1, 1};
            m_diags.PostTruncationWarnings(&cell, 1);
            m_diags.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, drovo_wstring(u"StrRightTruncWarn"),
                                LocalizableParamList(), -1, -1);
            m_diags.PostWarning(DIAG_STR_RIGHT_TRUNC_WARNING, ODBC_ERROR, drovo_wstring(u"StrRightTruncWarn"), 2, 3);
            EXPECT_EQ(3, m_diags.GetRecordCount());
            EXPECT_FALSE(m_diags.HasSQLState(SQLState("01000")));
            for (SQLSMALLINT record = 1; record <= 3; ++record)
            {
                EXPECT_EQ("01004", State(record));
                EXPECT_EQ("en-US|StrRightTruncWarn", Message(record));
            }
            SQLINTEGER native = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_NATIVE, &native, 0, nullptr));
            EXPECT_EQ(-1, native);
        }

        TEST_F(DiagManagerTest, ParameterSetMapperRenumbersRows)
        {
            class Mapper : public IParameterSetMapper
            {
            public:
                std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const override
                {
                    return (in_row <= 0) ? in_row : in_row * 10;
                }
            } mapper;
            m_diags.RegisterParameterSetMapper(&mapper);
            m_diags.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"E"), 2, 1);
            m_diags.UnregisterParameterSetMapper(&mapper);
            SQLLEN row = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
            EXPECT_EQ(20, row);
            EXPECT_DEATH(
                {
                    m_diags.RegisterParameterSetMapper(&mapper);
                    m_diags.RegisterParameterSetMapper(&mapper);
                },
                "already registered");
        }

        // Warnings reach the mapper with the row as posted; errors and a fetch's truncated cells
        // (rows of a rowset, not parameter sets) do not.
        TEST_F(DiagManagerTest, ParameterSetMapperHearsOfWarningsForTheirPostedRow)
        {
            class Mapper : public IParameterSetMapper
            {
            public:
                std::int64_t MapDSIIParameterSetToApplicationParameterSet(std::int64_t in_row) const override
                {
                    return in_row + 1;
                }
                void OnWarningPosted(std::int64_t in_row) override { m_rows.push_back(in_row); }
                std::vector<std::int64_t> m_rows;
            } mapper;
            m_diags.RegisterParameterSetMapper(&mapper);
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"W"), 2, 1);
            m_diags.PostPreformattedWarning(DIAG_FRACTIONAL_TRUNC, ODBC_ERROR, drovo_wstring(u"dropped"), 5, 1);
            m_diags.PostWarningText(SQLState("01S99"), 7, drovo_wstring(u"custom"), -1, 1);
            m_diags.PostError(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"E"), 3, 1);
            const TruncationCell cell{4, 1};
            m_diags.PostTruncationWarnings(&cell, 1);
            m_diags.UnregisterParameterSetMapper(&mapper);
            m_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"W"), 6, 1);
            EXPECT_EQ((std::vector<std::int64_t>{2, 5, -1}), mapper.m_rows);
        }

        TEST_F(DiagManagerTest, VersionIsValidatedAndCompared)
        {
            EXPECT_THROW(m_diags.SetODBCVersion(4), ErrorException);
            EXPECT_EQ(SQL_OV_ODBC3, m_diags.GetODBCVersion());
            m_diags.SetODBCVersion(SQL_OV_ODBC3_80);
            EXPECT_TRUE(m_diags.IsODBCVersionAtLeast(SQL_OV_ODBC3));
            EXPECT_TRUE(m_diags.IsODBCVersionAtLeast(SQL_OV_ODBC3_80));
            EXPECT_FALSE(m_diags.IsODBCVersionAtLeast(7));
            m_diags.SetODBCVersion(SQL_OV_ODBC2);
            EXPECT_FALSE(m_diags.IsODBCVersionAtLeast(SQL_OV_ODBC3));
        }

        TEST_F(DiagManagerTest, ErrorExceptionKeepsCustomStateRowAndColumn)
        {
            m_diags.PostError(ErrorException(SQLState("HY123"), ODBC_ERROR, drovo_wstring(u"Custom"),
                                             std::vector<drovo_wstring>{drovo_wstring(u"p1")}, 4, 2));
            EXPECT_TRUE(m_diags.HasError());
            EXPECT_EQ("HY123", State(1));
            EXPECT_EQ(m_diags.GetLocale() + "|Custom|p1", Message(1));
            SQLINTEGER column = 0;
            EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr));
            EXPECT_EQ(2, column);
            // The subclass origin follows the state posted with (general error), not the text.
            EXPECT_EQ("ISO 9075", StringField(1, SQL_DIAG_SUBCLASS_ORIGIN));
        }

        TEST_F(DiagManagerTest, DataWarningsAndErrorsPostByKind)
        {
            struct Case
            {
                DataConversionCode m_code;
                bool m_isError;
                const char* m_state;
            };
            const Case cases[] = {
                {DATA_CONV_FAILED, true, "HY000"},
                {DATA_CONV_INVALID_DATE, true, "22007"},
                {DATA_CONV_INVALID_TIME, true, "22007"},
                {DATA_CONV_INVALID_CHAR, true, "22018"},
                {DATA_CONV_OUT_OF_RANGE, true, "22003"},
                {DATA_CONV_STRING_TRUNCATED, false, "01004"},
                {DATA_CONV_FRACTION_TRUNCATED, false, "01S07"},
                {DATA_CONV_OUT_OF_MEMORY, true, "HY001"},
            };
            for (const Case& c : cases)
            {
                m_diags.Clear();
                const DataWarningOrError diagnostic(c.m_code, drovo_wstring(u"ConvKey"), 3, 2);
                EXPECT_EQ(c.m_isError, diagnostic.IsError()) << c.m_state;
                m_diags.PostDataWarningOrError(diagnostic);
                EXPECT_EQ(c.m_isError, m_diags.HasError()) << c.m_state;
                EXPECT_EQ(!c.m_isError, m_diags.HasWarning()) << c.m_state;
                EXPECT_EQ(c.m_state, State(1));
            }
            EXPECT_DEATH(DataWarningOrError(DATA_CONV_SUCCESS, drovo_wstring(u"K"), 1, 1), "ZIV_CONV_SUCCESS");

            m_diags.Clear();
            m_diags.PostDataWarningOrError(
                DataWarningOrError(true, DIAG_IND_VAR_REQUIRED, drovo_wstring(u"NullIndPtrNotSupplied"), 1, 1));
            EXPECT_EQ("22002", State(1));
        }

        // Before: a service error that quoted the bearer token the driver sent, a proxy password or a
        // client secret reached the record's text in clear, though the logs masked it. Every way a
        // text becomes a record x every kind of secret a text can quote (a registered value in clear
        // and escaped, a bearer token, a credential header, a URL's user information): neither
        // SQLGetDiagRecW nor SQLGetDiagFieldW gives the secret, and the rest of the text stays.
        TEST_F(DiagManagerTest, NoRecordTextHoldsASecretWhateverRoutePostedIt)
        {
            LogSecrets registered;
            registered.Add("ya29.AccessTok3n-of-the-connection");
            registered.Add("Pr0xyPw/Secret#9");
            registered.Add("p\xC3\xA4ssw\xC3\xB6rd9");
            const struct
            {
                const char* m_quoted; // what the service text quotes
                const char* m_secret; // what must not be shown
            } secrets[] = {
                {"Bearer ya29.AccessTok3n-of-the-connection", "ya29.AccessTok3n-of-the-connection"},
                {"Bearer unregistered.Token-9x", "unregistered.Token-9x"},
                {"proxy said: Proxy-Authorization: Basic YWxpY2U6UHIweHlQdw==", "YWxpY2U6UHIweHlQdw=="},
                {"password=Pr0xyPw/Secret#9", "Pr0xyPw/Secret#9"},
                {"password=Pr0xyPw%2FSecret%239", "Pr0xyPw/Secret#9"},
                {"client_secret=p\xC3\xA4ssw\xC3\xB6rd9", "p\xC3\xA4ssw\xC3\xB6rd9"},
                {"client_secret=p\\u00e4ssw\\u00f6rd9", "p\xC3\xA4ssw\xC3\xB6rd9"},
                {"via https://alice:UrlSecret9@proxy.example:3128/", "UrlSecret9"},
            };
            using Post = std::function<void(DiagManager&, const drovo_wstring&)>;
            const std::vector<std::pair<const char*, Post>> routes = {
                {"an error exception's parameter",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 {
                     io_diags.PostError(ErrorException(DIAG_GENERAL_ERROR, ODBC_ERROR, drovo_wstring(u"Key"),
                                                       std::vector<drovo_wstring>{in_text}));
                 }},
                {"an error text",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 { io_diags.PostErrorText(DIAG_GENERAL_ERROR, 10009, in_text, -1, -1); }},
                {"a preformatted error with a custom state",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 { io_diags.PostPreformattedError(SQLState("HY123"), ODBC_ERROR, in_text, -1, -1); }},
                {"a warning text",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 { io_diags.PostWarningText(DIAG_GENERAL_WARNING, 10601, in_text, -1, -1); }},
                {"a preformatted warning",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 { io_diags.PostPreformattedWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, in_text, -1, -1); }},
                {"a warning exception",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 {
                     io_diags.PostWarning(ErrorException(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Key"),
                                                         std::vector<drovo_wstring>{in_text}),
                                          DIAG_GENERAL_WARNING);
                 }},
                {"a warning with parameters",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 {
                     io_diags.PostWarning(DIAG_GENERAL_WARNING, ODBC_ERROR, drovo_wstring(u"Key"),
                                          LocalizableParamList().Add(in_text), -1, -1);
                 }},
                {"a standard exception of the call",
                 [](DiagManager& io_diags, const drovo_wstring& in_text)
                 {
                     try
                     {
                         throw std::runtime_error(in_text.GetAsUTF8());
                     }
                     catch (...)
                     {
                         PostCurrentException(&io_diags, FailureSite{nullptr, "", "Test", "Route"},
                                              PriorRecords::Keep, NoData::IsError);
                     }
                 }},
            };
            for (const auto& [route, post] : routes)
            {
                for (const auto& secret : secrets)
                {
                    SCOPED_TRACE(std::string(route) + ": " + secret.m_quoted);
                    m_diags.Clear();
                    post(m_diags, drovo_wstring::CreateFromUTF8(std::string("(10009) refused: ") + secret.m_quoted +
                                                                " (end)"));
                    ASSERT_EQ(1, m_diags.GetRecordCount());
                    SQLWCHAR field[512] = {};
                    SQLSMALLINT length = 0;
                    EXPECT_EQ(SQL_SUCCESS, m_diags.SQLGetDiagFieldW(1, SQL_DIAG_MESSAGE_TEXT, field, sizeof(field),
                                                                    &length));
                    // A standard exception's text is read in the application's encoding, which
                    // may hold no letter beyond ASCII: the general message is then shown alone.
                    const std::string quoted = secret.m_quoted;
                    const bool shown = (std::string(route) != "a standard exception of the call") ||
                                       std::all_of(quoted.begin(), quoted.end(),
                                                   [](char in_c) { return static_cast<unsigned char>(in_c) < 0x80; });
                    for (const std::string& text : {Message(1), drovo_wstring(Wide(field)).GetAsUTF8()})
                    {
                        if (shown)
                        {
                            EXPECT_NE(std::string::npos, text.find("(10009) refused: ")) << text;
                            EXPECT_NE(std::string::npos, text.find("(end)")) << text;
                        }
                        EXPECT_EQ("", DrovoTest::LeakedForm(text, secret.m_secret)) << text;
                    }
                }
            }
        }

        // A value held masked outlives the handle that held it (unixODBC frees the driver's handle
        // at a failed connect while the application's handle lives on), and the process keeps only
        // the newest HELD_MASKED_IN_PROCESS of them: one held before that many newer ones is let go.
        TEST_F(DiagManagerTest, AValueHeldMaskedOutlivesItsHandleUntilTheProcessHoldsEnoughNewerOnes)
        {
            const std::string line = "refused: Held-0utlives-Handle";
            {
                DiagManager first{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
                first.HoldMasked({"Held-0utlives-Handle"});
            }
            EXPECT_EQ(std::string::npos, MaskLogText(line).find("Held-0utlives-Handle")) << MaskLogText(line);
            std::vector<std::string> newer;
            for (std::size_t i = 0; i < DiagManager::HELD_MASKED_IN_PROCESS; ++i)
            {
                newer.push_back("Newer-Held-" + std::to_string(i));
            }
            {
                DiagManager second{&m_source, drovo_wstring(u""), drovo_wstring(u"")};
                second.HoldMasked(newer);
            }
            EXPECT_EQ(line, MaskLogText(line));
            EXPECT_EQ("refused: ***", MaskLogText("refused: " + newer.front()));
        }
}
}
