#include "script/name_table.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/constant_pool.h"
#include "script/literal_cache.h"

namespace brainmark {
namespace {

TEST(NameTable, AStringThatIsANamesTextInternsToThatName) {
    NameTable names;
    NameRef made = names.intern(std::string_view("speed"));
    ScriptString* text = made->text;
    EXPECT_EQ(text->name(), made.get());
    EXPECT_EQ(names.intern(text).get(), made.get());
    EXPECT_EQ(names.size(), 1u);

    // Another string of the same bytes finds the name by its text.
    StringRef copy = StringRef::make("speed");
    EXPECT_EQ(names.intern(copy.get()).get(), made.get());
    EXPECT_EQ(copy.get()->name(), nullptr);

    // When the name goes, its text forgets it, and interning the text makes a new name of it.
    StringRef kept = StringRef::share(text);
    made.reset();
    EXPECT_EQ(names.size(), 0u);
    EXPECT_EQ(kept.get()->name(), nullptr);
    NameRef again = names.intern(kept.get());
    EXPECT_EQ(again->text, kept.get());
    EXPECT_EQ(kept.get()->name(), again.get());

    // A name of another table is not taken for one of this table.
    NameTable other;
    NameRef foreign = other.intern(kept.get());
    EXPECT_NE(foreign.get(), again.get());
    EXPECT_EQ(foreign->view(), "speed");
}

// A new name lives in its text's allocation, a name without letters with its group too: the text
// outlives the name and even the table while string values share it.
TEST(NameTable, TextsOutliveTheirNamesAndTheTable) {
    StringRef survivor;
    {
        NameTable names;
        for (std::string_view spelling : {"speed", "42", "-7", "_x1"}) {
            NameRef name = names.intern(spelling);
            StringRef kept = StringRef::share(name->text);
            name.reset();
            EXPECT_EQ(names.size(), 0u) << spelling;
            EXPECT_EQ(kept.view(), spelling);
            NameRef again = names.intern(kept.get());
            EXPECT_EQ(again->view(), spelling);
            EXPECT_EQ(names.intern(spelling).get(), again.get()) << spelling;
        }
        // Spellings that differ only in case share a group; digits have no other spelling.
        NameRef lower = names.intern(std::string_view("score"));
        NameRef upper = names.intern(std::string_view("SCORE"));
        EXPECT_NE(lower.get(), upper.get());
        EXPECT_EQ(lower->group, upper->group);
        lower.reset();
        EXPECT_EQ(names.intern(std::string_view("Score"))->group, upper->group);
        NameRef index = names.internIndex(1234);
        EXPECT_EQ(names.intern(std::string_view("1234")).get(), index.get());
        survivor = StringRef::share(index->text);
        upper.reset();
        index.reset();
    }
    EXPECT_EQ(survivor.view(), "1234");
}

TEST(NameTable, IndexNamesAreTheDecimalTexts) {
    NameTable names;
    for (int32_t value : {0, 7, 17, 1024, 1024 + 7, -3, -1024, INT32_MAX, INT32_MIN}) {
        NameRef index = names.internIndex(value);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->view(), std::to_string(value));
        EXPECT_EQ(index.get(), names.intern(std::to_string(value)).get()) << value;
        EXPECT_EQ(index->leadingInteger, value);
    }
    // A name that starts with the number but is not its text ("007") is never taken for it.
    NameRef padded = names.intern(std::string_view("007"));
    EXPECT_EQ(names.internIndex(7)->view(), "7");
    EXPECT_EQ(names.internIndex(7 + 1024)->view(), "1031");
    EXPECT_EQ(names.internIndex(7)->view(), "7");
}

TEST(ConstantPool, PoolStringsAreTheTextsOfTheirNames) {
    NameTable names;
    const uint8_t operands[] = {2, 0, 'a', 0, 'b', 'c', 0};
    ConstantPool* pool = ConstantPool::parse(operands, sizeof operands, &names);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->size(), 2u);
    EXPECT_EQ(pool->at(1).view(), "bc");
    ASSERT_NE(pool->at(1).get()->name(), nullptr);
    EXPECT_EQ(pool->at(1).get()->name(), names.intern(std::string_view("bc")).get());
    pool->release();
    EXPECT_EQ(names.size(), 0u);
}

TEST(LiteralCache, FindsLiteralsByPlaceAndChecksTheirBytes) {
    NameTable names;
    auto cache = std::make_unique<LiteralCache>();
    std::vector<uint8_t> bytes = {'a', 'b', 0, 'x'};
    const uint8_t* end = bytes.data() + bytes.size();
    const uint8_t* after = nullptr;
    const Name* first = cache->find(names, bytes.data(), end, after);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->view(), "ab");
    EXPECT_EQ(after, bytes.data() + 3);
    EXPECT_EQ(first, names.intern(std::string_view("ab")).get());
    EXPECT_EQ(cache->find(names, bytes.data(), end, after), first);

    // Other bytes at the same place: a shorter literal, a longer one, a changed one.
    bytes[1] = 0;
    const Name* shorter = cache->find(names, bytes.data(), end, after);
    EXPECT_EQ(shorter->view(), "a");
    EXPECT_EQ(after, bytes.data() + 2);
    bytes[1] = 'b';
    bytes[2] = 'c';
    bytes[3] = 0;
    EXPECT_EQ(cache->find(names, bytes.data(), end, after)->view(), "abc");
    bytes[0] = 'z';
    EXPECT_EQ(cache->find(names, bytes.data(), end, after)->view(), "zbc");

    // No NUL before the end of the record: nothing, and the place past it is left alone.
    after = nullptr;
    EXPECT_EQ(cache->find(names, bytes.data(), bytes.data() + 3, after), nullptr);
    EXPECT_EQ(after, nullptr);
    EXPECT_EQ(cache->find(names, end, end, after), nullptr);

    cache->clear();
    EXPECT_EQ(names.size(), 0u);
}

}  // namespace
}  // namespace brainmark
