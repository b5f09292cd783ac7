/*
 * Looks up named members of parsed JSON and keeps two cases apart: an absent member is handed back
 * to the caller to judge, a mistyped one raises. The Read functions go through Find and report
 * through Unexpected. Returned pointers refer into the parsed document, so they last only as long
 * as it does.
 */
#include "Driver/KevraAPI/CorvalynApi/V3/KJsonMembers.h"

#include "Driver/DataEngine/QueryEngine/V1/KJSONParsingFailedGeneralException.h"

namespace Drovo::Kevra::CorvalynApi::V3::JsonMembers
{
    namespace
    {
        [[noreturn]] void Unexpected(const char* in_name, const char* in_expected)
        {
            const std::string text =
                std::string("Unexpected JSON from the service: \"") + in_name + "\" is not " + in_expected + ".";
            DROVO_THROW(QueryEngine::V1::KJSONParsingFailedGeneralException(text.c_str()));
        }
    }

    const KJsonValue* Find(const KJsonValue& in_object, const char* in_name)
    {
        // FindMember may only be called on an object, so this test has to come first.
        if (!in_object.IsObject())
        {
            return nullptr;
        }
        const auto member = in_object.FindMember(in_name);
        return (in_object.MemberEnd() == member) ? nullptr : &member->value;
    }

    bool ReadString(const KJsonValue& in_object, const char* in_name, std::string& out_text)
    {
        const KJsonValue* value = Find(in_object, in_name);
        if (nullptr == value)
        {
            return false;
        }
        if (!value->IsString())
        {
            Unexpected(in_name, "a string");
        }
        // The explicit length keeps text with embedded NUL characters whole.
        out_text.assign(value->GetString(), value->GetStringLength());
        return true;
    }

    const KJsonValue* ReadArray(const KJsonValue& in_object, const char* in_name)
    {
        const KJsonValue* value = Find(in_object, in_name);
        // A JSON null counts as a present member of the wrong type and raises.
        if ((nullptr != value) && !value->IsArray())
        {
            Unexpected(in_name, "an array");
        }
        return value;
    }

    const KJsonValue* ReadObject(const KJsonValue& in_object, const char* in_name)
    {
        const KJsonValue* value = Find(in_object, in_name);
        if ((nullptr != value) && !value->IsObject())
        {
            Unexpected(in_name, "an object");
        }
        return value;
    }

    const KJsonValue& AsObject(const KJsonValue& in_value, const char* in_what)
    {
        if (!in_value.IsObject())
        {
            // in_what is a label for the message, such as "jobs[]", not a name that is looked up.
            Unexpected(in_what, "an object");
        }
        return in_value;
    }
}
