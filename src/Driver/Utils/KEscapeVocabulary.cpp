/*
 * Builds the interval map on the first call and returns that same map on later calls.
 */
#include "Driver/Utils/KEscapeVocabulary.h"

namespace Drovo::Kevra::EscapeVocabulary
{
    const std::map<Support::drovo_wstring, Support::drovo_wstring>& GetIntervalMap()
    {
        // Allocated with new and never deleted, so references to it stay valid even while other
        // statics are destroyed at exit.
        static const std::map<Support::drovo_wstring, Support::drovo_wstring>& s_map =
            *new const std::map<Support::drovo_wstring, Support::drovo_wstring>{
                {u"SQL_TSI_SECOND", u"SECOND"},   {u"SQL_TSI_MINUTE", u"MINUTE"}, {u"SQL_TSI_HOUR", u"HOUR"},
                {u"SQL_TSI_DAY", u"DAY"},         {u"SQL_TSI_WEEK", u"WEEK"},     {u"SQL_TSI_MONTH", u"MONTH"},
                {u"SQL_TSI_QUARTER", u"QUARTER"}, {u"SQL_TSI_YEAR", u"YEAR"}};
        return s_map;
    }
}
