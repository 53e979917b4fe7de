#pragma once
// The figures of a running synchronisation as the task panel (and twinfold-sync's progress line)
// show them.
//
//   FormatSize(1048577)        // "1MB"
//   FormatRate(3 << 20, 2000)  // "1.50MB/秒"

#include <cstdint>
#include <string>

// Above 1048576 bytes whole mebibytes and "MB", above 1024 whole kibibytes and "KB", else the
// bytes and "B"; truncated, without a blank: 1024 is "1024B", 1025 "1KB", 1048576 "1024KB".
std::string FormatSize(uint64_t n);

// The average rate of bytes over milliseconds in mebibytes per second, as "%0.2fMB/秒"; 0.00
// for no time.
std::string FormatRate(uint64_t bytes, uint64_t milliseconds);

// doneBytes of totalBytes in whole percent, truncated, 0 to 100 (0 for nothing planned, 100 once
// more was copied than planned), for any 64-bit figures.
int ProgressPercent(uint64_t doneBytes, uint64_t totalBytes);
