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
#include <set>
#include <string>

namespace vo808 {

namespace {

constexpr int nobody = -1;
constexpr int sharedWriter = -2;
constexpr int mixerWriter = -3;

// Who writes each slot of the node table: the engine and the shared circuits
// (sharedWriter), a voice (its record, a switched record counting as its row's own,
// since the two never play at once), the mixer, or nobody; and which slots carry
// group-rate lines.
class SlotWriters
{
public:
    explicit SlotWriters(std::size_t slots) : writer(slots, nobody), groupRate(slots, false) {}

    // Marks every writer; false when two write one slot.
    bool mark(CircuitSet& board)
    {
        // Lines the engine drives, at either rate, and the shared circuits at the
        // internal rate.
        board.nodes().forEachEngineLine([this](int slot, bool groupRate) { mark(slot, sharedWriter, groupRate); });
        markOutputs(board.shared(CircuitSet::AccentCircuit), sharedWriter, false);
        markOutputs(board.shared(CircuitSet::MtrigCircuit), sharedWriter, false);
        markOutputs(board.shared(CircuitSet::NoiseCircuit), sharedWriter, false);

        // Group-rate shared lines.
        markOutputs(board.shared(CircuitSet::MetalCircuit), sharedWriter, true);

        // What each voice writes.
        for (int record = 0; record < CircuitSet::voiceCount; ++record)
        {
            for (const int slot : board.nodes().claimOutputs(record, board.voice(record)))
                mark(slot, writerOf(record), false);
        }

        // The mixer.
        markOutputs(board.shared(CircuitSet::MixCircuit), mixerWriter, false);
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            mark(board.mixer().mixerInputSlot(bus), mixerWriter, false);
        return exclusive;
    }

    // The shared circuits read only shared lines, those at the internal rate only
    // internal-rate ones; a voice reads only its own slots and shared lines, an
    // internal-rate voice no group-rate line; the mixer reads no voice's slot.
    bool readsAllowed(const CircuitSet& board) const
    {
        bool allowed = true;
        for (const circuit::LinkedCircuit* circuit :
             {&board.shared(CircuitSet::AccentCircuit), &board.shared(CircuitSet::MtrigCircuit),
              &board.shared(CircuitSet::NoiseCircuit)})
            for (const circuit::InputLink& link : circuit->inputLinks)
            {
                const int id = owner(link.node);
                if ((id != nobody && id != sharedWriter) || isGroup(link.node))
                    allowed = false;
            }
        for (const circuit::InputLink& link : board.shared(CircuitSet::MetalCircuit).inputLinks)
        {
            const int id = owner(link.node);
            if (id != nobody && id != sharedWriter)
                allowed = false;
        }
        for (int record = 0; record < CircuitSet::voiceCount; ++record)
        {
            const int id = writerOf(record);
            const bool group = CircuitSet::groupRateRecord(record);
            for (const circuit::LinkedCircuit& part : board.voice(record).parts)
                for (const circuit::InputLink& link : part.inputLinks)
                {
                    const int held = owner(link.node);
                    if (held != id && held != nobody && held != sharedWriter)
                        allowed = false;
                    if (!group && isGroup(link.node))
                        allowed = false;
                }
        }
        for (const circuit::InputLink& link : board.shared(CircuitSet::MixCircuit).inputLinks)
            if (owner(link.node) >= 0)
                allowed = false;
        return allowed;
    }

    std::size_t slotCount() const { return writer.size(); }
    bool sharedLine(std::size_t slot) const { return writer[slot] == sharedWriter; }
    bool groupLine(std::size_t slot) const { return groupRate[slot]; }

private:
    static int writerOf(int record)
    {
        return voiceRouting
            .rowRecord[static_cast<std::size_t>(voiceRouting.rowOfRecord[static_cast<std::size_t>(record)])];
    }

    void mark(int slot, int id, bool group)
    {
        if (slot < 0 || static_cast<std::size_t>(slot) >= writer.size())
            return;
        const int before = writer[static_cast<std::size_t>(slot)];
        if (before != nobody && before != id)
            exclusive = false;
        writer[static_cast<std::size_t>(slot)] = id;
        if (group)
            groupRate[static_cast<std::size_t>(slot)] = true;
    }

    void markOutputs(const circuit::LinkedCircuit& circuit, int id, bool group)
    {
        for (const circuit::OutputLink& link : circuit.outputLinks)
            mark(link.node, id, group);
    }

    int owner(int slot) const
    {
        return slot >= 0 && static_cast<std::size_t>(slot) < writer.size() ? writer[static_cast<std::size_t>(slot)]
                                                                           : nobody;
    }

    bool isGroup(int slot) const
    {
        return slot >= 0 && static_cast<std::size_t>(slot) < writer.size() && groupRate[static_cast<std::size_t>(slot)];
    }

    std::vector<int> writer;
    std::vector<bool> groupRate;
    bool exclusive = true;
};

// The shared lines in slot order, and the ones each voice and the mixer read.
void listSharedReads(CircuitSet& board, const SlotWriters& writers)
{
    const std::size_t slotCount = writers.slotCount();
    std::vector<int> internalRate;
    std::vector<int> groupRate;
    for (std::size_t slot = 0; slot < slotCount; ++slot)
        if (writers.sharedLine(slot))
            (writers.groupLine(slot) ? groupRate : internalRate).push_back(static_cast<int>(slot));
    SharedLines& lines = board.sharedLines();
    lines.setLines(std::move(internalRate), std::move(groupRate));

    const auto readsOf = [&](const std::vector<const circuit::LinkedCircuit*>& readers) {
        std::vector<bool> read(slotCount, false);
        for (const circuit::LinkedCircuit* circuit : readers)
            for (const circuit::InputLink& link : circuit->inputLinks)
                if (link.node >= 0 && static_cast<std::size_t>(link.node) < slotCount)
                    read[static_cast<std::size_t>(link.node)] = true;
        return lines.readsOf(read);
    };
    for (int record = 0; record < CircuitSet::voiceCount; ++record)
    {
        std::vector<const circuit::LinkedCircuit*> readers;
        for (const circuit::LinkedCircuit& part : board.voice(record).parts)
            readers.push_back(&part);
        lines.setRecordReads(record, readsOf(readers));
    }
    board.mixer().setSharedReads(readsOf({&board.shared(CircuitSet::MixCircuit)}));
}

} // namespace

void VoiceEngine::loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides)
{
    loadVoice(voice, text, code, std::move(overrides), netlistSource("models", modelsText()));
}

void VoiceEngine::loadVoice(Voice& voice, std::string_view text, const std::string& code, Overrides overrides,
                            std::string_view models)
{
    // 1. The unit's part values of this code win over the build's own entries.
    const std::string lead = code + ".";
    for (const auto& [name, value] : unitValues.partValues)
        if (name.size() > lead.size() && name.compare(0, lead.size(), lead) == 0)
            overrides[name.substr(lead.size())] = value;

    // 2. Splitting.
    std::vector<circuit::NetlistPart> split;
    if (!buildSwitches.fullNetlists)
        split = circuit::partitionNetlist(std::string(text));

    // 3. and 4. One fresh circuit per part, or one for the whole text.
    voice.parts.clear();
    voice.wholeCircuit.reset();
    if (split.empty())
    {
        voice.parts.resize(1);
        loadCircuit(voice.parts.front(), models, text, code, board->nodes(), overrides, buildSwitches);
        return;
    }
    voice.parts.resize(split.size());
    for (std::size_t p = 0; p < split.size(); ++p)
    {
        circuit::LinkedCircuit& part = voice.parts[p];
        loadCircuit(part, models, split[p].text, code, board->nodes(), overrides, buildSwitches);
        part.setName(code + ":" + split[p].name);
        part.maskQuietOutputs = split[p].sleep;
    }

    // 5. The whole text once more, with an output on every node the parts hand each
    // other, bound to the same slots: the voice's operating point (Voice::settleDc).
    std::set<std::string> exchanged;
    for (const circuit::LinkedCircuit& part : voice.parts)
    {
        for (const std::string& name : part.circuitTopology().netlist.inputs)
            if (name.size() > 1 && name.front() == '@')
                exchanged.insert(name.substr(1));
        for (const circuit::Output& output : part.circuitTopology().netlist.outputs)
            if (output.name.size() > 1 && output.name.front() == '@')
                exchanged.insert(output.name.substr(1));
    }
    std::string whole(text);
    for (const std::string& node : exchanged)
        whole += "\n.output @" + node + " " + node;
    whole += '\n';
    loadCircuit(voice.wholeCircuit.emplace(), models, whole, code, board->nodes(), overrides, buildSwitches);
    voice.wholeCircuit->setName(code + ":whole");
}

void VoiceEngine::bindVoice(Voice& voice, const std::vector<std::string>& jackNames)
{
    // 1. Jack slots.
    voice.outputSlots.clear();
    for (const std::string& name : jackNames)
        voice.outputSlots.push_back(board->nodes().slotFor("jack." + name));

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
    const bool forbidden = buildSwitches.noPartSleep;
    std::size_t capacitors = 0;
    for (circuit::LinkedCircuit& part : voice.parts)
    {
        part.sleepEnabled = part.maskQuietOutputs && !forbidden;
        part.quietThreshold = part.maskQuietOutputs ? std::max(3e-4, voice.threshold) : voice.threshold;
        capacitors += static_cast<std::size_t>(part.circuitTopology().capacitorCount);
    }

    // 4. Awake, with the snapshots sized so that rendering never allocates them.
    voice.awake = true;
    voice.timed = buildSwitches.profile;
    voice.quietCount = 0;
    voice.outputSnapshot.assign(voice.outputSlots.size(), 0.0);
    voice.capacitorSnapshot.clear();
    voice.capacitorSnapshot.reserve(capacitors);
}

bool VoiceEngine::rowsAreIndependent()
{
    SlotWriters writers(board->nodes().size());
    const bool exclusive = writers.mark(*board);
    const bool readsAllowed = writers.readsAllowed(*board);
    listSharedReads(*board, writers);
    return exclusive && readsAllowed;
}

} // namespace vo808
