#include "DSI/Client/PVMetadataFilter.h"

using Drovo::Support::drovo_wstring;

namespace Drovo::DSI::PVMetadataFilterTexts
{
const drovo_wstring& AnyCharacters()
{
    static const drovo_wstring s_text(u"%");
    return s_text;
}

const drovo_wstring& OneCharacter()
{
    static const drovo_wstring s_text(u"_");
    return s_text;
}
}
