/*
 * Creates typefaces from the program's embedded resources and keeps them in function-local
 * statics, so each is decoded once and then shared. The interface faces and the legend faces load
 * separately, each group on its first use.
 */
#include "view/panel/ViewFonts.h"

#include "view/panel/ViewResources.h"

namespace vo808 {

namespace {

juce::Typeface::Ptr embeddedTypeface(const char* name)
{
    const auto* resource = resources::findResource(name);
    jassert(resource != nullptr);
    // Without assertions, a missing resource yields a null typeface pointer instead of a null
    // dereference.
    if (resource == nullptr)
        return {};
    return juce::Typeface::createSystemTypefaceFor(resource->data, static_cast<size_t>(resource->size));
}

struct ViewTypefaces
{
    juce::Typeface::Ptr regular = embeddedTypeface("IBMPlexMonoRegular_ttf");
    juce::Typeface::Ptr medium = embeddedTypeface("IBMPlexMonoMedium_ttf");
    juce::Typeface::Ptr semiBold = embeddedTypeface("IBMPlexMonoSemiBold_ttf");
};

// All three faces are decoded on the first call, whichever style it asks for.
const ViewTypefaces& viewTypefaces()
{
    static const ViewTypefaces faces;
    return faces;
}

} // namespace

juce::Font viewFont(float height, int style)
{
    const auto& faces = viewTypefaces();
    const auto& face = style == 1 ? faces.medium : style == 2 ? faces.semiBold : faces.regular;
    return juce::Font(face).withHeight(height);
}

// Assigning another function here changes the fonts only for callers that go through the hook;
// direct calls of viewFont are unaffected.
std::function<juce::Font(float, int)> viewFontHook = [](float height, int style) { return viewFont(height, style); };

juce::Typeface::Ptr legendTypeface(bool bold)
{
    // Both weights are created on the first call, whichever one is asked for.
    static const juce::Typeface::Ptr regular = embeddedTypeface("TeXGyreHerosRegular_otf");
    static const juce::Typeface::Ptr boldFace = embeddedTypeface("TeXGyreHerosBold_otf");
    return bold ? boldFace : regular;
}

} // namespace vo808
