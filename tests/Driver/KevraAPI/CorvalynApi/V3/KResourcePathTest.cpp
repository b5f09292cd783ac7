/*
 * Checks the two steps that keep an id inside its own part of a REST path. CheckResourceId refuses
 * ids that would change which resource is addressed, and WritePathSegment percent-encodes the
 * rest.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KResourcePath.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Drovo::Kevra::CorvalynApi::V3;

TEST(KResourcePathTest, IdsThatWouldAddressAnotherResourceAreRefused)
{
    // An empty id would make the segment vanish, while dots and separators would lead elsewhere.
    for (const char* id : {"", ".", "..", "a/b", "../p", "a?b", "a#b", "p/.."})
    {
        try
        {
            CheckResourceId("dataset", id);
            ADD_FAILURE() << "accepted '" << id << "'";
        }
        catch (const Drovo::Support::ErrorException& e)
        {
            EXPECT_EQ("KInvalidResourceId", e.GetMessage().GetMessageKey().GetAsUTF8());
            ASSERT_EQ(2u, e.GetParameterTexts().size());
            EXPECT_EQ("dataset", e.GetParameterTexts()[0].GetAsUTF8());
            EXPECT_EQ(id, e.GetParameterTexts()[1].GetAsUTF8());
        }
    }
    // Dots are refused just when they are the whole id as "." or "..", so "a..b" and "..." pass.
    // Percent signs and spaces pass too, as encoding handles them.
    for (const char* id : {"p", "my-project", "example.com:p", "a..b", "...", "x%y", "d e"})
    {
        EXPECT_NO_THROW(CheckResourceId("project", id)) << id;
    }
}

TEST(KResourcePathTest, SegmentsArePercentEncoded)
{
    struct Case
    {
        const char* id;
        const char* segment;
    };
    // Encoding works on bytes: the two UTF-8 bytes of the last letter become %C3%A9.
    const Case cases[] = {
        {"plain_Id-1.x~", "plain_Id-1.x~"},
        {"example.com:p", "example.com%3Ap"},
        {"a b+c", "a%20b%2Bc"},
        {"50%", "50%25"},
        {"caf\xc3\xa9", "caf%C3%A9"},
    };
    for (const Case& c : cases)
    {
        std::ostringstream path;
        WritePathSegment(path, c.id);
        EXPECT_EQ(c.segment, path.str());
    }
}
