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

#include <cstddef>
#include <cstdint>
#include <tuple>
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

        // One value through a functor held at io_functor: the per-functor entry of the shared
        // run below, so that the listener, the source reads and the finish are compiled once.
        using SqlToCBody = void (*)(void* io_functor, const void* in_source, std::int64_t in_sourceLength,
                                    void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);

        template <typename Functor>
        void CallSqlToCFunctor(void* io_functor, const void* in_source, std::int64_t in_sourceLength, void* out_target,
                               std::int64_t* io_targetLength, IConversionListener* in_listener)
        {
            (*static_cast<Functor*>(io_functor))(in_source, in_sourceLength, out_target, io_targetLength, in_listener);
        }

        // Runs the body once on a non-NULL source and finishes the target; the last result
        // posted is the caller's.
        AutoPtr<ConversionResult> RunSqlToCBody(SqlToCBody in_body, void* io_functor, SqlData& in_source,
                                                SqlCData& io_target, SqlToCTarget& io_call);

        template <typename Functor>
        AutoPtr<ConversionResult> RunSqlToCFunctor(Functor& io_functor, SqlData& in_source, SqlCData& io_target,
                                                   SqlToCTarget& io_call)
        {
            return RunSqlToCBody(&CallSqlToCFunctor<Functor>, &io_functor, in_source, io_target, io_call);
        }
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
            return Impl::RunSqlToCFunctor(m_functor, in_source, io_target, call);
        }

        // The functor with the state its creator copied in.
        const Functor& GetFunctor() const { return m_functor; }

    private:
        Functor m_functor;
    };

    // The converter of a cell whose functor captured the target's capacity (Args, the functor's
    // constructor arguments, hold it at CapacityIndex). A converter outlives rebinding: when the
    // target's current capacity is below the one the functor was built with, the functor is
    // built again for the smaller buffer before it runs, so nothing is written past the buffer
    // the application bound last. A larger buffer keeps the capacity of creation.
    template <typename Functor, typename Args, std::size_t CapacityIndex>
    class CapacityBoundSqlToCConverter final : public ISqlToCConverter
    {
    public:
        explicit CapacityBoundSqlToCConverter(Args in_args)
            : m_args(std::move(in_args)), m_createdCapacity(std::get<CapacityIndex>(m_args)),
              m_functor(std::make_from_tuple<Functor>(m_args))
        {
        }

        CapacityBoundSqlToCConverter(const CapacityBoundSqlToCConverter&) = delete;
        CapacityBoundSqlToCConverter& operator=(const CapacityBoundSqlToCConverter&) = delete;

        AutoPtr<ConversionResult> Convert(SqlData& in_source, SqlCData& io_target) override
        {
            Impl::SqlToCTarget call{};
            if (!Impl::BeginSqlToCConvert(in_source, io_target, call))
            {
                return AutoPtr<ConversionResult>();
            }
            const std::int64_t capacity = (call.m_length < m_createdCapacity) ? call.m_length : m_createdCapacity;
            if (capacity != std::get<CapacityIndex>(m_args))
            {
                std::get<CapacityIndex>(m_args) = capacity;
                m_functor = std::make_from_tuple<Functor>(m_args);
            }
            return Impl::RunSqlToCFunctor(m_functor, in_source, io_target, call);
        }

        const Functor& GetFunctor() const { return m_functor; }

    private:
        Args m_args;
        std::int64_t m_createdCapacity;
        Functor m_functor;
    };
}

#endif
