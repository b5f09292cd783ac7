// IDescriptorListener: told by an explicitly allocated application descriptor, from its
// destructor, that it is going away, so that a statement using it as its APD or ARD can fall
// back to its implicit descriptor.
#ifndef DROVO_ODBC_STATEMENT_IDESCRIPTORLISTENER_H
#define DROVO_ODBC_STATEMENT_IDESCRIPTORLISTENER_H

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
