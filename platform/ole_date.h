#pragma once
// OLE automation dates: a double counting days since 1899-12-30 00:00, the fraction being the
// time of day. Before that day the integer part counts backwards while the fraction still runs
// forward (-1.25 is 1899-12-29 06:00). Texts and fields are exact to the second.
//
// Date text: "H:MM:SS" when the date part is 0, else "YYYY/M/D H:MM:SS", e.g. 0.5 is "12:00:00"
// and 45325.378553240740 is "2024/2/3 9:05:07".

#include <string>
#include <string_view>

struct OleDateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
};

// Splits a date, rounded to the nearest second. False for NaN and for dates outside the years
// 100 to 9999.
bool OleDateToParts(double date, OleDateParts& parts);

// The date of calendar fields (not checked; see ParseOleDateText for a checked conversion).
double OleDateFromParts(const OleDateParts& parts);

// The date text; empty for a date OleDateToParts refuses.
std::string OleDateToText(double date);

// Reads a date text back ("H:MM:SS" also with a two-digit hour, as in "00:00:00"). False, with
// date unchanged, for any other text or an impossible date or time.
bool ParseOleDateText(std::string_view text, double& date);

// The current local time, to the second.
double NowOleDate();
