/*
 * Keeps one process-wide pair of callables, empty until installed. Both queries test theirs first,
 * so an empty one gives false instead of throwing std::bad_function_call.
 */
#include "gui/tasks/autostart_access.h"

#include <utility>

namespace {

AutostartAccess& Installed() {
    static AutostartAccess access;
    return access;
}

}  // namespace

void SetAutostartAccess(AutostartAccess access) {
    Installed() = std::move(access);
}

bool AutostartRegistered() {
    const AutostartAccess& access = Installed();
    return access.isRegistered && access.isRegistered();
}

bool WriteAutostart() {
    const AutostartAccess& access = Installed();
    return access.registerEntry && access.registerEntry();
}
