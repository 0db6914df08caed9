/*
 * Builds the plugin processor and checks the name it reports.
 */
#include "processor/ZentropAudioProcessor.h"
#include <gtest/gtest.h>
TEST (Smoke, builds) { auto p = std::make_unique<ZentropAudioProcessor>(); EXPECT_EQ (p->getName(), "Corvane Timbrix"); }
