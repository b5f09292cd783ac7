// The fixed texts of the pattern-value metadata filter, which matches catalog values against a
// LIKE pattern: the two LIKE wildcards. The filter class itself builds on these.
#ifndef DROVO_DSI_CLIENT_PVMETADATAFILTER_H
#define DROVO_DSI_CLIENT_PVMETADATAFILTER_H

#include "Support/drovo_wstring.h"

namespace Drovo::DSI::PVMetadataFilterTexts
{
    // "%": any run of characters.
    const Support::drovo_wstring& AnyCharacters();
    // "_": exactly one character.
    const Support::drovo_wstring& OneCharacter();
}

#endif
