// A service-account key whose private key is encrypted PEM under a pass phrase, made from a key
// file in the clear (the emulator's).
#ifndef DROVO_TESTS_DRIVER_KEVRAAPI_AUTHENTICATION_ENCRYPTEDKEY_H
#define DROVO_TESTS_DRIVER_KEVRAAPI_AUTHENTICATION_ENCRYPTEDKEY_H

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace DrovoTest
{
    // The key file's JSON text with "private_key" re-written as encrypted PKCS#8 PEM.
    inline std::string EncryptedKeyText(const std::string& in_keyFile, const std::string& in_phrase)
    {
        std::ifstream file(in_keyFile);
        std::stringstream json;
        json << file.rdbuf();
        rapidjson::Document document;
        document.Parse(json.str().c_str());
        const std::string pem = document["private_key"].GetString();
        // The BIO reads pem's bytes in place without copying them, so pem must stay alive and
        // unchanged until BIO_free.
        BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        if (nullptr == key)
        {
            throw std::runtime_error("the key file holds no readable private key");
        }
        BIO* out = BIO_new(BIO_s_mem());
        // The phrase goes in with its explicit length, so OpenSSL needs no password callback.
        // PEM_write_bio_PKCS8PrivateKey returns 1 on success. The key is freed before that result
        // is checked, so neither way out has to release it.
        const int written = PEM_write_bio_PKCS8PrivateKey(out, key, EVP_aes_256_cbc(), in_phrase.c_str(),
                                                          static_cast<int>(in_phrase.size()), nullptr, nullptr);
        EVP_PKEY_free(key);
        if (1 != written)
        {
            BIO_free(out);
            throw std::runtime_error("the private key could not be encrypted");
        }
        // BIO_get_mem_data hands out a pointer into the BIO's own buffer, with no terminator.
        // SetString is therefore given the length and the document's allocator, which makes it
        // copy the bytes, and BIO_free must come after that copy.
        char* data = nullptr;
        const long length = BIO_get_mem_data(out, &data);
        document["private_key"].SetString(data, static_cast<rapidjson::SizeType>(length), document.GetAllocator());
        BIO_free(out);
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        // The whole document is written out again, so the other members of the key file keep their
        // values and only the whitespace between them is lost.
        document.Accept(writer);
        return text.GetString();
    }
}

#endif
