// Checked reads of the members of a service answer, for the readers that must not guess: an absent
// member is reported as absent, a member of another JSON type than expected raises
// KJSONParsingFailedGeneralException naming it. Nothing is read beyond the parsed document.
#ifndef DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJSONMEMBERS_H
#define DROVO_DRIVER_KEVRAAPI_CORVALYNAPI_V3_KJSONMEMBERS_H

#include "Driver/KevraAPI/Helpers/KJson.h"

#include <string>

namespace Drovo::Kevra::CorvalynApi::V3::JsonMembers
{
    // The member's value, or nullptr when in_object is no object or lacks it.
    const KJsonValue* Find(const KJsonValue& in_object, const char* in_name);

    // False when absent; the text when a string; raises for any other type.
    bool ReadString(const KJsonValue& in_object, const char* in_name, std::string& out_text);

    // nullptr when absent; raises when present and not an array (resp. object).
    const KJsonValue* ReadArray(const KJsonValue& in_object, const char* in_name);
    const KJsonValue* ReadObject(const KJsonValue& in_object, const char* in_name);

    // Raises unless the value is an object (an element of an array of records).
    const KJsonValue& AsObject(const KJsonValue& in_value, const char* in_what);
}

#endif
