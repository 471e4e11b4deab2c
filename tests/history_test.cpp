/*
 * Checks an undo history that holds past states while the caller keeps the current one. The caller
 * passes its current state to undo or redo, which returns the state to show and puts the passed
 * one on the opposite stack. Between beginGroup and endGroup a run of changes counts as one step,
 * booked under the state it began with.
 */
#include "core/document/history.hpp"

#include <gtest/gtest.h>

#include <string>

using omrel::History;
using Stack = std::vector<std::string>;

TEST(HistoryTest, LimitIsAtLeastOne)
{
    History<std::string> h(0);
    EXPECT_EQ(h.limit(), 1);
    h.record("A");
    h.record("B");
    EXPECT_EQ(h.undoStack(), Stack{"B"});
    EXPECT_EQ(History<std::string>(-5).limit(), 1);
}

TEST(HistoryTest, LimitDropsTheOldest)
{
    History<int> h(200);
    // One more than fits: 0 to 200 are recorded, 0 falls out and 1 becomes the oldest.
    for (int i = 0; i < 201; ++i)
        h.record(i);
    ASSERT_EQ(h.undoStack().size(), 200u);
    EXPECT_EQ(h.undoStack().front(), 1);
    EXPECT_EQ(h.undoStack().back(), 200);
}

TEST(HistoryTest, EqualToTopIsNotPushedButClearsRedo)
{
    History<std::string> h(10);
    h.record("A");
    h.record("B");
    // Leaves A on top of the undo stack and C to redo, so recording A next meets an equal top.
    ASSERT_EQ(h.undo("C"), "B");
    ASSERT_TRUE(h.canRedo());
    h.record("A");
    EXPECT_EQ(h.undoStack(), Stack{"A"});
    EXPECT_FALSE(h.canRedo());
}

TEST(HistoryTest, Groups)
{
    History<std::string> h(10);
    h.beginGroup("A");
    h.record("B");
    h.record("C");
    EXPECT_TRUE(h.isGrouping());
    h.endGroup("D");
    EXPECT_EQ(h.undoStack(), Stack{"A"});
    EXPECT_FALSE(h.isGrouping());

    // A gesture that ends where it began leaves no step and keeps redo.
    ASSERT_EQ(h.undo("D"), "A");
    h.beginGroup("A");
    h.endGroup("A");
    EXPECT_TRUE(h.undoStack().empty());
    EXPECT_EQ(h.redoStack(), Stack{"D"});

    // Groups do not nest: the later begins are ignored, the first A stays the start, and a single
    // end closes the group.
    History<std::string> nested(10);
    nested.beginGroup("A");
    nested.beginGroup("A");
    nested.beginGroup("B");
    nested.endGroup("C");
    EXPECT_EQ(nested.undoStack(), Stack{"A"});
    nested.endGroup("X"); // no group: nothing
    EXPECT_EQ(nested.undoStack(), Stack{"A"});
}

TEST(HistoryTest, UndoAndRedo)
{
    History<std::string> h(10);
    EXPECT_EQ(h.undo("X"), std::nullopt);
    EXPECT_FALSE(h.canRedo());

    h.record("A");
    EXPECT_EQ(h.undo("B"), "A");
    EXPECT_TRUE(h.canRedo());
    EXPECT_EQ(h.redo("A"), "B");
    EXPECT_EQ(h.undoStack(), Stack{"A"});
    EXPECT_EQ(h.redo("B"), std::nullopt);

    h.undo("B");
    h.record("Q");
    EXPECT_FALSE(h.canRedo());
}

TEST(HistoryTest, UndoDuringAGroupBooksTheGestureFirst)
{
    History<std::string> h(10);
    h.beginGroup("A");
    // The open group is closed first, which books A because D differs from it; the undo then takes
    // that same A back.
    EXPECT_EQ(h.undo("D"), "A");
    EXPECT_EQ(h.redoStack(), Stack{"D"});
    EXPECT_FALSE(h.isGrouping());
}

TEST(HistoryTest, RedoIgnoresAnOpenGroupAndSkipsTheLimit)
{
    History<std::string> h(1);
    h.record("A");
    h.undo("B");
    h.beginGroup("A");
    EXPECT_EQ(h.redo("A"), "B");
    EXPECT_TRUE(h.isGrouping());
    h.clear();
    EXPECT_FALSE(h.isGrouping());
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());

    History<std::string> over(1);
    over.record("A");
    over.undo("B");
    // Recording C drops the B that could be redone, so the redo below returns D.
    over.record("C");
    over.undo("D");
    EXPECT_EQ(over.redo("C"), "D");
    EXPECT_EQ(over.undoStack(), Stack{"C"});
}

TEST(HistoryTest, ClearDuringAGroupDropsItsStart)
{
    History<std::string> h(10);
    h.beginGroup("A");
    h.clear();
    // Although B differs from A, nothing is booked, because clear has closed the group.
    h.endGroup("B");
    EXPECT_TRUE(h.undoStack().empty());
}
