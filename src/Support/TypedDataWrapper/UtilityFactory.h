// UtilityFactory: makes the process-wide factories and type utilities that the data-store
// layer's start-up installs as singletons. A driver derives from it to supply its own converter
// and data factories. Every operation returns a new object owned by the caller.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_UTILITYFACTORY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_UTILITYFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

namespace Drovo::Support
{
    class SqlCDataTypeUtilities;
    class SqlCTypeMetadataFactory;
    class SqlConverterFactory;
    class SqlDataFactory;
    class SqlDataTypeUtilities;
    class SqlTypeMetadataFactory;

    class UtilityFactory
    {
    public:
        UtilityFactory();
        UtilityFactory(const UtilityFactory&) = delete;
        UtilityFactory& operator=(const UtilityFactory&) = delete;
        virtual ~UtilityFactory();

        virtual AutoPtr<SqlConverterFactory> CreateSqlConverterFactory();
        virtual AutoPtr<SqlDataFactory> CreateSqlDataFactory();
        virtual AutoPtr<SqlDataTypeUtilities> CreateSqlDataTypeUtilities();
        // No type-utilities pointer (the process-wide instance is used) and the two encodings.
        virtual AutoPtr<SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory(EncodingType in_defaultEncoding,
                                                                             EncodingType in_wideEncoding);
        // The process's database character and wide-character encodings.
        virtual AutoPtr<SqlTypeMetadataFactory> CreateSqlTypeMetadataFactory();
        virtual AutoPtr<SqlCDataTypeUtilities> CreateSqlCDataTypeUtilities();
        virtual AutoPtr<SqlCTypeMetadataFactory> CreateSqlCTypeMetadataFactory();
    };
}

#endif
