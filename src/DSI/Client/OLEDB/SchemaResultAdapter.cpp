/*
 * Presents an ODBC catalog result in the column layout of an OLE DB schema rowset. Each rowset is
 * described by a constexpr table whose entries name a source position and a conversion rule.
 * SetResult builds the column metadata from that table; RetrieveData then forwards pass-through
 * columns to the wrapped result, and for the others has EvaluateCell apply the rule and OutputCell
 * write the value. SetResult must run before the cursor and data methods, which all work through
 * m_result. CreateSchemaResultAdapter chooses the adapter for a metadata table id.
 */
#include "DSI/Client/OLEDB/SchemaResultAdapter.h"

#include "DSI/Client/DSIMetadataTableID.h"
#include "DSI/Client/OLEDB/ProviderTypesResultAdapter.h"
#include "DSI/Exceptions/BadColumnException.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IColumn.h"
#include "DSI/Results/DSIColumn.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "DSI/Results/DSIResultSetColumns.h"
#include "DSI/Results/DSITypeUtilities.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/SingletonWrapperT.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataFactory.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/SqlTypeMetadataFactory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

namespace Drovo::DSI
{
    using Support::AutoPtr;
    using Support::drovo_wstring;
    using Support::SqlData;

    namespace
    {
        // ODBC SQL type codes of the rowset columns.
        constexpr std::int16_t T_WVARCHAR = -9;
        constexpr std::int16_t T_BIT = -7;
        constexpr std::int16_t T_TINYINT = -6;
        constexpr std::int16_t T_BIGINT = -5;
        constexpr std::int16_t T_INTEGER = 4;
        constexpr std::int16_t T_SMALLINT = 5;
        constexpr std::int16_t T_GUID = -11;
        constexpr std::int16_t T_TIMESTAMP = 93;

        constexpr std::int32_t NO_NULLS = 0;
        constexpr std::int32_t NULLABLE = 1;

        // Declared lengths for text columns that have no source column to take one from.
        constexpr std::uint32_t NAME_LENGTH = 128;
        constexpr std::uint32_t TEXT_LENGTH = 4000;

        using R = SchemaCellRule;
        constexpr std::int32_t NONE = SCHEMA_NO_SOURCE;

        // Shorthands for the tables below: a column read through, a column always NULL of a type.
        constexpr SchemaRowsetColumn Pass(const char16_t* in_name, std::int32_t in_source)
        {
            // Type, signedness, nullability and length are placeholders here, because SetResult
            // clones them from the source column for this rule.
            return {in_name, 0, false, NULLABLE, in_source, R::PASS_THROUGH, 0};
        }
        constexpr SchemaRowsetColumn Null(const char16_t* in_name, std::int16_t in_type, bool in_isUnsigned = false,
                                          std::uint32_t in_length = 0)
        {
            // With no source to clone from, SetResult creates the column's type from in_type and
            // in_isUnsigned.
            return {in_name, in_type, in_isUnsigned, NULLABLE, NONE, R::ALWAYS_NULL, in_length};
        }
        constexpr SchemaRowsetColumn NullText(const char16_t* in_name, std::uint32_t in_length = NAME_LENGTH)
        {
            return Null(in_name, T_WVARCHAR, false, in_length);
        }
        // A column whose value or type differs from its source. in_length matters for T_WVARCHAR
        // alone, since SetResult ignores it for other types.
        constexpr SchemaRowsetColumn Convert(const char16_t* in_name, std::int16_t in_type, bool in_isUnsigned,
                                             std::int32_t in_nullable, std::int32_t in_source, SchemaCellRule in_rule,
                                             std::uint32_t in_length = 0)
        {
            return {in_name, in_type, in_isUnsigned, in_nullable, in_source, in_rule, in_length};
        }

        // Positions below are those of the ODBC catalog results.
        constexpr SchemaRowsetColumn s_tablePrivileges[] = {
            Pass(u"GRANTOR", 3),
            Pass(u"GRANTEE", 4),
            Pass(u"TABLE_CATALOG", 0),
            Pass(u"TABLE_SCHEMA", 1),
            Pass(u"TABLE_NAME", 2),
            Pass(u"PRIVILEGE_TYPE", 5),
            Convert(u"IS_GRANTABLE", T_BIT, false, NO_NULLS, 6, R::YES_TO_BIT),
        };
        // Callers address columns by position, so an entry lost or added changes the numbers of
        // those behind it; the count turns that into a compile error.
        static_assert(std::size(s_tablePrivileges) == 7);

        // COLUMN_NAME sits at position 3 of this ODBC result, which moves the later sources up by
        // one against the table privileges: GRANTOR is 4 here and 3 there.
        constexpr SchemaRowsetColumn s_columnPrivileges[] = {
            Pass(u"GRANTOR", 4),          Pass(u"GRANTEE", 5),
            Pass(u"TABLE_CATALOG", 0),    Pass(u"TABLE_SCHEMA", 1),
            Pass(u"TABLE_NAME", 2),       Pass(u"COLUMN_NAME", 3),
            Null(u"COLUMN_GUID", T_GUID), Null(u"COLUMN_PROPID", T_INTEGER, true),
            Pass(u"PRIVILEGE_TYPE", 6),   Convert(u"IS_GRANTABLE", T_BIT, false, NO_NULLS, 7, R::YES_TO_BIT),
        };
        static_assert(std::size(s_columnPrivileges) == 10);

        // "SET DEFAULT", the longest rule name.
        constexpr std::uint32_t RULE_LENGTH = 11;

        // The ODBC result lists the foreign key's name (11) before the primary key's (12), while
        // this rowset has them the other way round, so the two source numbers near the end are
        // meant to descend.
        constexpr SchemaRowsetColumn s_foreignKeys[] = {
            Pass(u"PK_TABLE_CATALOG", 0),
            Pass(u"PK_TABLE_SCHEMA", 1),
            Pass(u"PK_TABLE_NAME", 2),
            Pass(u"PK_COLUMN_NAME", 3),
            Null(u"PK_COLUMN_GUID", T_GUID),
            Null(u"PK_COLUMN_PROPID", T_INTEGER, true),
            Pass(u"FK_TABLE_CATALOG", 4),
            Pass(u"FK_TABLE_SCHEMA", 5),
            Pass(u"FK_TABLE_NAME", 6),
            Pass(u"FK_COLUMN_NAME", 7),
            Null(u"FK_COLUMN_GUID", T_GUID),
            Null(u"FK_COLUMN_PROPID", T_INTEGER, true),
            Convert(u"ORDINAL", T_INTEGER, true, NULLABLE, 8, R::INTEGER),
            Convert(u"UPDATE_RULE", T_WVARCHAR, false, NULLABLE, 9, R::RULE_TO_TEXT, RULE_LENGTH),
            Convert(u"DELETE_RULE", T_WVARCHAR, false, NULLABLE, 10, R::RULE_TO_TEXT, RULE_LENGTH),
            Pass(u"PK_NAME", 12),
            Pass(u"FK_NAME", 11),
            Pass(u"DEFERRABILITY", 13),
        };
        static_assert(std::size(s_foreignKeys) == 18);

        // The ODBC key sequence at position 4 is a signed small integer, so ORDINAL goes through
        // the INTEGER rule to come out as an unsigned 32-bit value.
        constexpr SchemaRowsetColumn s_primaryKeys[] = {
            Pass(u"TABLE_CATALOG", 0),
            Pass(u"TABLE_SCHEMA", 1),
            Pass(u"TABLE_NAME", 2),
            Pass(u"COLUMN_NAME", 3),
            Null(u"COLUMN_GUID", T_GUID),
            Null(u"COLUMN_PROPID", T_INTEGER, true),
            Convert(u"ORDINAL", T_INTEGER, true, NULLABLE, 4, R::INTEGER),
            Pass(u"PK_NAME", 5),
        };
        static_assert(std::size(s_primaryKeys) == 8);

        // ODBC numbers procedure types from 0 (unknown), OLE DB from 1.
        constexpr SchemaRowsetColumn s_procedures[] = {
            Pass(u"PROCEDURE_CATALOG", 0),
            Pass(u"PROCEDURE_SCHEMA", 1),
            Pass(u"PROCEDURE_NAME", 2),
            Convert(u"PROCEDURE_TYPE", T_SMALLINT, false, NULLABLE, 7, R::INTEGER_PLUS_ONE),
            NullText(u"PROCEDURE_DEFINITION", TEXT_LENGTH),
            Pass(u"DESCRIPTION", 6),
            Null(u"DATE_CREATED", T_TIMESTAMP),
            Null(u"DATE_MODIFIED", T_TIMESTAMP),
        };
        static_assert(std::size(s_procedures) == 8);

        // ODBC has a single column size, at position 7, for both text length and numeric
        // precision, so two columns read it. A size of 100000 passes through as
        // CHARACTER_MAXIMUM_LENGTH, but in the unsigned 16-bit NUMERIC_PRECISION it does not fit
        // and Store makes it NULL.
        constexpr SchemaRowsetColumn s_procedureParameters[] = {
            Pass(u"PROCEDURE_CATALOG", 0),
            Pass(u"PROCEDURE_SCHEMA", 1),
            Pass(u"PROCEDURE_NAME", 2),
            Pass(u"PARAMETER_NAME", 3),
            Convert(u"ORDINAL_POSITION", T_SMALLINT, true, NO_NULLS, 17, R::INTEGER),
            Pass(u"PARAMETER_TYPE", 4),
            Null(u"PARAMETER_HASDEFAULT", T_BIT),
            Pass(u"PARAMETER_DEFAULT", 13),
            Convert(u"IS_NULLABLE", T_BIT, false, NO_NULLS, 18, R::YES_TO_BIT),
            Convert(u"DATA_TYPE", T_SMALLINT, true, NO_NULLS, 5, R::SQL_TYPE_TO_OLEDB),
            Pass(u"CHARACTER_MAXIMUM_LENGTH", 7),
            Convert(u"CHARACTER_OCTET_LENGTH", T_INTEGER, true, NULLABLE, 16, R::INTEGER),
            Convert(u"NUMERIC_PRECISION", T_SMALLINT, true, NULLABLE, 7, R::INTEGER),
            Pass(u"NUMERIC_SCALE", 9),
            Pass(u"DESCRIPTION", 12),
            Pass(u"TYPE_NAME", 6),
            NullText(u"LOCAL_TYPE_NAME"),
        };
        static_assert(std::size(s_procedureParameters) == 17);

        // IS_NULLABLE reads the textual ODBC column at 17, hence YES_TO_BIT rather than
        // NULLABLE_TO_BIT. Columns for which the ODBC list has no counterpart, such as the
        // collation and domain names, are declared with a type and stay NULL.
        constexpr SchemaRowsetColumn s_columns[] = {
            Pass(u"TABLE_CATALOG", 0),
            Pass(u"TABLE_SCHEMA", 1),
            Pass(u"TABLE_NAME", 2),
            Pass(u"COLUMN_NAME", 3),
            Null(u"COLUMN_GUID", T_GUID),
            Null(u"COLUMN_PROPID", T_INTEGER, true),
            Convert(u"ORDINAL_POSITION", T_INTEGER, true, NO_NULLS, 16, R::INTEGER),
            Null(u"COLUMN_HASDEFAULT", T_BIT),
            Pass(u"COLUMN_DEFAULT", 12),
            Null(u"COLUMN_FLAGS", T_INTEGER, true),
            Convert(u"IS_NULLABLE", T_BIT, false, NO_NULLS, 17, R::YES_TO_BIT),
            Convert(u"DATA_TYPE", T_SMALLINT, true, NO_NULLS, 4, R::SQL_TYPE_TO_OLEDB),
            Null(u"TYPE_GUID", T_GUID),
            Pass(u"CHARACTER_MAXIMUM_LENGTH", 6),
            Convert(u"CHARACTER_OCTET_LENGTH", T_INTEGER, true, NULLABLE, 15, R::INTEGER),
            Convert(u"NUMERIC_PRECISION", T_SMALLINT, true, NULLABLE, 6, R::INTEGER),
            Pass(u"NUMERIC_SCALE", 8),
            Null(u"DATETIME_PRECISION", T_INTEGER, true),
            NullText(u"CHARACTER_SET_CATALOG"),
            NullText(u"CHARACTER_SET_SCHEMA"),
            NullText(u"CHARACTER_SET_NAME"),
            NullText(u"COLLATION_CATALOG"),
            NullText(u"COLLATION_SCHEMA"),
            NullText(u"COLLATION_NAME"),
            NullText(u"DOMAIN_CATALOG"),
            NullText(u"DOMAIN_SCHEMA"),
            NullText(u"DOMAIN_NAME"),
            Pass(u"DESCRIPTION", 11),
        };
        static_assert(std::size(s_columns) == 28);

        // A referential rule of SQLForeignKeys by its ODBC value; SQL_RESTRICT (1) has no OLE DB name.
        struct RuleName
        {
            std::int64_t m_value;
            const char16_t* m_name;
        };
        constexpr RuleName s_ruleNames[] = {{0, u"CASCADE"}, {2, u"SET NULL"}, {3, u"NO ACTION"}, {4, u"SET DEFAULT"}};
        static_assert(std::size(s_ruleNames) == 4);

        // ODBC types whose values vary in length.
        constexpr std::int16_t s_variableLengthTypes[] = {12, -1, -9, -10, -3, -4};
        static_assert(std::size(s_variableLengthTypes) == 6);

        // Being noreturn lets a switch default end in this call inside a function that must return
        // a value.
        [[noreturn]] void ThrowConversion(const Support::SqlDataTypeUtilities& in_utilities, std::int16_t in_from,
                                          std::int16_t in_to)
        {
            DROVO_THROW(DSIException(DSIMessage::DataConvNotSupported,
                                     std::vector<drovo_wstring>{in_utilities.GetStringForSqlType(in_from),
                                                                in_utilities.GetStringForSqlType(in_to)}));
        }

        template <typename T>
        bool Store(std::int64_t in_value, SqlData* io_data)
        {
            // A value the rowset's type cannot hold has no meaning there.
            if constexpr (std::is_unsigned_v<T>)
            {
                // The sign is tested first because the cast would hide it: as a 64-bit unsigned
                // number -1 becomes the maximum itself, which is not greater than the maximum and
                // would be accepted. For a 16-bit T, 65535 is stored and 70000 gives NULL.
                if ((in_value < 0) || (static_cast<std::uint64_t>(in_value) > std::numeric_limits<T>::max()))
                {
                    io_data->SetNull(true);
                    return false;
                }
            }
            else
            {
                if ((in_value < std::numeric_limits<T>::min()) || (in_value > std::numeric_limits<T>::max()))
                {
                    io_data->SetNull(true);
                    return false;
                }
            }
            // Copying bytes avoids any demand on the alignment of the holder's buffer, which has
            // to offer at least sizeof(T) bytes.
            const T value = static_cast<T>(in_value);
            std::memcpy(io_data->GetBuffer(), &value, sizeof(T));
            // The holder may last have carried a NULL, so the flag is cleared explicitly.
            io_data->SetNull(false);
            return false;
        }

        // Widens a stored number to 64 bits, with sign extension when T is signed. T must match
        // the width of the holder's SQL type, which the switch in ReadWrappedInteger takes care
        // of.
        template <typename T>
        std::int64_t Load(SqlData& in_data)
        {
            T value{};
            std::memcpy(&value, in_data.GetBuffer(), sizeof(T));
            return static_cast<std::int64_t>(value);
        }
    }

    // One holder per wrapped column that a conversion reads, made on first use from the wrapped
    // column's own type so that the wrapped result fills it as it would any other.
    class SchemaResultAdapter::WrappedHolders
    {
    public:
        SqlData& Get(IResult& in_result, std::int32_t in_source)
        {
            const std::size_t index = static_cast<std::size_t>(in_source);
            // Slots are indexed by source position, so asking for source 9 first makes ten slots,
            // of which nine stay null until they are needed.
            if (m_holders.size() <= index)
            {
                m_holders.resize(index + 1);
            }
            if (m_holders[index].IsNull())
            {
                IColumn* const column = in_result.GetSelectColumns()->GetColumn(static_cast<std::uint16_t>(in_source));
                m_holders[index] = m_factory.CreateNewSqlData(column->GetMetadata());
            }
            // The reference survives later growth of m_holders, since resizing moves the owning
            // pointers and not the holders.
            return *m_holders[index];
        }

    private:
        Support::SqlDataFactory m_factory;
        std::vector<AutoPtr<SqlData>> m_holders;
    };

    // in_layout is a view, so the table behind it must outlive the adapter; the adapters here pass
    // tables with static storage. in_signednessSource is the wrapped column that flags a row's
    // type as unsigned, or SCHEMA_NO_SOURCE if the result has none.
    SchemaResultAdapter::SchemaResultAdapter(std::span<const SchemaRowsetColumn> in_layout,
                                             std::int32_t in_signednessSource)
        : m_layout(in_layout), m_signednessSource(in_signednessSource),
          m_typeFactory(
              new Support::SqlTypeMetadataFactory(const_cast<Support::SqlDataTypeUtilities*>(&GetTypeUtilities()))),
          m_holders(new WrappedHolders())
    {
    }

    SchemaResultAdapter::~SchemaResultAdapter()
    {
        // Holders point at the wrapped columns' types and the columns at the factory.
        m_holders.Reset();
        m_columns.Reset();
        m_result.Reset();
    }

    const Support::SqlDataTypeUtilities& SchemaResultAdapter::GetTypeUtilities()
    {
        // The shared instance is preferred whenever it exists; the question is asked again on each
        // call.
        if (Support::SingletonWrapperT<Support::SqlDataTypeUtilities>::HasInstance())
        {
            return *Support::SingletonWrapperT<Support::SqlDataTypeUtilities>::GetInstance();
        }
        // The fallback is deliberately not deleted, so anything that still refers to it during
        // process exit finds it alive. The local static is initialised once, even when several
        // threads arrive together.
        static const Support::SqlDataTypeUtilities& s_utilities = *new const Support::SqlDataTypeUtilities();
        return s_utilities;
    }

    void SchemaResultAdapter::SetResult(AutoPtr<IResult> in_result)
    {
        DROVO_ASSERT(!in_result.IsNull());
        m_result = std::move(in_result);
        // The old columns describe the previous result. Dropping them now means that an exception
        // further down leaves no columns rather than outdated ones.
        m_columns.Reset();

        IColumns* const wrapped = m_result->GetSelectColumns();
        DROVO_ASSERT(wrapped);
        AutoPtr<DSIResultSetColumns> columns(new DSIResultSetColumns(true));
        for (const SchemaRowsetColumn& entry : m_layout)
        {
            AutoPtr<Support::SqlTypeMetadata> type;
            AutoPtr<DSIColumnMetadata> metadata;
            // Null for columns without a source, which is allowed for every rule but PASS_THROUGH.
            IColumn* const source = (SCHEMA_NO_SOURCE == entry.m_source)
                                        ? nullptr
                                        : wrapped->GetColumn(static_cast<std::uint16_t>(entry.m_source));
            if (R::PASS_THROUGH == entry.m_rule)
            {
                DROVO_ASSERT(source);
                // Clones are taken because the name and label are overwritten below, and the
                // wrapped column must keep its own.
                type = source->GetMetadata()->Clone();
                metadata = source->GetColumnMetadata().Clone();
            }
            else
            {
                // The type comes from the table and not from the source, so DATA_TYPE is an
                // unsigned small integer whatever integer type the wrapped column has.
                type = m_typeFactory->CreateNewSqlTypeMetadata(entry.m_sqlType, entry.m_isUnsigned);
                metadata.Attach(new DSIColumnMetadata());
                metadata->m_nullable = entry.m_nullable;
                metadata->m_searchable = 0;
                metadata->m_updatable = 0;
                if (T_WVARCHAR == entry.m_sqlType)
                {
                    // The length goes into the type and into the column metadata so that both
                    // agree: 11 for UPDATE_RULE, 128 for a NullText column with the default
                    // length.
                    type->SetLengthOrIntervalPrecision(entry.m_length);
                    metadata->m_charOrBinarySize = static_cast<std::int32_t>(entry.m_length);
                }
            }
            metadata->m_name = drovo_wstring(entry.m_name);
            metadata->m_label = metadata->m_name;
            metadata->m_unnamed = false;
            AutoPtr<IColumn> column(new DSIResultSetColumn(type, metadata));
            columns->AddColumn(column);
        }
        // Published only after the whole layout has been built, so GetSelectColumns does not
        // expose a partial list.
        m_columns = std::move(columns);
        // Requests made for an earlier result are forgotten. The vector also gets its full size
        // here, on which SetDataNeeded and GetDataNeeded rely when they index it.
        m_dataNeeded.assign(m_layout.size(), false);
    }

    std::uint64_t SchemaResultAdapter::BulkFetch(std::uint64_t, IBulkProcessor*)
    {
        // IsBulkFetchSupported answers false for any set of columns, so a caller that asks first
        // does not get here.
        DROVO_THROW(Support::InvalidOperationException(
            Support::DIAG_GENERAL_ERROR, Support::SUPPORT_ERROR, drovo_wstring(u"FuncNotSupported"),
            std::vector<drovo_wstring>{drovo_wstring("SchemaResultAdapter.cpp"),
                                       Support::NumberConverter::ConvertInt32ToWString(__LINE__)}));
    }

    void SchemaResultAdapter::CloseCursor()
    {
        m_result->CloseCursor();
    }

    void SchemaResultAdapter::SetDataNeeded(std::uint16_t in_column, bool in_dataNeeded)
    {
        // Throws for a column outside the layout before any flag has changed.
        const SchemaRowsetColumn& entry = GetLayoutColumn(in_column);
        m_dataNeeded[in_column] = in_dataNeeded;
        if (SCHEMA_NO_SOURCE != entry.m_source)
        {
            m_result->SetDataNeeded(static_cast<std::uint16_t>(entry.m_source), in_dataNeeded);
        }
        // The OLE DB type code depends on the row's signedness as well.
        if (in_dataNeeded && (R::SQL_TYPE_TO_OLEDB == entry.m_rule) && (SCHEMA_NO_SOURCE != m_signednessSource))
        {
            m_result->SetDataNeeded(static_cast<std::uint16_t>(m_signednessSource), true);
        }
    }

    bool SchemaResultAdapter::GetDataNeeded(std::uint16_t in_column)
    {
        const SchemaRowsetColumn& entry = GetLayoutColumn(in_column);
        // For a column with a source the wrapped result's flag is the answer; m_dataNeeded decides
        // only for columns without one.
        if (SCHEMA_NO_SOURCE != entry.m_source)
        {
            return m_result->GetDataNeeded(static_cast<std::uint16_t>(entry.m_source));
        }
        return m_dataNeeded[in_column];
    }

    bool SchemaResultAdapter::RetrieveData(std::uint16_t in_column, SqlData* io_data, std::uint64_t in_offset,
                                           std::int64_t in_maxSize)
    {
        const SchemaRowsetColumn& entry = GetLayoutColumn(in_column);
        // These cells go from the wrapped result straight into io_data with the caller's offset
        // and size, so a long value can be fetched in pieces without being held here.
        if (R::PASS_THROUGH == entry.m_rule)
        {
            return m_result->RetrieveData(static_cast<std::uint16_t>(entry.m_source), io_data, in_offset, in_maxSize);
        }
        // The rule is evaluated anew on each call, also when the same cell is read again at
        // another offset.
        return OutputCell(EvaluateCell(entry), io_data, in_offset, in_maxSize);
    }

    // Converts one column of the wrapped cursor's current row. The cell starts out as NULL and a
    // rule fills it only after a successful read, so a NULL source gives a NULL cell under every
    // rule.
    SchemaResultAdapter::SchemaCell SchemaResultAdapter::EvaluateCell(const SchemaRowsetColumn& in_column)
    {
        SchemaCell cell;
        std::int64_t number = 0;
        const auto setNumber = [&cell](std::int64_t in_value)
        {
            cell.m_isNull = false;
            cell.m_number = in_value;
        };
        switch (in_column.m_rule)
        {
            case R::PASS_THROUGH:
            {
                // RetrieveData forwards pass-through columns itself. This case serves callers that
                // keep whole rows, as ProviderTypesResultAdapter does.
                IColumn* const column =
                    m_result->GetSelectColumns()->GetColumn(static_cast<std::uint16_t>(in_column.m_source));
                // The wrapped column's type chooses between text and number, because a
                // pass-through entry carries no type of its own.
                if (GetTypeUtilities().IsAnyCharacterType(column->GetMetadata()->GetSqlType()))
                {
                    // Set even when the value is NULL, so that OutputCell writes the NULL along
                    // its text path.
                    cell.m_isText = true;
                    cell.m_isNull = !ReadWrappedText(in_column.m_source, cell.m_text);
                }
                else if (ReadWrappedInteger(in_column.m_source, number))
                {
                    setNumber(number);
                }
                return cell;
            }
            case R::ALWAYS_NULL:
            // Best match depends on the neighbouring rows, which cannot be seen from here;
            // ProviderTypesResultAdapter::SetResult fills the cell after sorting.
            case R::BEST_MATCH:
                return cell;
            case R::YES_TO_BIT:
            {
                drovo_wstring text;
                if (ReadWrappedText(in_column.m_source, text))
                {
                    // Text other than YES, the empty string included, gives 0, while a NULL source
                    // leaves the cell NULL.
                    setNumber((drovo_wstring(u"YES") == text) ? 1 : 0);
                }
                return cell;
            }
            case R::NULLABLE_TO_BIT:
                // SQL_NULLABLE_UNKNOWN and anything else stays unknown.
                if (ReadWrappedInteger(in_column.m_source, number) && ((0 == number) || (1 == number)))
                {
                    setNumber(number);
                }
                return cell;
            case R::NONZERO_TO_BIT:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    setNumber((0 != number) ? 1 : 0);
                }
                return cell;
            case R::INTEGER:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    setNumber(number);
                }
                return cell;
            case R::INTEGER_PLUS_ONE:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    // An ODBC procedure type of 0 becomes 1, and 1 becomes 2.
                    setNumber(number + 1);
                }
                return cell;
            case R::RULE_TO_TEXT:
                cell.m_isText = true;
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    // A value missing from the table, such as 1, matches nothing and leaves the
                    // cell as a NULL text.
                    for (const RuleName& rule : s_ruleNames)
                    {
                        if (rule.m_value == number)
                        {
                            cell.m_isNull = false;
                            cell.m_text = drovo_wstring(rule.m_name);
                        }
                    }
                }
                return cell;
            case R::SQL_TYPE_TO_OLEDB:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    // ODBC uses one code for the signed and unsigned forms of an integer type
                    // where OLE DB has two, so the row's own signedness has to be looked up. The
                    // second argument means signed, hence the negation.
                    setNumber(
                        GetTypeUtilities().GetOleDbType(static_cast<std::int16_t>(number), !IsCurrentRowUnsigned()));
                }
                return cell;
            case R::SQL_TYPE_IS_LONG:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    setNumber(GetTypeUtilities().IsLongDataType(static_cast<std::int16_t>(number)) ? 1 : 0);
                }
                return cell;
            case R::SQL_TYPE_IS_FIXED_LENGTH:
                if (ReadWrappedInteger(in_column.m_source, number))
                {
                    const auto end = std::end(s_variableLengthTypes);
                    // A type that is not in the list counts as fixed length: 4 gives 1 and 12
                    // gives 0. New variable-length types must therefore be added to the list.
                    setNumber((end == std::find(std::begin(s_variableLengthTypes), end, number)) ? 1 : 0);
                }
                return cell;
        }
        // Each case above returns, so this is reached only with a rule value that has no case.
        DROVO_INVALID_ENUM(in_column.m_rule);
    }

    bool SchemaResultAdapter::IsCurrentRowUnsigned()
    {
        std::int64_t flag = 0;
        // The order of the tests matters: SCHEMA_NO_SOURCE is no column position and must not
        // reach ReadWrappedInteger, and flag means something only after a successful read. A
        // missing column or a NULL flag counts as signed.
        return (SCHEMA_NO_SOURCE != m_signednessSource) && ReadWrappedInteger(m_signednessSource, flag) && (0 != flag);
    }

    bool SchemaResultAdapter::ReadWrappedInteger(std::int32_t in_source, std::int64_t& out_value)
    {
        SqlData& holder = m_holders->Get(*m_result, in_source);
        // Fetches the complete cell of the current row into the cached holder, overwriting what an
        // earlier read of the same source left there.
        m_result->RetrieveData(static_cast<std::uint16_t>(in_source), &holder, std::uint64_t{0}, RETRIEVE_ALL_DATA);
        if (holder.IsNull())
        {
            return false;
        }
        const Support::SqlTypeMetadata& type = *holder.GetMetadata();
        const bool isUnsigned = type.IsUnsigned();
        // The holder was made from the wrapped column's metadata, so its SQL type tells how many
        // bytes to load, and the unsigned flag how to widen them: a TINYINT byte of 0xFF is 255
        // when unsigned and -1 when signed.
        switch (type.GetSqlType())
        {
            case T_BIT:
                out_value = Load<std::uint8_t>(holder);
                return true;
            case T_TINYINT:
                out_value = isUnsigned ? Load<std::uint8_t>(holder) : Load<std::int8_t>(holder);
                return true;
            case T_SMALLINT:
                out_value = isUnsigned ? Load<std::uint16_t>(holder) : Load<std::int16_t>(holder);
                return true;
            case T_INTEGER:
                out_value = isUnsigned ? Load<std::uint32_t>(holder) : Load<std::int32_t>(holder);
                return true;
            case T_BIGINT:
                // An unsigned value past the signed range cannot be a catalog number.
                out_value = Load<std::int64_t>(holder);
                // Unsigned values from 2^63 upwards load as negative numbers and are reported like
                // NULL. out_value has been overwritten by then, so callers must test the result
                // before they use it.
                return !(isUnsigned && (out_value < 0));
            default:
                // A source that is neither a bit nor an integer raises an error instead of passing
                // for NULL.
                ThrowConversion(GetTypeUtilities(), type.GetSqlType(), T_BIGINT);
        }
    }

    bool SchemaResultAdapter::ReadWrappedText(std::int32_t in_source, drovo_wstring& out_value)
    {
        SqlData& holder = m_holders->Get(*m_result, in_source);
        m_result->RetrieveData(static_cast<std::uint16_t>(in_source), &holder, std::uint64_t{0}, RETRIEVE_ALL_DATA);
        if (holder.IsNull())
        {
            return false;
        }
        const std::int16_t type = holder.GetMetadata()->GetSqlType();
        // Checked after NULL, so a NULL in a column that is not text is still reported as NULL and
        // only an actual value raises the conversion error.
        if (!GetTypeUtilities().IsAnyCharacterType(type))
        {
            ThrowConversion(GetTypeUtilities(), type, T_WVARCHAR);
        }
        out_value = drovo_wstring(holder);
        return true;
    }

    bool SchemaResultAdapter::OutputCell(const SchemaCell& in_cell, SqlData* io_data, std::uint64_t in_offset,
                                         std::int64_t in_maxSize)
    {
        if (in_cell.m_isText)
        {
            // A null pointer stands for a NULL value. Offset and maximum size matter on this path
            // alone; numbers are written whole.
            return DSITypeUtilities::OutputWVarCharStringData(in_cell.m_isNull ? nullptr : &in_cell.m_text, io_data,
                                                              static_cast<std::int64_t>(in_offset), in_maxSize);
        }
        // Handled before the holder's type is examined, so a NULL number can be written to a
        // holder of any type.
        if (in_cell.m_isNull)
        {
            io_data->SetNull(true);
            return false;
        }
        const std::int64_t value = in_cell.m_number;
        // The caller's holder decides the width that is written, not the layout entry. Store
        // checks the range, so 300 asked for as an unsigned TINYINT comes out as NULL and is not
        // cut down to 44.
        const Support::SqlTypeMetadata& type = *io_data->GetMetadata();
        const bool isUnsigned = type.IsUnsigned();
        switch (type.GetSqlType())
        {
            case T_BIT:
                return Store<std::uint8_t>(value, io_data);
            case T_TINYINT:
                return isUnsigned ? Store<std::uint8_t>(value, io_data) : Store<std::int8_t>(value, io_data);
            case T_SMALLINT:
                return isUnsigned ? Store<std::uint16_t>(value, io_data) : Store<std::int16_t>(value, io_data);
            case T_INTEGER:
                return isUnsigned ? Store<std::uint32_t>(value, io_data) : Store<std::int32_t>(value, io_data);
            case T_BIGINT:
                return isUnsigned ? Store<std::uint64_t>(value, io_data) : Store<std::int64_t>(value, io_data);
            default:
                // A number can be delivered as a bit or an integer; any other holder type raises
                // the conversion error.
                ThrowConversion(GetTypeUtilities(), T_BIGINT, type.GetSqlType());
        }
    }

    const SchemaRowsetColumn& SchemaResultAdapter::GetLayoutColumn(std::uint16_t in_column) const
    {
        // Column numbers start at 0: with the 28 entries of s_columns, 27 is the last valid number
        // and 28 throws.
        if (in_column >= m_layout.size())
        {
            DROVO_THROW(BadColumnException(
                DSIMessage::InvalidColumnNum,
                std::vector<drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_column)}));
        }
        return m_layout[in_column];
    }

    void SchemaResultAdapter::MarkCell(std::uint16_t in_column, std::uint64_t in_row)
    {
        m_result->MarkCell(in_column, in_row);
    }

    ResultType SchemaResultAdapter::GetResultType()
    {
        return m_result->GetResultType();
    }

    bool SchemaResultAdapter::HasRowCount()
    {
        // Rows correspond one to one to those of the wrapped result, so counts and cursor moves
        // are forwarded unchanged. ProviderTypesResultAdapter drops rows and therefore overrides
        // Move and the row count methods.
        return m_result->HasRowCount();
    }

    bool SchemaResultAdapter::TryGetRowCount(std::uint64_t& out_rowCount)
    {
        return m_result->TryGetRowCount(out_rowCount);
    }

    IColumns* SchemaResultAdapter::GetSelectColumns()
    {
        // Null until SetResult has completed. The adapter keeps ownership, and the next SetResult
        // lets go of these columns, so the pointer should not be held across it.
        return m_columns.Get();
    }

    bool SchemaResultAdapter::IsBulkFetchSupported(const std::set<std::uint16_t>&)
    {
        return false;
    }

    bool SchemaResultAdapter::IsPositionable()
    {
        return m_result->IsPositionable();
    }

    void SchemaResultAdapter::SetCursorType(std::int32_t in_cursorType)
    {
        m_result->SetCursorType(in_cursorType);
    }

    void SchemaResultAdapter::SetFetchRowsetSize(std::uint64_t in_rowsetSize)
    {
        m_result->SetFetchRowsetSize(in_rowsetSize);
    }

    bool SchemaResultAdapter::Move(std::int32_t in_direction, std::int64_t in_offset)
    {
        return m_result->Move(in_direction, in_offset);
    }

    // The simple adapters differ in their table alone. NONE tells the base class that the wrapped
    // result has no column for signedness.
    TablePrivilegesResultAdapter::TablePrivilegesResultAdapter() : SchemaResultAdapter(s_tablePrivileges, NONE) {}

    ColumnPrivilegesResultAdapter::ColumnPrivilegesResultAdapter() : SchemaResultAdapter(s_columnPrivileges, NONE) {}

    ForeignKeysResultAdapter::ForeignKeysResultAdapter() : SchemaResultAdapter(s_foreignKeys, NONE) {}

    PrimaryKeysResultAdapter::PrimaryKeysResultAdapter() : SchemaResultAdapter(s_primaryKeys, NONE) {}

    ProceduresResultAdapter::ProceduresResultAdapter() : SchemaResultAdapter(s_procedures, NONE) {}

    // The ODBC parameter and column lists do not carry signedness: their types count as signed.
    ProcedureParametersResultAdapter::ProcedureParametersResultAdapter()
        : SchemaResultAdapter(s_procedureParameters, NONE)
    {
    }

    ColumnsResultAdapter::ColumnsResultAdapter() : SchemaResultAdapter(s_columns, NONE) {}

    // Returns an empty pointer for a table id without a rowset layout, so the caller has to test
    // the result. The adapter still needs SetResult before use. in_parameters is consulted only
    // for the type list.
    AutoPtr<SchemaResultAdapter> CreateSchemaResultAdapter(std::int32_t in_tableId,
                                                           const std::vector<Support::Variant>& in_parameters)
    {
        switch (in_tableId)
        {
            case DSI_TABLE_PRIVILEGES_METADATA:
                return AutoPtr<SchemaResultAdapter>(new TablePrivilegesResultAdapter());
            case DSI_COLUMNS_METADATA:
                return AutoPtr<SchemaResultAdapter>(new ColumnsResultAdapter());
            case DSI_COLUMN_PRIVILEGES_METADATA:
                return AutoPtr<SchemaResultAdapter>(new ColumnPrivilegesResultAdapter());
            case DSI_FOREIGN_KEYS_METADATA:
                return AutoPtr<SchemaResultAdapter>(new ForeignKeysResultAdapter());
            case DSI_PRIMARY_KEYS_METADATA:
                return AutoPtr<SchemaResultAdapter>(new PrimaryKeysResultAdapter());
            case DSI_PROCEDURES_METADATA:
                return AutoPtr<SchemaResultAdapter>(new ProceduresResultAdapter());
            case DSI_PROCEDURE_COLUMNS_METADATA:
                return AutoPtr<SchemaResultAdapter>(new ProcedureParametersResultAdapter());
            case DSI_TYPE_INFO_METADATA:
            {
                using Support::Variant;
                // The first parameter restricts DATA_TYPE and the second BEST_MATCH. One that is
                // missing or NULL means no restriction, and the size is tested first so that a
                // short list is not indexed past its end.
                const bool hasDataType =
                    (in_parameters.size() > 0) && (Variant::TYPE_NULL != in_parameters[0].GetValueType());
                const bool hasBestMatch =
                    (in_parameters.size() > 1) && (Variant::TYPE_NULL != in_parameters[1].GetValueType());
                // The values are read only when present. For the parameters NULL and true, the
                // adapter keeps the best match of every type.
                return AutoPtr<SchemaResultAdapter>(new ProviderTypesResultAdapter(
                    hasDataType, hasDataType ? in_parameters[0].GetInt16Value() : std::int16_t{0}, hasBestMatch,
                    hasBestMatch && in_parameters[1].GetBoolValue()));
            }
            default:
                return AutoPtr<SchemaResultAdapter>();
        }
    }
}
