/*
 * Exercises messages that are either plain text or a diagnostic made of a component, a key and
 * parameters, which a message source turns into text when it is asked for. The tests build them
 * through the macros, the parameter list and the builder, then read them back as a debugging form
 * with ToString or as final text with GetMessage and GetString. Parameters may themselves be
 * diagnostics, and these are resolved through the same source before the outer message.
 * TestMessageSource supplies the texts and codes and counts its calls, so tests can also show when
 * it was not used.
 */
#include "Support/LocalizableDiagnostic.h"

#include "Support/Exceptions/SupportExceptions.h"
#include "TestMessageSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {

        using Test::TestMessageSource;
        using Test::U8;

        // Reads the parameters through ToString, which needs no message source, and keeps their
        // order.
        std::vector<std::string> ParamTexts(const LocalizableDiagnostic& in_diag)
        {
            std::vector<std::string> texts;
            for (const LocalizableString& param : in_diag.GetParameters())
            {
                texts.push_back(U8(param.ToString()));
            }
            return texts;
        }

        TEST(LocalizableString, PlainTextIgnoresTheSource)
        {
            const LocalizableString text(drovo_wstring(u"plain"));
            EXPECT_FALSE(text.IsDiagnostic());
            // Plain text has nothing to look up, so a null source is accepted.
            EXPECT_EQ("plain", U8(text.GetString(nullptr, "en-US")));
            EXPECT_EQ("plain", U8(text.ToString()));

            const LocalizableString narrow(std::string("narrow"));
            EXPECT_EQ("narrow", U8(narrow.ToString()));
        }

        TEST(LocalizableString, CopiesShareAndAssignmentFollowsTheVariablesClass)
        {
            const LocalizableDiagnostic diag = DRN_LOCALIZABLE_DIAG1(DSI_ERROR, u"Key", u"p");
            // The copy is a plain variable and says so, although it holds the diagnostic's
            // content: both print the same text.
            LocalizableString asString(diag);
            EXPECT_FALSE(asString.IsDiagnostic());
            EXPECT_EQ(U8(diag.ToString()), U8(asString.ToString()));

            // This form takes finished text and a native code, and the text is also returned as
            // the message key. That makes it easy to see below whether the target was changed.
            LocalizableDiagnostic target(u"before", 1);
            // A plain variable may not become a diagnostic, even when it holds one.
            EXPECT_THROW(target = asString, ErrorException);
            // The refused assignment must leave the target as it was.
            EXPECT_EQ("before", U8(target.GetMessageKey()));

            try
            {
                // Plain content is refused for the same reason as above; this time the details of
                // the error are checked.
                target = LocalizableString(drovo_wstring(u"x"));
                FAIL() << "no exception";
            }
            catch (const ErrorException& e)
            {
                EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
                EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
                EXPECT_EQ("CannotAssignLocalizableStringToLocalizableDiagnostic", U8(e.GetMessageKeyOrText()));
                EXPECT_FALSE(e.HasParameters());
            }

            // Diagnostic to diagnostic and diagnostic to plain are fine.
            target = diag;
            EXPECT_EQ("Key", U8(target.GetMessageKey()));
            LocalizableString plain(drovo_wstring(u"p"));
            plain = diag;
            EXPECT_EQ(U8(diag.ToString()), U8(plain.ToString()));
            // Assigning a variable to itself must not release the content it is about to keep.
            plain = plain;
            EXPECT_EQ(U8(diag.ToString()), U8(plain.ToString()));
        }

        TEST(LocalizableDiagnostic, KeyBasedWithParametersInOrder)
        {
            const LocalizableDiagnostic diag = DRN_LOCALIZABLE_DIAG2(DSI_ERROR, u"Key", u"a", std::string("b"));
            EXPECT_TRUE(diag.IsDiagnostic());
            EXPECT_FALSE(diag.IsPreformatted());
            EXPECT_EQ(2, diag.GetComponentId());
            EXPECT_EQ("Key", U8(diag.GetMessageKey()));
            // The extra parentheses keep the macro from splitting its arguments at the comma
            // inside the braces.
            EXPECT_EQ((std::vector<std::string>{"a", "b"}), ParamTexts(diag));

            // Parameters of mixed types are turned into text when they are added, so all of them
            // read back as strings, for example 0.5 as "0.5".
            const LocalizableDiagnostic five =
                DRN_LOCALIZABLE_DIAG5(ODBC_ERROR, "K5", "one", 2, std::int64_t{-3}, std::uint64_t{4}, 0.5);
            EXPECT_EQ((std::vector<std::string>{"one", "2", "-3", "4", "0.5"}), ParamTexts(five));

            const LocalizableDiagnostic fromTexts(SUPPORT_ERROR, u"T", std::vector<drovo_wstring>{u"x", u"y"});
            EXPECT_EQ((std::vector<std::string>{"x", "y"}), ParamTexts(fromTexts));
        }

        TEST(LocalizableDiagnostic, ToStringForms)
        {
            // The list of parameters appears only if there are some; the next check has none and
            // shows the form without it. That one also shows that a quote inside the key is
            // escaped with a backslash.
            EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"InvalidColumnNum\" ComponentID=2 Params=[7])",
                      U8(DRN_LOCALIZABLE_DIAG1(DSI_ERROR, u"InvalidColumnNum", 7).ToString()));
            EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"A\\\"B\" ComponentID=3)",
                      U8(DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, u"A\"B").ToString()));

            // A diagnostic parameter shows its own form; parameters are not quoted.
            const LocalizableDiagnostic inner = DRN_LOCALIZABLE_DIAG1(SUPPORT_ERROR, u"Inner", u"q\"");
            EXPECT_EQ("LocalizableDiagnostic(MessageKey=\"Outer\" ComponentID=1 Params=[x, "
                      "LocalizableDiagnostic(MessageKey=\"Inner\" ComponentID=3 Params=[q\"])])",
                      U8(DRN_LOCALIZABLE_DIAG2(ODBC_ERROR, u"Outer", u"x", inner).ToString()));
        }

        TEST(LocalizableDiagnostic, PreformattedAnswersWithoutASource)
        {
            TestMessageSource source;
            // The second argument is the native error code. Since text and code are both known
            // already, the component is 0 and there are no parameters.
            const LocalizableDiagnostic diag(drovo_wstring(u"ready text"), 42);
            EXPECT_TRUE(diag.IsPreformatted());
            EXPECT_EQ(0, diag.GetComponentId());
            EXPECT_EQ("ready text", U8(diag.GetMessageKey()));
            EXPECT_TRUE(diag.GetParameters().empty());
            EXPECT_EQ(42, diag.GetNativeErrorCode());
            EXPECT_EQ(42, diag.GetNativeErrorCode(&source));
            // A source, a null source or no source at all give the same code, because a
            // preformatted message never has to ask for it.
            EXPECT_EQ(42, diag.GetNativeErrorCode(nullptr));

            drovo_wstring text;
            std::int32_t code = 0;
            diag.GetMessage(&source, "en-US", text, code);
            EXPECT_EQ("ready text", U8(text));
            EXPECT_EQ(42, code);
            // Adding the counters checks in one step that neither text nor code was requested from
            // the source.
            EXPECT_EQ(0, source.m_loadCalls + source.m_codeCalls);
        }

        TEST(LocalizableDiagnostic, GetMessageThroughASource)
        {
            TestMessageSource source;
            // The native codes differ for each message, so a code taken from the wrong one would
            // be noticed.
            source.AddMessage(DSI_ERROR, "Outer", "outer %1% and %2%", 100);
            source.AddMessage(SUPPORT_ERROR, "Inner", "inner(%1%)", 200);
            source.AddMessage(ODBC_ERROR, "Bare", "bare", 300);

            // Starts with old content to show that GetMessage replaces the text and doesn't append
            // to it.
            drovo_wstring text(u"stale");
            std::int32_t code = 0;
            DRN_LOCALIZABLE_DIAG(ODBC_ERROR, u"Bare").GetMessage(&source, "de-DE", text, code);
            EXPECT_EQ("bare", U8(text));
            EXPECT_EQ(300, code);
            // A message without parameters is loaded through a separate call of the source, which
            // has its own counter.
            EXPECT_EQ(1, source.m_noParamLoadCalls);
            EXPECT_EQ("de-DE", source.m_lastLocale);

            // Diagnostic parameters are formatted through the same source first; their
            // codes are dropped.
            const LocalizableDiagnostic outer =
                DRN_LOCALIZABLE_DIAG2(DSI_ERROR, u"Outer", u"x", DRN_LOCALIZABLE_DIAG1(SUPPORT_ERROR, u"Inner", 5));
            outer.GetMessage(&source, "en-US", text, code);
            EXPECT_EQ("outer x and inner(5)", U8(text));
            EXPECT_EQ(100, code);
            EXPECT_EQ(100, outer.GetNativeErrorCode(&source));

            // Without a source: the fixed text and -1, no exception.
            outer.GetMessage(nullptr, "en-US", text, code);
            EXPECT_EQ("Cannot create a message with a NULL message source.", U8(text));
            EXPECT_EQ(-1, code);

            // Failures of the source propagate.
            source.m_fail = true;
            EXPECT_THROW(outer.GetMessage(&source, "en-US", text, code), std::runtime_error);
            EXPECT_THROW(outer.GetString(&source, "en-US"), std::runtime_error);
        }

        TEST(LocalizableParamList, AddForms)
        {
            const char narrowBuffer[] = "narrow buffer";
            // The array goes on after an embedded zero. With DROVO_NTS the text ends at that zero,
            // giving "wide"; an explicit length of 2 takes just "wi".
            const char16_t wideBuffer[] = u"wide\0ignored";
            // Twelve parameters are added to a list created with 3, so that number is no upper
            // limit.
            LocalizableParamList list(3);
            list.Add(std::int64_t{-5})
                .Add(std::numeric_limits<std::uint64_t>::max())
                .Add(std::numeric_limits<std::int64_t>::min())
                .Add(narrowBuffer, 6, ENC_UTF8)
                .Add(narrowBuffer, DROVO_NTS, ENC_UTF8)
                .Add(wideBuffer, DROVO_NTS)
                .Add(wideBuffer, 2)
                .Add(std::u16string(u"u16 \u00e9"))
                .Add(drovo_wstring(u"dw"))
                .Add(0.1)
                .Add(1e300)
                .Add(std::uint32_t{7});

            std::vector<std::string> texts;
            for (const LocalizableString& param : list)
            {
                EXPECT_FALSE(param.IsDiagnostic());
                texts.push_back(U8(param.ToString()));
            }
            // The values sit at the edges of the conversions: the largest unsigned and the
            // smallest signed 64-bit number, 0.1 without extra digits, and an accented letter that
            // becomes two bytes in UTF-8.
            const std::vector<std::string> expected = {
                "-5",
                "18446744073709551615",
                "-9223372036854775808",
                "narrow",
                "narrow buffer",
                "wide",
                "wi",
                "u16 \xc3\xa9",
                "dw",
                "0.1",
                "1e+300",
                "7",
            };
            EXPECT_EQ(expected, texts);
        }

        TEST(LocalizableParamList, StringVecFormsAndDiagnosticParameters)
        {
            const LocalizableParamList list = DRN_LOCALIZABLE_STRING_VEC3("Func", u"File.cpp", 12);
            // Stops on a wrong size, because the entries are read by index next.
            ASSERT_EQ(3u, list.size());
            EXPECT_EQ("Func", U8(list[0].ToString()));
            EXPECT_EQ("File.cpp", U8(list[1].ToString()));
            EXPECT_EQ("12", U8(list[2].ToString()));

            // A diagnostic added as a parameter keeps its diagnostic implementation.
            LocalizableParamList withDiag = DRN_LOCALIZABLE_STRING_VEC1(DRN_LOCALIZABLE_DIAG(DSI_ERROR, u"Nested"));
            TestMessageSource source;
            source.AddMessage(DSI_ERROR, "Nested", "nested text", 1);
            // The text comes from the source, which shows that the entry was not flattened to a
            // string when it was added.
            EXPECT_EQ("nested text", U8(withDiag[0].GetString(&source, "en-US")));
        }

        TEST(LocalizableDiagnosticBuilder, KeepAndConsume)
        {
            LocalizableDiagnosticBuilder builder(DSI_ERROR, u"BuiltKey", 2);
            builder.AddParameter(u"first").AddParameter(std::int64_t{2});

            // Passing true leaves the builder's content in place, so a second build gives an equal
            // diagnostic and more parameters can be added.
            const LocalizableDiagnostic kept1 = builder.Build(true);
            const LocalizableDiagnostic kept2 = builder.Build(true);
            for (const LocalizableDiagnostic* diag : {&kept1, &kept2})
            {
                EXPECT_EQ(DSI_ERROR, diag->GetComponentId());
                EXPECT_EQ("BuiltKey", U8(diag->GetMessageKey()));
                EXPECT_EQ((std::vector<std::string>{"first", "2"}), ParamTexts(*diag));
            }

            builder.AddParameter(3.25);
            // Passing false hands the content over and ends the builder's use. From then on, both
            // AddParameter and Build throw, whatever argument Build is given.
            const LocalizableDiagnostic consumed = builder.Build(false);
            EXPECT_EQ((std::vector<std::string>{"first", "2", "3.25"}), ParamTexts(consumed));
            // Earlier results are not changed by later additions.
            EXPECT_EQ(2u, kept1.GetParameters().size());

            EXPECT_THROW(builder.AddParameter(u"late"), InvalidOperationException);
            try
            {
                builder.Build(true);
                FAIL() << "no exception";
            }
            catch (const InvalidOperationException& e)
            {
                EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
                EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
                EXPECT_EQ("InvalidOperation", U8(e.GetMessageKeyOrText()));
                const std::vector<drovo_wstring>& params = e.GetParameterTexts();
                ASSERT_EQ(3u, params.size());
                EXPECT_EQ("LocalizableDiagnosticBuilder::Build", U8(params[0]));
                EXPECT_EQ("Support/LocalizableDiagnostic", U8(params[1]));
                // The last parameter is only required to have some text, so the test doesn't
                // depend on its exact value.
                EXPECT_FALSE(params[2].IsEmpty());
            }
        }

        TEST(LocalizableDiagnosticBuilder, NullKeyThrowsEmptyKeyIsAccepted)
        {
            // A default-constructed string is null, which is not the same as an empty one. A null
            // key is refused in the constructor, while the empty key below goes through to the
            // result.
            EXPECT_THROW(LocalizableDiagnosticBuilder(DSI_ERROR, drovo_wstring(), 0), InvalidOperationException);
            LocalizableDiagnosticBuilder empty(DSI_ERROR, drovo_wstring(u""), 0);
            EXPECT_EQ("", U8(empty.Build(false).GetMessageKey()));
        }

        TEST(LocalizableDiagnosticDeathTest, NativeCodeOfAKeyBasedMessageWithoutASource)
        {
            const LocalizableDiagnostic diag = DRN_LOCALIZABLE_DIAG(SUPPORT_ERROR, u"Key");
            // The code of a key-based message is known only to a source, so asking without one
            // ends the process. The check runs the call in a child process and looks for this text
            // in its error output. GetMessage with a null source is milder and returns -1.
            EXPECT_DEATH(diag.GetNativeErrorCode(), "Should never be called, is not preformatted!");
        }

    } // namespace
} // namespace Drovo::Support
