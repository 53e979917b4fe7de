#pragma once
// Field-format strings of ReadValue and InsertSql: a list of entries such as
// "VersionNum=%d" or "TaskName=%os,...,ID=%id".
//
// An entry is a field name, "=", "%" and one type letter (ReadValue) or a direction letter and
// a type letter (InsertSql), then exactly one separator character; the next field name starts
// right after it. The name is the text up to the "%" less its last character (the "="), not
// trimmed. Type letters: d int, f float, l double (also dates), s text. Direction letters:
// o (the argument is stored into the new row), i (the stored row's field is read back into it).
// Every entry consumes exactly one target pointer, in order, whatever its letters.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/variant.h"

struct FieldEntry {
    std::string name;
    char direction = '\0';  // InsertSql formats only
    char type = '\0';       // '\0' when the format ends before the letter
};

std::vector<FieldEntry> ParseReadFormat(std::string_view format);
std::vector<FieldEntry> ParseInsertFormat(std::string_view format);

using FieldPointer = std::variant<int*, float*, double*, std::string*>;

// Stores a field's value into the target when it is neither empty nor null and its type fits
// the letter and the pointer: d an Int32 into an int, f a Float into a float, l a Double or Date
// into a double, s a Text into a string. Anything else leaves the target unchanged.
void StoreField(const Variant& value, char type, const FieldPointer& target);

// The value an "o" entry stores: the pointed value for d, f, l, s with a pointer of that kind,
// else null.
Variant FieldValue(char type, const FieldPointer& source);
