/*
 * Holds a constant table of statement codes and names and hands out either the whole table or its
 * last row. Both accessors return static storage, which callers must not free.
 */
#include "DSI/Core/DSIStatementKinds.h"

namespace Drovo::DSI
{
    namespace
    {
        // Codes are signed and not unique: 82 stands in two rows, so a search by code alone cannot
        // tell them apart. New rows go above the nameless one, which must stay last.
        constexpr DSIStatementKind KINDS[] = {
            {3, u"ALTER DOMAIN"},
            {4, u"ALTER TABLE"},
            {7, u"CALL"},
            {6, u"CREATE ASSERTION"},
            {8, u"CREATE CHARACTER SET"},
            {10, u"CREATE COLLATION"},
            {23, u"CREATE DOMAIN"},
            {-1, u"CREATE INDEX"},
            {64, u"CREATE SCHEMA"},
            {77, u"CREATE TABLE"},
            {79, u"CREATE TRANSLATION"},
            {84, u"CREATE VIEW"},
            {19, u"DELETE WHERE"},
            {24, u"DROP ASSERTION"},
            {25, u"DROP CHARACTER SET"},
            {26, u"DROP COLLATION"},
            {27, u"DROP DOMAIN"},
            {-2, u"DROP INDEX"},
            {31, u"DROP SCHEMA"},
            {32, u"DROP TABLE"},
            {33, u"DROP TRANSLATION"},
            {36, u"DROP VIEW"},
            {38, u"DYNAMIC DELETE CURSOR"},
            {81, u"DYNAMIC UPDATE CURSOR"},
            {48, u"GRANT"},
            {50, u"INSERT"},
            {59, u"REVOKE"},
            {85, u"SELECT CURSOR"},
            {82, u"UPDATE WHERE"},
            // An upsert reports itself as an update.
            {82, u"UPSERT"},
            {0, nullptr},
        };
        // Ties the public count to the rows; adding a row without raising the count stops the
        // build.
        static_assert(STATEMENT_KIND_COUNT == sizeof(KINDS) / sizeof(KINDS[0]));
    }

    const DSIStatementKind* GetStatementKinds(std::size_t& out_count)
    {
        out_count = STATEMENT_KIND_COUNT;
        return KINDS;
    }

    const DSIStatementKind& GetUnknownStatementKind()
    {
        return KINDS[STATEMENT_KIND_COUNT - 1];
    }
}
