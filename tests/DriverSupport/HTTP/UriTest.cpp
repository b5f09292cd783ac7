#include "DriverSupport/HTTP/Uri.h"

#include "DriverSupport/Core/DSMessages.h"
#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

namespace
{
    using Drovo::DriverSupport::Uri;

    struct ParsedCase
    {
        const char* m_text;
        std::int32_t m_scheme;
        const char* m_host;
        std::int32_t m_port;
        const char* m_user;
        const char* m_password;
        const char* m_path;
        Uri::QueryList m_query;
        const char* m_fragment;
        const char* m_printed;
    };

    class UriParsesTest : public ::testing::TestWithParam<ParsedCase>
    {
    };

    TEST_P(UriParsesTest, ParsesIntoItsPartsAndPrintsBack)
    {
        const ParsedCase& c = GetParam();
        const Uri uri = Uri::Parse(c.m_text);
        EXPECT_EQ(c.m_scheme, uri.GetScheme());
        EXPECT_EQ(c.m_host, uri.GetAuthority().GetHost());
        EXPECT_EQ(c.m_port, uri.GetAuthority().GetPort());
        EXPECT_EQ(c.m_user, uri.GetAuthority().GetUsername());
        EXPECT_EQ(c.m_password, uri.GetAuthority().GetPassword());
        EXPECT_EQ(c.m_path, uri.GetPath());
        EXPECT_EQ(c.m_query, uri.GetQuery());
        EXPECT_EQ(c.m_fragment, uri.GetFragment());
        EXPECT_EQ(c.m_printed, uri.ToString(true));
    }

    INSTANTIATE_TEST_SUITE_P(
        Cases, UriParsesTest,
        ::testing::Values(
            ParsedCase{"https://u:p@h:8443/a/b?x=1&y#f",
                       2,
                       "h",
                       8443,
                       "u",
                       "p",
                       "/a/b",
                       {{"x", "1"}, {"y", ""}},
                       "#f",
                       "https://u:p@h:8443/a/b?x=1&y#f"},
            ParsedCase{"proxy.example", 2, "proxy.example", 0, "", "", "", {}, "", "https://proxy.example"},
            ParsedCase{"http://h", 1, "h", 0, "", "", "", {}, "", "http://h"},
            ParsedCase{"http://h/", 1, "h", 0, "", "", "/", {}, "", "http://h/"},
            ParsedCase{"http://h?", 1, "h", 0, "", "", "", {}, "", "http://h"},
            ParsedCase{"http://h?x/p", 1, "h?x", 0, "", "", "/p", {}, "", "http://h?x/p"},
            ParsedCase{"http://h/p?", 1, "h", 0, "", "", "/p", {}, "", "http://h/p"},
            ParsedCase{"http://h/p#", 1, "h", 0, "", "", "/p", {}, "", "http://h/p"},
            ParsedCase{"socks5://u@h:1080", 3, "h", 1080, "u", "", "", {}, "", "socks5://u@h:1080"},
            ParsedCase{"http://u:@h", 1, "h", 0, "u", "", "", {}, "", "http://u@h"},
            ParsedCase{"http://h:1:2", 1, "h", 0, "", "", "", {}, "", "http://h"},
            ParsedCase{"http://h/p?a=1=2&b=", 1, "h", 0, "", "", "/p", {{"a", ""}, {"b", ""}}, "", "http://h/p?a&b"},
            ParsedCase{"http://h/p?a=1#frag", 1, "h", 0, "", "", "/p", {{"a", "1"}}, "#frag", "http://h/p?a=1#frag"},
            ParsedCase{"http://@h", 1, "h", 0, "", "", "", {}, "", "http://h"},
            ParsedCase{"http://[::1]:3128/", 1, "[::1]", 3128, "", "", "/", {}, "", "http://[::1]:3128/"},
            ParsedCase{"http://u:p@[fe80::1%25eth0]", 1, "[fe80::1%25eth0]", 0, "u", "p", "", {}, "",
                       "http://u:p@[fe80::1%25eth0]"}));

    struct RefusedCase
    {
        const char* m_text;
        const char* m_reason;
    };

    class UriRefusesTest : public ::testing::TestWithParam<RefusedCase>
    {
    };

    TEST_P(UriRefusesTest, RaisesAParseExceptionWithItsReason)
    {
        try
        {
            Uri::Parse(GetParam().m_text);
            FAIL() << "no exception";
        }
        catch (const Uri::ParseException& e)
        {
            EXPECT_EQ(GetParam().m_reason, e.GetReason());
        }
    }

    INSTANTIATE_TEST_SUITE_P(
        Cases, UriRefusesTest,
        ::testing::Values(RefusedCase{"http://a@b@h",
                                      "Authority separator `@` specified, but too many authority strings."},
                          RefusedCase{"http://:p@h", "Userinfo separator `:` specified, but missing username."},
                          RefusedCase{"http://", "Host cannot be empty."},
                          RefusedCase{"http://:80", "Host cannot be empty."},
                          RefusedCase{"http://h/p?=1", "Query parameters must have at least a key."},
                          RefusedCase{"http://h/p?a=1&&b=2", "Query parameters must have at least a key."},
                          RefusedCase{"http://h/p?a=1&", "Query parameters must have at least a key."},
                          RefusedCase{"http:", "Invalid character when parsing: "},
                          RefusedCase{"http:x", "Invalid character when parsing: x"},
                          RefusedCase{"http://[::1", "IPv6 host literal without its closing `]`."},
                          RefusedCase{"http://[]:80", "Host cannot be empty."},
                          RefusedCase{"http://[::1]x", "Invalid character when parsing: x"}));

    struct SchemeCase
    {
        const char* m_text;
        const char* m_scheme;
    };

    class UriUnsupportedSchemeTest : public ::testing::TestWithParam<SchemeCase>
    {
    };

    TEST_P(UriUnsupportedSchemeTest, NamesTheScheme)
    {
        try
        {
            Uri::Parse(GetParam().m_text);
            FAIL() << "no exception";
        }
        catch (const Uri::UnsupportedSchemeError& e)
        {
            EXPECT_EQ(GetParam().m_scheme, e.GetScheme());
            EXPECT_EQ(std::string("Unsupported scheme: ") + GetParam().m_scheme, e.what());
        }
    }

    INSTANTIATE_TEST_SUITE_P(Cases, UriUnsupportedSchemeTest,
                             ::testing::Values(SchemeCase{"proxy:8080", "proxy"}, SchemeCase{"HTTPS://h", "HTTPS"},
                                               SchemeCase{"ftp://h", "ftp"}));

    TEST(UriTest, PortsThatAreNoNumberRaiseTheStandardConversionErrors)
    {
        EXPECT_THROW(Uri::Parse("http://h:abc"), std::invalid_argument);
        EXPECT_THROW(Uri::Parse("http://h:99999999999"), std::out_of_range);
    }

    TEST(UriTest, AnEmptyTextGivesTheDefaultUri)
    {
        const Uri uri = Uri::Parse("");
        EXPECT_EQ(2, uri.GetScheme());
        EXPECT_EQ("https:", uri.ToString(true));
    }

    TEST(UriTest, PrintingWithoutUserInformationLeavesItOut)
    {
        EXPECT_EQ("https://h:8443/a/b?x=1&y#f", Uri::Parse("https://u:p@h:8443/a/b?x=1&y#f").ToString(false));
    }

    TEST(UriTest, SettersNormaliseThePathAndTheFragment)
    {
        Uri uri;
        uri.SetPath("a");
        EXPECT_EQ("/a", uri.GetPath());
        uri.SetPath("");
        EXPECT_EQ("/", uri.GetPath());
        uri.SetFragment("f");
        EXPECT_EQ("#f", uri.GetFragment());
        uri.SetFragment("");
        EXPECT_EQ("", uri.GetFragment());
    }

    TEST(UriTest, UrisThatDifferOnlyInTheirFragmentsAreEqual)
    {
        EXPECT_EQ(Uri::Parse("http://h/p#a"), Uri::Parse("http://h/p#b"));
        EXPECT_NE(Uri::Parse("http://h/p"), Uri::Parse("https://h/p"));
    }

    TEST(UriTest, QueryParametersAreRemovedByKeyOrByPair)
    {
        Uri uri = Uri::Parse("http://h/?a=1&a=2&b=3");
        uri.RemoveQueryParameter("a", "2");
        EXPECT_EQ((Uri::QueryList{{"a", "1"}, {"b", "3"}}), uri.GetQuery());
        uri.RemoveQueryParameter("a");
        EXPECT_EQ((Uri::QueryList{{"b", "3"}}), uri.GetQuery());
    }

    TEST(UriTest, TheSchemeTablesMapTheEmptyNameToCodeZeroAndBack)
    {
        std::int32_t code = -1;
        EXPECT_TRUE(Uri::LookUpSchemeCode("", code));
        EXPECT_EQ(0, code);
        EXPECT_EQ("", Uri::GetSchemeName(0));
        EXPECT_THROW(Uri::GetSchemeName(9), std::out_of_range);
    }

    TEST(UriTest, ParseFailuresTranslateIntoTheLayersErrors)
    {
        try
        {
            Uri::ParseException("x", "why").ThrowAsErrorException();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(Drovo::DriverSupport::DS_COMPONENT_ID, e.GetComponentId());
            EXPECT_EQ(u"UriParseExceptionErrWithReason", e.GetMessageKeyOrText().GetAsPlatformWString());
            EXPECT_EQ(2u, e.GetParameterTexts().size());
        }
        try
        {
            Uri::UnsupportedSchemeError("ftp").ThrowAsErrorException();
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ(u"UnsupportedUriSchemeErr", e.GetMessageKeyOrText().GetAsPlatformWString());
        }
    }

    TEST(UriTest, ACopiedParseExceptionKeepsItsTexts)
    {
        const Uri::ParseException original("http://x", "reason");
        const Uri::ParseException copy(original);
        EXPECT_EQ("http://x", copy.GetUri());
        EXPECT_STREQ("Invalid URI: http://x. Reason: reason.", copy.what());
    }
}
