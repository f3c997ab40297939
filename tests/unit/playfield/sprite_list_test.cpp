#include "playfield/sprite_list.h"
#include <gtest/gtest.h>
TEST(SpriteList, Placeholder) { SUCCEED(); }
