/*
 * Checks how an ErrorException carries an SQL state, a message key or finished text, and a row and
 * column, and how its text is made on demand. Asking with a message source looks up the key, fills
 * in the parameters and caches text and native code; later calls, what() and copies made
 * afterwards use that cache. Asking without one, while nothing is cached, gives a fallback
 * description. The fixture's two sources count their calls, which shows whether a text came from
 * the cache. The closing tests throw values of several types and turn whatever is in flight into
 * an ErrorException or a text.
 */
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/Exceptions/SupportMessages.h"

#include "../TestMessageSource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace Drovo::Support
{
    namespace
    {

        using Test::TestMessageSource;
        using Test::U8;

        // A null source does not throw: this text takes the message's place, and the native code
        // is then -1.
        const std::string s_nullSourceText = "Cannot create a message with a NULL message source.";

        // The test framework builds a new fixture for each test, so call counters, failure flags
        // and messages do not carry over from one test to the next.
        class ErrorExceptionTest : public ::testing::Test
        {
        protected:
            ErrorExceptionTest()
            {
                // The last argument is the native error code, and %1% is replaced by the first
                // parameter: with x the text becomes "Invalid connection string: x" with code
                // 1001.
                m_source.AddMessage(SUPPORT_ERROR, "InvalidConnStr", "Invalid connection string: %1%", 1001);
                m_source.AddMessage(SUPPORT_ERROR, "Plain", "A plain message", 1002);
                m_source.AddMessage(DSI_ERROR, "Row", "Row %1% col %2%", 2001);
                m_source.AddMessage(SUPPORT_ERROR, "InvalidOperation", "Invalid operation in %1% (%2%:%3%)", 34);
                // Same component and key as in m_source but another text and code, so a result
                // shows which source answered.
                m_other.AddMessage(SUPPORT_ERROR, "InvalidConnStr", "Other: %1%", 9);
                m_other.m_prefix = "other ";
            }

            TestMessageSource m_source;
            TestMessageSource m_other;
        };

        // ---- construction ----

        TEST_F(ErrorExceptionTest, ConstructorsFillStateCustomStateMessageRowAndColumn)
        {
            const std::vector<drovo_wstring> params = {u"a", u"b"};
            const SQLState custom("42S02");
            struct Case
            {
                const char* m_name;
                ErrorException m_exception;
                DiagState m_state;
                const char* m_custom;
                // Written as plain numbers, so that renumbering the components fails here: the
                // rows expect 1 for ODBC_ERROR, 2 for DSI_ERROR, 3 for SUPPORT_ERROR and 0 for
                // finished text.
                std::int32_t m_component;
                // Before any formatting, this is the key for a message still to be looked up and
                // the text itself for a preformatted one.
                const char* m_keyOrText;
                std::size_t m_paramCount;
                bool m_preformatted;
                // -1 stands for a position that was not given. Row "3" passes 9 alone, which
                // becomes the row and leaves the column at -1.
                std::int64_t m_row;
                std::int32_t m_column;
            };
            // Each row's message comes as component and key, as a ready diagnostic, or as finished
            // text, combined with a mapped state, a custom state, both or neither. Without a
            // mapped state, DIAG_GENERAL_ERROR is expected.
            const Case cases[] = {
                {"1", ErrorException(DIAG_INVALID_CURSOR_STATE, DSI_ERROR, u"K1"), DIAG_INVALID_CURSOR_STATE, "", 2,
                 "K1", 0, false, -1, -1},
                {"1 row col", ErrorException(DIAG_INVALID_CURSOR_STATE, DSI_ERROR, u"K1", 5, 6),
                 DIAG_INVALID_CURSOR_STATE, "", 2, "K1", 0, false, 5, 6},
                {"2", ErrorException(DIAG_NULL_CONCAT, ODBC_ERROR, u"K2", params, 7, 8), DIAG_NULL_CONCAT, "", 1, "K2",
                 2, false, 7, 8},
                {"3", ErrorException(DIAG_FUNC_SQNCE_ERR, DRN_LOCALIZABLE_DIAG1(SUPPORT_ERROR, u"K3", 1), 9),
                 DIAG_FUNC_SQNCE_ERR, "", 3, "K3", 1, false, 9, -1},
                {"4", ErrorException(custom, DSI_ERROR, u"K4"), DIAG_GENERAL_ERROR, "42S02", 2, "K4", 0, false, -1, -1},
                {"5", ErrorException(custom, DSI_ERROR, u"K5", params, 1, 2), DIAG_GENERAL_ERROR, "42S02", 2, "K5", 2,
                 false, 1, 2},
                {"6", ErrorException(custom, DRN_LOCALIZABLE_DIAG(ODBC_ERROR, u"K6")), DIAG_GENERAL_ERROR, "42S02", 1,
                 "K6", 0, false, -1, -1},
                {"7", ErrorException(DIAG_TABLE_NOT_FOUND, custom, DRN_LOCALIZABLE_DIAG(ODBC_ERROR, u"K7"), 3, 4),
                 DIAG_TABLE_NOT_FOUND, "42S02", 1, "K7", 0, false, 3, 4},
                {"8", ErrorException(false, DIAG_OPER_CANCELED, 77, drovo_wstring(u"text 8"), 2, 3), DIAG_OPER_CANCELED,
                 "", 0, "text 8", 0, true, 2, 3},
                {"9", ErrorException(true, custom, 78, drovo_wstring(u"text 9")), DIAG_GENERAL_ERROR, "42S02", 0,
                 "text 9", 0, true, -1, -1},
                {"10", ErrorException(DIAG_OPER_CANCELED, custom, 79, drovo_wstring(u"text 10")), DIAG_OPER_CANCELED,
                 "42S02", 0, "text 10", 0, true, -1, -1},
                {"13", ErrorException(DRN_LOCALIZABLE_DIAG(DSI_ERROR, u"K13")), DIAG_GENERAL_ERROR, "", 2, "K13", 0,
                 false, -1, -1},
                {"14", ErrorException(drovo_wstring(u"text 14"), 80), DIAG_GENERAL_ERROR, "", 0, "text 14", 0, true, -1,
                 -1},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                const ErrorException& e = c.m_exception;
                EXPECT_EQ(c.m_state, e.GetDiagState());
                EXPECT_STREQ(c.m_custom, e.GetCustomState().GetState());
                EXPECT_EQ('\0' != c.m_custom[0], e.HasCustomState());
                EXPECT_EQ(c.m_component, e.GetComponentId());
                EXPECT_EQ(c.m_keyOrText, U8(e.GetMessageKeyOrText()));
                EXPECT_EQ(c.m_paramCount, e.GetMessage().GetParameters().size());
                EXPECT_EQ(0 != c.m_paramCount, e.HasParameters());
                EXPECT_EQ(c.m_preformatted, e.GetMessage().IsPreformatted());
                // Nothing has been formatted yet, so text is present exactly where it was given at
                // construction; for keyed rows a lookup would change this.
                EXPECT_EQ(c.m_preformatted, e.HasMessageText());
                EXPECT_EQ(c.m_row, e.GetRowNumber());
                EXPECT_EQ(c.m_column, e.GetColumnNumber());
            }
        }

        // The exception keeps both states side by side and does not merge them. Preferring the
        // custom one is up to the code that reports the error, by the choice made below for
        // "reported".
        TEST_F(ErrorExceptionTest, CustomStateOverridesTheMappedState)
        {
            const ErrorException plain(DIAG_OPER_CANCELED, SUPPORT_ERROR, u"Plain");
            EXPECT_FALSE(plain.HasCustomState());
            EXPECT_STREQ("HY008", SQLState(plain.GetDiagState()).GetState());

            const ErrorException custom(DIAG_OPER_CANCELED, SQLState("XX123"), 5, drovo_wstring(u"t"));
            const SQLState reported =
                custom.HasCustomState() ? custom.GetCustomState() : SQLState(custom.GetDiagState());
            EXPECT_STREQ("XX123", reported.GetState());
        }

        TEST_F(ErrorExceptionTest, SubclassesFromSupportErrors)
        {
            // One SupportError supplies the key, the mapped state and the position (row 4, column
            // 2). The constructors below override parts of it, and what they leave out still comes
            // from here.
            const SupportError error(DV_ERR_STR_RIGHT_TRUNC_ERR, 4, 2);

            const SupportException plain(error);
            EXPECT_EQ(DIAG_STR_RIGHT_TRUNC_ERR, plain.GetDiagState());
            EXPECT_EQ(SUPPORT_ERROR, plain.GetComponentId());
            EXPECT_EQ("StrRightTruncErr", U8(plain.GetMessageKeyOrText()));
            EXPECT_EQ(4, plain.GetRowNumber());
            EXPECT_EQ(2, plain.GetColumnNumber());
            EXPECT_FALSE(plain.HasCustomState());

            const BadPrecisionException withTexts(SupportError(DV_ERR_PREC_EXCEEDED),
                                                  std::vector<drovo_wstring>{u"40"});
            EXPECT_EQ("MaxPrecisionExceeded", U8(withTexts.GetMessageKeyOrText()));
            EXPECT_EQ(std::vector<drovo_wstring>{u"40"}, withTexts.GetParameterTexts());
            EXPECT_EQ(-1, withTexts.GetRowNumber());

            const InvalidArgumentException otherComponent(error, DSI_ERROR, DRN_LOCALIZABLE_STRING_VEC1(u"x"));
            EXPECT_EQ(DSI_ERROR, otherComponent.GetComponentId());
            EXPECT_EQ(DIAG_STR_RIGHT_TRUNC_ERR, otherComponent.GetDiagState());
            EXPECT_EQ(4, otherComponent.GetRowNumber());

            // State and component are both given, so the error contributes its key and position.
            const InvalidOperationException givenState(DIAG_FUNC_SQNCE_ERR, ODBC_ERROR, error,
                                                       DRN_LOCALIZABLE_STRING_VEC1(1));
            EXPECT_EQ(DIAG_FUNC_SQNCE_ERR, givenState.GetDiagState());
            EXPECT_EQ(ODBC_ERROR, givenState.GetComponentId());
            EXPECT_EQ("StrRightTruncErr", U8(givenState.GetMessageKeyOrText()));
            EXPECT_EQ(2, givenState.GetColumnNumber());

            const InvalidArgumentException byKey(DIAG_INVALID_ATTR_VAL, DSI_ERROR, u"Key",
                                                 std::vector<drovo_wstring>{u"p"});
            EXPECT_EQ(DIAG_INVALID_ATTR_VAL, byKey.GetDiagState());
            EXPECT_EQ(-1, byKey.GetRowNumber());

            // The SupportMessage value yields key and component, and with no state named the
            // mapped state is DIAG_GENERAL_ERROR.
            const auto overflow = MakeProductError<NumberConversionOutOfRangeException>(
                SupportMessage::StrToNumConvFailedOverflow, {u"1e999"});
            EXPECT_EQ("StrToNumConvFailedOverflow", U8(overflow.GetMessageKeyOrText()));
            EXPECT_EQ(DIAG_GENERAL_ERROR, overflow.GetDiagState());
            EXPECT_EQ(SUPPORT_ERROR, overflow.GetComponentId());
            EXPECT_EQ(std::vector<drovo_wstring>{u"1e999"}, overflow.GetParameterTexts());

            const StartupInitException startup(DRN_LOCALIZABLE_DIAG(DSI_ERROR, u"Startup"));
            EXPECT_EQ(DSI_ERROR, startup.GetComponentId());
            EXPECT_FALSE(startup.HasCustomState());
        }

        // Handlers catch by base class, so the tree is part of the contract. The static assertions
        // stop the build when a base changes, and the throws show the same at run time through the
        // throw functions.
        TEST_F(ErrorExceptionTest, ClassTreeCatchesThroughBases)
        {
            static_assert(std::is_base_of_v<std::exception, ErrorException>);
            static_assert(std::is_base_of_v<SupportException, InvalidTypeConversionException>);
            static_assert(std::is_base_of_v<BadTypeMetadataException, BadScaleException>);
            static_assert(std::is_base_of_v<SupportException, BadPrecisionException>);
            static_assert(std::is_base_of_v<ErrorException, InvalidOperationException>);
            static_assert(std::is_base_of_v<ProductException, StartupInitException>);
            static_assert(std::is_base_of_v<NumberConversionException, NumberConversionInvalidDataException>);

            EXPECT_THROW(ThrowBadScaleException(BadScaleException(SupportError(DV_ERR_SCALE_LESS_THAN_ZERO))),
                         BadTypeMetadataException);
            EXPECT_THROW(ThrowProductException(ProductException(LocalizableDiagnostic(drovo_wstring(u"P"), 0))), ErrorException);
            try
            {
                ThrowInvalidArgumentException(InvalidArgumentException(SupportError(DV_ERR_INVALID_ARG)));
            }
            catch (const std::exception& e)
            {
                // The most derived class survives the throw function's copy.
                EXPECT_NE(nullptr, dynamic_cast<const InvalidArgumentException*>(&e));
            }
        }

        // ---- copy, assignment and the message cache ----

        TEST_F(ErrorExceptionTest, CopySharesTheCacheItSawOnly)
        {
            ErrorException original(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"InvalidConnStr",
                                    std::vector<drovo_wstring>{u"x"});
            // Copied while no text exists, so formatting the original later must not reach it.
            const ErrorException before(original);

            EXPECT_EQ("Invalid connection string: x", U8(original.GetMessageText(&m_source, "en-US")));
            EXPECT_TRUE(original.HasMessageText());
            EXPECT_FALSE(before.HasMessageText());

            const ErrorException after(original);
            EXPECT_TRUE(after.HasMessageText());
            EXPECT_EQ("Invalid connection string: x", U8(after.GetMessageText()));
            // The code is cached along with the text: asking m_other still gives 1001 from
            // m_source, not its own 9.
            EXPECT_EQ(1001, after.GetNativeErrorCode(&m_other, "fr-FR"));
            EXPECT_EQ(1, m_source.m_loadCalls);
            EXPECT_EQ(0, m_other.m_loadCalls);

            // Starts with a custom state, a position and finished text of its own, so anything the
            // assignment failed to replace would show in the checks that follow.
            ErrorException assigned(DIAG_OPER_CANCELED, SQLState("01S07"), 1, drovo_wstring(u"t"), 3, 4);
            assigned = after;
            EXPECT_EQ(DIAG_GENERAL_ERROR, assigned.GetDiagState());
            EXPECT_FALSE(assigned.HasCustomState());
            EXPECT_EQ(-1, assigned.GetRowNumber());
            // Once a text is cached, GetMessageKeyOrText returns the text and no longer the key
            // "InvalidConnStr"; code that needs the key must ask before formatting.
            EXPECT_EQ("Invalid connection string: x", U8(assigned.GetMessageKeyOrText()));

            // A new message drops the cached text, since that text belongs to the old one.
            const ErrorException withOtherMessage(assigned, DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, u"Plain"));
            EXPECT_FALSE(withOtherMessage.HasMessageText());
            EXPECT_EQ("Plain", U8(withOtherMessage.GetMessageKeyOrText()));
        }

        // The cache is tied to neither source nor locale: the first successful formatting settles
        // the text, and a later call with m_other and fr-FR gets that same text without a load.
        TEST_F(ErrorExceptionTest, FirstFormattingWins)
        {
            const ErrorException e(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"InvalidConnStr",
                                   std::vector<drovo_wstring>{u"x"});
            EXPECT_EQ("Invalid connection string: x", U8(e.GetMessageText(&m_source, "en-US")));
            EXPECT_EQ("en-US", m_source.m_lastLocale);
            EXPECT_EQ("Invalid connection string: x", U8(e.GetMessageText(&m_other, "fr-FR")));
            EXPECT_EQ(1001, e.GetNativeErrorCode(&m_other, "fr-FR"));
            EXPECT_STREQ("Invalid connection string: x", e.what());
            EXPECT_EQ(0, m_other.m_loadCalls);
        }

        TEST_F(ErrorExceptionTest, SharedRefSourceIsReleased)
        {
            // The raw pointer hands ownership to ref and is kept to read the count; it is valid
            // only while ref holds the object.
            auto* source = new TestMessageSource();
            source->AddMessage(SUPPORT_ERROR, "Plain", "via shared ref", 5);
            SharedRef<IMessageSource> ref(source);
            const ErrorException e(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"Plain");
            EXPECT_EQ("via shared ref", U8(e.GetMessageText(ref, "en-US")));
            EXPECT_EQ(5, e.GetNativeErrorCode(ref, "en-US"));
            // A count of 1 shows that the exception kept no reference to the source after
            // formatting.
            EXPECT_EQ(1u, source->GetReferenceCount());
        }

        // A null source settles the text just as a successful lookup does, so after one call with
        // null the real message is no longer looked up.
        TEST_F(ErrorExceptionTest, NullSourceTextIsCached)
        {
            const ErrorException e(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"Plain");
            EXPECT_EQ(s_nullSourceText, U8(e.GetMessageText(nullptr, "en-US")));
            EXPECT_EQ(-1, e.GetNativeErrorCode(nullptr, "en-US"));
            EXPECT_EQ(s_nullSourceText, U8(e.GetMessageText()));
            EXPECT_EQ(s_nullSourceText, e.what());
            EXPECT_TRUE(e.HasMessageText());
            // Cached: a real source later does not change it.
            EXPECT_EQ(s_nullSourceText, U8(e.GetMessageText(&m_source, "en-US")));
            EXPECT_EQ(0, m_source.m_loadCalls);
        }

        // A source that throws is treated differently from a null one: the exception passes to the
        // caller and nothing is cached, so the same call succeeds once the source works again.
        TEST_F(ErrorExceptionTest, SourceFailureLeavesTheCacheForARetry)
        {
            const ErrorException e(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"Plain");
            m_source.m_fail = true;
            EXPECT_THROW(e.GetMessageText(&m_source, "en-US"), std::runtime_error);
            EXPECT_FALSE(e.HasMessageText());
            m_source.m_fail = false;
            EXPECT_EQ("A plain message", U8(e.GetMessageText(&m_source, "en-US")));
            EXPECT_EQ(1002, e.GetNativeErrorCode(&m_source, "en-US"));
        }

        TEST_F(ErrorExceptionTest, PreformattedNeverUsesTheSource)
        {
            const ErrorException e(false, DIAG_GENERAL_ERROR, 55, drovo_wstring(u"done"));
            EXPECT_EQ(55, e.GetNativeErrorCode(&m_source, "en-US"));
            EXPECT_EQ("done", U8(e.GetMessageText(&m_source, "en-US")));
            EXPECT_EQ("done", U8(e.GetMessageText()));
            EXPECT_STREQ("done", e.what());
            EXPECT_EQ(0, e.GetComponentId());
            EXPECT_FALSE(e.HasParameters());
            EXPECT_TRUE(e.HasMessageText());
            // Neither counter can be negative, so a sum of 0 proves that the source was asked for
            // neither text nor code.
            EXPECT_EQ(0, m_source.m_loadCalls + m_source.m_codeCalls);
        }

        // The second argument says whether a known number may be replaced. With false the number
        // is taken only while it is still -1, so 7 survives the offer of 9; an outer handler can
        // thus add a position without losing one set earlier.
        TEST_F(ErrorExceptionTest, RowAndColumnAreSetOnceUnlessOverwritten)
        {
            ErrorException e(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"Plain");
            e.SetRowNumber(7, false);
            EXPECT_EQ(7, e.GetRowNumber());
            e.SetRowNumber(9, false);
            EXPECT_EQ(7, e.GetRowNumber());
            e.SetRowNumber(9, true);
            EXPECT_EQ(9, e.GetRowNumber());

            e.SetColumnNumber(2, false);
            e.SetColumnNumber(3, false);
            EXPECT_EQ(2, e.GetColumnNumber());
            e.SetColumnNumber(3, true);
            EXPECT_EQ(3, e.GetColumnNumber());

            // The mapped state has no such guard and is replaced at once.
            e.SetDiagState(DIAG_STR_RIGHT_TRUNC_WARNING);
            EXPECT_EQ(DIAG_STR_RIGHT_TRUNC_WARNING, e.GetDiagState());
        }

        // ---- text without a source ----

        TEST_F(ErrorExceptionTest, FallbackText)
        {
            // Without a source the text describes the exception instead of failing. A position of
            // -1 is printed as UNKNOWN, and the custom state is printed for the exception that has
            // one.
            const ErrorException bare(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"InvalidConnStr");
            const std::string expectedBare =
                "Unformatted ErrorException: {Message=\"LocalizableDiagnostic(MessageKey=\\\"InvalidConnStr\\\" "
                "ComponentID=3)\" ComponentID=3' RowNumber=UNKNOWN ColumnNumber=UNKNOWN DiagState=63}";
            EXPECT_EQ(expectedBare, U8(bare.GetMessageText()));
            // The fallback is not cached, so a later call with a source can still produce the real
            // message.
            EXPECT_FALSE(bare.HasMessageText());

            const ErrorException placed(SQLState("HY000"), SUPPORT_ERROR, u"InvalidConnStr", 5, 2);
            const std::string text = U8(placed.GetMessageText());
            const std::string tail = "' RowNumber=5 ColumnNumber=2 CustomState=\"HY000\" DiagState=63}";
            // Must stop the test on failure: with a shorter text the subtraction below would wrap
            // around and substr would throw.
            ASSERT_GE(text.size(), tail.size());
            EXPECT_EQ(tail, text.substr(text.size() - tail.size()));

            // what() is the UTF-8 of the same text, built once.
            const ErrorException accented(DIAG_GENERAL_ERROR, DSI_ERROR, u"Cl\u00e9");
            const char* first = accented.what();
            EXPECT_EQ(U8(accented.GetMessageText()), std::string(first));
            EXPECT_NE(std::string::npos, std::string(first).find("Cl\xc3\xa9"));
            // Compares addresses, not characters: a second what() must return the same buffer
            // rather than build a new one.
            EXPECT_EQ(first, accented.what());
        }

        TEST_F(ErrorExceptionTest, ParameterTextsAreUnlocalizedAndCachedAcrossFormatting)
        {
            // The second parameter is itself a diagnostic. As a parameter text it stays a
            // description with key and component, while formatting looks it up in the same source,
            // so "Row %1% col %2%" becomes "Row 3 col A plain message".
            const ErrorException e(DIAG_GENERAL_ERROR,
                                   DRN_LOCALIZABLE_DIAG2(DSI_ERROR, u"Row", std::int64_t{3},
                                                         DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, u"Plain")));
            const std::vector<drovo_wstring>& texts = e.GetParameterTexts();
            ASSERT_EQ(2u, texts.size());
            EXPECT_EQ("3", U8(texts[0]));
            EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Plain\" ComponentID=3)", U8(texts[1]));

            EXPECT_EQ("Row 3 col A plain message", U8(e.GetMessageText(&m_source, "en-US")));
            EXPECT_EQ(2u, e.GetParameterTexts().size());
            EXPECT_EQ(2001, e.GetNativeErrorCode(&m_source, "en-US"));
        }

        // ---- the exception in flight ----

        template <typename Thrown>
        ErrorException CatchAsErrorException(const Thrown& in_thrown, std::int32_t in_code)
        {
            // A throw copies its operand by static type, so the template parameter decides what
            // the handler sees.
            try
            {
                throw in_thrown;
            }
            catch (...)
            {
                // The current exception exists only inside a handler, so the call has to be made
                // here; the result is returned by value and outlives it.
                return ErrorException::GetCurrentExceptionAsErrorException(in_code);
            }
        }

        template <typename Thrown>
        std::string CatchMessage(const Thrown& in_thrown, IMessageSource* in_source)
        {
            try
            {
                throw in_thrown;
            }
            catch (...)
            {
                return U8(in_source ? GetCurrentExceptionMessage(in_source, "en-US") : GetCurrentExceptionMessage());
            }
        }

        // The foreign values below become finished messages: the text is fixed at the catch, the
        // state is DIAG_GENERAL_ERROR, and the code handed in becomes the native error code.
        TEST_F(ErrorExceptionTest, AnyExceptionInFlightBecomesAnErrorException)
        {
            struct Case
            {
                const char* m_name;
                ErrorException m_result;
                const char* m_text;
            };
            const Case cases[] = {
                {"int", CatchAsErrorException(42, 0), "Unknown exception type."},
                {"runtime_error", CatchAsErrorException(std::runtime_error("x"), 7), "x"},
                {"std::string", CatchAsErrorException(std::string("s"), 7), "s"},
                {"u16string", CatchAsErrorException(std::u16string(u"w"), 7), "w"},
                {"drovo_wstring", CatchAsErrorException(drovo_wstring(u"d"), 7), "d"},
                {"const char*", CatchAsErrorException(static_cast<const char*>("c"), 7), "c"},
                {"const char16_t*", CatchAsErrorException(static_cast<const char16_t*>(u"cw"), 7), "cw"},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                const ErrorException& e = c.m_result;
                EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
                EXPECT_FALSE(e.HasCustomState());
                EXPECT_EQ(-1, e.GetRowNumber());
                EXPECT_EQ(-1, e.GetColumnNumber());
                EXPECT_TRUE(e.GetMessage().IsPreformatted());
                EXPECT_EQ(c.m_text, U8(e.GetMessageText()));
                // The std::string makes this a comparison of characters; two const char* would be
                // compared by address. The int row passed code 0, the others 7.
                EXPECT_EQ(std::string("int") == c.m_name ? 0 : 7, e.GetNativeErrorCode(nullptr, ""));
            }
        }

        TEST_F(ErrorExceptionTest, ErrorExceptionsInFlightAreCopied)
        {
            const InvalidArgumentException thrown(SupportError(DV_ERR_INVALID_ARG, 11, 12),
                                                  DRN_LOCALIZABLE_STRING_VEC3("F", "file", 3));
            // The result is a plain ErrorException: the derived class is lost in the copy, but
            // state, position and message remain.
            const ErrorException e = CatchAsErrorException(thrown, 0);
            EXPECT_EQ(thrown.GetDiagState(), e.GetDiagState());
            EXPECT_EQ(thrown.GetCustomState(), e.GetCustomState());
            EXPECT_EQ(11, e.GetRowNumber());
            EXPECT_EQ(12, e.GetColumnNumber());
            EXPECT_EQ("InvalidArgument", U8(e.GetMessageKeyOrText()));
            EXPECT_EQ(U8(thrown.GetMessage().ToString()), U8(e.GetMessage().ToString()));

            const ErrorException custom = CatchAsErrorException(ErrorException(SQLState("HYT00"), DSI_ERROR, u"T"), 0);
            EXPECT_STREQ("HYT00", custom.GetCustomState().GetState());
        }

        // A LocalizableString arrives as the parameter of a "WrapperMessage" from SUPPORT_ERROR,
        // while a LocalizableDiagnostic already names a component and key and keeps both.
        TEST_F(ErrorExceptionTest, LocalizableStringsInFlightAreWrapped)
        {
            const ErrorException fromString = CatchAsErrorException(LocalizableString(drovo_wstring(u"inner")), 0);
            EXPECT_EQ(SUPPORT_ERROR, fromString.GetComponentId());
            EXPECT_EQ("WrapperMessage", U8(fromString.GetMessageKeyOrText()));
            EXPECT_EQ(std::vector<drovo_wstring>{u"inner"}, fromString.GetParameterTexts());

            const ErrorException fromDiag = CatchAsErrorException(DRN_LOCALIZABLE_DIAG(DSI_ERROR, u"Direct"), 0);
            EXPECT_EQ(DSI_ERROR, fromDiag.GetComponentId());
            EXPECT_EQ("Direct", U8(fromDiag.GetMessageKeyOrText()));
        }

        TEST_F(ErrorExceptionTest, CurrentExceptionMessage)
        {
            const ErrorException keyed(DIAG_GENERAL_ERROR, SUPPORT_ERROR, u"Plain");
            EXPECT_EQ("A plain message", CatchMessage(keyed, &m_source));
            // The previous line formatted a thrown copy made before any text existed, so keyed
            // itself has no cached text and both sides give the fallback.
            EXPECT_EQ(U8(keyed.GetMessageText()), CatchMessage(keyed, nullptr));
            EXPECT_EQ("e", CatchMessage(std::logic_error("e"), nullptr));
            EXPECT_EQ("s", CatchMessage(std::string("s"), nullptr));
            EXPECT_EQ("u", CatchMessage(std::u16string(u"u"), nullptr));
            EXPECT_EQ("d", CatchMessage(drovo_wstring(u"d"), nullptr));
            EXPECT_EQ("c", CatchMessage(static_cast<const char*>("c"), nullptr));
            EXPECT_EQ("cw", CatchMessage(static_cast<const char16_t*>(u"cw"), nullptr));
            EXPECT_EQ("Unknown exception type.", CatchMessage(3.5, nullptr));

            const LocalizableDiagnostic diag = DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, u"Plain");
            EXPECT_EQ("A plain message", CatchMessage(diag, &m_source));
            EXPECT_EQ(U8(diag.ToString()), CatchMessage(diag, nullptr));
        }

        TEST_F(ErrorExceptionTest, ThrowMacroThrowsTheExpression)
        {
            try
            {
                // The value of __LINE__ is read back from the parameter texts below, so moving the
                // code does not break the expected message.
                DROVO_THROW(InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                                      DRN_LOCALIZABLE_STRING_VEC3("Caller", "File", __LINE__)));
            }
            catch (const InvalidOperationException& e)
            {
                EXPECT_EQ("Invalid operation in Caller (File:" + U8(e.GetParameterTexts()[2]) + ")",
                          U8(e.GetMessageText(&m_source, "en-US")));
                EXPECT_EQ(34, e.GetNativeErrorCode(&m_source, "en-US"));
                return;
            }
            FAIL() << "no exception";
        }

    } // namespace
} // namespace Drovo::Support
