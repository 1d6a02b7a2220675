#!/usr/bin/env python3
"""Writes resources/panel.json, the TR-808's front and rear panel as data.

The control tables below (centres, sizes, styles, colours, switch positions) are the
machine's control layout; everything else (control boxes, printed scale dots, the dial's
digits, step lamps, legends, rules, bars, notes and screws) is computed from them by the
rules in this file. Never edit panel.json by hand: change this file and run

    tools/panel/make_panel_json.py            # rewrites resources/panel.json
    tools/panel/make_panel_json.py --check    # exit status 1 when it differs

The document is UTF-8 with CRLF line ends. Units are millimetres in the top view of the
508 x 305 mm unit, origin at the rear-left corner, y towards the player.
"""

import json
import math
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
import generated_file  # noqa: E402

PANEL_W = 508.0
PANEL_H = 305.0
NOTE_LAID_OUT = "laid out by tools/panel/make_panel_json.py"


def num(v, places=3):
    """A coordinate rounded for the document; -0.0 written as 0.0."""
    r = round(float(v), places)
    return 0.0 if r == 0 else r


def polar(cx, cy, r, deg):
    """The point at angle deg (from 12 o'clock, clockwise positive) and radius r."""
    a = math.radians(deg)
    return [num(cx + r * math.sin(a)), num(cy - r * math.cos(a))]


def box_of(cx, cy, w, h):
    return [num(cx - w / 2), num(cy - h / 2), num(cx + w / 2), num(cy + h / 2)]


def box_of_points(points, pad=0.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return [num(min(xs) - pad), num(min(ys) - pad), num(max(xs) + pad), num(max(ys) + pad)]


# ---------------------------------------------------------------------------------------
# Colours, pointers and the notes the program never reads

COLOURS = [
    ("case_black", "#141413", "the case around the panel"),
    ("cheek", "#1F1F1D", "the side cheeks"),
    ("cheek_edge", "#3F3F3D", "the inner edge of each cheek"),
    ("gap_black", "#090908", "the gaps between the cheeks and the top plate"),
    ("panel_upper", "#2D2C29", "the upper ground of the top plate (voices and selectors)"),
    ("panel_lower", "#1F1E1B", "the lower ground (step keys and variation switches)"),
    ("rear_bend", "#6A665C", "the bend of the plate at the rear edge"),
    ("front_lip", "#5B5A5A", "the lip along the front edge"),
    ("rule_top", "#B0B0AC", "the rule over the voice columns"),
    ("rule_mid", "#8F908B", "the rule under the voice columns"),
    ("rule_col", "#A3A39F", "the rules between the voice columns"),
    ("rule_frame", "#9C9C97", "frame rules and leader lines"),
    ("print_light", "#C4C4C0", "knob scale ticks"),
    ("print_cream", "#F4F1DE", "cream legends of the mode block"),
    ("print_grey", "#A9AAA5", "grey print, also the rear panel's legends"),
    ("print_orange", "#D9763F", "orange legends and the standard-level dots"),
    ("print_white", "#F4F1EA", "white legends and scale dots"),
    ("print_black", "#151513", "black print on the cream plates"),
    ("print_dark_on_grey", "#1C1C1A", "dark print on the grey grounds and the dial ring"),
    ("print_dark_on_bar", "#1E1E1C", "dark print on the step bars"),
    ("print_dark_on_key", "#3A2410", "print on the START/STOP and TAP caps"),
    ("tag_dark", "#0E0E0C", "the STEP NO tag"),
    ("plate_cream", "#E9E3B0", "the instrument name plates"),
    ("grey_box", "#707169", "the grey ground at the lower left"),
    ("grey_box_right", "#777873", "the grey ground at the lower right"),
    ("prescale_bar", "#6E6F69", "the step bars"),
    ("dial_ring", "#9A9B96", "the ring of the TEMPO dial"),
    ("key_red", "#D8401E", "step keys 1 to 4"),
    ("key_orange", "#EC8410", "step keys 5 to 8"),
    ("key_yellow", "#E0CC2C", "step keys 9 to 12"),
    ("key_cream", "#EADBB6", "step keys 13 to 16"),
    ("key_window", "#181715", "the windows the keys sit in"),
    ("key_startstop_amber", "#E2801F", "the START/STOP and TAP caps"),
    ("key_startstop_cream", "#E8DDB8", "an alternative colour of the START/STOP and TAP caps"),
    ("clear_red", "#A0282E", "the CLEAR key"),
    ("bezel_ring", "#1C1A18", "the bezel of the CLEAR key"),
    ("bezel_edge", "#8F8A80", "the edge of that bezel"),
    ("knob_black", "#0E0E0E", "knob bodies"),
    ("pointer_red", "#E4502E", "pointers of the knobs without an insert"),
    ("insert_orange", "#F6874A", "inserts of the level knobs"),
    ("insert_white", "#F4F1EA", "inserts of the other voice knobs"),
    ("led_unlit", "#3A0508", "an unlit lamp"),
    ("led_unlit_window", "#7B1314", "an unlit lamp behind a window"),
    ("led_lit", "#FF2030", "a lit lamp"),
    ("slot_black", "#121210", "switch slots"),
    ("slider_black", "#0A0A0A", "slide switch actuators"),
    ("lever_chrome", "#D8D6D2", "lever switch balls"),
    ("power_bezel", "#0C0C0B", "the bezel around POWER"),
    ("power_button", "#58595B", "the POWER button"),
    ("screw", "#1A1A18", "screw heads"),
]

POINTERS = [
    ("n128", 3.2, 7.35, 1.0, "MASTER VOLUME and the three rotary switches"),
    ("n165", 10.4, 15.6, 1.1, "the knob of the TEMPO dial"),
    ("n127", 3.0, 6.0, 0.8, "FINE"),
    ("small_knurled_insert", 1.4, 2.6, 0.5, "the 22 voice knobs; the pointer is printed on the insert"),
]

FONTS = {
    "panel_legends": "Legends are a medium grotesque in capitals; the cream mode-block legends and the "
                     "orange PLAY, COM-POSE and TRACK CLEAR legends are bold.",
    "ordinals": "The ordinals 1st and 2nd keep lower case at the capital height.",
    "plates": "The cream plates use small capitals with full capitals for the code letters (capital "
              "heights 4.0 and 1.95 mm on one baseline); \"spans\" gives the split.",
    "digits": "Number-bar digits 5.6 mm, step numbers 3.1 mm bold, dial digits 2.95 mm.",
    "logos": "The four brand marks are slots filled from the user's artwork; the panel never draws "
             "them itself.",
}

CONVENTIONS = {
    "text": "\"x\", \"y\" the centre of the legend, \"bbox\" its box, \"cap_h\" its capital height; "
            "\"on\" names the key whose cap carries it.",
    "outline_box": "A printed frame around a legend; \"stroke\" is the line width.",
    "line": "\"points\" is an open polyline of width \"stroke\"; \"curve\" marks the bracket arcs "
            "drawn as polylines; \"on\" names the key that carries it.",
    "knob": "\"x\", \"y\" the shaft centre; \"d\" the printed scale's diameter, \"knob_d\" and "
            "\"cap_d\" the knob and its insert; angles from 12 o'clock, clockwise positive.",
    "rotary_switch": "Each position's \"dot\" is the printed dot at its angle on the scale diameter "
                     "\"d\".",
    "key": "\"x\", \"y\" the cap centre; a step key's lamp sits at \"led\" \"dx\", \"dy\" from it.",
    "param": "\"param\" names the machine parameter or key the control operates; a name ending in "
             "\"_switch\" addresses the parameter named before its last \"_\".",
}

UI_SUGGESTIONS = [
    ("ui_cap_theme", "The step key caps could follow a colour theme."),
    ("ui_parallax", "Tall controls could shift slightly with the pointer to suggest depth."),
    ("ui_hidden_dots", "The standard-level dots could be hidden on request."),
    ("ui_power", "The whole panel could dim while the power is off."),
]

# ---------------------------------------------------------------------------------------
# The control tables

# id suffix, label, param, x, y, standard dot (level knobs)
VOICE_KNOBS = [
    ("ac_level", "AC LEVEL", 141.72, 62.45),
    ("bd_level", "BD LEVEL", 170.29, 62.58),
    ("bd_tone", "BD TONE", 170.74, 94.49),
    ("bd_decay", "BD DECAY", 171.14, 126.03),
    ("sd_level", "SD LEVEL", 198.82, 62.84),
    ("sd_tone", "SD TONE", 199.16, 94.65),
    ("sd_snappy", "SD SNAPPY", 199.38, 126.25),
    ("lt_level", "LT LEVEL", 227.34, 62.95),
    ("lt_tuning", "LT TUNING", 227.69, 94.72),
    ("mt_level", "MT LEVEL", 255.48, 62.96),
    ("mt_tuning", "MT TUNING", 255.71, 94.82),
    ("ht_level", "HT LEVEL", 283.81, 63.12),
    ("ht_tuning", "HT TUNING", 283.92, 94.77),
    ("rs_level", "RS LEVEL", 312.4, 62.9),
    ("cp_level", "CP LEVEL", 340.94, 62.73),
    ("cb_level", "CB LEVEL", 369.47, 62.7),
    ("cy_level", "CY LEVEL", 397.99, 62.61),
    ("cy_tone", "CY TONE", 398.14, 94.36),
    ("cy_decay", "CY DECAY", 398.06, 126.18),
    ("oh_level", "OH LEVEL", 426.41, 62.51),
    ("oh_decay", "OH DECAY", 426.72, 126.23),
    ("ch_level", "CH LEVEL", 454.78, 62.6),
]
VOICE_COLUMNS = ["ac", "bd", "sd", "lt", "mt", "ht", "rs", "cp", "cb", "cy", "oh", "ch"]

FINE = dict(x=109.44, y=171.36, d=18.78, knob_d=12.5, r=8.74)
VOLUME = dict(x=450.51, y=173.79, d=26.59, knob_d=21, cap_d=15, r=12.8)
VOLUME_LABELS = ["MIN", "1", "2", "3", "4", "5", "6", "7", "8", "9", "MAX"]

TICKS = {"r_inner": 5.8, "r_outer": 7.8, "tick_w": 0.45}
STANDARD_DOT = {"angle_deg": 75, "r": 7.3, "d": 1.2}

STEP_KEYS = [
    (134.64, 250.35), (154.02, 250.35), (173.07, 250.26), (191.78, 250.32),
    (210.63, 250.16), (229.59, 250.37), (248.45, 250.24), (267.56, 250.3),
    (286.12, 250.43), (304.93, 250.49), (324.33, 250.72), (343.26, 250.91),
    (362.42, 251.05), (381.49, 251.18), (400.67, 251.18), (419.68, 251.14),
]
STEP_KEY_COLOURS = ["key_red", "key_orange", "key_yellow", "key_cream"]
STEP_LED_DY = -8.45

SLIDE_SWITCHES = [
    # id, label, param, x, y, w, h, corner_r, slider (w, h, ridges), positions (label, offset)
    ("switch_lc_lt", "LC / LT", "lc_switch", 227.89, 136.74, 5.8, 12.1, 1.2, (3.6, 7.6, 8), [("LC", -1.2), ("LT", 1.2)]),
    ("switch_mc_mt", "MC / MT", "mc_switch", 255.94, 136.8, 5.8, 12.1, 1.2, (3.6, 7.6, 8), [("MC", -1.2), ("MT", 1.2)]),
    ("switch_hc_ht", "HC / HT", "hc_switch", 284.0, 136.82, 5.8, 12.1, 1.2, (3.6, 7.6, 8), [("HC", -1.2), ("HT", 1.2)]),
    ("switch_cl_rs", "CL / RS", "cl_switch", 312.21, 136.82, 5.8, 12.1, 1.2, (3.6, 7.6, 8), [("CL", -1.2), ("RS", 1.2)]),
    ("switch_ma_cp", "MA / CP", "ma_switch", 340.67, 136.79, 5.79, 12.1, 1.2, (3.6, 7.6, 8), [("MA", -1.2), ("CP", 1.2)]),
    ("switch_prescale", "PRE-SCALE", "prescale", 110.7, 215.44, 6.47, 19.12, 0.8, (5.0, 7.0, 6),
     [("1", -6.05), ("2", -2.02), ("3", 2.01), ("4", 6.04)]),
]

LEVER_SWITCHES = [
    # id, label, param, x, y, w, h, corner_r, lever d, positions (label, dx)
    ("lever_basic_variation", "BASIC-VARIATION", "variation", 68.64, 210.38, 20.81, 7.55, 3.7, 5.0,
     [("A", -7.64), ("AB", -0.08), ("B", 7.23)]),
    ("lever_if_variation", "I/F-VARIATION", "ifvariation", 450.79, 210.78, 13.59, 7.57, 3.7, 4.8,
     [("A", -3.98), ("B", 3.33)]),
]

ROTARY_SWITCHES = [
    ("switch_mode", "MODE", "mode", 58.96, 75.72, 26.9,
     [("PATTERN CLEAR", -75), ("1st PART", -45), ("2nd PART", -15), ("MANUAL PLAY", 15), ("PLAY", 45), ("COMPOSE", 75)]),
    ("switch_instrument", "INSTRUMENT-SELECT", "instrument", 104.4, 76.18, 26.96,
     [("1 AC", -165), ("2 BD", -135), ("3 SD", -105), ("4 LT", -75), ("5 MT", -45), ("6 HT", -15),
      ("7 RS", 15), ("8 CP", 45), ("9 CB", 75), ("10 CY", 105), ("11 OH", 135), ("12 CH", 165)]),
    ("switch_autofill", "AUTO FILL IN", "autofill", 104.65, 117.29, 27.4,
     [("MANUAL", -75), ("16 measures", -45), ("12 measures", -15), ("8 measures", 15), ("4 measures", 45), ("2 measures", 75)]),
]

DIAL = dict(x=64.75, y=160.9, d=58.5, ring_outer_d=58.5, ring_inner_d=48.3, digit_r=26.7, digit_cap=2.95,
            dots_r=23.0, dots_d=0.8, dots_count=41, dots_start=-150, dots_step=7.5)

POWER = dict(x=55.45, y=30.0, w=14.2, h=9.8)

LEDS_OTHER = [
    ("led_variation_a", 61.15, 226.35, "led_unlit_window", "variation"),
    ("led_variation_b", 76.0, 226.6, "led_unlit_window", "variation"),
]
LEDS_PART = [
    ("led_part_1st", 110.38, 243.3),
    ("led_part_2nd", 110.3, 258.0),
]

# The four brand-mark places: the slots of the blank artwork template.
LOGOS = [
    ("logo_roland", "Roland", "roland", 330.80, 411.20, 31.50, 43.70),
    ("logo_rhythm_composer", "Rhythm Composer", "rhythm_composer", 262.40, 367.30, 165.60, 179.00),
    ("logo_vo808", "TR-808", "vo808", 381.50, 412.20, 168.80, 175.80),
    ("logo_computer_controlled", "Computer Controlled", "computer_controlled", 350.60, 412.10, 179.90, 187.35),
]

# ---------------------------------------------------------------------------------------
# The rear panel

REAR_LAYOUT = {
    "face_x": 28.8, "face_h": 63.0, "lip_h": 11.0,
    "box_x": [48.6, 89.4, 295.6, 352.8, 391.7, 447.9],
    "box_top": 15.6, "box_rule": 22.0, "box_bottom": 50.9,
    "title_y": 18.5, "above_y": 24.9, "below_y": 47.9,
    "screws": [[52.2, 36.9, 4.0, "chrome"], [429.7, 56.9, 3.2, "dark"], [252.2, 56.9, 3.2, "dark"],
               [76.6, 56.9, 3.2, "dark"], [75.5, 27.2, 1.7, "dark"], [75.5, 47.0, 1.7, "dark"]],
}

JACK = "6.3 mm mono jack socket"
REAR_ITEMS = [
    # id, label, kind, x, y, w, h, below, below_w, above
    ("rear_master_out_hi", "MASTER OUT HI", JACK, 449.9, 36.2, 16.0, 16.0, "HI", None, None),
    ("rear_master_out_lo", "MASTER OUT LO", JACK, 430.8, 36.2, 16.0, 16.0, "LO", None, None),
    ("rear_out_ch", "MULTI OUT CH", JACK, 409.1, 36.2, 16.0, 16.0, "CH", None, None),
    ("rear_out_oh", "MULTI OUT OH", JACK, 390.2, 36.2, 16.0, 16.0, "OH", None, None),
    ("rear_out_cy", "MULTI OUT CY", JACK, 371.1, 36.2, 16.0, 16.0, "CY", None, None),
    ("rear_out_cb", "MULTI OUT CB", JACK, 352.3, 36.2, 16.0, 16.0, "CB", None, None),
    ("rear_out_cp", "MULTI OUT CP/MA", JACK, 333.3, 36.2, 16.0, 16.0, "CP", None, "MA"),
    ("rear_out_rs", "MULTI OUT RS/CL", JACK, 314.8, 36.2, 16.0, 16.0, "RS", None, "CL"),
    ("rear_out_ht", "MULTI OUT HT/HC", JACK, 296.1, 36.2, 16.0, 16.0, "HT", None, "HC"),
    ("rear_out_mt", "MULTI OUT MT/MC", JACK, 277.7, 36.2, 16.0, 16.0, "MT", None, "MC"),
    ("rear_out_lt", "MULTI OUT LT/LC", JACK, 259.3, 36.2, 16.0, 16.0, "LT", None, "LC"),
    ("rear_out_sd", "MULTI OUT SD", JACK, 240.7, 36.2, 16.0, 16.0, "SD", None, None),
    ("rear_out_bd", "MULTI OUT BD", JACK, 222.3, 36.2, 16.0, 16.0, "BD", None, None),
    ("rear_trig_cb", "TRIGGER OUT CB", JACK, 201.6, 36.2, 16.0, 16.0, "CB", None, None),
    ("rear_trig_cp", "TRIGGER OUT CP", JACK, 182.9, 36.2, 16.0, 16.0, "CP", None, None),
    ("rear_trig_ac", "TRIGGER OUT AC", JACK, 164.4, 36.2, 16.0, 16.0, "AC", None, None),
    ("rear_pedal_start_stop", "PEDAL SW START/STOP", JACK, 143.4, 36.2, 16.0, 16.0, "START/STOP", 18, None),
    ("rear_pedal_fill_in", "PEDAL SW FILL-IN", JACK, 125.1, 36.2, 16.0, 16.0, "FILL-IN", 11.9, None),
    ("rear_sync_din", "SYNC", "5-pin DIN socket", 97.2, 37.1, 27.9, 15.1, None, None, None),
    ("rear_sync_switch", "SYNC INPUT/OUTPUT", "two-position slide switch", 75.5, 36.4, 5.5, 12.4, None, None, None),
]
REAR_GROUPS = [
    ("MASTER OUT", ["rear_master_out_hi", "rear_master_out_lo"], "the mixed output at two levels"),
    ("MULTI OUT", ["rear_out_ch", "rear_out_oh", "rear_out_cy", "rear_out_cb", "rear_out_cp", "rear_out_rs",
                   "rear_out_ht", "rear_out_mt", "rear_out_lt", "rear_out_sd", "rear_out_bd"],
     "one output per voice"),
    ("TRIGGER OUT", ["rear_trig_cb", "rear_trig_cp", "rear_trig_ac"], "trigger pulses"),
    ("PEDAL SW", ["rear_pedal_start_stop", "rear_pedal_fill_in"], "foot switch inputs"),
    ("SYNC", ["rear_sync_din", "rear_sync_switch"], "DIN sync socket and its direction switch"),
]


# ---------------------------------------------------------------------------------------
# Element builders

class Panel:
    def __init__(self):
        self.by_type = {t: [] for t in TYPE_ORDER}
        self.by_id = {}

    def add(self, kind, ident, x, y, bbox, colour=None, note=None, w=True, **keys):
        e = {"id": ident, "type": kind, "x": num(x), "y": num(y), "bbox": [num(v) for v in bbox],
             "nx": num(x / PANEL_W, 4), "ny": num(y / PANEL_H, 4)}
        if w:
            e["w"] = num(bbox[2] - bbox[0])
            e["h"] = num(bbox[3] - bbox[1])
        if colour is not None:
            e["colour"] = colour
        e.update(keys)
        if note is not None:
            e["note"] = note
        assert ident not in self.by_id, ident
        self.by_type[kind].append(e)
        self.by_id[ident] = e
        return e

    def rect(self, kind, ident, x0, y0, x1, y1, colour, note=None, **keys):
        return self.add(kind, ident, (x0 + x1) / 2, (y0 + y1) / 2, [x0, y0, x1, y1], colour, note, **keys)

    def poly(self, kind, ident, points, colour, note=None, closed=None, **keys):
        points = [[num(p[0]), num(p[1])] for p in points]
        b = box_of_points(points)
        extra = {"points": points}
        if closed is not None:
            extra["closed"] = closed
        extra.update(keys)
        return self.add(kind, ident, (b[0] + b[2]) / 2, (b[1] + b[3]) / 2, b, colour, note, **extra)

    def line(self, ident, points, colour="rule_frame", stroke=0.3, note=None, **keys):
        return self.poly("line", ident, points, colour, note, stroke=stroke, **keys)

    def text(self, ident, label, x, y, cap, font, colour="print_white", width=None, note=None, **keys):
        w = width if width is not None else text_width(label, cap, "bold" in font.lower())
        return self.add("text", ident, x, y, box_of(x, y, w, cap), colour, note,
                        label=label, cap_h=cap, font=font, **keys)

    def symbol(self, ident, label, x, y, colour, note=None, d=None, **keys):
        if d is not None:
            return self.add("symbol", ident, x, y, box_of(x, y, d, d), colour, note, w=False,
                            label=label, d=d, **keys)
        return self.add("symbol", ident, x, y, keys.pop("bbox"), colour, note, label=label, **keys)

    def elements(self):
        out = []
        for t in TYPE_ORDER:
            out.extend(self.by_type[t])
        return out


TYPE_ORDER = ["case", "region", "line", "fill", "symbol", "text", "button", "outline_box", "rotary_switch",
              "label_box", "key", "dial", "knob", "slide_switch", "logo", "lever_switch", "led"]

MEDIUM_CAPS = "Helvetica Medium, caps"
BOLD_CAPS = "Helvetica Bold, caps"
FIGURES = "Helvetica Medium, figures"
FIGURES_LARGE = "Helvetica Medium, figures (large)"
BOLD_FIGURES = "Helvetica Bold, figures"
ORDINAL = "Helvetica Medium (lowercase ordinal)"
PLATE_FONT = "bold grotesque small caps (Helvetica Bold style)"


# Advance widths of the legends' grotesque, in ems (capitals are 0.718 em tall).
ADVANCE_EM = dict(
    zip("ABCDEFGHIJKLMNOPQRSTUVWXYZ", [0.667, 0.667, 0.722, 0.722, 0.667, 0.611, 0.778, 0.722, 0.278, 0.5, 0.667,
                                       0.556, 0.833, 0.722, 0.778, 0.667, 0.778, 0.722, 0.667, 0.611, 0.722, 0.667,
                                       0.944, 0.667, 0.667, 0.611]),
    **dict(zip("abcdefghijklmnopqrstuvwxyz", [0.556, 0.556, 0.5, 0.556, 0.556, 0.278, 0.556, 0.556, 0.222, 0.222, 0.5,
                                              0.222, 0.833, 0.556, 0.556, 0.556, 0.556, 0.333, 0.5, 0.278, 0.556, 0.5,
                                              0.722, 0.5, 0.5, 0.5])),
    **{d: 0.556 for d in "0123456789"},
    **{" ": 0.278, "\u2009": 0.14, "-": 0.333, "\u2013": 0.556, "/": 0.278, ".": 0.278, "'": 0.191})
CAP_EM = 0.718
BEARINGS_EM = 0.1   # the blank on both sides of a line's first and last glyph


def text_width(label, cap, bold=False):
    """A legend's ink width: the drawing fits the glyphs into this box, so it is the
    natural width of the face the legends stand in for (bold faces run a little wider)."""
    em = sum(ADVANCE_EM.get(ch, 0.6) for ch in label) - (BEARINGS_EM if len(label) > 1 else 0.0)
    # A figure one stands narrow on its wide, tabular advance.
    if len(label) > 1 and label.isdigit():
        em -= 0.11 * ((label[0] == "1") + (label[-1] == "1"))
    if len(label) == 1:
        em *= 0.8
    return num(em / CAP_EM * cap * (1.04 if bold else 1.0), 2)


# ---------------------------------------------------------------------------------------
# The panel

def build_frame(p):
    p.poly("case", "case_outline", [[0, 0], [PANEL_W, 0], [PANEL_W, PANEL_H], [0, PANEL_H]], "case_black",
           "the outline of the case", closed=True)
    p.poly("region", "cheek_left", [[0, 0], [21.7, 0], [21.7, PANEL_H], [0, PANEL_H]], "cheek",
           "left side cheek, up to the top plate's left edge", closed=True)
    p.poly("region", "cheek_right", [[485.6, 0], [PANEL_W, 0], [PANEL_W, PANEL_H], [485.6, PANEL_H]], "cheek",
           "right side cheek, from the top plate's right edge", closed=True)
    p.rect("region", "panel_plate", 21.7, 0.0, 485.6, 292.0, "panel_upper", "the top plate")
    p.line("cheek_left_edge", [[21.7, 0], [21.7, PANEL_H]], "cheek_edge", 0.4)
    p.line("cheek_right_edge", [[485.6, 0], [485.6, PANEL_H]], "cheek_edge", 0.4)

    p.poly("fill", "gap_left", [[21.7, 0], [23.2, 0], [23.2, 292.0], [21.7, 292.0]], "gap_black", closed=True)
    p.poly("fill", "gap_right", [[484.1, 0], [485.6, 0], [485.6, 292.0], [484.1, 292.0]], "gap_black", closed=True)
    p.rect("fill", "rear_bend", 23.2, 0.0, 484.1, 3.5, "rear_bend", "the plate's bend at the rear edge")
    p.rect("fill", "lower_ground", 23.2, 190.2, 484.1, 290.0, "panel_lower", "the ground of the key section")
    p.poly("fill", "front_lip", [[21.7, 290.0], [485.6, 290.0], [485.6, PANEL_H], [21.7, PANEL_H]], "front_lip",
           "the lip along the front edge", closed=True)


def build_upper_left(p):
    # POWER with its bezel, legends and the two glyphs that show the button's states.
    p.rect("fill", "power_bezel", POWER["x"] - 9.0, POWER["y"] - 7.4, POWER["x"] + 9.0, POWER["y"] + 7.4,
           "power_bezel", corner_r=1.5)
    p.text("label_power", "POWER", POWER["x"], 19.6, 2.2, MEDIUM_CAPS)
    p.text("label_on", "ON", 70.0, 26.9, 1.8, MEDIUM_CAPS)
    p.text("label_off", "OFF", 70.4, 33.1, 1.8, MEDIUM_CAPS)
    p.symbol("glyph_on", "button_pressed (low flat bar on a base line)", 76.6, 26.9, "print_white",
             bbox=[75.0, 25.5, 78.2, 28.3])
    p.symbol("glyph_off", "button_raised (tall block on a base line)", 76.6, 33.1, "print_white",
             bbox=[75.0, 31.7, 78.2, 34.5])
    p.line("line_pw_left_frame", [[28.0, 12.0], [28.0, 46.5], [126.0, 46.5]], "rule_frame", 0.3)
    p.line("line_pw_to_instsel", [[84.0, 12.0], [84.0, 40.0]], "rule_frame", 0.3)


def build_mode_block(p):
    # Legends of the MODE switch; the dots are the switch positions' own.
    cream, orange = "print_cream", "print_orange"
    p.text("label_pattern_write", "PATTERN WRITE", 46.6, 51.0, 1.6, BOLD_CAPS, cream)
    p.text("label_pattern_clear", "PATTERN CLEAR", 38.9, 75.9, 1.5, BOLD_CAPS, cream)
    p.text("label_instrument_select", "INSTRUMENT–SELECT", 104.4, 50.4, 1.9, MEDIUM_CAPS)
    p.text("label_rhythm_track", "RHYTHM TRACK", 67.9, 51.0, 1.6, BOLD_CAPS, cream)
    p.text("label_manual", "MANUAL", 64.9, 55.3, 1.6, BOLD_CAPS, cream)
    p.text("label_manual_play_play", "PLAY", 64.9, 58.1, 1.6, BOLD_CAPS, cream)
    p.text("label_2nd", "2nd", 54.0, 55.3, 1.6, 'Helvetica Bold (lowercase "nd")', cream)
    p.text("label_2nd_part", "PART", 54.0, 58.1, 1.6, BOLD_CAPS, cream)
    p.text("label_1st", "1st", 44.9, 58.3, 1.6, 'Helvetica Bold (lowercase "st")', cream)
    p.text("label_1st_part", "PART", 44.9, 61.1, 1.6, BOLD_CAPS, cream)
    p.text("label_play", "PLAY", 74.4, 61.6, 1.7, BOLD_CAPS, orange)
    p.text("label_com", "COM-", 77.0, 67.9, 1.6, BOLD_CAPS, orange)
    p.text("label_pose", "POSE", 77.0, 70.7, 1.6, BOLD_CAPS, orange)
    p.text("label_step", "STEP", 40.4, 80.0, 1.5, BOLD_CAPS)
    p.text("label_number", "NUMBER", 40.4, 82.7, 1.5, BOLD_CAPS)
    p.text("label_pre", "PRE-", 40.4, 87.4, 1.5, MEDIUM_CAPS)
    p.text("label_scale", "SCALE", 40.4, 90.1, 1.5, MEDIUM_CAPS)
    p.text("label_track", "TRACK", 76.0, 78.6, 1.5, BOLD_CAPS, orange)
    p.text("label_track_clear", "CLEAR", 76.0, 81.3, 1.5, BOLD_CAPS, orange)
    # Lines: leaders from the legends to their dots and the frame of the block.
    p.line("line_part_bracket_stem", [[106.4, 250.65], [104.4, 250.65]], "print_white", 0.3)
    p.line("line_part_bracket", [[108.4, 243.3], [106.4, 243.3], [106.4, 258.0], [108.4, 258.0]], "print_white", 0.3)
    p.line("line_mode_to_pclear", [[45.97, 72.9], [45.97, 74.3]], "print_cream", 0.3)
    p.line("line_pclear_to_clear", [[31.0, 77.5], [31.0, 104.6], [53.9, 104.6]], "print_cream", 0.3)
    p.line("line_rt_play_compose", [[74.4, 63.0], [77.0, 66.6]], "print_orange", 0.3)
    p.line("line_play_leader", [[69.6, 65.3], [72.6, 62.8]], "print_orange", 0.3)
    p.line("line_track_clear", [[72.9, 73.1], [74.6, 77.5]], "print_orange", 0.3)
    p.line("line_manual_play_leader", [[62.8, 61.8], [63.6, 59.4]], "print_cream", 0.3)


def build_rules(p):
    left, right, top, mid = 127.5, 469.0, 46.5, 155.0
    p.line("rule_top", [[left, top], [right, top]], "rule_top", 0.5)
    p.line("rule_mid", [[left, mid], [right, mid]], "rule_mid", 0.4)
    xs = [k[2] for k in VOICE_KNOBS if k[0].endswith("_level")]
    bounds = [left] + [(a + b) / 2 for a, b in zip(xs, xs[1:])] + [right]
    names = ["rule_col_left_frame"] + [f"rule_col_{a}_{b}" for a, b in zip(VOICE_COLUMNS, VOICE_COLUMNS[1:])] \
        + ["rule_col_right_frame"]
    for name, x in zip(names, bounds):
        p.line(name, [[x, top], [x, mid]], "rule_col", 0.35)


def build_lower_lines(p):
    p.line("rule_mode_frame", [[28.0, 46.5], [28.0, 96.0]], "rule_frame", 0.3)
    p.line("rule_rhythm_composer", [[135.0, 172.3], [258.4, 172.3]], "print_white", 0.6,
           note="runs up to the Rhythm Composer mark; drawn only with that artwork", with_logo=True)
    p.line("rule_basic_variation", [[57.0, 204.6], [80.3, 204.6]], "print_dark_on_grey", 0.3)
    p.line("rule_key_start_stop", [[68.56, 245.6], [68.56, 255.4]], "print_dark_on_key", 0.35, on="key_start_stop")
    p.line("rule_if_variation", [[442.0, 205.0], [459.6, 205.0]], "print_dark_on_grey", 0.3)
    p.line("rule_intro_set", [[442.0, 228.4], [459.6, 228.4]], "print_dark_on_grey", 0.3)


def build_prescale(p):
    x, y = 110.7, 215.44
    for i, (label, off) in enumerate([("1", -6.05), ("2", -2.02), ("3", 2.01), ("4", 6.04)], 1):
        p.line(f"line_prescale_{i}", [[114.3, y + off], [115.5, y + off]], "print_white", 0.25)
    p.text("label_prescale", "PRE–SCALE", x, 203.4, 1.8, MEDIUM_CAPS)
    for i, (label, off) in enumerate([("1", -6.05), ("2", -2.02), ("3", 2.01), ("4", 6.04)], 1):
        p.text(f"label_prescale_{i}", label, 116.9, y + off, 1.6, FIGURES)


# Step-bar rows: the grouping of the 16 steps that each row shows, the note symbols on it.
BAR_ROWS = [
    (1, [(1, 3), (4, 6), (7, 9), (10, 12), (13, 15), (16, 16)], list(range(1, 17)), True),
    (2, [(1, 6), (7, 12), (13, 16)], [1, 3, 5, 7, 9, 11, 13, 15], True),
    (3, [(1, 4), (5, 8), (9, 12), (13, 16)], [1, 5, 9, 13], False),
    (4, [(1, 8), (9, 16)], [1, 9], False),
]
BAR_TOP = 204.0
BAR_H = 5.2
BAR_PITCH = 6.3
KEY_W = 13.3
# The notes on a bar: stem height, and the head's centre below the bar's top edge and
# left of the key's centre; the slurs end just above the stems' tops.
NOTE_SIZE = 3.0
NOTE_HEAD_Y = 4.1
NOTE_HEAD_DX = -0.55
ARC_END_Y = 0.9
ARC_RISE = 0.5


def note_stem_x(key_x):
    """The x of a note's stem: the head's centre plus 0.189 of the note's height."""
    return key_x + NOTE_HEAD_DX + 0.189 * NOTE_SIZE


def bar_y(row):
    return BAR_TOP + (row - 1) * BAR_PITCH


def build_step_area(p):
    kx = [k[0] for k in STEP_KEYS]
    # Arcs: slurs over each group of notes of rows 1 and 2, clear of the stems' tops; the
    # lone last step of row 1 gets a stub that runs on to the right.
    arcs = [("arc_r1_1_3", 1, 1, 3), ("arc_r1_4_6", 1, 4, 6), ("arc_r1_7_9", 1, 7, 9), ("arc_r1_10_12", 1, 10, 12),
            ("arc_r1_13_15", 1, 13, 15), ("arc_r1_16_stub", 1, 16, 16), ("arc_r2_1_5", 2, 1, 5),
            ("arc_r2_7_11", 2, 7, 11), ("arc_r2_13_15_run", 2, 13, 15)]
    for name, row, a, b in arcs:
        x0 = note_stem_x(kx[a - 1]) - 0.4
        x1 = note_stem_x(kx[b - 1]) + (0.4 if b > a else 4.0)
        y = bar_y(row)
        pts = [[x0 + (x1 - x0) * t / 8, y + ARC_END_Y - ARC_RISE * math.sin(math.pi * t / 8)] for t in range(9)]
        p.line(name, pts, "print_dark_on_bar", 0.25, curve=True)

    # Bars with their notes.
    for row, groups, _, _ in BAR_ROWS:
        y0 = bar_y(row)
        for a, b in groups:
            name = f"bar_r{row}_{a}" if a == b else f"bar_r{row}_{a}_{b}"
            p.rect("fill", name, kx[a - 1] - KEY_W / 2, y0, kx[b - 1] + KEY_W / 2, y0 + BAR_H, "prescale_bar",
                   corner_r=0.6, row=row, steps=f"{a}-{b}" if a != b else f"{a}")
    p.rect("fill", "tag_step_no", 112.6, 230.6, 126.8, 234.6, "tag_dark", label="STEP NO")
    p.rect("fill", "key_window", 125.6, 236.8, 428.6, 264.0, "key_window",
           "the window the sixteen step keys sit in", corner_r=1.0)
    return kx


def build_screws(p):
    screws = [("screw_rear_1", 35.0, 8.6), ("screw_power_top", POWER["x"], 13.4),
              ("screw_power_bottom", POWER["x"], 42.4), ("screw_rear_2", 140.0, 8.6), ("screw_rear_3", 254.0, 8.6),
              ("screw_rear_4", 368.0, 8.6), ("screw_rear_5", 473.0, 8.6), ("screw_side_left", 10.85, 152.5),
              ("screw_side_right", 496.8, 152.5), ("screw_mid_fine", 124.0, 160.6), ("screw_mid_mt", 255.6, 161.0),
              ("screw_mid_cy", 398.0, 161.0), ("screw_mid_right", 476.0, 161.0), ("screw_front_1", 100.0, 284.6),
              ("screw_front_2", 254.0, 284.6), ("screw_front_3", 408.0, 284.6)]
    for name, x, y in screws:
        p.symbol(name, "screw", x, y, "screw", d=3.6)


def rotary_positions(ident, x, y, d, table):
    positions = []
    for value, (label, angle) in enumerate(table):
        positions.append({"label": label, "value": value, "angle_deg": angle, "dot": polar(x, y, d / 2, angle)})
    return positions


def build_rotary(p):
    elements = {}
    for ident, label, param, x, y, d, table in ROTARY_SWITCHES:
        positions = rotary_positions(ident, x, y, d, table)
        elements[ident] = (x, y, d, positions, label, param, table)
    return elements


def add_rotary_switches(p, rotary):
    for ident, (x, y, d, positions, label, param, table) in rotary.items():
        keys = dict(label=label, param=param, d=d, knob_d=21, cap_d=15, knob_style="n128",
                    pointer_colour="pointer_red", positions=positions)
        angles = [t[1] for t in table]
        if ident != "switch_instrument":
            keys["dot_d"] = 1.0
        if ident == "switch_mode":
            keys["dot_colour"] = "print_white"
        keys["rotation"] = {"min_deg": min(angles), "max_deg": max(angles), "step_deg": 30, "zero": "up",
                            "clockwise_positive": True}
        p.add("rotary_switch", ident, x, y, box_of(x, y, d, d), "knob_black",
              "centre, diameter and position angles from the control table; dots on the scale diameter", **keys)


def build_rotary_prints(p, rotary):
    # MODE and AUTO FILL IN: the printed dot of every position, at the position's "dot".
    for ident, prefix, names in [("switch_mode", "dot_mode_", ["pattern_clear", "part1", "part2", "manual_play", "play",
                                                                 "compose"]),
                                 ("switch_autofill", "dot_autofill_", ["manual", "16", "12", "8", "4", "2"])]:
        positions = rotary[ident][3]
        for name, pos in zip(names, positions):
            p.symbol(prefix + name, "dot", pos["dot"][0], pos["dot"][1], "print_white", d=1.0)

    # INSTRUMENT-SELECT: numbers at 16.4 mm and label boxes at 20.6 mm from the shaft.
    x, y, d, positions, _, _, table = rotary["switch_instrument"]
    for i, pos in enumerate(positions, 1):
        pos["number"] = polar(x, y, 16.4, pos["angle_deg"])
        pos["box"] = "ibox_" + VOICE_COLUMNS[i - 1]
    for i, pos in enumerate(positions, 1):
        nx, ny = pos["number"]
        p.text(f"inum_{i}", str(i), nx, ny, 1.7, FIGURES)

    # AUTO FILL IN legends at 18.2 mm (MANUAL further out: it is wider).
    x, y, d, positions, _, _, _ = rotary["switch_autofill"]
    names = [("label_autofill_manual", "MANUAL", MEDIUM_CAPS, 20.0), ("label_autofill_16", "16", FIGURES, 17.6),
             ("label_autofill_12", "12", FIGURES, 17.6), ("label_autofill_8", "8", FIGURES, 17.6),
             ("label_autofill_4", "4", FIGURES, 17.6), ("label_autofill_2", "2", FIGURES, 17.6)]
    for (ident, label, font, r), pos in zip(names, positions):
        lx, ly = polar(x, y, r, pos["angle_deg"])
        p.text(ident, label, lx, ly, 1.7, font)
        pos["legend"] = ident
    p.text("label_measures", "MEASURES", x, 131.4, 1.5, "Helvetica Medium, caps (small)")
    p.text("label_auto_fill_in", "AUTO FILL IN", x, 135.2, 1.9, MEDIUM_CAPS)


def build_dial(p):
    x, y = DIAL["x"], DIAL["y"]
    digits = []
    for i in range(11):
        angle = -150 + 30 * i
        cx, cy = polar(x, y, DIAL["digit_r"], angle)
        w = text_width(str(i), DIAL["digit_cap"])
        digits.append({"label": str(i), "angle_deg": angle, "x": cx, "y": cy,
                       "bbox": box_of(cx, cy, w, DIAL["digit_cap"]), "cap_h": DIAL["digit_cap"]})
    p.text("label_tempo", "TEMPO", x, 128.2, 2.2, MEDIUM_CAPS)
    p.text("label_slow", "SLOW", 36.8, 186.6, 1.8, MEDIUM_CAPS)
    p.text("label_fast", "FAST", 92.7, 186.6, 1.8, MEDIUM_CAPS)
    return digits


def add_dial(p, digits):
    x, y = DIAL["x"], DIAL["y"]
    p.add("dial", "dial_tempo", x, y, box_of(x, y, DIAL["d"], DIAL["d"]), None,
          "centre and ring from the control table; digits on the ring, 41 dots inside it",
          label="TEMPO", param="tempo", d=DIAL["d"], ring_outer_d=DIAL["ring_outer_d"],
          ring_inner_d=DIAL["ring_inner_d"], ring_colour="dial_ring", digit_colour="print_dark_on_grey",
          digit_font=FIGURES, digits=digits, digit_r=DIAL["digit_r"],
          dots={"count": DIAL["dots_count"], "r": DIAL["dots_r"], "d": DIAL["dots_d"], "start_deg": DIAL["dots_start"],
                "step_deg": DIAL["dots_step"], "colour": "print_white"},
          knob={"knob_d": 40.0, "cap_d": 32.0, "knob_style": "n165", "colour": "knob_black",
                "pointer_colour": "pointer_red"},
          rotation={"min_deg": -150, "max_deg": 150, "zero": "up", "clockwise_positive": True, "detents": 41})


def knob_rotation():
    return {"min_deg": -150, "max_deg": 150, "zero": "up", "clockwise_positive": True}


def build_knob_prints(p):
    # FINE: eleven dots at 8.74 mm, the middle one larger.
    fine_points = [polar(FINE["x"], FINE["y"], FINE["r"], -150 + 30 * i) for i in range(11)]
    for i, pt in enumerate(fine_points):
        p.symbol(f"dot_fine_{i}", "dot", pt[0], pt[1], "print_white", d=1.3 if i == 5 else 0.9)
    p.text("label_fine", "FINE", FINE["x"], 159.8, 2.0, MEDIUM_CAPS)

    # The voice knobs' standard-level dots and legends.
    for suffix, label, x, y in VOICE_KNOBS:
        if suffix.endswith("_level"):
            sx, sy = polar(x, y, STANDARD_DOT["r"], STANDARD_DOT["angle_deg"])
            p.symbol(f"dot_{suffix}_standard", "dot", sx, sy, "print_orange", d=STANDARD_DOT["d"])

    # MASTER VOLUME: eleven dots at 12.8 mm with numbers outside them.
    vol_labels = []
    for i, text in enumerate(VOLUME_LABELS):
        angle = -150 + 30 * i
        dot = polar(VOLUME["x"], VOLUME["y"], VOLUME["r"], angle)
        vol_labels.append({"angle_deg": angle, "label": text, "dot": dot})
        p.symbol(f"dot_volume_{i}", "dot", dot[0], dot[1], "print_white", d=1.0)

    for suffix, label, x, y in VOICE_KNOBS:
        p.text(f"label_{suffix}", label.split(" ", 1)[1], x, y + 9.0, 1.9, MEDIUM_CAPS)
    for i, text in enumerate(VOLUME_LABELS):
        angle = -150 + 30 * i
        r = 16.0
        lx, ly = polar(VOLUME["x"], VOLUME["y"], r, angle)
        ident = "label_volume_" + (text.lower() if not text.isdigit() else text)
        p.text(ident, text, lx, ly, 1.7, MEDIUM_CAPS if not text.isdigit() else FIGURES)
    p.text("label_master_volume", "MASTER VOLUME", VOLUME["x"], 191.6, 2.0, MEDIUM_CAPS)
    return fine_points, vol_labels


def add_knobs(p, fine_points, vol_labels):
    p.add("knob", "knob_fine", FINE["x"], FINE["y"], box_of(FINE["x"], FINE["y"], FINE["d"], FINE["d"]), "knob_black",
          "centre and sizes from the control table; scale dots at 8.74 mm",
          label="FINE", param="fine", d=FINE["d"], knob_d=FINE["knob_d"], cap_d=None, knob_style="n127",
          pointer_colour="pointer_red", rotation=knob_rotation(),
          scale={"type": "dots", "count": 11, "step_deg": 30, "colour": "print_white", "r": FINE["r"], "dot_d": 0.9,
                 "top_dot_d": 1.3, "points": fine_points})
    for n, (suffix, label, x, y) in enumerate(VOICE_KNOBS):
        level = suffix.endswith("_level")
        keys = dict(label=label, param=suffix, d=15.6, knob_d=11, cap_d=5.2, knob_style="small_knurled_insert",
                    cap_colour="insert_orange" if level else "insert_white", height=12.0,
                    column=suffix.split("_")[0], rotation=knob_rotation(),
                    scale=dict({"type": "ticks", "count": 11, "step_deg": 30, "colour": "print_light"}, **TICKS))
        if level:
            keys["standard_dot"] = dict(STANDARD_DOT, colour="print_orange")
        p.add("knob", "knob_" + suffix, x, y, box_of(x, y, 15.6, 15.6), "knob_black",
              "centre and sizes from the control table", **keys)
    p.add("knob", "knob_volume", VOLUME["x"], VOLUME["y"], box_of(VOLUME["x"], VOLUME["y"], VOLUME["d"], VOLUME["d"]),
          "knob_black", "centre and sizes from the control table; dots at 12.8 mm, numbers outside them",
          label="MASTER VOLUME", param="volume", d=VOLUME["d"], knob_d=VOLUME["knob_d"], cap_d=VOLUME["cap_d"],
          knob_style="n128", pointer_colour="pointer_red", rotation=knob_rotation(),
          scale={"type": "dots", "count": 11, "step_deg": 30, "colour": "print_white", "r": VOLUME["r"],
                 "dot_d": 1.0, "labels": vol_labels})


def build_variation_texts(p):
    grey = "print_dark_on_grey"
    p.text("label_basic_variation", "BASIC–VARIATION", 68.64, 201.9, 1.9, MEDIUM_CAPS, grey)
    bv = LEVER_SWITCHES[0]
    for ident, (label, dx) in zip(["label_bv_a", "label_bv_ab", "label_bv_b"], bv[9]):
        p.text(ident, label, bv[3] + dx, 216.4, 1.9, MEDIUM_CAPS, grey)
    p.text("label_key_start", "START", 60.2, 250.48, 2.3, MEDIUM_CAPS, "print_dark_on_key", on="key_start_stop")
    p.text("label_key_stop", "STOP", 77.2, 250.48, 2.3, MEDIUM_CAPS, "print_dark_on_key", on="key_start_stop")


def build_number_bars(p, kx):
    for i in range(12):
        p.text(f"numbar_basic_{i + 1}", str(i + 1), kx[i], 200.6, 4.2, FIGURES_LARGE)
    for i in range(4):
        p.text(f"numbar_intro_{i + 1}", str(i + 1), kx[12 + i], 200.6, 4.2, FIGURES_LARGE)


def build_right_texts(p):
    grey = "print_dark_on_grey"
    iv = LEVER_SWITCHES[1]
    p.text("label_if_variation", "I / F–VARIATION", iv[3], 202.3, 1.9, MEDIUM_CAPS, grey)
    for ident, (label, dx) in zip(["label_ifv_a", "label_ifv_b"], iv[9]):
        p.text(ident, label, iv[3] + dx, 216.6, 1.9, MEDIUM_CAPS, grey)
    p.text("label_intro_set", "INTRO SET", 450.8, 225.9, 1.9, MEDIUM_CAPS, grey)
    p.text("label_fill_in_trigger", "FILL IN TRIGGER", 450.8, 233.2, 1.7, MEDIUM_CAPS, grey)
    p.text("label_key_tap", "TAP", 450.94, 251.07, 2.4, MEDIUM_CAPS, "print_dark_on_key", on="key_tap")


def build_step_texts(p, kx):
    p.text("label_step_no", "STEP\u2009NO", 119.7, 232.6, 1.8, MEDIUM_CAPS)
    for i in range(16):
        p.text(f"stepnum_{i + 1}", str(i + 1), kx[i], 232.6, 3.1, BOLD_FIGURES)
    p.text("label_part_1st", "1st PART", 118.6, 243.3, 1.7, ORDINAL)
    p.text("label_part_2nd", "2nd PART", 118.6, 258.0, 1.7, ORDINAL)


def build_notes(p, kx):
    # The box holds the drawn glyph: its height is the note's height over 0.82.
    size = NOTE_SIZE
    for row, _, steps, eighth in BAR_ROWS:
        y0 = bar_y(row)
        for s in steps:
            hx = kx[s - 1] + NOTE_HEAD_DX
            hy = y0 + NOTE_HEAD_Y
            bbox = [num(hx - 0.22 * size), num(hy - 1.03 * size), num(hx + 0.55 * size), num(hy + 0.1895 * size)]
            p.symbol(f"note_r{row}_s{s}", "eighth_note" if eighth else "quarter_note", (bbox[0] + bbox[2]) / 2,
                     (bbox[1] + bbox[3]) / 2, "print_dark_on_bar", bbox=bbox,
                     glyph="♪" if eighth else "♩", row=row, step=s, head=[num(hx), num(hy)])


def build_arrows(p):
    def arrow(ident, label, x0, x1, yc, right):
        h = 3.0
        if right:
            pts = [[x0, yc - h / 4], [x1 - 2.4, yc - h / 4], [x1 - 2.4, yc - h / 2], [x1, yc], [x1 - 2.4, yc + h / 2],
                   [x1 - 2.4, yc + h / 4], [x0, yc + h / 4]]
        else:
            pts = [[x1, yc - h / 4], [x0 + 2.4, yc - h / 4], [x0 + 2.4, yc - h / 2], [x0, yc], [x0 + 2.4, yc + h / 2],
                   [x0 + 2.4, yc + h / 4], [x1, yc + h / 4]]
        pts = [[num(a), num(b)] for a, b in pts]
        p.symbol(ident, label, (x0 + x1) / 2, yc, "print_white", bbox=box_of_points(pts), points=pts, closed=True)
    arrow("arrow_basic_rhythm", "arrow_right (block arrow)", 172.0, 182.0, 193.6, True)
    arrow("arrow_intro_fill_in", "arrow_left (block arrow)", 372.0, 382.0, 193.6, False)


def plate_spans(label):
    """Capitals print large, the lower-case letters (and the apostrophe) as small capitals."""
    spans = []
    for ch in label:
        size = "large" if ch.isupper() else "small"
        if spans and spans[-1]["size"] == size:
            spans[-1]["text"] += ch.upper()
        else:
            spans.append({"text": ch.upper(), "size": size})
    return spans


PLATES = [("ac", "ACcent"), ("bd", "BassDrum"), ("sd", "SnareDrum"), ("lt", "LowTom"), ("lc", "LowConga"),
          ("mt", "MidTom"), ("mc", "MidConga"), ("ht", "HiTom"), ("hc", "HiConga"), ("rs", "RimShot"),
          ("cl", "CLaves"), ("cp", "handClaP"), ("ma", "MAracas"), ("cb", "CowBell"), ("cy", "CYmbal"),
          ("oh", "OpenHihat"), ("ch", "Cls'dHihat")]
# The plates of the second voice of a switched column sit above its switch.
UPPER_PLATES = {"lc": "lt", "mc": "mt", "hc": "ht", "cl": "rs", "ma": "cp"}


def build_label_boxes(p, rotary):
    x, y, d, positions, _, _, _ = rotary["switch_instrument"]
    for i, code in enumerate(VOICE_COLUMNS):
        bx, by = polar(x, y, 20.6, positions[i]["angle_deg"])
        w, h = 5.4, 3.0
        p.add("label_box", "ibox_" + code, bx, by, box_of(bx, by, w, h), "print_white",
              "at its instrument position, 20.6 mm from the switch's shaft", label=code.upper(),
              text_colour="print_black", corner_r=0.4, font=BOLD_CAPS, cap_h=1.8)
    level_x = {k[0].split("_")[0]: k[2] for k in VOICE_KNOBS if k[0].endswith("_level")}
    for code, label in PLATES:
        column = UPPER_PLATES.get(code, code)
        cx = level_x[column]
        y0, y1 = (122.6, 128.6) if code in UPPER_PLATES else (145.6, 151.6)
        x0, x1 = cx - 12.6, cx + 12.6
        baseline = y1 - 1.0
        p.add("label_box", "plate_" + code, cx, (y0 + y1) / 2, [num(x0), y0, num(x1), y1], "plate_cream",
              "one plate per voice, centred on its column", label=label, text_colour="print_black",
              corner_r=0.5, font=PLATE_FONT, cap_h=4.0, spans=plate_spans(label),
              text_bbox=[num(x0 + 1.2), y0, num(x1 - 1.2), y1], cap_h_large=4.0, cap_h_small=1.95,
              baseline_y=baseline)
    for ident, label, x0, x1 in [("tag_basic_rhythm", "BASIC RHYTHM", 134.0, 170.0),
                                 ("tag_intro_fill_in", "INTRO/FILL IN", 384.0, 422.0)]:
        y0, y1 = 191.4, 195.8
        p.add("label_box", ident, (x0 + x1) / 2, (y0 + y1) / 2, [x0, y0, x1, y1], "plate_cream",
              label=label, text_colour="print_black", corner_r=0.5, font=BOLD_CAPS, cap_h=2.4,
              text_bbox=[x0 + 1.5, y0, x1 - 1.5, y1])


def build_outline_boxes(p):
    def around(ident, label, ids, pad=0.8):
        boxes = [p.by_id[i]["bbox"] for i in ids]
        x0 = min(b[0] for b in boxes) - pad
        y0 = min(b[1] for b in boxes) - pad
        x1 = max(b[2] for b in boxes) + pad
        y1 = max(b[3] for b in boxes) + pad
        p.rect("outline_box", ident, num(x0), num(y0), num(x1), num(y1), "print_cream",
               "a printed frame around its legend", label=label, stroke=0.3, font=BOLD_CAPS)
    around("box_pattern_write", "PATTERN WRITE", ["label_pattern_write"])
    around("box_pattern_clear", "PATTERN CLEAR", ["label_pattern_clear"])
    around("box_rhythm_track", "RHYTHM TRACK", ["label_rhythm_track"])
    around("box_manual_play", "MANUAL PLAY", ["label_manual", "label_manual_play_play"])


def add_keys(p):
    x, y = 58.85, 104.6
    p.add("key", "key_clear", x, y, box_of(x, y, 8.6, 8.6), "clear_red", "centre and sizes from the control table",
          w=False, label="CLEAR", param="clear", shape="round", d=8.6, cap_d=6.6, bezel_colour="bezel_ring")
    x, y = 68.56, 250.48
    p.add("key", "key_start_stop", x, y, box_of(x, y, 36, 16.4), "key_startstop_amber",
          "centre, sizes and cutout from the control table", label="START/STOP", param="start", shape="rect_large",
          cutout_bbox=[48.62, 240.35, 88.5, 260.61], top_face=[32.4, 13.0], colour_alt="key_startstop_cream", height=9)
    x, y = 450.94, 251.07
    p.add("key", "key_tap", x, y, box_of(x, y, 18.6, 18.6), "key_startstop_amber",
          "centre, sizes and cutout from the control table", label="TAP", param="tap", shape="square",
          cutout_bbox=[440.74, 240.84, 461.13, 261.3], top_face=[13.5, 13.2], colour_alt="key_startstop_cream", height=9)
    for i, (x, y) in enumerate(STEP_KEYS, 1):
        h = 23.89 if i == 4 else 23.9
        p.add("key", f"key_step_{i}", x, y, box_of(x, y, 13.3, h), STEP_KEY_COLOURS[(i - 1) // 4],
              "centre and sizes from the control table; the lamp 8.45 mm behind the centre",
              label=str(i), param=f"step{i}", shape="wedge",
              wedge={"top_face_h": 6.4, "slope_face_h": 17.5, "band_h": 2.8, "side_w": 0.9, "led_recess_d": 3.6,
                     "front_inset": 0.4},
              led={"dx": 0, "dy": STEP_LED_DY, "d": 3.0, "colour": "led_unlit", "colour_lit": "led_lit"},
              cutout_pad=0.7)


def add_switches(p):
    for ident, label, param, x, y, w, h, corner, (sw, sh, ridges), table in SLIDE_SWITCHES:
        p.add("slide_switch", ident, x, y, box_of(x, y, w, h), None, "centre, slot and positions from the control table",
              label=label, param=param, orientation="vertical", slot_colour="slot_black", corner_r=corner,
              slider={"w": sw, "h": sh, "colour": "slider_black", "ridges": ridges},
              positions=[{"label": l, "value": v, "offset": o} for v, (l, o) in enumerate(table)])


def add_levers(p):
    for ident, label, param, x, y, w, h, corner, d, table in LEVER_SWITCHES:
        p.add("lever_switch", ident, x, y, box_of(x, y, w, h), None, "centre, slot and positions from the control table",
              label=label, param=param, slot_colour="slot_black", corner_r=corner, orientation="horizontal",
              lever={"d": d, "colour": "lever_chrome"},
              positions=[{"label": l, "value": v, "dx": o} for v, (l, o) in enumerate(table)])


def add_logos(p):
    for ident, label, place, x0, x1, y0, y1 in LOGOS:
        p.rect("logo", ident, x0, y0, x1, y1, "print_white",
               "the slot of the artwork place of the same name in the blank template", label=label, logo=place)


def add_leds(p):
    for ident, x, y, colour, hint in LEDS_OTHER:
        p.add("led", ident, x, y, box_of(x, y, 3.0, 3.0), colour, w=False, d=3.0, colour_lit="led_lit", param_hint=hint)
    for i, (x, y) in enumerate(STEP_KEYS, 1):
        ly = y + STEP_LED_DY
        p.add("led", f"led_step_{i}", x, ly, box_of(x, ly, 3.0, 3.0), "led_unlit",
              "8.45 mm behind the centre of its key", w=False, d=3.0, colour_lit="led_lit", on=f"key_step_{i}")
    for ident, x, y in LEDS_PART:
        p.add("led", ident, x, y, box_of(x, y, 3.0, 3.0), "led_unlit_window", w=False, d=3.0, colour_lit="led_lit")


def build_grounds(p):
    p.rect("fill", "grey_left", 24.4, 197.0, 95.2, 286.4, "grey_box", "the grey ground of the variation and start keys",
           corner_r=1.2)
    p.rect("fill", "grey_right", 433.4, 197.0, 482.8, 286.4, "grey_box_right", "the grey ground of I/F and TAP",
           corner_r=1.2)
    p.rect("fill", "bv_led_window", 57.4, 224.2, 79.8, 228.8, "key_window", "the window of the variation lamps")


def build_panel():
    p = Panel()
    build_frame(p)
    build_upper_left(p)
    build_grounds(p)
    build_rules(p)
    build_mode_block(p)
    build_lower_lines(p)
    build_prescale(p)
    kx = build_step_area(p)
    build_screws(p)
    rotary = build_rotary(p)
    build_rotary_prints(p, rotary)
    digits = build_dial(p)
    fine_points, vol_labels = build_knob_prints(p)
    build_variation_texts(p)
    build_number_bars(p, kx)
    build_right_texts(p)
    build_step_texts(p, kx)
    build_arrows(p)
    build_notes(p, kx)

    p.add("button", "power_button", POWER["x"], POWER["y"], [48.35, 25.1, 62.55, 34.9], "power_button",
          "centre and size from the control table", label="POWER", param="power", style="push_onoff")
    build_outline_boxes(p)
    add_rotary_switches(p, rotary)
    build_label_boxes(p, rotary)
    add_keys(p)
    add_dial(p, digits)
    add_knobs(p, fine_points, vol_labels)
    add_switches(p)
    add_logos(p)
    add_levers(p)
    add_leds(p)
    order_elements(p)
    return p


# The order of the elements within each type, as the panel's inventory lists them.
def inventory():
    lines = (["cheek_left_edge", "cheek_right_edge", "rule_top", "rule_mid", "rule_col_left_frame"]
             + [f"rule_col_{a}_{b}" for a, b in zip(VOICE_COLUMNS, VOICE_COLUMNS[1:])]
             + ["rule_col_right_frame", "line_pw_to_instsel", "line_pw_left_frame", "line_part_bracket_stem",
                "line_part_bracket", "line_mode_to_pclear", "line_pclear_to_clear", "line_rt_play_compose",
                "line_play_leader", "line_track_clear", "line_manual_play_leader", "rule_mode_frame",
                "rule_rhythm_composer", "rule_basic_variation", "rule_key_start_stop", "rule_if_variation",
                "rule_intro_set"]
             + [f"line_prescale_{i}" for i in range(1, 5)]
             + ["arc_r1_1_3", "arc_r1_4_6", "arc_r1_7_9", "arc_r1_10_12", "arc_r1_13_15", "arc_r1_16_stub",
                "arc_r2_1_5", "arc_r2_7_11", "arc_r2_13_15_run"])
    symbols = (["screw_rear_1", "screw_power_top", "screw_power_bottom"] + [f"screw_rear_{i}" for i in range(2, 6)]
               + ["screw_side_left", "screw_side_right", "screw_mid_fine", "screw_mid_mt", "screw_mid_cy",
                  "screw_mid_right"] + [f"screw_front_{i}" for i in range(1, 4)]
               + ["glyph_on", "glyph_off", "dot_mode_pattern_clear", "dot_mode_part1", "dot_mode_part2",
                  "dot_mode_manual_play", "dot_mode_play", "dot_mode_compose", "dot_autofill_manual", "dot_autofill_16",
                  "dot_autofill_12", "dot_autofill_8", "dot_autofill_4", "dot_autofill_2"]
               + [f"dot_fine_{i}" for i in range(11)]
               + [f"dot_{k[0]}_standard" for k in VOICE_KNOBS if k[0].endswith("_level")]
               + [f"dot_volume_{i}" for i in range(11)]
               + ["arrow_basic_rhythm", "arrow_intro_fill_in"]
               + [f"note_r{row}_s{s}" for row, _, steps, _ in BAR_ROWS for s in steps])
    texts = (["label_power", "label_on", "label_off", "label_pattern_write", "label_pattern_clear",
              "label_instrument_select", "label_rhythm_track", "label_manual", "label_manual_play_play", "label_2nd",
              "label_2nd_part", "label_1st", "label_1st_part", "label_play", "label_com", "label_pose", "label_step",
              "label_number", "label_pre", "label_scale", "label_track", "label_track_clear"]
             + [f"inum_{i}" for i in range(1, 13)]
             + ["label_autofill_manual", "label_autofill_16", "label_autofill_12", "label_autofill_8",
                "label_autofill_4", "label_autofill_2", "label_measures", "label_auto_fill_in", "label_tempo",
                "label_fine", "label_slow", "label_fast"]
             + [f"label_{k[0]}" for k in VOICE_KNOBS]
             + ["label_volume_min"] + [f"label_volume_{i}" for i in range(1, 10)]
             + ["label_volume_max", "label_master_volume", "label_basic_variation", "label_bv_a", "label_bv_ab",
                "label_bv_b", "label_key_start", "label_key_stop"]
             + [f"numbar_basic_{i}" for i in range(1, 13)] + [f"numbar_intro_{i}" for i in range(1, 5)]
             + ["label_if_variation", "label_ifv_a", "label_ifv_b", "label_intro_set", "label_fill_in_trigger",
                "label_key_tap", "label_prescale"] + [f"label_prescale_{i}" for i in range(1, 5)]
             + ["label_step_no"] + [f"stepnum_{i}" for i in range(1, 17)] + ["label_part_1st", "label_part_2nd"])
    fills = (["gap_left", "gap_right", "rear_bend", "lower_ground", "front_lip", "power_bezel", "grey_left",
              "grey_right", "bv_led_window"]
             + [f"bar_r{row}_{a}" if a == b else f"bar_r{row}_{a}_{b}" for row, groups, _, _ in BAR_ROWS
                for a, b in groups]
             + ["tag_step_no", "key_window"])
    return {"line": lines, "fill": fills, "symbol": symbols, "text": texts}


def order_elements(p):
    for kind, ids in inventory().items():
        have = {e["id"]: e for e in p.by_type[kind]}
        assert set(have) == set(ids) and len(ids) == len(have), (kind, set(have) ^ set(ids))
        p.by_type[kind] = [have[i] for i in ids]


# ---------------------------------------------------------------------------------------
# The document

def rear_panel():
    items = []
    for ident, label, kind, x, y, w, h, below, below_w, above in REAR_ITEMS:
        item = {"id": ident, "label": label, "kind": kind, "x": x, "y": y, "w": w, "h": h}
        if below is not None:
            item["below"] = below
        if below_w is not None:
            item["below_w"] = below_w
        if above is not None:
            item["above"] = above
        items.append(item)
    layout = {"note": "face, lip and box rules in rear millimetres: face_x and box_x are x as seen from behind; "
                      "the y values are measured down from the top edge of the rear face"}
    layout.update(REAR_LAYOUT)
    return {
        "source": "the rear layout table carried by tools/panel/make_panel_json.py; not measured from a unit",
        "note": "items and screws give x in top-panel millimetres as seen from the front: seen from behind x "
                "becomes 508 - x; their y is measured down from the top edge of the rear face",
        "layout": layout,
        "groups": [{"label": label, "items": ids, "note": note} for label, ids, note in REAR_GROUPS],
        "items": items,
    }


def document():
    p = build_panel()
    elements = p.elements()
    return {
        "source_image": "none: no photograph was measured for this document",
        "source_note": "The controls' centres, sizes, styles and positions come from the panel's control tables; "
                       "everything printed is " + NOTE_LAID_OUT + " by rules written there.",
        "units": "mm",
        "px_per_mm_in_source": 4.338,
        "source_px_origin": [95.5, 77.0],
        "origin": "rear-left corner of the 508 x 305 mm unit seen from above; x to the right, y towards the "
                  "player",
        "frame": {
            "px_per_mm_in_source": 4.338,
            "source_px_origin": [95.5, 77.0],
            "rotation_rad": 0.0015,
            "rotation_centre_mm": [254.0, 152.5],
            "mapping": "the frame numbers that accompany the control tables; the generator uses none of them",
            "true_scale_note": "the tables give millimetres of this frame; times true_mm_factor they give the real "
                               "unit's millimetres",
            "true_mm_factor": 0.946,
        },
        "panel": {
            "w": PANEL_W,
            "h": PANEL_H,
            "official_dimensions_mm": {"w": 508, "d": 305, "h": 105, "weight_kg": 5.0},
            "aspect": 1.6656,
            "top_plate_x": [21.7, 485.6],
            "note": "the whole top view; the top plate lies between the two cheeks",
        },
        "accuracy": "controls as exact as their tables; printed features placed by rule, not measured",
        "colours": {name: {"hex": hex_, "note": note} for name, hex_, note in COLOURS},
        "fonts": FONTS,
        "conventions": CONVENTIONS,
        "pointers": {s: {"r_inner": ri, "r_outer": ro, "w": w, "note": note} for s, ri, ro, w, note in POINTERS},
        "elements": elements,
        "rear_panel": rear_panel(),
        "ui_suggestions": [{"id": i, "type": "note", "note": n} for i, n in UI_SUGGESTIONS],
    }


def render():
    text = json.dumps(document(), indent=2, ensure_ascii=False)
    return (text.replace("\n", "\r\n") + "\r\n").encode("utf-8")


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    return generated_file.write_or_check(__doc__.split("\n\n")[0], root / "resources" / "panel.json", render, "tools/panel/make_panel_json.py")


if __name__ == "__main__":
    sys.exit(main())
