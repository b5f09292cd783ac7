// Out-of-line destructors give each converter interface one home for its virtual table.
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"

namespace Drovo::Support
{
    ISqlToCConverter::~ISqlToCConverter() = default;

    ICToSqlConverter::~ICToSqlConverter() = default;

    ISqlToSqlConverter::~ISqlToSqlConverter() = default;
}
