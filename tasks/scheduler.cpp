/*
 * Decides whether a timed task should start now and records the start in its lastrun. IsTaskDue
 * hands the clock's time to the daily or the interval rule; both measure the seconds since
 * lastrun, which is an OLE date in local time and has to be converted first. Asking is not free of
 * effects: a true answer has already moved lastrun, so the caller must act on it.
 */
#include "tasks/scheduler.h"

#include <cerrno>
#include <ctime>

#include "platform/ole_date.h"

namespace {

constexpr int64_t DAILY_REPEAT_GUARD = 60;  // a daily start counts for the rest of its minute
constexpr int DAILY_WINDOW = 60;            // due 1 to 59 s after the time of day

class SystemClock : public TaskClock {
public:
    int64_t Now() const override { return static_cast<int64_t>(std::time(nullptr)); }
};

bool LocalParts(int64_t seconds, tm& local) {
    const time_t moment = static_cast<time_t>(seconds);
    return localtime_r(&moment, &local) != nullptr;
}

int SecondOfDay(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

// The hour, minute and second of a date as seconds of the day; false when it cannot be split.
bool TimeOfDay(double date, int& seconds) {
    OleDateParts parts;
    if (!OleDateToParts(date, parts)) return false;
    seconds = SecondOfDay(parts.hour, parts.minute, parts.second);
    return true;
}

bool IsDailyDue(SyncTask& task, int64_t now) {
    // A lastrun of 0.0 converts to 0, so a task that has not started yet passes. After a start at
    // 08:30:01 this blocks through 08:31:01, past the end of the window.
    if (now - TaskDateToSeconds(task.lastrun) <= DAILY_REPEAT_GUARD) return false;
    tm local{};
    int setTime = 0;
    if (!LocalParts(now, local) || !TimeOfDay(task.timerdate, setTime)) return false;
    // The window does not run past midnight: for 23:59:30, a tick at 00:00:05 gives 5 - 86370,
    // which is not due.
    const int d = SecondOfDay(local.tm_hour, local.tm_min, local.tm_sec) - setTime;
    if (d <= 0 || d >= DAILY_WINDOW) return false;
    task.lastrun = TaskDateFromSeconds(now);
    return true;
}

bool IsIntervalDue(SyncTask& task, int64_t now) {
    if (task.lastrun == 0.0) {
        // The first interval counts from the first tick that sees the task.
        task.lastrun = TaskDateFromSeconds(now);
        return false;
    }
    int interval = 0;
    // Written as a negation so that NaN is turned away along with zero and negative dates.
    if (!(task.timerdate > 0.0) || !TimeOfDay(task.timerdate, interval)) return false;
    if (now - TaskDateToSeconds(task.lastrun) <= static_cast<int64_t>(interval)) return false;
    // The next interval counts from this start, not from the moment it fell due, so a late start
    // shifts the later ones.
    task.lastrun = TaskDateFromSeconds(now);
    return true;
}

}  // namespace

const TaskClock& SystemTaskClock() {
    static const SystemClock clock;
    return clock;
}

int64_t TaskDateToSeconds(double date) {
    OleDateParts parts;
    if (!OleDateToParts(date, parts) || parts.year < 1900) return 0;
    tm local{};
    local.tm_year = parts.year - 1900;
    local.tm_mon = parts.month - 1;
    local.tm_mday = parts.day;
    local.tm_hour = parts.hour;
    local.tm_min = parts.minute;
    local.tm_sec = parts.second;
    local.tm_isdst = -1;  // the system decides whether daylight saving time applies
    // mktime's -1 is also the valid moment one second before 1970, so errno, cleared first, tells
    // a failure from it.
    errno = 0;
    const time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1) && errno != 0) return 0;
    return static_cast<int64_t>(seconds);
}

double TaskDateFromSeconds(int64_t seconds) {
    tm local{};
    if (!LocalParts(seconds, local)) return 0.0;
    OleDateParts parts;
    parts.year = local.tm_year + 1900;
    parts.month = local.tm_mon + 1;
    parts.day = local.tm_mday;
    parts.hour = local.tm_hour;
    parts.minute = local.tm_min;
    parts.second = local.tm_sec;
    return OleDateFromParts(parts);
}

bool IsTaskDue(SyncTask& task, const TaskClock& clock) {
    switch (task.timertype) {
        case TIMER_DAILY:
            return IsDailyDue(task, clock.Now());
        case TIMER_INTERVAL:
            return IsIntervalDue(task, clock.Now());
        default:
            return false;
    }
}
