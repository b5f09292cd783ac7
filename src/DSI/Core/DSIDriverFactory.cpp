/*
 * Keeps one process-wide pointer to the installed driver factory and asks that factory for the
 * driver at start-up.
 */
#include "DSI/Core/DSIDriverFactory.h"

#include <atomic>

namespace Drovo::DSI
{
    namespace
    {
        std::atomic<IDriverFactory*>& InstalledFactory()
        {
            // A function-local static, so a factory can be installed even while static objects of
            // other units are still being built.
            static std::atomic<IDriverFactory*> s_factory{nullptr};
            return s_factory;
        }
    }

    void DSIDriverFactory::SetFactory(IDriverFactory* in_factory)
    {
        InstalledFactory().store(in_factory, std::memory_order_release);
    }

    IDriverFactory* DSIDriverFactory::GetFactory()
    {
        return InstalledFactory().load(std::memory_order_acquire);
    }

    Support::AutoPtr<IDriver> DSIDriverFactory::CreateDriver(void*& out_instanceHandle)
    {
        out_instanceHandle = nullptr;
        IDriverFactory* factory = GetFactory();
        return (nullptr == factory) ? nullptr : factory->CreateDriver(out_instanceHandle);
    }
}
