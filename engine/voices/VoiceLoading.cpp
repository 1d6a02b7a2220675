// Turning a voice netlist into a working Voice (its parts loaded with the unit's
// part values), and the check that lets the voices run as independent rows, which
// lists the shared lines and what each voice and the mixer read of them.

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
    bool mark(CircuitSet& board, const MixerStage& mixer)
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
            for (const int slot : board.claimVoiceOutputs(record))
                mark(slot, writerOf(record), false);
        }

        // The mixer.
        markOutputs(board.shared(CircuitSet::MixCircuit), mixerWriter, false);
        for (int bus = 0; bus < CircuitSet::busCount; ++bus)
            mark(mixer.mixerInputSlot(bus), mixerWriter, false);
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
            for (const circuit::InputLink& link : circuit->inputLinks())
            {
                const int id = owner(link.node);
                if ((id != nobody && id != sharedWriter) || isGroup(link.node))
                    allowed = false;
            }
        for (const circuit::InputLink& link : board.shared(CircuitSet::MetalCircuit).inputLinks())
        {
            const int id = owner(link.node);
            if (id != nobody && id != sharedWriter)
                allowed = false;
        }
        for (int record = 0; record < CircuitSet::voiceCount; ++record)
        {
            const int id = writerOf(record);
            const bool group = CircuitSet::groupRateRecord(record);
            for (const circuit::LinkedCircuit& part : board.voice(record).parts())
                for (const circuit::InputLink& link : part.inputLinks())
                {
                    const int held = owner(link.node);
                    if (held != id && held != nobody && held != sharedWriter)
                        allowed = false;
                    if (!group && isGroup(link.node))
                        allowed = false;
                }
        }
        for (const circuit::InputLink& link : board.shared(CircuitSet::MixCircuit).inputLinks())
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
        for (const circuit::OutputLink& link : circuit.outputLinks())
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

// The shared lines in slot order; the board works out which each voice and the
// mixer read.
void listSharedReads(const CircuitSet& board, SharedLines& lines, MixerStage& mixer, const SlotWriters& writers)
{
    std::vector<int> internalRate;
    std::vector<int> groupRate;
    for (std::size_t slot = 0; slot < writers.slotCount(); ++slot)
        if (writers.sharedLine(slot))
            (writers.groupLine(slot) ? groupRate : internalRate).push_back(static_cast<int>(slot));
    lines.setLines(std::move(internalRate), std::move(groupRate));
    board.planLineReads(lines, mixer);
}

} // namespace

void VoiceEngine::loadVoice(int record, std::string_view text, const std::string& code, Overrides overrides,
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

    // 3. The parts, or one circuit for the whole text. The rim shot's op-amp poles
    // are discretised with the trapezoidal rule.
    const bool poleTrapezoidal = record == Record::rs && !buildSwitches.poleBackwardEuler;
    board->loadVoice(record, split, models, text, code, overrides, buildSwitches, poleTrapezoidal);
}

bool VoiceEngine::rowsAreIndependent()
{
    SlotWriters writers(board->nodes().size());
    const bool exclusive = writers.mark(*board, mixer);
    const bool readsAllowed = writers.readsAllowed(*board);
    listSharedReads(*board, lines, mixer, writers);
    return exclusive && readsAllowed;
}

} // namespace vo808
