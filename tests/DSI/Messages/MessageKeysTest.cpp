// Every message key that the code under src/ raises as a literal must have a
// text in the message file of its component (components 1, 2 and 3:
// ODBCMessages; 100: DrovoCorvalynODBCMessages; 110: DSMessages). What is
// raised by catalogue row is checked exactly by the catalogue tests of each
// layer (ODBCMessagesTest, DSIMessagesTest, SupportMessagesTest).
//
// The scanner reads the sources as C++ tokens (comments dropped, string
// literals kept whole) and collects (component, key) pairs from:
//  1. the support-error catalogue: rows { DV_ERR_..., DIAG_..., "Key" } -> 3;
//  2. a component constant followed by a key literal, as in
//     ErrorException(state, ODBC_ERROR, drovo_wstring(u"Key")) or
//     DRN_LOCALIZABLE_DIAG(DSI_ERROR, u"Key") -> that component;
//  3. an exception class constructed with a key literal first (after an
//     optional DIAG_ state), as in DSIException(drovo_wstring("Key")) ->
//     2 for the data-store exceptions (DSIException, BadColumnException,
//     InvalidCatalogException), else 3;
//  4. the first literal of a throw expression (DROVO_THROW(...) or throw ...)
//     that names neither SupportError nor a catalogue row (SupportMessage::X and
//     the other <Layer>Message tables: catalogue keys) nor a component -> as 3.
// A key is a literal of letters and digits starting with a capital. Keys that
// reach an exception only through helper functions are not seen here.
#include "DSI/DSITestSupport.h"
#include "DSI/Messages/DSIMessageManager.h"
#include "DrovoTestPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace Drovo::DSI
{
    namespace
    {

        // The ODBC layer's internal error and its subclasses, which take only a key.
        bool IsODBCInternalException(const std::string& in_token)
        {
            // Names are compared exactly, so a further subclass has to be added here; otherwise
            // rules 3 and 4 file its keys under component 3 instead of 1.
            return ("ODBCInternalException" == in_token) || ("InvalidTypeException" == in_token) ||
                   ("InvalidCTypeException" == in_token) || ("InvalidSQLTypeException" == in_token);
        }

        using Support::drovo_wstring;

        using KeySet = std::set<std::pair<std::int32_t, std::string>>;

        // Splits source text in one pass into identifiers or numbers, whole literals with their
        // quotes, and single punctuation characters. Whitespace and comments leave no token, so
        // ScanTokens can match by neighbouring positions however a call is laid out. Each branch
        // moves i forward, which is what ends the loop.
        std::vector<std::string> Tokenize(const std::string& in_source)
        {
            std::vector<std::string> tokens;
            std::size_t i = 0;
            const std::size_t n = in_source.size();
            auto isIdentifier = [](char c)
            {
                // The cast matters because std::isalnum is undefined for negative values, which a
                // plain char can hold for bytes outside ASCII.
                return std::isalnum(static_cast<unsigned char>(c)) || ('_' == c);
            };
            while (i < n)
            {
                const char c = in_source[i];
                if (std::isspace(static_cast<unsigned char>(c)))
                {
                    ++i;
                }
                else if (0 == in_source.compare(i, 2, "//"))
                {
                    // The newline itself is left for the whitespace branch; a comment on a last
                    // line without one ends the scan at n.
                    i = in_source.find('\n', i);
                    i = (std::string::npos == i) ? n : i;
                }
                else if (0 == in_source.compare(i, 2, "/*"))
                {
                    // Searching from i + 2 keeps the star of the opening mark from also serving as
                    // the closing one.
                    i = in_source.find("*/", i + 2);
                    i = (std::string::npos == i) ? n : i + 2;
                }
                else if (('"' == c) || ('\'' == c))
                {
                    std::size_t end = i + 1;
                    while ((end < n) && (in_source[end] != c))
                    {
                        // A backslash takes the next character with it, so an escaped quote does
                        // not end the literal. If the text stops right after a backslash, end
                        // becomes n + 1; substr then cuts the length and the outer loop still
                        // ends.
                        end += ('\\' == in_source[end]) ? 2 : 1;
                    }
                    tokens.push_back(in_source.substr(i, end + 1 - i));
                    i = end + 1;
                }
                else if (isIdentifier(c))
                {
                    std::size_t end = i;
                    while ((end < n) && isIdentifier(in_source[end]))
                    {
                        ++end;
                    }
                    // A prefixed literal (u"...", L"...", u8"...") is one literal.
                    std::string word = in_source.substr(i, end - i);
                    if ((end < n) && ('"' == in_source[end]) &&
                        ((word == "u") || (word == "L") || (word == "u8") || (word == "U")))
                    {
                        // Only the prefix is dropped: i now stands on the quote, and the next
                        // round reads the literal. For u"Key" the token is "Key" with its quotes,
                        // the form KeyOf expects.
                        i = end;
                        continue;
                    }
                    tokens.push_back(word);
                    i = end;
                }
                else
                {
                    // Two-character operators come apart, so a scope operator arrives as two ":"
                    // tokens; IsWrapper counts on that.
                    tokens.push_back(std::string(1, c));
                    ++i;
                }
            }
            return tokens;
        }

        // The key inside a literal token, or "" when the token is no key literal.
        std::string KeyOf(const std::string& in_token)
        {
            // The size test turns away the empty literal, whose token is just two quotes, so
            // text[0] below is a real character. Identifiers and character literals fail on the
            // quotes.
            if ((in_token.size() < 3) || ('"' != in_token.front()) || ('"' != in_token.back()))
            {
                return "";
            }
            const std::string text = in_token.substr(1, in_token.size() - 2);
            if (!std::isupper(static_cast<unsigned char>(text[0])))
            {
                return "";
            }
            // One space or full stop disqualifies the whole literal: "Literal text." starts with a
            // capital but is a finished text, not a key.
            for (const char c : text)
            {
                if (!std::isalnum(static_cast<unsigned char>(c)))
                {
                    return "";
                }
            }
            return text;
        }

        // Maps a component constant to its number and any other token to 0. ScanTokens reads 0 as
        // "no match" in rule 2 and as "names no component" in rule 4.
        std::int32_t ComponentOf(const std::string& in_token)
        {
            if ("ODBC_ERROR" == in_token)
            {
                return 1;
            }
            if ("DSI_ERROR" == in_token)
            {
                return 2;
            }
            if ("SUPPORT_ERROR" == in_token)
            {
                return 3;
            }
            return 0;
        }

        // Accepts the tokens that may stand between a component constant or opening parenthesis
        // and the key literal. Support::drovo_wstring(u"K") arrives as Support, two colons,
        // drovo_wstring and a parenthesis; skipping those five reaches "K".
        bool IsWrapper(const std::string& in_token)
        {
            return ("(" == in_token) || ("drovo_wstring" == in_token) || (":" == in_token) || ("Drovo" == in_token) ||
                   ("Support" == in_token);
        }

        // Tries the four rules at each token, independently of one another. One throw can match
        // two of them: DROVO_THROW(DSIException(DIAG_GENERAL_ERROR, L"StoreKey")) matches rules 3
        // and 4, both give (2, StoreKey), and the set keeps one. A change to how rule 3 picks the
        // component must therefore be made in rule 4 too, or one key lands under two components.
        // Keys are added to io_keys, so calls for several files build up one set.
        void ScanTokens(const std::vector<std::string>& in_tokens, bool in_isCatalogue, KeySet& io_keys)
        {
            const std::size_t n = in_tokens.size();
            for (std::size_t i = 0; i < n; ++i)
            {
                const std::string& token = in_tokens[i];
                // Rule 1.
                if (in_isCatalogue && ("{" == token) && (i + 6 < n) && (0 == in_tokens[i + 1].rfind("DV_ERR_", 0)) &&
                    ("," == in_tokens[i + 2]) && (0 == in_tokens[i + 3].rfind("DIAG_", 0)) &&
                    ("," == in_tokens[i + 4]) && ("}" == in_tokens[i + 6]) && !KeyOf(in_tokens[i + 5]).empty())
                {
                    // A row is exactly seven tokens, from the opening brace at i to the closing
                    // one at i + 6, with the key at i + 5. A row with a further field would not
                    // match.
                    io_keys.emplace(3, KeyOf(in_tokens[i + 5]));
                }
                // Rule 2.
                const std::int32_t component = ComponentOf(token);
                // The comma is required so that a constant in a comparison, or as the last
                // argument, is not taken for the start of a key.
                if ((0 != component) && (i + 2 < n) && ("," == in_tokens[i + 1]))
                {
                    std::size_t j = i + 2;
                    while ((j < n) && IsWrapper(in_tokens[j]))
                    {
                        ++j;
                    }
                    // Only the first token after the wrappers counts. If it is a variable or a
                    // call, the key is not known from the source text and nothing is recorded.
                    if ((j < n) && !KeyOf(in_tokens[j]).empty())
                    {
                        io_keys.emplace(component, KeyOf(in_tokens[j]));
                    }
                }
                // Rule 3.
                if ((token.size() > 9) && (0 == token.compare(token.size() - 9, 9, "Exception")) && (i + 1 < n) &&
                    ("(" == in_tokens[i + 1]))
                {
                    // Starts behind the class name and its parenthesis. In
                    // ThrowProductException(ProductException(...)) the outer name also ends in
                    // "Exception", but its first argument is no literal, so only the inner name
                    // yields the key.
                    std::size_t j = i + 2;
                    if ((j + 1 < n) && (0 == in_tokens[j].rfind("DIAG_", 0)) && ("," == in_tokens[j + 1]))
                    {
                        // Steps over the state and its comma: for DSIException(DIAG_GENERAL_ERROR,
                        // L"StoreKey") j moves from i + 2 to i + 4, where the key stands.
                        j += 2;
                    }
                    while ((j < n) && IsWrapper(in_tokens[j]))
                    {
                        ++j;
                    }
                    if ((j < n) && !KeyOf(in_tokens[j]).empty())
                    {
                        const bool isDataStore = ("DSIException" == token) || ("BadColumnException" == token) ||
                                                 ("InvalidCatalogException" == token);
                        // The ODBC layer's internal error (and the descriptors' type errors derived from
                        // it) always carries the ODBC component.
                        const bool isODBC = IsODBCInternalException(token);
                        io_keys.emplace(isODBC ? 1 : (isDataStore ? 2 : 3), KeyOf(in_tokens[j]));
                    }
                }
                // Rule 4.
                const bool isMacro = ("DROVO_THROW" == token) && (i + 1 < n) && ("(" == in_tokens[i + 1]);
                if (isMacro || ("throw" == token))
                {
                    // Collects the tokens of the whole thrown expression first, because the tests
                    // below need names that may stand before or after the literal. A bare "throw;"
                    // leaves this empty and records nothing.
                    std::vector<std::string> expression;
                    int depth = 0;
                    for (std::size_t j = i + 1; j < n; ++j)
                    {
                        const std::string& part = in_tokens[j];
                        // The parenthesis depth tells the end of the expression from inner
                        // closings. The macro ends at the parenthesis that matches its own; a
                        // plain throw ends at a semicolon outside parentheses, so one inside a
                        // lambda argument does not cut it short.
                        depth += ("(" == part) ? 1 : ((")" == part) ? -1 : 0);
                        if ((isMacro && (0 == depth) && (")" == part)) || ((";" == part) && (depth <= 0)))
                        {
                            break;
                        }
                        expression.push_back(part);
                    }
                    bool skip = false;
                    for (const std::string& part : expression)
                    {
                        const bool namesCatalogueRow =
                            (part.size() > 7) && (0 == part.compare(part.size() - 7, 7, "Message"));
                        // One such name anywhere rules out the whole expression, since its
                        // literals are then parameters rather than keys. Without this, "Param" in
                        // SupportException(SupportError(DV_ERR_X),
                        // std::vector<drovo_wstring>{"Param"}) would be recorded as a key.
                        skip = skip || ("SupportError" == part) || namesCatalogueRow || (0 != ComponentOf(part));
                    }
                    for (std::size_t j = 0; !skip && (j < expression.size()); ++j)
                    {
                        // Reaches literals that rule 3 misses, such as one behind an argument that
                        // is neither a state nor a wrapper.
                        if ('"' == expression[j].front())
                        {
                            if (!KeyOf(expression[j]).empty())
                            {
                                bool isDataStore = false;
                                bool isODBC = false;
                                // The literal may be nested, so the class is looked for in the
                                // whole expression and not just next to the literal. If both kinds
                                // are named, the ODBC layer wins.
                                for (const std::string& part : expression)
                                {
                                    isDataStore = isDataStore || ("DSIException" == part) ||
                                                  ("BadColumnException" == part) || ("InvalidCatalogException" == part);
                                    isODBC = isODBC || IsODBCInternalException(part);
                                }
                                io_keys.emplace(isODBC ? 1 : (isDataStore ? 2 : 3), KeyOf(expression[j]));
                            }
                            // The first string literal decides even when it is no key. For
                            // DSIException(true, L"Literal text.", ...) the search stops here, so
                            // later literals are not mistaken for keys.
                            break;
                        }
                    }
                }
            }
        }

        // Walks the tree below in_root and merges the keys of its sources into one set. The
        // iterator throws if the root does not exist, so a wrong path fails the test instead of
        // passing with no keys.
        KeySet ScanSources(const std::string& in_root)
        {
            KeySet keys;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(in_root))
            {
                const std::string extension = entry.path().extension().string();
                // Files with other extensions are passed over, so keys raised in, say, a .inl file
                // would go unnoticed.
                if (!entry.is_regular_file() || ((".cpp" != extension) && (".h" != extension)))
                {
                    continue;
                }
                // Rule 1 is switched on by file name alone; if the support-error catalogue moves
                // to a differently named file, this comparison has to follow.
                ScanTokens(Tokenize(TestSupport::ReadWholeFile(entry.path().string())),
                           "SupportError.cpp" == entry.path().filename().string(), keys);
            }
            return keys;
        }

        // Checks the scanner on small samples, so that a failure of the source-wide test below
        // points to a missing text rather than to the scan.
        TEST(MessageKeysTest, ScannerFindsKeysOfEveryRule)
        {
            KeySet keys;
            // The second row sits in a comment and must not be found, which shows that Tokenize
            // drops comments before rule 1 looks.
            ScanTokens(Tokenize("{DV_ERR_A, DIAG_B, \"CatalogueKey\"}, // {DV_ERR_C, DIAG_D, \"Commented\"}"), true,
                       keys);
            ScanTokens(
                Tokenize(
                    "DROVO_THROW(ErrorException(DIAG_X, ODBC_ERROR, drovo_wstring(u\"OdbcKey\")));\n"
                    "x = DRN_LOCALIZABLE_DIAG(DSI_ERROR, (L\"DsiKey\"));\n"
                    "ThrowProductException(ProductException(drovo_wstring(\"ProductKey\")));\n"
                    "DROVO_THROW(DSIException(DIAG_GENERAL_ERROR, L\"StoreKey\"));\n"
                    "throw NumberConversionInvalidDataException(\n drovo_wstring(\"ThrownKey\"));\n"
                    "DROVO_THROW(SupportException(SupportError(DV_ERR_X), std::vector<drovo_wstring>{\"Param\"}));\n"
                    "DROVO_THROW(DSIException(true, L\"Literal text.\", DSI_INVALID_ERRORCODE));\n"
                    "DROVO_THROW(ODBCInternalException(drovo_wstring(u\"InternalKey\")));\n"
                    "throw ODBCInternalException(\"ThrownInternalKey\", parameters);\n"
                    "DROVO_THROW(MakeProductError(SupportMessage::RowKey, {Text(\"Parameter\")}));\n"),
                false, keys);
            // The sets are compared whole, so the literals left out here count as well:
            // "Commented", "Param", "Literal text." and "Parameter" must not have been taken for
            // keys.
            const KeySet expected{{3, "CatalogueKey"}, {1, "OdbcKey"},   {2, "DsiKey"},      {3, "ProductKey"},
                                  {2, "StoreKey"},     {3, "ThrownKey"}, {1, "InternalKey"}, {1, "ThrownInternalKey"}};
            EXPECT_EQ(expected, keys);
        }

        // Scans the real sources, then looks each key up through the manager as a driver would,
        // using the shipped files.
        TEST(MessageKeysTest, EveryRaisedKeyHasATextInItsComponentsFile)
        {
            const KeySet keys = ScanSources(DROVO_TEST_SOURCE_DIR);
            // Keys still raised as literals (mostly support-library exception classes that take a bare
            // key): guard against a scan that finds nothing.
            ASSERT_FALSE(keys.empty());

            TestSupport::ScopedSettings settings;
            settings.Set("ERRORMESSAGESPATH", DROVO_TEST_RESOURCES_DIR);
            // Components 1 to 3 are known to the manager from the start; only 100 and 110 need
            // registering. Registering 2 again would throw.
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            manager.RegisterMessages(drovo_wstring(u"DSMessages"), {110});
            for (const auto& key : keys)
            {
                drovo_wstring text;
                std::int32_t code = 0;
                manager.GetErrorMessage("en-US", drovo_wstring(key.second), key.first, text, code);
                // Code -1 marks the fallback text, which names the key and the reason, so it is
                // printed. EXPECT rather than ASSERT lets one run list more than the first missing
                // key.
                EXPECT_NE(-1, code) << "component " << key.first << ": " << text.GetAsUTF8();
            }
        }

        // Asks for a key that is not in the files, because the fallback wording shows how far
        // reading got: an unopened file, a parse failure and an absent key give different reasons,
        // and only the last is accepted here.
        TEST(MessageKeysTest, ShippedFilesParseAndCarryTheirPackages)
        {
            TestSupport::ScopedSettings settings;
            settings.Set("ERRORMESSAGESPATH", DROVO_TEST_RESOURCES_DIR);
            DSIMessageManager manager(false);
            manager.RegisterMessages(drovo_wstring(u"DrovoCorvalynODBCMessages"), {100});
            manager.RegisterMessages(drovo_wstring(u"DSMessages"), {110});
            const struct
            {
                std::int32_t m_component;
                const char* m_prefix;
            } components[] = {{1, "[ODBC] "}, {2, "[DSI] "}, {3, "[Support] "}};
            for (const auto& c : components)
            {
                drovo_wstring text;
                std::int32_t code = 0;
                manager.GetErrorMessage("en-US", drovo_wstring(u"NoSuchKey"), c.m_component, text, code);
                // The whole file was read without error: the key is simply absent.
                EXPECT_NE(std::string::npos, text.GetAsUTF8().find("Message not found in file")) << text.GetAsUTF8();
            }
            // These two depend on the registrations above; without them the reason would be an
            // invalid component ID.
            for (const std::int32_t component : {100, 110})
            {
                drovo_wstring text;
                std::int32_t code = 0;
                manager.GetErrorMessage("en-US", drovo_wstring(u"NoSuchKey"), component, text, code);
                EXPECT_NE(std::string::npos, text.GetAsUTF8().find("Message not found in file")) << text.GetAsUTF8();
            }
            drovo_wstring text;
            std::int32_t code = 0;
            // The counterpart with a key that exists. The parenthesis of the native code directly
            // after the component name tells a real message from the fallback, which goes on with
            // "An error occurred".
            manager.GetErrorMessage("en-US", drovo_wstring(u"NumberCastError"), 3, text, code);
            EXPECT_EQ(0u, text.GetAsUTF8().find("[Support] ("));
        }

    } // namespace
} // namespace Drovo::DSI
