#include "support/url.h"

#include <gtest/gtest.h>

#include "support/text.h"

namespace brainmark {
namespace {

TEST(ResolveUrl, ResolvesLikeALink) {
    struct Case {
        const char* base;
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"http://host/dir/movie.qzv", "lib.qzv", "http://host/dir/lib.qzv"},
        {"http://host/dir/movie.qzv?x=1#f", "lib.qzv", "http://host/dir/lib.qzv"},
        {"http://host/dir/movie.qzv", "/root.qzv", "http://host/root.qzv"},
        {"http://host", "lib.qzv", "http://host/lib.qzv"},
        {"http://host/dir/movie.qzv", "//other/x.qzv", "http://other/x.qzv"},
        {"http://host/dir/movie.qzv", "ftp://files/x.qzv", "ftp://files/x.qzv"},
        {"file:///home/u/movie.qzv", "sub/lib.qzv", "file:///home/u/sub/lib.qzv"},
        {"file:///home/u/movie.qzv", "/tmp/lib.qzv", "file:///tmp/lib.qzv"},
        {"movie.qzv", "lib.qzv", "lib.qzv"},
        {"", "lib.qzv", "lib.qzv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveUrl(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

TEST(Caseless, ComparesAndHashesWithoutAsciiCase) {
    EXPECT_TRUE(equalsCaseless("Shape_1", "sHAPE_1"));
    EXPECT_FALSE(equalsCaseless("shape", "shapes"));
    EXPECT_FALSE(equalsCaseless("\xC4", "\xE4"));  // only ASCII letters fold
    EXPECT_EQ(CaselessHash{}("MiXeD"), CaselessHash{}("mixed"));
}

TEST(UrlVariables, DecodeFollowsTheEscapeRules) {
    struct Case {
        const char* text;
        Variables expected;
    };
    const Case cases[] = {
        {"a=1&b=two+words", {{"a", "1"}, {"b", "two words"}}},
        {"x=%41%62%2b&=skipped&y", {{"x", "Ab+"}, {"y", ""}}},
        {"bad=%G1z&worse=%4Gz&end=%4", {{"bad", "1z"}, {"worse", "z"}, {"end", ""}}},
        {"n%61me=v=w&&", {{"name", "v=w"}}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeVariables(c.text), c.expected) << c.text;
}

TEST(UrlVariables, EncodeEscapesAllButLettersAndDigits) {
    EXPECT_EQ(urlEscape("a b&c=d/\xff"), "a+b%26c%3Dd%2F%FF");
    Variables v{{"name", "J\xf6rg M."}, {"n", "1"}};
    EXPECT_EQ(encodeVariables(v), "name=J%F6rg+M%2E&n=1");
    EXPECT_EQ(decodeVariables(encodeVariables(v)), v);
}

}  // namespace
}  // namespace brainmark
