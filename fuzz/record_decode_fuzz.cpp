// The count record's bytes read back from arbitrary bytes: the first byte chooses between a
// whole record and one date (and which date); the rest are the bytes.
//
// Checked:
// - decode never crashes and gives a record or a reason; a record's bytes are one for one the
//   bytes it was read from (the encoding has one form for each record), and read back again it
//   is the same record;
// - the record answers without a fault: its days in rising order, every axis's counts no more
//   than its connection lines, a prefix from its callsign part only when that is whole;
// - decodeDay adds a date or nothing, and what it added reads back from encodeDay the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/record_answers.h"
#include "core/count_record.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void checkAnswers(const braxel::CountRecord& record) {
  std::int64_t connections = 0;
  int last = -1;
  for (const braxel::CountRecord::Day& day : record.days()) {
    check(day.date > last, "days out of order");
    last = day.date;
    check(day.counts.connections() <= day.counts.linesRead(), "more connections than lines");
    connections += day.counts.connections();
  }
  const braxel::DateRange read = braxel::datesRead(record, {});
  const std::optional<braxel::DaySpan> span =
      read.first == 0 ? std::nullopt
                      : std::optional<braxel::DaySpan>(
                            {braxel::dateOfKey(read.first), braxel::dateOfKey(read.last)});
  for (braxel::Axis axis :
       {braxel::Axis::kHours, braxel::Axis::kWeekdays, braxel::Axis::kDates, braxel::Axis::kWeeks,
        braxel::Axis::kMonths, braxel::Axis::kWeekHours}) {
    if (braxel::isCalendarAxis(axis) && !span) continue;
    const braxel::BinCounts all = braxel::countsOn(
        record, {0xF}, axis, {}, braxel::isCalendarAxis(axis) ? span : std::nullopt)[0];
    check(all.total == connections, "the total is not the connections");
    std::int64_t binned = 0;
    for (std::int64_t bin : all.bins) binned += bin;
    check(binned <= all.total, "more in the bins than in all");
  }
  const braxel::Selection prefix{braxel::kBothWays, braxel::CallsignSet::kPrefix, "G"};
  const std::optional<braxel::BinCounts> byPrefix =
      braxel::answer(record, prefix, braxel::Axis::kHours, {});
  check(byPrefix.has_value() == (record.callsigns() == braxel::CountRecord::Callsigns::kComplete),
        "a prefix answered from a callsign part that is not whole");
  if (byPrefix) check(byPrefix->total <= connections, "a prefix of more lines than all");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] < 128) {
    std::string why;
    const std::optional<braxel::CountRecord> record = braxel::CountRecord::decode(bytes, &why);
    check(record.has_value() == why.empty(), "a failure without its reason");
    if (!record) return 0;
    const std::string again = record->encode();
    check(again == bytes, "the bytes of a record are not those it was read from");
    check(braxel::CountRecord::decode(again) == record, "a record reads back otherwise");
    checkAnswers(*record);
    return 0;
  }
  const int dates[] = {0, 19930301, 20791231, 19800101};
  const int date = dates[data[0] % 4];
  braxel::CountRecord record;
  std::string why;
  if (!record.decodeDay(date, bytes, &why)) {
    check(!why.empty(), "a failure without its reason");
    check(record.empty(), "a failed date added something");
    return 0;
  }
  for (const braxel::CountRecord::Day& day : record.days()) check(day.date == date, "another date");
  braxel::CountRecord again;
  check(again.decodeDay(date, record.encodeDay(date)), "a date does not read back");
  check(again == record, "a date reads back otherwise");
  checkAnswers(record);
  return 0;
}
