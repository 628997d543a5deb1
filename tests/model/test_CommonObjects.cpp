/*
 * Checks korvel::CommonObjects lookups by key and by type, and its removals. A key lookup is
 * case-sensitive and returns the first entry with that key. Removal drops only that first match,
 * so a later duplicate becomes visible, and the remaining entries keep their order.
 */
#include "CommonObjects.h"
#include <gtest/gtest.h>

namespace { struct Processor {}; struct Overlay {}; }

TEST (CommonObjects, LookupsByKeyAndByTypeAndRemoval)
{
    Processor processor;
    int a = 1, b = 2;
    Overlay overlay;
    korvel::CommonObjects objects ({ { &processor, "BaseProcessor" } });

    // Keys that were never added give null.
    EXPECT_EQ (objects.getObject<void> ("VoiceControler"), nullptr);
    EXPECT_EQ (objects.getObject<void> ("ToolTipControler"), nullptr);
    EXPECT_EQ (objects.getObjectOfType<Processor>(), &processor);

    objects.addObject (&a, "Key");
    objects.addObject (&overlay, "PageOverlay");
    objects.addObject (&b, "Key");
    EXPECT_EQ (objects.getObject<int> ("Key"), &a);
    EXPECT_EQ (objects.getObject<int> ("key"), nullptr);
    // Entries added untyped are never found by type.
    EXPECT_EQ (objects.getObjectOfType<Overlay>(), nullptr);

    objects.removeObject ("Key");
    EXPECT_EQ (objects.getObject<int> ("Key"), &b);
    EXPECT_EQ (objects.entries[1].key.toString(), "PageOverlay");
    objects.removeObject ("Key");
    EXPECT_EQ (objects.getObject<int> ("Key"), nullptr);
    objects.removeObject ("Absent");
    // Removing an absent key changes nothing, so only the processor and the overlay remain.
    EXPECT_EQ (objects.entries.size(), 2);

    korvel::CommonObjects empty;
    // Removing from an empty registry does nothing and does not fail.
    empty.removeObject ("Key");
    EXPECT_TRUE (empty.entries.isEmpty());
}
