#pragma once
// The operation codes and what belongs to each: its text in the analysis and sync logs, the
// colour of its analysis line, and whether it deletes. A record carries exactly one code; where
// several bits are set the first in table order counts (deletions first: they clear the way
// for whatever replaces the item).
//
//   OperationCodeOf(OP_SYNC_FILE)->text     "同步文件,"
//   IsDeletion(OP_DELETE_FOLDER)            true

#include <cstdint>

#include "engine/sync_operation.h"

struct OperationCode {
    uint32_t bit;
    const char* text;    // "删除文件," ...
    const char* colour;  // of the analysis line, "RGB(255,0,128)" ...
    bool deletion;       // held by the deletion guard, waited for by what replaces it
};

inline constexpr OperationCode OPERATION_CODES[] = {
    {OP_DELETE_FILE, "删除文件,", "RGB(255,0,128)", true},
    {OP_DELETE_FOLDER, "删除文件夹,", "RGB(255,0,0)", true},
    {OP_CREATE_FOLDER, "创建文件夹,", "RGB(0,255,0)", false},
    {OP_SYNC_FILE, "同步文件,", "RGB(0,0,255)", false},
    {OP_SYNC_ATTRIBUTES, "同步属性,", "RGB(128,128,128)", false},
    {OP_SYNC_TIME, "同步时间,", "RGB(128,128,128)", false},
};

// The code of an operation word, or null when it has none.
constexpr const OperationCode* OperationCodeOf(uint32_t operation) {
    for (const OperationCode& code : OPERATION_CODES) {
        if (operation & code.bit) return &code;
    }
    return nullptr;
}

constexpr bool IsDeletion(uint32_t operation) {
    const OperationCode* code = OperationCodeOf(operation);
    return code && code->deletion;
}
