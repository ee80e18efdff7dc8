#pragma once

#include <system_error>

namespace sorvane {

// The platform error for a failed POSIX call: errno as a generic-category error, EIO when errno holds
// nothing, so that a failure is never reported with an empty reason.
std::system_error posixError(int errorNumber);

// posixError(errno), thrown.
[[noreturn]] void throwPosixError();

} // namespace sorvane
