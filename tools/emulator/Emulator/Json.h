/*
 * Builds one JSON text in memory through chained calls: every writing method forwards to a
 * RapidJSON writer and returns the object itself, so an answer reads as one expression. Tokens
 * land in call order, so the caller pairs Object with End and Array with EndArray, and writes a
 * key before each value inside an object. Text copies out what has been written so far, so it is
 * called once the root value is closed.
 */
#pragma once
// Compact JSON writing for answers, over RapidJSON's writer (escaping included).

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Drovo::Emulator
{

    class JsonOut
    {
    public:
        JsonOut() : m_writer(m_buffer) {}
        JsonOut& Object()
        {
            m_writer.StartObject();
            return *this;
        }
        JsonOut& End()
        {
            m_writer.EndObject();
            return *this;
        }
        JsonOut& Array()
        {
            m_writer.StartArray();
            return *this;
        }
        JsonOut& EndArray()
        {
            m_writer.EndArray();
            return *this;
        }
        JsonOut& Key(std::string_view key)
        {
            m_writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
            return *this;
        }
        JsonOut& String(std::string_view text)
        {
            m_writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
            return *this;
        }
        JsonOut& Bool(bool value)
        {
            m_writer.Bool(value);
            return *this;
        }
        JsonOut& Int(std::int64_t value)
        {
            m_writer.Int64(value);
            return *this;
        }
        JsonOut& Null()
        {
            m_writer.Null();
            return *this;
        }
        /// Already-formed JSON (pre-rendered rows).
        JsonOut& Raw(std::string_view json, rapidjson::Type type)
        {
            // The text is copied in unescaped and unchecked, so it must be one complete JSON
            // value.
            m_writer.RawValue(json.data(), json.size(), type);
            return *this;
        }
        JsonOut& Member(std::string_view key, std::string_view text) { return Key(key).String(text); }
        // Needed for literals: without it, a const char* would rather convert to bool than to
        // string_view, and Member("state", "DONE") would write true.
        JsonOut& Member(std::string_view key, const char* text) { return Key(key).String(text); }
        JsonOut& Member(std::string_view key, const std::string& text) { return Key(key).String(text); }
        JsonOut& Member(std::string_view key, bool value) { return Key(key).Bool(value); }
        JsonOut& Member(std::string_view key, std::int64_t value) { return Key(key).Int(value); }
        std::string Text() const { return std::string(m_buffer.GetString(), m_buffer.GetSize()); }

    private:
        // Declared before the writer, whose constructor is given this buffer.
        rapidjson::StringBuffer m_buffer;
        rapidjson::Writer<rapidjson::StringBuffer> m_writer;
    };

} // namespace Drovo::Emulator
