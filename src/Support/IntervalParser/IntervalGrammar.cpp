// The grammar of interval literals, parsed the way an LALR(1) parser with default reductions
// parses it:
//
//   stmt               : (empty) | stmt literal EOL
//   literal            : INTERVAL sign string qualifier | '{' INTERVAL sign string qualifier '}'
//   sign               : '+' | '-' | (empty)
//   qualifier          : single_field | start_field TO end_field
//   single_field       : non_second leading_opt | SECOND seconds_opt
//   start_field        : non_second leading_opt
//   end_field          : non_second | SECOND fractional_opt
//   leading_opt        : '(' PRECISION ')' | (empty)
//   fractional_opt     : '(' PRECISION ')' | (empty)
//   seconds_opt        : '(' PRECISION ')' | '(' PRECISION ',' PRECISION ')' | (empty)
//   non_second         : YEAR | MONTH | DAY | HOUR | MINUTE
//
// Default reductions decide how much is read: a state whose only choice is a reduction reduces
// without reading, and an optional part reduces to empty on any token that cannot start it. So
// a complete literal ends the parse as soon as it is recognised; what follows it is examined
// only where a '(' or TO may continue a field. Actions run at each reduction, so on a syntax
// error the result keeps what was reduced before it.
#include "Support/IntervalParser/IntervalParser.h"

#include "Support/DrovoAbort.h"
#include "Support/IntervalParser/IntervalScanner.h"

namespace Drovo::Support
{
    namespace
    {
        enum ParseResult : int
        {
            PARSE_ACCEPTED = 0,
            PARSE_SYNTAX_ERROR = 1
        };

        bool IsNonSecondField(std::int32_t in_code)
        {
            return (YEAR_T == in_code) || (MONTH_T == in_code) || (DAY_T == in_code) || (HOUR_T == in_code) ||
                   (MINUTE_T == in_code);
        }

        // The qualifier code of a field token.
        std::int32_t FieldCode(std::int32_t in_token)
        {
            switch (in_token)
            {
                case YEAR_T:
                    return INTERVAL_QUALIFIER_YEAR;
                case MONTH_T:
                    return INTERVAL_QUALIFIER_MONTH;
                case DAY_T:
                    return INTERVAL_QUALIFIER_DAY;
                case HOUR_T:
                    return INTERVAL_QUALIFIER_HOUR;
                case MINUTE_T:
                    return INTERVAL_QUALIFIER_MINUTE;
                case SECOND_T:
                    return INTERVAL_QUALIFIER_SECOND;
                default:
                    DROVO_INVALID_ENUM(in_token);
            }
        }

        struct FieldPair
        {
            std::int32_t Start;
            std::int32_t End;
            std::int32_t Code;
        };

        constexpr FieldPair FIELD_PAIRS[] = {
            {INTERVAL_QUALIFIER_YEAR, INTERVAL_QUALIFIER_MONTH, INTERVAL_QUALIFIER_YEAR_TO_MONTH},
            {INTERVAL_QUALIFIER_DAY, INTERVAL_QUALIFIER_HOUR, INTERVAL_QUALIFIER_DAY_TO_HOUR},
            {INTERVAL_QUALIFIER_DAY, INTERVAL_QUALIFIER_MINUTE, INTERVAL_QUALIFIER_DAY_TO_MINUTE},
            {INTERVAL_QUALIFIER_DAY, INTERVAL_QUALIFIER_SECOND, INTERVAL_QUALIFIER_DAY_TO_SECOND},
            {INTERVAL_QUALIFIER_HOUR, INTERVAL_QUALIFIER_MINUTE, INTERVAL_QUALIFIER_HOUR_TO_MINUTE},
            {INTERVAL_QUALIFIER_HOUR, INTERVAL_QUALIFIER_SECOND, INTERVAL_QUALIFIER_HOUR_TO_SECOND},
            {INTERVAL_QUALIFIER_MINUTE, INTERVAL_QUALIFIER_SECOND, INTERVAL_QUALIFIER_MINUTE_TO_SECOND},
        };
        static_assert(7 == sizeof(FIELD_PAIRS) / sizeof(FIELD_PAIRS[0]), "the seven valid field ranges");

        // Every pair that is not a valid range (MONTH TO anything, a field to itself, a smaller
        // field to a larger one) has no code of its own.
        std::int32_t PairCode(std::int32_t in_start, std::int32_t in_end)
        {
            for (const FieldPair& pair : FIELD_PAIRS)
            {
                if ((pair.Start == in_start) && (pair.End == in_end))
                {
                    return pair.Code;
                }
            }
            return INTERVAL_QUALIFIER_NONE;
        }

        class Grammar
        {
        public:
            explicit Grammar(IntervalParser& io_parser)
                : m_parser(io_parser), m_scanner(io_parser.GetScanner()), m_data(io_parser.GetIntervalData())
            {
            }

            int Run()
            {
                // stmt: (empty) reduces before anything is read.
                const std::int32_t first = Peek().Code;
                if (INTERVAL_TOKEN_END == first)
                {
                    return PARSE_ACCEPTED;
                }
                const bool braced = ('{' == first);
                if (braced)
                {
                    Consume();
                }
                if (!Expect(INTERVAL_T) || !Sign() || !String() || !Qualifier())
                {
                    return SyntaxError();
                }
                if (braced && !Expect('}'))
                {
                    return SyntaxError();
                }
                // literal reduces at once and ends the parse: the stmt with EOL never completes.
                return PARSE_ACCEPTED;
            }

        private:
            const IntervalToken& Peek()
            {
                if (!m_hasLookahead)
                {
                    m_scanner.NextToken(m_lookahead);
                    m_hasLookahead = true;
                }
                return m_lookahead;
            }

            void Consume() { m_hasLookahead = false; }

            bool Expect(std::int32_t in_code)
            {
                if (Peek().Code != in_code)
                {
                    return false;
                }
                Consume();
                return true;
            }

            int SyntaxError()
            {
                m_parser.AddErrorMessage("syntax error");
                return PARSE_SYNTAX_ERROR;
            }

            bool Sign()
            {
                const std::int32_t code = Peek().Code;
                if (('+' == code) || ('-' == code))
                {
                    Consume();
                }
                // Empty on any other token: the quoted text is checked next.
                m_data.IsNegative = ('-' == code);
                return true;
            }

            bool String()
            {
                if (INTERVALVALUE_T != Peek().Code)
                {
                    return false;
                }
                const std::string& text = m_lookahead.Text;
                DROVO_ASSERT((text.size() >= 2) && ('\'' == text.front()) && ('\'' == text.back()));
                m_data.IntervalString.assign(text, 1, text.size() - 2);
                Consume();
                return true;
            }

            bool Qualifier()
            {
                const std::int32_t field = Peek().Code;
                if (SECOND_T == field)
                {
                    Consume();
                    if (!SecondsPrecisions())
                    {
                        return false;
                    }
                    m_data.IntervalType = INTERVAL_QUALIFIER_SECOND;
                    return true;
                }
                if (!IsNonSecondField(field))
                {
                    return false;
                }
                Consume();
                if (!LeadingPrecision())
                {
                    return false;
                }
                if (TO_T != Peek().Code)
                {
                    m_data.IntervalType = FieldCode(field);
                    return true;
                }
                Consume();
                const std::int32_t endField = Peek().Code;
                if (IsNonSecondField(endField))
                {
                    Consume();
                }
                else if (SECOND_T == endField)
                {
                    Consume();
                    if (!FractionalPrecision())
                    {
                        return false;
                    }
                }
                else
                {
                    return false;
                }
                m_data.IntervalType = PairCode(FieldCode(field), FieldCode(endField));
                return true;
            }

            // '(' PRECISION ')': the number, or false on a syntax error; no '(' is no number.
            bool ParenthesisedNumber(bool& out_present, std::int32_t& out_number)
            {
                out_present = false;
                if ('(' != Peek().Code)
                {
                    return true;
                }
                Consume();
                if (PRECISION_T != Peek().Code)
                {
                    return false;
                }
                out_number = m_lookahead.Number;
                Consume();
                if (!Expect(')'))
                {
                    return false;
                }
                out_present = true;
                return true;
            }

            bool LeadingPrecision()
            {
                bool present = false;
                std::int32_t number = 0;
                if (!ParenthesisedNumber(present, number))
                {
                    return false;
                }
                m_data.LeadingPrecision = present ? number : INTERVAL_DEFAULT_LEADING_PRECISION;
                m_data.HasLeadingPrecision = present;
                m_data.FractionalPrecision = 0;
                m_data.HasFractionalPrecision = false;
                return true;
            }

            bool FractionalPrecision()
            {
                bool present = false;
                std::int32_t number = 0;
                if (!ParenthesisedNumber(present, number))
                {
                    return false;
                }
                m_data.FractionalPrecision =
                    present ? static_cast<std::int16_t>(number) : INTERVAL_DEFAULT_FRACTIONAL_PRECISION;
                m_data.HasFractionalPrecision = present;
                return true;
            }

            bool SecondsPrecisions()
            {
                if ('(' != Peek().Code)
                {
                    m_data.LeadingPrecision = INTERVAL_DEFAULT_LEADING_PRECISION;
                    m_data.FractionalPrecision = INTERVAL_DEFAULT_FRACTIONAL_PRECISION;
                    m_data.HasLeadingPrecision = false;
                    m_data.HasFractionalPrecision = false;
                    return true;
                }
                Consume();
                if (PRECISION_T != Peek().Code)
                {
                    return false;
                }
                const std::int32_t leading = m_lookahead.Number;
                Consume();
                if (',' == Peek().Code)
                {
                    Consume();
                    if (PRECISION_T != Peek().Code)
                    {
                        return false;
                    }
                    const std::int32_t fractional = m_lookahead.Number;
                    Consume();
                    if (!Expect(')'))
                    {
                        return false;
                    }
                    m_data.LeadingPrecision = leading;
                    m_data.FractionalPrecision = static_cast<std::int16_t>(fractional);
                    m_data.HasLeadingPrecision = true;
                    m_data.HasFractionalPrecision = true;
                    return true;
                }
                if (!Expect(')'))
                {
                    return false;
                }
                m_data.LeadingPrecision = leading;
                m_data.FractionalPrecision = INTERVAL_DEFAULT_FRACTIONAL_PRECISION;
                m_data.HasLeadingPrecision = true;
                m_data.HasFractionalPrecision = false;
                return true;
            }

            IntervalParser& m_parser;
            IntervalScanner& m_scanner;
            IntervalData& m_data;
            IntervalToken m_lookahead;
            bool m_hasLookahead = false;
        };
    }

    int drovo_interval_parser_parse(IntervalParser* io_parser)
    {
        DROVO_ASSERT(io_parser);
        Grammar grammar(*io_parser);
        return grammar.Run();
    }
}
