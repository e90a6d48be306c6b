/*
 * Turns millisecond time values into calendar fields and back, in double arithmetic and without
 * any changing state. Both directions rest on dayFromYear() and the month table: splitTime() finds
 * the year and subtracts its first day, makeDay() starts from that day and adds month and date. A
 * NaN from makeDay() or makeTime() passes through makeDate(), so makeDateTime() needs no check of
 * its own.
 */
#include "ecma/date.h"

#include <cmath>
#include <cstdio>

namespace ecma {

namespace {
const int kMonthStart[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

bool finite(double a, double b, double c, double d) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}
}  // namespace

// The three floors count leap days since 1970, by fours, less centuries, plus every fourth
// century: 1973 gives 1095 + 1, for the leap day of 1972.
double dayFromYear(double y) {
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) +
           std::floor((y - 1601) / 400);
}

bool isLeapYear(double y) {
    return std::fmod(y, 4) == 0 && (std::fmod(y, 100) != 0 || std::fmod(y, 400) == 0);
}

double yearFromTime(double t) {
    // The mean year length gives only an estimate, which can miss near a year's edge; the loops
    // then step to the exact year.
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (dayFromYear(y) * kMsPerDay > t) --y;
    while (dayFromYear(y + 1) * kMsPerDay <= t) ++y;
    return y;
}

DateFields splitTime(double t) {
    DateFields p{};
    p.year = yearFromTime(t);
    // Rounding down keeps the time within the day from going negative: -1 is day -1 with 86399999
    // ms, so 23:59:59.999.
    double day = std::floor(t / kMsPerDay);
    double dayInYear = day - dayFromYear(p.year);
    int l = isLeapYear(p.year) ? 1 : 0;
    int m = 0;
    while (m < 11 && dayInYear >= kMonthStart[l][m + 1]) ++m;
    p.month = m;
    p.date = dayInYear - kMonthStart[l][m] + 1;
    double msInDay = t - day * kMsPerDay;
    p.hours = std::floor(msInDay / 3600000);
    p.minutes = std::fmod(std::floor(msInDay / 60000), 60);
    p.seconds = std::fmod(std::floor(msInDay / 1000), 60);
    p.ms = std::fmod(msInDay, 1000);
    // Day 0 was a Thursday. fmod() keeps the sign, so day -5 gives -1 and becomes 6, a Saturday.
    p.weekDay = std::fmod(day + 4, 7);
    if (p.weekDay < 0) p.weekDay += 7;
    return p;
}

double makeTime(double h, double m, double s, double ms) {
    if (!finite(h, m, s, ms)) return NAN;
    return std::trunc(h) * 3600000 + std::trunc(m) * 60000 + std::trunc(s) * 1000 + std::trunc(ms);
}

double makeDay(double year, double month, double date) {
    if (!finite(year, month, date, 0)) return NAN;
    year = std::trunc(year), month = std::trunc(month), date = std::trunc(date);
    // Month -1 gives one year less here and, after the correction below, month 11.
    double y = year + std::floor(month / 12);
    double m = std::fmod(month, 12);
    if (m < 0) m += 12;
    return dayFromYear(y) + kMonthStart[isLeapYear(y) ? 1 : 0][static_cast<int>(m)] + date - 1;
}

double makeDate(double day, double time) {
    if (!std::isfinite(day) || !std::isfinite(time)) return NAN;
    return day * kMsPerDay + time;
}

double makeDateTime(double year, double month, double date, double hours, double minutes, double seconds,
                    double ms) {
    return makeDate(makeDay(year, month, date), makeTime(hours, minutes, seconds, ms));
}

// Adding 0.0 turns the -0 that trunc(-0.5) gives into 0.
double timeClip(double t) { return std::isfinite(t) && std::fabs(t) <= 8.64e15 ? std::trunc(t) + 0.0 : NAN; }

const char* weekDayName(int weekDay) {
    static const char* names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return weekDay >= 0 && weekDay < 7 ? names[weekDay] : "";
}

const char* monthName(int m) {
    static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return m >= 0 && m < 12 ? names[m] : "";
}

std::string formatOffset(double offsetMinutes) {
    int o = static_cast<int>(std::fabs(offsetMinutes));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', o / 60 % 100, o % 60);
    return buf;
}

}  // namespace ecma
