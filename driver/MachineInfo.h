#pragma once

// The driver record: how the machine host knows a machine. One MachineInfo per
// machine names it, lists the ROM dumps it uses and how to recognise them, says
// what the machine lacks without them, describes the panel artwork places the
// user may fill, names its extra output buses and carries the factories that build
// the machine's processor from what the ROM scan found and the processor's editor.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace karvo {

class RomSet;

// One ROM dump a machine uses.
struct RomInfo
{
    juce::String file;               // the dump's file name, the key in RomSet::bytes
    std::uint64_t size = 0;          // bytes
    juce::String sha1;               // expected SHA-1, 40 lowercase hexadecimal digits
    juce::String crc32;              // expected CRC-32, 8 lowercase hexadecimal digits (shown only)
    bool optional = false;           // the machine can be created without it
    juce::String without;            // what the machine is without it, a short phrase
    juce::String role;               // what the dump is, a short name
    juce::String fallbackMode;       // the mode the machine runs in without it
    juce::String description;        // a paragraph for the ROM prompts
    juce::StringArray fallbackHas;   // what still works in the fallback mode ("Topic: text")
    juce::StringArray fallbackLacks; // what the fallback mode lacks, in the same form
};

// One brand-mark place of a machine's panel.
struct PlaceSpec
{
    juce::String kind;   // the place's role and file stem: "maker", "name", "model", "tagline"
    juce::String id;     // the id of the place's element in the base SVG
    juce::String label;  // shown to the user
    float width = 0.0f;  // millimetres
    float height = 0.0f; // millimetres
};

// A machine's panel artwork description.
struct ArtworkSpec
{
    juce::String baseFile;               // the base SVG's file name; empty: no artwork
    const char* blankTemplate = nullptr; // UTF-8 text of the blank artwork file, may be null
    std::vector<PlaceSpec> places;       // in the machine's order
    float pngPixelsPerMm = 0.0f;         // recommended PNG resolution; 0 or less: none shown
    juce::String product;                // product word of per-place file names; set by the driver list
};

// One machine driver.
struct MachineInfo
{
    using Factory = std::function<std::unique_ptr<juce::AudioProcessor>(const RomSet&)>;
    // Builds the editor of a processor the factory made; null for another processor.
    using EditorFactory = std::function<juce::AudioProcessorEditor*(juce::AudioProcessor&)>;

    juce::String id;          // stable identifier, stored in saved states and settings keys
    juce::String name;        // display name
    juce::String description; // one line for the picker and the about box
    std::vector<RomInfo> roms;
    ArtworkSpec artwork;
    Factory factory;                   // builds a new machine processor; called on the message thread
    EditorFactory editor;              // the processor's editor; empty: the host shows a generic one
    std::vector<juce::String> outputs; // extra output buses besides the main bus, in bus order
    bool stereoOutputs = false;        // extra buses stereo when set, else mono
    juce::String inputBus;             // name of an input bus; empty: none
};

} // namespace karvo
