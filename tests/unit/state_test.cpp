// A new object's state and the automation value kinds.
#include <gtest/gtest.h>

#include "core/failure_frame.h"
#include "odbcapi/runtime_failure.h"

using namespace marlix;

// A new ODBC object has a CursorLimit of 5, and every slot in Cursors, slot 0 included, starts
// with no handle, no columns, cleared flags and an empty status.
TEST(ObjectState, NewObjectHasFiveCursorsAndEmptySlots) {
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  EXPECT_EQ(state.CursorLimit, 5);
  EXPECT_TRUE(state.LogFilePath.empty());
  EXPECT_EQ(state.EnvironmentHandle, nullptr);
  EXPECT_EQ(state.ConnectionHandle, nullptr);
  for (const detail::CursorSlot& slot : state.Cursors) {
    EXPECT_EQ(slot.Handle, nullptr);
    EXPECT_TRUE(slot.Columns.empty());
    EXPECT_EQ(slot.InUse, 0);
    EXPECT_EQ(slot.ValuesCached, 0);
    EXPECT_EQ(slot.StatusCode, 0);
    EXPECT_TRUE(slot.ErrorSource.empty() && slot.SqlState.empty() && slot.ErrorMessage.empty());
    EXPECT_EQ(slot.RollbackBehavior, 0);
    EXPECT_EQ(slot.CommitBehavior, 0);
  }
}

// statementCursor accepts numbers 1 to 5, and anySlot also accepts 0. The low 32 bits of 1<<33 are
// 0, which anySlot would accept, so that case fails if the number is narrowed before the range
// check.
TEST(ObjectState, CursorNumbersOutsideTheirRangeFindNoSlot) {
  ODBC db;
  detail::Instance& state = detail::instanceOf(db);
  struct Case {
    int64_t number;
    bool statement, any;
  } cases[] = {{-1, false, false}, {0, false, true}, {1, true, true}, {5, true, true}, {6, false, false},
               {int64_t{1} << 33, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(state.statementCursor(c.number) != nullptr, c.statement) << c.number;
    EXPECT_EQ(state.anySlot(c.number) != nullptr, c.any) << c.number;
  }
  // A number is used directly as an index into Cursors. statementCursors() covers the 5 slots from
  // Cursors[1] onward and leaves slot 0 out.
  EXPECT_EQ(state.statementCursor(5), &state.Cursors[5]);
  EXPECT_EQ(state.statementCursors().size(), 5u);
  EXPECT_EQ(&state.statementCursors().front(), &state.Cursors[1]);
}

// close resets the columns to a single empty one and clears the handle, flags and status texts.
// CommitBehavior set to 2 must survive.
TEST(ObjectState, CloseLeavesOneEmptyColumnNoHandleAndClearsStatus) {
  detail::CursorSlot slot;
  slot.Columns.resize(4);
  slot.Columns[2].Name = u"x";
  slot.Handle = reinterpret_cast<SQLHSTMT>(0x1234);
  slot.InUse = 1;
  slot.ValuesCached = -1;
  slot.StatusCode = 7;
  slot.SqlState = u"HY000";
  slot.ErrorSource = slot.ErrorMessage = u"e";
  slot.CommitBehavior = 2;
  slot.close();
  ASSERT_EQ(slot.Columns.size(), 1u);
  EXPECT_TRUE(slot.Columns[0].Name.empty());
  EXPECT_EQ(slot.Handle, nullptr);
  EXPECT_EQ(slot.InUse, 0);
  EXPECT_EQ(slot.ValuesCached, 0);
  EXPECT_EQ(slot.StatusCode, 0);
  EXPECT_TRUE(slot.SqlState.empty() && slot.ErrorSource.empty() && slot.ErrorMessage.empty());
  EXPECT_EQ(slot.CommitBehavior, 2);
}

// A slot closed without a successful release keeps the report of why, and its columns.
TEST(ObjectState, AbandonClosesTheSlotKeepingItsReport) {
  // Unlike close, abandon keeps the three columns and the last report while it drops the handle,
  // the cached values and the row position.
  detail::CursorSlot slot;
  slot.Columns.resize(3);
  slot.Handle = reinterpret_cast<SQLHSTMT>(0x1234);
  slot.InUse = 1;
  slot.ValuesCached = -1;
  slot.OnRow = true;
  // A diagnostic report stores its SQLSTATE and message, and the source is "ZadorizadEDAZ:"
  // followed by the operation name.
  slot.report(detail::SlotStatus::fromDiagnostics(42, u"HY000", u"failed", u"SetSQL"));
  slot.abandon();
  EXPECT_FALSE(slot.open());
  EXPECT_EQ(slot.Handle, nullptr);
  EXPECT_EQ(slot.ValuesCached, 0);
  EXPECT_FALSE(slot.OnRow);
  EXPECT_EQ(slot.Columns.size(), 3u);
  EXPECT_EQ(slot.StatusCode, 42);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ:SetSQL");
  EXPECT_EQ(slot.SqlState, u"HY000");
  EXPECT_EQ(slot.ErrorMessage, u"failed");
}

// A report writes the fields it carries: the component's own reports leave the SQLSTATE of an
// earlier driver report, and "not connected" leaves the source as well.
TEST(ObjectState, ReportsKeepTheFieldsTheyDoNotCarry) {
  detail::CursorSlot slot;
  slot.report(detail::SlotStatus::fromDiagnostics(1, u"42000", u"syntax", u"SetSQL"));
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ:SetSQL");
  // The no-further-row report sets code 100, puts the source back to the bare "ZadorizadEDAZ" and
  // replaces the message. The SQLSTATE "42000" of the driver report stays.
  slot.report(detail::SlotStatus::noFurtherRow());
  EXPECT_EQ(slot.StatusCode, 100);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_EQ(slot.SqlState, u"42000");
  EXPECT_EQ(slot.ErrorMessage, u"指定したカーソルにレコードがありません。");
  slot.report(detail::SlotStatus::notConnected());
  EXPECT_EQ(slot.StatusCode, -1);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_EQ(slot.SqlState, u"42000");
  EXPECT_EQ(slot.ErrorMessage, u"接続していません。");
  // The number alone (what is stored when a failure's description cannot be built) leaves every text.
  slot.report(detail::SlotStatus::outOfMemoryNumber());
  // Only the number changes, to 7. The source, SQLSTATE and message stay from the report before.
  EXPECT_EQ(slot.StatusCode, 7);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_EQ(slot.SqlState, u"42000");
  EXPECT_EQ(slot.ErrorMessage, u"接続していません。");
}

// low16 keeps the low 16 bits as a signed value. 70000 − 65536 = 4464, and 40000 − 65536 = −25536.
TEST(ObjectState, CaughtFailuresKeepLow16Bits) {
  struct Case {
    int32_t number;
    int16_t stored;
  } cases[] = {{70000, 4464}, {40000, -25536}, {-1, -1}, {53, 53}};
  for (const Case& c : cases) EXPECT_EQ(detail::low16(c.number), c.stored) << c.number;

  detail::CursorSlot slot;
  slot.SqlState = u"HY000";
  try {
    throw std::bad_alloc();
  } catch (...) {
    // A bad_alloc is stored as code 7 with "Out of memory" and the bare source. The earlier
    // SQLSTATE "HY000" is kept.
    detail::recordCurrentFailure(slot);
  }
  EXPECT_EQ(slot.StatusCode, 7);
  EXPECT_EQ(slot.ErrorSource, u"ZadorizadEDAZ");
  EXPECT_EQ(slot.ErrorMessage, u"Out of memory");
  EXPECT_EQ(slot.SqlState, u"HY000");

  // A standard exception's own text follows the runtime's wording of its kind.
  try {
    // An out_of_range is stored as code 9, and its own text "index 9" follows the "Subscript out
    // of range: " prefix.
    throw std::out_of_range("index 9");
  } catch (...) {
    detail::recordCurrentFailure(slot);
  }
  EXPECT_EQ(slot.StatusCode, 9);
  EXPECT_EQ(slot.ErrorMessage, u"Subscript out of range: index 9");
}

// Each value kind maps to its automation type code. Empty is 0, Null 1, Integer 2, Long 3, Single
// 4, Double 5, Date 7, String 8, Error 10 and Byte 17.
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
