#include "platform/system_error.h"

#include <cstring>

namespace {
// strerror_r comes in two flavours; overloads pick whichever the C library declares.
[[maybe_unused]] const char* Pick(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* Pick(const char* result, const char*) {
    return result;
}
}  // namespace

std::string SystemErrorText(int error) {
    char buffer[256] = {};
    return Pick(strerror_r(error, buffer, sizeof buffer), buffer);
}
