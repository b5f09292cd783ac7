/*
 * Checks the helpers that read strings and 16-bit numbers out of a JSON document by following a
 * path of names. A path that cannot be followed, or that ends at the wrong type, gives false and
 * leaves the output alone. A number that is read but does not fit sixteen bits raises an
 * ErrorException instead. The tests preload the output with a marker value to prove that it was
 * not written.
 */
#include "Driver/KevraAPI/Helpers/KJson.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Drovo::Kevra
{
    namespace
    {
        // Uses EXPECT because gtest's ASSERT macros can only return from void functions. A body
        // that fails to parse therefore marks the test as failed but still returns a document.
        KJsonDocument Parse(const char* in_text)
        {
            KJsonDocument document;
            document.Parse(in_text);
            EXPECT_FALSE(document.HasParseError()) << in_text;
            return document;
        }

        const char* const ERROR_BODY = R"({"error":{"code":404,"message":"Not found: Table p:d.t","status":"NOT_FOUND",
        "errors":[{"reason":"notFound","message":"first"},{"reason":"second"}],
        "deep":{"a":{"b":"four"}}, "empty":"", "nul":"ab\u0000cd", "number":7, "text":"7"}})";

        struct PathCase
        {
            const char* m_body;
            // Outermost name first, with one to four entries.
            std::vector<const char*> m_names;
            bool m_found;
            // Null where nothing is found; the test then compares with its marker and does not
            // read this field.
            const char* m_text;
        };

        // Turns the length of the list into a choice of overload, since each path length has its
        // own. The default branch reads four names, so a row must not be empty.
        bool Extract(const KJsonDocument& in_document, const std::vector<const char*>& in_names, std::string& out_text)
        {
            switch (in_names.size())
            {
                case 1:
                    return KJson::ExtractString(in_document, in_names[0], out_text);
                case 2:
                    return KJson::ExtractString(in_document, in_names[0], in_names[1], out_text);
                case 3:
                    return KJson::ExtractString(in_document, in_names[0], in_names[1], in_names[2], out_text);
                default:
                    return KJson::ExtractString(in_document, in_names[0], in_names[1], in_names[2], in_names[3],
                                                out_text);
            }
        }

        TEST(KJsonTest, StringsAreReadAlongPathsOfOneToFourNames)
        {
            const PathCase cases[] = {
                {R"({"kind":"job"})", {"kind"}, true, "job"},
                {ERROR_BODY, {"error", "message"}, true, "Not found: Table p:d.t"},
                {ERROR_BODY, {"error", "deep", "a", "b"}, true, "four"},
                {ERROR_BODY, {"error", "empty"}, true, ""},
                {ERROR_BODY, {"error", "nul"}, true, "ab"},
                {ERROR_BODY, {"error", "missing"}, false, nullptr},
                {ERROR_BODY, {"error", "message", "deeper"}, false, nullptr},
                {ERROR_BODY, {"error", "number"}, false, nullptr},
                {ERROR_BODY, {"error", "deep", "a"}, false, nullptr},
                {R"({"error":"a text"})", {"error", "code"}, false, nullptr},
                {R"(["error"])", {"error"}, false, nullptr},
                {R"("error")", {"error"}, false, nullptr},
            };
            for (const PathCase& c : cases)
            {
                const KJsonDocument document = Parse(c.m_body);
                // The marker separates two outcomes: a found empty string must overwrite it, and a
                // failed lookup must leave it.
                std::string text = "untouched";
                EXPECT_EQ(c.m_found, Extract(document, c.m_names, text)) << c.m_names.back();
                EXPECT_EQ(c.m_found ? c.m_text : "untouched", text) << c.m_names.back();
            }
        }

        TEST(KJsonTest, TheIndexedFormReadsAnElementOfAnArray)
        {
            const KJsonDocument document = Parse(ERROR_BODY);
            std::string text;
            EXPECT_TRUE(KJson::ExtractString(document, "error", "errors", 0, "reason", text));
            EXPECT_EQ("notFound", text);
            EXPECT_TRUE(KJson::ExtractString(document, "error", "errors", 1, "reason", text));
            EXPECT_EQ("second", text);
            // Three ways to miss: element 1 has no "message", index 2 is past the two elements,
            // and "deep" is an object rather than an array.
            EXPECT_FALSE(KJson::ExtractString(document, "error", "errors", 1, "message", text));
            EXPECT_FALSE(KJson::ExtractString(document, "error", "errors", 2, "reason", text));
            EXPECT_FALSE(KJson::ExtractString(document, "error", "deep", 0, "a", text));

            const KJsonDocument empty = Parse(R"({"error":{"errors":[]}})");
            EXPECT_FALSE(KJson::ExtractString(empty, "error", "errors", 0, "reason", text));
            const KJsonDocument notObjects = Parse(R"({"error":{"errors":["x"]}})");
            EXPECT_FALSE(KJson::ExtractString(notObjects, "error", "errors", 0, "reason", text));
            // Still the value from the last successful read, after five failed ones.
            EXPECT_EQ("second", text);
        }

        TEST(KJsonTest, NumbersWithinSixteenBitsAreStoredOtherTypesAnswerFalse)
        {
            struct Case
            {
                const char* m_code;
                bool m_found;
                std::int16_t m_value;
            };
            // Both ends of the 16-bit range are accepted. 4294967296 is 2 to the power 32, too big
            // for a 32-bit integer, and is answered with false like a wrong type, whereas 40000
            // raises in the next test.
            const Case cases[] = {{"404", true, 404}, {"32767", true, 32767},  {"-32768", true, -32768},
                                  {"0", true, 0},     {"\"404\"", false, 0},   {"4.5", false, 0},
                                  {"null", false, 0}, {"4294967296", false, 0}};
            for (const Case& c : cases)
            {
                // The code is inserted unquoted, so a row decides its own JSON type: 404 becomes a
                // number and "404" with its quotes a string.
                const KJsonDocument document = Parse((std::string(R"({"error":{"code":)") + c.m_code + "}}").c_str());
                std::int16_t value = 0;
                EXPECT_EQ(c.m_found, KJson::ExtractNumber(document, "error", "code", value)) << c.m_code;
                EXPECT_EQ(c.m_value, value) << c.m_code;
            }
        }

        TEST(KJsonTest, NumbersOutsideSixteenBitsRaiseNamingTheFailedBound)
        {
            struct Case
            {
                const char* m_code;
                const char* m_bound;
            };
            // One value for each wording. Cut to sixteen bits, 40000 would become -25536, 65536
            // would become 0 and -32769 would become 32767, so a silent cast would pass off a
            // wrong status as a real one.
            const Case cases[] = {{"40000", "due to being outside the maximum bound of the new type."},
                                  {"65536", "due to being outside the bound of the new type."},
                                  {"-32769", "due to being outside the minimum bound of the new type."}};
            for (const Case& c : cases)
            {
                const KJsonDocument document = Parse((std::string(R"({"error":{"code":)") + c.m_code + "}}").c_str());
                std::int16_t value = 9;
                try
                {
                    KJson::ExtractNumber(document, "error", "code", value);
                    // Reached only if no exception was raised.
                    ADD_FAILURE() << c.m_code;
                }
                catch (const Support::ErrorException& e)
                {
                    // The bound text may stand anywhere among the parameters, so all are searched;
                    // the offending number must be the first.
                    bool named = false;
                    for (const Support::drovo_wstring& parameter : e.GetParameterTexts())
                    {
                        named = named || (parameter.GetAsUTF8() == c.m_bound);
                    }
                    EXPECT_TRUE(named) << c.m_code;
                    EXPECT_EQ(c.m_code, e.GetParameterTexts().at(0).GetAsUTF8());
                }
                // The exception has to come before the output is written.
                EXPECT_EQ(9, value);
            }
        }
    }
}
