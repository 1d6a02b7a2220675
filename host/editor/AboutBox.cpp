/*
 * Builds an about box whose content is settled in the constructor: it picks the links, joins the
 * text, measures its height and derives the box's size from both. Setting that size runs
 * resized(), which places the links and the last row; paint() then draws the text and, without a
 * web site, the note in the area resized() stored.
 */
#include "host/editor/AboutBox.h"

#include "host/Settings.h"
#include "host/editor/KarvoLook.h"
#include "host/editor/Launcher.h"
#include "host/editor/Palette.h"
#include "host/editor/SiteRoot.h"
#include "host/editor/TextFunctions.h"
#include "host/editor/UpdateChecker.h"

#include <algorithm>
#include <cmath>

namespace karvo {

namespace {

juce::Font textFont()
{
    return uiFont(13.0f, false);
}

// The line that stands for the links and the check in a build without a site.
juce::Font noteFont()
{
    return uiFont(11.0f, false);
}

// Creates the folder when it is the default ROM folder (the same path, letter
// for letter: on Linux a path in other letter case is another folder), then
// opens it when it exists.
void showFolder(const juce::File& folder)
{
    if (folder.getFullPathName() == defaultRomFolder().getFullPathName())
        folder.createDirectory();
    // A folder that is missing, or could not be made, is passed over silently.
    if (folder.isDirectory())
        openFolder(folder);
}

} // namespace

const juce::String AboutBox::noSiteText{"This build has no web site set: no links, no update check."};

AboutBox::AboutBox(const MachineInfo& machine, const juce::String& notes) : look(KarvoLook::shared())
{
    setLookAndFeel(look.get());

    const auto root = updates::siteRoot();
    const bool withSite = root.isNotEmpty();
    // Only the buttons in this list become children and get bounds, from top to bottom in this
    // order.
    links = withSite ? std::vector<juce::HyperlinkButton*>{&showRomFolder, &userGuide, &site,  &support,
                                                           &forum,         &credits,   &source}
                     : std::vector<juce::HyperlinkButton*>{&showRomFolder};
    // The rows refer to the member buttons themselves, and all six are filled in even without a
    // site, when they stay out of the box. The site's own link shows its address without the part
    // up to "://".
    const struct
    {
        juce::HyperlinkButton& link;
        juce::String text;
        juce::String target;
    } pages[] = {
        {userGuide, "User guide", root + "/" + updates::productId + "/guide"},
        {site, root.fromFirstOccurrenceOf("://", false, false), root},
        {support, "Help and support", root + "/support"},
        {forum, "Forum", root + "/forum"},
        {credits, "Credits and licences", root + "/licences"},
        {source, "Source code", root + "/source"},
    };
    for (const auto& page : pages)
    {
        page.link.setButtonText(page.text);
        // The target is copied into the handler, since the table is gone when the constructor
        // returns.
        page.link.onClick = [target = page.target] { openUrl(target); };
    }

    const auto romFolder = romFolderFor(machine);
    showRomFolder.setButtonText("Show ROM folder");
    showRomFolder.onClick = [romFolder] { showFolder(romFolder); };
    for (auto* link : {&showRomFolder, &userGuide, &site, &support, &forum, &credits, &source})
        link->setFont(textFont(), false, juce::Justification::centredLeft);

    // Stays on when the setting has not been stored yet.
    bool checking = true;
    readSettings(
        [&checking](const juce::PropertiesFile& settings) { checking = settings.getBoolValue("updateCheck", true); });
    // The button flips its state before onClick runs, so the handler below reads the new state and
    // stores that.
    updateCheck.setClickingTogglesState(true);
    updateCheck.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    updateCheck.setToggleState(checking, juce::dontSendNotification);
    updateCheck.onClick = [this] {
        const bool on = updateCheck.getToggleState();
        changeSettings([on](juce::PropertiesFile& settings) { settings.setValue("updateCheck", on); });
    };

    juce::StringArray paragraphs;
    paragraphs.add(updates::productId + " " + updates::currentVersion + " beta\n" + machine.name + " emulation ("
                   + machine.description + ")");
    paragraphs.add("ROM folder: " + displayPath(romFolder));
    if (notes.isNotEmpty())
        paragraphs.add(notes);
    paragraphs.add(trademarkNotice);
    text = paragraphs.joinIntoString("\n\n");

    // 380 is the default width less the side margins (408 - 28), the width paint() wraps at, so
    // the measured height fits the drawn lines. The 12 keeps the links clear of the text.
    textHeight = static_cast<int>(std::ceil(layoutParagraph(text, textFont(), palette::text, 380.0f).getHeight())) + 12;

    for (auto* link : links)
        addAndMakeVisible(*link);
    // Without a site the switch would switch nothing: the line says so instead.
    if (withSite)
        addAndMakeVisible(updateCheck);
    else
        siteNote = noSiteText;
    // Comes last because it calls resized(), which needs the links and the text height. The 62
    // covers margins of 28, a gap of 6, a last row of 26 and 2 to spare: a text height of 200 with
    // seven links gives 200 + 154 + 62 = 416.
    setSize(width, textHeight + static_cast<int>(links.size()) * linkHeight + 62);
}

AboutBox::~AboutBox()
{
    // The look may go with this box's own pointer, and JUCE wants no component still using a look
    // that is destroyed.
    setLookAndFeel(nullptr);
}

void AboutBox::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(std::max(getWidth() - 28, 0));
    const auto layout = layoutParagraph(text, textFont(), palette::text, w);
    layout.draw(g, {14.0f, 14.0f, w, layout.getHeight()});
    if (siteNote.isNotEmpty())
    {
        g.setColour(palette::textDim);
        g.setFont(noteFont());
        g.drawText(siteNote, siteNoteArea, juce::Justification::centredLeft, true);
    }
}

void AboutBox::resized()
{
    // Hands out the height from the top down, so a box that is too short loses its lower rows
    // first and no height turns negative. With a height of 290 and a text of 200, 62 remain: the
    // links get 22, 22, 18 and then 0.
    int room = std::max(getHeight() - 28, 0);
    const int t = std::min(textHeight, room);
    int y = t + 14;
    room -= t;
    for (auto* link : links)
    {
        const int lh = std::min(room, linkHeight);
        link->setBounds(10, y, 244, lh);
        room -= lh;
        y += lh;
    }
    const int gap = std::min(room, 6);
    const juce::Rectangle<int> last(14, y + gap, std::max(getWidth() - 28, 0), std::min(room - gap, 26));
    updateCheck.setBounds(last);
    siteNoteArea = last;
}

} // namespace karvo
