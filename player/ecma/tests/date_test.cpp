/*
 * Pins the calendar functions to literal values and to round trips: what splitTime() takes apart,
 * makeDateTime() must put back to the same number, and a local time must lead back to its UTC
 * time. EXPECT_EQ compares the doubles exactly, which works because the values are whole numbers a
 * double can hold.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ecma/date.h"

namespace {

// Known instants and their UTC fields, across leap days, century rules and negative times.
TEST(EcmaDate, SplitsAndMakesKnownInstants) {
    struct Row {
        double t;
        ecma::DateFields f;
    } rows[] = {
        {0, {1970, 0, 1, 0, 0, 0, 0, 4}},
        {-1, {1969, 11, 31, 23, 59, 59, 999, 3}},
        {951782400000, {2000, 1, 29, 0, 0, 0, 0, 2}},    // 2000 is a leap year
        {-2203977600000, {1900, 1, 28, 0, 0, 0, 0, 3}},  // 1900 is not
        {981152406000, {2001, 1, 2, 22, 20, 6, 0, 5}},   // the harness clock, in UTC
        {-62198755200000, {-1, 0, 1, 0, 0, 0, 0, 5}},    // year -1
        {8.64e15, {275760, 8, 13, 0, 0, 0, 0, 6}},       // the last time value
    };
    for (const Row& r : rows) {
        ecma::DateFields f = ecma::splitTime(r.t);
        SCOPED_TRACE(r.t);
        EXPECT_EQ(f.year, r.f.year);
        EXPECT_EQ(f.month, r.f.month);
        EXPECT_EQ(f.date, r.f.date);
        EXPECT_EQ(f.hours, r.f.hours);
        EXPECT_EQ(f.minutes, r.f.minutes);
        EXPECT_EQ(f.seconds, r.f.seconds);
        EXPECT_EQ(f.ms, r.f.ms);
        EXPECT_EQ(f.weekDay, r.f.weekDay);
        EXPECT_EQ(ecma::makeDateTime(f.year, f.month, f.date, f.hours, f.minutes, f.seconds, f.ms), r.t);
    }
}

TEST(EcmaDate, MakeDayCarriesMonthsAndCutsFractions) {
    EXPECT_EQ(ecma::makeDay(2000, 12, 1), ecma::makeDay(2001, 0, 1));
    EXPECT_EQ(ecma::makeDay(2000, -1, 1), ecma::makeDay(1999, 11, 1));
    // Cut to month 1 and date 30; February 2000 has 29 days, so the result is 1 March.
    EXPECT_EQ(ecma::makeDay(2000, 1.9, 30.5), ecma::makeDay(2000, 2, 1));
    EXPECT_TRUE(std::isnan(ecma::makeDay(NAN, 0, 1)));
    EXPECT_TRUE(std::isnan(ecma::makeTime(0, INFINITY, 0, 0)));
    EXPECT_EQ(ecma::makeTime(1.5, -1.5, 0, 0.9), 3600000 - 60000);
}

TEST(EcmaDate, TimeClipKeepsTheRange) {
    EXPECT_EQ(ecma::timeClip(8.64e15), 8.64e15);
    // 8.64e15 + 1 is below 2^53, so a double holds it exactly and the sum does not round back to
    // the limit.
    EXPECT_TRUE(std::isnan(ecma::timeClip(8.64e15 + 1)));
    EXPECT_TRUE(std::isnan(ecma::timeClip(INFINITY)));
    // -0 compares equal to 0, so only the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(ecma::timeClip(-0.5)));
    EXPECT_EQ(ecma::timeClip(-1.5), -1);
}

TEST(EcmaDate, LocalTimeRoundTripsThroughAZone) {
    auto nepal = [](double) { return 345.0; };
    double utc = 981152406000;
    double local = ecma::toLocalTime(utc, nepal);
    ecma::DateFields f = ecma::splitTime(local);
    // 22:20 UTC plus 5:45 passes midnight and is 04:05 of the next day.
    EXPECT_EQ(f.hours, 4);
    EXPECT_EQ(f.minutes, 5);
    EXPECT_EQ(ecma::toUtcTime(local, nepal), utc);
    EXPECT_EQ(ecma::formatOffset(345), "+0545");
    EXPECT_EQ(ecma::formatOffset(-180), "-0300");
}

}  // namespace
