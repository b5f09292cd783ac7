// Umbrella of the Support layer's fatal path and checked operations: drovo_abort and the
// assertion macros, drovo_check_alloc, the narrowing casts, the bounded copies (bytecopy,
// drovo_memcpy, drovo_memmove), the C run-time wrappers and the developer trace.
#ifndef DROVO_SUPPORT_DROVO_H
#define DROVO_SUPPORT_DROVO_H

#include "Support/DrovoAbort.h"
#include "Support/NarrowingCast.h"
#include "Support/drovotools.h"
#include "Tools/buf.h"
#include "Tools/bytecopy.h"
#include "Tools/tabort.h"
#include "Tools/trace.h"

#endif
