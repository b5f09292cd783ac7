// Single-value SQL-to-C converters of the date-time and GUID families, and the creators through
// which the converter factory hands them out.
//
// SqlToCFunctorConverter<Functor> converts one SqlData into one SqlCData with one functor: a
// NULL source only sets the target's null flag; otherwise the functor runs with the target
// buffer length of the target's metadata (its fixed size for fixed-size C types) as capacity,
// the length it leaves becomes the target's converted length as it is (even negative), and the
// last result it posted is returned to the caller (empty when it posted nothing). Exceptions of
// the functor pass through. The functor is built once, from the metadata and conversion flags
// that its creator copies in, and never changes.
//
// GetDateTimeToCCreators lists the pairs: DATE, TIME and TIMESTAMP to C CHAR, WCHAR and the
// date-time structures; GUID to C CHAR, WCHAR and GUID; the character types to the date-time
// structures and GUID.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCCONVERTERS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_DATETIMETOCCONVERTERS_H

#include "Support/TypedDataWrapper/ConverterCreators.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlData.h"

#include <cstdint>
#include <span>
#include <utility>

namespace Drovo::Support
{
    // The capacity a single-value conversion offers its functor: the fixed size of a fixed-size
    // C type, else the octet length the application gave.
    std::int64_t GetSingleValueTargetLength(const SqlCTypeMetadata& in_metadata);

    template <typename Functor>
    class SqlToCFunctorConverter final : public ISqlToCConverter
    {
    public:
        template <typename... Args>
        explicit SqlToCFunctorConverter(Args&&... in_args) : m_functor(std::forward<Args>(in_args)...)
        {
        }

        SqlToCFunctorConverter(const SqlToCFunctorConverter&) = delete;
        SqlToCFunctorConverter& operator=(const SqlToCFunctorConverter&) = delete;

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) override
        {
            if (in_source.IsNull())
            {
                io_target.SetNull(true);
                return AutoPtr<ConversionResult>();
            }
            io_target.SetNull(false);
            std::int64_t length = GetSingleValueTargetLength(*io_target.GetMetadata());
            RetainingConversionListener listener;
            m_functor(in_source.GetBuffer(), static_cast<std::int64_t>(in_source.GetLength()),
                      io_target.GetDataAtOffset(), &length, &listener);
            io_target.SetConvertedLength(static_cast<std::uint64_t>(length));
            return listener.TakeResult();
        }

        // The functor with the state its creator copied in.
        const Functor& GetFunctor() const { return m_functor; }

    private:
        Functor m_functor;
    };

    std::span<const SqlToCCreatorEntry> GetDateTimeToCCreators();
}

#endif
