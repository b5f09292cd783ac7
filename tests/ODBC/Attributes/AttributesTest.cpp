// The shared attribute store: conversions from application values, writing values back into
// application buffers, and the listener list.
#include "ODBC/Attributes/Attributes.h"

#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/SQLState.h"

#include "ODBC/ODBCDiagTestSupport.h"

#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Drovo::ODBC
{
    namespace
    {
        using Support::AttributeData;
        using Support::AttributeType;
        using Support::drovo_wstring;
        using Support::ErrorException;

        // The smallest concrete store: keeps what it is given, tells listeners.
        class PlainStore : public Attributes
        {
        public:
            PlainStore() : Attributes(nullptr) {}

            // Handles a change reported by another store like a set of its own, so it is stored
            // here and passed on to this store's listeners as well.
            void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override
            {
                SetAttribute(in_attribute, in_value, in_length);
            }
            void GetAttribute(std::int32_t in_attribute, SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                              SQLINTEGER* out_length) override
            {
                // Held over both the lookup and the copy, so that a concurrent SetAttribute cannot
                // replace the value while it is being written out.
                Support::CriticalSectionLock lock(m_lock);
                ExtractAttrData(m_diagnostics, FindValue(in_attribute), in_bufferLength, out_value, out_length);
            }
            void SetAttribute(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override
            {
                {
                    // The lock covers only the storing. It is released before the listeners are
                    // told, so their code runs without this store's lock and may read from the
                    // store or set values.
                    Support::CriticalSectionLock lock(m_lock);
                    // Keeps whatever it is given as ATTR_UINT32, which is why the tests read back
                    // into a std::uint32_t. The unique_ptr takes over the object that
                    // MakeNewAttrData returns.
                    StoreValue(in_attribute, std::unique_ptr<AttributeData>(
                                                 MakeNewAttrData(in_value, Support::ATTR_UINT32, in_length)));
                }
                // Listeners get the caller's original value and length, not the stored object.
                NotifyListeners(in_attribute, in_value, in_length);
            }
        };

        // Writes its name into a list shared with other recorders, which shows the order of calls
        // across listeners, and keeps the arguments of its own last call.
        class Recorder : public IAttributeListener
        {
        public:
            Recorder(std::vector<int>& io_order, int in_name) : m_order(io_order), m_name(in_name) {}
            void OnAttributeChanged(std::int32_t in_attribute, SQLPOINTER in_value, SQLINTEGER in_length) override
            {
                m_order.push_back(m_name);
                // Kept as a number so that it can be compared directly; the value is never
                // followed as a pointer.
                m_last = {in_attribute, reinterpret_cast<std::uintptr_t>(in_value), in_length};
            }
            std::vector<int>& m_order;
            int m_name;
            struct
            {
                std::int32_t m_attribute = 0;
                std::uintptr_t m_value = 0;
                SQLINTEGER m_length = 0;
            } m_last;
        };

        // ODBC passes integer attributes in the pointer argument itself, so the number becomes the
        // pointer's value and nothing is pointed at.
        SQLPOINTER Value(std::uintptr_t in_value)
        {
            return reinterpret_cast<SQLPOINTER>(in_value);
        }

        class AttributesTest : public TestSupport::PlatformTest
        {
        };

        TEST_F(AttributesTest, IntegerAndPointerValuesAreTakenFromThePointerItself)
        {
            struct Case
            {
                AttributeType m_type;
                std::uintptr_t m_input;
                std::uint64_t m_expected; // read back at the type's own width
            };
            // The narrow cases carry extra bits above the type's width, which must be dropped:
            // 0x12345678FFFE as ATTR_INT16 keeps the low 16 bits, 0xFFFE, which is -2. The native
            // and pointer cases must keep all their bits.
            const Case cases[] = {
                {Support::ATTR_INT16, 0x12345678FFFEull, 0xFFFE},
                {Support::ATTR_UINT16, 0x1234567890ABull, 0x90AB},
                {Support::ATTR_INT32, 0x1234FFFFFFFFull, 0xFFFFFFFFu},
                {Support::ATTR_UINT32, 0xABCD00000007ull, 7},
                {Support::ATTR_INT_NATIVE, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull},
                {Support::ATTR_UINT_NATIVE, 0x8000000000000001ull, 0x8000000000000001ull},
                {Support::ATTR_POINTER, 0xDEADBEEF0ull, 0xDEADBEEF0ull},
            };
            for (const Case& testCase : cases)
            {
                std::unique_ptr<AttributeData> value(
                    Attributes::MakeNewAttrData(Value(testCase.m_input), testCase.m_type, 0));
                // Stops the test on a mismatch, since the switch below picks the getter by the
                // expected type.
                ASSERT_EQ(testCase.m_type, value->GetAttributeType());
                std::uint64_t read = 0;
                switch (testCase.m_type)
                {
                    case Support::ATTR_INT16:
                        // Goes through the unsigned type of the same width. Converting -2 straight
                        // to 64 bits would extend the sign and give 0xFFFFFFFFFFFFFFFE instead of
                        // 0xFFFE.
                        read = static_cast<std::uint16_t>(value->GetInt16Value());
                        break;
                    case Support::ATTR_UINT16:
                        read = value->GetUInt16Value();
                        break;
                    case Support::ATTR_INT32:
                        // Same step at 32 bits: -1 reads as 0xFFFFFFFF, not as 64 set bits.
                        read = static_cast<std::uint32_t>(value->GetInt32Value());
                        break;
                    case Support::ATTR_UINT32:
                        read = value->GetUInt32Value();
                        break;
                    case Support::ATTR_INT_NATIVE:
                        read = static_cast<std::uint64_t>(value->GetIntNativeValue());
                        break;
                    case Support::ATTR_UINT_NATIVE:
                        read = value->GetUIntNativeValue();
                        break;
                    case Support::ATTR_POINTER:
                        read = reinterpret_cast<std::uintptr_t>(value->GetPointerValue());
                        break;
                    // No case in the table has this type; strings have their own test below.
                    case Support::ATTR_WSTRING:
                        break;
                }
                EXPECT_EQ(testCase.m_expected, read) << Support::ToString(testCase.m_type);
            }
        }

        TEST_F(AttributesTest, WideStringsByByteLengthTerminatorOrNullBuffer)
        {
            SQLWCHAR text[] = {u'c', u'a', u't', u'a', u'l', u'o', u'g', 0};

            // SQL_NTS asks for the length to be found from the terminator, so all seven letters
            // are taken.
            std::unique_ptr<AttributeData> whole(Attributes::MakeNewAttrData(text, Support::ATTR_WSTRING, SQL_NTS));
            EXPECT_EQ(std::u16string(u"catalog"), whole->GetWStringValue()->GetAsPlatformWString());

            // The length counts bytes, not characters: three times sizeof(SQLWCHAR) takes "cat"
            // and leaves the rest, with no terminator needed after it.
            std::unique_ptr<AttributeData> part(
                Attributes::MakeNewAttrData(text, Support::ATTR_WSTRING, 3 * sizeof(SQLWCHAR)));
            EXPECT_EQ(std::u16string(u"cat"), part->GetWStringValue()->GetAsPlatformWString());

            // A length of 0 on a real buffer gives an empty string that is not null, which keeps
            // it distinct from the null buffer below.
            std::unique_ptr<AttributeData> empty(Attributes::MakeNewAttrData(text, Support::ATTR_WSTRING, 0));
            EXPECT_FALSE(empty->GetWStringValue()->IsNull());
            EXPECT_EQ(0, empty->GetWStringValue()->GetLength());

            std::unique_ptr<AttributeData> null(Attributes::MakeNewAttrData(nullptr, Support::ATTR_WSTRING, SQL_NTS));
            EXPECT_TRUE(null->GetWStringValue()->IsNull());

            try
            {
                // Negative, but not SQL_NTS, so it has no meaning as a length and must be refused.
                std::unique_ptr<AttributeData> bad(Attributes::MakeNewAttrData(text, Support::ATTR_WSTRING, -7));
                FAIL() << "a negative length was accepted";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_INVALID_STR_OR_BUFFER_LENGTH, in_error.GetDiagState());
            }
        }

        TEST_F(AttributesTest, UnknownTypeIsRefusedWhenBuilding)
        {
            try
            {
                // The cast makes a type value that MakeNewAttrData does not support. It has to
                // throw here instead of returning an object with no usable value.
                std::unique_ptr<AttributeData> value(
                    Attributes::MakeNewAttrData(Value(1), static_cast<AttributeType>(1), 0));
                FAIL() << "type 1 was accepted";
            }
            catch (const ErrorException& in_error)
            {
                EXPECT_EQ(Support::DIAG_GENERAL_ERROR, in_error.GetDiagState());
                // Compares the message key, so the check does not depend on how the message is
                // worded for the user.
                EXPECT_EQ(drovo_wstring(u"AttrTypeNotSupported"), in_error.GetMessageKeyOrText());
            }
        }

        TEST_F(AttributesTest, ExtractWritesEachTypeAtItsWidthAndReportsIt)
        {
            struct Case
            {
                // Owns the value, so the table frees its objects when the test ends.
                Support::AutoPtr<AttributeData> m_value;
                SQLINTEGER m_length;
                std::uint64_t m_expected;
            };
            // Only lends a real address for the pointer case; its content is not read.
            int target = 0;
            const Case cases[] = {
                {AttributeData::MakeNewAttributeDataFromPointer(&target), 8, reinterpret_cast<std::uintptr_t>(&target)},
                {AttributeData::MakeNewAttributeDataFromInt32(-2), 4, 0xFFFFFFFEu},
                {AttributeData::MakeNewAttributeDataFromUInt32(40000), 4, 40000},
                {AttributeData::MakeNewAttributeDataFromInt16(-1), 2, 0xFFFF},
                {AttributeData::MakeNewAttributeDataFromUInt16(513), 2, 513},
                {AttributeData::MakeNewAttributeDataFromIntNative(-3), 8, 0xFFFFFFFFFFFFFFFDull},
                {AttributeData::MakeNewAttributeDataFromUIntNative(1ull << 40), 8, 1ull << 40},
            };
            for (const Case& testCase : cases)
            {
                const AttributeData* value = testCase.m_value.Get();
                // Wider than the 2- and 4-byte types and zeroed for each case, so a write past the
                // type's width shows. For the Int32 value -2, four bytes give 0xFFFFFFFE; eight
                // would give 0xFFFFFFFFFFFFFFFE.
                std::uint64_t buffer = 0;
                // A length that no case expects, so a call that leaves it unwritten fails the
                // check.
                SQLINTEGER length = -99;
                // The buffer length is 0 and the value is still written in full: for these
                // fixed-width types the type sets the size, not the caller.
                Attributes::ExtractAttrData(nullptr, value, 0, &buffer, &length);
                EXPECT_EQ(testCase.m_length, length) << Support::ToString(value->GetAttributeType());
                EXPECT_EQ(testCase.m_expected, buffer) << Support::ToString(value->GetAttributeType());

                // Either out argument may be absent.
                Attributes::ExtractAttrData(nullptr, value, 0, nullptr, &length);
                Attributes::ExtractAttrData(nullptr, value, 0, &buffer, nullptr);
            }
        }

        TEST_F(AttributesTest, ExtractCutsStringsToTheBufferWithTruncationWarning)
        {
            TestSupport::SpellingMessageSource source;
            DiagManager diag(&source, drovo_wstring(u"srv"), drovo_wstring(u"conn"));
            std::unique_ptr<AttributeData> value(
                AttributeData::MakeNewAttributeDataFromWString(drovo_wstring(u"schema")));

            SQLWCHAR whole[16] = {};
            SQLINTEGER length = 0;
            // The buffer size is given in bytes, so sizeof(whole) is passed and not 16.
            Attributes::ExtractAttrData(&diag, value.get(), sizeof(whole), whole, &length);
            EXPECT_EQ(std::u16string(u"schema"), TestSupport::Wide(whole));
            // Bytes again, and without the terminator: six characters, not seven.
            EXPECT_EQ(static_cast<SQLINTEGER>(6 * sizeof(SQLWCHAR)), length);
            // Has to be checked before the next call, which uses the same diagnostics and does
            // post a warning.
            EXPECT_FALSE(diag.HasWarning());

            // Filled with letters so that the terminator has to come from the call. Four units
            // leave room for three characters and the terminator, hence "sch".
            SQLWCHAR small[4] = {u'x', u'x', u'x', u'x'};
            Attributes::ExtractAttrData(&diag, value.get(), sizeof(small), small, &length);
            EXPECT_EQ(std::u16string(u"sch"), TestSupport::Wide(small));
            // Still the full length of "schema", not the three characters that fitted, so an
            // application can tell how large a buffer it needs.
            EXPECT_EQ(static_cast<SQLINTEGER>(6 * sizeof(SQLWCHAR)), length);
            EXPECT_TRUE(diag.HasSQLState(Support::SQLState("01004")));
        }

        TEST_F(AttributesTest, ExtractOfAMissingValueIsNoData)
        {
            // Throws although there is no buffer to fill either, so an absent value cannot be
            // mistaken for a stored zero.
            EXPECT_THROW(Attributes::ExtractAttrData(nullptr, nullptr, 0, nullptr, nullptr), NoDataException);
        }

        TEST_F(AttributesTest, ListenersAreToldOnceEachInRegistrationOrder)
        {
            PlainStore store;
            std::vector<int> order;
            Recorder first(order, 1);
            Recorder second(order, 2);
            store.RegisterListener(&first);
            store.RegisterListener(&second);
            store.RegisterListener(&first); // a second registration changes nothing

            store.SetAttribute(42, Value(9), 4);
            // One entry for each recorder, although first was registered twice: the repeat neither
            // adds a call nor moves it behind second.
            EXPECT_EQ((std::vector<int>{1, 2}), order);
            EXPECT_EQ(42, second.m_last.m_attribute);
            EXPECT_EQ(9u, second.m_last.m_value);
            EXPECT_EQ(4, second.m_last.m_length);

            // One call is enough to remove it despite the two registrations, since the second left
            // no entry behind.
            store.UnregisterListener(&first);
            order.clear();
            store.SetAttribute(43, Value(1), 0);
            EXPECT_EQ((std::vector<int>{2}), order);

            // Reads the value set after the listener was removed, which shows that storing does
            // not depend on who is listening.
            std::uint32_t read = 0;
            store.GetAttribute(43, &read, 0, nullptr);
            EXPECT_EQ(1u, read);
        }

        TEST_F(AttributesTest, ChainedStoresPassChangesOn)
        {
            PlainStore upper;
            PlainStore lower;
            // A store is itself a listener, so it can be registered on another one directly.
            upper.RegisterListener(&lower);
            // The 3 is stored in upper, whose NotifyListeners reaches lower's OnAttributeChanged;
            // that calls lower's own SetAttribute, and the read below finds it there.
            upper.SetAttribute(7, Value(3), 0);
            std::uint32_t read = 0;
            lower.GetAttribute(7, &read, 0, nullptr);
            EXPECT_EQ(3u, read);
        }
    }
}
