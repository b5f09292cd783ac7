// OutputParamAdaptor: the value of one output parameter as a data adaptor. The data store writes
// the value into the parameter's holder, which the adaptor hands out whole, once per value; the
// holder belongs to the parameter source, never to the adaptor.
#ifndef DROVO_ODBC_DATAPROCESSING_OUTPUTPARAMADAPTOR_H
#define DROVO_ODBC_DATAPROCESSING_OUTPUTPARAMADAPTOR_H

#include "ODBC/DataProcessing/DataAdaptor.h"

namespace Drovo::ODBC
{
    class OutputParamAdaptor final : public DataAdaptor
    {
    public:
        OutputParamAdaptor(Support::SqlData& in_value, std::uint16_t in_paramNumber);

        // The whole value, whatever is asked; a second read before Reset is the internal error
        // "NoMoreDataToGet".
        Support::SqlData& GetData(std::uint64_t in_offset, std::int64_t in_maxSize) override;
        void ResetSqlData(Support::SqlData& in_value) override;
    };
}

#endif
