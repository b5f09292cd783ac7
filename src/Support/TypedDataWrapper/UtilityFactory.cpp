/*
 * Supplies default implementations for a set of overridable creation methods. Each method
 * allocates a new object and hands it straight to an AutoPtr, and the factory itself keeps no
 * record of what it made. The full class headers are included here because the factory's header
 * only forward-declares the product types.
 */
#include "Support/TypedDataWrapper/UtilityFactory.h"

#include "Support/TypedDataWrapper/SqlCDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadataFactory.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"
#include "Support/drovo_wstring.h"

namespace Drovo::Support
{
    UtilityFactory::UtilityFactory() = default;

    UtilityFactory::~UtilityFactory() = default;

    AutoPtr<SqlConverterFactory> UtilityFactory::CreateSqlConverterFactory()
    {
        return AutoPtr<SqlConverterFactory>(new SqlConverterFactory());
    }

    AutoPtr<SqlDataFactory> UtilityFactory::CreateSqlDataFactory()
    {
        return AutoPtr<SqlDataFactory>(new SqlDataFactory());
    }

    // The return type is the base utility class, so an override can supply a derived object
    // without changing its callers.
    AutoPtr<SqlDataTypeUtilities> UtilityFactory::CreateSqlDataTypeUtilities()
    {
        return AutoPtr<SqlDataTypeUtilities>(new SqlDataTypeUtilities());
    }

    AutoPtr<SqlTypeMetadataFactory> UtilityFactory::CreateSqlTypeMetadataFactory(EncodingType in_defaultEncoding,
                                                                                 EncodingType in_wideEncoding)
    {
        return AutoPtr<SqlTypeMetadataFactory>(new SqlTypeMetadataFactory(in_defaultEncoding, in_wideEncoding));
    }

    // Reads both encodings at the time of the call and forwards to the two-argument overload. That
    // call is virtual, so a derived class that overrides the two-argument form also changes what
    // this one returns.
    AutoPtr<SqlTypeMetadataFactory> UtilityFactory::CreateSqlTypeMetadataFactory()
    {
        return CreateSqlTypeMetadataFactory(drovo_wstring::GetDatabaseCharEncoding(),
                                            drovo_wstring::GetDatabaseWCharEncoding());
    }

    AutoPtr<SqlCDataTypeUtilities> UtilityFactory::CreateSqlCDataTypeUtilities()
    {
        return AutoPtr<SqlCDataTypeUtilities>(new SqlCDataTypeUtilities());
    }

    AutoPtr<SqlCTypeMetadataFactory> UtilityFactory::CreateSqlCTypeMetadataFactory()
    {
        return AutoPtr<SqlCTypeMetadataFactory>(new SqlCTypeMetadataFactory());
    }
}
