// Wiping the note's copies: the bytes themselves are overwritten before the memory is let go.
#include <gtest/gtest.h>

#include <string>

#include "core/wipe.hpp"

namespace kalemo {
namespace {

TEST(Wipe, EveryByteOfTheBufferIsZeroedNotOnlyItsLength) {
    for (const std::size_t length : {std::size_t{5}, std::size_t{4000}}) {  // in place and on the heap
        std::string note(length, 'x');
        note.resize(length / 2);  // the rest of the buffer still holds note text
        const std::size_t capacity = note.capacity();
        const char* buffer = note.data();
        wipe(note);
        EXPECT_TRUE(note.empty());
        EXPECT_EQ(note.capacity(), capacity);
        for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << length << " at " << i;
    }
}

}  // namespace
}  // namespace kalemo
