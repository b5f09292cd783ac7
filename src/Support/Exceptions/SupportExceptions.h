// Every exception class of the support runtime.
#ifndef DROVO_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTIONS_H
#define DROVO_SUPPORT_EXCEPTIONS_SUPPORTEXCEPTIONS_H

#include "Support/Exceptions/BadTypeMetadataException.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/InvalidArgumentException.h"
#include "Support/Exceptions/InvalidOperationException.h"
#include "Support/Exceptions/InvalidTypeConversionException.h"
#include "Support/Exceptions/NumberConversionException.h"
#include "Support/Exceptions/ProductException.h"
#include "Support/Exceptions/SupportException.h"

#endif
