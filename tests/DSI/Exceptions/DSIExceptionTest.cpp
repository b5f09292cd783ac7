/*
 * Builds DSIException through its different constructors and reads the values back through the
 * getters, then throws exceptions to see which catch clauses take them. The constructor tests
 * cover what a short form fills in by itself, what the longer forms carry through unchanged, and
 * how ready-made text differs from a message key. The last test checks the type relation in both
 * directions: a data-store error is also a support-layer error, but not the reverse. The tests
 * share no state and can run in any order.
 */
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Exceptions/BadColumnException.h"

#include <gtest/gtest.h>

namespace Drovo::DSI
{
    namespace
    {

        using Support::drovo_wstring;

        TEST(DSIExceptionTest, KeyFormCarriesTheDataStoreComponentAndGeneralState)
        {
            const DSIException exception(drovo_wstring(u"FuncNotSupported"));
            EXPECT_EQ(Support::DSI_ERROR, exception.GetComponentId());
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, exception.GetDiagState());
            // A form that is given no row or column reports -1 for both.
            EXPECT_EQ(-1, exception.GetRowNumber());
            EXPECT_EQ(-1, exception.GetColumnNumber());
            EXPECT_FALSE(exception.HasParameters());
            EXPECT_FALSE(exception.HasCustomState());
            EXPECT_EQ(drovo_wstring(u"FuncNotSupported"), exception.GetMessage().GetMessageKey());
        }

        TEST(DSIExceptionTest, EveryKeyedFormKeepsStateParametersRowAndColumn)
        {
            const std::vector<drovo_wstring> parameters{drovo_wstring(u"a"), drovo_wstring(u"b")};
            // The row and column differ, so swapping them would fail the test: 4 must come back as
            // the row and 5 as the column. No state is passed here, so the general one is expected
            // below.
            const DSIException withParameters(drovo_wstring(u"K"), parameters, 4, 5);
            const DSIException withState(Support::DIAG_OPTL_FEAT_NOT_IMPLD, drovo_wstring(u"K"), 6, 7);
            const DSIException withBoth(Support::DIAG_OPTL_FEAT_NOT_IMPLD, drovo_wstring(u"K"), parameters);
            // The component comes from the diagnostic, not from a constructor argument, and its
            // narrow "G" must come back as the wide parameter u"G".
            const DSIException fromDiagnostic(
                Support::DIAG_OPTL_FEAT_NOT_IMPLD,
                DRN_LOCALIZABLE_DIAG1(Support::DSI_ERROR, u"DSIHexToBinaryConversionInvalidCharacterError", "G"));

            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, withParameters.GetDiagState());
            EXPECT_EQ(4, withParameters.GetRowNumber());
            EXPECT_EQ(5, withParameters.GetColumnNumber());
            EXPECT_EQ(parameters, withParameters.GetParameterTexts());
            EXPECT_EQ(Support::DIAG_OPTL_FEAT_NOT_IMPLD, withState.GetDiagState());
            EXPECT_EQ(6, withState.GetRowNumber());
            EXPECT_EQ(parameters, withBoth.GetParameterTexts());
            EXPECT_EQ(Support::DSI_ERROR, fromDiagnostic.GetComponentId());
            EXPECT_EQ(std::vector<drovo_wstring>{drovo_wstring(u"G")}, fromDiagnostic.GetParameterTexts());
        }

        TEST(DSIExceptionTest, LiteralTextIsNeverLookedUp)
        {
            // The leading true marks the text as ready-made rather than a key, and
            // DSI_INVALID_ERRORCODE is read back below as the native code -1.
            const DSIException exception(true,
                                         drovo_wstring(u"Cannot create XML parser (XML_ParserCreate() returned NULL)."),
                                         DSI_INVALID_ERRORCODE);
            EXPECT_TRUE(exception.GetMessage().IsPreformatted());
            EXPECT_EQ(-1, exception.GetMessage().GetNativeErrorCode());
            // With a null message source and a foreign locale there is nothing to look the text up
            // in, so it must come back word for word.
            EXPECT_EQ(drovo_wstring(u"Cannot create XML parser (XML_ParserCreate() returned NULL)."),
                      exception.GetMessageText(nullptr, "de-DE"));
            EXPECT_EQ(Support::DIAG_GENERAL_ERROR, exception.GetDiagState());
        }

        TEST(DSIExceptionTest, CatchClausesSelectByType)
        {
            // Set inside the handler, so the test also fails if the handler is never reached.
            bool caughtAsErrorException = false;
            try
            {
                // Throws a BadColumnException, so the clause below must match it through its base
                // class.
                DROVO_THROW(BadColumnException(DRN_LOCALIZABLE_DIAG1(Support::DSI_ERROR, u"InvalidColumnNum", "7")));
            }
            catch (const DSIException& e)
            {
                EXPECT_EQ(Support::DSI_ERROR, e.GetComponentId());
                EXPECT_EQ(-1, e.GetRowNumber());
                try
                {
                    // A bare throw passes on the same exception object with its full type, so the
                    // inner clause tests that very object against the support-layer base.
                    throw;
                }
                catch (const Support::ErrorException&)
                {
                    caughtAsErrorException = true;
                }
            }
            EXPECT_TRUE(caughtAsErrorException);

            bool escapedDSIClause = false;
            try
            {
                try
                {
                    // The reverse direction: an object of the base type must pass the DSIException
                    // clause by and reach the outer handler.
                    throw Support::ErrorException(Support::DIAG_GENERAL_ERROR, Support::SUPPORT_ERROR,
                                                  drovo_wstring(u"K"));
                }
                catch (const DSIException&)
                {
                    ADD_FAILURE() << "a support-layer error was taken for a data-store one";
                }
            }
            catch (const Support::ErrorException&)
            {
                escapedDSIClause = true;
            }
            EXPECT_TRUE(escapedDSIClause);
        }

    } // namespace
} // namespace Drovo::DSI
