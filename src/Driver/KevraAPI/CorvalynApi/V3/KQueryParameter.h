// The body elements that are not tied to one resource: query parameters (scalar, array and struct
// types and values), connection properties and the encryption configuration, with the two mix-ins
// through which a body carries parameters and properties. Children are handed over as owning
// pointers; each element owns its children. A null child is refused by leaving the member unset.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KQUERYPARAMETER_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KQUERYPARAMETER_H

#include "Driver/KevraAPI/CorvalynApi/V3/KRequestBodyObject.h"
#include "Support/AutoPtr.h"

#include <map>
#include <string>
#include <vector>

namespace Drovo::Kevra::CorvalynApi::V3
{
    using Support::AutoPtr;

    class KEncryptionConfiguration : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KEncryptionConfiguration() = default;
        explicit KEncryptionConfiguration(std::string in_kmsKeyName);

        KEncryptionConfiguration& SetKmsKeyName(std::string in_kmsKeyName);

    private:
        std::string m_kmsKeyName;
    };

    class KQueryParameterStructTypes;
    class KQueryParameterArrayValues;
    class KQueryParameterStructValues;

    class KQueryParameterType : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryParameterType();
        ~KQueryParameterType() override;

        KQueryParameterType& SetType(std::string in_type);
        KQueryParameterType& SetArrayType(AutoPtr<KQueryParameterType> in_arrayType);
        KQueryParameterType& SetStructTypes(AutoPtr<KQueryParameterStructTypes> in_structTypes);

    private:
        AutoPtr<KQueryParameterType> m_arrayType;
        AutoPtr<KQueryParameterStructTypes> m_structTypes;
        std::string m_type;
    };

    class KQueryParameterValue : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryParameterValue();
        ~KQueryParameterValue() override;

        // A null text is SQL NULL and is sent as JSON null, never as an empty string.
        KQueryParameterValue& SetValue(AutoPtr<std::string> in_value);
        KQueryParameterValue& SetArrayValues(AutoPtr<KQueryParameterArrayValues> in_arrayValues);
        KQueryParameterValue& SetStructValues(AutoPtr<KQueryParameterStructValues> in_structValues);

    private:
        AutoPtr<KQueryParameterArrayValues> m_arrayValues;
        AutoPtr<KQueryParameterStructValues> m_structValues;
        std::string m_value;
    };

    class KQueryParameter : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryParameter& SetName(std::string in_name);
        KQueryParameter& SetParameterType(AutoPtr<KQueryParameterType> in_type);
        KQueryParameter& SetParameterValue(AutoPtr<KQueryParameterValue> in_value);

    private:
        std::string m_name;
        AutoPtr<KQueryParameterType> m_parameterType;
        AutoPtr<KQueryParameterValue> m_parameterValue;
    };

    class KQueryParameterStructTypeType : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryParameterStructTypeType();

        KQueryParameterStructTypeType& SetName(std::string in_name);
        KQueryParameterStructTypeType& SetDescription(std::string in_description);
        KQueryParameterStructTypeType& SetType(AutoPtr<KQueryParameterType> in_type);

    private:
        std::string m_description;
        std::string m_name;
        AutoPtr<KQueryParameterType> m_type;
    };

    // One member per field name, in the order of first setting; a name set again keeps its place.
    class KQueryParameterStructValues : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryParameterStructValues& SetValue(const std::string& in_fieldName, AutoPtr<KQueryParameterValue> in_value);

    private:
        std::map<std::string, AutoPtr<KQueryParameterValue>> m_values;
    };

    class KQueryParameters : public DSRequestBodyArray
    {
    public:
        KQueryParameters& AddParameter(AutoPtr<KQueryParameter> in_parameter);

    private:
        std::vector<AutoPtr<KQueryParameter>> m_parameters;
    };

    class KQueryParameterArrayValues : public DSRequestBodyArray
    {
    public:
        KQueryParameterArrayValues& AddValue(AutoPtr<KQueryParameterValue> in_value);

    private:
        std::vector<AutoPtr<KQueryParameterValue>> m_values;
    };

    class KQueryParameterStructTypes : public DSRequestBodyArray
    {
    public:
        KQueryParameterStructTypes& AddStructType(AutoPtr<KQueryParameterStructTypeType> in_structType);

    private:
        std::vector<AutoPtr<KQueryParameterStructTypeType>> m_structTypes;
    };

    class KQueryProperty : public KRequestBodyObject<DSJsonValue>
    {
    public:
        KQueryProperty() = default;
        KQueryProperty(std::string in_key, std::string in_value);

        KQueryProperty& SetKey(std::string in_key);
        KQueryProperty& SetValue(std::string in_value);

    private:
        std::string m_key;
        std::string m_value;
    };

    class KQueryProperties : public DSRequestBodyArray
    {
    public:
        KQueryProperties& AddProperty(AutoPtr<KQueryProperty> in_property);
        bool IsEmpty() const { return m_properties.empty(); }

    private:
        std::vector<AutoPtr<KQueryProperty>> m_properties;
    };

    // Holds a request's body by value; the request's builder fills it through GetRequestBody.
    template <typename Body>
    class KHasRequestBody
    {
    public:
        virtual ~KHasRequestBody() = default;

        Body& GetRequestBody() { return m_body; }
        const Body& GetRequestBody() const { return m_body; }

    protected:
        // The body text, written on the first call only.
        const std::string& FreezeBody() const
        {
            if (!m_frozen)
            {
                m_body.ToString(m_text, false);
                m_frozen = true;
            }
            return m_text;
        }

    private:
        mutable Body m_body;
        mutable std::string m_text;
        mutable bool m_frozen = false;
    };

    // Mix-in of a body that carries query parameters ("parameterMode", "queryParameters").
    template <typename Body>
    class KHasQueryParameters
    {
    public:
        virtual ~KHasQueryParameters() = default;

        virtual Body& SetParameterMode(std::string in_mode)
        {
            m_parameterMode = std::move(in_mode);
            Self().SetStringMember("parameterMode", m_parameterMode);
            return Self();
        }

        virtual Body& SetQueryParameters(AutoPtr<KQueryParameters> in_parameters)
        {
            if (in_parameters)
            {
                m_queryParameters = std::move(in_parameters);
                Self().AttachMember("queryParameters", *m_queryParameters);
            }
            return Self();
        }

    private:
        Body& Self() { return static_cast<Body&>(*this); }

        std::string m_parameterMode;
        AutoPtr<KQueryParameters> m_queryParameters{new KQueryParameters()};
    };

    // Mix-in of a body that carries connection properties ("connectionProperties").
    template <typename Body>
    class KHasQueryProperties
    {
    public:
        virtual ~KHasQueryProperties() = default;

        virtual KQueryProperties& GetQueryProperties() { return *m_properties; }

        virtual Body& SetQueryProperties(AutoPtr<KQueryProperties> in_properties)
        {
            if (in_properties)
            {
                m_properties = std::move(in_properties);
                static_cast<Body&>(*this).AttachMember("connectionProperties", GetQueryProperties());
            }
            return static_cast<Body&>(*this);
        }

    private:
        AutoPtr<KQueryProperties> m_properties{new KQueryProperties()};
    };
}

#endif
