/*
 * Reads the client interface and ODBC behaviour once, at construction, by walking from statement
 * to connection to environment. Preparing and building catalog tables abort here unless a derived
 * engine overrides them.
 */
#include "DSI/DSIDataEngine.h"

#include "DSI/IConnection.h"
#include "DSI/IEnvironment.h"
#include "DSI/IQueryExecutor.h"
#include "DSI/IResult.h"
#include "DSI/IStatement.h"
#include "Support/DrovoAbort.h"

namespace Drovo::DSI
{
namespace
{
    // The ODBC version an ODBC 2 application declares.
    constexpr std::int32_t ODBC_VERSION_2 = 2;
}

Support::AutoPtr<IQueryExecutor> IDataEngine::Prepare(const Support::drovo_wstring&)
{
    DROVO_ABORT("Not implemented!");
}

DSIDataEngine::DSIDataEngine(IStatement* in_statement) :
    m_statement(in_statement), m_isDirectExecute(false), m_clientInterface(0), m_isODBC3Behavior(true)
{
    // The statement and both parents are dereferenced unchecked, so they must exist before the
    // engine is built.
    IEnvironment* const environment = m_statement->GetParentConnection()->GetParentEnvironment();
    m_clientInterface = environment->GetProperty(DSI_ENV_CLIENT_INTERFACE)->GetInt32Value();
    // Only the value 2 gives false; 3 or any other number counts as ODBC 3.
    m_isODBC3Behavior = ODBC_VERSION_2 != environment->GetProperty(DSI_ENV_ODBC_VERSION)->GetInt32Value();
}

DSIDataEngine::~DSIDataEngine() = default;

Support::AutoPtr<IResult> DSIDataEngine::MakeNewMetadataResult(
    std::int32_t in_catalogFunctionId, const std::vector<Support::drovo_wstring>& in_restrictions)
{
    // Virtual call: a subclass that overrides only MakeNewMetadataTable is reached from here too.
    return MakeNewMetadataTable(in_catalogFunctionId, in_restrictions);
}

Support::AutoPtr<IResult> DSIDataEngine::MakeNewMetadataTable(std::int32_t, const std::vector<Support::drovo_wstring>&)
{
    DROVO_ABORT("Not implemented!");
}
}
