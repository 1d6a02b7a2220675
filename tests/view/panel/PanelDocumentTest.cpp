// The embedded panel document against the panel's facts: inventory, labels, colours,
// pointers, every control's geometry, the rear panel and the brand-mark places.

#include "tests/support/PanelTestSupport.h"

#include <map>
#include <vector>

using testkit::number;
using testkit::pair;
using testkit::panelElement;

namespace {

// Pins the embedded panel data to fixed expected values, so that a changed id, label, colour, size
// or position fails a test. Expected values sit in constant tables, two shared ones here and
// others inside the tests, and loops compare them with both the parsed elements and the raw json.
// Elements are fetched by id through panelElement, while colours, pointers and the rear panel are
// read from vo808::panelLayout(). Sizes are asserted before indexing in the array loops, and
// optional properties are often checked for absence as well as value. A deliberate change to the
// panel data therefore needs the matching table row changed too.
const std::vector<std::pair<const char*, std::vector<const char*>>> idsByType{
    {"case", {"case_outline"}},
    {"region", {"cheek_left", "cheek_right", "panel_plate"}},
    {"line",
     {"cheek_left_edge",
      "cheek_right_edge",
      "rule_top",
      "rule_mid",
      "rule_col_left_frame",
      "rule_col_ac_bd",
      "rule_col_bd_sd",
      "rule_col_sd_lt",
      "rule_col_lt_mt",
      "rule_col_mt_ht",
      "rule_col_ht_rs",
      "rule_col_rs_cp",
      "rule_col_cp_cb",
      "rule_col_cb_cy",
      "rule_col_cy_oh",
      "rule_col_oh_ch",
      "rule_col_right_frame",
      "line_pw_to_instsel",
      "line_pw_left_frame",
      "line_part_bracket_stem",
      "line_part_bracket",
      "line_mode_to_pclear",
      "line_pclear_to_clear",
      "line_rt_play_compose",
      "line_play_leader",
      "line_track_clear",
      "line_manual_play_leader",
      "rule_mode_frame",
      "rule_rhythm_composer",
      "rule_basic_variation",
      "rule_key_start_stop",
      "rule_if_variation",
      "rule_intro_set",
      "line_prescale_1",
      "line_prescale_2",
      "line_prescale_3",
      "line_prescale_4",
      "arc_r1_1_3",
      "arc_r1_4_6",
      "arc_r1_7_9",
      "arc_r1_10_12",
      "arc_r1_13_15",
      "arc_r1_16_stub",
      "arc_r2_1_5",
      "arc_r2_7_11",
      "arc_r2_13_15_run"}},
    {"fill",
     {"gap_left",     "gap_right",     "rear_bend",   "lower_ground", "front_lip",  "power_bezel",  "grey_left",
      "grey_right",   "bv_led_window", "bar_r1_1_3",  "bar_r1_4_6",   "bar_r1_7_9", "bar_r1_10_12", "bar_r1_13_15",
      "bar_r1_16",    "bar_r2_1_6",    "bar_r2_7_12", "bar_r2_13_16", "bar_r3_1_4", "bar_r3_5_8",   "bar_r3_9_12",
      "bar_r3_13_16", "bar_r4_1_8",    "bar_r4_9_16", "tag_step_no",  "key_window"}},
    {"symbol",
     {"screw_rear_1",
      "screw_power_top",
      "screw_power_bottom",
      "screw_rear_2",
      "screw_rear_3",
      "screw_rear_4",
      "screw_rear_5",
      "screw_side_left",
      "screw_side_right",
      "screw_mid_fine",
      "screw_mid_mt",
      "screw_mid_cy",
      "screw_mid_right",
      "screw_front_1",
      "screw_front_2",
      "screw_front_3",
      "glyph_on",
      "glyph_off",
      "dot_mode_pattern_clear",
      "dot_mode_part1",
      "dot_mode_part2",
      "dot_mode_manual_play",
      "dot_mode_play",
      "dot_mode_compose",
      "dot_autofill_manual",
      "dot_autofill_16",
      "dot_autofill_12",
      "dot_autofill_8",
      "dot_autofill_4",
      "dot_autofill_2",
      "dot_fine_0",
      "dot_fine_1",
      "dot_fine_2",
      "dot_fine_3",
      "dot_fine_4",
      "dot_fine_5",
      "dot_fine_6",
      "dot_fine_7",
      "dot_fine_8",
      "dot_fine_9",
      "dot_fine_10",
      "dot_ac_level_standard",
      "dot_bd_level_standard",
      "dot_sd_level_standard",
      "dot_lt_level_standard",
      "dot_mt_level_standard",
      "dot_ht_level_standard",
      "dot_rs_level_standard",
      "dot_cp_level_standard",
      "dot_cb_level_standard",
      "dot_cy_level_standard",
      "dot_oh_level_standard",
      "dot_ch_level_standard",
      "dot_volume_0",
      "dot_volume_1",
      "dot_volume_2",
      "dot_volume_3",
      "dot_volume_4",
      "dot_volume_5",
      "dot_volume_6",
      "dot_volume_7",
      "dot_volume_8",
      "dot_volume_9",
      "dot_volume_10",
      "arrow_basic_rhythm",
      "arrow_intro_fill_in",
      "note_r1_s1",
      "note_r1_s2",
      "note_r1_s3",
      "note_r1_s4",
      "note_r1_s5",
      "note_r1_s6",
      "note_r1_s7",
      "note_r1_s8",
      "note_r1_s9",
      "note_r1_s10",
      "note_r1_s11",
      "note_r1_s12",
      "note_r1_s13",
      "note_r1_s14",
      "note_r1_s15",
      "note_r1_s16",
      "note_r2_s1",
      "note_r2_s3",
      "note_r2_s5",
      "note_r2_s7",
      "note_r2_s9",
      "note_r2_s11",
      "note_r2_s13",
      "note_r2_s15",
      "note_r3_s1",
      "note_r3_s5",
      "note_r3_s9",
      "note_r3_s13",
      "note_r4_s1",
      "note_r4_s9"}},
    {"text",
     {"label_power",
      "label_on",
      "label_off",
      "label_pattern_write",
      "label_pattern_clear",
      "label_instrument_select",
      "label_rhythm_track",
      "label_manual",
      "label_manual_play_play",
      "label_2nd",
      "label_2nd_part",
      "label_1st",
      "label_1st_part",
      "label_play",
      "label_com",
      "label_pose",
      "label_step",
      "label_number",
      "label_pre",
      "label_scale",
      "label_track",
      "label_track_clear",
      "inum_1",
      "inum_2",
      "inum_3",
      "inum_4",
      "inum_5",
      "inum_6",
      "inum_7",
      "inum_8",
      "inum_9",
      "inum_10",
      "inum_11",
      "inum_12",
      "label_autofill_manual",
      "label_autofill_16",
      "label_autofill_12",
      "label_autofill_8",
      "label_autofill_4",
      "label_autofill_2",
      "label_measures",
      "label_auto_fill_in",
      "label_tempo",
      "label_fine",
      "label_slow",
      "label_fast",
      "label_ac_level",
      "label_bd_level",
      "label_bd_tone",
      "label_bd_decay",
      "label_sd_level",
      "label_sd_tone",
      "label_sd_snappy",
      "label_lt_level",
      "label_lt_tuning",
      "label_mt_level",
      "label_mt_tuning",
      "label_ht_level",
      "label_ht_tuning",
      "label_rs_level",
      "label_cp_level",
      "label_cb_level",
      "label_cy_level",
      "label_cy_tone",
      "label_cy_decay",
      "label_oh_level",
      "label_oh_decay",
      "label_ch_level",
      "label_volume_min",
      "label_volume_1",
      "label_volume_2",
      "label_volume_3",
      "label_volume_4",
      "label_volume_5",
      "label_volume_6",
      "label_volume_7",
      "label_volume_8",
      "label_volume_9",
      "label_volume_max",
      "label_master_volume",
      "label_basic_variation",
      "label_bv_a",
      "label_bv_ab",
      "label_bv_b",
      "label_key_start",
      "label_key_stop",
      "numbar_basic_1",
      "numbar_basic_2",
      "numbar_basic_3",
      "numbar_basic_4",
      "numbar_basic_5",
      "numbar_basic_6",
      "numbar_basic_7",
      "numbar_basic_8",
      "numbar_basic_9",
      "numbar_basic_10",
      "numbar_basic_11",
      "numbar_basic_12",
      "numbar_intro_1",
      "numbar_intro_2",
      "numbar_intro_3",
      "numbar_intro_4",
      "label_if_variation",
      "label_ifv_a",
      "label_ifv_b",
      "label_intro_set",
      "label_fill_in_trigger",
      "label_key_tap",
      "label_prescale",
      "label_prescale_1",
      "label_prescale_2",
      "label_prescale_3",
      "label_prescale_4",
      "label_step_no",
      "stepnum_1",
      "stepnum_2",
      "stepnum_3",
      "stepnum_4",
      "stepnum_5",
      "stepnum_6",
      "stepnum_7",
      "stepnum_8",
      "stepnum_9",
      "stepnum_10",
      "stepnum_11",
      "stepnum_12",
      "stepnum_13",
      "stepnum_14",
      "stepnum_15",
      "stepnum_16",
      "label_part_1st",
      "label_part_2nd"}},
    {"button", {"power_button"}},
    {"outline_box", {"box_pattern_write", "box_pattern_clear", "box_rhythm_track", "box_manual_play"}},
    {"rotary_switch", {"switch_mode", "switch_instrument", "switch_autofill"}},
    {"label_box",
     {"ibox_ac",  "ibox_bd",  "ibox_sd",  "ibox_lt",  "ibox_mt",  "ibox_ht",          "ibox_rs",          "ibox_cp",
      "ibox_cb",  "ibox_cy",  "ibox_oh",  "ibox_ch",  "plate_ac", "plate_bd",         "plate_sd",         "plate_lt",
      "plate_lc", "plate_mt", "plate_mc", "plate_ht", "plate_hc", "plate_rs",         "plate_cl",         "plate_cp",
      "plate_ma", "plate_cb", "plate_cy", "plate_oh", "plate_ch", "tag_basic_rhythm", "tag_intro_fill_in"}},
    {"key",
     {"key_clear", "key_start_stop", "key_tap", "key_step_1", "key_step_2", "key_step_3", "key_step_4", "key_step_5",
      "key_step_6", "key_step_7", "key_step_8", "key_step_9", "key_step_10", "key_step_11", "key_step_12",
      "key_step_13", "key_step_14", "key_step_15", "key_step_16"}},
    {"dial", {"dial_tempo"}},
    {"slide_switch",
     {"switch_lc_lt", "switch_mc_mt", "switch_hc_ht", "switch_cl_rs", "switch_ma_cp", "switch_prescale"}},
    {"logo", {"logo_roland", "logo_rhythm_composer", "logo_vo808", "logo_computer_controlled"}},
    {"lever_switch", {"lever_basic_variation", "lever_if_variation"}},
    {"led",
     {"led_variation_a", "led_variation_b", "led_step_1",  "led_step_2",  "led_step_3",   "led_step_4",  "led_step_5",
      "led_step_6",      "led_step_7",      "led_step_8",  "led_step_9",  "led_step_10",  "led_step_11", "led_step_12",
      "led_step_13",     "led_step_14",     "led_step_15", "led_step_16", "led_part_1st", "led_part_2nd"}},
    {"button", {"power_button"}},
    {"knob", {"knob_fine",     "knob_ac_level",  "knob_bd_level", "knob_bd_tone",   "knob_bd_decay", "knob_sd_level",
              "knob_sd_tone",  "knob_sd_snappy", "knob_lt_level", "knob_lt_tuning", "knob_mt_level", "knob_mt_tuning",
              "knob_ht_level", "knob_ht_tuning", "knob_rs_level", "knob_cp_level",  "knob_cb_level", "knob_cy_level",
              "knob_cy_tone",  "knob_cy_decay",  "knob_oh_level", "knob_oh_decay",  "knob_ch_level", "knob_volume"}},
};

// Every printed label, exactly (text, label box and outline box elements).
const std::vector<std::pair<const char*, const char*>> printedLabels{
    {"label_power", "POWER"},
    {"label_on", "ON"},
    {"label_off", "OFF"},
    {"label_pattern_write", "PATTERN WRITE"},
    {"label_pattern_clear", "PATTERN CLEAR"},
    {"label_instrument_select", "INSTRUMENT–SELECT"},
    {"label_rhythm_track", "RHYTHM TRACK"},
    {"label_manual", "MANUAL"},
    {"label_manual_play_play", "PLAY"},
    {"label_2nd", "2nd"},
    {"label_2nd_part", "PART"},
    {"label_1st", "1st"},
    {"label_1st_part", "PART"},
    {"label_play", "PLAY"},
    {"label_com", "COM-"},
    {"label_pose", "POSE"},
    {"label_step", "STEP"},
    {"label_number", "NUMBER"},
    {"label_pre", "PRE-"},
    {"label_scale", "SCALE"},
    {"label_track", "TRACK"},
    {"label_track_clear", "CLEAR"},
    {"inum_1", "1"},
    {"inum_2", "2"},
    {"inum_3", "3"},
    {"inum_4", "4"},
    {"inum_5", "5"},
    {"inum_6", "6"},
    {"inum_7", "7"},
    {"inum_8", "8"},
    {"inum_9", "9"},
    {"inum_10", "10"},
    {"inum_11", "11"},
    {"inum_12", "12"},
    {"label_autofill_manual", "MANUAL"},
    {"label_autofill_16", "16"},
    {"label_autofill_12", "12"},
    {"label_autofill_8", "8"},
    {"label_autofill_4", "4"},
    {"label_autofill_2", "2"},
    {"label_measures", "MEASURES"},
    {"label_auto_fill_in", "AUTO FILL IN"},
    {"label_tempo", "TEMPO"},
    {"label_fine", "FINE"},
    {"label_slow", "SLOW"},
    {"label_fast", "FAST"},
    {"label_ac_level", "LEVEL"},
    {"label_bd_level", "LEVEL"},
    {"label_bd_tone", "TONE"},
    {"label_bd_decay", "DECAY"},
    {"label_sd_level", "LEVEL"},
    {"label_sd_tone", "TONE"},
    {"label_sd_snappy", "SNAPPY"},
    {"label_lt_level", "LEVEL"},
    {"label_lt_tuning", "TUNING"},
    {"label_mt_level", "LEVEL"},
    {"label_mt_tuning", "TUNING"},
    {"label_ht_level", "LEVEL"},
    {"label_ht_tuning", "TUNING"},
    {"label_rs_level", "LEVEL"},
    {"label_cp_level", "LEVEL"},
    {"label_cb_level", "LEVEL"},
    {"label_cy_level", "LEVEL"},
    {"label_cy_tone", "TONE"},
    {"label_cy_decay", "DECAY"},
    {"label_oh_level", "LEVEL"},
    {"label_oh_decay", "DECAY"},
    {"label_ch_level", "LEVEL"},
    {"label_volume_min", "MIN"},
    {"label_volume_1", "1"},
    {"label_volume_2", "2"},
    {"label_volume_3", "3"},
    {"label_volume_4", "4"},
    {"label_volume_5", "5"},
    {"label_volume_6", "6"},
    {"label_volume_7", "7"},
    {"label_volume_8", "8"},
    {"label_volume_9", "9"},
    {"label_volume_max", "MAX"},
    {"label_master_volume", "MASTER VOLUME"},
    {"label_basic_variation", "BASIC–VARIATION"},
    {"label_bv_a", "A"},
    {"label_bv_ab", "AB"},
    {"label_bv_b", "B"},
    {"label_key_start", "START"},
    {"label_key_stop", "STOP"},
    {"numbar_basic_1", "1"},
    {"numbar_basic_2", "2"},
    {"numbar_basic_3", "3"},
    {"numbar_basic_4", "4"},
    {"numbar_basic_5", "5"},
    {"numbar_basic_6", "6"},
    {"numbar_basic_7", "7"},
    {"numbar_basic_8", "8"},
    {"numbar_basic_9", "9"},
    {"numbar_basic_10", "10"},
    {"numbar_basic_11", "11"},
    {"numbar_basic_12", "12"},
    {"numbar_intro_1", "1"},
    {"numbar_intro_2", "2"},
    {"numbar_intro_3", "3"},
    {"numbar_intro_4", "4"},
    {"label_if_variation", "I / F–VARIATION"},
    {"label_ifv_a", "A"},
    {"label_ifv_b", "B"},
    {"label_intro_set", "INTRO SET"},
    {"label_fill_in_trigger", "FILL IN TRIGGER"},
    {"label_key_tap", "TAP"},
    {"label_prescale", "PRE–SCALE"},
    {"label_prescale_1", "1"},
    {"label_prescale_2", "2"},
    {"label_prescale_3", "3"},
    {"label_prescale_4", "4"},
    {"label_step_no", "STEP\u2009NO"},
    {"stepnum_1", "1"},
    {"stepnum_2", "2"},
    {"stepnum_3", "3"},
    {"stepnum_4", "4"},
    {"stepnum_5", "5"},
    {"stepnum_6", "6"},
    {"stepnum_7", "7"},
    {"stepnum_8", "8"},
    {"stepnum_9", "9"},
    {"stepnum_10", "10"},
    {"stepnum_11", "11"},
    {"stepnum_12", "12"},
    {"stepnum_13", "13"},
    {"stepnum_14", "14"},
    {"stepnum_15", "15"},
    {"stepnum_16", "16"},
    {"label_part_1st", "1st PART"},
    {"label_part_2nd", "2nd PART"},
    {"ibox_ac", "AC"},
    {"ibox_bd", "BD"},
    {"ibox_sd", "SD"},
    {"ibox_lt", "LT"},
    {"ibox_mt", "MT"},
    {"ibox_ht", "HT"},
    {"ibox_rs", "RS"},
    {"ibox_cp", "CP"},
    {"ibox_cb", "CB"},
    {"ibox_cy", "CY"},
    {"ibox_oh", "OH"},
    {"ibox_ch", "CH"},
    {"plate_ac", "ACcent"},
    {"plate_bd", "BassDrum"},
    {"plate_sd", "SnareDrum"},
    {"plate_lt", "LowTom"},
    {"plate_lc", "LowConga"},
    {"plate_mt", "MidTom"},
    {"plate_mc", "MidConga"},
    {"plate_ht", "HiTom"},
    {"plate_hc", "HiConga"},
    {"plate_rs", "RimShot"},
    {"plate_cl", "CLaves"},
    {"plate_cp", "handClaP"},
    {"plate_ma", "MAracas"},
    {"plate_cb", "CowBell"},
    {"plate_cy", "CYmbal"},
    {"plate_oh", "OpenHihat"},
    {"plate_ch", "Cls'dHihat"},
    {"tag_basic_rhythm", "BASIC RHYTHM"},
    {"tag_intro_fill_in", "INTRO/FILL IN"},
    {"box_pattern_write", "PATTERN WRITE"},
    {"box_pattern_clear", "PATTERN CLEAR"},
    {"box_rhythm_track", "RHYTHM TRACK"},
    {"box_manual_play", "MANUAL PLAY"},
};

} // namespace

TEST(PanelDocument, InventoryByTypeInFileOrder)
{
    // The seventeen counts add up to the 419 elements asserted below, so adding or removing an
    // element means changing its type's count, the total and the id list together.
    const std::map<juce::String, int> counts{
        {"case", 1},   {"region", 3},       {"line", 46},         {"fill", 26},        {"symbol", 96}, {"text", 132},
        {"button", 1}, {"outline_box", 4},  {"rotary_switch", 3}, {"label_box", 31},   {"key", 19},    {"dial", 1},
        {"knob", 24},  {"slide_switch", 6}, {"logo", 4},          {"lever_switch", 2}, {"led", 20}};
    const auto& elements = vo808::panelElements();
    ASSERT_EQ(elements.size(), 419u);

    // Groups ids by type while keeping the order of panelElements() within each group. Elements of
    // different types may therefore be interleaved freely; only the order among elements of one
    // type is fixed.
    std::map<juce::String, std::vector<juce::String>> found;
    for (const auto& e : elements)
        found[e.type].push_back(e.id);
    // Indexing found with a type that is not there inserts an empty list, so a type missing from
    // the panel shows up as a count of 0 instead of a crash.
    for (const auto& [type, count] : counts)
        EXPECT_EQ(static_cast<int>(found[type].size()), count) << type;
    // After the loop above found holds a key for each expected type, missing ones included. Equal
    // sizes therefore mean that the panel has no type outside the counts table.
    EXPECT_EQ(found.size(), counts.size());

    for (const auto& [type, ids] : idsByType)
    {
        // Fatal, because the loop below indexes both lists with the same i and would run past the
        // end of the shorter one. The position is printed with the type on a mismatch, so one
        // inserted id shows as a run of shifted names.
        ASSERT_EQ(found[type].size(), ids.size()) << type;
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(found[type][i], juce::String(ids[i])) << type << " #" << i;
    }
}

TEST(PanelDocument, PrintedLabelsExactly)
{
    // Equals 132 text, 31 label box and 4 outline box elements. It guards the table itself: a row
    // dropped from printedLabels would otherwise just go unchecked.
    ASSERT_EQ(printedLabels.size(), 167u);
    for (const auto& [id, label] : printedLabels)
    {
        const auto& e = panelElement(id);
        // fromUTF8 is needed because some labels hold characters outside ASCII, such as the dash
        // in INSTRUMENT–SELECT and the thin space in the step number tag. The plain juce::String
        // constructor expects ASCII text. Similar control labels elsewhere, such as
        // INSTRUMENT-SELECT for the switch itself, use an ordinary hyphen, so the two spellings
        // are not interchangeable.
        EXPECT_EQ(e.label, juce::String::fromUTF8(label)) << id;
        // The parsed label and the raw json are compared separately, so a label altered on its way
        // from the json into the element is caught as well.
        EXPECT_EQ(e.json["label"].toString(), juce::String::fromUTF8(label)) << id;
    }
    // The three legends printed on key caps say so.
    for (const auto& [id, key] : {std::pair{"label_key_start", "key_start_stop"},
                                  {"label_key_stop", "key_start_stop"},
                                  {"label_key_tap", "key_tap"}})
        EXPECT_EQ(panelElement(id).json["on"].toString(), key) << id;
}

TEST(PanelDocument, ColoursAndPointers)
{
    // Values are plain RGB without alpha; the loop below adds the alpha byte. Other tests in this
    // file refer to these colours by name only, so this table is where a name is tied to its
    // actual shade.
    const std::vector<std::pair<const char*, juce::uint32>> colours{{"case_black", 0x141413},
                                                                    {"cheek", 0x1F1F1D},
                                                                    {"cheek_edge", 0x3F3F3D},
                                                                    {"gap_black", 0x090908},
                                                                    {"panel_upper", 0x2D2C29},
                                                                    {"panel_lower", 0x1F1E1B},
                                                                    {"rear_bend", 0x6A665C},
                                                                    {"front_lip", 0x5B5A5A},
                                                                    {"rule_top", 0xB0B0AC},
                                                                    {"rule_mid", 0x8F908B},
                                                                    {"rule_col", 0xA3A39F},
                                                                    {"rule_frame", 0x9C9C97},
                                                                    {"print_light", 0xC4C4C0},
                                                                    {"print_cream", 0xF4F1DE},
                                                                    {"print_grey", 0xA9AAA5},
                                                                    {"print_orange", 0xD9763F},
                                                                    {"print_white", 0xF4F1EA},
                                                                    {"print_black", 0x151513},
                                                                    {"print_dark_on_grey", 0x1C1C1A},
                                                                    {"print_dark_on_bar", 0x1E1E1C},
                                                                    {"print_dark_on_key", 0x3A2410},
                                                                    {"tag_dark", 0x0E0E0C},
                                                                    {"plate_cream", 0xE9E3B0},
                                                                    {"grey_box", 0x707169},
                                                                    {"grey_box_right", 0x777873},
                                                                    {"prescale_bar", 0x6E6F69},
                                                                    {"dial_ring", 0x9A9B96},
                                                                    {"key_red", 0xD8401E},
                                                                    {"key_orange", 0xEC8410},
                                                                    {"key_yellow", 0xE0CC2C},
                                                                    {"key_cream", 0xEADBB6},
                                                                    {"key_window", 0x181715},
                                                                    {"key_startstop_amber", 0xE2801F},
                                                                    {"key_startstop_cream", 0xE8DDB8},
                                                                    {"clear_red", 0xA0282E},
                                                                    {"bezel_ring", 0x1C1A18},
                                                                    {"bezel_edge", 0x8F8A80},
                                                                    {"knob_black", 0x0E0E0E},
                                                                    {"pointer_red", 0xE4502E},
                                                                    {"insert_orange", 0xF6874A},
                                                                    {"insert_white", 0xF4F1EA},
                                                                    {"led_unlit", 0x3A0508},
                                                                    {"led_unlit_window", 0x7B1314},
                                                                    {"led_lit", 0xFF2030},
                                                                    {"slot_black", 0x121210},
                                                                    {"slider_black", 0x0A0A0A},
                                                                    {"lever_chrome", 0xD8D6D2},
                                                                    {"power_bezel", 0x0C0C0B},
                                                                    {"power_button", 0x58595B},
                                                                    {"screw", 0x1A1A18}};
    auto* table = vo808::panelLayout()["colours"].getDynamicObject();
    ASSERT_NE(table, nullptr);
    // With each of the 50 names below looked up in turn, the matching size means that the panel's
    // table holds no further colour.
    EXPECT_EQ(table->getProperties().size(), 50);
    for (const auto& [name, rgb] : colours)
    {
        // OR-ing in 0xff000000 makes the expected colour opaque: 0x141413 becomes 0xff141413. No
        // row in the table is magenta, so getting the second argument back cannot pass for a
        // match.
        EXPECT_EQ(vo808::panelColour(juce::String(name), juce::Colours::magenta).getARGB(), 0xff000000u | rgb) << name;
        // toHexString drops leading zeros and gives lower case, hence the padding and the
        // upper-casing. For slider_black, 0x0A0A0A first gives "a0a0a", then "0a0a0a", and at last
        // "#0A0A0A", which is the spelling the json must use.
        EXPECT_EQ(table->getProperty(name)["hex"].toString(),
                  "#" + juce::String::toHexString(static_cast<int>(rgb)).paddedLeft('0', 6).toUpperCase());
    }

    // One pointer shape: the radii from the knob's centre at which the line starts and ends, and
    // its width. The style is the key that knobs, rotary switches and the tempo dial give as
    // knob_style.
    struct Pointer
    {
        const char* style;
        double inner, outer, width;
    };
    const auto& pointers = vo808::panelLayout()["pointers"];
    // The four styles below are then the complete set, so a new style cannot be added to the panel
    // without a row here.
    ASSERT_EQ(pointers.getDynamicObject()->getProperties().size(), 4);
    // Each line ends on its knob or cap when compared with the diameters tested further down: n128
    // reaches 7.35 on a cap of radius 7.5, n127 reaches 6.0 on a knob of radius 6.25, n165 reaches
    // 15.6 on a cap of radius 16, and the small insert's line ends at 2.6, exactly its cap's
    // radius.
    for (const auto& p : {Pointer{"n128", 3.2, 7.35, 1.0}, Pointer{"n165", 10.4, 15.6, 1.1},
                          Pointer{"n127", 3.0, 6.0, 0.8}, Pointer{"small_knurled_insert", 1.4, 2.6, 0.5}})
    {
        EXPECT_DOUBLE_EQ(number(pointers[p.style]["r_inner"]), p.inner) << p.style;
        EXPECT_DOUBLE_EQ(number(pointers[p.style]["r_outer"]), p.outer) << p.style;
        EXPECT_DOUBLE_EQ(number(pointers[p.style]["w"]), p.width) << p.style;
    }
}

TEST(PanelDocument, Knobs)
{
    // Two fields use special values to choose which checks run. A negative capD means that cap_d
    // must be present but null, and a null capColour means a knob without a coloured cap, which
    // must give a pointer_colour instead.
    struct Knob
    {
        const char* id;
        const char* label;
        const char* param;
        double x, y, d, knobD, capD;
        const char* style;
        const char* capColour;
        bool standardDot;
    };
    // The 24 rows fall into two kinds. The 22 voice knobs share one size and style, with orange
    // inserts and a standard dot on the LEVEL knobs and white inserts without a dot on the rest.
    // FINE and MASTER VOLUME have their own sizes and styles, and their scales are checked
    // separately after the loop.
    const Knob knobs[]{
        {"knob_ac_level", "AC LEVEL", "ac_level", 141.72, 62.45, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_bd_level", "BD LEVEL", "bd_level", 170.29, 62.58, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_bd_tone", "BD TONE", "bd_tone", 170.74, 94.49, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_bd_decay", "BD DECAY", "bd_decay", 171.14, 126.03, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_sd_level", "SD LEVEL", "sd_level", 198.82, 62.84, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_sd_tone", "SD TONE", "sd_tone", 199.16, 94.65, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_sd_snappy", "SD SNAPPY", "sd_snappy", 199.38, 126.25, 15.6, 11, 5.2, "small_knurled_insert",
         "insert_white", false},
        {"knob_lt_level", "LT LEVEL", "lt_level", 227.34, 62.95, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_lt_tuning", "LT TUNING", "lt_tuning", 227.69, 94.72, 15.6, 11, 5.2, "small_knurled_insert",
         "insert_white", false},
        {"knob_mt_level", "MT LEVEL", "mt_level", 255.48, 62.96, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_mt_tuning", "MT TUNING", "mt_tuning", 255.71, 94.82, 15.6, 11, 5.2, "small_knurled_insert",
         "insert_white", false},
        {"knob_ht_level", "HT LEVEL", "ht_level", 283.81, 63.12, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_ht_tuning", "HT TUNING", "ht_tuning", 283.92, 94.77, 15.6, 11, 5.2, "small_knurled_insert",
         "insert_white", false},
        {"knob_rs_level", "RS LEVEL", "rs_level", 312.4, 62.9, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_cp_level", "CP LEVEL", "cp_level", 340.94, 62.73, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_cb_level", "CB LEVEL", "cb_level", 369.47, 62.7, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_cy_level", "CY LEVEL", "cy_level", 397.99, 62.61, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_cy_tone", "CY TONE", "cy_tone", 398.14, 94.36, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_cy_decay", "CY DECAY", "cy_decay", 398.06, 126.18, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_oh_level", "OH LEVEL", "oh_level", 426.41, 62.51, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_oh_decay", "OH DECAY", "oh_decay", 426.72, 126.23, 15.6, 11, 5.2, "small_knurled_insert", "insert_white",
         false},
        {"knob_ch_level", "CH LEVEL", "ch_level", 454.78, 62.6, 15.6, 11, 5.2, "small_knurled_insert", "insert_orange",
         true},
        {"knob_fine", "FINE", "fine", 109.44, 171.36, 18.78, 12.5, -1, "n127", nullptr, false},
        {"knob_volume", "MASTER VOLUME", "volume", 450.51, 173.79, 26.59, 21, 15, "n128", nullptr, false},
    };
    for (const auto& k : knobs)
    {
        const auto& e = panelElement(k.id);
        const auto& j = e.json;
        // Many checks in this loop print no id of their own, so the trace names the knob in each
        // failure.
        SCOPED_TRACE(k.id);
        EXPECT_EQ(e.label, k.label);
        EXPECT_EQ(e.param, k.param);
        // The element keeps its centre in float, so the expected double is narrowed first.
        // Comparing 141.72 as a double with its float form would differ by the rounding alone.
        EXPECT_FLOAT_EQ(e.centre.x, static_cast<float>(k.x));
        EXPECT_FLOAT_EQ(e.centre.y, static_cast<float>(k.y));
        EXPECT_DOUBLE_EQ(number(j["d"]), k.d);
        EXPECT_DOUBLE_EQ(number(j["knob_d"]), k.knobD);
        // isVoid alone is not enough, because a missing property reads as void too. hasProperty is
        // what tells an explicit null from a key that has been removed.
        if (k.capD < 0)
            EXPECT_TRUE(j.getDynamicObject()->hasProperty("cap_d") && j["cap_d"].isVoid()); // null
        else
            EXPECT_DOUBLE_EQ(number(j["cap_d"]), k.capD);
        EXPECT_EQ(j["knob_style"].toString(), k.style);
        EXPECT_EQ(j["colour"].toString(), "knob_black");
        // A knob is coloured either through its cap or through its pointer. Each branch also
        // checks that the other key is absent, so a knob carrying both fails.
        if (k.capColour != nullptr)
        {
            EXPECT_EQ(j["cap_colour"].toString(), k.capColour);
            EXPECT_FALSE(j.hasProperty("pointer_colour"));
        }
        else
        {
            EXPECT_FALSE(j.hasProperty("cap_colour"));
            EXPECT_EQ(j["pointer_colour"].toString(), "pointer_red");
        }
        const auto& rotation = j["rotation"];
        EXPECT_EQ(number(rotation["min_deg"]), -150);
        EXPECT_EQ(number(rotation["max_deg"]), 150);
        // The scale spans exactly the knob's travel: eleven marks have ten gaps, and 10 * 30 = 300
        // degrees is the distance from -150 to 150. Changing the count, the step or the rotation
        // limits alone would break this match.
        const auto& scale = j["scale"];
        EXPECT_EQ(number(scale["count"]), 11);
        EXPECT_EQ(number(scale["step_deg"]), 30);
        // Only the voice knobs have tick scales. The ticks start at 5.8, just outside the knob's
        // radius of 5.5, and end at 7.8, which is half of the overall diameter of 15.6.
        if (k.capColour != nullptr)
        {
            EXPECT_EQ(scale["type"].toString(), "ticks");
            EXPECT_DOUBLE_EQ(number(scale["r_inner"]), 5.8);
            EXPECT_DOUBLE_EQ(number(scale["r_outer"]), 7.8);
            EXPECT_DOUBLE_EQ(number(scale["tick_w"]), 0.45);
            EXPECT_EQ(scale["colour"].toString(), "print_light");
        }
        // Compares presence with the flag in both directions, so a dot added to a TONE or DECAY
        // knob fails just as a dot lost from a LEVEL knob does.
        EXPECT_EQ(j.hasProperty("standard_dot"), k.standardDot);
        if (k.standardDot)
        {
            // At 75 degrees the dot lies midway between two ticks: tick 7 is at -150 + 7 * 30 = 60
            // degrees and tick 8 at 90. PanelConsistencyTest checks that the separate dot symbol
            // lands on the same spot.
            const auto& sd = j["standard_dot"];
            EXPECT_EQ(number(sd["angle_deg"]), 75);
            EXPECT_DOUBLE_EQ(number(sd["r"]), 7.3);
            EXPECT_DOUBLE_EQ(number(sd["d"]), 1.2);
            EXPECT_EQ(sd["colour"].toString(), "print_orange");
        }
    }

    // FINE: dots at 8.74 mm, 0.9 across, the top one 1.3, eleven points at -150 .. 150 degrees.
    const auto& fine = panelElement("knob_fine").json["scale"];
    EXPECT_EQ(fine["type"].toString(), "dots");
    EXPECT_DOUBLE_EQ(number(fine["r"]), 8.74);
    EXPECT_DOUBLE_EQ(number(fine["dot_d"]), 0.9);
    // The larger dot at the top sets the outer size of the scale: 8.74 + 1.3 / 2 = 9.39, half of
    // the knob's overall diameter of 18.78.
    EXPECT_DOUBLE_EQ(number(fine["top_dot_d"]), 1.3);
    EXPECT_EQ(fine["colour"].toString(), "print_white");
    // Fatal so that the loop below does not index past a shorter list.
    ASSERT_EQ(fine["points"].size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        // Works out each point from the centre, radius and angle instead of listing coordinates.
        // Angle 0 is straight up and y grows downwards, so at i = 5 the point is (109.44, 171.36 -
        // 8.74), that is (109.44, 162.62).
        const double a = juce::degreesToRadians(-150.0 + 30.0 * i);
        const auto p = pair(fine["points"][i]);
        // The tolerance leaves room for coordinates that are stored rounded in the json; an exact
        // comparison with a computed sine would fail on them.
        EXPECT_NEAR(p.x, 109.44 + 8.74 * std::sin(a), 0.001) << i;
        EXPECT_NEAR(p.y, 171.36 - 8.74 * std::cos(a), 0.001) << i;
    }

    // MASTER VOLUME: dots at 12.8 mm, 1.0 across, no points, labels MIN, 1 .. 9, MAX.
    const auto& volume = panelElement("knob_volume").json["scale"];
    EXPECT_EQ(volume["type"].toString(), "dots");
    EXPECT_DOUBLE_EQ(number(volume["r"]), 12.8);
    EXPECT_DOUBLE_EQ(number(volume["dot_d"]), 1.0);
    // This scale has no points list because each dot is stored with its label instead. Code that
    // reads one knob's dots from points must read the other's from labels.
    EXPECT_FALSE(volume.hasProperty("points"));
    EXPECT_EQ(volume["colour"].toString(), "print_white");
    const char* volumeLabels[]{"MIN", "1", "2", "3", "4", "5", "6", "7", "8", "9", "MAX"};
    ASSERT_EQ(volume["labels"].size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        const auto& label = volume["labels"][i];
        EXPECT_EQ(label["label"].toString(), volumeLabels[i]);
        // The angle is stored beside the dot's coordinates, so both are checked and cannot drift
        // apart. For i = 10 the angle is 150, and the dot must lie near (456.91, 184.88), to the
        // right of the knob's centre and below it.
        EXPECT_EQ(number(label["angle_deg"]), -150 + 30 * i);
        const double a = juce::degreesToRadians(-150.0 + 30.0 * i);
        const auto p = pair(label["dot"]);
        EXPECT_NEAR(p.x, 450.51 + 12.8 * std::sin(a), 0.001) << i;
        EXPECT_NEAR(p.y, 173.79 - 12.8 * std::cos(a), 0.001) << i;
    }
}

TEST(PanelDocument, Keys)
{
    const auto& clear = panelElement("key_clear");
    EXPECT_EQ(clear.label, "CLEAR");
    EXPECT_EQ(clear.param, "clear");
    // Exact comparison of float points: the literal has to round to the same float as the value
    // read from the json. This is why the expected coordinates carry the f suffix and the digits
    // must be copied in full.
    EXPECT_EQ(clear.centre, juce::Point<float>(58.85f, 104.6f));
    EXPECT_EQ(clear.json["shape"].toString(), "round");
    EXPECT_EQ(clear.json["colour"].toString(), "clear_red");
    EXPECT_DOUBLE_EQ(number(clear.json["d"]), 8.6);
    EXPECT_DOUBLE_EQ(number(clear.json["cap_d"]), 6.6);
    EXPECT_EQ(clear.json["bezel_colour"].toString(), "bezel_ring");

    // The expected values for a large key. w and h are the size of the element's box, cutout holds
    // left, top, right and bottom edges, and top holds the width and height of the key's upper
    // face, not a position.
    struct Big
    {
        const char* id;
        const char* label;
        const char* param;
        float x, y, w, h;
        const char* shape;
        double cutout[4];
        double top[2];
    };
    // The cutouts are wider than the keys. START/STOP's opening is 88.5 - 48.62 = 39.88 across for
    // a key 36 wide, which leaves about 1.94 on each side, while TAP has about 0.9.
    for (const auto& k : {Big{"key_start_stop",
                              "START/STOP",
                              "start",
                              68.56f,
                              250.48f,
                              36.0f,
                              16.4f,
                              "rect_large",
                              {48.62, 240.35, 88.5, 260.61},
                              {32.4, 13.0}},
                          Big{"key_tap",
                              "TAP",
                              "tap",
                              450.94f,
                              251.07f,
                              18.6f,
                              18.6f,
                              "square",
                              {440.74, 240.84, 461.13, 261.3},
                              {13.5, 13.2}}})
    {
        const auto& e = panelElement(k.id);
        SCOPED_TRACE(k.id);
        EXPECT_EQ(e.label, k.label);
        EXPECT_EQ(e.param, k.param);
        EXPECT_EQ(e.centre, juce::Point<float>(k.x, k.y));
        // Sizes and middles taken from a float box carry rounding. Near 450 neighbouring floats
        // are about 0.00003 apart, so 1e-3 absorbs the rounding and still notices a change of
        // 0.01.
        EXPECT_NEAR(e.box.getWidth(), k.w, 1e-3);
        EXPECT_NEAR(e.box.getHeight(), k.h, 1e-3);
        // For these keys the stated centre must also be the middle of the box.
        // PanelConsistencyTest asks less of elements in general: their centre may lie anywhere
        // within the box.
        EXPECT_NEAR(e.box.getCentreX(), k.x, 1e-3);
        EXPECT_NEAR(e.box.getCentreY(), k.y, 1e-3);
        EXPECT_EQ(e.json["shape"].toString(), k.shape);
        EXPECT_EQ(e.json["colour"].toString(), "key_startstop_amber");
        EXPECT_EQ(e.json["colour_alt"].toString(), "key_startstop_cream");
        EXPECT_EQ(number(e.json["height"]), 9);
        for (int i = 0; i < 4; ++i)
            EXPECT_DOUBLE_EQ(number(e.json["cutout_bbox"][i]), k.cutout[i]);
        EXPECT_DOUBLE_EQ(number(e.json["top_face"][0]), k.top[0]);
        EXPECT_DOUBLE_EQ(number(e.json["top_face"][1]), k.top[1]);
    }

    // The centres are listed one by one because the spacing is not even: the first gap is 19.38
    // and the second 19.05. They cannot be replaced by a start and a step.
    const float stepX[]{134.64f, 154.02f, 173.07f, 191.78f, 210.63f, 229.59f, 248.45f, 267.56f,
                        286.12f, 304.93f, 324.33f, 343.26f, 362.42f, 381.49f, 400.67f, 419.68f};
    // The row is not quite level either, so y has its own entry for each key. Both arrays are
    // indexed from 0 while the ids count from 1, so key_step_1 uses entry 0.
    const float stepY[]{250.35f, 250.35f, 250.26f, 250.32f, 250.16f, 250.37f, 250.24f, 250.3f,
                        250.43f, 250.49f, 250.72f, 250.91f, 251.05f, 251.18f, 251.18f, 251.14f};
    const char* colours[]{"key_red", "key_orange", "key_yellow", "key_cream"};
    for (int i = 0; i < 16; ++i)
    {
        const auto n = juce::String(i + 1);
        const auto& e = panelElement("key_step_" + n);
        const auto& j = e.json;
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(e.label, n);
        EXPECT_EQ(e.param, "step" + n);
        EXPECT_EQ(e.centre, juce::Point<float>(stepX[i], stepY[i]));
        EXPECT_NEAR(e.box.getWidth(), 13.3, 1e-3);
        // Key 4, at i = 3, is 0.01 shorter than the others, both in its box and in its h. The
        // tolerance of 1e-3 is finer than this difference, so the exception is needed in both
        // places.
        EXPECT_NEAR(e.box.getHeight(), i == 3 ? 23.89 : 23.9, 1e-3);
        EXPECT_NEAR(e.box.getCentreY(), stepY[i], 1e-3);
        EXPECT_DOUBLE_EQ(number(j["w"]), 13.3);
        EXPECT_DOUBLE_EQ(number(j["h"]), i == 3 ? 23.89 : 23.9);
        EXPECT_EQ(j["shape"].toString(), "wedge");
        // Integer division gives four neighbouring keys the same colour: i = 0 to 3 are red, 4 to
        // 7 orange, 8 to 11 yellow and 12 to 15 cream. Key 6 has i = 5, and 5 / 4 = 1 picks
        // orange.
        EXPECT_EQ(j["colour"].toString(), colours[i / 4]);
        EXPECT_DOUBLE_EQ(number(j["cutout_pad"]), 0.7);
        // The two faces make up the key's full depth: 6.4 + 17.5 = 23.9. If a key's height
        // changes, these values have to be changed with it.
        const auto& w = j["wedge"];
        EXPECT_DOUBLE_EQ(number(w["top_face_h"]), 6.4);
        EXPECT_DOUBLE_EQ(number(w["slope_face_h"]), 17.5);
        EXPECT_DOUBLE_EQ(number(w["band_h"]), 2.8);
        EXPECT_DOUBLE_EQ(number(w["side_w"]), 0.9);
        EXPECT_DOUBLE_EQ(number(w["led_recess_d"]), 3.6);
        EXPECT_DOUBLE_EQ(number(w["front_inset"]), 0.4);
        // The lamp is described twice, here as an offset from the key's centre and below as an
        // element with its own coordinates. A negative dy points towards the rear: half the depth
        // is 11.95, so the lamp's centre lies 3.5 from the key's rear edge.
        const auto& led = j["led"];
        EXPECT_EQ(number(led["dx"]), 0);
        EXPECT_DOUBLE_EQ(number(led["dy"]), -8.45);
        EXPECT_DOUBLE_EQ(number(led["d"]), 3.0);
        EXPECT_EQ(led["colour"].toString(), "led_unlit");
        EXPECT_EQ(led["colour_lit"].toString(), "led_lit");

        // Its lamp: 8.45 mm behind the key's centre.
        const auto& lamp = panelElement("led_step_" + n);
        // Ties the lamp's own position to the key's, so moving a key means moving its lamp by the
        // same amount. For key 1 the lamp must be at y = 250.35 - 8.45 = 241.90.
        EXPECT_NEAR(lamp.centre.x, stepX[i], 1e-3);
        EXPECT_NEAR(lamp.centre.y, stepY[i] - 8.45, 1e-3);
        EXPECT_EQ(lamp.json["on"].toString(), "key_step_" + n);
        EXPECT_EQ(lamp.json["colour"].toString(), "led_unlit");
    }
}

TEST(PanelDocument, SlideAndLeverSwitches)
{
    // One stop of a switch. The offset is the distance from the switch's centre along its
    // direction of travel, negative for up or left, so the rows run from top to bottom or from
    // left to right.
    struct Position
    {
        const char* label;
        double offset;
    };
    // Centre (x, y), box size (w, h), orientation and the positions' labels and offsets.
    const auto checkSwitch = [](const vo808::PanelElement& e, const char* label, const char* param,
                                juce::Rectangle<float> shape, const char* orientation, const char* offsetKey,
                                const std::vector<Position>& positions) {
        EXPECT_EQ(e.label, label);
        EXPECT_EQ(e.param, param);
        // shape is not an ordinary rectangle here: its x and y hold the switch's centre, not its
        // top left corner, so getPosition() returns the centre. Its right and bottom edges have no
        // meaning and must not be used.
        EXPECT_EQ(e.centre, shape.getPosition());
        // Only the size is taken from shape and compared with the real box.
        EXPECT_NEAR(e.box.getWidth(), shape.getWidth(), 1e-3);
        EXPECT_NEAR(e.box.getHeight(), shape.getHeight(), 1e-3);
        EXPECT_EQ(e.json["orientation"].toString(), orientation);
        EXPECT_EQ(e.json["slot_colour"].toString(), "slot_black");
        // Inside a lambda a fatal failure returns from the lambda only. The caller then goes on
        // with its remaining checks, but the loop below is not run on a list of the wrong length.
        ASSERT_EQ(e.json["positions"].size(), static_cast<int>(positions.size()));
        for (size_t i = 0; i < positions.size(); ++i)
        {
            EXPECT_EQ(e.json["positions"][static_cast<int>(i)]["label"].toString(), positions[i].label);
            // The json stores the offset under a different key for each kind of switch, "offset"
            // for slides and "dx" for levers, so the caller passes the name in.
            EXPECT_DOUBLE_EQ(number(e.json["positions"][static_cast<int>(i)][offsetKey]), positions[i].offset);
        }
    };
    struct Switch
    {
        const char* id;
        const char* label;
        const char* param;
        float x, y, w, h, corner;
        double sliderW, sliderH;
        int ridges;
        std::vector<Position> positions;
    };
    // In every row the slider stays inside its slot at the end stops. The tom switches reach 1.2 +
    // 7.6 / 2 = 5.0 from the centre in a slot with half-length 6.05. PRE-SCALE reaches 6.04 + 3.5
    // = 9.54 of 9.56, so its slider or offsets can hardly grow.
    const Switch slides[]{
        {"switch_lc_lt",
         "LC / LT",
         "lc_switch",
         227.89f,
         136.74f,
         5.8f,
         12.1f,
         1.2f,
         3.6,
         7.6,
         8,
         {{"LC", -1.2}, {"LT", 1.2}}},
        {"switch_mc_mt",
         "MC / MT",
         "mc_switch",
         255.94f,
         136.8f,
         5.8f,
         12.1f,
         1.2f,
         3.6,
         7.6,
         8,
         {{"MC", -1.2}, {"MT", 1.2}}},
        {"switch_hc_ht",
         "HC / HT",
         "hc_switch",
         284.0f,
         136.82f,
         5.8f,
         12.1f,
         1.2f,
         3.6,
         7.6,
         8,
         {{"HC", -1.2}, {"HT", 1.2}}},
        {"switch_cl_rs",
         "CL / RS",
         "cl_switch",
         312.21f,
         136.82f,
         5.8f,
         12.1f,
         1.2f,
         3.6,
         7.6,
         8,
         {{"CL", -1.2}, {"RS", 1.2}}},
        {"switch_ma_cp",
         "MA / CP",
         "ma_switch",
         340.67f,
         136.79f,
         5.79f,
         12.1f,
         1.2f,
         3.6,
         7.6,
         8,
         {{"MA", -1.2}, {"CP", 1.2}}},
        {"switch_prescale",
         "PRE-SCALE",
         "prescale",
         110.7f,
         215.44f,
         6.47f,
         19.12f,
         0.8f,
         5.0,
         7.0,
         6,
         {{"1", -6.05}, {"2", -2.02}, {"3", 2.01}, {"4", 6.04}}},
    };
    for (const auto& s : slides)
    {
        const auto& e = panelElement(s.id);
        SCOPED_TRACE(s.id);
        // The braces build the shape in centre-and-size form, as checkSwitch expects. Passing the
        // element's own box here would put a corner where the centre is compared.
        checkSwitch(e, s.label, s.param, {s.x, s.y, s.w, s.h}, "vertical", "offset", s.positions);
        // The expected corner is a float, so the json's double is narrowed before comparing.
        // Widened instead, 1.2f would not equal 1.2.
        EXPECT_FLOAT_EQ(static_cast<float>(number(e.json["corner_r"])), s.corner);
        const auto& slider = e.json["slider"];
        EXPECT_DOUBLE_EQ(number(slider["w"]), s.sliderW);
        EXPECT_DOUBLE_EQ(number(slider["h"]), s.sliderH);
        EXPECT_EQ(number(slider["ridges"]), s.ridges);
        EXPECT_EQ(slider["colour"].toString(), "slider_black");
    }

    // Unlike the slides, a lever is round and is described by a diameter alone, and its switch
    // lies on its side.
    struct Lever
    {
        const char* id;
        const char* label;
        const char* param;
        float x, y, w, h;
        double d;
        std::vector<Position> positions;
    };
    // The stops are not symmetric about the centre: AB is at -0.08, and A and B differ in
    // distance. The lever still fits its slot at the farthest stop, since 7.64 + 2.5 = 10.14 is
    // less than half of 20.81.
    for (const auto& s : {Lever{"lever_basic_variation",
                                "BASIC-VARIATION",
                                "variation",
                                68.64f,
                                210.38f,
                                20.81f,
                                7.55f,
                                5.0,
                                {{"A", -7.64}, {"AB", -0.08}, {"B", 7.23}}},
                          Lever{"lever_if_variation",
                                "I/F-VARIATION",
                                "ifvariation",
                                450.79f,
                                210.78f,
                                13.59f,
                                7.57f,
                                4.8,
                                {{"A", -3.98}, {"B", 3.33}}}})
    {
        const auto& e = panelElement(s.id);
        SCOPED_TRACE(s.id);
        checkSwitch(e, s.label, s.param, {s.x, s.y, s.w, s.h}, "horizontal", "dx", s.positions);
        EXPECT_DOUBLE_EQ(number(e.json["corner_r"]), 3.7);
        EXPECT_DOUBLE_EQ(number(e.json["lever"]["d"]), s.d);
        EXPECT_EQ(e.json["lever"]["colour"].toString(), "lever_chrome");
    }
}

TEST(PanelDocument, RotarySwitchesDialAndPower)
{
    // One stop of a rotary switch: its name and its angle in whole degrees, clockwise from
    // straight up.
    struct Position
    {
        const char* label;
        int angle;
    };
    struct Rotary
    {
        const char* id;
        const char* label;
        const char* param;
        float x, y;
        double d;
        std::vector<Position> positions;
    };
    // Neighbouring positions are 30 degrees apart in each switch. The twelve instruments fill the
    // whole circle, as the step from 165 round to -165 is also 30, while the six positions of the
    // other two run from -75 to 75. Labels here are the json's own names for the stops, so "16
    // measures" stands where the panel prints only 16.
    const Rotary rotaries[]{
        {"switch_mode",
         "MODE",
         "mode",
         58.96f,
         75.72f,
         26.9,
         {{"PATTERN CLEAR", -75},
          {"1st PART", -45},
          {"2nd PART", -15},
          {"MANUAL PLAY", 15},
          {"PLAY", 45},
          {"COMPOSE", 75}}},
        {"switch_instrument",
         "INSTRUMENT-SELECT",
         "instrument",
         104.4f,
         76.18f,
         26.96,
         {{"1 AC", -165},
          {"2 BD", -135},
          {"3 SD", -105},
          {"4 LT", -75},
          {"5 MT", -45},
          {"6 HT", -15},
          {"7 RS", 15},
          {"8 CP", 45},
          {"9 CB", 75},
          {"10 CY", 105},
          {"11 OH", 135},
          {"12 CH", 165}}},
        {"switch_autofill",
         "AUTO FILL IN",
         "autofill",
         104.65f,
         117.29f,
         27.4,
         {{"MANUAL", -75},
          {"16 measures", -45},
          {"12 measures", -15},
          {"8 measures", 15},
          {"4 measures", 45},
          {"2 measures", 75}}},
    };
    for (const auto& r : rotaries)
    {
        const auto& e = panelElement(r.id);
        const auto& j = e.json;
        SCOPED_TRACE(r.id);
        EXPECT_EQ(e.label, r.label);
        EXPECT_EQ(e.param, r.param);
        EXPECT_EQ(e.centre, juce::Point<float>(r.x, r.y));
        EXPECT_DOUBLE_EQ(number(j["d"]), r.d);
        // The three rotary switches share knob size, cap, style and colours with one another, so
        // these values are written once instead of being table columns. A switch given a different
        // knob would need its own fields.
        EXPECT_EQ(number(j["knob_d"]), 21);
        EXPECT_EQ(number(j["cap_d"]), 15);
        EXPECT_EQ(j["knob_style"].toString(), "n128");
        EXPECT_EQ(j["colour"].toString(), "knob_black");
        EXPECT_EQ(j["pointer_colour"].toString(), "pointer_red");
        ASSERT_EQ(j["positions"].size(), static_cast<int>(r.positions.size()));
        for (size_t i = 0; i < r.positions.size(); ++i)
        {
            const auto& p = j["positions"][static_cast<int>(i)];
            EXPECT_EQ(p["label"].toString(), r.positions[i].label);
            EXPECT_EQ(number(p["angle_deg"]), r.positions[i].angle);
            // Only the presence of the dot is checked here. For the mode and auto fill switches
            // PanelConsistencyTest compares the coordinates with the separate dot symbols.
            EXPECT_TRUE(p["dot"].isArray());
            const bool instrument = juce::String(r.id) == "switch_instrument";
            // Says both things at once: instrument positions must have a number, and positions of
            // the other switches must not. A missing property reads as void, for which isArray is
            // false.
            EXPECT_EQ(p["number"].isArray(), instrument);
            if (instrument)
            {
                // The codes are two letters and a space, so position i starts at character 3 * i.
                // For i = 3 the substring from 9 up to but not including 11 is "lt", which gives
                // "ibox_lt".
                EXPECT_EQ(p["box"].toString(),
                          "ibox_"
                              + juce::String("ac bd sd lt mt ht rs cp cb cy oh ch")
                                    .substring(3 * static_cast<int>(i), 3 * static_cast<int>(i) + 2));
            }
            if (juce::String(r.id) == "switch_autofill")
            {
                // legend holds an element id. Looking it up checks that the reference leads to a
                // text element, but not which legend belongs to which position.
                EXPECT_TRUE(panelElement(p["legend"].toString()).type == "text");
            }
        }
    }

    const auto& dial = panelElement("dial_tempo");
    const auto& j = dial.json;
    EXPECT_EQ(dial.label, "TEMPO");
    EXPECT_EQ(dial.param, "tempo");
    EXPECT_EQ(dial.centre, juce::Point<float>(64.75f, 160.9f));
    EXPECT_DOUBLE_EQ(number(j["d"]), 58.5);
    // The ring forms the outer edge of the dial, so its outer diameter repeats the dial's own d.
    // The two must be changed together.
    EXPECT_DOUBLE_EQ(number(j["ring_outer_d"]), 58.5);
    EXPECT_DOUBLE_EQ(number(j["ring_inner_d"]), 48.3);
    EXPECT_EQ(j["ring_colour"].toString(), "dial_ring");
    EXPECT_EQ(j["digit_colour"].toString(), "print_dark_on_grey");
    // Places the digits in the middle of the ring: its radii are 24.15 and 29.25, and their mean
    // is 26.7.
    EXPECT_DOUBLE_EQ(number(j["digit_r"]), 26.7);
    ASSERT_EQ(j["digits"].size(), 11);
    for (int i = 0; i < 11; ++i)
    {
        const auto& digit = j["digits"][i];
        EXPECT_EQ(digit["label"].toString(), juce::String(i));
        // Digit i stands at -150 + 30 * i degrees, so 0 is at the start of the travel, 5 at the
        // top and 10 at the end.
        EXPECT_EQ(number(digit["angle_deg"]), -150 + 30 * i);
        EXPECT_DOUBLE_EQ(number(digit["cap_h"]), 2.95);
        EXPECT_TRUE(digit["bbox"].isArray());
    }
    // Forty gaps of 7.5 degrees cover the same 300 degrees as the digits, so each fourth dot lines
    // up with a digit. At radius 23.0 the dots lie between the knob, with radius 20, and the inner
    // edge of the ring at 24.15.
    const auto& dots = j["dots"];
    EXPECT_EQ(number(dots["count"]), 41);
    EXPECT_DOUBLE_EQ(number(dots["r"]), 23.0);
    EXPECT_DOUBLE_EQ(number(dots["d"]), 0.8);
    EXPECT_EQ(number(dots["start_deg"]), -150);
    EXPECT_DOUBLE_EQ(number(dots["step_deg"]), 7.5);
    EXPECT_EQ(dots["colour"].toString(), "print_white");
    const auto& knob = j["knob"];
    // The knob is nested inside the dial here, with its sizes under j["knob"], whereas the
    // ordinary knobs keep knob_d and cap_d at the top level of the element.
    EXPECT_DOUBLE_EQ(number(knob["knob_d"]), 40.0);
    EXPECT_DOUBLE_EQ(number(knob["cap_d"]), 32.0);
    EXPECT_EQ(knob["knob_style"].toString(), "n165");
    EXPECT_EQ(knob["colour"].toString(), "knob_black");
    EXPECT_EQ(knob["pointer_colour"].toString(), "pointer_red");
    EXPECT_EQ(number(j["rotation"]["min_deg"]), -150);
    EXPECT_EQ(number(j["rotation"]["max_deg"]), 150);
    // One detent for each dot. If either count changes alone, the pointer no longer comes to rest
    // on the printed dots.
    EXPECT_EQ(number(j["rotation"]["detents"]), 41);

    const auto& power = panelElement("power_button");
    EXPECT_EQ(power.label, "POWER");
    EXPECT_EQ(power.param, "power");
    EXPECT_EQ(power.centre, juce::Point<float>(55.45f, 30.0f));
    // The box is compared exactly, so its size is written as a difference of float edges. A
    // literal 14.2f could round differently from 62.55f - 48.35f and fail although the box is
    // right. The json's own w and h are checked separately below.
    EXPECT_EQ(power.box, juce::Rectangle<float>(48.35f, 25.1f, 62.55f - 48.35f, 34.9f - 25.1f));
    EXPECT_DOUBLE_EQ(number(power.json["w"]), 14.2);
    EXPECT_DOUBLE_EQ(number(power.json["h"]), 9.8);
    EXPECT_EQ(power.json["colour"].toString(), "power_button");
    EXPECT_EQ(power.json["style"].toString(), "push_onoff");
}

TEST(PanelDocument, LampsAndBrandMarks)
{
    // These are the lamps that do not sit on a step key. The step lamps are checked together with
    // their keys in the Keys test.
    struct Lamp
    {
        const char* id;
        float x, y;
        const char* colour;
        const char* param;
    };
    // The two variation lamps carry the same param as the lever that selects the variation, so one
    // parameter name covers three elements. A lookup by param alone would not find a single
    // element.
    for (const auto& l : {Lamp{"led_variation_a", 61.15f, 226.35f, "led_unlit_window", "variation"},
                          Lamp{"led_variation_b", 76.0f, 226.6f, "led_unlit_window", "variation"},
                          Lamp{"led_part_1st", 110.38f, 243.3f, "led_unlit_window", ""},
                          Lamp{"led_part_2nd", 110.3f, 258.0f, "led_unlit_window", ""}})
    {
        const auto& e = panelElement(l.id);
        EXPECT_EQ(e.centre, juce::Point<float>(l.x, l.y)) << l.id;
        EXPECT_EQ(e.json["colour"].toString(), l.colour) << l.id;
        EXPECT_EQ(e.param, l.param) << l.id;
    }
    // Goes over all the lamps, step lamps included, for the properties they share. The unlit
    // colour is not among them: the step lamps use led_unlit and the four lamps above
    // led_unlit_window.
    for (const auto& e : vo808::panelElements())
        if (e.type == "led")
        {
            EXPECT_DOUBLE_EQ(number(e.json["d"]), 3.0) << e.id;
            EXPECT_EQ(e.json["colour_lit"].toString(), "led_lit") << e.id;
        }

    // Each logo's box is the slot of its artwork place in the blank template.
    struct Logo
    {
        const char* id;
        const char* place;
        float x0, x1, y0, y1;
    };
    // The numbers are ordered x0, x1, y0, y1, with both x edges first, and not as corner points.
    // Swapping the middle two gives a wrong box without any compile error.
    for (const auto& l : {Logo{"logo_roland", "roland", 330.80f, 411.20f, 31.50f, 43.70f},
                          Logo{"logo_rhythm_composer", "rhythm_composer", 262.40f, 367.30f, 165.60f, 179.00f},
                          Logo{"logo_vo808", "vo808", 381.50f, 412.20f, 168.80f, 175.80f},
                          Logo{"logo_computer_controlled", "computer_controlled", 350.60f, 412.10f, 179.90f, 187.35f}})
    {
        const auto& e = panelElement(l.id);
        EXPECT_EQ(e.json["logo"].toString(), l.place);
        // Turns the edges into position and size. For the vo808 logo, x from 381.50 to 412.20 and
        // y from 168.80 to 175.80 give a box about 30.7 wide and 7.0 high. The comparison is
        // exact, so the edges must match the json's to the last digit.
        EXPECT_EQ(e.box, juce::Rectangle<float>(l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0)) << l.id;
    }
}

TEST(PanelDocument, RearPanel)
{
    const auto& rear = vo808::panelLayout()["rear_panel"];
    const auto& layout = rear["layout"];
    // The y values keep an order from top to bottom: box_top 15.6, title 18.5, rule 22.0, upper
    // captions 24.9, lower captions 47.9 and box_bottom 50.9. Moving one past its neighbour would
    // put text on a line or outside the box.
    for (const auto& [key, value] : std::vector<std::pair<const char*, double>>{{"face_x", 28.8},
                                                                                {"face_h", 63.0},
                                                                                {"lip_h", 11.0},
                                                                                {"box_top", 15.6},
                                                                                {"box_rule", 22.0},
                                                                                {"box_bottom", 50.9},
                                                                                {"title_y", 18.5},
                                                                                {"above_y", 24.9},
                                                                                {"below_y", 47.9}})
        EXPECT_DOUBLE_EQ(number(layout[key]), value) << key;
    const double boxX[]{48.6, 89.4, 295.6, 352.8, 391.7, 447.9};
    ASSERT_EQ(layout["box_x"].size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_DOUBLE_EQ(number(layout["box_x"][i]), boxX[i]);
    // In the json a screw is a bare array of x, y, d and kind instead of an object with keys, so
    // the field order here mirrors the meaning of its indices.
    struct Screw
    {
        double x, y, d;
        const char* kind;
    };
    const Screw screws[]{{52.2, 36.9, 4.0, "chrome"}, {429.7, 56.9, 3.2, "dark"}, {252.2, 56.9, 3.2, "dark"},
                         {76.6, 56.9, 3.2, "dark"},   {75.5, 27.2, 1.7, "dark"},  {75.5, 47.0, 1.7, "dark"}};
    ASSERT_EQ(layout["screws"].size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& s = layout["screws"][i];
        // Checked for each screw before indexing, since an array without its last entry would be
        // read out of bounds at s[3].
        ASSERT_EQ(s.size(), 4);
        EXPECT_DOUBLE_EQ(number(s[0]), screws[i].x);
        EXPECT_DOUBLE_EQ(number(s[1]), screws[i].y);
        EXPECT_DOUBLE_EQ(number(s[2]), screws[i].d);
        EXPECT_EQ(s[3].toString(), screws[i].kind);
    }

    const char* groups[]{"MASTER OUT", "MULTI OUT", "TRIGGER OUT", "PEDAL SW", "SYNC"};
    // The order is fixed too. It follows the items, which start with the master outputs at the
    // largest x and end with the sync switch at the smallest.
    ASSERT_EQ(rear["groups"].size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rear["groups"][i]["label"].toString(), groups[i]);

    // Optional properties are given by special values: a null below or above means that the key
    // must be missing, and belowW of 0 means that below_w must be missing. A real width of 0
    // therefore cannot be expressed in this table.
    struct Item
    {
        const char* id;
        double x, y, w, h;
        const char* below;
        double belowW;
        const char* above;
    };
    // Rows are in the json's order and are compared by index, with x falling from 449.9 to 75.5. A
    // new item has to be inserted at its place, and the counts of 20 below raised. The outputs
    // with an upper caption are the five voices that share a jack with a second one.
    const Item items[]{
        {"rear_master_out_hi", 449.9, 36.2, 16.0, 16.0, "HI", 0, nullptr},
        {"rear_master_out_lo", 430.8, 36.2, 16.0, 16.0, "LO", 0, nullptr},
        {"rear_out_ch", 409.1, 36.2, 16.0, 16.0, "CH", 0, nullptr},
        {"rear_out_oh", 390.2, 36.2, 16.0, 16.0, "OH", 0, nullptr},
        {"rear_out_cy", 371.1, 36.2, 16.0, 16.0, "CY", 0, nullptr},
        {"rear_out_cb", 352.3, 36.2, 16.0, 16.0, "CB", 0, nullptr},
        {"rear_out_cp", 333.3, 36.2, 16.0, 16.0, "CP", 0, "MA"},
        {"rear_out_rs", 314.8, 36.2, 16.0, 16.0, "RS", 0, "CL"},
        {"rear_out_ht", 296.1, 36.2, 16.0, 16.0, "HT", 0, "HC"},
        {"rear_out_mt", 277.7, 36.2, 16.0, 16.0, "MT", 0, "MC"},
        {"rear_out_lt", 259.3, 36.2, 16.0, 16.0, "LT", 0, "LC"},
        {"rear_out_sd", 240.7, 36.2, 16.0, 16.0, "SD", 0, nullptr},
        {"rear_out_bd", 222.3, 36.2, 16.0, 16.0, "BD", 0, nullptr},
        {"rear_trig_cb", 201.6, 36.2, 16.0, 16.0, "CB", 0, nullptr},
        {"rear_trig_cp", 182.9, 36.2, 16.0, 16.0, "CP", 0, nullptr},
        {"rear_trig_ac", 164.4, 36.2, 16.0, 16.0, "AC", 0, nullptr},
        {"rear_pedal_start_stop", 143.4, 36.2, 16.0, 16.0, "START/STOP", 18, nullptr},
        {"rear_pedal_fill_in", 125.1, 36.2, 16.0, 16.0, "FILL-IN", 11.9, nullptr},
        {"rear_sync_din", 97.2, 37.1, 27.9, 15.1, nullptr, 0, nullptr},
        {"rear_sync_switch", 75.5, 36.4, 5.5, 12.4, nullptr, 0, nullptr},
    };
    ASSERT_EQ(rear["items"].size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        const auto& item = rear["items"][i];
        const auto& want = items[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(item["id"].toString(), want.id);
        EXPECT_DOUBLE_EQ(number(item["x"]), want.x);
        EXPECT_DOUBLE_EQ(number(item["y"]), want.y);
        EXPECT_DOUBLE_EQ(number(item["w"]), want.w);
        EXPECT_DOUBLE_EQ(number(item["h"]), want.h);
        // Presence is compared before the value, so a caption that appears where none is expected
        // fails as well. Reading the value alone would miss that case.
        EXPECT_EQ(item.hasProperty("below"), want.below != nullptr);
        if (want.below != nullptr)
        {
            EXPECT_EQ(item["below"].toString(), want.below);
        }
        // Only the two pedal jacks give a width for their caption; the other captions must leave
        // the property out.
        EXPECT_EQ(item.hasProperty("below_w"), want.belowW > 0);
        if (want.belowW > 0)
        {
            EXPECT_DOUBLE_EQ(number(item["below_w"]), want.belowW);
        }
        EXPECT_EQ(item.hasProperty("above"), want.above != nullptr);
        if (want.above != nullptr)
        {
            EXPECT_EQ(item["above"].toString(), want.above);
        }
    }
    // Every group lists items that exist, and every item belongs to one group.
    juce::StringArray listed;
    // Collects the item ids of the five groups into one list, duplicates included, since
    // StringArray::add does not filter them. The count after the loop depends on that.
    for (int g = 0; g < 5; ++g)
        for (const auto& id : *rear["groups"][g]["items"].getArray())
            listed.add(id.toString());
    // Together with the loop below this proves that each item is listed exactly once: 20 entries
    // that cover 20 different ids leave no room for a repeated or unknown id. Neither check is
    // enough alone.
    EXPECT_EQ(listed.size(), 20);
    for (const auto& want : items)
        EXPECT_TRUE(listed.contains(want.id)) << want.id;
}
