#pragma once
// The values the database layer hands out and takes in: empty, null, a 32-bit integer, a
// 32-bit or 64-bit float, a date (an OLE automation date, platform/ole_date.h) or text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

enum class VariantType { Empty, Null, Int32, Float, Double, Date, Text };

class Variant {
public:
    Variant() = default;  // empty
    static Variant Null();
    static Variant Int32(int32_t value);
    static Variant Float(float value);
    static Variant Double(double value);
    static Variant Date(double value);
    static Variant Text(std::string value);

    VariantType Type() const { return type_; }
    bool IsEmptyOrNull() const { return type_ == VariantType::Empty || type_ == VariantType::Null; }

    // The stored value; only valid for the matching type (Number for Double and Date).
    int32_t Int32Value() const { return std::get<int32_t>(value_); }
    float FloatValue() const { return std::get<float>(value_); }
    double Number() const { return std::get<double>(value_); }
    const std::string& TextValue() const { return std::get<std::string>(value_); }

    // Conversions as a row reader wants them; nullopt when the value has no such reading.
    // Integers: numbers rounded half to even within range, texts of decimal digits. Texts:
    // numbers in decimal, dates as date text. Dates: numbers, and date texts read back.
    std::optional<int32_t> ToInt32() const;
    std::optional<std::string> ToText() const;
    std::optional<double> ToDate() const;

    // For records: NULL, a number, or a text in single quotes.
    std::string Describe() const;

    bool operator==(const Variant& other) const = default;

private:
    template <typename T>
    static Variant Make(VariantType type, T value) {
        Variant v;
        v.type_ = type;
        v.value_ = std::move(value);
        return v;
    }

    VariantType type_ = VariantType::Empty;
    std::variant<std::monostate, int32_t, float, double, std::string> value_;
};
