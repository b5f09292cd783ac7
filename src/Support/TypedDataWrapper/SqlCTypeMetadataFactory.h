// SqlCTypeMetadataFactory: makes the SqlCTypeMetadata of an ODBC C type code with that type's
// standard defaults (ZIV code, radix, family flags, encoding, fixed size, length, precision,
// scale, fixed-length flag). Codes the C data-type utilities call custom go to
// CreateNewCustomSqlCTypeMetadata, which the base refuses (InvalidOperationException); a standard
// code without defaults throws InvalidArgumentException ("io_typeMetadata").
// SQL_C_CHAR metadata takes this factory's encoding (the application encoding unless set); every
// other type takes the driver manager's encoding. The two settings are written only while a
// process or connection starts; after that any thread may use the factory.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATAFACTORY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCTYPEMETADATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"

#include <cstdint>

namespace Drovo::Support
{
    class SqlCDataTypeUtilities;
    class SqlCTypeMetadata;

    class SqlCTypeMetadataFactory
    {
    public:
        // Both take the application character encoding as the SQL_C_CHAR encoding.
        SqlCTypeMetadataFactory();
        // in_utilities (not owned, may be null: then the process-wide instance is asked).
        explicit SqlCTypeMetadataFactory(SqlCDataTypeUtilities* in_utilities);
        SqlCTypeMetadataFactory(const SqlCTypeMetadataFactory&) = delete;
        SqlCTypeMetadataFactory& operator=(const SqlCTypeMetadataFactory&) = delete;
        virtual ~SqlCTypeMetadataFactory();

        // Codes below 0x4000 never are; others as the utilities' IsCustomCType says.
        virtual bool IsCustomType(std::int16_t in_cType) const;
        // Runs before the standard defaults on every new or reset standard metadata; true means
        // the hook set the metadata up and the standard defaults are skipped. The base: false.
        virtual bool SetupCustomTypeDefaults(SqlCTypeMetadata& io_typeMetadata) const;
        // The base throws InvalidOperationException (DV_ERR_INVALID_OPR).
        virtual AutoPtr<SqlCTypeMetadata> CreateNewCustomSqlCTypeMetadata(std::int16_t in_cType) const;

        // A new metadata of in_cType with its defaults, owned by the caller.
        AutoPtr<SqlCTypeMetadata> CreateNewSqlCTypeMetadata(std::int16_t in_cType) const;
        // Sets the encoding, then the defaults of io_typeMetadata's C type; the family flags must
        // have been cleared before.
        void SetupStandardTypeDefaults(SqlCTypeMetadata& io_typeMetadata) const;
        // Returns a reused metadata to the defaults of its C type.
        void ResetTypeMetadata(SqlCTypeMetadata& io_typeMetadata) const;

        EncodingType GetEncoding() const { return m_encoding; }
        void SetEncoding(EncodingType in_encoding) { m_encoding = in_encoding; }
        // The utilities set on this factory (null when it uses the process-wide instance).
        SqlCDataTypeUtilities* GetCDataTypeUtilities() const { return m_cDataTypeUtilities; }
        void SetCDataTypeUtilities(SqlCDataTypeUtilities* in_utilities) { m_cDataTypeUtilities = in_utilities; }

    protected:
        // This factory's utilities, else the process-wide instance (which must be installed).
        SqlCDataTypeUtilities& GetUtilities() const;

    private:
        EncodingType m_encoding;
        SqlCDataTypeUtilities* m_cDataTypeUtilities;
    };
}

#endif
