/*
 * Builds the popup menus behind the scope's caption fields and turns a picked item back into a
 * setting. Item ids are the only link between the two halves: the builders add an index to a base,
 * and probeChoice and applyScopeChoice undo that arithmetic, so both sides must change together.
 * buildScopeMenu and applyScopeChoice also share the field numbers: 0 is the probe, 2 the time
 * base, 3 the volts, and any other the trigger. Pin ids hold positions in the parts catalogue, so
 * a menu and its choice must use the same catalogue in the same order.
 */
#include "view/service/ProbeMenus.h"

#include "engine/voices/BoardParts.h"
#include "view/service/Trimmers.h"

#include <iterator>

namespace vo808 {

namespace {

// Used both to tick the current item and to resolve a picked one, so the two agree on the name.
// The voice isn't checked here; callers keep it within 0..scopeVoiceCount - 1.
juce::String jackProbe(int voice)
{
    return juce::String("jack.") + scopeVoices[voice].key;
}

juce::String dataProbe(int voice)
{
    return juce::String("data.") + scopeVoices[voice].key;
}

// The probe name of an id below the pins; empty for an id that names nothing.
juce::String fixedProbeName(int id)
{
    // Each group's range ends at its own table's size, so an id in a gap between groups falls
    // through to the empty name. The tests run in order: if a table grew past the next group's
    // base, the earlier group would claim the shared ids.
    if (id >= probeMenuId::jack && id < probeMenuId::jack + scopeVoiceCount)
        return jackProbe(id - probeMenuId::jack);
    if (id >= probeMenuId::data && id < probeMenuId::data + scopeVoiceCount)
        return dataProbe(id - probeMenuId::data);
    if (id >= probeMenuId::testPoint && id < probeMenuId::testPoint + trimmerCount)
        return trimmerSetups[static_cast<size_t>(id - probeMenuId::testPoint)].probe;
    if (id >= probeMenuId::accent && id < probeMenuId::accent + static_cast<int>(std::size(triggerLineProbes)))
        return triggerLineProbes[id - probeMenuId::accent].name;
    if (id >= probeMenuId::masterHi && id < probeMenuId::masterHi + static_cast<int>(std::size(masterOutputProbes)))
        return masterOutputProbes[id - probeMenuId::masterHi].name;
    return {};
}

// Null for a part or pin outside the catalogue. The pointer leads into the catalogue itself, so it
// holds only while that vector is left unchanged.
const BoardPin* pinOf(const std::vector<BoardPart>& catalogue, int part, int pin)
{
    if (part < 0 || static_cast<size_t>(part) >= catalogue.size())
        return nullptr;
    const auto& pins = catalogue[static_cast<size_t>(part)].pins;
    if (pin < 0 || static_cast<size_t>(pin) >= pins.size())
        return nullptr;
    return &pins[static_cast<size_t>(pin)];
}

// The submenu of one part kind within one netlist: a submenu per part, an item per pin.
juce::PopupMenu partKindMenu(const std::vector<BoardPart>& catalogue, const ProbeNodeMap& map,
                             const std::vector<int>& parts, const char* prefix, const juce::String& probe)
{
    juce::PopupMenu kindMenu;
    for (const int index : parts)
    {
        // The index is used unchecked, so the map must have been built from this same catalogue.
        const auto& part = catalogue[static_cast<size_t>(index)];
        // The whole prefix must match, so a kind with the prefix "R" doesn't take in a part called
        // "RV1".
        if (designatorPrefix(part.ref) != prefix)
            continue;
        juce::PopupMenu partMenu;
        // An id has room for eight pins per part, as probeChoice's division shows: a ninth pin
        // would decode as the first pin of the next part.
        for (size_t pin = 0; pin < part.pins.size() && pin < 8; ++pin)
            partMenu.addItem(pinItemId(index, static_cast<int>(pin)),
                             pinItemText(catalogue, map, index, static_cast<int>(pin)), true,
                             juce::String(part.pins[pin].node) == probe);
        kindMenu.addSubMenu(juce::String(part.ref) + "  " + juce::String(part.value), partMenu);
    }
    return kindMenu;
}

} // namespace

// "TR12" gives "TR". A designator without digits is returned whole, and one that starts with a
// digit gives an empty prefix.
juce::String designatorPrefix(const juce::String& designator)
{
    const int digit = designator.indexOfAnyOf("0123456789");
    return digit < 0 ? designator : designator.substring(0, digit);
}

// Made of the pin's name, its node without the netlist, and up to four pins of other parts on that
// node, in the map's order: for instance "b: n3  (R5 1, C2 2)". A part or pin outside the
// catalogue gives an empty text.
juce::String pinItemText(const std::vector<BoardPart>& catalogue, const ProbeNodeMap& map, int part, int pin)
{
    const auto* boardPin = pinOf(catalogue, part, pin);
    if (boardPin == nullptr)
        return {};
    const juce::String node(boardPin->node);
    const int dot = node.indexOfChar('.');
    // Everything after the first dot is shown; a node without a dot leaves nothing after the
    // colon.
    juce::String text = juce::String(boardPin->name) + ": " + (dot < 0 ? juce::String() : node.substring(dot + 1));

    juce::StringArray others;
    if (const auto found = map.pinsByNode.find(boardPin->node); found != map.pinsByNode.end())
    {
        for (const auto& [otherPart, otherPin] : found->second)
        {
            // A part with several pins on the node isn't listed as its own neighbour.
            if (otherPart == part)
                continue;
            if (const auto* other = pinOf(catalogue, otherPart, otherPin))
                others.add(juce::String(catalogue[static_cast<size_t>(otherPart)].ref) + " "
                           + juce::String(other->name));
            // Counted after adding, so exactly four neighbours can appear, and nothing in the text
            // marks that more exist.
            if (others.size() == 4)
                break;
        }
    }
    if (!others.isEmpty())
        text << "  (" << others.joinIntoString(", ") << ")";
    return text;
}

// Ticks come from comparing names, not ids. Since a pin's probe name is its node, the pins offered
// on the probed node are all ticked, whichever of them was picked.
juce::PopupMenu buildProbeMenu(const std::vector<BoardPart>& catalogue, const ProbeNodeMap& map,
                               const juce::String& probe)
{
    juce::PopupMenu menu;
    menu.addItem(probeMenuId::off, "off", true, probe.isEmpty());

    juce::PopupMenu jacks;
    for (int v = 0; v < scopeVoiceCount; ++v)
        jacks.addItem(probeMenuId::jack + v, juce::String(scopeVoices[v].caption) + " MULTI OUT", true,
                      probe == jackProbe(v));
    menu.addSubMenu("MULTI OUT jacks", jacks);

    for (int k = 0; k < static_cast<int>(std::size(masterOutputProbes)); ++k)
        menu.addItem(probeMenuId::masterHi + k, masterOutputProbes[k].menuText, true,
                     probe == masterOutputProbes[k].name);

    juce::PopupMenu lines;
    for (int v = 0; v < scopeVoiceCount; ++v)
        lines.addItem(probeMenuId::data + v,
                      juce::String(scopeVoices[v].caption) + " DATA (" + scopeVoices[v].cpuPin + ")", true,
                      probe == dataProbe(v));
    // These share the submenu with the DATA lines but have an id range of their own, which
    // fixedProbeName resolves from a different table.
    for (int k = 0; k < static_cast<int>(std::size(triggerLineProbes)); ++k)
        lines.addItem(probeMenuId::accent + k, triggerLineProbes[k].menuText, true, probe == triggerLineProbes[k].name);
    menu.addSubMenu("trigger lines (the instrument data, the common trig)", lines);

    juce::PopupMenu testPoints;
    for (int k = 0; k < trimmerCount; ++k)
    {
        const auto& setUp = trimmerSetups[static_cast<size_t>(k)];
        testPoints.addItem(probeMenuId::testPoint + k, juce::String(setUp.testPoint) + "  " + setUp.caption, true,
                           probe == setUp.probe);
    }
    menu.addSubMenu("test points (TP2-TP7)", testPoints);

    menu.addSeparator();

    // The parts of every circuit, by kind. A netlist's submenu stays even when none of
    // its parts is of the seven kinds (JUCE then shows it disabled).
    for (const auto& netlist : probeNetlists)
    {
        // A netlist with no entry in the map gets no submenu at all, unlike one whose parts are
        // merely of other kinds.
        const auto parts = map.partsByNetlist.find(netlist.key);
        if (parts == map.partsByNetlist.end())
            continue;
        juce::PopupMenu netlistMenu;
        for (const auto& kind : probePartKinds)
        {
            auto kindMenu = partKindMenu(catalogue, map, parts->second, kind.prefix, probe);
            if (kindMenu.getNumItems() > 0)
                netlistMenu.addSubMenu(kind.caption, kindMenu);
        }
        menu.addSubMenu(netlist.caption, netlistMenu);
    }
    return menu;
}

// Ids start at 1 because JUCE reports 0 for a dismissed menu; applyScopeChoice takes the 1 off
// again.
juce::PopupMenu buildTimeBaseMenu(int timeBaseIndex)
{
    juce::PopupMenu menu;
    for (int i = 0; i < timeBaseStepCount; ++i)
        menu.addItem(i + 1, timeText(static_cast<float>(timeBaseSteps[i])) + "/div", true, i == timeBaseIndex);
    return menu;
}

juce::PopupMenu buildVoltsMenu(int voltsIndex)
{
    juce::PopupMenu menu;
    for (int i = 0; i < voltsStepCount; ++i)
        menu.addItem(i + 1, voltsText(i), true, i == voltsIndex);
    return menu;
}

// The trigger setting is a voice number from 0, or -1 for free running and -2 for auto. Voice 4
// gets id 7, which applyScopeChoice turns back into 7 - 3 = 4.
juce::PopupMenu buildTriggerMenu(int trigger)
{
    juce::PopupMenu menu;
    menu.addItem(1, "free running", true, trigger == -1);
    menu.addItem(2, "auto: the probe's own rise", true, trigger == -2);
    for (int v = 0; v < scopeVoiceCount; ++v)
        menu.addItem(3 + v, juce::String(scopeVoices[v].caption) + " TRIG (its gate)", true, trigger == v);
    return menu;
}

ProbeChoice probeChoice(const std::vector<BoardPart>& catalogue, int id)
{
    // The pin range has no upper limit here, so its base must lie above every other group's ids;
    // pinOf rejects numbers beyond the catalogue.
    if (id >= probeMenuId::pin)
    {
        // Eight ids per part: an offset of 99 from the base is part 12, pin 3.
        const int part = (id - probeMenuId::pin) / 8;
        const int pin = (id - probeMenuId::pin) % 8;
        const auto* boardPin = pinOf(catalogue, part, pin);
        if (boardPin == nullptr || boardPin->node.empty())
            return {};
        // The pin itself, even where the node's caption would name another part first.
        return {juce::String(boardPin->node),
                juce::String(catalogue[static_cast<size_t>(part)].ref) + " " + juce::String(boardPin->name)};
    }
    const auto name = fixedProbeName(id);
    // The empty choice is also what "off" comes to: applyScopeChoice passes its empty name on, and
    // buildProbeMenu ticks "off" for an empty probe.
    if (name.isEmpty())
        return {};
    return {name, probeCaption(name)};
}

// ---- The caption fields' menus ----------------------------------------------------

juce::PopupMenu buildScopeMenu(const ServiceInput& in, int which)
{
    const auto& scope = in.scope;
    switch (which)
    {
        case 0:
        {
            // copyNames fills in both probes' names, but only the first is ticked, because this
            // field sets probe 0.
            juce::String probe, second;
            in.processor.scopeCapture().copyNames(probe, second);
            return buildProbeMenu(partsCatalogue(), ProbeNodeMap::get(), probe);
        }
        case 2: return buildTimeBaseMenu(scope.timeBaseIndex);
        case 3: return buildVoltsMenu(scope.voltsIndex);
        default: return buildTriggerMenu(scope.trigger);
    }
}

// True when a choice has been applied, false when the scope's settings were left as they were.
bool applyScopeChoice(ServiceInput& in, int which, int id)
{
    if (id == 0)
        return false; // dismissed

    auto& scope = in.scope;
    switch (which)
    {
        case 0:
        {
            // Unlike the other fields, this one doesn't turn away an id it can't resolve: the
            // empty choice clears the probe and its caption.
            const auto choice = probeChoice(partsCatalogue(), id);
            scope.caption = choice.caption;
            // A set-up ends with the probe moved, and its clap with it.
            scope.setUpRow = -1;
            scope.playClap = false;
            in.processor.setProbe(0, choice.name);
            break;
        }
        // An id that names no step (no menu gives one) changes nothing.
        case 2:
            // Checked before storing, so the index stays within 0..timeBaseStepCount - 1.
            if (id < 1 || id > timeBaseStepCount)
                return false;
            scope.timeBaseIndex = id - 1;
            break;
        case 3:
            if (id < 1 || id > voltsStepCount)
                return false;
            scope.voltsIndex = id - 1;
            break;
        default:
            // Two fixed modes come before the voices, so the last valid id is 2 + scopeVoiceCount,
            // which stands for voice scopeVoiceCount - 1.
            if (id < 1 || id > 2 + scopeVoiceCount)
                return false;
            scope.trigger = id == 1 ? -1 : id == 2 ? -2 : id - 3;
            break;
    }
    // The edge on screen belongs to the old settings: the next voice edge triggers.
    scope.lastTriggerSample.reset();
    return true;
}

} // namespace vo808
