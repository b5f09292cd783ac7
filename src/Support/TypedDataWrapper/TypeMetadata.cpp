/*
 * Supplies the common base of the SQL and C type metadata: a neutral starting state, a reset of
 * the family flags and default answers for driver-specific descriptor fields. SetField and
 * GetField throw with parameters built by OperationParameters, while GetCustomFields hands out a
 * shared empty map, so the three defaults agree that there are no custom fields.
 */
#include "Support/TypedDataWrapper/TypeMetadata.h"

#include "Support/AttributeData.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <vector>

namespace Drovo::Support
{
    namespace
    {
        // The source name reported by refusals: stable across build trees, unlike __FILE__.
        constexpr const char* SOURCE_NAME = "Support/TypedDataWrapper/TypeMetadata";

        // The order is operation, source name, line. The line is passed in because __LINE__
        // written here would name this helper instead of the refusing method.
        std::vector<drovo_wstring> OperationParameters(const char* in_operation, std::int32_t in_line)
        {
            return {drovo_wstring(in_operation), drovo_wstring(SOURCE_NAME),
                    NumberConverter::ConvertInt32ToWString(in_line)};
        }
    }

    TypeMetadata::TypeMetadata()
        : m_zivType(ZIV_SQL_NOTYPE), m_numPrecRadix(0), m_octetLength(0), m_encoding(ENC_INVALID),
          m_isApproximateNumeric(false), m_isBinary(false), m_isCharacter(false), m_isDateTime(false),
          m_isExactNumeric(false), m_isInteger(false), m_isInterval(false), m_isLongData(false), m_hasTimePart(false),
          m_isWideCharacter(false)
    {
    }

    TypeMetadata::~TypeMetadata() = default;

    void TypeMetadata::SetField(std::int16_t, AutoPtr<AttributeData> in_value)
    {
        // The caller has already given the value up, so it is freed here and is not handed back
        // with the exception.
        in_value.Reset();
        DROVO_THROW(InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                              OperationParameters("TypeMetadata::SetField", __LINE__)));
    }

    AutoPtr<AttributeData> TypeMetadata::GetField(std::int16_t) const
    {
        DROVO_THROW(InvalidOperationException(SupportError(DV_ERR_INVALID_OPR),
                                              OperationParameters("TypeMetadata::GetField", __LINE__)));
    }

    const CustomFieldMap& TypeMetadata::GetCustomFields() const
    {
        // Never deleted, so the reference stays valid even while other statics are destroyed at
        // exit.
        static const CustomFieldMap& s_emptyFields = *new const CustomFieldMap();
        return s_emptyFields;
    }

    void TypeMetadata::ResetTypeFlags()
    {
        // A family flag added to the class has to be cleared here as well.
        m_isApproximateNumeric = false;
        m_isBinary = false;
        m_isCharacter = false;
        m_isDateTime = false;
        m_isExactNumeric = false;
        m_isInteger = false;
        m_isInterval = false;
        m_isLongData = false;
        m_hasTimePart = false;
        m_isWideCharacter = false;
    }
}
