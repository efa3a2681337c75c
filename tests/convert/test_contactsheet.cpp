// The contact sheet's tile times: whole seconds, or tenths where two tiles share a second.

#include "convert/ContactSheet.h"

#include <gtest/gtest.h>

TEST(ContactSheetTimes, TenthsTellApartTilesOfOneSecond) {
    struct Case {
        int64_t ms;
        bool tenths;
        const char* text;
    };
    for (const Case& c :
         {Case{2120, false, "00:00:02"}, Case{2120, true, "00:00:02.1"}, Case{2999, true, "00:00:02.9"},
          Case{3723000, true, "01:02:03.0"}, Case{-5, true, "00:00:00.0"}})
        EXPECT_EQ(TContactSheet::TimeText(c.ms, c.tenths), c.text) << c.ms;
}
