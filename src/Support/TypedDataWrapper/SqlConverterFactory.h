// SqlConverterFactory: hands out value converters by type pair, in three directions (SQL-to-C,
// C-to-SQL, SQL-to-SQL). Each request asks the driver's custom hook first; otherwise the creator
// in the direction's table (ConverterCreators.h) for the two ZIV codes makes the converter, with
// SQL_C_DEFAULT resolved to the SQL type's default C type first. A pair without a creator, or a
// code outside the tables, throws InvalidTypeConversionException
// (DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED) naming the source and target types.
//
// The tables are filled once by the constructor and only read afterwards; the two setters run
// while the owner sets the factory up, before it is shared. Neither the type-conversion
// information nor the flags source is owned. A null warning listener, a null holder or a holder
// without type metadata is a broken invariant and ends the process.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCONVERTERFACTORY_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_SQLCONVERTERFACTORY_H

#include "Support/AutoPtr.h"
#include "Support/TypedDataWrapper/ConverterCreators.h"
#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/ISqlToCBulkConverter.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/ISqlToSqlConverter.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <cstdint>

namespace Drovo::Support
{
    class IConversionFlagsSource;
    class IWarningListener;
    class SqlCData;
    class SqlCTypeMetadata;
    class SqlData;
    class SqlTypeMetadata;
    class TypeMetadata;

    class SqlConverterFactory : public IConverterTable
    {
    public:
        SqlConverterFactory();
        SqlConverterFactory(const SqlConverterFactory&) = delete;
        SqlConverterFactory& operator=(const SqlConverterFactory&) = delete;
        ~SqlConverterFactory() override;

        // Custom pairs (driver-specific codes) the factory can convert; the base answers false.
        bool CanConvertCustomCToSql(std::int16_t in_customCType, std::int32_t in_targetZIVType) const override;
        virtual bool CanConvertCustomSqlToC(std::int32_t in_sourceZIVType, std::int16_t in_customCType) const;

        // The driver's own converters, asked before the tables; the base returns empty.
        virtual AutoPtr<ISqlToCConverter> CreateNewCustomSqlToCConverter(SqlData* in_source, SqlCData* in_target,
                                                                         IWarningListener* in_warningListener);
        virtual AutoPtr<ICToSqlConverter> CreateNewCustomCToSqlConverter(SqlCData* in_source, SqlData* in_target,
                                                                         IWarningListener* in_warningListener);
        virtual AutoPtr<ISqlToSqlConverter> CreateNewCustomSqlToSqlConverter(SqlData* in_source, SqlData* in_target,
                                                                             IWarningListener* in_warningListener);
        // The bulk form of a pair the driver converts itself (CreateNewCustomSqlToCConverter gives
        // one): whole rowsets then go to bound arrays with the driver's own texts. Empty when the
        // driver has none for the pair; the base returns empty.
        virtual AutoPtr<ISqlToCBulkConverter> CreateNewCustomSqlToCBulkConverter(const SqlTypeMetadata& in_source,
                                                                                 const SqlCTypeMetadata& in_target);

        // A new converter owned by the caller, never empty. in_warningListener (not null) is
        // handed only to the custom hooks.
        AutoPtr<ISqlToCConverter> CreateNewSqlToCConverter(SqlData* in_source, SqlCData* in_target,
                                                           IWarningListener* in_warningListener);
        AutoPtr<ICToSqlConverter> CreateNewCToSqlConverter(SqlCData* in_source, SqlData* in_target,
                                                           IWarningListener* in_warningListener);
        AutoPtr<ISqlToSqlConverter> CreateNewSqlToSqlConverter(SqlData* in_source, SqlData* in_target,
                                                               IWarningListener* in_warningListener);

        // The refusal: InvalidTypeConversionException with the two types' names.
        [[noreturn]] void ThrowUnsupportedConversionException(const TypeMetadata& in_sourceMetadata,
                                                              const TypeMetadata& in_targetMetadata) const;

        // Whether a table holds a creator for the pair: SQL to C, C to SQL or SQL to SQL by the
        // codes' ranges; C to C and codes outside 0..80 have none.
        bool HasConverter(std::int32_t in_sourceZIVType, std::int32_t in_targetZIVType) const override;
        // Forwards to CanConvertCustomSqlToC.
        bool CanConvertSqlToCustomC(std::int32_t in_sourceZIVType, std::int16_t in_customCType) const final;

        // Not owned; null until set.
        void SetConversionFlagsSource(IConversionFlagsSource* in_flagsSource)
        {
            m_conversionFlagsSource = in_flagsSource;
        }
        IConversionFlagsSource* GetConversionFlagsSource() const { return m_conversionFlagsSource; }
        // Not owned; null means the process-wide instance.
        void SetTypeConversionInfo(TypeConversionInfo* in_info) { m_typeConversionInfo = in_info; }
        TypeConversionInfo& GetTypeConversionInfo() const;

    protected:
        // Filled by the constructor; a subclass may add its own pairs in its constructor.
        SqlToCCreatorTable m_sqlToCCreators;
        SqlToSqlCreatorTable m_sqlToSqlCreators;
        CToSqlCreatorTable m_cToSqlCreators;

    private:
        TypeConversionInfo* m_typeConversionInfo;
        IConversionFlagsSource* m_conversionFlagsSource;
    };
}

#endif
