#pragma once
// How the analysis starts its threads. The default makes a std::thread; a test passes one that
// fails, to see what the analysis does when the system has no thread to give.
//
//   ThreadLauncher failing = [](std::function<void()>) -> std::thread {
//       throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
//   };

#include <functional>
#include <thread>

// Runs body on a new thread and returns it; throws std::system_error, as std::thread does, when
// no thread can be started.
using ThreadLauncher = std::function<std::thread(std::function<void()> body)>;

inline std::thread LaunchThread(std::function<void()> body) {
    return std::thread(std::move(body));
}
