#include "DSI/Client/DSIBinaryCollation.h"

#include "DSI/Client/DSIBinarySortKeyGetter.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include <cstring>

using namespace Drovo::Support;

namespace Drovo::DSI
{
namespace
{
    bool SameGuid(const ZIVGuid& in_left, const ZIVGuid& in_right)
    {
        return (in_left.Data1 == in_right.Data1) && (in_left.Data2 == in_right.Data2) &&
               (in_left.Data3 == in_right.Data3) &&
               (0 == std::memcmp(in_left.Data4, in_right.Data4, sizeof(in_left.Data4)));
    }
}

const drovo_wstring& DSIBinaryCollation::GetBinaryName()
{
    // From narrow text: ASCII, so it does not depend on the application encoding being set.
    static const drovo_wstring s_name("BINARY");
    return s_name;
}

const ZIVGuid& DSIBinaryCollation::GetBinaryIdentifier()
{
    static const ZIVGuid s_identifier("2AD49772-9E07-4671-8B5E-957A00EA36C7", true);
    return s_identifier;
}

const drovo_wstring& DSIBinaryCollation::GetEmptyName()
{
    static const drovo_wstring s_empty;
    return s_empty;
}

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

AutoPtr<ISortKeyGetter> DSIBinaryCollation::CreateSortKeyGetter() const
{
    return AutoPtr<ISortKeyGetter>(new DSIBinarySortKeyGetter());
}

bool DSIBinaryCollation::GetFlag() const
{
    return true;
}
}
