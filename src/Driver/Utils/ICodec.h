// ICodec: protects the secrets a data source stores under "<key>_Enc" and turns a stored text back
// into its plain value; also plain base64 coding. Codecs never change after construction and may
// be used from several threads at once. ICodec::IFactory builds codecs of one configuration.
#ifndef DROVO_DRIVER_UTILS_ICODEC_H
#define DROVO_DRIVER_UTILS_ICODEC_H

#include <memory>
#include <string>

namespace Drovo::Kevra
{
    class ICodec
    {
    public:
        class IFactory
        {
        public:
            virtual ~IFactory() = default;
            virtual std::shared_ptr<ICodec> CreateCodec() = 0;
        };

        virtual ~ICodec() = default;

        // Standard base64 ("+", "/", "=" padding, no line breaks) to bytes; a character outside the
        // alphabet raises "KInvalidBase64".
        virtual std::string DecodeBase64(const std::string& in_text) const = 0;
        virtual std::string EncodeBase64(const std::string& in_bytes) const = 0;

        // The plain text of a stored text; an empty stored text gives an empty result. A text that
        // cannot be decoded raises the codec's error.
        virtual std::string Decode(const std::string& in_stored) = 0;
        // The stored text of a plain text; an empty plain text gives an empty result.
        virtual std::string Encode(const std::string& in_plain) = 0;
    };
}

#endif
