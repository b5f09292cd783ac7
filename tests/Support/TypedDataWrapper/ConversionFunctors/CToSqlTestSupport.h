// Helpers of the C-to-SQL converter tests: target metadata for a ZIV SQL code, one parameter value
// converted through the converter factory, and what that conversion produced.
#ifndef DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLTESTSUPPORT_H
#define DROVO_TESTS_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLTESTSUPPORT_H

#include "Support/IConversionFlagsSource.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlCells.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCConverterTestSupport.h"

#include "Support/TypedDataWrapper/ICToSqlConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Drovo::Support::CToSqlTest
{
    // What one Convert left: the result's message key (empty when none), the target's bytes up
    // to its length, its length and converted length, and its null flag.
    struct Outcome
    {
        std::string m_key;
        std::vector<std::uint8_t> m_bytes;
        std::uint32_t m_length = 0;
        std::int64_t m_convertedLength = 0;
        bool m_isNull = false;
    };

    inline std::string Narrow(const drovo_wstring& in_text)
    {
        return in_text.GetAsUTF8();
    }

    // The message key of a conversion result, or "" for none.
    inline std::string KeyOf(const AutoPtr<ConversionResult>& in_result)
    {
        return in_result.IsNull() ? std::string() : Narrow(in_result->GetMessageKey());
    }

    class CToSqlFixture : public SqlToCTest::ConverterFixture
    {
    protected:
        // The standard metadata of a ZIV SQL code; a length, precision or scale given replaces the
        // standard one (for intervals the length is the leading precision).
        AutoPtr<SqlTypeMetadata> Target(std::int32_t in_zivType, std::optional<std::uint64_t> in_length = {},
                                        std::optional<std::int16_t> in_precision = {},
                                        std::optional<std::int16_t> in_scale = {})
        {
            const std::pair<std::int16_t, bool> type = SqlToCTest::OdbcSqlType(in_zivType);
            AutoPtr<SqlTypeMetadata> metadata = m_metadataFactory.CreateNewSqlTypeMetadata(type.first, type.second);
            if (in_length)
            {
                metadata->SetLengthOrIntervalPrecision(*in_length);
            }
            if (in_precision)
            {
                metadata->SetPrecision(*in_precision);
            }
            if (in_scale)
            {
                metadata->SetScale(*in_scale);
            }
            return metadata;
        }

        // A parameter holder of the ZIV C code over the caller's bytes.
        AutoPtr<SqlCData> Source(std::int32_t in_cType, const void* in_value, std::int64_t in_length)
        {
            AutoPtr<SqlCData> data(new SqlCData(&m_cFactory, SqlToCTest::OdbcCType(in_cType)));
            data->GetMetadata()->SetZIVType(in_cType);
            data->SetBuffer(const_cast<void*>(in_value));
            data->SetBufferLength(static_cast<std::uint64_t>(in_length));
            return data;
        }

        static Outcome Read(const AutoPtr<ConversionResult>& in_result, SqlData& in_target)
        {
            Outcome outcome;
            outcome.m_key = KeyOf(in_result);
            outcome.m_isNull = in_target.IsNull();
            outcome.m_length = in_target.GetLength();
            outcome.m_convertedLength = in_target.GetConvertedLength();
            if (!outcome.m_isNull && (0 != outcome.m_length))
            {
                const std::uint8_t* bytes = static_cast<const std::uint8_t*>(in_target.GetBuffer());
                outcome.m_bytes.assign(bytes, bytes + outcome.m_length);
            }
            return outcome;
        }

        // One value of C type in_cType through a new converter into a new holder of in_target.
        Outcome Convert(std::int32_t in_cType, const void* in_value, std::int64_t in_length, SqlTypeMetadata& in_target)
        {
            AutoPtr<SqlCData> source = Source(in_cType, in_value, in_length);
            return Convert(*source, in_target);
        }

        // A prepared parameter holder through a new converter into a new holder of in_target.
        Outcome Convert(SqlCData& in_source, SqlTypeMetadata& in_target)
        {
            AutoPtr<SqlData> target = m_dataFactory.CreateNewSqlData(&in_target);
            AutoPtr<ICToSqlConverter> converter =
                m_converters.CreateNewCToSqlConverter(&in_source, target.Get(), &m_warnings);
            return Read(converter->Convert(in_source, *target), *target);
        }

        template <typename T>
        Outcome ConvertValue(std::int32_t in_cType, const T& in_value, SqlTypeMetadata& in_target)
        {
            return Convert(in_cType, &in_value, sizeof(T), in_target);
        }

        Outcome ConvertText(std::int32_t in_cType, const std::string& in_text, SqlTypeMetadata& in_target)
        {
            return Convert(in_cType, in_text.data(), static_cast<std::int64_t>(in_text.size()), in_target);
        }
    };

    // A conversion-flags source with fixed answers for the two number-text flags and the
    // interval padding flag.
    class FixedFlags : public IConversionFlagsSource
    {
    public:
        FixedFlags(bool in_keepLeadingZero, bool in_truncateZero, bool in_padLeadingIntervalField = false)
            : m_keepLeadingZero(in_keepLeadingZero), m_truncateZero(in_truncateZero),
              m_padLeadingIntervalField(in_padLeadingIntervalField)
        {
        }
        bool KeepNumStringLeadingZero() override { return m_keepLeadingZero; }
        bool TruncateNumStringZero() override { return m_truncateZero; }
        bool PadLeadingIntervalField() override { return m_padLeadingIntervalField; }
        bool KeepTimestampStringFractionZero() override { return false; }
        bool KeepTimeStringFractionZero() override { return false; }

    private:
        bool m_keepLeadingZero;
        bool m_truncateZero;
        bool m_padLeadingIntervalField;
    };

    // A value image's bytes.
    template <typename T>
    std::vector<std::uint8_t> BytesOf(const T& in_value)
    {
        std::vector<std::uint8_t> bytes(sizeof(T));
        std::memcpy(bytes.data(), &in_value, sizeof(T));
        return bytes;
    }

    inline std::vector<std::uint8_t> BytesOf(const std::string& in_text)
    {
        return std::vector<std::uint8_t>(in_text.begin(), in_text.end());
    }

    // A value read back from an outcome's bytes.
    template <typename T>
    T ValueOf(const Outcome& in_outcome)
    {
        T value{};
        EXPECT_EQ(sizeof(T), in_outcome.m_bytes.size());
        if (sizeof(T) == in_outcome.m_bytes.size())
        {
            std::memcpy(static_cast<void*>(&value), in_outcome.m_bytes.data(), sizeof(T));
        }
        return value;
    }
}

#endif
