/*
 * Checks the decimal separator, short date and long time under one chosen locale at a time. Each
 * test sets its locale through a named Use object, which lasts to the end of the test, before
 * asking for a format. Those that need a French or American locale make it first and skip
 * themselves where that fails.
 */
#include "host/RegionalFormats.h"
#include "tests/support/TestLocales.h"

#include <gtest/gtest.h>

TEST(RegionalFormats, PosixLocaleGivesPointAndItsOwnFormats) {
    TestLocales::Use c(QStringLiteral("C"));
    EXPECT_EQ(RegionalFormats::decimalSeparator(), u".");
    EXPECT_EQ(RegionalFormats::shortDate(QDate(2024, 12, 14)), u"12/14/24");
    EXPECT_EQ(RegionalFormats::longTime(QTime(9, 5, 7)), u"09:05:07");
}

TEST(RegionalFormats, UnknownLocaleFallsBackToPoint) {
    TestLocales::Use none(QStringLiteral("xx_NOWHERE.UTF-8"));
    EXPECT_EQ(RegionalFormats::decimalSeparator(), u".");
}

TEST(RegionalFormats, FrenchLocaleGivesCommaAndDayFirstDate) {
    if (!TestLocales::make(QStringLiteral("fr_FR.UTF-8")))
        GTEST_SKIP() << "localedef cannot make fr_FR.UTF-8";
    TestLocales::Use fr(QStringLiteral("fr_FR.UTF-8"));
    EXPECT_EQ(RegionalFormats::decimalSeparator(), u",");
    // Day 14 cannot be a month, so the order of the fields shows.
    EXPECT_EQ(RegionalFormats::shortDate(QDate(2024, 12, 14)), u"14/12/2024");
    EXPECT_EQ(RegionalFormats::longTime(QTime(9, 5, 7)), u"09:05:07");
}

TEST(RegionalFormats, TwelveHourClockCarriesItsMarker) {
    if (!TestLocales::make(QStringLiteral("en_US.UTF-8")))
        GTEST_SKIP() << "localedef cannot make en_US.UTF-8";
    TestLocales::Use us(QStringLiteral("en_US.UTF-8"));
    EXPECT_EQ(RegionalFormats::shortDate(QDate(2024, 12, 14)), u"12/14/2024");
    // Without the marker this would read as five past nine in the morning.
    EXPECT_EQ(RegionalFormats::longTime(QTime(21, 5, 7)), u"09:05:07 PM");
}
