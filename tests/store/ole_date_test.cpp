// OLE automation dates: the date text, reading it back, calendar fields.

#include "platform/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"

namespace {

// Checks the conversions between OLE dates, their texts and their calendar fields. A date counts
// days from 1899/12/30 with the time of day as its fraction, and this helper makes that fraction:
// 43200 seconds give 0.5. Most cases are tables, and where a text is read back the very same
// double must return. Refused texts must leave the caller's variable as it was.
double Seconds(int seconds) {
    return seconds / 86400.0;
}

struct TextCase {
    double date;
    const char* text;
};

TEST(OleDate, TextOfADateAndBack) {
    const TextCase cases[] = {
        {0.0, "0:00:00"},
        {0.5, "12:00:00"},
        {Seconds(23 * 3600 + 59 * 60 + 59), "23:59:59"},
        {1.0, "1899/12/31 0:00:00"},
        {45325 + Seconds(9 * 3600 + 5 * 60 + 7), "2024/2/3 9:05:07"},
        {36526.75, "2000/1/1 18:00:00"},
        {-1.25, "1899/12/29 6:00:00"},  // before day 0 the fraction still runs forward
        {2958465 + Seconds(86399), "9999/12/31 23:59:59"},
        {-657434.0, "100/1/1 0:00:00"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OleDateToText(c.date), c.text);
        // A value no case contains, so a parser that reports success without storing anything is
        // caught.
        double back = 12345.0;
        ASSERT_TRUE(ParseOleDateText(c.text, back));
        EXPECT_EQ(back, c.date);
    }
}

TEST(OleDate, RoundsToTheNearestSecond) {
    // 59.4 seconds stay at 59, while 59.6 become 60 and carry into the minute. The last case
    // carries through midnight into day 1, which is why its text gains a date.
    EXPECT_EQ(OleDateToText(Seconds(59) + 0.4 / 86400), "0:00:59");
    EXPECT_EQ(OleDateToText(Seconds(59) + 0.6 / 86400), "0:01:00");
    EXPECT_EQ(OleDateToText(1.0 - 0.1 / 86400), "1899/12/31 0:00:00");
}

TEST(OleDate, RefusesDatesOutsideTheCalendar) {
    // 2958466 is the day after 9999/12/31, and -657435.5 is noon on the day before 100/1/1.
    for (double date : {double(NAN), double(INFINITY), 2958466.0, -657435.5}) {
        EXPECT_EQ(OleDateToText(date), "") << date;
    }
}

TEST(OleDate, ReadsTwoDigitHoursAndRefusesOtherTexts) {
    double date = 7.0;
    ASSERT_TRUE(ParseOleDateText("00:00:00", date));
    EXPECT_EQ(date, 0.0);
    ASSERT_TRUE(ParseOleDateText("09:30:00", date));
    EXPECT_EQ(date, Seconds(9 * 3600 + 30 * 60));
    for (const char* text :
         {"", "abc", "24:00:00", "1:60:00", "1:00:60", "1:2:03", "1:02", "1:02:03 ", " 1:02:03",
          "2024/2/30 1:00:00", "2023/2/29 0:00:00", "2024/13/1 0:00:00", "2024/2/3",
          "24/2/3 1:00:00", "2024-02-03 1:00:00", "0099/1/1 0:00:00"}) {
        // Set again for each text, so that the check after the refusal shows an untouched
        // variable.
        date = 7.0;
        EXPECT_FALSE(ParseOleDateText(text, date)) << text;
        EXPECT_EQ(date, 7.0) << text;
    }
    ASSERT_TRUE(ParseOleDateText("2024/2/29 0:00:00", date));
    EXPECT_EQ(OleDateToText(date), "2024/2/29 0:00:00");
}

TEST(OleDate, CalendarFields) {
    OleDateParts parts;
    ASSERT_TRUE(OleDateToParts(45325 + Seconds(9 * 3600 + 5 * 60 + 7), parts));
    EXPECT_EQ(parts.year, 2024);
    EXPECT_EQ(parts.month, 2);
    EXPECT_EQ(parts.day, 3);
    EXPECT_EQ(parts.hour, 9);
    EXPECT_EQ(parts.minute, 5);
    EXPECT_EQ(parts.second, 7);
    EXPECT_EQ(OleDateFromParts(parts), 45325 + Seconds(9 * 3600 + 5 * 60 + 7));
}

TEST(OleDate, NowIsTheLocalTimeToTheSecond) {
    auto asDate = [](const LocalTimeParts& t) {
        return OleDateFromParts({t.year, t.month, t.day, t.hour, t.minute, t.second});
    };
    // The clock may tick between the calls, so the date is held between two readings instead of
    // compared with one.
    double before = asDate(NowLocal());
    double now = NowOleDate();
    double after = asDate(NowLocal());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    // The product with 86400 carries a small floating-point error, which the tolerance absorbs.
    EXPECT_NEAR(now * 86400, std::round(now * 86400), 1e-3);  // whole seconds
}

}  // namespace
