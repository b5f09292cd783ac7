// DSIBinaryCollation: the default collation, named "BINARY": character data compares as its
// bytes after trailing blanks are removed. It keeps no state, so one shared instance serves every
// column. Its identifier is the fixed GUID 2AD49772-9E07-4671-8B5E-957A00EA36C7.
#ifndef DROVO_DSI_CLIENT_DSIBINARYCOLLATION_H
#define DROVO_DSI_CLIENT_DSIBINARYCOLLATION_H

#include "DSI/Client/ICollation.h"

namespace Drovo::DSI
{
    class DSIBinaryCollation : public ICollation
    {
    public:
        DSIBinaryCollation() = default;
        ~DSIBinaryCollation() override = default;

        bool IsEqual(const ICollation& in_other) const override;
        // "BINARY".
        Support::drovo_wstring GetName() const override;
        Support::ZIVGuid GetIdentifier() const override;
        // A new DSIBinaryCollator.
        Support::AutoPtr<ICollator> CreateCollator(Support::EncodingType in_encoding) const override;
        // The binary LIKE matcher: byte for byte, "_" one code unit, trailing value blanks ignored.
        Support::AutoPtr<ILikeMatcher> CreateLikeMatcher(const void* in_pattern, std::int32_t in_patternLength,
                                                         const void* in_escape, std::int32_t in_escapeLength,
                                                         Support::EncodingType in_encoding) const override;
        // A new DSIBinaryHasherWithRightTrimmer.
        Support::AutoPtr<IHasher> CreateHasher(Support::EncodingType in_encoding) const override;
        // A new DSIBinarySortKeyGetter.
        Support::AutoPtr<Support::ISortKeyGetter> CreateSortKeyGetter() const override;
        // True.
        bool GetFlag() const override;

        // The name and identifier every binary collation reports.
        static const Support::drovo_wstring& GetBinaryName();
        static const Support::ZIVGuid& GetBinaryIdentifier();
        // The empty text of this unit.
        static const Support::drovo_wstring& GetEmptyName();
    };
}

#endif
