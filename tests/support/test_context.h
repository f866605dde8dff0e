// A minimal context for tests until start-up (UTL_init) lands: a zeroed
// GSV with a main heap and a message sink that keeps every post.
// provisional: the memory layer's own test context replaces this one,
// with the same calls.
//
//   GSV* gsv = nullptr;
//   ASSERT_EQ(TEST_contextNew(&gsv), 0);
//   EXPECT_EQ(TEST_posted(gsv, -31993), 1);
//   TEST_contextFree(gsv);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/gsv.h"

struct TestMessage {
    int16_t     cls;
    int16_t     number;
    std::string text;
};

int16_t TEST_contextNew(GSV** out, int16_t flags = GSV_POST_INTERNAL);
void    TEST_contextFree(GSV* gsv);

std::vector<TestMessage>& TEST_messages(GSV* gsv);
void    TEST_clearMessages(GSV* gsv);
// How many posts of the number (and, when given, class) were kept.
int     TEST_posted(GSV* gsv, int16_t number, int16_t cls = 0);
