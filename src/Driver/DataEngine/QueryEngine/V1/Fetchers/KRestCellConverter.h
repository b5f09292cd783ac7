// KRestCellConverter: turns the text of a REST result cell into the value of the column's holder.
// Scalars arrive as the service's texts (TIMESTAMP as epoch seconds, BYTES as base64, FLOAT64
// possibly with an exponent, BOOL as "true"/"false"); RECORD and ARRAY cells arrive as the JSON
// text of the whole cell ({"v":...}) and are delivered as that JSON with every scalar inside
// converted to the text the scalar columns give.
//
// The holder decides the layout written (a narrower integer holder gets a range-checked value).
// Bad texts raise the parser's error; a holder without a conversion "KUnknownType"; a nested cell
// that is not JSON "KJSONParsingFailedGeneral".
#ifndef DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KRESTCELLCONVERTER_H
#define DROVO_DRIVER_DATAENGINE_QUERYENGINE_V1_FETCHERS_KRESTCELLCONVERTER_H

#include "Driver/DataEngine/QueryEngine/V1/KResultColumnInfo.h"
#include "Driver/Utils/KCodecs.h"
#include "Support/ILogger.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Drovo::Kevra::QueryEngine::V1
{
    class KRestCellConverter
    {
    public:
        // in_log (not owned) may be null.
        explicit KRestCellConverter(Support::ILogger* in_log);

        // A null in_cell is SQL NULL. in_schema is the column's schema text (the JSON of a record
        // column's schema field, else the service type name). True while more of a character or
        // binary value remains after the piece written.
        bool Retrieve(const std::string_view* in_cell, const KResultColumnInfo& in_column, const std::string& in_schema,
                      Support::SqlData* io_data, std::uint64_t in_offset, std::int64_t in_maxSize);

        // The display text of a FLOAT64 text: "1.0" gives "1"; an exponent gives "" (the holder
        // formats the value) unless in a nested value, where it gives the value's 17-digit text.
        static std::string ToDoubleText(std::string_view in_text, bool in_complex);
        // The FLOAT64 value of a service text.
        static double ToDouble(std::string_view in_text);
        // Rescaled to precision 38, scale 9 (BIGNUMERIC: 77, 38).
        static Support::ZIVExactNumericType ToNumeric(KCVDatatype in_type, std::string_view in_text);
        // TIMESTAMP: epoch seconds, rounded to whole microseconds; DATETIME: six digit runs, then
        // microseconds.
        static Support::ZIVTimestamp ToTimestamp(std::string_view in_text, KCVDatatype in_type);
        // Strict, with a lenient reading of a short text ("999-12-31").
        static Support::ZIVDate ToDate(std::string_view in_text);
        // The text's integer for a narrower holder (int32, int16 or int8): out of its range, the
        // narrower parse raises the holder's range error.
        template <typename T>
        static T ParseInteger(std::string_view in_text);
        std::string ToBinary(std::string_view in_text) const;

        // The nested cell's JSON with its scalars converted.
        std::string ConvertComplex(std::string_view in_cell, const KResultColumnInfo& in_column,
                                   const std::string& in_schema) const;

    private:
        Support::ILogger* m_log;
        KOpenSslCodec m_codec;
    };
}

#endif
