/*
 * Handles the parts of the statement tasks that need the full Statement, Environment and Platform
 * classes. It starts event notification for a statement and prepares the names of catalog calls.
 * Application text goes through a length check and the platform's converter and comes out as an
 * owned string. The collected names then pass through the null-catalog rule, which overwrites the
 * catalog entries in place and finds them by position.
 */
#include "ODBC/CInterface/StatementTasks.h"

#include "ODBC/CInterface/CInterfaceUtilities.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/Environment/Environment.h"
#include "ODBC/Environment/EnvironmentAttributes.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DiagState.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/IODBCStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"

namespace Drovo::ODBC
{
    void StartTaskNotification(EventHandlerHelper& io_events, Statement& in_statement)
    {
        io_events.StartStatementFunction(&in_statement.GetDSIStatement());
    }

    namespace CatalogNames
    {
        namespace
        {
            Support::IODBCStringConverter& Converter()
            {
                Support::Platform* platform = Support::Platform::GetPlatform();
                DROVO_ASSERT(nullptr != platform);
                return *platform->GetODBCStringConverter();
            }

            // Zero, positive lengths and SQL_NTS pass. Another negative value, such as -1, throws
            // InvalidStrOrBuffLen before the converter sees the text.
            void CheckLength(SQLSMALLINT in_length)
            {
                if ((in_length < 0) && (SQL_NTS != in_length))
                {
                    DROVO_THROW(MakeError(ODBCMessage::InvalidStrOrBuffLen));
                }
            }
        }

        void ApplyNullCatalogRule(Statement& in_statement, std::int32_t in_catalogId,
                                  std::vector<Support::drovo_wstring>& io_names)
        {
            // SQLTables takes its catalog as a pattern, except for an ODBC 2 application.
            bool isPattern = false;
            // For other catalog ids isPattern stays false and the ODBC version is not looked up.
            if (CATALOG_TABLES == in_catalogId)
            {
                Environment& environment = in_statement.GetParentConnection()->GetParentEnvironment();
                const Support::AttributeData* attrData =
                    environment.GetAttributes().GetAttributeData(SQL_ATTR_ODBC_VERSION);
                DROVO_ASSERT(attrData);
                isPattern = (SQL_OV_ODBC2 != attrData->GetInt32Value());
            }
            io_names[0] =
                CInterfaceUtilities::ResolveCatalogParameter(in_catalogId, in_statement, io_names[0], isPattern);
            if (CATALOG_FOREIGN_KEYS == in_catalogId)
            {
                // The names of a foreign key call are two triples of catalog, schema and table, so
                // the second catalog sits at index 3. The vector must hold at least four names
                // here.
                io_names[3] =
                    CInterfaceUtilities::ResolveCatalogParameter(in_catalogId, in_statement, io_names[3], isPattern);
            }
        }

        Support::drovo_wstring Convert(const SQLWCHAR* in_name, SQLSMALLINT in_length)
        {
            Support::drovo_wstring result;
            // A null name skips the length check too, so a bad length beside a null pointer raises
            // no error.
            if (nullptr != in_name)
            {
                CheckLength(in_length);
                Converter().ConvertSQLWCHARCharsToWString(in_name, in_length, false, result, false);
            }
            return result;
        }

        Support::drovo_wstring Convert(const SQLCHAR* in_name, SQLSMALLINT in_length)
        {
            Support::drovo_wstring result;
            if (nullptr != in_name)
            {
                CheckLength(in_length);
                Converter().ConvertSQLCHARCharsToWString(in_name, in_length, false, result);
            }
            return result;
        }
    }
}
