#include "engine/time_precision.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "engine/copy_leftover.h"
#include "engine/root_folders.h"
#include "platform/file_info.h"

namespace {

constexpr int64_t PROBE_SECONDS = 1'234'567'891;  // odd, so that a 2 s step shows
constexpr uint32_t PROBE_NANOSECONDS = 987'654'321;

constexpr FileTime MICROSECOND = 10;
constexpr FileTime MILLISECOND = 10'000;
constexpr FileTime SECOND = 10'000'000;
constexpr FileTime DAY = 86'400 * SECOND;

// The steps file systems keep times in, finest first.
constexpr FileTime STEPS[] = {1, MICROSECOND, MILLISECOND, 10 * MILLISECOND, SECOND, 2 * SECOND};

// statfs types of the file systems that are known by their type alone.
constexpr long MSDOS_MAGIC = 0x4d44;
constexpr long EXFAT_MAGIC = 0x2011BAB0;

FileTime Distance(FileTime a, FileTime b) {
    return a > b ? a - b : b - a;
}

void FromStat(const struct stat& st, TimePrecision& precision) {
    const FileTime written = FileTimeFromUnix(PROBE_SECONDS, PROBE_NANOSECONDS);
    precision.lastWrite = ClassifyStoredTime(
        written, FileTimeFromUnix(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)));
    precision.lastAccess = ClassifyStoredTime(
        written, FileTimeFromUnix(st.st_atim.tv_sec, static_cast<uint32_t>(st.st_atim.tv_nsec)));
}

// Sets the test time on an open file and reads back what was kept.
bool ProbeFile(int fd, TimePrecision& precision) {
    const timespec times[2] = {{PROBE_SECONDS, PROBE_NANOSECONDS},
                               {PROBE_SECONDS, PROBE_NANOSECONDS}};
    struct stat st {};
    if (futimens(fd, times) != 0 || fstat(fd, &st) != 0) return false;
    FromStat(st, precision);
    return true;
}

// What the kernel keeps on the file systems whose type tells: FAT keeps modification times in
// 2 s steps and access times as a local date; exFAT 10 ms and 2 s.
TimePrecision ByFileSystemType(const std::string& folder) {
    TimePrecision precision;
    struct statfs fs {};
    if (statfs(folder.c_str(), &fs) != 0) return precision;
    if (fs.f_type == MSDOS_MAGIC) {
        precision.lastWrite = {2 * SECOND, true};
        precision.lastAccess = {DAY, false};
    } else if (fs.f_type == EXFAT_MAGIC) {
        precision.lastWrite = {10 * MILLISECOND, true};
        precision.lastAccess = {2 * SECOND, true};
    }
    return precision;
}

// A unit no finer than a second, truncating like the remote side's times.
TimeUnit AtLeastSeconds(const TimeUnit& unit) {
    return unit.ticks >= SECOND ? unit : TimeUnit{SECOND, true};
}

}  // namespace

TimeUnit ClassifyStoredTime(FileTime written, FileTime readBack) {
    if (readBack <= written) {
        for (FileTime step : STEPS) {
            if (written / step == readBack / step) return {step, true};
        }
    }
    // Rounded, or kept in local time (FAT's access date): the smallest step the two are within.
    const FileTime distance = Distance(written, readBack);
    for (FileTime step : STEPS) {
        if (distance < step) return {step, false};
    }
    if (distance < DAY) return {DAY, false};
    return {};  // the file system ignored the time: nothing to adapt to
}

TimePrecision ProbeTimePrecision(const std::string& folder, bool mayCreate) {
    TimePrecision precision;
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const bool probed = ProbeFile(fd, precision);
        close(fd);
        if (probed) return precision;
    } else if (mayCreate) {
        std::string path;
        fd = CreateCopyTemp(folder, path);
        if (fd >= 0) {
            const bool probed = ProbeFile(fd, precision);
            unlink(path.c_str());
            close(fd);
            if (probed) return precision;
        }
    }
    return ByFileSystemType(folder);
}

bool SameTime(FileTime a, FileTime b, const TimeUnit& unit) {
    if (unit.ticks <= 1) return a == b;
    if (unit.truncates) return a / unit.ticks == b / unit.ticks;
    return Distance(a, b) < unit.ticks;
}

TimePrecision TargetTimes::Probe(const std::string& folder) const {
    TimePrecision precision;
    if (!IsRemotePath(folder)) precision = ProbeTimePrecision(folder, mayCreate_);
    if (wholeSeconds_ || IsRemotePath(folder)) {
        precision.lastWrite = AtLeastSeconds(precision.lastWrite);
        precision.lastAccess = AtLeastSeconds(precision.lastAccess);
    }
    return precision;
}

const TimePrecision& TargetTimes::For(const std::string& folder, uint64_t device) {
    if (!probedFirst_) {
        first_ = Probe(folder);
        probedFirst_ = true;
        if (device != 0) byDevice_.emplace(device, first_);
        return first_;
    }
    if (device == 0) return first_;
    auto found = byDevice_.find(device);
    if (found == byDevice_.end()) found = byDevice_.emplace(device, Probe(folder)).first;
    return found->second;
}
