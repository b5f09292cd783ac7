/*
 * Picks a creator function from a table indexed by source and target ZIV codes, one table per
 * direction, and calls it to build the converter. The three create methods follow one path: custom
 * hook, checks of holders and metadata, lookup, then refusal or creation. The two directions with
 * a C side also replace the default C type before the lookup. HasConverter reads the same tables
 * but builds nothing and asks no hook.
 */
#include "Support/TypedDataWrapper/SqlConverterFactory.h"

#include "Support/Drovo.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        bool IsTableCode(std::int32_t in_code)
        {
            // The upper bound is exclusive: the count itself is already outside the table.
            return (0 <= in_code) && (in_code < ZIV_TYPE_COUNT);
        }

        // The cell of a pair, or null when either code lies outside the table (a driver-defined code
        // that the custom hook did not answer is refused like any unsupported pair).
        template <typename Creator>
        Creator Lookup(const CreatorTable<Creator>& in_table, std::int32_t in_source, std::int32_t in_target)
        {
            // Must precede the indexing below, where a negative code cast to an unsigned type
            // would become a huge index.
            if (!IsTableCode(in_source) || !IsTableCode(in_target))
            {
                return nullptr;
            }
            // The row is the source and the column is the target. A cell may itself be null, so
            // callers treat an unsupported pair and an outside code alike.
            return in_table[static_cast<std::size_t>(in_source)][static_cast<std::size_t>(in_target)];
        }
    }

    // The empty braces set the cells to null before the fill functions run, so a pair that they
    // leave out reads as unsupported rather than as a stray pointer.
    SqlConverterFactory::SqlConverterFactory()
        : m_sqlToCCreators{}, m_sqlToSqlCreators{}, m_cToSqlCreators{}, m_typeConversionInfo(nullptr),
          m_conversionFlagsSource(nullptr)
    {
        // A base constructor finishes before the subclass constructor's body, so creators that a
        // subclass stores there replace the standard ones for the same pair.
        FillSqlToCCreators(m_sqlToCCreators);
        FillSqlToSqlCreators(m_sqlToSqlCreators);
        FillCToSqlCreators(m_cToSqlCreators);
    }

    SqlConverterFactory::~SqlConverterFactory() = default;

    bool SqlConverterFactory::CanConvertCustomCToSql(std::int16_t, std::int32_t) const
    {
        return false;
    }

    bool SqlConverterFactory::CanConvertCustomSqlToC(std::int32_t, std::int16_t) const
    {
        return false;
    }

    bool SqlConverterFactory::CanConvertSqlToCustomC(std::int32_t in_sourceZIVType, std::int16_t in_customCType) const
    {
        // This method is final, so a driver changes the answer by overriding
        // CanConvertCustomSqlToC; the two can therefore not disagree.
        return CanConvertCustomSqlToC(in_sourceZIVType, in_customCType);
    }

    // An empty result is not an error but the signal to go on to the table.
    AutoPtr<ISqlToCConverter> SqlConverterFactory::CreateNewCustomSqlToCConverter(SqlData*, SqlCData*,
                                                                                  IWarningListener*)
    {
        return AutoPtr<ISqlToCConverter>();
    }

    // None of the three create methods asks this hook, so overriding it does not change what they
    // return.
    AutoPtr<ISqlToCBulkConverter> SqlConverterFactory::CreateNewCustomSqlToCBulkConverter(const SqlTypeMetadata&,
                                                                                          const SqlCTypeMetadata&)
    {
        return AutoPtr<ISqlToCBulkConverter>();
    }

    AutoPtr<ICToSqlConverter> SqlConverterFactory::CreateNewCustomCToSqlConverter(SqlCData*, SqlData*,
                                                                                  IWarningListener*)
    {
        return AutoPtr<ICToSqlConverter>();
    }

    AutoPtr<ISqlToSqlConverter> SqlConverterFactory::CreateNewCustomSqlToSqlConverter(SqlData*, SqlData*,
                                                                                      IWarningListener*)
    {
        return AutoPtr<ISqlToSqlConverter>();
    }

    AutoPtr<ISqlToCConverter> SqlConverterFactory::CreateNewSqlToCConverter(SqlData* in_source, SqlCData* in_target,
                                                                            IWarningListener* in_warningListener)
    {
        DROVO_ASSERT(in_warningListener);
        // Runs before the checks of source and target, so an override receives both pointers
        // unchecked.
        AutoPtr<ISqlToCConverter> custom = CreateNewCustomSqlToCConverter(in_source, in_target, in_warningListener);
        if (!custom.IsNull())
        {
            return custom;
        }
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_target);
        SqlTypeMetadata* sourceMeta = in_source->GetMetadata();
        SqlCTypeMetadata* targetMeta = in_target->GetMetadata();
        DROVO_ASSERT(sourceMeta);
        DROVO_ASSERT(targetMeta);

        // Only this local copy is resolved. The metadata keeps ZIV_C_DEFAULT, and the creator
        // below receives it that way.
        std::int32_t cType = targetMeta->GetZIVType();
        if (ZIV_C_DEFAULT == cType)
        {
            // The source names the SQL type, so its code decides which C type stands in for the
            // default.
            cType = GetTypeConversionInfo().GetCDefaultType(sourceMeta->GetZIVType());
        }
        const SqlToCCreatorFunc creator = Lookup(m_sqlToCCreators, sourceMeta->GetZIVType(), cType);
        if (nullptr == creator)
        {
            // Names the types from the metadata as given, so a default target is reported from its
            // own metadata and not as the C type it was resolved to.
            ThrowUnsupportedConversionException(*sourceMeta, *targetMeta);
        }
        // The flags source is handed on as it is, and it is null until one has been set.
        AutoPtr<ISqlToCConverter> converter = creator(sourceMeta, targetMeta, m_conversionFlagsSource);
        // A creator in the table promises a converter, so an empty result counts as a broken
        // invariant and not as an unsupported pair.
        DROVO_ASSERT(!converter.IsNull());
        return converter;
    }

    AutoPtr<ICToSqlConverter> SqlConverterFactory::CreateNewCToSqlConverter(SqlCData* in_source, SqlData* in_target,
                                                                            IWarningListener* in_warningListener)
    {
        DROVO_ASSERT(in_warningListener);
        AutoPtr<ICToSqlConverter> custom = CreateNewCustomCToSqlConverter(in_source, in_target, in_warningListener);
        if (!custom.IsNull())
        {
            return custom;
        }
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_target);
        SqlCTypeMetadata* sourceMeta = in_source->GetMetadata();
        SqlTypeMetadata* targetMeta = in_target->GetMetadata();
        DROVO_ASSERT(sourceMeta);
        DROVO_ASSERT(targetMeta);

        std::int32_t cType = sourceMeta->GetZIVType();
        if (ZIV_C_DEFAULT == cType)
        {
            // Here the target is the SQL side, so the default C type is derived from it and
            // applied to the source.
            cType = GetTypeConversionInfo().GetCDefaultType(targetMeta->GetZIVType());
        }
        // In this table the C code selects the row and the SQL code the column, the reverse of the
        // SQL-to-C table.
        const CToSqlCreatorFunc creator = Lookup(m_cToSqlCreators, cType, targetMeta->GetZIVType());
        if (nullptr == creator)
        {
            ThrowUnsupportedConversionException(*sourceMeta, *targetMeta);
        }
        AutoPtr<ICToSqlConverter> converter = creator(sourceMeta, targetMeta, m_conversionFlagsSource);
        DROVO_ASSERT(!converter.IsNull());
        return converter;
    }

    AutoPtr<ISqlToSqlConverter> SqlConverterFactory::CreateNewSqlToSqlConverter(SqlData* in_source, SqlData* in_target,
                                                                                IWarningListener* in_warningListener)
    {
        DROVO_ASSERT(in_warningListener);
        AutoPtr<ISqlToSqlConverter> custom = CreateNewCustomSqlToSqlConverter(in_source, in_target, in_warningListener);
        if (!custom.IsNull())
        {
            return custom;
        }
        DROVO_ASSERT(in_source);
        DROVO_ASSERT(in_target);
        SqlTypeMetadata* sourceMeta = in_source->GetMetadata();
        SqlTypeMetadata* targetMeta = in_target->GetMetadata();
        DROVO_ASSERT(sourceMeta);
        DROVO_ASSERT(targetMeta);

        // Both codes are used as they stand: with no C side there is no default type to resolve.
        const SqlToSqlCreatorFunc creator =
            Lookup(m_sqlToSqlCreators, sourceMeta->GetZIVType(), targetMeta->GetZIVType());
        if (nullptr == creator)
        {
            ThrowUnsupportedConversionException(*sourceMeta, *targetMeta);
        }
        AutoPtr<ISqlToSqlConverter> converter = creator(sourceMeta, targetMeta, m_conversionFlagsSource);
        DROVO_ASSERT(!converter.IsNull());
        return converter;
    }

    // Does not return, which is what keeps the create methods from calling a null creator after
    // their check. Source comes before target in the message parameters.
    void SqlConverterFactory::ThrowUnsupportedConversionException(const TypeMetadata& in_sourceMetadata,
                                                                  const TypeMetadata& in_targetMetadata) const
    {
        const TypeConversionInfo& info = GetTypeConversionInfo();
        DROVO_THROW(InvalidTypeConversionException(
            SupportError(DV_ERR_DATA_CONV_ALG_NOT_SUPPORTED),
            std::vector<drovo_wstring>{info.GetNameStringForTypeMetadata(in_sourceMetadata),
                                       info.GetNameStringForTypeMetadata(in_targetMetadata)}));
    }

    bool SqlConverterFactory::HasConverter(std::int32_t in_sourceZIVType, std::int32_t in_targetZIVType) const
    {
        // Lookup would refuse such codes as well, but testing here also keeps them away from
        // IsSqlZIVType.
        if (!IsTableCode(in_sourceZIVType) || !IsTableCode(in_targetZIVType))
        {
            return false;
        }
        const bool sourceIsSql = IsSqlZIVType(in_sourceZIVType);
        const bool targetIsSql = IsSqlZIVType(in_targetZIVType);
        // Each table covers one direction, so the kinds of the two codes decide which one to read.
        // ZIV_C_DEFAULT is not resolved here, unlike in the create methods: the answer is for that
        // code's own cell.
        if (sourceIsSql && targetIsSql)
        {
            return nullptr != Lookup(m_sqlToSqlCreators, in_sourceZIVType, in_targetZIVType);
        }
        if (sourceIsSql)
        {
            return nullptr != Lookup(m_sqlToCCreators, in_sourceZIVType, in_targetZIVType);
        }
        if (targetIsSql)
        {
            return nullptr != Lookup(m_cToSqlCreators, in_sourceZIVType, in_targetZIVType);
        }
        // Both codes are C types, a direction that has no table.
        return false;
    }

    TypeConversionInfo& SqlConverterFactory::GetTypeConversionInfo() const
    {
        // Decided on each call, so information set later is used from the next conversion request
        // on, and setting null returns to the process-wide instance.
        return (nullptr != m_typeConversionInfo) ? *m_typeConversionInfo : TypeConversionInfo::GetProcessWideInstance();
    }
}
