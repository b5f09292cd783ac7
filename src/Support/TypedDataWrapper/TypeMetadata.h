// TypeMetadata: what the SQL and the C type metadata share: the ZIV type code, the numeric
// precision radix, the octet length, the character encoding of a value buffer and ten type-family
// flags. A new object has octet length 0, encoding ENC_INVALID and every flag false; the ZIV type
// and radix are set by the subclass's factory before anyone reads them.
//
// Driver-specific descriptor fields: the base refuses SetField and GetField with
// InvalidOperationException (DV_ERR_INVALID_OPR) and reports an empty field map; a subclass that
// supports custom fields overrides the three together.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPEMETADATA_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_TYPEMETADATA_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <map>

namespace Drovo::Support
{
    class AttributeData;

    // Driver-specific descriptor field identifier to the attribute type tag of its value.
    using CustomFieldMap = std::map<std::int16_t, std::int32_t>;

    class TypeMetadata
    {
    public:
        TypeMetadata();
        TypeMetadata(const TypeMetadata& in_other) = default;
        TypeMetadata& operator=(const TypeMetadata& in_other) = default;
        virtual ~TypeMetadata();

        // Throws the subclass's BadPrecisionException/BadScaleException for an invalid state.
        virtual void CheckValidity() const = 0;

        // Takes the value over; the base releases it and throws.
        virtual void SetField(std::int16_t in_fieldId, AutoPtr<AttributeData> in_value);
        // A new value owned by the caller; the base throws.
        virtual AutoPtr<AttributeData> GetField(std::int16_t in_fieldId) const;
        // The base answers one process-wide map that is always empty.
        virtual const CustomFieldMap& GetCustomFields() const;

        // Clears the ten family flags and nothing else.
        void ResetTypeFlags();

        std::int32_t GetZIVType() const { return m_zivType; }
        void SetZIVType(std::int32_t in_zivType) { m_zivType = in_zivType; }
        std::int32_t GetNumPrecRadix() const { return m_numPrecRadix; }
        void SetNumPrecRadix(std::int32_t in_radix) { m_numPrecRadix = in_radix; }
        std::int64_t GetOctetLength() const { return m_octetLength; }
        void SetOctetLength(std::int64_t in_octetLength) { m_octetLength = in_octetLength; }
        EncodingType GetEncoding() const { return m_encoding; }
        void SetEncoding(EncodingType in_encoding) { m_encoding = in_encoding; }

        bool IsApproximateNumericType() const { return m_isApproximateNumeric; }
        bool IsBinaryType() const { return m_isBinary; }
        bool IsCharacterType() const { return m_isCharacter; }
        bool IsDateTimeType() const { return m_isDateTime; }
        bool IsExactNumericType() const { return m_isExactNumeric; }
        bool IsIntegerType() const { return m_isInteger; }
        bool IsIntervalType() const { return m_isInterval; }
        bool IsLOBType() const { return m_isLongData; }
        bool HasTimePart() const { return m_hasTimePart; }
        bool IsWideCharacterType() const { return m_isWideCharacter; }
        bool IsAnyCharacterType() const { return m_isCharacter || m_isWideCharacter; }

        void SetApproximateNumericType(bool in_value) { m_isApproximateNumeric = in_value; }
        void SetBinaryType(bool in_value) { m_isBinary = in_value; }
        void SetCharacterType(bool in_value) { m_isCharacter = in_value; }
        void SetDateTimeType(bool in_value) { m_isDateTime = in_value; }
        void SetExactNumericType(bool in_value) { m_isExactNumeric = in_value; }
        void SetIntegerType(bool in_value) { m_isInteger = in_value; }
        void SetIntervalType(bool in_value) { m_isInterval = in_value; }
        void SetLOBType(bool in_value) { m_isLongData = in_value; }
        void SetHasTimePart(bool in_value) { m_hasTimePart = in_value; }
        void SetWideCharacterType(bool in_value) { m_isWideCharacter = in_value; }

    protected:
        std::int32_t m_zivType;
        std::int32_t m_numPrecRadix;
        std::int64_t m_octetLength;
        EncodingType m_encoding;
        bool m_isApproximateNumeric;
        bool m_isBinary;
        bool m_isCharacter;
        bool m_isDateTime;
        bool m_isExactNumeric;
        bool m_isInteger;
        bool m_isInterval;
        bool m_isLongData;
        bool m_hasTimePart;
        bool m_isWideCharacter;
    };
}

#endif
