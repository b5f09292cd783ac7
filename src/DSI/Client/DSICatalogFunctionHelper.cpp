/*
 * Answers how long a catalog result column is by looking its tag up in a compile-time table. Each
 * entry names a source: a length stored in the entry, one of the connection's maximum-length
 * properties, or a mark that the number is no tag. GetColumnSize checks the range, finds the entry
 * and then follows its source, going through PropertyOf for the name lengths. A number in range
 * without an entry is an integer column, so the table lists just the exceptions. The only state is
 * the borrowed connection pointer, and the collation answer does not use it.
 */
#include "DSI/Client/DSICatalogFunctionHelper.h"

#include "DSI/Client/ICollation.h"
#include "DSI/Exceptions/DSIException.h"
#include "DSI/Interfaces/IConnection.h"
#include "DSI/Properties/DSIConnProperties.h"
#include "DSI/Results/DSIColumnMetadata.h"
#include "Support/AttributeData.h"
#include "Support/DrovoAbort.h"
#include "Support/TypedDataWrapper/NumberConverter.h"

#include <array>

namespace Drovo::DSI
{
    namespace
    {
        // Where a column's length comes from.
        enum SizeSource : std::uint8_t
        {
            // The answer is the entry's own m_fixedSize, and the connection is not asked.
            SIZE_FIXED,
            // From here to SIZE_IDENTIFIER the length is a connection property; each of these
            // values needs a case in both PropertyOf and GetColumnSize.
            SIZE_CATALOG_NAME,
            SIZE_SCHEMA_NAME,
            SIZE_TABLE_NAME,
            SIZE_PROCEDURE_NAME,
            SIZE_COLUMN_NAME,
            SIZE_USER_NAME,
            SIZE_IDENTIFIER,
            // Marks numbers inside 0 to 129 that must be refused, such as 51 or 74. Without an
            // entry they would pass for integer columns and answer 0.
            SIZE_NOT_A_TAG
        };

        // One exception to the rule that a tag in range has size 0.
        struct ColumnSize
        {
            std::int32_t m_tag;
            SizeSource m_source;
            // Read for SIZE_FIXED alone; the other entries carry 0 here, which is not their
            // answer.
            std::uint16_t m_fixedSize;
        };

        // Every number from 0 to 129 that is not listed here is a tag of an integer column (size 0).
        // Tags above 72 belong to column sets of other client interfaces that no catalog function
        // here builds; they are answered for completeness.
        constexpr std::array<ColumnSize, 73> s_columnSizes{{
            {0, SIZE_CATALOG_NAME, 0},   {1, SIZE_SCHEMA_NAME, 0},    {2, SIZE_TABLE_NAME, 0},
            {3, SIZE_FIXED, 32},         {4, SIZE_FIXED, 254},        {5, SIZE_PROCEDURE_NAME, 0},
            {10, SIZE_COLUMN_NAME, 0},   {11, SIZE_USER_NAME, 0},     {12, SIZE_USER_NAME, 0},
            {13, SIZE_FIXED, 32},        {14, SIZE_FIXED, 3},         {16, SIZE_FIXED, 128},
            {22, SIZE_FIXED, 4000},      {27, SIZE_FIXED, 254},       {29, SIZE_CATALOG_NAME, 0},
            {30, SIZE_SCHEMA_NAME, 0},   {31, SIZE_TABLE_NAME, 0},    {32, SIZE_COLUMN_NAME, 0},
            {33, SIZE_COLUMN_NAME, 0},   {34, SIZE_CATALOG_NAME, 0},  {35, SIZE_SCHEMA_NAME, 0},
            {36, SIZE_TABLE_NAME, 0},    {37, SIZE_COLUMN_NAME, 0},   {41, SIZE_COLUMN_NAME, 0},
            {44, SIZE_IDENTIFIER, 0},    {45, SIZE_COLUMN_NAME, 0},   {47, SIZE_FIXED, 1},
            {50, SIZE_COLUMN_NAME, 0},   {51, SIZE_NOT_A_TAG, 0},     {52, SIZE_NOT_A_TAG, 0},
            {53, SIZE_FIXED, 32},        {54, SIZE_FIXED, 32},        {55, SIZE_FIXED, 32},
            {61, SIZE_FIXED, 128},       {67, SIZE_NOT_A_TAG, 0},     {68, SIZE_NOT_A_TAG, 0},
            {69, SIZE_NOT_A_TAG, 0},     {70, SIZE_NOT_A_TAG, 0},     {73, SIZE_PROCEDURE_NAME, 0},
            {74, SIZE_NOT_A_TAG, 0},     {82, SIZE_CATALOG_NAME, 0},  {83, SIZE_SCHEMA_NAME, 0},
            {84, SIZE_CATALOG_NAME, 0},  {85, SIZE_SCHEMA_NAME, 0},   {86, SIZE_FIXED, 128},
            {87, SIZE_CATALOG_NAME, 0},  {88, SIZE_SCHEMA_NAME, 0},   {89, SIZE_FIXED, 128},
            {90, SIZE_FIXED, 128},       {91, SIZE_FIXED, 4000},      {92, SIZE_USER_NAME, 0},
            {102, SIZE_FIXED, 128},      {103, SIZE_FIXED, 128},      {104, SIZE_CATALOG_NAME, 0},
            {105, SIZE_SCHEMA_NAME, 0},  {106, SIZE_FIXED, 128},      {107, SIZE_FIXED, 128},
            {110, SIZE_FIXED, 254},      {111, SIZE_FIXED, 254},      {112, SIZE_TABLE_NAME, 0},
            {113, SIZE_CATALOG_NAME, 0}, {114, SIZE_SCHEMA_NAME, 0},  {115, SIZE_FIXED, 128},
            {116, SIZE_CATALOG_NAME, 0}, {117, SIZE_SCHEMA_NAME, 0},  {118, SIZE_FIXED, 128},
            {120, SIZE_FIXED, 128},      {122, SIZE_COLUMN_NAME, 0},  {123, SIZE_FIXED, 128},
            {125, SIZE_FIXED, 4000},     {126, SIZE_CATALOG_NAME, 0}, {127, SIZE_SCHEMA_NAME, 0},
            {128, SIZE_TABLE_NAME, 0},
        }};

        // The highest number accepted. 129 itself has no entry and so answers 0, while 130 raises.
        constexpr std::int32_t LAST_COLUMN_TAG = 129;

        // Being noreturn, it lets the SIZE_NOT_A_TAG case in GetColumnSize end without a break or
        // return.
        [[noreturn]] void RaiseInvalidColumnTag(std::int32_t in_columnTag)
        {
            DROVO_THROW(DSIException(
                DSIMessage::InvalidColumnTag,
                std::vector<Support::drovo_wstring>{Support::NumberConverter::ConvertInt32ToWString(in_columnTag)}));
        }

        // Maps a name source to the property that holds its limit. The caller must have dealt with
        // SIZE_FIXED and SIZE_NOT_A_TAG already, as these have no property and reach
        // DROVO_INVALID_ENUM.
        DSIConnPropertyKey PropertyOf(SizeSource in_source)
        {
            switch (in_source)
            {
                case SIZE_CATALOG_NAME:
                    return DSI_CONN_MAX_CATALOG_NAME_LEN;
                case SIZE_SCHEMA_NAME:
                    return DSI_CONN_MAX_SCHEMA_NAME_LEN;
                case SIZE_TABLE_NAME:
                    return DSI_CONN_MAX_TABLE_NAME_LEN;
                case SIZE_PROCEDURE_NAME:
                    return DSI_CONN_MAX_PROCEDURE_NAME_LEN;
                case SIZE_COLUMN_NAME:
                    return DSI_CONN_MAX_COLUMN_NAME_LEN;
                case SIZE_USER_NAME:
                    return DSI_CONN_MAX_USER_NAME_LEN;
                case SIZE_IDENTIFIER:
                    return DSI_CONN_MAX_IDENTIFIER_LEN;
                case SIZE_FIXED:
                case SIZE_NOT_A_TAG:
                    break;
            }
            DROVO_INVALID_ENUM(in_source);
        }
    }

    // The pointer is stored unchecked; GetColumnSize asserts it at the point where a name length
    // is needed.
    DSICatalogFunctionHelper::DSICatalogFunctionHelper(IConnection* in_connection) : m_connection(in_connection) {}

    DSICatalogFunctionHelper::~DSICatalogFunctionHelper() = default;

    // Tag 3 gives its fixed 32, tag 6 has no entry and gives 0, tag 2 gives the connection's table
    // name limit, and tag 51 raises.
    std::uint16_t DSICatalogFunctionHelper::GetColumnSize(std::int32_t in_columnTag, DSIMetadataTableID)
    {
        // This has to come before the search, because a number that matches no entry ends at the
        // final return: 130 or -1 would otherwise look like an integer column.
        if ((in_columnTag < 0) || (in_columnTag > LAST_COLUMN_TAG))
        {
            RaiseInvalidColumnTag(in_columnTag);
        }
        // A linear search that does not depend on the entries being sorted. The first match
        // decides, so a second entry for the same tag would have no effect.
        for (const ColumnSize& entry : s_columnSizes)
        {
            if (entry.m_tag != in_columnTag)
            {
                continue;
            }
            // Each case returns or throws, so the loop never goes on past the matching entry.
            switch (entry.m_source)
            {
                case SIZE_FIXED:
                    return entry.m_fixedSize;
                case SIZE_NOT_A_TAG:
                    RaiseInvalidColumnTag(in_columnTag);
                case SIZE_CATALOG_NAME:
                case SIZE_SCHEMA_NAME:
                case SIZE_TABLE_NAME:
                case SIZE_PROCEDURE_NAME:
                case SIZE_COLUMN_NAME:
                case SIZE_USER_NAME:
                case SIZE_IDENTIFIER:
                {
                    DROVO_ASSERT(m_connection);
                    const Support::AttributeData* const value = m_connection->GetProperty(PropertyOf(entry.m_source));
                    // A property the connection does not have counts as 0 and therefore gets the
                    // same fallback as an unlimited one.
                    const std::uint16_t length = (nullptr == value) ? 0 : value->GetUInt16Value();
                    // A connection that does not limit the length gets a generous one.
                    return (0 == length) ? 1024 : length;
                }
            }
        }
        // The integer columns.
        return 0;
    }

    // Takes the collation from DSIColumnMetadata, so it does not vary with the connection.
    Support::SharedRef<ICollation> DSICatalogFunctionHelper::GetCollation()
    {
        return DSIColumnMetadata::GetDefaultCollation();
    }
}
