/*
 * Ties the support runtime's message rows to the English message file and to the errors raised
 * from them. The first tests compare catalogue keys with the file's packages, where a package is
 * chosen by component id. The later ones raise errors or take ready conversion results, and check
 * that key, component and state arrive as the row has them. A key renamed in only one place, code
 * or file, therefore fails here.
 */
#include "Support/Exceptions/SupportMessages.h"
#include "DrovoTestPaths.h"
#include "Support/AttributeData.h"
#include "Support/Exceptions/NumberConversionException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/SupportError.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "TestSupport/MessageFileKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The two key sets are compared as wholes, so a key fails the test whether it is missing
        // from the file or left there without a row.
        TEST(SupportMessagesTest, CatalogueAndMessageFileHoldTheSameKeys)
        {
            EXPECT_EQ(TestSupport::KeysOfPackage(DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml", SUPPORT_ERROR),
                      TestSupport::KeysOfCatalogue(SupportCatalogue()));
        }

        // A message of an upper layer that the support runtime raises keeps that layer's text: its key
        // is in the package of its component, and never in the support package.
        TEST(SupportMessagesTest, UpperLayerRowsNameKeysOfTheirComponentsPackage)
        {
            const std::string file = DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml";
            const std::set<std::string> support = TestSupport::KeysOfPackage(file, SUPPORT_ERROR);
            for (const auto& row : UpperLayerCatalogue())
            {
                // Copies the key unit by unit into chars, which keeps it intact only as long as
                // keys are plain ASCII.
                const std::string key(row.m_key.begin(), row.m_key.end());
                SCOPED_TRACE(key);
                EXPECT_NE(SUPPORT_ERROR, row.m_component);
                EXPECT_EQ(1u, TestSupport::KeysOfPackage(file, row.m_component).count(key));
            }
            // Named literally, so this key is checked against the support package even if its row
            // leaves the upper-layer catalogue.
            EXPECT_EQ(0u, support.count("AttrTypeNotSupported"));
        }

        // One way to raise an error and what the caught error must then hold. The parameters are
        // UTF-8 texts in the order the message takes them; an empty list means that the error must
        // carry none.
        struct RaisedCase
        {
            const char* m_name;
            std::function<void()> m_raise;
            const char* m_key;
            DiagState m_state;
            std::int32_t m_component;
            std::vector<std::string> m_parameters;
        };

        // Errors raised by row carry the row's key and component, the state their class or row
        // gives, and their parameters in order: what the user reads is what the literal keys gave.
        TEST(SupportMessagesTest, ErrorsRaisedByRowCarryTheRowsKeyComponentAndState)
        {
            // The cases reach the rows by different routes: errors made here from an id, and
            // errors thrown inside the converters and the attribute factory. The converter cases
            // expect the refused input back unchanged as the parameter, such as "x12", and the
            // typed case expects the number 12 as the text "12".
            const std::vector<RaisedCase> cases = {
                {"product error with texts",
                 [] {
                     throw MakeProductError(SupportMessage::CannotOpenFile,
                                            {drovo_wstring("f.txt"), drovo_wstring("no")});
                 },
                 "CannotOpenFile",
                 DIAG_GENERAL_ERROR,
                 SUPPORT_ERROR,
                 {"f.txt", "no"}},
                {"product error without texts",
                 [] { throw MakeProductError(SupportMessage::InvalidFileName); },
                 "InvalidFileName",
                 DIAG_GENERAL_ERROR,
                 SUPPORT_ERROR,
                 {}},
                {"number converter",
                 [] { NumberConverter::ConvertStringToInt32("x12", true); },
                 "StrToNumConvFailed",
                 DIAG_GENERAL_ERROR,
                 SUPPORT_ERROR,
                 {"x12"}},
                {"number converter unsigned",
                 [] { NumberConverter::ConvertStringToUInt32("-1", true); },
                 "StrToNumConvFailedUnsigned",
                 DIAG_GENERAL_ERROR,
                 SUPPORT_ERROR,
                 {"-1"}},
                {"typed parameters",
                 [] { throw MakeErrorWith(SupportMessage::ICUConvError, std::int64_t{12}, "U_ERR"); },
                 "ICUConvError",
                 DIAG_GENERAL_ERROR,
                 SUPPORT_ERROR,
                 {"12", "U_ERR"}},
                {"an upper layer's message",
                 []
                 {
                     // A type value the factory must refuse. The same variable also serves as the
                     // data, so the pointer passed is valid, and the error must name the ODBC
                     // component although support code raises it.
                     const std::int32_t unknownType = 99;
                     AttributeData::MakeNewAttributeDataFromDrovoByte(static_cast<AttributeType>(unknownType),
                                                                      &unknownType);
                 },
                 "AttrTypeNotSupported",
                 DIAG_GENERAL_ERROR,
                 ODBC_ERROR,
                 {}},
            };
            for (const RaisedCase& c : cases)
            {
                SCOPED_TRACE(c.m_name);
                try
                {
                    c.m_raise();
                    // Reached only if the call returns. The failure is recorded and the loop goes
                    // on to the next case, whereas an exception of a type other than
                    // ErrorException leaves the loop and ends the test as failed.
                    ADD_FAILURE() << "nothing raised";
                }
                catch (const ErrorException& e)
                {
                    EXPECT_EQ(c.m_key, e.GetMessageKeyOrText().GetAsUTF8());
                    EXPECT_EQ(c.m_state, e.GetDiagState());
                    EXPECT_EQ(c.m_component, e.GetComponentId());
                    // Collected into one vector so that a single comparison covers number, order
                    // and text of the parameters.
                    std::vector<std::string> parameters;
                    for (const drovo_wstring& text : e.GetParameterTexts())
                    {
                        parameters.push_back(text.GetAsUTF8());
                    }
                    EXPECT_EQ(c.m_parameters, parameters);
                }
            }
        }

        // The two interval-precision results now name keys the message file holds.
        TEST(SupportMessagesTest, ConversionResultsNameCatalogueRows)
        {
            const std::string file = DROVO_TEST_RESOURCES_DIR "/en-US/ODBCMessages.xml";
            const std::set<std::string> support = TestSupport::KeysOfPackage(file, SUPPORT_ERROR);
            // The list holds addresses, which works because these functions return references to
            // existing objects and not temporaries.
            for (const ConversionResult* result :
                 {&ConversionResult::MAKE_INVALID_LEADING_PRECISION(),
                  &ConversionResult::MAKE_INVALID_FRACTIONAL_PRECISION(), &ConversionResult::MAKE_CONV_LOGIC_ERROR(),
                  &ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_UNKNOWN)})
            {
                const std::string key = result->GetMessageKey().GetAsUTF8();
                EXPECT_EQ(1u, support.count(key)) << key;
                EXPECT_EQ(SUPPORT_ERROR, result->GetComponentId()) << key;
            }
            // Kept out of the loop because this result belongs to the ODBC component, so its key
            // is looked up in that package instead of the support one.
            const ConversionResult& nullIndicator = ConversionResult::MAKE_NULL_IND_PTR_NOT_SUPPLIED();
            EXPECT_EQ(ODBC_ERROR, nullIndicator.GetComponentId());
            EXPECT_EQ(1u,
                      TestSupport::KeysOfPackage(file, ODBC_ERROR).count(nullIndicator.GetMessageKey().GetAsUTF8()));
        }

        TEST(SupportMessagesTest, SupportErrorTypesTakeStateAndKeyFromTheirRow)
        {
            const SupportError error(DV_ERR_INVALID_PARAM_SQL_TYPE);
            // The state is compared with the row itself, so editing the row's state does not break
            // this test. The key below is a literal, so a code that leads to a row with another
            // key does.
            EXPECT_EQ(RowOf(SupportMessage::InvalidParamSqlDataType).m_state, error.GetDiagState());
            EXPECT_EQ("InvalidParamSqlDataType", error.GetMessageKey().GetAsUTF8());
        }
    }
}
