/*
 * Tests how the processor writes its state and takes it back. Saved bytes are unwrapped to XML,
 * edited as a tree or as raw text, wrapped again and loaded, so a case can spoil one detail of an
 * otherwise good state. The verdict comes from the text that a load returns, empty for success,
 * and from saving the processor again: equal bytes before and after show that a refused load left
 * the saved parts alone. Values that a save does not show, such as the clock phase, are set
 * through the insides helper before a load and read after it. Most tests start from a fresh
 * processor or from one changed in each kind of saved data.
 */
#include "tests/support/ProcessorTestSupport.h"
#include "machine/VO808ProcessorInsides.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace testkit {
using namespace vo808;
namespace {

juce::MemoryBlock save(VO808Processor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return bytes;
}

// Takes the host's entry point, which returns nothing. Tests that need the reason for a refusal
// call loadState instead.
void load(VO808Processor& processor, const juce::MemoryBlock& bytes)
{
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

// Gives null when the bytes lack the binary header or hold no readable XML, so callers check the
// result before they use it where a failure is in question.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& bytes)
{
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
}

juce::MemoryBlock binaryOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(xml, bytes);
    return bytes;
}

// The binary form around a text of our own making, as copyXmlToBinary lays it out.
juce::MemoryBlock binaryOfText(const std::string& text)
{
    // Four magic bytes come first, then the text length as a little-endian int, the text and a
    // closing zero. The length leaves out the zero: a text of 16 characters gives length 16 and 25
    // bytes in all. Writing the text directly allows malformed XML, which an XmlElement could not
    // produce.
    juce::MemoryOutputStream out;
    out.write("VC2!", 4);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

// Writes the whole tree on one line, so that searches for a piece of text need not allow for line
// breaks. Without the header the text starts at the root element, which lets a caller put a
// DOCTYPE in front of it.
std::string textOf(const juce::XmlElement& xml, bool header = true)
{
    auto format = juce::XmlElement::TextFormat().singleLine();
    if (!header)
        format = format.withoutHeader();
    return xml.toString(format).toStdString();
}

juce::String base64Of(const std::vector<std::uint8_t>& blob)
{
    return juce::Base64::toBase64(blob.data(), blob.size());
}

// One flag per voice, indexed by voice number, so two processors or an expected set compare in a
// single check.
std::vector<bool> cableFlags(const VO808Processor& processor)
{
    std::vector<bool> flags;
    for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
        flags.push_back(processor.cablePlugged(voice));
    return flags;
}

class SavedState : public ::testing::Test
{
protected:
    // A processor whose every saved part differs from a fresh one's.
    static std::unique_ptr<VO808Processor> changedProcessor()
    {
        auto processor = makeProcessor();
        VO808ProcessorInsides::changeMachineCore(*processor, [](Machine& machine) {
            // Cells hold four bits, so the pattern is masked with 15: cells 0, 1 and 2 become 3,
            // 10 and 1. A cell of 16 or more would make the saved blob one that loading refuses.
            for (int i = 0; i < Machine::ramSize; ++i)
                machine.ram[i] = static_cast<std::uint8_t>((i * 7 + 3) & 15);
        });
        // The second argument is the portion flag. False is saved as "drawn", whereas a fresh unit
        // has it true and saves "changed".
        processor->changeUnit(123456, false, false);
        processor->plugCable(0, true);
        processor->plugCable(5, true);
        processor->plugCable(10, true);
        processor->parameter("bd_tone")->setValueNotifyingHost(0.25f);
        // Parameters are set here in the host's normalised range from 0 to 1. For "mode" the top
        // of that range is the value 5, which the round trip checks.
        processor->parameter("mode")->setValueNotifyingHost(1.0f);
        processor->setSavedProperty("scale", 1.5); // as the editor stores it
        return processor;
    }

    // GoogleTest builds a new fixture object for each test, so this member exists from before the
    // test body until after it.
    const ScopedWorkers workers{0};
};

TEST_F(SavedState, FreshStateHoldsTheParametersAndTheMachineProperties)
{
    auto processor = makeProcessor();
    const auto xml = xmlOf(save(*processor));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "VO808");
    EXPECT_EQ(xml->getNumChildElements(), 43);

    // The attribute order is pinned as well as the names, since the round trip compares saved
    // states byte for byte.
    const char* const order[] = {"model", "machine", "serial", "portion", "cables"};
    ASSERT_EQ(xml->getNumAttributes(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(xml->getAttributeName(i), order[i]);
    EXPECT_EQ(xml->getStringAttribute("model"), "1");
    EXPECT_EQ(xml->getStringAttribute("serial"), "103852");
    EXPECT_EQ(xml->getStringAttribute("portion"), "changed");
    EXPECT_EQ(xml->getStringAttribute("cables"), "");
    const juce::String machine = xml->getStringAttribute("machine");
    // 5468 Base64 characters are 1367 groups of four, which stand for 4099 to 4101 bytes depending
    // on the padding. A change in the size of the machine's blob shows up here.
    EXPECT_EQ(machine.length(), 5468);
    EXPECT_EQ(machine, base64Of(VO808ProcessorInsides::machineCore(*processor).saveState()));
}

TEST_F(SavedState, RoundTripReproducesPatternSerialPortionCablesAndParameters)
{
    auto source = changedProcessor();
    const juce::MemoryBlock saved = save(*source);
    const auto xml = xmlOf(saved);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("serial"), "123456");
    EXPECT_EQ(xml->getStringAttribute("portion"), "drawn");
    EXPECT_EQ(xml->getStringAttribute("cables"), "BD,RS/CL,CH");

    auto target = makeProcessor();
    // Gives the target non-zero running values, so that the zeros checked after the load can only
    // come from a reset and not from a processor that has never run.
    VO808ProcessorInsides::changeMachineCore(*target, [](Machine& machine) {
        machine.intClockPhase = 0.001;
        machine.cycleBudget = 3.0;
    });
    EXPECT_EQ(target->loadState(saved.getData(), static_cast<int>(saved.getSize())), "");

    // The size is that of the whole array, so every cell is compared and not just a pointer's
    // worth of bytes.
    EXPECT_EQ(std::memcmp(VO808ProcessorInsides::machineCore(*target).ram,
                          VO808ProcessorInsides::machineCore(*source).ram,
                          sizeof(VO808ProcessorInsides::machineCore(*source).ram)),
              0);
    EXPECT_EQ(target->copyUnit().serial, 123456);
    EXPECT_FALSE(target->copyUnit().portion);
    EXPECT_EQ(cableFlags(*target), cableFlags(*source));
    EXPECT_FLOAT_EQ(parameterValue(*target, "bd_tone"), 0.25f);
    EXPECT_EQ(parameterValue(*target, "mode"), 5.0f);
    // The property was stored as a number but travels as attribute text, so it is converted to a
    // double before the comparison.
    EXPECT_EQ(static_cast<double>(target->savedProperty("scale")), 1.5);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*target).intClockPhase, 0.0); // the machine was reset
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*target).cycleBudget, 0.0);
    // These five attributes belong to the machine and are taken out by the load. They must not
    // turn up among the saved properties, where the editor's "scale" lives.
    for (const char* property : {"model", "machine", "serial", "portion", "cables"})
        EXPECT_TRUE(target->savedProperty(property).isVoid()) << property;

    // Saving the target again must give the same bytes, which also covers the parameters and
    // properties that have no check of their own above.
    EXPECT_EQ(save(*target), saved);
}

// Each case spoils a state that would change everything; none may change anything.
TEST_F(SavedState, UnreadableStatesChangeNothing)
{
    auto source = changedProcessor();
    const juce::MemoryBlock good = save(*source);
    const auto goodXml = xmlOf(good);
    ASSERT_NE(goodXml, nullptr);
    const std::string goodText = textOf(*goodXml);

    // Works on a copy and overwrites one attribute, so the result is still well-formed XML and a
    // refusal must come from the value itself.
    const auto withAttribute = [&](const char* name, const juce::String& value) {
        juce::XmlElement copy(*goodXml);
        copy.setAttribute(name, value);
        return binaryOf(copy);
    };
    // Replaces the name throughout the text, so the opening and closing tags still match and only
    // the root's type is wrong.
    const auto renamed = [&](const char* type) {
        return binaryOfText(juce::String(goodText).replace("VO808", type).toStdString());
    };
    std::string bodyText = textOf(*goodXml, false);
    // Swaps the seven characters of the quoted word for a reference to an entity that the DOCTYPE
    // in the case below defines as the same word. A reader that expanded entities would see a good
    // state, so the refusal shows that the DTD is not accepted.
    bodyText.replace(bodyText.find("\"drawn\""), 7, "\"&a;\"");
    const auto withText = [&](const std::string& from, const std::string& to) {
        std::string text = goodText;
        const auto at = text.find(from);
        // An ASSERT cannot be used in a lambda that returns a value. This reports the missing
        // piece by name before replace throws for the position past the end.
        EXPECT_NE(at, std::string::npos) << from;
        return binaryOfText(text.replace(at, from.size(), to));
    };

    // Each of these three blobs is encoded as valid Base64 later, so the fault lies in the bytes:
    // one too few, a different first byte, or a cell of 16, the first value that does not fit in
    // four bits.
    std::vector<std::uint8_t> shortBlob = VO808ProcessorInsides::machineCore(*source).saveState();
    shortBlob.pop_back();
    std::vector<std::uint8_t> wrongTag = VO808ProcessorInsides::machineCore(*source).saveState();
    wrongTag[0] = 0x02;
    std::vector<std::uint8_t> wideCell = VO808ProcessorInsides::machineCore(*source).saveState();
    wideCell[100] = 16;

    // Opens 100000 nested elements and closes none. A reader that called itself for each level
    // could exhaust the stack here instead of returning a refusal.
    std::string deep = "<VO808>";
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";

    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    juce::Random random(808);
    juce::MemoryBlock noise(good.getSize());
    random.fillBitsRandomly(noise.getData(), noise.getSize());
    juce::MemoryBlock noiseAfterHeader = noise;
    // The first eight bytes are the magic and the length. With them in place the noise passes the
    // header check and reaches the XML reader.
    noiseAfterHeader.copyFrom(good.getData(), 0, 8);

    juce::MemoryBlock wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength = good;
    // Bytes 4 to 7 hold the text length. The text itself stays, so only the header says that there
    // is nothing to read.
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);

    // The cases run from damage to the container, through values the machine cannot take, to XML
    // that the reader turns down. The two references with too many digits both mean the letter d:
    // hexadecimal 0000064 has seven digits and decimal 00000100 has eight, one more than the
    // longest forms that the test of well-formed references loads.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        {"empty", juce::MemoryBlock()},
        {"random bytes", noise},
        {"random bytes after the header", noiseAfterHeader},
        {"model 99", withAttribute("model", "99")},
        {"model 0", withAttribute("model", "0")},
        {"model 1.5", withAttribute("model", "1.5")},
        {"model not a number", withAttribute("model", "one")},
        {"eight bytes", juce::MemoryBlock(good.getData(), 8)},
        {"truncated", juce::MemoryBlock(good.getData(), good.getSize() / 2)},
        {"wrong magic", wrongMagic},
        {"zero length", zeroLength},
        {"not XML", binaryOfText("VO808 is not XML")},
        {"foreign tree type", renamed("OTHER")},
        {"tree type in other case", renamed("vo808")},
        {"bad Base64", withAttribute("machine", "!" + goodXml->getStringAttribute("machine").substring(1))},
        {"Base64 cut short", withAttribute("machine", goodXml->getStringAttribute("machine").dropLastCharacters(1))},
        {"blob a byte short", withAttribute("machine", base64Of(shortBlob))},
        {"blob with another tag", withAttribute("machine", base64Of(wrongTag))},
        {"blob with a wide cell", withAttribute("machine", base64Of(wideCell))},
        {"deep nesting", binaryOfText(deep)},
        {"entity from a DTD", binaryOfText("<!DOCTYPE VO808 [<!ENTITY a \"drawn\">]>" + bodyText)},
        {"JUCE's binary attribute", withText("<VO808 ", "<VO808 base64:x=\"2000000000.AAAA\" ")},
        {"duplicate attribute", withText("<VO808 ", "<VO808 serial=\"5\" ")},
        {"comment", withText("<VO808 ", "<!-- x --><VO808 ")},
        {"text content", withText("<PARAM ", "x<PARAM ")},
        {"byte outside ASCII", withText("drawn", "draw\xc3\xa9")},
        {"reference to no character", withText("drawn", "dr&#0;awn")},
        {"reference past the last character", withText("drawn", "dr&#x110000;awn")},
        {"reference to a surrogate", withText("drawn", "dr&#xd800;awn")},
        {"reference of seven hexadecimal digits", withText("drawn", "&#x0000064;rawn")},
        {"reference of eight decimal digits", withText("drawn", "&#00000100;rawn")},
        {"reference without its semicolon", withText("drawn", "&#100rawn")},
        {"unknown entity", withText("drawn", "dr&foo;awn")},
        {"mismatched close tag", withText("</VO808>", "</VO809>")},
        {"trailing element", binaryOfText(goodText + "<VO808/>")},
    };

    // One target serves all the cases, so a change that slipped through in one would also remain
    // for those after it.
    auto target = makeProcessor();
    for (const auto& [name, bytes] : cases)
    {
        const juce::MemoryBlock before = save(*target);
        // The save above is taken before the phase is set, and the phase is not part of what the
        // saves compare. It gets its own check because a refused load that still reset the machine
        // would put it back to 0.
        VO808ProcessorInsides::changeMachineCore(*target, [](Machine& machine) { machine.intClockPhase = 0.001; });
        const juce::String refused = target->loadState(bytes.getData(), static_cast<int>(bytes.getSize()));
        // The name and the reason are both printed on failure, since an empty reason means that
        // the state was loaded.
        EXPECT_TRUE(refused.startsWith("the Roland TR-808's ")) << name << ": " << refused;
        EXPECT_EQ(save(*target), before) << name;
        EXPECT_EQ(VO808ProcessorInsides::machineCore(*target).intClockPhase, 0.001) << name;
        EXPECT_EQ(target->copyUnit().serial, 103852) << name;
    }
}

// An earlier build saved a host's NaN as it came ("nan"), and an infinity as
// "inf": such a state loads, each such parameter at its default and the rest as
// saved, and one clause names them, where the whole state used to be refused.
TEST_F(SavedState, AParameterValueThatIsNoFiniteNumberLoadsAtItsDefaultAndIsNamed)
{
    auto source = changedProcessor();
    source->parameter("tempo")->setValueNotifyingHost(0.8f);
    const std::string text = textOf(*xmlOf(save(*source)));
    // Finds each parameter by its id and replaces what stands between the quotes of its value, up
    // to the next quote. For "bd_tone" the four characters 0.25 become nan. The edit is made in
    // the text because such a value has to arrive exactly as spelt.
    const auto withValues = [&](const std::vector<std::pair<std::string, std::string>>& values) {
        std::string changed = text;
        for (const auto& [id, value] : values)
        {
            const std::string before = "id=\"" + id + "\" value=\"";
            const auto at = changed.find(before);
            EXPECT_NE(at, std::string::npos) << id;
            const auto from = at + before.size();
            changed.replace(from, changed.find('"', from) - from, value);
        }
        return binaryOfText(changed);
    };

    // The note quotes each value as written, so "NaN" keeps its capitals, and names at most four
    // parameters. With five bad values the fourth case names four and counts Tempo as "1 more".
    // The order of the names is not that of the list here: "bd_tone" comes first in the case but
    // BD Level leads the note. One parameter takes the singular wording.
    const struct
    {
        std::vector<std::pair<std::string, std::string>> values;
        const char* note;
    } cases[] = {
        {{{"bd_tone", "nan"}},
         "BD Tone (\"nan\") in the Roland TR-808's part of the state is no finite number, so it loads at its default"},
        {{{"tempo", "-inf"}},
         "Tempo (\"-inf\") in the Roland TR-808's part of the state is no finite number, so it loads at its default"},
        {{{"bd_tone", "inf"}, {"tempo", "NaN"}},
         "BD Tone (\"inf\"), Tempo (\"NaN\") in the Roland TR-808's part of the state are no finite numbers, so "
         "they load at their defaults"},
        {{{"bd_tone", "nan"}, {"tempo", "nan"}, {"bd_level", "nan"}, {"sd_tone", "inf"}, {"sd_level", "inf"}},
         "BD Level (\"nan\"), BD Tone (\"nan\"), SD Level (\"inf\"), SD Tone (\"inf\"), and 1 more in the Roland "
         "TR-808's part of the state are no finite numbers, so they load at their defaults"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        auto target = makeProcessor();
        // Moves the affected parameters first, so that a default found after the load was put
        // there by the load and not left over from construction.
        for (const auto& [id, value] : c.values)
            target->parameter(id)->setValueNotifyingHost(0.6f);
        const auto bytes = withValues(c.values);
        // The load counts as a success and returns no reason. What it had to replace is reported
        // apart, through the note.
        EXPECT_EQ(target->loadState(bytes.getData(), static_cast<int>(bytes.getSize())), "");
        EXPECT_EQ(target->loadNote(), c.note);
        for (const auto& [id, value] : c.values)
            EXPECT_EQ(target->parameter(id)->getValue(), target->parameter(id)->getDefaultValue()) << id;
        EXPECT_EQ(target->parameter("mode")->getValue(), 1.0f) << "the rest of the state loads";
        EXPECT_EQ(target->copyUnit().serial, 123456);
        // The defaults are what gets saved next, so the spelling of a non-finite number does not
        // pass into a new state.
        const auto resaved = textOf(*xmlOf(save(*target)));
        EXPECT_EQ(resaved.find("nan"), std::string::npos);
        EXPECT_EQ(resaved.find("inf"), std::string::npos);
    }

    // A state with finite values only leaves no note behind.
    auto target = makeProcessor();
    const auto good = save(*source);
    EXPECT_EQ(target->loadState(good.getData(), static_cast<int>(good.getSize())), "");
    EXPECT_EQ(target->loadNote(), "");
}

// A knob's value is a number in the C notation or the state is damaged: JUCE would
// read a text that is no number as 0 and silence the voice. The refusal names the
// parameter and the value, and changes nothing.
TEST_F(SavedState, AParameterValueThatIsNoNumberIsRefusedWithTheReason)
{
    auto source = changedProcessor();
    const std::string text = textOf(*xmlOf(save(*source)));
    // The edit relies on this exact spelling of the saved value. The check below stops the test if
    // the number is ever written in another form, before the replacement uses a position that does
    // not exist.
    const std::string written = "id=\"bd_tone\" value=\"0.25\"";
    ASSERT_NE(text.find(written), std::string::npos);
    const auto withBdTone = [&](const std::string& value) {
        std::string changed = text;
        changed.replace(changed.find(written), written.size(), "id=\"bd_tone\" value=\"" + value + "\"");
        return binaryOfText(changed);
    };

    // The whole text must be a decimal number: a hexadecimal float, a decimal comma, trailing
    // letters and an exponent without digits are refused. So is 1e999, which is too large for a
    // double. The last value has 31 characters, and the reason quotes the first 24 followed by
    // dots.
    const struct
    {
        const char* value;
        const char* reason;
    } refused[] = {
        {"abc", "\"abc\", is no number"},
        {"", "\"\", is no number"},
        {"0x1p3", "\"0x1p3\", is no number"},
        {"0.25abc", "\"0.25abc\", is no number"},
        {"1e", "\"1e\", is no number"},
        {"1e999", "\"1e999\", is no number"},
        {"0,25", "\"0,25\", is no number"},
        {"123456789012345678901234567890x", "\"123456789012345678901234...\", is no number"},
    };
    auto target = makeProcessor();
    // Taken once, since no refused state may change the target and the same bytes must therefore
    // come back after every case.
    const juce::MemoryBlock before = save(*target);
    for (const auto& c : refused)
    {
        const auto bytes = withBdTone(c.value);
        const juce::String why = target->loadState(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_EQ(why, juce::String("the Roland TR-808's part of the state is damaged: the value of \"bd_tone\", ")
                           + c.reason)
            << c.value;
        EXPECT_EQ(save(*target), before) << c.value;
    }

    // Numbers as JUCE writes them or a hand writes them load.
    for (const auto& [value, expected] : std::initializer_list<std::pair<const char*, float>>{
             {"0.25", 0.25f}, {" 0.75 ", 0.75f}, {"+0.5", 0.5f}, {"2.5e-1", 0.25f}, {"1", 1.0f}, {"0.0", 0.0f}})
    {
        // The same target takes the values in turn. Neighbouring expected values differ, so a load
        // that did nothing would leave the previous number and fail.
        const auto bytes = withBdTone(value);
        EXPECT_EQ(target->loadState(bytes.getData(), static_cast<int>(bytes.getSize())), "") << value;
        EXPECT_FLOAT_EQ(target->parameter("bd_tone")->getValue(), expected) << value;
    }
}

// Character references up to the reader's digit limits stand for their characters:
// "drawn" spelt with them still reads as the drawn portion.
TEST_F(SavedState, WellFormedCharacterReferencesLoad)
{
    auto source = changedProcessor();
    const auto xml = xmlOf(save(*source));
    ASSERT_NE(xml, nullptr);
    const std::string text = textOf(*xml);
    ASSERT_NE(text.find("\"drawn\""), std::string::npos);

    // Decimal 100 and hexadecimal 64 are both the letter d, and hexadecimal 61 is a. Leading zeros
    // are allowed up to seven decimal or six hexadecimal digits in all.
    for (const char* drawn : {"&#100;rawn", "&#0000100;rawn", "&#x64;r&#x0061;wn", "&#x000064;rawn"})
    {
        std::string changed = text;
        changed.replace(changed.find("\"drawn\""), 7, std::string("\"") + drawn + "\"");
        const juce::MemoryBlock bytes = binaryOfText(changed);
        // Needs a fresh target each time, because its portion flag must start true. A word other
        // than "drawn" would leave it true, so false afterwards shows that the references were
        // decoded.
        auto target = makeProcessor();
        ASSERT_TRUE(target->copyUnit().portion);
        EXPECT_EQ(target->loadState(bytes.getData(), static_cast<int>(bytes.getSize())), "") << drawn;
        EXPECT_FALSE(target->copyUnit().portion) << drawn;
    }
}

TEST_F(SavedState, AModelThisMachineDoesNotHaveIsRefusedByName)
{
    auto processor = makeProcessor();
    const auto xml = xmlOf(save(*processor));
    ASSERT_NE(xml, nullptr);
    juce::XmlElement copy(*xml);
    copy.setAttribute("model", "99");
    const juce::MemoryBlock bytes = binaryOf(copy);
    // The full sentence is compared, as it must give the model found in the state and the one that
    // can be read.
    EXPECT_EQ(processor->loadState(bytes.getData(), static_cast<int>(bytes.getSize())),
              "the Roland TR-808's part of the state is of model 99, which this Roland TR-808 doesn't have (it reads "
              "model 1 only)");
}

// Every state this machine wrote carries model 1; one written by hand without a
// model is read as model 1.
TEST_F(SavedState, Model1AndAStateWithoutAModelLoad)
{
    auto source = makeProcessor();
    // One plugged cable marks the state, so that a load which succeeds without applying anything
    // is noticed.
    source->plugCable(3, true);
    const auto xml = xmlOf(save(*source));
    ASSERT_NE(xml, nullptr);
    juce::XmlElement withoutModel(*xml);
    withoutModel.removeAttribute("model");
    juce::XmlElement padded(*xml);
    // Spaces around the number are accepted, so this state counts as model 1 too.
    padded.setAttribute("model", " 1 ");

    for (const auto& bytes : {save(*source), binaryOf(withoutModel), binaryOf(padded)})
    {
        auto target = makeProcessor();
        EXPECT_EQ(target->loadState(bytes.getData(), static_cast<int>(bytes.getSize())), "");
        EXPECT_TRUE(target->cablePlugged(3));
    }
}

// Single bytes changed all over a saved state that differs from the running one
// in its parameters, cables and pattern memory: each such state is either loaded,
// and then what the machine holds changes, or refused with a reason and nothing
// changes. None is refused in silence, as if it had loaded.
TEST_F(SavedState, AStateWithAByteChangedLoadsOrIsRefusedWithNothingChanged)
{
    auto source = makeProcessor();
    VO808ProcessorInsides::changeMachineCore(*source, [](Machine& machine) {
        for (int i = 0; i < Machine::ramSize; ++i)
            machine.ram[i] = static_cast<std::uint8_t>((i * 5 + 1) & 15);
    });
    source->plugCable(2, true);
    source->parameter("sd_tone")->setValueNotifyingHost(0.75f);
    const juce::MemoryBlock good = save(*source);

    auto target = makeProcessor();
    const juce::MemoryBlock base = save(*target);
    int refusals = 0;
    // Covers each of the first 64 bytes, which include the header and the start of the XML, then
    // every 29th: 64, 93, 122 and so on. The bit flipped is the position modulo 8, so those three
    // get bits 0, 5 and 2. As 29 and 8 share no factor, the wider steps still go through all eight
    // bits.
    for (std::size_t at = 0; at < good.getSize(); at += at < 64 ? 1 : 29)
    {
        juce::MemoryBlock flipped = good;
        static_cast<std::uint8_t*>(flipped.getData())[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        // Puts the target back to the base state first, so that the result of one flipped byte
        // cannot hide or imitate that of the next.
        ASSERT_EQ(target->loadState(base.getData(), static_cast<int>(base.getSize())), "");
        const juce::String refused = target->loadState(flipped.getData(), static_cast<int>(flipped.getSize()));
        if (refused.isEmpty())
            EXPECT_NE(save(*target), base) << "byte " << at << " loaded nothing";
        else
            EXPECT_EQ(save(*target), base) << "byte " << at << ": " << refused;
        refusals += refused.isEmpty() ? 0 : 1;
    }
    // Guards the test itself: without a single refusal, the branch that checks for an unchanged
    // machine would never have run.
    EXPECT_GT(refusals, 0);
}

TEST_F(SavedState, CablesAreTheExactNamesBetweenCommas)
{
    auto processor = makeProcessor();
    const auto xml = xmlOf(save(*processor));
    ASSERT_NE(xml, nullptr);
    const auto plugged = [](std::initializer_list<int> voices) {
        std::vector<bool> flags(VO808Processor::voiceCount, false);
        for (int voice : voices)
            flags[static_cast<size_t>(voice)] = true;
        return flags;
    };

    // Names match exactly, with case and spaces: in "BD, CH" the second name starts with a space,
    // so only voice 0 is plugged. An empty name between two commas is skipped, and the order does
    // not matter, as BD at the end still plugs voice 0.
    const std::pair<const char*, std::vector<bool>> cases[] = {
        {"BD,CH", plugged({0, 10})}, {"bd,ch", plugged({})},
        {"BD, CH", plugged({0})},    {"LT/LC,MT/MC,HT/HC,,CP/MA,BD", plugged({0, 2, 3, 4, 6})},
        {"", plugged({})},
    };
    for (const auto& [text, expected] : cases)
    {
        // Plugs every cable beforehand, so that the load must pull those not listed as well as
        // plug the listed ones.
        for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
            processor->plugCable(voice, true);
        juce::XmlElement copy(*xml);
        copy.setAttribute("cables", text);
        load(*processor, binaryOf(copy));
        EXPECT_EQ(cableFlags(*processor), expected) << text;
    }

    for (int voice = 0; voice < VO808Processor::voiceCount; ++voice)
        processor->plugCable(voice, true);
    juce::XmlElement withoutCables(*xml);
    withoutCables.removeAttribute("cables");
    load(*processor, binaryOf(withoutCables));
    EXPECT_EQ(cableFlags(*processor), plugged({})); // a state without cables pulls every cable
}

TEST_F(SavedState, SerialAndPortionRebuildOnlyWhenTheyChange)
{
    auto processor = makeProcessor();
    const auto xml = xmlOf(save(*processor));
    ASSERT_NE(xml, nullptr);
    // A new unit leaves every trimmer to be taken up anew by the next block; a
    // block takes them up, and nothing else leaves them pending between blocks.
    processor->prepareToPlay(48000.0, 64);
    const auto rebuilt = [&] { return VO808ProcessorInsides::trimmersPending(*processor); };
    // Runs a block before each load so that no trimmers are pending from the last one. Whatever is
    // pending afterwards was then caused by this load. A null argument removes the attribute
    // instead of setting it.
    const auto loadWith = [&](const char* serial, const char* portion) {
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
        // In a lambda this ends only the lambda and not the test, so the checks after the call
        // still run.
        ASSERT_FALSE(VO808ProcessorInsides::trimmersPending(*processor));
        juce::XmlElement copy(*xml);
        if (serial != nullptr)
            copy.setAttribute("serial", serial);
        else
            copy.removeAttribute("serial");
        if (portion != nullptr)
            copy.setAttribute("portion", portion);
        else
            copy.removeAttribute("portion");
        load(*processor, binaryOf(copy));
    };

    loadWith("103852", "changed");
    EXPECT_FALSE(rebuilt());
    loadWith(nullptr, nullptr); // absent: the defaults, which the processor has
    EXPECT_FALSE(rebuilt());
    loadWith("103852", "Drawn"); // anything but exactly "drawn" is "changed"
    EXPECT_FALSE(rebuilt());
    EXPECT_TRUE(processor->copyUnit().portion);

    // A serial below 1 is raised to 1. The unit had 103852, so this load rebuilds it.
    loadWith("0", "drawn");
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(processor->copyUnit().serial, 1);
    EXPECT_FALSE(processor->copyUnit().portion);
    // Also becomes 1, and the portion is the same, so the unit is already the one asked for. The
    // comparison is thus with the limited serial and not with the text.
    loadWith("-5", "drawn");
    EXPECT_FALSE(rebuilt());
    EXPECT_EQ(processor->copyUnit().serial, 1);
    loadWith("-2147483648", "drawn"); // below the int range's negation: still 1, no overflow
    EXPECT_EQ(processor->copyUnit().serial, 1);
    // Too large for an int, so the serial stops at the largest one, 2147483647, instead of
    // wrapping round.
    loadWith("99999999999", "drawn");
    EXPECT_TRUE(rebuilt());
    EXPECT_EQ(processor->copyUnit().serial, 2147483647);
}

TEST_F(SavedState, EmptyMachineTextKeepsThePatternMemoryAndAppliesTheRest)
{
    auto processor = makeProcessor();
    const auto xml = xmlOf(save(*processor));
    ASSERT_NE(xml, nullptr);
    // Changes the memory after the state was taken. The 9 and the phase are then known to be the
    // running machine's own values when they are still there after the load.
    VO808ProcessorInsides::changeMachineCore(*processor, [](Machine& machine) {
        machine.ram[17] = 9;
        machine.intClockPhase = 0.001;
    });

    juce::XmlElement copy(*xml);
    copy.setAttribute("machine", "");
    // CB is voice 7. Its cable shows that the state was applied and not refused because of the
    // empty machine text.
    copy.setAttribute("cables", "CB");
    load(*processor, binaryOf(copy));
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).ram[17], 9);
    EXPECT_EQ(VO808ProcessorInsides::machineCore(*processor).intClockPhase, 0.001); // not reset
    EXPECT_TRUE(processor->cablePlugged(7));
}

// Loading swaps the pattern memory and resets the machine while blocks run on
// another thread; a block sees one pattern or the other, never a mix (the
// thread sanitizer checks the exclusion, the end state the wholeness).
TEST_F(SavedState, LoadingWhileBlocksRunSwapsWholePatterns)
{
    // Handed over by address and declared before the processor, so it is destroyed after it.
    const juce::MemoryBlock rom = idleRom();
    auto processor = makeProcessor(&rom);
    processor->prepareToPlay(48000.0, 32);

    juce::MemoryBlock states[2];
    for (int s = 0; s < 2; ++s)
    {
        auto source = makeProcessor();
        VO808ProcessorInsides::changeMachineCore(*source, [s](Machine& machine) {
            // Fills the memory with 5 for the first state and 10 for the second. Both fit in four
            // bits, and a single cell tells which state it came from.
            std::fill(std::begin(machine.ram), std::end(machine.ram), static_cast<std::uint8_t>(5 + 5 * s));
        });
        states[s] = save(*source);
    }

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    // The thread uses the test's locals by reference, so it must be joined before they go out of
    // scope.
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 32);
        juce::MidiBuffer midi;
        while (!stop.load())
        {
            processor->processBlock(buffer, midi);
            blocks.fetch_add(1);
        }
    });
    // The states alternate, and the last pass has i = 39, which loads the second one. That is why
    // the memory must end up full of 10.
    for (int i = 0; i < 40; ++i)
        load(*processor, states[i % 2]);
    // The loads may finish before the other thread has got going. Waiting for ten blocks makes
    // sure that it has processed some before it is told to stop.
    while (blocks.load() < 10)
        std::this_thread::yield();
    stop = true;
    audio.join();

    // Read only after the join, when no other thread can touch the memory any more.
    const std::uint8_t first = VO808ProcessorInsides::machineCore(*processor).ram[0];
    EXPECT_EQ(first, 10); // the last state loaded
    for (int i = 0; i < Machine::ramSize; ++i)
        ASSERT_EQ(VO808ProcessorInsides::machineCore(*processor).ram[i], first) << i;
}

} // namespace
} // namespace testkit
