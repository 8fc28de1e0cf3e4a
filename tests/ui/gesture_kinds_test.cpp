// Every kind of drive the program makes for a person's gesture has a row in the gesture table
// (gesture_table.h), so that a way of driving the document added later is carried across the
// changes from outside like the others, or the table says it is not. Each cell checks that its row
// drives the kind the row names.

#include "gesture_table.h"

namespace quorl::test::gestures {

TEST(GestureKinds, EveryKindOfDriveHasARowInTheTable)
{
    std::set<DriveKind> carried;
    for (const QList<Row> *rows : {&canvasRows(), &panelRows()})
        for (const Row &r : *rows)
            if (r.drive)
                carried.insert(*r.drive);
    for (int k = 0; k < int(DriveKind::count); ++k)
        EXPECT_TRUE(carried.count(DriveKind(k))) << driveKindName(DriveKind(k)) << " has no row in the gesture table";
}

}  // namespace quorl::test::gestures
