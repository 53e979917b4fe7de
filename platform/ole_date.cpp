/*
 * Converts between OLE date doubles, calendar fields and text. Decoding turns the double into
 * whole seconds on a linear scale, then splits these into a day number and a time of day; encoding
 * goes from fields to day number plus fraction. Both directions meet in OleDateParts, whose
 * default values are day 0, so a text holding only a time needs no special date handling.
 */
#include "platform/ole_date.h"

#include <cmath>
#include <cstdio>

#include "platform/clock.h"

namespace {

constexpr long long SECONDS_PER_DAY = 86400;
// Day numbers of 0100-01-01 and 9999-12-31 counted from 1899-12-30.
constexpr long long FIRST_DAY = -657434;
constexpr long long LAST_DAY = 2958465;
// 1899-12-30 counted from 1970-01-01.
constexpr long long OLE_EPOCH_FROM_UNIX = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, which puts the leap day at its end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down to their
    // 400-year era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& year, int& month, int& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months run from March as 0, so 10 and 11 are January and February, and the year goes up by
    // one for them below.
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Seconds on a linear scale whose day 0 starts at 1899-12-30 00:00, rounded to the second.
bool LinearSeconds(double date, long long& seconds) {
    // One day of slack at each end: -657434.75 is still 18:00 on the first day. The caller checks
    // the exact range after rounding; here the bound keeps the conversion to an integer in range.
    if (!std::isfinite(date) || date < FIRST_DAY - 1 || date > LAST_DAY + 1) return false;
    double whole = std::trunc(date);
    double fraction = std::fabs(date - whole);
    // The fraction is added even for negative dates: -1.25 gives -86400 + 21600 = -64800. For the
    // same reason -0.5 and 0.5 are both noon of day 0.
    seconds =
        static_cast<long long>(whole) * SECONDS_PER_DAY + std::llround(fraction * SECONDS_PER_DAY);
    return true;
}

// Reads 1 to maxDigits decimal digits (at least minDigits) at text[pos].
bool ReadNumber(std::string_view text, size_t& pos, size_t minDigits, size_t maxDigits,
                int& value) {
    size_t start = pos;
    value = 0;
    while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        // Callers allow at most four digits, so value cannot overflow.
        value = value * 10 + (text[pos++] - '0');
    }
    return pos - start >= minDigits;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool ReadTime(std::string_view text, size_t& pos, OleDateParts& parts) {
    return ReadNumber(text, pos, 1, 2, parts.hour) && Expect(text, pos, ':') &&
           ReadNumber(text, pos, 2, 2, parts.minute) && Expect(text, pos, ':') &&
           ReadNumber(text, pos, 2, 2, parts.second) && parts.hour < 24 && parts.minute < 60 &&
           parts.second < 60;
}

bool ReadDate(std::string_view text, size_t& pos, OleDateParts& parts) {
    // The order matters: the month is known to be 1 to 12 before DaysInMonth uses it as an index.
    return ReadNumber(text, pos, 3, 4, parts.year) && Expect(text, pos, '/') &&
           ReadNumber(text, pos, 1, 2, parts.month) && Expect(text, pos, '/') &&
           ReadNumber(text, pos, 1, 2, parts.day) && parts.year >= 100 && parts.month >= 1 &&
           parts.month <= 12 && parts.day >= 1 && parts.day <= DaysInMonth(parts.year, parts.month);
}

}  // namespace

bool OleDateToParts(double date, OleDateParts& parts) {
    long long seconds = 0;
    if (!LinearSeconds(date, seconds)) return false;
    // Rounds down, so that the time left over is never negative: -64800 gives day -1 and 21600
    // seconds, which is 06:00.
    long long day = seconds >= 0 ? seconds / SECONDS_PER_DAY
                                 : -((-seconds + SECONDS_PER_DAY - 1) / SECONDS_PER_DAY);
    // Checked after rounding, which can carry the last half second of 9999-12-31 into the next
    // day.
    if (day < FIRST_DAY || day > LAST_DAY) return false;
    long long time = seconds - day * SECONDS_PER_DAY;
    CivilFromDays(day + OLE_EPOCH_FROM_UNIX, parts.year, parts.month, parts.day);
    parts.hour = static_cast<int>(time / 3600);
    parts.minute = static_cast<int>(time / 60 % 60);
    parts.second = static_cast<int>(time % 60);
    return true;
}

double OleDateFromParts(const OleDateParts& parts) {
    long long day = DaysFromCivil(parts.year, static_cast<unsigned>(parts.month),
                                  static_cast<unsigned>(parts.day)) -
                    OLE_EPOCH_FROM_UNIX;
    // 06:00 is 21600 / 86400 = 0.25, subtracted on day -1 to give -1.25.
    double time = (parts.hour * 3600 + parts.minute * 60 + parts.second) /
                  static_cast<double>(SECONDS_PER_DAY);
    // Before day 0 the fraction runs forward from a negative day number.
    return day < 0 ? static_cast<double>(day) - time : static_cast<double>(day) + time;
}

std::string OleDateToText(double date) {
    OleDateParts p;
    if (!OleDateToParts(date, p)) return std::string();
    char buffer[48];
    if (p.year == 1899 && p.month == 12 && p.day == 30) {
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", p.hour, p.minute, p.second);
    } else {
        std::snprintf(buffer, sizeof buffer, "%d/%d/%d %d:%02d:%02d", p.year, p.month, p.day,
                      p.hour, p.minute, p.second);
    }
    return buffer;
}

bool ParseOleDateText(std::string_view text, double& date) {
    OleDateParts parts;
    size_t pos = 0;
    // A slash selects the long form; without one the date fields keep their defaults, day 0.
    if (text.find('/') != std::string_view::npos) {
        if (!ReadDate(text, pos, parts) || !Expect(text, pos, ' ')) return false;
    }
    // The time must end the text, so trailing characters are refused, and date is assigned only
    // once everything has been accepted.
    if (!ReadTime(text, pos, parts) || pos != text.size()) return false;
    date = OleDateFromParts(parts);
    return true;
}

double NowOleDate() {
    LocalTimeParts now = NowLocal();
    OleDateParts parts;
    parts.year = now.year;
    parts.month = now.month;
    parts.day = now.day;
    parts.hour = now.hour;
    parts.minute = now.minute;
    parts.second = now.second;
    return OleDateFromParts(parts);
}
