/*
 * Builds tagged values and converts them on request to an integer, a text or a date. Each factory
 * sets the type tag and the stored alternative together, and the conversions switch on the tag to
 * choose the accessor that matches. A value without the wanted reading gives nullopt instead of
 * throwing, and the original is left unchanged.
 */
#include "store/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/ole_date.h"

Variant Variant::Null() {
    return Make(VariantType::Null, std::monostate{});
}
Variant Variant::Int32(int32_t value) {
    return Make(VariantType::Int32, value);
}
Variant Variant::Float(float value) {
    return Make(VariantType::Float, value);
}
Variant Variant::Double(double value) {
    return Make(VariantType::Double, value);
}
Variant Variant::Date(double value) {
    return Make(VariantType::Date, value);
}
Variant Variant::Text(std::string value) {
    return Make(VariantType::Text, std::move(value));
}

namespace {

std::optional<int32_t> RoundToInt32(double value) {
    // NaN compares false with both limits below and would reach the cast, whose result is then
    // undefined.
    if (!std::isfinite(value)) return std::nullopt;
    double rounded = std::nearbyint(value);  // half to even in the default rounding mode
    // The range is tested after rounding: 2147483647.4 rounds down and fits, while 2147483647.5
    // rounds to 2147483648 and is refused.
    if (rounded < std::numeric_limits<int32_t>::min() ||
        rounded > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(rounded);
}

std::string FormatNumber(double value) {
    char buffer[40];
    // Fifteen digits print the double 0.1 as 0.1, but a float 0.1 widened to double prints as
    // 0.100000001490116.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

}  // namespace

std::optional<int32_t> Variant::ToInt32() const {
    switch (type_) {
        case VariantType::Int32:
            return Int32Value();
        case VariantType::Float:
            return RoundToInt32(FloatValue());
        case VariantType::Double:
        case VariantType::Date:
            return RoundToInt32(Number());
        case VariantType::Text: {
            const std::string& text = TextValue();
            if (text.empty()) return std::nullopt;
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it, so an older error would
            // otherwise refuse a good number.
            errno = 0;
            // Leading blanks and a sign are accepted, so " -12" gives -12; "12 " and "1.5" stop
            // before the end and give nullopt.
            long long value = std::strtoll(text.c_str(), &end, 10);
            // The whole text, and at least one digit: a blob read as text may hold a NUL.
            if (errno != 0 || end == text.c_str() || end != text.c_str() + text.size() ||
                value < std::numeric_limits<int32_t>::min() ||
                value > std::numeric_limits<int32_t>::max()) {
                return std::nullopt;
            }
            return static_cast<int32_t>(value);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> Variant::ToText() const {
    switch (type_) {
        case VariantType::Text:
            return TextValue();
        case VariantType::Int32:
            return std::to_string(Int32Value());
        case VariantType::Float:
            return FormatNumber(FloatValue());
        case VariantType::Double:
            return FormatNumber(Number());
        case VariantType::Date:
            return OleDateToText(Number());
        default:
            return std::nullopt;
    }
}

std::optional<double> Variant::ToDate() const {
    switch (type_) {
        case VariantType::Date:
        case VariantType::Double:
            return Number();
        case VariantType::Float:
            return FloatValue();
        case VariantType::Int32:
            return Int32Value();
        case VariantType::Text: {
            double date = 0.0;
            if (ParseOleDateText(TextValue(), date)) return date;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::string Variant::Describe() const {
    switch (type_) {
        case VariantType::Text:
            return "'" + TextValue() + "'";
        case VariantType::Empty:
        case VariantType::Null:
            return "NULL";
        case VariantType::Date:
            return FormatNumber(Number());  // bound as that number
        default:
            // Only Int32, Float and Double arrive here, and ToText returns a text for each; a new
            // type needs a case there or here, or this would dereference an empty optional.
            return *ToText();
    }
}
