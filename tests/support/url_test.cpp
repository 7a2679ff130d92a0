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
    for (const Case& c : cases) EXPECT_EQ(resolveUrl(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

TEST(Caseless, ComparesAndHashesWithoutAsciiCase) {
    EXPECT_TRUE(equalsCaseless("Shape_1", "sHAPE_1"));
    EXPECT_FALSE(equalsCaseless("shape", "shapes"));
    EXPECT_FALSE(equalsCaseless("\xC4", "\xE4"));  // only ASCII letters fold
    EXPECT_EQ(CaselessHash{}("MiXeD"), CaselessHash{}("mixed"));
}

}  // namespace
}  // namespace brainmark
