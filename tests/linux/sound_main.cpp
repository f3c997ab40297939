// The sound tests' program: the synthesizer, loaded once for all of them, ends with the run.
#include <gtest/gtest.h>

#include "platform/linux/linux_backend.h"

namespace {

class SynthAtExit : public ::testing::Environment {
  public:
    void TearDown() override { snowtone::linux_backend::shutDownSynth(); }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SynthAtExit);
    return RUN_ALL_TESTS();
}
