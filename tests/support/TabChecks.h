#pragma once

#include "MessagePump.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace testsupport
{
/** What both editors promise of their tabs: the first is current by number from the start, a click on the current
    tab calls nothing, each other tab shows exactly its page and alone stays lit, and a page number outside 1..4
    hides them all. `visible` answers which of the four pages (Scale, Explorer, Settings, Help) show. */
template <typename Editor>
void expectTabsShowExactlyTheirPage (Editor& e, const std::function<std::vector<bool>()>& visible)
{
    EXPECT_EQ (visible(), (std::vector<bool> { true, false, false, false }));
    EXPECT_EQ (e.header.buttonGroup.selectedItem, 1);
    auto tabs = e.header.buttonGroup.getButtonsAsVector();
    ASSERT_EQ (tabs.size(), 4u);
    EXPECT_TRUE (tabs[0]->getToggleState());

    int calls = 0;
    auto original = e.header.buttonGroup.onChange;
    e.header.buttonGroup.onChange = [&] (int n) { ++calls; original (n); };

    tabs[0]->triggerClick(); // the current tab: nothing happens
    pumpPosted (20);
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (visible(), (std::vector<bool> { true, false, false, false }));

    for (int tab : { 3, 1, 2, 4 })
    {
        tabs[(size_t) tab - 1]->triggerClick();
        pumpPosted (20);
        std::vector<bool> only (4, false);
        only[(size_t) tab - 1] = true;
        EXPECT_EQ (visible(), only) << tab;
        EXPECT_EQ (e.header.buttonGroup.selectedItem, tab);
        for (size_t i = 0; i < tabs.size(); ++i)
            EXPECT_EQ (tabs[i]->getToggleState(), only[i]) << tab;
    }
    EXPECT_EQ (calls, 4);

    e.header.buttonGroup.onChange = original;
    for (int n : { 0, 5, -1 })
    {
        e.showPage (n);
        EXPECT_EQ (visible(), (std::vector<bool> { false, false, false, false })) << n;
    }
}
} // namespace testsupport
