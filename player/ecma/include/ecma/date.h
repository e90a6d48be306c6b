// Time values of ECMA-262 (15.9.1): milliseconds since 1970-01-01 UTC as a double, the
// calendar fields derived from them, and the MakeTime/MakeDay/MakeDate/TimeClip constructors.
// Shared by both script machines; each keeps its own argument conversion and its own host clock
// and time zone (passed in as the local offset, in minutes, of a UTC time).
// Plain functions of numbers: nothing allocates, nothing is owned.
#pragma once

#include <string>

namespace ecma {

constexpr double kMsPerDay = 86400000.0;

// 15.9.1.3: the first day of a year, and the year a time falls in (proleptic Gregorian).
double dayFromYear(double year);
double yearFromTime(double t);
bool isLeapYear(double year);

// The calendar fields of a (finite) time value; month 0-11, date 1-31, weekDay 0 = Sunday.
struct DateFields {
    double year, month, date, hours, minutes, seconds, ms, weekDay;
};
DateFields splitTime(double t);

// 15.9.1.11-13: MakeTime, MakeDay, MakeDate; a non-finite field gives NaN, the rest are cut to
// integers first. MakeDay takes any month (13 is February of the next year).
double makeTime(double hours, double minutes, double seconds, double ms);
double makeDay(double year, double month, double date);
double makeDate(double day, double time);
// Both at once: the local or UTC time value of calendar fields.
double makeDateTime(double year, double month, double date, double hours, double minutes, double seconds,
                    double ms);

// 15.9.1.14: beyond 8.64e15 ms either way is NaN, the rest an integer (never -0).
double timeClip(double t);

// LocalTime and UTC of 15.9.1.9 for a zone given as a function of the UTC time that answers the
// local offset in minutes (daylight saving included).
template <typename OffsetMinutes>
double toLocalTime(double utc, OffsetMinutes offset) {
    return utc + offset(utc) * 60000.0;
}
template <typename OffsetMinutes>
double toUtcTime(double local, OffsetMinutes offset) {
    return local - offset(local - offset(local) * 60000.0) * 60000.0;
}

// English names as Date's texts print them ("Sun", "Jan").
const char* weekDayName(int weekDay);
const char* monthName(int month);

// A zone offset as "+0545" / "-0300".
std::string formatOffset(double offsetMinutes);

}  // namespace ecma
