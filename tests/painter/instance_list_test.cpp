// The instance list: records written into lent storage until it is outgrown or sealed, then
// moved in order into the list's own storage, which grows; lent memory is never written past
// that point.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "classes/instance_list.hpp"
#include "classes/painter.hpp"

namespace portfolio {
namespace {

PainterInstance numbered(int k) { return PainterInstance{.origin = {static_cast<float>(k), 0.0f}}; }

std::vector<int> numbers(const InstanceList<PainterInstance>& list) {
  std::vector<int> out;
  for (const PainterInstance& i : list) out.push_back(static_cast<int>(i.origin.x));
  return out;
}

TEST(InstanceList, RecordsGoIntoLentStorageUntilItIsOutgrown) {
  std::array<PainterInstance, 4> memory{};
  memory[3] = numbered(-1);
  const std::span<PainterInstance> lent(memory.data(), 3);
  InstanceList<PainterInstance> list(2);
  list.push_back(numbered(7));
  list.use(lent);
  EXPECT_TRUE(list.empty());
  for (int k = 0; k < 3; ++k) list.push_back(numbered(k));
  EXPECT_TRUE(list.in(lent));
  EXPECT_EQ(list.data(), memory.data());
  EXPECT_EQ(memory[2].origin.x, 2.0f);
  // Past the lent range: all of them in own storage (grown past its 2), in order.
  list.push_back(numbered(3));
  list.push_back(numbered(4));
  EXPECT_FALSE(list.in(lent));
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(memory[3].origin.x, -1.0f);
  // Lent again, then back to own storage: empty each time.
  list.use(lent);
  EXPECT_TRUE(list.empty() && list.in(lent));
  list.use({});
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.in(lent));
  for (int k = 0; k < 6; ++k) list.push_back(numbered(k));
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(InstanceList, SealedRecordsStayReadableAndTheNextPushMovesThem) {
  std::array<PainterInstance, 8> memory{};
  memory[2] = numbered(-1);
  InstanceList<PainterInstance> list(4);
  list.use(memory);
  list.push_back(numbered(0));
  list.push_back(numbered(1));
  list.seal();
  EXPECT_TRUE(list.in(memory));
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1}));
  list.push_back(numbered(2));
  EXPECT_FALSE(list.in(memory));
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(memory[2].origin.x, -1.0f);
  // Sealed in own storage: the room it has is kept.
  const PainterInstance* own = list.data();
  list.seal();
  list.push_back(numbered(3));
  EXPECT_EQ(list.data(), own);
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2, 3}));
  // A moved list keeps its records.
  InstanceList<PainterInstance> moved(std::move(list));
  EXPECT_EQ(numbers(moved), (std::vector<int>{0, 1, 2, 3}));
}

TEST(InstanceList, RecordsWrittenIntoSpareRoomCountOnceCommitted) {
  std::array<PainterInstance, 4> memory{};
  InstanceList<PainterInstance> list(8);
  list.use(memory);
  list.push_back(numbered(0));
  const std::span<PainterInstance> room = list.spare();
  ASSERT_EQ(room.data(), memory.data() + 1);
  ASSERT_EQ(room.size(), 3u);
  room[0] = numbered(1);
  room[1] = numbered(2);
  room[2] = numbered(3);
  list.commit(2);
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2}));
  // More than the room holds: only the room counts.
  list.commit(5);
  EXPECT_EQ(numbers(list), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(list.spare().empty());
  // Sealed, there is no room; the next push moves the records into own storage, which has room.
  list.use(memory);
  list.push_back(numbered(5));
  list.seal();
  EXPECT_TRUE(list.spare().empty());
  list.push_back(numbered(6));
  EXPECT_FALSE(list.in(memory));
  EXPECT_EQ(list.spare().data(), list.end());
  EXPECT_EQ(list.spare().size(), 6u);
  EXPECT_EQ(numbers(list), (std::vector<int>{5, 6}));
}

}  // namespace
}  // namespace portfolio
