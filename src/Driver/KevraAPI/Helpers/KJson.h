// KJson: typed reads from a parsed JSON document along a fixed path of member names. Each helper
// answers false, leaving the output untouched, as soon as a step is missing or holds another JSON
// type than the one it reads; it never reads beyond the document. ExtractNumber raises the
// support layer's narrowing error ("NumberCastError") for an integer outside the 16-bit range.
// The helpers take any RapidJSON value type (the responses' documents use the CrtAllocator).
#ifndef DROVO_DRIVER_KEVRAAPI_HELPERS_KJSON_H
#define DROVO_DRIVER_KEVRAAPI_HELPERS_KJSON_H

#include "Support/NarrowingCast.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Drovo::Kevra
{
    using KJsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::CrtAllocator>;
    using KJsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::CrtAllocator>;

    class KJson
    {
    public:
        template <typename TValue>
        static bool ExtractString(const TValue& in_value, const char* in_name1, std::string& out_text)
        {
            return CopyString(Walk(AsValue(in_value), {in_name1}), out_text);
        }

        template <typename TValue>
        static bool ExtractString(const TValue& in_value, const char* in_name1, const char* in_name2,
                                  std::string& out_text)
        {
            return CopyString(Walk(AsValue(in_value), {in_name1, in_name2}), out_text);
        }

        template <typename TValue>
        static bool ExtractString(const TValue& in_value, const char* in_name1, const char* in_name2,
                                  const char* in_name3, std::string& out_text)
        {
            return CopyString(Walk(AsValue(in_value), {in_name1, in_name2, in_name3}), out_text);
        }

        template <typename TValue>
        static bool ExtractString(const TValue& in_value, const char* in_name1, const char* in_name2,
                                  const char* in_name3, const char* in_name4, std::string& out_text)
        {
            return CopyString(Walk(AsValue(in_value), {in_name1, in_name2, in_name3, in_name4}), out_text);
        }

        // value -> name1 -> name2 (an array) -> element in_index -> name3; a negative index is never found.
        template <typename TValue>
        static bool ExtractString(const TValue& in_value, const char* in_name1, const char* in_name2,
                                  std::int32_t in_index, const char* in_name3, std::string& out_text)
        {
            const auto* array = Walk(AsValue(in_value), {in_name1, in_name2});
            if ((nullptr == array) || !array->IsArray() || (in_index < 0) ||
                (static_cast<rapidjson::SizeType>(in_index) >= array->Size()))
            {
                return false;
            }
            return CopyString(Walk(&(*array)[static_cast<rapidjson::SizeType>(in_index)], {in_name3}), out_text);
        }

        template <typename TValue>
        static bool ExtractNumber(const TValue& in_value, const char* in_name1, const char* in_name2,
                                  std::int16_t& out_number)
        {
            const auto* number = Walk(AsValue(in_value), {in_name1, in_name2});
            if ((nullptr == number) || !number->IsInt())
            {
                return false;
            }
            out_number = DROVO_NARROWING_CAST(std::int16_t, number->GetInt());
            return true;
        }

    private:
        // A document is read through its root value.
        template <typename TValue>
        static const typename TValue::ValueType* AsValue(const TValue& in_value)
        {
            return &static_cast<const typename TValue::ValueType&>(in_value);
        }

        template <typename TValue>
        static const TValue* Walk(const TValue* in_value, std::initializer_list<const char*> in_names)
        {
            const TValue* current = in_value;
            for (const char* name : in_names)
            {
                if (!current->IsObject())
                {
                    return nullptr;
                }
                const auto member = current->FindMember(name);
                if (current->MemberEnd() == member)
                {
                    return nullptr;
                }
                current = &member->value;
            }
            return current;
        }

        // Up to the first NUL: an escaped NUL in the service's text ends it.
        template <typename TValue>
        static bool CopyString(const TValue* in_value, std::string& out_text)
        {
            if ((nullptr == in_value) || !in_value->IsString())
            {
                return false;
            }
            out_text.assign(in_value->GetString());
            return true;
        }
    };
}

#endif
