#include "view/service/RearPanel.h"

#include "view/panel/PanelModel.h"

#include <algorithm>

namespace vo808
{

namespace
{

constexpr const char* jackItemIds[rearJackCount] = {
    "rear_out_bd", "rear_out_sd", "rear_out_lt", "rear_out_mt", "rear_out_ht", "rear_out_rs", "rear_out_cp",
    "rear_out_cb", "rear_out_cy", "rear_out_oh", "rear_out_ch", "rear_master_out_hi", "rear_master_out_lo",
};

} // namespace

const juce::var& rearPanel()
{
    return panelLayout()["rear_panel"];
}

juce::var findRearItem (const juce::var& rear, const juce::String& id)
{
    const auto* items = rear["items"].getArray();
    if (items == nullptr)
        return {};
    for (const auto& item : *items)
        if (item.isObject() && item["id"].toString() == id)
            return item;
    return {};
}

juce::var findRearItem (const juce::String& id)
{
    return findRearItem (rearPanel(), id);
}

juce::Point<float> rearItemXY (const juce::var& item)
{
    return { rearFrameWidth - jsonNumber (item["x"], 0.0f), jsonNumber (item["y"], 0.0f) + rearFaceTop };
}

juce::Point<float> jackPosition (const juce::var& rear, int jack)
{
    // A negative number must not index the table: it stands for no jack at all.
    if (jack < 0)
        return rearItemXY ({});
    return rearItemXY (findRearItem (rear, jackItemIds[std::min (jack, rearJackCount - 1)]));
}

juce::Point<float> jackPosition (int jack)
{
    return jackPosition (rearPanel(), jack);
}

void orderJacksByX (const juce::var& rear, std::span<int> jacks)
{
    std::sort (jacks.begin(), jacks.end(),
               [&rear] (int a, int b) { return jackPosition (rear, a).x < jackPosition (rear, b).x; });
}

void orderJacksByX (std::span<int> jacks)
{
    orderJacksByX (rearPanel(), jacks);
}

} // namespace vo808
