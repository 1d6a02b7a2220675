#pragma once

// The unit's circuits in one table: the circuits every voice shares and the voice
// records, each with its netlist, board, bus, render row, instrument bits and rate.
// Everything that routes a voice (the netlist registry, the bus codes and plug
// names, the record each row and each instrument bit plays, the buses at the
// internal and at the group rate) is derived from the table by routeVoices, so a
// voice is added or moved by editing its row alone; checkVoiceTable names what a
// table lacks.
//
// Terms: a record is one Voice of the board (an index into CircuitSet::voices); a
// bus is one of the voice outputs (the mixer's inputs and the MULTI OUT jacks, in
// the order of the machine's buses); a row is one task of the block renderer. A
// record without a netlist holds a bus that another record of its row drives (the
// closed hi-hat's, driven by the hats). A switched record plays in its row instead
// of the row's own record while the panel's switch for it is on (the maracas in
// the hand clap's row, and on its bus).

#include <array>
#include <cstdint>
#include <string_view>

namespace vo808 {

// The accent line's bit in the instrument word the sequencer sends with its step
// pulse; every other bit triggers a voice.
inline constexpr std::uint16_t accentBit = 0x800;

enum class VoiceRate : std::uint8_t
{
    Internal, // the oversampled internal rate
    Group,    // the group rate (twice the internal rate while the rate allows)
};

struct CircuitRow
{
    std::string_view code;    // circuit key and node prefix ("bd", "oh", "mix")
    std::string_view netlist; // file name of its text ("hats"); empty: no circuit of its own
    std::string_view board;   // "main" or "voicing"
    int record = -1;          // voice record; -1: a circuit every voice shares
    int bus = -1;             // the bus it sounds on
    int row = -1;             // the render row that plays it
    std::uint16_t bits = 0;   // its instrument bit; also the bit of its bus's data line
    VoiceRate rate = VoiceRate::Internal;
    std::string_view plug; // the mixer's plug control of its bus (on the bus's own record)
    bool switched = false; // plays instead of its row's record while its panel switch is on
};

// The sixteen circuits in registry order (the main board's, then the voicing
// board's), with the closed hi-hat's bus beside the hats that drive it.
inline constexpr std::array<CircuitRow, 17> circuitTable{{
    // code     netlist   board      record bus row bits   rate                plug
    {"accent", "accent", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false},
    {"noise", "noise", "main", -1, -1, -1, 0, VoiceRate::Internal, {}, false},
    {"bd", "bd", "main", 0, 0, 3, 0x001, VoiceRate::Internal, "plug_bd", false},
    {"sd", "sd", "main", 1, 1, 6, 0x002, VoiceRate::Group, "plug_sd", false},
    {"lt", "lt", "main", 2, 2, 7, 0x004, VoiceRate::Internal, "plug_lt", false},
    {"mt", "mt", "main", 3, 3, 8, 0x008, VoiceRate::Internal, "plug_mt", false},
    {"ht", "ht", "main", 4, 4, 9, 0x010, VoiceRate::Internal, "plug_ht", false},
    {"rs", "rs", "main", 5, 5, 5, 0x020, VoiceRate::Internal, "plug_rs", false},
    {"cp", "cp", "main", 6, 6, 2, 0x040, VoiceRate::Group, "plug_cp", false},
    {"ma", "ma", "main", 11, 6, 2, 0x040, VoiceRate::Group, {}, true},
    {"mtrig", "mtrig", "voicing", -1, -1, -1, 0, VoiceRate::Internal, {}, false},
    {"metal", "metal", "voicing", -1, -1, -1, 0, VoiceRate::Group, {}, false},
    {"cb", "cb", "voicing", 7, 7, 4, 0x080, VoiceRate::Group, "plug_cb", false},
    {"cy", "cy", "voicing", 8, 8, 0, 0x100, VoiceRate::Group, "plug_cy", false},
    {"oh", "hats", "voicing", 9, 9, 1, 0x200, VoiceRate::Group, "plug_oh", false},
    {"ch", {}, "voicing", 10, 10, 1, 0x400, VoiceRate::Group, "plug_ch", false},
    {"mix", "mix", "voicing", -1, -1, -1, 0, VoiceRate::Group, {}, false},
}};
// Rows 0 to 9 play cy, hats, cp, bd, cb, rs, sd, lt, mt, ht: the costly metallic
// voices come first so that the worker pool starts them early.

// What the renderer and the build need of a table, derived once.
struct VoiceRouting
{
    static constexpr int capacity = 16; // records, buses, rows and bits a table may use

    int voiceCount = 0;
    int busCount = 0;
    int rowCount = 0;
    int circuitCount = 0; // rows with a netlist: the registry's length

    // Per record.
    std::array<int, capacity> busOfRecord{};
    std::array<int, capacity> rowOfRecord{};
    std::array<bool, capacity> hasCircuit{};
    std::array<bool, capacity> groupRateRecord{};
    std::array<bool, capacity> switchedRecord{};
    // The instrument bits that trigger the record's circuit: its own and those of
    // the records without a circuit in its row.
    std::array<std::uint16_t, capacity> bitsOfRecord{};
    // The buses its circuit drives (bit per bus): its own and those of the records
    // without a circuit in its row.
    std::array<std::uint16_t, capacity> busesOfRecord{};
    std::array<std::string_view, capacity> codeOfRecord{};

    // Per row: the record it plays, and the one it plays while that record's switch
    // is on (-1: none).
    std::array<int, capacity> rowRecord{};
    std::array<int, capacity> switchedRowRecord{};

    // Per instrument bit (bus order): the record it triggers, and the one while the
    // switch is on (-1: none).
    std::array<int, capacity> recordOfBit{};
    std::array<int, capacity> switchedRecordOfBit{};

    // Per bus: its code (the code of its own record), its instrument bit (which
    // also drives its data line), the plug control, the rate.
    std::array<std::string_view, capacity> busCode{};
    std::array<std::uint16_t, capacity> busBit{};
    std::array<std::string_view, capacity> plugName{};
    std::array<bool, capacity> groupRateBus{};

    // Every instrument bit (the accent's aside).
    std::uint16_t instrumentBits = 0;

    // The records with a circuit at each rate that are not switched, in record
    // order; the buses at each rate, in bus order.
    std::array<int, capacity> internalRateRecords{};
    int internalRateRecordCount = 0;
    std::array<int, capacity> groupRateRecords{};
    int groupRateRecordCount = 0;
    std::array<int, capacity> internalRateBuses{};
    int internalRateBusCount = 0;
    std::array<int, capacity> groupRateBuses{};
    int groupRateBusCount = 0;
};

// The first thing a table lacks, or an empty text: codes unique; records numbered
// from 0 without a gap; every row played by exactly one unswitched record with a
// circuit (so every bus is fed); every bus with one record of its own, a plug
// control and an instrument bit of its own (one bit, not the accent's); a switched
// record sharing a bus and a bit with its row's record; everything within
// VoiceRouting::capacity.
template <std::size_t N>
constexpr std::string_view checkVoiceTable(const std::array<CircuitRow, N>& table)
{
    constexpr int capacity = VoiceRouting::capacity;
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = i + 1; j < N; ++j)
            if (table[i].code == table[j].code)
                return "two rows share a code";
    int records = 0, buses = 0, rows = 0;
    for (const CircuitRow& row : table)
    {
        if (row.record < -1 || row.record >= capacity || row.bus >= capacity || row.row >= capacity)
            return "a record, bus or row beyond the capacity";
        if (row.record < 0)
            continue;
        if (row.bus < 0 || row.row < 0)
            return "a voice record without a bus or a row";
        records = row.record + 1 > records ? row.record + 1 : records;
        buses = row.bus + 1 > buses ? row.bus + 1 : buses;
        rows = row.row + 1 > rows ? row.row + 1 : rows;
    }
    for (int record = 0; record < records; ++record)
    {
        int found = 0;
        for (const CircuitRow& row : table)
            found += row.record == record ? 1 : 0;
        if (found != 1)
            return "records not numbered from 0 without a gap";
    }
    for (int r = 0; r < rows; ++r)
    {
        int players = 0;
        for (const CircuitRow& row : table)
            players += row.record >= 0 && row.row == r && !row.netlist.empty() && !row.switched ? 1 : 0;
        if (players != 1)
            return "a row without exactly one record that plays it";
    }
    std::uint32_t usedBits = 0;
    for (int bus = 0; bus < buses; ++bus)
    {
        int owners = 0;
        for (const CircuitRow& row : table)
            if (row.record >= 0 && row.bus == bus && !row.switched)
            {
                ++owners;
                if (row.plug.empty())
                    return "a bus without a plug control";
                const bool oneBit = row.bits != 0 && (row.bits & (row.bits - 1)) == 0;
                if (!oneBit || row.bits == accentBit || (usedBits & row.bits) != 0)
                    return "a bus without an instrument bit of its own";
                usedBits |= row.bits;
            }
        if (owners != 1)
            return "a bus without exactly one record of its own";
    }
    for (const CircuitRow& row : table)
        if (row.switched)
        {
            bool matched = false;
            for (const CircuitRow& other : table)
                matched = matched
                          || (other.record >= 0 && !other.switched && other.row == row.row && other.bus == row.bus
                              && other.bits == row.bits && !other.netlist.empty());
            if (!matched || row.netlist.empty())
                return "a switched record unlike its row's record";
        }
    return {};
}

// The routing of a table that checkVoiceTable accepts.
template <std::size_t N>
constexpr VoiceRouting routeVoices(const std::array<CircuitRow, N>& table)
{
    VoiceRouting routing;
    routing.busOfRecord.fill(-1);
    routing.rowOfRecord.fill(-1);
    routing.rowRecord.fill(-1);
    routing.switchedRowRecord.fill(-1);
    routing.recordOfBit.fill(-1);
    routing.switchedRecordOfBit.fill(-1);
    for (const CircuitRow& row : table)
    {
        routing.circuitCount += row.netlist.empty() ? 0 : 1;
        if (row.record < 0)
            continue;
        const int r = row.record;
        routing.voiceCount = r + 1 > routing.voiceCount ? r + 1 : routing.voiceCount;
        routing.busCount = row.bus + 1 > routing.busCount ? row.bus + 1 : routing.busCount;
        routing.rowCount = row.row + 1 > routing.rowCount ? row.row + 1 : routing.rowCount;
        routing.busOfRecord[r] = row.bus;
        routing.rowOfRecord[r] = row.row;
        routing.codeOfRecord[r] = row.code;
        routing.hasCircuit[r] = !row.netlist.empty();
        routing.groupRateRecord[r] = row.rate == VoiceRate::Group;
        routing.switchedRecord[r] = row.switched;
        if (!row.switched)
        {
            routing.busCode[row.bus] = row.code;
            routing.busBit[row.bus] = row.bits;
            routing.instrumentBits |= row.bits;
            routing.plugName[row.bus] = row.plug;
            routing.groupRateBus[row.bus] = row.rate == VoiceRate::Group;
        }
    }
    for (const CircuitRow& row : table)
    {
        if (row.record < 0 || row.netlist.empty())
            continue;
        (row.switched ? routing.switchedRowRecord : routing.rowRecord)[row.row] = row.record;
    }
    for (const CircuitRow& row : table)
    {
        if (row.record < 0)
            continue;
        // A record without a circuit is driven and triggered through its row's record.
        const int player = row.netlist.empty() ? routing.rowRecord[row.row] : row.record;
        routing.bitsOfRecord[player] |= row.bits;
        routing.busesOfRecord[player] |= static_cast<std::uint16_t>(1u << row.bus);
        for (int bit = 0; bit < VoiceRouting::capacity; ++bit)
            if ((row.bits & (1u << bit)) != 0)
                (row.switched ? routing.switchedRecordOfBit : routing.recordOfBit)[bit] = player;
    }
    for (int r = 0; r < routing.voiceCount; ++r)
    {
        if (!routing.hasCircuit[r] || routing.switchedRecord[r])
            continue;
        if (routing.groupRateRecord[r])
            routing.groupRateRecords[routing.groupRateRecordCount++] = r;
        else
            routing.internalRateRecords[routing.internalRateRecordCount++] = r;
    }
    for (int bus = 0; bus < routing.busCount; ++bus)
    {
        if (routing.groupRateBus[bus])
            routing.groupRateBuses[routing.groupRateBusCount++] = bus;
        else
            routing.internalRateBuses[routing.internalRateBusCount++] = bus;
    }
    return routing;
}

// The record or shared circuit of a code in a table; -1 when none.
template <std::size_t N>
constexpr int recordOf(const std::array<CircuitRow, N>& table, std::string_view code)
{
    for (const CircuitRow& row : table)
        if (row.code == code)
            return row.record;
    return -1;
}

template <std::size_t N>
constexpr int busOf(const std::array<CircuitRow, N>& table, std::string_view code)
{
    for (const CircuitRow& row : table)
        if (row.code == code)
            return row.bus;
    return -1;
}

// The netlist file name of a circuit's code in a table; empty when none.
template <std::size_t N>
constexpr std::string_view netlistOf(const std::array<CircuitRow, N>& table, std::string_view code)
{
    for (const CircuitRow& row : table)
        if (row.code == code)
            return row.netlist;
    return {};
}

static_assert(checkVoiceTable(circuitTable).empty(), "the circuit table is inconsistent");

inline constexpr VoiceRouting voiceRouting = routeVoices(circuitTable);

// The voice records and buses by name.
struct Record
{
    static constexpr int bd = recordOf(circuitTable, "bd");
    static constexpr int sd = recordOf(circuitTable, "sd");
    static constexpr int lt = recordOf(circuitTable, "lt");
    static constexpr int mt = recordOf(circuitTable, "mt");
    static constexpr int ht = recordOf(circuitTable, "ht");
    static constexpr int rs = recordOf(circuitTable, "rs");
    static constexpr int cp = recordOf(circuitTable, "cp");
    static constexpr int cb = recordOf(circuitTable, "cb");
    static constexpr int cy = recordOf(circuitTable, "cy");
    static constexpr int hats = recordOf(circuitTable, "oh");
    static constexpr int ch = recordOf(circuitTable, "ch");
    static constexpr int ma = recordOf(circuitTable, "ma");
};

struct Bus
{
    static constexpr int cp = busOf(circuitTable, "cp");
    static constexpr int oh = busOf(circuitTable, "oh");
    static constexpr int ch = busOf(circuitTable, "ch");
};

} // namespace vo808
