#pragma once
#include <string>

// The system's text for an errno value (strerror_r), without a trailing line break.
std::string SystemErrorText(int error);
