// SqlTypeMetadataFactory: makes SqlTypeMetadata objects and fills them with the standard
// attributes of each ODBC SQL type. One process-wide instance (installed with SingletonWrapperT at
// start-up) plus one per data-store connection. No mutable state after construction: any thread
// may create metadata.
//
// The four virtual hooks let a driver define its own SQL types; the base declines them all (null
// or false), and IsUnsignedByDefault is true only for SQL_TINYINT.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATAFACTORY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLTYPEMETADATAFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

namespace Drovo::Support
{
    class IConversionFlagsSource;
    class SqlDataTypeUtilities;
    class SqlTypeMetadata;

    // Decides whether an exact numeric whose precision equals its scale needs one more display
    // character than precision + 2. Without a policy the factory answers precision + 2.
    class DecimalDisplayPolicy
    {
    public:
        virtual ~DecimalDisplayPolicy() = default;
        virtual bool NeedsExtraDisplayCharacter(std::uint32_t in_length, const SqlTypeMetadata& in_metadata) const = 0;
    };

    class SqlTypeMetadataFactory
    {
    public:
        // Encodings from the process's database character and wide-character encodings.
        SqlTypeMetadataFactory();
        explicit SqlTypeMetadataFactory(SqlDataTypeUtilities* in_utilities);
        SqlTypeMetadataFactory(EncodingType in_defaultEncoding, EncodingType in_wideEncoding);
        SqlTypeMetadataFactory(SqlDataTypeUtilities* in_utilities, EncodingType in_defaultEncoding,
                               EncodingType in_wideEncoding);
        SqlTypeMetadataFactory(const SqlTypeMetadataFactory&) = delete;
        SqlTypeMetadataFactory& operator=(const SqlTypeMetadataFactory&) = delete;
        virtual ~SqlTypeMetadataFactory();

        // Hooks for data-source-defined types; see the class comment.
        virtual AutoPtr<SqlTypeMetadata> CreateNewCustomSqlTypeMetadata(std::int16_t in_sqlType, bool in_isUnsigned,
                                                                        ZIVBufferOwnership in_ownership);
        virtual bool SetCustomTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);
        virtual bool SetCustomTypeSignedness(SqlTypeMetadata& io_metadata, bool in_isUnsigned);
        virtual bool IsUnsignedByDefault(std::int16_t in_sqlType) const;

        // The custom hook's object, else a new metadata through SetupStandardMetadata (deleted
        // again when the setup throws). Owned by the caller.
        AutoPtr<SqlTypeMetadata> CreateNewSqlTypeMetadata(std::int16_t in_sqlType, bool in_isUnsigned = false,
                                                          ZIVBufferOwnership in_ownership = ZIV_BUFFER_OWNED);

        // Overwrites every attribute with the standard ones of in_sqlType. A type outside the
        // standard set throws SupportException DV_ERR_INVALID_SQL_TYPE ("SQLTypeNotSupported")
        // after the family flags were cleared.
        void SetupStandardMetadata(SqlTypeMetadata& io_metadata, std::int16_t in_sqlType, bool in_isUnsigned,
                                   ZIVBufferOwnership in_ownership);
        // Re-applies the standard attributes of a new type, keeping some old length, precision and
        // scale values (by type).
        void SetStandardTypeDefaults(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);
        // A descriptor changed the concise type: the custom defaults, else the standard ones.
        void ChangeSqlType(std::int16_t in_sqlType, SqlTypeMetadata& io_metadata);
        // Behind SqlTypeMetadata::SetUnsigned.
        void ChangeSignedness(SqlTypeMetadata& io_metadata, bool in_isUnsigned);
        // Stores the flag; for the four integer types also switches ZIV code, sizes and local name.
        void SetIntegerSignedness(SqlTypeMetadata& io_metadata, bool in_isUnsigned);

        EncodingType GetDefaultEncoding() const { return m_defaultEncoding; }
        EncodingType GetWideEncoding() const { return m_wideEncoding; }
        // The encodings that character and wide-character metadata made from now on carry;
        // metadata already made keeps its own.
        void SetStringDataEncoding(EncodingType in_encoding) { m_defaultEncoding = in_encoding; }
        void SetWideStringDataEncoding(EncodingType in_encoding) { m_wideEncoding = in_encoding; }
        // Null means the process-wide instance.
        SqlDataTypeUtilities* GetSqlDataTypeUtilities() const { return m_sqlDataTypeUtilities; }
        void SetSqlDataTypeUtilities(SqlDataTypeUtilities* in_utilities) { m_sqlDataTypeUtilities = in_utilities; }

        // The driver or connection consulted for its own answers (not owned); null at start.
        IConversionFlagsSource* GetOwner() const { return m_owner; }
        void SetOwner(IConversionFlagsSource* in_owner) { m_owner = in_owner; }

        const DecimalDisplayPolicy* GetDisplayPolicy() const { return m_displayPolicy.Get(); }
        void SetDisplayPolicy(AutoPtr<DecimalDisplayPolicy> in_policy);

    private:
        // The factory's utilities, else the installed singleton (none ends the process).
        const SqlDataTypeUtilities& GetUtilities() const;

        SqlDataTypeUtilities* m_sqlDataTypeUtilities;
        EncodingType m_defaultEncoding;
        EncodingType m_wideEncoding;
        AutoPtr<DecimalDisplayPolicy> m_displayPolicy;
        IConversionFlagsSource* m_owner;
    };
}

#endif
