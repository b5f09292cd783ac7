// SqlToCConverter<Functor>: the one class of every single-value SQL-to-C converter, instantiated
// once per functor type by the converter families (SqlToCCreatorRows.h). The object is the
// interface's virtual table followed by the functor, constructed from the values its creator
// copied out of the metadata; it keeps no reference to metadata, factory or flags source.
//
// Convert: a NULL source only sets the target's null flag. Otherwise the functor runs once, with
// the target's current capacity (GetTargetCapacity) as the starting length and the target's
// buffer at its offset (null when the target has no buffer); the length it leaves becomes the
// target's converted length, and the last result it posted is returned to the caller (empty when
// it posted nothing). Exceptions of the functor pass through.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_SQLTOCCONVERTER_H

#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"

#include <cstdint>
#include <utility>

namespace Drovo::Support
{
    class SqlCTypeMetadata;

    namespace Impl
    {
        // The functor's starting length and target pointer of one Convert call.
        struct SqlToCTarget
        {
            void* m_address;
            std::int64_t m_length;
        };

        // False for a NULL source (the target is marked and nothing else happens); otherwise
        // clears the target's null flag and fills io_call.
        bool BeginSqlToCConvert(SqlData& in_source, SqlCData& io_target, SqlToCTarget& io_call);

        void FinishSqlToCConvert(SqlCData& io_target, std::int64_t in_length);

        const void* GetSqlToCSourceBytes(SqlData& in_source);
        std::int64_t GetSqlToCSourceLength(const SqlData& in_source);
    }

    template <typename Functor>
    class SqlToCConverter final : public ISqlToCConverter
    {
    public:
        template <typename... Args>
        explicit SqlToCConverter(Args&&... in_args) : m_functor(std::forward<Args>(in_args)...)
        {
        }

        SqlToCConverter(const SqlToCConverter&) = delete;
        SqlToCConverter& operator=(const SqlToCConverter&) = delete;

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) override
        {
            Impl::SqlToCTarget call{};
            if (!Impl::BeginSqlToCConvert(in_source, io_target, call))
            {
                return AutoPtr<ConversionResult>();
            }
            RetainingConversionListener listener;
            const std::int64_t sourceLength = Impl::GetSqlToCSourceLength(in_source);
            m_functor(Impl::GetSqlToCSourceBytes(in_source), sourceLength, call.m_address, &call.m_length, &listener);
            Impl::FinishSqlToCConvert(io_target, call.m_length);
            return listener.TakeResult();
        }

        // The functor with the state its creator copied in.
        const Functor& GetFunctor() const { return m_functor; }

    private:
        Functor m_functor;
    };
}

#endif
