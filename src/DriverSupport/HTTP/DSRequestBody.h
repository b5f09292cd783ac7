// Request-body elements: a JSON body is a tree of small objects, each owning its typed fields and
// the JSON value that shows them. Attaching a child moves the child's JSON into the parent and the
// parent takes the child object; members appear in the order of their first setting and a second
// setting replaces the value in place. Texts are copied into the JSON, so a child changed after it
// was attached never reaches (or dangles inside) its parent's JSON. No locking: a body belongs to
// the one thread that builds its request.
#ifndef DROVO_DRIVERSUPPORT_HTTP_DSREQUESTBODY_H
#define DROVO_DRIVERSUPPORT_HTTP_DSREQUESTBODY_H

#include <rapidjson/allocators.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Drovo::DriverSupport
{
    // Every body value lives on the run-time heap: no memory pool outlives or shares a request.
    using DSJsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::CrtAllocator>;
    using DSJsonDocument =
        rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::CrtAllocator, rapidjson::CrtAllocator>;

    template <typename JsonT>
    class DSRequestBodyElement
    {
    public:
        virtual ~DSRequestBodyElement() = default;

        // The element's JSON; null once it was moved into a parent.
        virtual JsonT* GetValue() = 0;

    protected:
        // CrtAllocator is stateless: any instance frees what another allocated.
        static rapidjson::CrtAllocator& Allocator()
        {
            static rapidjson::CrtAllocator allocator;
            return allocator;
        }
    };

    // An element whose JSON is an array; AddElement moves the item's JSON to the end.
    class DSRequestBodyArray : public DSRequestBodyElement<DSJsonValue>
    {
    public:
        DSRequestBodyArray() : m_value(rapidjson::kArrayType) {}

        DSJsonValue* GetValue() override { return &m_value; }

    protected:
        void AddElement(DSRequestBodyElement<DSJsonValue>& io_item)
        {
            if (!m_value.IsArray())
            {
                m_value.SetArray();
            }
            m_value.PushBack(*io_item.GetValue(), Allocator());
        }

    private:
        DSJsonValue m_value;
    };
}

#endif
