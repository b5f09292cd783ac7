/*
 * Turns one message file into a series of calls on a sink, feeding expat one buffer at a time and
 * tracking the open element in a small state machine. ParseXMLFile is the loop: it hands a buffer
 * to expat or resumes a paused one, and expat calls the static handlers, which go through
 * RunHandler to the member functions that gather a message and deliver it at its end tag. A
 * failure inside a handler becomes a stop request, which the loop then sees as an expat error and
 * raises as an exception. Element state and partly gathered text stay in the context between
 * passes, so a pause can fall in the middle of a buffer and parsing still goes on from there.
 */
#include "DSI/Messages/ParserContext.h"

#include "DSI/Core/DSIDriverServices.h"
#include "DSI/Exceptions/DSIException.h"
#include "Support/DrovoAbort.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Tools/trace.h"

#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <memory>
#include <stdexcept>

namespace Drovo::DSI
{

    using Support::drovo_wstring;

    namespace
    {

        constexpr const char* PARSER_CONTEXT_LOG_NAMESPACE = "Drovo::DSI";
        constexpr const char* PARSER_CONTEXT_LOG_CLASS = "ParserContext";

        // Tag names are compared with strcmp, so case matters. The parser is made without
        // namespace processing, so a prefixed tag such as "x:Messages" does not match either.
        constexpr const char* ELEMENT_MESSAGES = "Messages";
        constexpr const char* ELEMENT_PACKAGE = "Package";
        constexpr const char* ELEMENT_ERROR = "Error";

        // expat's attribute list: a null-terminated run of name and value pairs.
        class ExpatMap
        {
        public:
            // Only the pointer is kept. expat owns the array and its strings just for the length
            // of the handler call, so values that are needed later must be copied or converted
            // before the handler returns.
            explicit ExpatMap(const char** in_attributes) : m_attributes(in_attributes)
            {
                DROVO_ASSERT(nullptr != in_attributes);
            }

            // The value of the attribute, or null.
            const char* Find(const char* in_name) const
            {
                // Names sit at even positions and values right after them, hence the step of two.
                // With {"Key", "K1", "NativeErrorCode", "7", null}, looking for "NativeErrorCode"
                // tests positions 0 and 2 and returns position 3, "7".
                for (const char** attribute = m_attributes; nullptr != attribute[0]; attribute += 2)
                {
                    if (0 == std::strcmp(attribute[0], in_name))
                    {
                        return attribute[1];
                    }
                }
                return nullptr;
            }

        private:
            const char** m_attributes;
        };

        // Lets a unique_ptr own the parser while the constructor can still throw; a destructor
        // does not run for an object whose constructor failed.
        struct ParserDeleter
        {
            void operator()(XML_ParserStruct* in_parser) const { XML_ParserFree(in_parser); }
        };

    } // namespace

    // Installs the sink of one parse pass and removes it on every way out.
    class ParserContext::AutoSetter
    {
    public:
        AutoSetter(ParserContext& io_context, IMessageSink& in_sink) : m_context(io_context)
        {
            // A set sink here would mean that a pass was started from inside another one on the
            // same context, for example from OnMessage. expat cannot be re-entered that way.
            DROVO_ASSERT(nullptr == m_context.m_sink);
            m_context.m_sink = &in_sink;
        }

        ~AutoSetter()
        {
            DROVO_ASSERT(nullptr != m_context.m_sink);
            m_context.m_sink = nullptr;
        }

        AutoSetter(const AutoSetter&) = delete;
        AutoSetter& operator=(const AutoSetter&) = delete;

    private:
        ParserContext& m_context;
    };

    // Sets up the parser completely before the first read, and reads the first buffer here so that
    // ParseXMLFile can start by parsing. Until the release at the end the parser belongs to the
    // local unique_ptr, and m_parser merely borrows it.
    ParserContext::ParserContext(Support::AutoPtr<Support::IFile> in_file, const ComponentNameMap* in_componentNames,
                                 bool in_addComponentPrefix)
        : m_file(std::move(in_file)), m_bufferFilled(0), m_isFileDone(false), m_sink(nullptr), m_state(NO_TAG),
          m_componentId(0), m_nativeErrorCode(0), m_paramCount(0), m_componentNames(in_componentNames),
          m_addComponentPrefix(in_addComponentPrefix), m_parser(nullptr), m_isSuspended(false), m_isStopped(false),
          m_sawPackage(false)
    {
        DROVO_ASSERT(!m_file.IsNull());

        // A null encoding lets expat choose it from the document itself, with UTF-8 as the
        // default. The handlers receive UTF-8 whatever the file uses, which is why their text goes
        // through CreateFromUTF8.
        std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
        if (!parser)
        {
            DROVO_THROW(DSIException(true,
                                     drovo_wstring("Cannot create XML parser (XML_ParserCreate() returned NULL)."),
                                     DSI_INVALID_ERRORCODE));
        }
        // The static handlers get this pointer back as in_userData. The context must therefore
        // stay at the same address for as long as the parser lives, which the deleted copy
        // operations help to ensure.
        XML_SetUserData(parser.get(), this);
        XML_SetElementHandler(parser.get(), &ParserContext::StartElementHandler, &ParserContext::EndElementHandler);
        XML_SetCharacterDataHandler(parser.get(), &ParserContext::CharacterDataHandler);
        // Message files are plain documents: no document type, no entity of any
        // kind is ever read from outside or expanded.
        XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetStartDoctypeDeclHandler(parser.get(), &ParserContext::StartDoctypeDeclHandler);
        m_parser = parser.get();

        // Set before the first FillBuffer, so that the mode already covers that read.
        m_file->SetErrorMode(Support::ERRORMODE_THROW);
        FillBuffer();
        if (0 == m_bufferFilled)
        {
            ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS, "ParserContext",
                                         "Error message file '%s' was empty.", GetFileName().c_str());
            m_parser = nullptr;
            throw std::runtime_error("Error message file was empty.");
        }
        // Nothing below can throw, so ownership passes to the context and the destructor frees the
        // parser from now on.
        parser.release();
    }

    // A context may be destroyed while its parse is paused, which is normal when the caller has
    // found its message and needs no more, but not during a pass, when the sink is still set.
    ParserContext::~ParserContext()
    {
        DROVO_ASSERT(nullptr == m_sink);
        if (nullptr != m_parser)
        {
            // The flag can still be set after a resumed final buffer has been parsed to its end.
            // expat then refuses the stop because it has already finished, and the result is
            // ignored.
            if (m_isSuspended)
            {
                XML_StopParser(m_parser, XML_FALSE);
            }
            XML_ParserFree(m_parser);
        }
    }

    std::string ParserContext::GetFileName() const
    {
        return m_file->GetName().GetAsUTF8();
    }

    std::int64_t ParserContext::GetCurrentLineNumber() const
    {
        // STOPPED is set only after expat has returned to ParseXMLFile, so handlers that log a
        // line number get a real line and not -1.
        if (STOPPED == m_state)
        {
            return -1;
        }
        return static_cast<std::int64_t>(XML_GetCurrentLineNumber(m_parser));
    }

    // Loads the next block and finds out whether it is the last. A full first read leaves the end
    // of the file open; a short one is followed by a second read to look for it. A file of 10000
    // bytes gives 8192, then 1808, and the extra read returns 0, so the second block is marked
    // final. A file of exactly 8192 bytes needs a third step: the next call reads 0 and yields an
    // empty final block.
    void ParserContext::FillBuffer()
    {
        DROVO_ASSERT(!m_isFileDone);
        const std::int64_t count = m_file->Read(m_buffer, static_cast<std::int64_t>(BUFFER_SIZE));
        DROVO_ASSERT(0 <= count);
        if (0 == count)
        {
            m_bufferFilled = 0;
            m_isFileDone = true;
        }
        else
        {
            DROVO_ASSERT(count <= static_cast<std::int64_t>(BUFFER_SIZE));
            m_bufferFilled = static_cast<std::size_t>(count);
            if (m_bufferFilled < BUFFER_SIZE)
            {
                const std::int64_t free = static_cast<std::int64_t>(BUFFER_SIZE - m_bufferFilled);
                const std::int64_t more = m_file->Read(m_buffer + m_bufferFilled, free);
                DROVO_ASSERT((0 <= more) && (more <= free));
                if (0 == more)
                {
                    m_isFileDone = true;
                }
                else
                {
                    // Two short reads in a row do not prove the end of the file. The block is
                    // passed on as it is, possibly not full, and the next call reads further.
                    m_bufferFilled += static_cast<std::size_t>(more);
                }
            }
        }
        // The end can be known while the last block is still unparsed; closing the file is fine
        // then, since the remaining data is already in m_buffer.
        if (m_isFileDone)
        {
            m_file->Close();
        }
    }

    // Runs until the sink asks for a pause, the document ends or an error occurs. After an error
    // the state is STOPPED, so a later call returns false and does not raise the error again; a
    // caller that needs it again has to remember it.
    bool ParserContext::ParseXMLFile(IMessageSink& in_sink)
    {
        AutoSetter setter(*this, in_sink);
        if (STOPPED == m_state)
        {
            return false;
        }
        while (STOPPED != m_state)
        {
            // A file whose size is a multiple of the buffer ends with an empty
            // final block; feeding it completes the document.
            const XML_Status status = m_isSuspended ? XML_ResumeParser(m_parser)
                                                    : XML_Parse(m_parser, m_buffer, static_cast<int>(m_bufferFilled),
                                                                m_isFileDone ? XML_TRUE : XML_FALSE);
            // OK means that the whole buffer has been consumed, and only then may it be refilled.
            // SUSPENDED means that part of it is still waiting inside expat, so m_buffer is left
            // alone until a resume has finished it.
            switch (status)
            {
                case XML_STATUS_ERROR:
                {
                    const XML_Error error = XML_GetErrorCode(m_parser);
                    // Taken straight from expat and before the state changes, because
                    // GetCurrentLineNumber would give -1 once the state is STOPPED.
                    const unsigned long long line = XML_GetCurrentLineNumber(m_parser);
                    // Set before the throw, so that no later call feeds a parser that has failed.
                    // Stop requests made by the handlers end up here too, since expat reports an
                    // aborted parse as an error.
                    m_state = STOPPED;
                    ERROR_LOG_SWALLOW_EXCEPTIONS(
                        DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS, "ParseXMLFile",
                        "Parsing error occurred at line %llu of file \"%s\": (%d) %s", line, GetFileName().c_str(),
                        static_cast<int>(error), XML_ErrorString(error));
                    throw std::runtime_error("XML_Parse() failed while parsing error message file.");
                }
                case XML_STATUS_SUSPENDED:
                    m_isSuspended = true;
                    m_isStopped = false;
                    return true;
                case XML_STATUS_OK:
                    m_isStopped = false;
                    if (!m_isFileDone)
                    {
                        FillBuffer();
                        // The new block has to go in through XML_Parse. With the flag still set,
                        // the loop would try to resume a parser that is not suspended, and expat
                        // would report an error.
                        m_isSuspended = false;
                    }
                    else
                    {
                        m_state = STOPPED;
                        // Well-formed XML is not enough: a file holding just an empty "Messages"
                        // element gets this far without an expat error and is refused here.
                        if (!m_sawPackage)
                        {
                            throw std::runtime_error("Error message file contained no package tag.");
                        }
                    }
                    break;
            }
        }
        return false;
    }

    // Meant to be called from within a handler. It throws nothing to signal the failure itself:
    // XML_Parse or XML_ResumeParser returns an error afterwards, and ParseXMLFile raises it.
    void ParserContext::StopParser()
    {
        if (!m_isStopped)
        {
            const XML_Status status = XML_StopParser(m_parser, XML_FALSE);
            if (XML_STATUS_OK != status)
            {
                Support::drovo_trace(1, __func__, __FILE__, __LINE__, "Unexpected result from XML_StopParser: %d",
                                     static_cast<int>(status));
            }
            // An aborted parse cannot be resumed, so FillBuffer is not reached again and the file
            // is no longer needed.
            m_file->Close();
            // Makes a repeated request do nothing and tells the static handlers to drop further
            // events.
            m_isStopped = true;
        }
    }

    // Leaves m_isStopped unset, unlike StopParser, so that events after the pause are handled as
    // usual. m_isSuspended is not set here but in ParseXMLFile, once expat confirms the pause.
    void ParserContext::SuspendParser()
    {
        const XML_Status status = XML_StopParser(m_parser, XML_TRUE);
        if (XML_STATUS_OK != status)
        {
            DROVO_ABORT("XML_StopParser(%p, 1) failed: %d", static_cast<void*>(m_parser), static_cast<int>(status));
        }
    }

    // Moves one level down per accepted element: NO_TAG, MESSAGES_TAG, PACKAGE_TAG, ERROR_TAG.
    // OnEndElement takes the same steps back, so the state alone stands for the nesting depth and
    // no stack is needed.
    void ParserContext::OnStartElement(const char* in_name, const char** in_attributes)
    {
        DROVO_ASSERT(nullptr != in_name);
        switch (m_state)
        {
            case NO_TAG:
                if (0 == std::strcmp(in_name, ELEMENT_MESSAGES))
                {
                    m_state = MESSAGES_TAG;
                }
                // Another root element is passed over without a state change. Its end tag then
                // meets NO_TAG in OnEndElement, and the parse fails there.
                return;
            case MESSAGES_TAG:
                if (0 == std::strcmp(in_name, ELEMENT_PACKAGE))
                {
                    m_state = PACKAGE_TAG;
                    m_sawPackage = true;
                    ProcessPackage(in_attributes);
                }
                else
                {
                    OnUnexpectedElement(in_name, ELEMENT_MESSAGES);
                }
                return;
            case PACKAGE_TAG:
                if (0 == std::strcmp(in_name, ELEMENT_ERROR))
                {
                    m_state = ERROR_TAG;
                    ProcessError(in_attributes);
                }
                else
                {
                    OnUnexpectedElement(in_name, ELEMENT_PACKAGE);
                }
                return;
            case ERROR_TAG:
                ERROR_LOG_SWALLOW_EXCEPTIONS(
                    DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS, "StartElementHandler",
                    "Unexpected nested element '%s' found under '%s' element in file '%s' line %llu", in_name,
                    ELEMENT_ERROR, GetFileName().c_str(), static_cast<unsigned long long>(GetCurrentLineNumber()));
                StopParser();
                return;
            // Not expected to be reached: expat calls handlers only inside XML_Parse and
            // XML_ResumeParser, and ParseXMLFile sets STOPPED after these return.
            case STOPPED:
                DROVO_ABORT("Shouldn't be stopped at this point.");
        }
        DROVO_INVALID_ENUM(m_state);
    }

    void ParserContext::OnUnexpectedElement(const char* in_name, const char* in_parent)
    {
        ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS, "StartElementHandler",
                                     "Unexpected element '%s' found under '%s' element in file '%s' line %llu", in_name,
                                     in_parent, GetFileName().c_str(),
                                     static_cast<unsigned long long>(GetCurrentLineNumber()));
        StopParser();
    }

    void ParserContext::ProcessPackage(const char** in_attributes)
    {
        DROVO_ASSERT(PACKAGE_TAG == m_state);
        const ExpatMap attributes(in_attributes);
        // Cleared first, so that the name from the previous package cannot carry over into this
        // one.
        m_packageDefaultComponent.SetNull();
        const char* defaultComponent = attributes.Find("DefaultComponent");
        if (nullptr == defaultComponent)
        {
            OnMissingAttribute("ProcessPackage", ELEMENT_PACKAGE, "DefaultComponent");
            return;
        }
        m_packageDefaultComponent = drovo_wstring::CreateFromUTF8(defaultComponent);
        const char* id = attributes.Find("ID");
        if (nullptr == id)
        {
            OnMissingAttribute("ProcessPackage", ELEMENT_PACKAGE, "ID");
            return;
        }
        // Holds for each "Error" in this package: DeliverMessage looks up the display name by it
        // and passes it to the sink.
        m_componentId = Support::NumberConverter::ConvertStringToInt32(id, true);
    }

    // Gathers the attributes of a message at its start tag, because they are gone by the time the
    // end tag delivers it. The fields are overwritten by the next "Error" element.
    void ParserContext::ProcessError(const char** in_attributes)
    {
        DROVO_ASSERT(ERROR_TAG == m_state);
        const ExpatMap attributes(in_attributes);
        // The text is appended piece by piece, so without this a message would begin with the text
        // of the one before it.
        m_characterData.clear();
        const char* key = attributes.Find("Key");
        if (nullptr == key)
        {
            OnMissingAttribute("ProcessError", ELEMENT_ERROR, "Key");
            return;
        }
        m_messageKey = drovo_wstring::CreateFromUTF8(key);
        const char* nativeErrorCode = attributes.Find("NativeErrorCode");
        if (nullptr == nativeErrorCode)
        {
            OnMissingAttribute("ProcessError", ELEMENT_ERROR, "NativeErrorCode");
            return;
        }
        m_nativeErrorCode = Support::NumberConverter::ConvertStringToInt32(nativeErrorCode, true);
        const char* component = attributes.Find("Component");
        if (nullptr == component)
        {
            // Null marks the attribute as absent and lets DeliverMessage fall back to the package
            // default. Keeping the old value would give this message the component of an earlier
            // one.
            m_errorComponent.SetNull();
        }
        else
        {
            m_errorComponent = drovo_wstring::CreateFromUTF8(component);
        }
        const char* params = attributes.Find("Params");
        m_paramCount = (nullptr == params) ? 0 : Support::NumberConverter::ConvertStringToUInt16(params, true);
    }

    void ParserContext::OnMissingAttribute(const char* in_function, const char* in_element, const char* in_attribute)
    {
        ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS, in_function,
                                     "'%s' element with no '%s' attribute found in file '%s' line %llu", in_element,
                                     in_attribute, GetFileName().c_str(),
                                     static_cast<unsigned long long>(GetCurrentLineNumber()));
        StopParser();
    }

    void ParserContext::OnCharacterData(const char* in_data, int in_length)
    {
        DROVO_ASSERT(nullptr != in_data);
        switch (m_state)
        {
            case ERROR_TAG:
                // expat may split one text into several calls, for instance around entities and
                // line ends: "a&amp;b" comes as "a", "&" and "b". The data is not null-terminated,
                // so the length is required.
                m_characterData.append(in_data, static_cast<std::size_t>(in_length));
                return;
            case NO_TAG:
            case MESSAGES_TAG:
            case PACKAGE_TAG:
                // Outside an "Error" element this is typically the indentation between tags; other
                // text there is dropped as well, without an error.
                return;
            case STOPPED:
                DROVO_ABORT("Shouldn't be stopped at this point.");
        }
        DROVO_INVALID_ENUM(m_state);
    }

    void ParserContext::OnEndElement(const char* in_name)
    {
        DROVO_ASSERT(nullptr != in_name);
        switch (m_state)
        {
            case NO_TAG:
            {
                const XML_Error error = XML_GetErrorCode(m_parser);
                ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS,
                                             "EndElementHandler",
                                             "Unexpected end tag '%s' occurred on line %llu of file \"%s\": (%d) %s",
                                             in_name, static_cast<unsigned long long>(GetCurrentLineNumber()),
                                             GetFileName().c_str(), static_cast<int>(error), XML_ErrorString(error));
                // RunHandler catches this and turns it into a stop request, so the caller of
                // ParseXMLFile sees the general parse error and this text appears only in the log.
                throw std::runtime_error("Unexpected end tag.");
            }
            case MESSAGES_TAG:
                // Unknown elements stop the parse at their start tag, so expat's
                // nesting check leaves only the open element's own end tag here.
                DROVO_ASSERT(0 == std::strcmp(in_name, ELEMENT_MESSAGES));
                m_state = NO_TAG;
                return;
            case PACKAGE_TAG:
                DROVO_ASSERT(0 == std::strcmp(in_name, ELEMENT_PACKAGE));
                m_state = MESSAGES_TAG;
                return;
            case ERROR_TAG:
                DROVO_ASSERT(0 == std::strcmp(in_name, ELEMENT_ERROR));
                // Delivered before the state moves on, while the gathered fields still describe
                // this element. A pause requested by the sink takes effect after the handler
                // returns, so the resumed parse starts in PACKAGE_TAG.
                DeliverMessage();
                m_state = PACKAGE_TAG;
                return;
            case STOPPED:
                DROVO_ABORT("Shouldn't be stopped at this point.");
        }
        DROVO_INVALID_ENUM(m_state);
    }

    // Builds the final text and gives it to the sink. For package ID 5, a map entry 5 = "Engine",
    // native code 17 and content "Bad value", the sink gets "[Engine] (17) Bad value", or "(17)
    // Bad value" when no prefix was asked for.
    void ParserContext::DeliverMessage()
    {
        drovo_wstring text(u"");
        if (m_addComponentPrefix)
        {
            drovo_wstring componentName;
            if (nullptr != m_componentNames)
            {
                // The map is searched by the package's ID, not by the component named on the
                // error. An entry there wins over both names from the file; after it come the
                // error's own "Component" and then the package's "DefaultComponent".
                const auto entry = m_componentNames->find(m_componentId);
                if (m_componentNames->end() != entry)
                {
                    componentName = entry->second;
                }
            }
            if (componentName.IsNull())
            {
                componentName = m_errorComponent.IsNull() ? m_packageDefaultComponent : m_errorComponent;
            }
            if (componentName.IsNull())
            {
                throw std::runtime_error("Error message has no component name.");
            }
            text += drovo_wstring(u"[") + componentName + drovo_wstring(u"] ");
        }
        // The driver's own ASCII, never narrow text in the application's encoding: an EBCDIC one
        // reads these bytes as control characters.
        text += drovo_wstring::CreateFromUTF8("(" + std::to_string(m_nativeErrorCode) + ") ");
        // An empty message is still delivered, with just its prefix and code, so its key counts as
        // present for the sink.
        if (m_characterData.empty())
        {
            DEBUG_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS,
                                         "EndElementHandler", "Message for messagekey '%s' in file '%s' is empty.",
                                         m_messageKey.GetAsUTF8().c_str(), GetFileName().c_str());
        }
        else
        {
            text += drovo_wstring::CreateFromUTF8(m_characterData);
        }
        DROVO_ASSERT(nullptr != m_sink);
        // The text is moved out, while the key is passed by reference to a member that the next
        // "Error" element overwrites; a sink that keeps the key must copy it.
        if (m_sink->OnMessage(m_componentId, m_messageKey, std::move(text), m_nativeErrorCode))
        {
            SuspendParser();
        }
    }

    // Stopping at the declaration fails the whole pass, even if the rest of the document is
    // well-formed.
    void ParserContext::OnDoctype()
    {
        ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(), PARSER_CONTEXT_LOG_NAMESPACE, PARSER_CONTEXT_LOG_CLASS,
                                     "StartDoctypeDeclHandler",
                                     "Document type declaration refused in file '%s' line %llu", GetFileName().c_str(),
                                     static_cast<unsigned long long>(GetCurrentLineNumber()));
        StopParser();
    }

    namespace
    {

        // Runs one handler of the context; no exception may cross expat.
        template <typename Handler>
        void RunHandler(void* in_userData, ParserContext*& out_context, Handler in_handler)
        {
            DROVO_ASSERT(nullptr != in_userData);
            // Assigned before the try block, because the catch block needs the context for the log
            // line and the stop request.
            out_context = static_cast<ParserContext*>(in_userData);
            try
            {
                in_handler(*out_context);
            }
            catch (...)
            {
                bool failed = true;
                char* message = Support::drovo_getCurrentExceptionMessageNoFail(&failed);
                ERROR_LOG_SWALLOW_EXCEPTIONS(DSIDriverServices::GetDriverLog(),
                                             "<GLOBAL NAMESPACE DSIXmlMessageReader>", "<NAMESPACE SCOPE>",
                                             "RunHandler", "Exception occured at line %lld of file '%s': %s",
                                             static_cast<long long>(out_context->GetCurrentLineNumber()),
                                             out_context->GetFileName().c_str(), message);
                // The text is heap memory to be released with free only when the call reports
                // success; otherwise it must not be freed.
                if (!failed)
                {
                    std::free(message);
                }
                // Without this expat would carry on after the failed handler, with the state and
                // fields only partly updated.
                out_context->StopParser();
            }
        }

    } // namespace

    // After a stop request expat may still report what it had already read;
    // those reports belong to a document being abandoned and are dropped.
    void ParserContext::StartElementHandler(void* in_userData, const char* in_name, const char** in_attributes)
    {
        ParserContext* context = nullptr;
        RunHandler(in_userData, context,
                   [&](ParserContext& io_context)
                   {
                       // The check is made in each static handler, so the member functions can
                       // rely on no stop having been requested when they begin.
                       if (!io_context.m_isStopped)
                       {
                           io_context.OnStartElement(in_name, in_attributes);
                       }
                   });
    }

    void ParserContext::EndElementHandler(void* in_userData, const char* in_name)
    {
        ParserContext* context = nullptr;
        RunHandler(in_userData, context,
                   [&](ParserContext& io_context)
                   {
                       if (!io_context.m_isStopped)
                       {
                           io_context.OnEndElement(in_name);
                       }
                   });
    }

    void ParserContext::CharacterDataHandler(void* in_userData, const char* in_data, int in_length)
    {
        ParserContext* context = nullptr;
        RunHandler(in_userData, context,
                   [&](ParserContext& io_context)
                   {
                       if (!io_context.m_isStopped)
                       {
                           io_context.OnCharacterData(in_data, in_length);
                       }
                   });
    }

    void ParserContext::StartDoctypeDeclHandler(void* in_userData, const char* /* in_doctypeName */,
                                                const char* /* in_sysid */, const char* /* in_pubid */,
                                                int /* in_hasInternalSubset */)
    {
        ParserContext* context = nullptr;
        RunHandler(in_userData, context,
                   [&](ParserContext& io_context)
                   {
                       if (!io_context.m_isStopped)
                       {
                           io_context.OnDoctype();
                       }
                   });
    }

} // namespace Drovo::DSI
