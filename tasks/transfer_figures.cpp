/*
 * Turns byte counts and times into the short texts and the percentage that show progress, with no
 * state between calls.
 */
#include "tasks/transfer_figures.h"

#include <cinttypes>
#include <cstdio>

std::string FormatSize(uint64_t n) {
    // Room for the longest result: 20 digits, a two-letter unit and the terminator.
    char text[32];
    if (n > 1048576) {
        std::snprintf(text, sizeof text, "%" PRIu64 "MB", n / 1048576);
    } else if (n > 1024) {
        // Integer division drops the rest: 2047 bytes give "1KB".
        std::snprintf(text, sizeof text, "%" PRIu64 "KB", n / 1024);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 "B", n);
    }
    return text;
}

std::string FormatRate(uint64_t bytes, uint64_t milliseconds) {
    // For 3145728 bytes in 2000 ms: 1572.864 bytes per ms, 1572864 per second, 1.5 after both
    // divisions.
    double rate = milliseconds ? static_cast<double>(bytes) / static_cast<double>(milliseconds) *
                                     1000.0 / 1024.0 / 1024.0
                               : 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "%0.2fMB/秒", rate);
    return text;
}

int ProgressPercent(uint64_t doneBytes, uint64_t totalBytes) {
    // Tested first, as 0 of 0 would otherwise count as 100.
    if (totalBytes == 0) return 0;
    if (doneBytes >= totalBytes) return 100;
    // Below the total the quotient stays under 1, so the cast cannot overflow.
    return static_cast<int>(static_cast<double>(doneBytes) / static_cast<double>(totalBytes) *
                            100.0);
}
