#include "Driver/Utils/KStatementPatterns.h"

#include "Driver/Utils/KClassifierVocabulary.h"

namespace Drovo::Kevra
{
    namespace
    {
        using namespace ClassifierVocabulary;

        template <typename TKeywords>
        void Append(const TKeywords& in_keywords, std::vector<std::string>& io_keywords)
        {
            for (const std::string_view keyword : in_keywords)
            {
                io_keywords.emplace_back(keyword);
            }
        }

        std::vector<std::string> Keywords(void (*in_get)(std::vector<std::string>&))
        {
            std::vector<std::string> keywords;
            in_get(keywords);
            return keywords;
        }
    }

    void WriteTempFunctionPrefix(std::ostream& out_stream)
    {
        out_stream << STATEMENT_PREFIX << "("
                   << "(" << FILLER << ")(?i)"
                   << "CREATE" << FILLER << "(" << TEMPORARY << ")" << FILLER << FUNCTION << "(?s).*?;" << FILLER
                   << ")*+" << FILLER;
    }

    void GetDDLKeywords(std::vector<std::string>& io_keywords)
    {
        Append(DDL_KEYWORDS, io_keywords);
    }

    void GetDMLKeywords(std::vector<std::string>& io_keywords)
    {
        Append(DML_KEYWORDS, io_keywords);
    }

    void GetScriptKeywords(std::vector<std::string>& io_keywords)
    {
        Append(SCRIPT_KEYWORDS, io_keywords);
    }

    void WriteKeywordGroup(std::ostream& out_stream, const std::vector<std::string>& in_keywords)
    {
        out_stream << "(";
        for (std::size_t i = 0; i < in_keywords.size(); ++i)
        {
            out_stream << ((0 == i) ? "" : "|") << in_keywords[i];
        }
        out_stream << ")";
    }

    void WriteDDLPattern(std::ostream& out_stream)
    {
        WriteTempFunctionPrefix(out_stream);
        out_stream << "(";
        WriteKeywordGroup(out_stream, Keywords(&GetDDLKeywords));
        out_stream << ")" << FILLER;
    }

    void WriteDMLPattern(std::ostream& out_stream)
    {
        WriteTempFunctionPrefix(out_stream);
        out_stream << "(";
        WriteKeywordGroup(out_stream, Keywords(&GetDMLKeywords));
        out_stream << ")" << FILLER;
    }

    void WriteScriptPattern(std::ostream& out_stream)
    {
        out_stream << "(";
        WriteTempFunctionPrefix(out_stream);
        WriteKeywordGroup(out_stream, Keywords(&GetScriptKeywords));
        out_stream << ")"
                   << "|"
                   << "(";
        WriteTempFunctionPrefix(out_stream);
        out_stream << NEXT_STATEMENT << "((" << QUERY_KEYWORDS[0] << "|" << QUERY_KEYWORDS[1] << ")|";
        WriteKeywordGroup(out_stream, Keywords(&GetDDLKeywords));
        out_stream << "|";
        WriteKeywordGroup(out_stream, Keywords(&GetDMLKeywords));
        out_stream << "|";
        WriteKeywordGroup(out_stream, Keywords(&GetScriptKeywords));
        out_stream << "))";
    }
}
