// IDescriptorListener: told when an explicitly allocated application descriptor that it uses is
// being freed, so that it stops using it (a statement falls back to its implicit descriptor).
// Called from the descriptor's destructor: the descriptor must not be used after the call.
#ifndef DROVO_ODBC_DESCRIPTOR_IDESCRIPTORLISTENER_H
#define DROVO_ODBC_DESCRIPTOR_IDESCRIPTORLISTENER_H

namespace Drovo::ODBC
{
    class Descriptor;

    class IDescriptorListener
    {
    public:
        virtual ~IDescriptorListener() = default;
        virtual void DropDescriptor(Descriptor* in_descriptor) = 0;
    };
}

#endif
