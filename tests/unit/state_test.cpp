// A new object's state and the automation value kinds.
#include <gtest/gtest.h>

#include "component/instance.h"
#include "component/runtime_failure.h"

using namespace marlix;

TEST(ObjectState, NewObjectHasFiveCursorsAndEmptySlots) {
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  EXPECT_EQ(state.CursorLimit, 5);
  EXPECT_TRUE(state.LogFilePath.empty());
  EXPECT_EQ(state.EnvironmentHandle, nullptr);
  EXPECT_EQ(state.ConnectionHandle, nullptr);
  for (const detail::CursorSlot& slot : state.Cursors) {
    EXPECT_EQ(slot.Handle, nullptr);
    EXPECT_TRUE(slot.Tag.empty());
    EXPECT_TRUE(slot.Columns.empty());
    EXPECT_EQ(slot.InUse, 0);
    EXPECT_EQ(slot.ValuesCached, 0);
    EXPECT_EQ(slot.StatusCode, 0);
    EXPECT_TRUE(slot.ErrorSource.empty() && slot.SqlState.empty() && slot.ErrorMessage.empty());
    EXPECT_EQ(slot.RollbackBehavior, 0);
    EXPECT_EQ(slot.CommitBehavior, 0);
  }
}

TEST(ObjectState, SlotIndexOutsideTheTableIsFailureNine) {
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  EXPECT_NO_THROW(state.slot(5));
  for (int64_t index : {int64_t{-1}, int64_t{6}, int64_t{1} << 33}) {
    try {
      state.slot(index);
      FAIL() << index;
    } catch (const detail::RuntimeFailure& failure) {
      EXPECT_EQ(failure.Number, 9);
      EXPECT_EQ(failure.Source, u"ZadorizadEDAZ");
    }
  }
}

TEST(ObjectState, ReleaseResetLeavesOneEmptyColumnAndClearsStatus) {
  detail::CursorSlot slot;
  slot.Columns.resize(4);
  slot.Columns[2].Name = u"x";
  slot.InUse = 1;
  slot.ValuesCached = -1;
  slot.StatusCode = 7;
  slot.SqlState = u"HY000";
  slot.ErrorSource = slot.ErrorMessage = u"e";
  slot.reset();
  ASSERT_EQ(slot.Columns.size(), 1u);
  EXPECT_TRUE(slot.Columns[0].Name.empty());
  EXPECT_EQ(slot.InUse, 0);
  EXPECT_EQ(slot.ValuesCached, 0);
  EXPECT_EQ(slot.StatusCode, 0);
  EXPECT_TRUE(slot.SqlState.empty() && slot.ErrorSource.empty() && slot.ErrorMessage.empty());
}

TEST(ObjectState, CaughtFailuresKeepLow16BitsAndTheirOrderOfStores) {
  struct Case {
    int32_t number;
    int16_t stored;
  } cases[] = {{70000, 4464}, {40000, -25536}, {-1, -1}, {53, 53}};
  for (const Case& c : cases) EXPECT_EQ(detail::low16(c.number), c.stored) << c.number;

  detail::CursorSlot slot;
  try {
    throw std::bad_alloc();
  } catch (...) {
    detail::recordFailure(slot, detail::currentFailure(), detail::StoreOrder::DescriptionSourceNumber);
  }
  EXPECT_EQ(slot.StatusCode, 7);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_FALSE(slot.ErrorMessage.empty());
}

TEST(VariantKinds, VartypeGivesTheAutomationCodes) {
  EXPECT_EQ(vartype(Empty{}), 0);
  EXPECT_EQ(vartype(Null{}), 1);
  EXPECT_EQ(vartype(int16_t{1}), 2);
  EXPECT_EQ(vartype(int32_t{1}), 3);
  EXPECT_EQ(vartype(1.0f), 4);
  EXPECT_EQ(vartype(1.0), 5);
  EXPECT_EQ(vartype(Date{1.0}), 7);
  EXPECT_EQ(vartype(String(u"x")), 8);
  EXPECT_EQ(vartype(Error{0}), 10);
  EXPECT_EQ(vartype(uint8_t{1}), 17);
}
