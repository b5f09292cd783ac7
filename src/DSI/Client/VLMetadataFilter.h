// The fixed texts of the value-list metadata filter, which accepts catalog values found in a
// comma-separated list. The filter class itself builds on these.
#ifndef DROVO_DSI_CLIENT_VLMETADATAFILTER_H
#define DROVO_DSI_CLIENT_VLMETADATAFILTER_H

#include "Support/drovo_wstring.h"

namespace Drovo::DSI::VLMetadataFilterTexts
{
    // "%": a filter text equal to it accepts every value.
    const Support::drovo_wstring& AcceptAll();
    // ",": splits the trimmed filter text; one trailing separator is ignored.
    const Support::drovo_wstring& Separator();
    // ", ": joins the values when the filter is logged.
    const Support::drovo_wstring& LogJoiner();
    // "'": read by the value matching.
    const Support::drovo_wstring& Quote();
}

#endif
