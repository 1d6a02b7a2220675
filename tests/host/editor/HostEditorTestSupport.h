#pragma once

// Shared pieces of the host editor's tests.

#include "host/Settings.h"
#include "host/editor/SiteRoot.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace testkit {

// The tick a found ROM or a loaded state is listed with.
inline const juce::String tick = juce::String::fromUTF8("\xe2\x9c\x93 ");

// The site the editor links to in these tests, whatever the build's: a reserved
// name that never resolves (and no test reaches the network: the feed goes to a
// closed port, the opener to a recorder). The tests of a build without a site
// replace it with none (ScopedSite).
inline const juce::String site{"https://karvo.example"};
inline const bool siteInstalled = (karvo::updates::setSiteRoot(site), true);

// Puts a site in place (empty: none) for its lifetime.
struct ScopedSite
{
    explicit ScopedSite(const juce::String& replacement) : before(karvo::updates::setSiteRoot(replacement)) {}
    ~ScopedSite() { karvo::updates::setSiteRoot(before); }
    ScopedSite(const ScopedSite&) = delete;
    ScopedSite& operator=(const ScopedSite&) = delete;
    const juce::String before;
};

// Writes bytes to file, making its folder.
inline void write(const juce::File& file, const juce::MemoryBlock& bytes)
{
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
}

// The settings' value for the key, or "<absent>" when it has none.
inline juce::String stored(const juce::String& key)
{
    juce::String value;
    karvo::readSettings([&](const juce::PropertiesFile& settings) { value = settings.getValue(key, "<absent>"); });
    return value;
}

// Stores the value under the key in the settings.
inline void store(const juce::String& key, const juce::String& value)
{
    karvo::changeSettings([&](juce::PropertiesFile& settings) { settings.setValue(key, value); });
}

// Runs the message loop until every message posted before the call has been
// delivered (messages are delivered in the order they were posted).
inline void deliverPostedMessages()
{
    bool reached = false;
    juce::MessageManager::callAsync([&reached] { reached = true; });
    while (!reached)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
}

// Clicks the button as the user would and lets what the click starts run: the
// click arrives as a message, and a handler that closes an overlay posts one more.
inline void click(juce::Button& button)
{
    button.triggerClick();
    deliverPostedMessages();
    deliverPostedMessages();
}

// The component as painted at scale 1.
inline juce::Image snapshot(juce::Component& component)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
}

// The component painted at scale 1 over a background colour, as a popover shows on
// its call-out box.
inline juce::Image snapshotOn(juce::Component& component, juce::Colour background)
{
    juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(background);
    component.paintEntireComponent(g, true);
    return image;
}

// The bytes of a PNG file of the size, all white.
inline juce::MemoryBlock whitePng(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::white);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    juce::PNGImageFormat().writeImageToStream(image, out);
    out.flush();
    return block;
}

} // namespace testkit
