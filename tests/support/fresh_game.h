// Every unit test starts from a program that has just started: settings at their defaults, the
// state all zero, the lists empty, and a fake platform that has recorded nothing.
#pragma once

#include <gtest/gtest.h>

namespace snowtone::testing {

// Puts the whole game back to its start. Threads of the game must have ended.
void freshGame();

// A test fixture that calls freshGame() before and after each test.
class FreshGame : public ::testing::Test {
  protected:
    void SetUp() override { freshGame(); }
    void TearDown() override { freshGame(); }
};

}  // namespace snowtone::testing
