/*
 * Runs the descriptor calls an application makes and turns each into work on the virtual methods
 * of the concrete descriptor kind. A public SQL function enters Call, takes the lock, refuses
 * negative record numbers where it takes one, hands over to the kind, and finally asks
 * ResultFromWarnings for its return code. Failures travel as exceptions up to that frame, so the
 * bodies hold no error returns. Values to set arrive packed in a pointer, and SetDescField unpacks
 * them before the kind's SetField sees them. The header accessors and copy helpers run outside the
 * frame, so their exceptions reach whoever called them.
 */
#include "ODBC/Descriptor/Descriptor.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/DescriptorHelper.h"
#include "ODBC/Descriptor/InvalidTypeException.h"
#include "ODBC/ODBCDiagnostics/CallFrame.h"
#include "ODBC/ODBCDiagnostics/NoDataException.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/CriticalSection.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"

#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace Drovo::ODBC
{
    using Support::CriticalSectionLock;
    using Support::drovo_wstring;
    using Support::ErrorException;

    namespace
    {
        constexpr const char* LOG_NAMESPACE = "Drovo::ODBC";
        constexpr const char* LOG_CLASS = "Descriptor";

        // Shared by the four record functions, which call it under the lock and inside Call, so
        // the error ends up in this descriptor's own diagnostics.
        [[noreturn]] void ThrowInvalidIndex()
        {
            DROVO_THROW(MakeError(ODBCMessage::InvalidDescIndex));
        }

        // Holds two descriptors' locks in one order for every pair, so that two copies between the
        // same two descriptors in opposite directions cannot wait for each other: the lock order's
        // (a statement's own descriptors share its statement lock, which comes before an explicit
        // descriptor's own lock), and address order for two of one kind.
        class OrderedPairLock
        {
        public:
            OrderedPairLock(const Descriptor& in_firstDescriptor, const Descriptor& in_secondDescriptor)
                : m_first(&in_firstDescriptor.GetLock()), m_second(&in_secondDescriptor.GetLock())
            {
                // Example: copying from a statement's own descriptor into an explicit one gives
                // firstExplicit true and secondExplicit false, so the pair is swapped and the
                // statement lock is entered first. The opposite copy needs no swap and ends in the
                // same order.
                const bool firstExplicit = in_firstDescriptor.IsExplicit();
                const bool secondExplicit = in_secondDescriptor.IsExplicit();
                // std::less is used because a plain < on pointers to unrelated objects has no
                // guaranteed order, while std::less gives one total order.
                if ((firstExplicit && !secondExplicit) ||
                    ((firstExplicit == secondExplicit) && std::less<Support::CriticalSection*>()(m_second, m_first)))
                {
                    std::swap(m_first, m_second);
                }
                // Both pointers can name the same lock, either for a self copy or for two
                // descriptors of one statement. It is then entered twice and left twice, which
                // works only because the lock is re-entrant.
                m_first->Enter();
                m_second->Enter();
            }
            ~OrderedPairLock()
            {
                // Left in reverse order of entry, with exactly one Leave for each Enter, even when
                // both are the same lock.
                m_second->Leave();
                m_first->Leave();
            }
            OrderedPairLock(const OrderedPairLock&) = delete;
            OrderedPairLock& operator=(const OrderedPairLock&) = delete;

        private:
            Support::CriticalSection* m_first;
            Support::CriticalSection* m_second;
        };
    }

    Descriptor::Descriptor(SQLHDESC in_handle, Support::IMessageSource* in_messageSource, Support::ILogger* in_log,
                           Support::CriticalSection* in_lock, Connection* in_connection)
        : m_handle(in_handle), m_header(), m_diagMgr(in_messageSource, drovo_wstring(u""), drovo_wstring(u"")),
          m_log(in_log), m_lock(in_lock), m_parentConnection(in_connection)
    {
    }

    Descriptor::~Descriptor() = default;

    const char* Descriptor::GetFieldIdentifierName(SQLSMALLINT in_fieldIdentifier)
    {
        return DescriptorHelper::GetFieldIdentifierName(in_fieldIdentifier);
    }

    // Has meaning only at the end of a successful body: an error leaves by exception and never
    // gets here. A string field cut short, for example, puts a warning into m_diagMgr through
    // io_diags, and the call then returns SQL_SUCCESS_WITH_INFO.
    SQLRETURN Descriptor::ResultFromWarnings()
    {
        return m_diagMgr.HasWarning() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }

    // The template can be defined here because it is private and used only by the functions below.
    // The set and copy functions ask for AsInconsistent and IsError, the two get functions for
    // AsIs and IsResult. A new function has to choose both.
    template <class TBody>
    SQLRETURN Descriptor::Call(const char* in_function, TypeErrors in_typeErrors, NoData in_noData, TBody&& in_body)
    {
        CallOptions options;
        options.m_noData = in_noData;
        return FramedCall(&m_diagMgr, FailureSite{m_log, LOG_NAMESPACE, LOG_CLASS, in_function}, options,
                          [&]() -> SQLRETURN
                          {
                              if (TypeErrors::AsIs == in_typeErrors)
                              {
                                  return in_body();
                              }
                              try
                              {
                                  // Only InvalidTypeException is translated. Any other exception
                                  // passes through this try unchanged and is handled by
                                  // FramedCall.
                                  return in_body();
                              }
                              catch (const InvalidTypeException& in_exception)
                              {
                                  // The replacement carries the bare key: no parameters, no row or column.
                                  throw ErrorException(Support::DIAG_INCONSISTENT_DSCPTR_INFO,
                                                       in_exception.GetComponentId(),
                                                       in_exception.GetMessage().GetMessageKey());
                              }
                          });
    }

    SQLRETURN Descriptor::SQLCopyDesc(Descriptor* in_source)
    {
        return Call("SQLCopyDesc", TypeErrors::AsInconsistent, NoData::IsError,
                    [&]() -> SQLRETURN
                    {
                        // Both locks are held for the whole copy, so neither descriptor can change
                        // halfway. The lock calls made again inside, such as the one in
                        // GetNonStringField, simply re-enter.
                        OrderedPairLock locks(*this, *in_source);
                        // Copying a descriptor onto itself leaves it untouched and still succeeds;
                        // a kind's CopyDesc is therefore not entered from here with itself as the
                        // source.
                        if (in_source != this)
                        {
                            CopyDesc(in_source);
                        }
                        return ResultFromWarnings();
                    });
    }

    SQLRETURN Descriptor::SQLGetDescFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                           SQLPOINTER out_value, SQLINTEGER in_bufferLength,
                                           SQLINTEGER* out_stringLength)
    {
        return Call("SQLGetDescFieldW", TypeErrors::AsIs, NoData::IsResult,
                    [&]() -> SQLRETURN
                    {
                        INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLGetDescFieldW",
                                                    "FieldIdentifier: %s (%d)",
                                                    GetFieldIdentifierName(in_fieldIdentifier), in_fieldIdentifier);
                        CriticalSectionLock lock(*m_lock);
                        // Zero is let through, since header fields are addressed with record 0.
                        // Negatives must stop here because HasRecord and DropRecord take an
                        // unsigned number, in which -1 would become record 65535.
                        if (in_recNumber < 0)
                        {
                            ThrowInvalidIndex();
                        }
                        if (SQL_DESC_BIND_TYPE == in_fieldIdentifier)
                        {
                            // Applications read this field as a 32-bit integer.
                            SQLULEN bindType = 0;
                            // The kind writes into a local as wide as SQLULEN, so the caller's
                            // 32-bit variable cannot be overrun. If it throws, neither output has
                            // been touched yet.
                            GetField(&m_diagMgr, in_recNumber, in_fieldIdentifier, &bindType, in_bufferLength, nullptr,
                                     false);
                            // Keeps the low 32 bits: a row size of 48 stays 48, and so does
                            // SQL_BIND_BY_COLUMN, which is 0.
                            const auto low = static_cast<SQLUINTEGER>(bindType);
                            if (nullptr != out_value)
                            {
                                // Copies exactly four bytes and does not need out_value to be
                                // aligned. With a null out_value the length of 4 is still reported
                                // below.
                                std::memcpy(out_value, &low, sizeof(low));
                            }
                            if (nullptr != out_stringLength)
                            {
                                *out_stringLength = static_cast<SQLINTEGER>(sizeof(low));
                            }
                        }
                        else
                        {
                            // The final false makes the lengths of string fields count bytes
                            // rather than characters, for both the buffer size and the returned
                            // length.
                            GetField(&m_diagMgr, in_recNumber, in_fieldIdentifier, out_value, in_bufferLength,
                                     out_stringLength, false);
                        }
                        return ResultFromWarnings();
                    });
    }

    SQLRETURN Descriptor::SQLGetDescRecW(SQLSMALLINT in_recNumber, SQLWCHAR* out_name, SQLSMALLINT in_bufferLength,
                                         SQLSMALLINT* out_stringLength, SQLSMALLINT* out_type, SQLSMALLINT* out_subType,
                                         SQLLEN* out_length, SQLSMALLINT* out_precision, SQLSMALLINT* out_scale,
                                         SQLSMALLINT* out_nullable)
    {
        return Call("SQLGetDescRecW", TypeErrors::AsIs, NoData::IsResult,
                    [&]() -> SQLRETURN
                    {
                        CriticalSectionLock lock(*m_lock);
                        if (in_recNumber < 0)
                        {
                            ThrowInvalidIndex();
                        }
                        GetRecord(&m_diagMgr, in_recNumber, out_name, in_bufferLength, out_stringLength, out_type,
                                  out_subType, out_length, out_precision, out_scale, out_nullable);
                        return ResultFromWarnings();
                    });
    }

    // Numbers come inside in_value itself, not behind it, so this goes through SetDescField, which
    // unpacks them, and not directly to SetField.
    SQLRETURN Descriptor::SQLSetDescFieldW(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier,
                                           SQLPOINTER in_value, SQLINTEGER in_bufferLength)
    {
        return Call("SQLSetDescFieldW", TypeErrors::AsInconsistent, NoData::IsError,
                    [&]() -> SQLRETURN
                    {
                        INFO_LOG_SWALLOW_EXCEPTIONS(m_log, LOG_NAMESPACE, LOG_CLASS, "SQLSetDescFieldW",
                                                    "FieldIdentifier: %s (%d)",
                                                    GetFieldIdentifierName(in_fieldIdentifier), in_fieldIdentifier);
                        CriticalSectionLock lock(*m_lock);
                        if (in_recNumber < 0)
                        {
                            ThrowInvalidIndex();
                        }
                        if (SQL_DESC_BIND_TYPE == in_fieldIdentifier)
                        {
                            // Applications pass this field as a 32-bit integer.
                            const auto low = static_cast<SQLUINTEGER>(reinterpret_cast<std::uintptr_t>(in_value));
                            // On a 64-bit platform the upper half of the pointer may hold
                            // leftovers when the caller passed a 32-bit integer. For example,
                            // 0xFFFFFFFF00000030 is cut to 0x30, a row size of 48, before it is
                            // passed on.
                            SetDescField(in_recNumber, in_fieldIdentifier,
                                         reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(low)), 8);
                        }
                        else
                        {
                            SetDescField(in_recNumber, in_fieldIdentifier, in_value, in_bufferLength);
                        }
                        return ResultFromWarnings();
                    });
    }

    // Goes straight to the kind's SetRecord without RejectReadOnlyField or SetDescField, so
    // whatever a kind refuses on this path it has to refuse in SetRecord.
    SQLRETURN Descriptor::SQLSetDescRec(SQLSMALLINT in_recNumber, SQLSMALLINT in_type, SQLSMALLINT in_subType,
                                        SQLLEN in_length, SQLSMALLINT in_precision, SQLSMALLINT in_scale,
                                        SQLPOINTER in_data, SQLLEN* in_stringLength, SQLLEN* in_indicator)
    {
        return Call("SQLSetDescRec", TypeErrors::AsInconsistent, NoData::IsError,
                    [&]() -> SQLRETURN
                    {
                        CriticalSectionLock lock(*m_lock);
                        if (in_recNumber < 0)
                        {
                            ThrowInvalidIndex();
                        }
                        SetRecord(in_recNumber, in_type, in_subType, in_length, in_precision, in_scale, in_data,
                                  in_stringLength, in_indicator);
                        return ResultFromWarnings();
                    });
    }

    // The base version refuses, so a kind that accepts listeners must override both this and
    // UnregisterListener. Neither is framed by Call, so the exception goes to the caller.
    void Descriptor::RegisterListener(IDescriptorListener*)
    {
        DROVO_THROW(ODBCInternalException(ODBCMessage::CannotAssocNonExpDescWithDeleteListener));
    }

    void Descriptor::UnregisterListener(IDescriptorListener*)
    {
        DROVO_THROW(ODBCInternalException(ODBCMessage::CannotAssocNonExpDescWithDeleteListener));
    }

    // The default is refusal; a kind whose records can be unbound must override it.
    void Descriptor::DropRecord(SQLUSMALLINT)
    {
        DROVO_THROW(ODBCInternalException(ODBCMessage::CannotDropRecOfImplRowDesc));
    }

    // Finds the field's type, narrows the pointer's bits to that width and passes SetField the
    // address of the result. That address is of a local variable, so a kind must copy the number
    // before it returns and never keep the pointer.
    void Descriptor::SetDescField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value,
                                  SQLINTEGER in_bufferLength)
    {
        // Comes first, so a field that is read-only for this kind is refused before its type is
        // looked up or anything is written.
        RejectReadOnlyField(in_fieldIdentifier);
        const Support::SqlDataTypeUtilities* utilities = nullptr;
        // A descriptor without a parent connection has no utilities to offer, and the field is
        // then mapped with a null pointer.
        if (nullptr != m_parentConnection)
        {
            utilities = m_parentConnection->GetDSIConnection().GetSqlDataTypeUtilities();
        }
        const DescFieldType type = DescriptorHelper::MapToDescFieldType(in_fieldIdentifier, utilities);
        const auto bits = reinterpret_cast<std::uintptr_t>(in_value);
        switch (type)
        {
            case DESC_FIELD_POINTER:
            case DESC_FIELD_WSTRING:
                // Passed on as it came, since here the pointer is the value or leads to the text.
                // Of the two, a string field is the one that needs in_bufferLength.
                SetField(in_recNumber, in_fieldIdentifier, in_value, in_bufferLength);
                return;
            case DESC_FIELD_SMALLINT:
            case DESC_FIELD_USMALLINT:
            {
                // One signed local serves both types because only the 16 bits matter: 65535 is
                // stored as 0xFFFF, and a kind that reads it as unsigned gets 65535 back. Higher
                // bits of the pointer are dropped.
                auto value = static_cast<std::int16_t>(bits);
                SetField(in_recNumber, in_fieldIdentifier, &value, in_bufferLength);
                return;
            }
            case DESC_FIELD_INTEGER:
            case DESC_FIELD_UINTEGER:
            {
                auto value = static_cast<std::int32_t>(bits);
                SetField(in_recNumber, in_fieldIdentifier, &value, in_bufferLength);
                return;
            }
            case DESC_FIELD_LEN:
            case DESC_FIELD_ULEN:
            {
                // Uses the full width of SQLULEN, so a negative SQLLEN keeps its bit pattern and
                // reads back unchanged.
                auto value = static_cast<SQLULEN>(bits);
                SetField(in_recNumber, in_fieldIdentifier, &value, in_bufferLength);
                return;
            }
            case DESC_FIELD_INVALID:
                DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldType));
        }
        // Reached only by a value outside the enumerators listed above. As the switch has no
        // default label, compilers can warn when a new field type is left unhandled.
        DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidDescFieldType));
    }

    // Reads as record 0 with no diagnostics and a buffer length of 0, which suits only fields of
    // fixed size. It takes no lock itself, unlike GetNonStringField.
    void Descriptor::GetHeaderField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value, SQLINTEGER* out_stringLength)
    {
        if (!IsHeaderField(in_fieldIdentifier))
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::DescFieldNotSupported));
        }
        GetField(nullptr, 0, in_fieldIdentifier, out_value, 0, out_stringLength, false);
    }

    // Unlike SetDescField, this does not unpack the value: a numeric field needs the address of a
    // variable holding it, a pointer field the pointer itself. It also skips RejectReadOnlyField,
    // so internal code can set what the application may not.
    void Descriptor::SetHeaderField(SQLSMALLINT in_fieldIdentifier, SQLPOINTER in_value)
    {
        if (!IsHeaderField(in_fieldIdentifier))
        {
            DescriptorHelper::ThrowInvalidFieldIdent();
        }
        SetField(0, in_fieldIdentifier, in_value, 0);
    }

    void Descriptor::GetNonStringField(SQLSMALLINT in_recNumber, SQLSMALLINT in_fieldIdentifier, SQLPOINTER out_value)
    {
        CriticalSectionLock lock(*m_lock);
        if (nullptr == out_value)
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidOutputBuff));
        }
        // String fields are refused because this path has neither a buffer size nor a length
        // output to give them. The caller's variable must be as wide as the field, as its size is
        // not passed on.
        if (DescriptorHelper::IsStringField(in_fieldIdentifier))
        {
            DROVO_THROW(ODBCInternalException(ODBCMessage::CannotGetStrDescFieldInNonStrMethod));
        }
        GetField(nullptr, in_recNumber, in_fieldIdentifier, out_value, 0, nullptr, false);
    }

    // Reads through the source's GetNonStringField and writes through this descriptor's SetField,
    // so the target kind applies its own rules to each value. In an application record a type
    // change unbinds the data pointer, so a caller must set that pointer after this, not before.
    void Descriptor::CopyTypeFields(Descriptor* in_source, SQLSMALLINT in_sourceRecNumber,
                                    SQLSMALLINT in_targetRecNumber)
    {
        auto copy16 = [&](SQLSMALLINT in_field)
        {
            // The three helpers differ in the width of this local, which must match what GetField
            // writes for the field. A new field has to go to the helper of its own size.
            SQLSMALLINT value = 0;
            in_source->GetNonStringField(in_sourceRecNumber, in_field, &value);
            SetField(in_targetRecNumber, in_field, &value, SQL_IS_SMALLINT);
        };
        auto copy32 = [&](SQLSMALLINT in_field)
        {
            SQLINTEGER value = 0;
            in_source->GetNonStringField(in_sourceRecNumber, in_field, &value);
            SetField(in_targetRecNumber, in_field, &value, SQL_IS_INTEGER);
        };
        auto copyLen = [&](SQLSMALLINT in_field)
        {
            SQLLEN value = 0;
            in_source->GetNonStringField(in_sourceRecNumber, in_field, &value);
            SetField(in_targetRecNumber, in_field, &value, SQL_IS_UINTEGER);
        };
        // The type goes first because ODBC lets a type change reset dependent fields such as
        // precision and scale to defaults. Copied later, it could overwrite the values set below.
        copy16(SQL_DESC_CONCISE_TYPE);
        copy16(SQL_DESC_DATETIME_INTERVAL_CODE);
        copy32(SQL_DESC_DATETIME_INTERVAL_PRECISION);
        copy16(SQL_DESC_PRECISION);
        copy16(SQL_DESC_SCALE);
        copyLen(SQL_DESC_LENGTH);
        copyLen(SQL_DESC_OCTET_LENGTH);
    }

    // GetHeaderField writes directly into m_header, so the target's SetField is not involved and
    // the new count by itself neither adds nor drops records. The copying kind has to bring its
    // records in line.
    void Descriptor::CopyCommonHeaderFields(Descriptor* in_source)
    {
        in_source->GetHeaderField(SQL_DESC_COUNT, &m_header.m_count, nullptr);
        // Only the pointer is copied, so afterwards both descriptors refer to the same status
        // array in the application's memory.
        in_source->GetHeaderField(SQL_DESC_ARRAY_STATUS_PTR, &m_header.m_arrayStatusPtr, nullptr);
    }
}
