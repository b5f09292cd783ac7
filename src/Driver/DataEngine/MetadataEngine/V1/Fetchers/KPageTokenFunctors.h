// The page-token notifiers: each carries the key of one paged listing (none for projects, a
// project id for datasets, a project-dataset pair for tables and routines) from a list fetcher
// into the tasks it posts, and back: once a task has stored its next page token it calls its
// notifier, which hands itself to the fetcher's PostTaskFromFunctor so that the fetcher posts the
// next page of the same listing. Copies share the fetcher and copy the key.
#ifndef DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KPAGETOKENFUNCTORS_H
#define DROVO_DRIVER_DATAENGINE_METADATAENGINE_V1_FETCHERS_KPAGETOKENFUNCTORS_H

#include "Driver/DataEngine/MetadataEngine/V1/KProjectDatasetKey.h"
#include "Driver/KevraAPI/ThreadpoolFetcher/KThreadpoolFetcher.h"

#include <string>

namespace Drovo::Kevra::MetadataEngine::V1
{
    // The key of the one projects listing.
    struct KNoKey
    {
        friend bool operator<(const KNoKey&, const KNoKey&) { return false; }
        friend bool operator==(const KNoKey&, const KNoKey&) { return true; }
    };

    template <typename Key>
    class KPageTokenFunctor : public KFetcherFunctor
    {
    public:
        explicit KPageTokenFunctor(Key in_key = Key()) : m_key(std::move(in_key)) {}

        const Key& GetKey() const { return m_key; }
        void SetKey(const Key& in_key) { m_key = in_key; }

    private:
        Key m_key;
    };

    using KProjectsListPageTokenFunctor = KPageTokenFunctor<KNoKey>;
    using KDatasetsListPageTokenFunctor = KPageTokenFunctor<std::string>;
    using KTablesListPageTokenFunctor = KPageTokenFunctor<KProjectDatasetKey>;
}

#endif
