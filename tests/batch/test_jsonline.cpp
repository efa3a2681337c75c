// JSON lines carry file names byte for byte: every text a script may meet, escaped or kept.

#include "batch/JsonLine.h"

#include <gtest/gtest.h>

TEST(JsonLine, QuotesEveryByteSoThatNoNameIsLostOrMerged) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"clip.mp4", "\"clip.mp4\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab\x01", "\"line\\nbreak\\ttab\\u0001\""},
        {"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xac", "\"caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xac\""},
        // Latin-1 bytes, a cut sequence, an overlong slash and an encoded surrogate: each byte alone.
        {"caf\xe9", "\"caf\\udce9\""},
        {"x\xe6\x97", "\"x\\udce6\\udc97\""},
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TJsonLine::Quoted(c.text), c.json) << c.json;
}

TEST(JsonLine, NumbersReadAsWrittenAndNotFiniteIsNull) {
    TJsonLine line;
    line.Add("a", 2.5).Add("b", 3.0).Add("c", 1.0 / 3).Add("d", std::numeric_limits<double>::quiet_NaN());
    line.Add("e", int64_t{-7}).Add("f", true).AddJson("g", "[1]");
    EXPECT_EQ(line.Text(), "{\"a\":2.5,\"b\":3,\"c\":0.333,\"d\":null,\"e\":-7,\"f\":true,\"g\":[1]}");
}
