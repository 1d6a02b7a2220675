// Turning a voice netlist into a working Voice (its parts loaded with the unit's
// part values, bound to its jacks, given their sleep permissions), the check that
// lets the voices run as independent rows, and the sizing of the block buffers.

#include "engine/voices/VoiceEngine.h"

#include "engine/circuit/NetlistPartition.h"
#include "engine/voices/LoadCircuit.h"
#include "engine/voices/NetlistRegistry.h"
#include "engine/voices/NetlistSource.h"

#include <algorithm>
#include <cstdlib>

namespace vo808 {

namespace {

bool partSleepForbidden()
{
    static const bool forbidden = std::getenv("VO808_NOPARTSLEEP") != nullptr;
    return forbidden;
}

constexpr int nobody = -1;
constexpr int sharedWriter = -2;
constexpr int mixerWriter = -3;

} // namespace

void VoiceEngine::loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides)
{
    loadVoice(voice, text, code, std::move(overrides), netlistSource("models", modelsText()));
}

void VoiceEngine::loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides,
                            std::string_view models)
{
    CircuitSet& board = *circuits;

    // 1. The unit's part values of this code win over the build's own entries.
    const std::string lead = code + ".";
    for (const auto& [name, value] : calibration.partValues)
        if (name.size() > lead.size() && name.compare(0, lead.size(), lead) == 0)
            overrides[name.substr(lead.size())] = value;

    // 2. Splitting.
    std::vector<circuit::NetlistPart> split;
    if (!fullNetlists)
        split = circuit::partitionNetlist(std::string(text));

    // 3. and 4. One fresh circuit per part, or one for the whole text.
    voice.parts.clear();
    if (split.empty())
    {
        voice.parts.resize(1);
        loadCircuit(voice.parts.front(), models, text, code, board, overrides);
        return;
    }
    voice.parts.resize(split.size());
    for (std::size_t p = 0; p < split.size(); ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        loadCircuit(part, models, split[p].text, code, board, overrides);
        part.name = code + ":" + split[p].name;
        part.maskQuietOutputs = split[p].sleep;
    }
}

void VoiceEngine::bindVoice(Voice& voice, CircuitSet& board, const std::vector<std::string>& jackNames)
{
    // 1. Jack slots.
    voice.outputSlots.clear();
    for (const std::string& name : jackNames)
        voice.outputSlots.push_back(board.slotFor("jack." + name));

    // 2. A board net that no later part reads leaves a sleepy part's quiet test.
    for (std::size_t p = 0; p < voice.parts.size(); ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        part.quietMask.assign(part.outputLinks.size(), false);
        for (std::size_t k = 0; k < part.outputLinks.size(); ++k)
        {
            const int slot = part.outputLinks[k].node;
            bool readLater = false;
            for (std::size_t q = p + 1; q < voice.parts.size() && !readLater; ++q)
            {
                const std::vector<std::int32_t>& watched = voice.parts[q].wakeNodes;
                readLater = std::find(watched.begin(), watched.end(), slot) != watched.end();
            }
            const bool boardNet = k < part.boardOutputs.size() && part.boardOutputs[k];
            part.quietMask[k] = boardNet && !readLater;
        }
    }

    // 3. Only sleepy parts sleep by themselves.
    const bool forbidden = partSleepForbidden();
    std::size_t capacitors = 0;
    for (circuit::LinkedCircuit& part : voice.parts)
    {
        part.sleepEnabled = part.maskQuietOutputs && !forbidden;
        part.quietThreshold = part.maskQuietOutputs ? std::max(3e-4, voice.threshold) : voice.threshold;
        capacitors += static_cast<std::size_t>(part.capacitorCount);
    }

    // 4. Awake, with the snapshots sized so that rendering never allocates them.
    voice.awake = true;
    voice.quietCount = 0;
    voice.outputSnapshot.assign(voice.outputSlots.size(), 0.0);
    voice.capacitorSnapshot.clear();
    voice.capacitorSnapshot.reserve(capacitors);
}

bool VoiceEngine::analyseInterleave()
{
    CircuitSet& board = *circuits;
    const std::size_t slotCount = board.nodes.size();
    std::vector<int> writer(slotCount, nobody);
    std::vector<bool> groupRate(slotCount, false);
    board.sharedSlots.clear();
    board.sharedGroupSlots.clear();
    bool ok = true;

    const auto mark = [&](int slot, int id, bool group) {
        if (slot < 0 || static_cast<std::size_t>(slot) >= slotCount)
            return;
        const int before = writer[static_cast<std::size_t>(slot)];
        if (before != nobody && before != id)
            ok = false;
        writer[static_cast<std::size_t>(slot)] = id;
        if (group)
            groupRate[static_cast<std::size_t>(slot)] = true;
    };
    const auto markOutputs = [&](const circuit::LinkedCircuit& circuit, int id, bool group) {
        for (const circuit::OutputLink& link : circuit.outputLinks)
            mark(link.node, id, group);
    };
    // A switched record writes the slots of its row's own record: the two never
    // play at once.
    const auto writerId = [](int record) {
        return voiceRouting.rowRecord[static_cast<std::size_t>(voiceRouting.rowOfRecord[static_cast<std::size_t>(record)])];
    };

    // 2. Lines the engine drives and the shared circuits at the internal rate.
    for (const int slot : {board.monoSlot, board.railSlot, board.accSlot, board.noiseSlot})
        mark(slot, sharedWriter, false);
    for (const int slot : board.dataSlots)
        mark(slot, sharedWriter, false);
    markOutputs(board.accent, sharedWriter, false);
    markOutputs(board.mtrig, sharedWriter, false);
    markOutputs(board.noise, sharedWriter, false);

    // 3. Group-rate shared lines.
    for (const int slot : board.oscillatorSlots)
        mark(slot, sharedWriter, true);
    markOutputs(board.metal, sharedWriter, true);
    mark(board.wnUpSlot, sharedWriter, true);

    // 4. What each voice writes.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        std::vector<int>& owned = board.ownedSlots[static_cast<std::size_t>(record)];
        owned.clear();
        for (const circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            for (const circuit::OutputLink& link : part.outputLinks)
                owned.push_back(link.node);
        std::sort(owned.begin(), owned.end());
        owned.erase(std::unique(owned.begin(), owned.end()), owned.end());
        for (const int slot : owned)
            mark(slot, writerId(record), false);
    }

    // 5. The mixer.
    markOutputs(board.mix, mixerWriter, false);
    for (const int slot : board.mixinSlots)
        mark(slot, mixerWriter, false);
    bool result = ok;

    const auto owner = [&](int slot) {
        return slot >= 0 && static_cast<std::size_t>(slot) < slotCount ? writer[static_cast<std::size_t>(slot)] : nobody;
    };
    const auto isGroup = [&](int slot) {
        return slot >= 0 && static_cast<std::size_t>(slot) < slotCount && groupRate[static_cast<std::size_t>(slot)];
    };

    // 6. The shared circuits read only shared lines; those at the internal rate
    //    only internal-rate ones.
    for (const circuit::LinkedCircuit* circuit : {&board.accent, &board.mtrig, &board.noise})
        for (const circuit::InputLink& link : circuit->inputLinks)
        {
            const int id = owner(link.node);
            if ((id != nobody && id != sharedWriter) || isGroup(link.node))
                result = false;
        }
    for (const circuit::InputLink& link : board.metal.inputLinks)
    {
        const int id = owner(link.node);
        if (id != nobody && id != sharedWriter)
            result = false;
    }

    // 7. A voice reads only its own slots and shared lines.
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        const int id = writerId(record);
        const bool group = CircuitSet::groupRateRecord(record);
        for (const circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            for (const circuit::InputLink& link : part.inputLinks)
            {
                const int held = owner(link.node);
                if (held != id && held != nobody && held != sharedWriter)
                    result = false;
                if (!group && isGroup(link.node))
                    result = false;
            }
    }

    // 8. The mixer reads no voice's slot directly.
    for (const circuit::InputLink& link : board.mix.inputLinks)
        if (owner(link.node) >= 0)
            result = false;

    // 9. The shared lines, in slot order.
    for (std::size_t slot = 0; slot < slotCount; ++slot)
        if (writer[slot] == sharedWriter)
            (groupRate[slot] ? board.sharedGroupSlots : board.sharedSlots).push_back(static_cast<int>(slot));

    // 10. and 11. The shared lines each voice and the mixer read.
    const auto readsOf = [&](const std::vector<const circuit::LinkedCircuit*>& readers, const std::vector<int>& lines,
                             std::vector<SharedRead>& reads) {
        std::vector<bool> read(slotCount, false);
        for (const circuit::LinkedCircuit* circuit : readers)
            for (const circuit::InputLink& link : circuit->inputLinks)
                if (link.node >= 0 && static_cast<std::size_t>(link.node) < slotCount)
                    read[static_cast<std::size_t>(link.node)] = true;
        reads.clear();
        for (std::size_t index = 0; index < lines.size(); ++index)
            if (read[static_cast<std::size_t>(lines[index])])
                reads.push_back({static_cast<int>(index), lines[index]});
    };
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        std::vector<const circuit::LinkedCircuit*> readers;
        for (const circuit::LinkedCircuit& part : board.voices[static_cast<std::size_t>(record)].parts)
            readers.push_back(&part);
        readsOf(readers, board.sharedSlots, board.voiceSharedReads[static_cast<std::size_t>(record)]);
        readsOf(readers, board.sharedGroupSlots, board.voiceSharedGroupReads[static_cast<std::size_t>(record)]);
    }
    readsOf({&board.mix}, board.sharedSlots, board.mixSharedReads);
    readsOf({&board.mix}, board.sharedGroupSlots, board.mixSharedGroupReads);

    return result;
}

void CircuitSet::resizeBlock(int internalSamples)
{
    const std::size_t length = static_cast<std::size_t>(std::max(internalSamples, 0));
    const std::size_t g = static_cast<std::size_t>(group);
    const std::size_t sharedSize = length * sharedSlots.size();
    const std::size_t groupSize = length * g * sharedGroupSlots.size();
    const std::size_t outSize = length * g;

    bool enough = sharedHistory.size() >= sharedSize && sharedGroupHistory.size() >= groupSize
                  && edgeFlags.size() >= length && eventFlags.size() >= length;
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        enough = enough && flags.size() >= length;
    for (const std::vector<double>& out : voiceOut)
        enough = enough && out.size() >= outSize;
    if (!enough)
    {
        sharedHistory.assign(sharedSize, 0.0);
        sharedGroupHistory.assign(groupSize, 0.0);
        edgeFlags.assign(length, 0);
        eventFlags.assign(length, 0);
        for (std::vector<std::uint8_t>& flags : rowAwake)
            flags.assign(length, 0);
        for (std::vector<double>& out : voiceOut)
            out.assign(outSize, 0.0);
    }

    // The longest stretch the buffers hold as they are now: a rebuild may have
    // changed the group or the number of shared lines since they were sized.
    std::size_t capacity = std::min(edgeFlags.size(), eventFlags.size());
    for (const std::vector<std::uint8_t>& flags : rowAwake)
        capacity = std::min(capacity, flags.size());
    for (const std::vector<double>& out : voiceOut)
        capacity = std::min(capacity, out.size() / g);
    if (!sharedSlots.empty())
        capacity = std::min(capacity, sharedHistory.size() / sharedSlots.size());
    if (!sharedGroupSlots.empty())
        capacity = std::min(capacity, sharedGroupHistory.size() / (g * sharedGroupSlots.size()));
    blockCapacity = static_cast<int>(capacity);
}

} // namespace vo808
