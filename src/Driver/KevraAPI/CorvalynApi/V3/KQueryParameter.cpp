#include "Driver/KevraAPI/CorvalynApi/V3/KQueryParameter.h"

namespace Drovo::Kevra::CorvalynApi::V3
{
    KEncryptionConfiguration::KEncryptionConfiguration(std::string in_kmsKeyName)
    {
        SetKmsKeyName(std::move(in_kmsKeyName));
    }

    KEncryptionConfiguration& KEncryptionConfiguration::SetKmsKeyName(std::string in_kmsKeyName)
    {
        m_kmsKeyName = std::move(in_kmsKeyName);
        SetStringMember("kmsKeyName", m_kmsKeyName);
        return *this;
    }

    KQueryParameterType::KQueryParameterType() : m_structTypes(new KQueryParameterStructTypes()) {}

    KQueryParameterType::~KQueryParameterType() = default;

    KQueryParameterType& KQueryParameterType::SetType(std::string in_type)
    {
        m_type = std::move(in_type);
        SetStringMember("type", m_type);
        return *this;
    }

    KQueryParameterType& KQueryParameterType::SetArrayType(AutoPtr<KQueryParameterType> in_arrayType)
    {
        if (in_arrayType)
        {
            m_arrayType = std::move(in_arrayType);
            AttachMember("arrayType", *m_arrayType);
        }
        return *this;
    }

    KQueryParameterType& KQueryParameterType::SetStructTypes(AutoPtr<KQueryParameterStructTypes> in_structTypes)
    {
        if (in_structTypes)
        {
            m_structTypes = std::move(in_structTypes);
            AttachMember("structTypes", *m_structTypes);
        }
        return *this;
    }

    KQueryParameterValue::KQueryParameterValue()
        : m_arrayValues(new KQueryParameterArrayValues()), m_structValues(new KQueryParameterStructValues())
    {
    }

    KQueryParameterValue::~KQueryParameterValue() = default;

    KQueryParameterValue& KQueryParameterValue::SetValue(AutoPtr<std::string> in_value)
    {
        if (in_value)
        {
            m_value = *in_value;
            SetStringMember("value", m_value);
        }
        else
        {
            DSJsonValue null;
            SetMember("value", null);
        }
        return *this;
    }

    KQueryParameterValue& KQueryParameterValue::SetArrayValues(AutoPtr<KQueryParameterArrayValues> in_arrayValues)
    {
        if (in_arrayValues)
        {
            m_arrayValues = std::move(in_arrayValues);
            AttachMember("arrayValues", *m_arrayValues);
        }
        return *this;
    }

    KQueryParameterValue& KQueryParameterValue::SetStructValues(AutoPtr<KQueryParameterStructValues> in_structValues)
    {
        if (in_structValues)
        {
            m_structValues = std::move(in_structValues);
            AttachMember("structValues", *m_structValues);
        }
        return *this;
    }

    KQueryParameter& KQueryParameter::SetName(std::string in_name)
    {
        m_name = std::move(in_name);
        SetStringMember("name", m_name);
        return *this;
    }

    KQueryParameter& KQueryParameter::SetParameterType(AutoPtr<KQueryParameterType> in_type)
    {
        if (in_type)
        {
            m_parameterType = std::move(in_type);
            AttachMember("parameterType", *m_parameterType);
        }
        return *this;
    }

    KQueryParameter& KQueryParameter::SetParameterValue(AutoPtr<KQueryParameterValue> in_value)
    {
        if (in_value)
        {
            m_parameterValue = std::move(in_value);
            AttachMember("parameterValue", *m_parameterValue);
        }
        return *this;
    }

    KQueryParameterStructTypeType::KQueryParameterStructTypeType() : m_type(new KQueryParameterType()) {}

    KQueryParameterStructTypeType& KQueryParameterStructTypeType::SetName(std::string in_name)
    {
        m_name = std::move(in_name);
        SetStringMember("name", m_name);
        return *this;
    }

    KQueryParameterStructTypeType& KQueryParameterStructTypeType::SetDescription(std::string in_description)
    {
        m_description = std::move(in_description);
        SetStringMember("description", m_description);
        return *this;
    }

    KQueryParameterStructTypeType& KQueryParameterStructTypeType::SetType(AutoPtr<KQueryParameterType> in_type)
    {
        if (in_type)
        {
            m_type = std::move(in_type);
            AttachMember("type", *m_type);
        }
        return *this;
    }

    KQueryParameterStructValues& KQueryParameterStructValues::SetValue(const std::string& in_fieldName,
                                                                       AutoPtr<KQueryParameterValue> in_value)
    {
        if (in_value)
        {
            AutoPtr<KQueryParameterValue>& stored = m_values[in_fieldName];
            stored = std::move(in_value);
            SetNamedMember(in_fieldName, *stored->GetValue());
        }
        return *this;
    }

    KQueryParameters& KQueryParameters::AddParameter(AutoPtr<KQueryParameter> in_parameter)
    {
        if (in_parameter)
        {
            AddElement(*in_parameter);
            m_parameters.push_back(std::move(in_parameter));
        }
        return *this;
    }

    KQueryParameterArrayValues& KQueryParameterArrayValues::AddValue(AutoPtr<KQueryParameterValue> in_value)
    {
        if (in_value)
        {
            AddElement(*in_value);
            m_values.push_back(std::move(in_value));
        }
        return *this;
    }

    KQueryParameterStructTypes&
    KQueryParameterStructTypes::AddStructType(AutoPtr<KQueryParameterStructTypeType> in_structType)
    {
        if (in_structType)
        {
            AddElement(*in_structType);
            m_structTypes.push_back(std::move(in_structType));
        }
        return *this;
    }

    KQueryProperty::KQueryProperty(std::string in_key, std::string in_value)
    {
        SetKey(std::move(in_key));
        SetValue(std::move(in_value));
    }

    KQueryProperty& KQueryProperty::SetKey(std::string in_key)
    {
        m_key = std::move(in_key);
        SetStringMember("key", m_key);
        return *this;
    }

    KQueryProperty& KQueryProperty::SetValue(std::string in_value)
    {
        m_value = std::move(in_value);
        SetStringMember("value", m_value);
        return *this;
    }

    KQueryProperties& KQueryProperties::AddProperty(AutoPtr<KQueryProperty> in_property)
    {
        if (in_property)
        {
            AddElement(*in_property);
            m_properties.push_back(std::move(in_property));
        }
        return *this;
    }
}
