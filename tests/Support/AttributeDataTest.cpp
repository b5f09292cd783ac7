/*
 * Tests the tagged value holder AttributeData from outside, through its factories, getters,
 * comparison operators, Clone and ToString. Most tests build values with a factory, keep them in a
 * Holder and compare the tag and the value read back, using limits of each integer width so that a
 * lost sign or a cut-off high part shows. Two kinds of failure are told apart: a getter asked for
 * the wrong type, a bad packed length and an unknown packed type throw, while a bad enum value
 * given to ToString and a null packed buffer end the process and so need death tests.
 */
#include "Support/AttributeData.h"

#include "Support/Exceptions/SupportExceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    using Holder = AutoPtr<AttributeData>;

    // Runs a getter that must refuse the value and returns the parameters of its error.
    std::vector<drovo_wstring> RefusedParameters(const std::function<void()>& in_call)
    {
        // Just the expected exception type is caught here. Any other exception leaves the helper
        // and fails the running test by itself.
        try
        {
            in_call();
        }
        catch (const InvalidOperationException& e)
        {
            return e.GetParameterTexts();
        }
        // Reached when the getter accepted the value. The failure is recorded without stopping,
        // and the empty vector then fails the caller's size check before any element is read.
        ADD_FAILURE() << "no InvalidOperationException";
        return {};
    }

    // Tests compare the message key, so they tell one error from another without depending on the
    // wording of its text.
    std::string KeyOf(const ErrorException& in_exception)
    {
        return in_exception.GetMessage().GetMessageKey().GetAsUTF8();
    }
}

// Each tag is paired with the getter of its own width. The values sit at the edges of their types:
// 4294967295 read back through a signed 32-bit path would be -1, and the 64-bit limits would not
// survive storage in 32 bits.
TEST(AttributeDataTest, FactoriesSetTheTagAndKeepTheValue)
{
    int target = 0;
    Holder pointer(AttributeData::MakeNewAttributeDataFromPointer(&target));
    Holder int32(AttributeData::MakeNewAttributeDataFromInt32(std::numeric_limits<std::int32_t>::min()));
    Holder uint32(AttributeData::MakeNewAttributeDataFromUInt32(4294967295u));
    Holder int16(AttributeData::MakeNewAttributeDataFromInt16(-32768));
    Holder uint16(AttributeData::MakeNewAttributeDataFromUInt16(65535));
    Holder intNative(AttributeData::MakeNewAttributeDataFromIntNative(std::numeric_limits<std::int64_t>::min()));
    Holder uintNative(AttributeData::MakeNewAttributeDataFromUIntNative(std::numeric_limits<std::uint64_t>::max()));
    Holder text(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("abc")));

    EXPECT_EQ(ATTR_POINTER, pointer->GetAttributeType());
    EXPECT_EQ(&target, pointer->GetPointerValue());
    EXPECT_EQ(ATTR_INT32, int32->GetAttributeType());
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), int32->GetInt32Value());
    EXPECT_EQ(ATTR_UINT32, uint32->GetAttributeType());
    EXPECT_EQ(4294967295u, uint32->GetUInt32Value());
    EXPECT_EQ(ATTR_INT16, int16->GetAttributeType());
    EXPECT_EQ(-32768, int16->GetInt16Value());
    EXPECT_EQ(ATTR_UINT16, uint16->GetAttributeType());
    EXPECT_EQ(65535, uint16->GetUInt16Value());
    EXPECT_EQ(ATTR_INT_NATIVE, intNative->GetAttributeType());
    EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), intNative->GetIntNativeValue());
    EXPECT_EQ(ATTR_UINT_NATIVE, uintNative->GetAttributeType());
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), uintNative->GetUIntNativeValue());
    EXPECT_EQ(ATTR_WSTRING, text->GetAttributeType());
    EXPECT_EQ(drovo_wstring("abc"), *text->GetWStringValue());
}

// Covers the ways of handing over a string, which differ in who owns it afterwards. Comparing
// addresses, not just text, is what separates a copy from an adopted object.
TEST(AttributeDataTest, StringFactoriesCopyAdoptOrTakeOver)
{
    const drovo_wstring original("copied");
    Holder copied(AttributeData::MakeNewAttributeDataFromWString(original));
    EXPECT_NE(&original, copied->GetWStringValue());
    EXPECT_EQ(original, *copied->GetWStringValue());

    // Passing a raw pointer gives the string away: the holder keeps this very object, so the test
    // must not delete it.
    drovo_wstring* heap = new drovo_wstring("adopted");
    Holder adopted(AttributeData::MakeNewAttributeDataFromWString(heap));
    EXPECT_EQ(heap, adopted->GetWStringValue());

    // The rvalue form empties its source, and the test relies on the moved-from string reading as
    // null, not merely as some valid state.
    drovo_wstring moved("moved");
    Holder takenOver(AttributeData::MakeNewAttributeDataFromWString(std::move(moved)));
    EXPECT_TRUE(moved.IsNull());
    EXPECT_EQ(drovo_wstring("moved"), *takenOver->GetWStringValue());

    AutoPtr<drovo_wstring> owner(new drovo_wstring("held"));
    // The address has to be taken before the move, because the owner is null afterwards and could
    // no longer supply it for the comparison.
    drovo_wstring* raw = owner.Get();
    AttributeData direct(std::move(owner));
    EXPECT_TRUE(owner.IsNull());
    EXPECT_EQ(raw, direct.GetWStringValue());

    // A null string is still a stored object: the getter returns a non-null pointer to a string
    // whose IsNull is true. The ASSERT stops the test before the next line would dereference a
    // null pointer.
    Holder nullText(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
    ASSERT_NE(nullptr, nullText->GetWStringValue());
    EXPECT_TRUE(nullText->GetWStringValue()->IsNull());
}

// A value may be read through the next wider getter if that type can hold its whole range. An
// unsigned 16-bit value therefore has two such getters, signed and unsigned 32-bit, and 65535 must
// stay 65535 in both; sign extension would turn it into -1.
TEST(AttributeDataTest, GettersWidenExactlyOneStep)
{
    Holder int16(AttributeData::MakeNewAttributeDataFromInt16(-5));
    Holder uint16(AttributeData::MakeNewAttributeDataFromUInt16(65535));
    Holder int32(AttributeData::MakeNewAttributeDataFromInt32(-7));
    Holder uint32(AttributeData::MakeNewAttributeDataFromUInt32(4294967295u));

    EXPECT_EQ(-5, int16->GetInt32Value());
    EXPECT_EQ(65535, uint16->GetInt32Value());
    EXPECT_EQ(65535u, uint16->GetUInt32Value());
    EXPECT_EQ(-7, int32->GetIntNativeValue());
    EXPECT_EQ(4294967295u, uint32->GetUIntNativeValue());
}

// The values here are mostly 1, which would fit every integer type, so a refusal can come from the
// tag alone and not from the size of the number. The cases cover narrowing, a change of sign at
// the same width, and widening by two steps, such as INT16 read as INT NATIVE.
TEST(AttributeDataTest, GettersRefuseOtherTagsNamingThemselves)
{
    Holder pointer(AttributeData::MakeNewAttributeDataFromPointer(nullptr));
    Holder text(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("x")));
    Holder int16(AttributeData::MakeNewAttributeDataFromInt16(1));
    Holder uint16(AttributeData::MakeNewAttributeDataFromUInt16(1));
    Holder int32(AttributeData::MakeNewAttributeDataFromInt32(1));
    Holder uint32(AttributeData::MakeNewAttributeDataFromUInt32(1));
    Holder intNative(AttributeData::MakeNewAttributeDataFromIntNative(1));
    Holder uintNative(AttributeData::MakeNewAttributeDataFromUIntNative(1));

    struct Case
    {
        const char* m_getter;
        std::function<void()> m_call;
    };
    // The lambdas capture the holders by reference, so those must stay alive until the loop below
    // has run every call.
    const Case cases[] = {
        {"GetPointerValue",
         [&]
         {
             int32->GetPointerValue();
         }},
        {"GetWStringValue",
         [&]
         {
             pointer->GetWStringValue();
         }},
        {"GetInt16Value",
         [&]
         {
             uint16->GetInt16Value();
         }},
        {"GetInt16Value",
         [&]
         {
             int32->GetInt16Value();
         }},
        {"GetUInt16Value",
         [&]
         {
             int16->GetUInt16Value();
         }},
        {"GetInt32Value",
         [&]
         {
             uint32->GetInt32Value();
         }},
        {"GetInt32Value",
         [&]
         {
             intNative->GetInt32Value();
         }},
        {"GetUInt32Value",
         [&]
         {
             int16->GetUInt32Value();
         }},
        {"GetUInt32Value",
         [&]
         {
             int32->GetUInt32Value();
         }},
        {"GetIntNativeValue",
         [&]
         {
             int16->GetIntNativeValue();
         }},
        {"GetIntNativeValue",
         [&]
         {
             uint16->GetIntNativeValue();
         }},
        {"GetIntNativeValue",
         [&]
         {
             uintNative->GetIntNativeValue();
         }},
        {"GetUIntNativeValue",
         [&]
         {
             uint16->GetUIntNativeValue();
         }},
        {"GetUIntNativeValue",
         [&]
         {
             intNative->GetUIntNativeValue();
         }},
        {"GetUIntNativeValue",
         [&]
         {
             text->GetUIntNativeValue();
         }},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_getter);
        const std::vector<drovo_wstring> parameters = RefusedParameters(testCase.m_call);
        // The ASSERT guards the indexing below. The parameters are the getter's name, the
        // component's name and a number; the number is checked just for being above zero, so its
        // exact value may change freely.
        ASSERT_EQ(3u, parameters.size());
        EXPECT_EQ(drovo_wstring(testCase.m_getter), parameters[0]);
        EXPECT_EQ(drovo_wstring("Support/AttributeData"), parameters[1]);
        EXPECT_LT(0, std::stoi(parameters[2].GetAsUTF8()));
    }
    // A refused read leaves the value as it was.
    EXPECT_EQ(1, int16->GetInt16Value());
}

// The tag takes part in equality: INT32 5 and UINT32 5 are different although the numbers agree.
TEST(AttributeDataTest, EqualityComparesTagsThenValuesInTheirWidth)
{
    Holder a(AttributeData::MakeNewAttributeDataFromInt32(5));
    Holder b(AttributeData::MakeNewAttributeDataFromInt32(5));
    Holder c(AttributeData::MakeNewAttributeDataFromUInt32(5));
    Holder d(AttributeData::MakeNewAttributeDataFromInt32(6));
    EXPECT_TRUE(*a == *b);
    EXPECT_FALSE(*a != *b);
    EXPECT_FALSE(*a == *c);
    EXPECT_TRUE(*a != *d);

    // Two null strings are equal, but a null string and an empty one are not, so code that uses
    // these values as keys must not treat the two as interchangeable.
    Holder nullText1(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
    Holder nullText2(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()));
    Holder emptyText(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("")));
    EXPECT_TRUE(*nullText1 == *nullText2);
    EXPECT_FALSE(*nullText1 == *emptyText);

    // Pointers compare by address; what they point to plays no part.
    int x = 0;
    Holder p1(AttributeData::MakeNewAttributeDataFromPointer(&x));
    Holder p2(AttributeData::MakeNewAttributeDataFromPointer(&x));
    Holder p3(AttributeData::MakeNewAttributeDataFromPointer(nullptr));
    EXPECT_TRUE(*p1 == *p2);
    EXPECT_FALSE(*p1 == *p3);
}

TEST(AttributeDataTest, OrderingByTagThenSignedOrUnsignedValue)
{
    struct Case
    {
        Holder m_smaller;
        Holder m_larger;
    };
    // Pairs with the same tag show the signedness used: INT16 -1 sorts before 0, and UINT32 1
    // sorts before 4294967295, which read as signed would be -1 and come first. Pairs with
    // different tags put the larger number on the smaller side, or use null values, to show that
    // the tag decides first. A null string sorts before an empty one.
    Case cases[] = {
        {Holder(AttributeData::MakeNewAttributeDataFromInt16(-1)),
         Holder(AttributeData::MakeNewAttributeDataFromInt16(0))},
        {Holder(AttributeData::MakeNewAttributeDataFromUInt16(0)),
         Holder(AttributeData::MakeNewAttributeDataFromUInt16(65535))},
        {Holder(AttributeData::MakeNewAttributeDataFromInt32(-1)),
         Holder(AttributeData::MakeNewAttributeDataFromInt32(1))},
        {Holder(AttributeData::MakeNewAttributeDataFromUInt32(1)),
         Holder(AttributeData::MakeNewAttributeDataFromUInt32(4294967295u))},
        {Holder(AttributeData::MakeNewAttributeDataFromIntNative(-1)),
         Holder(AttributeData::MakeNewAttributeDataFromIntNative(0))},
        {Holder(AttributeData::MakeNewAttributeDataFromUIntNative(0)),
         Holder(AttributeData::MakeNewAttributeDataFromUIntNative(std::numeric_limits<std::uint64_t>::max()))},
        // Every INT32 sorts before every UINT32, whatever the values.
        {Holder(AttributeData::MakeNewAttributeDataFromInt32(std::numeric_limits<std::int32_t>::max())),
         Holder(AttributeData::MakeNewAttributeDataFromUInt32(0))},
        {Holder(AttributeData::MakeNewAttributeDataFromPointer(nullptr)),
         Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring()))},
        {Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring())),
         Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("")))},
        {Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("a"))),
         Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("b")))},
        {Holder(AttributeData::MakeNewAttributeDataFromUInt16(65535)),
         Holder(AttributeData::MakeNewAttributeDataFromIntNative(std::numeric_limits<std::int64_t>::min()))},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        // The trace gives the zero-based position in the table, so a failure marked 6 belongs to
        // the INT32 and UINT32 pair.
        SCOPED_TRACE(i);
        EXPECT_TRUE(*cases[i].m_smaller < *cases[i].m_larger);
        // Checking the reverse and a value against itself pins a strict ordering, which sorted
        // containers and std::sort require. An operator that behaved like <= would pass the first
        // check and fail the last.
        EXPECT_FALSE(*cases[i].m_larger < *cases[i].m_smaller);
        EXPECT_FALSE(*cases[i].m_smaller < *cases[i].m_smaller);
    }
}

TEST(AttributeDataTest, CloneIsIndependent)
{
    Holder source(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("kept")));
    Holder clone(source->Clone());
    EXPECT_NE(source->GetWStringValue(), clone->GetWStringValue());
    EXPECT_TRUE(*source == *clone);
    // Destroying the source first proves that the clone owns its text; a shared string would be
    // gone by the next read.
    source.reset();
    EXPECT_EQ(drovo_wstring("kept"), *clone->GetWStringValue());

    // The array's own address serves as a handy non-null pointer value. It is never dereferenced.
    Holder values[] = {
        Holder(AttributeData::MakeNewAttributeDataFromPointer(&values)),
        Holder(AttributeData::MakeNewAttributeDataFromInt32(-3)),
        Holder(AttributeData::MakeNewAttributeDataFromUInt32(3)),
        Holder(AttributeData::MakeNewAttributeDataFromInt16(-2)),
        Holder(AttributeData::MakeNewAttributeDataFromUInt16(2)),
        Holder(AttributeData::MakeNewAttributeDataFromIntNative(-1)),
        Holder(AttributeData::MakeNewAttributeDataFromUIntNative(1)),
    };
    for (const Holder& value : values)
    {
        Holder copy(value->Clone());
        EXPECT_EQ(value->GetAttributeType(), copy->GetAttributeType());
        EXPECT_TRUE(*value == *copy);
    }
}

TEST(AttributeDataTest, ToStringOfValues)
{
    struct Case
    {
        Holder m_value;
        const char* m_text;
    };
    // The lowest INT32 is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int. Pointers are padded to 16 upper-case hex digits, so 0x1234 gains twelve leading
    // zeros.
    Case cases[] = {
        {Holder(AttributeData::MakeNewAttributeDataFromInt32(-2147483647 - 1)), "-2147483648"},
        {Holder(AttributeData::MakeNewAttributeDataFromUInt32(4294967295u)), "4294967295"},
        {Holder(AttributeData::MakeNewAttributeDataFromInt16(-32768)), "-32768"},
        {Holder(AttributeData::MakeNewAttributeDataFromUInt16(65535)), "65535"},
        {Holder(AttributeData::MakeNewAttributeDataFromIntNative(std::numeric_limits<std::int64_t>::min())),
         "-9223372036854775808"},
        {Holder(AttributeData::MakeNewAttributeDataFromUIntNative(std::numeric_limits<std::uint64_t>::max())),
         "18446744073709551615"},
        {Holder(AttributeData::MakeNewAttributeDataFromWString(drovo_wstring("text"))), "text"},
        // Pointers read as they are normally written: most significant digit first.
        {Holder(AttributeData::MakeNewAttributeDataFromPointer(reinterpret_cast<void*>(0x1234))), "0x0000000000001234"},
        {Holder(AttributeData::MakeNewAttributeDataFromPointer(reinterpret_cast<void*>(0xABCDEF0123456789ull))),
         "0xABCDEF0123456789"},
        {Holder(AttributeData::MakeNewAttributeDataFromPointer(nullptr)), "0x0000000000000000"},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ(std::string(testCase.m_text), testCase.m_value->ToString().GetAsUTF8());
    }
}

TEST(AttributeDataTest, TypeNames)
{
    // The names are not the enumerator spellings: the native types are written with a space, where
    // the enumerators have an underscore.
    const std::pair<AttributeType, const char*> names[] = {
        {ATTR_POINTER, "POINTER"},       {ATTR_WSTRING, "WSTRING"},
        {ATTR_INT32, "INT32"},           {ATTR_UINT32, "UINT32"},
        {ATTR_INT16, "INT16"},           {ATTR_UINT16, "UINT16"},
        {ATTR_INT_NATIVE, "INT NATIVE"}, {ATTR_UINT_NATIVE, "UINT NATIVE"},
    };
    for (const auto& entry : names)
    {
        EXPECT_STREQ(entry.second, ToString(entry.first));
    }
    // The value 1 belongs to no tag, and ToString ends the process instead of returning a
    // fallback. EXPECT_DEATH runs the call in a child process, so the remaining tests still run.
    EXPECT_DEATH(ToString(static_cast<AttributeType>(1)), "Invalid enum value 1");
}

TEST(AttributeDataTest, FromPackedBytes)
{
    struct Case
    {
        AttributeType m_type;
        std::uint64_t m_bits;
        const char* m_text;
    };
    // The same bits give different results by type: 0xFFFFFFFE is -2 as INT32 and 4294967294 as
    // UINT32. The 16-bit rows carry extra high bits that must be ignored: 0x0001FFFF gives 65535,
    // not 131071.
    const Case cases[] = {
        {ATTR_INT32, 0xFFFFFFFEu, "-2"},
        {ATTR_UINT32, 0xFFFFFFFEu, "4294967294"},
        {ATTR_INT16, 0xFFFF8000u, "-32768"},
        {ATTR_UINT16, 0x0001FFFFu, "65535"},
        {ATTR_INT_NATIVE, 0xFFFFFFFFFFFFFFFFull, "-1"},
        {ATTR_UINT_NATIVE, 0x8000000000000000ull, "9223372036854775808"},
        {ATTR_POINTER, 0x10ull, "0x0000000000000010"},
    };
    for (const Case& testCase : cases)
    {
        unsigned char buffer[8];
        // Copies the number in the machine's own byte order. The narrower rows expect their value
        // in the first bytes of the buffer, which holds on a little-endian machine.
        std::memcpy(buffer, &testCase.m_bits, sizeof(buffer));
        Holder value(AttributeData::MakeNewAttributeDataFromDrovoByte(testCase.m_type, buffer));
        EXPECT_EQ(testCase.m_type, value->GetAttributeType());
        EXPECT_EQ(std::string(testCase.m_text), value->ToString().GetAsUTF8());
    }

    // A packed string is a 4-byte length followed by its UTF-16 units. The length counts bytes,
    // not characters, so 6 here gives a string of length 3.
    unsigned char text[4 + 6];
    const std::int32_t length = 6;
    const char16_t units[] = {u'a', u'b', u'c'};
    std::memcpy(text, &length, 4);
    std::memcpy(text + 4, units, 6);
    Holder stringValue(AttributeData::MakeNewAttributeDataFromDrovoByte(ATTR_WSTRING, text));
    EXPECT_EQ(3, stringValue->GetWStringValue()->GetLength());
    EXPECT_EQ(drovo_wstring("abc"), *stringValue->GetWStringValue());
}

TEST(AttributeDataTest, FromPackedBytesRefusesBadLengthsAndTypes)
{
    // Zero is refused along with negative lengths, so an empty string cannot be built from packed
    // bytes.
    for (std::int32_t length : {0, -1})
    {
        unsigned char buffer[8] = {};
        std::memcpy(buffer, &length, 4);
        try
        {
            AttributeData::MakeNewAttributeDataFromDrovoByte(ATTR_WSTRING, buffer);
            ADD_FAILURE() << "accepted length " << length;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("ProblemExtractingLength", KeyOf(e));
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(ODBC_ERROR, e.GetComponentId());
        }
    }
    unsigned char buffer[8] = {};
    // An unknown type throws here, whereas ToString ends the process for the same value 1. Callers
    // can therefore recover from a bad type in packed data.
    for (std::int32_t type : {1, 9, -1})
    {
        try
        {
            AttributeData::MakeNewAttributeDataFromDrovoByte(static_cast<AttributeType>(type), buffer);
            ADD_FAILURE() << "accepted type " << type;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ("AttrTypeNotSupported", KeyOf(e));
        }
    }
    // A null buffer is treated as a broken precondition, not as bad data: it stops the process on
    // an assertion and cannot be caught as an ErrorException.
    EXPECT_DEATH(AttributeData::MakeNewAttributeDataFromDrovoByte(ATTR_INT32, nullptr), "Assertion Failed: in_buffer");
}
