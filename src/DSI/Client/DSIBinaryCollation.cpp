/*
 * Gives the binary collation its identity and builds the objects that compare, match, hash and key
 * data under it. The name and identifier live in function-local statics, and the virtual getters
 * return copies of them. Equality rests on the identifier alone.
 */
#include "DSI/Client/DSIBinaryCollation.h"

#include "DSI/Client/DSIBinaryCollator.h"
#include "DSI/Client/DSIBinaryLikeMatcher.h"
#include "DSI/Client/DSIBinarySortKeyGetter.h"
#include "DSI/Client/DSIHashers.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
    namespace
    {
        // Compares member by member, so padding bytes could not affect the result; Data4 is an
        // array, so sizeof covers all of it.
        bool SameGuid(const ZIVGuid& in_left, const ZIVGuid& in_right)
        {
            return (in_left.Data1 == in_right.Data1) && (in_left.Data2 == in_right.Data2) &&
                   (in_left.Data3 == in_right.Data3) &&
                   (0 == std::memcmp(in_left.Data4, in_right.Data4, sizeof(in_left.Data4)));
        }
    }

    // Built on the first call and deliberately never deleted, so the reference stays valid even
    // while other statics are destroyed at exit.
    const drovo_wstring& DSIBinaryCollation::GetBinaryName()
    {
        // From narrow text: ASCII, so it does not depend on the application encoding being set.
        static const drovo_wstring& s_name = *new const drovo_wstring("BINARY");
        return s_name;
    }

    const ZIVGuid& DSIBinaryCollation::GetBinaryIdentifier()
    {
        static const ZIVGuid& s_identifier = *new const ZIVGuid("2AD49772-9E07-4671-8B5E-957A00EA36C7", true);
        return s_identifier;
    }

    const drovo_wstring& DSIBinaryCollation::GetEmptyName()
    {
        static const drovo_wstring& s_empty = *new const drovo_wstring();
        return s_empty;
    }

    // A collation of another class that reports the same GUID counts as equal, so one with
    // different rules needs its own identifier.
    bool DSIBinaryCollation::IsEqual(const ICollation& in_other) const
    {
        return SameGuid(GetIdentifier(), in_other.GetIdentifier());
    }

    drovo_wstring DSIBinaryCollation::GetName() const
    {
        return GetBinaryName();
    }

    ZIVGuid DSIBinaryCollation::GetIdentifier() const
    {
        return GetBinaryIdentifier();
    }

    AutoPtr<ICollator> DSIBinaryCollation::CreateCollator(EncodingType in_encoding) const
    {
        return AutoPtr<ICollator>(new DSIBinaryCollator(in_encoding));
    }

    AutoPtr<ILikeMatcher> DSIBinaryCollation::CreateLikeMatcher(const void* in_pattern, std::int32_t in_patternLength,
                                                                const void* in_escape, std::int32_t in_escapeLength,
                                                                EncodingType in_encoding) const
    {
        // Pattern, escape and lengths go on as given; nothing is checked here.
        return DSIBinaryLikeMatcher::Create(in_pattern, in_patternLength, in_escape, in_escapeLength, in_encoding);
    }

    AutoPtr<IHasher> DSIBinaryCollation::CreateHasher(EncodingType in_encoding) const
    {
        // Equal values must hash alike: "ab" and "ab  " compare equal, so the hasher has to drop
        // trailing blanks too.
        return AutoPtr<IHasher>(new DSIBinaryHasherWithRightTrimmer(in_encoding));
    }

    // Unlike the other factories, this one receives no encoding to hand on.
    AutoPtr<ISortKeyGetter> DSIBinaryCollation::CreateSortKeyGetter() const
    {
        return AutoPtr<ISortKeyGetter>(new DSIBinarySortKeyGetter());
    }

    bool DSIBinaryCollation::GetFlag() const
    {
        return true;
    }
}
