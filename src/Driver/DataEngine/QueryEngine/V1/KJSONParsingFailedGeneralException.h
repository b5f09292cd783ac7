// KJSONParsingFailedGeneralException: a service answer that lacks what the driver must read from
// it, or holds it as another JSON type ("KJSONParsingFailedGeneral", HY000, the text as parameter).
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KJSONPARSINGFAILEDGENERALEXCEPTION_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_KJSONPARSINGFAILEDGENERALEXCEPTION_H

#include "Driver/Utils/KMessages.h"
#include "Support/Exceptions/ErrorException.h"

namespace Drovo::Kevra::QueryEngine::V1
{
    class KJSONParsingFailedGeneralException : public Support::ErrorException
    {
    public:
        explicit KJSONParsingFailedGeneralException(const char* in_text)
            : Support::ErrorException(Support::MakeError(KMessage::JSONParsingFailedGeneral,
                                                         {Support::drovo_wstring::CreateFromUTF8(in_text)}))
        {
        }
    };
}

#endif
