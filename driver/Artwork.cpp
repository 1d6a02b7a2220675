#include "driver/Artwork.h"

#include "driver/BoundedRenderer.h"
#include "driver/RomSet.h"
#include "driver/SafeSvg.h"

namespace karvo {

Artwork buildArtwork(const RomSet& roms, const ArtworkSpec& spec)
{
    Artwork artwork;
    const auto base = roms.bytes.find(spec.baseFile);
    artwork.places = parseBaseSvg(base != roms.bytes.end() ? &base->second : nullptr);

    for (const auto& place : spec.places)
    {
        const auto file = roms.bytes.find("artwork/" + place.kind);
        if (file == roms.bytes.end())
            continue;
        auto picture = sharedPicture(file->second.getData(), file->second.getSize());
        if (picture == nullptr)
            continue;
        std::erase_if(artwork.places, [&](const ArtworkPlace& p) { return p.id == place.id; });
        artwork.places.push_back({place.id, juce::Path(), std::move(picture)});
    }
    return artwork;
}

std::vector<ArtworkPlace> parseBaseSvg(const juce::MemoryBlock* bytes)
{
    std::vector<ArtworkPlace> places;
    if (bytes == nullptr || bytes->isEmpty())
        return places;

    auto root = SafeSvg::parse(bytes->getData(), bytes->getSize());
    if (root == nullptr || SafeSvg::localTag(*root) != "svg")
        return places;

    // Without a viewport the drawing keeps the file's own units, the panel's millimetres.
    root->removeAttribute("width");
    root->removeAttribute("height");
    root->removeAttribute("viewBox");
    const auto drawable = juce::Drawable::createFromSVG(*root);
    if (drawable != nullptr)
        collectPlaces(*drawable, places);

    // The panel fills the outlines at up to some ten pixels per unit (a panel
    // millimetre) in its largest window. An outline the renderer could not fill
    // so, in a picture larger than any the panel is drawn into, or only with more
    // work than one rendering of a picture may take, is no place.
    const auto panel = juce::AffineTransform::scale(10.0f);
    std::erase_if(places, [&](const ArtworkPlace& place) {
        return !fitsRenderer(place.outline, panel, {0, 0, 16384, 16384}, Picture::maxRenderWork);
    });
    return places;
}

void collectPlaces(const juce::Drawable& drawable, std::vector<ArtworkPlace>& places)
{
    for (auto* child : drawable.getChildren())
    {
        const auto* d = dynamic_cast<const juce::Drawable*>(child);
        if (d == nullptr)
            continue;
        const auto id = d->getComponentID();
        if (id.isNotEmpty())
        {
            auto outline = outlineOf(*d);
            if (!outline.isEmpty())
                places.push_back({id, std::move(outline), nullptr});
        }
        collectPlaces(*d, places);
    }
}

juce::Path outlineOf(const juce::Drawable& drawable)
{
    if (const auto* group = dynamic_cast<const juce::DrawableComposite*>(&drawable))
    {
        juce::Path united;
        bool evenOdd = false;
        for (auto* child : group->getChildren())
        {
            if (const auto* d = dynamic_cast<const juce::Drawable*>(child))
            {
                const auto part = outlineOf(*d);
                evenOdd = evenOdd || !part.isUsingNonZeroWinding();
                united.addPath(part);
            }
        }
        united.setUsingNonZeroWinding(!evenOdd);
        if (!group->getTransform().isIdentity())
            united.applyTransform(group->getTransform());
        return united;
    }
    return drawable.getOutlineAsPath();
}

} // namespace karvo
