#pragma once

// JUCE runs headless in the tests: one message manager for the whole test
// program, set up before the first test and torn down after the last. An inline
// variable, so the environment is registered once however many files include this.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>

namespace testkit {

class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] inline const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment(new JuceEnvironment());

} // namespace testkit
