/*
 * Answers each question about the server with a default that an overriding class can replace. Only
 * the version goes back to the driver, through the pointer kept at construction, which must not be
 * null by then; type layouts come from TypeDescriptor, and the rest are constants or the caller's
 * own data. No method changes the object, so calls need no order.
 */
#include "DSI/Core/ServerSemantics.h"

#include "DSI/Interfaces/IDriver.h"
#include "Support/AttributeData.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

namespace Drovo::DSI
{
    ServerSemantics::ServerSemantics(IDriver* in_driver) : m_driver(in_driver) {}

    ServerSemantics::~ServerSemantics() = default;

    const Support::ZIVGuid& ServerSemantics::GetServerGuid()
    {
        static const Support::ZIVGuid s_zeroGuid;
        return s_zeroGuid;
    }

    Support::drovo_wstring ServerSemantics::GetServerVersion()
    {
        return m_driver->GetProperty(DSI_DRIVER_DRIVER_VER)->ToString();
    }

    const Support::drovo_wstring& ServerSemantics::GetServerName()
    {
        // Allocated once and never deleted, so a reference handed out stays valid even while
        // static objects are destroyed at exit.
        static const Support::drovo_wstring& s_empty = *new const Support::drovo_wstring(u"");
        return s_empty;
    }

    const Support::drovo_wstring& ServerSemantics::GetServerDescription()
    {
        static const Support::drovo_wstring& s_empty = *new const Support::drovo_wstring(u"");
        return s_empty;
    }

    void* ServerSemantics::GetSessionContext(const ServerSessionInfo& in_session)
    {
        return in_session.m_context;
    }

    TypeDescriptor ServerSemantics::GetTypeDescriptor(const Support::SqlTypeMetadata& in_metadata)
    {
        return TypeDescriptor::GetDescriptorForStandardType(in_metadata);
    }

    bool ServerSemantics::SupportsStandardTypes()
    {
        return true;
    }

    void ServerSemantics::OnSessionClosed(const ServerSessionInfo&) {}

    void* ServerSemantics::GetExtension()
    {
        return nullptr;
    }
}
