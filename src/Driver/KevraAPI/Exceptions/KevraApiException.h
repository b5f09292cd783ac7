// The smaller exception family of the REST layer, based on std::exception only: each carries the
// class and function where it was raised and builds its text on demand with What(), which appends
// to the exception's message stream on every call (a second call returns the text twice over).
// what() answers a fixed text that points at What(). Catchers turn What() into a diagnostic.
#ifndef DROVO_DRIVER_KEVRAAPI_EXCEPTIONS_KEVRAAPIEXCEPTION_H
#define DROVO_DRIVER_KEVRAAPI_EXCEPTIONS_KEVRAAPIEXCEPTION_H

#include "Driver/Utils/KCVDatatype.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <sstream>
#include <string>

namespace Drovo::KevraApiExceptions
{
    class KevraApiException : public std::exception
    {
    public:
        KevraApiException(std::string in_className, std::string in_functionName);
        KevraApiException(const KevraApiException& in_other);
        KevraApiException& operator=(const KevraApiException&) = delete;

        const char* what() const noexcept override;

        // "Error thrown in <class>:<function>." appended to the message stream; the stream's text.
        virtual std::string What();

    protected:
        std::ostringstream m_message;

    private:
        std::string m_className;
        std::string m_functionName;
    };

    class KRequestException : public KevraApiException
    {
    public:
        KRequestException(std::string in_className, std::string in_functionName, std::string in_uri,
                          std::string in_parameters, bool in_canRetry);

        std::string What() override;

    private:
        std::string m_parameters;
        std::string m_uri;
        bool m_canRetry;
    };

    class KBadAuthException : public KRequestException
    {
    public:
        KBadAuthException(std::string in_className, std::string in_functionName, std::string in_uri,
                          std::string in_parameters, bool in_canRetry, std::string in_accessToken);

        std::string What() override;

    private:
        std::string m_accessToken;
    };

    class KAvroInvalidCVTypeException : public KevraApiException
    {
    public:
        KAvroInvalidCVTypeException(std::string in_className, std::string in_functionName,
                                    Kevra::CorvalynDatatype in_type);

        std::string What() override;

    private:
        Kevra::KCVDatatype m_type;
    };

    class KHighThroughputResponseCacheInitException : public KevraApiException
    {
    public:
        static constexpr std::uint32_t NO_COLUMN = std::numeric_limits<std::uint32_t>::max();

        KHighThroughputResponseCacheInitException(std::string in_className, std::string in_functionName,
                                                  std::uint32_t in_columnIndex, std::string in_reason);

        std::string What() override;

    private:
        std::uint32_t m_columnIndex;
        std::string m_reason;
    };
}

#endif
