// Decimal text to the nearest IEEE 754 double, ties to even, whatever the number of digits.
//
// Accepted: leading blanks (space, \t, \n, \v, \f, \r), an optional sign, digits with an
// optional '.', at least one digit, then an optional exponent ('e'/'E', optional sign, digits;
// an 'e' without digits is left unread; an exponent of more than eight significant digits or of
// 20000 or more counts as 19999). No hexadecimal, infinity or NaN words.
// Overflow gives an infinity and underflow a zero, both with the text's sign; "-0" is -0.0.
// No number: 0.0 and *out_end is the start of the text. errno is never touched.
// Thread-safe.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CORRECTLYROUNDEDSTRTODOUBLE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CORRECTLYROUNDEDSTRTODOUBLE_H

namespace Drovo::Support
{
    // in_text is NUL-terminated; out_end (may be null) receives the position after the number.
    double CorrectlyRoundedStrToDouble(const char* in_text, const char** out_end = nullptr);

    // The same conversion under the name some callers use.
    inline double CorrectlyRoundedStringToDouble(const char* in_text, const char** out_end = nullptr)
    {
        return CorrectlyRoundedStrToDouble(in_text, out_end);
    }
}

#endif
