// ParserContext: reads one XML message file incrementally with expat.
//
// Format: a root "Messages" holding "Package" elements (attributes
// "DefaultComponent" and "ID", both required) holding "Error" elements
// (attributes "Key" and "NativeErrorCode" required, "Component" and "Params"
// optional) whose character content is the message text. Each message goes
// to the sink as "[component] (code) text" (the prefix only when asked for);
// the sink may pause the parse, and the next ParseXMLFile resumes it.
//
// Anything else inside "Messages" or "Package", an element inside "Error", a
// missing attribute, a document type declaration (external or internal
// entities are never expanded) or malformed XML stops the parse: the pass
// raises std::runtime_error and the context is left STOPPED.
// One thread at a time.
#ifndef DROVO_DSI_PARSERCONTEXT_H
#define DROVO_DSI_PARSERCONTEXT_H

#include "DSI/Messages/IMessageSink.h"
#include "Support/AutoPtr.h"
#include "Support/IFile.h"
#include "Support/drovo_wstring.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct XML_ParserStruct;

namespace Drovo::DSI
{

    class ParserContext
    {
    public:
        static constexpr std::size_t BUFFER_SIZE = 8192;

        enum ParserState : std::int32_t
        {
            NO_TAG = 0,
            MESSAGES_TAG = 1,
            PACKAGE_TAG = 2,
            ERROR_TAG = 3,
            STOPPED = 4
        };

        // Takes the open file over and reads its first buffer. Raises DSIException
        // when no parser can be created and std::runtime_error ("Error message
        // file was empty.") for an empty file. in_componentNames may be null and
        // must outlive the context.
        ParserContext(Support::AutoPtr<Support::IFile> in_file, const ComponentNameMap* in_componentNames,
                      bool in_addComponentPrefix);

        ~ParserContext();

        ParserContext(const ParserContext&) = delete;
        ParserContext& operator=(const ParserContext&) = delete;

        // True when the pass paused at the sink's request, false once the whole
        // file has been parsed (also for every later call). Raises
        // std::runtime_error for a bad file.
        bool ParseXMLFile(IMessageSink& in_sink);

        // The parse ends with an error at the current handler.
        void StopParser();

        // The parse pauses after the current handler; ParseXMLFile resumes it.
        void SuspendParser();

        // expat's current line, -1 once STOPPED.
        std::int64_t GetCurrentLineNumber() const;

        ParserState GetState() const { return m_state; }

        // The file's name as UTF-8, for log lines.
        std::string GetFileName() const;

        // expat callbacks (user data is the context).
        static void StartElementHandler(void* in_userData, const char* in_name, const char** in_attributes);
        static void EndElementHandler(void* in_userData, const char* in_name);
        static void CharacterDataHandler(void* in_userData, const char* in_data, int in_length);
        static void StartDoctypeDeclHandler(void* in_userData, const char* in_doctypeName, const char* in_sysid,
                                            const char* in_pubid, int in_hasInternalSubset);

    private:
        class AutoSetter;

        void FillBuffer();
        void OnStartElement(const char* in_name, const char** in_attributes);
        void OnEndElement(const char* in_name);
        void OnCharacterData(const char* in_data, int in_length);
        void OnDoctype();
        void ProcessPackage(const char** in_attributes);
        void ProcessError(const char** in_attributes);
        void OnMissingAttribute(const char* in_function, const char* in_element, const char* in_attribute);
        void OnUnexpectedElement(const char* in_name, const char* in_parent);
        void DeliverMessage();

        Support::AutoPtr<Support::IFile> m_file;
        char m_buffer[BUFFER_SIZE];
        std::size_t m_bufferFilled;
        bool m_isFileDone;
        IMessageSink* m_sink;
        ParserState m_state;
        std::int32_t m_componentId;
        Support::drovo_wstring m_packageDefaultComponent;
        Support::drovo_wstring m_messageKey;
        std::int32_t m_nativeErrorCode;
        Support::drovo_wstring m_errorComponent;
        std::uint16_t m_paramCount;
        std::string m_characterData;
        const ComponentNameMap* m_componentNames;
        bool m_addComponentPrefix;
        XML_ParserStruct* m_parser;
        bool m_isSuspended;
        bool m_isStopped;
        bool m_sawPackage;
    };

} // namespace Drovo::DSI

#endif
