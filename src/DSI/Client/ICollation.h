// ICollation: how character data of a column compares. Collations are shared, reference-counted
// objects (one instance may serve every column); they hand out owned helper objects for data in
// a given encoding. The process-wide default collation is the binary one (DSIBinaryCollation).
#ifndef DROVO_DSI_CLIENT_ICOLLATION_H
#define DROVO_DSI_CLIENT_ICOLLATION_H

#include "Support/AutoPtr.h"
#include "Support/EncodingType.h"
#include "Support/SharedRef.h"
#include "Support/drovo_wstring.h"

#include <cstdint>

namespace Drovo::Support
{
    class ISortKeyGetter;
    struct ZIVGuid;
}

namespace Drovo::DSI
{
    class ICollator;
    class IHasher;
    class ILikeMatcher;

    class ICollation : public Support::ThreadSafeSharedObject
    {
    public:
        ~ICollation() override = default;

        // True when both collations carry the same identifier.
        virtual bool IsEqual(const ICollation& in_other) const = 0;

        // The collation's name; empty in the base.
        virtual Support::drovo_wstring GetName() const;

        virtual Support::ZIVGuid GetIdentifier() const = 0;

        // A new collator for character data in in_encoding, owned by the caller.
        virtual Support::AutoPtr<ICollator> CreateCollator(Support::EncodingType in_encoding) const = 0;

        // A new LIKE matcher of the pattern (with its escape string; both in in_encoding), owned by
        // the caller. An invalid escape character or sequence in the pattern raises.
        virtual Support::AutoPtr<ILikeMatcher> CreateLikeMatcher(const void* in_pattern, std::int32_t in_patternLength,
                                                                 const void* in_escape, std::int32_t in_escapeLength,
                                                                 Support::EncodingType in_encoding) const = 0;

        // A new hasher of character data in in_encoding, owned by the caller.
        virtual Support::AutoPtr<IHasher> CreateHasher(Support::EncodingType in_encoding) const = 0;

        // A new sort-key getter owned by the caller; none in the base.
        virtual Support::AutoPtr<Support::ISortKeyGetter> CreateSortKeyGetter() const;

        // Implementation flag with no meaning to callers here; false in the base.
        virtual bool GetFlag() const;
    };
}

#endif
