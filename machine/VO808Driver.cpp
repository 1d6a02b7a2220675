/*
 * Describes the drum machine to the host and builds its processor. buildRecord fills one
 * MachineInfo with the ROM, the artwork places, the outputs and a factory; vo808() builds it on
 * first use and shares it, while the overload that takes an editor returns an altered copy. Both
 * factories lead to makeProcessor, which reads the artwork description back from the shared record
 * and finds the ROM by its file name.
 */
#include "machine/VO808Driver.h"

#include "driver/Artwork.h"
#include "driver/RomSet.h"
#include "machine/VO808Processor.h"

namespace karvo::drivers {

namespace {

// The blank vo808.svg: one commented-out slot per brand-mark place, so that the
// file draws nothing until the user fills a slot.
const char* const blankTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!--\n"
    "  vo808.svg: artwork for the panel of the TR-808 in Karvo.\n"
    "\n"
    "  Karvo doesn't include the panel's brand marks. This file is blank: it has a slot for each mark,\n"
    "  commented out, so it draws nothing. To fill a slot, take out the comment markers around it and\n"
    "  replace the box in it with your artwork. Uncommented as it is, a slot draws a solid box.\n"
    "\n"
    "  Units are the panel's millimetres (508 x 305), from its top-left corner, and artwork is drawn\n"
    "  where it is, so keep it inside its slot. A mark is the element with the slot's id and everything\n"
    "  in it: paths, shapes, text or groups, with any transforms. Shapes are filled in the panel's\n"
    "  print colour; colours and strokes in this file are ignored.\n"
    "\n"
    "  Karvo doesn't write this file into the ROM folder: save it there as vo808.svg once a slot is\n"
    "  filled. A copy there that is still blank, as this one is, is deleted when the machine starts.\n"
    "  A vo808.svg anywhere in the ROM folder, or an SVG in vo808.zip, is used.\n"
    "-->\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"508mm\" height=\"305mm\" viewBox=\"0 0 508 305\">\n"
    "\n"
    "<!-- Slot \"roland\": x 330.80 to 411.20, y 31.50 to 43.70 (80.40 x 12.20)\n"
    "<g id=\"roland\">\n"
    "  <rect x=\"330.80\" y=\"31.50\" width=\"80.40\" height=\"12.20\"/>\n"
    "</g>\n"
    "-->\n"
    "\n"
    "<!-- Slot \"rhythm_composer\": x 262.40 to 367.30, y 165.60 to 179.00 (104.90 x 13.40)\n"
    "<g id=\"rhythm_composer\">\n"
    "  <rect x=\"262.40\" y=\"165.60\" width=\"104.90\" height=\"13.40\"/>\n"
    "</g>\n"
    "-->\n"
    "\n"
    "<!-- Slot \"vo808\": x 381.50 to 412.20, y 168.80 to 175.80 (30.70 x 7.00)\n"
    "<g id=\"vo808\">\n"
    "  <rect x=\"381.50\" y=\"168.80\" width=\"30.70\" height=\"7.00\"/>\n"
    "</g>\n"
    "-->\n"
    "\n"
    "<!-- Slot \"computer_controlled\": x 350.60 to 412.10, y 179.90 to 187.35 (61.50 x 7.45)\n"
    "<g id=\"computer_controlled\">\n"
    "  <rect x=\"350.60\" y=\"179.90\" width=\"61.50\" height=\"7.45\"/>\n"
    "</g>\n"
    "-->\n"
    "\n"
    "</svg>\n";

// A processor on the ROM set's CPU ROM (voice mode without it) and artwork.
std::unique_ptr<juce::AudioProcessor> makeProcessor(const RomSet& roms, const MachineInfo::EditorFactory& editor)
{
    // Calling vo808() here works because the factories run after the record is built; running
    // makeProcessor from within buildRecord would re-enter the initialisation of the static
    // record.
    Artwork artwork = buildArtwork(roms, vo808().artwork);
    // The key must equal rom.file in buildRecord. With a different name the lookup would fail and
    // the machine would start in voice mode although the ROM is there.
    const auto found = roms.bytes.find("d650c-085.ic4");
    // Points into `roms` and is no copy; null stands for a missing ROM.
    const juce::MemoryBlock* rom = found != roms.bytes.end() ? &found->second : nullptr;
    return std::make_unique<VO808Processor>(rom, std::move(artwork), editor);
}

MachineInfo buildRecord()
{
    MachineInfo info;
    info.id = "vo808";
    info.name = "Roland TR-808";
    info.description = "Rhythm Composer drum machine (1980)";

    RomInfo rom;
    rom.file = "d650c-085.ic4";
    rom.size = 2048;
    rom.sha1 = "eddac7af6396c3f220914d9cad2c9e398872b034";
    rom.crc32 = "06f0c405";
    // Matches makeProcessor, which still builds a processor when the ROM is missing.
    rom.optional = true;
    rom.without = "voices only, played from MIDI, no sequencer";
    rom.role = "CPU ROM";
    rom.fallbackMode = "Voice mode";
    rom.description = "The sequencer program, in the uPD650C-085 CPU's 2 KB mask ROM (IC4). "
                      "Roland's copyrighted work, not included: kestrum uses your own dump.";
    rom.fallbackHas = {"Sound: the same as with the ROM", "MIDI: notes; velocity 100 or more accents",
                       "Controls: every knob, with automation"};
    rom.fallbackLacks = {"Sequencer: none (pattern and track write and play, tap, the factory rhythms)",
                         "Panel keys: no response", "Sync: none (host transport)"};
    // push_back copies, so a field set on `rom` after this line would not reach the record.
    info.roms.push_back(rom);

    info.artwork.baseFile = "vo808.svg";
    info.artwork.blankTemplate = blankTemplate;
    info.artwork.pngPixelsPerMm = 9.6f;
    // The second entry of each place is a slot id in blankTemplate, and the numbers are that
    // slot's width and height in millimetres: for the first, 411.20 - 330.80 = 80.40 and 43.70 -
    // 31.50 = 12.20. A slot that is renamed or resized must change in both places.
    info.artwork.places = {
        {"maker", "roland", "Roland logo", 80.4f, 12.2f},
        {"name", "rhythm_composer", "Rhythm Composer", 104.9f, 13.4f},
        {"model", "vo808", "TR-808", 30.7f, 7.0f},
        {"tagline", "computer_controlled", "Computer Controlled", 61.5f, 7.45f},
    };

    // The empty braces pass a default EditorFactory, as the shared record has no editor of its
    // own.
    info.factory = [](const RomSet& roms) { return makeProcessor(roms, {}); };

    info.outputs = {"BD", "SD", "LT/LC", "MT/MC", "HT/HC", "RS/CL", "CP/MA", "CB", "CY", "OH", "CH"};
    info.stereoOutputs = false;
    return info;
}

} // namespace

const MachineInfo& vo808()
{
    // Initialised once even if several threads make the first call together, and the returned
    // reference stays good until the program exits.
    static const MachineInfo record = buildRecord();
    return record;
}

MachineInfo vo808(MachineInfo::EditorFactory editor)
{
    // A copy, so that the changes below leave the shared record alone.
    MachineInfo info = vo808();
    info.editor = editor;
    // The copied factory would still pass an empty editor, so it is replaced too. The editor is
    // captured by value because the factory outlives this call's parameter.
    info.factory = [editor](const RomSet& roms) { return makeProcessor(roms, editor); };
    return info;
}

} // namespace karvo::drivers
