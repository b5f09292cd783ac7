// KRequestBodyObject: a body element whose JSON is an object, with the set-member rule (a first
// setting appends, a later one replaces the value in place); KRequestBodyDocument: the root of a
// body, which writes itself as compact JSON. Member names passed as const char* must be literals
// (they are referred to, not copied); every text value is copied into the JSON.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTBODYOBJECT_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KREQUESTBODYOBJECT_H

#include "DriverSupport/HTTP/DSRequestBody.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>

namespace Drovo::Kevra::CorvalynApi::V3
{
    using DriverSupport::DSJsonDocument;
    using DriverSupport::DSJsonValue;
    using DriverSupport::DSRequestBodyArray;
    using DriverSupport::DSRequestBodyElement;

    template <typename JsonT>
    class KRequestBodyObject : public DSRequestBodyElement<JsonT>
    {
    public:
        KRequestBodyObject() { m_value.SetObject(); }

        JsonT* GetValue() override { return &m_value; }

        // Moves io_value into the member; io_value is null afterwards.
        void SetMember(const char* in_literalName, DSJsonValue& io_value)
        {
            SetMember(DSJsonValue(rapidjson::StringRef(in_literalName)), io_value);
        }

        // The same under a name that is not a literal (struct field names): the name is copied.
        void SetNamedMember(const std::string& in_name, DSJsonValue& io_value)
        {
            SetMember(DSJsonValue(in_name.data(), static_cast<rapidjson::SizeType>(in_name.size()), this->Allocator()),
                      io_value);
        }

        void SetStringMember(const char* in_literalName, const std::string& in_text)
        {
            DSJsonValue value(in_text.data(), static_cast<rapidjson::SizeType>(in_text.size()), this->Allocator());
            SetMember(in_literalName, value);
        }

        void SetBoolMember(const char* in_literalName, bool in_flag)
        {
            DSJsonValue value(in_flag);
            SetMember(in_literalName, value);
        }

        void SetUInt64Member(const char* in_literalName, std::uint64_t in_number)
        {
            DSJsonValue value(in_number);
            SetMember(in_literalName, value);
        }

        // Moves the child's JSON into the member; the caller keeps (or hands on) the child object.
        template <typename Child>
        void AttachMember(const char* in_literalName, Child& io_child)
        {
            SetMember(in_literalName, *io_child.GetValue());
        }

    private:
        void SetMember(DSJsonValue&& in_name, DSJsonValue& io_value)
        {
            // An element whose JSON already went to a parent starts a fresh, detached object.
            if (!m_value.IsObject())
            {
                m_value.SetObject();
            }
            const auto found = m_value.FindMember(in_name);
            if (found != m_value.MemberEnd())
            {
                found->value = io_value;
            }
            else
            {
                m_value.AddMember(in_name, io_value, this->Allocator());
            }
        }

        JsonT m_value;
    };

    class KRequestBodyDocument : public KRequestBodyObject<DSJsonDocument>
    {
    public:
        // Compact JSON unless in_pretty (four-space indentation); requests always pass false.
        void ToString(std::string& out_text, bool in_pretty = false)
        {
            m_buffer.Clear();
            if (in_pretty)
            {
                rapidjson::PrettyWriter<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> writer(
                    m_buffer);
                GetValue()->Accept(writer);
            }
            else
            {
                rapidjson::Writer<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> writer(
                    m_buffer);
                GetValue()->Accept(writer);
            }
            out_text.assign(m_buffer.GetString(), m_buffer.GetSize());
        }

    private:
        using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, rapidjson::CrtAllocator>;
        Buffer m_buffer{nullptr, 256};
    };
}

#endif
