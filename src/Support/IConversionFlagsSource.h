// IConversionFlagsSource: the five yes/no switches that shape how values turn into text. The
// data-store driver answers them from its properties, each connection from its own; the
// converter and type-metadata factories hold one (not owned) and read it when they build.
#ifndef DROVO_SUPPORT_ICONVERSIONFLAGSSOURCE_H
#define DROVO_SUPPORT_ICONVERSIONFLAGSSOURCE_H

namespace Drovo::Support
{
    class IConversionFlagsSource
    {
    public:
        virtual ~IConversionFlagsSource() = default;

        // Keep the leading zero of numeric strings ("0.5" rather than ".5").
        virtual bool KeepNumStringLeadingZero() = 0;
        // Drop trailing fractional zeros of numeric strings.
        virtual bool TruncateNumStringZero() = 0;
        // Pad the leading field of interval texts to its precision.
        virtual bool PadLeadingIntervalField() = 0;
        // Keep an all-zero fraction in timestamp texts.
        virtual bool KeepTimestampStringFractionZero() = 0;
        // Keep an all-zero fraction in time texts.
        virtual bool KeepTimeStringFractionZero() = 0;
    };
}

#endif
