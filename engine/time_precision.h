#pragma once
// The precision at which a target file system keeps times, and time comparisons at that
// precision. A copy gives the target the source's times, but a file system that keeps them
// coarser stores them cut down: 2 s on FAT, 1 s on ext4 with small inodes and on many network
// mounts, 10 ms on exFAT. Compared exactly, every copied file would differ again on every run.
//
//   TimePrecision precision = ProbeTimePrecision("/media/usb/backup", true);
//   SameTime(source.lastWriteTime, target.lastWriteTime, precision.lastWrite);
//
// Below one target root several file systems may be met (a stick mounted in the backup, a small
// ext4 image): TargetTimes probes each once, told apart by the device of the folder compared.
//
// The probe sets a test time with odd seconds and nanoseconds (2009-02-13 23:31:31.987654321)
// on a temporary file in the folder and reads back what the file system kept:
//
//   kept  ...31.9876543  -> exact (100 ns, the finest a FILETIME holds)
//   kept  ...31.98       -> 10 ms        kept  ...31.0 -> 1 s        kept  ...30.0 -> 2 s
//
// The temporary file is unnamed (O_TMPFILE) where the file system allows; elsewhere, when the
// caller allows it, a copy temporary of engine/copy_leftover.h that the listings never show.
// When no file can be made (a read-only target, a plan that must make nothing) the file system
// type decides for FAT and exFAT; any other is compared exactly.
//
// A remote folder (SFTP) carries whole seconds: a pair with a remote side is compared at whole
// seconds (or coarser, where the local side keeps coarser), and a remote folder is never probed.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/find_data.h"

// One time field's precision: times equal within the same step of `ticks` (100 ns units) when
// the file system cuts times down to a step, or closer than `ticks` when it rounds.
struct TimeUnit {
    FileTime ticks = 1;
    bool truncates = true;

    bool operator==(const TimeUnit&) const = default;
};

struct TimePrecision {
    TimeUnit lastWrite;
    TimeUnit lastAccess;
};

// The unit that explains how `written` was kept as `readBack`; exact when none does.
TimeUnit ClassifyStoredTime(FileTime written, FileTime readBack);

// Probes the folder's file system. mayCreate: a named temporary file may be made (and is
// removed at once) where an unnamed one is impossible.
TimePrecision ProbeTimePrecision(const std::string& folder, bool mayCreate);

// Whether two times are equal at the unit's precision.
bool SameTime(FileTime a, FileTime b, const TimeUnit& unit);

// The precisions of the file systems met below one target root, each probed once.
//
//   TargetTimes times(true);
//   times.For("/backup/", rootDevice);      // probed: the root's file system
//   times.For("/backup/a/", rootDevice);    // the same, from the cache
//   times.For("/backup/usb/", usbDevice);   // probed: the stick mounted there
class TargetTimes {
public:
    // mayCreate: as for ProbeTimePrecision. wholeSeconds: one side of the pairs is remote, so
    // no time is compared finer than a second.
    explicit TargetTimes(bool mayCreate, bool wholeSeconds = false)
        : mayCreate_(mayCreate), wholeSeconds_(wholeSeconds) {}

    // The precision of the file system that holds folder; device is its st_dev, 0 when not
    // known: such a folder is taken to be on the file system of the first folder asked for.
    const TimePrecision& For(const std::string& folder, uint64_t device);

private:
    TimePrecision Probe(const std::string& folder) const;

    bool mayCreate_;
    bool wholeSeconds_;
    bool probedFirst_ = false;
    TimePrecision first_;
    std::unordered_map<uint64_t, TimePrecision> byDevice_;
};
