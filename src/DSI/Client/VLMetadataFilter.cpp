#include "DSI/Client/VLMetadataFilter.h"

using Drovo::Support::drovo_wstring;

namespace Drovo::DSI::VLMetadataFilterTexts
{
const drovo_wstring& AcceptAll()
{
    static const drovo_wstring s_text(u"%");
    return s_text;
}

const drovo_wstring& Separator()
{
    static const drovo_wstring s_text(u",");
    return s_text;
}

const drovo_wstring& LogJoiner()
{
    static const drovo_wstring s_text(u", ");
    return s_text;
}

const drovo_wstring& Quote()
{
    static const drovo_wstring s_text(u"'");
    return s_text;
}
}
