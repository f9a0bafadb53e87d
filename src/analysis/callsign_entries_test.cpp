#include "analysis/callsign_entries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace braxel {
namespace {

// Keys of `fields` callsign fields of their own, each in every slot.
std::vector<std::uint64_t> keysOf(std::size_t fields) {
  std::vector<std::uint64_t> keys;
  for (std::size_t f = 0; f < fields; ++f) {
    char field[24];
    std::snprintf(field, sizeof field, "G%zu", f);
    for (int slot = 0; slot < kHourSlots; ++slot) {
      keys.push_back(CallsignEntry::keyOf(field, slot, f % 2 == 1));
    }
  }
  return keys;
}

// Counts `keys` a row at a time, as the counting loop does.
void countKeys(CallsignEntryCounts& counts, const std::vector<std::uint64_t>& keys) {
  std::uint64_t* const row = counts.prepare();
  std::size_t waiting = 0;
  for (std::uint64_t key : keys) {
    row[waiting++] = key;
    if (waiting == CallsignEntryCounts::kWaiting) {
      counts.flush(row + waiting);
      waiting = 0;
    }
  }
  counts.flush(row + waiting);
}

TEST(CallsignEntryCountsTest, ADateOfMoreEntriesThanTheTableHoldsGoesToTheRecordInPieces) {
  CountRecord record;
  CallsignEntryCounts counts(record);
  // More than the table holds, each key twice, the second time after the table went over.
  const std::vector<std::uint64_t> keys = keysOf(CallsignEntryCounts::kMostEntries / 20);
  ASSERT_GT(keys.size(), CallsignEntryCounts::kMostEntries);
  counts.startDate(19930301);
  countKeys(counts, keys);
  countKeys(counts, keys);
  counts.startDate(19930302);
  countKeys(counts, {keys.front()});
  counts.finish();
  ASSERT_EQ(record.callsignDays().size(), 2u);
  const CountRecord::CallsignDay& first = record.callsignDays()[0];
  EXPECT_EQ(first.date, 19930301);
  ASSERT_EQ(first.entries.size(), keys.size());
  for (const CallsignEntry& e : first.entries) EXPECT_EQ(e.lines, 2);
  EXPECT_EQ(record.callsignDays()[1].entries, (std::vector<CallsignEntry>{{keys.front(), 1}}));
}

}  // namespace
}  // namespace braxel
