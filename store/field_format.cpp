/*
 * Turns a format string into entries and moves single values between variants and typed pointers.
 * Both kinds of format go through one parser, which differs only in how many letters follow the
 * '%'. Values are never converted: the letter, the pointer and, when storing, the variant's type
 * must agree.
 */
#include "store/field_format.h"

namespace {

std::vector<FieldEntry> ParseFormat(std::string_view format, bool withDirection) {
    std::vector<FieldEntry> entries;
    const size_t letters = withDirection ? 2 : 1;
    size_t start = 0;
    while (start < format.size()) {
        size_t percent = format.find('%', start);
        if (percent == std::string_view::npos) break;
        FieldEntry entry;
        // For "VersionNum=%d" the '%' is at 11, so 10 characters are taken. With no text before
        // the '%' the length would wrap around and take the rest of the format, hence the test.
        if (percent > start) entry.name = std::string(format.substr(start, percent - start - 1));
        // Yields '\0' past the end, so a format cut off after '%' still gives an entry, one whose
        // type matches no case.
        auto letterAt = [&](size_t pos) { return pos < format.size() ? format[pos] : '\0'; };
        if (withDirection) entry.direction = letterAt(percent + 1);
        entry.type = letterAt(percent + letters);
        entries.push_back(std::move(entry));
        // In "TaskName=%os,ID=%id" the '%' is at 9, so the next name starts at 9 + 2 + 2 = 13. The
        // separator is skipped unchecked.
        start = percent + letters + 2;  // the letters, then one separator
    }
    return entries;
}

}  // namespace

std::vector<FieldEntry> ParseReadFormat(std::string_view format) {
    return ParseFormat(format, false);
}

std::vector<FieldEntry> ParseInsertFormat(std::string_view format) {
    return ParseFormat(format, true);
}

void StoreField(const Variant& value, char type, const FieldPointer& target) {
    switch (type) {
        case 'd':
            // The pointer's kind is tested first because std::get throws on a mismatch.
            if (value.Type() == VariantType::Int32 && std::holds_alternative<int*>(target)) {
                *std::get<int*>(target) = value.Int32Value();
            }
            break;
        case 'f':
            if (value.Type() == VariantType::Float && std::holds_alternative<float*>(target)) {
                *std::get<float*>(target) = value.FloatValue();
            }
            break;
        case 'l':
            if ((value.Type() == VariantType::Double || value.Type() == VariantType::Date) &&
                std::holds_alternative<double*>(target)) {
                *std::get<double*>(target) = value.Number();
            }
            break;
        case 's':
            if (value.Type() == VariantType::Text && std::holds_alternative<std::string*>(target)) {
                *std::get<std::string*>(target) = value.TextValue();
            }
            break;
        default:
            break;
    }
}

Variant FieldValue(char type, const FieldPointer& source) {
    if (type == 'd' && std::holds_alternative<int*>(source)) {
        return Variant::Int32(*std::get<int*>(source));
    }
    if (type == 'f' && std::holds_alternative<float*>(source)) {
        return Variant::Float(*std::get<float*>(source));
    }
    if (type == 'l' && std::holds_alternative<double*>(source)) {
        return Variant::Double(*std::get<double*>(source));
    }
    if (type == 's' && std::holds_alternative<std::string*>(source)) {
        return Variant::Text(*std::get<std::string*>(source));
    }
    return Variant::Null();
}
