// Member definitions shared by the interval types: the bases' members as templates, which each
// type's source instantiates after specialising IntervalImpl::IntervalTraits, and the shared
// constructors as macros over the type name. Only the sources of the interval types include this
// file.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALMEMBERS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALMEMBERS_H

#include "Support/TypedDataWrapper/IntervalBase.h"
#include "Support/TypedDataWrapper/IntervalImpl.h"

namespace Drovo::Support::IntervalImpl
{
    // Leading precision of the forms of Set that take none, for the types without a fraction.
    inline constexpr std::uint32_t DEFAULT_LEADING_PRECISION = 9;

    // What Set checks when the caller gives no precision: the types without a fraction check the
    // leading field against nine digits, the types with a fraction check nothing.
    template <typename T>
    Precisions DefaultPrecisions()
    {
        // Left as constructed, Precisions asks for no digit check. That is the result for a type
        // with a fraction, whose Set then accepts the text without comparing it to a stated
        // precision.
        Precisions precisions;
        // The choice is made at compile time from the trait, so IntervalTraits<T> must already be
        // specialised when a type's source instantiates the members that call this.
        if constexpr (!IntervalTraits<T>::HAS_FRACTION)
        {
            // Precisions holds a pointer, not a number, and this one outlives the call because it
            // refers to a namespace-scope constant. The address of a local variable here would
            // dangle as soon as the function returned.
            precisions.Leading = &DEFAULT_LEADING_PRECISION;
        }
        return precisions;
    }
}

namespace Drovo::Support
{
    // ---- Every type ----

    template <typename T>
    void IntervalValue<T>::Set(const char* in_value, std::size_t in_length, bool in_throwOnError)
    {
        // The length goes along with the pointer, so this form does not measure the text itself.
        // The precisions come from the type: nine leading digits without a fraction, no check with
        // one.
        IntervalImpl::Parse(Self(), in_value, in_length, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError);
    }

    // Without a length from the caller, this form uses the Parse overload that takes the pointer
    // alone. No null test is made here before the pointer is passed on.
    template <typename T>
    void IntervalValue<T>::Set(const char* in_value, bool in_throwOnError)
    {
        IntervalImpl::Parse(Self(), in_value, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError);
    }

    // Passes size() explicitly instead of using the pointer-only form, so a null character inside
    // the string does not shorten the length that Parse is given.
    template <typename T>
    void IntervalValue<T>::Set(const std::string& in_value, bool in_throwOnError)
    {
        IntervalImpl::Parse(Self(), in_value.c_str(), in_value.size(), IntervalImpl::DefaultPrecisions<T>(),
                            in_throwOnError);
    }

    // The wide string is handed over whole, and the Parse overload for drovo_wstring deals with
    // its characters. Default precisions and the error flag are the same as for narrow text.
    template <typename T>
    void IntervalValue<T>::Set(const drovo_wstring& in_value, bool in_throwOnError)
    {
        IntervalImpl::Parse(Self(), in_value, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError);
    }

    template <typename T>
    std::string IntervalValue<T>::ToString() const
    {
        return IntervalImpl::ToString(Self());
    }

    template <typename T>
    bool IntervalValue<T>::IsValid() const
    {
        return IntervalImpl::IsValid(Self());
    }

    template <typename T>
    void IntervalValue<T>::Invalidate()
    {
        IntervalImpl::Invalidate(Self());
    }

    // Changes this object and returns a reference to it, so calls can be chained; a second call
    // restores the first state. Only the sign flag is touched and no field is looked at, so the
    // flag of a zero interval flips too.
    template <typename T>
    T& IntervalValue<T>::Negate()
    {
        Self().IsNegative = !Self().IsNegative;
        return Self();
    }

    // Only the pointer is passed, with no buffer size, so the caller must provide room for the
    // whole key of this type. The returned size comes straight from IntervalImpl::WriteSortKey.
    template <typename T>
    std::size_t IntervalValue<T>::WriteSortKey(std::uint8_t* out_key) const
    {
        return IntervalImpl::WriteSortKey(Self(), out_key);
    }

    // Both operands arrive as parameters and Self() is not used. The comparison takes the full
    // type T, because the fields it needs belong to T and not to this base.
    template <typename T>
    bool IntervalValue<T>::Equal(const T& in_left, const T& in_right)
    {
        return IntervalImpl::Equal(in_left, in_right);
    }

    template <typename T>
    bool IntervalValue<T>::Less(const T& in_left, const T& in_right)
    {
        return IntervalImpl::Less(in_left, in_right);
    }

    // ---- The types without a fraction ----

    template <typename T>
    void WholeIntervalValue<T>::Set(const char* in_value, std::size_t in_length, std::uint32_t in_leadingFieldPrecision,
                                    bool in_throwOnError)
    {
        // Leading points at the by-value parameter, which lives until this Set returns. That
        // covers the Parse call below, but the pointer must not be kept beyond it. The caller's
        // precision takes the place of the nine digits from DefaultPrecisions.
        IntervalImpl::Precisions precisions;
        precisions.Leading = &in_leadingFieldPrecision;
        IntervalImpl::Parse(this->Self(), in_value, in_length, precisions, in_throwOnError);
    }

    // Returns a new interval and leaves both operands as they were. The false argument selects
    // addition; operator- uses the same function with true, so a change to IntervalImpl::Add
    // affects both operators.
    template <typename T>
    T WholeIntervalValue<T>::operator+(const T& in_other) const
    {
        return IntervalImpl::Add(this->Self(), in_other, false, "+");
    }

    // Subtraction is addition with the flag set, which avoids building a negated copy of in_other
    // here. The text passed last names the operator that was called.
    template <typename T>
    T WholeIntervalValue<T>::operator-(const T& in_other) const
    {
        return IntervalImpl::Add(this->Self(), in_other, true, "-");
    }

    template <typename T>
    T WholeIntervalValue<T>::operator*(const ZIVExactNumericType& in_factor) const
    {
        return IntervalImpl::MultiplyExact(this->Self(), in_factor);
    }

    // The sign rule for floating-point factors differs between the types, so it is read from the
    // trait and passed along. operator/ for double passes the same trait, which keeps the two
    // consistent for a given type.
    template <typename T>
    T WholeIntervalValue<T>::operator*(double in_factor) const
    {
        return IntervalImpl::MultiplyDouble(this->Self(), in_factor,
                                            IntervalImpl::IntervalTraits<T>::FLIP_ONLY_WHEN_NEGATIVE);
    }

    // Splits the factor into magnitude and sign so that signed and unsigned factors share one
    // routine. A factor of -3 goes on as 3 with true, a factor of 3 as 3 with false, and zero
    // counts as not negative.
    template <typename T>
    T WholeIntervalValue<T>::operator*(std::int64_t in_factor) const
    {
        return IntervalImpl::MultiplyInteger(this->Self(), IntervalImpl::Magnitude(in_factor), in_factor < 0);
    }

    // An unsigned factor is already its own magnitude, so the sign flag is always false. Sending
    // it through the signed form instead would misread values above the 64-bit signed maximum as
    // negative.
    template <typename T>
    T WholeIntervalValue<T>::operator*(std::uint64_t in_factor) const
    {
        return IntervalImpl::MultiplyInteger(this->Self(), in_factor, false);
    }

    // The divisor is passed on unexamined, as in the other division forms here; none of them tests
    // for zero before calling IntervalImpl.
    template <typename T>
    T WholeIntervalValue<T>::operator/(const ZIVExactNumericType& in_divisor) const
    {
        return IntervalImpl::DivideExact(this->Self(), in_divisor);
    }

    template <typename T>
    T WholeIntervalValue<T>::operator/(double in_divisor) const
    {
        return IntervalImpl::DivideDouble(this->Self(), in_divisor,
                                          IntervalImpl::IntervalTraits<T>::FLIP_ONLY_WHEN_NEGATIVE);
    }

    // Uses the same split as multiplication: a divisor of -4 becomes magnitude 4 with the negative
    // flag true, so DivideInteger receives the size and the sign separately.
    template <typename T>
    T WholeIntervalValue<T>::operator/(std::int64_t in_divisor) const
    {
        return IntervalImpl::DivideInteger(this->Self(), IntervalImpl::Magnitude(in_divisor), in_divisor < 0);
    }

    template <typename T>
    T WholeIntervalValue<T>::operator/(std::uint64_t in_divisor) const
    {
        return IntervalImpl::DivideInteger(this->Self(), in_divisor, false);
    }

// The narrower operands widen to the forms above: float to double, integers to 64 bits of their
// signedness.
#define DROVO_INTERVAL_DEFINE_WIDENING(OP, FROM, TO)                                                                   \
    template <typename T>                                                                                              \
    T WholeIntervalValue<T>::operator OP(FROM in_operand) const                                                        \
    {                                                                                                                  \
        return this->Self() OP static_cast<TO>(in_operand);                                                            \
    }
// The cast in each generated operator is what selects the wider overload; without it the
// expression would pick the same operator again and recurse. For example, an int8_t factor of -5
// widens to an int64_t of -5, which then reaches MultiplyInteger as 5 with true. The unsigned rows
// widen to uint64_t, so their flag stays false.
#define DROVO_INTERVAL_DEFINE_WIDENINGS(OP)                                                                            \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, float, double)                                                                  \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::int32_t, std::int64_t)                                                     \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::uint32_t, std::uint64_t)                                                   \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::int16_t, std::int64_t)                                                     \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::uint16_t, std::uint64_t)                                                   \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::int8_t, std::int64_t)                                                      \
    DROVO_INTERVAL_DEFINE_WIDENING(OP, std::uint8_t, std::uint64_t)

    // Each line expands to seven member templates, one per narrower operand type. The bare
    // operator token is pasted both into the function name and into the expression that forwards
    // to the wide form.
    DROVO_INTERVAL_DEFINE_WIDENINGS(*)
    DROVO_INTERVAL_DEFINE_WIDENINGS(/)

#undef DROVO_INTERVAL_DEFINE_WIDENINGS
#undef DROVO_INTERVAL_DEFINE_WIDENING

    // ---- The types with a fraction ----

    template <typename T>
    void FractionIntervalValue<T>::Set(const char* in_value, std::size_t in_length, std::uint32_t in_leadingPrecision,
                                       std::uint32_t in_fractionalPrecision, bool in_throwOnError)
    {
        // Both pointers refer to by-value parameters and stay valid only until this Set returns,
        // so Parse has to finish with them during the call. Setting both turns on the checks that
        // the default forms leave off for these types.
        IntervalImpl::Precisions precisions;
        precisions.Leading = &in_leadingPrecision;
        precisions.Fractional = &in_fractionalPrecision;
        IntervalImpl::Parse(this->Self(), in_value, in_length, precisions, in_throwOnError);
    }

    // Unlike the plain ToString, the caller chooses the precision and whether a zero fraction is
    // shown; both choices are passed unchanged to the IntervalImpl overload that takes them.
    template <typename T>
    std::string FractionIntervalValue<T>::ToString(std::uint16_t in_precision, bool in_showZeroFraction) const
    {
        return IntervalImpl::ToString(this->Self(), in_precision, in_showZeroFraction);
    }

    // Arithmetic on these types uses named methods because a binary operator has no place for the
    // extra precision argument. As with the whole types, one routine serves both directions, and
    // false selects addition.
    template <typename T>
    T FractionIntervalValue<T>::Add(const T& in_other, std::int16_t in_precision) const
    {
        return IntervalImpl::AddFraction(this->Self(), in_other, false, in_precision, "+");
    }

    // Shares AddFraction with Add and differs only in the flag and the operator text, so both
    // handle in_precision in the same way.
    template <typename T>
    T FractionIntervalValue<T>::Subtract(const T& in_other, std::int16_t in_precision) const
    {
        return IntervalImpl::AddFraction(this->Self(), in_other, true, in_precision, "-");
    }

    template <typename T>
    T FractionIntervalValue<T>::Multiply(const ZIVExactNumericType& in_factor, std::int16_t in_precision) const
    {
        return IntervalImpl::MultiplyExactFraction(this->Self(), in_factor, in_precision);
    }

    // Takes no sign-rule trait, unlike the double operators of the types without a fraction; only
    // the factor and the precision go along.
    template <typename T>
    T FractionIntervalValue<T>::Multiply(double in_factor, std::int16_t in_precision) const
    {
        return IntervalImpl::MultiplyDoubleFraction(this->Self(), in_factor, in_precision);
    }

    // The factor is split as in the whole types: -7 is sent as 7 with true. The precision is
    // separate from that sign handling and passes through untouched.
    template <typename T>
    T FractionIntervalValue<T>::Multiply(std::int64_t in_factor, std::int16_t in_precision) const
    {
        return IntervalImpl::MultiplyIntegerFraction(this->Self(), IntervalImpl::Magnitude(in_factor), in_factor < 0,
                                                     in_precision);
    }

    // Needs no split, since the factor cannot be negative. It ends in the same routine as the
    // signed form, so 7 gives the same call from either type.
    template <typename T>
    T FractionIntervalValue<T>::Multiply(std::uint64_t in_factor, std::int16_t in_precision) const
    {
        return IntervalImpl::MultiplyIntegerFraction(this->Self(), in_factor, false, in_precision);
    }

    template <typename T>
    T FractionIntervalValue<T>::Divide(const ZIVExactNumericType& in_divisor, std::int16_t in_precision) const
    {
        return IntervalImpl::DivideExactFraction(this->Self(), in_divisor, in_precision);
    }

    // Mirrors Multiply for double, with no trait argument and no test of the divisor at this
    // level.
    template <typename T>
    T FractionIntervalValue<T>::Divide(double in_divisor, std::int16_t in_precision) const
    {
        return IntervalImpl::DivideDoubleFraction(this->Self(), in_divisor, in_precision);
    }

    // A divisor of -2 is sent as magnitude 2 with true. A zero divisor is sent as 0 with false,
    // and this level does not stop it.
    template <typename T>
    T FractionIntervalValue<T>::Divide(std::int64_t in_divisor, std::int16_t in_precision) const
    {
        return IntervalImpl::DivideIntegerFraction(this->Self(), IntervalImpl::Magnitude(in_divisor), in_divisor < 0,
                                                   in_precision);
    }

    template <typename T>
    T FractionIntervalValue<T>::Divide(std::uint64_t in_divisor, std::int16_t in_precision) const
    {
        return IntervalImpl::DivideIntegerFraction(this->Self(), in_divisor, false, in_precision);
    }

// Forwards to the overload of the same name for the wider type. The cast must stay: with the
// operand's own type, overload resolution would choose this very function and it would call itself
// without end. The precision is passed on unchanged.
#define DROVO_INTERVAL_DEFINE_FRACTION_WIDENING(NAME, FROM, TO)                                                        \
    template <typename T>                                                                                              \
    T FractionIntervalValue<T>::NAME(FROM in_operand, std::int16_t in_precision) const                                 \
    {                                                                                                                  \
        return NAME(static_cast<TO>(in_operand), in_precision);                                                        \
    }
// Covers float and the 32-bit integers only, a shorter list than the operator macro for the whole
// types, which also has 16-bit and 8-bit rows. Signedness is kept, so a uint32_t operand never
// takes the path that splits off a sign.
#define DROVO_INTERVAL_DEFINE_FRACTION_WIDENINGS(NAME)                                                                 \
    DROVO_INTERVAL_DEFINE_FRACTION_WIDENING(NAME, float, double)                                                       \
    DROVO_INTERVAL_DEFINE_FRACTION_WIDENING(NAME, std::int32_t, std::int64_t)                                          \
    DROVO_INTERVAL_DEFINE_FRACTION_WIDENING(NAME, std::uint32_t, std::uint64_t)

    // The argument serves as the method name in both the definition and the forwarding call, so
    // each line yields three members. The double and 64-bit overloads they forward to are the ones
    // defined above.
    DROVO_INTERVAL_DEFINE_FRACTION_WIDENINGS(Multiply)
    DROVO_INTERVAL_DEFINE_FRACTION_WIDENINGS(Divide)

#undef DROVO_INTERVAL_DEFINE_FRACTION_WIDENINGS
#undef DROVO_INTERVAL_DEFINE_FRACTION_WIDENING

    template <typename T>
    std::int32_t FractionIntervalValue<T>::TruncateFraction(std::int16_t in_precision)
    {
        // Works on this object itself and not on a copy, which is why the method is not const,
        // unlike the arithmetic methods above. The integer returned is the one
        // IntervalImpl::TruncateFraction produces.
        return IntervalImpl::TruncateFraction(this->Self(), in_precision);
    }
}

// The constructors from nothing and from text without precisions, and the instantiation of the
// bases' members; BASE is the type's base template.
#define DROVO_INTERVAL_DEFINE_SHARED_MEMBERS(T, BASE)                                                                  \
    template struct IntervalValue<T>;                                                                                  \
    template struct BASE<T>;                                                                                           \
    T::T()                                                                                                             \
    {                                                                                                                  \
        IntervalImpl::Zero(*this);                                                                                     \
    }                                                                                                                  \
    T::T(const std::string& in_value, bool in_throwOnError)                                                            \
    {                                                                                                                  \
        IntervalImpl::Zero(*this);                                                                                     \
        Set(in_value, in_throwOnError);                                                                                \
    }                                                                                                                  \
    T::T(const drovo_wstring& in_value, bool in_throwOnError)                                                          \
    {                                                                                                                  \
        IntervalImpl::Zero(*this);                                                                                     \
        Set(in_value, in_throwOnError);                                                                                \
    }

// The types without a fraction: the constructor with a leading precision.
#define DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(T)                                                                         \
    DROVO_INTERVAL_DEFINE_SHARED_MEMBERS(T, WholeIntervalValue)                                                        \
    T::T(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision, bool in_throwOnError)                  \
    {                                                                                                                  \
        IntervalImpl::Zero(*this);                                                                                     \
        IntervalImpl::Precisions precisions;                                                                           \
        precisions.Leading = &in_leadingFieldPrecision;                                                                \
        IntervalImpl::Parse(*this, in_value, precisions, in_throwOnError);                                             \
    }

// The multi-field types without a fraction: += and the sort-key constructor that always validates.
#define DROVO_INTERVAL_DEFINE_PLUS_ASSIGN(T)                                                                           \
    T& T::operator+=(const T& in_other)                                                                                \
    {                                                                                                                  \
        IntervalImpl::AddInPlace(*this, in_other);                                                                     \
        return *this;                                                                                                  \
    }

// Makes no Zero call first, unlike the constructors from text, so the object's state rests
// entirely on ReadSortKey. The final true asks it to validate. No length is passed, so the caller
// must supply a complete key for the type. The fraction macro below reuses this one.
#define DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(T)                                                       \
    T::T(const std::uint8_t* in_sortKey)                                                                               \
    {                                                                                                                  \
        IntervalImpl::ReadSortKey(*this, in_sortKey, true);                                                            \
    }

// The types with a fraction: the constructors with precisions and from a sort key.
#define DROVO_INTERVAL_DEFINE_FRACTION_MEMBERS(T)                                                                      \
    DROVO_INTERVAL_DEFINE_SHARED_MEMBERS(T, FractionIntervalValue)                                                     \
    T::T(const drovo_wstring& in_value, std::uint32_t in_leadingPrecision, std::uint32_t in_fractionalPrecision,       \
         bool in_throwOnError)                                                                                         \
    {                                                                                                                  \
        IntervalImpl::Zero(*this);                                                                                     \
        IntervalImpl::Precisions precisions;                                                                           \
        precisions.Leading = &in_leadingPrecision;                                                                     \
        precisions.Fractional = &in_fractionalPrecision;                                                               \
        IntervalImpl::Parse(*this, in_value, precisions, in_throwOnError);                                             \
    }                                                                                                                  \
    DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(T)

#endif
